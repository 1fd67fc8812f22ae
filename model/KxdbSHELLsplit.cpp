#include "model/KxdbSHELLsplit.h"

#include "geometry/KxsrfPROJECT.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/Kxtolerances.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/KxtopoWALK.h"

#include <algorithm>
#include <cfloat>
#include <unordered_map>
#include <unordered_set>

namespace
{

// A new edge between the edge's vertices with a copy of its curve (held by the caller until a use
// takes it).
KxrPTR<KxdbEDGE> CopyEdge(const KxdbEDGE& e, KxdbMODEL* model)
{
    KxrPTR<KxgeomBSPLcrv> c(e.Crv() ? new KxgeomBSPLcrv(*e.Crv()) : nullptr);
    return KxrPTR<KxdbEDGE>(
        new KxdbEDGE(e.StartVtx(), e.EndVtx(), c.get(), model ? model->NameTable() : nullptr));
}

// Moves a use off its edge onto another one (as its representative when that has none).
void MoveUse(KxdbEDGEuse* eu, KxdbEDGE& from, KxdbEDGE* to)
{
    KxrPTR<KxdbEDGEuse> hold(eu);
    from.RemoveEu(eu);
    eu->SetEdge(to);
    if (!to->RepEu())
        to->SetRepEu(eu);
}

// The components of the faces of one shell and the edges with more than two uses among them.
class KxshellCOMPONENTS
{
  public:
    KxshellCOMPONENTS(KxdbSHELL& shell, KxdbMODEL* model, Kxtolerances& tol) : model(model), tol(tol)
    {
        KxpLiter<KxdbFACE*, KxrefLIST<KxdbFACE*>> it(shell.Faces());
        while (KxdbFACE* f = it.NextItem()) {
            faces.emplace_back(f);
            index[f] = -1;
        }
        for (size_t i = faces.size(); i-- > 0;) {
            KxdbFACE* f = faces[i].get();
            if (index[f] >= 0)
                continue;
            const int k = static_cast<int>(comps.size());
            comps.emplace_back();
            Collect(f, k);
        }
    }

    void Run()
    {
        SplitPairs();
        // Components that continue each other across a listed edge become one.
        std::unordered_set<const KxdbEDGE*> done;
        for (size_t i = 0; i < edges.size(); ++i) {
            while (edges[i] && !done.count(edges[i])) {
                int a = -1, b = -1;
                if (!CoplanarComponents(*edges[i], a, b)) {
                    done.insert(edges[i]);
                    break;
                }
                Merge(a, b);
                SplitPairs();
            }
        }
        for (KxdbEDGE*& e : edges) {
            if (!e)
                continue;
            KxdbEDGEuse* rep = e->RepEu();
            if (!rep || !rep->GetPartner()) {
                e = nullptr;
                continue;
            }
            const std::vector<KxdbEDGEuse*> ring = e->Uses();
            if (ring.size() == 2 && Comp(ring[0]) != Comp(ring[1])) {
                Merge(Comp(ring[0]), Comp(ring[1]));
                SplitPairs();
                continue;
            }
            for (KxdbEDGEuse* eu : ring)
                if (eu != rep) {
                    KxrPTR<KxdbEDGE> ne = CopyEdge(*e, model);
                    MoveUse(eu, *e, ne.get());
                }
            e = nullptr;
        }
    }

    // Refills the shell with its largest component and makes a shell of every other one.
    void Distribute(KxdbSHELL& shell, std::vector<KxrPTR<KxdbSHELL>>& out)
    {
        size_t largest = 0;
        for (size_t k = 1; k < comps.size(); ++k)
            if (comps[k].size() > comps[largest].size())
                largest = k;
        for (const auto& f : faces)
            shell.RemoveFace(f.get());
        for (KxdbFACE* f : comps.empty() ? std::vector<KxdbFACE*>{} : comps[largest])
            shell.AddFace(f, false);
        const size_t first = out.size();
        out.emplace_back(&shell);
        for (size_t k = 0; k < comps.size(); ++k) {
            if (k == largest || comps[k].empty())
                continue;
            auto* s = new KxdbSHELL(model ? model->NameTable() : nullptr, nullptr, KxdbSHELL::kOpen);
            for (KxdbFACE* f : comps[k])
                s->AddFace(f, false);
            out.emplace_back(s);
        }
        for (size_t i = first; i < out.size(); ++i)
            out[i]->kind = out[i]->ClosedP() ? KxdbSHELL::kClosed : KxdbSHELL::kOpen;
    }

