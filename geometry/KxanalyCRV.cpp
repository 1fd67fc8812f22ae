// Analytic curves and their recognition (see KxanalyCRV.h).
#include "geometry/KxanalyCRV.h"

#include "geometry/KxgeomBSPLcrv.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "foundation/KxviewMATRIX.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace
{

constexpr double kPi = std::numbers::pi;
// Circles and ellipses with a larger radius are not recognised; GetAnalyCrv returns null for them.
constexpr double kMaxRadius = 50000.0;
// This close to a full turn an end angle alone cannot tell a closed curve from a tiny arc, so the
// length of the control polygon decides.
constexpr double kArcEndAngleTol = 0.017453292519943295; // one degree

// |L (1, 1, 1)| / sqrt(3), 1 when within 1e-9 of it.
double LengthScale(const KxviewMATRIX& m)
{
    // A uniform scale of 2 takes (1, 1, 1) to length 3.46, and dividing by 1.73 gives 2. Snapping
    // to 1 keeps radii from drifting by rounding under rotations.
    double v[3] = {1, 1, 1};
    m.XformVecs(v, 1, 3);
    const double s = KxVecLength(v, 3) / std::sqrt(3.0);
    return std::fabs(s - 1.0) < 1e-9 ? 1.0 : s;
}

} // namespace

KxpointCRV::KxpointCRV(const KxgeomBSPLcrv& crv) : KxanalyCRV(KIND_POINT)
{
    // Reduces the curve to the centre of its control point box.
    const KxgeomBOX box = crv.GetCtlptBox(false);
    box.Centre(point);
}

void KxpointCRV::Transform(const KxviewMATRIX& m)
{
    m.XformPt(point);
}

void Kxline::Transform(const KxviewMATRIX& m)
{
    m.XformPt(point);
    m.XformUnitVec(dir, 3);
}

// Overwrites P with its offset from the line's point, so a caller that still needs P must keep a
// copy. The result is a signed length as long as dir is a unit vector.
double Kxline::PtParam(double* P) const
{
    KxSubVectors(P, P, point, 3);
    return KxDotProduct(P, dir, 3);
}

void Kxcircle::Transform(const KxviewMATRIX& m)
{
    m.XformPt(centre);
    m.XformNormal(normal);
    radius *= LengthScale(m);
}

// Angle of P about the normal, counted from the in-plane direction e, in the range -pi to pi. The
// distance from the centre cancels in atan2, and an offset along the normal has no effect.
double Kxcircle::AngleOfPt(const double* e, const double* P) const
{
    double d[3], ne[3];
    KxSubVectors(d, P, centre, 3);
    KxCrossProduct(ne, normal, e);
    return std::atan2(KxDotProduct(ne, d, 3), KxDotProduct(e, d, 3));
}

// Returns true when the curve has no usable arc angle: it starts at the centre, in which case
// angle is not set, or it is a tiny arc. Otherwise angle is the end point's angle from the start
// point, between 0 and 2 pi.
bool Kxcircle::EndAngleOfCrv(const KxgeomBSPLcrv& crv, double& angle) const
{
    double S[3], E[3], e[3], d[3], l = 0.0;
    crv.StartPt(S);
    crv.EndPt(E);
    KxSubVectors(d, S, centre, 3);
    KxNormalizeLen(e, d, &l, 3);
    if (!(l >= 1e-4))
        return true;
    angle = AngleOfPt(e, E);
    if (angle < 0.0)
        angle += 2.0 * kPi;
    if (angle < kArcEndAngleTol || angle > 2.0 * kPi - kArcEndAngleTol)
        return crv.CtlPolyLength() < kPi * radius;
    return false;
}

void Kxellipse::Transform(const KxviewMATRIX& m)
{
    m.XformPt(centre);
    m.XformNormal(normal);
    m.XformUnitVec(majorDir, 3);
    // One factor for both radii, so the ratio of the axes is kept.
    const double s = LengthScale(m);
    majorRadius *= s;
    minorRadius *= s;
}

void Kxellipse::MinorDir(double* out) const
{
    // Completes a right-handed frame of major axis, minor axis and normal, which sets the sense in
    // which AngleOfPt counts.
    KxCrossProduct(out, normal, majorDir);
}

double Kxellipse::AngleOfPt(const double* P) const
{
    double d[3], minor[3];
    KxSubVectors(d, P, centre, 3);
    MinorDir(minor);
    return std::atan2(KxDotProduct(d, minor, 3) / minorRadius, KxDotProduct(d, majorDir, 3) / majorRadius);
}

