/*
 * Finds where two curves meet or come close and appends parameter pairs to the caller's list.
 * KxCrvCrvIntersect drops curves whose boxes lie apart and then chooses by degree: two polylines
 * are compared segment by segment, while other pairs are sampled, near samples become start pairs,
 * and KxCrvCrvClosestFromSamples refines and merges them. In a result, s belongs to the first
 * curve and t to the second. For a stretch where segments overlap, flags is not 0 and mid holds
 * the end parameters instead of a point.
 */
#include "geometry/KxcrvCLOSE.h"

#include "geometry/KxbsplCRVeval.h"
#include "geometry/KxcrvSAMPLE.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxgeomPRIM.h"
#include "foundation/Kxtolerances.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{

constexpr float kSampleAngle = 0.7f;

double SqrDist(const double* a, const double* b)
{
    const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return x * x + y * y + z * z;
}

// The parameter tolerance of a curve: its range on the parameter-range stack times the
// relative accuracy.
double CrvParamTol(const KxgeomBSPLcrv& c, Kxtolerances& tol)
{
    KxtolPARAMscope range(tol, c.RangeEnd() - c.RangeStart());
    return tol.ParamTol();
}

// Gathers the limits that the refinement and merging share, so they are worked out once per pair
// of curves.
KxcrvCLOSEctx MakeCtx(const KxgeomBSPLcrv& c1, const KxgeomBSPLcrv& c2, double limit, Kxtolerances& tol)
{
    KxcrvCLOSEctx ctx;
    ctx.tolS = CrvParamTol(c1, tol);
    ctx.tolT = CrvParamTol(c2, tol);
    if (limit >= 0.0) {
        ctx.sqrDistLimit = limit * limit;
    } else {
        const double d = tol.Size() * tol.MsSamePointTolerance;
        // Without a given limit, pairs up to ten times d apart are accepted, but at least 1e-4:
        // for d = 1e-6 the square is 1e-10, and the floor of 1e-8 applies.
        ctx.sqrDistLimit = std::max(100.0 * d * d, 1e-8);
    }
    ctx.range1[0] = c1.RangeStart();
    ctx.range1[1] = c1.RangeEnd();
    ctx.range2[0] = c2.RangeStart();
    ctx.range2[1] = c2.RangeEnd();
    const double r = std::max(ctx.range1[1] - ctx.range1[0], ctx.range2[1] - ctx.range2[0]);
    ctx.stepBounds[0] = -2.0 * r;
    ctx.stepBounds[1] = 2.0 * r;
    return ctx;
}

// Sample i has its parameter in params[i] and its point in the three doubles from points[3 * i].
struct SAMPLES {
    std::vector<double> params, points;
    int n = 0;
};

SAMPLES Sample(const KxgeomBSPLcrv& c)
{
    SAMPLES s;
    s.n = KxCrvSampleParams(c, kSampleAngle, 0.0, 2, &s.params, &s.points);
    return s;
}

// Point i of a degree-1 curve (weights divided out).
void Vertex(const KxgeomBSPLcrv& c, int i, double* p)
{
    c.GetCtlpt(i, p);
    // A planar curve gets z = 0, so that the distances can be computed in three dimensions
    // throughout.
    if (c.Planar2DP())
        p[2] = 0.0;
}

// (1 - x) a + x b over segment i's knot interval.
double SegLerp(const KxgeomBSPLcrv& c, int i, double x)
{
    // On degree 1 the first knot is an extra one, so segment i spans knots i + 1 and i + 2. With
    // knots 0 0 1 2 2, x = 0.25 on segment 1 gives 1.25.
    return (1.0 - x) * c.Knots().knots[i + 1] + x * c.Knots().knots[i + 2];
}

} // namespace

// Both evaluators and the context serve the whole run. The list may already hold pairs from
// earlier calls, and new ones are compared with those too.
void KxCrvCrvClosestFromSamples(const KxgeomBSPLcrv& c1, const KxgeomBSPLcrv& c2,
                                const std::vector<KxstartPAIR>& starts, std::vector<KxcrvCLOSEpair>& list,
                                bool merge, double limit, Kxtolerances& tol)
{
    if (starts.empty())
        return;
    KxbsplCRVeval e1(&c1, 2, false);
    KxbsplCRVeval e2(&c2, 2, false);
    const KxcrvCLOSEctx ctx = MakeCtx(c1, c2, limit, tol);
    for (const KxstartPAIR& start : starts) {
        KxcrvCLOSEpair r;
        KxCrvCrvClosestFrom(e1, e2, start, ctx, r);
        // The refinement may settle on a closest approach that is no contact; the limit sorts
        // those out.
        if (r.dist * r.dist > ctx.sqrDistLimit)
            continue;
        // A true result means that the pair needs no entry of its own; several starts often run
        // into the same point.
        if (KxMergeClosePair(list, r, ctx, merge))
            continue;
        r.flags = 0;
        list.push_back(r);
    }
}

