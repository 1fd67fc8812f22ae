// Common roots of two implicit cubics.
#include "geometry/KxcubicPAIR.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace
{

// Coefficients x^3, x^2 y, x y^2, y^3, x^2, x y, y^2, x, y, 1.
using Cubic = std::vector<double>;

struct PairCase {
    std::string name;
    Cubic f, g;
    double a, b;
    std::vector<std::pair<double, double>> roots; // distinct expected roots
    bool twice;                                   // each root is reached from both cubics
};

std::vector<PairCase> Cases()
{
    const double r5 = 1.0 / std::sqrt(5.0);
    return {
        // y = x^3 against y = 4x: no y^3 terms, so x and y are exchanged for the
        // elimination; the pairs come back in (x, y) order, each from both cubics.
        {"ExchangedRoles",
         {1, 0, 0, 0, 0, 0, 0, 0, -1, 0},
         {0, 0, 0, 0, 0, 0, 0, -4, 1, 0},
         -10,
         10,
         {{-2, -8}, {0, 0}, {2, 8}},
         true},
        // Two conics (no cubic terms): the degree-7 resultant, pairs unexchanged.
        {"TwoConics",
         {0, 0, 0, 0, 1, 0, 1, 0, 0, -1},
         {0, 0, 0, 0, 0, 0, 0, -2, 1, 0},
         -2,
         2,
         {{-r5, -2 * r5}, {r5, 2 * r5}},
         false},
        // Full cubics: y^3 = x and x^3 = y meet at (0, 0) and (+-1, +-1).
        {"FullCubics",
         {0, 0, 0, 1, 0, 0, 0, -1, 0, 0},
         {1, 0, 0, 0, 0, 0, 0, 0, -1, 0},
         -2,
         2,
         {{-1, -1}, {0, 0}, {1, 1}},
         false},
        // Roots outside the square are not reported.
        {"OutsideTheSquare",
         {1, 0, 0, 0, 0, 0, 0, 0, -1, 0},
         {0, 0, 0, 0, 0, 0, 0, -4, 1, 0},
         -1,
         1,
         {{0, 0}},
         true},
        // Parallel curves y = x^3 and y = x^3 + 0.001 miss each other.
        {"NearMiss", {1, 0, 0, 0, 0, 0, 0, 0, -1, 0}, {1, 0, 0, 0, 0, 0, 0, 0, -1, 0.001}, -2, 2, {}, false},
    };
}

class CubicPair : public ::testing::TestWithParam<PairCase>
{
};

TEST_P(CubicPair, Roots)
{
    const PairCase& c = GetParam();
    Cubic f = c.f, g = c.g;
    double pairs[2 * KxCUBIC_PAIRS_MAX];
    const int n = KxCubicPairRoots(f.data(), g.data(), c.a, c.b, pairs);
    // Every expected root is reported (twice when both cubics reach it), and every
    // reported pair is one of them.
    for (const auto& r : c.roots) {
        int found = 0;
        for (int i = 0; i < n; ++i)
            found +=
                std::fabs(pairs[2 * i] - r.first) < 1e-7 && std::fabs(pairs[2 * i + 1] - r.second) < 1e-7;
        EXPECT_GE(found, c.twice ? 2 : 1) << r.first << ", " << r.second;
    }
    for (int i = 0; i < n; ++i) {
        bool known = false;
        for (const auto& r : c.roots)
            known = known || (std::fabs(pairs[2 * i] - r.first) < 1e-7 &&
                              std::fabs(pairs[2 * i + 1] - r.second) < 1e-7);
        EXPECT_TRUE(known) << pairs[2 * i] << ", " << pairs[2 * i + 1];
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CubicPair, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// The resultant vanishes at the x of every common root.
TEST(CubicPairResultant, RootsAtCommonX)
{
    const double f[10] = {0, 0, 0, 1, 0, 0, 0, -1, 0, 0}; // y^3 - x
    const double g[10] = {1, 0, 0, 0, 0, 0, 0, 0, -1, 0}; // x^3 - y
    double xs[9];
    const int n = KxCubicPairResultant(f, g, -2, 2, xs);
    std::vector<double> v(xs, xs + n);
    std::sort(v.begin(), v.end());
    ASSERT_GE(n, 3);
    EXPECT_NEAR(v.front(), -1, 1e-9);
    EXPECT_NEAR(v.back(), 1, 1e-9);
    EXPECT_TRUE(std::any_of(v.begin(), v.end(), [](double x) { return std::fabs(x) < 1e-9; }));
}

} // namespace
