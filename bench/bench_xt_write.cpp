// Writing a large model as a Parasolid XT text file: 1000 and 4000 solid cubes of planes and lines
// (copies of one read from a generated transmit file), built into a node model and written into a
// stream that only counts the bytes. Reports bodies per second (items_per_second) and MB/s.
#include "KxbenchUTIL.h"
#include "foundation/KxmsgSTREAM.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "translators/xt/KxxtWRITE.h"
#include "translators/xt/KxxtIMPORT.h"
#include "translators/xt/KxxtMODEL.h"
#include "translators/xt/tests/KxxtFIXTURE.h"

#include <benchmark/benchmark.h>

#include <ostream>
#include <sstream>
#include <streambuf>

namespace
{

// range(0): cubes in the model.
void BM_XtWriteCubes(benchmark::State& state)
{
    KxBenchSilence();
    KxdbMODEL model;
    std::vector<KxdbTOPent*> parts;
    {
        KxxtMODEL xt;
        if (!KxXtReadText(xt, KxXtCubeText(0.01)).ok) {
            state.SkipWithError("the cube was not read");
            return;
        }
        KxxtCONVERTcounts counts;
        std::vector<KxrPTR<KxdbTOPent>> made;
        KxXtImport(KxGlobalIoContext(), model, xt, made, counts);
        auto* cube = made.empty() ? nullptr : dynamic_cast<KxdbBODY*>(made[0].get());
        if (!cube) {
            state.SkipWithError("the cube was not converted");
            return;
        }
        parts.push_back(cube);
        for (int64_t k = 1; k < state.range(0); ++k)
            parts.push_back(new KxdbBODY(*cube, &model));
    }
    KxxtEXPORToptions options;
    int64_t bytes = 0;
    for (auto _ : state) {
        KxxtMODEL xt;
        KxxtWRITTEN written;
        KxbenchCOUNTbuf counter;
        std::ostream out(&counter);
        if (!KxXtBuildFromEntities(KxGlobalIoContext(), xt, model, parts, options, written) ||
            !KxXtWriteTextFile(KxGlobalIoContext(), xt, out, u"bench.x_t", options.version, options.env)) {
            state.SkipWithError("the model was not written");
            break;
        }
        bytes += counter.bytes;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    state.SetBytesProcessed(bytes);
}

BENCHMARK(BM_XtWriteCubes)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
