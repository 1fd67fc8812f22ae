#include "tessellation/KxtessEXPORT.h"

#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxmeshINFO.h"
#include "model/KxcrvSAMPLING.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "tessellation/KxtessEXPORTint.h"
#include "tessellation/KxtessLOG.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "tessellation/tests/KxtestPOLYBODY.h"
#include "tessellation/tests/KxtessCHORDcheck.h"
#include "geometry/tests/KxprojTestSrf.h"
#include "foundation/KxthreadPOOL.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <tuple>

namespace
{

using kxtest::AddCubeFaces;
using kxtest::Circle;
using kxtest::Cross;
using kxtest::CubeCorners;
using kxtest::CylinderBody;
using kxtest::Dot;
using kxtest::P3;
using kxtest::PolyBody;
using kxtest::SphereBody;
using kxtest::Sub;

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

// Every edge used by exactly two triangles in opposite directions, every
// corner normal on the side the triangle's winding faces.
void ExpectClosedAndOriented(const MeshStats& s)
{
    EXPECT_EQ(s.badEdges, 0u);
    EXPECT_EQ(s.unpairedDirected, 0u);
    EXPECT_EQ(s.normalsAgainst, 0u);
}

// The total length of the triangle sides used once; -1 when a side is used
// more than twice.
double BoundaryLength(const KxtessBODY& t)
{
    std::map<std::pair<P3, P3>, int> sides;
    for (size_t f = 0; f < t.FaceCount(); ++f) {
        const auto& r = t.Facets(f);
        for (size_t i = 0; i + 2 < r.size(); i += 3)
            for (size_t k = 0; k < 3; ++k) {
                const P3 a{r[i + k].point[0], r[i + k].point[1], r[i + k].point[2]};
                const size_t m = i + (k + 1) % 3;
                const P3 b{r[m].point[0], r[m].point[1], r[m].point[2]};
                ++sides[{std::min(a, b), std::max(a, b)}];
            }
    }
    double length = 0.0;
    for (const auto& [e, n] : sides) {
        if (n > 2)
            return -1.0;
        if (n == 1) {
            const P3 d = Sub(e.second, e.first);
            length += std::sqrt(Dot(d, d));
        }
    }
    return length;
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
        const auto t = KxTessBodyForExport(*b.body, c.side, tol, {}, parallel);
        ASSERT_EQ(t->FaceCount(), 6u);
        EXPECT_EQ(t->FailedCount(), 0u);
        const MeshStats s = Stats(*t);
        EXPECT_EQ(s.triangles, 12u);
        ExpectClosedAndOriented(s);
        EXPECT_NEAR(s.area, 6 * c.side * c.side, 1e-9 * c.side * c.side);
        // Outward: the enclosed volume is positive.
        EXPECT_NEAR(s.volume, c.side * c.side * c.side, 1e-9 * c.side * c.side * c.side);
    }
}

