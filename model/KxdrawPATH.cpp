/*
 * Implements occurrence paths with their colour or pick payload, and the lists of them that
 * entities carry as attributes. Callers reach a list by attribute name, find an entry by comparing
 * element pointers, and prune entries by a common front. The transform functions multiply instance
 * placements along a path, while the record functions store lists and rebuild them, giving up at
 * the first damaged entry. A held colour is counted per path, so replacing a payload goes through
 * DropPayload.
 */
#include "model/KxdrawPATH.h"

#include "model/Kxcolor.h"
#include "foundation/KxframeREC.h"
#include "foundation/KxlinALG.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbTYPES.h"
#include "model/KxqrnRECORD.h"

#include <algorithm>
#include <cstring>

namespace
{

constexpr int32_t kDefaultGrowStep = 10;

bool EmptyPathP(const KxdrawPATH* p)
{
    return !p || p->Count() == 0;
}

} // namespace

// ---------------------------------------------------------------------------
// KxdrawPATH

KxdrawPATH::KxdrawPATH() : KxbasicARRAY<KxdbENTITY*>(kDefaultGrowStep) {}

KxdrawPATH::KxdrawPATH(const KxdrawPATH* source) : KxbasicARRAY<KxdbENTITY*>(kDefaultGrowStep)
{
    if (!source)
        return;
    for (KxdbENTITY* e : source->Items())
        Append(e);
    if (source->Count() >= 1)
        SetGrowStep(source->Count()); // after the appends, which grow the step
    color = source->color;
    pickIndex = source->pickIndex;
    // held has to be copied before PayloadColor() is called, since that returns null while held is
    // false and the copy would miss its own reference.
    held = source->held;
    if (held)
        KxAddRef(PayloadColor());
}

KxdrawPATH::~KxdrawPATH()
{
    DropPayload();
}

// Leaves the path with no colour and index 0, so a second call releases nothing.
void KxdrawPATH::DropPayload()
{
    if (held)
        KxRelease(PayloadColor());
    held = false;
    color = nullptr;
    pickIndex = 0;
}

void KxdrawPATH::SetPayloadColor(Kxcolor* c)
{
    // The new reference is taken before the old one is dropped. If c is the colour already held
    // and this path has the last reference, the other order would destroy it before it is stored
    // again.
    KxAddRef(c);
    DropPayload();
    color = c;
    held = c != nullptr;
}

void KxdrawPATH::SetPayloadIndex(int32_t index)
{
    // Has to come before the store, because DropPayload sets pickIndex to 0. An index of -1 is
    // kept as 4294967295 and PayloadIndex() turns it back into -1.
    DropPayload();
    pickIndex = static_cast<uint32_t>(index);
}

void KxPathCopyTo(const KxdrawPATH* source, KxdrawPATH& dest)
{
    if (source == &dest)
        return; // a path is already a copy of itself
    // A null source stops after this step: dest loses its elements but keeps its payload.
    dest.SetCount(0);
    if (!source)
        return;
    dest.SetGrowStep(source->Count() >= 1 ? source->Count() : 1);
    for (KxdbENTITY* e : source->Items())
        dest.Append(e); // grows (and doubles the step) as needed
    // Referenced before dest drops its payload, as both paths may hold the same colour.
    if (source->held)
        KxAddRef(source->PayloadColor());
    dest.DropPayload();
    dest.color = source->color;
    dest.pickIndex = source->pickIndex;
    dest.held = source->held;
}

bool KxPathsEqualP(const KxdrawPATH* a, const KxdrawPATH* b)
{
    const bool ea = EmptyPathP(a), eb = EmptyPathP(b);
    if (ea || eb)
        return ea && eb;
    // Beyond being a quick test, this guards the std::equal below, which takes no end for b and
    // would read past a shorter path.
    if (a->Count() != b->Count())
        return false;
    return std::equal(a->begin(), a->end(), b->begin());
}

// A path is also a front of itself: [A, B] is a front of [A, B] and [A, B, C], but not of [A]. The
// count test keeps std::equal inside p.
bool KxPathHasFrontP(const KxdrawPATH* front, const KxdrawPATH* p)
{
    if (EmptyPathP(front))
        return true;
    if (EmptyPathP(p) || p->Count() < front->Count())
        return false;
    return std::equal(front->begin(), front->end(), p->begin());
}

// ---------------------------------------------------------------------------
// Transforms

