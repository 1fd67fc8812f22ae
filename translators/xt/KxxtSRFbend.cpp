// How strongly the surfaces of a transmit file bend along a direction: from their own radii for the
// analytic kinds, from the section's or profile's curvature for swept and spun surfaces, from the
// model surface for B-surfaces; and the same told to the surface intersection tracer at the
// nodes' own parameters of the points it marches through.
#include "translators/xt/KxxtSURFACE.h"

#include "foundation/KxgeomBOX.h"
#include "foundation/KxgeomPRIM.h"
#include "foundation/KxvecMATH.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxsrfNORMAL.h"
#include "import/KximportFACE.h"
#include "translators/xt/KxxtCODES.h"
#include "translators/xt/KxxtCURVE.h"
#include "translators/xt/KxxtENTITY.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

namespace
{

// Offsets of offsets are followed as deep as their conversion follows them.
constexpr int kMaxBendOffsetDepth = 8;

// The minimum size of the tolerance set: below it a radius counts as none.
constexpr double kTinyRadius = 1e-10;

double NormalCurvatureAt(const KxxtSURFACE& s, const double uv[2], const double* d, int depth)
{
    const double u = uv[0], v = uv[1];
    if (!std::isfinite(u) || !std::isfinite(v))
        return 1.0;
    const double cu = std::cos(u), su = std::sin(u), cv = std::cos(v), sv = std::sin(v);
    switch (s.TypeCode()) {
    case kXtPlane:
        return 0.0;
    case kXtCylinder:
    case kXtCone:
    case kXtSphere:
    case kXtTorus: {
        KximportANALYTIC form;
        if (!KxXtAnalyticForm(s, form))
            return 1.0;
        const double *x = form.frame.xAxis, *y = form.frame.yAxis, *A = form.frame.zAxis;
        double tu[3], tv[3];
        for (int i = 0; i < 3; ++i) {
            tu[i] = -su * x[i] + cu * y[i];
            tv[i] = -sv * cu * x[i] - sv * su * y[i] + cv * A[i];
        }
        const double du = std::fabs(KxDotProduct(tu, d, 3));
        switch (s.TypeCode()) {
        case kXtCylinder:
            return du / form.radius;
        case kXtCone: {
            const double rho = form.radius + v * std::tan(form.halfAngle);
            return rho < kTinyRadius ? 0.0 : du / rho;
        }
        case kXtSphere:
            return 1.0 / form.radius;
        default: {
            const auto& t = static_cast<const KxxtTORUS&>(s);
            const double r = t.minorRadius, rho = t.majorRadius + r * cv;
            const double dv = std::fabs(KxDotProduct(tv, d, 3));
            if (std::fabs(rho) < kTinyRadius)
                return du > kTinyRadius ? 0.0 : dv / r;
            return std::fabs(du / rho + dv / r);
        }
        }
    }
    case kXtSwept: {
        // The section's curvature in the part of d along the section.
        const auto& sw = static_cast<const KxxtSWEPT&>(s);
        double e[9];
        if (!sw.section.node || !KxXtSurfaceEvalDerivs(s, uv, e))
            return 1.0;
        const double len = KxVecLength(e + 3, 3);
        if (len < 1e-8)
            return 0.0;
        const double kappa = KxXtCurveCurvature(*sw.section.node, u);
        return std::fabs(kappa * KxDotProduct(e + 3, d, 3) / len);
    }
    case kXtSpun: {
        // The profile's curvature along the profile, the turn about the axis across it.
        const auto& sp = static_cast<const KxxtSPUN&>(s);
        double e[9], p[6], A[3];
        std::copy(sp.axis.begin(), sp.axis.end(), A);
        if (!sp.profile.node || KxNormalize(A, A, 3) != 0 || !KxXtSurfaceEvalDerivs(s, uv, e) ||
            !KxXtCurveEvalPtTan(*sp.profile.node, u, p))
            return 1.0;
        const double len = KxVecLength(e + 3, 3);
        if (len < 1e-8)
            return 0.0;
        const double m = KxXtCurveCurvature(*sp.profile.node, u) * std::fabs(KxDotProduct(e + 3, d, 3)) / len;
        // The way round the axis at the surface point: the profile point turned by v, whatever
        // angle the profile itself stands at from the node's x axis.
        double radial[3], tv[3] = {0, 0, 0};
        for (int i = 0; i < 3; ++i)
            radial[i] = e[i] - sp.base[static_cast<size_t>(i)];
        KxAddScaled(radial, -KxDotProduct(radial, A, 3), A, 3);
        KxCrossProduct(tv, A, radial);
        KxNormalize(tv, tv, 3);
        double h = 0.0;
        KxPtLineDistance(sp.base.data(), A, p, &h, nullptr, nullptr);
        const double dv = std::fabs(KxDotProduct(tv, d, 3));
        if (h < kTinyRadius)
            return dv > kTinyRadius ? 0.0 : std::fabs(m);
        return std::fabs(dv / h + m);
    }
    case kXtOffset: {
        const auto& o = static_cast<const KxxtOFFSET&>(s);
        if (!o.surface.node || depth >= kMaxBendOffsetDepth)
            return 1.0;
        const double k = NormalCurvatureAt(*o.surface.node, uv, d, depth + 1);
        return k < kTinyRadius ? k : 1.0 / (std::fabs(1.0 / k) + std::fabs(o.offset));
    }
    case kXtBsurface: {
        // Only a model surface already made: this query makes none.
        double at[2], der[18], k = 0.0;
        const KxgeomBSPLsrf* srf = KxXtKeptModelSrf(s, uv, at);
        if (!srf)
            return 0.0;
        if (srf->EvalDerivs(at[0], at[1], 2, der, nullptr, false) == 0 &&
            KxSrfNormalCurvature(der, d, k) == 0)
            return std::fabs(k);
        const double size = srf->CtlptBoxSize();
        return size > 0.0 ? 1.0 / size : 1.0;
    }
    case kXtBlend: {
        const double r = std::fabs(static_cast<const KxxtBLENDedge&>(s).range[0]);
        return r < kTinyRadius ? DBL_MAX : 1.0 / r;
    }
    default:
        return 1.0;
    }
}

} // namespace

