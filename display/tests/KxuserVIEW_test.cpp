// Named custom views: naming the current view, showing it again, renaming and removing.
#include <gtest/gtest.h>

#include "display/KxmouseVIEW.h"
#include "display/KxuserVIEW.h"
#include "model/KxdbMODEL.h"
#include "model/Kxlayer.h"

namespace
{

class UserView : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        KxResetViewState();
        KxGetViewParams().viewSize = 5.0f;
        KxGetViewParams().viewDepth = -40.0f;
        KxGetViewState().redraw = [this] { ++redraws; };
    }
    void TearDown() override { KxResetViewState(); }
    KxdbMODEL model;
    int redraws = 0;
};

TEST_F(UserView, NamesAreRefusedWhenEmptyOrTaken)
{
    struct Case {
        const char16_t* name;
        bool taken;
    };
    const Case cases[] = {{u"Front", true}, {u"", false}, {u"Front", false}, {u"Side", true}};
    for (const Case& c : cases)
        EXPECT_EQ(KxNameCurrentView(model, c.name) != nullptr, c.taken) << (c.name[0] ? "named" : "empty");
    ASSERT_EQ(model.UserViewCount(), 2);
    // The newest view first, as the dialog lists them from the last to the first.
    EXPECT_EQ(model.GetUserViews()[0]->GetName(), u"Side");
    EXPECT_EQ(model.GetUserViews()[1]->GetName(), u"Front");
}

TEST_F(UserView, AViewShownAgainBringsBackItsMatrixSizeAndDepth)
{
    KxRotateAboutAxis(1, 30.0);
    Kxview* v = KxNameCurrentView(model, u"Turned");
    ASSERT_TRUE(v);
    const KxviewMATRIX turned = KxGetViewState().modelView;
    KxRotateAboutAxis(0, 45.0);
    KxGetViewParams().viewSize = 1.0f;
    KxGetViewParams().viewDepth = -3.0f;
    const int before = redraws;
    KxShowUserView(*v);
    EXPECT_EQ(redraws, before + 1);
    EXPECT_EQ(KxGetViewParams().viewSize, 5.0f);
    EXPECT_EQ(KxGetViewParams().viewDepth, -40.0f);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(KxGetViewState().modelView.m[i], turned.m[i], 1e-12) << i;
}

TEST_F(UserView, RenamingKeepsNamesApart)
{
    Kxview* a = KxNameCurrentView(model, u"A");
    Kxview* b = KxNameCurrentView(model, u"B");
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(KxRenameUserView(model, *a, u"B"));
    EXPECT_FALSE(KxRenameUserView(model, *a, u""));
    EXPECT_TRUE(KxRenameUserView(model, *a, u"A"));
    EXPECT_TRUE(KxRenameUserView(model, *a, u"C"));
    EXPECT_EQ(a->GetName(), u"C");
    // The old name is free again; a removed view's name too.
    EXPECT_TRUE(KxNameCurrentView(model, u"A"));
    model.ClearUserViews(b);
    EXPECT_TRUE(KxNameCurrentView(model, u"B"));
    model.ClearUserViews(nullptr);
    EXPECT_EQ(model.UserViewCount(), 0);
    EXPECT_TRUE(KxNameCurrentView(model, u"C"));
}

} // namespace
