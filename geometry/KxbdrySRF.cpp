// Bounded B-spline forms of planes, cylinders, cones and spheres (see KxbdrySRF.h).
#include "geometry/KxbdrySRF.h"

#include "geometry/KxanalyBOUNDED.h"
#include "geometry/KxangleINVS.h"
#include "geometry/KxbdryLOOPS.h"
#include "geometry/KxsrfPROJECT.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxanalyFORMS.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxbsplREVOLVE.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxframeREC.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxsourceSYSTEM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "foundation/KxviewMATRIX.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <vector>

namespace
{

constexpr double kDeg = KxPI / 180.0;

// x = cos t x + sin t y, then orthonormal again about the same z.
void TurnFrame(KxframeREC& f, double t)
{
    // The new x direction goes into a local array first, because f.xAxis is still an input of the
    // combination. A turn of 90 degrees makes the old y the new x, and KxOrthoFrame then rebuilds
    // y to match.
    double x[3];
    KxLinComb2(x, std::cos(t), f.xAxis, std::sin(t), f.yAxis, 3);
    std::copy(x, x + 3, f.xAxis);
    KxOrthoFrame(f.zAxis, f.xAxis, f.yAxis);
}

KxrPTR<KxgeomBSPLsrf> FullCyl(const KxframeREC& f, double rho, const KxgeomBOX& box)
{
    return KxCylBsplSrf(rho, f.origin, f.zAxis, f.xAxis, box, true);
}

KxrPTR<KxgeomBSPLsrf> FullCone(const KxframeREC& f, double alpha, double r, const KxgeomBOX& box)
{
    return KxConeBsplSrf(r, alpha, f.origin, f.zAxis, f.xAxis, box, true);
}

// Scales the net along the frame's y axis by c about the origin.
void ScaleNetAlongY(KxgeomBSPLsrf& srf, const KxframeREC& f, double c)
{
    const double oy = KxDotProduct(f.origin, f.yAxis, 3);
    for (int i = 0; i <= srf.Knots(0).n; ++i)
        for (int j = 0; j <= srf.Knots(1).n; ++j) {
            double* P = srf.Ctlpt(i, j);
            const double w = srf.NonrationalP() ? 1.0 : P[3];
            const double px = KxDotProduct(P, f.xAxis, 3), py = KxDotProduct(P, f.yAxis, 3),
                         pz = KxDotProduct(P, f.zAxis, 3);
            // On a rational net the stored coordinates are already multiplied by the weight, so
            // the origin's offset must be weighted too. With c = 0.5, oy = 10, w = 0.5 and a true
            // height of 14, py is 7 and ny is 3.5 + 2.5 = 6, which is the true height 12 times w.
            // Without w the fixed line of the scaling would differ from point to point.
            const double ny = c * py + (1.0 - c) * w * oy;
            KxLinComb3(P, px, f.xAxis, ny, f.yAxis, pz, f.zAxis, 3);
        }
    // The control points were edited in place, so whatever was derived from the old net has to be
    // dropped before the surface is evaluated again.
    srf.ClearCaches();
    srf.ClearBreakpoints();
}

} // namespace

// ---------------------------------------------------------------------------
// Planes

KxrPTR<KxgeomBSPLsrf> Kxplane::ToBsplSrf(const KxbdryLOOPS& loops) const
{
    // The null matrix leaves the box in model coordinates, unlike the boxes for cylinders and
    // cones, which are taken in the frame of the surface. A planar boundary can give a box with no
    // thickness, hence the WidenFlat before it is used.
    KxgeomBOX box(3);
    KxBdryCrvBox(loops, nullptr, box);
    box.WidenFlat();
    double v[3];
    KxCrossProduct(v, normal, refDir);
    KxrPTR<KxgeomBSPLsrf> srf = KxPlaneBsplSrfOverBox(origin, refDir, v, box);
    // An analytic form set by the builder is kept. Otherwise the surface gets its own copy of this
    // plane with the flag cleared, so this object stays unchanged.
    if (srf && !srf->analy) {
        KxrPTR<Kxplane> p(new Kxplane(*this));
        p->flag = 0;
        srf->SetAnalySrf(p, true);
    }
    return srf;
}

// ---------------------------------------------------------------------------
// Cylinders and cones

void KxAxisOriginToBoundary(double* origin, const double* axis, const KxbdryLOOPS& loops)
{
    if (loops.EmptyP() || loops.loops.front().uses.empty())
        return;
    const double* V = loops.loops.front().uses.front().start;
    double d[3];
    KxSubVectors(d, V, origin, 3);
    const double t = KxDotProduct(d, axis, 3);
    if (std::fabs(t) >= 10000.0)
        KxAddScaled(origin, t, axis, 3);
}

// Returns the angle that the four xy corners of a box in frame coordinates span about the z axis,
// or -1 when the box is empty, the span is below 1e-10, or it lies more than 5 degrees to one side
// of the x axis. Corners at x = 10 and y = -0.5 and 0.5 with ratio 1 give about 5.7 degrees.
double KxBoxCornerSeamSpan(const KxgeomBOX& box, double ratio)
{
    if (box.EmptyP())
        return -1.0;
    double lo = DBL_MAX, hi = -DBL_MAX;
    for (int i = 0; i < 4; ++i) {
        const double x = (i & 1) ? box.max[0] : box.min[0];
        const double y = (i & 2) ? box.max[1] : box.min[1];
        // A corner on the axis has no direction of its own, and atan2 would report a misleading
        // zero for it. If every corner is skipped, lo stays above hi and the result is -1.
        if (std::fabs(x) < 1e-6 && std::fabs(y) < 1e-6)
            continue;
        // Dividing y by the ratio takes the ellipse back to the circle the angles are measured on.
        // The angles wrap at 180 degrees, so a box across the negative x axis gives a span near
        // 360 degrees, which the caller's limit of 10 degrees turns down.
        const double a = std::atan2(y / ratio, x);
        lo = std::min(lo, a);
        hi = std::max(hi, a);
    }
    if (lo > hi || hi - lo < 1e-10 || lo > 5.0 * kDeg || hi < -5.0 * kDeg)
        return -1.0;
    return hi - lo;
}

