#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/Kxattri.h"
#include "model/KxbrepIO.h"
#include "model/KxdbBREP.h"
#include "model/KxdbTYPES.h"
#include "model/KxqrnBSPL.h"

#include <algorithm>
#include <stdexcept>

// ---------------------------------------------------------------------------
// Ring nodes

KxeuNODE* KxRefListInsertAfter(KxeuRING& list, KxeuNODE* node, KxdbEDGEuse* item)
{
    if (!node)
        return list.Append(item);
    auto owned = std::make_unique<KxeuNODE>();
    KxeuNODE* n = owned.release(); // the ring owns it from here
    n->item = item;
    n->prev = node;
    n->next = node->next;
    node->next->prev = n;
    node->next = n;
    KxAddRef(item);
    return n;
}

KxeuNODE* KxRefListInsertBefore(KxeuRING& list, KxeuNODE* node, KxdbEDGEuse* item)
{
    if (!node)
        return list.Append(item);
    return KxRefListInsertAfter(list, node->prev, item);
}

KxgeomBSPLcrv* KxListNthFromEnd(const KxpcurveLIST& list, int32_t k)
{
    auto* head = list.Head();
    if (!head)
        return nullptr;
    auto* p = head->prev;
    for (; k > 0 && p != head; --k)
        p = p->prev;
    return p->item;
}

// ---------------------------------------------------------------------------
// Construction

namespace
{

// Puts self into p's partner ring just before p: the member that named p names
// self, and self names p (a free p and self form a ring of two).
void EnterRingBefore(KxdbEDGEuse* self, KxdbEDGEuse* p)
{
    KxdbEDGEuse* m = p;
    for (int guard = 0; m->GetPartner() && m->GetPartner() != p && guard < (1 << 20); ++guard)
        m = m->GetPartner();
    m->SetPartnerLink(self);
    self->SetPartnerLink(p);
}

} // namespace

void KxdbEDGEuse::Init(KxnameTABLE* table, const char16_t* name)
{
    SetName(table, name);
}

KxdbEDGEuse::KxdbEDGEuse(KxdbEDGE* e, KxdbLOOP* l, KxdbEDGEuse* p, bool along, KxnameTABLE* table,
                         const char16_t* name, bool join)
    : KxdbENTITY(KxdbTypeEdgeUse), edge(e), sense(along ? 0 : 1)
{
    if (!l)
        throw std::invalid_argument("edge use: a loop is required");
    if (e)
        e->SetRepEu(this);
    l->AddEu(this);
    // A partner already in a ring of two or more is joined before, whatever
    // the join flag says: pairing it off would strand its old ring mate.
    (void)join;
    if (p)
        EnterRingBefore(this, p);
    Init(table, name);
}

KxdbEDGEuse::KxdbEDGEuse(KxdbEDGE* e, KxeuNODE* n, KxdbEDGEuse* p, bool along, KxnameTABLE* table,
                         const char16_t* name)
    : KxdbENTITY(KxdbTypeEdgeUse), edge(e), sense(along ? 0 : 1)
{
    if (e)
        e->SetRepEu(this);
    if (p)
        EnterRingBefore(this, p);
    JoinLoopAfter(n);
    Init(table, name);
}

KxdbEDGEuse::KxdbEDGEuse(KxdbVERTEX* v, KxdbLOOP* l, KxgeomBSPLcrv* pcurve, KxnameTABLE* table,
                         const char16_t* name)
    : KxdbENTITY(KxdbTypeEdgeUse), edge(v), sense(-1)
{
    InitDegenerate(v, pcurve);
    if (l)
        l->AddEu(this);
    Init(table, name);
}

KxdbEDGEuse::KxdbEDGEuse(KxdbVERTEX* v, KxeuNODE* n, KxgeomBSPLcrv* pcurve, KxnameTABLE* table,
                         const char16_t* name)
    : KxdbENTITY(KxdbTypeEdgeUse), edge(v), sense(-1)
{
    InitDegenerate(v, pcurve);
    JoinLoopAfter(n);
    Init(table, name);
}

void KxdbEDGEuse::InitDegenerate(KxdbVERTEX* v, KxgeomBSPLcrv* pcurve)
{
    if (v)
        v->AddDegEu(this);
    if (pcurve)
        pcurves.Append(pcurve);
}

void KxdbEDGEuse::JoinLoopAfter(KxeuNODE* n)
{
    if (n && n->item && n->item->loop) {
        KxdbLOOP* l = n->item->loop;
        SetLoopLink(l, KxRefListInsertAfter(l->RingForEdit(), n, this));
        l->FreePspaceChain();
    }
}

KxdbEDGEuse::KxdbEDGEuse() : KxdbENTITY(KxdbTypeEdgeUse) {}

