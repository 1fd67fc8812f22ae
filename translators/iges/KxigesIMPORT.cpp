#include "translators/iges/KxigesIMPORT.h"

#include "import/KximportMERGE.h"
#include <algorithm>
#include <climits>
#include <cstdint>
#include <fstream>

#include "app/KxfileTYPES.h"
#include "app/KximportDRIVER.h"
#include "foundation/KxprogSINK.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxmsgSTREAM.h"
#include "translators/iges/KxigesCONTEXT.h"
#include "translators/iges/KxigesENT.h"
#include "translators/iges/KxigesEXPORT.h"
#include "translators/iges/KxigesTODB.h"
#include "model/KxdbTOPent.h"

bool KxIgesReadIntoContext(KxigesCONTEXT& ctx, const std::u16string& path)
{
    const int estimate = KxIgesEstimateEntityCount(path);
    std::ifstream in(KxPathToNative(path), std::ios::binary);
    if (!in.is_open())
        return KxReportUnopenedInput(path);
    ctx.inputSize = KxGetFileSize(path);
    KxIgesReadFile(ctx, in, path, estimate);
    KxGetProgSink().EndPhase();
    if (ctx.incomplete)
        KxGetMsgStream()
            .PutErrorTag()
            .PutText(u"The IGES file ends before its terminate record; the import is incomplete: ")
            .PutText(path)
            .EndLine();
    return !ctx.error;
}

void KxRegisterIgesTranslator()
{
    KxRegisterIgesWriter();
    KxRegisterImportReader(KxFT_IGES, [](KxdbMODEL& model, const std::u16string& path, std::u16string_view,
                                         KxreadRESULT& result, KxpendingNAMES& names) {
        KxigesCONTEXT ctx;
        const bool read = KxIgesReadIntoContext(ctx, path);
        result.ownFile = ctx.ownFile;
        // The file ends inside its parameter data: what came before is converted.
        if (ctx.incomplete)
            result.io.Worsen(KxioSTATUS::CutShort);
        if (!read)
            return false;
        result.newEnts = KxIgesToDb(model, ctx, names);
        // Reading and conversion are a phase each; the merge that follows has the next one.
        KxGetProgSink().EndPhase();
        result.blanked = ctx.importedBlanked;
        // Curves, surfaces, solids (100 to 199 but the transformation matrix) and B-rep topology
        // (500 to 514).
        bool geometry = false;
        for (int i = 1; i < ctx.TableSize() && !geometry && result.newEnts.empty(); ++i)
            if (const KxigesAent* e = ctx.At(i))
                geometry =
                    (e->type >= 100 && e->type < 200 && e->type != 124) || (e->type >= 500 && e->type <= 514);
        return KxImportMadeSomethingP(result, geometry, path);
    });
}
