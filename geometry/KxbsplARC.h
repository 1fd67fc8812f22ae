// Exact arcs and conics as rational quadratic B-spline curves: circular and
// elliptic arcs split into segments of at most 2 pi / 3, conic arcs from an
// apex and a shoulder ratio, parabolas and hyperbolas between parameters or
// points, the classification of an implicit conic; and the inverse: the centre
// and radius of a curve that is a circle (KxgeomBSPLcrv::FitCircle,
// KxgeomBSPLcrv::MeanArcRadius).
//
// Circular arcs are parameterised by angle at their knots: the knots are the
// angles of the segment ends (plus the start parameter). Parabolas follow
// P(t) = V + a t^2 X + 2 a t Y (vertex V, focus V + a X), hyperbolas
// P(t) = C + a cosh(t) X + b sinh(t) Y.
//
// Builders return a new curve held by a KxrPTR, or null where said and for
// input that is not finite.
#pragma once

#include "foundation/KxrCOUNT.h"

class KxgeomBSPLcrv;
class Kxtolerances;

// Largest angle of one rational quadratic segment of a circular arc.
inline constexpr double kKxMaxArcSegAngle = 2.0943951023931953;

// Control points of a circular arc of k segments of angle e (the last ending
// at the sweep phi), middle weight w, about centre C and axis A from S, with
// radius vectors X (towards S) and Y: 2k + 1 points of 4 values (x w, y w, z w, w).
void KxArcCtlpts(const double* C, const double* S, const double* A, const double* X, const double* Y,
                 double e, double w, int k, double phi, double* out);

// Circular arc, form 2, knots the angles t0 ... t0 + phi; 2D when it lies in the
// plane z = 0 about the z axis. Null for a sweep below the computational
// accuracy and for a negative one.
KxrPTR<KxgeomBSPLcrv> KxBsplCircArcFrame(const double* C, const double* S, const double* A, const double* X,
                                         const double* Y, double phi, double t0);
// Arc from S about A through phi (at most 2 pi); a one-point curve for a sweep
// at or below the computational accuracy.
KxrPTR<KxgeomBSPLcrv> KxBsplCircArc(const double* C, const double* S, const double* A, double phi);
// Elliptic arc, form 3, from eccentric angle t0 through phi (at most 2 pi).
KxrPTR<KxgeomBSPLcrv> KxBsplEllipseArc(const double* C, const double* M, const double* N, double t0,
                                       double phi);
// Counter-clockwise arc about the axis (null: the xy plane) from S to E; S = E
// gives a full circle with `full`, else a straight degree-2 segment.
KxrPTR<KxgeomBSPLcrv> KxBsplArc3Pt(const double* C, const double* S, const double* E, bool full,
                                   Kxtolerances& tol, const double* axis);
// Elliptic arc from the eccentric angle of S to that of E.
KxrPTR<KxgeomBSPLcrv> KxBsplEllipseArcPts(const double* C, const double* U1, const double* U2, double r1,
                                          double r2, const double* S, const double* E, bool full,
                                          Kxtolerances& tol, double minSweep);
// One conic Bezier arc on [0, 1] with middle weight rho / (1 - rho): form 4
// (polynomial) for rho = 0.5, 5 above, 3 below.
KxrPTR<KxgeomBSPLcrv> KxBsplConicArc(const double* P0, const double* P1, const double* P2, double rho,
                                     bool is2D);
// 1 ellipse, 2 parabola, 3 hyperbola, 5 two intersecting lines, 4 anything else.
int KxClassifyConic(double A, double B, double C, double D, double E, double F);

int KxParabolaParamOfPt(const double* V, const double* X, const double* Y, const double* P, double a,
                        double& t);
KxrPTR<KxgeomBSPLcrv> KxBsplParabolaArc(const double* V, const double* X, const double* Y, double a,
                                        double t0, double t1);
KxrPTR<KxgeomBSPLcrv> KxBsplParabolaArcPts(const double* V, const double* X, const double* Y,
                                           const double* P0, const double* P1, double a);
int KxHyperbolaParamOfPt(const double* C, const double* X, const double* Y, const double* P, double a,
                         double b, double& t);
int KxHyperbolaChordParam(const double* X, const double* Y, const double* P0, const double* P1, double a,
                          double b, double& t);
KxrPTR<KxgeomBSPLcrv> KxBsplHyperbolaConic(const double* C, const double* X, const double* Y,
                                           const double* P0, const double* P1, double t0, double t1, double a,
                                           double b);
KxrPTR<KxgeomBSPLcrv> KxBsplHyperbolaArc(const double* C, const double* X, const double* Y, double a,
                                         double b, double t0, double t1);
KxrPTR<KxgeomBSPLcrv> KxBsplHyperbolaArcPts(const double* C, const double* X, const double* Y,
                                            const double* P0, const double* P1, double a, double b);
