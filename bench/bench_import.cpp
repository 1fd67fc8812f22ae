// Import speed and memory on real STEP and IGES files, beside Open CASCADE's reader. For each
// file (the arguments; by default every STEP and IGES file of ../shared/corpus) the whole import
// as the batch translator does it: read, conversion into model entities, body preparation and the
// merge into a fresh model, all that a .qrn export would get. Timed twice: with every thread pool
// inline (one thread) and with the pools on the process's cores. Each import of the table also
// runs once in a process of its own (this program started again with
// --peak-child=<one|pool>:<file>) for the memory it adds to the process's peak. With --peer, Open
// CASCADE reads each file in its DRAW program (tools/occt-import-bench.py; an outside program,
// never linked) and the table gives its time and memory and the ratios.
//
//   build/bench_import [--peer] [--repeat=N] [benchmark flags] [file ...]
//
// Times are wall-clock milliseconds, the least of the repeats (3 by default).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <ctime>
#include <vector>

#include "app/KxbatchRUN.h"
#include "foundation/KxthreadPOOL.h"
#include "KxbenchUTIL.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTOPent.h"
#include "model/KxdbTYPES.h"
#include "platform/KxwideTEXT.h"
#include "program/KxfileREGISTRY.h"

namespace kx_bench_import
{

namespace fs = std::filesystem;

// The least wall time of one file's imports, in ms, by mode (0 one thread, 1 the pool).
struct Times {
    double ms[2] = {-1.0, -1.0};
};
std::map<std::string, Times>& Results()
{
    static std::map<std::string, Times> results; // per-run: the table the run prints at the end
    return results;
}

// Every thread pool inline (as on a machine of one core) while in scope, or the pools on the
// process's cores.
struct CoreCountSCOPE {
    explicit CoreCountSCOPE(bool inlineOnly) { KxSetCoreCount(inlineOnly ? 1 : 0); }
    ~CoreCountSCOPE() { KxSetCoreCount(0); }
    CoreCountSCOPE(const CoreCountSCOPE&) = delete;
    CoreCountSCOPE& operator=(const CoreCountSCOPE&) = delete;
};

// One whole import into a fresh model; the number of top-level entities, -1 when nothing came.
long ImportOnce(const fs::path& file)
{
    KxdbMODEL model(KxDefaultTypeNames());
    std::vector<KxrPTR<KxdbTOPent>> ents;
    if (!KxReadGaveModelP(KxReadBatchInput(model, KxUtf8ToU16(file.string()), {}, &ents)))
        return -1;
    return static_cast<long>(ents.size());
}

void BM_Import(benchmark::State& state, const fs::path& file, int mode)
{
    KxBenchSilence();
    KxInstallProgramHooks();
    const CoreCountSCOPE cores(mode == 0);
    long made = 0;
    double least = -1.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        made = ImportOnce(file);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        least = least < 0 ? ms : std::min(least, ms);
        if (made < 0) {
            state.SkipWithError("the file could not be imported");
            return;
        }
    }
    Results()[file.string()].ms[mode] = least;
    state.counters["entities"] = static_cast<double>(made);
    state.counters["least_ms"] = least;
}

// The child's run: one import, then the wall time, the processor time, the memory the import
// added to the peak (the peak reset before it, less the resident size then) and the whole peak,
// the last two in kB.
int RunPeakChild(const std::string& arg)
{
    const size_t colon = arg.find(':');
    if (colon == std::string::npos)
        return 2;
    const bool one = arg.substr(0, colon) == "one";
    const fs::path file = arg.substr(colon + 1);
    KxBenchSilence();
    KxInstallProgramHooks();
    KxSetCoreCount(one ? 1 : 0);
    if (std::ofstream reset("/proc/self/clear_refs"); reset)
        reset << "5";
    const long before = KxBenchStatusKB("VmRSS");
    const auto t0 = std::chrono::steady_clock::now();
    const std::clock_t c0 = std::clock();
    if (ImportOnce(file) < 0)
        return 1;
    const double cpu = 1000.0 * static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const long peak = KxBenchStatusKB("VmHWM");
    std::printf("%.3f %.3f %ld %ld\n", ms, cpu, std::max(peak - before, 0L), peak);
    return 0;
}

// The memory one import adds in a process of its own, in MB; negative when the run failed.
double ChildAddedMB(const char* program, const char* mode, const fs::path& file)
{
    std::string out;
    if (!KxBenchRunChild(program, (std::string(mode) + ":" + file.string()).c_str(), out))
        return -1.0;
    double ms = 0, cpu = 0;
    long added = 0, peak = 0;
    std::istringstream in(out);
    if (!(in >> ms >> cpu >> added >> peak))
        return -1.0;
    return static_cast<double>(added) / 1024.0;
}

