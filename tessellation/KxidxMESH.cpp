/*
 * Builds meshes held as point indices with a -1 after each facet. The merging builders send each
 * corner position through a KxptBUCKETgrid, repair or reject the resulting indices with
 * KxFixFacetCorners, append the facet and count it. The grid holds the points meanwhile, so they
 * must be taken from it into the mesh after the last facet, and before unused points are removed.
 * The KxIdxAdd functions instead append over points the mesh already has and mark its cached count
 * stale. The remaining functions test facets and edges for code that writes or welds meshes.
 */
#include "tessellation/KxidxMESH.h"

#include "foundation/KxprogSINK.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "geometry/KxpolyPLANE.h"
#include "geometry/KxptBUCKETgrid.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxfacetREC.h"
#include "model/KxrecFACETS.h"
#include "tessellation/KxmeshBUILDER.h"
#include "tessellation/KxtessEXPORT.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

namespace
{

// Leaves the cached facet count alone, so the caller has to set, raise or invalidate it
// afterwards.
void AppendFacet(KxidxFACETS& m, const int32_t* c, int n)
{
    KxbasicARRAY<int32_t>& idx = m.Indices();
    for (int k = 0; k < n; ++k)
        idx.Append(c[k]);
    idx.Append(-1);
}

// Appends a checked facet (corners up to the first -1) and counts it.
void AppendCounted(KxidxFACETS& m, const int32_t c[4], int32_t& count)
{
    AppendFacet(m, c, c[3] == -1 ? 3 : 4);
    ++count;
}

// Callers check all their indices before they append, so a refused polygon leaves the mesh as it
// was. A closing -1 passed by mistake is refused too.
void CheckIndex(const KxidxFACETS& m, int32_t i)
{
    if (i < 0 || i >= m.PointCount())
        throw std::out_of_range("a polygon names a point the mesh does not have");
}

// The fan of a polygon of n >= 3 corners c0 ... c(n-1): the quadrilaterals (c0, ck, ck+1, ck+2)
// for k = 1, 3, ... and, for an odd n, the closing triangle (c0, c(n-2), c(n-1)); each handed to
// add(corners, 3 or 4).
template <class Add> void ForFan(std::span<const int32_t> p, Add add)
{
    // Five corners give the quadrilateral (0, 1, 2, 3) and the triangle (0, 3, 4); six give (0, 1,
    // 2, 3) and (0, 3, 4, 5). With three the loop does not run and the triangle is (0, 1, 2).
    // Fewer than three must not come here: n is unsigned and n - 1 wraps at zero.
    const size_t n = p.size();
    size_t k = 1;
    for (; k + 2 <= n - 1; k += 2) {
        const int32_t q[4] = {p[0], p[k], p[k + 1], p[k + 2]};
        add(q, 4);
    }
    if (n % 2 == 1) {
        const int32_t t[3] = {p[0], p[n - 2], p[n - 1]};
        add(t, 3);
    }
}

} // namespace

KxidxFACETS KxIdxFacetsFor(int32_t n)
{
    KxidxFACETS m;
    m.Indices().SetGrowStep(int32_t(std::max<int64_t>(int64_t(4) * n, 1)));
    m.Points().SetGrowStep(3 * n < 1 ? 3 : int32_t(std::min<int64_t>(int64_t(3) * n, INT32_MAX)));
    return m;
}

// Compares all six pairs of slots. The -1 of a triangle's last slot equals no valid index, so it
// forms no pair; three equal corners count as three pairs and are rejected.
bool KxFixFacetCorners(int32_t c[4])
{
    int pairs = 0;
    int first = -1, second = -1;
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            if (c[i] == c[j]) {
                ++pairs;
                first = i;
                second = j;
            }
    if (pairs == 0)
        return true;
    if (pairs != 1 || c[3] == -1)
        return false;
    // Opposite corners that merged leave two slivers, not a triangle: the quadrilateral collapses.
    if (second - first == 2)
        return false;
    // Closes the gap over the later corner: {5, 7, 7, 9} becomes {5, 7, 9, -1}. For {5, 7, 9, 5}
    // the pair is first and last, nothing moves, and just the last slot is cleared.
    for (int k = second; k < 3; ++k)
        c[k] = c[k + 1];
    c[3] = -1;
    return true;
}

