// Line, plane, segment and sphere primitives.
#include "foundation/KxgeomPRIM.h"

#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"

#include <cfloat>
#include <cmath>

namespace
{

// Read from the global set on each call, so a changed tolerance takes effect at once in the
// parallel tests of this file that use it. KxLineLineIntersect2d takes its own tolerance instead.
double CompTol()
{
    return KxGetTolerances().ComputationalAccuracy;
}

void Copy3(double* out, const double* a)
{
    out[0] = a[0];
    out[1] = a[1];
    out[2] = a[2];
}

void MidPoint3(double* out, const double* a, const double* b)
{
    for (int i = 0; i < 3; ++i)
        out[i] = 0.5 * (a[i] + b[i]);
}

// Distance of P from the line (O, d) in n dimensions (n = 2 or 3).
double PtLineDistanceN(const double* O, const double* d, const double* P, double* dist, double* t,
                       double* foot, int n)
{
    double w[3];
    KxSubVectors(w, P, O, n);
    // Dividing by d.d lets d have any length except zero, and tt then counts in lengths of d. For
    // O at the origin, d = (2, 0, 0) and P = (4, 3, 0), tt = 8 / 4 = 2, the foot is (4, 0, 0) and
    // the distance is 3.
    const double tt = KxDotProduct(w, d, n) / KxDotProduct(d, d, n);
    // The foot is built in a local so that the distance can be taken when the caller wants no
    // foot, and so that foot may share storage with P or O.
    double f[3];
    KxVecAddScaled(f, O, tt, d, n);
    const double dd = std::sqrt(KxSqrDistance(P, f, n));
    if (dist)
        *dist = dd;
    if (t)
        *t = tt;
    if (foot)
        for (int i = 0; i < n; ++i)
            foot[i] = f[i];
    return dd;
}

// The line-plane test shared by both plane forms: the parallel measure of d and n.
bool LinePlaneParallelP(const double* n, const double* d, bool unit, double dn)
{
    // For unit vectors dn is already the cosine of the angle between line and normal; otherwise it
    // is divided by both lengths. A zero vector counts as parallel.
    double m = dn;
    if (!unit) {
        const double l = KxVecLength(d, 3) * KxVecLength(n, 3);
        if (l == 0.0)
            return true;
        m = dn / l;
    }
    // The comparison includes equality, so dn = 0 is rejected even with a zero tolerance and the
    // callers can divide by dn.
    return std::fabs(m) <= CompTol();
}

} // namespace

// ---------------------------------------------------------------------------
// Points against lines and planes.

double KxPtLineDistance(const double* O, const double* d, const double* P, double* dist, double* t,
                        double* foot)
{
    return PtLineDistanceN(O, d, P, dist, t, foot, 3);
}

double KxPtLineDistance2d(const double* O, const double* d, const double* P, double* dist, double* t,
                          double* foot)
{
    return PtLineDistanceN(O, d, P, dist, t, foot, 2);
}

void KxProjectPtOnLine(const double* P, const double* d, const double* O, double* t, double* foot)
{
    double w[3];
    KxSubVectors(w, P, O, 3);
    const double tt = KxDotProduct(w, d, 3) / KxDotProduct(d, d, 3);
    if (t)
        *t = tt;
    if (foot)
        KxVecAddScaled(foot, O, tt, d, 3);
}

double KxPtLineCrossSqr(const double* O, const double* d, const double* P)
{
    double w[3], c[3];
    KxSubVectors(w, P, O, 3);
    KxCrossProduct(c, d, w);
    // This is the squared distance times d.d, and equals the squared distance only for a unit d.
    // With O at the origin, d = (2, 0, 0) and P = (4, 3, 0) the cross product is (0, 0, 6), giving
    // 36 = 9 * 4.
    return KxDotProduct(c, c, 3);
}

void KxProjectPtOnPlaneEq(const double* plane, const double* P, double* t, double* foot)
{
    // Puts P + t*n into the plane equation n.X + plane[3] = 0 and solves for t, so the normal may
    // have any non-zero length. For plane (0, 0, 2, -6) and P = (1, 1, 5), t = -(10 - 6) / 4 = -1
    // and the foot is (1, 1, 3).
    const double tt = -(KxDotProduct(P, plane, 3) + plane[3]) / KxDotProduct(plane, plane, 3);
    if (t)
        *t = tt;
    if (foot)
        KxVecAddScaled(foot, P, tt, plane, 3);
}

