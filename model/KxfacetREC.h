// KxfacetREC: one self-contained facet of a polygon mesh: four corners and a
// normal, 15 doubles (120 bytes in files). A 4th corner whose x is DBL_MAX
// makes the record a triangle; a normal whose x is DBL_MAX means no normal.
//
// Facets and facet containers draw through the installed drawing interface
// (model/KxdispDRAWER.h); without one their draw operations do nothing.
#pragma once

#include <cfloat>
#include <cstddef>
#include <cstdint>

class KxviewMATRIX;
class KxbinREADER;
class KxbinWRITER;

// Marks an absent corner or normal in the x value.
inline constexpr double KxFacetAbsent = DBL_MAX;

// Tolerance of KxPtSegClass: mode 0 absolute, mode 1 relative to the larger
// magnitude (at least ComputationalAccuracy).
struct KxptCLASStol {
    int mode = 0;
    double tol = 0.0;
};

struct KxfacetREC {
    double corner[4][3];
    double normal[3];

    // Corners and normal all absent.
    KxfacetREC() noexcept;
    // Uninitialised (a store fills every value at once).
    struct Raw {
    };
    explicit KxfacetREC(Raw) noexcept {}
    // A triangle / quad; the normal unit((c - b) x (a - b)) or absent when that
    // cross product is shorter than ComputationalAccuracy x 1e-4.
    KxfacetREC(const double* a, const double* b, const double* c) noexcept;
    KxfacetREC(const double* a, const double* b, const double* c, const double* d) noexcept;

    bool TriangleP() const noexcept { return corner[3][0] == KxFacetAbsent; }
    int CornerCount() const noexcept { return TriangleP() ? 3 : 4; }
    bool HasNormalP() const noexcept { return normal[0] != KxFacetAbsent; }

    // Unit vector from corner i to the next corner (corner 0 after the last).
    void EdgeDir(int i, double* out) const noexcept;
    // Every real corner as a point, the normal (when present) as a normal.
    void Transform(const KxviewMATRIX& m);
    // The 4 corners then the normal, doubles little-endian (120 bytes).
    bool Write(KxbinWRITER& out) const;
    bool Read(KxbinREADER& in);
    // n records one after another as Write and Read give them, moved as one block.
    static bool WriteMany(const KxfacetREC* recs, size_t n, KxbinWRITER& out);
    static bool ReadMany(KxfacetREC* recs, size_t n, KxbinREADER& in);
    // A quad swaps corners 1 and 3, a triangle 0 and 2; the normal stays.
    void Reverse() noexcept;
    // Removes corner i: later corners move down, the 4th corner becomes absent.
    void DropCorner(int i) noexcept;
    // Drops a degenerate corner of a quad; false when the facet collapses.
    // reversed is set when the record was turned to agree with its normal.
    bool Clean(const KxptCLASStol& tol, bool& reversed);
    // The same; dropped receives the corner removed (0, 1 or 2; -1 when none).
    bool Clean(const KxptCLASStol& tol, bool& reversed, int& dropped);
    // The stored normal, or one computed from the corners when the record has
    // none (zero when the corners are degenerate). Never the absent marker.
    void ShadingNormal(double* out) const noexcept;
    // The normal, then a quad with 4 corners or a triangle with 3.
    void Draw() const;
};
static_assert(sizeof(KxfacetREC) == 120);

// Classifies p against the segment a-b: 1 p equals a, 2 p equals b, 3 a equals
// b, 0 p off the line; otherwise 6, or with onSegment 4 before a, 5 beyond b,
// 6 between. out (optional) receives p - a.
int KxPtSegClass(const double* a, const double* p, const double* b, const KxptCLASStol& tol, bool onSegment,
                 double* out);

// unit((c - b) x (a - b)) into n; false (n untouched) when that cross product is
// shorter than limit or has no length.
bool KxCornerNormal(const double* a, const double* b, const double* c, double limit, double* n);

// Distance from q to the facet; nearest receives the closest point.
double KxFacetPtDist(const KxfacetREC& f, const double* q, double* nearest);
// Closest approach of the line (point, direction) to the facet; 0 when the line
// pierces it. out receives the point on the facet.
double KxFacetLineDist(const KxfacetREC& f, const double* linePt, const double* lineDir, double* out);
// Barycentric weights of p in the triangle; the return value is 0 normally,
// ComputationalAccuracy squared for a triangle without size.
double KxFacetBarycentric(const KxfacetREC& f, const double* p, double* weights);
