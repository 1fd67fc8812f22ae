/*
 * Checks what a surface reports about the borders of its parameter rectangle: whether opposite
 * borders meet in a seam, whether a border shrinks to a pole, and which side a parameter pair lies
 * on. Sides are numbered 0 for v at its start, 1 for u at its end, 2 for v at its end and 3 for u
 * at its start, and -1 stands for none. Cylinders supply a seam without poles, the sphere has
 * both, and the cone gives an apex. Two helpers are tested alongside: mapping a segment's own
 * parameter to the knots, and cutting pieces out of a list of intervals.
 */
#include "geometry/KxbsplARC.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxbsplREVOLVE.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxsrfBDRYstat.h"
#include "geometry/tests/KxbsplTestUtil.h"
#include "foundation/Kxtolerances.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

TEST(KxgeomBSPLsrfClosedInDirP, CylindersAndDegenerateNets)
{
    Kxtolerances tol;
    const double O[3] = {0, 0, 0}, D[3] = {0, 0, 1}, X[3] = {1, 0, 0};
    KxrPTR<KxgeomBSPLsrf> cyl =
        KxCylBsplSrfRange(1.0, O, D, X, 0.0, 2 * std::numbers::pi, kxtest::Box3(-1, -1, 0, 1, 1, 1), false);
    ASSERT_TRUE(cyl);
    // A full turn closes the cylinder around its axis (1) but not along it (0).
    EXPECT_TRUE(cyl->ClosedInDirP(1, 1e-9));
    EXPECT_FALSE(cyl->ClosedInDirP(0, 1e-9));
    EXPECT_EQ(cyl->ClosedDirs(tol), 1);
    // With one closed direction only the first curve is filled, and the second pointer stays null.
    // The seam starts at angle 0, on the X direction, hence x = 1.
    KxrPTR<KxgeomBSPLcrv> seam, none;
    cyl->SeamCrvs(1, seam, none);
    ASSERT_TRUE(seam);
    EXPECT_FALSE(none);
    double s[3];
    seam->StartPt(s);
    EXPECT_NEAR(s[0], 1.0, 1e-12);
    // Rows that are single points: first and last columns coincide, but the net is degenerate.
    KxrPTR<KxgeomBSPLsrf> dot(
        kxtest::MakeSrf(1, 1, {0, 0, 1, 1}, {0, 0, 1, 1}, {1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2}));
    EXPECT_FALSE(dot->ClosedInDirP(1, 1e-9));
}

TEST(KxSideAtParam, FirstListedSide)
{
    KxrPTR<KxgeomBSPLsrf> s(kxtest::QuarterCylinder());
    const int sides[4] = {0, 1, 2, 3};
    // The corner a lies on sides 0 and 3 at once, so the order of the list decides: the full list
    // answers 0, while the list {2, 3} answers 3. Point c is interior and gives -1.
    const double a[2] = {0.0, 0.0}, b[2] = {1.0, 0.5}, c[2] = {0.5, 0.5};
    EXPECT_EQ(KxSideAtParam(s->Knots(0), s->Knots(1), sides, 4, a, 1e-9), 0);
    EXPECT_EQ(KxSideAtParam(s->Knots(0), s->Knots(1), sides + 2, 2, a, 1e-9), 3);
    EXPECT_EQ(KxSideAtParam(s->Knots(0), s->Knots(1), sides, 4, b, 1e-9), 1);
    EXPECT_EQ(KxSideAtParam(s->Knots(0), s->Knots(1), sides, 4, c, 1e-9), -1);
}

TEST(KxgeomBSPLsrfPscCrvCollapsedP, AlongAPoleAndAway)
{
    const double O[3] = {0, 0, 0}, A[3] = {0, 0, 0}, B[3] = {0, 0, 1};
    const double P0[3] = {0, 0, 0}, P1[3] = {1, 0, 1};
    KxrPTR<KxgeomBSPLcrv> prof = KxBsplLineSeg(P0, P1, 1, 3);
    KxrPTR<KxgeomBSPLsrf> cone = KxRevolveCrvToBsplSrf(*prof, A, B, 0.0, 2 * std::numbers::pi, false);
    const double u0 = cone->RangeStart(0), u1 = cone->RangeEnd(0);
    // The profile starts on the axis, so the line v = 0 maps to the apex for all u. The second
    // line climbs to v = 0.8 and leaves the apex by far more than 1e-3.
    const double pole[4] = {u0, 0.0, u1, 0.0};
    KxrPTR<KxgeomBSPLcrv> along = KxBsplPolyline(pole, 2, 2, 0);
    EXPECT_TRUE(cone->PscCrvCollapsedP(*along, 1e-9));
    const double away[4] = {u0, 0.0, u1, 0.8};
    KxrPTR<KxgeomBSPLcrv> off = KxBsplPolyline(away, 2, 2, 0);
    EXPECT_FALSE(cone->PscCrvCollapsedP(*off, 1e-3));
    (void)O;
}

