// Operations over whole assembly trees: occurrence paths, pruning, flattening,
// deep copies, splitting mixed groups, the usage map and the deletion preview.
//
// The operations that build new entities first check the whole tree without
// recursion (KxAssemblyTreeSoundP) and refuse a tree that places itself or
// nests deeper than the walk limit; the queries walk through KxgroupVISIT,
// which stops at the same places.
#include "foundation/KxlinALG.h"
#include "foundation/KxnameTABLE.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdrawPATH.h"
#include "model/Kxcolor.h"
#include "model/Kxlayer.h"

#include <algorithm>
#include <unordered_set>

namespace
{

// Links a source entity to its copy while one operation runs. MarkExtracted sets it and
// ClearExtracted takes it off again; a link left behind would make a later operation take the old
// copy for its own.
constexpr const char* kAttrExtracted = "xtrcted";

KxdbINSTANCE* AsInstance(const KxrPTR<KxdbTOPent>& m)
{
    return m && m->TypeCode() == KxdbTypeInstance ? static_cast<KxdbINSTANCE*>(m.get()) : nullptr;
}

bool DefaultColorP(const Kxcolor* c)
{
    // No colour counts as the default colour, so callers fall back or leave a copy uncoloured in
    // both cases alike.
    return !c || c == KxGetColorTable().DefaultEntityColor();
}

// The copy an earlier step of this operation made of e, or null.
KxdbENTITY* Extracted(const KxdbENTITY* e)
{
    const Kxattri* a = KxAttriFindRecordKind(e->Attributes(), kAttrExtracted, KxattriPointer);
    return a ? static_cast<KxdbENTITY*>(a->Value().ptr) : nullptr;
}

// The entity also goes on the list, because ClearExtracted reaches only what is listed there.
void MarkExtracted(KxdbENTITY* e, KxdbENTITY* copy, std::vector<KxdbENTITY*>& recorded)
{
    KxAttriAdd(e->Attributes(), kAttrExtracted, KxattriPointer, KxattriVALUE::Pointer(copy));
    recorded.push_back(e);
}

void ClearExtracted(std::vector<KxdbENTITY*>& recorded)
{
    for (KxdbENTITY* e : recorded)
        KxAttriRemove(e->Attributes(), kAttrExtracted);
    recorded.clear();
}

// e named with a new unique name made from the source's name.
void NameAfter(KxdbENTITY& e, const KxdbENTITY& source, KxdbMODEL* model)
{
    // Unique names come from the model's name table, so without a model the entity is left as it
    // is.
    if (!model)
        return;
    Kxwstr name(std::u16string_view(source.FullName()));
    model->NameTable()->MakeUniqueName(name);
    e.SetName(model->NameTable(), name.Data());
}

// Keeps the copy in its group only: out of the model's table.
void IntoGroup(KxdbINSTgroup& g, KxdbTOPent* e, KxdbMODEL* model)
{
    // The group takes the entity before the table lets it go, so that it stays held in between.
    g.AddEnt(e);
    if (model)
        model->ReleaseEnt(e);
}

} // namespace

// ---------------------------------------------------------------------------
// Occurrence paths

void KxdbINSTANCE::CollectPathsTo(const KxdbENTITY* target, KxdrawPATH& path, KxdrawPATHlst& out)
{
    // An instance is not an occurrence of itself: a top-level target gives no path from its own
    // tree.
    if (target == this)
        return;
    KxgroupVISIT visit(group.get());
    if (!visit.Group())
        return;
    path.Push(this);
    for (const auto& m : visit.Group()->Members()) {
        // The path given out ends at the instance whose group holds the target, not at the target:
        // for part P in B and B in A it is [A, B]. A null slot does not match, even for a null
        // target.
        if (m.get() == target && m)
            out.Append(std::make_unique<KxdrawPATH>(&path));
        else if (KxdbINSTANCE* sub = AsInstance(m))
            sub->CollectPathsTo(target, path, out);
    }
    path.PopLast();
}

// Here the path ends at the instance that places g itself. The instance goes on the path before
// the test for that reason, and the pop at the end undoes the push on both branches. The walk does
// not go below a match.
void KxdbINSTANCE::CollectPathsToGroup(const KxdbINSTgroup* g, KxdrawPATH& path, KxdrawPATHlst& out)
{
    path.Push(this);
    if (group.get() == g) {
        out.Append(std::make_unique<KxdrawPATH>(&path));
    } else {
        KxgroupVISIT visit(group.get());
        if (visit.Group())
            for (const auto& m : visit.Group()->Members())
                if (KxdbINSTANCE* sub = AsInstance(m))
                    sub->CollectPathsToGroup(g, path, out);
    }
    path.PopLast();
}

