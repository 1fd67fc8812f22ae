// The operation manager's entity picks in the view: single clicks, Shift-clicks that step through
// the candidates, unselect clicks and area picks, all choosing on the hit list (KxpickHITS).
#include <algorithm>
#include <cstdlib>

#include "display/KxentDRAW.h"
#include "display/KxmouseVIEW.h"
#include "display/KxpickMARK.h"
#include "foundation/KxmsgSTREAM.h"
#include "display/KxviewCMDS.h"
#include "interaction/Kxoper.h"
#include "interaction/KxpickMETHODS.h"
#include "interaction/KxpickPOINT.h"
#include "interaction/KxtreeUI.h"
#include "model/KxdbTYPES.h"
#include "model/KxdbENTITY.h"
#include "model/KxdispSTATE.h"
#include "model/KxdrawCOLOR.h"
#include "resources/KxstringTABLE.h"

namespace
{

constexpr int kStrOnlyCandidate = 62874; // "直近の選択でのたった１つの要素。"
constexpr int kClickBox = 5;

KxpickMETHOD* EntityMethod(Kxoper* op)
{
    return op ? dynamic_cast<KxpickMETHOD*>(op->CurrentMethod()) : nullptr;
}

void DescribeLine(const KxentARGitem& item)
{
    KxGetMsgStream().PutInfoTag().PutArgItem(item.MsgItem()).EndLine();
}

// The facet a hit on a polygon mesh names; the whole entity otherwise.
KxsubITEM ElementOf(const KxdbENTITY* entity, int32_t sub)
{
    if (entity && entity->TypeCode() == KxdbTypePolygon && sub >= 0)
        return {KxSubItemFacet, sub};
    return {};
}

// The argument item of a candidate: a mesh facet as kind and number.
KxrPTR<KxentARGitem> ItemOf(KxdbENTITY* entity, int32_t sub)
{
    const KxsubITEM element = ElementOf(entity, sub);
    if (element.kind != -1)
        return KxrPTR<KxentARGitem>(new KxentARGitem(entity, element.kind, element.id));
    return KxrPTR<KxentARGitem>(new KxentARGitem(entity, sub));
}

} // namespace

bool Kxoper::UnpickItemOf(const KxdbENTITY* entity, int32_t sub, const KxdrawPATH* path)
{
    if (curMethod < 0 || curMethod >= MethodCount())
        return false;
    auto& items = argTable[static_cast<std::size_t>(curMethod)];
    const KxsubITEM element = ElementOf(entity, sub);
    const auto sameElement = [&](const KxsubITEM& other) {
        return other.kind == element.kind && (element.kind == -1 || other.id == element.id);
    };
    for (std::size_t i = 0; i < pickMarks.size(); ++i) {
        const PickMARK& m = pickMarks[i];
        if (m.entity.get() != entity || !KxPathsEqualP(KxdrawPATH::IfNotEmpty(m.path.get()), path) ||
            !sameElement(m.element))
            continue;
        const auto it = std::find_if(items.begin(), items.end(), [&](const KxrPTR<KxargITEM>& item) {
            if (item->kind != KxargITEM::kEntity)
                return false;
            const auto& e = static_cast<const KxentARGitem&>(*item);
            return e.Entity() == entity &&
                   (element.kind != -1 ? sameElement(e.Element()) : e.subIndex[0] == sub);
        });
        if (it == items.end())
            continue;
        KxUnpickPath(m.entity.get(), KxdrawPATH::IfNotEmpty(m.path.get()), m.element);
        KxTreeNoteUnpicked(KxdrawPATH::IfNotEmpty(m.path.get()), m.entity.get());
        pickMarks.erase(pickMarks.begin() + static_cast<std::ptrdiff_t>(i));
        items.erase(it);
        KxGetDispState().flags |= kDispRedraw;
        return true;
    }
    return false;
}

void KxoperMANAGER::DropPending()
{
    if (pendingItem)
        KxUnpickPath(pendingItem->Entity(), KxdrawPATH::IfNotEmpty(pendingPath.get()),
                     pendingItem->Element());
    pendingItem.reset();
    pendingPath.reset();
}

