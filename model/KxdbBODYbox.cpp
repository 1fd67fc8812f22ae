// The body's box (cached, or computed for one draw path) and the analytic
// recognition of its face surfaces.
#include "geometry/KxanalyRECOG.h"
#include "geometry/KxanalySRF.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/KxtopoWALK.h"

#include <algorithm>
#include <memory>

namespace
{

// Two opposite corners are enough to make an axis-aligned box cover b. An empty b is skipped
// because its corners stand for no points.
void Merge(KxgeomBOX& into, const KxgeomBOX& b)
{
    if (b.EmptyP())
        return;
    into.AddPt(b.min);
    into.AddPt(b.max);
}

bool EligibleP(const KxdbFACE& f)
{
    return !f.tiny && !f.bad;
}

// The surface box, unless the edge box is much smaller (a face trimmed far
// inside its surface).
KxgeomBOX SurfaceOrEdgeBox(const KxgeomBOX& a, const KxgeomBOX& b)
{
    // With a surface box of side 10, an edge box of side 5 gives 11 > 10 and the surface box wins;
    // side 4 gives 8.8 and the edge box wins. If one box is empty the other is returned.
    if (!a.EmptyP() && (b.EmptyP() || 2.2 * b.MaxSide() > a.MaxSide()))
        return a;
    return b;
}

void AddFaceEdgeBoxes(const KxdbFACE& f, KxgeomBOX& box)
{
    KxtopoWALK walk(f);
    while (KxdbEDGE* e = walk.NextEdge())
        Merge(box, e->CrvBox());
}

} // namespace

void KxResetRecogniseCounter()
{
    // The counter is incremented before use, so -1 gives the next face number 0.
    KxGetModelHolder().recogniseCounter = -1;
}

// The path matters only with exact, which neither reads nor fills the cache.
KxgeomBOX KxdbBODY::GetBox(bool exact, const KxdrawPATH* path)
{
    if (exact)
        return PathBox(path);
    if (!box) {
        box = std::make_unique<KxgeomBOX>(3);
        if (shells.EmptyP())
            return *box;
        // The first shell's face count only picks the method; the walks below cover the whole
        // body. From 500 faces on vertex points are used, from 5 to 499 edge boxes, and below 5
        // the surface boxes are compared with the edge boxes.
        const int32_t n = FirstShellFaceCount();
        if (n >= 500) {
            KxtopoWALK walk(*this);
            while (KxdbFACE* f = walk.NextFace())
                KxAddFaceVertexPoints(*f, *box);
            return *box;
        }
        KxgeomBOX edges(3);
        {
            KxtopoWALK walk(*this);
            while (KxdbEDGE* e = walk.NextEdge())
                Merge(edges, e->CrvBox());
        }
        if (n >= 5) {
            *box = edges;
            return *box;
        }
        KxgeomBOX faces(3);
        KxtopoWALK walk(*this);
        while (KxdbFACE* f = walk.NextFace())
            if (EligibleP(*f))
                Merge(faces, f->GetBox());
        *box = SurfaceOrEdgeBox(faces, edges);
    }
    return *box;
}

KxgeomBOX KxdbBODY::PathBox(const KxdrawPATH* path) const
{
    KxgeomBOX a(3), b(3);
    int32_t k = 0;
    KxtopoWALK walk(*this);
    KxdbFACE* f = nullptr;
    bool many = false;
    while ((f = walk.NextFace())) {
        if (f->BlankedP(path) || !EligibleP(*f))
            continue;
        const KxgeomBOX sb = f->GetBox();
        if (sb.EmptyP())
            continue;
        // The fifth counted face ends this loop before it is merged. f still points to it, so the
        // loop below starts with that face, while b already holds the edge boxes of the first
        // four.
        if (++k == 5) {
            many = true;
            break;
        }
        Merge(a, sb);
        AddFaceEdgeBoxes(*f, b);
    }
    if (!many)
        return SurfaceOrEdgeBox(a, b);
    // From the fifth face on: edge boxes for up to 500 faces, vertex points beyond.
    for (; f; f = walk.NextFace()) {
        if (f->BlankedP(path) || !EligibleP(*f))
            continue;
        // k enters as 5 and grows with each face handled here, so the 500th face still gets edge
        // boxes and the next one vertex points.
        if (k <= 500) {
            AddFaceEdgeBoxes(*f, b);
            ++k;
        } else {
            KxAddFaceVertexPoints(*f, b);
        }
    }
    return b;
}

void KxdbBODY::RecogniseSurfaces(bool recognise, bool recomputeKind, int32_t onlyFace)
{
    if (recomputeKind)
        kind = HasFreeEdgesP() ? kOpen : kClosed;
    int32_t& counter = KxGetModelHolder().recogniseCounter;
    KxtopoWALK walk(*this);
    while (KxdbFACE* f = walk.NextFace()) {
        // Counted before any test, so a face without a surface uses up a number too, and the
        // numbering runs on from one body to the next.
        ++counter;
        KxgeomBSPLsrf* s = f->GetSurface();
        if (!s)
            continue;
        if (onlyFace != -2) {
            if (counter != onlyFace) {
                s->SetAnalySrf(nullptr, false);
                continue;
            }
            KxGetMsgStream().PutEntity(f).EndLine();
        }
        if (s->analyDone)
            continue;
        KxrPTR<KxanalySRF> form;
        if (recognise) {
            // Written as a negation so that a NaN size is skipped too. A surface skipped here is
            // not marked as examined, so a later call looks at it again.
            if (!(s->CtlptBoxSize() < 10000.0))
                continue;
            form = s->GetAnalySrf(KxGetTolerances(), 0);
        }
        s->SetAnalySrf(form, true);
    }
}
