// Dragging dimensions: a moved dimension is laid out as if it had been made under the cursor; one
// ordinate label moves alone; dimensions without a generation record stay put.
#include "inspection/KxdimMOVE.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "display/KxdispITEMS.h"
#include "display/KxfontTABLE.h"
#include "display/KxmouseVIEW.h"
#include "display/KxviewCMDS.h"
#include "display/KxviewPARAMS.h"
#include "inspection/KxdimCMDS.h"
#include "inspection/KxdimREGEN.h"
#include "interaction/KxpickMETHODS.h"
#include "inspection/tests/KxdimTEST.h"
#include "model/KxdbDIMENSION.h"
#include "model/KxdimGENinfo.h"
#include "model/KxdispSTATE.h"

namespace
{

// A view of 400 x 300 pixels down -z at the origin with y up: pixel (200, 150) looks at the
// origin, one pixel is 1/15 of a unit.
class DimMove : public KxdimTEST
{
  protected:
    void SetUp() override
    {
        KxdimTEST::SetUp();
        KxGetViewState().width = 400;
        KxGetViewState().height = 300;
    }
    static KxscreenRAY RayAt(int x, int y)
    {
        const KxviewGEOM g = KxGetViewGeom();
        KxscreenRAY ray;
        EXPECT_TRUE(KxScreenPtToRay(x, g.viewport[3] - y, g, ray.dir, ray.point, ray.up));
        return ray;
    }
    // A two-point dimension from (0, 0, 0) to (6, 0, 0) placed at pixel (x, y).
    KxdbLINEARdimension* Linear(int x, int y) { return KxCreate2ptDim(A, B, RayAt(x, y), -1); }
    // Ordinates along X of points at x = -4, 0 and 4 (y 0), placed at pixel (x, y).
    KxdbORDINATEdimension* Ordinates(int x, int y)
    {
        const std::vector<double> tuples = {-4, 0, 0, -4, 0, 0, 0, 0, 4, 0, 0, 4};
        const KxscreenRAY ray = RayAt(x, y);
        KxrPTR<KxdbORDINATEdimension> dim =
            KxBuildOrdinateDim(&model, tuples, 'X', ray, nullptr, -1, std::vector<double>(3, 0.0));
        double placement[3][3];
        KxDimPlacement(ray, placement);
        dim->SetGenInfo(std::make_unique<KxordGENinfo>(tuples.data(), 3, 4, 'X', placement));
        return dim.get();
    }
    // Where label i of an ordinate dimension stands across its line (the frame's x; model y here).
    static double LabelAt(const KxdbORDINATEdimension& dim, int i)
    {
        const auto& gen = static_cast<const KxordGENinfo&>(*dim.GenInfo());
        KxframeREC f;
        EXPECT_TRUE(
            KxOrdinateFrame(&gen.points[4], gen.axis, gen.placement[0], gen.placement[1], nullptr, f));
        const KxwitnessREC& w = i == 0 ? dim.witness : dim.further[i - 1];
        EXPECT_DOUBLE_EQ(w.Pt(0)[0], gen.values[i]); // the layout follows the offsets
        return f.origin[1] + gen.values[i] * f.xAxis[1];
    }

    const double A[3] = {0, 0, 0};
    const double B[3] = {6, 0, 0};
};

std::vector<double> Points(const KxbasicARRAY<double>& a)
{
    return std::vector<double>(a.Data(), a.Data() + a.Count());
}

} // namespace

// Only the program's own dimensions move: one without a generation record is refused at the pick
// with its label, and a drag on it changes nothing.
TEST_F(DimMove, ADimensionWithoutAGenerationRecordIsRefused)
{
    KxdbLINEARdimension* ours = Linear(200, 100);
    auto* foreign = new KxdbLINEARdimension(&model, nullptr, u"IGES"); // the model's table holds it
    struct CASE {
        KxdbDIMENSION* dim;
        bool taken;
    };
    for (const CASE& c : {CASE{ours, true}, CASE{foreign, false}}) {
        text.str("");
        KxentARGitem item(c.dim);
        EXPECT_EQ(KxmoveDIM::FilterP(item), c.taken);
        const std::string said = Out();
        EXPECT_EQ(said.find("はQuorlinで作成されませんそして移動できません。") != std::string::npos, !c.taken)
            << said;
        if (!c.taken) {
            EXPECT_EQ(said.rfind("IGES", 0), 0u) << said;
        }
    }
    KxmoveDIM op;
    Put(op, 0, new KxentARGitem(foreign));
    EXPECT_FALSE(op.Drag(200, 50));
    EXPECT_EQ(foreign->GenInfo(), nullptr);
}