// The sides face out when a is the lower corner in every coordinate; swapping one coordinate
// mirrors the box and turns them inward.
std::unique_ptr<KxidxFACETS> KxIdxMakeBox(const double* a, const double* b)
{
    auto m = std::make_unique<KxidxFACETS>();
    m->Points().SetGrowStep(24);
    const double pts[8][3] = {{a[0], a[1], a[2]}, {b[0], a[1], a[2]}, {b[0], b[1], a[2]}, {a[0], b[1], a[2]},
                              {a[0], a[1], b[2]}, {b[0], a[1], b[2]}, {b[0], b[1], b[2]}, {a[0], b[1], b[2]}};
    for (int i = 0; i < 8; ++i)
        KxidxFACETS::SetPoint(m->Points(), 3, i, pts[i]);
    static constexpr int32_t kSides[6][4] = {{0, 4, 7, 3}, {1, 2, 6, 5}, {0, 1, 5, 4},
                                             {2, 3, 7, 6}, {0, 3, 2, 1}, {4, 5, 6, 7}};
    // Six sides of four corners and a -1 each make 30 entries, as the 24 above is eight points of
    // three coordinates.
    m->Indices().SetGrowStep(30);
    for (const auto& s : kSides)
        AppendFacet(*m, s, 4);
    m->Indices().SetGrowStep(6);
    m->SetCachedCount(6);
    m->ResetBox();
    return m;
}

void KxIdxAddTriangle(KxidxFACETS& m, int32_t a, int32_t b, int32_t c)
{
    for (int32_t i : {a, b, c})
        CheckIndex(m, i);
    const KxfacetREC r(m.PointAt(a), m.PointAt(b), m.PointAt(c));
    // Returning here leaves the cached count valid, since nothing was appended.
    if (!r.HasNormalP())
        return;
    const int32_t corners[3] = {a, b, c};
    AppendFacet(m, corners, 3);
    m.InvalidateCount();
}

void KxIdxAddQuad(KxidxFACETS& m, int32_t a, int32_t b, int32_t c, int32_t d, const double* normal)
{
    for (int32_t i : {a, b, c, d})
        CheckIndex(m, i);
    KxfacetREC r(m.PointAt(a), m.PointAt(b), m.PointAt(c), m.PointAt(d));
    // A given normal decides which way round the facet should run; without one the record's normal
    // is marked absent before cleaning.
    if (normal)
        std::copy(normal, normal + 3, r.normal);
    else
        r.normal[0] = r.normal[1] = r.normal[2] = KxFacetAbsent;
    const KxptCLASStol tol{0, 1000.0 * KxGetTolerances().ComputationalAccuracy};
    bool reversed = false;
    int dropped = -1;
    if (!r.Clean(tol, reversed, dropped))
        return;
    // The dropped position refers to the order a, b, c, d, so the corner must go before the list
    // is reversed. With b dropped and the order turned, the result is d, c, a.
    std::vector<int32_t> corners = {a, b, c, d};
    if (dropped >= 0)
        corners.erase(corners.begin() + dropped);
    if (reversed)
        std::reverse(corners.begin(), corners.end());
    AppendFacet(m, corners.data(), int(corners.size()));
    m.InvalidateCount();
}

