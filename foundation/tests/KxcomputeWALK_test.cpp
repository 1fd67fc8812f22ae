/*
 * Feeds small point arrays to the walk classes and compares the visits with hand-worked results.
 * SetPoints() describes the array (doubles per point, whether the points are free of a weight, how
 * many there are, and the stride in bytes), and Compute() then calls Visit() with an index and
 * pointers to the values. The log types override Visit() to copy what they get, so the tests can
 * check order, count and content after the walk. The last tests use the ready-made walks for
 * length, limited length and distances.
 */
#include "foundation/KxcomputeWALK.h"

#include "foundation/KxvecMATH.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

// Records every visit of each kind of walk.
struct PointLog : KxcomputePTARY {
    // The inherited coordinates leaves out the weight, so a point stored as four doubles is logged
    // as three.
    void Visit(double* pt, int i) override
    {
        idx.push_back(i);
        pts.insert(pts.end(), pt, pt + coordinates);
    }
    std::vector<int> idx;
    std::vector<double> pts;
};

// Logs the vector from point i to point i + 1.
struct SegLog : KxcomputeUNARY {
    void Visit(const double* v, int i) override
    {
        idx.push_back(i);
        vecs.insert(vecs.end(), v, v + coordinates);
    }
    std::vector<int> idx;
    std::vector<double> vecs;
};

// Logs point i and its follower, where the follower of the last point is the first.
struct PairLog : KxcomputeBINARY {
    void Visit(const double* a, const double* b, int i) override
    {
        idx.push_back(i);
        vals.insert(vals.end(), a, a + coordinates);
        vals.insert(vals.end(), b, b + coordinates);
    }
    std::vector<int> idx;
    std::vector<double> vals;
};

// Logs the vectors into and out of an inner point. Index 0 stands for the second point of the
// array, and three values are copied even when the input is 2D.
struct InnerLog : KxcomputeBINARY2 {
    void Visit(const double* in, const double* out, int i) override
    {
        idx.push_back(i);
        vals.insert(vals.end(), in, in + 3);
        vals.insert(vals.end(), out, out + 3);
    }
    std::vector<int> idx;
    std::vector<double> vals;
};

const double kSquare[8] = {0, 0, 1, 0, 1, 1, 0, 1};

