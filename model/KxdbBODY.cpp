// Shells and bodies.
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/Kxattri.h"
#include "foundation/KxgeomBOX.h"
#include "model/KxbrepIO.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxholeTABLE.h"
#include "model/KxtopoWALK.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

// ---------------------------------------------------------------------------
// Shell

KxdbSHELL::KxdbSHELL(KxnameTABLE* table, const char16_t* name, int32_t k) : KxdbENTITY(KxdbTypeShell), kind(k)
{
    SetName(table, name);
}

KxdbSHELL::KxdbSHELL() : KxdbENTITY(KxdbTypeShell) {}

KxdbSHELL::KxdbSHELL(const KxdbSHELL& source, KxnameTABLE* table, KxcnvtMAPstack& links)
    : KxdbENTITY(KxdbTypeShell), kind(source.kind)
{
    SetName(table, nullptr);
    KxpLiter<KxdbFACE*, KxrefLIST<KxdbFACE*>> it(source.faces);
    while (KxdbFACE* f = it.NextItem())
        AddFace(new KxdbFACE(*f, table, links), false);
}

void KxdbSHELL::Unlink(KxdbFACE* f)
{
    if (f->GetShell() == this)
        f->SetShell(nullptr);
    if (f->GetShell2() == this)
        f->SetShell2(nullptr);
}

KxdbSHELL::~KxdbSHELL()
{
    KxpLiter<KxdbFACE*, KxrefLIST<KxdbFACE*>> it(faces);
    while (KxdbFACE* f = it.NextItem())
        if (f->RefCount() != 1)
            Unlink(f);
}

void KxdbSHELL::AddFace(KxdbFACE* f, bool check)
{
    f->SetShell(this);
    faces.Append(f);
    if (!check || !ClosedP())
        return;
    kind = kClosed;
    if (body && body->kind == KxdbBODY::kOpen) {
        bool anyOpen = false;
        KxpLiter<KxdbSHELL*, KxrefLIST<KxdbSHELL*>> sit(body->Shells());
        while (KxdbSHELL* s = sit.NextItem())
            anyOpen = anyOpen || s->kind == kOpen;
        if (body->ShellCount() == 1 || !anyOpen)
            body->kind = KxdbBODY::kClosed;
    }
}

bool KxdbSHELL::RemoveFace(KxdbFACE* f)
{
    KxpLiter<KxdbFACE*, KxrefLIST<KxdbFACE*>> it(faces);
    while (auto* n = it.Next())
        if (n->item == f) {
            if (f->RefCount() != 1)
                Unlink(f);
            faces.RemoveNode(n);
            return true;
        }
    return false;
}

void KxdbSHELL::SetFaceOrder(const std::vector<KxdbFACE*>& order)
{
    using Node = KxrefLIST<KxdbFACE*>::Node;
    // The run that is already in order stays where it is.
    int32_t left = faces.Length();
    Node* n = faces.Head();
    size_t k = 0;
    while (left > 0 && k < order.size() && n->item == order[k]) {
        n = n->next;
        --left;
        ++k;
    }
    if (k == order.size())
        return;
    // From there on every face is relinked (or added) at the end, in order.
    std::unordered_map<const KxdbFACE*, Node*> nodeOf;
    for (; left > 0; --left, n = n->next)
        nodeOf.emplace(n->item, n);
    for (; k < order.size(); ++k) {
        KxdbFACE* f = order[k];
        auto it = nodeOf.find(f);
        if (it == nodeOf.end()) {
            f->SetShell(this);
            faces.Append(f);
            continue;
        }
        faces.AppendNode(faces.DetachNode(it->second));
        nodeOf.erase(it);
    }
}

bool KxdbSHELL::ClosedP() const
{
    KxtopoWALK walk(*this);
    while (KxdbEDGEuse* eu = walk.NextEu()) {
        if (eu->DegenerateP())
            continue;
        const KxdbFACE* pf = eu->GetPartnerFace();
        if (!pf || pf->GetShell() != this)
            return false;
    }
    return true;
}

bool KxdbSHELL::TouchesP(const KxdbSHELL& other) const
{
    KxtopoWALK walk(other);
    while (KxdbEDGEuse* eu = walk.NextEu()) {
        if (eu->DegenerateP())
            continue;
        const KxdbFACE* pf = eu->GetPartnerFace();
        if (pf && pf->GetShell() == this)
            return true;
    }
    return false;
}

KxdbFACE* KxdbSHELL::SingleFace() const
{
    return faces.Length() == 1 ? faces.Head()->item : nullptr;
}

