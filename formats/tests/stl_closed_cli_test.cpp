// Solids of the STEP corpus translated by the program to STL at fine chords: the file as written
// (seven digits in text, single precision in binary) is closed, every side of a facet met by
// exactly one other facet running the other way, and no facet has two corners at one point.
#include <gtest/gtest.h>

#include "app/tests/KxrunPROGRAM.h"
#include "platform/tests/KxcorpusDIR.h"

#include <array>
#include <cstdint>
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

using Corner = std::array<double, 3>;
using Facet = std::array<Corner, 3>;

// The facets of a written STL file, read the way the file holds them.
std::vector<Facet> ReadFacets(const fs::path& p, bool binary)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    const std::string bytes = s.str();
    std::vector<Facet> facets;
    if (binary) {
        if (bytes.size() < 84)
            return facets;
        uint32_t count = 0;
        std::memcpy(&count, bytes.data() + 80, 4);
        if (bytes.size() < 84 + 50 * uint64_t(count))
            return facets;
        for (uint32_t f = 0; f < count; ++f) {
            float v[12];
            std::memcpy(v, bytes.data() + 84 + 50 * size_t(f), sizeof v);
            Facet t;
            for (int c = 0; c < 3; ++c)
                for (int k = 0; k < 3; ++k)
                    t[size_t(c)][size_t(k)] = v[3 + 3 * c + k];
            facets.push_back(t);
        }
        return facets;
    }
    std::istringstream words(bytes);
    std::string w;
    Facet t;
    int corner = 0;
    while (words >> w)
        if (w == "vertex") {
            for (int k = 0; k < 3; ++k) {
                words >> w;
                t[size_t(corner)][size_t(k)] = std::strtod(w.c_str(), nullptr);
            }
            if (++corner == 3) {
                facets.push_back(t);
                corner = 0;
            }
        }
    return facets;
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

} // namespace
