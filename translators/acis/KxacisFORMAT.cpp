/*
 * Fills in one descriptor that tells the program how ACIS files are read, merged, saved and
 * exported. KxAcisFormat registers the drawing types first, then sets names, extensions and
 * progress shares, and last hooks in small lambdas that fit the general reader and writer
 * signatures to the ACIS functions. The descriptor is returned by value.
 */
#include "translators/acis/KxacisFORMAT.h"

#include "import/KximportMERGE.h"
#include "kernel/KxacisLABEL.h"
#include "model/KxdbTYPES.h"
#include "translators/acis/KxacisREAD.h"
#include "translators/acis/KxacisWRITE.h"
#include "translators/acis/KxacisLIST.h"
#include "translators/acis/KxasmEXPORT.h"

namespace
{

constexpr const char16_t* kFilter = u"Acis Files (*.sat;*.sab)|*.sat;*.sab|All Files (*.*)|*.*";
constexpr const char16_t* kAsmFilter =
    u"Acis Files (*.sat;*.sab;*.asat;*.asab)|*.sat;*.sab;*.asat;*.asab|All Files (*.*)|*.*";
constexpr int32_t kSelTopAssembly = 30;

} // namespace

KxformatDESC KxAcisFormat()
{
    // The program's own entity types are known before any file is restored or saved.
    KxAcisRegisterDrawingTypes();
    KxformatDESC d;
    d.type = KxFT_ACIS;
    d.name = "ACIS";
    d.extensions = {
        {u"sat"}, {u"sab"}, {u"asat", KxFK_ACIS_ASM}, {u"asab", KxFK_ACIS_ASM}, {u"saa", KxFK_LIST}};
    d.openFilter = u"Acis Files (*.sat;*.sab;*.asat;*.asab;*.saa)|*.sat;*.sab;*.asat;*.asab;*.saa|";
    d.save.endPhase = true;
    d.save.faceCountTotal = true;
    // The weights in readWeights belong to the read phases one by one, so their number has to
    // follow readCount.
    d.phases = {.readCount = 3,
                .readWeights = {0.20f, 0.20f, 0.59f},
                .stitchShare = 0.02f,
                .parallelLast = true,
                .parallelShares = {0.5, 0.5},
                .writeCount = 1,
                .outputShare = 0.1f,
                .listWriteCount = 1,
                .listOutputShare = 0.2f};
    // The unnamed string view is accepted to fit the signature and then ignored. The pending names
    // go on as a pointer, the form in which KxAcisReadFile takes them.
    d.reader = [](const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path, std::u16string_view,
                  KxreadRESULT& result,
                  KxpendingNAMES& names) { return KxAcisReadFile(io, model, path, result, &names); };
    d.merge = KxImportMerge();
    d.listReader = KxAcisListReader();
    d.writer = [](const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path, bool summary) {
        return KxAcisWriteModel(io, model, path, summary);
    };
    // Unlike the whole-model writer above, this one hands over the picks by address and a fresh
    // set of export options, with the flag before the options fixed to false.
    d.selWriter = [](const KxioCONTEXT& io, KxdbMODEL& model, const std::vector<KxpickedENT>& picks,
                     const std::u16string& path) {
        return KxAcisWriteFile(io, model, &picks, path, false, KxAcisExportOptions());
    };
    d.exports = {
        {.id = 61219, .mode = 3, .filter = kFilter, .defaultExt = u"sat"},
        {.id = 61220, .mode = 3, .filter = kAsmFilter, .defaultExt = u"sat", .needsAssembly = true},
        {.id = 61221, .mode = 3, .filter = kFilter, .defaultExt = u"sat", .listed = false},
        {.id = 61222,
         .mode = 4,
         .filter = kFilter,
         .defaultExt = u"sat",
         .pickTypes = {KxdbTypePoint, KxdbTypeCurve, KxdbTypeComposite, KxdbTypeSurface, KxdbTypeBody,
                       kSelTopAssembly},
         .notOnDrawing = true},
    };
    return d;
}
