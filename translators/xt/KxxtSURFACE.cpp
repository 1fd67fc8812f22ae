// Evaluation of XT surface nodes and the model surfaces of faces (see KxxtSURFACE.h).
#include "translators/xt/KxxtSURFACE.h"

#include "foundation/KxgeomBOX.h"
#include "foundation/KxgeomPRIM.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxvec3.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "geometry/KxanalyCRV.h"
#include "geometry/KxbdrySRF.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxbsplKNOTS.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxcrvFIT.h"
#include "geometry/KxcrvPROJECT.h"
#include "geometry/KxsrfINTtrace.h"
#include "geometry/KxsrfPROJECT.h"
#include "import/KximportFACE.h"
#include "model/KxbdryVIEW.h"
#include "model/KxdbBREP.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxtopoWALK.h"
#include "translators/xt/KxxtBLEND.h"
#include "translators/xt/KxxtCODES.h"
#include "translators/xt/KxxtCURVE.h"
#include "translators/xt/KxxtENTITY.h"
#include "translators/xt/KxxtLN.h"
#include "translators/xt/KxxtPROJECT.h"
#include "resources/KxstringTABLE.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <stdexcept>
#include <string>

namespace
{

// A surface data node's extended interval differing from the original by less than this at an end
// does not extend the surface there.
constexpr double kSurfaceDataExtent = 1e-6;

// Offsets of offsets are followed this deep (a chain that comes back to itself ends there).
constexpr int kMaxOffsetDepth = 8;

using kxvec3::FiniteP;

// Directions closer than this (sine of their angle) count as parallel, and closer to square than
// this (cosine) as square.
constexpr double kParallel = 1e-9;

void Copy(double* to, const KxxtVEC& v)
{
    to[0] = v[0];
    to[1] = v[1];
    to[2] = v[2];
}

// An x axis field the file may leave unset: NaN (the builder's default) when it is.
KxxtVEC OptionalX(const KxxtVEC& x)
{
    if (x[0] == kXtUnsetReal || !FiniteP(x))
        return {std::nan(""), 0, 0};
    return x;
}

// The analytic surface a swept node is: a line swept is a plane, a circle or an ellipse swept
// along its normal a circular or elliptic cylinder. Other sections are not converted.
bool SweptForm(const KxxtSWEPT& sw, KximportANALYTIC& form)
{
    const KxxtCURVE* c = sw.section.node;
    double D[3];
    Copy(D, sw.sweep);
    if (!c || !FiniteP(sw.sweep) || KxNormalize(D, D, 3) != 0)
        return false;
    const KxxtVEC dv = {D[0], D[1], D[2]};
    if (c->TypeCode() == kXtLine) {
        const auto& l = static_cast<const KxxtLINE&>(*c);
        double z[3];
        KxCrossProduct(z, l.direction.data(), D);
        if (!(KxVecLength(z, 3) > kParallel))
            return false;
        form.kind = KximportANALYTIC::kPlane;
        return KxFrameFromOriginZX(form.frame, l.pvec, {z[0], z[1], z[2]}, l.direction);
    }
    if (c->TypeCode() == kXtCircle || c->TypeCode() == kXtEllipse) {
        const bool circle = c->TypeCode() == kXtCircle;
        const auto* ci = circle ? static_cast<const KxxtCIRCLE*>(c) : nullptr;
        const auto* el = circle ? nullptr : static_cast<const KxxtELLIPSE*>(c);
        const KxxtVEC& n = circle ? ci->normal : el->normal;
        double cross[3];
        KxCrossProduct(cross, n.data(), D);
        if (!(KxVecLength(cross, 3) <= kParallel))
            return false;
        form.kind = circle ? KximportANALYTIC::kCylinder : KximportANALYTIC::kEllCylinder;
        form.radius = circle ? ci->radius : el->majorRadius;
        form.minorRadius = circle ? 0.0 : el->minorRadius;
        if (!(form.radius > 0) || (!circle && !(form.minorRadius > 0)))
            return false;
        return KxFrameFromOriginZX(form.frame, circle ? ci->centre : el->centre, dv,
                                   circle ? ci->xAxis : el->xAxis);
    }
    return false;
}

// The analytic surface a spun node is, over the face that lies near the box: a line parallel to
// the axis spun is a cylinder, one square to it a plane, one meeting it a cone (the nappe the box
// lies on); a circle in a plane through the axis a torus (a sphere when its centre is on the
// axis). Other profiles, and lines or circles out of the axis's plane, are not converted.
bool SpunForm(const KxxtSPUN& sp, const KxgeomBOX* near, KximportANALYTIC& form)
{
    const KxxtCURVE* c = sp.profile.node;
    double A[3];
    Copy(A, sp.axis);
    if (!c || !FiniteP(sp.base) || !FiniteP(sp.axis) || KxNormalize(A, A, 3) != 0)
        return false;
    const KxxtVEC av = {A[0], A[1], A[2]};
    const KxxtVEC x = OptionalX(sp.xAxis);
    // The foot of a point on the axis line.
    const auto foot = [&](const KxxtVEC& p, double* f) {
        double d[3];
        KxSubVectors(d, p.data(), sp.base.data(), 3);
        const double t = KxDotProduct(d, A, 3);
        for (int i = 0; i < 3; ++i)
            f[i] = sp.base[i] + t * A[i];
    };
    if (c->TypeCode() == kXtLine) {
        const auto& l = static_cast<const KxxtLINE&>(*c);
        double d[3], w[3], pb[3], F[3];
        Copy(d, l.direction);
        if (KxNormalize(d, d, 3) != 0)
            return false;
        KxSubVectors(pb, l.pvec.data(), sp.base.data(), 3);
        const double scale = std::max(1.0, KxVecLength(pb, 3));
        double cross[3];
        KxCrossProduct(cross, d, A);
        // The line must lie in a plane through the axis.
        if (!(std::fabs(KxDotProduct(pb, cross, 3)) <= kParallel * scale))
            return false;
        const double along = KxDotProduct(d, A, 3);
        if (KxVecLength(cross, 3) <= kParallel) {
            foot(l.pvec, F);
            double r[3];
            KxSubVectors(r, l.pvec.data(), F, 3);
            form.kind = KximportANALYTIC::kCylinder;
            form.radius = KxVecLength(r, 3);
            return form.radius > 0 && KxFrameFromOriginZX(form.frame, sp.base, av, x);
        }
        if (std::fabs(along) <= kParallel) {
            foot(l.pvec, F);
            form.kind = KximportANALYTIC::kPlane;
            return KxFrameFromOriginZX(form.frame, {F[0], F[1], F[2]}, av, x);
        }
        // The apex, where the line meets the axis.
        for (int i = 0; i < 3; ++i)
            w[i] = d[i] - along * A[i];
        const double t = -KxDotProduct(pb, w, 3) / KxDotProduct(w, w, 3);
        const KxxtVEC apex = {l.pvec[0] + t * d[0], l.pvec[1] + t * d[1], l.pvec[2] + t * d[2]};
        double side = 0.0;
        if (near && !near->EmptyP()) {
            double centre[3], q[3];
            near->Centre(centre);
            KxSubVectors(q, centre, apex.data(), 3);
            side = KxDotProduct(q, A, 3);
        }
        if (!(std::fabs(side) > kParallel * scale))
            return false;
        form.kind = KximportANALYTIC::kCone;
        form.radius = 0.0;
        form.halfAngle = std::atan2(KxVecLength(cross, 3), std::fabs(along));
        const KxxtVEC z = side > 0 ? av : KxxtVEC{-A[0], -A[1], -A[2]};
        return KxFrameFromOriginZX(form.frame, apex, z, x);
    }
    if (c->TypeCode() == kXtCircle) {
        const auto& ci = static_cast<const KxxtCIRCLE&>(*c);
        double n[3], cb[3], F[3], h[3];
        Copy(n, ci.normal);
        KxSubVectors(cb, ci.centre.data(), sp.base.data(), 3);
        const double scale = std::max({1.0, KxVecLength(cb, 3), ci.radius});
        if (KxNormalize(n, n, 3) != 0 || !(std::fabs(KxDotProduct(n, A, 3)) <= kParallel) ||
            !(std::fabs(KxDotProduct(cb, n, 3)) <= kParallel * scale) || !(ci.radius > 0))
            return false;
        foot(ci.centre, F);
        KxSubVectors(h, ci.centre.data(), F, 3);
        const double major = KxVecLength(h, 3);
        // Without an x axis the seam runs through the profile's own plane.
        const KxxtVEC sx = std::isnan(x[0]) && major > 0 ? KxxtVEC{h[0], h[1], h[2]} : x;
        form.minorRadius = ci.radius;
        if (major <= 1e-6) {
            form.kind = KximportANALYTIC::kSphere;
            form.radius = ci.radius;
        } else {
            // A tube that crosses the axis is told apple from lemon by the face's loops.
            form.kind = KximportANALYTIC::kTorus;
            form.radius = major;
        }
        return KxFrameFromOriginZX(form.frame, {F[0], F[1], F[2]}, av, sx);
    }
    return false;
}

// A point of a swept or spun node and its natural normal Su x Sv there, from the section's or
// profile's evaluation: a swept surface's u derivative is the section geometry's (its sense
// undone), a spun one's the profile's as evaluated, its v derivative axis x (S - F).
bool ProceduralNormal(const KxxtSURFACE& s, double* p, double* n)
{
    static constexpr double kSamples[] = {0.3, 1.9, 3.7, 5.1};
    for (const double u : kSamples) {
        double e[6], sv[3];
        if (s.TypeCode() == kXtSwept) {
            const auto& sw = static_cast<const KxxtSWEPT&>(s);
            if (!sw.section.node || !KxXtCurveEvalPtTan(*sw.section.node, u, e))
                return false;
            if (sw.section.node->sense == 1)
                for (int i = 3; i < 6; ++i)
                    e[i] = -e[i];
            Copy(sv, sw.sweep);
        } else {
            const auto& sp = static_cast<const KxxtSPUN&>(s);
            if (!sp.profile.node || !KxXtCurveEvalPtTan(*sp.profile.node, u, e))
                return false;
            double A[3], d[3];
            Copy(A, sp.axis);
            KxSubVectors(d, e, sp.base.data(), 3);
            KxCrossProduct(sv, A, d);
        }
        for (int i = 0; i < 3; ++i)
            p[i] = e[i];
        KxCrossProduct(n, e + 3, sv);
        if (KxNormalize(n, n, 3) == 0)
            return true;
    }
    return false;
}

// The natural normal of an analytic form's surface at a point on it: along a plane's normal, out
// of cylinders, cones, spheres and tori.
bool FormNormal(const KximportANALYTIC& form, const double* p, double* n)
{
    const KxframeREC& f = form.frame;
    double d[3], radial[3];
    KxSubVectors(d, p, f.origin, 3);
    const double h = KxDotProduct(d, f.zAxis, 3);
    for (int i = 0; i < 3; ++i)
        radial[i] = d[i] - h * f.zAxis[i];
    const bool round = KxNormalize(radial, radial, 3) == 0;
    switch (form.kind) {
    case KximportANALYTIC::kPlane:
        for (int i = 0; i < 3; ++i)
            n[i] = f.zAxis[i];
        return true;
    case KximportANALYTIC::kCylinder:
    case KximportANALYTIC::kEllCylinder:
        for (int i = 0; i < 3; ++i)
            n[i] = radial[i];
        return round;
    case KximportANALYTIC::kCone:
        for (int i = 0; i < 3; ++i)
            n[i] = std::cos(form.halfAngle) * radial[i] - std::sin(form.halfAngle) * f.zAxis[i];
        return round;
    case KximportANALYTIC::kSphere:
        return KxNormalize(n, d, 3) == 0;
    case KximportANALYTIC::kTorus:
    case KximportANALYTIC::kSpindleTorus: {
        if (!round)
            return false;
        // From the nearer tube centre.
        double a[3], b[3];
        for (int i = 0; i < 3; ++i) {
            a[i] = d[i] - form.radius * radial[i];
            b[i] = d[i] + form.radius * radial[i];
        }
        const bool lemon = form.kind == KximportANALYTIC::kSpindleTorus && form.innerSpindle;
        return KxNormalize(n, lemon ? b : a, 3) == 0;
    }
    default:
        return false;
    }
}

// The swept or spun surface at the end of a chain of offsets (the surface itself when it is one);
// null for any other.
const KxxtSURFACE* ProceduralBase(const KxxtSURFACE& s)
{
    const KxxtSURFACE* at = &s;
    for (int depth = 0; at && at->TypeCode() == kXtOffset && depth < kMaxOffsetDepth; ++depth)
        at = static_cast<const KxxtOFFSET*>(at)->surface.node;
    return at && (at->TypeCode() == kXtSwept || at->TypeCode() == kXtSpun) ? at : nullptr;
}

// The signed offset of an offset node: negated for sense "-".
double SignedOffset(const KxxtOFFSET& o)
{
    return o.sense == 1 ? -o.offset : o.offset;
}

bool AnalyticFormAt(const KxxtSURFACE& s, KximportANALYTIC& form, int depth, const KxgeomBOX* near = nullptr)
{
    form = KximportANALYTIC{};
    switch (s.TypeCode()) {
    case kXtSwept:
        return SweptForm(static_cast<const KxxtSWEPT&>(s), form);
    case kXtSpun:
        return SpunForm(static_cast<const KxxtSPUN&>(s), near, form);
    case kXtPlane: {
        const auto& p = static_cast<const KxxtPLANE&>(s);
        form.kind = KximportANALYTIC::kPlane;
        return KxFrameFromOriginZX(form.frame, p.pvec, p.normal, p.xAxis);
    }
    case kXtCylinder: {
        const auto& c = static_cast<const KxxtCYLINDER&>(s);
        form.kind = KximportANALYTIC::kCylinder;
        form.radius = c.radius;
        return c.radius > 0 && std::isfinite(c.radius) &&
               KxFrameFromOriginZX(form.frame, c.pvec, c.axis, c.xAxis);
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
        return KxFrameFromOriginZX(form.frame, c.pvec, c.axis, c.xAxis);
    }
    case kXtSphere: {
        const auto& c = static_cast<const KxxtSPHERE&>(s);
        form.kind = KximportANALYTIC::kSphere;
        form.radius = c.radius;
        return c.radius > 0 && std::isfinite(c.radius) &&
               KxFrameFromOriginZX(form.frame, c.centre, c.axis, c.xAxis);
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
        return KxFrameFromOriginZX(form.frame, t.centre, t.axis, t.xAxis);
    }
    case kXtOffset: {
        const auto& o = static_cast<const KxxtOFFSET&>(s);
        const KxxtSURFACE* base = o.surface.node;
        double d = SignedOffset(o);
        if (!base || depth >= kMaxOffsetDepth || !std::isfinite(d) ||
            !AnalyticFormAt(*base, form, depth + 1, near))
            return false;
        // A swept or spun surface offsets along its own normal, which may run against its form's
        // (the normals of the surfaces of a chain of offsets are parallel where they meet a normal line).
        if (const KxxtSURFACE* proc = ProceduralBase(*base)) {
            double p[3], own[3], n[3];
            if (!ProceduralNormal(*proc, p, own) || !FormNormal(form, p, n))
                return false;
            if (KxDotProduct(own, n, 3) < 0)
                d = -d;
        }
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

// What a swept or spun surface that is no analytic surface is made over: the face's loops, the box
// of their edge curves and of its vertex-loop points, and the face surface's offset from it (0 for
// none: the box then lies that far off the surface).
struct KxxtPROCbdry {
    const KxbdryLOOPS* loops = nullptr;
    KxgeomBOX box{3};
    double offset = 0.0;
};

// The box grown by |d| each way.
KxgeomBOX Grown(const KxgeomBOX& box, double d)
{
    KxgeomBOX out(3);
    if (box.EmptyP())
        return out;
    for (int k = 0; k < 8; ++k) {
        double p[3];
        box.Corner(k, p);
        for (int i = 0; i < 3; ++i)
            p[i] += ((k >> i) & 1) ? std::fabs(d) : -std::fabs(d);
        out.AddPt(p);
    }
    return out;
}

bool SetP(double v)
{
    return v != kXtUnsetReal && std::isfinite(v);
}

// An open curve continued exactly (its end pieces' own continuation, which keeps a conic a
// conic) by 2 % of its parameter range at each end that does not lie on the axis line (within the
// same-point tolerance; without an axis: both ends), so that a face whose edges run along the
// curve's ends lies inside the surface made of it, as the builders of the analytic surfaces leave
// it a margin.
KxrPTR<KxgeomBSPLcrv> WithMargins(KxrPTR<KxgeomBSPLcrv> crv, const KxframeREC* axis, Kxtolerances& tol)
{
    if (!crv || crv->ClosedP())
        return crv;
    bool free[2] = {true, true};
    for (int k = 0; k < 2 && axis; ++k) {
        double p[3], foot[3];
        if (k == 0)
            crv->StartPt(p);
        else
            crv->EndPt(p);
        KxProjectPtOnLine(p, axis->zAxis, axis->origin, nullptr, foot);
        free[k] = KxSqrDistance(p, foot, 3) > tol.MsSamePointTolerance * tol.MsSamePointTolerance;
    }
    if (!free[0] && !free[1])
        return crv;
    const double m = 0.02 * (crv->RangeEnd() - crv->RangeStart());
    KxrPTR<KxgeomBSPLcrv> longer = crv->Extend(crv->Degree(), free[0] ? m : 0.0, free[1] ? m : 0.0,
                                               free[0] && free[1] ? 2
                                               : free[0]          ? 0
                                                                  : 1);
    return longer && longer->ValidP() ? longer : crv;
}

// A swept surface that is no analytic surface: its section's whole model curve, in the section
// geometry's own direction, extruded along the sweep over the box; u runs along the section and v
// along the sweep as the node's parameters do, so the normal is the node's. The section's
// analytic form (when it has one) types the surface.
KxrPTR<KxgeomBSPLsrf> SweptSrf(const KxxtSWEPT& sw, const KxxtPROCbdry& b, Kxtolerances& tol)
{
    double D[3];
    Copy(D, sw.sweep);
    const KxxtCURVE* c = sw.section.node;
    // A line section is a plane or nothing (a line along the sweep).
    if (!c || c->TypeCode() == kXtLine || !FiniteP(sw.sweep) || KxNormalize(D, D, 3) != 0)
        return {};
    const KxgeomBOX box = Grown(b.box, b.offset);
    KxrPTR<KxgeomBSPLcrv> section = KxXtCurveToDbPts(*c, nullptr, nullptr, false);
    if (!section || box.EmptyP())
        return {};
    if (c->sense == 1)
        section->Reverse();
    section = WithMargins(section, nullptr, tol);
    KxrPTR<KxgeomBSPLsrf> srf = KxExtrudeBsplSrfOverBox(*section, D, box);
    if (!srf)
        return {};
    const KxtolSIZEscope size(tol, std::max(srf->CtlptBoxSize(), tol.ComputationalAccuracy));
    const KxrPTR<KxanalyCRV> form = section->GetAnalyCrv(tol, true);
    section->SetExtrudedSrfType(form.get(), D, 1, *srf);
    return srf;
}

// The profile of a spun surface that is no analytic surface, in the direction the node runs along
// it: a line over the part that turned covers the box (within its start and end parameters), a
// circle as the arc the loops use (whole: a full turn is wanted), any other curve whole or between
// the start and end parameters when both are set.
KxrPTR<KxgeomBSPLcrv> SpunProfile(const KxxtSPUN& sp, const KxframeREC& axis, const KxbdryLOOPS& loops,
                                  const KxgeomBOX& box, double offset, bool& whole, Kxtolerances& tol)
{
    const KxxtCURVE& c = *sp.profile.node;
    whole = false;
    KxrPTR<KxgeomBSPLcrv> profile;
    switch (c.TypeCode()) {
    case kXtLine: {
        const auto& l = static_cast<const KxxtLINE&>(c);
        double P[3], L[3], range[2];
        Copy(P, l.pvec);
        Copy(L, l.direction);
        if (!FiniteP(l.pvec) || KxNormalize(L, L, 3) != 0 || box.EmptyP())
            return {};
        KxRevolvedLineRange(range, P, L, box, axis);
        if (SetP(sp.startParam))
            range[0] = std::max(range[0], sp.startParam);
        if (SetP(sp.endParam))
            range[1] = std::min(range[1], sp.endParam);
        if (!(range[0] < range[1]))
            return {};
        double a[3], e[3];
        for (int i = 0; i < 3; ++i) {
            a[i] = P[i] + range[0] * L[i];
            e[i] = P[i] + range[1] * L[i];
        }
        profile = KxBsplLineSeg(a, e, 1, 3);
        if (profile && c.sense == 1)
            profile->Reverse();
        return profile;
    }
    case kXtCircle: {
        const auto& ci = static_cast<const KxxtCIRCLE&>(c);
        KxframeREC cf;
        if (!(ci.radius > 0) || !std::isfinite(ci.radius) ||
            !KxFrameFromOriginZX(cf, ci.centre, ci.normal, ci.xAxis))
            return {};
        if (loops.EmptyP()) {
            whole = true;
            return KxXtCurveToDbPts(c, nullptr, nullptr, false);
        }
        return KxSpunProfileCircle(cf, ci.radius, axis, c.sense == 1, offset, loops, whole, tol);
    }
    default:
        if (!KxXtCurveConvertibleP(c))
            return {};
        if (SetP(sp.startParam) && SetP(sp.endParam))
            profile = KxXtCurveToDbRange(c, sp.startParam, sp.endParam);
        return WithMargins(profile ? profile : KxXtCurveToDbPts(c, nullptr, nullptr, false), &axis, tol);
    }
}

// The frame of a spun node's axis (its z axis the axis line); false when the node gives none.
bool SpunAxis(const KxxtSPUN& sp, KxframeREC& axis)
{
    return FiniteP(sp.base) && KxFrameFromOriginZX(axis, sp.base, sp.axis, OptionalX(sp.xAxis));
}

// A spun surface that is no analytic surface: its profile turned about the axis over the angles
// the loops need (a full turn without loops). The builder turns u round the axis and runs v along
// the profile; u and v are exchanged to run as the node's parameters do, so the normal is the
// node's. The profile's analytic form (when it has one) types the surface.
KxrPTR<KxgeomBSPLsrf> SpunSrf(const KxxtSPUN& sp, const KxxtPROCbdry& b, Kxtolerances& tol)
{
    KxframeREC axis;
    if (!sp.profile.node || !SpunAxis(sp, axis))
        return {};
    const KxbdryLOOPS none;
    const KxbdryLOOPS& loops = b.loops ? *b.loops : none;
    bool whole = false;
    KxrPTR<KxgeomBSPLcrv> profile =
        SpunProfile(sp, axis, loops, Grown(b.box, b.offset), b.offset, whole, tol);
    if (!profile)
        return {};
    KxrPTR<KxgeomBSPLsrf> srf;
    KxframeREC turned = axis;
    if (whole || loops.EmptyP())
        srf = KxRevolveBsplSrfForBdry(*profile, axis.origin, axis.zAxis, none, nullptr, tol);
    else if (b.offset != 0.0)
        // The loops lie off the surface: their angles round the axis still hold, but the profile is
        // not cut down to the part near them.
        srf = KxRevolveBsplSrfForBdry(*profile, axis.origin, axis.zAxis, loops, nullptr, tol);
    else
        srf = KxRevolveTrimProfileForBdry(*profile, axis.origin, axis.zAxis, loops, nullptr, tol,
                                          turned.origin);
    if (!srf)
        return {};
    {
        const KxtolSIZEscope size(tol, std::max(srf->CtlptBoxSize(), tol.ComputationalAccuracy));
        const KxrPTR<KxanalyCRV> form = profile->GetAnalyCrv(tol, true);
        profile->SetRevolvedSrfType(form.get(), turned, 0, *srf, tol);
    }
    srf->SwapUV(false);
    return srf;
}

KxrPTR<KxgeomBSPLsrf> Finish(KxrPTR<KxgeomBSPLsrf> srf, const KxxtENTITY& node)
{
    srf->ClearBreakpoints();
    // Knots as the file lists them, normalised, then checked (as a curve's).
    if (srf->SnapKnots() == 2) {
        KxXtWarnInvalidKnots(node);
        return {};
    }
    if (!srf->ValidP())
        return {};
    return srf->Clamped();
}

// The cache slot of a B-surface or constant-parameter surface node; null for other kinds.
KxxtGEOMcache* CacheOf(const KxxtSURFACE& s)
{
    if (s.TypeCode() == kXtBsurface)
        return &static_cast<const KxxtBsurf&>(s).cached;
    if (s.TypeCode() == kXtCps)
        return &static_cast<const KxxtCPS&>(s).cached;
    return nullptr;
}

// The node's model surface as made on its first use and kept with it (null when it cannot be made:
// tried again next time, so that each conversion reports it); `extended`: for evaluation, a
// B-surface's surface continued as its surface data node records.
const KxgeomBSPLsrf* KeptSrf(const KxxtSURFACE& s, bool extended)
{
    KxxtGEOMcache* slot = CacheOf(s);
    if (!slot)
        return nullptr;
    if (!*slot || !(*slot)->srf) {
        KxrPTR<KxgeomBSPLsrf> srf;
        if (s.TypeCode() == kXtBsurface) {
            if (const KxxtNURBSsrf* n = static_cast<const KxxtBsurf&>(s).nurbs.node)
                srf = KxXtNurbsSrfToBspl(*n);
        } else if (const KxxtBSPLINEsurf* b = static_cast<const KxxtCPS&>(s).bspline.node) {
            srf = KxXtBsplineSrfToBspl(*b);
        }
        if (!srf)
            return nullptr;
        if (!*slot)
            slot->reset(new KxxtMODELgeom);
        (*slot)->srf = srf;
    }
    KxxtMODELgeom& kept = **slot;
    if (!extended)
        return kept.srf.get();
    if (!kept.extended) {
        kept.extended = kept.srf;
        const KxxtSURFACEdata* data =
            s.TypeCode() == kXtBsurface ? static_cast<const KxxtBsurf&>(s).data.node : nullptr;
        int sides[2];
        double starts[2], ends[2];
        const int code = data ? KxXtSurfaceDataExtension(*data, sides, starts, ends) : -1;
        if (code >= 0) {
            // Continued to first order (along the tangent planes of its sides).
            int orders[2] = {1, 1};
            try {
                if (KxrPTR<KxgeomBSPLsrf> longer = kept.srf->Extend(code, orders, starts, ends, sides))
                    kept.extended = longer;
            } catch (const std::invalid_argument&) {
            }
        }
    }
    return kept.extended.get();
}

// The B-spline kinds, swept and spun surfaces over a face's boundary (none without one) and
// offsets of these as model surfaces; null for the others.
KxrPTR<KxgeomBSPLsrf> BsplOf(const KxxtSURFACE& s, int depth, const KxxtPROCbdry* bdry = nullptr)
{
    switch (s.TypeCode()) {
    case kXtSwept:
        return bdry ? SweptSrf(static_cast<const KxxtSWEPT&>(s), *bdry, KxGetTolerances())
                    : KxrPTR<KxgeomBSPLsrf>();
    case kXtSpun:
        return bdry ? SpunSrf(static_cast<const KxxtSPUN&>(s), *bdry, KxGetTolerances())
                    : KxrPTR<KxgeomBSPLsrf>();
    case kXtBlend:
        return bdry ? KxXtBlendSrf(static_cast<const KxxtBLENDedge&>(s), bdry->loops,
                                   Grown(bdry->box, bdry->offset))
                    : KxrPTR<KxgeomBSPLsrf>();
    case kXtBsurface:
    case kXtCps: {
        // A copy of the kept surface: a face changes its own (seam, exchanged parameters).
        const KxgeomBSPLsrf* kept = KeptSrf(s, false);
        return kept ? KxrPTR<KxgeomBSPLsrf>(new KxgeomBSPLsrf(*kept)) : KxrPTR<KxgeomBSPLsrf>();
    }
    case kXtOffset: {
        const auto& o = static_cast<const KxxtOFFSET&>(s);
        const double d = SignedOffset(o);
        if (!o.surface.node || depth >= kMaxOffsetDepth || !std::isfinite(d))
            return {};
        KxxtPROCbdry inner;
        if (bdry) {
            inner = *bdry;
            inner.offset += d;
        }
        KxrPTR<KxgeomBSPLsrf> base = BsplOf(*o.surface.node, depth + 1, bdry ? &inner : nullptr);
        if (!base)
            return {};
        // An explicit approximation where one is close enough, else the offset surface itself.
        return base->OffsetSrf(d, KxGetTolerances());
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

// (u, v) on the model surface of a B-surface or constant-parameter surface node: wrapped into
// the periods of its periodic directions, then clamped to the surface's ranges.
void ModelParams(const KxxtSURFACE& s, const KxgeomBSPLsrf& srf, const double uv[2], double at[2])
{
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
    at[0] = srf.Knots(0).ClampParam(periodic[0] ? WrapPeriodic(uv[0], srf.Knots(0)) : uv[0]);
    at[1] = srf.Knots(1).ClampParam(periodic[1] ? WrapPeriodic(uv[1], srf.Knots(1)) : uv[1]);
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
    case kXtSwept: {
        // The section's point and its geometry's derivative (its sense undone), moved along the sweep.
        const auto& sw = static_cast<const KxxtSWEPT&>(s);
        double e[6];
        if (!sw.section.node || !FiniteP(sw.sweep) || !KxXtCurveEvalPtTan(*sw.section.node, u, e))
            return false;
        const double turn = sw.section.node->sense == 1 ? -1.0 : 1.0;
        for (int i = 0; i < 3; ++i) {
            out[i] = e[i] + v * sw.sweep[i];
            out[3 + i] = turn * e[3 + i];
            out[6 + i] = sw.sweep[i];
        }
        return true;
    }
    case kXtSpun: {
        // The profile's point and derivative (its sense applied) turned by v about the axis line.
        const auto& sp = static_cast<const KxxtSPUN&>(s);
        double e[6], A[3];
        Copy(A, sp.axis);
        if (!sp.profile.node || !FiniteP(sp.base) || KxNormalize(A, A, 3) != 0 ||
            !KxXtCurveEvalPtTan(*sp.profile.node, u, e))
            return false;
        const auto turn = [&](const double* q, double* to) {
            double c[3];
            KxCrossProduct(c, A, q);
            const double along = KxDotProduct(A, q, 3);
            for (int i = 0; i < 3; ++i)
                to[i] = q[i] * cv + c[i] * sv + A[i] * along * (1.0 - cv);
        };
        double q[3], qr[3];
        KxSubVectors(q, e, sp.base.data(), 3);
        turn(q, qr);
        turn(e + 3, out + 3);
        for (int i = 0; i < 3; ++i)
            out[i] = sp.base[i] + qr[i];
        KxCrossProduct(out + 6, A, qr);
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
        const KxgeomBSPLsrf* srf = KeptSrf(s, true);
        if (!srf)
            return false;
        double at[2];
        ModelParams(s, *srf, uv, at);
        return srf->EvalDerivs(at[0], at[1], 1, out, nullptr, false) == 0;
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
    // A swept or spun node converts when its section or profile makes an analytic surface or
    // converts to a model curve (a line swept along itself makes nothing).
    if (at->TypeCode() == kXtSwept) {
        KximportANALYTIC form;
        const auto& sw = static_cast<const KxxtSWEPT&>(*at);
        const KxxtCURVE* c = sw.section.node;
        return SweptForm(sw, form) || (c && c->TypeCode() != kXtLine && KxXtCurveConvertibleP(*c));
    }
    if (at->TypeCode() == kXtSpun) {
        const KxxtCURVE* p = static_cast<const KxxtSPUN&>(*at).profile.node;
        return p && KxXtCurveConvertibleP(*p);
    }
    // A rolling-ball blend converts when its spine and both supports are there.
    if (at->TypeCode() == kXtBlend) {
        const auto& b = static_cast<const KxxtBLENDedge&>(*at);
        return b.spine.node && b.surface[0].node && b.surface[1].node;
    }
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

int KxXtSurfaceDataExtension(const KxxtSURFACEdata& data, int sides[2], double starts[2], double ends[2])
{
    const auto set = [](double v) { return v != kXtUnsetReal && std::isfinite(v) && std::fabs(v) < DBL_MAX; };
    for (int k = 0; k < 2; ++k) {
        sides[k] = -1;
        starts[k] = ends[k] = 0.0;
        const std::array<double, 2>& original = data.intervals[static_cast<size_t>(k)];
        const std::array<double, 2>& extended = data.intervals[static_cast<size_t>(k) + 2];
        if (!set(original[0]) || !set(original[1]) || !set(extended[0]) || !set(extended[1]))
            continue;
        const double a = std::fabs(original[0] - extended[0]), b = std::fabs(original[1] - extended[1]);
        if (a >= kSurfaceDataExtent && data.originalEnds[2 * static_cast<size_t>(k)] != 'P') {
            sides[k] = 0;
            starts[k] = a;
        }
        if (b >= kSurfaceDataExtent && data.originalEnds[2 * static_cast<size_t>(k) + 1] != 'P') {
            sides[k] = sides[k] == 0 ? 2 : 1;
            ends[k] = b;
        }
    }
    if (sides[0] >= 0 && sides[1] >= 0)
        return 2;
    return sides[0] >= 0 ? 0 : sides[1] >= 0 ? 1 : -1;
}

bool KxXtSurfaceEvalDerivs(const KxxtSURFACE& s, const double uv[2], double out[9])
{
    return EvalAt(s, uv, out, 0);
}

const KxgeomBSPLsrf* KxXtKeptModelSrf(const KxxtSURFACE& s, const double uv[2], double at[2])
{
    const KxxtGEOMcache* slot = CacheOf(s);
    if (!slot || !*slot)
        return nullptr;
    const KxgeomBSPLsrf* srf = (*slot)->extended ? (*slot)->extended.get() : (*slot)->srf.get();
    if (srf)
        ModelParams(s, *srf, uv, at);
    return srf;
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
        if (!KxXtExpandKnots(n.uKnotMult.node, n.uKnots.node, n.nUKnots,
                             KxgeomBSPLsrf::KnotEDIT(*srf, 0).Record()) ||
            !KxXtExpandKnots(n.vKnotMult.node, n.vKnots.node, n.nVKnots,
                             KxgeomBSPLsrf::KnotEDIT(*srf, 1).Record()))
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
        std::copy(uk->knots.begin(), uk->knots.begin() + static_cast<ptrdiff_t>(nuk),
                  KxgeomBSPLsrf::KnotEDIT(*srf, 0).Values().begin());
        std::copy(vk->knots.begin(), vk->knots.begin() + static_cast<ptrdiff_t>(nvk),
                  KxgeomBSPLsrf::KnotEDIT(*srf, 1).Values().begin());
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

namespace
{

// The box of a face's loops widened in its plane to a square of the box's largest side (at least
// the computational accuracy) about its centre: room for a plane under a face whose loops run
// along one line (a sliver of no area), whose own box leaves the plane no width.
KxgeomBOX PlaneRoom(const KxframeREC& frame, const KxgeomBOX& box, const Kxtolerances& tol)
{
    KxgeomBOX room = box;
    if (box.EmptyP())
        return room;
    double c[3];
    box.Centre(c);
    const double h = 0.5 * std::max(box.MaxSide(), tol.ComputationalAccuracy);
    for (const double su : {-h, h})
        for (const double sv : {-h, h}) {
            double p[3];
            KxLinComb3(p, 1.0, c, su, frame.xAxis, sv, frame.yAxis, 3);
            room.AddPt(p);
        }
    return room;
}

} // namespace

KxrPTR<KxgeomBSPLsrf> KxXtFaceSrf(const KxxtSURFACE& s, std::vector<KxrPTR<KxdbLOOP>>& loops,
                                  const KxgeomBOX& vertexBox, bool reversed, KxnameTABLE* table)
{
    Kxtolerances& tol = KxGetTolerances();
    try {
        const std::vector<KxdbLOOP*> raw = KxLoopPtrs(loops);
        const KximportSEAM seam = KxImportSeamOfLoops(raw);
        KxrPTR<KxgeomBSPLsrf> srf;
        bool analytic = false;
        KximportANALYTIC form;
        KxgeomBOX near(3);
        KxLoopsCrvBox(raw, near);
        KxBoxMergeInto(near, vertexBox);
        const KxbdryLOOPS bdry = KxBdryOfLoops(raw);
        if (AnalyticFormAt(s, form, 0, &near)) {
            // A swept or spun surface's own normal (and that of offsets of it) may run against its
            // form's: the face then runs against the form.
            if (const KxxtSURFACE* proc = ProceduralBase(s)) {
                double p[3], own[3], n[3];
                if (!ProceduralNormal(*proc, p, own) || !FormNormal(form, p, n))
                    return {};
                if (KxDotProduct(own, n, 3) < 0)
                    reversed = !reversed;
            }
            form.faceSense = reversed;
            srf = KxImportAnalyticSrf(form, bdry, vertexBox, tol);
            if (!srf && form.kind == KximportANALYTIC::kPlane)
                srf = KxImportAnalyticSrf(form, bdry, PlaneRoom(form.frame, near, tol), tol);
            analytic = true;
        } else {
            KxxtPROCbdry proc;
            proc.loops = &bdry;
            proc.box = near;
            srf = BsplOf(s, 0, &proc);
        }
        if (!srf)
            return {};
        // A face of a full turn whose seam no edge decides may lie across the surface's own
        // seam: the seam goes into the gap its loops leave, off the face.
        KxframeREC axis;
        const bool spun =
            !analytic && s.TypeCode() == kXtSpun && SpunAxis(static_cast<const KxxtSPUN&>(s), axis);
        KxImportPlaceFaceSeam(*srf, seam, bdry, {analytic ? &form : nullptr, spun ? &axis : nullptr}, tol);
        KxImportJoinBandLoops(*srf, loops, table, tol);
        KxImportOrderWholeTorusLoop(*srf, loops, reversed, tol);
        // Exchanging u and v turns the normal round and keeps the point set.
        if (reversed)
            srf->SwapUV(false);
        return srf;
    } catch (const std::invalid_argument&) {
        return {};
    }
}

// ---- point projection with extension ------------------------------------------------------------

namespace
{

// The factors by which the amounts of an extension grow, one a round.
constexpr double kExtendSchedule[] = {2, 4, 8, 15, 25, 40, 100, 250};
constexpr double kProjectAccept = 1e-6; // a distance within this of the expected one is taken at once

// The parameter length by which the surface is continued in direction dir at side (0 start, 1 end)
// so that a point at distance c beyond it is reached: c over the speed of the surface across that
// side (other parameter clamped into its range); 0 where the surface does not move.
double ExtendAmount(const KxgeomBSPLsrf& s0, int dir, int side, const double* uv, double c)
{
    double at[2] = {uv[0], uv[1]};
    const KxbsplKNOTS& own = dir == 0 ? s0.Knots(0) : s0.Knots(1);
    const KxbsplKNOTS& other = dir == 0 ? s0.Knots(1) : s0.Knots(0);
    at[dir] = side == 0 ? own.RangeStart() : own.RangeEnd();
    at[1 - dir] = other.ClampParam(at[1 - dir]);
    double d[9];
    if (s0.EvalDerivs(at[0], at[1], 1, d, nullptr, false) != 0)
        return 0.0;
    const double r = KxVecLength(d + (dir == 0 ? 3 : 6), 3);
    return r < 1e-7 ? 0.0 : c / r;
}

// After a projection that found no foot: the sides of s0 to continue towards p (as a round of the
// extension marks them: per direction the side, -1 none, 0 start, 1 end, and the amounts), from
// the nearest points of the side curves. A side counts when the point lies outward of it beside
// the side's own span; with neither, the corner of the two nearer sides is continued both ways.
// False when no side can be continued.
bool SideTowards(const KxgeomBSPLsrf& s0, const double* p, double hint, bool hinted, int which[2],
                 double starts[2], double ends[2])
{
    Kxtolerances& tol = KxGetTolerances();
    struct NEAR {
        double t = 0.0, dist = DBL_MAX, fixed = 0.0;
        double foot[3] = {0, 0, 0};
        bool ok = false;
    };
    NEAR near[4];
    for (int side = 0; side < 4; ++side) {
        NEAR& n = near[side];
        const KxrPTR<KxgeomBSPLcrv> c = s0.GetSideCrv(side, n.fixed);
        n.ok = c && KxProjectPtToCrv(*c, p, n.t, n.foot, n.dist, tol) == 0 && std::isfinite(n.dist);
        if (!n.ok)
            n.dist = DBL_MAX;
    }
    const int uSide = near[1].dist > near[3].dist ? 3 : 1;
    const int vSide = near[0].dist < near[2].dist ? 0 : 2;
    const double umin = s0.Knots(0).RangeStart(), umax = s0.Knots(0).RangeEnd();
    const double vmin = s0.Knots(1).RangeStart(), vmax = s0.Knots(1).RangeEnd();
    // Whether p lies outward of the side: along the surface's derivative across it, out of the patch.
    const auto outward = [&](int side) {
        const NEAR& n = near[side];
        const bool uDir = side == 1 || side == 3;
        const double u = uDir ? n.fixed : n.t, v = uDir ? n.t : n.fixed;
        double d[9];
        if (s0.EvalDerivs(u, v, 1, d, nullptr, false) != 0)
            return false;
        const double* w = d + (uDir ? 3 : 6);
        const double sign = side == 1 || side == 2 ? 1.0 : -1.0;
        double dot = 0.0;
        for (int i = 0; i < 3; ++i)
            dot += (p[i] - n.foot[i]) * w[i] * sign;
        return dot >= 0.0;
    };
    const NEAR& un = near[uSide];
    const NEAR& vn = near[vSide];
    const bool uCounts = un.ok && un.t > vmin && un.t < vmax && outward(uSide);
    const bool vCandidate = vn.ok && vn.t > umin && vn.t < umax;
    const bool vOut = vCandidate && outward(vSide);
    const auto amountAt = [&](int dir, int side, double u, double v, double dist) {
        const double at[2] = {u, v};
        const double c = hinted ? std::sqrt(std::fabs(dist * dist - hint * hint)) : dist;
        return ExtendAmount(s0, dir, side, at, c);
    };
    which[0] = which[1] = -1;
    starts[0] = starts[1] = ends[0] = ends[1] = 0.0;
    const auto mark = [&](int dir, int side, double amount) {
        if (!(amount > 0.0))
            return false;
        which[dir] = side;
        (side == 0 ? starts : ends)[dir] = amount;
        return true;
    };
    if (uCounts && (!vCandidate || (vOut && vn.dist < un.dist)))
        return mark(0, uSide == 1 ? 1 : 0, amountAt(0, uSide == 1 ? 1 : 0, un.fixed, un.t, un.dist));
    if (vOut && (!uCounts || !(un.dist < vn.dist)))
        return mark(1, vSide == 2 ? 1 : 0, amountAt(1, vSide == 2 ? 1 : 0, vn.t, vn.fixed, vn.dist));
    // The corner of the two nearer sides, continued both ways.
    const double cu = uSide == 1 ? umax : umin, cv = vSide == 2 ? vmax : vmin;
    const bool a = un.ok && mark(0, uSide == 1 ? 1 : 0, amountAt(0, uSide == 1 ? 1 : 0, cu, cv, un.dist));
    const bool b = vn.ok && mark(1, vSide == 2 ? 1 : 0, amountAt(1, vSide == 2 ? 1 : 0, cu, cv, vn.dist));
    return a || b;
}

// The projection onto a model surface with extension: see KxXtSurfaceProjectPt.
bool ProjectExtended(const KxgeomBSPLsrf& s0, const double* p, double* uv, double* foot, double* normal,
                     double& dist)
{
    Kxtolerances& tol = KxGetTolerances();
    constexpr double knotTol = 1e-8;
    const double hint = dist;
    const bool hinted = hint != DBL_MAX && std::isfinite(hint);
    const auto project = [&](const KxgeomBSPLsrf& s, double* at, double* pt, double& d) {
        d = DBL_MAX;
        if (at[0] != DBL_MAX && KxProjectPtToSrfFrom(s, p, at, pt, d, tol) == 0 && std::isfinite(d))
            return true;
        d = DBL_MAX;
        return KxProjectPtToSrf(s, p, at, pt, d, tol) == 0 && std::isfinite(d);
    };
    double at[2] = {uv[0], uv[1]}, pt[3];
    double d = DBL_MAX;
    bool found = project(s0, at, pt, d);
    KxrPTR<KxgeomBSPLsrf> extended;
    if (!found || std::fabs(d - (hinted ? std::fabs(hint) : 0.0)) > kProjectAccept) {
        // Continued where the foot stays on a side (or, with no foot, towards the point), by
        // growing amounts, a bounded number of rounds. The sides continued so far (per direction
        // -1 none, 0 start, 1 end, 2 both) and by how much.
        int which[2] = {-1, -1};
        double starts[2] = {0, 0}, ends[2] = {0, 0};
        for (const double factor : kExtendSchedule) {
            bool marked = false;
            if (!found) {
                int sides[2];
                double s[2], e[2];
                if (!SideTowards(s0, p, hint, hinted, sides, s, e))
                    return false;
                for (int dir = 0; dir < 2; ++dir) {
                    if (sides[dir] < 0)
                        continue;
                    which[dir] = which[dir] < 0 || which[dir] == sides[dir] ? sides[dir] : 2;
                    (sides[dir] == 0 ? starts : ends)[dir] = (sides[dir] == 0 ? s : e)[dir] * factor;
                    marked = true;
                }
            }
            const double c = hinted ? std::sqrt(std::fabs(d * d - hint * hint)) : d;
            const KxgeomBSPLsrf& s = extended ? *extended : s0;
            for (int dir = 0; found && dir < 2; ++dir) {
                const KxbsplKNOTS& k = dir == 0 ? s.Knots(0) : s.Knots(1);
                const int side = at[dir] <= k.RangeStart() + knotTol ? 0
                                 : at[dir] > k.RangeEnd() - knotTol  ? 1
                                                                     : -1;
                if (side < 0)
                    continue;
                // Amounts are measured on the original surface: an extension grows from it.
                const double amount = ExtendAmount(s0, dir, side, at, c);
                if (!(amount > 50 * knotTol))
                    continue;
                which[dir] = which[dir] < 0 || which[dir] == side ? side : 2;
                (side == 0 ? starts : ends)[dir] = amount * factor;
                marked = true;
            }
            if (!marked) {
                if (!found)
                    return false;
                break;
            }
            const int directions = which[0] >= 0 && which[1] >= 0 ? 2 : which[0] >= 0 ? 0 : 1;
            int orders[2] = {1, 1};
            KxrPTR<KxgeomBSPLsrf> longer;
            try {
                longer = s0.Extend(directions, orders, starts, ends, which);
            } catch (const std::invalid_argument&) {
            }
            if (!longer)
                return false;
            extended = longer;
            if (!found)
                at[0] = at[1] = DBL_MAX;
            found = project(*extended, at, pt, d);
        }
        if (!found)
            return false;
    }
    const KxgeomBSPLsrf& s = extended ? *extended : s0;
    double x[3];
    int kind = 0;
    s.RobustNormal(at[0], at[1], x, normal, kind);
    double along = 0.0;
    for (int i = 0; i < 3; ++i)
        along += (x[i] - p[i]) * normal[i];
    dist = 0.0;
    for (int i = 0; i < 3; ++i) {
        foot[i] = p[i] + along * normal[i];
        dist += (p[i] - foot[i]) * normal[i];
    }
    uv[0] = at[0];
    uv[1] = at[1];
    return std::isfinite(dist);
}

bool ProjectAt(const KxxtSURFACE& s, const double* p, double* uv, double* foot, double* normal, double& dist,
               int depth)
{
    switch (s.TypeCode()) {
    case kXtBsurface:
    case kXtCps: {
        const KxgeomBSPLsrf* kept = KeptSrf(s, false);
        return kept && ProjectExtended(*kept, p, uv, foot, normal, dist);
    }
    case kXtBlend:
        return KxXtBlendProjectPt(static_cast<const KxxtBLENDedge&>(s), p, uv, foot, normal, dist);
    case kXtOffset: {
        const auto& o = static_cast<const KxxtOFFSET&>(s);
        const double d = SignedOffset(o);
        if (!o.surface.node || depth >= kMaxOffsetDepth || !std::isfinite(d))
            return false;
        // The distance expected from the base is the one expected from the offset, plus the offset.
        if (dist != DBL_MAX && std::isfinite(dist))
            dist += d;
        if (!ProjectAt(*o.surface.node, p, uv, foot, normal, dist, depth + 1))
            return false;
        dist = 0.0;
        for (int i = 0; i < 3; ++i) {
            foot[i] += d * normal[i];
            dist += (p[i] - foot[i]) * normal[i];
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace

bool KxXtSurfaceProjectPt(const KxxtSURFACE& s, const double* p, double uv[2], double foot[3],
                          double normal[3], double& dist)
{
    if (!std::isfinite(p[0] + p[1] + p[2]))
        return false;
    try {
        if (ProjectAt(s, p, uv, foot, normal, dist, 0))
            return true;
    } catch (const std::invalid_argument&) {
    }
    uv[0] = uv[1] = DBL_MAX;
    return false;
}

bool KxXtModelSrfProjectPt(const KxgeomBSPLsrf& s, const double* p, double uv[2], double foot[3],
                           double normal[3], double& dist)
{
    if (!std::isfinite(p[0] + p[1] + p[2]))
        return false;
    try {
        if (ProjectExtended(s, p, uv, foot, normal, dist))
            return true;
    } catch (const std::invalid_argument&) {
    }
    uv[0] = uv[1] = DBL_MAX;
    return false;
}

KxrPTR<KxgeomBSPLsrf> KxXtProjectionSrf(const KxxtSURFACE& s, const KxgeomBOX& box)
{
    if (!ProceduralBase(s) || box.EmptyP())
        return {};
    std::vector<KxrPTR<KxdbLOOP>> noLoops;
    return KxXtFaceSrf(s, noLoops, box, false, nullptr);
}

KxxtSRFpair::KxxtSRFpair(const KxxtSURFACE* s0, const KxxtSURFACE* s1, const double* pts, std::size_t count)
{
    KxgeomBOX box(3);
    for (std::size_t i = 0; pts && i < count; ++i)
        box.AddPt(pts + 3 * i);
    if (!box.EmptyP()) {
        box.WidenFlat();
        const double largest = box.MaxSide();
        for (int i = 0; i < 3; ++i)
            if (box.max[i] - box.min[i] < 0.04 * largest) {
                box.min[i] -= 0.02 * largest;
                box.max[i] += 0.02 * largest;
            }
        box.Enlarge(2.0);
    }
    node_ = {s0, s1};
    for (std::size_t k = 0; k < 2; ++k)
        if (node_[k] && !KxXtAnalyFormOf(*node_[k], form_[k])) {
            form_[k].code = 0;
            model_[k] = KxXtProjectionSrf(*node_[k], box);
        }
}

bool KxxtSRFpair::Project(int k, const double* P, double hint, double uv[2], double foot[3],
                          double normal[3]) const
{
    const auto i = static_cast<std::size_t>(k);
    if (!node_[i])
        return false;
    double d = hint;
    if (form_[i].code != 0)
        return KxXtProjectPt(form_[i], P, uv, foot, normal, d);
    if (model_[i])
        return KxXtModelSrfProjectPt(*model_[i], P, uv, foot, normal, d);
    return KxXtSurfaceProjectPt(*node_[i], P, uv, foot, normal, d);
}

bool KxxtSRFpair::UsableP(int k) const
{
    const auto i = static_cast<std::size_t>(k);
    if (!node_[i])
        return false;
    if (form_[i].code != 0 || model_[i])
        return true;
    const KxxtSURFACE* at = node_[i];
    for (int depth = 0; at && at->TypeCode() == kXtOffset && depth < kMaxOffsetDepth; ++depth)
        at = static_cast<const KxxtOFFSET*>(at)->surface.node;
    if (at && at->TypeCode() == kXtBlend) {
        const auto& b = static_cast<const KxxtBLENDedge&>(*at);
        return b.spine.node && b.surface[0].node && b.surface[1].node;
    }
    return at && (at->TypeCode() == kXtBsurface || at->TypeCode() == kXtCps);
}
