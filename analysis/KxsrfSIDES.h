// The sides of a B-spline surface's parameter rectangle as surface analysis sees
// them: their status (normal, joined to the opposite side, collapsed to a point),
// snapping and settling of (u, v) at range ends, seams and poles, the free
// coordinate at which a surface leaves a collapsed side in a given direction, and
// stepping between neighbouring knot spans.
//
// Sides: 0 v = start, 1 u = end, 2 v = end, 3 u = start.
#pragma once

class KxbsplKNOTS;
class KxgeomBSPLsrf;
class KxsrfBDRYstat;
class Kxtolerances;

// Each coordinate set to the start or end of its range when it lies within eps of it or beyond.
void KxSrfSnapToRange(const KxgeomBSPLsrf& srf, double* uv, double eps);

// The free coordinate at which the surface leaves a collapsed side in direction
// dir. k: the fixed direction (0: u is fixed at the side, 1: v); side 0 the low
// end of that direction, 1 the high end. free: in, a start value (and the one
// preferred with preferNearest among equally aligned candidates); out, the
// solution. Returns 0, or 4 when the side has no direction of departure.
int KxSrfPoleParam(const KxgeomBSPLsrf& srf, int k, const double* dir, int side, double& free,
                   const Kxtolerances& tol, bool preferNearest);

// After snapping to the range ends, a point on a seam or a collapsed side is moved
// to the copy of the side nearer the start (u, v) (ByStart) or that the pole
// direction leaves into (ByDir), provided the surface point stays within the
// distance tolerance (given; at least 1e-6; a huge one is replaced by
// 10 x size x same-point tolerance, at least 1e-4).
void KxSrfSettleUvByStart(const KxgeomBSPLsrf& srf, double* uv, const double* startUv, double dist,
                          const Kxtolerances& tol);
void KxSrfSettleUvByDir(const KxgeomBSPLsrf& srf, double* uv, const double* poleDir, double dist,
                        const Kxtolerances& tol);

// Knot spans as index pairs (i0, i1) bounding a non-empty span. side -1: the span
// holding x; 0: the previous span; 1: the next span. At the first (last) span a
// step wraps to the last (first) one, with x set to that end of the range, only
// when wrap and closed are both set; otherwise it stays. Returns true exactly when
// it wrapped.
bool KxLocateSpan(const KxbsplKNOTS& knots, double& x, int side, int& i0, int& i1, bool wrap, bool closed);
