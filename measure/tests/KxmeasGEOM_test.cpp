// The plain geometry of the measurements: plane angles, mean distances, extension lines, ordinates
// and the tangent and normal searches.
#include "measure/KxmeasGEOM.h"

#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "geometry/KxanalyBOUNDED.h"
#include "geometry/KxbsplARC.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace
{
constexpr double kPi = std::numbers::pi;
}

TEST(MeasureGeometry, PlanePlaneAngles)
{
    const double c = std::cos(kPi / 6), s = std::sin(kPi / 6);
    struct CASE {
        const char* name;
        double P1[3], N1[3], P2[3], N2[3];
        double expected;
    };
    const CASE cases[] = {
        {"parallel", {0, 0, 0}, {0, 0, 1}, {0, 0, 5}, {0, 0, -1}, 0.0},
        {"30, origins on the same side", {0, 1, 0}, {0, 0, 1}, {0, c, s}, {0, -s, c}, 30.0},
        {"150, origins on opposite sides", {0, 1, 0}, {0, 0, 1}, {0, -c, -s}, {0, -s, c}, 150.0},
        {"a point on the common line: the acute angle", {3, 0, 0}, {0, 0, 1}, {0, c, s}, {0, -s, c}, 30.0},
        {"perpendicular", {0, 1, 0}, {0, 0, 1}, {0, 0, 1}, {0, 1, 0}, 90.0},
    };
    for (const CASE& t : cases) {
        SCOPED_TRACE(t.name);
        EXPECT_NEAR(KxPlanePlaneAngle(t.P1, t.N1, t.P2, t.N2), t.expected, 1e-9);
    }
}

TEST(MeasureGeometry, MeanDistancesAndDegrees)
{
    const double P1[3] = {0, 0, 0}, N[3] = {0, 0, 1}, P2[3] = {4, 1, 3};
    EXPECT_DOUBLE_EQ(KxMeanPlaneDist(P1, N, P2, N), 3.0);
    const double t[3] = {1, 0, 0};
    EXPECT_DOUBLE_EQ(KxMeanLineDist(P1, t, P2, t), std::sqrt(10.0));
    EXPECT_DOUBLE_EQ(KxAcosDeg(1.0000001), 0.0);
    EXPECT_NEAR(KxAcosDeg(0.5), 60.0, 1e-12);
    EXPECT_DOUBLE_EQ(KxInclinationDeg(1.5), 90.0);
    EXPECT_NEAR(KxInclinationDeg(0.5), 30.0, 1e-12);
}

// Both extension lines end at the same level along e, c + h beyond the farther point.
TEST(MeasureGeometry, ExtensionLinesEndLevel)
{
    const double e[3] = {0, 1, 0};
    for (double qy : {3.0, -3.0, 0.0}) {
        SCOPED_TRACE(qy);
        const double P[3] = {0, 0, 0}, Q[3] = {5, qy, 0};
        double S[12];
        KxWitnessLinePts(P, Q, e, 10.0, S);
        EXPECT_NEAR(S[4], S[10], 1e-12);
        EXPECT_NEAR(S[4], std::max(0.0, qy) + 0.2 + 2.0, 1e-12);
        EXPECT_NEAR(S[1], qy + 0.2, 1e-12);
        EXPECT_NEAR(S[7], 0.2, 1e-12);
    }
}

TEST(MeasureGeometry, OrdinatesSortFromTheLowest)
{
    const double a[3] = {5, 0, 0}, b[3] = {1, 9, 0}, c[3] = {3, 0, 7};
    const double axis[3] = {1, 0, 0};
    const std::vector<KxordinateREC> r = KxSortedOrdinates({a, b, c}, axis);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].point[0], 1.0);
    EXPECT_EQ(r[1].ordinate, 2.0);
    EXPECT_EQ(r[2].ordinate, 4.0);
}

// On a circle about the z axis the tangent is parallel to x at the top and the bottom; the search
// from near the top stays there. Perpendicular to x: the sides.
TEST(MeasureGeometry, CircleTangentSearches)
{
    const double C[3] = {0, 0, 0}, S[3] = {1, 0, 0}, A[3] = {0, 0, 1}, x[3] = {1, 0, 0};
    KxrPTR<KxgeomBSPLcrv> circle = KxBsplCircArc(C, S, A, 2 * kPi);
    ASSERT_TRUE(circle);
    const double a = circle->RangeStart(), b = circle->RangeEnd();
    double t = a + 0.2 * (b - a), cosine = 0, pt[6];
    ASSERT_TRUE(KxFindCrvTangentParallel(*circle, x, t, cosine));
    EXPECT_NEAR(cosine, 1.0, 1e-9);
    KxCrvTangentDir(*circle, t, pt, false);
    EXPECT_NEAR(pt[1], 1.0, 1e-6);
    t = a + 0.45 * (b - a);
    ASSERT_TRUE(KxFindCrvTangentPerp(*circle, x, t, cosine));
    EXPECT_NEAR(cosine, 0.0, 1e-9);
    KxCrvTangentDir(*circle, t, pt, false);
    EXPECT_NEAR(pt[0], -1.0, 1e-6);
}

TEST(MeasureGeometry, SphereNormalSearch)
{
    const double C[3] = {1, 2, 3}, D[3] = {0, 0, 1}, R[3] = {1, 0, 0};
    KxrPTR<KxgeomBSPLsrf> sphere = KxSphereBsplSrf(C, D, R, 2.0, KxGetTolerances());
    ASSERT_TRUE(sphere);
    double dir[3] = {1, 1, 1};
    KxNormalize(dir, dir, 3);
    double uv[2] = {0.5 * (sphere->RangeStart(0) + sphere->RangeEnd(0)),
                    0.5 * (sphere->RangeStart(1) + sphere->RangeEnd(1))};
    double cosine = 0;
    ASSERT_TRUE(KxFindSrfNormalDir(*sphere, dir, uv, cosine, 1e-3));
    EXPECT_GT(cosine, 1.0 - 1e-6);
    double p[3], n[3];
    int kind = 0;
    sphere->UnitNormal(uv[0], uv[1], p, n, kind, nullptr);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(p[k], C[k] + 2.0 * dir[k], 1e-4);
}
