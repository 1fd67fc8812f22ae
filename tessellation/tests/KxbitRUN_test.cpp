// Runs of set bits in a row of a bit set, walked as strips of grid nodes.
#include "tessellation/KxbitRUN.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{

// The bit set of a pattern of '1' and '0', bit 0 first.
std::vector<uint32_t> Bits(const std::string& pattern)
{
    std::vector<uint32_t> w((pattern.size() + 31) / 32, 0u);
    for (size_t i = 0; i < pattern.size(); ++i)
        if (pattern[i] == '1')
            w[i / 32] |= 1u << (i % 32);
    return w;
}

TEST(KxbitRUN, RunsOfARowAndTheirStripColumns)
{
    struct Case {
        const char* name;
        std::string bits;
        size_t first, count;
        int base;
        std::vector<std::pair<int, int>> runs; // first column, first clear column after
    };
    const Case cases[] = {
        {"empty row", "0000", 0, 4, 0, {}},
        {"one cell", "0100", 0, 4, 0, {{1, 2}}},
        {"two runs", "1101011", 0, 7, 0, {{0, 2}, {3, 4}, {5, 7}}},
        {"row of a larger set", "111100110000", 4, 4, 0, {{2, 4}}},
        {"across a word", std::string(30, '0') + "1111" + std::string(4, '0'), 0, 38, 0, {{30, 34}}},
        {"with a base", "0110", 0, 4, 10, {{1, 3}}},
    };
    for (const Case& c : cases) {
        const std::vector<uint32_t> w = Bits(c.bits);
        KxbitRUN run(w, c.first, c.count, c.base);
        std::vector<std::pair<int, int>> got;
        while (run.FindRun()) {
            got.emplace_back(run.RunStart(), run.RunEnd());
            // Every column of the run and the one after it, twice: above, then below.
            int column = 0, flag = 0, n = 0;
            std::vector<std::pair<int, int>> strip;
            while (run.Next(column, flag))
                strip.emplace_back(column, flag), ++n;
            ASSERT_EQ(n, 2 * (run.RunEnd() - run.RunStart() + 1)) << c.name;
            for (int k = 0; k < n; ++k) {
                EXPECT_EQ(strip[size_t(k)].first, c.base + run.RunStart() + k / 2) << c.name;
                EXPECT_EQ(strip[size_t(k)].second, k % 2 == 0 ? 1 : 0) << c.name;
            }
        }
        EXPECT_EQ(got, c.runs) << c.name;
        EXPECT_FALSE(run.FindRun()) << c.name;
    }
}

TEST(KxbitRUN, SetPReadsOutsideTheWordsAsClear)
{
    const std::vector<uint32_t> w = Bits("101");
    EXPECT_TRUE(KxbitRUN::SetP(w, 0));
    EXPECT_FALSE(KxbitRUN::SetP(w, 1));
    EXPECT_TRUE(KxbitRUN::SetP(w, 2));
    EXPECT_FALSE(KxbitRUN::SetP(w, 64));
}

} // namespace