// ---------------------------------------------------------------------------
// Intersections.

int KxLinePlaneIntersect(const double* Q, const double* n, const double* P, const double* d, bool unit,
                         double* t, double* X)
{
    const double dn = KxDotProduct(d, n, 3);
    // On a return of 4 neither t nor X is written. The unit flag affects this test alone; the
    // parameter below is right for any length of d and n.
    if (LinePlaneParallelP(n, d, unit, dn))
        return 4;
    double w[3];
    KxSubVectors(w, Q, P, 3);
    const double tt = KxDotProduct(w, n, 3) / dn;
    if (t)
        *t = tt;
    if (X)
        KxVecAddScaled(X, P, tt, d, 3);
    return 0;
}

int KxLinePlaneEqIntersect(const double* plane, const double* P, const double* d, bool unit, double* t,
                           double* X)
{
    const double dn = KxDotProduct(d, plane, 3);
    if (LinePlaneParallelP(plane, d, unit, dn))
        return 4;
    // For plane (0, 0, 1, -3), P at the origin and d = (0, 0, 2), dn = 2 and tt = 3 / 2 = 1.5,
    // which puts X at (0, 0, 3).
    const double tt = -(KxDotProduct(P, plane, 3) + plane[3]) / dn;
    if (t)
        *t = tt;
    if (X)
        KxVecAddScaled(X, P, tt, d, 3);
    return 0;
}

bool KxPlanePlaneLinePt(const double* P1, const double* N1, const double* P2, const double* N2,
                        const double* R, const double* u, double* X)
{
    double n12[3], n2u[3], un1[3];
    KxCrossProduct(n12, N1, N2);
    // k is the determinant of three planes: the two given ones and the plane through R with normal
    // u. It is compared with the tolerance unscaled, so the lengths of N1, N2 and u influence the
    // outcome.
    const double k = KxDotProduct(n12, u, 3);
    if (std::fabs(k) < CompTol())
        return false;
    KxCrossProduct(n2u, N2, u);
    KxCrossProduct(un1, u, N1);
    // Each term satisfies one plane without disturbing the others. The dot product of the sum with
    // N1 cancels the last two terms and leaves (P1.N1) * k, which the division by k reduces to
    // P1.N1.
    KxLinComb3(X, KxDotProduct(P1, N1, 3), n2u, KxDotProduct(P2, N2, 3), un1, KxDotProduct(R, u, 3), n12, 3);
    KxScaleVector(X, 1.0 / k, X, 3);
    return true;
}

bool KxPlanePlaneIntersect(const double* P1, const double* N1, const double* P2, const double* N2, double* X,
                           double* u)
{
    double c[3];
    KxCrossProduct(c, N1, N2);
    double len = 0.0;
    // For unit normals len is the sine of the angle between the planes, so nearly parallel planes
    // are refused here. Neither u nor X has been written at that point.
    if (KxNormalizeLen(c, c, &len, 3) != 0 || len < CompTol())
        return false;
    Copy3(u, c);
    // Taking the midpoint of P1 and P2 as the reference picks, out of the whole line, the point
    // nearest to that midpoint.
    double mid[3];
    MidPoint3(mid, P1, P2);
    return KxPlanePlaneLinePt(P1, N1, P2, N2, mid, u, X);
}

