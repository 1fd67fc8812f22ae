// The VRML token reader: header, unit comment, separators and comments, words, numbers, booleans,
// strings, blocks and value lists.
#include "translators/vrml/KxvrmlLN.h"

#include <gtest/gtest.h>

#include "foundation/Kxstr.h"

#include <sstream>
#include <string>
#include <vector>

namespace
{

// The table pairs found == false with version -1, so the version is checked on rows without a
// header too.
struct HeaderCASE {
    const char* text;
    bool found;
    int version;
};

TEST(KxvrmlREADLN, HeaderTable)
{
    // The match is case sensitive and ends with the version number: "#VRML V2.0anything" counts as
    // version 2, "#vrml v2.0" as no header. Blanks and empty lines in front are passed over, but
    // any other text, such as "Shape {}", means no header is found, even if a good one follows.
    const HeaderCASE cases[] = {
        {"#VRML V2.0 utf8\n", true, 2},
        {"#VRML V1.0 ascii\n", true, 1},
        {"#VRML V2.0\n", true, 2},
        {"#VRML V2.0anything\n", true, 2},
        {"\n   \n\t#VRML V1.0 ascii\n", true, 1},
        {"#vrml v2.0 utf8\n", false, -1},
        {"#VRML V3.0 utf8\n", false, -1},
        {"Shape {}\n#VRML V2.0 utf8\n", false, -1},
        {"", false, -1},
        // A UTF-8 byte-order mark opening the file, before either header or blank lines.
        {"\xEF\xBB\xBF#VRML V2.0 utf8\n", true, 2},
        {"\xEF\xBB\xBF#VRML V1.0 ascii\n", true, 1},
        {"\xEF\xBB\xBF\n\n#VRML V2.0 utf8\n", true, 2},
        {"\xEF\xBB\xBF  #VRML V1.0 ascii\n", true, 1},
        // Not at the start of the file, or twice: text before the header.
        {"\n\xEF\xBB\xBF#VRML V2.0 utf8\n", false, -1},
        {"\xEF\xBB\xBF\xEF\xBB\xBF#VRML V2.0 utf8\n", false, -1},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.text);
        KxvrmlREADLN ln(&in);
        KxlenUNIT unit;
        EXPECT_EQ(ln.ReadHeader(unit), c.found) << c.text;
        EXPECT_EQ(ln.Version(), c.version) << c.text;
    }
}

// The expected unit is what ReadHeader must leave in its argument.
struct UnitCASE {
    const char* factorLine;
    KxlenUNIT unit;
};

TEST(KxvrmlREADLN, OwnWriterUnitCommentTable)
{
    // The factor is the number of millimeters in one file unit, so 25.4 gives inches and 304.8
    // feet. The factor 7 fits none of the named units and must give a default-constructed unit.
    const UnitCASE cases[] = {
        {"# Length Factor (multiples of milli meters) = 25.4", KxlenUNIT(KxlenUNIT::kInches)},
        {"# Length Factor (multiples of milli meters) = 1", KxlenUNIT(KxlenUNIT::kMilli, KxlenUNIT::kMeters)},
        {"# Length Factor (multiples of milli meters) = 1000", KxlenUNIT(KxlenUNIT::kMeters)},
        {"# Length Factor (multiples of milli meters) = 304.8", KxlenUNIT(KxlenUNIT::kFeet)},
        {"# Length Factor (multiples of milli meters) = 7", KxlenUNIT()},
    };
    for (const auto& c : cases) {
        // The factor stands on the third comment line after the header, so the two lines before it
        // have to be there for the unit to be found.
        std::istringstream in(std::string("#VRML V2.0 utf8\n# File written by Quorlin\n# second\n") +
                              c.factorLine + "\nShape {}\n");
        KxvrmlREADLN ln(&in);
        // No row expects miles, so a unit that ReadHeader left untouched fails the comparison,
        // also in the row with factor 7.
        KxlenUNIT unit(KxlenUNIT::kMiles);
        ASSERT_TRUE(ln.ReadHeader(unit));
        EXPECT_EQ(unit, c.unit) << c.factorLine;
        // Looking for the unit must not use up scene text: the first word after the header and its
        // comments is still Shape.
        Kxwstr word;
        ln.GetWord(word);
        EXPECT_EQ(word.View(), u"Shape");
    }
    // A blank in front of the comment: another writer's file, whose unit stays.
    std::istringstream in("#VRML V2.0 utf8\n # File written by Quorlin\n#\n# = 25.4\n");
    KxvrmlREADLN ln(&in);
    KxlenUNIT unit;
    // The header is still accepted here; only the unit stays undetermined.
    ASSERT_TRUE(ln.ReadHeader(unit));
    EXPECT_FALSE(unit.DeterminedP());
}

