// Rolling-ball blends of ACIS faces: the file stores a non-rational bicubic approximation of a
// surface whose cross-sections are circular arcs of the ball's radius. The rebuild makes it a
// rational surface of degree 2 across the blend (u) and 3 along it (v) in which every
// cross-section at the ends and at the thirds of each Bezier row of patches is an exact circular
// arc of that radius.
#pragma once

#include "foundation/KxrCOUNT.h"

#include <string_view>

class KxgeomBSPLsrf;

// Whether a spline surface's subtype name is that of a rolling-ball blend.
bool KxAcisRbBlendSubtypeP(std::string_view name);

// The ball's radius as the approximation's cross-sections show it: the median radius of the arcs
// that the end rows of its Bezier patches span (their end tangents and ends); 0 when no row
// spans an arc.
double KxRbBlendRadius(const KxgeomBSPLsrf& surface);

// The rebuilt surface, or null when the input is not a non-rational bicubic whose distinct v
// knots all occur at least twice, or any patch's arcs cannot be found (rows whose end tangents
// do not meet, a chord longer than the ball, weights outside [0.1, 10]).
KxrPTR<KxgeomBSPLsrf> KxRbBlendApprox(const KxgeomBSPLsrf& surface, double radius);
