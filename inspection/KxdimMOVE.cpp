/*
 * Moves a dimension to a new position while the user drags it. The drag method accepts picks
 * through FilterP and hands each mouse position to Drag, which turns it into a view ray, stores
 * that ray as the placement in the dimension's generation record and lays the dimension out again
 * from the record. Labels of an ordinate dimension can move one at a time, which needs their
 * offsets rewritten before the placement changes. Execute then brings the model size and view
 * depth up to date.
 */
#include "inspection/KxdimMOVE.h"

#include <algorithm>
#include <string>

#include "display/KxmouseVIEW.h"
#include "display/KxviewCMDS.h"
#include "display/KxviewPARAMS.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxvecMATH.h"
#include "inspection/KxdimCMDS.h"
#include "inspection/KxdimREGEN.h"
#include "interaction/KxargMETHOD.h"
#include "interaction/KxpickMETHODS.h"
#include "model/KxdbDIMENSION.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdimGENinfo.h"
#include "model/KxdispSTATE.h"
#include "resources/KxstringTABLE.h"

namespace
{

constexpr int32_t kStrDrag = 62423; // "新しい位置へ(マウスボタンを押しながら)ドラッグすること"
constexpr int32_t kStrRelease = 62424; // "新しい位置に要素をドラッグしてマウスボタンを離してください"
constexpr int32_t kStrNotOurs = 62647; // "%1はQuorlinで作成されませんそして移動できません。"
constexpr int kEdgeMargin = 10;        // pixels a drag keeps from the right and bottom edges

KxdbDIMENSION* ItemDim(const KxargITEM& item)
{
    // The kind has to be tested before the static cast; an entity that is not a dimension still
    // gives null through the dynamic cast.
    if (item.kind != KxargITEM::kEntity && item.kind != KxargITEM::kPickPoint)
        return nullptr;
    return dynamic_cast<KxdbDIMENSION*>(static_cast<const KxentARGitem&>(item).Entity());
}

// The middle point of the ordinate record's points (the one the frame is built on), null when the
// record holds none.
const double* MiddlePoint(const KxordGENinfo& info, int32_t& count)
{
    count = info.points.Count() / 4;
    if (count <= 0)
        return nullptr;
    // Five points give index 2, so the tuple starting at value 8; an even count takes the upper
    // middle, so four points also give index 2.
    return &info.points[4 * (count / 2)];
}

} // namespace

// Rewrites the offsets so that label k sits at x = 0 of the new frame, under the click, while the
// others hold their places. The first call needs info.placement still to be the old one and fills
// state; later calls measure from state. On false the record is unchanged.
bool KxDragOrdinateLabel(KxordGENinfo& info, int32_t k, const KxscreenRAY& ray, bool first,
                         const KxdbLCS* lcs, KxordDRAGstate& state)
{
    int32_t n = 0;
    const double* M = MiddlePoint(info, n);
    if (!M || k < 0 || k >= n)
        return false;
    std::vector<double> offsets(size_t(n), 0.0);
    for (int32_t i = 0; i < n && i < info.values.Count(); ++i)
        offsets[size_t(i)] = info.values[i];

    KxframeREC now;
    if (!KxOrdinateFrame(M, info.axis, ray.point, ray.dir, lcs, now))
        return false;
    if (first) {
        KxframeREC before;
        if (!KxOrdinateFrame(M, info.axis, info.placement[0], info.placement[1], lcs, before))
            return false;
        const double c = KxDotProduct(before.xAxis, now.xAxis, 3);
        const double f = offsets[size_t(k)];
        // Offsets become relative to label k, and c turns their sign when the x axis has reversed:
        // 2, 5, 9 with k = 1 give -3, 0, 4, or 3, 0, -4 for c = -1.
        for (double& o : offsets)
            o = (o - f) * c;
        state.offsets = offsets;
        state.frame = now;
    } else {
        if (state.offsets.size() != size_t(n))
            return false;
        double moved[3];
        KxSubVectors(moved, now.origin, state.frame.origin, 3);
        const double delta = KxDotProduct(moved, now.xAxis, 3);
        // Subtracting the origin's travel cancels it for the other labels: -3, 0, 4 after a travel
        // of 1.5 become -4.5, 0, 2.5. Starting from the saved offsets keeps errors from adding up
        // over many moves.
        for (int32_t i = 0; i < n; ++i)
            offsets[size_t(i)] = state.offsets[size_t(i)] - delta;
        offsets[size_t(k)] = 0.0;
    }
    info.values.SetCount(0);
    for (double o : offsets)
        info.values.Append(o);
    return true;
}

