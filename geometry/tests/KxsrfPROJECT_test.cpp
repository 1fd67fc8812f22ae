// Projection of points onto B-spline surfaces against closed-form answers, and the
// surfaces' normal at the closest point through the installed projection.
#include "geometry/KxsrfPROJECT.h"

#include "geometry/tests/KxprojTestSrf.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/tests/KxbsplTestUtil.h"
#include "foundation/KxbasicARRAY.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

using kxtest::QuarterCylinder;
using namespace kxprojtest;

void Unit(double* out, const double* v)
{
    KxNormalize(out, v, 3);
}

// One closed-form case: the surface, the target and the expected foot.
struct ProjCase {
    std::string name;
    std::function<KxgeomBSPLsrf*()> make;
    double target[3];
    double foot[3];
};

std::vector<ProjCase> Cases()
{
    std::vector<ProjCase> c;
    {
        const double P[3] = {3, 1, 2};
        double u[3];
        Unit(u, P);
        c.push_back({"SphereOutside", [] { return Sphere(2); }, {3, 1, 2}, {2 * u[0], 2 * u[1], 2 * u[2]}});
    }
    {
        const double P[3] = {0.3, -0.4, 0.5};
        double u[3];
        Unit(u, P);
        c.push_back(
            {"SphereInside", [] { return Sphere(2); }, {0.3, -0.4, 0.5}, {2 * u[0], 2 * u[1], 2 * u[2]}});
    }
    c.push_back({"SphereNearPole",
                 [] { return Sphere(1); },
                 {1e-3, 0, 3},
                 {1e-3 / std::sqrt(9 + 1e-6), 0, 3 / std::sqrt(9 + 1e-6)}});
    c.push_back({"CylinderOutside",
                 [] { return Cylinder(1, 0, 2); },
                 {2, 1, 0.5},
                 {2 / std::sqrt(5.0), 1 / std::sqrt(5.0), 0.5}});
    c.push_back({"CylinderBeyondEnd", [] { return Cylinder(1, 0, 2); }, {0, -3, 2.5}, {0, -1, 2}});
    c.push_back({"CylinderOnSeam", [] { return Cylinder(1, 0, 2); }, {1.5, 0, 1}, {1, 0, 1}});
    c.push_back({"ConeSide", [] { return Cone(1); }, {1, 0, 0.2}, {0.6, 0, 0.6}});
    c.push_back({"ConeBeyondApex", [] { return Cone(1); }, {0.1, 0.05, -1}, {0, 0, 0}});
    c.push_back({"ConeOnAxis", [] { return Cone(1); }, {0, 0, -0.5}, {0, 0, 0}});
    {
        double d[3] = {2, 0, 1}, u[3];
        Unit(u, d);
        c.push_back({"TorusOutside", [] { return Torus(3, 1); }, {5, 0, 1}, {3 + u[0], 0, u[2]}});
    }
    {
        double d[3] = {-2, 0, 0.5}, u[3];
        Unit(u, d);
        c.push_back({"TorusHole", [] { return Torus(3, 1); }, {0, 1, 0.5}, {0, 3 + u[0], u[2]}});
    }
    c.push_back({"ParaboloidOnAxis", [] { return Paraboloid(); }, {0, 0, -0.4}, {0, 0, 0}});
    c.push_back({"ParaboloidCorner", [] { return Paraboloid(); }, {3, 3, 1}, {1, 1, 2}});
    return c;
}

class SrfProjection : public ::testing::TestWithParam<ProjCase>
{
};

