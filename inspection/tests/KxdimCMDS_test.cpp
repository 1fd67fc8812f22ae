// The Dimension menu's point, distance and ordinate commands on picks made by hand.
#include "inspection/KxdimCMDS.h"
#include "inspection/KxdimCRVCMDS.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <sstream>
#include <typeinfo>
#include <string>

#include "display/KxcosmeticGRAPHIC.h"
#include "display/KxdispITEMS.h"
#include "display/KxfontTABLE.h"
#include "display/KxmouseVIEW.h"
#include "display/KxviewPARAMS.h"
#include "foundation/Kxattri.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxpolyAPPROX.h"
#include "geometry/tests/KxprojTestSrf.h"
#include "interaction/KxargMETHOD.h"
#include "interaction/KxpickPOINT.h"
#include "interaction/KxoperREGISTRY.h"
#include "model/KxdbBREP.h"
#include "interaction/KxdispSUBSET.h"
#include "model/KxdbDRAWING.h"
#include "model/KxdbLCS.h"
#include "model/KxdbMODEL.h"
#include "model/KxdispSTATE.h"
#include "platform/KxwideTEXT.h"
#include "inspection/tests/KxdimTEST.h"
#include "resources/KxstringTABLE.h"
#include "tessellation/tests/KxtestPOLYBODY.h"
#include "interaction/tests/KxoperFIXTURE.h"

namespace
{

class DimCommand : public KxdimTEST
{
  protected:
    KxentARGitem* Vertex(double x, double y, double z) { return VertexItem(x, y, z); }
    // A click at (x, y) of a view down -z with y up.
    static void Click(Kxoper& op, int arg, double x, double y)
    {
        Put(op, arg, new KxdblaryARGitem({x, y, 50, 0, 0, -1, 0, 1, 0, 0, 0}));
    }
    static bool ValueOf(KxdbDIMENSION& d, double& v)
    {
        int32_t kind = -1;
        const KxattriVALUE a = KxAttriFindKind(d.Attributes(), "lndim", kind);
        v = a.d;
        return !a.AbsentP();
    }
};

} // namespace

TEST_F(DimCommand, PointLocationAndDistance)
{
    {
        KxptLOCdim op;
        Put(op, 0, Vertex(1, 2, 3));
        Click(op, 1, 4, 6);
        EXPECT_FALSE(op.Execute());
    }
    {
        KxptDISTdim op;
        Put(op, 0, Vertex(0, 0, 0));
        Put(op, 0, Vertex(3, 4, 0));
        Click(op, 1, 1, 5);
        EXPECT_FALSE(op.Execute());
    }
    const std::vector<KxdbDIMENSION*> dims = Dims();
    ASSERT_EQ(dims.size(), 2u);
    double v = 0;
    EXPECT_EQ(dims[0]->Subtype(), KxdbDIMENSION::Point);
    EXPECT_EQ(TextOf(*dims[0]), "(1.00, 2.00, 3.00)");
    EXPECT_FALSE(ValueOf(*dims[0], v));
    ASSERT_NE(dims[0]->GenInfo(), nullptr);
    EXPECT_EQ(dims[0]->GenInfo()->KindCode(), KxdimGENinfo::PointLoc);

    EXPECT_EQ(dims[1]->Subtype(), KxdbDIMENSION::Linear);
    EXPECT_EQ(TextOf(*dims[1]), "5.00");
    ASSERT_TRUE(ValueOf(*dims[1], v));
    EXPECT_DOUBLE_EQ(v, 5.0);
    ASSERT_NE(dims[1]->GenInfo(), nullptr);
    EXPECT_EQ(dims[1]->GenInfo()->KindCode(), KxdimGENinfo::TwoPoint);
    EXPECT_EQ(dims[1]->GenInfo()->placement[0][1], 5);
    EXPECT_NE(text.str().find("への距離は"), std::string::npos) << text.str();
    EXPECT_TRUE(KxGetDispState().flags & kDispRedraw);
}

