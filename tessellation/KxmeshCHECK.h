// The self-check of a body's export mesh: a closed body must mesh closed. Every side of a
// triangle is counted by its uses, the corners welded at single precision as a reader of a
// binary STL sees them: a side used once is open (a crack, a T-junction where one face's side
// meets two sides of its neighbour), a side used more than twice is over-used, unless its uses
// pair up, as many running one way as the other (an edge where the body's shell meets itself,
// two faces on each side). Triangles with two corners at one welded point have no area to a
// reader and are left out.
//
// The export tessellation runs the check on every mesh it makes of a closed body
// (KxTessBodyForExport), whatever then uses the mesh, and writes one warning per body that
// names its counts and the faces whose triangles have such sides. It costs one hash of corners
// and one of sides per triangle; the faces are looked for only when something is wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

class KxdbBODY;
class KxtessBODY;

// What the side count found.
struct KxmeshCLOSURE {
    size_t facets = 0; // triangles counted
    size_t open = 0;   // sides used once
    size_t over = 0;   // sides used more than twice, not paired up
    size_t paired = 0; // sides of more than two uses that pair up (closed)
    // The faces (their indices in the mesh) whose triangles have an open or over-used side,
    // ascending; filled by KxMeshClosure only.
    std::vector<size_t> faces;

    bool ClosedP() const noexcept { return open == 0 && over == 0; }
};

// Sides of triangles by their uses.
class KxmeshSIDES
{
  public:
    void Reserve(size_t triangles);
    void Add(const double* p0, const double* p1, const double* p2);
    // The counts of the triangles added so far (faces left empty).
    KxmeshCLOSURE Tally() const;
    // Whether the side of the triangle from corner k to corner k + 1 is open or over-used (only
    // for a triangle added before; false for a side with both ends at one welded point).
    bool BadSideP(const double* p0, const double* p1, const double* p2, int k) const;
    // The number of a welded point already met; UINT32_MAX for one never added.
    uint32_t FoundId(const double* p) const;
    // The uses of the side between two welded points (0 for a side never added).
    uint32_t Uses(uint32_t a, uint32_t b) const;

  private:
    struct FLOATpt {
        float x[3];
        bool operator==(const FLOATpt& o) const noexcept
        {
            return x[0] == o.x[0] && x[1] == o.x[1] && x[2] == o.x[2];
        }
    };
    struct FLOAThash {
        size_t operator()(const FLOATpt& p) const noexcept;
    };
    struct USES {
        uint32_t up = 0, down = 0; // uses from the lower corner number to the higher, and back
    };
    static FLOATpt Weld(const double* p) noexcept;
    uint32_t Id(const double* p);
    static bool BadP(const USES& u) noexcept;

    std::unordered_map<FLOATpt, uint32_t, FLOAThash> ids_;
    std::unordered_map<uint64_t, USES> sides_;
    size_t facets_ = 0;
};

// The side count over every face's triangles of the mesh, with the faces named.
KxmeshCLOSURE KxMeshClosure(const KxtessBODY& tess);

// Whether the body's mesh has to close: a closed body whose shells are all closed and which has
// no free edge.
bool KxMeshMustCloseP(const KxdbBODY& body);

// The self-check of a mesh of the body: for a body that must close, the side count, and when it
// is open or over-used one warning line on the message stream naming the body, the counts and
// the first faces. A body that need not close gets an empty result and no line.
KxmeshCLOSURE KxCheckBodyMesh(const KxdbBODY& body, const KxtessBODY& tess);
