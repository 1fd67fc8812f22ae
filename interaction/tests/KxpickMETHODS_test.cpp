// The shared pick methods (drag, vertex marks, closed shapes, shown points) and the entity
// filters commands give them.
#include "interaction/KxpickMETHODS.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "app/KxopenMODEL.h"
#include "display/KxcosmeticGRAPHIC.h"
#include "display/KxdispITEMS.h"
#include "display/KxmouseVIEW.h"
#include "foundation/KxmsgSTREAM.h"
#include "interaction/Kxoper.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdispSTATE.h"
#include "model/tests/KxtestBREP.h"
#include "platform/KxwideTEXT.h"

namespace
{

// Runs the pick methods and filters on small cubes through a bare command whose Execute does
// nothing. Most tests either hand entities straight to a filter or feed picks to an operation with
// AddArgItem, then look at its current method, at the display arrays or at the words written. The
// fixture sends messages into text and the status line into status, so tests can read what the
// user would be told. The manager, view state, display items, window hooks and message stream
// outlive a test, so they are put back around each one.
class HOLDER : public Kxoper
{
  public:
    explicit HOLDER(int methods = 1) : Kxoper(61204, methods) {}
    bool Execute() override { return false; }
};

// A body of some of the unit cube's faces (0 bottom, 1 top, 2 front, 3 back, 4 left, 5 right): a
// face set that does not close has open edges.
struct FaceSET : kxtest::Cube {
    explicit FaceSET(const std::vector<int>& which) : Cube(false, true, which) {}
};

class PickMethods : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        KxoperMANAGER::Reset();
        KxResetViewState();
        KxClearDispItems();
        // The stream writes into a member of the fixture, so all messages of one test pile up
        // there; tests that check several cases empty text between them.
        KxGetMsgStream() = KxmsgSTREAM(&text);
        KxGetWindowHooks().setStatusText = [this](std::u16string_view t) { status = KxU16ToUtf8(t); };
    }
    void TearDown() override
    {
        // The status hook captures this fixture, so the hooks go first: nothing that the resets
        // below do can then write through it, and no later test can reach a destroyed object.
        KxGetWindowHooks() = KxwindowHOOKS{};
        KxoperMANAGER::Reset();
        KxResetViewState();
        KxClearDispItems();
        // The stream still refers to text, which is destroyed with the fixture, so it must be
        // replaced before that.
        KxResetMsgStream();
    }
    std::ostringstream text;
    std::string status;
};

// Adds 0 or 1 for each slot; a null slot counts as 0 because the test for null comes before the
// call to Kind().
int CountKind(const KxdrawITEMarray& items, int32_t kind)
{
    int n = 0;
    for (KxdrawITEM* item : items.Items())
        n += item && item->Kind() == kind;
    return n;
}

} // namespace

