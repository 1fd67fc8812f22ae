/*
 * Rewrites a model's assembly trees into a regular form, working from an occurrence map that lists
 * where each entity is placed. The stages build on one another: empty groups are pruned, members
 * leave the entity table, assemblies that share parts or carry a placement go under one new top
 * assembly, members common to several groups move into a group of their own, and mixed groups are
 * split last. The map holds plain pointers taken at one moment; it is rebuilt after pruning, and
 * later stages only erase entries from it.
 */
#include "model/KxasmREPAIR.h"

#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdrawPATH.h"
#include "model/KxdrawPATHbackup.h"

#include <algorithm>
#include <unordered_set>

namespace
{

KxdbINSTANCE* AsInstance(const KxdbENTITY* e)
{
    return e && e->TypeCode() == KxdbTypeInstance
               ? const_cast<KxdbINSTANCE*>(static_cast<const KxdbINSTANCE*>(e))
               : nullptr;
}

bool TopAssemblyP(const KxdbENTITY* e)
{
    const KxdbINSTANCE* i = AsInstance(e);
    return i && i->TopLevelP();
}

bool GroupP(const KxdbENTITY* e)
{
    return e && e->TypeCode() == KxdbTypeInstGroup;
}

} // namespace

void KxdbMODEL::BuildOccurrenceMap(KxoccurrenceMAP& map) const
{
    map.Clear();
    KxasmOWNERmap owners;
    for (KxdbTOPent* e : table.Items()) {
        if (!e)
            continue;
        // The null goes in before the owners are appended below, so the list of a table entry
        // starts with it. A part that stands only in the table ends with one place, a part in
        // group G of assembly T with two, T and G.
        map.places[e].push_back(nullptr);
        if (KxdbINSTANCE* inst = AsInstance(e)) {
            if (!inst->IdentityXformP())
                map.placed.push_back(inst);
            inst->MapOwners(inst, map.emptyGroups, map.mixedGroups, owners);
        }
    }
    for (auto& [e, list] : owners) {
        auto& mine = map.places[e];
        mine.insert(mine.end(), list.begin(), list.end());
    }
}

std::vector<KxdbTOPent*> KxdbMODEL::CommonMembers(const KxoccurrenceMAP& map,
                                                  const std::vector<KxdbINSTgroup*>& groups) const
{
    std::vector<KxdbTOPent*> common;
    if (groups.empty())
        return common;
    for (const auto& m : groups[0]->Members()) {
        if (!m)
            continue;
        const auto it = map.places.find(m.get());
        if (it == map.places.end())
            continue;
        const bool everywhere = std::all_of(groups.begin() + 1, groups.end(),
                                            [&](const KxdbINSTgroup* g) { return g->ContainsP(m.get()); });
        // A further group outside the given ones rules a member out: for groups {G1, G2}, places
        // {T, G1, G2} pass and {T, G1, G2, G3} do not. Null and assembly places do not count.
        const bool onlyThere = std::all_of(it->second.begin(), it->second.end(), [&](const KxdbENTITY* p) {
            return !GroupP(p) || std::find(groups.begin(), groups.end(), p) != groups.end();
        });
        if (everywhere && onlyThere && std::find(common.begin(), common.end(), m.get()) == common.end())
            common.push_back(m.get());
    }
    return common;
}

