#include "app/KxsaveMODEL.h"

#include <algorithm>

#include "app/KxfileTYPES.h"
#include "app/KxprogMETER.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxmsgSTREAM.h"
#include "model/KxdbTOPent.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "platform/KxoutputFILE.h"
#include "model/KxdbPOLYGON.h"
#include "resources/KxstringIDS.h"
#include "resources/KxstringTABLE.h"

namespace
{

constexpr int kStrWrittenHeader = 62510; // "次の独立要素をファイルに書き出し:"

enum class Summary { None, Step, Vda };

// What the dispatcher does around the writer of each output type.
struct SaveRule {
    bool openFirst;       // the output is opened (created or truncated) before the writer runs
    bool openErrorTagged; // the open failure line carries the error label
    bool endPhase;        // one meter phase ends after a successful write
    Summary summary;      // counts printed after a successful write when asked
};

constexpr SaveRule kRules[9] = {
    /* 0 IGES */ {true, false, true, Summary::None}, // the writer ends the phase of building its model
    /* 1 STEP */ {true, false, true, Summary::Step},
    /* 2 VDA  */ {false, false, true, Summary::Vda},
    /* 3 ACIS */ {false, false, true, Summary::None},
    /* 4 XT   */ {false, false, false, Summary::None},
    /* 5 NC   */ {false, false, false, Summary::None},
    /* 6 QRN  */ {true, true, false, Summary::None},
    /* 7 VRML */ {false, false, true, Summary::None},
    /* 8 STL  */ {false, false, false, Summary::None},
};

// The output can be created: a temporary file beside it is made and removed again, so that the
// target itself is never touched before its writer runs.
bool CanCreate(const std::u16string& path)
{
    KxoutputFILE probe(KxPathToNative(path));
    return probe.Open();
}

void CountLine(KxmsgSTREAM& ms, int count, std::u16string_view label)
{
    ms.PutInt(count).PutText(label).EndLine();
}

} // namespace

bool KxSaveModelFile(KxdbMODEL& model, const std::u16string& path, bool summary)
{
    KxmsgSTREAM& ms = KxGetMsgStream();
    KxprogMETER& meter = KxGetProgMeter();
    if (KxDxfPathP(path)) {
        // Curves only: the writer counts and reports what it wrote.
        const KxfileWRITER& dxf = KxDxfWriter();
        if (!dxf) {
            ms.PutErrorTag()
                .PutText(u"Writing DXF files is not available in this build: ")
                .PutText(path)
                .EndLine();
            meter.Close();
            return false;
        }
        if (!dxf(model, path, summary)) {
            meter.Close();
            return false;
        }
        meter.Finish();
        return true;
    }
    return KxSaveModelAs(model, path, KxGetFileType(path), summary);
}

bool KxSaveModelAs(KxdbMODEL& model, const std::u16string& path, int32_t type, bool summary)
{
    KxmsgSTREAM& ms = KxGetMsgStream();
    KxprogMETER& meter = KxGetProgMeter();
    if (type == KxFT_NC || type == KxFT_NONE) {
        ms.PutErrorTag().PutText(KxLoadString(KxstrUnknownType)).EndLine();
        meter.Close();
        return false;
    }
    const KxfileTYPEentry& entry = KxFileTypeEntry(type);
    if (!entry.writer) {
        ms.PutErrorTag()
            .PutText(u"Writing ")
            .PutText(KxFileTypeName(type))
            .PutText(u" files is not available in this build: ")
            .PutText(path)
            .EndLine();
        meter.Close();
        return false;
    }
    const SaveRule& rule = kRules[type];
    if (rule.openFirst && !CanCreate(path)) {
        if (rule.openErrorTagged)
            ms.PutErrorTag();
        ms.PutText(KxInsertArg(KxLoadString(KxstrCannotOpenOutput), path)).EndLine();
        meter.Close();
        return false;
    }
    if ((type == KxFT_ACIS || type == KxFT_VRML) && meter.ActiveP())
        meter.SetPhaseTotal(model.CountFaces(true));
    // IGES and STEP files for layered output hold every part occurrence as an entity of its own.
    if ((type == KxFT_IGES || type == KxFT_STEP) && KxGetTransOptions().LayeredFilesOut &&
        !model.FlattenAssemblies(true)) {
        ms.PutErrorTag()
            .PutText(u"An assembly places itself or nests too deep to be flattened; nothing is written to ")
            .PutText(path)
            .EndLine();
        meter.Close();
        return false;
    }
    if (!entry.writer(model, path, summary)) {
        // A failed save never reports the final 100 to the calling process.
        meter.Close();
        return false;
    }
    if (rule.endPhase)
        meter.EndPhase();
    if (summary && rule.summary == Summary::Step)
        KxPrintStepSummary(KxCountWritten(model));
    if (summary && rule.summary == Summary::Vda)
        KxPrintVdaSummary(KxCountWritten(model));
    meter.Finish();
    return true;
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

bool KxSaveSelectionAs(KxdbMODEL& model, const std::vector<KxpickedENT>& picks, const std::u16string& path,
                       int32_t type)
{
    KxmsgSTREAM& ms = KxGetMsgStream();
    KxprogMETER& meter = KxGetProgMeter();
    const KxselWRITER& writer = KxFileTypeEntry(type).selWriter;
    if (!writer) {
        ms.PutErrorTag()
            .PutText(u"Writing ")
            .PutText(KxFileTypeName(type))
            .PutText(u" selections is not available in this build: ")
            .PutText(path)
            .EndLine();
        meter.Close();
        return false;
    }
    if (!writer(model, picks, path)) {
        meter.Close();
        return false;
    }
    meter.Finish();
    return true;
}
