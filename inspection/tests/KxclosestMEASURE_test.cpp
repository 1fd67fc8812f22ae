// The closest-point measures run headless (the whole-model search inline): their lines, the mark
// at the point found, the first of equal distances, the failure line for a model without
// surfaces, and their menu entries.
#include "inspection/KxdimCMDS.h"
#include "inspection/KxclosestMEASURE.h"

#include "display/KxcosmeticGRAPHIC.h"
#include "display/KxdispITEMS.h"
#include "foundation/KxmsgSTREAM.h"
#include "geometry/KxbsplBUILD.h"
#include "inspection/KxmeasureCMDS.h"
#include "interaction/KxoperFACTORY.h"
#include "model/KxdbBREP.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbMODEL.h"
#include "platform/KxwideTEXT.h"
#include "tessellation/tests/KxtestPOLYBODY.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

namespace
{

// Runs the measures on a cube of side 1 held by the fixture, with the messages captured in a
// string. Query fills argument slot 0 with the point to measure from, and Put adds the picked
// entities to slot 1. The model holder and the message stream point at members of the fixture, so
// TearDown lets go of both before those members are destroyed.
class Closest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        KxoperMANAGER::Reset();
        KxInstallInspectionOpers();
        KxGetMsgStream() = KxmsgSTREAM(&text);
        KxClearDispItems();
        cube = std::make_unique<kxtest::PolyBody>(kxtest::CubeCorners(1.0));
        kxtest::AddCubeFaces(*cube);
        KxResetModelHolder(&cube->model);
    }
    void TearDown() override
    {
        KxoperMANAGER::Reset();
        KxClearDispItems();
        KxResetModelHolder(nullptr);
        KxResetMsgStream();
    }
    // The query point as a picked vertex.
    void Query(Kxoper& op, double x, double y, double z)
    {
        const double p[3] = {x, y, z};
        // The fixture keeps the vertex, so it outlives this call; the next Query replaces it.
        query = KxrPTR<KxdbVERTEX>(new KxdbVERTEX(p, cube->model.NameTable()));
        Put(op, 0, query.get());
    }
    static void Put(Kxoper& op, int arg, KxdbENTITY* e)
    {
        // Grows the table only when the slot is not there yet. Repeated calls for one slot append,
        // so its items stay in the order picked, which the test of equal distances depends on.
        if (op.argTable.size() <= static_cast<size_t>(arg))
            op.argTable.resize(static_cast<size_t>(arg) + 1);
        op.argTable[static_cast<size_t>(arg)].emplace_back(new KxentARGitem(e));
    }
    int32_t Cosmetics() const { return KxGetDispItems().cosmetics->Count(); }
    std::string Label(const KxdbENTITY* e) const { return KxU16ToUtf8(KxGetMsgStream().EntityLabel(e)); }

    // Declared before the query vertex and so destroyed after it, since that vertex is made with
    // this model's name table.
    std::unique_ptr<kxtest::PolyBody> cube;
    KxrPTR<KxdbVERTEX> query;
    std::ostringstream text;
};

bool Has(const std::string& s, const std::string& part)
{
    return s.find(part) != std::string::npos;
}

// The number after `after` on its line.
double After(const std::string& s, const std::string& after)
{
    // Reads the first match only. A missing label gives -1, which no expected distance here
    // equals, so the check fails instead of the parse.
    const size_t at = s.find(after);
    return at == std::string::npos ? -1.0 : std::stod(s.substr(at + after.size()));
}

} // namespace

TEST_F(Closest, TheWholeModelSearchFindsTheNearestFaceAndMarksThePoint)
{
    const std::unique_ptr<Kxoper> op = KxCreateOperByID(61291);
    ASSERT_TRUE(op);
    EXPECT_TRUE(op->isTransient);
    // Straight above the face z = 1: the foot is (0.25, 0.5, 1) and the distance 3 - 1 = 2.
    Query(*op, 0.25, 0.5, 3.0);
    const int32_t before = Cosmetics();
    EXPECT_FALSE(op->Execute());
    const std::string out = text.str();
    EXPECT_TRUE(Has(out, "への近接点は以下の")) << out;
    EXPECT_NEAR(After(out, "距離は"), 2.0, 1e-6) << out;
    // Exactly one new cosmetic, so the old count is the index of the mark.
    ASSERT_EQ(Cosmetics(), before + 1);
    auto* mark = dynamic_cast<KxcosmeticPOINT*>((*KxGetDispItems().cosmetics)[before]);
    ASSERT_NE(mark, nullptr);
    EXPECT_NEAR(mark->point[0], 0.25, 1e-6);
    EXPECT_NEAR(mark->point[1], 0.5, 1e-6);
    EXPECT_NEAR(mark->point[2], 1.0, 1e-6);
    KxGetDispItems().cosmetics->ReleaseAll();
}

