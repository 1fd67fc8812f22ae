// A large mesh in the native archive, and the batch program's start.
//
// BM_QrnMeshReadVsAdmesh: a closed mesh of 540000 triangles (a 27 MB binary STL), written as .qrn
// by the program. Each round reads the .qrn in a fresh process of this program and then has
// admesh read the STL (it checks and mends the mesh on the way, as it always does): three rounds,
// the two alternated, medians. Beside each: the process's time from start to exit, processor time
// and peak resident size; for ours also the read alone, timed inside the process.
// BM_QrnMeshWrite: the same mesh read from the STL and written as .qrn, in a fresh process: the
// write alone, timed inside, and the peak.
// BM_BatchMeshMemory: the peak resident size of whole batch conversions of that mesh, each a fresh
// process: "quorlin -console -i torus.stl -o out.stl" (and STL to .qrn, .qrn to STL) beside
// "admesh -b out.stl torus.stl" (read, check and write a binary STL); three rounds, ours and
// admesh alternated, medians; memory_ratio is ours over admesh's.
// BM_BatchSmallStep: "quorlin -console -i <5 kB STEP> -o out.stl" from start to exit, fresh
// processes, median of three; "quorlin -help" beside it is what starting and ending cost.
// Every benchmark writes the load average beside its figures.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "KxbenchUTIL.h"
#include "app/KxbatchRUN.h"
#include "app/KxsaveMODEL.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxdbTYPES.h"
#include "platform/KxwideTEXT.h"
#include "program/KxfileREGISTRY.h"

