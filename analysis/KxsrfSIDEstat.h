// The status of the four sides of a B-spline surface's parameter box: a side
// whose control row shrinks to one point is collapsed (a pole or apex), a side
// whose row coincides with the opposite side's row is joined to it (a seam).
#pragma once

#include "curves/KxsrfBDRYstat.h"

class KxgeomBSPLsrf;

// The surface's own cached status when it carries one; otherwise the status
// classified from the control net with the distance tolerance tol.
KxsrfBDRYstat KxSrfSideStatus(const KxgeomBSPLsrf& srf, double tol);