INSTANTIATE_TEST_SUITE_P(Bodies, TessClosedBody,
                         ::testing::Values(ClosedCase{"cube", 1.0, -1}, ClosedCase{"bigCube", 250.0, -1},
                                           ClosedCase{"reversedFace", 2.0, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// Four-point Gauss-Legendre abscissae and weights on [-1, 1] for the reference areas.
constexpr double x[4] = {-0.8611363115940526, -0.3399810435848563, 0.3399810435848563, 0.8611363115940526};
constexpr double w[4] = {0.3478548451374538, 0.6521451548625461, 0.6521451548625461, 0.3478548451374538};

// The area of a face's surface over its whole parameter rectangle (Gauss-Legendre, 4 points a cell).
// The area of the surface over [u0, u1] x [v0, v1].
double SurfaceArea(const KxgeomBSPLsrf& s, double u0, double u1, double v0, double v1)
{
    const int n = 40;
    const double hu = (u1 - u0) / n, hv = (v1 - v0) / n;
    double area = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int a = 0; a < 4; ++a)
                for (int b = 0; b < 4; ++b) {
                    const double uv[2] = {u0 + hu * (i + 0.5 + 0.5 * x[a]), v0 + hv * (j + 0.5 + 0.5 * x[b])};
                    double d[9];
                    s.EvalDerivsUV(uv, 1, d, nullptr, false);
                    const P3 c = Cross(P3{d[3], d[4], d[5]}, P3{d[6], d[7], d[8]});
                    area += w[a] * w[b] * 0.25 * hu * hv * std::sqrt(Dot(c, c));
                }
    return area;
}

double SurfaceArea(const KxgeomBSPLsrf& s)
{
    return SurfaceArea(s, s.RangeStart(0), s.RangeEnd(0), s.RangeStart(1), s.RangeEnd(1));
}

struct CurvedCase {
    const char* name;
    double bump;      // of the top face
    bool reversedTop; // the top face built on a surface facing inwards
    double chord;
    double angle;
};

class TessCurvedBody : public ::testing::TestWithParam<CurvedCase>
{
};

// A cube of side 2 whose top face bulges out: watertight, outward, and its
// area within the accuracy of the exact one.
TEST_P(TessCurvedBody, RefinedToTheAccuracyAndWatertight)
{
    const CurvedCase& c = GetParam();
    PolyBody b(CubeCorners(2.0));
    static const std::vector<std::vector<int>> kFaces = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                                         {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (size_t i = 0; i < kFaces.size(); ++i)
        b.Face(kFaces[i], {}, i == 1 && c.reversedTop, i == 1 ? c.bump : 0.0);
    double exact = 0.0;
    for (const auto& f : b.faces)
        exact += SurfaceArea(*f->GetSurface());
    Kxtolerances tol;
    std::set<Tri> first;
    for (const bool parallel : {false, true}) {
        SCOPED_TRACE(parallel ? "parallel" : "inline");
        const auto t = KxTessBodyForExport(*b.body, 2.0, tol, {c.chord, c.angle}, parallel);
        EXPECT_EQ(t->FailedCount(), 0u);
        const MeshStats s = Stats(*t);
        EXPECT_GT(s.triangles, 12u);
        ExpectClosedAndOriented(s);
        EXPECT_GT(s.volume, 8.0);
        EXPECT_NEAR(s.area, exact, c.chord > 0.0 ? 1e-4 * exact : 1e-2 * exact);
        if (parallel)
            EXPECT_EQ(TriangleSet(*t), first);
        else
            first = TriangleSet(*t);
    }
}

INSTANTIATE_TEST_SUITE_P(Bodies, TessCurvedBody,
                         ::testing::Values(CurvedCase{"bulge", 0.8, false, 1e-3, 0.0},
                                           CurvedCase{"fineBulge", 0.8, false, 1e-4, 0.0},
                                           CurvedCase{"reversedBulge", 0.5, true, 1e-3, 0.0},
                                           CurvedCase{"angleOnly", 0.8, false, 0.0, 0.1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TessExport, FinerAccuracyGivesMoreTrianglesWithinTheAccuracy)
{
    PolyBody b(CubeCorners(2.0));
    static const std::vector<std::vector<int>> kFaces = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                                         {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (size_t i = 0; i < kFaces.size(); ++i)
        b.Face(kFaces[i], {}, false, i == 1 ? 1.0 : 0.0);
    double exact = 0.0;
    for (const auto& f : b.faces)
        exact += SurfaceArea(*f->GetSurface());
    Kxtolerances tol;
    size_t lastCount = 0, firstCount = 0;
    for (const double chord : {1e-1, 1e-2, 1e-3, 1e-4}) {
        const auto t = KxTessBodyForExport(*b.body, 2.0, tol, {chord, 0.0});
        const MeshStats s = Stats(*t);
        // The sample grid may already hold the coarse accuracies.
        EXPECT_GE(s.triangles, lastCount);
        if (firstCount == 0)
            firstCount = s.triangles;
        EXPECT_NEAR(s.area, exact, std::max(1e-4 * exact, 0.5 * chord * exact)) << chord;
        EXPECT_EQ(s.badEdges, 0u);
        lastCount = s.triangles;
    }
    EXPECT_GT(lastCount, firstCount);
}

// The sample grid is the model's own fineness (a line every few degrees of
// turning, whatever the chord); a chord coarser than that asks for fewer
// triangles than the grid has, and the mesh at the chord starts from no more
// of the grid (and of the edges' samples) than the chord needs, where it
// started from all of it. A cube of side 2 whose top bulges by a quarter: at
// the coarse chords fewer triangles than the grid alone, still closed, and no
// corner or centroid farther from its face than the chord.
TEST(TessExport, CoarseChordMakesFewerTrianglesThanTheSampleGrid)
{
    PolyBody b(CubeCorners(2.0));
    static const std::vector<std::vector<int>> kFaces = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                                         {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (size_t i = 0; i < kFaces.size(); ++i)
        b.Face(kFaces[i], {}, false, i == 1 ? 1.0 : 0.0);
    double exact = 0.0;
    for (const auto& f : b.faces)
        exact += SurfaceArea(*f->GetSurface());
    Kxtolerances tol;
    const MeshStats grid = Stats(*KxTessBodyForExport(*b.body, 2.0, tol, {}, false));
    for (const double chord : {1e-1, 3e-2, 1e-2}) {
        const auto t = KxTessBodyForExport(*b.body, 2.0, tol, {chord, 0.0}, false);
        EXPECT_EQ(t->FailedCount(), 0u);
        const MeshStats s = Stats(*t);
        ExpectClosedAndOriented(s);
        EXPECT_NEAR(s.area, exact, 0.5 * chord * exact) << chord;
        EXPECT_LE(kxtesscheck::CheckTessBody(*t, chord).worst, chord);
        EXPECT_LT(s.triangles, grid.triangles) << chord;
    }
}

// One face over the whole of a patch whose sides are straight: a control net of
// n x n points (u fastest) of degree n - 1 both ways, its corners the body's vertices.
struct PatchCASE {
    const char* name;
    int n;               // control points each way
    std::vector<P3> net; // n * n points, u fastest
    double chord;        // the accuracy asked for
    double areaError;    // relative, allowed
};

// A bilinear net raised to n x n: the corners a, b (along u), c (along v), d.
std::vector<P3> BilinearNet(const P3& a, const P3& b, const P3& c, const P3& d, int n)
{
    std::vector<P3> net;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const double s = double(i) / (n - 1), t = double(j) / (n - 1);
            P3 p;
            for (size_t k = 0; k < 3; ++k)
                p[k] = (1 - s) * (1 - t) * a[k] + s * (1 - t) * b[k] + (1 - s) * t * c[k] + s * t * d[k];
            net.push_back(p);
        }
    return net;
}

// The patch over an n x n control net (u fastest) of degree n - 1 both ways, taken
// for a general surface; null when it cannot be made.
KxrPTR<KxgeomBSPLsrf> NetPatch(const std::vector<P3>& net, int n)
{
    const P3 a = net[0], b = net[size_t(n - 1)], cc = net[size_t(n * (n - 1))], d = net.back();
    std::vector<double> corners;
    for (const P3* p : {&a, &b, &cc, &d})
        corners.insert(corners.end(), p->begin(), p->end());
    KxrPTR<KxgeomBSPLsrf> srf = KxBsplBilinearGrid(corners.data(), 2, 2, false);
    if (!srf)
        return srf;
    if (n > 2)
        srf = srf->ElevateDegree(0, n - 1)->ElevateDegree(1, n - 1);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            std::copy_n(net[size_t(j * n + i)].data(), 3, srf->Ctlpt(i, j));
    srf->SetAnalySrf(nullptr, false);
    srf->kind = KxgeomBSPLsrf::KIND_GENERAL;
    srf->ClearCaches();
    return srf;
}

// A face of b on srf over the parameter rectangle r = {u0, u1, v0, v1} (b's vertices 0 to 3
// its corners, counter-clockwise), meshed to the chord (0: the model's fineness): the mesh
// within the chord, its area within areaError of exact. Null when the face failed.
std::unique_ptr<KxtessBODY> MeshRectFace(PolyBody& b, KxgeomBSPLsrf* srf, const std::array<double, 4>& r,
                                         double chord, double exact, double areaError, MeshStats& s)
{
    b.FaceWith(srf, {{0, 1, kxtest::Line2(r[0], r[2], r[1], r[2])},
                     {1, 2, kxtest::Line2(r[1], r[2], r[1], r[3])},
                     {2, 3, kxtest::Line2(r[1], r[3], r[0], r[3])},
                     {3, 0, kxtest::Line2(r[0], r[3], r[0], r[2])}});
    Kxtolerances tol;
    auto t = KxTessBodyForExport(*b.body, 4.0, tol, {chord, 0.0}, false);
    EXPECT_EQ(t->FailedCount(), 0u);
    if (t->FailedCount() != 0)
        return nullptr;
    s = Stats(*t);
    if (chord > 0.0)
        EXPECT_LE(kxtesscheck::CheckTessBody(*t, chord).worst, chord);
    EXPECT_NEAR(s.area, exact, areaError * exact);
    return t;
}

class TessPatch : public ::testing::TestWithParam<PatchCASE>
{
};

// Straight sides and straight control rows, yet the sheet turns between them:
// the mesh keeps every triangle's centroid within the chord and the area close.
TEST_P(TessPatch, InsideOfEveryCellFollowsTheSurface)
{
    const PatchCASE& c = GetParam();
    const int n = c.n;
    KxrPTR<KxgeomBSPLsrf> srf = NetPatch(c.net, n);
    ASSERT_TRUE(srf);
    const double u0 = srf->RangeStart(0), u1 = srf->RangeEnd(0), v0 = srf->RangeStart(1),
                 v1 = srf->RangeEnd(1);
    PolyBody b({c.net[0], c.net[size_t(n - 1)], c.net.back(), c.net[size_t(n * (n - 1))]});
    const double exact = SurfaceArea(*srf);
    MeshStats s;
    ASSERT_TRUE(MeshRectFace(b, srf.get(), {u0, u1, v0, v1}, c.chord, exact, c.areaError, s));
    std::printf("[ PATCH    ] %s: %zu triangles, area %.6f exact %.6f\n", c.name, s.triangles, s.area, exact);
}

INSTANTIATE_TEST_SUITE_P(
    TessExport, TessPatch,
    ::testing::Values(
        // A long strip whose far side rises: every line of the net is straight.
        PatchCASE{"twistedRuled", 2, BilinearNet({0, 0, 0}, {4, 0, 0}, {0, 1, 0}, {4, 1, 1.2}, 2), 0.0, 4e-3},
        // The saddle z = xy / 2 on [-1, 1] x [-1, 1] as a biquadratic net.
        PatchCASE{"hyperbolicParaboloid", 3,
                  BilinearNet({-1, -1, 0.5}, {1, -1, -0.5}, {-1, 1, -0.5}, {1, 1, 0.5}, 3), 0.0, 3e-3},
        PatchCASE{"flat", 3, BilinearNet({0, 0, 0}, {2, 0, 0}, {0, 1.5, 0}, {2, 1.5, 0}, 3), 0.0, 1e-9}),
    [](const auto& info) { return std::string(info.param.name); });

// A face trimmed to a part of its sheet: the saddle z = xy / 2 over [-1, 1] x [-1, 1]
// (biquadratic, its parameter lines straight) bounded by the parameter rectangle
// [u0, u1] x [v0, v1] inside it, away from the sheet's knots and sides. The mesh stays
// inside the trim: its area is the trimmed part's within what the chord allows.
struct TrimCASE {
    const char* name;
    double u0, u1, v0, v1;
    double chord;        // the accuracy asked for (0: the model's own fineness)
    double areaError;    // relative, allowed
    double splitGap = 0; // > 0: grid lines at the middle of both ranges and this part of the range beyond
};

class TessTrimmedPatch : public ::testing::TestWithParam<TrimCASE>
{
};

TEST_P(TessTrimmedPatch, MeshAreaIsTheTrimmedArea)
{
    const TrimCASE& c = GetParam();
    const std::vector<P3> net = BilinearNet({-1, -1, 0.5}, {1, -1, -0.5}, {-1, 1, -0.5}, {1, 1, 0.5}, 3);
    KxrPTR<KxgeomBSPLsrf> srf = NetPatch(net, 3);
    ASSERT_TRUE(srf);
    if (c.splitGap > 0.0) {
        bool fromCache = false;
        KxmeshINFO& info = KxSrfMeshInfo(*srf, fromCache, 4.0);
        for (int d = 0; d < 2; ++d) {
            const double lo = srf->RangeStart(d), span = srf->RangeEnd(d) - lo;
            info.AddSplitValues(d, {lo + 0.5 * span, lo + (0.5 + c.splitGap) * span});
        }
    }
    const double ru0 = srf->RangeStart(0), ru1 = srf->RangeEnd(0), rv0 = srf->RangeStart(1),
                 rv1 = srf->RangeEnd(1);
    const double u0 = ru0 + c.u0 * (ru1 - ru0), u1 = ru0 + c.u1 * (ru1 - ru0);
    const double v0 = rv0 + c.v0 * (rv1 - rv0), v1 = rv0 + c.v1 * (rv1 - rv0);
    auto at = [&](double u, double v) {
        const double uv[2] = {u, v};
        P3 p;
        srf->EvalDerivsUV(uv, 0, p.data(), nullptr, false);
        return p;
    };
    const std::vector<P3> q = {at(u0, v0), at(u1, v0), at(u1, v1), at(u0, v1)};
    PolyBody b(q);
    const double exact = SurfaceArea(*srf, u0, u1, v0, v1);
    MeshStats s;
    const auto t = MeshRectFace(b, srf.get(), {u0, u1, v0, v1}, c.chord, exact, c.areaError, s);
    ASSERT_TRUE(t);
    // Inside the trim every side is shared: the sides used once make up its four edges.
    double edges = 0.0;
    for (size_t k = 0; k < 4; ++k) {
        const P3 d = kxtest::Sub(q[(k + 1) % 4], q[k]);
        edges += std::sqrt(Dot(d, d));
    }
    EXPECT_NEAR(BoundaryLength(*t), edges, 1e-9 * edges);
    std::printf("[ TRIM     ] %s: %zu triangles, area %.6f exact %.6f\n", c.name, s.triangles, s.area, exact);
}

INSTANTIATE_TEST_SUITE_P(
    TessExport, TessTrimmedPatch,
    ::testing::Values(TrimCASE{"middle", 0.23, 0.71, 0.17, 0.83, 0.0, 3e-3},
                      TrimCASE{"middleToTheChord", 0.23, 0.71, 0.17, 0.83, 0.002, 2e-3},
                      TrimCASE{"nearOneSide", 0.004, 0.5, 0.31, 0.996, 0.0, 3e-3},
                      TrimCASE{"thinStrip", 0.1, 0.9, 0.48, 0.53, 0.0, 3e-3},
                      TrimCASE{"thinStripToTheChord", 0.1, 0.9, 0.48, 0.53, 0.002, 4e-3},
                      // Grid lines closer than the same-place distance, each crossed by the trim.
                      TrimCASE{"acrossTwoNearGridLines", 0.23, 0.71, 0.17, 0.83, 0.0, 3e-3, 1e-4},
                      TrimCASE{"acrossTwoNearGridLinesToTheChord", 0.23, 0.71, 0.17, 0.83, 0.002, 2e-3,
                               1e-4}),
    [](const auto& info) { return std::string(info.param.name); });

// Arch edges whose curves pass under the arch (by less than half the chord) and keep the chord
// against their own spans unsplit, while the arch itself bows out of those spans past it: the
// sides of the arch's facets along the edges lie within the chord of the arch all the same, and
// the box stays closed.
TEST(TessExport, EdgeSpansKeepTheChordAgainstTheirFaces)
{
    const struct {
        double h, under, chord;
    } cases[] = {
        {0.15, 0.0, 0.11}, // curve on the arch: sagitta 0.15 over the whole edge, cut
        {0.15, 0.1, 0.11}, // curve's sagitta 0.10, the arch's 0.15
        {0.3, 0.2, 0.21},  // curve's 0.20, the arch's 0.30
        {0.3, 0.1, 0.06},  // cut for the curve, not yet for the arch
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.h << " under " << c.under << " at " << c.chord);
        kxtest::ArchedBox b(c.h, 0.0, c.under);
        Kxtolerances tol;
        const auto t = KxTessBodyForExport(*b.body, 2.5, tol, {c.chord, 0.0}, false);
        ASSERT_EQ(t->FailedCount(), 0u);
        const kxtesscheck::KxtessCHECK k = kxtesscheck::CheckTessBody(*t, c.chord);
        EXPECT_EQ(k.open + k.over, 0u);
        EXPECT_LE(k.worst, c.chord);
    }
}

// Curved edges shared by a curved face and trimmed planar faces: both sides use
// the same points after refinement.
TEST(TessExport, ArchedBoxSharesItsCurvedEdges)
{
    for (const double chord : {1e-2, 1e-3, 1e-4}) {
        SCOPED_TRACE(chord);
        kxtest::ArchedBox b(0.5);
        // Bottom and end walls 4 each, the arched walls 4 + 4h/3; the arch from its surface.
        const double exact = 3 * 4 + 2 * (4 + 4 * b.h / 3) + SurfaceArea(*b.faces.back()->GetSurface());
        Kxtolerances tol;
        std::set<Tri> first;
        for (const bool parallel : {false, true}) {
            const auto t = KxTessBodyForExport(*b.body, 2.5, tol, {chord, 0.0}, parallel);
            ASSERT_EQ(t->FailedCount(), 0u) << t->FailureText(3) << t->FailureText(4) << t->FailureText(5);
            const MeshStats s = Stats(*t);
            ExpectClosedAndOriented(s);
            EXPECT_NEAR(s.area, exact, std::max(1e-4 * exact, 2.0 * chord * 8.0));
            EXPECT_GT(s.volume, 8.0);
            // The arch edges were refined to the chord: more than their two ends.
            const auto* arch = t->EdgePoints(b.edges[{4, 5}].get());
            ASSERT_NE(arch, nullptr);
            EXPECT_GT(arch->size(), 2u);
            if (parallel)
                EXPECT_EQ(TriangleSet(*t), first);
            else
                first = TriangleSet(*t);
        }
    }
}

// A plane face over a gentle cubic S from (0, 0, 0) to (3s, 0, 0) through control points
// (s, as, 0) and (2s, -as, 0), whose middle lies on the chord between its ends while its quarters
// lie 0.28 as off it, closed by three lines through (3s, hs, 0) and (0, hs, 0).
struct SfaceBODY {
    kxtest::PolyBody b;
    const KxdbEDGE* s = nullptr;

    SfaceBODY(double scale, double a, double h)
        : b({{0, 0, 0}, {3 * scale, 0, 0}, {3 * scale, h * scale, 0}, {0, h * scale, 0}})
    {
        auto cubic = [scale](std::array<double, 3> p0, std::array<double, 3> p1, std::array<double, 3> p2,
                             std::array<double, 3> p3, int dim) {
            for (auto* p : {&p0, &p1, &p2, &p3})
                for (double& x : *p)
                    x *= scale;
            KxrPTR<KxgeomBSPLcrv> c = KxBsplLineSeg(p0.data(), p3.data(), 3, dim);
            std::copy_n(p1.data(), dim, c->Ctlpt(1));
            std::copy_n(p2.data(), dim, c->Ctlpt(2));
            return c;
        };
        b.edges[{0, 1}].reset(new KxdbEDGE(b.v[0].get(), b.v[1].get(),
                                           cubic({0, 0, 0}, {1, a, 0}, {2, -a, 0}, {3, 0, 0}, 3).get(),
                                           b.model.NameTable()));
        s = b.edges[{0, 1}].get();
        // The plane z = 0 from y = -2s, (u, v) = (x, y + 2s).
        const double O[3] = {0, -2 * scale, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0};
        const double top = (2 + h) * scale, right = 3 * scale, base = 2 * scale;
        b.FaceWith(KxgeomBSPLsrf::MakeRectangle(O, right, X, top, Y).get(),
                   {{0, 1, cubic({0, 2, 0}, {1, 2 + a, 0}, {2, 2 - a, 0}, {3, 2, 0}, 2)},
                    {1, 2, kxtest::Line2(right, base, right, top)},
                    {2, 3, kxtest::Line2(right, top, 0, top)},
                    {3, 0, kxtest::Line2(0, top, 0, base)}});
    }

    // The largest distance of the S from the straight steps between its points.
    double Worst(const KxtessBODY& t) const
    {
        const auto* pts = t.EdgePoints(s);
        if (!pts || pts->size() < 2)
            return INFINITY;
        const KxgeomBSPLcrv& c = *s->Crv();
        auto off = [](const double* p, const double* a, const double* b) {
            const P3 ab = Sub(P3{b[0], b[1], b[2]}, P3{a[0], a[1], a[2]});
            const P3 ap = Sub(P3{p[0], p[1], p[2]}, P3{a[0], a[1], a[2]});
            const double f = std::clamp(Dot(ap, ab) / Dot(ab, ab), 0.0, 1.0);
            const P3 d = Sub(ap, P3{f * ab[0], f * ab[1], f * ab[2]});
            return std::sqrt(Dot(d, d));
        };
        double worst = 0.0;
        for (size_t k = 0; k + 1 < pts->size(); ++k) {
            const double ta = k == 0 ? c.RangeStart() : (*pts)[k]->param;
            const double tb = k + 2 == pts->size() ? c.RangeEnd() : (*pts)[k + 1]->param;
            for (int j = 1; j < 32; ++j) {
                double d[6];
                c.EvalDerivs(ta + (tb - ta) * j / 32.0, 0, d, false, false);
                worst = std::max(worst, off(d, (*pts)[k]->Rep()->point, (*pts)[k + 1]->Rep()->point));
            }
        }
        return worst;
    }
};

// An edge whose middle lies on the chord between its ends is still split: its points hold the
// curve within the chord between every two.
TEST(TessExport, AnEdgeWhoseMiddleLiesOnItsChordIsStillSplitToTheChord)
{
    const double chord = 1e-3;
    SfaceBODY f(1.0, 0.01, 3.0);
    Kxtolerances tol;
    const auto t = KxTessBodyForExport(*f.b.body, 3.0, tol, {chord, 0.0}, false);
    ASSERT_EQ(t->FailedCount(), 0u) << t->FailureText(0);
    EXPECT_LE(f.Worst(*t), chord);
}

// The same face a thousandth the size and a tenth as high (a sliver of a body far smaller than
// a unit): the S's points keep their own places. They are not taken for the face's other
// vertices, a few hundred times the chord away (which left a face of such slivers as a few
// triangles between its vertices, far off its surface).
TEST(TessExport, EdgePointsOfASmallBodyAreNotTakenForItsOtherVertices)
{
    const double chord = 5e-5;
    SfaceBODY f(1e-3, 1.0, 0.3);
    Kxtolerances tol;
    const auto t = KxTessBodyForExport(*f.b.body, 3e-3, tol, {chord, 0.0}, false);
    ASSERT_EQ(t->FailedCount(), 0u) << t->FailureText(0);
    const auto* pts = t->EdgePoints(f.s);
    ASSERT_NE(pts, nullptr);
    ASSERT_GT(pts->size(), 2u);
    for (const KxdispBDRYpt* p : *pts)
        EXPECT_EQ(p->Rep(), p);
    EXPECT_LE(f.Worst(*t), chord);
}

// An edge whose curve stays at its start vertex over a stretch of its parameters (within a hair
// of it) before it leaves: its points in that stretch are the vertex, not points of their own a
// hair beside it, which one face would keep and the other drop. A table of stretches.
TEST(TessExport, EdgeStayingAtItsVertexGivesNoPointsBesideIt)
{
    const struct {
        const char* name;
        std::vector<std::array<double, 3>> lingering; // the curve's points at its vertex
    } cases[] = {
        {"still", {{0, 0, 0}, {0, 0, 0}}},
        {"a hair out and back", {{1e-9, 0, 0}, {0, 0, 0}}},
        {"a hair across", {{0, 1e-9, 0}, {1e-9, 1e-9, 0}, {2e-9, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kxtest::PolyBody b({{0, 0, 0}, {3, 0, 0}, {3, 3, 0}, {0, 3, 0}});
        std::vector<double> xyz{0, 0, 0}, uv{0, 2};
        for (const auto& p : c.lingering) {
            xyz.insert(xyz.end(), p.begin(), p.end());
            uv.insert(uv.end(), {p[0], p[1] + 2});
        }
        for (const double x : {1.0, 2.0, 3.0}) {
            const double y = x == 3.0 ? 0.0 : 0.1 * (x - 1.5);
            xyz.insert(xyz.end(), {x, y, 0});
            uv.insert(uv.end(), {x, y + 2});
        }
        const int n = static_cast<int>(xyz.size() / 3);
        b.edges[{0, 1}].reset(new KxdbEDGE(b.v[0].get(), b.v[1].get(),
                                           KxBsplPolyline(xyz.data(), n, 3, 3).get(), b.model.NameTable()));
        const double O[3] = {0, -2, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0};
        b.FaceWith(KxgeomBSPLsrf::MakeRectangle(O, 3, X, 5, Y).get(),
                   {{0, 1, KxBsplPolyline(uv.data(), n, 2, 2)},
                    {1, 2, kxtest::Line2(3, 2, 3, 5)},
                    {2, 3, kxtest::Line2(3, 5, 0, 5)},
                    {3, 0, kxtest::Line2(0, 5, 0, 2)}});
        Kxtolerances tol;
        const auto t = KxTessBodyForExport(*b.body, 3.0, tol, {0.0, 0.0}, false);
        ASSERT_EQ(t->FailedCount(), 0u) << t->FailureText(0);
        const auto* pts = t->EdgePoints(b.edges[{0, 1}].get());
        ASSERT_NE(pts, nullptr);
        ASSERT_GE(pts->size(), 2u);
        for (size_t k = 1; k + 1 < pts->size(); ++k) {
            const KxdispBDRYpt* p = (*pts)[k]->Rep();
            if (p != pts->front())
                EXPECT_GT(std::hypot(p->point[0], p->point[1], p->point[2]), 1e-6) << "point " << k;
        }
    }
}

// The area enclosed by a closed plane curve (Green's formula, Gauss points).
double EnclosedArea(const KxgeomBSPLcrv& c)
{
    const int n = 400;
    const double t0 = c.RangeStart(), h = (c.RangeEnd() - t0) / n;
    double a = 0.0;
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 4; ++k) {
            double d[6];
            c.EvalDerivs(t0 + h * (i + 0.5 + 0.5 * x[k]), 1, d, false, false);
            a += 0.5 * w[k] * 0.5 * h * (d[0] * d[4] - d[1] * d[3]);
        }
    return std::abs(a);
}

// A seam used twice by one loop, a pole with its degenerate use, a closed edge
// and a planar face trimmed by it: watertight and oriented outwards.
TEST(TessExport, ConeWithSeamAndPole)
{
    for (const double chord : {1e-2, 1e-3}) {
        SCOPED_TRACE(chord);
        kxtest::ConeBody b(1.5);
        const double exact = SurfaceArea(*b.faces[0]->GetSurface()) + EnclosedArea(*kxtest::ConeBase(3));
        Kxtolerances tol;
        std::set<Tri> first;
        for (const bool parallel : {false, true}) {
            const auto t = KxTessBodyForExport(*b.body, 2.0, tol, {chord, 0.0}, parallel);
            ASSERT_EQ(t->FailedCount(), 0u) << t->FailureText(0) << t->FailureText(1);
            const MeshStats s = Stats(*t);
            ExpectClosedAndOriented(s);
            EXPECT_NEAR(s.area, exact, std::max(1e-4 * exact, 2.0 * chord * 8.0));
            EXPECT_GT(s.volume, 0.0);
            if (parallel)
                EXPECT_EQ(TriangleSet(*t), first);
            else
                first = TriangleSet(*t);
        }
    }
}

struct RoundCase {
    const char* name;
    double chord;
    double angle;
};

class TessRoundBody : public ::testing::TestWithParam<RoundCase>
{
};

// Seams, closed edges, poles and trimmed planes: watertight, outward, within
// the accuracy of the exact area and volume, the same inline and in parallel.
TEST_P(TessRoundBody, CylinderAndSphere)
{
    const RoundCase& c = GetParam();
    constexpr double kPi = 3.14159265358979323846;
    struct Body {
        std::unique_ptr<PolyBody> body;
        double area, volume, size;
    };
    std::vector<Body> bodies;
    bodies.push_back({std::make_unique<CylinderBody>(1.0, 2.0), 6 * kPi, 2 * kPi, 2.0});
    bodies.push_back({std::make_unique<CylinderBody>(1.0, 2.0, true), 6 * kPi, 2 * kPi, 2.0});
    bodies.push_back({std::make_unique<SphereBody>(1.5), 4 * kPi * 2.25, 4.0 / 3.0 * kPi * 3.375, 3.0});
    for (const Body& b : bodies) {
        Kxtolerances tol;
        std::set<Tri> first;
        for (const bool parallel : {false, true}) {
            SCOPED_TRACE(parallel ? "parallel" : "inline");
            const auto t = KxTessBodyForExport(*b.body->body, b.size, tol, {c.chord, c.angle}, parallel);
            ASSERT_EQ(t->FailedCount(), 0u) << t->FailureText(0);
            const MeshStats s = Stats(*t);
            ExpectClosedAndOriented(s);
            // Chords cut inside the body: a little less area, hardly more.
            const double slack = c.chord > 0.0 ? 4.0 * c.chord / b.size * 2.0 : 0.02;
            EXPECT_LT(s.area, b.area * (1 + 0.1 * slack));
            EXPECT_GT(s.area, b.area * (1 - slack));
            EXPECT_GT(s.volume, b.volume * (1 - 3 * slack));
            // Every corner and centroid within the chord, the fans round a
            // sphere's poles included.
            if (c.chord > 0.0)
                if (c.chord > 0.0)
                    EXPECT_LE(kxtesscheck::CheckTessBody(*t, c.chord).worst, c.chord);
            if (parallel)
                EXPECT_EQ(TriangleSet(*t), first);
            else
                first = TriangleSet(*t);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Bodies, TessRoundBody,
                         ::testing::Values(RoundCase{"sampleGrid", 0.0, 0.0}, RoundCase{"chord", 1e-3, 0.0},
                                           RoundCase{"fineChord", 3e-4, 0.0}, RoundCase{"angle", 0.0, 0.1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A sphere whose face carries, besides its own loop, a loop that bounds nothing (as a reader's
// loops may come): one degenerate use walking part of a pole's side, or a meridian edge walked up
// and back down along one pcurve (a slit). The sphere meshes closed with its whole area, over the
// sample grid and at an accuracy.
TEST(TessExport, LoopsThatBoundNothingArePassedOver)
{
    constexpr double kPi = 3.14159265358979323846;
    struct CASE {
        const char* name;
        int pole;        // the pole use's vertex: 0 the south pole (v = 0), 1 the north pole (v = 2);
                         // -1: a slit along the meridian u = from
        double from, to; // the u the pole use walks
        double chord;
    };
    const CASE cases[] = {
        {"half the south pole's side", 0, 4.0, 2.0, 0.0},
        {"half the north pole's side", 1, 2.0, 4.0, 0.0},
        {"part of the south pole's side", 0, 3.0, 0.5, 1e-3},
        {"the north pole's side", 1, 0.0, 4.0, 1e-3},
        {"a slit up a meridian and back", -1, 1.0, 0.0, 0.0},
        {"a slit at an accuracy", -1, 2.5, 0.0, 1e-3},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        SphereBody b(1.5);
        KxnameTABLE* t = b.model.NameTable();
        KxdbLOOP* extra = new KxdbLOOP(t);
        KxrPTR<KxdbEDGE> meridian;
        if (c.pole >= 0) {
            const double v = 2.0 * c.pole;
            new KxdbEDGEuse(b.v[size_t(c.pole)].get(), extra, kxtest::Line2(c.from, v, c.to, v).get(), t);
        } else {
            meridian.reset(new KxdbEDGE(b.v[0].get(), b.v[1].get(),
                                        b.faces[0]->GetSurface()->IsoCrv(c.from, 1).get(), t));
            (new KxdbEDGEuse(meridian.get(), extra, nullptr, true, t))
                ->AddPcurve(kxtest::Line2(c.from, 0, c.from, 2).get());
            (new KxdbEDGEuse(meridian.get(), extra, meridian->RepEu(), false, t))
                ->AddPcurve(kxtest::Line2(c.from, 2, c.from, 0).get());
        }
        b.faces[0]->AddLoop(extra);
        Kxtolerances tol;
        const auto tess = KxTessBodyForExport(*b.body, 3.0, tol, {c.chord, 0.0}, false);
        ASSERT_EQ(tess->FailedCount(), 0u) << tess->FailureText(0);
        const MeshStats s = Stats(*tess);
        ExpectClosedAndOriented(s);
        const double area = 4 * kPi * 2.25, slack = c.chord > 0.0 ? 8.0 * c.chord / 3.0 : 0.02;
        EXPECT_LT(s.area, area * (1 + 0.1 * slack));
        EXPECT_GT(s.area, area * (1 - slack));
    }
}

// A square plate with a circular hole trimmed by a closed edge: the area of
// the plate less the hole, the boundary of both; a loop marked as of zero
// area is passed over.
TEST(TessExport, PlateWithRoundHole)
{
    constexpr double kPi = 3.14159265358979323846;
    for (const auto& [zeroArea, cubic] :
         {std::pair{false, false}, std::pair{true, false}, std::pair{false, true}}) {
        SCOPED_TRACE(zeroArea);
        SCOPED_TRACE(cubic);
        PolyBody b({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {3, 2, 0}});
        KxdbFACE* f = b.Face({0, 1, 2, 3});
        KxnameTABLE* t = b.model.NameTable();
        // The hole's circle about (2, 2) from (3, 2, 0), used clockwise by the plate.
        KxrPTR<KxgeomBSPLcrv> c3 = Circle(1.0, 0.0);
        KxrPTR<KxgeomBSPLcrv> uv = Circle(1.0, 0.0, true);
        for (int i = 0; i < 9; ++i) {
            double* p = c3->Ctlpt(i);
            p[0] += 2 * p[3];
            p[1] += 2 * p[3];
        }
        uv->Reverse();
        // A cubic pcurve: a hole the parameter-space chain cannot take.
        if (cubic)
            uv = uv->ElevateDegree(3);
        KxrPTR<KxdbEDGE> e(new KxdbEDGE(b.v[4].get(), b.v[4].get(), c3.get(), t));
        KxrPTR<KxdbLOOP> hole(new KxdbLOOP(t));
        (new KxdbEDGEuse(e.get(), hole.get(), nullptr, false, t))->AddPcurve(uv.get());
        hole->zeroArea = zeroArea ? 1 : 0;
        f->AddLoop(hole.get());
        Kxtolerances tol;
        const auto tess = KxTessBodyForExport(*b.body, 4.0, tol, {1e-4, 0.0});
        ASSERT_EQ(tess->FailedCount(), 0u) << tess->FailureText(0);
        const MeshStats s = Stats(*tess);
        EXPECT_EQ(s.normalsAgainst, 0u);
        if (zeroArea) {
            EXPECT_NEAR(s.area, 16.0, 1e-9);
            EXPECT_NEAR(BoundaryLength(*tess), 16.0, 1e-9);
        } else {
            EXPECT_NEAR(s.area, 16.0 - kPi, 1e-3);
            EXPECT_NEAR(BoundaryLength(*tess), 16.0 + 2 * kPi, 1e-3);
        }
    }
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

const char kDistanceLine[] = "への距離 >精度 距離 = ";
const char kDepthLine[] = "改良点が多すぎます。 精度値を大きくする必要があります。";

TEST(TessLog, DistanceLinesStopAtTheBudgetAndTheDepthWarningComesOnce)
{
    std::ostringstream out;
    KxGetMsgStream() = KxmsgSTREAM(&out);
    PolyBody b(CubeCorners(1.0));
    AddCubeFaces(b);
    KxtessLOG log(4);
    for (int i = 0; i < 6; ++i)
        log.DistanceWarning(b.edges.begin()->second.get(), b.faces[0].get(), 0.5);
    for (int i = 0; i < 3; ++i)
        log.DepthWarning();
    EXPECT_EQ(Count(out.str(), kDistanceLine), 4u) << out.str();
    EXPECT_EQ(Count(out.str(), kDepthLine), 1u) << out.str();
    EXPECT_EQ(log.BudgetLeft(), 0);
    // Without a budget nothing is written.
    out.str("");
    KxtessLOG silent;
    silent.DistanceWarning(b.edges.begin()->second.get(), b.faces[0].get(), 0.5);
    EXPECT_EQ(out.str(), "");
    KxResetMsgStream();
}

// Each run has its log: the depth warning comes once in every run, not once in the process.
TEST(TessLog, EveryRunGetsItsOwnDepthWarning)
{
    std::ostringstream out;
    KxGetMsgStream() = KxmsgSTREAM(&out);
    for (int run = 0; run < 2; ++run) {
        KxtessLOG log(4);
        for (int i = 0; i < 3; ++i)
            log.DepthWarning();
    }
    EXPECT_EQ(Count(out.str(), kDepthLine), 2u) << out.str();
    KxResetMsgStream();
}

// An angle finer than eleven halvings of a curved edge reach: every job run on its own warns
// once, two jobs of one run (one log) once between them. (The faces are marked tiny and passed
// over: only the edges are refined.)
TEST(TessLog, DepthWarningOncePerJobOrPerRun)
{
    std::ostringstream out;
    KxGetMsgStream() = KxmsgSTREAM(&out);
    kxtest::ArchedBox b(0.5);
    for (const auto& f : b.faces)
        f->tiny = 1;
    Kxtolerances tol;
    const KxtessACCURACY tooFine{10.0, 1e-9};
    for (int job = 0; job < 2; ++job)
        EXPECT_EQ(KxTessBodyForExport(*b.body, 2.5, tol, tooFine, false)->FailedCount(), 0u);
    EXPECT_EQ(Count(out.str(), kDepthLine), 2u) << out.str();
    out.str("");
    KxtessLOG run(4);
    for (int job = 0; job < 2; ++job)
        EXPECT_EQ(KxTessBodyForExport(*b.body, 2.5, tol, tooFine, false, &run)->FailedCount(), 0u);
    EXPECT_EQ(Count(out.str(), kDepthLine), 1u) << out.str();
    KxResetMsgStream();
}

TEST(TessLog, EdgesOffTheirFacesAreNamed)
{
    std::ostringstream out;
    KxGetMsgStream() = KxmsgSTREAM(&out);
    // The walls' pcurves bulge 0.2 more than the arch curves: each arch edge lies
    // about 0.1 off its wall, and on the arch itself.
    kxtest::ArchedBox b(0.5, 0.2);
    Kxtolerances tol;
    KxtessLOG log(4);
    const auto t = KxTessBodyForExport(*b.body, 2.5, tol, {1e-3, 0.0}, false, &log);
    EXPECT_EQ(t->FailedCount(), 0u);
    EXPECT_EQ(Count(out.str(), kDistanceLine), 2u) << out.str();
    EXPECT_EQ(log.BudgetLeft(), 2);
    EXPECT_EQ(&t->Log(), &log);
    // A job given no log has its own, without distance lines.
    out.str("");
    const auto alone = KxTessBodyForExport(*b.body, 2.5, tol, {1e-3, 0.0}, false);
    EXPECT_NE(&alone->Log(), &log);
    EXPECT_EQ(Count(out.str(), kDistanceLine), 0u) << out.str();
    KxResetMsgStream();
}

TEST(TessExport, InlineAndParallelGiveTheSameFacets)
{
    KxSetCoreCount(4);
    PolyBody b(CubeCorners(3.0));
    AddCubeFaces(b, 2);
    Kxtolerances tol;
    const auto serial = KxTessBodyForExport(*b.body, 3.0, tol, {}, false);
    const auto parallel = KxTessBodyForExport(*b.body, 3.0, tol, {}, true);
    EXPECT_EQ(TriangleSet(*serial), TriangleSet(*parallel));
    EXPECT_FALSE(TriangleSet(*serial).empty());
    KxSetCoreCount(0);
}

// A face that should have triangles but comes out with none is a failure
// that names it, never a silent hole: a square whose four corners and edges
// have all collapsed onto one point beside a sound face.
TEST(TessExport, FaceWithoutFacetsIsMarkedFailed)
{
    PolyBody b({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 2, 2}, {2, 2, 2}, {2, 2, 2}, {2, 2, 2}});
    b.Face({0, 1, 2, 3});
    KxnameTABLE* t = b.model.NameTable();
    for (int k = 0; k < 4; ++k) {
        const int a = 4 + k, c = 4 + (k + 1) % 4;
        b.edges[{std::min(a, c), std::max(a, c)}].reset(
            new KxdbEDGE(b.v[size_t(a)].get(), b.v[size_t(c)].get(), nullptr, t));
    }
    const double o[3] = {2, 2, 2}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    KxrPTR<KxgeomBSPLsrf> srf = KxgeomBSPLsrf::MakeRectangle(o, 1.0, x, 1.0, y);
    b.FaceWith(srf.get(), {{4, 5, kxtest::Line2(0, 0, 1, 0)},
                           {5, 6, kxtest::Line2(1, 0, 1, 1)},
                           {6, 7, kxtest::Line2(1, 1, 0, 1)},
                           {7, 4, kxtest::Line2(0, 1, 0, 0)}});
    Kxtolerances tol;
    for (const bool parallel : {false, true}) {
        const auto m = KxTessBodyForExport(*b.body, 1.0, tol, {}, parallel);
        ASSERT_EQ(m->FaceCount(), 2u);
        EXPECT_FALSE(m->FailedP(0));
        EXPECT_FALSE(m->Facets(0).empty());
        EXPECT_TRUE(m->Facets(1).empty());
        EXPECT_TRUE(m->FailedP(1));
        EXPECT_EQ(m->FailureText(1), "face meshing gave no facets");
    }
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
    // Inside the face every edge is shared; the pieces used once make up the
    // outer and the inner boundary.
    EXPECT_NEAR(BoundaryLength(*t), 16.0 + 8.0, 1e-9);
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
        const auto t = KxTessBodyForExport(*b.body, 1.0, tol, {}, parallel);
        EXPECT_EQ(t->FailedCount(), 1u);
        EXPECT_TRUE(t->FailedP(4));
        EXPECT_TRUE(t->Facets(4).empty());
        EXPECT_EQ(Stats(*t).triangles, 10u);
    }
}

} // namespace

namespace
{

// How many pieces a span of an edge is cut into, by how far the curve leaves its chord.
TEST(TessEdgeSplit, PiecesFollowTheDeviation)
{
    const struct {
        double deviation, chord;
        int pieces;
    } cases[] = {
        {0.5, 1.0, 1},  {1.0, 1.0, 3},   {9.0, 1.0, 3},   {9.5, 1.0, 5}, {50.0, 1.0, 5},
        {51.0, 1.0, 7}, {100.0, 1.0, 7}, {101.0, 1.0, 9}, {1e6, 1.0, 9}, {5.0, 0.0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deviation);
        EXPECT_EQ(kxtess::CrvSpanPieces(c.deviation, c.chord), c.pieces);
    }
}

// A quarter of a unit circle (leaving its chord by 1 - cos 45 = 0.293) and the whole circle as
// one closed span: the first cut makes equal pieces by the deviation, and every piece of the
// result holds the curve within the chord.
TEST(TessEdgeSplit, ArcSpansAreCutIntoEqualPiecesUntilTheChordHolds)
{
    const KxrPTR<KxgeomBSPLcrv> circle = Circle(1.0, 0.0);
    const struct {
        double t1, chord;
        int first; // pieces of the first cut
    } cases[] = {
        {1.0, 0.5, 1}, {1.0, 0.1, 3}, {1.0, 0.03, 5}, {1.0, 0.005, 7}, {1.0, 0.002, 9}, {4.0, 0.1, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.t1 << " at " << c.chord);
        KxtessLOG log;
        std::vector<double> out;
        kxtess::SplitCrvSpan(*circle, 0.0, c.t1, {c.chord, 0.0}, 0, log, out);
        ASSERT_TRUE(std::is_sorted(out.begin(), out.end()));
        if (c.first == 1) {
            EXPECT_TRUE(out.empty());
            continue;
        }
        for (int j = 1; j < c.first; ++j)
            EXPECT_NE(std::find(out.begin(), out.end(), j * c.t1 / c.first), out.end()) << j;
        std::vector<double> t{0.0};
        t.insert(t.end(), out.begin(), out.end());
        t.push_back(c.t1);
        for (size_t k = 0; k + 1 < t.size(); ++k) {
            EXPECT_LT(t[k], t[k + 1]);
            double a[3], b[3];
            circle->EvalDerivs(t[k], 0, a, false, false);
            circle->EvalDerivs(t[k + 1], 0, b, false, false);
            // The largest distance of the arc from its chord: the sagitta.
            const double half = 0.5 * std::hypot(b[0] - a[0], b[1] - a[1]);
            EXPECT_LE(1.0 - std::sqrt(std::max(0.0, 1.0 - half * half)), c.chord);
        }
    }
}

} // namespace

// Triangles of three boundary points that another face holds turned round are dropped in pairs:
// the sliver two faces close between three points of an edge where they meet at a fold. A
// triangle the same way round, one in the same face, and one with a corner inside its face stay;
// a third copy finds no partner left. Points of one group count as their representative.
TEST(TessExport, TrianglesTwoFacesHoldTurnedRoundAreDroppedInPairs)
{
    // Corners: indices 0-3 into four boundary points, -1 a point inside the face; point 3 stands
    // for point 2 (one group).
    using TRI = std::array<int, 3>;
    const struct {
        const char* what;
        std::vector<std::vector<TRI>> faces;
        std::vector<size_t> left; // triangles left in each face
    } cases[] = {
        {"turned round in two faces", {{{0, 1, 2}}, {{0, 2, 1}}}, {0, 0}},
        {"turned round, started elsewhere", {{{0, 1, 2}, {0, 2, -1}}, {{1, 0, 2}}}, {1, 0}},
        {"the same way round", {{{0, 1, 2}}, {{1, 2, 0}}}, {1, 1}},
        {"turned round in one face", {{{0, 1, 2}, {0, 2, 1}}}, {2}},
        {"a corner inside", {{{0, 1, -1}}, {{0, -1, 1}}}, {1, 1}},
        {"by the representative", {{{0, 1, 2}}, {{0, 3, 1}}}, {0, 0}},
        {"a third copy", {{{0, 1, 2}}, {{0, 2, 1}}, {{2, 1, 0}}}, {0, 0, 1}},
    };
    KxdispBDRYpt pts[4];
    for (int k = 0; k < 4; ++k)
        pts[k].point[0] = k;
    pts[3].point[0] = 2;
    pts[3].rep = &pts[2];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<KxtessFACETpt>> facets;
        for (const std::vector<TRI>& face : c.faces) {
            facets.emplace_back();
            for (const TRI& t : face)
                for (int k : t) {
                    KxtessFACETpt corner;
                    corner.bdry = k < 0 ? nullptr : &pts[k];
                    facets.back().push_back(corner);
                }
        }
        size_t before = 0, after = 0;
        for (const auto& f : facets)
            before += f.size() / 3;
        const size_t dropped = KxDropFoldedTrianglePairs(facets);
        for (size_t i = 0; i < facets.size(); ++i) {
            EXPECT_EQ(facets[i].size() / 3, c.left[i]) << "face " << i;
            after += facets[i].size() / 3;
        }
        EXPECT_EQ(dropped, before - after);
    }
}
