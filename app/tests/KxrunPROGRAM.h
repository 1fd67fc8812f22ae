// Runs the built program from a test: the arguments go to it as an argument vector (no shell,
// no quoting), standard input is empty, standard output and standard error are captured apart.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

struct KxrunOPTIONS {
    // The program's working folder; its settings are looked for under workDir/config.
    std::filesystem::path workDir;
    // Descriptors of this process handed to the program: {descriptor here, number there}.
    std::vector<std::pair<int, int>> fds;
    // Files the program writes cannot grow beyond this (a full disk): writes past it fail.
    rlim_t fileSizeLimit = RLIM_INFINITY;
    // The program's address space cannot grow beyond this (little memory): allocations past it fail.
    rlim_t addressSpaceLimit = RLIM_INFINITY;
    // More "NAME=value" entries for the program's environment.
    std::vector<std::string> env;
    // Called on a thread of its own while the program runs, with its process id and a flag that
    // turns true once the program has closed its output (it then ends soon); it must return by
    // then. For tests that signal the program.
    std::function<void(pid_t pid, const std::atomic<bool>& ended)> whileRunning;
};

struct KxrunRESULT {
    int status = -1; // exit status; 128 + signal number when a signal ended the program
    std::string out;
    std::string err;
};

extern char** environ;

namespace kxrun
{

// A program that neither writes nor ends within this time is stopped.
constexpr int kQuietLimitMs = 120000;

inline bool StartsWith(const std::string& s, std::string_view prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

} // namespace kxrun

// The path of the built program.
inline const std::filesystem::path& KxProgramPath()
{
    static const std::filesystem::path path = std::filesystem::path(QUORLIN_BINARY_DIR) / "quorlin";
    return path;
}

// Fails the current test when the program is not there. The build makes it before every test
// program that runs it (add_dependencies in <folder>/tests/deps.cmake), so a missing program is a
// fault of the build, never a reason to skip.
#define KX_REQUIRE_PROGRAM()                                                                                 \
    ASSERT_TRUE(std::filesystem::exists(KxProgramPath()))                                                    \
        << KxProgramPath().string() << " is missing, though the build makes it before the tests that run it"

// Runs the program with args (after the program name).
inline KxrunRESULT KxRunProgram(const std::vector<std::string>& args, const KxrunOPTIONS& options)
{
    KxrunRESULT r;
    const std::string program = KxProgramPath().string();

    // Everything the child needs is made before the fork: after it only system calls run.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (kxrun::StartsWith(v, "XDG_CONFIG_HOME=") || kxrun::StartsWith(v, "DISPLAY=") ||
            kxrun::StartsWith(v, "WAYLAND_DISPLAY="))
            continue;
        env.push_back(v);
    }
    env.push_back("XDG_CONFIG_HOME=" + (options.workDir / "config").string());
    env.insert(env.end(), options.env.begin(), options.env.end());
    std::vector<char*> envp;
    for (std::string& v : env)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStore{program};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string workDir = options.workDir.string();

    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0)
        return r;
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return r;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int devnull = ::open("/dev/null", O_RDONLY);
        ::dup2(devnull, 0);
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        for (const auto& [from, to] : options.fds) {
            if (from == to)
                ::fcntl(from, F_SETFD, 0);
            else
                ::dup2(from, to);
        }
        // The program starts with the signals as a shell gives them to a foreground command: it
        // must itself see to it that a write past a file-size limit fails instead of ending it.
        for (int sig : {SIGXFSZ, SIGTERM, SIGINT, SIGHUP})
            std::signal(sig, SIG_DFL);
        if (options.fileSizeLimit != RLIM_INFINITY) {
            const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(126);
        }
        if (options.addressSpaceLimit != RLIM_INFINITY) {
            const rlimit limit{options.addressSpaceLimit, options.addressSpaceLimit};
            if (::setrlimit(RLIMIT_AS, &limit) != 0)
                ::_exit(126);
        }
        if (!workDir.empty() && ::chdir(workDir.c_str()) != 0)
            ::_exit(126);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (pid < 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        return r;
    }
    std::atomic<bool> ended{false};
    std::thread watcher;
    if (options.whileRunning)
        watcher = std::thread([&options, pid, &ended] { options.whileRunning(pid, ended); });
    // Both pipes are drained together so that neither can fill up.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        const int ready = ::poll(fds, 2, kxrun::kQuietLimitMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        for (pollfd& p : fds) {
            if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR)))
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
    for (pollfd& p : fds)
        if (p.fd >= 0)
            ::close(p.fd);
    ended = true;
    if (watcher.joinable())
        watcher.join();
    int ws = 0;
    while (::waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
    }
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    return r;
}

// A console run that translates one input file to out.stl in a fresh folder of its own, removed
// afterwards: what the program printed (standard output and error together), its status,
// whether the output file was written and what it holds.
struct KxtranslateRUN {
    int status = -1;
    std::string out;
    bool wroteOutput = false;
    std::string output;
};
inline KxtranslateRUN KxTranslateToStl(const std::filesystem::path& input)
{
    KxtranslateRUN t;
    std::string tmpl = (std::filesystem::temp_directory_path() / "qr_translate_XXXXXX").string();
    if (!::mkdtemp(tmpl.data()))
        return t;
    const std::filesystem::path dir = tmpl;
    KxrunOPTIONS o;
    o.workDir = dir;
    const KxrunRESULT r =
        KxRunProgram({"-console", "-i", input.string(), "-o", (dir / "out.stl").string()}, o);
    t.status = r.status;
    t.out = r.out + r.err;
    t.wroteOutput = std::filesystem::exists(dir / "out.stl");
    if (t.wroteOutput) {
        std::ifstream in(dir / "out.stl", std::ios::binary);
        t.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return t;
}

// How often what stands in a run's text.
inline size_t KxCountIn(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}
