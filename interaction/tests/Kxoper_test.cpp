// The operation manager: numbering and echo lines, the cancel question, suspension of a running
// operation under a transient one, argument collection, the Done command and undo.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/KxopenMODEL.h"
#include "display/KxmouseVIEW.h"
#include "foundation/KxmsgSTREAM.h"
#include "interaction/Kxoper.h"
#include "model/KxdispSTATE.h"
#include "platform/KxwideTEXT.h"
#include "resources/KxstringTABLE.h"

namespace
{

// Keeps the lines of the message stream in order and as UTF-8, so that tests can compare them with
// plain string literals.
class LinePANE : public KxmsgPANE
{
  public:
    void AppendText(std::u16string_view line) override { lines.push_back(KxU16ToUtf8(line)); }
    std::vector<std::string> lines;
};

// An operation with the name of a string-table entry that counts its runs.
class TestOPER : public Kxoper
{
  public:
    // The methods count goes to the base: with 0 the operation runs as soon as it is started,
    // otherwise it waits until its argument methods are filled.
    TestOPER(int32_t id, int methods, bool transient, int* executed = nullptr, bool undoable = false)
        : Kxoper(id, methods), executed(executed), undoable(undoable)
    {
        isTransient = transient;
    }
    bool Execute() override
    {
        // The counter belongs to the test and is optional; it has to lie outside the operation,
        // which is deleted after it has run.
        if (executed)
            ++*executed;
        return false;
    }
    bool UndoableP() const override { return undoable; }
    bool Undo(int, int, int) override
    {
        ++undone;
        return false;
    }
    int* executed;
    bool undoable;
    // Static, because the manager owns the operation and may have deleted it by the time the test
    // looks. A test that reads it sets it to 0 first.
    static inline int undone = 0;
};

// Stands in for a pick on the screen: it takes the given number of positions, or any number with
// kAnyCount, and shows no text of its own.
class TestSCREEN : public KxargMETHOD
{
  public:
    explicit TestSCREEN(int32_t required) : KxargMETHOD(ScreenPosition, required, u"") {}
    void ShowPrompt() override { ++prompts; }
    int prompts = 0;
};

// Both ids need an entry in the string table, since the expected echo lines are built from the
// loaded names.
constexpr int32_t kFirstName = 61204;  // "新しいセッションでファイルを開く"
constexpr int32_t kSecondName = 61205; // "セッションにファイルを追加"

class OperManager : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        KxoperMANAGER::Reset();
        KxResetViewState();
        KxResetMsgStream();
        KxGetMsgStream().SetLineMode(true);
        KxGetMsgStream().SetPane(&pane);
        KxoperUI& ui = KxoperMANAGER::theManager().ui;
        // The lambda reads the answer at the time of the question, so a test may change it after
        // its first operation has started.
        ui.askYesNo = [this](std::u16string_view q) {
            questions.push_back(KxU16ToUtf8(q));
            return answer;
        };
        // Only the latest status text is kept, which is enough to see what the user is left with.
        KxGetWindowHooks().setStatusText = [this](std::u16string_view t) { status = KxU16ToUtf8(t); };
    }
    void TearDown() override
    {
        KxoperMANAGER::Reset();
        KxGetWindowHooks() = KxwindowHOOKS{};
        KxResetMsgStream();
    }
    static std::string Name(int32_t id) { return KxLoadStringUtf8(id); }

    LinePANE pane;
    std::vector<std::string> questions;
    std::string status;
    // The reply to the cancel question: 6 lets the running operation be cancelled, 7 keeps it.
    int answer = 6;
};

TEST_F(OperManager, IdlePromptWhenNothingRuns)
{
    KxoperMANAGER::theManager().PromptNext();
    EXPECT_EQ(status, "メニュー/ツールバーから操作を選択してください");
}

