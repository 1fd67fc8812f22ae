// Point files: the reader's rules in one table, and the two commands on files in a folder of the
// test's own (the points made, the closest points and the "_out.txt" results).
#include "interaction/KxpointFILE.h"

#include "display/KxdispITEMS.h"
#include "display/KxmouseVIEW.h"
#include "display/KxviewPARAMS.h"
#include "foundation/KxmsgSTREAM.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "platform/KxwideTEXT.h"
#include "tessellation/tests/KxtestPOLYBODY.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

// Checks the reader on text held in memory and the two commands on real files. For the reader, one
// table row gives the text and the points, names and bad line it must yield, and the messages are
// checked against the same row. The commands work on the model set in the model holder; the tests
// then look at the point entities in it, the message text and, for the closest points, the result
// file. Each command test has a folder of its own for the time it runs.
struct FILEcase {
    const char* name;
    const char* text;
    std::vector<std::array<double, 3>> points;
    std::vector<std::string> names;
    // Counted from 1 and including header and comment lines; 0 means that the whole text was read.
    int badLine;
};

// GoogleTest finds this overload by the argument's type and prints the case name instead of the
// bytes of the struct.
void PrintTo(const FILEcase& c, std::ostream* os)
{
    *os << c.name;
}

class PointFileRead : public ::testing::TestWithParam<FILEcase>
{
  protected:
    void SetUp() override { KxGetMsgStream() = KxmsgSTREAM(&text); }
    void TearDown() override { KxResetMsgStream(); }
    std::ostringstream text;
};

// With the header the last of three or four numbers is a divisor: 1 2 3 4 gives (1/4, 2/4, 3/4),
// and 2 4 2 gives (2/2, 4/2) with z = 0. Without the header a fourth number is dropped. Missing
// coordinates become 0. A bad line ends the reading: points before it are kept and lines after it
// are not read.
const FILEcase kFiles[] = {
    {"comments and empty lines only", "# one\n\n   # two\n\n", {}, {}, 0},
    {"a named point", "P1 = (1.0, 2.0, 3.0)\n", {{1, 2, 3}}, {"P1"}, 0},
    {"commas alone and blanks in parentheses", "1.0,2.0,3.0\n(4 5 6)\n", {{1, 2, 3}, {4, 5, 6}}, {"", ""}, 0},
    {"one and two numbers", "7 8\n5\n", {{7, 8, 0}, {5, 0, 0}}, {"", ""}, 0},
    {"four numbers without the header", "1 2 3 4\n", {{1, 2, 3}}, {""}, 0},
    {"four numbers with the header", "!# w\n1 2 3 4\n", {{0.25, 0.5, 0.75}}, {""}, 0},
    {"three numbers with the header", "!#\n2 4 2\n", {{1, 2, 0}}, {""}, 0},
    {"exponent, sign and leading point", "1.5e2 -3 .5\n", {{150, -3, 0.5}}, {""}, 0},
    {"a name alone stops the reading", "1 2 3\nlonely\n4 5 6\n", {{1, 2, 3}}, {""}, 2},
    {"a comment after a record is no comment", "1 # 2 3\n", {{1, 2, 3}}, {""}, 0},
    {"a zero divisor is a bad line", "!#\n1 2 3 1\n4 5 6 0\n7 8 9 1\n", {{1, 2, 3}}, {""}, 3},
    {"a zero third number without w is a bad line", "!#\n4 5 0\n", {}, {}, 2},
    {"a lone '!' is dropped", "!5 6 7\n", {{5, 6, 7}}, {""}, 0},
};

} // namespace

