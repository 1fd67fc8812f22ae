/*
 * Checks that the grid gives each new point the next index and returns the stored index for a
 * point that matches in every coordinate. FindOrAddPt both searches and stores, so the expected
 * indices depend on the order of the calls, and each test or case starts with its own grid.
 * Hand-made cases fix the match rule, a regular lattice checks lookups across cell borders, and
 * random clusters are compared with a plain search over all stored points. The last test covers
 * refused input and an empty box.
 */
#include "geometry/KxptBUCKETgrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

namespace
{

// Two opposite corners are enough to span the cube.
KxgeomBOX Box(double lo, double hi)
{
    KxgeomBOX b(3);
    const double a[3] = {lo, lo, lo}, c[3] = {hi, hi, hi};
    b.AddPt(a);
    b.AddPt(c);
    return b;
}

// p is stored first, then q is looked up; same tells whether q must merge into p.
struct MergeCase {
    const char* name;
    KxmergeSETTINGS merge;
    double p[3];
    double q[3];
    bool same;
};

TEST(KxptBUCKETgrid, MatchRulePerCoordinate)
{
    // In the relative cases the allowed difference grows with the coordinate: near 1000 it is
    // about 0.001, so 0.0009 merges and 0.002 does not. Near zero a floor of 1e-10 takes over,
    // which lets 5e-11 merge.
    const MergeCase cases[] = {
        {"absolute, every coordinate within", {0, 0.01}, {1, 1, 1}, {1.009, 0.991, 1.009}, true},
        {"absolute, one coordinate beyond", {0, 0.01}, {1, 1, 1}, {1.0, 1.0, 1.011}, false},
        // Euclidean distance 0.0156 > 0.01, yet every coordinate matches.
        {"absolute, Euclidean beyond", {0, 0.01}, {1, 1, 1}, {1.009, 1.009, 1.009}, true},
        {"absolute zero still merges the same point", {0, 0.0}, {2, 3, 4}, {2, 3, 4}, true},
        {"absolute zero keeps close points apart", {0, 0.0}, {2, 3, 4}, {2, 3, 4.0000001}, false},
        {"relative to the coordinate", {1, 1e-6}, {1000, 0, 0}, {1000.0009, 0, 0}, true},
        {"relative, too far", {1, 1e-6}, {1000, 0, 0}, {1000.002, 0, 0}, false},
        {"relative floor near zero", {1, 1e-6}, {0, 0, 0}, {5e-11, 0, 0}, true},
        {"point outside the box", {0, 0.01}, {50, 50, 50}, {50.005, 50, 50}, true},
    };
    for (const MergeCase& c : cases) {
        KxptBUCKETgrid g(Box(0, 10), 100, c.merge);
        // Starts as true so that the check below proves the call wrote false.
        bool found = true;
        EXPECT_EQ(g.FindOrAddPt(c.p, found), 0) << c.name;
        EXPECT_FALSE(found) << c.name;
        const int32_t i = g.FindOrAddPt(c.q, found);
        EXPECT_EQ(found, c.same) << c.name;
        EXPECT_EQ(i, c.same ? 0 : 1) << c.name;
    }
}

TEST(KxptBUCKETgrid, MatchesAcrossCellBordersAndKeepsOrder)
{
    // Many points on a grid of spacing 1, each looked up again with a small offset that may
    // cross the border of its cell.
    const int n = 20;
    KxptBUCKETgrid g(Box(0, n), n * n * n, {0, 0.1});
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) {
                const double p[3] = {double(i), double(j), double(k)};
                // k runs fastest, so point (1, 2, 3) gets index (1 * 20 + 2) * 20 + 3 = 443. The
                // spacing of 1 is far above the match width, so no two lattice points merge.
                EXPECT_EQ(g.FindOrAddPt(p), (i * n + j) * n + k);
            }
    std::mt19937 rng(7);
    // Below the width of 0.1, so the lattice point always matches, while its neighbours stay at
    // least 0.91 away and the answer is unique.
    std::uniform_real_distribution<double> d(-0.09, 0.09);
    std::uniform_int_distribution<int> c(0, n - 1);
    for (int t = 0; t < 2000; ++t) {
        const int i = c(rng), j = c(rng), k = c(rng);
        const double p[3] = {i + d(rng), j + d(rng), k + d(rng)};
        bool found = false;
        ASSERT_EQ(g.FindOrAddPt(p, found), (i * n + j) * n + k);
        ASSERT_TRUE(found);
    }
    // The 2000 lookups must not have added a point.
    EXPECT_EQ(g.PointCount(), n * n * n);
    KxbasicARRAY<double> out;
    g.TakePts(out);
    EXPECT_EQ(out.Count(), 3 * n * n * n);
    // The coordinates come out flat, three per point in index order.
    EXPECT_EQ(out[3 * 1 + 2], 1.0); // point 1 = (0, 0, 1)
    // Taking the points leaves the grid empty.
    EXPECT_EQ(g.PointCount(), 0);
}

