/*
 * Checks the batch options in two stages. First KxParseOptions turns a command line into a
 * KxbatchOPTIONS record, and a table of cases compares its result, its exact messages and the
 * fields it set. Then KxApplyBatchOptions carries such a record into the global translation
 * options, tolerances and header names, which a fixture resets around each test. Between the two,
 * the keyword list and the usage text are checked against the parser and against fixed counts, so
 * a new option also needs a change here.
 */
#include "app/KxbatchOPTIONS.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>

#include "app/KxappINFO.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "platform/KxwideTEXT.h"

namespace
{

// Sends the global message stream into a string for the life of the object.
class CapturedMessages
{
  public:
    // The body runs after the members are built, so out already exists when the stream receives
    // its address.
    CapturedMessages() { KxGetMsgStream() = KxmsgSTREAM(&out); }
    // The reset runs before out is destroyed, so the global stream is not left with a dangling
    // address. It goes back to the default stream and not to the previous one, so two of these
    // objects should not be nested.
    ~CapturedMessages() { KxResetMsgStream(); }
    std::string Text() const { return out.str(); }

  private:
    std::ostringstream out;
};

// The prefixes the message stream puts before a warning and an error. The table compares whole
// lines, so they must match to the byte.
const std::string kWarn = "[警告]:";
const std::string kErr = "[エラー]:";

// One row of the parser table: the command line, and what must come of it. A row with ok set may
// still expect an error line, because some bad values are reported and the run goes on.
struct ParseCase {
    // Also the name of the generated test, so it has to be unique and made of letters, digits and
    // underscores.
    const char* name;
    const char16_t* text;
    bool ok;              // false: a fatal error
    std::string messages; // every message line, each ended by "\n"
    // Looks at the parsed fields; null when the row checks just the result and the messages, as
    // the fatal rows do.
    std::function<void(const KxbatchOPTIONS&)> check;
};

// Cases are named by their own name; the test listing shows no byte dump of the record.
void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << c.name;
}

// Has no state of its own; it ties the test body below to the rows given by
// INSTANTIATE_TEST_SUITE_P.
class ParseOptionsTest : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(ParseOptionsTest, MessagesAndFields)
{
    const ParseCase& c = GetParam();
    CapturedMessages cap;
    KxbatchOPTIONS o;
    // EXPECT is used and not ASSERT, so a wrong result still shows the messages and the fields in
    // the same run.
    EXPECT_EQ(KxParseOptions(o, c.text), c.ok);
    EXPECT_EQ(cap.Text(), c.messages);
    // An empty std::function throws when called, hence the test.
    if (c.check)
        c.check(o);
}