bool KxoperMANAGER::PickAt(int x, int y, bool shift)
{
    KxpickMETHOD* method = EntityMethod(current.get());
    if (!method)
        return false;
    KxSetPickTypes(method->selTypes);
    std::vector<KxpickHIT> list = KxPickInView(x, y, kClickBox, kClickBox);
    KxSetPickTypes({});
    return PickHits(std::move(list), shift);
}

bool KxoperMANAGER::PickHits(std::vector<KxpickHIT> list, bool shift)
{
    KxpickMETHOD* method = EntityMethod(current.get());
    if (!method)
        return false;
    hits.Set(std::move(list));
    if (hits.EmptyP()) {
        hits.Reset();
        return false;
    }
    hits.Choose(true, KxGetDispState().flags);
    if (!hits.MergeAndChoose(method->markNo, method->selTypes))
        return false;
    if (shift && !(Flags() & KxDRAG_ACTIVE))
        hits.SortByDepth();
    hits.PlaceCursor(method->selTypes);
    return TakeCandidate(shift && !(Flags() & KxDRAG_ACTIVE));
}

bool KxoperMANAGER::TakeCandidate(bool shift)
{
    KxpickMETHOD* method = EntityMethod(current.get());
    KxpickCANDIDATE c = hits.Candidate();
    if (!method || !c.entity)
        return false;
    KxrPTR<KxentARGitem> item = ItemOf(c.entity, c.sub);
    if (!method->AcceptP(*item, c.Path(), *current)) {
        if (!shift)
            hits.Reset();
        PromptNext();
        return false;
    }
    if (shift) {
        DropPending();
        pendingItem = item;
        pendingPath = c.path;
        KxMarkPicked(c.entity, c.Path(), method->markNo, item->Element());
        DescribeLine(*item);
        KxGetDispState().flags |= kDispRedraw;
        RedrawIfNeeded();
        return true;
    }
    DescribeLine(*item);
    KxMarkPicked(c.entity, c.Path(), method->markNo, item->Element());
    KxTreeNotePicked(c.Path(), c.entity);
    current->pickMarks.push_back({KxrPTR<KxdbENTITY>(c.entity), c.path, item->Element()});
    hits.Reset();
    current->AddArgItem(item.get());
    if (Flags() & KxDRAG_ACTIVE) {
        dragMethod = method;
        if (auto* drag = dynamic_cast<KxdragMETHOD*>(method)) {
            drag->dragStart[0] = KxGetViewParams().pressPt[0];
            drag->dragStart[1] = KxGetViewParams().pressPt[1];
        }
    }
    PromptNext();
    return true;
}

void KxoperMANAGER::CallDragCallback(int x, int y)
{
    // Only a method of the running operation: the one recorded may have gone with a cancelled one.
    if (!current || !dragMethod)
        return;
    for (const KxrPTR<KxargMETHOD>& m : current->methods)
        if (m.get() == dragMethod) {
            if (auto* drag = dynamic_cast<KxdragMETHOD*>(dragMethod); drag && drag->move)
                drag->move(x, y, *current);
            return;
        }
}

bool KxoperMANAGER::CycleCandidate()
{
    KxpickMETHOD* method = EntityMethod(current.get());
    if (!method || !pendingItem || hits.cursor < 0)
        return false;
    if (!hits.MoreChoicesP(method->selTypes)) {
        KxGetMsgStream().PutInfoTag().PutText(KxLoadString(kStrOnlyCandidate)).EndLine();
        return false;
    }
    DropPending();
    hits.Next(method->selTypes);
    return TakeCandidate(true);
}

bool KxoperMANAGER::AcceptPending()
{
    if (!pendingItem || !current) {
        DropPending();
        return false;
    }
    KxrPTR<KxentARGitem> item = std::move(pendingItem);
    KxrPTR<KxdrawPATH> path = std::move(pendingPath);
    pendingItem.reset();
    pendingPath.reset();
    hits.Reset();
    // The mark stays: it now belongs to the operation's items.
    current->pickMarks.push_back({KxrPTR<KxdbENTITY>(item->Entity()), path, item->Element()});
    KxTreeNotePicked(KxdrawPATH::IfNotEmpty(path.get()), item->Entity());
    current->AddArgItem(item.get());
    return true;
}

