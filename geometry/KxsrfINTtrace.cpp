/*
 * Follows the curve in which two surfaces meet, one point at a time, from a start entry towards a
 * target. Each step reads the last entry of the lists, takes its direction from the cross product
 * of the two normals and its length from the curve's curvature, then corrects the predicted point
 * onto both surfaces and appends it. KxTraceSrfIntersection picks the base step and reruns the
 * march with halved step factors when it fails or yields too few points. The lists must hold a
 * start entry before KxMarchSrfIntersection runs, because it reads the last entry unchecked.
 */
#include "geometry/KxsrfINTtrace.h"

#include "foundation/KxgeomPRIM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxsrfNORMAL.h"
#include "geometry/KxsrfPROJECT.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{

// N1 x N2 normalised into t, turned like prev unless free; false (t untouched) when too short.
bool CrossTangent(const double* n1, const double* n2, const double* prev, bool orientationFree,
                  double minSize, double* t)
{
    // The result is built in a local because callers pass the same array as prev and t; prev must
    // stay intact until the sign test.
    double c[3];
    KxCrossProduct(c, n1, n2);
    const double len = std::sqrt(KxDotProduct(c, c, 3));
    if (len <= minSize)
        return false;
    for (int i = 0; i < 3; ++i)
        c[i] /= len;
    if (!orientationFree && KxDotProduct(c, prev, 3) < 0.0)
        for (double& x : c)
            x = -x;
    std::copy_n(c, 3, t);
    return true;
}

} // namespace

void KxsrfTRACE::CutToStart()
{
    points.resize(std::min<size_t>(points.size(), 3));
    tangents.resize(std::min<size_t>(tangents.size(), 3));
    uv1.resize(std::min<size_t>(uv1.size(), 2));
    uv2.resize(std::min<size_t>(uv2.size(), 2));
}

double KxsrfSIDE::NormalCurvature(const double* uv, const double* dir) const
{
    double d[18];
    double k = 0.0;
    if (srf->EvalDerivs(uv[0], uv[1], 2, d, nullptr, false) == 0 && KxSrfNormalCurvature(d, dir, k) == 0)
        return reversed ? -k : k;
    const double size = srf->CtlptBoxSize();
    return size > 0.0 ? 1.0 / size : 0.0;
}

double KxsrfSIDE::NormalCurvatureAt(const double* p, const double* uv, const double* dir, bool& own) const
{
    own = false;
    if (bend) {
        const double k = bend->NormalCurvature(p, uv, dir);
        // A negative, NaN or infinite answer falls through to the model surface, with own left
        // false.
        if (k >= 0.0 && std::isfinite(k)) {
            own = true;
            return k;
        }
    }
    return NormalCurvature(uv, dir);
}

bool KxProjectPtToSrfSigned(const KxgeomBSPLsrf& srf, const double* point, double* uv, double* foot,
                            double* normal, double& signedDist, Kxtolerances& tol, const double* start)
{
    double dist = DBL_MAX;
    int rc = 4;
    if (start && start[0] != DBL_MAX) {
        uv[0] = start[0];
        uv[1] = start[1];
        rc = KxProjectPtToSrfFrom(srf, point, uv, foot, dist, tol);
    }
    if (rc != 0) {
        // The search without a start serves both a missing start and a failed local search; dist
        // is reset so that nothing of the failed attempt is carried over.
        dist = DBL_MAX;
        rc = KxProjectPtToSrf(srf, point, uv, foot, dist, tol);
    }
    if (rc != 0)
        return false;
    double p[3];
    int kind = 0;
    srf.RobustNormal(uv[0], uv[1], p, normal, kind);
    const double d[3] = {point[0] - foot[0], point[1] - foot[1], point[2] - foot[2]};
    signedDist = KxDotProduct(normal, d, 3);
    return true;
}