KxrPTR<KxgeomBSPLsrf> KxCylRangeBsplSrf(const KxframeREC& frame, double rho, const KxbdryLOOPS& loops,
                                        const KxgeomBOX& box, const KxgeomBOX* smallLoopBox, double ratio,
                                        bool& partial, Kxtolerances& tol)
{
    // The flag tells the caller whether the result covers part of the turn. It is raised just
    // before the partial build and lowered again if that build returns null, so that it agrees
    // with the full cylinder returned instead.
    partial = false;
    KxframeREC f = frame;
    KxangleINVSobj inv(f, &loops, rho, nullptr, ratio);
    inv.ScanLoops();
    const KxangleRANGE gap = KxAngleRangesLargestGap(inv.ranges);
    if (!gap.EmptyP()) {
        double m = 0.0;
        const double a = KxAngleMargin(gap, 0.0, box, rho, tol, &m);
        if (a >= 0.0) {
            partial = true;
            // The surface runs from the end of the gap round to its start, widened by the margin
            // at both ends. A gap from 100 to 200 degrees with a margin of 10 gives a start of 190
            // and an end of 110, an arc of 280 degrees. The end can therefore be numerically
            // smaller than the start.
            KxrPTR<KxgeomBSPLsrf> s =
                KxCylBsplSrfRange(rho, f.origin, f.zAxis, f.xAxis, KxAngle0To2Pi(gap.end - a),
                                  KxAngle0To2Pi(gap.start + a), box, true);
            if (s)
                return s;
            partial = false;
        }
        // With no partial surface, the x axis is turned to the middle of the gap, as far from the
        // boundary as the gap permits, before the full cylinder is built from it. For the gap from
        // 100 to 200 degrees that is a turn of 150.
        if (m > 1.0)
            TurnFrame(f, 0.5 * (gap.start + gap.end));
        return FullCyl(f, rho, box);
    }
    if (smallLoopBox) {
        // With no gap to use, a small loop lying across the x axis is moved off it by turning the
        // frame through twice its span, and at least 5 degrees. A loop centred on the axis with a
        // span of 4 degrees is turned by 8, and ends up between -10 and -6 degrees.
        const double w = KxBoxCornerSeamSpan(*smallLoopBox, ratio);
        if (w > 0.0 && w < 10.0 * kDeg)
            TurnFrame(f, std::max(2.0 * w, 5.0 * kDeg));
    }
    return FullCyl(f, rho, box);
}

KxrPTR<KxgeomBSPLsrf> KxCylBsplSrfForBdry(const KxframeREC& frame, double radius, const KxbdryLOOPS& loops,
                                          double ratio, Kxtolerances& tol)
{
    KxframeREC f = frame;
    // The origin has to move before M is built, since the boxes are measured in the moved frame
    // and the surface is built from that same frame.
    KxAxisOriginToBoundary(f.origin, f.zAxis, loops);
    const KxviewMATRIX M(f, true);
    std::vector<KxgeomBOX> boxes;
    KxgeomBOX box(3);
    double largest = 0.0;
    for (const KxbdryLOOP& l : loops.loops) {
        KxgeomBOX b(3);
        KxBdryLoopCrvBox(l, &M, b);
        if (!b.EmptyP()) {
            box.AddPt(b.min);
            box.AddPt(b.max);
        }
        largest = std::max(largest, b.MaxSide());
        boxes.push_back(b);
    }
    if (KxLoopsHaveClosedEdgeP(loops))
        return FullCyl(f, radius, box);
    // A loop counts as small when its box is under a hundredth of the largest one, so under 2
    // beside a loop of 200; the first such loop is taken. The pointer refers into the boxes
    // vector, which must not grow after this point.
    const KxgeomBOX* small = nullptr;
    if (boxes.size() >= 3)
        for (const KxgeomBOX& b : boxes)
            if (!b.EmptyP() && b.MaxSide() < 0.01 * largest) {
                small = &b;
                break;
            }
    bool partial = false;
    return KxCylRangeBsplSrf(f, radius, loops, box, small, ratio, partial, tol);
}

namespace
{

// The circular surface of an elliptic section scaled along y by minor / major; a
// circular kind becomes the elliptic kind with the form made by `form`.
template <class F>
KxrPTR<KxgeomBSPLsrf> Elliptic(KxrPTR<KxgeomBSPLsrf> srf, const KxframeREC& f, double a, double b,
                               int32_t circular, int32_t elliptic, F&& form)
{
    if (!srf)
        return nullptr;
    // The incoming surface has radius a in both directions, so scaling y by b / a gives it the
    // minor radius: with a = 10 and b = 4, a point at y = 10 goes to y = 4. It follows that a must
    // not be zero. The frame must be the unturned one, because its x and y are the axes of the
    // ellipse.
    ScaleNetAlongY(*srf, f, b / a);
    // When the radii agree to within 1e-10 the section is still a circle, so the circular kind and
    // form stay. The form callback runs only when the kind really changes.
    if (std::fabs(a - b) >= 1e-10 && srf->kind == circular) {
        srf->kind = elliptic;
        srf->SetAnalySrf(form(), true);
    }
    return srf;
}

} // namespace

KxrPTR<KxgeomBSPLsrf> KxEllCylBsplSrfForBdry(const KxframeREC& frame, double a, double b,
                                             const KxbdryLOOPS& loops, Kxtolerances& tol)
{
    KxframeREC f = frame;
    // The origin is moved here as well as in the circular builder, so that the scaling and the
    // analytic form use the same origin as the net. The second move then finds its foot next to
    // the origin and does nothing. Turns of the frame inside the circular builder are made on its
    // own copy and do not reach f.
    KxAxisOriginToBoundary(f.origin, f.zAxis, loops);
    return Elliptic(KxCylBsplSrfForBdry(f, a, loops, b / a, tol), f, a, b, KxgeomBSPLsrf::KIND_CYLINDER,
                    KxgeomBSPLsrf::KIND_LINEAR_REVOLUTION, [&] {
                        KxrPTR<KxellCYLINDER> e(new KxellCYLINDER);
                        e->flag = 0;
                        std::copy(f.origin, f.origin + 3, e->axisPt);
                        std::copy(f.xAxis, f.xAxis + 3, e->majorDir);
                        e->majorRadius = a;
                        e->minorRadius = b;
                        std::copy(f.zAxis, f.zAxis + 3, e->axis);
                        e->circDir = 0;
                        return KxrPTR<KxanalySRF>(e);
                    });
}

