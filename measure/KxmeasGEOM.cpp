#include "measure/KxmeasGEOM.h"

#include "foundation/KxgeomPRIM.h"
#include "foundation/KxvecMATH.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

namespace
{

constexpr double kDeg = 180.0 / std::numbers::pi;
constexpr double kMinSize = 1e-10;

// |v| of the part of v across the unit direction u.
double DistFromLine(const double* O, const double* u, const double* P)
{
    double w[3], c[3];
    KxSubVectors(w, P, O, 3);
    KxCrossProduct(c, u, w);
    const double uu = KxDotProduct(u, u, 3);
    return uu > 0 ? KxVecLength(c, 3) / std::sqrt(uu) : KxVecLength(w, 3);
}

// |T.d| at t, or -1 when the tangent fails.
double TangentCos(const KxgeomBSPLcrv& crv, const double* d, double t)
{
    double pt[6];
    if (KxCrvTangentDir(crv, t, pt, false) != 0)
        return -1.0;
    return std::fabs(KxDotProduct(pt + 3, d, 3));
}

struct CRVsearch {
    const KxgeomBSPLcrv& crv;
    const double* d;
    bool parallel;
    // The value maximised: |T.d| for parallel, 1 - |T.d| for perpendicular; -1 on failure.
    double Score(double t) const
    {
        const double c = TangentCos(crv, d, t);
        if (c < 0)
            return -1.0;
        return parallel ? c : 1.0 - c;
    }
};

// Golden-section refinement of a maximum inside [a, b].
double RefineMax(const CRVsearch& s, double a, double b, double& best)
{
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    double x1 = b - g * (b - a), x2 = a + g * (b - a);
    double f1 = s.Score(x1), f2 = s.Score(x2);
    for (int i = 0; i < 60 && b - a > 1e-14 * (1.0 + std::fabs(a)); ++i) {
        if (f1 >= f2) {
            b = x2;
            x2 = x1;
            f2 = f1;
            x1 = b - g * (b - a);
            f1 = s.Score(x1);
        } else {
            a = x1;
            x1 = x2;
            f1 = f2;
            x2 = a + g * (b - a);
            f2 = s.Score(x2);
        }
    }
    const double x = f1 >= f2 ? x1 : x2;
    best = std::max(f1, f2);
    return x;
}

bool FindCrvTangent(const KxgeomBSPLcrv& crv, const double* d, double& t, double& cosine, bool parallel)
{
    const CRVsearch s{crv, d, parallel};
    const double a = crv.RangeStart(), b = crv.RangeEnd();
    if (!(b > a))
        return false;
    constexpr int kSamples = 128;
    double score[kSamples + 1];
    bool any = false;
    for (int i = 0; i <= kSamples; ++i) {
        score[i] = s.Score(a + (b - a) * i / kSamples);
        any = any || score[i] >= 0;
    }
    if (!any)
        return false;
    // Every local maximum of the samples refined; the one nearest t among those that reach the
    // tolerance that the caller applies is only known to it, so: the nearest among the best.
    double bestT = t, bestScore = -1.0, nearT = t, nearDist = DBL_MAX;
    const double good = 1.0 - 1e-6;
    for (int i = 0; i <= kSamples; ++i) {
        if (score[i] < 0)
            continue;
        const bool left = i == 0 || score[i] >= score[i - 1];
        const bool right = i == kSamples || score[i] >= score[i + 1];
        if (!left || !right)
            continue;
        const double lo = a + (b - a) * std::max(0, i - 1) / kSamples;
        const double hi = a + (b - a) * std::min(kSamples, i + 1) / kSamples;
        double value = -1.0;
        const double x = RefineMax(s, lo, hi, value);
        if (value > bestScore) {
            bestScore = value;
            bestT = x;
        }
        if (value >= good && std::fabs(x - t) < nearDist) {
            nearDist = std::fabs(x - t);
            nearT = x;
        }
    }
    if (bestScore < 0)
        return false;
    t = nearDist < DBL_MAX ? nearT : bestT;
    cosine = TangentCos(crv, d, t);
    return cosine >= 0;
}

// Unit normal at uv; false when it fails.
bool NormalAt(const KxgeomBSPLsrf& srf, const double* uv, double* n)
{
    double p[3];
    int kind = 0;
    return srf.UnitNormal(uv[0], uv[1], p, n, kind, nullptr) == 0 && KxVecLength(n, 3) > 0.5;
}

void ClampUV(double* uv, const double* bounds)
{
    uv[0] = std::clamp(uv[0], bounds[0], bounds[1]);
    uv[1] = std::clamp(uv[1], bounds[2], bounds[3]);
}

// Damped Gauss-Newton on d - N(u, v) from uv; the cosine reached, -2 when no normal.
double DescendNormal(const KxgeomBSPLsrf& srf, const double* d, double* uv, const double* bounds)
{
    double n[3];
    if (!NormalAt(srf, uv, n))
        return -2.0;
    double c = KxDotProduct(n, d, 3);
    const double hu = 1e-6 * std::max(1.0, bounds[1] - bounds[0]);
    const double hv = 1e-6 * std::max(1.0, bounds[3] - bounds[2]);
    double lambda = 1e-3;
    for (int it = 0; it < 100 && c < 1.0 - 1e-13; ++it) {
        double a[2] = {uv[0] + hu, uv[1]}, b[2] = {uv[0], uv[1] + hv};
        double du = hu, dv = hv;
        if (a[0] > bounds[1]) {
            a[0] = uv[0] - hu;
            du = -hu;
        }
        if (b[1] > bounds[3]) {
            b[1] = uv[1] - hv;
            dv = -hv;
        }
        double na[3], nb[3];
        if (!NormalAt(srf, a, na) || !NormalAt(srf, b, nb))
            break;
        double Ju[3], Jv[3], r[3];
        for (int k = 0; k < 3; ++k) {
            Ju[k] = (na[k] - n[k]) / du;
            Jv[k] = (nb[k] - n[k]) / dv;
            r[k] = d[k] - n[k];
        }
        const double A = KxDotProduct(Ju, Ju, 3), B = KxDotProduct(Ju, Jv, 3), C = KxDotProduct(Jv, Jv, 3);
        const double gu = KxDotProduct(Ju, r, 3), gv = KxDotProduct(Jv, r, 3);
        bool moved = false;
        for (int tries = 0; tries < 12 && !moved; ++tries) {
            const double a11 = A + lambda * (A + 1e-12), a22 = C + lambda * (C + 1e-12);
            const double det = a11 * a22 - B * B;
            if (!(std::fabs(det) > 0))
                break;
            double next[2] = {uv[0] + (a22 * gu - B * gv) / det, uv[1] + (a11 * gv - B * gu) / det};
            ClampUV(next, bounds);
            double nn[3];
            if (NormalAt(srf, next, nn) && KxDotProduct(nn, d, 3) > c) {
                uv[0] = next[0];
                uv[1] = next[1];
                n[0] = nn[0];
                n[1] = nn[1];
                n[2] = nn[2];
                c = KxDotProduct(nn, d, 3);
                lambda = std::max(lambda / 3.0, 1e-9);
                moved = true;
            } else {
                lambda *= 4.0;
            }
        }
        if (!moved)
            break;
    }
    return c;
}

} // namespace

