// Welding of polygon meshes: the largest STL file of the shared corpus (../shared/corpus/stl, by
// size) read as the STL reader does, made indexed (KxIdxFromRecords) and welded
// (KxIdxWeldedCopy at a tenth of its shortest edge); and a generated wavy grid of 200000 and
// 2000000 triangles held as records, each facet with its own corners. Reports facets per second
// (items_per_second). Without the corpus the corpus benchmark says so on standard error.
#include "translators/stl/KxstlLN.h"
#include "translators/stl/KxstlREAD.h"
#include "foundation/KxmsgSTREAM.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxdbTYPES.h"
#include "platform/KxwideTEXT.h"
#include "tessellation/KxidxMESH.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

namespace
{

namespace fs = std::filesystem;

const fs::path kStlCorpus = (fs::path(QUORLIN_SOURCE_DIR) / "../shared/corpus/stl").lexically_normal();

fs::path LargestStl()
{
    fs::path best;
    uintmax_t size = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(kStlCorpus, ec))
        if (e.is_regular_file() && e.path().extension() == ".stl" && e.file_size() > size) {
            size = e.file_size();
            best = e.path();
        }
    return best;
}

void BM_WeldCorpusStl(benchmark::State& state)
{
    const fs::path path = LargestStl();
    if (path.empty()) {
        std::fprintf(stderr, "[ CORPUS   ] bench_weld: %s is absent; nothing to weld\n", kStlCorpus.c_str());
        state.SkipWithError("no STL corpus");
        return;
    }
    std::ostringstream quiet;
    KxmsgSTREAM stream(&quiet);
    const KxmsgREDIRECT to(&stream);
    KxdbMODEL model(KxDefaultTypeNames());
    bool empty = false;
    KxdbPOLYGON* mesh = KxStlReadMesh(KxGlobalIoContext(), model, KxUtf8ToU16(path.string()), empty);
    if (!mesh) {
        state.SkipWithError("the STL file was not read");
        return;
    }
    KxidxFACETS idx;
    if (mesh->IndexedP())
        idx = mesh->IdxFacets();
    else
        KxIdxFromRecords(idx, mesh->FacetRecs());
    int64_t facets = 0;
    for (auto _ : state) {
        auto w = KxIdxWeldedCopy(idx, -1);
        benchmark::DoNotOptimize(w.get());
        facets += idx.Count();
    }
    state.SetItemsProcessed(facets);
    state.SetLabel(path.filename().string());
}
BENCHMARK(BM_WeldCorpusStl)->Unit(benchmark::kMillisecond);

// range(0): triangles of the generated grid (two a cell), held as records; the weld merges the
// six corners that meet at each inner grid point.
void BM_WeldGridRecords(benchmark::State& state)
{
    const int32_t side = int32_t(std::sqrt(double(state.range(0)) / 2.0));
    KxrecFACETS rec;
    rec.SetMerge(1, 0.0);
    auto z = [](int i, int j) { return 0.1 * std::sin(0.05 * i) * std::cos(0.03 * j); };
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j) {
            const double a[3] = {double(i), double(j), z(i, j)}, b[3] = {i + 1.0, double(j), z(i + 1, j)},
                         c[3] = {i + 1.0, j + 1.0, z(i + 1, j + 1)}, d[3] = {double(i), j + 1.0, z(i, j + 1)};
            const double t1[9] = {a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]};
            const double t2[9] = {a[0], a[1], a[2], c[0], c[1], c[2], d[0], d[1], d[2]};
            rec.Store().AddFacet(t1, 3, nullptr);
            rec.Store().AddFacet(t2, 3, nullptr);
        }
    int64_t facets = 0;
    for (auto _ : state) {
        KxidxFACETS idx;
        KxIdxFromRecords(idx, rec);
        auto w = KxIdxWeldedCopy(idx, 1e-3);
        benchmark::DoNotOptimize(w.get());
        facets += rec.Count();
    }
    state.SetItemsProcessed(facets);
}
BENCHMARK(BM_WeldGridRecords)->Arg(200000)->Arg(2000000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