KxrPTR<KxgeomBSPLsrf> KxConeRangeBsplSrf(const KxframeREC& frame, double alpha, double r,
                                         const KxbdryLOOPS& loops, KxgeomBOX box, const KxgeomBOX& givenBox,
                                         bool extended, double ratio, bool& partial, Kxtolerances& tol)
{
    partial = false;
    KxframeREC f = frame;
    KxangleRANGE gap = KxangleRANGE::Empty();
    // With a given box and the quirk flag off the loops are not scanned, the gap stays empty and
    // the result is a full cone.
    if (givenBox.EmptyP() || KxSourceSystem().quirk) {
        KxangleINVSobj inv(f, &loops, r, nullptr, ratio);
        inv.ScanLoops();
        gap = KxAngleRangesLargestGap(inv.ranges);
    }
    if (!gap.EmptyP()) {
        box.WidenFlat();
        // The radius grows along +z from r at the origin.
        const double t = std::tan(alpha);
        const double rl = std::fabs(r + t * box.min[2]), rh = std::fabs(r + t * box.max[2]);
        // The partial cone needs a real radius at both ends of the box. With r = 5, a half angle
        // of 45 degrees and z from -5 to 10 the lower radius is 0, so the full cone is built with
        // its frame unturned. The margin is worked out with the larger of the two radii.
        if (std::min(rl, rh) > 1e-7) {
            double m = 0.0;
            const double a = KxAngleMargin(gap, 0.0, box, std::max(rl, rh), tol, &m);
            // An extended box reaches past the boundary, to the apex or to the given box's corner,
            // and such a cone keeps its full turn. The frame may still be turned into the gap
            // below.
            if (a >= 0.0 && !extended) {
                partial = true;
                KxrPTR<KxgeomBSPLsrf> s =
                    KxConeBsplSrfRange(r, alpha, f.origin, f.zAxis, f.xAxis, KxAngle0To2Pi(gap.end - a),
                                       KxAngle0To2Pi(gap.start + a), box, true);
                if (s)
                    return s;
                partial = false;
            }
            if (m > 1.0)
                TurnFrame(f, 0.5 * (gap.start + gap.end));
        }
    }
    return FullCone(f, alpha, r, box);
}

KxrPTR<KxgeomBSPLsrf> KxConeBsplSrfForBdry(const KxframeREC& frame, double alpha, double r,
                                           const KxbdryLOOPS& loops, const KxgeomBOX& givenBox, double ratio,
                                           Kxtolerances& tol)
{
    // The box is measured in the unshifted frame, because r is the radius at its origin and the
    // apex position below follows from it.
    const KxviewMATRIX M(frame, true);
    KxgeomBOX box(3);
    KxBdryCrvBox(loops, &M, box);
    bool extended = false;
    if (!givenBox.EmptyP()) {
        double c[3];
        givenBox.Corner(7, c);
        M.XformPt(c);
        box.AddPt(c);
        extended = true;
    } else {
        const double t = std::tan(alpha);
        // The radius r + t z vanishes at z = -r / t, so r = 5 with a half angle of 45 degrees puts
        // the apex at z = -5. A zero tangent has no apex, and the frame origin stands in to avoid
        // the division.
        const double apex[3] = {0.0, 0.0, t != 0.0 ? -r / t : 0.0};
        const bool inside = !box.EmptyP() && apex[0] >= box.min[0] && apex[0] <= box.max[0] &&
                            apex[1] >= box.min[1] && apex[1] <= box.max[1] && apex[2] >= box.min[2] &&
                            apex[2] <= box.max[2];
        double centre[3];
        box.Centre(centre);
        // A distant apex is left out so that it does not stretch the surface far beyond the face.
        // For a box with largest side 10 centred on the axis at z = 20, an apex at z = -5 is 25
        // away, under the limit of 50, and the box is grown to reach it.
        const bool far = std::sqrt(KxSqrDistance(apex, centre, 3)) >= 5.0 * box.MaxSide();
        if (!inside && !far) {
            box.AddPt(apex);
            extended = true;
        }
    }
    if (KxLoopsHaveClosedEdgeP(loops))
        return FullCone(frame, alpha, r, box);
    bool partial = false;
    return KxConeRangeBsplSrf(frame, alpha, r, loops, box, givenBox, extended, ratio, partial, tol);
}

KxrPTR<KxgeomBSPLsrf> KxEllConeBsplSrfForBdry(const KxframeREC& frame, double alpha, double a, double b,
                                              const KxbdryLOOPS& loops, const KxgeomBOX& givenBox,
                                              Kxtolerances& tol)
{
    const double c = b / a;
    return Elliptic(KxConeBsplSrfForBdry(frame, alpha, a, loops, givenBox, c, tol), frame, a, b,
                    KxgeomBSPLsrf::KIND_CONE, KxgeomBSPLsrf::KIND_ELLIPTIC_CONE, [&] {
                        KxrPTR<KxellCONE> e(new KxellCONE);
                        e->flag = 0;
                        std::copy(frame.origin, frame.origin + 3, e->basePt);
                        std::copy(frame.xAxis, frame.xAxis + 3, e->majorDir);
                        e->majorRadius = a;
                        e->minorRadius = b;
                        e->majorHalfAngle = alpha;
                        // The tangents, not the angles, are in the ratio b / a; this keeps the two
                        // radii in proportion at every height and gives both the same apex. A
                        // major half angle of 45 degrees with c = 0.5 gives about 26.6 degrees.
                        e->minorHalfAngle = std::atan(std::tan(alpha) * c);
                        // The radius grows along the frame's +z for a positive half angle, so the
                        // negated axis stored here points towards the apex.
                        KxScaleVector(e->axis, -1.0, frame.zAxis, 3);
                        e->circDir = 0;
                        return KxrPTR<KxanalySRF>(e);
                    });
}