KxmoveDIM::KxmoveDIM() : Kxoper(kId, 2)
{
    auto* drag = new KxdragMETHOD(1, KxLoadString(kStrDrag));
    drag->selTypes = {KxdbTypeDimension, 0};
    drag->filter = [](KxargITEM& item, const KxdrawPATH*, Kxoper&) { return FilterP(item); };
    drag->move = [](int x, int y, Kxoper& op) {
        if (auto* self = dynamic_cast<KxmoveDIM*>(&op))
            self->Drag(x, y);
    };
    AddMethod(drag);
    AddMethod(new KxmodalessMETHOD(1, KxLoadString(kStrRelease), {}, {}));
}

// Only a dimension with a generation record can be laid out again; other picked entities are
// refused with a message, other kinds of item silently.
bool KxmoveDIM::FilterP(KxargITEM& item)
{
    const KxdbDIMENSION* dim = ItemDim(item);
    if (dim && dim->GenInfo())
        return true;
    if (item.kind == KxargITEM::kEntity || item.kind == KxargITEM::kPickPoint) {
        KxmsgSTREAM& out = KxGetMsgStream();
        const std::u16string label(out.EntityLabel(static_cast<const KxentARGitem&>(item).Entity()));
        out.PutText(KxInsertArg(KxLoadString(kStrNotOurs), label)).EndLine();
    }
    return false;
}

bool KxmoveDIM::Drag(int x, int y)
{
    const auto items = Items(0);
    if (items.empty())
        return false;
    KxdbDIMENSION* dim = ItemDim(*items.back());
    if (!dim)
        return false;
    const KxviewSTATE& view = KxGetViewState();
    if (x < 0 || y < 0 || x > view.width - kEdgeMargin || y > view.height - kEdgeMargin)
        return false;
    KxdimGENinfo* gen = dim->GenInfo();
    if (!gen)
        return false;
    const KxviewGEOM geom = KxGetViewGeom();
    KxscreenRAY ray;
    // The mouse y is flipped against the viewport height before the ray is made.
    if (!KxScreenPtToRay(x, geom.viewport[3] - y, geom, ray.dir, ray.point, ray.up))
        return false;

    // A pick on an ordinate dimension names the label (its point's index) it hit.
    const int32_t label = static_cast<const KxentARGitem&>(*items.back()).subIndex[0];
    auto* ordinate = dynamic_cast<KxordGENinfo*>(gen);
    if (dim->Subtype() == KxdbDIMENSION::Ordinate && ordinate && gen->KindCode() == KxdimGENinfo::Ordinate &&
        label != -1) {
        // Must run before the placement is overwritten below, since the first move compares the
        // old frame with the new. firstMove is cleared only on success, so a failed first move is
        // tried again at the next one.
        if (KxDragOrdinateLabel(*ordinate, label, ray, firstMove != 0, dim->Lcs(), labelDrag))
            firstMove = 0;
        else if (firstMove)
            return false;
    }
    KxDimPlacement(ray, gen->placement);
    KxRegenerateDim(*gen, *dim);
    KxGetDispState().flags |= kDispRedraw;
    return true;
}

bool KxmoveDIM::Execute()
{
    KxModelHolder& holder = KxGetModelHolder();
    if (holder.model)
        holder.modelSize = holder.model->GetSize(holder.surfaceSize);
    KxViewDepthFromExtents(KxGetViewParams());
    KxGetDispState().flags |= kDispRedraw;
    return false;
}
