#include "translators/step/KxstepBDRYsrf.h"

#include "geometry/KxanalyCRV.h"
#include "geometry/KxbdryLOOPS.h"
#include "geometry/KxbdrySRF.h"
#include "geometry/KxanalyFORMS.h"
#include "geometry/KxbsplARC.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxbsplREVOLVE.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxframeREC.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxsourceSYSTEM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "model/KxdbINSTANCE.h"
#include "translators/step/KxstepCODES.h"
#include "translators/step/KxstepENT.h"
#include "translators/step/KxstepGEOM.h"
#include "translators/step/KxstepMODEL.h"
#include "import/KximportFACE.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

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
    KxBoxMergeInto(box, b.box);
    return box;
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
    double t0 = lo - grow, t1 = hi + grow;
    if (dz * dz > 1e-6 * dd) {
        // A line through the axis (a cone to its apex) stops there: beyond it, the line would turn
        // into the same cone a second time. Only a box on both sides of the apex keeps both parts.
        const double wz = KxDotProduct(w, Z, 3);
        const double wr[3] = {w[0] - wz * Z[0], w[1] - wz * Z[1], w[2] - wz * Z[2]};
        const double Dr[3] = {D[0] - dz * Z[0], D[1] - dz * Z[1], D[2] - dz * Z[2]};
        const double rr = KxDotProduct(Dr, Dr, 3);
        if (rr > 0) {
            const double tc = -KxDotProduct(wr, Dr, 3) / rr;
            double q[3];
            for (int k = 0; k < 3; ++k)
                q[k] = wr[k] + tc * Dr[k];
            const double near = KxGetTolerances().ComputationalAccuracy * std::max(1.0, box.MaxSide());
            if (KxDotProduct(q, q, 3) <= near * near) {
                const double slack = 1e-9 * (hi - lo);
                if (tc <= lo + slack)
                    t0 = std::max(t0, tc);
                else if (tc >= hi - slack)
                    t1 = std::min(t1, tc);
            }
        }
    }
    double a[3], b[3];
    if (!KxStepLinePointAt(&line, reading, t0, a) || !KxStepLinePointAt(&line, reading, t1, b))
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

// A conic profile in its plane: the frame, the point at a parameter, the parameter of a point of
// the plane, and the direction R across the axis in that plane.
struct KxconicPROFILE {
    int32_t kind = 0;
    KxframeREC f{};
    double a = 0, b = 0; // parabola: focal distance; hyperbola and ellipse: the semi-axes
    const KxframeREC& axis;
    double R[3] = {0, 0, 0};
    bool radial = false;

