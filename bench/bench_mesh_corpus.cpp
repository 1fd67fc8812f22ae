// The export tessellation of whole real models: every STEP and IGES file of the shared corpus
// (../shared/corpus/step, ../shared/corpus/iges) is imported once as the batch translator does it
// (not timed), and then each of its bodies and free surfaces is meshed as the STL export meshes it,
// at the default (the model's own fineness) and at chords of 1/1000 and 1/10000 of the model's
// largest side (what "-tessAccRelative" gives), on one thread. Per file and chord: the least and
// the mean time of a meshing of the whole model, its least processor time, the triangles, the
// peak memory that the first meshing adds to the process (its peak resident size, reset before
// the meshing, less what it held before) and the peak of reading and meshing (meaningful when the
// process runs one file alone: --benchmark_filter). Without the corpus the program says so on
// one line and times nothing.
//
// tools/mesh-peer-bench.py runs this program for one file and chord at a time and an independent
// mesher on the same file at the same chord, and prints the ratios.
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "KxbenchUTIL.h"
#include "app/KxbatchRUN.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "model/KxdbBREP.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTOPent.h"
#include "model/KxdbTYPES.h"
#include "model/KxtopoWALK.h"
#include "platform/KxwideTEXT.h"
#include "program/KxfileREGISTRY.h"
#include "tessellation/KxtessEXPORT.h"
#include "tessellation/KxtessLOG.h"

