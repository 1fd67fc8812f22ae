// Evaluation of XT surface nodes and the model surfaces of faces (see KxxtSURFACE.h).
#include "parasolid/KxxtSURFACE.h"

#include "foundation/KxgeomBOX.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "import/KximportFACE.h"
#include "model/KxbdryVIEW.h"
#include "model/KxdbBREP.h"
#include "model/KxtopoWALK.h"
#include "parasolid/KxxtENTITY.h"
#include "resources/KxstringTABLE.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace
{

constexpr int kXtPlane = 50;
constexpr int kXtCylinder = 51;
constexpr int kXtCone = 52;
constexpr int kXtSphere = 53;
constexpr int kXtTorus = 54;
constexpr int kXtOffset = 60;
constexpr int kXtCps = 69;
constexpr int kXtBsurface = 124;

constexpr int kStrInvalidKnots = 62536; // "無効なノット・シーケンス"

// Offsets of offsets are followed this deep (a chain that comes back to itself ends there).
constexpr int kMaxOffsetDepth = 8;

bool FiniteP(const KxxtVEC& v)
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// A right-handed unit frame from an origin, a z direction and an x direction made square to it;
// an x that is not usable is replaced by the reader's default perpendicular of z.
bool FrameOf(const KxxtVEC& origin, const KxxtVEC& z, const KxxtVEC& x, KxframeREC& f)
{
    if (!FiniteP(origin) || !FiniteP(z))
        return false;
    for (int i = 0; i < 3; ++i) {
        f.origin[i] = origin[i];
        f.zAxis[i] = z[i];
        f.xAxis[i] = FiniteP(x) ? x[i] : 0.0;
    }
    if (KxNormalize(f.zAxis, f.zAxis, 3) != 0)
        return false;
    if (KxOrthoFrame(f.zAxis, f.xAxis, f.yAxis) != 0) {
        if (KxPerpendicularVec(f.zAxis, f.xAxis) != 0 || KxOrthoFrame(f.zAxis, f.xAxis, f.yAxis) != 0)
            return false;
    }
    return true;
}

// The signed offset of an offset node: negated for sense "-".
double SignedOffset(const KxxtOFFSET& o)
{
    return o.sense == 1 ? -o.offset : o.offset;
}

bool AnalyticFormAt(const KxxtSURFACE& s, KximportANALYTIC& form, int depth)
{
    form = KximportANALYTIC{};
    switch (s.TypeCode()) {
    case kXtPlane: {
        const auto& p = static_cast<const KxxtPLANE&>(s);
        form.kind = KximportANALYTIC::kPlane;
        return FrameOf(p.pvec, p.normal, p.xAxis, form.frame);
    }
    case kXtCylinder: {
        const auto& c = static_cast<const KxxtCYLINDER&>(s);
        form.kind = KximportANALYTIC::kCylinder;
        form.radius = c.radius;
        return c.radius > 0 && std::isfinite(c.radius) && FrameOf(c.pvec, c.axis, c.xAxis, form.frame);
    }
    case kXtCone: {
        const auto& c = static_cast<const KxxtCONE&>(s);
        if (!(c.cosHalfAngle > 0) || !(c.sinHalfAngle >= 0) || !(c.radius >= 0) || !std::isfinite(c.radius))
            return false;
        form.kind = c.sinHalfAngle > 0 ? KximportANALYTIC::kCone : KximportANALYTIC::kCylinder;
        form.radius = c.radius;
        form.halfAngle = std::atan2(c.sinHalfAngle, c.cosHalfAngle);
        if (form.kind == KximportANALYTIC::kCylinder && !(c.radius > 0))
            return false;
        return FrameOf(c.pvec, c.axis, c.xAxis, form.frame);
    }
    case kXtSphere: {
        const auto& c = static_cast<const KxxtSPHERE&>(s);
        form.kind = KximportANALYTIC::kSphere;
        form.radius = c.radius;
        return c.radius > 0 && std::isfinite(c.radius) && FrameOf(c.centre, c.axis, c.xAxis, form.frame);
    }
    case kXtTorus: {
        const auto& t = static_cast<const KxxtTORUS&>(s);
        const double R = t.majorRadius, r = t.minorRadius;
        if (!(r > 0) || !std::isfinite(r) || !std::isfinite(R))
            return false;
        form.minorRadius = r;
        if (std::fabs(R) <= 1e-6) {
            form.kind = KximportANALYTIC::kSphere;
            form.radius = r;
        } else if (R >= r) {
            form.kind = KximportANALYTIC::kTorus;
            form.radius = R;
        } else if (R > 0) {
            // The tube crosses the axis: the outer (apple) part.
            form.kind = KximportANALYTIC::kSpindleTorus;
            form.radius = R;
        } else if (-R < r) {
            // A negative major radius is the inner (lemon) part.
            form.kind = KximportANALYTIC::kSpindleTorus;
            form.radius = -R;
            form.innerSpindle = true;
        } else {
            return false;
        }
        return FrameOf(t.centre, t.axis, t.xAxis, form.frame);
    }
    case kXtOffset: {
        const auto& o = static_cast<const KxxtOFFSET&>(s);
        const KxxtSURFACE* base = o.surface.node;
        const double d = SignedOffset(o);
        if (!base || depth >= kMaxOffsetDepth || !std::isfinite(d) || !AnalyticFormAt(*base, form, depth + 1))
            return false;
        // Each analytic surface offset along its natural normal is the same kind of surface.
        switch (form.kind) {
        case KximportANALYTIC::kPlane:
            KxAddScaled(form.frame.origin, d, form.frame.zAxis, 3);
            return true;
        case KximportANALYTIC::kCylinder:
        case KximportANALYTIC::kSphere:
            form.radius += d;
            return form.radius > 0;
        case KximportANALYTIC::kCone: {
            // The normal leans against the axis by the half angle: the circle at the origin's
            // height grows by d / cos.
            form.radius += d / std::cos(form.halfAngle);
            return form.radius >= 0;
        }
        case KximportANALYTIC::kTorus:
            form.minorRadius += d;
            return form.minorRadius > 0 && form.minorRadius <= form.radius;
        default:
            return false;
        }
    }
    default:
        return false;
    }
}

void WarnInvalidKnots(const KxxtENTITY& node)
{
    KxGetMsgStream()
        .PutWarningTag()
        .PutText(KxLoadString(kStrInvalidKnots))
        .PutText(u" (XT node ")
        .PutText(std::to_string(node.Index()).c_str())
        .PutText(u")")
        .EndLine();
}

// Writes a knot vector from a knot and a multiplicity list, which must fill it exactly.
bool ExpandKnots(const KxxtKNOTmult* mults, const KxxtKNOTset* values, int count, KxbsplKNOTS& knots)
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

KxrPTR<KxgeomBSPLsrf> Finish(KxrPTR<KxgeomBSPLsrf> srf, const KxxtENTITY& node)
{
    srf->ClearBreakpoints();
    if (!srf->uknots.NonDecreasingP() || !srf->vknots.NonDecreasingP()) {
        WarnInvalidKnots(node);
        return {};
    }
    if (!srf->ValidP())
        return {};
    return srf->Clamped();
}

// The B-spline kinds and offsets of them as model surfaces; null for the others.
KxrPTR<KxgeomBSPLsrf> BsplOf(const KxxtSURFACE& s, int depth)
{
    switch (s.TypeCode()) {
    case kXtBsurface: {
        const KxxtNURBSsrf* n = static_cast<const KxxtBsurf&>(s).nurbs.node;
        return n ? KxXtNurbsSrfToBspl(*n) : KxrPTR<KxgeomBSPLsrf>();
    }
    case kXtCps: {
        const KxxtBSPLINEsurf* b = static_cast<const KxxtCPS&>(s).bspline.node;
        return b ? KxXtBsplineSrfToBspl(*b) : KxrPTR<KxgeomBSPLsrf>();
    }
    case kXtOffset: {
        const auto& o = static_cast<const KxxtOFFSET&>(s);
        const double d = SignedOffset(o);
        if (!o.surface.node || depth >= kMaxOffsetDepth || !std::isfinite(d))
            return {};
        KxrPTR<KxgeomBSPLsrf> base = BsplOf(*o.surface.node, depth + 1);
        if (!base)
            return {};
        return KxrPTR<KxgeomBSPLsrf>(new KxbsplOFFSET(*base, d));
    }
    default:
        return {};
    }
}

// A parameter of a periodic knot range moved into it by whole periods (within 1e-8 of an end it
// stays).
double WrapPeriodic(double t, const KxbsplKNOTS& k)
{
    const double t0 = k.RangeStart(), t1 = k.RangeEnd(), p = t1 - t0;
    const double tol = KxGetTolerances().SameKnotTolerance;
    if (!(p > 0) || !std::isfinite(t))
        return t;
    if (t < t0 - tol)
        t += std::ceil((t0 - tol - t) / p) * p;
    if (t > t1 + tol)
        t -= std::ceil((t - t1 - tol) / p) * p;
    return t;
}

bool EvalAt(const KxxtSURFACE& s, const double uv[2], double* out, int depth)
{
    const double u = uv[0], v = uv[1];
    if (!std::isfinite(u) || !std::isfinite(v))
        return false;
    const double cu = std::cos(u), su = std::sin(u), cv = std::cos(v), sv = std::sin(v);
    KximportANALYTIC form;
    switch (s.TypeCode()) {
    case kXtPlane:
    case kXtCylinder:
    case kXtCone:
    case kXtSphere:
    case kXtTorus: {
        if (!AnalyticFormAt(s, form, kMaxOffsetDepth))
            return false;
        const double *P = form.frame.origin, *x = form.frame.xAxis, *y = form.frame.yAxis,
                     *A = form.frame.zAxis;
        for (int i = 0; i < 3; ++i) {
            const double radial = cu * x[i] + su * y[i], round = -su * x[i] + cu * y[i];
            switch (s.TypeCode()) {
            case kXtPlane:
                out[i] = P[i] + u * x[i] + v * y[i];
                out[3 + i] = x[i];
                out[6 + i] = y[i];
                break;
            case kXtCylinder:
                out[i] = P[i] + v * A[i] + form.radius * radial;
                out[3 + i] = form.radius * round;
                out[6 + i] = A[i];
                break;
            case kXtCone: {
                const double k = std::tan(form.halfAngle), rho = form.radius + v * k;
                out[i] = P[i] + v * A[i] + rho * radial;
                out[3 + i] = rho * round;
                out[6 + i] = A[i] + k * radial;
                break;
            }
            case kXtSphere: {
                const double R = form.radius;
                out[i] = P[i] + R * (cv * radial + sv * A[i]);
                out[3 + i] = R * cv * round;
                out[6 + i] = R * (-sv * radial + cv * A[i]);
                break;
            }
            default: {
                // The torus's own radii: the major one with its sign.
                const auto& t = static_cast<const KxxtTORUS&>(s);
                const double R = t.majorRadius, r = t.minorRadius;
                out[i] = P[i] + (R + r * cv) * radial + r * sv * A[i];
                out[3 + i] = (R + r * cv) * round;
                out[6 + i] = r * (-sv * radial + cv * A[i]);
                break;
            }
            }
        }
        return true;
    }
    case kXtOffset: {
        const auto& o = static_cast<const KxxtOFFSET&>(s);
        if (!o.surface.node || depth >= kMaxOffsetDepth || !EvalAt(*o.surface.node, uv, out, depth + 1))
            return false;
        double n[3];
        KxCrossProduct(n, out + 3, out + 6);
        if (KxNormalize(n, n, 3) != 0)
            return false;
        KxAddScaled(out, SignedOffset(o), n, 3);
        return true;
    }
    case kXtBsurface:
    case kXtCps: {
        KxrPTR<KxgeomBSPLsrf> srf;
        try {
            srf = BsplOf(s, 0);
        } catch (const std::invalid_argument&) {
            return false;
        }
        if (!srf)
            return false;
        bool periodic[2] = {false, false};
        if (s.TypeCode() == kXtBsurface) {
            if (const KxxtNURBSsrf* n = static_cast<const KxxtBsurf&>(s).nurbs.node) {
                periodic[0] = n->uPeriodic;
                periodic[1] = n->vPeriodic;
            }
        } else if (const KxxtBSPLINEsurf* b = static_cast<const KxxtCPS&>(s).bspline.node) {
            periodic[0] = b->rowKnots.node && b->rowKnots.node->periodic;
            periodic[1] = b->colKnots.node && b->colKnots.node->periodic;
        }
        const double pu = periodic[0] ? WrapPeriodic(u, srf->uknots) : u;
        const double pv = periodic[1] ? WrapPeriodic(v, srf->vknots) : v;
        return srf->EvalDerivs(srf->uknots.ClampParam(pu), srf->vknots.ClampParam(pv), 1, out, nullptr,
                               false) == 0;
    }
    default:
        return false;
    }
}

} // namespace

