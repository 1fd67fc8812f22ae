/*
 * Creates, activates and deletes local coordinate systems. New systems come either from three
 * picks or from the placement of a picked part, and both ways go through KxAddNewLcs, which adds
 * the system to the model and makes it current by KxSetCurrentLcs. For the three picks the filters
 * do the real work: while the user picks, KxLcsDirPickP checks each direction against the origin
 * picked before and stores it in the command, and Execute only builds the frame from what was
 * stored. Dimensions follow their system, being hidden, shown or deleted with it.
 */
#include "interaction/KxlcsOPS.h"

#include <cmath>
#include <memory>

#include "display/KxmouseVIEW.h"
#include "display/KxviewPARAMS.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "foundation/KxviewMATRIX.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "interaction/KxentDIMS.h"
#include "interaction/KxoperREGISTRY.h"
#include "interaction/KxpickGEOM.h"
#include "interaction/KxpickMETHODS.h"
#include "interaction/KxplaneMETHOD.h"
#include "model/KxdbBREP.h"
#include "model/KxdbCOMPOSITE.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbLCS.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdispSTATE.h"
#include "model/KxdrawPATH.h"
#include "resources/KxstringTABLE.h"

namespace
{

constexpr int32_t kStrSetActiveLcsOp = 62992;
constexpr int32_t kStrSetActiveLcsPick = 62993;
constexpr int32_t kStrCurrentLcs = 63056;
constexpr int32_t kStrCurrentLcsGlobal = 63057;
constexpr int32_t kStrCrLcsPickOp = 62987;
constexpr int32_t kStrLcsOrigin = 62988;
constexpr int32_t kStrLcsXDir = 62989;
constexpr int32_t kStrLcsYDir = 62990;
constexpr int32_t kStrNoFrame = 62991;
constexpr int32_t kStrDeleteLcsOp = 62994;
constexpr int32_t kStrDelete = 62365;
constexpr int32_t kStrCrLcsPartOp = 63004;
constexpr int32_t kStrCrLcsPartPick = 63005;
constexpr int32_t kStrNotStraight = 62646;
constexpr int32_t kStrZeroDirection = 62681;
// The collinear answer of the control-polygon classification.
constexpr int kCollinear = 4;

// The picked origin of a coordinate-system command: the last item of its first method along that
// method's path; false when there is none.
bool PickedOrigin(const Kxoper& op, double out[3])
{
    const auto items = op.Items(0);
    if (items.empty() ||
        (items.back()->kind != KxargITEM::kEntity && items.back()->kind != KxargITEM::kPickPoint))
        return false;
    const auto& item = static_cast<const KxentARGitem&>(*items.back());
    return item.PathPoint(KxItemPath(op, 0, static_cast<int>(items.size()) - 1), out);
}

// The curve whose straightness gives a direction: a free curve's, a composite member's (the
// item's sub-index), an edge's; null for any other entity.
const KxgeomBSPLcrv* DirectionCurve(const KxentARGitem& item)
{
    const KxdbENTITY* e = item.Entity();
    if (const auto* c = dynamic_cast<const KxdbTOPbsplCRV*>(e))
        return c->Crv();
    if (const auto* comp = dynamic_cast<const KxdbCOMPOSITE*>(e)) {
        const int32_t i = item.subIndex[0];
        // The sub-index is checked against the member count, and one out of range gives null
        // instead of a member.
        const KxdbBSPLcrv* member = i >= 0 && i < comp->MemberCount() ? comp->Member(i) : nullptr;
        return member ? member->Crv() : nullptr;
    }
    if (const auto* edge = dynamic_cast<const KxdbEDGE*>(e))
        return edge->Crv();
    return nullptr;
}

} // namespace