// ---------------------------------------------------------------------------
// Spheres

namespace
{

// One trial choice of sphere axis: the frame whose z is that axis, the range of angles about it
// that may be left out, and whether the scan reported the boundary as near the axis.
struct SphereCandidate {
    KxframeREC frame;
    KxangleRANGE gap = KxangleRANGE::Empty();
    bool nearAxis = false;
};

SphereCandidate Invert(const KxframeREC& f, const KxbdryLOOPS& loops, double radius)
{
    SphereCandidate c{f};
    KxangleINVSobj inv(f, &loops, radius, nullptr, 1.0);
    inv.ScanLoops();
    c.gap = KxAngleRangesGapToOmit(inv.ranges, inv.maxGapAngle);
    c.nearAxis = inv.nearAxis;
    return c;
}

// The complement of the gap, which is the arc the boundary occupies. The start is brought into one
// turn but the end may pass 360 degrees: a gap from 100 to 200 becomes 200 to 460. An empty gap
// keeps the whole turn.
KxangleRANGE KeptRange(const KxangleRANGE& g)
{
    if (g.EmptyP())
        return KxangleRANGE(0.0, KxTWO_PI);
    const double w = KxAngle0To2Pi(g.end);
    return KxangleRANGE(w, w + KxTWO_PI - (g.end - g.start));
}

} // namespace

// Tests a range of polar angles, which may run past a full turn, against bands of 5 degrees either
// side of 0 and 180. Touching a band counts as a hit, so 10 to 170 degrees passes while 5 to 90
// does not. Normalize can yield two pieces, and both are tested.
bool KxRangeClearOfPolesP(const KxangleRANGE& range)
{
    KxangleRANGE a = KxangleRANGE::Empty(), b = KxangleRANGE::Empty();
    range.Normalize(a, b);
    const double bands[3][2] = {{0.0, 5.0 * kDeg}, {175.0 * kDeg, 185.0 * kDeg}, {355.0 * kDeg, KxTWO_PI}};
    for (const KxangleRANGE* p : {&a, &b}) {
        if (p->EmptyP())
            continue;
        for (const auto& band : bands)
            if (p->start <= band[1] && p->end >= band[0])
                return false;
    }
    return true;
}

// Takes the axis with the shortest kept arc, the lower index winning a tie, and accepts it up to
// 170 degrees. Lengths of 200, 160 and 180 give index 1, accepted. If the shortest is longer than
// that, the result is the first axis not flagged near, or 0 when all three are flagged, and
// accepted is false.
int KxPickSphereAxis(const bool* nearFlags, const double* lengths, bool& accepted)
{
    int i = 0;
    for (int k = 1; k < 3; ++k)
        if (lengths[k] < lengths[i])
            i = k;
    accepted = !(lengths[i] > 170.0 * kDeg);
    if (!accepted) {
        i = 0;
        for (int k = 0; k < 3; ++k)
            if (!nearFlags[k]) {
                i = k;
                break;
            }
    }
    return i;
}

namespace
{

// The settings shared by the tests on one sphere. It holds references to the loops and the
// tolerances, so it must not outlive them.
struct SphereCtx {
    const KxbdryLOOPS& loops;
    double radius;
    Kxtolerances& tol;
    bool quirk;

