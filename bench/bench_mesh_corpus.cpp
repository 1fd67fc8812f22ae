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
// With --peer the program sets each file's meshing beside Open CASCADE's incmesh (Debian's
// occt-draw, run as an outside program, never linked) at the same chord and angle: every meshing
// in a fresh process of its own, after the file was read there (not timed), ours and the peer's
// alternated, three rounds, the medians of wall and processor time, and the machine's load
// average before and after each file. Ours: acc.chord (the STL export's -tessAcc) and acc.angle
// (-tessAngle, in radians here); the peer: incmesh's linear deflection at the same chord, and
// the same angle for its edges (-angular) and face interiors (-ai). Both on one thread.
// --angles=peer leaves incmesh at its own default angles (no -angular, no -ai: 0.5 rad for the
// edges and its default for the interiors) while ours keeps acc.angle at 0.5 rad; --angles=both
// gives both tables, ours first. Each row sets the triangles of both sides beside the ratio,
// with the load average before and after the file.
//
//   build/bench_mesh_corpus --peer [--rounds=3] [--per-side=1000] [--angle=28.6479]
//                           [--angles=ours|peer|both] [file ...]
#include <benchmark/benchmark.h>

#include <time.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <string_view>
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

// --- Beside Open CASCADE: each meshing cold, in a process of its own ---

// One cold meshing in this process (the program started again with --peak-child=mesh FILE
// PER_SIDE ANGLE): import as the batch translator does (not timed), then mesh every target once
// as the STL export does, on one thread, and print the figures on one line.
int RunMeshChild(const fs::path& file, long perSide, double angle)
{
    KxBenchSilence();
    KxInstallProgramHooks();
    KxdbMODEL model(KxDefaultTypeNames());
    std::vector<KxrPTR<KxdbTOPent>> ents;
    if (!KxReadGaveModelP(KxReadBatchInput(model, KxUtf8ToU16(file.string()), {}, &ents)))
        return 2;
    MeshTARGETS targets;
    std::set<const KxdbTOPent*> seen;
    for (const KxrPTR<KxdbTOPent>& e : ents)
        Collect(e.get(), targets, seen, 0);
    double shapeSize = 0.0;
    const double overall = model.GetSize(shapeSize);
    KxtessACCURACY acc;
    if (perSide > 0)
        acc.chord = shapeSize / double(perSide);
    acc.angle = angle;
    const long readPeakKB = StatusKB("VmHWM:");
    ResetPeak();
    const long beforeKB = StatusKB("VmRSS:");
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = CpuMs();
    const MeshCOUNT count = MeshAll(targets, shapeSize, overall, acc);
    const double cpuMs = CpuMs() - c0;
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const long meshPeakKB = StatusKB("VmHWM:");
    std::printf(
        "OURS wall_ms=%.3f cpu_ms=%.3f triangles=%zu failed=%zu chord=%.17g added_kb=%ld peak_kb=%ld\n", ms,
        cpuMs, count.triangles, count.failedFaces, acc.chord, std::max(0L, meshPeakKB - beforeKB),
        std::max(readPeakKB, meshPeakKB));
    return 0;
}

// The peer's meshing in its DRAW program: the file read into a shape (not timed), then one
// incmesh at the same linear deflection, with the same angle for the edges and the face
// interiors, one thread (incmesh's default).
const char* const kPeerScript = R"TCL(pload MODELING DATAEXCHANGE
%s {%s} s
proc kb {field} {
    set f [open /proc/self/status]; set st [read $f]; close $f
    regexp "$field:\\s+(\\d+)" $st -> v
    return $v
}
proc cpu {} {
    set f [open /proc/self/schedstat]; set st [read $f]; close $f
    return [expr {[lindex $st 0] / 1.0e6}]
}
set readpeak [kb VmHWM]
set h [open /proc/self/clear_refs w]; puts $h 5; close $h
set before [kb VmRSS]
set t0 [clock microseconds]
set c0 [cpu]
incmesh s %.17g%s
set ms [expr {([clock microseconds] - $t0) / 1000.0}]
set cms [expr {[cpu] - $c0}]
set meshpeak [kb VmHWM]
regexp {(\d+) triangles} [trinfo s] -> tri
puts "PEER wall_ms=$ms cpu_ms=$cms triangles=$tri added_kb=[expr {$meshpeak - $before}] peak_kb=[expr {max($readpeak, $meshpeak)}]"
)TCL";

