// Sides of a surface's parameter rectangle: status, snapping, seams and poles.
#include "analysis/KxsrfSIDES.h"

#include "analysis/KxsplineROOTS.h"

#include "curves/KxgeomBSPLsrf.h"
#include "curves/KxsrfBDRYstat.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace
{

constexpr double kMinSize = 1e-10;

// The surface point at uv.
void PointAt(const KxgeomBSPLsrf& srf, const double* uv, double* S)
{
    srf.EvalDerivs(uv[0], uv[1], 0, S, nullptr, false);
}

// Settling tolerance from the caller's distance, never above ten point tolerances:
// a move is only a change of copy of the same surface point.
double SettleTol(const KxgeomBSPLsrf& srf, double dist, const Kxtolerances& tol)
{
    const double size = std::max(srf.CtlptBoxSize(), kMinSize);
    const double given = (dist >= 1e30 || !(dist == dist))
                             ? std::max(10.0 * size * tol.MsSamePointTolerance, 1e-4)
                             : std::max(dist, 1e-6);
    return std::min(given, 10.0 * size * tol.CompAcc());
}

// Applies a candidate (u, v) when its surface point stays within d of the old one.
void MoveIfSamePoint(const KxgeomBSPLsrf& srf, double* uv, const double* cand, double d)
{
    double a[3], b[3];
    PointAt(srf, uv, a);
    PointAt(srf, cand, b);
    if (KxSqrDistance(a, b, 3) <= d * d) { // the same surface point
        uv[0] = cand[0];
        uv[1] = cand[1];
    }
}

// Seam and pole handling shared by both settling forms. pick(dir, atLow) tells
// for a seam in direction dir whether the low end is wanted; pole(k, side, free)
// gives the free coordinate on a collapsed side (false: keep).
template <class SeamPick, class PoleFree>
void Settle(const KxgeomBSPLsrf& srf, double* uv, double d, const Kxtolerances& tol, SeamPick pick,
            PoleFree pole)
{
    const KxsrfBDRYstat& st = srf.GetSrfBdryStat(tol);
    bool any = false;
    for (int s = 0; s < 4; ++s)
        any = any || st.sideStatus[s] != 0;
    if (!any)
        return;
    // Seams: side 3 (u start) joined to side 1 in u; side 0 joined to side 2 in v.
    for (int dir = 0; dir < 2; ++dir) {
        const int lowSide = dir == 0 ? 3 : 0;
        if (st.sideStatus[lowSide] != KxsrfBDRYstat::SIDE_JOINED)
            continue;
        const double lo = srf.RangeStart(dir), hi = srf.RangeEnd(dir);
        const double tenth = 0.1 * (hi - lo);
        if (uv[dir] - lo > tenth && hi - uv[dir] > tenth)
            continue;
        if (uv[dir] != lo && uv[dir] != hi)
            continue;
        double cand[2] = {uv[0], uv[1]};
        cand[dir] = pick(dir) ? lo : hi;
        MoveIfSamePoint(srf, uv, cand, d);
    }
    // Collapsed sides: the free coordinate.
    for (int s = 0; s < 4; ++s) {
        if (st.sideStatus[s] != KxsrfBDRYstat::SIDE_COLLAPSED)
            continue;
        const int k = (s == 1 || s == 3) ? 0 : 1; // fixed direction
        const int high = (s == 1 || s == 2) ? 1 : 0;
        const double fixed = high ? srf.RangeEnd(k) : srf.RangeStart(k);
        if (uv[k] != fixed)
            continue;
        double free = uv[1 - k];
        if (!pole(k, high, free))
            continue;
        double cand[2];
        cand[k] = fixed;
        cand[1 - k] = std::clamp(free, srf.RangeStart(1 - k), srf.RangeEnd(1 - k));
        MoveIfSamePoint(srf, uv, cand, d);
    }
}

} // namespace

void KxSrfSnapToRange(const KxgeomBSPLsrf& srf, double* uv, double eps)
{
    for (int d = 0; d < 2; ++d) {
        const double lo = srf.RangeStart(d), hi = srf.RangeEnd(d);
        if (uv[d] - lo <= eps)
            uv[d] = lo;
        else if (hi - uv[d] <= eps)
            uv[d] = hi;
    }
}

