/*
 * Walks, measures, edits and stores assembly trees, in which instances place groups and a group's
 * members are parts or further instances. Walks such as GetBox and FindBySourceId recurse from an
 * instance through its group into member instances, each level holding a KxgroupVISIT that marks
 * the group and counts the depth on the thread. Heights are worked out on an explicit stack
 * instead, and part collection leaves its marks set until a separate clearing pass. Member slots
 * may be null, so the loops test them.
 */
#include "model/KxdbINSTANCE.h"

#include "foundation/KxgeomBOX.h"
#include "foundation/KxlinALG.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdrawPATH.h"
#include "model/KxqrnRECORD.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace
{

// per-call: the depth of the assembly walk in progress on the thread (each visit adds one while it
// stands and takes it off when it ends).
thread_local int32_t tWalkDepth = 0;

} // namespace

// The object holds null when the group is null, already marked, or when the thread has
// KxAssemblyWalkLimit visits standing, so a caller must check Group() before walking.
KxgroupVISIT::KxgroupVISIT(KxdbINSTgroup* g)
    : group(g && !g->VisitedP() && tWalkDepth < KxAssemblyWalkLimit ? g : nullptr)
{
    if (group) {
        group->SetVisited(true);
        ++tWalkDepth;
    }
}

// Undoes only what this object did: a refused visit must not clear the mark an outer visit still
// relies on.
KxgroupVISIT::~KxgroupVISIT()
{
    if (group) {
        group->SetVisited(false);
        --tWalkDepth;
    }
}

bool KxAssemblyTreeSoundP(const KxdbINSTANCE* root)
{
    bool cyclic = false;
    return root && KxAssemblyHeight(root, cyclic) <= KxAssemblyWalkLimit && !cyclic;
}

// Post-order walk in which a group's height is one more than its tallest sub-assembly. If the root
// group holds a part and an instance of a group of parts only, the inner group ends with best 0
// and height 1, the root with best 1 and height 2.
int32_t KxAssemblyHeight(const KxdbINSTANCE* root, bool& cyclic)
{
    cyclic = false;
    if (!root || !root->Group())
        return root ? 1 : 0;
    struct Frame {
        const KxdbINSTgroup* group;
        size_t next;
        int32_t best; // tallest sub-assembly seen so far
    };
    std::unordered_map<const KxdbINSTgroup*, int32_t> done; // height of an instance of the group
    // Groups on the path from the root to the current one; meeting one of them again means the
    // tree places itself.
    std::unordered_set<const KxdbINSTgroup*> open;
    std::vector<Frame> stack{{root->Group(), 0, 0}};
    open.insert(root->Group());
    int32_t result = 1;
    while (!stack.empty()) {
        const KxdbINSTgroup* g = stack.back().group;
        const auto& members = g->Members();
        if (stack.back().next < members.size()) {
            // next moves on before a sub-assembly is pushed, so the parent resumes at the
            // following member once that frame is popped.
            const KxdbTOPent* m = members[stack.back().next++].get();
            if (!m || m->TypeCode() != KxdbTypeInstance)
                continue;
            const KxdbINSTgroup* sub = static_cast<const KxdbINSTANCE*>(m)->Group();
            int32_t h = 1;
            if (sub) {
                if (auto it = done.find(sub); it != done.end()) {
                    h = it->second;
                } else if (open.count(sub)) {
                    cyclic = true;
                    return INT32_MAX;
                } else {
                    open.insert(sub);
                    stack.push_back({sub, 0, 0});
                    continue;
                }
            }
            stack.back().best = std::max(stack.back().best, h);
            continue;
        }
        const int32_t h = stack.back().best + 1;
        done[g] = h;
        open.erase(g);
        stack.pop_back();
        if (stack.empty())
            result = h;
        else
            stack.back().best = std::max(stack.back().best, h);
    }
    return result;
}

