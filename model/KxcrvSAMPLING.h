// The mesh information of a curve or surface (KxmeshINFO) caches them for the
// current fineness of the model holder (curveQuality, surfaceQuality): a record
// built for another fineness is stale and rebuilt on the next request.
#pragma once

#include "geometry/KxcrvSAMPLE.h"
#include "geometry/KxmeshINFO.h"

#include <vector>

class KxgeomBSPLcrv;
class KxgeomBSPLsrf;

// ---- mesh information ----
// New records for the current fineness (tolerance = chord bound, minimum 2).
KxrPTR<KxmeshINFO> KxNewCrvMeshInfo(const KxgeomBSPLcrv& curve, double tol);
KxrPTR<KxmeshINFO> KxNewSrfMeshInfo(const KxgeomBSPLsrf& srf, double tol);
// The curve's record ("mshIf"): the cached one when it was built for the
// current curve fineness (fromCache true), else a new one attached in its place.
KxmeshINFO& KxCrvMeshInfo(KxgeomBSPLcrv& curve, bool& fromCache, double tol);
// The same for a surface's member against the current surface fineness.
KxmeshINFO& KxSrfMeshInfo(KxgeomBSPLsrf& srf, bool& fromCache, double tol);

// The display polyline of a curve: the points (3 doubles each) and, when asked, the parameters of
// its mesh information at the current curve fineness and the chord bound tol (the model size for
// annotation and free curves); the number of points. The record's cached points are given back
// afterwards. Refuses an invalid curve.
int KxCrvSamplePts(KxgeomBSPLcrv& curve, double tol, std::vector<double>& points,
                   std::vector<double>* params = nullptr);
