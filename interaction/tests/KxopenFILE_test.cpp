// File > Open and Add as operations: the dialog's filter, the status text, the fresh model and
// title of Open, and a cancelled dialog that changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/KxfileTYPES.h"
#include "app/tests/KxtestFORMATS.h"
#include "app/KxopenMODEL.h"
#include "display/KxmouseVIEW.h"
#include "foundation/KxmsgSTREAM.h"
#include "interaction/KxopenFILE.h"
#include "model/KxdbMODEL.h"
#include "platform/KxwideTEXT.h"

namespace
{

// Open and Add reach the window and the reader only through the hooks and the reader table, so the
// fixture puts recording lambdas there. A test starts the command, which runs through to its end
// within the call, and then compares what was recorded.
class OpenOperation : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        KxoperMANAGER::Reset();
        KxResetMsgStream();
        KxGetMsgStream().SetLineMode(true);
        KxGetMsgStream().SetPane(&pane);
        KxRegisterStandInFormats();
        // This reader parses nothing. It notes the model it was given and reports success, so a
        // test can tell which model the file would have gone into.
        kxtest::SetReader(KxFT_STL, [this](KxdbMODEL& model, const std::u16string&, std::u16string_view,
                                           KxreadRESULT&, KxpendingNAMES&) {
            readInto = &model;
            return true;
        });
        // The last type used goes into the dialog's filter, so it is fixed here and the tests
        // build their expected lists with the same type.
        KxSetLastOpenType(KxFT_STL);
        KxwindowHOOKS& hooks = KxGetWindowHooks();
        hooks = KxwindowHOOKS{};
        hooks.setStatusText = [this](std::u16string_view t) { status.push_back(KxU16ToUtf8(t)); };
        hooks.setFrameTitle = [this](std::u16string_view t) { titles.push_back(KxU16ToUtf8(t)); };
        hooks.openFileDialog = [this](std::u16string_view filter) -> std::optional<std::u16string> {
            filters.emplace_back(filter);
            return chosen;
        };
    }
    void TearDown() override
    {
        // The hooks hold lambdas that capture this fixture, so they are dropped before it is
        // destroyed.
        KxGetWindowHooks() = KxwindowHOOKS{};
        KxRestoreFileTypeTable();
        KxoperMANAGER::Reset();
        KxResetMsgStream();
    }
    struct Lines : KxmsgPANE {
        void AppendText(std::u16string_view line) override { lines.push_back(KxU16ToUtf8(line)); }
        std::vector<std::string> lines;
    } pane;
    std::vector<std::string> status, titles;
    std::vector<std::u16string> filters;
    // The dialog's answer; an empty optional stands for a cancelled dialog.
    std::optional<std::u16string> chosen = u"/parts/part.stl";
    KxdbMODEL* readInto = nullptr;
};

TEST_F(OpenOperation, OpenReadsIntoAFreshModelAndTitlesTheFrame)
{
    // Kept for its address only: Open replaces the model, so this pointer is compared later and
    // not followed.
    KxdbMODEL* before = &KxWindowModel();
    KxStartOpenFile(false);
    ASSERT_FALSE(pane.lines.empty());
    EXPECT_EQ(pane.lines.front(), "<1>--- 新しいセッションでファイルを開く");
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_EQ(filters[0], KxOpenFilterList(KxFT_STL, false));
    EXPECT_NE(std::find(status.begin(), status.end(), "開くファイルを選択"), status.end());
    EXPECT_EQ(status.back(), "メニュー/ツールバーから操作を選択してください");
    // The title is first cleared for the new session and set to the path afterwards, so both calls
    // and their order count.
    EXPECT_EQ(titles, (std::vector<std::string>{"", "/parts/part.stl"}));
    EXPECT_NE(&KxWindowModel(), before);
    EXPECT_EQ(readInto, &KxWindowModel());
    EXPECT_EQ(KxoperMANAGER::theManager().Current(), nullptr);
}

TEST_F(OpenOperation, AddKeepsTheModelAndLeavesTheArchiveOutOfTheFilter)
{
    KxdbMODEL* before = &KxWindowModel();
    KxStartOpenFile(true);
    EXPECT_EQ(pane.lines.front(), "<1>--- セッションにファイルを追加");
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_EQ(filters[0], KxOpenFilterList(KxFT_STL, true));
    EXPECT_TRUE(titles.empty());
    EXPECT_EQ(&KxWindowModel(), before);
    EXPECT_EQ(readInto, before);
}

TEST_F(OpenOperation, CancelledDialogChangesNothing)
{
    chosen.reset();
    KxdbMODEL* before = &KxWindowModel();
    KxStartOpenFile(false);
    // Not even the clearing title of Open may appear: the session is replaced only after the
    // dialog has given a path.
    EXPECT_TRUE(titles.empty());
    EXPECT_EQ(&KxWindowModel(), before);
    EXPECT_EQ(readInto, nullptr);
    EXPECT_EQ(KxoperMANAGER::theManager().Current(), nullptr);
}

} // namespace
