/*
 * Checks the splitting of B-spline curves and surfaces into Bezier pieces by evaluating each piece
 * and its source at the same parameters. A split object is used as a curve or surface itself and
 * shows one piece at a time, so SelectPiece or SelectPatch has to come before any call that reads
 * knots, points or boxes. Pieces keep the parameter range they had in the source. The curve tests
 * also cover the cached box and the conversion to a single chained curve.
 */
#include "geometry/KxgeomBEZcrv.h"
#include "geometry/KxgeomBEZsrf.h"
#include "foundation/KxgeomBOX.h"
#include "geometry/KxctlptBOX.h"
#include "geometry/tests/KxbsplTestUtil.h"

#include <gtest/gtest.h>

#include <vector>

using kxtest::Dist3;
using kxtest::MakeCrv;
using kxtest::MakeSrf;

namespace
{

// Six control points with simple knots at 1 and 2, hence three pieces over [0, 1], [1, 2] and [2,
// 3]. The caller owns the result.
KxgeomBSPLcrv* CubicWithTwoBreaks()
{
    return MakeCrv(3, {0, 0, 0, 0, 1, 2, 3, 3, 3, 3},
                   {0, 0, 0, 1, 2, 0, 2, 3, 1, 4, 1, -1, 5, -1, 2, 6, 0, 0});
}

} // namespace

TEST(KxgeomBEZcrv, ASingleBezierIsOnePieceEqualToTheCurve)
{
    KxrPTR<KxgeomBSPLcrv> c(MakeCrv(2, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 2, 0, 2, 0, 1}));
    KxgeomBEZcrv bez(*c);
    ASSERT_EQ(bez.PieceCount(), 1);
    EXPECT_EQ(bez.N(), 2);
    // Exact equality is expected: without interior breakpoints no knot is inserted, so no value is
    // recomputed.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(bez.Ctlpts()[i], c->Ctlpts()[i]);
}

TEST(KxgeomBEZcrv, PiecesOfACubicWithTwoInteriorBreakpoints)
{
    KxrPTR<KxgeomBSPLcrv> c(CubicWithTwoBreaks());
    KxgeomBEZcrv bez(*c);
    ASSERT_EQ(bez.PieceCount(), 3);
    ASSERT_TRUE(bez.SelectPiece(1));
    EXPECT_EQ(bez.N(), 3);
    // The middle piece spans [1, 2], with each end repeated degree + 1 = 4 times.
    const double expect[8] = {1, 1, 1, 1, 2, 2, 2, 2};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(bez.Knots().knots[i], expect[i]);
    double a[3], s[3];
    c->EvalDerivs(1.0, 0, a, false, false);
    bez.StartPt(s);
    EXPECT_LT(Dist3(a, s), 1e-12);
    for (int k = 0; k < 3; ++k) {
        bez.SelectPiece(k);
        for (int i = 0; i <= 10; ++i) {
            // Both ends of each piece are included, so the breakpoints 1 and 2 are tested from
            // either side.
            const double t = k + i / 10.0;
            double p[3], q[3];
            c->EvalDerivs(t, 0, p, false, false);
            bez.EvalDerivs(t, 0, q, false, false);
            EXPECT_LT(Dist3(p, q), 1e-12);
        }
    }
    EXPECT_FALSE(bez.SelectPiece(3));
    EXPECT_FALSE(bez.SelectPiece(-1));
    // The loop ended on piece 2, and the two refused selections leave it shown.
    EXPECT_EQ(bez.ShownPiece(), 2);
}

TEST(KxgeomBEZcrv, SelectingAPieceDropsTheCachedBox)
{
    KxrPTR<KxgeomBSPLcrv> c(CubicWithTwoBreaks());
    KxgeomBEZcrv bez(*c);
    // Kept as a copy, so it still holds the box of piece 0 after the cache is dropped.
    const KxgeomBOX first = bez.GetCtlptBox(false);
    bez.SelectPiece(2);
    EXPECT_FALSE(bez.BoxCachedP());
    const KxgeomBOX last = bez.GetCtlptBox(false);
    EXPECT_NE(first.max[0], last.max[0]);
    // A copy through the curve's copy constructor holds the shown piece only.
    KxgeomBSPLcrv copy(bez);
    // Four points, last index 3, although the source has six.
    EXPECT_EQ(copy.N(), 3);
}

