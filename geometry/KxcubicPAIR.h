// Common real roots of two implicit cubics in a square [a, b] x [a, b].
//
// An implicit cubic is ten doubles, the coefficients of
//   x^3, x^2 y, x y^2, y^3, x^2, x y, y^2, x, y, 1
// in that order. One variable is eliminated through the resultant of the two
// cubics (degree 9 in the other, degree 7 when the pure cubic terms vanish); the
// other variable comes from the cubic of either polynomial at each root, tested
// in the other polynomial.
#pragma once

// Largest number of pairs KxCubicPairRoots writes: 9 x roots, each with up to
// 3 y roots from each of the two cubics.
inline constexpr int KxCUBIC_PAIRS_MAX = 54;

// The common roots (x, y) of f and g with both coordinates in [a, b]. f and g are
// scaled by powers of two and may be reordered in place. pairs: room for
// KxCUBIC_PAIRS_MAX pairs (2 doubles each). A root reached from both cubics is
// reported twice. Returns the number of pairs written.
int KxCubicPairRoots(double* f, double* g, double a, double b, double* pairs);

// The real roots in [a, b] of R(x) = Res_y(f, g), the degree-9 resultant of f and g
// seen as cubics in y; roots needs room for 9. Returns their number.
int KxCubicPairResultant(const double* f, const double* g, double a, double b, double* roots);

// The same with the x^3 and y^3 coefficients taken as zero: f and g are quadratics
// in y and their resultant has degree 7; roots needs room for 7.
int KxCubicPairResultantLow(const double* f, const double* g, double a, double b, double* roots);
