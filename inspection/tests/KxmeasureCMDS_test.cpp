// The Measure menu's commands on picks made by hand: positions, distances and ordinates of points,
// parallel distances of surfaces, planes and curves, and angles, with their lines and graphics.
#include "inspection/KxdimCMDS.h"
#include "inspection/KxmeasureCMDS.h"
#include "interaction/tests/KxoperFIXTURE.h"

#include "display/KxcosmeticGRAPHIC.h"
#include "display/KxdispITEMS.h"
#include "display/KxmouseVIEW.h"
#include "display/KxviewPARAMS.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxvecMATH.h"
#include "geometry/KxanalyBOUNDED.h"
#include "geometry/KxbsplARC.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "interaction/KxoperFACTORY.h"
#include "interaction/KxpickMETHODS.h"
#include "interaction/KxpickPOINT.h"
#include "model/KxdbBREP.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdrawPATH.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdbLCS.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxrecFACETS.h"
#include "tessellation/tests/KxtestPOLYBODY.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <sstream>
#include <string>

namespace
{

constexpr double kPi = std::numbers::pi;

class Measure : public KxoperTEST
{
  protected:
    void SetUp() override
    {
        KxoperTEST::SetUp();
        KxInstallInspectionOpers();
    }
    // A vertex item at p.
    KxentARGitem* Vertex(double x, double y, double z) { return VertexItem(x, y, z); }
    // A point pick on an entity at parameters (a, b) with the point given.
    static KxpickENTpt* Pick(KxdbENTITY* e, const double* p, int kind, double a, double b = 0)
    {
        return PointPick(e, p, kind, a, b);
    }
    // The pick mark a point method would have shown.
    static void ShowMark(const double* p) { KxAppendCosmetic(new KxcosmeticPOINT(p)); }
    static void PutPlane(Kxoper& op, int arg, std::vector<double> o, std::vector<double> n)
    {
        Put(op, arg, new KxdblaryARGitem(std::move(o)));
        Put(op, arg, new KxdblaryARGitem(std::move(n)));
    }
    KxdbTOPbsplSRF* Surface(KxrPTR<KxgeomBSPLsrf> s) { return new KxdbTOPbsplSRF(s.get(), &model); }
};

bool Has(const std::string& s, const char* part)
{
    return s.find(part) != std::string::npos;
}

// The reals of the text after `after`, up to the end of its line (numbers may touch words).
std::vector<double> NumbersAfter(const std::string& s, const char* after)
{
    std::vector<double> out;
    size_t at = s.find(after);
    if (at == std::string::npos)
        return out;
    at += std::string(after).size();
    const std::string line = s.substr(at, s.find('\n', at) - at);
    const char* p = line.c_str();
    while (*p) {
        const bool sign = *p == '-' && std::isdigit(static_cast<unsigned char>(p[1]));
        if (sign || std::isdigit(static_cast<unsigned char>(*p))) {
            char* end = nullptr;
            out.push_back(std::strtod(p, &end));
            p = end;
        } else {
            ++p;
        }
    }
    return out;
}

} // namespace

TEST_F(Measure, APointIsWrittenInTheActiveCoordinateSystem)
{
    const KxframeREC frame = {{1, 2, 3}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    auto* lcs = new KxdbLCS(frame, model.NameTable(), u"Work");
    model.AddLcs(lcs);
    KxSetActiveLcs(lcs);
    text.str("");
    KxptMEASURE op;
    Put(op, 0, Vertex(1, 5, 4));
    EXPECT_FALSE(op.Execute());
    // (1, 5, 4) - (1, 2, 3) = (0, 3, 1): along x' = y it is 3, along y' = -x it is 0.
    const std::string out = Out();
    EXPECT_TRUE(Has(out, "の位置は")) << out;
    EXPECT_TRUE(Has(out, "(3.000000 0.000000 1.000000)")) << out;
    EXPECT_TRUE(Has(out, "Work")) << out;
}

TEST_F(Measure, TheDistanceOfTwoVerticesIsOneLineAndADimension)
{
    KxptDISTmeasure op;
    Put(op, 0, Vertex(0, 0, 0));
    Put(op, 0, Vertex(3, 4, 0));
    const int32_t before = Cosmetics();
    EXPECT_FALSE(op.Execute());
    const std::string out = Out();
    EXPECT_TRUE(Has(out, "への距離は 5.000000")) << out;
    EXPECT_EQ(Cosmetics(), before + 1);
}

TEST_F(Measure, APointWithItselfHasDistanceZeroAndStillADimension)
{
    KxptDISTmeasure op;
    Put(op, 0, Vertex(1, 1, 1));
    Put(op, 0, Vertex(1, 1, 1));
    const int32_t before = Cosmetics();
    op.Execute();
    EXPECT_TRUE(Has(Out(), "への距離は 0.000000")) << Out();
    EXPECT_EQ(Cosmetics(), before + 1);
}

TEST_F(Measure, OrdinatesAreMeasuredFromTheLowestPoint)
{
    struct CASE {
        const char* name;
        std::vector<double> xs;
        std::vector<double> diffs;
        int32_t graphics;
    };
    for (const CASE& c : {CASE{"5, 1, 3", {5, 1, 3}, {2, 2}, 4}, CASE{"one point", {4}, {}, 0},
                          CASE{"equal lowest", {2, 2, 7}, {0, 5}, 2}}) {
        SCOPED_TRACE(c.name);
        text.str("");
        KxpntORDINATEmeas op(u'X');
        for (double x : c.xs)
            Put(op, 0, Vertex(x, x * 0.5, -x));
        op.Execute();
        const std::string out = Out();
        EXPECT_TRUE(Has(out, "二点間のX軸座標の距離は")) << out;
        const size_t second = out.find('\n') + 1;
        std::istringstream line(out.substr(second, out.find('\n', second) - second));
        std::vector<double> got;
        double x = 0;
        while (line >> x)
            got.push_back(x);
        EXPECT_EQ(got, c.diffs) << out;
        // A dimension arrow between successive feet on the axis through the lowest point (none
        // between equal ones) and a line from each other point to its foot (none from the base).
        EXPECT_EQ(Cosmetics(), c.graphics);
        KxClearDispItems();
    }
}

TEST_F(Measure, TheBaseOfEqualOrdinatesIsThePointPickedFirst)
{
    KxpntORDINATEmeas op(u'Y');
    Put(op, 0, Vertex(9, 1, 0));
    Put(op, 0, Vertex(0, 1, 0));
    Put(op, 0, Vertex(0, 4, 0));
    double a[3];
    const std::vector<KxordinateREC> recs = op.Ordinates(u'Y', a);
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[0].point[0], 9.0);
    EXPECT_EQ(recs[1].point[0], 0.0);
    EXPECT_EQ(recs[2].ordinate, 3.0);
}

