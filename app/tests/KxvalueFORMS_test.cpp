// The value-entry dialogs' rules without their windows: reading the typed text, the unit
// direction they hand on and the paste of a copied point into a group of fields.
#include "app/KxvalueFORMS.h"

#include "foundation/KxmsgSTREAM.h"
#include "platform/KxwideTEXT.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace
{

// Replaces the shared message stream by one that writes into a string, so the tests can search the
// messages. TearDown resets the stream before that string is destroyed.
class ValueForms : public ::testing::Test
{
  protected:
    void SetUp() override { KxGetMsgStream() = KxmsgSTREAM(&text); }
    void TearDown() override { KxResetMsgStream(); }
    std::ostringstream text;
};

// An empty expected value with invalidLine false means that the text was a number but was refused
// without that message.
struct ReadCASE {
    const char16_t* text;
    KxvalueREAD how;
    std::optional<KxenteredVALUE> expected;
    bool invalidLine; // the reader writes "無効な値"
};

// The bound for PositiveReal is exclusive: 0.00001 is refused and 0.0000101 passes. An integer
// entry cuts the fraction off, so 12.7 gives 12, and blanks around a number do not matter.
const ReadCASE kReads[] = {
    {u"abc", KxvalueREAD::Real, std::nullopt, true},
    {u"abc", KxvalueREAD::Integer, std::nullopt, true},
    {u"", KxvalueREAD::Real, std::nullopt, true},
    {u" 2.5 ", KxvalueREAD::Real, KxenteredVALUE(2.5), false},
    {u"-90", KxvalueREAD::Real, KxenteredVALUE(-90.0), false},
    {u"12", KxvalueREAD::Integer, KxenteredVALUE(int32_t{12}), false},
    {u"12.7", KxvalueREAD::Integer, KxenteredVALUE(int32_t{12}), false},
    {u"0.00001", KxvalueREAD::PositiveReal, std::nullopt, false},
    {u"-3", KxvalueREAD::PositiveReal, std::nullopt, false},
    {u"0.0000101", KxvalueREAD::PositiveReal, KxenteredVALUE(0.0000101), false},
    {u"2", KxvalueREAD::PositiveReal, KxenteredVALUE(2.0), false},
    {u"abc", KxvalueREAD::PositiveReal, std::nullopt, true},
    {u"Bolt_12", KxvalueREAD::Text, KxenteredVALUE(std::u16string(u"Bolt_12")), false},
};

} // namespace

TEST_F(ValueForms, TheOneValueEntryReadsWhatItsCommandAsksFor)
{
    for (const ReadCASE& c : kReads) {
        SCOPED_TRACE(std::string(KxU16ToUtf8(c.text)));
        // Empties the captured text; otherwise the message of an earlier case would be found again
        // in this one.
        text.str("");
        const std::optional<KxenteredVALUE> v = KxReadEnteredValue(c.how, c.text);
        EXPECT_EQ(v, c.expected);
        EXPECT_EQ(text.str().find("無効な値") != std::string::npos, c.invalidLine) << text.str();
    }
}

TEST_F(ValueForms, ADirectionIsHandedAsAUnitVectorAndAZeroOneIsRefused)
{
    // The length is 2, so dividing by it gives (0, 0, 1).
    const double up[3] = {0, 0, 2};
    const std::optional<KxvalueENTRY> unit = KxEnteredDirection(up);
    ASSERT_TRUE(unit);
    EXPECT_DOUBLE_EQ(unit->dir[0], 0);
    EXPECT_DOUBLE_EQ(unit->dir[1], 0);
    EXPECT_DOUBLE_EQ(unit->dir[2], 1);
    EXPECT_TRUE(text.str().empty());

    const double zero[3] = {0, 0, 0};
    EXPECT_FALSE(KxEnteredDirection(zero));
    EXPECT_NE(text.str().find("[エラー]:方向ベクトルは、長さゼロ、度 = %1です。"), std::string::npos)
        << text.str();
}

TEST_F(ValueForms, APastedPointFillsXAndYAndZOnlyWhenItHasOne)
{
    // The group starts as 5, 6, 7. A point with two numbers replaces the first two and leaves 7,
    // and a text with fewer than two coordinates changes nothing. In "P1 [3] 10 20" neither the
    // digit of the label nor the bracketed number counts as a coordinate.
    struct CASE {
        const char* text;
        bool ok;
        double group[3];
    };
    const CASE cases[] = {
        {"1 2", true, {1, 2, 7}},
        {"(12.5, 3, 7.5)", true, {12.5, 3, 7.5}},
        {"P1 [3] 10 20", true, {10, 20, 7}},
        {"abc", false, {5, 6, 7}},
        {"4", false, {5, 6, 7}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.text);
        double group[3] = {5, 6, 7};
        EXPECT_EQ(KxPastePointText(c.text, group), c.ok);
        // The group is compared after a refused paste too, which catches a half-written point.
        for (int k = 0; k < 3; ++k)
            EXPECT_DOUBLE_EQ(group[k], c.group[k]) << k;
    }
}
