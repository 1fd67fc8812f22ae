// VRML cylinders and cones translated by the program to STL: with every part switched on they are
// closed solids (each side of a facet met once by another facet running the other way) of the
// volume of their shape, placed by the enclosing transform; with a part switched off they are
// open. Both versions of the format, VRML 1.0 with its part masks.
#include <gtest/gtest.h>

#include "app/tests/KxrunPROGRAM.h"
#include "translators/stl/tests/KxstlTESTread.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <ostream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;

using kxstltest::Corner;
using kxstltest::Facet;

struct Figures {
    size_t facets = 0;
    size_t badSides = 0; // sides not met exactly once the other way
    double volume = 0.0;
    double minX = 1e300, maxX = -1e300, maxY = -1e300;
};

Figures Measure(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    const std::vector<Facet> facets = kxstltest::Facets(s.str(), false);
    Figures f;
    f.facets = facets.size();
    std::map<std::pair<Corner, Corner>, int> directed;
    for (const Facet& t : facets) {
        for (size_t k = 0; k < 3; ++k) {
            ++directed[{t[k], t[(k + 1) % 3]}];
            f.minX = std::min(f.minX, t[k][0]);
            f.maxX = std::max(f.maxX, t[k][0]);
            f.maxY = std::max(f.maxY, t[k][1]);
        }
        const Corner &a = t[0], &b = t[1], &c = t[2];
        f.volume += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                     a[2] * (b[0] * c[1] - b[1] * c[0])) /
                    6.0;
    }
    for (const auto& [side, n] : directed) {
        const auto back = directed.find({side.second, side.first});
        if (n != 1 || back == directed.end() || back->second != 1)
            ++f.badSides;
    }
    return f;
}

struct SOLID {
    const char* name;
    const char* text; // the whole file
    bool closed;
    double volume; // of the closed solid (0: not checked)
    double minX, maxX, maxY;
};

constexpr double kPi = std::numbers::pi;

const SOLID kSolids[] = {
    {"Cylinder2", "#VRML V2.0 utf8\nShape { geometry Cylinder { radius 2 height 3 } }\n", true, kPi * 4 * 3,
     -2, 2, 1.5},
    {"Cone2", "#VRML V2.0 utf8\nShape { geometry Cone { bottomRadius 1.5 height 4 } }\n", true,
     kPi * 1.5 * 1.5 * 4 / 3, -1.5, 1.5, 2},
    {"CylinderWithoutTop2", "#VRML V2.0 utf8\nShape { geometry Cylinder { top FALSE } }\n", false, 0, -1, 1,
     1},
    {"ConeWithoutBottom2", "#VRML V2.0 utf8\nShape { geometry Cone { bottom FALSE } }\n", false, 0, -1, 1, 1},
    {"Cylinder1Placed",
     "#VRML V1.0 ascii\nSeparator { Translation { translation 5 0 0 } Cylinder { parts ALL radius 1 height 2 "
     "} "
     "}\n",
     true, kPi * 2, 4, 6, 1},
    {"Cone1PartsListed",
     "#VRML V1.0 ascii\nSeparator { Cone { parts (SIDES | BOTTOM) bottomRadius 2 height 3 } }\n", true,
     kPi * 4 * 3 / 3, -2, 2, 1.5},
    {"Cylinder1SidesOnly", "#VRML V1.0 ascii\nSeparator { Cylinder { parts SIDES } }\n", false, 0, -1, 1, 1},
};

void PrintTo(const SOLID& s, std::ostream* os)
{
    *os << s.name;
}

class VrmlSolidsCli : public ::testing::TestWithParam<SOLID>
{
};

TEST_P(VrmlSolidsCli, ClosedWhenEveryPartIsOn)
{
    KX_REQUIRE_PROGRAM();
    const SOLID& c = GetParam();
    std::string tmpl = (fs::temp_directory_path() / "qr_vrmlsolid_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path dir = tmpl;
    std::ofstream(dir / "in.wrl", std::ios::binary) << c.text;
    KxrunOPTIONS o;
    o.workDir = dir;
    const KxrunRESULT r = KxRunProgram({"-console", "-i", "in.wrl", "-o", "out.stl", "-tessAcc", "0.001"}, o);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const Figures f = Measure(dir / "out.stl");
    ASSERT_GT(f.facets, 0u) << r.out;
    if (c.closed) {
        EXPECT_EQ(f.badSides, 0u);
        EXPECT_NEAR(f.volume, c.volume, 0.005 * c.volume);
    } else {
        EXPECT_GT(f.badSides, 0u);
    }
    EXPECT_NEAR(f.minX, c.minX, 1e-3);
    EXPECT_NEAR(f.maxX, c.maxX, 1e-3);
    EXPECT_NEAR(f.maxY, c.maxY, 1e-3);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

INSTANTIATE_TEST_SUITE_P(Table, VrmlSolidsCli, ::testing::ValuesIn(kSolids),
                         [](const ::testing::TestParamInfo<SOLID>& i) { return std::string(i.param.name); });

} // namespace
