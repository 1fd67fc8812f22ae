// IGES curve entities: their own evaluation, their B-spline form and the parameter data written.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

#include "foundation/KxprogSINK.h"
#include "geometry/KxbsplARC.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxbsplJOIN.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxviewMATRIX.h"
#include "foundation/Kxtolerances.h"
#include "translators/iges/KxigesMODEL.h"
#include "translators/iges/KxigesENT.h"
#include "translators/iges/KxigesGEOMhelp.h"
#include "translators/iges/KxigesSTRINGS.h"
#include "resources/KxstringTABLE.h"

namespace
{
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kMinSize = 1e-10; // minimum-size tolerance

// fmod keeps the sign of its first argument, so a negative remainder gets one turn added: -pi/2
// becomes 3pi/2.
double Into2Pi(double a)
{
    a = std::fmod(a, kTwoPi);
    return a < 0 ? a + kTwoPi : a;
}

// Guards conversions that follow references (composite members, offset bases). Per-call: the
// depth of the conversion in progress on this thread, restored by the guard on the way out.
thread_local int conversionDepth = 0;
// The constructor counts up even when it refuses, and the destructor counts down either way, so
// the two balance. A caller tests ok right after construction and returns when it is false; the
// guard must stay a named local for as long as the nested calls run.
struct DepthGuard {
    bool ok;
    DepthGuard() : ok(++conversionDepth <= kIgesMaxNesting) {}
    ~DepthGuard() { --conversionDepth; }
};

// Straight segment of the given degree, 2D when both ends lie at z = 0 within tol.
KxrPTR<KxgeomBSPLcrv> Segment(const double* P, const double* Q, int degree, double zTol,
                              bool arcLength = false)
{
    // zTol also serves to force the dimension. A negative value such as -1.0 can't be met, so the
    // segment is 3D; a huge one such as 1e300 makes it 2D whatever z the ends have. The conic
    // conversion uses both.
    const bool flat = std::abs(P[2]) <= zTol && std::abs(Q[2]) <= zTol;
    auto c =
        arcLength ? KxBsplLineSegLen(P, Q, degree, flat ? 2 : 3) : KxBsplLineSeg(P, Q, degree, flat ? 2 : 3);
    return c && c->ValidP() ? c : KxrPTR<KxgeomBSPLcrv>{};
}

// Squared distance, without the root: compare it with a squared tolerance.
double Dist2(const double* a, const double* b)
{
    return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
}

// Both bounds belong to the range. A NaN parameter fails the comparisons and so counts as outside.
bool InRange(double t, double a, double b)
{
    return t >= a && t <= b;
}

} // namespace

// Returns false and leaves out untouched when the entity has no transformation, so callers can
// skip the transform step. Flatten runs before m is read. m holds three rows of four values: row
// 1, column 3 is m[7].
bool KxIgesXformMatrix(const KxigesAent& e, KxviewMATRIX& out)
{
    if (!e.xform)
        return false;
    e.xform->Flatten();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            out.At(r, c) = e.xform->m[4 * r + c];
    // The entries have just been written one by one, so a kind set for earlier contents would no
    // longer describe the matrix.
    out.kind = KxviewMATRIX::KIND_UNKNOWN;
    return true;
}

void KxigesPOINT::XformPoint(double* out) const
{
    std::copy(p, p + 3, out);
    KxviewMATRIX m;
    if (KxIgesXformMatrix(*this, m))
        m.XformPt(out);
}

// Turns the result of a knot snap into a message and a verdict: 1 warns and goes on, 2 records a
// loss and returns false, other values pass silently. Without a context the message is dropped but
// the verdict stays the same.
bool KxIgesReportSnap(KxigesAent& e, int snap)
{
    if (snap == 1 && e.ctx)
        e.ctx->Warning(KxLoadString(igesstr::kStrNearKnots), e);
    if (snap == 2 && e.ctx)
        e.ctx->Lose(KxLoadString(igesstr::kStrBadKnots), e);
    return snap != 2;
}

// ---------------------------------------------------------------------------------------
// Base curve

KxrPTR<KxgeomBSPLcrv> KxigesAcrv::ToBsplCrv(bool, bool, KxigesCRVpieces*, bool)
{
    // A curve type that doesn't override the conversion ends here, and GetBsplCrv hands the null
    // on to its caller.
    return {};
}

// The common way into a conversion: it puts the read check, the nesting bound, the entity's
// transformation and the validity test around the type's own ToBsplCrv. With pieces given, a null
// result can mean failure or that the curves went into pieces instead, so such a caller has to
// look at both.
KxrPTR<KxgeomBSPLcrv> KxigesAcrv::GetBsplCrv(bool arcLength, bool modelSpace, KxigesCRVpieces* pieces,
                                             bool fullIfClosed)
{
    if (ctx)
        ctx->io.progress.AddProgress(1.0);
    if (!readOk || UnsupportedFormP())
        return {};
    DepthGuard guard;
    if (!guard.ok)
        return {};
    // pieces may already hold curves from earlier calls. The count taken here limits the
    // transformation below to those this call appends; the others would otherwise be moved by a
    // matrix that isn't theirs.
    const size_t first = pieces ? pieces->size() : 0;
    KxrPTR<KxgeomBSPLcrv> crv;
    try {
        crv = ToBsplCrv(arcLength, modelSpace, pieces, fullIfClosed);
        KxviewMATRIX m;
        if (KxIgesXformMatrix(*this, m)) {
            if (crv) {
                // The transformation is applied to a fresh copy, so another holder of the
                // converted curve doesn't see it move.
                crv = KxMakeRef<KxgeomBSPLcrv>(*crv);
                crv->Transform(m, modelSpace);
            } else if (pieces)
                for (size_t i = first; i < pieces->size(); ++i) {
                    (*pieces)[i] = KxMakeRef<KxgeomBSPLcrv>(*(*pieces)[i]);
                    (*pieces)[i]->Transform(m, modelSpace);
                }
        }
    } catch (const std::exception&) { // geometry refused by the validity check
        crv = {};
    }
    if (crv && !crv->ValidP())
        crv = {};
    return crv;
}

