#include "interaction/KxdispSUBSET.h"
#include "interaction/KxtreeUI.h"

#include <algorithm>

#include "display/KxcosmeticGRAPHIC.h"
#include "display/KxdispITEMS.h"
#include "display/KxdrawSUBSET.h"
#include "foundation/KxmsgSTREAM.h"
#include "interaction/KxblankOPS.h"
#include "interaction/Kxoper.h"
#include "model/KxdbBREP.h"
#include "model/KxdbGROUP.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdispSTATE.h"
#include "model/Kxlayer.h"
#include "resources/KxstringTABLE.h"

namespace
{

constexpr int32_t kStrCosmeticsCleared = 62821;
constexpr int32_t kStrIsEmpty = 63073;
constexpr int32_t kStrDrawingMode = 62826;

void ReleaseModelItems()
{
    KxdispITEMS& d = KxGetDispItems();
    d.modelItems.ReleaseAll();
    d.modelPickItems.ReleaseAll();
}

} // namespace

void KxClearCosmetics()
{
    KxcosmeticARRAY* c = KxGetDispItems().cosmetics.get();
    if (!c || c->Count() == 0)
        return;
    c->ReleaseAll();
    KxGetMsgStream().PutInfoTag().PutText(KxLoadString(kStrCosmeticsCleared)).EndLine();
}

std::vector<KxdbENTITY*> KxSubsetMembers(const KxdbGROUP& group)
{
    // A group within the group stands for its own members too (each group once, so a group that
    // holds itself ends).
    std::vector<KxdbENTITY*> out;
    std::vector<const KxdbGROUP*> seen{&group};
    std::vector<const KxdbGROUP*> open{&group};
    while (!open.empty()) {
        const KxdbGROUP* g = open.back();
        open.pop_back();
        for (KxdbENTITY* m : g->Members().Items()) {
            out.push_back(m);
            const auto* inner =
                m && m->TypeCode() == KxdbTypeGroup ? dynamic_cast<const KxdbGROUP*>(m) : nullptr;
            if (inner && std::find(seen.begin(), seen.end(), inner) == seen.end()) {
                seen.push_back(inner);
                open.push_back(inner);
            }
        }
    }
    return out;
}

std::vector<KxdbENTITY*> KxSubsetMembers(const Kxlayer& layer)
{
    std::vector<KxdbENTITY*> out(layer.Members().begin(), layer.Members().end());
    out.insert(out.end(), layer.FaceMembers().begin(), layer.FaceMembers().end());
    return out;
}

std::vector<KxdbENTITY*> KxSubsetMembers(const Kxview& view)
{
    const auto items = view.Members().Items();
    return {items.begin(), items.end()};
}

bool KxShowSubset(KxdbMODEL& model, int32_t context, const std::vector<KxdbENTITY*>& members,
                  const std::function<void(KxmsgSTREAM&)>& putLabel,
                  const std::function<KxdrawITEM*()>& makeItem)
{
    bool any = false;
    for (const KxdbENTITY* m : members)
        any = any || m;
    if (!any) {
        KxmsgSTREAM& ms = KxGetMsgStream();
        if (putLabel)
            putLabel(ms);
        ms.PutText(KxLoadString(kStrIsEmpty)).EndLine();
        return false;
    }
    KxGetDispState().flags &= ~uint32_t(kDispScreenRotate);
    KxGetDispItems().context = context;
    KxoperMANAGER::theManager().CancelAll();
    KxClearCosmetics();
    ReleaseModelItems();
    KxoperUI& ui = KxoperMANAGER::theManager().ui;
    if (ui.beginWaitCursor)
        ui.beginWaitCursor();
    KxBlankAll(model);
    KxShowMembers(members);
    // What is drawn follows from the blanking: the items draw the model as a whole.
    KxdispITEMS& d = KxGetDispItems();
    for (KxdrawITEMarray* items : {&d.modelItems, &d.modelPickItems})
        items->AppendRef(makeItem ? makeItem() : new KxdrawWHOLEmodel(&model));
    if (KxtreeUI* tree = KxTheTreeUI())
        tree->RefreshImages();
    if (ui.endWaitCursor)
        ui.endWaitCursor();
    KxGetDispState().flags |= kDispRedraw;
    return true;
}

bool KxShowDrawingSheet(KxdbTOPent* sheet, bool panelShown)
{
    KxdispITEMS& d = KxGetDispItems();
    const bool fresh = d.context != kContextDrawing && !panelShown;
    KxGetDispState().flags |= kDispScreenRotate;
    d.context = kContextDrawing;
    ReleaseModelItems();
    KxoperMANAGER::theManager().CancelAll();
    KxClearCosmetics();
    d.modelItems.AppendRef(new KxdrawDRAWING(sheet));
    d.modelPickItems.AppendRef(new KxdrawDRAWING(sheet));
    if (fresh)
        KxGetMsgStream().PutInfoTag().PutText(KxLoadString(kStrDrawingMode)).EndLine();
    KxGetDispState().flags |= kDispRedraw;
    return fresh;
}

bool KxShowGroup(KxdbMODEL& model, KxdbGROUP& group)
{
    return KxShowSubset(
        model, kContextGroup, KxSubsetMembers(group), [&group](KxmsgSTREAM& ms) { ms.PutEntity(&group); },
        [&] { return new KxdrawGROUP(&model, &group); });
}

bool KxShowLayer(KxdbMODEL& model, Kxlayer& layer)
{
    return KxShowSubset(
        model, kContextLayer, KxSubsetMembers(layer),
        [&layer](KxmsgSTREAM& ms) { ms.PutLayer(layer.Name()); },
        [&] { return new KxdrawLAYER(&model, &layer); });
}

bool KxShowView(KxdbMODEL& model, Kxview& view)
{
    return KxShowSubset(
        model, kContextView, KxSubsetMembers(view), [&view](KxmsgSTREAM& ms) { ms.PutView(view.GetName()); },
        [&] { return new KxdrawVIEW(&model, &view); });
}