// A polygon that is not convex is flattened into its plane, cut by the builder, and each piece
// comes back here as convex, so the recursion is one level deep.
void KxIdxAddPolygon(KxidxFACETS& m, std::span<const int32_t> polygon, bool convex)
{
    const size_t n = polygon.size();
    if (n <= 2)
        return;
    for (int32_t i : polygon)
        CheckIndex(m, i);
    if (convex || n == 3) {
        ForFan(polygon, [&m](const int32_t* c, int count) {
            if (count == 4)
                KxIdxAddQuad(m, c[0], c[1], c[2], c[3]);
            else
                KxIdxAddTriangle(m, c[0], c[1], c[2]);
        });
        return;
    }
    std::vector<const double*> pts;
    pts.reserve(n);
    for (int32_t i : polygon)
        pts.push_back(m.PointAt(i));
    KxpolyPLANAR flat;
    if (!KxPolygonTo2D(pts, flat) || flat.points.size() < 3)
        return;
    KxmeshBUILDER builder;
    builder.Reset();
    // Each 2D point carries the address of its entry in polygon, which is how a ring's vertices
    // are turned back into mesh indices below. The span's storage must therefore stay in place
    // until the rings are read.
    for (const KxpolyPT2D& q : flat.points)
        builder.AddPoint(q.x, q.y, &polygon[size_t(q.source)]);
    builder.Triangulate();
    std::vector<int32_t> group;
    KxmeshRINGiter it(builder);
    while (it.NextRing()) {
        group.clear();
        // A vertex the builder makes where two sides cross has a null source and no mesh index, so
        // it is left out of the group.
        while (const KxmeshVERTEX* v = it.NextItem())
            if (v->source)
                group.push_back(*static_cast<const int32_t*>(v->source));
        KxIdxAddPolygon(m, group, true);
    }
}

void KxIdxAddFanAsGiven(KxidxFACETS& m, std::span<const int32_t> polygon)
{
    if (polygon.size() <= 2)
        return;
    for (int32_t i : polygon)
        CheckIndex(m, i);
    // AppendFacet is called directly, without the geometric tests of KxIdxAddQuad and
    // KxIdxAddTriangle that would drop a flat facet and open the mesh there.
    ForFan(polygon, [&m](const int32_t* c, int count) { AppendFacet(m, c, count); });
    m.InvalidateCount();
}

// Works from running totals of unused points, so each index is renumbered by one subtraction. If
// the facets use points 0, 2 and 5, below is 0, 0, 1, 1, 2, 3, 3: index 2 becomes 1, index 5
// becomes 2, and three points go.
void KxIdxRemoveUnusedPts(KxidxFACETS& m, KxbasicARRAY<double>* parallel, bool trailingToo)
{
    KxbasicARRAY<int32_t>& idx = m.Indices();
    // Starting at the last point makes the points behind the highest used index count as unused;
    // starting at -1 leaves them out of the count, and they just move down.
    int32_t high = trailingToo ? m.PointCount() - 1 : -1;
    for (int32_t e : idx)
        high = std::max(high, e);
    if (high < 0)
        return;
    std::vector<bool> used(size_t(high) + 1, false);
    for (int32_t e : idx)
        if (e >= 0)
            used[size_t(e)] = true;
    // below[i]: the number of unused indices below i (the last entry for the points past high).
    std::vector<int32_t> below(size_t(high) + 2, 0);
    for (int32_t i = 0; i <= high; ++i)
        below[size_t(i) + 1] = below[size_t(i)] + (used[size_t(i)] ? 0 : 1);
    const int32_t unused = below[size_t(high) + 1];
    if (unused == 0)
        return;
    for (int32_t& e : idx)
        if (e >= 0)
            e -= below[size_t(e)];
    auto compact = [&](KxbasicARRAY<double>& a, int32_t stride) {
        const int32_t count = a.Count() / stride;
        // Points move to lower or equal places in rising order, so no point is overwritten before
        // it has been moved.
        for (int32_t i = 0; i < count; ++i) {
            if (i <= high && !used[size_t(i)])
                continue;
            const int32_t to = i - (i <= high ? below[size_t(i)] : unused);
            if (to != i)
                std::copy(a.Data() + int64_t(i) * stride, a.Data() + int64_t(i + 1) * stride,
                          a.Data() + int64_t(to) * stride);
        }
        // Only unused points of the array's own range are taken off its count.
        const int32_t dropped = count > high ? unused : below[size_t(std::max(count, 0))];
        // A parallel array may be shorter than the points. In the example above, one with four
        // entries loses the two unused ones among its first four, not three.
        a.SetCount(a.Count() - dropped * stride);
    };
    compact(m.Points(), m.Stride());
    if (parallel)
        compact(*parallel, 3);
    m.ResetBox();
}

