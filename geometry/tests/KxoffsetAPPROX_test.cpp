// Explicit approximations of offset surfaces, under an injected wall clock.
#include "KxbsplTestUtil.h"
#include "geometry/KxanalyFORMS.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxoffsetAPPROX.h"
#include "foundation/Kxtolerances.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

using kxtest::Dist3;
using kxtest::MakeSrf;

KxgeomBSPLsrf* Cylinder(double r)
{
    return kxtest::FullCylinder(r);
}

KxgeomBSPLsrf* Plane()
{
    return MakeSrf(1, 1, {0, 0, 2, 2}, {0, 0, 3, 3}, {0, 0, 0, 2, 0, 0, 0, 3, 0, 2, 3, 0});
}

// A wavy bicubic patch that needs refinement.
KxgeomBSPLsrf* Wavy()
{
    std::vector<double> net;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            net.insert(net.end(), {double(i), double(j), ((i + j) % 2) ? 1.2 : -1.2});
    return MakeSrf(3, 3, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 0, 1, 1, 1, 1}, net);
}

int64_t gNow = 1000;
int64_t FrozenClock()
{
    return gNow;
}
int64_t RacingClock()
{
    return gNow += 20;
}

struct ClockGuard {
    explicit ClockGuard(KxwallCLOCKfn c) { KxSetOffsetClock(c); }
    ~ClockGuard() { KxSetOffsetClock(nullptr); }
};

double WorstError(const KxgeomBSPLsrf& approx, const KxbsplOFFSET& exact)
{
    double worst = 0.0;
    for (int i = 0; i <= 20; ++i)
        for (int j = 0; j <= 20; ++j) {
            const double u = exact.RangeStart(0) + exact.uknots.RangeLength() * i / 20.0;
            const double v = exact.RangeStart(1) + exact.vknots.RangeLength() * j / 20.0;
            double a[3], b[3];
            approx.EvalDerivs(u, v, 0, a, nullptr, false);
            exact.EvalDerivs(u, v, 0, b, nullptr, false);
            worst = std::max(worst, Dist3(a, b));
        }
    return worst;
}

TEST(KxoffsetAPPROX, PlanesAndCylindersAreApproximatedWithinTolerance)
{
    ClockGuard clock(&FrozenClock);
    struct Case {
        const char* name;
        KxgeomBSPLsrf* (*make)();
        double d, bound;
    } cases[] = {{"plane", Plane, 5.0, 1e-12}, {"cylinder", [] { return Cylinder(5.0); }, 1.0, 2e-2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KxrPTR<KxgeomBSPLsrf> base(c.make());
        KxrPTR<KxbsplOFFSET> off(new KxbsplOFFSET(*base, c.d));
        KxoffsetFIT how = KxoffsetFIT::NotBuilt;
        Kxtolerances tol;
        KxrPTR<KxgeomBSPLsrf> a = off->ApproxBspl(tol, 125000, &how);
        ASSERT_TRUE(a);
        EXPECT_EQ(how, KxoffsetFIT::Within);
        EXPECT_NE(a->GetKind(), KxgeomBSPLsrf::KIND_OFFSET);
        EXPECT_LT(WorstError(*a, *off), c.bound);
        EXPECT_EQ(tol.SizeStack.Count(), 0);
    }
}

TEST(KxoffsetAPPROX, OffsetsOfOffsetsAndTinyDistances)
{
    KxrPTR<KxgeomBSPLsrf> base(Plane());
    KxrPTR<KxbsplOFFSET> off(new KxbsplOFFSET(*base, 2.0));
    Kxtolerances tol;
    KxrPTR<KxgeomBSPLsrf> back = off->OffsetSrf(-2.0, tol);
    EXPECT_EQ(back->GetKind(), KxgeomBSPLsrf::KIND_GENERAL);
    KxrPTR<KxgeomBSPLsrf> more = off->OffsetSrf(1.0, tol);
    EXPECT_EQ(more->OffsetDistance(), 3.0);
    KxrPTR<KxbsplOFFSET> tiny(new KxbsplOFFSET(*base, 1e-12));
    KxrPTR<KxgeomBSPLsrf> copy = tiny->ApproxBspl(tol);
    EXPECT_EQ(copy->GetKind(), KxgeomBSPLsrf::KIND_GENERAL);
    // A plain plane offsets to an explicit surface.
    KxrPTR<KxgeomBSPLsrf> explicitOff = base->OffsetSrf(5.0, tol);
    EXPECT_NE(explicitOff->GetKind(), KxgeomBSPLsrf::KIND_OFFSET);
    double p[3];
    explicitOff->EvalDerivs(1, 1, 0, p, nullptr, false);
    EXPECT_NEAR(std::fabs(p[2]), 5.0, 1e-12);
}

TEST(KxoffsetAPPROX, TheClockAndTheControlPointLimitStopTheRefinement)
{
    KxrPTR<KxgeomBSPLsrf> base(Wavy());
    KxrPTR<KxbsplOFFSET> off(new KxbsplOFFSET(*base, 0.8));
    Kxtolerances tol;
    {
        // Time stands still: the passes run to their end, the same way every time.
        ClockGuard clock(&FrozenClock);
        KxoffsetFIT first = KxoffsetFIT::NotBuilt, second = KxoffsetFIT::NotBuilt;
        KxrPTR<KxgeomBSPLsrf> a = off->ApproxBspl(tol, 125000, &first);
        KxrPTR<KxgeomBSPLsrf> b = off->ApproxBspl(tol, 125000, &second);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(first, second);
        EXPECT_EQ(a->uknots.n, b->uknots.n);
        EXPECT_GT(a->uknots.n, base->uknots.n); // it was refined
        if (first == KxoffsetFIT::Within) {
            EXPECT_LT(WorstError(*a, *off), 0.1);
        }
    }
    {
        // No room to refine: the unrefined net comes back, not verified.
        ClockGuard clock(&FrozenClock);
        KxoffsetFIT how = KxoffsetFIT::Within;
        KxrPTR<KxgeomBSPLsrf> a = off->ApproxBspl(tol, 16, &how);
        ASSERT_TRUE(a);
        EXPECT_EQ(how, KxoffsetFIT::OutOfTol);
        EXPECT_EQ(a->uknots.n, base->uknots.n);
    }
    {
        // Time runs out during the first check: reported as not verified, not as success.
        ClockGuard clock(&RacingClock);
        KxoffsetFIT how = KxoffsetFIT::Within;
        KxrPTR<KxgeomBSPLsrf> a = off->ApproxBspl(tol, 125000, &how);
        ASSERT_TRUE(a);
        EXPECT_EQ(how, KxoffsetFIT::TimedOut);
    }
}

} // namespace
