#include "foundation/KxbasicLINE.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "foundation/KxmsgSTREAM.h"
#include "foundation/tests/KxtestSUPPORT.h"
#include "foundation/Kxstr.h"
#include "resources/KxstringTABLE.h"

namespace
{

using KxbasicLINEtest = KxmsgCAPTUREtest;

std::u16string Warn(int id)
{
    return KxLoadString(62499) + KxLoadString(id);
}

} // namespace

TEST_F(KxbasicLINEtest, LineEndsAndBlankLines)
{
    // Blank lines are consumed with the line end before them: they are neither read nor counted.
    for (const char* text :
         {"alpha\r\n\r\n\r\nbeta\r\n", "alpha\n\n\nbeta\n", "alpha\r\r\rbeta\r", "alpha\n\n\nbeta"}) {
        std::istringstream in(text);
        KxbasicLINE ln(&in, nullptr);
        Kxstr w;
        EXPECT_EQ(ln.GetWord(w), 5);
        EXPECT_EQ(w.View(), "alpha");
        EXPECT_EQ(ln.LineNumber(), 1);
        EXPECT_EQ(ln.GetWord(w), 4);
        EXPECT_EQ(w.View(), "beta");
        EXPECT_EQ(ln.LineNumber(), 2);
        EXPECT_EQ(ln.GetWord(w), 0);
        EXPECT_TRUE(ln.EndOfInputP());
    }
    EXPECT_TRUE(pane.lines.empty()); // a last line without a line end is no cut line
}

TEST_F(KxbasicLINEtest, LongLineIsCutOnce)
{
    const std::string longLine(3000, 'a');
    std::istringstream in(longLine + "\n7\n");
    KxbasicLINE ln(&in, nullptr);
    ln.ReadLine();
    EXPECT_EQ(ln.Line().size(), 2047u);
    EXPECT_EQ(ln.LineNumber(), 1);
    ln.ReadLine();
    EXPECT_EQ(ln.Line().size(), 953u);
    EXPECT_EQ(ln.LineNumber(), 2);
    int v = 0;
    EXPECT_EQ(ln.GetInt(v), 0); // the rest of the cut line is a word, not a number
    ln.SetCursor(953);
    EXPECT_EQ(ln.GetInt(v), 1);
    EXPECT_EQ(v, 7);
    ASSERT_EQ(pane.lines.size(), 1u);
    EXPECT_TRUE(pane.lines[0].starts_with(Warn(62492) + u" @ \u76F4\u7DDA 1 :"));
}

TEST_F(KxbasicLINEtest, CommentsAreSkipped)
{
    std::istringstream in("# heading\n   # indented comment\n 12 # rest of the line 99\n\t13\n");
    KxbasicLINE ln(&in, nullptr);
    int a = 0, b = 0;
    EXPECT_EQ(ln.GetInt(a), 2);
    EXPECT_EQ(ln.GetInt(b), 2);
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, 13);
    EXPECT_EQ(ln.LineNumber(), 4);
}

TEST_F(KxbasicLINEtest, Getters)
{
    std::istringstream in("-12.7x 1.5e3 -2 word\xE4\xE5 tail\n  0 2..5\n");
    KxbasicLINE ln(&in, nullptr);
    int i = 0;
    EXPECT_EQ(ln.GetInt(i), 5);
    EXPECT_EQ(i, -12);
    EXPECT_EQ(ln.Current(), 'x');
    ln.SkipWord();
    double r = 0;
    EXPECT_EQ(ln.GetReal(r), 5);
    EXPECT_DOUBLE_EQ(r, 1500.0);
    // Refused: the cursor goes back onto the number and the value stays.
    r = 9;
    EXPECT_EQ(ln.GetPositiveReal(r), 0);
    EXPECT_EQ(r, 9);
    EXPECT_EQ(ln.Current(), '-');
    ln.SkipWord();
    Kxstr w;
    EXPECT_EQ(ln.GetWord(w), 6); // a double-byte character is taken whole
    EXPECT_EQ(ln.GetWord(w), 4);
    EXPECT_EQ(w.View(), "tail");
    EXPECT_EQ(ln.GetPositiveReal(r), 0); // 0 is refused too
    EXPECT_EQ(ln.Current(), '0');
    ln.SkipWord();
    EXPECT_TRUE(ln.FindText("2..5"));
    double back = 0;
    EXPECT_EQ(ln.ReadRealBackward(back), 4);
    EXPECT_DOUBLE_EQ(back, 2.5);
    EXPECT_FALSE(ln.FindText("missing"));
    EXPECT_EQ(ln.GetInt(i), 0); // past the end every getter answers 0
    EXPECT_EQ(ln.GetReal(r), 0);
}

TEST_F(KxbasicLINEtest, FindTextAndSkipToAcrossLines)
{
    std::istringstream in("a b\nc ; d\n# x ;\n e ; f\n");
    KxbasicLINE ln(&in, nullptr);
    EXPECT_TRUE(ln.SkipTo(';'));
    Kxstr w;
    ln.GetWord(w);
    EXPECT_EQ(w.View(), "d");
    EXPECT_TRUE(ln.SkipTo(';')); // the comment line is not searched
    ln.GetWord(w);
    EXPECT_EQ(w.View(), "f");
    EXPECT_EQ(ln.LineNumber(), 4);
    ln.UnreadWord();
    EXPECT_EQ(ln.Cursor(), 5);
}

