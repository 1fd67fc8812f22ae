// The plane method: which picks make a plane, which are refused and what the command receives.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "display/KxcosmeticGRAPHIC.h"
#include "display/KxdispITEMS.h"
#include "display/KxviewPARAMS.h"
#include "foundation/KxmsgSTREAM.h"
#include "geometry/KxbsplARC.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "interaction/Kxoper.h"
#include "interaction/KxplaneMETHOD.h"
#include "interaction/KxpickPOINT.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "platform/KxwideTEXT.h"

namespace
{

// Feeds the plane method made-up points, lines and circles in place of clicks and checks the
// origin and normal it leaves for the command. An item is first offered to PointAcceptP and added
// to the operation only if taken; that order is kept in one helper. Once the picks fix a plane,
// the operation holds two lists of numbers in their place, origin first and normal second. Message
// lines are collected in a pane, which is how the tests tell the reasons for a refusal apart.
class LinePANE : public KxmsgPANE
{
  public:
    void AppendText(std::u16string_view line) override { lines.push_back(KxU16ToUtf8(line)); }
    std::vector<std::string> lines;
};

class PlaneOPER : public Kxoper
{
  public:
    PlaneOPER() : Kxoper(61204, 1)
    {
        method = new KxplaneMETHOD(0, u"");
        AddMethod(method);
    }
    bool Execute() override { return false; }
    // Kept beside the operation's own list so that tests can call PointAcceptP and read selTypes
    // and arrowIndex directly.
    KxplaneMETHOD* method;
};

class PlaneMethod : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        KxResetMsgStream();
        KxGetMsgStream().SetLineMode(true);
        KxGetMsgStream().SetPane(&pane);
        KxClearDispItems();
    }
    void TearDown() override
    {
        KxClearDispItems();
        // The stream was given the address of a fixture member, so the pane must be detached
        // before the fixture is destroyed.
        KxGetMsgStream().SetPane(nullptr);
        KxResetMsgStream();
    }
    KxpickENTpt* Point(double x, double y, double z)
    {
        const double p[3] = {x, y, z};
        return new KxpickENTpt(new KxdbTOPpt(x, y, z, &model), p, KxPICKED_POINT);
    }
    // A point on the line through a along d, picked at a.
    KxpickENTpt* Line(const double a[3], const double d[3])
    {
        const double b[3] = {a[0] + d[0], a[1] + d[1], a[2] + d[2]};
        KxrPTR<KxgeomBSPLcrv> c = KxBsplLineSeg(a, b, 1, 3);
        auto* e = new KxdbTOPbsplCRV(c.get(), &model);
        auto* item = new KxpickCRVpt(e, nullptr, KxPICKED_CURVE, c.get());
        std::copy(a, a + 3, item->point);
        // The segment starts at a, so the start of the range is the parameter that belongs to the
        // picked point; the two must describe the same place on the curve.
        item->param[0] = c->RangeStart();
        return item;
    }
    KxpickENTpt* Circle()
    {
        // Radius 2 about (1, 2, 3) in the plane z = 3. The pick lies at S, where the arc starts,
        // hence the range start as its parameter.
        const double C[3] = {1, 2, 3}, S[3] = {3, 2, 3}, A[3] = {0, 0, 1};
        KxrPTR<KxgeomBSPLcrv> c = KxBsplCircArc(C, S, A, 2 * M_PI);
        auto* e = new KxdbTOPbsplCRV(c.get(), &model);
        auto* item = new KxpickCRVpt(e, nullptr, KxPICKED_CURVE, c.get());
        std::copy(S, S + 3, item->point);
        item->param[0] = c->RangeStart();
        return item;
    }
    // Offers the item as the method would get it from a click: true when it was taken.
    bool Pick(PlaneOPER& op, KxpickENTpt* item)
    {
        // Keeps a reference during the offer: a refused item is released on return, while an
        // accepted one lives on in the operation.
        KxrPTR<KxargITEM> held(item);
        if (!op.method->PointAcceptP(*item, op))
            return false;
        op.AddArgItem(item);
        return true;
    }
    bool LineHasP(const char* text) const
    {
        for (const std::string& l : pane.lines)
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }
    // The origin and normal the command receives.
    static std::vector<double> Result(const PlaneOPER& op, int i)
    {
        return static_cast<const KxdblaryARGitem&>(*op.Items(0)[static_cast<std::size_t>(i)]).values;
    }
    LinePANE pane;
    KxdbMODEL model;
};