// Pairs the samples X with their closest points on the segments of poly and keeps the pairs that
// are near by the standard of the sample spacing. In the output, s is on poly and t on the sampled
// curve.
void KxSegmentPairsNearSamples(KxgeomBSPLcrv& poly, int n, const double* X, const double* prm,
                               std::vector<KxstartPAIR>& out)
{
    double L = -1.0;
    // L is the largest squared gap between neighbouring samples. With fewer than two samples it
    // stays negative, and nothing is added.
    for (int i = 1; i < n; ++i)
        L = std::max(L, SqrDist(X + 3 * i, X + 3 * (i - 1)));
    const int segs = poly.N();
    const double minLen = 1e-10;
    std::vector<KxstartPAIR> entries;
    double m = 1e300;
    for (int j = 0; j < segs; ++j) {
        double P[3], Q[3];
        Vertex(poly, j, P);
        Vertex(poly, j + 1, Q);
        const double d[3] = {Q[0] - P[0], Q[1] - P[1], Q[2] - P[2]};
        const double len2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        // A segment without length has no direction, and the division by len2 would fail.
        if (len2 < minLen * minLen)
            continue;
        for (int i = 0; i < n; ++i) {
            const double* x = X + 3 * i;
            const double w[3] = {x[0] - P[0], x[1] - P[1], x[2] - P[2]};
            const double v = (w[0] * d[0] + w[1] * d[1] + w[2] * d[2]) / len2;
            KxstartPAIR e;
            e.t = prm[i];
            if (v <= 0.0) {
                e.sqrDist = SqrDist(P, x);
                e.s = poly.Breakpoint(j);
            } else if (v >= 1.0) {
                e.sqrDist = SqrDist(Q, x);
                e.s = poly.Breakpoint(j + 1);
            } else {
                // d is not a unit vector, so the squared cross product still has to be divided by
                // its squared length.
                e.sqrDist = KxPtLineCrossSqr(P, d, x) / len2;
                e.s = poly.BreakpointLerp(v, j);
            }
            m = std::min(m, e.sqrDist);
            entries.push_back(e);
        }
    }
    // Between samples the curve can come closer than the samples do, but not from arbitrarily far.
    // With gaps of 0.1, L is 0.01, and a nearest distance of 0.25 gives 0.0625 > 0.05, so the pair
    // is given up.
    if (entries.empty() || m > 5.0 * L)
        return;
    for (const KxstartPAIR& e : entries)
        if (e.sqrDist < 2.0 * L + m)
            out.push_back(e);
}

int KxPolylineCrvIntersect(KxgeomBSPLcrv& c1, KxgeomBSPLcrv& c2, std::vector<KxcrvCLOSEpair>& list,
                           bool polylineFirst, bool merge, double limit, Kxtolerances& tol)
{
    KxgeomBSPLcrv* smooth = &c1;
    KxgeomBSPLcrv* poly = &c2;
    if (polylineFirst)
        std::swap(smooth, poly);
    const SAMPLES s = Sample(*smooth);
    std::vector<KxstartPAIR> starts;
    starts.reserve(static_cast<size_t>(std::clamp((poly->N() + 1) * (s.n / 5), 10, 50)));
    KxSegmentPairsNearSamples(*poly, s.n, s.points.data(), s.params.data(), starts);
    // Remembers where the new pairs begin, so that entries already in the list are not swapped
    // below.
    const size_t first = list.size();
    // The polyline goes in first because the start pairs have s on it. The parameters are put back
    // in the caller's order afterwards.
    KxCrvCrvClosestFromSamples(*poly, *smooth, starts, list, merge, limit, tol);
    if (!polylineFirst) {
        for (size_t i = first; i < list.size(); ++i) {
            std::swap(list[i].s, list[i].t);
            // Only for an overlap does mid hold parameters; for a point its values are coordinates
            // and must stay.
            if (list[i].flags != 0)
                std::swap(list[i].mid[0], list[i].mid[1]);
        }
    }
    return 0;
}

