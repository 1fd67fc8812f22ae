// Solids of the STEP corpus translated by the program to STL at fine chords: the file as written
// (seven digits in text, single precision in binary) is closed, every side of a facet met by
// exactly one other facet running the other way, and no facet has two corners at one point.
#include <gtest/gtest.h>

#include "app/tests/KxrunPROGRAM.h"
#include "translators/stl/tests/KxstlTESTread.h"
#include "platform/tests/KxcorpusDIR.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

using kxstltest::Corner;
using kxstltest::Facet;

// The facets of a written STL file, read the way the file holds them.
std::vector<Facet> ReadFacets(const fs::path& p, bool binary)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return kxstltest::Facets(s.str(), binary);
}

struct Closure {
    size_t badSides = 0;  // sides not met exactly once the other way
    size_t collapsed = 0; // facets with two corners at one point
};

Closure CheckClosed(const std::vector<Facet>& facets)
{
    std::map<std::pair<Corner, Corner>, int> directed;
    Closure r;
    for (const Facet& t : facets) {
        if (t[0] == t[1] || t[1] == t[2] || t[2] == t[0]) {
            ++r.collapsed;
            continue;
        }
        for (size_t k = 0; k < 3; ++k)
            ++directed[{t[k], t[(k + 1) % 3]}];
    }
    for (const auto& [side, n] : directed) {
        const auto back = directed.find({side.second, side.first});
        if (n != 1 || back == directed.end() || back->second != 1)
            ++r.badSides;
    }
    return r;
}

TEST(StlClosedCli, StepSolidsStayClosedOnceWritten)
{
    KX_REQUIRE_PROGRAM();
    KX_REQUIRE_CORPUS("step");
    std::string tmpl = (fs::temp_directory_path() / "qr_stlclosed_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path dir = tmpl;
    struct Case {
        const char* file;
        const char* chord;
    };
    for (const Case& c : {Case{"occt_screw.step", "0.001"}, Case{"occt_screw.step", "0.005"},
                          Case{"gmsh_component8.step", "0.001"}, Case{"gmsh_component8.step", "0.005"}})
        for (const bool binary : {false, true}) {
            SCOPED_TRACE(std::string(c.file) + " -tessAcc " + c.chord + (binary ? " binary" : " text"));
            const fs::path out = dir / (binary ? "b.stl" : "t.stl");
            std::vector<std::string> args{
                "-console", "-i",   KxCorpusPath(std::string("step/") + c.file).string(), "-o", out.string(),
                "-tessAcc", c.chord};
            if (binary)
                args.push_back("-binary_stl");
            KxrunOPTIONS o;
            o.workDir = dir;
            const KxrunRESULT r = KxRunProgram(args, o);
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            const std::vector<Facet> facets = ReadFacets(out, binary);
            ASSERT_FALSE(facets.empty());
            const Closure k = CheckClosed(facets);
            EXPECT_EQ(k.badSides, 0u);
            EXPECT_EQ(k.collapsed, 0u);
        }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// Solids of Debian's kicad-packages3d models, read in place, whose meshes opened between faces: a
// pcurve straying along its edge (a mitre of two quarter cylinders, the relays' bodies), two edges
// that touch at a vertex and part slowly, and an edge passing a grid node. Each body meshes closed
// at the grid and at the relative accuracies 1e-3 and 1e-4: the self-check names none.
TEST(StlClosedCli, KicadSolidsMeshClosed)
{
    KX_REQUIRE_PROGRAM();
    const fs::path models = "/usr/share/kicad/3dmodels";
    if (!fs::is_directory(models))
        GTEST_SKIP() << models.string() << " is missing (Debian's kicad-packages3d)";
    std::string tmpl = (fs::temp_directory_path() / "qr_stlkicad_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path dir = tmpl;
    for (const char* file : {"Package_DirectFET.3dshapes/DirectFET_MZ.step",
                             "Relay_THT.3dshapes/Relay_SPST_SANYOU_SRD_Series_Form_A.step",
                             "Relay_THT.3dshapes/Relay_SPDT_SANYOU_SRD_Series_Form_C.step",
                             "Crystal.3dshapes/Crystal_SMD_MicroCrystal_MS1V-T1K.step",
                             "Filter.3dshapes/Filter_1411-5_1.4x1.1mm.step"})
        for (const char* accuracy : {"", "0.001", "0.0001"}) {
            SCOPED_TRACE(std::string(file) + " -tessAccRelative " + accuracy);
            if (!fs::exists(models / file)) {
                std::printf("[ SKIPPED  ] not among the models: %s\n", file);
                continue;
            }
            const fs::path out = dir / "k.stl";
            std::vector<std::string> args{"-console", "-i",         (models / file).string(),
                                          "-o",       out.string(), "-binary_stl"};
            if (*accuracy)
                args.insert(args.end(), {"-tessAccRelative", accuracy});
            KxrunOPTIONS o;
            o.workDir = dir;
            const KxrunRESULT r = KxRunProgram(args, o);
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_EQ(r.out.find("のメッシュが閉じていません"), std::string::npos) << r.out;
            EXPECT_FALSE(ReadFacets(out, true).empty());
        }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

} // namespace

namespace
{

// A chord the model cannot use (far below its size, or below what double precision resolves) is
// raised, with one warning that names the chord asked and the chord used, to one the work stays
// bounded at: the run ends whole and the file holds a bounded number of facets.
TEST(StlEffortCli, ChordFarBelowTheModelIsRaisedWithItsMessage)
{
    KX_REQUIRE_PROGRAM();
    std::string tmpl = (fs::temp_directory_path() / "qr_stleffort_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path dir = tmpl;
    const std::string sample =
        (fs::path(QUORLIN_SOURCE_DIR) / "data/samples/quorlin_sample_plate.stp").string();
    const struct {
        const char* chord;
        bool raised;
    } cases[] = {{"1e-300", true}, {"0.000001", true}, {"0.01", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("-tessAcc ") + c.chord);
        const fs::path out = dir / "e.stl";
        KxrunOPTIONS o;
        o.workDir = dir;
        const KxrunRESULT r = KxRunProgram(
            {"-console", "-i", sample, "-o", out.string(), "-binary_stl", "-tessAcc", c.chord}, o);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::string warning = "[警告]:テセレーション精度が細かすぎるため上げます。 指定 = ";
        const size_t at = r.out.find(warning);
        EXPECT_EQ(at != std::string::npos, c.raised) << r.out;
        if (at != std::string::npos) {
            const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
            EXPECT_NE(line.find(" 使用 = "), std::string::npos) << line;
        }
        const std::vector<Facet> facets = ReadFacets(out, true);
        EXPECT_FALSE(facets.empty());
        EXPECT_LT(facets.size(), 2000000u);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

} // namespace
