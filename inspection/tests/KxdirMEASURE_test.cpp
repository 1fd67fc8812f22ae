// The Measure menu's directions on picks made by hand: the vector between two points and its
// angles to the coordinate planes, the tangent of a curve, the normal of a plane, a cylinder and
// a facet, and the axis of a cylinder.
#include "inspection/KxdimCMDS.h"
#include "inspection/KxdirMEASURE.h"
#include "interaction/KxoperREGISTRY.h"
#include "interaction/tests/KxoperFIXTURE.h"

#include "display/KxcosmeticGRAPHIC.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxvecMATH.h"
#include "geometry/KxanalyBOUNDED.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "inspection/KxmeasureCMDS.h"
#include "interaction/KxpickPOINT.h"
#include "model/KxdbBREP.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxrecFACETS.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// The command tests put hand-made picks into a command, run Execute, then read the message text
// and count the cosmetic graphics it left. The two angle tests call KxReportDirAngles directly.
class DirMeasure : public KxoperTEST
{
  protected:
    void SetUp() override
    {
        KxoperTEST::SetUp();
        KxInstallInspectionOpers();
    }
    KxentARGitem* Vertex(double x, double y, double z) { return VertexItem(x, y, z); }
    static KxpickENTpt* Pick(KxdbENTITY* e, const double* p, int kind, double a, double b = 0)
    {
        return PointPick(e, p, kind, a, b);
    }
    // Searches everything written since the text was last cleared, so a test with several steps
    // must clear it before checking that a message is absent.
    bool Has(const char* part) const { return Out().find(part) != std::string::npos; }
    // A cylinder of radius 2 about the line through (0, 0, 5) along x.
    KxdbTOPbsplSRF* Cylinder()
    {
        const double C[3] = {0, 0, 5}, D[3] = {1, 0, 0}, R[3] = {0, 1, 0};
        KxgeomBOX axial(3);
        const double lo[3] = {-5, -5, -5}, hi[3] = {5, 5, 5};
        axial.AddPt(lo);
        axial.AddPt(hi);
        return new KxdbTOPbsplSRF(KxCylBsplSrf(2.0, C, D, R, axial, false).get(), &model);
    }
    // A square from -1 to 1 in x and y at z = 0, so its normal lies along z.
    KxdbTOPbsplSRF* Plane()
    {
        const double O[3] = {0, 0, 0}, U[3] = {1, 0, 0}, V[3] = {0, 1, 0};
        KxgeomBOX box(3);
        const double lo[3] = {-1, -1, 0}, hi[3] = {1, 1, 0};
        box.AddPt(lo);
        box.AddPt(hi);
        return new KxdbTOPbsplSRF(KxPlaneBsplSrfOverBox(O, U, V, box).get(), &model);
    }
    // Takes the point from the surface at the middle of both parameter ranges, so the pick's point
    // and parameters agree. The normal is computed only because UnitNormal returns it together
    // with the point.
    static KxpickENTpt* MidPick(KxdbTOPbsplSRF* s)
    {
        const KxgeomBSPLsrf& g = *s->Srf();
        const double u = 0.5 * (g.RangeStart(0) + g.RangeEnd(0)), v = 0.5 * (g.RangeStart(1) + g.RangeEnd(1));
        double p[3], n[3];
        int kind = 0;
        g.UnitNormal(u, v, p, n, kind, nullptr);
        return Pick(s, p, 32, u, v);
    }
};

} // namespace

// The angle with a plane is the arcsine of the size of the component along that plane's normal, in
// the order YZ, ZX, XY. (3, 4, 0) has the unit vector (0.6, 0.8, 0), giving 36.8699, 53.1301 and
// 0. The sign is dropped: (0, 0, -2) makes 90 with XY, not -90.
TEST_F(DirMeasure, AnglesWithTheCoordinatePlanes)
{
    struct CASE {
        double d[3];
        double angles[3];
    };
    for (const CASE& c : {CASE{{3, 4, 0}, {36.8699, 53.1301, 0}}, CASE{{1, 0, 0}, {90, 0, 0}},
                          CASE{{0, 0, -2}, {0, 0, 90}}, CASE{{1, 1, 1}, {35.2644, 35.2644, 35.2644}}}) {
        double unit[3], angles[3];
        // KxReportDirAngles is handed a unit vector, so the length of the case's direction must go
        // first.
        KxNormalize(unit, c.d, 3);
        KxReportDirAngles(unit, angles);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(angles[k], c.angles[k], 1e-4) << c.d[0] << " " << c.d[1] << " " << c.d[2];
    }
    // The text is not cleared between cases, so the lines of the first case are still there to be
    // found.
    EXPECT_TRUE(Has("方向と（YZ ZX XY）平面間の角度は")) << Out();
    EXPECT_TRUE(Has("(36.869898 53.130102 0.000000)度です。")) << Out();
}

