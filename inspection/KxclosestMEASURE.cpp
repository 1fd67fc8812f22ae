/*
 * Sets up the closest-point measurements and marks their answers. The searches run in
 * KxClosestPointToModel and KxClosestPointToPicks, which are handed the operation itself; when one
 * succeeds, Execute adds a point graphic at the result and asks for a redraw. The commands with
 * picked targets share one constructor that takes the id, the prompt and the kind of targets.
 */
#include "inspection/KxclosestMEASURE.h"

#include "app/KxopenMODEL.h"
#include "app/KxprogMETER.h"
#include "display/KxcosmeticGRAPHIC.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "interaction/KxpickGEOM.h"
#include "interaction/KxpickMETHODS.h"
#include "interaction/KxpickPOINT.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdispSTATE.h"
#include "resources/KxstringTABLE.h"

#include <string>
#include <vector>

namespace
{

constexpr int32_t kIdToModel = 61291;
constexpr int32_t kIdToSurfaces = 61292;
constexpr int32_t kIdToCurves = 61293;
constexpr int32_t kSelFacet = 31;
constexpr int32_t kStrPickModelPoint = 62434;
constexpr int32_t kStrPickSurfacePoint = 62435;
constexpr int32_t kStrPickCurvePoint = 62436;
constexpr int32_t kStrPickTargets = 62393;

void MarkPoint(const KxclosestRESULT& r)
{
    KxAppendCosmetic(new KxcosmeticPOINT(r.point));
    KxGetDispState().flags |= kDispRedraw;
}

} // namespace

KxclosestPNTmeasure::KxclosestPNTmeasure() : Kxoper(kIdToModel, 1)
{
    isTransient = true;
    auto* pick = new KxpickMETHOD(1, KxLoadString(kStrPickModelPoint));
    pick->selTypes = {KxdbTypePoint, KxdbTypeVertex, 0};
    AddMethod(pick);
}

bool KxclosestPNTmeasure::Execute()
{
    KxclosestRESULT r;
    // Without a hit r.point holds no answer, so nothing is marked.
    if (KxClosestPointToModel(*this, r))
        MarkPoint(r);
    return false;
}

KxclosestPNTpickMEASURE::KxclosestPNTpickMEASURE()
    : KxclosestPNTpickMEASURE(kIdToSurfaces, kStrPickSurfacePoint, false)
{
}

KxclosestPNTpickMEASURE::KxclosestPNTpickMEASURE(int32_t id, int32_t pointPrompt, bool curves) : Kxoper(id, 2)
{
    isTransient = true;
    // The order of the two AddMethod calls fixes which argument is the point and which the
    // targets, for both commands built through here.
    AddMethod(new KxpickALLptVTXmethod(1, KxLoadString(pointPrompt), true));
    auto* targets = new KxpickMETHOD(KxargMETHOD::kAnyCount, KxLoadString(kStrPickTargets));
    if (curves)
        targets->selTypes = {KxdbTypeCurve, KxdbTypeComposite, KxdbTypeEdge, 0};
    else
        targets->selTypes = {KxdbTypeSurface, KxdbTypeFace, kSelFacet, 0};
    AddMethod(targets);
}

KxclosestPNTpickMEASURE::~KxclosestPNTpickMEASURE()
{
    // The redraw is asked for along with the removal of the marks, so that the next drawing shows
    // them gone, also when the command ends without a result.
    KxRemoveVertexMarks(false);
    KxGetDispState().flags |= kDispRedraw;
}

bool KxclosestPNTpickMEASURE::Execute()
{
    KxclosestRESULT r;
    if (KxClosestPointToPicks(*this, r))
        MarkPoint(r);
    return false;
}

KxclosestPNTpickcrvMEASURE::KxclosestPNTpickcrvMEASURE()
    : KxclosestPNTpickMEASURE(kIdToCurves, kStrPickCurvePoint, true)
{
}