    bool ThinP(const KxangleRANGE& g) const
    {
        // A gap this long means that the boundary takes up less than 1 degree of turn about the
        // axis, or less than 10 with the quirk flag on.
        return !g.EmptyP() && g.Length() > (quirk ? 350.0 : 359.0) * kDeg;
    }
    double Margin(const KxangleRANGE& g) const { return KxAngleMarginForLoops(g, 0.0, loops, radius, tol); }
    static KxangleRANGE Placed(const KxangleRANGE& k)
    {
        // A range that starts in the second half turn is mirrored, since an angle and its negative
        // are the same distance from the pole. So 200 to 300 degrees becomes 60 to 160.
        if (k.start < KxPI)
            return k;
        const double u = KxAngle0To2Pi(-k.end);
        return KxangleRANGE(u, u + (k.end - k.start));
    }
    // The polar-angle range from the gaps about the two other axes.
    void LatRange(const KxangleRANGE& g1, const KxangleRANGE& g2, KxangleRANGE& P) const
    {
        // The first gap is measured from the pole of the chosen frame, so its angles are polar
        // angles already. If it is thin it decides alone: the second gap is not tried even when
        // the margin or the pole test fails. P is written only on success, so the caller must pass
        // it in empty.
        if (ThinP(g1)) {
            const double m = Margin(g1);
            if (m > 0.0) {
                const double w = KxAngle0To2Pi(g1.end - m);
                const KxangleRANGE k(w, w + KxTWO_PI - g1.Length() + 2.0 * m);
                if (KxRangeClearOfPolesP(k))
                    P = Placed(k);
            }
            return;
        }
        if (!ThinP(g2))
            return;
        const double m = Margin(g2);
        if (m <= 0.0)
            return;
        KxangleRANGE c = KeptRange(g2);
        // The second gap is measured from the equator of the chosen frame, so the polar angle is
        // 90 degrees minus it and the ends change places. A kept arc of 20 to 20.5 degrees becomes
        // 69.5 to 70, and a margin of 2 then widens it to 67.5 to 72.
        c = KxangleRANGE(KxPI / 2.0 - c.end, KxPI / 2.0 - c.start);
        const double w = KxAngle0To2Pi(c.start - m);
        const KxangleRANGE k(w, w + c.Length() + 2.0 * m);
        if (KxRangeClearOfPolesP(k))
            P = Placed(k);
    }
};

// Stands for a gap still to be measured. It is far longer than a real angle, which is how MarkerP
// recognises it, and it must not reach the surface builder as a range.
const KxangleRANGE kMarker(0.0, DBL_MAX / 2.0);

// Some seam use of the loops runs along one meridian of the frame (its points away from the axis
// all lie in one half-plane through it) from one side of the equator to the other: the face goes
// round the frame's own axis, and the frame's parametrisation has its seam where the face has its
// seam edge. A seam run within one hemisphere can be a cap's, whose own seam lies elsewhere.
bool SeamOnMeridianP(const KxframeREC& f, double radius, const KxbdryLOOPS& loops)
{
    constexpr int kSteps = 16;
    for (const KxbdryLOOP& loop : loops.loops)
        for (const KxbdryUSE& use : loop.uses) {
            if (!use.seam || !use.crv || use.sense == -1)
                continue;
            const double t0 = use.crv->RangeStart(), t1 = use.crv->RangeEnd();
            double ref[2] = {0.0, 0.0};
            double zLow = HUGE_VAL, zHigh = -HUGE_VAL;
            bool have = false, along = true;
            for (int i = 0; i <= kSteps && along; ++i) {
                double p[3], d[3];
                if (use.crv->EvalDerivs(t0 + (t1 - t0) * i / kSteps, 0, p, false, false) != 0) {
                    along = false;
                    break;
                }
                KxSubVectors(d, p, f.origin, 3);
                const double x = KxDotProduct(d, f.xAxis, 3), y = KxDotProduct(d, f.yAxis, 3);
                const double rho = std::hypot(x, y), z = KxDotProduct(d, f.zAxis, 3);
                zLow = std::min(zLow, z);
                zHigh = std::max(zHigh, z);
                // Close to the axis the direction round it is meaningless, so the half-plane test
                // is skipped. The height has been recorded by then, and a point at a pole still
                // counts towards crossing the equator.
                if (rho <= 1e-6 * radius)
                    continue; // at a pole
                if (!have) {
                    ref[0] = x / rho;
                    ref[1] = y / rho;
                    have = true;
                } else {
                    // The cross product bounds the sine of the angle to the first direction found.
                    // It also vanishes on the opposite half-plane, so the dot product must be
                    // positive: against a reference of (1, 0), the point (-5, 0) is turned down.
                    along = std::fabs(ref[0] * y - ref[1] * x) <= 1e-6 * rho && ref[0] * x + ref[1] * y > 0.0;
                }
            }
            if (along && have && zLow < -1e-6 * radius && zHigh > 1e-6 * radius)
                return true;
        }
    return false;
}

// A seam use of the loops that runs from one of its ends along a single meridian about that end
// (its points away from the line through the centre and that end all lie in one half-plane
// through it): the face is a cap about that point, closed round it by its seam edge, as a
// modeller that keeps its seams writes a cap. The frame made from it has its pole there (on the
// side of the given frame's axis) and its seam meridian on the seam edge, so the parametrisation
// has its seam where the face has its seam edge; any other frame would leave that edge inside the
// parameter range, where its two uses meet as a slit. False when no seam use runs so.
bool FrameFromPolarSeam(const KxframeREC& f, double radius, const KxbdryLOOPS& loops, KxframeREC& out)
{
    constexpr int kSteps = 16;
    const double tol = 1e-6 * radius;
    // The vertices the loops' other edges reach: a seam edge's end among them is no pole.
    std::set<const void*> reached;
    for (const KxbdryLOOP& loop : loops.loops)
        for (const KxbdryUSE& use : loop.uses)
            if (!use.seam && use.crv && use.sense != -1) {
                reached.insert(use.startVtx);
                reached.insert(use.endVtx);
            }
    for (const KxbdryLOOP& loop : loops.loops)
        for (const KxbdryUSE& use : loop.uses) {
            if (!use.seam || !use.crv || use.sense == -1 || !use.startVtx || !use.endVtx ||
                use.startVtx == use.endVtx)
                continue;
            const double t0 = use.crv->RangeStart(), t1 = use.crv->RangeEnd();
            double pts[kSteps + 1][3];
            bool evaluated = true;
            for (int i = 0; i <= kSteps && evaluated; ++i) {
                double p[3];
                evaluated = use.crv->EvalDerivs(t0 + (t1 - t0) * i / kSteps, 0, p, false, false) == 0;
                KxSubVectors(pts[i], p, f.origin, 3);
            }
            if (!evaluated)
                continue;
            for (const int end : {0, kSteps}) {
                // The use's vertex at this end of its curve must be reached by seam uses only.
                const void* vtx = (end == 0) == (use.sense == 0) ? use.startVtx : use.endVtx;
                // For sense 0 the curve runs from the use's start vertex to its end vertex, and
                // otherwise the other way, so the vertex was picked from both the curve end and
                // the sense.
                if (reached.count(vtx) != 0)
                    continue;
                double axis[3];
                // The candidate pole must lie on the sphere itself. The offset from the centre
                // then gives the axis direction once it is normalised.
                if (std::fabs(KxVecLength(pts[end], 3) - radius) > tol || KxNormalize(axis, pts[end], 3) != 0)
                    continue;
                double ref[3] = {0.0, 0.0, 0.0};
                bool have = false, along = true;
                for (int i = 0; i <= kSteps && along; ++i) {
                    double w[3];
                    std::copy_n(pts[i], 3, w);
                    KxAddScaled(w, -KxDotProduct(w, axis, 3), axis, 3);
                    const double rho = KxVecLength(w, 3);
                    if (rho <= tol)
                        continue; // at the pole
                    if (!have) {
                        KxNormalize(ref, w, 3);
                        have = true;
                        continue;
                    }
                    double c[3];
                    KxCrossProduct(c, ref, w);
                    along = KxVecLength(c, 3) <= 1e-6 * rho && KxDotProduct(ref, w, 3) > 0.0;
                }
                if (!along || !have)
                    continue;
                // Reversing the axis puts the same point at the opposite pole and leaves the
                // half-plane of the seam edge as it was, so ref remains valid.
                if (KxDotProduct(axis, f.zAxis, 3) < 0.0)
                    for (double& a : axis)
                        a = -a;
                KxFrameFromAxes(out, f.origin, axis, ref);
                // The first seam end that qualifies decides. If its frame cannot be made
                // orthonormal the result is false although out has been written, so the caller
                // passes a separate frame and copies it on success.
                return KxFrameOrthonormalize(out) == 0;
            }
        }
    return false;
}

bool MarkerP(const KxangleRANGE& g)
{
    return !g.EmptyP() && g.end - g.start >= DBL_MAX / 10.0;
}

} // namespace

