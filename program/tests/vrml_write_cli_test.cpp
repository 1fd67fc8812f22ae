// The batch translator writing VRML: every STL file of the corpus written as ".wrl" keeps its
// facets (those with three distinct corners) in order with their coordinates to the written
// precision, as an independent reading of both files gives them; the VRML options reach the
// writer; a full disk leaves the old file.
#include <gtest/gtest.h>

#include "app/tests/KxrunPROGRAM.h"
#include "app/tests/KxwriteCLI.h"
#include "translators/stl/tests/KxstlTESTread.h"
#include "translators/vrml/tests/KxvrmlTESTparse.h"
#include "platform/tests/KxcorpusDIR.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using kxvrmltest::P3;
using kxwritecli::Slurp;
using kxwritecli::TempDIR;

using kxstltest::Facet;

// The facets of an STL file as the file holds them (text or binary).
std::vector<Facet> StlFacets(const fs::path& p)
{
    const std::string bytes = Slurp(p);
    return kxstltest::Facets(bytes, !kxstltest::TextP(bytes));
}

bool DistinctCornersP(const Facet& f)
{
    return f[0] != f[1] && f[1] != f[2] && f[0] != f[2];
}

TEST(VrmlWriteCli, CorpusStlFilesKeepTheirFacetsAndCoordinates)
{
    KX_REQUIRE_PROGRAM();
    KX_REQUIRE_CORPUS("stl");
    const TempDIR dir("qr_vrml_stl");
    ASSERT_FALSE(dir.path.empty());
    int checked = 0;
    for (const auto& entry : fs::directory_iterator(KxCorpusPath("stl"))) {
        if (entry.path().extension() != ".stl")
            continue;
        const std::string name = entry.path().stem().string();
        SCOPED_TRACE(name);
        KxrunOPTIONS o;
        o.workDir = dir.path;
        const KxrunRESULT r = KxRunProgram({"-console", "-i", entry.path().string(), "-o", name + ".wrl"}, o);
        if (r.status != 0) {
            // A file the STL reader refuses writes nothing.
            EXPECT_FALSE(fs::exists(dir.path / (name + ".wrl")));
            continue;
        }
        std::vector<Facet> expected = StlFacets(entry.path());
        std::erase_if(expected, [](const Facet& f) { return !DistinctCornersP(f); });
        const kxvrmltest::Scene s = kxvrmltest::Parse(Slurp(dir.path / (name + ".wrl")));
        EXPECT_FALSE(s.indexError);
        ASSERT_EQ(s.FacetCount(), expected.size());
        size_t i = 0;
        double worst = 0.0;
        for (const kxvrmltest::FaceSet& set : s.faceSets)
            for (const std::vector<int>& f : set.facets) {
                ASSERT_EQ(f.size(), 3u);
                for (size_t c = 0; c < 3; ++c)
                    for (size_t k = 0; k < 3; ++k) {
                        const double a = expected[i][c][k], b = set.points[size_t(f[c])][k];
                        worst = std::max(worst, std::abs(a - b) / std::max(1.0, std::abs(a)));
                    }
                ++i;
            }
        // Ten significant digits.
        EXPECT_LT(worst, 1e-9);
        ++checked;
    }
    EXPECT_GT(checked, 3);
}

// STL to VRML to STL through the program, plain and with the assembly and edge switches: the
// facets with three distinct corners come back in order with their coordinates to the written
// precision.
TEST(VrmlWriteCli, CorpusStlThroughVrmlBackToStl)
{
    KX_REQUIRE_PROGRAM();
    KX_REQUIRE_CORPUS("stl");
    const TempDIR dir("qr_vrml_back");
    ASSERT_FALSE(dir.path.empty());
    const std::vector<std::vector<std::string>> switches = {{}, {"-write_vrml_assembly", "-write_vrml_edge"}};
    for (const char* file : {"assimp_Spider_ascii.stl", "assimp_sphereWithHole.stl", "occt_shape.stl"})
        for (const auto& extra : switches) {
            SCOPED_TRACE(std::string(file) + (extra.empty() ? "" : " with switches"));
            KxrunOPTIONS o;
            o.workDir = dir.path;
            const fs::path input = KxCorpusPath(std::string("stl/") + file);
            std::vector<std::string> args = {"-console", "-i", input.string(), "-o", "a.wrl"};
            args.insert(args.end(), extra.begin(), extra.end());
            KxrunRESULT r = KxRunProgram(args, o);
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            r = KxRunProgram({"-console", "-i", "a.wrl", "-o", "b.stl"}, o);
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            std::vector<Facet> expected = StlFacets(input);
            std::erase_if(expected, [](const Facet& f) { return !DistinctCornersP(f); });
            const std::vector<Facet> back = StlFacets(dir.path / "b.stl");
            ASSERT_EQ(back.size(), expected.size());
            double worst = 0.0;
            for (size_t i = 0; i < back.size(); ++i)
                for (size_t c = 0; c < 3; ++c)
                    for (size_t k = 0; k < 3; ++k) {
                        const double a = expected[i][c][k], b = back[i][c][k];
                        worst = std::max(worst, std::abs(a - b) / std::max(1.0, std::abs(a)));
                    }
            EXPECT_LT(worst, 1e-9);
        }
}

