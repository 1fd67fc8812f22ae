// Exact extents of entities seen along their draw paths: the smallest and largest x, y and z
// in the coordinates of a frame (or of the model), or the extreme values along a direction,
// each with the entity, parameters and draw path that define it.
//
// A first pass over vertices, free points and polygon-mesh points (exact values) seeds the six
// sides; curves, edges, surfaces and faces are then sampled (faces through their triangulation,
// so trimmed-away parts give nothing) and their local extremes kept as candidates while they lie
// within a margin of the best value; finally those candidates are refined to exact extremes.
// Sides: 0 smallest x, 1 smallest y, 2 smallest z, 3 largest x, 4 largest y, 5 largest z; in
// direction mode only 0 (smallest dot product) and 3 (largest).
#pragma once

#include "foundation/KxgeomBOX.h"
#include "model/KxdbMODEL.h"
#include "model/KxdrawPATH.h"

#include <functional>
#include <memory>
#include <vector>

class KxdbENTITY;
class KxdbTOPent;
class KxdbBODY;
class KxdbEDGE;
class KxdbFACE;
class KxdbPOLYGON;
class KxgeomBSPLcrv;
class KxgeomBSPLsrf;
class KxviewMATRIX;
struct KxtessFACETpt;
class Kxtolerances;
struct KxframeREC;

struct KxextentCAND {
    // 0 free point, 1 vertex, 2 curve entity, 3 member of a composite curve, 4 edge, 5 surface
    // entity, 6 face, 7 polygon-mesh point, 8 polygon-mesh facet (distance mode).
    int32_t kind = -1;
    KxdbENTITY* entity = nullptr;
    double first = 0.0;  // curve parameter, u, or mesh point index
    double second = 0.0; // v, or the member index
    double value = 0.0;
    int32_t pathIndex = -1;
};

class KxextentSEARCH
{
  public:
    // frame: the coordinate system of the values (null: model coordinates).
    explicit KxextentSEARCH(const KxframeREC* frame);
    ~KxextentSEARCH();
    KxextentSEARCH(const KxextentSEARCH&) = delete;
    KxextentSEARCH& operator=(const KxextentSEARCH&) = delete;

    // Direction mode: values are dot products with the unit direction (not owned). Distance
    // mode (with distance set): values are distances from this point; side 0 is the nearest.
    const double* refVector = nullptr;
    bool distance = false;
    // Edge candidates may turn into the faces along the edge (when a face bulges beyond it);
    // faceOnly (or null) restricts that to one face.
    bool edgeFaces = true;
    const KxdbFACE* faceOnly = nullptr;

    // First pass over vertices and mesh points of e and below it, then the seeding of the sides.
    void ScanAndSeed(KxdbENTITY& e, const KxdrawPATH* path, KxdbTOPentFILTER filter, Kxtolerances& tol);
    // Candidates of e and everything below it; filter (or null) skips top-level entities.
    void AddEntity(KxdbTOPent& e, KxdrawPATH& path, KxdbTOPentFILTER filter, Kxtolerances& tol);
    void AddEdge(KxdbEDGE& edge, const KxdrawPATH* path, Kxtolerances& tol);
    void AddFace(KxdbFACE& face, const KxdrawPATH* path, Kxtolerances& tol);
    // Refines the curve, edge, surface and face candidates to exact extremes (KxRefineExtents)
    // or nearest points (KxRefineClosestPt).
    void Refine(Kxtolerances& tol);

    // The best values: sides 0-2 in min, 3-5 in max (empty: min above max).
    KxgeomBOX Box() const;
    const KxextentCAND& Best(int side) const { return best[side]; }
    bool SideSetP(int side) const;
    // The candidate's point in model coordinates (after its path's placements).
    void Point(const KxextentCAND& c, double* out) const;
    const KxdrawPATH* PathOf(const KxextentCAND& c) const;

  private:
    friend void KxRefineExtents(KxextentSEARCH& s, Kxtolerances& tol);
    friend void KxRefineClosestPt(KxextentSEARCH& s, Kxtolerances& tol);
    // One record refined on its geometry, for the side's direction or for the nearest point: true
    // when its own value improved (parameters, value, and for an edge that gave way to a face the
    // face, kind 6).
    bool KxRefineCandExtent(KxextentSEARCH& s, KxextentCAND& c, int side, Kxtolerances& tol);
    bool KxRefineCandClosest(KxextentSEARCH& s, KxextentCAND& c, Kxtolerances& tol);
    friend bool KxRefineCandExtent(KxextentSEARCH& s, KxextentCAND& c, int side, Kxtolerances& tol);
    friend bool KxRefineCandClosest(KxextentSEARCH& s, KxextentCAND& c, Kxtolerances& tol);
    struct SAMPLE;
    // One sample of an entity: its parameters and its point in the frame's coordinates.
    struct PT {
        double first = 0.0, second = 0.0;
        double p[3] = {0, 0, 0};
    };
    int Mask() const { return refVector ? 9 : 63; }
    double Value(const double* p, int side) const;
    void SetPath(const KxdrawPATH* path);
    void Offer(int side, const KxextentCAND& c);
    void ClearSide(int side);
    // The sides left to collect for an entity whose box (own coordinates) maps by m.
    int SidesFor(const KxgeomBOX& ownBox, const KxviewMATRIX* m, Kxtolerances& tol) const;
    // Local extremes of the samples (neighbours by index) become candidates of the sides.
    void Collect(int kind, KxdbENTITY* entity, const std::vector<PT>& pts,
                 const std::vector<std::vector<int>>& neighbours, int sideMask, Kxtolerances& tol);
    int PrunedSides(int mask, const KxgeomBOX& entityBox, Kxtolerances& tol) const;
    void AddSrf(const KxgeomBSPLsrf& srf, KxdbENTITY* entity, const KxdrawPATH* path, Kxtolerances& tol);
    void AddCrv(const KxgeomBSPLcrv& crv, int kind, KxdbENTITY* entity, double member, const KxdrawPATH* path,
                Kxtolerances& tol);
    void CollectPoints(KxdbENTITY& e, KxdrawPATH& path, KxdbTOPentFILTER filter);
    void PointValue(KxdbENTITY* entity, int kind, double index, const double* p, const KxdrawPATH* path);
    void AddMeshFacets(KxdbPOLYGON& mesh, const KxdrawPATH* path);
    void AddBody(KxdbBODY& body, const KxdrawPATH* path, Kxtolerances& tol);
    void AddFaceFacets(KxdbFACE& face, const std::vector<KxtessFACETpt>& facets, const KxdrawPATH* path,
                       Kxtolerances& tol);

