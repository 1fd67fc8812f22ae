/*
 * Turns the chart of an intersection node, its points along the curve, into a B-spline or into
 * single points with tangents. KxXtIntPrepareChart comes first: it fills the table kept in the
 * node with points, tangents, parameters and scales, and for two usable surfaces adds denser
 * points pulled onto both by KxXtIntRefinePt. KxXtIntFitCrv then fits a cubic through the densest
 * set, while KxXtIntEvalPtTan works between the chart's own points. KxXtIntToDbPts puts a trace
 * between the model surfaces before this route. As the table changes behind a const node, two
 * threads must not work on one node at once.
 */
#include "translators/xt/KxxtINTchart.h"

#include "foundation/Kxattri.h"
#include "foundation/KxgeomPRIM.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/Kxvec3.h"
#include "foundation/KxvecMATH.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxbsplKNOTS.h"
#include "geometry/KxcrvFIT.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "translators/xt/KxxtBLEND.h"
#include "translators/xt/KxxtCODES.h"
#include "translators/xt/KxxtENTITY.h"
#include "translators/xt/KxxtSURFACE.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>
#include <string>

namespace
{

using VEC = KxxtVEC;
using kxvec3::Cross;
using kxvec3::Dot;
using kxvec3::Len;
using kxvec3::Sub;

// Serves both as the least length of a normals' cross product that still gives a direction and as
// the least size for the tolerance scope.
constexpr double kMinSize = 1e-10;
constexpr double kRefineTol = 1e-10; // squared gap between the feet that counts as on both
// Also a squared gap: feet up to about 3.2e-4 apart are still accepted when the refinement stops
// short of kRefineTol.
constexpr double kRefineResidual = 1e-7;
constexpr double kSameParam = 1e-5; // evaluation at a chart parameter gives its point
constexpr double kHugeChordal = 100000.0;

// The index counts points, not doubles, and is not checked against the length.
VEC At(const std::vector<double>& v, size_t i)
{
    return {v[3 * i], v[3 * i + 1], v[3 * i + 2]};
}

void Put(std::vector<double>& v, size_t i, const VEC& a)
{
    std::copy(a.begin(), a.end(), v.begin() + static_cast<std::ptrdiff_t>(3 * i));
}

void Push(std::vector<double>& v, const VEC& a)
{
    v.insert(v.end(), a.begin(), a.end());
}

// Returns false and leaves the vector as it was when its length is zero or not finite; the negated
// comparison also catches NaN.
bool Unit(VEC& a)
{
    const double l = Len(a);
    if (!(l > 0) || !std::isfinite(l))
        return false;
    for (double& x : a)
        x /= l;
    return true;
}

bool SetP(double v)
{
    return v != kXtUnsetReal && std::isfinite(v);
}

bool MinusSense(int sense)
{
    return sense == 1;
}

// Looks at the type code alone, so a blend boundary that KxXtBlendBoundUsableP would refuse still
// counts here; null gives false.
bool BoundP(const KxxtSURFACE* s)
{
    return s && s->TypeCode() == kXtBlendBound;
}

// The pair is made once, from the points of the first call, and then shared; later calls get the
// same pair whatever points they pass. The reference holds as long as the table keeps that pair.
const KxxtSRFpair& PairOf(const KxxtINTSECT& c, const std::vector<double>& pts)
{
    if (!c.table.pair)
        c.table.pair = std::make_shared<const KxxtSRFpair>(c.surface[0].node, c.surface[1].node, pts.data(),
                                                           pts.size() / 3);
    return *c.table.pair;
}

bool SurfacesUsableP(const KxxtINTSECT& c, const KxxtSRFpair& pair)
{
    return c.surface[0].node && c.surface[1].node && pair.UsableP(0) && pair.UsableP(1);
}

// How many points a chart segment gets, how far its chord may stray (q) and the least cosine a
// refined tangent may make with the segment's start tangent.
struct SUBDIV {
    int k = 0;
    double q = 0.0, minCos = 0.0;
};

SUBDIV SegmentSubdiv(const KxxtINTSECT& c, const std::vector<double>& P, const std::vector<double>& T,
                     size_t i, double meanChord, bool nested)
{
    SUBDIV r;
    const size_t n = P.size() / 3;
    const double e = nested ? 1e-4 : 4e-4, d = nested ? 5e-5 : 1e-4;
    const VEC a = At(P, i), b = At(P, i + 1), ta = At(T, i), tb = At(T, i + 1);
    VEC D = Sub(b, a);
    const double L = Len(D);
    // The more the end tangents differ, the more a refined tangent may turn: 10 degrees apart
    // gives 1 - 5 * 0.0152, about 0.924. Two points alone have only estimated tangents, hence the
    // fixed 0.85.
    r.minCos = n == 2 ? 0.85 : 1.0 - std::max(0.02, 5.0 * std::fabs(1.0 - std::fabs(Dot(ta, tb))));
    if (L < 2 * e)
        return r;
    for (double& x : D)
        x /= L;
    bool fromTangents = false;
    if (n > 2) {
        const double m = Len(Cross(D, ta)), w = Len(Cross(D, tb));
        const double A = Dot(D, tb) * m + w * Dot(D, ta);
        if (std::fabs(A) > 1e-10) {
            // With one tangent nearly along the chord the triangle's height would fall to almost
            // nothing, so half the chord times the other sine stands in for it.
            r.q = m < 0.05 ? L / 2 * w : w < 0.05 ? L / 2 * m : m * L * w / A;
            r.q = std::fabs(r.q);
            r.k = std::min(static_cast<int>(std::floor(std::sqrt(r.q / d))), 10);
            fromTangents = true;
        }
    }
    // Reached with only two points or with tangents too close to the chord to tell a height; the
    // chart's own error figures then size the stray.
    if (!fromTangents) {
        const KxxtCHART* ch = c.chart.node;
        r.q = ch ? ch->chordalError : 0.0;
        // KxXtIntChartCrv catches this and returns an empty curve.
        if (SetP(r.q) && r.q > kHugeChordal)
            throw std::invalid_argument("chordal error out of range");
        // A missing or tiny chordal error is replaced by half the chord times an angle of at least
        // 0.27. Nested, L = 0.01 gives q = 0.00135 and k = floor(1.2 * sqrt(27)) = 6.
        if (!SetP(r.q) || r.q <= 1e-6) {
            const double ang = ch ? ch->angularError : kXtUnsetReal;
            r.q = SetP(ang) ? L / 2 * std::max(ang, 0.27) : L * 0.27 / 2;
        }
        r.k = static_cast<int>(std::floor(1.2 * std::sqrt(r.q / d)));
    }
    // The count is held between the segment's length in steps of e and its length in mean chords,
    // whichever way round these lie. The lower bound can lift k above the cap of 10: a segment of
    // 15 mean chords gets at least 15 if it also holds 15 steps of e.
    const double byTol = std::floor(L / e), byMean = meanChord > 0 ? std::floor(L / meanChord) : byTol;
    const double lo = std::min(byTol, byMean), hi = std::max(byTol, byMean);
    r.k = static_cast<int>(std::clamp(static_cast<double>(r.k), lo, hi));
    return r;
}

// The tangent t turned to run along ref.
VEC Along(VEC t, const VEC& ref)
{
    if (Dot(t, ref) < 0)
        for (double& x : t)
            x = -x;
    return t;
}

// Chart points refined onto both surfaces; points inserted where a chord strays from the curve.
void Refine(const KxxtINTSECT& c, const KxxtSRFpair& pair, bool nested)
{
    KxxtINTtable& tb = c.table;
    const size_t n = tb.points.size() / 3;
    // An end with a 'T' limit keeps the tangent it has, and its surface parameters stay at
    // DBL_MAX, so the first insertion after it starts without known feet.
    const bool skipFirst = c.start.node && c.start.node->type == 'T';
    const bool skipLast = c.end.node && c.end.node->type == 'T';
    std::vector<double> uvs(4 * n, DBL_MAX);
    // The feet of the last point that refined well, handed on as the start of the next projection;
    // a failed point does not disturb them.
    double prev[4] = {DBL_MAX, DBL_MAX, DBL_MAX, DBL_MAX};
    double chord = 0.0;
    for (size_t i = 0; i < n; ++i) {
        if (i > 0)
            chord += Len(Sub(At(tb.points, i), At(tb.points, i - 1)));
        if ((i == 0 && skipFirst) || (i + 1 == n && skipLast))
            continue;
        const VEC Pi = At(tb.points, i), Ti = At(tb.tangents, i);
        VEC X = Pi, t = Ti;
        double uv[4];
        std::copy(prev, prev + 4, uv);
        double gap = DBL_MAX;
        const bool ok = KxXtIntRefinePt(pair, c, X.data(), t.data(), uv, uv + 2, kRefineTol, gap);
        if (ok || gap <= kRefineResidual) {
            std::copy(uv, uv + 4, prev);
            std::copy(uv, uv + 4, uvs.begin() + static_cast<std::ptrdiff_t>(4 * i));
        }
        // Only the tangent is taken over; the chart point itself stays in place. A refinement that
        // moved more than 1e-4 may have landed on another stretch of the curve, so its tangent is
        // not used.
        if ((ok || gap <= kRefineResidual) && KxSqrDistance(X.data(), Pi.data(), 3) <= 1e-8 && n > 1) {
            const VEC Tj = At(tb.tangents, i == 0 ? 1 : i - 1);
            // The neighbour's tangent sets how much turning is believable: 10 degrees between
            // neighbours gives about 0.97, so up to some 14 degrees of correction.
            const double least =
                n == 2 ? 0.9 : 1.0 - std::max(0.02, 2.0 * std::fabs(1.0 - std::fabs(Dot(Ti, Tj))));
            if (std::fabs(Dot(t, Ti)) >= least)
                Put(tb.tangents, i, Along(t, Ti));
        }
    }
    // The scales depend on the tangents, so parameters are computed again after these changed,
    // from the same base and first scale.
    KxXtChartParams(tb.points.data(), tb.tangents.data(), static_cast<int>(n), tb.params.front(),
                    tb.scales.empty() ? 1.0 : tb.scales.front(), tb.params.data(), tb.scales.data());
    const double meanChord = n > 1 ? chord / static_cast<double>(n - 1) : 0.0;
    std::vector<double> pts, tans, params;
    for (size_t i = 0; i + 1 < n; ++i) {
        const VEC Pi = At(tb.points, i), Ti = At(tb.tangents, i), Pn = At(tb.points, i + 1);
        Push(pts, Pi);
        Push(tans, Ti);
        params.push_back(tb.params[i]);
        const SUBDIV s = SegmentSubdiv(c, tb.points, tb.tangents, i, meanChord, nested);
        VEC C = Pi, T = Ti;
        double uv[4];
        std::copy(uvs.begin() + static_cast<std::ptrdiff_t>(4 * i),
                  uvs.begin() + static_cast<std::ptrdiff_t>(4 * i + 4), uv);
        // Marches from the segment's start towards its end, with each accepted point as the base
        // of the next try.
        for (int j = 1; j <= s.k; ++j) {
            VEC D = Sub(Pn, C);
            const double L = Len(D);
            if (L < 1e-4)
                break;
            for (double& x : D)
                x /= L;
            // Keeps the tangent's share of the step pointing towards the end even where the
            // tangent runs against the chord.
            const double sign = Dot(D, T) < 0 ? -1.0 : 1.0;
            // The divisor shrinks as the march proceeds, which gives even steps on a straight run:
            // with k = 3 the tries go L/4, then a third of the remaining 3L/4, then half of the
            // remaining L/2. The factor 0.5 averages the chord and tangent directions.
            const double step = L / static_cast<double>(s.k - j + 2) * 0.5;
            VEC X;
            for (int a = 0; a < 3; ++a)
                X[static_cast<size_t>(a)] =
                    C[static_cast<size_t>(a)] +
                    step * (D[static_cast<size_t>(a)] + sign * T[static_cast<size_t>(a)]);
            VEC R = X, t = T;
            double tryUv[4];
            std::copy(uv, uv + 4, tryUv);
            double gap = DBL_MAX;
            const bool ok = KxXtIntRefinePt(pair, c, R.data(), t.data(), tryUv, tryUv + 2, kRefineTol, gap);
            const double moved = Len(Sub(R, X));
            // A point is refused when it misses the surfaces, turns too far from the start tangent
            // or jumps well beyond the expected stray. C, T and uv then stay, so the next try
            // reaches further from the last good point.
            if ((!ok && gap > kRefineResidual) || std::fabs(Dot(t, Ti)) < s.minCos ||
                (moved > 1e-6 && moved > 2.5 * s.q))
                continue;
            t = Along(t, Ti);
            // Parameters follow the try's number, not the distance covered, so they stay between
            // the segment's ends and in order even when tries are refused: k = 3 gives 1/4, 1/2
            // and 3/4.
            const double f = static_cast<double>(j) / static_cast<double>(s.k + 1);
            Push(pts, R);
            Push(tans, t);
            params.push_back((1.0 - f) * tb.params[i] + f * tb.params[i + 1]);
            C = R;
            T = t;
            std::copy(tryUv, tryUv + 4, uv);
        }
    }
    // The loop pushes just the start of each segment, so the chart's last point is added here.
    Push(pts, At(tb.points, n - 1));
    Push(tans, At(tb.tangents, n - 1));
    params.push_back(tb.params[n - 1]);
    // With nothing inserted the refined arrays stay empty, which tells KxXtIntFitCrv to use the
    // chart's points.
    if (pts.size() > tb.points.size()) {
        tb.refPoints = std::move(pts);
        tb.refTangents = std::move(tans);
        tb.refParams = std::move(params);
    }
}

// The placeholder of a curve that could not be made: the segment from a to b, a point where only
// one end (or one point twice) is known, the limits' points without either.
KxrPTR<KxgeomBSPLcrv> Placeholder(const KxxtINTSECT& c, const double* a, const double* b)
{
    const double* p = a;
    const double* q = b;
    if (!p && !q) {
        if (c.start.node && c.start.node->hvecCount > 0)
            p = c.start.node->hvec[0].data();
        if (c.end.node && c.end.node->hvecCount > 0)
            q = c.end.node->hvec[0].data();
    }
    // After this p holds the known end if there is one, so a single end gives a point curve there;
    // with none at all the point lies at the origin.
    if (!p)
        std::swap(p, q);
    KxrPTR<KxgeomBSPLcrv> crv;
    static constexpr double kOrigin[3] = {0, 0, 0};
    if (p && q && (p[0] != q[0] || p[1] != q[1] || p[2] != q[2]))
        crv = KxBsplLineSeg(p, q, 1, 3);
    else
        crv = KxBsplPointCrv(p ? p : kOrigin, 3, 1, true);
    if (!crv)
        return crv;
    // The node's index stays on the curve, so the placeholder can be told from a real curve later.
    KxAttriAdd(crv->attributes, "xtInsct", KxattriInt, KxattriVALUE::Int(c.Index()));
    KxGetMsgStream()
        .PutWarningTag()
        .PutText(u"the intersection curve could not be traced between its surfaces: its edge is kept as a "
                 u"straight placeholder")
        .PutText(u" (XT node ")
        .PutText(std::to_string(c.Index()).c_str())
        .PutText(u")")
        .EndLine();
    return crv;
}

// A node whose chart holds fewer than two points: a new table traced between the model surfaces
// from the start limit's point to the end limit's (one limit at both ends: round the ring), with
// base parameter 0 and scale 1. A trace that does not get away from its start leaves the two ends.
bool Retrace(const KxxtINTSECT& c)
{
    const KxxtLIMIT* ls = c.start.node;
    const KxxtLIMIT* le = c.end.node;
    if (!ls || !le || ls->hvecCount < 1 || le->hvecCount < 1)
        return false;
    KxxtINTtable& tb = c.table;
    double size = 1.0;
    if (!KxXtIntTracePts(c, ls->hvec[0].data(), le->hvec[0].data(), tb.points, tb.tangents, size) ||
        tb.points.size() < 6 || tb.tangents.size() != tb.points.size()) {
        // With params left empty, a later KxXtIntPrepareChart in the same mode reports failure
        // from the table without tracing again.
        tb.points.clear();
        tb.tangents.clear();
        return false;
    }
    const size_t n = tb.points.size() / 3;
    tb.params.assign(n, 0.0);
    tb.scales.assign(n - 1, 1.0);
    if (!KxXtChartParams(tb.points.data(), tb.tangents.data(), static_cast<int>(n), 0.0, 1.0,
                         tb.params.data(), tb.scales.data())) {
        // The trace's tangents follow the curve: chord lengths where they do not agree with the chords.
        tb.scales.assign(n - 1, 1.0);
        for (size_t i = 1; i < n; ++i)
            tb.params[i] = tb.params[i - 1] + Len(Sub(At(tb.points, i), At(tb.points, i - 1)));
    }
    return true;
}

} // namespace

