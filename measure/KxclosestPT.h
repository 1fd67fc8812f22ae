// Closest points: the point of the model, or of picked entities, nearest to a query point, with
// the entity it lies on and its distance. The whole-model search covers free surfaces, bodies
// (through instances) and polygon meshes and advances a meter by one per piece; the search over
// picks compares each pick's own nearest point (a picked facet of a mesh only that facet) and
// keeps the first of equal distances.
#pragma once

#include <cfloat>
#include <cstdint>
#include <vector>

class KxdbENTITY;
class KxdbMODEL;
class KxdrawPATH;
class KxprogSINK;
class Kxtolerances;

struct KxclosestRESULT {
    double query[3] = {0, 0, 0};
    double point[3] = {0, 0, 0};
    double distance = DBL_MAX;
    bool found = false;
    KxdbENTITY* entity = nullptr; // a face, surface, curve, edge or polygon mesh
    int32_t subIndex[2] = {-1, 0};
};

// One picked entity along its draw path (null: at the top). A facet pick of a mesh has a first
// sub-index of 0 or more and the facet's number as the second; only that facet is measured.
struct KxclosestPICK {
    KxdbENTITY* entity = nullptr;
    const KxdrawPATH* path = nullptr;
    int32_t subIndex[2] = {-1, 0};
};

// The pieces a whole-model search goes through: faces of bodies (as often as instances place
// them), polygon meshes and free surfaces.
int64_t KxClosestPieceCount(const KxdbMODEL& model);

// Over the surfaces, bodies, instances and meshes of the model (from result.query); the meter,
// when given, gets the piece count as its phase total. False when nothing gave a point.
bool KxClosestToModel(const KxdbMODEL& model, KxclosestRESULT& result, Kxtolerances& tol,
                      KxprogSINK* meter = nullptr);

// Over the picks (from result.query), in pick order.
bool KxClosestToPicks(const std::vector<KxclosestPICK>& picks, KxclosestRESULT& result, Kxtolerances& tol);