TEST_F(PickMethods, FiltersOfTopLevelEntitiesFacesAndAssemblies)
{
    kxtest::Cube cube;
    KxrPTR<KxdbBODY> loose(new KxdbBODY(nullptr)); // in no model
    KxrPTR<KxdbINSTgroup> group(new KxdbINSTgroup(cube.model.NameTable(), nullptr));
    KxdbINSTANCE* occurrence = new KxdbINSTANCE(group.get(), &cube.model, nullptr);
    struct Case {
        const char* name;
        KxdbENTITY* entity;
        bool notFace;
        bool assemblyAllowed;
        bool assemblyRefused;
    };
    // The last two columns differ only for the occurrence: the flag decides whether it is taken. A
    // body of the model passes either way, and a face or a body of no model fails either way.
    const Case cases[] = {
        {"body of the model", cube.body, true, true, true},
        {"face", cube.faces[0].get(), false, false, false},
        {"body of no model", loose.get(), false, false, false},
        {"assembly occurrence", occurrence, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxentARGitem item(c.entity);
        EXPECT_EQ(KxNotFaceInModelP(item), c.notFace);
        EXPECT_EQ(KxAssemblyOrNotFaceP(item, true), c.assemblyAllowed);
        EXPECT_EQ(KxAssemblyOrNotFaceP(item, false), c.assemblyRefused);
    }
    // An argument that is no entity at all must be refused too, not only the wrong sort of entity.
    KxintARGitem number(3);
    EXPECT_FALSE(KxNotFaceInModelP(number));
}

TEST_F(PickMethods, ABodyIsSolidEnoughWhenClosedOrLargeEnough)
{
    struct Case {
        const char* name;
        std::vector<int> faces;
        bool enough;
        bool box;     // the message box was shown
        bool warning; // the line that the result may be wrong
    };
    // The limit for an open body lies between two and three faces: two are refused with the
    // message box, three are accepted with a warning line. A closed body passes without either
    // message.
    const Case cases[] = {
        {"closed", {0, 1, 2, 3, 4, 5}, true, false, false},
        {"one face", {0}, false, true, false},
        {"two faces", {0, 2}, false, true, false},
        {"three faces, open", {0, 2, 4}, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        text.str("");
        std::u16string shown;
        // The hook refers to shown, which lives for one pass of the loop. Each pass installs a new
        // hook before the call, and the code after the loop empties it before the body is asked
        // again.
        KxoperMANAGER::theManager().ui.warnBox = [&shown](std::u16string_view t) { shown = t; };
        FaceSET set(c.faces);
        EXPECT_EQ(KxBodySolidEnoughP(*set.body), c.enough);
        EXPECT_EQ(shown == u"ソリッドに適応しません。先にボディを編み合せしてください。", c.box);
        EXPECT_EQ(text.str().find("ボディはソリッドに適応しません。") != std::string::npos, c.warning)
            << text.str();
    }
    // Without a window the refusal is a warning line.
    KxoperMANAGER::theManager().ui.warnBox = {};
    text.str("");
    FaceSET one(std::vector<int>{0});
    EXPECT_FALSE(KxBodySolidEnoughP(*one.body));
    EXPECT_NE(text.str().find("ソリッドに適応しません。"), std::string::npos);
}

TEST_F(PickMethods, FacesOfOneBodyJoinOnlyNextToFacesPickedBefore)
{
    kxtest::Cube cube;
    kxtest::Cube other;
    HOLDER op;
    op.AddMethod(new KxpickMETHOD(KxargMETHOD::kAnyCount, u""));
    // Nothing picked: any face may start.
    EXPECT_TRUE(KxSameBodyAdjacentFaceP(*cube.faces[1], nullptr, op, 0));
    // The first pick is set up by hand, as an argument item and as a pick mark. The mark has an
    // empty path, which is what the real path at the end of the test is compared with.
    op.AddArgItem(new KxentARGitem(cube.faces[0].get()));
    op.pickMarks.push_back({KxrPTR<KxdbENTITY>(cube.faces[0].get()), {}});
    struct Case {
        const char* name;
        const KxdbFACE* face;
        bool ok;
        const char* line;
    };
    // The front shares an edge with the bottom and the top shares none. The last case is again a
    // front face, so only its belonging to the other cube can cause the refusal.
    const Case cases[] = {
        {"next to the bottom", cube.faces[2].get(), true, ""},
        {"opposite the bottom", cube.faces[1].get(), false, "関係がありません"},
        {"on another body", other.faces[2].get(), false, "同じボディではありません"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        text.str("");
        EXPECT_EQ(KxSameBodyAdjacentFaceP(*c.face, nullptr, op, 0), c.ok);
        // An empty expected line means that accepting the face must write nothing at all.
        if (*c.line) {
            EXPECT_NE(text.str().find(c.line), std::string::npos) << text.str();
        } else {
            EXPECT_TRUE(text.str().empty()) << text.str();
        }
    }
    // Picked along another path than the first face: refused as another body.
    KxrPTR<KxdrawPATH> path(new KxdrawPATH);
    KxrPTR<KxdbINSTgroup> group(new KxdbINSTgroup(cube.model.NameTable(), nullptr));
    path->Push(new KxdbINSTANCE(group.get(), &cube.model, nullptr)); // the model holds it
    EXPECT_FALSE(KxSameBodyAdjacentFaceP(*cube.faces[2], path.get(), op, 0));
}

TEST_F(PickMethods, ShownPointsMarkEachPickAndTakeTheLastBack)
{
    HOLDER op;
    auto* method = new KxpickSHOWptMETHOD(KxargMETHOD::kAnyCount, u"");
    op.AddMethod(method);
    kxtest::Cube cube;
    struct Case {
        int32_t pickKind;
        const std::type_info& mark;
    };
    // Two classes of mark are told apart by pick kind: 1, 2 and 128 give one, 4 and 64 the other.
    // With five cases the array must hold five marks after the loop.
    const Case cases[] = {{1, typeid(KxcosmeticPOINT2)},
                          {2, typeid(KxcosmeticPOINT2)},
                          {128, typeid(KxcosmeticPOINT2)},
                          {4, typeid(KxcosmeticPOINT)},
                          {64, typeid(KxcosmeticPOINT)}};
    KxcosmeticARRAY& marks = *KxGetDispItems().cosmetics;
    const double p[3] = {1, 2, 3};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pickKind);
        // The flag is cleared before each pick, so finding it set afterwards shows that this pick
        // asked for the redraw and not an earlier one.
        KxGetDispState().flags &= ~kDispRedraw;
        op.AddArgItem(new KxpickENTpt(cube.body, p, c.pickKind));
        ASSERT_GT(marks.Count(), 0);
        KxcosmeticGRAPHIC* last = marks.Items().back();
        // typeid of the object, not of the pointer, compares its actual class, so a mark of a
        // related class would not pass.
        EXPECT_EQ(typeid(*last), c.mark);
        EXPECT_TRUE(KxGetDispState().flags & kDispRedraw);
    }
    ASSERT_EQ(marks.Count(), 5);
    // Remembered by address, so the check after the removal proves that the fourth mark itself is
    // now last and was not rebuilt.
    KxcosmeticGRAPHIC* fourth = marks.Items()[3];
    op.RemoveLastItem();
    ASSERT_EQ(marks.Count(), 4);
    EXPECT_EQ(marks.Items().back(), fourth) << "only the last mark goes";
}

TEST_F(PickMethods, AShownPointMethodWhoseDoneCallbackRefusesKeepsCollecting)
{
    HOLDER op(2);
    auto* method = new KxpickSHOWptMETHOD(2, u"", 1);
    int asked = 0;
    // Refuses the first time it is asked and agrees from the second time on.
    method->done = [&asked](Kxoper&) { return ++asked >= 2; };
    op.AddMethod(method);
    op.AddMethod(new KxpickMETHOD(1, u""));
    kxtest::Cube cube;
    const double p[3] = {0, 0, 0};
    // With a required count of 2 the first pick asks nothing. The second raises asked to 1 and is
    // refused, so method 0 stays current; the third raises it to 2 and the operation moves on to
    // method 1.
    op.AddArgItem(new KxpickENTpt(cube.body, p, 4));
    op.AddArgItem(new KxpickENTpt(cube.body, p, 4));
    EXPECT_EQ(op.curMethod, 0) << "refused at the required count";
    op.AddArgItem(new KxpickENTpt(cube.body, p, 4));
    EXPECT_EQ(op.curMethod, 1);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(method->mode, 1);
}

TEST_F(PickMethods, TheDragMethodTurnsTheDragOnAndForgetsTheLastDragMethod)
{
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    auto op = std::make_unique<HOLDER>();
    auto* drag = new KxdragMETHOD(1, u"寸法");
    drag->selTypes = {6};
    op->AddMethod(drag);
    // Set beforehand, so the null found after Start must come from beginning the method.
    mgr.dragMethod = drag;
    // The operation is moved into the manager here, so the test reads the method through the plain
    // pointer taken earlier.
    mgr.Start(std::move(op));
    EXPECT_TRUE(KxoperMANAGER::Flags() & KxDRAG_ACTIVE);
    EXPECT_TRUE(KxoperMANAGER::Flags() & KxPICK_SINGLE);
    EXPECT_EQ(mgr.dragMethod, nullptr);
    EXPECT_EQ(status, "選択 Dimen 寸法");
    EXPECT_EQ(drag->markNo, 0);
    // The release of the drag gives the screen position and forgets the method again.
    mgr.dragMethod = drag;
    mgr.AddScreenPoint(10, 20);
    EXPECT_EQ(mgr.dragMethod, nullptr);
}

TEST_F(PickMethods, TheClosedShapeMethodSaysWhatMayBePickedWhenItBegins)
{
    auto op = std::make_unique<HOLDER>();
    op->AddMethod(new KxpickVOLmethod(KxargMETHOD::kAnyCount, u""));
    // No pick follows: the message has to come from starting the operation alone.
    KxoperMANAGER::theManager().Start(std::move(op));
    EXPECT_NE(
        text.str().find("[情報]:選択されたボディ/フェース/ポリゴンは閉じた形をしていなければなりません。"),
        std::string::npos)
        << text.str();
}

TEST_F(PickMethods, VertexMarksShowInBothArraysAndLeaveAsTheMethodSays)
{
    struct Case {
        const char* name;
        bool shownBefore;
        bool pickBefore;
        bool keep;
        int shownAfterDone;
    };
    // What stays displayed after the end follows keep alone. Even marks that were on display
    // before the method began are removed when keep is false, as the third case shows.
    const Case cases[] = {
        {"none before, removed", false, false, false, 0},
        {"none before, kept shown", false, false, true, 1},
        {"shown before", true, false, false, 0},
        {"picking before", false, true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxClearDispItems();
        KxdispITEMS& d = KxGetDispItems();
        if (c.shownBefore)
            d.displayItems.AppendRef(new KxdrawITEM(kDrawVertexPick));
        if (c.pickBefore)
            d.pickItems.AppendRef(new KxdrawITEM(kDrawVertexPick));
        HOLDER op;
        // The method is not added to the operation; its steps are called directly, with op only
        // passed along.
        KxpickALLptVTXmethod method(1, u"", c.keep);
        EXPECT_EQ(method.selTypes, (std::vector<int32_t>{3, 26}));
        method.Begin(op);
        EXPECT_EQ(CountKind(d.displayItems, kDrawVertexPick), 1);
        EXPECT_EQ(CountKind(d.pickItems, kDrawVertexPick), 1);
        // Where one array already held an item, Begin has to put that same object into the other
        // array instead of making a second one.
        EXPECT_EQ(d.FindItem(kDrawVertexPick), d.FindPickItem(kDrawVertexPick)) << "one item in both";
        method.Begin(op); // a second begin adds nothing
        EXPECT_EQ(CountKind(d.displayItems, kDrawVertexPick), 1);
        // DoneP also takes the marks away, so the counts below are valid only after this call.
        EXPECT_TRUE(method.DoneP(op));
        EXPECT_EQ(CountKind(d.pickItems, kDrawVertexPick), 0);
        EXPECT_EQ(CountKind(d.displayItems, kDrawVertexPick), c.shownAfterDone);
    }
}

TEST_F(PickMethods, VertexPicksOfADrawingViewAreRefusedInTheDrawingDisplay)
{
    kxtest::Cube cube;
    KxentARGitem item(cube.body);
    EXPECT_TRUE(KxPickVertexAllowedP(item));
    // The conditions are changed one at a time: the flag alone refuses nothing, and only the flag
    // together with the drawing context does.
    cube.body->SetDrawingEntFlag(true);
    EXPECT_TRUE(KxPickVertexAllowedP(item)) << "the model display takes it";
    KxGetDispItems().context = kContextDrawing;
    EXPECT_FALSE(KxPickVertexAllowedP(item));
    EXPECT_NE(text.str().find("[警告]:"), std::string::npos);
    KxpickALLptVTXmethod method(1, u"", false);
    HOLDER op;
    // The method must apply the same rule itself when it is offered the item.
    EXPECT_FALSE(method.AcceptP(item, nullptr, op));
}
