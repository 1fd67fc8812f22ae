/*
 * Builds by value the table through which VRML is read and written: plain settings plus lambdas
 * that adapt the descriptor's callback signatures to the VRML reader and writer. Both writers end
 * in the same KxVrmlWriteFile call with default export options and differ only in the pick list.
 */
#include "translators/vrml/KxvrmlFORMAT.h"

#include "import/KximportMERGE.h"
#include "model/KxdbTOPent.h"
#include "translators/vrml/KxvrmlREAD.h"
#include "translators/vrml/KxvrmlWRITE.h"

namespace
{

// Labels and patterns alternate between bars, two pairs here; the three export entries share this
// one string.
constexpr const char16_t* kFilter = u"Vrml Files (*.wrl;*.vrml)|*.wrl;*.vrml|All Files (*.*)|*.*";
constexpr int32_t kSelTopLevel = 28;

} // namespace

KxformatDESC KxVrmlFormat()
{
    KxformatDESC d;
    d.type = KxFT_VRML;
    d.name = "VRML";
    d.extensions = {{u"wrl"}, {u"vrml"}};
    d.openFilter = u"VRML Files (*.wrl;*.vrml)|*.wrl;*.vrml|";
    d.save.keepsCheckMeshes = true;
    d.save.sectionPointsAsModel = true;
    d.renames = false;
    d.save.endPhase = true;
    d.save.faceCountTotal = true;
    // readCount must match the number of read weights; the three given add up to 0.99.
    d.phases = {.readCount = 3,
                .readWeights = {0.70f, 0.28f, 0.01f},
                .writeCount = 1,
                .outputShare = 0.2f,
                .listWriteCount = 1,
                .listOutputShare = 0.2f};
    // The string view and the pending names go unused, so only model and result carry anything
    // back.
    d.reader = [](const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path, std::u16string_view,
                  KxreadRESULT& result, KxpendingNAMES&) { return KxVrmlReadFile(io, model, path, result); };
    d.merge = KxImportMerge();
    // A null pick list marks the call made without a selection; the bool is ignored.
    d.writer = [](const KxioCONTEXT& io, KxdbMODEL& model, const std::u16string& path, bool) {
        return KxVrmlWriteFile(io, model, nullptr, path, KxVrmlExportOptions());
    };
    d.selWriter = [](const KxioCONTEXT& io, KxdbMODEL& model, const std::vector<KxpickedENT>& picks,
                     const std::u16string& path) {
        return KxVrmlWriteFile(io, model, &picks, path, KxVrmlExportOptions());
    };
    d.exports = {
        {.id = 61226, .mode = 3, .filter = kFilter, .defaultExt = u"wrl"},
        {.id = 61227, .mode = 5, .filter = kFilter, .defaultExt = u"wrl", .listed = false},
        {.id = 61228, .mode = 4, .filter = kFilter, .defaultExt = u"wrl", .pickTypes = {kSelTopLevel}},
    };
    return d;
}