bool KxIntersectionCorrect(double* point, double* tangent, const KxsrfSIDE& s1, double* uv1,
                           const KxsrfSIDE& s2, double* uv2, double sqrGapLimit, double& sqrGap,
                           bool orientationFree, Kxtolerances& tol)
{
    const double minSize = tol.ComputationalAccuracy;
    // Each round projects the point onto both surfaces and moves it closer to their common curve;
    // uv1 and uv2 carry over, so the next projection starts at the last feet.
    for (int round = 0; round < 50; ++round) {
        double f1[3], f2[3], n1[3], n2[3], d1 = 0.0, d2 = 0.0;
        const double start1[2] = {uv1[0], uv1[1]}, start2[2] = {uv2[0], uv2[1]};
        if (!KxProjectPtToSrfSigned(*s1.srf, point, uv1, f1, n1, d1, tol, start1) ||
            !KxProjectPtToSrfSigned(*s2.srf, point, uv2, f2, n2, d2, tol, start2))
            return false;
        if (s1.reversed)
            for (double& x : n1)
                x = -x;
        if (s2.reversed)
            for (double& x : n2)
                x = -x;
        const double g[3] = {f1[0] - f2[0], f1[1] - f2[1], f1[2] - f2[2]};
        sqrGap = KxDotProduct(g, g, 3);
        const double mid[3] = {(f1[0] + f2[0]) / 2, (f1[1] + f2[1]) / 2, (f1[2] + f2[2]) / 2};
        if (sqrGap < sqrGapLimit) {
            std::copy_n(mid, 3, point);
            CrossTangent(n1, n2, tangent, orientationFree, minSize, tangent);
            return true;
        }
        double x[3], u[3];
        // Replaces the surfaces by their tangent planes at the feet and goes to a point common to
        // both; without one, the midpoint of the feet has to do.
        if (KxPlanePlaneIntersect(f1, n1, f2, n2, x, u)) {
            std::copy_n(x, 3, point);
        } else {
            std::copy_n(mid, 3, point);
        }
        CrossTangent(n1, n2, tangent, orientationFree, minSize, tangent);
    }
    return false;
}

bool KxMarchSrfIntersection(const KxsrfSIDE& s1, const KxsrfSIDE& s2, KxsrfTRACE& lists, const double* target,
                            double e, double f, bool closedCurve, bool orientationFree, Kxtolerances& tol)
{
    const double minSize = tol.ComputationalAccuracy;
    const double start[3] = {lists.points[0], lists.points[1], lists.points[2]};
    const double Z = std::sqrt(KxSqrDistance(start, target, 3));
    int stall = 0;
    double stallFrom[3] = {start[0], start[1], start[2]};
    for (int step = 0; step < 1001; ++step) {
        const size_t n = lists.Count();
        // q and prevT point into the vectors and become invalid at the inserts below, so they may
        // be read only before those.
        const double* q = &lists.points[3 * (n - 1)];
        const double* prevT = &lists.tangents[3 * (n - 1)];
        double uvA[2] = {lists.uv1[2 * (n - 1)], lists.uv1[2 * (n - 1) + 1]};
        double uvB[2] = {lists.uv2[2 * (n - 1)], lists.uv2[2 * (n - 1) + 1]};
        double dA[18], dB[18], nA[3], nB[3];
        int kind = 0;
        if (s1.srf->EvalDerivs(uvA[0], uvA[1], 2, dA, nullptr, false) != 0 ||
            KxSrfNormalFromDerivs(dA, nA, kind, true) != 0 ||
            s2.srf->EvalDerivs(uvB[0], uvB[1], 2, dB, nullptr, false) != 0 ||
            KxSrfNormalFromDerivs(dB, nB, kind, true) != 0)
            return false;
        if (s1.reversed)
            for (double& x : nA)
                x = -x;
        if (s2.reversed)
            for (double& x : nB)
                x = -x;
        double t[3];
        KxCrossProduct(t, nA, nB);
        const double t2 = KxDotProduct(t, t, 3);
        double R = 0.0;
        // With nearly parallel normals the cross product gives no usable direction: the last
        // tangent is kept, and R stays 0 as the mark for the step choice below.
        if (t2 < minSize) {
            std::copy_n(prevT, 3, t);
        } else {
            const double len = std::sqrt(t2);
            double tu[3] = {t[0] / len, t[1] / len, t[2] / len};
            bool own1 = false, own2 = false;
            double k1 = s1.NormalCurvatureAt(q, uvA, tu, own1), k2 = s2.NormalCurvatureAt(q, uvB, tu, own2);
            // A bend tells sizes only: both sides are then taken by their sizes.
            if (own1 || own2) {
                k1 = std::fabs(k1);
                k2 = std::fabs(k2);
            }
            const double c = KxDotProduct(nA, nB, 3);
            // Squared curvature of the intersection curve from both normal curvatures and the
            // angle between the normals. A plane (k1 = 0) cutting at a right angle (c = 0, t2 = 1)
            // a surface with k2 = 0.5 gives J = 0.25 and R = 2.
            const double J = (k2 * k2 + k1 * k1 - 2 * k1 * k2 * c) / t2;
            // A bend without end gives the least step, not the tangent surfaces' one.
            R = J < minSize ? e * 1e10 : std::isfinite(J) ? 1.0 / std::sqrt(std::fabs(J)) : minSize;
            std::copy_n(tu, 3, t);
            if (!orientationFree && KxDotProduct(t, prevT, 3) < 0.0)
                for (double& x : t)
                    x = -x;
        }
        // A tenth of the radius, held between 5e and f * e. With e = 0.0005, f = 200 and R = 2, R
        // / 10 = 0.2 is cut to 0.1.
        double I = 5 * e > R / 10 ? 5 * e : std::min(R / 10, f * e);
        if (R == 0.0)
            I = std::max(I, Z / 50);
        // Arrival is tested before stepping, so the march ends within one step length of the
        // target without passing it.
        if (!closedCurve && std::sqrt(KxSqrDistance(q, target, 3)) < I)
            return true;
        double p[3] = {q[0] + I * t[0], q[1] + I * t[1], q[2] + I * t[2]};
        double gap = 0.0;
        KxIntersectionCorrect(p, t, s1, uvA, s2, uvB, lists.sqrGapLimit, gap, orientationFree, tol);
        lists.points.insert(lists.points.end(), p, p + 3);
        lists.tangents.insert(lists.tangents.end(), t, t + 3);
        lists.uv1.insert(lists.uv1.end(), uvA, uvA + 2);
        lists.uv2.insert(lists.uv2.end(), uvB, uvB + 2);
        // On a closed curve the arrival test waits until the march has left the start by more than
        // 4 * f * e; otherwise it could end at the first point.
        if (closedCurve && std::sqrt(KxSqrDistance(p, start, 3)) > 4 * f * e)
            closedCurve = false;
        // stallFrom moves only when the march gets clear of it, so slow creeping around one place
        // adds up as well.
        if (std::sqrt(KxSqrDistance(p, stallFrom, 3)) < 1000 * minSize) {
            if (++stall >= 50)
                return false;
        } else {
            stall = 0;
            std::copy_n(p, 3, stallFrom);
        }
    }
    return false;
}