int KxLineSphereIntersect(const double* P, const double* u, const double* C, double r, double tol, double* X1,
                          double* X2)
{
    double dist = 0.0, foot[3];
    KxPtLineDistance(P, u, C, &dist, nullptr, foot);
    if (dist > r + tol)
        return 0;
    // A distance within tol of r counts as a touch and gives one point; X2 is then left unwritten.
    // The direction u has to be a unit vector, because r and h serve as lengths along it.
    if (dist > r - tol) {
        if (dist <= DBL_MIN) {
            // The line passes through the centre of a sphere smaller than the
            // tolerance: there is no direction towards the foot, so take the point
            // of the line at distance r from the centre.
            KxVecAddScaled(X1, foot, r, u, 3);
        } else {
            // Moves the foot radially onto the sphere, so X1 lies on the sphere and may be up to
            // tol away from the line.
            double v[3];
            KxSubVectors(v, foot, C, 3);
            KxVecAddScaled(X1, C, r / dist, v, 3);
        }
        return 1;
    }
    // With a non-negative tol, dist <= r - tol holds here, so the root is real. For r = 5 and dist
    // = 3, h is 4; X1 lies ahead of the foot along u and X2 behind it.
    const double h = std::sqrt(r * r - dist * dist);
    KxVecAddScaled(X1, foot, h, u, 3);
    KxVecAddScaled(X2, foot, -h, u, 3);
    return 2;
}

int KxLineLineIntersect2d(const double* P1, const double* d1, const double* P2, const double* d2, bool unit,
                          double* X, double* t1, double* t2, double tol)
{
    const double c = d1[0] * d2[1] - d1[1] * d2[0];
    double m = c;
    if (!unit) {
        const double l = KxVecLength(d1, 2) * KxVecLength(d2, 2);
        if (l == 0.0)
            return 4;
        m = c / l;
    }
    if (std::fabs(m) <= tol)
        return 4;
    const double wx = P1[0] - P2[0], wy = P1[1] - P2[1];
    // Crossing P1 + a*d1 = P2 + b*d2 with d2 removes b, and crossing it with d1 removes a. For P1
    // = (0, 0), d1 = (1, 0), P2 = (2, -1), d2 = (0, 1): c = 1, w = (-2, 1), a = 2, b = 1, and X =
    // (2, 0).
    const double a = (wy * d2[0] - wx * d2[1]) / c;
    const double b = (wy * d1[0] - wx * d1[1]) / c;
    if (t1)
        *t1 = a;
    if (t2)
        *t2 = b;
    if (X) {
        X[0] = 0.5 * ((P1[0] + a * d1[0]) + (P2[0] + b * d2[0]));
        X[1] = 0.5 * ((P1[1] + a * d1[1]) + (P2[1] + b * d2[1]));
    }
    return 0;
}

int KxCircleTangentPts2d(const double* C, double r, const double* P, double* T1, double* T2)
{
    const double vx = C[0] - P[0], vy = C[1] - P[1];
    const double a = std::sqrt(vx * vx + vy * vy);
    // A point inside or on the circle gives 4 and leaves T1 and T2 alone. Past this test a is
    // positive and r / a is below 1, as the division and acos need.
    if (r >= a)
        return 4;
    // phi points from P to C, so phi + pi looks from C back to P. The tangent points lie beta to
    // either side of that, where cos(beta) = r / a. For C at the origin, r = 1 and P = (2, 0),
    // beta is 60 degrees and the points are (0.5, -0.866) and (0.5, 0.866).
    const double phi = std::atan2(vy, vx);
    const double beta = std::acos(r / a);
    T1[0] = C[0] + r * std::cos(phi + KxPI - beta);
    T1[1] = C[1] + r * std::sin(phi + KxPI - beta);
    T2[0] = C[0] + r * std::cos(phi - KxPI + beta);
    T2[1] = C[1] + r * std::sin(phi - KxPI + beta);
    return 0;
}

// ---------------------------------------------------------------------------
// Closest points.

int KxLineLineParams(const double* d1, const double* d2, const double* w, bool unit, double* t1, double* s)
{
    // Expects w = P1 - P2. The vector between the closest points is parallel to n, so dot products
    // with n x d2 and n x d1 isolate one parameter each. The value put in s is the negated
    // parameter of the second line, which KxLineLineClosestPts turns back with b = -s.
    double n[3];
    KxCrossProduct(n, d1, d2);
    const double o = KxDotProduct(n, n, 3);
    double nd1[3], nd2[3];
    KxCrossProduct(nd1, n, d1);
    // For unit directions the measure is the squared sine of the angle between the lines; the
    // other branch yields the plain sine, since |n x d1| = |n| |d1|. The flag therefore also
    // changes which angles count as parallel.
    double measure = o;
    if (!unit) {
        const double den = KxVecLength(d2, 3) * KxVecLength(nd1, 3);
        if (den == 0.0)
            return 4;
        measure = o / den;
    }
    if (std::fabs(measure) <= CompTol())
        return 4;
    KxCrossProduct(nd2, n, d2);
    if (t1)
        *t1 = KxDotProduct(w, nd2, 3) / o;
    if (s)
        *s = -KxDotProduct(w, nd1, 3) / o;
    return 0;
}

