// The note dialog's rules without its window: font and size lists, the preview while typing, the
// change of a note and its Cancel, OK with an empty text; the label page's pushes of the text size.
#include "app/KxmarkupFORM.h"

#include "foundation/KxmsgSTREAM.h"
#include "model/KxdbDIMENSION.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbNOTE.h"
#include "model/KxdimGENinfo.h"
#include "platform/KxcodePAGE.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{

std::u16string TextOf(const KxtextBLOCK& t)
{
    return t.text.c_str();
}

class NoteForm : public ::testing::Test
{
  protected:
    void SetUp() override { KxGetMsgStream() = KxmsgSTREAM(&lines); }
    void TearDown() override
    {
        KxSetAnsiCodePage(nullptr);
        KxResetMsgStream();
    }
    // A new note of model, made on the first change; counts how often it was asked for.
    KxmarkupFORM NewNote(int size = 18, int codePage = 932)
    {
        return KxmarkupFORM(
            size,
            [this] {
                ++made;
                return new KxdbMARKUP(&model, u"Note");
            },
            codePage);
    }
    bool InModelP(const KxdbMARKUP* m) const
    {
        for (const KxdbTOPent* e : model.Table().Items())
            if (e == m)
                return true;
        return false;
    }
    // A markup of two records in font `font` and size `size`.
    KxdbMARKUP* Existing(int32_t font, double size)
    {
        auto* m = new KxdbMARKUP(&model, u"Old");
        m->AddTextLines(u"first\r\nsecond");
        for (KxtextBLOCK& t : m->texts) {
            t.fontCode = font;
            t.size = size;
        }
        return m;
    }
    KxdbMODEL model;
    std::ostringstream lines;
    int made = 0;
};

} // namespace

TEST(NoteLists, FontItemsAndCodesFollowTheCodePage)
{
    struct CASE {
        int codePage;
        const char16_t* first;
        int32_t codes[5]; // items 0 to 3, and one past the list
    };
    const CASE cases[] = {
        {932, u"Japanese", {5, 3, 1, 2, 8}},
        {949, u"Korean", {7, 3, 1, 2, 8}},
        {1252, u"Latin1", {8, 3, 1, 2, 8}},
    };
    for (const CASE& c : cases) {
        const std::vector<std::u16string> items = KxMarkupFontItems(c.codePage);
        ASSERT_EQ(items.size(), 4u);
        EXPECT_EQ(items[0], c.first);
        EXPECT_EQ(items[2], u"IGES FC1001");
        for (int item = 0; item < 5; ++item)
            EXPECT_EQ(KxMarkupFontCode(item, c.codePage), c.codes[item]) << c.codePage << ' ' << item;
    }
    const int32_t codes[] = {0, 1, 2, 3, 5, 7, 8};
    const int itemsOf[] = {0, 2, 3, 1, 0, 0, 0};
    for (std::size_t i = 0; i < std::size(codes); ++i)
        EXPECT_EQ(KxMarkupFontItemOf(codes[i]), itemsOf[i]) << codes[i];
}

TEST(NoteLists, TheConfiguredCodePageChoosesTheSystemsFont)
{
    const std::pair<const char*, int> cases[] = {
        {nullptr, 932}, {"CP932", 932}, {"cp949", 949}, {"CP1252", 1252}, {"UTF-8", 1252}};
    for (const auto& [name, page] : cases) {
        KxSetAnsiCodePage(name);
        EXPECT_EQ(KxMarkupCodePage(), page) << (name ? name : "default");
    }
    KxSetAnsiCodePage(nullptr);
}

TEST(NoteLists, TheSizeListSelectsTheEqualSizeOrTwenty)
{
    const std::pair<int, int> cases[] = {{6, 0},   {14, 4}, {18, 6}, {20, 7},
                                         {28, 10}, {15, 7}, {0, 7},  {100, 7}};
    for (const auto& [size, item] : cases)
        EXPECT_EQ(KxTextSizeItem(size), item) << size;
    EXPECT_EQ(KxTextSizeOfItem(4), 14);
    EXPECT_EQ(KxTextSizeOfItem(-1), 20);
    EXPECT_EQ(KxTextSizeOfItem(11), 20);
}

