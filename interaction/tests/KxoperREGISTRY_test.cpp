// The command table: every registered id makes an operation of its own id, the variants get their
// arguments, the menu commands and the small start functions make what their ids make, and the
// repeat command makes the last operation anew.
#include "interaction/KxoperREGISTRY.h"

#include <gtest/gtest.h>

#include "app/tests/KxtestFORMATS.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <typeinfo>
#include <vector>

#include "interaction/KxasmOPS.h"
#include "interaction/KxblankOPS.h"
#include "interaction/KxclipPLANE.h"
#include "interaction/KxcolorCMDS.h"
#include "interaction/KxcreatePNT.h"
#include "interaction/KxdeleteENT.h"
#include "interaction/KxdirectionOPS.h"
#include "interaction/KxinspectBBOX.h"
#include "interaction/KxlcsOPS.h"
#include "interaction/KxmarkupOPS.h"
#include "interaction/KxmenuTABLE.h"
#include "interaction/KxmotionOPS.h"
#include "interaction/KxstitchOPS.h"
#include "interaction/KxviewOPS.h"
#include "interaction/KxwFILE.h"
#include "interaction/tests/KxoperFIXTURE.h"

namespace
{

using CommandTable = KxoperTEST;

// The class made for an id; "" for none.
std::string ClassOf(int32_t id)
{
    // Dereferencing inside typeid gives the class of the object made, not Kxoper, because the base
    // is polymorphic. The operation is deleted on return; the name is copied into the string.
    std::unique_ptr<Kxoper> op = KxCreateOperByID(id);
    return op ? typeid(*op).name() : "";
}

} // namespace

TEST_F(CommandTable, EveryRegisteredIdMakesAnOperationNamedByThatId)
{
    // The list has to be in ascending order, because the binary_search below relies on it.
    const std::vector<int32_t> ids = KxRegisteredOperIds();
    for (const KxoperENTRY& e : KxInteractionOperEntries())
        EXPECT_TRUE(std::binary_search(ids.begin(), ids.end(), e.opId)) << e.opId;
    for (int32_t id : ids) {
        // An operation made here is not started; it is only inspected and then deleted at the end
        // of the round.
        std::unique_ptr<Kxoper> op = KxCreateOperByID(id);
        ASSERT_NE(op, nullptr) << id;
        EXPECT_EQ(op->opId, id);
    }
}

// Ids that share a class differ only in a constructor argument, so each row pairs an id with a
// check that looks into the made operation.
TEST_F(CommandTable, VariantsGetTheArgumentOfTheirId)
{
    struct CASE {
        int32_t id;
        std::function<bool(Kxoper*)> check;
    };
    // Each helper returns a check bound to the expected value. The dynamic_cast gives null for a
    // wrong class and for a null operation alike, so an id that makes nothing fails its row
    // instead of crashing the test.
    auto exportMode = [](int32_t mode) {
        return [mode](Kxoper* op) {
            auto* w = dynamic_cast<KxwVDA*>(op);
            return w && w->mode == mode;
        };
    };
    // STEP has two values to tell apart: 61212 and 61215 share mode 5 and differ in the protocol,
    // 203 against 214.
    auto stepOf = [](int32_t mode, int32_t ap) {
        return [mode, ap](Kxoper* op) {
            auto* w = dynamic_cast<KxwSTEP*>(op);
            return w && w->mode == mode && w->protocol == ap;
        };
    };
    auto corner = [](int32_t code) {
        return [code](Kxoper* op) {
            auto* m = dynamic_cast<KxcornerMARKUP*>(op);
            return m && m->corner == code;
        };
    };
    auto stl = [](bool binary) {
        return [binary](Kxoper* op) {
            auto* w = dynamic_cast<KxwSTL*>(op);
            return w && w->binary == binary;
        };
    };
    // The values do not follow the order of the ids: 61217 has mode 5 but 61218 mode 4, and corner
    // 62960 has code 3 but 62961 code 2. A new row needs its value looked up, not counted on.
    const CASE cases[] = {
        {61216, exportMode(3)},  {61217, exportMode(5)},  {61218, exportMode(4)},  {61210, stepOf(3, 203)},
        {61212, stepOf(5, 203)}, {61214, stepOf(4, 214)}, {61215, stepOf(5, 214)}, {61229, stl(true)},
        {61230, stl(false)},     {62958, corner(0)},      {62959, corner(1)},      {62960, corner(3)},
        {62961, corner(2)},
    };
    for (const CASE& c : cases) {
        std::unique_ptr<Kxoper> op = KxCreateOperByID(c.id);
        EXPECT_TRUE(c.check(op.get())) << c.id;
    }
    // The same class serves the three direction commands, the two blank and the two colour ones.
    EXPECT_EQ(ClassOf(61266), ClassOf(61268));
    EXPECT_EQ(ClassOf(61235), ClassOf(61236));
    EXPECT_EQ(ClassOf(61231), ClassOf(61232));
    // ClassOf gives an empty name for an id that makes nothing, so two such ids would compare
    // equal; the inequality shows that the two pairs are really different classes.
    EXPECT_NE(ClassOf(61231), ClassOf(61235));
}