// Each row is a complete command line without the program name. Rows do not affect each other,
// since each is parsed into a fresh record with a fresh message capture, so new ones can go
// anywhere in the table.
const ParseCase kCases[] = {
    {"Empty", u"", true, "",
     [](const KxbatchOPTIONS& o) {
         EXPECT_TRUE(o.inputFiles.empty());
         EXPECT_TRUE(o.outputFile.empty());
         // These defaults differ from what a failed option leaves behind. For example maxCtlPts
         // starts at 125000 but becomes -1 after a bad number, and acisWriteVersion starts at 26
         // but becomes 0 when its value is missing.
         EXPECT_EQ(o.unitFlag, -1);
         EXPECT_EQ(o.xtWriteVersion, 15);
         EXPECT_EQ(o.maxCtlPts, 125000);
         EXPECT_EQ(o.meterHandle, 0u);
         EXPECT_EQ(o.analyticFaceFilter, -2);
         EXPECT_DOUBLE_EQ(o.acisWriteVersion, 26.0);
     }},
    {"InputsAndOutput", u" -i a.igs -I \"my part.stp\" -O out.stp -o last.stl", true, "",
     [](const KxbatchOPTIONS& o) {
         // The count is asserted first, because the lines below index the vector. Keywords match
         // in either case here, inputs add up in order, and the later output name replaces the
         // earlier one.
         ASSERT_EQ(o.inputFiles.size(), 2u);
         EXPECT_EQ(o.inputFiles[0], u"a.igs");
         EXPECT_EQ(o.inputFiles[1], u"my part.stp");
         EXPECT_EQ(o.outputFile, u"last.stl");
     }},
    {"MissingInputName", u"-i", true, kWarn + "Missing file name after the -i option\n",
     [](const KxbatchOPTIONS& o) { EXPECT_TRUE(o.inputFiles.empty()); }},
    {"MissingOutputNameIsFatal", u"-i a.igs -o", false, kErr + "Missing file name after the -o option\n",
     nullptr},
    {"UnknownKeywordIsFatal", u"-i a.igs b.igs -o c.stp", false, kErr + "Invalid option: b.igs\n", nullptr},
    {"QuestionMarkEndsOptions", u"-o out.stp ? -bogus whatever", true, "",
     [](const KxbatchOPTIONS& o) { EXPECT_EQ(o.outputFile, u"out.stp"); }},
    {"OptionEndsAtQuestionMark", u"-stitch?-bogus", true, "",
     [](const KxbatchOPTIONS& o) { EXPECT_EQ(o.stitch, 1); }},
    {"Tolerances", u"-samepttol 1e-9 -comptol 0.0002", true, "",
     [](const KxbatchOPTIONS& o) {
         // The parser sets no lower limit on a tolerance: 1e-9 is stored as typed, and the floor
         // is left to the apply step.
         EXPECT_DOUBLE_EQ(o.samePointTol, 1e-9);
         EXPECT_DOUBLE_EQ(o.compTol, 0.0002);
     }},
    // Missing values and values out of range are messages; the run goes on with the fallback.
    {"MissingSamePtTol", u"-samepttol", true, kWarn + "Missing tolerance after the -samepttol option\n",
     [](const KxbatchOPTIONS& o) { EXPECT_EQ(o.samePointTol, 0.0); }},
    {"MissingCompTol", u"-comptol ?", true, kWarn + "Missing tolerance after the -comptol option\n",
     [](const KxbatchOPTIONS& o) { EXPECT_EQ(o.compTol, 0.0); }},
    {"MissingAcisVersion", u"-acis_write_version", true,
     kWarn + "Missing tolerance after the -acis_write_version option\n",
     [](const KxbatchOPTIONS& o) { EXPECT_EQ(o.acisWriteVersion, 0.0); }},
    // A text that begins with no number is a missing value; one that begins with a number gives it.
    {"SamePtTolWord", u"-samepttol abc", true, kWarn + "Missing tolerance after the -samepttol option\n",
     [](const KxbatchOPTIONS& o) { EXPECT_EQ(o.samePointTol, 0.0); }},
    {"SamePtTolNumberAndUnit", u"-samepttol 1e-3mm", true, "",
     [](const KxbatchOPTIONS& o) { EXPECT_DOUBLE_EQ(o.samePointTol, 1e-3); }},
    {"SamePtTolTiny", u"-samepttol 1e-400", true, "",
     [](const KxbatchOPTIONS& o) { EXPECT_EQ(o.samePointTol, 0.0); }},
    // A value that is no finite number stops the run before anything is read.
    {"SamePtTolInfinite", u"-samepttol inf", false, kErr + "-samepttolの後の値「inf」は数値ではありません\n",
     nullptr},
    {"CompTolNaN", u"-comptol NaN", false, kErr + "-comptolの後の値「NaN」は数値ではありません\n", nullptr},
    {"AcisVersionTooLarge", u"-acis_write_version 1e999", false,
     kErr + "-acis_write_versionの後の値「1e999」は数値ではありません\n", nullptr},
    {"AcisVersion", u"-acis_write_version 7.1", true, "",
     [](const KxbatchOPTIONS& o) { EXPECT_DOUBLE_EQ(o.acisWriteVersion, 7.1); }},
    {"XtVersionOutOfRange", u"-xt_write_version 16", true,
     kWarn + "Invalid Xt Writing version. Version 15 is written.\n",
     [](const KxbatchOPTIONS& o) { EXPECT_EQ(o.xtWriteVersion, 15); }},
    {"XtVersionBelow", u"-xt_write_version 9", true,
     kWarn + "Invalid Xt Writing version. Version 15 is written.\n",
     [](const KxbatchOPTIONS& o) { EXPECT_EQ(o.xtWriteVersion, 15); }},
    {"XtVersionHuge", u"-xt_write_version 99999999999", true,
     kWarn + "Invalid Xt Writing version. Version 15 is written.\n",
     [](const KxbatchOPTIONS& o) { EXPECT_EQ(o.xtWriteVersion, 15); }},
    {"XtVersionDecimalIsItsIntegerPart", u"-xt_write_version 12.5", true, "",
     [](const KxbatchOPTIONS& o) { EXPECT_EQ(o.xtWriteVersion, 12); }},
    {"XtVersionInRange", u"-xt_write_version 12", true, "",
     [](const KxbatchOPTIONS& o) { EXPECT_EQ(o.xtWriteVersion, 12); }},
    {"XtUnitsThree", u"-xtunits 3", true, kWarn + "Invalid unit flag after -xtunits option\n",
     [](const KxbatchOPTIONS& o) { EXPECT_EQ(o.unitFlag, -1); }},
    {"XtUnitsTwelve", u"-xtunits 12", true, kWarn + "Invalid unit flag after -xtunits option\n",
     [](const KxbatchOPTIONS& o) { EXPECT_EQ(o.unitFlag, -1); }},
    {"XtUnitsMillimetre", u"-xtunits 2", true, "", [](const KxbatchOPTIONS& o) { EXPECT_EQ(o.unitFlag, 2); }},
    {"XtUnitsMissingKeepsValueThenChecks", u"-xtunits", true,
     kWarn + "Invalid unit flag after -xtunits option\n",
     [](const KxbatchOPTIONS& o) { EXPECT_EQ(o.unitFlag, -1); }},
    {"XtUnitsMissingAfterAGoodOneKeepsIt", u"-xtunits 2 -xtunits", true, "",
     [](const KxbatchOPTIONS& o) { EXPECT_EQ(o.unitFlag, 2); }},
    {"MaxCtlPtsTooSmall", u"-max_num_ctlpts 50", true,
     kWarn + "Invalid number after -max_num_ctlpts option\n",
     [](const KxbatchOPTIONS& o) { EXPECT_EQ(o.maxCtlPts, -1); }},
    {"MaxCtlPtsTooLarge", u"-max_num_ctlpts 125001", true,
     kWarn + "Invalid number after -max_num_ctlpts option\n",
     [](const KxbatchOPTIONS& o) { EXPECT_EQ(o.maxCtlPts, -1); }},
    {"MaxCtlPtsOk", u"-max_num_ctlpts 100", true, "",
     [](const KxbatchOPTIONS& o) { EXPECT_EQ(o.maxCtlPts, 100); }},
    // Integer options read a run of digits and signs: a word after them is the next keyword.
    {"XtVersionNaNIsNoNumberRun", u"-xt_write_version nan", false, kErr + "Invalid option: nan\n", nullptr},
    {"CrvFinenessTooLarge", u"-crv_fineness 2.6", true, kErr + "crv_fineness value out of range\n",
     [](const KxbatchOPTIONS& o) { EXPECT_FALSE(o.crvFineness); }},
    {"CrvFinenessMissing", u"-crv_fineness", true, kErr + "crv_fineness value out of range\n",
     [](const KxbatchOPTIONS& o) { EXPECT_FALSE(o.crvFineness); }},
    {"CrvFinenessWord", u"-crv_fineness x1", true, kErr + "crv_fineness value out of range\n",
     [](const KxbatchOPTIONS& o) { EXPECT_FALSE(o.crvFineness); }},
    {"CrvFinenessNaN", u"-crv_fineness nan", true, kErr + "crv_fineness value out of range\n",
     [](const KxbatchOPTIONS& o) { EXPECT_FALSE(o.crvFineness); }},
    {"SrfFinenessInfinite", u"-srf_fineness inf", true, kErr + "srf_fineness value out of range\n",
     [](const KxbatchOPTIONS& o) { EXPECT_FALSE(o.srfFineness); }},
    {"SrfFinenessOutOfRangeKeepsTheEarlierValue", u"-srf_fineness 2 -srf_fineness 6", true,
     kErr + "srf_fineness value out of range\n",
     [](const KxbatchOPTIONS& o) {
         // Asserted before it is dereferenced. The 6 is refused with a message, while the 2 read
         // before it stays in force.
         ASSERT_TRUE(o.srfFineness);
         EXPECT_FLOAT_EQ(*o.srfFineness, 2.0f);
     }},
    {"SrfFinenessOk", u"-srf_fineness 5.5 -crv_fineness 0.4", true, "",
     [](const KxbatchOPTIONS& o) {
         // Both options accept decimals but have ranges of their own: 5.5 is good for the surface,
         // while the curve already refuses 2.6.
         ASSERT_TRUE(o.srfFineness);
         EXPECT_FLOAT_EQ(*o.srfFineness, 5.5f);
         ASSERT_TRUE(o.crvFineness);
         // The fineness is kept as a float, so 0.4 is compared within float rounding.
         EXPECT_FLOAT_EQ(*o.crvFineness, 0.4f);
     }},
    {"SrfFinenessTooSmall", u"-srf_fineness 0", true, kErr + "srf_fineness value out of range\n",
     [](const KxbatchOPTIONS& o) { EXPECT_FALSE(o.srfFineness); }},
    // The tessellation and curve-text tolerances: missing gives 0, which is not above 0 either.
    {"NcTolMissing", u"-ncTol", true,
     kWarn + "Missing tolerance after the -ncTol\n" + kErr + "Non-positive tolerance after the -ncTol\n",
     [](const KxbatchOPTIONS& o) { EXPECT_EQ(o.ncTol, 0.0); }},
    {"TessAccMinusOne", u"-tessAcc -1", true, kErr + "Non-positive tolerance after the -tessAcc\n",
     [](const KxbatchOPTIONS& o) { EXPECT_EQ(o.tessAcc, -1.0); }},
    {"TessAccMissing", u"-tessAcc", true,
     kWarn + "Missing tolerance after the -tessAcc\n" + kErr + "Non-positive tolerance after the -tessAcc\n",
     [](const KxbatchOPTIONS& o) { EXPECT_EQ(o.tessAcc, 0.0); }},
    {"TessAccWord", u"-tessAcc abc", true,
     kWarn + "Missing tolerance after the -tessAcc\n" + kErr + "Non-positive tolerance after the -tessAcc\n",
     [](const KxbatchOPTIONS& o) { EXPECT_EQ(o.tessAcc, 0.0); }},
    {"TessAccNumberAndLetters", u"-tessAcc 5abc", true, "",
     [](const KxbatchOPTIONS& o) { EXPECT_EQ(o.tessAcc, 5.0); }},
    {"TessAccNaN", u"-tessAcc nan", false, kErr + "-tessAccの後の値「nan」は数値ではありません\n", nullptr},
    {"TessAccInfinite", u"-tessAcc inf", false, kErr + "-tessAccの後の値「inf」は数値ではありません\n",
     nullptr},
    {"TessAccMinusInfinity", u"-tessAcc -Infinity", false,
     kErr + "-tessAccの後の値「-Infinity」は数値ではありません\n", nullptr},
    {"TessAccTooLarge", u"-tessAcc 1e999", false, kErr + "-tessAccの後の値「1e999」は数値ではありません\n",
     nullptr},
    {"TessAccRelativeMinusOne", u"-tessAccRelative -1", true,
     kErr + "Non-positive tolerance after the -tessAccRelative\n",
     [](const KxbatchOPTIONS& o) { EXPECT_EQ(o.tessAccRelative, -1.0); }},
    {"TessAccRelativeMissing", u"-tessAccRelative", true,
     kWarn + "Missing tolerance after the -tessAccRelative\n" + kErr +
         "Non-positive tolerance after the -tessAccRelative\n",
     [](const KxbatchOPTIONS& o) { EXPECT_EQ(o.tessAccRelative, 0.0); }},
    {"TessAccRelativeNaN", u"-tessAccRelative nan", false,
     kErr + "-tessAccRelativeの後の値「nan」は数値ではありません\n", nullptr},
    {"TessAngleZero", u"-tessAngle 0", true, kErr + "Non-positive tolerance after the -tessAngle\n",
     [](const KxbatchOPTIONS& o) { EXPECT_EQ(o.tessAngle, 0.0); }},
    {"TessAngleInfinite", u"-tessAngle inf", false, kErr + "-tessAngleの後の値「inf」は数値ではありません\n",
     nullptr},
    {"NcTolNaN", u"-ncTol nan", false, kErr + "-ncTolの後の値「nan」は数値ではありません\n", nullptr},
    {"TessValues", u"-tessAcc 0.01 -tessAccRelative 0.001 -tessAngle 15 -ncTol 0.5", true, "",
     [](const KxbatchOPTIONS& o) {
         EXPECT_DOUBLE_EQ(o.tessAcc, 0.01);
         EXPECT_DOUBLE_EQ(o.tessAccRelative, 0.001);
         // Still in degrees at this stage; the apply step turns it into radians.
         EXPECT_DOUBLE_EQ(o.tessAngle, 15.0);
         EXPECT_DOUBLE_EQ(o.ncTol, 0.5);
     }},
    {"MeterHandle", u"-meter 7", true, "", [](const KxbatchOPTIONS& o) { EXPECT_EQ(o.meterHandle, 7u); }},
    {"MeterWithoutNumber", u"-meter", true, "",
     [](const KxbatchOPTIONS& o) { EXPECT_EQ(o.meterHandle, 0u); }},
    // The number run takes the sign of a following keyword, which then no longer matches.
    {"NumberRunTakesTheDashOfTheNextKeyword", u"-meter -stitch", false, kErr + "Invalid option: stitch\n",
     nullptr},
    {"IntegerRunStopsAtLetters", u"-xt_write_version 12abc", false, kErr + "Invalid option: abc\n", nullptr},
    {"HeaderNames", u"-author \"Ann Lee\" -authorOrg Acme -appl Tool", true, "",
     [](const KxbatchOPTIONS& o) {
         // The quotes around the name are stripped. The longer keyword -authorOrg must not be
         // taken for -author followed by other text.
         EXPECT_EQ(o.author, u"Ann Lee");
         EXPECT_EQ(o.authorOrg, u"Acme");
         EXPECT_EQ(o.applicationName, u"Tool");
     }},
    {"AnalyticFilter", u"-ithOnlyAnalytic 3", true, "",
     [](const KxbatchOPTIONS& o) { EXPECT_EQ(o.analyticFaceFilter, 3); }},
    {"Switches",
     u"-write_iges_solids -use_psc -write_iges_msc -write_as_splines -write_acis_assembly "
     u"-write_acis_saaonly "
     u"-no_iges_blanked -iges_orphans -write_color_index -iges_nolevel_function -not_keep_blank "
     u"-iges_no_one_assembly -iges_topxform -write_step_old_style -no_step_related_geometry "
     u"-write_acis_drawing "
     u"-write_acis_exactintcur -read_acis_noofset -write_layeredfiles -stitch -write_vrml_assembly "
     u"-write_vrml_splinedata -write_vrml_edge -vrml_inmeters -logacis -binary_stl -write_step_utf16 "
     u"-vda_pset_ptgrp -write_ap214",
     true, "",
     [](const KxbatchOPTIONS& o) {
         // The checks follow the order of the keywords in the text above. The expected value is
         // not 1 throughout: keywords that switch something off store 0, and the two choices of
         // trimming curve store 1 or 2.
         EXPECT_EQ(o.igesSolids, 1);
         // The psc keyword stores 2 here and the msc keyword stores 1 in the next field; the
         // UseMscAndPsc row swaps them, so both values are seen in both fields.
         EXPECT_EQ(o.trimPrimary, 2);
         EXPECT_EQ(o.igesTrimCurvesOut, 1);
         EXPECT_EQ(o.splines, 1);
         EXPECT_EQ(o.acisAssembly, 1);
         EXPECT_EQ(o.acisSaaOnly, 1);
         // The default is not to be relied on here: -no_iges_blanked has to store a 0 of its own.
         EXPECT_EQ(o.igesBlankedIn, 0);
         EXPECT_EQ(o.igesOrphans, 1);
         EXPECT_EQ(o.igesColorIndex, 1);
         EXPECT_EQ(o.igesLevelFunction, 0);
         EXPECT_EQ(o.keepBlank, 0);
         EXPECT_EQ(o.igesOneAssembly, 0);
         EXPECT_EQ(o.igesTopXform, 1);
         EXPECT_EQ(o.stepOldStyle, 1);
         EXPECT_EQ(o.stepRelatedGeom, 0);
         EXPECT_EQ(o.acisDrawing, 1);
         EXPECT_EQ(o.acisExactIntcur, 1);
         EXPECT_EQ(o.acisNoOffset, 1);
         EXPECT_EQ(o.layeredFiles, 1);
         EXPECT_EQ(o.stitch, 1);
         EXPECT_EQ(o.vrmlAssembly, 1);
         EXPECT_EQ(o.vrmlSplineData, 1);
         EXPECT_EQ(o.vrmlEdges, 1);
         EXPECT_EQ(o.vrmlMeters, 1);
         EXPECT_EQ(o.acisLog, 1);
         EXPECT_EQ(o.binaryStl, 1);
         // Asking for UTF-16 names clears the flag for local ones, so the keyword stores 0 and not
         // 1.
         EXPECT_EQ(o.stepNamesLocal, 0);
         EXPECT_EQ(o.vdaPsetGroup, 1);
         EXPECT_EQ(o.ap214, 1);
     }},
    {"UseMscAndPsc", u"-use_msc -write_iges_psc", true, "",
     [](const KxbatchOPTIONS& o) {
         EXPECT_EQ(o.trimPrimary, 1);
         EXPECT_EQ(o.igesTrimCurvesOut, 2);
     }},
    {"LayeredKeywordOfUsageTextIsUnknown", u"-write_acis_layeredfiles", false,
     kErr + "Invalid option: -write_acis_layeredfiles\n", nullptr},
};