// Debian's occt-draw loads its plug-ins by their unversioned names, which only the -dev packages
// provide: without them, a folder of such links to the installed libraries goes first on
// LD_LIBRARY_PATH (of this process, so of every program it starts).
void PeerLibraryPath(const fs::path& scratch)
{
    const fs::path lib = "/usr/lib/x86_64-linux-gnu";
    std::error_code ec;
    if (fs::exists(lib / "libTKTopTest.so", ec) || !fs::is_directory(lib, ec))
        return;
    const fs::path links = scratch / "occt-libs";
    fs::create_directories(links, ec);
    for (const fs::directory_entry& d : fs::directory_iterator(lib, ec)) {
        const std::string name = d.path().filename().string();
        const size_t so = name.find(".so.");
        if (!name.starts_with("libTK") || so == std::string::npos)
            continue;
        fs::create_symlink(d.path(), links / name.substr(0, so + 3), ec);
    }
    const char* old = std::getenv("LD_LIBRARY_PATH");
    const std::string value = links.string() + (old && *old ? ":" + std::string(old) : "");
    setenv("LD_LIBRARY_PATH", value.c_str(), 1);
}

// One side's figures from one process; wall_ms < 0 when it failed.
struct SideRUN {
    double wallMs = -1.0, cpuMs = -1.0, triangles = 0.0, addedMB = 0.0, peakMB = 0.0, chord = 0.0;
};

SideRUN ParseSide(const std::string& out, const char* tag)
{
    SideRUN r;
    const size_t at = out.find(tag);
    if (at == std::string::npos)
        return r;
    const std::string line = out.substr(at, out.find('\n', at) - at);
    r.wallMs = KxBenchOutField(line, "wall_ms");
    r.cpuMs = KxBenchOutField(line, "cpu_ms");
    r.triangles = KxBenchOutField(line, "triangles", 0.0);
    r.addedMB = std::max(0.0, KxBenchOutField(line, "added_kb", 0.0)) / 1024.0;
    r.peakMB = KxBenchOutField(line, "peak_kb", 0.0) / 1024.0;
    r.chord = KxBenchOutField(line, "chord", 0.0);
    return r;
}

SideRUN RunOurs(const char* self, const char* ours, const fs::path& file, long perSide, double angleRad)
{
    std::string out;
    char angle[40];
    std::snprintf(angle, sizeof angle, "%.17g", angleRad);
    if (!KxBenchRunProgram(ours, {self, "--peak-child=mesh", file.string(), std::to_string(perSide), angle},
                           out))
        return {};
    return ParseSide(out, "OURS ");
}

// angleDeg <= 0: incmesh at its own default angles.
SideRUN RunPeer(const fs::path& scratch, const fs::path& file, double chord, double angleDeg, int timeout)
{
    const std::string ext = file.extension().string();
    const bool iges = ext == ".igs" || ext == ".iges" || ext == ".IGS" || ext == ".IGES";
    const fs::path script = scratch / "mesh.tcl";
    {
        char angles[80] = "";
        if (angleDeg > 0.0)
            std::snprintf(angles, sizeof angles, " -angular %.9g -ai %.9g", angleDeg, angleDeg);
        std::vector<char> text(4096 + file.string().size());
        std::snprintf(text.data(), text.size(), kPeerScript, iges ? "testreadiges" : "testreadstep",
                      file.c_str(), chord, angles);
        std::ofstream(script) << text.data();
    }
    std::string out;
    KxBenchRunProgram("timeout",
                      {"timeout", std::to_string(timeout), "occt-draw", "-b", "-f", script.string()}, out);
    return ParseSide(out, "PEER ");
}

