// Import speed and memory on real STEP and IGES files. For each file (the arguments; by default
// every STEP and IGES file of ../shared/corpus) the whole import as the batch translator does it:
// read, conversion into model entities, body preparation and the merge into a fresh model, all
// that a .qrn export would get. Timed twice as Google Benchmark cases: with every thread pool
// inline (one thread) and with the pools on the process's cores; each import of the table also
// runs once in a process of its own (this program started again with
// --peak-child=<one|pool>:<file>) for the memory it adds to the process's peak.
//
//   build/bench_import [--repeat=N] [benchmark flags] [file ...]
//
// Times are wall-clock milliseconds, the least of the repeats (3 by default): warm imports, one
// after the other in this process, good for comparing two versions of the code on one machine.
//
// Beside Open CASCADE every import runs cold instead, in a fresh process, alternated with the
// peer's read of the same file (tools/occt-import-bench.py, which this program hands over to):
//
//   build/bench_import --peer [--threads=N] [--pool=N] [--rounds=N] [--doc=docs/performance.md] [file ...]
//
// The import of one file in a process of its own, as the batch translator imports it (the
// options of a run that writes --like, a .qrn by default; no write), prints one line of what it
// measured inside the process:
//
//   build/bench_import --import-child=<file> [--threads=N (0: the cores it may use)] [--like=out.stl]
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/KxbatchOPTIONS.h"
#include "app/KxbatchRUN.h"
#include "app/KxcheckSUMMARY.h"
#include "app/KxfileTYPES.h"
#include "app/KxformatDESC.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxthreadPOOL.h"
#include "KxbenchUTIL.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTOPent.h"
#include "model/KxdbTYPES.h"
#include "platform/KxwideTEXT.h"
#include "program/KxfileREGISTRY.h"
#include "tessellation/KxtessKEEP.h"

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

// Processor time of the whole process so far (every thread, user and system), in ms.
double ProcessCpuMs()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    const auto ms = [](const timeval& t) {
        return 1000.0 * static_cast<double>(t.tv_sec) + t.tv_usec / 1000.0;
    };
    return ms(r.ru_utime) + ms(r.ru_stime);
}

// The cold import of one file in this fresh process, as "quorlin -console -i <file> -o <like>"
// imports it: the run's options applied, the import's meshes kept when the output is made of
// facets, a fresh model, the read with its conversion, preparation and merge, and the check
// summary; nothing is written. The pools are sized for the given cores (1: every pool inline; 0:
// the cores the process may run on, counted as the program counts them).
// Prints one line: "IMPORT ms=<wall> cpu_ms=<processor> base_kb=<peak before the import>
// peak_kb=<peak after it> entities=<top-level entities> status=<the read's status>
// threads=<threads at the end>". The peaks are the process's own (VmHWM): the maximum resident
// size the parent gets when the child ends (ru_maxrss) also counts the copy of the parent that the
// child was until its exec, so it never reads less than the parent's own size.
int RunImportChild(const std::string& file, const std::string& like, int threads)
{
    KxInstallProgramHooks();
    KxBenchSilence();
    KxSetCoreCount(threads);
    KxbatchOPTIONS options;
    options.inputFiles.push_back(KxUtf8ToU16(file));
    options.outputFile = KxUtf8ToU16(like);
    KxSetAnalyticFaceFilter(options.analyticFaceFilter);
    KxApplyBatchOptions(options, KxGetTransOptions());
    const KxformatDESC* output = KxFormatOf(KxGetFileType(options.outputFile));
    KxSetKeepImportMeshes(output && output->save.keepsCheckMeshes);
    const long baseKB = KxBenchStatusKB("VmHWM");

    const double c0 = ProcessCpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    auto model = std::make_unique<KxdbMODEL>(KxDefaultTypeNames());
    KxResetModelHolder(model.get());
    std::vector<KxrPTR<KxdbTOPent>> ents;
    const KxioRESULT read = KxReadBatchInput(*model, options.inputFiles.front(), {}, &ents);
    KxPutCheckSummary(KxGetMsgStream(), options.inputFiles.front(), read.checks);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = ProcessCpuMs() - c0;

    std::string status = KxU16ToUtf8(KxIoStatusText(read.status));
    std::replace(status.begin(), status.end(), ' ', '_');
    std::printf("IMPORT ms=%.3f cpu_ms=%.3f base_kb=%ld peak_kb=%ld entities=%zu status=%s threads=%ld\n", ms,
                cpu, baseKB, KxBenchStatusKB("VmHWM"), ents.size(), status.c_str(),
                KxBenchStatusKB("Threads"));
    std::fflush(stdout);
    // The process ends here: the model's teardown is no part of the import.
    _exit(KxReadGaveModelP(read) ? 0 : 1);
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

void PrintTable(const char* program, const std::vector<fs::path>& files)
{
    std::printf(
        "\n| file | one thread ms | pool ms | pool speed-up | added MB (pool) |\n|---|---|---|---|---|\n");
    for (const fs::path& f : files) {
        const Times t = Results()[f.string()];
        const double mb = ChildAddedMB(program, "pool", f);
        const std::string name = f.parent_path().filename().string() + "/" + f.filename().string();
        std::printf("| %s | %s | %s | %s | %s |\n", name.c_str(), Cell(t.ms[0]).c_str(),
                    Cell(t.ms[1]).c_str(), Ratio(t.ms[0], t.ms[1]).c_str(), Cell(mb).c_str());
    }
}

// The honest comparison with Open CASCADE is the peer script's: it runs this program's
// --import-child and the peer's read alternately, each in a fresh process. The options after
// --peer go to it as they are, with this program's path.
int RunPeer(int argc, char** argv)
{
    const std::string script = (fs::path(QUORLIN_SOURCE_DIR) / "tools/occt-import-bench.py").string();
    std::vector<std::string> args{"python3", script, "--bench=" + fs::canonical("/proc/self/exe").string()};
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) != "--peer")
            args.push_back(argv[i]);
    std::vector<char*> cargs;
    for (std::string& a : args)
        cargs.push_back(a.data());
    cargs.push_back(nullptr);
    std::fflush(stdout);
    execvp("python3", cargs.data());
    std::perror("bench_import: python3");
    return 1;
}

int Main(int argc, char** argv)
{
    constexpr std::string_view kChild = "--peak-child=";
    if (argc == 2 && std::string_view(argv[1]).starts_with(kChild))
        return RunPeakChild(std::string(std::string_view(argv[1]).substr(kChild.size())));
    std::string importChild, like = "out.qrn";
    int threads = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--peer")
            return RunPeer(argc, argv);
        if (a.starts_with("--import-child="))
            importChild = a.substr(15);
        else if (a.starts_with("--like="))
            like = a.substr(7);
        else if (a.starts_with("--threads="))
            threads = std::max(std::atoi(argv[i] + 10), 0);
    }
    if (!importChild.empty())
        return RunImportChild(importChild, like, threads);
    benchmark::Initialize(&argc, argv);
    int repeat = 3;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a.starts_with("--repeat="))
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
    PrintTable(argv[0], files);
    return 0;
}

} // namespace kx_bench_import

int main(int argc, char** argv)
{
    return kx_bench_import::Main(argc, argv);
}