INSTANTIATE_TEST_SUITE_P(Table, ParseOptionsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ParseCase>& info) {
                             // Without this generator the tests would be numbered, and adding a
                             // row would shift the names of those after it.
                             return std::string(info.param.name);
                         });

// Walks the published keyword list and gives each one a line it should accept, so a keyword that
// is listed but not known to the parser fails here. A new keyword that takes an argument may need
// a branch below.
TEST(BatchKeywords, EveryKeywordIsAccepted)
{
    // One capture spans the whole loop, so a single warning from any keyword makes the final
    // comparison fail.
    CapturedMessages cap;
    for (std::u16string_view k : KxBatchKeywords()) {
        // A fresh record for each keyword, so that no value carries over to the next.
        KxbatchOPTIONS o;
        // Keywords with an argument get one that every check accepts.
        std::u16string text = std::u16string(k) + u" 12";
        // These take a text; the other branches supply numbers inside narrower ranges. For
        // instance 12 is no valid unit flag and is too large for the fineness options, while
        // -max_num_ctlpts refuses 50 and needs a larger value.
        if (k == u"-i" || k == u"-o" || k == u"-author" || k == u"-authorOrg" || k == u"-appl")
            text = std::u16string(k) + u" name";
        else if (k == u"-xtunits" || k == u"-crv_fineness" || k == u"-srf_fineness")
            text = std::u16string(k) + u" 2";
        else if (k == u"-max_num_ctlpts")
            text = std::u16string(k) + u" 1000";
        // True when none of the branches above replaced the default argument.
        bool takesNumber = text.ends_with(u" 12");
        // Switches take no argument, and a 12 left behind one would be read as an unknown keyword
        // and stop the parse. The prefixes match from the start of the keyword, so
        // -xt_write_version and -acis_write_version keep their number although they contain
        // "write".
        if (takesNumber &&
            (k.starts_with(u"-write") || k.starts_with(u"-use") || k.starts_with(u"-no") ||
             k.starts_with(u"-iges") || k.starts_with(u"-read") || k == u"-stitch" ||
             k.starts_with(u"-vrml") || k == u"-logacis" || k == u"-binary_stl" || k == u"-vda_pset_ptgrp"))
            text = std::u16string(k);
        EXPECT_TRUE(KxParseOptions(o, text)) << KxU16ToUtf8(text);
    }
    EXPECT_EQ(cap.Text(), "");
    // Pins the length of the list; adding or removing a keyword means changing this number.
    EXPECT_EQ(KxBatchKeywords().size(), 50u);
}