double KxXtSurfaceNormalCurvature(const KxxtSURFACE& s, const double uv[2], const double dir[3])
{
    return NormalCurvatureAt(s, uv, dir, 0);
}

namespace
{

constexpr int kBendSamples = 64;

// The parameter range a section or profile is searched over: a whole turn for circles and
// ellipses, a B-spline kind's knot range, a trimmed curve's basis's; a line has none (line).
bool SearchRange(const KxxtCURVE& c, double& t0, double& t1, bool& line)
{
    line = false;
    switch (c.TypeCode()) {
    case kXtLine:
        line = true;
        return true;
    case kXtCircle:
    case kXtEllipse:
        t0 = 0.0;
        t1 = 2.0 * std::numbers::pi;
        return true;
    case kXtBcurve:
    case kXtCpc: {
        const KxrPTR<KxgeomBSPLcrv> crv = KxXtCurveToDbPts(c, nullptr, nullptr, false);
        if (!crv)
            return false;
        t0 = crv->RangeStart();
        t1 = crv->RangeEnd();
        return t1 > t0;
    }
    case kXtTrimmed: {
        const KxxtCURVE* basis = static_cast<const KxxtTRIMcrv&>(c).basisCurve.node;
        return basis && basis->TypeCode() != kXtTrimmed && SearchRange(*basis, t0, t1, line);
    }
    default:
        return false;
    }
}

} // namespace