TEST_P(PointFileRead, ReadsThePointsAndSaysHowMany)
{
    const FILEcase& c = GetParam();
    std::istringstream in(c.text);
    const KxpointFILEdata d = KxReadPointFile(in);
    // Both sizes are asserted first because the loop below indexes the two arrays by the expected
    // count.
    ASSERT_EQ(d.names.size(), c.points.size()) << text.str();
    ASSERT_EQ(d.xyz.size(), c.points.size() * 3);
    for (size_t i = 0; i < c.points.size(); ++i) {
        for (int k = 0; k < 3; ++k)
            EXPECT_DOUBLE_EQ(d.xyz[i * 3 + size_t(k)], c.points[i][size_t(k)]) << i;
        EXPECT_EQ(KxU16ToUtf8(d.names[i]), c.names[i]);
    }
    EXPECT_EQ(d.badLine, c.badLine);
    const std::string out = text.str();
    // The count is reported after a bad line too, with the points read up to there.
    EXPECT_NE(out.find(std::to_string(c.points.size()) + "個の点を読み込み。"), std::string::npos) << out;
    // Compares two truths, so an error message without a bad line fails just as a bad line without
    // a message does.
    EXPECT_EQ(out.find("Syntax error") != std::string::npos, c.badLine != 0) << out;
    if (c.badLine != 0)
        EXPECT_NE(out.find(" @ 直線 " + std::to_string(c.badLine) + " :"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Cases, PointFileRead, ::testing::ValuesIn(kFiles));

namespace
{

class PointFileCommand : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        KxoperMANAGER::Reset();
        KxGetMsgStream() = KxmsgSTREAM(&text);
        KxClearDispItems();
        KxResetViewState();
        KxGetViewParams().viewSize = 10.0f;
        // The process id and the test name keep folders apart when several tests run at the same
        // time.
        dir = fs::temp_directory_path() / ("kx_pointfile_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        KxResetModelHolder(nullptr);
        KxClearDispItems();
        KxResetMsgStream();
        fs::remove_all(dir);
    }
    std::u16string Write(const char* name, const std::string& body)
    {
        // Binary mode keeps the line ends as given. The temporary stream closes at the end of this
        // statement, so the file is complete before its path is returned.
        std::ofstream(dir / name, std::ios::binary) << body;
        return KxUtf8ToU16((dir / name).string());
    }
    static std::vector<const KxdbTOPpt*> Points(const KxdbMODEL& model)
    {
        std::vector<const KxdbTOPpt*> out;
        // Empty slots of the table are skipped, and the type code is checked before the cast
        // because the table also holds other entities, such as the sphere's body.
        for (KxdbTOPent* e : model.Table().Items())
            if (e && e->TypeCode() == KxdbTypePoint)
                out.push_back(static_cast<const KxdbTOPpt*>(e));
        return out;
    }
    std::string Out() const { return text.str(); }

    fs::path dir;
    std::ostringstream text;
};

} // namespace

TEST_F(PointFileCommand, ThePointsOfAFileAreMadeWithTheirNames)
{
    KxdbMODEL model;
    KxResetModelHolder(&model);
    KxcrFILExyzPNT op(Write("pts.txt", "Alpha = (1, 2, 3)\n4 5 6\nbad\n"));
    // Execute returns false here although points are made, so success has to be judged by the
    // model and the messages. The third line, "bad", stops the reading but does not undo the two
    // points before it.
    EXPECT_FALSE(op.Execute());
    const auto made = Points(model);
    ASSERT_EQ(made.size(), 2u) << Out();
    EXPECT_EQ(KxU16ToUtf8(made[0]->FullName()), "Alpha");
    EXPECT_EQ(made[1]->Pt()[2], 6.0);
    EXPECT_NE(Out().find("ファイルを読み込み中 ..."), std::string::npos);
    EXPECT_NE(Out().find("Syntax error @ 直線 3 :"), std::string::npos) << Out();
    // A file that cannot be opened is named.
    text.str("");
    KxcrFILExyzPNT missing(KxUtf8ToU16((dir / "none.txt").string()));
    missing.Execute();
    EXPECT_NE(Out().find("入力にファイル"), std::string::npos) << Out();
}

TEST_F(PointFileCommand, ClosestPointsToASphereGoBesideTheFile)
{
    kxtest::SphereBody sphere(2.0);
    KxResetModelHolder(&sphere.model);
    // An older result is replaced.
    std::ofstream(dir / "pts.txt_out.txt") << "old\n";
    // The sphere has radius 2 about the origin. (5, 0, 0) has its closest point at (2, 0, 0),
    // distance 3, and (0, 0, -4) at (0, 0, -2), distance 2. Closest points follow their file
    // points, so they are at indices 1 and 3.
    KxcrFILExyzCLOSEST op(Write("pts.txt", "Far = 5 0 0\n0 0 -4\n"));
    EXPECT_FALSE(op.Execute());
    // Each file point and its closest point.
    const auto made = Points(sphere.model);
    ASSERT_EQ(made.size(), 4u) << Out();
    EXPECT_NEAR(made[1]->Pt()[0], 2.0, 1e-6);
    EXPECT_NEAR(made[3]->Pt()[2], -2.0, 1e-6);
    std::ifstream in(dir / "pts.txt_out.txt");
    std::stringstream all;
    all << in.rdbuf();
    const std::string results = all.str();
    EXPECT_EQ(results.find("old"), std::string::npos);
    EXPECT_NE(results.find("is closest to Far\n# at 5 0 0 with distance = 3\n\n"), std::string::npos)
        << results;
    EXPECT_NE(results.find("# at 0 0 -4 with distance = 2\n"), std::string::npos) << results;
    EXPECT_NE(Out().find("2個の近接点が見つかりました。"), std::string::npos) << Out();
    EXPECT_NE(Out().find("ファイル書き込みが完了しました"), std::string::npos) << Out();
}

TEST_F(PointFileCommand, AnOutputThatCannotBeWrittenMakesNoPoints)
{
    kxtest::SphereBody sphere(2.0);
    KxResetModelHolder(&sphere.model);
    // A folder with the name of the output makes opening it for writing fail. The model must then
    // stay without points, so the command may not add them before the output is known to open.
    fs::create_directories(dir / "pts.txt_out.txt");
    KxcrFILExyzCLOSEST op(Write("pts.txt", "5 0 0\n"));
    EXPECT_FALSE(op.Execute());
    EXPECT_TRUE(Points(sphere.model).empty());
    EXPECT_NE(Out().find("出力にファイル"), std::string::npos) << Out();
}

// A full disk while the results are written: the points are made, the failure is said and the
// completion line is left out; an older result stays as it was.
TEST_F(PointFileCommand, AFailedWriteOfTheResultsIsSaid)
{
    kxtest::SphereBody sphere(2.0);
    KxResetModelHolder(&sphere.model);
    std::ofstream(dir / "pts.txt_out.txt") << "old\n";
    // Written before the limit is lowered, because the limit applies to each file that the process
    // writes.
    const std::u16string file = Write("pts.txt", "5 0 0\n0 5 0\n0 0 5\n");
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writing past the limit raises SIGXFSZ, which by default ends the process. When it is
    // ignored, the write fails with an error that the command can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered, to 16 bytes, less than the results need; with the hard limit
    // untouched it can be raised again without special rights.
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    KxcrFILExyzCLOSEST op(file);
    op.Execute();
    // The limit and the signal handler are put back before the checks, and nothing between can
    // leave the test early by an assertion, so later tests do not run with them.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    // Three points from the file and the closest point of each.
    EXPECT_EQ(Points(sphere.model).size(), 6u);
    EXPECT_NE(Out().find("出力にファイル"), std::string::npos) << Out();
    EXPECT_EQ(Out().find("ファイル書き込みが完了しました"), std::string::npos) << Out();
    std::ifstream in(dir / "pts.txt_out.txt");
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "old");
}
