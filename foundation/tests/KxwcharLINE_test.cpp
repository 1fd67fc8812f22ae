/*
 * Exercises a cursor-based text reader and writer through in-memory streams and strings, checking
 * values, cursor positions and emitted text together with the messages raised on the way. The
 * getters skip blanks, store the value and answer a character count, with 0 meaning nothing was
 * read; in the stream tests they also move on to later lines when the current one is used up.
 * Messages land in the fixture's pane, whose lines are compared with table strings plus the quoted
 * input line. The steps inside a test depend on their order, since each call starts at the cursor
 * the previous one left.
 */
#include "foundation/KxwcharLINE.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/KxmsgSTREAM.h"
#include "foundation/tests/KxtestSUPPORT.h"
#include "foundation/Kxstr.h"
#include "resources/KxstringTABLE.h"

namespace
{

using KxwcharLINEtest = KxmsgCAPTUREtest;

} // namespace

TEST_F(KxwcharLINEtest, BlankLinesAreCounted)
{
    for (const char* text : {"alpha\r\n\r\n\r\nbeta\r\n", "alpha\n\n\nbeta\n", "alpha\r\r\rbeta\r"}) {
        std::istringstream in(text);
        KxwcharLINE ln(&in, nullptr);
        Kxwstr w;
        EXPECT_EQ(ln.GetWord(w), 5);
        EXPECT_EQ(ln.LineNumber(), 1);
        EXPECT_EQ(ln.GetWord(w), 4);
        EXPECT_EQ(w.Str(), u"beta");
        EXPECT_EQ(ln.LineNumber(), 4);
        EXPECT_EQ(ln.GetWord(w), 0);
        EXPECT_TRUE(ln.EndOfInputP());
    }
    // Reaching the end after a terminated last line is normal and raises no message.
    EXPECT_TRUE(pane.lines.empty());
}

TEST_F(KxwcharLINEtest, LastLineWithoutLineEnd)
{
    std::istringstream in("1 2\n3 4");
    KxwcharLINE ln(&in, nullptr);
    int v = 0, sum = 0;
    while (ln.GetInt(v))
        sum += v;
    EXPECT_EQ(sum, 10);
    ASSERT_EQ(pane.lines.size(), 1u);
    EXPECT_EQ(pane.lines[0], KxLoadString(62499) + KxLoadString(62492) + u" @ \u76F4\u7DDA 2 :3 4");
}

// A line holds at most 2047 characters. The input line has 2049, so the remaining "bc" comes back
// as a line of its own, and the cut is reported once.
TEST_F(KxwcharLINEtest, CutLineKeepsEveryCharacter)
{
    std::istringstream in(std::string(2047, 'a') + "bc\nd\n");
    KxwcharLINE ln(&in, nullptr);
    ln.ReadLine();
    EXPECT_EQ(ln.Line().size(), 2047u);
    ln.ReadLine();
    EXPECT_EQ(ln.Line(), u"bc");
    ln.ReadLine();
    EXPECT_EQ(ln.Line(), u"d");
    EXPECT_EQ(pane.lines.size(), 1u);
}

TEST_F(KxwcharLINEtest, Utf8TextAndMalformedBytes)
{
    std::istringstream in("\xE9\x83\xA8\xE5\x93\x81 \xF0\x9F\x98\x80 x\xFFy\n");
    KxwcharLINE ln(&in, nullptr);
    Kxwstr w;
    ln.GetWord(w);
    EXPECT_EQ(w.Str(), u"\u90E8\u54C1");
    ln.GetWord(w);
    EXPECT_EQ(w.Str(), u"\U0001F600");
    ln.GetWord(w);
    // The stray byte becomes one replacement character and the letters around it survive.
    EXPECT_EQ(w.Str(), u"x\uFFFDy");
}

