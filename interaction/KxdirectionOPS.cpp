#include "interaction/KxdirectionOPS.h"

#include <memory>

#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "interaction/KxoperREGISTRY.h"
#include "model/KxdbBREP.h"
#include "model/KxdbCOMPOSITE.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxdbTYPES.h"
#include "model/KxdispSTATE.h"
#include "resources/KxstringTABLE.h"

namespace
{

struct KxdirVARIANT {
    int32_t id;
    int32_t prompt;
    std::vector<int32_t> types;
};

const KxdirVARIANT& Variant(int variant)
{
    static const KxdirVARIANT kVariants[] = {
        {kKxReverseCrvOrU, 62366, {KxdbTypeComposite, KxdbTypeCurve, KxdbTypeSurface, 0}},
        {kKxReverseV, 62367, {KxdbTypeSurface, 0}},
        {kKxSwapUV, 62368, {KxdbTypeSurface, 0}},
    };
    return kVariants[variant >= 1 && variant <= 3 ? variant - 1 : 0];
}

constexpr int32_t kStrSwapInOutPick = 62369;

// The display data made again from scratch: the old lists go first, so that nothing drawn keeps
// the old orientation.
void Rebuild(KxdbTOPent& e)
{
    const KxModelHolder& h = KxGetModelHolder();
    e.DeleteDisplayLists();
    e.BuildMesh(h.modelSize, h.surfaceSize, 0);
    KxGetDispState().flags |= kDispRedraw;
}

KxdbTOPent* LastPicked(const Kxoper& op)
{
    const auto items = op.Items(0);
    if (items.empty() || items.back()->kind != KxargITEM::kEntity)
        return nullptr;
    return dynamic_cast<KxdbTOPent*>(static_cast<const KxentARGitem&>(*items.back()).Entity());
}

} // namespace

bool KxReverseEntDir(KxdbTOPent& e, int32_t id)
{
    bool changed = false;
    if (auto* crv = dynamic_cast<KxdbTOPbsplCRV*>(&e); crv && crv->Crv() && id == kKxReverseCrvOrU) {
        crv->Crv()->Reverse();
        changed = true;
    } else if (auto* comp = dynamic_cast<KxdbCOMPOSITE*>(&e); comp && id == kKxReverseCrvOrU) {
        comp->Reverse();
        changed = true;
    } else if (auto* srf = dynamic_cast<KxdbTOPbsplSRF*>(&e); srf && srf->Srf()) {
        changed = true;
        if (id == kKxReverseCrvOrU)
            srf->Srf()->ReverseU();
        else if (id == kKxReverseV)
            srf->Srf()->ReverseV();
        else if (id == kKxSwapUV)
            srf->Srf()->SwapUV(false);
        else
            changed = false;
    }
    if (changed)
        Rebuild(e);
    return changed;
}

bool KxSwapInsideOut(KxdbTOPent& e)
{
    if (auto* body = dynamic_cast<KxdbBODY*>(&e)) {
        body->SwapFacesUV();
        body->ClearCaches();
    } else if (auto* mesh = dynamic_cast<KxdbPOLYGON*>(&e)) {
        mesh->Reverse();
    } else {
        return false;
    }
    Rebuild(e);
    return true;
}

KxchangeDIR::KxchangeDIR(int variant) : Kxoper(Variant(variant).id, 1)
{
    const KxdirVARIANT& v = Variant(variant);
    auto* pick = new KxpickMETHOD(1, KxLoadString(v.prompt));
    pick->selTypes = v.types;
    AddMethod(pick);
}

bool KxchangeDIR::Execute()
{
    // Changed display lists are called from the model's list: true has it made again.
    KxdbTOPent* e = LastPicked(*this);
    return e && KxReverseEntDir(*e, opId);
}

KxchangeBREPdir::KxchangeBREPdir() : Kxoper(kKxSwapInOut, 1)
{
    auto* pick = new KxpickMETHOD(1, KxLoadString(kStrSwapInOutPick));
    pick->selTypes = {KxdbTypeBody, KxdbTypePolygon, 0};
    AddMethod(pick);
}

bool KxchangeBREPdir::Execute()
{
    KxdbTOPent* e = LastPicked(*this);
    return e && KxSwapInsideOut(*e);
}

void KxStartChangeDirCommand(int variant)
{
    KxStartOperByID(61265 + variant); // 61266-61268
}

void KxStartChangeBrepDirCommand()
{
    KxStartOperByID(61269);
}
