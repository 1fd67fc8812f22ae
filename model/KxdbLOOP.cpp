#include "geometry/KxcrvCRVintsec.h"
#include "geometry/KxgaussINTEG.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxlinALG.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxbrepIO.h"
#include "model/KxdbBREP.h"
#include "model/KxdbTYPES.h"

#include <algorithm>

KxdbLOOP::KxdbLOOP(KxnameTABLE* table, const char16_t* name) : KxdbENTITY(KxdbTypeLoop)
{
    if (table)
        SetName(table, name);
}

KxdbLOOP::KxdbLOOP() : KxdbENTITY(KxdbTypeLoop) {}

KxdbLOOP::KxdbLOOP(const KxdbLOOP& source, KxnameTABLE* table, KxcnvtMAPstack& links)
    : KxdbENTITY(KxdbTypeLoop)
{
    SetName(table, nullptr);
    KxpLiter<KxdbEDGEuse*, KxeuRING> it(source.ring);
    while (KxdbEDGEuse* eu = it.NextItem())
        AddEu(KxdbEDGEuse::CnvtCopy(*eu, table, links));
}

KxdbLOOP::~KxdbLOOP()
{
    chain.reset();
    // A use that somebody else still holds must not keep naming this loop.
    KxpLiter<KxdbEDGEuse*, KxeuRING> it(ring);
    while (KxdbEDGEuse* eu = it.NextItem())
        if (eu->GetLoop() == this)
            eu->SetLoopLink(nullptr, nullptr);
}

KxgeomBSPLsrf* KxdbLOOP::GetSrf() const
{
    return face ? face->GetSurface() : nullptr;
}

void KxdbLOOP::AddEu(KxdbEDGEuse* eu)
{
    KxeuNODE* n = ring.Append(eu);
    eu->SetLoopLink(this, n);
    FreePspaceChain();
}

void KxdbLOOP::RemoveEuNode(KxeuNODE* n)
{
    if (!n)
        return;
    KxdbEDGEuse* eu = n->item;
    if (eu && eu->GetLoop() == this)
        eu->SetLoopLink(nullptr, nullptr);
    FreePspaceChain();
    ring.RemoveNode(n); // releases the use
}

void KxdbLOOP::SetEuOwner()
{
    auto* head = ring.Head();
    if (!head)
        return;
    auto* n = head;
    do {
        n->item->SetLoopLink(this, n);
        n = n->next;
    } while (n != head);
}

void KxdbLOOP::Reverse()
{
    if (ring.EmptyP())
        return;
    ring.ReverseRing();
    if (ring.Head()->next != ring.Head()) {
        auto head = ring.DetachNode(ring.Head());
        ring.AppendNode(std::move(head));
    }
    KxpLiter<KxdbEDGEuse*, KxeuRING> it(ring);
    while (KxdbEDGEuse* eu = it.NextItem())
        eu->Reverse();
    FreePspaceChain();
}

void KxdbLOOP::ReverseWithCrvs(bool reverse)
{
    RemoveDegEus();
    KxpLiter<KxdbEDGEuse*, KxeuRING> it(ring);
    while (KxdbEDGEuse* eu = it.NextItem())
        eu->FreePcurves();
    if (reverse)
        Reverse();
}

std::vector<const KxgeomBSPLcrv*> KxdbLOOP::PcurvePieces() const
{
    std::vector<const KxgeomBSPLcrv*> out;
    KxpLiter<KxdbEDGEuse*, KxeuRING> it(ring);
    while (KxdbEDGEuse* eu = it.NextItem()) {
        KxpLiter<KxgeomBSPLcrv*, KxpcurveLIST> ct(eu->Pcurves());
        while (KxgeomBSPLcrv* c = ct.NextItem())
            out.push_back(c);
    }
    return out;
}

KxcrvCRVintsec* KxdbLOOP::GetPspaceChain()
{
    if (!chain) {
        const auto pieces = PcurvePieces();
        chain = std::make_unique<KxcrvCRVintsec>(pieces, KxcrvCRVintsec::kChain);
    }
    return chain.get();
}

void KxdbLOOP::FreePspaceChain()
{
    chain.reset();
}

void KxdbLOOP::FreePcurves()
{
    KxpLiter<KxdbEDGEuse*, KxeuRING> it(ring);
    while (KxdbEDGEuse* eu = it.NextItem())
        eu->FreePcurves();
    FreePspaceChain();
}

double KxdbLOOP::PspaceArea(double accuracy) const
{
    const auto pieces = PcurvePieces();
    double area = 0.0;
    if (pieces.empty() || KxLoopArea(pieces, accuracy, area) != 0)
        return 0.0;
    return area;
}

KxdbEDGEuse* KxdbLOOP::EuOfPcurveIndex(int32_t k) const
{
    if (k < 0)
        return nullptr;
    KxpLiter<KxdbEDGEuse*, KxeuRING> it(ring);
    while (KxdbEDGEuse* eu = it.NextItem()) {
        const int32_t n = eu->PcurveCount();
        if (k < n)
            return eu;
        k -= n;
    }
    return nullptr;
}

bool KxdbLOOP::PartnersOkP() const
{
    if (!zeroArea)
        return false;
    KxpLiter<KxdbEDGEuse*, KxeuRING> it(ring);
    while (KxdbEDGEuse* eu = it.NextItem())
        if (!eu->GetPartner() || eu->GetPartner()->GetFace() != face)
            return false;
    return true;
}

