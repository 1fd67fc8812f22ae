#include "interaction/KxblankOPS.h"

#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTOPent.h"
#include "model/KxdbTYPES.h"
#include "model/KxdimGROUP.h"
#include "model/KxdrawPATH.h"

namespace
{

// Whether the display context hides the entity.
bool HiddenByKindP(const KxdbTOPent& e, int32_t context)
{
    const int32_t type = e.TypeCode();
    switch (context) {
    case KxBLANK_ALL_BUT_WIRE:
        return type != KxdbTypeInstance && e.ShapeP();
    case KxBLANK_WIRE:
        return !e.ShapeP();
    case KxBLANK_ANNOTATIONS:
        return e.DrawingEntP();
    case KxBLANK_ALL_BUT_SOLIDS:
        return type != KxdbTypeInstance && type != KxdbTypeBody;
    default:
        return false;
    }
}

void Unblank(KxdbENTITY* e)
{
    // Every occurrence record on the entity and below it, and the entity's own flag.
    KxRemovePathAttr(e, nullptr, KxAttrBlankPath, true);
    e->ClearOwnBlank();
    // Faces hidden one by one inside a body.
    if (e->TypeCode() == KxdbTypeBody)
        for (auto* s = static_cast<KxdbBODY*>(e)->Shells().Head(); s; s = s->next)
            for (auto* f = s->item->Faces().Head(); f; f = f->next)
                f->item->blank = 0;
}

} // namespace

void KxBlankAll(KxdbMODEL& model)
{
    for (int32_t i = 0; i < model.TableCount(); ++i)
        if (KxdbTOPent* e = model.EntAt(i))
            e->SetBlankFlag(true);
}

void KxUnblankAll(KxdbMODEL& model)
{
    for (int32_t i = 0; i < model.TableCount(); ++i)
        if (KxdbTOPent* e = model.EntAt(i))
            Unblank(e);
    for (const auto& d : model.GetDrawings())
        Unblank(d.get());
    for (const auto& lcs : model.GetLcsList())
        Unblank(lcs.get());
    for (const auto& g : model.GetDimGroups())
        g->SetMembersBlank(false);
}

void KxBlankByKind(KxdbMODEL& model, int32_t context)
{
    // The walk enters assemblies: their members are hidden wherever they are placed.
    KxdbMODELiter it(model, [](const KxdbTOPent*) { return true; });
    while (KxdbTOPent* e = it.Next())
        if (HiddenByKindP(*e, context))
            e->SetBlankFlag(true);
}
