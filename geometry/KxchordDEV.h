// How far the surface image of a straight (u, v) segment strays from the chord of its ends: the
// cubic whose roots are the stationary points of the distance near the current point.
#pragma once

// derivs: S, Su, Sv, Suu, Suv, Svv at the current point (three doubles each); coef: du, dv,
// du^2 / 2, du dv, dv^2 / 2 of the segment; q: unit chord direction; p0: chord start. The real
// roots s in [-1, 1] (in whole segments from the current point) go to roots (3 values at
// least); their number is returned.
int KxSegDeviationCubic(const double* derivs, const double* coef, const double* q, const double* p0,
                        double* roots);
