#include "tessellation/KxidxMESH.h"

#include "foundation/KxprogSINK.h"
#include "geometry/KxptBUCKETgrid.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "model/KxrecFACETS.h"
#include "foundation/Kxtolerances.h"
#include "tessellation/KxmeshTOPOLOGY.h"
#include "tessellation/KxtessEXPORT.h"
#include "tessellation/tests/KxtestPOLYBODY.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <vector>

namespace
{

using Facets = std::vector<std::vector<int32_t>>;

Facets FacetsOf(const KxidxFACETS& m)
{
    Facets out(1);
    for (int32_t e : m.Indices()) {
        if (e == -1)
            out.push_back({});
        else
            out.back().push_back(e);
    }
    out.pop_back();
    return out;
}

KxidxFACETS Mesh(const std::vector<std::vector<double>>& pts)
{
    KxidxFACETS m;
    for (size_t i = 0; i < pts.size(); ++i)
        KxidxFACETS::SetPoint(m.Points(), 3, int32_t(i), pts[i].data());
    return m;
}

void Add(KxidxFACETS& m, const Facets& f)
{
    for (const auto& g : f) {
        for (int32_t i : g)
            m.Indices().Append(i);
        m.Indices().Append(-1);
    }
    m.InvalidateCount();
}

struct FixCase {
    const char* name;
    int32_t in[4];
    bool valid;
    int32_t out[4];
};

TEST(KxFixFacetCorners, Table)
{
    const FixCase cases[] = {
        {"triangle", {1, 2, 3, -1}, true, {1, 2, 3, -1}},
        {"quadrilateral", {1, 2, 3, 4}, true, {1, 2, 3, 4}},
        {"triangle with a repeat", {1, 1, 3, -1}, false, {}},
        {"quad, corners 0 and 1 merged", {5, 5, 7, 8}, true, {5, 7, 8, -1}},
        {"quad, corners 2 and 3 merged", {5, 6, 7, 7}, true, {5, 6, 7, -1}},
        {"quad, corners 3 and 0 merged", {5, 6, 7, 5}, true, {5, 6, 7, -1}},
        {"quad, opposite corners merged", {5, 6, 5, 8}, false, {}},
        {"quad, two pairs merged", {5, 5, 7, 7}, false, {}},
        {"quad, three corners merged", {5, 5, 5, 8}, false, {}},
    };
    for (const FixCase& c : cases) {
        int32_t v[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
        ASSERT_EQ(KxFixFacetCorners(v), c.valid) << c.name;
        if (c.valid)
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(v[k], c.out[k]) << c.name << " slot " << k;
    }
}

TEST(KxIdxMakeBox, EightPointsSixOutwardQuads)
{
    const double a[3] = {0, 0, 0}, b[3] = {1, 2, 3};
    std::unique_ptr<KxidxFACETS> m = KxIdxMakeBox(a, b);
    EXPECT_EQ(m->PointCount(), 8);
    EXPECT_EQ(m->Count(), 6);
    EXPECT_EQ(m->Indices().Count(), 30); // 6 x (4 corners + the closing -1)
    EXPECT_EQ(m->Box().max[2], 3.0);
    EXPECT_EQ(m->OpenEdgeCount(), 0);
    // Every side's normal points away from the centre.
    KxidxWALK w;
    while (m->NextFacet(w) >= 0) {
        double n[3], c[3] = {0, 0, 0};
        m->FacetNormal(w.pos, n);
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < 3; ++i)
                c[i] += m->PointAt(m->Indices()[w.pos + k])[i] / 4.0;
        const double out = n[0] * (c[0] - 0.5) + n[1] * (c[1] - 1.0) + n[2] * (c[2] - 1.5);
        EXPECT_GT(out, 0.0) << "side " << w.ordinal;
    }
}

TEST(KxIdxAddPolygon, ConvexSevenGivesTwoQuadsAndATriangle)
{
    std::vector<std::vector<double>> pts;
    for (int k = 0; k < 7; ++k)
        pts.push_back({std::cos(k * 2 * M_PI / 7), std::sin(k * 2 * M_PI / 7), 0.0});
    KxidxFACETS m = Mesh(pts);
    const std::vector<int32_t> poly = {0, 1, 2, 3, 4, 5, 6};
    KxIdxAddPolygon(m, poly, true);
    EXPECT_EQ(FacetsOf(m), (Facets{{0, 1, 2, 3}, {0, 3, 4, 5}, {0, 5, 6}}));
    EXPECT_EQ(m.Count(), 3);
}

struct SmallPolyCase {
    const char* name;
    std::vector<int32_t> poly;
    Facets want;
};

TEST(KxIdxAddPolygon, SmallCountsAndDegenerates)
{
    // A unit square (0..3) and a point on the line of its first side (4).
    const std::vector<std::vector<double>> pts = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}};
    const SmallPolyCase cases[] = {
        {"two indices", {0, 1}, {}},
        {"triangle", {0, 1, 2}, {{0, 1, 2}}},
        {"quadrilateral", {0, 1, 2, 3}, {{0, 1, 2, 3}}},
        {"collinear triangle", {0, 1, 4}, {}},
        {"repeated point", {0, 0, 2}, {}},
    };
    for (const SmallPolyCase& c : cases) {
        KxidxFACETS m = Mesh(pts);
        KxIdxAddPolygon(m, c.poly, true);
        EXPECT_EQ(FacetsOf(m), c.want) << c.name;
    }
    // Without the convex flag, a polygon on one line has no plane: nothing.
    KxidxFACETS line = Mesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
    const std::vector<int32_t> straight = {0, 2, 1, 3};
    KxIdxAddPolygon(line, straight, false);
    EXPECT_TRUE(FacetsOf(line).empty());
    KxidxFACETS m = Mesh(pts);
    const std::vector<int32_t> bad = {0, 1, 9};
    EXPECT_THROW(KxIdxAddPolygon(m, bad, true), std::out_of_range);
}

