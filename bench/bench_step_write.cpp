// Writing speed of the IGES and STEP writers on real models: the corpus's ansys_TutorialBoard.stp
// (or the file QUORLIN_BENCH_WRITE_FILE names) read once as the batch translator reads it, then
// written again and again as STEP (AP214 and AP203) and as IGES (trimmed surfaces, and closed
// bodies as 186) into a file, as the batch translator writes it; the larger corpus models are
// written as IGES both ways too. The memory a write adds is measured in a fresh process (this
// program started again with --peak-child=<stage>): the peak resident size the write adds over
// the resident size after reading, and the processor time of the write alone.
// tools/write-peer-bench.py runs the same stages beside Open CASCADE's writers.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/KxbatchRUN.h"
#include "app/KxtransOPTIONS.h"
#include "KxbenchUTIL.h"
#include "foundation/KxmsgSTREAM.h"
#include "translators/iges/KxigesEXPORT.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTOPent.h"
#include "model/KxdbTYPES.h"
#include "platform/KxwideTEXT.h"
#include "program/KxfileREGISTRY.h"
#include "translators/step/KxstepWRITE.h"

namespace
{

namespace fs = std::filesystem;

const fs::path kWriteCorpus = fs::path(QUORLIN_SOURCE_DIR) / "../shared/corpus";

// The model the stages write: the board, or the file QUORLIN_BENCH_WRITE_FILE names.
fs::path BoardPath()
{
    const char* file = std::getenv("QUORLIN_BENCH_WRITE_FILE");
    return file && *file ? fs::path(file) : kWriteCorpus / "step/ansys_TutorialBoard.stp";
}

// A file read as the batch translator reads it, once; null when it is absent or unreadable.
KxdbMODEL* ReadModel(const fs::path& path)
{
    static std::map<fs::path, std::unique_ptr<KxdbMODEL>> models;
    auto [it, added] = models.try_emplace(path);
    if (added && fs::exists(path)) {
        KxBenchSilence();
        KxInstallProgramHooks();
        auto m = std::make_unique<KxdbMODEL>(KxDefaultTypeNames());
        std::vector<KxrPTR<KxdbTOPent>> ents;
        if (KxReadGaveModelP(KxReadBatchInput(*m, KxUtf8ToU16(path.string()), {}, &ents)))
            it->second = std::move(m);
    }
    return it->second.get();
}

KxdbMODEL* Board()
{
    return ReadModel(BoardPath());
}

fs::path Target(const char* name)
{
    return fs::temp_directory_path() / (std::string("qr_bench_write_") + std::to_string(::getpid()) + name);
}

// One write of the model: "stp" AP214, "stp203" AP203, "igs" trimmed surfaces, "igs186" solids.
bool WriteOnce(KxdbMODEL& model, std::string_view kind, const fs::path& target)
{
    const std::u16string path = KxUtf8ToU16(target.string());
    if (kind == "stp" || kind == "stp203") {
        KxstepWRITEoptions o = KxStepWriteOptions();
        o.protocol = kind == "stp" ? 214 : 203;
        return KxStepWriteFile(KxGlobalIoContext(), model, nullptr, path, false, o).OkP();
    }
    KxGetTransOptions().IgesSolidsOut = kind == "igs186" ? 1 : 0;
    return KxIgesExportFile(model, nullptr, path, false);
}

void WriteBench(benchmark::State& state, KxdbMODEL* model, const char* kind, const char* suffix)
{
    if (!model) {
        state.SkipWithError("corpus file absent or unreadable");
        return;
    }
    KxBenchSilence();
    const fs::path target = Target(suffix);
    for (auto _ : state)
        if (!WriteOnce(*model, kind, target)) {
            state.SkipWithError("the write failed");
            break;
        }
    std::error_code ec;
    const auto bytes = fs::file_size(target, ec);
    if (!ec) {
        state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
        state.counters["file_MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
    }
    fs::remove(target, ec);
}

void WriteBench(benchmark::State& state, const char* kind, const char* suffix)
{
    WriteBench(state, Board(), kind, suffix);
}

void BM_WriteStepAp214(benchmark::State& state)
{
    WriteBench(state, "stp", ".stp");
}
BENCHMARK(BM_WriteStepAp214)->Unit(benchmark::kMillisecond);

void BM_WriteStepAp203(benchmark::State& state)
{
    WriteBench(state, "stp203", ".stp");
}
BENCHMARK(BM_WriteStepAp203)->Unit(benchmark::kMillisecond);

void BM_WriteIges(benchmark::State& state)
{
    WriteBench(state, "igs", ".igs");
}
BENCHMARK(BM_WriteIges)->Unit(benchmark::kMillisecond);

void BM_WriteIgesSolids(benchmark::State& state)
{
    WriteBench(state, "igs186", ".igs");
}
BENCHMARK(BM_WriteIgesSolids)->Unit(benchmark::kMillisecond);

// The larger corpus models, written as trimmed surfaces and as 186 solids.
const char* const kLarger[] = {
    "step/kicad_L_CommonMode_Toroid_Bourns_8100.step",
    "step/cadex_nist_ctc_02_asme1_ap242-1.stp",
    "step/adapy_Ventilator.stp",
};

void BM_WriteIgesLarger(benchmark::State& state)
{
    const fs::path file = kWriteCorpus / kLarger[state.range(0)];
    state.SetLabel(file.filename().string() + (state.range(1) ? " 186" : " 144"));
    WriteBench(state, ReadModel(file), state.range(1) ? "igs186" : "igs", ".igs");
}
BENCHMARK(BM_WriteIgesLarger)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

// ---- peak memory and processor time, each stage in a process of its own

double ProcessSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// A child reads the board and writes it once in the stage's kind: it prints the peak resident
// size of the read in kB, the peak the write adds (the peak reset through /proc/self/clear_refs
// before it, less the resident size then), the processor seconds of the write and the peak of
// the whole run in kB.
int RunPeakChild(const std::string& stage)
{
    KxdbMODEL* model = Board();
    if (!model)
        return 1;
    const long readPeak = KxBenchStatusKB("VmHWM");
    if (std::ofstream reset("/proc/self/clear_refs"); reset)
        reset << "5";
    const long before = KxBenchStatusKB("VmRSS");
    const fs::path target = Target(stage == "stp" || stage == "stp203" ? ".stp" : ".igs");
    const double start = ProcessSeconds();
    const bool ok = WriteOnce(*model, stage, target);
    const double seconds = ProcessSeconds() - start;
    const long added = KxBenchStatusKB("VmHWM") - before;
    std::error_code ec;
    fs::remove(target, ec);
    if (!ok)
        return 1;
    std::printf("%ld %ld %.6f %ld\n", readPeak, added, seconds, std::max(readPeak, before + added));
    return 0;
}

struct ChildRUN {
    double readMB = -1, addedMB = 0, seconds = 0;
};

ChildRUN RunChild(const char* stage)
{
    std::string out;
    if (!KxBenchRunChild("bench_step_write", stage, out))
        return {};
    ChildRUN r;
    long readKB = 0, addedKB = 0;
    if (std::sscanf(out.c_str(), "%ld %ld %lf", &readKB, &addedKB, &r.seconds) != 3 || readKB <= 0)
        return {};
    r.readMB = static_cast<double>(readKB) / 1024.0;
    r.addedMB = static_cast<double>(std::max(addedKB, 0L)) / 1024.0;
    return r;
}

// Each stage in a fresh process: "stp" AP214, "igs" trimmed surfaces.
void BM_WritePeakMemory(benchmark::State& state)
{
    if (!fs::exists(BoardPath())) {
        state.SkipWithError("STEP corpus file absent");
        return;
    }
    ChildRUN stp, igs;
    for (auto _ : state) {
        stp = RunChild("stp");
        igs = RunChild("igs");
    }
    if (stp.readMB < 0 || igs.readMB < 0) {
        state.SkipWithError("a measuring process failed");
        return;
    }
    state.counters["read_peak_MB"] = stp.readMB;
    state.counters["step_added_MB"] = stp.addedMB;
    state.counters["iges_added_MB"] = igs.addedMB;
    state.counters["step_write_s"] = stp.seconds;
    state.counters["iges_write_s"] = igs.seconds;
}
BENCHMARK(BM_WritePeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    return KxBenchMain(argc, argv, RunPeakChild);
}
