// The hole-list commands run headless through the operation manager: the echo of each command,
// the pick refusals and their lines, the list made for the picked body, "完了" saving the table
// and ending the command, and a saved table opened again through the hole-tables list.
#include "display/KxdispITEMS.h"
#include "display/KxmouseVIEW.h"
#include "foundation/KxmsgSTREAM.h"
#include "holes/KxholeLIST.h"
#include "holes/KxholeOPS.h"
#include "holes/tests/KxholeFIXTURE.h"
#include "interaction/Kxoper.h"
#include "interaction/KxoperREGISTRY.h"
#include "model/KxdbMODEL.h"
#include "model/KxholeTABLE.h"

#include <gtest/gtest.h>

#include <sstream>
#include <typeinfo>

using namespace kxholetest;

namespace
{

class HoleListCommands : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        KxGetMsgStream() = KxmsgSTREAM(&text);
        KxoperMANAGER::Reset();
        KxInstallHoleOpers();
        KxClearDispItems();
        KxResetHoleOptions();
        KxGetHoleOptions().mode = KxholeOPTIONS::kAll;
        KxGetHoleOptions().zAxisOnly = false;
        KxGetHoleUI() = KxholeUI{};
        Build(b, Kind::TwoHoles);
        KxResetModelHolder(&b.model);
    }
    void TearDown() override
    {
        KxoperMANAGER::theManager().CancelAll();
        KxTheHoleList().reset();
        KxTheHoleTables().reset();
        KxGetHoleUI() = KxholeUI{};
        KxResetHoleOptions();
        KxClearDispItems();
        KxoperMANAGER::Reset();
        KxResetModelHolder(nullptr);
        KxResetMsgStream();
    }
    // Hands the entity to the current pick as a click would; false when the pick refuses it.
    static bool Pick(KxdbENTITY* e)
    {
        KxoperMANAGER& mgr = KxoperMANAGER::theManager();
        auto* method = dynamic_cast<KxpickMETHOD*>(mgr.Current()->CurrentMethod());
        if (!method)
            return false;
        KxrPTR<KxargITEM> item(new KxentARGitem(e));
        if (!method->AcceptP(*item, nullptr, *mgr.Current()))
            return false;
        mgr.Current()->AddArgItem(item.get());
        mgr.PromptNext();
        return true;
    }
    bool Says(const std::string& line) const { return text.str().find(line) != std::string::npos; }

    std::ostringstream text;
    HoleBody b;
};

} // namespace

TEST_F(HoleListCommands, TheListCommandListsThePickedBodyAndDoneSavesTheTable)
{
    int optionDialogs = 0, shown = 0;
    KxGetHoleUI().optionDialog = [&](int mode) {
        EXPECT_EQ(mode, 1);
        ++optionDialogs;
        return true;
    };
    KxGetHoleUI().showList = [&](KxholeLIST&) { ++shown; };
    ASSERT_TRUE(KxStartHoleCommand(KxCmdListHoles));
    EXPECT_TRUE(Says("<1>--- ソリッドボディの穴をリスト化")) << text.str();
    // A face is no body of the model.
    EXPECT_FALSE(Pick(b.faces[0]));
    EXPECT_TRUE(Says("アセンブリ中のエンティティは許可されません"));
    ASSERT_TRUE(Pick(b.body));
    EXPECT_EQ(optionDialogs, 1);
    EXPECT_EQ(shown, 1);
    ASSERT_NE(KxTheHoleList(), nullptr);
    EXPECT_EQ(KxTheHoleList()->RowCount(), 2);
    EXPECT_TRUE(KxHoleListDialogOpP(KxoperMANAGER::theManager().Current()));
    EXPECT_EQ(KxTheHoleList()->name, u"List1");
    ASSERT_TRUE(KxFinishHoleList());
    EXPECT_EQ(KxTheHoleList(), nullptr);
    EXPECT_EQ(KxoperMANAGER::theManager().Current(), nullptr);
    ASSERT_EQ(b.body->holeTables.size(), 1u);
    EXPECT_EQ(b.body->holeTables[0]->name, u"List1");
    EXPECT_EQ(b.body->holeTables[0]->records.size(), 2u);
}

TEST_F(HoleListCommands, CancellingTheOptionsCancelsTheListCommand)
{
    KxGetHoleUI().optionDialog = [](int) { return false; };
    KxStartHoleCommand(KxCmdListHoles);
    Pick(b.body);
    EXPECT_EQ(KxTheHoleList(), nullptr);
    EXPECT_EQ(KxoperMANAGER::theManager().Current(), nullptr);
}

