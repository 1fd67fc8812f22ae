/*
 * Checks the surfaces made by revolving a curve or line about an axis, and the torus, cylinder and
 * cone builders. The results are judged by control point counts, weights, parameter ranges, the
 * kind tag and whether an analytic form is attached. Points are also evaluated and put into the
 * implicit equation of the expected shape. Degenerate input is covered as well: empty or tiny
 * sweeps, profile points on the axis, flat boxes and a cone apex inside the range.
 */
#include "geometry/KxanalyFORMS.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxbsplREVOLVE.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/tests/KxbsplTestUtil.h"
#include "foundation/KxgeomBOX.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace
{

constexpr double pi = std::numbers::pi;
const double O[3] = {0, 0, 0};
const double Zp[3] = {0, 0, 1};
const double X[3] = {1, 0, 0};

void SrfPt(const KxgeomBSPLsrf& s, double u, double v, double* p)
{
    double out[9];
    s.EvalDerivs(u, v, 0, out, nullptr, false);
    std::memcpy(p, out, 3 * sizeof(double));
}

} // namespace

// One sweep from a0 to a1 with its expected result; uPoints is the number of points around the
// axis, n + 1. A full turn takes four arcs, so 2 * 4 + 1 = 9 points. With keep set, a turn short
// by 1e-6 stays open and needs three arcs, so 7 points; without it the sweep is closed to a full
// turn.
struct SweepCase {
    double a0, a1;
    bool keep;
    int uPoints;
    bool closed;
    int kind;
};

TEST(KxRevolveCrvToBsplSrf, SweepsAndSegments)
{
    const double P0[3] = {1, 0, 0}, P1[3] = {1, 0, 2};
    KxrPTR<KxgeomBSPLcrv> seg = KxBsplLineSeg(P0, P1, 1, 3);
    const SweepCase cases[] = {{0, pi / 2, false, 3, false, 6},
                               {0, 2 * pi, false, 9, true, 6},
                               {0, 2 * pi - 1e-6, false, 9, true, 6},
                               {0, 2 * pi - 1e-6, true, 7, false, 6},
                               {0, 1e-6, true, 2, false, 7}};
    for (const auto& c : cases) {
        KxrPTR<KxgeomBSPLsrf> s = KxRevolveCrvToBsplSrf(*seg, O, Zp, c.a0, c.a1, c.keep);
        ASSERT_TRUE(s) << c.a1;
        EXPECT_EQ(s->Knots(0).n + 1, c.uPoints) << c.a1;
        EXPECT_EQ(s->closedU, c.closed) << c.a1;
        EXPECT_EQ(s->kind, c.kind) << c.a1;
        // The tiny sweep is left out because its two points span a straight chord. At a tenth of
        // the way the chord lies about 4.5e-14 inside the circle, more than the tolerance of
        // 1e-14.
        if (c.kind == 6) {
            for (double u : {0.1, 0.7})
                for (double v : {0.0, 0.5, 1.0}) {
                    double p[3];
                    SrfPt(*s, s->RangeStart(0) + u * (s->RangeEnd(0) - s->RangeStart(0)), v, p);
                    EXPECT_NEAR(std::hypot(p[0], p[1]), 1.0, 1e-14);
                }
        }
    }
    KxrPTR<KxgeomBSPLsrf> tiny = KxRevolveCrvToBsplSrf(*seg, O, Zp, 0, 1e-6, true);
    // The angle is only 1e-6, yet the parameter range is 1e-4 long, so range and angle do not
    // agree for tiny sweeps.
    EXPECT_NEAR(tiny->RangeEnd(0) - tiny->RangeStart(0), 1e-4, 1e-15);
    EXPECT_TRUE(tiny->NonrationalP());
    KxrPTR<KxgeomBSPLsrf> quarter = KxRevolveCrvToBsplSrf(*seg, O, Zp, 0, pi / 2, false);
    // The middle weight of an arc is the cosine of half its angle, here cos(pi / 4), about 0.7071.
    EXPECT_NEAR(quarter->Ctlpt(1, 0)[3], std::cos(pi / 4), 1e-15);
    EXPECT_DOUBLE_EQ(quarter->RangeEnd(0), pi / 2);
    // A start angle of pi turns the seam: the first row point lies opposite.
    KxrPTR<KxgeomBSPLsrf> turned = KxRevolveCrvToBsplSrf(*seg, O, Zp, pi, 2 * pi, true);
    EXPECT_NEAR(turned->Ctlpt(0, 0)[0], -1.0, 1e-15);
    // An empty sweep gives null, not a degenerate surface.
    EXPECT_FALSE(KxRevolveCrvToBsplSrf(*seg, O, Zp, 1.0, 1.0, true));
}