void KxigesAcrv::XformStartPt(double* p) const
{
    // z is cleared first so that a StartPt that sets only x and y still gives the transformation a
    // defined z.
    p[2] = 0;
    StartPt(p);
    KxviewMATRIX m;
    if (KxIgesXformMatrix(*this, m))
        m.XformPt(p);
}

void KxigesAcrv::XformEndPt(double* p) const
{
    p[2] = 0;
    EndPt(p);
    KxviewMATRIX m;
    if (KxIgesXformMatrix(*this, m))
        m.XformPt(p);
}

// out needs room for three values, or six with the tangent: the point first, then the derivative.
// The derivative is transformed separately, as a direction, and isn't normalised here.
void KxigesAcrv::XformEval(double t, bool withTangent, double* out) const
{
    out[2] = 0;
    if (withTangent)
        out[5] = 0;
    Eval(t, withTangent, out);
    KxviewMATRIX m;
    if (!KxIgesXformMatrix(*this, m))
        return;
    m.XformPt(out);
    if (withTangent)
        m.XformVecs(out + 3, 1, 3);
}

void KxigesAcrv::XformAddToBox(KxgeomBOX& box) const
{
    KxviewMATRIX m;
    if (!KxIgesXformMatrix(*this, m)) {
        AddToBox(box);
        return;
    }
    // The curve's extent is gathered in its own coordinates in a separate box, because box may
    // already hold points of other entities that this matrix must not move. The eight transformed
    // corners are then added, so after a rotation the result can be larger than the curve needs.
    KxgeomBOX own(3);
    AddToBox(own);
    if (own.EmptyP())
        return;
    own.Transform(m);
    for (int i = 0; i < 8; ++i) {
        double c[3];
        if (own.Corner(i, c))
            box.AddPt(c);
    }
}

