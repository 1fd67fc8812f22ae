/*
 * Owns the window's one model and carries out its replacement, the import of files into it and the
 * making of its display. KxOpenModelFile finds the type from the path, KxImportModelFile reads the
 * file through the batch reader while the progress meter runs, and the entities found are then
 * handed on for display. The model slot and the model holder have to name the same model, so
 * KxWindowModel and KxNewModel set both together. Hooks are tested before they are called, so an
 * import also runs with none of them set.
 */
#include "app/KxopenMODEL.h"

#include <cstdlib>

#include "display/KxentDRAW.h"
#include <memory>

#include "app/KxbatchRUN.h"
#include "app/KxfileTYPES.h"
#include "app/KxformatDESC.h"
#include "app/KxprogMETER.h"
#include "display/KxdispITEMS.h"
#include "display/KxdrawSUBSET.h"
#include "display/KxmouseVIEW.h"
#include "display/KxviewPARAMS.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxmsgSTREAM.h"
#include "model/Kxcolor.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdispSTATE.h"
#include "resources/KxstringIDS.h"
#include "resources/KxstringTABLE.h"

namespace
{

constexpr int kStrGenerating = 62443; // "ディスプレイ生成中 ..."
constexpr int kStrDone = 62444;       // "完了"
constexpr uint32_t kRedrawBit = 0x0200;

std::unique_ptr<KxdbMODEL>& WindowModelSlot()
{
    // The window's model, which the model holder names as current. Never destroyed at exit,
    // where its entities could outlive the globals they refer to.
    static auto* slot = new std::unique_ptr<KxdbMODEL>();
    return *slot;
}

} // namespace

KxwindowHOOKS& KxGetWindowHooks()
{
    // The window's hooks, filled by the window at start-up (an upward interface).
    static KxwindowHOOKS hooks;
    return hooks;
}

void KxSetStatusText(std::u16string_view text)
{
    if (const auto& f = KxGetWindowHooks().setStatusText)
        f(text);
}

KxdbMODEL& KxWindowModel()
{
    // The model is made on first use, and the holder and draw items are set with it, so callers
    // need no start-up step.
    auto& slot = WindowModelSlot();
    if (!slot) {
        slot = std::make_unique<KxdbMODEL>(KxDefaultTypeNames());
        KxResetModelHolder(slot.get());
        KxResetDrawItems();
    }
    return *slot;
}

void KxNewModel()
{
    const KxwindowHOOKS& hooks = KxGetWindowHooks();
    if (hooks.dropPickCache)
        hooks.dropPickCache();
    auto& slot = WindowModelSlot();
    // Built before the old model goes: if the construction throws, the slot and the holder still
    // name the old one.
    auto fresh = std::make_unique<KxdbMODEL>(KxDefaultTypeNames());
    slot.reset(); // the old model goes before the new one is made current
    slot = std::move(fresh);
    // The holder has to be set before the draw items are reset below, since those are to show the
    // current model.
    KxResetModelHolder(slot.get());
    KxModelHolder& holder = KxGetModelHolder();
    holder.modelSize = 0.0;
    holder.surfaceSize = 0.0;
    KxResetDrawItems(); // the whole-model draw items show the new model
    KxdispITEMS& items = KxGetDispItems();
    items.displayItems.ReleaseAll();
    items.pickItems.ReleaseAll();
    KxdispSTATE& disp = KxGetDispState();
    disp.flags &= ~uint32_t(kDispTranslucent);
    KxGetColorTable().RestorePalette();
    // A fixed seed makes std::rand give the same sequence after each new model.
    std::srand(1);
    disp.flags &= ~uint32_t(kDispBodyColors | kDispRandomColors);
    if (hooks.clearViewStack)
        hooks.clearViewStack();
}

void KxClearModel()
{
    const KxwindowHOOKS& hooks = KxGetWindowHooks();
    if (hooks.closeModelWindows)
        hooks.closeModelWindows();
    // Windows on the old model are closed before this call destroys it.
    KxNewModel();
    if (hooks.setFrameTitle)
        hooks.setFrameTitle(u"");
    if (hooks.setDocPath)
        hooks.setDocPath(u"");
    KxGetDispState().pickedCount = 0;
    KxViewDepthFromExtents(KxGetViewParams());
    KxGetDispState().flags |= kDispRedraw;
}