TEST_F(Closest, AModelOfCurvesOnlyHasNoClosestPoint)
{
    KxdbMODEL curves;
    // The search now looks at a model holding a single line. The query is only 1 away from the
    // line's start, yet no point is found, because this search takes surfaces and not curves.
    KxResetModelHolder(&curves);
    const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
    new KxdbTOPbsplCRV(KxBsplLineSeg(a, b, 1, 3).get(), &curves);
    KxclosestPNTmeasure op;
    Query(op, 0, 0, 1);
    const int32_t before = Cosmetics();
    op.Execute();
    EXPECT_TRUE(Has(text.str(), "最近点が見つかりません。")) << text.str();
    EXPECT_EQ(Cosmetics(), before);
}

// Picked faces: a point on one of them is at distance 0 from it; of two faces at the same
// distance the one picked first is named.
TEST_F(Closest, PickedFacesGiveZeroOnAFaceAndTheFirstOfEqualDistances)
{
    {
        KxclosestPNTpickMEASURE op;
        // The centre of the cube is 0.5 from every face, so the distance cannot decide. Face 3 is
        // picked before face 1, which tells pick order apart from index order.
        Query(op, 0.5, 0.5, 0.5);
        Put(op, 1, cube->faces[3].get());
        Put(op, 1, cube->faces[1].get());
        op.Execute();
        const std::string out = text.str();
        EXPECT_TRUE(Has(out, "への近接点は以下の" + Label(cube->faces[3].get()) + "上にあります")) << out;
        EXPECT_NEAR(After(out, "距離は"), 0.5, 1e-6) << out;
    }
    // After reads the first match, so the 0.5 of the first command has to go before the second one
    // prints.
    text.str("");
    KxclosestPNTpickMEASURE op;
    // On the face x = 1; the next nearest face, z = 0, is 0.25 away, so a result of 0 can only
    // come from the face the point lies on.
    Query(op, 1.0, 0.5, 0.25);
    for (const auto& f : cube->faces)
        Put(op, 1, f.get());
    op.Execute();
    EXPECT_NEAR(After(text.str(), "距離は"), 0.0, 1e-6) << text.str();
    KxGetDispItems().cosmetics->ReleaseAll();
}

TEST_F(Closest, PickedCurvesAndTheFailureLine)
{
    const double a[3] = {0, 0, 0}, b[3] = {10, 0, 0};
    auto* line = new KxdbTOPbsplCRV(KxBsplLineSeg(a, b, 1, 3).get(), &cube->model);
    {
        const std::unique_ptr<Kxoper> op = KxCreateOperByID(61293);
        ASSERT_TRUE(op);
        // The foot on the line is (5, 0, 0), inside its ends at x = 0 and x = 10, so the distance
        // is 3.
        Query(*op, 5, 3, 0);
        Put(*op, 1, line);
        op->Execute();
        EXPECT_NEAR(After(text.str(), "距離は"), 3.0, 1e-6) << text.str();
    }
    text.str("");
    // Only the query is given and no curve is picked, so there is nothing to measure to.
    KxclosestPNTpickcrvMEASURE none;
    Query(none, 5, 3, 0);
    none.Execute();
    EXPECT_TRUE(Has(text.str(), "最近点が見つかりません。")) << text.str();
    KxGetDispItems().cosmetics->ReleaseAll();
}

// The closest-point, length and mass entries of the Measure menu start their commands.
TEST_F(Closest, TheMenuEntriesStartTheirCommands)
{
    const struct {
        // The two sets of ids do not run in step: 32983 starts 61307 while 32984 starts 61306, so
        // each pair is written out.
        int32_t menuId, opId;
    } entries[] = {{32927, 61291}, {32928, 61292}, {32929, 61293}, {32930, 61305}, {32983, 61307},
                   {32984, 61306}, {32985, 61308}, {32986, 61309}, {32988, 61310}};
    for (const auto& e : entries) {
        SCOPED_TRACE(e.menuId);
        EXPECT_EQ(KxMeasureCommandOfMenu(e.menuId), e.opId);
        ASSERT_TRUE(KxStartMeasureCommand(e.menuId));
        ASSERT_NE(KxoperMANAGER::theManager().Current(), nullptr);
        EXPECT_EQ(KxoperMANAGER::theManager().Current()->opId, e.opId);
        // Ends this entry's command, so it cannot pass for the one the next entry should start.
        KxoperMANAGER::Reset();
    }
}