// The fan kept as given: the facets KxIdxAddPolygon would clean away stay, so the sides they
// share with their neighbours stay joined.
TEST(KxIdxAddFanAsGiven, FacetsWithoutAreaAreKept)
{
    // A unit square (0..3), a point on the line of its first side (4) and one on it (5).
    const std::vector<std::vector<double>> pts = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0},
                                                  {0, 1, 0}, {2, 0, 0}, {0.5, 0, 0}};
    const SmallPolyCase cases[] = {
        {"two indices", {0, 1}, {}},
        {"triangle", {0, 1, 2}, {{0, 1, 2}}},
        {"collinear triangle", {0, 1, 4}, {{0, 1, 4}}},
        {"corner on a side", {0, 5, 1, 2}, {{0, 5, 1, 2}}},
        {"pentagon", {0, 5, 1, 2, 3}, {{0, 5, 1, 2}, {0, 2, 3}}},
    };
    for (const SmallPolyCase& c : cases) {
        KxidxFACETS m = Mesh(pts);
        KxIdxAddFanAsGiven(m, c.poly);
        EXPECT_EQ(FacetsOf(m), c.want) << c.name;
        EXPECT_EQ(m.Count(), int32_t(c.want.size())) << c.name;
    }
    KxidxFACETS m = Mesh(pts);
    const std::vector<int32_t> bad = {0, 1, 9};
    EXPECT_THROW(KxIdxAddFanAsGiven(m, bad), std::out_of_range);
}

// Area of the facets (fanned) with the sign of their turn about +z.
double SignedAreaZ(const KxidxFACETS& m)
{
    double a = 0.0;
    for (const auto& f : FacetsOf(m))
        for (size_t k = 1; k + 1 < f.size(); ++k) {
            const double* p = m.PointAt(f[0]);
            const double* q = m.PointAt(f[k]);
            const double* r = m.PointAt(f[k + 1]);
            a += 0.5 * ((q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]));
        }
    return a;
}

