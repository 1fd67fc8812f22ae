// A batch translation meshes each body once for the accuracy it asks for: the import meshes every
// closed body to turn its shells by volume, and a faceted output takes those meshes instead of
// meshing the bodies again. An output at a chord of its own takes none: the import's meshes are
// then the coarse ones that give the signs alone. The count of body meshings
// (tessellation/KxtessKEEP.h) tells.
#include <gtest/gtest.h>

#include "platform/tests/KxcorpusDIR.h"
#include "program/KxfileREGISTRY.h"
#include "program/tests/KxwriteROUNDtrip.h"
#include "tessellation/KxtessKEEP.h"

#include <unistd.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace
{

struct MeshCASE {
    const char* name;
    const char* file;
    const char* output;    // the output's extension
    int64_t meshings;      // body meshings of the whole run
    double tessAcc = -1.0; // the output's own chord ("-tessAcc"), none when not above 0
};

class BatchMeshCount : public ::testing::TestWithParam<MeshCASE>
{
};

TEST_P(BatchMeshCount, EachBodyMeshedOncePerAccuracy)
{
    const MeshCASE& c = GetParam();
    KX_REQUIRE_CORPUS(c.file);
    KxInstallProgramHooks();
    const fs::path dir =
        fs::temp_directory_path() / ("qr_meshcount_" + std::to_string(getpid()) + "_" + c.name);
    fs::create_directories(dir);
    const int64_t before = KxBodyMeshCount();
    const int rc = kxwritetest::Translate(KxCorpusPath(c.file), dir / (std::string("out.") + c.output),
                                          [&c](KxbatchOPTIONS& o, KxtransOPTIONS& t) {
                                              o.tessAcc = c.tessAcc;
                                              t.TessAccOut = c.tessAcc;
                                          });
    const int64_t meshings = KxBodyMeshCount() - before;
    fs::remove_all(dir);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(meshings, c.meshings);
    EXPECT_FALSE(KxKeepImportMeshesP()); // the run puts the switch back
}

const MeshCASE kCases[] = {
    // Two solids: each meshed by the import's volume check, and written from that mesh.
    {"TwoSolidsToStl", "step/cadquery_red_cube_blue_cylinder.step", "stl", 2},
    {"TwoSolidsToVrml", "step/cadquery_red_cube_blue_cylinder.step", "wrl", 2},
    // Written as the native file, nothing is meshed (and nothing is kept for it): the cube's sign
    // comes from a face open to the outside, the cylinder's from a ray off its side, without a mesh.
    {"TwoSolidsToNative", "step/cadquery_red_cube_blue_cylinder.step", "qrn", 0},
    {"SevenSolidsToStl", "step/kicad_JST_SH_SM04B-SRSS-TB.STEP", "stl", 7},
    // A solid whose faces the file gives inside out: the check turns it, and the turned body is
    // meshed for the output again.
    {"TurnedSolidToStl", "step/calculix_halter.stp", "stl", 2},
    // At a chord of its own: no mesh for the check (the cube's open faces and the cylinder's side
    // settle the signs), and the output's own of each.
    {"TwoSolidsToStlAtAChord", "step/cadquery_red_cube_blue_cylinder.step", "stl", 2, 0.05},
};

INSTANTIATE_TEST_SUITE_P(Corpus, BatchMeshCount, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
