// The ACIS reader from bytes to model entities: a generated SAT file of one sheet body whose n
// faces each lie on a flat bicubic 8 x 8 spline surface bounded by a circle on it (with a spline
// pcurve and a name), restored and converted as the reader does it (faces/s, MB/s); and the same
// body of plane faces, which go through the analytic-face builder instead.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "translators/acis/KxacisREAD.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"

namespace
{

// Times ACIS text on its way from bytes in memory to model entities. BenchAcisSat builds the whole
// file once, outside the timing, and Import then reads it into a new model on each pass and checks
// the number of converted faces. The two benchmarks share all of this and differ in the planes
// flag, which picks the surface record and whether the coedge names its pcurve. Coordinates are
// written with six decimals, so 10/7 becomes 1.428571.
std::string BenchAcisNum(double v)
{
    return std::to_string(v);
}

// A $n names the n-th record counted from 0 and $-1 names none, so records must be appended in
// exactly the numbered order. The shell names $3 unconditionally, so faces must be at least 1.
std::string BenchAcisSat(int faces, bool planes)
{
    std::string s = "2400 0 1 0\n5 Bench 14 ACIS 24.0.1 NT 4 date\n1 1e-06 1e-10\n";
    s += "body $-1 -1 -1 $-1 $1 $-1 $-1 F #\n";
    s += "lump $-1 -1 -1 $-1 $-1 $2 $0 F #\n";
    s += "shell $-1 -1 -1 $-1 $-1 $-1 $3 $-1 $1 F #\n";
    for (int i = 0; i < faces; ++i) {
        // Face i owns ten records from b: for i = 1 the face is $13, its attribute r(9) is $22,
        // and r(10) is the next face, $23.
        const int b = 3 + 10 * i;
        auto r = [&](int k) { return "$" + std::to_string(b + k); };
        const std::string next = i + 1 < faces ? r(10) : "$-1";
        const double x = 10.0 * (i % 100), y = 10.0 * (i / 100);
        s += "face " + r(9) + " -1 -1 $-1 " + next + " " + r(1) + " $2 $-1 " + r(2) +
             " forward single F F #\n";
        s += "loop $-1 -1 -1 $-1 $-1 " + r(3) + " " + r(0) + " F unknown #\n";
        if (planes) {
            s += "plane-surface $-1 -1 -1 $-1 " + BenchAcisNum(x) + " " + BenchAcisNum(y) +
                 " 0 0 0 1 1 0 0 forward_v I I I I #\n";
        } else {
            s += "spline-surface $-1 -1 -1 $-1 forward { exactsur full nubs 3 3 open open none none 6 6\n";
            // Each value is followed by its multiplicity: 3 + 4 + 3 = 10 knots, which is 8 points
            // + degree 3 - 1, as the format leaves out one knot at each end.
            for (int d = 0; d < 2; ++d)
                s += "0 3 0.2 1 0.4 1 0.6 1 0.8 1 1 3\n";
            for (int v = 0; v < 8; ++v)
                for (int u = 0; u < 8; ++u)
                    s += BenchAcisNum(x + u * 10.0 / 7) + " " + BenchAcisNum(y + v * 10.0 / 7) + " 0\n";
            s += "0 F 1 F 0 F 1 F 0 } I I I I #\n";
        }
        // One closed edge bounds the face, so the coedge is its own next and previous. A plane
        // face leaves the pcurve unlinked, but its record is still written to keep ten per face.
        s += "coedge $-1 -1 -1 $-1 " + r(3) + " " + r(3) + " $-1 " + r(4) + " forward " + r(1) + " " +
             (planes ? std::string("$-1") : r(8)) + " #\n";
        s += "edge $-1 -1 -1 $-1 " + r(5) + " 0 " + r(5) + " 6.2831853071795862 " + r(3) + " " + r(7) +
             " forward @7 unknown F #\n";
        s += "vertex $-1 -1 -1 $-1 " + r(4) + " " + r(6) + " #\n";
        s += "point $-1 -1 -1 $-1 " + BenchAcisNum(x + 8) + " " + BenchAcisNum(y + 5) + " 0 #\n";
        s += "ellipse-curve $-1 -1 -1 $-1 " + BenchAcisNum(x + 5) + " " + BenchAcisNum(y + 5) +
             " 0 0 0 1 3 0 0 1 I I #\n";
        s += "pcurve $-1 -1 -1 $-1 0 forward { exppc nubs 2 open 6 0 2 0.2 1 0.4 1 0.6 1 0.8 1 1 2\n";
        for (int k = 0; k < 7; ++k)
            s += BenchAcisNum(0.5 + 0.3 * (k % 2)) + " " + BenchAcisNum(0.5 + 0.3 * ((k / 2) % 2)) + "\n";
        s += "0 -1 spline forward { ref " + std::to_string(planes ? 0 : 2 * i) + " } I I I I } 0 0 #\n";
        // The @ count must equal the length of the string after it: i = 12 gives "@3 f12".
        s += "string_attrib-name_attrib-gen-attrib $-1 -1 $-1 $-1 " + r(0) +
             " 2 1 1 1 1 1 1 1 1 1 1 1 1 1 0 1 1 1 @7 Kx_Name @" +
             std::to_string(std::to_string(i).size() + 1) + " f" + std::to_string(i) + " #\n";
    }
    s += "End-of-ACIS-data\n";
    return s;
}

void Import(benchmark::State& state, bool planes)
{
    const int faces = static_cast<int>(state.range(0));
    const std::string sat = BenchAcisSat(faces, planes);
    int64_t made = 0;
    for (auto _ : state) {
        KxdbMODEL model(KxDefaultTypeNames());
        KxacisIMPORTinfo info;
        std::vector<KxrPTR<KxdbTOPent>> out;
        // The count is compared as well because the call's result alone need not show that a face
        // was left out.
        if (!KxAcisReadBytes(KxGlobalIoContext(), model, sat, out, info) ||
            info.summary.rows[KxAcisRowFace].converted != static_cast<uint32_t>(faces)) {
            state.SkipWithError("the generated file does not convert every face");
            break;
        }
        made += faces;
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(sat.size()));
    state.SetItemsProcessed(made);
    state.counters["MB"] = static_cast<double>(sat.size()) / 1e6;
}

void BM_AcisImportSplineFaces(benchmark::State& state)
{
    Import(state, false);
}
BENCHMARK(BM_AcisImportSplineFaces)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_AcisImportPlaneFaces(benchmark::State& state)
{
    Import(state, true);
}
BENCHMARK(BM_AcisImportPlaneFaces)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
