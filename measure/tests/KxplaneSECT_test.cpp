#include "measure/KxplaneSECT.h"

#include "foundation/KxgeomBOX.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "model/KxdbBREP.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxdrawPATH.h"
#include "model/KxrecFACETS.h"
#include "tessellation/tests/KxtestPOLYBODY.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

namespace
{

KxsecPLANE Plane(double x, double y, double z, double nx, double ny, double nz)
{
    KxsecPLANE p;
    const double o[3] = {x, y, z}, n[3] = {nx, ny, nz};
    EXPECT_TRUE(p.Through(o, n));
    return p;
}

double Length(const KxsecCHAIN& c)
{
    double l = 0.0;
    for (size_t i = 1; i < c.points.size(); ++i)
        l += std::hypot(c.points[i][0] - c.points[i - 1][0], c.points[i][1] - c.points[i - 1][1],
                        c.points[i][2] - c.points[i - 1][2]);
    return l;
}

struct TriangleCASE {
    const char* name;
    double z[3]; // heights of the corners (0,0), (1,0), (0,1) against the plane z = 0
    bool cut;
    double a[3], b[3];
};

TEST(PlaneSection, TrianglesAreCutOnlyWhereTheyCrossThePlane)
{
    const TriangleCASE cases[] = {
        {"crossing", {-1, 1, 1}, true, {0.5, 0, 0}, {0, 0.5, 0}},
        {"through a corner", {0, 1, -1}, true, {0, 0, 0}, {0.5, 0.5, 0}},
        {"a corner within the band", {5e-8, 1, -1}, true, {0, 0, 5e-8}, {0.5, 0.5, 0}},
        {"along a side", {0, 0, 1}, true, {0, 0, 0}, {1, 0, 0}},
        {"touching at a corner", {0, 1, 1}, false, {}, {}},
        {"missing", {1, 2, 3}, false, {}, {}},
        {"lying in the plane", {0, 0, 0}, false, {}, {}},
    };
    const KxsecPLANE plane = Plane(0, 0, 0, 0, 0, 2);
    for (const TriangleCASE& c : cases) {
        const double p0[3] = {0, 0, c.z[0]}, p1[3] = {1, 0, c.z[1]}, p2[3] = {0, 1, c.z[2]};
        KxsecSEGMENT s;
        ASSERT_EQ(KxCutTriangle(plane, p0, p1, p2, s), c.cut) << c.name;
        if (!c.cut)
            continue;
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(s.a[k], c.a[k], 1e-12) << c.name;
            EXPECT_NEAR(s.b[k], c.b[k], 1e-12) << c.name;
        }
    }
}

TEST(PlaneSection, CubeCutHalfwayGivesOneClosedSquare)
{
    kxtest::PolyBody b(kxtest::CubeCorners(1.0));
    kxtest::AddCubeFaces(b);
    const KxsecPLANE plane = Plane(0, 0, 0.5, 0, 0, 1);
    const std::vector<KxsecPIECE> pieces = KxSectionModel(b.model, plane, Kxtolerances());
    EXPECT_EQ(pieces.size(), 4u); // the four sides; top and bottom miss the plane
    const std::vector<KxsecCHAIN> chains = KxSectionJoinedChains(pieces, plane, 1e-6);
    ASSERT_EQ(chains.size(), 1u);
    EXPECT_TRUE(chains[0].closed);
    EXPECT_NEAR(Length(chains[0]), 4.0, 1e-9);
    for (const auto& p : chains[0].points) {
        EXPECT_NEAR(p[2], 0.5, 1e-12);
        // On the square's boundary.
        const double edge =
            std::min({std::fabs(p[0]), std::fabs(p[0] - 1), std::fabs(p[1]), std::fabs(p[1] - 1)});
        EXPECT_NEAR(edge, 0.0, 1e-12);
    }
    // Each face alone gives one open side of the square.
    for (const KxsecPIECE& piece : pieces) {
        const std::vector<KxsecCHAIN> one = KxSectionChains(piece, plane, 1e-6);
        ASSERT_EQ(one.size(), 1u);
        EXPECT_FALSE(one[0].closed);
        EXPECT_NEAR(Length(one[0]), 1.0, 1e-9);
    }
    // A plane that misses the box gives nothing.
    EXPECT_TRUE(KxSectionModel(b.model, Plane(0, 0, 2, 0, 0, 1), Kxtolerances()).empty());
}

