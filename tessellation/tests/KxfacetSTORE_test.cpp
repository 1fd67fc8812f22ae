// The facet store with large blocks (carved from mapped regions, several
// blocks per region): values across block and region boundaries, moving,
// copying and freeing.
#include "tessellation/KxrecFACETS.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{

void Fill(KxfacetSTORE& s, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        double c[9];
        for (int k = 0; k < 9; ++k)
            c[k] = double(i) * 10.0 + k;
        const double normal[3] = {double(i), -1.0, 0.5};
        ASSERT_TRUE(s.AddFacet(c, 3, i % 3 ? normal : nullptr));
    }
}

void ExpectValues(const KxfacetSTORE& s, int32_t n)
{
    ASSERT_EQ(s.Count(), n);
    for (int32_t i = 0; i < n; ++i) {
        const KxfacetREC& r = s.At(i);
        ASSERT_EQ(r.corner[0][0], double(i) * 10.0) << i;
        ASSERT_EQ(r.corner[2][2], double(i) * 10.0 + 8) << i;
        ASSERT_TRUE(r.TriangleP()) << i;
        ASSERT_EQ(r.HasNormalP(), i % 3 != 0) << i;
        if (r.HasNormalP()) {
            ASSERT_EQ(r.normal[0], double(i)) << i;
        }
    }
}

TEST(KxfacetSTORE, LargeBlocksAcrossRegions)
{
    // Block sizes below, at and well above the size that is mapped; 21 blocks
    // span three regions of the larger block sizes (the copy expects nothing).
    for (const int32_t bs : {2000, 2185, 2200, 4096, 16384}) {
        KxfacetSTORE s;
        s.SetBlockSize(bs);
        const int32_t n = bs * 20 + 7;
        s.ExpectRecords(n / 2); // huge pages for the first half at most
        Fill(s, n);
        ExpectValues(s, n);
        EXPECT_EQ(s.Capacity(), bs * 21);

        KxfacetSTORE copy(s);
        KxfacetSTORE moved;
        moved.MoveFrom(s);
        EXPECT_EQ(s.Count(), 0);
        ExpectValues(moved, n);
        ExpectValues(copy, n);
        Fill(s, 5); // a store moved from starts afresh
        ExpectValues(s, 5);

        moved.FreeChunks();
        EXPECT_EQ(moved.Count(), 0);
        EXPECT_EQ(moved.Capacity(), 0);
        Fill(moved, bs + 1);
        ExpectValues(moved, bs + 1);
        copy = moved;
        ExpectValues(copy, bs + 1);
    }
}

} // namespace
