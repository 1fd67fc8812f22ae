// Display subsets: a group shown alone, an empty group, the drawing display and showing
// everything again; the selection panels of the 外観 menu (what they list and mark, what
// "グラフィックを更新", OK and Cancel show or put back) and the colour of a shown group.
#include "interaction/KxdispSUBSET.h"

#include "display/KxdispITEMS.h"
#include "display/KxdrawSUBSET.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxmsgSTREAM.h"
#include "interaction/KxblankOPS.h"
#include "interaction/KxcreatePNT.h"
#include "interaction/KxsubsetPANEL.h"
#include "model/Kxcolor.h"
#include "model/KxdbBREP.h"
#include "model/KxdbDRAWING.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbGROUP.h"
#include "model/KxdbMODEL.h"
#include "model/KxdispSTATE.h"
#include "model/KxdrawCOLOR.h"
#include "model/Kxlayer.h"
#include "tessellation/tests/KxtestPOLYBODY.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace
{

class SubsetTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        KxGetMsgStream() = KxmsgSTREAM(&text);
        kxtest::AddCubeFaces(cube);
        KxResetModelHolder(&cube.model);
        KxClearDispItems();
    }
    void TearDown() override
    {
        KxClearDispItems();
        KxResetModelHolder(nullptr);
        KxResetMsgStream();
    }
    int Count(const std::string& part) const
    {
        const std::string s = text.str();
        int n = 0;
        for (size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1))
            ++n;
        return n;
    }
    std::ostringstream text;
    kxtest::PolyBody cube{kxtest::CubeCorners(1.0)};
};

// The panels' model: besides the cube, a point, the groups "G1" (one face) and "Empty", the layer
// "L1" (the point) and a sheet.
class PanelTest : public SubsetTest
{
  protected:
    void SetUp() override
    {
        SubsetTest::SetUp();
        KxdbMODEL& m = cube.model;
        point = new KxdbTOPpt(5, 5, 5, &m); // the model's table holds it
        auto* g1 = new KxdbGROUP(m.NameTable(), u"G1", 1);
        g1->AddMember(cube.faces[2].get());
        m.AddGroup(g1);
        m.AddGroup(new KxdbGROUP(m.NameTable(), u"Empty", 1));
        m.GetLayer(u"L1")->AddMember(point);
        m.AddDrawing(new KxdbDRAWING(m.NameTable(), u"Sheet"));
        KxResetDrawItems();
        saved = KxGetDispState();
    }
    void TearDown() override
    {
        KxClearDispItems();
        KxGetDispState() = saved;
        SubsetTest::TearDown();
    }
    KxdbTOPpt* point = nullptr;
    KxdispSTATE saved;
};

using Chosen = std::optional<std::vector<std::size_t>>;

const std::string kDrawingMode = "「ドローイングを表示」モードへ切り替え。回転は使用できません。";

} // namespace

TEST_F(SubsetTest, AGroupOfOneFaceShowsThatFaceAlone)
{
    KxdbMODEL& m = cube.model;
    auto* point = new KxdbTOPpt(5, 5, 5, &m); // the model's table holds it
    KxrPTR<KxdbGROUP> group(new KxdbGROUP(m.NameTable(), nullptr, 1));
    group->AddMember(cube.faces[2].get());
    ASSERT_TRUE(KxShowSubset(m, kContextGroup, KxSubsetMembers(*group), {}));
    EXPECT_EQ(KxGetDispItems().context, kContextGroup);
    EXPECT_FALSE(cube.body->BlankedP(nullptr));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(cube.faces[size_t(i)]->BlankedP(nullptr), i != 2) << i;
    EXPECT_TRUE(point->BlankedP(nullptr));
    // "ドローイング以外を全て表示" shows everything again.
    KxUnblankAll(m);
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(cube.faces[size_t(i)]->BlankedP(nullptr)) << i;
    EXPECT_FALSE(point->BlankedP(nullptr));
}