std::unique_ptr<KxviewMATRIX> KxPathXform(const KxdrawPATH* path)
{
    if (EmptyPathP(path))
        return nullptr;
    std::unique_ptr<KxviewMATRIX> result;
    // Elements that are not instances, and instances without a placement, act as the identity. For
    // placements M1, none, M3 the result starts as a copy of M1 and is then multiplied by M3.
    for (KxdbENTITY* e : path->Items()) {
        if (!e || e->TypeCode() != KxdbTypeInstance)
            continue;
        const KxviewMATRIX* m = static_cast<const KxdbINSTANCE*>(e)->Xform();
        if (!m)
            continue;
        if (!result)
            result = std::make_unique<KxviewMATRIX>(*m);
        else
            result->MultiplyBy(*m);
    }
    return result;
}

std::unique_ptr<KxviewMATRIX> KxPathXformWith(const KxdrawPATH* path, const KxviewMATRIX* b)
{
    std::unique_ptr<KxviewMATRIX> t = KxPathXform(path);
    if (b)
        t = t ? std::unique_ptr<KxviewMATRIX>(b->Product(*t)) : std::make_unique<KxviewMATRIX>(*b);
    // Null therefore covers both "no transform at all" and "a transform that changes nothing".
    // EntXform makes no such test and returns a matrix whenever a frame is given.
    if (t && KxIdentityMatrixP(4, t->m))
        return nullptr;
    return t;
}

std::unique_ptr<KxviewMATRIX> KxdrawPATH::EntXform(const KxframeREC* lcsFrame) const
{
    std::unique_ptr<KxviewMATRIX> t = KxPathXform(this);
    if (!lcsFrame)
        return t;
    auto w = std::make_unique<KxviewMATRIX>(*lcsFrame, true); // identity when singular
    w->kind = KxviewMATRIX::KIND_RIGID;
    // Product reads the old matrix before reset deletes it, so the argument must stay a finished
    // new matrix.
    if (t)
        w.reset(w->Product(*t));
    return w;
}

// ---------------------------------------------------------------------------
// KxdrawPATHlst

void KxdrawPATHlst::Append(std::unique_ptr<KxdrawPATH> path)
{
    // Null is refused here because ForEach dereferences each entry without a test.
    if (path)
        paths.push_back(std::move(path));
}

// The result stays owned by the list. Later appends do not move the path itself, so the pointer
// holds until that entry is removed. A null argument finds the entry with an empty path.
KxdrawPATH* KxdrawPATHlst::Find(const KxdrawPATH* path) const
{
    for (const auto& p : paths)
        if (KxPathsEqualP(p.get(), path))
            return p.get();
    return nullptr;
}

bool KxdrawPATHlst::Remove(const KxdrawPATH* path)
{
    for (auto it = paths.begin(); it != paths.end(); ++it)
        if (KxPathsEqualP(it->get(), path)) {
            // The iterator is invalid after erase, hence the immediate return; further equal
            // entries stay in the list.
            paths.erase(it);
            return true;
        }
    return false;
}

void KxdrawPATHlst::RemoveLast()
{
    if (!paths.empty())
        paths.pop_back();
}

void KxdrawPATHlst::CollectWithFront(const KxdrawPATH* front, std::vector<KxdrawPATH*>& out) const
{
    for (const auto& p : paths)
        if (KxPathHasFrontP(front, p.get()))
            out.push_back(p.get());
}

void KxdrawPATHlst::RemoveFront(const KxdrawPATH* front, const KxdbENTITY* pickedEntity)
{
    // Counting runs before the erase, while the matching paths still exist. If a picked shape has
    // three entries and two begin with front, the global count drops by 2 and one entry remains.
    if (pickedEntity) {
        for (const auto& p : paths)
            if (KxPathHasFrontP(front, p.get()) && pickedEntity->ShapeP())
                --KxPickedItemCount();
    }
    std::erase_if(paths,
                  [&](const std::unique_ptr<KxdrawPATH>& p) { return KxPathHasFrontP(front, p.get()); });
}

KxdrawPATHlst* KxGetPathList(const KxdbENTITY* e, const char* attrName)
{
    return e ? KxAttriFindObject<KxdrawPATHlst>(e->Attributes(), attrName) : nullptr;
}