TEST(KxcomputeWALK, PointWalkDividesByWeight)
{
    // The third point, (-1, 0, 1) with weight 0.5, comes out as (-2, 0, 2).
    const double h[12] = {2, 4, 6, 2, 3, 3, 3, 3, -1, 0, 1, 0.5};
    PointLog w;
    w.SetPoints(h, 4, false, 3, 4 * sizeof(double));
    EXPECT_EQ(w.coordinates, 3);
    w.Compute();
    EXPECT_EQ(w.idx, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(w.pts, (std::vector<double>{1, 2, 3, 1, 1, 1, -2, 0, 2}));
}

TEST(KxcomputeWALK, PointWalkHonoursStride)
{
    // 2D points with a spare value between them.
    const double p[6] = {1, 2, 99, 3, 4, 99};
    PointLog w;
    // The stride of 24 bytes steps over the 99 after each pair of coordinates.
    w.SetPoints(p, 2, true, 2, 3 * sizeof(double));
    w.Compute();
    EXPECT_EQ(w.pts, (std::vector<double>{1, 2, 3, 4}));
}

struct WalkCountCase {
    int count;
    std::vector<int> seg, pair, inner;
};

TEST(KxcomputeWALK, VisitCountsByPointCount)
{
    const double pts[10] = {0, 0, 1, 0, 1, 1, 0, 1, 0, 2};
    // From two points up, n points give n - 1 segments, n pairs and n - 2 inner points. A single
    // point is not paired with itself.
    const WalkCountCase cases[] = {
        {0, {}, {}, {}},
        {1, {}, {}, {}},
        {2, {0}, {0, 1}, {}},
        {3, {0, 1}, {0, 1, 2}, {0}},
        {4, {0, 1, 2}, {0, 1, 2, 3}, {0, 1}},
    };
    for (const auto& c : cases) {
        SegLog s;
        s.SetPoints(pts, 2, true, c.count, 16);
        s.Compute();
        EXPECT_EQ(s.idx, c.seg) << c.count;
        PairLog p;
        p.SetPoints(pts, 2, true, c.count, 16);
        p.Compute();
        EXPECT_EQ(p.idx, c.pair) << c.count;
        InnerLog in;
        in.SetPoints(pts, 2, true, c.count, 16);
        in.Compute();
        EXPECT_EQ(in.idx, c.inner) << c.count;
    }
}

TEST(KxcomputeWALK, SegmentWalkVectors)
{
    SegLog s;
    s.SetPoints(kSquare, 2, true, 4, 16);
    s.Compute();
    // Three sides come out of the four corners; the closing side from (0, 1) to (0, 0) is no
    // segment.
    EXPECT_EQ(s.vecs, (std::vector<double>{1, 0, 0, 1, -1, 0}));
}

TEST(KxcomputeWALK, PairWalkClosesWithFirstPoint)
{
    PairLog two;
    two.SetPoints(kSquare, 2, true, 2, 16);
    two.Compute();
    EXPECT_EQ(two.vals, (std::vector<double>{0, 0, 1, 0, 1, 0, 0, 0}));

    // Homogeneous: the last point is handed out divided by its weight.
    const double h[9] = {2, 2, 2, 4, 0, 2, 3, 3, 3};
    PairLog p;
    p.SetPoints(h, 3, false, 3, 24);
    p.Compute();
    EXPECT_EQ(p.idx, (std::vector<int>{0, 1, 2}));
    // The points divide to (1, 1), (2, 0) and (1, 1), so the closing pair holds two equal points.
    EXPECT_EQ(p.vals, (std::vector<double>{1, 1, 2, 0, 2, 0, 1, 1, 1, 1, 1, 1}));
}

TEST(KxcomputeWALK, InnerPointWalkVectors)
{
    InnerLog in;
    in.SetPoints(kSquare, 2, true, 4, 16);
    in.Compute();
    // 2D vectors get z = 0.
    EXPECT_EQ(in.vals, (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 1, 0, -1, 0, 0}));
}

TEST(KxcomputeWALK, LengthAndLimit)
{
    KxcomputeLENGTH len;
    len.SetPoints(kSquare, 2, true, 4, 16);
    len.Compute();
    EXPECT_DOUBLE_EQ(len.sum, 3);

    struct Counting : KxcomputeLENGTHwithTHROW {
        using KxcomputeLENGTHwithTHROW::KxcomputeLENGTHwithTHROW;
        void Visit(const double* v, int i) override
        {
            // Stored before the base call, because that call may throw and the index would be
            // lost.
            last = i;
            KxcomputeLENGTHwithTHROW::Visit(v, i);
        }
        int last = -1;
    };
    Counting lim(2.5);
    lim.SetPoints(kSquare, 2, true, 4, 16);
    // The running sums are 1, 2 and 3. The third passes 2.5, so the throw comes at index 2 with
    // that side already in sum.
    EXPECT_THROW(lim.Compute(), KxcomputeLENGTHthrow);
    EXPECT_EQ(lim.last, 2);
    EXPECT_DOUBLE_EQ(lim.sum, 3);

    // A sum equal to the limit is still allowed.
    Counting roomy(3.0);
    roomy.SetPoints(kSquare, 2, true, 4, 16);
    EXPECT_NO_THROW(roomy.Compute());
}

TEST(KxcomputeWALK, DistWritesOneValuePerSegment)
{
    const double p[9] = {0, 0, 0, 3, 4, 0, 3, 4, 2};
    // The function passed in turns each segment vector into one value: (3, 4, 0) gives 5 and (0,
    // 0, 2) gives 2.
    KxcomputeDIST d(p, 3, true, 3, 24, KxVecLength);
    d.Compute();
    ASSERT_EQ(d.segments, 2);
    EXPECT_EQ(d.written, 2);
    EXPECT_DOUBLE_EQ(d.values[0], 5);
    EXPECT_DOUBLE_EQ(d.values[1], 2);
}

} // namespace
