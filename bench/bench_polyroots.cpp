// Timing of the polynomial root finders and the box and segment kernels that the
// curve and surface searches call in their inner loops.
#include "foundation/KxgeomBOX.h"
#include "foundation/KxgeomPRIM.h"
#include "foundation/KxpolySOLVE.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{

// Coefficients (leading first) of the product of (x - r).
std::vector<double> FromRoots(const std::vector<double>& roots)
{
    // Starts from the constant polynomial 1, which is also the result for an empty list, and
    // multiplies in one factor (x - r) per root. The roots -3, 0.5, 1, 4 give 1 3, then 1 2.5
    // -1.5, then 1 1.5 -4 1.5, and finally 1 -2.5 -10 17.5 -6.
    std::vector<double> c{1.0};
    for (double r : roots) {
        // Each old coefficient feeds two new ones, so the product is built in a second array.
        // Updating c in place would overwrite values still to be read.
        std::vector<double> next(c.size() + 1, 0.0);
        for (std::size_t i = 0; i < c.size(); ++i) {
            next[i] += c[i];
            next[i + 1] -= r * c[i];
        }
        c = next;
    }
    return c;
}

void BM_SolveQuadratic(benchmark::State& state)
{
    double x1, x2;
    int kind;
    double c = 2.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(KxSolveQuadratic(1.0, -3.0, c, 1e-10, &x1, &x2, &kind, 0.0));
        benchmark::DoNotOptimize(x1);
        // Makes the compiler assume that memory is read and written here, so stores made through
        // the output pointers can't be dropped as unused.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SolveQuadratic);

void BM_SolveCubic(benchmark::State& state)
{
    double r[3];
    for (auto _ : state) {
        // With the leading coefficient first this is (x - 1)(x - 2)(x - 3).
        benchmark::DoNotOptimize(KxSolveCubic(1.0, -6.0, 11.0, -6.0, r, 11.0));
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_SolveCubic);

void BM_SolveQuartic(benchmark::State& state)
{
    const auto c = FromRoots({-3, 0.5, 1, 4});
    double r[4];
    for (auto _ : state) {
        benchmark::DoNotOptimize(KxSolveQuartic(c[0], c[1], c[2], c[3], c[4], 16.0, r));
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_SolveQuartic);

void BM_CubicRootsInInterval(benchmark::State& state)
{
    // The three roots are distinct and lie inside the interval 0 to 1 passed below, so r needs its
    // full three places.
    const auto c = FromRoots({0.1, 0.35, 0.9});
    double r[3];
    for (auto _ : state) {
        benchmark::DoNotOptimize(KxCubicRootsInInterval(c.data(), 0.0, 1.0, r, 0.0));
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_CubicRootsInInterval);

void BM_QuarticRootsInInterval(benchmark::State& state)
{
    const auto c = FromRoots({0.2, 0.4, 0.6, 0.8});
    double r[4];
    for (auto _ : state) {
        benchmark::DoNotOptimize(KxQuarticRootsInInterval(c.data(), 0.0, 1.0, r));
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_QuarticRootsInInterval);

// Degree 5 to 9 with all roots in [0, 1] (the resultants of implicit cubics ask
// for degrees 7 and 9).
void BM_PolyRootsInInterval(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    std::vector<double> roots;
    // Spreads the roots evenly at the middles of n equal cells, which keeps them distinct and off
    // both interval ends. For n = 5 they are 0.1, 0.3, 0.5, 0.7 and 0.9.
    for (int i = 0; i < n; ++i)
        roots.push_back((i + 0.5) / n);
    const auto c = FromRoots(roots);
    // A polynomial of degree n has at most n real roots, so n places are enough.
    std::vector<double> r(static_cast<std::size_t>(n));
    for (auto _ : state) {
        benchmark::DoNotOptimize(KxPolyRootsInInterval(n, c.data(), 0.0, 1.0, r.data()));
        benchmark::DoNotOptimize(r.data());
    }
}
BENCHMARK(BM_PolyRootsInInterval)->DenseRange(5, 9, 2);

void BM_ConicPairIntersect(benchmark::State& state)
{
    const double A[6] = {1, 0, 1, 0, 0, -1};
    const double B[6] = {1, 0.2, 2, -2, 0.1, 0};
    double pairs[2 * KxCONIC_PAIRS_MAX];
    for (auto _ : state) {
        benchmark::DoNotOptimize(KxConicPairIntersect(A, B, -2, 2, pairs));
        benchmark::DoNotOptimize(pairs);
    }
}
BENCHMARK(BM_ConicPairIntersect);

void BM_SegSegClosest(benchmark::State& state)
{
    // Segment PQ lies in the plane z = 0 and RS in z = 1. Seen along z they cross near x = 0.106,
    // y = 0.055, so the closest points are inside both segments, at distance 1.
    const double P[3] = {-1, 0, 0}, Q[3] = {1, 0.1, 0}, R[3] = {0, -1, 1}, S[3] = {0.2, 1, 1};
    double u, v, dist;
    for (auto _ : state) {
        benchmark::DoNotOptimize(KxSegSegClosest(P, Q, R, S, 1e-10, &u, &v, &dist));
        benchmark::DoNotOptimize(dist);
    }
}
BENCHMARK(BM_SegSegClosest);

void BM_BoxLineClip(benchmark::State& state)
{
    KxgeomBOX box(3);
    const double lo[3] = {0, 0, 0}, hi[3] = {1, 2, 3};
    box.AddPt(lo);
    box.AddPt(hi);
    // For points O + t * d, x stays within the box for t from 1 to 2. The y and z limits are
    // wider, about -0.6 to 3.4 and -0.29 to 4, so x alone decides the clip.
    const double O[3] = {-1, 0.3, 0.2}, d[3] = {1, 0.5, 0.7};
    double range[2];
    for (auto _ : state) {
        box.LineClip(range, O, d);
        benchmark::DoNotOptimize(range);
    }
}
BENCHMARK(BM_BoxLineClip);

} // namespace

BENCHMARK_MAIN();