TEST_F(KxwcharLINEtest, Getters)
{
    std::istringstream in(
        "-12.7x 18446744073709551615 -3 4.5E1\n  name with blanks   # note\n\"quoted text\" next\n");
    KxwcharLINE ln(&in, nullptr);
    int i = 0;
    // The count covers all of "-12.7" while the stored value drops the fraction, so the cursor
    // ends on the x.
    EXPECT_EQ(ln.GetInt(i), 5);
    EXPECT_EQ(i, -12);
    EXPECT_EQ(ln.Current(), u'x');
    ln.NextChar();
    uint64_t big = 0;
    EXPECT_EQ(ln.GetUInt64(big), 20);
    EXPECT_EQ(big, std::numeric_limits<uint64_t>::max());
    i = 7;
    // A refused number leaves both the variable and the cursor alone, so the caller must step over
    // "-3" itself.
    EXPECT_EQ(ln.GetNonNegInt(i), 0);
    EXPECT_EQ(i, 7);
    EXPECT_EQ(ln.Current(), u'-');
    ln.SetCursor(ln.Cursor() + 2);
    double r = 0;
    EXPECT_EQ(ln.GetRealInLine(r), 5);
    EXPECT_DOUBLE_EQ(r, 45.0);
    EXPECT_EQ(ln.GetRealInLine(r), 0); // stays in the line
    EXPECT_EQ(ln.LineNumber(), 1);
    Kxwstr text;
    EXPECT_EQ(ln.GetToComment(text), 16);
    EXPECT_EQ(text.Str(), u"name with blanks");
    EXPECT_EQ(ln.Current(), u'#');
    ln.ReadLine();
    // The quotes delimit the token but are not counted: "quoted text" has 11 characters.
    EXPECT_EQ(ln.GetToken(text), 11);
    EXPECT_EQ(text.Str(), u"quoted text");
    EXPECT_EQ(ln.GetToken(text), 4);
    EXPECT_EQ(text.Str(), u"next");
    EXPECT_EQ(ln.GetToComment(text), 0);
    EXPECT_TRUE(ln.EndOfInputP());
}

TEST_F(KxwcharLINEtest, GetRealToken)
{
    KxtextINPUTln ln(u"  2.5e2mm 7");
    double r = 0;
    // The count is for the whole token, 5 characters of number plus the 2 of "mm"; the suffix does
    // not change the value.
    EXPECT_EQ(ln.GetRealToken(r), 7);
    EXPECT_DOUBLE_EQ(r, 250.0);
    EXPECT_EQ(ln.GetRealToken(r), 1);
    EXPECT_DOUBLE_EQ(r, 7.0);
    EXPECT_EQ(ln.GetRealToken(r), 0);
}

TEST_F(KxwcharLINEtest, TextInputReadsHashAsText)
{
    KxtextINPUTln ln(u"  #5 x#y");
    Kxwstr w;
    EXPECT_EQ(ln.GetWord(w), 2);
    EXPECT_EQ(w.Str(), u"#5");
    EXPECT_EQ(ln.GetWord(w), 3);
    EXPECT_EQ(w.Str(), u"x#y");
    EXPECT_EQ(ln.GetWord(w), 0);
    EXPECT_TRUE(ln.EndOfInputP());
}

