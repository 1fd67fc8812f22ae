/*
 * Checks closest and extreme point searches that start from a given guess, using shapes whose
 * answers are known by hand. One search moves over a surface to the point farthest along a
 * direction, another moves along two curves to where they come nearest. Sampled polylines supply
 * start pairs for such a curve search, and merging keeps a result that was already found from
 * being listed twice.
 */
#include "geometry/KxsrfEXTREME.h"
#include "geometry/KxbsplCRVeval.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/tests/KxbsplTestUtil.h"
#include "foundation/Kxtolerances.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(KxSrfExtremePtInDir, PlanesAndCylinders)
{
    Kxtolerances tol;
    KxrPTR<KxgeomBSPLsrf> plane(
        kxtest::MakeSrf(1, 1, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}));
    const double z[3] = {0, 0, 1};
    // All points of the plane are equally far along its normal, so the start already qualifies and
    // must come back unmoved.
    double uv[2] = {0.3, 0.6}, align = 0.0;
    ASSERT_TRUE(KxSrfExtremePtInDir(*plane, uv, z, 0.001, align, nullptr, tol));
    EXPECT_DOUBLE_EQ(align, 1.0);
    EXPECT_DOUBLE_EQ(uv[0], 0.3);
    // The quarter cylinder of radius 1: the extreme along (1, 1, 0) is at 45 degrees.
    KxrPTR<KxgeomBSPLsrf> cyl(kxtest::QuarterCylinder());
    const double d[3] = {std::sqrt(0.5), std::sqrt(0.5), 0};
    double c[2] = {0.1, 0.5};
    ASSERT_TRUE(KxSrfExtremePtInDir(*cyl, c, d, 2e-7, align, nullptr, tol));
    double S[9];
    cyl->EvalDerivs(c[0], c[1], 0, S, nullptr, false);
    EXPECT_NEAR(S[0], std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(S[1], std::sqrt(0.5), 1e-6);
    EXPECT_EQ(tol.SizeStack.Count(), 0);
    EXPECT_EQ(tol.ParamRangeStack.Count(), 0);
}

TEST(KxCrvCrvClosestFrom, CrossingLinesMeet)
{
    // Here x = -1 + 2s, and the second line stands at x = 0.3, so they cross at s = 0.65 and t =
    // 0.5.
    KxrPTR<KxgeomBSPLcrv> a(kxtest::MakeCrv(1, {0, 0, 1, 1}, {-1, 0, 0, 1, 0, 0}));
    KxrPTR<KxgeomBSPLcrv> b(kxtest::MakeCrv(1, {0, 0, 1, 1}, {0.3, -1, 0, 0.3, 1, 0}));
    KxbsplCRVeval e1(a.get(), 2, false), e2(b.get(), 2, false);
    KxcrvCLOSEctx ctx;
    ctx.tolS = ctx.tolT = 8e-5;
    ctx.range1[1] = ctx.range2[1] = 1.0;
    ctx.stepBounds[0] = -2.0;
    ctx.stepBounds[1] = 2.0;
    KxcrvCLOSEpair out;
    ASSERT_TRUE(KxCrvCrvClosestFrom(e1, e2, {0.1, 0.9, 1.0}, ctx, out));
    EXPECT_NEAR(out.dist, 0.0, 1e-9);
    EXPECT_NEAR(out.s, 0.65, 1e-9);
    EXPECT_NEAR(out.t, 0.5, 1e-9);
    std::vector<KxcrvCLOSEpair> list;
    // An empty list has nothing to match, so the answer is false; once the pair is listed, the
    // same pair is recognised.
    EXPECT_FALSE(KxMergeClosePair(list, out, ctx, false));
    list.push_back(out);
    EXPECT_TRUE(KxMergeClosePair(list, out, ctx, false));
}

TEST(KxCloseSamplePairs, NearAndFarPolylines)
{
    const double p1[6] = {0, 0, 0, 1, 0, 0}, t1[2] = {0, 1};
    const double p2[6] = {0, 0.1, 0, 1, 0.1, 0}, t2[2] = {0, 1};
    std::vector<KxstartPAIR> out;
    KxCloseSamplePairs(2, p1, t1, 0, p2, t2, out);
    EXPECT_TRUE(out.empty());
    KxCloseSamplePairs(2, p1, t1, 2, p2, t2, out);
    EXPECT_FALSE(out.empty());
    out.clear();
    // Five units apart, against samples one unit apart, yields no start pair, while the 0.1 gap
    // above does.
    const double far[6] = {0, 5, 0, 1, 5, 0};
    KxCloseSamplePairs(2, p1, t1, 2, far, t2, out);
    EXPECT_TRUE(out.empty());
}