    KxconicPROFILE(const KxstepAent& c, const KxstepMODEL& reading, const KxframeREC& ax, bool& ok) : axis(ax)
    {
        kind = c.typeCode;
        int32_t position = 0;
        if (kind == kParabola) {
            position = static_cast<const KxstepPARABOLA&>(c).position;
            a = static_cast<const KxstepPARABOLA&>(c).focalDist;
        } else if (kind == kHyperbola) {
            position = static_cast<const KxstepHYPERBOLA&>(c).position;
            a = static_cast<const KxstepHYPERBOLA&>(c).semiAxis;
            b = static_cast<const KxstepHYPERBOLA&>(c).semiImagAxis;
        } else if (kind == kCircle) {
            position = static_cast<const KxstepCIRCLE&>(c).position;
            a = b = static_cast<const KxstepCIRCLE&>(c).radius;
        } else {
            position = static_cast<const KxstepELLIPSE&>(c).position;
            a = static_cast<const KxstepELLIPSE&>(c).semiAxis1;
            b = static_cast<const KxstepELLIPSE&>(c).semiAxis2;
        }
        ok = FrameOf(reading, position, f) && a > 0 && std::isfinite(a) &&
             (kind == kParabola || (b > 0 && std::isfinite(b)));
        radial = ok && RadialInProfilePlane(f.zAxis, axis.zAxis, R);
    }
    void PointAt(double t, double* p) const
    {
        double x = 0, y = 0;
        if (kind == kParabola) {
            x = a * t * t;
            y = 2.0 * a * t;
        } else if (kind == kHyperbola) {
            x = a * std::cosh(t);
            y = b * std::sinh(t);
        } else {
            x = a * std::cos(t);
            y = b * std::sin(t);
        }
        KxLinComb3(p, 1.0, f.origin, x, f.xAxis, y, f.yAxis, 3);
    }
    double ParamOf(const double* p) const
    {
        double d[3];
        KxSubVectors(d, p, f.origin, 3);
        const double x = KxDotProduct(d, f.xAxis, 3), y = KxDotProduct(d, f.yAxis, 3);
        if (kind == kParabola)
            return y / (2.0 * a);
        if (kind == kHyperbola)
            return std::asinh(y / b);
        return std::atan2(y / b, x / a);
    }
    // How far across the axis a point lies, on the side `side` (+1 or -1) of R.
    double Across(const double* p, double side) const
    {
        double d[3];
        KxSubVectors(d, p, axis.origin, 3);
        return side * KxDotProduct(d, R, 3);
    }
    // The point of the profile's plane that p turns into about the axis on the side `side`.
    void Turned(const double* p, double side, double* q) const
    {
        double d[3];
        KxSubVectors(d, p, axis.origin, 3);
        const double h = KxDotProduct(d, axis.zAxis, 3);
        const double rho = std::sqrt(std::max(0.0, KxDotProduct(d, d, 3) - h * h));
        KxLinComb3(q, 1.0, axis.origin, h, axis.zAxis, side * rho, R, 3);
    }
    // The side of the axis where the face's boundary meets the profile when turned: a conic that
    // reaches across the axis sweeps the surface twice, once from either side, and only one side
    // is to be turned. A conic symmetric about the axis meets the boundary equally from both
    // sides; the side where the boundary itself lies then decides, so that the surface's seam
    // runs along the profile edge the face has there. +1 unless the boundary favours the other.
    double BoundarySide(const KxbdryLOOPS& loops) const
    {
        int votes[2] = {0, 0}, lying[2] = {0, 0};
        KxLoopsEdgeSampler s(4, loops);
        double p[3];
        const double near = 1e-6 * std::max({1.0, a, b});
        while (s.Next(p))
            for (const int k : {0, 1}) {
                double q[3], c[3];
                Turned(p, k ? -1.0 : 1.0, q);
                PointAt(ParamOf(q), c);
                if (KxSqrDistance(q, c, 3) <= near * near)
                    ++votes[k];
                if (Across(p, k ? -1.0 : 1.0) > near)
                    ++lying[k];
            }
        if (votes[0] != votes[1])
            return votes[1] > votes[0] ? -1.0 : 1.0;
        return lying[1] > lying[0] ? -1.0 : 1.0;
    }
};

// The parameter between from (on the side) and to (beyond it) where the conic reaches the axis.
double AxisCrossing(const KxconicPROFILE& c, double side, double from, double to)
{
    for (int i = 0; i < 60; ++i) {
        const double mid = 0.5 * (from + to);
        double p[3];
        c.PointAt(mid, p);
        (c.Across(p, side) >= 0 ? from : to) = mid;
    }
    return from;
}

// The arc of a PARABOLA or HYPERBOLA that a surface of revolution about the axis needs to cover the
// box: the box as seen from the axis (its heights along it, its distances from it) is laid into the
// profile's plane on the side of the axis where the boundary lies, and the parameters of that
// rectangle's corners on the conic taken; the range they span, an eighth more at each end but not
// across the axis. A corner's own place says nothing of the part needed once the profile turns.
KxrPTR<KxgeomBSPLcrv> ConicOverBoxAboutAxis(const KxstepAent& conic, KxstepMODEL& reading,
                                            const KxframeREC& axis, const KxstepSRFbdry& b,
                                            const KxgeomBOX& box)
{
    bool ok = false;
    const KxconicPROFILE c(conic, reading, axis, ok);
    if (!ok || box.EmptyP())
        return {};
    const double side = c.radial ? c.BoundarySide(b.loops) : 1.0;
    double lo = DBL_MAX, hi = -DBL_MAX;
    const auto add = [&](const double* q) {
        const double t = c.ParamOf(q);
        lo = std::min(lo, t);
        hi = std::max(hi, t);
    };
    if (!c.radial) {
        for (int k = 0; k < 8; ++k) {
            double p[3];
            box.Corner(k, p);
            add(p);
        }
    } else {
        // The box as seen from the axis: its heights along the axis and the distances from it up to
        // its farthest corner (from the axis itself, which the box may hold).
        double hLo = DBL_MAX, hHi = -DBL_MAX, far = 0;
        for (int k = 0; k < 8; ++k) {
            double p[3], d[3];
            box.Corner(k, p);
            KxSubVectors(d, p, axis.origin, 3);
            const double h = KxDotProduct(d, axis.zAxis, 3);
            hLo = std::min(hLo, h);
            hHi = std::max(hHi, h);
            far = std::max(far, std::sqrt(std::max(0.0, KxDotProduct(d, d, 3) - h * h)));
        }
        for (const double h : {hLo, hHi})
            for (const double rho : {0.0, far}) {
                double q[3];
                KxLinComb3(q, 1.0, axis.origin, h, axis.zAxis, side * rho, c.R, 3);
                add(q);
            }
    }
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi >= lo))
        return {};
    double grow = (hi - lo) / 8.0;
    if (!(grow > 0))
        grow = 1e-3 * std::max(1.0, std::fabs(lo));
    double t0 = lo - grow, t1 = hi + grow;
    if (c.radial) {
        double p[3];
        c.PointAt(t0, p);
        if (c.Across(p, side) < 0) {
            c.PointAt(lo, p);
            if (c.Across(p, side) >= 0)
                t0 = AxisCrossing(c, side, lo, t0);
        }
        c.PointAt(t1, p);
        if (c.Across(p, side) < 0) {
            c.PointAt(hi, p);
            if (c.Across(p, side) >= 0)
                t1 = AxisCrossing(c, side, hi, t1);
        }
    }
    if (!(t1 > t0))
        return {};
    return KxStepTrimCurveByParams(&conic, reading, t0, t1, false);
}