KxdbINSTgroup::KxdbINSTgroup(KxnameTABLE* table, const char16_t* name) : KxdbENTITY(KxdbTypeInstGroup)
{
    if (table)
        SetName(table, name);
}

namespace
{

// Members released by the group destructors running on this thread. The first destructor
// releases them one at a time; a destructor that runs inside it (a sub-assembly's group going
// with its last instance) only hands its members over, so that releasing a deep tree never
// nests one destructor per level. per-call: set by the first destructor, put back when it ends.
thread_local std::vector<KxrPTR<KxdbTOPent>>* tReleasing = nullptr;

void ReleaseMembers(std::vector<KxrPTR<KxdbTOPent>>& members)
{
    if (tReleasing) {
        for (auto& m : members)
            tReleasing->push_back(std::move(m));
        members.clear();
        return;
    }
    std::vector<KxrPTR<KxdbTOPent>> pending;
    pending.reserve(members.size());
    // Members A, B, C are stored as C, B, A, so pop_back below hands out A first.
    for (auto it = members.rbegin(); it != members.rend(); ++it)
        pending.push_back(std::move(*it)); // released from the last member back to the first
    members.clear();
    tReleasing = &pending;
    while (!pending.empty()) {
        // The reference leaves the vector before it is dropped, because the release can run a
        // group destructor that appends to pending.
        KxrPTR<KxdbTOPent> m = std::move(pending.back());
        pending.pop_back();
        m.reset();
    }
    tReleasing = nullptr;
}

} // namespace

KxdbINSTgroup::~KxdbINSTgroup()
{
    ReleaseMembers(members);
}

void KxdbINSTgroup::AddEnt(KxdbTOPent* e)
{
    if (!e)
        return;
    if (e->TypeCode() == KxdbTypeInstance)
        static_cast<KxdbINSTANCE*>(e)->SetTopLevel(false);
    members.emplace_back(e);
}

KxdbINSTANCE::KxdbINSTANCE(KxdbMODEL* model, const char16_t* name) : KxdbTOPent(KxdbTypeInstance, model)
{
    if (model)
        SetName(model->NameTable(), name);
}

KxdbINSTANCE::KxdbINSTANCE(KxdbINSTgroup* g, KxdbMODEL* model, const char16_t* name)
    : KxdbINSTANCE(model, name)
{
    SetGroup(g);
}

KxdbINSTANCE::~KxdbINSTANCE() = default;

void KxBoxMergeInto(KxgeomBOX& into, const KxgeomBOX& other)
{
    if (other.EmptyP())
        return;
    into.AddPt(other.min);
    into.AddPt(other.max);
}

KxgeomBOX KxdbINSTgroup::GetBox(bool exact, KxdrawPATH* path)
{
    KxgeomBOX box(3);
    for (const auto& m : members) {
        if (!m || (exact && m->BlankedP(path)))
            continue;
        KxMergeEntBox(m.get(), exact, box, path);
    }
    return box;
}

// The box is built in the group's coordinates and mapped by the placement at the end. For an exact
// box the path must name this instance while its members are measured, hence the push before the
// walk and the pop after it.
KxgeomBOX KxdbINSTANCE::GetBox(bool exact, const KxdrawPATH* path)
{
    KxdrawPATH local;
    KxdrawPATH* p = nullptr;
    if (exact) {
        // The walk extends the caller's path and gives it back as it was.
        p = path ? const_cast<KxdrawPATH*>(path) : &local;
        if (!path && TopLevelP())
            local.SetGrowStep(std::max(NestingDepth(), 1));
        p->Push(this);
    }
    KxgroupVISIT visit(group.get());
    KxgeomBOX box = visit.Group() ? visit.Group()->GetBox(exact, p) : KxgeomBOX(3);
    if (placement && !box.EmptyP())
        box.Transform(*placement);
    if (exact)
        p->PopLast();
    return box;
}

