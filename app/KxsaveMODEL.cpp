#include "app/KxsaveMODEL.h"

#include <algorithm>
#include <optional>
#include <string>

#include "app/KxfileTYPES.h"
#include "app/KxformatDESC.h"
#include "app/KxprogMETER.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxfailTEXT.h"
#include "foundation/KxmsgSTREAM.h"
#include "model/KxdbTOPent.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "platform/KxwideTEXT.h"
#include "platform/KxoutputFILE.h"
#include "model/KxdbPOLYGON.h"
#include "resources/KxstringIDS.h"
#include "resources/KxstringTABLE.h"

namespace
{

constexpr int kStrWrittenHeader = 62510; // "次の独立要素をファイルに書き出し:"

// Whether the output can be created: a temporary file beside it is made and removed again, so
// that the target itself is never touched before its writer runs. Nothing when it can; else the
// system's reason.
std::optional<std::string> CannotCreate(const std::u16string& path)
{
    KxoutputFILE probe(KxPathToNative(path));
    if (probe.Open())
        return std::nullopt;
    return probe.Error();
}

void CountLine(KxmsgSTREAM& ms, int count, std::u16string_view label)
{
    ms.PutInt(count).PutText(label).EndLine();
}

} // namespace

KxioRESULT KxSaveModelFile(KxdbMODEL& model, const std::u16string& path, bool summary)
{
    return KxSaveModelAs(model, path, KxGetFileType(path), summary);
}

namespace
{

KxioRESULT SaveFailed(KxprogMETER& meter, KxioSTATUS status = KxioSTATUS::Failed)
{
    // A failed save never reports the final 100 to the calling process.
    meter.Close();
    return KxOutcome(false, status);
}

} // namespace

KxioRESULT KxSaveModelAs(KxdbMODEL& model, const std::u16string& path, int32_t type, bool summary)
{
    KxmsgSTREAM& ms = KxGetMsgStream();
    KxprogMETER& meter = KxGetProgMeter();
    const KxioCONTEXT io{ms, meter};
    const KxformatDESC* format = KxFormatOf(type);
    if (!format || !format->save.savable) {
        ms.PutErrorTag().PutText(KxLoadString(KxstrUnknownType)).EndLine();
        return SaveFailed(meter, KxioSTATUS::Refused);
    }
    if (!format->writer) {
        ms.PutErrorTag()
            .PutText(u"Writing ")
            .PutText(format->name)
            .PutText(u" files is not available in this build: ")
            .PutText(path)
            .EndLine();
        return SaveFailed(meter, KxioSTATUS::Refused);
    }
    const KxformatSAVE& rule = format->save;
    if (rule.openFirst) {
        if (const std::optional<std::string> reason = CannotCreate(path)) {
            KxReportCannotOpenOutput(path, *reason);
            return SaveFailed(meter);
        }
    }
    if (rule.faceCountTotal && meter.ActiveP())
        meter.SetPhaseTotal(model.CountFaces(true));
    if (rule.flattenForLayers && KxGetTransOptions().LayeredFilesOut && !model.FlattenAssemblies(true)) {
        ms.PutErrorTag()
            .PutText(u"An assembly places itself or nests too deep to be flattened; nothing is written to ")
            .PutText(path)
            .EndLine();
        return SaveFailed(meter);
    }
    KxioRESULT result;
    try {
        result = format->writer(io, model, path, summary);
    } catch (const std::exception& e) {
        // A writer that could not go on has left the old file as it was.
        ms.PutErrorTag()
            .PutText(u"Writing ")
            .PutText(format->name)
            .PutText(u" stopped: ")
            .PutText(KxUtf8ToU16(KxFailureText(e)))
            .PutText(u"; nothing is written to ")
            .PutText(path)
            .EndLine();
        return SaveFailed(meter);
    } catch (const KxfileTHROW& e) {
        ms.PutErrorTag()
            .PutText(u"Writing ")
            .PutText(format->name)
            .PutText(u" stopped: ")
            .PutText(KxFailureText(e))
            .PutText(u"; nothing is written to ")
            .PutText(path)
            .EndLine();
        return SaveFailed(meter);
    }
    if (!result.OkP()) {
        meter.Close();
        return result;
    }
    if (rule.endPhase)
        meter.EndPhase();
    if (summary && rule.summary)
        rule.summary(io, model);
    meter.Finish();
    return result;
}

KxwrittenCOUNTS KxCountWritten(const KxdbMODEL& model)
{
    int32_t counters[16] = {};
    int32_t solids = 0, openShells = 0, singleFaces = 0;
    model.Statistics(counters, solids, openShells, singleFaces, false);
    KxwrittenCOUNTS c;
    c.points = counters[3];
    c.curves = counters[1];
    c.compositeCurves = counters[13];
    c.surfaces = counters[2];
    c.solids = solids;
    c.openShells = openShells + singleFaces;
    c.assemblies = counters[12];
    int32_t faceCounters[16] = {};
    int32_t fSolids = 0, fOpen = 0, fSingle = 0;
    model.Statistics(faceCounters, fSolids, fOpen, fSingle, true);
    c.faces = fSingle; // in face mode the faces of all bodies
    return c;
}

void KxPrintStepSummary(const KxwrittenCOUNTS& c)
{
    KxmsgSTREAM& ms = KxGetMsgStream();
    ms.PutInfoTag().PutText(KxLoadString(kStrWrittenHeader)).EndLine();
    CountLine(ms, c.points, u" Points");
    CountLine(ms, c.curves, u" Curves");
    CountLine(ms, c.compositeCurves, u" Curves");
    CountLine(ms, c.surfaces, u" Surfaces");
    CountLine(ms, c.solids, u" BRep Solids");
    CountLine(ms, c.openShells, u" BRep Open Shells");
    CountLine(ms, c.assemblies, u" Assemblies");
}

void KxPrintVdaSummary(const KxwrittenCOUNTS& c)
{
    KxmsgSTREAM& ms = KxGetMsgStream();
    ms.PutInfoTag().PutText(KxLoadString(kStrWrittenHeader)).EndLine();
    CountLine(ms, c.points, u" POINTs");
    CountLine(ms, c.curves + c.compositeCurves, u" CURVEs");
    CountLine(ms, c.surfaces, u" SURFs");
    CountLine(ms, c.faces, u" FACEs");
}

KxioRESULT KxSaveSelectionAs(KxdbMODEL& model, const std::vector<KxpickedENT>& picks,
                             const std::u16string& path, int32_t type)
{
    KxmsgSTREAM& ms = KxGetMsgStream();
    KxprogMETER& meter = KxGetProgMeter();
    const KxformatDESC* format = KxFormatOf(type);
    if (!format || !format->selWriter) {
        ms.PutErrorTag()
            .PutText(u"Writing ")
            .PutText(KxFileTypeName(type))
            .PutText(u" selections is not available in this build: ")
            .PutText(path)
            .EndLine();
        return SaveFailed(meter, KxioSTATUS::Refused);
    }
    KxioRESULT result = format->selWriter({ms, meter}, model, picks, path);
    if (!result.OkP()) {
        meter.Close();
        return result;
    }
    meter.Finish();
    return result;
}