TEST_F(NoteForm, TheFirstKeystrokeMakesThePreviewAndEveryChangeRewritesIt)
{
    KxmarkupFORM form = NewNote(12);
    EXPECT_EQ(form.Preview(), nullptr);
    ASSERT_TRUE(form.TextChanged(u"a"));
    ASSERT_TRUE(form.TextChanged(u"ab\nc"));
    EXPECT_EQ(made, 1);
    KxdbMARKUP* m = form.Preview();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->texts.Count(), 2);
    EXPECT_EQ(TextOf(m->texts[0]), u"ab");
    EXPECT_EQ(TextOf(m->texts[1]), u"c");
    for (const KxtextBLOCK& t : m->texts) {
        EXPECT_EQ(t.fontCode, 5);
        EXPECT_EQ(t.size, 12);
    }
    EXPECT_EQ(form.Text(), u"ab\r\nc");
    // Emptied while typing: the note stays, without records.
    ASSERT_TRUE(form.TextChanged(u""));
    EXPECT_EQ(m->texts.Count(), 0);
    EXPECT_TRUE(InModelP(m));
}

TEST_F(NoteForm, AnIgesFontConvertsTheTextToTheAnsiCodePage)
{
    struct CASE {
        int item;
        int32_t font;
        const char16_t* text;
    };
    // The stroke fonts show single-byte characters: a double-byte character becomes one blank.
    const CASE cases[] = {{2, 1, u"  A1"}, {1, 3, u"  A1"}, {3, 2, u"  A1"}, {0, 5, u"注記A1"}};
    for (const CASE& c : cases) {
        KxmarkupFORM form = NewNote();
        form.TextChanged(u"注記A1");
        ASSERT_TRUE(form.FontChosen(c.item));
        KxdbMARKUP* m = form.Preview();
        ASSERT_EQ(m->texts.Count(), 1) << c.item;
        EXPECT_EQ(m->texts[0].fontCode, c.font) << c.item;
        EXPECT_EQ(TextOf(m->texts[0]), c.text) << c.item;
        form.Restore();
    }
}

TEST_F(NoteForm, ASizeChoiceKeepsTheTextsAndOkTakesTheListsSize)
{
    KxmarkupFORM form = NewNote();
    EXPECT_FALSE(form.SizeChosen(0)); // no preview yet: nothing to change
    form.TextChanged(u"x\r\ny");
    ASSERT_TRUE(form.SizeChosen(KxTextSizeItem(24)));
    KxdbMARKUP* m = form.Preview();
    ASSERT_EQ(m->texts.Count(), 2);
    EXPECT_EQ(m->texts[1].size, 24);
    const std::optional<std::u16string> text = form.Ok(KxTextSizeItem(8));
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, u"x\r\ny");
    ASSERT_EQ(m->texts.Count(), 2);
    EXPECT_EQ(m->texts[0].size, 8);
    EXPECT_TRUE(InModelP(m));
}

TEST_F(NoteForm, OkWithAnEmptyTextDeletesThePreviewAndGivesNothing)
{
    KxmarkupFORM form = NewNote();
    form.TextChanged(u"gone");
    KxrPTR<KxdbMARKUP> m(form.Preview());
    form.TextChanged(u"");
    EXPECT_FALSE(form.Ok(0));
    EXPECT_FALSE(InModelP(m.get()));
    EXPECT_EQ(form.Preview(), nullptr);
    // Without any keystroke there is no preview, and nothing is made.
    KxmarkupFORM untouched = NewNote();
    EXPECT_FALSE(untouched.Ok(0));
    EXPECT_EQ(made, 1);
}

TEST_F(NoteForm, CancellingANewNoteRemovesThePreview)
{
    KxmarkupFORM form = NewNote();
    form.TextChanged(u"one\r\ntwo");
    KxrPTR<KxdbMARKUP> m(form.Preview());
    ASSERT_TRUE(InModelP(m.get()));
    form.Restore();
    EXPECT_FALSE(InModelP(m.get()));
    EXPECT_EQ(form.Preview(), nullptr);
}

