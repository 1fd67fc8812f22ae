// The centre measures: the centres of curves and surfaces shown without making points, and the
// circle through three points.
#include "inspection/KxcentreMEASURE.h"
#include "inspection/KxdimCMDS.h"
#include "interaction/tests/KxcreateFIXTURE.h"

#include "display/KxcosmeticGRAPHIC.h"
#include "display/KxdispITEMS.h"
#include "interaction/KxoperREGISTRY.h"
#include "tessellation/tests/KxtestPOLYBODY.h"

#include <gtest/gtest.h>

namespace
{

// Adds the inspection commands to the Create fixture, whose helpers make the curves, surfaces and
// picks and read back the printed text, the points and the cosmetics. The tests judge a measure by
// these traces: a message, marks on the display, and an unchanged number of points.
class CentreMeasure : public Create
{
  protected:
    void SetUp() override
    {
        Create::SetUp();
        // The last test creates its commands by id, so they are installed before a test body runs.
        KxInstallInspectionOpers();
    }
};

} // namespace

TEST_F(CentreMeasure, TheCurveCentreMeasureMakesNoPoints)
{
    KxrPTR<KxgeomBSPLcrv> circle = kxtest::Circle(2.0, 1.0);
    // Counted before the curve is added, so the later equality covers both adding the curve and
    // running the measure.
    const size_t before = Points().size();
    KxdbTOPbsplCRV* e = Curve(circle);
    KxcrvedgeCTRpntMEAS meas;
    Put(meas, 0, CrvPick(e, *circle, 0.4));
    EXPECT_FALSE(meas.Execute());
    EXPECT_EQ(Points().size(), before);
    EXPECT_TRUE(Has("円弧中心は")) << Out();
    EXPECT_GE(Cosmetics(), 2);
}

TEST_F(CentreMeasure, TheCircleThroughThreePoints)
{
    KxrPTR<KxgeomBSPLcrv> circle = kxtest::Circle(2.0, 0.0);
    KxdbTOPbsplCRV* e = Curve(circle);
    struct CASE {
        const char* name;
        std::vector<P3> pts;
        bool circle;
    };
    // (s, s, 0) is the point at 45 degrees on the circle: s is about 1.414, and s * s + s * s = 4
    // = r * r.
    const double r = 2.0, s = std::sqrt(0.5) * 2.0;
    const CASE cases[] = {
        {"a quarter arc", {{r, 0, 0}, {s, s, 0}, {0, r, 0}}, true},
        {"collinear", {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}}, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // Text and cosmetics are emptied for each case, so an earlier message cannot satisfy Has
        // and the cosmetic index below counts from this case.
        text.str("");
        KxClearDispItems();
        Kx3pntCTRmeasure op;
        // The picks go straight into slot 0, so the slot has to exist first.
        op.argTable.resize(1);
        for (const P3& p : c.pts) {
            auto* item = new KxpickENTpt(e, p.data(), KxPICKED_CURVE);
            op.argTable[0].emplace_back(item);
        }
        // Called by hand once all three points are in the slot. A refusal empties the slot, prints
        // the collinear line and leaves a negative radius, so Execute is skipped for that case.
        EXPECT_EQ(Kx3pntCTRmeasure::AcceptCircle(op), c.circle);
        if (!c.circle) {
            EXPECT_TRUE(op.Items(0).empty());
            EXPECT_TRUE(Has("同一直線上の点は、円を定義できません。")) << Out();
            EXPECT_LT(op.radius, 0.0);
            continue;
        }
        op.Execute();
        EXPECT_NEAR(op.radius, 2.0, 1e-12);
        EXPECT_TRUE(Near({op.centre[0], op.centre[1], op.centre[2]}, {0, 0, 0}, 1e-12));
        EXPECT_TRUE(Has("3点円の中心は")) << Out();
        // The arc starts at an end of the quarter.
        EXPECT_NE(op.startIndex, 1);
        const auto* arc = dynamic_cast<const KxcosmeticARC*>((*KxGetDispItems().cosmetics)[1]);
        ASSERT_NE(arc, nullptr);
    }
}

// The measures of centres show what the creation commands would make, and make nothing.
TEST_F(CentreMeasure, TheCentreMeasuresShowCentresWithoutMakingPoints)
{
    struct CASE {
        const char* name;
        int32_t id;
        KxrPTR<KxgeomBSPLsrf> s;
        const char* line;
        bool marks;
    };
    const CASE cases[] = {
        {"principal, cylinder", 61290, KxrPTR<KxgeomBSPLsrf>(kxprojtest::Cylinder(2.0, 0.0, 5.0)),
         "一つの主湾曲だけがあります", true},
        {"principal, sphere", 61290, KxrPTR<KxgeomBSPLsrf>(kxprojtest::Sphere(2.0)), "臍点です", true},
        {"iso-curves, cylinder", 61289, KxrPTR<KxgeomBSPLsrf>(kxprojtest::Cylinder(2.0, 0.0, 5.0)),
         "方向等曲線の円弧中心は、", true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        text.str("");
        KxClearDispItems();
        KxdbTOPbsplSRF* e = Surface(c.s.get());
        // A point inside the surface and off its middle: 70 percent along the first parameter and
        // 60 percent along the second, whatever the ranges are.
        const double u = 0.3 * c.s->RangeStart(0) + 0.7 * c.s->RangeEnd(0);
        const double v = 0.4 * c.s->RangeStart(1) + 0.6 * c.s->RangeEnd(1);
        const size_t before = Points().size();
        std::unique_ptr<Kxoper> op = KxCreateOperByID(c.id);
        ASSERT_TRUE(op);
        EXPECT_TRUE(op->isTransient);
        Put(*op, 0, SrfPick(e, *c.s, u, v));
        EXPECT_FALSE(op->Execute());
        EXPECT_EQ(Points().size(), before);
        EXPECT_TRUE(Has(c.line)) << Out();
        EXPECT_EQ(Cosmetics() > 0, c.marks);
    }
}