// A plane z = 0 and a cylinder of radius 2 about the line y = 0, z = 5: picked on the cylinder
// away from its top, the pick moves to the top line and the distance is 7.
TEST_F(Measure, PlaneAndCylinderMoveTheCylinderPick)
{
    const double O[3] = {0, 0, 0}, U[3] = {1, 0, 0}, V[3] = {0, 1, 0};
    KxgeomBOX box(3);
    const double lo[3] = {-10, -10, 0}, hi[3] = {10, 10, 0};
    box.AddPt(lo);
    box.AddPt(hi);
    KxdbTOPbsplSRF* plane = Surface(KxPlaneBsplSrfOverBox(O, U, V, box));
    const double C[3] = {0, 0, 5}, D[3] = {1, 0, 0}, R[3] = {0, 1, 0};
    KxgeomBOX axial(3);
    const double a0[3] = {-5, -5, -5}, a1[3] = {5, 5, 5};
    axial.AddPt(a0);
    axial.AddPt(a1);
    KxrPTR<KxgeomBSPLsrf> cylGeom = KxCylBsplSrf(2.0, C, D, R, axial, false);
    ASSERT_TRUE(cylGeom);
    KxdbTOPbsplSRF* cyl = Surface(cylGeom);
    // A point on the cylinder whose normal is 30 to 50 degrees off the plane's.
    double uv[2] = {0, 0}, p[3], n[3];
    bool found = false;
    for (int i = 0; i < 200 && !found; ++i) {
        uv[0] = cylGeom->RangeStart(0) + (cylGeom->RangeEnd(0) - cylGeom->RangeStart(0)) * i / 200.0;
        uv[1] = 0.5 * (cylGeom->RangeStart(1) + cylGeom->RangeEnd(1));
        int kind = 0;
        cylGeom->UnitNormal(uv[0], uv[1], p, n, kind, nullptr);
        found = n[2] > 0.65 && n[2] < 0.85;
    }
    ASSERT_TRUE(found);
    double q[3];
    {
        double pp[3], pn[3];
        int kind = 0;
        plane->Srf()->UnitNormal(0.5 * (plane->Srf()->RangeStart(0) + plane->Srf()->RangeEnd(0)),
                                 0.5 * (plane->Srf()->RangeStart(1) + plane->Srf()->RangeEnd(1)), pp, pn,
                                 kind, nullptr);
        q[0] = pp[0], q[1] = pp[1], q[2] = pp[2];
    }
    KxsrfPARALdistMEAS op;
    const double pu = 0.5 * (plane->Srf()->RangeStart(0) + plane->Srf()->RangeEnd(0));
    const double pv = 0.5 * (plane->Srf()->RangeStart(1) + plane->Srf()->RangeEnd(1));
    Put(op, 0, Pick(plane, q, 32, pu, pv));
    Put(op, 0, Pick(cyl, p, 32, uv[0], uv[1]));
    ShowMark(q);
    ShowMark(p);
    op.Execute();
    const std::string out = Out();
    const std::vector<double> r = NumbersAfter(out, "接平面間の平行距離は");
    ASSERT_FALSE(r.empty()) << out;
    EXPECT_NEAR(r[0], 7.0, 1e-6) << out;
    // The second mark moved to the top line; the distance graphic follows it.
    ASSERT_EQ(Cosmetics(), 3);
    auto* mark = dynamic_cast<KxcosmeticPOINT*>((*KxGetDispItems().cosmetics)[1]);
    ASSERT_NE(mark, nullptr);
    EXPECT_NEAR(mark->point[2], 7.0, 1e-6);
    EXPECT_NEAR(mark->point[1], 0.0, 1e-4);
    EXPECT_NE(dynamic_cast<KxcosmeticLEAD*>((*KxGetDispItems().cosmetics)[2]), nullptr);
}