int KxLineLineClosestPts(const double* P1, const double* d1, const double* P2, const double* d2, bool unit,
                         double* M, double* t1, double* t2, double* dist)
{
    double w[3];
    KxSubVectors(w, P1, P2, 3);
    double a = 0.0, s = 0.0;
    if (KxLineLineParams(d1, d2, w, unit, &a, &s) != 0) {
        // Parallel lines have no unique closest pair, so P2 is projected on the first line: M
        // becomes that foot, t1 its parameter, and t2 stays unwritten. Callers that use t2 must
        // check the return code.
        KxPtLineDistance(P1, d1, P2, dist, t1, M);
        return 4;
    }
    const double b = -s;
    double X1[3], X2[3];
    KxVecAddScaled(X1, P1, a, d1, 3);
    KxVecAddScaled(X2, P2, b, d2, 3);
    if (t1)
        *t1 = a;
    if (t2)
        *t2 = b;
    if (M)
        MidPoint3(M, X1, X2);
    if (dist)
        *dist = std::sqrt(KxSqrDistance(X1, X2, 3));
    return 0;
}

void KxUnitLinesClosestParams(const double* P1, const double* u1, const double* u2, const double* P2,
                              double* t1, double* s, double* h)
{
    double r[3];
    KxSubVectors(r, P2, P1, 3);
    const double a = KxDotProduct(u1, u2, 3);
    // e is the squared sine of the angle and is zero for parallel lines, so callers must pass unit
    // directions that are not parallel. As in KxLineLineParams, s is negated: the point on the
    // second line is P2 - s*u2. The sign of h tells on which side along u1 x u2 the point P2 lies.
    const double e = 1.0 - a * a;
    const double r1 = KxDotProduct(r, u1, 3), r2 = KxDotProduct(r, u2, 3);
    if (t1)
        *t1 = (r1 - a * r2) / e;
    if (s)
        *s = (r2 - a * r1) / e;
    if (h) {
        double n[3];
        KxCrossProduct(n, u1, u2);
        KxNormalize(n, n, 3);
        *h = KxDotProduct(n, r, 3);
    }
}

int KxSegParamClamp(const double* v, const double* w, double len2, double tol, double* t, int n)
{
    // tt is a fraction of the segment, so tol is a fraction too, and len2 must not be zero. With
    // tol = 0.01, -0.005 snaps to 0 with code 0, whereas -0.5 is returned unclamped with code -1.
    double tt = KxDotProduct(v, w, n) / len2;
    int code = 0;
    if (tt < -tol) {
        code = -1;
    } else if (tt > 1.0 + tol) {
        code = 1;
    } else {
        tt = tt < 0.0 ? 0.0 : (tt > 1.0 ? 1.0 : tt);
    }
    *t = tt;
    return code;
}

int KxPtSegParam(const double* A, const double* B, const double* P, double tol, double* t, double* len2,
                 double* v, int n)
{
    // The buffer limits n to 4. v and len2 are handed back so that the caller can go on using
    // them.
    double w[4];
    KxSubVectors(v, B, A, n);
    KxSubVectors(w, P, A, n);
    *len2 = KxDotProduct(v, v, n);
    return KxSegParamClamp(v, w, *len2, tol, t, n);
}

int KxClassifyPtOnSeg(const double* A, const double* B, const double* P, double* t, double tol, int n)
{
    double u[3] = {0.0, 0.0, 0.0}, w[3] = {0.0, 0.0, 0.0};
    KxSubVectors(u, B, A, n);
    double L = 0.0;
    if (KxNormalizeLen(u, u, &L, n) != 0)
        return -1;
    KxSubVectors(w, P, A, n);
    // u is a unit vector, so tt and tol are lengths measured from A. For L = 10 and tol = 0.1,
    // -0.05 gives 0, 5 gives -4, 9.95 gives 1 and 10.5 gives -3. Distance sideways from the line
    // plays no part.
    const double tt = KxDotProduct(w, u, n);
    *t = tt;
    if (tt < -tol)
        return -5;
    // Tested before the far end, so on a segment shorter than 2 * tol the start wins where both
    // tolerance zones overlap.
    if (tt < tol)
        return 0;
    if (tt < L - tol)
        return -4;
    if (tt < L + tol)
        return 1;
    return -3;
}