bool KxXtSurfaceConvertibleP(const KxxtSURFACE& s)
{
    // An offset chain is followed as far as the conversion follows it.
    const KxxtSURFACE* at = &s;
    for (int depth = 0; at && at->TypeCode() == kXtOffset; ++depth) {
        if (depth >= kMaxOffsetDepth)
            return false;
        at = static_cast<const KxxtOFFSET*>(at)->surface.node;
    }
    if (!at)
        return false;
    switch (at->TypeCode()) {
    case kXtPlane:
    case kXtCylinder:
    case kXtCone:
    case kXtSphere:
    case kXtTorus:
    case kXtBsurface:
    case kXtCps:
        return true;
    default:
        return false;
    }
}

bool KxXtSurfaceEvalDerivs(const KxxtSURFACE& s, const double uv[2], double out[9])
{
    return EvalAt(s, uv, out, 0);
}

bool KxXtAnalyticForm(const KxxtSURFACE& s, KximportANALYTIC& form)
{
    return AnalyticFormAt(s, form, 0);
}

KxrPTR<KxgeomBSPLsrf> KxXtNurbsSrfToBspl(const KxxtNURBSsrf& n)
{
    const KxxtBvertices* vertices = n.vertices.node;
    if (!vertices)
        return {};
    const bool nonrational = !n.rational;
    const int stride = nonrational ? 3 : 4;
    if (n.vertexDim != stride)
        return {};
    const int nu = n.nUVertices - 1, nv = n.nVVertices - 1;
    if (KxgeomBSPLsrf::BlockSize(nu, nv, n.uDegree, n.vDegree, stride) == 0)
        return {};
    const size_t rows = static_cast<size_t>(nu) + 1, cols = static_cast<size_t>(nv) + 1;
    if (vertices->values.size() / static_cast<size_t>(stride) / rows < cols)
        return {};
    KxrPTR<KxgeomBSPLsrf> srf;
    try {
        srf.reset(new KxgeomBSPLsrf(nu, nv, n.uDegree, n.vDegree, nonrational, {}, n.uClosed, n.vClosed,
                                    KxgeomBSPLsrf::KIND_GENERAL));
        if (!ExpandKnots(n.uKnotMult.node, n.uKnots.node, n.nUKnots, srf->uknots) ||
            !ExpandKnots(n.vKnotMult.node, n.vKnots.node, n.nVKnots, srf->vknots))
            return {};
        // The file lists the vertices with v varying fastest.
        const double* from = vertices->values.data();
        for (size_t k = 0; k < rows * cols; ++k, from += stride)
            std::copy(from, from + stride,
                      srf->Ctlpt(static_cast<int>(k / cols), static_cast<int>(k % cols)));
        srf = Finish(srf, n);
    } catch (const std::invalid_argument&) {
        return {};
    }
    return srf;
}

