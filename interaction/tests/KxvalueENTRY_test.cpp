// The value-entry methods without a window: the dialogs they ask the window for, the items the
// completions hand to the operation, and the close calls of a suspended or cancelled operation.
#include "interaction/KxvalueENTRY.h"

#include "foundation/KxmsgSTREAM.h"
#include "interaction/Kxoper.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{

// An operation of one value-entry method, which records its Execute.
class EntryOPER : public Kxoper
{
  public:
    EntryOPER(KxvalueDLG kind, int32_t required, int32_t prompt, KxvalueDONE done, bool transient = false)
        : Kxoper(62910, 1)
    {
        isTransient = transient;
        AddMethod(kind == KxvalueDLG::PointDirection
                      ? KxNewPointDirectionMethod(prompt)
                      : KxNewValueMethod(kind, required, prompt, std::move(done)));
    }
    bool Execute() override
    {
        ++executed;
        for (const KxrPTR<KxargITEM>& item : Items(0))
            if (item->kind == KxargITEM::kReal)
                values.push_back(static_cast<const KxdblARGitem&>(*item).value);
        return false;
    }
    static inline int executed = 0;
    static inline std::vector<double> values;
};

// What the window was asked to do.
struct Asked {
    KxvalueDLG kind;
    std::u16string title;
    bool open;        // false: a close call
    bool disableOnly; // of a close call
};

class ValueEntry : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        KxoperMANAGER::Reset();
        KxGetMsgStream() = KxmsgSTREAM(&text);
        EntryOPER::executed = 0;
        EntryOPER::values.clear();
        KxoperUI& ui = KxoperMANAGER::theManager().ui;
        ui.openValueDialog = [this](KxvalueDLG kind, std::u16string_view title, Kxoper* op,
                                    KxvalueDONE done) {
            asked.push_back({kind, std::u16string(title), true, false});
            openFor = op;
            ok = std::move(done);
        };
        ui.closeValueDialog = [this](KxvalueDLG kind, bool disableOnly) {
            asked.push_back({kind, u"", false, disableOnly});
        };
    }
    void TearDown() override
    {
        KxoperMANAGER::Reset();
        KxResetMsgStream();
    }
    std::ostringstream text;
    std::vector<Asked> asked;
    Kxoper* openFor = nullptr;
    KxvalueDONE ok;
};

KxvalueENTRY Typed(const char16_t* t)
{
    KxvalueENTRY e;
    e.text = t;
    return e;
}

} // namespace

// "abc" where a real is asked: "無効な値", no item, and the dialog is asked for again.
TEST_F(ValueEntry, AnUnreadableValueIsAskedForAgain)
{
    KxoperMANAGER::theManager().Start(
        std::make_unique<EntryOPER>(KxvalueDLG::One, 1, 62916, KxEnterRealDone));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, KxvalueDLG::One);
    EXPECT_EQ(asked[0].title, u"回転角度を入力してください");
    ok(Typed(u"abc"), openFor);
    EXPECT_NE(text.str().find("無効な値"), std::string::npos) << text.str();
    EXPECT_EQ(EntryOPER::executed, 0);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_TRUE(asked[1].open);
    ok(Typed(u"90"), openFor);
    EXPECT_EQ(EntryOPER::executed, 1);
    EXPECT_EQ(EntryOPER::values, std::vector<double>{90});
}

TEST_F(ValueEntry, ThePointAndDirectionEntryHandsTheUnitDirectionAndKeepsItsCaption)
{
    KxoperMANAGER::theManager().Start(
        std::make_unique<EntryOPER>(KxvalueDLG::PointDirection, 6, 62915, nullptr));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, KxvalueDLG::PointDirection);
    EXPECT_TRUE(asked[0].title.empty());
    KxvalueENTRY e;
    e.xyz[0] = 1;
    e.xyz[1] = 2;
    e.xyz[2] = 3;
    e.dir[0] = 0;
    e.dir[2] = 2;
    ok(e, openFor);
    EXPECT_EQ(EntryOPER::values, (std::vector<double>{1, 2, 3, 0, 0, 1}));
}

TEST_F(ValueEntry, AZeroDirectionHandsNothing)
{
    KxoperMANAGER::theManager().Start(
        std::make_unique<EntryOPER>(KxvalueDLG::Three, 3, 62913, KxEnterDirectionDone));
    KxvalueENTRY zero;
    ok(zero, openFor); // xyz 0, 0, 0
    EXPECT_EQ(EntryOPER::executed, 0);
    EXPECT_NE(text.str().find("方向ベクトルは、長さゼロ"), std::string::npos) << text.str();
    KxvalueENTRY e;
    e.xyz[1] = -4;
    ok(e, openFor);
    EXPECT_EQ(EntryOPER::values, (std::vector<double>{0, -1, 0}));
}

// An entry for an operation that is no longer the running one goes nowhere.
TEST_F(ValueEntry, AnEntryForAnOperationThatEndedIsDropped)
{
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    mgr.Start(std::make_unique<EntryOPER>(KxvalueDLG::Three, 3, 62913, KxEnterXyzDone));
    Kxoper* first = openFor;
    const KxvalueDONE firstOk = ok;
    mgr.Cancel(nullptr);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_FALSE(asked[1].open);
    EXPECT_FALSE(asked[1].disableOnly);
    firstOk(KxvalueENTRY{}, first);
    EXPECT_EQ(EntryOPER::executed, 0);
}

// A transient command on top suspends the running one: its dialog is disabled, and shown again
// when the operation resumes.
TEST_F(ValueEntry, ASuspendedOperationsDialogIsDisabledAndShownAgain)
{
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    mgr.Start(std::make_unique<EntryOPER>(KxvalueDLG::Three, 3, 62913, KxEnterXyzDone));
    mgr.Start(std::make_unique<EntryOPER>(KxvalueDLG::One, 1, 62916, KxEnterRealDone, true));
    ASSERT_GE(asked.size(), 3u);
    EXPECT_EQ(asked[1].kind, KxvalueDLG::Three);
    EXPECT_FALSE(asked[1].open);
    EXPECT_TRUE(asked[1].disableOnly);
    EXPECT_EQ(asked[2].kind, KxvalueDLG::One);
    ok(Typed(u"1"), openFor); // the transient one runs and ends
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked[3].kind, KxvalueDLG::Three);
    EXPECT_TRUE(asked[3].open);
}
