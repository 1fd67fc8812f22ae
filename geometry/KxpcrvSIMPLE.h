// Plain parameter-space curves for the translators that want them simple: a
// nonrational cubic through (u, v) points, and the nonrational approximation of
// a rational parameter-space curve.
#pragma once

#include "foundation/KxrCOUNT.h"

class KxgeomBSPLcrv;
class Kxtolerances;

// A 2D curve through count points of dim (2) values at their increasing
// parameters: points closer than 1e-10 (squared) to the last kept one, or whose
// parameter gap to it is below 1e-6 of the whole span, are dropped (count
// receives the number kept; the last point always ends the curve); with
// endTangents the first and last directions are the curve's end tangents. Two
// points give a straight segment, more a cubic. Null when the parameter span is below 1e-30 or fewer than two
// points are left.
KxrPTR<KxgeomBSPLcrv> KxPcrvThroughPoints(const double* pts, const double* params, int dim, int& count,
                                          int endTangents, const double* firstDir, const double* lastDir);

// A nonrational 2D cubic within tolerance (at least 1e-9) of the rational
// parameter-space curve crv over its whole range, with the same parameters:
// Hermite pieces (Bezier-type knots) between samples of the curve; null when
// none was found within the sample limit.
KxrPTR<KxgeomBSPLcrv> KxApproxRationalPcrv(const KxgeomBSPLcrv& crv, double tolerance, Kxtolerances& tol);
