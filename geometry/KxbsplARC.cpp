// Exact arcs and conics (see KxbsplARC.h).
#include "geometry/KxbsplARC.h"

#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBEZcrv.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "foundation/KxgeomPRIM.h"
#include "foundation/KxpolySOLVE.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace
{

// Builds exact quadratic spline arcs of circles, ellipses, parabolas and hyperbolas, and goes the
// other way, recovering circle and ellipse data from existing curves. Circular arcs come from
// control points placed where the end tangents of each segment meet, and an ellipse is such a
// circle squeezed along its second axis. Parabolas and hyperbolas go through one conic builder
// that takes two end points, the tangent intersection and a shape ratio. The variants that take
// points first turn them into curve parameters and then join the same path. Failures come back as
// null, false or the code 4, while arcs too short to bend are replaced by points or straight
// segments.
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Reads the global tolerances, whereas the functions with a tol parameter make their own tests
// with the caller's.
double CompAcc()
{
    return KxGetTolerances().ComputationalAccuracy;
}

// Last step of the builders that fill control points by hand: an invalid curve is released here
// and the caller gets null.
KxrPTR<KxgeomBSPLcrv> Checked(KxrPTR<KxgeomBSPLcrv> c)
{
    if (c && !c->ValidP())
        return nullptr;
    return c;
}

bool FiniteP(const double* v, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

// Straight degree-2 segment from S to E with knots [0, L].
KxrPTR<KxgeomBSPLcrv> ShortSegment(const double* S, const double* E, int dim, double L)
{
    KxrPTR<KxgeomBSPLcrv> seg = KxBsplLineSeg(S, E, 2, dim);
    if (!seg)
        return nullptr;
    const double knotTol = KxGetTolerances().SameKnotTolerance;
    // A length below the knot tolerance would make the two end knots count as equal, so the range
    // is widened to ten times that tolerance.
    seg->Reparam(0.0, L < knotTol ? 10.0 * knotTol : L);
    seg->ClearBreakpoints();
    return seg;
}

void ParabolaPt(const double* V, const double* X, const double* Y, double a, double t, double* out)
{
    for (int c = 0; c < 3; ++c)
        out[c] = V[c] + a * t * t * X[c] + 2.0 * a * t * Y[c];
}

void HyperbolaPt(const double* C, const double* X, const double* Y, double a, double b, double t, double* out)
{
    for (int c = 0; c < 3; ++c)
        out[c] = C[c] + a * std::cosh(t) * X[c] + b * std::sinh(t) * Y[c];
}

} // namespace

// Writes 2k + 1 homogeneous points of four doubles, so out needs 4 * (2k + 1) entries. Even
// entries lie on the arc with weight 1, odd ones are tangent intersections with weight w. X must
// be S - C, and Y perpendicular to it with the same length, because the later points come from C,
// X and Y while S is just copied to the front. For one 90 degree segment of the unit circle from
// (1,0) to (0,1) the tangents meet at (1,1), and w = cos 45 = 0.7071 is stored as (0.7071, 0.7071,
// 0, 0.7071).
void KxArcCtlpts(const double* C, const double* S, const double* A, const double* X, const double* Y,
                 double e, double w, int k, double phi, double* out)
{
    double prev[3], prevTan[3];
    std::memcpy(prev, S, sizeof prev);
    KxCrossProduct(prevTan, A, X);
    out[0] = S[0];
    out[1] = S[1];
    out[2] = S[2];
    out[3] = 1.0;
    for (int j = 1; j <= k; ++j) {
        // The last angle is phi itself, so rounding in k * e cannot shift the end of the arc.
        const double th = j == k ? phi : j * e;
        double R[3], Q[3], T[3], M[3];
        KxLinComb2(R, std::cos(th), X, std::sin(th), Y, 3);
        KxAddVectors(Q, C, R, 3);
        // The tangent is the axis crossed with the radius vector. Only its direction matters for
        // the intersection, so A need not have unit length here.
        KxCrossProduct(T, A, R);
        // If the tangents give no intersection, the middle of the chord stands in and the segment
        // becomes practically straight.
        if (KxLineLineClosestPts(prev, prevTan, Q, T, false, M, nullptr, nullptr, nullptr) != 0)
            for (int c = 0; c < 3; ++c)
                M[c] = 0.5 * (prev[c] + Q[c]);
        double* mid = out + 4 * (2 * j - 1);
        // Coordinates are stored already multiplied by the weight, as the curve's rational control
        // points expect.
        for (int c = 0; c < 3; ++c)
            mid[c] = w * M[c];
        mid[3] = w;
        double* end = out + 4 * (2 * j);
        std::memcpy(end, Q, sizeof Q);
        end[3] = 1.0;
        std::memcpy(prev, Q, sizeof Q);
        std::memcpy(prevTan, T, sizeof T);
    }
}

// Common base of the circle and ellipse builders. phi must be positive and no more than 2 pi, and
// the knots run from t0 to t0 + phi, so the parameter is the angle.
KxrPTR<KxgeomBSPLcrv> KxBsplCircArcFrame(const double* C, const double* S, const double* A, const double* X,
                                         const double* Y, double phi, double t0)
{
    // Written as a negated comparison so that a NaN sweep is refused too.
    if (!(std::fabs(phi) >= CompAcc()) || phi < 0.0 || !FiniteP(C, 3) || !FiniteP(S, 3) || !FiniteP(A, 3) ||
        !FiniteP(X, 3) || !FiniteP(Y, 3) || !std::isfinite(t0))
        return nullptr;
    // Adding 1 after the floor keeps each segment below the maximum angle; a sweep of exactly one
    // maximum is split into two.
    const int k = int(std::floor(std::fabs(phi) / kKxMaxArcSegAngle)) + 1;
    const double e = phi / k;
    const double w = std::cos(std::fabs(e) / 2.0);
    const double zTol = KxGetTolerances().ZTolerance;
    // A 2D curve is made only if centre and start lie in the plane z = 0 and the axis runs along
    // z, since z is dropped from the control points.
    const bool planar =
        std::fabs(C[2]) < zTol && std::fabs(S[2]) < zTol && std::fabs(A[0]) < zTol && std::fabs(A[1]) < zTol;
    KxrPTR<KxgeomBSPLcrv> crv(new KxgeomBSPLcrv(2 * k, 2, false, planar, {}, KxgeomBSPLcrv::FORM_CIRCLE));
    std::vector<double> bp(size_t(k) + 1);
    for (int j = 0; j < k; ++j)
        bp[size_t(j)] = t0 + j * e;
    // Set directly instead of as t0 + k * e, so the range ends exactly at t0 + phi.
    bp[size_t(k)] = t0 + phi;
    KxgeomBSPLcrv::KnotEDIT(*crv).Record().SetBezierKnots(bp.data(), false);
    std::vector<double> pts(size_t(2 * k + 1) * 4);
    KxArcCtlpts(C, S, A, X, Y, e, w, k, phi, pts.data());
    for (int i = 0; i <= 2 * k; ++i) {
        double* P = crv->Ctlpt(i);
        const double* H = &pts[size_t(i) * 4];
        if (planar) {
            P[0] = H[0];
            P[1] = H[1];
            // In 2D storage the weight takes the third slot.
            P[2] = H[3];
        } else {
            std::memcpy(P, H, 4 * sizeof(double));
        }
    }
    // For a full turn the computed end differs from the start by rounding; copying the start point
    // over it closes the curve exactly.
    if (kTwoPi - std::fabs(phi) < CompAcc()) {
        double first[3];
        crv->StartPt(first);
        crv->SetEndPt(first);
    }
    return Checked(std::move(crv));
}

KxrPTR<KxgeomBSPLcrv> KxBsplCircArc(const double* C, const double* S, const double* A, double phi)
{
    if (!(phi > CompAcc()))
        return KxBsplPointCrv(S, 3, 1, true);
    // Sweeps beyond a full turn are cut to one turn, so the arc does not overlap itself.
    phi = std::min(phi, kTwoPi);
    double X[3], Y[3], a[3];
    KxSubVectors(X, S, C, 3);
    if (KxNormalize(a, A, 3) != 0)
        return nullptr;
    // The unit axis gives Y the same length as X. With an axis of another length the points would
    // lie on an ellipse. A has to be perpendicular to S - C for the same reason.
    KxCrossProduct(Y, a, X);
    return KxBsplCircArcFrame(C, S, A, X, Y, phi, 0.0);
}

// M and N are the half axes as vectors and must be perpendicular; t0 and phi are angles of the
// ellipse's parametric form, not geometric angles. The arc is first built on the circle of radius
// |M| and then scaled along N by |N| / |M|, which keeps the weights and knots valid because the
// map is affine.
KxrPTR<KxgeomBSPLcrv> KxBsplEllipseArc(const double* C, const double* M, const double* N, double t0,
                                       double phi)
{
    double nn[3], nh[3];
    KxCrossProduct(nn, M, N);
    if (KxNormalize(nh, nn, 3) != 0 || !FiniteP(C, 3))
        return nullptr;
    double Y0[3], R0[3], S[3], Y[3];
    KxCrossProduct(Y0, nh, M);
    KxLinComb2(R0, std::cos(t0), M, std::sin(t0), Y0, 3);
    KxAddVectors(S, C, R0, 3);
    KxCrossProduct(Y, nh, R0);
    phi = std::min(phi, kTwoPi);
    if (!(phi > CompAcc()))
        return KxBsplPointCrv(S, 3, 1, true);
    KxrPTR<KxgeomBSPLcrv> crv = KxBsplCircArcFrame(C, S, nh, R0, Y, phi, t0);
    if (!crv)
        return nullptr;
    crv->form = KxgeomBSPLcrv::FORM_ELLIPSE;
    // The loop below reads the weight from slot 3, which a 2D curve does not have.
    crv->To3D();
    double u1[3], u2[3];
    const double lm = KxVecLength(M, 3), ln = KxVecLength(N, 3);
    KxNormalize(u1, M, 3);
    if (KxNormalize(u2, N, 3) != 0)
        return nullptr;
    for (int i = 0; i <= crv->N(); ++i) {
        double* P = crv->Ctlpt(i);
        const double h = P[3];
        double d[3];
        // The point is still multiplied by its weight h, so the centre must be scaled by h before
        // it is subtracted.
        for (int c = 0; c < 3; ++c)
            d[c] = P[c] - h * C[c];
        // With |M| = 2 and |N| = 1 the circle point (0, 2) has b = 0.5 * 2 = 1 and lands on (0,
        // 1), while (2, 0) stays where it is.
        const double a = KxDotProduct(d, u1, 3), b = (ln / lm) * KxDotProduct(d, u2, 3);
        for (int c = 0; c < 3; ++c)
            P[c] = h * C[c] + a * u1[c] + b * u2[c];
    }
    // The control points were changed in place, so anything cached from the circle is stale.
    crv->ClearCaches(true);
    return Checked(std::move(crv));
}

// Runs counter-clockwise about the axis from S towards E. The radius comes from S alone; E first
// gives just the sweep, and the end point is then moved onto it. Without an axis the three points
// are flattened into the xy plane and the axis is +z.
KxrPTR<KxgeomBSPLcrv> KxBsplArc3Pt(const double* Cin, const double* Sin, const double* Ein, bool full,
                                   Kxtolerances& tol, const double* axis)
{
    double A[3] = {0, 0, 1}, C[3], S[3], E[3];
    std::memcpy(C, Cin, sizeof C);
    std::memcpy(S, Sin, sizeof S);
    std::memcpy(E, Ein, sizeof E);
    if (axis) {
        if (KxNormalize(A, axis, 3) != 0)
            return nullptr;
    } else {
        C[2] = S[2] = E[2] = 0.0;
    }
    double X[3], Y[3];
    KxSubVectors(X, S, C, 3);
    KxCrossProduct(Y, A, X);
    const double r = KxVecLength(X, 3);
    // Scales the coincidence test to the radius; the lower bound keeps the size above zero when S
    // lies on the centre.
    KxtolSIZEscope size(tol, std::max(r, tol.ComputationalAccuracy));
    const double gap = std::sqrt(KxSqrDistance(S, E, 3));
    double sweep = kTwoPi;
    // Coinciding ends could mean nothing or a whole turn, and full decides: a closed circle, or a
    // tiny segment whose parameter length is the angle gap / r.
    if (gap < tol.Size() * tol.MsSamePointTolerance) {
        if (!full)
            return ShortSegment(S, E, axis ? 3 : 2, r > 0.0 ? gap / r : 0.0);
    } else {
        double D[3];
        KxSubVectors(D, E, C, 3);
        // X and Y have equal length, so atan2 needs no scaling. The result is brought into (0, 2
        // pi]: from (1,0) to (0,-1) about the origin it gives -pi/2, which becomes 3 pi/2.
        sweep = std::atan2(KxDotProduct(D, Y, 3), KxDotProduct(D, X, 3));
        if (sweep <= 0.0)
            sweep += kTwoPi;
    }
    KxrPTR<KxgeomBSPLcrv> crv = KxBsplCircArcFrame(C, S, A, X, Y, sweep, 0.0);
    // An open arc ends on the circle along the direction of E, which may miss E slightly. Moving
    // the last point makes neighbouring edges meet; a closed circle is left alone, as this would
    // open it again.
    if (crv && !crv->ClosedP()) {
        if (crv->Planar2DP()) {
            double w = crv->Ctlpt(crv->N())[2];
            crv->Ctlpt(crv->N())[0] = E[0] * w;
            crv->Ctlpt(crv->N())[1] = E[1] * w;
        } else {
            crv->SetEndPt(E);
        }
        crv->ClearCaches(true);
    }
    return crv;
}

// U1 and U2 are the perpendicular unit axis directions. The end points count only through their
// angles, so for a built arc a point off the ellipse is replaced by the one at the same parametric
// angle.
KxrPTR<KxgeomBSPLcrv> KxBsplEllipseArcPts(const double* C, const double* U1, const double* U2, double r1,
                                          double r2, const double* S, const double* E, bool full,
                                          Kxtolerances& tol, double minSweep)
{
    const double tiny = 1e-20 * tol.ComputationalAccuracy;
    // Refuses zero, negative and NaN radii before the divisions below.
    if (!(r1 >= tiny) || !(r2 >= tiny))
        return nullptr;
    auto angle = [&](const double* P) {
        double D[3];
        KxSubVectors(D, P, C, 3);
        // Dividing by the radii turns the ellipse into a unit circle, which yields the parametric
        // angle that the arc builder expects.
        double a = std::atan2(KxDotProduct(D, U2, 3) / r2, KxDotProduct(D, U1, 3) / r1);
        if (a <= 0.0)
            a += kTwoPi;
        return a;
    };
    const double ts = angle(S), te = angle(E);
    double M[3], N[3];
    KxScaleVector(M, r1, U1, 3);
    KxScaleVector(N, r2, U2, 3);
    KxtolSIZEscope size(tol, std::max({r1, r2, tol.ComputationalAccuracy}));
    const double gap = std::sqrt(KxSqrDistance(S, E, 3));
    if (gap < tol.Size() * tol.MsSamePointTolerance) {
        if (full)
            return KxBsplEllipseArc(C, M, N, ts, kTwoPi);
        return ShortSegment(S, E, 3, gap / r1);
    }
    double sweep = te - ts;
    // Angles lie in (0, 2 pi], so a start on U1 counts as 2 pi. With the end at pi/2 the
    // difference is -3 pi/2, and adding a turn gives the right sweep of pi/2.
    if (sweep < 0.0)
        sweep += kTwoPi;
    // A sweep just short of a full turn is also taken as a short one, so that ends in slightly
    // swapped order do not produce nearly the whole ellipse. With full set this test is passed
    // over.
    if (!full && (sweep < minSweep || kTwoPi - sweep < minSweep))
        return ShortSegment(S, E, 3, gap / r1);
    return KxBsplEllipseArc(C, M, N, ts, sweep);
}

// P1 is where the end tangents meet, and rho is the height of the arc above the chord's middle as
// a fraction of the way to P1. rho 0.25 gives w = 1/3, an ellipse; 0.5 gives w = 1, a parabola;
// 0.75 gives w = 3, a hyperbola. rho = 1 makes w infinite and returns null.
KxrPTR<KxgeomBSPLcrv> KxBsplConicArc(const double* P0, const double* P1, const double* P2, double rho,
                                     bool is2D)
{
    const double w = rho / (1.0 - rho);
    if (!std::isfinite(w))
        return nullptr;
    const int dim = is2D ? 2 : 3;
    // With equal weights the curve is polynomial, so it is stored without a weight slot.
    const bool poly = std::fabs(w - 1.0) < KxGetTolerances().SameWeightTolerance;
    const int32_t form = poly ? KxgeomBSPLcrv::FORM_PARABOLA
                              : (w > 1.0 ? KxgeomBSPLcrv::FORM_HYPERBOLA : KxgeomBSPLcrv::FORM_ELLIPSE);
    KxrPTR<KxgeomBSPLcrv> crv(new KxgeomBSPLcrv(2, 2, poly, is2D, {}, form));
    KxgeomBSPLcrv::KnotEDIT(*crv).Record().SetBezier(0.0, 1.0);
    const double* P[3] = {P0, P1, P2};
    for (int i = 0; i < 3; ++i) {
        double* Q = crv->Ctlpt(i);
        const double h = poly || i != 1 ? 1.0 : w;
        for (int c = 0; c < dim; ++c)
            Q[c] = h * P[i][c];
        if (!poly)
            Q[dim] = h;
    }
    return Checked(std::move(crv));
}

// Classifies Ax² + Bxy + Cy² + Dx + Ey + F = 0: 1 real ellipse, 2 parabola, 3 hyperbola, 5 two
// crossing lines, 4 anything else, including parallel lines, imaginary ellipses and unusable
// coefficients.
int KxClassifyConic(double A, double B, double C, double D, double E, double F)
{
    double s = 0.0;
    for (double v : {A, B, C, D, E, F})
        s = std::max(s, std::fabs(v));
    if (!(s >= DBL_MIN) || !std::isfinite(s))
        return 4;
    // Dividing by powers of the largest coefficient makes both tests independent of how the
    // equation is scaled.
    const double u = (A * C - B * B / 4.0) / (s * s);
    const double det = A * (C * F - E * E / 4.0) - B / 2.0 * (B / 2.0 * F - E / 2.0 * D / 2.0) +
                       D / 2.0 * (B / 2.0 * E / 2.0 - C * D / 2.0);
    const double d = det / (s * s * s);
    const double tau = CompAcc();
    // The sign test separates real from imaginary ellipses. For x² + y² - 4 = 0, s = 4, u = 1/16
    // and d = -1/16, so the product is 0.5 * -1/16 < 0 and the result is 1; with + 4 it turns
    // positive and falls through to 4.
    if (u > tau && (A + C) / s * d < 0.0)
        return 1;
    if (u < -tau && std::fabs(d) > tau)
        return 3;
    if (std::fabs(u) <= tau && std::fabs(d) > tau)
        return 2;
    if (std::fabs(d) < tau && std::fabs(u) >= tau && u < 0.0)
        return 5;
    return 4;
}

// Finds t on V + a t² X + 2 a t Y where the line from the focus V + a X through P meets the
// parabola, so P need not lie exactly on it. Returns 4 when P is the focus, as there is no
// direction then.
int KxParabolaParamOfPt(const double* V, const double* X, const double* Y, const double* P, double a,
                        double& t)
{
    double F[3], N[3], PF[3], cr[3], w[3];
    KxVecAddScaled(F, V, a, X, 3);
    KxCrossProduct(N, X, Y);
    KxSubVectors(PF, P, F, 3);
    KxCrossProduct(cr, N, PF);
    if (KxNormalize(w, cr, 3) != 0)
        return 4;
    const double xw = KxDotProduct(X, w, 3), yw = KxDotProduct(Y, w, 3);
    double t1 = 0.0, t2 = 0.0;
    // Requiring curve point minus focus to be perpendicular to w leaves xw t² + 2 yw t - xw = 0,
    // with a cancelled out.
    const int count = KxSolveQuadratic(xw, 2.0 * yw, -xw, CompAcc(), &t1, &t2, nullptr, 0.0);
    if (count <= 0)
        return 4;
    if (count == 1) {
        t = t1;
        return 0;
    }
    // The roots multiply to -1, one on each side of the axis, and the one on P's side is taken.
    // With a = 1 and P = (1, 2) the roots are 1 and -1; P's Y part over 2a is 1, so t = 1.
    t = KxDotProduct(PF, Y, 3) / (2.0 * a * KxDotProduct(Y, Y, 3)) * t1 > 0.0 ? t1 : t2;
    return 0;
}

namespace
{

KxrPTR<KxgeomBSPLcrv> ParabolaBetween(const double* X, const double* Y, const double* P0, const double* P1,
                                      double t0, double t1)
{
    double T0[3], T1[3], apex[3];
    // The derivative 2a (t X + Y) without its factor, which does not affect the direction.
    KxVecAddScaled(T0, Y, t0, X, 3);
    KxVecAddScaled(T1, Y, t1, X, 3);
    if (KxLineLineClosestPts(P0, T0, P1, T1, false, apex, nullptr, nullptr, nullptr) != 0)
        return nullptr;
    // A ratio of 0.5 makes the conic exactly a parabola. For a = 1 from t = 0 to 1 the ends are
    // (0,0) and (1,2) and the tangents meet at (0,1).
    return KxBsplConicArc(P0, apex, P1, 0.5, false);
}

} // namespace

KxrPTR<KxgeomBSPLcrv> KxBsplParabolaArc(const double* V, const double* X, const double* Y, double a,
                                        double t0, double t1)
{
    double P0[3], P1[3];
    ParabolaPt(V, X, Y, a, t0, P0);
    ParabolaPt(V, X, Y, a, t1, P1);
    return ParabolaBetween(X, Y, P0, P1, t0, t1);
}

KxrPTR<KxgeomBSPLcrv> KxBsplParabolaArcPts(const double* V, const double* X, const double* Y,
                                           const double* P0, const double* P1, double a)
{
    double t0 = 0.0, t1 = 0.0;
    if (KxParabolaParamOfPt(V, X, Y, P0, a, t0) != 0 || KxParabolaParamOfPt(V, X, Y, P1, a, t1) != 0)
        return nullptr;
    // The given points stay the ends of the arc; the parameters serve only for the tangents.
    return ParabolaBetween(X, Y, P0, P1, t0, t1);
}

// Solves for z = e^t on C + a cosh t X + b sinh t Y, using either the X or the Y coordinate of P.
// Returns 4 if no root fits.
int KxHyperbolaParamOfPt(const double* C, const double* X, const double* Y, const double* P, double a,
                         double b, double& t)
{
    double R[3];
    KxSubVectors(R, P, C, 3);
    const double rx = KxDotProduct(R, X, 3), ry = KxDotProduct(R, Y, 3);
    const double eps = CompAcc();
    auto solve = [&](double lin, double c) {
        double z[2] = {0, 0};
        int count = KxSolveQuadratic(1.0, -2.0 * lin, c, eps, &z[0], &z[1], nullptr, 0.0);
        count = KxFilterRootsInRange(std::max(count, 0), eps, 1.0 / eps, z);
        for (int i = 0; i < count; ++i) {
            if (!(z[i] > 0.0))
                continue;
            const double tt = std::log(z[i]);
            // The cosh equation has the roots z and 1/z, that is t and -t, so the sign of the Y
            // coordinate picks the side.
            if (ry * tt >= 0.0) {
                t = tt;
                return true;
            }
        }
        return false;
    };
    if (a > b && rx > a * a + 0.01 && solve(rx / a, 1.0))
        return 0;
    // The sinh equation has one positive root: ry / b = 0.75 gives z = 2 or -0.5, hence t = ln 2.
    return solve(ry / b, -1.0) ? 0 : 4;
}

// Finds the parameter where the tangent is parallel to the chord, from tanh t = (dx * b) / (dy *
// a).
int KxHyperbolaChordParam(const double* X, const double* Y, const double* P0, const double* P1, double a,
                          double b, double& t)
{
    double D[3];
    KxSubVectors(D, P1, P0, 3);
    double x = KxDotProduct(D, X, 3) * b / (KxDotProduct(D, Y, 3) * a);
    // Inverse tanh in logarithmic form: 0.6 becomes 1.6 / 0.4 = 4, and t = ln 2. A ratio of 1 or
    // more in size, or a chord with no Y part, fails the next test and returns 4.
    x = (x + 1.0) / (1.0 - x);
    if (!(x > CompAcc()) || !std::isfinite(x))
        return 4;
    t = std::log(std::sqrt(x));
    return 0;
}

// t0 and t1 must belong to P0 and P1, as they supply the end tangents. When any step fails, the
// chord is returned as a degree-2 segment rather than null.
KxrPTR<KxgeomBSPLcrv> KxBsplHyperbolaConic(const double* C, const double* X, const double* Y,
                                           const double* P0, const double* P1, double t0, double t1, double a,
                                           double b)
{
    double T0r[3], T1r[3], T0[3], T1[3], apex[3];
    KxLinComb2(T0r, a * std::sinh(t0), X, b * std::cosh(t0), Y, 3);
    KxLinComb2(T1r, a * std::sinh(t1), X, b * std::cosh(t1), Y, 3);
    double tm = 0.0;
    if (KxNormalize(T0, T0r, 3) == 0 && KxNormalize(T1, T1r, 3) == 0 &&
        KxLineLineClosestPts(P0, T0, P1, T1, false, apex, nullptr, nullptr, nullptr) == 0 &&
        KxHyperbolaChordParam(X, Y, P0, P1, a, b, tm) == 0) {
        double Sh[3], Mc[3];
        HyperbolaPt(C, X, Y, a, b, tm, Sh);
        for (int c = 0; c < 3; ++c)
            Mc[c] = 0.5 * (P0[c] + P1[c]);
        const double den = std::sqrt(KxSqrDistance(apex, Mc, 3));
        // The ratio is measured: distance of the tangent-parallel point from the chord's middle
        // over that of the apex. The value -1 marks an apex on the chord and fails the range test.
        const double rho = den > 0.0 ? std::sqrt(KxSqrDistance(Sh, Mc, 3)) / den : -1.0;
        // Outside this range the arc is nearly flat or its middle weight grows large, 24 at 0.96,
        // so the chord is used.
        if (rho >= 0.1 && rho < 0.96)
            return KxBsplConicArc(P0, apex, P1, rho, false);
    }
    return KxBsplLineSeg(P0, P1, 2, 3);
}

KxrPTR<KxgeomBSPLcrv> KxBsplHyperbolaArc(const double* C, const double* X, const double* Y, double a,
                                         double b, double t0, double t1)
{
    double P0[3], P1[3];
    HyperbolaPt(C, X, Y, a, b, t0, P0);
    HyperbolaPt(C, X, Y, a, b, t1, P1);
    return KxBsplHyperbolaConic(C, X, Y, P0, P1, t0, t1, a, b);
}

KxrPTR<KxgeomBSPLcrv> KxBsplHyperbolaArcPts(const double* C, const double* X, const double* Y,
                                            const double* P0, const double* P1, double a, double b)
{
    double t0 = 0.0, t1 = 0.0;
    if (KxHyperbolaParamOfPt(C, X, Y, P0, a, b, t0) != 0 || KxHyperbolaParamOfPt(C, X, Y, P1, a, b, t1) != 0)
        return nullptr;
    return KxBsplHyperbolaConic(C, X, Y, P0, P1, t0, t1, a, b);
}

// ---- circles recovered from curves ----

int KxgeomBSPLcrv::CurvatureVec(double t, double* point, double* k) const
{
    double D[9];
    if (EvalDerivs(t, 2, D, false, false) != 0)
        return 4;
    const double a = KxDotProduct(D + 3, D + 3, 3);
    std::memcpy(point, D, 3 * sizeof(double));
    if (a == 0.0)
        return 4;
    // Removing the part of the second derivative along the tangent and dividing by the squared
    // speed leaves a vector towards the centre with length 1 / radius. For D1 = (0, 2) and D2 =
    // (-2, 0) it is (-0.5, 0), radius 2.
    const double b = KxDotProduct(D + 3, D + 6, 3);
    for (int c = 0; c < 3; ++c)
        k[c] = D[6 + c] / a - (b / (a * a)) * D[3 + c];
    return 0;
}

// Takes the curve as a circle when the centres of curvature at all samples agree with the first.
// With x given, just the span containing x is tested; DBL_MAX means the whole curve. Polynomial
// curves are refused, since they cannot be exact circles.
bool KxgeomBSPLcrv::FitCircle(double x, double* centre, double& radius, Kxtolerances& tol, int m) const
{
    if (nonrational || Degree() < 2 || m < 1 || !ValidP())
        return false;
    std::vector<double> ts;
    auto spread = [&](double a, double b, int count) {
        // Samples lie strictly inside the span, clear of knots where derivatives may jump.
        for (int i = 0; i < count; ++i)
            ts.push_back(a + (i + 1) * (b - a) / (count + 1));
    };
    const double* K = knots.knots;
    if (x != DBL_MAX) {
        const int s = knots.FindSpan(x, false);
        spread(K[s], K[s + 1], m);
    } else {
        const std::vector<double> bp = KxBreakpointsOf(knots);
        const int spans = int(bp.size()) - 1;
        if (spans <= 1) {
            spread(RangeStart(), RangeEnd(), m);
        } else if (2 * spans < m) {
            double run = 0.0;
            for (int i = 0; i < spans; ++i) {
                // Carries the fraction on to the next span so the samples add up to about m: 5
                // over 2 spans gives 2, then 3.
                run += double(m) / spans;
                const int k = int(run);
                run -= k;
                spread(bp[size_t(i)], bp[size_t(i) + 1], k);
            }
        } else {
            for (int i = 0; i < spans; ++i) {
                const double a = bp[size_t(i)], b = bp[size_t(i) + 1];
                ts.push_back(a + (b - a) / 3.0);
                ts.push_back(a + 2.0 * (b - a) / 3.0);
            }
        }
    }
    if (ts.empty())
        return false;
    const double eps = tol.ComputationalAccuracy;
    // A curve already marked as a circle is allowed ten times the deviation.
    const double g = (form == FORM_CIRCLE ? 10.0 : 1.0) * tol.CompAcc();
    double ref[3] = {0, 0, 0}, sum[3] = {0, 0, 0}, curvSum = 0.0;
    for (size_t i = 0; i < ts.size(); ++i) {
        double P[3], Kv[3];
        if (CurvatureVec(ts[i], P, Kv) != 0)
            return false;
        const double kk = KxDotProduct(Kv, Kv, 3);
        if (kk <= eps * eps)
            return false;
        double c[3];
        // The vector has length 1 / r, so dividing it by its squared length gives a step of length
        // r to the centre.
        KxVecAddScaled(c, P, 1.0 / kk, Kv, 3);
        if (i == 0)
            std::memcpy(ref, c, sizeof ref);
        else if (std::sqrt(KxSqrDistance(c, ref, 3)) > g)
            return false;
        KxAddVectors(sum, sum, c, 3);
        curvSum += std::sqrt(kk);
    }
    KxScaleVector(centre, 1.0 / double(ts.size()), sum, 3);
    // The reciprocal of the mean curvature, not the mean of the radii.
    radius = double(ts.size()) / curvSum;
    return true;
}

// Averages curvature at three points of each Bezier piece without comparing centres, so success
// does not prove that the curve is a circle.
bool KxgeomBSPLcrv::MeanArcRadius(Kxtolerances& tol, double& radius) const
{
    if (nonrational || Degree() != 2 || !ValidP())
        return false;
    const double eps = tol.ComputationalAccuracy;
    KxgeomBEZcrv bez(*this);
    int count = 0;
    double sum = 0.0;
    for (int k = 0; k < bez.PieceCount(); ++k) {
        bez.SelectPiece(k);
        const int wi = bez.stride - 1;
        const double w0 = bez.Ctlpt(0)[wi], w1 = bez.Ctlpt(1)[wi], w2 = bez.Ctlpt(2)[wi];
        const double b = std::sqrt(std::fabs(w0 * w2));
        // A circular arc's middle weight, normalised by the end weights, is the cosine of half its
        // angle and cannot exceed 1. Values over 1.05 are clearly hyperbolic.
        if (b < eps || w1 / b > 1.05)
            return false;
        const double a = bez.RangeStart(), L = bez.RangeEnd() - a;
        for (double f : {0.25, 0.5, 0.75}) {
            double P[3], Kv[3];
            if (bez.CurvatureVec(a + f * L, P, Kv) != 0)
                return false;
            const double kk = KxDotProduct(Kv, Kv, 3);
            if (kk <= eps * eps)
                return false;
            sum += std::sqrt(kk);
            ++count;
        }
    }
    if (count == 0)
        return false;
    radius = count / sum;
    return true;
}

// Recovers centre, major direction and half lengths a >= b from the control triangle of one span.
// The outputs may already be written when it returns false.
bool KxgeomBSPLcrv::EllipseOfSpan(double t, double* centre, double* major, double& a, double& b) const
{
    if (nonrational || Degree() != 2 || !ValidP())
        return false;
    const int s = knots.FindSpan(t, false);
    int i0 = s, i1 = s + 1;
    // Both end knots must be repeated, because only then are the three control points those of a
    // separate Bezier arc.
    if (knots.Multiplicity(i0, 0) == 1 || knots.Multiplicity(i1, 1) == 1)
        return false;
    double P[3][3], w[3];
    for (int i = 0; i < 3; ++i) {
        GetCtlpt(s - 2 + i, P[i]);
        w[i] = Ctlpt(s - 2 + i)[stride - 1];
    }
    // This ratio does not change with reparametrisation: above 1 is an ellipse, 1 a parabola,
    // below 1 a hyperbola. The margin keeps k - 1 usable as a divisor.
    const double k = w[0] * w[2] / (w[1] * w[1]);
    if (!(k >= 1.000001))
        return false;
    double d1[3], d2[3], sum[3], diff[3], cr[3];
    KxSubVectors(d1, P[0], P[1], 3);
    KxSubVectors(d2, P[2], P[1], 3);
    const double h = k / 2.0, l = h / (k - 1.0);
    KxAddVectors(sum, d1, d2, 3);
    // For a quarter of the unit circle, k = 2 and l = 1; from P1 = (1,1) with d1 = (0,-1) and d2 =
    // (-1,0) the centre is (0,0).
    KxVecAddScaled(centre, P[1], l, sum, 3);
    KxCrossProduct(cr, d1, d2);
    const double A = KxDotProduct(cr, cr, 3);
    if (A < 1e-30)
        return false;
    KxSubVectors(diff, d1, d2, 3);
    const double d12 = KxDotProduct(d1, d2, 3);
    double x1 = 0.0, x2 = 0.0;
    // The roots are inversely proportional to the squared half axes, so the smaller one belongs to
    // the major axis. The quarter circle gives x² - 2x + 1 = 0, a double root 1, and a = b = 1.
    const int count = KxSolveQuadraticAbs(A, -2.0 * (k / 4.0 * KxDotProduct(diff, diff, 3) + d12), k - 1.0,
                                          1.0, &x1, &x2, nullptr);
    if (count <= 0)
        return false;
    if (count == 1)
        x2 = x1;
    const double lam1 = std::min(x1, x2), lam2 = std::max(x1, x2);
    a = std::sqrt(std::fabs(l / lam1));
    b = std::sqrt(std::fabs(l / lam2));
    if (!(a <= 1e20) || a < 1e-7 || b / a < 1e-4)
        return false;
    double H = lam1 * d12 - h + 1.0, I = h - lam1 * KxDotProduct(d1, d1, 3);
    const double eps = KxGetTolerances().ComputationalAccuracy;
    // Both coefficients vanish when this equation carries no direction, so the other equation of
    // the pair is used instead.
    if (std::fabs(H) < eps && std::fabs(I) < eps) {
        const double H2 = h - lam1 * KxDotProduct(d2, d2, 3);
        I = H;
        H = H2;
    }
    double m[3];
    KxLinComb2(m, -H, d1, -I, d2, 3);
    return KxNormalize(major, m, 3) == 0;
}