TEST(KxParseReal, SignificantDigits)
{
    struct Case {
        const char* text;
        double value;
        int digits;
        size_t taken;
    };
    const Case cases[] = {
        {"1.5D3", 1500.0, 2, 5}, {"0.0025", 0.0025, 2, 6}, {"-2.50e-1,", -0.25, 3, 8}, {"100", 100.0, 3, 3},
        {"0.", 0.0, 0, 2},       {"abc", 0.0, 0, 0},       {"+.5d+2 x", 50.0, 1, 6},   {"1e", 1.0, 1, 2},
    };
    for (const Case& c : cases) {
        const char* p = c.text;
        double v = -1;
        EXPECT_EQ(KxParseReal(p, v), c.digits) << c.text;
        EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        EXPECT_EQ(static_cast<size_t>(p - c.text), c.taken) << c.text;
    }
}

TEST_F(KxbasicLINEtest, PutRealText)
{
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {100.0, "100."},  {0.1, "0.1"},       {1.5e-20, "1.5E-20"},
        {1.0, "1."},      {0.5, "0.5"},       {0.0, "0."},
        {-2.25, "-2.25"}, {1e20, "1.E+20"},   {123456789012345678.0, "1.23456789012346E+17"},
        {1e-8, "1.E-08"}, {1e300, "1.E+300"}, {-2.5e-300, "-2.5E-300"},
        {1e-5, "1.E-05"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        KxbasicLINE ln(nullptr, &out);
        ln.PutReal(c.value);
        ln.WriteLine();
        EXPECT_EQ(out.str(), std::string(c.text) + "\n") << c.value;
    }
}

TEST_F(KxbasicLINEtest, WriterWrapsBeforeAnItemThatDoesNotFit)
{
    std::ostringstream out;
    KxbasicLINE ln(nullptr, &out);
    ln.PutText(std::string(60, 'a').c_str());
    EXPECT_EQ(ln.Room(), 20);
    ln.PutText(std::string(30, 'b').c_str());
    EXPECT_EQ(out.str(), std::string(60, 'a') + "\n");
    EXPECT_EQ(ln.Cursor(), 30);
    ln.PutInt(-42);
    ln.PutChar(',');
    ln.PutStr(Kxstr("xy"));
    ln.PutStr(Kxstr()); // nothing for an empty value
    ln.PutText(nullptr);
    ln.WriteLine();
    EXPECT_EQ(out.str(), std::string(60, 'a') + "\n" + std::string(30, 'b') + "-42,xy\n");
    // An item wider than a whole line goes in whole, and no empty line is written before it.
    std::ostringstream wide;
    KxbasicLINE w2(nullptr, &wide);
    w2.PutText(std::string(100, 'c').c_str());
    w2.PutText("d");
    w2.WriteLine();
    EXPECT_EQ(wide.str(), std::string(100, 'c') + "\nd\n");
}

TEST_F(KxbasicLINEtest, ErrorLimit)
{
    std::istringstream in("bad line\n");
    KxbasicLINE ln(&in, nullptr);
    ln.ReadLine();
    ln.Error(u"E1");
    ln.Error(u"E2");
    ln.ParseError(u"E3");
    ASSERT_EQ(pane.lines.size(), 2u);
    EXPECT_EQ(pane.lines[0], KxLoadString(62501) + KxLoadString(62490));
    EXPECT_EQ(pane.lines[1], KxLoadString(62501) + u"E1 @ \u76F4\u7DDA 1 :bad line");
    EXPECT_EQ(ln.ErrorCount(), 3);
}

TEST_F(KxbasicLINEtest, WarningLimit)
{
    KxbasicLINE ln(nullptr, nullptr);
    for (int i = 1; i <= 22; ++i)
        ln.Warning(u"W");
    ASSERT_EQ(pane.lines.size(), 21u); // 19 warnings, the "too many" line, the 20th
    EXPECT_EQ(pane.lines[19], KxLoadString(62499) + KxLoadString(62491));
    EXPECT_EQ(pane.lines[20], KxLoadString(62499) + u"W @ \u76F4\u7DDA 0 :");
}

TEST_F(KxbasicLINEtest, ParseWarningLayout)
{
    std::istringstream in("x = 1\n");
    KxbasicLINE ln(&in, nullptr);
    Kxstr w;
    ln.GetWord(w);
    ln.ParseWarning(u"unexpected");
    ASSERT_EQ(pane.lines.size(), 3u);
    EXPECT_EQ(pane.lines[0], KxLoadString(62499) + u"unexpected");
    EXPECT_EQ(pane.lines[1], u"          paring @ \u76F4\u7DDA 1, \u4F4D\u7F6E 1 :");
    EXPECT_EQ(pane.lines[2], u"         x = 1");
}

TEST_F(KxbasicLINEtest, HostileInputStaysBounded)
{
    // A megabyte of bytes without a line end, zero bytes and stray CRs.
    std::string junk(1 << 20, '\x01');
    for (size_t i = 0; i < junk.size(); i += 997)
        junk[i] = (i % 2) ? '\0' : '\r';
    std::istringstream in(junk);
    KxbasicLINE ln(&in, nullptr);
    int lines = 0;
    while (!ln.EndOfInputP() && lines < 100000) {
        ln.ReadLine();
        EXPECT_LE(ln.Line().size(), 2047u);
        ++lines;
    }
    EXPECT_TRUE(ln.EndOfInputP());
    Kxstr w;
    EXPECT_EQ(ln.GetWord(w), 0);
}
