/*
 * Builds the descriptor through which the program reads, merges and writes VDA-FS files.
 * KxVdaFormat fills it with the extensions, the dialog filters, the progress shares and the export
 * commands, and attaches the VDA reader, the import merge and the VDA writer as callbacks. The
 * lambdas capture nothing, so the returned descriptor depends on no local state.
 */
#include "translators/vda/KxvdaFORMAT.h"

#include "app/KxsaveMODEL.h"
#include "import/KximportMERGE.h"
#include "translators/vda/KxvdaREAD.h"
#include "translators/vda/KxvdaWRITE.h"

namespace
{

constexpr const char16_t* kFilter = u"Vda Files (*.vda;*.vda-fs)|*.vda;*.vda-fs|All Files (*.*)|*.*";
constexpr int32_t kSelTopLevel = 28;

} // namespace

KxformatDESC KxVdaFormat()
{
    KxformatDESC d;
    d.type = KxFT_VDA;
    d.name = "VDA-FS";
    d.extensions = {{u"vda"}, {u"vda-fs"}};
    d.openFilter = u"Vda-fs Files (*.vda;*.vda-fs)|*.vda;*.vda-fs|";
    d.save.endPhase = true;
    d.save.summary = [](const KxioCONTEXT&, const KxdbMODEL& model) {
        KxPrintVdaSummary(KxCountWritten(model));
    };
    // A read phase added here needs both a higher readCount and its own weight; the three present
    // weights add up to 0.99.
    d.phases = {.readCount = 3,
                .readWeights = {0.25f, 0.15f, 0.59f},
                .stitchShare = 0.20f,
                .writeCount = 1,
                .outputShare = 0.4f,
                .listWriteCount = 1,
                .listOutputShare = 0.4f};
    d.reader = [](const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path, std::u16string_view,
                  KxreadRESULT& result,
                  KxpendingNAMES& names) { return KxVdaReadFile(io, model, path, result, names); };
    d.merge = KxImportMerge();
    // The unnamed last flag is ignored, so the writer does the same work whatever the caller
    // passes there.
    d.writer = [](const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path, bool) {
        return KxVdaWriteFile(io, model, path);
    };
    // VDA-FS files hold the whole model, also when the command picked.
    d.exports = {
        {.id = 61216, .mode = 3, .filter = kFilter, .defaultExt = u"vda"},
        {.id = 61217, .mode = 5, .filter = kFilter, .defaultExt = u"vda", .listed = false},
        {.id = 61218,
         .mode = 4,
         .filter = kFilter,
         .defaultExt = u"vda",
         .pickTypes = {kSelTopLevel},
         .writesWhole = true},
    };
    return d;
}
