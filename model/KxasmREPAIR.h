// The occurrence map of the assembly repair (KxdbMODEL::RepairAssemblies).
#pragma once

#include <unordered_map>
#include <vector>

class KxdbENTITY;
class KxdbINSTANCE;
class KxdbINSTgroup;

struct KxoccurrenceMAP {
    // Entity -> its places in the order found: null for an appearance in the entity table, a
    // top-level assembly or a member group above it (each at most once).
    std::unordered_map<const KxdbENTITY*, std::vector<const KxdbENTITY*>> places;
    std::vector<KxdbINSTgroup*> emptyGroups;
    std::vector<KxdbINSTgroup*> mixedGroups;
    std::vector<KxdbINSTANCE*> placed; // top-level assemblies whose placement is not the identity

    void Clear()
    {
        places.clear();
        emptyGroups.clear();
        mixedGroups.clear();
        placed.clear();
    }
};
