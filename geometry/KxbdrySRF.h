// Bounded B-spline forms of analytic faces: the exact surface of a plane,
// cylinder, cone, sphere, torus, surface of revolution or extrusion built only
// as large as the face's boundary needs (with a margin), its seams turned into
// gaps of the boundary. The readers of every format call these for their
// analytic faces; the boundary comes from the face's loops (KxBdryOfLoops,
// model/KxbdryVIEW.h) and may be empty (the unbounded default extents then).
//
// Frames: origin and unit, right-handed x, y, z axes. Cylinder and cone: z is
// the axis; the cone's reference circle of radius r lies in the frame's xy
// plane and its apex at z = -r / tan(half angle). Sphere: z the polar axis.
// Torus: z the axis, the tube centred R from it. Angles in radians.
//
// Results are new surfaces with their kind code and analytic form set, or null.
// The originating-system habit (KxSourceSystem().quirk) changes some choices.
#pragma once

#include "geometry/KxangleRANGE.h"
#include "foundation/KxrCOUNT.h"

#include <cfloat>

class KxgeomBOX;
class KxgeomBSPLcrv;
class KxgeomBSPLsrf;
class Kxtolerances;
class KxviewMATRIX;
struct KxbdryLOOPS;
struct KxframeREC;

// ---- planes, cylinders, cones ----
// Moves the frame origin along the axis to the level of the boundary's first
// vertex when it lies 10000 or more away from it.
void KxAxisOriginToBoundary(double* origin, const double* axis, const KxbdryLOOPS& loops);
// The angle a box spans about the origin (corners' atan2(y / ratio, x)) when it
// straddles angle 0; -1 otherwise.
double KxBoxCornerSeamSpan(const KxgeomBOX& box, double ratio);

KxrPTR<KxgeomBSPLsrf> KxCylBsplSrfForBdry(const KxframeREC& frame, double radius, const KxbdryLOOPS& loops,
                                          double ratio, Kxtolerances& tol);
KxrPTR<KxgeomBSPLsrf> KxEllCylBsplSrfForBdry(const KxframeREC& frame, double major, double minor,
                                             const KxbdryLOOPS& loops, Kxtolerances& tol);
// givenBox (model coordinates; empty: none) is a box the caller wants covered.
KxrPTR<KxgeomBSPLsrf> KxConeBsplSrfForBdry(const KxframeREC& frame, double halfAngle, double radius,
                                           const KxbdryLOOPS& loops, const KxgeomBOX& givenBox, double ratio,
                                           Kxtolerances& tol);
KxrPTR<KxgeomBSPLsrf> KxEllConeBsplSrfForBdry(const KxframeREC& frame, double halfAngle, double major,
                                              double minor, const KxbdryLOOPS& loops,
                                              const KxgeomBOX& givenBox, Kxtolerances& tol);
// The steps behind them, with the boundary's box in frame coordinates; partial
// tells whether only a part of the turn was built.
KxrPTR<KxgeomBSPLsrf> KxCylRangeBsplSrf(const KxframeREC& frame, double radius, const KxbdryLOOPS& loops,
                                        const KxgeomBOX& box, const KxgeomBOX* smallLoopBox, double ratio,
                                        bool& partial, Kxtolerances& tol);
KxrPTR<KxgeomBSPLsrf> KxConeRangeBsplSrf(const KxframeREC& frame, double halfAngle, double radius,
                                         const KxbdryLOOPS& loops, KxgeomBOX box, const KxgeomBOX& givenBox,
                                         bool extended, double ratio, bool& partial, Kxtolerances& tol);

// ---- spheres ----
// Null when the frame is not right-handed orthonormal. Loops that run along a seam edge lying on
// a meridian of the frame get the whole sphere about the frame's own axis.
KxrPTR<KxgeomBSPLsrf> KxSphereBsplSrfForBdry(const KxframeREC& frame, double radius, const KxbdryLOOPS& loops,
                                             const KxgeomBOX& givenBox, Kxtolerances& tol);

// The steps: the polar axis (frame changed in place), the longitude gap to
// leave out and the polar-angle range P (empty: pole to pole) of one loop.
KxangleRANGE KxSphereAxisAndRanges(KxframeREC& frame, double radius, const KxbdryLOOPS& loops,
                                   KxangleRANGE& P, Kxtolerances& tol);
// The least of the three kept lengths (ties to the lower index); not accepted
// above 170 degrees, the index then the first candidate away from its axis.
int KxPickSphereAxis(const bool* nearFlags, const double* lengths, bool& accepted);
// The range stays 5 degrees clear of the poles (0, 180 and 360 degrees).
bool KxRangeClearOfPolesP(const KxangleRANGE& range);

