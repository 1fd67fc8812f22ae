#include "foundation/KxrCOUNT.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

std::vector<std::string>* g_log = nullptr;

struct Base : KxrCOUNT {
    ~Base() override
    {
        if (g_log)
            g_log->push_back("base");
    }
};
struct Derived : Base {
    ~Derived() override
    {
        if (g_log)
            g_log->push_back("derived");
    }
};

struct Probe : KxrCOUNT {
    explicit Probe(int* dead) : dead(dead) {}
    ~Probe() override { ++*dead; }
    int* dead;
};

TEST(KxrCOUNT, NewObjectIsUnreferencedAndFirstReleaseDeletesIt)
{
    int dead = 0;
    auto* p = new Probe(&dead);
    EXPECT_EQ(p->RefCount(), 0);
    KxRelease(p);
    EXPECT_EQ(dead, 1);
}

TEST(KxrCOUNT, AddRefReleasePairs)
{
    int dead = 0;
    auto* p = new Probe(&dead);
    KxAddRef(p);
    KxAddRef(p);
    KxRelease(p);
    EXPECT_EQ(dead, 0);
    EXPECT_EQ(p->RefCount(), 1);
    KxRelease(p);
    EXPECT_EQ(dead, 1);
}

TEST(KxrCOUNT, NullIsIgnored)
{
    // Null objects, null slots and a missing slot change no count and free nothing:
    // a live object beside them keeps its one reference.
    int dead = 0;
    auto* live = new Probe(&dead);
    KxAddRef(live);
    KxAddRef(nullptr);
    KxRelease(nullptr);
    KxrCOUNT* slot = nullptr;
    KxReleaseRef(&slot);
    EXPECT_EQ(slot, nullptr);
    KxReleaseRef<KxrCOUNT>(nullptr);
    KxrPTR<Probe> empty;
    empty.reset(nullptr);
    EXPECT_FALSE(empty);
    EXPECT_EQ(live->RefCount(), 1);
    EXPECT_EQ(dead, 0);
    KxRelease(live);
    EXPECT_EQ(dead, 1);
}

TEST(KxrCOUNT, ReleaseRefKeepsSlotValue)
{
    int dead = 0;
    Probe* slot = new Probe(&dead);
    KxAddRef(slot);
    KxAddRef(slot);
    Probe* const before = slot;
    KxReleaseRef(&slot);
    EXPECT_EQ(slot, before);
    EXPECT_EQ(slot->RefCount(), 1);
    KxRelease(slot);
    EXPECT_EQ(dead, 1);
}

TEST(KxrCOUNT, DerivedDestructorRunsBeforeBase)
{
    std::vector<std::string> log;
    g_log = &log;
    KxRelease(new Derived);
    g_log = nullptr;
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "derived");
    EXPECT_EQ(log[1], "base");
}

TEST(KxrPTR, HoldsOneReferenceAndSelfResetIsSafe)
{
    int dead = 0;
    {
        KxrPTR<Probe> a(new Probe(&dead));
        KxrPTR<Probe> b = a;
        EXPECT_EQ(a->RefCount(), 2);
        a.reset(a.get());
        EXPECT_EQ(a->RefCount(), 2);
        b = nullptr;
        EXPECT_EQ(a->RefCount(), 1);
        EXPECT_EQ(dead, 0);
    }
    EXPECT_EQ(dead, 1);
}

} // namespace
