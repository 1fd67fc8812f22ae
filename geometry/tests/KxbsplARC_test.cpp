/*
 * Checks the builders of circular, elliptical, conic, parabolic and hyperbolic arcs, and the
 * circle fit that goes back from a curve to centre and radius. Most curves are sampled through At
 * and the samples put into the implicit equation of the shape, so a wrong weight shows up as a
 * distance error. Knots, control point counts and form tags are compared directly.
 */
#include "geometry/KxbsplARC.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/tests/KxbsplTestUtil.h"
#include "foundation/Kxtolerances.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <numbers>

using kxtest::Dist3;

namespace
{

constexpr double pi = std::numbers::pi;
const double O[3] = {0, 0, 0};
const double Z[3] = {0, 0, 1};
const double S1[3] = {1, 0, 0};

void At(const KxgeomBSPLcrv& c, double t, double* p)
{
    c.EvalDerivs(t, 0, p, false, false);
}

// Largest deviation of the curve from the circle about C with radius r at 101 parameters.
double OffCircle(const KxgeomBSPLcrv& c, const double* C, double r)
{
    double worst = 0.0;
    for (int i = 0; i <= 100; ++i) {
        double p[3];
        At(c, c.RangeStart() + (c.RangeEnd() - c.RangeStart()) * i / 100.0, p);
        worst = std::max(worst, std::fabs(Dist3(p, C) - r));
    }
    return worst;
}

} // namespace

// Quadratic segments share their end points with their neighbours, so ctlpts is 2 * segments + 1.
struct ArcCountCase {
    double sweep;
    int ctlpts;
    int segments;
};

TEST(KxBsplCircArc, ControlPointCountsAndKnots)
{
    // A segment spans at most a quarter turn, so 2 * pi / 3 is split into two of 60 degrees. A
    // sweep of 7.0 exceeds 2 * pi (about 6.283) and is cut back to the full circle.
    const ArcCountCase cases[] = {
        {pi / 2, 3, 1}, {pi, 5, 2}, {2 * pi, 9, 4}, {2 * pi / 3, 5, 2}, {7.0, 9, 4}};
    for (const auto& c : cases) {
        KxrPTR<KxgeomBSPLcrv> arc = KxBsplCircArc(O, S1, Z, c.sweep);
        ASSERT_TRUE(arc) << c.sweep;
        EXPECT_EQ(arc->N() + 1, c.ctlpts) << c.sweep;
        EXPECT_EQ(arc->form, KxgeomBSPLcrv::FORM_CIRCLE);
        EXPECT_TRUE(arc->Planar2DP());
        const double sweep = std::min(c.sweep, 2 * pi);
        EXPECT_DOUBLE_EQ(arc->RangeEnd(), sweep);
        EXPECT_EQ(KxBreakpointsOf(arc->Knots()).size(), size_t(c.segments) + 1) << c.sweep;
        // Planar rational points are stored as x, y, weight. The middle weight is the cosine of
        // half the segment angle: cos(pi / 4), about 0.7071, for the quarter circle.
        EXPECT_NEAR(arc->Ctlpt(1)[2], std::cos(sweep / c.segments / 2), 1e-15);
        EXPECT_LT(OffCircle(*arc, O, 1.0), 1e-14);
    }
    KxrPTR<KxgeomBSPLcrv> quarter = KxBsplCircArc(O, S1, Z, pi / 2);
    const double knots[6] = {0, 0, 0, pi / 2, pi / 2, pi / 2};
    for (int i = 0; i < 6; ++i)
        EXPECT_DOUBLE_EQ(quarter->Knots().knots[i], knots[i]);
    KxrPTR<KxgeomBSPLcrv> half = KxBsplCircArc(O, S1, Z, pi);
    // Five control points of degree 2 need eight knots: 0 three times, pi / 2 twice, pi three
    // times. Indices 3 and 4 are the joint of the two quarters.
    EXPECT_DOUBLE_EQ(half->Knots().knots[3], pi / 2);
    EXPECT_DOUBLE_EQ(half->Knots().knots[4], pi / 2);
    KxrPTR<KxgeomBSPLcrv> full = KxBsplCircArc(O, S1, Z, 2 * pi);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(full->Ctlpt(0)[c], full->Ctlpt(8)[c]);
    // Arc lengths follow the angle at the knots.
    double p[3];
    At(*half, pi / 2, p);
    EXPECT_NEAR(p[0], 0.0, 1e-15);
    EXPECT_NEAR(p[1], 1.0, 1e-15);
}