KxdbEDGEuse* KxdbEDGEuse::CnvtCopy(const KxdbEDGEuse& source, KxnameTABLE* table, KxcnvtMAPstack& links)
{
    auto* copy = new KxdbEDGEuse();
    copy->SetName(table, nullptr);
    copy->fitError = source.fitError;
    copy->sense = source.sense;
    if (source.DegenerateP()) {
        if (KxdbVERTEX* v = source.GetVertex()) {
            KxdbVERTEX* cv = v->CnvtCopy(table, links);
            copy->edge.reset(cv);
            cv->AddDegEu(copy);
        }
    } else if (KxdbEDGE* e = source.GetEdge()) {
        KxdbEDGE* ce = e->CnvtCopy(table, links);
        copy->edge.reset(ce);
        if (KxdbEDGEuse* rep = ce->RepEu()) {
            EnterRingBefore(copy, rep);
        } else {
            ce->SetRepEu(copy);
        }
    }
    KxpLiter<KxgeomBSPLcrv*, KxpcurveLIST> it(source.pcurves);
    while (KxgeomBSPLcrv* c = it.NextItem())
        copy->pcurves.Append(new KxgeomBSPLcrv(*c));
    return copy;
}

void KxdbEDGEuse::LeaveRing()
{
    KxdbEDGE* e = GetEdge();
    // Every member that names this use, whether reached from the edge's
    // representative or from this use's own partner.
    std::vector<KxdbEDGEuse*> seen;
    auto walk = [&seen](KxdbEDGEuse* from) {
        for (KxdbEDGEuse* m = from; m && std::find(seen.begin(), seen.end(), m) == seen.end(); m = m->partner)
            seen.push_back(m);
    };
    walk(e ? e->RepEu() : nullptr);
    walk(partner);
    for (KxdbEDGEuse* m : seen)
        if (m != this && m->partner == this)
            m->partner = partner == m ? nullptr : partner;
    if (e && e->RepEu() == this)
        e->SetRepEu(partner && partner != this ? partner : nullptr);
    partner = nullptr;
}

KxdbEDGEuse::~KxdbEDGEuse()
{
    if (sense == -1) {
        if (KxdbVERTEX* v = GetVertex())
            v->RemoveDegEu(this);
    } else {
        LeaveRing();
    }
}

// ---------------------------------------------------------------------------
// Links

KxdbEDGE* KxdbEDGEuse::GetEdge() const
{
    return sense == -1 ? nullptr : static_cast<KxdbEDGE*>(edge.get());
}

KxdbVERTEX* KxdbEDGEuse::GetVertex() const
{
    return sense == -1 ? static_cast<KxdbVERTEX*>(edge.get()) : nullptr;
}

KxdbFACE* KxdbEDGEuse::GetFace() const
{
    return loop ? loop->GetFace() : nullptr;
}

KxdbFACE* KxdbEDGEuse::GetPartnerFace() const
{
    return partner ? partner->GetFace() : nullptr;
}

KxgeomBSPLsrf* KxdbEDGEuse::GetSurface() const
{
    return loop ? loop->GetSrf() : nullptr;
}

KxgeomBSPLsrf* KxdbEDGEuse::GetEvalSrf() const
{
    // A face that carries a separate evaluation surface ("acsSORsv") is not
    // built by anything yet; the face's own surface is the evaluation surface.
    return GetSurface();
}

KxdbEDGEuse* KxdbEDGEuse::GetPrevInLoop() const
{
    return node ? node->prev->item : nullptr;
}

KxdbEDGEuse* KxdbEDGEuse::GetNextInLoop() const
{
    return node ? node->next->item : nullptr;
}

KxdbEDGEuse* KxdbEDGEuse::PrevRealInLoop() const
{
    if (!node)
        return nullptr;
    for (KxeuNODE* n = node->prev; n != node; n = n->prev)
        if (!n->item->DegenerateP())
            return n->item;
    return const_cast<KxdbEDGEuse*>(this);
}

KxdbEDGEuse* KxdbEDGEuse::NextRealInLoop() const
{
    if (!node)
        return nullptr;
    for (KxeuNODE* n = node->next; n != node; n = n->next)
        if (!n->item->DegenerateP())
            return n->item;
    return const_cast<KxdbEDGEuse*>(this);
}

KxdbVERTEX* KxdbEDGEuse::StartVtx() const
{
    if (sense == -1)
        return GetVertex();
    KxdbEDGE* e = GetEdge();
    return e ? (sense == 0 ? e->StartVtx() : e->EndVtx()) : nullptr;
}

KxdbVERTEX* KxdbEDGEuse::EndVtx() const
{
    if (sense == -1)
        return GetVertex();
    KxdbEDGE* e = GetEdge();
    return e ? (sense == 0 ? e->EndVtx() : e->StartVtx()) : nullptr;
}

bool KxdbEDGEuse::FreeP() const
{
    if (sense != -1)
        return partner == nullptr;
    auto realFree = [](const KxdbEDGEuse* eu) { return eu && eu->sense != -1 && !eu->partner; };
    return realFree(GetPrevInLoop()) || realFree(GetNextInLoop());
}

