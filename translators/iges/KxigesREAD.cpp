#include "translators/iges/KxigesREAD.h"

#include <fstream>

#include "app/KximportDRIVER.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxprogSINK.h"
#include "import/KximportMERGE.h"
#include "model/KxdbTOPent.h"
#include "translators/iges/KxigesENT.h"
#include "translators/iges/KxigesIMPORT.h"
#include "translators/iges/KxigesMODEL.h"

KxioRESULT KxIgesReadModel(KxigesMODEL& ctx, const std::u16string& path)
{
    const int estimate = KxIgesEstimateEntityCount(ctx.io, path);
    std::ifstream in(KxPathToNative(path), std::ios::binary);
    if (!in.is_open()) {
        KxReportUnopenedInput(path);
        KxioRESULT failed;
        failed.Worsen(KxioSTATUS::Failed);
        return failed;
    }
    ctx.inputSize = KxGetFileSize(path);
    KxIgesReadStream(ctx, in, path, estimate);
    ctx.io.progress.EndPhase();
    KxioRESULT r;
    if (ctx.incomplete) {
        ctx.io.messages.PutErrorTag()
            .PutText(u"The IGES file ends before its terminate record; the import is incomplete: ")
            .PutText(path)
            .EndLine();
        // A file that ends before its terminate record keeps what came before it.
        r.Worsen(KxioSTATUS::CutShort);
    }
    if (ctx.error)
        r.Worsen(KxioSTATUS::Failed);
    return r;
}

KxioRESULT KxIgesReadFile(const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path,
                          KxreadRESULT& result, KxpendingNAMES& names)
{
    KxigesMODEL ctx(io);
    const KxioRESULT read = KxIgesReadModel(ctx, path);
    result.ownFile = ctx.ownFile;
    // A file that ends before its terminate record keeps what came before it.
    if (ctx.incomplete)
        result.io.Worsen(KxioSTATUS::CutShort);
    if (!read.OkP() && read.status != KxioSTATUS::CutShort)
        return KxReadOutcome(false, result.io);
    std::vector<KxrPTR<KxdbTOPent>> made;
    const KxioRESULT converted = KxIgesImport(io, model, ctx, names, made);
    result.newEnts = std::move(made);
    result.io.Worsen(converted.status);
    // Reading and conversion are a phase each; the merge that follows has the next one.
    io.progress.EndPhase();
    result.blanked = ctx.importedBlanked;
    // Curves, surfaces, solids (100 to 199 but the transformation matrix) and B-rep topology
    // (500 to 514).
    bool geometry = false;
    for (int i = 1; i < ctx.TableSize() && !geometry && result.newEnts.empty(); ++i)
        if (const KxigesAent* e = ctx.At(i))
            geometry =
                (e->type >= 100 && e->type < 200 && e->type != 124) || (e->type >= 500 && e->type <= 514);
    // A file that holds geometry and gave nothing is nothing converted (set by the check).
    KxImportMadeSomethingP(result, geometry, path);
    return KxReadOutcome(true, result.io);
}
