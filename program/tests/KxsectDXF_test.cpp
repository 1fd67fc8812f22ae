// Section curves written as DXF through the program's writers: with a local system's projection
// the curves are 2D in its coordinates, without it they keep their model coordinates.
#include "interaction/KxsectOUTPUT.h"

#include "foundation/KxframeREC.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxrecFACETS.h"
#include "platform/KxwideTEXT.h"
#include "program/KxfileREGISTRY.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

class SectionDxf : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        KxInstallProgramHooks();
        KxGetMsgStream() = KxmsgSTREAM(&text);
        dir = fs::temp_directory_path() / ("kx_sect_dxf_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        KxResetMsgStream();
        fs::remove_all(dir);
    }
    std::ostringstream text;
    fs::path dir;
};

KxsecPLANE AtHeight(double c)
{
    KxsecPLANE p;
    const double o[3] = {0, 0, c}, n[3] = {0, 0, 1};
    p.Through(o, n);
    return p;
}

std::string Read(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// DXF values of one group code in the entities section, in file order.
std::vector<double> GroupValues(const std::string& dxf, const std::string& code)
{
    std::vector<double> out;
    const size_t at = dxf.find("ENTITIES");
    if (at == std::string::npos)
        return out;
    std::istringstream in(dxf.substr(dxf.find('\n', at) + 1));
    std::string a, b;
    while (std::getline(in, a) && std::getline(in, b)) {
        while (!a.empty() && (a.back() == '\r' || a.back() == ' '))
            a.pop_back();
        size_t s = 0;
        while (s < a.size() && a[s] == ' ')
            ++s;
        if (a.substr(s) == code)
            out.push_back(std::stod(b));
    }
    return out;
}

// The section of a box of side 2 about the origin cut at z = 0.5, written as DXF with a local
// system at (10, 0, 0.5) turned a quarter about z: the curve's points are 2D in that system.
TEST_F(SectionDxf, CurvesAreTwoDimensionalInTheLocalSystem)
{
    KxdbMODEL model;
    KxrecFACETS r;
    // The four sides of the box as quads, wound outward.
    const double q[4][12] = {{-1, -1, -1, 1, -1, -1, 1, -1, 1, -1, -1, 1},
                             {1, -1, -1, 1, 1, -1, 1, 1, 1, 1, -1, 1},
                             {1, 1, -1, -1, 1, -1, -1, 1, 1, 1, 1, 1},
                             {-1, 1, -1, -1, -1, -1, -1, -1, 1, -1, 1, 1}};
    for (const auto& f : q)
        r.Store().AddFacet(f, 4, nullptr);
    (new KxdbPOLYGON(&model, u"box"))->SetRecords(r);
    const double origin[3] = {0, 0, 0}, normal[3] = {0, 0, 1};
    KxsectionOUTPUT out(origin, normal, 2.0);
    const KxsecPLANE plane = AtHeight(0.5);
    const double centre[3] = {0, 0, 0.5};
    ASSERT_EQ(out.CreateCurves(KxSectionModel(model, plane, Kxtolerances()), plane, centre, 2.0), 1);
    const KxframeREC lcs{{10, 0, 0.5}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    const std::unique_ptr<KxviewMATRIX> xf = KxsectionOUTPUT::OutputTransform(&lcs, true);
    ASSERT_TRUE(xf);
    const fs::path file = dir / "section.dxf";
    ASSERT_TRUE(out.WriteCurves(KxUtf8ToU16(file.string()), model, xf.get(), &lcs));
    const std::string dxf = Read(file);
    const std::vector<double> x = GroupValues(dxf, "10"), y = GroupValues(dxf, "20"),
                              z = GroupValues(dxf, "30");
    ASSERT_GE(x.size(), 5u);
    ASSERT_EQ(x.size(), y.size());
    // Model (X, Y) is local (Y, 10 - X): the square's corners x in [-1, 1] become y in [9, 11].
    for (size_t i = 0; i < x.size(); ++i) {
        EXPECT_LE(std::fabs(x[i]), 1.0 + 1e-9) << i;
        EXPECT_GE(y[i], 9.0 - 1e-9) << i;
        EXPECT_LE(y[i], 11.0 + 1e-9) << i;
    }
    for (double v : z)
        EXPECT_NEAR(v, 0.0, 1e-12);
    // The DXF writer's own line says what was written, once.
    const std::string said = text.str();
    const size_t first = said.find("1個の曲線がファイル");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(said.find("1個の曲線がファイル", first + 1), std::string::npos) << said;
    // Without the local system's projection the curve keeps its model coordinates.
    const fs::path plain = dir / "plain.dxf";
    ASSERT_TRUE(out.WriteCurves(KxUtf8ToU16(plain.string()), model, nullptr, nullptr));
    for (double v : GroupValues(Read(plain), "30"))
        EXPECT_NEAR(v, 0.5, 1e-12);
}

} // namespace
