/*
 * Builds the descriptor that plugs IGES into a general format table: file extensions, dialog
 * filters, progress shares, and the callbacks that read, merge and write. The reader forwards to
 * KxIgesReadFile, and both writing callbacks end in KxIgesWriteFile, told apart by whether a list
 * of picked entities is passed.
 */
#include "translators/iges/KxigesFORMAT.h"

#include "import/KximportMERGE.h"
#include "translators/iges/KxigesREAD.h"
#include "translators/iges/KxigesWRITE.h"

namespace
{

constexpr const char16_t* kFilter = u"Iges Files (*.igs;*.iges)|*.igs;*.iges|All Files (*.*)|*.*";
constexpr int32_t kSelTopLevel = 28;

} // namespace

KxformatDESC KxIgesFormat()
{
    KxformatDESC d;
    d.type = KxFT_IGES;
    d.name = "IGES";
    // The igsa extension has its own kind, KxFK_LIST, and appears in neither filter string.
    d.extensions = {{u"igs"}, {u"iges"}, {u"igsa", KxFK_LIST}};
    d.openFilter = u"Iges Files (*.igs;*.iges)|*.igs;*.iges|";
    d.save.openFirst = true;
    d.save.endPhase = true; // the writer ends the phase of building its model
    d.save.flattenForLayers = true;
    // There is one weight per read phase, so readWeights must keep readCount entries when a phase
    // is added or removed.
    d.phases = {.readCount = 3,
                .readWeights = {0.15f, 0.10f, 0.74f},
                .stitchShare = 0.20f,
                .writeCount = 2,
                .outputShare = 0.1f,
                .listWriteCount = 1,
                .listOutputShare = 0.1f};
    d.reader = [](const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path, std::u16string_view,
                  KxreadRESULT& result,
                  KxpendingNAMES& names) { return KxIgesReadFile(io, model, path, result, names); };
    d.merge = KxImportMerge();
    // A null pick list marks the call that has no selection to restrict it.
    d.writer = [](const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path, bool summary) {
        return KxIgesWriteFile(io, model, nullptr, path, summary);
    };
    d.selWriter = [](const KxioCONTEXT& io, KxdbMODEL& model, const std::vector<KxpickedENT>& picks,
                     const std::u16string& path) { return KxIgesWriteFile(io, model, &picks, path, false); };
    d.exports = {
        {.id = 61207, .mode = 3, .filter = kFilter, .defaultExt = u"igs"},
        {.id = 61208, .mode = 5, .filter = kFilter, .defaultExt = u"igs", .listed = false},
        {.id = 61209, .mode = 4, .filter = kFilter, .defaultExt = u"igs", .pickTypes = {kSelTopLevel}},
    };
    return d;
}
