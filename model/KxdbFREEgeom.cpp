/*
 * Carries free curves, surfaces and points as model entities, plus holders that wrap a curve or
 * surface. Constructors and setters share the geometry they are given through counted pointers,
 * while copying an entity builds new geometry first. Reading runs the base class, then loads
 * geometry into a local and checks the stream before replacing the member, so a failure there
 * leaves the old geometry. Writing must put fields out in the order in which reading takes them. A
 * display list id of 0 means none.
 */
#include "model/KxdbFREEgeom.h"

#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdimGROUP.h"
#include "model/KxdispDRAWER.h"
#include "model/KxqrnBSPL.h"
#include "model/KxqrnRECORD.h"
#include "model/Kxcolor.h"

namespace
{

void NameInModel(KxdbENTITY& e, KxdbMODEL* model, const char16_t* name)
{
    if (model)
        e.SetName(model->NameTable(), name);
}

} // namespace

void KxFreeDisplayLists(int32_t first, int32_t count)
{
    if (first == 0 || count <= 0)
        return;
    if (KxdispDRAWER* d = KxGetDispDrawer())
        d->FreeLists(first, count);
}

void KxCopyEntColor(const KxdbENTITY& from, KxdbENTITY& to)
{
    to.SetColor(from.GetColor());
}

// ---------------------------------------------------------------------------
// Free curve

KxdbTOPbsplCRV::KxdbTOPbsplCRV(KxgeomBSPLcrv* c, KxdbMODEL* model, const char16_t* name)
    : KxdbTOPent(KxdbTypeCurve, model), crv(c)
{
    NameInModel(*this, model, name);
}

KxdbTOPbsplCRV::~KxdbTOPbsplCRV()
{
    KxFreeDisplayLists(std::exchange(displayList, 0), 1);
}

void KxdbTOPbsplCRV::SetCrv(KxgeomBSPLcrv* c)
{
    crv.reset(c);
}

void KxdbTOPbsplCRV::DeleteDisplayLists()
{
    // The id is zeroed as it is taken, so the destructor or a second call finds 0 and frees
    // nothing twice.
    KxFreeDisplayLists(std::exchange(displayList, 0), 1);
}

KxgeomBOX KxdbTOPbsplCRV::GetBox(bool, const KxdrawPATH*)
{
    return crv ? crv->GetCtlptBox(false) : KxgeomBOX(3);
}

void KxdbTOPbsplCRV::Transform(const KxviewMATRIX& m)
{
    if (crv)
        crv->Transform(m, true);
}

KxdbTOPent* KxdbTOPbsplCRV::Copy(KxdbMODEL* target)
{
    // The local reference keeps the new curve alive until the constructor has taken its own. With
    // separate curves, a Transform of one entity cannot move the other, and as the copy's display
    // list starts at 0 the two do not free the same list.
    KxrPTR<KxgeomBSPLcrv> c = crv ? KxMakeRef<KxgeomBSPLcrv>(*crv) : KxrPTR<KxgeomBSPLcrv>();
    auto* copy = new KxdbTOPbsplCRV(c.get(), target);
    copy->SetBlankFlag(BlankFlag());
    KxCopyEntColor(*this, *copy);
    return copy;
}

bool KxdbTOPbsplCRV::WriteQrn(KxqrnWRITEctx& ctx) const
{
    bool ok = KxdbTOPent::WriteQrn(ctx);
    // The call stands before "&& ok" so that it runs even after an earlier failure; the other way
    // round the curve would be skipped and the fields after it would shift.
    ok = KxWriteBsplCrv(crv.get(), ctx) && ok;
    ctx.out.WriteI32(lineFont);
    ctx.out.WriteI32(lineStyle2);
    ok = KxQrnWriteDimGroupRef(dimGroup, ctx) && ok;
    return ok && ctx.out.OkP();
}