// The trees searched are those of the current model in the model holder, starting from the
// instances in its table. An entity that stands only in the table gives no path.
void KxCollectOccurrencePaths(const KxdbENTITY* e, KxdrawPATHlst& out)
{
    const KxdbMODEL* model = KxGetModelHolder().model;
    if (!model || !e)
        return;
    for (KxdbTOPent* t : model->Table().Items()) {
        if (!t || t->TypeCode() != KxdbTypeInstance)
            continue;
        KxdrawPATH path;
        path.SetGrowStep(100);
        static_cast<KxdbINSTANCE*>(t)->CollectPathsTo(e, path, out);
    }
}

// ---------------------------------------------------------------------------
// Pruning

void KxdbINSTANCE::FindEmptyInstance(KxdrawPATH& path, KxdbINSTANCE*& found)
{
    // The two outcomes differ in what path holds: if this instance itself is empty, path is left
    // as passed in; if the walk finds nothing, every push has been undone again and found stays
    // null.
    found = nullptr;
    if (!group || group->Members().empty()) {
        found = this;
        return;
    }
    // Without recursion and without a depth limit: a deep chain is as full as its parts make it.
    // A group on the walk (an assembly that places itself) is not entered again, and a group
    // searched without result is not searched again: whatever is empty below it was reached
    // through the groups on the walk, which are searched by their own frames.
    struct Frame {
        KxdbINSTANCE* inst;
        size_t next;
    };
    std::unordered_set<const KxdbINSTgroup*> onWalk{group.get()}, clear;
    std::vector<Frame> stack{{this, 0}};
    path.Push(this);
    while (!stack.empty()) {
        Frame& f = stack.back();
        const auto& members = f.inst->group->Members();
        if (f.next < members.size()) {
            // The index moves on before the descent, so a frame resumes at the following member
            // once the one below is popped. For A holding B and C, with a part in B and nothing in
            // C, B is walked and popped, then C is found with path [A].
            KxdbINSTANCE* sub = AsInstance(members[f.next++]);
            if (!sub)
                continue;
            const KxdbINSTgroup* g = sub->group.get();
            if (!g || g->Members().empty()) {
                found = sub; // the path holds the chain down to its parent
                return;
            }
            if (onWalk.count(g) || clear.count(g))
                continue;
            onWalk.insert(g);
            path.Push(sub);
            stack.push_back({sub, 0}); // f is not used after this
            continue;
        }
        // A finished group changes from being on the walk to being clear, and path and stack
        // shrink together so that they keep describing the same chain.
        onWalk.erase(f.inst->group.get());
        clear.insert(f.inst->group.get());
        path.PopLast();
        stack.pop_back();
    }
}

// Each round removes one empty instance with the ancestors it leaves empty, then searches again
// from the top. True means that this instance itself was empty and had to go; false means that it
// stays, even if something below it was removed.
bool KxdbINSTANCE::PruneEmpty()
{
    // Holds this instance through DeleteEnt, which may drop the last other reference to it.
    KxrPTR<KxdbINSTANCE> keep(this);
    for (;;) {
        KxdrawPATH path;
        path.SetGrowStep(100);
        KxdbINSTANCE* found = nullptr;
        FindEmptyInstance(path, found);
        if (!found)
            return false;
        if (found == this) {
            if (KxdbMODEL* m = Model())
                m->DeleteEnt(this);
            return true;
        }
        // Removing an empty instance may empty its parent, and so on up the chain: the chain is
        // followed up at once (a deep chain is pruned in one pass, not one search per level).
        while (found != this) {
            // Holds the instance while its parent's group gives it up. The path entries must be
            // removed first, while path still ends at the parent and so names this occurrence.
            KxrPTR<KxdbINSTANCE> x(found);
            // The occurrence goes: so do its per-occurrence entries (there are none below the
            // walk limit, where occurrences are not looked at).
            if (path.Count() < KxAssemblyWalkLimit) {
                KxRemovePathAttr(found, &path, KxAttrBlankPath, false);
                KxRemovePathAttr(found, &path, KxAttrColorPath, false);
            }
            auto* parent = static_cast<KxdbINSTANCE*>(path.Last());
            path.PopLast();
            if (!parent || !parent->Group() || !parent->Group()->RemoveEnt(found))
                return false; // cannot happen for a path the search built; never loop on it
            // A parent with other members ends the climb. For A{B}, B{C} and C empty, C goes, then
            // B, and A is left empty and deleted; if A also held a part, the climb would stop
            // after B and the next search would find nothing.
            if (!parent->Group()->Members().empty())
                break;
            found = parent;
        }
        if (found == this) {
            if (KxdbMODEL* m = Model())
                m->DeleteEnt(this);
            return true;
        }
    }
}

