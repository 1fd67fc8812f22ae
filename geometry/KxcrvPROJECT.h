// Projection of a 3D point onto a B-spline curve (a 2D curve gives points with
// z = 0): the parameter of the closest point, refined from a start or searched
// globally from seeds along the curve.
//
// Each entry pushes max(control-box size, 1e-10) on the size stack and the
// parameter range on the parameter-range stack of the tolerance set and pops both
// on every way out. Status: 0 found, 4 failed.
#pragma once

class KxgeomBSPLcrv;
class Kxtolerances;

// From a start parameter t (in: start; out: result), falling back to a global
// search when the local result is not closer than dist (in: a distance the caller
// already has, the largest double for none; out: the distance found). wrap: runs
// may cross the seam of a closed curve. pt: the curve point.
int KxProjectPtToCrvFrom(const KxgeomBSPLcrv& crv, const double* target, double& t, double* pt, double& dist,
                         Kxtolerances& tol, int wrap = 0);

// Global search: t, pt and dist are outputs.
int KxProjectPtToCrv(const KxgeomBSPLcrv& crv, const double* target, double& t, double* pt, double& dist,
                     Kxtolerances& tol);

// t limited to [lo, hi]; side receives 1 at or above hi, 0 at or below lo, -1 inside.
double KxClampToSpan(double t, double lo, double hi, int& side) noexcept;
