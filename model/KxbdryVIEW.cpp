// Face loops as boundary views (see KxbdryVIEW.h).
#include "model/KxbdryVIEW.h"

#include "model/KxdbBREP.h"

// Walks the ring of edge uses of each loop and copies sense, curve, seam flag and end points into
// a plain view; a use with no edge or start vertex still gets its entry.
KxbdryLOOPS KxBdryOfLoops(const std::vector<KxdbLOOP*>& loops)
{
    KxbdryLOOPS out;
    for (const KxdbLOOP* l : loops) {
        if (!l)
            continue;
        KxbdryLOOP& view = out.loops.emplace_back();
        KxpLiter<KxdbEDGEuse*, KxeuRING> it(l->Ring());
        while (KxdbEDGEuse* eu = it.NextItem()) {
            KxbdryUSE u;
            u.sense = eu->Sense();
            if (const KxdbEDGE* e = eu->GetEdge()) {
                u.crv = e->Crv();
                u.seam = e->SeamP();
                // The null test keeps an edge without vertices from counting as closed, since two
                // null ends compare equal.
                u.closed = e->StartVtx() && e->StartVtx() == e->EndVtx();
            }
            const KxdbVERTEX* s = eu->StartVtx();
            u.startVtx = s;
            u.endVtx = eu->EndVtx();
            if (s) {
                u.start[0] = s->Point()[0];
                u.start[1] = s->Point()[1];
                u.start[2] = s->Point()[2];
            }
            view.uses.push_back(u);
        }
    }
    return out;
}
