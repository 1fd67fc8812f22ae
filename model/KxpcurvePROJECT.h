// The curve services the topology calls for its parameter-space curves:
// projecting an edge curve onto a face's surface, and joining the pieces of a
// pcurve chain into one curve. Each call site of the topology goes through
// these, so the curve and analysis layers can change underneath them.
#pragma once

#include "foundation/KxrCOUNT.h"

#include <vector>

class KxgeomBSPLcrv;
class KxgeomBSPLsrf;
class Kxtolerances;

// The pcurve pieces of a 3D curve lying on the surface, in the curve's
// direction; startUv (optional) is the parameter point of the curve's start.
// fitError receives the largest deviation reported. Empty when nothing results.
std::vector<KxrPTR<KxgeomBSPLcrv>> KxProjectEdgeCrvToSrf(const KxgeomBSPLcrv& crv, const KxgeomBSPLsrf& srf,
                                                         double tolerance, const double* startUv,
                                                         Kxtolerances& tol, double& fitError);

// One curve joining the pieces end to end.
KxrPTR<KxgeomBSPLcrv> KxJoinPcurvePieces(const std::vector<KxgeomBSPLcrv*>& pieces);
