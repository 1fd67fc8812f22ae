// Evaluation of XT curve nodes and their conversion to model curves (see KxxtCURVE.h).
#include "translators/xt/KxxtCURVE.h"

#include "translators/xt/KxxtBLEND.h"

#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxvec3.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "geometry/KxbsplARC.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxbsplJOIN.h"
#include "geometry/KxbsplKNOTS.h"
#include "geometry/KxcrvFIT.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "translators/xt/KxxtBLEND.h"
#include "translators/xt/KxxtCODES.h"
#include "translators/xt/KxxtENTITY.h"
#include "translators/xt/KxxtINTchart.h"
#include "translators/xt/KxxtLN.h"
#include "translators/xt/KxxtSURFACE.h"
#include "resources/KxstringTABLE.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>
#include <span>
#include <string>
#include <vector>

namespace
{

constexpr int kStrInvalidKnots = 62536; // "無効なノット・シーケンス"

// Parameters within this of a range's end snap to it.
constexpr double kRangeSnap = 2e-5;

bool SetP(double v)
{
    return v != kXtUnsetReal && std::isfinite(v);
}

using kxvec3::FiniteP;

bool ReversedP(const KxxtCURVE& c)
{
    return c.sense == 1;
}

// The unit frame x, y = N x x of a circle or ellipse (x made square to N); false when degenerate.
bool ConicFrame(const KxxtVEC& normal, const KxxtVEC& xAxis, double* n, double* x, double* y)
{
    if (!FiniteP(normal) || !FiniteP(xAxis))
        return false;
    for (int i = 0; i < 3; ++i) {
        n[i] = normal[i];
        x[i] = xAxis[i];
    }
    return KxOrthoFrame(n, x, y) == 0;
}

// Clamps a new curve and puts it through the one validity check: null when it fails (a knot
// vector that decreases is also the warning naming the node).
KxrPTR<KxgeomBSPLcrv> Finish(KxrPTR<KxgeomBSPLcrv> crv, const KxxtENTITY& node)
{
    crv->ClearBreakpoints();
    // Knots as the file lists them, normalised (values a hair apart, runs longer than the degree
    // allows), then checked.
    if (crv->SnapKnots() == 2) {
        KxXtWarnInvalidKnots(node);
        return {};
    }
    if (!crv->ValidP())
        return {};
    return crv->Clamped();
}

KxrPTR<KxgeomBSPLcrv> Reversed(KxrPTR<KxgeomBSPLcrv> crv, bool reverse)
{
    if (crv && reverse)
        crv->Reverse();
    return crv;
}

// Knots mapped onto [min(t1, t2), max(t1, t2)], breakpoints cleared.
KxrPTR<KxgeomBSPLcrv> MappedOnto(KxrPTR<KxgeomBSPLcrv> crv, double t1, double t2)
{
    if (!crv)
        return crv;
    const double lo = std::min(t1, t2), hi = std::max(t1, t2);
    if (!(hi - lo > KxGetTolerances().SameKnotTolerance))
        return crv;
    crv->Reparam(lo, hi);
    crv->ClearBreakpoints();
    return crv->ValidP() ? crv : KxrPTR<KxgeomBSPLcrv>();
}

// The whole model curve of a B-curve or constant-parameter curve node, in its geometry's own
// direction (the node's sense not applied).
KxrPTR<KxgeomBSPLcrv> MakeWholeBspl(const KxxtCURVE& c)
{
    KxrPTR<KxgeomBSPLcrv> crv;
    if (c.TypeCode() == kXtBcurve) {
        const auto& b = static_cast<const KxxtBcrv&>(c);
        if (b.nurbs.node)
            crv = KxXtNurbsCrvToBspl(*b.nurbs.node, false);
    } else if (c.TypeCode() == kXtCpc) {
        const auto& b = static_cast<const KxxtCPC&>(c);
        if (b.bspline.node)
            crv = KxXtBsplineCrvToBspl(*b.bspline.node);
    }
    if (crv && crv->Planar2DP())
        crv->To3D();
    return crv;
}

// The cache slot of a B-spline kind node; null for other kinds.
KxxtGEOMcache* CacheOf(const KxxtCURVE& c)
{
    if (c.TypeCode() == kXtBcurve)
        return &static_cast<const KxxtBcrv&>(c).cached;
    if (c.TypeCode() == kXtCpc)
        return &static_cast<const KxxtCPC&>(c).cached;
    return nullptr;
}

// The node's whole model curve (its geometry's direction) as made on its first use and kept with
// it; null when it cannot be made (tried again next time, so that each conversion reports it).
const KxgeomBSPLcrv* KeptBspl(const KxxtCURVE& c)
{
    KxxtGEOMcache* slot = CacheOf(c);
    if (!slot)
        return nullptr;
    if (*slot && (*slot)->crv)
        return (*slot)->crv.get();
    KxrPTR<KxgeomBSPLcrv> crv = MakeWholeBspl(c);
    if (!crv)
        return nullptr;
    if (!*slot)
        slot->reset(new KxxtMODELgeom);
    (*slot)->crv = crv;
    return crv.get();
}

KxrPTR<KxgeomBSPLcrv> SpWhole(const KxxtSPcrv& sp);

// A copy of the kept whole model curve in the node's direction, the caller's to change (an
// SP-curve's is made anew each time).
KxrPTR<KxgeomBSPLcrv> WholeBspl(const KxxtCURVE& c)
{
    if (c.TypeCode() == kXtSpCurve)
        return Reversed(SpWhole(static_cast<const KxxtSPcrv&>(c)), ReversedP(c));
    const KxgeomBSPLcrv* kept = KeptBspl(c);
    return Reversed(kept ? KxrPTR<KxgeomBSPLcrv>(new KxgeomBSPLcrv(*kept)) : KxrPTR<KxgeomBSPLcrv>(),
                    ReversedP(c));
}

// Whether a B-spline kind node is periodic, and closed (for the range extraction).
void BsplFlags(const KxxtCURVE& c, const KxgeomBSPLcrv& crv, bool& closed, bool& periodic)
{
    closed = periodic = false;
    const KxxtCURVE* own = &c;
    // An SP-curve is closed and periodic as its parameter curve is.
    if (c.TypeCode() == kXtSpCurve)
        own = static_cast<const KxxtSPcrv&>(c).bCurve.node;
    if (own && own->TypeCode() == kXtBcurve) {
        if (const KxxtNURBScrv* n = static_cast<const KxxtBcrv&>(*own).nurbs.node) {
            closed = n->closed;
            periodic = n->periodic;
        }
    } else if (c.TypeCode() == kXtCpc) {
        if (const KxxtBSPLINEcrv* b = static_cast<const KxxtCPC&>(c).bspline.node) {
            periodic = b->knotVector.node && b->knotVector.node->periodic;
            double s[3], e[3];
            crv.StartPt(s);
            crv.EndPt(e);
            const double d[3] = {s[0] - e[0], s[1] - e[1], s[2] - e[2]};
            closed = KxDotProduct(d, d, 3) < 1e-16;
        }
    }
}

// A parameter of a periodic knot range moved into it by whole periods (within 1e-8 of an end it
// stays).
double WrapPeriodic(double t, double t0, double t1)
{
    const double p = t1 - t0, tol = KxGetTolerances().SameKnotTolerance;
    if (!(p > 0) || !std::isfinite(t))
        return t;
    if (t < t0 - tol)
        t += std::ceil((t0 - tol - t) / p) * p;
    if (t > t1 + tol)
        t -= std::ceil((t - t1 - tol) / p) * p;
    return t;
}

// The parameter of the kept model curve where the geometry's t lies: taken modulo the period of a
// periodic curve (within 1e-8 of an end t stays), clamped to the range.
double BsplEvalParam(const KxxtCURVE& c, const KxgeomBSPLcrv& crv, double t)
{
    const double t0 = crv.RangeStart(), t1 = crv.RangeEnd();
    bool closed = false, periodic = false;
    BsplFlags(c, crv, closed, periodic);
    if (periodic)
        t = WrapPeriodic(t, t0, t1);
    return crv.Knots().ClampParam(t);
}

KxrPTR<KxgeomBSPLcrv> CircleArc(const KxxtCIRCLE& c, const double* a, const double* b, bool flag)
{
    double n[3], x[3], y[3];
    if (!ConicFrame(c.normal, c.xAxis, n, x, y) || !(c.radius > 0) || !FiniteP(c.centre))
        return {};
    Kxtolerances& tol = KxGetTolerances();
    const KxtolSIZEscope size(tol, std::max(1.0, c.radius));
    if (a && b) {
        const bool full = a == b || flag;
        if (ReversedP(c))
            return Reversed(KxBsplArc3Pt(c.centre.data(), b, a, full, tol, n), true);
        return KxBsplArc3Pt(c.centre.data(), a, b, full, tol, n);
    }
    double s[3];
    for (int i = 0; i < 3; ++i)
        s[i] = c.centre[i] + c.radius * x[i];
    return Reversed(KxBsplCircArc(c.centre.data(), s, n, 2 * KxPI), ReversedP(c));
}

KxrPTR<KxgeomBSPLcrv> EllipseArc(const KxxtELLIPSE& e, const double* a, const double* b, bool flag)
{
    double n[3], x[3], y[3];
    if (!ConicFrame(e.normal, e.xAxis, n, x, y) || !(e.majorRadius > 0) || !(e.minorRadius > 0) ||
        !FiniteP(e.centre))
        return {};
    Kxtolerances& tol = KxGetTolerances();
    const KxtolSIZEscope size(tol, std::max(e.majorRadius, e.minorRadius));
    if (a && b) {
        const bool full = a == b || flag;
        if (ReversedP(e))
            return Reversed(KxBsplEllipseArcPts(e.centre.data(), x, y, e.majorRadius, e.minorRadius, b, a,
                                                full, tol, -1.0),
                            true);
        return KxBsplEllipseArcPts(e.centre.data(), x, y, e.majorRadius, e.minorRadius, a, b, full, tol,
                                   -1.0);
    }
    double m[3], k[3];
    for (int i = 0; i < 3; ++i) {
        m[i] = e.majorRadius * x[i];
        k[i] = e.minorRadius * y[i];
    }
    return Reversed(KxBsplEllipseArc(e.centre.data(), m, k, 0.0, 2 * KxPI), ReversedP(e));
}

// The B-spline kinds: the whole curve, trimmed from a to b when both are given, differ and the
// flag does not keep the whole curve.
KxrPTR<KxgeomBSPLcrv> BsplBetween(const KxxtCURVE& c, const double* a, const double* b, bool flag)
{
    KxrPTR<KxgeomBSPLcrv> crv = WholeBspl(c);
    if (!crv || !a || !b || flag || a == b)
        return crv;
    if (a[0] == b[0] && a[1] == b[1] && a[2] == b[2])
        return crv;
    return crv->TrimToPts(a, b, KxGetTolerances(), true);
}

KxrPTR<KxgeomBSPLcrv> TrimmedWhole(const KxxtTRIMcrv& t)
{
    const KxxtCURVE* basis = t.basisCurve.node;
    if (!basis || !KxXtCurveConvertibleP(*basis))
        return {};
    KxrPTR<KxgeomBSPLcrv> crv;
    if (SetP(t.parm1) && SetP(t.parm2))
        crv = KxXtCurveToDbRange(*basis, t.parm1, t.parm2);
    // A basis without a parameter range of its own here (an intersection) is cut at the points.
    if (!crv && FiniteP(t.point1) && FiniteP(t.point2))
        crv = KxXtCurveToDbPts(*basis, t.point1.data(), t.point2.data(), false);
    return Reversed(crv, ReversedP(t));
}

// ---- SP-curves --------------------------------------------------------------------------------
//
// An SP-curve is a 2D B-curve in the parameter space of its surface node. Its model curve is the
// image of that curve on the surface: cubic Hermite pieces between samples of the image (point and
// derivative by the parameter), so that the model curve takes the parameter curve's parameters and
// passes every sample exactly (a trimmed curve's parameters and the closed and periodic flags of
// the parameter curve hold for it). A pair of samples is halved while the middle of its piece lies
// farther than the tolerance (kSpFitAccuracy of the samples' size) from the image there, within
// kSpPointBudget halvings a curve and kSpSubdivisionDepth levels.

constexpr double kSpFitAccuracy = 1e-6;    // relative to the size of the curve's samples
constexpr int kSpSamplesPerSpan = 4;       // samples in each knot span of the parameter curve
constexpr int kSpPointBudget = 3000;       // samples the halving may add to one curve
constexpr int kSpSubdivisionDepth = 16;    // levels of halving between two samples
constexpr int kMaxSpNesting = 4;           // SP-curves on surfaces made from SP-curves, and so on
constexpr double kSpCornerCos = 0.9998477; // cos 1 degree: a sharper turn splits the curve

// How many SP-curve conversions and evaluations are in progress on this thread. A node graph in
// which an SP-curve's surface is made from a curve that leads back to it is a cycle: past
// kMaxSpNesting the innermost fails, so that only its edge is lost. The scope raises the count and
// lowers it on every way out, exceptions included, so that every read starts from zero.
thread_local int tl_spNesting = 0; // per-call: a recursion depth, back to 0 when the outermost call ends

class SPnesting
{
  public:
    SPnesting() { ++tl_spNesting; }
    ~SPnesting() { --tl_spNesting; }
    SPnesting(const SPnesting&) = delete;
    SPnesting& operator=(const SPnesting&) = delete;
    bool WithinP() const { return tl_spNesting <= kMaxSpNesting; }
};

// The parameter curve of an SP-curve: its B-curve's whole model curve (2D values, z 0), the
// B-curve's sense applied; null unless the B-curve holds 2D vertices.
KxrPTR<KxgeomBSPLcrv> SpParamCrv(const KxxtSPcrv& sp)
{
    const KxxtBcrv* b = sp.bCurve.node;
    if (!b || !b->nurbs.node || b->nurbs.node->vertexDim != 2)
        return {};
    return WholeBspl(*b);
}

// A point of the image with its derivative by the parameter curve's parameter and unit tangent.
struct SPpoint {
    double p[3] = {0, 0, 0}, d[3] = {0, 0, 0}, tan[3] = {0, 0, 0};
};

// The image of the parameter curve at t (from the left span with left); false where the curve or
// the surface cannot be evaluated or the image does not move.
bool SpEval(const KxgeomBSPLcrv& pc, const KxxtSURFACE& s, double t, bool left, SPpoint& e)
{
    double c[6];
    if (pc.EvalDerivs(t, 1, c, left, false) != 0)
        return false;
    const double uv[2] = {c[0], c[1]};
    double sd[9];
    if (!KxXtSurfaceEvalDerivs(s, uv, sd))
        return false;
    for (int i = 0; i < 3; ++i) {
        e.p[i] = sd[i];
        e.d[i] = c[3] * sd[3 + i] + c[4] * sd[6 + i];
    }
    const double len = KxVecLength(e.d, 3);
    if (!(len > 0) || !std::isfinite(len) || !std::isfinite(e.p[0] + e.p[1] + e.p[2]))
        return false;
    for (int i = 0; i < 3; ++i)
        e.tan[i] = e.d[i] / len;
    return true;
}

struct SPfit {
    const KxgeomBSPLcrv* pc = nullptr;
    const KxxtSURFACE* s = nullptr;
    double tol = 0.0;
    int budget = kSpPointBudget;
    // Control points of the cubic pieces (three a piece after the first point) and their ends.
    std::vector<double> ctl, params;

