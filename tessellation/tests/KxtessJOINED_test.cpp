// Faces on closed surfaces whose loops step across the line where the surface's parameter plane
// closes on itself, and triangles that span points of their neighbour: each kind on a small body of
// its own, meshed closed at the sample grid and at two chords, the chord held.
#include "tessellation/KxtessJOINED.h"
#include "foundation/Kxtolerances.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "model/KxdbBREP.h"
#include "model/KxtopoWALK.h"
#include "tessellation/KxmeshCHECK.h"
#include "tessellation/KxmeshMEND.h"
#include "tessellation/tests/KxtessCHORDcheck.h"
#include "tessellation/tests/KxtestPOLYBODY.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

using kxtest::PolyBody;

// Half the circle of radius |r| about the z axis at height z, from (r, 0) through (0, r) to
// (-r, 0) over the parameters 0..2 (the pace of the revolved surfaces' u); with uv set, its image
// in a plane's parameters (u, v) = (x + 2, y + 2).
KxrPTR<KxgeomBSPLcrv> HalfCircle(double r, double z, bool uv = false)
{
    return kxtest::Circle(r, z, uv, true);
}

KxrPTR<KxgeomBSPLcrv> Reversed(KxrPTR<KxgeomBSPLcrv> c)
{
    c->Reverse();
    return c;
}

// A closed cylinder of radius r and height h whose side is one ring face: its one loop runs
// round the bottom rim, up a slit edge at x = -r (half way round the surface's u, away from where
// u closes), round the top rim and down the slit again. Each rim is two half circles meeting at
// x = r, where the loop steps from the end of u to its start. Caps close the body.
struct SlitRingBODY : PolyBody {
    SlitRingBODY(double r, double h) : PolyBody({{-r, 0, 0}, {r, 0, 0}, {-r, 0, h}, {r, 0, h}})
    {
        KxnameTABLE* t = model.NameTable();
        auto edge = [&](int a, int b, KxrPTR<KxgeomBSPLcrv> c) {
            KxrPTR<KxdbEDGE>& e = edges[{a, b}];
            e.reset(new KxdbEDGE(v[size_t(a)].get(), v[size_t(b)].get(), c.get(), t));
            return e.get();
        };
        KxdbEDGE* bottomA = edge(0, 1, HalfCircle(-r, 0)); // through (0, -r)
        KxdbEDGE* bottomB = edge(1, 0, HalfCircle(r, 0));  // through (0, r)
        KxdbEDGE* topA = edge(2, 3, HalfCircle(-r, h));
        KxdbEDGE* topB = edge(3, 2, HalfCircle(r, h));
        KxdbEDGE* slit = edge(0, 2, KxBsplLineSeg(v[0]->Point(), v[2]->Point(), 1, 3));
        auto use = [&](KxdbEDGE* e, KxdbLOOP* loop, bool along, KxrPTR<KxgeomBSPLcrv> pc) {
            (new KxdbEDGEuse(e, loop, e->RepEu(), along, t))->AddPcurve(pc.get());
        };
        // The side: u from 0 to 4 round the z axis from x = r, v from 0 to 1 up.
        KxrPTR<KxgeomBSPLsrf> side(kxprojtest::Cylinder(r, 0, h));
        KxrPTR<KxdbLOOP> loop(new KxdbLOOP(t));
        use(bottomA, loop.get(), true, kxtest::Line2(2, 0, 4, 0));
        use(bottomB, loop.get(), true, kxtest::Line2(0, 0, 2, 0));
        use(slit, loop.get(), true, kxtest::Line2(2, 0, 2, 1));
        use(topB, loop.get(), false, Reversed(kxtest::Line2(0, 1, 2, 1)));
        use(topA, loop.get(), false, Reversed(kxtest::Line2(2, 1, 4, 1)));
        use(slit, loop.get(), false, kxtest::Line2(2, 1, 2, 0));
        faces.emplace_back(new KxdbFACE(side.get(), t, nullptr, loop.get()));
        shell->AddFace(faces.back().get(), false);
        const double X[3] = {1, 0, 0}, Y[3] = {0, 1, 0};
        const double Ot[3] = {-2, -2, h}, Ob[3] = {-2, -2, 0};
        KxrPTR<KxdbLOOP> capTop(new KxdbLOOP(t));
        use(topB, capTop.get(), true, HalfCircle(r, 0, true));
        use(topA, capTop.get(), true, HalfCircle(-r, 0, true));
        faces.emplace_back(
            new KxdbFACE(KxgeomBSPLsrf::MakeRectangle(Ot, 4, X, 4, Y).get(), t, nullptr, capTop.get()));
        shell->AddFace(faces.back().get(), false);
        // The bottom cap faces down: the same plane turned round by the face's flag.
        KxrPTR<KxdbLOOP> capBottom(new KxdbLOOP(t));
        use(bottomB, capBottom.get(), false, Reversed(HalfCircle(r, 0, true)));
        use(bottomA, capBottom.get(), false, Reversed(HalfCircle(-r, 0, true)));
        faces.emplace_back(
            new KxdbFACE(KxgeomBSPLsrf::MakeRectangle(Ob, 4, X, 4, Y).get(), t, nullptr, capBottom.get()));
        faces.back()->reversed = 1;
        shell->AddFace(faces.back().get(), false);
    }
};

struct RingCASE {
    const char* name;
    double r, h;
};

class TessJoinedRing : public ::testing::TestWithParam<RingCASE>
{
};

