// Degree elevation in place, the join of curves end to end and of surfaces side
// by side, and curves made compatible (one degree, one knot vector, one layout).
//
// Results are new objects (count 0) held by a KxrPTR; the inputs are only read.
// Joins of surfaces work on copies: a surface that a face still shares never
// has its knots re-mapped.
#pragma once

#include "foundation/KxrCOUNT.h"

#include <cstddef>
#include <span>
#include <vector>

class KxgeomBSPLcrv;
class KxgeomBSPLsrf;

// Raises `rows` rows of control points that share one clamped knot vector from
// degree p to p + 1, in place. knots holds n + p + 2 values and has room for
// n + s + p + 3 (s the number of non-empty spans); each row holds n + 1 points
// (points ptStep doubles apart, rows rowStep apart) and has room for n + s + 1.
// scratch holds at least (n + s + 1) x stride doubles. Afterwards the knot
// array holds the new knots (every distinct value once more) and each row the
// n + s + 1 points of the same spline: rational rows are raised in homogeneous
// form and stay exact.
void KxElevateDegreeByOne(double* knots, double* ctlpts, int stride, int p, int n, int s, double* scratch,
                          std::ptrdiff_t rowStep, std::ptrdiff_t ptStep, int rows);

// One curve through the curves end to end: degree the largest, rational when
// any is, 3D when any is, form 0. Every joint is a knot of multiplicity equal
// to the degree and each piece keeps its own parameter length (shifted to
// follow the one before); a gap is closed by the next curve's start point.
// Null for no curve, a copy for one.
KxrPTR<KxgeomBSPLcrv> KxJoinCrvsToBspl(std::span<const KxgeomBSPLcrv* const> curves);

// One surface of the surfaces side by side: dir 0 joined along u, 1 along v.
// The other direction of every surface is mapped onto [0, 1] and refined to a
// common knot vector; joint rows are averaged. Null for none, a copy for one.
KxrPTR<KxgeomBSPLsrf> KxJoinSrfsToBspl(std::span<const KxgeomBSPLsrf* const> surfaces, int dir);

// The curves on one degree (the largest), one knot vector on [0, 1], one
// rationality and one dimension, in input order; forms kept.
std::vector<KxrPTR<KxgeomBSPLcrv>> KxMakeCrvsCompatible(std::span<const KxgeomBSPLcrv* const> curves);