    void Start(double t, const SPpoint& e)
    {
        ctl.assign(e.p, e.p + 3);
        params.assign(1, t);
    }
    // The Hermite piece from (t0, e0) to (t1, e1).
    void Piece(double t0, const SPpoint& e0, double t1, const SPpoint& e1)
    {
        const double h = (t1 - t0) / 3.0;
        for (int i = 0; i < 3; ++i)
            ctl.push_back(e0.p[i] + h * e0.d[i]);
        for (int i = 0; i < 3; ++i)
            ctl.push_back(e1.p[i] - h * e1.d[i]);
        ctl.insert(ctl.end(), e1.p, e1.p + 3);
        params.push_back(t1);
    }
};

// The pieces from t0 to t1 (e0 and e1 the images there): the Hermite piece, halved while its middle
// misses the image's by more than the tolerance.
bool SpSubdivide(SPfit& f, double t0, const SPpoint& e0, double t1, const SPpoint& e1, int depth)
{
    const double tm = 0.5 * (t0 + t1), h = t1 - t0;
    SPpoint em;
    if (!SpEval(*f.pc, *f.s, tm, false, em))
        return false;
    double miss = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double mid = 0.5 * (e0.p[i] + e1.p[i]) + h / 8.0 * (e0.d[i] - e1.d[i]);
        miss += (mid - em.p[i]) * (mid - em.p[i]);
    }
    if (std::sqrt(miss) > f.tol && depth < kSpSubdivisionDepth && f.budget > 0 && h > 1e-9) {
        --f.budget;
        return SpSubdivide(f, t0, e0, tm, em, depth + 1) && SpSubdivide(f, tm, em, t1, e1, depth + 1);
    }
    f.Piece(t0, e0, t1, e1);
    return true;
}

