// Projection of a 3D point onto a B-spline surface.
#pragma once

class KxgeomBSPLsrf;
class Kxtolerances;

// The closest point of the surface to `point`, searched from the nearest point of a
// sample grid by Newton steps kept inside the parameter rectangle. dist: in, a bound
// (the largest double for none); out, the distance found. Returns 0 when a point
// closer than the bound was found ((u, v), srfPt and dist written), 4 otherwise.
int KxProjectPtToSrf(const KxgeomBSPLsrf& srf, const double* point, double& u, double& v, double* srfPt,
                     double& dist, const Kxtolerances& tol);

// Installs KxProjectPtToSrf as the surfaces' closest-point projection
// (KxgeomBSPLsrf::NormalAtClosestPt). The program calls it at start-up.
void KxInstallSrfProjection() noexcept;
