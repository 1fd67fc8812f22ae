// Hot kernels of the transform and linear-algebra layer: transform products,
// point and normal transformation, inversion, kind resolution, in-place
// transposition and the tridiagonal and band solvers.
#include "foundation/KxlinALG.h"
#include "foundation/KxvecMATH.h"
#include "foundation/KxviewMATRIX.h"

#include <benchmark/benchmark.h>

#include <numeric>
#include <vector>

namespace
{

KxviewMATRIX Placement()
{
    // The axis has unit length: 0.2304 + 0.36 + 0.4096 = 1.
    const double P[3] = {1, 2, 3}, axis[3] = {0.48, 0.6, 0.64};
    KxviewMATRIX r(P, axis, 0.7);
    // This changes one element of the array directly; kind is not touched here.
    r.m[12] += 10;
    return r;
}

void BM_TransformProduct(benchmark::State& state)
{
    const KxviewMATRIX a = Placement();
    const KxviewMATRIX b(0.3, 2);
    KxviewMATRIX c;
    for (auto _ : state) {
        KxMatrixMultiply(4, 4, 4, a.m, b.m, c.m);
        // Marking c.m as used and then clobbering memory forces the product to be stored on each
        // pass, though nothing reads it.
        benchmark::DoNotOptimize(c.m);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TransformProduct);

void BM_XformPtsPlain(benchmark::State& state)
{
    const KxviewMATRIX a = Placement();
    const int n = static_cast<int>(state.range(0));
    std::vector<double> pts(static_cast<size_t>(3 * n));
    std::iota(pts.begin(), pts.end(), 0.0);
    for (auto _ : state) {
        // The points are transformed in place, so each pass works on the output of the one before.
        a.XformPts(pts.data(), n, 3, true, true);
        benchmark::DoNotOptimize(pts.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_XformPtsPlain)->Arg(16)->Arg(1024);

void BM_XformPtsHomogeneous(benchmark::State& state)
{
    const KxviewMATRIX a = Placement();
    const int n = static_cast<int>(state.range(0));
    // Four doubles per point against three in the plain case, although the dimension passed is
    // still 3: 1024 points take 4096 doubles.
    std::vector<double> pts(static_cast<size_t>(4 * n), 1.0);
    for (auto _ : state) {
        a.XformPts(pts.data(), n, 3, false, false);
        benchmark::DoNotOptimize(pts.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_XformPtsHomogeneous)->Arg(1024);

void BM_XformPt(benchmark::State& state)
{
    const KxviewMATRIX a = Placement();
    // Declared outside the loop, so the result of one call is the input of the next.
    double p[3] = {1, 2, 3};
    for (auto _ : state) {
        a.XformPt(p);
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_XformPt);

void BM_XformNormal(benchmark::State& state)
{
    // With unequal scale factors a normal does not transform like a direction between points: it
    // needs the inverse transpose to stay perpendicular.
    const KxviewMATRIX a(KxSCALE, 1, 2, 3);
    for (auto _ : state) {
        // Set again on each pass, so each call gets the same unit vector (0.36 + 0.64 = 1).
        double n[3] = {0.6, 0.8, 0};
        benchmark::DoNotOptimize(a.XformNormal(n));
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_XformNormal);

void BM_Invert4x4(benchmark::State& state)
{
    const KxviewMATRIX a = Placement();
    for (auto _ : state) {
        double inv[16];
        // The identity is the right-hand side that the call turns into the inverse, so it must be
        // restored before each pass.
        KxIdentityMatrix(4, inv);
        benchmark::DoNotOptimize(KxInvertMatrix(4, a.m, 4, inv));
        benchmark::DoNotOptimize(inv);
    }
}
BENCHMARK(BM_Invert4x4);

void BM_KindResolution(benchmark::State& state)
{
    KxviewMATRIX a = Placement();
    for (auto _ : state) {
        // Without this reset, passes after the first could answer from the kind already stored and
        // the resolution would not be timed.
        a.kind = KxviewMATRIX::KIND_UNKNOWN;
        benchmark::DoNotOptimize(a.RigidOrUniformP());
    }
}
BENCHMARK(BM_KindResolution);

void BM_TransposeInPlace(benchmark::State& state)
{
    // The net is not square: 5 rows give 12 columns of 4 doubles each, 240 in all.
    const int rows = static_cast<int>(state.range(0)), cols = rows + 7;
    std::vector<double> net(static_cast<size_t>(rows * cols * 4));
    std::iota(net.begin(), net.end(), 0.0);
    for (auto _ : state) {
        // The second call swaps the dimensions and restores the first layout, so each pass starts
        // alike and times two transpositions.
        KxTransposeInPlace(net.data(), cols, rows, 4);
        KxTransposeInPlace(net.data(), rows, cols, 4);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TransposeInPlace)->Arg(5)->Arg(60);

void BM_TridiagSolve(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    // n diagonal entries and 2(n - 1) beside them make 3n - 2, or 190 for n = 64; B holds three
    // values per row.
    std::vector<double> a(static_cast<size_t>(3 * n - 2)), B(static_cast<size_t>(3 * n));
    for (auto _ : state) {
        // Matrix and right-hand sides are refilled on each pass because the decomposition and the
        // solve work in place; the filling is timed too. The diagonal 4 outweighs its neighbours'
        // sum of 2, which keeps elimination stable.
        for (int i = 0; i < n; ++i) {
            a[KxTridiagIndex(i, i)] = 4;
            // The last row has no neighbour after it, and writing one would run past the end of a.
            if (i + 1 < n)
                a[KxTridiagIndex(i + 1, i)] = a[KxTridiagIndex(i, i + 1)] = 1;
        }
        std::fill(B.begin(), B.end(), 6.0);
        KxTridiagDecompose(n, a.data());
        benchmark::DoNotOptimize(KxTridiagSolve(n, a.data(), B.data(), 3));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TridiagSolve)->Arg(64)->Arg(1024);

void BM_BandSolve(benchmark::State& state)
{
    // A row stores lower + 1 + upper = 7 entries, so step must change with either width.
    const int n = static_cast<int>(state.range(0)), lower = 3, upper = 3, step = 7;
    std::vector<double> band(static_cast<size_t>(n * step)), B(static_cast<size_t>(3 * n));
    for (auto _ : state) {
        // Row i starts at i * step with its diagonal at offset lower. There 10 exceeds the 6 ones
        // around it, so the matrix is diagonally dominant.
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < step; ++k)
                band[static_cast<size_t>(i * step + k)] = k == lower ? 10.0 : 1.0;
        std::fill(B.begin(), B.end(), 1.0);
        // upper is passed before lower here and in the solve; both are 3, so a swap would not show
        // in this benchmark.
        KxBandDecompose(step, n, upper, lower, band.data());
        benchmark::DoNotOptimize(KxBandSolve(step, n, upper, lower, band.data(), 3, B.data()));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BandSolve)->Arg(64)->Arg(1024);

void BM_PolylineTangents(benchmark::State& state)
{
    const int n = 1024;
    std::vector<double> pts(static_cast<size_t>(3 * n)), out(pts.size());
    // x grows by 1 per point, so no two points coincide, while y jumps through 0, 1, 4, 9, 16, 8,
    // 2 and so on. The largest square, 1023 * 1023, fits an int.
    for (int i = 0; i < n; ++i) {
        pts[3 * i] = i;
        pts[3 * i + 1] = (i * i) % 17;
        pts[3 * i + 2] = 0;
    }
    for (auto _ : state) {
        KxPolylineTangents(pts.data(), n, 3, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PolylineTangents);

} // namespace

BENCHMARK_MAIN();