// The image over the spans breaks[first] .. breaks[last] (no corner inside) as cubic pieces; null
// when an evaluation fails.
KxrPTR<KxgeomBSPLcrv> SpPiece(SPfit& f, const std::vector<double>& breaks, size_t first, size_t last)
{
    SPpoint prev;
    if (!SpEval(*f.pc, *f.s, breaks[first], false, prev))
        return {};
    f.Start(breaks[first], prev);
    double tp = breaks[first];
    for (size_t k = first; k < last; ++k)
        for (int j = 1; j <= kSpSamplesPerSpan; ++j) {
            const bool end = j == kSpSamplesPerSpan;
            const double t =
                end ? breaks[k + 1] : breaks[k] + (breaks[k + 1] - breaks[k]) * j / kSpSamplesPerSpan;
            SPpoint e;
            // The piece's last point is taken from its own side of a corner.
            if (!SpEval(*f.pc, *f.s, t, end && k + 1 == last, e) || !SpSubdivide(f, tp, prev, t, e, 0))
                return {};
            tp = t;
            prev = e;
        }
    const int pieces = static_cast<int>(f.params.size()) - 1;
    KxrPTR<KxgeomBSPLcrv> crv(new KxgeomBSPLcrv(3 * pieces, 3, true, false, {}, KxgeomBSPLcrv::FORM_GENERAL));
    std::copy(f.ctl.begin(), f.ctl.end(), crv->Ctlpts());
    KxgeomBSPLcrv::KnotEDIT(*crv).Record().SetBezierKnots(f.params.data(), false);
    return crv->ValidP() ? crv : KxrPTR<KxgeomBSPLcrv>();
}