// A drag lays the dimension out exactly as a new one made at the cursor, except near the right
// and bottom edges or off the view, where the dimension stays where it was.
TEST_F(DimMove, ADragLaysTheDimensionOutUnderTheCursorAwayFromTheEdges)
{
    KxdbLINEARdimension* dim = Linear(245, 100);
    KxmoveDIM op;
    Put(op, 0, new KxentARGitem(dim));
    struct STEP {
        int x, y;
        bool taken;
    };
    const STEP steps[] = {
        {245, 40, true},  {-1, 40, false},    {245, -1, false},  {390, 40, true}, // 10 from the right
        {391, 60, false}, {245, 290, true},   {245, 291, false},                  // 10 from the bottom
        {300, 200, true}, {10000, 10, false},
    };
    int lastX = 245, lastY = 100;
    for (const STEP& s : steps) {
        SCOPED_TRACE(std::to_string(s.x) + " " + std::to_string(s.y));
        KxGetDispState().flags &= ~kDispRedraw;
        EXPECT_EQ(op.Drag(s.x, s.y), s.taken);
        EXPECT_EQ(bool(KxGetDispState().flags & kDispRedraw), s.taken);
        if (s.taken) {
            lastX = s.x;
            lastY = s.y;
        }
        // The same layout as a dimension made at the last position taken.
        KxrPTR<KxdbLINEARdimension> made = KxBuild2ptDim(nullptr, A, B, RayAt(lastX, lastY), nullptr, -1);
        const KxscreenRAY ray = RayAt(lastX, lastY);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(dim->GenInfo()->placement[0][k], ray.point[k], 1e-12);
        for (int j = 0; j < 2; ++j) {
            EXPECT_EQ(Points(dim->leaders[j].points), Points(made->leaders[j].points));
            EXPECT_EQ(Points(dim->witness[j].points), Points(made->witness[j].points));
        }
        ASSERT_EQ(dim->texts.Count(), made->texts.Count());
        EXPECT_EQ(dim->placement.At(1, 3), made->placement.At(1, 3));
    }
    // The release ends it; the value is not measured again.
    EXPECT_FALSE(op.Execute());
    ASSERT_EQ(dim->texts.Count(), 1);
    EXPECT_EQ(std::u16string(dim->texts[0].text.Data()), u"6.00");
}

