// Chaining of float segments.
#include "geometry/KxfltSEGchain.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

namespace
{

// Builds a segment in the xy plane. The two kind bytes default to 0, the unmarked end, so a case
// names them only when it needs an end to stop a chain.
KxfltSEG Seg(float x0, float y0, float x1, float y1, uint8_t k0 = 0, uint8_t k1 = 0)
{
    KxfltSEG s;
    s.end[0].pt[0] = x0;
    s.end[0].pt[1] = y0;
    s.end[1].pt[0] = x1;
    s.end[1].pt[1] = y1;
    s.end[0].kind = k0;
    s.end[1].kind = k1;
    return s;
}

// Flattens each chain to one number per point so that a table row can state it: (1, 1) gives 11
// and (0, 1) gives 10. The numbers stay unambiguous only while the coordinates are single
// non-negative digits.
std::vector<std::vector<float>> Xs(const std::vector<KxfltCHAIN>& chains)
{
    std::vector<std::vector<float>> out;
    for (const auto& c : chains) {
        out.emplace_back();
        for (const KxfltSEGend* e : c)
            out.back().push_back(e->pt[0] + 10 * e->pt[1]);
    }
    return out;
}

TEST(KxFltPtRelDiff, RelativeAbsoluteAndFloor)
{
    // Equal points give the floor FLT_MIN rather than 0, compared exactly.
    const float a[3] = {1, 2, 3}, b[3] = {1, 2, 3};
    EXPECT_EQ(KxFltPtRelDiff(a, b), FLT_MIN);
    const float z[3] = {0, 0, 0}, w[3] = {0, 0, 1e-3f};
    EXPECT_FLOAT_EQ(KxFltPtRelDiff(z, w), 1e-3f); // one value below the smallest normal: absolute
    // |2 - 3| / 2 = 0.5; dividing by the second point's 3 would give a third, so swapping the
    // arguments changes the result.
    const float p[3] = {2, 1, 1}, q[3] = {3, 1, 1};
    EXPECT_FLOAT_EQ(KxFltPtRelDiff(p, q), 0.5f); // relative to the first point
}

struct ChainCase {
    const char* name;
    std::vector<KxfltSEG> segs;
    std::vector<std::vector<float>> chains; // x + 10 y of each point
};

void PrintTo(const ChainCase& c, std::ostream* os)
{
    *os << c.name;
}

class KxChainFltSegsTable : public ::testing::TestWithParam<ChainCase>
{
};

// Compares the number of chains, their order and their direction. Exact float comparison works
// because the coordinates are small integers.
TEST_P(KxChainFltSegsTable, Chains)
{
    std::vector<KxfltCHAIN> out;
    KxChainFltSegs(GetParam().segs, out);
    EXPECT_EQ(Xs(out), GetParam().chains);
}

// A chain lists one point more than it has segments and may run against the input: the open
// polyline comes out as 3, 2, 1, 0. A closed chain repeats its first point at the end. Of two
// unmarked copies the later one survives, hence 0, 1 for the reversed pair. The isolated point
// leaves one empty chain, not an empty list.
INSTANTIATE_TEST_SUITE_P(
    Cases, KxChainFltSegsTable,
    ::testing::Values(
        ChainCase{"SingleSegment", {Seg(0, 0, 1, 0)}, {{1, 0}}},
        ChainCase{"ReversedCopyDropped", {Seg(0, 0, 1, 0), Seg(1, 0, 0, 0)}, {{0, 1}}},
        ChainCase{"MarkedCopyKept", {Seg(0, 0, 1, 0, 2, 2), Seg(0, 0, 1, 0)}, {{1, 0}}},
        ChainCase{"OpenPolyline", {Seg(1, 0, 2, 0), Seg(0, 0, 1, 0), Seg(2, 0, 3, 0)}, {{3, 2, 1, 0}}},
        ChainCase{"ClosedSquare",
                  {Seg(0, 0, 1, 0), Seg(1, 0, 1, 1), Seg(1, 1, 0, 1), Seg(0, 1, 0, 0)},
                  {{0, 10, 11, 1, 0}}},
        ChainCase{
            "ZeroLengthAtJointConsumed", {Seg(0, 0, 1, 0), Seg(1, 0, 1, 0), Seg(1, 0, 2, 0)}, {{2, 1, 1, 0}}},
        ChainCase{"StopAtMarkedEnd", {Seg(0, 0, 1, 0, 0, 2), Seg(1, 0, 2, 0)}, {{1, 0}, {2, 1}}},
        ChainCase{"IsolatedPointEmptied", {Seg(5, 5, 5, 5)}, {{}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KxfltSEG, ChainStopRules)
{
    const int objA = 0, objB = 0, objC = 0;
    // The objects are told apart by address only, since all three hold 0.
    const KxfltSEGpair holds{&objA, &objB}, other{&objB, nullptr};
    struct Case {
        uint8_t kindA, kindO;
        const KxfltSEGpair* bA;
        const KxfltSEGpair* bO;
        const void* aO;
        bool stop;
    } cases[] = {
        {0, 2, &holds, nullptr, nullptr, false}, // plain end
        {2, 0, &holds, nullptr, nullptr, true},  // stop bit
        {4, 4, &holds, &holds, nullptr, false},  // linked through the same object
        {4, 0, &holds, &other, nullptr, true},   // the other end lacks the stop bit
        {4, 2, &holds, &other, &objA, false},    // the other end's A held by our B object
        {4, 2, &holds, &other, &objC, true},     // held by another object
    };
    // End 0 is the one asked and end 1 is the other end. The first row shows that a stop bit on
    // the other end alone does not stop the chain at end 0.
    for (const auto& c : cases) {
        KxfltSEG s = Seg(0, 0, 1, 0, c.kindA, c.kindO);
        s.end[0].refB = c.bA;
        s.end[1].refB = c.bO;
        s.end[1].refA = c.aO;
        EXPECT_EQ(s.ChainStopP(0), c.stop) << int(c.kindA) << " " << int(c.kindO);
    }
}

} // namespace