void KxSetCurrentLcs(KxdbLCS* lcs)
{
    // Only the dimensions laid out in the current system show.
    KxdbLCS* old = KxActiveLcs();
    // Nothing is hidden or shown when the same system is set again; otherwise its dimensions would
    // be blanked and unblanked for no change. Null stands for the global system, which has no
    // dimensions to switch here.
    if (KxdbMODEL* model = KxGetModelHolder().model; model && old != lcs) {
        if (old)
            KxBlankDimsOfEnt(old, true, *model);
        if (lcs)
            KxBlankDimsOfEnt(lcs, false, *model);
    }
    KxSetActiveLcs(lcs);
    KxmsgSTREAM& ms = KxGetMsgStream();
    ms.PutInfoTag();
    if (lcs) {
        const std::u16string label(ms.EntityLabel(lcs));
        ms.PutText(KxInsertArg(KxLoadString(kStrCurrentLcs), label));
    } else {
        ms.PutText(KxLoadString(kStrCurrentLcsGlobal));
    }
    ms.EndLine();
    KxGetDispState().flags |= kDispRedraw;
}

KxsetACTIVElcs::KxsetACTIVElcs() : Kxoper(kStrSetActiveLcsOp, 1)
{
    auto* pick = new KxpickMETHOD(1, KxLoadString(kStrSetActiveLcsPick));
    pick->selTypes = {KxdbTypeLcs, 0};
    AddMethod(pick);
}

// Only the first coordinate system among the items is made current.
bool KxsetACTIVElcs::Execute()
{
    for (const KxrPTR<KxargITEM>& item : Items(0)) {
        if (item->kind != KxargITEM::kEntity)
            continue;
        KxdbENTITY* e = static_cast<const KxentARGitem&>(*item).Entity();
        if (e && e->TypeCode() == KxdbTypeLcs) {
            KxSetCurrentLcs(static_cast<KxdbLCS*>(e));
            break;
        }
    }
    return false;
}

void KxStartSetActiveLcsCommand()
{
    KxStartOperByID(62992);
}

// ---------------------------------------------------------------------------------------
// A coordinate system from picks

KxdbLCS* KxAddNewLcs(const KxframeREC& frame)
{
    KxdbMODEL* model = KxGetModelHolder().model;
    if (!model)
        return nullptr;
    auto* lcs = new KxdbLCS(frame, model->NameTable()); // the model's list holds it
    model->AddLcs(lcs);
    KxSetCurrentLcs(lcs);
    return lcs;
}

// Pick filter for the x direction (index 0) and the y direction (index 1). Accepting a pick has a
// side effect: the unit direction is written to the command's dirs, from where Execute reads it. A
// point gives the direction from the origin to it, a straight curve gives its own. Rejected picks
// leave dirs unchanged.
bool KxLcsDirPickP(KxargITEM& item, const KxdrawPATH* path, Kxoper& op, int index)
{
    auto* command = dynamic_cast<KxcrLCSpick*>(&op);
    if (!command || index < 0 || index > 1 ||
        (item.kind != KxargITEM::kEntity && item.kind != KxargITEM::kPickPoint))
        return false;
    double origin[3];
    // A direction means nothing before the origin is known, so the origin method has to come first
    // in the command.
    if (!PickedOrigin(op, origin))
        return false;
    const auto& candidate = static_cast<const KxentARGitem&>(item);
    const KxdbENTITY* e = candidate.Entity();
    if (!e)
        return false;
    double dir[3];
    KxmsgSTREAM& ms = KxGetMsgStream();
    switch (e->TypeCode()) {
    case KxdbTypePoint:
    case KxdbTypePolygon:
    case KxdbTypeVertex: {
        // Of a mesh only a corner stands for a point (a facet pick names its facet).
        if (e->TypeCode() == KxdbTypePolygon && candidate.subIndex[0] != 1)
            return false;
        // Both points are taken along their own pick paths, so the difference is formed in one
        // common space. Origin (1,1,1) and point (1,1,4) give (0,0,3), normalised to (0,0,1); a
        // point on the origin itself has no direction and is refused with an error line.
        double q[3];
        if (!candidate.PathPoint(path, q))
            return false;
        for (int k = 0; k < 3; ++k)
            dir[k] = q[k] - origin[k];
        if (KxNormalize(dir, dir, 3) != 0) {
            ms.PutErrorTag().PutText(KxInsertArg(KxLoadString(kStrZeroDirection), u"0")).EndLine();
            return false;
        }
        break;
    }
    case KxdbTypeCurve:
    case KxdbTypeComposite:
    case KxdbTypeEdge: {
        const KxgeomBSPLcrv* crv = DirectionCurve(candidate);
        int code = 0;
        // PlanarityType sets both dir and code, so dir may be used only after the code has shown
        // the curve to be straight.
        if (!crv || !crv->PlanarityType(dir, code, KxGetTolerances().PlanarityTolerance) ||
            code != kCollinear) {
            ms.PutText(KxLoadString(kStrNotStraight)).EndLine();
            return false;
        }
        // The curve's direction is in the coordinates of its own part and must be turned by the
        // path's placement; the point case above needs no such step because PathPoint has already
        // applied the path.
        if (std::unique_ptr<KxviewMATRIX> xf = KxPathXform(KxdrawPATH::IfNotEmpty(path)))
            xf->XformUnitVec(dir, 3);
        break;
    }
    default:
        return false;
    }
    const KxoperUI& ui = KxoperMANAGER::theManager().ui;
    // The optional hook can ask for the opposite direction. It runs before the direction is
    // stored, so dirs holds the final sense.
    if (ui.flipDirection && ui.flipDirection(origin, dir))
        for (double& v : dir)
            v = -v;
    for (int k = 0; k < 3; ++k)
        command->dirs[index][k] = dir[k];
    return true;
}

