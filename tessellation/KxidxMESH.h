// Builders of indexed polygon meshes (KxidxFACETS): the six quadrilaterals of a box, the indexed
// form of a record mesh, triangles, quadrilaterals and whole polygons appended over a mesh's
// points (non-convex polygons through the polygon kernel KxmeshBUILDER), the removal of unused
// points, and the welding of meshes through one point merge grid (KxptBUCKETgrid): a welded copy
// of one mesh, and the per-mesh weld steps that the polygon stitch shares.
//
// A facet is 3 or 4 point indices followed by -1. Degenerate facets are dropped without a word:
// a triangle whose merged indices repeat or that has no normal, a quadrilateral that collapses.
#pragma once

#include "foundation/KxbasicARRAY.h"
#include "model/KxidxFACETS.h"

#include <cstdint>
#include <memory>
#include <span>

class KxdbPOLYGON;
class KxptBUCKETgrid;
class KxfacetSTORE;
class KxrecFACETS;
class KxgeomBSPLsrf;
struct KxtessACCURACY;
struct KxtessFACETpt;

// An empty mesh for about n facets (corner grow step max(4n, 1), point grow step 3n, at least 3).
KxidxFACETS KxIdxFacetsFor(int32_t n);

// Checks a facet's four corner slots after merging (c[3] = -1 for a triangle): no two equal, valid
// and unchanged; a quadrilateral with exactly one equal pair loses the later corner of the pair
// and becomes the triangle of the other three in their cyclic order (c[3] = -1); anything else
// (a triangle with a repeated corner, a quadrilateral with two or more equal pairs) is invalid.
bool KxFixFacetCorners(int32_t c[4]);

// The six sides of the axis-parallel box spanned by two opposite corners: 8 points, 6
// quadrilaterals facing out (x = x0, x = x1, y = y0, y = y1, z = z0, z = z1), 30 corner entries.
std::unique_ptr<KxidxFACETS> KxIdxMakeBox(const double* a, const double* b);

// Appends the triangle a, b, c unless its corners give no normal.
void KxIdxAddTriangle(KxidxFACETS& m, int32_t a, int32_t b, int32_t c);
// Appends the quadrilateral a, b, c, d as the facet record cleaning leaves it (a degenerate corner
// dropped, the order turned to agree with the normal when one is given); nothing when it collapses.
void KxIdxAddQuad(KxidxFACETS& m, int32_t a, int32_t b, int32_t c, int32_t d, const double* normal = nullptr);
// Appends a polygon of point indices (no closing -1). Convex (or a triangle): cut from its first
// index into quadrilaterals (0, k, k+1, k+2) and, for an odd count, the closing triangle;
// otherwise cut into convex pieces in the polygon's plane, each added as a convex polygon. A
// polygon whose plane cannot be fitted adds nothing; an index that is not a point of the mesh
// is refused (std::out_of_range).
void KxIdxAddPolygon(KxidxFACETS& m, std::span<const int32_t> polygon, bool convex);
// Appends a polygon of distinct point indices as the same fan, every facet as it is: a facet
// whose corners lie on one line or at one place is kept, so the sides the polygon shares with
// its neighbours stay joined (a reader keeping a file's mesh whole). An index that is not a point
// of the mesh is refused (std::out_of_range); fewer than three indices add nothing.
void KxIdxAddFanAsGiven(KxidxFACETS& m, std::span<const int32_t> polygon);

// Drops the points below the highest used index that no facet uses and renumbers the corners; the
// parallel array (optional, stride 3) moves in step. Points past the highest used one are kept
// unless trailingToo (the welds: the points of dropped facets must not survive). The box is
// emptied when points were dropped.
void KxIdxRemoveUnusedPts(KxidxFACETS& m, KxbasicARRAY<double>* parallel = nullptr, bool trailingToo = false);

// The indexed form of the export triangles of one face (KxTessFace, or a face of
// KxTessBodyForExport: three corners a triangle): the corners merged at 100 x the computational
// accuracy x the largest side of their box, a triangle whose merged corners repeat left out.
// normals receives one unit normal a point (stride 3), the one of the first kept triangle that
// uses it; points only dropped triangles use are removed.
void KxIdxFromFaceTriangles(KxidxFACETS& m, KxbasicARRAY<double>& normals,
                            std::span<const KxtessFACETpt> tris);
// The indexed form of the export tessellation of a whole untrimmed surface (KxTessSurfaceForExport
// with the model's size as chord bound and the accuracy), with normals as above.
void KxIdxFromSurface(KxidxFACETS& m, KxbasicARRAY<double>& normals, const KxgeomBSPLsrf& srf,
                      double modelSize, const KxtessACCURACY& acc);

// The indexed form of a record mesh, its corners merged with the record mesh's own merge settings;
// one progress step a record.
void KxIdxFromRecords(KxidxFACETS& m, KxrecFACETS& records);

// Appends every facet of src, its corners re-indexed through the grid and checked by
// KxFixFacetCorners, to dst (each valid facet counted in dst's count).
void KxWeldIdxFacets(const KxidxFACETS& src, KxptBUCKETgrid& grid, KxidxFACETS& dst);
// The same for a record mesh's facets in store order.
void KxWeldFacetRecs(const KxfacetSTORE& src, KxptBUCKETgrid& grid, KxidxFACETS& dst);

// The indexed facets of a mesh that a writer of faces turns into faces: the mesh's own when it is
// indexed, else its records welded into welded (empty) at exactly coinciding corners. collapsed receives
// the number of records the weld drops because their corners coincide (0 for an indexed mesh).
const KxidxFACETS& KxMeshFacetsToWrite(KxdbPOLYGON& mesh, KxidxFACETS& welded, int32_t& collapsed);

// The corners of the facet at pos of facets (as NextFacet walks them) and its unit normal: the
// number of corners, or 0 for a facet a writer of faces leaves out (fewer than three corners, a
// corner that is no point of the facets, or no area).
int KxMeshFacetCorners(const KxidxFACETS& facets, int32_t pos, int32_t corners[4], double normal[3]);

// Whether a facet's corners enclose area: twice its area (the length of Newell's normal) is more
// than a billionth of its longest side's square. Corners on one line give a normal of rounding
// noise only; such a needle bounds no plane and a writer leaves it out.
bool KxFacetSpansAreaP(const double* const corners[], int count);

// True when no edge of m is used by more than two facets.
bool KxIdxManifoldEdgesP(const KxidxFACETS& m);

// A copy of m with the points closer than distance (absolute, in every coordinate) merged, the
// collapsed facets dropped and every unused point removed; distance <= 0 means 0.1 x the shortest
// edge of m. Null when an edge of the copy would be used by more than two facets.
std::unique_ptr<KxidxFACETS> KxIdxWeldedCopy(KxidxFACETS& m, double distance);
