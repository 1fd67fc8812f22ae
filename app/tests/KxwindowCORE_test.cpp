// What the window decides without a window: the message pane's text, the pane sizing, the close
// question, the open dialog's filter list and the open dispatcher's import path.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/KxfileTYPES.h"
#include "app/tests/KxtestFORMATS.h"
#include "app/KxframeLAYOUT.h"
#include "app/KxopenMODEL.h"
#include "app/KxpaneTEXT.h"
#include "app/KxprogMETER.h"
#include "foundation/KxmsgSTREAM.h"
#include "model/KxdbMODEL.h"
#include "platform/KxwideTEXT.h"

namespace
{

// A line feed inside the text becomes a carriage return plus line feed, and the appended text gets
// the same ending, hence two lines from one call.
TEST(PaneText, EmbeddedLineFeedMakesTwoPaneLines)
{
    KxpaneTEXT pane;
    pane.AppendText(u"first\nsecond");
    EXPECT_EQ(pane.Text(), u"first\r\nsecond\r\n");
    EXPECT_EQ(pane.LineCount(), 2);
}

// Fills the pane with numbered lines until fewer than about 200 characters are free, then appends
// ten lines of 314 characters with their ends. That is more than fits, so old lines have to go.
TEST(PaneText, FullPaneDropsTheOldestWholeLines)
{
    KxpaneTEXT pane;
    const std::u16string line(99, u'x');
    int written = 0;
    while (pane.Text().size() + 200 < KxpaneTEXT::kCapacity) {
        pane.AppendText(std::u16string(u"L") + KxUtf8ToU16(std::to_string(written++)) + line);
    }
    const std::u16string last = u"newest line " + std::u16string(300, u'y');
    for (int i = 0; i < 10; ++i)
        pane.AppendText(last);
    const std::u16string& t = pane.Text();
    EXPECT_LT(t.size(), static_cast<std::size_t>(KxpaneTEXT::kCapacity));
    // The newest line must stand complete at the very end, with its two end characters.
    EXPECT_EQ(t.rfind(last + u"\r\n"), t.size() - last.size() - 2);
    // The numbered lines are the ones that begin with L, so a cut in the middle of one would leave
    // an x or a line end in front.
    EXPECT_EQ(t.front(), u'L'); // the pane starts with a whole line
    EXPECT_NE(t.substr(0, 3), u"L0x");
    // Counts the line ends really present, so a LineCount that forgot to subtract the dropped
    // lines would fail.
    int ends = 0;
    for (std::size_t i = 0; i + 1 < t.size(); ++i)
        ends += t[i] == u'\r' && t[i + 1] == u'\n';
    EXPECT_EQ(pane.LineCount(), ends);
}

TEST(PaneText, SavedWithItsLineEndsAndReported)
{
    KxResetMsgStream();
    // Receives the report about the save. It is separate from the KxpaneTEXT being saved, so the
    // report cannot end up in the file's expected text.
    struct Lines : KxmsgPANE {
        void AppendText(std::u16string_view line) override { lines.push_back(KxU16ToUtf8(line)); }
        std::vector<std::string> lines;
    } lines;
    KxGetMsgStream().SetLineMode(true);
    KxGetMsgStream().SetPane(&lines);
    KxpaneTEXT pane;
    pane.AppendText(u"一行目");
    pane.AppendText(u"second");
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kxpane_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::u16string path = KxUtf8ToU16((dir / "message.txt").string());
    ASSERT_TRUE(KxSaveMessages(pane, path));
    std::ifstream in(dir / "message.txt", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "一行目\r\nsecond\r\n");
    EXPECT_EQ(lines.lines.back(), "ファイル書き込みが完了しました " + KxU16ToUtf8(path));

    // The folder "missing" was never created, so opening the file fails and the system's reason is
    // appended to the message.
    const std::u16string bad = KxUtf8ToU16((dir / "missing" / "message.txt").string());
    EXPECT_FALSE(KxSaveMessages(pane, bad));
    EXPECT_EQ(lines.lines.back(),
              "[エラー]:出力にファイル" + KxU16ToUtf8(bad) + "を開けません (No such file or directory)");
    std::filesystem::remove_all(dir);
    // The stream still points at the local lines object, so it has to let go before the test
    // returns.
    KxResetMsgStream();
}

// The checked ratios rise by 0.008 per index from 0.06 at 6 to the second argument 0.1 at 11, for
// example 0.06 + 4 * 0.008 = 0.092 at 10. Index 12 lies a third of the way on to the first
// argument: 0.1 + 0.05 / 3 = 0.11667. Indexes 19 and 20 hold that argument, 0.15.
TEST(PaneLayout, RatiosAndMessagePaneHeights)
{
    const KxpaneRATIOS t = KxInitPaneRatios(0.15, 0.1);
    EXPECT_FLOAT_EQ(t[6], 0.06f);
    EXPECT_FLOAT_EQ(t[7], 0.068f);
    EXPECT_FLOAT_EQ(t[10], 0.092f);
    EXPECT_FLOAT_EQ(t[11], 0.1f);
    EXPECT_NEAR(t[12], 0.11667f, 1e-5);
    EXPECT_FLOAT_EQ(t[19], 0.15f);
    EXPECT_FLOAT_EQ(t[20], 0.15f);

    // The r in the cases is 20 * cy / screen, so 550 of 1100 gives 10. The pane gets the ratio
    // times screen + area - cy, cut to an integer: 0.15 * 1000 = 150 and 0.092 * 950 = 87.4, which
    // becomes 87.
    struct Case {
        int cy, screen, area, pane;
    };
    for (const Case c : {
             Case{1000, 1100, 900, static_cast<int>(0.15f * (1100 + 900 - 1000))}, // r = 18.18: T[20]
             Case{0, 1100, 900, 0},                                                // zero height: no pane
             Case{550, 1100, 400, static_cast<int>(0.092f * 950)},                 // r = 10: T[10]
         })
        EXPECT_EQ(KxMessagePaneHeight(t, c.cy, c.screen, c.area), c.pane) << c.cy << ' ' << c.area;
}

// Cancel and No never call the save function. Yes calls it once, and its result decides: a failed
// save keeps the program open so the model is not lost.
TEST(CloseQuestion, OnlyNoOrASuccessfulSaveEndsTheProgram)
{
    struct Case {
        KxcloseANSWER answer;
        bool saveWorks;
        bool closes;
        int saves;
    };
    for (const Case c :
         {Case{KxcloseANSWER::Cancel, true, false, 0}, Case{KxcloseANSWER::No, true, true, 0},
          Case{KxcloseANSWER::Yes, true, true, 1}, Case{KxcloseANSWER::Yes, false, false, 1}}) {
        int saves = 0;
        std::u16string asked;
        const bool closes = KxMayCloseP(
            u"",
            [&](std::u16string_view q) {
                asked = q;
                return c.answer;
            },
            [&] {
                ++saves;
                return c.saveWorks;
            });
        EXPECT_EQ(closes, c.closes);
        EXPECT_EQ(saves, c.saves);
        EXPECT_EQ(KxU16ToUtf8(asked), "終了前にモデル を保存しますか?");
    }
    std::u16string asked;
    // With a path, the question names the file in parentheses; the empty path above leaves them
    // out.
    KxMayCloseP(
        u"/m/a.qrn",
        [&](std::u16string_view q) {
            asked = q;
            return KxcloseANSWER::Cancel;
        },
        [] { return true; });
    EXPECT_EQ(KxU16ToUtf8(asked), "終了前にモデル (/m/a.qrn) を保存しますか?");
}

TEST(OpenFilter, StartsAtTheLastTypeAndLeavesOutTheArchiveWhenAdding)
{
    // Builds the wanted list from the single filters and closes it with one more bar, which ends
    // the list.
    auto expected = [](std::initializer_list<int> types) {
        std::u16string f;
        for (int t : types)
            f += KxOpenFilter(t);
        return f + u"|";
    };
    // The list starts at the last type and wraps from 8 to 0. When adding, type 6 is left out, so
    // a list that would start there begins at 7. A type outside the table, such as 42, starts at
    // 0.
    EXPECT_EQ(KxOpenFilterList(6, true), expected({7, 8, 0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(KxOpenFilterList(6, false), expected({6, 7, 8, 0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(KxOpenFilterList(0, false), expected({0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(KxOpenFilterList(42, false), expected({0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

// Runs the open dispatcher with hooks in place of a window. The worker hook records the title and
// calls the body at once on the same thread, so a test can check results right after
// KxOpenModelFile returns.
class OpenDispatcher : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        KxResetMsgStream();
        KxGetMsgStream().SetLineMode(true);
        KxGetMsgStream().SetPane(&pane);
        KxRegisterStandInFormats();
        // A known starting type lets a test tell whether the dispatcher stored a new one.
        KxSetLastOpenType(3);
        KxGetWindowHooks() = KxwindowHOOKS{};
        KxGetWindowHooks().runWorker = [this](const std::function<void()>& body, std::u16string_view title) {
            titles.push_back(KxU16ToUtf8(title));
            body();
        };
        KxGetWindowHooks().generateDisplay = [this](const KxentLIST&) { ++generated; };
    }
    void TearDown() override
    {
        // The hooks captured this fixture, so they are cleared before it is destroyed.
        KxGetWindowHooks() = KxwindowHOOKS{};
        KxRestoreFileTypeTable();
        KxResetMsgStream();
        KxResetProgMeter();
    }
    struct Lines : KxmsgPANE {
        void AppendText(std::u16string_view line) override { lines.push_back(KxU16ToUtf8(line)); }
        std::vector<std::string> lines;
    } pane;
    std::vector<std::string> titles;
    int generated = 0;
};

// The refusal comes before any worker starts, which the empty title list shows, and the last type
// stays 3.
TEST_F(OpenDispatcher, UnknownTypeIsRefusedAndKeepsTheLastType)
{
    KxentLIST ents;
    EXPECT_FALSE(KxOpenModelFile(u"part.xyz", ents));
    ASSERT_FALSE(pane.lines.empty());
    EXPECT_EQ(pane.lines.back(), "[エラー]:未知のファイル・タイプ part.xyz");
    EXPECT_EQ(KxLastOpenType(), 3);
    EXPECT_TRUE(titles.empty());
}

TEST_F(OpenDispatcher, ImportRunsOnTheWorkerAndEnablesTheDisplayAgain)
{
    struct Case {
        bool readerWorks;
        bool opened;
    };
    // The failing case has to come first: generated is not cleared between the cases, so it must
    // be 0 after the failure and 1 after the success.
    for (const Case c : {Case{false, false}, Case{true, true}}) {
        titles.clear();
        // Puts this lambda in as the STL reader, which makes it possible to look at the model's
        // state in the middle of an import. The upper-case extension below must lead to it as
        // well.
        kxtest::SetReader(KxFT_STL, [&](KxdbMODEL& model, const std::u16string&, std::u16string_view,
                                        KxreadRESULT&, KxpendingNAMES&) {
            EXPECT_FALSE(model.DisplayEnabledP()); // no repaint walks the model while it is read
            return c.readerWorks;
        });
        KxentLIST ents;
        EXPECT_EQ(KxOpenModelFile(u"part.STL", ents), c.opened);
        EXPECT_EQ(ents.size(), c.opened ? 1u : 0u); // the stand-in reader's point
        EXPECT_EQ(titles, std::vector<std::string>{"ファイルを読み込み中 ..."});
        // The display must come back after a failed read too, or the window would stay without a
        // picture.
        EXPECT_TRUE(KxWindowModel().DisplayEnabledP());
        EXPECT_EQ(KxLastOpenType(), KxFT_STL);  // stored after a failed import too
        EXPECT_EQ(generated, c.opened ? 1 : 0); // the point is displayed
    }
}

} // namespace

#include "display/KxdispITEMS.h"
#include "model/KxdispSTATE.h"

// Sizes and flags are first set away from their start values, so that the reset done by
// KxClearModel is visible.
TEST(NewModel, ReplacesTheModelAndStartsTheDisplayStateOver)
{
    KxWindowModel();
    KxGetModelHolder().modelSize = 12.0;
    KxGetModelHolder().surfaceSize = 7.0;
    KxGetDispState().flags |= kDispTranslucent | kDispBodyColors | kDispRandomColors;
    std::vector<std::string> calls;
    KxwindowHOOKS& hooks = KxGetWindowHooks();
    // The hooks are changed in place and capture the local calls, so the old set is kept and put
    // back right after KxClearModel.
    const KxwindowHOOKS saved = hooks;
    hooks.dropPickCache = [&] { calls.push_back("pick"); };
    hooks.clearViewStack = [&] { calls.push_back("views"); };
    hooks.closeModelWindows = [&] { calls.push_back("windows"); };
    hooks.setFrameTitle = [&](std::u16string_view t) { calls.push_back("title:" + KxU16ToUtf8(t)); };
    hooks.setDocPath = [&](std::u16string_view p) { calls.push_back("path:" + KxU16ToUtf8(p)); };
    KxClearModel();
    hooks = saved;
    // The order is part of the rule: model windows close first, then the pick cache and the view
    // stack are emptied, and last the title and the document path become empty.
    EXPECT_EQ(calls, (std::vector<std::string>{"windows", "pick", "views", "title:", "path:"}));
    KxdbMODEL& fresh = KxWindowModel();
    EXPECT_EQ(KxGetModelHolder().model, &fresh);
    EXPECT_EQ(KxGetModelHolder().modelSize, 0.0);
    EXPECT_EQ(KxGetModelHolder().surfaceSize, 0.0);
    EXPECT_EQ(KxGetDispState().flags & (kDispTranslucent | kDispBodyColors | kDispRandomColors), 0u);
    // The fresh model has exactly one item in the display list, with nothing left over from the
    // old one.
    EXPECT_EQ(KxGetDispItems().modelItems.Count(), 1);
}

namespace
{

TEST(Toolbar, SlotsInOrderWithTheirPromptsAndTips)
{
    // The 29 slots: the ids, 0 for the five separators.
    const int32_t expected[] = {32884, 32885, 32784, 57607, 57609, 32829, 32915, 0, 32788, 32804,
                                32808, 32820, 0,     32782, 32783, 32805, 32806, 0, 32779, 32887,
                                32777, 32775, 32776, 0,     32843, 32844, 32845, 0, 33101};
    // Stops the test when the lengths differ, because the loop below indexes the slots by the
    // length of the expected list.
    ASSERT_EQ(kKxToolbarSlots.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(kKxToolbarSlots[i], expected[i]) << "slot " << i;

    struct Case {
        int32_t id;
        const char* prompt;
        const char* tip;
    };
    const Case cases[] = {
        {32788, "操作完了", "操作完了"},
        {32804, "操作をキャンセル", "操作をキャンセル"},
        {32805, "ビューを保存", "ビューを保存"},
        {32806, "ビューを切り離し", "ビューを切り離し"},
        {32808, "入力をやり直し", "入力をやり直し"},
        {32820, "最後の操作を繰り返し", "最後の操作を繰り返し"},
        {32829, "メッセージ・ウィンドウをクリア", "メッセージ・ウィンドウをクリア"},
        {32843, "シングル選択", "シングル選択"},
        {32844, "領域選択", "領域選択"},
        {32845, "選択解除", "選択解除"},
        {33101, "スクリーン平面上だけ回転", "スクリーン平面上だけ回転"},
        {57607, "3Dビュー･ウィンドウを印刷", "印刷"},
        {32776, "ワイヤ表示", "ワイヤ表示"},
    };
    // The caption "menu" is passed as a fallback; none of these ids may return it, since they have
    // texts of their own. For 57607 the prompt and the shorter tip differ, so the two cannot
    // simply be copies.
    for (const Case& c : cases) {
        const KxtoolTIP tip = KxToolbarTip(c.id, u"menu");
        EXPECT_EQ(KxU16ToUtf8(tip.prompt), c.prompt) << c.id;
        EXPECT_EQ(KxU16ToUtf8(tip.tip), c.tip) << c.id;
    }
    // Print preview has no entry: the menu caption serves.
    const KxtoolTIP preview = KxToolbarTip(57609, u"印刷プレビュー");
    // With no entry for the id, the caption fills both the tip and the prompt.
    EXPECT_EQ(KxU16ToUtf8(preview.tip), "印刷プレビュー");
    EXPECT_EQ(KxU16ToUtf8(preview.prompt), "印刷プレビュー");
}

} // namespace