// ---- tori ----
// faceSense: the face runs against the surface. uStart, uEnd (DBL_MAX: none) is
// the range about the axis the caller asks for a spindle torus.
KxrPTR<KxgeomBSPLsrf> KxTorusBsplSrfForBdry(const KxframeREC& frame, double R, double r,
                                            const KxbdryLOOPS& loops, bool faceSense, const KxviewMATRIX* xf,
                                            Kxtolerances& tol, double uStart = DBL_MAX,
                                            double uEnd = DBL_MAX);
// A spindle torus (the tube crossing the axis): the arc of the tube circle
// away from the axis turned about it, the apple-shaped outer part; R < 0 takes
// the arc that reaches across the axis, the lemon-shaped inner part. A sphere
// of radius r when |R| is within 1e-6 of 0.
KxrPTR<KxgeomBSPLsrf> KxSpindleTorusBsplSrfForBdry(double R, double r, const KxframeREC& frame,
                                                   const KxbdryLOOPS& loops, const KxviewMATRIX* xf,
                                                   double uStart, double uEnd, Kxtolerances& tol);

// ---- revolutions and extrusions ----
// How a curve runs about the z axis of a frame, read from points along it.
struct KxaxisWALK {
    double turn = 0.0;   // how far it turns about the axis (signed); points on the axis add nothing
    double height = 0.0; // the spread of its heights along the axis
    double radius = 0.0; // the spread of its distances from the axis
    double far = 0.0;    // its greatest distance from the axis
};
// False when the curve cannot be evaluated or the turn is not finite.
bool KxWalkAboutAxis(const KxgeomBSPLcrv& crv, const KxframeREC& f, KxaxisWALK& w);

// The profile turned about the axis (point, unit direction) over the angles the
// boundary (taken through xf when given) needs; [uStart, uEnd] (uEnd DBL_MAX:
// none) is what the caller asks for when the boundary does not decide.
KxrPTR<KxgeomBSPLsrf> KxRevolveBsplSrfForBdry(const KxgeomBSPLcrv& profile, const double* axisPt,
                                              const double* axisDir, const KxbdryLOOPS& loops,
                                              const KxviewMATRIX* xf, Kxtolerances& tol, double uStart = 0.0,
                                              double uEnd = DBL_MAX);
// The same after moving the axis point to the boundary (returned in movedAxisPt)
// and cutting a long profile down to the part a small face needs.
KxrPTR<KxgeomBSPLsrf> KxRevolveTrimProfileForBdry(const KxgeomBSPLcrv& profile, const double* axisPt,
                                                  const double* axisDir, const KxbdryLOOPS& loops,
                                                  const KxviewMATRIX* xf, Kxtolerances& tol,
                                                  double* movedAxisPt, double uStart = 0.0,
                                                  double uEnd = DBL_MAX);
// The profile circle (frame: centre, x, y, normal z; radius) of a surface spun
// about the axis frame (z the axis), or the arc of it that the boundary uses;
// fullCircle tells which. offset: the signed offset of a surface offset from
// the spun one (0 none).
KxrPTR<KxgeomBSPLcrv> KxSpunProfileCircle(const KxframeREC& circle, double radius, const KxframeREC& axis,
                                          bool reverse, double offset, const KxbdryLOOPS& loops,
                                          bool& fullCircle, Kxtolerances& tol);
// The curve swept along the unit direction far enough to cover the box.
KxrPTR<KxgeomBSPLsrf> KxExtrudeBsplSrfOverBox(const KxgeomBSPLcrv& curve, const double* dir,
                                              const KxgeomBOX& box);
// The parameter range of the line (P, unit L) that covers the box when it is
// turned about the axis frame's z axis; range [lo, hi] (lo > hi: none).
void KxRevolvedLineRange(double* range, const double* P, const double* L, const KxgeomBOX& box,
                         const KxframeREC& axis);

// ---- seams ----
// Turns a full-turn cylinder, cone, sphere, torus or surface of revolution (the
// direction round the axis of its analytic form, u or else v, over 2 pi) about
// that axis so that its seam runs through the point, which lies on the surface:
// a closed edge or seam edge of a face starting there then stays whole in the
// parameter plane. The surface keeps its points. False when it is no such
// surface or the point cannot be brought onto the seam; true also when the seam
// already runs there.
bool KxTurnSeamOntoPoint(KxgeomBSPLsrf& srf, const double* point, Kxtolerances& tol);