  private:
    int Comp(const KxdbEDGEuse* eu) const
    {
        const KxdbFACE* f = eu->GetFace();
        const auto it = f ? index.find(f) : index.end();
        return it == index.end() ? -1 : it->second;
    }

    void Collect(KxdbFACE* start, int k)
    {
        std::vector<KxdbFACE*>& comp = comps[k];
        index[start] = k;
        comp.push_back(start);
        for (size_t i = 0; i < comp.size(); ++i) {
            KxtopoWALK walk(*comp[i]);
            while (KxdbEDGEuse* eu = walk.NextEu()) {
                if (eu->DegenerateP())
                    continue;
                KxdbEDGE* e = eu->GetEdge();
                const KxdbEDGEuse* rep = e ? e->RepEu() : nullptr;
                if (rep && rep->GetPartner() && rep->GetPartner()->GetPartner() != rep) {
                    if (std::find(edges.begin(), edges.end(), e) == edges.end())
                        edges.push_back(e);
                    continue;
                }
                KxdbFACE* other = eu->GetPartnerFace();
                const auto it = other ? index.find(other) : index.end();
                if (it != index.end() && it->second < 0) {
                    it->second = k;
                    comp.push_back(other);
                }
            }
        }
    }

    // The later uses of the ring in the component of an earlier one, then that one.
    std::vector<KxdbEDGEuse*> UsesInOneComponent(const KxdbEDGE& e) const
    {
        const std::vector<KxdbEDGEuse*> ring = e.Uses();
        for (size_t r = 0; r + 1 < ring.size(); ++r) {
            std::vector<KxdbEDGEuse*> list;
            for (size_t j = r + 1; j < ring.size(); ++j)
                if (Comp(ring[j]) == Comp(ring[r]))
                    list.push_back(ring[j]);
            if (!list.empty()) {
                list.push_back(ring[r]);
                return list;
            }
        }
        return {};
    }

    void SplitPairs()
    {
        for (KxdbEDGE*& e : edges) {
            // Every split takes at least two uses off the edge, so this ends.
            while (e) {
                std::vector<KxdbEDGEuse*> list = UsesInOneComponent(*e);
                if (list.empty())
                    break;
                if (KxSplitNonManifoldEdge(*e, model, list))
                    e = nullptr;
            }
        }
    }

    // Two uses of the edge whose faces continue each other (same kind of surface, normals agreeing
    // at the middle of the edge) and lie in different components.
    bool CoplanarComponents(const KxdbEDGE& e, int& a, int& b) const
    {
        const KxgeomBSPLcrv* c = e.Crv();
        if (!c)
            return false;
        const double mid =
            0.5 * (c->Knots().knots[0] + c->Knots().knots[c->Knots().n + c->Knots().degree + 1]);
        double p[9];
        if (c->EvalDerivs(mid, 0, p, false, false) != 0)
            return false;
        const std::vector<KxdbEDGEuse*> ring = e.Uses();
        for (size_t i = 0; i < ring.size(); ++i)
            for (size_t j = i + 1; j < ring.size(); ++j) {
                const KxgeomBSPLsrf* s1 = ring[i]->GetSurface();
                const KxgeomBSPLsrf* s2 = ring[j]->GetSurface();
                if (!s1 || !s2 || s1->NonrationalP() != s2->NonrationalP() ||
                    s1->Knots(0).degree != s2->Knots(0).degree || s1->Knots(1).degree != s2->Knots(1).degree)
                    continue;
                double n1[3], n2[3];
                if (!NormalAt(*s1, p, n1) || !NormalAt(*s2, p, n2))
                    return false;
                const int c1 = Comp(ring[i]), c2 = Comp(ring[j]);
                if (n1[0] * n2[0] + n1[1] * n2[1] + n1[2] * n2[2] > 0.9999 && c1 != c2 && c1 >= 0 &&
                    c2 >= 0) {
                    a = c1;
                    b = c2;
                    return true;
                }
            }
        return false;
    }