TEST(KxgeomBSPLcrvSegParamToKnots, DegreeOneSegments)
{
    // The breakpoints are 0, 2 and 5, so segment 1 spans [2, 5]. A parameter of 1.5 out of 3.0 is
    // half way and lands on 2 + 1.5 = 3.5; 3.1 exceeds the length by more than the tolerance and
    // is refused.
    KxrPTR<KxgeomBSPLcrv> c(kxtest::MakeCrv(1, {0, 0, 2, 5, 5}, {0, 0, 0, 2, 0, 0, 2, 3, 0}));
    double p = 1.5;
    ASSERT_TRUE(c->SegParamToKnots(1, 3.0, 1e-9, p));
    EXPECT_DOUBLE_EQ(p, 3.5);
    p = 3.1;
    EXPECT_FALSE(c->SegParamToKnots(1, 3.0, 1e-9, p));
    EXPECT_DOUBLE_EQ(c->BreakpointLerp(0.5, 1), 3.5);
}

namespace
{

// A full sphere of radius 2 about the origin: u the angle, v pole to pole, with its form.
KxrPTR<KxgeomBSPLsrf> Sphere()
{
    // The half circle starts at (0, 0, -2) on the axis, which makes the start and the end of v the
    // two poles.
    const double C[3] = {0, 0, 0}, S[3] = {0, 0, -2}, W[3] = {0, -1, 0}, Z[3] = {0, 0, 1};
    KxrPTR<KxgeomBSPLcrv> half = KxBsplCircArc(C, S, W, std::numbers::pi);
    KxrPTR<KxgeomBSPLsrf> s = KxRevolveCrvToBsplSrf(*half, C, Z, 0.0, 2 * std::numbers::pi, false);
    s->kind = KxgeomBSPLsrf::KIND_SPHERE;
    KxAttachSphereForm(*s, C, Z, 2.0);
    return s;
}

} // namespace

TEST(KxgeomBSPLsrfSpecialSideAt, PolesAndSeams)
{
    Kxtolerances tol;
    KxrPTR<KxgeomBSPLsrf> s = Sphere();
    const double dist[2] = {1e-3, 1e-3}, up[2] = {0, 1};
    // -2 is neither a side nor the answer for none, so the later -1 must have been written by a
    // call.
    int second = -2;
    const double pole[2] = {1.0, s->RangeStart(1)};
    EXPECT_EQ(s->SpecialSideAt(pole, up, dist, second, tol, false), 0);
    const double seam[2] = {s->RangeStart(0), 0.5 * (s->RangeStart(1) + s->RangeEnd(1))};
    EXPECT_EQ(s->SeamSideAt(seam, dist, second, tol), 3);
    EXPECT_EQ(second, -1);
    const double inside[2] = {1.0, seam[1]};
    EXPECT_EQ(s->SeamSideAt(inside, dist, second, tol), -1);
}

TEST(KxgeomBSPLsrfSideRangeDegenerateP, PoleSidesOnly)
{
    KxrPTR<KxgeomBSPLsrf> s = Sphere();
    // The range is deliberately wider than the surface; the call clips it in place, which is why
    // ab[0] comes back as the start of u.
    double ab[2] = {-1.0, 10.0};
    EXPECT_TRUE(s->SideRangeDegenerateP(ab, 0, false, 1e-6));
    EXPECT_EQ(ab[0], s->RangeStart(0));
    double cd[2] = {0.0, 1.0};
    EXPECT_FALSE(s->SideRangeDegenerateP(cd, 1, false, 1e-6)); // the seam side is not a pole
    KxrPTR<KxgeomBSPLsrf> q(kxtest::QuarterCylinder());
    double ef[2] = {0.0, 1.0};
    EXPECT_FALSE(q->SideRangeDegenerateP(ef, 0, false, 1e-6));
}

TEST(KxIntervalArraySubtract, CutsSplitsAndDrops)
{
    // Removing [3, 4] splits [2, 5]; removing [0.5, 2.5] trims both [0, 1] and [2, 3]; removing
    // [5.5, 8] drops [6, 7] whole.
    std::vector<std::pair<double, double>> iv{{0, 1}, {2, 5}, {6, 7}};
    KxIntervalArraySubtract(iv, 3, 4);
    KxIntervalArraySubtract(iv, 0.5, 2.5);
    KxIntervalArraySubtract(iv, 5.5, 8);
    const std::vector<std::pair<double, double>> expect{{0, 0.5}, {2.5, 3}, {4, 5}};
    EXPECT_EQ(iv, expect);
}
