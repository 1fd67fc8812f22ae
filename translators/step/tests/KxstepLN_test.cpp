#include "translators/step/KxstepLN.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "translators/step/KxstepPARAM.h"
#include "step_test_util.h"

namespace
{

TEST(StepLexer, LongLineIsCutAfterTheLastDelimiterAndCountsAsOneLine)
{
    KxstepCAPTURE capture;
    std::string text = "#1=X(";
    for (int k = 0; k < 1000; ++k)
        text += "1.,";
    text += "2.);\n#2=Y();\n";
    KxstepTEXTreader r(text);
    const std::string first(r.ln.Line());
    EXPECT_LE(first.size(), 2047u);
    EXPECT_EQ(first.back(), ',');
    EXPECT_EQ(r.ln.LineNumber(), 1);
    std::string joined = first;
    while (r.ln.LineNumber() == 1 && !r.ln.EndOfInputP()) {
        r.ln.ReadLine();
        if (r.ln.LineNumber() == 1)
            joined += r.ln.Line();
    }
    EXPECT_EQ(joined, text.substr(0, text.find('\n')));
    EXPECT_EQ(std::string(r.ln.Line()), "#2=Y();");
    EXPECT_EQ(r.ln.LineNumber(), 2);
}

TEST(StepLexer, LineWithoutDelimiterIsCutAtTheLimit)
{
    const std::string text = "'" + std::string(5000, 'a') + "'\n";
    KxstepTEXTreader r(text);
    EXPECT_EQ(r.ln.Line().size(), 2047u);
    Kxstr s;
    KxStepReadString(r.ln, s);
    EXPECT_EQ(s.View().size(), 5000u);
    EXPECT_EQ(r.ln.LineNumber(), 1);
}

struct RealCase {
    const char* name;
    const char* text;
    double value;
};

class StepRealRead : public ::testing::TestWithParam<RealCase>
{
};

TEST_P(StepRealRead, ReadsTheWholeNumber)
{
    const RealCase& c = GetParam();
    KxstepTEXTreader r(c.text);
    double v = -99;
    EXPECT_GT(r.ln.ReadReal(v), 0);
    EXPECT_DOUBLE_EQ(v, c.value);
}

INSTANTIATE_TEST_SUITE_P(Cases, StepRealRead,
                         ::testing::Values(RealCase{"Plain", "2.5,", 2.5},
                                           RealCase{"Exponent", "1.E-06)", 1e-6},
                                           RealCase{"SplitByLineEnd", "1.2\n5E-3)", 0.00125},
                                           RealCase{"SplitAfterSign", "-\n3.)", -3.0},
                                           RealCase{"LeadingComment", "/* c */ 7.)", 7.0},
                                           RealCase{"CommentOverLines", "/* a\nb\nc */ 4.)", 4.0},
                                           RealCase{"Signed", "+0.25)", 0.25}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StepLexer, IntegerSplitByLineEndIsJoined)
{
    KxstepTEXTreader r("#12\n34=X;");
    r.ln.Advance();
    int n = 0;
    r.ln.ReadInt(n);
    EXPECT_EQ(n, 1234);
}

TEST(StepLexer, CommentMarkInsideStringIsText)
{
    KxstepTEXTreader r("('a/*b', #5);");
    r.ln.SkipPast(',');
    int32_t ref = 0;
    KxStepReadRef(r.ln, ref);
    EXPECT_EQ(ref, 5);
}

TEST(StepLexer, SkipBalancedStopsAfterTheOuterList)
{
    KxstepTEXTreader r("(1,(2,3),')'),X");
    r.ln.Advance(); // inside the outer list
    r.ln.SkipBalanced();
    EXPECT_EQ(r.ln.Peek(), ',');
}

TEST(StepLexer, SkipBalancedReportsSemicolon)
{
    KxstepCAPTURE capture;
    KxstepTEXTreader r("(1,(2;");
    r.ln.SkipBalanced();
    EXPECT_EQ(r.ln.Peek(), ';');
    EXPECT_EQ(r.ln.ErrorCount(), 1);
}

TEST(StepLexer, TwentyFirstErrorThrows)
{
    KxstepCAPTURE capture;
    KxstepTEXTreader r("x");
    for (int k = 0; k < 20; ++k)
        EXPECT_FALSE(r.ln.ExpectOpen());
    EXPECT_THROW(r.ln.ExpectOpen(), KxstepIOthrow);
    EXPECT_TRUE(capture.Has("エラーが多すぎます"));
}

// A record may span so many bytes of the file; a longer one is reported with the line where it
// begins and ends the parse, a shorter one after it is read as usual.
TEST(StepLexer, ARecordLongerThanItsLimitEndsTheParse)
{
    KxstepCAPTURE capture;
    std::string longRecord = "#1=A((";
    for (int i = 0; i < 200; ++i)
        longRecord += "1.,2.,3.,4.,5.,6.,7.,8.,9.,\n";
    longRecord += "0.));\n";
    const struct {
        const char* what;
        std::string text;
        bool fits;
    } cases[] = {
        {"a record of one line", "#2=B(1);\n#3=C(2);\n", true},
        {"a record of several lines", "#2=B(1,\n2,\n3);\n#3=C(2);\n", true},
        {"a record past the limit", longRecord + "#2=B(1);\n", false},
        {"the limit passed in a record after a short one", "#2=B(1);\n" + longRecord, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        capture.text.clear();
        KxstepTEXTreader r(c.text);
        r.ln.SetRecordLimit(4096);
        const auto records = [&r] {
            int n = 0;
            for (;;) {
                r.ln.SkipSeparators();
                if (r.ln.Peek() != '#')
                    return n;
                r.ln.BeginRecord();
                r.ln.SkipToSemicolon();
                r.ln.EndRecord();
                ++n;
            }
        };
        if (c.fits) {
            EXPECT_EQ(records(), 2);
            EXPECT_FALSE(capture.Has("A record longer than"));
            continue;
        }
        EXPECT_THROW(records(), KxstepIOthrow);
        EXPECT_TRUE(capture.Has("[エラー]:A record longer than 4096 bytes: the read stops there"))
            << capture.text;
    }
}

TEST(StepLexer, ListStacksRefuseANinthLevel)
{
    KxstepCAPTURE capture;
    KxstepTEXTreader r("x");
    for (int k = 0; k < KxstepLN::kLevels; ++k)
        EXPECT_TRUE(r.ln.OpenWordList());
    EXPECT_FALSE(r.ln.OpenWordList());
    EXPECT_EQ(r.ln.WordLevel(), KxstepLN::kLevels - 1);
}

struct DecodeCase {
    const char* name;
    const char* text;
    std::u16string expected;
};

class StepDecode : public ::testing::TestWithParam<DecodeCase>
{
};

TEST_P(StepDecode, Decodes)
{
    EXPECT_EQ(KxStepDecodeString(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, StepDecode,
                         ::testing::Values(DecodeCase{"X2", "\\X2\\00E400F6\\X0\\", u"\u00e4\u00f6"},
                                           DecodeCase{"X2WrongCount", "\\X2\\00E\\X0\\", u"\\X2\\00E\\X0\\"},
                                           DecodeCase{"X2WithoutEnd", "a\\X2\\00E4", u"a\\X2\\00E4"},
                                           DecodeCase{"X4AboveBmp", "\\X4\\0001F600\\X0\\", u" "},
                                           DecodeCase{"X4InBmp", "\\X4\\000030A2\\X0\\", u"\u30a2"},
                                           DecodeCase{"X4Surrogate", "\\X4\\0000D800\\X0\\", u" "},
                                           DecodeCase{"X", "a\\X\\E9b", u"a\u00e9b"},
                                           DecodeCase{"S", "\\S\\a", u"\u00e1"},
                                           DecodeCase{"PageKeptLiterally", "\\PA\\\\X\\41", u"\\PA\\A"},
                                           DecodeCase{"Plain", "Bracket 2", u"Bracket 2"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StepDecode, CutAtCapacity)
{
    EXPECT_EQ(KxStepDecodeString("\\X2\\00410042004300440045\\X0\\", 4), u"ABC");
}

// ---- typed readers

struct StringCase {
    const char* name;
    const char* text;
    const char* expected;
    bool label;
};

class StepStringRead : public ::testing::TestWithParam<StringCase>
{
};

TEST_P(StepStringRead, Reads)
{
    const StringCase& c = GetParam();
    KxstepTEXTreader r(c.text);
    Kxstr s("keep");
    if (c.label)
        KxStepReadLabel(r.ln, s);
    else
        KxStepReadString(r.ln, s);
    EXPECT_EQ(std::string(s.c_str()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StepStringRead,
    ::testing::Values(StringCase{"Simple", "'abc',", "abc", false}, StringCase{"Unset", "$,", "keep", false},
                      StringCase{"DoubledQuote", "'it''s',", "it's", false},
                      StringCase{"DoubledBackslash", "'a\\\\b',", "a\\b", false},
                      StringCase{"EncodingKept", "'a\\X\\E9b',", "a\\X\\E9b", false},
                      StringCase{"OverLineEnd", "'ab\ncd',", "abcd", false},
                      StringCase{"LoneQuoteBeforeWord", "'it's fine',", "it's fine", false},
                      StringCase{"DoubleByteBeforeBackslashes", "'\x83\x5C\\\\\\\\x',", "\x83\x5C\\\\x",
                                 false},
                      StringCase{"BlankLabel", "'   ',", "", true},
                      StringCase{"NoneLabel", "'NONE',", "", true},
                      StringCase{"Label", "'P-100',", "P-100", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StepTypedReaders, References)
{
    KxstepCAPTURE capture;
    struct Case {
        const char* text;
        int32_t expected;
    } cases[] = {{"#12,", 12}, {"$,", kStepUnsetRef}, {"#,", 0}, {"12,", 2}};
    for (const auto& c : cases) {
        KxstepTEXTreader r(c.text);
        int32_t ref = -5;
        KxStepReadRef(r.ln, ref);
        EXPECT_EQ(ref, c.expected) << c.text;
    }
}

TEST(StepTypedReaders, ReferenceListDropsUnset)
{
    KxstepTEXTreader r("(#1,$,#3)");
    std::vector<int32_t> refs;
    KxStepReadRefList(r.ln, refs);
    EXPECT_EQ(refs, (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(r.ln.WordLevel(), -1);
}

TEST(StepTypedReaders, Coordinates)
{
    struct Case {
        const char* text;
        bool two;
        double z;
    } cases[] = {{"(1.,2.)", true, 0.0}, {"(1.,2.,3.)", false, 3.0}};
    for (const auto& c : cases) {
        KxstepTEXTreader r(c.text);
        double xyz[3] = {9, 9, 9};
        EXPECT_EQ(KxStepReadCoords(r.ln, xyz), c.two) << c.text;
        EXPECT_EQ(xyz[0], 1.0);
        EXPECT_EQ(xyz[1], 2.0);
        EXPECT_EQ(xyz[2], c.z);
    }
}

TEST(StepTypedReaders, Logicals)
{
    KxstepCAPTURE capture;
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {{".T.,", 1}, {"T.,", 1}, {".F.,", 0}, {".U.,", 3}, {".X.,", 3}, {"$,", 4}};
    for (const auto& c : cases) {
        KxstepTEXTreader r(c.text);
        int32_t v = -1;
        KxStepReadLogical(r.ln, v);
        EXPECT_EQ(v, c.value) << c.text;
    }
}

TEST(StepTypedReaders, GridWithShortRowThrows)
{
    KxstepCAPTURE capture;
    KxstepTEXTreader r("((1.,2.),(3.))");
    std::vector<double> v;
    int rows = 0, per = 0;
    EXPECT_THROW(KxStepReadRealGrid(r.ln, v, rows, per), KxstepIOthrow);
    EXPECT_TRUE(capture.Has("リストに十分なアイテムがありません。"));
    EXPECT_EQ(r.ln.RealLevel(), -1);
}

TEST(StepTypedReaders, ReferenceGrid)
{
    KxstepTEXTreader r("((#1,#2,#3),(#4,#5,#6),(#7,#8,#9),(#10,#11,#12))");
    std::vector<int32_t> v;
    int rows = 0, per = 0;
    KxStepReadRefGrid(r.ln, v, rows, per);
    EXPECT_EQ(rows, 4);
    EXPECT_EQ(per, 3);
    ASSERT_EQ(v.size(), 12u);
    EXPECT_EQ(v[11], 12);
}

struct ItemCase {
    const char* name;
    const char* text;
    int32_t kind;
};

class StepItemRead : public ::testing::TestWithParam<ItemCase>
{
};

TEST_P(StepItemRead, Kind)
{
    KxstepTEXTreader r(GetParam().text);
    KxstepITEMptr item = KxStepReadItem(r.ln);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->kind, GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StepItemRead,
    ::testing::Values(ItemCase{"String", "'a')", KxstepSTRINGitem},
                      ItemCase{"Derived", "*)", KxstepDERIVEDitem}, ItemCase{"Unset", "$)", KxstepUNSETitem},
                      ItemCase{"Ref", "#4)", KxstepREFitem}, ItemCase{"List", "(1,2))", KxstepLISTitem},
                      ItemCase{"Enum", ".UNSPECIFIED.)", KxstepENUMitem},
                      ItemCase{"True", ".T.)", KxstepLOGICALitem}, ItemCase{"Real", "1.0E3)", KxstepREALitem},
                      ItemCase{"Int", "15)", KxstepINTitem}, ItemCase{"LeadingPoint", ".5)", KxstepENUMitem},
                      ItemCase{"Typed", "LENGTH_MEASURE(2.5))", KxstepSELECTitem},
                      ItemCase{"Binary", "\"0FF\")", KxstepBINARYitem}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StepItems, NestingDeeperThanSupportedIsAnError)
{
    KxstepCAPTURE capture;
    std::string deep = std::string(40, '(') + "1" + std::string(40, ')') + ",2)";
    KxstepTEXTreader r(deep);
    KxstepITEMptr item = KxStepReadItem(r.ln);
    EXPECT_EQ(r.ln.ErrorCount(), 1);
    // The rest of the list is still read.
    KxstepITEMptr next = KxStepReadItem(r.ln);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->kind, KxstepINTitem);
}

TEST(StepItems, TypedValueKeepsItsInnerItem)
{
    KxstepTEXTreader r("LENGTH_MEASURE(25.4))");
    KxstepITEMptr item = KxStepReadItem(r.ln);
    ASSERT_TRUE(item && item->kind == KxstepSELECTitem);
    const auto& t = static_cast<const KxstepSELECTtype&>(*item);
    EXPECT_STREQ(t.typeName.c_str(), "LENGTH_MEASURE");
    ASSERT_TRUE(t.inner && t.inner->kind == KxstepREALitem);
    EXPECT_DOUBLE_EQ(static_cast<const KxstepREALnum&>(*t.inner).value, 25.4);
}

} // namespace
