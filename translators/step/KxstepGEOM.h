// STEP curves and surfaces converted into the model's B-spline geometry.
//
// Every curve becomes a KxgeomBSPLcrv and every surface a KxgeomBSPLsrf. A curve may be converted
// between two points (the vertices of an edge, the trim points of a TRIMMED_CURVE). Conversions
// return null on bad data (missing instances, knot counts that do not add up, decreasing knots,
// weights at or below the weight tolerance, sizes beyond the B-spline limits); the built geometry
// has passed the one validity check of the curve and surface classes. Lengths stay in file units:
// the caller scales what it keeps.
#pragma once

#include "foundation/KxrCOUNT.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

class KxbsplKNOTS;
class KxdbLOOP;
class KxdbMODEL;
class KxgeomBOX;
class KxgeomBSPLcrv;
class KxmsgSTREAM;
class KxgeomBSPLsrf;
class KxstepAent;
class KxstepCARTEpoint;
class KxstepMODEL;

// A curve instance as a B-spline; with P and Q (different point instances) the part between
// them. `close` asks that a curve marked closed_curve .T. have its ends joined; `loopSize` (the
// largest side of the box of the loop the curve bounds, or DBL_MAX) steers the ellipse check.
KxrPTR<KxgeomBSPLcrv> KxStepCurveToBspl(const KxstepAent* curve, KxstepMODEL& reading,
                                        const KxstepCARTEpoint* P, const KxstepCARTEpoint* Q, bool close,
                                        double loopSize);
// The whole curve.
KxrPTR<KxgeomBSPLcrv> KxStepCurveToBsplFull(const KxstepAent* curve, KxstepMODEL& reading, bool close);
// The curve of a COMPOSITE_CURVE_SEGMENT: its parent's 3D curve, reversed when same_sense is .F.;
// `close` as for KxStepCurveToBspl (set for the segment of a one-segment composite).
KxrPTR<KxgeomBSPLcrv> KxStepSegmentCurve(const KxstepAent& segment, KxstepMODEL& reading, bool close);
// The parameter-space curves that `curve` (a PCURVE, or a surface curve through its associated
// PCURVEs) has on the surface instance `basis`: the items of the PCURVE's DEFINITIONAL_REPRESENTATION
// in order, appended to out. False when there is no such PCURVE, its representation is missing or
// empty, or an item cannot be converted.
bool KxStepSurfaceCurvePcurves(const KxstepAent* curve, KxstepMODEL& reading, int32_t basis,
                               std::vector<KxrPTR<KxgeomBSPLcrv>>& out);
// The instance behind a reference, a surface curve (SURFACE_CURVE, SEAM_CURVE, INTERSECTION_CURVE,
// BOUNDED_SURFACE_CURVE or a complex instance with a SURFACE_CURVE part) replaced by its curve_3d.
const KxstepAent* KxStepCurve3d(int32_t ref, const KxstepMODEL& reading);

// A surface instance as a B-spline. Unbounded surfaces are built only as large as the face needs:
// analytic and revolved surfaces fit the face's `loops` (their seams turned into gaps of the
// boundary), and `box` (the loops' extent and the vertex points the face must reach) sizes what
// the loops leave open; without loops, planes, cylinders, cones and extrusions cover the box, and an
// empty box gives null for them. `faceSense`: the face runs against the surface (a torus decides
// by it which gap about its axis lies outside the face). `vertexBox`: the points of the face's
// vertex bounds alone, when it has any (a cone reaches its apex by them).
// A surface that cannot be built for a reason the file gives (a radius) is named on ms.
KxrPTR<KxgeomBSPLsrf> KxStepSurfaceToBspl(KxmsgSTREAM& ms, const KxstepAent* surface, KxstepMODEL& reading,
                                          const std::vector<KxdbLOOP*>& loops, const KxgeomBOX& box,
                                          bool faceSense, const KxgeomBOX* vertexBox = nullptr);

// A basis curve restricted to the parameters [a, b] (a TRIMMED_CURVE by parameter, the swept
// curve of a trimmed swept surface), reversed with `reverse`. Angles of circles and ellipses are
// in the file's angle unit; a POLYLINE runs from 1 at its first point. Null when the curve cannot
// be restricted.
KxrPTR<KxgeomBSPLcrv> KxStepTrimCurveByParams(const KxstepAent* basis, KxstepMODEL& reading, double a,
                                              double b, bool reverse);
// A B-spline curve restricted to [a, b] (ends within 1e-6 of the curve's ends snap to them),
// its knots mapped onto [min(a, b), max(a, b)], reversed with `reverse`; null when it cannot be.
KxrPTR<KxgeomBSPLcrv> KxTrimBsplCrvRange(double a, double b, const KxgeomBSPLcrv& curve, bool reverse,
                                         bool closed);
// A RECTANGULAR_TRIMMED_SURFACE as one B-spline patch; null when it cannot be built.
KxrPTR<KxgeomBSPLsrf> KxStepRectTrimmedSurface(KxmsgSTREAM& ms, const KxstepAent& surface,
                                               KxstepMODEL& reading);

// What an instance is to the conversions: 1 a curve (KxStepCurveToBspl), 2 a surface
// (KxStepSurfaceToBspl), 0 neither.
int KxStepGeometryKind(const KxstepAent& ent);

// Multiplicities and knot values written into a knot record whose n and degree are set: the
// lists have the same length, the positive multiplicities add up to the record's knot count,
// and the result passes the record's check. False (record contents undefined) otherwise.
bool KxStepExpandKnots(std::span<const int32_t> mults, std::span<const double> values, KxbsplKNOTS& knots);

// Points of a LINE (pnt + t dir) and a POLYLINE (t counted from 0 at the first point); false when
// the point cannot be found.
bool KxStepLinePointAt(const KxstepAent* line, const KxstepMODEL& reading, double t, double out[3]);
bool KxStepPolylinePointAt(const KxstepAent* polyline, const KxstepMODEL& reading, double t, double out[3]);
