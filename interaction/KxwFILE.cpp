#include "interaction/KxwFILE.h"

#include <vector>

#include "app/KxfileTYPES.h"
#include "app/KxformatDESC.h"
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

// The export operation of an id in the registry of formats (a stand-in without one).
const KxformatEXPORT& ExportOp(int32_t id)
{
    static const KxformatEXPORT kNone;
    const KxformatEXPORT* op = KxFindExport(id);
    return op ? *op : kNone;
}

// The id of an export command by its mode: the whole model, picked entities, or the variant
// without a name text (which writes the whole model).
int32_t ExportId(int32_t mode, int32_t whole, int32_t picked, int32_t other)
{
    return mode == kKxExportPicked ? picked : mode == kKxExportOther ? other : whole;
}

} // namespace

KxwFILE::KxwFILE(int32_t id, int32_t type, int32_t m, const char16_t* f, const char16_t* ext)
    : Kxoper(id, m == kKxExportPicked ? 1 : 0), fileType(type), mode(m), filter(f), defaultExt(ext)
{
}

KxwFILE::KxwFILE(int32_t id) : KxwFILE(id, KxFT_NONE, ExportOp(id).mode, nullptr, nullptr)
{
    const KxformatDESC* format = nullptr;
    const KxformatEXPORT* op = KxFindExport(id, &format);
    if (!op)
        return;
    fileType = format->type;
    filter = op->filter.c_str();
    defaultExt = op->defaultExt.c_str();
    if (mode != kKxExportPicked || op->pickTypes.empty())
        return;
    AddSelectionMethod({}, op->pickCount);
    auto* pick = static_cast<KxpickMETHOD*>(methods.back().get());
    pick->selTypes = op->pickTypes;
    if (op->topBodiesOnly)
        pick->filter = [](KxargITEM& item, const KxdrawPATH* path, Kxoper&) {
            return KxXtTopBodyAcceptP(item, path);
        };
}

void KxwFILE::SetWriterOptions() const
{
    const KxformatEXPORT* op = KxFindExport(opId);
    if (op && op->setOptions)
        op->setOptions();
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
    // A name without an extension gets the format's.
    const std::u16string path = KxWithDefaultExtension(*chosen, defaultExt);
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
        // An assembly export writes the last pick when it is an assembly occurrence, and nothing
        // otherwise.
        if (ExportOp(opId).lastPickAssembly) {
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
    // Some formats hold the whole model, also when the command picked.
    const bool whole = !picked || ExportOp(opId).writesWhole;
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

KxwIGES::KxwIGES(int32_t m) : KxwFILE(ExportId(m, 61207, 61209, 61208)) {}

KxwSTEP::KxwSTEP(int32_t m, int32_t ap)
    : KxwFILE(ap == 203 ? ExportId(m, 61210, 61211, 61212) : ExportId(m, 61213, 61214, 61215)),
      protocol(ap == 203 ? 203 : 214)
{
}

KxwVRML::KxwVRML(int32_t m) : KxwFILE(ExportId(m, 61226, 61228, 61227)) {}

KxwVDA::KxwVDA(int32_t m) : KxwFILE(ExportId(m, 61216, 61218, 61217)) {}

KxwSAT::KxwSAT(int32_t id) : KxwFILE(id) {}

bool KxXtTopBodyAcceptP(const KxargITEM& item, const KxdrawPATH* path)
{
    if (item.kind != KxargITEM::kEntity)
        return false;
    const KxdbENTITY* e = static_cast<const KxentARGitem&>(item).Entity();
    return e && e->TypeCode() == KxdbTypeBody && !KxdrawPATH::IfNotEmpty(path);
}

KxwXT::KxwXT(int32_t id) : KxwFILE(id) {}

KxwSTL::KxwSTL(bool b) : KxwFILE(b ? 61229 : 61230), binary(b) {}

bool KxExportOfferedP(int32_t id)
{
    const KxformatDESC* format = nullptr;
    const KxformatEXPORT* op = KxFindExport(id, &format);
    if (!op || !op->listed)
        return false;
    const bool whole = op->mode == kKxExportWhole || op->writesWhole;
    if (!(whole ? static_cast<bool>(format->writer) : static_cast<bool>(format->selWriter)))
        return false;
    if (op->notOnDrawing && KxGetDispItems().context == kContextDrawing)
        return false;
    if (op->needsAssembly)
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