double KxMeanPlaneDist(const double* P1, const double* N1, const double* P2, const double* N2)
{
    double w[3];
    KxSubVectors(w, P2, P1, 3);
    return (std::fabs(KxDotProduct(w, N2, 3)) + std::fabs(KxDotProduct(w, N1, 3))) / 2.0;
}

double KxMeanLineDist(const double* P1, const double* t1, const double* P2, const double* t2)
{
    return (DistFromLine(P1, t1, P2) + DistFromLine(P2, t2, P1)) / 2.0;
}

double KxAcosDeg(double c)
{
    if (c > 1.0)
        return 0.0;
    return std::acos(std::max(c, -1.0)) * kDeg;
}

double KxInclinationDeg(double c)
{
    if (c > 1.0)
        return 90.0;
    return 90.0 - std::acos(std::max(c, -1.0)) * kDeg;
}

double KxAngleDeg(const double* a, const double* b)
{
    double c[3];
    KxCrossProduct(c, a, b);
    return std::atan2(KxVecLength(c, 3), KxDotProduct(a, b, 3)) * kDeg;
}

double KxPlanePlaneAngle(const double* P1, const double* N1, const double* P2, const double* N2)
{
    double O[3], L[3];
    if (!KxPlanePlaneIntersect(P1, N1, P2, N2, O, L))
        return 0.0;
    double F1[3], F2[3], W1[3], W2[3];
    KxPtLineDistance(O, L, P1, nullptr, nullptr, F1);
    KxPtLineDistance(O, L, P2, nullptr, nullptr, F2);
    KxSubVectors(W1, P1, F1, 3);
    KxSubVectors(W2, P2, F2, 3);
    const double l1 = KxVecLength(W1, 3), l2 = KxVecLength(W2, 3);
    if (l1 <= kMinSize || l2 <= kMinSize) {
        double c[3];
        KxCrossProduct(c, N1, N2);
        const double dot = KxDotProduct(N1, N2, 3);
        return std::fabs(std::atan(KxVecLength(c, 3) / dot)) * kDeg;
    }
    KxScaleVector(W1, 1.0 / l1, W1, 3);
    KxScaleVector(W2, 1.0 / l2, W2, 3);
    return KxAngleDeg(W1, W2);
}

