// What the write-and-read-back corpus tests share: the counts of the bodies of a model (faces,
// edges, vertices, closed solids) with the exact volume of the closed ones, the area of every face
// and the model's box.
#pragma once

#include "foundation/KxgeomBOX.h"
#include "foundation/KxthreadPOOL.h"
#include "foundation/Kxtolerances.h"
#include "measure/KxextentSEARCH.h"
#include "measure/KxfaceINTEG.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"

#include <set>

namespace kxwritetest
{

struct Topology {
    int bodies = 0, closed = 0, faces = 0, edges = 0, vertices = 0;
    double volume = 0.0, area = 0.0;
    KxgeomBOX box;
};

// Counts of the bodies of the model's table (not placed: the files here hold no assemblies),
// with the exact volume of the closed ones and the area of every face.
inline Topology Count(KxdbMODEL& model)
{
    Topology t;
    double size = 0.0;
    model.GetSize(size);
    Kxtolerances tol = KxGetTolerances();
    const KxtolCOMPACCscope accuracy(tol, 1e-6);
    KxthreadPOOL pool(true);
    for (int32_t i = 0; i < model.TableCount(); ++i) {
        auto* body = dynamic_cast<KxdbBODY*>(model.EntAt(i));
        if (!body)
            continue;
        ++t.bodies;
        t.closed += body->kind == KxdbBODY::kClosed;
        std::set<const KxdbEDGE*> edges;
        std::set<const KxdbVERTEX*> vertices;
        KxintegMESH mesh(*body, tol);
        KxpLiter<KxdbSHELL*, KxrefLIST<KxdbSHELL*>> shells(body->Shells());
        while (KxdbSHELL* s = shells.NextItem()) {
            double area = 0.0, volume = 0.0;
            KxShellIntegrate(*s, nullptr, 0, size, &area, pool, mesh, tol);
            t.area += area;
            if (body->kind == KxdbBODY::kClosed) {
                KxShellIntegrate(*s, nullptr, 1, size, &volume, pool, mesh, tol);
                t.volume += volume / 3.0;
            }
            KxpLiter<KxdbFACE*, KxrefLIST<KxdbFACE*>> faces(s->Faces());
            while (KxdbFACE* f = faces.NextItem()) {
                ++t.faces;
                KxpLiter<KxdbLOOP*, KxrefLIST<KxdbLOOP*>> loops(f->Loops());
                while (KxdbLOOP* l = loops.NextItem()) {
                    KxpLiter<KxdbEDGEuse*, KxeuRING> uses(l->Ring());
                    while (auto* n = uses.Next())
                        if (KxdbEDGE* e = n->item->GetEdge()) {
                            edges.insert(e);
                            vertices.insert(e->StartVtx());
                            vertices.insert(e->EndVtx());
                        }
                }
            }
        }
        t.edges += static_cast<int>(edges.size());
        t.vertices += static_cast<int>(vertices.size());
    }
    KxModelExtents(model, t.box, nullptr, tol);
    return t;
}

} // namespace kxwritetest