bool KxoperMANAGER::UnpickAt(int x, int y)
{
    KxpickMETHOD* method = EntityMethod(current.get());
    if (!method)
        return false;
    KxSetPickTypes(method->selTypes);
    std::vector<KxpickHIT> list = KxPickInView(x, y, kClickBox, kClickBox);
    KxSetPickTypes({});
    return UnpickHits(std::move(list));
}

bool KxoperMANAGER::UnpickHits(std::vector<KxpickHIT> list)
{
    KxpickMETHOD* method = EntityMethod(current.get());
    if (!method)
        return false;
    hits.Set(std::move(list));
    if (!hits.Choose(true, KxGetDispState().flags)) {
        hits.Reset();
        return false;
    }
    KxpickCANDIDATE c;
    if (hits.ChainLength(hits.cursor) > 1) {
        const int32_t l = hits.FindPickedLevel();
        if (l < 0) {
            hits.Reset();
            return false;
        }
        c = hits.CandidateAt(hits.cursor, l);
    } else {
        c = hits.CandidateAt(hits.cursor, 0);
        const KxsubITEM element = ElementOf(c.entity, c.sub);
        const int32_t state = element.kind != -1 ? KxPickStateOf(c.entity, c.Path(), element)
                                                 : KxGetPickState(c.entity, nullptr);
        if (state != method->markNo) {
            hits.Reset();
            return false;
        }
    }
    DescribeLine(*ItemOf(c.entity, c.sub));
    const bool removed = current->UnpickItemOf(c.entity, c.sub, c.Path());
    if (removed && current->Items(current->curMethod).empty() && (Flags() & KxPICK_UNSELECT))
        Flags() = (Flags() & ~uint32_t(KxPICK_UNSELECT)) | KxPICK_SINGLE;
    hits.Reset();
    KxGetDispState().flags |= kDispRedraw;
    PromptNext();
    return removed;
}

int KxoperMANAGER::PickArea(int x0, int y0, int x1, int y1)
{
    KxpickMETHOD* method = EntityMethod(current.get());
    int taken = 0;
    if (method) {
        const int w = std::max(std::abs(x1 - x0), 1);
        const int h = std::max(std::abs(y1 - y0), 1);
        KxSetPickTypes(method->selTypes);
        // The pass enlarges its own buffer when it overflows.
        std::vector<KxpickHIT> list = KxPickInView((x0 + x1) / 2, (y0 + y1) / 2, w, h);
        KxSetPickTypes({});
        taken = PickAreaHits(std::move(list));
    }
    Flags() = (Flags() & ~uint32_t(KxPICK_AREA | KxVF_DRAG_STARTED)) | KxPICK_SINGLE;
    return taken;
}