// The table of --peer: per file, rounds of one cold meshing of ours and one of the peer's, the
// side that goes first alternating from round to round; medians of the rounds. peerDefaults: the
// peer at its own default angles (ours at angleDeg all the same).
int RunPeerTable(const char* self, const char* ours, const std::vector<fs::path>& files, int rounds,
                 long perSide, double angleDeg, int timeout, bool peerDefaults, const fs::path& scratch)
{
    const double angleRad = angleDeg * std::numbers::pi / 180.0;
    if (peerDefaults)
        std::printf("chord: 1/%ld of the model's largest side (ours acc.chord = -tessAcc; incmesh's linear "
                    "deflection); ours at %.6g deg (acc.angle = -tessAngle), incmesh at its own default "
                    "angles (no -angular, no -ai)",
                    perSide, angleDeg);
    else
        std::printf("chord: 1/%ld of the model's largest side (ours acc.chord = -tessAcc; incmesh's linear "
                    "deflection); angle %.6g deg (ours acc.angle = -tessAngle; incmesh -angular and -ai)",
                    perSide, angleDeg);
    std::printf("; one thread each; each meshing cold in a fresh process, sides alternated, %d rounds, "
                "medians; load average (1 min) %.2f at the start\n",
                rounds, KxBenchLoadAvg());
    std::printf(
        "| file | chord mm | ours ms | peer ms | peer/ours (wall) | ours tri | peer tri | ours cpu ms "
        "| peer cpu ms | peer/ours (cpu) | added MB ours/peer | load |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    std::fflush(stdout);
    std::vector<double> ratios, cpuRatios, triRatios;
    for (const fs::path& file : files) {
        const double load0 = KxBenchLoadAvg();
        std::vector<SideRUN> mine, peer;
        double chord = 0.0;
        for (int r = 0; r < rounds; ++r) {
            for (int side = 0; side < 2; ++side) {
                if ((side == 0) == (r % 2 == 0)) {
                    mine.push_back(RunOurs(self, ours, file, perSide, angleRad));
                    if (mine.back().wallMs >= 0.0)
                        chord = mine.back().chord;
                } else if (chord > 0.0) {
                    peer.push_back(RunPeer(scratch, file, chord, peerDefaults ? 0.0 : angleDeg, timeout));
                }
            }
        }
        auto med = [](const std::vector<SideRUN>& v, double SideRUN::*f) {
            std::vector<double> xs;
            for (const SideRUN& s : v)
                if (s.wallMs >= 0.0)
                    xs.push_back(s.*f);
            return KxBenchMedian(xs);
        };
        const double ow = med(mine, &SideRUN::wallMs), oc = med(mine, &SideRUN::cpuMs);
        const double pw = med(peer, &SideRUN::wallMs), pc = med(peer, &SideRUN::cpuMs);
        const double oa = med(mine, &SideRUN::addedMB), pa = med(peer, &SideRUN::addedMB);
        const double ot = med(mine, &SideRUN::triangles), pt = med(peer, &SideRUN::triangles);
        const std::string name = file.parent_path().filename().string() + "/" + file.filename().string();
        if (ow < 0.0 || pw < 0.0) {
            char mineText[80] = "failed | | |";
            if (ow >= 0.0)
                std::snprintf(mineText, sizeof mineText, "%.1f | | | %.0f", ow, ot);
            std::printf("| %s | %.4g | %s | %s | | | | %.1f |\n", name.c_str(), chord, mineText,
                        pw < 0.0 ? "peer failed or over the time limit" : "", load0);
            std::fflush(stdout);
            continue;
        }
        const double ratio = ow > 0.0 ? pw / ow : 0.0;
        ratios.push_back(ratio);
        if (oc > 0.0 && pc > 0.0)
            cpuRatios.push_back(pc / oc);
        if (pt > 0.0)
            triRatios.push_back(ot / pt);
        std::printf(
            "| %s | %.4g | %.1f | %.1f | %.2f | %.0f | %.0f | %.1f | %.1f | %.2f | %.2f | %.1f-%.1f |\n",
            name.c_str(), chord, ow, pw, ratio, ot, pt, oc, pc, oc > 0.0 ? pc / oc : 0.0,
            pa > 0.0 ? oa / pa : 0.0, load0, KxBenchLoadAvg());
        std::fflush(stdout);
    }
    if (!ratios.empty())
        std::printf("median peer/ours over %zu files: wall %.2f (least %.2f), cpu %.2f (least %.2f); "
                    "triangles ours/peer: median %.2f, most %.2f; load average (1 min) %.2f at the end\n",
                    ratios.size(), KxBenchMedian(ratios), *std::min_element(ratios.begin(), ratios.end()),
                    KxBenchMedian(cpuRatios),
                    cpuRatios.empty() ? 0.0 : *std::min_element(cpuRatios.begin(), cpuRatios.end()),
                    KxBenchMedian(triRatios),
                    triRatios.empty() ? 0.0 : *std::max_element(triRatios.begin(), triRatios.end()),
                    KxBenchLoadAvg());
    std::fflush(stdout);
    return 0;
}

// The tables of --peer: at our angle on both sides, at the peer's default angles, or both.
int RunPeerTables(const char* self, const char* ours, std::vector<fs::path> files, int rounds, long perSide,
                  double angleDeg, int timeout, std::string_view angles)
{
    if (files.empty())
        files = CorpusFiles();
    if (files.empty()) {
        std::printf("[ CORPUS   ] bench_mesh_corpus: %s is absent; nothing to mesh\n", kCorpus.c_str());
        return 0;
    }
    if (angles != "ours" && angles != "peer" && angles != "both") {
        std::fprintf(stderr, "bench_mesh_corpus: --angles= takes ours, peer or both\n");
        return 1;
    }
    char tmpl[] = "/tmp/kxmeshpeerXXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const fs::path scratch = tmpl;
    PeerLibraryPath(scratch);
    int rc = 0;
    if (angles != "peer")
        rc = RunPeerTable(self, ours, files, rounds, perSide, angleDeg, timeout, false, scratch);
    if (angles == "both")
        std::printf("\n");
    if (angles != "ours" && rc == 0)
        rc = RunPeerTable(self, ours, files, rounds, perSide, angleDeg, timeout, true, scratch);
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return rc;
}

} // namespace

