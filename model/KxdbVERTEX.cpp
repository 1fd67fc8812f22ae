/*
 * Maintains a vertex: its point, the list of edges ending at it and a second list of edge uses,
 * degEus. Merging and splitting vertices go through the edges' and uses' own functions, working
 * from copied lists so that the originals may change meanwhile. Questions about faces, such as
 * blanking or the uv position, are answered by walking from each edge to its representative use
 * and that use's partner, and from there to the face.
 */
#include "geometry/KxgeomBSPLcrv.h"
#include "foundation/Kxattri.h"
#include "model/KxbrepIO.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"

#include <algorithm>

namespace
{

template <class T> bool RemoveFromList(KxgenLIST<T*>& list, const T* item)
{
    auto* head = list.Head();
    if (!head)
        return false;
    // The list is circular, so the walk ends on coming back to the head, and an empty list must be
    // turned away first. Only the first match is removed.
    auto* p = head;
    do {
        if (p->item == item) {
            list.RemoveNode(p);
            return true;
        }
        p = p->next;
    } while (p != head);
    return false;
}

// Takes a snapshot in list order, so that a caller can change the list while going through the
// items.
template <class T> std::vector<T*> ListItems(const KxgenLIST<T*>& list)
{
    std::vector<T*> out;
    KxpLiter<T*, KxgenLIST<T*>> it(list);
    while (auto* n = it.Next())
        out.push_back(n->item);
    return out;
}

} // namespace

bool KxRemoveEdgeFromList(KxgenLIST<KxdbEDGE*>& list, const KxdbEDGE* e)
{
    return RemoveFromList(list, e);
}

KxdbVERTEX* KxFindVertexNear(const std::vector<KxdbVERTEX*>& vertices, const double* p, double tol)
{
    // The search runs from the back and returns the first hit, not the nearest: with tol 0.01, a
    // later vertex 0.005 away wins over an earlier one 0.002 away. The comparison is strict, so a
    // tol of 0 finds nothing, even at the same point.
    for (auto it = vertices.rbegin(); it != vertices.rend(); ++it) {
        const double* q = (*it)->Point();
        const double d2 =
            (q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]) + (q[2] - p[2]) * (q[2] - p[2]);
        if (d2 < tol * tol)
            return *it;
    }
    return nullptr;
}

KxdbVERTEX::KxdbVERTEX(const double* point, KxnameTABLE* table, const char16_t* name)
    : KxdbENTITY(KxdbTypeVertex)
{
    std::copy(point, point + 3, pt);
    SetName(table, name);
}

KxdbVERTEX::KxdbVERTEX() : KxdbENTITY(KxdbTypeVertex) {}

KxdbVERTEX::~KxdbVERTEX() = default;

KxdbVERTEX* KxdbVERTEX::CnvtCopy(KxnameTABLE* table, KxcnvtMAPstack& links)
{
    // A vertex already copied carries a link to its copy, so edges that share the vertex also
    // share the copy. A link to an object of another type is ignored.
    const KxattriVALUE link = KxAttriFind(attributes, KxCnvtLinkName);
    if (!link.AbsentP())
        if (auto* v = dynamic_cast<KxdbVERTEX*>(link.obj))
            return v;
    auto* copy = new KxdbVERTEX(pt, table);
    if (!KxCnvtMapAdd(links, attributes, copy)) {
        // No link level open: the caller's reference is the only one.
    }
    return copy;
}

void KxdbVERTEX::RemoveEdge(KxdbEDGE* e)
{
    RemoveFromList(edges, e);
}

void KxdbVERTEX::ClearLists()
{
    edges.Clear();
    degEus.Clear();
}

void KxdbVERTEX::RemoveDegEu(KxdbEDGEuse* eu)
{
    RemoveFromList(degEus, eu);
}

KxdbVERTEX* KxdbVERTEX::ReplaceBy(KxdbVERTEX* other)
{
    // Null or the vertex itself changes nothing and is handed straight back.
    if (!other || other == this)
        return other;
    KxrPTR<KxdbVERTEX> self(this); // the moves below drop the references that keep this vertex
    for (KxdbEDGEuse* eu : ListItems(degEus))
        eu->SetVertex(other);
    for (KxdbEDGE* e : ListItems(edges)) {
        // The two ends are tested separately because a closed edge has this vertex at both and
        // must move both.
        if (e->StartVtx() == this)
            e->SetStartVtx(other);
        if (e->EndVtx() == this)
            e->SetEndVtx(other);
    }
    return other;
}

void KxdbVERTEX::EdgesTo(const KxdbVERTEX* other, std::vector<KxdbEDGE*>& out) const
{
    KxpLiter<KxdbEDGE*, KxgenLIST<KxdbEDGE*>> it(edges);
    while (auto* n = it.Next()) {
        KxdbEDGE* e = n->item;
        // Direction does not matter. With other equal to this vertex, the closed edges are
        // collected. Results are appended, so out keeps what it held.
        if ((e->StartVtx() == this && e->EndVtx() == other) ||
            (e->StartVtx() == other && e->EndVtx() == this))
            out.push_back(e);
    }
}

void KxdbVERTEX::MovePt(const double* p)
{
    std::copy(p, p + 3, pt);
    KxpLiter<KxdbEDGE*, KxgenLIST<KxdbEDGE*>> it(edges);
    while (auto* n = it.Next()) {
        KxdbEDGE* e = n->item;
        KxgeomBSPLcrv* c = e->Crv();
        // An edge without a curve has no geometry to adjust.
        if (!c)
            continue;
        // A closed edge has both curve ends here: both move.
        if (e->StartVtx() == this)
            c->SetStartPt(pt);
        if (e->EndVtx() == this)
            c->SetEndPt(pt);
    }
}

