/*
 * Writes small tolerance files to a temporary folder, reads them with KxLoadTolDefault and
 * compares the resulting Kxtolerances with expected numbers. Most tests go through Load, which
 * starts from a fresh set, so a value the text does not touch must still equal its default.
 * CapturePane is attached to the shared message stream during these tests and collects its lines,
 * which lets a test assert silence as well as a report. The global set is loaded through an
 * environment variable that names the program folder. The last test needs no file and drives the
 * word reader KxreadRCline on a string stream.
 */
#include "app/KxtolDEFAULT.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"

namespace fs = std::filesystem;

namespace
{

struct CapturePane : KxmsgPANE {
    std::vector<std::u16string> lines;
    void AppendText(std::u16string_view line) override { lines.emplace_back(line); }
};

class KxtolDEFAULTtest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Process id plus test name keeps test processes running at the same time out of one
        // another's folder.
        dir = fs::temp_directory_path() / ("qr_toldefault_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        KxResetMsgStream();
        KxGetMsgStream().SetLineMode(true);
        KxGetMsgStream().SetPane(&pane);
    }
    void TearDown() override
    {
        // The stream was given the address of pane, so it is reset here while that member still
        // exists.
        KxResetMsgStream();
        // With an error_code, remove_all reports a failure there instead of throwing out of
        // TearDown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Loads text as a tolerance file into a fresh set.
    Kxtolerances Load(const std::string& text)
    {
        const fs::path file = dir / "TolDefault";
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the reader opens the file. Binary mode keeps the line ends exactly as a test wrote them.
        std::ofstream(file, std::ios::binary) << text;
        Kxtolerances tol;
        EXPECT_TRUE(KxLoadTolDefault(tol, file));
        return tol;
    }
    fs::path dir;
    CapturePane pane;
};

} // namespace

TEST_F(KxtolDEFAULTtest, KeywordsOnOneOrMoreLines)
{
    const Kxtolerances tol = Load("# tolerances of this site\n"
                                  "MsSamePointTolerance 0.001\n"
                                  "ComputationalAccuracy\n"
                                  "1e-9\n"
                                  "MsComputationAccuracy 5e-5 ZTolerance 1e-7\n");
    EXPECT_DOUBLE_EQ(tol.MsSamePointTolerance, 0.001);
    EXPECT_DOUBLE_EQ(tol.ComputationalAccuracy, 1e-9);
    // MsComputationAccuracy is read back through CompAcc(). One entry after the load shows that
    // the value did not pile up as a second level on the stack.
    EXPECT_EQ(tol.CompAccStack.Count(), 1);
    EXPECT_DOUBLE_EQ(tol.CompAcc(), 5e-5);
    EXPECT_DOUBLE_EQ(tol.ZTolerance, 1e-7);
    // The text does not mention these three, so they show the defaults 1e-8, 1e-5 and 0.001.
    EXPECT_DOUBLE_EQ(tol.SameKnotTolerance, 1e-8);
    EXPECT_DOUBLE_EQ(tol.SameWeightTolerance, 1e-5);
    EXPECT_DOUBLE_EQ(tol.AngleTolerance, 0.001);
    EXPECT_TRUE(pane.lines.empty());
}

TEST_F(KxtolDEFAULTtest, EveryKeywordWithCrLfAndNoFinalLineEnd)
{
    // The carriage return must not become part of a number, a comment may follow a value, and the
    // last value is ended by the end of the file alone.
    const Kxtolerances tol = Load(
        "SameKnotTolerance 2e-9\r\nZTolerance 3e-9\r\nSameWeightTolerance 4e-6\r\n"
        "MsSamePointTolerance 5e-5\r\nComputationalAccuracy 6e-11 # comment\r\nMsComputationAccuracy 7e-6");
    EXPECT_DOUBLE_EQ(tol.SameKnotTolerance, 2e-9);
    EXPECT_DOUBLE_EQ(tol.ZTolerance, 3e-9);
    EXPECT_DOUBLE_EQ(tol.SameWeightTolerance, 4e-6);
    EXPECT_DOUBLE_EQ(tol.MsSamePointTolerance, 5e-5);
    EXPECT_DOUBLE_EQ(tol.ComputationalAccuracy, 6e-11);
    EXPECT_DOUBLE_EQ(tol.CompAcc(), 7e-6);
    EXPECT_EQ(tol.CompAccStack.Count(), 1);
}