int32_t KxdbEDGEuse::FaceSense() const
{
    const KxdbFACE* f = GetFace();
    if (sense == -1 || !f || f->reversed != 1)
        return sense;
    return sense == 0 ? 1 : 0;
}

double KxdbEDGEuse::MapParamToPartner(double s) const
{
    const KxdbEDGE* e = GetEdge();
    if (!partner || partner->sense == sense || !e || !e->Crv())
        return s;
    return e->Crv()->RangeStart() + e->Crv()->RangeEnd() - s;
}

double KxdbEDGEuse::MapParamToCrv(double s) const
{
    const KxdbEDGE* e = GetEdge();
    if (sense == 0 || !e || !e->Crv())
        return s;
    return e->Crv()->RangeStart() + e->Crv()->RangeEnd() - s;
}

void KxdbEDGEuse::SetEdge(KxdbEDGE* e)
{
    KxrPTR<KxdbENTITY> old = std::move(edge);
    edge.reset(e);
}

void KxdbEDGEuse::SetVertex(KxdbVERTEX* v)
{
    if (sense != -1)
        return;
    KxrPTR<KxdbENTITY> old = edge;
    if (KxdbVERTEX* ov = GetVertex())
        ov->RemoveDegEu(this);
    edge.reset(v);
    if (v)
        v->AddDegEu(this);
}

void KxdbEDGEuse::SetPartner(KxdbEDGEuse* p)
{
    if (partner) {
        KxdbEDGEuse* old = partner;
        if (old->partner == this)
            old->partner = nullptr;
        KxdbEDGE* e = GetEdge();
        if (e && e->RepEu() == old)
            e->SetRepEu(this);
        partner = p;
        return;
    }
    partner = p;
    if (p)
        p->partner = this;
}

void KxdbEDGEuse::RemoveFromLoop()
{
    if (loop)
        loop->RemoveEuNode(node); // may release this use
}

void KxdbEDGEuse::InsertInLoop(KxdbEDGEuse* other, bool before)
{
    if (!loop || !other)
        return;
    KxeuNODE* n = before ? KxRefListInsertBefore(loop->RingForEdit(), node, other)
                         : KxRefListInsertAfter(loop->RingForEdit(), node, other);
    other->SetLoopLink(loop, n);
    loop->FreePspaceChain();
}

// ---------------------------------------------------------------------------
// Native record

bool KxdbEDGEuse::WriteQrn(KxqrnWRITEctx& ctx) const
{
    bool ok = KxdbENTITY::WriteQrn(ctx);
    ok = KxQrnWriteEntRef(partner, ctx) && ok;
    ok = KxQrnWriteEntRef(edge.get(), ctx) && ok;
    ctx.out.WriteI32(sense);
    ok = KxQrnWriteEntRef(loop, ctx) && ok;
    ctx.out.WriteI32(pcurves.Length());
    KxpLiter<KxgeomBSPLcrv*, KxpcurveLIST> it(pcurves);
    while (KxgeomBSPLcrv* c = it.NextItem())
        ok = KxWriteBsplCrv(c, ctx) && ok;
    return ok && ctx.out.OkP();
}

bool KxdbEDGEuse::ReadQrn(KxqrnREADctx& ctx)
{
    fitError = -1.0;
    if (!KxdbENTITY::ReadQrn(ctx))
        return false;
    KxdbEDGEuse* p = nullptr;
    KxdbENTITY* e = nullptr;
    if (!KxQrnReadRefAs(ctx, p) || !KxQrnReadRefAs(ctx, e))
        return false;
    int32_t s = 0;
    if (!ctx.in.ReadI32(s))
        return false;
    // The edge slot must hold an edge, or a vertex for a degenerate use.
    const bool fits = !e || (s == -1 ? dynamic_cast<KxdbVERTEX*>(e) != nullptr
                                     : (s == 0 || s == 1) && dynamic_cast<KxdbEDGE*>(e) != nullptr);
    if (!fits) {
        ctx.in.Fail();
        return false;
    }
    KxdbLOOP* l = nullptr;
    if (!KxQrnReadRefAs(ctx, l))
        return false;
    partner = p;
    edge.reset(e);
    sense = s;
    loop = l;
    if (ctx.version <= 90) {
        ctx.in.Fail(); // curve-holder entities of old files are not supported by this reader
        return false;
    }
    int32_t n = 0;
    if (!KxQrnReadCount(ctx, n, 4))
        return false;
    for (int32_t i = 0; i < n; ++i) {
        KxrPTR<KxgeomBSPLcrv> c = KxQrnReadBsplCrv(ctx);
        if (ctx.in.FailedP())
            return false;
        if (!c || c->Dim() != 2) {
            ctx.in.Fail(); // a pcurve is a plane curve
            return false;
        }
        pcurves.Append(c.get());
    }
    return ctx.in.OkP();
}
