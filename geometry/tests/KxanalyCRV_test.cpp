/*
 * Checks how a B-spline curve is classified from its poles: whether they are collinear or planar,
 * and whether the curve is a point, line, circle or ellipse. Curves with known geometry go through
 * PlanarityType, GetAnalyCrv and EllipseOfSpan, and the numbers of the form found are compared
 * with those the curve was built from. Directions are compared by absolute value where either
 * sense is a right answer.
 */
#include "geometry/KxanalyCRV.h"
#include "geometry/KxbsplARC.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/tests/KxbsplTestUtil.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using kxtest::MakeCrv;

namespace
{

constexpr double pi = std::numbers::pi;
const double O[3] = {0, 0, 0};
const double Z[3] = {0, 0, 1};

} // namespace

struct PlanarityCase {
    std::vector<double> pts;
    bool found;
    int code;
    double v[3];
};

TEST(KxgeomBSPLcrvPlanarityType, Table)
{
    // Code 4 comes with a line's direction and 16 with a plane's normal; 1 means neither, and v is
    // then not read. Collinear points that return to their start give 1, while a repeated inner
    // point still gives 4. Lifting the last point by 0.001, far above the 2e-7 tolerance, turns 16
    // into 1. Coincident points give no result.
    const PlanarityCase cases[] = {
        {{0, 0, 0, 1, 0, 0, 2, 0, 0}, true, 4, {1, 0, 0}},
        {{0, 0, 0, 1, 0, 0, 0, 0, 0}, true, 1, {0, 0, 0}},
        {{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, true, 16, {0, 0, 1}},
        {{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0.001}, true, 1, {0, 0, 0}},
        {{0, 0, 0, 1, 0, 0, 1, 0, 0, 2, 0, 0}, true, 4, {1, 0, 0}},
        {{1, 1, 1, 1, 1, 1}, false, 0, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        const int m = int(c.pts.size()) / 3;
        // Clamped knots for degree 1: four points give 0, 0, 1, 2, 3, 3, two more knots than
        // points.
        std::vector<double> k{0};
        for (int i = 0; i < m; ++i)
            k.push_back(i);
        k.push_back(m - 1);
        KxrPTR<KxgeomBSPLcrv> crv(MakeCrv(1, k, c.pts));
        double v[3] = {0, 0, 0};
        int code = 0;
        ASSERT_EQ(crv->PlanarityType(v, code, 2e-7), c.found);
        if (!c.found)
            continue;
        EXPECT_EQ(code, c.code);
        if (code != 1)
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(std::fabs(v[i]), c.v[i], 1e-12);
    }
}

TEST(KxgeomBSPLcrvGetAnalyCrv, PointsLinesCirclesEllipses)
{
    Kxtolerances tol;
    KxrPTR<KxgeomBSPLcrv> pt(MakeCrv(2, {0, 0, 0, 1, 1, 1}, {1, 2, 3, 1, 2, 3, 1, 2, 3}));
    KxrPTR<KxanalyCRV> a = pt->GetAnalyCrv(tol, true);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->kind, KxanalyCRV::KIND_POINT);
    EXPECT_EQ(static_cast<KxpointCRV&>(*a).point[1], 2.0);
    KxrPTR<KxgeomBSPLcrv> line(MakeCrv(2, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 0.5, 0, 0, 2, 0, 0}));
    a = line->GetAnalyCrv(tol, true);
    ASSERT_TRUE(a);
    ASSERT_EQ(a->kind, KxanalyCRV::KIND_LINE);
    // The line's point is midway between the end poles, x = 1. The curve at mid parameter is
    // elsewhere, at 0.5 * 0.5 + 0.25 * 2 = 0.75, because the poles are unevenly spaced.
    EXPECT_EQ(static_cast<Kxline&>(*a).point[0], 1.0);
    KxrPTR<KxgeomBSPLcrv> parabola(MakeCrv(2, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2, 0, 0}));
    EXPECT_FALSE(parabola->GetAnalyCrv(tol, true));
    // Radius 50000 is still accepted as a circle and 60000 is not. The tolerance is scaled by r
    // because rounding grows with the radius.
    for (double r : {1.0, 50000.0, 60000.0}) {
        const double S[3] = {r, 0, 0};
        KxrPTR<KxgeomBSPLcrv> arc = KxBsplCircArc(O, S, Z, pi / 2);
        a = arc->GetAnalyCrv(tol, true);
        if (r > 50000.0) {
            EXPECT_FALSE(a);
            continue;
        }
        ASSERT_TRUE(a) << r;
        ASSERT_EQ(a->kind, KxanalyCRV::KIND_CIRCLE);
        EXPECT_NEAR(static_cast<Kxcircle&>(*a).radius, r, 1e-9 * r);
    }
    const double C[3] = {1, 1, 0}, M[3] = {0, 3, 0}, N[3] = {-1, 0, 0};
    KxrPTR<KxgeomBSPLcrv> ell = KxBsplEllipseArc(C, M, N, 0.0, 2 * pi);
    a = ell->GetAnalyCrv(tol, true);
    ASSERT_TRUE(a);
    ASSERT_EQ(a->kind, KxanalyCRV::KIND_ELLIPSE);
    const auto& e = static_cast<Kxellipse&>(*a);
    EXPECT_NEAR(e.majorRadius, 3.0, 1e-9);
    EXPECT_NEAR(e.minorRadius, 1.0, 1e-9);
    EXPECT_NEAR(std::fabs(e.majorDir[1]), 1.0, 1e-9);
    EXPECT_NEAR(e.centre[0], 1.0, 1e-9);
    // A full circle has a usable end angle; a quarter has pi / 2.
    const double S1[3] = {1, 0, 0};
    KxrPTR<KxgeomBSPLcrv> full = KxBsplCircArc(O, S1, Z, 2 * pi);
    KxrPTR<KxanalyCRV> fc = full->GetAnalyCrv(tol, true);
    ASSERT_TRUE(fc);
    // Both calls below return false, so the quarter is checked through the angle written; starting
    // at -1 makes a value left untouched fail.
    double angle = -1.0;
    EXPECT_FALSE(static_cast<Kxcircle&>(*fc).EndAngleOfCrv(*full, angle));
    KxrPTR<KxgeomBSPLcrv> q = KxBsplCircArc(O, S1, Z, pi / 2);
    EXPECT_FALSE(static_cast<Kxcircle&>(*fc).EndAngleOfCrv(*q, angle));
    EXPECT_NEAR(angle, pi / 2, 1e-12);
    // A rational quartic circle is not recognised under the degree limit.
    KxrPTR<KxgeomBSPLcrv> quartic = q->ElevateDegree(4);
    EXPECT_FALSE(quartic->GetAnalyCrv(tol, true));
    // The same curve is accepted once the limit is lifted, so the refusal above comes from the
    // degree and not from the shape.
    EXPECT_TRUE(quartic->GetAnalyCrv(tol, false));
}