// Returns -1 for different ellipses, otherwise a sum of flags: 1 for opposite normals, 2 for
// opposite major axes, so 0 means the same orientation. d bounds distances and radii, c bounds how
// far the cosine between the axes may be from 1 in size.
int Kxellipse::SameEllipse(const Kxellipse& o, double d, double c, bool compareCentres) const
{
    if (compareCentres && KxSqrDistance(centre, o.centre, 3) > d * d)
        return -1;
    if (std::fabs(majorRadius - o.majorRadius) > d || std::fabs(minorRadius - o.minorRadius) > d)
        return -1;
    const double nn = KxDotProduct(normal, o.normal, 3), mm = KxDotProduct(majorDir, o.majorDir, 3);
    if (std::fabs(1.0 - std::fabs(nn)) > c || std::fabs(1.0 - std::fabs(mm)) > c)
        return -1;
    return (mm < 0.0 ? 2 : 0) + (nn < 0.0 ? 1 : 0);
}

bool Kxellipse::EndAnglesOfCrv(const KxgeomBSPLcrv& crv, double& start, double& end) const
{
    double S[3], E[3];
    crv.StartPt(S);
    crv.EndPt(E);
    start = AngleOfPt(S);
    end = AngleOfPt(E);
    // Keeps end at or above start: 170 and -170 degrees become 170 and 190.
    if (end < start)
        end += 2.0 * kPi;
    if (end > kArcEndAngleTol && end < 2.0 * kPi - kArcEndAngleTol)
        return false;
    const double R = majorRadius, r = minorRadius;
    // Ramanujan's approximation for half the circumference. For equal radii it reduces to pi R,
    // the bound used for the circle.
    const double half = kPi / 2.0 * (3.0 * (R + r) - std::sqrt((3.0 * R + r) * (R + 3.0 * r)));
    return crv.CtlPolyLength() < half;
}

// ---- planarity ----

KxcomputePLANARITY::KxcomputePLANARITY(const double* points, int dimension, bool nonrational, int last,
                                       int stride, double tol)
    : minLength(KxGetTolerances().ComputationalAccuracy), tolerance(tol), points_(points),
      dimension_(dimension), nonrational_(nonrational), last_(last), stride_(stride)
{
}

// Takes the next chord of the control polygon and updates the line and plane hypotheses. Returns
// false once both are ruled out, which lets Run stop early.
bool KxcomputePLANARITY::Visit(const double* seg)
{
    double s[3], len = 0.0;
    if (KxNormalizeLen(s, seg, &len, 3) != 0 || len < minLength) {
        // A chord too short to have a direction breaks the chain, so the next cross product is not
        // formed across the gap.
        havePrev = false;
        return true;
    }
    if (!haveFirst) {
        std::memcpy(firstDir, s, sizeof s);
        haveFirst = true;
        return true;
    }
    // The cosine is not taken by size, so a chord that folds straight back also ends collinearity.
    if (collinear && KxDotProduct(s, firstDir, 3) < 1.0 - tolerance)
        collinear = false;
    if (!haveNormal) {
        double n[3], nu[3], nl = 0.0;
        KxCrossProduct(n, firstDir, s);
        // Both vectors are unit length, so nl is the sine of the angle between them. Nearly
        // parallel chords give no plane yet and the walk goes on.
        if (KxNormalizeLen(nu, n, &nl, 3) != 0 || nl < minLength)
            return true;
        std::memcpy(normal, nu, sizeof nu);
        normalStrength = nl;
        std::memcpy(prevDir, s, sizeof s);
        havePrev = haveNormal = true;
        return true;
    }
    if (planar) {
        if (std::fabs(KxDotProduct(s, normal, 3)) > tolerance) {
            planar = false;
        } else if (havePrev) {
            double m[3], mu[3], ml = 0.0;
            KxCrossProduct(m, prevDir, s);
            // A sharper turn fixes the plane better: a first turn of 1 degree has strength 0.017,
            // a later right angle has 1 and replaces it. The sign of the normal then follows the
            // turn of that pair.
            if (KxNormalizeLen(mu, m, &ml, 3) == 0 && ml > normalStrength) {
                std::memcpy(normal, mu, sizeof mu);
                normalStrength = ml;
            }
        }
        std::memcpy(prevDir, s, sizeof s);
        havePrev = true;
        if (planar)
            return true;
    }
    // The plane test can fail while the line test still holds, because the latter works on 1 -
    // cosine: a tilt of 0.01 changes it by only 0.00005.
    return collinear;
}

