// ACIS write speed on a large generated model: an indexed grid mesh of 2 n^2 triangles on a
// wavy sheet, converted into a faceted body whose facets share their edges and vertices
// (KxDbToAcis) and saved as SAT text and as SAB binary (MB/s of the file written, facets/s).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "translators/acis/KxacisWRITE.h"
#include "app/KxfileTYPES.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxdbTYPES.h"
#include "model/KxidxFACETS.h"
#include "kernel/KxacisDOC.h"

namespace
{

std::unique_ptr<KxdbMODEL> GridModel(int n)
{
    auto model = std::make_unique<KxdbMODEL>(KxDefaultTypeNames());
    KxidxFACETS f;
    int32_t k = 0;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const double p[3] = {static_cast<double>(i), static_cast<double>(j),
                                 std::sin(0.1 * i) * std::cos(0.1 * j)};
            KxidxFACETS::SetPoint(f.Points(), 3, k++, p);
        }
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const int a = j * (n + 1) + i, b = a + 1, c = a + n + 2, d = a + n + 1;
            for (int v : {a, b, c, -1, a, c, d, -1})
                f.Indices().Append(v);
        }
    auto* mesh = new KxdbPOLYGON(model.get(), u"grid");
    mesh->SetIndexed(f);
    return model;
}

void BM_AcisWriteMesh(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const bool binary = state.range(1) != 0;
    std::unique_ptr<KxdbMODEL> model = GridModel(n);
    int64_t bytes = 0;
    for (auto _ : state) {
        KxacisDOC doc;
        KxAcisStartExportDoc(KxGlobalIoContext(), doc, 1.0, 2800);
        KxacisWRITTEN written;
        KxDbToAcis(KxGlobalIoContext(), doc, *model, nullptr, KxacisEXPORToptions{}, written);
        const std::string file = binary ? KxAcisSaveSab(doc) : KxAcisSaveSat(doc);
        bytes += static_cast<int64_t>(file.size());
        benchmark::DoNotOptimize(file.data());
    }
    state.SetBytesProcessed(bytes);
    state.SetItemsProcessed(state.iterations() * 2 * int64_t(n) * n);
    state.SetLabel(binary ? "SAB" : "SAT");
}

} // namespace

BENCHMARK(BM_AcisWriteMesh)
    ->Args({100, 0})
    ->Args({100, 1})
    ->Args({300, 0})
    ->Args({300, 1})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
