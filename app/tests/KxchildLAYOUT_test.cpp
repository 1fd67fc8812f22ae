#include "app/KxchildLAYOUT.h"

#include <gtest/gtest.h>

namespace
{

// One axis: a child from 100 to 160 in a dialog 400 wide, the dialog grown to 500 or shrunk to
// 300; scaled coordinates truncate.
struct EdgeCase {
    int flags;
    int current;
    int nearEdge;
    int farEdge;
};

TEST(ChildLayout, EachAnchorFlagPlacesBothEdgesAsItsRuleSays)
{
    const EdgeCase cases[] = {
        {0, 500, 125, 200}, {0, 300, 75, 120},  // proportional
        {1, 500, 125, 185}, {1, 300, 75, 135},  // proportional position, fixed size
        {2, 500, 100, 200}, {2, 300, 100, 120}, // fixed start, proportional end
        {3, 500, 100, 160}, {3, 300, 100, 160}, // does not move
        {4, 500, 125, 260}, {4, 300, 75, 60},   // end follows the far edge
        {5, 500, 200, 260}, {5, 300, 0, 60},    // moves with the far edge
        {6, 500, 100, 260}, {6, 300, 100, 60},  // stretches
        {7, 500, 100, 260}, {7, 333, 100, 93},  // as 6
        {0, 401, 100, 160}, {0, 399, 99, 159},  // truncated, not rounded
    };
    for (const EdgeCase& c : cases) {
        const auto [n, f] = KxchildLAYOUTlist::Edges(100, 160, 400, c.current, c.flags);
        EXPECT_EQ(n, c.nearEdge) << "flags " << c.flags << " size " << c.current;
        EXPECT_EQ(f, c.farEdge) << "flags " << c.flags << " size " << c.current;
    }
}

// A tree window as made: a search field scaled at its right edge, the tree stretching, the
// buttons on the right moving with the right edge, those on the left staying.
KxchildLAYOUTlist TreeWindow()
{
    KxchildLAYOUTlist list;
    list.Capture(400, 300);
    list.Add(1, {10, 10, 200, 30});    // search field: 2, 3
    list.Add(2, {10, 40, 290, 280});   // tree: 6, 6
    list.Add(3, {300, 40, 390, 60});   // close: 5, 3
    list.Add(4, {300, 70, 390, 90});   // find next: 5, 3
    list.Add(5, {210, 10, 290, 30});   // find: 3, 3
    list.Add(6, {300, 250, 390, 280}); // auto repair: 5, 5
    EXPECT_TRUE(list.SetFlags(1, 2, 3));
    EXPECT_TRUE(list.SetFlags(2, 6, 6));
    EXPECT_TRUE(list.SetFlags(3, 5, 3));
    EXPECT_TRUE(list.SetFlags(4, 5, 3));
    EXPECT_TRUE(list.SetFlags(5, 3, 3));
    EXPECT_TRUE(list.SetFlags(6, 5, 5));
    EXPECT_FALSE(list.SetFlags(99, 3, 3));
    return list;
}

TEST(ChildLayout, GrowingAndShrinkingMovesAnchoredChildrenByTheSameAmount)
{
    const KxchildLAYOUTlist list = TreeWindow();
    struct Case {
        int w, h;
        KxlayoutRECT expected[6];
    };
    const Case cases[] = {
        // As captured: nothing moves.
        {400,
         300,
         {{10, 10, 200, 30},
          {10, 40, 290, 280},
          {300, 40, 390, 60},
          {300, 70, 390, 90},
          {210, 10, 290, 30},
          {300, 250, 390, 280}}},
        // 100 wider: right-hand buttons 100 right, the tree 100 wider, the search field's right
        // edge scaled (200 * 500 / 400), the find button where it was.
        {500,
         300,
         {{10, 10, 250, 30},
          {10, 40, 390, 280},
          {400, 40, 490, 60},
          {400, 70, 490, 90},
          {210, 10, 290, 30},
          {400, 250, 490, 280}}},
        // 40 narrower and 20 lower: anchored children move left and up by the same amounts.
        {360,
         280,
         {{10, 10, 180, 30},
          {10, 40, 250, 260},
          {260, 40, 350, 60},
          {260, 70, 350, 90},
          {210, 10, 290, 30},
          {260, 230, 350, 260}}},
    };
    for (const Case& c : cases) {
        const std::vector<KxlayoutRECT> placed = list.Apply(c.w, c.h);
        ASSERT_EQ(placed.size(), 6u);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(placed[i], c.expected[i]) << "child " << i + 1 << " at " << c.w << " x " << c.h;
    }
}

TEST(ChildLayout, TheMinimumSizeKeepsEveryChildWholeAndApart)
{
    // The find button stays where it is (right edge 290): a narrower dialog would cut it, so 290
    // wide is the least. The tree (40 to 280, stretching) would keep a height down to 61 high,
    // but the auto-repair button moving up meets the find-next button (bottom 90) below 140.
    const KxchildLAYOUTlist list = TreeWindow();
    const auto [w, h] = list.MinimumSize();
    EXPECT_EQ(w, 290);
    EXPECT_EQ(h, 140);
    for (const KxlayoutRECT& r : list.Apply(w, h))
        EXPECT_GT(r.Width(), 0);

    // A dialog of scaled children only may shrink far; never below one pixel.
    KxchildLAYOUTlist scaled;
    scaled.Capture(200, 100);
    scaled.Add(1, {0, 0, 100, 50});
    scaled.Add(2, {100, 50, 200, 100});
    const auto [sw, sh] = scaled.MinimumSize();
    EXPECT_EQ(sw, 2);
    EXPECT_EQ(sh, 2);

    // An empty layout keeps its captured size as its least.
    KxchildLAYOUTlist none;
    none.Capture(0, 0);
    EXPECT_EQ(none.MinimumSize(), std::make_pair(0, 0));
    EXPECT_TRUE(none.Apply(100, 100).empty());
}

TEST(ChildLayout, CaptureForgetsTheChildrenOfTheLastCapture)
{
    KxchildLAYOUTlist list = TreeWindow();
    list.Capture(100, 50);
    EXPECT_TRUE(list.EmptyP());
    EXPECT_FALSE(list.SetFlags(1, 3, 3));
    EXPECT_EQ(list.CapturedWidth(), 100);
}

} // namespace