    // Distance mode: the near points (parameters, distance) of an entity become candidates.
    void OfferNear(int kind, KxdbENTITY* entity, const std::vector<SAMPLE>& near);
    // The nearest point of the triangle to the reference point, with its parameters.
    void NearTriangle(const PT& a, const PT& b, const PT& c, double x, double& bestDist,
                      std::vector<SAMPLE>& near) const;

    const KxframeREC* frame;
    std::vector<KxextentCAND> sides[6];
    KxextentCAND best[6];
    std::vector<int32_t> pathCounts;
    std::vector<std::unique_ptr<KxdrawPATH>> paths;
    int32_t current = -1;
    // First pass: per side the best point entity (or mesh) and its path.
    KxextentCAND seeds[6];
    std::unique_ptr<KxdrawPATH> seedPaths[6];
};

// The second pass of a search: the candidates whose approximate values come within 5% of the
// spread of the best (at least 1e-10) are refined on their geometry, the others are passed over
// without iteration; the best values and records of the sides are updated.
void KxRefineExtents(KxextentSEARCH& s, Kxtolerances& tol);
void KxRefineClosestPt(KxextentSEARCH& s, Kxtolerances& tol);

// From (u, v) on a side of a surface's parameter rectangle (u at its start: side 3, at its end:
// side 1, else v at its start or end: side 0 or 2; collapsed u sides fall back to v) to the side
// curve: its point whose tangent is perpendicular to the unit direction (value by valueAt), or
// its point nearest to ref (distance by distOf); the search coordinate of uvOut replaced.
bool KxSrfSideExtent(const KxgeomBSPLsrf& srf, const double* uv, const double* unit,
                     const std::function<double(const double*)>& valueAt, double* uvOut, double& value,
                     Kxtolerances& tol);
bool KxSrfSideClosest(const KxgeomBSPLsrf& srf, const double* uv, const double* ref,
                      const std::function<double(const double*)>& distOf, double* uvOut, double& dist,
                      Kxtolerances& tol);
// From the parameter t of an edge to the faces on both sides (those shown along path; only that
// face when only is set): the best trimmed extreme point along the unit direction for the side,
// or the nearest trimmed point to ref; the face and its (u, v). False when no face gave one.
bool KxEdgeFacesExtent(const KxdbEDGE& edge, double t, const KxdrawPATH* path, const KxdbFACE* only,
                       const double* unit, int side, const std::function<double(const double*)>& valueAt,
                       KxdbFACE*& face, double* uvOut, double& value, Kxtolerances& tol);
bool KxEdgeFacesClosest(const KxdbEDGE& edge, double t, const KxdrawPATH* path, const KxdbFACE* only,
                        const double* ref, const std::function<double(const double*)>& distOf,
                        KxdbFACE*& face, double* uvOut, double& dist, Kxtolerances& tol);

// The exact box of one entity (a top-level entity, a face or an edge) seen along path (null: top
// level), in the frame's coordinates.
void KxEntityExtents(KxdbENTITY& e, KxgeomBOX& box, const KxdrawPATH* path, const KxframeREC* frame,
                     Kxtolerances& tol);
// The exact box of the whole model (assemblies with their placements).
void KxModelExtents(const KxdbMODEL& model, KxgeomBOX& box, const KxframeREC* frame, Kxtolerances& tol);
// The point of e (or of the model, entities that filter returns true for left out) nearest to
// the reference point: point, entity, parameters, a copy of the draw path and the distance;
// false (outputs untouched) when nothing is measured.
bool KxNearestOnEntity(KxdbENTITY& e, const double* ref, const KxdrawPATH* path, double* point,
                       KxdbENTITY*& entity, double* params, KxdrawPATH& pathOut, double& dist,
                       Kxtolerances& tol);
bool KxNearestInModel(const KxdbMODEL& model, const double* ref, KxdbTOPentFILTER filter, double* point,
                      KxdbENTITY*& entity, double* params, KxdrawPATH& pathOut, double& dist,
                      Kxtolerances& tol);
// The extreme point of e along the unit direction d: point, defining entity, parameters and a
// copy of the draw path; false when e gives nothing.
bool KxEntityExtremePtInDir(KxdbENTITY& e, const double* d, const KxdrawPATH* path, double* point,
                            KxdbENTITY*& entity, double* params, KxdrawPATH& pathOut, Kxtolerances& tol);
