// The Create menu's commands on picks and values handed in directly: points at typed coordinates,
// between picks, along curves, at centres and extremes, at intersections; lines, curves and
// surfaces.
#include "interaction/KxcreatePNT.h"
#include "interaction/tests/KxcreateFIXTURE.h"

#include "display/KxcosmeticGRAPHIC.h"
#include "display/KxdispITEMS.h"
#include "display/KxmouseVIEW.h"
#include "display/KxviewPARAMS.h"
#include "display/KxviewSTACK.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxpolyAPPROX.h"
#include "interaction/KxentINFO.h"
#include "interaction/KxoperFACTORY.h"
#include "interaction/KxpickPOINT.h"
#include "model/KxdbBREP.h"
#include "model/KxdbCOMPOSITE.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbLCS.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxrecFACETS.h"
#include "interaction/KxplaneMETHOD.h"
#include "model/KxdbTYPES.h"
#include "model/KxdrawPATH.h"
#include "platform/KxwideTEXT.h"
#include "tessellation/tests/KxtestPOLYBODY.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------------------
// Typed and picked points

TEST_F(Create, ATypedPointIsTakenInTheCurrentCoordinateSystem)
{
    const KxframeREC frame = {{1, 2, 3}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    auto* lcs = new KxdbLCS(frame, model.NameTable(), u"Work");
    model.AddLcs(lcs);
    struct CASE {
        const char* name;
        bool array;
        bool current;
        P3 typed, want;
    };
    const CASE cases[] = {
        {"origin of the system, three reals", false, true, {0, 0, 0}, {1, 2, 3}},
        {"one real-array item", true, true, {1, 0, 0}, {1, 3, 3}},
        {"no system current", false, false, {4, 5, 6}, {4, 5, 6}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KxSetActiveLcs(c.current ? lcs : nullptr);
        text.str("");
        const size_t before = Points().size();
        KxcrXYZpnt op;
        if (c.array)
            Put(op, 0, new KxdblaryARGitem({c.typed[0], c.typed[1], c.typed[2]}));
        else
            PutReals(op, 0, {c.typed[0], c.typed[1], c.typed[2]});
        EXPECT_FALSE(op.Execute());
        ASSERT_EQ(Points().size(), before + 1);
        EXPECT_TRUE(Near(Points().back(), c.want, 1e-12));
        EXPECT_TRUE(Has("が作成されました")) << Out();
        EXPECT_EQ(Has("Work"), c.current) << Out();
    }
    // Without values nothing is made or said.
    text.str("");
    const size_t before = Points().size();
    KxcrXYZpnt empty;
    EXPECT_FALSE(empty.Execute());
    EXPECT_EQ(Points().size(), before);
    EXPECT_EQ(Out(), "");
}

TEST_F(Create, TheMidPointOfVerticesOfTwoInstancesIsInModelCoordinates)
{
    auto* a = new KxdbINSTANCE(&model, u"A");
    auto* b = new KxdbINSTANCE(&model, u"B");
    a->SetXform(std::make_unique<KxviewMATRIX>(0.0, 2.0, 0.0));
    b->SetXform(std::make_unique<KxviewMATRIX>(10.0, 0.0, 0.0));
    KxrPTR<KxdrawPATH> pa(new KxdrawPATH), pb(new KxdrawPATH);
    pa->Push(a);
    pb->Push(b);
    const double p[3] = {1, 1, 1};
    KxrPTR<KxdbVERTEX> v(new KxdbVERTEX(p, model.NameTable()));
    for (const bool twice : {false, true}) {
        KxcrMIDpnt op;
        Put(op, 0, new KxentARGitem(v.get()));
        Put(op, 0, new KxentARGitem(v.get()));
        op.pickMarks.push_back({KxrPTR<KxdbENTITY>(v.get()), pa});
        op.pickMarks.push_back({KxrPTR<KxdbENTITY>(v.get()), twice ? pa : pb});
        op.Execute();
        EXPECT_TRUE(Near(Points().back(), twice ? P3{1, 3, 1} : P3{6, 2, 1}, 1e-12));
    }
}

TEST_F(Create, APointAtAPercentageOfTheArcLength)
{
    const P3 S{0, 0, 0}, E{10, 0, 0};
    KxdbTOPbsplCRV* line = Line(S, E);
    // A curve of no length: its parameters at lengths cannot be found.
    const double z[3] = {2, 2, 2};
    KxdbTOPbsplCRV* dot = Curve(KxBsplLineSeg(z, z, 1, 3));
    // A composite of lengths 1 and 3: its middle lies on the second member.
    auto* comp = new KxdbCOMPOSITE(&model);
    const double c0[3] = {0, 0, 5}, c1[3] = {1, 0, 5}, c2[3] = {1, 3, 5};
    comp->AppendMember(new KxdbBSPLcrv(KxBsplLineSeg(c0, c1, 1, 3).get(), model.NameTable()));
    comp->AppendMember(new KxdbBSPLcrv(KxBsplLineSeg(c1, c2, 1, 3).get(), model.NameTable()));
    struct CASE {
        const char* name;
        KxdbENTITY* e;
        double percent;
        bool made;
        P3 want;
    };
    const CASE cases[] = {
        {"start", line, 0, true, S},
        {"end", line, 100, true, E},
        {"middle", line, 50, true, {5, 0, 0}},
        {"start of a curve of no length", dot, 0, true, {2, 2, 2}},
        {"end of a curve of no length", dot, 100, true, {2, 2, 2}},
        {"middle of a curve of no length", dot, 50, false, {}},
        {"middle of a composite", comp, 50, true, {1, 1, 5}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        text.str("");
        const size_t before = Points().size();
        KxcrCRVEDGEperPNT op;
        Put(op, 0, new KxentARGitem(c.e));
        Put(op, 1, new KxdblARGitem(c.percent));
        EXPECT_FALSE(op.Execute());
        ASSERT_EQ(Points().size(), before + (c.made ? 1 : 0));
        if (!c.made) {
            EXPECT_EQ(Out(), "");
            continue;
        }
        EXPECT_TRUE(Near(Points().back(), c.want, 1e-6));
        EXPECT_TRUE(Has("パーセント長で作成されました")) << Out();
    }
    // The mid-point command is the percentage 50.
    KxcrCRVEDGEmidPNT mid;
    Put(mid, 0, new KxentARGitem(comp));
    mid.Execute();
    EXPECT_TRUE(Near(Points().back(), {1, 1, 5}, 1e-6));
}

TEST_F(Create, APercentageIsANumberFromZeroToAHundred)
{
    KxdbTOPbsplCRV* line = Line({0, 0, 0}, {10, 0, 0});
    struct CASE {
        const char16_t* typed;
        bool taken;
    };
    const CASE cases[] = {{u"0", true},      {u"100", true}, {u"37.5", true},
                          {u"100.5", false}, {u"-1", false}, {u"abc", false}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(KxU16ToUtf8(c.typed));
        text.str("");
        KxcrCRVEDGEperPNT op;
        Put(op, 0, new KxentARGitem(line));
        op.curMethod = 1;
        op.argTable.resize(2);
        EXPECT_EQ(KxPercentEntered(c.typed, op), c.taken);
        EXPECT_EQ(op.Items(1).size(), c.taken ? 1u : 0u);
        EXPECT_EQ(Has("が0と100の間ではありません。"), !c.taken) << Out();
    }
    // The start mark shown before the percentage is asked.
    KxcrCRVEDGEperPNT op;
    Put(op, 0, new KxentARGitem(line));
    KxShowCrvStart(op);
    EXPECT_EQ(Cosmetics(), 1);
    EXPECT_TRUE(Has("装飾点が曲線/エッジの開始に表示されます"));
}

TEST_F(Create, TheCentreOfACurveAtAPick)
{
    KxrPTR<KxgeomBSPLcrv> circle = kxtest::Circle(2.0, 1.0);
    Kxtolerances& tol = KxGetTolerances();
    KxrPTR<KxgeomBSPLcrv> poly = KxCrvToPolynomial(*circle, 1e-6, tol);
    ASSERT_TRUE(poly);
    KxrPTR<KxgeomBSPLcrv> line =
        KxBsplLineSeg(std::array<double, 3>{0, 0, 0}.data(), std::array<double, 3>{3, 0, 0}.data(), 1, 3);
    struct CASE {
        const char* name;
        KxgeomBSPLcrv* c;
        double t;
        const char* line;
        const char* made;
        double tol;
    };
    const CASE cases[] = {
        {"rational circle", circle.get(), 1.3, "円弧半径は", "が円弧中心に作成されました", 1e-9},
        {"polynomial circle", poly.get(), 0.5 * (poly->RangeStart() + poly->RangeEnd()),
         "曲線 / エッジは円弧ではありません。", "が湾曲中心に作成されました", 1e-2},
        {"straight", line.get(), 1.0, "（ローカルで）まっすぐです", nullptr, 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        text.str("");
        const size_t before = Points().size();
        KxdbTOPbsplCRV* e = Curve(KxrPTR<KxgeomBSPLcrv>(c.c));
        KxcrCRVEDGEctrPNT op;
        Put(op, 0, CrvPick(e, *c.c, c.t));
        EXPECT_FALSE(op.Execute());
        EXPECT_TRUE(Has(c.line)) << Out();
        if (!c.made) {
            EXPECT_EQ(Points().size(), before);
            continue;
        }
        // The centre, then the picked point.
        ASSERT_EQ(Points().size(), before + 2);
        EXPECT_TRUE(Near(Points()[before], {0, 0, 1}, c.tol));
        EXPECT_TRUE(Has(c.made)) << Out();
        EXPECT_TRUE(Has("が選択した位置に作成されました。"));
    }
}

TEST_F(Create, PrincipalCentresOfSpheresCylindersAndPlanes)
{
    const double O[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0};
    struct CASE {
        const char* name;
        KxrPTR<KxgeomBSPLsrf> s;
        int centres;
        const char* note;
    };
    const CASE cases[] = {
        {"sphere", KxrPTR<KxgeomBSPLsrf>(kxprojtest::Sphere(2.0)), 2, "臍点です"},
        {"cylinder", KxrPTR<KxgeomBSPLsrf>(kxprojtest::Cylinder(2.0, 0.0, 5.0)), 1,
         "一つの主湾曲だけがあります"},
        {"plane", KxgeomBSPLsrf::MakeRectangle(O, 4, X, 4, Y), 0, "中心点は作成されません。"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        text.str("");
        const size_t before = Points().size();
        KxdbTOPbsplSRF* e = Surface(c.s.get());
        const double u = 0.3 * c.s->RangeStart(0) + 0.7 * c.s->RangeEnd(0);
        const double v = 0.4 * c.s->RangeStart(1) + 0.6 * c.s->RangeEnd(1);
        KxcrSRFFACEctrPNT op;
        Put(op, 0, SrfPick(e, *c.s, u, v));
        EXPECT_FALSE(op.Execute());
        EXPECT_TRUE(Has(c.note)) << Out();
        ASSERT_EQ(Points().size(), before + (c.centres ? c.centres + 1 : 0));
        if (c.centres == 0) {
            EXPECT_TRUE(Has("（ローカルで）平坦です")) << Out();
            continue;
        }
        const P3 centre = Points()[before];
        if (c.centres == 2) {
            EXPECT_TRUE(Near(centre, {0, 0, 0}, 1e-6));
            EXPECT_TRUE(Near(Points()[before + 1], {0, 0, 0}, 1e-6));
        } else {
            // On the axis, at the height of the pick.
            EXPECT_NEAR(std::hypot(centre[0], centre[1]), 0.0, 1e-6);
            EXPECT_NEAR(centre[2], Points()[before + 1][2], 1e-6);
            // The centre stands in for both markers of the line.
            EXPECT_TRUE(Has("他の主要湾曲中心は半径(")) << Out();
        }
    }
}

TEST_F(Create, IsoCurveCentresOfACylinder)
{
    KxgeomBSPLsrf* s = kxprojtest::Cylinder(2.0, 0.0, 5.0);
    KxdbTOPbsplSRF* e = Surface(s);
    const double u = 0.5 * (s->RangeStart(0) + s->RangeEnd(0)), v = 0.5 * (s->RangeStart(1) + s->RangeEnd(1));
    KxcrSRFFACEisoctrPNT op;
    Put(op, 0, SrfPick(e, *s, u, v));
    EXPECT_FALSE(op.Execute());
    // The circle around the axis gives its centre; the line along it none.
    ASSERT_EQ(Points().size(), 2u);
    EXPECT_NEAR(std::hypot(Points()[0][0], Points()[0][1]), 0.0, 1e-6);
    EXPECT_TRUE(Has("等曲線の円弧中心に作成されました")) << Out();
    EXPECT_TRUE(Has("の円弧です(ローカルで)")) << Out();
    EXPECT_TRUE(Has("の等曲線は、まっすぐです")) << Out();
}

// ---------------------------------------------------------------------------------------
// Extreme points

TEST_F(Create, TheTopOfASphereInARotatedInstance)
{
    // A sphere about (0, 3, 0) turned a quarter about x: about (0, 0, 3) in the model.
    KxgeomBSPLsrf* sphere = kxprojtest::Sphere(1.0);
    sphere->Transform(KxviewMATRIX(0.0, 3.0, 0.0));
    auto* inst = new KxdbINSTANCE(&model, u"Turned");
    inst->SetXform(std::make_unique<KxviewMATRIX>(std::numbers::pi / 2, 0));
    KxrPTR<KxdrawPATH> path(new KxdrawPATH);
    path->Push(inst);
    KxdbTOPbsplSRF* e = Surface(sphere);
    struct CASE {
        const char* name;
        double u, v;
    };
    const double u0 = sphere->RangeStart(0), u1 = sphere->RangeEnd(0);
    const double v0 = sphere->RangeStart(1), v1 = sphere->RangeEnd(1);
    const CASE cases[] = {{"a pick on one side", 0.3 * u0 + 0.7 * u1, 0.35 * v0 + 0.65 * v1},
                          {"a pick on the other", 0.8 * u0 + 0.2 * u1, 0.6 * v0 + 0.4 * v1}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KxcrSRFFACEextPNT op(0, {});
        PutReals(op, 0, {0, 0, 1});
        Put(op, 1, SrfPick(e, *sphere, c.u, c.v, path.get()));
        EXPECT_FALSE(op.Execute());
        ASSERT_FALSE(Points().empty()) << Out();
        EXPECT_TRUE(Near(Points().back(), {0, 0, 4}, 1e-5)) << Out();
    }
    EXPECT_TRUE(Has("がサーフェス/フェースの先端に与えられた方向で")) << Out();
}

TEST_F(Create, TheExtremeOfALineAlongTheDirectionAndItsFlip)
{
    const KxrPTR<KxgeomBSPLcrv> seg =
        KxBsplLineSeg(std::array<double, 3>{1, 1, 0}.data(), std::array<double, 3>{1, 1, 5}.data(), 1, 3);
    KxdbTOPbsplCRV* e = Curve(seg);
    struct CASE {
        const char* name;
        double t;
        bool flip;
        P3 want;
    };
    const CASE cases[] = {
        {"near the upper end", 0.9, false, {1, 1, 5}},
        {"at the upper end", 1.0, false, {1, 1, 5}},
        {"flipped", 0.9, true, {1, 1, 0}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KxcrCRVEDGEextPNT op(1, {});
        Put(op, 0, new KxdblaryARGitem({0, 0, 0}));
        Put(op, 0, new KxdblaryARGitem({0, 0, 1}));
        if (c.flip)
            KxFlipDirection(op);
        Put(op, 2, CrvPick(e, *seg, c.t * seg->RangeEnd() + (1 - c.t) * seg->RangeStart()));
        EXPECT_FALSE(op.Execute());
        EXPECT_TRUE(Near(Points().back(), c.want, 1e-6));
    }
}

// ---------------------------------------------------------------------------------------
// Intersections

TEST_F(Create, IntersectionsOfTwoCurves)
{
    struct CASE {
        const char* name;
        P3 a0, a1, b0, b1;
        std::vector<const char*> lines;
        bool made;
        P3 want;
        int cosmetics;
    };
    const CASE cases[] = {
        {"crossing",
         {0, 0, 0},
         {4, 0, 0},
         {2, -1, 0},
         {2, 3, 0},
         {"1個の交点が見つかりました。"},
         true,
         {2, 0, 0},
         0},
        {"overlapping",
         {0, 0, 0},
         {4, 0, 0},
         {2, 0, 0},
         {6, 0, 0},
         {"2つの曲線は有限域で重なっています"},
         false,
         {},
         0},
        {"crossing outside",
         {0, 0, 0},
         {1, 0, 0},
         {3, 1, 0},
         {3, 4, 0},
         {"交点が見つかりません。", "交点が曲線/エッジの延長線上に見つかりました。"},
         true,
         {3, 0, 0},
         2},
        {"skew",
         {0, 0, 0},
         {4, 0, 0},
         {2, -1, 1},
         {2, 1, 1},
         {"交点が見つかりません。", "二つの直線間の最短距離は1"},
         false,
         {},
         0},
        {"parallel",
         {0, 0, 0},
         {4, 0, 0},
         {0, 2, 0},
         {4, 2, 0},
         {"交点が見つかりません。", "二つの直線間の最短距離は2", "二つの直線は平行です。"},
         false,
         {},
         0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        text.str("");
        KxClearDispItems();
        const size_t before = Points().size();
        KxdbTOPbsplCRV* a = Line(c.a0, c.a1);
        KxdbTOPbsplCRV* b = Line(c.b0, c.b1);
        KxcrINTcrvPNT op;
        Put(op, 0, CrvPick(a, *a->Crv(), 0.2 * a->Crv()->RangeStart() + 0.8 * a->Crv()->RangeEnd()));
        Put(op, 0, CrvPick(b, *b->Crv(), 0.5 * (b->Crv()->RangeStart() + b->Crv()->RangeEnd())));
        op.Execute();
        for (const char* line : c.lines)
            EXPECT_TRUE(Has(line)) << line << "\n" << Out();
        ASSERT_EQ(Points().size(), before + (c.made ? 1 : 0)) << Out();
        if (c.made)
            EXPECT_TRUE(Near(Points().back(), c.want, 1e-6));
        EXPECT_EQ(Cosmetics(), c.cosmetics);
    }
}

TEST_F(Create, ThreePlanesMeetAtACornerOfABox)
{
    kxtest::PolyBody box(kxtest::CubeCorners(2.0));
    kxtest::AddCubeFaces(box);
    KxResetModelHolder(&box.model);
    // Faces 0 (z = 0), 2 (y = 0) and 4 (x = 0) meet at the origin; 0 and 1 are parallel.
    struct CASE {
        const char* name;
        int f[3];
        bool made;
    };
    const CASE cases[] = {{"corner", {0, 2, 4}, true}, {"two parallel", {0, 1, 4}, false}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        text.str("");
        KxcrINTplPNT op;
        for (int f : c.f)
            Put(op, 0, new KxentARGitem(box.faces[static_cast<size_t>(f)].get()));
        op.Execute();
        size_t points = 0;
        for (KxdbTOPent* e : box.model.Table().Items())
            if (e && e->TypeCode() == KxdbTypePoint) {
                ++points;
                const double* p = static_cast<const KxdbTOPpt*>(e)->Pt();
                EXPECT_TRUE(Near({p[0], p[1], p[2]}, {0, 0, 0}, 1e-9));
            }
        // The corner of the first case, and nothing more.
        EXPECT_EQ(points, 1u) << Out();
        EXPECT_EQ(Has("交点が見つかりません"), !c.made) << Out();
    }
    KxResetModelHolder(&model);
}

// ---------------------------------------------------------------------------------------
// Lines, curves and surfaces

TEST_F(Create, ALineBetweenVerticesOfTwoInstances)
{
    auto* a = new KxdbINSTANCE(&model, u"A");
    a->SetXform(std::make_unique<KxviewMATRIX>(0.0, 0.0, 7.0));
    KxrPTR<KxdrawPATH> pa(new KxdrawPATH), top(new KxdrawPATH);
    pa->Push(a);
    const double p[3] = {1, 2, 3};
    KxrPTR<KxdbVERTEX> v(new KxdbVERTEX(p, model.NameTable()));
    KxcrLINE2pts op;
    Put(op, 0, new KxentARGitem(v.get()));
    Put(op, 0, new KxentARGitem(v.get()));
    op.pickMarks.push_back({KxrPTR<KxdbENTITY>(v.get()), top});
    op.pickMarks.push_back({KxrPTR<KxdbENTITY>(v.get()), pa});
    EXPECT_TRUE(op.Execute());
    const KxdbTOPbsplCRV* line = nullptr;
    for (KxdbTOPent* e : model.Table().Items())
        if (e && e->TypeCode() == KxdbTypeCurve)
            line = static_cast<const KxdbTOPbsplCRV*>(e);
    ASSERT_NE(line, nullptr);
    double s[3], t[3];
    line->Crv()->EvalDerivs(line->Crv()->RangeStart(), 0, s, false, false);
    line->Crv()->EvalDerivs(line->Crv()->RangeEnd(), 0, t, false, false);
    EXPECT_TRUE(Near({s[0], s[1], s[2]}, {1, 2, 3}, 1e-12));
    EXPECT_TRUE(Near({t[0], t[1], t[2]}, {1, 2, 10}, 1e-12));
    EXPECT_TRUE(Has("が作成されました。")) << Out();
}

TEST_F(Create, TheSurfaceOfATrimmedFaceIsTheWholeSurface)
{
    // The top cap of the cylinder is a square trimmed by the circle.
    kxtest::CylinderBody cyl(1.0, 2.0);
    KxResetModelHolder(&cyl.model);
    KxdbFACE* cap = cyl.faces[1].get();
    KxcrSRFfrmFACE op;
    Put(op, 0, new KxentARGitem(cap));
    EXPECT_TRUE(op.Execute());
    ASSERT_TRUE(op.created);
    const KxgeomBSPLsrf* s = static_cast<KxdbTOPbsplSRF*>(op.created.get())->Srf();
    double c00[3], c11[3];
    s->CornerPt(0, 0, c00);
    s->CornerPt(1, 1, c11);
    EXPECT_TRUE(Near({c00[0], c00[1], c00[2]}, {-2, -2, 2}, 1e-12));
    EXPECT_TRUE(Near({c11[0], c11[1], c11[2]}, {2, 2, 2}, 1e-12));
    EXPECT_TRUE(Has("が選択したフェース上に作成されました。")) << Out();
    // The curve of an edge covers the edge's curve.
    KxcrCRVfrmEDGE crv;
    Put(crv, 0, new KxentARGitem(cyl.edges[{1, 1}].get()));
    EXPECT_TRUE(crv.Execute());
    ASSERT_TRUE(crv.created);
    const KxdbEDGE* top = cyl.edges[{1, 1}].get();
    EXPECT_EQ(static_cast<KxdbTOPbsplCRV*>(crv.created.get())->Crv()->N(), top->Crv()->N());
    EXPECT_TRUE(Has("が選択したエッジ上に作成されました。")) << Out();
    KxResetModelHolder(&model);
}

// ---------------------------------------------------------------------------------------
// The three-point circle

// ---------------------------------------------------------------------------------------
// Closest points, rays through placed meshes, the flip of a shown normal

TEST_F(Create, TheClosestPointToPickedSurfacesAndToTheModel)
{
    KxdbTOPbsplSRF* sphere = Surface(kxprojtest::Sphere(2.0));
    auto* from = new KxdbTOPpt(5, 0, 0, &model);
    struct CASE {
        const char* name;
        int32_t id;
    };
    const CASE cases[] = {{"picked surfaces", 61258}, {"the whole model", 61257}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        text.str("");
        const size_t before = Points().size();
        KxcrCLOSEpnt op(c.id);
        Put(op, 0, new KxentARGitem(from));
        if (c.id == 61258)
            Put(op, 1, new KxentARGitem(sphere));
        EXPECT_FALSE(op.Execute());
        ASSERT_EQ(Points().size(), before + 1) << Out();
        EXPECT_TRUE(Near(Points().back(), {2, 0, 0}, 1e-6));
        EXPECT_TRUE(Has("が近接位置に作成されました。")) << Out();
    }
}

TEST_F(Create, ARayThroughAMeshOfATranslatedInstance)
{
    auto* mesh = new KxdbPOLYGON(nullptr, u"Mesh");
    KxrecFACETS recs;
    const double quad[12] = {0, 0, 0, 4, 0, 0, 4, 4, 0, 0, 4, 0};
    const double up[3] = {0, 0, 1};
    ASSERT_TRUE(recs.Store().AddFacet(quad, 4, up));
    mesh->SetRecords(recs);
    auto* inst = new KxdbINSTANCE(&model, u"Up");
    inst->SetXform(std::make_unique<KxviewMATRIX>(0.0, 0.0, 3.0));
    KxrPTR<KxdrawPATH> path(new KxdrawPATH);
    path->Push(inst);
    std::unique_ptr<Kxoper> op = KxCreateOperByID(63015);
    ASSERT_TRUE(op);
    PutReals(*op, 0, {1, 1, 10, 0, 0, -1});
    Put(*op, 1, new KxentARGitem(mesh));
    op->pickMarks.push_back({KxrPTR<KxdbENTITY>(mesh), path});
    op->Execute();
    ASSERT_EQ(Points().size(), 1u) << Out();
    EXPECT_TRUE(Near(Points()[0], {1, 1, 3}, 1e-9));
}

TEST_F(Create, TheFlipTurnsTheHeldNormalAndItsShownArrow)
{
    KxcrCRVEDGEextPNT op(1, {});
    Put(op, 0, new KxdblaryARGitem({1, 1, 1}));
    Put(op, 0, new KxdblaryARGitem({0, 0, 1}));
    auto* arrow = new KxcosmeticLEAD(1);
    const double seg[6] = {1, 1, 1, 1, 1, 3};
    std::copy(seg, seg + 6, arrow->Point(0));
    KxGetDispItems().cosmetics->AppendRef(arrow);
    auto* plane = dynamic_cast<KxplaneMETHOD*>(op.methods[0].get());
    ASSERT_NE(plane, nullptr);
    plane->arrowIndex = Cosmetics() - 1;
    KxFlipDirection(op);
    const auto& n = static_cast<const KxdblaryARGitem&>(*op.Items(0)[1]).values;
    EXPECT_EQ(n[2], -1.0);
    EXPECT_EQ(arrow->Point(0)[5], -1.0);
    EXPECT_EQ(plane->normal[2], -1.0);
}

// The normal reported at a face pick points out of the face, also when the face runs against its
// surface.
TEST_F(Create, ThePointOnAFaceReportsTheNormalOutOfTheFace)
{
    for (const int reversed : {-1, 0}) {
        SCOPED_TRACE(reversed);
        kxtest::PolyBody cube(kxtest::CubeCorners(2.0));
        kxtest::AddCubeFaces(cube, reversed);
        KxResetModelHolder(&cube.model);
        text.str("");
        KxdbFACE* bottom = cube.faces[0].get();
        const KxgeomBSPLsrf& s = *bottom->GetSurface();
        const double u = 0.5 * (s.RangeStart(0) + s.RangeEnd(0)), v = 0.5 * (s.RangeStart(1) + s.RangeEnd(1));
        KxcrSRFFACEpnt op;
        Put(op, 0, SrfPick(bottom, s, u, v));
        EXPECT_FALSE(op.Execute());
        const std::string out = Out();
        const size_t at = out.find("フェース/サーフェス法線は");
        ASSERT_NE(at, std::string::npos) << out;
        std::istringstream in(out.substr(out.find('(', at) + 1));
        double n[3] = {0, 0, 0};
        ASSERT_TRUE(in >> n[0] >> n[1] >> n[2]) << out;
        EXPECT_NEAR(n[2], -1.0, 1e-9) << out;
        EXPECT_TRUE(Has("が選択した点に作成されました")) << out;
        KxResetModelHolder(&model);
    }
}

TEST_F(Create, APointAtTheCentroidOfAClosedBody)
{
    kxtest::PolyBody cube(kxtest::CubeCorners(2.0));
    kxtest::AddCubeFaces(cube);
    KxResetModelHolder(&cube.model);
    KxcrCENTROIDpnt op;
    Put(op, 0, new KxentARGitem(cube.body));
    EXPECT_FALSE(op.Execute());
    const KxdbTOPpt* made = nullptr;
    for (KxdbTOPent* e : cube.model.Table().Items())
        if (e && e->TypeCode() == KxdbTypePoint)
            made = static_cast<const KxdbTOPpt*>(e);
    ASSERT_NE(made, nullptr) << Out();
    EXPECT_TRUE(Near({made->Pt()[0], made->Pt()[1], made->Pt()[2]}, {1, 1, 1}, 1e-6));
    EXPECT_TRUE(Has("が重心に作成されました")) << Out();
    KxResetModelHolder(&model);
}

// A typed point inside the viewing box leaves the view as it is; one far outside frames the view
// again, the old view stored on the view stack first.
TEST_F(Create, ATypedPointFarOutsideTheViewFramesItAgain)
{
    new KxdbTOPpt(0, 0, 0, &model);
    new KxdbTOPpt(10, 10, 10, &model);
    KxResetDrawItems();
    KxViewStackOp(0);
    struct CASE {
        const char* name;
        P3 typed;
        int32_t stored;
    };
    const CASE cases[] = {{"inside", {5, 5, 5}, 0}, {"far outside", {500, 0, 0}, 1}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t before = KxViewStackCount();
        KxcrXYZpnt op;
        PutReals(op, 0, {c.typed[0], c.typed[1], c.typed[2]});
        op.Execute();
        EXPECT_EQ(KxViewStackCount() - before, c.stored) << Out();
    }
    KxViewStackOp(0);
}

// The direction check of the plane variant waits in its dialog: a command run on top disables the
// dialog and, when it ends, the check shows it again; "完了" moves on to the pick; cancelling the
// command destroys the dialog; a "完了" of a dialog whose command is gone does nothing.
TEST_F(Create, TheFlipDialogWaitsWhileTheCommandRuns)
{
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    std::vector<std::string> events;
    Kxoper* shownFor = nullptr;
    mgr.ui.openFlipDialog = [&](Kxoper& op) {
        events.emplace_back("open");
        shownFor = &op;
    };
    mgr.ui.closeFlipDialog = [&](bool disableOnly) {
        events.emplace_back(disableOnly ? "disable" : "destroy");
    };
    auto toTheCheck = [&] {
        ASSERT_TRUE(KxStartCreateCommand(32942)); // "曲面/フェイス 点" > "平面方向"
        Kxoper* op = mgr.Current();
        ASSERT_NE(op, nullptr);
        Put(*op, 0, new KxdblaryARGitem({0, 0, 0}));
        Put(*op, 0, new KxdblaryARGitem({0, 0, 1}));
        mgr.FinishMethod();
        ASSERT_EQ(op->curMethod, 1);
    };

    toTheCheck();
    Kxoper* op = mgr.Current();
    EXPECT_EQ(events, std::vector<std::string>({"open"}));
    EXPECT_EQ(shownFor, op);

    mgr.Start(std::make_unique<KxshowFACEinfo>()); // runs on top of the point command
    EXPECT_EQ(events, std::vector<std::string>({"open", "disable"}));
    mgr.Cancel(nullptr);
    EXPECT_EQ(mgr.Current(), op);
    EXPECT_EQ(events, std::vector<std::string>({"open", "disable", "open"}));

    KxFlipDirectionDone(op);
    EXPECT_EQ(op->curMethod, 2) << "完了 does not move on to the pick";
    mgr.Cancel(nullptr); // at the pick the dialog is gone already
    EXPECT_EQ(events.size(), 3u);

    events.clear();
    toTheCheck();
    Kxoper* second = mgr.Current();
    mgr.Cancel(nullptr);
    EXPECT_EQ(events, std::vector<std::string>({"open", "destroy"}));
    EXPECT_EQ(mgr.Current(), nullptr);
    KxFlipDirectionDone(second); // gone: nothing happens
    EXPECT_EQ(mgr.Current(), nullptr);
}

// The value entries of the point commands go with their command: cancelled, the command destroys
// its entry; run under another command, it disables it.
TEST_F(Create, TheValueEntriesCloseWithTheirCommand)
{
    struct CASE {
        const char* name;
        int32_t menuId;
        int before; // items handed to argument 0 before the entry is asked
        KxvalueDLG kind;
    };
    const CASE cases[] = {
        {"a typed point", 32830, 0, KxvalueDLG::Three},
        {"a typed direction", 32941, 0, KxvalueDLG::Three},
        {"a percentage of the length", 32918, 1, KxvalueDLG::One},
        {"a ray", 33205, 0, KxvalueDLG::PointDirection},
    };
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    std::vector<std::pair<KxvalueDLG, bool>> closed;
    mgr.ui.closeValueDialog = [&](KxvalueDLG kind, bool disableOnly) {
        closed.emplace_back(kind, disableOnly);
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        closed.clear();
        ASSERT_TRUE(KxStartCreateCommand(c.menuId));
        Kxoper* op = mgr.Current();
        ASSERT_NE(op, nullptr);
        if (c.before > 0) {
            Put(*op, 0, new KxdblARGitem(0.0));
            mgr.FinishMethod();
        }
        mgr.Start(std::make_unique<KxshowFACEinfo>());
        mgr.Cancel(nullptr);
        ASSERT_EQ(mgr.Current(), op);
        mgr.Cancel(nullptr);
        const std::vector<std::pair<KxvalueDLG, bool>> want = {{c.kind, true}, {c.kind, false}};
        EXPECT_EQ(closed, want);
    }
}
