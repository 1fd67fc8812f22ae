/*
 * Implements a local coordinate system as an entity whose frame, an origin and three axes, is
 * stored, moved, drawn and used to map points and vectors to and from model coordinates. The model
 * holder keeps at most one active system, and KxSetActiveLcs also publishes it to the model link
 * as two callbacks. Those callbacks look up the active system at each call, and the destructor
 * deactivates a system that is going away.
 */
#include "model/KxdbLCS.h"

#include "foundation/KxgeomBOX.h"
#include "foundation/KxmodelLINK.h"
#include "foundation/KxviewMATRIX.h"
#include "foundation/Kxtolerances.h"
#include "model/Kxcolor.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdispDRAWER.h"
#include "model/KxqrnRECORD.h"

#include <cmath>

namespace
{

constexpr KxframeREC kUnitFrame = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// Returns false and leaves out untouched when no system is active. The input is copied first
// because the mapping works in place.
bool ActiveMap(const double in[3], bool direction, double out[3])
{
    KxdbLCS* active = KxGetModelHolder().activeLcs;
    if (!active)
        return false;
    for (int i = 0; i < 3; ++i)
        out[i] = in[i];
    if (direction)
        KxdbLCS::ModelToLocalVec(active, out);
    else
        KxdbLCS::ModelToLocalPt(active, out);
    return true;
}

std::u16string ActiveName()
{
    const KxdbLCS* active = KxGetModelHolder().activeLcs;
    return active ? active->FullName() : std::u16string();
}

bool FiniteFrameP(const KxframeREC& f)
{
    for (const double* a : {f.origin, f.xAxis, f.yAxis, f.zAxis})
        for (int i = 0; i < 3; ++i)
            if (!std::isfinite(a[i]))
                return false;
    return true;
}

} // namespace

KxdbLCS* KxActiveLcs()
{
    return KxGetModelHolder().activeLcs;
}

void KxSetActiveLcs(KxdbLCS* lcs)
{
    // The holder and the link callbacks must change together, so change the active system here and
    // not in the holder directly.
    KxGetModelHolder().activeLcs = lcs;
    KxmodelLINK& link = KxGetModelLink();
    link.activeLcsMap = lcs ? &ActiveMap : nullptr;
    link.activeLcsName = lcs ? &ActiveName : nullptr;
}

KxdbLCS::KxdbLCS(const KxframeREC& f, KxnameTABLE* table, const char16_t* name)
    : KxdbTOPent(KxdbTypeLcs, nullptr), frame(f)
{
    if (table)
        SetName(table, name);
}

KxdbLCS::KxdbLCS() : KxdbTOPent(KxdbTypeLcs, nullptr), frame(kUnitFrame) {}

KxdbLCS::~KxdbLCS()
{
    if (KxGetModelHolder().activeLcs == this)
        KxSetActiveLcs(nullptr);
}

bool KxdbLCS::WriteQrn(KxqrnWRITEctx& ctx) const
{
    const bool ok = KxdbTOPent::WriteQrn(ctx);
    return KxWriteFrame(frame, ctx.out) && ok && ctx.out.OkP();
}

bool KxdbLCS::ReadQrn(KxqrnREADctx& ctx)
{
    if (!KxdbTOPent::ReadQrn(ctx))
        return false;
    // Read into a local first, so a truncated or non-finite record leaves the present frame
    // unchanged.
    KxframeREC f;
    if (!KxReadFrame(f, ctx.in) || ctx.in.FailedP())
        return false;
    if (!FiniteFrameP(f)) {
        ctx.in.Fail();
        return false;
    }
    frame = f;
    return true;
}

KxgeomBOX KxdbLCS::GetBox(bool, const KxdrawPATH*)
{
    // Half the box's edge: a model size of 100 gives 14, so a cube of 28 around the origin. A size
    // of 0 falls back to 1e-5, which keeps the box from collapsing to a point.
    double h = 0.14 * KxGetModelHolder().modelSize;
    if (KxGetTolerances().ComputationalAccuracy >= h)
        h = 1e-5;
    KxgeomBOX box(3);
    double lo[3], hi[3];
    for (int i = 0; i < 3; ++i) {
        lo[i] = frame.origin[i] - h;
        hi[i] = frame.origin[i] + h;
    }
    box.AddPt(lo);
    box.AddPt(hi);
    return box;
}

void KxdbLCS::Transform(const KxviewMATRIX& m)
{
    m.XformPt(frame.origin);
    m.XformNormal(frame.xAxis);
    m.XformNormal(frame.yAxis);
    m.XformNormal(frame.zAxis);
}

void KxdbLCS::Draw(const KxdrawPATH*, Kxcolor*)
{
    KxdispDRAWER* d = KxGetDispDrawer();
    if (BlankFlag() || !d)
        return;
    const Kxcolor* own = OwnColor();
    d->DrawTriad(*this, KxActiveLcs() == this, own ? own->rgba : nullptr);
}

void KxdbLCS::DrawForPick(KxdrawPATH*, KxbasicARRAY<KxdbTOPent*>& pickTable)
{
    KxdispDRAWER* d = KxGetDispDrawer();
    if (BlankFlag() || !d)
        return;
    // Appended before the name is loaded, so that the name is this entity's index in the table, 0
    // for the first entry.
    pickTable.Append(this);
    d->LoadName(static_cast<uint32_t>(pickTable.Count() - 1));
    d->DrawTriad(*this, false, nullptr);
}

void KxdbLCS::LocalToModelPt(const KxdbLCS* lcs, double* p)
{
    if (lcs)
        KxviewMATRIX(lcs->frame, false).XformPt(p);
}

void KxdbLCS::ModelToLocalPt(const KxdbLCS* lcs, double* p)
{
    // The true flag asks for the inverse mapping. With unit axes and the origin at (10,0,0), the
    // point (12,0,0) becomes (2,0,0); a null lcs leaves it unchanged.
    if (lcs)
        KxviewMATRIX(lcs->frame, true).XformPt(p);
}

void KxdbLCS::LocalToModelVec(const KxdbLCS* lcs, double* v)
{
    if (lcs)
        KxviewMATRIX(lcs->frame, false).XformVecs(v, 1, 3);
}

void KxdbLCS::ModelToLocalVec(const KxdbLCS* lcs, double* v)
{
    if (lcs)
        KxviewMATRIX(lcs->frame, true).XformVecs(v, 1, 3);
}