namespace
{

// Corners of triangles (three records each, a point and a normal per record) merged into an
// indexed mesh with a normal a point; point(i) and normal(i) read record i.
// v made of unit length; false when it has no direction.
bool Unitised(double* v)
{
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Written as a negated comparison so that a length that is not a number fails as well; v is
    // then left unchanged.
    if (!(l > 1e-12))
        return false;
    for (int k = 0; k < 3; ++k)
        v[k] /= l;
    return true;
}

// The unit normal of the triangle a, b, c in its corners' order; false when it has none.
bool TriangleNormal(const double* a, const double* b, const double* c, double* v)
{
    const double e[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double f[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    v[0] = e[1] * f[2] - e[2] * f[1];
    v[1] = e[2] * f[0] - e[0] * f[2];
    v[2] = e[0] * f[1] - e[1] * f[0];
    return Unitised(v);
}

// Merges the corners of loose triangles and keeps one normal for each merged point, stored under
// the same index as the point. Both arrays must be compacted together at the end, or the normals
// would belong to other points.
template <class PointOf, class NormalOf>
void FromCorners(KxidxFACETS& m, KxbasicARRAY<double>& normals, size_t records, PointOf point,
                 NormalOf normal)
{
    const int32_t n = int32_t(std::min<size_t>(records, INT32_MAX / 2));
    m = KxidxFACETS();
    // A triangle turns three records into four entries, about 1.33 per record, so 1.4 covers them
    // all: 300 records need 400 entries and the step is 420.
    m.Indices().SetGrowStep(std::max(int32_t(1.4 * n), 1));
    m.Points().SetGrowStep(6);
    normals = KxbasicARRAY<double>(3 * (n / 6 + 1));
    KxgeomBOX box(3);
    // The box has to be complete before the grid is made, because the merge distance scales with
    // its largest side.
    for (int32_t i = 0; i < n; ++i)
        box.AddPt(point(i));
    const double distance = 100.0 * KxGetTolerances().ComputationalAccuracy * box.MaxSide();
    KxptBUCKETgrid grid(box, std::max(1, int32_t(0.3 * n)), {0, distance});
    std::vector<bool> hasNormal;
    int32_t count = 0;
    // One or two records left over at the end form no triangle and are ignored.
    for (int32_t t = 0; t + 2 < n; t += 3) {
        int32_t c[4] = {grid.FindOrAddPt(point(t)), grid.FindOrAddPt(point(t + 1)),
                        grid.FindOrAddPt(point(t + 2)), -1};
        if (!KxFixFacetCorners(c))
            continue;
        AppendCounted(m, c, count);
        for (int k = 0; k < 3; ++k) {
            if (size_t(c[k]) >= hasNormal.size())
                hasNormal.resize(size_t(c[k]) + 1, false);
            // The first kept triangle that supplies a direction settles the point's normal. If
            // neither its record nor its own plane gives one, the point stays open for a later
            // triangle.
            if (hasNormal[size_t(c[k])])
                continue;
            double v[3];
            normal(t + k, v);
            // Where the surface has no normal (a cone's apex, a pole) the triangle's own is
            // taken: a reader of the mesh cannot make a direction of a zero vector.
            if (!Unitised(v) && !TriangleNormal(point(t), point(t + 1), point(t + 2), v))
                continue;
            KxidxFACETS::SetPoint(normals, 3, c[k], v);
            hasNormal[size_t(c[k])] = true;
        }
    }
    grid.TakePts(m.Points());
    m.Points().SetGrowStep(6);
    // Dropped triangles have already put their points into the grid, possibly behind the highest
    // used index, hence the removal of trailing points too. When no triangle was kept, normals is
    // empty and every point goes.
    KxIdxRemoveUnusedPts(m, normals.Count() > 0 ? &normals : nullptr, true);
    m.SetCachedCount(count);
    m.ResetBox();
}

} // namespace

void KxIdxFromFaceTriangles(KxidxFACETS& m, KxbasicARRAY<double>& normals,
                            std::span<const KxtessFACETpt> tris)
{
    FromCorners(
        m, normals, tris.size(), [&](int32_t i) { return tris[size_t(i)].point; },
        [&](int32_t i, double* v) {
            for (int k = 0; k < 3; ++k)
                v[k] = double(tris[size_t(i)].normal[k]);
        });
}

void KxIdxFromSurface(KxidxFACETS& m, KxbasicARRAY<double>& normals, const KxgeomBSPLsrf& srf,
                      double modelSize, const KxtessACCURACY& acc)
{
    const std::vector<KxsrfFACETpt> tris = KxTessSurfaceForExport(srf, modelSize, acc);
    FromCorners(
        m, normals, tris.size(), [&](int32_t i) { return tris[size_t(i)].point; },
        [&](int32_t i, double* v) { std::copy(tris[size_t(i)].normal, tris[size_t(i)].normal + 3, v); });
}

void KxIdxFromRecords(KxidxFACETS& m, KxrecFACETS& records)
{
    const int32_t n = records.Count();
    m = KxidxFACETS();
    m.Indices().SetGrowStep(int32_t(std::max<int64_t>(int64_t(4) * n + 8, 1)));
    m.Points().SetGrowStep(6);
    // Set before the early return, so that an empty record mesh still gives a mesh with a known
    // count of zero.
    m.SetCachedCount(0);
    if (n < 1)
        return;
    KxptBUCKETgrid grid(records.Box(), int32_t(std::min<int64_t>(int64_t(3.2 * n), INT32_MAX)),
                        {records.MergeMode(), records.MergeTol()});
    KxprogSINK& meter = KxGetProgSink();
    int32_t count = 0;
    const KxfacetSTORE& store = records.Store();
    for (int32_t i = 0; i < n; ++i) {
        // Progress is counted before a record can be skipped, so the total matches the number of
        // records.
        meter.AddProgress(1.0);
        const KxfacetREC r = store.At(i);
        int32_t c[4] = {-1, -1, -1, -1};
        for (int k = 0; k < 4; ++k)
            if (r.corner[k][0] != KxFacetAbsent)
                c[k] = grid.FindOrAddPt(r.corner[k]);
        // The first three corners must be present; a missing fourth leaves -1 in its slot, which
        // is the form of a triangle.
        if (c[0] < 0 || c[1] < 0 || c[2] < 0 || !KxFixFacetCorners(c))
            continue;
        AppendCounted(m, c, count);
    }
    grid.TakePts(m.Points());
    m.Points().SetGrowStep(6);
    KxIdxRemoveUnusedPts(m);
    m.SetCachedCount(count);
    m.ResetBox();
}

// Starts from dst's present count, so several meshes can be welded into one dst through the same
// grid. The points stay in the grid: the caller takes them once the last mesh is in.
void KxWeldIdxFacets(const KxidxFACETS& src, KxptBUCKETgrid& grid, KxidxFACETS& dst)
{
    int32_t count = dst.Count();
    const KxbasicARRAY<int32_t>& idx = src.Indices();
    const int32_t npts = src.PointCount();
    KxidxWALK w;
    while (src.NextFacet(w) >= 0) {
        int32_t c[4] = {-1, -1, -1, -1};
        bool bad = false;
        // Stops at the closing -1, at the end of the array or after four corners. Corners read
        // before a bad index are already in the grid, so a rejected facet can leave unused points
        // for the caller to remove.
        for (int k = 0; k < 4 && w.pos + k < idx.Count() && idx[w.pos + k] != -1; ++k) {
            const int32_t p = idx[w.pos + k];
            if (p < 0 || p >= npts) {
                bad = true;
                break;
            }
            c[k] = grid.FindOrAddPt(src.PointAt(p));
        }
        if (bad || c[2] < 0 || !KxFixFacetCorners(c))
            continue;
        AppendCounted(dst, c, count);
    }
    dst.SetCachedCount(count);
}

void KxWeldFacetRecs(const KxfacetSTORE& src, KxptBUCKETgrid& grid, KxidxFACETS& dst)
{
    int32_t count = dst.Count();
    for (int32_t i = 0; i < src.Count(); ++i) {
        const KxfacetREC r = src.At(i);
        int32_t c[4] = {-1, -1, -1, -1};
        for (int k = 0; k < r.CornerCount(); ++k)
            c[k] = grid.FindOrAddPt(r.corner[k]);
        if (!KxFixFacetCorners(c))
            continue;
        AppendCounted(dst, c, count);
    }
    dst.SetCachedCount(count);
}

// For a record mesh the result refers to welded, which must outlive its use. It has to come in
// empty, because collapsed is a difference of counts: 10 records that leave 8 facets give 2.
const KxidxFACETS& KxMeshFacetsToWrite(KxdbPOLYGON& mesh, KxidxFACETS& welded, int32_t& collapsed)
{
    collapsed = 0;
    if (mesh.IndexedP())
        return mesh.IdxFacets();
    KxrecFACETS& rec = mesh.FacetRecs();
    KxptBUCKETgrid grid(rec.Box(), std::max<int32_t>(rec.Count(), 1), {0, 0.0});
    KxWeldFacetRecs(rec.Store(), grid, welded);
    grid.TakePts(welded.Points());
    collapsed = std::max<int32_t>(rec.Count() - welded.Count(), 0);
    return welded;
}

int KxMeshFacetCorners(const KxidxFACETS& facets, int32_t pos, int32_t corners[4], double normal[3])
{
    const int32_t* idx = facets.Indices().Data();
    int n = 0;
    for (; n < 4 && idx[pos + n] >= 0; ++n) {
        if (idx[pos + n] >= facets.PointCount())
            return 0;
        corners[n] = idx[pos + n];
    }
    facets.FacetNormal(pos, normal);
    // A unit normal has length 1 and a failed one about 0, so a limit halfway tells them apart
    // without an exact comparison.
    if (n < 3 || std::hypot(normal[0], normal[1], normal[2]) <= 0.5)
        return 0;
    const double* points[4];
    for (int k = 0; k < n; ++k)
        points[k] = facets.PointAt(corners[k]);
    return KxFacetSpansAreaP(points, n) ? n : 0;
}

bool KxFacetSpansAreaP(const double* const corners[], int count)
{
    double normal[3] = {0.0, 0.0, 0.0};
    double longest = 0.0;
    for (int i = 0; i < count; ++i) {
        const double* a = corners[i];
        const double* b = corners[(i + 1) % count];
        normal[0] += (a[1] - b[1]) * (a[2] + b[2]);
        normal[1] += (a[2] - b[2]) * (a[0] + b[0]);
        normal[2] += (a[0] - b[0]) * (a[1] + b[1]);
        const double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        longest = std::max(longest, d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    }
    // Both sides are squared lengths, so the answer does not depend on the model's scale. A 2 by 1
    // rectangle gives a normal of length 4, twice its area, against a longest squared side of 4.
    // If all corners coincide, both are zero and the test fails.
    return std::hypot(normal[0], normal[1], normal[2]) > 1e-9 * longest;
}

bool KxIdxManifoldEdgesP(const KxidxFACETS& m)
{
    std::unordered_map<uint64_t, int32_t> uses;
    uses.reserve(size_t(m.Indices().Count()));
    KxidxEDGEwalk w;
    const double* e = nullptr;
    while (m.NextEdge(w, &e)) {
        // The smaller index fills the upper 32 bits and the larger the lower, so 3 to 7 and 7 to 3
        // count as one edge whichever way the facets run.
        const uint64_t key =
            (uint64_t(uint32_t(std::min(w.from, w.to))) << 32) | uint32_t(std::max(w.from, w.to));
        if (++uses[key] > 2)
            return false;
    }
    return true;
}

std::unique_ptr<KxidxFACETS> KxIdxWeldedCopy(KxidxFACETS& m, double distance)
{
    // Tested first because a comparison with such a value is false, and it would pass the next
    // test into the grid as the merge distance.
    if (std::isnan(distance))
        throw std::invalid_argument("weld distance is not a number");
    if (distance <= 0.0)
        distance = 0.1 * std::sqrt(m.MinEdgeLen());
    auto w = std::make_unique<KxidxFACETS>(KxIdxFacetsFor(m.Count()));
    // KxWeldIdxFacets goes on from this count, so it has to be a known zero beforehand.
    w->SetCachedCount(0);
    KxptBUCKETgrid grid(m.Box(), m.PointCount(), {0, distance});
    KxWeldIdxFacets(m, grid, *w);
    grid.TakePts(w->Points());
    KxIdxRemoveUnusedPts(*w, nullptr, true);
    w->ResetBox();
    // Checked on the copy, since merging points can bring separate edges together and give one
    // edge a third facet.
    if (!KxIdxManifoldEdgesP(*w))
        return nullptr;
    return w;
}
