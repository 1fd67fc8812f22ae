// The natural orientation of the rotational forms as exchange formats hold them: a placement's
// reference direction that keeps the form's parameter seam off the surface, and whether a
// B-spline surface's normal runs against the form's natural normal (away from the axis for a
// cylinder and a cone, from the centre for a sphere, from the tube's centre circle for a torus).
#pragma once

class KxanalySRF;
class KxgeomBSPLsrf;

// The middle of the gap the net leaves in the turn about the axis (circDir 0 or 1), else a unit
// direction perpendicular to the axis.
void KxAnalyRefDir(int circDir, const double* axisPt, const double* axis, const KxgeomBSPLsrf& srf,
                   double* out);
// The surface's normal in the middle of its range runs against the form's natural normal; false
// for a form without one (plane and others).
bool KxAgainstNaturalNormalP(const KxgeomBSPLsrf& srf, const KxanalySRF& form);
