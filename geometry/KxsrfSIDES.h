// Stepping between neighbouring knot spans of a surface's parameter rectangle
// (snapping at its sides is the surface's own: KxgeomBSPLsrf::SnapUvToSides).
//
// Sides: 0 v = start, 1 u = end, 2 v = end, 3 u = start.
#pragma once

class KxbsplKNOTS;
class KxgeomBSPLsrf;
class KxsrfBDRYstat;
class Kxtolerances;

// Knot spans as index pairs (i0, i1) bounding a non-empty span. side -1: the span
// holding x; 0: the previous span; 1: the next span. At the first (last) span a
// step wraps to the last (first) one, with x set to that end of the range, only
// when wrap and closed are both set; otherwise it stays. Returns true exactly when
// it wrapped.
bool KxLocateSpan(const KxbsplKNOTS& knots, double& x, int side, int& i0, int& i1, bool wrap, bool closed);
