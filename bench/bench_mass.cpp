// Mass properties of a real solid: the exact volume of the corpus's calculix_halter.stp (one
// closed body of 105 faces), integrated over its trimmed faces to the accuracy the volume
// measure asks (computational accuracy x size³), with every face on the calling thread
// (argument 1) and with the faces on the thread pool over the machine's cores (argument 0). The
// volume and its centroid pass are timed apart; the meshing that builds the faces' parameter
// grids is part of every pass, as it is of every measure.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "KxbenchUTIL.h"
#include "app/KxbatchRUN.h"
#include "foundation/KxthreadPOOL.h"
#include "foundation/Kxtolerances.h"
#include "measure/KxmassPROPS.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "platform/KxwideTEXT.h"
#include "program/KxfileREGISTRY.h"

namespace
{

namespace fs = std::filesystem;

const fs::path kFile = fs::path(QUORLIN_SOURCE_DIR) / "../shared/corpus/step/calculix_halter.stp";

// The file read once as the batch translator reads it; its bodies.
struct Loaded {
    KxdbMODEL model{KxDefaultTypeNames()};
    std::vector<KxmassITEM> items;
    bool ok = false;
};

void Load(Loaded& l)
{
    std::error_code ec;
    if (!fs::exists(kFile, ec))
        return;
    KxBenchSilence();
    KxInstallProgramHooks();
    std::vector<KxrPTR<KxdbTOPent>> ents;
    if (!KxReadGaveModelP(KxReadBatchInput(l.model, KxUtf8ToU16(kFile.string()), {}, &ents)))
        return;
    for (const KxrPTR<KxdbTOPent>& e : ents)
        if (e->TypeCode() == KxdbTypeBody)
            l.items.push_back({e.get(), nullptr});
    l.ok = !l.items.empty();
}

Loaded& File()
{
    static Loaded loaded;
    static const bool once = (Load(loaded), true);
    (void)once;
    return loaded;
}

class CoreCountSCOPE
{
  public:
    explicit CoreCountSCOPE(bool inlineOnly) { KxSetCoreCount(inlineOnly ? 1 : 0); }
    ~CoreCountSCOPE() { KxSetCoreCount(0); }
    CoreCountSCOPE(const CoreCountSCOPE&) = delete;
    CoreCountSCOPE& operator=(const CoreCountSCOPE&) = delete;
};

// Argument 0: the kind (1 volume, 4 centroid); argument 1: 1 for one thread, 0 for all.
void BM_MassOfASolid(benchmark::State& state)
{
    Loaded& l = File();
    if (!l.ok) {
        state.SkipWithError("STEP corpus file absent or unreadable");
        return;
    }
    const int kind = int(state.range(0));
    const bool one = state.range(1) == 1;
    const CoreCountSCOPE cores(one);
    const Kxtolerances tol = KxGetTolerances();
    double volume = 0.0;
    for (auto _ : state) {
        const KxmassSUMS s = KxMassIntegrate(l.items, kind, tol, nullptr, nullptr, !one);
        volume = KxMassVolume(s);
        benchmark::DoNotOptimize(volume);
    }
    state.counters["volume"] = volume;
    KxmassSUMS counts;
    KxMassRefPoint(l.items, counts);
    state.counters["faces"] = double(counts.faces);
}
BENCHMARK(BM_MassOfASolid)
    ->ArgNames({"kind", "oneThread"})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({4, 1})
    ->Args({4, 0})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
