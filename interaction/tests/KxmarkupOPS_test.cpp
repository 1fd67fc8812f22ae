// The markup commands: what each creates (corner code, window position, anchor and leader), the
// font filter of the change, the drag of the move, the command table, and the note dialog's
// opening and closing as the operation runs, is suspended and is cancelled.
#include "interaction/KxmarkupOPS.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "display/KxmouseVIEW.h"
#include "foundation/KxmsgSTREAM.h"
#include "interaction/KxoperFACTORY.h"
#include "interaction/KxpickMETHODS.h"
#include "interaction/KxpickPOINT.h"
#include "model/Kxcolor.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbNOTE.h"
#include "model/KxdrawPATH.h"

namespace
{

class MarkupCommands : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        KxoperMANAGER::Reset();
        KxResetViewState();
        KxResetModelHolder(&model);
        KxGetMsgStream() = KxmsgSTREAM(&text);
    }
    void TearDown() override
    {
        KxoperMANAGER::Reset();
        KxResetViewState();
        KxResetModelHolder(nullptr);
        KxResetMsgStream();
    }
    bool InModelP(const KxdbTOPent* e) const
    {
        for (const KxdbTOPent* t : model.Table().Items())
            if (t == e)
                return true;
        return false;
    }
    // The screen item of a click at window position (x, y): ray, direction, up, x, y.
    static KxdblaryARGitem* Click(double x, double y)
    {
        return new KxdblaryARGitem({0, 0, 0, 0, 0, -1, 0, 1, 0, x, y});
    }
    KxdbMODEL model;
    std::ostringstream text;
};

} // namespace

TEST_F(MarkupCommands, ACornerMarkupStoresItsCornerCodeAndPositionZero)
{
    struct CASE {
        int32_t id;
        int32_t code;
    };
    const CASE cases[] = {{62958, 0}, {62959, 1}, {62961, 2}, {62960, 3}};
    for (const CASE& c : cases) {
        std::unique_ptr<Kxoper> op = KxCreateOperByID(c.id);
        auto* corner = dynamic_cast<KxcornerMARKUP*>(op.get());
        ASSERT_NE(corner, nullptr) << c.id;
        EXPECT_EQ(corner->opId, c.id);
        EXPECT_EQ(corner->MethodCount(), 1);
        KxdbMARKUP* m = corner->CreateMarkup();
        ASSERT_NE(m, nullptr);
        EXPECT_TRUE(InModelP(m));
        EXPECT_EQ(m->mode, c.code) << c.id;
        EXPECT_EQ(m->screenX, 0);
        EXPECT_EQ(m->screenY, 0);
        EXPECT_EQ(m->leaders.Count(), 0);
        EXPECT_EQ(m->GetColor(), KxGetColorTable().Current());
    }
}

TEST_F(MarkupCommands, AScreenMarkupStandsWhereTheClickWas)
{
    struct CASE {
        KxargITEM* item;
        int32_t x, y;
    };
    const CASE cases[] = {
        {Click(120, 45), 120, 45}, {Click(7.9, 300.2), 7, 300}, {new KxintaryARGitem({33, 44}), 33, 44}};
    for (const CASE& c : cases) {
        KxscreenMARKUP op;
        op.AddArgItem(c.item);
        KxdbMARKUP* m = op.CreateMarkup();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->mode, KxdbMARKUP::FreePosition);
        EXPECT_EQ(m->screenX, c.x);
        EXPECT_EQ(m->screenY, c.y);
        EXPECT_EQ(m->leaders.Count(), 0);
        EXPECT_FALSE(op.Execute());
    }
}

// A point of a part placed by an instance: the anchor is the point where the instance puts it.
TEST_F(MarkupCommands, APointMarkupAnchorsAtThePointAlongItsInstance)
{
    auto* pt = new KxdbTOPpt(1, 2, 3, &model, u"P");
    auto* group = new KxdbINSTgroup(model.NameTable(), u"Part");
    group->AddEnt(pt);
    model.ReleaseEnt(pt);
    auto* inst = new KxdbINSTANCE(group, &model, u"Placed");
    inst->SetXform(std::make_unique<KxviewMATRIX>(10.0, 0.0, 0.0));
    KxrPTR<KxdrawPATH> path(new KxdrawPATH);
    path->Push(inst);

    KxptMARKUP op;
    op.pickMarks.push_back({KxrPTR<KxdbENTITY>(pt), path});
    op.AddArgItem(new KxentARGitem(pt));
    op.AddArgItem(Click(50, 60));
    KxdbMARKUP* m = op.CreateMarkup();
    ASSERT_NE(m, nullptr);
    EXPECT_DOUBLE_EQ(m->anchor[0], 11.0);
    EXPECT_DOUBLE_EQ(m->anchor[1], 2.0);
    EXPECT_DOUBLE_EQ(m->anchor[2], 3.0);
    EXPECT_EQ(m->leaders.Count(), 1);
    EXPECT_EQ(m->screenX, 50);
    EXPECT_EQ(m->screenY, 60);
}

