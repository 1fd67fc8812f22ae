// Writing a large polygon mesh as VRML: a generated wavy grid of 200000 and 2000000 triangles
// held indexed (one point shared by the six triangles around it), written as VRML 2.0 and 1.0
// into a stream that only counts the bytes. Reports facets per second (items_per_second) and
// bytes per second.
#include "KxbenchUTIL.h"
#include "translators/vrml/KxvrmlWRITE.h"
#include "foundation/KxmsgSTREAM.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxdbTYPES.h"
#include "tessellation/KxidxMESH.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <ostream>
#include <sstream>
#include <streambuf>

namespace
{

// range(0): triangles of the grid (two a cell); range(1): the VRML version.
void BM_VrmlWriteGrid(benchmark::State& state)
{
    const int32_t side = int32_t(std::sqrt(double(state.range(0)) / 2.0));
    KxdbMODEL model(KxDefaultTypeNames());
    {
        KxrecFACETS rec;
        rec.SetMerge(1, 0.0);
        auto z = [](int i, int j) { return 0.1 * std::sin(0.05 * i) * std::cos(0.03 * j); };
        for (int i = 0; i < side; ++i)
            for (int j = 0; j < side; ++j) {
                const double a[3] = {double(i), double(j), z(i, j)}, b[3] = {i + 1.0, double(j), z(i + 1, j)},
                             c[3] = {i + 1.0, j + 1.0, z(i + 1, j + 1)},
                             d[3] = {double(i), j + 1.0, z(i, j + 1)};
                const double t1[9] = {a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]};
                const double t2[9] = {a[0], a[1], a[2], c[0], c[1], c[2], d[0], d[1], d[2]};
                rec.Store().AddFacet(t1, 3, nullptr);
                rec.Store().AddFacet(t2, 3, nullptr);
            }
        KxidxFACETS idx;
        KxIdxFromRecords(idx, rec);
        auto* mesh = new KxdbPOLYGON(&model, u"grid");
        mesh->SetIndexed(idx);
    }
    std::ostringstream quiet;
    KxmsgSTREAM stream(&quiet);
    const KxmsgREDIRECT to(&stream);
    KxvrmlOPTIONS options;
    options.version = int(state.range(1));
    int64_t facets = 0, bytes = 0;
    for (auto _ : state) {
        KxbenchCOUNTbuf buf;
        std::ostream out(&buf);
        KxvrmlWRITTEN written;
        if (KxVrmlWriteStream(KxGlobalIoContext(), out, model, nullptr, u"grid.wrl", options, &written) !=
            0) {
            state.SkipWithError("the mesh was not written");
            return;
        }
        facets += written.facets;
        bytes += buf.bytes;
    }
    state.SetItemsProcessed(facets);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_VrmlWriteGrid)
    ->Args({200000, 2})
    ->Args({2000000, 2})
    ->Args({200000, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