// Each round drops p onto both surfaces, then moves it to the line where the tangent planes at the
// two feet meet, until the squared gap between the feet is below tol. p and t are overwritten even
// when it fails, so callers pass copies; uv1 and uv2 carry the feet from round to round.
bool KxXtIntRefinePt(const KxxtSRFpair& pair, const KxxtINTSECT& c, double p[3], double t[3], double uv1[2],
                     double uv2[2], double tol, double& sqrGap)
{
    sqrGap = DBL_MAX;
    for (int round = 0; round < 50; ++round) {
        double F1[3], F2[3], N1[3], N2[3];
        if (!pair.Project(0, p, kXtNoDistanceHint, uv1, F1, N1) ||
            !pair.Project(1, p, kXtNoDistanceHint, uv2, F2, N2)) {
            // Clears the gap of an earlier round, which a caller could otherwise take for a near
            // miss.
            sqrGap = DBL_MAX;
            return false;
        }
        const KxxtSURFACE* s1 = c.surface[0].node;
        const KxxtSURFACE* s2 = c.surface[1].node;
        for (int i = 0; i < 3; ++i) {
            // Normals of reversed surfaces are turned so that their cross product runs the node's
            // way; two reversed surfaces cancel out.
            if (s1 && MinusSense(s1->sense))
                N1[i] = -N1[i];
            if (s2 && MinusSense(s2->sense))
                N2[i] = -N2[i];
        }
        sqrGap = KxSqrDistance(F1, F2, 3);
        double K[3];
        KxCrossProduct(K, N1, N2);
        const double kLen = KxVecLength(K, 3);
        if (sqrGap < tol) {
            for (int i = 0; i < 3; ++i)
                p[i] = 0.5 * (F1[i] + F2[i]);
            // With parallel normals the cross product gives no direction, and t keeps the value it
            // came with.
            if (kLen > kMinSize)
                for (int i = 0; i < 3; ++i)
                    t[i] = K[i] / kLen;
            return true;
        }
        double X[3], u[3];
        if (KxPlanePlaneIntersect(F1, N1, F2, N2, X, u)) {
            std::copy(X, X + 3, p);
            std::copy(u, u + 3, t);
        } else {
            // The tangent planes do not meet in a line here, so the midpoint of the feet is the
            // next guess.
            for (int i = 0; i < 3; ++i)
                p[i] = 0.5 * (F1[i] + F2[i]);
            if (kLen > kMinSize)
                for (int i = 0; i < 3; ++i)
                    t[i] = K[i] / kLen;
        }
        if (!std::isfinite(p[0] + p[1] + p[2]))
            return false;
    }
    // Out of rounds: sqrGap holds the last gap measured, by which callers may still accept the
    // point.
    return false;
}

