// A frame made from a facet record: the record's layout is the 15 doubles that
// KxFrameFromFacet reads (four corners, then the normal).
#include "model/KxfacetREC.h"

#include "foundation/KxframeREC.h"
#include "foundation/tests/KxtestSUPPORT.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace
{

TEST(KxframeREC, FromFacetRecord)
{
    // The frame reads a facet record as its 15 doubles: four corners, then the normal.
    static_assert(sizeof(KxfacetREC) == 15 * sizeof(double));
    static_assert(offsetof(KxfacetREC, normal) == 12 * sizeof(double));
    KxfacetREC facet{KxfacetREC::Raw{}};
    const double corners[4][3] = {{2, 0, 5}, {2, 3, 5}, {0, 3, 5}, {KxFacetAbsent, 0, 0}};
    std::memcpy(facet.corner, corners, sizeof corners);
    facet.normal[0] = 0;
    facet.normal[1] = 0;
    facet.normal[2] = 1;
    KxframeREC f;
    KxFrameFromFacet(f, &facet.corner[0][0]);
    ExpectVec(f.origin, {2, 0, 5});
    ExpectVec(f.xAxis, {0, 1, 0});
    ExpectVec(f.yAxis, {-1, 0, 0});
    ExpectVec(f.zAxis, {0, 0, 1});
}

} // namespace
