/*
 * Checks curve lengths, the parameters found at fractions of the length, and trimming a curve
 * between two points. Lines and circular arcs are used because their lengths are known exactly,
 * and the numeric integration is compared with them. The same Kxtolerances object passes through
 * the calls and carries stacks of sizes and accuracies, so several tests also verify that the
 * stacks are left as they were found. A size pushed by a test must be popped by that test.
 */
#include "geometry/KxcrvLENGTH.h"
#include "geometry/KxcrvPROJECT.h"
#include "geometry/KxbsplARC.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/tests/KxbsplTestUtil.h"
#include "foundation/Kxtolerances.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace
{
constexpr double pi = std::numbers::pi;
}

TEST(KxgeomBSPLcrvLength, SegmentsAndQuarterCircle)
{
    Kxtolerances tol;
    const double P0[3] = {1, 2, 3}, P1[3] = {4, 6, 3};
    for (int d : {1, 2, 5}) {
        KxrPTR<KxgeomBSPLcrv> seg = KxBsplLineSeg(P0, P1, d, 3);
        // The offset is (3, 4, 0), so the length is 5 whatever the degree.
        EXPECT_NEAR(seg->LengthBetween(0.0, 1.0, tol), 5.0, 1e-9) << d;
        EXPECT_NEAR(seg->CtlPolyLength(), 5.0, 1e-12);
    }
    const double O[3] = {0, 0, 0}, S[3] = {1, 0, 0}, Z[3] = {0, 0, 1};
    KxrPTR<KxgeomBSPLcrv> q = KxBsplCircArc(O, S, Z, pi / 2);
    // Within the quadrature tolerance: a few times 1e-5 with the default relative accuracy.
    EXPECT_NEAR(q->LengthBetween(q->RangeStart(), q->RangeEnd(), tol), pi / 2, 5e-5);
    // The control points are (1, 0), (1, 1) and (0, 1): two legs of length 1, against an arc of
    // 1.571.
    EXPECT_NEAR(q->CtlPolyLength(), 2.0, 1e-12);
    KxrPTR<KxgeomBSPLcrv> full = KxBsplCircArc(O, S, Z, 2 * pi);
    EXPECT_NEAR(full->LengthBetween(0.0, 2 * pi, tol), 2 * pi, 2e-4);
    // An interval given backwards has length zero, not a negative one.
    EXPECT_EQ(q->LengthBetween(1.0, 0.5, tol), 0.0);
    // The integration must leave no size behind and just the one accuracy entry in place.
    EXPECT_EQ(tol.SizeStack.Count(), 0);
    EXPECT_EQ(tol.CompAccStack.Count(), 1);
}

TEST(KxgeomBSPLcrvLength, DegenerateCurves)
{
    const double P[3] = {1, 1, 1}, Q[3] = {1, 1, 1.5};
    KxrPTR<KxgeomBSPLcrv> pt = KxBsplPointCrv(P, 3, 2, true);
    EXPECT_TRUE(pt->CurveDegenertedP(0.0));
    KxrPTR<KxgeomBSPLcrv> seg = KxBsplLineSeg(P, Q, 1, 3);
    EXPECT_FALSE(seg->CurveDegenertedP(0.0));
    // The segment is 0.5 long, and a limit equal to the length already counts as degenerate.
    EXPECT_TRUE(seg->CurveDegenertedP(0.5));
    EXPECT_DOUBLE_EQ(seg->CtlPolyLengthRange(0, 1), 0.5);
}

TEST(KxgeomBSPLcrvParams, FractionsAndLengths)
{
    Kxtolerances tol;
    // Puts a model size of 1 in force for the calls below; PopFirstStack at the end takes it off.
    tol.PushSize(1.0);
    const double P0[3] = {0, 0, 0}, P1[3] = {10, 0, 0};
    KxrPTR<KxgeomBSPLcrv> seg = KxBsplLineSeg(P0, P1, 2, 3);
    const double f[3] = {0, 0.5, 1};
    double t[3], L[3];
    ASSERT_EQ(seg->ParamsAtFractions(f, 3, t, tol, L), 0);
    EXPECT_NEAR(t[0], 0.0, 1e-12);
    EXPECT_NEAR(t[1], 0.5, 1e-6);
    EXPECT_NEAR(t[2], 1.0, 1e-12);
    // The optional last output receives lengths measured from the start, so the value for fraction
    // 1 is the whole length.
    EXPECT_NEAR(L[2], 10.0, 1e-6);
    // A quarter circle halved by length at 45 degrees.
    const double O[3] = {0, 0, 0}, S[3] = {1, 0, 0}, Z[3] = {0, 0, 1};
    KxrPTR<KxgeomBSPLcrv> q = KxBsplCircArc(O, S, Z, pi);
    const double h[2] = {0.25, 0.5};
    double th[2];
    // The arc is a half circle of length pi, so fraction 0.25 lies at 45 degrees and 0.5 at 90.
    ASSERT_EQ(q->ParamsAtFractions(h, 2, th, tol, nullptr), 0);
    double p[3];
    q->EvalDerivs(th[0], 0, p, false, false);
    // The angle of the point is compared, not the parameter, because a rational quadratic arc does
    // not run at constant speed.
    EXPECT_NEAR(std::atan2(p[1], p[0]), pi / 4, 1e-4);
    EXPECT_NEAR(th[1], pi / 2, 1e-4); // the breakpoint at the middle
    // A curve below the tolerance: the ends and status 4.
    const double tiny[3] = {1e-9, 0, 0};
    KxrPTR<KxgeomBSPLcrv> small = KxBsplLineSeg(P0, tiny, 1, 3);
    const double e[2] = {0, 1};
    double te[2];
    // Status 4 still fills the parameters, unlike a failure that leaves them untouched.
    EXPECT_EQ(small->ParamsAtFractions(e, 2, te, tol, nullptr), 4);
    EXPECT_EQ(te[0], 0.0);
    EXPECT_EQ(te[1], 1.0);
    tol.PopFirstStack();
}

TEST(KxgeomBSPLcrvTrimToPts, FollowsTheCurveDirection)
{
    Kxtolerances tol;
    const double P0[3] = {0, 0, 0}, P1[3] = {4, 0, 0};
    KxrPTR<KxgeomBSPLcrv> seg = KxBsplLineSeg(P0, P1, 2, 3);
    // P0 at the end, P1 at the start: a copy from P1 to P0.
    KxrPTR<KxgeomBSPLcrv> c = seg->TrimToPts(P1, P0, tol, false);
    ASSERT_TRUE(c);
    double s[3], e[3];
    c->StartPt(s);
    c->EndPt(e);
    // The points were passed in reverse, yet the result still runs from x = 0 to x = 4, the
    // direction of the curve.
    EXPECT_EQ(s[0], 0.0);
    EXPECT_EQ(e[0], 4.0);
    const double A[3] = {3, 0, 0}, B[3] = {1, 0, 0};
    KxrPTR<KxgeomBSPLcrv> mid = seg->TrimToPts(A, B, tol, false);
    ASSERT_TRUE(mid);
    mid->StartPt(s);
    mid->EndPt(e);
    EXPECT_NEAR(s[0], 1.0, 1e-12);
    EXPECT_NEAR(e[0], 3.0, 1e-12);
    // The trimmed piece keeps the parametrisation of the original: x = 1 on a segment of length 4
    // is 0.25.
    EXPECT_NEAR(mid->RangeStart(), 0.25, 1e-6);
    EXPECT_EQ(tol.SizeStack.Count(), 0);
}