// Each parameter is the one before plus the scale times the chord. With base 0, scale 1, two
// chords of length 1 and a middle tangent whose cosines are 1 to the first and 0.8 to the second,
// the scale becomes 1.25 and the parameters are 0, 1 and 2.25. The arrays are filled to the end
// even when false is returned; scales, if given, needs count - 1 places.
bool KxXtChartParams(const double* points, const double* tangents, int count, double base, double scale,
                     double* params, double* scales)
{
    if (count < 1)
        return false;
    bool ok = true;
    params[0] = base;
    double s = scale;
    for (int i = 1; i < count; ++i) {
        if (i > 1 && i - 1 < count - 1) {
            // The interior point i - 1 turns the scale by the ratio of its tangent's cosines.
            const double* P0 = points + 3 * (i - 2);
            const double* P1 = points + 3 * (i - 1);
            const double* P2 = points + 3 * i;
            VEC dp = {P1[0] - P0[0], P1[1] - P0[1], P1[2] - P0[2]};
            VEC dn = {P2[0] - P1[0], P2[1] - P1[1], P2[2] - P1[2]};
            const VEC T = {tangents[3 * (i - 1)], tangents[3 * (i - 1) + 1], tangents[3 * (i - 1) + 2]};
            if (Unit(dp) && Unit(dn)) {
                const double f = Dot(T, dp), g = Dot(T, dn);
                // A tangent square to the next chord, or agreeing with only one of its two chords,
                // gives no usable ratio; the old scale is carried on.
                if (std::fabs(g) < DBL_MIN || f * g < 0)
                    ok = false;
                else
                    s *= f / g;
            } else {
                ok = false;
            }
        }
        if (scales && i - 1 < count - 1)
            scales[i - 1] = s;
        params[i] = params[i - 1] + s * std::sqrt(KxSqrDistance(points + 3 * (i - 1), points + 3 * i, 3));
    }
    return ok;
}

