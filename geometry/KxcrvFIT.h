// Fitting ordered 3D points with unit tangents by a piecewise cubic Bezier-type
// B-spline, and finding the corners of polylines before they are fitted.
//
// The fit is greedy: from the first point it finds by bisection the farthest
// point that one cubic segment can reach while passing within the tolerance of
// every point in between, commits that segment and goes on from there. Every
// segment starts and ends at input points along their tangents; only the
// lengths of the two inner control points along those tangents are chosen.
#pragma once

#include "foundation/KxrCOUNT.h"

#include <vector>

class KxgeomBSPLcrv;
class Kxtolerances;

// A new degree-3 nonrational 3D curve with 3k + 1 control points (k segments)
// and Bezier-type knots through count points (three doubles each) with their
// unit tangents, within tol of every point. params (one per point, or null)
// become the knots at the segment ends; without them the knots are chord
// lengths from 0. Null for a single point, or when no segment could be made
// (all points within the tolerance of each other).
KxrPTR<KxgeomBSPLcrv> KxFitCubicBspl3D(const double* points, const double* tangents, int count, double tol,
                                       const double* params);

// Compacts a polyline of dimension dim (2 or 3) in place: points closer than the
// computational accuracy to the last kept one are dropped, the last input point
// always ends the polyline. Fills lengths and unit directions of the kept
// segments and indexMap (input index of each kept point; at least count
// entries), and appends the indexes of the kept points where the polyline turns
// into corners (angleLimit, segments longer than longLen, shortLen: a segment
// after a corner that is shorter is not tested again). Returns the kept count.
int KxPolylineSegsAndCorners(double* points, int count, int dim, double angleLimit, double longLen,
                             double shortLen, std::vector<int>& corners, int* indexMap, double* lengths,
                             double* directions);

// Further corners between kept indexes first and last: the joints next to a
// segment longer than three times the 60th-percentile length where the
// direction turns (dot product below 0.99).
void KxPolylineLongSegCorners(const double* lengths, const double* directions, int first, int last,
                              double shortLen, std::vector<int>& corners, int dim);

// A curve through a run of count points of dimension dim: a straight segment
// for two points, else a quadratic fit (2D, within tol2[0] and tol2[1]; null
// while no fit is installed) or a cubic fit (3D, within tol2[0]).
KxrPTR<KxgeomBSPLcrv> KxFitCrvRun(int dim, const double* points, int count, const double* tol2,
                                  Kxtolerances& tol);
