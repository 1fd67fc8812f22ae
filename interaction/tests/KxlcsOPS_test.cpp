// The coordinate-system commands: making a picked one current (and the line that says which one
// is), one from an origin and two direction picks, one from a part's placement, and deleting.
#include "interaction/KxlcsOPS.h"

#include "foundation/KxmsgSTREAM.h"
#include "geometry/KxbsplBUILD.h"
#include "model/KxdbBREP.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbLCS.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxrecFACETS.h"
#include "model/KxdbTYPES.h"

#include "tessellation/tests/KxtestPOLYBODY.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace
{

// A fresh manager and a current model whose lines are kept.
class LcsCommand : public ::testing::Test
{
  protected:
    // GoogleTest calls only the most derived SetUp, so a fixture built on this one has to call it
    // by name. The operation manager, the model holder and the message stream are global state,
    // and each test begins by pointing the last two at its own members.
    void SetUp() override
    {
        KxoperMANAGER::Reset();
        KxResetModelHolder(&model);
        KxGetMsgStream() = KxmsgSTREAM(&text);
    }
    void TearDown() override
    {
        // The globals still refer to the members model and text, which die soon after this
        // returns, so they are detached here. The current coordinate system is cleared as well,
        // because it may belong to that model.
        KxoperMANAGER::Reset();
        KxSetActiveLcs(nullptr);
        KxResetModelHolder(nullptr);
        KxResetMsgStream();
    }
    KxdbMODEL model;
    std::ostringstream text;
};

class SetActiveLcs : public LcsCommand
{
  protected:
    void SetUp() override
    {
        LcsCommand::SetUp();
        const KxframeREC frame = {{1, 2, 3}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        lcs = new KxdbLCS(frame, model.NameTable(), u"Work"); // the model's list holds it
        model.AddLcs(lcs);
    }
    KxdbLCS* lcs = nullptr;
};

TEST_F(SetActiveLcs, StartsWithOnePickOfACoordinateSystem)
{
    KxStartSetActiveLcsCommand();
    Kxoper* op = KxoperMANAGER::theManager().Current();
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->opId, 62992);
    ASSERT_EQ(op->MethodCount(), 1);
    auto* pick = dynamic_cast<KxpickMETHOD*>(op->methods[0].get());
    ASSERT_NE(pick, nullptr);
    EXPECT_EQ(pick->required, 1);
    EXPECT_EQ(pick->selTypes, (std::vector<int32_t>{KxdbTypeLcs, 0}));
    EXPECT_EQ(pick->prompt, u"アクティブLCSとして設定");
    EXPECT_NE(text.str().find("アクティブ・ローカル座標系を設定"), std::string::npos) << text.str();
}

TEST_F(SetActiveLcs, ThePickedSystemBecomesCurrentAndTheGlobalOneComesBack)
{
    KxsetACTIVElcs op;
    // One system completes the command's input, hence true at the first item. The origin pick of
    // KxcrLCSpick gets false further down, since its directions are still to come.
    EXPECT_TRUE(op.AddArgItem(new KxentARGitem(lcs)));
    EXPECT_FALSE(op.Execute());
    EXPECT_EQ(KxActiveLcs(), lcs);
    // The space at the end of the searched text matters: the line for the global system continues
    // without one, so it cannot satisfy this check.
    EXPECT_NE(text.str().find("[情報]:現在の座標系は "), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("Work"), std::string::npos) << text.str();
    KxSetCurrentLcs(nullptr);
    EXPECT_EQ(KxActiveLcs(), nullptr);
    // The stream was not emptied since the first message. The search still proves a new line,
    // because the text for the global system differs from the one written for Work.
    EXPECT_NE(text.str().find("[情報]:現在の座標系はグローバル座標系です"), std::string::npos) << text.str();
}

} // namespace