TEST(KxIdxAddPolygon, LShapedHexagonIsCutIntoConvexPieces)
{
    // An L of area 3, counter-clockwise about +z, lying tilted out of no plane (z = 5).
    const std::vector<std::vector<double>> pts = {{0, 0, 5}, {2, 0, 5}, {2, 1, 5},
                                                  {1, 1, 5}, {1, 2, 5}, {0, 2, 5}};
    // Started next to the reflex corner 3 = (1, 1), a fan from the first point would cross the notch.
    const std::vector<int32_t> poly = {4, 5, 0, 1, 2, 3};
    // A piece spans the notch when it holds a point of the right arm (1, 2) and one of the top
    // arm (4, 5) without the reflex corner.
    auto spansNotch = [](const Facets& f) {
        for (const auto& g : f) {
            const std::set<int32_t> s(g.begin(), g.end());
            if ((s.count(1) || s.count(2)) && (s.count(4) || s.count(5)) && !s.count(3))
                return true;
        }
        return false;
    };
    KxidxFACETS m = Mesh(pts);
    KxIdxAddPolygon(m, poly, false);
    const Facets f = FacetsOf(m);
    ASSERT_GE(f.size(), 2u);
    EXPECT_NEAR(SignedAreaZ(m), 3.0, 1e-12); // the same turn and the whole area
    EXPECT_FALSE(spansNotch(f));
    for (const auto& g : f)
        EXPECT_LE(g.size(), 4u);
    // The convex flag on the same L cuts across the notch.
    KxidxFACETS wrong = Mesh(pts);
    KxIdxAddPolygon(wrong, poly, true);
    EXPECT_TRUE(spansNotch(FacetsOf(wrong)));
}

// Before it is cut, the polygon is put into its plane with every corner once: an L whose corner
// is given twice (two points at one place, or one index repeated) gives the same pieces' area and
// no piece with a corner twice.
TEST(KxIdxAddPolygon, ACornerGivenTwiceIsCutOnce)
{
    const std::vector<std::vector<double>> pts = {{0, 0, 5}, {2, 0, 5}, {2, 1, 5}, {1, 1, 5},
                                                  {1, 2, 5}, {0, 2, 5}, {2, 1, 5}};
    const std::vector<std::vector<int32_t>> polys = {
        {4, 5, 0, 1, 2, 6, 3}, {4, 5, 0, 1, 2, 2, 3}, {4, 5, 0, 1, 2, 3, 4}};
    for (const auto& poly : polys) {
        KxidxFACETS m = Mesh(pts);
        KxIdxAddPolygon(m, poly, false);
        const Facets f = FacetsOf(m);
        ASSERT_GE(f.size(), 2u);
        EXPECT_NEAR(SignedAreaZ(m), 3.0, 1e-12);
        for (const auto& g : f) {
            const std::set<int32_t> corners(g.begin(), g.end());
            EXPECT_EQ(corners.size(), g.size());
            EXPECT_FALSE(corners.count(2) && corners.count(6)); // one place, one corner
        }
    }
}

TEST(KxIdxAddQuad, DegenerateCornerAndNormalOrder)
{
    const std::vector<std::vector<double>> pts = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 0, 0}};
    {
        KxidxFACETS m = Mesh(pts); // a corner on a side: dropped
        KxIdxAddQuad(m, 0, 4, 1, 2);
        EXPECT_EQ(FacetsOf(m), (Facets{{0, 1, 2}}));
    }
    {
        KxidxFACETS m = Mesh(pts); // a normal against the turn: the order is reversed
        const double down[3] = {0, 0, -1};
        KxIdxAddQuad(m, 0, 1, 2, 3, down);
        EXPECT_EQ(FacetsOf(m), (Facets{{3, 2, 1, 0}}));
    }
    {
        KxidxFACETS m = Mesh(pts); // all on one line: nothing
        KxIdxAddQuad(m, 0, 4, 1, 4);
        EXPECT_TRUE(FacetsOf(m).empty());
    }
}