TEST(KxgeomBEZcrv, BezierChainRepeatsInteriorBreakpoints)
{
    KxrPTR<KxgeomBSPLcrv> c(CubicWithTwoBreaks());
    KxrPTR<KxgeomBSPLcrv> chain(c->ToBezierChain());
    // Neighbouring pieces share their joint: 3 pieces * 3 + 1 = 10 points. Each interior
    // breakpoint appears 3 times, once per degree, which gives 10 + 3 + 1 = 14 knots.
    ASSERT_EQ(chain->N() + 1, 10);
    const double expect[14] = {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 3};
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(chain->Knots().knots[i], expect[i]);
    for (int i = 0; i <= 30; ++i) {
        double p[3], q[3];
        c->EvalDerivs(i / 10.0, 0, p, false, false);
        chain->EvalDerivs(i / 10.0, 0, q, false, false);
        EXPECT_LT(Dist3(p, q), 1e-12);
    }
    // The source's caches are left alone.
    EXPECT_EQ(c->Knots().breakpoints.size(), 0u);
}

TEST(KxgeomBEZsrf, PatchesOfABicubicSurface)
{
    // 2 x 3 bicubic patches: u breakpoints 0, 1, 2; v breakpoints 0, 1, 2, 3.
    const std::vector<double> uk = {0, 0, 0, 0, 1, 2, 2, 2, 2};
    const std::vector<double> vk = {0, 0, 0, 0, 1, 2, 3, 3, 3, 3};
    // Stored row by row with u running fastest: 9 - 3 - 1 = 5 points in u and 10 - 3 - 1 = 6 in v.
    std::vector<double> net;
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 5; ++i)
            net.insert(net.end(), {double(i), double(j), std::sin(i + 2.0 * j)});
    KxrPTR<KxgeomBSPLsrf> s(MakeSrf(3, 3, uk, vk, net));
    // The net is neither a revolution nor closed; both values are set only to see them carried
    // over to the split surface.
    s->kind = KxgeomBSPLsrf::KIND_REVOLUTION;
    s->closedV = true;
    KxgeomBEZsrf bez(*s);
    EXPECT_EQ(bez.UPieces(), 2);
    EXPECT_EQ(bez.VPieces(), 3);
    EXPECT_EQ(bez.kind, KxgeomBSPLsrf::KIND_REVOLUTION);
    EXPECT_TRUE(bez.closedV);
    // Takes the u piece first, then the v piece. With 4 points per piece the full net is 2 * 4 = 8
    // wide and 3 * 4 = 12 high, and this patch starts at column 4 of row 8.
    ASSERT_TRUE(bez.SelectPatch(1, 2));
    EXPECT_EQ(bez.Knots(0).n, 3);
    EXPECT_EQ(bez.Knots(1).n, 3);
    // The patch buffer holds columns 4..7 of rows 8..11 of the 8 x 12 net.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(bez.Ctlpt(c, r)[k], bez.allPts[((8 + r) * 8 + 4 + c) * 3 + k]);
    EXPECT_EQ(bez.Knots(0).RangeStart(), 1.0);
    EXPECT_EQ(bez.Knots(1).RangeStart(), 2.0);
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 3; ++b) {
            ASSERT_TRUE(bez.SelectPatch(a, b));
            for (int i = 0; i <= 4; ++i)
                for (int j = 0; j <= 4; ++j) {
                    // Patch (a, b) covers [a, a + 1] by [b, b + 1] of the source, borders
                    // included.
                    const double u = a + i / 4.0, v = b + j / 4.0;
                    double p[3], q[3];
                    s->EvalDerivs(u, v, 0, p, nullptr, false);
                    bez.EvalDerivs(u, v, 0, q, nullptr, false);
                    EXPECT_LT(Dist3(p, q), 1e-12);
                }
        }
    // With two pieces in u the valid indices are 0 and 1.
    EXPECT_FALSE(bez.SelectPatch(2, 0));
}
