// The mass measurements run headless (the worker pass inline): their lines, the report of faces
// turned inward, the moments with the unit to the fifth power, the centroid's failure for a
// selection that encloses nothing, and the command table.
#include "inspection/KxdimCMDS.h"
#include "inspection/KxmassMEASURE.h"

#include "display/KxcosmeticGRAPHIC.h"
#include "display/KxdispITEMS.h"
#include "foundation/KxmsgSTREAM.h"
#include "interaction/KxoperFACTORY.h"
#include "foundation/KxviewMATRIX.h"
#include "geometry/KxbsplARC.h"
#include "geometry/KxbsplBUILD.h"
#include "model/KxdbBREP.h"
#include "model/KxdbCOMPOSITE.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdrawPATH.h"
#include "tessellation/tests/KxtestPOLYBODY.h"

#include <gtest/gtest.h>

#include <memory>
#include <numbers>
#include <sstream>
#include <string>

namespace
{

// Fixture that sends the message stream into a string, so each test runs a command's Execute and
// then searches the printed lines.
class MassMeasure : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        KxInstallInspectionOpers();
        // From here whatever the commands report lands in text; a test that runs several commands
        // finds all their lines there, in the order of the calls.
        KxGetMsgStream() = KxmsgSTREAM(&text);
    }
    void TearDown() override
    {
        KxResetModelHolder(nullptr);
        // The global stream writes into text, a member of this fixture, so it has to be reset
        // here, before the fixture and its string are destroyed.
        KxResetMsgStream();
    }
    std::ostringstream text;
};

std::unique_ptr<kxtest::PolyBody> Cube()
{
    auto b = std::make_unique<kxtest::PolyBody>(kxtest::CubeCorners(1.0));
    kxtest::AddCubeFaces(*b);
    return b;
}

// Puts every pick into argument 0, creating that slot on first use; repeated calls add up, which
// is how one command gets several items to total.
void Pick(Kxoper& op, KxdbENTITY* e)
{
    if (op.argTable.empty())
        op.argTable.resize(1);
    op.argTable[0].emplace_back(new KxentARGitem(e));
}

TEST_F(MassMeasure, TheCommandTableMakesTheFiveCommands)
{
    // These five ids give commands that are not transient, unlike 61305, the length command, which
    // the last test expects to be transient.
    for (int32_t id = 61306; id <= 61310; ++id) {
        const std::unique_ptr<Kxoper> op = KxCreateOperByID(id);
        ASSERT_TRUE(op) << id;
        EXPECT_EQ(op->opId, id);
        EXPECT_FALSE(op->isTransient);
    }
}

TEST_F(MassMeasure, VolumeAreaCentroidAndMomentsOfTheUnitCube)
{
    const std::unique_ptr<kxtest::PolyBody> b = Cube();
    KxResetModelHolder(&b->model);
    KxvolumeMEASURE volume;
    Pick(volume, b->body);
    EXPECT_FALSE(volume.Execute());
    KxbodyAREAmeasure area;
    Pick(area, b->body);
    area.Execute();
    KxcentroidMEASURE centroid;
    Pick(centroid, b->body);
    // The display list is shared by the whole program, so the graphic is checked as a difference:
    // the centroid must add exactly one.
    const int32_t before = KxGetDispItems().cosmetics->Count();
    centroid.Execute();
    EXPECT_EQ(KxGetDispItems().cosmetics->Count(), before + 1);
    KxmomentXYZorigMEASURE moments;
    Pick(moments, b->body);
    moments.Execute();
    const std::string out = text.str();
    EXPECT_NE(out.find("選択された要素によって囲まれる全容積は以下の通りです: 1"), std::string::npos) << out;
    EXPECT_NE(out.find("選択された要素の総表面積は以下の通りです : 6"), std::string::npos) << out;
    EXPECT_NE(out.find("選択したボディ/ポリゴンの重心は (0.5"), std::string::npos) << out;
    // For a unit cube with a corner at the origin, the integral of y² + z² is 1/3 + 1/3 =
    // 0.666667.
    EXPECT_NE(out.find("原点を通るX軸の慣性モメントは 0.666667"), std::string::npos) << out;
    // A moment is a length to the fifth power, an area to the second.
    const auto lineEnd = [&](const std::string& start) {
        // Returns the last character of the line that begins with start, which is the exponent of
        // the unit. A missing text gives '?': find from npos also yields npos, and the test for
        // end == 0 keeps end - 1 in range.
        const size_t at = out.find(start);
        const size_t end = out.find('\n', at);
        return at == std::string::npos || end == std::string::npos || end == 0 ? '?' : out[end - 1];
    };
    EXPECT_EQ(lineEnd("原点を通るZ軸の慣性モメントは"), '5') << out;
    EXPECT_EQ(lineEnd("選択された要素の総表面積は"), '2') << out;
    EXPECT_EQ(lineEnd("選択された要素によって囲まれる全容積は"), '3') << out;
    EXPECT_EQ(out.find("フェースが、正しい位置にありません"), std::string::npos);
    // TearDown does not touch the display list, so the centroid's graphic is taken out here rather
    // than left for later tests.
    KxGetDispItems().cosmetics->ReleaseAll();
}

