// The point merge grid at its edges: a flat box (one axis without extent), points on a cell
// border within the match width, and a match width wider than the box.
#include "geometry/KxptBUCKETgrid.h"

#include <gtest/gtest.h>

namespace
{

KxgeomBOX BoxOf(const double* lo, const double* hi)
{
    KxgeomBOX b(3);
    b.AddPt(lo);
    b.AddPt(hi);
    return b;
}

TEST(KxptBUCKETedge, FlatBoxMatchesOnTheOtherAxes)
{
    // Every point lies in the plane z = 2: z has no extent, x and y decide.
    const double lo[3] = {0, 0, 2}, hi[3] = {10, 10, 2};
    KxptBUCKETgrid g(BoxOf(lo, hi), 50, {0, 0.01});
    const double a[3] = {1, 1, 2}, b[3] = {1.005, 0.995, 2}, c[3] = {1, 1.02, 2}, d[3] = {1, 1, 2.5};
    EXPECT_EQ(g.FindOrAddPt(a), 0);
    EXPECT_EQ(g.FindOrAddPt(b), 0);
    EXPECT_EQ(g.FindOrAddPt(c), 1);
    EXPECT_EQ(g.FindOrAddPt(d), 2); // off the plane: z still has to match
}

TEST(KxptBUCKETedge, PointsOnACellBorderAreFoundFromEitherSide)
{
    const double lo[3] = {0, 0, 0}, hi[3] = {100, 100, 100};
    // Many expected points make small cells; look up across every border of the first hundred.
    KxptBUCKETgrid g(BoxOf(lo, hi), 100000, {0, 0.01});
    for (int i = 0; i <= 100; ++i) {
        const double p[3] = {double(i), 50, 50};
        ASSERT_EQ(g.FindOrAddPt(p), i);
    }
    for (int i = 0; i <= 100; ++i)
        for (double off : {-0.0099, 0.0099}) {
            const double q[3] = {i + off, 50, 50 - off};
            bool found = false;
            ASSERT_EQ(g.FindOrAddPt(q, found), i) << i << " " << off;
            ASSERT_TRUE(found);
        }
}

TEST(KxptBUCKETedge, EverythingWithinTheWidthMapsToTheFirstPoint)
{
    const double lo[3] = {0, 0, 0}, hi[3] = {1e-3, 1e-3, 1e-3};
    KxptBUCKETgrid g(BoxOf(lo, hi), 10, {0, 1.0});
    for (int i = 0; i < 20; ++i) {
        const double p[3] = {i * 1e-4, 1e-3 - i * 5e-5, 0.5e-3};
        EXPECT_EQ(g.FindOrAddPt(p), 0);
    }
    EXPECT_EQ(g.PointCount(), 1);
}

// A box smaller than the match width on every axis: the points near it all merge into the first,
// but a point out of reach is a point of its own (the box only sizes the cells, it does not
// decide a match).
TEST(KxptBUCKETedge, ABoxBelowTheWidthStillKeepsFarPointsApart)
{
    const double lo[3] = {0, 0, 0}, hi[3] = {1e-4, 1e-4, 1e-4};
    KxptBUCKETgrid g(BoxOf(lo, hi), 10, {0, 0.01});
    const double a[3] = {0, 0, 0}, b[3] = {1e-4, 1e-4, 0}, far[3] = {5, 0, 0}, near[3] = {5.005, 0, 0};
    EXPECT_EQ(g.FindOrAddPt(a), 0);
    EXPECT_EQ(g.FindOrAddPt(b), 0);
    EXPECT_EQ(g.FindOrAddPt(far), 1);
    EXPECT_EQ(g.FindOrAddPt(near), 1);
    EXPECT_EQ(g.PointCount(), 2);
}

} // namespace
