// Keeping quadratic parameter-space curves on the inner side of a boundary line
// u = x or v = x of the parameter rectangle.
#include "geometry/KxgeomBSPLcrv.h"
#include "foundation/KxpolySOLVE.h"
#include "foundation/Kxtolerances.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

constexpr uint8_t kOnCurve = 1, kMiddle = 2, kOnLine = 8, kInside = 16, kCrossing = 32;

bool Beyond(double c, double x, bool upper)
{
    return upper ? c > x : c < x;
}

// Value of a rational quadratic coordinate (ends s, e, middle m with normalised
// weight w) at t.
double RatQuad(double s, double m, double e, double w, double t)
{
    const double a = (1 - t) * (1 - t), b = 2 * t * (1 - t), c = t * t;
    return (a * s + b * w * m + c * e) / (a + b * w + c);
}

} // namespace

int KxPscPtClampToLine(double& coord, double weight, bool upper, double x, double tol)
{
    const double c = coord / weight;
    if (std::fabs(c - x) <= tol) {
        if (Beyond(c, x, upper))
            coord = x * weight;
        return kOnLine;
    }
    if (!Beyond(c, x, upper))
        return kInside;
    coord = x * weight;
    return kOnLine;
}

double KxRatQuadExtremeOffset(double s, double m, double e, double w, double x, bool upper, double& t)
{
    const double a0 = s, a1 = 2 * (w * m - s), a2 = s - 2 * w * m + e;
    const double b0 = 1, b1 = 2 * (w - 1), b2 = 2 - 2 * w;
    const double q[3] = {a2 * b1 - a1 * b2, 2 * (a2 * b0 - a0 * b2), a1 * b0 - a0 * b1};
    double roots[2];
    int n = 0;
    if (std::fabs(q[0]) > 1e-300) {
        const double disc = q[1] * q[1] - 4 * q[0] * q[2];
        if (disc >= 0) {
            const double r = std::sqrt(disc);
            roots[n++] = (-q[1] + r) / (2 * q[0]);
            roots[n++] = (-q[1] - r) / (2 * q[0]);
        }
    } else if (std::fabs(q[1]) > 1e-300) {
        roots[n++] = -q[2] / q[1];
    }
    n = KxFilterRootsInRange(n, 0.0, 1.0, roots);
    double best = upper ? std::max(s, e) : std::min(s, e);
    t = (s > e) == upper ? 0.0 : 1.0;
    for (int i = 0; i < n; ++i) {
        const double v = RatQuad(s, m, e, w, roots[i]);
        if (upper ? v > best : v < best)
            best = v, t = roots[i];
    }
    return best - x;
}

bool KxQuadMidForTouch(double a, double b, double range, double& d)
{
    const double ab = a * b;
    if (ab < 0)
        return false;
    const double r = std::sqrt(ab);
    for (double cand : {r, -r}) {
        if (std::fabs(cand) > range)
            continue;
        const double den = a - 2 * cand + b;
        if (std::fabs(den) < 1e-300)
            continue;
        const double t = (a - cand) / den;
        if (t < -1e-4 || t > 1.0001)
            continue;
        const double val = a * (1 - t) * (1 - t) + 2 * cand * t * (1 - t) + b * t * t;
        if (std::fabs(val) <= 1e-4) {
            d = cand;
            return true;
        }
    }
    return false;
}