TEST_F(HoleListCommands, CancellingTheListCommandTakesTheListAndItsHighlightsAway)
{
    bool destroyed = false;
    KxGetHoleUI().destroyList = [&] { destroyed = true; };
    KxStartHoleCommand(KxCmdListHoles);
    ASSERT_TRUE(Pick(b.body));
    KxTheHoleList()->SelectingClick(0, false, false);
    EXPECT_EQ(KxGetDispItems().cosmetics->Count(), 1);
    KxoperMANAGER::theManager().CancelAll();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(KxTheHoleList(), nullptr);
    EXPECT_EQ(KxGetDispItems().cosmetics->Count(), 0);
    EXPECT_TRUE(b.body->holeTables.empty());
}

TEST_F(HoleListCommands, TheUpdateCommandRefusesABodyWithoutListsAndOpensASavedOne)
{
    ASSERT_TRUE(KxStartHoleCommand(KxCmdUpdateHoleList));
    EXPECT_TRUE(Says("<1>--- ボディに全ての穴リストを表示")) << text.str();
    EXPECT_FALSE(Pick(b.body));
    EXPECT_TRUE(Says("選択したボディに穴リストがありません。"));
    KxoperMANAGER::theManager().CancelAll();

    // Save a list first, then open it through the tables list.
    KxStartHoleCommand(KxCmdListHoles);
    ASSERT_TRUE(Pick(b.body));
    KxTheHoleList()->set.descriptions[1]->id = 9;
    ASSERT_TRUE(KxFinishHoleList());
    KxStartHoleCommand(KxCmdUpdateHoleList);
    ASSERT_TRUE(Pick(b.body));
    ASSERT_NE(KxTheHoleTables(), nullptr);
    ASSERT_EQ(KxTheHoleTables()->Tables().size(), 1u);
    auto* op = dynamic_cast<KxupdateHOLElist*>(KxoperMANAGER::theManager().Current());
    ASSERT_NE(op, nullptr);
    EXPECT_FALSE(KxHoleListDialogOpP(op));
    op->OpenTable(KxTheHoleTables()->Tables()[0]);
    EXPECT_EQ(KxTheHoleTables(), nullptr);
    ASSERT_NE(KxTheHoleList(), nullptr);
    EXPECT_TRUE(op->listOpen);
    EXPECT_TRUE(KxHoleListDialogOpP(op));
    ASSERT_EQ(KxTheHoleList()->RowCount(), 2);
    EXPECT_EQ(KxTheHoleList()->Row(1).id, 9);
    EXPECT_EQ(KxTheHoleList()->name, u"List1");
    ASSERT_TRUE(KxFinishHoleList());
    EXPECT_EQ(KxoperMANAGER::theManager().Current(), nullptr);
    EXPECT_EQ(b.body->holeTables.size(), 1u);
}

TEST_F(HoleListCommands, DoneOfTheTablesListEndsTheUpdateCommand)
{
    b.body->holeTables.push_back(KxrPTR<KxholeTABLE>(new KxholeTABLE(u"A", b.body)));
    KxStartHoleCommand(KxCmdUpdateHoleList);
    ASSERT_TRUE(Pick(b.body));
    ASSERT_NE(KxTheHoleTables(), nullptr);
    KxFinishHoleTables();
    EXPECT_EQ(KxTheHoleTables(), nullptr);
    EXPECT_EQ(KxoperMANAGER::theManager().Current(), nullptr);
}

TEST_F(HoleListCommands, TheRepeatCommandMakesTheHoleCommandsAnew)
{
    for (int32_t id : {62962, 62968, 62971, 62977, 63054, 63061}) {
        std::unique_ptr<Kxoper> op = KxCreateOperByID(id);
        ASSERT_NE(op, nullptr) << id;
        EXPECT_EQ(op->opId, id);
    }
}

// Each menu command starts the operation of its id through the command table.
TEST_F(HoleListCommands, EachMenuCommandStartsTheClassOfItsId)
{
    struct CASE {
        int32_t menuId;
        int32_t opId;
    };
    const CASE cases[] = {{KxCmdFillHole, 62971},   {KxCmdFillGeneral, 62977},
                          {KxCmdListHoles, 63054},  {KxCmdUpdateHoleList, 63061},
                          {KxCmdColorHoles, 62962}, {KxCmdAutoFillHoles, 62968}};
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    for (const CASE& c : cases) {
        mgr.CancelAll();
        ASSERT_TRUE(KxStartHoleCommand(c.menuId)) << c.menuId;
        EXPECT_EQ(mgr.LastOpId(), c.opId);
        if (const Kxoper* current = mgr.Current())
            EXPECT_EQ(typeid(*current), typeid(*KxCreateOperByID(c.opId))) << c.opId;
    }
    mgr.CancelAll();
    EXPECT_FALSE(KxStartHoleCommand(1));
}