TEST_F(OperManager, OperationWithoutMethodsRunsAtOnceAndIsEchoedWithItsNumber)
{
    int executed = 0;
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    mgr.Start(std::make_unique<TestOPER>(kFirstName, 0, false, &executed));
    EXPECT_EQ(executed, 1);
    // An operation that has run is no longer current, but its id remains as the one to repeat.
    EXPECT_EQ(mgr.Current(), nullptr);
    EXPECT_EQ(mgr.LastOpId(), kFirstName);
    ASSERT_EQ(pane.lines.size(), 1u);
    EXPECT_EQ(pane.lines[0], "<1>--- " + Name(kFirstName));
    EXPECT_EQ(status, "メニュー/ツールバーから操作を選択してください");
    mgr.Start(std::make_unique<TestOPER>(kSecondName, 0, false, &executed));
    EXPECT_EQ(pane.lines.back(), "<2>--- " + Name(kSecondName));
}

TEST_F(OperManager, TransientOperationParksTheRunningOneAndResumesIt)
{
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    auto first = std::make_unique<TestOPER>(kFirstName, 1, false);
    first->AddMethod(new TestSCREEN(1));
    // The pointer is taken before the move hands ownership to the manager; it stays usable as long
    // as the manager keeps the operation.
    Kxoper* firstPtr = first.get();
    mgr.Start(std::move(first));
    ASSERT_EQ(mgr.Current(), firstPtr);
    auto second = std::make_unique<TestOPER>(kSecondName, 1, true);
    second->AddMethod(new TestSCREEN(1));
    mgr.Start(std::move(second));
    // A transient operation does not end the running one, so there is nothing to ask the user.
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(mgr.Suspended(), firstPtr);
    // The star in the echo marks a transient operation; an ordinary one shows three dashes.
    EXPECT_EQ(pane.lines.back(), "<2>*-- " + Name(kSecondName));

    mgr.AddScreenPoint(3, 4); // the transient one has its argument and runs
    EXPECT_EQ(mgr.Current(), firstPtr);
    EXPECT_EQ(mgr.Suspended(), nullptr);
    // Two start echoes, the separator and the resume line make four; the check also guards the
    // index size - 2 below.
    ASSERT_GE(pane.lines.size(), 4u);
    EXPECT_EQ(pane.lines[pane.lines.size() - 2], "------");
    EXPECT_EQ(pane.lines.back(), " <1> " + Name(kFirstName) + "を続ける");
}

TEST_F(OperManager, CancelQuestionDecidesBetweenTheRunningAndTheNewOperation)
{
    struct Case {
        int answer;
        bool newRuns;
    };
    for (const Case c : {Case{7, false}, Case{6, true}}) {
        // Google Test has called SetUp once already. It is called again for each row so that the
        // manager is fresh and the first operation is number <1> again; it does not empty the
        // recorded questions and lines, so that follows by hand.
        SetUp();
        questions.clear();
        pane.lines.clear();
        KxoperMANAGER& mgr = KxoperMANAGER::theManager();
        auto first = std::make_unique<TestOPER>(kFirstName, 1, false);
        first->AddMethod(new TestSCREEN(1));
        Kxoper* firstPtr = first.get();
        mgr.Start(std::move(first));
        answer = c.answer;
        auto second = std::make_unique<TestOPER>(kSecondName, 1, false);
        second->AddMethod(new TestSCREEN(1));
        // With answer 7 the new operation does not become current, so this pointer is used only in
        // the other branch, and only for comparison.
        Kxoper* secondPtr = second.get();
        mgr.Start(std::move(second));
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0], "操作  <1> " + Name(kFirstName) + " をキャンセルしますか?");
        if (c.newRuns) {
            EXPECT_EQ(mgr.Current(), secondPtr);
            EXPECT_NE(
                std::find(pane.lines.begin(), pane.lines.end(), "[情報]:操作 <1> はキャンセルされました"),
                pane.lines.end());
        } else {
            EXPECT_EQ(mgr.Current(), firstPtr);
            // The one line is the echo of the first operation: a refused start writes nothing.
            EXPECT_EQ(pane.lines.size(), 1u);
        }
    }
}

