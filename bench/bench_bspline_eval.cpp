// Curve and surface points and derivatives per second.
#include "geometry/KxbsplCRVeval.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxsrfGRIDeval.h"
#include "geometry/KxbdryLOOPS.h"
#include "geometry/KxbdrySRF.h"
#include "foundation/KxframeREC.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/Kxtolerances.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{

// A clamped curve of the given degree with n + 1 control points on a helix.
KxgeomBSPLcrv* MakeCurve(int degree, int n, bool rational)
{
    auto* c = new KxgeomBSPLcrv(n, degree, !rational, false, {}, KxgeomBSPLcrv::FORM_GENERAL);
    KxgeomBSPLcrv::KnotEDIT k(*c);
    for (int i = 0; i <= degree; ++i) {
        k[i] = 0.0;
        k[n + 1 + i] = 1.0;
    }
    for (int i = degree + 1; i <= n; ++i)
        k[i] = double(i - degree) / (n - degree + 1);
    for (int i = 0; i <= n; ++i) {
        double* p = c->Ctlpt(i);
        const double w = rational ? 1.0 + 0.25 * std::sin(i) : 1.0;
        p[0] = std::cos(0.3 * i) * w;
        p[1] = std::sin(0.3 * i) * w;
        p[2] = 0.1 * i * w;
        if (rational)
            p[3] = w;
    }
    return c;
}

KxgeomBSPLsrf* MakeSurface(int degree, int n, bool rational)
{
    auto* s = new KxgeomBSPLsrf(n, n, degree, degree, !rational, {}, false, false, 0);
    for (int dir = 0; dir < 2; ++dir) {
        KxgeomBSPLsrf::KnotEDIT edit(*s, dir);
        KxbsplKNOTS* kv = &edit.Record();
        for (int i = 0; i <= degree; ++i) {
            kv->knots[i] = 0.0;
            kv->knots[n + 1 + i] = 1.0;
        }
        for (int i = degree + 1; i <= n; ++i)
            kv->knots[i] = double(i - degree) / (n - degree + 1);
    }
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            double* p = s->Ctlpt(i, j);
            const double w = rational ? 1.0 + 0.2 * std::cos(i + j) : 1.0;
            p[0] = i * w;
            p[1] = j * w;
            p[2] = std::sin(0.5 * i) * std::cos(0.4 * j) * w;
            if (rational)
                p[3] = w;
        }
    return s;
}

constexpr int kSamples = 1024;