TEST_F(MarkupCommands, CurveAndSurfaceMarkupsAnchorAtThePickedPoint)
{
    const double p[3] = {4, 5, 6};
    for (int32_t id : {61330, 61331}) {
        std::unique_ptr<Kxoper> op = KxCreateOperByID(id);
        auto* create = dynamic_cast<KxmarkupOP*>(op.get());
        ASSERT_NE(create, nullptr);
        auto* pick = dynamic_cast<KxpickSHOWptMETHOD*>(op->methods[0].get());
        ASSERT_NE(pick, nullptr);
        EXPECT_EQ(pick->selTypes.front(), id == 61330 ? 1 : 2);
        op->argTable[0].push_back(KxrPTR<KxargITEM>(new KxpickENTpt(nullptr, p, id == 61330 ? 4 : 32)));
        op->argTable[1].push_back(KxrPTR<KxargITEM>(Click(9, 8)));
        KxdbMARKUP* m = create->CreateMarkup();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->anchor[2], 6.0);
        EXPECT_EQ(m->leaders.Count(), 1);
        EXPECT_EQ(m->screenX, 9);
    }
}

TEST_F(MarkupCommands, TheChangeRefusesANoteOfAnotherSystemsFont)
{
    struct CASE {
        int32_t font; // -1: no text
        int codePage;
        bool taken;
    };
    const CASE cases[] = {{5, 932, true},  {5, 1252, false}, {5, 949, false}, {7, 949, true},
                          {7, 932, false}, {1, 1252, true},  {8, 932, true},  {-1, 1252, true}};
    for (const CASE& c : cases) {
        auto* m = new KxdbMARKUP(&model, u"M");
        if (c.font >= 0) {
            m->AddTextLines(u"t");
            m->texts[0].fontCode = c.font;
        }
        text.str("");
        KxentARGitem item(m);
        EXPECT_EQ(KxmodifyMARKUP::FilterP(item, c.codePage), c.taken) << c.font << ' ' << c.codePage;
        const bool warned =
            text.str().find("英語のセットアップでは日本語テキストを修正することができません。") !=
            std::string::npos;
        EXPECT_EQ(warned, !c.taken) << text.str();
    }
}

TEST_F(MarkupCommands, ADragMovesByTheMouseDisplacementAndStaysOffTheEdges)
{
    KxviewSTATE& view = KxGetViewState();
    view.width = 400;
    view.height = 300;
    auto* m = new KxdbMARKUP(&model, u"M");
    m->screenX = 100;
    m->screenY = 50;
    KxmoveMARKUP op;
    op.AddArgItem(new KxentARGitem(m));
    auto* drag = dynamic_cast<KxdragMETHOD*>(op.methods[0].get());
    ASSERT_NE(drag, nullptr);
    drag->dragStart[0] = 200; // grabbed 100 pixels right of and 150 below its position
    drag->dragStart[1] = 200;
    struct STEP {
        int x, y;
        bool taken;
        int32_t mx, my; // the markup's position after the event
    };
    const STEP steps[] = {
        {230, 190, true, 130, 40},  // moved by (30, -10), not to the mouse
        {90, 200, false, 130, 40},  // x would be -10
        {200, 150, true, 100, 0},   // the top edge itself
        {200, 149, false, 100, 0},  // y would be -1
        {490, 200, true, 390, 50},  // 10 pixels from the right edge
        {491, 200, false, 390, 50}, // 9 pixels from it
        {200, 440, true, 100, 290}, // 10 pixels from the bottom edge
        {200, 441, false, 100, 290},
    };
    for (const STEP& s : steps) {
        EXPECT_EQ(op.Drag(s.x, s.y), s.taken) << s.x << ' ' << s.y;
        EXPECT_EQ(m->screenX, s.mx) << s.x << ' ' << s.y;
        EXPECT_EQ(m->screenY, s.my) << s.x << ' ' << s.y;
    }
    // The release: the same rule with the position the drag ended at.
    op.AddArgItem(new KxintaryARGitem({230, 190}));
    EXPECT_FALSE(op.Execute());
    EXPECT_EQ(m->screenX, 130);
    EXPECT_EQ(m->screenY, 40);
}

