/*
 * Ties an edge to its two vertices, its curve and the ring of uses by which loops refer to it. A
 * change of start or end goes with a change in the vertices' edge lists, and a closed edge, with
 * one vertex at both ends, is listed there once. The uses are reached from the representative rep
 * through GetPartner, and the questions about faces, seams and blanking are answered from that
 * chain.
 */
#include "geometry/KxgeomBSPLcrv.h"
#include "foundation/Kxattri.h"
#include "foundation/KxgeomBOX.h"
#include "model/KxbrepIO.h"
#include "model/KxdbBREP.h"
#include "model/KxdbTYPES.h"
#include "model/KxqrnBSPL.h"

#include <algorithm>

KxdbEDGE::KxdbEDGE(KxdbVERTEX* s, KxdbVERTEX* e, KxgeomBSPLcrv* c, KxnameTABLE* table, const char16_t* name)
    : KxdbENTITY(KxdbTypeEdge), start(s), end(e), crv(c)
{
    Register();
    SetName(table, name);
}

KxdbEDGE::KxdbEDGE() : KxdbENTITY(KxdbTypeEdge) {}

KxdbEDGE::~KxdbEDGE()
{
    Unregister();
    // Uses hold the edge; one still naming it here is a use whose ring was
    // never cleared (a damaged record): leave it without a dangling link.
    rep = nullptr;
}

void KxdbEDGE::Register()
{
    if (start)
        start->AddEdge(this);
    if (end && end != start)
        end->AddEdge(this);
}

void KxdbEDGE::Unregister()
{
    if (start)
        start->RemoveEdge(this);
    if (end && end != start)
        end->RemoveEdge(this);
}

KxdbEDGE* KxdbEDGE::CnvtCopy(KxnameTABLE* table, KxcnvtMAPstack& links)
{
    // An edge already copied in this conversion is found by its link and returned again, so
    // callers that share an edge get one copy.
    const KxattriVALUE link = KxAttriFind(attributes, KxCnvtLinkName);
    if (!link.AbsentP())
        if (auto* e = dynamic_cast<KxdbEDGE*>(link.obj))
            return e;
    KxrPTR<KxgeomBSPLcrv> c;
    if (crv)
        c = KxrPTR<KxgeomBSPLcrv>(new KxgeomBSPLcrv(*crv));
    KxdbVERTEX* s = start ? start->CnvtCopy(table, links) : nullptr;
    KxdbVERTEX* e = end ? end->CnvtCopy(table, links) : nullptr;
    auto* copy = new KxdbEDGE(s, e, c.get(), table);
    KxCnvtMapAdd(links, attributes, copy);
    return copy;
}

void KxdbEDGE::SetCrv(KxgeomBSPLcrv* c)
{
    crv.reset(c);
}

void KxdbEDGE::SetStartVtx(KxdbVERTEX* v)
{
    if (crv && v)
        crv->SetStartPt(v->Point());
    KxrPTR<KxdbVERTEX> old = start;
    // On a closed edge the old start is still the end and must keep the edge in its list: A-A with
    // start set to B becomes B-A, listed by both.
    if (old && old != end)
        old->RemoveEdge(this);
    start.reset(v);
    if (v && v != end.get())
        v->AddEdge(this);
}

void KxdbEDGE::SetEndVtx(KxdbVERTEX* v)
{
    if (crv && v)
        crv->SetEndPt(v->Point());
    KxrPTR<KxdbVERTEX> old = end;
    if (old && old != start)
        old->RemoveEdge(this);
    end.reset(v);
    if (v && v != start.get())
        v->AddEdge(this);
}

void KxdbEDGE::RepointVtx(KxdbVERTEX* old, KxdbVERTEX* v)
{
    if (!old || old == v || (start.get() != old && end.get() != old))
        return;
    // Keeps old alive once the edge lets go of it. Both ends change between one Unregister and one
    // Register, which covers a closed edge in a single step; unlike in the two setters, the curve
    // is not moved.
    KxrPTR<KxdbVERTEX> hold(old);
    Unregister();
    if (start.get() == old)
        start.reset(v);
    if (end.get() == old)
        end.reset(v);
    Register();
}

std::vector<KxdbEDGEuse*> KxdbEDGE::Uses() const
{
    std::vector<KxdbEDGEuse*> out;
    for (KxdbEDGEuse* eu = rep; eu; eu = eu->GetPartner()) {
        // The search covers the whole list, not just rep, so the walk also ends when the chain
        // runs back into its middle: rep, a, b, a gives rep, a, b.
        if (std::find(out.begin(), out.end(), eu) != out.end())
            break;
        out.push_back(eu);
    }
    return out;
}

