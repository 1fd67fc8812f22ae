// Test topology shared by the B-rep tests and the record fuzz target: a closed
// cube built through the API, the list of every entity of a body and its edges and vertices.
#pragma once

#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/Kxtolerances.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/KxqrnRECORD.h"
#include "model/KxtopoWALK.h"

#include <span>

#include <algorithm>
#include <map>
#include <set>
#include <vector>
#include <utility>
#include <vector>

namespace kxtest
{

inline KxrPTR<KxgeomBSPLcrv> Line(const double* a, const double* b)
{
    return KxBsplLineSeg(a, b, 1, 3);
}

inline KxrPTR<KxgeomBSPLsrf> Plane(double size = 1.0)
{
    const double O[3] = {0, 0, 0}, U[3] = {1, 0, 0}, V[3] = {0, 1, 0};
    return KxgeomBSPLsrf::MakeRectangle(O, size, U, size, V);
}

// A use of edge in loop, paired with the edge's earlier use when there is one.
inline KxdbEDGEuse* Use(KxdbEDGE* e, KxdbLOOP* loop, bool along, KxnameTABLE* t)
{
    return new KxdbEDGEuse(e, loop, e->RepEu(), along, t);
}

// A closed cube of side 1 built through the API: one shell, six faces, every
// edge used by two faces in opposite directions.
struct Cube {
    KxdbMODEL model;
    KxdbBODY* body = nullptr;
    std::vector<KxrPTR<KxdbVERTEX>> v;
    std::map<std::pair<int, int>, KxrPTR<KxdbEDGE>> edges;

    std::vector<KxrPTR<KxdbFACE>> faces;

    // check: add the faces with the closure check; intoShell false: faces only; which: the faces
    // made (0 bottom, 1 top, 2 front, 3 back, 4 left, 5 right), each edge made once for them, so a
    // set that does not close has open edges.
    Cube(bool check = true, bool intoShell = true, const std::vector<int>& which = {0, 1, 2, 3, 4, 5})
    {
        KxnameTABLE* t = model.NameTable();
        for (int i = 0; i < 8; ++i) {
            const double p[3] = {double(i & 1), double((i >> 1) & 1), double((i >> 2) & 1)};
            v.emplace_back(new KxdbVERTEX(p, t));
        }
        static constexpr int kFaces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                             {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        body = new KxdbBODY(&model);
        body->kind = KxdbBODY::kOpen;
        KxrPTR<KxdbSHELL> shell(new KxdbSHELL(t, nullptr, KxdbSHELL::kOpen));
        body->AddShell(shell.get());
        for (const int w : which) {
            const auto& f = kFaces[w];
            KxrPTR<KxdbLOOP> loop(new KxdbLOOP(t));
            for (int k = 0; k < 4; ++k) {
                const int a = f[k], b = f[(k + 1) % 4];
                const auto key = std::make_pair(std::min(a, b), std::max(a, b));
                auto& e = edges[key];
                if (!e)
                    e.reset(new KxdbEDGE(
                        v[size_t(key.first)].get(), v[size_t(key.second)].get(),
                        Line(v[size_t(key.first)]->Point(), v[size_t(key.second)]->Point()).get(), t));
                Use(e.get(), loop.get(), a == key.first, t);
            }
            faces.emplace_back(new KxdbFACE(Plane().get(), t, nullptr, loop.get()));
            if (intoShell)
                shell->AddFace(faces.back().get(), check);
        }
    }
};

// Two unit squares folded along their shared edge x = 1, y in [0, 1]: A in the
// plane z = 0 (x, y in [0, 1]), B in the plane x = 1 (y, z in [0, 1]).
struct Fold {
    KxdbMODEL model;
    KxrPTR<KxdbFACE> a, b;
    std::vector<KxrPTR<KxdbEDGE>> edges;