int KxPtSegDistance(const double* A, const double* B, const double* P, double tol, double* dist, double* t,
                    double* foot)
{
    double v[3];
    KxSubVectors(v, B, A, 3);
    double L = 0.0;
    int code = -2;
    if (KxNormalizeLen(v, v, &L, 3) == 0) {
        double dd = 0.0, tau = 0.0, f[3];
        KxPtLineDistance(A, v, P, &dd, &tau, f);
        // A foot up to tol beyond an end still counts as inside, and t is not clamped: L = 10 and
        // tau = 10.05 with tol = 0.1 give t = 1.005 and code 1.
        if (-tol < tau && tau < L + tol) {
            *dist = dd;
            *t = tau / L;
            if (foot)
                Copy3(foot, f);
            return 1;
        }
        code = -1;
    }
    // Reached with -1 when the foot falls beyond an end and with -2 when the segment has no
    // direction. B wins a tie.
    const double da = KxSqrDistance(A, P, 3), db = KxSqrDistance(B, P, 3);
    if (da < db) {
        *dist = std::sqrt(da);
        *t = 0.0;
        if (foot)
            Copy3(foot, A);
    } else {
        *dist = std::sqrt(db);
        *t = 1.0;
        if (foot)
            Copy3(foot, B);
    }
    return code;
}

int KxSegSegClosest(const double* P, const double* Q, const double* R, const double* S, double tol, double* u,
                    double* v, double* dist)
{
    double u1[3], u2[3], L1 = 0.0, L2 = 0.0;
    KxSubVectors(u1, Q, P, 3);
    KxSubVectors(u2, S, R, 3);
    const bool degen1 = KxNormalizeLen(u1, u1, &L1, 3) != 0;
    const bool degen2 = KxNormalizeLen(u2, u2, &L2, 3) != 0;

    if (!degen1 && !degen2) {
        double a = 0.0, b = 0.0, D = 0.0;
        const bool parallel = KxLineLineClosestPts(P, u1, R, u2, true, nullptr, &a, &b, &D) != 0;
        // a and b are lengths, because u1 and u2 are unit vectors, and are compared with L1 and
        // L2. Accepted values are clamped as fractions, while the distance stays that between the
        // infinite lines.
        if (!parallel && -tol < a && a < L1 + tol && -tol < b && b < L2 + tol) {
            auto clamp01 = [](double x) { return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x); };
            *dist = D;
            *u = clamp01(a / L1);
            *v = clamp01(b / L2);
            return 1;
        }
        // The four end tests; the earlier one wins a tie.
        double d[4], t[4];
        // If the closest points of the two lines are not both within the segments, or the lines
        // are parallel, the minimum is reached at an end of one segment, so testing four ends is
        // enough.
        KxPtSegDistance(P, Q, R, tol, &d[0], &t[0], nullptr);
        KxPtSegDistance(P, Q, S, tol, &d[1], &t[1], nullptr);
        KxPtSegDistance(R, S, P, tol, &d[2], &t[2], nullptr);
        KxPtSegDistance(R, S, Q, tol, &d[3], &t[3], nullptr);
        int best = 0;
        for (int i = 1; i < 4; ++i)
            if (d[i] < d[best])
                best = i;
        *dist = d[best];
        switch (best) {
        case 0:
            *u = t[0];
            *v = 0.0;
            break;
        case 1:
            *u = t[1];
            *v = 1.0;
            break;
        case 2:
            *u = 0.0;
            *v = t[2];
            break;
        default:
            *u = 1.0;
            *v = t[3];
            break;
        }
        // The code tells how the pair was found: 1 inside both segments, 0 parallel, -1 at an end,
        // and -2 below when a segment is degenerate.
        return parallel ? 0 : -1;
    }

    if (!degen1) {
        // Only RS degenerate: its nearer end against PQ, S on a tie.
        double dR, tR, dS, tS;
        KxPtSegDistance(P, Q, R, tol, &dR, &tR, nullptr);
        KxPtSegDistance(P, Q, S, tol, &dS, &tS, nullptr);
        if (dR < dS) {
            *u = tR;
            *v = 0.0;
            *dist = dR;
        } else {
            *u = tS;
            *v = 1.0;
            *dist = dS;
        }
        return -2;
    }
    if (!degen2) {
        // Only PQ degenerate: its nearer end against RS, Q on a tie.
        double dP, tP, dQ, tQ;
        KxPtSegDistance(R, S, P, tol, &dP, &tP, nullptr);
        KxPtSegDistance(R, S, Q, tol, &dQ, &tQ, nullptr);
        if (dP < dQ) {
            *u = 0.0;
            *v = tP;
            *dist = dP;
        } else {
            *u = 1.0;
            *v = tQ;
            *dist = dQ;
        }
        return -2;
    }
    // Both degenerate: the nearest pair of ends.
    const double* ends1[2] = {P, Q};
    const double* ends2[2] = {R, S};
    double best = DBL_MAX;
    int bi = 0, bj = 0;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            const double c = KxSqrDistance(ends1[i], ends2[j], 3);
            // The strict comparison keeps the earliest pair on a tie. The indices double as
            // parameters: the pair Q, R is bi = 1, bj = 0 and gives u = 1, v = 0.
            if (c < best) {
                best = c;
                bi = i;
                bj = j;
            }
        }
    *u = bi;
    *v = bj;
    *dist = std::sqrt(best);
    return -2;
}

