// Files of the corpus written as STEP by the batch translator and read back by our reader: the
// same faces, edges, vertices and closed solids, and the same volume, area and box within the
// accuracy of the figures.
#include <gtest/gtest.h>

#include "platform/tests/KxcorpusDIR.h"

#include "app/KxbatchOPTIONS.h"
#include "app/KxbatchRUN.h"
#include "app/KxtransOPTIONS.h"
#include "program/KxfileREGISTRY.h"
#include "program/tests/KxwriteROUNDtrip.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace
{

// The file carries every edge's curve and every face's surface as the model holds them; our
// reader makes the parameter-space curves again from the edges, which moves the integrals a
// little.
constexpr double kRelative = 5e-5;

using kxwritetest::Count;
using kxwritetest::Topology;

// Reads input into the current model and writes output from it, under the given switches.
int Translate(const fs::path& input, const fs::path& output, int protocol, bool splines)
{
    return kxwritetest::Translate(input, output, [&](KxbatchOPTIONS& options, KxtransOPTIONS& trans) {
        options.splines = splines ? 1 : 0;
        trans.SplinesOut = splines ? 1 : 0;
        trans.StepAp214 = protocol == 214 ? 1 : 0;
    });
}

struct RoundTripROW {
    const char* file;
    int protocol;
    bool splines; // "-write_as_splines"
    // The assembly's bodies are placed by occurrences this writer does not write yet: only the
    // faces and area of what was written are compared.
    bool topology;
    // Tolerance of the integrals: our figures of some files read from the original stand off Open
    // CASCADE's (program/tests/KxcorpusFIGURES_test.cpp) while the file read back is close to them.
    double relative = kRelative;
};

void PrintTo(const RoundTripROW& row, std::ostream* os)
{
    *os << row.file << " AP" << row.protocol << (row.splines ? " splines" : "");
}

class StepWriteCorpus : public ::testing::TestWithParam<RoundTripROW>
{
};

TEST_P(StepWriteCorpus, ReadBackGivesTheSameShapes)
{
    const RoundTripROW& row = GetParam();
    KX_REQUIRE_CORPUS(row.file);
    KxInstallProgramHooks();
    const fs::path dir = fs::temp_directory_path() / ("qr_stepw_corpus_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path stp = dir / "out.stp";
    ASSERT_EQ(Translate(KxCorpusPath(row.file), stp, row.protocol, row.splines), 0);
    ASSERT_NE(KxGetModelHolder().model, nullptr);
    const Topology before = Count(*KxGetModelHolder().model);
    ASSERT_EQ(Translate(stp, dir / "back.qrn", 214, false), 0);
    ASSERT_NE(KxGetModelHolder().model, nullptr);
    const Topology after = Count(*KxGetModelHolder().model);
    fs::remove_all(dir);
    std::printf(
        "[ STEP OUT ] %s: faces %d/%d edges %d/%d vertices %d/%d closed %d/%d volume %.12g/%.12g area "
        "%.12g/%.12g\n",
        row.file, before.faces, after.faces, before.edges, after.edges, before.vertices, after.vertices,
        before.closed, after.closed, before.volume, after.volume, before.area, after.area);
    EXPECT_EQ(after.faces, before.faces);
    EXPECT_NEAR(after.area, before.area, row.relative * before.area);
    if (row.topology) {
        EXPECT_EQ(after.bodies, before.bodies);
        EXPECT_EQ(after.closed, before.closed);
        EXPECT_EQ(after.edges, before.edges);
        EXPECT_EQ(after.vertices, before.vertices);
        EXPECT_NEAR(after.volume, before.volume, row.relative * std::fabs(before.volume));
    }
    kxwritetest::ExpectSameBox(before, after);
}

INSTANTIATE_TEST_SUITE_P(
    Files, StepWriteCorpus,
    ::testing::Values(RoundTripROW{"step/occt_screw.step", 214, false, true},
                      RoundTripROW{"step/occt_screw.step", 203, false, true},
                      RoundTripROW{"step/occt_screw.step", 214, true, true},
                      // Our figures of the original: volume +0.08 %, area -0.04 % against Open CASCADE's;
                      // read back from our file they are within 0.01 % of them.
                      RoundTripROW{"step/adapy_Ventilator.stp", 214, false, true, 1e-3},
                      RoundTripROW{"step/calculix_halter.stp", 203, false, true},
                      RoundTripROW{"step/kicad_TO-220-3_Vertical.step", 214, false, true},
                      RoundTripROW{"iges/occtbrep_screw.igs", 214, false, true},
                      // Written with exact surfaces: the extents of a face on a torus read back stay
                      // within its boundary though the surface runs a full turn past its edges.
                      RoundTripROW{"iges/occt_hammer.iges", 214, false, true},
                      RoundTripROW{"iges/occt_hammer.iges", 214, true, true},
                      RoundTripROW{"step/adapy_as1-oc-214.stp", 214, false, true},
                      RoundTripROW{"iges/ansys_bracket.iges", 214, false, true},
                      RoundTripROW{"iges/calculix_halter.igs", 214, false, true},
                      // Two faces of two edges each on a plane (slivers: the file's surfaces 467 and 763 have
                      // empty ranges) come back too.
                      RoundTripROW{"iges/freecad_SOD_323.igs", 214, false, true},
                      RoundTripROW{"iges/occtbrep_TO-220-3_Vertical.igs", 214, false, true},
                      // The file's B-spline cylinders, recognised within the tolerance and written exact,
                      // move the volume by 1e-4; kept on B-splines while the recognition is that loose.
                      RoundTripROW{"iges/occtbrep_component8.igs", 214, true, true},
                      RoundTripROW{"iges/pyiges_impeller.igs", 214, false, true},
                      // Drill points: cones bounded by their rim circle and a vertex at the apex.
                      RoundTripROW{"step/cadex_nist_ctc_02_asme1_ap242-1.stp", 214, false, true}));

} // namespace