KxdrawPATHlst* KxEnsurePathList(KxdbENTITY* e, const char* attrName)
{
    if (KxdrawPATHlst* l = KxGetPathList(e, attrName))
        return l;
    auto* l = new KxdrawPATHlst; // held by the attribute from here on
    KxAttriAdd(e->Attributes(), attrName, KxattriObject, KxattriVALUE::Object(l));
    return l;
}

bool KxRemovePathList(KxdbENTITY* e, const char* attrName)
{
    return e && KxAttriRemoveRecord(e->Attributes(),
                                    KxAttriFindObjectRecord<KxdrawPATHlst>(e->Attributes(), attrName));
}

// ---------------------------------------------------------------------------
// Removal below an occurrence

void KxRemovePathAttrOne(KxdbENTITY* x, const KxdrawPATH* front, const char* attrName, bool clearOwn)
{
    if (!x)
        return;
    if (clearOwn)
        x->ClearOwnMark(attrName);
    KxdrawPATHlst* list = KxGetPathList(x, attrName);
    if (!list)
        return;
    // Only pick entries take part in the picked-item count, so other attributes pass null and skip
    // that step.
    const bool pick = std::strcmp(attrName, KxAttrPickPath) == 0;
    list->RemoveFront(front, pick ? x : nullptr);
    // An attribute left without entries is removed together with its list; list must not be used
    // after this.
    if (list->EmptyP())
        KxRemovePathList(x, attrName);
}

namespace
{

// front is the path of e, not including e. An instance is cleaned under front itself, its members
// under front plus the instance: with front [A] and instance B, the members of B are matched
// against [A, B].
void RemoveBelow(KxdbENTITY* e, KxdrawPATH* front, const char* attrName, bool clearOwn)
{
    if (!e)
        return;
    if (e->TypeCode() != KxdbTypeInstance) {
        KxRemovePathAttrOne(e, front, attrName, clearOwn);
        std::vector<KxdbENTITY*> parts;
        // Parts share the front of e, because only instances lengthen a path.
        e->CollectPathAttrParts(parts);
        for (KxdbENTITY* p : parts)
            KxRemovePathAttrOne(p, front, attrName, clearOwn);
        return;
    }
    KxRemovePathAttrOne(e, front, attrName, clearOwn);
    // An instance already on the front is an assembly that contains itself; below the walk
    // limit no occurrence is looked at.
    if (front->Count() >= KxAssemblyWalkLimit || std::find(front->begin(), front->end(), e) != front->end())
        return;
    auto* inst = static_cast<KxdbINSTANCE*>(e);
    front->Push(e);
    if (KxdbINSTgroup* g = inst->Group()) {
        std::vector<KxrPTR<KxdbTOPent>> members = g->Members(); // stable while we walk
        for (const auto& m : members)
            RemoveBelow(m.get(), front, attrName, clearOwn);
    }
    // Undoes the push so that the next sibling is matched against the same front as e.
    front->PopLast();
}

} // namespace

void KxRemovePathAttr(KxdbENTITY* e, const KxdrawPATH* front, const char* attrName, bool clearOwn)
{
    if (!e || !attrName)
        return;
    // The walk pushes and pops on its own copy, since the caller's front is const. With a null
    // front all entries on e match, while a member below an instance e matches only through paths
    // that begin with e.
    KxdrawPATH g(front);
    RemoveBelow(e, &g, attrName, clearOwn);
}

// ---------------------------------------------------------------------------
// Native records

bool KxQrnWritePath(const KxdrawPATH& path, KxqrnWRITEctx& ctx, bool withColor)
{
    // Only the elements and, on request, the colour follow this header. The pick index is not
    // written, so a path read back has index 0.
    KxaryHEADER h;
    h.capacity = std::max(path.Capacity(), path.Count());
    h.count = path.Count();
    h.growStep = path.GrowStep();
    h.notOwned = 0;
    KxWriteArrayHeader(ctx.out, h);
    bool ok = true; // an element that cannot be referred to is written as null and fails the record
    // The write call stands left of && so that it still runs after an earlier failure and the
    // element count stays true to the header.
    for (KxdbENTITY* e : path.Items())
        ok = KxQrnWriteEntRef(e, ctx) && ok;
    if (withColor)
        ok = KxWriteColorRef(path.PayloadColor(), ctx) && ok;
    return ok && ctx.out.OkP();
}

