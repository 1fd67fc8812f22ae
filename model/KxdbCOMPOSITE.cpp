#include "model/KxdbCOMPOSITE.h"

#include "curves/KxgeomBSPLcrv.h"
#include "foundation/KxgeomBOX.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxqrnRECORD.h"
#include "model/Kxcolor.h"

KxdbCOMPOSITE::KxdbCOMPOSITE(KxdbMODEL* model, const char16_t* name) : KxdbTOPent(KxdbTypeComposite, model)
{
    if (model)
        SetName(model->NameTable(), name);
}

KxdbCOMPOSITE::~KxdbCOMPOSITE()
{
    KxFreeDisplayLists(std::exchange(displayList, 0), members.Count());
    for (int32_t i = members.Count() - 1; i >= 0; --i)
        members.Set(i, nullptr);
}

KxdbBSPLcrv* KxdbCOMPOSITE::Member(int32_t i) const
{
    return i >= 0 && i < members.Count() ? static_cast<KxdbBSPLcrv*>(members[i]) : nullptr;
}

void KxdbCOMPOSITE::AppendMember(KxdbBSPLcrv* piece)
{
    if (piece)
        members.Append(piece);
}

void KxdbCOMPOSITE::DeleteDisplayLists()
{
    KxFreeDisplayLists(std::exchange(displayList, 0), members.Count());
}

void KxdbCOMPOSITE::CollectPathAttrParts(std::vector<KxdbENTITY*>& out) const
{
    for (int32_t i = members.Count() - 1; i >= 0; --i)
        if (members[i])
            out.push_back(members[i]);
}

KxgeomBOX* KxdbCOMPOSITE::GetBox(bool& mustFree, bool, const KxdrawPATH*)
{
    mustFree = true;
    auto* box = new KxgeomBOX(3);
    for (int32_t i = 0; i < members.Count(); ++i)
        if (const KxdbBSPLcrv* m = Member(i); m && m->Crv())
            KxBoxMergeInto(*box, m->Crv()->GetCtlptBox(false));
    return box;
}

void KxdbCOMPOSITE::Transform(const KxviewMATRIX& mx)
{
    for (int32_t i = 0; i < members.Count(); ++i)
        if (const KxdbBSPLcrv* m = Member(i); m && m->Crv())
            m->Crv()->Transform(mx, true);
}

KxdbTOPent* KxdbCOMPOSITE::Copy(KxdbMODEL* target)
{
    auto* copy = new KxdbCOMPOSITE(target);
    copy->SetBlankFlag(BlankFlag());
    KxnameTABLE* table = target ? target->NameTable() : nullptr;
    for (int32_t i = 0; i < members.Count(); ++i) {
        const KxdbBSPLcrv* m = Member(i);
        if (!m)
            continue;
        KxrPTR<KxdbBSPLcrv> piece = KxMakeRef<KxdbBSPLcrv>(*m, table);
        KxCopyEntColor(*m, *piece);
        copy->AppendMember(piece.get());
    }
    if (Kxcolor* own = OwnColor(); own && own != KxGetColorTable().DefaultEntityColor())
        copy->SetColor(own);
    return copy;
}

bool KxdbCOMPOSITE::StartPt(double* out) const
{
    const KxdbBSPLcrv* m = Member(0);
    if (!m || !m->Crv())
        return false;
    m->Crv()->StartPt(out);
    return true;
}

bool KxdbCOMPOSITE::EndPt(double* out) const
{
    const KxdbBSPLcrv* m = Member(members.Count() - 1);
    if (!m || !m->Crv())
        return false;
    m->Crv()->EndPt(out);
    return true;
}

Kxcolor* KxdbCOMPOSITE::FirstMemberColor() const
{
    for (int32_t i = 0; i < members.Count(); ++i)
        if (const KxdbBSPLcrv* m = Member(i))
            if (Kxcolor* c = m->GetColor())
                return c;
    return nullptr;
}

bool KxdbCOMPOSITE::WriteQrn(KxqrnWRITEctx& ctx) const
{
    bool ok = KxdbTOPent::WriteQrn(ctx);
    ok = KxQrnWriteRefArray(members, ctx) && ok;
    ctx.out.WriteI32(lineFont);
    ctx.out.WriteI32(lineStyle2);
    return ok && ctx.out.OkP();
}

bool KxdbCOMPOSITE::ReadQrn(KxqrnREADctx& ctx)
{
    if (!KxdbTOPent::ReadQrn(ctx))
        return false;
    KxrefARRAY<KxdbENTITY*> read(5);
    if (!KxQrnReadRefArray(read, ctx))
        return false;
    for (KxdbENTITY* e : read.Items()) {
        if (!e || e->TypeCode() != KxdbTypeBsplCrv || !static_cast<KxdbBSPLcrv*>(e)->Crv()) {
            ctx.in.Fail(); // every piece of the chain is a curve holder with a curve
            return false;
        }
    }
    if (ctx.version > 89 && (!ctx.in.ReadI32(lineFont) || !ctx.in.ReadI32(lineStyle2)))
        return false;
    for (int32_t i = members.Count() - 1; i >= 0; --i)
        members.Set(i, nullptr);
    members.SetCount(0);
    for (KxdbENTITY* e : read.Items())
        members.Append(e);
    return true;
}