bool KxXtIntPrepareChart(const KxxtINTSECT& c, bool closed, bool nested)
{
    KxxtINTtable& tb = c.table;
    // The table holds one mode at a time, 1 for nested and 2 for plain, so switching between
    // fitting and evaluating builds it anew. Empty params under a matching state record an earlier
    // failure.
    const int state = nested ? 1 : 2;
    if (tb.state == state)
        return !tb.params.empty();
    // The surface pair depends on neither mode, so it outlives the reset.
    const std::shared_ptr<const KxxtSRFpair> keep = tb.pair;
    tb = KxxtINTtable{};
    tb.state = state;
    tb.pair = keep;
    const KxxtCHART* ch = c.chart.node;
    const size_t n = ch ? ch->points.size() / 3 : 0;
    if (n < 2)
        return Retrace(c);
    tb.points.assign(ch->points.begin(), ch->points.begin() + static_cast<std::ptrdiff_t>(3 * n));
    for (double x : tb.points)
        if (!std::isfinite(x)) {
            tb.points.clear();
            return false;
        }
    tb.tangents.assign(3 * n, 0.0);
    KxPolylineTangents(tb.points.data(), static_cast<int>(n), 3, tb.tangents.data());
    if (!closed) {
        if (const KxxtLIMIT* s = c.start.node; s && s->type == 'T' && s->hvecCount >= 2) {
            // A coincident pair of limit points leaves the polyline's tangent, but the end point
            // is still put at the limit.
            VEC d = Sub(s->hvec[1], s->hvec[0]);
            if (Unit(d))
                Put(tb.tangents, 0, d);
            Put(tb.points, 0, s->hvec[0]);
        }
        if (const KxxtLIMIT* e = c.end.node; e && e->type == 'T' && e->hvecCount >= 2) {
            // The difference is taken the other way round than at the start, so that both end
            // tangents run in the curve's direction.
            VEC d = Sub(e->hvec[0], e->hvec[1]);
            if (Unit(d))
                Put(tb.tangents, n - 1, d);
            Put(tb.points, n - 1, e->hvec[0]);
        }
    } else if (n > 2) {
        const double lFirst = Len(Sub(At(tb.points, 1), At(tb.points, 0)));
        const double lLast = Len(Sub(At(tb.points, n - 1), At(tb.points, n - 2)));
        const VEC t0 = At(tb.tangents, 0), tl = At(tb.tangents, n - 1);
        // Both ends of a ring share one tangent, so it closes without a kink. Each end is weighted
        // by the other end's chord, so the shorter chord counts more: first chord 1 and last chord
        // 3 give weights 3 and 1.
        VEC m = {lLast * t0[0] + lFirst * tl[0], lLast * t0[1] + lFirst * tl[1],
                 lLast * t0[2] + lFirst * tl[2]};
        if (Unit(m)) {
            Put(tb.tangents, 0, m);
            Put(tb.tangents, n - 1, m);
        }
    }
    tb.params.assign(n, 0.0);
    tb.scales.assign(n - 1, 1.0);
    if (!KxXtChartParams(tb.points.data(), tb.tangents.data(), static_cast<int>(n), ch->baseParameter,
                         ch->baseScale, tb.params.data(), tb.scales.data())) {
        tb.params.clear();
        return false;
    }
    // A chart along a blend boundary is used as it stands, without refinement.
    if (c.surface[0].node && c.surface[1].node && !BoundP(c.surface[0].node) && !BoundP(c.surface[1].node)) {
        const KxxtSRFpair& pair = PairOf(c, tb.points);
        if (SurfacesUsableP(c, pair))
            Refine(c, pair, nested);
    }
    return true;
}