int KxoperMANAGER::PickAreaHits(std::vector<KxpickHIT> list)
{
    KxpickMETHOD* method = EntityMethod(current.get());
    if (!method)
        return 0;
    hits.Set(std::move(list));
    if (!hits.Choose(false, KxGetDispState().flags)) {
        hits.Reset();
        return 0;
    }
    if (ui.beginWaitCursor)
        ui.beginWaitCursor();
    const std::span<const int32_t> types = method->selTypes;
    const bool assembly = KxSelAssemblyTypeP(types);
    const bool onlyTop = KxSelOnlyTopP(types);
    const int32_t mark = method->markNo;
    const int32_t methodIndex = current->curMethod;
    int taken = 0;
    KxmsgSTREAM& msg = KxGetMsgStream();
    for (int32_t i = 0; i < hits.Count() && current && current->curMethod == methodIndex; ++i) {
        const int32_t n = hits.ChainLength(i);
        KxpickCANDIDATE c;
        if (n == 1 || onlyTop) {
            c = hits.CandidateAt(i, 0);
            if (n > 1)
                c.sub = -1;
        } else if (!assembly) {
            c = hits.CandidateAt(i, n - 1);
        } else {
            hits.cursor = i;
            if (hits.FindPickedLevel() >= 0)
                continue;
            c = hits.CandidateAt(i, KxSelOnlyAssemblyP(types) ? n - 2 : n - 1);
        }
        if (!c.entity || KxPickStateOf(c.entity, c.Path(), ElementOf(c.entity, c.sub)) == mark)
            continue;
        KxrPTR<KxentARGitem> item = ItemOf(c.entity, c.sub);
        if (!method->AcceptP(*item, c.Path(), *current))
            continue;
        ++taken;
        if (taken == 1)
            msg.PutInfoTag().PutArgItem(item->MsgItem());
        else if (taken <= 3)
            msg.PutText(u", ").PutArgItem(item->MsgItem());
        else if (taken <= 10)
            msg.PutText(u" .");
        KxMarkPicked(c.entity, c.Path(), mark, item->Element());
        current->pickMarks.push_back({KxrPTR<KxdbENTITY>(c.entity), c.path, item->Element()});
        current->AddArgItem(item.get());
    }
    if (taken > 0)
        msg.EndLine();
    hits.Reset();
    if (ui.endWaitCursor)
        ui.endWaitCursor();
    PromptNext();
    return taken;
}

bool KxoperMANAGER::PickPoint(int x, int y)
{
    auto* method = current ? dynamic_cast<KxpickpntMETHOD*>(current->CurrentMethod()) : nullptr;
    if (!method)
        return false;
    KxSetPickTypes(method->selTypes);
    std::vector<KxpickHIT> list = KxPickInView(x, y, kClickBox, kClickBox);
    KxSetPickTypes({});
    if (list.empty())
        return false;
    // The ray through the clicked pixel (the viewport's y runs upwards).
    const KxviewGEOM view = KxGetViewGeom();
    double dir[3], middle[3];
    if (!KxScreenPtToRay(x, view.viewport[3] - y, view, dir, middle))
        return false;
    return PickPointHits(std::move(list), middle, dir);
}

bool KxoperMANAGER::PickPointHits(std::vector<KxpickHIT> list, const double rayPoint[3],
                                  const double rayDir[3])
{
    auto* method = current ? dynamic_cast<KxpickpntMETHOD*>(current->CurrentMethod()) : nullptr;
    if (!method)
        return false;
    hits.Set(std::move(list));
    if (!hits.Choose(true, KxGetDispState().flags)) {
        hits.Reset();
        return false;
    }
    const KxpickCANDIDATE c = hits.CandidateAt(hits.cursor, hits.ChainLength(hits.cursor) - 1);
    hits.Reset();
    KxrPTR<KxentARGitem> probe(new KxentARGitem(c.entity, c.sub));
    if (!KxPickVertexAllowedP(*probe) || !method->AcceptP(*probe, c.Path(), *current)) {
        PromptNext();
        return false;
    }
    // A mesh hit names its facet.
    const bool mesh = c.entity->TypeCode() == KxdbTypePolygon;
    KxrPTR<KxpickENTpt> item = KxMakePickPoint(c.entity, c.Path(), mesh ? 2 : c.sub, mesh ? c.sub : 0);
    if (!item)
        return false;
    std::copy(rayPoint, rayPoint + 3, item->rayPoint);
    std::copy(rayDir, rayDir + 3, item->rayDir);
    if (!item->ComputePoint() || !method->PointAcceptP(*item, *current))
        return false;
    // The entity, the point and the occurrence: the instances from the top down.
    KxmsgSTREAM& msg = KxGetMsgStream();
    msg.PutInfoTag().PutArgItem(item->MsgItem()).PutText(u" ").PutPt(item->point);
    if (const KxdrawPATH* path = c.Path()) {
        msg.PutText(u" <");
        for (int32_t i = 0; i < path->Count(); ++i)
            msg.PutText(i ? u"/" : u"").PutText((*path)[i]->FullName());
        msg.PutText(u">");
    }
    msg.EndLine();
    current->AddArgItem(item.get());
    PromptNext();
    return true;
}
