// Picked points: a point on an entity picked in the view, found from the pick ray (the line
// through the clicked pixel along the viewing direction) and refined onto the exact curve,
// surface or face; with its parameters and the draw path of the occurrence picked. One class a
// kind of entity, made by KxMakePickPoint.
#pragma once

#include <cstdint>
#include <memory>

#include "interaction/KxargMETHOD.h"
#include "model/KxdrawPATH.h"

class KxviewMATRIX;
class KxgeomBSPLcrv;
class KxgeomBSPLsrf;
class KxdbFACE;

// What a picked point lies on (one bit).
enum KxpickPTkind : int32_t {
    KxPICKED_POINT = 1,
    KxPICKED_VERTEX = 2,
    KxPICKED_CURVE = 4,
    KxPICKED_COMPOSITE = 8,
    KxPICKED_EDGE = 16,
    KxPICKED_SURFACE = 32,
    KxPICKED_FACE = 64,
    KxPICKED_MESH_VERTEX = 128,
    KxPICKED_MESH_FACET = 256,
};

// A point entity, a vertex or a mesh vertex (the point itself), and the base of the others.
class KxpickENTpt : public KxentARGitem
{
  public:
    // An item whose point is already known.
    KxpickENTpt(KxdbENTITY* entity, const double p[3], int32_t pickKind, int32_t sub0 = -1, int32_t sub1 = 0);
    // An item to be computed along path (copied; null or empty: the top level).
    KxpickENTpt(KxdbENTITY* entity, const KxdrawPATH* path, int32_t pickKind, int32_t sub0, int32_t sub1);
    ~KxpickENTpt() override;

    // The point (model coordinates) and its parameters from the pick ray in rayPoint and
    // rayDir; false when the ray finds nothing on the entity.
    virtual bool ComputePoint();
    // The accumulated transform of the path; null at the top level.
    std::unique_ptr<KxviewMATRIX> PathMatrix() const;
    // Model coordinates to the entity's own; null at the top level or for a singular placement.
    std::unique_ptr<KxviewMATRIX> InversePathMatrix() const;

    int32_t pickKind;
    int32_t finePass = 0;
    KxrPTR<KxdrawPATH> path;
    double point[3] = {0, 0, 0};
    // The curve parameter (first) or the surface's (u, v).
    double param[2] = {0, 0};
    // The pick ray in model coordinates: a point on it and its unit direction away from the
    // viewer.
    double rayPoint[3] = {0, 0, 0};
    double rayDir[3] = {0, 0, -1};

  protected:
    // The ray taken into the entity's own coordinates (inverse of the path transform).
    void LocalRay(double p[3], double d[3]) const;
    // A point of the entity's own coordinates in model coordinates.
    void ToModel(double p[3]) const;
};

// A point on a curve (pick kind 4) or an edge (16): the nearest segment of the curve's sampled
// polyline to the ray, its point projected onto the curve.
class KxpickCRVpt : public KxpickENTpt
{
  public:
    KxpickCRVpt(KxdbENTITY* entity, const KxdrawPATH* path, int32_t pickKind, KxgeomBSPLcrv* curve,
                int32_t sub0 = -1, int32_t sub1 = 0);
    ~KxpickCRVpt() override;
    bool ComputePoint() override;
    KxrPTR<KxgeomBSPLcrv> curve;
};

// A point on segment sub0 of a composite curve (pick kind 8).
class KxpickCOMPpt : public KxpickCRVpt
{
  public:
    KxpickCOMPpt(KxdbENTITY* entity, const KxdrawPATH* path, int32_t segment, KxgeomBSPLcrv* curve);
    int32_t segment;
};

// A point on a free surface (pick kind 32) or a face (64): where the ray first meets it.
class KxpickSRFpt : public KxpickENTpt
{
  public:
    KxpickSRFpt(KxdbENTITY* entity, const KxdrawPATH* path, KxgeomBSPLsrf* surface);
    ~KxpickSRFpt() override;
    bool ComputePoint() override;
    KxrPTR<KxgeomBSPLsrf> surface;
};

class KxpickFACEpt : public KxpickSRFpt
{
  public:
    KxpickFACEpt(KxdbENTITY* face, const KxdrawPATH* path, KxgeomBSPLsrf* surface);
    ~KxpickFACEpt() override;
    // The point on the face nearest the ray; where the ray leaves the face (or passes beside
    // it) the search goes on across its edges into the neighbouring faces. surface and param
    // are then those of the face the point lies on (pointFace).
    bool ComputePoint() override;
    KxrPTR<KxdbFACE> pointFace;
};

// A point on facet sub1 of a polygon mesh (pick kind 256).
class KxpickFACETpt : public KxpickENTpt
{
  public:
    KxpickFACETpt(KxdbENTITY* mesh, const KxdrawPATH* path, int32_t facet);
    bool ComputePoint() override;
};

// The point item for an entity picked along path with sub-index (sub0, sub1): by type, 1 and 23
// a curve point, 2 a surface point, 3 and 26 the point itself, 13 a point on segment sub0,
// 15 with sub0 1 mesh vertex sub1 and with 2 a point on facet sub1, 22 a face point; null for
// any other entity.
KxrPTR<KxpickENTpt> KxMakePickPoint(KxdbENTITY* entity, const KxdrawPATH* path, int32_t sub0, int32_t sub1);

// The point of segment P0 P1 nearest to the ray (t from 0 at P0 to 1 at P1); a segment along
// the ray gives its end nearer the viewer.
void KxSegmentRayPoint(const double P0[3], const double P1[3], const double rayPoint[3],
                       const double rayDir[3], double& t, double point[3]);
// Where the ray meets triangle A B C, with its barycentric weights (a, b, c): a hit within -0.4
// to 1.4 in every weight is kept as it is; one farther outside moves onto the triangle's
// longest edge. A degenerate triangle stands for its longest edge, and so does a triangle seen
// edge-on (the edge nearest the viewer).
void KxTriangleRayPoint(const double A[3], const double B[3], const double C[3], const double rayPoint[3],
                        const double rayDir[3], double bary[3], double point[3]);