// Gathers in the group's coordinates, then moves a and s as a whole by the placement. Anything
// they held on entry would move too, so pass empty boxes or use MergeBoxesInto to add to filled
// ones.
void KxdbINSTANCE::GetBoxes(KxgeomBOX& a, KxgeomBOX& s) const
{
    KxgroupVISIT visit(group.get());
    if (visit.Group()) {
        for (const auto& m : visit.Group()->Members()) {
            if (!m)
                continue;
            if (m->TypeCode() == KxdbTypeInstance) {
                static_cast<const KxdbINSTANCE*>(m.get())->MergeBoxesInto(a, s);
                continue;
            }
            const KxgeomBOX b = m->GetBox(false, nullptr);
            if (!b.EmptyP()) {
                const bool srf = m->TypeCode() == KxdbTypeBody || m->TypeCode() == KxdbTypeSurface;
                KxBoxMergeInto(srf ? s : a, b);
            }
        }
    }
    // Bodies and surfaces have gone into s alone; this merge makes a cover them too.
    KxBoxMergeInto(a, s);
    if (placement) {
        if (!a.EmptyP())
            a.Transform(*placement);
        if (!s.EmptyP())
            s.Transform(*placement);
    }
}

void KxdbINSTANCE::MergeBoxesInto(KxgeomBOX& a, KxgeomBOX& s) const
{
    KxgeomBOX ma(3), ms(3);
    GetBoxes(ma, ms);
    KxBoxMergeInto(a, ma);
    KxBoxMergeInto(s, ms);
}

void KxdbINSTANCE::SetXform(std::unique_ptr<KxviewMATRIX> m)
{
    placement = std::move(m);
}

void KxdbINSTANCE::Transform(const KxviewMATRIX& m)
{
    if (!placement) {
        placement = std::make_unique<KxviewMATRIX>(m);
        return;
    }
    placement.reset(m.Product(*placement));
}

// Counts occurrences: the visit mark comes off when the walk leaves a group, so a group of 5
// elements placed twice below this instance adds 10.
int32_t KxdbINSTANCE::ElementCount() const
{
    int32_t n = 0;
    KxgroupVISIT visit(group.get());
    if (visit.Group())
        for (const auto& e : visit.Group()->Members())
            if (e)
                n += e->ElementCount();
    return n;
}

// Only the translation of the placement is scaled, since the members take the factor themselves.
// With f = 2 and a shift of 10, a member point at 3 moves to 6 and the shift to 20, so it shows at
// 26 instead of 13.
void KxdbINSTANCE::Scale(double f)
{
    if (XformedP())
        return;
    if (placement) {
        placement->m[12] *= f;
        placement->m[13] *= f;
        placement->m[14] *= f;
    }
    // The mark is set before the descent, so an instance reached again through a shared group
    // returns at the test above. ClearXformed has to run before another Scale can act.
    KxAttriAdd(attributes, KxAttrXformed, KxattriInt, KxattriVALUE::Int(1));
    KxgroupVISIT visit(group.get());
    if (visit.Group())
        for (const auto& e : visit.Group()->Members())
            if (e)
                e->Scale(f);
}

void KxdbINSTANCE::ClearXformed()
{
    KxdbTOPent::ClearXformed();
    KxgroupVISIT visit(group.get());
    if (visit.Group())
        for (const auto& e : visit.Group()->Members())
            if (e)
                e->ClearXformed();
}

void KxdbINSTANCE::SetModel(KxdbMODEL* m)
{
    KxdbTOPent::SetModel(m);
    KxgroupVISIT visit(group.get());
    if (visit.Group())
        for (const auto& e : visit.Group()->Members())
            if (e)
                e->SetModel(m);
}