// The SP-curve's whole model curve in its parameter curve's direction (the SP-curve's own sense
// not applied); null when its surface or parameter curve cannot be evaluated.
KxrPTR<KxgeomBSPLcrv> SpWhole(const KxxtSPcrv& sp)
{
    const SPnesting nesting;
    const KxxtSURFACE* s = sp.surface.node;
    if (!nesting.WithinP() || !s || !KxXtSurfaceConvertibleP(*s))
        return {};
    const KxrPTR<KxgeomBSPLcrv> pc = SpParamCrv(sp);
    if (!pc)
        return {};
    // The distinct knots of the range split the curve into spans.
    std::vector<double> breaks;
    const double a0 = pc->RangeStart(), a1 = pc->RangeEnd(), same = KxGetTolerances().SameKnotTolerance;
    breaks.push_back(a0);
    for (int i = pc->Degree() + 1; i < pc->Knots().KnotCount() - pc->Degree() - 1; ++i) {
        const double k = pc->Knots().knots[i];
        if (k > breaks.back() + same && k < a1 - same)
            breaks.push_back(k);
    }
    breaks.push_back(a1);
    SPfit f;
    f.pc = pc.get();
    f.s = s;
    // The tolerance follows the size of the image at the span ends.
    double lo[3] = {DBL_MAX, DBL_MAX, DBL_MAX}, hi[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
    std::vector<size_t> corners;
    for (size_t k = 0; k < breaks.size(); ++k) {
        SPpoint left, right;
        if (!SpEval(*pc, *s, breaks[k], k + 1 == breaks.size(), right))
            return {};
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::min(lo[i], right.p[i]);
            hi[i] = std::max(hi[i], right.p[i]);
        }
        if (k == 0 || k + 1 == breaks.size())
            continue;
        if (!SpEval(*pc, *s, breaks[k], true, left))
            return {};
        if (KxDotProduct(left.tan, right.tan, 3) < kSpCornerCos)
            corners.push_back(k);
    }
    const double d[3] = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
    f.tol = std::max(KxVecLength(d, 3), 1e-6) * kSpFitAccuracy;
    corners.push_back(breaks.size() - 1);
    std::vector<KxrPTR<KxgeomBSPLcrv>> pieces;
    size_t first = 0;
    for (const size_t last : corners) {
        KxrPTR<KxgeomBSPLcrv> piece = SpPiece(f, breaks, first, last);
        if (!piece)
            return {};
        pieces.push_back(piece);
        first = last;
    }
    std::vector<const KxgeomBSPLcrv*> parts;
    for (const auto& p : pieces)
        parts.push_back(p.get());
    KxrPTR<KxgeomBSPLcrv> crv = KxJoinCrvsToBspl(std::span<const KxgeomBSPLcrv* const>(parts));
    return crv && crv->ValidP() ? crv : KxrPTR<KxgeomBSPLcrv>();
}