KxrPTR<KxgeomBSPLsrf> KxXtBsplineSrfToBspl(const KxxtBSPLINEsurf& b)
{
    const KxxtBvertices* vertices = b.vertices.node;
    const KxxtKNOTvector* uk = b.rowKnots.node;
    const KxxtKNOTvector* vk = b.colKnots.node;
    // Three values a vertex; a four-value (rational) array is not a layout this form is known to
    // use, so it is refused rather than read with the wrong stride.
    if (!vertices || !uk || !vk || b.vertexDimension != 3)
        return {};
    const int nu = b.colCount - 1, nv = b.rowCount - 1, du = b.uOrder - 1, dv = b.vOrder - 1;
    if (KxgeomBSPLsrf::BlockSize(nu, nv, du, dv, 3) == 0)
        return {};
    const size_t points = (static_cast<size_t>(nu) + 1) * (static_cast<size_t>(nv) + 1);
    const size_t nuk = static_cast<size_t>(nu) + du + 2, nvk = static_cast<size_t>(nv) + dv + 2;
    if (vertices->values.size() / 3 < points || uk->knots.size() < nuk || vk->knots.size() < nvk ||
        static_cast<size_t>(std::max(uk->knotCount, 0)) < nuk ||
        static_cast<size_t>(std::max(vk->knotCount, 0)) < nvk)
        return {};
    KxrPTR<KxgeomBSPLsrf> srf;
    try {
        srf.reset(new KxgeomBSPLsrf(nu, nv, du, dv, true, {}, false, false, KxgeomBSPLsrf::KIND_GENERAL));
        std::copy(uk->knots.begin(), uk->knots.begin() + static_cast<ptrdiff_t>(nuk), srf->uknots.knots);
        std::copy(vk->knots.begin(), vk->knots.begin() + static_cast<ptrdiff_t>(nvk), srf->vknots.knots);
        std::copy(vertices->values.begin(), vertices->values.begin() + static_cast<ptrdiff_t>(3 * points),
                  srf->Net());
        srf = Finish(srf, b);
    } catch (const std::invalid_argument&) {
        return {};
    }
    return srf;
}