bool KxdbMODEL::RepairAssemblies()
{
    bool changed = false;
    KxoccurrenceMAP map;
    BuildOccurrenceMap(map);

    // Empty member groups go first; what they leave behind is mapped afresh.
    if (!map.emptyGroups.empty()) {
        // References are collected first because PruneEmpty can delete an assembly from the model,
        // which must not happen under a walk of the table.
        std::vector<KxrPTR<KxdbTOPent>> assemblies;
        for (KxdbTOPent* e : table.Items())
            if (AsInstance(e))
                assemblies.emplace_back(e);
        for (const auto& a : assemblies)
            static_cast<KxdbINSTANCE*>(a.get())->PruneEmpty();
        BuildOccurrenceMap(map);
        changed = true;
    }

    // Entities that are top level and members at once leave the table; parts used under several
    // top-level assemblies gather those assemblies.
    std::vector<KxdbENTITY*> gathering;
    std::unordered_set<const KxdbENTITY*> gathered;
    auto gather = [&](const KxdbENTITY* e) {
        if (gathered.insert(e).second)
            gathering.push_back(const_cast<KxdbENTITY*>(e));
    };
    for (const auto& [e, places] : map.places) {
        if (places.size() < 2)
            continue;
        size_t tops = 0;
        for (const KxdbENTITY* p : places)
            tops += TopAssemblyP(p) ? 1 : 0;
        // A null here means the entity is in the table and also a member. Places {null, T, G} take
        // it out of the table; {null, T, G, U, H} with top assemblies T and U also gather T and U.
        for (const KxdbENTITY* p : places) {
            if (!p) {
                auto* top = const_cast<KxdbTOPent*>(static_cast<const KxdbTOPent*>(e));
                KxrPTR<KxdbTOPent> keep(top);
                ReleaseEnt(top);
                if (KxdbINSTANCE* inst = AsInstance(top))
                    inst->SetTopLevel(false);
                changed = true;
            } else if (tops >= 2 && TopAssemblyP(p)) {
                gather(p);
            }
        }
    }
    for (KxdbINSTANCE* inst : map.placed)
        gather(inst);

    if (!gathering.empty()) {
        auto group = KxMakeRef<KxdbINSTgroup>(nameTable.get(), nullptr);
        KxrPTR<KxdbINSTANCE> top(new KxdbINSTANCE(group.get(), this, nullptr));
        for (KxdbENTITY* e : gathering) {
            auto* member = static_cast<KxdbTOPent*>(e);
            KxrPTR<KxdbTOPent> keep(member);
            // The path entries are collected before the member moves, while their paths still
            // start at it; a path [A, B] then becomes [top, A, B].
            KxdrawPATHbackup::PATHS colors, blanks;
            KxdrawPATHbackup::Collect(member, nullptr, KxAttrColorPath, colors);
            KxdrawPATHbackup::Collect(member, nullptr, KxAttrBlankPath, blanks);
            group->AddEnt(member);
            ReleaseEnt(member);
            // Every entry now names its occurrence below the new assembly.
            for (KxdrawPATHbackup::PATHS* paths : {&colors, &blanks})
                for (auto& [x, list] : *paths)
                    for (KxdrawPATH* p : list)
                        p->Insert(0, top.get());
        }
        changed = true;
    }

    // Members held by several groups move into a common group that each of them instances.
    std::vector<const KxdbENTITY*> keys;
    // The keys are copied because the loop erases map entries, those of later keys included; such
    // a key is then no longer found.
    for (const auto& [e, places] : map.places)
        keys.push_back(e);
    for (const KxdbENTITY* key : keys) {
        const auto it = map.places.find(key);
        if (it == map.places.end() || it->second.size() < 2)
            continue;
        std::vector<KxdbINSTgroup*> groups;
        for (const KxdbENTITY* p : it->second)
            if (GroupP(p))
                groups.push_back(const_cast<KxdbINSTgroup*>(static_cast<const KxdbINSTgroup*>(p)));
        std::vector<KxdbTOPent*> common;
        if (groups.size() >= 2)
            common = CommonMembers(map, groups);
        if (common.empty()) {
            map.places.erase(it);
            continue;
        }
        auto shared = KxMakeRef<KxdbINSTgroup>(nameTable.get(), nullptr);
        for (KxdbTOPent* m : common)
            shared->AddEnt(m);
        // With G1 = {a, b, c} and G2 = {a, b, d}, both get an instance of the shared {a, b} and
        // keep c or d beside it. The instance is added before the members go, so a group that held
        // nothing else does not become empty in between.
        for (KxdbINSTgroup* g : groups) {
            KxrPTR<KxdbINSTANCE> inst(new KxdbINSTANCE(shared.get(), this, nullptr));
            ReleaseEnt(inst.get());
            g->AddEnt(inst.get());
            for (KxdbTOPent* m : common)
                g->RemoveEnt(m);
        }
        for (KxdbTOPent* m : common)
            map.places.erase(m);
        changed = true;
    }

    // Splitting comes last because the step above can itself put an instance beside parts, as in
    // {c, instance}. The table is read again since gathering may have changed its assemblies.
    std::vector<KxrPTR<KxdbTOPent>> assemblies;
    for (KxdbTOPent* e : table.Items())
        if (AsInstance(e))
            assemblies.emplace_back(e);
    for (const auto& a : assemblies)
        if (KxdbINSTgroup* g = static_cast<KxdbINSTANCE*>(a.get())->Group(); g && g->SplitMixedTree(this))
            changed = true;
    return changed;
}
