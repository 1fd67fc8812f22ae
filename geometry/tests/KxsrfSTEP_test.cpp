// Single steps of surface projection and line-surface intersection.
#include "geometry/KxsrfSTEP.h"

#include "geometry/tests/KxprojTestSrf.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/tests/KxbsplTestUtil.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// One row of the clamp table: a start, a full step, and the expected end point with the side
// reached in each direction. In sides, -1 means no side, 0 the lower and 1 the upper one.
struct ClampCase {
    std::string name;
    double cur[2], step[2];
    double uv[2];
    int sides[2];
};

TEST(KxClampStepToBox, Table)
{
    const double lo[2] = {0, 0}, hi[2] = {1, 1}, ptol[2] = {1e-6, 1e-6};
    // A step that leaves the box is shortened as a whole, keeping its direction. In the second row
    // u would reach 1.5, only half the step fits, and v becomes 0.5 + 0.5 * 0.4 = 0.7. If the
    // start is already on the side, that fraction would be 0 and nothing could move, so there v
    // takes its full step: 0.5 + 0.3 = 0.8.
    const std::vector<ClampCase> cases = {
        {"Inside", {0.5, 0.5}, {0.1, -0.2}, {0.6, 0.3}, {-1, -1}},
        {"UpperUPullsVBack", {0.5, 0.5}, {1.0, 0.4}, {1.0, 0.7}, {1, -1}},
        {"LowerVPullsUBack", {0.5, 0.5}, {0.2, -1.0}, {0.6, 0.0}, {-1, 0}},
        {"OnUpperSideNoPullBack", {1.0, 0.5}, {0.5, 0.3}, {1.0, 0.8}, {1, -1}},
        {"Corner", {0.5, 0.5}, {1.0, 1.0}, {1.0, 1.0}, {1, 1}},
    };
    for (const ClampCase& c : cases) {
        double uv[2];
        int sides[2];
        // The upper bounds are passed before the lower ones here, while the step functions below
        // take lo first. Both are plain pointers, so the compiler does not notice a swap.
        KxClampStepToBox(c.cur, c.step, hi, lo, ptol, uv, sides);
        EXPECT_NEAR(uv[0], c.uv[0], 1e-12) << c.name;
        EXPECT_NEAR(uv[1], c.uv[1], 1e-12) << c.name;
        EXPECT_EQ(sides[0], c.sides[0]) << c.name;
        EXPECT_EQ(sides[1], c.sides[1]) << c.name;
    }
}

// Builds the input for one step from (u, v), with tolerances scaled to the parameter range. The
// result keeps a pointer to srf, so the surface must outlive it.
KxsrfSTEPin Inputs(const KxgeomBSPLsrf& srf, const double* P, double u, double v)
{
    KxsrfSTEPin in;
    in.srf = &srf;
    std::copy(P, P + 3, in.target);
    in.uv[0] = u;
    in.uv[1] = v;
    for (int d = 0; d < 2; ++d) {
        const double r = srf.RangeEnd(d) - srf.RangeStart(d);
        in.paramTol[d] = r * 8e-5;
        // Twice the range is longer than any step between two points of the box, so in these tests
        // the box does the limiting.
        in.stepLimit[d] = 2 * r;
    }
    in.sqrOnTol = 1e-8;
    // Derivatives up to order 2 are stored behind the position, so the first three values of
    // derivs are the surface point the callers use to form V.
    srf.EvalDerivs(u, v, 2, in.derivs, nullptr, false);
    return in;
}

// On a plane the Gauss-Newton step lands on the foot at once.
TEST(KxSrfPointStep, PlaneFootInOneStep)
{
    KxrPTR<KxgeomBSPLsrf> pl(
        kxtest::MakeSrf(1, 1, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 0, 2, 0, 0, 0, 2, 0, 2, 2, 0}));
    Kxtolerances tol;
    // The patch maps (u, v) to (2u, 2v, 0), so the foot of (0.6, 1.4, 3) is at (0.3, 0.7); the
    // height of 3 is normal to the plane and has no influence.
    const double P[3] = {0.6, 1.4, 3};
    KxsrfSTEPin in = Inputs(*pl, P, 0.1, 0.1);
    double V[3];
    KxSubVectors(V, in.derivs, P, 3);
    const double lo[2] = {0, 0}, hi[2] = {1, 1};
    const unsigned char frozen[2] = {0, 0};
    double uv[2];
    int sides[2];
    ASSERT_EQ(KxSrfPointStep(V, lo, hi, in, 1, uv, sides, frozen, tol), 0);
    EXPECT_NEAR(uv[0], 0.3, 1e-12);
    EXPECT_NEAR(uv[1], 0.7, 1e-12);
    EXPECT_EQ(sides[0], -1);
    EXPECT_EQ(sides[1], -1);
}