TEST_F(DimCommand, OrdinatesOfSeveralPointsAreLabelledInOrder)
{
    KxpntORDINATEdim op(u'X');
    Put(op, 0, Vertex(5, 0, 0));
    Put(op, 0, Vertex(1, 2, 0));
    Put(op, 0, Vertex(3, 1, 0));
    Click(op, 1, 3, 8);
    const int32_t before = KxGetDispItems().cosmetics->Count();
    op.Execute();
    const std::vector<KxdbDIMENSION*> dims = Dims();
    ASSERT_EQ(dims.size(), 1u);
    ASSERT_EQ(dims[0]->texts.Count(), 3);
    EXPECT_EQ(TextOf(*dims[0], 0), "1.00");
    EXPECT_EQ(TextOf(*dims[0], 1), "3.00");
    EXPECT_EQ(TextOf(*dims[0], 2), "5.00");
    auto* gen = dynamic_cast<KxordGENinfo*>(dims[0]->GenInfo());
    ASSERT_NE(gen, nullptr);
    EXPECT_EQ(gen->axis, 'X');
    EXPECT_EQ(gen->points.Count(), 12);
    EXPECT_EQ(gen->values.Count(), 3);
    EXPECT_EQ(KxGetDispItems().cosmetics->Count(), before + 3);

    // The middle point on the clicked ray: no dimension.
    KxpntORDINATEdim again(u'X');
    Put(again, 0, Vertex(5, 0, 0));
    Put(again, 0, Vertex(3, 1, 0));
    Put(again, 0, Vertex(1, 2, 0));
    Click(again, 1, 3, 1);
    again.Execute();
    EXPECT_EQ(Dims().size(), 1u);
}