TEST(KxBsplCircArc, SmallOrNegativeSweepsAndTiltedAxes)
{
    for (double sweep : {0.0, -1.0}) {
        KxrPTR<KxgeomBSPLcrv> pt = KxBsplCircArc(O, S1, Z, sweep);
        ASSERT_TRUE(pt);
        EXPECT_EQ(pt->form, KxgeomBSPLcrv::FORM_POINT);
        EXPECT_TRUE(pt->NonrationalP());
    }
    // This axis is perpendicular to S1 but about 1.0000005 long. Carried into the radius, that
    // length would be an error near 5e-7, so the 1e-14 limit needs the axis normalised.
    const double tilted[3] = {0, 0.001, 1};
    KxrPTR<KxgeomBSPLcrv> arc = KxBsplCircArc(O, S1, tilted, pi);
    ASSERT_TRUE(arc);
    EXPECT_FALSE(arc->Planar2DP());
    EXPECT_LT(OffCircle(*arc, O, 1.0), 1e-14);
    const double Y[3] = {0, 1, 0};
    EXPECT_FALSE(KxBsplCircArcFrame(O, S1, Z, S1, Y, -1.0, 0.0));
    const double nan[3] = {NAN, 0, 0};
    EXPECT_FALSE(KxBsplCircArcFrame(O, nan, Z, S1, Y, 1.0, 0.0));
}

TEST(KxBsplArc3Pt, SweepsAndDegenerateEnds)
{
    Kxtolerances tol;
    const double E[3] = {0, 1, 0}, Ecw[3] = {0, -1, 0};
    KxrPTR<KxgeomBSPLcrv> q = KxBsplArc3Pt(O, S1, E, false, tol, Z);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->N(), 2);
    EXPECT_DOUBLE_EQ(q->RangeEnd(), pi / 2);
    // With a null normal the arc still turns counter-clockwise about +z, so it takes the long way
    // to (0, -1, 0): three quarters, seven control points, last index 6.
    KxrPTR<KxgeomBSPLcrv> cw = KxBsplArc3Pt(O, S1, Ecw, false, tol, nullptr);
    ASSERT_TRUE(cw);
    EXPECT_EQ(cw->N(), 6);
    EXPECT_DOUBLE_EQ(cw->RangeEnd(), 3 * pi / 2);
    double end[3];
    cw->EndPt(end);
    EXPECT_EQ(end[1], -1.0);
    // Start and end coincide in this call and the next, so the flag decides: true gives the whole
    // circle, false a sliver whose parameter range is still not empty.
    KxrPTR<KxgeomBSPLcrv> full = KxBsplArc3Pt(O, S1, S1, true, tol, Z);
    ASSERT_TRUE(full);
    EXPECT_TRUE(full->ClosedP());
    EXPECT_EQ(full->N(), 8);
    KxrPTR<KxgeomBSPLcrv> seg = KxBsplArc3Pt(O, S1, S1, false, tol, Z);
    ASSERT_TRUE(seg);
    EXPECT_EQ(seg->Degree(), 2);
    EXPECT_NEAR(seg->RangeEnd() - seg->RangeStart(), 10 * tol.SameKnotTolerance, 1e-20);
    // The four calls share tol, so whatever a call pushes on SizeStack must be popped again.
    EXPECT_EQ(tol.SizeStack.Count(), 0);
}