// The image of the SP-curve's parameter curve at t (its parameter curve's direction): point and
// derivative; false when it cannot be evaluated.
bool SpEvalPtTan(const KxxtSPcrv& sp, double t, double* out)
{
    const SPnesting nesting;
    const KxxtSURFACE* s = sp.surface.node;
    const KxxtBcrv* b = sp.bCurve.node;
    if (!nesting.WithinP() || !s || !b || !b->nurbs.node || b->nurbs.node->vertexDim != 2)
        return false;
    double uv[6];
    if (!KxXtCurveEvalPtTan(*b, t, uv))
        return false;
    double sd[9];
    if (!KxXtSurfaceEvalDerivs(*s, uv, sd))
        return false;
    for (int i = 0; i < 3; ++i) {
        out[i] = sd[i];
        out[3 + i] = uv[3] * sd[3 + i] + uv[4] * sd[6 + i];
    }
    return true;
}

} // namespace

void KxXtWarnInvalidKnots(const KxxtENTITY& node)
{
    KxGetMsgStream()
        .PutWarningTag()
        .PutText(KxLoadString(kStrInvalidKnots))
        .PutText(u" (XT node ")
        .PutText(std::to_string(node.Index()).c_str())
        .PutText(u")")
        .EndLine();
}

bool KxXtExpandKnots(const KxxtKNOTmult* mults, const KxxtKNOTset* values, int count, KxbsplKNOTS& knots)
{
    if (!mults || !values || count < 1 || static_cast<size_t>(count) > mults->values.size() ||
        static_cast<size_t>(count) > values->values.size())
        return false;
    int64_t total = 0;
    for (int k = 0; k < count; ++k)
        total += std::max<int32_t>(mults->values[static_cast<size_t>(k)], 0);
    if (total != knots.KnotCount())
        return false;
    int i = 0;
    for (int k = 0; k < count; ++k)
        for (int32_t r = 0; r < mults->values[static_cast<size_t>(k)]; ++r)
            knots.knots[i++] = values->values[static_cast<size_t>(k)];
    return true;
}

bool KxXtCurveConvertibleP(const KxxtCURVE& c)
{
    switch (c.TypeCode()) {
    case kXtLine:
    case kXtCircle:
    case kXtEllipse:
    case kXtBcurve:
    case kXtCpc:
        return true;
    case kXtTrimmed: {
        const KxxtCURVE* basis = static_cast<const KxxtTRIMcrv&>(c).basisCurve.node;
        // A trimmed curve of a trimmed curve is not one a file holds: it is not followed.
        return basis && basis->TypeCode() != kXtTrimmed && KxXtCurveConvertibleP(*basis);
    }
    case kXtIntersection: {
        const SPnesting nesting;
        const auto& ic = static_cast<const KxxtINTSECT&>(c);
        const KxxtSURFACE* s1 = ic.surface[0].node;
        const KxxtSURFACE* s2 = ic.surface[1].node;
        if (!nesting.WithinP() || !s1 || !s2 || s1 == s2)
            return false;
        // One of them may be a blend's boundary: the curve is then where the ball touches a support.
        const bool bound1 = KxXtBlendBoundUsableP(*s1), bound2 = KxXtBlendBoundUsableP(*s2);
        if (bound1 && bound2)
            return false;
        // A chart of its own is enough: the curve is fitted through it.
        if (ic.chart.node && ic.chart.node->points.size() >= 6)
            return true;
        return (bound1 || KxXtSurfaceConvertibleP(*s1)) && (bound2 || KxXtSurfaceConvertibleP(*s2));
    }
    case kXtSpCurve: {
        const SPnesting nesting;
        const auto& sp = static_cast<const KxxtSPcrv&>(c);
        const KxxtBcrv* b = sp.bCurve.node;
        return nesting.WithinP() && sp.surface.node && b && b->nurbs.node && b->nurbs.node->vertexDim == 2 &&
               KxXtSurfaceConvertibleP(*sp.surface.node);
    }
    default:
        return false;
    }
}

bool KxXtCurveEvaluableP(const KxxtCURVE& c)
{
    if (c.TypeCode() == kXtIntersection)
        return KxXtIntEvaluableP(static_cast<const KxxtINTSECT&>(c));
    return KxXtCurveConvertibleP(c);
}