TEST_F(Measure, TwoPlanesAtFortyFiveDegreesAreNotParallel)
{
    const double O[3] = {0, 0, 0}, U[3] = {1, 0, 0}, V[3] = {0, 1, 0},
                 W[3] = {0, std::sqrt(0.5), std::sqrt(0.5)};
    KxgeomBOX box(3);
    const double lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
    box.AddPt(lo);
    box.AddPt(hi);
    KxdbTOPbsplSRF* a = Surface(KxPlaneBsplSrfOverBox(O, U, V, box));
    KxdbTOPbsplSRF* b = Surface(KxPlaneBsplSrfOverBox(O, U, W, box));
    KxsrfPARALdistMEAS op;
    const double p[3] = {0, 0, 0};
    Put(op, 0,
        Pick(a, p, 32, 0.5 * (a->Srf()->RangeStart(0) + a->Srf()->RangeEnd(0)),
             0.5 * (a->Srf()->RangeStart(1) + a->Srf()->RangeEnd(1))));
    Put(op, 0,
        Pick(b, p, 32, 0.5 * (b->Srf()->RangeStart(0) + b->Srf()->RangeEnd(0)),
             0.5 * (b->Srf()->RangeStart(1) + b->Srf()->RangeEnd(1))));
    op.Execute();
    const std::string out = Out();
    EXPECT_TRUE(Has(out, "接面は平行ではありません。")) << out;
    const std::vector<double> angle = NumbersAfter(out, "二つの平面間の角度は");
    ASSERT_FALSE(angle.empty()) << out;
    EXPECT_NEAR(angle[0], 45.0, 1e-6);
    EXPECT_EQ(Cosmetics(), 0);
}

TEST_F(Measure, APointAndAPlane)
{
    struct CASE {
        double z;
        double expected;
    };
    for (const CASE& c : {CASE{3, 3}, CASE{-2, 2}, CASE{0, 0}}) {
        text.str("");
        KxpntplPARALdistMEAS op;
        PutPlane(op, 0, {5, 5, 0}, {0, 0, 2});
        Put(op, 1, Vertex(1, 2, c.z));
        op.Execute();
        const std::vector<double> d = NumbersAfter(Out(), "から選択された平面への距離は");
        ASSERT_FALSE(d.empty()) << Out();
        EXPECT_NEAR(d[0], c.expected, 1e-12);
    }
}

TEST_F(Measure, TwoParallelStraightEdges)
{
    const double a0[3] = {0, 0, 0}, a1[3] = {10, 0, 0}, b0[3] = {8, 3, 0}, b1[3] = {-2, 3, 0};
    KxdbTOPbsplCRV* a = Curve(KxBsplLineSeg(a0, a1, 1, 3));
    KxdbTOPbsplCRV* b = Curve(KxBsplLineSeg(b0, b1, 1, 3));
    KxcrvPARALdistMEAS op;
    const double pa[3] = {5, 0, 0}, pb[3] = {3, 3, 0};
    Put(op, 0, Pick(a, pa, 4, 0.5));
    Put(op, 0, Pick(b, pb, 4, 0.5));
    ShowMark(pa);
    ShowMark(pb);
    op.Execute();
    const std::string out = Out();
    const std::vector<double> d = NumbersAfter(out, "曲線/エッジの接線間の平行距離は、");
    ASSERT_FALSE(d.empty()) << out;
    EXPECT_NEAR(d[0], 3.0, 1e-9);
    const std::vector<double> angle = NumbersAfter(out, "曲線/エッジと正接間の角度は");
    ASSERT_FALSE(angle.empty()) << out;
    EXPECT_NEAR(angle[0], 0.0, 1e-6);
    EXPECT_EQ(Cosmetics(), 3);
}

// Two circles in the plane z = 0: the same plane, then the point of the second whose tangent is
// parallel to the first's at its pick.
TEST_F(Measure, CoplanarCirclesSayTheyShareAPlane)
{
    const double C1[3] = {0, 0, 0}, S1[3] = {1, 0, 0}, C2[3] = {5, 0, 0}, S2[3] = {7, 0, 0}, A[3] = {0, 0, 1};
    KxrPTR<KxgeomBSPLcrv> c1 = KxBsplCircArc(C1, S1, A, 2 * kPi);
    KxrPTR<KxgeomBSPLcrv> c2 = KxBsplCircArc(C2, S2, A, 2 * kPi);
    KxdbTOPbsplCRV* a = Curve(c1);
    KxdbTOPbsplCRV* b = Curve(c2);
    // The first picked at the top (tangent along -x); the second near its top.
    auto at = [](const KxgeomBSPLcrv& c, double f, double* p) {
        const double t = c.RangeStart() + f * (c.RangeEnd() - c.RangeStart());
        double pt[6];
        KxCrvTangentDir(c, t, pt, false);
        p[0] = pt[0], p[1] = pt[1], p[2] = pt[2];
        return t;
    };
    double pa[3], pb[3];
    const double ta = at(*c1, 0.25, pa);
    const double tb = at(*c2, 0.2, pb);
    KxcrvPARALdistMEAS op;
    Put(op, 0, Pick(a, pa, 4, ta));
    Put(op, 0, Pick(b, pb, 4, tb));
    ShowMark(pa);
    ShowMark(pb);
    op.Execute();
    const std::string out = Out();
    EXPECT_TRUE(Has(out, "点における二つの曲線/エッジは同じ平面です。")) << out;
    // The second pick moves to the top of its circle: the tangent lines are both y = 1 and y = 2.
    const std::vector<double> d = NumbersAfter(out, "曲線/エッジの接線間の平行距離は、");
    ASSERT_FALSE(d.empty()) << out;
    EXPECT_NEAR(d[0], 1.0, 1e-6);
    auto* mark = dynamic_cast<KxcosmeticPOINT*>((*KxGetDispItems().cosmetics)[1]);
    ASSERT_NE(mark, nullptr);
    EXPECT_NEAR(mark->point[1], 2.0, 1e-6);
    EXPECT_NEAR(mark->point[0], 5.0, 1e-5);
}