bool KxdbSHELL::WriteQrn(KxqrnWRITEctx& ctx) const
{
    bool ok = KxdbENTITY::WriteQrn(ctx);
    ctx.out.WriteI32(kind);
    ok = KxQrnWriteRefsOf<KxdbFACE>(faces, ctx) && ok;
    ok = KxQrnWriteEntRef(body, ctx) && ok;
    return ok && ctx.out.OkP();
}

bool KxdbSHELL::ReadQrn(KxqrnREADctx& ctx)
{
    if (!KxdbENTITY::ReadQrn(ctx) || !KxQrnReadKind(ctx, kind) || !KxQrnReadRefsInto<KxdbFACE>(ctx, faces))
        return false;
    KxdbBODY* b = nullptr;
    if (!KxQrnReadRefAs(ctx, b))
        return false;
    body = b;
    return true;
}

// ---------------------------------------------------------------------------
// Body

KxdbBODY::KxdbBODY(KxdbMODEL* model, const char16_t* name) : KxdbTOPent(KxdbTypeBody, model)
{
    if (model)
        SetName(model->NameTable(), name);
}

KxdbBODY::KxdbBODY(KxdbFACE* face, KxdbMODEL* model, const char16_t* name) : KxdbBODY(model, name)
{
    kind = face->ClosedOnItselfP() ? kClosed : kOpen;
    KxrPTR<KxdbSHELL> shell(new KxdbSHELL(model ? model->NameTable() : nullptr, nullptr, kind));
    shell->AddFace(face, false);
    AddShell(shell.get());
}

KxdbBODY::KxdbBODY(const KxdbBODY& source, KxdbMODEL* model) : KxdbTOPent(KxdbTypeBody, model)
{
    int32_t freeCount = 0;
    // Shared edges and vertices are copied once through the links of this copy's level.
    KxcnvtMAPstack links;
    KxcnvtLEVELscope level(3 * source.CountEdges(freeCount), links);
    KxnameTABLE* table = model ? model->NameTable() : nullptr;
    SetName(table, nullptr);
    SetBlankFlag(source.BlankFlag());
    kind = source.kind;
    KxpLiter<KxdbSHELL*, KxrefLIST<KxdbSHELL*>> it(source.shells);
    while (KxdbSHELL* s = it.NextItem())
        AddShell(new KxdbSHELL(*s, table, links));
    SetColor(source.GetColor());
}

KxdbBODY::KxdbBODY() : KxdbTOPent(KxdbTypeBody, nullptr) {}

KxdbBODY::~KxdbBODY()
{
    kept.reset();
    box.reset();
    KxpLiter<KxdbSHELL*, KxrefLIST<KxdbSHELL*>> it(shells);
    while (KxdbSHELL* s = it.NextItem())
        if (s->GetBody() == this)
            s->SetBody(nullptr);
}

KxdbTOPent* KxdbBODY::Copy(KxdbMODEL* target)
{
    return new KxdbBODY(*this, target);
}

KxdbTOPent* KxdbBODY::FindBySourceId(int32_t number)
{
    return FindPartBySourceId(number) ? this : nullptr;
}

KxdbENTITY* KxdbBODY::FindPartBySourceId(int32_t number) const
{
    int32_t n = 0, node = 0;
    {
        KxtopoWALK walk(*this);
        while (KxdbFACE* f = walk.NextFace())
            if (f->GetSourceTag(n, node) != KxSourceNone && n == number)
                return f;
    }
    {
        KxtopoWALK walk(*this);
        while (KxdbEDGE* e = walk.NextEdge())
            if (e->GetSourceTag(n, node) != KxSourceNone && n == number)
                return e;
    }
    KxpLiter<KxdbSHELL*, KxrefLIST<KxdbSHELL*>> it(shells);
    while (KxdbSHELL* s = it.NextItem())
        if (s->GetSourceTag(n, node) != KxSourceNone && n == number)
            return s;
    return nullptr;
}

int32_t KxdbBODY::FirstShellFaceCount() const
{
    return shells.Head() ? shells.Head()->item->Faces().Length() : -1;
}

int32_t KxdbBODY::FaceCount() const
{
    int32_t n = 0;
    KxpLiter<KxdbSHELL*, KxrefLIST<KxdbSHELL*>> it(shells);
    while (KxdbSHELL* s = it.NextItem())
        n += s->Faces().Length();
    return n;
}

void KxdbBODY::AddShell(KxdbSHELL* s)
{
    s->SetBody(this);
    shells.Append(s);
}

