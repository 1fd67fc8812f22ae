// The hole finder at scale: a plate with a square grid of n x n through holes (2500 and 10000
// holes) built through the topology API, every hole found, recognised and described in mode 0
// (all holes, any axis). Reports holes per second (items_per_second).
#include "foundation/Kxtolerances.h"
#include "holes/KxholeFIND.h"
#include "holes/tests/KxholeFIXTURE.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{

std::unique_ptr<kxholetest::HoleBody> Plate(int n)
{
    auto b = std::make_unique<kxholetest::HoleBody>();
    const double pitch = 4.0, S = pitch * n / 2, H = 10;
    std::vector<KxdbEDGE*> top, bottom;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            kxholetest::ThroughHole(*b, -S + pitch * (i + 0.5), -S + pitch * (j + 0.5), 1.0, H, top, bottom);
    b->Plate(S, H, top, bottom);
    return b;
}

void BM_FindPlateHoles(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    std::unique_ptr<kxholetest::HoleBody> b = Plate(n);
    KxholeOPTIONS options;
    options.mode = KxholeOPTIONS::kAll;
    options.zAxisOnly = false;
    size_t found = 0;
    for (auto _ : state) {
        Kxtolerances tol;
        KxholeSET set;
        set.Build(*b->body, options, tol);
        found = set.holes.size();
        benchmark::DoNotOptimize(found);
    }
    if (found != size_t(n) * size_t(n))
        state.SkipWithError("not every hole was found");
    state.SetItemsProcessed(int64_t(state.iterations()) * n * n);
}

} // namespace

BENCHMARK(BM_FindPlateHoles)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
