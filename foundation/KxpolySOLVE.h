// Polynomial root finders.
//
// A polynomial of degree n is n + 1 doubles, leading coefficient first:
// c[0]*x^n + c[1]*x^(n-1) + ... + c[n]. Coefficients are only ever scaled by powers
// of two, so scaling never rounds.
//
// Closed forms solve quadratics, cubics and quartics; the interval finders return
// the real roots inside [a, b] in increasing order, isolating them between the
// roots of the derivative and refining each by a safeguarded Newton iteration.
// "tol" below is the computational accuracy of the global tolerance set (default
// 1e-10). Every output array is supplied by the caller; absence of roots is a
// count of 0 (or status 4), never an error.
#pragma once

// Root kinds of the quadratic solvers.
enum KxquadKIND : int {
    KxQUAD_TWO_ROOTS = 0, // two real roots
    KxQUAD_ALL_ZERO = 1,  // every coefficient zero
    KxQUAD_CONSTANT = 2,  // a non-zero constant
    KxQUAD_LINEAR = 3,    // one root of the linear equation
    KxQUAD_DOUBLE = 4,    // a double root within the tolerance
    KxQUAD_COMPLEX = 5    // a complex pair
};

// Largest number of (x, y) pairs KxConicPairIntersect can write (2 doubles each).
inline constexpr int KxCONIC_PAIRS_MAX = 16;

// ---------------------------------------------------------------------------
// Evaluation and scaling.

// P(x) by Horner's rule; a product that would underflow (binary exponents of the
// running value and x summing below -1000) is dropped.
double KxPolyEval(double x, const double* c, int n);
// The rounding bound of KxPolyEval at x: the same scheme on |c[i]| and |x|, times
// tol; DBL_MIN when the sum is below 4.450147717014403e-290.
double KxPolyEvalBound(int n, const double* c, double x);
// Scales the n + 1 coefficients by a power of two so that the largest magnitude lies
// in [0.5, 1); returns the largest magnitude before scaling.
double KxPolyScalePow2(double* c, int n);

// ---------------------------------------------------------------------------
// Closed forms.

// a*x^2 + b*x + c = 0 with relative tolerance d for a double root; the degenerate
// forms are judged against scale (max |coefficient| when scale <= 0). Returns the
// root count 0, 1 or 2 and the kind. kind may be null.
int KxSolveQuadratic(double a, double b, double c, double d, double* x1, double* x2, int* kind, double scale);
// The same with absolute thresholds for the degenerate forms.
int KxSolveQuadraticAbs(double a, double b, double c, double d, double* x1, double* x2, int* kind);
// a*x^3 + b*x^2 + c*x + d = 0, a != 0: one or three real roots. A double root (within the
// rounding of the coefficients) is given twice among three; a triple root once.
int KxSolveCubic(double a, double b, double c, double d, double* roots, double scale);
// a*x^4 + ... + e = 0, a != 0 (Ferrari): 0 to 4 real roots. scale > 0 (its binary
// exponent scales the coefficients).
int KxSolveQuartic(double a, double b, double c, double d, double e, double scale, double* roots);
// Moves the roots that lie in [lo, hi] to the front and returns their number.
int KxFilterRootsInRange(int count, double lo, double hi, double* roots);

// ---------------------------------------------------------------------------
// Real roots in an interval [a, b], increasing. roots holds at least the degree.
// The tolerances are relative to the size of the interval and of the
// coefficients (the variable and the coefficients are scaled by powers of two
// first); a multiple root is returned once, and every root returned lies within
// the rounding bound of the polynomial. Non-finite input has no roots.

int KxCubicRootsInInterval(const double* c, double a, double b, double* roots, double scale);
int KxQuarticRootsInInterval(const double* c, double a, double b, double* roots);
// Any degree n (degrees below 4 are handed to the cubic and quadratic routines).
int KxPolyRootsInInterval(int n, const double* c, double a, double b, double* roots);
// The final stage of the interval finders: P (degree n) is monotone on each piece
// [s[k], s[k+1]], k = 0 ... lastPiece; s has lastPiece + 3 elements (the last one
// an unused 0). A set flags[k] makes guesses[k] the Newton start value on piece k
// (flags and guesses may be null). Returns the root count.
int KxPolyRootsOnPieces(int n, const double* P, const double* dP, int lastPiece, const double* s,
                        const bool* flags, const double* guesses, double* roots);
// Narrows the bracket [*L, *R] of a sign change and returns a start value inside it.
double KxPolyBracketRefine(int n, const double* P, double* L, double* R, double fL, double fR);
// Newton's method from x0 kept inside [lo, hi]: 0 converged, 2 not converged
// (root = the last iterate).
int KxPolyNewton(const double* P, const double* dP, int n, double x0, double lo, double hi, double* root);

// ---------------------------------------------------------------------------
// Two-variable problems.

// The lines a1*x + b1*y + c1 = 0 and a2*x + b2*y + c2 = 0 (three doubles each):
// 0 with their point, 4 when they are parallel or the system is near singular.
// A vanishing line gives a point of the other line on a coordinate axis.
int KxImplicitLinesIntersect(const double* line1, const double* line2, double* point);
// x and y with (x*p + y*q + r).u = 0 and (x*p + y*q + s).v = 0; 4 when parallel.
int KxSolveDotPair(const double* p, const double* q, const double* r, const double* s, const double* u,
                   const double* v, double* x, double* y);
// The x coordinates in [a, b] of the common points of two implicit conics
// (c0*x^2 + c1*x*y + c2*y^2 + c3*x + c4*y + c5, six doubles each), from the
// resultant quartic; roots holds at least 4.
int KxConicPairQuartic(const double* A, const double* B, double a, double b, double* roots);
// The common points (x, y) of two implicit conics with the solved variable in
// [a, b]; pairs holds at least 2 * KxCONIC_PAIRS_MAX doubles. A point can appear
// more than once. Returns the number of pairs.
int KxConicPairIntersect(const double* A, const double* B, double a, double b, double* pairs);