void KxdbBODY::RemoveShell(KxdbSHELL* s)
{
    if (s->GetBody() == this)
        s->SetBody(nullptr);
    KxpLiter<KxdbSHELL*, KxrefLIST<KxdbSHELL*>> it(shells);
    while (auto* n = it.Next())
        if (n->item == s) {
            shells.RemoveNode(n);
            return;
        }
}

void KxdbBODY::ClearShellFaces()
{
    KxpLiter<KxdbSHELL*, KxrefLIST<KxdbSHELL*>> it(shells);
    while (KxdbSHELL* s = it.NextItem()) {
        std::vector<KxdbFACE*> faces;
        KxpLiter<KxdbFACE*, KxrefLIST<KxdbFACE*>> fit(s->Faces());
        while (KxdbFACE* f = fit.NextItem())
            faces.push_back(f);
        for (KxdbFACE* f : faces)
            s->RemoveFace(f);
    }
}

void KxdbBODY::SwapFacesUV()
{
    KxtopoWALK walk(*this);
    while (KxdbFACE* f = walk.NextFace())
        f->SwapUV();
}

void KxdbBODY::ClearCaches()
{
    box.reset();
    kept.reset();
    KxAttriRemove(attributes, "mshIf");
    KxtopoWALK walk(*this);
    while (KxdbLOOP* l = walk.NextLoop())
        l->FreePspaceChain();
}

int32_t KxdbBODY::CountEdges(int32_t& freeCount) const
{
    freeCount = 0;
    int32_t n = 0;
    KxtopoWALK walk(*this);
    while (KxdbEDGE* e = walk.NextEdge()) {
        ++n;
        freeCount += e->FreeP() ? 1 : 0;
    }
    return n;
}

int32_t KxdbBODY::CountVertices() const
{
    int32_t n = 0;
    KxtopoWALK walk(*this);
    while (walk.NextVtx())
        ++n;
    return n;
}

int32_t KxdbBODY::CountEdgeUses() const
{
    int32_t n = 0;
    KxtopoWALK walk(*this);
    while (KxdbLOOP* l = walk.NextLoop())
        n += l->EuCount();
    return n;
}

bool KxdbBODY::HasFreeEdgesP() const
{
    KxtopoWALK walk(*this);
    while (KxdbEDGE* e = walk.NextEdge())
        if (e->FreeP())
            return true;
    return false;
}

void KxdbBODY::CollectFreeEdges(std::vector<KxdbEDGE*>& out) const
{
    KxtopoWALK walk(*this);
    while (KxdbEDGE* e = walk.NextEdge())
        if (e->FreeP())
            out.push_back(e);
}

bool KxdbBODY::AllShellsClosedP() const
{
    KxpLiter<KxdbSHELL*, KxrefLIST<KxdbSHELL*>> it(shells);
    while (KxdbSHELL* s = it.NextItem())
        if (!s->ClosedP())
            return false;
    return true;
}

KxdbFACE* KxdbBODY::SingleFace() const
{
    if (shells.Length() != 1)
        return nullptr;
    return shells.Head()->item->SingleFace();
}

void KxdbBODY::CollectPathAttrParts(std::vector<KxdbENTITY*>& out) const
{
    KxtopoWALK walk(*this);
    while (KxdbFACE* f = walk.NextFace())
        out.push_back(f);
}

bool KxdbBODY::WriteQrn(KxqrnWRITEctx& ctx) const
{
    bool ok = KxdbTOPent::WriteQrn(ctx);
    ctx.out.WriteI32(kind);
    ok = KxQrnWriteRefsOf<KxdbSHELL>(shells, ctx) && ok;
    ctx.out.WriteI32(orientation);
    ctx.out.WriteI32(int32_t(holeTables.size()));
    for (const KxrPTR<KxholeTABLE>& t : holeTables)
        ok = t->Write(ctx) && ok;
    return ok && ctx.out.OkP();
}

bool KxdbBODY::ReadQrn(KxqrnREADctx& ctx)
{
    if (!KxdbTOPent::ReadQrn(ctx) || !KxQrnReadKind(ctx, kind) || !KxQrnReadRefsInto<KxdbSHELL>(ctx, shells))
        return false;
    if (!ctx.in.ReadI32(orientation))
        return false;
    if (ctx.version >= 140) {
        int32_t m = 0;
        if (!KxQrnReadCount(ctx, m, 13 + 4 + 4))
            return false;
        for (int32_t i = 0; i < m; ++i) {
            KxrPTR<KxholeTABLE> t = KxMakeRef<KxholeTABLE>();
            if (!t->Read(ctx, this))
                return false;
            holeTables.push_back(t);
        }
    }
    return true;
}