bool KxLcsXDirPickP(KxargITEM& item, const KxdrawPATH* path, Kxoper& op)
{
    return KxLcsDirPickP(item, path, op, 0);
}

bool KxLcsYDirPickP(KxargITEM& item, const KxdrawPATH* path, Kxoper& op)
{
    return KxLcsDirPickP(item, path, op, 1);
}

// The methods are added in the order origin, x, y, which the code relies on: PickedOrigin reads
// argument 0, and the filters write dirs[0] and dirs[1].
KxcrLCSpick::KxcrLCSpick() : Kxoper(kStrCrLcsPickOp, 3)
{
    AddMethod(new KxpickALLptVTXmethod(1, KxLoadString(kStrLcsOrigin), true));
    auto* x = new KxpickALL1DptsMETHOD(1, KxLoadString(kStrLcsXDir), true);
    x->filter = KxLcsXDirPickP;
    AddMethod(x);
    auto* y = new KxpickALL1DptsMETHOD(1, KxLoadString(kStrLcsYDir), true);
    y->filter = KxLcsYDirPickP;
    AddMethod(y);
}

// The marks are cleared here, so they go away however the command ends.
KxcrLCSpick::~KxcrLCSpick()
{
    KxRemoveVertexMarks(false);
    KxGetDispState().flags |= kDispRedraw;
}

bool KxcrLCSpick::Execute()
{
    KxframeREC frame{};
    // The origin is read again from the pick; the directions come from dirs, not from the items.
    if (!PickedOrigin(*this, frame.origin))
        return false;
    for (int k = 0; k < 3; ++k) {
        frame.xAxis[k] = dirs[0][k];
        frame.yAxis[k] = dirs[1][k];
        frame.zAxis[k] = k == 2 ? 1.0 : 0.0;
    }
    // x normalised, z = x cross y normalised, y = z cross x.
    if (KxOrthoFrame(frame.xAxis, frame.yAxis, frame.zAxis) != 0) {
        const KxoperUI& ui = KxoperMANAGER::theManager().ui;
        const std::u16string text = KxLoadString(kStrNoFrame);
        // The warning goes to a box if the user interface provides one, and otherwise to the
        // message stream.
        if (ui.warnBox)
            ui.warnBox(text);
        else
            KxGetMsgStream().PutWarningTag().PutText(text).EndLine();
        return false;
    }
    KxAddNewLcs(frame);
    KxGetDispState().flags |= kDispRedraw;
    return false;
}

