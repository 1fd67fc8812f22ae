#include "tessellation/KxtessEXPORT.h"

#include "curves/KxbsplBUILD.h"
#include "curves/KxgeomBSPLcrv.h"
#include "curves/KxgeomBSPLsrf.h"
#include "foundation/Kxtolerances.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/tests/KxtestBREP.h"
#include "tessellation/KxthreadPOOL.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

namespace
{

using P3 = std::array<double, 3>;

P3 Sub(const P3& a, const P3& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
P3 Cross(const P3& a, const P3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Dot(const P3& a, const P3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Planar faces of polygons given by corner indices: each face's surface is the
// parallelogram spanned from its first corner along its first and last sides,
// its loop runs counter-clockwise in the parameter plane with line pcurves.
// Edges are shared by the faces that name the same corner pair.
struct PolyBody {
    KxdbMODEL model;
    KxdbBODY* body = nullptr;
    std::vector<KxrPTR<KxdbVERTEX>> v;
    std::map<std::pair<int, int>, KxrPTR<KxdbEDGE>> edges;
    std::vector<KxrPTR<KxdbFACE>> faces;
    KxrPTR<KxdbSHELL> shell;

    explicit PolyBody(const std::vector<P3>& pts)
    {
        for (const P3& p : pts)
            v.emplace_back(new KxdbVERTEX(p.data(), model.NameTable()));
        body = new KxdbBODY(&model);
        shell.reset(new KxdbSHELL(model.NameTable(), nullptr, KxdbSHELL::kOpen));
        body->AddShell(shell.get());
    }

    KxdbLOOP* Loop(const std::vector<int>& corners, const P3& O, const P3& U, const P3& V)
    {
        KxnameTABLE* t = model.NameTable();
        auto* loop = new KxdbLOOP(t);
        // (u, v) of a corner on the plane O + uU + vV.
        auto uv = [&](int i) {
            const P3 d =
                Sub(P3{v[size_t(i)]->Point()[0], v[size_t(i)]->Point()[1], v[size_t(i)]->Point()[2]}, O);
            const double uu = Dot(U, U), uvv = Dot(U, V), vv = Dot(V, V);
            const double du = Dot(d, U), dv = Dot(d, V), det = uu * vv - uvv * uvv;
            return std::array<double, 2>{(du * vv - dv * uvv) / det, (dv * uu - du * uvv) / det};
        };
        for (size_t k = 0; k < corners.size(); ++k) {
            const int a = corners[k], b = corners[(k + 1) % corners.size()];
            const auto key = std::make_pair(std::min(a, b), std::max(a, b));
            auto& e = edges[key];
            if (!e)
                e.reset(new KxdbEDGE(
                    v[size_t(key.first)].get(), v[size_t(key.second)].get(),
                    KxBsplLineSeg(v[size_t(key.first)]->Point(), v[size_t(key.second)]->Point(), 1, 3).get(),
                    t));
            KxdbEDGEuse* use = kxtest::Use(e.get(), loop, a == key.first, t);
            const auto ua = uv(a), ub = uv(b);
            const double pa[3] = {ua[0], ua[1], 0}, pb[3] = {ub[0], ub[1], 0};
            use->AddPcurve(KxBsplLineSeg(pa, pb, 1, 2).get());
        }
        return loop;
    }

    // A face over the polygon's corners (counter-clockwise seen from outside),
    // with holes (clockwise seen from outside).
    KxdbFACE* Face(const std::vector<int>& corners, const std::vector<std::vector<int>>& holes = {},
                   bool reversedFace = false)
    {
        auto P = [&](int i) {
            return P3{v[size_t(i)]->Point()[0], v[size_t(i)]->Point()[1], v[size_t(i)]->Point()[2]};
        };
        P3 O = P(corners[0]);
        P3 U = Sub(P(corners[1]), O);
        P3 V = Sub(P(corners.back()), O);
        std::vector<int> outer = corners;
        std::vector<std::vector<int>> inner = holes;
        if (reversedFace) {
            // The surface runs the other way round; the face's flag turns it back.
            std::swap(U, V);
            std::reverse(outer.begin() + 1, outer.end());
            for (auto& h : inner)
                std::reverse(h.begin(), h.end());
        }
        const double a = std::sqrt(Dot(U, U)), b = std::sqrt(Dot(V, V));
        const P3 Un{U[0] / a, U[1] / a, U[2] / a}, Vn{V[0] / b, V[1] / b, V[2] / b};
        KxrPTR<KxgeomBSPLsrf> srf = KxgeomBSPLsrf::MakeRectangle(O.data(), a, Un.data(), b, Vn.data());
        KxrPTR<KxdbLOOP> loop(Loop(outer, O, Un, Vn));
        faces.emplace_back(new KxdbFACE(srf.get(), model.NameTable(), nullptr, loop.get()));
        for (const auto& h : inner) {
            KxrPTR<KxdbLOOP> hl(Loop(h, O, Un, Vn));
            faces.back()->AddLoop(hl.get());
        }
        faces.back()->reversed = reversedFace ? 1 : 0;
        shell->AddFace(faces.back().get(), false);
        return faces.back().get();
    }
};

std::vector<P3> CubeCorners(double s)
{
    std::vector<P3> p;
    for (int i = 0; i < 8; ++i)
        p.push_back({s * (i & 1), s * ((i >> 1) & 1), s * ((i >> 2) & 1)});
    return p;
}

// The six faces of the cube, counter-clockwise seen from outside; face
// `reversedFace` is built on a surface facing inwards with the reversed flag.
void AddCubeFaces(PolyBody& b, int reversedFace = -1)
{
    static const std::vector<std::vector<int>> kFaces = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                                         {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (size_t i = 0; i < kFaces.size(); ++i)
        b.Face(kFaces[i], {}, int(i) == reversedFace);
}

struct MeshStats {
    double area = 0.0;
    size_t triangles = 0;
    size_t badEdges = 0;         // edges not used by exactly two triangles
    size_t unpairedDirected = 0; // directed edges whose opposite is not present
    size_t normalsAgainst = 0;   // corner normals against the triangle's winding
    double volume = 0.0;
};

MeshStats Stats(const KxtessBODY& t)
{
    MeshStats s;
    std::map<std::pair<P3, P3>, int> directed;
    std::map<std::pair<P3, P3>, int> undirected;
    for (size_t f = 0; f < t.FaceCount(); ++f) {
        const auto& r = t.Facets(f);
        for (size_t i = 0; i + 2 < r.size(); i += 3) {
            const P3 a{r[i].point[0], r[i].point[1], r[i].point[2]};
            const P3 b{r[i + 1].point[0], r[i + 1].point[1], r[i + 1].point[2]};
            const P3 c{r[i + 2].point[0], r[i + 2].point[1], r[i + 2].point[2]};
            const P3 n = Cross(Sub(b, a), Sub(c, a));
            s.area += 0.5 * std::sqrt(Dot(n, n));
            s.volume += Dot(a, Cross(b, c)) / 6.0;
            ++s.triangles;
            for (int k = 0; k < 3; ++k)
                if (Dot(n, P3{r[i + k].normal[0], r[i + k].normal[1], r[i + k].normal[2]}) <= 0.0)
                    ++s.normalsAgainst;
            const P3 q[3] = {a, b, c};
            for (int k = 0; k < 3; ++k) {
                ++directed[{q[k], q[(k + 1) % 3]}];
                ++undirected[{std::min(q[k], q[(k + 1) % 3]), std::max(q[k], q[(k + 1) % 3])}];
            }
        }
    }
    for (const auto& [e, n] : undirected)
        s.badEdges += n == 2 ? 0 : 1;
    for (const auto& [e, n] : directed)
        if (n != 1 || !directed.contains({e.second, e.first}))
            ++s.unpairedDirected;
    return s;
}

using Tri = std::array<P3, 3>;
// The triangles as a set, each starting at its smallest corner (winding kept).
std::set<Tri> TriangleSet(const KxtessBODY& t)
{
    std::set<Tri> out;
    for (size_t f = 0; f < t.FaceCount(); ++f) {
        const auto& r = t.Facets(f);
        for (size_t i = 0; i + 2 < r.size(); i += 3) {
            Tri q;
            for (int k = 0; k < 3; ++k)
                q[size_t(k)] = {r[i + size_t(k)].point[0], r[i + size_t(k)].point[1],
                                r[i + size_t(k)].point[2]};
            std::rotate(q.begin(), std::min_element(q.begin(), q.end()), q.end());
            out.insert(q);
        }
    }
    return out;
}

struct ClosedCase {
    const char* name;
    double side;
    int reversedFace;
};

class TessClosedBody : public ::testing::TestWithParam<ClosedCase>
{
};

TEST_P(TessClosedBody, WatertightOrientedWithExactArea)
{
    const ClosedCase& c = GetParam();
    PolyBody b(CubeCorners(c.side));
    AddCubeFaces(b, c.reversedFace);
    Kxtolerances tol;
    for (const bool parallel : {false, true}) {
        SCOPED_TRACE(parallel ? "parallel" : "inline");
        const auto t = KxTessBodyForExport(*b.body, c.side, tol, parallel);
        ASSERT_EQ(t->FaceCount(), 6u);
        EXPECT_EQ(t->FailedCount(), 0u);
        const MeshStats s = Stats(*t);
        EXPECT_EQ(s.triangles, 12u);
        EXPECT_EQ(s.badEdges, 0u);
        EXPECT_EQ(s.unpairedDirected, 0u);
        EXPECT_EQ(s.normalsAgainst, 0u);
        EXPECT_NEAR(s.area, 6 * c.side * c.side, 1e-9 * c.side * c.side);
        // Outward: the enclosed volume is positive.
        EXPECT_NEAR(s.volume, c.side * c.side * c.side, 1e-9 * c.side * c.side * c.side);
    }
}

INSTANTIATE_TEST_SUITE_P(Bodies, TessClosedBody,
                         ::testing::Values(ClosedCase{"cube", 1.0, -1}, ClosedCase{"bigCube", 250.0, -1},
                                           ClosedCase{"reversedFace", 2.0, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TessExport, InlineAndParallelGiveTheSameFacets)
{
    KxSetCoreCount(4);
    PolyBody b(CubeCorners(3.0));
    AddCubeFaces(b, 2);
    Kxtolerances tol;
    const auto serial = KxTessBodyForExport(*b.body, 3.0, tol, false);
    const auto parallel = KxTessBodyForExport(*b.body, 3.0, tol, true);
    EXPECT_EQ(TriangleSet(*serial), TriangleSet(*parallel));
    EXPECT_FALSE(TriangleSet(*serial).empty());
    KxSetCoreCount(0);
}

TEST(TessExport, SharedEdgesUseTheSamePoints)
{
    PolyBody b(CubeCorners(1.0));
    AddCubeFaces(b);
    Kxtolerances tol;
    const auto t = KxTessBodyForExport(*b.body, 1.0, tol);
    // Every boundary corner of a triangle is one of the job's shared records,
    // and both faces of an edge reach its vertex points.
    std::map<const KxdispBDRYpt*, std::set<size_t>> facesOf;
    for (size_t f = 0; f < t->FaceCount(); ++f)
        for (const KxtessFACETpt& r : t->Facets(f)) {
            ASSERT_NE(r.bdry, nullptr);
            EXPECT_EQ((P3{r.point[0], r.point[1], r.point[2]}),
                      (P3{r.bdry->point[0], r.bdry->point[1], r.bdry->point[2]}));
            facesOf[r.bdry].insert(f);
        }
    EXPECT_EQ(facesOf.size(), 8u);
    for (const auto& [p, fs] : facesOf)
        EXPECT_EQ(fs.size(), 3u); // every cube corner is on three faces
}

TEST(TessExport, PlateWithHoleCoversItsArea)
{
    // Square 0..4 with a square hole 1..3 (its loop runs clockwise seen from +z).
    PolyBody b({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {1, 1, 0}, {3, 1, 0}, {3, 3, 0}, {1, 3, 0}});
    b.Face({0, 1, 2, 3}, {{4, 7, 6, 5}});
    Kxtolerances tol;
    const auto t = KxTessBodyForExport(*b.body, 4.0, tol);
    ASSERT_EQ(t->FailedCount(), 0u);
    const MeshStats s = Stats(*t);
    EXPECT_NEAR(s.area, 12.0, 1e-9);
    EXPECT_EQ(s.normalsAgainst, 0u);
    // Inside the face every edge is shared; the eight boundary edges are used once.
    EXPECT_EQ(s.badEdges, 8u);
}

TEST(TessExport, FaceThatCannotBeMeshedIsMarkedFailedAndTheJobCompletes)
{
    PolyBody b(CubeCorners(1.0));
    AddCubeFaces(b);
    // One face loses its parameter-space curves: its work fails, the others are meshed.
    KxpLiter<KxdbLOOP*, KxrefLIST<KxdbLOOP*>> loops(b.faces[4]->Loops());
    loops.NextItem()->FreePcurves();
    Kxtolerances tol;
    for (const bool parallel : {false, true}) {
        const auto t = KxTessBodyForExport(*b.body, 1.0, tol, parallel);
        EXPECT_EQ(t->FailedCount(), 1u);
        EXPECT_TRUE(t->FailedP(4));
        EXPECT_TRUE(t->Facets(4).empty());
        EXPECT_EQ(Stats(*t).triangles, 10u);
    }
}

} // namespace
