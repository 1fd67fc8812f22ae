#include "interaction/KxasmOPS.h"

#include <memory>
#include <string>

#include "display/KxmouseVIEW.h"
#include "display/KxviewPARAMS.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxviewMATRIX.h"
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

class KxwaitCURSOR
{
  public:
    KxwaitCURSOR()
    {
        if (const auto& begin = KxoperMANAGER::theManager().ui.beginWaitCursor)
            begin();
    }
    ~KxwaitCURSOR()
    {
        if (const auto& end = KxoperMANAGER::theManager().ui.endWaitCursor)
            end();
    }
    KxwaitCURSOR(const KxwaitCURSOR&) = delete;
    KxwaitCURSOR& operator=(const KxwaitCURSOR&) = delete;
};

// The display of the new entities, with the model's display off meanwhile.
void PrepareDisplay(const std::vector<KxrPTR<KxdbTOPent>>& ents)
{
    const KxModelHolder& h = KxGetModelHolder();
    for (const auto& e : ents)
        if (e)
            e->BuildMesh(h.modelSize, h.surfaceSize, 0);
}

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

void Start(std::unique_ptr<Kxoper> op)
{
    KxoperMANAGER::theManager().Start(std::move(op));
}

} // namespace

KxasmBASEop::KxasmBASEop(int32_t id, int32_t prompt) : Kxoper(id, 1)
{
    auto* pick = new KxpickMETHOD(1, KxLoadString(prompt));
    pick->selTypes = {KxdbTypeInstance, 0};
    AddMethod(pick);
}

KxdbINSTANCE* KxasmBASEop::Picked(const KxdrawPATH*& path) const
{
    path = nullptr;
    const auto items = Items(0);
    if (items.empty() || items.front()->kind != KxargITEM::kEntity)
        return nullptr;
    KxdbENTITY* e = static_cast<const KxentARGitem&>(*items.front()).Entity();
    if (!e || e->TypeCode() != KxdbTypeInstance)
        return nullptr;
    std::vector<bool> taken;
    path = PickedPath(e, taken);
    return static_cast<KxdbINSTANCE*>(e);
}

KxinstantiateOP::KxinstantiateOP() : KxasmBASEop(kStrFlattenOp, kStrFlattenPick) {}

bool KxinstantiateOP::Execute()
{
    const KxdrawPATH* path = nullptr;
    KxdbINSTANCE* inst = Picked(path);
    KxdbMODEL* model = KxGetModelHolder().model;
    if (!inst || !model)
        return false;
    KxwaitCURSOR wait;
    const std::unique_ptr<KxviewMATRIX> m = KxPathXform(path);
    model->SetDisplayEnabled(false);
    KxdrawPATH occ(path);
    std::vector<KxrPTR<KxdbTOPent>> made;
    inst->ExtractParts(made, occ, m.get());
    created.insert(created.end(), made.begin(), made.end());
    PrepareDisplay(made);
    model->SetDisplayEnabled(true);
    KxGetDispState().flags |= kDispRedraw;
    SayCount(kStrFlattened, created.size());
    return true;
}

KxcopyASSEMBLYop::KxcopyASSEMBLYop() : KxasmBASEop(kStrCopyOp, kStrCopyPick) {}

bool KxcopyASSEMBLYop::Execute()
{
    const KxdrawPATH* path = nullptr;
    KxdbINSTANCE* inst = Picked(path);
    KxdbMODEL* model = KxGetModelHolder().model;
    if (!inst || !model)
        return false;
    KxwaitCURSOR wait;
    const std::unique_ptr<KxviewMATRIX> m = KxPathXform(path);
    model->SetDisplayEnabled(false);
    KxrPTR<KxdbINSTANCE> copy(inst->DeepCopy(m.get(), model, path));
    if (copy) {
        copy->SetTopLevel(true);
        copy->PushXformDown();
        created.emplace_back(copy.get());
        PrepareDisplay(created);
    }
    model->SetDisplayEnabled(true);
    if (!copy)
        return false;
    KxGetDispState().flags |= kDispRedraw;
    KxGetMsgStream().PutInfoTag().PutText(KxLoadString(kStrCopied)).EndLine();
    return true;
}

KxextractPARTSop::KxextractPARTSop() : KxasmBASEop(kStrExtractOp, kStrExtractPick) {}

bool KxextractPARTSop::Execute()
{
    const KxdrawPATH* path = nullptr;
    KxdbINSTANCE* inst = Picked(path);
    KxdbMODEL* model = KxGetModelHolder().model;
    if (!inst || !model)
        return false;
    model->SetDisplayEnabled(false);
    KxviewPARAMS& params = KxGetViewParams();
    KxgeomBOX before(3);
    KxViewBox(params, before);
    KxwaitCURSOR wait;
    std::vector<KxrPTR<KxdbTOPent>> made;
    inst->ExtractDistinctParts(made);
    created.insert(created.end(), made.begin(), made.end());
    PrepareDisplay(made);
    KxgeomBOX box(3);
    for (const auto& e : made)
        KxBoxMergeInto(box, e->GetBox(false, nullptr));
    KxModelHolder& h = KxGetModelHolder();
    if (h.model == model)
        h.modelSize = model->GetSize(h.surfaceSize);
    KxViewDepthFromExtents(params);
    if (!box.EmptyP() && !before.EmptyP() && !InsideP(before, box)) {
        KxgeomBOX now(3);
        KxViewBox(params, now);
        KxSetStandardView(0, now, true);
    }
    model->SetDisplayEnabled(true);
    SayCount(kStrExtracted, created.size());
    KxGetDispState().flags |= kDispRedraw;
    return true;
}

void KxStartInstantiateCommand()
{
    Start(std::make_unique<KxinstantiateOP>());
}

void KxStartCopyAssemblyCommand()
{
    Start(std::make_unique<KxcopyASSEMBLYop>());
}

void KxStartExtractPartsCommand()
{
    Start(std::make_unique<KxextractPARTSop>());
}