TEST_F(PlaneMethod, OnePickOnACircleGivesItsPlane)
{
    // Fixes the arrow's length: 0.4 of 10 makes a shaft of 4.
    KxGetViewParams().viewSize = 10.0f;
    PlaneOPER op;
    ASSERT_TRUE(Pick(op, Circle()));
    EXPECT_EQ(op.curMethod, 1);
    ASSERT_EQ(op.Items(0).size(), 2u);
    // The origin is the picked point on the circle, not its centre (1, 2, 3).
    EXPECT_EQ(Result(op, 0), (std::vector<double>{3, 2, 3}));
    const std::vector<double> n = Result(op, 1);
    // Either direction of the normal is accepted here; the arrow check below uses the sign that
    // was actually found.
    EXPECT_NEAR(std::fabs(n[2]), 1.0, 1e-12);
    EXPECT_TRUE(LineHasP("選ばれた曲線/エッジの平面が使われます。"));
    EXPECT_TRUE(LineHasP("平面の法線は"));
    // The result is shown as an arrow: a shaft from the origin along the normal and a closed head.
    const KxcosmeticARRAY& shown = *KxGetDispItems().cosmetics;
    ASSERT_EQ(op.method->arrowIndex, shown.Count() - 1);
    const auto* arrow = dynamic_cast<const KxcosmeticLEAD*>(shown[op.method->arrowIndex]);
    ASSERT_NE(arrow, nullptr);
    // One segment for the shaft and three for the closed head.
    EXPECT_EQ(arrow->SegmentCount(), 4);
    // The shaft: 0.4 of the view size from the origin to the head's tip along the normal.
    bool fromOrigin = false, toTip = false;
    // Each segment has two end points of three coordinates, so four segments give eight points.
    // The tip is expected at z = 7 for an upward normal and at z = -1 for a downward one.
    for (int32_t i = 0; i < 2 * arrow->SegmentCount(); ++i) {
        const double* p = &arrow->points[static_cast<std::size_t>(i) * 3];
        fromOrigin = fromOrigin || (p[0] == 3 && p[1] == 2 && p[2] == 3);
        toTip = toTip || (std::fabs(p[0] - 3) < 1e-12 && std::fabs(p[1] - 2) < 1e-12 &&
                          std::fabs(p[2] - (3 + 4 * n[2])) < 1e-12);
    }
    EXPECT_TRUE(fromOrigin);
    EXPECT_TRUE(toTip);
}

TEST_F(PlaneMethod, PicksThatMakeNoPlaneAreRefusedWithTheirReason)
{
    const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0};
    {
        SCOPED_TRACE("two points closer than 1e-9");
        PlaneOPER op;
        ASSERT_TRUE(Pick(op, Point(0, 0, 0)));
        EXPECT_FALSE(Pick(op, Point(5e-10, 0, 0)));
        EXPECT_TRUE(LineHasP("選ばれた点/頂点は一致してるか同一線上です"));
    }
    {
        SCOPED_TRACE("three points on a line");
        PlaneOPER op;
        ASSERT_TRUE(Pick(op, Point(0, 0, 0)));
        ASSERT_TRUE(Pick(op, Point(1, 1, 1)));
        // The case before left the same message in the pane, so it is emptied to make sure that
        // the third point writes its own.
        pane.lines.clear();
        EXPECT_FALSE(Pick(op, Point(2, 2, 2)));
        EXPECT_TRUE(LineHasP("選ばれた点/頂点は一致してるか同一線上です"));
    }
    {
        SCOPED_TRACE("a point on the tangent of the line picked");
        PlaneOPER op;
        ASSERT_TRUE(Pick(op, Line(o, x)));
        // The line picked ends at (1, 0, 0). A point at x = 7 is off the segment but still on its
        // endless tangent, which is enough to refuse it.
        EXPECT_FALSE(Pick(op, Point(7, 0, 0)));
        EXPECT_TRUE(LineHasP("選ばれたポイント/節点が選ばれた曲線/エッジの接線上にあります。"));
    }
}

TEST_F(PlaneMethod, TwoPointsLeaveOnlyPointsForTheThirdUntilOneIsTakenBack)
{
    PlaneOPER op;
    ASSERT_TRUE(Pick(op, Point(0, 0, 0)));
    ASSERT_TRUE(Pick(op, Point(1, 0, 0)));
    EXPECT_EQ(op.method->selTypes, (std::vector<int32_t>{KxdbTypePoint, KxdbTypeVertex, 0}));
    // Taking a point back must also widen the selection again, so that curves can be picked as the
    // second item.
    op.RemoveLastItem();
    EXPECT_EQ(op.method->selTypes[0], KxdbTypeCurve);
    ASSERT_TRUE(Pick(op, Point(1, 0, 0)));
    ASSERT_TRUE(Pick(op, Point(0, 1, 0)));
    // Normal unit((P0 - P2) x (P1 - P2)), origin P1.
    ASSERT_EQ(op.Items(0).size(), 2u);
    EXPECT_EQ(Result(op, 0), (std::vector<double>{1, 0, 0}));
    // With P0 = (0, 0, 0), P1 = (1, 0, 0) and P2 = (0, 1, 0) the product is (0, -1, 0) x (1, -1,
    // 0) = (0, 0, 1), so the order of the picks settles the sign.
    const std::vector<double> n = Result(op, 1);
    EXPECT_NEAR(n[0], 0, 1e-12);
    EXPECT_NEAR(n[1], 0, 1e-12);
    EXPECT_NEAR(n[2], 1, 1e-12);
    EXPECT_TRUE(LineHasP("平面の法線は"));
}

TEST_F(PlaneMethod, TwoSkewLinesGiveThePlaneThroughTheSecondSpannedByBoth)
{
    PlaneOPER op;
    const double a[3] = {0, 0, 0}, da[3] = {1, 0, 0};
    const double b[3] = {0, 0, 5}, db[3] = {0, 1, 0};
    ASSERT_TRUE(Pick(op, Line(a, da)));
    ASSERT_TRUE(Pick(op, Line(b, db)));
    EXPECT_TRUE(LineHasP("交差しない方向の2つの曲線/エッジ。"));
    ASSERT_EQ(op.Items(0).size(), 2u);
    // The lines run 5 apart in z, so the plane cannot hold both; it passes through the pick on the
    // second. The normal is (1, 0, 0) x (0, 1, 0) = (0, 0, 1).
    EXPECT_EQ(Result(op, 0), (std::vector<double>{0, 0, 5}));
    const std::vector<double> n = Result(op, 1);
    EXPECT_NEAR(n[2], 1, 1e-12);
}

} // namespace
