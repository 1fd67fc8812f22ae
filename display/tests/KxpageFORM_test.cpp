// The page-setup and image-option dialogs' values and the page-setup record: what the dialogs
// show for a record and what OK writes back.
#include <gtest/gtest.h>

#include <string>

#include "display/KxprintIMAGE.h"

TEST(PageForm, TheLineWidthListShowsTheItemOfTheFactor)
{
    struct Case {
        float factor;
        int item;
    };
    const Case cases[] = {{0.1f, 0},  {0.149f, 0}, {0.15f, 1}, {0.25f, 1}, {0.3f, 2}, {0.5f, 2},
                          {0.75f, 3}, {1.0f, 4},   {1.5f, 5},  {2.0f, 6},  {2.5f, 7}, {3.0f, 8},
                          {3.05f, 9}, {4.0f, 9},   {9.0f, 9},  {-1.0f, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(KxPrintLineWidthItem(c.factor), c.item) << c.factor;
    // Every list value shows its own item, and an item outside the list gives 4.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(KxPrintLineWidthItem(KxPrintLineWidthOfItem(i)), i);
    EXPECT_EQ(KxPrintLineWidthOfItem(-1), 4.0f);
    EXPECT_EQ(KxPrintLineWidthOfItem(10), 4.0f);
}

TEST(PageForm, TheCaptionSizeListSelectsOnlyItsOwnSizes)
{
    EXPECT_EQ(KxCaptionSizeItem(10), 0);
    EXPECT_EQ(KxCaptionSizeItem(12), 1);
    EXPECT_EQ(KxCaptionSizeItem(44), 11);
    EXPECT_EQ(KxCaptionSizeItem(13), -1);
    KxpageSETUP setup;
    setup.captionSize = 15;
    EXPECT_EQ(KxPageFormOf(setup).captionSizeItem, -1);
}

TEST(PageForm, OkWritesTheRecordAndAFixedWidthOutsideItsRangeKeepsTheDialogOpen)
{
    struct Case {
        const char* name;
        bool fit;
        std::u16string width;
        bool taken;
        double widthAfter;
    };
    const Case cases[] = {
        {"fitted ignores an invalid width", true, u"abc", true, 3.0},
        {"fixed 1", false, u"1", true, 1.0},
        {"fixed 100", false, u" 100 ", true, 100.0},
        {"fixed 7.5", false, u"7.5", true, 7.5},
        {"fixed 0.5", false, u"0.5", false, 3.0},
        {"fixed 101", false, u"101", false, 3.0},
        {"fixed empty", false, u"", false, 3.0},
        {"fixed with letters", false, u"5in", false, 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxpageSETUP setup;
        setup.fixedWidth = 3.0;
        setup.caption = u"old";
        KxpageFORM form = KxPageFormOf(setup);
        form.fitToPage = c.fit;
        form.fixedWidth = c.width;
        form.caption = u"部品図";
        form.captionSizeItem = 6;
        form.whiteBackground = false;
        form.lineWidthItem = 8;
        form.area3DOnly = false;
        EXPECT_EQ(KxTakePageForm(form, setup), c.taken);
        EXPECT_EQ(setup.fixedWidth, c.widthAfter);
        if (!c.taken) {
            EXPECT_EQ(setup.caption, u"old") << "a refused form changes nothing";
            EXPECT_EQ(setup.fitToPage, 1);
            continue;
        }
        EXPECT_EQ(setup.fitToPage, c.fit ? 1 : 0);
        EXPECT_EQ(setup.caption, u"部品図");
        EXPECT_EQ(setup.captionSize, 24);
        EXPECT_EQ(setup.whiteBackground, 0);
        EXPECT_EQ(setup.lineWidthFactor, 3.0f);
        EXPECT_EQ(setup.area3DOnly, 0);
    }
}

TEST(PageForm, TheFormOfARecordTakenBackChangesNothing)
{
    KxpageSETUP setup;
    setup.fitToPage = 0;
    setup.fixedWidth = 6.25;
    setup.caption = u"caption";
    setup.captionSize = 36;
    setup.lineWidthFactor = 1.5f;
    setup.whiteBackground = 0;
    setup.area3DOnly = 0;
    const KxpageFORM form = KxPageFormOf(setup);
    EXPECT_EQ(form.fixedWidth, u"6.25");
    KxpageSETUP again;
    ASSERT_TRUE(KxTakePageForm(form, again));
    EXPECT_EQ(again.fitToPage, setup.fitToPage);
    EXPECT_EQ(again.fixedWidth, setup.fixedWidth);
    EXPECT_EQ(again.caption, setup.caption);
    EXPECT_EQ(again.captionSize, setup.captionSize);
    EXPECT_EQ(again.lineWidthFactor, setup.lineWidthFactor);
    EXPECT_EQ(again.whiteBackground, setup.whiteBackground);
    EXPECT_EQ(again.area3DOnly, setup.area3DOnly);
}

TEST(ImageForm, TheAreaAndSizeMultipleGoIntoTheRecord)
{
    struct Case {
        int area;
        int sizeItem;
        uint8_t area3DOnly;
        int32_t factor;
    };
    const Case cases[] = {{0, 0, 1, 1}, {0, 4, 1, 5}, {1, 2, 0, 3}, {0, 9, 1, 5}, {0, -3, 1, 1}};
    for (const Case& c : cases) {
        KxpageSETUP setup;
        KxTakeImageForm({c.area, c.sizeItem}, setup);
        EXPECT_EQ(setup.area3DOnly, c.area3DOnly) << c.area << ' ' << c.sizeItem;
        EXPECT_EQ(setup.resolutionFactor, c.factor) << c.area << ' ' << c.sizeItem;
        const KximageFORM back = KxImageFormOf(setup);
        EXPECT_EQ(back.area, c.area);
        EXPECT_EQ(back.sizeItem, c.factor - 1);
    }
}
