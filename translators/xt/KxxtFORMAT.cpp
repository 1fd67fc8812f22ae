/*
 * Describes the Parasolid XT format to the program as one descriptor: the extensions and dialog
 * filters, how progress is shared out, and the callbacks that read, merge and write. Building it
 * touches no file or model. The work happens when a callback is called, and each reading or
 * writing one only adapts its arguments to a shared XT function.
 */
#include "translators/xt/KxxtFORMAT.h"

#include "import/KximportMERGE.h"
#include "model/KxdbTYPES.h"
#include "translators/xt/KxxtREAD.h"
#include "translators/xt/KxxtWRITE.h"

namespace
{

// Label and pattern pairs split by bars, shared by the three exports. It offers the text
// extensions only, while the open filter below lists the binary ones too.
constexpr const char16_t* kFilter = u"Parasolid Files (*.x_t;*.xmt_txt)|*.x_t;*.xmt_txt|All Files (*.*)|*.*";
constexpr int32_t kSelTopAssembly = 30;

} // namespace

KxformatDESC KxXtFormat()
{
    KxformatDESC d;
    d.type = KxFT_XT;
    d.name = "Parasolid XT";
    d.extensions = {{u"x_t"}, {u"x_b"}, {u"xmt_bin"}, {u"xmt_txt"}};
    d.openFilter = u"Parasolid Files (*.x_t;*.xmt_txt;*.x_b;*.xmt_bin)|*.x_t;*.xmt_txt;*.x_b;*.xmt_bin|";
    // readCount has to agree with the number of readWeights, here three.
    d.phases = {.readCount = 3,
                .readWeights = {0.02f, 0.40f, 0.57f},
                .stitchShare = 0.02f,
                .writeCount = 1,
                .outputShare = 0.2f,
                .listWriteCount = 1,
                .listOutputShare = 0.2f};
    // The unnamed string argument is ignored. The pending names go on by address, since the import
    // also accepts null there.
    d.reader = [](const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path, std::u16string_view,
                  KxreadRESULT& result,
                  KxpendingNAMES& names) { return KxXtReadFile(io, model, path, result, &names); };
    d.merge = KxImportMerge();
    // The null stands where the selection writer passes its picks. Export options are fetched
    // inside the callback, so each write takes those current at that moment.
    d.writer = [](const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path, bool summary) {
        return KxXtWriteFile(io, model, nullptr, path, summary, KxXtExportOptions());
    };
    d.selWriter = [](const KxioCONTEXT& io, KxdbMODEL& model, const std::vector<KxpickedENT>& picks,
                     const std::u16string& path) {
        return KxXtWriteFile(io, model, &picks, path, false, KxXtExportOptions());
    };
    d.exports = {
        {.id = 61223, .mode = 3, .filter = kFilter, .defaultExt = u"x_t"},
        // Bodies picked at the top level.
        {.id = 61224,
         .mode = 4,
         .filter = kFilter,
         .defaultExt = u"x_t",
         .pickTypes = {KxdbTypeBody},
         .topBodiesOnly = true},
        // The last pick when it is an assembly occurrence.
        {.id = 61225,
         .mode = 4,
         .filter = kFilter,
         .defaultExt = u"x_t",
         .pickTypes = {kSelTopAssembly},
         .pickCount = 1,
         .lastPickAssembly = true,
         .needsAssembly = true},
    };
    return d;
}