// A two-facet STL written with the VRML options of the batch translator.
TEST(VrmlWriteCli, OptionsReachTheWriter)
{
    KX_REQUIRE_PROGRAM();
    const TempDIR dir("qr_vrml_opts");
    ASSERT_FALSE(dir.path.empty());
    std::ofstream(dir.path / "sq.stl")
        << "solid sq\n"
           "facet normal 0 0 1\n outer loop\n  vertex 0 0 0\n  vertex 100 0 0\n"
           "  vertex 100 100 0\n endloop\nendfacet\n"
           "facet normal 0 0 1\n outer loop\n  vertex 0 0 0\n  vertex 100 100 0\n"
           "  vertex 0 100 0\n endloop\nendfacet\nendsolid sq\n";
    KxrunOPTIONS o;
    o.workDir = dir.path;
    const std::string plain = kxwritecli::WriteWithCounts("sq.stl", "a.wrl", {}, {}, o);
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(plain.substr(0, 17), "#VRML V2.0 utf8\r\n");
    EXPECT_EQ(kxvrmltest::Parse(plain).FacetCount(), 2u);
    EXPECT_NE(plain.find("point [\r\n      0. 0. 0. 100. 0. 0. 100. 100. 0. 0. 100. 0. \r\n"),
              std::string::npos)
        << plain;
    // The file's unit is undetermined and reads as inches: in meters a hundred inches are 2.54.
    const std::string meters = kxwritecli::WriteWithCounts("sq.stl", "m.wrl", {"-vrml_inmeters"}, {}, o);
    EXPECT_NE(meters.find("# Length Units = Meters\r\n"), std::string::npos) << meters;
    EXPECT_NE(meters.find(" 2.54 2.54 0. "), std::string::npos) << meters;
    // Assembly and edge switches leave a mesh without assemblies or edges as it was.
    const std::string both =
        kxwritecli::WriteWithCounts("sq.stl", "b.wrl", {"-write_vrml_assembly", "-write_vrml_edge"}, {}, o);
    EXPECT_EQ(both, plain);
}

// An assembly of the STEP corpus: flattened, the face sets hold the triangles of the STL export
// at the same tessellation; shared, each definition is written once under a name of its own and
// named by USE in the later occurrences, and the edges come as line sets.
TEST(VrmlWriteCli, StepAssemblyFlattenedAndShared)
{
    KX_REQUIRE_PROGRAM();
    KX_REQUIRE_CORPUS("step");
    const TempDIR dir("qr_vrml_asm");
    ASSERT_FALSE(dir.path.empty());
    KxrunOPTIONS o;
    o.workDir = dir.path;
    const std::string input = KxCorpusPath("step/adapy_as1-oc-214.stp").string();
    ASSERT_FALSE(kxwritecli::WriteWithCounts(input, "a.stl", {"-binary_stl"}, {}, o).empty());
    const size_t triangles = StlFacets(dir.path / "a.stl").size();
    const kxvrmltest::Scene flat = kxvrmltest::Parse(kxwritecli::WriteWithCounts(input, "a.wrl", {}, {}, o));
    EXPECT_EQ(flat.FacetCount(), triangles);
    EXPECT_EQ(flat.Count("USE"), 0);
    const kxvrmltest::Scene shared = kxvrmltest::Parse(
        kxwritecli::WriteWithCounts(input, "b.wrl", {"-write_vrml_assembly", "-write_vrml_edge"}, {}, o));
    EXPECT_GT(shared.Count("USE"), 0);
    EXPECT_LT(shared.FacetCount(), triangles);
    EXPECT_GT(shared.lineSets, 0);
    std::set<std::string> names;
    for (size_t i = 0; i + 1 < shared.tokens.size(); ++i)
        if (shared.tokens[i] == "DEF")
            EXPECT_TRUE(names.insert(shared.tokens[i + 1]).second) << shared.tokens[i + 1];
    for (size_t i = 0; i + 1 < shared.tokens.size(); ++i)
        if (shared.tokens[i] == "USE")
            EXPECT_EQ(names.count(shared.tokens[i + 1]), 1u) << shared.tokens[i + 1];
}

TEST(VrmlWriteCli, FullDiskKeepsTheOldFile)
{
    KX_REQUIRE_PROGRAM();
    KX_REQUIRE_CORPUS("stl");
    kxwritecli::ExpectFullDiskKeepsOldFile(KxCorpusPath("stl/assimp_Spider_ascii.stl").string(), "x.wrl");
}

} // namespace