TEST_F(Measure, AnglesOfCurves)
{
    const double A[3] = {0, 0, 1};
    // Box corner: two edges from the origin along x and y.
    {
        SCOPED_TRACE("box corner");
        text.str("");
        const double o[3] = {0, 0, 0}, x[3] = {4, 0, 0}, y[3] = {0, 3, 0};
        KxdbTOPbsplCRV* a = Curve(KxBsplLineSeg(o, x, 1, 3));
        KxdbTOPbsplCRV* b = Curve(KxBsplLineSeg(o, y, 1, 3));
        const double pa[3] = {3, 0, 0}, pb[3] = {0, 1, 0};
        KxcrvANGLEmeas op;
        Put(op, 0, Pick(a, pa, 4, 0.75));
        Put(op, 0, Pick(b, pb, 4, 0.3));
        op.Execute();
        const std::string out = Out();
        EXPECT_TRUE(Has(out, "選択された曲線/エッジの共通端点における")) << out;
        const std::vector<double> v = NumbersAfter(out, "角度は、");
        ASSERT_EQ(v.size(), 2u) << out;
        EXPECT_NEAR(v[0], 90.0, 1e-9);
        EXPECT_NEAR(v[1], 270.0, 1e-9);
        // A point at the corner and two arrows.
        EXPECT_EQ(Cosmetics(), 3);
    }
    // A closed circle picked twice: its seam, 180 and 180.
    {
        SCOPED_TRACE("circle seam");
        text.str("");
        KxClearDispItems();
        const double C[3] = {0, 0, 0}, S[3] = {2, 0, 0};
        KxrPTR<KxgeomBSPLcrv> circle = KxBsplCircArc(C, S, A, 2 * kPi);
        KxdbTOPbsplCRV* c = Curve(circle);
        const double mid = 0.5 * (circle->RangeStart() + circle->RangeEnd());
        const double p[3] = {0, 2, 0}, q[3] = {0, -2, 0};
        KxcrvANGLEmeas op;
        Put(op, 0, Pick(c, p, 4, 0.5 * mid));
        Put(op, 0, Pick(c, q, 4, 1.5 * mid));
        op.Execute();
        const std::string out = Out();
        const std::vector<double> v = NumbersAfter(out, "角度は、");
        ASSERT_EQ(v.size(), 2u) << out;
        EXPECT_NEAR(v[0], 180.0, 1e-6);
        EXPECT_NEAR(v[1], 180.0, 1e-6);
    }
    // Parallel lines sharing no end: at the picked points, 0 and 360, and the line that says so.
    {
        SCOPED_TRACE("parallel lines");
        text.str("");
        const double a0[3] = {0, 0, 0}, a1[3] = {1, 0, 0}, b0[3] = {0, 1, 0}, b1[3] = {1, 1, 0};
        KxdbTOPbsplCRV* a = Curve(KxBsplLineSeg(a0, a1, 1, 3));
        KxdbTOPbsplCRV* b = Curve(KxBsplLineSeg(b0, b1, 1, 3));
        const double pa[3] = {0.5, 0, 0}, pb[3] = {0.5, 1, 0};
        KxcrvANGLEmeas op;
        Put(op, 0, Pick(a, pa, 4, 0.5));
        Put(op, 0, Pick(b, pb, 4, 0.5));
        op.Execute();
        const std::string out = Out();
        EXPECT_TRUE(Has(out, "接線は交差しません。")) << out;
        EXPECT_TRUE(Has(out, "0.000000または360.000000度です。")) << out;
    }
}

TEST_F(Measure, TwoPlanesAtThirtyDegrees)
{
    const double c30 = std::cos(kPi / 6), s30 = std::sin(kPi / 6);
    struct CASE {
        const char* name;
        std::vector<double> o2;
        double expected;
    };
    // The planes z = 0 and the one through the x axis at 30 degrees; the halves that hold the
    // origins decide between 30 and 150.
    for (const CASE& c : {CASE{"same sides", {0, 2 * c30, 2 * s30}, 30.0},
                          CASE{"other side", {0, -2 * c30, -2 * s30}, 150.0}}) {
        SCOPED_TRACE(c.name);
        text.str("");
        KxplANGLEmeas op;
        PutPlane(op, 0, {0, 1, 0}, {0, 0, 1});
        PutPlane(op, 1, c.o2, {0, -s30, c30});
        op.Execute();
        const std::vector<double> v = NumbersAfter(Out(), "二つの平面間の角度は");
        ASSERT_FALSE(v.empty()) << Out();
        EXPECT_NEAR(v[0], c.expected, 1e-9);
    }
}