int32_t KxdbLOOP::RealEuCount() const
{
    int32_t n = 0;
    KxpLiter<KxdbEDGEuse*, KxeuRING> it(ring);
    while (KxdbEDGEuse* eu = it.NextItem())
        n += eu->DegenerateP() ? 0 : 1;
    return n;
}

bool KxdbLOOP::HasDegEuP() const
{
    return RealEuCount() != EuCount();
}

bool KxdbLOOP::AnyPcurvesP() const
{
    KxpLiter<KxdbEDGEuse*, KxeuRING> it(ring);
    while (KxdbEDGEuse* eu = it.NextItem())
        if (eu->HasPcurvesP())
            return true;
    return false;
}

bool KxdbLOOP::AllPcurvesP() const
{
    KxpLiter<KxdbEDGEuse*, KxeuRING> it(ring);
    while (KxdbEDGEuse* eu = it.NextItem())
        if (!eu->HasPcurvesP())
            return false;
    return true;
}

void KxdbLOOP::RemoveDegEus()
{
    std::vector<KxeuNODE*> nodes;
    KxpLiter<KxdbEDGEuse*, KxeuRING> it(ring);
    while (auto* n = it.Next())
        if (n->item->DegenerateP())
            nodes.push_back(n);
    for (KxeuNODE* n : nodes)
        RemoveEuNode(n);
}

void KxdbLOOP::RemoveDegAndSeamEus()
{
    std::vector<KxeuNODE*> nodes;
    KxpLiter<KxdbEDGEuse*, KxeuRING> it(ring);
    while (auto* n = it.Next())
        if (n->item->DegenerateP() || (n->item->GetEdge() && n->item->GetEdge()->SeamP()))
            nodes.push_back(n);
    for (KxeuNODE* n : nodes)
        RemoveEuNode(n);
}

double KxdbLOOP::CrvBoxSize() const
{
    KxgeomBOX box(3);
    KxpLiter<KxdbEDGEuse*, KxeuRING> it(ring);
    while (KxdbEDGEuse* eu = it.NextItem()) {
        const KxdbEDGE* e = eu->GetEdge();
        if (!e || !e->Crv())
            continue;
        const KxgeomBOX b = e->Crv()->GetCtlptBox(false);
        if (!b.EmptyP()) {
            box.AddPt(b.min);
            box.AddPt(b.max);
        }
    }
    return box.EmptyP() ? 0.0 : box.MaxSide();
}

namespace
{

// Adds the box of every edge curve of the loops (degenerate uses have none).
template <class F> KxgeomBOX& LoopsCurveBox(const std::vector<KxdbLOOP*>& loops, KxgeomBOX& box, F&& curveBox)
{
    box = KxgeomBOX(3);
    for (const KxdbLOOP* l : loops) {
        KxpLiter<KxdbEDGEuse*, KxeuRING> it(l->Ring());
        while (KxdbEDGEuse* eu = it.NextItem()) {
            const KxdbEDGE* e = eu->GetEdge();
            if (!e || !e->Crv())
                continue;
            KxgeomBOX b(3);
            curveBox(*e->Crv(), b);
            if (!b.EmptyP()) {
                box.AddPt(b.min);
                box.AddPt(b.max);
            }
        }
    }
    return box;
}

} // namespace

KxgeomBOX& KxLoopsCrvBox(const std::vector<KxdbLOOP*>& loops, KxgeomBOX& box)
{
    return LoopsCurveBox(loops, box, [](const KxgeomBSPLcrv& c, KxgeomBOX& b) { c.ComputeBox(b, false); });
}

KxgeomBOX& KxLoopsCrvBoxXform(const std::vector<KxdbLOOP*>& loops, const KxviewMATRIX& m, KxgeomBOX& box)
{
    if (KxIdentityMatrixP(4, m.m))
        return KxLoopsCrvBox(loops, box);
    return LoopsCurveBox(loops, box, [&m](const KxgeomBSPLcrv& c, KxgeomBOX& b) { c.XformCtlptBox(b, m); });
}

bool KxdbLOOP::WriteQrn(KxqrnWRITEctx& ctx) const
{
    bool ok = KxdbENTITY::WriteQrn(ctx);
    ok = KxQrnWriteRefsOf<KxdbEDGEuse>(ring, ctx) && ok;
    ok = KxQrnWriteEntRef(face, ctx) && ok;
    ctx.out.WriteU8(zeroArea);
    ctx.out.WriteU8(chainError);
    ctx.out.WriteU8(natural);
    return ok && ctx.out.OkP();
}

bool KxdbLOOP::ReadQrn(KxqrnREADctx& ctx)
{
    if (!KxdbENTITY::ReadQrn(ctx))
        return false;
    if (!KxQrnReadRefsInto<KxdbEDGEuse>(ctx, ring))
        return false;
    SetEuOwner();
    KxdbFACE* f = nullptr;
    if (!KxQrnReadRefAs(ctx, f))
        return false;
    face = f;
    return ctx.in.ReadU8(zeroArea) && ctx.in.ReadU8(chainError) && ctx.in.ReadU8(natural);
}