bool KxdbTOPbsplCRV::ReadQrn(KxqrnREADctx& ctx)
{
    if (!KxdbTOPent::ReadQrn(ctx))
        return false;
    displayList = 0;
    KxrPTR<KxgeomBSPLcrv> c = KxQrnReadBsplCrv(ctx);
    // Failure is judged by the stream and not by a null pointer, because WriteQrn passes on a null
    // curve as well.
    if (ctx.in.FailedP())
        return false;
    crv = std::move(c);
    if (!ctx.in.ReadI32(lineFont) || !ctx.in.ReadI32(lineStyle2))
        return false;
    // Only versions from 110 on carry the group reference; trying to read it at 109 would consume
    // data that belongs to whatever follows.
    if (ctx.version > 109) {
        KxdimGROUP* g = KxQrnReadDimGroupRef(ctx);
        if (ctx.in.FailedP())
            return false;
        // The group's own block lists its members too; whichever is read first enters the
        // curve, so that the group always clears the link it points back through.
        if (g && g->Members().IndexOf(this) < 0)
            g->AddMember(this);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Free surface

KxdbTOPbsplSRF::KxdbTOPbsplSRF(KxgeomBSPLsrf* s, KxdbMODEL* model, const char16_t* name)
    : KxdbTOPent(KxdbTypeSurface, model), srf(s)
{
    NameInModel(*this, model, name);
}

KxdbTOPbsplSRF::~KxdbTOPbsplSRF()
{
    // A surface has two lists but stores only the first id: with displayList 7 the call asks for
    // two lists starting at 7.
    KxFreeDisplayLists(std::exchange(displayList, 0), 2);
}

void KxdbTOPbsplSRF::SetSrf(KxgeomBSPLsrf* s)
{
    srf.reset(s);
}

void KxdbTOPbsplSRF::DeleteDisplayLists()
{
    KxFreeDisplayLists(std::exchange(displayList, 0), 2);
}

KxgeomBOX KxdbTOPbsplSRF::GetBox(bool, const KxdrawPATH*)
{
    return srf ? srf->GetCtlptBox() : KxgeomBOX(3);
}

void KxdbTOPbsplSRF::Transform(const KxviewMATRIX& m)
{
    if (srf)
        srf->Transform(m);
}

KxdbTOPent* KxdbTOPbsplSRF::Copy(KxdbMODEL* target)
{
    KxrPTR<KxgeomBSPLsrf> s = srf ? srf->Clone() : KxrPTR<KxgeomBSPLsrf>();
    auto* copy = new KxdbTOPbsplSRF(s.get(), target);
    copy->SetBlankFlag(BlankFlag());
    KxCopyEntColor(*this, *copy);
    return copy;
}

bool KxdbTOPbsplSRF::WriteQrn(KxqrnWRITEctx& ctx) const
{
    const bool ok = KxdbTOPent::WriteQrn(ctx);
    return KxWriteBsplSrf(srf.get(), ctx) && ok;
}

bool KxdbTOPbsplSRF::ReadQrn(KxqrnREADctx& ctx)
{
    if (!KxdbTOPent::ReadQrn(ctx))
        return false;
    displayList = 0;
    KxrPTR<KxgeomBSPLsrf> s = KxQrnReadBsplSrf(ctx);
    if (ctx.in.FailedP())
        return false;
    srf = std::move(s);
    return true;
}

// ---------------------------------------------------------------------------
// Free point

KxdbTOPpt::KxdbTOPpt(double x, double y, double z, KxdbMODEL* model, const char16_t* name)
    : KxdbTOPent(KxdbTypePoint, model), p{x, y, z}
{
    NameInModel(*this, model, name);
}

KxdbTOPpt::~KxdbTOPpt() = default;

// The box is built from p on the first call and then reused, so code that changes p must reset it,
// as Transform and ReadQrn do; otherwise callers get the old position. Both arguments are ignored.
KxgeomBOX KxdbTOPpt::GetBox(bool, const KxdrawPATH*)
{
    if (!box) {
        box = std::make_unique<KxgeomBOX>(3);
        box->AddPt(p);
    }
    return *box;
}

void KxdbTOPpt::Transform(const KxviewMATRIX& m)
{
    m.XformPt(p);
    box.reset();
}

KxdbTOPent* KxdbTOPpt::Copy(KxdbMODEL* target)
{
    auto* copy = new KxdbTOPpt(p[0], p[1], p[2], target);
    copy->SetBlankFlag(BlankFlag());
    KxCopyEntColor(*this, *copy);
    return copy;
}

bool KxdbTOPpt::WriteQrn(KxqrnWRITEctx& ctx) const
{
    const bool ok = KxdbTOPent::WriteQrn(ctx);
    for (double v : p)
        ctx.out.WriteF64(v);
    return ok && ctx.out.OkP();
}

bool KxdbTOPpt::ReadQrn(KxqrnREADctx& ctx)
{
    if (!KxdbTOPent::ReadQrn(ctx))
        return false;
    // Reading into q first leaves p and its cached box as they were when the stream fails.
    double q[3];
    if (!ctx.in.ReadF64s(q, 3))
        return false;
    std::copy(q, q + 3, p);
    box.reset();
    return true;
}

// ---------------------------------------------------------------------------
// Holders

KxdbBSPLcrv::KxdbBSPLcrv(KxgeomBSPLcrv* c, KxnameTABLE* table, const char16_t* name)
    : KxdbENTITY(KxdbTypeBsplCrv), crv(c)
{
    if (table)
        SetName(table, name);
}

// The temporary made by KxMakeRef lives until the delegated constructor has finished, by which
// time crv holds its own reference, so the raw pointer stays valid. A null curve gives a holder
// without one.
KxdbBSPLcrv::KxdbBSPLcrv(const KxdbBSPLcrv& other, KxnameTABLE* table)
    : KxdbBSPLcrv(other.crv ? KxMakeRef<KxgeomBSPLcrv>(*other.crv).get() : nullptr, table)
{
}

KxdbBSPLcrv::~KxdbBSPLcrv() = default;

void KxdbBSPLcrv::SetCrv(KxgeomBSPLcrv* c)
{
    crv.reset(c);
}

bool KxdbBSPLcrv::WriteQrn(KxqrnWRITEctx& ctx) const
{
    const bool ok = KxdbENTITY::WriteQrn(ctx);
    return KxWriteBsplCrv(crv.get(), ctx) && ok;
}

bool KxdbBSPLcrv::ReadQrn(KxqrnREADctx& ctx)
{
    if (!KxdbENTITY::ReadQrn(ctx))
        return false;
    KxrPTR<KxgeomBSPLcrv> c = KxQrnReadBsplCrv(ctx);
    if (ctx.in.FailedP())
        return false;
    crv = std::move(c);
    return true;
}

KxdbBSPLsrf::KxdbBSPLsrf(KxgeomBSPLsrf* s, KxnameTABLE* table, const char16_t* name)
    : KxdbENTITY(KxdbTypeBsplSrf), srf(s)
{
    if (table)
        SetName(table, name);
}

KxdbBSPLsrf::~KxdbBSPLsrf() = default;

void KxdbBSPLsrf::SetSrf(KxgeomBSPLsrf* s)
{
    srf.reset(s);
}

bool KxdbBSPLsrf::WriteQrn(KxqrnWRITEctx& ctx) const
{
    const bool ok = KxdbENTITY::WriteQrn(ctx);
    // The surface follows the entity part even if that part failed, which keeps the order ReadQrn
    // expects.
    return KxWriteBsplSrf(srf.get(), ctx) && ok;
}

bool KxdbBSPLsrf::ReadQrn(KxqrnREADctx& ctx)
{
    if (!KxdbENTITY::ReadQrn(ctx))
        return false;
    KxrPTR<KxgeomBSPLsrf> s = KxQrnReadBsplSrf(ctx);
    if (ctx.in.FailedP())
        return false;
    srf = std::move(s);
    return true;
}
