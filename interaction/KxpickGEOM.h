// The geometry of a picked point that the parallel-distance and angle measures share: the curve,
// surface, face or facet a point pick lies on with its path transform, the planarity class and
// direction of a curve at its pick, the tangent, the surface normal and its flat flag, the
// searches that move a pick to where a tangent or a normal runs as wanted, and the two-sided
// routines that choose the distance or angle meant and write it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "interaction/KxpickMETHODS.h"

class Kxoper;
class KxdbFACE;
class KxgeomBSPLcrv;
class KxgeomBSPLsrf;
class KxviewMATRIX;

// A point pick with what it lies on.
struct KxpickGEOM {
    KxpickENTpt* item = nullptr;
    KxgeomBSPLcrv* crv = nullptr;     // a curve pick's curve, an edge's curve
    KxgeomBSPLsrf* srf = nullptr;     // a surface pick's surface, a face's surface
    KxdbFACE* face = nullptr;         // a face pick's face
    bool reversed = false;            // a face whose normal runs against its surface's
    bool closedEdge = false;          // an edge that starts and ends at one vertex
    std::unique_ptr<KxviewMATRIX> xf; // the path's transform, or null
    // The pick's point and direction or normal as last computed (model space).
    double dir[3] = {0, 0, 0};
    int32_t cls = 0;   // planarity class of a curve (1 curved, 2 / 4 straight, 8 / 16 planar)
    bool flat = false; // a surface point without curvature, a facet, a plane
};

// A plane taking part as a flat pick without surface: its origin stands as the picked point, its
// unit normal as the pick's direction.
struct KxplanePICK {
    KxplanePICK(const double* O, const double* N);
    KxrPTR<KxpickENTpt> item;
    KxpickGEOM g;
};

// The planarity class bits that make a curve straight, planar.
inline bool KxStraightClassP(int32_t cls)
{
    return (cls & 6) != 0;
}
inline bool KxPlanarClassP(int32_t cls)
{
    return (cls & 24) != 0;
}

// The model point of item j of argument arg: a point pick's point (a point, a vertex or a mesh
// vertex), or the entity's along its path; false for any other item.
bool KxItemModelPoint(const Kxoper& op, int arg, int j, double* out);
// The point pick j of argument arg with its geometry; false when the item is none.
bool KxItemPickGeometry(const Kxoper& op, int arg, int j, KxpickGEOM& g);
// Fills g from the item: its curve or surface and its path's transform. False for an item on
// neither.
bool KxPickGeometry(KxpickENTpt& item, KxpickGEOM& g);
// Pick j of argument arg as a surface, face or facet point with its normal and flat flag
// (KxPickNormalAt), or as a curve or edge point with its planarity class and direction
// (KxPickPlanarityDir); false, with the error line of string errorId, when the item is no such
// pick or the geometry there is degenerate.
bool KxSurfacePickAt(const Kxoper& op, int arg, int j, KxpickGEOM& g, int32_t errorId);
bool KxCurvePickAt(const Kxoper& op, int arg, int j, KxpickGEOM& g, int32_t errorId);
// The planarity class and direction of a curve pick (the tangent for the curved and straight-at-the-
// point classes, the line for a straight curve, the plane's normal for a planar one); false when
// undecided.
bool KxPickPlanarityDir(KxpickGEOM& g);
// The unit tangent at a curve pick, in model space; false when it cannot be computed.
bool KxPickTangentAt(const KxpickGEOM& g, double* tangent);
// The unit normal of a surface, face or facet pick (a reversed face's negated) and the flat flag;
// false when the normal cannot be computed.
bool KxPickNormalAt(KxpickGEOM& g);
// Moves a curve pick to where its tangent is parallel (mode 0) or perpendicular (mode 1) to d:
// -1 failure, 0 reached but not within the angle tolerance, 1 found; the tangent and the cosine
// there.
int KxFindCrvTangentPt(const double* d, KxpickGEOM& g, int mode, double* tangent, double& cosine);
// Moves a surface pick to where its normal is parallel to d; n gets the new normal, cosine the
// cosine reached; true when within the angle tolerance.
bool KxFindSrfParallelPt(const double* d, double* n, KxpickGEOM& g, double& cosine);

// The parallel distance of two surface picks (normals and flat flags in g1.dir / g1.flat and
// g2.dir / g2.flat; a plane is a pick without surface): 1 parallel at the picks, 2 the first pick
// moved, 3 the second moved, -1 none. Writes its lines.
int KxSrfSrfParallelDist(KxpickGEOM& g1, KxpickGEOM& g2, double& r);
// The distances the parallel distance of two curves found, each -1 when its case did not arise:
// between the two curves' planes, between the two tangent lines, and from one curve to the other
// curve's plane. Every distance found has one graphic of its own among the cosmetic graphics.
struct KxcrvPARALdist {
    double plane = -1.0;
    double tangent = -1.0;
    double crvPlane = -1.0;
};
// The parallel distance of two curve picks after KxPickPlanarityDir: writes its lines and graphics;
// true when a distance was found. The distances into found when given.
bool KxCrvCrvParallelDist(KxpickGEOM& g1, KxpickGEOM& g2, KxcrvPARALdist* found = nullptr);

// A planar curve pick C (plane normal in C.dir) against a curved surface pick S: 1 parallel at
// the picks, 2 the surface pick moved to where it is, -1 not found. Writes its lines and graphic.
int KxSrfPlanarCrvDist(KxpickGEOM& C, KxpickGEOM& S, double& r);
// A surface pick S (normal and flat flag, or a plane) against a curve pick C after
// KxPickPlanarityDir: 1, 2 or 3 found, -2 searched without success, -1 failure. Writes its lines
// and graphics. r: the distance of the curve's plane from the tangent plane, tangentDist (when
// given): that of the curve's tangent line from the tangent plane; each -1 when not that case.
int KxSrfCrvParallelDist(KxpickGEOM& S, KxpickGEOM& C, double& r, double* tangentDist = nullptr);

// Where the angle of two curve picks is meant: 1 at ends (vertex V, inward tangents T, flag set
// when the ends are shared), -1 at the picked points (Q their points), 0 failure.
int KxPickAngleTangents(KxpickGEOM& a, KxpickGEOM& b, double* V, double* T, bool& flag, double* Q);
// The line(s) of a curve angle.
void KxReportCrvAngle(int r, const double* T, bool flag);

// The draw path of item j of argument arg: a point pick's own, else the path of the pick mark of
// its entity (null when none).
const KxdrawPATH* KxItemPath(const Kxoper& op, int arg, int j);

// One picked occurrence: the entity and a copy of the instances above it (null at top level).
struct KxpickedOCC {
    KxrPTR<KxdbENTITY> entity;
    KxrPTR<KxdrawPATH> path;
};
// The entity items of argument arg with their occurrences, in pick order.
std::vector<KxpickedOCC> KxItemOccurrences(const Kxoper& op, int arg);
