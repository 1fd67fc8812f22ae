// The VRML token reader: header, unit comment, separators and comments, words, numbers, booleans,
// strings, blocks and value lists.
#include "translators/vrml/KxvrmlREADLN.h"

#include <gtest/gtest.h>

#include "foundation/Kxstr.h"

#include <sstream>
#include <string>
#include <vector>

namespace
{

// In the rows where found is false, version is -1, the value Version() must give when no header
// was accepted.
struct HeaderCASE {
    const char* text;
    bool found;
    int version;
};

TEST(KxvrmlREADLN, HeaderTable)
{
    // The match is by case and on the front of the line. "#VRML V2.0anything" still counts as
    // version 2, while lower case and V3.0 fail. Blank lines and leading blanks are passed over,
    // but a line with other text ends the search, so the header behind "Shape {}" is not found.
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
    };
    for (const auto& c : cases) {
        std::istringstream in(c.text);
        KxvrmlREADLN ln(&in);
        KxlenUNIT unit;
        EXPECT_EQ(ln.ReadHeader(unit), c.found) << c.text;
        EXPECT_EQ(ln.Version(), c.version) << c.text;
    }
}

// factorLine is the third comment line after the header, and unit is what ReadHeader must make of
// its number.
struct UnitCASE {
    const char* factorLine;
    KxlenUNIT unit;
};

TEST(KxvrmlREADLN, OwnWriterUnitCommentTable)
{
    const UnitCASE cases[] = {
        {"# Length Factor (multiples of milli meters) = 25.4", KxlenUNIT(KxlenUNIT::kInches)},
        {"# Length Factor (multiples of milli meters) = 1", KxlenUNIT(KxlenUNIT::kMilli, KxlenUNIT::kMeters)},
        {"# Length Factor (multiples of milli meters) = 1000", KxlenUNIT(KxlenUNIT::kMeters)},
        {"# Length Factor (multiples of milli meters) = 304.8", KxlenUNIT(KxlenUNIT::kFeet)},
        {"# Length Factor (multiples of milli meters) = 7", KxlenUNIT()},
    };
    for (const auto& c : cases) {
        std::istringstream in(std::string("#VRML V2.0 utf8\n# File written by Quorlin\n# second\n") +
                              c.factorLine + "\nShape {}\n");
        KxvrmlREADLN ln(&in);
        // Miles is a unit no row expects, so a ReadHeader that left the argument alone would fail
        // in each row. The factor 7 fits no known unit and must replace miles with the
        // default-constructed unit.
        KxlenUNIT unit(KxlenUNIT::kMiles);
        ASSERT_TRUE(ln.ReadHeader(unit));
        EXPECT_EQ(unit, c.unit) << c.factorLine;
        // Reading the unit comment must not eat into the scene: the next word after the header is
        // the first node.
        Kxwstr word;
        ln.GetWord(word);
        EXPECT_EQ(word.View(), u"Shape");
    }
    // A blank in front of the comment: another writer's file, whose unit stays.
    std::istringstream in("#VRML V2.0 utf8\n # File written by Quorlin\n#\n# = 25.4\n");
    KxvrmlREADLN ln(&in);
    KxlenUNIT unit;
    ASSERT_TRUE(ln.ReadHeader(unit));
    // Had the factor 25.4 been taken here, the unit would be inches and therefore determined.
    EXPECT_FALSE(unit.DeterminedP());
}

TEST(KxvrmlREADLN, KeywordCodes)
{
    // Codes are looked up by exact spelling, and 0 stands for no keyword. That covers a known word
    // in the wrong case, a node name outside the table and the empty string.
    EXPECT_EQ(KxvrmlREADLN::KeywordCode(u"DEF"), 1);
    EXPECT_EQ(KxvrmlREADLN::KeywordCode(u"Script"), 7);
    EXPECT_EQ(KxvrmlREADLN::KeywordCode(u"IndexedFaceSet"), 16);
    EXPECT_EQ(KxvrmlREADLN::KeywordCode(u"Coordinate3"), 25);
    EXPECT_EQ(KxvrmlREADLN::KeywordCode(u"TransformSeparator"), 35);
    EXPECT_EQ(KxvrmlREADLN::KeywordCode(u"transform"), 0);
    EXPECT_EQ(KxvrmlREADLN::KeywordCode(u"Background"), 0);
    EXPECT_EQ(KxvrmlREADLN::KeywordCode(u""), 0);
    // The brace is no word, so the second call gives KxvrmlNoWord instead of searching on or
    // throwing.
    std::istringstream in("Box\n} ");
    KxvrmlREADLN ln(&in);
    EXPECT_EQ(ln.NextKeyword(), KxvrmlBox);
    EXPECT_EQ(ln.NextKeyword(), KxvrmlNoWord);
}