// True for copious data with more than two points, a degree 1 B-spline with more than two control
// points, and a composite whose members all pass. A line entity gives false, so a composite
// holding one does too.
bool KxigesAcrv::PolylineP() const
{
    if (!EvaluableP() || UnsupportedFormP())
        return false;
    // This recursion shares its depth count with the conversions, so a query made during a
    // conversion starts from the depth already reached.
    DepthGuard guard;
    if (!guard.ok)
        return false;
    if (auto* c = dynamic_cast<const KxigesCOPIOUSdata*>(this))
        return c->n > 2;
    if (auto* b = dynamic_cast<const KxigesBSPLcrv*>(this))
        return b->bspl && b->bspl->Degree() == 1 && b->bspl->N() + 1 > 2;
    if (auto* c = dynamic_cast<const KxigesCOMPOSITEcurve*>(this)) {
        for (const auto& m : c->members)
            if (m && m->CrvP() && !static_cast<const KxigesAcrv*>(m.get())->PolylineP())
                return false;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// 110 line

void KxigesLINE::StartPt(double* p) const
{
    std::copy(start, start + 3, p);
}

void KxigesLINE::EndPt(double* p) const
{
    std::copy(end, end + 3, p);
}

// t runs from 0 at the start to 1 at the end, and the tangent is the full difference of the ends:
// from (0,0,0) to (10,0,0), t = 0.25 gives x = 2.5 and the tangent (10,0,0).
void KxigesLINE::Eval(double t, bool withTangent, double* out) const
{
    for (int k = 0; k < 3; ++k) {
        out[k] = (1 - t) * start[k] + t * end[k];
        if (withTangent)
            out[3 + k] = end[k] - start[k];
    }
}

void KxigesLINE::AddToBox(KxgeomBOX& box) const
{
    box.AddPt(start);
    box.AddPt(end);
}

KxrPTR<KxgeomBSPLcrv> KxigesLINE::ToBsplCrv(bool arcLength, bool, KxigesCRVpieces*, bool)
{
    double d2 = 0;
    for (int k = 0; k < 3; ++k)
        d2 += (end[k] - start[k]) * (end[k] - start[k]);
    // Written as a negated comparison so that NaN coordinates are refused together with lines
    // shorter than the minimum size.
    if (!(d2 >= kMinSize * kMinSize))
        return {};
    return Segment(start, end, 1, 0.0, arcLength);
}

bool KxigesLINE::WritePD(KxigesPDtext& out) const
{
    for (double v : start)
        out.PutReal(v);
    for (double v : end)
        out.PutReal(v);
    return true;
}

// ---------------------------------------------------------------------------------------
// 100 circular arc

double KxigesCIRCULARarc::StartParam() const
{
    return Into2Pi(std::atan2(start[1] - centre[1], start[0] - centre[0]));
}

// The end angle is raised by a turn unless it lies clearly beyond the start angle, so the arc runs
// counterclockwise with increasing parameters. A start at 3pi/2 and an end at pi/2 give 3pi/2 to
// 5pi/2, a half turn. Ends at the same angle within 1e-5 give a full turn.
double KxigesCIRCULARarc::EndParam() const
{
    const double a = StartParam();
    double b = Into2Pi(std::atan2(end[1] - centre[1], end[0] - centre[0]));
    if (b <= a + 1e-5)
        b += kTwoPi;
    return b;
}

void KxigesCIRCULARarc::StartPt(double* p) const
{
    std::copy(start, start + 3, p);
}

void KxigesCIRCULARarc::EndPt(double* p) const
{
    std::copy(end, end + 3, p);
}

void KxigesCIRCULARarc::Eval(double t, bool withTangent, double* out) const
{
    // The radius comes from the start point alone; the distance of the end point from the centre
    // plays no part.
    const double r = std::hypot(start[0] - centre[0], start[1] - centre[1]);
    out[0] = centre[0] + r * std::cos(t);
    out[1] = centre[1] + r * std::sin(t);
    out[2] = centre[2];
    if (withTangent) {
        out[3] = -r * std::sin(t);
        out[4] = r * std::cos(t);
        out[5] = 0;
    }
}

void KxigesCIRCULARarc::AddToBox(KxgeomBOX& box) const
{
    box.AddPt(start);
    const double a = StartParam();
    for (int q = 1; q <= 3; ++q) {
        double p[3];
        Eval(a + q * std::numbers::pi / 2, false, p);
        box.AddPt(p);
    }
}

// The ends count as one point when their gap is small against the largest coordinate, measured by
// the digits of the file, or when it is below the file's resolution. With a largest coordinate of
// 1000 and a precision of 1e-6, dx and dy must each stay under 0.001.
bool KxigesCIRCULARarc::FullCircleP() const
{
    double M = 0;
    for (double v : {centre[0], centre[1], start[0], start[1], end[0], end[1]})
        M = std::max(M, std::abs(v));
    const double dx = start[0] - end[0], dy = start[1] - end[1];
    // With all coordinates zero the relative test would divide by zero, so only the resolution
    // test below decides.
    if (M != 0) {
        const double prec = KxIgesFileDigitPrecision(ctx);
        if (std::abs(dx) / M < prec && std::abs(dy) / M < prec && (dx * dx + dy * dy) / M < prec)
            return true;
    }
    return ctx && ctx->global.resolution > std::hypot(dx, dy);
}

KxrPTR<KxgeomBSPLcrv> KxigesCIRCULARarc::ToBsplCrv(bool, bool, KxigesCRVpieces*, bool fullIfClosed)
{
    const double r = std::hypot(start[0] - centre[0], start[1] - centre[1]);
    if (!(r > kMinSize))
        return {};
    // In the plane z = 0 the arc is a plane curve; elsewhere it keeps its z about the z axis.
    const double zAxis[3] = {0, 0, 1};
    auto crv = KxBsplArc3Pt(centre, start, end, fullIfClosed || FullCircleP(), KxGetTolerances(),
                            centre[2] == 0 ? nullptr : zAxis);
    if (!crv)
        return {};
    // The parameter is the angle: the knots start at the start angle.
    const double shift = StartParam() - crv->RangeStart();
    {
        // Adding one amount to all knots moves the range but keeps shape and spacing: a curve
        // built on 0 to pi whose start angle is pi/2 ends on pi/2 to 3pi/2. This makes it agree
        // with StartParam and Eval. The braces end the edit before the curve is returned.
        KxgeomBSPLcrv::KnotEDIT edit(*crv);
        for (double& k : edit.Values())
            k += shift;
    }
    return crv;
}

bool KxigesCIRCULARarc::WritePD(KxigesPDtext& out) const
{
    // The z of the plane is written once, ahead of the x, y pairs of centre, start and end; the z
    // values of start and end are not written.
    for (double v : {centre[2], centre[0], centre[1], start[0], start[1], end[0], end[1]})
        out.PutReal(v);
    return true;
}

// ---------------------------------------------------------------------------------------
// 104 conic arc

int KxigesCONICarc::Type() const
{
    return KxClassifyConic(coef[0], coef[1], coef[2], coef[3], coef[4], coef[5]);
}

// A negative conicType means not classified yet. The const methods can't store the result, so they
// use the kept value when there is one and call Type() again otherwise.
int KxigesCONICarc::ConicType()
{
    if (conicType < 0)
        conicType = Type();
    return conicType;
}

// The parameter of the start or the end point (see Eval for the forms).
double KxigesCONICarc::EndValue(bool atEnd) const
{
    const double A = coef[0], C = coef[2], D = coef[3], E = coef[4], F = coef[5];
    // The half axes of a conic in standard position: 4x^2 + y^2 - 4 = 0 gives a = 1 and b = 2. For
    // a parabola A or C can be zero and the quotient infinite or NaN, but case 2 doesn't read a or
    // b.
    const double a = std::sqrt(std::abs(F / A)), b = std::sqrt(std::abs(F / C));
    const double* P = atEnd ? end : start;
    switch (conicType >= 0 ? conicType : Type()) {
    case 1: {
        // Dividing by the half axes gives the parameter of (a cos t, b sin t), not the polar
        // angle. With a = 2 and b = 1 the point (1.414, 0.707) has t = pi/4, though it is seen
        // from the centre at about 26.6 degrees.
        const double t0 = Into2Pi(std::atan2(start[1] / b, start[0] / a));
        if (!atEnd)
            return t0;
        double t1 = Into2Pi(std::atan2(end[1] / b, end[0] / a));
        if (t1 <= t0 + kMinSize)
            t1 += kTwoPi;
        return t1;
    }
    case 2: {
        // The parameter of a parabola is its x when A and E are both nonzero, else its y, negated
        // when that coordinate falls from start to end. A start at x = 3 and an end at x = 1 give
        // -3 and -1, so the parameter still rises. Eval must choose the coordinate and the sign by
        // the same tests.
        const int k = std::abs(A) > kMinSize && std::abs(E) > kMinSize ? 0 : 1;
        (void)D;
        return end[k] > start[k] ? P[k] : -P[k];
    }
    case 3: {
        // Tells which axis the hyperbola opens along: x^2 - y^2 - 1 = 0 has A*F = -1 and C*F = 1,
        // so it is the x axis. The parameter is then the arctangent of the other coordinate over
        // its half axis, with both ends negated if it would fall along the curve.
        const bool xAxis = A * F < kMinSize && C * F > -kMinSize;
        const double t0 = xAxis ? std::atan(start[1] / b) : std::atan(start[0] / a);
        const double t1 = xAxis ? std::atan(end[1] / b) : std::atan(end[0] / a);
        const double t = atEnd ? t1 : t0;
        return t1 > t0 ? t : -t;
    }
    default:
        return atEnd ? 1.0 : 0.0;
    }
}

double KxigesCONICarc::StartParam() const
{
    return EndValue(false);
}

double KxigesCONICarc::EndParam() const
{
    return EndValue(true);
}

void KxigesCONICarc::StartPt(double* p) const
{
    std::copy(start, start + 3, p);
}

void KxigesCONICarc::EndPt(double* p) const
{
    std::copy(end, end + 3, p);
}

void KxigesCONICarc::Eval(double t, bool withTangent, double* out) const
{
    const double A = coef[0], C = coef[2], D = coef[3], E = coef[4], F = coef[5];
    const double a = std::sqrt(std::abs(F / A)), b = std::sqrt(std::abs(F / C));
    double p[3] = {0, 0, start[2]}, d[3] = {0, 0, 0};
    switch (conicType >= 0 ? conicType : Type()) {
    case 1:
        p[0] = a * std::cos(t), p[1] = b * std::sin(t);
        d[0] = -a * std::sin(t), d[1] = b * std::cos(t);
        break;
    case 2:
        if (std::abs(A) > kMinSize && std::abs(E) > kMinSize) {
            const double s = end[0] > start[0] ? 1.0 : -1.0;
            // Follows from A x^2 + E y = 0: with A = 1 and E = -4, x = 2 gives y = 1. The sign s
            // drops out of y because it is squared.
            p[0] = s * t, p[1] = -(A / E) * t * t;
            d[0] = s, d[1] = -2 * (A / E) * t;
        } else {
            const double s = end[1] > start[1] ? 1.0 : -1.0;
            p[0] = -(C / D) * t * t, p[1] = s * t;
            d[0] = -2 * (C / D) * t, d[1] = s;
        }
        break;
    case 3: {
        const bool xAxis = A * F < kMinSize && C * F > -kMinSize;
        const double t0 = xAxis ? std::atan(start[1] / b) : std::atan(start[0] / a);
        const double t1 = xAxis ? std::atan(end[1] / b) : std::atan(end[0] / a);
        const double s = t1 > t0 ? 1.0 : -1.0;
        // Undoes the negation made in EndValue to get back the angle itself. The derivatives carry
        // the factor s because they are taken with respect to t, not u.
        const double u = s * t, c = std::cos(u), tn = std::tan(u);
        if (xAxis) {
            p[0] = a / c, p[1] = b * tn;
            d[0] = s * a * tn / c, d[1] = s * b / (c * c);
        } else {
            p[0] = a * tn, p[1] = b / c;
            d[0] = s * a / (c * c), d[1] = s * b * tn / c;
        }
        break;
    }
    default:
        return;
    }
    std::copy(p, p + 3, out);
    if (withTangent)
        std::copy(d, d + 3, out + 3);
}

void KxigesCONICarc::AddToBox(KxgeomBOX& box) const
{
    box.AddPt(start);
    box.AddPt(end);
    double p[3] = {0, 0, 0};
    Eval(0.5 * (StartParam() + EndParam()), false, p);
    box.AddPt(p);
}

// An ellipse is built about the origin at the z of the start point. A parabola or hyperbola
// becomes one arc fixed by its ends, the point where the end tangents meet and a ratio. Where that
// construction has no usable solution, a straight segment between the ends stands in. Calling
// ConicType() in the switch also fills conicType, which the hyperbola branch reads directly.
KxrPTR<KxgeomBSPLcrv> KxigesCONICarc::ToBsplCrv(bool, bool, KxigesCRVpieces*, bool fullIfClosed)
{
    const double zTol = KxGetTolerances().ZTolerance;
    const double zt = start[2];
    const bool planar = std::abs(zt) <= zTol;
    KxrPTR<KxgeomBSPLcrv> crv;
    switch (ConicType()) {
    case 1: {
        const double a = std::sqrt(std::abs(coef[5] / coef[0])), b = std::sqrt(std::abs(coef[5] / coef[2]));
        double M = 0;
        for (double v : {start[0], start[1], end[0], end[1]})
            M = std::max(M, std::abs(v));
        const double dx = start[0] - end[0], dy = start[1] - end[1];
        const double prec = KxIgesFileDigitPrecision(ctx);
        const bool full = fullIfClosed ||
                          (M != 0 && std::abs(dx) / M < prec && std::abs(dy) / M < prec &&
                           (dx * dx + dy * dy) / M < prec) ||
                          (ctx && ctx->global.resolution > std::hypot(dx, dy));
        const double centre[3] = {0, 0, zt}, ux[3] = {1, 0, 0}, uy[3] = {0, 1, 0};
        crv = KxBsplEllipseArcPts(centre, ux, uy, a, b, start, end, full, KxGetTolerances(), -1.0);
        if (!crv)
            crv = Segment(start, end, 1, kMinSize);
        break;
    }
    case 2:
    case 3: {
        // Tangent lines at the ends: directions perpendicular to the gradient.
        const double A = coef[0], B = coef[1], C = coef[2], D = coef[3], E = coef[4];
        auto tangent = [&](const double* P, double* t) {
            // For y = x^2, that is A = 1 and E = -1, the gradient at (1,1) is (2,-1) and the
            // tangent (1,2).
            const double gx = 2 * A * P[0] + B * P[1] + D, gy = B * P[0] + 2 * C * P[1] + E;
            t[0] = -gy, t[1] = gx;
        };
        double t0[2], t1[2];
        tangent(start, t0);
        tangent(end, t1);
        const double den = t0[0] * t1[1] - t0[1] * t1[0];
        const double scale = std::hypot(t0[0], t0[1]) * std::hypot(t1[0], t1[1]);
        // den is the cross product of the tangents. Comparing it with the product of their lengths
        // makes this a test of the angle, whatever the scale of the coefficients. Nearly parallel
        // tangents have no usable meeting point, and the negated form catches NaN as well.
        if (!(std::abs(den) > 1e-10 * scale) || !std::isfinite(den)) {
            crv = Segment(start, end, 2, planar ? 1e300 : -1.0);
            break;
        }
        // Solves for the step along the start tangent that reaches the end tangent. For y = x^2
        // from (-1,1) to (1,1) the tangents are (1,-2) and (1,2), den is 4 and s is 1, so P1 is
        // (0,-1).
        const double s = ((end[0] - start[0]) * t1[1] - (end[1] - start[1]) * t1[0]) / den;
        const double P1[3] = {start[0] + s * t0[0], start[1] + s * t0[1], zt};
        // The share of the way from the chord's midpoint to P1 at which the curve crosses. One
        // half holds for a parabola: in y = x^2 from (-1,1) to (1,1), (0,0) lies midway between
        // (0,1) and (0,-1). A hyperbola needs it computed from its own equation.
        double ratio = 0.5;
        if (conicType == 3) {
            const double M[2] = {0.5 * (start[0] + end[0]), 0.5 * (start[1] + end[1])};
            const double dir[2] = {P1[0] - M[0], P1[1] - M[1]};
            double roots[2];
            const int nr = KxConicLineRoots(coef, M, dir, roots);
            int inside = 0;
            double root = 0;
            for (int i = 0; i < nr; ++i)
                if (InRange(roots[i], 0.0, 1.0))
                    ++inside, root = roots[i];
            // Exactly one crossing between the chord and P1 is needed to fix the arc. With none or
            // two the ratio is undecided and the straight segment is used.
            if (inside != 1) {
                crv = Segment(start, end, 2, planar ? 1e300 : -1.0);
                break;
            }
            // Keeps the ratio off its limits: 0 would put the curve on the chord and 1 on the
            // tangents' meeting point.
            ratio = std::clamp(std::abs(root), 0.001, 0.999);
        }
        crv = KxBsplConicArc(start, P1, end, ratio, planar);
        break;
    }
    case 4:
        crv = Segment(start, end, 1, kMinSize);
        break;
    default:
        return {};
    }
    if (crv) {
        // The ends are set to the coordinates of the file, so rounding in the construction leaves
        // no gap to neighbouring curves. Both get the z of the start point. The caches are cleared
        // before the layout is chosen, since the ends have just changed.
        double P[3] = {start[0], start[1], zt}, Q[3] = {end[0], end[1], zt};
        crv->SetStartPt(P);
        crv->SetEndPt(Q);
        crv->ClearCaches(true);
        crv = KxRelayoutCrv(*crv, crv->NonrationalP() || !crv->WeightsVaryP(),
                            crv->Planar2DP() || !crv->NonZeroZP());
    }
    return crv;
}

// ---------------------------------------------------------------------------------------
// 106 copious data

int KxigesCOPIOUSdata::TupleSize() const
{
    // For ip 1 a tuple is x, y and the common z is in zt; for ip 2 it is x, y, z. Otherwise it has
    // six values, of which Tuple uses the first three as the point.
    return ip == 1 ? 2 : ip == 2 ? 3 : 6;
}

bool KxigesCOPIOUSdata::EvaluableP() const
{
    return n > 0 && data.size() >= static_cast<size_t>(n) * static_cast<size_t>(TupleSize());
}

void KxigesCOPIOUSdata::Tuple(int i, double* p) const
{
    const int size = TupleSize();
    if (i < 0 || static_cast<size_t>(i + 1) * static_cast<size_t>(size) > data.size()) {
        p[0] = p[1] = p[2] = 0.0; // only a damaged entity asks: its data were refused
        return;
    }
    const double* t = data.data() + static_cast<ptrdiff_t>(i) * size;
    p[0] = t[0];
    p[1] = t[1];
    p[2] = ip == 1 ? zt : t[2];
}

void KxigesCOPIOUSdata::StartPt(double* p) const
{
    if (n > 0)
        Tuple(0, p);
}

void KxigesCOPIOUSdata::EndPt(double* p) const
{
    if (n > 0)
        Tuple(n - 1, p);
}

void KxigesCOPIOUSdata::Eval(double t, bool withTangent, double* out) const
{
    if (n <= 0)
        return;
    // At or past the last point, and for NaN, the last point is returned with the direction of the
    // last segment. n == 1 needs its own test: a negative t would pass the first one, and there is
    // no second point to interpolate to. The tangent is zero then.
    if (!(t < n - 1.0) || n == 1) {
        Tuple(n - 1, out);
        if (withTangent) {
            double a[3];
            Tuple(std::max(n - 2, 0), a);
            for (int k = 0; k < 3; ++k)
                out[3 + k] = out[k] - a[k];
        }
        return;
    }
    // The whole part of t picks the segment and the rest the place on it: t = 2.25 gives 0.75 of
    // point 2 plus 0.25 of point 3. A negative t extends the first segment backwards.
    const int i = std::max(0, static_cast<int>(t));
    const double f = t - i;
    double a[3], b[3];
    Tuple(i, a);
    Tuple(i + 1, b);
    for (int k = 0; k < 3; ++k) {
        out[k] = (1 - f) * a[k] + f * b[k];
        if (withTangent)
            out[3 + k] = b[k] - a[k];
    }
}

void KxigesCOPIOUSdata::AddToBox(KxgeomBOX& box) const
{
    for (int i = 0; i < n; ++i) {
        double p[3];
        Tuple(i, p);
        box.AddPt(p);
    }
}

KxrPTR<KxgeomBSPLcrv> KxigesCOPIOUSdata::ToBsplCrv(bool, bool modelSpace, KxigesCRVpieces*, bool)
{
    if (n <= 0 || static_cast<int64_t>(data.size()) < int64_t{n} * (ip == 1 ? 2 : ip == 2 ? 3 : 6))
        return {};
    const int dim = modelSpace ? 3 : 2;
    const int c = ip == 3 ? 3 : ip == 1 ? 2 : 3;
    if (n == 1) {
        double p[3];
        Tuple(0, p);
        return KxBsplPointCrv(p, dim, 1, true);
    }
    std::vector<double> pts;
    double last[3] = {0, 0, 0};
    const size_t tuple = ip == 1 ? 2 : ip == 2 ? 3 : 6;
    for (int i = 0; i < n; ++i) {
        const double* t = data.data() + tuple * i;
        double d2 = 0;
        for (int k = 0; k < c; ++k)
            d2 += (t[k] - last[k]) * (t[k] - last[k]);
        // Drops a point closer than 1e-8 to the last one kept, not to its neighbour in the file:
        // with steps of 0.6e-8 the second point goes but the third, 1.2e-8 away, stays. The first
        // and last points are kept regardless, so the ends of the curve don't move; for the first,
        // last holds no real point yet.
        if (i != 0 && i != n - 1 && d2 < 1e-16)
            continue;
        double p[3];
        Tuple(i, p);
        pts.insert(pts.end(), p, p + dim);
        std::copy(t, t + c, last);
    }
    return KxBsplPolyline(pts.data(), static_cast<int>(pts.size() / dim), dim, dim);
}

bool KxigesCOPIOUSdata::WritePD(KxigesPDtext& out) const
{
    out.PutInt(ip);
    out.PutInt(n);
    if (ip == 1)
        out.PutReal(zt);
    for (double v : data)
        out.PutReal(v);
    return true;
}

// ---------------------------------------------------------------------------------------
// 102 composite curve

namespace
{

// Composite curves nest, share members and, in a damaged file, come back to themselves. Every
// walk over members is bounded: no deeper than the reader follows references, no more member
// visits than a real file needs, and a composite met again inside its own walk stops it.
// Per-call: the depth and the member visits of the outermost walk in progress on this thread (the
// depth restored by CompositeWALK on the way out, the visits counted afresh by each outermost walk).
thread_local int gWalkDepth = 0;
thread_local int64_t gWalkVisits = 0; // per-call, as gWalkDepth
constexpr int64_t kMaxWalkVisits = 1'000'000;

class CompositeWALK
{
  public:
    // Enters c's walk; EnteredP is false (and nothing is entered) when c is already being walked
    // or a bound is reached.
    explicit CompositeWALK(int& nesting) : nesting(nesting)
    {
        if (gWalkDepth == 0)
            gWalkVisits = 0;
        // nesting belongs to the composite, so a nonzero value means it is already further up this
        // walk. Visits are not taken back on the way out, so they bound the total work: a
        // composite shared by a thousand parents costs a thousand visits though the depth stays
        // small.
        entered = nesting == 0 && gWalkDepth < kIgesMaxNesting && ++gWalkVisits <= kMaxWalkVisits;
        if (entered) {
            ++nesting;
            ++gWalkDepth;
        }
    }
    ~CompositeWALK()
    {
        // A refused walk has changed neither count, so taking one off here would release the outer
        // walk that still holds the composite.
        if (entered) {
            --nesting;
            --gWalkDepth;
        }
    }
    // A copy would lower the counts a second time when destroyed.
    CompositeWALK(const CompositeWALK&) = delete;
    CompositeWALK& operator=(const CompositeWALK&) = delete;
    bool EnteredP() const { return entered; }

  private:
    int& nesting;
    bool entered = false;
};

} // namespace

// EndParam, StartPt, EndPt and Eval cast the members without testing them; they rely on this
// having returned true. An empty composite is refused here, which also lets them use the first and
// last member.
bool KxigesCOMPOSITEcurve::EvaluableP() const
{
    if (members.empty())
        return false;
    CompositeWALK walk(nesting);
    if (!walk.EnteredP())
        return false;
    for (const auto& m : members)
        if (!m || !m->CrvP() || !static_cast<const KxigesAcrv*>(m.get())->EvaluableP())
            return false;
    return true;
}

bool KxigesCOMPOSITEcurve::SameParamBsplP() const
{
    CompositeWALK walk(nesting);
    if (!walk.EnteredP())
        return false;
    for (const auto& m : members)
        if (!m || !m->CrvP() || !static_cast<const KxigesAcrv*>(m.get())->SameParamBsplP())
            return false;
    return !members.empty();
}

double KxigesCOMPOSITEcurve::EndParam() const
{
    double sum = 0;
    // This has to come before the walk below: EvaluableP enters a walk of this same composite,
    // which would be refused while another one holds it. Eval calls EndParam ahead of its own walk
    // for the same reason.
    if (!EvaluableP())
        return 0;
    CompositeWALK walk(nesting);
    if (!walk.EnteredP())
        return 0;
    for (const auto& m : members)
        sum += static_cast<const KxigesAcrv*>(m.get())->ParamLength();
    return sum;
}

void KxigesCOMPOSITEcurve::StartPt(double* p) const
{
    if (EvaluableP())
        static_cast<const KxigesAcrv*>(members.front().get())->StartPt(p);
}

void KxigesCOMPOSITEcurve::EndPt(double* p) const
{
    if (EvaluableP())
        static_cast<const KxigesAcrv*>(members.back().get())->EndPt(p);
}

void KxigesCOMPOSITEcurve::Eval(double t, bool withTangent, double* out) const
{
    if (!EvaluableP())
        return;
    const double total = EndParam();
    // Rounding in a sum of lengths can leave t a hair off an end; within 1e-10 it is set to the
    // end itself.
    if (t <= 1e-10)
        t = 0;
    if (std::abs(t - total) <= 1e-10)
        t = total;
    CompositeWALK walk(nesting);
    if (!walk.EnteredP())
        return;
    for (size_t i = 0; i < members.size(); ++i) {
        const auto* m = static_cast<const KxigesAcrv*>(members[i].get());
        const double len = m->ParamLength();
        // t is used up member by member: with lengths 2 and 3, t = 3.5 falls 1.5 into the second.
        // A t on a joint belongs to the earlier member. The last member takes whatever is left, so
        // t past the total still finds a curve.
        if (t <= len || i + 1 == members.size()) {
            // A member's own range need not start at 0; that of an arc starts at its start angle.
            m->Eval(m->StartParam() + t, withTangent, out);
            return;
        }
        t -= len;
    }
}

void KxigesCOMPOSITEcurve::AddToBox(KxgeomBOX& box) const
{
    CompositeWALK walk(nesting);
    if (!walk.EnteredP())
        return;
    for (const auto& m : members)
        if (m && m->CrvP())
            static_cast<const KxigesAcrv*>(m.get())->XformAddToBox(box);
}

KxrPTR<KxgeomBSPLcrv> KxigesCOMPOSITEcurve::ToBsplCrv(bool arcLength, bool modelSpace,
                                                      KxigesCRVpieces* pieces, bool fullIfClosed)
{
    const bool one = members.size() == 1;
    KxigesCRVpieces got;
    CompositeWALK walk(nesting);
    if (!walk.EnteredP())
        return {};
    for (const auto& m : members) {
        if (!m || !m->CrvP())
            continue;
        auto* c = static_cast<KxigesAcrv*>(m.get());
        KxigesCRVpieces inner;
        // Passing inner makes a nested composite hand over its curves unjoined, so the nesting is
        // flattened in member order. Closing to a full turn is passed on only for a sole member,
        // since among several the member's own closure doesn't stand for that of the whole.
        auto crv = c->GetBsplCrv(arcLength, modelSpace, &inner, fullIfClosed && one);
        if (crv)
            got.push_back(std::move(crv));
        else
            for (auto& p : inner)
                got.push_back(std::move(p));
    }
    // The caller wants the curves separately, so they go out before any turning round or joining.
    // GetBsplCrv then applies this composite's transformation to them.
    if (pieces) {
        for (auto& p : got)
            pieces->push_back(std::move(p));
        return {};
    }
    if (got.empty())
        return {};
    // Each curve after the first is turned round when its end, not its start, meets the
    // previous curve's end.
    // The same-point tolerance relative to the model size (1 when no size is set).
    const double size = KxGetTolerances().Size();
    // In model space a size of 1000 gives 0.1; in parameter space the tolerance stays 1e-4.
    const double same = modelSpace && size > 0 ? 1e-4 * size : 1e-4;
    for (size_t i = 1; i < got.size(); ++i) {
        double prevEnd[3], s[3], e[3];
        got[i - 1]->EndPt(prevEnd);
        got[i]->StartPt(s);
        got[i]->EndPt(e);
        const double ds = Dist2(prevEnd, s), de = Dist2(prevEnd, e);
        // Where the start is as near as the end, or neither is within tolerance, the curve keeps
        // its direction. A curve turned here is the one the next turn of the loop compares with,
        // so a whole chain of reversed members comes out right. The copy keeps the change from
        // other holders of the curve.
        if (de < ds && de < same * same) {
            got[i] = KxMakeRef<KxgeomBSPLcrv>(*got[i]);
            got[i]->Reverse();
        }
    }
    std::vector<const KxgeomBSPLcrv*> list;
    for (const auto& g : got)
        list.push_back(g.get());
    auto joined = KxJoinCrvsToBspl(list);
    if (!joined)
        return {};
    // Moves the range to start at 0 while keeping its length.
    joined->Reparam(0.0, joined->RangeEnd() - joined->RangeStart());
    joined->ClearBreakpoints();
    return joined;
}

// ---------------------------------------------------------------------------------------
// 112 parametric spline curve

void KxigesPARAMsplineCRV::Eval(double t, bool withTangent, double* out) const
{
    // n segments need n + 1 breaks and twelve coefficients each. With fewer, out is left as it
    // was, so a caller that uses it regardless must set it beforehand.
    if (n < 1 || breaks.size() < static_cast<size_t>(n) + 1 ||
        coefficients.size() < 12 * static_cast<size_t>(n))
        return;
    int i = 0;
    // Finds the segment of t. A t on a break belongs to the segment before it; one outside the
    // breaks extends the first or last segment.
    while (i + 1 < n && t > breaks[i + 1])
        ++i;
    const double s = t - breaks[i];
    const double* c = coefficients.data() + 12 * static_cast<ptrdiff_t>(i);
    for (int k = 0; k < 3; ++k) {
        // Four coefficients per coordinate, lowest power first, in the distance s from the
        // segment's own break. Coefficients 1, 2, 0, 1 at s = 2 give the value 13 and the
        // derivative 14.
        const double* q = c + 4 * k;
        out[k] = q[0] + s * (q[1] + s * (q[2] + s * q[3]));
        if (withTangent)
            out[3 + k] = q[1] + s * (2 * q[2] + 3 * s * q[3]);
    }
}

void KxigesPARAMsplineCRV::AddToBox(KxgeomBOX& box) const
{
    double p[3] = {0, 0, 0};
    for (double t : {StartParam(), EndParam(), 0.5 * (StartParam() + EndParam())}) {
        Eval(t, false, p);
        box.AddPt(p);
    }
}

KxrPTR<KxgeomBSPLcrv> KxigesPARAMsplineCRV::ToBsplCrv(bool, bool, KxigesCRVpieces*, bool)
{
    if (n < 1 || breaks.size() < static_cast<size_t>(n) + 1 ||
        coefficients.size() < 12 * static_cast<size_t>(n))
        return {};
    return KxParamSplineToBspl(n, breaks.data(), coefficients.data());
}

// ---------------------------------------------------------------------------------------
// 126 rational B-spline curve

double KxigesBSPLcrv::StartParam() const
{
    return bspl ? bspl->RangeStart() : 0.0;
}

double KxigesBSPLcrv::EndParam() const
{
    return bspl ? bspl->RangeEnd() : 1.0;
}

void KxigesBSPLcrv::StartPt(double* p) const
{
    if (bspl)
        Eval(StartParam(), false, p);
}

void KxigesBSPLcrv::EndPt(double* p) const
{
    if (bspl)
        Eval(EndParam(), false, p);
}

void KxigesBSPLcrv::Eval(double t, bool withTangent, double* out) const
{
    if (!bspl)
        return;
    double v[6];
    bspl->EvalDerivs(t, withTangent ? 1 : 0, v, false, false);
    std::copy(v, v + (withTangent ? 6 : 3), out);
}

void KxigesBSPLcrv::AddToBox(KxgeomBOX& box) const
{
    if (!bspl)
        return;
    // N() is the highest index, not the count. With positive weights the curve stays within the
    // hull of its control points, so the box holds it but may be larger.
    for (int i = 0; i <= bspl->N(); ++i) {
        double p[3];
        bspl->GetCtlpt(i, p);
        box.AddPt(p);
    }
}

KxrPTR<KxgeomBSPLcrv> KxigesBSPLcrv::ToBsplCrv(bool, bool, KxigesCRVpieces*, bool)
{
    // Gives a copy, because callers go on to change the result, and the stored curve must stay as
    // read.
    return bspl ? KxMakeRef<KxgeomBSPLcrv>(*bspl) : KxrPTR<KxgeomBSPLcrv>{};
}

void KxigesBSPLcrv::SetBspl(KxrPTR<KxgeomBSPLcrv> crv)
{
    bspl = std::move(crv);
    if (bspl && bspl->form >= 0 && bspl->form <= 5)
        form = bspl->form;
}

// Makes the curve as read usable: knots snapped, layout reduced, trimmed to v0 and v1, and checked
// again at the end. bspl is replaced on the way, so false can leave it changed or null, and the
// caller must go by the result.
bool KxigesBSPLcrv::CheckBspl()
{
    std::string why;
    // The knots as the file lists them are normalised before the validity check.
    const int snap = bspl ? bspl->SnapKnots() : 0;
    // Snap result 2 skips the validity check so that the bad knots are reported as such by
    // KxIgesReportSnap, not as an invalid entity.
    if (!bspl || (snap != 2 && !bspl->ValidP(&why))) {
        if (ctx)
            ctx->Error(KxLoadString(igesstr::kStrInvalidEntity), *this);
        return false;
    }
    if (!KxIgesReportSnap(*this, snap))
        return false;
    const KxgeomBSPLcrv& c = *bspl;
    bspl = KxRelayoutCrv(c, c.NonrationalP() || !c.WeightsVaryP(), c.Planar2DP() || !c.NonZeroZP());
    // Taken afresh because the assignment above may free the curve c refers to. b in turn must not
    // be used once SubCrv's result is stored.
    KxgeomBSPLcrv& b = *bspl;
    double a = b.RangeStart(), e = b.RangeEnd();
    if (InRange(v0, a, e))
        a = v0;
    else if (ctx)
        ctx->Warning(KxLoadString(igesstr::kStrParamOutside), *this);
    if (InRange(v1, b.RangeStart(), e))
        e = v1;
    else if (ctx)
        ctx->Warning(KxLoadString(igesstr::kStrParamOutside), *this);
    // Limits that are reversed or nearly equal, such as v0 = 0.8 and v1 = 0.2, are given up in
    // favour of the whole range.
    if (e < a + 1e-8) {
        if (ctx)
            ctx->Warning(KxLoadString(igesstr::kStrParamOrder), *this);
        a = b.RangeStart();
        e = b.RangeEnd();
    }
    // Tells whether the outer knots stay within the range. Degree 3 with knots 0 to 7 has the
    // range 3 to 4, so it isn't clamped and goes through SubCrv even when nothing is trimmed.
    const bool clamped =
        b.Knots().knots[0] >= b.RangeStart() && b.Knots().knots[b.Knots().KnotCount() - 1] <= b.RangeEnd();
    if (a > b.RangeStart() || e < b.RangeEnd() || !clamped) {
        bspl = b.SubCrv(a, e);
        if (!bspl) {
            if (ctx)
                ctx->Error(KxLoadString(igesstr::kStrBadKnots), *this);
            return false;
        }
    }
    if (!(bspl->RangeEnd() - bspl->RangeStart() > 2e-8)) {
        if (ctx)
            ctx->Error(KxLoadString(igesstr::kStrBadKnots), *this);
        return false;
    }
    // The distance is 1e-7 of the control points' extent, so 1e-5 for an extent of 100. Curves of
    // a file flagged ownFile keep their points as they are.
    if (!(ctx && ctx->ownFile))
        bspl->SeparateCoincidentCtlpts(1000 * 1e-10 * bspl->CtlptBoxSize());
    if (closed)
        KxCloseCrvEnds(*bspl);
    // The steps above may have moved control points, so the caches go before the final check reads
    // the curve.
    bspl->ClearCaches(true);
    return bspl->ValidP();
}

bool KxigesBSPLcrv::WritePD(KxigesPDtext& out) const
{
    if (!bspl)
        return false;
    const KxgeomBSPLcrv& c = *bspl;
    // The highest control point index is written, not the number of points.
    out.PutInt(c.N());
    out.PutInt(c.Degree());
    out.PutInt(planar ? 1 : 0);
    out.PutInt(closed ? 1 : 0);
    out.PutInt(c.NonrationalP() ? 1 : 0);
    out.PutInt(periodic ? 1 : 0);
    for (int i = 0; i < c.Knots().KnotCount(); ++i)
        out.PutReal(c.Knots().knots[i]);
    // One weight per control point is written even when the curve has none, as 1.0. Otherwise it
    // is the last value of the point's stride.
    for (int i = 0; i <= c.N(); ++i)
        out.PutReal(c.NonrationalP() ? 1.0 : c.Ctlpt(i)[c.Stride() - 1]);
    for (int i = 0; i <= c.N(); ++i) {
        double p[3];
        c.GetCtlpt(i, p);
        for (double v : p)
            out.PutReal(v);
    }
    out.PutReal(c.RangeStart());
    out.PutReal(c.RangeEnd());
    for (int k = 0; k < 3; ++k)
        out.PutReal(planar ? normal[k] : 0.0);
    return true;
}

// ---------------------------------------------------------------------------------------
// 130 offset curve

KxrPTR<KxgeomBSPLcrv> KxigesOFFSETcurve::ToBsplCrv(bool arcLength, bool modelSpace, KxigesCRVpieces* pieces,
                                                   bool fullIfClosed)
{
    // Only flag 1, with the single distance d1, is converted here; other flags give null.
    if (flag != 1 || !base || !base->CrvP())
        return {};
    auto* bc = static_cast<KxigesAcrv*>(base);
    // The offset trimmed to [TT1, TT2] where that lies inside it.
    auto offsetAndTrim = [this](const KxgeomBSPLcrv& b) -> KxrPTR<KxgeomBSPLcrv> {
        auto off = KxOffsetBsplCrv(b, vec, d1);
        if (!off)
            return {};
        const double k0 = off->RangeStart(), k1 = off->RangeEnd();
        double a = tt1, e = tt2;
        if (!InRange(a, k0, k1)) {
            if (ctx)
                ctx->Warning(KxLoadString(igesstr::kStrParamOutside), *this);
            a = k0;
        }
        if (!InRange(e, k0, k1)) {
            if (ctx)
                ctx->Warning(KxLoadString(igesstr::kStrParamOutside), *this);
            e = k1;
        }
        if (e < a + 1e-8) {
            if (ctx)
                ctx->Warning(KxLoadString(igesstr::kStrParamOrder), *this);
            a = k0, e = k1;
        }
        // Cuts only when the limits are narrower than the offset's range. SubCrv may return null,
        // so both users of this lambda test the result.
        if (a > k0 || e < k1)
            off = off->SubCrv(a, e);
        return off;
    };
    // The base's curves are collected in inner, not in pieces, since the caller is to get the
    // offsets and not the base itself. A curve that can't be offset is left out.
    if (pieces && base->type == 102) {
        KxigesCRVpieces inner;
        bc->GetBsplCrv(arcLength, modelSpace, &inner, fullIfClosed);
        for (auto& p : inner)
            if (auto off = offsetAndTrim(*p))
                pieces->push_back(std::move(off));
        return {};
    }
    // With no pieces passed, a composite base is joined to one curve before it is offset.
    auto b = bc->GetBsplCrv(arcLength, modelSpace, nullptr, fullIfClosed);
    return b ? offsetAndTrim(*b) : KxrPTR<KxgeomBSPLcrv>{};
}