TEST_F(CommandTable, IdsOutsideTheTableMakeNothing)
{
    // Besides zero, a negative and a far too large id, the list holds numbers that lie next to or
    // between registered ones, such as 61273 just after the stitch command 61272.
    for (int32_t id : {0, -1, 61273, 61311, 62880, 63027, 99999})
        EXPECT_EQ(KxCreateOperByID(id), nullptr) << id;
    // The three-plane point is made by its menu command only.
    EXPECT_NE(KxMakeMenuOper(63027), nullptr);
    EXPECT_EQ(KxMakeMenuOper(61273), nullptr);
    EXPECT_FALSE(KxStartOperByID(61273));
    // A failed start leaves no trace: the id stays 0 as after the reset in SetUp, so the repeat
    // command does not pick up an id that makes nothing.
    EXPECT_EQ(KxoperMANAGER::theManager().LastOpId(), 0);
}

TEST_F(CommandTable, EachMenuCommandMakesTheClassOfItsId)
{
    const std::span<const KxmenuCMD> tables[] = {KxCreateMenuItems()};
    // The menu id selects the entry within its table, while the operation id names the class; the
    // two are separate numbers and both are checked.
    for (std::span<const KxmenuCMD> table : tables)
        for (const KxmenuCMD& e : table) {
            SCOPED_TRACE(e.caption);
            std::unique_ptr<Kxoper> byMenu = KxMakeMenuOp(table, e.menuId);
            ASSERT_NE(byMenu, nullptr) << e.menuId;
            EXPECT_EQ(byMenu->opId, e.opId);
            std::unique_ptr<Kxoper> byId = KxCreateOperByID(e.opId);
            // The one entry without a counterpart in the id table. It has to leave the round here,
            // because the typeid comparison below would dereference a null pointer.
            if (e.opId == 63027) {
                EXPECT_EQ(byId, nullptr);
                continue;
            }
            ASSERT_NE(byId, nullptr) << e.opId;
            EXPECT_EQ(typeid(*byMenu), typeid(*byId)) << e.opId;
        }
    // Markup entries carry no separate menu id here, so the menu side is asked by operation id.
    for (const KxmarkupMENUitem& item : KxMarkupMenuItems()) {
        std::unique_ptr<Kxoper> byMenu = KxMakeMenuOper(item.opId);
        std::unique_ptr<Kxoper> byId = KxCreateOperByID(item.opId);
        ASSERT_TRUE(byMenu && byId) << item.opId;
        EXPECT_EQ(typeid(*byMenu), typeid(*byId)) << item.opId;
    }
}

