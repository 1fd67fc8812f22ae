#include "interaction/KxassmTREE.h"

#include "model/KxdbBREP.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdrawCOLOR.h"
#include "model/KxdrawPATH.h"
#include "model/KxtopoWALK.h"
#include "resources/KxstringTABLE.h"

#include <algorithm>
#include <array>

namespace
{

constexpr int32_t kStrNoAssemblies = 62481; // " モデルにアセンブリがありません"
constexpr int32_t kStrNoSelection = 62482;  // "無選択"
constexpr int32_t kStrNoTopBodies = 63008; // "このモデルにトップレベル・ボディ/ポリゴンはありません"
constexpr int32_t kStrTopBodies = 63009; // "トップレベル・ボディとポリゴン"

const KxdbINSTANCE* AsInstance(const KxdbENTITY* e)
{
    return e && e->TypeCode() == KxdbTypeInstance ? static_cast<const KxdbINSTANCE*>(e) : nullptr;
}

const KxdrawPATH* NonEmpty(const KxdrawPATH* p)
{
    return KxdrawPATH::IfNotEmpty(p);
}

// The initial image of an occurrence: picked, else hidden, else the type's picture.
int32_t OccurrenceImage(const KxdbENTITY* e, const KxdrawPATH* path)
{
    if (KxGetPickState(e, NonEmpty(path)) != -1)
        return KxIMG_PICKED;
    if (e->BlankedInPathP(NonEmpty(path)))
        return KxIMG_HIDDEN;
    return KxTreeTypeImage(e->TypeCode());
}

std::unique_ptr<KxassmNODE> BuildBody(KxdbTOPent* body, const KxdrawPATH* path)
{
    auto node = std::make_unique<KxassmNODE>(body, path);
    if (body->TypeCode() != KxdbTypeBody)
        return node;
    for (KxdbSHELL* shell : KxBodyShells(static_cast<const KxdbBODY&>(*body)))
        for (KxdbFACE* face : KxShellFaces(*shell)) {
            auto child = std::make_unique<KxassmNODE>(face, path);
            child->parent = node.get();
            node->children.push_back(std::move(child));
        }
    return node;
}

std::unique_ptr<KxassmNODE> BuildNode(KxdbTOPent* e, KxdrawPATH& path);

std::unique_ptr<KxassmNODE> BuildInstance(KxdbINSTANCE* instance, KxdrawPATH& path)
{
    auto node = std::make_unique<KxassmNODE>(instance, &path);
    KxgroupVISIT visit(instance->Group());
    if (!visit.Group())
        return node; // a tree that places itself or nests too deep stops here
    path.Push(instance);
    for (const auto& m : visit.Group()->Members()) {
        if (!m)
            continue;
        auto child = BuildNode(m.get(), path);
        child->parent = node.get();
        node->children.push_back(std::move(child));
    }
    path.PopLast();
    return node;
}

std::unique_ptr<KxassmNODE> BuildNode(KxdbTOPent* e, KxdrawPATH& path)
{
    if (e->TypeCode() == KxdbTypeInstance)
        return BuildInstance(static_cast<KxdbINSTANCE*>(e), path);
    if (e->TypeCode() == KxdbTypeBody)
        return BuildBody(e, &path);
    return std::make_unique<KxassmNODE>(e, &path);
}

using NODES = std::vector<std::unique_ptr<KxassmNODE>>;

KxassmNODE* FindIn(const NODES& list, const KxdbENTITY* e)
{
    for (const auto& n : list)
        if (n && n->entity == e)
            return n.get();
    return nullptr;
}

KxassmNODE* FindIn(const NODES& instances, const NODES& bodies, const KxdbENTITY* entity,
                   const KxdrawPATH* path)
{
    if (!entity)
        return nullptr;
    const bool face = entity->TypeCode() == KxdbTypeFace;
    const KxdbENTITY* target = face ? static_cast<const KxdbFACE*>(entity)->GetBody() : entity;
    if (!target)
        return nullptr;
    KxassmNODE* at = nullptr;
    if (NonEmpty(path)) {
        at = FindIn(instances, (*path)[0]);
        for (int32_t i = 1; at && i < path->Count(); ++i)
            at = FindIn(at->children, (*path)[i]);
        if (!at)
            return nullptr;
        at = FindIn(at->children, target);
    } else if (entity->TypeCode() == KxdbTypeInstance) {
        return FindIn(instances, entity);
    } else {
        at = FindIn(bodies, target);
    }
    if (!at || !face)
        return at;
    return FindIn(at->children, entity);
}

void ForEachIn(const NODES& list, const std::function<void(KxassmNODE&)>& f)
{
    for (const auto& n : list) {
        if (!n)
            continue;
        f(*n);
        ForEachIn(n->children, f);
    }
}

// The node after n in pre-order within its top subtree; null at the subtree's end.
KxassmNODE* NextInSubtree(const KxassmNODE* n)
{
    if (!n->children.empty())
        return n->children.front().get();
    for (const KxassmNODE* at = n; at->parent; at = at->parent) {
        const auto& siblings = at->parent->children;
        const auto i = static_cast<std::size_t>(at->IndexInParent()) + 1;
        if (i < siblings.size())
            return siblings[i].get();
    }
    return nullptr;
}

} // namespace