int KxSegLineClosest(const double* P, const double* Q, const double* R, const double* w, double* s, double* t,
                     double* dist)
{
    double u[3], L = 0.0;
    KxSubVectors(u, Q, P, 3);
    int code = -1;
    if (KxNormalizeLen(u, u, &L, 3) == 0) {
        double a = 0.0, b = 0.0, D = 0.0;
        if (KxLineLineClosestPts(P, u, R, w, true, nullptr, &a, &b, &D) == 0) {
            // This range is exact, without a tolerance. A foot outside it still sets code 0, so -1
            // is left for a degenerate segment or a parallel line.
            if (0.0 <= a && a <= L) {
                *s = a / L;
                *t = b;
                *dist = D;
                return 0;
            }
            code = 0;
        }
    }
    // Distance to the line grows steadily away from the foot, so with the foot outside the segment
    // the nearer end is the answer. Q wins a tie. w must be a unit vector for the call above.
    double dP, tP, dQ, tQ;
    KxPtLineDistance(R, w, P, &dP, &tP, nullptr);
    KxPtLineDistance(R, w, Q, &dQ, &tQ, nullptr);
    if (dQ > dP) {
        *s = 0.0;
        *t = tP;
        *dist = dP;
    } else {
        *s = 1.0;
        *t = tQ;
        *dist = dQ;
    }
    return code;
}

void KxClosestEndPair(const double* A0, const double* A1, const double* B0, const double* B1, double tol,
                      int* i1, int* j1, double* M1, int* i2, int* j2, double* M2)
{
    const double* A[2] = {A0, A1};
    const double* B[2] = {B0, B1};
    static constexpr int kOrder[4][2] = {{1, 0}, {1, 1}, {0, 0}, {0, 1}};
    int bi = 1, bj = 0, si = -1, sj = -1;
    double best = DBL_MAX, second = DBL_MAX;
    for (const auto& pr : kOrder) {
        const int n = pr[0], m = pr[1];
        const double c = KxSqrDistance(A[n], B[m], 3);
        if (c < best) {
            // Demotes the old best pair to second place. On the first pass both values are
            // DBL_MAX, so the placeholder pair is not demoted and si stays -1.
            if (second > best) {
                second = best;
                si = bi;
                sj = bj;
            }
            bi = n;
            bj = m;
            best = c;
        } else if (c <= second) {
            si = n;
            sj = m;
            second = c;
        }
    }
    // best and second are squared distances, so tol bounds a difference of squares. If the two
    // pairs share an end, they are put in a fixed order, A1 or B0 first, so tiny differences
    // cannot swap them: (0, 0) then (1, 0) becomes (1, 0) then (0, 0).
    if (si >= 0 && std::fabs(best - second) < tol) {
        if (bj == sj) {
            bi = 1;
            si = 0;
        } else if (bi == si) {
            bj = 0;
            sj = 1;
        }
        MidPoint3(M2, A[si], B[sj]);
    } else {
        // Without a second pair close enough the indices become -1 and M2 stays unwritten.
        si = sj = -1;
    }
    MidPoint3(M1, A[bi], B[bj]);
    *i1 = bi;
    *j1 = bj;
    *i2 = si;
    *j2 = sj;
}