namespace
{

constexpr double kHalfPi = 1.5707963267948966;

// A model with the origin point O, the points A (3, 0, 0) and B at O, a straight curve along y, a
// circle, a free surface and an assembly that turns a straight curve along x by 90 degrees about z.
class CreateLcs : public LcsCommand
{
  protected:
    void SetUp() override
    {
        LcsCommand::SetUp();
        // The text arrives as a view, so it is copied into the fixture to be compared after the
        // call has returned.
        KxoperMANAGER::theManager().ui.warnBox = [this](std::u16string_view t) {
            warned = std::u16string(t);
        };
        // Positions here are absolute: A at (4, 1, 1) less O at (1, 1, 1) gives the offset (3, 0,
        // 0). B coincides with O, so a direction towards it has no length.
        o = new KxdbTOPpt(1, 1, 1, &model, u"O"); // the model's table holds them
        a = new KxdbTOPpt(4, 1, 1, &model, u"A");
        b = new KxdbTOPpt(1, 1, 1, &model, u"B");
        const double p0[3] = {0, 0, 0}, py[3] = {0, 5, 0}, px[3] = {5, 0, 0};
        alongY = new KxdbTOPbsplCRV(KxBsplLineSeg(p0, py, 1, 3).get(), &model, u"AlongY");
        circle = new KxdbTOPbsplCRV(kxtest::Circle(2, 0).get(), &model, u"Circle");
        alongX = new KxdbTOPbsplCRV(KxBsplLineSeg(p0, px, 1, 3).get(), &model, u"AlongX");
        auto* group = new KxdbINSTgroup(model.NameTable(), u"Part"); // the instance counts it
        group->AddEnt(alongX);
        // The group takes the curve before the table lets go of it, so something holds it
        // throughout and alongX stays valid. From here on the curve is reached through the
        // instance.
        model.ReleaseEnt(alongX);
        placed = new KxdbINSTANCE(group, &model, u"Placed");
        // Axis index 2 is z, so the turn carries (1, 0, 0) to (0, 1, 0).
        placed->SetXform(std::make_unique<KxviewMATRIX>(kHalfPi, 2));
    }
    std::u16string warned;
    KxdbTOPpt* o = nullptr;
    KxdbTOPpt* a = nullptr;
    KxdbTOPpt* b = nullptr;
    KxdbTOPbsplCRV* alongY = nullptr;
    KxdbTOPbsplCRV* circle = nullptr;
    KxdbTOPbsplCRV* alongX = nullptr;
    KxdbINSTANCE* placed = nullptr;
};

struct DirCASE {
    const char* name;
    int candidate; // 0 A, 1 B, 2 AlongY, 3 Circle, 4 AlongX inside Placed, 5 Mesh, 6 straight edge,
                   // 7 circular edge
    bool flip;     // the flip dialog turns it round
    bool accepted;
    // Expected unit x direction, compared only when the pick is accepted; refusals leave it empty.
    double dir[3];
    const char* line;         // what a refusal writes (null: nothing is checked)
    int32_t sub[2] = {-1, 0}; // the pick's sub-indexes: a mesh corner {1, corner}, a facet {2, facet}
};

// Directions are expected at unit length. A gives (3, 0, 0), hence (1, 0, 0). Mesh corner 1,
// counted from zero, is (1, 1, 4); less O that is (0, 0, 3), hence (0, 0, 1). The straight edge
// runs from (2, 0, 3) to (2, 0, 0), hence (0, 0, -1), whatever the origin is.
const DirCASE kDirCases[] = {
    {"towards a point", 0, false, true, {1, 0, 0}, nullptr},
    {"towards a point, flipped", 0, true, true, {-1, 0, 0}, nullptr},
    {"a point at the origin", 1, false, false, {}, "方向ベクトルは、長さゼロ"},
    {"a straight curve", 2, false, true, {0, 1, 0}, nullptr},
    {"a curved curve", 3, false, false, {}, "曲線 / エッジはまっすぐではありません。"},
    {"a straight curve inside a turned assembly", 4, false, true, {0, 1, 0}, nullptr},
    {"a mesh corner", 5, false, true, {0, 0, 1}, nullptr, {1, 1}},
    {"a mesh facet", 5, false, false, {}, nullptr, {2, 0}},
    {"a straight edge", 6, false, true, {0, 0, -1}, nullptr},
    {"a curved edge", 7, false, false, {}, "曲線 / エッジはまっすぐではありません。"},
};

} // namespace