void KxWitnessLinePts(const double* P, const double* Q, const double* e, double viewSize, double* S)
{
    const double c = 0.02 * viewSize, h = 0.2 * viewSize;
    double w[3];
    KxSubVectors(w, Q, P, 3);
    const double b = KxDotProduct(w, e, 3);
    KxVecAddScaled(S + 0, Q, c, e, 3);
    KxVecAddScaled(S + 3, Q, b <= 0 ? c + h - b : c + h, e, 3);
    KxVecAddScaled(S + 6, P, c, e, 3);
    KxVecAddScaled(S + 9, P, b <= 0 ? c + h : b + c + h, e, 3);
}

std::vector<KxordinateREC> KxSortedOrdinates(const std::vector<const double*>& points, const double* axis)
{
    std::vector<KxordinateREC> recs;
    recs.reserve(points.size());
    for (const double* p : points) {
        KxordinateREC r{{p[0], p[1], p[2]}, 0.0};
        if (!recs.empty()) {
            double w[3];
            KxSubVectors(w, p, recs.front().point, 3);
            r.ordinate = KxDotProduct(w, axis, 3);
        }
        recs.push_back(r);
    }
    size_t b = 0;
    double lowest = DBL_MAX;
    for (size_t i = 0; i < recs.size(); ++i)
        if (recs[i].ordinate < lowest) {
            lowest = recs[i].ordinate;
            b = i;
        }
    for (size_t i = 0; i < recs.size(); ++i)
        recs[i].ordinate = i == b ? 0.0 : recs[i].ordinate - lowest;
    // A stable sort: equal ordinates keep their pick order.
    std::stable_sort(recs.begin(), recs.end(),
                     [](const KxordinateREC& x, const KxordinateREC& y) { return x.ordinate < y.ordinate; });
    return recs;
}

bool KxFindCrvTangentParallel(const KxgeomBSPLcrv& crv, const double* d, double& t, double& cosine)
{
    return FindCrvTangent(crv, d, t, cosine, true);
}

bool KxFindCrvTangentPerp(const KxgeomBSPLcrv& crv, const double* d, double& t, double& cosine)
{
    return FindCrvTangent(crv, d, t, cosine, false);
}

bool KxFindSrfNormalDir(const KxgeomBSPLsrf& srf, const double* d, double* uv, double& cosine,
                        double angleTol, const double* bounds,
                        const std::function<bool(const double*)>& inside)
{
    double range[4] = {srf.RangeStart(0), srf.RangeEnd(0), srf.RangeStart(1), srf.RangeEnd(1)};
    if (bounds)
        for (int k = 0; k < 4; ++k)
            range[k] = bounds[k];
    const auto counts = [&](const double* p) { return !inside || inside(p); };
    double start[2] = {uv[0], uv[1]};
    ClampUV(start, range);
    double here[2] = {start[0], start[1]};
    double c = DescendNormal(srf, d, here, range);
    if (!counts(here)) {
        here[0] = start[0];
        here[1] = start[1];
        double n[3];
        c = NormalAt(srf, here, n) ? KxDotProduct(n, d, 3) : -2.0;
    }
    const double good = 1.0 - angleTol;
    if (c < good) {
        // Not reached from the pick: the nearest of the points reached from a grid of starts.
        constexpr int kGrid = 6;
        double nearDist = DBL_MAX, best = c;
        double nearUV[2] = {here[0], here[1]}, bestUV[2] = {here[0], here[1]};
        for (int i = 0; i < kGrid; ++i)
            for (int j = 0; j < kGrid; ++j) {
                double p[2] = {range[0] + (range[1] - range[0]) * (i + 0.5) / kGrid,
                               range[2] + (range[3] - range[2]) * (j + 0.5) / kGrid};
                const double cj = DescendNormal(srf, d, p, range);
                if (!counts(p))
                    continue;
                if (cj > best) {
                    best = cj;
                    bestUV[0] = p[0];
                    bestUV[1] = p[1];
                }
                const double dist = std::hypot(p[0] - start[0], p[1] - start[1]);
                if (cj >= good && dist < nearDist) {
                    nearDist = dist;
                    nearUV[0] = p[0];
                    nearUV[1] = p[1];
                }
            }
        if (nearDist < DBL_MAX) {
            here[0] = nearUV[0];
            here[1] = nearUV[1];
        } else {
            here[0] = bestUV[0];
            here[1] = bestUV[1];
        }
        double n[3];
        c = NormalAt(srf, here, n) ? KxDotProduct(n, d, 3) : -2.0;
    }
    if (c < -1.5)
        return false;
    uv[0] = here[0];
    uv[1] = here[1];
    cosine = c;
    return true;
}
