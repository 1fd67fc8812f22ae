// Where two B-spline curves meet or, with a larger distance limit, come closest. Two polylines
// (degree 1) are intersected segment by segment, collinear overlaps reported as intervals; a
// polyline and a smooth curve, or two smooth curves, are sampled, close sample pairs become
// start pairs and each is refined by the local closest-point search (KxCrvCrvClosestFrom).
//
// Results are appended to a list of KxcrvCLOSEpair records; s always belongs to the first
// curve. A point record (flags 0) holds s, t, the midpoint of the two curve points and their
// distance (records of two polylines give no distance). An overlap record (flags 2: the
// segments run the same way, pair s_start with t_start; flags 1: opposite ways, s_start with
// t_end) holds s_start, t_start, s_end, t_end in s, t, mid[0], mid[1].
//
// The tolerance is the absolute one of the tolerance set: callers set the size stack first.
#pragma once

#include "geometry/KxsrfEXTREME.h"

#include <vector>

class KxgeomBSPLcrv;
class Kxtolerances;

// limit < 0: the default distance limit (10 x same-point tolerance x size, at least 0.0001).
int KxCrvCrvIntersect(KxgeomBSPLcrv& c1, KxgeomBSPLcrv& c2, std::vector<KxcrvCLOSEpair>& list, bool merge,
                      Kxtolerances& tol, double limit);
void KxCrvCrvClosestFromSamples(const KxgeomBSPLcrv& c1, const KxgeomBSPLcrv& c2,
                                const std::vector<KxstartPAIR>& starts, std::vector<KxcrvCLOSEpair>& list,
                                bool merge, double limit, Kxtolerances& tol);
int KxPolylineCrvIntersect(KxgeomBSPLcrv& c1, KxgeomBSPLcrv& c2, std::vector<KxcrvCLOSEpair>& list,
                           bool polylineFirst, bool merge, double limit, Kxtolerances& tol);
// Start pairs (polyline parameter, sample parameter) of the segments of a degree-1 curve near
// n sample points.
void KxSegmentPairsNearSamples(KxgeomBSPLcrv& polyline, int n, const double* points, const double* params,
                               std::vector<KxstartPAIR>& out);
int KxPolylinePolylineIntersect(KxgeomBSPLcrv& a, KxgeomBSPLcrv& b, std::vector<KxcrvCLOSEpair>& list,
                                Kxtolerances& tol);