TEST_F(CreateLcs, EachDirectionPickGivesItsDirectionOrSaysWhyNot)
{
    auto* mesh = new KxdbPOLYGON(&model, u"Mesh"); // the model's table holds it
    const double corners[9] = {1, 1, 0, 1, 1, 4, 3, 1, 0};
    const double normal[3] = {0, -1, 0};
    KxrecFACETS facets;
    facets.Store().AddFacet(corners, 3, normal);
    mesh->SetRecords(facets);
    const double top[3] = {2, 0, 3}, bottom[3] = {2, 0, 0};
    // The vertices and edges are in no model table, so these pointers keep them alive for the
    // whole loop.
    KxrPTR<KxdbVERTEX> up(new KxdbVERTEX(top, model.NameTable()));
    KxrPTR<KxdbVERTEX> down(new KxdbVERTEX(bottom, model.NameTable()));
    KxrPTR<KxdbEDGE> straight(
        new KxdbEDGE(up.get(), down.get(), KxBsplLineSeg(top, bottom, 1, 3).get(), model.NameTable()));
    KxrPTR<KxdbEDGE> round(
        new KxdbEDGE(down.get(), down.get(), kxtest::Circle(2, 0).get(), model.NameTable()));
    // The order must match the numbers in DirCASE::candidate, which index this array.
    KxdbENTITY* candidates[] = {a, b, alongY, circle, alongX, mesh, straight.get(), round.get()};
    const KxrPTR<KxdrawPATH> path = KxMakeRef<KxdrawPATH>();
    path->Push(placed);
    for (const DirCASE& c : kDirCases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, because the curved curve and the curved edge expect the same line
        // and the first refusal would otherwise satisfy the second check.
        text.str("");
        KxoperMANAGER::theManager().ui.flipDirection = [&c](const double*, const double*) { return c.flip; };
        KxcrLCSpick op;
        // The origin has to be in place first: directions towards a point or a mesh corner are
        // measured from it.
        ASSERT_FALSE(op.AddArgItem(new KxentARGitem(o)));
        KxentARGitem candidate(candidates[c.candidate], c.sub[0], c.sub[1]);
        // Only the curve inside Placed gets a path. Without it the direction would be the curve's
        // own (1, 0, 0) instead of the turned (0, 1, 0).
        EXPECT_EQ(KxLcsXDirPickP(candidate, c.candidate == 4 ? path.get() : nullptr, op), c.accepted);
        if (c.accepted) {
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(op.dirs[0][k], c.dir[k], 1e-12) << k;
        } else if (c.line) {
            EXPECT_NE(text.str().find(c.line), std::string::npos) << text.str();
        }
    }
}

