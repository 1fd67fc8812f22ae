// Single steps of the iterations that project a point onto a B-spline surface or
// meet a line with it, and the direct parameters of a point on a parallelogram patch.
//
// A step takes the current (u, v) with the surface point and derivatives there and
// returns the next (u, v), kept inside a box of admissible parameters [lo, hi]
// (the current knot span of each direction), with side flags telling where the new
// point lies: per direction 1 on the upper side of the box, 0 on the lower side,
// -1 inside. Steps return 0 when a new (u, v) was produced, 4 when there is no
// admissible step.
#pragma once

class KxgeomBSPLsrf;
class Kxtolerances;

// What a step reads besides the box and V = S - P.
struct KxsrfSTEPin {
    const KxgeomBSPLsrf* srf = nullptr;
    double target[3] = {0, 0, 0};     // P
    double uv[2] = {0, 0};            // current (u, v)
    double paramTol[2] = {0, 0};      // u and v tolerances (range x accuracy)
    double sqrOnTol = 0;              // squared on-surface tolerance
    double stepLimit[2] = {0, 0};     // u and v step limits (twice the range)
    double derivs[18] = {};           // S, Su, Sv, Suu, Suv, Svv at uv
    const double* rayFrame = nullptr; // N1, N2 (unit, perpendicular to the line), D
    const double* poleDir = nullptr;  // settles the free coordinate on a collapsed side
};

// Point step: candidates from the Gauss-Newton and Newton models, then (unless
// firstOrder and the Gauss-Newton step is reasonable) from the second- and
// third-order Taylor models; the candidate nearest the target wins (ties within
// the on-surface tolerance go to the one nearer the current (u, v)). frozen: two
// flags (u, v) of directions kept fixed in the linear models.
int KxSrfPointStep(const double* V, const double* lo, const double* hi, const KxsrfSTEPin& in, int firstOrder,
                   double* uvOut, int* sides, const unsigned char* frozen, Kxtolerances& tol);

// Line step towards the point where the line through the target along the ray
// frame's direction meets the surface.
int KxSrfLineStep(const double* V, const double* lo, const double* hi, const KxsrfSTEPin& in, double* uvOut,
                  int* sides, Kxtolerances& tol);

// Step on a side that collapses to a point: k = 0 when Sv vanishes (u stays, v is
// solved), 1 when Su vanishes (v stays, u is solved). prevSides: the side flags of
// the previous step. Always produces a (u, v).
void KxSrfCollapsedSideStep(int k, const double* lo, const double* hi, const KxsrfSTEPin& in,
                            const int* prevSides, double* uvOut, int* sides, Kxtolerances& tol);

// new = current + step clamped into [lo, hi]; the other coordinate is scaled back
// when the current point lies at least the tolerance inside the crossed side.
void KxClampStepToBox(const double* current, const double* step, const double* hi, const double* lo,
                      const double* paramTol, double* uvOut, int* sides);

// (u, v) of a point on a surface whose control net is a parallelogram patch.
void KxParallelogramParams(const KxgeomBSPLsrf& srf, const double* point, double* uv);