// ---------------------------------------------------------------------------------------
// A coordinate system from a part's placement

KxcrLCSpart::KxcrLCSpart() : Kxoper(kStrCrLcsPartOp, 1)
{
    auto* pick = new KxpickMETHOD(1, KxLoadString(kStrCrLcsPartPick));
    pick->selTypes = {KxdbTypeBody, KxdbTypePolygon, 0};
    AddMethod(pick);
}

// Gives the new system the placement of the picked part and makes sure it can be seen.
bool KxcrLCSpart::Execute()
{
    const auto items = Items(0);
    if (items.empty())
        return false;
    KxviewPARAMS& params = KxGetViewParams();
    // The view box has to be taken before the system is added and the depth is recomputed, as the
    // test below compares against what the user saw until now.
    KxgeomBOX before(3);
    KxViewBox(params, before);
    // The identity frame remains in force when the path has no transform, so the system then
    // coincides with the model's own.
    KxframeREC frame = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    if (std::unique_ptr<KxviewMATRIX> xf =
            KxPathXform(KxItemPath(*this, 0, static_cast<int>(items.size()) - 1)))
        xf->GetFrame(frame);
    KxdbLCS* lcs = KxAddNewLcs(frame);
    if (!lcs)
        return false;
    KxViewDepthFromExtents(params);
    const KxgeomBOX box = lcs->GetBox(true, nullptr);
    // The system must lie within the old view box on all three axes. With a view from 0 to 100 in
    // x, a box from 95 to 110 is outside and the view is set anew; an empty box counts as outside
    // too.
    bool inside = !box.EmptyP();
    for (int k = 0; k < 3 && inside; ++k)
        inside = box.min[k] >= before.min[k] && box.max[k] <= before.max[k];
    if (!inside) {
        KxgeomBOX after(3);
        KxViewBox(params, after);
        KxSetStandardView(0, after, true);
    }
    KxGetDispState().flags |= kDispRedraw;
    return false;
}

// ---------------------------------------------------------------------------------------
// Deleting coordinate systems

KxdeleteLCS::KxdeleteLCS() : Kxoper(kStrDeleteLcsOp, 1)
{
    auto* pick = new KxpickMETHOD(KxargMETHOD::kAnyCount, KxLoadString(kStrDelete));
    pick->selTypes = {KxdbTypeLcs, 0};
    AddMethod(pick);
}

// Deletes each picked system with its dimensions. The current system is reset directly and not
// through KxSetCurrentLcs, which would print a line and hide dimensions that are about to be
// deleted anyway.
bool KxdeleteLCS::Execute()
{
    KxdbMODEL* model = KxGetModelHolder().model;
    if (!model)
        return false;
    for (const KxrPTR<KxargITEM>& item : Items(0)) {
        if (item->kind != KxargITEM::kEntity)
            continue;
        auto* lcs = dynamic_cast<KxdbLCS*>(static_cast<const KxentARGitem&>(*item).Entity());
        if (!lcs)
            continue;
        // A deleted system is no longer current, even while something still holds it.
        if (KxActiveLcs() == lcs)
            KxSetActiveLcs(nullptr);
        // The dimensions are found by comparing their references with this pointer, so they are
        // deleted while the system is still in the model.
        KxDeleteDimsOfEnt(lcs, *model);
        model->DeleteEnt(lcs);
    }
    KxGetDispState().flags |= kDispRedraw;
    return false;
}

// These start functions use the operation ids as plain numbers; each must equal the constant its
// command passes to Kxoper, here kStrCrLcsPickOp.
void KxStartCrLcsPickCommand()
{
    KxStartOperByID(62987);
}

void KxStartCrLcsPartCommand()
{
    KxStartOperByID(63004);
}

void KxStartDeleteLcsCommand()
{
    KxStartOperByID(62994);
}