TEST(KxvrmlREADLN, WordsNumbersAndComments)
{
    // Commas separate numbers just as blanks do, a dot ends a word, and a # inside a word belongs
    // to it. A # after a blank starts a comment.
    std::istringstream in("1,2,3 node.field a#b\n4 5 # 6\n 7");
    KxvrmlREADLN ln(&in);
    double v[3] = {0, 0, 0};
    ASSERT_TRUE(ln.ReadReals(v, 3));
    EXPECT_EQ(v[2], 3.0);
    Kxwstr w;
    ln.GetWord(w);
    EXPECT_EQ(w.View(), u"node");
    EXPECT_EQ(ln.Current(), u'.');
    // GetWord stops on the dot without consuming it, so the caller has to step over it before
    // asking for the next word.
    ln.NextChar();
    ln.GetWord(w);
    EXPECT_EQ(w.View(), u"field");
    ln.GetWord(w);
    EXPECT_EQ(w.View(), u"a#b");
    double r[3] = {0, 0, 0};
    ASSERT_TRUE(ln.ReadReals(r, 3)); // the comment ends the line: 4, 5, then 7
    EXPECT_EQ(r[1], 5.0);
    EXPECT_EQ(r[2], 7.0);
}

struct BoolCASE {
    const char* text;
    bool throws;
    uint8_t value;
};

TEST(KxvrmlREADLN, BooleanTable)
{
    const BoolCASE cases[] = {
        {"TRUE", false, 1}, {"FALSE", false, 0}, {"true", true, 0}, {"", true, 0}, {"1", true, 0}};
    for (const auto& c : cases) {
        std::istringstream in(c.text);
        KxvrmlREADLN ln(&in);
        // 7 is neither of the two results, so the check below shows that ReadBool really stored a
        // value.
        uint8_t b = 7;
        // In rows that throw, value is a filler and is not compared.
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
        // The escaped quotes do not end the string and the brace inside it has no meaning.
        // SkipString stops right behind the closing quote, so "next" can be read.
        std::istringstream in(R"("a \"quoted\" } string" next)");
        KxvrmlREADLN ln(&in);
        EXPECT_TRUE(ln.SkipString());
        Kxwstr w;
        ln.GetWord(w);
        EXPECT_EQ(w.View(), u"next");
    }
    {
        std::istringstream in("\"over\n two lines\" after");
        KxvrmlREADLN ln(&in);
        EXPECT_TRUE(ln.SkipString());
        Kxwstr w;
        ln.GetWord(w);
        EXPECT_EQ(w.View(), u"after");
    }
    {
        // The input ends inside the string, just after a backslash. SkipString must not wait for
        // the escaped character or the quote, and still returns true.
        std::istringstream in("\"no end \\");
        KxvrmlREADLN ln(&in);
        EXPECT_TRUE(ln.SkipString());
    }
    {
        std::istringstream in("a { b \"}\" } # }\n c } tail");
        // SkipBlock starts inside a block whose opening brace is already read. The brace after a
        // opens an inner block, the one in quotes is text, the next closes the inner block, the
        // one after # is comment, and the one after c ends the skip.
        KxvrmlREADLN ln(&in);
        EXPECT_TRUE(ln.SkipBlock(u'}'));
        Kxwstr w;
        ln.GetWord(w);
        EXPECT_EQ(w.View(), u"tail");
        // With ')' as the closer the answer is false, not an exception.
        EXPECT_FALSE(ln.SkipBlock(u')'));
    }
    {
        std::istringstream in("a { b }");
        KxvrmlREADLN ln(&in);
        // The single closing brace belongs to the inner block, so the input runs out before the
        // outer one is closed.
        EXPECT_THROW(ln.SkipBlock(u'}'), KxvrmlTHROW);
    }
    {
        std::istringstream in(R"(["a", "b\"c"] "single" [ "x" 5 ])");
        KxvrmlREADLN ln(&in);
        std::vector<std::u16string> s;
        EXPECT_TRUE(ln.ReadStrings(s));
        // ReadStrings appends to the vector: two strings from the list and one from the bare
        // string make three.
        EXPECT_TRUE(ln.ReadStrings(s));
        ASSERT_EQ(s.size(), 3u);
        // The backslash of an escaped quote is kept in the stored text.
        EXPECT_EQ(s[1], u"b\\\"c");
        EXPECT_EQ(s[2], u"single");
        // The number 5 in a string list makes the call return false, where the number lists below
        // throw on a wrong item.
        EXPECT_FALSE(ln.ReadStrings(s));
    }
}

struct TupleCASE {
    const char* text;
    bool throws;
    std::vector<double> values;
};

TEST(KxvrmlREADLN, TupleListTable)
{
    // A triple cut short keeps the y and z of the triple before it, so [1 2 3 4] gives 1 2 3, then
    // 4 2 3. A word in place of a bare triple gives zeros, but a word inside brackets or a missing
    // bracket throws.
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
    // Commas and blanks may be mixed freely, and a bare number is a list of one. Unlike the
    // triples above, a bare word throws here.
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

TEST(KxvrmlREADLN, LongLineIsReadInPieces)
{
    // The 5000 characters come in pieces of at most 2046: 2046 + 2046 + 908. The fourth call
    // passes the two empty lines and returns "end".
    std::istringstream in(std::string(5000, 'x') + "\n\n\nend");
    KxvrmlREADLN ln(&in);
    std::vector<size_t> sizes;
    for (int i = 0; i < 4; ++i) {
        ln.ReadLine();
        sizes.push_back(ln.Line().size());
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{2046, 2046, 908, 3}));
    EXPECT_EQ(ln.LineNumber(), 4); // blank lines are passed over but counted
    ln.ReadLine();
    EXPECT_TRUE(ln.AtEndP());
}

} // namespace
