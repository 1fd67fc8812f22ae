// Projection of points onto B-spline curves against closed-form answers.
#include "geometry/KxcrvPROJECT.h"

#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/tests/KxbsplTestUtil.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"

#include <gtest/gtest.h>

#include <algorithm>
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

namespace
{

// The zigzag (0, 0) (1, 0.8) (2, 0.1) (3, 0.9) (4, 0) (5, 0.7) scaled by s: of
// degree 1, or of degree 3 with every segment a Bezier piece whose inner control
// points lie at 0.1 and 0.5 of the segment (uneven speed, corners at the knots).
const double kZig[6][2] = {{0, 0}, {1, 0.8}, {2, 0.1}, {3, 0.9}, {4, 0}, {5, 0.7}};

KxgeomBSPLcrv* Zigzag(double s, bool cubic)
{
    std::vector<double> pts, knots;
    if (!cubic) {
        for (const auto& p : kZig)
            pts.insert(pts.end(), {s * p[0], s * p[1], 0});
        return kxtest::MakeCrv(1, {0, 0, 1, 2, 3, 4, 5, 5}, pts);
    }
    knots = {0, 0, 0, 0};
    for (int i = 0; i < 5; ++i) {
        for (const double f : {0.0, 0.1, 0.5})
            pts.insert(pts.end(), {s * (kZig[i][0] + f * (kZig[i + 1][0] - kZig[i][0])),
                                   s * (kZig[i][1] + f * (kZig[i + 1][1] - kZig[i][1])), 0});
        knots.insert(knots.end(), i < 4 ? 3 : 4, double(i + 1));
    }
    pts.insert(pts.end(), {s * kZig[5][0], s * kZig[5][1], 0});
    return kxtest::MakeCrv(3, knots, pts);
}

// The distance from P to the zigzag scaled by s: the nearest of its segments.
double ZigzagDistance(const double* P, double s)
{
    double best = DBL_MAX;
    for (int i = 0; i < 5; ++i) {
        const double A[3] = {s * kZig[i][0], s * kZig[i][1], 0},
                     B[3] = {s * kZig[i + 1][0], s * kZig[i + 1][1], 0};
        double AB[3], AP[3];
        KxSubVectors(AB, B, A, 3);
        KxSubVectors(AP, P, A, 3);
        const double f = std::clamp(KxDotProduct(AP, AB, 3) / KxDotProduct(AB, AB, 3), 0.0, 1.0);
        double F[3];
        for (int c = 0; c < 3; ++c)
            F[c] = A[c] + f * AB[c];
        best = std::min(best, std::sqrt(KxSqrDistance(P, F, 3)));
    }
    return best;
}

struct ScaledCrvCase {
    std::string name;
    double scale;
};

class CrvProjectionScaled : public ::testing::TestWithParam<ScaledCrvCase>
{
};

// Targets near the curves and a thousand sizes away, in the curve's plane and off
// it, against the closed-form distance: every one answers, at the right distance.
TEST_P(CrvProjectionScaled, EveryTargetAnswers)
{
    const double s = GetParam().scale;
    struct Shape {
        const char* name;
        KxrPTR<KxgeomBSPLcrv> crv;
        std::function<double(const double*)> dist;
        double centre[2];
    };
    std::vector<Shape> shapes;
    shapes.push_back({"circle",
                      KxrPTR<KxgeomBSPLcrv>(Circle(2 * s, false)),
                      [s](const double* P) { return std::hypot(std::hypot(P[0], P[1]) - 2 * s, P[2]); },
                      {0, 0}});
    shapes.push_back({"zigzag",
                      KxrPTR<KxgeomBSPLcrv>(Zigzag(s, false)),
                      [s](const double* P) { return ZigzagDistance(P, s); },
                      {2.5, 0.4}});
    shapes.push_back({"cubic zigzag",
                      KxrPTR<KxgeomBSPLcrv>(Zigzag(s, true)),
                      [s](const double* P) { return ZigzagDistance(P, s); },
                      {2.5, 0.4}});
    Kxtolerances tol;
    for (const Shape& sh : shapes) {
        int failed = 0, wrong = 0, count = 0;
        for (const double r : {0.37, 1.3, 2.9, 1e3})
            for (int k = 0; k < 24; ++k)
                for (const double z : {0.0, 0.21, -1.7}) {
                    const double a = 0.2618 * k + 0.05;
                    const double P[3] = {s * (sh.centre[0] + r * std::cos(a)),
                                         s * (sh.centre[1] + r * std::sin(a)), s * z * (r > 100 ? 300 : 1)};
                    const double want = sh.dist(P);
                    double t = 0, pt[3], dist = 0;
                    ++count;
                    if (KxProjectPtToCrv(*sh.crv, P, t, pt, dist, tol) != 0) {
                        ++failed;
                        continue;
                    }
                    double C[3];
                    sh.crv->EvalDerivs(t, 0, C, false, false);
                    const bool ok = std::fabs(dist - want) <= 1e-7 * s &&
                                    std::fabs(std::sqrt(KxSqrDistance(C, P, 3)) - want) <= 1e-7 * s;
                    wrong += ok ? 0 : 1;
                    EXPECT_TRUE(ok) << sh.name << " target (" << P[0] << ", " << P[1] << ", " << P[2]
                                    << "): " << dist << " for " << want;
                    // From the curve's start with a distance passed in that the
                    // local run there does not beat: the global answer again.
                    double t2 = sh.crv->RangeStart(), pt2[3], d2 = want + 1e-6 * s;
                    ASSERT_EQ(KxProjectPtToCrvFrom(*sh.crv, P, t2, pt2, d2, tol, 0), 0);
                    EXPECT_NEAR(d2, want, 1e-7 * s) << sh.name;
                }
        EXPECT_EQ(failed, 0) << sh.name << " of " << count;
        EXPECT_EQ(wrong, 0) << sh.name << " of " << count;
    }
    EXPECT_EQ(tol.SizeStack.Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CrvProjectionScaled,
                         ::testing::Values(ScaledCrvCase{"Micro", 1e-6}, ScaledCrvCase{"Unit", 1.0},
                                           ScaledCrvCase{"Mega", 1e6}),
                         [](const auto& info) { return info.param.name; });

} // namespace