// Open CASCADE's figures of a file: least time in ms and the memory its read adds in MB.
struct Peer {
    double ms = -1.0;
    double mb = -1.0;
};

// Runs the peer script on every file; it prints "PEERFILE <ms> <added MB> <path>" per file.
std::map<std::string, Peer> RunPeer(const std::vector<fs::path>& files, int repeat)
{
    std::map<std::string, Peer> peers;
    std::vector<std::string> args{"python3",
                                  (fs::path(QUORLIN_SOURCE_DIR) / "tools/occt-import-bench.py").string(),
                                  "--machine", "--repeat", std::to_string(repeat)};
    for (const fs::path& f : files)
        args.push_back(f.string());
    std::string out;
    KxBenchRunProgram("python3", args, out);
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("PEERFILE "))
            continue;
        std::istringstream l(line.substr(9));
        Peer p;
        std::string path;
        if (l >> p.ms >> p.mb && std::getline(l >> std::ws, path))
            peers[path] = p;
    }
    return peers;
}

std::vector<fs::path> CorpusFiles()
{
    std::vector<fs::path> files;
    const fs::path corpus = fs::path(QUORLIN_SOURCE_DIR) / "../shared/corpus";
    for (const char* sub : {"step", "iges"}) {
        std::error_code ec;
        for (fs::directory_iterator it(corpus / sub, ec), end; !ec && it != end; it.increment(ec)) {
            std::string ext = it->path().extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            if (ext == ".stp" || ext == ".step" || ext == ".igs" || ext == ".iges")
                files.push_back(fs::canonical(it->path(), ec));
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string Cell(double v, const char* format = "%.1f")
{
    if (v < 0)
        return "failed";
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

std::string Ratio(double a, double b)
{
    return a > 0 && b > 0 ? Cell(a / b, "%.2f") : "";
}

void PrintTable(const char* program, const std::vector<fs::path>& files,
                const std::map<std::string, Peer>& peers, bool withPeer)
{
    std::printf("\n| file | one thread ms | pool ms | pool speed-up | added MB (pool)");
    if (withPeer)
        std::printf(" | Open CASCADE ms | OCC / one thread | OCC / pool | OCC added MB | memory ours / OCC");
    std::printf(" |\n|---|---|---|---|---");
    if (withPeer)
        std::printf("|---|---|---|---|---");
    std::printf("|\n");
    for (const fs::path& f : files) {
        const Times t = Results()[f.string()];
        const double mb = ChildAddedMB(program, "pool", f);
        const std::string name = f.parent_path().filename().string() + "/" + f.filename().string();
        std::printf("| %s | %s | %s | %s | %s", name.c_str(), Cell(t.ms[0]).c_str(), Cell(t.ms[1]).c_str(),
                    Ratio(t.ms[0], t.ms[1]).c_str(), Cell(mb).c_str());
        if (withPeer) {
            const auto it = peers.find(f.string());
            const Peer p = it == peers.end() ? Peer{} : it->second;
            std::printf(" | %s | %s | %s | %s | %s", Cell(p.ms).c_str(), Ratio(p.ms, t.ms[0]).c_str(),
                        Ratio(p.ms, t.ms[1]).c_str(), Cell(p.mb).c_str(), Ratio(mb, p.mb).c_str());
        }
        std::printf(" |\n");
    }
}

int Main(int argc, char** argv)
{
    constexpr std::string_view kChild = "--peak-child=";
    if (argc == 2 && std::string_view(argv[1]).starts_with(kChild))
        return RunPeakChild(std::string(std::string_view(argv[1]).substr(kChild.size())));
    benchmark::Initialize(&argc, argv);
    bool withPeer = false;
    int repeat = 3;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--peer")
            withPeer = true;
        else if (a.starts_with("--repeat="))
            repeat = std::max(std::atoi(argv[i] + 9), 1);
        else if (a.starts_with("-"))
            return std::fprintf(stderr, "bench_import: unknown option %s\n", argv[i]), 1;
        else
            files.push_back(fs::absolute(argv[i]));
    }
    if (files.empty())
        files = CorpusFiles();
    for (const fs::path& f : files)
        for (int mode = 0; mode < 2; ++mode) {
            const std::string name =
                "Import/" + f.filename().string() + (mode == 0 ? "/one_thread" : "/pool");
            benchmark::RegisterBenchmark(name.c_str(),
                                         [f, mode](benchmark::State& s) { BM_Import(s, f, mode); })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(repeat)
                ->UseRealTime();
        }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const std::map<std::string, Peer> peers =
        withPeer ? RunPeer(files, repeat) : std::map<std::string, Peer>{};
    PrintTable(argv[0], files, peers, withPeer);
    return 0;
}

} // namespace kx_bench_import

int main(int argc, char** argv)
{
    return kx_bench_import::Main(argc, argv);
}