TEST_F(SubsetTest, AnEmptyGroupIsNotShown)
{
    KxrPTR<KxdbGROUP> group(new KxdbGROUP(cube.model.NameTable(), u"G1", 1));
    const bool shown = KxShowSubset(cube.model, kContextGroup, KxSubsetMembers(*group),
                                    [&](KxmsgSTREAM& ms) { ms.PutEntity(group.get()); });
    EXPECT_FALSE(shown);
    EXPECT_EQ(KxGetDispItems().context, kContextModel);
    EXPECT_FALSE(cube.body->BlankedP(nullptr));
    EXPECT_EQ(Count("G1 [Group]は空です"), 1) << text.str();
}

TEST_F(SubsetTest, TheDrawingDisplaySaysSoOnlyWhenItStarts)
{
    KxrPTR<KxdbDRAWING> sheet(new KxdbDRAWING(cube.model.NameTable(), u"Sheet"));
    const std::string message = "「ドローイングを表示」モードへ切り替え。回転は使用できません。";
    EXPECT_TRUE(KxShowDrawingSheet(sheet.get(), false));
    EXPECT_FALSE(KxShowDrawingSheet(sheet.get(), true));
    EXPECT_FALSE(KxShowDrawingSheet(sheet.get(), false));
    EXPECT_EQ(Count(message), 1);
    EXPECT_TRUE(KxGetDispItems().ShowsDrawingP(sheet.get()));
    KxResetDrawItems();
    EXPECT_TRUE(KxShowDrawingSheet(sheet.get(), false)) << "a new switch from the model";
    EXPECT_EQ(Count(message), 2);
}

// While a stored view or a drawing sheet is shown, a new entity joins it and a line names both;
// in the model display it joins nothing.
TEST_F(SubsetTest, ANewEntityJoinsTheStoredViewOrSheetThatIsShown)
{
    KxdbMODEL& m = cube.model;
    Kxview* view = m.NewView(u"Front", nullptr, 1);
    ASSERT_NE(view, nullptr);
    view->AddEnt(cube.body);
    ASSERT_TRUE(KxShowView(m, *view));
    auto* inView = new KxdbTOPpt(1, 2, 3, &m); // the model's table holds it
    KxAddEntToViewOrDrawing(inView);
    EXPECT_GE(view->Members().IndexOf(inView), 0);
    EXPECT_EQ(Count("[View]に追加されました"), 1) << text.str();
    EXPECT_EQ(Count("Front [View]"), 1) << text.str();

    KxrPTR<KxdbDRAWING> sheet(new KxdbDRAWING(m.NameTable(), u"Sheet"));
    KxShowDrawingSheet(sheet.get(), false);
    auto* onSheet = new KxdbTOPpt(4, 5, 6, &m);
    KxAddEntToViewOrDrawing(onSheet);
    EXPECT_GE(sheet->Entities().IndexOf(onSheet), 0);
    EXPECT_LT(view->Members().IndexOf(onSheet), 0);

    KxResetDrawItems();
    KxGetDispItems().context = kContextModel;
    auto* alone = new KxdbTOPpt(7, 8, 9, &m);
    KxAddEntToViewOrDrawing(alone);
    EXPECT_LT(view->Members().IndexOf(alone), 0);
    EXPECT_EQ(Count("に追加されました"), 2) << text.str();
}

TEST_F(PanelTest, EachPanelListsTheModelsEntriesAndMarksTheOneShown)
{
    struct Case {
        KxpanelKIND kind;
        std::vector<std::u16string> names;
        std::size_t show; // shown through a first panel, then listed by a second one
    };
    const Case cases[] = {
        {KxpanelKIND::Group, {u"G1", u"Empty"}, 0},
        {KxpanelKIND::Layer, {u"L1"}, 0},
        {KxpanelKIND::Drawing, {u"Sheet"}, 0},
        {KxpanelKIND::View, {}, 0},
    };
    for (const Case& c : cases) {
        KxResetDrawItems();
        KxsubsetPANEL first(cube.model, c.kind);
        ASSERT_EQ(first.Entries().size(), c.names.size());
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            EXPECT_EQ(first.Entries()[i].name, c.names[i]);
            EXPECT_EQ(first.Entries()[i].marked, u">" + c.names[i]);
            EXPECT_FALSE(first.Entries()[i].shown) << "the whole model is shown";
        }
        first.Close(Chosen{{c.show}});
        const KxsubsetPANEL second(cube.model, c.kind);
        for (std::size_t i = 0; i < c.names.size(); ++i)
            EXPECT_EQ(second.Entries()[i].shown, i == c.show) << int(c.kind) << ' ' << i;
    }
}