KxxtSRFbend::KxxtSRFbend(const KxxtSURFACE& s) : node_(&s), base_(&s)
{
    for (int depth = 0; base_ && base_->TypeCode() == kXtOffset; ++depth) {
        const auto* o = static_cast<const KxxtOFFSET*>(base_);
        offsets_ += std::isfinite(o->offset) ? std::fabs(o->offset) : 0.0;
        base_ = depth < kMaxBendOffsetDepth ? o->surface.node : nullptr;
    }
    if (!base_)
        return;
    switch (base_->TypeCode()) {
    case kXtPlane:
    case kXtSphere:
        active_ = anyParam_ = true;
        return;
    case kXtCylinder:
    case kXtCone:
    case kXtTorus: {
        KximportANALYTIC form;
        active_ = KxXtAnalyticForm(*base_, form);
        return;
    }
    case kXtSwept:
    case kXtSpun:
        break;
    default:
        return;
    }
    const bool swept = base_->TypeCode() == kXtSwept;
    const auto* sw = swept ? static_cast<const KxxtSWEPT*>(base_) : nullptr;
    const auto* sp = swept ? nullptr : static_cast<const KxxtSPUN*>(base_);
    curve_ = swept ? sw->section.node : sp->profile.node;
    const KxxtVEC& axis = swept ? sw->sweep : sp->axis;
    std::copy(axis.begin(), axis.end(), axis_);
    if (sp)
        std::copy(sp->base.begin(), sp->base.end(), origin_);
    bool line = false;
    if (!curve_ || KxNormalize(axis_, axis_, 3) != 0 || !SearchRange(*curve_, t0_, t1_, line))
        return;
    active_ = true;
    if (line) {
        // A swept line bends nowhere; a spun one is searched from its base point.
        anyParam_ = swept;
        size_ = 1.0;
        return;
    }
    KxgeomBOX box(3);
    for (int i = 0; i <= kBendSamples; ++i) {
        double c[6], r[3];
        if (!KxXtCurveEvalPtTan(*curve_, t0_ + (t1_ - t0_) * i / kBendSamples, c)) {
            active_ = false;
            return;
        }
        Reduce(c, r);
        samples_.insert(samples_.end(), r, r + 3);
        box.AddPt(r);
    }
    size_ = std::max(box.MaxSide(), 1e-6);
}

void KxxtSRFbend::Reduce(const double* x, double* r) const
{
    double w[3] = {x[0] - origin_[0], x[1] - origin_[1], x[2] - origin_[2]};
    const double a = KxDotProduct(w, axis_, 3);
    KxAddScaled(w, -a, axis_, 3);
    if (base_->TypeCode() == kXtSwept) {
        std::copy(w, w + 3, r);
    } else {
        r[0] = KxVecLength(w, 3);
        r[1] = a;
        r[2] = 0.0;
    }
}

bool KxxtSRFbend::CurveParamAt(const double* p, double& t)
{
    double rp[3];
    Reduce(p, rp);
    const bool bounded = !samples_.empty();
    const double span = bounded ? t1_ - t0_ : 1.0;
    const auto reducedAt = [&](double u, double* r) {
        double c[6];
        if (!KxXtCurveEvalPtTan(*curve_, u, c))
            return false;
        Reduce(c, r);
        return true;
    };
    // Gauss-Newton on the distance of the reduced curve point from the reduced p; the residual.
    const auto solve = [&](double& u) {
        const double h = 1e-7 * span;
        double f[3] = {0, 0, 0};
        for (int it = 0; it < 40; ++it) {
            double r[3], ra[3], rb[3];
            if (!reducedAt(u, r) || !reducedAt(u - h, ra) || !reducedAt(u + h, rb))
                return DBL_MAX;
            double J[3];
            for (int i = 0; i < 3; ++i) {
                f[i] = r[i] - rp[i];
                J[i] = (rb[i] - ra[i]) / (2 * h);
            }
            const double jj = KxDotProduct(J, J, 3);
            if (!(jj > 0.0) || !std::isfinite(jj))
                break;
            double du = -KxDotProduct(f, J, 3) / jj;
            du = std::clamp(du, -0.25 * span, 0.25 * span);
            u += du;
            if (bounded && (curve_->TypeCode() == kXtBcurve || curve_->TypeCode() == kXtCpc ||
                            curve_->TypeCode() == kXtTrimmed))
                u = std::clamp(u, t0_, t1_);
            if (std::fabs(du) < 1e-13 * (1.0 + std::fabs(u)))
                break;
        }
        double r[3];
        if (!reducedAt(u, r))
            return DBL_MAX;
        return std::sqrt(KxSqrDistance(r, rp, 3));
    };
    // A point of an offset lies the offsets away from its base's section or profile.
    const double accept = 1e-4 * size_ + offsets_;
    double u = lastSet_ ? last_ : (bounded ? t0_ : 0.0);
    if (lastSet_ || !bounded) {
        if (solve(u) <= accept) {
            t = last_ = u;
            return lastSet_ = true;
        }
        if (!bounded)
            return false;
    }
    size_t best = 0;
    double bestD = DBL_MAX;
    for (size_t i = 0; i < samples_.size() / 3; ++i)
        if (const double dd = KxSqrDistance(&samples_[3 * i], rp, 3); dd < bestD) {
            bestD = dd;
            best = i;
        }
    u = t0_ + span * static_cast<double>(best) / kBendSamples;
    if (solve(u) > accept)
        return false;
    t = last_ = u;
    return lastSet_ = true;
}