TEST(KxIdxRemoveUnusedPts, RenumbersAndKeepsTrailingPoints)
{
    KxidxFACETS m = Mesh({{0, 0, 0}, {9, 9, 9}, {1, 0, 0}, {8, 8, 8}, {0, 1, 0}, {7, 7, 7}});
    Add(m, {{0, 2, 4}});
    KxbasicARRAY<double> normals;
    for (int i = 0; i < 6; ++i) {
        const double n[3] = {double(i), 0, 0};
        KxidxFACETS::SetPoint(normals, 3, i, n);
    }
    m.Box();
    KxIdxRemoveUnusedPts(m, &normals);
    EXPECT_EQ(FacetsOf(m), (Facets{{0, 1, 2}}));
    // Points 1 and 3 (below the highest used one) go; point 5 past it stays.
    ASSERT_EQ(m.PointCount(), 4);
    EXPECT_EQ(m.PointAt(1)[0], 1.0);
    EXPECT_EQ(m.PointAt(3)[0], 7.0);
    ASSERT_EQ(normals.Count(), 12);
    EXPECT_EQ(normals[3 * 2], 4.0);
    EXPECT_EQ(normals[3 * 3], 5.0);
    EXPECT_EQ(m.Box().max[0], 7.0); // computed again

    KxidxFACETS all = Mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    Add(all, {{0, 1, 2}});
    all.Box();
    const double far[3] = {5, 5, 5};
    KxidxFACETS::SetPoint(all.Points(), 3, 3, far); // not in the box: the box must be kept
    KxIdxRemoveUnusedPts(all);
    EXPECT_EQ(all.PointCount(), 4);
    EXPECT_EQ(all.Box().max[0], 1.0);
}

TEST(KxIdxWeldedCopy, SharedEdgeAndThreeOnOneEdge)
{
    // Two triangles that share the edge (1,0,0)-(0,1,0) only geometrically.
    KxidxFACETS two = Mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    Add(two, {{0, 1, 2}, {3, 4, 5}});
    std::unique_ptr<KxidxFACETS> w = KxIdxWeldedCopy(two, -1);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->PointCount(), 4);
    EXPECT_EQ(w->Count(), 2);
    EXPECT_EQ(w->OpenEdgeCount(), 4);

    // Three triangles on one edge: no manifold weld.
    KxidxFACETS three = Mesh({{0, 0, 0},
                              {1, 0, 0},
                              {0, 1, 0},
                              {1, 0, 0},
                              {0, 1, 0},
                              {1, 1, 0},
                              {0, 1, 0},
                              {1, 0, 0},
                              {0.5, 0.5, 1}});
    Add(three, {{0, 1, 2}, {3, 5, 4}, {6, 7, 8}});
    EXPECT_FALSE(KxIdxWeldedCopy(three, 0.01));

    // A triangle that collapses under the weld distance is dropped with its points.
    KxidxFACETS sliver = Mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}, {5.001, 5, 5}, {5, 6, 5}});
    Add(sliver, {{0, 1, 2}, {3, 4, 5}});
    w = KxIdxWeldedCopy(sliver, 0.01);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->Count(), 1);
    EXPECT_EQ(w->PointCount(), 3); // the dropped facet's points do not survive
}

TEST(KxIdxFromRecords, MergesCornersWithTheRecordSettings)
{
    KxrecFACETS r;
    r.SetMerge(0, 1e-6);
    const double tri1[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const double tri2[9] = {1, 0, 0, 1, 1, 0, 0, 1.0000001, 0};
    const double flat[9] = {0, 0, 0, 1, 0, 0, 1.0000001, 0, 0};
    const double quad[12] = {2, 0, 0, 3, 0, 0, 3, 1, 0, 2, 1, 0};
    r.Store().AddFacet(tri1, 3, nullptr);
    r.Store().AddFacet(tri2, 3, nullptr);
    r.Store().AddFacet(flat, 3, nullptr); // two corners merge: dropped
    r.Store().AddFacet(quad, 4, nullptr);
    KxidxFACETS m;
    KxIdxFromRecords(m, r);
    EXPECT_EQ(m.CachedCount(), 3);
    EXPECT_EQ(FacetsOf(m), (Facets{{0, 1, 2}, {1, 3, 2}, {4, 5, 6, 7}}));
    EXPECT_EQ(m.PointCount(), 8);

    KxrecFACETS none;
    KxIdxFromRecords(m, none);
    EXPECT_EQ(m.Count(), 0);
    EXPECT_EQ(m.PointCount(), 0);
}

} // namespace