// Chooses a sphere axis for a single loop, writes it into the frame and returns the range of
// angles about it to leave out, with P as the range of polar angles when one is found. An empty
// result asks for a full sphere on the resulting frame; with several loops the frame is left
// alone.
KxangleRANGE KxSphereAxisAndRanges(KxframeREC& frame, double radius, const KxbdryLOOPS& loops,
                                   KxangleRANGE& P, Kxtolerances& tol)
{
    if (loops.Count() != 1)
        return KxangleRANGE::Empty();
    const SphereCtx ctx{loops, radius, tol, KxSourceSystem().quirk};
    const bool quirk = ctx.quirk;
    // The three candidates take z, y and x of the given frame as their axis, in a cycle: the x
    // axis of each one is the pole of the one before it. LatRange depends on this order when it
    // reads one candidate's gap as polar angles of another.
    KxframeREC fB, fC;
    KxFrameFromAxes(fB, frame.origin, frame.yAxis, frame.zAxis);
    KxFrameFromAxes(fC, frame.origin, frame.xAxis, frame.yAxis);

    const SphereCandidate A = Invert(frame, loops, radius);
    enum { UNDECIDED, CAND_A, CAND_B, THIN_C } h = UNDECIDED;
    auto settle = [&](const SphereCandidate& c) {
        frame = c.frame;
        return c.gap;
    };
    // A candidate away from its axis whose gap takes a margin: with the habit, a gap of at most
    // 350 degrees settles it; otherwise a thin gap decides for it.
    auto consider = [&](const SphereCandidate& c, decltype(h) mark) {
        if (h != UNDECIDED || c.nearAxis || !(ctx.Margin(c.gap) > 0.0))
            return false;
        // With the quirk flag on, a gap of 200 degrees with a positive margin settles the axis at
        // once and later candidates are not scanned. With it off, the same gap decides nothing,
        // and the choice falls to the arc lengths further down.
        if (quirk && (c.gap.EmptyP() || c.gap.Length() <= 350.0 * kDeg))
            return true;
        if (quirk || ctx.ThinP(c.gap))
            h = mark;
        return false;
    };
    if (consider(A, CAND_A))
        return settle(A);
    const SphereCandidate B = Invert(fB, loops, radius);
    if (consider(B, CAND_B))
        return settle(B);
    const SphereCandidate C = Invert(fC, loops, radius);
    if (h == UNDECIDED && !C.nearAxis && ctx.Margin(C.gap) > 0.0) {
        if (ctx.ThinP(C.gap))
            h = THIN_C;
        else if (quirk)
            return settle(C);
    }
    auto decided = [&](const SphereCandidate& c, const KxangleRANGE& g1, const KxangleRANGE& g2) {
        ctx.LatRange(g1, g2, P);
        KxangleRANGE G = settle(c);
        // Without the quirk flag a thin gap is used only together with a polar range. If LatRange
        // found none the gap is dropped, but the chosen frame is kept for the full sphere.
        if (!quirk && P.EmptyP())
            G = KxangleRANGE::Empty();
        return G;
    };
    // The gaps are passed in cyclic order after the chosen candidate: first the one measured from
    // its pole, then the one measured from its equator. Swapping them would give wrong polar
    // angles.
    switch (h) {
    case CAND_A:
        return decided(A, B.gap, C.gap);
    case CAND_B:
        return decided(B, C.gap, A.gap);
    case THIN_C:
        return decided(C, A.gap, B.gap);
    case UNDECIDED:
        break;
    }
    const SphereCandidate* cands[3] = {&A, &B, &C};
    KxangleRANGE kept[3];
    double lengths[3];
    bool nears[3];
    for (int k = 0; k < 3; ++k) {
        kept[k] = KeptRange(cands[k]->gap);
        lengths[k] = kept[k].Length();
        nears[k] = cands[k]->nearAxis;
    }
    bool accepted = false;
    const int i = KxPickSphereAxis(nears, lengths, accepted);
    if (accepted) {
        const KxframeREC& v = cands[i]->frame;
        const double t = 0.5 * (kept[i].start + kept[i].end);
        double d[3];
        // The new axis is at right angles to the middle of the kept arc, which puts the boundary
        // round the new equator. An arc of at most 170 degrees reaches 85 either side of its
        // middle, so both new poles, at 90, stay at least 5 degrees outside it.
        KxLinComb2(d, -std::sin(t), v.xAxis, std::cos(t), v.yAxis, 3);
        // The origin is copied out because the call below writes to the frame that holds it.
        const double centre[3] = {frame.origin[0], frame.origin[1], frame.origin[2]};
        KxFrameFromOriginZ(frame, centre, d);
        return quirk ? kMarker : KxangleRANGE::Empty();
    }
    frame = cands[i]->frame;
    return KxangleRANGE::Empty();
}