namespace
{

namespace fs = std::filesystem;

constexpr int kAround = 600; // segments around the torus's axis
constexpr int kAcross = 450; // segments around its tube
constexpr int64_t kFacets = int64_t(2) * kAround * kAcross;
constexpr int kRounds = 3;

const fs::path kSmallStep =
    fs::path(QUORLIN_SOURCE_DIR) / "../shared/corpus/step/adapy_plate_2_curved_complex.stp";

fs::path ProgramDir()
{
    return fs::read_symlink("/proc/self/exe").parent_path();
}

// The folder of the generated files, made on first use and removed when the benchmarks end.
fs::path g_workDir;

const fs::path& WorkDir()
{
    if (g_workDir.empty()) {
        g_workDir = fs::temp_directory_path() / ("bench_qrn_mesh_" + std::to_string(::getpid()));
        fs::create_directories(g_workDir);
    }
    return g_workDir;
}

// A closed torus as a binary STL, written a row at a time.
void WriteTorusStl(const fs::path& path)
{
    std::ofstream out(path, std::ios::binary);
    char header[80] = "torus for the archive bench";
    out.write(header, sizeof header);
    const auto count = static_cast<uint32_t>(kFacets);
    out.write(reinterpret_cast<const char*>(&count), 4);
    const auto at = [](int i, int j, float* p) {
        const double u = 2.0 * std::numbers::pi * (i % kAround) / kAround;
        const double v = 2.0 * std::numbers::pi * (j % kAcross) / kAcross;
        const double r = 100.0 + 30.0 * std::cos(v);
        p[0] = float(r * std::cos(u));
        p[1] = float(r * std::sin(u));
        p[2] = float(30.0 * std::sin(v));
    };
    std::vector<char> row(size_t(kAcross) * 2 * 50);
    for (int i = 0; i < kAround; ++i) {
        char* w = row.data();
        // A facet record: no normal (zeros), three corners, two attribute bytes.
        const auto put = [&w](const float* a, const float* b, const float* c) {
            float rec[12] = {0, 0, 0};
            std::memcpy(rec + 3, a, 12);
            std::memcpy(rec + 6, b, 12);
            std::memcpy(rec + 9, c, 12);
            std::memcpy(w, rec, 48);
            w[48] = w[49] = 0;
            w += 50;
        };
        for (int j = 0; j < kAcross; ++j) {
            float a[3], b[3], c[3], d[3];
            at(i, j, a);
            at(i + 1, j, b);
            at(i + 1, j + 1, c);
            at(i, j + 1, d);
            put(a, b, c);
            put(a, c, d);
        }
        out.write(row.data(), std::streamsize(row.size()));
    }
}

const fs::path& StlFile()
{
    static const fs::path path = [] {
        const fs::path p = WorkDir() / "torus.stl";
        WriteTorusStl(p);
        return p;
    }();
    return path;
}

// What a finished process cost: wall time from spawn to exit, processor time, peak resident size.
struct RUN {
    bool ok = false;
    double wallMs = 0, cpuMs = 0, peakMB = 0;
    std::string out;
};

// Runs a program (looked up on PATH when it has no '/') and waits for it; its output is kept.
RUN RunTimed(const std::string& program, const std::vector<std::string>& args)
{
    RUN r;
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int fds[2];
    if (::pipe(fds) != 0)
        return r;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    char buf[4096];
    for (ssize_t n; spawned == 0 && (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        r.out.append(buf, size_t(n));
    ::close(fds[0]);
    if (spawned != 0)
        return r;
    int status = 0;
    struct rusage ru {
    };
    if (::wait4(pid, &status, 0, &ru) != pid)
        return r;
    r.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    r.cpuMs = ms(ru.ru_utime) + ms(ru.ru_stime);
    r.peakMB = double(ru.ru_maxrss) / 1024.0;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Two commands run kRounds times, alternated; each side's medians of wall time, processor time and
// peak. ok is false when a run of the first failed (or of the second, when it must succeed too).
struct ALTERNATED {
    bool ok = false;
    RUN first, second;
};

ALTERNATED RunAlternated(const std::string& program1, const std::vector<std::string>& args1,
                         const std::string& program2, const std::vector<std::string>& args2,
                         bool secondMustSucceed)
{
    ALTERNATED result;
    std::vector<double> wall1, cpu1, peak1, wall2, cpu2, peak2;
    for (int round = 0; round < kRounds; ++round) {
        const RUN a = RunTimed(program1, args1);
        const RUN b = RunTimed(program2, args2);
        if (!a.ok || (secondMustSucceed && !b.ok))
            return result;
        wall1.push_back(a.wallMs);
        cpu1.push_back(a.cpuMs);
        peak1.push_back(a.peakMB);
        wall2.push_back(b.wallMs);
        cpu2.push_back(b.cpuMs);
        peak2.push_back(b.peakMB);
    }
    result.first = RUN{true, Median(wall1), Median(cpu1), Median(peak1), {}};
    result.second = RUN{true, Median(wall2), Median(cpu2), Median(peak2), {}};
    result.ok = true;
    return result;
}

double Load1()
{
    double load[1] = {0};
    return ::getloadavg(load, 1) == 1 ? load[0] : -1.0;
}

double CpuMsNow()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The .qrn of the mesh, written by the program.
const fs::path& QrnFile()
{
    static const fs::path path = [] {
        const fs::path p = WorkDir() / "torus.qrn";
        RunTimed((ProgramDir() / "quorlin").string(),
                 {"quorlin", "-console", "-i", StlFile().string(), "-o", p.string()});
        return p;
    }();
    return path;
}

// ---- the child stages: one job in a process of its own, then its figures on one line

int RunChild(const std::string& stage)
{
    KxBenchSilence();
    KxInstallProgramHooks();
    const std::string file = stage.substr(stage.find(':') + 1);
    KxdbMODEL model(KxDefaultTypeNames());
    std::vector<KxrPTR<KxdbTOPent>> ents;
    auto start = std::chrono::steady_clock::now();
    double cpu = CpuMsNow();
    const bool read = KxReadGaveModelP(KxReadBatchInput(model, KxUtf8ToU16(file), {}, &ents));
    auto* mesh = ents.size() == 1 ? dynamic_cast<KxdbPOLYGON*>(ents.front().get()) : nullptr;
    if (!read || !mesh || mesh->Count() != kFacets)
        return 1;
    if (stage.starts_with("write:")) {
        start = std::chrono::steady_clock::now();
        cpu = CpuMsNow();
        const std::string written = file + ".w.qrn";
        if (!KxSaveModelFile(model, KxUtf8ToU16(written), false).OkP())
            return 1;
        fs::remove(written);
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.3f %.3f %ld\n", ms, CpuMsNow() - cpu, KxBenchStatusKB("VmHWM"));
    return 0;
}

struct CHILDfigures {
    bool ok = false;
    double ms = 0, cpuMs = 0, peakMB = 0;
    RUN process;
};

CHILDfigures RunStage(const std::string& stage)
{
    CHILDfigures f;
    f.process = RunTimed("/proc/self/exe", {"bench_qrn_mesh", "--peak-child=" + stage});
    long kb = 0;
    f.ok = f.process.ok && std::sscanf(f.process.out.c_str(), "%lf %lf %ld", &f.ms, &f.cpuMs, &kb) == 3;
    f.peakMB = double(kb) / 1024.0;
    return f;
}

// ---- the benchmarks

void BM_QrnMeshReadVsAdmesh(benchmark::State& state)
{
    if (!RunTimed("admesh", {"admesh", "--help"}).ok) {
        state.SkipWithError("admesh is not installed (Debian package admesh)");
        return;
    }
    const fs::path& qrn = QrnFile();
    if (!fs::exists(qrn)) {
        state.SkipWithError("the program did not write the .qrn");
        return;
    }
    for (auto _ : state) {
        std::vector<double> ourProc, ourRead, ourCpu, ourPeak, peerProc, peerCpu, peerPeak;
        for (int round = 0; round < kRounds; ++round) {
            const CHILDfigures ours = RunStage("read:" + qrn.string());
            const RUN peer = RunTimed("admesh", {"admesh", StlFile().string()});
            if (!ours.ok || !peer.ok) {
                state.SkipWithError("a measuring process failed");
                return;
            }
            ourProc.push_back(ours.process.wallMs);
            ourRead.push_back(ours.ms);
            ourCpu.push_back(ours.process.cpuMs);
            ourPeak.push_back(ours.peakMB);
            peerProc.push_back(peer.wallMs);
            peerCpu.push_back(peer.cpuMs);
            peerPeak.push_back(peer.peakMB);
        }
        state.SetIterationTime(Median(ourProc) / 1e3);
        state.counters["ours_process_ms"] = Median(ourProc);
        state.counters["ours_read_ms"] = Median(ourRead);
        state.counters["ours_cpu_ms"] = Median(ourCpu);
        state.counters["ours_peak_MB"] = Median(ourPeak);
        state.counters["admesh_process_ms"] = Median(peerProc);
        state.counters["admesh_cpu_ms"] = Median(peerCpu);
        state.counters["admesh_peak_MB"] = Median(peerPeak);
        state.counters["time_ratio"] = Median(ourProc) / Median(peerProc);
        state.counters["memory_ratio"] = Median(ourPeak) / Median(peerPeak);
    }
    state.counters["qrn_MB"] = double(fs::file_size(qrn)) / 1e6;
    state.counters["stl_MB"] = double(fs::file_size(StlFile())) / 1e6;
    state.counters["load1"] = Load1();
}
BENCHMARK(BM_QrnMeshReadVsAdmesh)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_QrnMeshWrite(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<double> ms, cpu, peak;
        for (int round = 0; round < kRounds; ++round) {
            const CHILDfigures f = RunStage("write:" + StlFile().string());
            if (!f.ok) {
                state.SkipWithError("a measuring process failed");
                return;
            }
            ms.push_back(f.ms);
            cpu.push_back(f.cpuMs);
            peak.push_back(f.peakMB);
        }
        state.SetIterationTime(Median(ms) / 1e3);
        state.counters["write_ms"] = Median(ms);
        state.counters["write_cpu_ms"] = Median(cpu);
        state.counters["peak_MB"] = Median(peak);
    }
    state.counters["load1"] = Load1();
}
BENCHMARK(BM_QrnMeshWrite)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// One batch conversion of the torus (argument 0: STL to STL, 1: STL to .qrn, 2: .qrn to STL)
// beside admesh reading the STL and writing it again.
void BM_BatchMeshMemory(benchmark::State& state)
{
    if (!RunTimed("admesh", {"admesh", "--help"}).ok) {
        state.SkipWithError("admesh is not installed (Debian package admesh)");
        return;
    }
    const int job = int(state.range(0));
    const std::string input = job == 2 ? QrnFile().string() : StlFile().string();
    const std::string output = (WorkDir() / (job == 1 ? "batch.qrn" : "batch.stl")).string();
    const std::string peerOut = (WorkDir() / "admesh.stl").string();
    const std::string program = (ProgramDir() / "quorlin").string();
    static const char* const kNames[] = {"stl_to_stl", "stl_to_qrn", "qrn_to_stl"};
    state.SetLabel(kNames[job]);
    for (auto _ : state) {
        const ALTERNATED runs = RunAlternated(program, {"quorlin", "-console", "-i", input, "-o", output},
                                              "admesh", {"admesh", "-b", peerOut, StlFile().string()}, true);
        if (!runs.ok) {
            state.SkipWithError("a measuring process failed");
            return;
        }
        const RUN& ours = runs.first;
        const RUN& peer = runs.second;
        state.SetIterationTime(ours.wallMs / 1e3);
        state.counters["facets"] = double(kFacets);
        state.counters["ours_peak_MB"] = ours.peakMB;
        state.counters["admesh_peak_MB"] = peer.peakMB;
        state.counters["memory_ratio"] = ours.peakMB / peer.peakMB;
        state.counters["ours_peak_bytes_per_facet"] = ours.peakMB * 1048576.0 / double(kFacets);
        state.counters["ours_process_ms"] = ours.wallMs;
        state.counters["admesh_process_ms"] = peer.wallMs;
    }
    state.counters["load1"] = Load1();
}
BENCHMARK(BM_BatchMeshMemory)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

void BM_BatchSmallStep(benchmark::State& state)
{
    if (!fs::exists(kSmallStep)) {
        state.SkipWithError("STEP corpus file absent");
        return;
    }
    const std::string program = (ProgramDir() / "quorlin").string();
    const std::string out = (WorkDir() / "small.stl").string();
    for (auto _ : state) {
        const ALTERNATED runs =
            RunAlternated(program, {"quorlin", "-console", "-i", kSmallStep.string(), "-o", out}, program,
                          {"quorlin", "-help"}, false);
        if (!runs.ok) {
            state.SkipWithError("the batch run failed");
            return;
        }
        state.SetIterationTime(runs.first.wallMs / 1e3);
        state.counters["run_ms"] = runs.first.wallMs;
        state.counters["run_cpu_ms"] = runs.first.cpuMs;
        state.counters["help_ms"] = runs.second.wallMs;
        state.counters["help_cpu_ms"] = runs.second.cpuMs;
    }
    state.counters["step_bytes"] = double(fs::file_size(kSmallStep));
    state.counters["load1"] = Load1();
}
BENCHMARK(BM_BatchSmallStep)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    const int status = KxBenchMain(argc, argv, RunChild);
    if (!g_workDir.empty()) {
        std::error_code ec;
        fs::remove_all(g_workDir, ec);
    }
    return status;
}