namespace
{

KxtessFACETpt Corner(double x, double y, double z, float nz)
{
    KxtessFACETpt c;
    c.point[0] = x;
    c.point[1] = y;
    c.point[2] = z;
    c.normal[2] = nz;
    return c;
}

TEST(KxIdxFromFaceTriangles, SharedCornersOneNormalAPointDroppedTriangles)
{
    // Two triangles of the unit square meeting at a diagonal whose corners differ by less than
    // the merge distance, then a sliver whose corners merge, with points of its own.
    const std::vector<KxtessFACETpt> tris = {
        Corner(0, 0, 0, 1),      Corner(1, 0, 0, 1),     Corner(1, 1, 0, 1),
        Corner(0, 0, 1e-12, -1), Corner(1, 1, 0, -1),    Corner(0, 1, 0, -1),
        Corner(5, 5, 0, 1),      Corner(5, 5, 1e-13, 1), Corner(6, 5, 0, 1),
    };
    KxidxFACETS m;
    KxbasicARRAY<double> normals;
    KxIdxFromFaceTriangles(m, normals, tris);
    EXPECT_EQ(FacetsOf(m), (Facets{{0, 1, 2}, {0, 2, 3}}));
    EXPECT_EQ(m.PointCount(), 4);
    ASSERT_EQ(normals.Count(), 12);
    EXPECT_EQ(normals[2], 1.0);          // point 0 keeps the normal of the first triangle
    EXPECT_EQ(normals[3 * 3 + 2], -1.0); // point 3 first met in the second
}

TEST(KxIdxFromFaceTriangles, APointWithoutASurfaceNormalTakesItsTriangles)
{
    // Two triangles of a cone's tip: the tessellation gives the apex no normal (a zero vector),
    // which a reader of the mesh cannot turn into a direction; the apex takes the unit normal of
    // the first triangle that uses it, in its corners' order.
    const std::vector<KxtessFACETpt> tris = {
        Corner(0, 0, 1, 0), Corner(1, 0, 0, 1), Corner(0, 1, 0, 1),
        Corner(0, 0, 1, 0), Corner(0, 1, 0, 1), Corner(-1, 0, 0, 1),
    };
    KxidxFACETS m;
    KxbasicARRAY<double> normals;
    KxIdxFromFaceTriangles(m, normals, tris);
    ASSERT_EQ(m.PointCount(), 4);
    ASSERT_EQ(normals.Count(), 12);
    const double s = 1.0 / std::sqrt(3.0);
    EXPECT_NEAR(normals[0], s, 1e-12);
    EXPECT_NEAR(normals[1], s, 1e-12);
    EXPECT_NEAR(normals[2], s, 1e-12);
    for (int32_t i = 1; i < 4; ++i)
        EXPECT_EQ(normals[3 * i + 2], 1.0) << i;
}

TEST(KxIdxFromSurface, ARectangleIsOneSheetWithNormals)
{
    const double o[3] = {0, 0, 2}, u[3] = {1, 0, 0}, v[3] = {0, 1, 0};
    KxrPTR<KxgeomBSPLsrf> srf = KxgeomBSPLsrf::MakeRectangle(o, 3, u, 2, v);
    KxidxFACETS m;
    KxbasicARRAY<double> normals;
    KxIdxFromSurface(m, normals, *srf, 3.0, {});
    ASSERT_GT(m.Count(), 0);
    EXPECT_EQ(normals.Count(), 3 * m.PointCount());
    double area = 0.0;
    for (const auto& f : FacetsOf(m)) {
        ASSERT_EQ(f.size(), 3u);
        const double* p = m.PointAt(f[0]);
        const double* q = m.PointAt(f[1]);
        const double* r = m.PointAt(f[2]);
        area += 0.5 * std::fabs((q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]));
    }
    EXPECT_NEAR(area, 6.0, 1e-9);
    for (int32_t i = 0; i < m.PointCount(); ++i)
        EXPECT_NEAR(std::fabs(normals[3 * i + 2]), 1.0, 1e-9);
    // Every inner edge is shared: the open edges are the rim only.
    KxidxFACETS copy = m;
    const int32_t open = m.OpenEdgeCount();
    std::unique_ptr<KxidxFACETS> w = KxIdxWeldedCopy(copy, -1);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->OpenEdgeCount(), open);
    EXPECT_EQ(w->PointCount(), m.PointCount());
}

} // namespace

