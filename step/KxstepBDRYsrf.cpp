#include "step/KxstepBDRYsrf.h"

#include "analysis/KxanalyCRV.h"
#include "analysis/KxbdrySRF.h"
#include "curves/KxanalyFORMS.h"
#include "curves/KxbsplARC.h"
#include "curves/KxbsplBUILD.h"
#include "curves/KxbsplREVOLVE.h"
#include "curves/KxgeomBSPLcrv.h"
#include "curves/KxgeomBSPLsrf.h"
#include "foundation/KxframeREC.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxsourceSYSTEM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "step/KxstepCODES.h"
#include "step/KxstepENT.h"
#include "step/KxstepGEOM.h"
#include "step/KxstepMODEL.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{

using namespace kxstep;

bool FrameOf(const KxstepMODEL& reading, int32_t placement, KxframeREC& f)
{
    double a[12];
    if (!reading.PlacementFrame(placement, a))
        return false;
    std::copy(a, a + 3, f.origin);
    std::copy(a + 3, a + 6, f.xAxis);
    std::copy(a + 6, a + 9, f.yAxis);
    std::copy(a + 9, a + 12, f.zAxis);
    return true;
}

// The box of the loops' edge curves merged with the given box.
KxgeomBOX LoopsAndGivenBox(const KxstepSRFbdry& b)
{
    KxgeomBOX box(3);
    KxBdryCrvBox(b.loops, nullptr, box);
    if (!b.box.EmptyP()) {
        double lo[3], hi[3];
        b.box.Corner(0, lo);
        b.box.Corner(7, hi);
        box.AddPt(lo);
        box.AddPt(hi);
    }
    return box;
}

// A torus whose tube reaches across its axis: the apple-shaped outer part, or with `inner` the
// lemon-shaped inner part (the major radius taken negative, the tube direction turned).
KxrPTR<KxgeomBSPLsrf> SpindleTorus(const KxframeREC& f, double R, double r, bool inner,
                                   const KxstepSRFbdry& b, Kxtolerances& tol)
{
    KxrPTR<KxgeomBSPLsrf> s = KxSpindleTorusBsplSrfForBdry(inner ? -std::fabs(R) : R, r, f, b.loops, nullptr,
                                                           DBL_MAX, DBL_MAX, tol);
    if (s && inner)
        s->ReverseV();
    return s;
}

