// The surface of an analytic face, made the one way every reader makes it: the reader says which
// analytic surface the face lies on (KximportANALYTIC, in model coordinates), and the builder
// makes its bounded B-spline form just as large as the face's loops (and any box the file gives)
// need, with the analytic form set. The seam rule then turns a full turn about an axis so that
// its seam runs where the face's loops need it, and joins a band of two circles on a cylinder or
// cone into one loop across a seam edge. The geometric steps are geometry/KxbdrySRF.h; what is
// decided here is which of them a face gets and over what.
#pragma once

#include "foundation/KxframeREC.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxrCOUNT.h"

#include <unordered_set>
#include <vector>

class KxdbEDGEuse;
class KxdbFACE;
class KxdbLOOP;
class KxgeomBSPLsrf;
class KxnameTABLE;
class Kxtolerances;
struct KxbdryLOOPS;

// An analytic surface as a reader hands it over. The frame is right-handed orthonormal; z is
// the plane's normal, the axis of a cylinder, cone or torus, the polar axis of a sphere, and x
// the direction where the surface's parameters start round the axis.
struct KximportANALYTIC {
    enum Kind {
        kPlane,
        kCylinder,     // radius
        kCone,         // radius of the circle in the frame's xy plane, halfAngle (radians, |a| < pi/2)
        kSphere,       // radius
        kTorus,        // radius (major, about the axis), minorRadius (the tube); a major radius
                       // within 1e-6 of 0 makes the sphere of the tube
        kSpindleTorus, // a torus whose tube crosses its axis: the outer (apple) part, or with
                       // innerSpindle the lemon inside
        kEllCylinder,  // radius along x, minorRadius along y
        kEllCone,      // the same at the frame's xy plane, halfAngle along x
    };
    Kind kind = kPlane;
    KxframeREC frame{};
    double radius = 0.0;
    double minorRadius = 0.0;
    double halfAngle = 0.0;
    bool faceSense = false;    // tori: the face runs against its surface
    bool innerSpindle = false; // kSpindleTorus: the lemon
};

// The bounded B-spline surface of the form over the loops' edge curves and the given box
// (model coordinates; empty: none). Without loops the surface covers the given box (a sphere or
// torus without either: the whole surface). Planes: the rectangle in the frame's x and y over
// the box of both, 5 % wider each way, centred on the box's centre moved onto the plane; the
// others from their bounded builders, which leave the loops' largest gap round the axis out.
// Null when nothing can be made; the validity checks of the builders may throw.
KxrPTR<KxgeomBSPLsrf> KxImportAnalyticSrf(const KximportANALYTIC& form, const KxbdryLOOPS& loops,
                                          const KxgeomBOX& givenBox, Kxtolerances& tol);

// The box a face's analytic surface is given beside its loops (the given box of
// KxImportAnalyticSrf). `reach`: the loops' extent and every point the face must reach; `points`:
// the points of the face's bounds that are points alone (the apex of a drill point, a pole), or
// null when the reader keeps none apart. A cone takes the far corner of its given box into its
// extent, which the corner of a box round its loops would hold to the loops: a cone with loops is
// given its point bounds alone, and without any it is sized by its loops (reaching an apex close
// to them, as a drill point bounded by its rim circle only must). A sphere turns its poles away
// from a face that reaches none, so it is given the point bounds when the reader keeps them.
KxgeomBOX KxImportGivenBox(const KximportANALYTIC& form, const KxbdryLOOPS& loops, const KxgeomBOX& reach,
                           const KxgeomBOX* points);

// A face of the loops (edges with their model-space curves; the pcurves come with the import's
// preparation) on the analytic surface of the form, made the way the readers make theirs: the
// surface over the loops' curves and the given box, its seam placed where KxImportSeamWantedP
// wants it and a band of two circles joined across it. reversed: the face runs against the
// form's normal (a hole's wall), its surface turned in u. Null when there is no loop or no
// surface can be made.
KxrPTR<KxdbFACE> KxImportAnalyticFace(const KximportANALYTIC& form, std::vector<KxrPTR<KxdbLOOP>> loops,
                                      const KxgeomBOX& givenBox, KxnameTABLE* table, Kxtolerances& tol,
                                      bool reversed = false);

// Where the seam of a face's surface is to run, for these loops of the face: through the middle
// of a seam edge (an edge that two uses of these loops share and whose ends differ: at the
// middle, unlike at its ends, it never lies on the axis), else through the vertex of the first
// closed edge (a circle round the axis crosses the seam nowhere else only when it starts on
// it). `found` false for neither.
struct KximportSEAM {
    bool found = false;
    bool seamEdge = false; // the point is on a seam edge (not a closed edge's vertex)
    double point[3] = {0, 0, 0};
};
KximportSEAM KxImportSeamOfLoops(const std::vector<KxdbLOOP*>& loops);

// Turns a full turn about an axis (cylinder, cone, sphere, torus, revolution) so that its seam
// runs through the seam point; false when there is none or the surface cannot be so turned.
bool KxImportPlaceSeam(KxgeomBSPLsrf& srf, const KximportSEAM& seam, Kxtolerances& tol);

