#include "display/KxdrawSUBSET.h"

#include "display/KxentDRAW.h"
#include "display/KxmouseVIEW.h"
#include "display/KxviewPARAMS.h"
#include "foundation/KxmsgSTREAM.h"
#include "model/KxdbDRAWING.h"
#include "resources/KxstringTABLE.h"
#include "foundation/KxgeomBOX.h"
#include "model/Kxcolor.h"
#include "model/KxdbMODEL.h"
#include "model/KxdrawPATH.h"
#include "model/Kxlayer.h"
#include "model/KxdbTOPent.h"
#include "model/KxdispSTATE.h"

KxdrawGROUP::KxdrawGROUP(KxdbMODEL* model, KxdbTOPent* g) : KxdrawWHOLEmodel(model, kDrawGroup), group(g)
{
    if (!g)
        return;
    Kxcolor* own = g->GetColor();
    if (own && own != KxGetColorTable().DefaultEntityColor()) {
        color = own;
        KxGetDispState().overrideColor = own;
    }
}

KxdrawGROUP::~KxdrawGROUP()
{
    KxdispSTATE& disp = KxGetDispState();
    if (color && disp.overrideColor == color)
        disp.overrideColor = nullptr;
}

void KxdrawGROUP::AddBox(KxgeomBOX& box)
{
    if (Model())
        Model()->GetVisibleBox(box);
}

void KxdrawLAYER::AddBox(KxgeomBOX& box)
{
    if (Model())
        Model()->GetVisibleBox(box);
}

void KxdrawVIEW::Draw(Kxcolor* defaultColor)
{
    if (view)
        KxDrawEntsEach(view->Members(), defaultColor);
}

void KxdrawVIEW::DrawForPick(KxbasicARRAY<KxdbTOPent*>& pickTable)
{
    if (view)
        KxDrawEntsForPick(view->Members(), pickTable);
}

void KxdrawVIEW::AddBox(KxgeomBOX& box)
{
    if (!view)
        return;
    KxdrawPATH none;
    view->AddBoxes(box, true, &none);
}

namespace
{

template <class ITEM, class WHAT>
bool ShowsP(int32_t context, int32_t kind, const WHAT* what, const WHAT* (ITEM::*get)() const)
{
    const KxdispITEMS& d = KxGetDispItems();
    if (!what || d.context != context)
        return false;
    const auto* item = dynamic_cast<const ITEM*>(d.FindModelItem(kind));
    return item && (item->*get)() == what;
}

} // namespace

bool KxShowsGroupP(const KxdbTOPent* group)
{
    return ShowsP<KxdrawGROUP>(kContextGroup, kDrawGroup, group, &KxdrawGROUP::Group);
}

bool KxShowsLayerP(const Kxlayer* layer)
{
    return ShowsP<KxdrawLAYER>(kContextLayer, kDrawLayer, layer, &KxdrawLAYER::Layer);
}

bool KxShowsViewP(const Kxview* view)
{
    return ShowsP<KxdrawVIEW>(kContextView, kDrawView, view, &KxdrawVIEW::View);
}

namespace
{

constexpr int32_t kStrDrawingsOnly = 62669;
constexpr int32_t kStrDrawingsToo = 62670;

// The first sheet with views or entities.
KxdbTOPent* FirstFilledSheet(const KxdbMODEL& model)
{
    for (const KxrPTR<KxdbTOPent>& d : model.GetDrawings()) {
        const auto* sheet = dynamic_cast<const KxdbDRAWING*>(d.get());
        if (sheet && (sheet->ElementCount() > 0 || sheet->ViewCount() > 0))
            return d.get();
    }
    return nullptr;
}

} // namespace

void KxShowDrawingsIfOnly(KxdbMODEL& model)
{
    if (!model.HasDrawingsP())
        return;
    KxdispITEMS& d = KxGetDispItems();
    KxmsgSTREAM& ms = KxGetMsgStream();
    KxdbMODELiter walk(model);
    KxdbTOPent* sheet = walk.Next() ? nullptr : FirstFilledSheet(model);
    if (sheet) {
        KxGetDispState().flags |= kDispScreenRotate;
        d.context = kContextDrawing;
        d.modelItems.ReleaseAll();
        d.modelPickItems.ReleaseAll();
        d.modelItems.AppendRef(new KxdrawDRAWING(sheet));
        d.modelPickItems.AppendRef(new KxdrawDRAWING(sheet));
        ms.PutInfoTag().PutText(KxLoadString(kStrDrawingsOnly)).EndLine();
        // Seen from the front, centred and sized on the sheet.
        KxGetViewState().modelView = KxviewMATRIX();
        KxviewPARAMS& params = KxGetViewParams();
        KxViewDepthFromExtents(params);
        KxgeomBOX box(3);
        KxViewBox(params, box);
        KxSetStandardView(0, box, false);
    }
    if (d.context != kContextDrawing)
        ms.PutInfoTag().PutText(KxLoadString(kStrDrawingsToo)).EndLine();
    KxGetDispState().flags |= kDispRedraw;
}
