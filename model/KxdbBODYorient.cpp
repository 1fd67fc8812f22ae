// Body-wide algorithms: the transform that moves every shared surface, curve
// and vertex once, and the consistent orientation of the faces with the repair of
// seams that cannot be oriented.
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/KxtopoWALK.h"
#include "resources/KxstringTABLE.h"

namespace
{

bool MarkedP(const KxattriLIST& list)
{
    return KxAttriFindRecord(list, KxAttrXformed) != nullptr;
}

void Mark(KxattriLIST& list)
{
    KxAttriAdd(list, KxAttrXformed, KxattriInt, KxattriVALUE::Int(1));
}

// Takes g out of its partner ring; the edge's representative moves on when it was g.
void DetachFromRing(KxdbEDGEuse* g)
{
    // In a ring g, a, b the walk from a stops at b, whose partner is g, and b is linked to a. In a
    // ring of two, next and prev are the same use, which gets a null partner as a ring of one. A
    // use without a partner is left as it is, including its role as representative.
    KxdbEDGEuse* next = g->GetPartner();
    if (!next)
        return;
    KxdbEDGEuse* prev = next;
    // The step limit ends the walk even if the links run in a cycle that never comes back to g.
    for (int guard = 0; prev->GetPartner() && prev->GetPartner() != g && guard < 1 << 20; ++guard)
        prev = prev->GetPartner();
    if (prev->GetPartner() == g)
        prev->SetPartnerLink(next == prev ? nullptr : next);
    g->SetPartnerLink(nullptr);
    if (KxdbEDGE* e = g->GetEdge(); e && e->RepEu() == g)
        e->SetRepEu(prev);
}

} // namespace

// Surfaces, curves and vertices can be reached more than once, so each is marked when moved and
// skipped if met again. The marks may go only after the whole walk, since removing one earlier
// would let a shared entity be transformed twice.
void KxdbBODY::Transform(const KxviewMATRIX& m)
{
    ClearCaches();
    {
        KxtopoWALK walk(*this);
        while (KxdbFACE* f = walk.NextFace())
            if (KxgeomBSPLsrf* s = f->GetSurface(); s && !MarkedP(s->attributes)) {
                s->Transform(m);
                Mark(s->attributes);
            }
        walk.Reset();
        while (KxdbFACE* f = walk.NextFace())
            if (KxgeomBSPLsrf* s = f->GetSurface())
                KxAttriRemove(s->attributes, KxAttrXformed);
    }
    {
        std::vector<KxgeomBSPLcrv*> moved;
        KxtopoWALK walk(*this);
        while (KxdbEDGE* e = walk.NextEdge())
            if (KxgeomBSPLcrv* c = e->Crv(); c && !MarkedP(c->attributes)) {
                c->Transform(m, true);
                Mark(c->attributes);
                moved.push_back(c);
            }
        for (KxgeomBSPLcrv* c : moved)
            KxAttriRemove(c->attributes, KxAttrXformed);
    }
    {
        std::vector<KxdbVERTEX*> moved;
        KxtopoWALK walk(*this);
        while (KxdbVERTEX* v = walk.NextVtx())
            if (!MarkedP(v->Attributes())) {
                double p[3] = {v->Point()[0], v->Point()[1], v->Point()[2]};
                m.XformPts(p, 1, 3, true, false);
                v->SetPoint(p);
                Mark(v->Attributes());
                moved.push_back(v);
            }
        for (KxdbVERTEX* v : moved)
            KxAttriRemove(v->Attributes(), KxAttrXformed);
        walk.EndVtxWalk();
    }
}

// Works shell by shell as a flood fill: the first face keeps its orientation, and each neighbour
// reached over an edge is flipped if needed to agree with the face it was reached from. With fewer
// than two faces in the first shell the stored kind is returned unchanged.
int32_t KxdbBODY::OrientFaces(KxdbMODEL* model)
{
    if (FirstShellFaceCount() < 2)
        return kind;
    bool allClosed = true;
    bool warned = false;
    KxnameTABLE* table = model ? model->NameTable() : nullptr;
    KxpLiter<KxdbSHELL*, KxrefLIST<KxdbSHELL*>> it(shells);
    while (KxdbSHELL* s = it.NextItem()) {
        std::vector<KxdbFACE*> faces;
        {
            KxtopoWALK walk(*s);
            while (KxdbFACE* f = walk.NextFace()) {
                f->mark = 0;
                faces.push_back(f);
            }
        }
        if (faces.empty())
            continue;
        bool closed = true;
        std::vector<KxdbFACE*> stack;
        stack.reserve(faces.size());
        faces.front()->mark = 1;
        stack.push_back(faces.front());
        while (!stack.empty()) {
            KxdbFACE* f = stack.back();
            stack.pop_back();
            // The uses are gathered before the loop below, which changes partner rings and edge
            // links while it runs.
            std::vector<KxdbEDGEuse*> uses;
            {
                KxtopoWALK walk(*f);
                while (KxdbEDGEuse* g = walk.NextEu())
                    uses.push_back(g);
            }
            for (KxdbEDGEuse* g : uses) {
                if (g->DegenerateP())
                    continue;
                KxdbEDGEuse* h = g->GetPartner();
                KxdbFACE* l = h ? h->GetFace() : nullptr;
                // An edge use without a partner, or whose partner lies in no face, is a boundary,
                // so the shell counts as open.
                if (!h || !l) {
                    closed = false;
                    continue;
                }
                // Neighbouring faces agree when they run along their common edge in opposite
                // directions; equal face senses mean that one of them is turned over.
                const bool same = g->FaceSense() == h->FaceSense();
                if (!l->mark) {
                    if (same)
                        l->SwapUV();
                    // Marked when pushed, not when popped, so that a face enters the stack only
                    // once and is never flipped after its orientation is settled.
                    l->mark = 1;
                    stack.push_back(l);
                } else if (same) {
                    // Both faces are settled already, so flipping one could break its agreement
                    // with other neighbours. The edge is split instead: g stays on the old edge
                    // and h moves to a new one between the same vertices. The warning appears once
                    // per call, however many seams are split.
                    if (!warned) {
                        KxGetMsgStream().PutWarningTag().PutText(u"Non-orientable topology").EndLine();
                        warned = true;
                    }
                    KxdbEDGE* old = g->GetEdge();
                    DetachFromRing(g);
                    if (old) {
                        // The new edge gets its own copy of the curve, so that the two edges do
                        // not share one; an edge without a curve is split without one.
                        KxrPTR<KxgeomBSPLcrv> c =
                            old->Crv() ? KxMakeRef<KxgeomBSPLcrv>(*old->Crv()) : KxrPTR<KxgeomBSPLcrv>();
                        KxrPTR<KxdbEDGE> split =
                            KxMakeRef<KxdbEDGE>(old->StartVtx(), old->EndVtx(), c.get(), table);
                        DetachFromRing(h);
                        h->SetEdge(split.get());
                        split->SetRepEu(h);
                        // In a ring of two whose representative was g, detaching g handed that
                        // role to h. As h now belongs to the new edge, the old edge must name g
                        // again.
                        if (old->RepEu() == h)
                            old->SetRepEu(g);
                    }
                    closed = false;
                }
            }
        }
        for (KxdbFACE* f : faces)
            f->mark = 0;
        s->kind = closed ? KxdbSHELL::kClosed : KxdbSHELL::kOpen;
        // One open shell makes the whole body open; shells without faces were skipped above and
        // have no say.
        allClosed = allClosed && closed;
    }
    kind = allClosed ? kClosed : kOpen;
    return kind;
}