TEST_F(OperManager, CancelAllOverASuspendedOperationLeavesNothingAndDoesNotEchoTheResume)
{
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    auto first = std::make_unique<TestOPER>(kFirstName, 1, false);
    first->AddMethod(new TestSCREEN(1));
    mgr.Start(std::move(first));
    auto second = std::make_unique<TestOPER>(kSecondName, 1, true);
    second->AddMethod(new TestSCREEN(1));
    mgr.Start(std::move(second));
    // Marks where the output of CancelAll begins, so the two start echoes stay out of the
    // comparison.
    const std::size_t before = pane.lines.size();
    mgr.CancelAll();
    EXPECT_EQ(mgr.Current(), nullptr);
    EXPECT_EQ(mgr.Suspended(), nullptr);
    // The transient operation on top goes first, then the parked one. The exact comparison also
    // rules out the separator and the resume line that would appear if the parked one came back in
    // between.
    const std::vector<std::string> expected = {"[情報]:操作 <2> はキャンセルされました",
                                               "[情報]:操作 <1> はキャンセルされました"};
    EXPECT_EQ(
        std::vector<std::string>(pane.lines.begin() + static_cast<std::ptrdiff_t>(before), pane.lines.end()),
        expected);
}

TEST_F(OperManager, AnyCountMethodEndsOnlyWithTheDoneCommand)
{
    int executed = 0;
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    auto op = std::make_unique<TestOPER>(kFirstName, 1, false, &executed);
    op->AddMethod(new TestSCREEN(KxargMETHOD::kAnyCount));
    mgr.Start(std::move(op));
    EXPECT_TRUE(mgr.DoneEnabledP());
    // Done with nothing collected must leave the operation waiting, otherwise it would execute
    // without arguments.
    mgr.FinishMethod(); // no items: nothing happens
    ASSERT_NE(mgr.Current(), nullptr);
    for (int i = 0; i < 3; ++i)
        mgr.AddScreenPoint(i, i);
    // Three points have arrived and still nothing ran: with kAnyCount no number of items completes
    // the method by itself.
    EXPECT_EQ(executed, 0);
    ASSERT_EQ(mgr.Current()->Items(0).size(), 3u);
    mgr.FinishMethod();
    EXPECT_EQ(executed, 1);
    EXPECT_EQ(mgr.Current(), nullptr);
}