// Grabbing one label of an ordinate dimension: the first move puts the grabbed label under the
// cursor with the others at their distances from it; later moves carry only that label, the
// others staying where the first move left them. Grabbing the body moves the whole line.
TEST_F(DimMove, OneOrdinateLabelMovesAlone)
{
    struct MOVE {
        int y;        // window y of the cursor (x 200: straight over the middle point)
        bool taken;   // the event moved something
        double at[3]; // where the labels stand across the line afterwards
    };
    // A line of labels at y 10/3 (pixel 100), the third grabbed.
    {
        KxdbORDINATEdimension* dim = Ordinates(200, 100);
        KxmoveDIM op;
        Put(op, 0, new KxentARGitem(dim, 2));
        const MOVE moves[] = {
            {60, true, {6, 6, 6}},   // the first move: all at the cursor (offsets 0)
            {30, true, {6, 6, 8}},   // the label alone
            {120, true, {6, 6, 2}},  //
            {291, false, {6, 6, 2}}, // too near the bottom edge
        };
        for (const MOVE& m : moves) {
            SCOPED_TRACE(m.y);
            EXPECT_EQ(op.Drag(200, m.y), m.taken);
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(LabelAt(*dim, i), m.at[i], 1e-9) << i;
        }
        EXPECT_EQ(op.firstMove, 0);
    }
    // Spread labels: the first move keeps their distances from the grabbed one, which goes under
    // the cursor; by the body (no label picked) the line moves with its offsets as they are.
    {
        KxdbORDINATEdimension* dim = Ordinates(200, 100);
        auto& gen = static_cast<KxordGENinfo&>(*dim->GenInfo());
        gen.values.SetCount(0);
        for (double o : {1.0, 0.0, -2.0}) // along the frame's x (model y here)
            gen.values.Append(o);
        KxmoveDIM body;
        Put(body, 0, new KxentARGitem(dim));
        ASSERT_TRUE(body.Drag(200, 60));
        const double y0 = 6.0;
        EXPECT_NEAR(LabelAt(*dim, 0), y0 + 1, 1e-9);
        EXPECT_NEAR(LabelAt(*dim, 2), y0 - 2, 1e-9);
        KxmoveDIM one;
        Put(one, 0, new KxentARGitem(dim, 0));
        ASSERT_TRUE(one.Drag(200, 30)); // cursor at y 8
        EXPECT_NEAR(LabelAt(*dim, 0), 8, 1e-9);
        EXPECT_NEAR(LabelAt(*dim, 1), 7, 1e-9);
        EXPECT_NEAR(LabelAt(*dim, 2), 5, 1e-9);
        ASSERT_TRUE(one.Drag(200, 15)); // y 9
        EXPECT_NEAR(LabelAt(*dim, 0), 9, 1e-9);
        EXPECT_NEAR(LabelAt(*dim, 1), 7, 1e-9);
        EXPECT_NEAR(LabelAt(*dim, 2), 5, 1e-9);
    }
}

// A first label move whose frame cannot be made (the cursor straight over the middle point) is
// ignored and the next move is the first one; a label index past the points is refused.
TEST_F(DimMove, AFailedFirstLabelMoveIsIgnored)
{
    KxdbORDINATEdimension* dim = Ordinates(200, 100);
    KxmoveDIM op;
    Put(op, 0, new KxentARGitem(dim, 1));
    const auto& gen = *dim->GenInfo();
    const double before = gen.placement[0][1];
    EXPECT_FALSE(op.Drag(200, 150)); // the ray passes through (0, 0, 0)
    EXPECT_EQ(op.firstMove, 1);
    EXPECT_EQ(gen.placement[0][1], before);
    EXPECT_TRUE(op.Drag(200, 60));
    EXPECT_EQ(op.firstMove, 0);
    EXPECT_NEAR(LabelAt(*dim, 1), 6, 1e-9);

    auto& ord = static_cast<KxordGENinfo&>(*dim->GenInfo());
    KxordDRAGstate state;
    EXPECT_FALSE(KxDragOrdinateLabel(ord, 3, RayAt(200, 60), true, nullptr, state));
    EXPECT_FALSE(KxDragOrdinateLabel(ord, -1, RayAt(200, 60), true, nullptr, state));
}

// The move starts from the Dimension menu; the view's moves reach it through the drag method and
// the button's release ends it.
TEST_F(DimMove, TheMenuCommandDragsThroughTheManager)
{
    EXPECT_EQ(KxDimensionCommandOfMenu(33058), KxmoveDIM::kId);
    KxdbLINEARdimension* dim = Linear(245, 100);
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    ASSERT_TRUE(KxStartDimensionCommand(33058));
    Kxoper* op = mgr.Current();
    ASSERT_NE(dynamic_cast<KxmoveDIM*>(op), nullptr);
    EXPECT_TRUE(KxoperMANAGER::Flags() & KxDRAG_ACTIVE);
    op->AddArgItem(new KxentARGitem(dim));
    mgr.dragMethod = op->methods[0].get();
    mgr.CallDragCallback(245, 40);
    EXPECT_NEAR(dim->GenInfo()->placement[0][1], RayAt(245, 40).point[1], 1e-12);
    mgr.AddScreenPoint(245, 40);
    EXPECT_EQ(mgr.Current(), nullptr);
    EXPECT_NEAR(dim->GenInfo()->placement[0][1], RayAt(245, 40).point[1], 1e-12);
}