// Needs a table already filled by KxXtIntPrepareChart; fewer than two points give an empty result.
KxrPTR<KxgeomBSPLcrv> KxXtIntFitCrv(const KxxtINTSECT& c)
{
    const KxxtINTtable& tb = c.table;
    const bool refined = !tb.refPoints.empty();
    const std::vector<double>& P = refined ? tb.refPoints : tb.points;
    const std::vector<double>& T = refined ? tb.refTangents : tb.tangents;
    const std::vector<double>& t = refined ? tb.refParams : tb.params;
    const int n = static_cast<int>(P.size() / 3);
    if (n < 2 || T.size() != P.size())
        return {};
    const KxxtCHART* ch = c.chart.node;
    // A tenth of the chart's chordal error within fixed bounds: 1e-4 gives 1e-5, while 1e-3 is cut
    // to 2e-5.
    const double tol = ch && SetP(ch->chordalError) ? std::clamp(0.1 * ch->chordalError, 1e-6, 2e-5) : 1e-6;
    const bool bound = BoundP(c.surface[0].node) || BoundP(c.surface[1].node);
    // Chart parameters reach the fit only if they strictly increase; a negative scale, for one,
    // makes them fall, and the fit then runs without them.
    bool increasing = !bound && t.size() == P.size() / 3;
    for (size_t i = 1; increasing && i < t.size(); ++i)
        increasing = t[i] > t[i - 1];
    KxrPTR<KxgeomBSPLcrv> crv;
    try {
        crv = KxFitCubicBspl3D(P.data(), T.data(), n, tol, increasing ? t.data() : nullptr);
        if (crv && !increasing && !bound && crv->RemoveKnots(KxGetTolerances()) == -1)
            crv = nullptr;
    } catch (const std::invalid_argument&) {
        crv = nullptr;
    }
    if (crv && crv->ValidP())
        return crv;
    // When the fit fails, a straight segment between the end points takes its place, stretched to
    // the chart's parameter range where that is usable.
    crv = KxBsplLineSeg(P.data(), P.data() + 3 * (n - 1), 1, 3);
    if (crv && increasing && t.back() - t.front() > KxGetTolerances().SameKnotTolerance) {
        crv->Reparam(t.front(), t.back());
        crv->ClearBreakpoints();
    }
    return crv && crv->ValidP() ? crv : KxrPTR<KxgeomBSPLcrv>();
}