// Walks the polygon of points 0 to last_. Rational points are divided by their weight, and
// coordinates beyond the dimension count as 0, so a 2D curve lies in the plane z = 0.
void KxcomputePLANARITY::Run()
{
    auto point = [&](int i, double* out) {
        const double* P = points_ + static_cast<std::ptrdiff_t>(i) * stride_;
        const double w = nonrational_ ? 1.0 : P[dimension_];
        for (int c = 0; c < 3; ++c)
            out[c] = c < dimension_ ? P[c] / w : 0.0;
    };
    double prev[3], cur[3], seg[3];
    point(0, prev);
    for (int i = 1; i <= last_; ++i) {
        point(i, cur);
        KxSubVectors(seg, cur, prev, 3);
        std::memcpy(prev, cur, sizeof cur);
        if (!Visit(seg))
            break;
    }
    // Without a single usable chord the flags still have their starting values, so they are
    // cleared; callers recognise a point by haveFirst.
    if (!haveFirst)
        collinear = planar = false;
}

int KxcomputePLANARITY::Type() const noexcept
{
    // Tested first because a straight walk also leaves planar set.
    if (collinear)
        return 2;
    if (planar && haveNormal)
        return 8;
    return 1;
}

// Returns false when the control points collapse to a point. Otherwise code is 4 with the line
// direction in v, 16 with the plane normal in v, or 1 with v left unchanged.
bool KxgeomBSPLcrv::PlanarityType(double* v, int& code, double tol) const
{
    KxcomputePLANARITY walk(ctlpts, Dim(), nonrational, N(), stride, tol);
    walk.Run();
    if (!walk.haveFirst)
        return false;
    if (walk.collinear) {
        code = 4;
        std::memcpy(v, walk.firstDir, 3 * sizeof(double));
    } else if (walk.haveNormal && walk.planar) {
        code = 16;
        std::memcpy(v, walk.normal, 3 * sizeof(double));
    } else {
        code = 1;
    }
    return true;
}

// Classifies the curve near t and says how far the result reaches: 4 and 16 hold for the whole
// curve as line and plane, 2 is straight only locally, 8 flat only in this span, 1 neither. For 1
// and 2 v is a direction along the curve, for 8 and 16 a plane normal.
bool KxgeomBSPLcrv::PlanarityAt(double t, double* v, int& code, double tol) const
{
    const int s = knots.FindSpan(t, false);
    const int p = Degree();
    // At t only the p + 1 control points from s - p to s have influence, so they are examined on
    // their own.
    KxcomputePLANARITY span(Ctlpt(s - p), Dim(), nonrational, p, stride, tol);
    span.Run();
    if (!span.haveFirst && !span.haveNormal)
        return false;
    const int type = span.Type();
    if (type == 1) {
        double P[3], K[3], T[6];
        if (CurvatureVec(t, P, K) != 0)
            return false;
        // A twisted span can still be locally straight where the curvature nearly vanishes, as at
        // an inflection.
        code = KxVecLength(K, 3) <= 1e-5 ? 2 : 1;
        if (KxCrvTangentDir(*this, t, T, false) != 0)
            return false;
        std::memcpy(v, T + 3, 3 * sizeof(double));
        return true;
    }
    // Needed only when the span is straight or flat; a twisted span has already been answered
    // above.
    KxcomputePLANARITY whole(ctlpts, Dim(), nonrational, N(), stride, tol);
    whole.Run();
    if (type == 8) {
        if (whole.planar && whole.haveNormal) {
            code = 16;
            std::memcpy(v, whole.normal, 3 * sizeof(double));
        } else {
            code = 8;
            std::memcpy(v, span.normal, 3 * sizeof(double));
        }
        return true;
    }
    if (whole.collinear) {
        code = 4;
        std::memcpy(v, whole.firstDir, 3 * sizeof(double));
    } else if (whole.haveNormal && whole.planar) {
        // A straight span in a plane curve reports the plane, so v is the normal here and not the
        // span's direction.
        code = 16;
        std::memcpy(v, whole.normal, 3 * sizeof(double));
    } else {
        code = 2;
        std::memcpy(v, span.firstDir, 3 * sizeof(double));
    }
    return true;
}

// ---- recognition ----

