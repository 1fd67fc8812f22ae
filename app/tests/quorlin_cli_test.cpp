// Runs the built program without a display: batch commands, their messages, the log file, the
// progress records and the exit status.
#include <gtest/gtest.h>

#include "app/tests/KxrunPROGRAM.h"
#include "platform/tests/KxcorpusDIR.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;

const std::string kWarn = "[警告]:";
const std::string kErr = "[エラー]:";
const std::string kInfo = "[情報]:";

// A fresh folder per test: the working folder of the program and its XDG_CONFIG_HOME.
class TempDir
{
  public:
    TempDir()
    {
        std::string tmpl = (fs::temp_directory_path() / "qr_cli_XXXXXX").string();
        char* made = ::mkdtemp(tmpl.data());
        EXPECT_NE(made, nullptr);
        path = tmpl;
        fs::create_directories(path / "config");
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

std::string ReadAll(int fd)
{
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            s.append(buf, static_cast<std::size_t>(n));
    return s;
}

// Runs quorlin with args in dir; extraFd stays open in the child under its own number.
KxrunRESULT RunQuorlin(const std::vector<std::string>& args, const TempDir& dir, int extraFd = -1)
{
    KxrunOPTIONS o;
    o.workDir = dir.path;
    if (extraFd >= 0)
        o.fds.emplace_back(extraFd, extraFd);
    return KxRunProgram(args, o);
}

std::string FileText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// An STL file of one facet: the least model there is to read (an empty solid converts to nothing).
std::string OneFacetStl(const TempDir& dir)
{
    std::ofstream(dir.path / "one.stl") << "solid one\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\n"
                                           "vertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\nendsolid one\n";
    return "one.stl";
}

// An NC program of one line: curves for the "-ncTol" output.
std::string OneLineNc(const TempDir& dir)
{
    std::ofstream(dir.path / "line.nc") << "G0 X0 Y0\nG1 X10 Y0\n";
    return "line.nc";
}

const std::string kUsageFirst = "Usage: Quorlin.exe -console|-log logfile|-help|-h \n";
const std::string kBannerRule = std::string(61, '=') + "\n";

// Takes the display away from the programs this test starts, and gives it back.
class DisplayUNSET
{
  public:
    DisplayUNSET()
    {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
            if (const char* v = std::getenv(name))
                saved.emplace_back(name, v);
            unsetenv(name);
        }
    }
    ~DisplayUNSET()
    {
        for (const auto& [name, value] : saved)
            setenv(name.c_str(), value.c_str(), 1);
    }
    DisplayUNSET(const DisplayUNSET&) = delete;
    DisplayUNSET& operator=(const DisplayUNSET&) = delete;

  private:
    std::vector<std::pair<std::string, std::string>> saved;
};

class QuorlinCli : public ::testing::Test
{
  protected:
    void SetUp() override { KX_REQUIRE_PROGRAM(); }
    TempDir dir;
};

TEST_F(QuorlinCli, HelpPrintsTheUsage)
{
    for (const char* keyword : {"-help", "-h", "-HELP"}) {
        const KxrunRESULT r = RunQuorlin({keyword}, dir);
        EXPECT_EQ(r.status, 0) << keyword;
        EXPECT_EQ(r.out.rfind(kUsageFirst, 0), 0u) << keyword;
        EXPECT_TRUE(Has(r.out, "-meter: translation progress meter\n\nHit any key to continue ...\n"))
            << keyword;
    }
}

TEST_F(QuorlinCli, WindowStartWithoutDisplayIsRefused)
{
    // Without a display the window cannot start, whether or not this build has one.
    const DisplayUNSET noDisplay;
    for (std::vector<std::string> args : {std::vector<std::string>{}, {"model.stp"}, {"-GenericRenderer"}}) {
        const KxrunRESULT r = RunQuorlin(args, dir);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(Has(r.err, "the window is not available"));
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(fs::exists(dir.path / "config" / "Quorlin_v18.0" / "Settings.ini"));
}

TEST_F(QuorlinCli, ConsoleAloneReportsTheMissingOutput)
{
    const KxrunRESULT r = RunQuorlin({"-console"}, dir);
    EXPECT_EQ(r.status, 1);
    const std::string expected =
        kBannerRule + "| File processor: Quorlin_v18.0  (x64)                      |\n" +
        "|       - The Quorlin Viewer/Translator suite.              |\n" +
        "| Build Date: May 30, 2016.   (79.6)                         |\n" +
        "| Visit http://quorlin.example for more information.        |\n" + kBannerRule;
    EXPECT_EQ(r.out.rfind(expected, 0), 0u) << r.out;
    EXPECT_TRUE(Has(r.out, kBannerRule + "-console\n" + kErr + "No output file name in command line\n"))
        << r.out;
    // The console run's closing message box.
    EXPECT_EQ(r.err, "Hit OK to terminate.\n");
}

struct OptionErrorCase {
    std::vector<std::string> args; // after "-console"
    std::string message;           // the whole message line
    bool fatal;
};

TEST_F(QuorlinCli, EveryOptionErrorGivesItsMessage)
{
    const OptionErrorCase cases[] = {
        {{"-i"}, kWarn + "Missing file name after the -i option\n", false},
        {{"-o"}, kErr + "Missing file name after the -o option\n", true},
        // A missing or out-of-range value is a message and the run goes on (here to find no
        // output name); a value that is no finite number stops it before anything is read.
        {{"-samepttol"}, kWarn + "Missing tolerance after the -samepttol option\n", false},
        {{"-comptol"}, kWarn + "Missing tolerance after the -comptol option\n", false},
        {{"-acis_write_version"}, kWarn + "Missing tolerance after the -acis_write_version option\n", false},
        {{"-xt_write_version", "9"}, kWarn + "Invalid Xt Writing version. Version 15 is written.\n", false},
        {{"-xtunits", "3"}, kWarn + "Invalid unit flag after -xtunits option\n", false},
        {{"-max_num_ctlpts", "50"}, kWarn + "Invalid number after -max_num_ctlpts option\n", false},
        {{"-crv_fineness", "3"}, kErr + "crv_fineness value out of range\n", false},
        {{"-srf_fineness", "6"}, kErr + "srf_fineness value out of range\n", false},
        {{"-ncTol"},
         kWarn + "Missing tolerance after the -ncTol\n" + kErr + "Non-positive tolerance after the -ncTol\n",
         false},
        {{"-tessAcc", "-1"}, kErr + "Non-positive tolerance after the -tessAcc\n", false},
        {{"-tessAccRelative"},
         kWarn + "Missing tolerance after the -tessAccRelative\n" + kErr +
             "Non-positive tolerance after the -tessAccRelative\n",
         false},
        {{"-tessAngle", "0"}, kErr + "Non-positive tolerance after the -tessAngle\n", false},
        {{"-tessAcc", "nan"}, kErr + "-tessAccの後の値「nan」は数値ではありません\n", true},
        {{"-tessAcc", "inf"}, kErr + "-tessAccの後の値「inf」は数値ではありません\n", true},
        {{"-samepttol", "-inf"}, kErr + "-samepttolの後の値「-inf」は数値ではありません\n", true},
        {{"-bogus"}, kErr + "Invalid option: -bogus\n", true},
        {{"-i", "a.igs", "b.igs", "-o", "c.stp"}, kErr + "Invalid option: b.igs\n", true},
    };
    for (const OptionErrorCase& c : cases) {
        std::vector<std::string> args{"-console"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const KxrunRESULT r = RunQuorlin(args, dir);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_EQ(r.out.rfind(c.message, 0), 0u) << r.out;
        EXPECT_EQ(r.err, "Hit OK to terminate.\n") << c.message;
        if (c.fatal) {
            // Usage text, no banner, nothing translated.
            EXPECT_EQ(r.out, c.message + kUsageFirst + r.out.substr(c.message.size() + kUsageFirst.size()));
            EXPECT_FALSE(Has(r.out, kBannerRule));
        } else {
            EXPECT_TRUE(Has(r.out, kBannerRule)) << r.out;
        }
    }
    EXPECT_FALSE(fs::exists(dir.path / "c.stp"));
}

// A run with a bad option value and a model to translate: the option's message, its fallback in
// what is written, and the exit status.
struct OptionRunCase {
    std::vector<std::string> options; // between the input and the output
    std::string output;
    std::string messages;  // the option messages, right after "-console"
    int status;            // exit status
    std::string fileHolds; // a text of the written file; empty: no file is written
    std::string logLacks;  // a text the log must not hold
};

TEST_F(QuorlinCli, OptionValuesGiveTheirMessageAndFallback)
{
    const std::string kXt15 = "SCH_1500137_15003";
    const OptionRunCase cases[] = {
        // A non-positive accuracy: the display tessellation.
        {{"-tessAcc", "-1"},
         "a.stl",
         kErr + "Non-positive tolerance after the -tessAcc\n",
         0,
         "endsolid",
         ""},
        {{"-tessAccRelative", "-1"},
         "a.stl",
         kErr + "Non-positive tolerance after the -tessAccRelative\n",
         0,
         "endsolid",
         "Absolute tessAcc"},
        {{"-tessAcc", "abc"},
         "a.stl",
         kWarn + "Missing tolerance after the -tessAcc\n" + kErr +
             "Non-positive tolerance after the -tessAcc\n",
         0,
         "endsolid",
         ""},
        {{"-tessAngle", "-3"},
         "a.stl",
         kErr + "Non-positive tolerance after the -tessAngle\n",
         0,
         "endsolid",
         ""},
        {{"-xt_write_version", "16"},
         "a.x_t",
         kWarn + "Invalid Xt Writing version. Version 15 is written.\n",
         0,
         kXt15,
         ""},
        {{"-xt_write_version", "12"}, "a.x_t", "", 0, "SCH_1201154_12103", ""},
        {{"-max_num_ctlpts", "50"},
         "a.stl",
         kWarn + "Invalid number after -max_num_ctlpts option\n",
         0,
         "endsolid",
         ""},
        {{"-xtunits", "3"}, "a.stl", kWarn + "Invalid unit flag after -xtunits option\n", 0, "endsolid", ""},
        {{"-crv_fineness", "0"}, "a.stl", kErr + "crv_fineness value out of range\n", 0, "endsolid", ""},
        {{"-srf_fineness", "nan"}, "a.stl", kErr + "srf_fineness value out of range\n", 0, "endsolid", ""},
        // No finite number: the run stops before anything is read.
        {{"-tessAcc", "nan"}, "a.stl", kErr + "-tessAccの後の値「nan」は数値ではありません\n", 1, "", ""},
        {{"-tessAccRelative", "inf"},
         "a.stl",
         kErr + "-tessAccRelativeの後の値「inf」は数値ではありません\n",
         1,
         "",
         ""},
        {{"-comptol", "1e999"}, "a.stl", kErr + "-comptolの後の値「1e999」は数値ではありません\n", 1, "", ""},
    };
    for (const OptionRunCase& c : cases) {
        std::error_code ec;
        fs::remove(dir.path / c.output, ec);
        std::vector<std::string> args{"-console"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        for (const std::string& a : {std::string("-i"), OneFacetStl(dir), std::string("-o"), c.output})
            args.push_back(a);
        const KxrunRESULT r = RunQuorlin(args, dir);
        const std::string what = c.options[0] + " " + c.options[1];
        EXPECT_EQ(r.status, c.status) << what << "\n" << r.out;
        EXPECT_EQ(r.out.rfind(c.messages, 0), 0u) << what << "\n" << r.out;
        if (c.status == 0)
            EXPECT_TRUE(Has(r.out, kBannerRule)) << what;
        else
            EXPECT_TRUE(Has(r.out, c.messages + kUsageFirst)) << what << "\n" << r.out;
        if (!c.logLacks.empty())
            EXPECT_FALSE(Has(r.out, c.logLacks)) << what << "\n" << r.out;
        if (c.fileHolds.empty())
            EXPECT_FALSE(fs::exists(dir.path / c.output)) << what;
        else
            EXPECT_TRUE(Has(FileText(dir.path / c.output), c.fileHolds)) << what;
    }
}

// An accuracy that is not above 0 is no accuracy: the faceted output is the one of a run without
// it (the display tessellation), as a positive one is not.
TEST_F(QuorlinCli, NonPositiveAccuraciesKeepTheDisplayTessellation)
{
    KX_REQUIRE_CORPUS("step/meshkit_sphere.stp");
    const std::string sphere = KxCorpusPath("step/meshkit_sphere.stp").string();
    // The facets of a written STL file: all but its first line, which names the file.
    const auto facets = [&](const std::vector<std::string>& options) {
        std::vector<std::string> args{"-console"};
        args.insert(args.end(), options.begin(), options.end());
        for (const std::string& a : {std::string("-i"), sphere, std::string("-o"), std::string("s.stl")})
            args.push_back(a);
        EXPECT_EQ(RunQuorlin(args, dir).status, 0);
        const std::string text = FileText(dir.path / "s.stl");
        return text.substr(std::min(text.size(), text.find('\n')));
    };
    const std::string plain = facets({});
    ASSERT_GT(plain.size(), 1000u);
    EXPECT_EQ(facets({"-tessAcc", "-1"}), plain);
    EXPECT_EQ(facets({"-tessAccRelative", "-1", "-tessAngle", "-3"}), plain);
    EXPECT_NE(facets({"-tessAcc", "0.01"}), plain);
}

TEST_F(QuorlinCli, QuestionMarkEndsTheOptions)
{
    const KxrunRESULT r = RunQuorlin(
        {"-console", "-i", OneLineNc(dir), "-ncTol", "0.5", "-o", "curves.txt", "?", "-bogus"}, dir);
    EXPECT_FALSE(Has(r.out, "Invalid option")) << r.out;
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string curves = FileText(dir.path / "curves.txt");
    EXPECT_EQ(curves.rfind("# Unit= ", 0), 0u) << curves;
    EXPECT_GT(std::count(curves.begin(), curves.end(), '\n'), 1) << curves; // the line follows the unit
}

TEST_F(QuorlinCli, LogFileGetsBannerCommandLineAndMessages)
{
    const KxrunRESULT r = RunQuorlin({"-log", "run.log", "-i", "part.txt", "-o", "out.stp"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const std::string log = FileText(dir.path / "run.log");
    EXPECT_EQ(log.rfind(kBannerRule, 0), 0u) << log;
    EXPECT_TRUE(Has(log, kBannerRule + "-log run.log -i part.txt -o out.stp\n")) << log;
    EXPECT_TRUE(Has(log, kErr + "未知のファイル・タイプ\n")) << log;
    EXPECT_FALSE(fs::exists(dir.path / "out.stp"));
}

TEST_F(QuorlinCli, LogFileErrors)
{
    struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"-log"}, "Missing log file name after -log."},
        {{"-log", "-i"}, "Log file name cannot start with -"},
        {{"-log", "no/such/dir/run.log"}, "cannot open output log file: no/such/dir/run.log"},
    };
    for (const auto& c : cases) {
        const KxrunRESULT r = RunQuorlin(c.args, dir);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_TRUE(Has(r.err, c.message)) << r.err;
    }
}

TEST_F(QuorlinCli, LogRunWritesSixDecimalsConsoleRunTheSetting)
{
    const fs::path settings = dir.path / "config" / "Quorlin_v18.0" / "Settings.ini";
    fs::create_directories(settings.parent_path());
    std::ofstream(settings) << "[Settings]\nNDigitsOutput=2\n";
    const std::string before = FileText(settings);

    KxrunRESULT r = RunQuorlin({"-console", "-tessAccRelative", "0.001"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.out, kInfo + "Absolute tessAcc = 0.00\n")) << r.out;

    r = RunQuorlin({"-log", "a.log", "-tessAccRelative", "0.001"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(FileText(dir.path / "a.log"), kInfo + "Absolute tessAcc = 0.000000\n"));

    // Batch runs never write the settings.
    EXPECT_EQ(FileText(settings), before);
}

TEST_F(QuorlinCli, UnknownInputTypeFailsTheRun)
{
    std::ofstream(dir.path / "part.txt") << "text";
    const KxrunRESULT r = RunQuorlin({"-console", "-i", "part.txt", "-o", "out.stp"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.out, kErr + "未知のファイル・タイプ\n")) << r.out;
    EXPECT_FALSE(fs::exists(dir.path / "out.stp"));
}

TEST_F(QuorlinCli, UnknownOutputTypeFailsTheRun)
{
    const KxrunRESULT r = RunQuorlin({"-console", "-i", OneFacetStl(dir), "-o", "out.txt"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.out, kErr + "未知のファイル・タイプ\n")) << r.out;
}

TEST_F(QuorlinCli, NcTolOutputThatCannotBeOpenedFailsTheRun)
{
    const KxrunRESULT r =
        RunQuorlin({"-console", "-i", OneLineNc(dir), "-ncTol", "0.1", "-o", "no/such/dir/c.txt"}, dir);
    EXPECT_EQ(r.status, 1);
    // The error line every writer gives.
    EXPECT_TRUE(
        Has(r.out, kErr + "出力にファイルno/such/dir/c.txtを開けません (No such file or directory)\n"))
        << r.out;
}

// A text STL file of n facets (about 150 bytes each).
std::string BigStl(const TempDir& dir, int n)
{
    std::ofstream out(dir.path / "big.stl");
    out << "solid big\n";
    for (int i = 0; i < n; ++i)
        out << "facet normal 0 0 1\nouter loop\nvertex " << i << " 0 0\nvertex " << i + 1 << " 0 0\nvertex "
            << i << " 1 0\nendloop\nendfacet\n";
    out << "endsolid big\n";
    return "big.stl";
}

std::vector<std::string> FolderNames(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(QuorlinCli, FailedWriteKeepsTheOldFileAndFailsTheRun)
{
    const std::string big = BigStl(dir, 3000);
    const std::string old = "solid old\nendsolid old\n";
    // A full disk: a link to the device that is always full.
    fs::create_symlink("/dev/full", dir.path / "full.stl");
    struct {
        std::vector<std::string> args;
        rlim_t limit; // the room left on the disk
        std::string message;
    } cases[] = {
        {{"-i", big, "-o", "out.stl"}, 32 << 10, "ファイルの書き込みに失敗しました out.stl (File too large)"},
        {{"-i", big, "-o", "out.stl", "-binary_stl"},
         32 << 10,
         "ファイルの書き込みに失敗しました out.stl (File too large)"},
        {{"-i", big, "-o", "out.qrn"}, 32 << 10, "ファイルの書き込みに失敗しました out.qrn (File too large)"},
        {{"-i", big, "-o", "full.stl"},
         RLIM_INFINITY,
         "ファイルの書き込みに失敗しました full.stl (No space left on device)"},
        {{"-i", OneLineNc(dir), "-ncTol", "1", "-o", "/dev/full"},
         RLIM_INFINITY,
         "ファイルの書き込みに失敗しました /dev/full (No space left on device)"},
    };
    for (const auto& c : cases) {
        std::ofstream(dir.path / "out.stl") << old;
        const std::vector<std::string> before = FolderNames(dir.path);
        std::vector<std::string> args{"-console"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        KxrunOPTIONS o;
        o.workDir = dir.path;
        o.fileSizeLimit = c.limit;
        const KxrunRESULT r = KxRunProgram(args, o);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(Has(r.out, kErr + c.message + "\n")) << r.out;
        EXPECT_FALSE(Has(r.out, "を開けません")) << r.out;
        EXPECT_EQ(FileText(dir.path / "out.stl"), old);
        EXPECT_EQ(FolderNames(dir.path), before); // no temporary file left behind
    }
    // The log itself cannot be written.
    const KxrunRESULT r = RunQuorlin({"-log", "/dev/full", "-i", OneFacetStl(dir), "-o", "out.stl"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.err, "cannot write output log file: /dev/full (No space left on device)\n")) << r.err;
}

// An output that is no regular file: a named pipe and a folder are refused at once, with the reason
// (a pipe without a reader would hold the run for ever); a character device such as /dev/null is
// written. A log may not go to a pipe without a reader either.
TEST_F(QuorlinCli, OutputsThatAreNoRegularFileAreRefusedWithoutWaiting)
{
    ASSERT_EQ(::mkfifo((dir.path / "pipe.stl").c_str(), 0600), 0);
    fs::create_directory(dir.path / "folder.stl");
    ASSERT_EQ(::mkfifo((dir.path / "pipe.log").c_str(), 0600), 0);
    fs::create_symlink("/dev/null", dir.path / "null.stl");
    const struct {
        const char* output;
        int status;
        std::string line; // the line the run writes about the output
    } cases[] = {
        {"pipe.stl", 1, kErr + "出力にファイルpipe.stlを開けません (a named pipe, not a regular file)\n"},
        {"folder.stl", 1, kErr + "出力にファイルfolder.stlを開けません (Is a directory)\n"},
        {"null.stl", 0, kInfo + "ファイル書き込みが完了しました null.stl\n"},
    };
    for (const auto& c : cases) {
        const KxrunRESULT r = RunQuorlin({"-console", "-i", OneFacetStl(dir), "-o", c.output}, dir);
        EXPECT_EQ(r.status, c.status) << c.output << "\n" << r.out;
        EXPECT_TRUE(Has(r.out, c.line)) << c.output << "\n" << r.out;
    }
    EXPECT_TRUE(fs::is_fifo(dir.path / "pipe.stl"));
    EXPECT_TRUE(fs::is_directory(dir.path / "folder.stl"));
    EXPECT_TRUE(fs::is_symlink(dir.path / "null.stl"));
    const KxrunRESULT r = RunQuorlin({"-log", "pipe.log", "-i", OneFacetStl(dir), "-o", "out.stl"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "cannot open output log file: pipe.log\n") << r.err;
    EXPECT_FALSE(fs::exists(dir.path / "out.stl"));
}

// Everything after the first line (which names the file and the day).
std::string AfterFirstLine(const std::string& text)
{
    const size_t n = text.find('\n');
    return n == std::string::npos ? std::string() : text.substr(n + 1);
}

// A translation renders nothing, so the off-screen renderer (and the LLVM it brings along) is never
// loaded: the loader's trace of the run names no such library.
TEST_F(QuorlinCli, BatchRunLoadsNoRenderer)
{
    const std::string stl = BigStl(dir, 4);
    KxrunOPTIONS o;
    o.workDir = dir.path;
    o.env.push_back("LD_DEBUG=files");
    const KxrunRESULT r = KxRunProgram({"-console", "-i", stl, "-o", "out.stl"}, o);
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_TRUE(Has(r.err, "libc.so")) << "the loader wrote no trace";
    EXPECT_FALSE(Has(r.err, "libOSMesa"));
    EXPECT_FALSE(Has(r.err, "libLLVM"));
}

TEST_F(QuorlinCli, NativeArchiveRoundTripsAnStlMeshAndIsStable)
{
    const std::string stl = BigStl(dir, 40);
    const std::vector<std::vector<std::string>> runs = {{"-console", "-i", stl, "-o", "a.qrn"},
                                                        {"-console", "-i", "a.qrn", "-o", "b.qrn"},
                                                        {"-console", "-i", "b.qrn", "-o", "c.qrn"},
                                                        {"-console", "-i", "c.qrn", "-o", "back.stl"},
                                                        {"-console", "-i", stl, "-o", "direct.stl"}};
    for (const auto& args : runs) {
        const KxrunRESULT r = RunQuorlin(args, dir);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(Has(r.out, "ファイル書き込みが完了しました " + args.back())) << r.out;
    }
    const std::string b = FileText(dir.path / "b.qrn");
    EXPECT_FALSE(b.empty());
    EXPECT_EQ(b, FileText(dir.path / "c.qrn"));
    EXPECT_EQ(AfterFirstLine(FileText(dir.path / "back.stl")),
              AfterFirstLine(FileText(dir.path / "direct.stl")));

    // The same file of a later version is refused with its message and fails the run.
    std::string newer = b;
    ASSERT_EQ(newer.substr(1, 13), "Quorlin_v18.0");
    newer[13] = '1';
    std::ofstream(dir.path / "newer.qrn", std::ios::binary) << newer;
    const KxrunRESULT r = RunQuorlin({"-console", "-i", "newer.qrn", "-o", "d.qrn"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.out, "newer.qrnは、新しいバージョン（バージョン18.1）です。")) << r.out;
    EXPECT_FALSE(fs::exists(dir.path / "d.qrn"));
}

TEST_F(QuorlinCli, LogIsWrittenAsTheRunGoesAndAFailedWriteFailsTheRun)
{
    std::ofstream(dir.path / "run.log") << "older log";
    KxrunOPTIONS o;
    o.workDir = dir.path;
    o.fileSizeLimit = 100; // the banner alone is longer
    KxrunRESULT r = KxRunProgram({"-log", "run.log", "-i", OneFacetStl(dir), "-o", "out.stl"}, o);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.err, "cannot write output log file: run.log (File too large)\n")) << r.err;
    // What was written before the failure stays readable; the older log is gone.
    const std::string partial = FileText(dir.path / "run.log");
    EXPECT_EQ(partial.size(), 100u);
    EXPECT_EQ(partial.compare(0, 10, std::string(kBannerRule).substr(0, 10)), 0) << partial;
    r = RunQuorlin({"-log", "run.log", "-i", OneFacetStl(dir), "-o", "out.stl"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(FileText(dir.path / "run.log"), kBannerRule));
}

// A pipe whose write end the program gets as "-meter" descriptor.
struct MeterPipe {
    MeterPipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~MeterPipe()
    {
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }
    std::string Records()
    {
        ::close(fds[1]);
        fds[1] = -1;
        return ReadAll(fds[0]);
    }
    int fds[2] = {-1, -1};
};

TEST_F(QuorlinCli, MeterRecordsEndWithHundredOnSuccess)
{
    MeterPipe pipe;
    const KxrunRESULT r = RunQuorlin({"-console", "-meter", std::to_string(pipe.fds[1]), "-i", OneLineNc(dir),
                                      "-ncTol", "1", "-o", "c.txt"},
                                     dir, pipe.fds[1]);
    EXPECT_EQ(r.status, 0) << r.out;
    // Progress while the program is read, the end of the reading phase, then the end.
    EXPECT_EQ(pipe.Records(), std::string(" 37\0"
                                          " 79\0"
                                          " 89\0"
                                          "100\0",
                                          16));
}

TEST_F(QuorlinCli, MeterGetsNoHundredOnFailure)
{
    MeterPipe pipe;
    std::ofstream(dir.path / "part.txt") << "text";
    const KxrunRESULT r =
        RunQuorlin({"-console", "-meter", std::to_string(pipe.fds[1]), "-i", "part.txt", "-o", "out.stp"},
                   dir, pipe.fds[1]);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(pipe.Records(), "");
}

TEST_F(QuorlinCli, MeterWithTwoInputsIsRefused)
{
    MeterPipe pipe;
    const KxrunRESULT r = RunQuorlin(
        {"-console", "-meter", std::to_string(pipe.fds[1]), "-i", "a.txt", "-i", "b.txt", "-o", "out.stp"},
        dir, pipe.fds[1]);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.out, "\nProgress meter only works when one file is in inputs\n")) << r.out;
    EXPECT_EQ(pipe.Records(), "");
}

TEST_F(QuorlinCli, MeterWriteFailureEndsWithStatusOne)
{
    MeterPipe pipe;
    ::close(pipe.fds[0]); // the calling process has gone
    pipe.fds[0] = -1;
    const std::string fd = std::to_string(pipe.fds[1]);
    const KxrunRESULT r = RunQuorlin(
        {"-console", "-meter", fd, "-i", OneLineNc(dir), "-ncTol", "1", "-o", "c.txt"}, dir, pipe.fds[1]);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(
        Has(r.out, kErr + "Progress meter records cannot be written to descriptor " + fd + ": Broken pipe\n"))
        << r.out;
}

TEST_F(QuorlinCli, MeterWithAnUnusableDescriptorFailsTheRunAndSaysWhy)
{
    MeterPipe pipe;
    const std::string readEnd = std::to_string(pipe.fds[0]);
    struct {
        std::string fd;
        std::string reason;
    } cases[] = {
        {"57", "Bad file descriptor"},          // not open in the program
        {readEnd, "not open for writing"},      // the pipe's read end
        {"99999999999", "Bad file descriptor"}, // no descriptor at all
    };
    for (const auto& c : cases) {
        std::ofstream(dir.path / "out.stl") << "old";
        const KxrunRESULT r = RunQuorlin(
            {"-console", "-meter", c.fd, "-i", OneFacetStl(dir), "-o", "out.stl"}, dir, pipe.fds[0]);
        EXPECT_EQ(r.status, 1) << c.fd;
        EXPECT_TRUE(Has(r.out, kErr + "Invalid progress meter descriptor " + c.fd + ": " + c.reason + "\n"))
            << r.out;
        EXPECT_EQ(FileText(dir.path / "out.stl"), "old");
    }
}

TEST_F(QuorlinCli, OutputWithoutInputIsNotWritten)
{
    for (std::vector<std::string> args : {std::vector<std::string>{"-console", "-o", "part.stl"},
                                          {"-console", "-i", "", "-o", "part.stl"},
                                          {"-console", "-ncTol", "1", "-o", "part.stl"}}) {
        std::ofstream(dir.path / "part.stl") << "solid kept\nendsolid kept\n";
        const KxrunRESULT r = RunQuorlin(args, dir);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(Has(r.out, kErr + "No input file in command line; nothing is written to part.stl\n"))
            << r.out;
        EXPECT_EQ(FileText(dir.path / "part.stl"), "solid kept\nendsolid kept\n");
    }
    // A solid read from a file is written over the older one.
    const KxrunRESULT r = RunQuorlin({"-console", "-i", OneFacetStl(dir), "-o", "part.stl"}, dir);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(FileText(dir.path / "part.stl"), "endsolid"));
}

TEST_F(QuorlinCli, NamesWithQuotesAndBlanksReachTheTranslator)
{
    std::ofstream(dir.path / "my \"q\" part.stl")
        << "solid q\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\n"
           "vertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\nendsolid q\n";
    const KxrunRESULT r = RunQuorlin({"-console", "-i", "my \"q\" part.stl", "-o", "out \"x\".stl"}, dir);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(Has(r.out, "Invalid option")) << r.out;
    EXPECT_TRUE(Has(r.out, "-console -i \"my \"\"q\"\" part.stl\" -o \"out \"\"x\"\".stl\"\n")) << r.out;
    EXPECT_TRUE(fs::exists(dir.path / "out \"x\".stl"));
}

TEST_F(QuorlinCli, QuotedInputWithBlanksIsOneInput)
{
    const KxrunRESULT r = RunQuorlin({"-console", "-i", "my part.txt", "-o", "out.stp"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.out, "-console -i \"my part.txt\" -o out.stp\n")) << r.out;
    EXPECT_FALSE(Has(r.out, "Invalid option")) << r.out;
}

// The hidden temporary file of a write to out.stl that holds written bytes, or an empty path.
fs::path WrittenTempOf(const fs::path& folder)
{
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(".out.stl.", 0) == 0 && name.size() > 4 &&
            name.compare(name.size() - 4, 4, ".tmp") == 0 && fs::file_size(e.path(), ec) > 0 && !ec)
            return e.path();
    }
    return {};
}

// Stopped while it writes, the program removes its temporary file, says so on standard error and
// ends by the signal; the old output file is kept. The program is held (SIGSTOP) the moment its
// temporary file holds bytes, so that the signal surely comes in the middle of the write.
TEST_F(QuorlinCli, StopSignalDuringAWriteLeavesTheOldFileAndNoTemporaryFile)
{
    const std::string big = BigStl(dir, 60000);
    const std::string old = "solid old\nendsolid old\n";
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        std::ofstream(dir.path / "out.stl") << old;
        const std::vector<std::string> before = FolderNames(dir.path);
        std::atomic<bool> signalled{false};
        KxrunOPTIONS o;
        o.workDir = dir.path;
        const fs::path folder = dir.path;
        o.whileRunning = [&](pid_t pid, const std::atomic<bool>& ended) {
            while (!ended) {
                if (!WrittenTempOf(folder).empty()) {
                    ::kill(pid, SIGSTOP);
                    int ws = 0;
                    while (::waitpid(pid, &ws, WUNTRACED) < 0 && errno == EINTR) {
                    }
                    if (WIFSTOPPED(ws) && !WrittenTempOf(folder).empty()) {
                        ::kill(pid, sig);
                        signalled = true;
                    }
                    ::kill(pid, SIGCONT);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        };
        const KxrunRESULT r = KxRunProgram({"-console", "-i", big, "-o", "out.stl"}, o);
        ASSERT_TRUE(signalled) << "the write ended before the program could be stopped in it\n" << r.out;
        EXPECT_EQ(r.status, 128 + sig) << r.out << r.err;
        EXPECT_TRUE(Has(r.err, "Quorlin: stopped by a signal; the file being written was not finished, its "
                               "temporary file is removed and the old file is kept\n"))
            << r.err;
        EXPECT_EQ(FileText(dir.path / "out.stl"), old);
        EXPECT_EQ(FolderNames(dir.path), before);
    }
}

// An IGES file (ASCII, 80 columns) of two lines, with or without its terminate record.
std::string TwoLinesIges(const TempDir& dir, const std::string& name, bool terminate)
{
    auto record = [](std::string data, char letter, int seq) {
        data.resize(72, ' ');
        char tail[16];
        std::snprintf(tail, sizeof tail, "%c%07d", letter, seq);
        return data + tail + "\n";
    };
    const std::string global =
        "1H,,1H;,4HTEST,8Hpart.igs,6HSystem,3H1.0,32,38,6,308,15,4HTEST,1.,2,2HMM,1,1.,"
        "15H20260101.120000,0.001,100.,6HAuthor,3HOrg,11,0,15H20260101.120000;";
    std::string text = record("Test file", 'S', 1);
    int g = 0;
    for (size_t i = 0; i < global.size(); i += 72)
        text += record(global.substr(i, 72), 'G', ++g);
    char buf[160];
    for (int k = 0; k < 2; ++k) {
        std::snprintf(buf, sizeof buf, "%8d%8d%8d%8d%8d%8d%8d%8d%8s", 110, k + 1, 0, 0, 0, 0, 0, 0,
                      "00000000");
        text += record(buf, 'D', 2 * k + 1);
        std::snprintf(buf, sizeof buf, "%8d%8d%8d%8d%8d", 110, 0, 0, 1, 0);
        text += record(buf, 'D', 2 * k + 2);
    }
    for (int k = 0; k < 2; ++k) {
        std::string p = "110," + std::to_string(k) + ".,0.,0.," + std::to_string(k + 1) + ".,1.,0.;";
        p.resize(64, ' ');
        std::snprintf(buf, sizeof buf, " %7dP%07d", 2 * k + 1, k + 1);
        text += p + buf + "\n";
    }
    if (terminate) {
        std::snprintf(buf, sizeof buf, "S%7dG%7dD%7dP%7d", 1, g, 4, 2);
        text += record(buf, 'T', 1);
    }
    std::ofstream(dir.path / name, std::ios::binary) << text;
    return name;
}

// A run whose input was cut short fails, also when it wrote its output with what came before the
// cut: here an IGES file that ends before its terminate record. One closing line names the status
// and the file.
TEST_F(QuorlinCli, IncompleteImportFailsTheRunAndSaysWhatTheOutputHolds)
{
    const std::string igs = TwoLinesIges(dir, "cut.igs", false);
    const KxrunRESULT r = RunQuorlin({"-console", "-i", igs, "-o", "out.qrn"}, dir);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(
        Has(r.out,
            kErr + "The IGES file ends before its terminate record; the import is incomplete: " + igs + "\n"))
        << r.out;
    EXPECT_TRUE(Has(r.out, "The run fails, cut short: " + igs + "\n")) << r.out;
    EXPECT_TRUE(fs::exists(dir.path / "out.qrn"));
    // The same lines with their terminate record: no error, status 0.
    const KxrunRESULT ok =
        RunQuorlin({"-console", "-i", TwoLinesIges(dir, "whole.igs", true), "-o", "whole.qrn"}, dir);
    EXPECT_EQ(ok.status, 0) << ok.out;
    EXPECT_FALSE(Has(ok.out, kErr)) << ok.out;
}

// Only regular files are read: a named pipe without a writer, a device, a folder are refused at
// once with the reason, and nothing is written.
TEST_F(QuorlinCli, InputsThatAreNoRegularFilesAreRefused)
{
    ASSERT_EQ(::mkfifo((dir.path / "pipe.stl").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir.path / "zero.stl");
    fs::create_directory(dir.path / "folder.stl");
    fs::create_directory(dir.path / "folder.igs");
    const struct {
        std::string input;
        std::string what;
    } cases[] = {
        {"pipe.stl", "a named pipe"},
        {"zero.stl", "a device"},
        {"folder.stl", "a folder"},
        {"folder.igs", "a folder"},
    };
    for (const auto& c : cases) {
        const KxrunRESULT r = RunQuorlin({"-console", "-i", c.input, "-o", "out.qrn"}, dir);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(Has(r.out, kErr + "入力にファイル" + c.input + "を開けません (" + c.what +
                                   ", not a regular file)\n"))
            << r.out;
        EXPECT_FALSE(fs::exists(dir.path / "out.qrn"));
    }
}

// Linux names are bytes: a name that is not UTF-8 (Latin-1 "café") is read and written under its
// own bytes; messages show the byte as U+FFFD.
TEST_F(QuorlinCli, NamesThatAreNotUtf8AreKept)
{
    const std::string in = "caf\xe9.stl", out = "caf\xe9 out.stl", log = "caf\xe9.log";
    std::ofstream(dir.path / in)
        << "solid c\n"
        << "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
           "endloop\nendfacet\nendsolid c\n";
    KxrunRESULT r = RunQuorlin({"-console", "-i", in, "-o", out}, dir);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(FileText(dir.path / out), "vertex")) << r.out;
    EXPECT_TRUE(Has(r.out, "caf\xEF\xBF\xBD out.stl")) << r.out;
    r = RunQuorlin({"-log", log, "-i", in, "-o", "second.stl"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(FileText(dir.path / log), "-log caf\xEF\xBF\xBD.log -i caf\xEF\xBF\xBD.stl"));
    EXPECT_TRUE(fs::exists(dir.path / "second.stl"));
}

} // namespace
