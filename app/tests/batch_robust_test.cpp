// Hostile command lines for the batch option parser and the console entry: random sequences of
// keywords, numbers at and beyond every range, unbalanced quotes, stop characters and stray
// UTF-16 units. Parsing and applying must end cleanly with every value inside its documented range.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>

#include "app/CQuorlinApp.h"
#include "app/tests/KxtestFORMATS.h"
#include "app/KxappINFO.h"
#include "app/KxbatchOPTIONS.h"
#include "app/KxbatchRUN.h"
#include "app/KxconsoleMAIN.h"
#include "app/KxfileTYPES.h"
#include "app/KxprogMETER.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"

namespace
{

namespace fs = std::filesystem;

// Numbers sit on both sides of a limit: 1e308 fits a double and 1e309 does not, 1e-400 is too
// small for one, 2147483648 is one above the largest 32-bit signed value and -2147483649 one below
// the smallest, 18446744073709551616 is 2 to the 64th. The two units D800 and DFFF are surrogates
// without their partner, and a single quote opens a name that nothing closes.
const char16_t* const kValues[] = {
    u"0",
    u"-1",
    u"1e308",
    u"1e309",
    u"-1e309",
    u"nan",
    u"inf",
    u"1e-400",
    u"2147483648",
    u"-2147483649",
    u"99999999999999999999999999",
    u"18446744073709551616",
    u"12.5",
    u"+",
    u"-",
    u".",
    u"..",
    u"1.5?",
    u"?",
    u"\"",
    u"\"a b",
    u"\"quoted name.igs\"",
    u"name.stp",
    u"x.igs",
    u"out.wrl",
    u"a.stl",
    u"",
    u"\t",
    u"\r\n",
    u"-o",
    u"-i",
    u"\xD800",
    u"\xDFFF",
    u"名前.igs",
    u"4294967296",
};

// Builds up to 15 pieces, about half of them keywords. The keyword list must not be empty, since
// its size is the divisor of a remainder.
std::u16string RandomLine(std::mt19937& rng, const std::vector<std::u16string_view>& keywords)
{
    std::u16string line;
    const int n = int(rng() % 16);
    for (int i = 0; i < n; ++i) {
        // From the second piece on there is normally a blank in front; while the line is still
        // empty it is added only half the time, so lines start both with and without one.
        if (!line.empty() || rng() % 2)
            line += rng() % 5 ? u" " : u"\t";
        switch (rng() % 6) {
        case 0:
        case 1:
        case 2: {
            std::u16string k(keywords[rng() % keywords.size()]);
            if (rng() % 4 == 0) // keywords match without regard to case
                for (auto& c : k)
                    if (c >= u'a' && c <= u'z')
                        c = char16_t(c - u'a' + u'A');
            line += k;
            break;
        }
        case 3:
            line += kValues[rng() % std::size(kValues)];
            break;
        case 4:
            // Up to 399 copies of one digit, more than a double can hold when the digit is not 0.
            // A count of 0 adds nothing and leaves two blanks in a row.
            line.append(size_t(rng() % 400), char16_t(u'0' + rng() % 10));
            break;
        default: {
            // Any unit but a path separator: names stay inside the working folder.
            char16_t c = char16_t(rng() % 3 ? u'a' + rng() % 26 : rng());
            line.push_back(c == u'/' || c == u'\\' ? u'z' : c);
            break;
        }
        }
    }
    return line;
}

// The ranges KxParseOptions promises for what it accepts.
void CheckRanges(const KxbatchOPTIONS& o)
{
    EXPECT_GE(o.xtWriteVersion, 11);
    EXPECT_LE(o.xtWriteVersion, 15);
    EXPECT_TRUE(o.unitFlag == -1 || (o.unitFlag >= 1 && o.unitFlag <= 11 && o.unitFlag != 3)) << o.unitFlag;
    EXPECT_TRUE(o.maxCtlPts == -1 || (o.maxCtlPts >= 100 && o.maxCtlPts <= 125000)) << o.maxCtlPts;
    if (o.crvFineness) {
        // Written as comparisons that must hold, so a NaN fails here too.
        EXPECT_TRUE(*o.crvFineness > 0.0f && *o.crvFineness <= 2.5f);
    }
    if (o.srfFineness) {
        EXPECT_TRUE(*o.srfFineness > 0.0f && *o.srfFineness <= 5.5f);
    }
    // Only finiteness is asked here, not the sign: the parser may keep a value of zero or below.
    for (double v :
         {o.samePointTol, o.compTol, o.acisWriteVersion, o.ncTol, o.tessAcc, o.tessAccRelative, o.tessAngle})
        EXPECT_TRUE(std::isfinite(v));
    for (const auto& name : o.inputFiles)
        EXPECT_FALSE(name.empty());
}

class BatchRobust : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The global stream gets the address of a member that dies with the fixture, so TearDown
        // has to reset the stream.
        KxGetMsgStream() = KxmsgSTREAM(&messages);
        Reset();
        ::setenv("QUORLIN_PROGRAM_DIR", "/nonexistent-quorlin-dir", 1);
    }
    void TearDown() override
    {
        Reset();
        KxResetMsgStream();
        ::unsetenv("QUORLIN_PROGRAM_DIR");
    }
    // Puts back process-wide settings. The parser test calls it only around the whole test, so
    // what one line applies is still in force for the next; the console test calls it after each
    // round.
    static void Reset()
    {
        KxResetTransOptions();
        KxResetTolerances();
        KxResetHeaderNames();
        KxSetAnalyticFaceFilter(-2);
    }
    std::ostringstream messages;
};

} // namespace

