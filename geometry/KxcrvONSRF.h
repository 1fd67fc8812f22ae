// Curves on surfaces: the 3D curve that a parameter-space curve (pcurve)
// traces on its surface (exact on planar rectangles and along iso-parameter
// lines, otherwise a cubic fitted to surface samples), and the re-approximation
// of pcurves by smooth curves of degree at most 2 within parameter tolerances
// scaled by the surface's parameter ranges.
//
// Tolerances: the model tolerance is relative accuracy x the size stack's top;
// the parameter tolerance of a direction is relative accuracy x r x its range
// (r the caller's relative factor, 1 for the 3D builders).
#pragma once

#include "foundation/KxrCOUNT.h"

#include <vector>

class KxgeomBSPLcrv;
class KxgeomBSPLsrf;
class Kxtolerances;

using KxcrvLIST = std::vector<KxrPTR<KxgeomBSPLcrv>>;

// Samples the pcurve over the surface stretch by stretch (between its turning
// knots), adding samples where the surface bends between them, and fits each
// stretch: in parameter space a quadratic 2D curve (parametrised like the 3D
// curve K from kStart, or from K's point closest to the first sample, when K
// is given), otherwise a cubic through the surface points. A stretch whose fit
// fails is lost; false when a sample has no 3D direction.
bool KxApproxCrvOnSrf(const KxgeomBSPLcrv& pcurve, const KxgeomBSPLsrf& srf, double r, KxcrvLIST& out,
                      const KxgeomBSPLcrv* K, const double* kStart, Kxtolerances& tol, bool pspace,
                      bool recomputeTangents);
bool KxApproxPscOnSrf(const KxgeomBSPLcrv& pcurve, const KxgeomBSPLsrf& srf, double r, KxcrvLIST& out,
                      Kxtolerances& tol, const KxgeomBSPLcrv* K = nullptr, const double* kStart = nullptr);

// The share r of the parameter tolerances a pcurve on the surface is fitted within, so that its
// image keeps to the model tolerance where the surface runs fastest (1 down to a thousandth).
double KxPcurveFitShare(const KxgeomBSPLsrf& srf);

// A piece without corners as a curve of degree at most 2, or null.
KxrPTR<KxgeomBSPLcrv> KxSmoothPscPiece(KxgeomBSPLcrv& piece, const KxgeomBSPLsrf& srf, double r,
                                       Kxtolerances& tol);

// The 3D curves of a pcurve: appended to out; false when it fails. A pcurve
// along a collapsed side gives nothing.
bool KxPscCrvTo3D(const KxgeomBSPLsrf& srf, KxgeomBSPLcrv& pcurve, Kxtolerances& tol, KxcrvLIST& out);
// The same joined into one curve (null when it failed or gave nothing).
KxrPTR<KxgeomBSPLcrv> KxPscCrvTo3DJoined(const KxgeomBSPLsrf& srf, KxgeomBSPLcrv& pcurve, Kxtolerances& tol,
                                         bool& ok);
// One 3D curve per pcurve (a point curve for one along a collapsed side);
// pcurves that give nothing leave the input. False when one fails away from
// a collapsed side.
bool KxPscCrvsTo3D(const KxgeomBSPLsrf& srf, std::vector<KxrPTR<KxgeomBSPLcrv>>& pcurves, KxcrvLIST& out,
                   Kxtolerances& tol);