TEST_F(KxtolDEFAULTtest, SkippedWordsAndRefusedValues)
{
    // Each file leaves every value at its default.
    const char* const files[] = {
        "ztolerance 1e-7\n",              // lower case is no keyword; its value is skipped as well
        "ZToleranceX 1e-7\n",             // extra letters
        "SameKnotTolerance -1\n",         // refused value
        "MsComputationAccuracy 0\n",      // refused value
        "SameKnotTolerance\n",            // no value at all
        "Ms 1\nS\nM\nC\nZ\n",             // short words
        "SameKnotTolerance=1e-3\n",       // no delimiter after the keyword
        "12 34 ComputationalAccuracyX\n", // numbers where keywords are expected
        "SameKnotTolerance # 1e-3\n",     // the value is commented out
    };
    for (const char* text : files) {
        const Kxtolerances tol = Load(text);
        const Kxtolerances defaults;
        // Exact comparison is right here: an untouched value is the same double, not one that went
        // through parsing.
        EXPECT_EQ(tol.SameKnotTolerance, defaults.SameKnotTolerance) << text;
        EXPECT_EQ(tol.ZTolerance, defaults.ZTolerance) << text;
        EXPECT_EQ(tol.ComputationalAccuracy, defaults.ComputationalAccuracy) << text;
        EXPECT_EQ(tol.MsSamePointTolerance, defaults.MsSamePointTolerance) << text;
        EXPECT_EQ(tol.CompAcc(), defaults.CompAcc()) << text;
    }
    // Skipped words and refused values produce no message at all.
    EXPECT_TRUE(pane.lines.empty());
}

TEST_F(KxtolDEFAULTtest, ReadingGoesOnAfterARefusedValue)
{
    const Kxtolerances tol = Load("SameKnotTolerance -1 ZTolerance 2e-8\nSameKnotTolerance 0 3e-8\n");
    EXPECT_DOUBLE_EQ(tol.SameKnotTolerance, 1e-8);
    EXPECT_DOUBLE_EQ(tol.ZTolerance, 2e-8);
}

TEST_F(KxtolDEFAULTtest, LongLineIsReported)
{
    // A line of 3000 characters gives exactly one message, and reading resumes properly on the
    // line after it.
    const Kxtolerances tol = Load(std::string(3000, 'x') + "\nZTolerance 4e-8\n");
    EXPECT_DOUBLE_EQ(tol.ZTolerance, 4e-8);
    EXPECT_EQ(pane.lines.size(), 1u);
}

TEST_F(KxtolDEFAULTtest, MissingFileChangesNothing)
{
    Kxtolerances tol;
    // 0.5 is not the default, so the check below would notice a reset to defaults as well as a
    // changed value.
    tol.ZTolerance = 0.5;
    EXPECT_FALSE(KxLoadTolDefault(tol, dir / "absent"));
    EXPECT_FALSE(KxLoadTolDefault(tol, dir)); // a folder is no file
    EXPECT_EQ(tol.ZTolerance, 0.5);
    EXPECT_TRUE(pane.lines.empty());
}

TEST_F(KxtolDEFAULTtest, GlobalSetFromTheProgramFolder)
{
    std::ofstream(dir / "TolDefault", std::ios::binary) << "SameWeightTolerance 2e-5\n";
    const char* old = std::getenv("QUORLIN_PROGRAM_DIR");
    // The text is copied because setenv may invalidate the pointer getenv returned.
    const std::string saved = old ? old : "";
    ::setenv("QUORLIN_PROGRAM_DIR", dir.c_str(), 1);
    KxResetTolerances();
    EXPECT_TRUE(KxLoadTolDefault());
    EXPECT_DOUBLE_EQ(KxGetTolerances().SameWeightTolerance, 2e-5);
    fs::remove(dir / "TolDefault");
    // Going back to defaults first matters: otherwise 2e-5 from the first load would remain and
    // hide whether the failed load left the set alone.
    KxResetTolerances();
    EXPECT_FALSE(KxLoadTolDefault());
    EXPECT_DOUBLE_EQ(KxGetTolerances().SameWeightTolerance, 1e-5);
    if (old)
        ::setenv("QUORLIN_PROGRAM_DIR", saved.c_str(), 1);
    else
        ::unsetenv("QUORLIN_PROGRAM_DIR");
    // The tolerances are global, so later tests in this process must not inherit a changed set.
    KxResetTolerances();
}

// Codes 0 to 5 stand for the six keywords in the order of the text, 112 for a word that starts
// like a number, 113 for another word and 115 for the end of input. A number is left in place, so
// SkipWord must pass -5 before .5 is seen, while an unknown word is consumed by the call itself.
// The # ends SameWeightTolerance without a blank and hides the rest of its line.
TEST(KxreadRCline, NextKeywordCodes)
{
    std::istringstream in(
        "SameKnotTolerance ZTolerance\tSameWeightTolerance#c\nMsSamePointTolerance ComputationalAccuracy "
        "MsComputationAccuracy -5 .5 Other SameKnot\n");
    KxreadRCline rc(&in, nullptr);
    const int expected[] = {0, 1, 2, 3, 4, 5, 112};
    for (int code : expected)
        EXPECT_EQ(rc.NextKeyword(), code);
    rc.SkipWord();
    EXPECT_EQ(rc.NextKeyword(), 112);
    rc.SkipWord();
    EXPECT_EQ(rc.NextKeyword(), 113);
    EXPECT_EQ(rc.NextKeyword(), 113);
    EXPECT_EQ(rc.NextKeyword(), 115);
    EXPECT_EQ(rc.NextKeyword(), 115);
}