KxrPTR<KxgeomBSPLsrf> KxSphereBsplSrfForBdry(const KxframeREC& frame, double radius, const KxbdryLOOPS& loops,
                                             const KxgeomBOX& givenBox, Kxtolerances& tol)
{
    if (!KxFrameValidP(frame))
        return nullptr;
    KxframeREC f = frame;
    bool allSplit = true;
    const KxbdryLOOPS work = KxBdrySplitAtSeams(loops, allSplit);
    // The lambda captures f by reference, so it builds on whatever frame f holds when it is
    // called, including the changes made further down.
    auto full = [&]() { return KxSphereBsplSrf(f.origin, f.zAxis, f.xAxis, radius, tol); };
    if (work.EmptyP() || !allSplit || SeamOnMeridianP(f, radius, loops))
        return full();
    KxframeREC polar;
    if (FrameFromPolarSeam(f, radius, loops, polar)) {
        f = polar;
        return full();
    }
    KxangleRANGE P = KxangleRANGE::Empty();
    KxangleRANGE G = KxSphereAxisAndRanges(f, radius, work, P, tol);
    if (!G.EmptyP()) {
        // The axis has just been changed, so the gap about it is not known yet and is measured
        // here in the new frame. It can turn out empty, and then no partial sphere is tried.
        if (MarkerP(G)) {
            KxangleINVSobj inv(f, &work, radius, nullptr, 1.0);
            inv.ScanLoops();
            G = KxAngleRangesGapToOmit(inv.ranges, inv.maxGapAngle);
        }
        const double m = G.EmptyP() ? -1.0 : KxAngleMarginForLoops(G, 0.0, work, radius, tol);
        if (m > 0.0) {
            // As on the cylinder, the kept arc runs from the end of the gap round to its start
            // with a margin at both ends. If the builder returns null the code goes on to a full
            // sphere on the chosen axis.
            KxrPTR<KxgeomBSPLsrf> s =
                KxSphereBsplSrfRange(f.origin, f.zAxis, f.xAxis, radius, KxAngle0To2Pi(G.end - m),
                                     KxAngle0To2Pi(G.start + m), P.start, P.end, tol);
            if (s)
                return s;
        }
    }
    if (givenBox.EmptyP()) {
        const KxviewMATRIX M(f, true);
        KxgeomBOX box(3);
        KxBdryCrvBox(work, &M, box);
        double c[3], n[3], len = 0.0;
        box.Centre(c);
        // The vector n points from the sphere's centre to the middle of the boundary box, in frame
        // coordinates. The frame is left alone if that middle is practically at the centre, or if
        // the x axis already points away from it to within about 26 degrees (cosine 0.9).
        if (!box.EmptyP() && KxNormalizeLen(n, c, &len, 3) == 0 && len > 1e-6 && -n[0] < 0.9) {
            double q[3], qq[3], r[3], rr[3];
            KxLinComb3(qq, -n[0], f.xAxis, -n[1], f.yAxis, -n[2], f.zAxis, 3);
            KxNormalize(q, qq, 3);
            KxCrossProduct(rr, f.zAxis, q);
            // When the wanted x direction is parallel to the old z axis there is no cross product
            // to build y from, and the frame stays. Otherwise x points away from the boundary and
            // z is rebuilt last, after the old z has served its purpose.
            if (KxVecLength(rr, 3) > 1e-6) {
                KxNormalize(r, rr, 3);
                std::copy(q, q + 3, f.xAxis);
                std::copy(r, r + 3, f.yAxis);
                KxCrossProduct(f.zAxis, q, r);
            }
        }
    }
    return full();
}

// ---------------------------------------------------------------------------
// Seams

namespace
{

bool FullTurnP(const KxgeomBSPLsrf& srf, int dir)
{
    return std::fabs(srf.RangeEnd(dir) - srf.RangeStart(dir) - 2.0 * KxPI) < 1e-9;
}

// A whole ring torus made again with both seams, round the axis and round the tube, through the
// point: the tube circle there starts at the point. The parameters keep their directions, so the
// face keeps its side. False, and the surface as it was, when the new one does not fit it.
bool TorusSeamsOntoPoint(KxgeomBSPLsrf& srf, const Kxtorus& t, const double* point, Kxtolerances& tol)
{
    const double R = t.majorRadius, r = t.minorRadius;
    double D[3], radial[3], X[3], tube[3], T[3];
    // Only a ring torus is handled: the tube must stay clear of the axis, or the direction from
    // the axis to the tube centre would not identify one tube circle.
    if (!(r > 0.0) || !(R > r + 1e-6) || KxNormalize(D, t.axis, 3) != 0)
        return false;
    KxSubVectors(radial, point, t.centre, 3);
    KxAddScaled(radial, -KxDotProduct(radial, D, 3), D, 3);
    if (KxNormalize(X, radial, 3) != 0)
        return false;
    double Pc[3];
    KxVecAddScaled(Pc, t.centre, R, X, 3);
    KxSubVectors(tube, point, Pc, 3);
    if (KxNormalize(T, tube, 3) != 0)
        return false;
    // X is the direction from the axis to the point and T the direction from the tube's centre to
    // it, so the new parameter ranges begin at the point. With the centre at 0, axis z, R = 10, r
    // = 3 and the point (10, 0, 3), X is (1, 0, 0) and T is (0, 0, 1).
    KxrPTR<KxgeomBSPLsrf> fresh = KxTorusBsplSrf(t.centre, D, X, T, R, r);
    if (!fresh)
        return false;
    double uv[2], q[3], dist = DBL_MAX, was[9], now[9];
    if (KxProjectPtToSrf(srf, point, uv, q, dist, tol) != 0 ||
        srf.EvalDerivs(uv[0], uv[1], 1, was, nullptr, false) != 0)
        return false;
    // Compares the two parameter directions with those of the old surface at the point. Less than
    // 0.9 in absolute cosine means they do not correspond; a negative cosine means the direction
    // must be reversed. The new surface is evaluated again on each pass because a reversal changes
    // it.
    for (int k = 0; k < 2; ++k) {
        if (fresh->EvalDerivs(fresh->RangeStart(0), fresh->RangeStart(1), 1, now, nullptr, false) != 0)
            return false;
        const double* a = was + 3 * (k + 1);
        const double* b = now + 3 * (k + 1);
        const double cosine =
            KxDotProduct(a, b, 3) / std::max(KxVecLength(a, 3) * KxVecLength(b, 3), DBL_MIN);
        if (std::fabs(cosine) < 0.9)
            return false;
        if (cosine < 0.0)
            k == 0 ? fresh->ReverseU() : fresh->ReverseV();
    }
    // The old surface is overwritten in place, so the new net must agree with it in size, degree
    // and stride.
    for (int k = 0; k < 2; ++k)
        if (fresh->Knots(k).n != srf.Knots(k).n || fresh->Knots(k).degree != srf.Knots(k).degree)
            return false;
    if (fresh->Stride() != srf.Stride())
        return false;
    // The copy is taken before the overwrite. The change stands only if the point then projects
    // onto an end of both parameter ranges to within 1e-6; otherwise the old data is put back.
    KxrPTR<KxgeomBSPLsrf> keep = srf.Clone();
    srf.CopyData(*fresh);
    srf.ClearBreakpoints();
    srf.ClearCaches();
    if (KxProjectPtToSrf(srf, point, uv, q, dist, tol) == 0) {
        bool both = true;
        for (int k = 0; k < 2; ++k)
            both = both && (uv[k] - srf.RangeStart(k) < 1e-6 || srf.RangeEnd(k) - uv[k] < 1e-6);
        if (both)
            return true;
    }
    srf.CopyData(*keep);
    srf.ClearBreakpoints();
    srf.ClearCaches();
    return false;
}

} // namespace

