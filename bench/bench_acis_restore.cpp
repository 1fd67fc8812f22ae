// ACIS restore speed on a large generated SAT file: one body of n faces, each on a bicubic
// 8 x 8 spline surface bounded by a circle with a spline pcurve, with a named attribute (about
// ten records and 1.6 kB a face). Restores the text (MB/s, records/s), the same model as SAB, and
// saves it as SAT.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "kernel/KxacisDOC.h"

namespace
{

// Times three steps on one generated model: parsing the text, parsing the binary form, and writing
// text again. MakeSat supplies the input for all three; the binary and saving benchmarks first
// restore that text into a document outside the timing, and work from it. The restoring loops
// build a new KxacisDOC on each pass, so its construction and destruction count in the time. No
// model entities are made here; the work ends at the document.
std::string Num(double v)
{
    std::string s = std::to_string(v);
    return s;
}

// References point forward as well as back (the body names $1 before the lump is written), so they
// are computed from the fixed layout, not from what has been appended. A record added to a face
// means changing the 10 in b and in r(10) together.
std::string MakeSat(int faces)
{
    std::string s = "2400 0 1 0\n5 Bench 14 ACIS 24.0.1 NT 4 date\n1 1e-06 1e-10\n";
    // Records: 0 body, 1 lump, 2 shell, then per face 10 records from 3 + 10 i.
    s += "body $-1 -1 -1 $-1 $1 $-1 $-1 F #\n";
    s += "lump $-1 -1 -1 $-1 $-1 $2 $0 F #\n";
    s += "shell $-1 -1 -1 $-1 $-1 $-1 $3 $-1 $1 F #\n";
    for (int i = 0; i < faces; ++i) {
        const int b = 3 + 10 * i;
        auto r = [&](int k) { return "$" + std::to_string(b + k); };
        const std::string next = i + 1 < faces ? r(10) : "$-1";
        // Faces fill rows of 100 cells, each 10 wide; the integer division gives the row, so i =
        // 250 lands at x = 500, y = 20.
        const double x = 10.0 * (i % 100), y = 10.0 * (i / 100);
        s += "face " + r(9) + " -1 -1 $-1 " + next + " " + r(1) + " $2 $-1 " + r(2) +
             " forward single F F #\n";
        s += "loop $-1 -1 -1 $-1 $-1 " + r(3) + " " + r(0) + " F unknown #\n";
        s += "spline-surface $-1 -1 -1 $-1 forward { exactsur full nubs 3 3 open open none none 6 6\n";
        for (int d = 0; d < 2; ++d)
            s += "0 4 0.2 1 0.4 1 0.6 1 0.8 1 1 4\n";
        for (int v = 0; v < 8; ++v)
            for (int u = 0; u < 8; ++u)
                s += Num(x + u * 10.0 / 7) + " " + Num(y + v * 10.0 / 7) + " " + Num(0.1 * u * v) + "\n";
        s += "0 F 1 F 0 F 1 F 0 } I I I I #\n";
        s += "coedge $-1 -1 -1 $-1 " + r(3) + " " + r(3) + " $-1 " + r(4) + " forward " + r(1) + " " + r(8) +
             " #\n";
        // Start and end are the same vertex, with the parameter running from 0 to 2 pi. The
        // vertex's point (x + 8, y + 5) is the circle's centre (x + 5, y + 5) plus its radius 3
        // along x, where the parameter is 0.
        s += "edge $-1 -1 -1 $-1 " + r(5) + " 0 " + r(5) + " 6.2831853071795862 " + r(3) + " " + r(7) +
             " forward @7 unknown F #\n";
        s += "vertex $-1 -1 -1 $-1 " + r(4) + " " + r(6) + " #\n";
        s += "point $-1 -1 -1 $-1 " + Num(x + 8) + " " + Num(y + 5) + " 0 #\n";
        s += "ellipse-curve $-1 -1 -1 $-1 " + Num(x + 5) + " " + Num(y + 5) + " 0 0 0 1 3 0 0 1 I I #\n";
        s += "pcurve $-1 -1 -1 $-1 0 forward { exppc nubs 2 open 5 0 3 0.25 1 0.5 1 0.75 1 1 3\n";
        for (int k = 0; k < 7; ++k)
            s += Num(0.5 + 0.3 * (k % 2)) + " " + Num(0.5 + 0.3 * ((k / 2) % 2)) + "\n";
        // Inline definitions in braces are numbered through the file: each face adds its surface
        // and then its pcurve, so ref 2 * i is the face's own surface, such as ref 6 for i = 3.
        s += "0 -1 spline forward { ref " + std::to_string(2 * i) + " } I I I I } 0 0 #\n";
        s += "string_attrib-name_attrib-gen-attrib $-1 -1 $-1 $-1 " + r(0) +
             " 2 1 1 1 1 1 1 1 1 1 1 1 1 1 0 1 1 1 @7 Kx_Name @" +
             std::to_string(std::to_string(i).size() + 1) + " f" + std::to_string(i) + " #\n";
    }
    s += "End-of-ACIS-data\n";
    return s;
}

void BM_AcisRestoreSat(benchmark::State& state)
{
    const std::string sat = MakeSat(static_cast<int>(state.range(0)));
    int64_t records = 0;
    for (auto _ : state) {
        KxacisDOC doc;
        if (!KxAcisRestoreSat(doc, sat) || !doc.notes.empty())
            state.SkipWithError("the generated file does not restore cleanly");
        // Summed over the passes, so that the item rate comes out as records per second, not files
        // per second.
        records += static_cast<int64_t>(doc.TableSize());
        benchmark::DoNotOptimize(doc.top.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(sat.size()));
    state.SetItemsProcessed(records);
    state.counters["MB"] = static_cast<double>(sat.size()) / 1e6;
}
BENCHMARK(BM_AcisRestoreSat)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_AcisRestoreSab(benchmark::State& state)
{
    KxacisDOC src;
    KxAcisRestoreSat(src, MakeSat(static_cast<int>(state.range(0))));
    // The binary input comes from the restored document, so it holds what the text reader kept.
    // The byte rate below uses this string's size, not the text's, and the two MB/s figures
    // therefore count different bytes for the same model.
    const std::string sab = KxAcisSaveSab(src);
    for (auto _ : state) {
        KxacisDOC doc;
        KxAcisRestoreSab(doc, sab);
        benchmark::DoNotOptimize(doc.top.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(sab.size()));
}
BENCHMARK(BM_AcisRestoreSab)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_AcisSaveSat(benchmark::State& state)
{
    KxacisDOC src;
    KxAcisRestoreSat(src, MakeSat(static_cast<int>(state.range(0))));
    // The source document is reused, while the output string is built and freed on each pass, both
    // within the time.
    for (auto _ : state) {
        std::string s = KxAcisSaveSat(src);
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_AcisSaveSat)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
