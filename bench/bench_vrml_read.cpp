// Reading a large generated VRML 2.0 file: a wavy grid of n x n quadrilaterals in one
// IndexedFaceSet (n = 300 and 1000, 90000 and 1000000 faces) with the grid's points listed
// once, parsed and converted into one polygon mesh from memory. Reports faces per second
// (items_per_second) and the characters of the file (bytes_per_second). Reading nested Inline
// files (8 and 11 levels, each placing the next 4 times) from a temporary folder: placements
// per second.
#include "translators/vrml/KxvrmlREAD.h"
#include "foundation/KxmsgSTREAM.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxdbTYPES.h"
#include "platform/KxwideTEXT.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace
{

std::string GridFile(int n)
{
    std::ostringstream s;
    s << "#VRML V2.0 utf8\nShape {\n appearance Appearance { material Material { diffuseColor 0.2 0.4 0.6 } "
         "}\n"
         " geometry IndexedFaceSet {\n  coord Coordinate { point [\n";
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            s << "   " << i * 0.5 << ' ' << j * 0.5 << ' ' << std::sin(i * 0.1) * std::cos(j * 0.1) << ",\n";
    s << "  ] }\n  coordIndex [\n";
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const int a = j * (n + 1) + i;
            s << "   " << a << ", " << a + 1 << ", " << a + n + 2 << ", " << a + n + 1 << ", -1,\n";
        }
    s << "  ]\n }\n}\n";
    return s.str();
}

void BM_ReadVrmlGrid(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string text = GridFile(n);
    KxResetMsgStream();
    int64_t faces = 0;
    for (auto _ : state) {
        KxdbMODEL model{KxDefaultTypeNames()};
        std::istringstream in(text);
        std::vector<KxrPTR<KxdbTOPent>> out;
        KxVrmlReadStream(KxGlobalIoContext(), model, in, u"grid.wrl", out, {});
        if (out.size() != 1) {
            state.SkipWithError("the grid did not give one mesh");
            break;
        }
        faces += static_cast<KxdbPOLYGON*>(out[0].get())->Count();
        out.clear();
    }
    state.SetItemsProcessed(faces);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

BENCHMARK(BM_ReadVrmlGrid)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);

// Files l0.wrl ... l<n>.wrl in dir: each but the last places the next four times along x, the
// last holds a box.
void WriteNestedInlines(const std::filesystem::path& dir, int n)
{
    std::ofstream(dir / ("l" + std::to_string(n) + ".wrl"))
        << "#VRML V2.0 utf8\nShape { geometry Box { } }\n";
    for (int k = 0; k < n; ++k) {
        std::ofstream out(dir / ("l" + std::to_string(k) + ".wrl"));
        out << "#VRML V2.0 utf8\n";
        for (int i = 0; i < 4; ++i)
            out << "Transform { translation " << i << " 0 0 children Inline { url \"l" << k + 1
                << ".wrl\" } }\n";
    }
}

void BM_ReadNestedInlines(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    std::string tmpl = (std::filesystem::temp_directory_path() / "qr_bench_inline_XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path dir(tmpl);
    WriteNestedInlines(dir, n);
    KxResetMsgStream();
    const std::u16string top = KxUtf8ToU16((dir / "l0.wrl").string());
    for (auto _ : state) {
        KxdbMODEL model{KxDefaultTypeNames()};
        std::vector<KxrPTR<KxdbTOPent>> out;
        if (!KxVrmlReadEntities(KxGlobalIoContext(), model, top, out, {})) {
            state.SkipWithError("the nested files did not read");
            break;
        }
        out.clear();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) << (2 * n));
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

BENCHMARK(BM_ReadNestedInlines)->Arg(8)->Arg(11)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