TEST(PrintUsage, SeventyFourLines)
{
    CapturedMessages cap;
    KxPrintUsage();
    const std::string text = cap.Text();
    // Counts line ends, so the last line must be ended as well.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 74);
    // A search backwards from position 0 can match only at the start, so this tests the first line
    // of the text.
    EXPECT_EQ(text.rfind("Usage: Quorlin.exe -console|-log logfile|-help|-h \n", 0), 0u);
    // The line end on both sides makes this match a whole line and not part of a longer one.
    EXPECT_NE(text.find("\n-meter: translation progress meter\n"), std::string::npos);
}

// Applying options changes the global translation options, tolerances and header names, so all
// three are reset on both sides of each test. The program directory variable is set for the length
// of a test and removed afterwards.
class ApplyOptionsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        KxResetTransOptions();
        KxResetTolerances();
        KxResetHeaderNames();
        ::setenv("QUORLIN_PROGRAM_DIR", "/nonexistent-quorlin-dir", 1);
    }
    void TearDown() override
    {
        KxResetTransOptions();
        KxResetTolerances();
        KxResetHeaderNames();
        ::unsetenv("QUORLIN_PROGRAM_DIR");
    }
};

TEST_F(ApplyOptionsTest, DefaultsOverwriteTheRecord)
{
    KxtransOPTIONS& t = KxGetTransOptions();
    // These three start at the opposite of what the defaults give, so the checks below prove that
    // applying writes the fields and does not merely leave them alone.
    t.ReportToStream = 0;
    t.VrmlMetersOut = 1;
    t.AcisDrawingOut = 1;
    KxbatchOPTIONS o;
    o.outputFile = u"out.STP";
    // The returned number is the output type, which is also stored in the record. It comes from
    // the extension of the output name, here in capitals.
    EXPECT_EQ(KxApplyBatchOptions(o, t), 1);
    EXPECT_EQ(t.BatchOutputType, 1);
    EXPECT_EQ(t.ReportToStream, 1);
    EXPECT_EQ(t.ReportOn, 1);
    EXPECT_EQ(t.StepAp214, 1);
    EXPECT_EQ(t.VrmlMetersOut, 0);
    EXPECT_EQ(t.AcisDrawingOut, 0);
    EXPECT_EQ(t.AcisXPortVerMaj, 26);
    EXPECT_EQ(t.AcisXPortVerMin, 0);
    EXPECT_EQ(t.XtXPortVer, 15);
    // The record holds the opposite of the option: no -vda_pset_ptgrp gives 1 here, and the next
    // test, which sets it, gets 0.
    EXPECT_EQ(t.VdaPsetNoGroup, 1);
    EXPECT_EQ(t.MaxCtlPtsOut, 125000);
    // An angle that was never given is converted like any other: -1 degree becomes about -0.01745
    // radians. The sign survives, so a negative angle still tells that none was set.
    EXPECT_LT(t.TessAngleOut, 0.0);
    EXPECT_DOUBLE_EQ(t.TessAngleOut, -1.0 * 3.141592653589793 / 180.0);
}

