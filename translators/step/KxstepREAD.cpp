#include "translators/step/KxstepREAD.h"

#include "import/KximportMERGE.h"
#include "app/KxfileTYPES.h"
#include "app/KximportDRIVER.h"
#include "foundation/KxprogSINK.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxmsgSTREAM.h"
#include "model/KxdbTOPent.h"
#include "platform/KxcodePAGE.h"
#include "platform/KxwideTEXT.h"
#include "translators/step/KxstepIMPORT.h"
#include "translators/step/KxstepENT.h"
#include "translators/step/KxstepWRITE.h"
#include "translators/step/KxstepGEOM.h"
#include "translators/step/KxstepMODEL.h"

#include <filesystem>
#include <fstream>

KxioRESULT KxStepReadModel(const KxioCONTEXT& io, KxstepMODEL& reading, const std::u16string& path)
{
    const std::filesystem::path native(KxPathToNative(path));
    const int estimate = KxStepEstimateEntityCount(native, io.progress);
    std::ifstream in(native, std::ios::binary);
    if (estimate < 0 || !in)
        return KxOutcome(KxReportUnopenedInput(path));
    reading.ReadFile(io, in, path, estimate, KxGetFileSize(path));
    io.progress.EndPhase();
    return KxOutcome(!reading.ErrorP());
}

namespace
{

bool ReadAndImport(const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path, KxreadRESULT& result,
                   KxpendingNAMES* names)
{
    const KxstepIMPORTchain chain(path);
    KxstepMODEL reading;
    if (!KxStepReadModel(io, reading, path).OkP())
        return false;
    result.ownFile = reading.OwnFileP();
    // Header fields of an odd form do not touch the model: check items, never a failed read.
    if (const auto* fn = static_cast<const KxstepFILEname*>(reading.FindHeader(306)))
        for (const std::u16string& odd : fn->oddities)
            result.io.Check(u"FILE_NAME", odd);
    // Instances with a number that cannot be read are damaged: what they held is left out.
    for (const KxstepDAMAGED& d : reading.Damaged())
        result.io.Check(u"#" + KxUtf8ToU16(std::to_string(d.number)),
                        u"a number that cannot be read (" + KxCodePageToU16(d.text) + u"), line " +
                            KxUtf8ToU16(std::to_string(d.line)) + u": the entity is left out",
                        KxioCHECKkind::LeftOut);
    KxstepENTlist made;
    KxStepImport(io, model, reading, made, names);
    // Reading and conversion are a phase each; the merge that follows has the next one.
    io.progress.EndPhase();
    for (auto& e : made)
        result.newEnts.push_back(std::move(e));
    // A file that a reference names was lost: what was read stands, the import is cut short.
    if (chain.LostP())
        result.io.Worsen(KxioSTATUS::CutShort);
    // The DATA section broke off: the instances read whole before it were converted.
    if (reading.CutShortP())
        KxImportCutShort(io.messages, result.io, u"STEP", path, KxCutLineText(reading.CutLine()));
    bool geometry = false;
    if (result.newEnts.empty())
        reading.ForEachInstance([&geometry](int32_t, const KxstepAent* e) {
            geometry = geometry || KxStepGeometryKind(*e) != 0;
        });
    return KxImportMadeSomethingP(io.messages, result, geometry, path);
}

} // namespace

KxioRESULT KxStepReadFile(const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path,
                          KxreadRESULT& result, KxpendingNAMES* names)
{
    const bool ok = ReadAndImport(io, model, path, result, names);
    return KxReadOutcome(ok, result.io);
}