// The ring face meshes whole: the body is closed, the side's triangles reach round the whole
// surface (the chain is cut into two rings), and the chord holds.
TEST_P(TessJoinedRing, SlitRingFaceMeshesClosed)
{
    const RingCASE& c = GetParam();
    for (const double relative : {0.0, 1e-2, 1e-3}) {
        SCOPED_TRACE(relative);
        SlitRingBODY b(c.r, c.h);
        const double size = std::max(2 * c.r, c.h);
        Kxtolerances tol;
        const auto t = KxTessBodyForExport(*b.body, size, tol, {relative * size, 0.0});
        ASSERT_EQ(t->FailedCount(), 0u);
        const kxtesscheck::KxtessCHECK k = kxtesscheck::CheckTessBody(*t, relative * size);
        EXPECT_GT(k.facets, 8u);
        EXPECT_EQ(k.open, 0u);
        EXPECT_EQ(k.over, 0u);
        if (relative > 0.0)
            EXPECT_LE(k.worst, relative * size * 1.01);
        // The side's area is the cylinder's.
        double area = 0.0;
        const std::vector<KxtessFACETpt>& r = t->Facets(0);
        for (size_t i = 0; i + 2 < r.size(); i += 3) {
            double a[3], d[3];
            for (int x = 0; x < 3; ++x) {
                a[x] = r[i + 1].point[x] - r[i].point[x];
                d[x] = r[i + 2].point[x] - r[i].point[x];
            }
            area += 0.5 * std::hypot(a[1] * d[2] - a[2] * d[1], a[2] * d[0] - a[0] * d[2],
                                     a[0] * d[1] - a[1] * d[0]);
        }
        const double exact = 2 * M_PI * c.r * c.h;
        EXPECT_NEAR(area, exact, relative > 0.0 ? 0.02 * exact : 0.1 * exact);
        // Through the sides' joint the loop's chain parts into two rings.
        Kxtolerances jobTol = t->Tolerances();
        const std::vector<KxchainPT> chain = KxLoopBdryChain(*t, *KxFaceLoops(*t->Face(0)).front(), jobTol);
        std::deque<KxdispBDRYpt> store;
        const auto rings = KxCloseAcrossJoinedSides(*t->Face(0)->GetSurface(), t->Grid(0).lines, chain,
                                                    relative * size, store, jobTol);
        EXPECT_EQ(rings.size(), 2u);
    }
}

const RingCASE kRings[] = {
    {"ring", 1.0, 1.0},
    {"tall", 1.0, 6.0},
    {"flat", 2.0, 0.1},
};

INSTANTIATE_TEST_SUITE_P(Kinds, TessJoinedRing, ::testing::ValuesIn(kRings),
                         [](const auto& info) { return std::string(info.param.name); });

// A triangle of corners a, b, c (counter-clockwise seen from +z).
void Triangle(std::vector<KxtessFACETpt>& r, const double* a, const double* b, const double* c)
{
    for (const double* p : {a, b, c}) {
        KxtessFACETpt x;
        std::copy_n(p, 3, x.point);
        x.uv[0] = p[0];
        x.uv[1] = p[1];
        x.normal[2] = 1.0f;
        r.push_back(x);
    }
}

// Two faces of one plane meeting along y = 0 from (0, 0) to (1, 0): the first one triangle
// (0, 0), (1, 0), (0.5, 1) spanning the side; the second a fan from (0.5, -1) through points
// along the side at xs, each `off` off the line. The outline of the two is open and nothing else.
struct SpanCASE {
    const char* name;
    std::vector<double> xs;
    double off;
    size_t cut; // triangles cut
};

class MeshMendSpan : public ::testing::TestWithParam<SpanCASE>
{
};

TEST_P(MeshMendSpan, SideThroughNeighbourPointsCloses)
{
    const SpanCASE& c = GetParam();
    std::vector<std::vector<KxtessFACETpt>> facets(2);
    const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, top[3] = {0.5, 1, 0}, low[3] = {0.5, -1, 0};
    Triangle(facets[0], a, b, top);
    std::vector<std::array<double, 3>> row{{1, 0, 0}};
    for (size_t k = c.xs.size(); k-- > 0;)
        row.push_back({c.xs[k], c.off, 0});
    row.push_back({0, 0, 0});
    for (size_t k = 0; k + 1 < row.size(); ++k)
        Triangle(facets[1], row[k].data(), row[k + 1].data(), low);
    const size_t before = facets[0].size() + facets[1].size();
    EXPECT_EQ(KxMendOpenSides(facets), c.cut);
    KxmeshSIDES sides;
    for (const auto& r : facets)
        for (size_t i = 0; i + 2 < r.size(); i += 3)
            sides.Add(r[i].point, r[i + 1].point, r[i + 2].point);
    const KxmeshCLOSURE k = sides.Tally();
    EXPECT_EQ(k.over, 0u);
    // Mended: the outline's four sides and the fan's; else also the spanning side and its points'.
    EXPECT_EQ(k.open, c.cut ? 4u : 4u + 1u + c.xs.size() + 1u);
    EXPECT_EQ(facets[0].size() + facets[1].size(), before + 3 * c.cut * c.xs.size());
}

const SpanCASE kSpans[] = {
    {"left_out_point", {0.6}, 0.0, 1},
    {"left_out_points", {0.2, 0.45, 0.8}, 0.0, 1},
    {"sliver_point", {0.3}, 1e-3, 1},
    {"far_point", {0.5}, 0.4, 0},
};

INSTANTIATE_TEST_SUITE_P(Kinds, MeshMendSpan, ::testing::ValuesIn(kSpans),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