TEST_F(ApplyOptionsTest, ValuesAndHeaderNames)
{
    KxtransOPTIONS& t = KxGetTransOptions();
    KxbatchOPTIONS o;
    o.acisWriteVersion = 7.1;
    o.acisSaaOnly = 1;
    o.vdaPsetGroup = 1;
    o.igesSolids = 1;
    o.tessAngle = 90.0;
    o.author = u"Ann";
    o.authorOrg = u"Acme";
    // Set before applying, to show what an option record without an application name does to it.
    KxSetAppName(u"Quorlin Viewer");
    // With no output file name there is no extension to go by, and the type is 9.
    EXPECT_EQ(KxApplyBatchOptions(o, t), 9);
    EXPECT_EQ(t.AcisXPortVerMaj, 7);
    EXPECT_EQ(t.AcisXPortVerMin, 1);
    // The assembly option itself was not set above; asking for acisSaaOnly turns the assembly
    // output on as well.
    EXPECT_EQ(t.AcisAssemblyOut, 1);
    EXPECT_EQ(t.AcisSaaOnly, 1);
    EXPECT_EQ(t.VdaPsetNoGroup, 0);
    EXPECT_EQ(t.IgesSolidsOut, 1);
    // 90 degrees is half of pi in radians.
    EXPECT_NEAR(t.TessAngleOut, 3.141592653589793 / 2, 1e-15);
    EXPECT_EQ(KxUserName().value(), u"Ann");
    EXPECT_EQ(KxOrgName().value(), u"Acme");
    EXPECT_EQ(KxAppName().value(), u"Quorlin Viewer"); // an empty -appl leaves it
}

