// Offset surfaces evaluate as the surface at a distance along the net's normal.
#include "KxbsplTestUtil.h"
#include "geometry/KxanalyFORMS.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{

using kxtest::Dist3;
using kxtest::MakeSrf;

// cos 45 degrees, the middle weight with which a rational quadratic with end weights 1 traces an
// exact quarter circle. A coarser value would bend the arc off the circle by more than the 1e-12
// that the radius checks allow.
const double kW = std::sqrt(2.0) / 2.0;

// Full cylinder of radius r about the z axis (u around, v up to height 4).
KxgeomBSPLsrf* Cylinder(double r)
{
    // Closure and the recognised form are stated by hand rather than found from the net. circDir 0
    // says that u runs round the axis, and the form must carry the same r as the net because both
    // describe one surface.
    KxgeomBSPLsrf* s = kxtest::FullCylinder(r);
    s->closedU = true;
    auto* form = new KxcirCYLINDER;
    form->radius = r;
    form->circDir = 0;
    s->SetAnalySrf(KxrPTR<KxanalySRF>(form), true);
    return s;
}

// An octant of the sphere of radius r about the origin (u along the meridian
// from the equator to the pole, v around the axis).
KxgeomBSPLsrf* SphereOctant(double r)
{
    const double prof[3][3] = {{r, 0, 1}, {r, r, kW}, {0, r, 1}}; // (x, z, weight)
    const double circ[3][3] = {{1, 0, 1}, {1, 1, kW}, {0, 1, 1}};
    std::vector<double> net;
    for (auto& c : circ)
        for (auto& p : prof) {
            // Weights multiply, and the coordinates are stored already multiplied by w. At the
            // middle of both arcs w = kW * kW = 0.5, so r = 2 gives the four values 1, 1, 1, 0.5,
            // which stand for the point (2, 2, 2). The meridian index runs fastest, as u does in
            // the net.
            const double w = p[2] * c[2];
            const double q[4] = {p[0] * c[0] * w, p[0] * c[1] * w, p[1] * w, w};
            net.insert(net.end(), q, q + 4);
        }
    return MakeSrf(2, 2, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, net, false);
}

// A tilted bilinear plane patch.
KxgeomBSPLsrf* TiltedPlane()
{
    // The patch is x = u, y = v, z = u / 2 over u 0..2 and v 0..3, so its normal is the same
    // everywhere and its second derivatives vanish.
    return MakeSrf(1, 1, {0, 0, 2, 2}, {0, 0, 3, 3}, {0, 0, 0, 2, 0, 1, 0, 3, 0, 2, 3, 1});
}

struct OffsetCase {
    const char* name;
    std::function<KxgeomBSPLsrf*()> make;
    // Signed: positive moves along the net's unit normal, negative against it. On the cylinder of
    // radius 5, 1.0 gives radius 6.0 and -1.5 gives 3.5.
    double distance;
    // The exact offset point for the net's point S and unit normal N.
    std::function<bool(const double* S, const double* P)> exact;
};