TEST(KxvrmlREADLN, KeywordCodes)
{
    // The codes are written as plain numbers, so a keyword inserted in the middle that shifts the
    // later codes shows up here. Lookup is case sensitive, and 0 is the answer for a word without
    // a code, the empty word included.
    EXPECT_EQ(KxvrmlREADLN::KeywordCode(u"DEF"), 1);
    EXPECT_EQ(KxvrmlREADLN::KeywordCode(u"Script"), 7);
    EXPECT_EQ(KxvrmlREADLN::KeywordCode(u"IndexedFaceSet"), 16);
    EXPECT_EQ(KxvrmlREADLN::KeywordCode(u"Coordinate3"), 25);
    EXPECT_EQ(KxvrmlREADLN::KeywordCode(u"TransformSeparator"), 35);
    EXPECT_EQ(KxvrmlREADLN::KeywordCode(u"transform"), 0);
    EXPECT_EQ(KxvrmlREADLN::KeywordCode(u"Background"), 0);
    EXPECT_EQ(KxvrmlREADLN::KeywordCode(u""), 0);
    std::istringstream in("Box\n} ");
    KxvrmlREADLN ln(&in);
    EXPECT_EQ(ln.NextKeyword(), KxvrmlBox);
    // With only a closing brace and a blank left, the answer is KxvrmlNoWord and not an exception.
    EXPECT_EQ(ln.NextKeyword(), KxvrmlNoWord);
}

TEST(KxvrmlREADLN, WordsNumbersAndComments)
{
    std::istringstream in("1,2,3 node.field a#b\n4 5 # 6\n 7");
    KxvrmlREADLN ln(&in);
    double v[3] = {0, 0, 0};
    // Commas separate numbers just as blanks do.
    ASSERT_TRUE(ln.ReadReals(v, 3));
    EXPECT_EQ(v[2], 3.0);
    Kxwstr w;
    ln.GetWord(w);
    EXPECT_EQ(w.View(), u"node");
    // GetWord ends at the dot and leaves it as the current character. The caller has to step over
    // it with NextChar before the next GetWord can return "field".
    EXPECT_EQ(ln.Current(), u'.');
    ln.NextChar();
    ln.GetWord(w);
    EXPECT_EQ(w.View(), u"field");
    ln.GetWord(w);
    // Inside a word '#' is an ordinary character. It opens a comment only where a new token could
    // start, as after "5 " on the next line of the input.
    EXPECT_EQ(w.View(), u"a#b");
    double r[3] = {0, 0, 0};
    ASSERT_TRUE(ln.ReadReals(r, 3)); // the comment ends the line: 4, 5, then 7
    EXPECT_EQ(r[1], 5.0);
    EXPECT_EQ(r[2], 7.0);
}

// The value counts only where throws is false.
struct BoolCASE {
    const char* text;
    bool throws;
    uint8_t value;
};

