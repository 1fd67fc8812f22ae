// Files of the corpus written as IGES by the batch translator and read back by our reader: the
// same faces, edges, vertices and closed solids, and the same volume, area and box within the
// accuracy of the figures.
#include <gtest/gtest.h>

#include "platform/tests/KxcorpusDIR.h"

#include "app/KxbatchOPTIONS.h"
#include "app/KxbatchRUN.h"
#include "app/KxtransOPTIONS.h"
#include "translators/iges/KxigesMODEL.h"
#include "translators/iges/KxigesWRITE.h"
#include "translators/iges/KxigesWRITEln.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxthreadPOOL.h"
#include "foundation/Kxtolerances.h"
#include "measure/KxextentSEARCH.h"
#include "measure/KxfaceINTEG.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "program/KxfileREGISTRY.h"
#include "program/tests/KxwriteROUNDtrip.h"
#include "platform/tests/KxfixedCLOCK.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace
{

// Solids come back with parameter-space curves our reader projects from the edges (the 186 carries
// none) and with planes sized to their loops: their integrals move by up to 3e-5 (the halter).
constexpr double kRelative = 5e-5;

using kxwritetest::Count;
using kxwritetest::Topology;

// Reads input into the current model and writes output from it, under the given switches.
int Translate(const fs::path& input, const fs::path& output, bool solids, bool splines)
{
    return kxwritetest::Translate(input, output, [&](KxbatchOPTIONS& options, KxtransOPTIONS& trans) {
        options.igesSolids = solids ? 1 : 0;
        options.splines = splines ? 1 : 0;
        trans.IgesSolidsOut = solids ? 1 : 0;
        trans.SplinesOut = splines ? 1 : 0;
    });
}

struct RoundTripROW {
    const char* file;
    bool solids;  // "-write_iges_solids"
    bool splines; // "-write_as_splines"
    // Written face by face, the faces come back as separate trimmed surfaces: the counts of
    // faces and the area are compared, not the solids, edges and vertices.
    bool topology;
    // Faces on cylinders, cones, spheres and tori written as 192-198 (with the solids).
    int analytic = 0;
    // Known fault: the exact integrals and box of the read-back body are not compared (the
    // counts are), with the reason.
    const char* inexact = nullptr;
};

// The number of entities of the written file whose type is one of 192, 194, 196 and 198.
int AnalyticSurfaces(const fs::path& igs)
{
    std::ifstream in(igs);
    std::string line;
    int n = 0;
    while (std::getline(in, line))
        if (line.size() >= 80 && line[72] == 'D' && std::stoi(line.substr(73, 7)) % 2 == 1) {
            const int type = std::stoi(line.substr(0, 8));
            n += type == 192 || type == 194 || type == 196 || type == 198;
        }
    return n;
}

void PrintTo(const RoundTripROW& row, std::ostream* os)
{
    *os << row.file << (row.solids ? " solids" : "") << (row.splines ? " splines" : "");
}

class IgesWriteCorpus : public ::testing::TestWithParam<RoundTripROW>
{
};

TEST_P(IgesWriteCorpus, ReadBackGivesTheSameShapes)
{
    const RoundTripROW& row = GetParam();
    KX_REQUIRE_CORPUS(row.file);
    KxInstallProgramHooks();
    const fs::path dir = fs::temp_directory_path() / ("qr_igesw_corpus_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path igs = dir / "out.igs";
    ASSERT_EQ(Translate(KxCorpusPath(row.file), igs, row.solids, row.splines), 0);
    ASSERT_NE(KxGetModelHolder().model, nullptr);
    const Topology before = Count(*KxGetModelHolder().model);
    EXPECT_EQ(AnalyticSurfaces(igs), row.analytic);
    ASSERT_EQ(Translate(igs, dir / "back.qrn", false, false), 0);
    ASSERT_NE(KxGetModelHolder().model, nullptr);
    const Topology after = Count(*KxGetModelHolder().model);
    fs::remove_all(dir);
    std::printf("[ IGES OUT ] %s: faces %d/%d edges %d/%d vertices %d/%d closed %d/%d volume %.9g/%.9g area "
                "%.9g/%.9g\n",
                row.file, before.faces, after.faces, before.edges, after.edges, before.vertices,
                after.vertices, before.closed, after.closed, before.volume, after.volume, before.area,
                after.area);
    EXPECT_EQ(after.faces, before.faces);
    if (row.inexact) {
        std::printf("[ IGES OUT ] %s: integrals and box not compared: %s\n", row.file, row.inexact);
        EXPECT_EQ(after.bodies, before.bodies);
        EXPECT_EQ(after.closed, before.closed);
        EXPECT_EQ(after.edges, before.edges);
        EXPECT_EQ(after.vertices, before.vertices);
        return;
    }
    EXPECT_NEAR(after.area, before.area, kRelative * before.area);
    if (row.topology) {
        EXPECT_EQ(after.bodies, before.bodies);
        EXPECT_EQ(after.closed, before.closed);
        EXPECT_EQ(after.edges, before.edges);
        EXPECT_EQ(after.vertices, before.vertices);
        EXPECT_NEAR(after.volume, before.volume, kRelative * std::fabs(before.volume));
    }
    kxwritetest::ExpectSameBox(before, after);
}

INSTANTIATE_TEST_SUITE_P(
    Files, IgesWriteCorpus,
    ::testing::Values(RoundTripROW{"step/occt_screw.step", false, false, false},
                      RoundTripROW{"step/occt_screw.step", true, false, true, 3},
                      RoundTripROW{"step/kicad_TO-220-3_Vertical.step", true, false, true, 1},
                      RoundTripROW{"step/occt_screw.step", true, true, true},
                      RoundTripROW{"step/occt_screw.step", false, true, false},
                      RoundTripROW{"iges/occtbrep_screw.igs", true, false, true, 3},
                      RoundTripROW{"iges/occt_hammer.iges", true, false, true},
                      RoundTripROW{"iges/ansys_bracket.iges", true, false, true},
                      RoundTripROW{"iges/calculix_halter.igs", true, false, true},
                      RoundTripROW{"iges/freecad_SOD_323.igs", true, false, true},
                      RoundTripROW{"iges/occtbrep_TO-220-3_Vertical.igs", true, false, true, 1},
                      RoundTripROW{"iges/occtbrep_component8.igs", true, false, true, 14},
                      RoundTripROW{"iges/pyiges_impeller.igs", true, false, true},
                      RoundTripROW{"iges/ansys_bracket.iges", false, false, false}));

// The export writes each top-level entity's IGES entities as soon as they are built and lets go
// of them; its file is byte for byte the one the whole table gives, also where groups make faces
// written long before logically dependent and where instanced groups are reused.
TEST(IgesWriteCorpusStream, WrittenWhileBuiltIsTheWholeTableFile)
{
    KxInstallProgramHooks();
    const fs::path dir = fs::temp_directory_path() / ("qr_igesw_stream_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const char* file :
         {"iges/occt_hammer.iges", "iges/freecad_SOD_323.igs", "step/adapy_as1-oc-214.stp"}) {
        KX_REQUIRE_CORPUS(file);
        ASSERT_EQ(Translate(KxCorpusPath(file), dir / "in.qrn", false, false), 0) << file;
        KxdbMODEL* model = KxGetModelHolder().model;
        ASSERT_NE(model, nullptr);
        for (const bool solids : {false, true}) {
            KxtransOPTIONS& trans = KxGetTransOptions();
            const KxtransOPTIONS saved = trans;
            trans.IgesSolidsOut = solids ? 1 : 0;
            const fs::path igs = dir / "out.igs";
            ASSERT_TRUE(
                KxIgesWriteFile(KxGlobalIoContext(), *model, nullptr, igs.u16string(), false, KxFixedClock)
                    .OkP())
                << file;
            std::ifstream in(igs, std::ios::binary);
            const std::string streamed((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
            KxigesMODEL ctx{KxGlobalIoContext()};
            KxIgesBuildModel(ctx, *model, igs.u16string(), KxFixedClock);
            std::ostringstream whole;
            EXPECT_EQ(KxIgesWriteModel(ctx, whole), 0) << file;
            trans = saved;
            EXPECT_GT(streamed.size(), 82u * 10) << file;
            EXPECT_TRUE(streamed == whole.str()) << file << (solids ? " solids" : "");
        }
    }
    fs::remove_all(dir);
}

} // namespace
