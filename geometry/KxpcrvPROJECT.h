// Parameter-space curves (pcurves) of 3D curves lying on or near a B-spline
// surface. A planar parallelogram surface maps the curve affinely; otherwise the
// curve's samples are marched over the surface (KxMarchCrvOnSrf), starting about
// 15% along the curve, backwards to its start and then forwards to its end, and
// the (u, v) sequence is fitted by a piecewise rational quadratic 2D B-spline.
//
// A pcurve that does not cover the whole curve carries the integer attribute
// "fterr": 0 it stops short at the curve's start, 1 at its end, 2 at both ends.
#pragma once

#include "foundation/KxgenLIST.h"

class KxgeomBSPLcrv;
class KxgeomBSPLsrf;
class KxsrfMARCHrec;
class Kxtolerances;
struct KxquadSRFcheck;

// The attribute of a pcurve that stops short of its curve.
inline constexpr const char* KxFitErrorAttr = "fterr";

// Tolerance factor h from the requested tolerance x and the surface size s.
double KxPcurveTolFactor(double x, double s);

// Appends the pcurve(s) of crv on srf to out. x: the requested tolerance. fitErr
// (optional): the largest projection distance when most samples were reached
// directly, else -1. simple: 1 for a plain curve through the points (translators).
void KxProjectCrvToSrf(const KxgeomBSPLcrv& crv, const KxgeomBSPLsrf& srf, double x,
                       KxrefLIST<KxgeomBSPLcrv*>& out, Kxtolerances& tol, double* fitErr, int simple);

// One forward pass from the (u, v) of the curve's start point.
void KxProjectCrvToSrfFrom(const KxgeomBSPLcrv& crv, const KxgeomBSPLsrf& srf, double x, Kxtolerances& tol,
                           KxrefLIST<KxgeomBSPLcrv*>& out, const double* startUv);

// The affine image of a curve in the parameters of a planar parallelogram surface
// (KxProjectCrvToPlanarSrf), appended to out; false when a side of the surface from
// its first corner has no length. fitErr is set to -1.
bool KxPlanarPcurve(const KxgeomBSPLcrv& crv, const KxgeomBSPLsrf& srf, double h,
                    KxrefLIST<KxgeomBSPLcrv*>& out, Kxtolerances& tol, double* fitErr, int simple);

// The pcurve of crv on srf from the curve's samples each projected onto the surface on its own
// (from the (u, v) of the one before), without a march: for a curve that runs along a side of
// the surface, where a march stops at once. Appended to out at the tightest tolerance factor with
// the largest projection distance in maxDist; false, out unchanged, when a sample lies farther
// than limit from the surface or the image jumps across a tenth of the parameter range (a seam).
bool KxPointwisePcurve(const KxgeomBSPLcrv& crv, const KxgeomBSPLsrf& srf, double limit,
                       KxrefLIST<KxgeomBSPLcrv*>& out, Kxtolerances& tol, double& maxDist);

// Fits the points collected in the record and appends the pcurve to its output
// list; attr: the "fterr" value, or -1 for none. maxDist: the largest projection distance.
void KxMarchFitPcurve(KxsrfMARCHrec& rec, int attr, double h, double maxDist, const KxgeomBSPLcrv& src,
                      Kxtolerances& tol, int simple, const KxquadSRFcheck* check);
