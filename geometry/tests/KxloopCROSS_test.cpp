// Segment and curve-chain intersection, and line crossings of parameter-space loops.
#include "geometry/KxloopCROSS.h"

#include "KxanalyTestCurves.h"
#include "foundation/Kxtolerances.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace
{

using Chain = kxtest::TestChain;

// Counter-clockwise unit square from (0, 0), one straight curve per side.
Chain Square()
{
    // Sides are numbered in the order they are added: 0 bottom, 1 right, 2 top, 3 left. Tests that
    // check a record's j depend on this order.
    Chain c;
    const double P[5][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
    for (int k = 0; k < 4; ++k)
        c.Add(kxtest::Polyline2D({P[k][0], P[k][1], P[k + 1][0], P[k + 1][1]}));
    return c;
}

// The same unit circle as one closed curve, so its only joint is its own seam, where HalfCircles
// has two joints between curves.
Chain Circle()
{
    Chain c;
    c.Add(kxtest::Circle2D(1.0));
    return c;
}

// The unit circle as two half circles joined at (1, 0) and (-1, 0).
Chain HalfCircles()
{
    // The weight of the middle control point of a 90 degree rational quadratic arc, cos 45°.
    const double w = std::sqrt(2.0) / 2.0;
    Chain c;
    // Control points are (x w, y w, w), so (w, w, w) stands for the corner (1, 1). The doubled
    // knot 0.5 joins two quarter arcs at (0, 1).
    c.Add(kxtest::MakeCrv(2, {0, 0, 0, .5, .5, 1, 1, 1}, {1, 0, 1, w, w, w, 0, 1, 1, -w, w, w, -1, 0, 1},
                          false, true));
    // Goes on counter-clockwise from (-1, 0) through (0, -1), so that the two halves close into
    // one loop.
    c.Add(kxtest::MakeCrv(2, {0, 0, 0, .5, .5, 1, 1, 1}, {-1, 0, 1, -w, -w, w, 0, -1, 1, w, -w, w, 1, 0, 1},
                          false, true));
    return c;
}

struct Tol {
    Kxtolerances set;
    Tol()
    {
        set.PushSize(1.0);
        set.PushParamRange(1.0);
    }
};

struct CrossCase {
    // Also becomes the suffix of the gtest name, so it must be unique and hold no spaces or
    // punctuation.
    const char* name;
    std::function<Chain()> chain;
    double p0[2], p1[2];
    // Parameter on the segment from p0 to p1 past which crossings count; at 0 the whole segment
    // counts.
    double x;
    int crossings;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of CrossCase;
// without it a failure prints the raw bytes of the struct.
void PrintTo(const CrossCase& c, std::ostream* os)
{
    *os << c.name;
}

class KxCountLoopCrossingsTable : public ::testing::TestWithParam<CrossCase>
{
};

TEST_P(KxCountLoopCrossingsTable, Count)
{
    const CrossCase& c = GetParam();
    Chain chain = c.chain();
    Tol tol;
    std::vector<KxcrvINTrec> recs;
    ASSERT_EQ(KxSegCrvIntersect2D(c.p0, c.p1, chain.Set(), recs, tol.set), 0);
    EXPECT_EQ(KxCountLoopCrossings(recs, *chain.set, c.p0, c.p1, c.x, tol.set), c.crossings);
}

// On the segment from (-1, 0.5) to (5, 0.5) the square is crossed at 1/6 and 1/3. From x = 0.25,
// the point (0.5, 0.5), only 1/3 lies ahead, so the count is odd and the point is inside. A
// crossing at a joint counts once although two curves meet there, and touching a corner or running
// along an edge counts 0. A segment that starts at the circle's centre also gives 0, whereas the
// centre taken as x = 0.5 of a full segment gives 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, KxCountLoopCrossingsTable,
    // A point is classified by a segment across the whole loop: x is its parameter.
    ::testing::Values(CrossCase{"SquarePointInside", Square, {-1, 0.5}, {5, 0.5}, 0.25, 1},
                      CrossCase{"SquareFromOutside", Square, {-1, 0.5}, {5, 0.5}, 0, 2},
                      CrossCase{"SquareBeyondFirstCrossing", Square, {-1, 0.5}, {5, 0.5}, 0.2, 1},
                      CrossCase{"SquareBeyondBothCrossings", Square, {-1, 0.5}, {5, 0.5}, 0.5, 0},
                      CrossCase{"ThroughJointFromInside", Square, {-1, -1}, {3, 3}, 0.375, 1},
                      CrossCase{"ThroughTwoJoints", Square, {-1, -1}, {3, 3}, 0, 2},
                      CrossCase{"TouchingCornerFromOutside", Square, {0, 2}, {2, 0}, 0, 0},
                      CrossCase{"AlongBottomEdge", Square, {-1, 0}, {3, 0}, 0, 0},
                      CrossCase{"AlongTopEdgeBackwards", Square, {3, 1}, {-1, 1}, 0, 0},
                      CrossCase{"CircleThroughSeam", Circle, {-3, 0}, {3, 0}, 0, 2},
                      CrossCase{"CircleSeamBeyondCentre", Circle, {-3, 0}, {3, 0}, 0.5, 1},
                      CrossCase{"CircleSeamBehindCentre", Circle, {3, 0}, {-3, 0}, 0.5, 1},
                      CrossCase{"CircleTangentFromOutside", Circle, {-2, 1}, {2, 1}, 0, 0},
                      CrossCase{"HalfCirclesThroughJoints", HalfCircles, {-3, 0}, {3, 0}, 0, 2},
                      CrossCase{"HalfCirclesFromCentre", HalfCircles, {3, 0}, {-3, 0}, 0.5, 1},
                      CrossCase{"SingleRecordCountsNothing", Circle, {0, 0}, {3, 0}, 0, 0},
                      CrossCase{"Missing", Circle, {2, 2}, {3, 3}, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KxcrvCRVintsec, CrossingsTangencyAndOverlapRecords)
{
    Tol tol;
    {
        Chain c = Circle();
        std::vector<KxcrvINTrec> r;
        const double a[2] = {-2, 0.5}, b[2] = {2, 0.5};
        KxSegCrvIntersect2D(a, b, c.Set(), r, tol.set);
        ASSERT_EQ(r.size(), 2u);
        for (const auto& q : r) {
            EXPECT_EQ(q.code, KxcrvINTrec::kCrossing);
            // At height 0.5 the circle has x = ±sqrt(1 - 0.25), about ±0.866. The segment is 4
            // long and centred on x = 0, so t1 is 0.5 + x / 4, about 0.717 for the right hand
            // point.
            EXPECT_NEAR(std::fabs(q.x), std::sqrt(0.75), 1e-9);
            EXPECT_NEAR(q.y, 0.5, 1e-9);
            EXPECT_NEAR(q.t1, 0.5 + q.x / 4, 1e-9);
        }
    }
    {
        Chain c = Circle();
        std::vector<KxcrvINTrec> r;
        const double a[2] = {-2, 1}, b[2] = {2, 1};
        KxSegCrvIntersect2D(a, b, c.Set(), r, tol.set);
        // A double root, or two roots rounding makes of it, at the touch point.
        ASSERT_FALSE(r.empty());
        // Near the touch point the height changes with the square of x, so a rounding error of
        // 1e-16 in y moves a root by about 1e-8 in x. That is why x gets a much wider bound than
        // y.
        for (const auto& q : r) {
            EXPECT_TRUE(q.code == KxcrvINTrec::kTangency || q.code == KxcrvINTrec::kCrossing);
            EXPECT_NEAR(q.x, 0.0, 1e-4);
            EXPECT_NEAR(q.y, 1.0, 1e-9);
        }
    }
    for (bool reversed : {false, true}) {
        Chain c;
        c.Add(reversed ? kxtest::Polyline2D({1, 0, 0, 0}) : kxtest::Polyline2D({0, 0, 1, 0}));
        std::vector<KxcrvINTrec> r;
        const double a[2] = {-1, 0}, b[2] = {3, 0};
        KxSegCrvIntersect2D(a, b, c.Set(), r, tol.set);
        ASSERT_EQ(r.size(), 3u) << reversed;
        // In an overlap record t1 and x bound the stretch on the segment, here (0 + 1) / 4 = 0.25
        // to (1 + 1) / 4 = 0.5, while t2 and y bound it on the curve. Both ranges ascend even for
        // a reversed curve, so there t1 pairs with y, and only the code tells the direction.
        EXPECT_EQ(r[0].code, reversed ? KxcrvINTrec::kOverlapAgainst : KxcrvINTrec::kOverlapAlong);
        EXPECT_NEAR(r[0].t1, 0.25, 1e-12);
        EXPECT_NEAR(r[0].t2, 0.0, 1e-12);
        EXPECT_NEAR(r[0].x, 0.5, 1e-12);
        EXPECT_NEAR(r[0].y, 1.0, 1e-12);
        // The end at the third double first, then the end at the first double.
        EXPECT_EQ(r[1].code, KxcrvINTrec::kCrossing);
        EXPECT_NEAR(r[1].t1, 0.5, 1e-12);
        EXPECT_NEAR(r[1].x, 1.0, 1e-12);
        EXPECT_NEAR(r[1].t2, reversed ? 0.0 : 1.0, 1e-12);
        EXPECT_NEAR(r[2].t1, 0.25, 1e-12);
        EXPECT_NEAR(r[2].x, 0.0, 1e-12);
        EXPECT_NEAR(r[2].t2, reversed ? 1.0 : 0.0, 1e-12);
        double P[2];
        // End 1 is taken at the curve's upper parameter, y = 1, which is (0, 0) on the reversed
        // line; the segment's own end would give x = 1 both times.
        KxIntersectionPoint(r[0], 1, *c.set, P);
        EXPECT_NEAR(P[0], reversed ? 0.0 : 1.0, 1e-12);
    }
}

TEST(KxcrvCRVintsec, JointGivesARecordFromEachPieceAndFarCurvesStayWhole)
{
    Tol tol;
    Chain c = Square();
    c.Add(kxtest::Polyline2D({10, 10, 11, 10})); // far away
    std::vector<KxcrvINTrec> r;
    const double a[2] = {0.5, 0.5}, b[2] = {3, 3};
    KxSegCrvIntersect2D(a, b, c.Set(), r, tol.set);
    ASSERT_EQ(r.size(), 2u);
    // The segment leaves through the corner (1, 1), which ends side 1 and starts side 2, so both
    // report it.
    EXPECT_EQ(r[0].j, 1);
    EXPECT_EQ(r[1].j, 2);
    EXPECT_NEAR(r[0].x, 1.0, 1e-9);
    EXPECT_NEAR(r[1].y, 1.0, 1e-9);
    // Curve 4 is the far line, added after the four sides. It must stay without pieces, while side
    // 1, which the segment meets, has them.
    EXPECT_FALSE(c.set->PiecesBuiltP(4));
    EXPECT_TRUE(c.set->PiecesBuiltP(1));
}

TEST(KxcrvCRVintsec, RefusesCurvesOutsideItsModel)
{
    // Planar but of degree 3; the circles of the other tests are of degree 2 and are accepted. The
    // next curve is linear but has three coordinates per point.
    KxrPTR<KxgeomBSPLcrv> cubic(
        kxtest::MakeCrv(3, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 1, 1, 2, 0, 3, 1}, true, true));
    KxrPTR<KxgeomBSPLcrv> space(kxtest::MakeCrv(1, {0, 0, 1, 1}, {0, 0, 0, 1, 1, 1}, true, false));
    for (const KxgeomBSPLcrv* c : {cubic.get(), space.get()}) {
        const KxgeomBSPLcrv* one[] = {c};
        EXPECT_THROW(KxcrvCRVintsec(one, KxcrvCRVintsec::kChain), std::invalid_argument);
    }
}

TEST(KxCrvParamOfPoint, FindsThePieceParameter)
{
    KxrPTR<KxgeomBSPLcrv> arc(kxtest::QuarterCircle2D());
    // The 45 degree point halves the arc, so by symmetry it sits at the middle of the parameter
    // range.
    const double X[2] = {std::sqrt(0.5), std::sqrt(0.5)};
    double t = -1;
    ASSERT_TRUE(KxCrvParamOfPoint(*arc, X, 1e-9, t));
    EXPECT_NEAR(t, 0.5, 1e-9);
    // About 0.28 from the centre, far more than the tolerance away from the arc.
    const double off[2] = {0.2, 0.2};
    EXPECT_FALSE(KxCrvParamOfPoint(*arc, off, 1e-9, t));
}

} // namespace