int KxSrfPoleParam(const KxgeomBSPLsrf& srf, int k, const double* dir, int side, double& free,
                   const Kxtolerances& tol, bool preferNearest)
{
    const int o = 1 - k;
    const KxbsplKNOTS& kn = srf.Knots(o);
    const double lo = srf.RangeStart(o), hi = srf.RangeEnd(o);
    const double fixed = side ? srf.RangeEnd(k) : srf.RangeStart(k);
    double ud[3];
    if (KxNormalize(ud, dir, 3) != 0)
        return 4;
    // The control rows next to the side: row 0 on the side, row 1 the next one inwards.
    const int nk = srf.Knots(k).n;
    const int row0 = side ? nk : 0, row1 = side ? nk - 1 : 1;
    auto ctl = [&](int row, int j, double* out) {
        if (k == 0)
            srf.GetCtlpt(row, j, out);
        else
            srf.GetCtlpt(j, row, out);
    };
    auto weight = [&](int row, int j) {
        if (srf.nonrational)
            return 1.0;
        return k == 0 ? srf.Ctlpt(row, j)[3] : srf.Ctlpt(j, row)[3];
    };
    // A direction normal to dir in the plane of dir and the mean departure.
    double mean[3] = {0, 0, 0};
    std::vector<double> diffs(size_t(3 * (kn.n + 1)));
    for (int j = 0; j <= kn.n; ++j) {
        double a[3], b[3], d[3], u[3];
        ctl(row0, j, a);
        ctl(row1, j, b);
        KxSubVectors(d, b, a, 3);
        KxScaleVector(&diffs[size_t(3 * j)], weight(row1, j), d, 3);
        if (KxNormalize(u, d, 3) == 0)
            KxAddVectors(mean, mean, u, 3);
    }
    double n[3];
    KxCrossProduct(n, ud, mean);
    if (KxNormalize(n, n, 3) != 0 && KxPerpendicularVec(ud, n) != 0)
        return 4;
    // Departure direction and its slope along the free coordinate at t.
    auto depart = [&](double t, double* Dk, double* Dko) {
        double uv[2];
        uv[k] = fixed;
        uv[o] = std::clamp(t, lo, hi);
        unsigned char left[2] = {0, 0};
        left[k] = side ? 1 : 0;
        left[o] = uv[o] >= hi ? 1 : 0;
        double D[18];
        srf.EvalDerivs(uv[0], uv[1], 2, D, left, false);
        const double sign = side ? -1.0 : 1.0;
        KxScaleVector(Dk, sign, k == 0 ? D + 3 : D + 6, 3);
        KxScaleVector(Dko, sign, D + 12, 3);
    };
    auto align = [&](double t) {
        double Dk[3], Dko[3];
        depart(t, Dk, Dko);
        const double len = KxVecLength(Dk, 3);
        return len > 15.0 * kMinSize ? KxDotProduct(Dk, ud, 3) / len : -2.0;
    };
    std::vector<double> coeffs(size_t(kn.n + 1));
    for (int j = 0; j <= kn.n; ++j)
        coeffs[size_t(j)] = KxDotProduct(&diffs[size_t(3 * j)], n, 3);
    Kxtolerances work(tol);
    std::vector<double> cands = KxSplineRoots(kn, coeffs, work);
    if (cands.empty())
        return 4;
    double best = -2.0;
    for (const double t : cands)
        best = std::max(best, align(t));
    if (best <= -2.0)
        return 4;
    double t = cands[0], pick = DBL_MAX;
    bool found = false;
    for (const double c : cands) {
        if (align(c) < best - tol.PlanarityTolerance)
            continue;
        const double gap = preferNearest ? std::fabs(c - free) : 0.0;
        if (!found || gap < pick) {
            found = true;
            pick = gap;
            t = c;
        }
    }
    // Newton steps on (departure . n) = 0 inside the knot range.
    const double ptol = (hi - lo) * tol.SameKnotTolerance;
    for (int it = 0; it < 15; ++it) {
        double Dk[3], Dko[3];
        depart(t, Dk, Dko);
        const double f = KxDotProduct(Dk, n, 3), df = KxDotProduct(Dko, n, 3);
        if (!(std::fabs(df) > 0.0))
            break;
        const double nt = std::clamp(t - f / df, lo, hi);
        const bool done = std::fabs(nt - t) <= ptol;
        t = nt;
        if (done)
            break;
    }
    free = t;
    return 0;
}

void KxSrfSettleUvByStart(const KxgeomBSPLsrf& srf, double* uv, const double* startUv, double dist,
                          const Kxtolerances& tol)
{
    const double d = SettleTol(srf, dist, tol);
    Settle(
        srf, uv, d, tol,
        [&](int dir) { return startUv[dir] - srf.RangeStart(dir) <= srf.RangeEnd(dir) - startUv[dir]; },
        [&](int k, int, double& free) {
            free = startUv[1 - k];
            return true;
        });
}

void KxSrfSettleUvByDir(const KxgeomBSPLsrf& srf, double* uv, const double* poleDir, double dist,
                        const Kxtolerances& tol)
{
    if (!poleDir)
        return;
    const double d = SettleTol(srf, dist, tol);
    Settle(
        srf, uv, d, tol,
        [&](int dir) {
            // The low end when the direction leads into the surface from there.
            double D[9];
            double at[2] = {uv[0], uv[1]};
            at[dir] = srf.RangeStart(dir);
            srf.EvalDerivs(at[0], at[1], 1, D, nullptr, false);
            return KxDotProduct(dir == 0 ? D + 3 : D + 6, poleDir, 3) >= 0.0;
        },
        [&](int k, int high, double& free) {
            return KxSrfPoleParam(srf, k, poleDir, high, free, tol, true) == 0;
        });
}

bool KxLocateSpan(const KxbsplKNOTS& kn, double& x, int side, int& i0, int& i1, bool wrap, bool closed)
{
    const int p = kn.degree, n = kn.n;
    auto spanAt = [&](double t) {
        int i = kn.FindSpan(t, false);
        // Non-empty span [knots[i], knots[i + 1]].
        while (i < n && !(kn.knots[i + 1] > kn.knots[i]))
            ++i;
        i0 = i;
        i1 = i + 1;
    };
    if (side == -1) {
        spanAt(x);
        return false;
    }
    // The neighbouring non-empty span on that side.
    const int dir = side == 1 ? 1 : -1;
    int j = side == 1 ? i1 : i0 - 1;
    while (j >= p && j <= n && !(kn.knots[j + 1] > kn.knots[j]))
        j += dir;
    if (j < p || j > n) {
        if (!(wrap && closed))
            return false;
        x = side == 1 ? kn.RangeStart() : kn.RangeEnd();
        spanAt(x);
        return true;
    }
    i0 = j;
    i1 = j + 1;
    return false;
}
