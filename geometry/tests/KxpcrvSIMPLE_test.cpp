// Plain parameter-space curves: through points, and polynomial approximations of rational ones.
#include "geometry/KxpcrvSIMPLE.h"

#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/tests/KxbsplTestUtil.h"
#include "foundation/Kxtolerances.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

struct ThroughCase {
    const char* name;
    std::vector<double> pts, params;
    int kept;   // points left after the near ones are dropped
    int degree; // of the result, 0 for none
};

TEST(KxPcrvThroughPoints, Table)
{
    const double d0[2] = {1, 0}, d1[2] = {0, 1};
    const std::vector<ThroughCase> cases = {
        {"two points: a segment", {0, 0, 1, 1}, {0, 2}, 2, 1},
        {"quarter arc samples", {1, 0, 0.7071, 0.7071, 0, 1, -0.7071, 0.7071}, {0, 1, 2, 3}, 4, 3},
        {"a repeated point dropped", {0, 0, 1e-6, 0, 1, 0.5, 2, 0}, {0, 0.5, 1, 2}, 3, 3},
        {"a parameter too close dropped", {0, 0, 0.5, 0.1, 1, 0.5, 2, 0}, {0, 1e-9, 1, 2}, 3, 3},
        {"the last point kept over its near neighbour",
         {0, 0, 1, 1, 2, 0, 2, 1e-7},
         {0, 1, 2, 2 + 1e-8},
         3,
         3},
        {"no parameter span", {0, 0, 1, 1}, {1, 1}, 0, 0},
        {"one point left", {0, 0, 1e-7, 0}, {0, 1}, 1, 0},
    };
    for (const ThroughCase& c : cases) {
        int count = int(c.params.size());
        KxrPTR<KxgeomBSPLcrv> crv = KxPcrvThroughPoints(c.pts.data(), c.params.data(), 2, count, 1, d0, d1);
        if (c.degree == 0) {
            EXPECT_FALSE(crv) << c.name;
            continue;
        }
        ASSERT_TRUE(crv) << c.name;
        EXPECT_EQ(count, c.kept) << c.name;
        EXPECT_EQ(crv->Degree(), c.degree) << c.name;
        EXPECT_TRUE(crv->Planar2DP() && crv->NonrationalP()) << c.name;
        // Through every kept point at its parameter: the first and the last at least.
        const size_t n = c.params.size();
        const double ends[2][3] = {{c.params[0], c.pts[0], c.pts[1]},
                                   {c.params[n - 1], c.pts[2 * n - 2], c.pts[2 * n - 1]}};
        for (const auto& e : ends) {
            double P[3] = {0, 0, 0};
            crv->EvalDerivs(e[0], 0, P, false, false);
            EXPECT_NEAR(P[0], e[1], 1e-12) << c.name;
            EXPECT_NEAR(P[1], e[2], 1e-12) << c.name;
        }
        if (c.degree == 3) {
            // The end tangents run along the given directions.
            double D[6] = {};
            crv->EvalDerivs(crv->RangeStart(), 1, D, false, false);
            EXPECT_NEAR(D[4] / std::hypot(D[3], D[4]), 0.0, 1e-12) << c.name;
            EXPECT_GT(D[3], 0.0) << c.name;
        }
    }
}

TEST(KxPcrvThroughPoints, InteriorPointsAtTheirParameters)
{
    const std::vector<double> pts = {0, 0, 1, 2, 3, 2.5, 4, 1, 6, 0}, t = {0, 1, 2.5, 3, 5};
    int count = 5;
    KxrPTR<KxgeomBSPLcrv> crv = KxPcrvThroughPoints(pts.data(), t.data(), 2, count, 0, nullptr, nullptr);
    ASSERT_TRUE(crv);
    for (int i = 0; i < 5; ++i) {
        double P[3] = {0, 0, 0};
        crv->EvalDerivs(t[size_t(i)], 0, P, i == 4, false);
        EXPECT_NEAR(P[0], pts[size_t(2 * i)], 1e-12);
        EXPECT_NEAR(P[1], pts[size_t(2 * i + 1)], 1e-12);
    }
}

// A rational pcurve (a half circle in two quarter spans, and a single weighted
// conic span) against its polynomial approximation, for several tolerances.
TEST(KxApproxRationalPcrv, WithinTheTolerance)
{
    const double s = std::sqrt(0.5);
    KxrPTR<KxgeomBSPLcrv> half(kxtest::MakeCrv(2, {0, 0, 0, 1, 1, 2, 2, 2},
                                               {1, 0, 1, s, s, s, 0, 1, 1, -s, s, s, -1, 0, 1}, false, true));
    KxrPTR<KxgeomBSPLcrv> conic(
        kxtest::MakeCrv(2, {0, 0, 0, 3, 3, 3}, {0, 0, 1, 3, 4.5, 3, 4, 0, 1}, false, true));
    Kxtolerances tol;
    for (const KxgeomBSPLcrv* c : {half.get(), conic.get()})
        for (const double e : {1e-3, 1e-6, 1e-9}) {
            KxrPTR<KxgeomBSPLcrv> p = KxApproxRationalPcrv(*c, e, tol);
            ASSERT_TRUE(p) << e;
            EXPECT_TRUE(p->NonrationalP());
            EXPECT_TRUE(p->Planar2DP());
            EXPECT_DOUBLE_EQ(p->RangeStart(), c->RangeStart());
            EXPECT_DOUBLE_EQ(p->RangeEnd(), c->RangeEnd());
            for (int i = 0; i <= 997; ++i) {
                const double t = c->RangeStart() + (c->RangeEnd() - c->RangeStart()) * i / 997;
                double A[3] = {0, 0, 0}, B[3] = {0, 0, 0};
                c->EvalDerivs(t, 0, A, false, false);
                p->EvalDerivs(t, 0, B, false, false);
                EXPECT_LT(std::hypot(A[0] - B[0], A[1] - B[1]), 1.5 * e) << e << " at " << t;
            }
        }
}

} // namespace