TEST_F(BatchRobust, ParserAndApplyStayInRange)
{
    std::vector<std::u16string_view> keywords = KxBatchKeywords();
    int parsed = 0;
    std::mt19937 rng(31337);
    for (int round = 0; round < 3000; ++round) {
        const std::u16string line = RandomLine(rng, keywords);
        KxbatchOPTIONS o;
        const bool ok = KxParseOptions(o, line);
        // Checked before ok is looked at: a refused line must leave its options in range as well.
        CheckRanges(o);
        if (ok) {
            ++parsed;
            KxtransOPTIONS t;
            const int32_t type = KxApplyBatchOptions(o, t);
            EXPECT_EQ(type, t.BatchOutputType);
            EXPECT_GT(KxGetTolerances().MsSamePointTolerance, 0.0);
        }
        // EXPECT failures do not stop the loop, so it ends at the first bad round and names it;
        // with the fixed seed that round can be run again.
        if (HasFailure()) {
            ADD_FAILURE() << "round " << round;
            return;
        }
        if (messages.tellp() > (1 << 20))
            messages.str({});
    }
    // Guards against a generator whose lines are nearly all refused. About one line in 16 has no
    // pieces, some 188 of 3000, so empty lines alone should not reach this count.
    EXPECT_GT(parsed, 300);
}

// The whole console entry on random command lines, in a scratch working folder with no
// translators registered, so that every run ends in a clean failure or an empty success.
TEST_F(BatchRobust, ConsoleEntryEndsCleanly)
{
    std::string tmpl = (fs::temp_directory_path() / "qr_console_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path dir = tmpl;
    const fs::path oldCwd = fs::current_path();
    fs::create_directories(dir / "config");
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    // Copied because setenv may invalidate the pointer from getenv; later oldXdg only tells an
    // unset variable from an empty one.
    const std::string savedXdg = oldXdg ? oldXdg : "";
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    fs::current_path(dir);
    KxRegisterStandInFormats();
    std::ostringstream console;
    std::streambuf* oldCout = std::cout.rdbuf(console.rdbuf());

    // Option keywords without the progress meter: its number names a descriptor of this process.
    std::vector<std::u16string_view> keywords;
    for (auto k : KxBatchKeywords())
        if (k != u"-meter")
            keywords.push_back(k);
    const char16_t* const firsts[] = {
        u"-console", u"-CONSOLE", u"-log", u"-log -x", u"-log \"log one.txt\"", u"-GenericRenderer", u"",
        u"  ",       u"plain",    u"-",    u"-unknown"};
    int batches = 0;
    std::mt19937 rng(2718);
    for (int round = 0; round < 150; ++round) {
        std::u16string line = firsts[rng() % std::size(firsts)];
        if (line == u"-log")
            line += rng() % 4 ? u" run.log" : u"";
        // The added blank keeps the first word whole. After a bare "-log" the first random piece
        // stands where the log name belongs.
        line += u" " + RandomLine(rng, keywords);
        CQuorlinApp app;
        const KxconsoleRESULT r = KxConsoleMain(app, line);
        EXPECT_TRUE(r.exitStatus == 0 || r.exitStatus == 1);
        if (!r.endProgram) {
            EXPECT_EQ(r.exitStatus, 0);
        } else {
            ++batches;
        }
        // The app is new in each round but these globals are not, so they are put back before the
        // next line runs.
        KxResetProgMeter();
        KxGetMsgStream() = KxmsgSTREAM(&messages);
        Reset();
        console.str({});
        messages.str({});
        if (HasFailure()) {
            ADD_FAILURE() << "round " << round;
            // Leaves the loop, not the test: the restoring steps below must still run.
            break;
        }
    }

    // An ASSERT here would return and skip the restoring below.
    EXPECT_GT(batches, 50);
    // Must come before console goes out of scope, or std::cout would keep a destroyed buffer.
    std::cout.rdbuf(oldCout);
    KxRestoreFileTypeTable();
    // The process leaves the scratch folder before it is removed.
    fs::current_path(oldCwd);
    if (oldXdg)
        ::setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
    std::error_code ec;
    fs::remove_all(dir, ec);
    // Nothing was written outside the scratch folder: every name was relative.
}
