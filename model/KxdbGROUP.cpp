/*
 * Keeps a set of entities and runs box, model and stream operations over it. Members are uncounted
 * pointers, so an entity about to be destroyed must be taken out through KxRemoveFromGroups.
 * Removal empties the slot, so code that walks the array has to expect null. Faces are not
 * top-level entities, which is why the type code is checked before a member is cast.
 */
#include "model/KxdbGROUP.h"

#include "foundation/KxgeomBOX.h"
#include "model/KxdbBREP.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/Kxlayer.h"
#include "model/KxqrnRECORD.h"

#include <algorithm>

KxdbGROUP::KxdbGROUP(KxnameTABLE* table, const char16_t* name, int32_t growStep)
    : KxdbTOPent(KxdbTypeGroup, nullptr), members(std::max(growStep, 1))
{
    if (table)
        SetName(table, name);
}

KxdbGROUP::KxdbGROUP() : KxdbTOPent(KxdbTypeGroup, nullptr), members(5) {}

KxdbGROUP::~KxdbGROUP() = default;

void KxdbGROUP::AddMember(KxdbENTITY* e)
{
    if (e && members.IndexOf(e) < 0)
        members.Append(e);
}

bool KxdbGROUP::RemoveMember(const KxdbENTITY* e)
{
    // Null must be refused, since it would match a slot already emptied and be reported as found.
    if (!e)
        return false;
    for (int32_t i = 0; i < members.Count(); ++i)
        if (members[i] == e) {
            // Emptying the slot keeps the other indices in place, so a KxgroupMEMBERiter in
            // progress does not skip a member.
            members[i] = nullptr;
            return true;
        }
    return false;
}

KxgeomBOX KxdbGROUP::GetBox(bool exact, const KxdrawPATH* path)
{
    KxgeomBOX box(3);
    for (int32_t i = members.Count() - 1; i >= 0; --i) {
        KxdbENTITY* e = members[i];
        if (!e || (exact && e->BlankedInPathP(path)))
            continue;
        if (e->TypeCode() == KxdbTypeFace) {
            const KxgeomBOX b = static_cast<KxdbFACE*>(e)->GetBox();
            KxBoxMergeInto(box, b);
        } else {
            KxMergeEntBox(static_cast<KxdbTOPent*>(e), exact, box, path);
        }
    }
    return box;
}

void KxdbGROUP::SetModel(KxdbMODEL* m)
{
    // The members are handed m even when the group has no model and so does not take it.
    if (Model())
        SetModelPointer(m);
    for (KxdbENTITY* e : members.Items())
        if (e && e->TypeCode() != KxdbTypeFace)
            static_cast<KxdbTOPent*>(e)->SetModel(m);
}

bool KxdbGROUP::WriteQrn(KxqrnWRITEctx& ctx) const
{
    const bool ok = KxdbTOPent::WriteQrn(ctx);
    return KxQrnWriteRefArray(members, ctx) && ok;
}

bool KxdbGROUP::ReadQrn(KxqrnREADctx& ctx)
{
    if (!KxdbTOPent::ReadQrn(ctx))
        return false;
    KxbasicARRAY<KxdbENTITY*> read;
    if (!KxQrnReadRefArrayUncounted(read, ctx))
        return false;
    for (KxdbENTITY* e : read.Items()) {
        // GetBox, SetModel and the iterator cast every member that is not a face to KxdbTOPent, so
        // no other kind may get in. Null entries pass, as removal leaves them.
        const int32_t c = e ? e->TypeCode() : 0;
        // Members are top-level entities (other than groups) or faces.
        if (e && c != KxdbTypeFace && (c < KxdbTypeCurve || c > KxdbTypePolygon)) {
            ctx.in.Fail();
            return false;
        }
    }
    members = std::move(read);
    return true;
}

KxdbTOPent* KxgroupMEMBERiter::Next()
{
    const auto& m = group->Members();
    while (++index < m.Count()) {
        KxdbENTITY* e = m[index];
        if (e && e->TypeCode() != KxdbTypeFace)
            return static_cast<KxdbTOPent*>(e);
    }
    return nullptr;
}

void KxRemoveFromGroups(KxdbMODEL& model, const KxdbENTITY* e)
{
    for (const auto& g : model.GetGroups())
        if (g && g->TypeCode() == KxdbTypeGroup)
            static_cast<KxdbGROUP*>(g.get())->RemoveMember(e);
}

int32_t KxLayerIndexInList(const std::vector<Kxlayer*>& layers, const Kxlayer* layer)
{
    const auto it = std::find(layers.begin(), layers.end(), layer);
    return it == layers.end() ? -1 : static_cast<int32_t>(it - layers.begin());
}

void KxAddEntToLayers(KxdbTOPent* e, const std::vector<Kxlayer*>& layers)
{
    for (Kxlayer* l : layers)
        if (l)
            l->AddMember(e);
}

int KxComparePtrs(const void* a, const void* b)
{
    // Addresses are compared and not subtracted, because a 64-bit difference may not fit the int
    // result.
    const auto x = reinterpret_cast<uintptr_t>(a);
    const auto y = reinterpret_cast<uintptr_t>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}