// The part of a LINE that a surface of revolution about (O, Z) needs to cover the box: the points
// whose height along the axis lies within the box's, or, for a line across the axis, whose
// distance from the axis is within the box's farthest corner; an eighth more at each end.
KxrPTR<KxgeomBSPLcrv> LineOverBoxAboutAxis(const KxstepAent& line, const KxstepMODEL& reading,
                                           const double* O, const double* Z, const KxgeomBOX& box)
{
    double p0[3], p1[3];
    if (box.EmptyP() || !KxStepLinePointAt(&line, reading, 0.0, p0) ||
        !KxStepLinePointAt(&line, reading, 1.0, p1))
        return {};
    const double D[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    const double dd = KxDotProduct(D, D, 3);
    if (!(dd > 0))
        return {};
    const double dz = KxDotProduct(D, Z, 3);
    const double w[3] = {p0[0] - O[0], p0[1] - O[1], p0[2] - O[2]};
    double lo = DBL_MAX, hi = -DBL_MAX;
    if (dz * dz > 1e-6 * dd) {
        for (int k = 0; k < 8; ++k) {
            double c[3];
            box.Corner(k, c);
            const double h[3] = {c[0] - O[0], c[1] - O[1], c[2] - O[2]};
            const double t = (KxDotProduct(h, Z, 3) - KxDotProduct(w, Z, 3)) / dz;
            lo = std::min(lo, t);
            hi = std::max(hi, t);
        }
    } else {
        // Across the axis: the radius of the farthest corner bounds the part needed.
        double r = 0;
        for (int k = 0; k < 8; ++k) {
            double c[3];
            box.Corner(k, c);
            const double h[3] = {c[0] - O[0], c[1] - O[1], c[2] - O[2]};
            const double a = KxDotProduct(h, Z, 3);
            r = std::max(r, std::sqrt(std::max(0.0, KxDotProduct(h, h, 3) - a * a)));
        }
        // The line's point nearest the axis, and its distance from it.
        const double wz = KxDotProduct(w, Z, 3);
        const double wr[3] = {w[0] - wz * Z[0], w[1] - wz * Z[1], w[2] - wz * Z[2]};
        const double tc = -KxDotProduct(wr, D, 3) / dd;
        double q[3];
        for (int k = 0; k < 3; ++k)
            q[k] = wr[k] + tc * D[k];
        const double d2 = KxDotProduct(q, q, 3);
        if (r * r <= d2)
            return {};
        const double half = std::sqrt(r * r - d2) / std::sqrt(dd);
        lo = tc - half;
        hi = tc + half;
    }
    if (!(hi > lo) || !std::isfinite(lo) || !std::isfinite(hi))
        return {};
    const double grow = (hi - lo) / 8.0;
    double a[3], b[3];
    if (!KxStepLinePointAt(&line, reading, lo - grow, a) || !KxStepLinePointAt(&line, reading, hi + grow, b))
        return {};
    return KxBsplLineSeg(a, b, 1, 3);
}

// The unit direction in the plane of a profile (normal N) across the axis Z; false when the plane
// is square to the axis.
bool RadialInProfilePlane(const double* N, const double* Z, double* R)
{
    double c[3];
    KxCrossProduct(c, N, Z);
    return KxNormalize(R, c, 3) == 0;
}

// The arc of a PARABOLA or HYPERBOLA that a surface of revolution about the axis needs to cover the
// box: the box's corners are turned about the axis into the profile's plane (both sides of the
// axis) and their parameters on the conic taken from their offsets along the conic's second axis;
// the range they span, an eighth more at each end. A corner's own place says nothing of the part
// needed once the profile turns, so the corners are seen from the axis.
KxrPTR<KxgeomBSPLcrv> ConicOverBoxAboutAxis(const KxstepAent& conic, KxstepMODEL& reading,
                                            const KxframeREC& axis, const KxgeomBOX& box)
{
    const bool parabola = conic.typeCode == kParabola;
    const int32_t position = parabola ? static_cast<const KxstepPARABOLA&>(conic).position
                                      : static_cast<const KxstepHYPERBOLA&>(conic).position;
    KxframeREC f;
    if (box.EmptyP() || !FrameOf(reading, position, f))
        return {};
    const double fd = parabola ? static_cast<const KxstepPARABOLA&>(conic).focalDist : 0.0;
    const double b = parabola ? 0.0 : static_cast<const KxstepHYPERBOLA&>(conic).semiImagAxis;
    if ((parabola && !(fd > 0)) || (!parabola && !(b > 0)))
        return {};
    const auto param = [&](const double* p) {
        double d[3];
        KxSubVectors(d, p, f.origin, 3);
        const double y = KxDotProduct(d, f.yAxis, 3);
        return parabola ? y / (2.0 * fd) : std::asinh(y / b);
    };
    double R[3];
    const bool radial = RadialInProfilePlane(f.zAxis, axis.zAxis, R);
    double lo = DBL_MAX, hi = -DBL_MAX;
    const auto add = [&](const double* p) {
        const double t = param(p);
        lo = std::min(lo, t);
        hi = std::max(hi, t);
    };
    for (int k = 0; k < 8; ++k) {
        double c[3];
        box.Corner(k, c);
        if (!radial) {
            add(c);
            continue;
        }
        double d[3];
        KxSubVectors(d, c, axis.origin, 3);
        const double h = KxDotProduct(d, axis.zAxis, 3);
        const double rho = std::sqrt(std::max(0.0, KxDotProduct(d, d, 3) - h * h));
        for (const double side : {1.0, -1.0}) {
            double p[3];
            KxLinComb3(p, 1.0, axis.origin, h, axis.zAxis, side * rho, R, 3);
            add(p);
        }
    }
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi >= lo))
        return {};
    double grow = (hi - lo) / 8.0;
    if (!(grow > 0))
        grow = 1e-3 * std::max(1.0, std::fabs(lo));
    return KxStepTrimCurveByParams(&conic, reading, lo - grow, hi + grow, false);
}

// An ELLIPSE that stays on one side of the axis (checked across the axis in the ellipse's plane)
// may be turned whole; one that reaches across would pass through itself.
bool EllipseClearOfAxisP(const KxstepELLIPSE& e, const KxstepMODEL& reading, const KxframeREC& axis,
                         Kxtolerances& tol)
{
    KxframeREC f;
    double R[3];
    if (!FrameOf(reading, e.position, f) || !RadialInProfilePlane(f.zAxis, axis.zAxis, R))
        return false;
    double d[3];
    KxSubVectors(d, f.origin, axis.origin, 3);
    const double c = KxDotProduct(d, R, 3);
    const double amp =
        std::hypot(e.semiAxis1 * KxDotProduct(f.xAxis, R, 3), e.semiAxis2 * KxDotProduct(f.yAxis, R, 3));
    const double eps = tol.ComputationalAccuracy;
    return c - amp > eps || c + amp < -eps;
}

} // namespace