bool KxArcThrough3Pts(const double* A, const double* B, const double* C, double* centre, double* normal,
                      double* radius, int* middle, double* start, double* end, double* xAxis, double* yAxis)
{
    double cb[3], ab[3], n[3];
    KxSubVectors(cb, C, B, 3);
    KxSubVectors(ab, A, B, 3);
    // This order makes A, B, C run counterclockwise about n. Collinear or coinciding points leave
    // no normal and end in false; the outputs are written only after the last check.
    KxCrossProduct(n, cb, ab);
    if (KxNormalize(n, n, 3) != 0)
        return false;

    // The perpendicular bisectors of AB and BC meet at the centre.
    double m1[3], m2[3], dir1[3], dir2[3], c[3];
    MidPoint3(m1, A, B);
    MidPoint3(m2, B, C);
    KxCrossProduct(dir1, n, ab);
    KxCrossProduct(dir2, n, cb);
    // dir1 and dir2 have the lengths of the chords, hence the false unit flag.
    if (KxLineLineClosestPts(m1, dir1, m2, dir2, false, c, nullptr, nullptr, nullptr) != 0)
        return false;

    double x[3], y[3];
    // Aiming the x axis at A fixes the angle of A at 0.
    KxSubVectors(x, A, c, 3);
    if (KxNormalize(x, x, 3) != 0)
        return false;
    KxCrossProduct(y, n, x);

    auto angleOf = [&](const double* X) {
        double v[3];
        KxSubVectors(v, X, c, 3);
        return std::atan2(KxDotProduct(v, y, 3), KxDotProduct(v, x, 3));
    };
    const double th[3] = {0.0, angleOf(B), angleOf(C)};
    auto gap = [](double g) { return g > 0.0 ? g : g + KxTWO_PI; };
    const double G = gap(th[1] - th[0]), I = gap(th[2] - th[1]), J = gap(th[0] - th[2]);
    const double K = KxTWO_PI - G, L = KxTWO_PI - I, M = KxTWO_PI - J;

    // Candidate arcs start -> middle -> end with their sweeps; the lowest number
    // wins a tie.
    struct Candidate {
        int s, m, e;
        double sweep;
    };
    // Clockwise candidates sweep more than a full turn, so a counterclockwise one wins. For angles
    // 0, 90 and 180 degrees, G + I = 180 beats I + J = J + G = 270, and B is the middle.
    const Candidate cand[6] = {{0, 1, 2, G + I}, {0, 2, 1, M + L}, {1, 2, 0, I + J},
                               {1, 0, 2, K + M}, {2, 0, 1, J + G}, {2, 1, 0, L + K}};
    int win = 0;
    for (int i = 1; i < 6; ++i)
        if (cand[i].sweep < cand[win].sweep)
            win = i;

    Copy3(centre, c);
    Copy3(normal, n);
    *radius = std::sqrt(KxSqrDistance(c, B, 3));
    Copy3(xAxis, x);
    Copy3(yAxis, y);
    *middle = cand[win].m;
    *start = th[cand[win].s];
    double e = th[cand[win].e];
    // atan2 jumps at 180 degrees, so the end may come out below the start. For angles 0, 170 and
    // -100 degrees the arc B, C, A starts at 170 and its end is raised from 0 to 360, a sweep of
    // 190.
    if (e < *start)
        e += KxTWO_PI;
    *end = e;
    return true;
}
