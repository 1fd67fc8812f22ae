/*
 * Checks the records produced when two curves are intersected: crossings, touching points,
 * overlaps of collinear segments and near misses. The parameter s of a record belongs to the first
 * curve passed and t to the second, so swapping the curves swaps them. Each case works with
 * tolerances that have a size of 1 in force, set up by SIZED. Results are collected in a list
 * owned by the caller, and a negative last argument selects the default distance limit.
 */
#include "geometry/KxcrvCLOSE.h"

#include "geometry/KxbsplARC.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "foundation/Kxtolerances.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace
{

// Each list must hold three coordinates, since only bare pointers are passed on.
KxrPTR<KxgeomBSPLcrv> Seg(std::initializer_list<double> a, std::initializer_list<double> b, int degree = 1)
{
    return KxBsplLineSeg(std::data(a), std::data(b), degree, 3);
}

// The order of the members matters: size refers to tol, so tol must be constructed first and
// destroyed last.
struct SIZED {
    Kxtolerances tol;
    KxtolSIZEscope size{tol, 1.0};
};

} // namespace

TEST(CrvCrvIntersect, SegmentPairs)
{
    struct CASE {
        const char* name;
        std::initializer_list<double> a0, a1, b0, b1;
        // 0 is a single point, 2 an overlap with both curves running the same way, 1 an overlap
        // with them running opposite ways.
        int64_t flags;
        double s0, t0, s1, t1; // the record (point: s, t only)
    } cases[] = {
        {"crossing", {0, 0, 0}, {2, 2, 0}, {0, 2, 0}, {2, 0, 0}, 0, 0.5, 0.5, 0, 0},
        // B covers the second half of A and runs on: same way.
        {"collinear same way", {0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {3, 0, 0}, 2, 0.5, 0.0, 1.0, 0.5},
        // B runs back over the second half of A.
        {"collinear opposite", {0, 0, 0}, {2, 0, 0}, {3, 0, 0}, {1, 0, 0}, 1, 0.5, 0.5, 1.0, 1.0},
        {"collinear inside", {0, 0, 0}, {4, 0, 0}, {1, 0, 0}, {2, 0, 0}, 2, 0.25, 0.0, 0.5, 1.0},
    };
    for (const CASE& c : cases) {
        SIZED t;
        std::vector<KxcrvCLOSEpair> list;
        KxrPTR<KxgeomBSPLcrv> a = Seg(c.a0, c.a1), b = Seg(c.b0, c.b1);
        EXPECT_EQ(KxCrvCrvIntersect(*a, *b, list, true, t.tol, -1.0), 0);
        ASSERT_EQ(list.size(), 1u) << c.name;
        // For an overlap the record holds the lower and upper end of each curve's own range. In
        // the opposite case A is x = 2s and B is x = 3 - 2t, shared over x = 1 to 2, so both
        // ranges are 0.5 to 1, although s = 0.5 meets t = 1.
        const KxcrvCLOSEpair& r = list[0];
        EXPECT_EQ(r.flags, c.flags) << c.name;
        EXPECT_NEAR(r.s, c.s0, 1e-9) << c.name;
        EXPECT_NEAR(r.t, c.t0, 1e-9) << c.name;
        // For an overlap mid[0] and mid[1] hold the upper parameters; for a point, mid holds a
        // position.
        if (c.flags != 0) {
            EXPECT_NEAR(r.mid[0], c.s1, 1e-9) << c.name;
            EXPECT_NEAR(r.mid[1], c.t1, 1e-9) << c.name;
        }
    }
}

TEST(CrvCrvIntersect, DisjointCollinearAndFarBoxesGiveNothing)
{
    SIZED t;
    std::vector<KxcrvCLOSEpair> list;
    KxrPTR<KxgeomBSPLcrv> a = Seg({0, 0, 0}, {1, 0, 0}), b = Seg({2, 0, 0}, {3, 0, 0});
    KxCrvCrvIntersect(*a, *b, list, true, t.tol, -1.0);
    KxrPTR<KxgeomBSPLcrv> c = Seg({0, 5, 0}, {1, 5, 0}, 3);
    // Both calls use the same list, so the one check below covers the gap along the line as well
    // as the distant parallel.
    KxCrvCrvIntersect(*a, *c, list, true, t.tol, -1.0);
    EXPECT_TRUE(list.empty());
}

TEST(CrvCrvIntersect, PolylineTouchingACircleEitherOrder)
{
    const double C[3] = {0, 0, 0}, S[3] = {1, 0, 0}, A[3] = {0, 0, 1};
    // A half circle has its top (0, 1, 0) in the middle of its range, so the contact is at no end
    // of either curve.
    KxrPTR<KxgeomBSPLcrv> circle = KxBsplCircArc(C, S, A, std::numbers::pi);
    KxrPTR<KxgeomBSPLcrv> tangent = Seg({-2, 1, 0}, {2, 1, 0});
    for (bool polylineFirst : {true, false}) {
        SIZED t;
        std::vector<KxcrvCLOSEpair> list;
        if (polylineFirst)
            KxCrvCrvIntersect(*tangent, *circle, list, true, t.tol, -1.0);
        else
            KxCrvCrvIntersect(*circle, *tangent, list, true, t.tol, -1.0);
        ASSERT_EQ(list.size(), 1u) << polylineFirst;
        const double sLine = polylineFirst ? list[0].s : list[0].t;
        const double sArc = polylineFirst ? list[0].t : list[0].s;
        double p[3];
        tangent->EvalDerivs(sLine, 0, p, false, false);
        // Near the contact a sideways shift x changes the height by only x * x / 2, so the
        // position along the line is less sharply determined than the height.
        EXPECT_NEAR(p[0], 0.0, 1e-4);
        circle->EvalDerivs(sArc, 0, p, false, false);
        EXPECT_NEAR(p[1], 1.0, 1e-6);
        EXPECT_NEAR(list[0].mid[1], 1.0, 1e-6);
    }
}

TEST(CrvCrvIntersect, DefaultLimitOfClosestPoints)
{
    struct CASE {
        double gap;
        size_t records;
    } cases[] = {{0.0005, 1}, {0.002, 0}};
    for (const CASE& c : cases) {
        SIZED t;
        std::vector<KxcrvCLOSEpair> list;
        // b runs along z = y + dz in the plane x = 0, so its distance from the x axis is dz /
        // sqrt(2), which is the gap. With size 1, a gap of 0.0005 must be recorded and 0.002 must
        // not.
        const double dz = c.gap * std::sqrt(2.0);
        KxrPTR<KxgeomBSPLcrv> a = Seg({-1, 0, 0}, {1, 0, 0}, 2);
        KxrPTR<KxgeomBSPLcrv> b = Seg({0, -1, dz - 1}, {0, 1, dz + 1}, 3);
        KxCrvCrvIntersect(*a, *b, list, true, t.tol, -1.0);
        ASSERT_EQ(list.size(), c.records) << c.gap;
        if (c.records)
            EXPECT_NEAR(list[0].dist, c.gap, 1e-9);
    }
}