TEST(KxRevolveCrvToBsplSrf, AxisPointsMakePoles)
{
    const double P0[3] = {0, 0, 0}, P1[3] = {1, 0, 1};
    KxrPTR<KxgeomBSPLcrv> seg = KxBsplLineSeg(P0, P1, 1, 3);
    KxrPTR<KxgeomBSPLsrf> s = KxRevolveCrvToBsplSrf(*seg, O, Zp, 0, 2 * pi, false);
    const double w = std::cos(pi / 4);
    // The profile starts on the axis, so its whole row of nine points collapses to x = 0. The
    // weights must still alternate between 1 on the circle and cos(pi / 4) at the corners, as in
    // the other row.
    for (int j = 0; j <= s->Knots(0).n; ++j) {
        EXPECT_NEAR(s->Ctlpt(j, 0)[3], j % 2 ? w : 1.0, 1e-15);
        EXPECT_EQ(s->Ctlpt(j, 0)[0], 0.0);
    }
}

TEST(KxTorusBsplSrf, ThinToriGetNoForm)
{
    const double Y[3] = {0, 1, 0};
    // The ratio r / R is 0.0005, 0.001, 0.333 and about 0.0000167 in turn; the first and last get
    // no form. The kind is still torus and analyDone is set, so a null form there means settled,
    // not pending.
    struct {
        double R, r;
        bool form;
    } cases[] = {{10, 0.005, false}, {10, 0.01, true}, {3, 1, true}, {60000, 1, false}};
    for (const auto& c : cases) {
        KxrPTR<KxgeomBSPLsrf> t = KxTorusBsplSrf(O, Zp, X, X, c.R, c.r);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->kind, KxgeomBSPLsrf::KIND_TORUS);
        EXPECT_TRUE(t->analyDone);
        EXPECT_EQ(bool(t->analy), c.form) << c.R << " " << c.r;
        double p[3];
        SrfPt(*t, 1.0, 2.0, p);
        // This is the radial distance from the centre circle of the tube; with z it must satisfy
        // rho * rho + z * z = r * r. The tolerance grows with R.
        const double rho = std::hypot(p[0], p[1]) - c.R;
        EXPECT_NEAR(rho * rho + p[2] * p[2], c.r * c.r, 1e-9 * c.R);
    }
    (void)Y;
}

TEST(KxConeAndCylinder, BoxedBuilders)
{
    KxgeomBOX box = kxtest::Box3(-1, -1, 0, 1, 1, 10);
    const double D[3] = {0, 0, 1};
    KxrPTR<KxgeomBSPLsrf> cyl = KxCylBsplSrfRange(2.0, O, D, X, 0, 2 * pi, box, false);
    ASSERT_TRUE(cyl);
    EXPECT_EQ(cyl->kind, KxgeomBSPLsrf::KIND_CYLINDER);
    // The box is 10 high along the axis and the range gains 5 percent at both ends, so 0 to 10
    // becomes -0.5 to 10.5.
    EXPECT_DOUBLE_EQ(cyl->RangeStart(1), -0.5);
    EXPECT_DOUBLE_EQ(cyl->RangeEnd(1), 10.5);
    ASSERT_TRUE(cyl->analy);
    KxgeomBOX flat = kxtest::Box3(-1, -1, 3, 1, 1, 3);
    KxrPTR<KxgeomBSPLsrf> thin = KxCylBsplSrfRange(2.0, O, D, X, 0, pi, flat, false);
    // A box without height would give an empty range; it is widened to 1e-6 about z = 3.
    EXPECT_NEAR(thin->RangeStart(1), 3 - 5e-7, 1e-15);
    EXPECT_NEAR(thin->RangeEnd(1), 3 + 5e-7, 1e-15);
    // The range holds the apex: the cone is cut there.
    KxgeomBOX across = kxtest::Box3(-1, -1, -4, 1, 1, 4);
    KxrPTR<KxgeomBSPLsrf> cone = KxConeBsplSrfRange(1.0, pi / 4, O, D, X, 0, 2 * pi, across, false);
    ASSERT_TRUE(cone);
    EXPECT_EQ(cone->kind, KxgeomBSPLsrf::KIND_CONE);
    // With radius 1 at the origin and a half angle of 45 degrees, the apex lies 1 / tan(45) = 1
    // below the origin, so the range begins at -1.
    EXPECT_DOUBLE_EQ(cone->RangeStart(1), -1.0);
    ASSERT_TRUE(cone->analy);
    KxrPTR<KxgeomBSPLsrf> steep = KxConeBsplSrfRange(1.0, 85 * pi / 180, O, D, X, 0, 2 * pi, box, false);
    ASSERT_TRUE(steep);
    EXPECT_TRUE(steep->analyDone);
    EXPECT_FALSE(steep->analy);
    const double P1[3] = {1, 0, 0}, P2[3] = {1, 0, 3}, P3[3] = {2, 0, 3};
    // P1 to P2 runs parallel to the axis and P1 to P3 goes from radius 1 to 2; that alone decides
    // between cylinder and cone. A line of no length gives null.
    EXPECT_EQ(KxRevolveLineFull(O, D, P1, P2)->kind, KxgeomBSPLsrf::KIND_CYLINDER);
    EXPECT_EQ(KxRevolveLineFull(O, D, P1, P3)->kind, KxgeomBSPLsrf::KIND_CONE);
    EXPECT_FALSE(KxRevolveLineFull(O, D, P1, P1));
}
