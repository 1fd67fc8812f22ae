/*
 * Exercises a set of tolerance values that also carries stacks for model size, parameter range and
 * relative accuracy. The absolute tolerance is the top size times the top relative accuracy, so a
 * size has to be pushed before that product is read. Scope objects push when built and pop when
 * destroyed, also while an exception unwinds. Later tests use the set returned by KxGetTolerances
 * and work sets that replace it for one thread; they share global state and reset it before
 * relying on it.
 */
#include "foundation/Kxtolerances.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>

namespace
{

TEST(Kxtolerances, DefaultsAndStacks)
{
    Kxtolerances t;
    EXPECT_DOUBLE_EQ(t.AngleTolerance, 0.001);
    EXPECT_DOUBLE_EQ(t.MsSamePointTolerance, 0.0001);
    EXPECT_DOUBLE_EQ(t.SameKnotTolerance, 1e-8);
    EXPECT_DOUBLE_EQ(t.ComputationalAccuracy, 1e-10);
    EXPECT_DOUBLE_EQ(t.SameWeightTolerance, 1e-5);
    EXPECT_DOUBLE_EQ(t.ZTolerance, 1e-8);
    EXPECT_DOUBLE_EQ(t.PlanarityTolerance, 2e-7);
    EXPECT_DOUBLE_EQ(t.ExtraTolerance, 0.001);
    EXPECT_EQ(t.SizeStack.Count(), 0);
    EXPECT_EQ(t.SecondStack.Count(), 0);
    EXPECT_EQ(t.ParamRangeStack.Count(), 0);
    EXPECT_EQ(t.FifthStack.Count(), 0);
    // Of the five stacks this one alone starts with an entry, the default relative accuracy, so
    // the tolerance products have a factor before anything is pushed.
    ASSERT_EQ(t.CompAccStack.Count(), 1);
    EXPECT_DOUBLE_EQ(t.CompAcc(), 8e-5);
    EXPECT_EQ(t.SizeStack.GrowStep(), 4);
    EXPECT_EQ(t.SecondStack.GrowStep(), 8);
    EXPECT_EQ(t.ParamRangeStack.GrowStep(), 4);
    EXPECT_EQ(t.FifthStack.GrowStep(), 2);
    // The relative-accuracy stack, built with step 4, grew once for its first value.
    EXPECT_EQ(t.CompAccStack.Capacity(), 4);
    EXPECT_EQ(t.CompAccStack.GrowStep(), 8);
}

TEST(Kxtolerances, SizePushGivesAbsoluteTolerance)
{
    Kxtolerances t;
    {
        KxtolSIZEscope size(t, 12.5);
        EXPECT_DOUBLE_EQ(t.AbsTol(), 0.001);
        {
            KxtolPARAMscope range(t, 2.0);
            // The parameter tolerance follows the same rule as the absolute one, with the range in
            // place of the size: 2.0 * 8e-5 = 1.6e-4.
            EXPECT_DOUBLE_EQ(t.ParamTol(), 1.6e-4);
        }
        EXPECT_EQ(t.ParamRangeStack.Count(), 0);
    }
    EXPECT_EQ(t.SizeStack.Count(), 0);
}

TEST(Kxtolerances, SizeIsFlooredAtComputationalAccuracy)
{
    Kxtolerances t;
    KxtolSIZEscope size(t, 0.0);
    // The floor equals the default ComputationalAccuracy, so a zero or negative size cannot bring
    // the absolute tolerance down to zero or below.
    EXPECT_DOUBLE_EQ(t.Size(), 1e-10);
    t.PushSize(-3.0);
    EXPECT_DOUBLE_EQ(t.Size(), 1e-10);
    t.PopFirstStack();
}

TEST(Kxtolerances, ReplaceRelativeAccuracyKeepsDepth)
{
    Kxtolerances t;
    t.ReplaceCompAcc(1e-6);
    EXPECT_EQ(t.CompAccStack.Count(), 1);
    EXPECT_DOUBLE_EQ(t.CompAcc(), 1e-6);
    {
        // Pushes 5e-8 over the replaced 1e-6, so size 10.0 gives 10 * 5e-8 = 5e-7. Leaving the
        // block uncovers 1e-6 again, not the default 8e-5.
        KxtolCOMPACCscope tmp(t, 5e-7 / 10.0);
        EXPECT_EQ(t.CompAccStack.Count(), 2);
        KxtolSIZEscope size(t, 10.0);
        EXPECT_NEAR(t.AbsTol(), 5e-7, 1e-20);
    }
    EXPECT_EQ(t.CompAccStack.Count(), 1);
    EXPECT_DOUBLE_EQ(t.CompAcc(), 1e-6);
}

TEST(Kxtolerances, PopOnEmptyStackStaysEmpty)
{
    Kxtolerances t;
    t.PopFirstStack();
    t.PopParamRange();
    EXPECT_EQ(t.SizeStack.Count(), 0);
    EXPECT_EQ(t.ParamRangeStack.Count(), 0);
    EXPECT_DOUBLE_EQ(t.Size(), 0.0); // read of an empty stack stays inside the stack
    // The first pop removes the built-in entry and the second meets an empty stack, where the
    // count must stay at 0.
    t.PopCompAcc();
    t.PopCompAcc();
    EXPECT_EQ(t.CompAccStack.Count(), 0);
    t.ReplaceCompAcc(2e-5); // replacing on an empty stack pushes
    EXPECT_EQ(t.CompAccStack.Count(), 1);
    EXPECT_DOUBLE_EQ(t.CompAcc(), 2e-5);
}

TEST(Kxtolerances, ScopesPopWhenAnExceptionPasses)
{
    Kxtolerances t;
    try {
        KxtolSIZEscope size(t, 3.0);
        KxtolPARAMscope range(t, 1.0);
        KxtolCOMPACCscope acc(t, 1e-3);
        throw std::runtime_error("x");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(t.SizeStack.Count(), 0);
    EXPECT_EQ(t.ParamRangeStack.Count(), 0);
    EXPECT_EQ(t.CompAccStack.Count(), 1);
}

TEST(Kxtolerances, StacksGrowBeyondTheirStep)
{
    Kxtolerances t;
    for (int i = 0; i < 37; ++i)
        t.FifthStack.Push(i);
    // 37 entries no longer fit in 30, which forces the growth to 62. Entry 5 was stored while the
    // capacity was 6 and must survive three growths unchanged.
    EXPECT_EQ(t.FifthStack.Count(), 37);
    EXPECT_DOUBLE_EQ(t.FifthStack.Top(), 36.0);
    EXPECT_DOUBLE_EQ(t.FifthStack[5], 5.0);
    // The common growth rule from step 2: capacities 2, 6, 14, 30, 62; the step doubles each time.
    EXPECT_EQ(t.FifthStack.Capacity(), 62);
    EXPECT_EQ(t.FifthStack.GrowStep(), 64);

    // A copy takes the capacity, count and step of the source.
    const Kxtolerances copy(t);
    EXPECT_EQ(copy.FifthStack.Capacity(), 62);
    EXPECT_EQ(copy.FifthStack.Count(), 37);
    EXPECT_EQ(copy.FifthStack.GrowStep(), 64);
}

TEST(Kxtolerances, CopyOwnsItsStacks)
{
    auto original = std::make_unique<Kxtolerances>();
    original->MsSamePointTolerance = 0.5;
    original->ExtraTolerance = 7.0;
    original->PushSize(4.0);
    original->PushParamRange(2.0);
    Kxtolerances copy(*original);
    // These changes to the source, and its destruction further down, would show in the copy if
    // both used the same stack storage.
    original->PopFirstStack();
    original->PopParamRange();
    original->ReplaceCompAcc(1.0);
    EXPECT_EQ(copy.SizeStack.Count(), 1);
    EXPECT_DOUBLE_EQ(copy.Size(), 4.0);
    EXPECT_DOUBLE_EQ(copy.ParamRange(), 2.0);
    EXPECT_DOUBLE_EQ(copy.CompAcc(), 8e-5);
    original.reset();
    EXPECT_DOUBLE_EQ(copy.MsSamePointTolerance, 0.5);
    EXPECT_DOUBLE_EQ(copy.ExtraTolerance, 7.0);
    EXPECT_DOUBLE_EQ(copy.AbsTol(), 4.0 * 8e-5);
    copy.PopFirstStack();
    EXPECT_EQ(copy.SizeStack.Count(), 0);
}

TEST(Kxtolerances, GlobalSetAndReset)
{
    Kxtolerances& g = KxGetTolerances();
    g.MsSamePointTolerance = 0.01;
    g.PushSize(100.0);
    g.ReplaceCompAcc(1e-4);
    // Reset restores the values in place, so a reference taken before it still names the global
    // set.
    KxResetTolerances();
    EXPECT_EQ(&g, &KxGetTolerances());
    EXPECT_DOUBLE_EQ(g.MsSamePointTolerance, 0.0001);
    EXPECT_EQ(g.SizeStack.Count(), 0);
    EXPECT_EQ(g.CompAccStack.Count(), 1);
    EXPECT_DOUBLE_EQ(g.CompAcc(), 8e-5);
    {
        KxtolSIZEscope size(12.5);
        EXPECT_DOUBLE_EQ(KxGetTolerances().AbsTol(), 0.001);
    }
    EXPECT_EQ(g.SizeStack.Count(), 0);
}

// A work set is what the thread works under until it ends: pushes, replaced values and changed
// fixed values stay in the copy, nested sets restore their outer one, and another thread keeps
// working under the global set meanwhile.
TEST(Kxtolerances, WorkSetIsTheThreadsOwnCopy)
{
    KxResetTolerances();
    Kxtolerances& global = KxGetTolerances();
    global.PushSize(2.0);
    {
        KxtolWORKset work(global);
        EXPECT_EQ(&KxGetTolerances(), &work.Set());
        EXPECT_DOUBLE_EQ(KxGetTolerances().Size(), 2.0);
        // Declared after work, so it is destroyed first and pops while the work copy is still the
        // thread's current set.
        KxtolSIZEscope size(50.0);
        KxGetTolerances().ReplaceCompAcc(1e-6);
        KxGetTolerances().MsSamePointTolerance = 0.25;
        {
            KxtolWORKset inner(KxGetTolerances());
            KxGetTolerances().PushSize(7.0);
            // The inner copy inherits the accuracy 1e-6 that was replaced in the outer one, so the
            // new size gives 7 * 1e-6.
            EXPECT_DOUBLE_EQ(KxGetTolerances().AbsTol(), 7e-6);
        }
        EXPECT_EQ(&KxGetTolerances(), &work.Set());
        EXPECT_DOUBLE_EQ(KxGetTolerances().AbsTol(), 50.0 * 1e-6);
        const Kxtolerances* seen = nullptr;
        double seenSize = 0.0;
        std::thread other([&] {
            seen = &KxGetTolerances();
            seenSize = KxGetTolerances().Size();
        });
        // The join must come before the reads of seen and seenSize, which the other thread writes
        // without a lock.
        other.join();
        EXPECT_EQ(seen, &global);
        EXPECT_DOUBLE_EQ(seenSize, 2.0);
    }
    EXPECT_EQ(&KxGetTolerances(), &global);
    EXPECT_EQ(global.SizeStack.Count(), 1);
    EXPECT_DOUBLE_EQ(global.CompAcc(), 8e-5);
    EXPECT_DOUBLE_EQ(global.MsSamePointTolerance, 0.0001);
    // The size pushed at the start has no scope to pop it, so this reset keeps it from reaching
    // tests that run later in the same process.
    KxResetTolerances();
}

TEST(Kxtolerances, WorkSetEndsWhenAnExceptionPasses)
{
    KxResetTolerances();
    Kxtolerances& global = KxGetTolerances();
    EXPECT_THROW(
        {
            KxtolWORKset work(global);
            KxGetTolerances().PushSize(3.0);
            throw std::runtime_error("item failed");
        },
        std::runtime_error);
    EXPECT_EQ(&KxGetTolerances(), &global);
    EXPECT_EQ(global.SizeStack.Count(), 0);
}

TEST(Kxtolerances, SameCurvePoint)
{
    Kxtolerances t;
    t.PushSize(1.0); // absolute tolerance 8e-5
    int evaluations = 0;
    // A straight curve over [0, 1] along x, one unit long.
    auto line = [&](double u, double* p) {
        ++evaluations;
        p[0] = u;
        p[1] = 0;
        p[2] = 0;
    };
    EXPECT_FALSE(t.SameCrvPtP(1.0, line, 0.1, 0.2));
    EXPECT_EQ(evaluations, 0); // far apart in parameter: decided without evaluating
    // A parameter gap of 0.02 is within the 5% limit, so both points are evaluated; they lie 0.02
    // apart, well above 8e-5.
    EXPECT_FALSE(t.SameCrvPtP(1.0, line, 0.10, 0.12));
    EXPECT_EQ(evaluations, 2);
    EXPECT_TRUE(t.SameCrvPtP(1.0, line, 0.10, 0.10 + 5e-5));
    EXPECT_FALSE(t.SameCrvPtP(1.0, line, 0.10, 0.10 + 8e-5 * 1.01)); // strictly less than the tolerance
    // A curve that stays at one point: every parameter within 5% is the same point.
    auto point = [](double, double* p) { p[0] = p[1] = p[2] = 1.0; };
    EXPECT_TRUE(t.SameCrvPtP(1.0, point, 0.10, 0.12));
    // The curve points coincide, yet the parameter gap of 0.06 exceeds the 5% limit and decides
    // the answer alone.
    EXPECT_FALSE(t.SameCrvPtP(1.0, point, 0.10, 0.16));
}

} // namespace
