// What several benchmarks share: silenced messages, a stream buffer that only counts, and the
// runs of a stage in a process of its own (the program run again with --peak-child=<stage>).
#pragma once

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/KxmsgSTREAM.h"

// Drops every message line (the benchmarks measure the work, not the console).
class KxbenchSILENT : public KxmsgPANE
{
  public:
    void AppendText(std::u16string_view) override {}
};

// Sends the message stream, one line at a time, to a pane that drops it.
inline void KxBenchSilence()
{
    static KxbenchSILENT silent;
    KxResetMsgStream();
    KxGetMsgStream().SetLineMode(true);
    KxGetMsgStream().SetPane(&silent);
}

// A stream buffer that keeps nothing and counts what it is given.
class KxbenchCOUNTbuf : public std::streambuf
{
  public:
    int64_t bytes = 0;

  protected:
    std::streamsize xsputn(const char*, std::streamsize n) override
    {
        bytes += n;
        return n;
    }
    int_type overflow(int_type c) override
    {
        if (c != traits_type::eof())
            ++bytes;
        return traits_type::not_eof(c);
    }
};

// A field of /proc/self/status in kB (VmHWM the peak, VmRSS the present resident size); 0 when
// it cannot be read.
inline long KxBenchStatusKB(const std::string& field)
{
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        if (key == field + ":") {
            long kb = 0;
            in >> kb;
            return kb;
        }
        in.ignore(1 << 16, '\n');
    }
    return 0;
}

// Runs a program (looked up on PATH when path has no '/') with these arguments (args[0] its
// name) and puts what it printed in out; false when it could not be started or did not end with
// status 0.
inline bool KxBenchRunProgram(const char* path, const std::vector<std::string>& args, std::string& out)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, path, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out.clear();
    char buf[4096];
    for (ssize_t n; spawned == 0 && (n = read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    if (spawned != 0)
        return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs this program again (named program) for one stage and puts what it printed in out; false
// when it could not be started or did not end with status 0.
inline bool KxBenchRunChild(const char* program, const char* stage, std::string& out)
{
    return KxBenchRunProgram("/proc/self/exe", {program, std::string("--peak-child=") + stage}, out);
}

// The main of a benchmark with child stages: a run with --peak-child=<stage> is the child's
// (runChild(stage) its exit status), any other the benchmarks'.
inline int KxBenchMain(int argc, char** argv, int (*runChild)(const std::string& stage))
{
    constexpr std::string_view kChild = "--peak-child=";
    if (argc == 2 && std::string_view(argv[1]).starts_with(kChild))
        return runChild(std::string(std::string_view(argv[1]).substr(kChild.size())));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The median of some timings (the mean of the middle two for an even count); -1 for none.
inline double KxBenchMedian(std::vector<double> v)
{
    if (v.empty())
        return -1.0;
    std::sort(v.begin(), v.end());
    const size_t h = v.size() / 2;
    return v.size() % 2 ? v[h] : 0.5 * (v[h - 1] + v[h]);
}

// The machine's load average over the last minute (/proc/loadavg), to write beside timings; -1
// when it cannot be read.
inline double KxBenchLoadAvg()
{
    double load = -1.0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1)
            load = -1.0;
        std::fclose(f);
    }
    return load;
}

// The number after "key=" in a child's output (key=12.5 among other words); fallback when absent.
inline double KxBenchOutField(const std::string& out, const std::string& key, double fallback = -1.0)
{
    const std::string tag = key + "=";
    for (size_t at = out.find(tag); at != std::string::npos; at = out.find(tag, at + 1))
        if (at == 0 || out[at - 1] == ' ' || out[at - 1] == '\n')
            return std::strtod(out.c_str() + at + tag.size(), nullptr);
    return fallback;
}