// Surface area of a free sphere of radius 2 (16π) and of a face of the unit cube (1).
TEST_F(MassMeasure, TheAreaOfPickedSurfacesAndFaces)
{
    const std::unique_ptr<kxtest::PolyBody> b = Cube();
    auto* ball = new KxdbTOPbsplSRF(kxprojtest::Sphere(2.0), &b->model, u"ball");
    KxfaceAREAmeasure area;
    Pick(area, ball);
    // Both picks go into the same argument, so the command prints one total: 4π·2² + 1, about
    // 51.265.
    Pick(area, b->faces[0].get());
    area.Execute();
    const std::string out = text.str();
    const size_t at = out.find("選択された要素の総表面積は以下の通りです : ");
    ASSERT_NE(at, std::string::npos) << out;
    // stod stops at the first character that is not part of a number, so the unit behind the value
    // does no harm.
    const double value =
        std::stod(out.substr(at + std::string("選択された要素の総表面積は以下の通りです : ").size()));
    EXPECT_NEAR(value, 16.0 * std::numbers::pi + 1.0, 1e-4);
}

TEST_F(MassMeasure, FacesTurnedInwardAreReportedBeforeTheNegativeVolume)
{
    const std::unique_ptr<kxtest::PolyBody> b = Cube();
    // Flipping the flag on every face turns all the normals inward, so the volume keeps its size
    // and changes sign, from 1 to -1.
    for (const KxrPTR<KxdbFACE>& f : b->faces)
        f->reversed = f->reversed ? 0 : 1;
    KxvolumeMEASURE volume;
    Pick(volume, b->body);
    volume.Execute();
    const std::string out = text.str();
    const size_t error = out.find("フェースが、正しい位置にありません。マニュアルを確かめてください。");
    const size_t line = out.find("選択された要素によって囲まれる全容積は以下の通りです: -1");
    ASSERT_NE(error, std::string::npos) << out;
    ASSERT_NE(line, std::string::npos) << out;
    // Both texts are in one stream, so their offsets give the order of printing; the asserts above
    // make sure neither offset is npos.
    EXPECT_LT(error, line);
}