// With a local system turned a quarter about Z, the X ordinate of two points is the difference of
// their local X coordinates and the dimension runs along the local X axis.
TEST_F(DimCommand, TwoPointOrdinateInTheActiveSystem)
{
    const KxframeREC turned{{0, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    KxrPTR<KxdbLCS> lcs(new KxdbLCS(turned, model.NameTable()));
    KxSetActiveLcs(lcs.get());
    Kx2pntORDINATEdim op(u'X');
    Put(op, 0, Vertex(0, 0, 0));
    Put(op, 0, Vertex(3, 4, 0));
    Click(op, 1, 6, 2);
    op.Execute();
    const std::vector<KxdbDIMENSION*> dims = Dims();
    ASSERT_EQ(dims.size(), 1u);
    EXPECT_EQ(TextOf(*dims[0]), "4.00");
    ASSERT_NE(dims[0]->GenInfo(), nullptr);
    EXPECT_EQ(dims[0]->GenInfo()->KindCode(), KxdimGENinfo::SrfParallel);
    EXPECT_EQ(dims[0]->Lcs(), lcs.get());
    // The text reads along the model's y axis (the local x), up the screen turned to the left.
    const KxtextBLOCK& t = dims[0]->texts[0];
    EXPECT_NEAR(std::fabs(t.frame.xAxis[1]), 1.0, 1e-9);
}

TEST_F(DimCommand, TheMenuStartsEveryCommand)
{
    for (const KxmeasureMENUitem& m : KxDimensionMenuItems()) {
        SCOPED_TRACE(m.caption);
        const int32_t id = KxDimensionCommandOfMenu(m.menuId);
        std::unique_ptr<Kxoper> op = KxCreateOperByID(id);
        ASSERT_NE(op, nullptr);
        EXPECT_EQ(op->opId, id);
        std::unique_ptr<Kxoper> byMenu = KxMakeMenuOp(KxDimensionMenuItems(), m.menuId);
        ASSERT_NE(byMenu, nullptr);
        EXPECT_EQ(typeid(*byMenu), typeid(*op));
        EXPECT_FALSE(op->isTransient);
        // A dimension placed by a click asks for the screen position last; the extent dimensions
        // are placed by the box, the chamfer dimension places itself and a moved one follows
        // the drag.
        const bool placedByClick = id != 62929 && id != 62930 && id != 63000 && id != 61327;
        EXPECT_EQ(op->MethodCount() > 0 && op->methods.back()->kind == KxargMETHOD::ScreenPosition,
                  placedByClick)
            << id;
    }
    EXPECT_TRUE(KxStartDimensionCommand(32956));
    ASSERT_NE(KxoperMANAGER::theManager().Current(), nullptr);
    EXPECT_EQ(KxoperMANAGER::theManager().Current()->opId, 61313);
    EXPECT_FALSE(KxStartDimensionCommand(1));
}

// A click at the screen prompt gives the ray through the pixel, the screen's up direction and the
// click: the point dimension stands where the view's centre was clicked.
TEST_F(DimCommand, AClickAtTheScreenPromptPlacesTheDimension)
{
    KxviewSTATE& view = KxGetViewState();
    view.width = 1000;
    view.height = 500;
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    mgr.Start(std::make_unique<KxptLOCdim>());
    ASSERT_NE(mgr.Current(), nullptr);
    mgr.Current()->AddArgItem(Vertex(2, 1, 0));
    mgr.PromptNext();
    ASSERT_NE(dynamic_cast<KxpickSCRNmethod*>(mgr.Current()->CurrentMethod()), nullptr);
    mgr.AddScreenPoint(500, 250);
    const std::vector<KxdbDIMENSION*> dims = Dims();
    ASSERT_EQ(dims.size(), 1u);
    auto* gen = dims[0]->GenInfo();
    ASSERT_NE(gen, nullptr);
    // The view looks down -z at the origin with y up.
    EXPECT_NEAR(gen->placement[0][0], 0.0, 1e-9);
    EXPECT_NEAR(gen->placement[0][1], 0.0, 1e-9);
    EXPECT_NEAR(gen->placement[1][2], -1.0, 1e-9);
    EXPECT_NEAR(gen->placement[2][1], 1.0, 1e-9);
}

// Cancelled before the screen click, the distance command takes its vertex marks away.
TEST_F(DimCommand, ACancelledCommandTakesItsMarksAway)
{
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    mgr.Start(std::make_unique<KxptDISTdim>());
    ASSERT_NE(KxGetDispItems().FindItem(kDrawVertexPick), nullptr);
    mgr.Current()->AddArgItem(Vertex(0, 0, 0));
    mgr.CancelAll();
    EXPECT_EQ(mgr.Current(), nullptr);
    EXPECT_EQ(KxGetDispItems().FindItem(kDrawVertexPick), nullptr);
    EXPECT_EQ(KxGetDispItems().FindPickItem(kDrawVertexPick), nullptr);
    EXPECT_TRUE(Dims().empty());
}

// ---------------------------------------------------------------------------
// Radius, angle and length dimensions of curves, edges, surfaces and faces

namespace
{

using V3 = std::array<double, 3>;

KxpickENTpt* CrvPick(KxdbENTITY* e, const KxgeomBSPLcrv& c, double t)
{
    double p[3];
    c.EvalDerivs(t, 0, p, false, false);
    auto* item = new KxpickENTpt(e, p, KxPICKED_CURVE);
    item->param[0] = t;
    return item;
}

KxpickENTpt* SrfPick(KxdbENTITY* e, const KxgeomBSPLsrf& s, double u, double v)
{
    double d[3];
    s.EvalDerivs(u, v, 0, d, nullptr, false);
    auto* item = new KxpickENTpt(e, d, KxPICKED_SURFACE);
    item->param[0] = u;
    item->param[1] = v;
    return item;
}

// A screen position on the ray through Q along dir (unit), with a screen up across it.
KxdblaryARGitem* Through(const V3& Q, const V3& dir)
{
    const V3 other = std::fabs(dir[2]) < 0.9 ? V3{0, 0, 1} : V3{0, 1, 0};
    V3 up;
    KxCrossProduct(up.data(), dir.data(), other.data());
    KxCrossProduct(up.data(), up.data(), dir.data());
    KxNormalize(up.data(), up.data(), 3);
    return new KxdblaryARGitem({Q[0], Q[1], Q[2], dir[0], dir[1], dir[2], up[0], up[1], up[2], 0, 0});
}

// The point at distance gap beyond the curve point P on the line from the centre C.
V3 Beyond(const double* C, const double* P, double gap)
{
    V3 d;
    KxSubVectors(d.data(), P, C, 3);
    const double r = std::sqrt(KxDotProduct(d.data(), d.data(), 3));
    return {P[0] + gap * d[0] / r, P[1] + gap * d[1] / r, P[2] + gap * d[2] / r};
}

int32_t Arrows()
{
    int32_t n = 0;
    const KxcosmeticARRAY& list = *KxGetDispItems().cosmetics;
    for (int32_t i = 0; i < list.Count(); ++i)
        if (dynamic_cast<const KxcosmeticLEAD*>(list[i]))
            ++n;
    return n;
}

constexpr V3 kDown{0, 0, -1};

} // namespace

// A true arc reads "R", a curvature radius (the same circle as a polynomial curve, a circle through
// three points) "Rc"; the dimension keeps its value and what regenerates it, and the arrow shown
// toward the centre goes with the command.
TEST_F(DimCommand, RadiusOfAnArcReadsRAndOfACurvatureRc)
{
    KxrPTR<KxgeomBSPLcrv> circle = kxtest::Circle(10.0, 1.0);
    KxrPTR<KxgeomBSPLcrv> poly = KxCrvToPolynomial(*circle, 1e-6, KxGetTolerances());
    ASSERT_TRUE(poly);
    struct CASE {
        const char* name;
        KxgeomBSPLcrv* c;
        double t;
        const char* text;
        uint8_t arc;
        double tol; // of the radius kept
    };
    const CASE cases[] = {
        {"rational circle", circle.get(), 0.5, "R 10.00", 1, 1e-9},
        {"polynomial circle", poly.get(), 0.5 * (poly->RangeStart() + poly->RangeEnd()), "Rc 10.00", 0, 5e-3},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = Dims().size();
        {
            KxcrvCTRdim op;
            Put(op, 0, CrvPick(Curve(KxrPTR<KxgeomBSPLcrv>(c.c)), *c.c, c.t));
            ASSERT_TRUE(KxcrvCTRdim::CentreDoneP(op));
            const int32_t arrows = Arrows();
            op.methods[1]->Begin(op);
            op.methods[1]->Begin(op);
            EXPECT_EQ(Arrows(), arrows + 1);
            EXPECT_EQ(op.arrowIndex, Cosmetics() - 1);
            // Seen along the circle's axis, the click outside the circle.
            const double* P = static_cast<const KxpickENTpt&>(*op.Items(0)[0]).point;
            Put(op, 1, Through(Beyond(op.centre.centre, P, 6.0), kDown));
            EXPECT_FALSE(op.Execute());
            EXPECT_EQ(Arrows(), arrows + 1);
        }
        ASSERT_EQ(Dims().size(), before + 1);
        KxdbDIMENSION& d = *Dims().back();
        EXPECT_EQ(d.Subtype(), KxdbDIMENSION::Radius);
        EXPECT_EQ(TextOf(d), c.text);
        double v = 0;
        ASSERT_TRUE(ValueOf(d, v));
        EXPECT_NEAR(v, 10.0, c.tol);
        ASSERT_NE(d.GenInfo(), nullptr);
        EXPECT_EQ(d.GenInfo()->KindCode(), KxdimGENinfo::Radius);
        ASSERT_EQ(d.GenInfo()->bytes.size(), 1u);
        EXPECT_EQ(d.GenInfo()->bytes[0], c.arc);
        // The axis of the circle's plane.
        ASSERT_GE(d.GenInfo()->vectors.size(), 6u);
        EXPECT_NEAR(std::fabs(d.GenInfo()->vectors[5]), 1.0, 1e-6);
    }
    EXPECT_EQ(Arrows(), 0);

    // Three points of the circle.
    {
        Kx3ptCTRdim op;
        KxdbTOPbsplCRV* e = Curve(circle);
        for (double t : {0.3, 1.2, 2.5})
            Put(op, 0, CrvPick(e, *circle, t));
        ASSERT_TRUE(Kx3pntCTRmeasure::AcceptCircle(op));
        op.methods[1]->Begin(op);
        ASSERT_GE(op.arrowIndex, 0);
        const double* P = static_cast<const KxpickENTpt&>(*op.Items(0)[size_t(op.startIndex)]).point;
        Put(op, 1, Through(Beyond(op.centre, P, 6.0), kDown));
        EXPECT_FALSE(op.Execute());
    }
    EXPECT_EQ(Arrows(), 0);
    EXPECT_EQ(TextOf(*Dims().back()), "Rc 10.00");
}

// A click too near the curve point and one on a ray parallel to the circle's plane make nothing and
// say why; a straight curve has no radius and its pick is given back.
TEST_F(DimCommand, RadiusRefusals)
{
    KxrPTR<KxgeomBSPLcrv> circle = kxtest::Circle(10.0, 0.0);
    struct CASE {
        const char* name;
        double gap;  // beyond the curve point, seen down the axis
        bool edgeOn; // the ray runs along x instead
        const char* said;
    };
    const CASE cases[] = {
        {"too close", 0.3, false, "近すぎます"},
        {"edge-on", 0.0, true, "適度な"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        text.str("");
        KxcrvCTRdim op;
        Put(op, 0, CrvPick(Curve(circle), *circle, 0.5));
        ASSERT_TRUE(KxcrvCTRdim::CentreDoneP(op));
        const double* P = static_cast<const KxpickENTpt&>(*op.Items(0)[0]).point;
        if (c.edgeOn)
            Put(op, 1, Through({0, 0, 5}, {1, 0, 0}));
        else
            Put(op, 1, Through(Beyond(op.centre.centre, P, c.gap), kDown));
        KxGetDispState().flags &= ~kDispRedraw;
        op.Execute();
        EXPECT_TRUE(Dims().empty());
        EXPECT_NE(text.str().find(c.said), std::string::npos) << text.str();
        EXPECT_TRUE(KxGetDispState().flags & kDispRedraw);
    }

    KxcrvCTRdim op;
    KxrPTR<KxgeomBSPLcrv> line = KxBsplLineSeg(V3{0, 0, 0}.data(), V3{5, 0, 0}.data(), 1, 3);
    op.AddArgItem(CrvPick(Curve(line), *line, 0.5));
    EXPECT_EQ(op.curMethod, 0);
    EXPECT_TRUE(op.Items(0).empty());
    EXPECT_NE(text.str().find("半径次元を作成できません。曲線/エッジを再選択してください。"),
              std::string::npos);
}

// A cylinder face gives one radius (its straight iso-curve none) at one screen position; a torus
// gives two, the second asked for by a screen position added to the command, whose Execute then
// reports a model change.
TEST_F(DimCommand, IsoCurveRadiiOfACylinderAndATorus)
{
    struct CASE {
        const char* name;
        KxrPTR<KxgeomBSPLsrf> s;
        int32_t firstPrompt;
        size_t dims;
    };
    const CASE cases[] = {
        {"cylinder", KxrPTR<KxgeomBSPLsrf>(kxprojtest::Cylinder(2.0, 0.0, 5.0)), 62400, 1},
        {"torus", KxrPTR<KxgeomBSPLsrf>(kxprojtest::Torus(10.0, 3.0)), 62408, 2},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = Dims().size();
        {
            KxsrfISOCTRdim op;
            const double u = 0.3 * c.s->RangeStart(0) + 0.7 * c.s->RangeEnd(0);
            const double v = 0.4 * c.s->RangeStart(1) + 0.6 * c.s->RangeEnd(1);
            Put(op, 0, SrfPick(new KxdbTOPbsplSRF(c.s.get(), &model), *c.s, u, v));
            ASSERT_TRUE(KxsrfISOCTRdim::CentresDoneP(op));
            EXPECT_EQ(op.methods[1]->prompt, KxLoadString(c.firstPrompt));
            // A view between the axes of the circles.
            V3 dir{0, 0, 0};
            for (const KxcentreREC& r : op.iso.iso)
                if (r.radius >= 0)
                    KxVecAddScaled(dir.data(), dir.data(), -1.0, r.axis, 3);
            ASSERT_EQ(KxNormalize(dir.data(), dir.data(), 3), 0);
            const double* P = static_cast<const KxpickENTpt&>(*op.Items(0)[0]).point;
            const auto at = [&](int i) { return Through(Beyond(op.iso.iso[i].centre, P, 6.0), dir); };

            // Begun again (after a command that ran on top), it shows one arrow and asks once.
            op.methods[1]->Begin(op);
            op.methods[1]->Begin(op);
            EXPECT_EQ(Arrows(), 1);
            ASSERT_EQ(size_t(op.MethodCount()), c.dims + 1);
            if (c.dims == 1) {
                Put(op, 1, at(op.iso.iso[0].radius >= 0 ? 0 : 1));
                EXPECT_FALSE(op.Execute());
            } else {
                EXPECT_EQ(op.methods[2]->prompt, KxLoadString(62409));
                Put(op, 1, at(0));
                op.methods[2]->Begin(op);
                op.methods[2]->Begin(op);
                EXPECT_EQ(Dims().size(), before + 1);
                EXPECT_EQ(Arrows(), 1);
                Put(op, 2, at(1));
                EXPECT_TRUE(op.Execute());
            }
        }
        EXPECT_EQ(Arrows(), 0);
        ASSERT_EQ(Dims().size(), before + c.dims);
        for (size_t i = before; i < Dims().size(); ++i) {
            EXPECT_EQ(TextOf(*Dims()[i]).substr(0, 2), "R ");
            ASSERT_NE(Dims()[i]->GenInfo(), nullptr);
            EXPECT_EQ(Dims()[i]->GenInfo()->KindCode(), KxdimGENinfo::Radius);
        }
        if (c.dims == 1)
            EXPECT_EQ(TextOf(*Dims().back()), "R 2.00");
        else
            EXPECT_EQ(TextOf(*Dims().back()), "R 3.00");
    }
}

// Two lines meeting at a common end: the angle of the clicked sector, witness lines from the
// vertex. Lines whose end tangents meet away from them: witness lines from their ends, and a small
// angle. Lines whose tangents never meet are refused at the second pick.
TEST_F(DimCommand, AngleOfTwoCurves)
{
    const double s = std::sin(5.0 * std::numbers::pi / 180), co = std::cos(5.0 * std::numbers::pi / 180);
    struct CASE {
        const char* name;
        V3 a0, a1, b0, b1;
        double cx, cy; // the click
        const char* text;
        bool separate;
    };
    const CASE cases[] = {
        {"right angle", {0, 0, 0}, {10, 0, 0}, {0, 0, 0}, {0, 10, 0}, 3, 3, "90.00~", false},
        {"opposite sector", {0, 0, 0}, {10, 0, 0}, {0, 0, 0}, {0, 10, 0}, -3, -3, "270.00~", false},
        {"small, ends apart",
         {2, 0, 0},
         {10, 0, 0},
         {2 * co, 2 * s, 0},
         {10 * co, 10 * s, 0},
         8,
         0.5,
         "5.00~",
         true},
        {"tangents never meet", {0, 0, 0}, {10, 0, 0}, {0, 5, 3}, {0, 15, 3}, 3, 3, nullptr, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        text.str("");
        const size_t before = Dims().size();
        {
            KxrPTR<KxgeomBSPLcrv> a = KxBsplLineSeg(c.a0.data(), c.a1.data(), 1, 3);
            KxrPTR<KxgeomBSPLcrv> b = KxBsplLineSeg(c.b0.data(), c.b1.data(), 1, 3);
            const double ta = a->RangeStart() + 0.3 * (a->RangeEnd() - a->RangeStart());
            const double tb = b->RangeStart() + 0.3 * (b->RangeEnd() - b->RangeStart());
            KxcrvANGLEdim op;
            KxrPTR<KxpickENTpt> first(CrvPick(Curve(a), *a, ta));
            KxrPTR<KxpickENTpt> second(CrvPick(Curve(b), *b, tb));
            EXPECT_TRUE(KxcrvANGLEdim::PointAcceptP(*first, op));
            Put(op, 0, first.get());
            const bool taken = KxcrvANGLEdim::PointAcceptP(*second, op);
            EXPECT_EQ(taken, c.text != nullptr);
            if (!taken) {
                EXPECT_NE(text.str().find("寸法を作成できません。再度試してください。"), std::string::npos)
                    << text.str();
                continue;
            }
            Put(op, 0, second.get());
            EXPECT_EQ(op.separateEnds, c.separate);
            op.methods[1]->Begin(op);
            op.methods[1]->Begin(op);
            EXPECT_EQ(op.arrowIndex[1], Cosmetics() - 1);
            EXPECT_EQ(op.arrowIndex[0], Cosmetics() - 2);
            EXPECT_EQ(Arrows(), 2);
            Click(op, 1, c.cx, c.cy);
            EXPECT_FALSE(op.Execute());
        }
        EXPECT_EQ(Arrows(), 0);
        ASSERT_EQ(Dims().size(), before + 1);
        KxdbDIMENSION& d = *Dims().back();
        EXPECT_EQ(d.Subtype(), KxdbDIMENSION::Angular);
        EXPECT_EQ(TextOf(d), c.text);
        double v = 0;
        EXPECT_FALSE(ValueOf(d, v));
        ASSERT_NE(d.GenInfo(), nullptr);
        EXPECT_EQ(d.GenInfo()->KindCode(), KxdimGENinfo::Angle);
        EXPECT_EQ(d.GenInfo()->bytes.at(0), c.separate ? 1 : 0);
    }
}

// The length command takes a straight curve and refuses an arc with 62646.
TEST_F(DimCommand, LengthOfAStraightCurveOnly)
{
    const V3 O{0, 0, 0}, E{3, 4, 0};
    kxtest::CylinderBody cylinder(1.0, 2.0);
    struct CASE {
        const char* name;
        KxdbENTITY* e;
        const char* text; // null: refused
        double value;
    };
    const CASE cases[] = {
        {"line", Curve(KxBsplLineSeg(O.data(), E.data(), 1, 3)), "5.00", 5.0},
        {"arc", Curve(kxtest::Circle(2.0, 0.0)), nullptr, 0},
        {"straight edge", cylinder.edges[{0, 1}].get(), "2.00", 2.0},
        {"circular edge", cylinder.edges[{0, 0}].get(), nullptr, 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        text.str("");
        const size_t before = Dims().size();
        KxcrvLENGTHdim op;
        KxrPTR<KxentARGitem> item(new KxentARGitem(c.e));
        auto* pick = dynamic_cast<KxpickMETHOD*>(op.methods[0].get());
        ASSERT_NE(pick, nullptr);
        const bool taken = pick->AcceptP(*item, nullptr, op);
        EXPECT_EQ(taken, c.text != nullptr);
        if (!taken) {
            EXPECT_NE(text.str().find("曲線 / エッジはまっすぐではありません。"), std::string::npos)
                << text.str();
            continue;
        }
        Put(op, 0, item.get());
        Click(op, 1, 0, 5);
        EXPECT_FALSE(op.Execute());
        ASSERT_EQ(Dims().size(), before + 1);
        EXPECT_EQ(TextOf(*Dims().back()), c.text);
        double v = 0;
        ASSERT_TRUE(ValueOf(*Dims().back(), v));
        EXPECT_DOUBLE_EQ(v, c.value);
        EXPECT_EQ(Dims().back()->GenInfo()->KindCode(), KxdimGENinfo::TwoPoint);
    }
}

// Cancelled at the screen prompt, the radius and angle commands take their arrows away.
TEST_F(DimCommand, ACancelledCommandTakesItsArrowsAway)
{
    KxrPTR<KxgeomBSPLcrv> circle = kxtest::Circle(10.0, 0.0);
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    mgr.Start(std::make_unique<KxcrvCTRdim>());
    ASSERT_NE(mgr.Current(), nullptr);
    mgr.Current()->AddArgItem(CrvPick(Curve(circle), *circle, 0.5));
    mgr.PromptNext();
    ASSERT_NE(dynamic_cast<KxpickSCRNmethod*>(mgr.Current()->CurrentMethod()), nullptr);
    EXPECT_EQ(Arrows(), 1);
    mgr.CancelAll();
    EXPECT_EQ(mgr.Current(), nullptr);
    EXPECT_EQ(Arrows(), 0);
    EXPECT_TRUE(Dims().empty());
}

// A dimension made while a drawing sheet is shown joins the sheet, and the pane says so once.
TEST_F(DimCommand, ADimensionMadeOnAShownSheetJoinsIt)
{
    KxrPTR<KxdbDRAWING> sheet(new KxdbDRAWING(model.NameTable(), u"Sheet"));
    model.AddDrawing(sheet.get());
    ASSERT_TRUE(KxShowDrawingSheet(sheet.get(), false));
    const double A[3] = {0, 0, 0}, B[3] = {4, 0, 0};
    KxscreenRAY ray;
    ray.point[0] = 2;
    ray.point[1] = 3;
    KxdbLINEARdimension* dim = KxCreate2ptDim(A, B, ray, -1);
    ASSERT_NE(dim, nullptr);
    ASSERT_EQ(sheet->Entities().CountNonNull(), 1);
    EXPECT_EQ(sheet->Entities()[0], dim);
    const std::string out = Out();
    size_t n = 0;
    for (size_t at = out.find("に追加されました"); at != std::string::npos;
         at = out.find("に追加されました", at + 1))
        ++n;
    EXPECT_EQ(n, 1u) << out;
    KxResetDrawItems();
}
