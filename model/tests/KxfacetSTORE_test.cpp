// The facet store with large blocks (carved from mapped regions, several
// blocks per region): values across block and region boundaries, moving,
// copying and freeing.
#include "model/KxrecFACETS.h"

#include <gtest/gtest.h>

#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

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
        const KxfacetREC r = s.At(i);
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

TEST(KxfacetSTORE, RegionTailsTakeNoMemory)
{
    // Where a block does not follow its predecessor, the predecessor ended its
    // region: the space behind it, which no block will use, must take no memory
    // (a big reader's store expects many records, so its regions are in huge pages).
    const long page = ::sysconf(_SC_PAGESIZE);
    const int32_t bs = 10000; // no number of blocks fills whole huge pages
    KxfacetSTORE s;
    s.SetBlockSize(bs);
    s.ExpectRecords(int64_t(bs) * 40);
    Fill(s, bs * 20);
    int tails = 0;
    for (int32_t b = 0; b + 1 < 20; ++b) {
        const auto end = reinterpret_cast<uintptr_t>(s.SlotAddress((b + 1) * bs - 1) + s.RecordBytes());
        if (end == reinterpret_cast<uintptr_t>(s.SlotAddress((b + 1) * bs)))
            continue;
        const uintptr_t next = (end + uintptr_t(page) - 1) & ~(uintptr_t(page) - 1);
        unsigned char resident = 0;
        // ENOMEM: the block ends the mapping, which is as good.
        if (::mincore(reinterpret_cast<void*>(next), size_t(page), &resident) == 0) {
            ++tails;
            EXPECT_EQ(resident & 1, 0) << "behind block " << b;
        }
    }
    EXPECT_GT(tails, 0);
}

} // namespace