void BM_CurveEvalDerivs(benchmark::State& state)
{
    const int degree = int(state.range(0)), count = int(state.range(1));
    const bool rational = state.range(2) != 0;
    KxrPTR<KxgeomBSPLcrv> c(MakeCurve(degree, 60, rational));
    std::vector<double> out(3 * (count + 1));
    for (auto _ : state) {
        for (int i = 0; i < kSamples; ++i) {
            c->EvalDerivs(i / double(kSamples - 1), count, out.data(), false, false);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_CurveEvalDerivs)
    ->ArgNames({"degree", "derivs", "rational"})
    ->Args({3, 0, 0})
    ->Args({3, 2, 0})
    ->Args({3, 0, 1})
    ->Args({3, 2, 1})
    ->Args({3, 4, 1})
    ->Args({7, 2, 1});

void BM_CurveEvaluator(benchmark::State& state)
{
    const int degree = int(state.range(0)), count = int(state.range(1));
    KxrPTR<KxgeomBSPLcrv> c(MakeCurve(degree, 60, true));
    KxbsplCRVeval ev(c.get(), count, false);
    std::vector<double> out(3 * (count + 1));
    for (auto _ : state) {
        int hint = degree;
        for (int i = 0; i < kSamples; ++i) {
            const double t = i / double(kSamples - 1);
            ev.EvalDerivs(t, c->Knots().FindSpan(t, false, hint), out.data());
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_CurveEvaluator)->ArgNames({"degree", "derivs"})->Args({3, 0})->Args({3, 2})->Args({5, 2});

void BM_SurfaceEvalDerivs(benchmark::State& state)
{
    const int degree = int(state.range(0)), order = int(state.range(1));
    const bool rational = state.range(2) != 0;
    KxrPTR<KxgeomBSPLsrf> s(MakeSurface(degree, 20, rational));
    double out[18];
    for (auto _ : state) {
        for (int j = 0; j < 32; ++j)
            for (int i = 0; i < 32; ++i) {
                s->EvalDerivs(i / 31.0, j / 31.0, order, out, nullptr, false);
                benchmark::DoNotOptimize(out);
            }
    }
    state.SetItemsProcessed(state.iterations() * 32 * 32);
}
BENCHMARK(BM_SurfaceEvalDerivs)
    ->ArgNames({"degree", "order", "rational"})
    ->Args({3, 0, 0})
    ->Args({3, 1, 0})
    ->Args({3, 2, 0})
    ->Args({3, 2, 1})
    ->Args({5, 1, 1});

void BM_SurfaceNormal(benchmark::State& state)
{
    KxrPTR<KxgeomBSPLsrf> s(MakeSurface(3, 20, true));
    double p[3], n[3];
    int kind = 0;
    for (auto _ : state) {
        for (int j = 0; j < 32; ++j)
            for (int i = 0; i < 32; ++i) {
                s->UnitNormal(i / 31.0, j / 31.0, p, n, kind, nullptr);
                benchmark::DoNotOptimize(n);
            }
    }
    state.SetItemsProcessed(state.iterations() * 32 * 32);
}
BENCHMARK(BM_SurfaceNormal);

void BM_SurfaceGrid(benchmark::State& state)
{
    const int pts = int(state.range(0));
    KxrPTR<KxgeomBSPLsrf> s(MakeSurface(3, 20, true));
    std::vector<double> params(pts);
    for (int i = 0; i < pts; ++i)
        params[i] = i / double(pts - 1);
    const int lines[2] = {pts, pts}, ppl[2] = {pts, pts};
    const double* lp[2] = {params.data(), params.data()};
    std::vector<double> out(3 * 2 * pts * pts);
    for (auto _ : state) {
        KxsrfGRIDeval g(s.get());
        g.EvalGrid(lines, ppl, lp, lp, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 2 * pts * pts);
}
BENCHMARK(BM_SurfaceGrid)->Arg(8)->Arg(64);

// Degree elevation to the basis limit: a cubic of 10 control points and a
// degree-7 curve of 12 (argument: the starting degree).
void BM_ElevateTo99(benchmark::State& state)
{
    const int p = int(state.range(0));
    KxrPTR<KxgeomBSPLcrv> c(MakeCurve(p, p == 3 ? 9 : 11, true));
    for (auto _ : state) {
        KxrPTR<KxgeomBSPLcrv> up = c->ElevateDegree(99);
        benchmark::DoNotOptimize(up.get());
    }
}
BENCHMARK(BM_ElevateTo99)->Arg(3)->Arg(7)->Unit(benchmark::kMillisecond);

// The export approximation of an offset sphere (the whole turn, pole to pole).
void BM_OffsetSphereApprox(benchmark::State& state)
{
    Kxtolerances tol;
    const KxframeREC frame{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    KxrPTR<KxgeomBSPLsrf> base = KxSphereBsplSrfForBdry(frame, 10.0, KxbdryLOOPS{}, KxgeomBOX(3), tol);
    KxrPTR<KxbsplOFFSET> off(new KxbsplOFFSET(*base, 1.5));
    for (auto _ : state) {
        KxrPTR<KxgeomBSPLsrf> a = off->ApproxBspl(tol);
        benchmark::DoNotOptimize(a.get());
    }
}
BENCHMARK(BM_OffsetSphereApprox)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
