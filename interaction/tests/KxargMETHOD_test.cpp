// Prompts of the pick methods: ordinals, "追加" and the Done hint, the selection types' names,
// the pick-mark numbers, and the point-pick mode.
#include <gtest/gtest.h>

#include <string>

#include "app/KxopenMODEL.h"
#include "display/KxmouseVIEW.h"
#include "interaction/Kxoper.h"
#include "platform/KxwideTEXT.h"

namespace
{

class NeverRUNS : public Kxoper
{
  public:
    NeverRUNS() : Kxoper(61204, 2) {}
    bool Execute() override { return false; }
};

class PickPrompt : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        KxoperMANAGER::Reset();
        KxResetViewState();
        KxGetWindowHooks().setStatusText = [this](std::u16string_view t) { status = KxU16ToUtf8(t); };
    }
    void TearDown() override
    {
        KxGetWindowHooks() = KxwindowHOOKS{};
        KxoperMANAGER::Reset();
        KxResetViewState();
    }
    std::string status;
};

TEST_F(PickPrompt, OrdinalsAddHintAndTypeNames)
{
    struct Case {
        int32_t required;
        std::size_t held;
        std::vector<int32_t> types;
        bool point;
        const char* text;
    };
    const Case cases[] = {
        {2, 0, {11, 22}, false, "選択 1st Body,Face 面"},
        {2, 1, {11, 22}, false, "選択 2nd Body,Face 面"},
        {5, 3, {11}, false, "選択 4thBody 面"},
        {6, 5, {11}, false, "選択 Body 面"},
        {1, 0, {11}, false, "選択 Body 面"},
        {KxargMETHOD::kAnyCount, 0, {3, 26}, false, "選択 Point,Vertex 面"},
        {KxargMETHOD::kAnyCount,
         2,
         {3, 26},
         false,
         "選択 追加 Point,Vertex 面、もしくは顔アイコンをクリックして完了"},
        {1, 0, {0, 11}, false, "選択  面"},
        {1, 0, {1, 13}, true, "選択 点 Curve,CompCrv 面"},
    };
    for (const Case& c : cases) {
        KxpickMETHOD m(c.required, u"面");
        EXPECT_EQ(KxU16ToUtf8(KxPickPromptText(m, c.held, c.point, c.types)), c.text) << c.text;
    }
}

TEST_F(PickPrompt, EntityPickTakesConsecutiveMarksAndSetsSinglePick)
{
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    auto op = std::make_unique<NeverRUNS>();
    auto* a = new KxpickMETHOD(1, u"a");
    auto* b = new KxpickMETHOD(1, u"b");
    a->selTypes = {11};
    b->selTypes = {22};
    op->AddMethod(a);
    op->AddMethod(b);
    Kxoper* ptr = op.get();
    mgr.Start(std::move(op));
    EXPECT_EQ(a->markNo, 0);
    EXPECT_NE(mgr.Flags() & KxPICK_SINGLE, 0u);
    EXPECT_EQ(status, "選択 Body a");
    mgr.SkipArgument();
    EXPECT_EQ(b->markNo, 1);
    EXPECT_EQ(status, "選択 Face b");
    ptr->curMethod = 0; // coming back restores the first method's number
    mgr.PromptNext();
    EXPECT_EQ(mgr.pickMark, 0);
}

TEST_F(PickPrompt, PointPickSwitchesThePickMode)
{
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    mgr.Flags() |= KxPICK_SINGLE;
    auto op = std::make_unique<NeverRUNS>();
    auto* p = new KxpickpntMETHOD(1, u"p");
    p->selTypes = {1};
    op->AddMethod(p);
    mgr.Start(std::move(op));
    EXPECT_EQ(status, "選択 点 Curve p");
    EXPECT_EQ(mgr.Flags() & (KxPICK_SINGLE | KxPICK_POINT), KxPICK_POINT);
}

} // namespace
