// Greedy cubic fitting through points with tangents, and polyline corners.
#include "geometry/KxcrvFIT.h"

#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxpolySOLVE.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace
{

double Dot(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
// Squared distance, to be compared with tol2 without taking a root.
double Dist2(const double* a, const double* b)
{
    const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return x * x + y * y + z * z;
}
// Sum of the last two cubic Bernstein weights. With P1 = P0 + a Ts and P2 = P3 + b Te, a curve
// point minus P0 is Blend(t) chord + 3t(1-t)² a Ts + 3t²(1-t) b Te, the equation the solvers below
// rest on. Blend(0.25) is 0.15625.
double Blend(double t)
{
    return t * t * (3.0 - 2.0 * t);
}

// The working record of one trial segment from point s to point e.
struct KxbezSEGfit {
    // Borrowed arrays of three doubles per point or tangent; they must outlive the record.
    const double* pts = nullptr;
    const double* tans = nullptr;
    const double* params = nullptr;
    int count = 0;
    double tol = 0, tol2 = 0, compAcc = 1e-10;

    int s = 0, e = 0;
    const double *P0 = nullptr, *P3 = nullptr, *Ts = nullptr, *Te = nullptr;
    double chord[3] = {}, unitChord[3] = {}, L = 0;
    // Unit normal of the fitting plane, set by Classify and then used by SetPlane.
    double n[3] = {};
    double nxTs[3] = {}, nxTe[3] = {};
    double TsNxTe = 0, TeNxTs = 0, chNxTe = 0, chNxTs = 0, chN = 0;
    double P1[3] = {}, P2[3] = {};
    // Indexed by the absolute point number, not from s. A negative param marks a point without a
    // solution in the current trial.
    std::vector<double> alpha, beta, param; // per interior point
    // Carried from one committed segment to the next by the fitting loop; the trials do not touch
    // them.
    int lastKind = 0, runStart = 0;
    double startTable[21] = {};

    void Init(const double* p, const double* t, const double* prm, int c, double tolerance)
    {
        pts = p, tans = t, params = prm, count = c;
        tol = tolerance, tol2 = tolerance * tolerance;
        compAcc = KxGetTolerances().ComputationalAccuracy;
        alpha.assign(size_t(c), 0.0);
        beta.assign(size_t(c), 0.0);
        param.assign(size_t(c), -1.0);
        // The true root for 0 is t = 0, where the Newton step in InvHermiteBlend divides by zero,
        // so a start value about that of 1/40 is used.
        startTable[0] = 0.0943;
        for (int k = 1; k <= 20; ++k) {
            // Root in [0, 0.5] of 3t^2 - 2t^3 = k / 40 by bisection.
            double lo = 0.0, hi = 0.5;
            for (int i = 0; i < 80; ++i) {
                const double mid = (lo + hi) / 2.0;
                (Blend(mid) < k / 40.0 ? lo : hi) = mid;
            }
            startTable[k] = (lo + hi) / 2.0;
        }
    }
    const double* Pt(int i) const { return pts + 3 * i; }
    const double* Tan(int i) const { return tans + 3 * i; }

    void Trial(int s0, int e0)
    {
        s = s0, e = e0;
        P0 = Pt(s), P3 = Pt(e), Ts = Tan(s), Te = Tan(e);
        for (int c = 0; c < 3; ++c)
            chord[c] = P3[c] - P0[c];
        L = std::sqrt(Dot(chord, chord));
        // Coincident ends give a zero direction instead of a division by zero.
        for (int c = 0; c < 3; ++c)
            unitChord[c] = L > 0.0 ? chord[c] / L : 0.0;
    }

    // Prepares the products that separate the two unknown lengths. n x Te is perpendicular to Te,
    // so a dot product with it removes the b term and leaves a; n x Ts does the reverse. Depends
    // on Trial for the current ends and tangents.
    void SetPlane(const double* normal)
    {
        std::memcpy(n, normal, sizeof n);
        KxCrossProduct(nxTs, n, Ts);
        KxCrossProduct(nxTe, n, Te);
        TsNxTe = Dot(Ts, nxTe);
        TeNxTs = Dot(Te, nxTs);
        chNxTe = Dot(chord, nxTe);
        chNxTs = Dot(chord, nxTs);
        chN = Dot(chord, n);
    }

    // Sorts the trial into a kind that decides the fitter: 1 ends coincide, 2 neighbouring points,
    // 3 straight, 4 both tangents along the chord but not parallel to each other, 5 planar, 6
    // spatial. Kinds 4 to 6 also leave the plane normal in n, so this must run before FitByPoints
    // or FitByIntervals.
    int Classify()
    {
        if (L < tol)
            return 1;
        if (e - s < 2)
            return 2;
        double c1[3], c2[3];
        KxCrossProduct(c1, chord, Ts);
        KxCrossProduct(c2, chord, Te);
        // For a unit tangent this is how far its line strays from the chord over the chord's
        // length. With L = 10 and tol 0.01 the angle must stay below about 0.001 radian.
        const bool startAlong = Dot(c1, c1) < tol2;
        const bool endAlong = Dot(c2, c2) < tol2;
        double x[3];
        KxCrossProduct(x, Te, Ts);
        const double xl = std::sqrt(Dot(x, x));
        if (startAlong && endAlong) {
            if (xl < 1e-7)
                return 3;
            KxNormalize(n, x, 3);
            return 4;
        }
        // One tangent follows the chord and cannot define a plane with it, so the other one does.
        if (startAlong != endAlong) {
            KxCrossProduct(x, unitChord, startAlong ? Te : Ts);
            if (KxNormalize(n, x, 3) != 0)
                return 3;
            return 5;
        }
        // The tangents span a plane; a chord that leaves it makes the segment spatial.
        if (xl >= 1e-6) {
            KxNormalize(n, x, 3);
            return std::fabs(Dot(n, unitChord)) > 100.0 * compAcc ? 6 : 5;
        }
        double v[3], w[3], sum[3];
        KxCrossProduct(v, unitChord, Ts);
        KxCrossProduct(w, Te, unitChord);
        // Parallel tangents can give opposite normals with the chord. The sign turns them the same
        // way, so that the sum does not cancel.
        const double sg = Dot(v, w) > 0.0 ? 1.0 : -1.0;
        for (int c = 0; c < 3; ++c)
            sum[c] = v[c] + sg * w[c];
        if (KxNormalize(n, sum, 3) != 0)
            return 3;
        return 5;
    }

    // a is positive and b negative in a normal segment, because P2 lies behind P3 on the end
    // tangent.
    void SetInner(double a, double b)
    {
        for (int c = 0; c < 3; ++c) {
            P1[c] = P0[c] + a * Ts[c];
            P2[c] = P3[c] + b * Te[c];
        }
    }

    // The ends are closer than the tolerance, so the piece collapses to their midpoint, and each
    // interior point must lie within the tolerance of it.
    bool FitPointSeg()
    {
        double mid[3];
        for (int c = 0; c < 3; ++c)
            mid[c] = (P0[c] + P3[c]) / 2.0;
        std::memcpy(P1, mid, sizeof mid);
        std::memcpy(P2, mid, sizeof mid);
        for (int i = s + 1; i < e; ++i)
            if (Dist2(Pt(i), mid) > tol2)
                return false;
        return true;
    }

    // Accepts the trial if the interior points lie close to the chord and between its ends. Points
    // within the tolerance of an end are exempt, since they may project slightly outside.
    bool FitLineSeg()
    {
        for (int i = s + 1; i < e; ++i) {
            const double* p = Pt(i);
            if (Dist2(p, P0) <= tol2 || Dist2(p, P3) <= tol2)
                continue;
            double d[3], x[3];
            for (int c = 0; c < 3; ++c)
                d[c] = p[c] - P0[c];
            const double along = Dot(d, unitChord);
            if (along < 0.0 || along > L)
                return false;
            KxCrossProduct(x, unitChord, d);
            if (Dot(x, x) > tol2)
                return false;
        }
        // Inner points at 0.3 of the chord length along the end tangents, the same default as for
        // neighbouring points.
        SetInner(0.3 * L, -0.3 * L);
        return true;
    }

    // Solves Blend(t) = x by Newton steps. Blend(1 - t) = 1 - Blend(t), so only the lower half is
    // solved and the result mirrored: x = 0.84375 gives y = 0.15625, t = 0.25 and returns 0.75.
    double InvHermiteBlend(double x) const
    {
        if (x < compAcc)
            return 0.0;
        if (x > 1.0 - compAcc)
            return 1.0;
        const double y = std::min(x, 1.0 - x);
        double t = startTable[std::clamp(int(40.0 * y), 0, 20)];
        for (int it = 0; it < 100; ++it) {
            // The Newton step for 3t² - 2t³ = y with its terms collected over the derivative 6t(1
            // - t).
            const double next = ((3.0 - 4.0 * t) * t * t + y) / (6.0 * t * (1.0 - t));
            const double step = std::fabs(next - t);
            t = next;
            if (step <= compAcc)
                break;
        }
        return x > 0.5 ? 1.0 - t : t;
    }

    // Start length that puts the curve at parameter t on the point d, as seen along n x Te. The
    // divisor vanishes at t = 0 and t = 1, so callers keep away from the ends or test the result.
    double AlphaAt(const double* d, double t) const
    {
        return (Dot(d, nxTe) - Blend(t) * chNxTe) / (3.0 * t * (1.0 - t) * (1.0 - t) * TsNxTe);
    }
    // The matching end length; it keeps its sign and is negative for a normal segment.
    double BetaAt(const double* d, double t) const
    {
        return (Dot(d, nxTs) - Blend(t) * chNxTs) / (3.0 * t * t * (1.0 - t) * TeNxTs);
    }

    bool SolveSpatialPt(const double* d, double& t, double& a, double& b) const
    {
        if (chN == 0.0)
            return false;
        // n is perpendicular to both tangents, so the height of the curve over the plane depends
        // on the chord alone and its fraction equals Blend(t). A fraction of 0.15625 gives t =
        // 0.25 directly.
        const double eta = Dot(d, n) / chN;
        if (eta < 0.0 || eta > 1.0)
            return false;
        t = InvHermiteBlend(eta);
        a = AlphaAt(d, t);
        b = BetaAt(d, t);
        // A height at either end gives t = 0 or 1, where the lengths are not finite; the point
        // then counts as unsolved.
        return std::isfinite(a) && std::isfinite(b);
    }

    // prev: index of the nearest earlier solved interior point, or -1.
    bool SolvePlanarPt(int i, const double* d, int prev, double& t, double& a, double& b) const
    {
        // A planar segment has no height to read t from, so the point's own tangent is used: the
        // curve must pass through the point and run parallel to Tp there. Eliminating a and b
        // leaves a cubic in t.
        const double* Tp = Tan(i);
        double W[3];
        KxCrossProduct(W, n, Tp);
        const double cub[4] = {Dot(Tp, nxTs) * chNxTe + Dot(Tp, nxTe) * chNxTs, 3.0 * Dot(Ts, W) * chNxTe,
                               -3.0 * Dot(d, W) * TsNxTe, -(Dot(Te, W) * Dot(d, nxTs) + Dot(d, W) * TeNxTs)};
        double roots[3];
        const int nr = KxCubicRootsInInterval(cub, 0.0, 1.0, roots, -1.0);
        bool found = false;
        const double r = Dot(Ts, unitChord) / Dot(Te, unitChord);
        for (int k = 0; k < nr; ++k) {
            const double x = roots[k];
            const double da = 3.0 * x * (1.0 - x) * (1.0 - x) * TsNxTe;
            const double db = 3.0 * x * x * (1.0 - x) * TeNxTs;
            // A vanishing divisor gives no lengths, and the whole point is given up, not just this
            // root.
            if (std::fabs(da) < DBL_MIN || std::fabs(db) < DBL_MIN)
                return false;
            const double ak = (Dot(d, nxTe) - Blend(x) * chNxTe) / da;
            const double bk = (Dot(d, nxTs) - Blend(x) * chNxTs) / db;
            // D is one sixth of the curve's derivative at x. The cubic only demands a parallel
            // direction, so the sign test below discards roots where the curve runs backwards.
            double D[3];
            for (int c = 0; c < 3; ++c)
                D[c] = ak * Ts[c] * (1.0 - x) * (0.5 - 1.5 * x) + x * (1.0 - x) * chord[c] +
                       bk * Te[c] * x * (1.0 - 1.5 * x);
            if (!(ak > 0.0 && bk < 0.0 && Dot(Tp, D) > 0.0))
                continue;
            bool better = !found;
            // Among several valid roots the one closest to the lengths of the previous solved
            // point wins, which keeps the solutions on one branch. Without such a point, the ratio
            // of the lengths is compared with the ratio of the tangents' components along the
            // chord.
            if (found) {
                if (prev >= 0)
                    better = std::fabs(ak - alpha[prev]) + std::fabs(bk - beta[prev]) <
                             std::fabs(a - alpha[prev]) + std::fabs(b - beta[prev]);
                else
                    better = std::fabs(ak / bk + r) < std::fabs(a / b + r);
            }
            if (better)
                t = x, a = ak, b = bk, found = true;
        }
        return found;
    }

    // Start value for a point without a solved parameter: its share of the polyline length from s
    // to e. Steps of 1 and 3 give 0.25 at the middle point.
    double ChordFraction(int i) const
    {
        double upTo = 0.0, total = 0.0;
        for (int k = s; k < e; ++k) {
            const double len = std::sqrt(Dist2(Pt(k), Pt(k + 1)));
            total += len;
            if (k < i)
                upTo += len;
        }
        return total > 0.0 ? upTo / total : 0.0;
    }

    // Tests the chosen lengths against the interior points by projecting them onto the curve.
    // SetInner must have stored the same a and b in P1 and P2.
    bool CheckPoints(double a, double b)
    {
        double q[3], r[3], sv[3];
        for (int c = 0; c < 3; ++c) {
            // Power form of the curve: C(t) - P0 = 3q t + 3r t² + sv t³.
            q[c] = P1[c] - P0[c];
            r[c] = P2[c] - 2.0 * P1[c] + P0[c];
            sv[c] = chord[c] - 3.0 * (P2[c] - P1[c]);
        }
        for (int i = s + 1; i < e; ++i) {
            const double ti = param[size_t(i)];
            // With its own lengths the curve passes through this point, and for unit tangents the
            // sum bounds how far the change moves it. At ti = 0.5 both factors are 0.375, so
            // changes of 0.02 and 0.02 move it by at most 0.015, and no projection is needed.
            if (ti >= 0.0 && std::fabs(a - alpha[size_t(i)]) * 3.0 * ti * (1.0 - ti) * (1.0 - ti) +
                                     std::fabs(b - beta[size_t(i)]) * 3.0 * ti * ti * (1.0 - ti) <
                                 tol)
                continue;
            const double* p = Pt(i);
            double d[3];
            for (int c = 0; c < 3; ++c)
                d[c] = p[c] - P0[c];
            // The difference between curve and point must be perpendicular to the derivative; this
            // is that condition divided by 3, highest power first.
            const double P[6] = {Dot(sv, sv),
                                 5.0 * Dot(r, sv),
                                 6.0 * Dot(r, r) + 4.0 * Dot(q, sv),
                                 9.0 * Dot(q, r) - Dot(d, sv),
                                 3.0 * Dot(q, q) - 2.0 * Dot(d, r),
                                 -Dot(d, q)};
            const double dP[5] = {5 * P[0], 4 * P[1], 3 * P[2], 2 * P[3], P[4]};
            double t = ti >= 0.0 ? ti : ChordFraction(i);
            double root = t;
            KxPolyNewton(P, dP, 5, t, 0.0, 1.0, &root);
            // The nearest point may lie beyond an end of the segment, so the root is held to the
            // curve's range.
            t = std::clamp(root, 0.0, 1.0);
            double B[3];
            for (int c = 0; c < 3; ++c)
                B[c] = P0[c] + 3.0 * q[c] * t + 3.0 * r[c] * t * t + sv[c] * t * t * t;
            if (Dist2(B, p) > tol2)
                return false;
        }
        return true;
    }

    // Used for many interior points: each one is solved for the lengths it would like, the middle
    // of their range is taken and the result is checked. Classify must have set n.
    bool FitByPoints(bool planar)
    {
        SetPlane(n);
        const int m = e - s - 1;
        double aMin = DBL_MAX, aMax = -DBL_MAX, bMin = DBL_MAX, bMax = -DBL_MAX;
        int unsolved = 0, prev = -1, solved = 0;
        for (int i = s + 1; i < e; ++i) {
            param[size_t(i)] = -1.0;
            const double* p = Pt(i);
            // So close to an end the lengths hardly affect the curve, and solving for them would
            // give useless values.
            if (Dist2(p, P0) <= tol2 || Dist2(p, P3) <= tol2)
                continue;
            double d[3];
            for (int c = 0; c < 3; ++c)
                d[c] = p[c] - P0[c];
            double t = -1, a = 0, b = 0;
            const bool ok = planar ? SolvePlanarPt(i, d, prev, t, a, b) : SolveSpatialPt(d, t, a, b);
            if (!ok) {
                // Some points may stay unsolved: 12 interior points tolerate 4, and the fifth ends
                // the trial. CheckPoints still tests them by projection.
                if (++unsolved > m / 6 + 2)
                    return false;
                continue;
            }
            param[size_t(i)] = t, alpha[size_t(i)] = a, beta[size_t(i)] = b;
            prev = i;
            ++solved;
            aMin = std::min(aMin, a), aMax = std::max(aMax, a);
            bMin = std::min(bMin, b), bMax = std::max(bMax, b);
            // Widely scattered lengths cannot be served by one cubic, so the trial ends before the
            // costly check.
            if (aMax - aMin > 2000.0 * tol || bMax - bMin > 2000.0 * tol)
                return false;
        }
        double a = 0.3 * L, b = -0.3 * L;
        if (solved > 0) {
            // The middle of the range keeps the largest change for the solved points smallest.
            a = (aMin + aMax) / 2.0;
            b = (bMin + bMax) / 2.0;
            // Very short or very long handles are refused: for L = 10, a must lie in 1 to 7 and b
            // in -7 to -1.
            if (a < 0.1 * L || a > 0.7 * L || b < -0.7 * L || b > -0.1 * L)
                return false;
        }
        SetInner(a, b);
        return CheckPoints(a, b);
    }

    // Removes from T the parameters where the cubic (leading coefficient first)
    // has the wrong sign on [0, 1].
    static void KeepCubicSign(const double* cub, bool keepPositive, std::vector<std::pair<double, double>>& T)
    {
        auto wrong = [&](double t) {
            const double v = ((cub[0] * t + cub[1]) * t + cub[2]) * t + cub[3];
            return keepPositive ? !(v > 0.0) : v > 0.0;
        };
        double roots[3]; // increasing
        const int nr = KxCubicRootsInInterval(cub, 0.0, 1.0, roots, -1.0);
        // Without a root the sign is the same on the whole interval, so one sample decides between
        // keeping all and clearing T.
        if (nr == 0) {
            if (wrong(0.5))
                T.clear();
            return;
        }
        if (wrong(roots[0] - 0.5))
            KxIntervalArraySubtract(T, 0.0, roots[0]);
        // Each gap between roots is judged at its middle. Gaps under 1e-8 are treated as a double
        // root and leave T unchanged.
        for (int k = 0; k + 1 < nr; ++k)
            if (roots[k + 1] - roots[k] >= 1e-8 && wrong(0.5 * (roots[k] + roots[k + 1])))
                KxIntervalArraySubtract(T, roots[k], roots[k + 1]);
        if (wrong(roots[nr - 1] + 0.5))
            KxIntervalArraySubtract(T, roots[nr - 1], 1.0);
    }

    // Keeps in T the parameters where the start (or end) length that brings
    // the segment within the tolerance of the point d (from P0) clears the bound A.
    void RestrictTanLen(const double* d, bool start, double A, bool lower, bool byHeight,
                        std::vector<std::pair<double, double>>& T) const
    {
        // The length formula is multiplied out, so that "length clears A" becomes the sign of a
        // cubic in t and no division is needed. The end length is negated through D, which lets
        // both ends use positive bounds.
        double c = start ? Dot(d, nxTe) : Dot(d, nxTs);
        const double ec = start ? chNxTe : chNxTs;
        const double D = start ? TsNxTe : -TeNxTs;
        // Multiplying by a negative D reverses the inequality. The same sign shifts the tolerance
        // so that it widens the admissible set.
        const double sigma = (D > 0.0) == lower ? 1.0 : -1.0;
        double cub[4];
        if (byHeight) {
            // Blend(t) is replaced by the known height fraction, so the chord's part becomes a
            // constant.
            c -= ec * Dot(d, n) / chN;
            const double C = (c + sigma * tol) / 3.0;
            if (start) {
                cub[0] = -A * D, cub[1] = 2.0 * A * D, cub[2] = -A * D, cub[3] = C;
            } else {
                cub[0] = A * D, cub[1] = -A * D, cub[2] = 0.0, cub[3] = C;
            }
        } else {
            const double C = c + sigma * tol;
            if (start) {
                cub[0] = 2.0 * ec - 3.0 * A * D, cub[1] = -3.0 * ec + 6.0 * A * D, cub[2] = -3.0 * A * D;
            } else {
                cub[0] = 2.0 * ec + 3.0 * A * D, cub[1] = -3.0 * ec - 3.0 * A * D, cub[2] = 0.0;
            }
            cub[3] = C;
        }
        KeepCubicSign(cub, sigma > 0.0, T);
    }

    // The start-length and |end-length| ranges of one point on [t0, t1].
    bool PickTanLenRanges(const double* d, double t0, double t1, double* aRange, double* bRange) const
    {
        // Samples the parameter interval, picks the parameter with the best balanced lengths and
        // returns the lengths that keep the curve near the point there.
        const double w = t0 > t1 ? 0.0 : t1 - t0;
        // Between 5 and 30 samples, so the step's divisor ns - 1 cannot be zero; a width of 0.1
        // gives 15.
        const int ns = std::min(int(100.0 * w + 5.0), 30);
        const double lo = 0.1 * L, hi = 0.6 * L, W = 0.5 * L;
        struct SAMPLE {
            double a, b, da, db;
        };
        std::vector<SAMPLE> smp;
        for (int k = 0; k < ns; ++k) {
            const double t = t0 + w * k / (ns - 1);
            const double a = AlphaAt(d, t), b = -BetaAt(d, t);
            // Change of length that moves the curve by the tolerance in the measured direction,
            // hence the half width of the admissible range.
            const double da = std::fabs(tol / TsNxTe) / (3.0 * t * (1.0 - t) * (1.0 - t));
            const double db = std::fabs(tol / TeNxTs) / (3.0 * t * t * (1.0 - t));
            smp.push_back({a, b, da, db});
        }
        int pick = -1;
        // First choice: both lengths inside the bounds, and among those samples the pair most
        // nearly equal.
        for (int k = 0; k < ns; ++k) {
            const SAMPLE& x = smp[size_t(k)];
            if (x.a >= lo && x.a <= hi && x.b >= lo && x.b <= hi &&
                (pick < 0 || std::fabs(x.a - x.b) < std::fabs(smp[size_t(pick)].a - smp[size_t(pick)].b)))
                pick = k;
        }
        // Otherwise samples are rated by how much of the admissible band their ranges cover;
        // covering it fully scores 0. Among the scores close to the best one, the most equal
        // lengths win again.
        if (pick < 0) {
            auto overlap = [&](double c, double r) {
                return std::max(0.0, std::min(c + r, hi) - std::max(c - r, lo));
            };
            std::vector<double> score(static_cast<size_t>(ns));
            double best = DBL_MAX;
            for (int k = 0; k < ns; ++k) {
                const SAMPLE& x = smp[size_t(k)];
                const double sb = W - overlap(x.b, x.db), sa = W - overlap(x.a, x.da);
                score[size_t(k)] = sb * sb + sa * sa;
                // Samples at parameters 0 or 1 give infinite or undefined values and must not
                // become the best score.
                if (std::isfinite(score[size_t(k)]))
                    best = std::min(best, score[size_t(k)]);
            }
            for (int k = 0; k < ns; ++k) {
                const SAMPLE& x = smp[size_t(k)];
                if (!(score[size_t(k)] < best + 0.01 * W * W))
                    continue;
                if (pick < 0 || std::fabs(x.a - x.b) < std::fabs(smp[size_t(pick)].a - smp[size_t(pick)].b))
                    pick = k;
            }
        }
        if (pick < 0)
            return false;
        const SAMPLE& x = smp[size_t(pick)];
        aRange[0] = std::max(x.a - x.da, lo), aRange[1] = std::min(x.a + x.da, hi);
        bRange[0] = std::max(x.b - x.db, lo), bRange[1] = std::min(x.b + x.db, hi);
        // Empty after clipping means that no admissible length serves this point.
        return aRange[0] <= aRange[1] && bRange[0] <= bRange[1];
    }

    // One to four interior points: the admissible lengths narrowed point by point.
    bool FitByIntervals(bool planar)
    {
        SetPlane(n);
        // Both values divide later; tangents parallel within the plane make them vanish.
        if (std::fabs(TsNxTe) < 1e-30 || std::fabs(TeNxTs) < 1e-30)
            return false;
        double aLo = 0.1 * L, aHi = 0.6 * L, bLo = 0.1 * L, bHi = 0.6 * L;
        std::vector<std::pair<double, double>> T;
        for (int i = s + 1; i < e; ++i) {
            double d[3];
            for (int c = 0; c < 3; ++c)
                d[c] = Pt(i)[c] - P0[c];
            T.clear();
            if (planar) {
                // The ends are left out because the length formulas divide by zero there.
                T.emplace_back(5e-6, 0.999995);
            } else {
                if (chN == 0.0)
                    return false;
                // The height may be off by the tolerance, which leaves a range of t. A height of
                // 0.5 with chN = 2 and tol 0.02 means Blend(t) between 0.24 and 0.26.
                const double eta = Dot(d, n) / chN, delta = std::fabs(tol / chN);
                if (eta + delta < 5e-6 || eta - delta > 0.999995)
                    return false;
                const double up = eta + delta >= 0.999995 ? 0.999995 : InvHermiteBlend(eta + delta);
                const double low = eta - delta <= 5e-6 ? 5e-6 : InvHermiteBlend(eta - delta);
                T.emplace_back(low, up);
            }
            for (const bool start : {true, false}) {
                bool byHeight = false;
                if (!planar) {
                    const double ec = start ? chNxTe : chNxTs;
                    const double c = start ? Dot(d, nxTe) : Dot(d, nxTs);
                    const double k = std::fabs(ec / chN);
                    // Using the measured height instead of Blend(t) shifts the chord's part by at
                    // most k * tol, so it is done where that part is weak or the shift is small
                    // against the remaining value.
                    byHeight = k < 0.05 || k * tol < 0.05 * std::fabs(c - ec * Dot(d, n) / chN);
                }
                RestrictTanLen(d, start, 0.1 * L, true, byHeight, T);
                if (T.empty())
                    return false;
                RestrictTanLen(d, start, 0.6 * L, false, byHeight, T);
                if (T.empty())
                    return false;
            }
            // The remaining parameters may fall into several intervals; only the widest is
            // followed.
            size_t widest = 0;
            for (size_t k = 1; k < T.size(); ++k)
                if (T[k].second - T[k].first > T[widest].second - T[widest].first)
                    widest = k;
            double aR[2], bR[2];
            if (!PickTanLenRanges(d, T[widest].first, T[widest].second, aR, bR))
                return false;
            // The lengths must suit all points at once, so the ranges are intersected and the
            // trial fails as soon as none is left.
            aLo = std::max(aLo, aR[0]), aHi = std::min(aHi, aR[1]);
            bLo = std::max(bLo, bR[0]), bHi = std::min(bHi, bR[1]);
            if (aLo > aHi || bLo > bHi)
                return false;
        }
        const double a = 0.5 * (aLo + aHi), b = 0.5 * (bLo + bHi);
        if (a < 0.1 * L || a > 0.7 * L || b < 0.1 * L || b > 0.7 * L)
            return false;
        // The end length was handled as a positive number here, while SetInner expects it
        // negative.
        SetInner(a, -b);
        return true;
    }

    // Returns the kind, or 0 when the trial fails.
    int Try(int s0, int e0)
    {
        // Trial sets the ends and Classify derives the kind and the normal from them, so both must
        // precede the fitters.
        Trial(s0, e0);
        const int kind = Classify();
        bool ok = false;
        switch (kind) {
        case 1:
            ok = FitPointSeg();
            break;
        case 2:
            SetInner(0.3 * L, -0.3 * L);
            ok = true;
            break;
        case 3:
            ok = FitLineSeg();
            break;
        // The ends look straight; if the points between do not, a planar curve is still tried.
        case 4:
            ok = FitLineSeg() || FitByPoints(true);
            break;
        default:
            // Up to four interior points are fitted by narrowing ranges, more by solving each
            // point. Kind 5 is planar, kind 6 spatial.
            ok = e - s - 1 > 4 ? FitByPoints(kind == 5) : FitByIntervals(kind == 5);
            break;
        }
        return ok ? kind : 0;
    }
};

// Length of the polyline from point a to point b, zero when they are equal.
double PolyLen(const double* pts, int a, int b)
{
    double len = 0.0;
    for (int i = a; i < b; ++i)
        len += std::sqrt(Dist2(pts + 3 * i, pts + 3 * i + 3));
    return len;
}

} // namespace

// Covers the points with as few pieces as its greedy search finds: from s it looks by bisection
// for a far point that one cubic can reach, commits that piece and goes on from there. Returns
// null for missing input, fewer than two points, or when no piece is committed.
KxrPTR<KxgeomBSPLcrv> KxFitCubicBspl3D(const double* points, const double* tangents, int count, double tol,
                                       const double* params)
{
    if (count < 2 || !points || !tangents)
        return {};
    KxbezSEGfit f;
    f.Init(points, tangents, params, count, tol);
    // A piece advances by at least one point, so there are at most count - 1 pieces of three new
    // control points each, plus the first.
    std::vector<double> ctl(3 * (3 * size_t(count) + 1), 0.0);
    std::vector<double> bp;
    bp.reserve(size_t(count));
    bp.push_back(params ? params[0] : 0.0);
    std::memcpy(ctl.data(), points, 3 * sizeof(double));
    int k = 0; // committed segments
    const int last = count - 1;
    // good is the farthest end that fitted, bad the nearest known failure or the last point. With
    // points 0 to 8, trying 8 (fails), 4 (fits), 6 (fails), 5 (fits) commits 5. Two neighbouring
    // points fit in either kind 1 or 2, so the loop advances.
    int s = 0, good = 0, bad = last, e = last, goodKind = 0;
    auto slot = [&](int i) { return ctl.data() + 3 * size_t(i); };
    double trialCtl[9] = {};
    while (true) {
        const int kind = f.Try(s, e);
        if (kind != 0) {
            // Saved now, because a later failed trial overwrites P1 and P2.
            std::memcpy(trialCtl, f.P1, sizeof f.P1);
            std::memcpy(trialCtl + 3, f.P2, sizeof f.P2);
            std::memcpy(trialCtl + 6, f.P3, 3 * sizeof(double));
            good = e;
            goodKind = kind;
        } else {
            bad = e;
        }
        if (bad - good >= 2) {
            e = (good + bad) / 2;
            continue;
        }
        // Commit [s, good].
        const double* endPt = points + 3 * good;
        // A cluster of nearly coincident points normally adds no piece of its own.
        if (goodKind == 1) {
            // Successive clusters can creep away from the point where the run began. Once the
            // drift exceeds the tolerance, one piece from the run's start to here replaces them.
            if (f.lastKind == 1 && std::sqrt(Dist2(points + 3 * f.runStart, endPt)) > tol) {
                const double D = std::sqrt(Dist2(points + 3 * f.runStart, endPt));
                const double* Tr = tangents + 3 * f.runStart;
                const double* Tg = tangents + 3 * good;
                for (int c = 0; c < 3; ++c) {
                    slot(3 * k + 1)[c] = points[3 * f.runStart + c] + 0.3 * D * Tr[c];
                    slot(3 * k + 2)[c] = endPt[c] - 0.3 * D * Tg[c];
                    slot(3 * k + 3)[c] = endPt[c];
                }
                bp.push_back(params ? params[good] : bp.back() + D);
                ++k;
                // Any kind other than 1 ends the run, so a following cluster starts a new one.
                f.lastKind = 3;
            } else {
                if (f.lastKind != 1) {
                    f.lastKind = 1;
                    f.runStart = s;
                }
                // The end of the last piece is moved onto the cluster's last point, so the next
                // piece starts where its trial did, and the breakpoint moves with it.
                if (k > 0) {
                    std::memcpy(slot(3 * k), endPt, 3 * sizeof(double));
                    bp.back() = params ? params[good] : bp.back() + PolyLen(points, s, good);
                }
            }
        } else {
            // Copies P1, P2 and P3; the piece's start is already there as the end of the previous
            // one.
            std::memcpy(slot(3 * k + 1), trialCtl, sizeof trialCtl);
            f.lastKind = goodKind;
            bp.push_back(params ? params[good] : bp.back() + PolyLen(points, s, good));
            ++k;
        }
        // good now equals s, so the next search starts with nothing reached.
        s = good;
        bad = last;
        e = last;
        if (s >= last)
            break;
    }
    // All points fell into clusters near the start, which leaves no curve to build.
    if (k == 0)
        return {};
    KxrPTR<KxgeomBSPLcrv> crv(new KxgeomBSPLcrv(3 * k, 3, true, false, {}, KxgeomBSPLcrv::FORM_GENERAL));
    std::memcpy(crv->Ctlpts(), ctl.data(), sizeof(double) * 3 * (3 * size_t(k) + 1));
    // Consecutive pieces share an end point, so k pieces need k + 1 breakpoints, which bp holds.
    KxgeomBSPLcrv::KnotEDIT(*crv).Record().SetBezierKnots(bp.data(), false);
    return crv;
}

// Compacts the points in place, dropping those too close to the last kept one, and records segment
// lengths, unit directions and corners on the way. Corners are numbered by kept points; indexMap
// leads back to the input numbers.
int KxPolylineSegsAndCorners(double* points, int count, int dim, double angleLimit, double longLen,
                             double shortLen, std::vector<int>& corners, int* indexMap, double* lengths,
                             double* directions)
{
    if (count <= 0)
        return 0;
    const double minLen = KxGetTolerances().ComputationalAccuracy;
    auto P = [&](int i) { return points + size_t(dim) * size_t(i); };
    auto angleOf = [&](const double* a, const double* b) {
        if (dim == 3)
            return KxAngleBetween(a, b);
        return std::fabs(std::atan2(a[0] * b[1] - a[1] * b[0], a[0] * b[0] + a[1] * b[1]));
    };
    int kept = 1;
    indexMap[0] = 0;
    for (int i = 1; i < count; ++i) {
        double dir[3] = {0, 0, 0}, len = 0.0;
        for (int c = 0; c < dim; ++c) {
            // Measured from the last kept point, not the previous input point, so many tiny steps
            // add up until one is kept.
            dir[c] = P(i)[c] - P(kept - 1)[c];
            len += dir[c] * dir[c];
        }
        len = std::sqrt(len);
        if (len < minLen)
            continue;
        for (int c = 0; c < dim; ++c)
            dir[c] /= len;
        const int seg = kept - 1;
        if (seg >= 1) {
            const double g = lengths[seg - 1], k = len;
            const double* prevDir = directions + size_t(dim) * size_t(seg - 1);
            const bool skip = !corners.empty() && corners.back() == kept - 1 && g < shortLen;
            if (!skip) {
                const double ang = angleOf(prevDir, dir);
                const double ratio = g / k;
                // Beside a long segment even a slight turn is a corner. Elsewhere the angle must
                // exceed the limit and also be large (72 degrees or more), lie between unequal
                // segments, or bend gently for their length. Lengths 4 and 1 have ratio 4 and
                // count as unequal.
                const bool corner =
                    ((g > longLen || k > longLen) && ang > 0.007) ||
                    (ang > angleLimit && (ang >= 1.2566370614359172 || !(ratio > 0.3 && ratio < 3.0) ||
                                          (g + k) / ang > 10.0 * longLen));
                if (corner)
                    corners.push_back(kept - 1);
            }
        }
        // Source and target are the same place while nothing has been dropped, which memmove
        // allows.
        std::memmove(P(kept), P(i), sizeof(double) * size_t(dim));
        lengths[seg] = len;
        std::memcpy(directions + size_t(dim) * size_t(seg), dir, sizeof(double) * size_t(dim));
        indexMap[kept] = i;
        ++kept;
    }
    // The last input point ends the polyline.
    if (kept == 1) {
        // Every point lies within the minimum length of the first; the result is the first and
        // last points with a zero direction.
        std::memmove(P(1), P(count - 1), sizeof(double) * size_t(dim));
        indexMap[1] = count - 1;
        double len = 0.0;
        for (int c = 0; c < dim; ++c) {
            const double d = P(1)[c] - P(0)[c];
            len += d * d;
            directions[c] = 0.0;
        }
        lengths[0] = std::sqrt(len);
        return count > 1 ? 2 : 1;
    }
    // The last input point was dropped as too close, so it takes the place of the last kept one
    // and the polyline still ends exactly there.
    if (indexMap[kept - 1] != count - 1) {
        std::memmove(P(kept - 1), P(count - 1), sizeof(double) * size_t(dim));
        indexMap[kept - 1] = count - 1;
    }
    return kept;
}

// Adds corners beside segments that are unusually long compared with the others in [first, last).
// Found corners are appended in increasing order.
void KxPolylineLongSegCorners(const double* lengths, const double* directions, int first, int last,
                              double shortLen, std::vector<int>& corners, int dim)
{
    // With fewer than three segments there is no meaningful typical length.
    if (last - first < 3)
        return;
    std::vector<double> sorted(lengths + first, lengths + last);
    std::sort(sorted.begin(), sorted.end());
    // Takes a length about 60 percent up the sorted list: index 6 of 10 lengths, and index 2 of 3.
    const int idx = std::min(std::max(int(0.6 * double(sorted.size())), 2), int(sorted.size()) - 1);
    const double P = sorted[size_t(idx)];
    int lastCorner = first;
    for (int i = first + 1; i <= last - 1; ++i) {
        const double before = lengths[i - 1], after = lengths[i];
        // A short segment does not get corners at both of its ends; the first point counts as a
        // corner here.
        if (lastCorner == i - 1 && before < shortLen)
            continue;
        // One neighbour must be longer than three times the typical length: with P = 2, a segment
        // of 7 qualifies.
        if (before <= 3.0 * P && after <= 3.0 * P)
            continue;
        double dot = 0.0;
        for (int c = 0; c < dim; ++c)
            dot += directions[size_t(dim) * size_t(i - 1) + c] * directions[size_t(dim) * size_t(i) + c];
        // The directions have unit length, so this means a turn of more than about 8 degrees.
        if (dot < 0.99) {
            corners.push_back(i);
            lastCorner = i;
        }
    }
}