    Fold()
    {
        KxnameTABLE* t = model.NameTable();
        Kxtolerances tol;
        const double P[6][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 0, 1}, {1, 1, 1}};
        std::vector<KxrPTR<KxdbVERTEX>> v;
        for (const auto& p : P)
            v.emplace_back(new KxdbVERTEX(p, t));
        auto edge = [&](int i, int j) {
            edges.emplace_back(
                new KxdbEDGE(v[size_t(i)].get(), v[size_t(j)].get(), Line(P[i], P[j]).get(), t));
            return edges.back().get();
        };
        KxdbEDGE* e01 = edge(0, 1);
        KxdbEDGE* e12 = edge(1, 2);
        KxdbEDGE* e23 = edge(2, 3);
        KxdbEDGE* e30 = edge(3, 0);
        KxdbEDGE* e14 = edge(1, 4);
        KxdbEDGE* e45 = edge(4, 5);
        KxdbEDGE* e52 = edge(5, 2);
        const double O[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1},
                     OB[3] = {1, 0, 0};
        KxrPTR<KxdbLOOP> la(new KxdbLOOP(t)), lb(new KxdbLOOP(t));
        for (KxdbEDGE* e : {e01, e12, e23, e30})
            Use(e, la.get(), true, t);
        a.reset(new KxdbFACE(KxgeomBSPLsrf::MakeRectangle(O, 1, X, 1, Y).get(), t, nullptr, la.get()));
        Use(e14, lb.get(), true, t);
        Use(e45, lb.get(), true, t);
        Use(e52, lb.get(), true, t);
        Use(e12, lb.get(), false, t);
        b.reset(new KxdbFACE(KxgeomBSPLsrf::MakeRectangle(OB, 1, Y, 1, Z).get(), t, nullptr, lb.get()));
        for (KxdbFACE* f : {a.get(), b.get()}) {
            KxtopoWALK walk(*f);
            while (KxdbEDGEuse* eu = walk.NextEu())
                eu->MakePcurve(1e-6, tol);
        }
    }
};

// The distinct edges of a body's edge uses and the vertices at their ends.
struct EdgeSETS {
    std::set<const KxdbEDGE*> edges;
    std::set<const KxdbVERTEX*> vertices;
};

inline EdgeSETS EdgesAndVertices(const KxdbBODY& body)
{
    EdgeSETS out;
    KxtopoWALK walk(body);
    while (KxdbEDGEuse* eu = walk.NextEu())
        if (KxdbEDGE* e = eu->GetEdge()) {
            out.edges.insert(e);
            out.vertices.insert(e->StartVtx());
            out.vertices.insert(e->EndVtx());
        }
    return out;
}

// Every entity of a body, parents before children.
inline std::vector<KxdbENTITY*> Parts(KxdbBODY& body)
{
    std::vector<KxdbENTITY*> out{&body};
    KxpLiter<KxdbSHELL*, KxrefLIST<KxdbSHELL*>> sit(body.Shells());
    while (KxdbSHELL* s = sit.NextItem())
        out.push_back(s);
    KxtopoWALK faces(body);
    while (KxdbFACE* f = faces.NextFace())
        out.push_back(f);
    KxtopoWALK loops(body);
    while (KxdbLOOP* l = loops.NextLoop())
        out.push_back(l);
    KxtopoWALK uses(body);
    while (KxdbEDGEuse* eu = uses.NextEu())
        out.push_back(eu);
    KxtopoWALK edges(body);
    while (KxdbEDGE* e = edges.NextEdge())
        out.push_back(e);
    KxtopoWALK vertices(body);
    while (KxdbVERTEX* v = vertices.NextVtx())
        out.push_back(v);
    return out;
}

inline KxdbENTITY* EmptyLike(const KxdbENTITY* e)
{
    switch (e->TypeCode()) {
    case 11:
        return new KxdbBODY();
    case 21:
        return new KxdbSHELL();
    case 22:
        return new KxdbFACE();
    case 23:
        return new KxdbEDGE();
    case 24:
        return new KxdbEDGEuse();
    case 25:
        return new KxdbLOOP();
    default:
        return new KxdbVERTEX();
    }
}

// Empty entities of the same classes and full names as the parts, in a second
// model, read from the records in bytes one after the other until one fails;
// then the links are settled. Returns how many records were read.
inline size_t ReadParts(const std::vector<KxdbENTITY*>& parts, KxdbMODEL& into,
                        std::span<const std::byte> bytes, int32_t version,
                        std::vector<KxrPTR<KxdbENTITY>>& read)
{
    for (KxdbENTITY* e : parts) {
        read.emplace_back(EmptyLike(e));
        read.back()->SetName(into.NameTable(), e->FullName().c_str());
    }
    KxbinREADER r{bytes};
    KxqrnREADctx rc(r, &into, version);
    rc.SetIdentityPositions();
    size_t n = 0;
    while (n < read.size() && read[n]->ReadQrn(rc) && r.OkP())
        ++n;
    std::vector<KxdbENTITY*> plain;
    for (auto& e : read)
        plain.push_back(e.get());
    KxBrepSettleLinks(plain, n == read.size());
    return n;
}

} // namespace kxtest
