// Surface normals and principal curvatures from a derivative record.
//
// A derivative record holds S, Su, Sv, Suu, Suv, Svv, three doubles each (18 values;
// the last three are read only where second derivatives are used).
#pragma once

// Unit normal from the derivatives; normalKind tells how it was found:
//   -1  Su x Sv (regular point)
//    1  Suu x Sv + Su x Suv (the u-derivative of Su x Sv; a collapsed side u = const)
//    0  Su x Svv + Suv x Sv (the v-derivative)
//    2  Suu x Suv + Suu x Svv + Suv x Svv (both first derivatives vanish)
// A candidate is accepted when longer than 1e-7 x max(|Su|, |Sv|). Without
// allowSecond only Su x Sv is tried. Returns 0, or 4 when no candidate is accepted
// (normal untouched).
int KxSrfNormalFromDerivs(const double* derivs, double* normal, int& normalKind, bool allowSecond);

// Principal curvatures k1 <= k2 and their unit directions in the tangent plane.
// normal: the unit normal, or null to take it from KxSrfNormalFromDerivs with second
// derivatives (its failure status is returned). Returns 0, or 10 when the first
// fundamental form is singular (|E G - F^2| < 1e-30).
int KxSrfPrincipalCurvatures(const double* derivs, double& k1, double* dir1, double& k2, double* dir2,
                             const double* normal);

// Normal curvature in the unit tangent direction t: the mean of the principal
// curvatures where they agree within 2e-7, else Euler's k1 (e1.t)^2 + k2 (e2.t)^2.
// Returns 0, or the status of KxSrfPrincipalCurvatures (curvature untouched).
int KxSrfNormalCurvature(const double* derivs, const double* t, double& curvature);

// Curvature |d1 x d2| / |d1|^3 of a space curve from its first and second
// derivatives (three doubles each); the largest double where |d1| < 1e-10.
double KxCrvCurvature(const double* d1, const double* d2);
