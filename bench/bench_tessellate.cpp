// Timing of the export tessellation of bodies: a quilt of 50 x 50 biquadratic
// B-spline faces, each bulging between straight shared edges, meshed to a chord
// accuracy of 1/1000 of a face's side; triangles per second on one thread and
// on all threads.
#include "foundation/Kxtolerances.h"
#include "tessellation/KxtessEXPORT.h"
#include "foundation/KxthreadPOOL.h"
#include "tessellation/tests/KxtestPOLYBODY.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

std::unique_ptr<kxtest::PolyBody> Quilt(int n)
{
    std::vector<kxtest::P3> corners;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            corners.push_back({double(i), double(j), 0.0});
    auto b = std::make_unique<kxtest::PolyBody>(corners);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const int a = j * (n + 1) + i;
            b->Face({a, a + 1, a + n + 2, a + n + 1}, {}, false, (i + j) % 2 == 0 ? 0.3 : -0.2);
        }
    return b;
}

void BM_TessellateQuilt(benchmark::State& state)
{
    const bool parallel = state.range(0) != 0;
    const int n = 50;
    const std::unique_ptr<kxtest::PolyBody> quilt = Quilt(n);
    Kxtolerances tol;
    const KxtessACCURACY acc{1e-3, 0.0};
    size_t triangles = 0;
    for (auto _ : state) {
        const auto t = KxTessBodyForExport(*quilt->body, double(n), tol, acc, parallel);
        triangles += t->TriangleCount();
        benchmark::DoNotOptimize(t.get());
    }
    state.counters["faces"] = double(n * n);
    state.counters["threads"] = parallel ? double(KxPoolThreadMax(KxCoreCount())) : 1.0;
    state.counters["triangles/s"] = benchmark::Counter(double(triangles), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_TessellateQuilt)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("parallel")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