TEST(KxvrmlREADLN, BooleanTable)
{
    // Only the upper-case words are accepted: "true", "1" and empty input all throw. The good
    // words have nothing after them, so the end of the input must end a word as well.
    const BoolCASE cases[] = {
        {"TRUE", false, 1}, {"FALSE", false, 0}, {"true", true, 0}, {"", true, 0}, {"1", true, 0}};
    for (const auto& c : cases) {
        std::istringstream in(c.text);
        KxvrmlREADLN ln(&in);
        // Neither 0 nor 1, so a ReadBool that returned true without storing a value would fail the
        // comparison.
        uint8_t b = 7;
        if (c.throws) {
            EXPECT_THROW(ln.ReadBool(b), KxvrmlTHROW) << c.text;
        } else {
            EXPECT_TRUE(ln.ReadBool(b));
            EXPECT_EQ(b, c.value) << c.text;
        }
    }
}

TEST(KxvrmlREADLN, StringsAndBlocks)
{
    {
        // An escaped quote does not end the string and a brace inside it has no meaning. Reading
        // "next" afterwards shows that the position is just past the closing quote.
        std::istringstream in(R"("a \"quoted\" } string" next)");
        KxvrmlREADLN ln(&in);
        EXPECT_TRUE(ln.SkipString());
        Kxwstr w;
        ln.GetWord(w);
        EXPECT_EQ(w.View(), u"next");
    }
    {
        // The end of a line does not end a string.
        std::istringstream in("\"over\n two lines\" after");
        KxvrmlREADLN ln(&in);
        EXPECT_TRUE(ln.SkipString());
        Kxwstr w;
        ln.GetWord(w);
        EXPECT_EQ(w.View(), u"after");
    }
    {
        // The input stops right after a backslash, with no closing quote. SkipString still returns
        // true, whereas SkipBlock throws when its block is never closed.
        std::istringstream in("\"no end \\");
        KxvrmlREADLN ln(&in);
        EXPECT_TRUE(ln.SkipString());
    }
    {
        // SkipBlock starts inside a block that is already open. The inner { } pair is matched
        // first, the braces in the string and in the comment are not counted, and the brace after
        // c ends the block, which leaves "tail".
        std::istringstream in("a { b \"}\" } # }\n c } tail");
        KxvrmlREADLN ln(&in);
        EXPECT_TRUE(ln.SkipBlock(u'}'));
        Kxwstr w;
        ln.GetWord(w);
        EXPECT_EQ(w.View(), u"tail");
        EXPECT_FALSE(ln.SkipBlock(u')'));
    }
    {
        // The only closing brace belongs to the inner block, so the outer one meets the end of the
        // input.
        std::istringstream in("a { b }");
        KxvrmlREADLN ln(&in);
        EXPECT_THROW(ln.SkipBlock(u'}'), KxvrmlTHROW);
    }
    {
        std::istringstream in(R"(["a", "b\"c"] "single" [ "x" 5 ])");
        KxvrmlREADLN ln(&in);
        std::vector<std::u16string> s;
        // ReadStrings adds to the vector: two strings from the list and one without brackets make
        // three after both calls.
        EXPECT_TRUE(ln.ReadStrings(s));
        EXPECT_TRUE(ln.ReadStrings(s));
        ASSERT_EQ(s.size(), 3u);
        // The backslash is kept in the stored value, so unescaping is left to the caller.
        EXPECT_EQ(s[1], u"b\\\"c");
        EXPECT_EQ(s[2], u"single");
        // A number among the strings gives false, not the exception that ReadInts and ReadVec3s
        // raise for a wrong item.
        EXPECT_FALSE(ln.ReadStrings(s));
    }
}

// The values are flat, three for each tuple.
struct TupleCASE {
    const char* text;
    bool throws;
    std::vector<double> values;
};