int32_t KxTreeTypeImage(int32_t typeCode)
{
    static constexpr std::array<int8_t, 27> kImages = {0, 5, 4, 5, 5, 5, 5, 5, 5, 5, 5, 2, 1, 5,
                                                       0, 6, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0};
    if (typeCode < 0 || typeCode >= static_cast<int32_t>(kImages.size()))
        return KxIMG_EMPTY;
    return kImages[static_cast<std::size_t>(typeCode)];
}

std::u16string KxInstanceTreeLabel(const KxdbINSTANCE& instance)
{
    std::u16string label = instance.FullName();
    label += u" / ";
    if (const KxdbINSTgroup* g = instance.Group())
        label += g->FullName();
    return label;
}

// ---------------------------------------------------------------------------
// Nodes

KxassmNODE::KxassmNODE(KxdbENTITY* e, const KxdrawPATH* path) : entity(e)
{
    image = OccurrenceImage(e, path);
    SetLabel();
}

void KxassmNODE::SetLabel()
{
    if (!entity)
        return;
    if (const KxdbINSTANCE* inst = AsInstance(entity))
        label = KxInstanceTreeLabel(*inst);
    else
        label = entity->FullName();
}

bool KxassmNODE::InstanceP() const
{
    return AsInstance(entity) != nullptr;
}

bool KxassmNODE::FaceP() const
{
    return entity && entity->TypeCode() == KxdbTypeFace;
}

int32_t KxassmNODE::TypeImage() const
{
    return entity ? KxTreeTypeImage(entity->TypeCode()) : KxIMG_EMPTY;
}

int32_t KxassmNODE::IndexInParent() const
{
    if (!parent)
        return -1;
    const auto& c = parent->children;
    for (std::size_t i = 0; i < c.size(); ++i)
        if (c[i].get() == this)
            return static_cast<int32_t>(i);
    return -1;
}

void KxassmNODE::GetPath(KxdrawPATH& path) const
{
    path.SetCount(0);
    std::vector<KxdbENTITY*> chain;
    for (const KxassmNODE* a = parent; a; a = a->parent)
        if (a->InstanceP())
            chain.push_back(a->entity);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        path.Push(*it);
}

bool KxassmNODE::UnderPickedP() const
{
    for (const KxassmNODE* a = this; a; a = a->parent)
        if (a->image == KxIMG_PICKED)
            return true;
    return false;
}

void KxassmNODE::ResetHiddenImages()
{
    if (image == KxIMG_HIDDEN)
        image = TypeImage();
    for (const auto& c : children)
        c->ResetHiddenImages();
}

void KxassmNODE::RefreshImages(KxdrawPATH* path)
{
    if (entity)
        image = entity->BlankedInPathP(NonEmpty(path)) ? KxIMG_HIDDEN : TypeImage();
    const bool instance = InstanceP() && path;
    if (instance)
        path->Push(entity);
    for (const auto& c : children)
        c->RefreshImages(path);
    if (instance)
        path->PopLast();
}

// ---------------------------------------------------------------------------
// The tree

KxassmTREE::KxassmTREE()
{
    SetRootLabels();
}

KxassmTREE::KxassmTREE(const KxdbMODEL& model)
{
    Build(model);
}

void KxassmTREE::Build(const KxdbMODEL& model)
{
    std::vector<KxdbINSTANCE*> found;
    for (int32_t i = 0; i < model.TableCount(); ++i) {
        KxdbTOPent* e = model.EntAt(i);
        if (e && e->TypeCode() == KxdbTypeInstance) {
            auto* inst = static_cast<KxdbINSTANCE*>(e);
            found.push_back(inst);
            deepestNesting = std::max(deepestNesting, inst->NestingDepth());
        }
    }
    for (KxdbINSTANCE* inst : found) {
        KxdrawPATH path;
        path.SetGrowStep(deepestNesting);
        instances.push_back(BuildInstance(inst, path));
    }
    for (int32_t i = 0; i < model.TableCount(); ++i) {
        KxdbTOPent* e = model.EntAt(i);
        if (e && (e->TypeCode() == KxdbTypeBody || e->TypeCode() == KxdbTypePolygon))
            bodies.push_back(BuildBody(e, nullptr));
    }
    SetRootLabels();
}