TEST_F(Measure, ThreePoints)
{
    struct CASE {
        const char* name;
        double p1[3], p2[3], p3[3];
        const char* expect;
    };
    for (const CASE& c :
         {CASE{"right angle", {1, 0, 0}, {0, 0, 0}, {0, 5, 0}, "90.000000または270.000000度"},
          CASE{"first on second", {1, 1, 0}, {1, 1, 0}, {0, 5, 0}, "最初と２番目のポイント"},
          CASE{"third on second", {1, 0, 0}, {0, 0, 0}, {0, 0, 0}, "2番目と3番目のポイント"}}) {
        SCOPED_TRACE(c.name);
        text.str("");
        KxthreePNTangleMEAS op;
        Put(op, 0, Vertex(c.p1[0], c.p1[1], c.p1[2]));
        Put(op, 0, Vertex(c.p2[0], c.p2[1], c.p2[2]));
        Put(op, 0, Vertex(c.p3[0], c.p3[1], c.p3[2]));
        op.Execute();
        EXPECT_TRUE(Has(Out(), c.expect)) << Out();
    }
}

TEST_F(Measure, TheMenuReachesTheCommandsThroughTheFactory)
{
    for (const KxmeasureMENUitem& m : KxMeasureMenuItems()) {
        SCOPED_TRACE(m.caption);
        const int32_t id = KxMeasureCommandOfMenu(m.menuId);
        std::unique_ptr<Kxoper> op = KxCreateOperByID(id);
        ASSERT_NE(op, nullptr);
        EXPECT_EQ(op->opId, id);
        // The area, volume, centroid and moment commands stay until another starts.
        EXPECT_EQ(op->isTransient, id < 61306 || id > 61310);
        EXPECT_GE(op->MethodCount(), 1);
    }
    EXPECT_TRUE(KxStartMeasureCommand(32925));
    ASSERT_NE(KxoperMANAGER::theManager().Current(), nullptr);
    EXPECT_EQ(KxoperMANAGER::theManager().Current()->opId, 61284);
    EXPECT_TRUE(Has(Out(), "二点間距離を測定")) << Out();
    EXPECT_FALSE(KxStartMeasureCommand(1));
}