// ---------------------------------------------------------------------------
// Flattening

bool KxdbINSTANCE::ExtractParts(std::vector<KxrPTR<KxdbTOPent>>& out, KxdrawPATH& path, const KxviewMATRIX* m,
                                bool layeredOutput)
{
    if (!KxAssemblyTreeSoundP(this))
        return false;
    ExtractPartsAt(out, path, m, layeredOutput);
    return true;
}

void KxdbINSTANCE::ExtractPartsAt(std::vector<KxrPTR<KxdbTOPent>>& out, KxdrawPATH& path,
                                  const KxviewMATRIX* m, bool layeredOutput)
{
    // The matrix for the parts is the outer one times this placement; with only one of them
    // present, that one is used without building a product. With neither, level stays null and the
    // copies are not transformed.
    std::unique_ptr<KxviewMATRIX> product;
    const KxviewMATRIX* level = m;
    if (placement) {
        if (m)
            product.reset(m->Product(*placement));
        level = product ? product.get() : placement.get();
    }
    // Asked before this instance is pushed, because an occurrence is named by the chain above it.
    // The parts below are asked after the push, with this instance as the last link.
    const bool blanked = BlankedP(KxdrawPATH::IfNotEmpty(&path));
    KxdbMODEL* model = Model() ? Model() : KxGetModelHolder().model;
    path.Push(this);
    if (group) {
        // The member list may not change under the walk: the copies go to the model.
        const std::vector<KxrPTR<KxdbTOPent>> members = group->Members();
        for (const auto& mem : members) {
            if (!mem)
                continue;
            if (KxdbINSTANCE* sub = AsInstance(mem)) {
                sub->ExtractPartsAt(out, path, level, layeredOutput);
                continue;
            }
            KxrPTR<KxdbTOPent> copy(mem->Copy(model));
            if (!copy)
                continue;
            if (level)
                copy->Transform(*level);
            // A part hidden in this occurrence alone stays hidden in its copy.
            if (blanked || mem->BlankedP(&path))
                copy->SetBlankFlag(true);
            NameAfter(*copy, *mem, model);
            // The colour of the occurrence wins over the part's own colour, and a default colour
            // is not set at all. Layered output leaves the colours of the copies alone.
            if (!layeredOutput) {
                Kxcolor* c = mem->GetPathColor(&path);
                if (DefaultColorP(c))
                    c = mem->GetColor();
                if (!DefaultColorP(c))
                    copy->SetColor(c);
            }
            // The layers are those of the instance that holds the part directly; instances further
            // up do not add theirs.
            for (Kxlayer* l : Layers())
                copy->AddLayer(l);
            out.push_back(std::move(copy));
        }
    }
    path.PopLast();
}

// Gives one copy for each part however often it is placed. No placement is applied, so the copies
// stay in the coordinates of their sources.
bool KxdbINSTANCE::ExtractDistinctParts(std::vector<KxrPTR<KxdbTOPent>>& out)
{
    if (!KxAssemblyTreeSoundP(this))
        return false;
    KxdbMODEL* model = Model() ? Model() : KxGetModelHolder().model;
    std::vector<KxdbENTITY*> recorded;
    recorded.reserve(50);
    std::vector<KxdbTOPent*> parts;
    CollectParts(parts); // depth-first, each group once
    for (KxdbTOPent* mem : parts) {
        // CollectParts enters each group once, but a part held by two groups is still listed
        // twice; the mark left by the first copy filters out the second.
        if (Extracted(mem))
            continue;
        KxrPTR<KxdbTOPent> copy(mem->Copy(model));
        if (!copy)
            continue;
        MarkExtracted(mem, copy.get(), recorded);
        NameAfter(*copy, *mem, model);
        if (Kxcolor* c = mem->GetColor(); !DefaultColorP(c))
            copy->SetColor(c);
        out.push_back(std::move(copy));
    }
    ClearExtracted(recorded);
    return true;
}