KxrPTR<KxgeomBSPLcrv> KxgeomBSPLcrv::KeepPscInside(double x, bool upper, int k, const double* tols,
                                                   const double* ranges, std::vector<uint8_t>& flags,
                                                   std::vector<double>& inserts)
{
    const double tol = tols[k], range = ranges[k];
    const double knotTol = KxGetTolerances().SameKnotTolerance;
    const int st = stride;
    auto W = [&](const KxgeomBSPLcrv& c, int i) { return c.nonrational ? 1.0 : c.Ctlpt(i)[st - 1]; };
    auto Coord = [&](const KxgeomBSPLcrv& c, int i) { return c.Ctlpt(i)[k] / W(c, i); };
    // Which control points lie on the curve: those between two equal knots.
    auto classify = [&](const KxgeomBSPLcrv& c) {
        std::vector<uint8_t> f(size_t(c.N() + 1), 0);
        f[0] = kOnCurve;
        const double* U = c.knots.knots;
        int r = c.Degree() + 1;
        for (int i = 1; i <= c.N(); ++i) {
            const bool afterMiddle = (f[size_t(i - 1)] & kMiddle) != 0;
            if (std::fabs(U[r] - U[r + 1]) <= knotTol) {
                if (afterMiddle) {
                    f[size_t(i)] = kOnCurve;
                    r += 2;
                } else {
                    f[size_t(i)] = kMiddle;
                }
            } else {
                f[size_t(i)] = kMiddle;
                r += 1;
            }
        }
        f[size_t(c.N())] = kOnCurve;
        return f;
    };
    // The span of middle point i: its ends from the neighbours when they lie on
    // the curve, else from the curve at the span's knots.
    auto spanCrosses = [&](const KxgeomBSPLcrv& c, const std::vector<uint8_t>& f, int i, double& sE,
                           double& eE) {
        double S[3], E[3];
        const double* U = c.knots.knots;
        const int span = c.knots.FindSpan(std::clamp(U[i + 1], c.RangeStart(), c.RangeEnd()), false);
        if (f[size_t(i - 1)] & kOnCurve)
            c.GetCtlpt(i - 1, S);
        else
            c.EvalDerivs(U[span], 0, S, false, false);
        if (i + 1 <= c.N() && (f[size_t(i + 1)] & kOnCurve))
            c.GetCtlpt(i + 1, E);
        else
            c.EvalDerivs(U[span + 1], 0, E, false, false);
        sE = S[k], eE = E[k];
        const double m = Coord(c, i);
        double extreme = upper ? std::max(sE, eE) : std::min(sE, eE);
        if (c.nonrational) {
            const double r = eE - 2 * m + sE;
            if (std::fabs(r) > 2.2250738585072014e-306) {
                const double t = (sE - m) / r;
                if (t > 0 && t < 1)
                    extreme = sE * (1 - t) * (1 - t) + 2 * m * t * (1 - t) + eE * t * t;
            }
        } else {
            const double wS = f[size_t(i - 1)] & kOnCurve ? W(c, i - 1) : 1.0;
            const double wE = i + 1 <= c.N() && (f[size_t(i + 1)] & kOnCurve) ? W(c, i + 1) : 1.0;
            double t = 0;
            extreme = x + KxRatQuadExtremeOffset(sE, m, eE, W(c, i) / std::sqrt(wS * wE), x, upper, t);
        }
        return Beyond(extreme, x, upper) || (Beyond(sE, x, upper) && std::fabs(sE - x) > tol) ||
               (Beyond(eE, x, upper) && std::fabs(eE - x) > tol);
    };

    flags = classify(*this);
    inserts.clear();
    // Crossing spans whose ends are not on the curve get knots there.
    const double* U = knots.knots;
    const int p = Degree();
    for (int i = 1; i <= N(); ++i) {
        if (!(flags[size_t(i)] & kMiddle))
            continue;
        double sE = 0, eE = 0;
        if (!spanCrosses(*this, flags, i, sE, eE))
            continue;
        flags[size_t(i)] |= kCrossing;
        const int span = knots.FindSpan(std::clamp(U[i + 1], RangeStart(), RangeEnd()), false);
        for (double kv : {U[span], U[span + 1]}) {
            if (kv <= RangeStart() + knotTol || kv >= RangeEnd() - knotTol)
                continue;
            if (knots.MultiplicityAt(kv, true) >= p)
                continue;
            if (std::find(inserts.begin(), inserts.end(), kv) == inserts.end())
                inserts.push_back(kv);
        }
    }
    std::sort(inserts.begin(), inserts.end());
    KxrPTR<KxgeomBSPLcrv> refined;
    if (!inserts.empty()) {
        std::vector<double> vals;
        for (double kv : inserts)
            for (int c = knots.MultiplicityAt(kv, true); c < p; ++c)
                vals.push_back(kv);
        refined = InsertKnots(int(vals.size()), vals.data());
    }
    KxgeomBSPLcrv& c = refined ? *refined : *this;
    flags = classify(c);
    for (int i = 0; i <= c.N(); ++i)
        if (flags[size_t(i)] & kOnCurve)
            flags[size_t(i)] |= uint8_t(KxPscPtClampToLine(c.Ctlpt(i)[k], W(c, i), upper, x, tol));
    for (int i = 1; i < c.N(); ++i) {
        if (!(flags[size_t(i)] & kMiddle))
            continue;
        double sE = 0, eE = 0;
        if (!spanCrosses(c, flags, i, sE, eE)) {
            flags[size_t(i)] |= kInside;
            continue;
        }
        flags[size_t(i)] |= kCrossing;
        if (!(flags[size_t(i - 1)] & kOnCurve) || !(flags[size_t(i + 1)] & kOnCurve))
            continue;
        const double w = W(c, i);
        if ((flags[size_t(i - 1)] & kOnLine) && (flags[size_t(i + 1)] & kOnLine)) {
            c.Ctlpt(i)[k] = x * w;
            continue;
        }
        if (c.nonrational) {
            double d = 0;
            if (KxQuadMidForTouch(sE - x, eE - x, range, d))
                c.Ctlpt(i)[k] = x + d;
            continue;
        }
        const double wS = W(c, i - 1), wE = W(c, i + 1);
        const double wn = w / std::sqrt(wS * wE);
        double A = Coord(c, i);
        for (int it = 0; it < 25; ++it) {
            double t = 0;
            const double C = KxRatQuadExtremeOffset(sE, A, eE, wn, x, upper, t);
            if (!Beyond(x + C, x, upper))
                break;
            if (t <= 0 || t >= 1)
                break;
            const double F = C * ((1 - t) * (1 - t) + 2 * t * (1 - t) * wn + t * t) / (2 * t * (1 - t) * wn);
            if (std::fabs(F) < tol) {
                A -= F > 0 ? tol : -tol;
                break;
            }
            A -= F;
            const double C2 = KxRatQuadExtremeOffset(sE, A, eE, wn, x, upper, t);
            if (!Beyond(x + C2, x, upper) || std::fabs(C2) <= tol)
                break;
        }
        c.Ctlpt(i)[k] = A * w;
    }
    c.ClearCaches(true);
    return refined;
}
