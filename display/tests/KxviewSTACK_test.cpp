// The view stack: store, take off, the 128-view ring and clearing, with their message lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/KxmouseVIEW.h"
#include "display/KxviewSTACK.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxmsgSTREAM.h"
#include "platform/KxwideTEXT.h"

namespace
{

class LinePANE : public KxmsgPANE
{
  public:
    void AppendText(std::u16string_view line) override { lines.push_back(KxU16ToUtf8(line)); }
    std::vector<std::string> lines;
};

class ViewStack : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        KxResetViewState();
        KxResetMsgStream();
        KxGetMsgStream().SetLineMode(true);
        KxGetMsgStream().SetPane(&pane);
        KxGetViewState().redraw = [this] { ++redraws; };
    }
    void TearDown() override
    {
        KxGetMsgStream().SetPane(nullptr);
        KxResetMsgStream();
        KxResetViewState();
    }
    // A view told apart by its size and the matrix's x translation.
    static void SetView(float size)
    {
        KxGetViewParams().viewSize = size;
        KxGetViewState().modelView = KxviewMATRIX(size, 0, 0);
    }
    std::string Last() const { return pane.lines.empty() ? std::string() : pane.lines.back(); }
    LinePANE pane;
    int redraws = 0;
};

TEST_F(ViewStack, StoreAndTakeOffNewestFirst)
{
    struct Step {
        int kind;
        float viewBefore; // the view shown before the step
        const char* line; // the message line it writes
        float viewAfter;  // the view shown after it
        int32_t countAfter;
    };
    const Step steps[] = {
        {2, 1.0f, "[情報]:スタックにビューがありません。", 1.0f, 0},
        {1, 1.0f, "[情報]:ビュー0がスタックに格納されました。", 1.0f, 1},
        {1, 2.0f, "[情報]:ビュー1がスタックに格納されました。", 2.0f, 2},
        {2, 3.0f, "[情報]:ビュー1がスタックから切り離されました。", 2.0f, 1},
        {2, 5.0f, "[情報]:ビュー0がスタックから切り離されました。", 1.0f, 0},
        {2, 7.0f, "[情報]:スタックにビューがありません。", 7.0f, 0},
        {1, 7.0f, "[情報]:ビュー2がスタックに格納されました。", 7.0f, 1},
        {3, 7.0f, "[情報]:ビュースタックはクリアされました。", 7.0f, 0},
        {1, 8.0f, "[情報]:ビュー0がスタックに格納されました。", 8.0f, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.line);
        SetView(s.viewBefore);
        KxViewStackOp(s.kind);
        EXPECT_EQ(Last(), s.line);
        EXPECT_FLOAT_EQ(KxGetViewParams().viewSize, s.viewAfter);
        EXPECT_DOUBLE_EQ(KxGetViewState().modelView.m[12], s.viewAfter);
        EXPECT_EQ(KxViewStackCount(), s.countAfter);
    }
    EXPECT_EQ(redraws, 2); // one per view taken off
}

TEST_F(ViewStack, TakingOffKeepsTheDepth)
{
    SetView(4.0f);
    KxGetViewParams().viewDepth = -50.0f;
    KxViewStackOp(1);
    KxGetViewParams().viewDepth = -80.0f;
    KxViewStackOp(2);
    EXPECT_FLOAT_EQ(KxGetViewParams().viewDepth, -80.0f);
}

TEST_F(ViewStack, FullStackReusesTheOldestRecords)
{
    for (int i = 0; i < 130; ++i) {
        SetView(static_cast<float>(i + 1));
        KxViewStackOp(1);
    }
    EXPECT_EQ(KxViewStackCount(), 128);
    const std::size_t n = pane.lines.size();
    ASSERT_GE(n, 3u);
    EXPECT_EQ(pane.lines[n - 3], "[情報]:ビュー127がスタックに格納されました。");
    EXPECT_EQ(pane.lines[n - 2],
              "[情報]:ビュー128がスタックに格納されました。 ビュー0がスタックから削除されました。");
    EXPECT_EQ(pane.lines[n - 1],
              "[情報]:ビュー129がスタックに格納されました。 ビュー1がスタックから削除されました。");
    // Views come back in reverse order of storing, the two oldest gone.
    for (int i = 130; i >= 3; --i) {
        KxViewStackOp(2);
        ASSERT_FLOAT_EQ(KxGetViewParams().viewSize, static_cast<float>(i));
    }
    EXPECT_EQ(KxViewStackCount(), 0);
    KxViewStackOp(2);
    EXPECT_EQ(Last(), "[情報]:スタックにビューがありません。");
}

TEST_F(ViewStack, StandardViewStoresOnlyWhenAsked)
{
    KxGetViewState().width = 400;
    KxGetViewState().height = 400;
    KxgeomBOX box(3);
    for (int i = 0; i < 3; ++i) {
        box.min[i] = -1;
        box.max[i] = 1;
    }
    SetView(9.0f);
    KxSetStandardView(1, box);
    EXPECT_EQ(KxViewStackCount(), 0);
    SetView(9.0f);
    KxSetStandardView(1, box, true);
    ASSERT_EQ(KxViewStackCount(), 1);
    KxViewStackOp(2);
    EXPECT_FLOAT_EQ(KxGetViewParams().viewSize, 9.0f);
}

} // namespace