bool KxdbMODEL::FlattenAssemblies(bool layeredOutput)
{
    std::vector<KxrPTR<KxdbINSTANCE>> roots;
    for (KxdbTOPent* e : table.Items())
        if (e && e->TypeCode() == KxdbTypeInstance)
            roots.emplace_back(static_cast<KxdbINSTANCE*>(e));
    // All roots are checked before the first copy is made, so a refusal leaves the model
    // unchanged.
    for (const auto& r : roots)
        if (!KxAssemblyTreeSoundP(r.get()))
            return false;
    for (const auto& r : roots) {
        KxdrawPATH path;
        path.SetGrowStep(std::max(r->NestingDepth(), 1));
        // The list is dropped after each root: the copies stay because they were made in the
        // model.
        std::vector<KxrPTR<KxdbTOPent>> copies;
        r->ExtractParts(copies, path, nullptr, layeredOutput);
    }
    // The roots are deleted only after all have been copied, since they can have groups and parts
    // in common.
    for (const auto& r : roots)
        DeleteEnt(r.get());
    return true;
}

// ---------------------------------------------------------------------------
// Deep copy

KxdbINSTANCE* KxdbINSTANCE::DeepCopy(const KxviewMATRIX* m, KxdbMODEL* model, const KxdrawPATH* path)
{
    if (!model || !KxAssemblyTreeSoundP(this))
        return nullptr;
    std::vector<KxdbENTITY*> recorded;
    recorded.reserve(50);
    // Two paths run side by side: the old one starts with the caller's chain and serves to look up
    // occurrence colours, the new one starts empty because the copy has nothing above it.
    KxdrawPATH oldPath(path);
    KxdrawPATH newPath;
    auto* e = new KxdbINSTANCE(model, nullptr);
    NameAfter(*e, *this, model);
    // The colour of this occurrence becomes the copy's own colour here, as the copy is the top of
    // its tree. DeepCopySub keeps the two colours apart.
    Kxcolor* c = GetPathColor(path);
    if (DefaultColorP(c))
        c = GetColor();
    if (!DefaultColorP(c))
        e->SetColor(c);
    e->SetXform(ComposeXform(m));
    oldPath.Push(this);
    newPath.Push(e);
    // The returned reference lives to the end of this statement, so the new group is held until
    // SetGroup has returned.
    if (group)
        e->SetGroup(group->DeepCopy(model, recorded, oldPath, newPath).get());
    ClearExtracted(recorded);
    return e;
}

// A group is copied once and its copy reused, which keeps sharing intact in the new tree. A later
// visit still walks all members, only to carry over the colours of that occurrence: when I1 and I2
// both place G, the visit through I2 adds no members to the copy but sets path colours under the
// copy of I2.
KxrPTR<KxdbINSTgroup> KxdbINSTgroup::DeepCopy(KxdbMODEL* model, std::vector<KxdbENTITY*>& recorded,
                                              KxdrawPATH& oldPath, KxdrawPATH& newPath)
{
    KxrPTR<KxdbINSTgroup> r(static_cast<KxdbINSTgroup*>(Extracted(this)));
    const bool fresh = !r;
    if (fresh) {
        r = KxMakeRef<KxdbINSTgroup>(model->NameTable(), nullptr);
        NameAfter(*r, *this, model);
    }
    const std::vector<KxrPTR<KxdbTOPent>> list = members;
    for (const auto& m : list) {
        if (!m)
            continue;
        if (KxdbINSTANCE* sub = AsInstance(m)) {
            KxrPTR<KxdbINSTANCE> s(sub->DeepCopySub(model, recorded, oldPath, newPath));
            if (fresh && s)
                IntoGroup(*r, s.get(), model);
            continue;
        }
        // A part that another group has already brought along is not copied again; its one copy is
        // put into this group too.
        KxrPTR<KxdbTOPent> x(static_cast<KxdbTOPent*>(Extracted(m.get())));
        if (x) {
            if (fresh)
                IntoGroup(*r, x.get(), model);
        } else {
            x.reset(m->Copy(model));
            if (!x)
                continue;
            IntoGroup(*r, x.get(), model);
            NameAfter(*x, *m, model);
            if (Kxcolor* own = m->GetColor(); !DefaultColorP(own))
                x->SetColor(own);
            MarkExtracted(m.get(), x.get(), recorded);
        }
        // The colour is read with the old path and stored with the new one, which is right only
        // while both hold the same chain of instances, sources in one and copies in the other.
        // This runs on every visit, not just the first.
        if (Kxcolor* c = m->GetPathColor(&oldPath); !DefaultColorP(c))
            x->SetPathColor(&newPath, c);
    }
    // The mark can wait until the members are done, because the callers check the tree first and a
    // sound tree does not reach this group again from below itself.
    if (fresh)
        MarkExtracted(this, r.get(), recorded);
    return r;
}