bool KxQrnWritePathList(const KxdrawPATHlst* list, KxqrnWRITEctx& ctx, const char* attrName)
{
    // The reader makes the same test, so a list has to be read under the attribute name it was
    // written with; otherwise colour references would be missed or expected wrongly.
    const bool withColor = attrName && std::strcmp(attrName, KxAttrColorPath) == 0;
    ctx.out.WriteI32(list ? list->Length() : 0);
    bool ok = true;
    if (list)
        list->ForEach([&](const KxdrawPATH& p) { ok = KxQrnWritePath(p, ctx, withColor) && ok; });
    return ok && ctx.out.OkP();
}

std::unique_ptr<KxdrawPATH> KxQrnReadPath(KxqrnREADctx& ctx, bool withColor)
{
    // The path's header is taken as stored except that the path always gets
    // room for its count, whatever capacity the header states.
    KxbinREADER& in = ctx.in;
    int32_t capacity = 0, n = 0, growStep = 0;
    uint8_t notOwned = 0;
    if (!in.ReadI32(capacity) || !in.ReadI32(n) || !in.ReadI32(growStep) || !in.ReadU8(notOwned))
        return nullptr;
    // Each stored element is a reference of at least 4 bytes.
    if (n < 0 || growStep < 0 || !in.CanHoldP(n, 4)) {
        in.Fail();
        return nullptr;
    }
    // Spare capacity only shapes later growth: a hostile value is not allocated.
    const int64_t room = std::max<int64_t>(n, std::min<int64_t>(capacity, 2 * int64_t(n) + 1024));
    auto path = std::make_unique<KxdrawPATH>();
    // With n = 3, a stated capacity of 1000000 gives a room of 1030, while a capacity of 2 or a
    // negative one gives 3.
    if (room > 0) {
        // The grow step is set to room for this one Grow call and replaced by the stored step
        // right after.
        path->SetGrowStep(static_cast<int32_t>(room));
        path->Grow();
    }
    // Capped like the capacity: with a room of 1030 a stored step of 5000 becomes 2060, and with
    // no room the cap is 1024.
    path->SetGrowStep(static_cast<int32_t>(std::min<int64_t>(growStep, std::max<int64_t>(2 * room, 1024))));
    for (int32_t i = 0; i < n; ++i) {
        KxdbENTITY* e = KxQrnReadEntRef(ctx);
        // The reader's state is tested rather than e, because a null element is a legal stored
        // value.
        if (ctx.in.FailedP())
            return nullptr;
        path->Append(e);
    }
    if (withColor) {
        Kxcolor* c = KxReadColorRef(ctx);
        if (ctx.in.FailedP())
            return nullptr;
        // Keeps the colour alive during the hand-over: the path takes its own reference before
        // keep ends with the block.
        KxrPTR<Kxcolor> keep(c);
        path->SetPayloadColor(c);
    }
    return path;
}

KxdrawPATHlst* KxQrnReadPathList(KxqrnREADctx& ctx, const char* attrName)
{
    const bool withColor = attrName && std::strcmp(attrName, KxAttrColorPath) == 0;
    int32_t n = 0;
    if (!ctx.in.ReadI32(n))
        return nullptr;
    // Every path record holds at least its 13-byte header.
    if (!ctx.in.CanHoldP(n, 13)) {
        ctx.in.Fail();
        return nullptr;
    }
    auto list = std::make_unique<KxdrawPATHlst>();
    for (int32_t i = 0; i < n; ++i) {
        std::unique_ptr<KxdrawPATH> p = KxQrnReadPath(ctx, withColor);
        // One unreadable path discards the whole list; those already read are freed with it.
        if (!p)
            return nullptr;
        list->Append(std::move(p));
    }
    return list.release(); // unreferenced: the caller's attribute takes the first reference
}

void KxSetEntPathColor(KxdbENTITY* e, const KxdrawPATH* path, Kxcolor* color)
{
    // Tested before KxEnsurePathList, so a null colour does not leave an empty list attached.
    if (!e || !color)
        return;
    KxdrawPATHlst* list = KxEnsurePathList(e, KxAttrColorPath);
    KxdrawPATH* p = list->Find(path);
    if (!p) {
        // The list stores its own copy of the key, and any payload copied along with it is
        // replaced below. p is taken before the move empties copy.
        auto copy = std::make_unique<KxdrawPATH>(path);
        p = copy.get();
        list->Append(std::move(copy));
    }
    p->SetPayloadColor(color);
}
