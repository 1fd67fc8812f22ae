// The candidate store of the projections: elements in place first, then pages.
#include "geometry/KxinlineCHUNKS.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

struct Cand {
    int value = -1;
    double measure = -1.0;
};

TEST(KxinlineCHUNKS, InPlaceFirstThenPagesAndNoElementMoves)
{
    KxinlineCHUNKS<Cand, 3> store(2, Cand{7, 0.5});
    std::vector<Cand*> handed;
    for (int i = 0; i < 8; ++i) {
        Cand* c = store.AppendNew();
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->value, 7); // a copy of the prototype
        EXPECT_EQ(c->measure, 0.5);
        c->value = 100 + i;
        handed.push_back(c);
        // Three in place, then pages of two.
        EXPECT_EQ(store.PageCount(), i < 3 ? 0 : (i - 3) / 2 + 1);
    }
    EXPECT_EQ(store.Count(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(store.Get(i), handed[size_t(i)]);
        EXPECT_EQ(store.Get(i)->value, 100 + i);
    }
    EXPECT_EQ(store.Get(-1), nullptr);
    EXPECT_EQ(store.Get(8), nullptr);
    const auto& view = store;
    EXPECT_EQ(view.Get(4)->value, 104);
}

TEST(KxinlineCHUNKS, FreedStoreHandsOutFreshElementsAgain)
{
    KxinlineCHUNKS<Cand, 2> store(4, Cand{});
    for (int i = 0; i < 5; ++i)
        store.AppendNew()->value = i;
    store.FreeChunks();
    EXPECT_EQ(store.Count(), 0);
    EXPECT_EQ(store.PageCount(), 0);
    EXPECT_EQ(store.Get(0), nullptr);
    // A reused slot in place starts from the prototype, not from what it held.
    Cand* again = store.AppendNew();
    EXPECT_EQ(again->value, -1);
    EXPECT_EQ(again->measure, -1.0);
    EXPECT_EQ(store.Count(), 1);
}

} // namespace