// The view's context menu on a face while the list runs: the rows of the face's listed holes are
// shown and selected; a row already selected stays so, a face of no listed hole does nothing.
TEST_F(HoleListCommands, AFaceFromTheViewSelectsTheRowsOfItsHoles)
{
    std::vector<int> shownRows;
    KxGetHoleUI().showRow = [&](int row) { shownRows.push_back(row); };
    KxStartHoleCommand(KxCmdListHoles);
    ASSERT_TRUE(Pick(b.body));
    ASSERT_TRUE(KxHoleListDialogOpP(KxoperMANAGER::theManager().Current()));
    KxholeLIST& list = *KxTheHoleList();
    ASSERT_EQ(list.RowCount(), 2);
    list.SelectingClick(0, false, false);
    const KxdbFACE* wall = list.set.holes[1]->Faces().front();
    EXPECT_EQ(list.SelectHolesOfFace(wall), 1);
    EXPECT_EQ(list.selection, (std::vector<int>{0, 1}));
    EXPECT_EQ(shownRows, std::vector<int>{1});
    EXPECT_EQ(KxGetDispItems().cosmetics->Count(), 2);
    // Again: nothing new is selected, the row is still scrolled to.
    EXPECT_EQ(list.SelectHolesOfFace(wall), 0);
    EXPECT_EQ(list.selection, (std::vector<int>{0, 1}));
    EXPECT_EQ(shownRows, (std::vector<int>{1, 1}));
    // A face of the plate that no hole holds.
    const KxdbFACE* plain = nullptr;
    for (KxdbFACE* f : b.faces)
        if (KxHolesOfFace(f).empty())
            plain = f;
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(list.SelectHolesOfFace(plain), 0);
    EXPECT_EQ(list.SelectHolesOfFace(nullptr), 0);
    EXPECT_EQ(shownRows.size(), 2u);
    EXPECT_EQ(list.selection.size(), 2u);
}

// Switching the pick mode of the view prompts the current operation again, which would open the
// hole list anew (options asked again, selection lost): the hole list operation is left alone.
TEST_F(HoleListCommands, PickModeSwitchesLeaveTheRunningListAlone)
{
    int optionDialogs = 0, shown = 0;
    KxGetHoleUI().optionDialog = [&](int) {
        ++optionDialogs;
        return true;
    };
    KxGetHoleUI().showList = [&](KxholeLIST&) { ++shown; };
    KxStartHoleCommand(KxCmdListHoles);
    ASSERT_TRUE(Pick(b.body));
    const KxholeLIST* list = KxTheHoleList().get();
    KxTheHoleList()->SelectingClick(1, false, false);
    KxTheHoleList()->SetSelectGraphically(true);
    KxPromptAfterPickMode(false);
    KxPromptAfterPickMode(true);
    EXPECT_EQ(optionDialogs, 1);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(KxTheHoleList().get(), list);
    EXPECT_EQ(KxTheHoleList()->selection, std::vector<int>{1});
    EXPECT_TRUE(KxHoleListDialogOpP(KxoperMANAGER::theManager().Current()));
    KxoperMANAGER::theManager().CancelAll();

    // Before its window opens the list operation is prompted again like any other: its body pick
    // sets the pick mode once more.
    KxStartHoleCommand(KxCmdListHoles);
    KxoperMANAGER::Flags() &= ~uint32_t(KxPICK_SINGLE | KxPICK_AREA | KxPICK_UNSELECT);
    KxPromptAfterPickMode(false);
    EXPECT_NE(KxoperMANAGER::Flags() & KxPICK_SINGLE, 0u);
}

// A change of the dimension decimals rewrites the list's axis and step columns while the list
// operation runs, and nothing otherwise.
TEST_F(HoleListCommands, ChangedDecimalsRewriteTheListTextsWhileTheListRuns)
{
    int refreshed = 0;
    KxGetHoleUI().refreshTexts = [&] { ++refreshed; };
    KxHoleListDecimalsChanged();
    EXPECT_EQ(refreshed, 0);
    KxStartHoleCommand(KxCmdListHoles);
    KxHoleListDecimalsChanged();
    EXPECT_EQ(refreshed, 0);
    ASSERT_TRUE(Pick(b.body));
    KxHoleListDecimalsChanged();
    EXPECT_EQ(refreshed, 1);
    ASSERT_TRUE(KxFinishHoleList());
    KxHoleListDecimalsChanged();
    EXPECT_EQ(refreshed, 1);
}
