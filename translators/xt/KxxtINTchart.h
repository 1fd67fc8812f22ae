// Intersection curves through the points a transmit file gives for them. A node of type 38 holds
// no parametric curve, only a chart: points along the curve, with the accuracy they were written
// to, and two limits. The chart is prepared once (tangents, parameters, terminator ends), points
// refined onto both surfaces are inserted between its points where a chord strays from the curve,
// and a cubic B-spline is fitted through the result. The same table evaluates the curve at a
// parameter: the parameters grow by the span scales along the chart's chords.
//
// An edge's curve is traced between the model surfaces of its two surfaces (KxXtIntersectionCrv),
// which holds it closer to both than a fit within the chart's accuracy; where the trace fails the
// fit through the chart stands in, and where that fails too the edge keeps a straight placeholder
// between its ends, marked with the integer attribute "xtInsct" (the node's index), and a warning
// names the node.
//
// Lengths here are in the file's own units (metres): chart and refinement tolerances are fixed
// values of the format.
#pragma once

#include "foundation/KxrCOUNT.h"

class KxgeomBSPLcrv;
class KxxtINTSECT;
class KxxtSRFpair;

// Moves p onto the intersection of the pair's two surfaces (at most 50 rounds): each round projects
// p onto both (uv1, uv2: start values in, the feet's parameters out); when the feet are closer than
// tol (squared) p becomes their mid-point and t the unit cross product of the normals (normals
// negated for a surface node of sense "-"); otherwise p moves to the point of the line where the
// two tangent planes meet nearest their feet's mid-point, t along that line. sqrGap: the squared
// distance of the last feet (the largest double when a projection failed). False when a
// projection fails or 50 rounds do not reach tol.
bool KxXtIntRefinePt(const KxxtSRFpair& pair, const KxxtINTSECT& c, double p[3], double t[3], double uv1[2],
                     double uv2[2], double tol, double& sqrGap);

// Parameters of count chart points with unit tangents: t0 = base, s0 = scale; t(i) = t(i-1) +
// s(i-1) |P(i) - P(i-1)|; at an interior point the scale turns by f / g, f and g the tangent's
// cosines with the chords before and after it. False, with the scale carried over, where g
// vanishes or f and g differ in sign (the arrays are filled all the same). params: count values,
// scales: count - 1.
bool KxXtChartParams(const double* points, const double* tangents, int count, double base, double scale,
                     double* params, double* scales);

// Prepares the node's table (KxxtINTSECT::table) for the nesting state (nested: inside a curve
// conversion or blend computation). True when the table has parameters.
bool KxXtIntPrepareChart(const KxxtINTSECT& c, bool closed, bool nested);

// The cubic B-spline through the prepared table (refined points when there are any), within a
// tenth of the chart's chordal error (kept between 1e-6 and 2e-5); its knots the table's
// parameters when they increase, else chord lengths and redundant knots removed. A straight
// segment when no fit can be made; null with fewer than two points.
KxrPTR<KxgeomBSPLcrv> KxXtIntFitCrv(const KxxtINTSECT& c);

// Whether the node can be evaluated at a parameter: a chart of two points or more; a blend
// boundary as a surface; or two surfaces that project and both limits.
bool KxXtIntEvaluableP(const KxxtINTSECT& c);

// The point (out[0..2]) and unit tangent (out[3..5]) at t of the chart's parametrisation: the
// chart point itself within 1e-5 of its parameter; between two points, the point at that arc
// length refined onto both surfaces (keeping its place along the chord), or, where the surfaces
// cannot be projected onto, on the circle arc the end tangents suggest. t is clamped to the
// chart. The tangent is negated for sense "-". False when the table cannot be prepared or the
// refinement leaves the surfaces apart.
bool KxXtIntEvalPtTan(const KxxtINTSECT& c, double t, double out[6]);

// The model curve of the node from point a to point b (a == b: round from a to a; both null: the
// whole curve): traced between the model surfaces of its two surfaces (KxXtIntersectionCrv), else
// fitted through its chart (KxXtIntChartCrv). Null when neither can be made.
KxrPTR<KxgeomBSPLcrv> KxXtIntToDbPts(const KxxtINTSECT& c, const double* a, const double* b, bool flag);
// The fit through the prepared chart, turned for sense "-" and trimmed from a to b (flag: keep a
// closed curve's whole loop); null when the chart cannot be prepared or trimmed.
KxrPTR<KxgeomBSPLcrv> KxXtIntChartCrv(const KxxtINTSECT& c, const double* a, const double* b, bool flag);
// The straight placeholder of an edge whose curve could not be made: the segment from a to b (a
// point curve where they coincide or only one is known; the limits' points when neither is),
// marked with the integer attribute "xtInsct" (the node's index), with a warning naming the node.
KxrPTR<KxgeomBSPLcrv> KxXtIntPlaceholder(const KxxtINTSECT& c, const double* a, const double* b);
