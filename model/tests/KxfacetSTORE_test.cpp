// The facet store with large blocks (carved from mapped regions, several
// blocks per region): values across block and region boundaries, moving,
// copying and freeing.
#include "foundation/KxbinSTREAM.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxrecFACETS.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace
{

// Values 10 i + k; with fraction, the store keeps doubles.
void Fill(KxfacetSTORE& s, int32_t n, double fraction = 0.0)
{
    for (int32_t i = 0; i < n; ++i) {
        double c[9];
        for (int k = 0; k < 9; ++k)
            c[k] = double(i) * 10.0 + k + (k == 1 ? fraction : 0.0);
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

// A facet whose values all fit a float (what a binary STL holds) with one value changed.
KxfacetREC FloatFacet(int i, int at, double value)
{
    KxfacetREC r;
    const double c[9] = {i + 0.5, -0.25, 3.0, i + 1.0, 0.0, std::ldexp(1.0, 100), -0.0, std::ldexp(1.0, -140),
                         7.0};
    const double n[3] = {0.0, 0.0, -1.0};
    r = KxfacetREC(c, c + 3, c + 6);
    std::memcpy(r.normal, n, sizeof n);
    double v[15];
    std::memcpy(v, &r, sizeof v);
    if (at >= 0)
        v[at] = value;
    std::memcpy(&r, v, sizeof v);
    return r;
}

bool SameBits(const KxfacetREC& a, const KxfacetREC& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(KxfacetSTORE, RecordsReadBackAsStoredInEitherPrecision)
{
    // A store starts in single precision and keeps it while every value fits a float; the first
    // value that does not turns every record to doubles, before and after it, values unchanged.
    struct CASE {
        const char* what;
        int at; // the value changed in record 5 (-1: none)
        double value;
        bool single;
    } const cases[] = {
        {"float values only", -1, 0.0, true},
        {"a double that is no float", 4, 0.1, false},
        {"beyond a float's range", 0, 1e300, false},
        {"below a float's smallest", 8, 1e-50, false},
        {"a quad's 4th corner, a float", 9, 2.0, true},
        {"the largest float", 1, double(FLT_MAX), true},
        {"a 4th corner absent with a double y", 10, 1.0 / 3.0, false},
        {"a normal that is no float", 13, std::sqrt(0.5), false},
        {"infinity is not the absent marker", 2, HUGE_VAL, false},
        {"not a number", 2, NAN, false},
    };
    for (const CASE& c : cases) {
        KxfacetSTORE s(4);
        std::vector<KxfacetREC> want;
        for (int i = 0; i < 11; ++i) {
            want.push_back(FloatFacet(i, i == 5 ? c.at : -1, c.value));
            s.Add(want.back());
            EXPECT_EQ(s.SinglePrecisionP(), c.single || i < 5) << c.what << " " << i;
        }
        EXPECT_EQ(s.RecordBytes(), c.single ? 60u : sizeof(KxfacetREC)) << c.what;
        EXPECT_EQ(s.DoubleRunAt(0) == nullptr, c.single) << c.what;
        for (int i = 0; i < 11; ++i) {
            EXPECT_TRUE(SameBits(s.At(i), want[size_t(i)])) << c.what << " " << i;
        }
        // A copy keeps the precision; the native record is the same either way and reads back the same.
        KxfacetSTORE copy(s);
        EXPECT_EQ(copy.SinglePrecisionP(), c.single) << c.what;
        KxrecFACETS recs;
        recs.Store() = s;
        std::vector<std::byte> bytes;
        KxbinWRITER w{bytes};
        ASSERT_TRUE(recs.Write(w)) << c.what;
        EXPECT_EQ(bytes.size(), 20 + 11 * sizeof(KxfacetREC)) << c.what;
        KxrecFACETS back;
        KxbinREADER in{std::span<const std::byte>(bytes)};
        ASSERT_TRUE(back.Read(in)) << c.what;
        ASSERT_EQ(back.Count(), 11) << c.what;
        EXPECT_EQ(back.Store().SinglePrecisionP(), c.single) << c.what;
        for (int i = 0; i < 11; ++i)
            EXPECT_TRUE(SameBits(back.Store().At(i), want[size_t(i)])) << c.what << " " << i;
    }
}

TEST(KxfacetSTORE, ChangesThatNeedDoublesWidenTheStore)
{
    KxrecFACETS r;
    for (int i = 0; i < 30; ++i)
        r.Store().Add(FloatFacet(i, -1, 0.0));
    // Reversing keeps every value a float.
    r.Reverse();
    EXPECT_TRUE(r.Store().SinglePrecisionP());
    EXPECT_EQ(r.Store().At(3).normal[2], 1.0);
    EXPECT_EQ(r.Store().At(3).corner[2][0], 3.5);
    // A rotation gives doubles: nothing of them is lost.
    const double origin[3] = {0, 0, 0}, zAxis[3] = {0, 0, 1};
    const KxviewMATRIX turn(origin, zAxis, 0.3);
    KxrecFACETS expected;
    for (int i = 0; i < 30; ++i) {
        KxfacetREC f = r.Store().At(i);
        f.Transform(turn);
        expected.Store().Add(f);
    }
    r.Transform(turn);
    EXPECT_FALSE(r.Store().SinglePrecisionP());
    for (int i = 0; i < 30; ++i)
        EXPECT_TRUE(SameBits(r.Store().At(i), expected.Store().At(i))) << i;
    // Freed, the store starts again in single precision.
    r.Store().FreeChunks();
    EXPECT_TRUE(r.Store().SinglePrecisionP());
}

TEST(KxfacetSTORE, LargeBlocksAcrossRegions)
{
    // Block sizes below, at and well above the size that is mapped; 21 blocks
    // span three regions of the larger block sizes (the copy expects nothing).
    // Records in single and in double precision.
    for (const double fraction : {0.0, 0.1})
        for (const int32_t bs : {2000, 2185, 2200, 4096, 16384}) {
            KxfacetSTORE s;
            s.SetBlockSize(bs);
            const int32_t n = bs * 20 + 7;
            s.ExpectRecords(n / 2); // huge pages for the first half at most
            Fill(s, n, fraction);
            EXPECT_EQ(s.SinglePrecisionP(), fraction == 0.0);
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
