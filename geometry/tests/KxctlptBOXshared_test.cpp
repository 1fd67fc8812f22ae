// Cached control-point boxes asked for by many threads at once: the first
// requests race to build the box (and to replace a plain box by the tight one),
// later ones read it without the lock. Run under the sanitizer builds.
#include "foundation/KxgeomBOX.h"
#include "geometry/tests/KxbsplTestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <latch>
#include <thread>
#include <vector>

using kxtest::MakeCrv;
using kxtest::MakeSrf;

namespace
{

bool SameBox(const KxgeomBOX& a, const KxgeomBOX& b)
{
    if (a.dimension != b.dimension)
        return false;
    for (int c = 0; c < 3; ++c)
        if (a.min[c] != b.min[c] || a.max[c] != b.max[c])
            return false;
    return true;
}

} // namespace

TEST(KxctlptBOXshared, ConcurrentFirstUseBuildsOneConsistentBox)
{
    // A plane rational arc: its tight box differs from the control-point box.
    const double r = std::sqrt(2.0) / 2.0;
    KxrPTR<KxgeomBSPLcrv> arc(
        MakeCrv(2, {0, 0, 0, 1, 1, 1}, {r, -r, 1, std::sqrt(2.0) * r, 0, r, r, r, 1}, false, true));
    KxrPTR<KxgeomBSPLsrf> srf(
        MakeSrf(1, 1, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 0, 2, 0, 1, 0, 3, -1, 2, 3, 4}));

    KxgeomBOX plainRef, tightRef, srfRef;
    arc->ComputeBox(plainRef, false);
    arc->ComputeBox(tightRef, true);
    srf->ComputeCtlptBox(srfRef);
    ASSERT_FALSE(SameBox(plainRef, tightRef));

    constexpr int kThreads = 8, kRounds = 30, kCalls = 40;
    std::atomic<int> wrong{0};
    for (int round = 0; round < kRounds; ++round) {
        // Caches dropped while no reader runs, as the owner does between changes.
        arc->ClearCaches(true);
        srf->ClearCaches();
        std::latch start(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                for (int k = 0; k < kCalls; ++k) {
                    const bool tight = (t + k + round) % 3 == 0;
                    const KxgeomBOX b = arc->GetCtlptBox(tight);
                    // A tight request always gets the tight box; a plain one gets
                    // whichever box is cached.
                    if (tight ? !SameBox(b, tightRef) : !(SameBox(b, plainRef) || SameBox(b, tightRef)))
                        wrong.fetch_add(1);
                    if (!SameBox(srf->GetCtlptBox(), srfRef))
                        wrong.fetch_add(1);
                }
            });
        for (auto& th : threads)
            th.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    // After the tight box was built it serves every request.
    EXPECT_TRUE(arc->BoxTightP());
    EXPECT_TRUE(SameBox(arc->GetCtlptBox(false), tightRef));
}

TEST(KxctlptBOXshared, ClearCachesWithdrawsThePublishedBox)
{
    KxrPTR<KxgeomBSPLcrv> c(MakeCrv(1, {0, 0, 1, 1}, {0, 0, 0, 1, 2, 3}));
    EXPECT_EQ(c->GetCtlptBox(false).max[1], 2.0);
    const double moved[3] = {5, 6, 7};
    c->SetEndPt(moved); // drops the box
    EXPECT_FALSE(c->BoxCachedP());
    EXPECT_EQ(c->GetCtlptBox(false).max[1], 6.0);

    KxrPTR<KxgeomBSPLsrf> s(MakeSrf(1, 1, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}));
    EXPECT_EQ(s->GetCtlptBox().max[0], 1.0);
    s->Ctlpt(1, 1)[0] = 9.0;
    s->ClearCaches();
    EXPECT_EQ(s->GetCtlptBox().max[0], 9.0);
}