void KxassmTREE::SetRootLabels()
{
    assmRoot.label = KxLoadString(instances.empty() ? kStrNoAssemblies : kStrNoSelection);
    bodyRoot.label = KxLoadString(bodies.empty() ? kStrNoTopBodies : kStrTopBodies);
}

KxassmNODE* KxassmTREE::AddTopInstance(KxdbINSTANCE* instance, bool first)
{
    deepestNesting = std::max(deepestNesting, instance->NestingDepth());
    KxdrawPATH path;
    path.SetGrowStep(deepestNesting);
    auto node = BuildInstance(instance, path);
    KxassmNODE* out = node.get();
    instances.insert(first ? instances.begin() : instances.end(), std::move(node));
    SetRootLabels();
    return out;
}

KxassmNODE* KxassmTREE::AddTopBody(KxdbTOPent* entity, bool first)
{
    KxdrawPATH path;
    auto node = BuildNode(entity, path);
    KxassmNODE* out = node.get();
    bodies.insert(first ? bodies.begin() : bodies.end(), std::move(node));
    SetRootLabels();
    return out;
}

KxassmNODE* KxassmTREE::InsertUnderGroup(const KxdbINSTgroup* group, const KxdrawPATH* path,
                                         KxdbENTITY* entity, const KxdbENTITY* after)
{
    KxassmNODE* result = nullptr;
    auto* top = dynamic_cast<KxdbTOPent*>(entity);
    if (!top || !group)
        return nullptr;
    KxdrawPATH work;
    work.SetGrowStep(deepestNesting);
    // Depth first through instance nodes only; the walk never enters a chain past a non-instance.
    std::function<void(KxassmNODE&)> visit = [&](KxassmNODE& n) {
        const KxdbINSTANCE* inst = AsInstance(n.entity);
        if (!inst || work.Count() >= KxAssemblyWalkLimit)
            return;
        work.Push(n.entity);
        if (inst->Group() == group) {
            auto node = BuildNode(top, work);
            node->parent = &n;
            KxassmNODE* made = node.get();
            bool placed = true;
            if (after) {
                const auto it = std::find_if(n.children.begin(), n.children.end(),
                                             [&](const auto& c) { return c->entity == after; });
                if (it != n.children.end())
                    n.children.insert(it + 1, std::move(node));
                else
                    placed = false;
            } else {
                n.children.insert(n.children.begin(), std::move(node));
            }
            if (placed && KxPathsEqualP(NonEmpty(&work), NonEmpty(path)))
                result = made;
        } else {
            for (std::size_t i = 0; i < n.children.size(); ++i)
                visit(*n.children[i]);
        }
        work.PopLast();
    };
    for (const auto& n : instances) {
        work.SetCount(0);
        if (n)
            visit(*n);
    }
    return result;
}

void KxassmTREE::RemoveEntity(const KxdbENTITY* entity, bool prune, KxassmNODE*& current,
                              const std::function<void(KxassmNODE&)>& onRemove)
{
    auto containsCurrent = [&](const KxassmNODE& n) {
        for (const KxassmNODE* c = current; c; c = c->parent)
            if (c == &n)
                return true;
        return false;
    };
    auto drop = [&](std::unique_ptr<KxassmNODE>& slot) {
        if (onRemove)
            onRemove(*slot);
        if (containsCurrent(*slot))
            current = nullptr;
        slot.reset();
    };
    // Children first; true when n is to go.
    std::function<bool(KxassmNODE&)> pass = [&](KxassmNODE& n) {
        bool firstGone = false;
        for (std::size_t i = 0; i < n.children.size(); ++i) {
            if (pass(*n.children[i])) {
                firstGone = firstGone || i == 0;
                drop(n.children[i]);
            }
        }
        std::erase(n.children, nullptr);
        if (n.entity == entity)
            return true;
        if (!prune || !n.children.empty())
            return false;
        const bool container = n.InstanceP() || (n.entity && n.entity->TypeCode() == KxdbTypeBody);
        return firstGone || container;
    };
    for (NODES* list : {&instances, &bodies}) {
        for (auto& n : *list)
            if (n && pass(*n))
                drop(n);
        std::erase(*list, nullptr);
    }
    SetRootLabels();
}

KxassmNODE* KxassmTREE::FindNode(const KxdbENTITY* entity, const KxdrawPATH* path) const
{
    return FindIn(instances, bodies, entity, path);
}

void KxassmTREE::ForEach(const std::function<void(KxassmNODE&)>& f) const
{
    ForEachIn(instances, f);
    ForEachIn(bodies, f);
}

