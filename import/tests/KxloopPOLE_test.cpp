// A face that turns half way round the axis of a surface of revolution and ends in a tip (a
// pole of the surface): its loop is a meridian from the tip, a half parallel and a meridian back
// to the tip. One meridian lies on the surface's seam; projected, its pcurve may come out on the
// far copy of the seam. Before the gaps are closed the seam meridian moves onto the copy its
// parallel starts from, and the gap between the two meridians' ends at the tip becomes a pole
// use along the collapsed side, even where an end sits in the corner of the collapsed side and
// the seam.
#include "geometry/KxanalyBOUNDED.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/Kxtolerances.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "import/KxloopREPAIR.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>
#include <vector>

namespace
{

using UV = std::array<double, 2>;

struct HalfTurnCASE {
    const char* name;
    // The loop's three uses in the (u, v) rectangle, given as fractions of the ranges (u the
    // angle round the axis, v from the tip at 0): each use from its first point to its second.
    std::array<std::array<UV, 2>, 3> uses;
    // The pcurve ends expected once the loop is settled and closed (fractions), with the pole use
    // after the last use.
    std::array<std::array<UV, 2>, 4> closed;
};

// The signed area of the loop's pcurves in the (u, v) plane (shoelace over their end points:
// every pcurve here is straight).
double PcurveArea(const KxdbLOOP& loop)
{
    double area = 0.0;
    for (KxdbEDGEuse* eu : KxLoopUses(loop)) {
        double p[2], q[2];
        eu->PcurveStartPt(p);
        eu->PcurveEndPt(q);
        area += 0.5 * (p[0] * q[1] - q[0] * p[1]);
    }
    return area;
}

void PrintTo(const HalfTurnCASE& c, std::ostream* os)
{
    *os << c.name;
}

class PoleHalfTurn : public ::testing::TestWithParam<HalfTurnCASE>
{
};

TEST_P(PoleHalfTurn, SeamMeridianFollowsItsParallelAndTheTipGetsAPoleUse)
{
    const HalfTurnCASE& c = GetParam();
    KxdbMODEL model;
    KxnameTABLE* t = model.NameTable();
    Kxtolerances tol;
    const double C[3] = {0, 0, 0}, Z[3] = {0, 0, 1}, X[3] = {1, 0, 0};
    KxrPTR<KxgeomBSPLsrf> srf = KxSphereBsplSrf(C, Z, X, 1.0, tol);
    const double u0 = srf->RangeStart(0), du = srf->RangeEnd(0) - u0;
    const double v0 = srf->RangeStart(1), dv = srf->RangeEnd(1) - v0;
    const auto at = [&](const UV& f) { return UV{u0 + f[0] * du, v0 + f[1] * dv}; };
    // The corners' points on the sphere; the edges run straight between them (what is settled
    // here is the loop in parameter space).
    std::vector<KxrPTR<KxdbVERTEX>> corners;
    for (const auto& use : c.uses) {
        double p[3];
        const UV uv = at(use[0]);
        double d[12];
        srf->EvalDerivsLeftCode(uv.data(), 0, 0, d, false);
        std::copy_n(d, 3, p);
        corners.emplace_back(new KxdbVERTEX(p, t));
    }
    KxrPTR<KxdbLOOP> loop(new KxdbLOOP(t));
    std::vector<KxrPTR<KxdbEDGE>> edges;
    for (size_t i = 0; i < 3; ++i) {
        KxdbVERTEX* a = corners[i].get();
        KxdbVERTEX* b = corners[(i + 1) % 3].get();
        KxrPTR<KxgeomBSPLcrv> line = KxBsplLineSeg(a->Point(), b->Point(), 1, 3);
        edges.emplace_back(new KxdbEDGE(a, b, line.get(), t));
        KxdbEDGEuse* eu = new KxdbEDGEuse(edges.back().get(), loop.get(), nullptr, true, t);
        const UV p = at(c.uses[i][0]), q = at(c.uses[i][1]);
        eu->AddPcurve(KxBsplLineSeg(p.data(), q.data(), 1, 2).get());
    }
    KxrPTR<KxdbFACE> face(new KxdbFACE(srf.get(), t, nullptr, loop.get()));

    KxSettleSeamsAndPoles(loop.get(), tol);
    ASSERT_TRUE(KxCloseLoopGaps(loop.get(), tol));
    const std::vector<KxdbEDGEuse*> uses = KxLoopUses(*loop);
    ASSERT_EQ(uses.size(), 4u);
    EXPECT_TRUE(uses[3]->DegenerateP());
    const double near = 1e-9 * (du + dv);
    for (size_t i = 0; i < 4; ++i) {
        double p[2], q[2];
        uses[i]->PcurveStartPt(p);
        uses[i]->PcurveEndPt(q);
        const UV a = at(c.closed[i][0]), b = at(c.closed[i][1]);
        EXPECT_NEAR(p[0], a[0], near) << "use " << i;
        EXPECT_NEAR(p[1], a[1], near) << "use " << i;
        EXPECT_NEAR(q[0], b[0], near) << "use " << i;
        EXPECT_NEAR(q[1], b[1], near) << "use " << i;
    }
    // A quarter of the sphere's rectangle: the half turn down to the equator.
    EXPECT_NEAR(std::fabs(PcurveArea(*loop)), 0.25 * du * dv, 1e-9 * du * dv);
}

INSTANTIATE_TEST_SUITE_P(
    Tips, PoleHalfTurn,
    ::testing::Values(
        // The seam meridian runs from the tip and was projected onto the far copy of the seam
        // (u = 1) while its parallel starts on the near one (u = 0).
        HalfTurnCASE{"seam_meridian_on_the_far_copy",
                     {{{{{1.0, 0.0}, {1.0, 0.5}}}, {{{0.0, 0.5}, {0.5, 0.5}}}, {{{0.5, 0.5}, {0.5, 0.0}}}}},
                     {{{{{0.0, 0.0}, {0.0, 0.5}}},
                       {{{0.0, 0.5}, {0.5, 0.5}}},
                       {{{0.5, 0.5}, {0.5, 0.0}}},
                       {{{0.5, 0.0}, {0.0, 0.0}}}}}},
        // The other half: the seam meridian on its right copy runs up into the tip, the corner
        // of the collapsed side and the seam.
        HalfTurnCASE{"seam_meridian_into_the_corner",
                     {{{{{0.5, 0.0}, {0.5, 0.5}}}, {{{0.5, 0.5}, {1.0, 0.5}}}, {{{1.0, 0.5}, {1.0, 0.0}}}}},
                     {{{{{0.5, 0.0}, {0.5, 0.5}}},
                       {{{0.5, 0.5}, {1.0, 0.5}}},
                       {{{1.0, 0.5}, {1.0, 0.0}}},
                       {{{1.0, 0.0}, {0.5, 0.0}}}}}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