bool KxTraceSrfIntersection(const KxsrfSIDE& s1, const KxsrfSIDE& s2, KxsrfTRACE& lists, const double* target,
                            bool closedCurve, Kxtolerances& tol, bool orientationFree, double step)
{
    if (!s1.srf || !s2.srf || lists.points.size() < 3 || lists.tangents.size() < 3 || lists.uv1.size() < 2 ||
        lists.uv2.size() < 2)
        return false;
    if (s1.srf->ParallelogramP(1e-7) && s2.srf->ParallelogramP(1e-7))
        return true;
    lists.CutToStart();
    double e = 0.0;
    if (step > 0.0) {
        // The longest step of the first march, 200 * e, is then exactly step; the retries allow a
        // half, a quarter and an eighth of it.
        e = step / 200;
    } else {
        const double size = std::min(s1.srf->CtlptBoxSize(), s2.srf->CtlptBoxSize());
        // The accuracy must be read between push and pop, while the tolerances are set to the
        // smaller surface's size.
        tol.PushSize(std::max(size, tol.ComputationalAccuracy));
        e = tol.CompAcc() * std::max(size, tol.ComputationalAccuracy);
        tol.PopFirstStack();
        const double d = std::sqrt(KxSqrDistance(&lists.points[0], target, 3));
        // Caps the longest first step at a fifth of the distance: d = 10 gives e <= 0.01 and 200 *
        // e <= 2. Closed curves are left out because their start and target may coincide.
        if (!closedCurve && e > d / 1000)
            e = d / 1000;
    }
    if (!(e > 0.0))
        return false;
    double f = 200;
    bool ok = KxMarchSrfIntersection(s1, s2, lists, target, e, f, closedCurve, orientationFree, tol);
    for (int retry = 0; retry < 3 && (!ok || lists.Count() < 5); ++retry) {
        lists.CutToStart();
        f /= 2;
        ok = KxMarchSrfIntersection(s1, s2, lists, target, e, f, closedCurve, orientationFree, tol);
    }
    return ok;
}