bool KxdbVERTEX::BlankedP(const KxdrawPATH* path) const
{
    std::vector<const KxdbEDGEuse*> uses;
    auto gather = [&uses](const KxdbEDGEuse* eu) {
        // Nulls and uses already gathered are dropped, so each use has its face tested once.
        if (eu && std::find(uses.begin(), uses.end(), eu) == uses.end())
            uses.push_back(eu);
    };
    KxpLiter<KxdbEDGE*, KxgenLIST<KxdbEDGE*>> it(edges);
    while (auto* n = it.Next()) {
        const KxdbEDGEuse* rep = n->item->RepEu();
        gather(rep);
        if (rep)
            gather(rep->GetPartner());
    }
    // One use on a visible face, or without a face, is enough to make the vertex visible. With no
    // uses gathered, the loop does not run and the vertex counts as blanked.
    for (const KxdbEDGEuse* eu : uses) {
        const KxdbFACE* f = eu->GetFace();
        if (!f || !f->BlankedP(path))
            return false;
    }
    return true;
}

bool KxdbVERTEX::UvOnFace(const KxdbFACE* face, double* uv) const
{
    KxpLiter<KxdbEDGE*, KxgenLIST<KxdbEDGE*>> it(edges);
    while (auto* n = it.Next()) {
        const KxdbEDGEuse* rep = n->item->RepEu();
        const KxdbEDGEuse* pair[2] = {rep, rep ? rep->GetPartner() : nullptr};
        for (const KxdbEDGEuse* eu : pair) {
            if (!eu || eu->GetFace() != face || !eu->HasPcurvesP())
                continue;
            // The start is tested first, so a closed edge yields the start point of its parameter
            // curve.
            if (eu->StartVtx() == this) {
                eu->PcurveStartPt(uv);
                return true;
            }
            if (eu->EndVtx() == this) {
                eu->PcurveEndPt(uv);
                return true;
            }
        }
    }
    // Reached only when no edge gave an answer. For uses in degEus no end is matched; the first
    // parameter curve is evaluated halfway along its range, at 2 for a range of 0 to 4.
    KxpLiter<KxdbEDGEuse*, KxgenLIST<KxdbEDGEuse*>> dit(degEus);
    while (auto* n = dit.Next()) {
        const KxdbEDGEuse* eu = n->item;
        if (eu->GetFace() != face || !eu->HasPcurvesP())
            continue;
        const KxgeomBSPLcrv* c = eu->Pcurves().Head()->item;
        double out[2];
        c->EvalDerivs(0.5 * (c->RangeStart() + c->RangeEnd()), 0, out, false, false);
        uv[0] = out[0];
        uv[1] = out[1];
        return true;
    }
    return false;
}

void KxdbVERTEX::SplitByBody(KxdbMODEL* model)
{
    // A vertex with entries in degEus is left whole, since the code below re-points edges only.
    if (!degEus.EmptyP())
        return;
    std::vector<std::pair<KxdbBODY*, std::vector<KxdbEDGE*>>> groups;
    for (KxdbEDGE* e : ListItems(edges)) {
        const KxdbEDGEuse* rep = e->RepEu();
        const KxdbFACE* f = rep ? rep->GetFace() : nullptr;
        KxdbBODY* b = f ? f->GetBody() : nullptr;
        // An edge that leads to no body joins no group and so stays on this vertex.
        if (!b)
            continue;
        auto g = std::find_if(groups.begin(), groups.end(), [b](const auto& x) { return x.first == b; });
        if (g == groups.end())
            groups.push_back({b, {e}});
        else
            g->second.push_back(e);
    }
    if (groups.size() < 2)
        return;
    KxrPTR<KxdbVERTEX> self(this);
    // Group 0 keeps this vertex and each other group gets a new one: with three bodies, groups 2
    // and 1 are moved. Stopping at 1 also keeps the unsigned index from wrapping below zero.
    for (size_t gi = groups.size() - 1; gi >= 1; --gi) {
        auto* nv = new KxdbVERTEX(pt, model ? model->NameTable() : nullptr);
        // Holds the new vertex while the edges are moved onto it, as self holds the old one while
        // edges leave it.
        KxrPTR<KxdbVERTEX> hold(nv);
        auto& list = groups[gi].second;
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            KxdbEDGE* e = *it;
            // Re-point the ends without touching the curve: the point is the same.
            e->RepointVtx(this, nv);
        }
    }
}

bool KxdbVERTEX::WriteQrn(KxqrnWRITEctx& ctx) const
{
    bool ok = KxdbENTITY::WriteQrn(ctx);
    for (double x : pt)
        ctx.out.WriteF64(x);
    // The call stands before "&& ok" so that both lists are written even after an earlier failure.
    ok = KxQrnWriteRefsOf<KxdbEDGE>(edges, ctx) && ok;
    ok = KxQrnWriteRefsOf<KxdbEDGEuse>(degEus, ctx) && ok;
    return ok && ctx.out.OkP();
}

bool KxdbVERTEX::ReadQrn(KxqrnREADctx& ctx)
{
    if (!KxdbENTITY::ReadQrn(ctx) || !ctx.in.ReadF64s(pt, 3))
        return false;
    // Edges are read before edge uses, as WriteQrn stores them; the second list is not read if the
    // first fails.
    return KxQrnReadRefsInto<KxdbEDGE>(ctx, edges) && KxQrnReadRefsInto<KxdbEDGEuse>(ctx, degEus);
}
