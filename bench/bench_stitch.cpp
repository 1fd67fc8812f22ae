// The stitcher at scale: a square grid of n x n one-face bodies (1024 and 4096 faces) sewn into
// one body by the automatic driver, on one thread and on all of them (the engine's pool works in
// parallel above 4000 one-sided edges). Reports faces per second (items_per_second).
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxthreadPOOL.h"
#include "foundation/Kxtolerances.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "stitch/Kxstitcher.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <vector>

namespace
{

std::vector<KxdbTOPent*> Grid(KxdbMODEL& model, int n)
{
    std::vector<KxdbTOPent*> out;
    const double u[3] = {1, 0, 0}, v[3] = {0, 1, 0};
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double o[3] = {double(i), double(j), 0.0};
            KxrPTR<KxgeomBSPLsrf> srf = KxgeomBSPLsrf::MakeRectangle(o, 1.0, u, 1.0, v);
            KxrPTR<KxdbFACE> face = KxdbFACE::NewFromSrf(srf.get(), KxGetTolerances(), model.NameTable());
            out.push_back(new KxdbBODY(face.get(), &model));
        }
    return out;
}

// range(0): grid side; range(1): 1 for one thread, 0 for every core.
void BM_StitchGrid(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    KxSetCoreCount(state.range(1) == 1 ? 1 : 0);
    std::ostringstream quiet;
    KxmsgSTREAM stream(&quiet);
    const KxmsgREDIRECT to(&stream);
    for (auto _ : state) {
        state.PauseTiming();
        auto model = std::make_unique<KxdbMODEL>();
        const std::vector<KxdbTOPent*> ents = Grid(*model, n);
        state.ResumeTiming();
        auto st = std::make_unique<Kxstitcher>(ents, nullptr, true, KxGetTolerances(), nullptr);
        int32_t total = 0, before = 0, after = 0;
        KxRunStitch(st, total, before, after, KxGetTolerances());
        st.reset();
        benchmark::DoNotOptimize(after);
        state.PauseTiming();
        model.reset();
        quiet.str("");
        state.ResumeTiming();
    }
    KxSetCoreCount(0);
    state.SetItemsProcessed(state.iterations() * int64_t(n) * n);
}
BENCHMARK(BM_StitchGrid)
    ->ArgsProduct({{32, 64}, {1, 0}})
    ->ArgNames({"side", "oneThread"})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
