// Cylinders, cones and spheres as bounded exact B-spline surfaces, large enough
// for a box (a face's boundary), u the angle of revolution and v the axial
// coordinate from the axis point (the profile's colatitude for a sphere), with
// the kind code and, within the size limits, the analytic form attached.
#pragma once

#include "foundation/KxrCOUNT.h"

class KxgeomBOX;
class KxgeomBSPLsrf;
class Kxtolerances;

// Full cylinder of radius rho about (O, unit D) over the box's axial extent
// (its z range with useBoxZ), starting towards the unit radial direction R.
KxrPTR<KxgeomBSPLsrf> KxCylBsplSrf(double rho, const double* O, const double* D, const double* R,
                                   const KxgeomBOX& box, bool useBoxZ);
// Full cone of radius r0 at O and half angle alpha, cut at the apex.
KxrPTR<KxgeomBSPLsrf> KxConeBsplSrf(double r0, double alpha, const double* O, const double* D,
                                    const double* R, const KxgeomBOX& box, bool useBoxZ);
// Full sphere about C with poles C -/+ rho D, first meridian through C + rho R.
KxrPTR<KxgeomBSPLsrf> KxSphereBsplSrf(const double* C, const double* D, const double* R, double rho,
                                      Kxtolerances& tol);
// The part between the angles u0 and u1 and the colatitudes a0 <= a1 (a0 > a1: pole to pole).
KxrPTR<KxgeomBSPLsrf> KxSphereBsplSrfRange(const double* C, const double* D, const double* R, double rho,
                                           double u0, double u1, double a0, double a1, Kxtolerances& tol);
