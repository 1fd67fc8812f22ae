// The curve nodes of a transmit file evaluated from their fields, and turned into model curves
// (KxgeomBSPLcrv): lines, circles, ellipses, B-curves, constant-parameter curves, SP-curves,
// intersection curves (traced between their surfaces, KxXtIntersectionCrv) and trimmed curves of
// these. Other kinds give no curve, and KxXtCurveConvertibleP tells the caller so that it can say
// why.
//
// Parametrisations (x the x axis, N the normal, y = N x x): a line pvec + t direction; a circle
// centre + r (cos t x + sin t y); an ellipse centre + a cos t x + b sin t y; a B-curve its model
// B-spline. A curve whose sense is "-" (or "?", read as reversed) is the same point set run the
// other way: evaluation negates its derivative, conversion reverses the model curve. An SP-curve is
// its 2D B-curve (u, v values, the B-curve's sense applied) mapped through its surface node: at t
// the surface's point at the B-curve's (u, v); its model curve is the image sampled (more samples
// where the surface's first-order prediction misses, within a budget of 3000 a curve and four
// levels) and fitted by cubics within 1e-6 of its size, split at the B-curve's corners, its knots
// the B-curve's parameters. SP-curves on surfaces made from SP-curves are followed four deep, so
// that a cycle in the node graph fails only the edge that runs into it; so are intersection
// curves. An intersection curve is evaluated along its chart (translators/xt/KxxtINTchart.h).
//
// Everything a node holds is read as untrusted: sizes are checked against the arrays that are
// there, knot vectors and control values go through the model's one validity check. A node that
// fails gives no curve (an invalid knot sequence is also a warning naming the node), so that only
// the edge that uses it is lost.
#pragma once

#include "foundation/KxrCOUNT.h"

class KxbsplKNOTS;
class KxgeomBSPLcrv;
class KxgeomBSPLsrf;
class KxxtBSPLINEcrv;
class KxxtCURVE;
class KxxtENTITY;
class KxxtKNOTmult;
class KxxtKNOTset;
class KxxtNURBScrv;

// What a B-spline node keeps once it is converted (KxxtGEOMcache): a B-curve's or constant-parameter
// curve's whole model curve in the node's direction; a B-surface's or constant-parameter surface's
// model surface, and for evaluation a B-surface's surface continued as its surface data node
// records (`extended`). A node that fails keeps nothing and is tried (and reported) again.
struct KxxtMODELgeom {
    KxrPTR<KxgeomBSPLcrv> crv;
    KxrPTR<KxgeomBSPLsrf> srf, extended;
};

// The kinds converted to model curves: lines, circles, ellipses, B-curves, constant-parameter
// curves, SP-curves whose B-curve has 2D vertices and whose surface converts, intersection curves
// of two different surfaces that convert, and trimmed curves of these.
bool KxXtCurveConvertibleP(const KxxtCURVE& c);

// Whether the node can be evaluated: the kinds above; a trimmed curve answers for its basis.
bool KxXtCurveEvaluableP(const KxxtCURVE& c);

// The point (out[0..2]) and first derivative (out[3..5]) of the node's geometry at t; the
// derivative is negated for sense "-", the point never moves. A periodic B-curve takes t modulo
// its period (within 1e-8 of an end t is left alone). False for a node that cannot be evaluated.
// A B-spline kind is converted once and its model curve kept with the node.
bool KxXtCurveEvalPtTan(const KxxtCURVE& c, double t, double out[6]);

// The curvature (not negative) of the node's geometry at t: 0 for a line, 1 / r for a circle, for
// an ellipse of radii a and b a b / (a^2 sin^2 t + b^2 cos^2 t)^(3/2); for a B-curve or constant-
// parameter curve |C' x C''| / |C'|^3 of its model curve at t taken as evaluation takes it (from
// the left at a knot), the largest double where |C'| is below 1e-10 and 1 when the curve cannot be
// made; a trimmed curve answers for its basis; 0 for the kinds not evaluated.
double KxXtCurveCurvature(const KxxtCURVE& c, double t);

// The model B-spline of a B-curve's data node: sizes from the node, control values as stored
// (homogeneous when rational; 2D when the vertex dimension without a weight is 2), the knot
// vector written from the knot and multiplicity lists, which must fill it exactly (a list that
// runs out is refused, not started again), then clamped. keepEnds false: the ends of a closed
// curve that lie within 1e-5 of each other are joined. Null when the node fails.
KxrPTR<KxgeomBSPLcrv> KxXtNurbsCrvToBspl(const KxxtNURBScrv& n, bool keepEnds);
// The same for a constant-parameter curve's data node (nonrational; the first n + degree + 2 knots
// of its knot vector node).
KxrPTR<KxgeomBSPLcrv> KxXtBsplineCrvToBspl(const KxxtBSPLINEcrv& b);

// The node's model curve from point a to point b along its geometry (a and b 3D points, or both
// null for the whole curve, which starts at x for circles and ellipses). flag: for the arcs, ends
// that coincide give the full curve; for the B-spline kinds, do not trim to the points. A trimmed
// curve ignores the points and gives the part between its own (its parameters when both are set).
KxrPTR<KxgeomBSPLcrv> KxXtCurveToDbPts(const KxxtCURVE& c, const double* a, const double* b, bool flag);

// The node's model curve over [t1, t2] of its own parametrisation (for sense "-" the range runs
// against it: t1 > t2), its knots mapped onto [min, max]. Null when t1 or t2 is unset.
KxrPTR<KxgeomBSPLcrv> KxXtCurveToDbRange(const KxxtCURVE& c, double t1, double t2);

// The curve of an edge running from the start vertex's point a to the end vertex's point b (a == b
// when one vertex is at both ends: a closed curve from that point round to it; both null for an
// edge without vertices: the whole closed curve). single: the edge is its loop's only edge.
KxrPTR<KxgeomBSPLcrv> KxXtEdgeCurveToDb(const KxxtCURVE& c, const double* a, const double* b, bool single);

// The part [t1, t2] (either order) of a model curve whose knot range is [a0, a1] and whose span is
// s = a1 - a0: ends within 2e-5 of the range's ends snap to them; an open curve is extended past
// its ends where the range leaves them; a closed one is taken across its seam (a whole period from
// t1 when periodic and the range is a period long).
KxrPTR<KxgeomBSPLcrv> KxBsplCrvRange(const KxgeomBSPLcrv& crv, double t1, double t2, bool closed,
                                     bool periodic);

// The warning for a node whose knot sequence fails the validity check, naming the node.
void KxXtWarnInvalidKnots(const KxxtENTITY& node);
// Writes knots (already sized) from count entries of a knot and a multiplicity list, which must
// fill it exactly; false, with knots untouched, when a list is missing, too short or does not fit.
bool KxXtExpandKnots(const KxxtKNOTmult* mults, const KxxtKNOTset* values, int count, KxbsplKNOTS& knots);
