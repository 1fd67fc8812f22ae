// Line, plane, segment and sphere primitives on plain arrays of doubles.
//
// Distances and feet of perpendiculars from points to lines, segments and planes;
// line-line, line-plane, plane-plane and line-sphere intersections; closest points
// of two lines, two segments, a segment and a line; tangent points from a point to
// a circle; the nearest pair of segment ends; the circle through three points.
//
// Conventions:
// - Points and vectors are three doubles unless the name ends in "2d" (two doubles)
//   or a dimension argument n is given.
// - A line is a point O and a direction d; X = O + t*d, so t is measured in units
//   of |d|. Segment parameters are normalised: 0 at the first end, 1 at the second.
// - A plane equation is four doubles (a, b, c, D): a*x + b*y + c*z + D = 0, normal (a, b, c).
// - unit: the caller promises that the direction arguments are unit vectors, so
//   their lengths are not divided out.
// - Status results: 0 success, 4 parallel or degenerate input; several segment
//   operations return the small signed codes documented with them. Outputs not
//   mentioned for a failure are left as they were.
// - "tol" below, where no tolerance argument is given, is the computational
//   accuracy of the global tolerance set (default 1e-10).
// - Pointer outputs documented as optional may be null.
#pragma once

// ---------------------------------------------------------------------------
// Points against lines and planes.

// Distance from P to the line (O, d): t = ((P - O).d) / (d.d), foot = O + t*d,
// dist = |P - foot|. Returns dist. d must not be zero. dist, t, foot optional.
double KxPtLineDistance(const double* O, const double* d, const double* P, double* dist, double* t,
                        double* foot);
// The same in 2D.
double KxPtLineDistance2d(const double* O, const double* d, const double* P, double* dist, double* t,
                          double* foot);
// t = ((P - O).d) / (d.d), foot = O + t*d (no distance). t, foot optional.
void KxProjectPtOnLine(const double* P, const double* d, const double* O, double* t, double* foot);
// |d x (P - O)|^2: the squared distance of P from the line times |d|^2.
double KxPtLineCrossSqr(const double* O, const double* d, const double* P);
// Foot of P on the plane equation: t = -(P.n + D) / (n.n), foot = P + t*n. n must
// not be zero. t, foot optional.
void KxProjectPtOnPlaneEq(const double* plane, const double* P, double* t, double* foot);

// ---------------------------------------------------------------------------
// Intersections.

// The line (P, d) against the plane through Q with normal n. Parallel (4) when
// |d.n| / (|d| |n|) (just |d.n| with unit) is at most tol, or when |d| |n| = 0.
// Otherwise t = ((Q - P).n) / (d.n), X = P + t*d and 0.
int KxLinePlaneIntersect(const double* Q, const double* n, const double* P, const double* d, bool unit,
                         double* t, double* X);
// The same against a plane equation: t = -(P.n + D) / (d.n).
int KxLinePlaneEqIntersect(const double* plane, const double* P, const double* d, bool unit, double* t,
                           double* X);
// The common point X of the planes (P1, N1), (P2, N2) and the plane through R
// normal to u. False when |(N1 x N2).u| is below tol.
bool KxPlanePlaneLinePt(const double* P1, const double* N1, const double* P2, const double* N2,
                        const double* R, const double* u, double* X);
// The intersection line of two planes: u = unit(N1 x N2) and X the point of the
// line nearest to the mid-point of P1 and P2. False when |N1 x N2| is below tol.
bool KxPlanePlaneIntersect(const double* P1, const double* N1, const double* P2, const double* N2, double* X,
                           double* u);
// The line (P, unit u) against the sphere (C, r). Returns the number of points:
// 0 when the line passes farther than r + tol from C; 1 (X1 only) when it passes
// within tol of tangency; 2 (X1 = foot + h*u, X2 = foot - h*u) otherwise.
int KxLineSphereIntersect(const double* P, const double* u, const double* C, double r, double tol, double* X1,
                          double* X2);
// 2D lines (P1, d1) and (P2, d2): 4 when the cross product of the directions
// (divided by |d1| |d2| unless unit) is at most tol in magnitude; otherwise t1, t2
// of the crossing on each line, X the mid-point of the two points, and 0.
// X, t1, t2 optional.
int KxLineLineIntersect2d(const double* P1, const double* d1, const double* P2, const double* d2, bool unit,
                          double* X, double* t1, double* t2, double tol);