void KxdbEDGE::Reverse()
{
    // Both vertices already list the edge, so the swap needs no new registration.
    std::swap(start, end);
    // Every use of the ring flips, so a non-manifold edge stays consistent.
    for (KxdbEDGEuse* eu : Uses())
        eu->SetSense(eu->Sense() == 0 ? 1 : 0);
    if (crv)
        crv->Reverse();
}

KxgeomBOX KxdbEDGE::CrvBox() const
{
    return crv ? crv->GetCtlptBox(false) : KxgeomBOX(3);
}

KxdbEDGEuse* KxdbEDGE::GetEuPair(KxdbEDGEuse*& first, KxdbEDGEuse*& second) const
{
    first = rep;
    second = rep ? rep->GetPartner() : nullptr;
    return second;
}

KxdbEDGEuse* KxdbEDGE::EuOnFace(const KxdbFACE* face) const
{
    if (!rep)
        return nullptr;
    if (rep->GetFace() == face)
        return rep;
    KxdbEDGEuse* p = rep->GetPartner();
    return p && p->GetFace() == face ? p : nullptr;
}

KxdbEDGEuse* KxdbEDGE::OtherEu(const KxdbEDGEuse* eu) const
{
    if (!rep || !eu)
        return nullptr;
    if (eu == rep)
        return rep->GetPartner();
    return rep->GetPartner() == eu ? rep : nullptr;
}

bool KxdbEDGE::FreeP() const
{
    return !rep || rep->FreeP();
}

bool KxdbEDGE::SeamP() const
{
    return rep && rep->GetPartner() && rep->GetLoop() && rep->GetPartner()->GetLoop() == rep->GetLoop();
}

bool KxdbEDGE::NonManifoldP() const
{
    if (!rep || !rep->GetPartner())
        return false;
    // Two uses lead back to rep after two steps; with a third in the ring the second step ends
    // elsewhere.
    return rep->GetPartner()->GetPartner() != rep;
}

void KxdbEDGE::RemoveEu(KxdbEDGEuse* eu)
{
    if (!eu)
        return;
    eu->LeaveRing();
    if (eu->GetEdge() == this)
        eu->SetEdge(nullptr);
}

bool KxdbEDGE::BlankedP(const KxdrawPATH* path) const
{
    if (!rep)
        return false; // an edge without uses belongs to no face: it is shown
    const KxdbFACE* f1 = rep->GetFace();
    const KxdbEDGEuse* p = rep->GetPartner();
    // With uses in two loops the edge stays visible until both faces are blanked; otherwise the
    // face of rep decides alone.
    if (p && p->GetLoop() != rep->GetLoop()) {
        const KxdbFACE* f2 = p->GetFace();
        return f1 && f2 && f1->BlankedP(path) && f2->BlankedP(path);
    }
    return f1 && f1->BlankedP(path);
}

bool KxdbEDGE::WriteQrn(KxqrnWRITEctx& ctx) const
{
    bool ok = KxdbENTITY::WriteQrn(ctx);
    // The later parts are written even after a failure, and ReadQrn takes start, end, rep and
    // curve in this order.
    ok = KxQrnWriteEntRef(start.get(), ctx) && ok;
    ok = KxQrnWriteEntRef(end.get(), ctx) && ok;
    ok = KxQrnWriteEntRef(rep, ctx) && ok;
    ok = KxWriteBsplCrv(crv.get(), ctx) && ok;
    return ok && ctx.out.OkP();
}

bool KxdbEDGE::ReadQrn(KxqrnREADctx& ctx)
{
    if (!KxdbENTITY::ReadQrn(ctx))
        return false;
    KxdbVERTEX* s = nullptr;
    KxdbVERTEX* e = nullptr;
    KxdbEDGEuse* r = nullptr;
    if (!KxQrnReadRefAs(ctx, s) || !KxQrnReadRefAs(ctx, e) || !KxQrnReadRefAs(ctx, r))
        return false;
    // The links are set only after all three references were read, so a failed one leaves the old
    // links in place.
    start.reset(s);
    end.reset(e);
    rep = r;
    if (ctx.version <= 90) {
        // Curve-holder entities of old files are not supported by this reader.
        ctx.in.Fail();
        return false;
    }
    crv = KxQrnReadBsplCrv(ctx);
    return ctx.in.OkP();
}
