// A square plate 0..4 with a square hole 1..3 (its sheet bulged by bump), and
// the first stages of its meshing: the face grid and the boundary points.
#pragma once

#include "foundation/Kxtolerances.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "tessellation/KxtessEXPORT.h"
#include "tessellation/tests/KxtestPOLYBODY.h"

#include <memory>

namespace kxtest
{

struct HolePLATE : PolyBody {
    Kxtolerances tol;
    std::unique_ptr<KxtessBODY> job;
    explicit HolePLATE(double bump)
        : PolyBody({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {1, 1, 0}, {3, 1, 0}, {3, 3, 0}, {1, 3, 0}})
    {
        Face({0, 1, 2, 3}, {{4, 7, 6, 5}}, false, bump);
        job = KxMeshFaces(*body, 4.0, tol);
    }
    const KxfaceGRID& Grid() const { return job->Grid(0); }
    const KxgeomBSPLsrf& Surface() const { return *faces[0]->GetSurface(); }
};

} // namespace kxtest