namespace
{

template <class T> std::vector<T*> Items(const KxgenLIST<T*>& list)
{
    return KxListItems<T>(list);
}

template <class T> bool Contains(const std::vector<T>& v, const T& x)
{
    return std::find(v.begin(), v.end(), x) != v.end();
}

bool ShellHoldsP(const KxdbSHELL* s, const KxdbFACE* f)
{
    KxpLiter<KxdbFACE*, KxrefLIST<KxdbFACE*>> it(s->Faces());
    while (KxdbFACE* g = it.NextItem())
        if (g == f)
            return true;
    return false;
}

} // namespace

int32_t KxdbBODY::RepairLinks()
{
    int32_t fixed = 0;
    std::vector<std::pair<KxdbEDGE*, std::vector<KxdbEDGEuse*>>> usesOf;
    std::vector<KxdbVERTEX*> vertices;
    std::vector<KxdbSHELL*> myShells;
    auto addVertex = [&vertices](KxdbVERTEX* v) {
        if (v && !Contains(vertices, v))
            vertices.push_back(v);
    };
    KxpLiter<KxdbSHELL*, KxrefLIST<KxdbSHELL*>> sit(shells);
    while (KxdbSHELL* s = sit.NextItem())
        myShells.push_back(s);
    for (KxdbSHELL* s : myShells) {
        if (s->GetBody() != this) {
            s->SetBody(this);
            ++fixed;
        }
        KxpLiter<KxdbFACE*, KxrefLIST<KxdbFACE*>> fit(s->Faces());
        while (KxdbFACE* f = fit.NextItem()) {
            if (f->GetShell() != s && f->GetShell2() != s) {
                f->SetShell(s);
                ++fixed;
            }
            KxdbSHELL* s2 = f->GetShell2();
            if (s2 && !(Contains(myShells, s2) && ShellHoldsP(s2, f))) {
                f->SetShell2(nullptr);
                ++fixed;
            }
            KxpLiter<KxdbLOOP*, KxrefLIST<KxdbLOOP*>> lit(f->Loops());
            while (KxdbLOOP* l = lit.NextItem()) {
                if (l->GetFace() != f) {
                    l->SetFace(f);
                    ++fixed;
                }
                KxpLiter<KxdbEDGEuse*, KxeuRING> uit(l->Ring());
                while (auto* n = uit.Next()) {
                    KxdbEDGEuse* eu = n->item;
                    if (eu->GetLoop() != l || eu->GetNode() != n) {
                        eu->SetLoopLink(l, n);
                        ++fixed;
                    }
                    if (eu->DegenerateP()) {
                        KxdbVERTEX* v = eu->GetVertex();
                        addVertex(v);
                        if (v && !Contains(Items(v->DegEus()), eu)) {
                            v->AddDegEu(eu);
                            ++fixed;
                        }
                        if (eu->GetPartner()) {
                            eu->SetPartnerLink(nullptr);
                            ++fixed;
                        }
                    } else if (KxdbEDGE* e = eu->GetEdge()) {
                        auto at = std::find_if(usesOf.begin(), usesOf.end(),
                                               [e](const auto& x) { return x.first == e; });
                        if (at == usesOf.end())
                            usesOf.push_back({e, {eu}});
                        else if (!Contains(at->second, eu)) // a use listed twice is one ring member
                            at->second.push_back(eu);
                        addVertex(e->StartVtx());
                        addVertex(e->EndVtx());
                    } else if (eu->GetPartner()) {
                        eu->SetPartnerLink(nullptr); // a use without edge is in no ring
                        ++fixed;
                    }
                }
            }
        }
    }
    // Partner rings: exactly the uses of the edge, the representative among them.
    for (auto& [e, uses] : usesOf) {
        bool ok = Contains(uses, e->RepEu());
        if (ok) {
            std::vector<KxdbEDGEuse*> seen;
            for (KxdbEDGEuse* m = e->RepEu(); m && !Contains(seen, m); m = m->GetPartner()) {
                if (!Contains(uses, m)) {
                    ok = false;
                    break;
                }
                seen.push_back(m);
            }
            const KxdbEDGEuse* last = seen.empty() ? nullptr : seen.back();
            ok = ok && seen.size() == uses.size() &&
                 (uses.size() == 1 ? last->GetPartner() == nullptr : last->GetPartner() == e->RepEu());
        }
        if (!ok) {
            e->SetRepEu(uses.front());
            for (size_t i = 0; i < uses.size(); ++i)
                uses[i]->SetPartnerLink(uses.size() == 1 ? nullptr : uses[(i + 1) % uses.size()]);
            ++fixed;
        }
    }
    // Vertex lists: an edge or degenerate use is listed at a vertex exactly when it names it.
    for (KxdbVERTEX* v : vertices) {
        std::vector<KxdbEDGE*> listed;
        for (KxdbEDGE* e : Items(v->Edges())) {
            if ((e->StartVtx() != v && e->EndVtx() != v) || Contains(listed, e)) {
                v->RemoveEdge(e);
                ++fixed;
                continue;
            }
            listed.push_back(e);
        }
        std::vector<KxdbEDGEuse*> deg;
        for (KxdbEDGEuse* eu : Items(v->DegEus())) {
            if (eu->GetVertex() != v || Contains(deg, eu)) {
                v->RemoveDegEu(eu);
                ++fixed;
                continue;
            }
            deg.push_back(eu);
        }
    }
    for (auto& [e, uses] : usesOf)
        for (KxdbVERTEX* v : {e->StartVtx(), e->EndVtx()})
            if (v && !Contains(Items(v->Edges()), e)) {
                v->AddEdge(e);
                ++fixed;
            }
    return fixed;
}