TEST_F(NoteForm, AChangeShowsTheNotesSizeAndCancellingRestoresItsTexts)
{
    struct CASE {
        double size;
        int item;
        const char* shown;
    };
    const CASE cases[] = {{13.95, 4, "14"}, {15.0, 7, "20"}, {28.0, 10, "28"}};
    for (const CASE& c : cases) {
        KxdbMARKUP* m = Existing(1, c.size);
        KxmarkupFORM form(*m, 932);
        EXPECT_FALSE(form.CreatingP());
        EXPECT_EQ(form.SizeItem(), c.item) << c.size;
        EXPECT_EQ(std::to_string(KxTextSizeOfItem(form.SizeItem())), c.shown);
        EXPECT_EQ(form.FontItem(), 2);
        EXPECT_EQ(form.Text(), u"first\r\nsecond");
        EXPECT_FALSE(form.ReappliedP());
        form.TextChanged(u"changed");
        form.FontChosen(0);
        form.SizeChosen(0);
        ASSERT_EQ(m->texts.Count(), 1);
        form.Restore();
        ASSERT_EQ(m->texts.Count(), 2);
        EXPECT_EQ(TextOf(m->texts[0]), u"first");
        EXPECT_EQ(TextOf(m->texts[1]), u"second");
        for (const KxtextBLOCK& t : m->texts) {
            EXPECT_EQ(t.fontCode, 1);
            EXPECT_EQ(t.size, c.size);
        }
        EXPECT_TRUE(InModelP(m)); // a changed note stays in the model
    }
}

TEST_F(NoteForm, ALatinNoteOnAJapaneseSystemTakesTheSystemsFontAtOnce)
{
    struct CASE {
        int codePage;
        bool reapplied;
        int32_t font;
    };
    const CASE cases[] = {{932, true, 5}, {949, true, 7}, {1252, false, 8}};
    for (const CASE& c : cases) {
        KxdbMARKUP* m = Existing(8, 18.0);
        KxmarkupFORM form(*m, c.codePage);
        EXPECT_EQ(form.ReappliedP(), c.reapplied) << c.codePage;
        EXPECT_EQ(form.FontItem(), 0);
        ASSERT_EQ(m->texts.Count(), 2);
        EXPECT_EQ(m->texts[0].fontCode, c.font) << c.codePage;
        form.Restore();
        EXPECT_EQ(m->texts[0].fontCode, 8);
    }
}

TEST(LabelPage, OpensOnTheSettingsAndTwentyForASizeNotInTheList)
{
    const KxtextHEIGHTform a = KxTextHeightFormOf(15, 3);
    EXPECT_EQ(a.sizeItem, 7);
    EXPECT_EQ(a.decimalsItem, 3);
    const KxtextHEIGHTform b = KxTextHeightFormOf(12, 12);
    EXPECT_EQ(b.sizeItem, 3);
    EXPECT_EQ(b.decimalsItem, 7);
}

TEST_F(NoteForm, TheSizePushLeavesImportedDimensionsAndWarnsOnce)
{
    auto* imported1 = new KxdbRADIUSdimension(&model, nullptr, u"I1");
    auto* imported2 = new KxdbRADIUSdimension(&model, nullptr, u"I2");
    auto* own = new KxdbPOINTdimension(&model, nullptr, u"Own");
    for (KxdbDIMENSION* d : {static_cast<KxdbDIMENSION*>(imported1), static_cast<KxdbDIMENSION*>(imported2),
                             static_cast<KxdbDIMENSION*>(own)}) {
        KxtextBLOCK t;
        t.size = 10;
        d->AddText(t);
    }
    const double p[3] = {1, 2, 3};
    const double placement[3][3] = {{0, 0, 0}, {0, 0, -1}, {0, 1, 0}};
    own->SetGenInfo(std::make_unique<KxptDIMgenINFO>(p, placement));
    auto* note = Existing(5, 12);

    EXPECT_EQ(KxTextSizeToAllDimensions(model, 22), 1);
    EXPECT_EQ(own->texts[0].size, 22);
    EXPECT_EQ(imported1->texts[0].size, 10);
    EXPECT_EQ(imported2->texts[0].size, 10);
    EXPECT_EQ(note->texts[0].size, 12);
    const std::string out = lines.str();
    const std::string warning = "インポートされた寸法値の文字高さの変更はありません。";
    const std::size_t first = out.find(warning);
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find(warning, first + 1), std::string::npos) << out;
    EXPECT_EQ(out.find("[警告]:"), first - std::string("[警告]:").size());

    EXPECT_EQ(KxTextSizeToAllMarkups(model, 6), 1);
    EXPECT_EQ(note->texts[0].size, 6);
    EXPECT_EQ(note->texts[1].size, 6);
    EXPECT_EQ(own->texts[0].size, 22);
}

TEST_F(NoteForm, WithoutImportedDimensionsNoWarningIsWritten)
{
    Existing(5, 12);
    EXPECT_EQ(KxTextSizeToAllDimensions(model, 22), 0);
    EXPECT_EQ(lines.str().find("インポート"), std::string::npos);
}
