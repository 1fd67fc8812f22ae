/*
 * Creates points where a ray given by numbers meets picked entities. The command gathers six real
 * values and then any number of bodies, surfaces or polygons; Execute reads the values as a point
 * and a direction in the active coordinate system, converts them to model coordinates and adds a
 * point entity for each hit. Each point is reported as it is made, and a single message replaces
 * these lines when nothing was hit.
 */
#include "interaction/KxcrINTrayBODY.h"

#include "interaction/KxcreatePNT.h"
#include "interaction/KxvalueENTRY.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "measure/KxrayINTSEC.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbLCS.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdispSTATE.h"
#include "resources/KxstringTABLE.h"

#include <string>

namespace
{

constexpr int32_t kStrRayBodyOp = 63015;
constexpr int32_t kStrRayEntry = 63016;
constexpr int32_t kStrRayPick = 63017;
constexpr int32_t kStrRayPointMade = 63018;
constexpr int32_t kStrRayNoHit = 63019;

} // namespace

KxcrINTrayBODY::KxcrINTrayBODY(KxmodalessMETHOD::OpenFN open) : Kxoper(kStrRayBodyOp, 2)
{
    AddMethod(new KxmodalessMETHOD(6, KxLoadString(kStrRayEntry), std::move(open),
                                   KxValueDialogCloser(KxvalueDLG::PointDirection)));
    auto* pick = new KxpickMETHOD(KxargMETHOD::kAnyCount, KxLoadString(kStrRayPick));
    pick->selTypes = {KxdbTypeBody, KxdbTypeSurface, KxdbTypePolygon, 0};
    AddMethod(pick);
}

bool KxcrINTrayBODY::Execute()
{
    const auto ray = Items(0);
    if (ray.size() < 6)
        return false;
    double P[3], v[3];
    // Items 0 to 2 are the point and 3 to 5 the direction, checked in pairs k and k + 3. A value
    // of another kind ends the command before anything is made.
    for (int k = 0; k < 3; ++k) {
        if (ray[size_t(k)]->kind != KxargITEM::kReal || ray[size_t(k) + 3]->kind != KxargITEM::kReal)
            return false;
        P[k] = static_cast<const KxdblARGitem&>(*ray[size_t(k)]).value;
        v[k] = static_cast<const KxdblARGitem&>(*ray[size_t(k) + 3]).value;
    }
    KxdbLCS::LocalToModelPt(KxActiveLcs(), P);
    KxdbLCS::LocalToModelVec(KxActiveLcs(), v);
    KxdbMODEL* model = KxGetModelHolder().model;
    KxmsgSTREAM& ms = KxGetMsgStream();
    bool any = false;
    for (const PickedENT& pick : PickedEntities(1)) {
        const std::vector<KxrayHIT> hits = KxRayEntityHits(*pick.entity, pick.path, P, v, KxGetTolerances());
        // Goes from the last hit to the first, so the points are created in the reverse order of
        // the hit list.
        for (auto h = hits.rbegin(); h != hits.rend(); ++h) {
            auto* pt = new KxdbTOPpt(h->point[0], h->point[1], h->point[2], model);
            std::u16string made = pt->Label();
            made += u' ';
            made += ms.FormatPt(h->point);
            const std::u16string text = KxInsertArg(KxLoadString(kStrRayPointMade), made);
            const size_t at = text.find(u"%2");
            std::u16string line = text;
            // A hit without an entity leaves the %2 place empty.
            if (at != std::u16string::npos)
                line = text.substr(0, at) + (h->on ? h->on->Label() : std::u16string()) + text.substr(at + 2);
            ms.PutText(line).EndLine();
            KxAddEntToViewOrDrawing(pt, false);
            any = true;
        }
    }
    // Runs once after all picks; the command returns false whether or not points were made.
    if (any)
        KxShowCreated();
    else
        ms.PutInfoTag().PutText(KxLoadString(kStrRayNoHit)).EndLine();
    return false;
}
