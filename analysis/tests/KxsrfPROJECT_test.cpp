// Closest-point projection onto B-spline surfaces, and the surfaces' normal at
// the closest point through the installed projection.
#include "analysis/KxsrfPROJECT.h"

#include "curves/KxgeomBSPLsrf.h"
#include "curves/tests/KxbsplTestUtil.h"
#include "foundation/Kxtolerances.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

using kxtest::QuarterCylinder;

TEST(KxgeomBSPLsrfNormal, NormalAtClosestPointNeedsTheProjection)
{
    KxrPTR<KxgeomBSPLsrf> cyl(QuarterCylinder());
    const Kxtolerances tol;
    const double pt[3] = {2, 0, 0.4};
    double n[3];
    KxSetSrfProjection(nullptr);
    EXPECT_EQ(cyl->NormalAtClosestPt(pt, n, tol), 4);
    KxInstallSrfProjection();
    EXPECT_EQ(cyl->NormalAtClosestPt(pt, n, tol), 0);
}

TEST(KxgeomBSPLsrfNormal, NormalAtClosestPoint)
{
    KxInstallSrfProjection();
    KxrPTR<KxgeomBSPLsrf> cyl(QuarterCylinder());
    const Kxtolerances tol;
    const double pt[3] = {2 * std::cos(0.3), 2 * std::sin(0.3), 0.4};
    double n[3];
    ASSERT_EQ(cyl->NormalAtClosestPt(pt, n, tol), 0);
    EXPECT_NEAR(std::fabs(n[0]), std::cos(0.3), 1e-9);
    EXPECT_NEAR(std::fabs(n[1]), std::sin(0.3), 1e-9);
    EXPECT_NEAR(n[2], 0.0, 1e-9);
    double u = 0, v = 0, foot[3], dist = 1e300;
    ASSERT_EQ(KxProjectPtToSrf(*cyl, pt, u, v, foot, dist, tol), 0);
    EXPECT_NEAR(dist, 1.0, 1e-9);
    EXPECT_NEAR(foot[2], 0.4, 1e-9);
    dist = 0.5; // nothing closer than the bound
    EXPECT_EQ(KxProjectPtToSrf(*cyl, pt, u, v, foot, dist, tol), 4);
    // A point beyond the patch projects onto its side.
    const double out[3] = {-1, 0.5, 0.5};
    dist = 1e300;
    ASSERT_EQ(KxProjectPtToSrf(*cyl, out, u, v, foot, dist, tol), 0);
    EXPECT_NEAR(u, 1.0, 1e-12);
    EXPECT_NEAR(foot[0], 0.0, 1e-12);
}

} // namespace