TEST(KxptBUCKETgrid, LatestMatchWinsAndWideToleranceMergesAll)
{
    KxptBUCKETgrid g(Box(0, 1), 10, {0, 0.5});
    // a and b are 0.6 apart and stay separate at width 0.5, but c is 0.3 from both.
    const double a[3] = {0, 0, 0}, b[3] = {0.6, 0, 0}, c[3] = {0.3, 0, 0};
    EXPECT_EQ(g.FindOrAddPt(a), 0);
    EXPECT_EQ(g.FindOrAddPt(b), 1);
    EXPECT_EQ(g.FindOrAddPt(c), 1); // both match: the one stored last

    KxptBUCKETgrid all(Box(0, 1), 10, {0, 5.0});
    for (const double* p : {a, b, c})
        EXPECT_EQ(all.FindOrAddPt(p), 0);
}

TEST(KxptBUCKETgrid, AgreesWithAPairwiseSearch)
{
    // Clustered random points, some far outside the box, under both rules: the grid must give
    // what a search over every stored point gives (the last stored match, else a new point).
    const KxmergeSETTINGS rules[] = {{0, 0.05}, {1, 1e-3}};
    for (const KxmergeSETTINGS& rule : rules) {
        // The same seed for each rule, so both see the same sequence of points.
        std::mt19937 rng(11);
        // Two points of one cluster can differ by up to 0.08 per coordinate, more than the width
        // of 0.05, so clusters merge only in part. Centres reach to 20 while the box ends at 10.
        std::uniform_real_distribution<double> centre(-20, 20), jitter(-0.04, 0.04);
        KxptBUCKETgrid g(Box(-10, 10), 200, rule);
        std::vector<std::array<double, 3>> stored;
        auto match = [&](double a, double b) {
            // Equal values need their own test: with a distance of 0 the strict comparison below
            // would reject even identical points.
            if (a == b)
                return true;
            const double d = std::fabs(a - b);
            return rule.relative == 0
                       ? d < rule.distance
                       : d < std::max(1e-10, std::max(std::fabs(a), std::fabs(b)) * rule.distance);
        };
        std::vector<std::array<double, 3>> centres(150);
        for (auto& c : centres)
            c = {centre(rng), centre(rng), centre(rng)};
        std::uniform_int_distribution<size_t> pick(0, centres.size() - 1);
        for (int t = 0; t < 3000; ++t) {
            const auto& c = centres[pick(rng)];
            const std::array<double, 3> p = {c[0] + jitter(rng), c[1] + jitter(rng), c[2] + jitter(rng)};
            int32_t want = -1;
            // Searching from the newest point down and stopping at the first hit yields the last
            // stored match.
            for (int32_t q = int32_t(stored.size()) - 1; q >= 0 && want < 0; --q)
                if (match(p[0], stored[size_t(q)][0]) && match(p[1], stored[size_t(q)][1]) &&
                    match(p[2], stored[size_t(q)][2]))
                    want = q;
            if (want < 0) {
                want = int32_t(stored.size());
                stored.push_back(p);
            }
            // Stops at the first difference, since the two sets of stored points would no longer
            // correspond afterwards.
            ASSERT_EQ(g.FindOrAddPt(p.data()), want) << "rule " << rule.relative << " point " << t;
        }
    }
}

TEST(KxptBUCKETgrid, RefusesBadInput)
{
    EXPECT_THROW(KxptBUCKETgrid(Box(0, 1), 1, {0, -1.0}), std::invalid_argument);
    // NaN needs its own case because it compares false with everything, so a test for negative
    // values alone would let it through.
    EXPECT_THROW(KxptBUCKETgrid(Box(0, 1), 1, {0, std::nan("")}), std::invalid_argument);
    KxptBUCKETgrid g(KxgeomBOX(3), 0, {0, 0.1}); // an empty box still merges
    const double bad[3] = {0, std::numeric_limits<double>::infinity(), 0};
    EXPECT_THROW(g.FindOrAddPt(bad), std::invalid_argument);
    const double p[3] = {1e6, -1e6, 3}, q[3] = {1e6 + 0.05, -1e6, 3};
    // Index 0 also shows that the refused point was not stored.
    EXPECT_EQ(g.FindOrAddPt(p), 0);
    EXPECT_EQ(g.FindOrAddPt(q), 0);
}

} // namespace