// The 2D points T1, T2 where the tangents from P touch the circle (C, r);
// 4 when P is not outside the circle (r >= |C - P|).
int KxCircleTangentPts2d(const double* C, double r, const double* P, double* T1, double* T2);

// ---------------------------------------------------------------------------
// Closest points.

// Parameters of the closest points of the lines P1 + t*d1 and P2 + t*d2, given
// w = P1 - P2: t1 on the first line and s = minus the parameter on the second.
// 4 (parallel) when the sine of the angle between the directions is at most tol
// (with unit, when its SQUARE is at most tol).
int KxLineLineParams(const double* d1, const double* d2, const double* w, bool unit, double* t1, double* s);
// Closest points of two lines: M the mid-point of the two closest points, t1 and
// t2 their parameters, dist their distance, 0. Parallel lines give 4 with dist, t1
// and M from the foot of P2 on the first line (t2 not set). M, t1, t2, dist optional.
int KxLineLineClosestPts(const double* P1, const double* d1, const double* P2, const double* d2, bool unit,
                         double* M, double* t1, double* t2, double* dist);
// Unit directions, non-parallel lines (not tested): t1 on the first line
// (P1 + t1*u1), s with the second closest point at P2 - s*u2, and h the signed
// distance of the lines along unit(u1 x u2). Outputs optional.
void KxUnitLinesClosestParams(const double* P1, const double* u1, const double* u2, const double* P2,
                              double* t1, double* s, double* h);
// t = (v.w) / len2 for n-vectors: -1 when t < -tol (t unclamped), 1 when
// t > 1 + tol (t unclamped), else 0 with t clamped into [0, 1]. len2 must not be 0.
int KxSegParamClamp(const double* v, const double* w, double len2, double tol, double* t, int n);
// v = B - A (written to v), len2 = |v|^2, then KxSegParamClamp(v, P - A, ...).
// n at most 4. len2 must not come out 0.
int KxPtSegParam(const double* A, const double* B, const double* P, double tol, double* t, double* len2,
                 double* v, int n);
// Where P lies along the segment AB (n at most 3): t = (P - A).unit(B - A), a
// length. -1 for a degenerate segment; otherwise -5 before A (t < -tol), 0 at A
// (t < tol), -4 inside (t < L - tol), 1 at B (t < L + tol), -3 beyond B.
int KxClassifyPtOnSeg(const double* A, const double* B, const double* P, double* t, double tol, int n);
// Distance from P to the segment AB. 1: the foot lies on the segment within tol
// (t = normalised parameter, may pass [0, 1] by tol/|AB|); -1: the nearest end is
// used; -2: degenerate segment, the nearest end is used. foot optional.
int KxPtSegDistance(const double* A, const double* B, const double* P, double tol, double* dist, double* t,
                    double* foot);
// Closest points of the segments PQ (parameter u) and RS (parameter v).
// 1: interior closest points of the lines; 0: parallel lines, nearest end used;
// -1: closest points of the lines off the segments, nearest end used;
// -2: one or both segments degenerate.
int KxSegSegClosest(const double* P, const double* Q, const double* R, const double* S, double tol, double* u,
                    double* v, double* dist);
// Closest points of the segment PQ (normalised parameter s) and the line R + t*w
// (w unit). 0: from the lines' closest points (or the nearer end when they fall
// off the segment); -1: parallel or degenerate, the nearer end used.
int KxSegLineClosest(const double* P, const double* Q, const double* R, const double* w, double* s, double* t,
                     double* dist);
// The nearest pair of ends of the segments A0-A1 and B0-B1: indexes i1 (of A) and
// j1 (of B) and their mid-point M1. When a runner-up pair is within tol of the best
// in SQUARED distance, it is given as i2, j2, M2; otherwise i2 = j2 = -1 and M2 is
// not written.
void KxClosestEndPair(const double* A0, const double* A1, const double* B0, const double* B1, double tol,
                      int* i1, int* j1, double* M1, int* i2, int* j2, double* M2);
// The shortest counterclockwise arc (about the normal (C - B) x (A - B)) that holds
// the three points: centre, unit normal, radius, frame (xAxis towards A, yAxis =
// normal x xAxis), middle = index (0 A, 1 B, 2 C) of the point inside the arc,
// start and end angles in that frame (end >= start). False for collinear or
// coincident points.
bool KxArcThrough3Pts(const double* A, const double* B, const double* C, double* centre, double* normal,
                      double* radius, int* middle, double* start, double* end, double* xAxis, double* yAxis);
