#include "interaction/KxwFILE.h"

#include <vector>

#include "app/KxfileTYPES.h"
#include "app/KxopenMODEL.h"
#include "app/KxprogMETER.h"
#include "app/KxsaveMODEL.h"
#include "app/KxtransOPTIONS.h"
#include "display/KxdispITEMS.h"
#include "interaction/KxoperREGISTRY.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTOPent.h"
#include "model/KxdbTYPES.h"
#include "model/KxdispSTATE.h"
#include "resources/KxstringTABLE.h"

namespace
{

constexpr int kStrChooseFile = 62345;  // "保存するファイルを選択"
constexpr int kStrWriteToFile = 62346; // "ファイルへ書き込み"
constexpr int kStrWriting = 63068;     // "ファイルを書き込み中 ..."

// Selection types beyond the entity type codes.
constexpr int32_t kSelTopLevel = 28;
constexpr int32_t kSelTopAssembly = 30;

constexpr const char16_t* kIgesFilter = u"Iges Files (*.igs;*.iges)|*.igs;*.iges|All Files (*.*)|*.*";
constexpr const char16_t* kStepFilter = u"Step Files (*.stp;*.step)|*.stp;*.step|All Files (*.*)|*.*";
constexpr const char16_t* kVrmlFilter = u"Vrml Files (*.wrl;*.vrml)|*.wrl;*.vrml|All Files (*.*)|*.*";
constexpr const char16_t* kVdaFilter = u"Vda Files (*.vda;*.vda-fs)|*.vda;*.vda-fs|All Files (*.*)|*.*";
constexpr const char16_t* kXtFilter =
    u"Parasolid Files (*.x_t;*.xmt_txt)|*.x_t;*.xmt_txt|All Files (*.*)|*.*";
constexpr const char16_t* kSatFilter = u"Acis Files (*.sat;*.sab)|*.sat;*.sab|All Files (*.*)|*.*";
constexpr const char16_t* kSatAsmFilter =
    u"Acis Files (*.sat;*.sab;*.asat;*.asab)|*.sat;*.sab;*.asat;*.asab|All Files (*.*)|*.*";
constexpr const char16_t* kStlFilter = u"Stl Files (*.stl)|*.stl|All Files (*.*)|*.*";

// The export operations by id: output type and mode.
struct KxexportOP {
    int32_t id;
    int32_t type;
    int32_t mode;
};
constexpr KxexportOP kExportOps[] = {
    {61207, KxFT_IGES, kKxExportWhole},  {61209, KxFT_IGES, kKxExportPicked},
    {61210, KxFT_STEP, kKxExportWhole},  {61211, KxFT_STEP, kKxExportPicked},
    {61213, KxFT_STEP, kKxExportWhole},  {61214, KxFT_STEP, kKxExportPicked},
    {61216, KxFT_VDA, kKxExportWhole},   {61218, KxFT_VDA, kKxExportPicked},
    {61219, KxFT_ACIS, kKxExportWhole},  {61220, KxFT_ACIS, kKxExportWhole},
    {61222, KxFT_ACIS, kKxExportPicked}, {61223, KxFT_XT, kKxExportWhole},
    {61224, KxFT_XT, kKxExportPicked},   {61225, KxFT_XT, kKxExportPicked},
    {61226, KxFT_VRML, kKxExportWhole},  {61228, KxFT_VRML, kKxExportPicked},
    {61229, KxFT_STL, kKxExportWhole},   {61230, KxFT_STL, kKxExportWhole},
};

const KxexportOP* FindExportOp(int32_t id)
{
    for (const KxexportOP& op : kExportOps)
        if (op.id == id)
            return &op;
    return nullptr;
}

// The id of an export command by its mode: the whole model, picked entities, or the variant
// without a name text (which writes the whole model).
int32_t ExportId(int32_t mode, int32_t whole, int32_t picked, int32_t other)
{
    return mode == kKxExportPicked ? picked : mode == kKxExportOther ? other : whole;
}

// A name without an extension gets the format's.
std::u16string WithExtension(std::u16string path, const char16_t* ext)
{
    const KxsplitPATH parts = KxSplitPath(path);
    if (ext && *ext && parts.name && !parts.ext) {
        path += u'.';
        path += ext;
    }
    return path;
}

} // namespace