TEST(PlaneSection, ABodyPlacedTwiceGivesPiecesAlongBothPaths)
{
    kxtest::PolyBody b(kxtest::CubeCorners(1.0));
    kxtest::AddCubeFaces(b);
    KxdbMODEL& model = b.model;
    auto g = KxMakeRef<KxdbINSTgroup>(model.NameTable(), nullptr);
    g->AddEnt(b.body);
    model.ReleaseEnt(b.body);
    KxdbINSTANCE* inst[2];
    for (int i = 0; i < 2; ++i) {
        inst[i] = new KxdbINSTANCE(g.get(), &model, nullptr);
        inst[i]->SetXform(std::make_unique<KxviewMATRIX>(10.0 * i, 0.0, 0.0));
    }
    const KxsecPLANE plane = Plane(0, 0, 0.5, 0, 0, 1);
    const std::vector<KxsecPIECE> pieces = KxSectionModel(model, plane, Kxtolerances());
    ASSERT_EQ(pieces.size(), 8u);
    const std::vector<KxsecCHAIN> chains = KxSectionJoinedChains(pieces, plane, 1e-6);
    ASSERT_EQ(chains.size(), 2u);
    double xs[2];
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(chains[size_t(i)].closed);
        KxgeomBOX box(3);
        for (const auto& p : chains[size_t(i)].points)
            box.AddPt(p.data());
        xs[i] = box.min[0];
    }
    EXPECT_NEAR(std::min(xs[0], xs[1]), 0.0, 1e-12);
    EXPECT_NEAR(std::max(xs[0], xs[1]), 10.0, 1e-12);
    EXPECT_EQ(pieces[0].path->Count(), 1);
    EXPECT_NE((*pieces[0].path)[0], (*pieces[7].path)[0]);
}

// Segments of a mesh piece handed over in any order and either direction: the chains they make.
struct ScrambledCASE {
    const char* name;
    std::vector<KxsecSEGMENT> segments;
    size_t chains;
    bool closed;       // of the first chain
    size_t points;     // of the first chain
    double length;     // of every chain together
    double ends[2][3]; // an open first chain's two ends, in either order
};

const ScrambledCASE kScrambled[] = {
    {"AClosedSquare",
     {{{1, 1, 0}, {0, 1, 0}}, {{0, 0, 0}, {1, 0, 0}}, {{1, 1, 0}, {1, 0, 0}}, {{0, 0, 0}, {0, 1, 0}}},
     1,
     true,
     5,
     4.0,
     {}},
    {"AnOpenRunWithARepeatedSegment",
     {{{2, 0, 0}, {3, 0.5, 0}}, {{0, 0, 0}, {1, 0, 0}}, {{2, 0, 0}, {1, 0, 0}}, {{1, 0, 0}, {2, 0, 0}}},
     1,
     false,
     4,
     2.0 + std::hypot(1.0, 0.5),
     {{0, 0, 0}, {3, 0.5, 0}}},
    {"TwoSeparateRuns",
     {{{5, 5, 5}, {6, 5, 5}}, {{0, 0, 1}, {0, 1, 1}}},
     2,
     false,
     2,
     2.0,
     {{5, 5, 5}, {6, 5, 5}}},
};

void PrintTo(const ScrambledCASE& c, std::ostream* os)
{
    *os << c.name;
}

class ScrambledSegments : public ::testing::TestWithParam<ScrambledCASE>
{
};

TEST_P(ScrambledSegments, ChainEndToEnd)
{
    const ScrambledCASE& c = GetParam();
    KxsecPIECE piece;
    piece.mesh = true;
    piece.segments = c.segments;
    const std::vector<KxsecCHAIN> chains = KxSectionChains(piece, Plane(0, 0, 0, 0, 0, 1), 0.0);
    ASSERT_EQ(chains.size(), c.chains);
    EXPECT_EQ(chains[0].closed, c.closed);
    ASSERT_EQ(chains[0].points.size(), c.points);
    double length = 0.0;
    for (const KxsecCHAIN& chain : chains)
        length += Length(chain);
    EXPECT_NEAR(length, c.length, 1e-12);
    const auto& first = chains[0].points.front();
    const auto& last = chains[0].points.back();
    if (c.closed) {
        EXPECT_EQ(first, last);
        return;
    }
    const auto at = [](const std::array<double, 3>& p, const double* q) {
        return p[0] == q[0] && p[1] == q[1] && p[2] == q[2];
    };
    EXPECT_TRUE((at(first, c.ends[0]) && at(last, c.ends[1])) ||
                (at(first, c.ends[1]) && at(last, c.ends[0])));
}

