#include "model/KxdimGROUP.h"

#include "model/KxdbMODEL.h"
#include "model/KxdbTOPent.h"
#include "model/KxdbTYPES.h"
#include "model/KxqrnRECORD.h"

#include <algorithm>

namespace
{

KxdbTOPent* AsTop(KxdbENTITY* e)
{
    // Members are top-level entities: the group takes nothing else and its reader refuses it.
    return static_cast<KxdbTOPent*>(e);
}

void ClearLink(KxdbENTITY* e, const KxdimGROUP* g)
{
    if (e && AsTop(e)->DimGroup() == g)
        AsTop(e)->SetDimGroup(nullptr);
}

} // namespace

KxdimGROUP::KxdimGROUP(int32_t growStep) : members(std::max(growStep, 1)) {}

KxdimGROUP::~KxdimGROUP()
{
    for (int32_t i = members.Count() - 1; i >= 0; --i) {
        ClearLink(members[i], this);
        members.Set(i, nullptr);
    }
}

void KxdimGROUP::AddMember(KxdbTOPent* e)
{
    if (!e)
        return;
    members.Append(e);
    const int32_t c = e->TypeCode();
    if (c == KxdbTypeCurve || c == KxdbTypeDimension)
        e->SetDimGroup(this);
}

void KxdimGROUP::SetMembersBlank(bool on)
{
    for (KxdbENTITY* e : members.Items())
        if (e)
            AsTop(e)->SetBlankFlag(on);
}

void KxdimGROUP::SetMembersColor(Kxcolor* color)
{
    for (KxdbENTITY* e : members.Items())
        if (e)
            e->SetColor(color);
}

void KxdimGROUP::DeleteWithMembers(KxdbMODEL& model)
{
    KxrPTR<KxdimGROUP> keep(this); // the model's list may hold the last reference
    for (int32_t i = 0; i < members.Count(); ++i) {
        KxdbENTITY* e = members[i];
        if (!e)
            continue;
        KxrPTR<KxdbENTITY> member(e);
        members.Set(i, nullptr);
        ClearLink(e, this);
        model.DeleteEnt(AsTop(e));
    }
    KxDimGroupListRemove(model, this);
}

bool KxdimGROUP::WriteQrn(KxqrnWRITEctx& ctx) const
{
    const bool ok = KxQrnWriteAttributes(attributes, ctx);
    return KxQrnWriteRefArray(members, ctx) && ok;
}

bool KxdimGROUP::ReadQrn(KxqrnREADctx& ctx)
{
    if (!KxQrnReadAttributes(attributes, ctx))
        return false;
    KxrefARRAY<KxdbENTITY*> read(members.GrowStep());
    if (!KxQrnReadRefArray(read, ctx))
        return false;
    for (KxdbENTITY* e : read.Items()) {
        const int32_t c = e ? e->TypeCode() : KxdbTypeCurve;
        if (c < KxdbTypeCurve || c > KxdbTypePolygon) {
            ctx.in.Fail(); // a member that is not a top-level entity
            return false;
        }
    }
    // The stored order and shape; members whose records named the group before its block was
    // read are in the array already and keep their places only when the block leaves them out.
    KxrefARRAY<KxdbENTITY*> fresh;
    fresh.SetShape(read.Capacity(), read.GrowStep());
    for (KxdbENTITY* e : read.Items())
        fresh.Append(e);
    for (KxdbENTITY* e : members.Items())
        if (e && fresh.IndexOf(e) < 0)
            fresh.Append(e);
    members = std::move(fresh);
    for (KxdbENTITY* e : members.Items())
        if (e && (e->TypeCode() == KxdbTypeCurve || e->TypeCode() == KxdbTypeDimension))
            AsTop(e)->SetDimGroup(this);
    return true;
}

int32_t KxDimGroupIndex(const KxdbMODEL& model, const KxdimGROUP* group)
{
    if (!group)
        return -1;
    const auto& list = model.GetDimGroups();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == group)
            return static_cast<int32_t>(i);
    return -1;
}

bool KxDimGroupListRemove(KxdbMODEL& model, KxdimGROUP* group)
{
    return model.RemoveDimGroup(group);
}

bool KxQrnWriteDimGroupRef(const KxdimGROUP* group, KxqrnWRITEctx& ctx)
{
    ctx.out.WriteI32(ctx.model ? KxDimGroupIndex(*ctx.model, group) : -1);
    return ctx.out.OkP();
}

KxdimGROUP* KxQrnReadDimGroupRef(KxqrnREADctx& ctx)
{
    int32_t i = -1;
    if (!ctx.in.ReadI32(i) || i < 0)
        return nullptr;
    if (!ctx.model || i >= static_cast<int32_t>(ctx.model->GetDimGroups().size())) {
        ctx.in.Fail(); // a group the model section did not announce
        return nullptr;
    }
    return ctx.model->GetDimGroups()[static_cast<size_t>(i)].get();
}
