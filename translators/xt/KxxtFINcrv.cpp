#include "translators/xt/KxxtFINcrv.h"

#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "geometry/KxcrvSAMPLE.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxpowerBASIS.h"
#include "geometry/KxquadFIT.h"
#include "translators/xt/KxxtCURVE.h"
#include "translators/xt/KxxtENTITY.h"
#include "translators/xt/KxxtPROJECT.h"
#include "translators/xt/KxxtSURFACE.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace
{

constexpr double kTwoPi = 6.28318530717958647692;
constexpr double kHalfPi = 1.57079632679489661923;
// Samples of a fin curve's trace per span of its 2D curve, and in all at least and at most.
constexpr int kTracePerSpan = 8;
constexpr int kTraceMin = 16;
constexpr int kTraceMax = 400;
// A span of a trace is halved while its middle keeps off its chord by more than this part of the
// chord's length and this part of the whole trace's, in at most so many rounds and up to so many
// samples.
constexpr double kTraceSagitta = 0.01;
constexpr double kTraceOffOfLength = 1e-4;
constexpr int kTraceRounds = 12;
constexpr size_t kTraceRefinedMax = 20000;

// The angle a brought into [low, low + 2 pi).
double Wrapped(double a, double low)
{
    return low + KxAngle0To2Pi(a - low);
}

// The samples of one periodic coordinate made to run on without a jump, then moved by whole turns
// so that they start inside [low, low + 2 pi) as far as tolerance t allows.
void RunOn(std::vector<double>& uv, size_t k, double low, double t)
{
    const size_t n = uv.size() / 2;
    uv[k] = Wrapped(uv[k], low);
    if (uv[k] > low + kTwoPi - t)
        uv[k] -= kTwoPi;
    for (size_t j = 1; j < n; ++j)
        uv[2 * j + k] = KxAngleNear(uv[2 * (j - 1) + k], uv[2 * j + k]);
    double lo = uv[k], hi = uv[k];
    for (size_t j = 0; j < n; ++j)
        lo = std::min(lo, uv[2 * j + k]), hi = std::max(hi, uv[2 * j + k]);
    double shift = 0.0;
    if (lo < low - t)
        shift = kTwoPi;
    else if (hi > low + kTwoPi + t && lo - kTwoPi >= low - t)
        shift = -kTwoPi;
    for (size_t j = 0; j < n; ++j)
        uv[2 * j + k] += shift;
}

// An edge along a seam of coordinate k (its samples keep that coordinate within t): onto the low
// side of the seam when the half-edge runs the way the face's boundary runs there, else the high
// side. Along the low side of u the boundary runs towards lower v (the face on its left seen from
// the natural normal); along the low side of v towards higher u.
void OntoSeamSide(std::vector<double>& uv, size_t k, double low, double t, bool frontNatural, bool against)
{
    const size_t n = uv.size() / 2;
    double lo = uv[k], hi = uv[k];
    for (size_t j = 0; j < n; ++j)
        lo = std::min(lo, uv[2 * j + k]), hi = std::max(hi, uv[2 * j + k]);
    if (hi - lo > t || n < 2)
        return;
    const size_t o = 1 - k;
    double along = uv[2 * (n - 1) + o] - uv[o];
    if (against)
        along = -along;
    const bool lowSide = (k == 0 ? along < 0 : along > 0) == frontNatural;
    double s = Wrapped(0.5 * (lo + hi), low);
    if (s > low + kTwoPi - t)
        s -= kTwoPi;
    const double target = lowSide ? s : s + kTwoPi;
    const double shift = target - 0.5 * (lo + hi);
    for (size_t j = 0; j < n; ++j)
        uv[2 * j + k] += shift;
}

// The angle of samples where it is not defined (a pole, an apex) from their neighbours: each from
// the sample before it, leading ones from the first sample that has one.
void FillUndefined(std::vector<double>& uv, const std::vector<bool>& undefined)
{
    const size_t n = undefined.size();
    size_t first = n;
    for (size_t j = 0; j < n && first == n; ++j)
        if (!undefined[j])
            first = j;
    if (first == n)
        return;
    for (size_t j = 0; j < first; ++j)
        uv[2 * j] = uv[2 * first];
    for (size_t j = first + 1; j < n; ++j)
        if (undefined[j])
            uv[2 * j] = uv[2 * (j - 1)];
}

} // namespace

