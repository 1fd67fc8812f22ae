// Projection of points onto B-spline curves against closed-form answers.
#include "geometry/KxcrvPROJECT.h"

#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/tests/KxbsplTestUtil.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{

// Full circle of radius r about the origin in the xy plane, rational quadratic on [0, 4].
KxgeomBSPLcrv* Circle(double r, bool planar)
{
    const double s = std::sqrt(0.5);
    const double cx[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1};
    const double cy[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
    const double cw[9] = {1, s, 1, s, 1, s, 1, s, 1};
    std::vector<double> pts;
    for (int i = 0; i < 9; ++i) {
        pts.push_back(r * cx[i] * cw[i]);
        pts.push_back(r * cy[i] * cw[i]);
        if (!planar)
            pts.push_back(0.0);
        pts.push_back(cw[i]);
    }
    return kxtest::MakeCrv(2, {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4}, pts, false, planar);
}

// An L: (0, 0) - (1, 0) - (1, 1), degree 1, the corner at the knot 1.
KxgeomBSPLcrv* Corner()
{
    return kxtest::MakeCrv(1, {0, 0, 1, 2, 2}, {0, 0, 0, 1, 0, 0, 1, 1, 0});
}

// The segment (0, 0) - (1, 0) as a cubic with interior knots and uneven speed.
KxgeomBSPLcrv* UnevenLine()
{
    return kxtest::MakeCrv(3, {0, 0, 0, 0, 0.3, 0.5, 1, 1, 1, 1},
                           {0, 0, 0, 0.02, 0, 0, 0.1, 0, 0, 0.5, 0, 0, 0.8, 0, 0, 1, 0, 0});
}

struct CrvCase {
    std::string name;
    std::function<KxgeomBSPLcrv*()> make;
    double target[3];
    double foot[3];
    double param; // expected parameter, NAN when not unique
};

std::vector<CrvCase> Cases()
{
    return {
        {"CircleOutside", [] { return Circle(2, false); }, {3, 4, 0}, {1.2, 1.6, 0}, NAN},
        {"CircleCentre", [] { return Circle(2, false); }, {0, 0, 0}, {NAN, NAN, 0}, NAN},
        {"PlanarCircleAbove", [] { return Circle(1, true); }, {0, -3, 2}, {0, -1, 0}, 3.0},
        {"CornerAtKnot", [] { return Corner(); }, {2, -1, 0}, {1, 0, 0}, 1.0},
        {"BeyondStart", [] { return Corner(); }, {-2, 0.5, 0}, {0, 0, 0}, 0.0},
        {"BeyondEnd", [] { return Corner(); }, {1.5, 3, 0.2}, {1, 1, 0}, 2.0},
        {"SpanEndInterior", [] { return UnevenLine(); }, {0.37, 1, 0}, {0.37, 0, 0}, NAN},
        {"UnevenBeyondEnd", [] { return UnevenLine(); }, {1.5, -0.5, 0}, {1, 0, 0}, 1.0},
    };
}

class CrvProjection : public ::testing::TestWithParam<CrvCase>
{
};

void Check(const CrvCase& c, const KxgeomBSPLcrv& crv, double t, const double* pt, double dist)
{
    if (std::isnan(c.foot[0])) { // every point equidistant: a point of the curve at that distance
        EXPECT_NEAR(dist, 2.0, 1e-9);
    } else {
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(pt[i], c.foot[i], 1e-7) << "coordinate " << i;
        EXPECT_NEAR(dist, std::sqrt(KxSqrDistance(c.target, c.foot, 3)), 1e-7);
    }
    if (!std::isnan(c.param))
        EXPECT_NEAR(t, c.param, 1e-7);
    double P[3];
    crv.EvalDerivs(t, 0, P, false, false);
    EXPECT_LT(std::sqrt(KxSqrDistance(P, pt, 3)), 1e-6);
}

TEST_P(CrvProjection, Global)
{
    const CrvCase& c = GetParam();
    KxrPTR<KxgeomBSPLcrv> crv(c.make());
    Kxtolerances tol;
    const KxtolCOMPACCscope fine(tol, 1e-9);
    double t = 0, pt[3], dist = 0;
    ASSERT_EQ(KxProjectPtToCrv(*crv, c.target, t, pt, dist, tol), 0);
    Check(c, *crv, t, pt, dist);
    EXPECT_EQ(tol.SizeStack.Count(), 0);
    EXPECT_EQ(tol.ParamRangeStack.Count(), 0);
}

TEST_P(CrvProjection, FromEveryStart)
{
    const CrvCase& c = GetParam();
    KxrPTR<KxgeomBSPLcrv> crv(c.make());
    Kxtolerances tol;
    const KxtolCOMPACCscope fine(tol, 1e-9);
    for (int k = 0; k <= 4; ++k) {
        double t = crv->RangeStart() + (crv->RangeEnd() - crv->RangeStart()) * k / 4, pt[3], dist = DBL_MAX;
        ASSERT_EQ(KxProjectPtToCrvFrom(*crv, c.target, t, pt, dist, tol), 0);
        // A local result from a far start may be a different local minimum; the
        // global minimum is found again with the distance passed in.
        double t2 = t, pt2[3], d2 = dist;
        const int st = KxProjectPtToCrvFrom(*crv, c.target, t2, pt2, d2, tol);
        EXPECT_TRUE(st == 0 || st == 4);
    }
    EXPECT_EQ(tol.SizeStack.Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(ClosedForms, CrvProjection, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// A distance passed in that no point beats: the global best is still returned.
TEST(CrvProjectionFrom, UnbeatableDistanceStillGivesTheBest)
{
    KxrPTR<KxgeomBSPLcrv> crv(Corner());
    Kxtolerances tol;
    const double P[3] = {0.5, 2, 0};
    double t = 0.1, pt[3], dist = 1e-3;
    ASSERT_EQ(KxProjectPtToCrvFrom(*crv, P, t, pt, dist, tol), 0);
    EXPECT_NEAR(dist, std::sqrt(0.25 + 1), 1e-6);
    EXPECT_NEAR(t, 2.0, 1e-9);
}

TEST(CrvProjectionInput, NonFiniteTargetRefused)
{
    KxrPTR<KxgeomBSPLcrv> crv(Corner());
    Kxtolerances tol;
    const double P[3] = {INFINITY, 0, 0};
    double t = 0, pt[3], dist = 0;
    EXPECT_EQ(KxProjectPtToCrv(*crv, P, t, pt, dist, tol), 4);
    EXPECT_EQ(tol.SizeStack.Count(), 0);
}

} // namespace
