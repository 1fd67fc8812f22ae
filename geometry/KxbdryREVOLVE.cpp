// Bounded surfaces of revolution and extrusion, and bounded tori (see KxbdrySRF.h).
#include "geometry/KxbdrySRF.h"

#include "geometry/KxangleINVS.h"
#include "geometry/KxanalyTYPE.h"
#include "geometry/KxbdryLOOPS.h"
#include "geometry/KxcrvCLOSE.h"
#include "geometry/KxcrvPROJECT.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxanalyFORMS.h"
#include "geometry/KxbsplARC.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxbsplREVOLVE.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxframeREC.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxgeomPRIM.h"
#include "foundation/KxsourceSYSTEM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "foundation/KxviewMATRIX.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace
{

// Radians in one degree, so that the angle limits below can be read in degrees.
constexpr double kDeg = KxPI / 180.0;

// The curve between lo and hi when that is a small part of it: the part widened
// by 20%, clamped to the curve's range and at least 400 knot tolerances long.
// The curve itself when the part is not small; null for a point curve.
KxrPTR<KxgeomBSPLcrv> SubCrvSmall(const KxgeomBSPLcrv& c, double lo, double hi)
{
    // A point curve has no length to cut. KxRevolveTrimProfileForBdry passes this null on as its
    // own failure.
    if (c.form == KxgeomBSPLcrv::FORM_POINT)
        return nullptr;
    const double g = 1e-8;
    const double a = c.RangeStart(), b = c.RangeEnd();
    KxrPTR<KxgeomBSPLcrv> self(new KxgeomBSPLcrv(c));
    // Written as a negated >=, the middle test also turns away a NaN length. On a curve ranging 0
    // to 10 a part 2 to 2.4 passes (0.4 is at most 0.5) and becomes 1.92 to 2.48, since the 20% is
    // added at each end; a part 2 to 3 returns the whole curve.
    if (b - a < 100.0 * g || !(hi - lo >= 1e-10) || hi - lo > 0.05 * (b - a))
        return self;
    const double w = 0.2 * (hi - lo);
    lo = std::max(a, lo - w);
    hi = std::min(b, hi + w);
    // A very short part is rebuilt round its middle, 200 tolerances to each side. hi is measured
    // from the clamped lo, so a part at the start of the curve grows forward instead of losing the
    // half that falls outside.
    if (hi - lo < 400.0 * g) {
        const double m = 0.5 * (lo + hi);
        lo = std::max(a, m - 200.0 * g);
        hi = std::min(b, lo + 400.0 * g);
    }
    KxrPTR<KxgeomBSPLcrv> part = c.SubCrv(lo, hi);
    // A failed cut is no error: the whole curve still covers the part asked for.
    return part ? part : self;
}

void AxisSecondPt(const double* A, const double* D, double* B)
{
    // The revolution builder takes the axis as two points, not as a point and a direction.
    KxAddVectors(B, A, D, 3);
}

// The walk runs along a parallel: a circle or arc about the axis, at one height and one distance
// from it.
bool ParallelP(const KxaxisWALK& w)
{
    // The limit is relative for circles larger than 1 and absolute below that: at a distance of
    // 200 from the axis, height and radius may each vary by 2e-3. A curve lying on the axis has
    // far 0 and is no parallel.
    return w.far > 0.0 && std::max(w.height, w.radius) <= 1e-5 * std::max(1.0, w.far);
}

// Some loop goes all the way round the axis of the frame along one edge: a closed edge that winds
// round it, or a seam edge other than a parallel (a meridian, whole or in part, whose two uses
// bound the face on both sides of one angle). A closed edge beside the axis (the circle at the
// end of a bend) and a seam along a parallel that stops short of a turn (the line the section's
// seam sweeps along the bend) do not.
bool LoopsGoRoundAxisP(const KxbdryLOOPS& loops, const KxframeREC& f)
{
    for (const KxbdryLOOP& l : loops.loops)
        for (const KxbdryUSE& u : l.uses) {
            if (u.sense == -1 || !u.crv || !(u.closed || u.seam))
                continue;
            KxaxisWALK w;
            // A curve that cannot be walked counts as going round. The callers then build the full
            // turn, which leaves nothing of the face out.
            if (!KxWalkAboutAxis(*u.crv, f, w))
                return true;
            // A closed curve comes back to its own angle, so its turn is near 0 when it lies
            // beside the axis and near 2 pi or more when it winds round it. Half a turn separates
            // the two cases despite sampling error.
            if ((u.closed && std::fabs(w.turn) > KxPI) || (u.seam && !ParallelP(w)))
                return true;
        }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------
// Revolutions

KxrPTR<KxgeomBSPLsrf> KxRevolveBsplSrfForBdry(const KxgeomBSPLcrv& profile, const double* axisPt,
                                              const double* axisDir, const KxbdryLOOPS& loops,
                                              const KxviewMATRIX* xf, Kxtolerances& tol, double uStart,
                                              double uEnd)
{
    // The turn is chosen in steps: the whole turn (or the given range) when there are no loops or
    // they go round the axis; else the turn without the largest stretch of angle the boundary
    // leaves free; else, when that cannot be cut, the given range or a whole turn with its seam in
    // the free stretch.
    double B[3];
    AxisSecondPt(axisPt, axisDir, B);
    // DBL_MAX for uEnd means that no range was given; uStart is then ignored.
    const bool given = uEnd != DBL_MAX;
    KxframeREC f;
    const bool framed = KxFrameFromOriginZ(f, axisPt, axisDir) == 0;
    // The order of the tests matters: LoopsGoRoundAxisP needs a valid frame, so without one a
    // closed edge alone is enough to take this branch.
    if (loops.EmptyP() || (KxLoopsHaveClosedEdgeP(loops) && (!framed || LoopsGoRoundAxisP(loops, f))))
        return KxRevolveCrvToBsplSrf(profile, axisPt, B, given ? uStart : 0.0, given ? uEnd : KxTWO_PI,
                                     false);
    if (!framed)
        return nullptr;
    double e = 0.0;
    if (!KxAxisFrameToFarthestCtlpt(f, profile, e))
        return nullptr;
    // The angle the profile itself takes up about the axis, 0 when it is not measured. A profile
    // whose own ranges leave a largest gap of 330 degrees has a width of 30. The margin below
    // needs it because a profile that is not in one half-plane shifts the swept angles.
    double width = 0.0;
    if (!KxSourceSystem().quirk) {
        KxangleINVSobj own(f, nullptr, e, xf, 1.0);
        own.AddCrv(profile);
        own.Finish();
        if (!own.ranges.empty())
            width = KxTWO_PI - KxAngleRangesLargestGap(own.ranges).Length();
    }
    KxangleINVSobj inv(f, &loops, e, xf, 1.0);
    // The scan must come first: it fills the ranges and maxGapAngle that the next line reads.
    inv.ScanLoops();
    const KxangleRANGE G = KxAngleRangesGapToOmit(inv.ranges, inv.maxGapAngle);
    if (!G.EmptyP()) {
        const double m = KxAngleMarginForLoops(G, width, loops, e, tol);
        // A negative margin means that the gap cannot be cut. Otherwise the surface starts m
        // before the end of the gap and stops m after its start: a gap from 90 to 270 degrees with
        // a margin of 10 gives a surface from 260 on through 0 to 100.
        if (m >= 0.0) {
            KxrPTR<KxgeomBSPLsrf> s = KxRevolveCrvToBsplSrf(profile, axisPt, B, KxAngle0To2Pi(G.end - m),
                                                            KxAngle0To2Pi(G.start + m), true);
            // When the cut surface cannot be built, the uncut one below is tried.
            if (s)
                return s;
        }
    }
    double a0 = uStart, a1 = uEnd;
    if (!given) {
        if (G.EmptyP()) {
            a0 = 0.0;
            a1 = KxTWO_PI;
        } else {
            // A gap that was not cut still serves for the seam: starting at its middle keeps the
            // seam off the boundary.
            a0 = G.Middle();
            a1 = a0 + KxTWO_PI - 1e-15;
        }
    }
    return KxRevolveCrvToBsplSrf(profile, axisPt, B, a0, a1, false);
}

KxrPTR<KxgeomBSPLsrf> KxRevolveTrimProfileForBdry(const KxgeomBSPLcrv& profile, const double* axisPt,
                                                  const double* axisDir, const KxbdryLOOPS& loops,
                                                  const KxviewMATRIX* xf, Kxtolerances& tol, double* moved,
                                                  double uStart, double uEnd)
{
    // moved is an output as well as the working origin: it holds axisPt when there are no loops,
    // else the point shifted along the axis to the boundary. The surface is built about it, so the
    // caller must go on with moved and not with axisPt.
    std::copy(axisPt, axisPt + 3, moved);
    KxrPTR<KxgeomBSPLcrv> use(new KxgeomBSPLcrv(profile));
    if (!loops.EmptyP()) {
        KxAxisOriginToBoundary(moved, axisDir, loops);
        KxgeomBOX box(3);
        KxBdryCrvBox(loops, xf, box);
        const KxgeomBOX pbox = profile.GetCtlptBox(false);
        // The profile is cut only when the boundary is tiny beside it: for a profile box with a
        // longest side of 100, the boundary box may measure at most 5. Otherwise the whole profile
        // is revolved.
        if (!box.EmptyP() && !pbox.EmptyP() && box.MaxSide() <= 0.05 * pbox.MaxSide()) {
            double lo = DBL_MAX, hi = -DBL_MAX;
            // Widens lo..hi by the profile parameter nearest to Q. A projection that fails adds
            // nothing; if all fail, lo stays above hi and the profile is left whole.
            const auto reach = [&](const double* Q) {
                double t = 0.0, pt[3], dist = 0.0;
                if (KxProjectPtToCrv(profile, Q, t, pt, dist, tol) != 0)
                    return;
                lo = std::min(lo, t);
                hi = std::max(hi, t);
            };
            // Each corner is also turned about the axis into the half-plane of the profile: a
            // profile that leaves the axis steeply (the cap of a lemon) needs the boundary's
            // distance from the axis, which the foot alone does not give.
            KxframeREC half;
            double far = 0.0;
            // Without this frame only the feet on the axis are projected; it is not a failure.
            const bool turn = KxFrameFromOriginZ(half, moved, axisDir) == 0 &&
                              KxAxisFrameToFarthestCtlpt(half, profile, far);
            KxgeomBOX::CornerIterator it;
            KxgeomBOX::CornerIter(it, box);
            while (const double* P = KxgeomBOX::NextCorner(it)) {
                double foot[3];
                KxProjectPtOnLine(P, axisDir, moved, nullptr, foot);
                reach(foot);
                if (turn) {
                    double Q[3];
                    // Q keeps the corner's height along the axis and its distance from it: a
                    // corner 3 away from the axis with its foot at height 7 goes to height 7, 3
                    // out along the x axis of the half-plane.
                    KxVecAddScaled(Q, foot, std::sqrt(KxSqrDistance(P, foot, 3)), half.xAxis, 3);
                    reach(Q);
                }
            }
            if (lo <= hi) {
                use = SubCrvSmall(profile, lo, hi);
                if (!use)
                    return nullptr;
            }
        }
    }
    return KxRevolveBsplSrfForBdry(*use, moved, axisDir, loops, xf, tol, uStart, uEnd);
}

// ---------------------------------------------------------------------------
// Spun circles

namespace
{

// Start and end are the same point, so the flag has to ask for the whole circle; the seam falls on
// the frame's x axis.
KxrPTR<KxgeomBSPLcrv> FullCircle(const KxframeREC& c, double rho, Kxtolerances& tol)
{
    double S[3];
    KxVecAddScaled(S, c.origin, rho, c.xAxis, 3);
    return KxBsplArc3Pt(c.origin, S, S, true, tol, c.zAxis);
}

// Unit normal of the surface spun from the circle at its point P.
bool SpunNormal(const KxframeREC& c, const KxframeREC& axis, const double* P, double* N)
{
    // The surface has two tangents at P: t along the circle and d along the parallel through P.
    // Their cross product is the normal. It vanishes, and the result is false, when P lies on the
    // axis or the two tangents are parallel.
    double r[3], t[3], q[3], d[3], n[3];
    KxSubVectors(r, P, c.origin, 3);
    KxCrossProduct(t, c.zAxis, r);
    KxSubVectors(q, P, axis.origin, 3);
    KxCrossProduct(d, axis.zAxis, q);
    KxCrossProduct(n, t, d);
    return KxNormalize(N, n, 3) == 0;
}

// Distance of P from the axis line; foot, when asked for, receives the nearest point on the axis.
double AxisDistance(const KxframeREC& axis, const double* P, double* foot = nullptr)
{
    double d = 0.0;
    KxPtLineDistance(axis.origin, axis.zAxis, P, &d, nullptr, foot);
    return d;
}

// The cases settled by the circle's position alone; workR may change for an offset surface.
KxrPTR<KxgeomBSPLcrv> SpunCircleSpecial(const KxframeREC& c, double rho, const KxframeREC& axis,
                                        double offset, const KxbdryLOOPS& loops, bool& full, bool& opposed,
                                        double& workR, bool& settled, Kxtolerances& tol)
{
    // settled tells the caller whether the returned curve is final. A null return with settled
    // false only means that the circle has to be measured against the boundary, with opposed and
    // workR as set here.
    settled = false;
    opposed = false;
    double d[3];
    KxCrossProduct(d, c.zAxis, axis.zAxis);
    // The circle's plane is square to the axis, so turning it sweeps within that one plane and no
    // arc can be picked by height. The whole circle is taken.
    if (KxVecLength(d, 3) < 1e-12) {
        full = true;
        settled = true;
        return FullCircle(c, rho, tol);
    }
    // w is the axis direction projected into the circle's plane, so P0 and P1 are the circle's two
    // ends along the axis. With the axis along z and the circle in the x-z plane they are its top
    // and bottom.
    double wv[3], w[3];
    KxCrossProduct(wv, d, c.zAxis);
    if (KxNormalize(w, wv, 3) != 0)
        return nullptr;
    double P0[3], P1[3], N0[3], N1[3];
    KxVecAddScaled(P0, c.origin, rho, w, 3);
    KxVecAddScaled(P1, c.origin, -rho, w, 3);
    if (!SpunNormal(c, axis, P0, N0) || !SpunNormal(c, axis, P1, N1))
        return nullptr;
    // Normals that point apart mean an ordinary tube: for a circle in the x-z plane well beside a
    // z axis they are +z at the top and -z at the bottom.
    if (KxDotProduct(N0, N1, 3) < 0.0) {
        full = false;
        opposed = true;
    }
    if (offset == 0.0)
        return nullptr;
    const double d0 = AxisDistance(axis, P0), d1 = AxisDistance(axis, P1);
    // Both ends lie about equally far from the axis: distances 10 and 8 pass (4.5 against 2), 10
    // and 5 do not (3.75 against 5).
    if (!opposed && (d0 + d1) / 4.0 > std::fabs(d0 - d1)) {
        full = true;
        settled = true;
        return FullCircle(c, rho, tol);
    }
    bool pickP1;
    if (opposed) {
        // The end farther from the axis decides the sign of the offset; a tie goes to P1.
        pickP1 = d1 >= d0;
    } else {
        // With agreeing normals the boundary chooses: the end whose distance from the axis is
        // closer to that of the farthest boundary sample.
        double far = 0.0, p[3];
        KxLoopsEdgeSampler s(3, loops);
        while (s.Next(p))
            far = std::max(far, AxisDistance(axis, p));
        pickP1 = std::fabs(d1 - far) <= std::fabs(d0 - far);
    }
    const double* P = pickP1 ? P1 : P0;
    const double* N = pickP1 ? N1 : N0;
    // The guard keeps the radius positive when the offset is taken off. A radius of 5 with an
    // offset of 2 becomes 7 where the normal points away from the circle's centre, and 3 where it
    // points towards it.
    if (workR > std::fabs(offset)) {
        double r[3];
        KxSubVectors(r, P, c.origin, 3);
        workR += KxDotProduct(N, r, 3) > 0.0 ? offset : -offset;
    }
    return nullptr;
}

} // namespace

KxrPTR<KxgeomBSPLcrv> KxSpunProfileCircle(const KxframeREC& c, double rho, const KxframeREC& axis,
                                          bool reverse, double offset, const KxbdryLOOPS& loops, bool& full,
                                          Kxtolerances& tol)
{
    // Turning about the axis changes neither a point's height nor its distance from the axis. So
    // each boundary sample is matched with the circle point of the same height and nearest
    // distance, and the angles of these matches show which arc of the circle the face needs.
    KxtolSIZEscope scope(tol, std::max({1.0, rho, tol.ComputationalAccuracy}));
    auto finish = [reverse](KxrPTR<KxgeomBSPLcrv> crv) {
        if (crv && reverse)
            crv->Reverse();
        return crv;
    };
    double workR = rho;
    bool opposed = false, settled = false;
    KxrPTR<KxgeomBSPLcrv> special =
        SpunCircleSpecial(c, rho, axis, offset, loops, full, opposed, workR, settled, tol);
    if (settled)
        return finish(special);
    double lo = DBL_MAX, hi = -DBL_MAX, prev = 0.0;
    bool havePrev = false;
    KxLoopsEdgeSampler s(6, loops);
    double P[3];
    while (s.Next(P)) {
        double F[3];
        const double delta = AxisDistance(axis, P, F);
        double z[3], x[3], y[3];
        std::copy(axis.zAxis, axis.zAxis + 3, z);
        // x becomes the circle's normal made square to the axis, and y is then square to both. y
        // therefore runs in the circle's plane at constant height.
        std::copy(c.zAxis, c.zAxis + 3, x);
        if (KxOrthoFrame(z, x, y) != 0)
            continue;
        double t = 0.0, X[3];
        // X lies in the circle's plane at the sample's height. The line from X along y holds all
        // such points, so its crossings with the sphere of radius workR are the circle points at
        // that height.
        if (KxLinePlaneIntersect(c.origin, c.zAxis, F, x, true, &t, X) != 0)
            continue;
        double X1[3], X2[3];
        const int k = KxLineSphereIntersect(X, y, c.origin, workR, 1e-5, X1, X2);
        // The sample's height lies beyond the circle; the sample is left out and does not end the
        // search.
        if (k == 0)
            continue;
        const double* Q = X1;
        // A height normally meets the circle twice, on its near and its far side from the axis.
        // The sample's own distance tells which of them sweeps through it.
        if (k == 2 && std::fabs(AxisDistance(axis, X2) - delta) <= std::fabs(AxisDistance(axis, X1) - delta))
            Q = X2;
        double v[3];
        KxSubVectors(v, Q, c.origin, 3);
        double a = KxAngleInFrame(c.xAxis, c.yAxis, v);
        // Each angle is taken as the turn nearest to the one before, so the range grows across
        // zero: 350 degrees followed by 10 reads as 370 and gives 350 to 370, not 10 to 350.
        if (havePrev)
            a = KxAngleNear(prev, a);
        prev = a;
        havePrev = true;
        lo = std::min(lo, a);
        hi = std::max(hi, a);
    }
    KxangleRANGES list;
    if (lo <= hi) {
        KxangleRANGE a = KxangleRANGE::Empty(), b = KxangleRANGE::Empty();
        // The unwrapped range can run past a full turn, so it may come back as two pieces.
        KxangleRANGE(lo, hi).Normalize(a, b);
        KxAngleRangesAddUnion(list, a);
        KxAngleRangesAddUnion(list, b);
        std::sort(list.begin(), list.end(),
                  [](const KxangleRANGE& p, const KxangleRANGE& q) { return p.start < q.start; });
    }
    const KxangleRANGE G = KxAngleRangesLargestGap(list);
    auto startAt = [&](double t, double* S) {
        // The arc is built with rho, the true radius; workR only served to find the angles.
        KxLinComb3(S, 1.0, c.origin, rho * std::cos(t), c.xAxis, rho * std::sin(t), c.yAxis, 3);
    };
    double S[3];
    // Too little of the circle is free to be worth cutting. Up to 5 degrees the plain circle is
    // used; between 5 and 20 it is still whole, but its seam is moved to the middle of the gap.
    // For opposed normals full stays false, as set by SpunCircleSpecial.
    if (G.EmptyP() || G.Length() < 20.0 * kDeg) {
        if (!opposed)
            full = true;
        if (G.EmptyP() || G.Length() <= 5.0 * kDeg)
            return finish(FullCircle(c, rho, tol));
        startAt(G.Middle(), S);
        return finish(KxBsplCircArc(c.origin, S, c.zAxis, KxTWO_PI));
    }
    full = false;
    // The arc reaches 10 degrees into the gap at both ends. A gap from 100 to 200 degrees gives a
    // start at 190 and a sweep of 280, ending at 110.
    startAt(G.end - 10.0 * kDeg, S);
    return finish(KxBsplCircArc(c.origin, S, c.zAxis, KxTWO_PI - G.Length() + 20.0 * kDeg));
}

// ---------------------------------------------------------------------------
// Extrusions and straight profiles

KxrPTR<KxgeomBSPLsrf> KxExtrudeBsplSrfOverBox(const KxgeomBSPLcrv& curve, const double* D,
                                              const KxgeomBOX& box)
{
    if (box.EmptyP())
        return nullptr;
    KxgeomBSPLcrv c(curve);
    // A curve in the plane has to be raised to 3D before it can be moved along D.
    if (c.Planar2DP())
        c.To3D();
    double centre[3], a[2], r[2];
    box.Centre(centre);
    // Both ranges are measured along D from the same point, the centre of the box, so they can be
    // subtracted.
    c.GetCtlptBox(false).AxisRange(a, centre, D);
    box.AxisRange(r, centre, D);
    // Offsets along D that take every point of the curve over the whole box.
    double lo = r[0] - a[1], hi = r[1] - a[0];
    const double grow = 0.05 * (hi - lo);
    lo -= grow;
    hi += grow;
    double shift[3], sweep[3];
    KxScaleVector(shift, lo, D, 3);
    KxScaleVector(sweep, hi - lo, D, 3);
    const KxviewMATRIX move(shift[0], shift[1], shift[2]);
    c.Transform(move, false);
    return KxExtrudeCrvToBsplSrf(c, sweep);
}

void KxRevolvedLineRange(double* range, const double* P, const double* L, const KxgeomBOX& box,
                         const KxframeREC& axis)
{
    // p is the unit normal of the plane that holds the directions of axis and line, and u tells
    // how far P's direction from the axis origin leaves that plane. With the axis along z and P
    // out on x, a line tilted towards y gives u = 1 (a hyperboloid); a line in the x-z plane gives
    // 0 (a cone).
    const double* O = axis.origin;
    const double* A = axis.zAxis;
    double s[3], sv[3], p[3], pv[3], len = 0.0;
    KxSubVectors(sv, P, O, 3);
    KxNormalizeLen(s, sv, &len, 3);
    KxCrossProduct(pv, A, L);
    // The line is parallel to the axis, so the direction to P has to supply the plane.
    if (KxNormalize(p, pv, 3) != 0) {
        KxCrossProduct(pv, A, s);
        KxNormalize(p, pv, 3);
    }
    double u = 0.0;
    // With P practically at the axis origin s has no useful direction, and u stays 0.
    if (len > 1e-4)
        u = std::fabs(KxDotProduct(s, p, 3));
    double dir[3];
    if (u >= 0.3)
        std::copy(s, s + 3, dir);
    else
        KxCrossProduct(dir, p, A);
    box.LineParamRange(range, P, L, dir);
    // An inverted range is handed back as it is, without widening; the caller has to test for it.
    if (range[0] > range[1])
        return;
    const double l = range[1] - range[0];
    if (u > 1e-4) {
        // The more skew the line, the wider the range: u = 0.04 adds the full length l at each
        // end, while u = 0.0004 falls to the lower limit and adds an eighth of l.
        const double w = std::max(0.25, 10.0 * std::sqrt(u)) / 2.0 * l;
        range[0] -= w;
        range[1] += w;
        return;
    }
    // The middle is taken before widening and tells on which side of the range the axis is met.
    const double mid = 0.5 * (range[0] + range[1]);
    range[0] -= 0.125 * l;
    range[1] += 0.125 * l;
    double t1 = 0.0, dist = 0.0;
    // The line meets the axis, so the surface has an apex there. The range stops at it, or the
    // surface would run on into the opposite cone. A range 0 to 8 is widened to -1 to 9, and an
    // apex at 8.5 cuts it to -1 to 8.5.
    if (KxLineLineClosestPts(P, L, O, A, true, nullptr, &t1, nullptr, &dist) == 0 && dist <= 1e-4) {
        if (t1 > mid)
            range[1] = std::min(range[1], t1);
        else
            range[0] = std::max(range[0], t1);
    }
}

// ---------------------------------------------------------------------------
// Tori

namespace
{

// One crossing of a boundary curve with a test circle.
struct KxcrvHIT {
    double testParam = 0.0; // angle on the test circle
    double crvParam = 0.0;  // parameter on the boundary curve
    double point[3] = {0, 0, 0};
    int flags = 0; // 1 or 2: the curve runs along the circle, the crossing decides nothing
    // Points into the loops, which must outlive the hit.
    const KxbdryUSE* use = nullptr;
    // Shared by all hits of one curve; it keeps the transformed copy alive after the intersection
    // is done.
    KxrPTR<KxgeomBSPLcrv> crv; // the boundary curve as intersected (transformed when asked)
    // Filled in later by GapKeepP: the hit's angle about the axis or round the tube, in the
    // measure of the gap being tested.
    double angle = 0.0;
};

// A circle on the torus used to probe the face; xAxis points at its start.
struct KxtestCIRCLE {
    double centre[3];
    double normal[3]; // unit
    double xAxis[3];  // unit, in the plane
    double radius;
};

// The crossings of every boundary curve (through xf) with the test circle,
// sorted along the circle.
std::vector<KxcrvHIT> KxLoopsCrvHits(const KxbdryLOOPS& loops, const KxtestCIRCLE& circle, Kxtolerances& tol,
                                     const KxviewMATRIX* xf)
{
    std::vector<KxcrvHIT> all;
    double S[3];
    KxVecAddScaled(S, circle.centre, circle.radius, circle.xAxis, 3);
    KxrPTR<KxgeomBSPLcrv> test = KxBsplCircArc(circle.centre, S, circle.normal, KxTWO_PI);
    if (!test)
        return all;
    for (const KxbdryLOOP& l : loops.loops) {
        KxgeomBOX lb(3);
        KxBdryLoopCrvBox(l, xf, lb);
        // The tolerance follows the size of the loop at hand, so it is set anew for each loop.
        KxtolSIZEscope scope(tol, std::max(lb.MaxSide(), tol.ComputationalAccuracy));
        for (const KxbdryUSE& u : l.uses) {
            // A seam edge has the face on both sides, so crossing it does not tell inside from
            // outside.
            if (u.sense == -1 || u.seam || !u.crv || !u.crv->ValidP())
                continue;
            // A copy, since the transform must not reach the caller's curve.
            KxrPTR<KxgeomBSPLcrv> c(new KxgeomBSPLcrv(*u.crv));
            if (xf)
                c->Transform(*xf, true);
            std::vector<KxcrvCLOSEpair> pairs;
            // A failed intersection drops the crossings of this curve alone; the others are still
            // collected.
            if (KxCrvCrvIntersect(*test, *c, pairs, true, tol, -1.0) != 0)
                continue;
            for (const KxcrvCLOSEpair& p : pairs) {
                KxcrvHIT h;
                h.testParam = p.s;
                h.crvParam = p.t;
                std::copy(p.mid, p.mid + 3, h.point);
                h.flags = int(p.flags);
                h.use = &u;
                h.crv = c;
                all.push_back(std::move(h));
            }
        }
    }
    std::sort(all.begin(), all.end(),
              [](const KxcrvHIT& a, const KxcrvHIT& b) { return a.testParam < b.testParam; });
    return all;
}

bool HitTangent(const KxcrvHIT& h, double* D)
{
    // out holds the point first and the derivative from index 3 on. A use against the curve flips
    // the tangent, so that D runs the way the loop does.
    double out[6];
    if (h.crv->EvalDerivs(h.crvParam, 1, out, false, false) != 0 || KxNormalize(D, out + 3, 3) != 0)
        return false;
    if (h.use->sense == 1)
        KxScaleVector(D, -1.0, D, 3);
    return true;
}

bool KxCrossingTurnsOutP(const KxcrvHIT& h, const KxframeREC& f, double R, bool& answer)
{
    // c is the direction of growing angle about the axis and n the tube's outward normal; the
    // answer is the side of D x c against n. At the outermost point on the x axis, with c = y and
    // n = x, a curve running down (-z) answers true and one running up answers false.
    double W[3], cv[3], c[3], D[3];
    KxSubVectors(W, h.point, f.origin, 3);
    KxCrossProduct(cv, f.zAxis, W);
    // No answer for a point on the axis, where c vanishes, or for a curve without a tangent.
    if (KxNormalize(c, cv, 3) != 0 || !HitTangent(h, D))
        return false;
    double spine[3], nv[3], n[3], dc[3];
    KxLinComb3(spine, 1.0, f.origin, R * std::cos(h.angle), f.xAxis, R * std::sin(h.angle), f.yAxis, 3);
    KxSubVectors(nv, h.point, spine, 3);
    if (KxNormalize(n, nv, 3) != 0)
        return false;
    KxCrossProduct(dc, D, c);
    answer = KxDotProduct(dc, n, 3) > 0.0;
    return true;
}

bool KxTubeCrossingTurnsOutP(const KxcrvHIT& h, const double* centre, const double* normal, bool& answer)
{
    // The same test round the tube. Here W serves as the outward direction; it and c are not
    // scaled to unit length because only the sign counts.
    double W[3], c[3], D[3], dc[3];
    KxSubVectors(W, h.point, centre, 3);
    KxCrossProduct(c, normal, W);
    if (!HitTangent(h, D))
        return false;
    KxCrossProduct(dc, D, c);
    answer = KxDotProduct(dc, W, 3) > 0.0;
    return true;
}

// What the choice of gaps and seams works on. It refers to the caller's loops, tolerances and
// angle inverter, so it must not outlive them, and the inverter must have scanned the loops before
// a choice is asked for.
struct TorusCtx {
    // A copy: the caller turns its own frame later, while the angles here stay measured from the
    // unturned x axis.
    KxframeREC frame;
    double R, r;
    const KxbdryLOOPS& loops;
    bool faceSense;
    const KxviewMATRIX* xf;
    Kxtolerances& tol;
    const KxtorusANGLEinvs& inv;

    // Whether the gap lies inside the face, decided at the crossings of the boundary with test
    // circles across it, tried at the middles of the ranges of the other angle from the longest:
    // the first circle whose crossings round the gap's middle turn opposite ways decides (the
    // face sense reverses the verdict); true when none does.
    template <class Circle, class AngleOf, class Turns>
    bool GapKeepP(const KxangleRANGE& gap, const KxangleRANGES& across, Circle&& circleAt, AngleOf&& angleOf,
                  Turns&& turnsOut) const
    {
        // Brought into 0 to 2 pi because the hits' angles are compared with it directly; angleOf
        // has to use the same span.
        const double gm = KxAngle0To2Pi(gap.Middle());
        for (int k = 0; k < int(across.size()); ++k) {
            const KxangleRANGE rg = KxAngleRangesNthLongest(across, k);
            if (rg.EmptyP())
                return true;
            const KxtestCIRCLE c = circleAt(KxAngle0To2Pi(rg.Middle()));
            std::vector<KxcrvHIT> hits = KxLoopsCrvHits(loops, c, tol, xf);
            // A boundary curve running along the circle spoils the whole circle, not just that
            // hit, so the next one is tried.
            if (std::any_of(hits.begin(), hits.end(), [](const KxcrvHIT& h) { return (h.flags & 3) != 0; }))
                continue;
            for (KxcrvHIT& h : hits)
                h.angle = angleOf(h, c);
            const int verdict =
                Decide(hits, gm, [&](const KxcrvHIT& h, bool& a) { return turnsOut(h, c, a); });
            if (verdict >= 0)
                return faceSense ? verdict == 0 : verdict == 1;
        }
        return true;
    }

    // A gap about the axis, tested on circles about the axis.
    bool UGapKeepP(const KxangleRANGE& gap) const
    {
        // The parallel at tube angle v: for R = 10 and r = 2, v = 0 gives the outermost circle of
        // radius 12 at height 0, and v = 90 degrees gives radius 10 at height 2.
        const KxframeREC& f = frame;
        return GapKeepP(
            gap, inv.tubeRanges,
            [&](double v) {
                KxtestCIRCLE c;
                KxVecAddScaled(c.centre, f.origin, r * std::sin(v), f.zAxis, 3);
                std::copy(f.zAxis, f.zAxis + 3, c.normal);
                std::copy(f.xAxis, f.xAxis + 3, c.xAxis);
                c.radius = R + r * std::cos(v);
                return c;
            },
            [&](const KxcrvHIT& h, const KxtestCIRCLE&) {
                double W[3];
                KxSubVectors(W, h.point, f.origin, 3);
                return KxAngle0To2Pi(std::atan2(KxDotProduct(W, f.yAxis, 3), KxDotProduct(W, f.xAxis, 3)));
            },
            [&](const KxcrvHIT& h, const KxtestCIRCLE&, bool& a) { return KxCrossingTurnsOutP(h, f, R, a); });
    }

    // A gap round the tube, tested on tube circles.
    bool VGapKeepP(const KxangleRANGE& gap) const
    {
        // The tube circle at angle u. Its normal is chosen so that normal x radial is the z axis,
        // which makes the angle grow from the outer side towards +z, as the atan2 below measures
        // it.
        const KxframeREC& f = frame;
        return GapKeepP(
            gap, inv.ranges,
            [&](double u) {
                KxtestCIRCLE c;
                double radial[3];
                KxLinComb2(radial, std::cos(u), f.xAxis, std::sin(u), f.yAxis, 3);
                KxVecAddScaled(c.centre, f.origin, R, radial, 3);
                KxLinComb2(c.normal, std::sin(u), f.xAxis, -std::cos(u), f.yAxis, 3);
                std::copy(radial, radial + 3, c.xAxis);
                c.radius = r;
                return c;
            },
            [&](const KxcrvHIT& h, const KxtestCIRCLE& c) {
                double W[3];
                KxSubVectors(W, h.point, c.centre, 3);
                return KxAngle0To2Pi(std::atan2(KxDotProduct(W, f.zAxis, 3), KxDotProduct(W, c.xAxis, 3)));
            },
            [&](const KxcrvHIT& h, const KxtestCIRCLE& c, bool& a) {
                return KxTubeCrossingTurnsOutP(h, c.centre, c.normal, a);
            });
    }

    // 1 keep, 0 leave out, -1 undecided.
    template <class Turns> static int Decide(std::vector<KxcrvHIT>& hits, double gapMid, Turns&& turnsOut)
    {
        // Two crossings are needed, one on each side of the gap.
        if (hits.size() < 2)
            return -1;
        std::sort(hits.begin(), hits.end(),
                  [](const KxcrvHIT& a, const KxcrvHIT& b) { return a.angle < b.angle; });
        size_t i = 0;
        // Finds the neighbours of the gap's middle, going round the end of the list. For hits at
        // 10, 100 and 250 degrees, a middle of 180 lies between 100 and 250; a middle of 300 has
        // none after it, so i wraps to 10 and j is 250.
        while (i < hits.size() && !(hits[i].angle > gapMid))
            ++i;
        if (i == hits.size())
            i = 0;
        const size_t j = i == 0 ? hits.size() - 1 : i - 1;
        bool a = false, b = false;
        if (!turnsOut(hits[i], a) || !turnsOut(hits[j], b))
            return -1;
        if (a && !b)
            return 0;
        if (!a && b)
            return 1;
        return -1;
    }

    // seamAlong: a seam edge runs along a parallel short of a turn. The face lies on both sides of
    // it, so it covers that part of the turn and none of the largest gap, whatever way its loops run.
    void UGapChoice(bool seamAlong, KxangleRANGE& G, bool& cut) const
    {
        // Two results: G alone only says where the seam goes, and with cut set G may also be left
        // out of the surface. An empty G leaves the seam on the frame's x axis.
        G = KxangleRANGE::Empty();
        cut = false;
        const KxangleRANGE G1 = KxAngleRangesLargestGap(inv.ranges);
        // When even the largest gap is under 5 degrees there is neither a cut nor a better place
        // for the seam.
        if (G1.EmptyP() || G1.Length() < 5.0 * kDeg)
            return;
        if (seamAlong || KxSourceSystem().quirk || !UGapKeepP(G1)) {
            G = G1;
            cut = true;
            return;
        }
        const KxangleRANGE H = KxAngleRangesLargestGap(inv.tubeRanges);
        const KxangleRANGE G2 = KxAngleRangesNthGap(inv.ranges, 1);
        // The largest gap belongs to the face here. A second one is considered only with several
        // loops and when the tube ranges leave no gap or one of at least 355 degrees; otherwise
        // the first gap just takes the seam.
        if (loops.Count() == 1 || (!H.EmptyP() && H.Length() < 355.0 * kDeg) || G2.EmptyP() ||
            G2.Length() < 5.0 * kDeg) {
            G = G1;
            return;
        }
        if (!UGapKeepP(G2)) {
            G = G2;
            cut = true;
        }
    }

    KxangleRANGE VGapChoice() const
    {
        // The result only places the seam round the tube; nothing is cut by it. The largest gap is
        // taken when it lies outside the face or there is no usable second one, then the second if
        // that lies outside, and none when both belong to the face.
        const KxangleRANGE H1 = KxAngleRangesLargestGap(inv.tubeRanges);
        if (H1.EmptyP() || H1.Length() < 5.0 * kDeg)
            return KxangleRANGE::Empty();
        const KxangleRANGE H2 = KxAngleRangesNthGap(inv.tubeRanges, 1);
        if (!VGapKeepP(H1) || loops.Count() == 1 || H2.EmptyP() || H2.Length() < 5.0 * kDeg)
            return H1;
        if (!VGapKeepP(H2))
            return H2;
        return KxangleRANGE::Empty();
    }
};

void TagSpindle(KxgeomBSPLsrf& srf, const KxframeREC& f, double R, double r)
{
    // Only a plain revolution is relabelled; a surface of another kind keeps its own description.
    if (srf.kind != KxgeomBSPLsrf::KIND_REVOLUTION)
        return;
    srf.kind = KxgeomBSPLsrf::KIND_TORUS;
    KxrPTR<Kxtorus> t(new Kxtorus);
    t->flag = 0;
    std::copy(f.origin, f.origin + 3, t->centre);
    std::copy(f.zAxis, f.zAxis + 3, t->axis);
    t->majorRadius = R;
    t->minorRadius = r;
    t->circDir = 0;
    srf.SetAnalySrf(t, true);
}

KxrPTR<KxgeomBSPLsrf> SpindleMultiLoop(double R, double r, const KxframeREC& f, const KxbdryLOOPS& loops,
                                       const KxviewMATRIX* xf, double uStart, double uEnd, Kxtolerances& tol)
{
    // The profile is the part of the tube circle that the boundary reaches, widened and held
    // within the arc outside the axis, and is then revolved like any other profile.
    KxtorusANGLEinvs inv(f, &loops, R, r, xf);
    inv.ScanLoops();
    const double e = std::sqrt(std::fabs(r * r - R * R));
    // a is the tube angle at which the circle meets the axis, where R + r cos a = 0. For r = 5, R
    // = 3 gives e = 4 and a of about 126.9 degrees; R = -3 gives about 53.1.
    const double a = R < 0.0 ? std::atan(e / std::fabs(R)) : KxPI - std::atan(e / R);
    double s = -a, len = 2.0 * a;
    if (!inv.tubeRanges.empty()) {
        double lo = DBL_MAX, hi = -DBL_MAX;
        for (const KxangleRANGE& g : inv.tubeRanges) {
            lo = std::min(lo, g.start);
            hi = std::max(hi, g.end);
        }
        // A boundary at one single tube angle has no length to widen by, so it gets a hundredth of
        // a degree.
        const double w = hi > lo ? 0.1 * (hi - lo) : 0.01 * kDeg;
        lo -= w;
        hi += w;
        if (2.0 * a > hi - lo) {
            double fl = lo;
            // A start that rounding put just below -pi is set to -pi. Wrapped like the others it
            // would land near +pi, and the overlap with -a to a would be lost.
            if (fl < -KxPI && fl > -KxPI - tol.ComputationalAccuracy)
                fl = -KxPI;
            else
                fl = KxAngle0To2Pi(fl + KxPI) - KxPI;
            // With a = 126.9 degrees, ranges from -30 to 50 widen to -38 to 58 and are kept as
            // they are. Without an overlap the whole arc from -a to a remains.
            const double ps = std::max(fl, -a), pe = std::min(fl + (hi - lo), a);
            if (ps < pe) {
                s = ps;
                len = pe - ps;
            }
        }
    }
    double C[3], S[3], N[3];
    KxVecAddScaled(C, f.origin, R, f.xAxis, 3);
    KxLinComb3(S, 1.0, C, r * std::cos(s), f.xAxis, r * std::sin(s), f.zAxis, 3);
    // About the negative y axis the arc runs from x towards z, the sense in which the tube angle
    // grows.
    KxScaleVector(N, -1.0, f.yAxis, 3);
    if (len > KxTWO_PI - tol.ComputationalAccuracy)
        len = KxTWO_PI;
    KxrPTR<KxgeomBSPLcrv> profile = KxBsplCircArc(C, S, N, len);
    if (!profile)
        return nullptr;
    KxrPTR<KxgeomBSPLsrf> srf =
        KxRevolveBsplSrfForBdry(*profile, f.origin, f.zAxis, loops, xf, tol, uStart, uEnd);
    if (srf)
        TagSpindle(*srf, f, R, r);
    return srf;
}

} // namespace

KxrPTR<KxgeomBSPLsrf> KxSpindleTorusBsplSrfForBdry(double R, double r, const KxframeREC& f,
                                                   const KxbdryLOOPS& loops, const KxviewMATRIX* xf,
                                                   double uStart, double uEnd, Kxtolerances& tol)
{
    // With the tube centred on the axis the surface is a sphere of radius r.
    if (std::fabs(R) <= 1e-6)
        return KxSphereBsplSrfForBdry(f, r, loops, KxgeomBOX(3), tol);
    if (loops.Count() > 1)
        return SpindleMultiLoop(R, r, f, loops, xf, uStart, uEnd, tol);
    // With at most one loop the profile is the whole outer arc, from the lower axis point at
    // height -e through the outer side to the upper one at +e.
    const double e = std::sqrt(std::fabs(r * r - R * R));
    double C[3], S[3], E[3], N[3];
    KxVecAddScaled(C, f.origin, R, f.xAxis, 3);
    KxVecAddScaled(S, f.origin, -e, f.zAxis, 3);
    KxVecAddScaled(E, f.origin, e, f.zAxis, 3);
    KxScaleVector(N, -1.0, f.yAxis, 3);
    // A horn torus (the tube touching the axis): the whole tube circle from the axis.
    const bool horn = e <= 1e-9 * std::max(1.0, r);
    KxrPTR<KxgeomBSPLcrv> profile = KxBsplArc3Pt(C, S, horn ? S : E, horn, tol, N);
    if (!profile)
        return nullptr;
    KxrPTR<KxgeomBSPLsrf> srf =
        KxRevolveBsplSrfForBdry(*profile, f.origin, f.zAxis, loops, xf, tol, uStart, uEnd);
    if (srf)
        TagSpindle(*srf, f, R, r);
    return srf;
}

KxrPTR<KxgeomBSPLsrf> KxTorusBsplSrfForBdry(const KxframeREC& frame, double R, double r,
                                            const KxbdryLOOPS& loops, bool faceSense, const KxviewMATRIX* xf,
                                            Kxtolerances& tol, double uStart, double uEnd)
{
    // The limit also catches an R slightly above r, and min then makes them equal: r = 5 with R =
    // 5.0000005 is built as a horn torus.
    if (r > R - 1e-6)
        return KxSpindleTorusBsplSrfForBdry(std::min(R, r), r, frame, loops, xf, uStart, uEnd, tol);
    // A copy, because its x axis is turned below to move the seam.
    KxframeREC f = frame;
    if (loops.EmptyP() || (KxLoopsHaveClosedEdgeP(loops) && LoopsGoRoundAxisP(loops, f)))
        return KxTorusBsplSrf(f.origin, f.zAxis, f.xAxis, f.xAxis, R, r);
    KxtorusANGLEinvs inv(f, &loops, R, r, xf);
    inv.ScanLoops();
    // A seam edge along a parallel short of a turn (the line a bend's section seam sweeps): the
    // face goes all round the tube and its seam round the tube lies there.
    double seamV = DBL_MAX;
    for (const KxbdryLOOP& l : loops.loops)
        for (const KxbdryUSE& u : l.uses) {
            KxaxisWALK w;
            // Only the first seam along a parallel counts; once seamV is set the remaining uses
            // are passed over.
            if (seamV != DBL_MAX || u.sense == -1 || !u.seam || !u.crv || !KxWalkAboutAxis(*u.crv, f, w) ||
                !ParallelP(w))
                continue;
            double p[3];
            u.crv->StartPt(p);
            seamV = inv.Invert(p);
        }
    const TorusCtx ctx{f, R, r, loops, faceSense, xf, tol, inv};
    KxangleRANGE G;
    bool cut = false;
    ctx.UGapChoice(seamV != DBL_MAX, G, cut);
    if (!G.EmptyP()) {
        // The surface starts at its x axis, so turning that axis to the middle of the gap puts the
        // seam there: a gap from 90 to 270 degrees turns it by 180. The y axis has to be rebuilt
        // to match.
        const double t = G.Middle();
        double x[3];
        KxLinComb2(x, std::cos(t), f.xAxis, std::sin(t), f.yAxis, 3);
        std::copy(x, x + 3, f.xAxis);
        KxOrthoFrame(f.zAxis, f.xAxis, f.yAxis);
    }
    // T is the direction of the seam round the tube: angle 0 is the outer side, and turnSeam moves
    // it by t towards the z axis. It reads the frame as already turned, so it must come after the
    // step above.
    double T[3] = {f.xAxis[0], f.xAxis[1], f.xAxis[2]};
    auto turnSeam = [&](double t) { KxLinComb2(T, std::cos(t), f.xAxis, std::sin(t), f.zAxis, 3); };
    if (seamV != DBL_MAX) {
        turnSeam(seamV);
    } else if (!inv.tubeRanges.empty()) {
        if (G.EmptyP()) {
            const KxangleRANGE H = ctx.VGapChoice();
            // A gap that already contains 0 needs no move, as the seam lies in it.
            if (!H.EmptyP() && H.Length() > 5.0 * kDeg && !H.ContainsP(0.0))
                turnSeam(H.Middle());
        } else {
            const KxangleRANGE H = KxAngleRangesLargestGap(inv.tubeRanges);
            if (!H.EmptyP() && H.Length() > 5.0 * kDeg &&
                !KxAngleRangesClearOfSeamP(inv.tubeRanges, 5.0 * kDeg))
                turnSeam(H.Middle());
        }
    }
    if (cut) {
        const double m = KxAngleMarginForLoops(G, 0.0, loops, R, tol);
        if (m > 0.0) {
            // h is the half angle left out on each side of the turned x axis. A gap of 180 degrees
            // with a margin of 10 gives h = 80, and the surface runs from 80 to 280.
            const double h = G.Length() / 2.0 - m;
            KxrPTR<KxgeomBSPLsrf> s =
                KxTorusBsplSrfRange(f.origin, f.zAxis, f.xAxis, T, R, r, h, KxTWO_PI - h);
            if (s)
                return s;
        }
    }
    // Also reached when the margin is not positive or the cut surface failed: the whole torus,
    // with the seams chosen above.
    return KxTorusBsplSrf(f.origin, f.zAxis, f.xAxis, T, R, r);
}

bool KxWalkAboutAxis(const KxgeomBSPLcrv& crv, const KxframeREC& f, KxaxisWALK& w)
{
    // The curve is sampled at 65 points in the frame's coordinates. The first pass finds the
    // extents, the second adds up the turn, since its limit for points near the axis needs the
    // final value of far.
    constexpr int kSteps = 64;
    const double t0 = crv.RangeStart(), t1 = crv.RangeEnd();
    std::vector<std::array<double, 3>> local;
    double zLo = DBL_MAX, zHi = -DBL_MAX, rLo = DBL_MAX;
    w = KxaxisWALK{};
    for (int i = 0; i <= kSteps; ++i) {
        double p[3], d[3];
        // On failure w is only partly filled and must not be used.
        if (crv.EvalDerivs(t0 + (t1 - t0) * i / kSteps, 0, p, false, false) != 0)
            return false;
        KxSubVectors(d, p, f.origin, 3);
        local.push_back(
            {KxDotProduct(d, f.xAxis, 3), KxDotProduct(d, f.yAxis, 3), KxDotProduct(d, f.zAxis, 3)});
        const double r = std::hypot(local.back()[0], local.back()[1]);
        w.far = std::max(w.far, r);
        rLo = std::min(rLo, r);
        zLo = std::min(zLo, local.back()[2]);
        zHi = std::max(zHi, local.back()[2]);
    }
    w.height = zHi - zLo;
    w.radius = w.far - rLo;
    double last = 0.0;
    bool first = true;
    for (const auto& q : local) {
        // A point practically on the axis has no meaningful angle; the turn is carried on from the
        // last point that had one.
        if (!(std::hypot(q[0], q[1]) > 1e-9 * w.far))
            continue;
        const double a = std::atan2(q[1], q[0]);
        // remainder brings each step into -pi to pi, so a move from 170 to -170 degrees counts as
        // +20 and not as -340. This holds as long as the curve turns less than half a turn between
        // two samples.
        if (!first)
            w.turn += std::remainder(a - last, KxTWO_PI);
        first = false;
        last = a;
    }
    return std::isfinite(w.turn);
}