KxrPTR<KxanalyCRV> KxgeomBSPLcrv::GetAnalyCrv(Kxtolerances& tol, bool degreeLimit) const
{
    if (!ValidP())
        return nullptr;
    double v[3] = {0, 0, 0};
    int code = 0;
    // No usable chord means the curve is a point; this is the one case where the call returns
    // false.
    if (!PlanarityType(v, code, KxGetTolerances().PlanarityTolerance))
        return KxrPTR<KxanalyCRV>(new KxpointCRV(*this));
    if (code == 4) {
        double S[3], E[3], d[3], u[3];
        StartPt(S);
        EndPt(E);
        KxSubVectors(d, E, S, 3);
        // Fails when start and end coincide, which leaves no direction to store.
        if (KxNormalize(u, d, 3) != 0)
            return nullptr;
        auto* line = new Kxline;
        KxrPTR<KxanalyCRV> out(line);
        for (int c = 0; c < 3; ++c)
            line->point[c] = 0.5 * (S[c] + E[c]);
        std::memcpy(line->dir, u, sizeof u);
        return out;
    }
    // From here on v is the plane normal. A polynomial curve cannot represent a circle or ellipse
    // exactly, so only rational ones go on.
    if (code == 1 || nonrational)
        return nullptr;
    if (degreeLimit && Degree() != 2 && Degree() != 3)
        return nullptr;
    const std::vector<double> bp = KxBreakpointsOf(knots);
    const int c = int(bp.size());
    double centre[3], radius = 0.0;
    // c breakpoints bound c - 1 spans, and the last argument is four per span: 16 for five
    // breakpoints.
    if (FitCircle(DBL_MAX, centre, radius, tol, 4 * c - 4)) {
        if (radius > kMaxRadius)
            return nullptr;
        auto* circle = new Kxcircle;
        KxrPTR<KxanalyCRV> out(circle);
        std::memcpy(circle->centre, centre, sizeof centre);
        std::memcpy(circle->normal, v, sizeof v);
        circle->radius = radius;
        return out;
    }
    if (Degree() != 2 || c < 2)
        return nullptr;
    // A curve already marked as an ellipse is allowed 100 times the deviation between its spans.
    const double E = tol.CompAcc() * (form == FORM_ELLIPSE ? 100.0 : 1.0);
    // Finds the ellipse of span i at the middle of its parameter interval, bp[i - 1] to bp[i], so
    // i runs from 1 to c - 1.
    auto spanEllipse = [&](int i, double* C, double* A, double& r1, double& r2) {
        if (!EllipseOfSpan(0.5 * (bp[size_t(i) - 1] + bp[size_t(i)]), C, A, r1, r2))
            return false;
        // Makes r1 the major radius. The axis has to turn with it, and v x A is the perpendicular
        // direction in the curve's plane.
        if (r2 > r1) {
            std::swap(r1, r2);
            double n[3];
            KxCrossProduct(n, v, A);
            std::memcpy(A, n, sizeof n);
        }
        return true;
    };
    const int f = std::max(1, c / 2);
    double C0[3], A0[3], R0 = 0.0, r0 = 0.0;
    if (!spanEllipse(f, C0, A0, R0, r0))
        return nullptr;
    // The sums start with the reference span f, which is why the loop passes over it.
    double Cs[3], As[3], Rs = R0, rs = r0;
    std::memcpy(Cs, C0, sizeof C0);
    std::memcpy(As, A0, sizeof A0);
    for (int i = 1; i <= c - 1; ++i) {
        if (i == f)
            continue;
        double Ci[3], Ai[3], Ri = 0.0, ri = 0.0;
        if (!spanEllipse(i, Ci, Ai, Ri, ri))
            return nullptr;
        const double dot = KxDotProduct(Ai, A0, 3);
        // Each span is compared with the reference, not with the running sum, so small deviations
        // cannot add up along the curve. The axis bound of 1e-4 on the cosine is about 0.8
        // degrees.
        if (KxSqrDistance(Ci, C0, 3) > E * E || std::fabs(Ri - R0) > E || std::fabs(ri - r0) > E ||
            std::fabs(std::fabs(dot) - 1.0) > 1e-4)
            return nullptr;
        KxAddVectors(Cs, Cs, Ci, 3);
        Rs += Ri;
        rs += ri;
        // An axis has no preferred sign, so opposed ones are flipped before adding; otherwise they
        // would cancel.
        KxAddScaled(As, dot < 0.0 ? -1.0 : 1.0, Ai, 3);
    }
    if (c - 1 > 1) {
        // Averages over the c - 1 spans. The axis sum is only normalised, since its length has no
        // meaning.
        KxScaleVector(Cs, 1.0 / (c - 1), Cs, 3);
        Rs /= c - 1;
        rs /= c - 1;
        KxNormalize(As, As, 3);
    }
    if (Rs > kMaxRadius)
        return nullptr;
    auto* ell = new Kxellipse;
    KxrPTR<KxanalyCRV> out(ell);
    std::memcpy(ell->centre, Cs, sizeof Cs);
    std::memcpy(ell->majorDir, As, sizeof As);
    std::memcpy(ell->normal, v, sizeof v);
    ell->majorRadius = Rs;
    ell->minorRadius = rs;
    return out;
}