bool KxXtFaceReversedP(int faceSense, int surfaceSense)
{
    return (faceSense == 1) != (surfaceSense == 1);
}

KxrPTR<KxgeomBSPLsrf> KxXtFaceSrf(const KxxtSURFACE& s, std::vector<KxrPTR<KxdbLOOP>>& loops,
                                  const KxgeomBOX& vertexBox, bool reversed, KxnameTABLE* table)
{
    Kxtolerances& tol = KxGetTolerances();
    try {
        const std::vector<KxdbLOOP*> raw = KxLoopPtrs(loops);
        const KximportSEAM seam = KxImportSeamOfLoops(raw);
        KxrPTR<KxgeomBSPLsrf> srf;
        bool placeSeam = true;
        KximportANALYTIC form;
        if (KxXtAnalyticForm(s, form)) {
            form.faceSense = reversed;
            const KxbdryLOOPS bdry = KxBdryOfLoops(raw);
            srf = KxImportAnalyticSrf(form, bdry, vertexBox, tol);
            placeSeam = KxImportSeamWantedP(seam, bdry, form);
        } else {
            srf = BsplOf(s, 0);
        }
        if (!srf)
            return {};
        if (placeSeam)
            KxImportPlaceSeam(*srf, seam, tol);
        KxImportJoinBandLoops(*srf, loops, table, tol);
        // Exchanging u and v turns the normal round and keeps the point set.
        if (reversed)
            srf->SwapUV(false);
        return srf;
    } catch (const std::invalid_argument&) {
        return {};
    }
}
