// Parasolid XT intersection curves: a cylinder of radius 1 cut by a plane tilted by 30 degrees,
// traced between the two surfaces from one vertex round to another (a quarter and three quarters
// of the ellipse) and fitted by cubics, as the reader does for each such edge (curves per second,
// fitted cubic segments per second).
#include <benchmark/benchmark.h>

#include "KxbenchUTIL.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "translators/xt/KxxtCURVE.h"
#include "translators/xt/KxxtENTITY.h"

#include <cmath>
#include <numbers>

namespace
{

void BM_XtIntersectionTrace(benchmark::State& state)
{
    KxBenchSilence();
    const double sweep = 0.5 * std::numbers::pi * static_cast<double>(state.range(0));
    KxxtCYLINDER cylinder;
    cylinder.pvec = {0, 0, 0};
    cylinder.axis = {0, 0, 1};
    cylinder.xAxis = {1, 0, 0};
    cylinder.radius = 1.0;
    KxxtPLANE plane;
    plane.pvec = {0, 0, 0};
    plane.normal = {0, -0.5, std::sqrt(3.0) / 2};
    plane.xAxis = {1, 0, 0};
    const auto at = [&](double t, double* p) {
        p[0] = std::cos(t);
        p[1] = std::sin(t);
        p[2] = 0.5 * p[1] / (std::sqrt(3.0) / 2);
    };
    KxxtCHART chart;
    for (int i = 0; i <= 8; ++i) {
        double p[3];
        at(sweep * i / 8, p);
        chart.points.insert(chart.points.end(), p, p + 3);
    }
    KxxtINTSECT ic;
    ic.surface[0].node = &cylinder;
    ic.surface[1].node = &plane;
    ic.chart.node = &chart;
    double a[3], b[3];
    at(0.0, a);
    at(sweep, b);
    int64_t curves = 0, segments = 0;
    for (auto _ : state) {
        KxrPTR<KxgeomBSPLcrv> crv = KxXtEdgeCurveToDb(ic, a, b, false);
        if (!crv) {
            state.SkipWithError("the intersection curve was not traced");
            break;
        }
        ++curves;
        segments += crv->N() / 3;
    }
    state.counters["curves/s"] = benchmark::Counter(static_cast<double>(curves), benchmark::Counter::kIsRate);
    state.counters["segments/s"] =
        benchmark::Counter(static_cast<double>(segments), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_XtIntersectionTrace)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
