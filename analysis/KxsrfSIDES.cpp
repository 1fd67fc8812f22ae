// Sides of a surface's parameter rectangle: status, snapping, seams and poles.
#include "analysis/KxsrfSIDES.h"

#include "curves/KxgeomBSPLsrf.h"
#include "curves/KxsrfBDRYstat.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{

constexpr double kMinSize = 1e-10;

// Control point i of side s (running along the side), dehomogenised.
void SideCtlpt(const KxgeomBSPLsrf& srf, int side, int i, double* out)
{
    switch (side) {
    case 0:
        srf.GetCtlpt(i, 0, out);
        break;
    case 1:
        srf.GetCtlpt(srf.uknots.n, i, out);
        break;
    case 2:
        srf.GetCtlpt(i, srf.vknots.n, out);
        break;
    default:
        srf.GetCtlpt(0, i, out);
        break;
    }
}

int SideCount(const KxgeomBSPLsrf& srf, int side)
{
    return (side == 0 || side == 2 ? srf.uknots.n : srf.vknots.n) + 1;
}

double PointTol(const KxgeomBSPLsrf& srf, const Kxtolerances& tol)
{
    return std::max(srf.CtlptBoxSize(), kMinSize) * tol.CompAcc();
}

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
    KxsrfBDRYstat local;
    const KxsrfBDRYstat& st = KxSrfBdryStatus(srf, tol, local);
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

const KxsrfBDRYstat& KxSrfBdryStatus(const KxgeomBSPLsrf& srf, const Kxtolerances& tol, KxsrfBDRYstat& out)
{
    if (srf.bdryStat)
        return *srf.bdryStat;
    const double eps = PointTol(srf, tol);
    const double eps2 = eps * eps;
    for (int s = 0; s < 4; ++s) {
        out.sideStatus[s] = KxsrfBDRYstat::SIDE_NORMAL;
        const int n = SideCount(srf, s);
        double first[3], p[3];
        SideCtlpt(srf, s, 0, first);
        bool collapsed = true;
        for (int i = 1; i < n && collapsed; ++i) {
            SideCtlpt(srf, s, i, p);
            collapsed = KxSqrDistance(first, p, 3) <= eps2;
        }
        if (collapsed)
            out.sideStatus[s] = KxsrfBDRYstat::SIDE_COLLAPSED;
    }
    for (int s = 0; s < 2; ++s) {
        const int o = s + 2;
        if (out.sideStatus[s] == KxsrfBDRYstat::SIDE_COLLAPSED ||
            out.sideStatus[o] == KxsrfBDRYstat::SIDE_COLLAPSED)
            continue;
        const int n = SideCount(srf, s);
        bool joined = true;
        for (int i = 0; i < n && joined; ++i) {
            double a[3], b[3];
            SideCtlpt(srf, s, i, a);
            SideCtlpt(srf, o, i, b);
            joined = KxSqrDistance(a, b, 3) <= eps2;
        }
        if (joined)
            out.sideStatus[s] = out.sideStatus[o] = KxsrfBDRYstat::SIDE_JOINED;
    }
    return out;
}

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

int KxSrfPtOnCollapsedSide(const KxgeomBSPLsrf& srf, const double* point, double& param, double dist,
                           const Kxtolerances& tol)
{
    KxsrfBDRYstat local;
    const KxsrfBDRYstat& st = KxSrfBdryStatus(srf, tol, local);
    static constexpr int kOrder[4] = {0, 3, 1, 2};
    const double d2 = dist * dist;
    for (const int s : kOrder) {
        if (st.sideStatus[s] != KxsrfBDRYstat::SIDE_COLLAPSED)
            continue;
        double a[3], b[3];
        SideCtlpt(srf, s, 0, a);
        SideCtlpt(srf, s, SideCount(srf, s) - 1, b);
        if (KxSqrDistance(a, point, 3) <= d2 && KxSqrDistance(b, point, 3) <= d2) {
            const int freeDir = (s == 0 || s == 2) ? 0 : 1;
            param = (s == 0 || s == 3) ? srf.RangeStart(1 - freeDir) : srf.RangeEnd(1 - freeDir);
            return s;
        }
    }
    return -1;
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
    // Alignment of the departure direction at free coordinate t with dir.
    auto align = [&](double t) {
        double uv[2];
        uv[k] = fixed;
        uv[o] = std::clamp(t, lo, hi);
        unsigned char left[2] = {0, 0};
        left[k] = side ? 1 : 0;
        left[o] = uv[o] >= hi ? 1 : 0;
        double D[9];
        srf.EvalDerivs(uv[0], uv[1], 1, D, left, false);
        const double* Sk = k == 0 ? D + 3 : D + 6;
        const double len = KxVecLength(Sk, 3);
        if (!(len > 15.0 * kMinSize))
            return -2.0;
        return (side ? -1.0 : 1.0) * KxDotProduct(Sk, ud, 3) / len;
    };
    // Candidates: the Greville abscissae of the control columns leaving the side.
    const int n = kn.n;
    double best = -2.0;
    double cands[64];
    double scores[64];
    int nc = 0;
    const int stepIdx = std::max(1, (n + 1) / 60);
    for (int j = 0; j <= n; j += stepIdx) {
        const double t = kn.GrevilleParam(j);
        const double a = align(t);
        if (nc < 64) {
            cands[nc] = t;
            scores[nc] = a;
            ++nc;
        }
        best = std::max(best, a);
    }
    if (best <= -2.0)
        return 4;
    // Refine every candidate near the best by Newton steps on the alignment's slope.
    const double h = 1e-6 * (hi - lo);
    double bestT = free, bestA = -2.0;
    for (int c = 0; c < nc; ++c) {
        if (scores[c] < best - 0.5)
            continue;
        double t = cands[c];
        for (int it = 0; it < 15; ++it) {
            const double a0 = align(t - h), a1 = align(t), a2 = align(t + h);
            const double d1 = (a2 - a0) / (2 * h), d2 = (a2 - 2 * a1 + a0) / (h * h);
            if (!(d2 < 0.0) || std::fabs(d1) < 1e-14)
                break;
            const double nt = std::clamp(t - d1 / d2, lo, hi);
            if (std::fabs(nt - t) < tol.SameKnotTolerance * (hi - lo)) {
                t = nt;
                break;
            }
            t = nt;
        }
        const double a = align(t);
        const bool tie = std::fabs(a - bestA) <= tol.PlanarityTolerance;
        if ((tie && preferNearest && std::fabs(t - free) < std::fabs(bestT - free)) || (!tie && a > bestA)) {
            bestA = a;
            bestT = t;
        }
    }
    if (bestA <= -2.0)
        return 4;
    free = bestT;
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
