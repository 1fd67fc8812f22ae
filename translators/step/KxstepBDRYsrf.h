// The analytic and revolved surfaces of STEP faces built only as large as the face's boundary
// needs. Planes, cylinders, cones, spheres and tori (ring, spindle and degenerate) are read into
// the import layer's description (KxStepAnalyticForm) and built by its one face builder
// (import/KximportFACE.h); surfaces of revolution of lines, conics and curves are built here. The
// surface dispatcher (KxStepSurfaceToBspl) hands these the face's loops as the bounded analytic
// forms read them (geometry/KxbdrySRF.h); a surface without loops (a free surface, a face bounded
// by vertices only) is sized by the box it is given.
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
struct KximportANALYTIC;
class Kxtolerances;

// What an unbounded surface is sized by.
struct KxstepSRFbdry {
    KxbdryLOOPS loops;    // the face's loops (empty: none)
    const KxgeomBOX& box; // the loops' extent and the points the face must reach (may be empty)
    bool faceSense;       // the face runs against its surface
    // The points of the face's vertex bounds alone (an apex, a pole), or null: a cone reaches
    // these, not the far corner of the loops' box.
    const KxgeomBOX* vertexBox = nullptr;
};

// The analytic form of a PLANE, CYLINDRICAL_SURFACE, CONICAL_SURFACE, SPHERICAL_SURFACE,
// TOROIDAL_SURFACE or DEGENERATE_TOROIDAL_SURFACE (radii checked) for the import layer's face
// builder (import/KximportFACE.h); faceSense: the face runs against the surface. False when the
// instance gives none.
bool KxStepAnalyticForm(const KxstepAent& surface, KxstepMODEL& reading, bool faceSense,
                        KximportANALYTIC& form);
// The axis of a SURFACE_OF_REVOLUTION (its z axis the turning axis); false for another surface
// or an axis that cannot be read.
bool KxStepRevolutionAxis(const KxstepAent& surface, const KxstepMODEL& reading, KxframeREC& axis);
// A SURFACE_OF_REVOLUTION with the analytic type its profile gives it.
KxrPTR<KxgeomBSPLsrf> KxStepRevolvedSurface(const KxstepSRFofREV& surface, KxstepMODEL& reading,
                                            const KxstepSRFbdry& b);
// The analytic form of a curve instance: a LINE, CIRCLE or ELLIPSE as it stands in the file, any
// other curve as recognised on its B-spline form; null for none.
KxrPTR<KxanalyCRV> KxStepAnalyCurve(const KxstepAent& curve, const KxgeomBSPLcrv& bspl, KxstepMODEL& reading,
                                    Kxtolerances& tol);
