// Section points and curves: made at plane positions, refused twice at one position, written as
// XYZ text (unit line, sets in the order of their offsets, the point format) and added to the
// model. DXF output goes through the registered writers: program/tests/KxsectDXF_test.cpp.
#include "interaction/KxsectOUTPUT.h"

#include "foundation/KxframeREC.h"
#include "foundation/KxlenUNIT.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxrecFACETS.h"
#include "platform/KxwideTEXT.h"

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

class SectionOutput : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        KxGetMsgStream() = KxmsgSTREAM(&text);
        dir = fs::temp_directory_path() / ("kx_sect_" + std::to_string(::getpid()));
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

// One upright triangle in the plane y = 2.5, z from -10 to 10: a plane z = c cuts it from
// (1, 2.5, c) to (2 + c/10, 2.5, c).
KxdbPOLYGON* Triangle(KxdbMODEL& model)
{
    KxrecFACETS r;
    const double c[9] = {1, 2.5, -10, 1, 2.5, 10, 3, 2.5, 10};
    r.Store().AddFacet(c, 3, nullptr);
    auto* mesh = new KxdbPOLYGON(&model, u"tri");
    mesh->SetRecords(r);
    return mesh;
}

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

TEST_F(SectionOutput, PointsAreWrittenAsXyzTextSortedByOffset)
{
    KxdbMODEL model;
    model.SetUnit(KxlenUNIT(KxlenUNIT::kNoPrefix, KxlenUNIT::kInches));
    KxdbPOLYGON* mesh = Triangle(model);
    const double origin[3] = {0, 0, 0}, normal[3] = {0, 0, 1};
    KxsectionOUTPUT out(origin, normal, 20.0);
    for (const double c : {5.0, -3.0, 0.0}) {
        const KxsecPLANE plane = AtHeight(c);
        const double centre[3] = {2, 2.5, c};
        EXPECT_EQ(out.CreatePoints(KxSectionModel(model, plane, Kxtolerances()), plane, centre, 20.0), 2);
    }
    EXPECT_NE(text.str().find("2個の点が作成されました。"), std::string::npos);
    const fs::path file = dir / "points.txt";
    ASSERT_TRUE(out.WritePoints(KxUtf8ToU16(file.string()), model, nullptr));
    const std::string label = KxU16ToUtf8(KxGetMsgStream().EntityLabel(mesh));
    std::string expected = "# Unit= 25.400000\r\n";
    // A lone segment's chain runs from its second end to its first.
    const char* sets[3][2] = {{"(1.700000 2.500000 -3.000000)", "(1.000000 2.500000 -3.000000)"},
                              {"(2.000000 2.500000 0.000000)", "(1.000000 2.500000 0.000000)"},
                              {"(2.500000 2.500000 5.000000)", "(1.000000 2.500000 5.000000)"}};
    for (int i = 0; i < 3; ++i) {
        expected += "# Cross section=" + std::to_string(i) + "\r\n";
        expected += "# New ObjectPath= tri||\r\n";
        expected += "# New face = " + label + "\r\n";
        expected += "# New curve starts\r\n";
        expected += std::string(sets[i][0]) + "\r\n" + sets[i][1] + "\r\n";
    }
    EXPECT_EQ(Read(file), expected);
    EXPECT_NE(text.str().find("6個の点がファイル"), std::string::npos);
}

TEST_F(SectionOutput, ThePointFormatAndTheUnitOfAMillimetreModel)
{
    KxdbMODEL model;
    model.SetUnit(KxlenUNIT(KxlenUNIT::kMilli, KxlenUNIT::kMeters));
    Triangle(model);
    const double origin[3] = {0, 0, 0}, normal[3] = {0, 0, 1};
    KxsectionOUTPUT out(origin, normal, 20.0);
    const KxsecPLANE plane = AtHeight(-0.125);
    const double centre[3] = {2, 2.5, -0.125};
    ASSERT_EQ(out.CreatePoints(KxSectionModel(model, plane, Kxtolerances()), plane, centre, 20.0), 2);
    const fs::path file = dir / "one.xyz";
    ASSERT_EQ(out.WritePointsXYZ(KxUtf8ToU16(file.string()), model, nullptr), 2);
    const std::string s = Read(file);
    EXPECT_EQ(s.rfind("# Unit= 1.000000\r\n", 0), 0u);
    EXPECT_NE(s.find("\r\n(1.000000 2.500000 -0.125000)\r\n"), std::string::npos);
}