TEST_F(MassMeasure, NoCentroidWithoutAVolume)
{
    // A single flat square: it has an area but encloses no volume to divide by.
    kxtest::PolyBody sheet({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    sheet.Face({0, 1, 2, 3});
    // The values start away from zero, so the v of 0 checked below must have been written by the
    // call.
    double c[3] = {7, 7, 7}, v = 1;
    EXPECT_FALSE(KxComputeCentroid({{sheet.body, nullptr}}, c, v));
    EXPECT_EQ(v, 0.0);
    const int32_t before = KxGetDispItems().cosmetics->Count();
    KxcentroidMEASURE centroid;
    Pick(centroid, sheet.body);
    centroid.Execute();
    EXPECT_EQ(KxGetDispItems().cosmetics->Count(), before);
    EXPECT_EQ(text.str().find("重心は"), std::string::npos);
}

} // namespace

// The total length of curves and edges: a straight line, a circle arc, a composite curve of
// three pieces (one item) and an edge of a body placed by an instance that scales it by 3.
TEST_F(MassMeasure, TheLengthOfCurvesAndEdgesAsTheirDrawPathsPlaceThem)
{
    const std::unique_ptr<kxtest::PolyBody> b = Cube();
    KxResetModelHolder(&b->model);
    KxdbMODEL& model = b->model;
    const double O[3] = {0, 0, 0}, X10[3] = {10, 0, 0}, S[3] = {2, 0, 0}, Z[3] = {0, 0, 1};
    auto* line = new KxdbTOPbsplCRV(KxBsplLineSeg(O, X10, 1, 3).get(), &model);
    // S lies 2 from the centre O, so a sweep of π/2 gives a length of 2·π/2 = π.
    auto* arc = new KxdbTOPbsplCRV(KxBsplCircArc(O, S, Z, std::numbers::pi / 2).get(), &model);
    auto* comp = new KxdbCOMPOSITE(&model);
    // The pieces run end to end from x = 0 to 3, so the lengths add to 3 while the pick is still
    // one entity.
    for (int i = 0; i < 3; ++i) {
        const double a[3] = {double(i), 0, 0}, c[3] = {double(i + 1), 0, 0};
        comp->AppendMember(new KxdbBSPLcrv(KxBsplLineSeg(a, c, 1, 3).get(), model.NameTable()));
    }
    // Every edge of the unit cube is 1 long and the scale below is the same on all axes, so it
    // does not matter which edge comes first.
    KxdbEDGE* edge = b->edges.begin()->second.get();
    auto* big = new KxdbINSTANCE(&model, u"Big");
    big->SetXform(std::make_unique<KxviewMATRIX>(KxSCALE, 3.0, 3.0, 3.0));
    KxrPTR<KxdrawPATH> placed(new KxdrawPATH);
    placed->Push(big);

    // The path is a plain pointer, null for an entity that is not placed; placed keeps its path
    // alive while the cases are used.
    struct CASE {
        const char* name;
        KxdbENTITY* entity;
        KxdrawPATH* path;
        double length;
    };
    const CASE cases[] = {
        {"line", line, nullptr, 10.0},
        {"quarter circle of radius 2", arc, nullptr, std::numbers::pi},
        {"composite of three unit pieces", comp, nullptr, 3.0},
        {"unit edge placed at scale 3", edge, placed.get(), 3.0},
    };
    // The leading 1 is the count of picked items, so a composite counted by its three pieces would
    // not match.
    const std::string head = "1曲線/エッジの総長は";
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, or the search would find the line of the case before.
        text.str("");
        const std::unique_ptr<Kxoper> op = KxCreateOperByID(61305);
        ASSERT_TRUE(op);
        EXPECT_TRUE(op->isTransient);
        Pick(*op, c.entity);
        // The mark carries the draw path of the pick. The argument item holds just the edge, whose
        // own length is 1; the 3 expected comes from the path's scale.
        op->pickMarks.push_back({KxrPTR<KxdbENTITY>(c.entity), KxrPTR<KxdrawPATH>(c.path)});
        EXPECT_FALSE(op->Execute());
        const std::string out = text.str();
        const size_t at = out.find(head);
        ASSERT_NE(at, std::string::npos) << out;
        EXPECT_NEAR(std::stod(out.substr(at + head.size())), c.length, 1e-5) << out;
    }
    // All four at once: the count and the sum.
    text.str("");
    // Marks are added in the same order as the picks, one for each, including those with a null
    // path.
    KxedgeLENmeasure all;
    for (const CASE& c : cases) {
        Pick(all, c.entity);
        all.pickMarks.push_back({KxrPTR<KxdbENTITY>(c.entity), KxrPTR<KxdrawPATH>(c.path)});
    }
    all.Execute();
    const std::string out = text.str();
    const size_t at = out.find("4曲線/エッジの総長は");
    ASSERT_NE(at, std::string::npos) << out;
    // The sum is 10 + π + 3 + 3. Reading starts behind the whole heading because the heading
    // itself begins with a digit, the count 4.
    EXPECT_NEAR(std::stod(out.substr(at + std::string("4曲線/エッジの総長は").size())),
                16.0 + std::numbers::pi, 1e-5);
}
