// Split values through the holes of a face, added to the mesh information of
// its surface before the face is tessellated on a grid.
#pragma once

#include <functional>

class KxdbFACE;
class KxdbLOOP;
class KxmeshINFO;

// The mesh information's AddHoleSplits: puts split values through the inner
// loops of the face (every loop after the first, the outer one, in ring order)
// so that grid lines cross its holes. Loops marked as of zero area (or those
// leftOut names, when given), loops
// without parameter-space curves and loops already crossed by a split value
// (within the middle 7/8 of their box, KxmeshINFO::SplitInBoxP) are passed
// over. The boxes' u ranges and v ranges, each shrunk by 1/16 of its length at
// both ends, are merged into intervals (a range overlapping an earlier interval
// narrows it to their common part); the direction with fewer intervals gets
// one split value in the middle of each (on equal counts v, unless the
// surface's u range is the longer). Builds the loops' parameter-space chains;
// a loop whose pcurves no chain takes is boxed by their control points.
void KxMeshInfoAddHoleSplits(KxmeshINFO& info, KxdbFACE& face,
                             const std::function<bool(const KxdbLOOP&)>& leftOut = nullptr);