KxrPTR<KxgeomBSPLcrv> KxXtProjectFinCurve(const KxxtANALYform& form, const KxgeomBSPLcrv& edgeCurve,
                                          double scale, bool seamEdge, bool frontNatural, bool against)
{
    if (!edgeCurve.ValidP() || !(scale > 0))
        return {};
    std::vector<double> params, pts;
    const int minimum = std::clamp(edgeCurve.N() + 1, 5, kTraceMax);
    const int n = KxCrvSampleParams(edgeCurve, 1.5f, 0.0, minimum, &params, &pts);
    if (n < 2 || params.size() < static_cast<size_t>(n) || pts.size() < 3 * static_cast<size_t>(n))
        return {};
    const size_t count = static_cast<size_t>(n);
    std::vector<double> uv(2 * count);
    std::vector<bool> undefined(count, false);
    double box[6] = {HUGE_VAL, HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (size_t j = 0; j < count; ++j) {
        double p[3], foot[3], normal[3], dist = kXtNoDistanceHint;
        for (size_t k = 0; k < 3; ++k) {
            p[k] = pts[3 * j + k] * scale;
            box[k] = std::min(box[k], p[k]);
            box[k + 3] = std::max(box[k + 3], p[k]);
        }
        if (!KxXtProjectPt(form, p, &uv[2 * j], foot, normal, dist))
            return {};
        // Where the parallels shrink to a point the angle means nothing.
        const double v = uv[2 * j + 1];
        if (form.code == 53)
            undefined[j] = std::abs(std::abs(v) - kHalfPi) < 1e-9;
        else if (form.code == 52)
            undefined[j] = std::abs(form.radius + v * form.sinHalfAngle / form.cosHalfAngle) <= 1e-12 * scale;
    }
    Kxtolerances& tol = KxGetTolerances();
    const double size = std::max({1e-10, box[3] - box[0], box[4] - box[1], box[5] - box[2]});
    // Parameter tolerances: an angle the accuracy of the edge's size over the radius, a length the
    // accuracy of the samples' range.
    const auto tolerance = [&](size_t k, double radius) {
        if (radius > 0)
            return tol.CompAcc() * size / radius;
        double lo = uv[k], hi = uv[k];
        for (size_t j = 0; j < count; ++j)
            lo = std::min(lo, uv[2 * j + k]), hi = std::max(hi, uv[2 * j + k]);
        return tol.CompAcc() * std::max(1e-10, hi - lo);
    };
    const bool uPeriodic = form.code >= 51 && form.code <= 54;
    const bool vPeriodic = form.code == 54 && form.radius >= form.minorRadius;
    double radius[2] = {-1.0, -1.0};
    switch (form.code) {
    case 51:
    case 52:
        radius[0] = form.radius;
        break;
    case 53:
        radius[0] = radius[1] = form.radius;
        break;
    case 54:
        radius[0] = std::abs(form.radius + form.minorRadius);
        radius[1] = form.minorRadius;
        break;
    default:
        break;
    }
    FillUndefined(uv, undefined);
    const double tu = tolerance(0, radius[0]), tv = tolerance(1, radius[1]);
    if (uPeriodic) {
        RunOn(uv, 0, 0.0, tu);
        if (seamEdge)
            OntoSeamSide(uv, 0, 0.0, tu, frontNatural, against);
    }
    if (vPeriodic) {
        RunOn(uv, 1, -0.5 * kTwoPi, tv);
        if (seamEdge)
            OntoSeamSide(uv, 1, -0.5 * kTwoPi, tv, frontNatural, against);
    }
    for (double x : uv)
        if (!std::isfinite(x))
            return {};
    std::vector<double> tangents(2 * count);
    KxPolylineTangents(uv.data(), n, 2, tangents.data());
    for (double x : tangents)
        if (!std::isfinite(x))
            return {};
    const KxtolSIZEscope sized(tol, size);
    const KxtolPARAMscope ranged(tol, std::max(1e-10, std::max(tu, tv) / std::max(tol.CompAcc(), 1e-300)));
    KxrPTR<KxgeomBSPLcrv> fitted(KxFitQuadBspl2D(uv.data(), tangents.data(), params.data(), n,
                                                 std::max(tu, 1e-12), std::max(tv, 1e-12), tol));
    if (!fitted || !fitted->ValidP())
        return {};
    return fitted;
}

namespace
{

// The surface-parameter curve of a half-edge's fin curve (directly, or as the basis of a trimmed
// curve), with the trimmed curve's parameter range when there is one.
const KxxtSPcrv* FinSpCurve(const KxxtHEDGE& h, double range[2], bool& trimmed)
{
    trimmed = false;
    const KxxtCURVE* c = h.curve.node;
    if (const auto* t = dynamic_cast<const KxxtTRIMcrv*>(c)) {
        range[0] = std::min(t->parm1, t->parm2);
        range[1] = std::max(t->parm1, t->parm2);
        trimmed = std::isfinite(range[0]) && std::isfinite(range[1]) && range[0] < range[1];
        c = t->basisCurve.node;
    }
    const auto* sp = dynamic_cast<const KxxtSPcrv*>(c);
    if (!sp || !sp->surface.node || !sp->bCurve.node || !sp->bCurve.node->nurbs.node)
        return nullptr;
    return sp;
}

// The traced points of one half-edge's fin curve (three doubles each, in the 2D curve's direction);
// false when it has none that can be traced.
bool TraceFin(const KxxtHEDGE& h, std::vector<double>& points)
{
    double range[2] = {0, 0};
    bool trimmed = false;
    const KxxtSPcrv* sp = FinSpCurve(h, range, trimmed);
    if (!sp)
        return false;
    const KxrPTR<KxgeomBSPLcrv> p = KxXtNurbsCrvToBspl(*sp->bCurve.node->nurbs.node, true);
    if (!p || !p->ValidP())
        return false;
    double t0 = p->RangeStart(), t1 = p->RangeEnd();
    if (trimmed) {
        t0 = std::max(t0, range[0]);
        t1 = std::min(t1, range[1]);
    }
    if (!(t1 > t0))
        return false;
    // The 2D curve may be simple where the surface is not (a straight fin curve along a seam
    // that winds round a helix): a span of the trace is halved while the surface's point at its
    // middle keeps off its chord by more than a hundredth of the chord and a ten-thousandth of the
    // whole trace.
    const auto eval = [&](double t, double* out) {
        double e[3];
        if (p->EvalDerivs(t, 0, e, false, false) != 0)
            return false;
        const double uv[2] = {e[0], e[1]};
        double s[9];
        if (!KxXtSurfaceEvalDerivs(*sp->surface.node, uv, s) || !std::isfinite(s[0] + s[1] + s[2]))
            return false;
        std::copy(s, s + 3, out);
        return true;
    };
    const int count = std::clamp(kTracePerSpan * p->N(), kTraceMin, kTraceMax);
    std::vector<double> params;
    points.clear();
    for (int i = 0; i <= count; ++i) {
        params.push_back(i == count ? t1 : t0 + (t1 - t0) * i / count);
        points.resize(points.size() + 3);
        if (!eval(params.back(), &points[points.size() - 3]))
            return false;
    }
    double length = 0;
    for (size_t i = 3; i < points.size(); i += 3)
        length += std::sqrt((points[i] - points[i - 3]) * (points[i] - points[i - 3]) +
                            (points[i + 1] - points[i - 2]) * (points[i + 1] - points[i - 2]) +
                            (points[i + 2] - points[i - 1]) * (points[i + 2] - points[i - 1]));
    const double least = kTraceOffOfLength * length;
    for (int round = 0; round < kTraceRounds && params.size() < kTraceRefinedMax; ++round) {
        std::vector<double> moreParams{params.front()};
        std::vector<double> morePoints(points.begin(), points.begin() + 3);
        bool split = false;
        for (size_t i = 0; i + 1 < params.size(); ++i) {
            const double* a = &points[3 * i];
            const double* b = &points[3 * i + 3];
            const double tm = 0.5 * (params[i] + params[i + 1]);
            double m[3];
            if (!eval(tm, m))
                return false;
            double chord = 0, off = 0;
            for (int d = 0; d < 3; ++d) {
                chord += (b[d] - a[d]) * (b[d] - a[d]);
                const double mid = 0.5 * (a[d] + b[d]) - m[d];
                off += mid * mid;
            }
            if (off > kTraceSagitta * kTraceSagitta * chord && off > least * least &&
                params.size() + moreParams.size() < kTraceRefinedMax) {
                moreParams.push_back(tm);
                morePoints.insert(morePoints.end(), m, m + 3);
                split = true;
            }
            moreParams.push_back(params[i + 1]);
            morePoints.insert(morePoints.end(), b, b + 3);
        }
        params = std::move(moreParams);
        points = std::move(morePoints);
        if (!split)
            break;
    }
    return true;
}

// The first half-edge of the edge whose fin curve can be traced, with its points.
const KxxtHEDGE* TracedFin(const KxxtEDGE& e, std::vector<double>& points)
{
    const KxxtHEDGE* h = e.halfedge.node;
    for (const KxxtHEDGE* c : {h, h ? static_cast<const KxxtHEDGE*>(h->other.node) : nullptr})
        if (c && TraceFin(*c, points))
            return c;
    return nullptr;
}

double Dist(const double* a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

} // namespace

bool KxXtTolerantEdgeP(const KxxtEDGE& e)
{
    std::vector<double> points;
    return !e.curve.node && TracedFin(e, points) != nullptr;
}

KxrPTR<KxgeomBSPLcrv> KxXtTolerantEdgeCurve(const KxxtEDGE& e, const double* a, const double* b)
{
    std::vector<double> points;
    const KxxtHEDGE* h = TracedFin(e, points);
    if (!h || points.size() < 9)
        return {};
    const size_t n = points.size() / 3;
    double* first = points.data();
    double* last = points.data() + 3 * (n - 1);
    // The trace runs along its half-edge; it is turned to run from a to b, by the ends when they
    // are two points, else by the half-edge's sense.
    bool reverse = h->sense == 1;
    if (a && b && a != b && Dist(a, b) > 0)
        reverse = Dist(first, b) + Dist(last, a) < Dist(first, a) + Dist(last, b);
    if (reverse)
        for (size_t i = 0, j = n - 1; i < j; ++i, --j)
            std::swap_ranges(points.begin() + 3 * i, points.begin() + 3 * i + 3, points.begin() + 3 * j);
    if (a)
        std::copy(a, a + 3, first);
    if (b)
        std::copy(b, b + 3, last);
    // Samples that coincide (a trace along a collapsed side) are dropped.
    std::vector<double> kept(points.begin(), points.begin() + 3);
    for (size_t i = 1; i < n; ++i)
        if (Dist(&points[3 * i], &kept[kept.size() - 3]) > 1e-14 || i == n - 1) {
            if (i == n - 1 && kept.size() > 3 && Dist(&points[3 * i], &kept[kept.size() - 3]) <= 1e-14)
                kept.resize(kept.size() - 3);
            kept.insert(kept.end(), points.begin() + 3 * i, points.begin() + 3 * i + 3);
        }
    const int k = static_cast<int>(kept.size() / 3);
    if (k < 3)
        return {};
    try {
        KxrPTR<KxgeomBSPLcrv> crv =
            KxInterpCubicBsplCrv(kept.data(), k, false, false, nullptr, nullptr, nullptr);
        return crv && crv->ValidP() ? crv : KxrPTR<KxgeomBSPLcrv>();
    } catch (const std::invalid_argument&) {
        return {};
    }
}