TEST(KxbsplOFFSET, PointsAndFirstDerivativesAreThoseOfTheOffsetSurface)
{
    const OffsetCase cases[] = {
        {"plane", TiltedPlane, 2.0,
         [](const double* S, const double* P) { return std::fabs(Dist3(S, P) - 2.0) < 1e-12; }},
        {"cylinder", [] { return Cylinder(5.0); }, 1.0,
         [](const double*, const double* P) { return std::fabs(std::hypot(P[0], P[1]) - 6.0) < 1e-12; }},
        {"cylinder inward", [] { return Cylinder(5.0); }, -1.5,
         [](const double*, const double* P) { return std::fabs(std::hypot(P[0], P[1]) - 3.5) < 1e-12; }},
        {"sphere", [] { return SphereOctant(2.0); }, 0.5,
         [](const double*, const double* P) {
             // Both 2 + 0.5 and 2 - 0.5 pass, because this case leaves open whether the octant's
             // normal points out of the sphere or into it. The cylinder cases pin the sign.
             const double r = std::sqrt(P[0] * P[0] + P[1] * P[1] + P[2] * P[2]);
             return std::fabs(r - 2.5) < 1e-12 || std::fabs(r - 1.5) < 1e-12;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KxrPTR<KxgeomBSPLsrf> base(c.make());
        KxrPTR<KxbsplOFFSET> off(new KxbsplOFFSET(*base, c.distance));
        // Fractions inside the range keep the samples away from the sphere's pole, where the v
        // derivative vanishes, and leave room for a step of h to either side.
        const double us[3] = {0.2, 0.55, 0.7}, vs[3] = {0.1, 0.45, 0.8};
        for (double fu : us)
            for (double fv : vs) {
                const double u = base->RangeStart(0) + fu * base->Knots(0).RangeLength();
                const double v = base->RangeStart(1) + fv * base->Knots(1).RangeLength();
                // D holds the point, the u derivative and the v derivative, three doubles each, so
                // the derivative for dir starts at 3 + 3 * dir.
                double S[3], D[9];
                base->EvalDerivs(u, v, 0, S, nullptr, false);
                ASSERT_EQ(off->EvalDerivs(u, v, 1, D, nullptr, false), 0);
                EXPECT_TRUE(c.exact(S, D)) << u << " " << v;
                // First derivatives against central differences of offset points.
                const double h = 1e-5;
                for (int dir = 0; dir < 2; ++dir) {
                    double A[3], B[3];
                    off->EvalDerivs(u - (dir == 0 ? h : 0), v - (dir == 1 ? h : 0), 0, A, nullptr, false);
                    off->EvalDerivs(u + (dir == 0 ? h : 0), v + (dir == 1 ? h : 0), 0, B, nullptr, false);
                    for (int k = 0; k < 3; ++k)
                        EXPECT_NEAR(D[3 + 3 * dir + k], (B[k] - A[k]) / (2 * h), 1e-5);
                }
                // The unit normal is the net's, the point the offset point.
                double P[3], N[3], Pb[3], Nb[3];
                int kind = 0, kindb = 0;
                ASSERT_EQ(off->UnitNormal(u, v, P, N, kind, nullptr), 0);
                base->UnitNormal(u, v, Pb, Nb, kindb, nullptr);
                EXPECT_LT(Dist3(N, Nb), 1e-15);
                EXPECT_LT(Dist3(P, D), 1e-12);
                int rk = 0;
                off->RobustNormal(u, v, P, N, rk);
                EXPECT_LT(Dist3(P, D), 1e-12);
            }
    }
}

TEST(KxbsplOFFSET, PlaneOffsetKeepsTheDerivativesOfThePlane)
{
    KxrPTR<KxgeomBSPLsrf> base(TiltedPlane());
    KxrPTR<KxbsplOFFSET> off(new KxbsplOFFSET(*base, 2.0));
    // Order 2 fills six vectors: the point, two first and three second derivatives. The comparison
    // starts at 3 because only the point moves; with a constant normal the added 2 * N has no
    // derivative.
    double A[18], B[18];
    base->EvalDerivs(0.7, 1.1, 2, A, nullptr, false);
    off->EvalDerivs(0.7, 1.1, 2, B, nullptr, false);
    for (int i = 3; i < 18; ++i)
        EXPECT_NEAR(A[i], B[i], 1e-14) << i;
    double corner[3], baseCorner[3], N[3], P[3];
    int kind = 0;
    off->CornerPt(1, 1, corner);
    // Corner (1, 1) lies at the ends of both knot ranges, u = 2 and v = 3, so the normal is taken
    // there.
    base->UnitNormal(2, 3, P, N, kind, nullptr);
    base->CornerPt(1, 1, baseCorner);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(corner[k], baseCorner[k] + 2.0 * N[k], 1e-14);
}

TEST(KxbsplOFFSET, CylinderCurvaturesAndIsoCircleHaveTheOffsetRadius)
{
    KxrPTR<KxgeomBSPLsrf> base(Cylinder(5.0));
    KxrPTR<KxbsplOFFSET> off(new KxbsplOFFSET(*base, 1.0));
    double k1 = 0, k2 = 0, d1[3], d2[3];
    ASSERT_EQ(off->Curvatures(1.3, 0.4, k1, d1, k2, d2), 0);
    // One principal curvature vanishes along the rulings, the other is 1/6.
    const double kc = std::fabs(k1) > std::fabs(k2) ? k1 : k2;
    // No order of k1 and k2 is assumed: the larger magnitude is the one round the axis. Its sign
    // depends on the side the normal points to, so only its size is compared.
    const double kz = std::fabs(k1) > std::fabs(k2) ? k2 : k1;
    EXPECT_NEAR(std::fabs(kc), 1.0 / 6.0, 1e-12);
    EXPECT_NEAR(kz, 0.0, 1e-12);
    // The iso-curve around the axis is an exact circle of radius 6 at the same height.
    KxrPTR<KxgeomBSPLcrv> iso = off->IsoCrv(0.25, 0);
    ASSERT_TRUE(iso);
    // Having as many control points as the net has in u shows that the circle was taken over and
    // not fitted. With height 4, v = 0.25 gives the z of 1.0 checked below.
    EXPECT_EQ(iso->N(), base->Knots(0).n);
    for (int i = 0; i <= 40; ++i) {
        double P[3];
        iso->EvalDerivs(4.0 * i / 40.0, 0, P, false, false);
        EXPECT_NEAR(std::hypot(P[0], P[1]), 6.0, 1e-12);
        EXPECT_NEAR(P[2], 1.0, 1e-12);
    }
    // Without the recognised form the fitted iso-curve stays within its tolerance.
    KxrPTR<KxgeomBSPLsrf> plainBase(Cylinder(5.0));
    // Without the form IsoCrv has only the net to go by and falls back to the cubic fit.
    plainBase->SetAnalySrf({}, false);
    KxrPTR<KxbsplOFFSET> plain(new KxbsplOFFSET(*plainBase, 1.0));
    KxrPTR<KxgeomBSPLcrv> fit = plain->IsoCrv(0.25, 0);
    ASSERT_TRUE(fit);
    EXPECT_EQ(fit->Degree(), 3);
    Kxtolerances& tol = KxGetTolerances();
    const double bound = 0.1 * tol.CompAcc() * std::max(plain->CtlptBoxSize(), tol.ComputationalAccuracy);
    for (int i = 0; i <= 400; ++i) {
        double P[3];
        fit->EvalDerivs(4.0 * i / 400.0, 0, P, false, false);
        EXPECT_NEAR(std::hypot(P[0], P[1]), 6.0, 20 * bound);
    }
}

TEST(KxbsplOFFSET, IsoCurvePartRunsBackwardsWhenAskedTo)
{
    KxrPTR<KxgeomBSPLsrf> base(SphereOctant(3.0));
    KxrPTR<KxbsplOFFSET> off(new KxbsplOFFSET(*base, 0.5));
    Kxtolerances& tol = KxGetTolerances();
    // u stays at 0.3 and the curve runs along v. The order of the two limits sets its sense, so
    // the start of fwd and the end of bwd both lie at v = 0.2.
    KxrPTR<KxgeomBSPLcrv> fwd = off->IsoCrvPart(0.3, 1, 0.2, 0.8, tol);
    KxrPTR<KxgeomBSPLcrv> bwd = off->IsoCrvPart(0.3, 1, 0.8, 0.2, tol);
    ASSERT_TRUE(fwd);
    ASSERT_TRUE(bwd);
    double a[3], b[3], s[3], e[3];
    fwd->StartPt(a);
    bwd->EndPt(b);
    off->EvalDerivs(0.3, 0.2, 0, s, nullptr, false);
    off->EvalDerivs(0.3, 0.8, 0, e, nullptr, false);
    EXPECT_LT(Dist3(a, s), 1e-12);
    EXPECT_LT(Dist3(b, s), 1e-12);
    fwd->EndPt(a);
    bwd->StartPt(b);
    EXPECT_LT(Dist3(a, e), 1e-12);
    EXPECT_LT(Dist3(b, e), 1e-12);
    // The tolerances are reached by reference, so an entry left on the size stack would outlive
    // this test and reach later users.
    EXPECT_EQ(tol.SizeStack.Count(), 0);
}

TEST(KxbsplOFFSET, TransformScalesTheDistanceAndClosureComparesOffsetRows)
{
    KxrPTR<KxgeomBSPLsrf> base(Cylinder(5.0));
    KxrPTR<KxbsplOFFSET> off(new KxbsplOFFSET(*base, 1.0));
    // The argument names the direction in which the compared end rows run, not the one that
    // closes: 1 compares the rows at the start and end of u, which meet at the seam, while 0
    // compares the bottom and top circles.
    EXPECT_TRUE(off->ClosedInDirP(1, 1e-6));
    EXPECT_FALSE(off->ClosedInDirP(0, 1e-6));
    const double origin[3] = {0, 0, 0}, axis[3] = {1, 0, 0};
    off->Transform(KxviewMATRIX(origin, axis, 0.7));
    EXPECT_NEAR(off->distance, 1.0, 1e-12);
    off->Transform(KxviewMATRIX(KxSCALE, 2.0, 2.0, 2.0));
    EXPECT_NEAR(off->distance, 2.0, 1e-12);
    // A net whose seam rows part does not close.
    KxrPTR<KxgeomBSPLsrf> open(Cylinder(5.0));
    // Knots(0).n is the last u index, so these points belong to the seam row. Moving them by 0.1
    // parts the seam by far more than the 1e-3 tolerance.
    open->Ctlpt(open->Knots(0).n, 0)[1] += 0.1;
    open->Ctlpt(open->Knots(0).n, 1)[1] += 0.1;
    KxrPTR<KxbsplOFFSET> offOpen(new KxbsplOFFSET(*open, 1.0));
    EXPECT_FALSE(offOpen->ClosedInDirP(1, 1e-3));
}

} // namespace
