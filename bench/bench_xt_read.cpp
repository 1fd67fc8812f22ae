// Parasolid XT reading speed on a large generated text file: a sheet body's worth of topology
// repeated into 200000 points, lines and vertices with reals of full precision (about 15 MB), read
// into a node table and resolved (records per second, MB/s).
#include <benchmark/benchmark.h>

#include "KxbenchUTIL.h"
#include "foundation/KxmsgSTREAM.h"
#include "translators/xt/KxxtMODEL.h"

#include <cstdio>
#include <sstream>
#include <string>

namespace
{

std::string LargeFile(int groups)
{
    std::string text = "**END_OF_HEADER*****\nT51 : TRANSMIT FILE created by modeller version 130012317 "
                       "SCH_1000230_100040 ";
    char record[256];
    int index = 1;
    for (int g = 0; g < groups; ++g) {
        const int point = index++, line = index++, vertex = index++;
        const double x = g * 0.001234567890123, y = 1.0 / (g + 1), z = -g * 3.14159265358979;
        std::snprintf(record, sizeof record, "29 %d %d 0 %d 0 0 %.15g %.15g %.15g \n", point, point, vertex,
                      x, y, z);
        text += record;
        std::snprintf(record, sizeof record, "30 %d %d 0 0 0 0 0 +%.15g %.15g %.15g 0 0 1 \n", line, line, x,
                      y, z);
        text += record;
        std::snprintf(record, sizeof record, "18 %d %d 0 0 0 0 %d ?0 \n", vertex, vertex, point);
        text += record;
    }
    text += "1 0 \n";
    return text;
}

void BM_XtReadText(benchmark::State& state)
{
    KxBenchSilence();
    const std::string text = LargeFile(static_cast<int>(state.range(0)));
    int64_t records = 0;
    for (auto _ : state) {
        std::istringstream in(text, std::ios::binary);
        KxxtMODEL model;
        if (!KxXtReadStream(KxGlobalIoContext(), model, in, static_cast<int64_t>(text.size()), false,
                            KxpsLoadSchemaSet())) {
            state.SkipWithError("the generated file was not read");
            break;
        }
        records += model.Count() - 1;
    }
    state.counters["records/s"] =
        benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

BENCHMARK(BM_XtReadText)->Arg(200000 / 3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