// Turns a surface about its own axis until its seam passes through the point. It returns true at
// once if the point is on the seam already, and false when there is no known axis or no direction
// that is a full turn. A turn that misses the point is undone.
bool KxTurnSeamOntoPoint(KxgeomBSPLsrf& srf, const double* point, Kxtolerances& tol)
{
    const double* axisPt = nullptr;
    const double* axis = nullptr;
    if (const auto* c = dynamic_cast<const KxcirCYLINDER*>(srf.analy.get())) {
        axisPt = c->axisPt;
        axis = c->axis;
    } else if (const auto* k = dynamic_cast<const KxcirCONE*>(srf.analy.get())) {
        axisPt = k->basePt;
        axis = k->axis;
    } else if (const auto* s = dynamic_cast<const Kxsphere*>(srf.analy.get())) {
        axisPt = s->centre;
        axis = s->axis;
    } else if (const auto* t = dynamic_cast<const Kxtorus*>(srf.analy.get())) {
        // On a whole torus the seam round the tube goes through the point as well.
        if (FullTurnP(srf, 0) && FullTurnP(srf, 1) && TorusSeamsOntoPoint(srf, *t, point, tol))
            return true;
        axisPt = t->centre;
        axis = t->axis;
    } else if (const auto* r = dynamic_cast<const KxrevolveSRF*>(srf.analy.get())) {
        axisPt = r->axisPt;
        axis = r->axis;
    } else {
        return false;
    }
    // The axis is copied: turning the surface turns its analytic form too.
    double P[3], D[3];
    std::copy_n(axisPt, 3, P);
    if (KxNormalize(D, axis, 3) != 0)
        return false;
    const auto project = [&](double* uv) {
        double q[3], dist = DBL_MAX;
        return KxProjectPtToSrf(srf, point, uv, q, dist, tol) == 0;
    };
    double uv[2];
    if (!project(uv))
        return false;
    // The direction that runs round the axis: a full turn of parameter whose derivative at the
    // point follows the turn best.
    double derivs[9], radial[3], turn[3];
    if (srf.EvalDerivs(uv[0], uv[1], 1, derivs, nullptr, false) != 0)
        return false;
    KxSubVectors(radial, point, P, 3);
    // This is the direction the point moves in when turned about the axis, and its length is the
    // distance from the axis. For a point on the axis it is zero, and the test against half its
    // length below then gives up.
    KxCrossProduct(turn, D, radial);
    int dir = -1;
    double best = -1.0;
    for (int k = 0; k < 2; ++k) {
        const double* Sk = derivs + 3 * (k + 1);
        const double len = KxVecLength(Sk, 3);
        if (std::fabs(srf.RangeEnd(k) - srf.RangeStart(k) - 2.0 * KxPI) > 1e-9 || !(len > 0.0))
            continue;
        // Dividing by the derivative's length removes the speed of the parameter, leaving the
        // turn's length times the cosine between them. At distance 5 a direction along the turn
        // scores 5 and one across it 0, so the later limit of one half allows up to 60 degrees.
        const double along = std::fabs(KxDotProduct(Sk, turn, 3)) / len;
        if (along > best) {
            best = along;
            dir = k;
        }
    }
    if (dir < 0)
        return false;
    const double t0 = srf.RangeStart(dir), t1 = srf.RangeEnd(dir);
    const auto onSeam = [&](const double* at) { return at[dir] - t0 < 1e-6 || t1 - at[dir] < 1e-6; };
    if (onSeam(uv))
        return true;
    // The full turn of parameter runs across the turn about the axis (the section of a bend that
    // covers only part of the turn): no turn about the axis moves its seam.
    if (!(best > 0.5 * KxVecLength(turn, 3)))
        return false;
    // The turn about the axis that carries the seam point of the point's parallel onto it.
    double S[3];
    // Only the parameter round the axis is set to its start. The other keeps the point's value, so
    // S lies on the same parallel as the point.
    uv[dir] = t0;
    srf.EvalDerivs(uv[0], uv[1], 0, S, nullptr, false);
    double a[3], b[3], c[3];
    KxSubVectors(a, S, P, 3);
    KxSubVectors(b, point, P, 3);
    KxAddScaled(a, -KxDotProduct(a, D, 3), D, 3);
    KxAddScaled(b, -KxDotProduct(b, D, 3), D, 3);
    KxCrossProduct(c, a, b);
    // With the parts along the axis removed, this is the signed angle from the seam point to the
    // target. For an axis along z, a = (1, 0, 0) and b = (0, 1, 0) give atan2(1, 0), a turn of 90
    // degrees.
    const double angle = std::atan2(KxDotProduct(c, D, 3), KxDotProduct(a, b, 3));
    KxrPTR<KxgeomBSPLsrf> keep = srf.Clone();
    srf.Transform(KxviewMATRIX(P, D, angle));
    if (project(uv) && onSeam(uv))
        return true;
    // The analytic form was turned together with the surface, so it is restored along with the
    // net.
    srf.CopyData(*keep);
    srf.analy = keep->analy;
    srf.ClearCaches();
    return false;
}