TEST_F(KxwcharLINEtest, RequiredValues)
{
    {
        KxtextINPUTln ln(u"   ");
        int status = -1;
        ln.GetRealReq(false, status);
        EXPECT_EQ(status, 10);
        ASSERT_EQ(pane.lines.size(), 1u);
        EXPECT_EQ(pane.lines[0], KxLoadString(62501) + KxLoadString(62589) + u":     ");
    }
    // The pane is shared by the blocks of this test, so the first message must go before the check
    // for an empty pane below.
    pane.lines.clear();
    {
        KxtextINPUTln ln(u"   ");
        int status = -1;
        // With true a missing value is acceptable: status 0 and no message. With false it gives
        // status 10.
        ln.GetRealReq(true, status);
        EXPECT_EQ(status, 0);
        Kxwstr t;
        ln.GetTextReq(t, true, status);
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(pane.lines.empty());
    }
    {
        KxtextINPUTln ln(u"12 abc");
        int status = -1;
        EXPECT_EQ(ln.GetIntReq(false, status), 12);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(ln.GetIntReq(false, status), 0);
        EXPECT_EQ(status, 10);
        Kxwstr t;
        // The failed integer read did not consume "abc", so it can still be read as text.
        ln.GetTextReq(t, false, status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(t.Str(), u"abc");
        ln.GetTextReq(t, false, status);
        EXPECT_EQ(status, 10);
    }
}

TEST_F(KxwcharLINEtest, UnreadTextAndChars)
{
    KxtextINPUTln ln(u"ab cd");
    ln.SetCursor(1);
    // Only "a" lies before the cursor, so it is replaced and the line grows from 5 to 7
    // characters.
    ln.UnreadText(u"xyz"); // longer than what lies in front of the cursor
    EXPECT_EQ(ln.Line(), u"xyzb cd");
    EXPECT_EQ(ln.Cursor(), 0);
    ln.SetCursor(7);
    // Here there is enough room in front: the two characters before the cursor are overwritten and
    // the cursor moves back from 7 to 5.
    ln.UnreadText(u"CD");
    EXPECT_EQ(ln.Line(), u"xyzb CD");
    EXPECT_EQ(ln.Cursor(), 5);
    ln.PrevChar();
    ln.PrevChar();
    EXPECT_EQ(ln.Cursor(), 3);
    ln.SetCursor(0);
    ln.PrevChar();
    EXPECT_EQ(ln.Cursor(), 0);
    ln.SetCursor(7);
    ln.NextChar();
    EXPECT_TRUE(ln.EndOfInputP());
}

TEST_F(KxwcharLINEtest, Writer)
{
    std::ostringstream out;
    KxwcharLINE ln(nullptr, &out);
    ln.SetLineWidth(20);
    ln.PutText(u"\u90E8\u54C1 ");
    ln.PutInt(12);
    ln.PutText(u" ");
    ln.PutReal(1e-8);
    // Room counts characters, not UTF-8 bytes: 3 + 2 + 1 + 6 for "1.E-08" makes 12 of 20.
    EXPECT_EQ(ln.Room(), 8);
    ln.PutReal(0.25);
    // After "0.25" only 4 places are left, so these 7 characters push the full line out and start
    // a new one.
    ln.PutText(u"abcdefg");
    ln.WriteLine();
    EXPECT_EQ(out.str(), "\xE9\x83\xA8\xE5\x93\x81 12 1.E-080.25\nabcdefg\n");
}

TEST_F(KxwcharLINEtest, ErrorsAndParseErrors)
{
    std::istringstream in("x 1\n");
    KxwcharLINE ln(&in, nullptr);
    // The first limit is the number of errors: P is the first, E reaches the limit and is preceded
    // by an extra message, and F is no longer shown.
    ln.SetLimits(2, 20);
    Kxwstr w;
    ln.GetWord(w);
    ln.ParseError(u"P");
    ln.Error(u"E");
    ln.Error(u"F");
    ASSERT_EQ(pane.lines.size(), 5u);
    EXPECT_EQ(pane.lines[0], KxLoadString(62501) + u"P");
    EXPECT_EQ(pane.lines[1], u"          paring @ \u76F4\u7DDA 1, \u4F4D\u7F6E 1 :");
    EXPECT_EQ(pane.lines[2], u"         x 1");
    EXPECT_EQ(pane.lines[3], KxLoadString(62501) + KxLoadString(62490));
    EXPECT_EQ(pane.lines[4], KxLoadString(62501) + u"E @ \u76F4\u7DDA 1 :x 1");
}

TEST_F(KxwcharLINEtest, HostileInputStaysBounded)
{
    // Truncated and invalid UTF-8 sequences, zero bytes and no line end for a megabyte.
    std::string junk;
    const char pattern[] = {'\xF0', '\x9F', '\xFF', '\xE3', '\x81', '\0',
                            '\xC0', '\x80', '\xED', '\xA0', '\x80'};
    // The length is passed explicitly because the pattern contains a zero byte and has no
    // terminator.
    while (junk.size() < (1u << 20))
        junk.append(pattern, sizeof pattern);
    std::istringstream in(junk);
    KxwcharLINE ln(&in, nullptr);
    int lines = 0;
    // The line cap keeps a reader that stops advancing from hanging the test. At one character per
    // byte or fewer, about 513 lines of 2047 are enough for the whole input.
    while (!ln.EndOfInputP() && lines < 100000) {
        ln.ReadLine();
        EXPECT_LE(ln.Line().size(), 2047u);
        ++lines;
    }
    EXPECT_TRUE(ln.EndOfInputP());
    Kxwstr w;
    EXPECT_EQ(ln.GetWord(w), 0);
}
