// STEP reading speed on a real file (the corpus's ansys_TutorialBoard.stp, 1.6 MB): the line
// reader alone (statement by statement, MB/s), and the whole parse into a reading model
// (instances per second, MB/s, the model's heap and the process's peak memory), and the
// conversion of its curves and surfaces into model geometry, and the whole import: the file read
// and converted into model entities (bodies with shared edges), and then merged into the model as
// the batch translator does it (bodies prepared for display), and the import's orientation of
// every closed body's shells by signed volume on its own. Peak memory is measured in a fresh
// process for each reader (this program started again with --peak-child=<stage>): the peak
// resident size of that process (VmHWM), beside that of the same program reading nothing, so that
// other readers can be measured the same way.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/KxbatchRUN.h"
#include "app/KxpendingNAMES.h"
#include "KxbenchUTIL.h"
#include "foundation/KxmsgSTREAM.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "import/KxbodyORIENT.h"
#include "foundation/KxgeomBOX.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTOPent.h"
#include "model/KxdbTYPES.h"
#include "platform/KxwideTEXT.h"
#include "program/KxfileREGISTRY.h"
#include "translators/step/KxstepIMPORT.h"
#include "translators/step/KxstepGEOM.h"
#include "translators/step/KxstepLN.h"
#include "foundation/KxthreadPOOL.h"
#include "translators/step/KxstepMODEL.h"
#include "translators/step/KxstepSTRETCH.h"