// From a point on the side u = 1 with the step pointing outwards, the new point
// slides along that side towards the foot of the target.
TEST(KxSrfPointStep, SlidesAlongTheSide)
{
    KxrPTR<KxgeomBSPLsrf> par(kxprojtest::Paraboloid());
    Kxtolerances tol;
    tol.PushSize(4);
    const double P[3] = {3, 0.5, 1};
    KxsrfSTEPin in = Inputs(*par, P, 1.0, 0.0);
    double V[3];
    KxSubVectors(V, in.derivs, P, 3);
    const double lo[2] = {-1, -1}, hi[2] = {1, 1};
    const unsigned char frozen[2] = {0, 0};
    double uv[2];
    int sides[2];
    ASSERT_EQ(KxSrfPointStep(V, lo, hi, in, 1, uv, sides, frozen, tol), 0);
    // Exact equality: a point held on a side must carry the side's own parameter, not one rounded
    // next to it.
    EXPECT_EQ(uv[0], 1.0);
    EXPECT_EQ(sides[0], 1);
    // One step on a curved surface need not reach the foot, so v only has to make clear progress
    // from 0 without passing 0.5.
    EXPECT_GT(uv[1], 0.2);
    EXPECT_LE(uv[1], 0.5 + 1e-12);
}

// The line step meets a plane exactly; a line missing the patch's neighbourhood
// along its direction has no admissible step.
TEST(KxSrfLineStep, PlaneHit)
{
    KxrPTR<KxgeomBSPLsrf> pl(
        kxtest::MakeSrf(1, 1, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}));
    Kxtolerances tol;
    const double P[3] = {0.3, 0.4, 5};
    // The third axis runs along the line and the other two across it. From (0.3, 0.4, 5) the line
    // goes down to (0.3, 0.4, 0), which on this unit patch is also the parameter pair.
    const double frame[9] = {1, 0, 0, 0, 1, 0, 0, 0, -1};
    KxsrfSTEPin in = Inputs(*pl, P, 0.9, 0.9);
    // Only the pointer is stored, so frame must live until the step is done.
    in.rayFrame = frame;
    double V[3];
    KxSubVectors(V, in.derivs, P, 3);
    const double lo[2] = {0, 0}, hi[2] = {1, 1};
    double uv[2];
    int sides[2];
    ASSERT_EQ(KxSrfLineStep(V, lo, hi, in, uv, sides, tol), 0);
    EXPECT_NEAR(uv[0], 0.3, 1e-12);
    EXPECT_NEAR(uv[1], 0.4, 1e-12);
}

TEST(KxParallelogramParams, SkewedPatch)
{
    KxrPTR<KxgeomBSPLsrf> pl(
        kxtest::MakeSrf(1, 1, {2, 2, 4, 4}, {-1, -1, 1, 1}, {0, 0, 0, 4, 0, 0, 1, 2, 1, 5, 2, 1}));
    // X is the first corner plus 0.5 of the u edge (4, 0, 0) and 0.25 of the v edge (1, 2, 1). The
    // ranges are [2, 4] and [-1, 1], so the fractions become 2 + 0.5 * 2 = 3 and -1 + 0.25 * 2 =
    // -0.5; a result left in [0, 1] would fail.
    const double X[3] = {0.5 * 4 + 0.25 * 1, 0.25 * 2, 0.25 * 1};
    double uv[2];
    KxParallelogramParams(*pl, X, uv);
    EXPECT_NEAR(uv[0], 3.0, 1e-12);
    EXPECT_NEAR(uv[1], -0.5, 1e-12);
}

} // namespace
