// Analytic surface recognition in B-spline surfaces (KxgeomBSPLsrf::GetAnalySrf,
// GetRevolveSrf and their helpers): planes from the side status, cylinders,
// cones, spheres, tori and surfaces of revolution from the circles and lines
// found on five iso-curves in each parameter direction, elliptic cylinders and
// cones from ellipses. Only the control net and iso-curves are read, so the
// recognition is exact for surfaces built as analytic B-splines and refuses
// approximations. The surface is never changed (its side status is cached).
#pragma once

#include "foundation/KxrCOUNT.h"

#include <vector>

class KxanalyCRV;
class KxgeomBSPLcrv;
class KxgeomBSPLsrf;
class Kxtolerances;
struct KxframeREC;

// Kind masks of the callers: any, the hole finder, the writers of revolved faces.
inline constexpr int kKxMaskAny = 0;
inline constexpr int kKxMaskHoles = 82;
inline constexpr int kKxMaskRevolved = 90;

// The forms found on the iso-curves along one parameter direction.
struct KxisoANALY {
    int kinds = 0;                        // bitwise or of the curve kinds
    std::vector<KxrPTR<KxanalyCRV>> crvs; // in sampling order
    std::vector<double> params;           // the five values of the other parameter
};

// Five iso-curves along each direction recognised as analytic curves; true when
// five forms were found along u and five or none along v, or none along u and
// five along v.
bool KxSampleIsoAnalyCrvs(const KxgeomBSPLsrf& srf, KxisoANALY (&out)[2], Kxtolerances& tol);
// The circles (a point only first or last) share an axis through the first
// centre, and their centres spread along it.
bool KxCoaxialCirclesP(const std::vector<KxrPTR<KxanalyCRV>>& crvs, double* A, double* a, double tol);
bool KxCoaxialEllipsesP(const std::vector<KxrPTR<KxanalyCRV>>& crvs, double* A, double* a, double tol);
bool KxSameRadiiP(const std::vector<KxrPTR<KxanalyCRV>>& crvs, double tol);
// 0 the lines meet in one point (out), 1 they are parallel (out their mean
// direction; only with sameRadii), -1 neither.
int KxRulingLinesMeet(bool sameRadii, const std::vector<KxrPTR<KxanalyCRV>>& lines, double* out, double tol);
// The profile's control points lie in one plane through the axis and on both
// sides of it (or none lies off the axis); planar tells whether the plane was found.
bool KxCrvCrossesAxisP(const KxgeomBSPLcrv& crv, const KxframeREC& frame, double tol, bool& planar);
// The curve in its smallest control-point layout (polynomial when its weights
// do not vary, 2D when every z is zero); the curve itself when nothing changes.
KxrPTR<KxgeomBSPLcrv> KxReducedCrvLayout(const KxrPTR<KxgeomBSPLcrv>& crv);
