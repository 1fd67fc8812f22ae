// Piecewise polynomials in the power basis (one polynomial per segment or patch on the unit
// interval, coefficients from the highest power down, component after component) to and from
// Bezier form, and the interpolation of points by a cubic B-spline with end derivatives.
//
// A curve segment of degree p: per component p + 1 coefficients. A surface patch of degrees pu
// and pv: per component, pv + 1 groups (v^pv first) of pu + 1 coefficients (u^pu first).
#pragma once

#include "foundation/KxrCOUNT.h"

#include <cstddef>
#include <vector>

class KxbsplKNOTS;
class KxgeomBSPLcrv;
class KxgeomBSPLsrf;

// Row j of the triangle of order m holds (-1)^(j - i) C(j, i), i = 0 .. j, rows packed.
std::vector<double> KxSignedBinomials(int m);
// The same triangle column by column (column i holds rows i .. m - 1).
std::vector<double> KxSignedBinomialsByCol(int m);
// L x = b in place for k consecutive vectors of m values; L the packed lower triangle whose
// diagonal counts as 1.
void KxUnitLowerSolve(int m, const double* L, int k, double* vectors);

// One segment of order m (degree m - 1), 2 or 3 components: a Bezier curve on [0, 1].
KxrPTR<KxgeomBSPLcrv> KxPowerToBezierCrv(int m, const double* coefficients, bool planar2D);
// One patch of orders mu, mv with three components: a Bezier surface on [0, 1] x [0, 1].
KxrPTR<KxgeomBSPLsrf> KxPowerToBezierSrf(int mu, int mv, const double* coefficients);

// End derivatives of a cubic interpolant: from the tangents (both or neither) scaled to the
// end chords over the end intervals h0 and h1, else the end chords over them; with average both
// become their mean.
void KxCubicEndDerivs(const double* t0, const double* t1, const double* q0, const double* q1,
                      const double* qb, const double* qe, double h0, double h1, int dim, bool average,
                      double* d0, double* d1);
// The k + 2 control points (stride doubles apart) of the clamped cubic whose knots (degree 3, k + 2
// control points) the caller has set, through the k >= 3 points Q (dim = 1 to 4 values each, so
// homogeneous rows too) at its interior knots, with the end derivatives of KxCubicEndDerivs. False
// for other sizes, an empty end interval or a singular system.
bool KxInterpCubicCtlpts(const KxbsplKNOTS& knots, const double* Q, int k, int dim, const double* t0,
                         const double* t1, bool average, double* ctlpts, std::ptrdiff_t stride);
// The nonrational cubic through the k >= 3 points (dim = 2 or 3 values each) at the parameters
// (null: cumulative chord lengths), with the end tangents when both are given. Null for fewer
// than three points or a singular system.
KxrPTR<KxgeomBSPLcrv> KxInterpCubicBsplCrv(const double* points, int k, bool closed, bool planar2D,
                                           const double* startTangent, const double* endTangent,
                                           const double* params);