TEST_F(PanelTest, TheButtonOkAndCancelShowOrPutTheDisplayBack)
{
    struct Case {
        const char* what;
        KxpanelKIND kind;
        int32_t before; // the context when the panel opens (16: the sheet is shown)
        std::vector<std::vector<std::size_t>> button;
        Chosen close;
        int32_t after;
        bool storeAtClose;
        bool faceShown; // cube face 2 and its body
        bool pointShown;
    };
    const Case cases[] = {
        {"chosen, then Cancel",
         KxpanelKIND::Group,
         kContextModel,
         {},
         std::nullopt,
         kContextModel,
         false,
         true,
         true},
        {"OK", KxpanelKIND::Group, kContextModel, {}, Chosen{{0}}, kContextGroup, true, true, false},
        {"shown, then Cancel",
         KxpanelKIND::Group,
         kContextModel,
         {{0}},
         std::nullopt,
         kContextGroup,
         false,
         true,
         false},
        {"shown, then OK",
         KxpanelKIND::Group,
         kContextModel,
         {{0}},
         Chosen{{0}},
         kContextGroup,
         false,
         true,
         false},
        {"OK on nothing",
         KxpanelKIND::Group,
         kContextModel,
         {},
         Chosen{std::vector<std::size_t>{}},
         kContextModel,
         false,
         true,
         true},
        {"an empty group",
         KxpanelKIND::Group,
         kContextModel,
         {{1}},
         Chosen{{1}},
         kContextModel,
         false,
         true,
         true},
        {"the layer",
         KxpanelKIND::Layer,
         kContextModel,
         {},
         Chosen{{0, 0}},
         kContextLayer,
         true,
         false,
         true},
        {"from the sheet",
         KxpanelKIND::Group,
         kContextDrawing,
         {},
         Chosen{{0}},
         kContextGroup,
         false,
         true,
         false},
        {"the sheet, then Cancel",
         KxpanelKIND::Drawing,
         kContextModel,
         {{0}, {0}},
         std::nullopt,
         kContextDrawing,
         false,
         true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KxResetDrawItems();
        KxUnblankAll(cube.model);
        if (c.before == kContextDrawing)
            KxShowDrawingSheet(cube.model.GetDrawings()[0].get(), false);
        const uint32_t flags = KxGetDispState().flags;
        KxsubsetPANEL panel(cube.model, c.kind);
        for (const auto& chosen : c.button)
            panel.Show(chosen);
        const KxsubsetSTEP step = panel.Close(c.close);
        EXPECT_EQ(KxGetDispItems().context, c.after);
        EXPECT_EQ(step.storeView, c.storeAtClose);
        if (c.after == c.before)
            EXPECT_EQ(KxGetDispState().flags, flags) << "the flags are put back";
        if (c.kind != KxpanelKIND::Drawing) {
            EXPECT_EQ(!cube.faces[2]->BlankedP(nullptr) && !cube.body->BlankedP(nullptr), c.faceShown);
            EXPECT_EQ(!point->BlankedP(nullptr), c.pointShown);
        }
    }
    EXPECT_EQ(Count("Empty [Group]は空です"), 2) << text.str();
    EXPECT_EQ(Count(kDrawingMode), 2)
        << "the sheet shown twice from the model, and once started from the sheet";
}

TEST_F(PanelTest, TheFirstButtonPressStoresTheViewAndTheSecondDoesNot)
{
    KxsubsetPANEL panel(cube.model, KxpanelKIND::Group);
    EXPECT_FALSE(panel.Show({}).shown) << "the button without a chosen entry changes nothing";
    EXPECT_FALSE(panel.HasShownP());
    const KxsubsetSTEP first = panel.Show({0, 1});
    EXPECT_TRUE(first.shown);
    EXPECT_TRUE(first.storeView);
    EXPECT_TRUE(panel.HasShownP());
    EXPECT_FALSE(panel.Show({0}).storeView) << "the context is the group's already";

    KxsubsetPANEL sheets(cube.model, KxpanelKIND::Drawing);
    const KxsubsetSTEP sheet = sheets.Show({0});
    EXPECT_TRUE(sheet.drawing);
    EXPECT_TRUE(sheet.storeView);
    EXPECT_FALSE(sheets.Show({0}).storeView);
    EXPECT_EQ(Count(kDrawingMode), 1);
}

TEST_F(PanelTest, AnEmptyPanelCollectsNothingAndChangesNothing)
{
    KxsubsetPANEL panel(cube.model, KxpanelKIND::View);
    EXPECT_TRUE(panel.Entries().empty());
    EXPECT_FALSE(panel.Show({0}).shown);
    EXPECT_FALSE(panel.Close(Chosen{{0}}).shown);
    EXPECT_EQ(KxGetDispItems().context, kContextModel);
    EXPECT_FALSE(cube.faces[0]->BlankedP(nullptr));
}

TEST_F(PanelTest, AShownGroupDrawsItsMembersAndNestedGroupsInItsOwnColour)
{
    KxcolorTABLE& table = KxGetColorTable();
    Kxcolor* red = table.Palette(2);
    Kxcolor* blue = table.Palette(4);
    Kxcolor* green = table.Palette(3);
    struct Case {
        const char* what;
        Kxcolor* outer;
        Kxcolor* inner;
        Kxcolor* drawn; // the face's and the point's colour while the group is shown; null: their own
    };
    const Case cases[] = {
        {"a coloured group", red, blue, red},
        {"a group without colour", nullptr, blue, nullptr},
        {"a group of the default colour", table.DefaultEntityColor(), blue, nullptr},
    };
    cube.faces[2]->SetColor(green);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KxResetDrawItems();
        KxUnblankAll(cube.model);
        KxrPTR<KxdbGROUP> outer(new KxdbGROUP(cube.model.NameTable(), u"Outer", 1));
        KxrPTR<KxdbGROUP> inner(new KxdbGROUP(cube.model.NameTable(), u"Inner", 1));
        inner->AddMember(point);
        inner->AddMember(outer.get()); // a group that leads back to itself
        outer->AddMember(cube.faces[2].get());
        outer->AddMember(inner.get());
        outer->SetColor(c.outer);
        inner->SetColor(c.inner);
        ASSERT_TRUE(KxShowGroup(cube.model, *outer));
        EXPECT_FALSE(point->BlankedP(nullptr)) << "the nested group's member is shown";
        EXPECT_FALSE(cube.faces[2]->BlankedP(nullptr));
        EXPECT_TRUE(cube.faces[0]->BlankedP(nullptr));
        uint8_t h = 0;
        EXPECT_EQ(KxEntDrawColor(cube.faces[2].get(), nullptr, nullptr, h), c.drawn ? c.drawn : green);
        EXPECT_EQ(KxEntDrawColor(point, nullptr, nullptr, h), c.drawn);
        EXPECT_TRUE(KxShowsGroupP(outer.get()));
        KxResetDrawItems();
        EXPECT_EQ(KxGetDispState().overrideColor, nullptr) << "the colour goes with the group's items";
        EXPECT_EQ(KxEntDrawColor(cube.faces[2].get(), nullptr, nullptr, h), green);
        inner->RemoveMember(outer.get());
    }
}

TEST_F(PanelTest, TheViewIsFittedToWhatTheSubsetShows)
{
    KxsubsetPANEL panel(cube.model, KxpanelKIND::Group);
    const auto fitted = [] {
        KxgeomBOX box(3);
        KxGetDispItems().AddItemBoxes(box);
        return box;
    };
    EXPECT_GE(fitted().max[0], 5.0) << "the whole model holds the point at (5, 5, 5)";
    ASSERT_TRUE(panel.Show({0}).shown);
    const KxgeomBOX box = fitted();
    EXPECT_FALSE(box.EmptyP());
    EXPECT_LE(box.max[0], 1.0 + 1e-9) << "the hidden point is measured";
}