// The circle or ellipse lies in a plane with the axis and reaches across it.
bool ReachesAcrossAxisP(const KxstepAent& conic, KxstepMODEL& reading, const KxframeREC& axis,
                        Kxtolerances& tol)
{
    bool ok = false;
    const KxconicPROFILE c(conic, reading, axis, ok);
    if (!ok || !c.radial)
        return false;
    double d[3];
    KxSubVectors(d, c.f.origin, axis.origin, 3);
    if (std::fabs(KxDotProduct(d, c.f.zAxis, 3)) > tol.ComputationalAccuracy ||
        std::fabs(KxDotProduct(axis.zAxis, c.f.zAxis, 3)) > 1e-9)
        return false;
    const double c0 = c.Across(c.f.origin, 1.0);
    const double amp =
        std::hypot(c.a * KxDotProduct(c.f.xAxis, c.R, 3), c.b * KxDotProduct(c.f.yAxis, c.R, 3));
    return std::fabs(c0) < amp - tol.ComputationalAccuracy;
}

// The profile of a revolved ELLIPSE (or of a CIRCLE that reaches across the axis). One that stays on one side
// of the axis may be turned whole
// (`whole`): the full ellipse, starting in the middle of the widest part that the boundary leaves
// free so that the boundary does not run along the profile's seam. One that reaches across the
// axis would sweep its surface twice: the arc on the boundary's side between its two crossings.
KxrPTR<KxgeomBSPLcrv> EllipseProfile(const KxstepAent& ellipse, KxstepMODEL& reading, const KxframeREC& axis,
                                     const KxstepSRFbdry& b, bool& whole, Kxtolerances& tol)
{
    whole = false;
    bool ok = false;
    const KxconicPROFILE c(ellipse, reading, axis, ok);
    if (!ok)
        return {};
    double M[3], N[3];
    KxScaleVector(M, c.a, c.f.xAxis, 3);
    KxScaleVector(N, c.b, c.f.yAxis, 3);
    const KxtolSIZEscope size(tol, std::max(c.a, c.b));
    if (!c.radial)
        return KxBsplEllipseArc(c.f.origin, M, N, 0.0, 2 * M_PI);
    // Across the axis: c0 + amp cos(t - phi), t the eccentric angle.
    const double c0 = c.Across(c.f.origin, 1.0);
    const double xr = c.a * KxDotProduct(c.f.xAxis, c.R, 3), yr = c.b * KxDotProduct(c.f.yAxis, c.R, 3);
    const double amp = std::hypot(xr, yr), phi = std::atan2(yr, xr);
    const double eps = tol.ComputationalAccuracy;
    if (c0 - amp > eps || c0 + amp < -eps) {
        whole = true;
        std::vector<double> angles;
        KxLoopsEdgeSampler s(8, b.loops);
        double p[3], q[3];
        const double side = c0 > 0 ? 1.0 : -1.0;
        while (s.Next(p)) {
            c.Turned(p, side, q);
            angles.push_back(KxAngle0To2Pi(c.ParamOf(q)));
        }
        double start = 0.0;
        if (!angles.empty()) {
            std::sort(angles.begin(), angles.end());
            double widest = angles.front() + 2 * M_PI - angles.back();
            start = angles.back() + 0.5 * widest;
            for (size_t i = 1; i < angles.size(); ++i)
                if (angles[i] - angles[i - 1] > widest) {
                    widest = angles[i] - angles[i - 1];
                    start = angles[i - 1] + 0.5 * widest;
                }
        }
        return KxBsplEllipseArc(c.f.origin, M, N, start, 2 * M_PI);
    }
    const double alpha = std::acos(std::clamp(-c0 / amp, -1.0, 1.0));
    const double side = c.BoundarySide(b.loops);
    const double start = side > 0 ? phi - alpha : phi + alpha;
    const double sweep = side > 0 ? 2 * alpha : 2 * M_PI - 2 * alpha;
    if (!(sweep > eps))
        return {};
    return KxBsplEllipseArc(c.f.origin, M, N, start, sweep);
}

} // namespace

