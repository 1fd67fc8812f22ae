#include "translators/iges/KxigesFORMAT.h"

#include "foundation/KxprogSINK.h"
#include "import/KximportMERGE.h"
#include "model/KxdbTOPent.h"
#include "translators/iges/KxigesCONTEXT.h"
#include "translators/iges/KxigesENT.h"
#include "translators/iges/KxigesEXPORT.h"
#include "translators/iges/KxigesIMPORT.h"
#include "translators/iges/KxigesTODB.h"

namespace
{

constexpr const char16_t* kFilter = u"Iges Files (*.igs;*.iges)|*.igs;*.iges|All Files (*.*)|*.*";
constexpr int32_t kSelTopLevel = 28;

KxioRESULT ReadIges(const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path, KxreadRESULT& result,
                    KxpendingNAMES& names)
{
    KxigesCONTEXT ctx;
    const bool read = KxIgesReadIntoContext(ctx, path);
    result.ownFile = ctx.ownFile;
    // A file that ends before its terminate record keeps what came before it.
    if (ctx.incomplete)
        result.io.Worsen(KxioSTATUS::CutShort);
    if (!read)
        return KxReadOutcome(false, result.io);
    result.newEnts = KxIgesToDb(model, ctx, names);
    // Reading and conversion are a phase each; the merge that follows has the next one.
    io.progress.EndPhase();
    result.blanked = ctx.importedBlanked;
    if (ctx.referenceLost)
        result.io.Worsen(KxioSTATUS::CutShort);
    // Curves, surfaces, solids (100 to 199 but the transformation matrix) and B-rep topology
    // (500 to 514).
    bool geometry = false;
    for (int i = 1; i < ctx.TableSize() && !geometry && result.newEnts.empty(); ++i)
        if (const KxigesAent* e = ctx.At(i))
            geometry =
                (e->type >= 100 && e->type < 200 && e->type != 124) || (e->type >= 500 && e->type <= 514);
    // A file that holds geometry and gave nothing is nothing converted (set by the check).
    KxImportMadeSomethingP(io.messages, result, geometry, path);
    return KxReadOutcome(true, result.io);
}

} // namespace

KxformatDESC KxIgesFormat()
{
    KxformatDESC d;
    d.type = KxFT_IGES;
    d.name = "IGES";
    d.extensions = {{u"igs"}, {u"iges"}, {u"igsa", KxFK_LIST}};
    d.openFilter = u"Iges Files (*.igs;*.iges)|*.igs;*.iges|";
    d.save.openFirst = true;
    d.save.endPhase = true; // the writer ends the phase of building its model
    d.save.flattenForLayers = true;
    d.phases = {.readCount = 3,
                .readWeights = {0.15f, 0.10f, 0.74f},
                .stitchShare = 0.20f,
                .writeCount = 2,
                .outputShare = 0.1f,
                .listWriteCount = 1,
                .listOutputShare = 0.1f};
    d.reader = [](const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path, std::u16string_view,
                  KxreadRESULT& result,
                  KxpendingNAMES& names) { return ReadIges(io, model, path, result, names); };
    d.merge = KxImportMerge();
    d.writer = [](const KxioCONTEXT&, KxdbMODEL& model, const std::u16string& path, bool summary) {
        return KxOutcome(KxIgesExportFile(model, nullptr, path, summary));
    };
    d.selWriter = [](const KxioCONTEXT&, KxdbMODEL& model, const std::vector<KxpickedENT>& picks,
                     const std::u16string& path) {
        return KxOutcome(KxIgesExportFile(model, &picks, path, false));
    };
    d.exports = {
        {.id = 61207, .mode = 3, .filter = kFilter, .defaultExt = u"igs"},
        {.id = 61208, .mode = 5, .filter = kFilter, .defaultExt = u"igs", .listed = false},
        {.id = 61209, .mode = 4, .filter = kFilter, .defaultExt = u"igs", .pickTypes = {kSelTopLevel}},
    };
    return d;
}