namespace
{

TEST(KxIdxFromFaceTriangles, TheFacesOfACubeWeldIntoOneClosedManifoldMesh)
{
    kxtest::PolyBody b(kxtest::CubeCorners(2.0));
    kxtest::AddCubeFaces(b);
    Kxtolerances tol;
    const auto t = KxTessBodyForExport(*b.body, 2.0, tol, {}, false);
    ASSERT_EQ(t->FaceCount(), 6u);
    KxidxFACETS all = KxIdxFacetsFor(0);
    KxgeomBOX box(3);
    const double lo[3] = {-1, -1, -1}, hi[3] = {3, 3, 3};
    box.AddPt(lo);
    box.AddPt(hi);
    KxptBUCKETgrid grid(box, 1000, {0, 1e-9});
    int32_t triangles = 0;
    for (size_t f = 0; f < t->FaceCount(); ++f) {
        KxidxFACETS face;
        KxbasicARRAY<double> normals;
        KxIdxFromFaceTriangles(face, normals, t->Facets(f));
        ASSERT_EQ(normals.Count(), 3 * face.PointCount());
        triangles += face.Count();
        KxWeldIdxFacets(face, grid, all);
    }
    grid.TakePts(all.Points());
    EXPECT_EQ(all.CachedCount(), triangles);
    EXPECT_EQ(all.OpenEdgeCount(), 0);
    EXPECT_TRUE(KxIdxManifoldEdgesP(all));
    // Closed and connected: one fan, so one vertex, at every point.
    KxmeshTOPOLOGY topo;
    topo.Build(all);
    EXPECT_EQ(topo.SlotCount(), all.PointCount());
    // Euler: V - E + F = 2 for the cube's sphere.
    EXPECT_EQ(all.PointCount() - int32_t(topo.Edges().size()) + triangles, 2);
}

// Writers of faces leave out facets whose corners lie on one line: in a file's decimals the
// middle corner of such a needle stands off the line by rounding alone, and a plane through it is
// no face an independent reader takes.
TEST(KxFacetSpansAreaP, NeedlesAndCoincidentCornersEncloseNoArea)
{
    struct CASE {
        const char* what;
        std::vector<std::array<double, 3>> corners;
        bool spans;
    };
    const CASE cases[] = {
        {"a plain triangle", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, true},
        {"a thin triangle, a millionth of its side high", {{0, 0, 0}, {1, 0, 0}, {0.5, 1e-6, 0}}, true},
        {"a needle in decimals", {{0.1, 0.2, 0.3}, {0.7, 1.4, 2.1}, {0.3, 0.6, 0.9}}, false},
        {"a needle off the axes",
         {{1.1, 2.3, -0.7},
          {1.1 + 3 * 0.37, 2.3 + 3 * 0.11, -0.7 - 3 * 0.29},
          {1.1 + 0.37, 2.3 + 0.11, -0.7 - 0.29}},
         false},
        {"two corners at one point", {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}}, false},
        {"a quad folded onto a line", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {1, 1, 1}}, false},
        {"a unit square", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<const double*> corners;
        for (const auto& p : c.corners)
            corners.push_back(p.data());
        EXPECT_EQ(KxFacetSpansAreaP(corners.data(), static_cast<int>(corners.size())), c.spans);
    }
}

} // namespace