bool KxStepAnalyticForm(const KxstepAent& s, KxstepMODEL& reading, bool faceSense, KximportANALYTIC& form)
{
    form = KximportANALYTIC{};
    KxframeREC& f = form.frame;
    switch (s.typeCode) {
    case kPlane:
        form.kind = KximportANALYTIC::kPlane;
        return FrameOf(reading, static_cast<const KxstepPLANE&>(s).position, f);
    case kCylindricalSurface: {
        const auto& c = static_cast<const KxstepCYLsrf&>(s);
        form.kind = KximportANALYTIC::kCylinder;
        form.radius = c.radius;
        return FrameOf(reading, c.position, f);
    }
    case kConicalSurface: {
        const auto& c = static_cast<const KxstepCONICsrf&>(s);
        form.kind = KximportANALYTIC::kCone;
        form.radius = c.radius;
        form.halfAngle = c.semiAngle * reading.angleFactor;
        return FrameOf(reading, c.position, f);
    }
    case kSphericalSurface: {
        const auto& c = static_cast<const KxstepSPHEREsrf&>(s);
        form.kind = KximportANALYTIC::kSphere;
        form.radius = c.radius;
        return FrameOf(reading, c.position, f);
    }
    case kToroidalSurface:
    case kDegenerateToroidalSurface: {
        const auto& t = static_cast<const KxstepTORUSsrf&>(s);
        form.radius = t.majorRadius;
        form.minorRadius = t.minorRadius;
        form.faceSense = faceSense;
        if (s.typeCode == kDegenerateToroidalSurface) {
            form.kind = KximportANALYTIC::kSpindleTorus;
            form.innerSpindle = !static_cast<const KxstepDEGtorusSRF&>(t).selectOuter;
        } else if (KxSourceSystem().code == KxstepSRC_EUCLID && t.minorRadius > t.majorRadius &&
                   !(std::fabs(t.majorRadius) < 1e-6)) {
            // EUCLID writes the lemon of a spindle torus as a plain torus.
            form.kind = KximportANALYTIC::kSpindleTorus;
            form.innerSpindle = true;
        } else {
            form.kind = KximportANALYTIC::kTorus;
        }
        return FrameOf(reading, t.position, f) && std::isfinite(t.majorRadius);
    }
    default:
        return false;
    }
}

bool KxStepRevolutionAxis(const KxstepAent& surface, const KxstepMODEL& reading, KxframeREC& axis)
{
    if (surface.typeCode != kRevolution)
        return false;
    const auto& s = static_cast<const KxstepSRFofREV&>(surface);
    const KxstepAent* axisEnt = reading.FindInstance(s.axisPosition);
    return axisEnt && axisEnt->typeCode == kAxis1Placement && FrameOf(reading, s.axisPosition, axis);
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
        // A circle that reaches across the axis (a sphere's meridian) is cut there like an ellipse;
        // the margin the spun-circle profile leaves would turn the part beyond the axis too.
        if (ReachesAcrossAxisP(*swept, reading, axis, tol)) {
            profile = EllipseProfile(*swept, reading, axis, b, whole, tol);
            // Still an arc of the circle: a sphere when its centre lies on the axis.
            if (profile)
                profile->form = KxgeomBSPLcrv::FORM_CIRCLE;
        } else {
            profile = KxSpunProfileCircle(cf, c.radius, axis, false, 0.0, b.loops, whole, tol);
        }
        break;
    }
    case kLine:
        profile = LineOverBoxAboutAxis(*swept, reading, axis.origin, axis.zAxis, box);
        break;
    case kParabola:
    case kHyperbola:
        profile = ConicOverBoxAboutAxis(*swept, reading, axis, b, box);
        break;
    case kEllipse:
        profile = EllipseProfile(*swept, reading, axis, b, whole, tol);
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
