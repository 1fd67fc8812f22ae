// Small triangle meshes of the kinds that scanned and exported meshes carry and that a writer of
// faces must take whole or leave out by name: facets turned against their neighbours, slivers,
// facets whose corners coincide or lie on one line, sides met by three facets. Each is added to a
// model as a mesh of facet records, as an STL file gives it.
#pragma once

#include "model/KxdbMODEL.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxrecFACETS.h"

#include <array>
#include <vector>

namespace kxtest
{

struct AwkwardMESH {
    const char* name;
    std::vector<std::array<double, 9>> triangles; // three corners each
    int withArea;                                 // the facets that have an area
    bool turned;                                  // two facets run along a shared side the same way
    bool closed;                                  // every side is shared by two facets running opposite ways
};

inline const std::vector<AwkwardMESH>& AwkwardMeshes()
{
    // A square of side 10 in z = 0, and the corners of a tetrahedron at the origin.
    constexpr double x0 = 0, x1 = 10;
    static const std::vector<AwkwardMESH> meshes = {
        {"two facets that agree",
         {{x0, x0, 0, x1, x0, 0, x1, x1, 0}, {x0, x0, 0, x1, x1, 0, x0, x1, 0}},
         2,
         false,
         false},
        {"a facet turned against its neighbour",
         {{x0, x0, 0, x1, x0, 0, x1, x1, 0}, {x0, x0, 0, x0, x1, 0, x1, x1, 0}},
         2,
         true,
         false},
        {"a sliver facet on a neighbour's side",
         {{x0, x0, 0, x1, x0, 0, 5, 1e-6, 0}, {x1, x0, 0, x0, x0, 0, 5, -10, 0}},
         2,
         false,
         false},
        {"a sliver facet turned against its neighbour",
         {{x0, x0, 0, x1, x0, 0, 5, 1e-6, 0}, {x0, x0, 0, x1, x0, 0, 5, -10, 0}},
         2,
         true,
         false},
        {"a facet with a repeated corner",
         {{x0, x0, 0, x1, x0, 0, x1, x1, 0}, {x0, x0, 0, x0, x0, 0, x1, x1, 0}},
         1,
         false,
         false},
        {"a facet whose corners lie on one line",
         {{x0, x0, 0, x1, x0, 0, x1, x1, 0}, {x0, x0, 0, 5, 0, 0, x1, x0, 0}},
         1,
         false,
         false},
        {"three facets on one side",
         {{x0, x0, 0, x1, x0, 0, 5, 10, 0},
          {x1, x0, 0, x0, x0, 0, 5, -10, 0},
          {x0, x0, 0, x1, x0, 0, 5, 0, 10}},
         3,
         false,
         false},
        {"a closed tetrahedron",
         {{0, 0, 0, 0, 10, 0, 10, 0, 0},
          {0, 0, 0, 10, 0, 0, 0, 0, 10},
          {0, 0, 0, 0, 0, 10, 0, 10, 0},
          {10, 0, 0, 0, 10, 0, 0, 0, 10}},
         4,
         false,
         true},
        {"a tetrahedron with a facet turned",
         {{0, 0, 0, 0, 10, 0, 10, 0, 0},
          {0, 0, 0, 10, 0, 0, 0, 0, 10},
          {0, 0, 0, 0, 0, 10, 0, 10, 0},
          {10, 0, 0, 0, 0, 10, 0, 10, 0}},
         4,
         true,
         false},
    };
    return meshes;
}

// The mesh's triangles as a new mesh of facet records in the model (which owns it).
inline KxdbPOLYGON* AddAwkwardMesh(KxdbMODEL& model, const AwkwardMESH& m)
{
    KxrecFACETS records;
    for (const auto& t : m.triangles)
        records.Store().AddFacet(t.data(), 3, nullptr);
    auto* mesh = new KxdbPOLYGON(&model, u"mesh");
    mesh->SetRecords(records);
    return mesh;
}

} // namespace kxtest