KxdbINSTANCE* KxdbINSTANCE::DeepCopySub(KxdbMODEL* model, std::vector<KxdbENTITY*>& recorded,
                                        KxdrawPATH& oldPath, KxdrawPATH& newPath)
{
    auto* e = static_cast<KxdbINSTANCE*>(Extracted(this));
    const bool fresh = !e;
    if (fresh) {
        e = new KxdbINSTANCE(model, nullptr);
        NameAfter(*e, *this, model);
        if (Kxcolor* own = GetColor(); !DefaultColorP(own))
            e->SetColor(own);
    }
    // Looked up before the pushes, for the same reason as in ExtractPartsAt: the paths must name
    // the chain above this instance.
    if (Kxcolor* c = GetPathColor(&oldPath); !DefaultColorP(c))
        e->SetPathColor(&newPath, c);
    if (fresh && placement)
        e->SetXform(std::make_unique<KxviewMATRIX>(*placement));
    oldPath.Push(this);
    newPath.Push(e);
    // The group is walked even when this instance was copied before, since its parts may have
    // other colours on this path. Only a new copy is given the group afterwards.
    KxrPTR<KxdbINSTgroup> g = group ? group->DeepCopy(model, recorded, oldPath, newPath) : nullptr;
    oldPath.PopLast();
    newPath.PopLast();
    if (fresh) {
        e->SetGroup(g.get());
        MarkExtracted(this, e, recorded);
    }
    return e;
}

// ---------------------------------------------------------------------------
// Placement baking

void KxdbINSTANCE::PushXformDown()
{
    if (IdentityXformP() || !group)
        return;
    // The members are changed in place, so any other instance of this group sees them moved as
    // well; callers need a group that is placed only here. A shift by 5 over a sub-assembly
    // shifted by 2 leaves the latter shifted by 7.
    const std::vector<KxrPTR<KxdbTOPent>> list = group->Members();
    for (const auto& m : list) {
        if (!m)
            continue;
        if (KxdbINSTANCE* sub = AsInstance(m))
            sub->SetXform(sub->ComposeXform(placement.get()));
        else
            m->Transform(*placement);
    }
    // The members now carry the placement themselves; keeping it would apply it twice.
    placement.reset();
}

namespace
{

// How many distinct instances of the model's assembly trees (and `also`, which may be outside
// them) place the group.
int32_t GroupUsers(const KxdbMODEL& model, const KxdbINSTgroup* g, const KxdbINSTANCE* also)
{
    // An instance can be reached through several groups, and `also` may stand in the table too.
    // The set counts each instance once and also ends the walk when an assembly places itself.
    std::unordered_set<const KxdbINSTANCE*> seen;
    std::vector<const KxdbINSTANCE*> stack;
    for (KxdbTOPent* t : model.Table().Items())
        if (t && t->TypeCode() == KxdbTypeInstance)
            stack.push_back(static_cast<const KxdbINSTANCE*>(t));
    if (also)
        stack.push_back(also);
    int32_t users = 0;
    while (!stack.empty()) {
        const KxdbINSTANCE* i = stack.back();
        stack.pop_back();
        if (!seen.insert(i).second)
            continue;
        const KxdbINSTgroup* own = i->Group();
        if (!own)
            continue;
        if (own == g)
            ++users;
        for (const auto& m : own->Members())
            if (const KxdbINSTANCE* sub = AsInstance(m))
                stack.push_back(sub);
    }
    return users;
}

// The instance given a copy of its group of its own when other instances place the group too.
void OwnGroup(KxdbINSTANCE& inst, KxdbMODEL& model)
{
    KxdbINSTgroup* g = inst.Group();
    // The instance itself is passed along so that it counts even if no tree of the model reaches
    // it; a count below two then means nobody else uses the group.
    if (!g || GroupUsers(model, g, &inst) < 2)
        return;
    std::vector<KxdbENTITY*> recorded;
    KxdrawPATH oldPath;
    KxdrawPATH newPath;
    KxrPTR<KxdbINSTgroup> copy = g->DeepCopy(&model, recorded, oldPath, newPath);
    ClearExtracted(recorded);
    inst.SetGroup(copy.get());
}

} // namespace

