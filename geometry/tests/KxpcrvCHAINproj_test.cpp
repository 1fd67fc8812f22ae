#include "geometry/KxpcrvCHAINproj.h"

#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/Kxtolerances.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

struct CHAIN {
    KxrPTR<KxgeomBSPLsrf> srf;
    KxrPTR<KxgeomBSPLcrv> pieces[3];
    std::vector<const KxgeomBSPLcrv*> chain;
    CHAIN()
    {
        const double O[3] = {0, 0, 0}, U[3] = {1, 0, 0}, V[3] = {0, 1, 0};
        srf = KxgeomBSPLsrf::MakeRectangle(O, 3, U, 1, V);
        // Three pcurves along v = 0.5 over thirds of the u range, each a cubic.
        const double u0 = srf->RangeStart(0), u1 = srf->RangeEnd(0);
        const double v = 0.5 * (srf->RangeStart(1) + srf->RangeEnd(1));
        for (int i = 0; i < 3; ++i) {
            const double a[2] = {u0 + (u1 - u0) * i / 3.0, v}, b[2] = {u0 + (u1 - u0) * (i + 1) / 3.0, v};
            pieces[i] = KxBsplLineSeg(a, b, 3, 2);
            chain.push_back(pieces[i].get());
        }
    }
    void At(double fu, double* p) const
    {
        const double uv[2] = {srf->RangeStart(0) + fu * (srf->RangeEnd(0) - srf->RangeStart(0)),
                              0.5 * (srf->RangeStart(1) + srf->RangeEnd(1))};
        srf->EvalDerivsUV(uv, 0, p, nullptr, false);
    }
};

} // namespace

TEST(PcurveChainProjection, WalksOnToTheMatchingPcurve)
{
    CHAIN c;
    Kxtolerances tol;
    double target[3];
    c.At(0.5, target); // the middle of the second pcurve
    KxpcrvCHAINproj proj(*c.srf, c.chain, tol);
    double t = c.pieces[0]->RangeStart();
    int k = 0;
    double dist = -1.0;
    EXPECT_EQ(proj.Project(target, t, k, dist, nullptr), 0);
    EXPECT_EQ(k, 1);
    EXPECT_NEAR(dist, 0.0, 1e-9);
    EXPECT_EQ(tol.SizeStack.Count(), 0);
}

TEST(PcurveChainProjection, BeyondTheLastEnd)
{
    CHAIN c;
    Kxtolerances tol;
    double end[3];
    c.At(1.0, end);
    const double target[3] = {end[0] + 0.5, end[1], end[2]};
    KxpcrvCHAINproj proj(*c.srf, c.chain, tol);
    double t = c.pieces[0]->RangeStart(), dist = -1.0;
    int k = 0;
    const int status = proj.Project(target, t, k, dist, nullptr);
    EXPECT_TRUE(status == 0 || status == 2);
    EXPECT_EQ(k, 2);
    EXPECT_NEAR(dist, 0.5, 1e-9);
    EXPECT_NEAR(t, c.pieces[2]->RangeEnd(), 1e-9);
}

TEST(PcurveChainProjection, GuidingDirection)
{
    CHAIN c;
    Kxtolerances tol;
    double on[3];
    c.At(0.4, on);
    const double target[3] = {on[0], on[1] + 0.2, on[2] + 2.0}; // off the surface and off the curve
    const double guide[3] = {1, 0, 0};
    KxpcrvCHAINproj proj(*c.srf, c.chain, tol);
    double t = c.pieces[0]->RangeStart(), dist = -1.0;
    int k = 0;
    EXPECT_EQ(proj.Project(target, t, k, dist, guide), 0);
    EXPECT_EQ(k, 1);
    double p[3];
    c.srf->EvalAtPcurve(*c.pieces[1], t, 0, p, nullptr, false);
    EXPECT_NEAR(p[0], on[0], 1e-9);
}

TEST(KxpcrvCHAINproj, RestartNumbersStayInTheFifteenBitRangeAndCanBeInjected)
{
    // The restart maps its number onto the piece through 32767: a larger number (the C library's
    // range on this platform) would put the restart point far outside the piece.
    CHAIN c;
    Kxtolerances tol;
    KxpcrvCHAINproj builtIn(*c.srf, c.chain, tol);
    for (int i = 0; i < 10000; ++i) {
        const int r = builtIn.RestartNumber();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 32767);
    }
    // Each projection starts the built-in sequence afresh.
    KxpcrvCHAINproj first(*c.srf, c.chain, tol), second(*c.srf, c.chain, tol);
    const int a = first.RestartNumber();
    EXPECT_EQ(second.RestartNumber(), a);
    KxpcrvCHAINproj tooLarge(*c.srf, c.chain, tol, [] { return 2147483647; });
    EXPECT_EQ(tooLarge.RestartNumber(), 32767);
    KxpcrvCHAINproj injected(*c.srf, c.chain, tol, [] { return 16384; });
    EXPECT_EQ(injected.RestartNumber(), 16384);
}