TEST_F(SectionOutput, PointsOrCurvesAtTheSamePositionAreRefused)
{
    KxdbMODEL model;
    Triangle(model);
    const double origin[3] = {0, 0, 0}, normal[3] = {0, 0, 1};
    KxsectionOUTPUT out(origin, normal, 20.0);
    const KxsecPLANE plane = AtHeight(1.0);
    const std::vector<KxsecPIECE> pieces = KxSectionModel(model, plane, Kxtolerances());
    const double centre[3] = {2, 2.5, 1.0};
    ASSERT_EQ(out.CreatePoints(pieces, plane, centre, 20.0), 2);
    EXPECT_EQ(out.CreatePoints(pieces, plane, centre, 20.0), -1);
    EXPECT_NE(text.str().find("すでに現在の交差に点が作成されています。"), std::string::npos);
    EXPECT_EQ(out.PointSets().size(), 1u);
    // Moved by more than 1e-5 of the range: a new set.
    const KxsecPLANE moved = AtHeight(1.001);
    const double there[3] = {2, 2.5, 1.001};
    EXPECT_EQ(out.CreatePoints(KxSectionModel(model, moved, Kxtolerances()), moved, there, 20.0), 2);
    EXPECT_EQ(out.CreateCurves(pieces, plane, centre, 20.0), 1);
    EXPECT_EQ(out.CreateCurves(pieces, plane, centre, 20.0), -1);
    EXPECT_NE(text.str().find("すでに現在の交差にカーブが作成されています。"), std::string::npos);
    // Done: four points and one curve become entities of the model.
    KxdbMODEL target;
    EXPECT_EQ(out.AddToModel(target, nullptr), 5);
}

// With a local system's projection, files take its coordinates (z = 0) while Done leaves the
// entities on its XY plane in model space.
TEST_F(SectionOutput, TheLocalSystemsProjectionForFilesAndForDone)
{
    const KxframeREC lcs{{10, 0, 0.5}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    const std::unique_ptr<KxviewMATRIX> file = KxsectionOUTPUT::OutputTransform(&lcs, true);
    const std::unique_ptr<KxviewMATRIX> done = KxsectionOUTPUT::DoneTransform(&lcs, true);
    ASSERT_TRUE(file && done);
    EXPECT_FALSE(KxsectionOUTPUT::OutputTransform(&lcs, false));
    EXPECT_FALSE(KxsectionOUTPUT::DoneTransform(nullptr, true));
    double p[3] = {1, 2, 3}, q[3] = {1, 2, 3};
    file->XformPt(p);
    done->XformPt(q);
    // Local (y, 10 - x, 0); in model space the point dropped onto the plane z = 0.5.
    EXPECT_NEAR(p[0], 2.0, 1e-12);
    EXPECT_NEAR(p[1], 9.0, 1e-12);
    EXPECT_NEAR(p[2], 0.0, 1e-12);
    EXPECT_NEAR(q[0], 1.0, 1e-12);
    EXPECT_NEAR(q[1], 2.0, 1e-12);
    EXPECT_NEAR(q[2], 0.5, 1e-12);
}

TEST_F(SectionOutput, AnUnwritableFileIsReportedAndNothingIsLeft)
{
    KxdbMODEL model;
    Triangle(model);
    const double origin[3] = {0, 0, 0}, normal[3] = {0, 0, 1};
    KxsectionOUTPUT out(origin, normal, 20.0);
    const KxsecPLANE plane = AtHeight(1.0);
    const double centre[3] = {2, 2.5, 1.0};
    out.CreatePoints(KxSectionModel(model, plane, Kxtolerances()), plane, centre, 20.0);
    const fs::path file = dir / "no such folder" / "p.txt";
    EXPECT_EQ(out.WritePointsXYZ(KxUtf8ToU16(file.string()), model, nullptr), -1);
    EXPECT_NE(text.str().find("出力にファイル"), std::string::npos);
    EXPECT_FALSE(fs::exists(file));
}

} // namespace
