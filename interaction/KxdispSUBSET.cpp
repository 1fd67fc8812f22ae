#include "interaction/KxdispSUBSET.h"
#include "interaction/KxtreeUI.h"

#include "display/KxcosmeticGRAPHIC.h"
#include "display/KxdispITEMS.h"
#include "foundation/KxmsgSTREAM.h"
#include "interaction/KxblankOPS.h"
#include "interaction/Kxoper.h"
#include "model/KxdbBREP.h"
#include "model/KxdbGROUP.h"
#include "model/KxdbMODEL.h"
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
    const auto items = group.Members().Items();
    return {items.begin(), items.end()};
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
                  const std::function<void(KxmsgSTREAM&)>& putLabel)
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
    d.modelItems.AppendRef(new KxdrawWHOLEmodel(&model));
    d.modelPickItems.AppendRef(new KxdrawWHOLEmodel(&model));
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