bool KxImportModelFile(const std::u16string& path, int32_t type, KxentLIST& ents)
{
    const KxwindowHOOKS& hooks = KxGetWindowHooks();
    KxdbMODEL& model = KxWindowModel();
    KxprogMETER& meter = KxGetProgMeter();
    // The type serves only to set up the meter here; the reader below is given the path alone.
    meter.SetCallbackAndPhasesByType(hooks.workerProgress, type);
    model.SetDisplayEnabled(false);

    bool ok = true;
    // Entities are collected apart from ents, so a failed read adds nothing to the caller's list.
    KxentLIST found;
    auto body = [&] {
        ok = KxReadGaveModelP(KxReadBatchInput(model, path, std::nullopt, &found, KxreadEMPTY::AddsNothing));
        if (ok)
            meter.Finish();
        else
            meter.Close();
    };
    // The body refers to locals of this function, and ok and found are read right after, so
    // runWorker must not return before the body has ended.
    if (hooks.runWorker)
        hooks.runWorker(body, KxLoadString(KxstrReading));
    else
        body();

    if (!ok) {
        model.SetDisplayEnabled(true);
        return false;
    }
    for (auto& e : found)
        ents.push_back(e);
    // A read can succeed and yet find no entities; then there is no display to make and no redraw
    // to ask for.
    if (!found.empty() && hooks.generateDisplay)
        hooks.generateDisplay(found);
    // Display was turned off for the read and comes back on only after the new entities' display
    // is made; the failure path above turns it on as well.
    model.SetDisplayEnabled(true);
    if (!found.empty())
        KxGetDispState().flags |= kRedrawBit;
    return true;
}

void KxGenerateDisplay(const KxentLIST& ents)
{
    KxmsgSTREAM& ms = KxGetMsgStream();
    ms.PutText(KxLoadString(kStrGenerating)).EndLine();
    if (KxviewWINDOW* view = KxGetViewEnv().view)
        view->MakeCurrent();
    const KxModelHolder& h = KxGetModelHolder();
    for (const auto& e : ents)
        if (e)
            e->BuildMesh(h.modelSize, h.surfaceSize, 0);
    if (h.model)
        KxModelDisplayList(*h.model);
    KxResetDrawItems();
    // The view is fitted last, after the meshes and the draw items are in place: first the depth,
    // then the box that the standard view is set to.
    KxviewPARAMS& params = KxGetViewParams();
    KxViewDepthFromExtents(params);
    KxgeomBOX box(3);
    KxViewBox(params, box);
    KxSetStandardView(0, box);
    ms.PutText(KxLoadString(kStrDone)).EndLine();
}

namespace
{

// A model of drawing sheets only is shown as a sheet: their display is made first (the import
// made that of the model's entities).
void ShowSheetsIfOnly(KxdbMODEL& model)
{
    if (!model.HasDrawingsP())
        return;
    if (KxviewWINDOW* view = KxGetViewEnv().view) {
        view->MakeCurrent();
        const KxModelHolder& h = KxGetModelHolder();
        for (const KxrPTR<KxdbTOPent>& sheet : model.GetDrawings())
            if (sheet)
                sheet->BuildMesh(h.modelSize, h.surfaceSize, 0);
    }
    KxShowDrawingsIfOnly(model);
}

} // namespace

bool KxOpenModelFile(const std::u16string& path, KxentLIST& ents)
{
    const int32_t type = KxGetFileType(path);
    if (type == KxFT_NONE) {
        KxGetMsgStream()
            .PutErrorTag()
            .PutText(KxLoadString(KxstrUnknownType))
            .PutText(u" ")
            .PutText(path)
            .EndLine();
        return false;
    }
    const bool ok = KxImportModelFile(path, type, ents);
    // Whether sheets are shown is read from the format's descriptor, so a new format needs no
    // change here.
    if (const KxformatDESC* format = KxFormatOf(type); ok && format && format->showsSheets)
        ShowSheetsIfOnly(KxWindowModel());
    // The type is remembered also when the import failed; only an unknown type returns before
    // this.
    KxSetLastOpenType(type);
    return ok;
}

std::u16string KxOpenFilterList(int32_t lastType, bool adding)
{
    // The formats of the open dialog in type order, from the last type opened round to the one
    // before it (from the first when the last is none of them).
    std::vector<const KxformatDESC*> opened;
    for (const KxformatDESC* f : KxFormats())
        if (f->readable && !f->openFilter.empty())
            opened.push_back(f);
    std::size_t first = 0;
    for (std::size_t i = 0; i < opened.size(); ++i)
        if (opened[i]->type == lastType)
            first = i;
    std::u16string filter;
    for (std::size_t k = 0; k < opened.size(); ++k) {
        // With types 2, 5 and 9 collected and 5 opened last, first is 1 and the order is 5, 9, 2.
        // The remainder is never taken of zero, as an empty list skips the loop.
        const KxformatDESC* f = opened[(first + k) % opened.size()];
        if (adding && f->intoCurrentModel)
            continue;
        filter += f->openFilter;
    }
    // Each openFilter ends with its own bar, so this one closes the whole list; with no formats
    // the result is a single bar.
    filter += u"|";
    return filter;
}
