// IGES reading speed on the largest IGES file of the shared corpus: the whole file read into a
// reading context (records, directory and parameter sections, entity objects), and the whole
// import (read and converted into a model). Reports bytes of file per second (MB/s) and entities
// per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/KxmsgSTREAM.h"
#include "app/KxpendingNAMES.h"
#include "translators/iges/KxigesMODEL.h"
#include "translators/iges/KxigesIMPORT.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTOPent.h"

namespace
{
namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(QUORLIN_SOURCE_DIR) / "../shared/corpus/iges";

fs::path LargestFile()
{
    fs::path best;
    std::uintmax_t size = 0;
    if (!fs::is_directory(kCorpus))
        return best;
    for (const auto& e : fs::directory_iterator(kCorpus)) {
        const std::string ext = e.path().extension().string();
        if ((ext == ".igs" || ext == ".iges" || ext == ".IGS" || ext == ".IGES") && e.file_size() > size) {
            size = e.file_size();
            best = e.path();
        }
    }
    return best;
}

// Reads the largest corpus file into a context per iteration, converted into a model when
// asked; reports bytes and entities of the file per second.
void RunIges(benchmark::State& state, bool convert)
{
    const fs::path path = LargestFile();
    if (path.empty()) {
        state.SkipWithError("IGES corpus absent");
        return;
    }
    std::ifstream file(path, std::ios::binary);
    std::stringstream buffer;
    buffer << file.rdbuf();
    const std::string text = buffer.str();
    std::ostringstream sink;
    KxGetMsgStream() = KxmsgSTREAM(&sink);
    int64_t entities = 0;
    for (auto _ : state) {
        std::istringstream in(text);
        KxigesMODEL ctx{KxGlobalIoContext()};
        ctx.inputSize = static_cast<int64_t>(text.size());
        KxIgesReadStream(ctx, in, path.u16string(), 512);
        entities += ctx.CountEnts();
        benchmark::DoNotOptimize(ctx.TableSize());
        if (convert) {
            KxdbMODEL model;
            KxpendingNAMES names;
            std::vector<KxrPTR<KxdbTOPent>> ents;
            KxIgesImport(ctx.io, model, ctx, names, ents);
            benchmark::DoNotOptimize(ents.size());
        }
        sink.str({});
    }
    KxResetMsgStream();
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    state.counters["entities/s"] =
        benchmark::Counter(static_cast<double>(entities), benchmark::Counter::kIsRate);
    state.SetLabel(path.filename().string());
}

void BM_IgesRead(benchmark::State& state)
{
    RunIges(state, false);
}
BENCHMARK(BM_IgesRead)->Unit(benchmark::kMillisecond);

// The same file read and converted into a fresh model (trimmed surfaces into faces with their
// loops): the whole import.
void BM_IgesImport(benchmark::State& state)
{
    RunIges(state, true);
}
BENCHMARK(BM_IgesImport)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