TEST(KxvrmlREADLN, TupleListTable)
{
    // A last tuple that is too short keeps the remaining values of the one before: in "[1 2 3 4]"
    // the 4 replaces the 1 of (1 2 3), giving (4 2 3). A word without brackets gives one tuple of
    // zeros, while a word inside brackets or a missing bracket throws.
    const TupleCASE cases[] = {
        {"[1 2 3, 4 5 6]", false, {1, 2, 3, 4, 5, 6}},
        {"[1 2 3 4]", false, {1, 2, 3, 4, 2, 3}},
        {"7 8 9", false, {7, 8, 9}},
        {"word", false, {0, 0, 0}},
        {"[]", false, {}},
        {"[1 2 3 x]", true, {}},
        {"[1 2 3", true, {}},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.text);
        KxvrmlREADLN ln(&in);
        KxvrmlTUPLES t;
        if (c.throws) {
            EXPECT_THROW(ln.ReadVec3s(t), KxvrmlTHROW) << c.text;
            continue;
        }
        EXPECT_TRUE(ln.ReadVec3s(t));
        EXPECT_EQ(t.values, c.values) << c.text;
    }
}

struct IntCASE {
    const char* text;
    bool throws;
    std::vector<int32_t> values;
};

TEST(KxvrmlREADLN, IntegerListTable)
{
    // A single number without brackets is a list of one. Unlike ReadVec3s, a word in its place
    // throws.
    const IntCASE cases[] = {
        {"[0, 1,2, 3 -1]", false, {0, 1, 2, 3, -1}},
        {"5", false, {5}},
        {"[ ]", false, {}},
        {"[1 x]", true, {}},
        {"[1 2", true, {}},
        {"x", true, {}},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.text);
        KxvrmlREADLN ln(&in);
        std::vector<int32_t> v;
        if (c.throws) {
            EXPECT_THROW(ln.ReadInts(v), KxvrmlTHROW) << c.text;
            continue;
        }
        EXPECT_TRUE(ln.ReadInts(v));
        EXPECT_EQ(v, c.values) << c.text;
    }
}

TEST(KxvrmlREADLN, LongLineIsReadInPiecesThatEndAtSeparators)
{
    // Words of 1 to 9 characters with one separator after each, 5000 characters in all.
    std::string text;
    for (int i = 0; text.size() < 5000; ++i)
        text += std::string(1 + i % 9, 'a' + i % 26) + (i % 3 == 0 ? "," : " ");
    std::istringstream in(text + "\n\n\nend");
    KxvrmlREADLN ln(&in);
    std::string joined;
    int pieces = 0;
    // The line number stays 1 while pieces of the first line come in. The loop ends with "end"
    // already read, which is why it is checked below without another ReadLine.
    for (ln.ReadLine(); ln.LineNumber() == 1; ln.ReadLine()) {
        const std::u16string_view piece = ln.Line();
        ASSERT_LE(piece.size(), static_cast<size_t>(KxvrmlREADLN::kPieceChars));
        joined += Kxwstr(piece).Utf8();
        ++pieces;
        // Each piece but the last ends at a separator or in front of one.
        if (joined.size() < text.size()) {
            const char next = text[joined.size()];
            const char last = joined.back();
            EXPECT_TRUE(last == ' ' || last == ',' || next == ' ' || next == ',') << joined.size();
        }
    }
    // Joined again, the pieces give the line back exactly, so no separator is lost or doubled at a
    // cut.
    EXPECT_EQ(joined, text);
    // This count depends on kPieceChars and may change with it.
    EXPECT_EQ(pieces, 3);
    EXPECT_EQ(ln.Line(), u"end");
    EXPECT_EQ(ln.LineNumber(), 4); // blank lines are passed over but counted
    ln.ReadLine();
    EXPECT_TRUE(ln.AtEndP());
}