TEST_F(MarkupCommands, TheMoveCallbackOfTheDragMethodReachesTheRunningMove)
{
    KxGetViewState().width = 400;
    KxGetViewState().height = 300;
    auto* m = new KxdbMARKUP(&model, u"M");
    m->screenX = 20;
    m->screenY = 30;
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    mgr.Start(std::make_unique<KxmoveMARKUP>());
    Kxoper* op = mgr.Current();
    ASSERT_NE(op, nullptr);
    EXPECT_TRUE(KxoperMANAGER::Flags() & KxDRAG_ACTIVE);
    mgr.CallDragCallback(50, 50); // no drag method yet: nothing
    EXPECT_EQ(m->screenX, 20);
    op->AddArgItem(new KxentARGitem(m));
    auto* drag = static_cast<KxdragMETHOD*>(op->methods[0].get());
    drag->dragStart[0] = 25;
    drag->dragStart[1] = 35;
    mgr.dragMethod = drag;
    mgr.CallDragCallback(45, 40);
    EXPECT_EQ(m->screenX, 40);
    EXPECT_EQ(m->screenY, 35);
    // The release ends the command with the markup where the drag left it.
    mgr.AddScreenPoint(45, 40);
    EXPECT_EQ(mgr.Current(), nullptr);
    EXPECT_EQ(m->screenX, 40);
    EXPECT_EQ(m->screenY, 35);

    // A move cancelled during its drag leaves no method to call: later moves go nowhere.
    mgr.Start(std::make_unique<KxmoveMARKUP>());
    op = mgr.Current();
    op->AddArgItem(new KxentARGitem(m));
    mgr.dragMethod = op->methods[0].get();
    mgr.Cancel(nullptr);
    mgr.Start(std::make_unique<KxscreenMARKUP>()); // runs with the gone method still recorded
    mgr.CallDragCallback(200, 200);
    EXPECT_EQ(m->screenX, 40);
    EXPECT_EQ(m->screenY, 35);
}

TEST_F(MarkupCommands, EveryMarkupIdAndItsMenuCommandMakeTheSameOperation)
{
    std::vector<int32_t> fromMenu;
    for (const KxmarkupMENUitem& item : KxMarkupMenuItems()) {
        std::unique_ptr<Kxoper> byId = KxCreateOperByID(item.opId);
        std::unique_ptr<Kxoper> byMenu = KxMakeMenuOper(item.opId);
        ASSERT_NE(byId, nullptr) << item.opId;
        ASSERT_NE(byMenu, nullptr);
        EXPECT_EQ(typeid(*byId), typeid(*byMenu)) << item.opId;
        EXPECT_EQ(byId->opId, item.opId);
        fromMenu.push_back(item.opId);
    }
    std::sort(fromMenu.begin(), fromMenu.end());
    EXPECT_EQ(fromMenu,
              std::vector<int32_t>({61328, 61329, 61330, 61331, 61332, 61333, 62958, 62959, 62960, 62961}));
}

// The note dialog follows the operation: opened at the text method, disabled while a transient
// command runs on top, opened again when the command resumes, closed when it is cancelled.
TEST_F(MarkupCommands, TheNoteDialogOpensIsSuspendedAndClosesWithItsCommand)
{
    std::vector<std::string> calls;
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    mgr.ui.openMarkupDialog = [&](Kxoper& op, bool modify) {
        calls.push_back(std::string("open ") + std::to_string(op.opId) + (modify ? " modify" : ""));
    };
    mgr.ui.closeMarkupDialog = [&](int flag) { calls.push_back("close " + std::to_string(flag)); };
    ASSERT_TRUE(KxStartMarkupCommand(32964));
    EXPECT_TRUE(calls.empty()); // the screen position comes first
    mgr.AddScreenPoint(100, 80);
    ASSERT_EQ(calls, std::vector<std::string>({"open 61328"}));
    mgr.Start(KxCreateOperByID(61280)); // a transient command (face information) on top
    mgr.Cancel(nullptr);
    mgr.Cancel(nullptr);
    EXPECT_EQ(calls, std::vector<std::string>({"open 61328", "close 1", "open 61328", "close 0"}));
    EXPECT_EQ(mgr.Current(), nullptr);
    // The text item ends a corner markup's command.
    calls.clear();
    ASSERT_TRUE(KxStartMarkupCommand(33118));
    ASSERT_EQ(calls, std::vector<std::string>({"open 62959"}));
    Kxoper* op = mgr.Current();
    ASSERT_NE(op, nullptr);
    op->AddArgItem(new KxstrARGitem(u"done"));
    mgr.PromptNext();
    EXPECT_EQ(mgr.Current(), nullptr);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_FALSE(KxStartMarkupCommand(32970));
}
