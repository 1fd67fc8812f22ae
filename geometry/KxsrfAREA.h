// The area of a whole (untrimmed) B-spline surface: the area integrand of the mass properties
// summed over the cells of the surface's sample grid, each integrated by the adaptive rules.
#pragma once

class KxgeomBSPLsrf;
class Kxtolerances;
class KxviewMATRIX;

// The area of srf, mapped by xf first when given (the surface itself is not changed). The
// absolute accuracy is the tolerance set's computational accuracy held between 1e-7 and 1e-3
// times the square of the surface's control-box size. Refuses an invalid surface.
double KxSrfArea(const KxgeomBSPLsrf& srf, const KxviewMATRIX* xf, const Kxtolerances& tol);