TEST(KxBsplEllipseArc, PointsLieOnTheEllipse)
{
    const double C[3] = {1, 2, 3}, M[3] = {3, 0, 0}, N[3] = {0, 0, 1};
    KxrPTR<KxgeomBSPLcrv> e = KxBsplEllipseArc(C, M, N, 0.3, 2.0);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->form, KxgeomBSPLcrv::FORM_ELLIPSE);
    for (double t : {0.3, 1.0, 2.3}) {
        double p[3];
        At(*e, t, p);
        // The half axes are 3 along x and 1 along z. Removing centre and length leaves a unit
        // circle: at t = 0.3, x is about 0.9553 and z about 0.2955.
        const double x = (p[0] - 1) / 3, z = p[2] - 3;
        EXPECT_NEAR(x * x + z * z, 1.0, 1e-13);
        EXPECT_NEAR(p[1], 2.0, 1e-13);
    }
    double p[3];
    At(*e, 0.3, p); // the eccentric angle at the knots
    EXPECT_NEAR(p[0], 1 + 3 * std::cos(0.3), 1e-13);
    Kxtolerances tol;
    const double U1[3] = {1, 0, 0}, U2[3] = {0, 1, 0}, S[3] = {2, 0, 0}, E[3] = {0, 1, 0};
    // S sits at eccentric angle 0 and E at pi / 2, which gives the expected range.
    KxrPTR<KxgeomBSPLcrv> ep = KxBsplEllipseArcPts(O, U1, U2, 2, 1, S, E, false, tol, 1e-6);
    ASSERT_TRUE(ep);
    EXPECT_NEAR(ep->RangeEnd() - ep->RangeStart(), pi / 2, 1e-14);
    EXPECT_FALSE(KxBsplEllipseArcPts(O, U1, U2, 0, 1, S, E, false, tol, 1e-6));
}

TEST(KxBsplConicArc, ShoulderRatioChoosesTheForm)
{
    const double P0[3] = {0, 0, 0}, P1[3] = {1, 1, 0}, P2[3] = {2, 0, 0};
    // The middle weight is rho / (1 - rho): 0.6 gives 0.6 / 0.4 = 1.5.
    struct {
        double rho;
        int form;
        double w;
    } cases[] = {{0.5, KxgeomBSPLcrv::FORM_PARABOLA, 1.0},
                 {0.6, KxgeomBSPLcrv::FORM_HYPERBOLA, 1.5},
                 {0.4, KxgeomBSPLcrv::FORM_ELLIPSE, 2.0 / 3.0}};
    for (const auto& c : cases) {
        KxrPTR<KxgeomBSPLcrv> a = KxBsplConicArc(P0, P1, P2, c.rho, false);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->form, c.form);
        // At rho 0.5 the weights are all 1 and the curve is stored without them, so index 3 of a
        // control point would not be a weight there.
        if (c.form == KxgeomBSPLcrv::FORM_PARABOLA)
            EXPECT_TRUE(a->NonrationalP());
        else
            EXPECT_NEAR(a->Ctlpt(1)[3], c.w, 1e-15);
    }
}

TEST(KxClassifyConic, Table)
{
    // Coefficients are those of x^2, xy, y^2, x, y and 1. So y^2 - x is kind 2, the line pair x^2
    // = y^2 is 5, and x^2 + y^2 + 1, with no real point, is 4.
    struct {
        double c[6];
        int kind;
    } cases[] = {{{1, 0, 1, 0, 0, -1}, 1}, {{1, 0, -1, 0, 0, -1}, 3}, {{0, 0, 1, -1, 0, 0}, 2},
                 {{1, 0, -1, 0, 0, 0}, 5}, {{1, 0, 1, 0, 0, 1}, 4},   {{0, 0, 0, 0, 0, 0}, 4}};
    for (const auto& k : cases)
        EXPECT_EQ(KxClassifyConic(k.c[0], k.c[1], k.c[2], k.c[3], k.c[4], k.c[5]), k.kind);
}