// Compares each segment of A with each segment of B. Overlaps are reported per pair of segments
// and not joined, so a longer common stretch comes out in several entries.
int KxPolylinePolylineIntersect(KxgeomBSPLcrv& A, KxgeomBSPLcrv& B, std::vector<KxcrvCLOSEpair>& list,
                                Kxtolerances& tol)
{
    const double d = tol.AbsTol();
    for (int i = 0; i < A.N(); ++i) {
        double P0[3], P1[3];
        Vertex(A, i, P0);
        Vertex(A, i + 1, P1);
        double u[3] = {P1[0] - P0[0], P1[1] - P0[1], P1[2] - P0[2]};
        const double l1 = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
        if (!(l1 > 0.0))
            continue;
        // With unit directions a and b are lengths along the segments, which is why the segment
        // lengths are passed on with them.
        for (int k = 0; k < 3; ++k)
            u[k] /= l1;
        for (int j = 0; j < B.N(); ++j) {
            double Q0[3], Q1[3];
            Vertex(B, j, Q0);
            Vertex(B, j + 1, Q1);
            double w[3] = {Q1[0] - Q0[0], Q1[1] - Q0[1], Q1[2] - Q0[2]};
            const double l2 = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
            if (!(l2 > 0.0))
                continue;
            for (int k = 0; k < 3; ++k)
                w[k] /= l2;
            double M[3], a = 0.0, b = 0.0, g = 0.0;
            const int code = KxLineLineClosestPts(P0, u, Q0, w, true, M, &a, &b, &g);
            if (g > d)
                continue;
            if (code == 0) {
                // Replaces the lengths a and b by curve parameters; the pair counts only if both
                // calls accept.
                if (A.SegParamToKnots(i, l1, d, a) && B.SegParamToKnots(j, l2, d, b)) {
                    KxcrvCLOSEpair r;
                    r.s = a;
                    r.t = b;
                    std::copy(M, M + 3, r.mid);
                    r.dist = g;
                    list.push_back(r);
                }
                continue;
            }
            // Collinear segments: where B's ends lie on A, and A's ends on B.
            double h = 0.0, o = 0.0, p = 0.0, q = 0.0, len2 = 0.0, v[4];
            // The tolerance is divided by the length because positions here are fractions of the
            // segment. H and O tell where B's ends fall: 0 on A's segment, negative before it,
            // positive after it.
            const int H = KxPtSegParam(P0, P1, Q0, d / l1, &h, &len2, v, 3);
            const int O = KxPtSegParam(P0, P1, Q1, d / l1, &o, &len2, v, 3);
            // Both ends lie off the same side, so the segments do not overlap.
            if (H == O && H != 0)
                continue;
            KxPtSegParam(Q0, Q1, P0, d / l2, &p, &len2, v, 3);
            KxPtSegParam(Q0, Q1, P1, d / l2, &q, &len2, v, 3);
            double sStart = A.Knots().knots[i + 1], sEnd = A.Knots().knots[i + 2];
            double tStart = B.Knots().knots[j + 1], tEnd = B.Knots().knots[j + 2];
            // Flags is 2 when both segments run the same way and 1 when they run against each
            // other. The s and t ranges are both stored ascending, so with 1 the start of s
            // belongs to the end of t.
            int64_t flags = 2;
            auto la = [&](double x) { return SegLerp(A, i, x); };
            auto lb = [&](double x) { return SegLerp(B, j, x); };
            if (H == 0 && O == 0) {
                flags = o <= h ? 1 : 2;
                sStart = la(std::min(h, o));
                sEnd = la(std::max(h, o));
            } else if (H < 0 && O == 0) {
                flags = 2;
                tStart = lb(p);
                sEnd = la(o);
            } else if (H == 0 && O < 0) {
                flags = 1;
                tEnd = lb(p);
                sEnd = la(h);
            } else if (H == 0 && O > 0) {
                flags = 2;
                tEnd = lb(q);
                sStart = la(h);
            } else if (H > 0 && O == 0) {
                flags = 1;
                tStart = lb(q);
                sStart = la(o);
            } else if (H < 0 && O > 0) {
                flags = 2;
                tStart = lb(p);
                tEnd = lb(q);
            } else { // H > 0, O < 0
                flags = 1;
                tStart = lb(q);
                tEnd = lb(p);
            }
            KxcrvCLOSEpair r;
            r.s = sStart;
            r.t = tStart;
            r.mid[0] = sEnd;
            r.mid[1] = tEnd;
            r.flags = flags;
            list.push_back(r);
        }
    }
    return 0;
}

int KxCrvCrvIntersect(KxgeomBSPLcrv& c1, KxgeomBSPLcrv& c2, std::vector<KxcrvCLOSEpair>& list, bool merge,
                      Kxtolerances& tol, double limit)
{
    const double d = tol.AbsTol();
    // The boxes of the control points contain the curves, so boxes further apart than d rule out a
    // contact.
    if (!KxBoxesOverlapP(c1.GetCtlptBox(false), c2.GetCtlptBox(false), d))
        return 0;
    const bool line1 = c1.Degree() == 1, line2 = c2.Degree() == 1;
    // This branch works with the point tolerance alone; merge and limit have no effect on it.
    if (line1 && line2)
        return KxPolylinePolylineIntersect(c1, c2, list, tol);
    if (line1)
        return KxPolylineCrvIntersect(c1, c2, list, true, merge, limit, tol);
    if (line2)
        return KxPolylineCrvIntersect(c1, c2, list, false, merge, limit, tol);
    std::vector<KxstartPAIR> starts;
    {
        // The inner block releases the sample arrays before the refinement starts, as the start
        // pairs are sufficient from there on.
        const SAMPLES s1 = Sample(c1);
        const SAMPLES s2 = Sample(c2);
        starts.reserve(static_cast<size_t>(std::clamp(s1.n * s2.n / 5, 10, 50)));
        KxCloseSamplePairs(s1.n, s1.points.data(), s1.params.data(), s2.n, s2.points.data(), s2.params.data(),
                           starts);
    }
    KxCrvCrvClosestFromSamples(c1, c2, starts, list, merge, limit, tol);
    return 0;
}
