/*
 * Supplies the steps that several pick methods run when they begin, prompt, take a point or
 * finish, and the filters that accept or refuse a picked item. The point and vertex method puts up
 * the vertex marks in Begin and takes them down in DoneP, so the two calls belong together. Marks
 * live in the shared display items, in one array for what is shown and one for what can be picked,
 * and changes to what is shown set the redraw flag. Filters that refuse with a reason write it to
 * the message stream or a box before returning false.
 */
#include "interaction/KxpickMETHODS.h"

#include <algorithm>
#include <vector>

#include "display/KxcosmeticGRAPHIC.h"
#include "display/KxdispITEMS.h"
#include "display/KxmouseVIEW.h"
#include "foundation/KxgenLIST.h"
#include "foundation/KxmsgSTREAM.h"
#include "interaction/Kxoper.h"
#include "interaction/KxvertexMARKS.h"
#include "model/KxdbBREP.h"
#include "model/KxdbTOPent.h"
#include "model/KxdbTYPES.h"
#include "model/KxdispSTATE.h"
#include "model/KxdrawPATH.h"
#include "resources/KxstringTABLE.h"

namespace
{

constexpr int kStrClosedShapesOnly = 62649; // "選択されたボディ/フェース/ポリゴンは閉じた形を..."
constexpr int kStrDrawingViewEntity = 62590; // an entity of a drawing view cannot be picked here
constexpr int kStrNotSolid = 62964; // "ソリッドに適応しません。先にボディを編み合せしてください。"
constexpr int kStrMaybeNotSolid = 62965; // "ボディはソリッドに適応しません。結果は..."
constexpr int kStrOtherBody = 62974; // "選択したフェースは他のフェースと同じボディではありません。"
constexpr int kStrNotAdjacent = 62975; // "選択されたフェースは、他の選択されたフェースに関係がありません"

// Pick kinds of a picked point that show as a cross: a point entity, a vertex, a mesh vertex.
constexpr int32_t kPickedPointEntity = 1;
constexpr int32_t kPickedVertex = 2;
constexpr int32_t kPickedMeshVertex = 128;

void Line(int id)
{
    KxGetMsgStream().PutText(KxLoadString(id)).EndLine();
}

template <class T> std::vector<T*> ListItems(const KxgenLIST<T*>& list)
{
    return KxListItems<T>(list);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Methods

void KxdragMETHOD::ShowPrompt()
{
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    // The drag bit is set and the old drag method dropped before the base prompt runs, so the
    // prompt already sees the new state.
    mgr.Flags() |= KxDRAG_ACTIVE;
    mgr.dragMethod = nullptr;
    KxpickMETHOD::ShowPrompt();
}

KxpickALLptVTXmethod::KxpickALLptVTXmethod(int32_t required, std::u16string prompt, bool keep)
    : KxpickMETHOD(required, std::move(prompt)), keepMarks(keep ? 1 : 0)
{
    selTypes = {KxdbTypePoint, KxdbTypeVertex};
    // The filter hands over the item alone; the path and the operation play no part in the
    // decision.
    filter = [](KxargITEM& item, const KxdrawPATH*, Kxoper&) { return KxPickVertexAllowedP(item); };
}

void KxpickALLptVTXmethod::Begin(Kxoper& op)
{
    KxShowVertexMarks(op);
}

bool KxpickALLptVTXmethod::DoneP(Kxoper&)
{
    // With keepMarks the marks stay visible but can no longer be picked. A later Begin then finds
    // the shown item and puts that same one back among the pick items.
    KxRemoveVertexMarks(keepMarks != 0);
    return true;
}

void KxpickVOLmethod::Begin(Kxoper&)
{
    KxGetMsgStream().PutInfoTag().PutText(KxLoadString(kStrClosedShapesOnly)).EndLine();
}

bool KxpickSHOWptMETHOD::DoneP(Kxoper& op)
{
    return !done || done(op);
}

void KxpickSHOWptMETHOD::PointAdded(KxargITEM& item, Kxoper&)
{
    if (item.kind != KxargITEM::kPickPoint)
        return;
    // The kind test above is what permits this cast, since KxpickENTpt constructs its base with
    // kPickPoint.
    const auto& picked = static_cast<const KxpickENTpt&>(item);
    KxcosmeticGRAPHIC* mark = nullptr;
    switch (picked.pickKind) {
    case kPickedPointEntity:
    case kPickedVertex:
    case kPickedMeshVertex:
        mark = new KxcosmeticPOINT2(picked.point); // counted: the cosmetic list holds it
        break;
    default:
        mark = new KxcosmeticPOINT(picked.point); // counted: the cosmetic list holds it
        break;
    }
    KxGetDispItems().cosmetics->AppendRef(mark);
    KxGetDispState().flags |= kDispRedraw;
}

void KxpickSHOWptMETHOD::PointRemoved(Kxoper&)
{
    KxcosmeticARRAY& marks = *KxGetDispItems().cosmetics;
    // Marks and points are matched by order alone: the last graphic goes, so a point's mark must
    // still be the last one when the point is taken back. An empty list is left alone.
    if (marks.Count() > 0)
        marks.RemoveAt(marks.Count() - 1);
    KxGetDispState().flags |= kDispRedraw;
}

// ---------------------------------------------------------------------------------------
// Filters

bool KxPickVertexAllowedP(KxargITEM& item)
{
    if (KxGetDispItems().context != kContextDrawing)
        return true;
    // Only these two kinds are read as KxentARGitem; any other item passes, because the rule
    // concerns entities.
    if (item.kind != KxargITEM::kEntity && item.kind != KxargITEM::kPickPoint)
        return true;
    // The entities of a drawing's views are the ones flagged as drawing entities.
    const auto* top = dynamic_cast<const KxdbTOPent*>(static_cast<const KxentARGitem&>(item).Entity());
    // The cast gives null for a missing entity or one that is no KxdbTOPent, and both are allowed.
    if (!top || !top->DrawingEntP())
        return true;
    KxGetMsgStream().PutWarningTag().PutText(KxLoadString(kStrDrawingViewEntity)).EndLine();
    return false;
}

bool KxNotFaceInModelP(KxargITEM& item)
{
    // Unlike KxPickVertexAllowedP, an item that carries no entity is refused here.
    if (item.kind != KxargITEM::kEntity && item.kind != KxargITEM::kPickPoint)
        return false;
    const KxdbENTITY* e = static_cast<const KxentARGitem&>(item).Entity();
    if (!e || e->TypeCode() == KxdbTypeFace)
        return false;
    const auto* top = dynamic_cast<const KxdbTOPent*>(e);
    return top && top->InModelP();
}

bool KxAssemblyOrNotFaceP(KxargITEM& item, bool allowAssembly)
{
    if (item.kind == KxargITEM::kEntity || item.kind == KxargITEM::kPickPoint) {
        const KxdbENTITY* e = static_cast<const KxentARGitem&>(item).Entity();
        // An instance is settled by the flag alone and never reaches the in-model test.
        if (e && e->TypeCode() == KxdbTypeInstance)
            return allowAssembly;
    }
    return KxNotFaceInModelP(item);
}

bool KxBodySolidEnoughP(const KxdbBODY& body)
{
    if (!body.HasFreeEdgesP())
        return true;
    // An open body of two faces stops here; one of three faces passes with the message line.
    if (body.FaceCount() <= 2) {
        KxWarnBox(KxLoadString(kStrNotSolid));
        return false;
    }
    Line(kStrMaybeNotSolid);
    return true;
}

bool KxSameBodyAdjacentFaceP(const KxdbFACE& face, const KxdrawPATH* path, const Kxoper& op, int32_t method)
{
    const auto items = op.Items(method);
    if (items.empty())
        return true;
    std::vector<const KxdbFACE*> picked;
    // Picks other than faces are passed over. If none is a face, first stays null and the test
    // below refuses the new face.
    for (const auto& item : items) {
        if (item->kind != KxargITEM::kEntity && item->kind != KxargITEM::kPickPoint)
            continue;
        const KxdbENTITY* e = static_cast<const KxentARGitem&>(*item).Entity();
        if (e && e->TypeCode() == KxdbTypeFace)
            picked.push_back(static_cast<const KxdbFACE*>(e));
    }
    const KxdbFACE* first = picked.empty() ? nullptr : picked.front();
    // The first pick's path is the one its pick mark keeps.
    const KxdrawPATH* firstPath = nullptr;
    for (const Kxoper::PickMARK& m : op.pickMarks)
        if (m.entity.get() == first) {
            firstPath = m.path.get();
            break;
        }
    // The path has to match as well as the body, because one body can occur several times in an
    // assembly and its faces would then belong to different occurrences.
    if (!first || !KxPathsEqualP(path, firstPath) || face.GetBody() != first->GetBody()) {
        Line(kStrOtherBody);
        return false;
    }
    // Neighbours are found through the partner of each edge use on every loop, inner ones
    // included. One shared edge with any earlier pick is enough, not just with the first. A face
    // that meets itself along a seam does not count as its own neighbour.
    for (KxdbLOOP* loop : ListItems(face.Loops())) {
        for (KxdbEDGEuse* eu : ListItems(loop->Ring())) {
            const KxdbFACE* other = eu ? eu->GetPartnerFace() : nullptr;
            if (other && other != &face && std::find(picked.begin(), picked.end(), other) != picked.end())
                return true;
        }
    }
    Line(kStrNotAdjacent);
    return false;
}

// ---------------------------------------------------------------------------------------
// Vertex marks

void KxShowVertexMarks(Kxoper& owner)
{
    KxdispITEMS& d = KxGetDispItems();
    KxdrawITEM* shown = d.FindItem(kDrawVertexPick);
    KxdrawITEM* picking = d.FindPickItem(kDrawVertexPick);
    if (shown && picking)
        return;
    if (shown) {
        // Nothing visible changes when only the pick items gain the mark, so this branch returns
        // without asking for a redraw.
        d.pickItems.AppendRef(shown);
        return;
    }
    if (picking) {
        d.displayItems.AppendRef(picking);
    } else {
        const auto& maker = KxoperMANAGER::theManager().ui.makeVertexMarks;
        KxdrawITEM* made = maker ? maker(owner) : nullptr;
        // The built-in marks serve when the user interface has set no maker, and also when its
        // maker returns null.
        if (!made)
            made = KxNewVertexMarks(owner);
        // Both arrays get the same object, so the marks that are picked are the ones that are
        // seen.
        d.displayItems.AppendRef(made);
        d.pickItems.AppendRef(made);
    }
    KxGetDispState().flags |= kDispRedraw;
}

bool KxRemoveVertexMarks(bool keepShown)
{
    KxdispITEMS& d = KxGetDispItems();
    d.RemoveItem2(kDrawVertexPick);
    // The pick item is already gone at this point; false only says that the shown one was not
    // taken.
    if (keepShown)
        return false;
    const bool removed = d.RemoveItem(kDrawVertexPick);
    if (removed)
        KxGetDispState().flags |= kDispRedraw;
    return removed;
}