// The start functions the window's menus call start the operation of their id, of the class
// that id makes.
TEST_F(CommandTable, TheStartFunctionsStartTheOperationOfTheirId)
{
    struct CASE {
        const char* name;
        std::function<void()> start;
        int32_t id;
    };
    // The argument of a start function selects the variant. For clipping, 2, 4 and 6 give 61275,
    // 61277 and 61279, a fixed distance; for sections, 2 and 5 give 62980 and 62983 but 6 gives
    // 62985, so the id cannot be computed from the argument by adding a constant.
    const CASE cases[] = {
        {"set colour", [] { KxStartSetColorCommand(1); }, 61231},
        {"set face colour", [] { KxStartSetColorCommand(2); }, 61232},
        {"blank", [] { KxStartBlankCommand(1); }, 61235},
        {"blank faces", [] { KxStartBlankCommand(2); }, 61236},
        {"centre of view", &KxStartChangeCoaCommand, 61237},
        {"reverse U", [] { KxStartChangeDirCommand(1); }, 61266},
        {"reverse V", [] { KxStartChangeDirCommand(2); }, 61267},
        {"swap U and V", [] { KxStartChangeDirCommand(3); }, 61268},
        {"inside out", &KxStartChangeBrepDirCommand, 61269},
        {"delete", &KxStartDeleteCommand, 61270},
        {"auto stitch", [] { KxStartStitchCommand(1); }, 61271},
        {"stitch", [] { KxStartStitchCommand(0); }, 61272},
        {"clip defined plane", [] { KxStartClipCommand(2); }, 61275},
        {"clip Y", [] { KxStartClipCommand(4); }, 61277},
        {"clip typed", [] { KxStartClipCommand(6); }, 61279},
        {"section defined plane", [] { KxStartSectionCommand(2); }, 62980},
        {"section Z", [] { KxStartSectionCommand(5); }, 62983},
        {"section typed", [] { KxStartSectionCommand(6); }, 62985},
        {"object box", &KxStartObjectBoxCommand, 62898},
        {"face view", &KxStartFaceViewCommand, 62899},
        {"axis view", &KxStartAxisViewCommand, 62900},
        {"translate", &KxStartTranslateCommand, 62910},
        {"rotate", &KxStartRotateCommand, 62911},
        {"scale", &KxStartScaleCommand, 62912},
        {"LCS from picks", &KxStartCrLcsPickCommand, 62987},
        {"active LCS", &KxStartSetActiveLcsCommand, 62992},
        {"delete LCS", &KxStartDeleteLcsCommand, 62994},
        {"LCS of the part", &KxStartCrLcsPartCommand, 63004},
        {"polygon stitch", &KxStartPolyStitchCommand, 63031},
        {"delete face", &KxStartDeleteFaceCommand, 63046},
        {"IGES picked", [] { KxStartIgesExport(kKxExportPicked); }, 61209},
        {"STEP 214 picked", [] { KxStartStepExport(kKxExportPicked, 214); }, 61214},
        {"VDA picked", [] { KxStartVdaExport(kKxExportPicked); }, 61218},
        {"XT assembly", [] { KxStartXtExport(kKxExportPicked, 1); }, 61225},
    };
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // The operation of the previous row is still waiting for its input. Left running, it would
        // make the next start ask whether to cancel it, or be parked under a transient one.
        mgr.CancelAll();
        c.start();
        EXPECT_EQ(mgr.LastOpId(), c.id);
        const Kxoper* current = mgr.Current();
        // Each listed command needs some input first, so it must still be current after its start;
        // one that ran at once would be gone here.
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(current->opId, c.id);
        // typeid ignores the const of the pointer's target, so the name equals that of the freshly
        // made operation.
        EXPECT_EQ(typeid(*current).name(), ClassOf(c.id));
    }
    mgr.CancelAll();
}

TEST_F(CommandTable, TheRepeatCommandKeepsTheVariant)
{
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    mgr.RepeatLast(); // nothing started yet
    EXPECT_EQ(mgr.Current(), nullptr);
    ASSERT_TRUE(KxStartOperByID(62960));
    // Cancelling deletes the operation but keeps the last id, and that id is all the repeat has to
    // work from.
    mgr.CancelAll();
    mgr.RepeatLast();
    auto* corner = dynamic_cast<KxcornerMARKUP*>(mgr.Current());
    ASSERT_NE(corner, nullptr);
    // Code 3 belongs to 62960. Had the repeat made just the class without its variant, the cast
    // above would pass and this line would fail.
    EXPECT_EQ(corner->corner, 3);
    mgr.CancelAll();
}

// An entry registered again replaces the earlier one; installing interaction's table again puts
// its own back.
TEST_F(CommandTable, ALaterEntryReplacesAnEarlierOne)
{
    // The table outlives the test and the fixture does not restore it, so the install call below
    // is also needed to give later tests the usual class for 61237.
    KxRegisterOper(61237, [](int32_t) { return std::make_unique<KxdeleteENT>(); });
    EXPECT_EQ(ClassOf(61237), typeid(KxdeleteENT).name());
    KxInstallInteractionOpers();
    EXPECT_EQ(ClassOf(61237), typeid(KxchangeCOA).name());
}

// An id without a name text still starts its operation; the echo line shows an empty name, and
// the repeat command makes the same variant again.
TEST_F(CommandTable, AnIdWithoutANameTextStartsWithAnEmptyName)
{
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    ASSERT_TRUE(KxStartOperByID(61217));
    EXPECT_EQ(mgr.LastOpId(), 61217);
    // The echo line is the number, the dashes, a blank and the name; with an empty name the line
    // break follows the blank directly.
    EXPECT_NE(Out().find("<1>--- \n"), std::string::npos) << Out();
    mgr.CancelAll();
    mgr.RepeatLast();
    EXPECT_EQ(mgr.LastOpId(), 61217);
    // The repeated operation counts as a new start and takes number 2, although the first one was
    // cancelled.
    EXPECT_NE(Out().find("<2>--- \n"), std::string::npos) << Out();
    mgr.CancelAll();
}