TEST(KxvrmlREADLN, ARunWithoutSeparatorsIsOnePieceUpToItsLimit)
{
    // The limit itself is allowed: a run of kTokenChars is read, one character more is refused.
    const struct {
        size_t run;
        bool refused;
    } cases[] = {
        {5000, false},
        {static_cast<size_t>(KxvrmlREADLN::kTokenChars), false},
        {static_cast<size_t>(KxvrmlREADLN::kTokenChars) + 1, true},
        {static_cast<size_t>(KxvrmlREADLN::kTokenChars) * 4, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.run);
        std::istringstream in("1 " + std::string(c.run, 'x') + " 2\nend");
        KxvrmlREADLN ln(&in);
        // The line is cut in front of the run, so "1 " is read without trouble in each case and a
        // refusal comes only with the second ReadLine.
        ln.ReadLine();
        if (c.refused) {
            EXPECT_THROW(ln.ReadLine(), KxvrmlTHROW);
            EXPECT_NE(ln.FailureText().find(u"without a separator"), std::u16string::npos);
            continue;
        }
        EXPECT_EQ(ln.Line(), u"1 ");
        ln.ReadLine();
        // The run comes back undivided. The blank before it went with "1 " and the blank after it
        // opens the next piece.
        EXPECT_EQ(ln.Line().size(), c.run);
        ln.ReadLine();
        EXPECT_EQ(ln.Line(), u" 2");
        EXPECT_TRUE(ln.FailureText().empty());
    }
}

// Long lines of the forms CAD exporters write: an index list on one line with commas only, a
// comment, a string. Each is read whole whatever the line length.
TEST(KxvrmlREADLN, LongLinesReadEveryTokenWhole)
{
    for (const size_t length : {size_t(2100), size_t(8300), size_t(40000)}) {
        SCOPED_TRACE(length);
        std::string list = "[";
        std::vector<int32_t> expected;
        // The groups run 0,1,2,-1,1,2,3,-1 and so on. A number split at a cut would arrive as two
        // values and shift all that follow.
        for (int i = 0; list.size() < length; ++i) {
            for (const int v : {i, i + 1, i + 2, -1}) {
                list += std::to_string(v) + ",";
                expected.push_back(v);
            }
        }
        // The last comma becomes the closing bracket, so the list ends in "-1]".
        list.back() = ']';
        {
            std::istringstream in(list + "\n");
            KxvrmlREADLN ln(&in);
            std::vector<int32_t> v;
            EXPECT_TRUE(ln.ReadInts(v));
            EXPECT_EQ(v, expected);
        }
        {
            // A comment as long, holding braces and a word at each piece end, then a node.
            std::string comment = "# ";
            while (comment.size() < length)
                comment += "} Shape { ";
            std::istringstream in(comment + "\nTransform #" + comment + "\n { }");
            KxvrmlREADLN ln(&in);
            // If the rest of a cut comment were read as text, the keyword found would be Shape
            // instead of Transform.
            EXPECT_EQ(ln.NextKeyword(), KxvrmlTransform);
            EXPECT_EQ(ln.LineNumber(), 2);
            ln.SkipSpace();
            EXPECT_EQ(ln.Current(), u'{');
            EXPECT_EQ(ln.LineNumber(), 3);
        }
        {
            // A block to pass over whose comment is as long.
            std::string comment = "# ";
            while (comment.size() < length)
                comment += "] } ";
            std::istringstream in("{ a " + comment + "\n b } Group");
            KxvrmlREADLN ln(&in);
            // These two calls step over the opening brace, because SkipBlock expects to start
            // inside the block. A brace leaking out of the comment would end the block early, and
            // Group would not be the next keyword.
            ln.SkipSpace();
            ln.NextChar();
            EXPECT_TRUE(ln.SkipBlock(u'}'));
            EXPECT_EQ(ln.NextKeyword(), KxvrmlGroup);
        }
        {
            // A string with blanks as long.
            std::string text;
            while (text.size() < length)
                text += "part name ";
            std::istringstream in("[\"" + text + "\" \"b\"]");
            KxvrmlREADLN ln(&in);
            std::vector<std::u16string> v;
            EXPECT_TRUE(ln.ReadStrings(v));
            ASSERT_EQ(v.size(), 2u);
            // The blanks where the line may be cut belong to the value, the one before the closing
            // quote included.
            EXPECT_EQ(Kxwstr(v[0]).Utf8(), text);
            EXPECT_EQ(v[1], u"b");
        }
    }
}

} // namespace