namespace
{

namespace fs = std::filesystem;

const fs::path kCorpus = (fs::path(QUORLIN_SOURCE_DIR) / "../shared/corpus").lexically_normal();

// The corpus's STEP and IGES files, by name.
std::vector<fs::path> CorpusFiles()
{
    std::vector<fs::path> files;
    for (const char* folder : {"step", "iges"}) {
        std::error_code ec;
        for (const fs::directory_entry& d : fs::directory_iterator(kCorpus / folder, ec))
            if (d.is_regular_file())
                files.push_back(d.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// One value of a field of /proc/self/status, in kB.
long StatusKB(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        if (key == field) {
            long kb = 0;
            in >> kb;
            return kb;
        }
        in.ignore(1 << 16, '\n');
    }
    return 0;
}

// The processor time of the process in ms (the meshing runs on the calling thread alone): on a
// loaded machine the wall time also holds the time other programs had the core.
double CpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) * 1e-6;
}

// Sets the process's peak resident size to what it holds now.
void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// What the export meshes: each body once (an assembly's occurrences share it) and each free
// surface once.
struct MeshTARGETS {
    std::vector<KxdbBODY*> bodies;
    std::vector<KxdbTOPbsplSRF*> surfaces;
    size_t faces = 0;
};

void Collect(KxdbTOPent* e, MeshTARGETS& out, std::set<const KxdbTOPent*>& seen, int depth)
{
    if (!e || depth > 256 || !seen.insert(e).second)
        return;
    if (auto* inst = dynamic_cast<KxdbINSTANCE*>(e)) {
        if (KxdbINSTgroup* g = inst->Group())
            for (const KxrPTR<KxdbTOPent>& m : g->Members())
                Collect(m.get(), out, seen, depth + 1);
    } else if (auto* body = dynamic_cast<KxdbBODY*>(e)) {
        out.bodies.push_back(body);
        KxtopoWALK faces(*body);
        while (faces.NextFace())
            ++out.faces;
    } else if (auto* srf = dynamic_cast<KxdbTOPbsplSRF*>(e); srf && srf->Srf()) {
        out.surfaces.push_back(srf);
    }
}

struct MeshCOUNT {
    size_t triangles = 0;
    size_t failedFaces = 0;
};

// One meshing of every target as the STL export does it: a body's tessellation is held until its
// triangles are taken and then dropped.
MeshCOUNT MeshAll(const MeshTARGETS& t, double shapeSize, double overall, const KxtessACCURACY& acc)
{
    MeshCOUNT n;
    KxtessLOG log;
    for (KxdbBODY* b : t.bodies) {
        const std::unique_ptr<KxtessBODY> tess =
            KxTessBodyForExport(*b, shapeSize, KxGetTolerances(), acc, false, &log);
        n.triangles += tess->TriangleCount();
        n.failedFaces += tess->FailedCount();
        benchmark::DoNotOptimize(tess.get());
    }
    for (KxdbTOPbsplSRF* s : t.surfaces) {
        const std::vector<KxsrfFACETpt> tris = KxTessSurfaceForExport(*s->Srf(), overall, acc, &log);
        n.triangles += tris.size() / 3;
        benchmark::DoNotOptimize(tris.data());
    }
    return n;
}

// range(0): 0 the default fineness, else the chord as 1/range(0) of the model's largest side.
void BM_MeshCorpusFile(benchmark::State& state, const fs::path& file)
{
    KxBenchSilence();
    KxInstallProgramHooks();
    ResetPeak();
    KxdbMODEL model(KxDefaultTypeNames());
    std::vector<KxrPTR<KxdbTOPent>> ents;
    if (!KxReadGaveModelP(KxReadBatchInput(model, KxUtf8ToU16(file.string()), {}, &ents))) {
        state.SkipWithError("the file could not be imported");
        return;
    }
    const long readPeakKB = StatusKB("VmHWM:");
    MeshTARGETS targets;
    std::set<const KxdbTOPent*> seen;
    for (const KxrPTR<KxdbTOPent>& e : ents)
        Collect(e.get(), targets, seen, 0);
    double shapeSize = 0.0;
    const double overall = model.GetSize(shapeSize);
    KxtessACCURACY acc;
    if (state.range(0) > 0)
        acc.chord = shapeSize / double(state.range(0));

    MeshCOUNT count;
    double minMs = 1e300, sumMs = 0.0, minCpuMs = 1e300;
    long addedKB = -1, meshPeakKB = 0;
    for (auto _ : state) {
        // The first meshing: what it adds to the heap as the import left it (freed blocks are
        // taken again before the process grows), and the peak of the whole run.
        const bool first = addedKB < 0;
        long beforeKB = 0;
        if (first) {
            ResetPeak();
            beforeKB = StatusKB("VmRSS:");
        }
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = CpuMs();
        try {
            count = MeshAll(targets, shapeSize, overall, acc);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        minCpuMs = std::min(minCpuMs, CpuMs() - c0);
        if (first) {
            meshPeakKB = StatusKB("VmHWM:");
            addedKB = std::max(0L, meshPeakKB - beforeKB);
        }
        minMs = std::min(minMs, ms);
        sumMs += ms;
    }
    state.counters["chord_mm"] = acc.chord;
    state.counters["size_mm"] = shapeSize;
    state.counters["bodies"] = double(targets.bodies.size());
    state.counters["faces"] = double(targets.faces);
    state.counters["surfaces"] = double(targets.surfaces.size());
    state.counters["triangles"] = double(count.triangles);
    state.counters["failed_faces"] = double(count.failedFaces);
    state.counters["min_ms"] = minMs;
    state.counters["min_cpu_ms"] = minCpuMs;
    state.counters["mean_ms"] = sumMs / double(std::max<int64_t>(1, state.iterations()));
    state.counters["added_peak_MB"] = double(addedKB) / 1024.0;
    // In a process of its own (one file's benchmarks alone): the peak of reading and meshing.
    state.counters["process_peak_MB"] = double(std::max(readPeakKB, meshPeakKB)) / 1024.0;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const std::vector<fs::path> files = CorpusFiles();
    if (files.empty())
        std::fprintf(stderr, "[ CORPUS   ] bench_mesh_corpus: %s is absent; nothing to mesh\n",
                     kCorpus.c_str());
    for (const fs::path& f : files) {
        const std::string name =
            "BM_MeshCorpus/" + f.parent_path().filename().string() + "/" + f.filename().string();
        benchmark::RegisterBenchmark(name.c_str(), BM_MeshCorpusFile, f)
            ->ArgName("per_side")
            ->Arg(0)
            ->Arg(1000)
            ->Arg(10000)
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
