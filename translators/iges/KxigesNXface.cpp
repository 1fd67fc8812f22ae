/*
 * Tests the face's topology first and asks for the analytic form of its surface only once the
 * single loop has passed.
 */
#include "translators/iges/KxigesNXface.h"

#include <vector>

#include "geometry/KxanalySRF.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxgenLIST.h"
#include "model/KxdbBREP.h"

bool KxIgesNxDummyFaceP(const KxdbFACE& face, Kxtolerances& tol)
{
    const std::vector<KxdbLOOP*> loops = KxListItems<KxdbLOOP>(face.Loops());
    if (loops.size() != 1 || !loops.front())
        return false;
    int real = 0;
    auto it = loops.front()->EuIterator();
    while (const KxdbEDGEuse* eu = it.NextItem()) {
        // Skipped before the edge lookup, so a degenerate use neither rejects the face nor counts
        // towards real.
        if (eu->DegenerateP())
            continue;
        const KxdbEDGE* edge = eu->GetEdge();
        if (!edge || !edge->SeamP())
            return false;
        ++real;
    }
    const KxgeomBSPLsrf* srf = face.GetSurface();
    // A loop with no uses, or degenerate ones alone, gets here with real at 0.
    if (real == 0 || !srf)
        return false;
    const KxrPTR<KxanalySRF> form = srf->GetAnalySrf(tol, 0);
    return form && (form->kind == KxanalySRF::KIND_SPHERE || form->kind == KxanalySRF::KIND_TORUS);
}
