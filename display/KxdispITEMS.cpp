#include "display/KxdispITEMS.h"

#include "display/KxcosmeticGRAPHIC.h"
#include "display/KxentDRAW.h"
#include "display/KxmouseVIEW.h"
#include "foundation/KxgeomBOX.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTOPent.h"
#include "model/KxdispSTATE.h"
#include "model/KxdrawPATH.h"

void KxdrawITEM::Draw(Kxcolor*) {}

void KxdrawITEM::DrawForPick(KxbasicARRAY<KxdbTOPent*>&) {}

void KxdrawITEM::DrawForPickHighlighted(KxbasicARRAY<KxdbTOPent*>&) {}

void KxdrawITEM::AddBox(KxgeomBOX&) {}

// ---------------------------------------------------------------------------

void KxdrawWHOLEmodel::Draw(Kxcolor* defaultColor)
{
    if (model)
        KxDrawModel(*model, nullptr, defaultColor);
}

void KxdrawWHOLEmodel::DrawForPick(KxbasicARRAY<KxdbTOPent*>& pickTable)
{
    if (model)
        KxDrawModelForPick(*model, pickTable);
}

void KxdrawWHOLEmodel::AddBox(KxgeomBOX& box)
{
    if (!model)
        return;
    KxgeomBOX all(3), srf(3);
    model->ComputeBoxes(all, srf);
    KxBoxMergeInto(box, all);
}

// ---------------------------------------------------------------------------

KxdrawDRAWING::KxdrawDRAWING(KxdbTOPent* drawing) : KxdrawITEM(kDrawDrawing), drawing(drawing) {}

KxdrawDRAWING::~KxdrawDRAWING() = default;

void KxdrawDRAWING::Draw(Kxcolor* defaultColor)
{
    if (drawing)
        drawing->Draw(nullptr, defaultColor);
}

void KxdrawDRAWING::DrawForPick(KxbasicARRAY<KxdbTOPent*>& pickTable)
{
    if (drawing)
        drawing->DrawForPick(nullptr, pickTable);
}

void KxdrawDRAWING::AddBox(KxgeomBOX& box)
{
    if (drawing)
        KxMergeEntBox(drawing.get(), false, box);
}

// ---------------------------------------------------------------------------

namespace
{

KxdrawITEM* FindLast(const KxdrawITEMarray& items, int32_t kind)
{
    for (int32_t i = items.Count() - 1; i >= 0; --i)
        if (items[i] && items[i]->Kind() == kind)
            return items[i];
    return nullptr;
}

bool RemoveLast(KxdrawITEMarray& items, int32_t kind)
{
    for (int32_t i = items.Count() - 1; i >= 0; --i)
        if (items[i] && items[i]->Kind() == kind) {
            items.RemoveAt(i);
            return true;
        }
    return false;
}

void AddBoxes(const KxdrawITEMarray& items, KxgeomBOX& out)
{
    for (int32_t i = items.Count() - 1; i >= 0; --i) {
        if (!items[i])
            continue;
        KxgeomBOX b(3);
        items[i]->AddBox(b);
        if (!b.EmptyP())
            KxBoxMergeInto(out, b);
    }
}

} // namespace

KxdispITEMS::KxdispITEMS()
    : cosmetics(std::make_unique<KxcosmeticARRAY>(50)), view(std::make_unique<KxviewSTATE>())
{
}

KxdispITEMS::~KxdispITEMS()
{
    cosmetics->ReleaseAndFree();
    displayItems.ReleaseAndFree();
    pickItems.ReleaseAndFree();
    modelItems.ReleaseAndFree();
    modelPickItems.ReleaseAndFree();
}

KxdrawITEM* KxdispITEMS::FindItem(int32_t kind) const
{
    return FindLast(displayItems, kind);
}

KxdrawITEM* KxdispITEMS::FindPickItem(int32_t kind) const
{
    return FindLast(pickItems, kind);
}

KxdrawITEM* KxdispITEMS::FindModelItem(int32_t kind) const
{
    return FindLast(modelItems, kind);
}

bool KxdispITEMS::RemoveItem(int32_t kind)
{
    return RemoveLast(displayItems, kind);
}

bool KxdispITEMS::RemoveItem2(int32_t kind)
{
    return RemoveLast(pickItems, kind);
}

bool KxdispITEMS::ShowsDrawingP(const KxdbTOPent* drawing) const
{
    if (context != kContextDrawing)
        return false;
    for (KxdrawITEM* item : modelItems.Items())
        if (item && item->Kind() == kDrawDrawing && static_cast<KxdrawDRAWING*>(item)->Drawing() == drawing)
            return true;
    return false;
}

void KxdispITEMS::AddItemBoxes(KxgeomBOX& box) const
{
    AddBoxes(displayItems, box);
    AddBoxes(modelItems, box);
}

KxdispITEMS& KxGetDispItems()
{
    // Named: the display state (see the header).
    static KxdispITEMS items;
    return items;
}

void KxClearDispItems()
{
    KxdispITEMS& d = KxGetDispItems();
    d.cosmetics->ReleaseAll();
    d.displayItems.ReleaseAll();
    d.pickItems.ReleaseAll();
    d.modelItems.ReleaseAll();
    d.modelPickItems.ReleaseAll();
    d.context = kContextModel;
    d.pixelSize = 1.0;
    d.deviceResolution = 72;
    d.textScale = 1.0;
}

void KxResetDrawItems()
{
    KxGetDispState().flags &= ~uint32_t(kDispScreenRotate);
    KxdispITEMS& d = KxGetDispItems();
    d.context = kContextModel;
    d.modelItems.ReleaseAll();
    d.modelPickItems.ReleaseAll();
    d.cosmetics->ReleaseAll();
    KxdbMODEL* model = KxGetModelHolder().model;
    d.modelItems.AppendRef(new KxdrawWHOLEmodel(model));
    d.modelPickItems.AppendRef(new KxdrawWHOLEmodel(model));
}