// With duplicate numbers the first hit wins, this instance before its members and members
// depth-first in order.
KxdbTOPent* KxdbINSTANCE::FindBySourceId(int32_t number)
{
    if (KxdbTOPent* self = KxdbTOPent::FindBySourceId(number))
        return self;
    KxgroupVISIT visit(group.get());
    if (visit.Group())
        for (const auto& e : visit.Group()->Members())
            if (e)
                if (KxdbTOPent* r = e->FindBySourceId(number))
                    return r;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Member list

void KxdbINSTgroup::AddEntFirst(KxdbTOPent* e)
{
    if (!e)
        return;
    if (e->TypeCode() == KxdbTypeInstance)
        static_cast<KxdbINSTANCE*>(e)->SetTopLevel(false);
    members.insert(members.begin(), KxrPTR<KxdbTOPent>(e));
}

bool KxdbINSTgroup::RemoveEnt(const KxdbENTITY* e)
{
    // A null e would match an empty slot, so the !e test below keeps such a slot from being
    // erased.
    auto it = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.get() == e; });
    if (!e || it == members.end())
        return false;
    members.erase(it);
    return true;
}

bool KxdbINSTgroup::RemoveEntFromEnd(const KxdbENTITY* e)
{
    auto it = std::find_if(members.rbegin(), members.rend(), [&](const auto& m) { return m.get() == e; });
    if (!e || it == members.rend())
        return false;
    // A reverse iterator's base() lies one slot after its element, hence the extra step. For
    // members A, B, A and e = A, it.base() is index 3 and next(it).base() is index 2, the last A.
    members.erase(std::next(it).base());
    return true;
}

bool KxdbINSTgroup::ContainsP(const KxdbENTITY* e) const
{
    return e && std::any_of(members.begin(), members.end(), [&](const auto& m) { return m.get() == e; });
}

bool KxdbINSTgroup::NoSubAssemblyP() const
{
    return std::none_of(members.begin(), members.end(),
                        [](const auto& m) { return m && m->TypeCode() == KxdbTypeInstance; });
}

bool KxdbINSTgroup::HasPartP() const
{
    return std::any_of(members.begin(), members.end(),
                       [](const auto& m) { return m && m->TypeCode() != KxdbTypeInstance; });
}

bool KxdbINSTgroup::HasBodyP() const
{
    for (const auto& m : members) {
        if (!m)
            continue;
        if (m->TypeCode() == KxdbTypeBody)
            return true;
        if (m->TypeCode() == KxdbTypeInstance) {
            KxgroupVISIT visit(static_cast<KxdbINSTANCE*>(m.get())->Group());
            if (visit.Group() && visit.Group()->HasBodyP())
                return true;
        }
    }
    return false;
}

KxdbTOPent* KxdbINSTgroup::FirstOfCode(int32_t code) const
{
    for (const auto& m : members)
        if (m && m->TypeCode() == code)
            return m.get();
    return nullptr;
}

void KxdbINSTgroup::AppendParts(std::vector<KxdbTOPent*>& out) const
{
    for (const auto& m : members)
        if (m && m->TypeCode() != KxdbTypeInstance)
            out.push_back(m.get());
}

// Unlike a KxgroupVISIT mark, the flag stays set on return, so a group placed twice gives its
// parts once. A part held by two different groups, or by two slots of one, is still listed twice.
void KxdbINSTgroup::CollectParts(std::vector<KxdbTOPent*>& out, int32_t depth)
{
    if (visited || depth >= KxAssemblyWalkLimit)
        return;
    visited = 1;
    for (const auto& m : members) {
        if (!m)
            continue;
        if (m->TypeCode() != KxdbTypeInstance)
            out.push_back(m.get());
        else if (KxdbINSTgroup* g = static_cast<KxdbINSTANCE*>(m.get())->Group())
            g->CollectParts(out, depth + 1);
    }
}

void KxdbINSTgroup::ClearVisited(int32_t depth)
{
    // A group already clear has clear groups below it, unless the walk that set the flags was
    // cut; either way there is nothing more to clear through it.
    if (!visited && depth > 0)
        return;
    // The flag is dropped before the descent, so a ring leading back here meets a clear group and
    // stops.
    visited = 0;
    if (depth >= KxAssemblyWalkLimit)
        return;
    for (const auto& m : members)
        if (m && m->TypeCode() == KxdbTypeInstance)
            if (KxdbINSTgroup* g = static_cast<KxdbINSTANCE*>(m.get())->Group())
                g->ClearVisited(depth + 1);
}