namespace
{

// Clears the plain links of one topology entity; the number of links cleared.
int32_t ClearPlainLinks(KxdbENTITY* e)
{
    int32_t n = 0;
    if (auto* eu = dynamic_cast<KxdbEDGEuse*>(e)) {
        n += (eu->GetPartner() ? 1 : 0) + (eu->GetLoop() ? 1 : 0);
        eu->SetPartnerLink(nullptr);
        eu->SetLoopLink(nullptr, nullptr);
    } else if (auto* ed = dynamic_cast<KxdbEDGE*>(e)) {
        n += ed->RepEu() ? 1 : 0;
        ed->SetRepEu(nullptr);
    } else if (auto* v = dynamic_cast<KxdbVERTEX*>(e)) {
        n += v->Edges().Length() + v->DegEus().Length();
        v->ClearLists();
    } else if (auto* l = dynamic_cast<KxdbLOOP*>(e)) {
        n += l->GetFace() ? 1 : 0;
        l->SetFace(nullptr);
    } else if (auto* f = dynamic_cast<KxdbFACE*>(e)) {
        n += (f->GetShell() ? 1 : 0) + (f->GetShell2() ? 1 : 0) + (f->linked ? 1 : 0);
        f->SetShell(nullptr);
        f->SetShell2(nullptr);
        f->linked = nullptr;
    } else if (auto* s = dynamic_cast<KxdbSHELL*>(e)) {
        n += s->GetBody() ? 1 : 0;
        s->SetBody(nullptr);
    }
    return n;
}

} // namespace

int32_t KxBrepSettleLinks(const std::vector<KxdbENTITY*>& read, bool ok)
{
    int32_t n = 0;
    std::vector<const KxdbENTITY*> reached;
    if (ok) {
        for (KxdbENTITY* e : read) {
            auto* body = dynamic_cast<KxdbBODY*>(e);
            if (!body)
                continue;
            n += body->RepairLinks();
            reached.push_back(body);
            KxpLiter<KxdbSHELL*, KxrefLIST<KxdbSHELL*>> sit(body->Shells());
            while (KxdbSHELL* s = sit.NextItem())
                reached.push_back(s);
            KxtopoWALK walk(*body);
            while (KxdbEDGEuse* eu = walk.NextEu()) {
                reached.push_back(eu);
                reached.push_back(eu->GetLoop());
                reached.push_back(eu->GetFace());
                if (KxdbEDGE* ed = eu->GetEdge()) {
                    reached.push_back(ed);
                    reached.push_back(ed->StartVtx());
                    reached.push_back(ed->EndVtx());
                }
                reached.push_back(eu->GetVertex());
            }
            KxtopoWALK faces(*body);
            while (KxdbLOOP* l = faces.NextLoop()) {
                reached.push_back(l);
                reached.push_back(l->GetFace());
            }
        }
        std::sort(reached.begin(), reached.end());
    }
    for (KxdbENTITY* e : read)
        if (!std::binary_search(reached.begin(), reached.end(), e))
            n += ClearPlainLinks(e);
    return n;
}
