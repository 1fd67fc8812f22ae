/*
 * Saves the colour and blank entries of an entity's occurrences and attaches them again under new
 * instance chains. The constructor gathers pointers into the live lists, turns them into owned
 * copies and then, unless told to keep them, removes the originals. After the edit, one of the
 * re-key methods rebuilds each saved path around the position of the root and appends it to the
 * list of the entity it came from. The gathering walk extends a shared front at each instance and
 * restores it on the way back.
 */
#include "model/KxdrawPATHbackup.h"

#include "model/KxdbENTITY.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbTYPES.h"
#include "model/KxdrawPATH.h"

#include <algorithm>
#include <span>

namespace
{

// The gathered pointers still belong to the entity's list and die with its entries; a caller that
// outlives them has to copy. An entity without a match gets no key in the map.
void CollectOne(KxdbENTITY* x, const KxdrawPATH* front, const char* attrName, KxdrawPATHbackup::PATHS& into)
{
    const KxdrawPATHlst* list = KxGetPathList(x, attrName);
    if (!list)
        return;
    std::vector<KxdrawPATH*> found;
    found.reserve(100);
    list->CollectWithFront(front, found);
    if (!found.empty()) {
        auto& mine = into[x];
        mine.insert(mine.end(), found.begin(), found.end());
    }
}

void CollectBelow(KxdbENTITY* e, KxdrawPATH& front, const char* attrName, KxdrawPATHbackup::PATHS& into)
{
    if (!e)
        return;
    CollectOne(e, &front, attrName, into);
    if (e->TypeCode() != KxdbTypeInstance) {
        std::vector<KxdbENTITY*> parts;
        e->CollectPathAttrParts(parts);
        for (KxdbENTITY* p : parts)
            CollectOne(p, &front, attrName, into);
        return;
    }
    // An instance already on the front places itself; below the walk limit nothing is looked at.
    if (front.Count() >= KxAssemblyWalkLimit || std::find(front.begin(), front.end(), e) != front.end())
        return;
    KxdbINSTgroup* g = static_cast<KxdbINSTANCE*>(e)->Group();
    if (!g)
        return;
    // Members are matched under front plus this instance; the pop below restores front for the
    // siblings of e.
    front.Push(e);
    for (const auto& m : g->Members())
        CollectBelow(m.get(), front, attrName, into);
    front.PopLast();
}

// Position of the first occurrence of e in the path, -1 when absent.
int32_t FirstIndexOf(const KxdrawPATH& p, const KxdbENTITY* e)
{
    for (int32_t i = 0; i < p.Count(); ++i)
        if (p[i] == e)
            return i;
    return -1;
}

// A copy of s (payload included) whose elements are head followed by s from index from on.
std::unique_ptr<KxdrawPATH> Rebuilt(const KxdrawPATH& s, std::span<KxdbENTITY* const> head, int32_t from)
{
    // Copying s first brings its payload with a reference of its own; SetCount(0) then clears only
    // the elements.
    auto p = std::make_unique<KxdrawPATH>(&s);
    p->SetCount(0);
    for (KxdbENTITY* e : head)
        p->Push(e);
    // A negative from gives head alone. For s = [A, R, B], head = [N] and from = 2 the result is
    // [N, B].
    for (int32_t i = std::max(from, 0); from >= 0 && i < s.Count(); ++i)
        p->Push(s[i]);
    return p;
}

} // namespace

void KxdrawPATHbackup::Collect(KxdbENTITY* e, const KxdrawPATH* front, const char* attrName, PATHS& into)
{
    KxdrawPATH g(front);
    g.SetGrowStep(10);
    CollectBelow(e, g, attrName, into);
}

KxdrawPATHbackup::KxdrawPATHbackup(KxdbENTITY* r, const KxdrawPATH* path, bool topLevel, bool onlyInstances,
                                   bool keep)
    : root(r)
{
    if (!root)
        return;
    const bool instance = root->TypeCode() == KxdbTypeInstance;
    // A top-level root that is not an instance is left alone entirely: nothing is saved and
    // nothing removed.
    if (topLevel && !instance)
        return;
    if (!onlyInstances || instance) {
        Collect(root, path, KxAttrColorPath, colors);
        Collect(root, path, KxAttrBlankPath, blanks);
        // The backup owns copies of what it gathered.
        for (PATHS* map : {&colors, &blanks})
            for (auto& [e, paths] : *map)
                for (KxdrawPATH*& p : paths)
                    p = new KxdrawPATH(p);
    }
    // The copies have to exist by now, because the removals below delete the very paths that
    // Collect pointed to.
    if (keep)
        return;
    if (topLevel) {
        KxRemovePathAttr(root, nullptr, KxAttrBlankPath, false);
        KxRemovePathAttr(root, nullptr, KxAttrColorPath, false);
        return;
    }
    KxdrawPATHlst occurrences;
    KxCollectOccurrencePaths(root, occurrences);
    // Below top level only entries that begin with one of the root's own occurrence paths are
    // removed.
    occurrences.ForEach([&](const KxdrawPATH& p) {
        KxRemovePathAttr(root, &p, KxAttrBlankPath, false);
        KxRemovePathAttr(root, &p, KxAttrColorPath, false);
    });
}

KxdrawPATHbackup::~KxdrawPATHbackup()
{
    for (PATHS* map : {&colors, &blanks}) {
        for (auto& [e, paths] : *map)
            for (KxdrawPATH* p : paths)
                delete p;
        map->clear();
    }
}

void KxdrawPATHbackup::RekeyToInstance(KxdbINSTANCE* instance)
{
    KxdbENTITY* head[] = {instance};
    for (auto [map, attr] : {std::pair{&colors, KxAttrColorPath}, std::pair{&blanks, KxAttrBlankPath}}) {
        for (auto& [x, paths] : *map) {
            for (const KxdrawPATH* s : paths) {
                // Saved paths that do not contain the root are skipped. With root R, [A, R, B] has
                // k = 1 and becomes [instance, B].
                const int32_t k = s ? FirstIndexOf(*s, root) : -1;
                if (k < 0)
                    continue;
                KxEnsurePathList(x, attr)->Append(Rebuilt(*s, head, k + 1));
            }
        }
    }
}

void KxdrawPATHbackup::RekeyToGroup(KxdbINSTgroup* g)
{
    KxdrawPATHlst occurrences;
    // Looked up at call time, so the root must already be a member of g.
    KxCollectOccurrencePaths(root, occurrences);
    occurrences.ForEach([&](const KxdrawPATH& p) {
        const bool through = std::any_of(p.begin(), p.end(), [&](const KxdbENTITY* e) {
            return e && e->TypeCode() == KxdbTypeInstance &&
                   static_cast<const KxdbINSTANCE*>(e)->Group() == g;
        });
        if (!through)
            return;
        for (auto [map, attr] : {std::pair{&colors, KxAttrColorPath}, std::pair{&blanks, KxAttrBlankPath}}) {
            for (auto& [x, paths] : *map) {
                for (const KxdrawPATH* s : paths) {
                    if (!s)
                        continue;
                    // Unlike RekeyToInstance, the root itself is kept: with p = [G] and root R,
                    // [A, R, B] becomes [G, R, B]. A saved path without the root becomes p alone.
                    std::unique_ptr<KxdrawPATH> n = Rebuilt(*s, p.Items(), FirstIndexOf(*s, root));
                    if (n->Count() > 0)
                        KxEnsurePathList(x, attr)->Append(std::move(n));
                }
            }
        }
    });
}