// A triangle prints three corner lines, a quadrilateral four; two parallel facets of a mesh are
// flat and 2 apart.
TEST_F(Measure, FacetsOfAMesh)
{
    auto* mesh = new KxdbPOLYGON(&model, u"Mesh");
    KxrecFACETS recs;
    const double tri[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const double quad[12] = {0, 0, 2, 1, 0, 2, 1, 1, 2, 0, 1, 2};
    const double up[3] = {0, 0, 1};
    ASSERT_TRUE(recs.Store().AddFacet(tri, 3, up));
    ASSERT_TRUE(recs.Store().AddFacet(quad, 4, up));
    mesh->SetRecords(recs);
    for (int facet : {0, 1}) {
        SCOPED_TRACE(facet);
        text.str("");
        KxfacetMEASURE op;
        Put(op, 0, new KxentARGitem(mesh, 2, facet));
        op.Execute();
        const std::string out = Out();
        EXPECT_TRUE(Has(out, "は頂点があります:")) << out;
        size_t lines = 0;
        for (char ch : out)
            lines += ch == '\n';
        EXPECT_EQ(lines, facet == 0 ? 4u : 5u) << out;
    }
    text.str("");
    KxsrfPARALdistMEAS op;
    const double p[3] = {0.2, 0.2, 0}, q[3] = {0.5, 0.5, 2};
    Put(op, 0, Pick(mesh, p, 256, 0));
    static_cast<KxpickENTpt*>(op.argTable[0].back().get())->subIndex[0] = 2;
    Put(op, 0, Pick(mesh, q, 256, 0));
    auto* second = static_cast<KxpickENTpt*>(op.argTable[0].back().get());
    second->subIndex[0] = 2;
    second->subIndex[1] = 1;
    op.Execute();
    const std::vector<double> d = NumbersAfter(Out(), "接平面間の平行距離は");
    ASSERT_FALSE(d.empty()) << Out();
    EXPECT_NEAR(d[0], 2.0, 1e-12);
}

// A surface or a plane against a curve: a straight edge along a flat face, one inclined to it, a
// circle above a plane, and a circle over a cylinder whose pick moves to the top line.
TEST_F(Measure, SurfacesAndPlanesAgainstCurves)
{
    const double O[3] = {0, 0, 0}, U[3] = {1, 0, 0}, V[3] = {0, 1, 0};
    KxgeomBOX box(3);
    const double lo[3] = {-10, -10, 0}, hi[3] = {10, 10, 0};
    box.AddPt(lo);
    box.AddPt(hi);
    KxdbTOPbsplSRF* plane = Surface(KxPlaneBsplSrfOverBox(O, U, V, box));
    const double pu = 0.5 * (plane->Srf()->RangeStart(0) + plane->Srf()->RangeEnd(0));
    const double pv = 0.5 * (plane->Srf()->RangeStart(1) + plane->Srf()->RangeEnd(1));
    const double q[3] = {0, 0, 0};
    struct CASE {
        const char* name;
        double a[3], b[3];
        const char* line;
        double value;
    };
    for (const CASE& c : {CASE{"parallel edge",
                               {-1, 2, 3},
                               {4, 5, 3},
                               "サーフェス/フェース/平面の接平面と曲線/エッジの接線間の平行距離は",
                               3.0},
                          CASE{"inclined edge",
                               {0, 0, 1},
                               {std::sqrt(3.0), 0, 2},
                               "接平面から曲線/エッジ接線の傾斜角は",
                               30.0}}) {
        SCOPED_TRACE(c.name);
        text.str("");
        KxdbTOPbsplCRV* edge = Curve(KxBsplLineSeg(c.a, c.b, 1, 3));
        KxcrvsrfPARALdistMEAS op;
        Put(op, 0, Pick(plane, q, 32, pu, pv));
        Put(op, 1, Pick(edge, c.a, 4, 0.3));
        op.Execute();
        const std::vector<double> v = NumbersAfter(Out(), c.line);
        ASSERT_FALSE(v.empty()) << Out();
        EXPECT_NEAR(v[0], c.value, 1e-9);
    }
    {
        SCOPED_TRACE("circle above a plane");
        text.str("");
        const double C[3] = {0, 0, 4}, S[3] = {1, 0, 4}, A[3] = {0, 0, 1};
        KxrPTR<KxgeomBSPLcrv> circle = KxBsplCircArc(C, S, A, 2 * kPi);
        KxdbTOPbsplCRV* crv = Curve(circle);
        KxcrvplPARALdistMEAS op;
        PutPlane(op, 0, {0, 0, 0}, {0, 0, 1});
        Put(op, 1, Pick(crv, S, 4, circle->RangeStart()));
        op.Execute();
        const std::vector<double> v = NumbersAfter(Out(), "曲線/エッジ平面の接平面間の平行距離は");
        ASSERT_FALSE(v.empty()) << Out();
        EXPECT_NEAR(v[0], 4.0, 1e-9);
    }
    {
        SCOPED_TRACE("circle over a cylinder");
        text.str("");
        KxClearDispItems();
        const double Cc[3] = {0, 0, 5}, D[3] = {1, 0, 0}, R[3] = {0, 1, 0};
        KxgeomBOX axial(3);
        const double a0[3] = {-5, -5, -5}, a1[3] = {5, 5, 5};
        axial.AddPt(a0);
        axial.AddPt(a1);
        KxrPTR<KxgeomBSPLsrf> cylGeom = KxCylBsplSrf(2.0, Cc, D, R, axial, false);
        KxdbTOPbsplSRF* cyl = Surface(cylGeom);
        double uv[2] = {0, 0}, p[3], n[3];
        bool found = false;
        for (int i = 0; i < 200 && !found; ++i) {
            uv[0] = cylGeom->RangeStart(0) + (cylGeom->RangeEnd(0) - cylGeom->RangeStart(0)) * i / 200.0;
            uv[1] = 0.5 * (cylGeom->RangeStart(1) + cylGeom->RangeEnd(1));
            int kind = 0;
            cylGeom->UnitNormal(uv[0], uv[1], p, n, kind, nullptr);
            found = n[2] > 0.65 && n[2] < 0.85;
        }
        ASSERT_TRUE(found);
        const double C[3] = {0, 0, 10}, S[3] = {1, 0, 10}, A[3] = {0, 0, 1};
        KxdbTOPbsplCRV* crv = Curve(KxBsplCircArc(C, S, A, 2 * kPi));
        KxcrvsrfPARALdistMEAS op;
        Put(op, 0, Pick(cyl, p, 32, uv[0], uv[1]));
        Put(op, 1, Pick(crv, S, 4, 0.0));
        ShowMark(p);
        ShowMark(S);
        op.Execute();
        const std::vector<double> v = NumbersAfter(Out(), "曲線/エッジ平面の接平面間の平行距離は");
        ASSERT_FALSE(v.empty()) << Out();
        EXPECT_NEAR(v[0], 3.0, 1e-6);
        // The surface's mark (the first) moved to the top line and became the last but one.
        ASSERT_EQ(Cosmetics(), 3);
        auto* mark = dynamic_cast<KxcosmeticPOINT*>((*KxGetDispItems().cosmetics)[1]);
        ASSERT_NE(mark, nullptr);
        EXPECT_NEAR(mark->point[2], 7.0, 1e-6);
    }
}

// The ordinates keep the vertex marks shown after the picking ends; the command takes them away
// when it goes.
TEST_F(Measure, KeptVertexMarksGoWithTheOrdinateCommand)
{
    {
        KxpntORDINATEmeas op(u'Z');
        KxShowVertexMarks(op);
        KxRemoveVertexMarks(true);
        EXPECT_NE(KxGetDispItems().FindItem(kDrawVertexPick), nullptr);
        EXPECT_EQ(KxGetDispItems().FindPickItem(kDrawVertexPick), nullptr);
    }
    EXPECT_EQ(KxGetDispItems().FindItem(kDrawVertexPick), nullptr);
}

// A plane x = 5 against the side face of a cylinder of radius 1 about the z axis, picked 20 to 40
// degrees round from the x axis: the pick moves to the line x = 1 on the near side, also when the
// face runs against its surface (its normal points inward), and the distance is 4.
TEST_F(Measure, APlaneAgainstACylinderFaceEitherWayRound)
{
    for (int reversed : {0, 1}) {
        SCOPED_TRACE(reversed);
        text.str("");
        KxClearDispItems();
        kxtest::CylinderBody body(1.0, 2.0);
        KxdbFACE* side = body.faces[0].get();
        side->reversed = reversed;
        const double O[3] = {5, 0, 0}, U[3] = {0, 1, 0}, V[3] = {0, 0, 1};
        KxgeomBOX box(3);
        const double lo[3] = {5, -3, -3}, hi[3] = {5, 3, 3};
        box.AddPt(lo);
        box.AddPt(hi);
        KxdbTOPbsplSRF* plane = Surface(KxPlaneBsplSrfOverBox(O, U, V, box));
        const double pu = 0.5 * (plane->Srf()->RangeStart(0) + plane->Srf()->RangeEnd(0));
        const double pv = 0.5 * (plane->Srf()->RangeStart(1) + plane->Srf()->RangeEnd(1));
        const KxgeomBSPLsrf& srf = *side->GetSurface();
        double uv[2] = {0, 0.5}, p[3], n[3];
        bool found = false;
        for (int i = 1; i < 200 && !found; ++i) {
            uv[0] = srf.RangeStart(0) + (srf.RangeEnd(0) - srf.RangeStart(0)) * i / 200.0;
            int kind = 0;
            srf.UnitNormal(uv[0], uv[1], p, n, kind, nullptr);
            found = n[0] > std::cos(40 * kPi / 180) && n[0] < std::cos(20 * kPi / 180) && n[1] > 0;
        }
        ASSERT_TRUE(found);
        const double q[3] = {5, 0, 1};
        KxsrfPARALdistMEAS op;
        Put(op, 0, Pick(plane, q, 32, pu, pv));
        Put(op, 0, Pick(side, p, 64, uv[0], uv[1]));
        ShowMark(q);
        ShowMark(p);
        op.Execute();
        const std::vector<double> r = NumbersAfter(Out(), "接平面間の平行距離は");
        ASSERT_FALSE(r.empty()) << Out();
        EXPECT_NEAR(r[0], 4.0, 1e-6) << Out();
        auto* mark = dynamic_cast<KxcosmeticPOINT*>((*KxGetDispItems().cosmetics)[1]);
        ASSERT_NE(mark, nullptr);
        EXPECT_NEAR(mark->point[0], 1.0, 1e-6);
    }
}

// One vertex of a part placed twice, picked in each occurrence: each pick is placed by the draw
// path it was picked along.
TEST_F(Measure, TheSameVertexPlacedTwiceMeasuresBetweenItsOccurrences)
{
    auto* nearOne = new KxdbINSTANCE(&model, u"Near");
    auto* farOne = new KxdbINSTANCE(&model, u"Far");
    nearOne->SetXform(std::make_unique<KxviewMATRIX>(0.0, 2.0, 0.0));
    farOne->SetXform(std::make_unique<KxviewMATRIX>(10.0, 0.0, 0.0));
    KxrPTR<KxdrawPATH> a(new KxdrawPATH), b(new KxdrawPATH);
    a->Push(nearOne);
    b->Push(farOne);
    KxptDISTmeasure op;
    KxentARGitem* v = Vertex(1, 1, 1);
    Put(op, 0, v);
    Put(op, 0, new KxentARGitem(v->Entity()));
    op.pickMarks.push_back({KxrPTR<KxdbENTITY>(v->Entity()), a});
    op.pickMarks.push_back({KxrPTR<KxdbENTITY>(v->Entity()), b});
    double p1[3], p2[3];
    ASSERT_TRUE(KxReportPointDistance(op, p1, p2));
    EXPECT_EQ(p1[1], 3.0);
    EXPECT_EQ(p2[0], 11.0);
    EXPECT_TRUE(Has(Out(), "への距離は 10.198039")) << Out();
}

// The commands that start with a plane, run through their methods as picks come in: the plane
// method takes three point picks (or one circle) and hands the command its origin and normal.
class PlaneMeasure : public Measure
{
  protected:
    // Hands item to the command's current method as a click would (a point method judges it
    // first); true when every argument is in.
    static bool Offer(Kxoper& op, KxargITEM* item)
    {
        KxrPTR<KxargITEM> held(item);
        auto* m = dynamic_cast<KxpickpntMETHOD*>(op.CurrentMethod());
        if (m && !m->PointAcceptP(*item, op)) {
            ADD_FAILURE() << "pick refused";
            return false;
        }
        return op.AddArgItem(item);
    }
    KxpickENTpt* PointPick(double x, double y, double z)
    {
        const double p[3] = {x, y, z};
        return new KxpickENTpt(new KxdbTOPpt(x, y, z, &model), p, KxPICKED_POINT);
    }
    // The plane through three points: its normal is unit((a - c) x (b - c)), its origin b.
    void PickPlane(Kxoper& op, const double a[3], const double b[3], const double c[3])
    {
        const int before = op.curMethod;
        EXPECT_FALSE(Offer(op, PointPick(a[0], a[1], a[2])));
        EXPECT_FALSE(Offer(op, PointPick(b[0], b[1], b[2])));
        Offer(op, PointPick(c[0], c[1], c[2]));
        EXPECT_EQ(op.curMethod, before + 1);
        EXPECT_EQ(op.Items(before).size(), 2u);
    }
    static double MidU(const KxdbTOPbsplSRF* s)
    {
        return 0.5 * (s->Srf()->RangeStart(0) + s->Srf()->RangeEnd(0));
    }
    static double MidV(const KxdbTOPbsplSRF* s)
    {
        return 0.5 * (s->Srf()->RangeStart(1) + s->Srf()->RangeEnd(1));
    }
    // The plane z = h over [-10, 10]^2.
    KxdbTOPbsplSRF* FlatAt(double h)
    {
        const double O[3] = {0, 0, h}, U[3] = {1, 0, 0}, V[3] = {0, 1, 0};
        KxgeomBOX box(3);
        const double lo[3] = {-10, -10, h}, hi[3] = {10, 10, h};
        box.AddPt(lo);
        box.AddPt(hi);
        return Surface(KxPlaneBsplSrfOverBox(O, U, V, box));
    }
    double ValueAfter(const char* line) const
    {
        const std::vector<double> v = NumbersAfter(Out(), line);
        EXPECT_FALSE(v.empty()) << Out();
        return v.empty() ? std::nan("") : v[0];
    }
    // The plane z = 0 with origin (1, 0, 0) and normal (0, 0, 1).
    const double a0[3] = {0, 0, 0}, b0[3] = {1, 0, 0}, c0[3] = {0, 1, 0};
};

TEST_F(PlaneMeasure, APointAndAPlaneThroughTheirMethods)
{
    KxpntplPARALdistMEAS op;
    ASSERT_EQ(op.MethodCount(), 2);
    PickPlane(op, a0, b0, c0);
    EXPECT_TRUE(Has(Out(), "平面の法線は")) << Out();
    EXPECT_TRUE(Offer(op, Vertex(2, 3, -4)));
    op.Execute();
    EXPECT_NEAR(ValueAfter("から選択された平面への距離は"), 4.0, 1e-12);
}

TEST_F(PlaneMeasure, ASurfaceParallelToAPlaneThroughTheirMethods)
{
    KxsrfplPARALdistMEAS op;
    PickPlane(op, a0, b0, c0);
    KxdbTOPbsplSRF* s = FlatAt(5);
    const double p[3] = {3, 3, 5};
    EXPECT_TRUE(Offer(op, Pick(s, p, 32, MidU(s), MidV(s))));
    op.Execute();
    EXPECT_NEAR(ValueAfter("接平面間の平行距離は"), 5.0, 1e-9);
}

TEST_F(PlaneMeasure, AnEdgeParallelToAPlaneThroughTheirMethods)
{
    KxcrvplPARALdistMEAS op;
    PickPlane(op, a0, b0, c0);
    const double a[3] = {-1, 2, 3}, b[3] = {4, 5, 3};
    KxdbTOPbsplCRV* edge = Curve(KxBsplLineSeg(a, b, 1, 3));
    EXPECT_TRUE(Offer(op, Pick(edge, a, 4, 0.3)));
    op.Execute();
    EXPECT_NEAR(ValueAfter("サーフェス/フェース/平面の接平面と曲線/エッジの接線間の平行距離は"), 3.0, 1e-9);
}

TEST_F(PlaneMeasure, APlaneAndASurfaceAngleThroughTheirMethods)
{
    KxplsrfANGLEmeas op;
    PickPlane(op, a0, b0, c0);
    KxdbTOPbsplSRF* s = FlatAt(2);
    const double p[3] = {1, 1, 2};
    EXPECT_TRUE(Offer(op, Pick(s, p, 32, MidU(s), MidV(s))));
    op.Execute();
    EXPECT_TRUE(Has(Out(), "0.000000または360.000000度です。")) << Out();
}

TEST_F(PlaneMeasure, TwoPlanesAngleThroughTheirMethods)
{
    KxplANGLEmeas op;
    ASSERT_EQ(op.MethodCount(), 2);
    EXPECT_EQ(op.CurrentMethod()->prompt, u"最初の平面を定義");
    PickPlane(op, a0, b0, c0);
    EXPECT_EQ(op.CurrentMethod()->prompt, u"二番目の平面を定義");
    // The plane x = 0 with origin (0, 1, 1): the halves that hold the origins meet at 90 degrees.
    const double a[3] = {0, 0, 1}, b[3] = {0, 1, 1}, c[3] = {0, 0, 2};
    PickPlane(op, a, b, c);
    EXPECT_EQ(op.curMethod, 2);
    op.Execute();
    EXPECT_NEAR(ValueAfter("二つの平面間の角度は"), 90.0, 1e-9);
}

TEST_F(Measure, ThePlaneCommandsAreInTheMenuAfterASeparator)
{
    std::vector<int32_t> separated;
    for (const KxmeasureMENUitem& m : KxMeasureMenuItems())
        if (m.separatorBefore)
            separated.push_back(m.menuId);
    EXPECT_EQ(separated, (std::vector<int32_t>{32937, 32953}));
    for (int32_t menuId : {32937, 32938, 32952, 32953, 32954})
        EXPECT_NE(KxMeasureCommandOfMenu(menuId), 0) << menuId;
}