bool KxdbINSTANCE::Dissolve(KxdbMODEL& model)
{
    if (!KxAssemblyTreeSoundP(this))
        return false;
    KxrPTR<KxdbINSTANCE> keep(this);
    // The members are moved and the group is emptied below, which would strip every other instance
    // of the same group, so this one first gets a group of its own.
    OwnGroup(*this, model);
    if (!group)
        return true;
    if (placement && !KxIdentityMatrixP(4, placement->m)) {
        const std::vector<KxrPTR<KxdbTOPent>> list = group->Members();
        for (const auto& m : list) {
            if (!m)
                continue;
            KxdbINSTANCE* sub = AsInstance(m);
            if (!sub) {
                m->Transform(*placement);
                continue;
            }
            // The combined placement goes one level further down, into the members of the
            // sub-assembly, which itself ends without a placement. With shifts of 5 here and 2 on
            // the sub-assembly, a part in it moves by 7.
            std::unique_ptr<KxviewMATRIX> c = sub->ComposeXform(placement.get());
            if (!c)
                continue;
            // The group of the sub-assembly is changed in place as well and needs the same
            // protection.
            OwnGroup(*sub, model);
            if (KxdbINSTgroup* g = sub->Group()) {
                const std::vector<KxrPTR<KxdbTOPent>> inner = g->Members();
                for (const auto& x : inner)
                    if (x)
                        x->Transform(*c);
            }
            sub->SetXform(nullptr);
        }
    }
    // The copied list holds the members while they pass from the group to the table, until the
    // group is cleared at the end.
    const std::vector<KxrPTR<KxdbTOPent>> list = group->Members();
    for (const auto& m : list) {
        if (!m)
            continue;
        if (KxdbINSTANCE* sub = AsInstance(m))
            sub->SetTopLevel(true);
        // A member whose slot is gone or taken gets a new one: none is lost with the group.
        if (!model.ReinsertEnt(m.get()) && !m->InModelP())
            model.AddEnt(m.get());
    }
    // Cleared only once every member is back in the model. The instance itself is not deleted here
    // and remains with an empty group.
    group->ClearMembers();
    return true;
}

// ---------------------------------------------------------------------------
// Splitting mixed groups

bool KxdbINSTgroup::SplitMixedTree(KxdbMODEL* model)
{
    // SplitMixed skips groups already flagged as visited, so flags left from an earlier walk would
    // hide groups from it. They are cleared again afterwards for the next walk.
    ClearVisited();
    const bool split = SplitMixed(model);
    ClearVisited();
    return split;
}

bool KxdbINSTgroup::SplitMixed(KxdbMODEL* model, int32_t depth)
{
    // The flag lets a shared group be treated once and stops an assembly that places itself; the
    // depth limit bounds the recursion.
    if (visited || depth >= KxAssemblyWalkLimit)
        return false;
    visited = 1;
    bool hasSub = false;
    std::vector<KxrPTR<KxdbTOPent>> parts;
    parts.reserve(std::max<size_t>(members.size(), 1));
    const std::vector<KxrPTR<KxdbTOPent>> list = members;
    for (const auto& m : list) {
        if (!m)
            continue;
        if (KxdbINSTANCE* sub = AsInstance(m)) {
            if (KxdbINSTgroup* g = sub->Group())
                g->SplitMixed(model, depth + 1);
            hasSub = true;
        } else {
            parts.push_back(m);
        }
    }
    // Only a group with both kinds is split: {a, I, b} becomes {I, J}, where J is a new instance
    // of {a, b}. J has no placement, so a and b stay where they were.
    if (!hasSub || parts.empty())
        return false;
    auto g = KxMakeRef<KxdbINSTgroup>(model ? model->NameTable() : nullptr, nullptr);
    for (const auto& p : parts)
        g->AddEnt(p.get());
    KxrPTR<KxdbINSTANCE> inst(new KxdbINSTANCE(g.get(), model, nullptr));
    IntoGroup(*this, inst.get(), model);
    for (const auto& p : parts)
        RemoveEnt(p.get());
    return true;
}

