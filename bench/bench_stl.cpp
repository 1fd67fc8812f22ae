// STL reading and writing speed on a large generated binary file (two million
// facets, 100 MB) and a text file of its first 250000 facets. Reports bytes
// per second (MB/s) of file data; the binary read also reports the memory a
// read mesh holds per byte of the file (resident_per_file_byte).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "KxbenchUTIL.h"
#include "translators/stl/KxstlLN.h"
#include "translators/stl/KxstlREAD.h"
#include "foundation/KxmsgSTREAM.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "platform/KxwideTEXT.h"
#include "model/KxdbPOLYGON.h"

namespace
{

namespace fs = std::filesystem;

constexpr int32_t kFacets = 2000000;

// The constructor writes the whole binary file and the destructor deletes the folder, which also
// removes text.stl and out.stl that other functions put there.
struct BigFile {
    fs::path dir;
    fs::path path;
    int64_t bytes = 0;

    BigFile()
    {
        // The process id in the name keeps two runs at the same time from sharing a folder.
        dir = fs::temp_directory_path() / ("bench_stl_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        path = dir / "big.stl";
        std::ofstream out(path, std::ios::binary);
        std::string header(80, ' ');
        // The new text is exactly 14 characters, so the header keeps the 80 bytes the format
        // fixes.
        header.replace(0, 14, "generated mesh");
        out.write(header.data(), 80);
        // The count goes out in the machine's own byte order, which matches the format on a
        // little-endian host.
        out.write(reinterpret_cast<const char*>(&kFacets), 4);
        // A wavy grid of triangles.
        std::vector<char> rec(50 * 4096);
        int32_t written = 0;
        // Records go out in blocks of 4096 to save stream calls; 2000000 facets make 488 full
        // blocks and a last one of 1152.
        while (written < kFacets) {
            const int n = std::min(4096, kFacets - written);
            for (int i = 0; i < n; ++i) {
                const int k = written + i;
                // Facet k sits in a grid 2000 wide and 1000 high: k = 2001 gives x = 1, y = 1.
                const float x = float(k % 2000), y = float(k / 2000);
                // Normal first, then three corners. For x = 1, y = 1 they are (1, 1, 0.01), (2, 1,
                // 0.01) and (1, 2, 0.02); the normal stays (0, 0, 1) and is not computed from
                // them.
                const float v[12] = {0, 0, 1, x, y, 0.01f * x, x + 1, y, 0.01f * x, x, y + 1, 0.02f * y};
                std::memcpy(rec.data() + 50 * i, v, 48);
                // The two attribute bytes after the 48 bytes of floats complete the 50-byte
                // record.
                rec[size_t(50 * i + 48)] = rec[size_t(50 * i + 49)] = 0;
            }
            out.write(rec.data(), std::streamsize(50) * n);
            written += n;
        }
        // Closing flushes the stream first, so the size is the full 84 + 50 * 2000000 = 100000084
        // bytes.
        out.close();
        bytes = int64_t(fs::file_size(path));
    }
    ~BigFile() { fs::remove_all(dir); }
};

BigFile& File()
{
    // Built on the first call and shared by the benchmarks, so the file is generated once and
    // deleted at program exit.
    static BigFile f;
    return f;
}

// Resident memory of the process in bytes.
int64_t Resident()
{
    // The first two fields are total and resident size in pages. If the file cannot be opened,
    // resident stays 0 and so does the result.
    std::ifstream statm("/proc/self/statm");
    int64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * int64_t(::sysconf(_SC_PAGESIZE));
}

void Quiet()
{
    // Static because the stream is given its address and goes on using it after this function
    // returns.
    static KxbenchSILENT silent;
    KxGetMsgStream().SetLineMode(true);
    KxGetMsgStream().SetPane(&silent);
}

void BM_StlReadBinary(benchmark::State& state)
{
    Quiet();
    BigFile& f = File();
    const std::u16string path = KxUtf8ToU16(f.path.string());
    int64_t held = 0;
    for (auto _ : state) {
        // Taken before the model exists, while the second reading is made with the model still
        // alive, so the difference covers the mesh.
        const int64_t before = Resident();
        KxdbMODEL model(KxDefaultTypeNames());
        bool empty = false;
        KxdbPOLYGON* mesh = KxStlReadMesh(KxGlobalIoContext(), model, path, empty);
        if (!mesh || mesh->Count() != kFacets)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(mesh);
        // The largest growth is kept because a later pass can reuse memory the allocator held back
        // and so show less.
        held = std::max(held, Resident() - before);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * f.bytes);
    state.counters["resident_per_file_byte"] = double(held) / double(f.bytes);
}

// The text file: the first 250000 facets of the binary one.
const fs::path& TextFile()
{
    // The lambda runs once, on the first call; later calls return the stored path.
    static const fs::path path = [] {
        BigFile& f = File();
        KxdbMODEL model(KxDefaultTypeNames());
        bool empty = false;
        KxdbPOLYGON* mesh = KxStlReadMesh(KxGlobalIoContext(), model, KxUtf8ToU16(f.path.string()), empty);
        const fs::path out = f.dir / "text.stl";
        // The stream is local to the lambda, so it is flushed and closed before the path is handed
        // to a reader.
        std::ofstream os(out, std::ios::binary);
        KxstlLN w(KxGlobalIoContext(), nullptr, &os, false);
        w.WriteHeader(os, KxUtf8ToU16(out.string()));
        KxfacetITER it = mesh->Begin();
        for (int i = 0; i < 250000; ++i)
            if (const KxfacetREC* r = it.Next())
                w.WriteFacet(r->corner[0], r->corner[1], r->corner[2], r->normal, r->normal, r->normal);
        w.WriteEnd();
        return out;
    }();
    return path;
}

void BM_StlReadText(benchmark::State& state)
{
    Quiet();
    // Fetched before the loop, so generating the text file is not timed.
    const fs::path& text = TextFile();
    const std::u16string path = KxUtf8ToU16(text.string());
    for (auto _ : state) {
        KxdbMODEL model(KxDefaultTypeNames());
        bool empty = false;
        KxdbPOLYGON* mesh = KxStlReadMesh(KxGlobalIoContext(), model, path, empty);
        if (!mesh || mesh->Count() != 250000)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(mesh);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(text)));
}

// The mesh is read once outside the timed loop; each pass then writes all of it to the same
// out.stl, as binary or text.
void WriteAll(benchmark::State& state, bool binary)
{
    Quiet();
    BigFile& f = File();
    KxdbMODEL model(KxDefaultTypeNames());
    bool empty = false;
    KxdbPOLYGON* mesh = KxStlReadMesh(KxGlobalIoContext(), model, KxUtf8ToU16(f.path.string()), empty);
    if (!mesh) {
        state.SkipWithError("read failed");
        return;
    }
    const std::u16string out = KxUtf8ToU16((f.dir / "out.stl").string());
    int64_t bytes = 0;
    for (auto _ : state) {
        // Opening truncates the file, so each pass starts from an empty one.
        std::ofstream os(f.dir / "out.stl", std::ios::binary);
        KxstlLN w(KxGlobalIoContext(), nullptr, &os, binary);
        w.WriteHeader(os, out);
        KxfacetITER it = mesh->Begin();
        while (const KxfacetREC* r = it.Next())
            w.WriteFacet(r->corner[0], r->corner[1], r->corner[2], r->normal, r->normal, r->normal);
        w.WriteEnd();
        // Closed before its size is taken, or bytes still in the buffer would be missing from the
        // count; the flush is timed too.
        os.close();
        bytes += int64_t(fs::file_size(f.dir / "out.stl"));
    }
    state.SetBytesProcessed(bytes);
}

void BM_StlWriteBinary(benchmark::State& state)
{
    WriteAll(state, true);
}
void BM_StlWriteText(benchmark::State& state)
{
    WriteAll(state, false);
}

// The pass counts are fixed instead of chosen by the library, which bounds the run time on files
// this large.
BENCHMARK(BM_StlReadBinary)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StlReadText)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StlWriteBinary)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StlWriteText)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
