/*
 * Converts STEP curves and surfaces into B-spline objects, trimming, sweeping or turning them
 * where the entity asks for it. KxStepCurveToBspl and KxStepSurfaceToBspl are the main entries:
 * they count themselves in a nesting guard shared by the thread, build a short-lived converter
 * that dispatches on typeCode, and turn std::invalid_argument into a null result. Trimmed,
 * composite and offset forms come back through the same dispatch for what they are based on.
 * B-spline data is built in a fixed order: control points, knots, weights if rational, then the
 * checks. References are resolved through the KxstepMODEL.
 */
#include "translators/step/KxstepCODES.h"
#include "translators/step/KxstepGEOM.h"

#include "model/KxbdryVIEW.h"
#include "translators/step/KxstepBDRYsrf.h"
#include "import/KximportFACE.h"

#include "geometry/KxanalyFORMS.h"
#include "geometry/KxbsplARC.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxbsplJOIN.h"
#include "geometry/KxbsplREVOLVE.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "resources/KxstringTABLE.h"
#include "translators/step/KxstepENT.h"
#include "translators/step/KxstepMODEL.h"
#include "translators/step/KxstepUNITS.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace
{

// Type codes of the instances converted here.
using namespace kxstep;

// Nesting of surface curves, composite curves, trimmed curves and trimmed surfaces that refer to
// each other.
constexpr int kMaxCurveDepth = 64;

constexpr int kStrBadRadius = 62549; // "解析したサーフェスにゼロ又はマイナス半径があります"

// Conversions entered on this thread and not yet left: references that lead back into a
// conversion under way end there instead of recursing without bound. Per-call: each guard gives
// its level back on the way out.
thread_local int tEntered = 0;
// The constructor counts the entry before TooDeepP is asked, so the 64th nested entry still goes
// on and the 65th is refused. A refused entry also gives its level back in the destructor. Copying
// is deleted because a copy would take a level off without having added one.
struct KxstepENTRYguard {
    KxstepENTRYguard() { ++tEntered; }
    ~KxstepENTRYguard() { --tEntered; }
    KxstepENTRYguard(const KxstepENTRYguard&) = delete;
    KxstepENTRYguard& operator=(const KxstepENTRYguard&) = delete;
    bool TooDeepP() const { return tEntered > kMaxCurveDepth; }
};

// Gives the form's place in the list counted from 1, for example 2 for .CIRCULAR_ARC., and 0 for a
// text that is not listed. The order of the array is the numbering, so entries must not be moved.
// The names carry the dots that enclose a STEP enumeration value, and the text compared must have
// them too.
int32_t CurveFormCode(const Kxstr& form)
{
    static constexpr const char* names[] = {".POLYLINE_FORM.", ".CIRCULAR_ARC.", ".ELLIPTIC_ARC.",
                                            ".PARABOLIC_ARC.", ".HYPERBOLIC_ARC."};
    for (int k = 0; k < 5; ++k)
        if (form.EqualP(names[k]))
            return k + 1;
    return 0;
}

// Numbered by position like the curve forms: .PLANE_SURF. is 1 and .GENERALISED_CONE. is 10. The
// loop bound is written out, so it has to change together with the array.
int32_t SurfaceFormCode(const Kxstr& form)
{
    static constexpr const char* names[] = {".PLANE_SURF.",
                                            ".CYLINDRICAL_SURF.",
                                            ".CONICAL_SURF.",
                                            ".SPHERICAL_SURF.",
                                            ".TOROIDAL_SURF.",
                                            ".SURF_OF_REVOLUTION.",
                                            ".SURF_OF_LINEAR_EXTRUSION.",
                                            ".RULED_SURF.",
                                            ".QUADRIC_SURF.",
                                            ".GENERALISED_CONE."};
    for (int k = 0; k < 10; ++k)
        if (form.EqualP(names[k]))
            return k + 1;
    return 0;
}

// The lookup asks for kCartesianPoint, which is what makes the static cast valid. Callers must
// test for null, since a reference in the file may lead to nothing or to another type.
const KxstepCARTEpoint* Point(const KxstepMODEL& reading, int32_t ref)
{
    return static_cast<const KxstepCARTEpoint*>(reading.FindTyped(ref, kCartesianPoint));
}

// The cast is unchecked: ent must be an instance whose typeCode is kComplex. The callers here
// establish that before they ask for a part.
const KxstepAent* Part(const KxstepAent* ent, int code)
{
    return static_cast<const KxstepCMPLXent*>(ent)->FindPart(code);
}

// A new curve of the given control points (x, y, z, or homogeneous when rational with the weights
// applied later); null when a point is missing or the sizes are beyond the limits.
KxrPTR<KxgeomBSPLcrv> NewCurve(const KxstepMODEL& reading, int degree, const std::vector<int32_t>& refs,
                               bool rational, int32_t form)
{
    // n is the highest index, not the count: 4 points give n = 3. The stride is the number of
    // doubles per control point, the fourth one holding the weight of a rational curve.
    const int n = static_cast<int>(refs.size()) - 1;
    const int stride = rational ? 4 : 3;
    if (refs.size() > static_cast<size_t>(KxbsplKNOTS::kMaxIndex) ||
        KxgeomBSPLcrv::BlockSize(n, degree, stride) == 0)
        return {};
    KxrPTR<KxgeomBSPLcrv> c(new KxgeomBSPLcrv(n, degree, !rational, false, {}, form));
    for (int i = 0; i <= n; ++i) {
        const KxstepCARTEpoint* p = Point(reading, refs[static_cast<size_t>(i)]);
        if (!p)
            return {};
        double* q = c->Ctlpt(i);
        // The weight starts at 1, so the point is a valid homogeneous one until ApplyWeights
        // multiplies the coordinates and stores the weight from the file.
        std::memcpy(q, p->xyz, sizeof p->xyz);
        if (rational)
            q[3] = 1.0;
    }
    return c;
}

// Knots 0 (degree + 1 times), 1, 2, ..., n - degree, then n - degree + 1 (degree + 1 times).
void QuasiUniformKnots(KxbsplKNOTS& k)
{
    // A cubic of 6 points has p = 3, n = 5 and last = 3, which gives 0 0 0 0 1 2 3 3 3 3. These
    // are the n + p + 2 = 10 knots that the record must have room for.
    const int p = k.degree;
    const int last = k.n - p + 1;
    int i = 0;
    for (int r = 0; r <= p; ++r)
        k.knots[i++] = 0.0;
    for (int v = 1; v < last; ++v)
        k.knots[i++] = v;
    for (int r = 0; r <= p; ++r)
        k.knots[i++] = last;
}

// Piecewise Bezier knots on [0, 1]: n / degree segments; false when the points do not make whole
// segments.
bool BezierKnots(KxbsplKNOTS& k)
{
    // A cubic of 7 points has n = 6 and 2 segments, which gives 0 0 0 0 0.5 0.5 0.5 1 1 1 1. With
    // 6 points n = 5 is no multiple of 3, and false comes back before a knot is written. Inner
    // knots are repeated p times, so neighbouring segments share one control point.
    const int p = k.degree;
    if (k.n % p != 0)
        return false;
    const int segments = k.n / p;
    int i = 0;
    for (int r = 0; r <= p; ++r)
        k.knots[i++] = 0.0;
    for (int s = 1; s < segments; ++s)
        for (int r = 0; r < p; ++r)
            k.knots[i++] = static_cast<double>(s) / segments;
    for (int r = 0; r <= p; ++r)
        k.knots[i++] = 1.0;
    return true;
}

// Weights applied to homogeneous control points: one weight per point, each above the weight
// tolerance.
bool ApplyWeights(double* points, int count, const std::vector<double>& weights)
{
    if (weights.size() != static_cast<size_t>(count))
        return false;
    const double tol = KxGetTolerances().SameWeightTolerance;
    for (int i = 0; i < count; ++i) {
        const double w = weights[static_cast<size_t>(i)];
        // Written as a negated comparison so that NaN is refused too: w > tol is false for it. The
        // isfinite test then takes care of infinity.
        if (!(w > tol) || !std::isfinite(w))
            return false;
        // Points lie 4 doubles apart and go from (x, y, z, 1) to (wx, wy, wz, w). This may be done
        // once per curve, as a second pass would scale the coordinates again. A refusal partway
        // leaves the earlier points weighted, so the caller must drop the curve.
        double* q = points + 4 * static_cast<ptrdiff_t>(i);
        q[0] *= w;
        q[1] *= w;
        q[2] *= w;
        q[3] = w;
    }
    return true;
}

// Converts one curve, with whatever it is based on. P and Q are the wanted ends, null for the
// whole curve, and close asks for the ends of a closed curve to be brought together. loopSize
// matters to the ellipse branch of Conic alone; DBL_MAX there means that no size is known. The
// model is held by reference and must outlive the converter.
class KxstepCURVEconv
{
  public:
    explicit KxstepCURVEconv(KxstepMODEL& r) : reading(r) {}

    KxrPTR<KxgeomBSPLcrv> Convert(const KxstepAent* c, const KxstepCARTEpoint* P, const KxstepCARTEpoint* Q,
                                  bool close, double loopSize);

  private:
    KxrPTR<KxgeomBSPLcrv> Complex(const KxstepCMPLXent& c, const KxstepCARTEpoint* P,
                                  const KxstepCARTEpoint* Q, bool close, double loopSize);
    KxrPTR<KxgeomBSPLcrv> Finish(KxrPTR<KxgeomBSPLcrv> c, const KxstepCARTEpoint* P,
                                 const KxstepCARTEpoint* Q, bool closed, bool close);
    KxrPTR<KxgeomBSPLcrv> Line(const KxstepLINE& l, const KxstepCARTEpoint* P, const KxstepCARTEpoint* Q);
    KxrPTR<KxgeomBSPLcrv> Conic(const KxstepAent& c, const KxstepCARTEpoint* P, const KxstepCARTEpoint* Q,
                                bool close, double loopSize);
    KxrPTR<KxgeomBSPLcrv> Polyline(const KxstepPOLYLINE& pl);
    KxrPTR<KxgeomBSPLcrv> Trimmed(const KxstepTRIMMEDcurve& t, bool close);
    KxrPTR<KxgeomBSPLcrv> Composite(const KxstepCOMPOSITEcurve& c);
    KxrPTR<KxgeomBSPLcrv> BetweenPts(KxrPTR<KxgeomBSPLcrv> c, const KxstepCARTEpoint* P,
                                     const KxstepCARTEpoint* Q);

    KxstepMODEL& reading;
    // Levels of Convert now running in this object. A path that leaves through a free function,
    // such as a trim by parameters, starts a new converter at 0; the thread-wide count is what
    // bounds that one.
    int depth = 0;
};

// Compares instances, not coordinates. Two separate points at the same place count as different,
// and one point used for both ends does not, however long the curve between them is.
bool DifferentPtsP(const KxstepCARTEpoint* P, const KxstepCARTEpoint* Q)
{
    return P && Q && P != Q;
}

// The cases differ in who applies P and Q. Those that return directly have dealt with the ends
// themselves or passed them on; those that break leave the curve in out, and it is cut at the
// bottom. A new case has to follow one of the two ways, or the ends are applied twice or not at
// all.
KxrPTR<KxgeomBSPLcrv> KxstepCURVEconv::Convert(const KxstepAent* c, const KxstepCARTEpoint* P,
                                               const KxstepCARTEpoint* Q, bool close, double loopSize)
{
    if (!c || depth >= kMaxCurveDepth)
        return {};
    // Gives the level back on whichever return the switch takes, and also when a geometry class
    // throws.
    struct Level {
        int& d;
        explicit Level(int& x) : d(++x) {}
        ~Level() { --d; }
    } level(depth);
    KxrPTR<KxgeomBSPLcrv> out;
    switch (c->typeCode) {
    case kComplex:
        return Complex(*static_cast<const KxstepCMPLXent*>(c), P, Q, close, loopSize);
    case kBsplCurveWithKnots: {
        const auto& b = *static_cast<const KxstepBSPLcrvWITHknts*>(c);
        KxrPTR<KxgeomBSPLcrv> crv = NewCurve(reading, b.degree, b.ctlpts, false, CurveFormCode(b.form));
        // The knots are expanded straight into the new curve's record, so a knot count that does
        // not fit the degree and the number of points ends the conversion here. Spacing and
        // validity are judged later, in Finish.
        if (!crv || !KxStepExpandKnots(b.mults, b.knots, KxgeomBSPLcrv::KnotEDIT(*crv).Record()))
            return {};
        return Finish(std::move(crv), P, Q, b.closed == 1, close);
    }
    case kBezierCurve:
    case kQuasiUniformCurve: {
        const auto& b = *static_cast<const KxstepQUASIuniformCURVE*>(c);
        out = NewCurve(reading, b.degree, b.ctlpts, false, CurveFormCode(b.form));
        if (!out)
            return {};
        // The comma expression runs QuasiUniformKnots and then yields false, because that function
        // has no failure to report. The Bezier branch alone can end the conversion at this test.
        if (c->typeCode == kBezierCurve ? !BezierKnots(KxgeomBSPLcrv::KnotEDIT(*out).Record())
                                        : (QuasiUniformKnots(KxgeomBSPLcrv::KnotEDIT(*out).Record()), false))
            return {};
        if (!out->ValidP())
            return {};
        // The ends are brought together when both the file calls the curve closed and the caller
        // asks for it.
        if (b.closed == 1 && close)
            KxCloseCrvEnds(*out);
        break;
    }
    case kLine:
        return Line(*static_cast<const KxstepLINE*>(c), P, Q);
    case kCircle:
    case kEllipse:
    case kParabola:
    case kHyperbola:
        return Conic(*c, P, Q, close, loopSize);
    case kPolyline:
        out = Polyline(*static_cast<const KxstepPOLYLINE*>(c));
        break;
    case kCompositeCurve:
        out = Composite(*static_cast<const KxstepCOMPOSITEcurve*>(c));
        break;
    case kTrimmedCurve:
        out = Trimmed(*static_cast<const KxstepTRIMMEDcurve*>(c), close);
        break;
    // The curve_3d takes the place of the surface curve and inherits the ends, close and loopSize.
    // Each step adds a level, so a surface curve that leads back to itself ends at kMaxCurveDepth
    // with null.
    case kSurfaceCurve:
        return Convert(reading.FindInstance(static_cast<const KxstepSURFACEcurve*>(c)->curve3d), P, Q, close,
                       loopSize);
    default:
        return {};
    }
    // Reached by the Bezier, quasi-uniform, polyline, composite and trimmed cases. With a missing
    // end, or one instance at both ends, the curve is kept whole.
    if (out && DifferentPtsP(P, Q))
        out = BetweenPts(std::move(out), P, Q);
    return out;
}

// Puts a curve together from the parts of a complex instance: control points from the B-spline
// part, weights from the rational part, and knots from whichever knot part there is. Without a
// B-spline part, a surface curve part leads on to its curve_3d.
KxrPTR<KxgeomBSPLcrv> KxstepCURVEconv::Complex(const KxstepCMPLXent& c, const KxstepCARTEpoint* P,
                                               const KxstepCARTEpoint* Q, bool close, double loopSize)
{
    const auto* b = static_cast<const KxstepBSPLcrv*>(c.FindPart(kBsplCurvePart));
    if (!b) {
        if (const auto* s = static_cast<const KxstepSURFACEcurve*>(c.FindPart(kSurfaceCurvePart)))
            return Convert(reading.FindInstance(s->curve3d), P, Q, close, loopSize);
        return {};
    }
    const auto* rational = static_cast<const KxstepRbsplCRV*>(c.FindPart(kRationalCurvePart));
    if (!rational)
        return {};
    KxrPTR<KxgeomBSPLcrv> crv = NewCurve(reading, b->degree, b->ctlpts, true, CurveFormCode(b->form));
    if (!crv)
        return {};
    bool knotsOk = false;
    // Knots written in the file come before the quasi-uniform and Bezier parts, whose knots follow
    // from the degree and the point count alone. With none of the three, knotsOk stays false and
    // there is no curve.
    if (const auto* k = static_cast<const KxstepBSPLcrvWITHknts2*>(c.FindPart(kCurveKnotsPart)))
        knotsOk = KxStepExpandKnots(k->mults, k->knots, KxgeomBSPLcrv::KnotEDIT(*crv).Record());
    else if (c.FindPart(kQuasiCurvePart)) {
        QuasiUniformKnots(KxgeomBSPLcrv::KnotEDIT(*crv).Record());
        knotsOk = true;
    } else if (c.FindPart(kBezierCurvePart))
        knotsOk = BezierKnots(KxgeomBSPLcrv::KnotEDIT(*crv).Record());
    // The weights come after the knots, while the control points still have weight 1. If the knots
    // failed, the short circuit leaves the points unweighted and the curve is dropped.
    if (!knotsOk || !ApplyWeights(crv->Ctlpts(), crv->N() + 1, rational->weights))
        return {};
    return Finish(std::move(crv), P, Q, b->closed == 1, close);
}

// The last steps for B-splines whose knots come from the file or that carry weights. Their order
// matters: the knots are normalised before they are judged, and the ends are worked on after
// clamping. Takes over the curve, and returns null when a step refuses it.
KxrPTR<KxgeomBSPLcrv> KxstepCURVEconv::Finish(KxrPTR<KxgeomBSPLcrv> c, const KxstepCARTEpoint* P,
                                              const KxstepCARTEpoint* Q, bool closed, bool close)
{
    // A result of 2 is the one that ends the conversion; the others go on to the validity check.
    // Snapping comes first so that knots a hair apart in the file are normalised before ValidP
    // sees them.
    if (c->SnapKnots() == 2)
        return {};
    c->ClearBreakpoints();
    if (!c->ValidP())
        return {};
    // A clamped B-spline begins and ends at its first and last control points, which an unclamped
    // one in general does not. Closing and trimming therefore follow this step and work on the
    // curve it returns.
    c = c->Clamped();
    if (!c)
        return {};
    if (closed && close)
        KxCloseCrvEnds(*c);
    // When OwnFileP holds, a B-spline keeps its full range even though P and Q differ. Otherwise
    // it is cut to the part between them, and a cut that fails leaves no curve.
    if (DifferentPtsP(P, Q) && !reading.OwnFileP()) {
        c = BetweenPts(std::move(c), P, Q);
        if (!c)
            return {};
    }
    // The tolerance grows with the box of the control points, so the test is relative to the size
    // of the curve. It is taken after the trim, from the curve that is returned, and not from the
    // longer one in the file.
    const double tol = c->CtlptBoxSize() * 1000.0 * KxGetTolerances().ComputationalAccuracy;
    c->SeparateCoincidentCtlpts(tol);
    return c;
}

// With two different ends, the segment runs between those points, and the line's own point and
// direction are not read. Otherwise it runs from parameter 0 to 1: a point (1, 0, 0) with the
// vector (0, 5, 0) gives the segment from (1, 0, 0) to (1, 5, 0).
KxrPTR<KxgeomBSPLcrv> KxstepCURVEconv::Line(const KxstepLINE& l, const KxstepCARTEpoint* P,
                                            const KxstepCARTEpoint* Q)
{
    if (DifferentPtsP(P, Q))
        return KxBsplLineSeg(P->xyz, Q->xyz, 1, 3);
    const KxstepCARTEpoint* origin = Point(reading, l.point);
    double d[3];
    if (!origin || !KxStepVectorToVec(reading, l.direction, d))
        return {};
    const double end[3] = {origin->xyz[0] + d[0], origin->xyz[1] + d[1], origin->xyz[2] + d[2]};
    return KxBsplLineSeg(origin->xyz, end, 1, 3);
}

KxrPTR<KxgeomBSPLcrv> KxstepCURVEconv::Conic(const KxstepAent& c, const KxstepCARTEpoint* P,
                                             const KxstepCARTEpoint* Q, bool close, double loopSize)
{
    const int32_t position = c.typeCode == kCircle     ? static_cast<const KxstepCIRCLE&>(c).position
                             : c.typeCode == kEllipse  ? static_cast<const KxstepELLIPSE&>(c).position
                             : c.typeCode == kParabola ? static_cast<const KxstepPARABOLA&>(c).position
                                                       : static_cast<const KxstepHYPERBOLA&>(c).position;
    // Twelve doubles: the origin and then the X, Y and Z axes, three each. O, X, Y and Z below
    // point into this array.
    double f[12];
    if (!reading.PlacementFrame(position, f))
        return {};
    const double* O = f;
    const double* X = f + 3;
    const double* Y = f + 6;
    const double* Z = f + 9;
    // One instance at both ends counts as given ends here, unlike in DifferentPtsP. A closed edge
    // thus goes to the arc builders with its vertex, and does not take the full turn that begins
    // on the X axis. Both ends null gives false.
    const bool pts = DifferentPtsP(P, Q) || (P && P == Q);
    Kxtolerances& tol = KxGetTolerances();
    switch (c.typeCode) {
    case kCircle: {
        const double r = static_cast<const KxstepCIRCLE&>(c).radius;
        if (!(r > 0) || !std::isfinite(r))
            return {};
        // Has to be a named variable: it stays in force until the case is left, so the arc is
        // built under it, whereas an unnamed temporary would be gone at the end of its statement.
        // Radii below 1 are entered as 1.
        const KxtolSIZEscope size(std::max(r, 1.0));
        if (pts)
            return KxBsplArc3Pt(O, P->xyz, Q->xyz, close, tol, Z);
        // Without ends the result is the full circle, starting at O + r X and turning about Z.
        const double S[3] = {O[0] + r * X[0], O[1] + r * X[1], O[2] + r * X[2]};
        return KxBsplCircArc(O, S, Z, 2 * M_PI);
    }
    case kEllipse: {
        const auto& e = static_cast<const KxstepELLIPSE&>(c);
        const double a = e.semiAxis1, b = e.semiAxis2;
        if (!(a > 0) || !(b > 0) || !std::isfinite(a) || !std::isfinite(b))
            return {};
        const double h = std::max(a, b);
        const KxtolSIZEscope size(h);
        if (!pts) {
            const double M[3] = {a * X[0], a * X[1], a * X[2]}, N[3] = {b * Y[0], b * Y[1], b * Y[2]};
            return KxBsplEllipseArc(O, M, N, 0.0, 2 * M_PI);
        }
        KxrPTR<KxgeomBSPLcrv> arc = KxBsplEllipseArcPts(O, X, Y, a, b, P->xyz, Q->xyz, close, tol, -1.0);
        // The first arc stands unless the ellipse is very large against the loop. A loop of size 1
        // on a semi-axis of 200 has the ratio 0.005 and goes on to the check of the ends; with a
        // semi-axis of 50 the ratio is 0.02 and the arc is returned.
        if (!arc || loopSize == DBL_MAX || loopSize / h > 0.01)
            return arc;
        double s0[4], s1[4];
        arc->StartPt(s0);
        arc->EndPt(s1);
        // Squared distance from the point a3 to the arc end w. The end of a rational arc is
        // homogeneous and must be divided by its weight before it can be compared.
        const auto d2 = [&](const double* a3, const double* w) {
            double s = 0;
            const double wt = arc->NonrationalP() ? 1.0 : w[3];
            for (int k = 0; k < 3; ++k)
                s += (w[k] / wt - a3[k]) * (w[k] / wt - a3[k]);
            return s;
        };
        // Squares are compared, so 1e-4 means that each end must lie within 1% of the loop size
        // from its point: 0.01 for a loop of size 1.
        if (d2(P->xyz, s0) < 1e-4 * loopSize * loopSize && d2(Q->xyz, s1) < 1e-4 * loopSize * loopSize)
            return arc;
        // The second attempt differs in its last argument, which is now positive and grows with
        // the root of the ratio. A loop of size 1 on a semi-axis of 200 gives 5 * sqrt(0.0001) =
        // 0.05. Its result is returned without another check of the ends.
        return KxBsplEllipseArcPts(O, X, Y, a, b, P->xyz, Q->xyz, close, tol,
                                   5.0 * std::sqrt(0.02 * loopSize / h));
    }
    case kParabola: {
        // A parabola has no natural end, so without given points there is no piece to build. The
        // same holds for the hyperbola below.
        if (!pts)
            return {};
        const double fd = static_cast<const KxstepPARABOLA&>(c).focalDist;
        // A focal distance at or below the computational accuracy is not used as the size, and 1.0
        // is entered instead. The builder still gets fd as it is in the file.
        const KxtolSIZEscope size(fd > tol.ComputationalAccuracy ? fd : 1.0);
        return KxBsplParabolaArcPts(O, X, Y, P->xyz, Q->xyz, fd);
    }
    default: { // hyperbola
        if (!pts)
            return {};
        const auto& hy = static_cast<const KxstepHYPERBOLA&>(c);
        const KxtolSIZEscope size(std::max(std::fabs(hy.semiAxis), std::fabs(hy.semiImagAxis)));
        return KxBsplHyperbolaArcPts(O, X, Y, P->xyz, Q->xyz, hy.semiAxis, hy.semiImagAxis);
    }
    }
}

KxrPTR<KxgeomBSPLcrv> KxstepCURVEconv::Polyline(const KxstepPOLYLINE& pl)
{
    std::vector<double> pts;
    pts.reserve(3 * pl.points.size());
    // A reference that is no cartesian point is passed over, so m can be smaller than the number
    // of references. The limits below are therefore tested on the points that were found; a
    // polyline needs two.
    for (const int32_t ref : pl.points)
        if (const KxstepCARTEpoint* p = Point(reading, ref))
            pts.insert(pts.end(), p->xyz, p->xyz + 3);
    const size_t m = pts.size() / 3;
    if (m < 2 || m > static_cast<size_t>(KxbsplKNOTS::kMaxIndex))
        return {};
    return KxBsplPolyline(pts.data(), static_cast<int>(m), 3, 3);
}

KxrPTR<KxgeomBSPLcrv> KxstepCURVEconv::Trimmed(const KxstepTRIMMEDcurve& t, bool close)
{
    const KxstepAent* basis = KxStepCurve3d(t.basisCurve, reading);
    if (!basis)
        return {};
    // Bit 0 of the flags says that the trim has a parameter value. When the first trim has one,
    // parameters are used and the second must have one as well. Otherwise both trims are read as
    // points.
    if (t.trim1.flags & 1) {
        if (!(t.trim2.flags & 1))
            return {};
        return KxStepTrimCurveByParams(basis, reading, t.trim1.param, t.trim2.param, t.senseAgreement == 0);
    }
    const KxstepCARTEpoint* P1 = Point(reading, t.trim1.point);
    const KxstepCARTEpoint* P2 = Point(reading, t.trim2.point);
    if (!P1 || !P2)
        return {};
    const bool against = t.senseAgreement == 0;
    // A circle or an ellipse runs in its own direction, from the second point when against it.
    if (basis->typeCode == kCircle || basis->typeCode == kEllipse)
        return against ? Convert(basis, P2, P1, close, DBL_MAX) : Convert(basis, P1, P2, close, DBL_MAX);
    KxrPTR<KxgeomBSPLcrv> c = Convert(basis, P1, P2, close, DBL_MAX);
    if (c && against)
        c->Reverse();
    return c;
}

KxrPTR<KxgeomBSPLcrv> KxstepCURVEconv::Composite(const KxstepCOMPOSITEcurve& comp)
{
    std::vector<KxrPTR<KxgeomBSPLcrv>> pieces;
    // The request to close goes to a segment just when it is the whole composite. In a list of
    // several, the pieces have to join each other rather than themselves.
    const bool single = comp.segments.size() == 1;
    // Three outcomes for what is not usable: a reference that leads nowhere ends the composite, an
    // instance of another type is passed over, and a segment whose parent gives no curve is left
    // out of the join.
    for (const int32_t ref : comp.segments) {
        const KxstepAent* seg = reading.FindInstance(ref);
        if (!seg)
            return {};
        if (seg->typeCode != kCompositeCurveSegment)
            continue;
        const auto& s = *static_cast<const KxstepCOMPcrvSEG*>(seg);
        KxrPTR<KxgeomBSPLcrv> c =
            Convert(KxStepCurve3d(s.parentCurve, reading), nullptr, nullptr, single, DBL_MAX);
        if (!c)
            continue;
        if (s.sameSense == 0)
            c->Reverse();
        pieces.push_back(std::move(c));
    }
    // The join takes plain pointers. The pieces stay owned by the vector above, which must
    // therefore live until KxJoinCrvsToBspl has returned.
    std::vector<const KxgeomBSPLcrv*> view;
    view.reserve(pieces.size());
    for (const auto& c : pieces)
        view.push_back(c.get());
    return KxJoinCrvsToBspl(view);
}

// P and Q must both be non-null, which the callers ensure with DifferentPtsP. Takes over the
// curve, and may return a new one or null.
KxrPTR<KxgeomBSPLcrv> KxstepCURVEconv::BetweenPts(KxrPTR<KxgeomBSPLcrv> c, const KxstepCARTEpoint* P,
                                                  const KxstepCARTEpoint* Q)
{
    // A straight segment runs between its own ends: the part from P to Q is the segment P Q.
    if (c->Degree() == 1 && c->N() == 1)
        return KxBsplLineSeg(P->xyz, Q->xyz, 1, 3);
    return c->TrimToPts(P->xyz, Q->xyz, KxGetTolerances(), c->ClosedP());
}

// ---- surfaces

KxrPTR<KxgeomBSPLsrf> SurfaceToBspl(KxmsgSTREAM& ms, const KxstepAent* surface, KxstepMODEL& reading,
                                    const KxstepSRFbdry& bdry);

// Converts one surface over the boundary of its face. It holds references alone, so the stream,
// the model and the boundary must outlive it. There is no depth count as in the curve converter,
// because nested surfaces go back through SurfaceToBspl and are counted by its guard.
class KxstepSURFACEconv
{
  public:
    KxstepSURFACEconv(KxmsgSTREAM& m, KxstepMODEL& r, const KxstepSRFbdry& b) : ms(m), reading(r), bdry(b) {}
    KxrPTR<KxgeomBSPLsrf> Convert(const KxstepAent* s);

  private:
    KxrPTR<KxgeomBSPLsrf> NewSurface(const KxstepSRFnet& net, bool rational);
    KxrPTR<KxgeomBSPLsrf> CleanUp(KxrPTR<KxgeomBSPLsrf> s);
    bool RadiiAcceptedP(const KxstepAent& s);
    KxrPTR<KxgeomBSPLsrf> AnalyticSurface(const KxstepAent& s);
    KxrPTR<KxgeomBSPLsrf> Extrusion(const KxstepSRFlinEXTRUDE& s, const KxgeomBOX& box);
    KxmsgSTREAM& ms;
    KxstepMODEL& reading;
    const KxstepSRFbdry& bdry;
};

KxrPTR<KxgeomBSPLsrf> KxstepSURFACEconv::NewSurface(const KxstepSRFnet& net, bool rational)
{
    // The upper values are highest indexes, so the net needs (nu + 1) * (nv + 1) references: 3 and
    // 1 need 8. The range tests stand first, so a negative or very large index does not get as far
    // as the product.
    const int nu = net.uUpper;
    const int nv = net.vUpper;
    const int stride = rational ? 4 : 3;
    if (nu < 0 || nv < 0 || nu > KxbsplKNOTS::kMaxIndex || nv > KxbsplKNOTS::kMaxIndex ||
        net.ctlpts.size() != static_cast<size_t>(nu + 1) * static_cast<size_t>(nv + 1) ||
        KxgeomBSPLsrf::BlockSize(nu, nv, net.uDegree, net.vDegree, stride) == 0)
        return {};
    KxrPTR<KxgeomBSPLsrf> s(new KxgeomBSPLsrf(nu, nv, net.uDegree, net.vDegree, !rational, {},
                                              net.uClosed == 1, net.vClosed == 1, SurfaceFormCode(net.form)));
    // The file lists one row per u index; the net runs u fastest.
    for (int i = 0; i <= nu; ++i)
        for (int j = 0; j <= nv; ++j) {
            // Point (i, j) of the list is at i * (nv + 1) + j: with nv = 1, point (2, 1) is at
            // index 5. Ctlpt takes care of the other order in which the net is stored.
            const KxstepCARTEpoint* p = Point(reading, net.ctlpts[static_cast<size_t>(i) * (nv + 1) + j]);
            if (!p)
                return {};
            double* q = s->Ctlpt(i, j);
            std::memcpy(q, p->xyz, sizeof p->xyz);
            if (rational)
                q[3] = 1.0;
        }
    return s;
}

// The surface counterpart of the first steps in Finish: snap, clear the breakpoints, check, clamp.
// The check must not come earlier, as the knots are still as the file gives them. Closing and
// trimming have no part here.
KxrPTR<KxgeomBSPLsrf> KxstepSURFACEconv::CleanUp(KxrPTR<KxgeomBSPLsrf> s)
{
    if (s->SnapKnots() == 2)
        return {};
    s->ClearBreakpoints();
    if (!s->ValidP())
        return {};
    // Knots written past the range (a periodic form) are cut off like a curve's: what follows
    // takes a surface's first and last control points as its sides.
    return s->Clamped();
}

// The radius checks of the analytic surfaces, after their placement: a radius that cannot make
// the surface is reported. False when the surface is not to be built.
bool KxstepSURFACEconv::RadiiAcceptedP(const KxstepAent& s)
{
    double f[12];
    // Reports and returns false in one expression, so it can stand in a return statement. The
    // degenerate torus below calls it for the message alone and goes on.
    const auto bad = [this] {
        ms.PutWarningTag().PutText(KxLoadString(kStrBadRadius)).EndLine();
        return false;
    };
    switch (s.typeCode) {
    case kCylindricalSurface:
    case kSphericalSurface: {
        const auto& c = static_cast<const KxstepCYLsrf&>(s);
        // A placement that cannot be resolved refuses the surface without a message; the warning
        // is kept for radii.
        if (!reading.PlacementFrame(c.position, f))
            return false;
        return c.radius > 0 ? true : bad();
    }
    case kConicalSurface: {
        const auto& c = static_cast<const KxstepCONICsrf&>(s);
        if (!reading.PlacementFrame(c.position, f))
            return false;
        // The radius of a cone is the one at its placement, so 0 is allowed: the apex then lies
        // there. A value below zero by no more than the computational accuracy is let through as
        // well.
        return c.radius >= -KxGetTolerances().ComputationalAccuracy ? true : bad();
    }
    case kToroidalSurface:
    case kDegenerateToroidalSurface: {
        const auto& t = static_cast<const KxstepTORUSsrf&>(s);
        if (!reading.PlacementFrame(t.position, f))
            return false;
        if (!(t.minorRadius > 0))
            return bad();
        // A degenerate torus goes on after a major radius of zero or less is reported.
        if (s.typeCode == kDegenerateToroidalSurface && !(t.majorRadius > 0))
            bad();
        return true;
    }
    default:
        return true;
    }
}

// The analytic surfaces by the import layer's one builder, over the loops and the given box.
KxrPTR<KxgeomBSPLsrf> KxstepSURFACEconv::AnalyticSurface(const KxstepAent& s)
{
    KximportANALYTIC form;
    if (!KxStepAnalyticForm(s, reading, bdry.faceSense, form))
        return {};
    // The points of the face's vertex bounds are what a cone or sphere must reach beyond its loops.
    return KxImportAnalyticSrf(form, bdry.loops, KxImportGivenBox(form, bdry.loops, bdry.box, bdry.vertexBox),
                               KxGetTolerances());
}

// B-spline kinds are built here from their net, knots and weights. Planes and the other analytic
// kinds go to the import layer's builder, and swept, trimmed and offset surfaces to functions of
// their own. The face boundary matters to the kinds that have no extent of their own; a B-spline
// net does not look at it.
KxrPTR<KxgeomBSPLsrf> KxstepSURFACEconv::Convert(const KxstepAent* ent)
{
    if (!ent)
        return {};
    switch (ent->typeCode) {
    case kComplex: {
        const auto* b = static_cast<const KxstepBSPLsrf*>(Part(ent, kBsplSurfacePart));
        const auto* rational = static_cast<const KxstepRbsplSRF*>(Part(ent, kRationalSurfacePart));
        if (!b || !rational)
            return {};
        KxrPTR<KxgeomBSPLsrf> s = NewSurface(b->net, true);
        if (!s || rational->uUpper != s->Knots(0).n || rational->vUpper != s->Knots(1).n ||
            rational->weights.size() !=
                static_cast<size_t>(s->Knots(0).n + 1) * static_cast<size_t>(s->Knots(1).n + 1))
            return {}; // the weight grid must match the net it weighs
        // Direction 0 is u and direction 1 is v. Knots from the file come before the quasi-uniform
        // and Bezier parts, and an instance with none of these parts is refused. Bezier knots need
        // whole segments in both directions.
        bool knotsOk = false;
        if (const auto* k = static_cast<const KxstepBSPLsrfWITHknts2*>(Part(ent, kSurfaceKnotsPart)))
            knotsOk = KxStepExpandKnots(k->uMults, k->uKnots, KxgeomBSPLsrf::KnotEDIT(*s, 0).Record()) &&
                      KxStepExpandKnots(k->vMults, k->vKnots, KxgeomBSPLsrf::KnotEDIT(*s, 1).Record());
        else if (Part(ent, kQuasiSurfacePart)) {
            QuasiUniformKnots(KxgeomBSPLsrf::KnotEDIT(*s, 0).Record());
            QuasiUniformKnots(KxgeomBSPLsrf::KnotEDIT(*s, 1).Record());
            knotsOk = true;
        } else if (Part(ent, kBezierSurfacePart))
            knotsOk = BezierKnots(KxgeomBSPLsrf::KnotEDIT(*s, 0).Record()) &&
                      BezierKnots(KxgeomBSPLsrf::KnotEDIT(*s, 1).Record());
        if (!knotsOk)
            return {};
        // Weights come row by row (u index) like the points.
        const int nu = s->Knots(0).n, nv = s->Knots(1).n;
        const double tol = KxGetTolerances().SameWeightTolerance;
        for (int i = 0; i <= nu; ++i)
            for (int j = 0; j <= nv; ++j) {
                // The coordinates are stored multiplied by their weight, as in ApplyWeights. A
                // weight that is refused partway drops the whole surface, so a partly weighted net
                // does not get out.
                const double w = rational->weights[static_cast<size_t>(i) * (nv + 1) + j];
                if (!(w > tol) || !std::isfinite(w))
                    return {};
                double* q = s->Ctlpt(i, j);
                q[0] *= w;
                q[1] *= w;
                q[2] *= w;
                q[3] = w;
            }
        return CleanUp(std::move(s));
    }
    case kBsplSurfaceWithKnots: {
        const auto& b = *static_cast<const KxstepBSPLsrfWITHknts*>(ent);
        KxrPTR<KxgeomBSPLsrf> s = NewSurface(b.net, false);
        if (!s || !KxStepExpandKnots(b.uMults, b.uKnots, KxgeomBSPLsrf::KnotEDIT(*s, 0).Record()) ||
            !KxStepExpandKnots(b.vMults, b.vKnots, KxgeomBSPLsrf::KnotEDIT(*s, 1).Record()))
            return {};
        return CleanUp(std::move(s));
    }
    case kBezierSurface:
    case kQuasiUniformSurface: {
        const auto& b = *static_cast<const KxstepQUASIuniformSURFACE*>(ent);
        KxrPTR<KxgeomBSPLsrf> s = NewSurface(b.net, false);
        if (!s)
            return {};
        if (ent->typeCode == kBezierSurface) {
            if (!BezierKnots(KxgeomBSPLsrf::KnotEDIT(*s, 0).Record()) ||
                !BezierKnots(KxgeomBSPLsrf::KnotEDIT(*s, 1).Record()))
                return {};
        } else {
            QuasiUniformKnots(KxgeomBSPLsrf::KnotEDIT(*s, 0).Record());
            QuasiUniformKnots(KxgeomBSPLsrf::KnotEDIT(*s, 1).Record());
        }
        // These knots are made from the degree and the point count, already clamped and evenly
        // spaced, so the snapping and clamping of CleanUp are not used here.
        s->ClearBreakpoints();
        return s->ValidP() ? s : KxrPTR<KxgeomBSPLsrf>();
    }
    case kPlane:
        return AnalyticSurface(*ent);
    case kRectTrimmedSurface:
        return KxStepRectTrimmedSurface(ms, *ent, reading);
    case kOffsetSurface: {
        const auto& o = *static_cast<const KxstepOFFSETsrf*>(ent);
        if (!std::isfinite(o.distance))
            return {};
        // The basis goes through SurfaceToBspl and not straight to Convert, so that an offset of
        // an offset counts towards the nesting limit. It is built over the same face boundary.
        KxrPTR<KxgeomBSPLsrf> basis = SurfaceToBspl(ms, reading.FindInstance(o.basisSurface), reading, bdry);
        if (!basis)
            return {};
        return KxrPTR<KxgeomBSPLsrf>(new KxbsplOFFSET(*basis, o.distance));
    }
    case kCylindricalSurface:
    case kConicalSurface:
    case kSphericalSurface:
    case kToroidalSurface:
    case kDegenerateToroidalSurface:
        return RadiiAcceptedP(*ent) ? AnalyticSurface(*ent) : KxrPTR<KxgeomBSPLsrf>();
    case kRevolution:
        return KxStepRevolvedSurface(*static_cast<const KxstepSRFofREV*>(ent), reading, bdry);
    case kLinearExtrusion:
        return Extrusion(*static_cast<const KxstepSRFlinEXTRUDE*>(ent), bdry.box);
    default:
        return {};
    }
}

namespace
{

// The curve swept along V from offset lo to offset hi (v runs from lo to hi).
KxrPTR<KxgeomBSPLsrf> SweepAlong(const KxgeomBSPLcrv& profile, const double* V, double lo, double hi)
{
    // The loop below reads three coordinates and takes a fourth number as the weight, which a
    // plane curve's points do not provide. The negated comparison refuses an empty interval and
    // also NaN.
    if (profile.Planar2DP() || !(hi > lo))
        return {};
    const int nu = profile.N(), du = profile.Degree();
    KxrPTR<KxgeomBSPLsrf> srf(new KxgeomBSPLsrf(nu, 1, du, 1, profile.NonrationalP(), {}, false, false, 0));
    {
        // The edits have a block of their own, so they are finished before the points are written
        // and the surface is checked. u takes over the nu + du + 2 knots of the profile. v has
        // degree 1 and two rows with the knots lo lo hi hi, so v is the offset itself.
        KxgeomBSPLsrf::KnotEDIT uk(*srf, 0), vk(*srf, 1);
        for (int i = 0; i < nu + du + 2; ++i)
            uk[i] = profile.Knots().knots[i];
        vk[0] = vk[1] = lo;
        vk[2] = vk[3] = hi;
    }
    for (int i = 0; i <= nu; ++i) {
        const double* p = profile.Ctlpt(i);
        const double w = profile.NonrationalP() ? 1.0 : p[3];
        for (int j = 0; j < 2; ++j) {
            const double t = j == 0 ? lo : hi;
            double* q = srf->Ctlpt(i, j);
            // The points are homogeneous, so the shift has to be multiplied by the weight. A point
            // at x = 1 with w = 2 is stored as 2; moved by 3 along x it becomes 2 + 3 * 2 = 8,
            // which is 4 after division.
            for (int k = 0; k < 3; ++k)
                q[k] = p[k] + t * V[k] * w;
            if (!profile.NonrationalP())
                q[3] = w;
        }
    }
    srf->ClearBreakpoints();
    return srf->ValidP() ? srf : KxrPTR<KxgeomBSPLsrf>();
}

} // namespace

// A linear extrusion: the swept curve (a LINE as the segment that covers the box) moved along the
// unit extrusion direction far enough that every point of the box is reached from every point of
// the curve, 5% more at each end; the extrusion's magnitude plays no part. v is the distance along
// the direction.
KxrPTR<KxgeomBSPLsrf> KxstepSURFACEconv::Extrusion(const KxstepSRFlinEXTRUDE& s, const KxgeomBOX& box)
{
    double d[3];
    double v[3];
    if (!KxStepVectorToVec(reading, s.extrusionAxis, v) || KxNormalize(d, v, 3) != 0)
        return {};
    const KxstepAent* swept = reading.FindInstance(s.sweptCurve);
    // The extrusion has no length of its own here, and the box is what sets it. With an empty box
    // there is nothing to cover.
    if (!swept || box.EmptyP())
        return {};
    double corners[8][3];
    for (int k = 0; k < 8; ++k)
        box.Corner(k, corners[k]);
    KxrPTR<KxgeomBSPLcrv> profile;
    if (swept->typeCode == kLine) {
        double p0[3], p1[3];
        if (!KxStepLinePointAt(swept, reading, 0.0, p0) || !KxStepLinePointAt(swept, reading, 1.0, p1))
            return {};
        // A point p0 + t D + v d of the surface gives its t by the part of D across d.
        const double D[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        // A is D without its part along d, so A is at right angles to d and the product with A
        // does not depend on v. With D = (1, 0, 1) and d = (0, 0, 1), A is (1, 0, 0) and dd is 1;
        // a corner at p0 + (3, 0, 7) then has t = 3.
        const double along = D[0] * d[0] + D[1] * d[1] + D[2] * d[2];
        const double A[3] = {D[0] - along * d[0], D[1] - along * d[1], D[2] - along * d[2]};
        const double dd = D[0] * A[0] + D[1] * A[1] + D[2] * A[2];
        // dd is the squared length of the part of D across d. Compared with the square of D, it
        // asks for a sine above 1e-6 between the line and the direction. A line along the
        // direction would sweep no area, and the division below would have no meaning.
        if (!(dd > 1e-12 * (D[0] * D[0] + D[1] * D[1] + D[2] * D[2])))
            return {};
        double lo = DBL_MAX, hi = -DBL_MAX;
        for (const auto& c : corners) {
            const double t = ((c[0] - p0[0]) * A[0] + (c[1] - p0[1]) * A[1] + (c[2] - p0[2]) * A[2]) / dd;
            lo = std::min(lo, t);
            hi = std::max(hi, t);
        }
        // An eighth of the range is added at each end: corners between t = 0 and t = 8 give the
        // segment from -1 to 9.
        const double grow = (hi - lo) / 8.0;
        double a[3], b[3];
        if (!(hi > lo) || !KxStepLinePointAt(swept, reading, lo - grow, a) ||
            !KxStepLinePointAt(swept, reading, hi + grow, b))
            return {};
        profile = KxBsplLineSeg(a, b, 1, 3);
    } else {
        profile = KxStepCurveToBsplFull(swept, reading, true);
        // A curve in the plane z = 0 comes back as a plane curve; the sweep needs its points in
        // space.
        if (profile && profile->Planar2DP())
            profile->To3D();
    }
    if (!profile)
        return {};
    // A point c of the box lies at v = (c - profile(u)).d for the u it is swept from, and the
    // profile need not lie across the direction: its height along d runs over the heights of its
    // control points, so the range covers every box height less every profile height.
    double pLo = DBL_MAX, pHi = -DBL_MAX;
    // With positive weights a B-spline lies within the convex hull of its control points, so their
    // heights bound the heights of the curve. That no longer holds once a weight is zero or
    // negative, and such a profile is refused.
    for (int i = 0; i <= profile->N(); ++i) {
        const double* q = profile->Ctlpt(i);
        const double w = profile->NonrationalP() ? 1.0 : q[3];
        if (!(w > 0.0))
            return {};
        const double h = (q[0] * d[0] + q[1] * d[1] + q[2] * d[2]) / w;
        pLo = std::min(pLo, h);
        pHi = std::max(pHi, h);
    }
    // Box heights 0 to 10 with profile heights 2 to 3 give lo = 0 - 3 = -3 and hi = 10 - 2 = 8.
    // The growth is then 5% of 11, which is 0.55, and the sweep runs from -3.55 to 8.55.
    double lo = DBL_MAX, hi = -DBL_MAX;
    for (const auto& c : corners) {
        const double h = c[0] * d[0] + c[1] * d[1] + c[2] * d[2];
        lo = std::min(lo, h - pHi);
        hi = std::max(hi, h - pLo);
    }
    // The lower limit keeps the growth above zero when the box and the profile are both flat
    // across the direction. Without it lo and hi would be equal, and SweepAlong would refuse the
    // interval.
    const double grow = std::max(0.05 * (hi - lo), KxGetTolerances().SameKnotTolerance * 100.0);
    lo -= grow;
    hi += grow;
    return SweepAlong(*profile, d, lo, hi);
}

// Points of a polyline between the parameters a and b counted from 0 (as KxStepPolylinePointAt):
// the point at a, the points strictly inside, the point at b.
KxrPTR<KxgeomBSPLcrv> PolylineBetween(const KxstepPOLYLINE& pl, const KxstepMODEL& reading, double a,
                                      double b)
{
    std::vector<double> pts(3);
    if (!KxStepPolylinePointAt(&pl, reading, a, pts.data()))
        return {};
    double end[3];
    if (!KxStepPolylinePointAt(&pl, reading, b, end))
        return {};
    // Both ends lie on the polyline, so every index between them is one of its points.
    const double first = std::floor(a + 1e-5) + 1.0;
    for (double k = first; k < b - 1e-5; k += 1.0)
        if (const KxstepCARTEpoint* p = Point(reading, pl.points[static_cast<size_t>(k)]))
            pts.insert(pts.end(), p->xyz, p->xyz + 3);
    pts.insert(pts.end(), end, end + 3);
    return KxBsplPolyline(pts.data(), static_cast<int>(pts.size() / 3), 3, 3);
}

// The patch of a trimmed plane: the rectangle over [a, b] x [c, d] of its placement.
KxrPTR<KxgeomBSPLsrf> PlanePatch(const KxstepPLANE& p, const KxstepMODEL& reading, double a, double b,
                                 double c, double d)
{
    double f[12];
    if (!reading.PlacementFrame(p.position, f))
        return {};
    double corner[3];
    // The corner is the origin moved by a along X and by c along Y. For [1, 4] x [2, 6] it is O +
    // X + 2 Y, and the rectangle measures 3 by 4.
    for (int k = 0; k < 3; ++k)
        corner[k] = f[k] + a * f[3 + k] + c * f[6 + k];
    return KxgeomBSPLsrf::MakeRectangle(corner, b - a, f + 3, d - c, f + 6);
}

// One direction of a converted basis surface restricted to [lo, hi]: ends within the knot
// tolerance of the range are set exactly; false when a true restriction is needed.
bool RestrictSurfaceDir(KxgeomBSPLsrf& s, int dir, double lo, double hi)
{
    const KxbsplKNOTS& k = s.Knots(dir);
    const double tol = KxGetTolerances().SameKnotTolerance;
    // Both ends are compared before a knot is touched, so a false return leaves the surface as it
    // was.
    if (std::fabs(lo - k.RangeStart()) > tol || std::fabs(hi - k.RangeEnd()) > tol)
        return false; // a sub-surface waits for the curve layer's sub-surfaces
    KxgeomBSPLsrf::KnotEDIT edit(s, dir);
    for (int i = 0; i <= k.degree; ++i) {
        if (edit[i] == k.RangeStart())
            edit[i] = lo;
        if (edit[k.n + 1 + i] == k.RangeEnd())
            edit[k.n + 1 + i] = hi;
    }
    return true;
}

} // namespace

// Cuts a curve by parameters, whose meaning depends on the basis: multiples of the direction
// vector on a line, point numbers from 1 on a polyline, knot values on a B-spline, and angles in
// the file's unit on a circle or an ellipse. Parameters that are not finite give null, as does
// geometry that a class refuses by throwing.
KxrPTR<KxgeomBSPLcrv> KxStepTrimCurveByParams(const KxstepAent* basis, KxstepMODEL& reading, double a,
                                              double b, bool reverse)
{
    if (!basis || !std::isfinite(a) || !std::isfinite(b))
        return {};
    try {
        switch (basis->typeCode) {
        case kLine: {
            double p[3], q[3];
            if (!KxStepLinePointAt(basis, reading, a, p) || !KxStepLinePointAt(basis, reading, b, q))
                return {};
            return reverse ? KxBsplLineSeg(q, p, 1, 3) : KxBsplLineSeg(p, q, 1, 3);
        }
        case kPolyline: {
            // The parameter of a polyline counts its points from 1, and PolylineBetween counts
            // from 0. A value of 2.5 becomes 1.5, half way between the second and the third point.
            KxrPTR<KxgeomBSPLcrv> c =
                PolylineBetween(*static_cast<const KxstepPOLYLINE*>(basis), reading, a - 1.0, b - 1.0);
            if (c && reverse)
                c->Reverse();
            return c;
        }
        case kComplex:
        case kBezierCurve:
        case kBsplCurveWithKnots:
        case kQuasiUniformCurve: {
            // Converted without closing the ends, so that the test below judges the control points
            // as the file has them.
            KxrPTR<KxgeomBSPLcrv> whole = KxStepCurveToBsplFull(basis, reading, false);
            if (!whole)
                return {};
            double s[4], e[4];
            whole->GetCtlpt(0, s);
            whole->GetCtlpt(whole->N(), e);
            bool closed = true;
            // Compares the stored numbers of the first and last control points, weight included
            // when there is one. At 1e-20 this amounts to equality for ordinary coordinates, so
            // ends that nearly meet count as open.
            for (int k = 0; k < whole->Stride(); ++k)
                closed = closed && std::fabs(s[k] - e[k]) <= 1e-20;
            return KxTrimBsplCrvRange(a, b, *whole, reverse, closed);
        }
        case kCircle:
        case kEllipse: {
            // Angles in the file's unit; the end angle follows the start by less than a turn.
            const int32_t position = basis->typeCode == kCircle
                                         ? static_cast<const KxstepCIRCLE*>(basis)->position
                                         : static_cast<const KxstepELLIPSE*>(basis)->position;
            double f[12];
            if (!reading.PlacementFrame(position, f))
                return {};
            // The arc is built in the basis direction and turned around at the end. Reversed from
            // 90 to 30 degrees, it is built from 30 to 90 and then starts at 90. angleFactor
            // brings the file's angles to the radians that the builders and the 2 * M_PI below
            // work in.
            double a0 = reading.angleFactor * (reverse ? b : a), a1 = reading.angleFactor * (reverse ? a : b);
            // Takes an interval through the end of the turn: from 350 to 10 degrees becomes 350 to
            // 370, an arc of 20. Equal angles become a full turn.
            if (a1 <= a0)
                a1 += 2 * M_PI;
            if (!(a1 - a0 <= 2 * M_PI))
                return {};
            const double *O = f, *X = f + 3, *Y = f + 6, *Z = f + 9;
            KxrPTR<KxgeomBSPLcrv> arc;
            if (basis->typeCode == kCircle) {
                const double r = static_cast<const KxstepCIRCLE*>(basis)->radius;
                if (!(r > 0) || !std::isfinite(r))
                    return {};
                const KxtolSIZEscope size(std::max(r, 1.0));
                double S[3];
                // The circle builder wants a start point and the angle to turn through, so the
                // point at a0 is worked out here. The ellipse builder below takes a0 itself, with
                // the two axes scaled to their lengths.
                for (int k = 0; k < 3; ++k)
                    S[k] = O[k] + r * (std::cos(a0) * X[k] + std::sin(a0) * Y[k]);
                arc = KxBsplCircArc(O, S, Z, a1 - a0);
            } else {
                const auto* e = static_cast<const KxstepELLIPSE*>(basis);
                if (!(e->semiAxis1 > 0) || !(e->semiAxis2 > 0) || !std::isfinite(e->semiAxis1 + e->semiAxis2))
                    return {};
                const KxtolSIZEscope size(std::max(e->semiAxis1, e->semiAxis2));
                const double M[3] = {e->semiAxis1 * X[0], e->semiAxis1 * X[1], e->semiAxis1 * X[2]};
                const double N[3] = {e->semiAxis2 * Y[0], e->semiAxis2 * Y[1], e->semiAxis2 * Y[2]};
                arc = KxBsplEllipseArc(O, M, N, a0, a1 - a0);
            }
            if (arc && reverse)
                arc->Reverse();
            return arc;
        }
        case kParabola: {
            const auto* pa = static_cast<const KxstepPARABOLA*>(basis);
            double f[12];
            if (!reading.PlacementFrame(pa->position, f))
                return {};
            return KxBsplParabolaArc(f, f + 3, f + 6, pa->focalDist, a, b);
        }
        case kHyperbola: {
            const auto* hy = static_cast<const KxstepHYPERBOLA*>(basis);
            double f[12];
            if (!reading.PlacementFrame(hy->position, f))
                return {};
            return KxBsplHyperbolaArc(f, f + 3, f + 6, hy->semiAxis, hy->semiImagAxis, a, b);
        }
        default:
            return {};
        }
    } catch (const std::invalid_argument&) {
        return {};
    }
}

KxrPTR<KxgeomBSPLcrv> KxTrimBsplCrvRange(double a, double b, const KxgeomBSPLcrv& curve, bool reverse,
                                         bool closed)
{
    const double s = curve.RangeStart(), e = curve.RangeEnd();
    // A value within 1e-6 of an end becomes exactly that end: on a range 0 to 1, 0.0000004 becomes
    // 0. The tests with == below rely on this.
    const auto snap = [&](double x) { return std::fabs(x - s) < 1e-6 ? s : std::fabs(x - e) < 1e-6 ? e : x; };
    double lo = snap(a), hi = snap(b);
    if (lo > hi)
        std::swap(lo, hi);
    // On a closed curve, limits that fall together mean a piece that starts and ends at that
    // parameter across the seam. An open curve wanted over its full range is copied. Everything
    // else is cut with SubCrv, for which lo and hi were put in order above; the direction comes
    // from reverse alone.
    KxrPTR<KxgeomBSPLcrv> c;
    if (closed && hi - lo < 1e-6)
        c = curve.SubCrvAcrossSeam(lo, lo);
    else if (!closed && lo == s && hi == e)
        c.reset(new KxgeomBSPLcrv(curve));
    else
        c = curve.SubCrv(lo, hi);
    if (!c)
        return {};
    // The range is set to the limits as given, not as snapped, so the parameters of the result are
    // those the caller named.
    c->Reparam(std::min(a, b), std::max(a, b));
    c->ClearBreakpoints();
    if (!c->ValidP())
        return {};
    if (reverse)
        c->Reverse();
    return c;
}

namespace
{

// The profile turned about the axis (O, Z) from angle a to angle b.
KxrPTR<KxgeomBSPLsrf> TurnProfile(const KxgeomBSPLcrv& profile, const double* O, const double* Z, double a,
                                  double b)
{
    // The revolve function takes the axis as two points, so the second one is made by going from O
    // along Z.
    const double top[3] = {O[0] + Z[0], O[1] + Z[1], O[2] + Z[2]};
    return KxRevolveCrvToBsplSrf(profile, O, top, a, b, true);
}

// An arc in the plane of x and z of the frame about centre C from angle c (from x towards z)
// through d - c.
KxrPTR<KxgeomBSPLcrv> MeridianArc(const double* C, const double* X, const double* Z, double r, double c,
                                  double d)
{
    double S[3], A[3];
    for (int k = 0; k < 3; ++k)
        S[k] = C[k] + r * (std::cos(c) * X[k] + std::sin(c) * Z[k]);
    // The axis is X x Z because a right-handed turn about it takes X towards Z, the way the angle
    // is counted. In a right-handed frame this is -Y; with Y the arc would run to the other side.
    KxCrossProduct(A, X, Z);
    return KxBsplCircArc(C, S, A, d - c);
}

// The patch of an analytic or swept basis surface over the parameter box of a
// RECTANGULAR_TRIMMED_SURFACE. Angular intervals are in the file's angle unit; an interval that
// runs past the end of the turn is taken through it. u runs against usense when it is .F.; v does
// so on spheres and tori, on surfaces of revolution the swept curve is reversed instead, and on the
// others v runs from v1 to v2 whatever vsense says.
KxrPTR<KxgeomBSPLsrf> AnalyticPatch(const KxstepAent& basis, KxstepMODEL& reading,
                                    const KxstepRECtrimmedSRF& t)
{
    const bool uRev = t.uSense == 0, vRev = t.vSense == 0;
    const double A = reading.angleFactor;
    // Gives an increasing interval in radians. Forward from 270 to 90 degrees becomes 270 to 450,
    // and reversed it is 90 to 270. The 1e-9 lets a full turn pass that rounding has made slightly
    // longer.
    const auto angles = [A](double p, double q, bool rev, double out[2]) {
        out[0] = A * (rev ? q : p);
        out[1] = A * (rev ? p : q);
        if (out[1] <= out[0])
            out[1] += 2 * M_PI;
        return std::isfinite(out[0]) && std::isfinite(out[1]) && out[1] - out[0] <= 2 * M_PI + 1e-9;
    };
    // A length interval as given: built in increasing order, the patch turned afterwards when it
    // runs the other way.
    bool vBackwards = false;
    // The limits 5 and 2 give the interval 2 to 5 and set vBackwards, which turns the finished
    // patch further down. Equal limits are refused, as they leave no height.
    const auto given = [&vBackwards](double p, double q, double out[2]) {
        vBackwards = q < p;
        out[0] = std::min(p, q);
        out[1] = std::max(p, q);
        return std::isfinite(out[0]) && std::isfinite(out[1]) && out[1] > out[0];
    };
    double f[12];
    const double *O = f, *X = f + 3, *Z = f + 9;
    double u[2], v[2];
    KxrPTR<KxgeomBSPLsrf> srf;
    bool vApplied = false; // the v sense is the builder's to apply (spheres and tori)
    switch (basis.typeCode) {
    case kCylindricalSurface: {
        const auto& c = static_cast<const KxstepCYLsrf&>(basis);
        if (!(c.radius > 0) || !reading.PlacementFrame(c.position, f) || !angles(t.u1, t.u2, uRev, u) ||
            !given(t.v1, t.v2, v))
            return {};
        double P0[3], P1[3];
        for (int k = 0; k < 3; ++k) {
            // The two ends of the generating line, on the X side of the axis at the heights v[0]
            // and v[1]. The revolution then takes it from u[0] to u[1].
            P0[k] = O[k] + c.radius * X[k] + v[0] * Z[k];
            P1[k] = O[k] + c.radius * X[k] + v[1] * Z[k];
        }
        srf = KxRevolveSegInRange(P0, P1, O, Z, u[0], u[1], true, v, KxgeomBSPLsrf::KIND_CYLINDER);
        if (srf)
            KxAttachCylinderForm(*srf, O, Z, c.radius);
        break;
    }
    case kConicalSurface: {
        const auto& c = static_cast<const KxstepCONICsrf&>(basis);
        const double theta = A * c.semiAngle;
        const double tn = std::tan(theta);
        // A semi-angle whose tangent is 0 is refused because the distance to the apex, radius /
        // tangent, is needed below.
        if (!reading.PlacementFrame(c.position, f) || !std::isfinite(tn) || tn == 0 ||
            !angles(t.u1, t.u2, uRev, u) || !given(t.v1, t.v2, v))
            return {};
        double P[2][3];
        double rmax = 0;
        for (int e = 0; e < 2; ++e) {
            // The radius changes by the tangent per unit of v. With radius 2 and tangent 0.5 it is
            // 3 at v = 2 and reaches 0 at v = -4. From there on the end is put on the apex O - 4
            // Z, so the line does not cross the axis.
            const double r = v[e] * tn + c.radius;
            rmax = std::max(rmax, r);
            for (int k = 0; k < 3; ++k)
                P[e][k] = r > 0 ? O[k] + v[e] * Z[k] + r * X[k] : O[k] - (c.radius / tn) * Z[k];
        }
        srf = KxRevolveSegInRange(P[0], P[1], O, Z, u[0], u[1], true, v, KxgeomBSPLsrf::KIND_CONE);
        // The cone form is left off when the larger end radius is beyond the limit; the surface
        // itself is returned all the same.
        if (srf && rmax <= kKxMaxAnalyRadius)
            KxAttachConeForm(*srf, c.radius, theta, O, Z);
        break;
    }
    case kSphericalSurface:
    case kToroidalSurface:
    case kDegenerateToroidalSurface: {
        double R = 0, r = 0;
        int32_t position = 0;
        if (basis.typeCode == kSphericalSurface) {
            const auto& c = static_cast<const KxstepSPHEREsrf&>(basis);
            r = c.radius;
            position = c.position;
        } else {
            const auto& c = static_cast<const KxstepTORUSsrf&>(basis);
            R = c.majorRadius;
            r = c.minorRadius;
            position = c.position;
        }
        if (!(r > 0) || !std::isfinite(R) || !reading.PlacementFrame(position, f) ||
            !angles(t.u1, t.u2, uRev, u) || !angles(t.v1, t.v2, vRev, v))
            return {};
        // A torus whose major radius is within 1e-6 of zero is handled as a sphere: the arc is
        // centred on O, and the result is marked as a sphere and not as a torus.
        const bool sphere = basis.typeCode == kSphericalSurface || std::fabs(R) < 1e-6;
        double C[3];
        for (int k = 0; k < 3; ++k)
            C[k] = sphere ? O[k] : O[k] + R * X[k];
        // v is the angle in the plane through the axis, from X towards Z about C. The arc over v
        // is the profile, and turning it about the axis over u makes the patch.
        KxrPTR<KxgeomBSPLcrv> arc = MeridianArc(C, X, Z, r, v[0], v[1]);
        srf = arc ? TurnProfile(*arc, O, Z, u[0], u[1]) : nullptr;
        // A result of another kind keeps its kind and gets no analytic form.
        if (srf && srf->kind == KxgeomBSPLsrf::KIND_REVOLUTION) {
            if (sphere) {
                srf->kind = KxgeomBSPLsrf::KIND_SPHERE;
                if (r <= kKxMaxAnalyRadius)
                    KxAttachSphereForm(*srf, O, Z, r);
            } else {
                srf->kind = KxgeomBSPLsrf::KIND_TORUS;
                KxAttachTorusForm(*srf, O, Z, R, r);
            }
        }
        break;
    }
    case kRevolution: {
        const auto& c = static_cast<const KxstepSRFofREV&>(basis);
        const KxstepAent* axis = reading.FindInstance(c.axisPosition);
        if (!axis || axis->typeCode != kAxis1Placement || !reading.PlacementFrame(c.axisPosition, f) ||
            !angles(t.u1, t.u2, uRev, u))
            return {};
        // The v limits and their sense are applied to the swept curve itself. This case does not
        // call given, so vBackwards stays false and the patch is not turned a second time below.
        KxrPTR<KxgeomBSPLcrv> profile =
            KxStepTrimCurveByParams(reading.FindInstance(c.sweptCurve), reading, t.v1, t.v2, vRev);
        srf = profile ? TurnProfile(*profile, O, Z, u[0], u[1]) : nullptr;
        break;
    }
    case kLinearExtrusion: {
        const auto& c = static_cast<const KxstepSRFlinEXTRUDE&>(basis);
        double V[3];
        // The vector is used with its length, unlike in Extrusion, so v counts in multiples of it:
        // a vector of length 2 over 0 to 3 sweeps a distance of 6.
        if (!KxStepVectorToVec(reading, c.extrusionAxis, V) || !given(t.v1, t.v2, v))
            return {};
        KxrPTR<KxgeomBSPLcrv> profile =
            KxStepTrimCurveByParams(reading.FindInstance(c.sweptCurve), reading, t.u1, t.u2, uRev);
        srf = profile ? SweepAlong(*profile, V, v[0], v[1]) : nullptr;
        if (srf && vBackwards)
            srf->ReverseV();
        // Returns here and not through the end of the function, because uRev has already been
        // applied to the swept curve. The ReverseU below would undo it.
        return srf;
    }
    default:
        return {};
    }
    if (!srf)
        return {};
    // The angles were swapped to build in increasing order, so the patch is turned to make u start
    // at u1 again.
    if (uRev)
        srf->ReverseU();
    if (vApplied ? vRev : vBackwards)
        srf->ReverseV();
    return srf;
}

} // namespace

KxrPTR<KxgeomBSPLsrf> KxStepRectTrimmedSurface(KxmsgSTREAM& ms, const KxstepAent& surface,
                                               KxstepMODEL& reading)
{
    if (surface.typeCode != kRectTrimmedSurface)
        return {};
    const auto& t = static_cast<const KxstepRECtrimmedSRF&>(surface);
    const KxstepAent* basis = reading.FindInstance(t.basisSurface);
    if (!basis || !std::isfinite(t.u1) || !std::isfinite(t.u2) || !std::isfinite(t.v1) ||
        !std::isfinite(t.v2))
        return {};
    const bool uRev = t.uSense == 0, vRev = t.vSense == 0;
    try {
        if (basis->typeCode == kPlane)
            return PlanePatch(*static_cast<const KxstepPLANE*>(basis), reading, t.u1, t.u2, t.v1, t.v2);
        // The analytic and swept kinds are built directly over the trim box. What falls through is
        // converted whole, and is kept only if the box agrees with its full range.
        switch (basis->typeCode) {
        case kConicalSurface:
        case kCylindricalSurface:
        case kSphericalSurface:
        case kLinearExtrusion:
        case kRevolution:
        case kToroidalSurface:
        case kDegenerateToroidalSurface:
            return AnalyticPatch(*basis, reading, t);
        default:
            break;
        }
        // No face boundary is handed on: the loops are empty and the box is a default one. The
        // extent of the result has to come from the basis itself.
        KxrPTR<KxgeomBSPLsrf> s = KxStepSurfaceToBspl(ms, basis, reading, {}, KxgeomBOX(), false);
        if (!s)
            return {};
        // With a sense of .F. the limits are given in falling order, such as 1 and 0, and the swap
        // makes them comparable with the knot range. The matching reversal follows after the
        // validity check.
        const double u[2] = {uRev ? t.u2 : t.u1, uRev ? t.u1 : t.u2};
        const double v[2] = {vRev ? t.v2 : t.v1, vRev ? t.v1 : t.v2};
        if (!RestrictSurfaceDir(*s, 0, u[0], u[1]) || !RestrictSurfaceDir(*s, 1, v[0], v[1]) || !s->ValidP())
            return {};
        if (uRev)
            s->ReverseU();
        if (vRev)
            s->ReverseV();
        return s;
    } catch (const std::invalid_argument&) {
        return {};
    }
}

// Writes each value as often as its multiplicity says: 4 1 4 with 0, 1, 2 gives 0 0 0 0 1 2 2 2 2,
// the nine knots of a cubic with 5 points. The record must already be sized for its degree and
// point count, since the total is compared with that.
bool KxStepExpandKnots(std::span<const int32_t> mults, std::span<const double> values, KxbsplKNOTS& knots)
{
    if (mults.size() != values.size() || !knots.knots)
        return false;
    // Summed in 64 bits so that large multiplicities cannot wrap round to the expected count.
    // Those of zero or less add nothing here and write nothing below, which keeps the writing
    // within KnotCount().
    int64_t total = 0;
    for (const int32_t m : mults)
        if (m > 0)
            total += m;
    if (total != knots.KnotCount())
        return false;
    int i = 0;
    for (size_t k = 0; k < mults.size(); ++k)
        for (int32_t r = 0; r < mults[k]; ++r)
            knots.knots[i++] = values[k];
    knots.DropBreakpoints();
    // Values listed twice or a hair apart, and any parameter range, are the normalisation's
    // (SnapKnots) before the validity check; only a vector without a span is refused here.
    const double span = knots.knots[knots.KnotCount() - 1] - knots.knots[0];
    return span > 2.0 * KxGetTolerances().SameKnotTolerance;
}

// Returns 1 for a curve, 2 for a surface and 0 for neither. The PCURVE test has to stay ahead of
// the curve tests, or an instance that is also a KxstepCURVE would be taken for a curve in space.
int KxStepGeometryKind(const KxstepAent& ent)
{
    if (ent.typeCode == kComplex)
        return Part(&ent, kBsplCurvePart) || Part(&ent, kSurfaceCurvePart) ? 1
               : Part(&ent, kBsplSurfacePart)                              ? 2
                                                                           : 0;
    // A PCURVE lies in a surface's parameter space: it is converted with its face.
    if (dynamic_cast<const KxstepPCURVE*>(&ent))
        return 0;
    if (dynamic_cast<const KxstepCURVE*>(&ent) || dynamic_cast<const KxstepSURFACEcurve*>(&ent))
        return 1;
    return dynamic_cast<const KxstepSURFACE*>(&ent) ? 2 : 0;
}

// Converts the parent curve of one composite segment over its whole length and turns it when the
// segment runs against it. An instance of another type, or a parent that cannot be found, gives
// null.
KxrPTR<KxgeomBSPLcrv> KxStepSegmentCurve(const KxstepAent& segment, KxstepMODEL& reading, bool close)
{
    if (segment.typeCode != kCompositeCurveSegment)
        return {};
    const auto& s = static_cast<const KxstepCOMPcrvSEG&>(segment);
    const KxstepAent* parent = KxStepCurve3d(s.parentCurve, reading);
    KxrPTR<KxgeomBSPLcrv> c = parent ? KxStepCurveToBsplFull(parent, reading, close) : nullptr;
    if (c && s.sameSense == 0)
        c->Reverse();
    return c;
}

// Finds the PCURVE of an edge curve that lies on the surface with the number basis, and appends
// the curves of its representation in their listed order. Items are appended as they are
// converted, so a false return does not mean that out is unchanged.
bool KxStepSurfaceCurvePcurves(const KxstepAent* curve, KxstepMODEL& reading, int32_t basis,
                               std::vector<KxrPTR<KxgeomBSPLcrv>>& out)
{
    if (!curve)
        return false;
    const KxstepPCURVE* pcurve = nullptr;
    // The surfaces are matched by instance number. Another instance with equal geometry does not
    // count as the same surface.
    auto select = [&](int32_t ref) {
        const auto* p = static_cast<const KxstepPCURVE*>(reading.FindTyped(ref, kPcurve));
        if (p && p->basisSurface == basis)
            pcurve = p;
    };
    switch (curve->typeCode) {
    case kPcurve:
        if (static_cast<const KxstepPCURVE*>(curve)->basisSurface == basis)
            pcurve = static_cast<const KxstepPCURVE*>(curve);
        break;
    case kSurfaceCurve:
    case kSeamCurve:
    case kIntersectionCurve:
    case kBoundedSurfaceCurve: {
        const auto& sc = static_cast<const KxstepSURFACEcurve&>(*curve);
        select(sc.assoc1);
        select(sc.assoc2);
        break;
    }
    case kComplex:
        if (const auto* sc = static_cast<const KxstepSURFACEcurve*>(Part(curve, kSurfaceCurvePart))) {
            select(sc->assoc1);
            select(sc->assoc2);
        }
        break;
    default:
        break;
    }
    if (!pcurve)
        return false;
    const auto* rep = static_cast<const KxstepDEFINITIONALrep*>(
        reading.FindTyped(pcurve->refCurve, kDefinitionalRepresentation));
    if (!rep || rep->items.empty())
        return false;
    for (const int32_t item : rep->items) {
        // An item that leads to no curve needs no test of its own here: Convert gives null for a
        // null instance, and the check below covers both.
        KxrPTR<KxgeomBSPLcrv> c = KxStepCurveToBsplFull(KxStepCurve3d(item, reading), reading, false);
        if (!c)
            return false;
        out.push_back(std::move(c));
    }
    return true;
}

// Follows surface curves to the curve in space behind them and returns the first instance that is
// something else. A complex instance with a B-spline part is returned as it is, even if it also
// has a surface curve part. A reference that leads nowhere, or a chain of 64 hops, gives null.
const KxstepAent* KxStepCurve3d(int32_t ref, const KxstepMODEL& reading)
{
    const KxstepAent* c = reading.FindInstance(ref);
    // A surface curve whose curve_3d is another surface curve is followed a bounded number of times.
    for (int hop = 0; c && hop < kMaxCurveDepth; ++hop) {
        switch (c->typeCode) {
        case kSurfaceCurve:
        case kSeamCurve:
        case kIntersectionCurve:
        case kBoundedSurfaceCurve:
            c = reading.FindInstance(static_cast<const KxstepSURFACEcurve*>(c)->curve3d);
            // Continues the for loop, not the switch, so the hop is counted and the new instance
            // is tested for null.
            continue;
        case kComplex:
            if (!Part(c, kBsplCurvePart))
                if (const auto* s = static_cast<const KxstepSURFACEcurve*>(Part(c, kSurfaceCurvePart))) {
                    c = reading.FindInstance(s->curve3d);
                    continue;
                }
            return c;
        default:
            return c;
        }
    }
    return nullptr;
}

// Nested conversions that start from a free function come back through here too, which is why the
// guard stands at this point and not in the converter. Null is the one sign of failure;
// std::invalid_argument does not leave this function.
KxrPTR<KxgeomBSPLcrv> KxStepCurveToBspl(const KxstepAent* curve, KxstepMODEL& reading,
                                        const KxstepCARTEpoint* P, const KxstepCARTEpoint* Q, bool close,
                                        double loopSize)
{
    const KxstepENTRYguard guard;
    if (guard.TooDeepP())
        return {};
    try {
        return KxstepCURVEconv(reading).Convert(curve, P, Q, close, loopSize);
    } catch (const std::invalid_argument&) {
        return {}; // geometry the curve class refuses is no curve
    }
}

// Null ends and DBL_MAX switch off the trimming and the second ellipse attempt. A circle or an
// ellipse then gives a full turn and a LINE its stretch from parameter 0 to 1, while a parabola or
// hyperbola gives null.
KxrPTR<KxgeomBSPLcrv> KxStepCurveToBsplFull(const KxstepAent* curve, KxstepMODEL& reading, bool close)
{
    return KxStepCurveToBspl(curve, reading, nullptr, nullptr, close, DBL_MAX);
}

namespace
{

// Takes a boundary that is already made, so a nested basis surface can reuse that of its face and
// KxBdryOfLoops is not run again.
KxrPTR<KxgeomBSPLsrf> SurfaceToBspl(KxmsgSTREAM& ms, const KxstepAent* surface, KxstepMODEL& reading,
                                    const KxstepSRFbdry& bdry)
{
    const KxstepENTRYguard guard;
    if (guard.TooDeepP())
        return {};
    try {
        return KxstepSURFACEconv(ms, reading, bdry).Convert(surface);
    } catch (const std::invalid_argument&) {
        return {};
    }
}

} // namespace

KxrPTR<KxgeomBSPLsrf> KxStepSurfaceToBspl(KxmsgSTREAM& ms, const KxstepAent* surface, KxstepMODEL& reading,
                                          const std::vector<KxdbLOOP*>& loops, const KxgeomBOX& box,
                                          bool faceSense, const KxgeomBOX* vertexBox)
{
    // Collects what the face contributes: the loops and boxes size the analytic kinds, and box
    // also sets how far a linear extrusion is swept. The structure lives for this call and is
    // passed down by reference.
    const KxstepSRFbdry bdry{KxBdryOfLoops(loops), box, faceSense, vertexBox};
    return SurfaceToBspl(ms, surface, reading, bdry);
}

// The parameter counts lengths of the direction vector: with (0, 0, 2) and t = 1.5 the point lies
// 3 above the origin of the line. Negative values and values above 1 are allowed, as a line has no
// ends. out is written on success alone.
bool KxStepLinePointAt(const KxstepAent* line, const KxstepMODEL& reading, double t, double out[3])
{
    if (!line || line->typeCode != kLine || !std::isfinite(t))
        return false;
    const auto& l = *static_cast<const KxstepLINE*>(line);
    const KxstepCARTEpoint* origin = Point(reading, l.point);
    double d[3];
    if (!origin || !KxStepVectorToVec(reading, l.direction, d))
        return false;
    for (int k = 0; k < 3; ++k)
        out[k] = origin->xyz[k] + t * d[k];
    return true;
}

bool KxStepPolylinePointAt(const KxstepAent* polyline, const KxstepMODEL& reading, double t, double out[3])
{
    if (!polyline || polyline->typeCode != kPolyline)
        return false;
    const auto& pl = *static_cast<const KxstepPOLYLINE*>(polyline);
    const double last = static_cast<double>(pl.points.size()) - 1.0;
    // An empty polyline has last = -1, so no t can pass. NaN is refused by the same negated test.
    if (!(t >= 0.0 && t <= last))
        return false;
    const size_t i = t == last ? pl.points.size() - 1 : static_cast<size_t>(t);
    const KxstepCARTEpoint* a = Point(reading, pl.points[i]);
    if (!a)
        return false;
    // At the last point there is no next one to blend with. Returning here keeps the index i + 1
    // below inside the list.
    if (i + 1 == pl.points.size()) {
        std::memcpy(out, a->xyz, sizeof a->xyz);
        return true;
    }
    const KxstepCARTEpoint* b = Point(reading, pl.points[i + 1]);
    if (!b)
        return false;
    const double s = t - static_cast<double>(i);
    for (int k = 0; k < 3; ++k)
        out[k] = (1.0 - s) * a->xyz[k] + s * b->xyz[k];
    return true;
}