// ---------------------------------------------------------------------------
// Usage map and deletion preview

namespace
{

// Each owner is entered once, in the order found, so the length of a list is the number of
// distinct places; RepairAssemblies relies on that count.
void AddOwner(KxasmOWNERmap& map, const KxdbENTITY* key, const KxdbENTITY* owner)
{
    auto& list = map[key];
    if (std::find(list.begin(), list.end(), owner) == list.end())
        list.push_back(owner);
}

} // namespace

void KxdbINSTANCE::MapOwners(const KxdbENTITY* root, std::vector<KxdbINSTgroup*>& emptyGroups,
                             std::vector<KxdbINSTgroup*>& mixedGroups, KxasmOWNERmap& map)
{
    KxgroupVISIT visit(group.get());
    KxdbINSTgroup* g = visit.Group();
    if (!g)
        return;
    // The group is recorded under the root alone, its members under the root and the group. A part
    // a in group G of T gives G -> {T} and a -> {T, G}; a second assembly U placing G makes them
    // {T, U} and {T, G, U}.
    AddOwner(map, g, root);
    if (g->Members().empty()) {
        emptyGroups.push_back(g);
        return;
    }
    bool hasPart = false, hasSub = false;
    for (const auto& m : g->Members()) {
        if (!m)
            continue;
        AddOwner(map, m.get(), root);
        AddOwner(map, m.get(), g);
        if (KxdbINSTANCE* sub = AsInstance(m)) {
            // The same root is handed down, so deep members name the assembly in the table and not
            // the instances in between.
            sub->MapOwners(root, emptyGroups, mixedGroups, map);
            hasSub = true;
        } else {
            hasPart = true;
        }
    }
    if (hasPart && hasSub)
        mixedGroups.push_back(g);
}

// Works from the bottom up and enlarges the set: an instance whose members are all covered is
// added together with its group. With set {q}, B{q} and A{B, p}, B becomes covered but A does not,
// because p is missing.
bool KxdbINSTANCE::MarkCovered(KxasmCOVERset& set)
{
    if (set.count(this))
        return true;
    // Another instance of the same group has already proved it covered, so the members need no
    // second walk.
    if (group && set.count(group.get())) {
        set.insert(this);
        return true;
    }
    KxgroupVISIT visit(group.get());
    if (!visit.Group())
        return false;
    bool all = true;
    for (const auto& m : visit.Group()->Members()) {
        if (!m)
            continue;
        // Later members must be looked at because MarkCovered also adds covered sub-assemblies to
        // the set, and CollectSetPaths needs them there.
        const bool covered = AsInstance(m) ? AsInstance(m)->MarkCovered(set) : set.count(m.get()) > 0;
        all = all && covered; // every member is looked at, even after one that is not covered
    }
    if (!all)
        return false;
    set.insert(visit.Group());
    set.insert(this);
    return true;
}

// Stops at the highest covered instance, so that A{B, p} with B covered gives [A, B] and no
// separate path for the parts in B. Unlike in CollectPathsTo, each path ends with the covered
// entity itself.
void KxdbINSTANCE::CollectSetPaths(KxdrawPATH& path, const KxasmCOVERset& set, KxdrawPATHlst& out)
{
    path.Push(this);
    if (set.count(this)) {
        out.Append(std::make_unique<KxdrawPATH>(&path));
    } else {
        KxgroupVISIT visit(group.get());
        if (visit.Group()) {
            for (const auto& m : visit.Group()->Members()) {
                if (!m)
                    continue;
                if (KxdbINSTANCE* sub = AsInstance(m)) {
                    sub->CollectSetPaths(path, set, out);
                } else if (set.count(m.get())) {
                    path.Push(m.get());
                    out.Append(std::make_unique<KxdrawPATH>(&path));
                    path.PopLast();
                }
            }
        }
    }
    path.PopLast();
}

void KxdbINSTANCE::CollectDeletePaths(KxasmCOVERset& set, KxdrawPATHlst& out)
{
    // Must come before the paths are collected, which would otherwise name single parts where a
    // whole assembly is covered. The caller's set is changed by it.
    MarkCovered(set);
    KxdrawPATH path;
    path.SetGrowStep(100);
    CollectSetPaths(path, set, out);
}