TEST_F(CreateLcs, APickedFrameBecomesTheCurrentSystemAndAParallelYReferenceMakesNone)
{
    {
        KxcrLCSpick op;
        op.AddArgItem(new KxentARGitem(o));
        op.dirs[0][0] = 1;
        op.dirs[1][0] = 2; // parallel to x
        op.dirs[1][1] = 0;
        // Execute returns false for the refused frame, as it does for commands that succeed, so
        // the refusal is read from the warning and the empty list.
        EXPECT_FALSE(op.Execute());
        EXPECT_EQ(warned, u"座標系を作成できません");
        EXPECT_FALSE(model.HasLcsP());
    }
    KxcrLCSpick op;
    op.AddArgItem(new KxentARGitem(o));
    // The directions are written directly, skipping the picks. The x direction (2, 0, 0) shortens
    // to (1, 0, 0); the reference (1, 3, 0) less its part along x is (0, 3, 0), giving y (0, 1, 0)
    // and z (0, 0, 1).
    op.dirs[0][0] = 2;
    op.dirs[1][0] = 1;
    op.dirs[1][1] = 3; // only its side of x counts
    op.Execute();
    ASSERT_EQ(model.GetLcsList().size(), 1u);
    const KxdbLCS* lcs = KxActiveLcs();
    ASSERT_EQ(lcs, model.GetLcsList()[0].get());
    const KxframeREC expected = {{1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(lcs->Frame().origin[k], expected.origin[k], 1e-12);
        EXPECT_NEAR(lcs->Frame().xAxis[k], expected.xAxis[k], 1e-12);
        EXPECT_NEAR(lcs->Frame().yAxis[k], expected.yAxis[k], 1e-12);
        EXPECT_NEAR(lcs->Frame().zAxis[k], expected.zAxis[k], 1e-12);
    }
    EXPECT_NE(text.str().find("現在の座標系は "), std::string::npos) << text.str();
}

// The part coordinate system of a body at top level is the model's own; inside an assembly it is
// the occurrence's placement.
TEST_F(CreateLcs, APartsSystemIsThePlacementOfItsOccurrence)
{
    kxtest::PolyBody cube(kxtest::CubeCorners(2));
    kxtest::AddCubeFaces(cube);
    // The operation adds its system to the current model, so the cube's model has to be current
    // while the cases run.
    KxResetModelHolder(&cube.model);
    auto* group = new KxdbINSTgroup(cube.model.NameTable(), u"Part"); // the instance counts it
    group->AddEnt(cube.body);
    auto* occurrence = new KxdbINSTANCE(group, &cube.model, u"Moved");
    KxviewMATRIX move(10.0, 0.0, 0.0);
    const KxviewMATRIX turn(kHalfPi, 2);
    // The turn applies first and the move second, which leaves the origin at (10, 0, 0); the other
    // order would carry it to (0, 10, 0). Product hands back a raw pointer that the unique_ptr
    // takes over.
    occurrence->SetXform(std::unique_ptr<KxviewMATRIX>(move.Product(turn)));
    const KxrPTR<KxdrawPATH> path = KxMakeRef<KxdrawPATH>();
    path->Push(occurrence);
    struct CASE {
        const char* name;
        KxdrawPATH* path;
        KxframeREC frame;
    };
    const CASE cases[] = {
        {"top level", nullptr, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        {"in an assembly", path.get(), {{10, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KxcrLCSpart op;
        // The same body is picked in both cases, so the path in the mark is what tells the
        // occurrence from the top-level body.
        op.pickMarks.push_back({KxrPTR<KxdbENTITY>(cube.body), KxrPTR<KxdrawPATH>(c.path)});
        op.AddArgItem(new KxentARGitem(cube.body));
        EXPECT_FALSE(op.Execute());
        const KxdbLCS* lcs = KxActiveLcs();
        ASSERT_NE(lcs, nullptr);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(lcs->Frame().origin[k], c.frame.origin[k], 1e-12);
            EXPECT_NEAR(lcs->Frame().xAxis[k], c.frame.xAxis[k], 1e-12);
            EXPECT_NEAR(lcs->Frame().yAxis[k], c.frame.yAxis[k], 1e-12);
        }
    }
    // One system per case: the second run adds its own and leaves the first in the list.
    EXPECT_EQ(cube.model.GetLcsList().size(), 2u);
    // The cube and its model are locals that die before TearDown runs, so the current system and
    // the holder must leave them here.
    KxSetActiveLcs(nullptr);
    KxResetModelHolder(&model);
}

TEST_F(CreateLcs, DeletingPickedSystemsTakesThemOffTheModel)
{
    const KxframeREC frame = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    KxdbLCS* first = KxAddNewLcs(frame);
    // Equal frames still make two separate entries, so the deletion has to go by the picked object
    // and not by its placement.
    KxdbLCS* second = KxAddNewLcs(frame);
    ASSERT_EQ(model.GetLcsList().size(), 2u);
    KxdeleteLCS op;
    op.AddArgItem(new KxentARGitem(first));
    op.AddArgItem(new KxentARGitem(second));
    op.Execute();
    EXPECT_FALSE(model.HasLcsP());
    // No deleted system may stay current, since KxActiveLcs hands out a plain pointer.
    EXPECT_EQ(KxActiveLcs(), nullptr);
}