TEST(KxParabolaAndHyperbola, ArcsBetweenPointsLieOnTheCurve)
{
    const double V[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0};
    const double a = 0.5;
    // With a = 0.5 the point at t is (t * t / 2, t), so P0 is (0.5, -1) and P1 is (2, 2).
    auto par = [&](double t, double* p) {
        for (int c = 0; c < 3; ++c)
            p[c] = V[c] + a * t * t * X[c] + 2 * a * t * Y[c];
    };
    double P0[3], P1[3];
    par(-1.0, P0);
    par(2.0, P1);
    double t = 0.0;
    ASSERT_EQ(KxParabolaParamOfPt(V, X, Y, P1, a, t), 0);
    EXPECT_NEAR(t, 2.0, 1e-12);
    KxrPTR<KxgeomBSPLcrv> pa = KxBsplParabolaArcPts(V, X, Y, P0, P1, a);
    ASSERT_TRUE(pa);
    EXPECT_EQ(pa->form, KxgeomBSPLcrv::FORM_PARABOLA);
    // The arc is sampled over 0 to 1, not over the -1 to 2 of par.
    for (int i = 0; i <= 10; ++i) {
        double p[3];
        At(*pa, i / 10.0, p);
        EXPECT_NEAR(p[0], p[1] * p[1] / (4 * a), 1e-12); // y^2 = 4 a x
    }
    const double C[3] = {0, 0, 0};
    const double ha = 2.0, hb = 1.0;
    // Since cosh is positive, both ends lie on the branch with x >= ha, which one continuous arc
    // can join.
    double H0[3] = {ha * std::cosh(-0.5), hb * std::sinh(-0.5), 0},
           H1[3] = {ha * std::cosh(1.0), hb * std::sinh(1.0), 0};
    ASSERT_EQ(KxHyperbolaParamOfPt(C, X, Y, H1, ha, hb, t), 0);
    EXPECT_NEAR(t, 1.0, 1e-12);
    KxrPTR<KxgeomBSPLcrv> hy = KxBsplHyperbolaArcPts(C, X, Y, H0, H1, ha, hb);
    ASSERT_TRUE(hy);
    EXPECT_EQ(hy->form, KxgeomBSPLcrv::FORM_HYPERBOLA);
    for (int i = 0; i <= 10; ++i) {
        double p[3];
        At(*hy, i / 10.0, p);
        EXPECT_NEAR(p[0] * p[0] / (ha * ha) - p[1] * p[1] / (hb * hb), 1.0, 1e-10);
    }
}

TEST(KxgeomBSPLcrvFitCircle, CirclesAndOtherCurves)
{
    Kxtolerances tol;
    const double C[3] = {1, -2, 0};
    const double S[3] = {4, -2, 0};
    KxrPTR<KxgeomBSPLcrv> full = KxBsplCircArc(C, S, Z, 2 * pi);
    double centre[3], r = 0.0;
    ASSERT_TRUE(full->FitCircle(DBL_MAX, centre, r, tol, 10));
    EXPECT_NEAR(Dist3(centre, C), 0.0, 1e-10);
    EXPECT_NEAR(r, 3.0, 1e-10);
    ASSERT_TRUE(full->FitCircle(1.0, centre, r, tol, 3));
    EXPECT_NEAR(r, 3.0, 1e-10);
    ASSERT_TRUE(full->MeanArcRadius(tol, r));
    EXPECT_NEAR(r, 3.0, 1e-10);
    KxrPTR<KxgeomBSPLcrv> poly(kxtest::MakeCrv(2, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2, 0, 0}));
    EXPECT_FALSE(poly->FitCircle(DBL_MAX, centre, r, tol, 10));
    const double M[3] = {3, 0, 0}, N[3] = {0, 1, 0};
    KxrPTR<KxgeomBSPLcrv> ell = KxBsplEllipseArc(O, M, N, 0.0, 2 * pi);
    EXPECT_FALSE(ell->FitCircle(DBL_MAX, centre, r, tol, 10));
    double P[3], K[3];
    KxrPTR<KxgeomBSPLcrv> pt(kxtest::MakeCrv(1, {0, 0, 1, 1}, {1, 1, 1, 1, 1, 1}));
    // Both control points coincide, so the tangent is zero and curvature is undefined; the call
    // reports this as status 4.
    EXPECT_EQ(pt->CurvatureVec(0.5, P, K), 4);
}