KxrPTR<KxgeomBSPLsrf> KxStepPlaneSurface(const KxstepAent& plane, KxstepMODEL& reading,
                                         const KxstepSRFbdry& b)
{
    KxframeREC f;
    if (!FrameOf(reading, static_cast<const KxstepPLANE&>(plane).position, f))
        return {};
    if (b.loops.EmptyP()) {
        if (b.box.EmptyP())
            return {};
        return KxPlaneBsplSrfOverBox(f.origin, f.xAxis, f.yAxis, b.box);
    }
    Kxplane p;
    std::copy(f.origin, f.origin + 3, p.origin);
    std::copy(f.zAxis, f.zAxis + 3, p.normal);
    std::copy(f.xAxis, f.xAxis + 3, p.refDir);
    return p.ToBsplSrf(b.loops);
}

KxrPTR<KxgeomBSPLsrf> KxStepAnalyticSurface(const KxstepAent& s, KxstepMODEL& reading, const KxstepSRFbdry& b)
{
    Kxtolerances& tol = KxGetTolerances();
    KxframeREC f;
    switch (s.typeCode) {
    case kCylindricalSurface: {
        const auto& c = static_cast<const KxstepCYLsrf&>(s);
        if (!FrameOf(reading, c.position, f))
            return {};
        if (!b.loops.EmptyP())
            return KxCylBsplSrfForBdry(f, c.radius, b.loops, 1.0, tol);
        if (b.box.EmptyP())
            return {};
        return KxCylBsplSrfRange(c.radius, f.origin, f.zAxis, f.xAxis, 0.0, 2 * M_PI, b.box, false);
    }
    case kConicalSurface: {
        const auto& c = static_cast<const KxstepCONICsrf&>(s);
        if (!FrameOf(reading, c.position, f))
            return {};
        const double r0 = std::fabs(c.radius) <= tol.ComputationalAccuracy ? 0.0 : c.radius;
        const double alpha = c.semiAngle * reading.angleFactor;
        if (!std::isfinite(alpha) || !(std::fabs(alpha) < M_PI / 2))
            return {};
        if (!b.loops.EmptyP())
            return KxConeBsplSrfForBdry(f, alpha, r0, b.loops, b.box, 1.0, tol);
        if (b.box.EmptyP())
            return {};
        return KxConeBsplSrfRange(r0, alpha, f.origin, f.zAxis, f.xAxis, 0.0, 2 * M_PI, b.box, false);
    }
    case kSphericalSurface: {
        const auto& c = static_cast<const KxstepSPHEREsrf&>(s);
        if (!FrameOf(reading, c.position, f))
            return {};
        const KxtolSIZEscope size(tol, c.radius);
        return KxSphereBsplSrfForBdry(f, c.radius, b.loops, b.box, tol);
    }
    default: { // tori
        const auto& t = static_cast<const KxstepTORUSsrf&>(s);
        if (!FrameOf(reading, t.position, f) || !std::isfinite(t.majorRadius))
            return {};
        const double R = t.majorRadius, r = t.minorRadius;
        const KxtolSIZEscope size(tol, std::fabs(R) + r);
        if (s.typeCode == kDegenerateToroidalSurface)
            return SpindleTorus(f, R, r, !static_cast<const KxstepDEGtorusSRF&>(t).selectOuter, b, tol);
        if (std::fabs(R) < 1e-6)
            return KxSphereBsplSrfForBdry(f, r, b.loops, b.box, tol);
        // EUCLID writes the lemon of a spindle torus as a plain torus.
        if (KxSourceSystem().code == KxstepSRC_EUCLID && r > R)
            return SpindleTorus(f, R, r, true, b, tol);
        return KxTorusBsplSrfForBdry(f, R, r, b.loops, b.faceSense, nullptr, tol);
    }
    }
}