namespace
{

namespace fs = std::filesystem;

const fs::path kFile = fs::path(QUORLIN_SOURCE_DIR) / "../shared/corpus/step/ansys_TutorialBoard.stp";

const std::string& FileText()
{
    static const std::string text = [] {
        std::ifstream in(kFile, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }();
    return text;
}

bool Silence()
{
    KxBenchSilence();
    return true;
}

void BM_StepLexer(benchmark::State& state)
{
    if (FileText().empty()) {
        state.SkipWithError("STEP corpus file absent");
        return;
    }
    Silence();
    int64_t statements = 0;
    for (auto _ : state) {
        std::istringstream in(FileText());
        KxstepLN ln(&in, nullptr, KxGlobalIoContext().messages);
        ln.ReadLine();
        while (!ln.EndOfInputP()) {
            ln.SkipToSemicolon();
            ++statements;
        }
        benchmark::DoNotOptimize(statements);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(FileText().size()));
}
BENCHMARK(BM_StepLexer)->Unit(benchmark::kMillisecond);

// What the reader does alone before the stretches go to the pool: the cut places (strings and
// comments passed over) and the line counts, over the whole file.
void BM_StepFindStretches(benchmark::State& state)
{
    if (FileText().empty()) {
        state.SkipWithError("STEP corpus file absent");
        return;
    }
    const std::string_view text = FileText();
    int64_t lines = 0;
    for (auto _ : state) {
        KxstepCUTTER cutter(text, 0, KxStepStretchBytes(text.size()));
        size_t begin = 0;
        for (KxstepCUT cut; cutter.Next(cut); begin = cut.next)
            lines += KxStepCountLines(text, begin, cut.next);
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_StepFindStretches)->Unit(benchmark::kMillisecond);

// The DATA section's pass by the benchmark's argument: 0 as the file's size decides, 1 in one
// pass, 2 in stretches on the thread pool.
KxstepDATApass PassArg(const benchmark::State& state)
{
    switch (state.range(0)) {
    case 1:
        return KxstepDATApass::Serial;
    case 2:
        return KxstepDATApass::Stretches;
    default:
        return KxstepDATApass::BySize;
    }
}

void BM_StepReadModel(benchmark::State& state)
{
    if (FileText().empty()) {
        state.SkipWithError("STEP corpus file absent");
        return;
    }
    Silence();
    int64_t instances = 0;
    double heapMB = 0;
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        std::istringstream in(FileText());
        KxstepMODEL model;
        model.SetDataPass(PassArg(state));
        model.ReadFile(KxGlobalIoContext(), in, u"board.stp",
                       KxStepEstimateFromTail(static_cast<int64_t>(FileText().size()), ""),
                       static_cast<int64_t>(FileText().size()));
        if (model.ErrorP()) {
            state.SkipWithError("the file did not parse");
            return;
        }
        instances = model.InstanceCount();
        heapMB = static_cast<double>(mallinfo2().uordblks - before) / (1024.0 * 1024.0);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(FileText().size()));
    state.counters["instances/s"] =
        benchmark::Counter(static_cast<double>(instances) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    state.counters["instances"] = static_cast<double>(instances);
    state.counters["model_heap_MB"] = heapMB;
}
BENCHMARK(BM_StepReadModel)->ArgName("pass")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The same from the file on disk, as the import reads it (estimate, stream, parse, link).
void BM_StepReadFile(benchmark::State& state)
{
    if (FileText().empty()) {
        state.SkipWithError("STEP corpus file absent");
        return;
    }
    Silence();
    int64_t instances = 0;
    for (auto _ : state) {
        std::ifstream in(kFile, std::ios::binary);
        KxstepMODEL model;
        model.SetDataPass(PassArg(state));
        model.ReadFile(KxGlobalIoContext(), in, u"board.stp",
                       KxStepEstimateEntityCount(kFile, KxGlobalIoContext().progress),
                       static_cast<int64_t>(FileText().size()));
        instances = model.InstanceCount();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(FileText().size()));
    state.counters["instances/s"] =
        benchmark::Counter(static_cast<double>(instances) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StepReadFile)->ArgName("pass")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Every curve and surface of the parsed file converted into model geometry (the parse is not
// timed); planes are built over a fixed box, as a face's loops would give it.
void BM_StepConvertGeometry(benchmark::State& state)
{
    if (FileText().empty()) {
        state.SkipWithError("STEP corpus file absent");
        return;
    }
    Silence();
    std::istringstream in(FileText());
    KxstepMODEL model;
    model.ReadFile(KxGlobalIoContext(), in, u"board.stp",
                   KxStepEstimateFromTail(static_cast<int64_t>(FileText().size()), ""),
                   static_cast<int64_t>(FileText().size()));
    std::vector<KxstepAent*> items;
    model.ForEachInstance([&](int32_t, KxstepAent* e) {
        if (KxStepGeometryKind(*e) != 0)
            items.push_back(e);
    });
    KxgeomBOX box;
    const double lo[3] = {-100, -100, -100}, hi[3] = {100, 100, 100};
    box.AddPt(lo);
    box.AddPt(hi);
    int64_t made = 0;
    for (auto _ : state) {
        made = 0;
        for (KxstepAent* e : items)
            made += KxStepGeometryKind(*e) == 1 ? KxStepCurveToBsplFull(e, model, true) != nullptr
                                                : KxStepSurfaceToBspl(KxGlobalIoContext().messages, e, model,
                                                                      {}, box, false) != nullptr;
        benchmark::DoNotOptimize(made);
    }
    state.counters["items/s"] =
        benchmark::Counter(static_cast<double>(items.size()) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    state.counters["items"] = static_cast<double>(items.size());
    state.counters["made"] = static_cast<double>(made);
}
BENCHMARK(BM_StepConvertGeometry)->Unit(benchmark::kMillisecond);

// Every thread pool inline (as on a machine of one core) while in scope, or the pools on the
// machine's cores.
struct CoreCountSCOPE {
    explicit CoreCountSCOPE(bool inlineOnly) { KxSetCoreCount(inlineOnly ? 1 : 0); }
    ~CoreCountSCOPE() { KxSetCoreCount(0); }
    CoreCountSCOPE(const CoreCountSCOPE&) = delete;
    CoreCountSCOPE& operator=(const CoreCountSCOPE&) = delete;
};

// The parsed file converted into model entities (the parse is not timed). Argument 1: every
// thread pool inline, as on a machine of one core; 0: the pools on the machine's cores.
void BM_StepConvertToModel(benchmark::State& state)
{
    if (FileText().empty()) {
        state.SkipWithError("STEP corpus file absent");
        return;
    }
    Silence();
    const CoreCountSCOPE cores(state.range(0) == 1);
    int64_t made = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto reading = std::make_unique<KxstepMODEL>();
        {
            std::istringstream in(FileText());
            reading->ReadFile(KxGlobalIoContext(), in, u"board.stp",
                              KxStepEstimateFromTail(static_cast<int64_t>(FileText().size()), ""),
                              static_cast<int64_t>(FileText().size()));
        }
        auto model = std::make_unique<KxdbMODEL>(KxDefaultTypeNames());
        state.ResumeTiming();
        KxpendingNAMES names;
        KxstepENTlist list;
        KxStepImport(KxGlobalIoContext(), *model, *reading, list, &names);
        made = static_cast<int64_t>(list.size());
        benchmark::DoNotOptimize(made);
    }
    state.counters["entities"] = static_cast<double>(made);
}
BENCHMARK(BM_StepConvertToModel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Time to a converted model: the file read, converted and merged into a fresh model as the batch
// translator does it (the bodies prepared for display on the way). Argument 1: every thread pool
// inline, as on a machine of one core; 0: the pools on the machine's cores.
void BM_StepImportToModel(benchmark::State& state)
{
    if (FileText().empty()) {
        state.SkipWithError("STEP corpus file absent");
        return;
    }
    Silence();
    KxInstallProgramHooks();
    const CoreCountSCOPE cores(state.range(0) == 1);
    const std::u16string path = KxUtf8ToU16(kFile.string());
    int64_t made = 0;
    for (auto _ : state) {
        KxdbMODEL model(KxDefaultTypeNames());
        std::vector<KxrPTR<KxdbTOPent>> ents;
        if (!KxReadGaveModelP(KxReadBatchInput(model, path, {}, &ents))) {
            state.SkipWithError("the file could not be imported");
            return;
        }
        made = static_cast<int64_t>(ents.size());
        benchmark::DoNotOptimize(made);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(FileText().size()));
    state.counters["entities"] = static_cast<double>(made);
}
BENCHMARK(BM_StepImportToModel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The shells of every imported closed body turned outward by signed volume, as each import does
// it: a mesh of the body and its integral per shell, over the file's 222 bodies.
void BM_StepOrientByVolume(benchmark::State& state)
{
    if (FileText().empty()) {
        state.SkipWithError("STEP corpus file absent");
        return;
    }
    Silence();
    KxInstallProgramHooks();
    KxdbMODEL model(KxDefaultTypeNames());
    std::vector<KxrPTR<KxdbTOPent>> ents;
    if (!KxReadGaveModelP(KxReadBatchInput(model, KxUtf8ToU16(kFile.string()), {}, &ents))) {
        state.SkipWithError("the file could not be imported");
        return;
    }
    std::vector<KxdbBODY*> bodies;
    for (const KxrPTR<KxdbTOPent>& e : ents)
        if (auto* b = dynamic_cast<KxdbBODY*>(e.get()))
            bodies.push_back(b);
    int64_t oriented = 0;
    for (auto _ : state) {
        oriented = 0;
        for (KxdbBODY* b : bodies)
            oriented += KxOrientShellsByVolume(*b, true) ? 1 : 0;
        benchmark::DoNotOptimize(oriented);
    }
    state.counters["bodies"] = static_cast<double>(bodies.size());
    state.counters["oriented"] = static_cast<double>(oriented);
}
BENCHMARK(BM_StepOrientByVolume)->Unit(benchmark::kMillisecond);

// ---- peak memory, each stage in a process of its own

// The stages a child process runs once: nothing, the parse into a reading model, the whole import
// into a model. It prints its peak resident size in kB (the kernel's count for this program image,
// which starts afresh at exec; getrusage would also count the spawning process's image).
int RunPeakChild(const std::string& stage)
{
    Silence();
    bool ok = stage == "none";
    if (stage == "parse") {
        std::ifstream in(kFile, std::ios::binary);
        KxstepMODEL model;
        model.ReadFile(KxGlobalIoContext(), in, u"board.stp",
                       KxStepEstimateEntityCount(kFile, KxGlobalIoContext().progress),
                       static_cast<int64_t>(fs::file_size(kFile)));
        ok = model.InstanceCount() > 0;
    } else if (stage == "import") {
        KxInstallProgramHooks();
        KxdbMODEL model(KxDefaultTypeNames());
        std::vector<KxrPTR<KxdbTOPent>> ents;
        ok = KxReadGaveModelP(KxReadBatchInput(model, KxUtf8ToU16(kFile.string()), {}, &ents)) &&
             !ents.empty();
    }
    if (!ok)
        return 1;
    std::printf("%ld\n", KxBenchStatusKB("VmHWM"));
    return 0;
}

// Peak resident size of this program run again for one stage, in MB; negative when the run failed.
double ChildPeakMB(const char* stage)
{
    std::string out;
    if (!KxBenchRunChild("bench_step_read", stage, out))
        return -1.0;
    const long kb = std::strtol(out.c_str(), nullptr, 10);
    return kb > 0 ? static_cast<double>(kb) / 1024.0 : -1.0;
}

void BM_StepPeakMemory(benchmark::State& state)
{
    if (FileText().empty()) {
        state.SkipWithError("STEP corpus file absent");
        return;
    }
    double none = 0, parse = 0, import = 0;
    for (auto _ : state) {
        none = ChildPeakMB("none");
        parse = ChildPeakMB("parse");
        import = ChildPeakMB("import");
    }
    if (none < 0 || parse < 0 || import < 0) {
        state.SkipWithError("a measuring process failed");
        return;
    }
    state.counters["empty_process_MB"] = none;
    state.counters["parse_peak_MB"] = parse;
    state.counters["import_peak_MB"] = import;
}
BENCHMARK(BM_StepPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    return KxBenchMain(argc, argv, RunPeakChild);
}