INSTANTIATE_TEST_SUITE_P(Cases, ScrambledSegments, ::testing::ValuesIn(kScrambled),
                         [](const auto& info) { return std::string(info.param.name); });

// An octahedron whose four equator corners lie in the plane: the vertices themselves are the
// section's points, each segment met twice (above and below) counting once.
TEST(PlaneSection, APlaneThroughMeshVerticesTakesTheVertices)
{
    const double e[4][3] = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
    const double top[3] = {0, 0, 1}, bottom[3] = {0, 0, -1};
    KxrecFACETS r;
    for (int i = 0; i < 4; ++i) {
        const double* a = e[i];
        const double* b = e[(i + 1) % 4];
        const double up[9] = {a[0], a[1], a[2], b[0], b[1], b[2], top[0], top[1], top[2]};
        const double down[9] = {b[0], b[1], b[2], a[0], a[1], a[2], bottom[0], bottom[1], bottom[2]};
        r.Store().AddFacet(up, 3, nullptr);
        r.Store().AddFacet(down, 3, nullptr);
    }
    KxdbMODEL model;
    auto* mesh = new KxdbPOLYGON(&model, u"octahedron");
    mesh->SetRecords(r);
    const KxsecPLANE plane = Plane(0, 0, 0, 0, 0, 1);
    const std::vector<KxsecPIECE> pieces = KxSectionModel(model, plane, Kxtolerances());
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_TRUE(pieces[0].mesh);
    const std::vector<KxsecCHAIN> chains = KxSectionChains(pieces[0], plane, 1e-6);
    ASSERT_EQ(chains.size(), 1u);
    EXPECT_TRUE(chains[0].closed);
    ASSERT_EQ(chains[0].points.size(), 5u);
    for (const auto& p : chains[0].points) {
        bool vertex = false;
        for (const auto& v : e)
            vertex = vertex || (p[0] == v[0] && p[1] == v[1] && p[2] == v[2]);
        EXPECT_TRUE(vertex) << p[0] << " " << p[1] << " " << p[2];
    }
    // Mesh chains become polylines.
    std::vector<KxrPTR<KxgeomBSPLcrv>> curves;
    KxSectionCurves(pieces[0], plane, KxSectionFrame(plane, top), 2.0, curves);
    ASSERT_EQ(curves.size(), 1u);
    EXPECT_EQ(curves[0]->Degree(), 1);
}

// A free sphere cut off its equator: the points are moved onto the exact circle, and the fitted
// curves keep to it.
TEST(PlaneSection, AFreeSurfaceIsCutOnTheExactSurface)
{
    KxdbMODEL model;
    new KxdbTOPbsplSRF(kxprojtest::Sphere(2.0), &model, u"ball");
    const KxsecPLANE plane = Plane(0, 0, 1.0, 0, 0, 1);
    const std::vector<KxsecPIECE> pieces = KxSectionModel(model, plane, Kxtolerances());
    ASSERT_EQ(pieces.size(), 1u);
    const double radius = std::sqrt(3.0);
    const std::vector<KxsecCHAIN> chains = KxSectionChains(pieces[0], plane, 1e-9);
    ASSERT_EQ(chains.size(), 1u);
    EXPECT_TRUE(chains[0].closed);
    for (const auto& p : chains[0].points) {
        EXPECT_NEAR(p[2], 1.0, 1e-9);
        EXPECT_NEAR(std::hypot(p[0], p[1]), radius, 1e-8);
    }
    // Free surfaces can be left out.
    EXPECT_TRUE(KxSectionModel(model, plane, Kxtolerances(), false).empty());
    const double centre[3] = {0, 0, 1};
    std::vector<KxrPTR<KxgeomBSPLcrv>> curves;
    KxSectionCurves(pieces[0], plane, KxSectionFrame(plane, centre), 4.0, curves);
    ASSERT_EQ(curves.size(), 1u);
    for (int i = 0; i <= 40; ++i) {
        const KxgeomBSPLcrv& c = *curves[0];
        double p[12];
        ASSERT_EQ(
            c.EvalDerivs(c.RangeStart() + (c.RangeEnd() - c.RangeStart()) * i / 40.0, 0, p, false, false), 0);
        EXPECT_NEAR(p[2], 1.0, 1e-9);
        EXPECT_NEAR(std::hypot(p[0], p[1]), radius, 1e-4);
    }
}

} // namespace
