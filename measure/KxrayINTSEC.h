// Where a straight line (point P, direction v, not necessarily unit) pierces a free B-spline
// surface or the faces of a body, as surface parameters (u, v). Facets of the surface's sample
// grid, or of the face's own triangulation (its rings and inside grid cells, so that trimmed-away
// parts give no hit), give approximate pairs; each is refined by projecting the line's point onto
// a copy of the surface flattened along the line (inside the face's loops for a face).
#pragma once

#include "foundation/KxrCOUNT.h"

#include <memory>
#include <vector>

class KxdbBODY;
class KxdbENTITY;
class KxdbTOPent;
class KxdrawPATH;
class KxdbFACE;
class KxfaceTRIANG;
class KxgeomBSPLsrf;
class KxtessBODY;
class KxviewMATRIX;
class Kxtolerances;

// (u, v) pairs, two doubles each, are appended to uv.
void KxRaySrfIntersect(const KxgeomBSPLsrf& srf, const double* P, const double* v, std::vector<double>& uv,
                       Kxtolerances& tol);
// A face of a body (a face without one gives nothing).
void KxRayFaceIntersect(KxdbFACE& face, const double* P, const double* v, std::vector<double>& uv,
                        Kxtolerances& tol);
// Every face of the body; faces receives the face of each pair.
void KxRayBodyIntersect(KxdbBODY& body, const double* P, const double* v, std::vector<double>& uv,
                        std::vector<KxdbFACE*>& faces, Kxtolerances& tol);
// A copy of the surface seen along v: transformed by m (model to a frame whose z axis is v,
// origin at the centre of the control box) with every z set to 0.
KxrPTR<KxgeomBSPLsrf> KxSrfToRayFrame(const KxgeomBSPLsrf& srf, const double* v, KxviewMATRIX& m);

// One point where a line meets an entity: the point in model coordinates and the face, surface
// or polygon mesh it lies on.
struct KxrayHIT {
    double point[3] = {0, 0, 0};
    KxdbENTITY* on = nullptr;
};
// Where the line (point P, direction v, model coordinates) meets a body, a free surface or a
// polygon mesh seen along path (null: at the top level): the line is taken into the entity's
// own coordinates by the inverse of the path's placements (unchanged when they are singular),
// the hits found there (faces and surfaces exactly, mesh facets as they are) and mapped back, in
// the order the intersections give them. Other entities give nothing.
std::vector<KxrayHIT> KxRayEntityHits(KxdbTOPent& e, const KxdrawPATH* path, const double* P, const double* v,
                                      Kxtolerances& tol);

// The steps of a face's triangulation (KxfaceTRIANG) for a ray; arg is the face's ray record,
// which the intersection hands the triangulator. The fan triangles of each ring, and the two
// triangles of every inside grid cell, are tested against the line: where it passes within the
// hit distance, the barycentric combination of the corners' (u, v) is an approximate hit.
void KxFacetStripRayHits(KxfaceTRIANG& tri, void* arg);
void KxFacetGridRayHits(KxfaceTRIANG& tri, void* arg);

// The triangulation of a body for a geometric query, inline on the caller's thread, at the
// model's shape size (the body's own size when the model has none).
std::unique_ptr<KxtessBODY> KxTessBodyForQuery(KxdbBODY& body, Kxtolerances& tol);
