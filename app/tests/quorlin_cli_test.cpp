// Runs the built program without a display: batch commands, their messages, the log file, the
// progress records and the exit status.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{

namespace fs = std::filesystem;

const std::string kProgram = QUORLIN_BINARY_DIR "/quorlin";
const std::string kWarn = "[警告]:";
const std::string kErr = "[エラー]:";
const std::string kInfo = "[情報]:";

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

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
RunResult RunQuorlin(const std::vector<std::string>& args, const TempDir& dir, int extraFd = -1)
{
    int outPipe[2], errPipe[2];
    EXPECT_EQ(::pipe(outPipe), 0);
    EXPECT_EQ(::pipe(errPipe), 0);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (v.rfind("XDG_CONFIG_HOME=", 0) == 0 || v.rfind("DISPLAY=", 0) == 0 ||
            v.rfind("WAYLAND_DISPLAY=", 0) == 0)
            continue;
        env.push_back(v);
    }
    env.push_back("XDG_CONFIG_HOME=" + (dir.path / "config").string());
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int devnull = ::open("/dev/null", O_RDONLY);
        ::dup2(devnull, 0);
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        if (extraFd >= 0)
            ::fcntl(extraFd, F_SETFD, 0);
        if (::chdir(dir.path.c_str()) != 0)
            ::_exit(127);
        std::vector<char*> argv{const_cast<char*>(kProgram.c_str())};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& v : env)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        ::execve(kProgram.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    RunResult r;
    // Both pipes are drained together so that neither can fill up.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, 10000) <= 0)
            break;
        for (pollfd& p : fds) {
            if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP)))
                continue;
            char buf[4096];
            const ssize_t n = ::read(p.fd, buf, sizeof buf);
            if (n > 0) {
                (p.fd == outPipe[0] ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(p.fd);
                p.fd = -1;
                --open;
            }
        }
    }
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    return r;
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

const std::string kUsageFirst = "Usage: Quorlin.exe -console|-log logfile|-help|-h \n";
const std::string kBannerRule = std::string(61, '=') + "\n";

class QuorlinCli : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!fs::exists(kProgram))
            GTEST_SKIP() << "quorlin is not built";
    }
    TempDir dir;
};

TEST_F(QuorlinCli, HelpPrintsTheUsage)
{
    for (const char* keyword : {"-help", "-h", "-HELP"}) {
        const RunResult r = RunQuorlin({keyword}, dir);
        EXPECT_EQ(r.status, 0) << keyword;
        EXPECT_EQ(r.out.rfind(kUsageFirst, 0), 0u) << keyword;
        EXPECT_TRUE(Has(r.out, "-meter: translation progress meter\n\nHit any key to continue ...\n"))
            << keyword;
    }
}

TEST_F(QuorlinCli, WindowStartIsRefused)
{
    for (std::vector<std::string> args : {std::vector<std::string>{}, {"model.stp"}, {"-GenericRenderer"}}) {
        const RunResult r = RunQuorlin(args, dir);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(Has(r.err, "the window is not available in this build"));
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(fs::exists(dir.path / "config" / "Quorlin_v18.0" / "Settings.ini"));
}

TEST_F(QuorlinCli, ConsoleAloneReportsTheMissingOutput)
{
    const RunResult r = RunQuorlin({"-console"}, dir);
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
        {{"-bogus"}, kErr + "Invalid option: -bogus\n", true},
        {{"-i", "a.igs", "b.igs", "-o", "c.stp"}, kErr + "Invalid option: b.igs\n", true},
    };
    for (const OptionErrorCase& c : cases) {
        std::vector<std::string> args{"-console"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = RunQuorlin(args, dir);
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

TEST_F(QuorlinCli, QuestionMarkEndsTheOptions)
{
    const RunResult r = RunQuorlin({"-console", "-ncTol", "0.5", "-o", "curves.txt", "?", "-bogus"}, dir);
    EXPECT_FALSE(Has(r.out, "Invalid option")) << r.out;
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(FileText(dir.path / "curves.txt"), "# Unit= 25.4\n");
}

TEST_F(QuorlinCli, LogFileGetsBannerCommandLineAndMessages)
{
    const RunResult r = RunQuorlin({"-log", "run.log", "-i", "part.txt", "-o", "out.stp"}, dir);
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
        const RunResult r = RunQuorlin(c.args, dir);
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

    RunResult r = RunQuorlin({"-console", "-tessAccRelative", "0.001"}, dir);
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
    const RunResult r = RunQuorlin({"-console", "-i", "part.txt", "-o", "out.stp"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.out, kErr + "未知のファイル・タイプ\n")) << r.out;
    EXPECT_FALSE(fs::exists(dir.path / "out.stp"));
}

TEST_F(QuorlinCli, UnknownOutputTypeFailsTheRun)
{
    const RunResult r = RunQuorlin({"-console", "-o", "out.txt"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.out, kErr + "未知のファイル・タイプ\n")) << r.out;
}

TEST_F(QuorlinCli, NcTolOutputThatCannotBeOpenedFailsTheRun)
{
    const RunResult r = RunQuorlin({"-console", "-ncTol", "0.1", "-o", "no/such/dir/c.txt"}, dir);
    EXPECT_EQ(r.status, 1);
    // A plain line, without a label.
    EXPECT_TRUE(Has(r.out, "\nFail to open no/such/dir/c.txt to write.\n")) << r.out;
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
    const RunResult r = RunQuorlin(
        {"-console", "-meter", std::to_string(pipe.fds[1]), "-ncTol", "1", "-o", "c.txt"}, dir, pipe.fds[1]);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(pipe.Records(), std::string("100\0", 4));
}

TEST_F(QuorlinCli, MeterGetsNoHundredOnFailure)
{
    MeterPipe pipe;
    std::ofstream(dir.path / "part.txt") << "text";
    const RunResult r =
        RunQuorlin({"-console", "-meter", std::to_string(pipe.fds[1]), "-i", "part.txt", "-o", "out.stp"},
                   dir, pipe.fds[1]);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(pipe.Records(), "");
}

TEST_F(QuorlinCli, MeterWithTwoInputsIsRefused)
{
    MeterPipe pipe;
    const RunResult r = RunQuorlin(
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
    const RunResult r = RunQuorlin(
        {"-console", "-meter", std::to_string(pipe.fds[1]), "-ncTol", "1", "-o", "c.txt"}, dir, pipe.fds[1]);
    EXPECT_EQ(r.status, 1);
}

TEST_F(QuorlinCli, QuotedInputWithBlanksIsOneInput)
{
    const RunResult r = RunQuorlin({"-console", "-i", "my part.txt", "-o", "out.stp"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.out, "-console -i \"my part.txt\" -o out.stp\n")) << r.out;
    EXPECT_FALSE(Has(r.out, "Invalid option")) << r.out;
}

} // namespace