bool KxXtCurveEvalPtTan(const KxxtCURVE& c, double t, double out[6])
{
    if (!std::isfinite(t))
        return false;
    if (c.TypeCode() == kXtIntersection) {
        const SPnesting nesting;
        return nesting.WithinP() && KxXtIntEvalPtTan(static_cast<const KxxtINTSECT&>(c), t, out);
    }
    double d[3];
    switch (c.TypeCode()) {
    case kXtLine: {
        const auto& l = static_cast<const KxxtLINE&>(c);
        for (int i = 0; i < 3; ++i) {
            out[i] = l.pvec[i] + t * l.direction[i];
            d[i] = l.direction[i];
        }
        break;
    }
    case kXtCircle:
    case kXtEllipse: {
        const bool circle = c.TypeCode() == kXtCircle;
        const auto* ci = circle ? static_cast<const KxxtCIRCLE*>(&c) : nullptr;
        const auto* el = circle ? nullptr : static_cast<const KxxtELLIPSE*>(&c);
        const KxxtVEC& centre = circle ? ci->centre : el->centre;
        const double ra = circle ? ci->radius : el->majorRadius, rb = circle ? ci->radius : el->minorRadius;
        double n[3], x[3], y[3];
        if (!ConicFrame(circle ? ci->normal : el->normal, circle ? ci->xAxis : el->xAxis, n, x, y))
            return false;
        const double ct = std::cos(t), st = std::sin(t);
        for (int i = 0; i < 3; ++i) {
            out[i] = centre[i] + ra * ct * x[i] + rb * st * y[i];
            d[i] = -ra * st * x[i] + rb * ct * y[i];
        }
        break;
    }
    case kXtTrimmed: {
        const KxxtCURVE* basis = static_cast<const KxxtTRIMcrv&>(c).basisCurve.node;
        if (!basis || basis->TypeCode() == kXtTrimmed || !KxXtCurveEvalPtTan(*basis, t, out))
            return false;
        for (int i = 0; i < 3; ++i)
            d[i] = out[3 + i];
        break;
    }
    case kXtSpCurve: {
        if (!SpEvalPtTan(static_cast<const KxxtSPcrv&>(c), t, out))
            return false;
        for (int i = 0; i < 3; ++i)
            d[i] = out[3 + i];
        break;
    }
    case kXtBcurve:
    case kXtCpc: {
        // The kept curve runs along the geometry: its derivative is negated for the sense below.
        const KxgeomBSPLcrv* crv = KeptBspl(c);
        double v[6];
        if (!crv || crv->EvalDerivs(BsplEvalParam(c, *crv, t), 1, v, false, false) != 0)
            return false;
        for (int i = 0; i < 3; ++i) {
            out[i] = v[i];
            d[i] = v[3 + i];
        }
        break;
    }
    default:
        return false;
    }
    const double s = ReversedP(c) ? -1.0 : 1.0;
    for (int i = 0; i < 3; ++i)
        out[3 + i] = s * d[i];
    return true;
}

double KxXtCurveCurvature(const KxxtCURVE& c, double t)
{
    if (!std::isfinite(t))
        return 0.0;
    switch (c.TypeCode()) {
    case kXtCircle: {
        const double r = static_cast<const KxxtCIRCLE&>(c).radius;
        return r > 0 ? 1.0 / r : 0.0;
    }
    case kXtEllipse: {
        const auto& e = static_cast<const KxxtELLIPSE&>(c);
        const double a = e.majorRadius, b = e.minorRadius, s = std::sin(t), k = std::cos(t);
        const double q = a * a * s * s + b * b * k * k;
        return a > 0 && b > 0 ? a * b / (q * std::sqrt(q)) : 0.0;
    }
    case kXtTrimmed: {
        const KxxtCURVE* basis = static_cast<const KxxtTRIMcrv&>(c).basisCurve.node;
        return basis && basis->TypeCode() != kXtTrimmed ? KxXtCurveCurvature(*basis, t) : 0.0;
    }
    case kXtBcurve:
    case kXtCpc: {
        const KxgeomBSPLcrv* crv = KeptBspl(c);
        double v[9];
        if (!crv || crv->EvalDerivs(BsplEvalParam(c, *crv, t), 2, v, true, false) != 0)
            return 1.0;
        const double speed = KxVecLength(v + 3, 3);
        if (!(speed >= KxGetTolerances().ComputationalAccuracy))
            return DBL_MAX;
        double n[3];
        KxCrossProduct(n, v + 3, v + 6);
        return KxVecLength(n, 3) / (speed * speed * speed);
    }
    default:
        return 0.0;
    }
}

void KxxtMODELgeomFREE::operator()(KxxtMODELgeom* g) const noexcept
{
    delete g;
}

KxrPTR<KxgeomBSPLcrv> KxXtNurbsCrvToBspl(const KxxtNURBScrv& n, bool keepEnds)
{
    const KxxtBvertices* vertices = n.vertices.node;
    const KxxtKNOTmult* mults = n.knotMult.node;
    const KxxtKNOTset* values = n.knots.node;
    if (!vertices || !mults || !values)
        return {};
    const bool nonrational = !n.rational;
    const bool planar = n.vertexDim + (nonrational ? 1 : 0) == 3;
    const int stride = 4 - int(nonrational) - int(planar);
    // The vertex dimension must be the stride the flags give: anything else is not a layout the
    // values can be read in.
    if (n.vertexDim != stride)
        return {};
    const int last = n.nVertices - 1, degree = n.degree;
    if (KxgeomBSPLcrv::BlockSize(last, degree, stride) == 0)
        return {};
    const size_t need = static_cast<size_t>(last + 1) * static_cast<size_t>(stride);
    if (vertices->values.size() < need)
        return {};
    KxrPTR<KxgeomBSPLcrv> crv;
    try {
        crv.reset(new KxgeomBSPLcrv(last, degree, nonrational, planar, {}, KxgeomBSPLcrv::FORM_GENERAL));
        std::copy(vertices->values.begin(), vertices->values.begin() + static_cast<ptrdiff_t>(need),
                  crv->Ctlpts());
        // The multiplicities must fill the vector exactly: a list that runs out is refused.
        if (!KxXtExpandKnots(mults, values, n.nKnots, KxgeomBSPLcrv::KnotEDIT(*crv).Record()))
            return {};
        crv = Finish(crv, n);
        if (crv && n.closed && !keepEnds)
            KxCloseCrvEnds(*crv);
    } catch (const std::invalid_argument&) {
        return {};
    }
    return crv;
}

