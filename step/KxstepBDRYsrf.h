// The analytic and revolved surfaces of STEP faces built only as large as the face's boundary
// needs: planes, cylinders, cones, spheres, tori (ring, spindle and degenerate), and surfaces of
// revolution of lines, conics and curves. The surface dispatcher (KxStepSurfaceToBspl) hands
// these the face's loops as the bounded analytic forms read them (analysis/KxbdrySRF.h); a surface
// without loops (a free surface, a face bounded by vertices only) is sized by the box it is given.
#pragma once

#include "geometry/KxbdryLOOPS.h"
#include "foundation/KxrCOUNT.h"

class KxanalyCRV;
class KxgeomBOX;
class KxgeomBSPLcrv;
class KxgeomBSPLsrf;
class KxstepAent;
class KxstepMODEL;
class KxstepSRFofREV;
class Kxtolerances;

// What an unbounded surface is sized by.
struct KxstepSRFbdry {
    KxbdryLOOPS loops;    // the face's loops (empty: none)
    const KxgeomBOX& box; // the loops' extent and the points the face must reach (may be empty)
    bool faceSense;       // the face runs against its surface
};

// A PLANE over its loops (over the box without loops); null when there is nothing to cover.
KxrPTR<KxgeomBSPLsrf> KxStepPlaneSurface(const KxstepAent& plane, KxstepMODEL& reading,
                                         const KxstepSRFbdry& b);
// CYLINDRICAL_SURFACE, CONICAL_SURFACE, SPHERICAL_SURFACE, TOROIDAL_SURFACE and
// DEGENERATE_TOROIDAL_SURFACE whose radii have passed their checks.
KxrPTR<KxgeomBSPLsrf> KxStepAnalyticSurface(const KxstepAent& surface, KxstepMODEL& reading,
                                            const KxstepSRFbdry& b);
// A SURFACE_OF_REVOLUTION with the analytic type its profile gives it.
KxrPTR<KxgeomBSPLsrf> KxStepRevolvedSurface(const KxstepSRFofREV& surface, KxstepMODEL& reading,
                                            const KxstepSRFbdry& b);
// The analytic form of a curve instance: a LINE, CIRCLE or ELLIPSE as it stands in the file, any
// other curve as recognised on its B-spline form; null for none.
KxrPTR<KxanalyCRV> KxStepAnalyCurve(const KxstepAent& curve, const KxgeomBSPLcrv& bspl, KxstepMODEL& reading,
                                    Kxtolerances& tol);
