/*
 * Answers closest-point questions for a whole model or for a list of picked entities. Both entry
 * points reset the result, start from result.query and fill in point, distance and entity on
 * success. The model search hands one request to KxNearestInModel, while the pick search measures
 * each pick separately, either against one facet or through KxNearestOnEntity, and keeps the
 * smallest distance.
 */
#include "measure/KxclosestPT.h"

#include "foundation/KxlinALG.h"
#include "foundation/KxprogSINK.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "measure/KxextentSEARCH.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxdbTOPent.h"
#include "model/KxdbTYPES.h"
#include "model/KxdrawPATH.h"
#include "model/KxfacetREC.h"

#include <algorithm>
#include <memory>

namespace
{

// Every top-level entity but free surfaces, bodies, instances and meshes is passed over.
bool SkipP(const KxdbTOPent* e)
{
    const int32_t t = e->TypeCode();
    return t != KxdbTypeSurface && t != KxdbTypeBody && t != KxdbTypeInstance && t != KxdbTypePolygon;
}

// The nearest point of one facet of a mesh placed along path, in model coordinates.
bool FacetNearest(const KxdbPOLYGON& mesh, int32_t facet, const KxdrawPATH* path, const double* query,
                  double* point, double& dist)
{
    KxfacetREC f;
    if (!mesh.FacetAt(facet, f))
        return false;
    const std::unique_ptr<KxviewMATRIX> xf = KxPathXform(path);
    // The query is copied because only this copy is moved into the mesh's frame; the caller's
    // array stays in model coordinates for the next pick.
    double q[3] = {query[0], query[1], query[2]};
    if (xf) {
        // Into the mesh's own frame; a transform that cannot be inverted counts as the identity.
        double inv[16];
        KxIdentityMatrix(4, inv);
        if (KxInvertMatrix(4, xf->m, 4, inv)) {
            KxviewMATRIX back;
            std::copy_n(inv, 16, back.m);
            back.kind = KxviewMATRIX::KIND_UNKNOWN;
            back.XformPt(q);
        }
    }
    dist = KxFacetPtDist(f, q, point);
    if (xf)
        xf->XformPt(point);
    return true;
}

} // namespace

int64_t KxClosestPieceCount(const KxdbMODEL& model)
{
    return model.CountFaces(true);
}

bool KxClosestToModel(const KxdbMODEL& model, KxclosestRESULT& result, Kxtolerances& tol, KxprogSINK* meter)
{
    const int64_t pieces = KxClosestPieceCount(model);
    if (meter)
        meter->SetPhaseTotal(pieces);
    // Distance, found and entity are cleared before the search, but point and subIndex are not, so
    // after a false return the old point must not be read.
    result.distance = DBL_MAX;
    result.found = false;
    result.entity = nullptr;
    double params[2];
    KxdrawPATH path;
    KxdbENTITY* entity = nullptr;
    double d = DBL_MAX;
    double p[3];
    // The search writes into locals and the result takes them over only after success, so a failed
    // search cannot leave half a result behind.
    const bool found = KxNearestInModel(model, result.query, &SkipP, p, entity, params, path, d, tol);
    if (meter)
        meter->AddProgress(double(pieces));
    if (!found)
        return false;
    std::copy_n(p, 3, result.point);
    result.distance = d;
    result.entity = entity;
    result.found = true;
    return true;
}

bool KxClosestToPicks(const std::vector<KxclosestPICK>& picks, KxclosestRESULT& result, Kxtolerances& tol)
{
    result.distance = DBL_MAX;
    result.found = false;
    result.entity = nullptr;
    for (const KxclosestPICK& pick : picks) {
        if (!pick.entity)
            continue;
        double p[3], d = DBL_MAX;
        // A pick of a body can end on one of its vertices, edges or faces, so KxNearestOnEntity
        // may replace this; a facet pick keeps the mesh.
        KxdbENTITY* on = pick.entity;
        if (pick.entity->TypeCode() == KxdbTypePolygon && pick.subIndex[1] >= 0 && pick.subIndex[0] >= 0) {
            if (!FacetNearest(static_cast<const KxdbPOLYGON&>(*pick.entity), pick.subIndex[1], pick.path,
                              result.query, p, d))
                continue;
        } else {
            double params[2];
            KxdrawPATH path;
            if (!KxNearestOnEntity(*pick.entity, result.query, pick.path, p, on, params, path, d, tol))
                continue;
        }
        // Equal distances keep the earlier pick.
        if (d < result.distance) {
            result.distance = d;
            std::copy_n(p, 3, result.point);
            result.entity = on;
            result.subIndex[0] = pick.subIndex[0];
            result.subIndex[1] = pick.subIndex[1];
            result.found = true;
        }
    }
    return result.found;
}