// bench_mesh_corpus [benchmark flags]: the Google Benchmark cases above.
// bench_mesh_corpus --peer [--rounds=N] [--per-side=N] [--angle=DEG] [--angles=ours|peer|both]
// [--timeout=S] [--ours=PROGRAM] [file ...]: the table beside Open CASCADE's incmesh (occt-draw, an
// outside program, never linked), each peer run given S seconds (300); --ours names another build
// of this program to mesh our side (a build before a change).
int main(int argc, char** argv)
{
    if (argc == 5 && std::string_view(argv[1]) == "--peak-child=mesh")
        return RunMeshChild(argv[2], std::atol(argv[3]), std::atof(argv[4]));
    if (argc >= 2 && std::string_view(argv[1]) == "--peer") {
        int rounds = 3;
        long perSide = 1000;
        double angleDeg = 28.64788975654116; // 0.5 rad, incmesh's own edge angle
        std::vector<fs::path> files;
        const char* ours = "/proc/self/exe";
        int timeout = 300;
        std::string_view angles = "ours";
        for (int i = 2; i < argc; ++i) {
            const std::string_view a = argv[i];
            if (a.starts_with("--ours="))
                ours = argv[i] + 7;
            else if (a.starts_with("--timeout="))
                timeout = std::max(1, std::atoi(argv[i] + 10));
            else if (a.starts_with("--rounds="))
                rounds = std::max(1, std::atoi(argv[i] + 9));
            else if (a.starts_with("--per-side="))
                perSide = std::atol(argv[i] + 11);
            else if (a.starts_with("--angles="))
                angles = a.substr(9);
            else if (a.starts_with("--angle="))
                angleDeg = std::atof(argv[i] + 8);
            else
                files.emplace_back(a);
        }
        return RunPeerTables(argv[0], ours, files, rounds, perSide, angleDeg, timeout, angles);
    }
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
