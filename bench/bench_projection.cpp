// Points projected per second onto a B-spline surface and a B-spline curve.
#include "geometry/KxcrvPROJECT.h"
#include "geometry/KxsrfPROJECT.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxrCOUNT.h"
#include "foundation/Kxtolerances.h"

#include <benchmark/benchmark.h>

#include <cfloat>
#include <cmath>
#include <vector>

namespace
{

// A bicubic surface over [0, 1]^2 with (n + 1)^2 control points on a wavy sheet.
KxgeomBSPLsrf* MakeSurface(int n, bool rational)
{
    // The knot loops need n >= d. With a smaller n the run of zeros and the run of ones would
    // overlap.
    const int d = 3;
    auto* s = new KxgeomBSPLsrf(n, n, d, d, !rational, {}, false, false, 0);
    // Both directions get the same clamped knots: d + 1 zeros, evenly spaced inner knots and d + 1
    // ones, n + d + 2 in all. For n = 7 the inner knots are 0.2, 0.4, 0.6 and 0.8. Each edit
    // object ends with its pass of the loop, before the control points are written.
    for (int dir = 0; dir < 2; ++dir) {
        KxgeomBSPLsrf::KnotEDIT edit(*s, dir);
        KxbsplKNOTS& k = edit.Record();
        for (int i = 0; i <= d; ++i) {
            k.knots[i] = 0.0;
            k.knots[n + 1 + i] = 1.0;
        }
        for (int i = d + 1; i <= n; ++i)
            k.knots[i] = double(i - d) / (n - d + 1);
    }
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            double* p = s->Ctlpt(i, j);
            // The weights stay between 0.8 and 1.2, so they are positive. The coordinates are
            // stored already multiplied by w, and dividing by it gives the same control points as
            // in the non-rational case.
            const double w = rational ? 1.0 + 0.2 * std::sin(i + 2 * j) : 1.0;
            p[0] = double(i) / n * w;
            p[1] = double(j) / n * w;
            p[2] = 0.15 * std::sin(0.9 * i) * std::cos(0.7 * j) * w;
            if (rational)
                p[3] = w;
        }
    // The caller takes over the raw pointer; the benchmarks here put it straight into a KxrPTR.
    return s;
}

// Targets scattered over and around the surface.
std::vector<double> Targets(int count)
{
    std::vector<double> t;
    for (int i = 0; i < count; ++i) {
        // The fractional parts scatter the targets without a random generator, so each run sees
        // the same points. Target 1 has a = 0.618 and b = 0.414, giving x = 0.642 and y = 0.397.
        // Since x and y run from -0.1 to 1.1, some targets fall outside the sheet's edges.
        const double a = std::fmod(0.618034 * i, 1.0), b = std::fmod(0.414214 * i, 1.0);
        t.insert(t.end(), {-0.1 + 1.2 * a, -0.1 + 1.2 * b, 0.4 * std::sin(7.0 * i)});
    }
    return t;
}

void BM_ProjectPtToSrf(benchmark::State& state)
{
    KxrPTR<KxgeomBSPLsrf> srf(MakeSurface(int(state.range(0)), state.range(1) != 0));
    const std::vector<double> targets = Targets(256);
    Kxtolerances tol;
    size_t i = 0;
    for (auto _ : state) {
        double uv[2], pt[3], dist = 0;
        // Cycles through the targets, three doubles apiece. The 256 must match the count given to
        // Targets, or the index could run past the array.
        benchmark::DoNotOptimize(KxProjectPtToSrf(*srf, &targets[3 * (i++ % 256)], uv, pt, dist, tol));
        benchmark::DoNotOptimize(dist);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
// The pairs are n and the rational flag, so the first two runs differ only in the weights.
BENCHMARK(BM_ProjectPtToSrf)->Args({7, 0})->Args({7, 1})->Args({20, 0});

// Refinement from a start near the answer (as a march along a curve does).
void BM_ProjectPtToSrfFrom(benchmark::State& state)
{
    KxrPTR<KxgeomBSPLsrf> srf(MakeSurface(int(state.range(0)), false));
    const std::vector<double> targets = Targets(256);
    std::vector<double> starts;
    Kxtolerances tol;
    // The full projections that supply the starts run before the timed loop and don't count in the
    // result.
    for (int i = 0; i < 256; ++i) {
        double uv[2], pt[3], dist = 0;
        KxProjectPtToSrf(*srf, &targets[3 * size_t(i)], uv, pt, dist, tol);
        // Moves the answer by 0.02 in each parameter, clamped to the surface's domain: (0.99,
        // 0.01) becomes (1, 0).
        starts.insert(starts.end(), {std::fmin(uv[0] + 0.02, 1.0), std::fmax(uv[1] - 0.02, 0.0)});
    }
    size_t i = 0;
    for (auto _ : state) {
        const size_t k = i++ % 256;
        // uv is refilled from starts each time, so whatever a call leaves in it can't serve as the
        // start of a later one.
        double uv[2] = {starts[2 * k], starts[2 * k + 1]}, pt[3], dist = DBL_MAX;
        benchmark::DoNotOptimize(KxProjectPtToSrfFrom(*srf, &targets[3 * k], uv, pt, dist, tol));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ProjectPtToSrfFrom)->Arg(7)->Arg(20);

void BM_ProjectPtToCrv(benchmark::State& state)
{
    const int n = int(state.range(0)), d = 3;
    KxrPTR<KxgeomBSPLcrv> crv(new KxgeomBSPLcrv(n, d, true, false, {}, KxgeomBSPLcrv::FORM_GENERAL));
    {
        KxgeomBSPLcrv::KnotEDIT k(*crv);
        for (int i = 0; i <= d; ++i) {
            k[i] = 0.0;
            k[n + 1 + i] = 1.0;
        }
        for (int i = d + 1; i <= n; ++i)
            k[i] = double(i - d) / (n - d + 1);
    }
    // The control points follow a helix of radius 1 that turns 0.3 radians and rises 0.1 per
    // point. With n = 40 it makes nearly two turns and reaches z = 4.
    for (int i = 0; i <= n; ++i) {
        double* p = crv->Ctlpt(i);
        p[0] = std::cos(0.3 * i);
        p[1] = std::sin(0.3 * i);
        p[2] = 0.1 * i;
    }
    const std::vector<double> targets = Targets(256);
    Kxtolerances tol;
    size_t i = 0;
    for (auto _ : state) {
        double t = 0, pt[3], dist = 0;
        benchmark::DoNotOptimize(KxProjectPtToCrv(*crv, &targets[3 * (i++ % 256)], t, pt, dist, tol));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ProjectPtToCrv)->Arg(10)->Arg(40);

} // namespace

// Defines main, so this source must be linked as a program of its own, apart from other benchmark
// sources that do the same.
BENCHMARK_MAIN();
