#include "model/KxcrvSAMPLING.h"

#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/Kxattri.h"
#include "foundation/Kxtolerances.h"
#include "model/KxdbMODEL.h"

#include <utility>

KxrPTR<KxmeshINFO> KxNewCrvMeshInfo(const KxgeomBSPLcrv& curve, double tol)
{
    KxrPTR<KxmeshINFO> info(new KxmeshINFO);
    info->surface = false;
    info->stamp = KxGetModelHolder().curveQuality;
    info->isoCounts[0] = 0;
    info->isoCounts[1] = 1;
    info->sampleCounts[0] = KxCrvSampleParams(curve, info->stamp, tol, 2, &info->sampleValues[0]);
    info->sampleCounts[1] = 0;
    return info;
}

KxrPTR<KxmeshINFO> KxNewSrfMeshInfo(const KxgeomBSPLsrf& srf, double tol)
{
    KxrPTR<KxmeshINFO> info(new KxmeshINFO);
    info->surface = true;
    info->stamp = KxGetModelHolder().surfaceQuality;
    KxsrfSAMPLES s;
    s.surfaceFlag = true;
    KxSrfSampleGrid(srf, info->stamp, tol, 2, s, false);
    for (int dir = 0; dir < 2; ++dir) {
        info->isoCounts[dir] = s.isoCounts[dir];
        info->sampleCounts[dir] = s.sampleCounts[dir];
        info->isoValues[dir] = std::move(s.isoValues[dir]);
        info->sampleValues[dir] = std::move(s.sampleValues[dir]);
    }
    return info;
}

KxmeshINFO& KxCrvMeshInfo(KxgeomBSPLcrv& curve, bool& fromCache, double tol)
{
    const KxattriVALUE v = KxAttriFind(curve.attributes, KxgeomBSPLcrv::kMeshInfoAttr);
    if (!v.AbsentP() && v.obj) {
        auto* info = dynamic_cast<KxmeshINFO*>(v.obj);
        if (info && !info->surface && info->stamp == KxGetModelHolder().curveQuality) {
            fromCache = true;
            return *info;
        }
    }
    KxAttriRemove(curve.attributes, KxgeomBSPLcrv::kMeshInfoAttr);
    KxrPTR<KxmeshINFO> info = KxNewCrvMeshInfo(curve, tol);
    KxAttriAdd(curve.attributes, KxgeomBSPLcrv::kMeshInfoAttr, KxattriObject,
               KxattriVALUE::Object(info.get()));
    fromCache = false;
    return *info; // the attribute holds its reference
}

KxmeshINFO& KxSrfMeshInfo(KxgeomBSPLsrf& srf, bool& fromCache, double tol)
{
    if (srf.meshInfo && srf.meshInfo->surface && srf.meshInfo->stamp == KxGetModelHolder().surfaceQuality) {
        fromCache = true;
        return *srf.meshInfo;
    }
    srf.meshInfo = KxNewSrfMeshInfo(srf, tol);
    fromCache = false;
    return *srf.meshInfo;
}

int KxCrvSamplePts(KxgeomBSPLcrv& curve, double tol, std::vector<double>& points, std::vector<double>* params)
{
    bool fromCache = false;
    KxmeshINFO& info = KxCrvMeshInfo(curve, fromCache, tol);
    points = info.CrvPoints(curve);
    if (params)
        *params = info.sampleValues[0];
    info.FreePoints();
    return static_cast<int>(points.size() / 3);
}