KxassmNODE* KxassmTREEiter::Next(const KxassmNODE* from)
{
    if (state == 2)
        return nullptr;
    if (from)
        if (KxassmNODE* n = NextInSubtree(from))
            return n;
    for (;;) {
        const NODES& list = state == 0 ? tree->instances : tree->bodies;
        for (++index; index < static_cast<int32_t>(list.size()); ++index)
            if (list[static_cast<std::size_t>(index)])
                return list[static_cast<std::size_t>(index)].get();
        if (state == 1) {
            state = 2;
            return nullptr;
        }
        state = 1;
        index = -1;
    }
}

int32_t KxassmTREE::WalkIndex(const KxassmNODE* node) const
{
    if (!node)
        return -1;
    KxassmTREEiter it(*this);
    int32_t i = 0;
    for (const KxassmNODE* n = it.Next(nullptr); n; n = it.Next(n), ++i)
        if (n == node)
            return i;
    return -1;
}

KxassmNODE* KxassmTREE::NodeAtWalkIndex(int32_t index) const
{
    if (index < 0)
        return nullptr;
    KxassmTREEiter it(*this);
    KxassmNODE* n = it.Next(nullptr);
    for (int32_t i = 0; n && i < index; ++i)
        n = it.Next(n);
    return n;
}

int32_t KxassmTREE::SiblingIndex(const KxassmNODE* node) const
{
    if (!node)
        return -1;
    if (node->parent)
        return node->IndexInParent();
    for (std::size_t i = 0; i < instances.size(); ++i)
        if (instances[i].get() == node)
            return static_cast<int32_t>(i);
    for (std::size_t i = 0; i < bodies.size(); ++i)
        if (bodies[i].get() == node)
            return static_cast<int32_t>(instances.size() + i);
    return -1;
}

std::vector<KxassmNODE*> KxassmTREE::CollectRange(const KxassmNODE* anchor, const KxassmNODE* node) const
{
    std::vector<KxassmNODE*> out;
    if (!anchor || !node || anchor->RootP() || node->RootP())
        return out;
    if (anchor == node) {
        out.push_back(const_cast<KxassmNODE*>(node));
        return out;
    }
    auto between = [&](const NODES& list) {
        std::ptrdiff_t a = -1, b = -1;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i].get() == anchor)
                a = static_cast<std::ptrdiff_t>(i);
            if (list[i].get() == node)
                b = static_cast<std::ptrdiff_t>(i);
        }
        if (a < 0 || b < 0)
            return;
        if (a > b)
            std::swap(a, b);
        for (std::ptrdiff_t i = a; i <= b; ++i)
            out.push_back(list[static_cast<std::size_t>(i)].get());
    };
    if (!anchor->parent && !node->parent) {
        if (anchor->InstanceP() && node->InstanceP())
            between(instances);
        else if (!anchor->InstanceP() && !node->InstanceP())
            between(bodies);
        return out;
    }
    if (anchor->parent == node->parent)
        between(anchor->parent->children);
    return out;
}

KxassmTREEstate KxassmTREE::TakeState(const KxassmNODE* current)
{
    KxassmTREEstate state;
    state.current = current;
    state.walkIndex = WalkIndex(current);
    state.currentWasAssmRoot = current == &assmRoot;
    state.currentWasBodyRoot = current == &bodyRoot;
    state.instances = std::move(instances);
    state.bodies = std::move(bodies);
    instances.clear();
    bodies.clear();
    return state;
}

KxassmNODE* KxassmTREE::Continue(const KxassmTREEstate& state)
{
    KxassmNODE* result = nullptr;
    if (state.currentWasAssmRoot)
        result = &assmRoot;
    if (state.currentWasBodyRoot)
        result = &bodyRoot;
    KxdrawPATH path;
    path.SetGrowStep(deepestNesting);
    std::function<void(KxassmNODE&)> visit = [&](KxassmNODE& n) {
        if (const KxassmNODE* old = FindIn(state.instances, state.bodies, n.entity, NonEmpty(&path))) {
            if (!n.children.empty() && old->expanded)
                n.expanded = true;
            if (old == state.current)
                result = &n;
        }
        const bool instance = n.InstanceP();
        if (instance)
            path.Push(n.entity);
        for (const auto& c : n.children)
            visit(*c);
        if (instance)
            path.PopLast();
    };
    for (const NODES* list : {&instances, &bodies})
        for (const auto& n : *list) {
            path.SetCount(0);
            if (n)
                visit(*n);
        }
    if (!result && state.walkIndex >= 1)
        result = NodeAtWalkIndex(state.walkIndex);
    return result ? result : &assmRoot;
}
