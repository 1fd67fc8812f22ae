/*
 * Describes the STEP format to the program in one descriptor: its extensions and filters, how
 * progress is divided among the phases, and the callbacks that read, merge, write and summarise.
 * KxStepFormat fills the descriptor and calls AddExports twice, with StepAp214 at 0 and at 1. The
 * callbacks hand the work on to KxStepReadFile and KxStepWriteFile, so the descriptor itself keeps
 * no model and no open file.
 */
#include "translators/step/KxstepFORMAT.h"

#include "app/KxsaveMODEL.h"
#include "app/KxtransOPTIONS.h"
#include "import/KximportMERGE.h"
#include "model/KxdbTYPES.h"
#include "translators/step/KxstepWRITE.h"
#include "translators/step/KxstepREAD.h"

namespace
{

constexpr const char16_t* kFilter = u"Step Files (*.stp;*.step)|*.stp;*.step|All Files (*.*)|*.*";
constexpr int32_t kSelTopAssembly = 30;

// The share of the first reading phase in what the last one leaves: the single-precision
// 0.75000001 widened to double (not 0.75).
constexpr double kFirstShare = 0.7500000186264513;

// The whole, picked and nameless exports of one schema.
void AddExports(KxformatDESC& d, int32_t firstId, int32_t ap214)
{
    // Captures ap214 by value because the copies in the export entries outlive this call. The
    // option changes when an entry's setOptions is run, not when the entry is added.
    const auto schema = [ap214] { KxGetTransOptions().StepAp214 = ap214; };
    const std::vector<int32_t> picks = {KxdbTypePoint,   KxdbTypeCurve, KxdbTypeComposite,
                                        KxdbTypeSurface, KxdbTypeBody,  kSelTopAssembly};
    // The entries take firstId, firstId + 1 and firstId + 2, so two bases must lie at least 3
    // apart: 61210 covers 61210 to 61212, and the next call starts at 61213.
    d.exports.push_back(
        {.id = firstId, .mode = 3, .filter = kFilter, .defaultExt = u"stp", .setOptions = schema});
    d.exports.push_back({.id = firstId + 1,
                         .mode = 4,
                         .filter = kFilter,
                         .defaultExt = u"stp",
                         .pickTypes = picks,
                         .setOptions = schema});
    d.exports.push_back({.id = firstId + 2,
                         .mode = 5,
                         .filter = kFilter,
                         .defaultExt = u"stp",
                         .setOptions = schema,
                         .listed = false});
}

} // namespace

KxformatDESC KxStepFormat()
{
    KxformatDESC d;
    d.type = KxFT_STEP;
    d.name = "STEP";
    d.extensions = {{u"stp"}, {u"step"}, {u"stpa", KxFK_LIST}};
    d.openFilter = u"Step (AP203/AP214) Files (*.stp;*.step)|*.stp;*.step|";
    d.save.openFirst = true;
    d.save.endPhase = true;
    d.save.flattenForLayers = true;
    d.save.summary = [](const KxioCONTEXT&, const KxdbMODEL& model) {
        KxPrintStepSummary(KxCountWritten(model));
    };
    d.phases = {.readCount = 3,
                .readWeights = {0.15f, 0.05f, 0.79f},
                .stitchShare = 0.05f,
                .parallelLast = true,
                .parallelShares = {kFirstShare, 0.25},
                .writeCount = 1,
                .outputShare = 0.1f,
                .listWriteCount = 1,
                .listOutputShare = 0.1f};
    d.reader = [](const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path, std::u16string_view,
                  KxreadRESULT& result,
                  KxpendingNAMES& names) { return KxStepReadFile(io, model, path, result, &names); };
    d.merge = KxImportMerge();
    d.writer = [](const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path, bool summary) {
        return KxStepWriteFile(io, model, nullptr, path, summary, KxStepWriteOptions());
    };
    // Differs from the writer above in passing the address of the picks where that one passes
    // null, and in fixing summary to false, as this callback has no such argument.
    d.selWriter = [](const KxioCONTEXT& io, KxdbMODEL& model, const std::vector<KxpickedENT>& picks,
                     const std::u16string& path) {
        return KxStepWriteFile(io, model, &picks, path, false, KxStepWriteOptions());
    };
    AddExports(d, 61210, 0);
    AddExports(d, 61213, 1);
    return d;
}
