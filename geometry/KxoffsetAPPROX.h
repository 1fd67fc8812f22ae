// Explicit B-spline approximations of offset surfaces: the control net is
// offset point by point, the surface on the offset net is checked patch by patch
// against the true offset and, for export, the base is refined where the error
// is too large, within a wall-clock time limit.
#pragma once

#include "foundation/KxrCOUNT.h"

#include <cstdint>

class KxgeomBSPLsrf;
class KxbsplOFFSET;
class Kxtolerances;
enum class KxoffsetMEASURE : int; // KxgeomBSPLsrf.h

// The wall clock of the time limit in whole seconds; null restores the system
// clock. Tests install a frozen or stepping clock.
using KxwallCLOCKfn = int64_t (*)();
void KxSetOffsetClock(KxwallCLOCKfn clock) noexcept; // not an upward slot: a seam for tests
int64_t KxOffsetClockNow();

// Outcome of an approximation.
enum class KxoffsetFIT : int {
    Within,   // every checked patch is within the tolerance
    OutOfTol, // the best approximation found misses the tolerance
    TimedOut, // the time limit stopped the work before the check was complete
    NotBuilt, // the net could not be offset
};

// The surface on the control net of `base` offset by d (base knots, degrees and
// weights), or null when a net point cannot be offset.
KxrPTR<KxgeomBSPLsrf> KxOffsetNet(const KxgeomBSPLsrf& base, double d);

// Whether approx lies within tol of the offset of base by d at the check points of every
// patch (the quarter points of each patch of approx inside a patch of base, and the points of
// the sides), the error measured as the measure says.
bool KxOffsetWithinP(const KxgeomBSPLsrf& approx, const KxgeomBSPLsrf& base, double d, double tol,
                     KxoffsetMEASURE measure);

// Offset approximation as members: KxgeomBSPLsrf::OffsetSrf and
// KxbsplOFFSET::ApproxBspl (KxgeomBSPLsrf.h).

// The explicit form a writer puts in place of an offset surface (KxbsplOFFSET::ApproxBspl with
// at most maxCtlpts control points); null for a surface of another kind or when the offset net
// cannot be built.
KxrPTR<KxgeomBSPLsrf> KxOffsetExplicitSrf(const KxgeomBSPLsrf& srf, Kxtolerances& tol, int maxCtlpts);
