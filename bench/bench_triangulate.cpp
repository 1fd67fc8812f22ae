// Timing of the polygon triangulation kernel: polygons and triangles per second
// for polygons of 1k to 100k points (a convex circle, a wobbling circle with a
// reflex corner at about every other point, and a comb of deep teeth).
#include "tessellation/KxmeshBUILDER.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace
{

using Polygon = std::vector<std::pair<double, double>>;

Polygon Circle(int n)
{
    Polygon p;
    for (int i = 0; i < n; ++i) {
        const double a = 6.283185307179586 * i / n;
        p.emplace_back(std::cos(a), std::sin(a));
    }
    return p;
}

// A circle whose radius wobbles by up to three point spacings.
Polygon NoisyCircle(int n)
{
    std::mt19937 rng(12345);
    const double spacing = 6.283185307179586 / n;
    std::uniform_real_distribution<double> r(1.0 - 3 * spacing, 1.0 + 3 * spacing);
    Polygon p;
    for (int i = 0; i < n; ++i) {
        const double a = 6.283185307179586 * i / n, rad = r(rng);
        p.emplace_back(rad * std::cos(a), rad * std::sin(a));
    }
    return p;
}

// Teeth of four points each, over a base side sampled at every unit (as a
// trimming loop would be).
Polygon Comb(int n)
{
    const int teeth = std::max(1, (n - 2) / 6);
    Polygon p;
    for (int i = 0; i < 2 * teeth; ++i)
        p.emplace_back(i, 0.0);
    p.emplace_back(2.0 * teeth, 0.0);
    for (int t = teeth - 1; t >= 0; --t) {
        p.emplace_back(2.0 * t + 2, 3);
        p.emplace_back(2.0 * t + 1, 3);
        p.emplace_back(2.0 * t + 1, 1);
        p.emplace_back(2.0 * t, 1);
    }
    return p;
}

void Run(benchmark::State& state, const Polygon& poly)
{
    KxmeshBUILDER b;
    size_t triangles = 0;
    for (auto _ : state) {
        b.Reset();
        for (const auto& [u, v] : poly)
            b.AddPoint(u, v);
        b.Triangulate();
        size_t t = 0;
        for (const auto& ring : b.Rings())
            t += ring.size() - 2;
        triangles += t;
        benchmark::DoNotOptimize(t);
    }
    state.counters["polygons/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["triangles/s"] =
        benchmark::Counter(static_cast<double>(triangles), benchmark::Counter::kIsRate);
}

void BM_TriangulateCircle(benchmark::State& state)
{
    Run(state, Circle(static_cast<int>(state.range(0))));
}
void BM_TriangulateNoisyCircle(benchmark::State& state)
{
    Run(state, NoisyCircle(static_cast<int>(state.range(0))));
}
void BM_TriangulateComb(benchmark::State& state)
{
    Run(state, Comb(static_cast<int>(state.range(0))));
}

BENCHMARK(BM_TriangulateCircle)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TriangulateNoisyCircle)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TriangulateComb)->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