bool KxdbINSTgroup::WriteQrn(KxqrnWRITEctx& ctx) const
{
    bool ok = KxdbENTITY::WriteQrn(ctx);
    ctx.out.WriteI32(static_cast<int32_t>(members.size()));
    // The count above includes null slots, and the call stands left of ok so that one failure does
    // not skip the remaining references.
    for (const auto& m : members)
        ok = KxQrnWriteEntRef(m.get(), ctx) && ok;
    return ok && ctx.out.OkP();
}

// Appends only after every type has been checked, because the static_cast at the end checks
// nothing at run time; a refused list adds no member. Null references are accepted and stay as
// empty slots.
bool KxdbINSTgroup::ReadQrn(KxqrnREADctx& ctx)
{
    if (!KxdbENTITY::ReadQrn(ctx))
        return false;
    std::vector<KxrPTR<KxdbENTITY>> read;
    if (!KxQrnReadRefList(read, ctx))
        return false;
    for (const auto& e : read) {
        if (e && (e->TypeCode() < KxdbTypeCurve || e->TypeCode() > KxdbTypePolygon)) {
            ctx.in.Fail(); // only top-level entities are placed
            return false;
        }
    }
    for (const auto& e : read)
        members.emplace_back(static_cast<KxdbTOPent*>(e.get()));
    return true;
}

// ---------------------------------------------------------------------------
// Instance placement and records

void KxdbINSTANCE::TransformLocal(const KxviewMATRIX& m)
{
    if (!placement) {
        placement = std::make_unique<KxviewMATRIX>(m);
        return;
    }
    // Multiplies on the right, where Transform multiplies on the left. With P a quarter turn about
    // z and M a shift by (1,0,0), the origin goes to (0,1,0) here and to (1,0,0) through
    // Transform.
    placement->MultiplyBy(m);
}

bool KxdbINSTANCE::IdentityXformP() const
{
    return !placement || KxIdentityMatrixP(4, placement->m);
}

std::unique_ptr<KxviewMATRIX> KxdbINSTANCE::ComposeXform(const KxviewMATRIX* m) const
{
    if (m && placement)
        return std::unique_ptr<KxviewMATRIX>(m->Product(*placement));
    if (m)
        return std::make_unique<KxviewMATRIX>(*m);
    if (placement)
        return std::make_unique<KxviewMATRIX>(*placement);
    return nullptr;
}

// At level 0 the room is 51, so a height of 3 gives 3 and a height of 60 gives 51 + 50 = 101. At
// level 50 the room is 1, so a height of 2 gives 51.
int32_t KxdbINSTANCE::NestingDepth(int32_t level) const
{
    constexpr int32_t kCutLevel = 50;
    if (level > kCutLevel)
        return kCutLevel;
    bool cyclic = false;
    const int32_t h = KxAssemblyHeight(this, cyclic);
    // Levels past the cut count as kCutLevel more, as if the walk had stopped there.
    const int32_t room = kCutLevel + 1 - level;
    return !cyclic && h <= room ? h : room + kCutLevel;
}

void KxdbINSTANCE::CollectParts(std::vector<KxdbTOPent*>& out) const
{
    if (!group)
        return;
    // The flags must be clear before the walk, because a set one makes its group be skipped, and
    // after it, because KxgroupVISIT refuses a marked group. Both share one flag, so calling this
    // inside a KxgroupVISIT walk of the tree would wipe that walk's marks.
    group->ClearVisited();
    group->CollectParts(out);
    group->ClearVisited();
}