KxwFILE::KxwFILE(int32_t id, int32_t type, int32_t m, const char16_t* f, const char16_t* ext)
    : Kxoper(id, m == kKxExportPicked ? 1 : 0), fileType(type), mode(m), filter(f), defaultExt(ext)
{
}

void KxwFILE::AddSelectionMethod(std::initializer_list<int32_t> types, int32_t count)
{
    auto* pick = new KxpickMETHOD(count, KxLoadString(kStrWriteToFile)); // counted: the operation holds it
    pick->selTypes.assign(types.begin(), types.end());
    AddMethod(pick);
}

bool KxwFILE::Execute()
{
    KxSetStatusText(KxLoadString(kStrChooseFile));
    const auto& dialog = KxoperMANAGER::theManager().ui.saveFileDialog;
    if (!dialog)
        return false;
    const std::optional<std::u16string> chosen = dialog(filter, defaultExt);
    if (!chosen || chosen->empty())
        return false;
    const std::u16string path = WithExtension(*chosen, defaultExt);
    SetWriterOptions();

    // The picks in pick order, each with the path its pick mark keeps.
    std::vector<KxpickedENT> picks;
    const bool picked = mode == kKxExportPicked && MethodCount() > 0;
    if (picked) {
        std::size_t mark = 0;
        for (const auto& item : Items(0)) {
            if (item->kind != KxargITEM::kEntity && item->kind != KxargITEM::kPickPoint)
                continue;
            auto* top = dynamic_cast<KxdbTOPent*>(static_cast<const KxentARGitem&>(*item).Entity());
            if (!top)
                continue;
            const KxdrawPATH* path = nullptr;
            for (std::size_t k = mark; k < pickMarks.size(); ++k)
                if (pickMarks[k].entity.get() == top) {
                    path = KxdrawPATH::IfNotEmpty(pickMarks[k].path.get());
                    mark = k + 1;
                    break;
                }
            picks.push_back({top, path});
        }
        // The Parasolid assembly export writes the last pick when it is an assembly occurrence,
        // and nothing otherwise.
        if (opId == 61225) {
            if (picks.empty() || picks.back().entity->TypeCode() != KxdbTypeInstance)
                return false;
            picks.erase(picks.begin(), picks.end() - 1);
        }
    }

    KxdbMODEL& model = KxWindowModel();
    const KxwindowHOOKS& hooks = KxGetWindowHooks();
    // The writer ends the meter (finished or closed), which reports 100 and closes the dialog; the
    // worker closes it too when the body ends, so a writer that fails early never leaves it open.
    KxGetProgMeter().SetCallbackAndOutputPhases(hooks.workerProgress, fileType);
    // VDA-FS files hold the whole model, also when the command picked.
    const bool whole = !picked || fileType == KxFT_VDA;
    const int32_t type = fileType;
    auto body = [&model, &picks, &path, whole, type] {
        if (whole)
            KxSaveModelAs(model, path, type, true);
        else
            KxSaveSelectionAs(model, picks, path, type);
    };
    if (hooks.runWorker)
        hooks.runWorker(body, KxLoadString(kStrWriting));
    else
        body();
    KxGetDispState().flags |= kDispRedraw;
    return false;
}

KxwIGES::KxwIGES(int32_t m) : KxwFILE(ExportId(m, 61207, 61209, 61208), KxFT_IGES, m, kIgesFilter, u"igs")
{
    if (m == kKxExportPicked)
        AddSelectionMethod({kSelTopLevel});
}

KxwSTEP::KxwSTEP(int32_t m, int32_t ap)
    : KxwFILE(ap == 203 ? ExportId(m, 61210, 61211, 61212) : ExportId(m, 61213, 61214, 61215), KxFT_STEP, m,
              kStepFilter, u"stp"),
      protocol(ap == 203 ? 203 : 214)
{
    if (m == kKxExportPicked)
        AddSelectionMethod({KxdbTypePoint, KxdbTypeCurve, KxdbTypeComposite, KxdbTypeSurface, KxdbTypeBody,
                            kSelTopAssembly});
}