    bool NormalAt(const KxgeomBSPLsrf& s, const double* p, double* n) const
    {
        double uv[2], q[3], dist = DBL_MAX;
        if (KxProjectPtToSrf(s, p, uv, q, dist, tol) != 0)
            return false;
        int kind = 0;
        return s.UnitNormal(uv[0], uv[1], q, n, kind, nullptr) == 0;
    }

    // The component with more faces takes the other's faces (last first).
    void Merge(int a, int b)
    {
        if (a == b)
            return;
        if (comps[b].size() > comps[a].size())
            std::swap(a, b);
        std::vector<KxdbFACE*>& from = comps[b];
        for (size_t i = from.size(); i-- > 0;) {
            index[from[i]] = a;
            comps[a].push_back(from[i]);
        }
        from.clear();
    }

    KxdbMODEL* model;
    Kxtolerances& tol;
    std::vector<KxrPTR<KxdbFACE>> faces;
    std::unordered_map<const KxdbFACE*, int> index;
    std::vector<std::vector<KxdbFACE*>> comps;
    std::vector<KxdbEDGE*> edges;
};

} // namespace

bool KxSplitNonManifoldEdge(KxdbEDGE& edge, KxdbMODEL* model, std::vector<KxdbEDGEuse*>& uses)
{
    const size_t k = edge.Uses().size();
    if (k == 2 && uses.size() == 2)
        return true;
    if (uses.size() < 2 || !uses[0])
        return true;
    KxdbEDGEuse* a = uses[0];
    size_t bi = 1;
    for (size_t i = 1; i < uses.size(); ++i)
        if (uses[i] && uses[i]->Sense() != a->Sense()) {
            bi = i;
            break;
        }
    KxdbEDGEuse* b = uses[bi];
    KxrPTR<KxdbEDGE> pair = CopyEdge(edge, model);
    MoveUse(a, edge, pair.get());
    if (b) {
        MoveUse(b, edge, pair.get());
        a->SetPartner(b);
    }
    pair->SetRepEu(a);
    uses[bi] = nullptr;
    const bool settled = uses.size() + 1 >= k;
    KxdbEDGEuse* stays = nullptr;
    if (settled)
        for (size_t i = 1; i < uses.size(); ++i)
            if (uses[i]) {
                stays = uses[i];
                uses[i] = nullptr;
                break;
            }
    // An array of every use of the edge leaves the edge a pair: the first later use of the other
    // sense stays with the one that stays (a shell that meets itself along the edge stays closed).
    if (stays && uses.size() >= k)
        for (size_t i = 1; i < uses.size(); ++i)
            if (uses[i] && uses[i]->Sense() != stays->Sense()) {
                uses[i] = nullptr;
                break;
            }
    for (size_t i = 1; i < uses.size(); ++i)
        if (uses[i]) {
            KxrPTR<KxdbEDGE> own = CopyEdge(edge, model);
            MoveUse(uses[i], edge, own.get());
            uses[i] = nullptr;
        }
    uses[0] = nullptr;
    return settled;
}

void KxSplitShellAtNonManifoldEdges(KxdbSHELL& shell, KxdbMODEL* model, std::vector<KxrPTR<KxdbSHELL>>& out,
                                    Kxtolerances& tol)
{
    KxshellCOMPONENTS comps(shell, model, tol);
    comps.Run();
    comps.Distribute(shell, out);
}

void KxSeparateBodyVertices(const std::vector<KxdbBODY*>& bodies, KxdbMODEL* model)
{
    std::unordered_map<const KxdbVERTEX*, size_t> owner;
    std::vector<KxdbVERTEX*> shared;
    for (size_t bi = 0; bi < bodies.size(); ++bi) {
        KxtopoWALK walk(*bodies[bi]);
        while (KxdbEDGEuse* eu = walk.NextEu()) {
            if (eu->DegenerateP() || !eu->GetEdge())
                continue;
            for (KxdbVERTEX* v : {eu->GetEdge()->StartVtx(), eu->GetEdge()->EndVtx()}) {
                if (!v)
                    continue;
                const auto [it, added] = owner.emplace(v, bi);
                if (!added && it->second != bi && std::find(shared.begin(), shared.end(), v) == shared.end())
                    shared.push_back(v);
            }
        }
    }
    for (KxdbVERTEX* v : shared)
        v->SplitByBody(model);
}