// The version is typed as a decimal and split into two integers. Plain truncation would lose the
// minor part: 7.1 is stored slightly below its value, so (7.1 - 7) * 10 comes to 0.99999... and
// would give 0 where 1 is expected.
TEST_F(ApplyOptionsTest, AcisVersionSplit)
{
    struct {
        double version;
        int major, minor;
    } cases[] = {{26.0, 26, 0}, {6.0, 6, 0}, {7.1, 7, 1}, {21.3, 21, 3}};
    // The same global record is reused, so each round must overwrite both numbers of the round
    // before.
    for (const auto& c : cases) {
        KxbatchOPTIONS o;
        o.acisWriteVersion = c.version;
        KxApplyBatchOptions(o, KxGetTransOptions());
        EXPECT_EQ(KxGetTransOptions().AcisXPortVerMaj, c.major) << c.version;
        EXPECT_EQ(KxGetTransOptions().AcisXPortVerMin, c.minor) << c.version;
    }
}

TEST_F(ApplyOptionsTest, TolerancesAboveTheFloorWin)
{
    KxbatchOPTIONS o;
    o.samePointTol = 1e-9; // accepted by the parser, not applied
    o.compTol = 0.0002;
    KxApplyBatchOptions(o, KxGetTransOptions());
    // The value the reset left in place, because 1e-9 is below the floor.
    EXPECT_DOUBLE_EQ(KxGetTolerances().MsSamePointTolerance, 1e-4);
    // The computation tolerance has its own option and is taken over although the same-point
    // tolerance of the same record was not.
    EXPECT_DOUBLE_EQ(KxGetTolerances().CompAcc(), 0.0002);
    EXPECT_EQ(KxGetTolerances().CompAccStack.Count(), 1);

    KxbatchOPTIONS p;
    p.samePointTol = 0.001;
    // Applied on top of the first record with no reset between them. 0.001 is above the floor, so
    // it replaces the 1e-4 that stood until now.
    KxApplyBatchOptions(p, KxGetTransOptions());
    EXPECT_DOUBLE_EQ(KxGetTolerances().MsSamePointTolerance, 0.001);
}

} // namespace