// In a coordinate system turned a quarter about z the model's x is the local -y.
TEST_F(DirMeasure, AnglesInTheActiveCoordinateSystem)
{
    // Origin first, then the local x, y and z axes. The origin has no effect on a direction; the
    // local components of model x are (0, -1, 0), hence 90 degrees with the second plane only.
    const KxframeREC frame = {{1, 2, 3}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    auto* lcs = new KxdbLCS(frame, model.NameTable(), u"Work");
    model.AddLcs(lcs);
    KxSetActiveLcs(lcs);
    const double x[3] = {1, 0, 0};
    double angles[3];
    KxReportDirAngles(x, angles);
    EXPECT_NEAR(angles[0], 0, 1e-9);
    EXPECT_NEAR(angles[1], 90, 1e-9);
    EXPECT_TRUE(Has("Work")) << Out();
}

TEST_F(DirMeasure, FromPointToPoint)
{
    {
        // Both points go to argument 0, and their order sets the sense: second minus first. The
        // vector is printed at full length, (3, 4, 0), while the angles match its unit vector.
        KxptDIRmeasure op;
        Put(op, 0, Vertex(0, 0, 0));
        Put(op, 0, Vertex(3, 4, 0));
        EXPECT_FALSE(op.Execute());
        EXPECT_TRUE(Has("へのベクトルは、 (3.000000 4.000000 0.000000)")) << Out();
        EXPECT_TRUE(Has("(36.869898 53.130102 0.000000)")) << Out();
        EXPECT_EQ(Cosmetics(), 1);
    }
    // Without clearing both, the first run's angle line and graphic would break the checks below
    // that none appear.
    text.str("");
    KxClearDispItems();
    {
        KxptDIRmeasure op;
        // Coinciding points give a zero vector, which has no direction: the command reports that
        // and leaves out both the angles and the graphic.
        Put(op, 0, Vertex(1, 1, 1));
        Put(op, 0, Vertex(1, 1, 1));
        op.Execute();
        EXPECT_TRUE(Has("[エラー]:最初と２番目のポイントが共に位置定めされます。")) << Out();
        EXPECT_FALSE(Has("角度は")) << Out();
        EXPECT_EQ(Cosmetics(), 0);
    }
}

TEST_F(DirMeasure, TangentOfACurve)
{
    // The line is 5 long, so its unit tangent is (0, 3/5, 4/5). The pick at parameter 0.5 is the
    // midpoint (0, 1.5, 2); point and parameter have to match.
    const double a[3] = {0, 0, 0}, b[3] = {0, 3, 4};
    KxdbTOPbsplCRV* line = Curve(KxBsplLineSeg(a, b, 1, 3));
    KxedgeDIRmeasure op;
    const double p[3] = {0, 1.5, 2};
    Put(op, 0, Pick(line, p, 4, 0.5));
    op.Execute();
    EXPECT_TRUE(Has("選択した点における正接方向は (0.000000 0.600000 0.800000)")) << Out();
    EXPECT_EQ(Cosmetics(), 1);
}

// A plane and a facet are planes; a point on a cylinder is not.
TEST_F(DirMeasure, NormalsSayWhetherThePickIsPlanar)
{
    auto* mesh = new KxdbPOLYGON(&model, u"Mesh");
    KxrecFACETS recs;
    const double tri[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const double up[3] = {0, 0, 1};
    ASSERT_TRUE(recs.Store().AddFacet(tri, 3, up));
    mesh->SetRecords(recs);
    KxdbTOPbsplSRF* cylinder = Cylinder();
    const double top[3] = {0, 0, 7};
    const KxgeomBSPLsrf& cyl = *cylinder->Srf();
    struct CASE {
        const char* name;
        KxpickENTpt* pick;
        const char* line;
    };
    // Inside the triangle, since both coordinates are positive and their sum 0.4 is below 1.
    const double facetPt[3] = {0.2, 0.2, 0};
    KxpickENTpt* facet = Pick(mesh, facetPt, 256, 0);
    facet->subIndex[0] = 2;
    facet->subIndex[1] = 0;
    // The cylinder's pick: the parameters of the point (0, 0, 7) on it.
    double uv[2] = {0, 0};
    {
        // Tries 401 evenly spaced values of the first parameter and keeps the one nearest to the
        // top point; the huge start value lets the first sample win. The nearest sample is close
        // enough because the test checks the wording of the message, not the digits of the normal.
        double best = 1e300;
        for (int i = 0; i <= 400; ++i) {
            const double u = cyl.RangeStart(0) + (cyl.RangeEnd(0) - cyl.RangeStart(0)) * i / 400.0;
            const double v = 0.5 * (cyl.RangeStart(1) + cyl.RangeEnd(1));
            double p[3], n[3];
            int kind = 0;
            cyl.UnitNormal(u, v, p, n, kind, nullptr);
            const double d = KxSqrDistance(p, top, 3);
            if (d < best)
                best = d, uv[0] = u, uv[1] = v;
        }
    }
    // The plane and the facet must give the same wording, which speaks of a plane's normal; the
    // cylinder must give the one for the normal at the picked point.
    for (const CASE& c :
         {CASE{"plane", MidPick(Plane()), "平面の法線方向は"}, CASE{"facet", facet, "平面の法線方向は"},
          CASE{"cylinder", Pick(cylinder, top, 32, uv[0], uv[1]), "選択した点における法線方向は"}}) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so a line from an earlier case cannot satisfy this one.
        text.str("");
        KxfaceNORMALmeasure op;
        Put(op, 0, c.pick);
        op.Execute();
        EXPECT_TRUE(Has(c.line)) << Out();
        EXPECT_TRUE(Has("角度は")) << Out();
    }
}

TEST_F(DirMeasure, AxisOfACylinderButNotOfAPlane)
{
    {
        KxfaceAXISmeasure op;
        // The whole surface is the argument, with no point or parameters, as the axis does not
        // depend on where it is picked.
        Put(op, 0, new KxentARGitem(Cylinder()));
        op.Execute();
        // The axis runs along x, but either sense is correct, so both signs are accepted.
        EXPECT_TRUE(Has("サーフェスの軸方向は (1.000000 0.000000 0.000000)") ||
                    Has("サーフェスの軸方向は (-1.000000 0.000000 0.000000)"))
            << Out();
        ASSERT_EQ(Cosmetics(), 1);
    }
    text.str("");
    KxClearDispItems();
    {
        // A plane has no axis. The command says so as a plain notice, without the error tag, and
        // draws nothing.
        KxfaceAXISmeasure op;
        Put(op, 0, new KxentARGitem(Plane()));
        op.Execute();
        EXPECT_TRUE(Has("サーフェス/フェースに軸がありません。")) << Out();
        EXPECT_FALSE(Has("[エラー]")) << Out();
        EXPECT_EQ(Cosmetics(), 0);
    }
}

TEST_F(DirMeasure, TheMenuReachesTheFourCommands)
{
    int found = 0;
    for (const KxmenuCMD& m : KxMeasureMenuItems()) {
        if (std::string(m.submenu) != "方向")
            continue;
        ++found;
        // Follows the path of a menu choice: menu id to command id, then command id to a new
        // operation. A null result means that the entry leads to no command.
        std::unique_ptr<Kxoper> op = KxCreateOperByID(KxMeasureCommandOfMenu(m.menuId));
        ASSERT_NE(op, nullptr) << m.caption;
        EXPECT_TRUE(op->isTransient);
    }
    // Also catches a changed submenu caption: the loop would then skip every entry and check
    // nothing, leaving the count at 0.
    EXPECT_EQ(found, 4);
}