// Judges from the node alone without building the table, so a later evaluation can still fail.
bool KxXtIntEvaluableP(const KxxtINTSECT& c)
{
    if (c.chart.node && c.chart.node->points.size() / 3 > 1)
        return true;
    const KxxtSURFACE* s1 = c.surface[0].node;
    const KxxtSURFACE* s2 = c.surface[1].node;
    if ((s1 && KxXtBlendBoundUsableP(*s1)) || (s2 && KxXtBlendBoundUsableP(*s2)))
        return true;
    return s1 && s2 && s1 != s2 && KxXtSurfaceConvertibleP(*s1) && KxXtSurfaceConvertibleP(*s2) &&
           c.start.node && c.end.node;
}

// Writes the point to out[0..2] and the tangent to out[3..5]. A parameter beyond the chart's range
// is moved to the nearer end; reversed sense turns only the tangent.
bool KxXtIntEvalPtTan(const KxxtINTSECT& c, double t, double out[6])
{
    const bool closed = c.start.node && c.start.node->type == 'H';
    if (!std::isfinite(t) || !KxXtIntPrepareChart(c, closed, false))
        return false;
    const KxxtINTtable& tb = c.table;
    const size_t n = tb.params.size();
    if (n < 2 || tb.scales.size() + 1 != n)
        return false;
    size_t b = 0;
    if (t <= tb.params.front()) {
        t = tb.params.front();
    } else if (t >= tb.params.back()) {
        b = n - 2;
        t = tb.params.back();
    } else {
        // The first parameter above t closes the segment, so the one before opens it: 0, 1, 2.25
        // with t = 1.5 gives b = 1.
        b = static_cast<size_t>(std::upper_bound(tb.params.begin(), tb.params.end(), t) - tb.params.begin()) -
            1;
        b = std::min(b, n - 2);
    }
    const VEC Pb = At(tb.points, b), Pn = At(tb.points, b + 1), Tb = At(tb.tangents, b),
              Tn = At(tb.tangents, b + 1);
    VEC P, T;
    const auto finish = [&]() {
        const double sign = MinusSense(c.sense) ? -1.0 : 1.0;
        for (int i = 0; i < 3; ++i) {
            out[i] = P[static_cast<size_t>(i)];
            out[3 + i] = sign * T[static_cast<size_t>(i)];
        }
        return true;
    };
    if (std::fabs(t - tb.params[b]) < kSameParam) {
        P = Pb;
        T = Tb;
        return finish();
    }
    if (std::fabs(t - tb.params[b + 1]) < kSameParam) {
        P = Pn;
        T = Tn;
        return finish();
    }
    const double g0 = tb.scales[b];
    if (!(std::fabs(g0) > 0))
        return false;
    // Dividing by the scale turns parameter steps back into lengths from the two ends: on the
    // segment from 1 to 2.25 with scale 1.25, t = 1.5 gives s = 0.4 and h = 0.6.
    const double s = (t - tb.params[b]) / g0, h = (tb.params[b + 1] - t) / g0;
    VEC d = Sub(Pn, Pb);
    const double l = Len(d);
    if (!(l > 0))
        return false;
    for (double& x : d)
        x /= l;
    const double g = s + h, r = s / g;
    T = {(1 - r) * Tb[0] + r * Tn[0], (1 - r) * Tb[1] + r * Tn[1], (1 - r) * Tb[2] + r * Tn[2]};
    if (!Unit(T))
        T = Tb;
    const bool onSurfaces = c.surface[0].node && c.surface[1].node && !BoundP(c.surface[0].node) &&
                            !BoundP(c.surface[1].node) && SurfacesUsableP(c, PairOf(c, tb.points));
    if (onSurfaces) {
        // Parallel end tangents mean a straight stretch, where interpolation serves without any
        // projection.
        if (Len(Cross(Tb, Tn)) < 1e-7) {
            for (size_t i = 0; i < 3; ++i)
                P[i] = (1 - r) * Pb[i] + r * Pn[i];
            T = Tb;
            return finish();
        }
        // The foot on the chord of a triangle with sides s and h: 0.4 and 0.6 over a chord of 1
        // give 0.4. If the sides are too short to meet, the chord is divided in their proportion.
        const double m = l > g ? l * s / g : ((s * s - h * h) / l + l) / 2;
        VEC X = {Pb[0] + m * d[0], Pb[1] + m * d[1], Pb[2] + m * d[2]};
        // PairOf has filled the pair while onSurfaces was being worked out.
        const KxxtSRFpair& pair = *tb.pair;
        double uv[4] = {DBL_MAX, DBL_MAX, DBL_MAX, DBL_MAX};
        for (int round = 0; round < 10; ++round) {
            VEC R = X, tr = T;
            double gap = DBL_MAX;
            const bool ok = KxXtIntRefinePt(pair, c, R.data(), tr.data(), uv, uv + 2, kRefineTol, gap);
            if (!ok && gap > 1e-5)
                return false;
            P = R;
            T = Along(tr, T);
            if (KxSqrDistance(R.data(), X.data(), 3) < 1e-10)
                break;
            // Refinement may slide the point along the curve, so the next guess is shifted back
            // along the chord to the wanted station. The loop ends once a refinement moves the
            // guess by less than 1e-5.
            const double along = Dot(Sub(X, R), d);
            X = {R[0] + along * d[0], R[1] + along * d[1], R[2] + along * d[2]};
        }
        return finish();
    }
    // Between the chart points on the arc their tangents suggest.
    VEC q1 = Cross(d, Tb);
    // A start tangent along the chord spans no plane, so the end tangent is tried; if both lie
    // along it, the point stays on the chord.
    if (!Unit(q1)) {
        q1 = Cross(Tn, d);
        if (!Unit(q1)) {
            for (size_t i = 0; i < 3; ++i)
                P[i] = (1 - r) * Pb[i] + r * Pn[i];
            return finish();
        }
    }
    VEC q2 = Cross(d, T);
    if (!Unit(q2))
        q2 = q1;
    if (Dot(q2, q1) < 0)
        for (double& x : q2)
            x = -x;
    double cc, o;
    if (g < l) {
        cc = l * s / g;
        o = 0.0;
    } else {
        cc = ((s * s - h * h) / l + l) / 2;
        o = std::sqrt(std::fabs(s * s - cc * cc));
    }
    const VEC e = Cross(q1, d);
    // The angle by which the plane of the chord and the blended tangent is turned from the first
    // plane; the offset below is rotated by it and so lies in the blended tangent's plane.
    const double theta = std::atan2(Dot(q2, e), Dot(q2, q1));
    for (size_t i = 0; i < 3; ++i)
        P[i] = Pb[i] + cc * d[i] + o * (std::cos(-theta) * e[i] + std::sin(-theta) * q1[i]);
    return finish();
}

