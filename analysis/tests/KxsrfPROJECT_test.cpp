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

// Quarter cylinder of radius 1 about the z axis, z from 0 to 1 along v.
KxgeomBSPLsrf* QuarterCylinder()
{
    const double w = std::sqrt(2.0) / 2.0;
    std::vector<double> net;
    for (int j = 0; j < 2; ++j) {
        const double z = j;
        const double row[3][4] = {{1, 0, z, 1}, {w, w, z * w, w}, {0, 1, z, 1}};
        for (auto& p : row)
            net.insert(net.end(), p, p + 4);
    }
    return kxtest::MakeSrf(2, 1, {0, 0, 0, 1, 1, 1}, {0, 0, 1, 1}, net, false);
}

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
