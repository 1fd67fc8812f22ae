// Curve points whose unit tangent T is perpendicular to a direction D (|T.D| = 0,
// an extreme point of the curve in D) or parallel to it (|T.D| = 1), searched
// near a start parameter by Newton runs confined to one knot span that continue
// into the neighbouring spans (across the seam of a closed curve).
//
// Each entry refuses a curve that is not valid, a parameter or direction that is
// not finite and a zero direction (false). D need not be a unit vector: it is
// normalised first, so measures are |T.D| for the unit direction. Each entry
// pushes max(control-box size, minimum size) on the size stack and the parameter
// range on the parameter-range stack, and pops both on every way out.
#pragma once

class KxgeomBSPLcrv;
class Kxtolerances;

// The parameter near t (in/out) where the tangent is perpendicular to D; measure
// receives |T.D| there. True when found (the parameter snapped to a range end
// within the minimum size); false when the search failed or found nothing.
bool KxCrvPtTanPerpToDir(const KxgeomBSPLcrv& crv, double& t, const double* D, double& measure,
                         Kxtolerances& tol);
// The same for a tangent parallel to D (measure |T.D|, the largest found).
bool KxCrvPtTanParToDir(const KxgeomBSPLcrv& crv, double& t, const double* D, double& measure,
                        Kxtolerances& tol);
// The highest point in direction D near t: an interior extreme point, or the range
// end when t lies within 20% of the range of it and that end is higher. False when
// the start point is higher than the result by more than size x accuracy.
bool KxCrvHighPtInDir(const KxgeomBSPLcrv& crv, double& t, const double* D, double& measure,
                      Kxtolerances& tol);