KxrPTR<KxgeomBSPLcrv> KxXtIntChartCrv(const KxxtINTSECT& c, const double* a, const double* b, bool flag)
{
    const bool closed = c.start.node && c.start.node->type == 'H';
    KxrPTR<KxgeomBSPLcrv> crv;
    try {
        if (KxXtIntPrepareChart(c, closed, true))
            crv = KxXtIntFitCrv(c);
        // Reversal comes before trimming, so that a and b are met in the direction the curve will
        // keep.
        if (crv && MinusSense(c.sense))
            crv->Reverse();
        if (crv && a && b) {
            Kxtolerances& tol = KxGetTolerances();
            // Equal ends ask for the whole ring, so the trim gets a true flag whatever the caller
            // passed.
            const bool ring = a == b || (a[0] == b[0] && a[1] == b[1] && a[2] == b[2]);
            if (ring || closed) {
                const KxtolSIZEscope scope(tol, std::max(crv->CtlptBoxSize(), kMinSize));
                crv = crv->TrimToPts(a, b, tol, flag || ring);
            } else {
                crv = crv->TrimToPts(a, b, tol, flag);
            }
        }
    } catch (const std::invalid_argument&) {
        crv = nullptr;
    }
    return crv && crv->ValidP() ? crv : KxrPTR<KxgeomBSPLcrv>();
}

KxrPTR<KxgeomBSPLcrv> KxXtIntToDbPts(const KxxtINTSECT& c, const double* a, const double* b, bool flag)
{
    const KxxtSURFACE* s1 = c.surface[0].node;
    const KxxtSURFACE* s2 = c.surface[1].node;
    const bool bound = (s1 && KxXtBlendBoundUsableP(*s1)) || (s2 && KxXtBlendBoundUsableP(*s2));
    // Traced between the model surfaces first: the trace holds the curve on both surfaces within
    // a millionth of its size, closer than a fit through the chart's points within the chart's
    // own accuracy.
    if (KxrPTR<KxgeomBSPLcrv> traced = KxXtIntersectionCrv(c, a, b); traced || bound)
        return traced;
    return KxXtIntChartCrv(c, a, b, flag);
}

// The curve makers above do not fall back to this themselves, so a caller can tell a failed curve
// from a placeholder.
KxrPTR<KxgeomBSPLcrv> KxXtIntPlaceholder(const KxxtINTSECT& c, const double* a, const double* b)
{
    return Placeholder(c, a, b);
}
