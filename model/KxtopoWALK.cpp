#include "model/KxtopoWALK.h"

#include "foundation/KxgeomBOX.h"

KxtopoWALK::KxtopoWALK(const KxdbBODY& b) : body(&b), shellIter(b.Shells()) {}

KxtopoWALK::KxtopoWALK(const KxdbSHELL& shell) : faceIter(shell.Faces()) {}

KxtopoWALK::KxtopoWALK(const KxdbFACE& face) : loopIter(face.Loops()) {}

KxtopoWALK::~KxtopoWALK()
{
    EndEdgeWalk();
    EndVtxWalk();
}

KxdbFACE* KxtopoWALK::NextFace()
{
    for (;;) {
        if (KxdbFACE* f = faceIter.NextItem())
            return f;
        if (!body)
            return nullptr;
        KxdbSHELL* s = shellIter.NextItem();
        if (!s)
            return nullptr;
        faceIter.Init(s->Faces().Head());
    }
}

KxdbLOOP* KxtopoWALK::NextLoop()
{
    for (;;) {
        if (KxdbLOOP* l = loopIter.NextItem())
            return l;
        KxdbFACE* f = NextFace();
        if (!f)
            return nullptr;
        loopIter.Init(f->Loops().Head());
    }
}

KxdbEDGEuse* KxtopoWALK::NextEu()
{
    for (;;) {
        if (KxdbEDGEuse* eu = euIter.NextItem())
            return eu;
        KxdbLOOP* l = NextLoop();
        if (!l)
            return nullptr;
        euIter.Init(l->Ring().Head());
    }
}

KxdbEDGE* KxtopoWALK::NextEdge()
{
    while (KxdbEDGEuse* eu = NextEu()) {
        KxdbEDGE* e = eu->GetEdge();
        if (eu->DegenerateP() || !e || e->visited)
            continue;
        edgeRecord.push_back(e);
        e->visited = 1;
        return e;
    }
    return nullptr;
}

KxdbVERTEX* KxtopoWALK::NextVtx()
{
    while (KxdbEDGEuse* eu = NextEu()) {
        if (eu->DegenerateP() || !eu->GetEdge())
            continue;
        KxdbVERTEX* v = eu->StartVtx();
        if (!v || v->visited)
            v = eu->EndVtx();
        if (!v || v->visited)
            continue;
        vtxRecord.push_back(v);
        v->visited = 1;
        return v;
    }
    return nullptr;
}

void KxtopoWALK::Reset()
{
    if (body) {
        shellIter.Reset();
        faceIter.Init(nullptr);
    } else {
        faceIter.Reset();
    }
    loopIter.Init(nullptr);
    euIter.Init(nullptr);
}

void KxtopoWALK::EndEdgeWalk() noexcept
{
    for (KxdbEDGE* e : edgeRecord)
        e->visited = 0;
    edgeRecord.clear();
    edgeRecord.shrink_to_fit();
}

void KxtopoWALK::EndVtxWalk() noexcept
{
    for (KxdbVERTEX* v : vtxRecord)
        v->visited = 0;
    vtxRecord.clear();
    vtxRecord.shrink_to_fit();
}

// ---------------------------------------------------------------------------

KxloopCRVwalk::KxloopCRVwalk(const KxdbLOOP& loop) : euIter(loop.Ring()) {}

KxgeomBSPLcrv* KxloopCRVwalk::Next()
{
    for (;;) {
        if (KxgeomBSPLcrv* c = crvIter.NextItem())
            return current = c;
        KxdbEDGEuse* eu = euIter.NextItem();
        if (!eu)
            return current = nullptr;
        crvIter.Init(eu->Pcurves().Head());
    }
}

namespace
{

// The items of a counted list in order.
template <class T> std::vector<T> ListItems(const KxrefLIST<T>& list)
{
    std::vector<T> out;
    KxpLiter<T, KxrefLIST<T>> it(list);
    while (T x = it.NextItem())
        out.push_back(x);
    return out;
}

} // namespace

std::vector<KxdbSHELL*> KxBodyShells(const KxdbBODY& body)
{
    return ListItems(body.Shells());
}

std::vector<KxdbFACE*> KxShellFaces(const KxdbSHELL& shell)
{
    return ListItems(shell.Faces());
}

std::vector<KxdbFACE*> KxBodyFaces(const KxdbBODY& body)
{
    std::vector<KxdbFACE*> faces;
    KxtopoWALK walk(body);
    while (KxdbFACE* f = walk.NextFace())
        faces.push_back(f);
    return faces;
}

std::vector<KxdbLOOP*> KxFaceLoops(const KxdbFACE& face)
{
    return ListItems(face.Loops());
}

std::vector<KxdbEDGEuse*> KxLoopUses(const KxdbLOOP& loop)
{
    std::vector<KxdbEDGEuse*> uses;
    KxpLiter<KxdbEDGEuse*, KxeuRING> it(loop.Ring());
    while (KxdbEDGEuse* eu = it.NextItem())
        uses.push_back(eu);
    return uses;
}

void KxAddFaceVertexPoints(const KxdbFACE& face, KxgeomBOX& box)
{
    KxtopoWALK walk(face);
    while (KxdbEDGEuse* eu = walk.NextEu()) {
        if (const KxdbVERTEX* v = eu->StartVtx())
            box.AddPt(v->Point());
        if (const KxdbVERTEX* v = eu->EndVtx())
            box.AddPt(v->Point());
    }
}

std::vector<KxdbLOOP*> KxLoopPtrs(const std::vector<KxrPTR<KxdbLOOP>>& loops)
{
    std::vector<KxdbLOOP*> out;
    out.reserve(loops.size());
    for (const auto& l : loops)
        out.push_back(l.get());
    return out;
}
