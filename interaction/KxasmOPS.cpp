#include "interaction/KxasmOPS.h"

#include <memory>
#include <string>

#include "display/KxmouseVIEW.h"
#include "display/KxviewPARAMS.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxviewMATRIX.h"
#include "interaction/KxoperREGISTRY.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdispSTATE.h"
#include "model/KxdrawPATH.h"
#include "resources/KxstringTABLE.h"

namespace
{

constexpr int32_t kStrFlattenOp = 61238;
constexpr int32_t kStrCopyOp = 61239;
constexpr int32_t kStrExtractOp = 61240;
constexpr int32_t kStrFlattenPick = 62356;
constexpr int32_t kStrCopyPick = 62357;
constexpr int32_t kStrExtractPick = 62358;
constexpr int32_t kStrFlattened = 62591; // "%1個の要素は例示されました。..."
constexpr int32_t kStrCopied = 62592;
constexpr int32_t kStrExtracted = 62593; // "%1個の要素がローカル座標にコピーされました。"

void SayCount(int32_t id, size_t n)
{
    KxmsgSTREAM& ms = KxGetMsgStream();
    const std::u16string count(ms.FormatInt(static_cast<int>(n)));
    ms.PutInfoTag().PutText(KxInsertArg(KxLoadString(id), count)).EndLine();
}

bool InsideP(const KxgeomBOX& outer, const KxgeomBOX& b)
{
    for (int k = 0; k < 3; ++k)
        if (b.min[k] < outer.min[k] || b.max[k] > outer.max[k])
            return false;
    return true;
}

} // namespace

KxasmBASEop::KxasmBASEop(int32_t id, int32_t prompt) : Kxoper(id, 1)
{
    auto* pick = new KxpickMETHOD(1, KxLoadString(prompt));
    pick->selTypes = {KxdbTypeInstance, 0};
    AddMethod(pick);
}

KxdbINSTANCE* KxasmBASEop::Picked(const KxdrawPATH*& path, KxdbMODEL*& model) const
{
    path = nullptr;
    model = KxGetModelHolder().model;
    const std::vector<PickedENT> picks = PickedEntities(0);
    if (!model || picks.empty() || picks.front().entity->TypeCode() != KxdbTypeInstance)
        return nullptr;
    path = picks.front().path;
    return static_cast<KxdbINSTANCE*>(picks.front().entity);
}

bool KxasmBASEop::Execute()
{
    const KxdrawPATH* path = nullptr;
    KxdbMODEL* model = nullptr;
    KxdbINSTANCE* inst = Picked(path, model);
    if (!inst)
        return false;
    KxoperWAIT wait;
    model->SetDisplayEnabled(false);
    const bool made = Make(*inst, path, *model);
    KxPrepareEntDisplays(created);
    model->SetDisplayEnabled(true);
    if (!made)
        return false;
    KxGetDispState().flags |= kDispRedraw;
    return true;
}

KxinstantiateOP::KxinstantiateOP() : KxasmBASEop(kStrFlattenOp, kStrFlattenPick) {}

bool KxinstantiateOP::Make(KxdbINSTANCE& inst, const KxdrawPATH* path, KxdbMODEL&)
{
    const std::unique_ptr<KxviewMATRIX> m = KxPathXform(path);
    KxdrawPATH occ(path);
    inst.ExtractParts(created, occ, m.get());
    SayCount(kStrFlattened, created.size());
    return true;
}

KxcopyASSEMBLYop::KxcopyASSEMBLYop() : KxasmBASEop(kStrCopyOp, kStrCopyPick) {}

bool KxcopyASSEMBLYop::Make(KxdbINSTANCE& inst, const KxdrawPATH* path, KxdbMODEL& model)
{
    const std::unique_ptr<KxviewMATRIX> m = KxPathXform(path);
    KxrPTR<KxdbINSTANCE> copy(inst.DeepCopy(m.get(), &model, path));
    if (!copy)
        return false;
    copy->SetTopLevel(true);
    copy->PushXformDown();
    created.emplace_back(copy.get());
    KxGetMsgStream().PutInfoTag().PutText(KxLoadString(kStrCopied)).EndLine();
    return true;
}

KxextractPARTSop::KxextractPARTSop() : KxasmBASEop(kStrExtractOp, kStrExtractPick) {}

bool KxextractPARTSop::Make(KxdbINSTANCE& inst, const KxdrawPATH*, KxdbMODEL& model)
{
    KxviewPARAMS& params = KxGetViewParams();
    KxgeomBOX before(3);
    KxViewBox(params, before);
    inst.ExtractDistinctParts(created);
    KxgeomBOX box(3);
    for (const auto& e : created)
        KxBoxMergeInto(box, e->GetBox(false, nullptr));
    KxModelHolder& h = KxGetModelHolder();
    if (h.model == &model)
        h.modelSize = model.GetSize(h.surfaceSize);
    KxViewDepthFromExtents(params);
    // Copies outside the view: fitted again, the old view kept on the view stack.
    if (!box.EmptyP() && (before.EmptyP() || !InsideP(before, box))) {
        KxgeomBOX now(3);
        KxViewBox(params, now);
        KxSetStandardView(0, now, true);
    }
    SayCount(kStrExtracted, created.size());
    return true;
}

void KxStartInstantiateCommand()
{
    KxStartOperByID(61238);
}

void KxStartCopyAssemblyCommand()
{
    KxStartOperByID(61239);
}

void KxStartExtractPartsCommand()
{
    KxStartOperByID(61240);
}