bool KxdbINSTANCE::UsesGroupP(const KxdbINSTgroup* g) const
{
    if (!g || !group)
        return false;
    // Compared before the visit, so that a group already marked by an outer walk is still
    // recognised.
    if (group.get() == g)
        return true;
    KxgroupVISIT visit(group.get());
    if (visit.Group())
        for (const auto& m : visit.Group()->Members())
            if (m && m->TypeCode() == KxdbTypeInstance && static_cast<KxdbINSTANCE*>(m.get())->UsesGroupP(g))
                return true;
    return false;
}

// The instance counts as containing itself, which is how the recursive call matches a member
// instance. A group passed as e is not matched.
bool KxdbINSTANCE::ContainsP(const KxdbENTITY* e) const
{
    if (!e)
        return false;
    if (e == this)
        return true;
    KxgroupVISIT visit(group.get());
    if (!visit.Group())
        return false;
    for (const auto& m : visit.Group()->Members()) {
        if (!m)
            continue;
        if (m->TypeCode() != KxdbTypeInstance) {
            if (m.get() == e)
                return true;
        } else if (static_cast<KxdbINSTANCE*>(m.get())->ContainsP(e)) {
            return true;
        }
    }
    return false;
}

// A member is tested before it is entered. On success the pushes are left standing, so the path
// leads to the holder of the result; on a miss each push is taken back and the path ends as it
// came.
KxdbTOPent* KxdbINSTANCE::FindFirstOfType(int32_t code, KxdrawPATH& path) const
{
    KxgroupVISIT visit(group.get());
    if (!visit.Group())
        return nullptr;
    for (const auto& m : visit.Group()->Members()) {
        if (!m)
            continue;
        if (code == KxdbTypeNoType || m->TypeCode() == code)
            return m.get();
        if (m->TypeCode() == KxdbTypeInstance) {
            path.Push(m.get());
            if (KxdbTOPent* r = static_cast<KxdbINSTANCE*>(m.get())->FindFirstOfType(code, path))
                return r;
            path.PopLast();
        }
    }
    return nullptr;
}

// The order of the fields must match ReadQrn. The group reference is written even when the base
// record failed, since the call stands left of ok.
bool KxdbINSTANCE::WriteQrn(KxqrnWRITEctx& ctx) const
{
    bool ok = KxdbTOPent::WriteQrn(ctx);
    ctx.out.WriteU8(topLevel);
    ok = KxQrnWriteEntRef(group.get(), ctx) && ok;
    ctx.out.WriteU8(placement ? 1 : 0);
    if (placement)
        ok = placement->WriteBinary(ctx.out) && ok;
    return ok && ctx.out.OkP();
}

// Values go into locals and are stored only at the end, so a refused record leaves the flag, group
// and placement as they were.
bool KxdbINSTANCE::ReadQrn(KxqrnREADctx& ctx)
{
    if (!KxdbTOPent::ReadQrn(ctx))
        return false;
    KxbinREADER& in = ctx.in;
    uint8_t top = 0, hasXform = 0;
    if (!in.ReadU8(top))
        return false;
    // An instance without a group is a valid record, so failure is asked of the stream and not
    // read from a null g.
    KxdbENTITY* g = KxQrnReadEntRef(ctx);
    if (in.FailedP() || !in.ReadU8(hasXform))
        return false;
    if (top > 1 || hasXform > 1 || (g && g->TypeCode() != KxdbTypeInstGroup)) {
        in.Fail(); // flags are bytes 0 or 1; an instance places a member group
        return false;
    }
    std::unique_ptr<KxviewMATRIX> m;
    if (hasXform) {
        m = std::make_unique<KxviewMATRIX>();
        if (!m->ReadBinary(in) || in.FailedP())
            return false;
        if (!std::all_of(std::begin(m->m), std::end(m->m), [](double v) { return std::isfinite(v); })) {
            in.Fail();
            return false;
        }
        m->kind = KxviewMATRIX::KIND_UNKNOWN; // the file does not say what kind it is
    }
    topLevel = top;
    group.reset(static_cast<KxdbINSTgroup*>(g));
    placement = std::move(m);
    return true;
}