TEST_F(OperManager, ScreenPointAndArgPointItems)
{
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    auto op = std::make_unique<TestOPER>(kFirstName, 2, false);
    op->AddMethod(new TestSCREEN(1));
    op->AddMethod(new TestSCREEN(1));
    Kxoper* ptr = op.get();
    mgr.Start(std::move(op));
    // Eleven numbers, of which GetArgPoint hands out the first nine as three triples: a is (1, 2,
    // 3), b is (4, 5, 6) and c is (7, 8, 9).
    std::vector<double> ray{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // This fills the first of two methods, so the operation goes on waiting and ptr remains valid
    // for the calls below.
    EXPECT_FALSE(ptr->AddArgItem(new KxdblaryARGitem(ray)));
    double a[3], b[3], c[3];
    ASSERT_TRUE(ptr->GetArgPoint(0, a, b, c));
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(b[1], 5);
    EXPECT_EQ(c[2], 9);
    // The second argument has no item yet, which is reported by false.
    EXPECT_FALSE(ptr->GetArgPoint(1, a, b, c));
    mgr.RemoveLastPick(false); // the second method holds nothing: nothing changes
    EXPECT_EQ(ptr->Items(0).size(), 1u);
}

TEST_F(OperManager, UndoRevertsTheLastUndoableOperationOnceAndNotAfterAnotherStarts)
{
    TestOPER::undone = 0;
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    mgr.Start(std::make_unique<TestOPER>(kFirstName, 0, false, nullptr, true));
    // The operation has run and is no longer current, yet the manager keeps it alive so that its
    // Undo can be called.
    ASSERT_NE(mgr.LastUndoable(), nullptr);
    mgr.UndoLast(0, 0, 0);
    EXPECT_EQ(TestOPER::undone, 1);
    EXPECT_EQ(pane.lines.back(), "直前の操作が元に戻されます！");
    // The first undo used up the kept operation, so this call finds none and the counter stays at
    // 1.
    mgr.UndoLast(0, 0, 0);
    EXPECT_EQ(TestOPER::undone, 1);

    mgr.Start(std::make_unique<TestOPER>(kFirstName, 0, false, nullptr, true));
    // Starting another operation drops the kept one even if the new one cannot be undone itself.
    // Dropping is not undoing: the counter is still 1 at the end.
    mgr.Start(std::make_unique<TestOPER>(kSecondName, 0, false));
    EXPECT_EQ(mgr.LastUndoable(), nullptr);
    mgr.UndoLast(0, 0, 0);
    EXPECT_EQ(TestOPER::undone, 1);
}

// KxKeyUpAction only maps a key code to an action, so this test needs no manager and no fixture.
TEST(KeyUp, ShiftKeysPromptAndRRepeats)
{
    struct Case {
        int key;
        KxkeyUP action;
    };
    const Case cases[] = {
        {kKxKeyShift, KxkeyUP::ShiftReleased},
        {kKxKeyLShift, KxkeyUP::ShiftReleased},
        {kKxKeyRShift, KxkeyUP::ShiftReleased},
        {'R', KxkeyUP::RepeatLast},
        {'r', KxkeyUP::None}, // key codes are upper-case: a lower-case code is no key of the view
        {'Q', KxkeyUP::None},
        {0x11, KxkeyUP::None},
        {0, KxkeyUP::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KxKeyUpAction(c.key), c.action) << c.key;
}

TEST_F(OperManager, RKeyRepeatsTheLastOperationMadeAnew)
{
    int executed = 0;
    std::vector<int32_t> made;
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    // Takes the place of the real command table and notes the ids asked for, which shows whether a
    // repeat reached the factory at all.
    mgr.createOper = [&](int32_t id) -> std::unique_ptr<Kxoper> {
        made.push_back(id);
        if (id == kSecondName)
            return nullptr; // an id the factory does not know
        return std::make_unique<TestOPER>(id, 0, false, &executed);
    };
    mgr.KeyUp('R'); // nothing started yet
    EXPECT_TRUE(made.empty());
    mgr.Start(std::make_unique<TestOPER>(kFirstName, 0, false, &executed));
    mgr.KeyUp('R');
    mgr.KeyUp(kKxKeyShift); // only prompts
    ASSERT_EQ(made, std::vector<int32_t>{kFirstName});
    // One run from the direct start and one from the R key; the shift key adds none.
    EXPECT_EQ(executed, 2);
    EXPECT_EQ(pane.lines.back(), "<2>--- " + Name(kFirstName));
    EXPECT_EQ(status, "メニュー/ツールバーから操作を選択してください");
    // Started directly, this one runs and brings the count to 3. The repeat then asks the factory
    // for the same id, gets null and runs nothing.
    mgr.Start(std::make_unique<TestOPER>(kSecondName, 0, false, &executed));
    mgr.RepeatLast();
    EXPECT_EQ(executed, 3);
    EXPECT_EQ(made.back(), kSecondName);
    // Without a factory a repeat does nothing. Clearing it also removes the lambda before the
    // local variables it refers to go out of scope.
    mgr.createOper = nullptr;
    mgr.RepeatLast();
    EXPECT_EQ(executed, 3);
}

} // namespace

// An operation whose Execute cancels the running operation (itself) lives until its Execute has
// returned, and is deleted after.
TEST_F(OperManager, AnOperationCancelledFromItsOwnExecuteLivesUntilItReturns)
{
    // Both flags live in the test and are reached through pointers, because they are read after
    // the operation itself has been deleted.
    struct SelfCANCEL : TestOPER {
        SelfCANCEL(bool* alive, bool* aliveAfterCancel)
            : TestOPER(kFirstName, 0, false), alive(alive), aliveAfterCancel(aliveAfterCancel)
        {
            *alive = true;
        }
        ~SelfCANCEL() override { *alive = false; }
        bool Execute() override
        {
            // If Cancel deleted the operation at once, the destructor would already have cleared
            // the flag, and the next statement would use members of a destroyed object.
            KxoperMANAGER::theManager().Cancel(nullptr);
            *aliveAfterCancel = *alive;
            return false;
        }
        bool* alive;
        bool* aliveAfterCancel;
    };
    bool alive = false, aliveAfterCancel = false;
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    mgr.Start(std::make_unique<SelfCANCEL>(&alive, &aliveAfterCancel));
    EXPECT_TRUE(aliveAfterCancel);
    // Deletion is only put off until Execute has returned: by the time Start is back, the
    // destructor has run.
    EXPECT_FALSE(alive);
    EXPECT_EQ(mgr.Current(), nullptr);
}