KxrPTR<KxgeomBSPLcrv> KxXtBsplineCrvToBspl(const KxxtBSPLINEcrv& b)
{
    const KxxtBvertices* vertices = b.vertices.node;
    const KxxtKNOTvector* kv = b.knotVector.node;
    if (!vertices || !kv)
        return {};
    const bool planar = b.vertexDimension == 2;
    const int stride = planar ? 2 : 3;
    const int last = b.vertexCount - 1, degree = b.order - 1;
    if (KxgeomBSPLcrv::BlockSize(last, degree, stride) == 0)
        return {};
    // The vertex array holds vertex_dimension values a vertex; a rational (four-value) array is not
    // a layout this form is known to use, so it is refused rather than read with the wrong stride.
    if (b.vertexDimension != stride)
        return {};
    const size_t need = static_cast<size_t>(last + 1) * static_cast<size_t>(stride);
    const size_t knots = static_cast<size_t>(last) + static_cast<size_t>(degree) + 2;
    if (vertices->values.size() < need || kv->knots.size() < knots ||
        kv->knotCount < static_cast<int64_t>(knots))
        return {};
    KxrPTR<KxgeomBSPLcrv> crv;
    try {
        crv.reset(new KxgeomBSPLcrv(last, degree, true, planar, {}, KxgeomBSPLcrv::FORM_GENERAL));
        std::copy(vertices->values.begin(), vertices->values.begin() + static_cast<ptrdiff_t>(need),
                  crv->Ctlpts());
        std::copy(kv->knots.begin(), kv->knots.begin() + static_cast<ptrdiff_t>(knots),
                  KxgeomBSPLcrv::KnotEDIT(*crv).Values().begin());
        crv = Finish(crv, b);
    } catch (const std::invalid_argument&) {
        return {};
    }
    return crv;
}

KxrPTR<KxgeomBSPLcrv> KxXtCurveToDbPts(const KxxtCURVE& c, const double* a, const double* b, bool flag)
{
    if ((a == nullptr) != (b == nullptr))
        b = a = (a ? a : b);
    try {
        switch (c.TypeCode()) {
        case kXtLine:
            // A segment between two different points; the line's own point and direction are not
            // used.
            if (!a || a == b || (a[0] == b[0] && a[1] == b[1] && a[2] == b[2]))
                return {};
            return KxBsplLineSeg(a, b, 1, 3);
        case kXtCircle:
            return CircleArc(static_cast<const KxxtCIRCLE&>(c), a, b, flag);
        case kXtEllipse:
            return EllipseArc(static_cast<const KxxtELLIPSE&>(c), a, b, flag);
        case kXtBcurve:
        case kXtCpc:
        case kXtSpCurve:
            return BsplBetween(c, a, b, flag);
        case kXtTrimmed:
            if (!KxXtCurveConvertibleP(c))
                return {};
            return TrimmedWhole(static_cast<const KxxtTRIMcrv&>(c));
        case kXtIntersection: {
            const SPnesting nesting;
            if (!nesting.WithinP())
                return {};
            return KxXtIntToDbPts(static_cast<const KxxtINTSECT&>(c), a, b, flag);
        }
        default:
            return {};
        }
    } catch (const std::invalid_argument&) {
        return {};
    }
}

