#include "foundation/KxcomputeWALK.h"

#include "foundation/KxgeomBOX.h"
#include "foundation/KxviewMATRIX.h"

#include <gtest/gtest.h>

namespace
{

TEST(KxcomputePTSbbox, AddsTransformedPointsToTheBox)
{
    const double p[6] = {0, 0, 0, 1, 2, 3};
    KxviewMATRIX t(10, 0, 0);
    KxgeomBOX box;
    KxcomputePTSbbox w(p, 3, true, 2, 3, &t, &box);
    w.Compute();
    EXPECT_EQ(box.min[0], 10);
    EXPECT_EQ(box.max[0], 11);
    EXPECT_EQ(box.max[2], 3);
    // The source points are not changed.
    EXPECT_EQ(p[3], 1);

    // Old contents stay: the walk only adds.
    KxgeomBOX kept;
    const double far[3] = {-5, -5, -5};
    kept.AddPt(far);
    KxcomputePTSbbox w2(p, 3, int64_t{24}, 2, true, &kept);
    w2.Compute();
    EXPECT_EQ(kept.min[0], -5);
    EXPECT_EQ(kept.max[2], 3);

    // Homogeneous points given with a stride in doubles.
    const double h[8] = {2, 2, 2, 2, 6, 6, 6, 3};
    KxgeomBOX hb;
    KxcomputePTSbbox w3(h, 4, false, 2, 4, &hb);
    w3.Compute();
    EXPECT_EQ(hb.min[0], 1);
    EXPECT_EQ(hb.max[0], 2);
}

} // namespace