KxrPTR<KxgeomBSPLsrf> KxStepRevolvedSurface(const KxstepSRFofREV& s, KxstepMODEL& reading,
                                            const KxstepSRFbdry& b)
{
    const KxstepAent* axisEnt = reading.FindInstance(s.axisPosition);
    KxframeREC axis;
    if (!axisEnt || axisEnt->typeCode != kAxis1Placement || !FrameOf(reading, s.axisPosition, axis))
        return {};
    const KxstepAent* swept = KxStepCurve3d(s.sweptCurve, reading);
    if (!swept)
        return {};
    Kxtolerances& tol = KxGetTolerances();
    const KxgeomBOX box = LoopsAndGivenBox(b);
    bool whole = false;
    KxrPTR<KxgeomBSPLcrv> profile;
    switch (swept->typeCode) {
    case kCircle: {
        const auto& c = static_cast<const KxstepCIRCLE&>(*swept);
        KxframeREC cf;
        if (!(c.radius > 0) || !std::isfinite(c.radius) || !FrameOf(reading, c.position, cf))
            return {};
        profile = KxSpunProfileCircle(cf, c.radius, axis, false, 0.0, b.loops, whole, tol);
        break;
    }
    case kLine:
        profile = LineOverBoxAboutAxis(*swept, reading, axis.origin, axis.zAxis, box);
        break;
    case kParabola:
    case kHyperbola:
        profile = ConicOverBoxAboutAxis(*swept, reading, axis, box);
        break;
    case kEllipse:
        profile = KxStepCurveToBsplFull(swept, reading, true);
        whole = EllipseClearOfAxisP(static_cast<const KxstepELLIPSE&>(*swept), reading, axis, tol);
        break;
    default:
        profile = KxStepCurveToBsplFull(swept, reading, true);
        break;
    }
    if (!profile)
        return {};
    KxrPTR<KxgeomBSPLsrf> srf;
    KxframeREC turned = axis;
    if (whole)
        srf = KxRevolveBsplSrfForBdry(*profile, axis.origin, axis.zAxis, KxbdryLOOPS{}, nullptr, tol);
    else
        srf = KxRevolveTrimProfileForBdry(*profile, axis.origin, axis.zAxis, b.loops, nullptr, tol,
                                          turned.origin);
    if (!srf)
        return {};
    const KxtolSIZEscope size(tol, std::max(srf->CtlptBoxSize(), tol.ComputationalAccuracy));
    const KxrPTR<KxanalyCRV> form = KxStepAnalyCurve(*swept, *profile, reading, tol);
    profile->SetRevolvedSrfType(form.get(), turned, 0, *srf, tol);
    return srf;
}

KxrPTR<KxanalyCRV> KxStepAnalyCurve(const KxstepAent& curve, const KxgeomBSPLcrv& bspl, KxstepMODEL& reading,
                                    Kxtolerances& tol)
{
    KxframeREC f;
    switch (curve.typeCode) {
    case kLine: {
        double p0[3], p1[3], d[3];
        if (!KxStepLinePointAt(&curve, reading, 0.0, p0) || !KxStepLinePointAt(&curve, reading, 1.0, p1))
            return {};
        auto l = KxMakeRef<Kxline>();
        KxSubVectors(d, p1, p0, 3);
        if (KxNormalize(l->dir, d, 3) != 0)
            return {};
        std::copy(p0, p0 + 3, l->point);
        return l;
    }
    case kCircle: {
        const auto& c = static_cast<const KxstepCIRCLE&>(curve);
        if (!FrameOf(reading, c.position, f))
            return {};
        auto k = KxMakeRef<Kxcircle>();
        std::copy(f.origin, f.origin + 3, k->centre);
        std::copy(f.zAxis, f.zAxis + 3, k->normal);
        k->radius = c.radius;
        return k;
    }
    case kEllipse: {
        const auto& e = static_cast<const KxstepELLIPSE&>(curve);
        if (!FrameOf(reading, e.position, f))
            return {};
        auto k = KxMakeRef<Kxellipse>();
        const bool firstMajor = e.semiAxis1 >= e.semiAxis2;
        std::copy(f.origin, f.origin + 3, k->centre);
        std::copy(f.zAxis, f.zAxis + 3, k->normal);
        const double* major = firstMajor ? f.xAxis : f.yAxis;
        std::copy(major, major + 3, k->majorDir);
        k->majorRadius = std::max(e.semiAxis1, e.semiAxis2);
        k->minorRadius = std::min(e.semiAxis1, e.semiAxis2);
        return k;
    }
    default:
        return bspl.GetAnalyCrv(tol, false);
    }
}