KxrPTR<KxgeomBSPLcrv> KxXtCurveToDbRange(const KxxtCURVE& c, double t1, double t2)
{
    if (!SetP(t1) || !SetP(t2))
        return {};
    try {
        switch (c.TypeCode()) {
        case kXtLine: {
            const auto& l = static_cast<const KxxtLINE&>(c);
            double p[3], q[3];
            for (int i = 0; i < 3; ++i) {
                p[i] = l.pvec[i] + t1 * l.direction[i];
                q[i] = l.pvec[i] + t2 * l.direction[i];
            }
            if (!(std::fabs(t2 - t1) > 0))
                return {};
            return MappedOnto(KxBsplLineSeg(p, q, 1, 3), t1, t2);
        }
        case kXtCircle: {
            const auto& ci = static_cast<const KxxtCIRCLE&>(c);
            double n[3], x[3], y[3];
            if (!ConicFrame(ci.normal, ci.xAxis, n, x, y) || !(ci.radius > 0))
                return {};
            const double sweep = ReversedP(c) ? t1 - t2 : t2 - t1;
            if (!(sweep > 0) || sweep > 2 * KxPI + 1e-9)
                return {};
            double s[3], axis[3];
            for (int i = 0; i < 3; ++i) {
                s[i] = ci.centre[i] + ci.radius * (std::cos(t1) * x[i] + std::sin(t1) * y[i]);
                axis[i] = ReversedP(c) ? -n[i] : n[i];
            }
            const KxtolSIZEscope size(std::max(1.0, ci.radius));
            return MappedOnto(KxBsplCircArc(ci.centre.data(), s, axis, std::min(sweep, 2 * KxPI)), t1, t2);
        }
        case kXtEllipse: {
            const auto& e = static_cast<const KxxtELLIPSE&>(c);
            double n[3], x[3], y[3];
            if (!ConicFrame(e.normal, e.xAxis, n, x, y) || !(e.majorRadius > 0) || !(e.minorRadius > 0))
                return {};
            const double sweep = ReversedP(c) ? t1 - t2 : t2 - t1;
            if (!(sweep > 0) || sweep > 2 * KxPI + 1e-9)
                return {};
            double m[3], k[3];
            for (int i = 0; i < 3; ++i) {
                m[i] = e.majorRadius * x[i];
                k[i] = e.minorRadius * (ReversedP(c) ? -y[i] : y[i]);
            }
            const double start = ReversedP(c) ? 2 * KxPI - t1 : t1;
            const KxtolSIZEscope size(std::max(e.majorRadius, e.minorRadius));
            return MappedOnto(KxBsplEllipseArc(e.centre.data(), m, k, start, std::min(sweep, 2 * KxPI)), t1,
                              t2);
        }
        case kXtBcurve:
        case kXtCpc:
        case kXtSpCurve: {
            KxrPTR<KxgeomBSPLcrv> crv = WholeBspl(c);
            if (!crv)
                return {};
            const double a0 = crv->RangeStart(), a1 = crv->RangeEnd();
            // The whole curve was reversed for sense "-": the range is mirrored with it.
            if (ReversedP(c)) {
                t1 = a0 + a1 - t1;
                t2 = a0 + a1 - t2;
            }
            bool closed = false, periodic = false;
            BsplFlags(c, *crv, closed, periodic);
            return MappedOnto(KxBsplCrvRange(*crv, t1, t2, closed, periodic), t1, t2);
        }
        default:
            return {};
        }
    } catch (const std::invalid_argument&) {
        return {};
    }
}

KxrPTR<KxgeomBSPLcrv> KxXtEdgeCurveToDb(const KxxtCURVE& c, const double* a, const double* b, bool single)
{
    try {
        switch (c.TypeCode()) {
        case kXtLine:
            return a && b && a != b ? KxBsplLineSeg(a, b, 1, 3) : KxrPTR<KxgeomBSPLcrv>();
        case kXtTrimmed: {
            KxrPTR<KxgeomBSPLcrv> crv = KxXtCurveToDbPts(c, nullptr, nullptr, single);
            if (!crv || crv->form == KxgeomBSPLcrv::FORM_POINT || !a || !b)
                return crv;
            // A closed trimmed curve between one vertex keeps its whole loop.
            KxrPTR<KxgeomBSPLcrv> part = crv->TrimToPts(a, b, KxGetTolerances(), true);
            return part ? part : crv;
        }
        case kXtIntersection: {
            // An edge on an intersection whose curve cannot be made keeps its place in its loops.
            KxrPTR<KxgeomBSPLcrv> crv = KxXtCurveToDbPts(c, a, b, single);
            const SPnesting nesting;
            return crv || !nesting.WithinP() ? crv
                                             : KxXtIntPlaceholder(static_cast<const KxxtINTSECT&>(c), a, b);
        }
        default:
            return KxXtCurveToDbPts(c, a, b, single);
        }
    } catch (const std::invalid_argument&) {
        return {};
    }
}

KxrPTR<KxgeomBSPLcrv> KxBsplCrvRange(const KxgeomBSPLcrv& crv, double t1, double t2, bool closed,
                                     bool periodic)
{
    const double a0 = crv.RangeStart(), a1 = crv.RangeEnd(), s = a1 - a0;
    const auto snap = [&](double t) {
        if (std::fabs(t - a0) < kRangeSnap)
            return a0;
        if (std::fabs(t - a1) < kRangeSnap)
            return a1;
        return t;
    };
    t1 = snap(t1);
    t2 = snap(t2);
    double g = std::min(t1, t2), h = std::max(t1, t2);
    if (!std::isfinite(g) || !std::isfinite(h) || !(s > 0))
        return {};
    if (!closed) {
        if (g == a0 && h == a1)
            return KxrPTR<KxgeomBSPLcrv>(new KxgeomBSPLcrv(crv));
        if (a0 <= g && h <= a1)
            return crv.SubCrv(g, h);
        const double before = g < a0 ? a0 - g : 0.0, after = h > a1 ? h - a1 : 0.0;
        const int which = before > 0 && after > 0 ? 2 : before > 0 ? 0 : 1;
        KxrPTR<KxgeomBSPLcrv> longer = crv.Extend(1, before, after, which);
        return longer ? longer->SubCrv(g, h) : longer;
    }
    if (periodic) {
        if (std::fabs(h - g - s) < kRangeSnap) {
            double from = g;
            if (from > a1)
                from -= s;
            else if (from < a0)
                from += s;
            return crv.SubCrvAcrossSeam(from, from);
        }
        if (a0 <= g && h <= a1)
            return crv.SubCrv(g, h);
        // Only one period is followed: a range longer than that is not a part of the curve.
        if (h - g > s)
            return {};
        return g >= a0 ? crv.SubCrvAcrossSeam(g, h - s) : crv.SubCrvAcrossSeam(g + s, h);
    }
    if (std::fabs(h - g) < kRangeSnap)
        return crv.SubCrvAcrossSeam(g, g);
    return crv.SubCrv(g, h);
}
