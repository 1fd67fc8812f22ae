#include "translators/step/KxstepIMPORT.h"

#include "import/KximportMERGE.h"
#include "app/KxfileTYPES.h"
#include "app/KximportDRIVER.h"
#include "foundation/KxprogSINK.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxmsgSTREAM.h"
#include "model/KxdbTOPent.h"
#include "translators/step/KxstepCONVERT.h"
#include "translators/step/KxstepENT.h"
#include "translators/step/KxstepEXPORT.h"
#include "translators/step/KxstepGEOM.h"
#include "translators/step/KxstepMODEL.h"

#include <filesystem>
#include <fstream>

bool KxStepReadFile(KxstepMODEL& reading, const std::u16string& path)
{
    const std::filesystem::path native(KxPathToNative(path));
    const int estimate = KxStepEstimateEntityCount(native);
    std::ifstream in(native, std::ios::binary);
    if (estimate < 0 || !in)
        return KxReportUnopenedInput(path);
    reading.ReadFile(in, path, estimate, KxGetFileSize(path));
    KxGetProgSink().EndPhase();
    return !reading.ErrorP();
}

bool KxStepImportFile(KxdbMODEL& model, const std::u16string& path, KxreadRESULT& result,
                      KxpendingNAMES* names)
{
    const KxstepIMPORTchain chain(path);
    KxstepMODEL reading;
    if (!KxStepReadFile(reading, path))
        return false;
    result.ownFile = reading.OwnFileP();
    // Header fields of an odd form do not touch the model: check items, never a failed read.
    if (const auto* fn = static_cast<const KxstepFILEname*>(reading.FindHeader(306)))
        for (const std::u16string& odd : fn->oddities)
            result.io.Check(u"FILE_NAME", odd);
    KxstepENTlist made = KxStepToDb(model, reading, names);
    // Reading and conversion are a phase each; the merge that follows has the next one.
    KxGetProgSink().EndPhase();
    for (auto& e : made)
        result.newEnts.push_back(std::move(e));
    // A file that a reference names was lost: what was read stands, the import is cut short.
    if (chain.LostP())
        result.io.Worsen(KxioSTATUS::CutShort);
    bool geometry = false;
    if (result.newEnts.empty())
        reading.ForEachInstance([&geometry](int32_t, const KxstepAent* e) {
            geometry = geometry || KxStepGeometryKind(*e) != 0;
        });
    return KxImportMadeSomethingP(KxGetMsgStream(), result, geometry, path);
}