TEST_P(SrfProjection, GlobalFindsTheClosedFormFoot)
{
    const ProjCase& pc = GetParam();
    KxrPTR<KxgeomBSPLsrf> srf(pc.make());
    Kxtolerances tol;
    const KxtolCOMPACCscope fine(tol, 1e-9); // positions to well below the default point tolerance
    double uv[2], pt[3], dist = 0;
    ASSERT_EQ(KxProjectPtToSrf(*srf, pc.target, uv, pt, dist, tol), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(pt[i], pc.foot[i], 2e-7) << "coordinate " << i;
    EXPECT_NEAR(dist, std::sqrt(KxSqrDistance(pc.target, pc.foot, 3)), 2e-7);
    // The (u, v) names the foot.
    double S[3];
    srf->EvalDerivs(uv[0], uv[1], 0, S, nullptr, false);
    EXPECT_LT(std::sqrt(KxSqrDistance(S, pt, 3)), 1e-4);
    // The stacks are back where they were.
    EXPECT_EQ(tol.SizeStack.Count(), 0);
    EXPECT_EQ(tol.ParamRangeStack.Count(), 0);
    EXPECT_EQ(tol.CompAccStack.Count(), 2);
}

TEST_P(SrfProjection, FromAFarStartFallsBackToTheGlobalFoot)
{
    const ProjCase& pc = GetParam();
    KxrPTR<KxgeomBSPLsrf> srf(pc.make());
    Kxtolerances tol;
    const KxtolCOMPACCscope fine(tol, 1e-9);
    double uv[2] = {srf->RangeStart(0), srf->RangeStart(1)}, pt[3];
    double dist = std::sqrt(KxSqrDistance(pc.target, pc.foot, 3)) + 1e-6; // a distance the caller has
    ASSERT_EQ(KxProjectPtToSrfFrom(*srf, pc.target, uv, pt, dist, tol, {.wrap = 1}), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(pt[i], pc.foot[i], 2e-7) << "coordinate " << i;
    EXPECT_EQ(tol.SizeStack.Count(), 0);
    EXPECT_EQ(tol.ParamRangeStack.Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(ClosedForms, SrfProjection, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// A point near the seam of a cylinder, started on the other side of the seam.
TEST(SrfProjectionSeam, RunsCrossTheSeamOnlyWithWrap)
{
    KxrPTR<KxgeomBSPLsrf> cyl(Cylinder(1, 0, 2));
    Kxtolerances tol;
    const double a = -0.3; // just below the seam at angle 0
    const double P[3] = {2 * std::cos(a), 2 * std::sin(a), 1};
    const double foot[3] = {std::cos(a), std::sin(a), 1};
    double uv[2] = {0.2, 0.5}, pt[3], dist = DBL_MAX;
    ASSERT_EQ(KxProjectPtToSrfFrom(*cyl, P, uv, pt, dist, tol, {.wrap = 1}), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(pt[i], foot[i], 1e-7);
    EXPECT_GT(uv[0], 3.0);
    // Without wrap the run stops on the seam, and that result stands.
    double uv2[2] = {0.2, 0.5}, pt2[3], dist2 = DBL_MAX;
    ASSERT_EQ(KxProjectPtToSrfFrom(*cyl, P, uv2, pt2, dist2, tol, {.wrap = 0}), 0);
    EXPECT_DOUBLE_EQ(uv2[0], 0.0);
    EXPECT_NEAR(pt2[0], 1.0, 1e-7);
    EXPECT_NEAR(pt2[1], 0.0, 1e-7);
    EXPECT_GT(dist2, 1.0 + 1e-3);
    // The global search does not depend on the seam.
    double uv3[2], pt3[3], dist3 = 0;
    ASSERT_EQ(KxProjectPtToSrf(*cyl, P, uv3, pt3, dist3, tol), 0);
    EXPECT_NEAR(dist3, 1.0, 1e-7);
}

// The local closest points of a torus, nearest first.
TEST(SrfProjectionAll, LocalClosestPointsSortedByDistance)
{
    KxrPTR<KxgeomBSPLsrf> torus(Torus(3, 1));
    Kxtolerances tol;
    const double P[3] = {5, 0, 0};
    KxtupleARRAY all(3);
    ASSERT_EQ(KxProjectPtToSrfAll(*torus, P, tol, nullptr, all), 0);
    ASSERT_GE(all.TupleCount(), 1);
    EXPECT_NEAR(all.TupleAt(0)[2], 1.0, 1e-7);
    for (int i = 1; i < all.TupleCount(); ++i)
        EXPECT_LE(all.TupleAt(i - 1)[2], all.TupleAt(i)[2]);
    // Each triple is a stationary point of the distance.
    for (int i = 0; i < all.TupleCount(); ++i) {
        const double* t = all.TupleAt(i);
        double D[9], V[3];
        torus->EvalDerivs(t[0], t[1], 1, D, nullptr, false);
        KxSubVectors(V, P, D, 3);
        EXPECT_NEAR(KxVecLength(V, 3), t[2], 1e-9);
        EXPECT_NEAR(KxDotProduct(V, D + 3, 3) / KxVecLength(D + 3, 3), 0.0, 1e-3);
        EXPECT_NEAR(KxDotProduct(V, D + 6, 3) / KxVecLength(D + 6, 3), 0.0, 1e-3);
    }
    EXPECT_EQ(tol.SizeStack.Count(), 0);
}

// Ray mode: the line through the target along D meets the sphere.
TEST(SrfProjectionRay, LineMeetsTheSphere)
{
    KxrPTR<KxgeomBSPLsrf> sph(Sphere(1));
    Kxtolerances tol;
    const double P[3] = {0.2, 0.1, 5};
    const double frame[9] = {1, 0, 0, 0, 1, 0, 0, 0, -1};
    double uv[2] = {0.3, 1.6}, pt[3], dist = DBL_MAX, align = 0;
    KxsrfPROJopts o;
    o.rayFrame = frame;
    o.alignment = &align;
    ASSERT_EQ(KxProjectPtToSrfFrom(*sph, P, uv, pt, dist, tol, o), 0);
    EXPECT_NEAR(pt[0], 0.2, 1e-7);
    EXPECT_NEAR(pt[1], 0.1, 1e-7);
    EXPECT_NEAR(pt[2], std::sqrt(1 - 0.05), 1e-7);
    EXPECT_NEAR(align, 1.0, 1e-9);
}

// A bilinear parallelogram is solved directly.
TEST(SrfProjectionParallelogram, DirectParameters)
{
    KxrPTR<KxgeomBSPLsrf> pl(
        kxtest::MakeSrf(1, 1, {0, 0, 2, 2}, {0, 0, 1, 1}, {0, 0, 0, 4, 0, 0, 1, 2, 0, 5, 2, 0}));
    Kxtolerances tol;
    const double P[3] = {2.5, 1, 3};
    double uv[2], pt[3], dist = 0;
    ASSERT_EQ(KxProjectPtToSrf(*pl, P, uv, pt, dist, tol), 0);
    EXPECT_NEAR(uv[0], 2.0 * 2.0 / 4.0, 1e-12);
    EXPECT_NEAR(uv[1], 0.5, 1e-12);
    EXPECT_NEAR(dist, 3.0, 1e-12);
}

// Bicubic patch: the foot is a stationary point of the distance and no grid sample is closer.
TEST(SrfProjectionPatch, StationaryAndNotBeatenBySamples)
{
    KxrPTR<KxgeomBSPLsrf> srf(WavyPatch());
    Kxtolerances tol;
    const double targets[][3] = {{1.2, 1.7, 1.0}, {2.5, 0.4, -0.8}, {0.1, 2.9, 0.3}, {1.5, 1.5, -2}};
    for (const auto& P : targets) {
        double uv[2], pt[3], dist = 0;
        ASSERT_EQ(KxProjectPtToSrf(*srf, P, uv, pt, dist, tol), 0);
        double best = DBL_MAX;
        for (int j = 0; j <= 150; ++j)
            for (int i = 0; i <= 150; ++i) {
                double S[3];
                srf->EvalDerivs(3.0 * i / 150, 3.0 * j / 150, 0, S, nullptr, false);
                best = std::min(best, std::sqrt(KxSqrDistance(S, P, 3)));
            }
        EXPECT_LE(dist, best + 1e-9);
        double D[18];
        srf->EvalDerivs(uv[0], uv[1], 1, D, nullptr, false);
        double V[3];
        KxSubVectors(V, P, D, 3);
        for (int k = 0; k < 2; ++k) {
            const double* T = D + 3 + 3 * k;
            const bool interior = uv[k] > 1e-9 && uv[k] < 3 - 1e-9;
            if (interior)
                EXPECT_NEAR(KxDotProduct(V, T, 3) / KxVecLength(T, 3), 0.0, 1e-6);
        }
    }
}

// A face over [-1, 1]^2 of the paraboloid with a square hole [-0.5, 0.5]^2.
class SquareHoleFace : public KxsrfFACEbdry
{
  public:
    int InsideLoops(const double* uv, int& loop) const override
    {
        const double e = 1e-9;
        auto onRect = [&](double h) {
            return (std::fabs(std::fabs(uv[0]) - h) <= e && std::fabs(uv[1]) <= h + e) ||
                   (std::fabs(std::fabs(uv[1]) - h) <= e && std::fabs(uv[0]) <= h + e);
        };
        if (onRect(1.0)) {
            loop = 0;
            return 0;
        }
        if (onRect(0.5)) {
            loop = 1;
            return 0;
        }
        if (std::fabs(uv[0]) < 0.5 && std::fabs(uv[1]) < 0.5)
            return -1;
        return (std::fabs(uv[0]) < 1 && std::fabs(uv[1]) < 1) ? 1 : -1;
    }
    bool StepCross(const double* from, const double* to, const double*, const double*, double* cut, int& loop,
                   int& edge, double& param) const override
    {
        // Crossing of the hole's four sides (edge 0 v = -0.5, 1 u = 0.5, 2 v = 0.5, 3 u = -0.5).
        double bestT = 2.0;
        for (int e = 0; e < 4; ++e) {
            const int k = (e == 1 || e == 3) ? 0 : 1;
            const double c = (e == 1 || e == 2) ? 0.5 : -0.5;
            const double d = to[k] - from[k];
            if (d == 0.0)
                continue;
            if ((c > 0) == (d > 0)) // leaving the hole
                continue;
            const double t = (c - from[k]) / d;
            if (!(t >= -1e-12 && t <= 1.0))
                continue;
            const double o = from[1 - k] + t * (to[1 - k] - from[1 - k]);
            if (std::fabs(o) > 0.5 || t >= bestT)
                continue;
            bestT = t;
            loop = 1;
            edge = e;
            param = o;
        }
        if (bestT > 1.0)
            return false;
        cut[0] = from[0] + bestT * (to[0] - from[0]);
        cut[1] = from[1] + bestT * (to[1] - from[1]);
        return true;
    }
};

TEST(SrfProjectionTrimmed, FootInAHoleEndsOnTheHoleBoundary)
{
    KxrPTR<KxgeomBSPLsrf> srf(Paraboloid());
    Kxtolerances tol;
    SquareHoleFace face;
    KxsrfBDRYpos pos;
    KxsrfPROJopts o;
    o.face = &face;
    o.bdryPos = &pos;
    // Untrimmed foot (0.2, 0, 0.04) lies in the hole; started at (0.8, 0).
    const double P[3] = {0.2, 0.0, -0.3};
    double uv[2] = {0.8, 0.0}, pt[3], dist = DBL_MAX;
    ASSERT_EQ(KxProjectPtToSrfFrom(*srf, P, uv, pt, dist, tol, o), 0);
    EXPECT_NEAR(uv[0], 0.5, 1e-9);
    EXPECT_NEAR(uv[1], 0.0, 1e-6);
    EXPECT_EQ(pos.loop, 1);
    EXPECT_EQ(pos.edge, 1);
    EXPECT_EQ(tol.SizeStack.Count(), 0);
    // The global search ends on the hole's boundary too.
    KxsrfBDRYpos gpos;
    o.bdryPos = &gpos;
    double guv[2], gpt[3], gdist = 0;
    ASSERT_EQ(KxProjectPtToSrf(*srf, P, guv, gpt, gdist, tol, o), 0);
    EXPECT_EQ(gpos.loop, 1);
    EXPECT_GE(std::max(std::fabs(guv[0]), std::fabs(guv[1])), 0.5 - 1e-9);
    EXPECT_NEAR(gdist, dist, 1e-6);
}

// The normal comes from the projection itself: a point it cannot project gives its failure.
TEST(KxgeomBSPLsrfNormal, NormalAtClosestPointFailsWhereTheProjectionDoes)
{
    KxrPTR<KxgeomBSPLsrf> cyl(QuarterCylinder());
    const Kxtolerances tol;
    const double pt[3] = {2, 0, 0.4};
    double n[3];
    EXPECT_EQ(cyl->NormalAtClosestPt(pt, n, tol), 0);
    const double nowhere[3] = {std::numeric_limits<double>::quiet_NaN(), 0, 0.4};
    EXPECT_NE(cyl->NormalAtClosestPt(nowhere, n, tol), 0);
}

TEST(KxgeomBSPLsrfNormal, NormalAtClosestPoint)
{
    KxrPTR<KxgeomBSPLsrf> cyl(QuarterCylinder());
    const Kxtolerances tol;
    const double pt[3] = {2 * std::cos(0.3), 2 * std::sin(0.3), 0.4};
    double n[3];
    ASSERT_EQ(cyl->NormalAtClosestPt(pt, n, tol), 0);
    EXPECT_NEAR(std::fabs(n[0]), std::cos(0.3), 1e-7);
    EXPECT_NEAR(std::fabs(n[1]), std::sin(0.3), 1e-7);
    EXPECT_NEAR(n[2], 0.0, 1e-7);
    Kxtolerances work;
    double uv[2], foot[3], dist = 0;
    ASSERT_EQ(KxProjectPtToSrf(*cyl, pt, uv, foot, dist, work), 0);
    EXPECT_NEAR(dist, 1.0, 1e-7);
    EXPECT_NEAR(foot[2], 0.4, 1e-7);
    // A point beyond the patch projects onto its side.
    const double out[3] = {-1, 0.5, 0.5};
    ASSERT_EQ(KxProjectPtToSrf(*cyl, out, uv, foot, dist, work), 0);
    EXPECT_NEAR(uv[0], 1.0, 1e-12);
    EXPECT_NEAR(foot[0], 0.0, 1e-7);
}

// Invalid input is refused, and the stacks stay balanced.
TEST(SrfProjectionInput, NonFiniteTargetRefused)
{
    KxrPTR<KxgeomBSPLsrf> srf(Sphere(1));
    Kxtolerances tol;
    const double P[3] = {NAN, 0, 0};
    double uv[2] = {0, 0}, pt[3], dist = DBL_MAX;
    EXPECT_EQ(KxProjectPtToSrf(*srf, P, uv, pt, dist, tol), 4);
    EXPECT_EQ(KxProjectPtToSrfFrom(*srf, P, uv, pt, dist, tol), 4);
    EXPECT_EQ(tol.SizeStack.Count(), 0);
}

} // namespace

namespace
{

using namespace kxprojtest;

// A target on the seam takes the copy of the seam on the side of the start.
TEST(SrfProjectionSeam, SettlesOnTheCopyNearTheStart)
{
    KxrPTR<KxgeomBSPLsrf> cyl(Cylinder(1, 0, 2));
    Kxtolerances tol;
    const double P[3] = {1.5, 0, 1};
    for (const double su : {0.1, 3.9}) {
        double uv[2] = {su, 0.5}, pt[3];
        double dist = 0.4; // below the true distance: the global search runs
        ASSERT_EQ(KxProjectPtToSrfFrom(*cyl, P, uv, pt, dist, tol), 0);
        EXPECT_DOUBLE_EQ(uv[0], su < 2 ? 0.0 : 4.0) << su;
        EXPECT_NEAR(dist, 0.5, 1e-7);
    }
}

// At the centre of a sphere every point is equally far: the seeds spread over the
// cluster, and the result is the one nearest the start.
TEST(SrfProjectionCluster, EquidistantResultNearestTheStart)
{
    KxrPTR<KxgeomBSPLsrf> sph(Sphere(1.5));
    Kxtolerances tol;
    const double P[3] = {0, 0, 0};
    const double starts[][2] = {{1.3, 1.2}, {2.6, 0.7}, {0.4, 1.5}};
    for (const auto& s : starts) {
        double uv[2] = {s[0], s[1]}, pt[3];
        double dist = 1.0; // nothing is that close: the global search runs
        ASSERT_EQ(KxProjectPtToSrfFrom(*sph, P, uv, pt, dist, tol), 0);
        EXPECT_NEAR(dist, 1.5, 1e-9);
        EXPECT_LT(std::hypot(uv[0] - s[0], uv[1] - s[1]), 0.35) << s[0] << ", " << s[1];
    }
}

} // namespace

namespace
{

using namespace kxprojtest;

// A target at the apex of a cone with a pole direction: the apex side is kept
// and the free coordinate is the generator that leaves the apex along the direction.
TEST(SrfProjectionPole, ApexTakesTheGeneratorOfThePoleDirection)
{
    KxrPTR<KxgeomBSPLsrf> cone(Cone(1));
    Kxtolerances tol;
    const double P[3] = {0, 0, 0};
    for (const double a : {0.3, 2.0, 4.0, 5.9}) {
        const double dir[3] = {std::cos(a), std::sin(a), 1};
        KxsrfPROJopts o;
        o.poleDir = dir;
        double uv[2], pt[3], dist = 0;
        ASSERT_EQ(KxProjectPtToSrf(*cone, P, uv, pt, dist, tol, o), 0) << a;
        EXPECT_EQ(uv[1], 0.0);
        EXPECT_NEAR(dist, 0.0, 1e-12);
        double D[9];
        cone->EvalDerivs(uv[0], uv[1], 1, D, nullptr, false);
        EXPECT_GT(KxDotProduct(D + 6, dir, 3) / (KxVecLength(D + 6, 3) * KxVecLength(dir, 3)), 1 - 1e-9) << a;
        KxtupleARRAY all(3);
        ASSERT_EQ(KxProjectPtToSrfAll(*cone, P, tol, dir, all), 0);
        ASSERT_EQ(all.TupleCount(), 1);
        EXPECT_NEAR(all.TupleAt(0)[0], uv[0], 1e-9);
    }
    EXPECT_EQ(tol.SizeStack.Count(), 0);
}

} // namespace