bool KxxtSRFbend::ParamsAt(const double* p, double uv[2])
{
    uv[0] = uv[1] = 0.0;
    if (!active_)
        return false;
    if (anyParam_)
        return true;
    switch (base_->TypeCode()) {
    case kXtCylinder:
    case kXtCone:
    case kXtTorus: {
        KximportANALYTIC form;
        if (!KxXtAnalyticForm(*base_, form))
            return false;
        const KxframeREC& f = form.frame;
        const double w[3] = {p[0] - f.origin[0], p[1] - f.origin[1], p[2] - f.origin[2]};
        const double x = KxDotProduct(w, f.xAxis, 3), y = KxDotProduct(w, f.yAxis, 3);
        const double a = KxDotProduct(w, f.zAxis, 3), rho = std::hypot(x, y);
        uv[0] = std::atan2(y, x);
        if (base_->TypeCode() == kXtCylinder) {
            uv[1] = a;
        } else if (base_->TypeCode() == kXtCone) {
            // The foot on the cone's line rho = r + v tan(half angle) in the half plane of p.
            const double k = std::tan(form.halfAngle);
            uv[1] = (a + k * (rho - form.radius)) / (1.0 + k * k);
        } else {
            uv[1] = std::atan2(a, rho - static_cast<const KxxtTORUS*>(base_)->majorRadius);
        }
        return std::isfinite(uv[0] + uv[1]);
    }
    case kXtSwept:
    case kXtSpun:
        break;
    default:
        return false;
    }
    double t = 0.0, c[6];
    if (!CurveParamAt(p, t) || !KxXtCurveEvalPtTan(*curve_, t, c))
        return false;
    uv[0] = t;
    double wp[3], wc[3];
    for (int i = 0; i < 3; ++i) {
        wp[i] = p[i] - origin_[i];
        wc[i] = c[i] - origin_[i];
    }
    if (base_->TypeCode() == kXtSwept) {
        uv[1] = KxDotProduct(wp, axis_, 3) - KxDotProduct(wc, axis_, 3);
        return true;
    }
    // The turn about the axis from the profile point to p.
    KxAddScaled(wp, -KxDotProduct(wp, axis_, 3), axis_, 3);
    KxAddScaled(wc, -KxDotProduct(wc, axis_, 3), axis_, 3);
    double cr[3];
    KxCrossProduct(cr, wc, wp);
    uv[1] = KxVecLength(wp, 3) > kTinyRadius && KxVecLength(wc, 3) > kTinyRadius
                ? std::atan2(KxDotProduct(cr, axis_, 3), KxDotProduct(wc, wp, 3))
                : 0.0;
    return true;
}

double KxxtSRFbend::NormalCurvature(const double* p, const double*, const double* dir)
{
    double uv[2];
    if (!ParamsAt(p, uv))
        return -1.0;
    const double k = KxXtSurfaceNormalCurvature(*node_, uv, dir);
    return std::isfinite(k) ? k : -1.0;
}