void KxwSTEP::SetWriterOptions() const
{
    KxGetTransOptions().StepAp214 = protocol == 214 ? 1 : 0;
}

KxwVRML::KxwVRML(int32_t m) : KxwFILE(ExportId(m, 61226, 61228, 61227), KxFT_VRML, m, kVrmlFilter, u"wrl")
{
    if (m == kKxExportPicked)
        AddSelectionMethod({kSelTopLevel});
}

KxwVDA::KxwVDA(int32_t m) : KxwFILE(ExportId(m, 61216, 61218, 61217), KxFT_VDA, m, kVdaFilter, u"vda")
{
    if (m == kKxExportPicked)
        AddSelectionMethod({kSelTopLevel});
}

KxwSAT::KxwSAT(int32_t id)
    : KxwFILE(id, KxFT_ACIS, id == 61222 ? kKxExportPicked : kKxExportWhole,
              id == 61220 ? kSatAsmFilter : kSatFilter, u"sat")
{
    if (id == 61222)
        AddSelectionMethod({KxdbTypePoint, KxdbTypeCurve, KxdbTypeComposite, KxdbTypeSurface, KxdbTypeBody,
                            kSelTopAssembly});
}

bool KxXtTopBodyAcceptP(const KxargITEM& item, const KxdrawPATH* path)
{
    if (item.kind != KxargITEM::kEntity)
        return false;
    const KxdbENTITY* e = static_cast<const KxentARGitem&>(item).Entity();
    return e && e->TypeCode() == KxdbTypeBody && !KxdrawPATH::IfNotEmpty(path);
}

KxwXT::KxwXT(int32_t id)
    : KxwFILE(id, KxFT_XT, id == 61223 ? kKxExportWhole : kKxExportPicked, kXtFilter, u"x_t")
{
    if (id == 61224) {
        AddSelectionMethod({KxdbTypeBody});
        static_cast<KxpickMETHOD*>(methods.back().get())->filter =
            [](KxargITEM& item, const KxdrawPATH* path, Kxoper&) { return KxXtTopBodyAcceptP(item, path); };
    } else if (id == 61225) {
        AddSelectionMethod({kSelTopAssembly}, 1);
    }
}

KxwSTL::KxwSTL(bool b) : KxwFILE(b ? 61229 : 61230, KxFT_STL, kKxExportWhole, kStlFilter, u"stl"), binary(b)
{
}

void KxwSTL::SetWriterOptions() const
{
    KxGetTransOptions().StlBinaryOut = binary ? 1 : 0;
}

bool KxExportOfferedP(int32_t id)
{
    const KxexportOP* op = FindExportOp(id);
    if (!op)
        return false;
    const KxfileTYPEentry& entry = KxFileTypeEntry(op->type);
    const bool whole = op->mode == kKxExportWhole || op->type == KxFT_VDA;
    if (!(whole ? static_cast<bool>(entry.writer) : static_cast<bool>(entry.selWriter)))
        return false;
    if (id == 61222 && KxGetDispItems().context == kContextDrawing)
        return false;
    if (id == 61220 || id == 61225)
        return KxWindowModel().HasAssembliesP();
    return true;
}

void KxStartIgesExport(int32_t mode)
{
    KxStartOperByID(ExportId(mode, 61207, 61209, 61208));
}

void KxStartStepExport(int32_t mode, int32_t protocol)
{
    KxStartOperByID(protocol == 203 ? ExportId(mode, 61210, 61211, 61212)
                                    : ExportId(mode, 61213, 61214, 61215));
}

void KxStartVrmlExport(int32_t mode)
{
    KxStartOperByID(ExportId(mode, 61226, 61228, 61227));
}

void KxStartVdaExport(int32_t mode)
{
    KxStartOperByID(ExportId(mode, 61216, 61218, 61217));
}

void KxStartSatExport(int32_t id)
{
    KxStartOperByID(id);
}

void KxStartXtExport(int32_t mode, int32_t flag)
{
    KxStartOperByID(mode == kKxExportWhole ? 61223 : flag == 1 ? 61225 : 61224);
}

void KxStartStlExport(bool binary)
{
    KxStartOperByID(binary ? 61229 : 61230);
}