// Whether the seam found for these loops is to be placed on the analytic surface of that form: a
// seam edge always; a closed edge's vertex only on a cylinder or cone whose closed edge goes round
// the axis (the band of two such circles is then joined across the seam). On a sphere or torus a
// closed edge bounds a cap or band the preparation closes as it is, and a closed edge beside the
// axis (a dimple in the side of a sphere) would be cut a second time by a seam through its vertex.
// The readers ask it through KxImportPlaceFaceSeam.
bool KxImportSeamWantedP(const KximportSEAM& seam, const KxbdryLOOPS& bdry, const KximportANALYTIC& form);

// Whether a closed edge of the loops goes round the axis (the z axis of the frame), as the rim of
// a band does; a closed edge beside the axis (a hole in the side) does not. A curve that cannot
// be walked counts as going round.
bool KxImportClosedEdgeRoundAxisP(const KxbdryLOOPS& bdry, const KxframeREC& axis);

// A full turn about an axis (sphere, torus, cylinder, cone, revolution) whose seam no edge of the
// face decides: turns it so that its seam runs through the middle of the loops' largest gap
// round the axis, where it meets no loop (a seam across a face's loops would cut the face in
// two). False when the surface is no full turn, the loops leave no gap (a cap round a pole) or
// the seam already lies in the gap.
bool KxImportSeamIntoGap(KxgeomBSPLsrf& srf, const KxbdryLOOPS& bdry, Kxtolerances& tol);

// What a reader knows of the surface under a face when it places the surface's seam: the analytic
// form it reads it as, or the turning axis (the z axis of the frame) of a surface of revolution it
// reads as such; neither for any other surface.
struct KximportSEAMsurface {
    const KximportANALYTIC* form = nullptr;
    const KxframeREC* revolutionAxis = nullptr;
};

// Places the seam of a face's full-turn surface for the face's loops, the one way of every
// reader: through the seam point where it is wanted (on an analytic form KxImportSeamWantedP; on a
// surface of revolution a seam edge, or a closed edge's vertex when that edge goes round the axis;
// on any other surface the point found), else on an analytic surface or a surface of revolution
// whose loops have no closed edge round the axis into the loops' largest gap
// (KxImportSeamIntoGap): a seam through the vertex where a hole's rim touches the seam meridian
// would run along that rim and cross the face there. A cap's rim round the axis leaves the seam
// where the surface has it.
void KxImportPlaceFaceSeam(KxgeomBSPLsrf& srf, const KximportSEAM& seam, const KxbdryLOOPS& bdry,
                           const KximportSEAMsurface& known, Kxtolerances& tol);

// A band of a full-turn cylinder, cone or surface of revolution bounded by two loops of one closed
// edge each and no seam edge: when the two vertices lie on the surface's seam (after
// KxImportPlaceSeam), the seam between them (the line on a cylinder or cone, the turned profile on
// a revolution) becomes a seam edge and the two loops one loop (first circle, seam, second circle,
// seam back), which the parameter plane can hold. True when the loops were joined.
bool KxImportJoinBandLoops(KxgeomBSPLsrf& srf, std::vector<KxrPTR<KxdbLOOP>>& loops, KxnameTABLE* table,
                           Kxtolerances& tol);

// A whole torus (or the tube circle turned a full turn about an axis it does not cross) bounded by
// one loop of its two seam circles through one vertex, each used both
// ways (after KxImportPlaceSeam): some writers run the loop round the cut-open surface the other
// way, which in the parameter plane leaves nothing inside. The uses of the second circle then
// change places, so the loop runs round the face as it lies (turned: the face runs against the
// surface as it stands). True when the loop was put in that order.
bool KxImportOrderWholeTorusLoop(KxgeomBSPLsrf& srf, std::vector<KxrPTR<KxdbLOOP>>& loops, bool turned,
                                 Kxtolerances& tol);

// The same loop of two circles each used both ways on a closed surface of revolution pinched at
// its poles (the apple of a torus whose tube crosses the axis): the circles cut nothing off, and
// one of them may leave the surface where it crosses the axis. The face is the whole surface.
bool KxImportWholeSurfaceLoopP(const KxgeomBSPLsrf& srf, const std::vector<KxrPTR<KxdbLOOP>>& loops,
                               Kxtolerances& tol);

// The edge uses of these loops.
std::unordered_set<const KxdbEDGEuse*> KxImportUsesOfLoops(const std::vector<KxrPTR<KxdbLOOP>>& loops);

// Lets the loops of a face that failed go, and forgets the first uses of them that a reader's edge
// cache holds (a map from its edge record to the first use made of it), so that faces converted
// later make edges of their own for those edges.
template <class EdgeCache>
void KxImportForgetLoops(EdgeCache& edgeCache, std::vector<KxrPTR<KxdbLOOP>>& loops)
{
    const std::unordered_set<const KxdbEDGEuse*> made = KxImportUsesOfLoops(loops);
    if (!made.empty())
        std::erase_if(edgeCache, [&made](const auto& c) { return made.count(c.second.get()) != 0; });
    loops.clear();
}
