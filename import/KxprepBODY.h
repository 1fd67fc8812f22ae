// Preparation of an imported body before it joins the model: edge curves
// snapped onto their vertices, loop vertex chains checked, a pcurve on every
// edge use, every loop closed in parameter space, loops oriented, faces left
// without loops removed. A face that cannot be brought into that state is
// flagged failed (KxdbFACE::bad): tessellation and display skip it, its
// pcurves are freed, and with a report stream it is named there.
#pragma once

#include <cstddef>
#include <cstdint>

class KxbsplKNOTS;
class KxdbBODY;
class KxdbEDGE;
class KxdbENTITY;
class KxgeomBSPLsrf;
class KxmsgSTREAM;
class Kxtolerances;

// What the reader of the import knows about it.
struct KxprepIMPORT {
    int32_t producer = 0;          // producing-system code; 1 merges close loop vertices
    bool naturalLoops = false;     // the reader already gave faces their natural loops
    bool cleanInput = false;       // no degenerate-edge removal and no final face removal
    KxmsgSTREAM* report = nullptr; // the per-face repair notes go here (null: none)
    // Bodies with at least this many faces to orient spread the orientation over the thread
    // pool; smaller ones orient inline (the pool's start-up would cost more than it gains). The
    // import merge takes it from the translator options (ImportParallelFaces).
    size_t parallelFaces = kParallelFaces;

    static constexpr size_t kParallelFaces = 64;
};

// 0 when the body survives, 4 when it lost all its shells (the merge drops it).
// sourceTag: the reader's file type (0 IGES, 1 STEP, 2 VDA-FS, 3 ACIS,
// 4 Parasolid XT, 7 VRML); ACIS bodies skip the loop vertex checks.
int KxPrepareBodyLoops(KxdbBODY& body, int sourceTag, Kxtolerances& tol, const KxprepIMPORT& import);

// The one entry the import merge calls for every body it adds to the model.
int KxPrepareImportedBody(KxdbBODY& body, int sourceTag, Kxtolerances& tol, const KxprepIMPORT& import);

// The edge's curve turned round when it runs from the end vertex to the start vertex, as the
// preparation's first step turns every edge's curve.
void KxOrientEdgeCurve(KxdbEDGE& e, const Kxtolerances& tol);

// The surface's parameters put in proportion to its control rows (u onto [0, su], v onto
// [0, sv], KxgeomBSPLsrf::UVScaleFactors), as the preparation gives every face that comes without
// pcurves; a surface of degree 1 both ways keeps its own. map, when given, receives the change:
// u' = map[0] u + map[1], v' = map[2] v + map[3]. False when nothing was changed.
bool KxScaleSrfParams(KxgeomBSPLsrf& srf, double* map);

// Where a closed direction is re-seamed on attempt 0..3: at 40, 60, 18 and 85 %
// of the range, moved onto a nearby knot.
double KxSeamParam(const KxbsplKNOTS& knots, int attempt);

// True when every row of control points along dir (0 u, 1 v) starts and ends
// within the squared tolerance.
bool KxClosedNetP(const KxgeomBSPLsrf& srf, int dir, double sqTol);
