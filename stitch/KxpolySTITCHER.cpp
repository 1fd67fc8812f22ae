/*
 * Welds several polygon meshes into one indexed facet set and puts it in place of the first mesh.
 * Weld fills the result that OneSidedCount and Commit read, so it has to run before Commit has an
 * effect.
 */
#include "stitch/KxpolySTITCHER.h"

#include "geometry/KxptBUCKETgrid.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdrawPATH.h"
#include "tessellation/KxidxMESH.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>

KxpolySTITCHER::KxpolySTITCHER(const std::vector<KxdbPOLYGON*>& list, KxdrawPATH* path) : path(path)
{
    meshes.reserve(list.size());
    for (KxdbPOLYGON* m : list) {
        if (!m)
            break;
        meshes.emplace_back(m);
    }
}

bool KxpolySTITCHER::Weld(double tolerance)
{
    // Written as a negation so that NaN, which fails every comparison, is refused too.
    if (!(tolerance >= 0.0))
        throw std::invalid_argument("weld tolerance must be a number not below zero");
    // Each run welds the meshes afresh: points of an earlier run would not match its indices.
    result = KxidxFACETS();
    result.Count();
    KxgeomBOX box(3);
    int64_t expected = 0;
    // The grid needs the common box and an estimate of the point count before the first corner
    // goes in, hence two rounds over the meshes.
    for (auto& m : meshes) {
        if (m->IndexedP()) {
            KxBoxMergeInto(box, m->IdxFacets().Box());
            expected += m->IdxFacets().PointCount();
        } else {
            KxBoxMergeInto(box, m->FacetRecs().Box());
            expected += m->FacetRecs().Count();
        }
    }
    KxptBUCKETgrid grid(box, int32_t(std::min<int64_t>(expected, INT32_MAX)), {0, tolerance});
    for (auto& m : meshes) {
        if (m->IndexedP())
            KxWeldIdxFacets(m->IdxFacets(), grid, result);
        else
            KxWeldFacetRecs(m->FacetRecs().Store(), grid, result);
    }
    grid.TakePts(result.Points());
    result.Points().SetGrowStep(6);
    KxIdxRemoveUnusedPts(result, nullptr, true);
    result.ResetBox();
    return KxIdxManifoldEdgesP(result);
}

double KxpolySTITCHER::Tolerance() const
{
    double least = DBL_MAX;
    for (const auto& m : meshes) {
        if (m->IndexedP()) {
            least = std::min(least, m->IdxFacets().MinEdgeLen());
        } else {
            KxrecFACETS& rec = m->FacetRecs(); // its box is computed on first use
            // The lengths compared here are squares, so the merge distance is squared as well. A
            // least value of 4 gives 0.1 * 2 = 0.2 at the end.
            const double own = rec.Box().MaxAbsCoord() * rec.MergeTol();
            least = std::min(least, std::max(rec.MinEdgeLen(), own * own));
        }
    }
    return 0.1 * std::sqrt(least);
}

int32_t KxpolySTITCHER::OneSidedCount() const
{
    // Fewer than three indices make no facet, so there is no result yet.
    if (result.Indices().Count() >= 3)
        return result.OpenEdgeCount();
    // Summed in 64 bits and capped, since many meshes could overflow the 32-bit answer.
    int64_t n = 0;
    for (const auto& m : meshes)
        n += m->IndexedP() ? m->IdxFacets().OpenEdgeCount() : m->FacetRecs().Store().CornerCount();
    return int32_t(std::min<int64_t>(n, INT32_MAX));
}

void KxpolySTITCHER::Commit()
{
    if (result.Indices().Count() < 3 || meshes.empty())
        return;
    meshes.front()->SetIndexed(result);
    meshes.front()->DeleteDisplayLists();
    KxdbINSTgroup* group = nullptr;
    if (path && path->Count() > 0)
        if (KxdbENTITY* last = path->Last(); last && last->TypeCode() == KxdbTypeInstance)
            group = static_cast<KxdbINSTANCE*>(last)->Group();
    // The first mesh now carries the result; the others leave the group before their model deletes
    // them.
    for (size_t i = 1; i < meshes.size(); ++i) {
        KxdbPOLYGON* m = meshes[i].get();
        if (group)
            group->RemoveEnt(m);
        if (KxdbMODEL* model = m->Model())
            model->DeleteEnt(m);
    }
    // Drops the references to the deleted meshes.
    meshes.resize(1);
}
