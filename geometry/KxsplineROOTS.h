// Zeros of a scalar B-spline function.
//
// A scalar function is a knot record (n, degree, knots) and n + 1 coefficients
// s0 ... sn. By the variation-diminishing property the function can cross zero
// only where its coefficients change sign, so each sign change brackets a root
// between the Greville abscissae of its two coefficients, and a Newton iteration
// kept inside the bracket refines it.
#pragma once

#include <span>
#include <vector>

class KxbsplKNOTS;
class Kxtolerances;

// The roots of the function, in this order: end roots (an end coefficient below
// the tolerance where the function does not cross there), the knots where a
// degree-1 function touches zero, then one root per bracket in bracket order
// (sign changes first, then exact zero coefficients between opposite signs).
// Not sorted. Empty for fewer than two coefficients, the zero function, and a
// function that is not valid (knots unusable or decreasing, coefficient count not
// n + 1, a value not finite). Pushes max(largest |si|, minimum size) on the size
// stack and the knot range on the parameter-range stack for the search; the
// tolerance is size x accuracy.
std::vector<double> KxSplineRoots(const KxbsplKNOTS& knots, std::span<const double> coeffs,
                                  Kxtolerances& tol);

// Newton iteration from t inside [lo, hi] (at most 15 x degree steps), root
// written in every case: 0 converged (|f| below size x accuracy), 4 flat
// derivative, 2 step limit reached (the last iterate).
int KxSplineNewtonRoot(const KxbsplKNOTS& knots, std::span<const double> coeffs, double t, double lo,
                       double hi, double& root, const Kxtolerances& tol);