TEST(Kxcircle, TransformScalesTheRadius)
{
    Kxcircle c;
    c.radius = 2.0;
    KxviewMATRIX m;
    // Equal factors on all three axes keep the circle round, so the radius is simply doubled.
    for (int i = 0; i < 3; ++i)
        m.At(i, i) = 2.0;
    c.Transform(m);
    EXPECT_DOUBLE_EQ(c.radius, 4.0);
}

TEST(KxgeomBSPLcrvEllipseOfSpan, QuarterCircleAndParabola)
{
    KxrPTR<KxgeomBSPLcrv> q(kxtest::QuarterCircle());
    double C[3], A[3], a = 0, b = 0;
    ASSERT_TRUE(q->EllipseOfSpan(0.5, C, A, a, b));
    EXPECT_NEAR(a, 1.0, 1e-12);
    EXPECT_NEAR(b, 1.0, 1e-12);
    EXPECT_NEAR(C[0], 0.0, 1e-12);
    // With all three weights equal to 1 the conic is a parabola, which has no finite centre, so no
    // ellipse can be returned.
    KxrPTR<KxgeomBSPLcrv> par(MakeCrv(2, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1, 0, 1, 2, 0, 0, 1}, false));
    EXPECT_FALSE(par->EllipseOfSpan(0.5, C, A, a, b));
}
