// Joining curves end to end into one B-spline curve.
#pragma once

#include "foundation/KxrCOUNT.h"

#include <span>

class KxgeomBSPLcrv;

// One curve running through the given curves in order: each is raised to the
// highest degree among them and clamped, each later curve's parameter range is
// moved to start where the previous one ends, and a rational curve's weights are
// scaled so that its first weight continues the previous curve's last. The
// joints are knots of full multiplicity; the curves' shared end points are taken
// from the earlier curve. All curves must be valid and of one dimension (2D or
// 3D); anything else throws std::invalid_argument. Null for no curves.
KxrPTR<KxgeomBSPLcrv> KxJoinCrvsToBspl(std::span<const KxgeomBSPLcrv* const> curves);
