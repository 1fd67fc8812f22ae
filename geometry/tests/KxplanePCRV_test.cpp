// Curves into a plane frame's 2D coordinates and into the parameters of a planar surface, on
// their own and as the planar path of the parameter-space curve projection.
#include "geometry/KxplanePCRV.h"

#include "foundation/Kxtolerances.h"
#include "geometry/KxbsplARC.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxpcrvPROJECT.h"
#include "foundation/KxvecMATH.h"
#include "geometry/tests/KxbsplTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace
{

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// A full circle of radius r about the z axis at height z (rational, parameters the angle).
KxrPTR<KxgeomBSPLcrv> Circle(double r, double z)
{
    const double C[3] = {0, 0, z}, S[3] = {r, 0, z}, A[3] = {0, 0, 1};
    return KxBsplCircArc(C, S, A, kTwoPi);
}

// A bilinear parallelogram with first corner P00 and sides U and V, parameters [0, 1] x [0, 1].
KxrPTR<KxgeomBSPLsrf> Parallelogram(const double* P00, const double* U, const double* V)
{
    double net[12];
    for (int k = 0; k < 3; ++k) {
        net[k] = P00[k];
        net[3 + k] = P00[k] + U[k];
        net[6 + k] = P00[k] + V[k];
        net[9 + k] = P00[k] + U[k] + V[k];
    }
    return KxBsplBilinearGrid(net, 2, 2, false);
}

double At(const KxgeomBSPLcrv& c, int i, int n)
{
    return c.RangeStart() + (c.RangeEnd() - c.RangeStart()) * i / n;
}

TEST(KxProjectCrvToPlane2D, ACurveIntoAPlaneFrame)
{
    // A circle of radius 3 at height 2 about the z axis, into the frame at (1, 0, 2) with
    // axes y and -x: its 2D form is the circle of radius 3 about (0, 1).
    const KxrPTR<KxgeomBSPLcrv> circle = Circle(3.0, 2.0);
    ASSERT_TRUE(circle);
    KxsecFRAME f;
    const double o[3] = {1, 0, 2}, x[3] = {0, 1, 0}, y[3] = {-1, 0, 0};
    std::copy_n(o, 3, f.origin);
    std::copy_n(x, 3, f.x);
    std::copy_n(y, 3, f.y);
    double off = -1;
    const KxrPTR<KxgeomBSPLcrv> flat = KxProjectCrvToPlane2D(*circle, f, off);
    EXPECT_EQ(flat->Dim(), 2);
    EXPECT_NEAR(off, 0.0, 1e-12);
    // Orthogonal axes at unit scales: the form stays.
    EXPECT_EQ(flat->form, circle->form);
    for (int i = 0; i <= 16; ++i) {
        double p[12];
        ASSERT_EQ(flat->EvalDerivs(At(*flat, i, 16), 0, p, false, false), 0);
        EXPECT_NEAR(std::hypot(p[0], p[1] - 1.0), 3.0, 1e-12);
    }
    // Scaled coordinates make a general curve of the same circle stretched.
    const KxrPTR<KxgeomBSPLcrv> wide = KxProjectCrvToPlane2D(*circle, f, off, {2, 1, 5, 0});
    EXPECT_EQ(wide->form, KxgeomBSPLcrv::FORM_GENERAL);
    double p[12];
    ASSERT_EQ(wide->EvalDerivs(wide->RangeStart(), 0, p, false, false), 0);
    EXPECT_NEAR(p[0], 5.0, 1e-12); // (3, 0, 2) is (0, -2) in the frame
    EXPECT_NEAR(p[1], -2.0, 1e-12);
}

// A curve on a planar parallelogram whose sides meet at 60 degrees, projected into the surface's
// parameters: the surface at every point of the parameter-space curve is the curve's point, for a
// straight segment and for a rational circle; a surface without sides gives nothing.
TEST(KxProjectCrvToPlanarSrf, ACurveOnAPlanarParallelogramBecomesItsParameterCurve)
{
    const double s3 = std::sqrt(3.0);
    const double P00[3] = {-2, -2, 3}, U[3] = {4, 0, 0}, V[3] = {1.5, 1.5 * s3, 0};
    const KxrPTR<KxgeomBSPLsrf> srf = Parallelogram(P00, U, V);
    ASSERT_TRUE(srf);
    const double a[3] = {-1, -1, 3}, b[3] = {1, 0.5, 3};
    const KxrPTR<KxgeomBSPLcrv> curves[] = {KxBsplLineSeg(a, b, 1, 3), Circle(0.5, 3.0)};
    Kxtolerances tol;
    for (const KxrPTR<KxgeomBSPLcrv>& c : curves) {
        double off = -1;
        const KxrPTR<KxgeomBSPLcrv> uv = KxProjectCrvToPlanarSrf(*c, *srf, tol, off);
        ASSERT_TRUE(uv);
        EXPECT_EQ(uv->Dim(), 2);
        EXPECT_NEAR(off, 0.0, 1e-12);
        for (int i = 0; i <= 20; ++i) {
            const double t = At(*c, i, 20);
            double p[12], q[12], r[12];
            ASSERT_EQ(c->EvalDerivs(t, 0, p, false, false), 0);
            ASSERT_EQ(uv->EvalDerivs(t, 0, q, false, false), 0);
            EXPECT_GE(q[0], srf->RangeStart(0) - 1e-12);
            EXPECT_LE(q[0], srf->RangeEnd(0) + 1e-12);
            ASSERT_EQ(srf->EvalDerivs(q[0], q[1], 0, r, nullptr, false), 0);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(r[k], p[k], 1e-9) << "t = " << t << ", coordinate " << k;
        }
    }
    // Both sides from the first corner of no length.
    double flat[12];
    std::fill_n(flat, 12, 1.0);
    const KxrPTR<KxgeomBSPLsrf> point = KxBsplBilinearGrid(flat, 2, 2, false);
    double off = -1;
    EXPECT_FALSE(KxProjectCrvToPlanarSrf(*curves[0], *point, tol, off));
}

// The cases of the planar path, on a parallelogram of sides 8 and 6 at 60 degrees in z = 3 with
// its middle near (1.5, -1.4, 3): each curve's parameter-space image, and what the projection of
// a curve onto that surface makes of it.
struct PLANARcase {
    std::string name;
    KxrPTR<KxgeomBSPLcrv> crv;
    double off;   // the largest distance reported (at least this much when `atLeast`)
    bool atLeast; // the curve leaves the plane by an amount the test does not fix
    bool onPlane; // the projection's planar path applies (the curve lies on the surface)
};

std::vector<PLANARcase> PlanarCases()
{
    const double C[3] = {1.5, -1.4, 3}, Z[3] = {0, 0, 1};
    const double a[3] = {0.5, -1.9, 3}, b[3] = {2.5, -0.6, 3};
    const double S[3] = {2.7, -1.4, 3};
    const double M[3] = {1.4, 0.3, 0}, N[3] = {-0.15, 0.7, 0};
    const std::vector<double> knots = {0, 0, 0, 0, 0.3, 1, 1, 1, 1};
    std::vector<double> pts = {0.3, -2.2, 3, 1.0, -0.4, 3, 1.8, -2.6, 3, 2.4, -0.9, 3, 2.9, -1.6, 3};
    KxrPTR<KxgeomBSPLcrv> bspline(kxtest::MakeCrv(3, knots, pts));
    for (size_t i = 2; i < pts.size(); i += 3)
        pts[i] += 0.25;
    KxrPTR<KxgeomBSPLcrv> lifted(kxtest::MakeCrv(3, knots, pts));
    // Seen edge-on: a circle of radius 1 standing on the plane's normal through (1.5, -1.4, 4).
    const double E[3] = {1.5, -1.4, 4}, ES[3] = {1.5, -0.4, 4}, X[3] = {1, 0, 0};
    return {
        {"line", KxBsplLineSeg(a, b, 1, 3), 0.0, false, true},
        {"arc", KxBsplCircArc(C, S, Z, 2.0), 0.0, false, true},
        {"ellipse", KxBsplEllipseArc(C, M, N, 0.0, kTwoPi), 0.0, false, true},
        {"B-spline", bspline, 0.0, false, true},
        {"off the plane", lifted, 0.25, false, false},
        {"edge-on", KxBsplCircArc(E, ES, X, kTwoPi), 2.0, true, false},
    };
}

KxrPTR<KxgeomBSPLsrf> PlanarCaseSurface()
{
    const double s3 = std::sqrt(3.0);
    const double P00[3] = {-4, -4, 3}, U[3] = {8, 0, 0}, V[3] = {3, 3 * s3, 0};
    return Parallelogram(P00, U, V);
}

// The foot of the curve's point on the plane z = 3 against the surface at the image's point.
double FootGap(const KxgeomBSPLsrf& srf, const KxgeomBSPLcrv& crv, const KxgeomBSPLcrv& uv, double t)
{
    double p[12], q[12], r[12];
    if (crv.EvalDerivs(t, 0, p, false, false) != 0 || uv.EvalDerivs(t, 0, q, false, false) != 0 ||
        srf.EvalDerivs(q[0], q[1], 0, r, nullptr, false) != 0)
        return 1e300;
    p[2] = 3.0;
    return std::sqrt(KxSqrDistance(p, r, 3));
}

TEST(KxProjectCrvToPlanarSrf, ImagesOfCurvesOnAndOffThePlane)
{
    const KxrPTR<KxgeomBSPLsrf> srf = PlanarCaseSurface();
    ASSERT_TRUE(srf);
    Kxtolerances tol;
    for (const PLANARcase& c : PlanarCases()) {
        ASSERT_TRUE(c.crv) << c.name;
        double off = -1;
        const KxrPTR<KxgeomBSPLcrv> uv = KxProjectCrvToPlanarSrf(*c.crv, *srf, tol, off);
        ASSERT_TRUE(uv) << c.name;
        EXPECT_EQ(uv->Dim(), 2) << c.name;
        EXPECT_EQ(uv->Degree(), c.crv->Degree()) << c.name;
        EXPECT_EQ(uv->N(), c.crv->N()) << c.name;
        EXPECT_EQ(uv->NonrationalP(), c.crv->NonrationalP()) << c.name;
        if (c.atLeast)
            EXPECT_GE(off, c.off - 1e-12) << c.name;
        else
            EXPECT_NEAR(off, c.off, 1e-12) << c.name;
        // The image is the orthogonal projection of the curve onto the plane, in the surface's
        // (oblique) parameters.
        for (int i = 0; i <= 40; ++i)
            EXPECT_LT(FootGap(*srf, *c.crv, *uv, At(*c.crv, i, 40)), 1e-12) << c.name << " " << i;
    }
}

TEST(KxProjectCrvToSrf, PlanarPathFollowsEveryCurve)
{
    const KxrPTR<KxgeomBSPLsrf> srf = PlanarCaseSurface();
    ASSERT_TRUE(srf);
    for (const PLANARcase& c : PlanarCases()) {
        if (!c.onPlane)
            continue;
        Kxtolerances tol;
        // Simple output: the exact image of a polynomial curve, a polynomial near a rational one;
        // the fit error stays unknown.
        KxrefLIST<KxgeomBSPLcrv*> out;
        double err = 7;
        KxProjectCrvToSrf(*c.crv, *srf, 1e-3, out, tol, &err, 1);
        EXPECT_EQ(err, -1.0) << c.name;
        ASSERT_FALSE(out.EmptyP()) << c.name;
        const KxgeomBSPLcrv& pc = *out.Head()->item;
        EXPECT_TRUE(pc.NonrationalP()) << c.name;
        double off = -1;
        const KxrPTR<KxgeomBSPLcrv> image = KxProjectCrvToPlanarSrf(*c.crv, *srf, tol, off);
        ASSERT_TRUE(image) << c.name;
        // Within the accuracy of the image's size in the parameter plane.
        const double within = c.crv->NonrationalP() ? 1e-14 : 1.01 * tol.CompAcc() * image->CtlptBoxSize();
        for (int i = 0; i <= 40; ++i) {
            const double t = At(*c.crv, i, 40);
            double q[12], r[12];
            ASSERT_EQ(pc.EvalDerivs(t, 0, q, false, false), 0);
            ASSERT_EQ(image->EvalDerivs(t, 0, r, false, false), 0);
            EXPECT_LT(std::hypot(q[0] - r[0], q[1] - r[1]), within) << c.name << " " << i;
        }
        // Otherwise smooth pieces of degree at most 2 from the curve's start to its end.
        KxrefLIST<KxgeomBSPLcrv*> pieces;
        KxProjectCrvToSrf(*c.crv, *srf, 1e-3, pieces, tol, &err, 0);
        EXPECT_EQ(err, -1.0) << c.name;
        ASSERT_FALSE(pieces.EmptyP()) << c.name;
        const KxgeomBSPLcrv& first = *pieces.Head()->item;
        const KxgeomBSPLcrv& last = *pieces.Head()->prev->item;
        EXPECT_LE(first.Degree(), 2) << c.name;
        double q[12], r[12], p[12];
        ASSERT_EQ(first.EvalDerivs(first.RangeStart(), 0, q, false, false), 0);
        ASSERT_EQ(srf->EvalDerivs(q[0], q[1], 0, r, nullptr, false), 0);
        c.crv->StartPt(p);
        EXPECT_LT(std::sqrt(KxSqrDistance(p, r, 3)), 1e-6) << c.name;
        ASSERT_EQ(last.EvalDerivs(last.RangeEnd(), 0, q, false, false), 0);
        ASSERT_EQ(srf->EvalDerivs(q[0], q[1], 0, r, nullptr, false), 0);
        c.crv->EndPt(p);
        EXPECT_LT(std::sqrt(KxSqrDistance(p, r, 3)), 1e-6) << c.name;
        EXPECT_EQ(tol.SizeStack.Count(), 0) << c.name;
    }
}

// Ends that stray past the parameter rectangle by a rounding are put on its sides; the inner
// control points keep their images.
TEST(KxProjectCrvToPlanarSrf, EndsAreKeptInsideTheParameterRectangle)
{
    const double P00[3] = {0, 0, 0}, U[3] = {2, 0, 0}, V[3] = {0, 4, 0};
    const KxrPTR<KxgeomBSPLsrf> srf = Parallelogram(P00, U, V);
    ASSERT_TRUE(srf);
    const KxrPTR<KxgeomBSPLcrv> c(
        kxtest::MakeCrv(2, {0, 0, 0, 1, 1, 1}, {-1e-9, 1, 0, 1, 5, 0, 2 + 1e-9, 4 + 1e-9, 0}));
    Kxtolerances tol;
    double off = -1;
    const KxrPTR<KxgeomBSPLcrv> uv = KxProjectCrvToPlanarSrf(*c, *srf, tol, off);
    ASSERT_TRUE(uv);
    EXPECT_EQ(uv->Ctlpt(0)[0], 0.0);
    EXPECT_DOUBLE_EQ(uv->Ctlpt(0)[1], 0.25);
    EXPECT_DOUBLE_EQ(uv->Ctlpt(1)[0], 0.5);
    EXPECT_DOUBLE_EQ(uv->Ctlpt(1)[1], 1.25); // inside control points may leave the rectangle
    EXPECT_EQ(uv->Ctlpt(2)[0], 1.0);
    EXPECT_EQ(uv->Ctlpt(2)[1], 1.0);
}

// Surfaces without two sides that span a plane.
TEST(KxProjectCrvToPlanarSrf, SidesThatSpanNoPlane)
{
    const double a[3] = {0.2, 0.2, 0}, b[3] = {0.8, 0.6, 0};
    const KxrPTR<KxgeomBSPLcrv> line = KxBsplLineSeg(a, b, 1, 3);
    Kxtolerances tol;
    const double O[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, X2[3] = {2, 0, 0}, Z0[3] = {0, 0, 0};
    const double tiny[3] = {1e-307, 0, 0};
    struct CASE {
        const char* name;
        const double* U;
        const double* V;
        bool image;
    } cases[] = {
        {"both sides of no length", Z0, Z0, false},
        {"both shorter than 100 x the smallest double", tiny, tiny, false},
        {"sides along one line", X, X2, false},
        {"one side of no length", X, Z0, true},
        {"a square", X, Y, true},
    };
    for (const CASE& c : cases) {
        const KxrPTR<KxgeomBSPLsrf> srf = Parallelogram(O, c.U, c.V);
        ASSERT_TRUE(srf) << c.name;
        double off = -1;
        const KxrPTR<KxgeomBSPLcrv> uv = KxProjectCrvToPlanarSrf(*line, *srf, tol, off);
        EXPECT_EQ(bool(uv), c.image) << c.name;
        if (uv && c.V == Z0) {
            // Only the coordinate along the side that has a length moves.
            EXPECT_DOUBLE_EQ(uv->Ctlpt(0)[0], 0.2) << c.name;
            EXPECT_DOUBLE_EQ(uv->Ctlpt(1)[0], 0.8) << c.name;
            EXPECT_EQ(uv->Ctlpt(0)[1], 0.0) << c.name;
            EXPECT_EQ(uv->Ctlpt(1)[1], 0.0) << c.name;
        }
        // A patch without a plane between its sides has no planar path.
        KxrefLIST<KxgeomBSPLcrv*> out;
        double err = 7;
        EXPECT_EQ(KxPlanarPcurve(*line, *srf, 1.0, out, tol, &err, 1), c.V == Y) << c.name;
        EXPECT_EQ(err, -1.0) << c.name;
    }
}

} // namespace
