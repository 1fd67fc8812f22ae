// Picked points: the ray meeting segments and triangles, a click on a curve refined onto the
// exact curve, the vertex marks of curves and their pick.
#include "interaction/tests/KxpickATfixture.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "display/KxentDRAW.h"
#include "display/KxframeRENDER.h"
#include "display/KxpickMARK.h"
#include "foundation/KxviewMATRIX.h"
#include "geometry/KxbsplARC.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "interaction/Kxoper.h"
#include "interaction/KxpickMETHODS.h"
#include "interaction/KxpickPOINT.h"
#include "interaction/KxvertexMARKS.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdrawPATH.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"

namespace
{

TEST(KxTriangleRayPoint, HitsSlightlyOutsideStayAndFartherOnesMoveToTheLongestEdge)
{
    const double A[3] = {0, 0, 0}, B[3] = {1, 0, 0}, C[3] = {0, 1, 0};
    const double down[3] = {0, 0, -1};
    struct Case {
        double x, y;
        double bary[3];
        double point[2];
    };
    const Case cases[] = {
        {0.2, 0.3, {0.5, 0.2, 0.3}, {0.2, 0.3}},     // inside
        {1.3, 0.0, {-0.3, 1.3, 0.0}, {1.3, 0.0}},    // outside, within the limits: kept
        {1.4, 0.0, {-0.4, 1.4, 0.0}, {1.4, 0.0}},    // at the limit
        {1.5, 0.0, {0.0, 1.0, 0.0}, {1.0, 0.0}},     // beyond: onto the hypotenuse, at B
        {-0.5, 0.5, {0.0, 0.0, 1.0}, {0.0, 1.0}},    // beyond: onto the hypotenuse, at C
        {0.75, 0.75, {0.0, 0.5, 0.5}, {0.5, 0.5}},   // a weight of -0.5: the foot on B C
        {-0.3, -0.3, {1.6, -0.3, -0.3}, {0.0, 0.0}}, // 1.6 is outside: the foot clamps to B or C
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.y);
        const double from[3] = {c.x, c.y, 10};
        double bary[3], p[3];
        KxTriangleRayPoint(A, B, C, from, down, bary, p);
        if (c.x == -0.3) {
            // The foot of (-0.3, -0.3) on B C is its middle.
            EXPECT_NEAR(p[0], 0.5, 1e-12);
            EXPECT_NEAR(p[1], 0.5, 1e-12);
            continue;
        }
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(bary[k], c.bary[k], 1e-12) << k;
        EXPECT_NEAR(p[0], c.point[0], 1e-12);
        EXPECT_NEAR(p[1], c.point[1], 1e-12);
        EXPECT_NEAR(p[2], 0, 1e-12);
    }
    // A degenerate triangle stands for its longest edge.
    const double D[3] = {2, 0, 0};
    const double from[3] = {0.5, 0.3, 10};
    double bary[3], p[3];
    KxTriangleRayPoint(A, B, D, from, down, bary, p);
    EXPECT_NEAR(p[0], 0.5, 1e-12);
    EXPECT_NEAR(p[1], 0.0, 1e-12);
    EXPECT_NEAR(bary[0], 0.75, 1e-12);
    EXPECT_NEAR(bary[2], 0.25, 1e-12);
    // Seen edge-on: the edge of the two corners nearest the viewer.
    const double along[3] = {0, 1, 0};
    const double P[3] = {0, 0, 0}, Q[3] = {0, 1, 0}, R[3] = {0, 0, 1};
    const double below[3] = {0, -10, 0.3};
    KxTriangleRayPoint(P, Q, R, below, along, bary, p);
    EXPECT_NEAR(p[2], 0.3, 1e-12);
    EXPECT_NEAR(p[1], 0.0, 1e-12);
    EXPECT_NEAR(bary[0], 0.7, 1e-12);
    EXPECT_NEAR(bary[2], 0.3, 1e-12);
}

TEST(KxSegmentRayPoint, ASegmentAlongTheRayGivesItsEndNearerTheViewer)
{
    const double down[3] = {0, 0, -1}, from[3] = {0, 0, 10};
    const double P0[3] = {0, 0, 0}, P1[3] = {0, 0, 5};
    double t, p[3];
    KxSegmentRayPoint(P0, P1, from, down, t, p);
    EXPECT_EQ(t, 1.0);
    KxSegmentRayPoint(P1, P0, from, down, t, p);
    EXPECT_EQ(t, 0.0);
    // Across the ray: the crossing; past an end: the end.
    const double A[3] = {-1, 0.2, 3}, B[3] = {3, 0.2, 3};
    KxSegmentRayPoint(A, B, from, down, t, p);
    EXPECT_NEAR(t, 0.25, 1e-12);
    const double off[3] = {5, 0, 10};
    KxSegmentRayPoint(A, B, off, down, t, p);
    EXPECT_EQ(t, 1.0);
}

class PointPickTest : public PickAtTest
{
  protected:
    // A circle of radius 6 about (0, 0, 9), in front of the cube.
    KxdbTOPbsplCRV* Circle(KxdbMODEL& model)
    {
        const double C[3] = {0, 0, 9}, S[3] = {6, 0, 9}, A[3] = {0, 0, 1};
        auto* c = new KxdbTOPbsplCRV(KxBsplCircArc(C, S, A, 2 * M_PI).get(), &model); // owned by the model
        return c;
    }
};

class PointOPER : public Kxoper
{
  public:
    explicit PointOPER(std::vector<int32_t> types) : Kxoper(61204, 1)
    {
        auto* m = new KxpickpntMETHOD(3, u"");
        types.push_back(0);
        m->selTypes = std::move(types);
        AddMethod(m);
    }
    bool Execute() override { return false; }
};

TEST_F(PointPickTest, AClickOnACurveGivesAPointOnTheExactCurveWithItsParameter)
{
    KxdbTOPbsplCRV* circle = Circle(cube->model);
    Build(*circle);
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    auto op = std::make_unique<PointOPER>(std::vector<int32_t>{KxdbTypeCurve, KxdbTypeFace});
    PointOPER* running = op.get();
    mgr.Start(std::move(op));
    // Pixels 5 a unit, the centre at (50, 50): clicks on the circle at 45 and 100 degrees, the
    // second near the joint of two display segments (a quarter has few).
    struct Click {
        int x, y;
    };
    const Click clicks[] = {{71, 29}, {45, 20}};
    for (const Click& c : clicks) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        ASSERT_TRUE(mgr.PickPoint(c.x, c.y));
    }
    ASSERT_EQ(running->Items(0).size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& item = static_cast<const KxpickENTpt&>(*running->Items(0)[i]);
        EXPECT_EQ(item.Entity(), circle);
        EXPECT_EQ(item.pickKind, KxPICKED_CURVE);
        const double r = std::hypot(item.point[0], item.point[1]);
        EXPECT_NEAR(r, 6.0, 1e-7);
        EXPECT_NEAR(item.point[2], 9.0, 1e-9);
        double on[3];
        ASSERT_EQ(circle->Crv()->EvalDerivs(item.param[0], 0, on, false, false), 0);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(on[k], item.point[k], 1e-7);
        // Within a pixel or so of the click.
        const double x = (i == 0 ? 71 : 45) - 50, y = 50 - (i == 0 ? 29 : 20);
        EXPECT_NEAR(item.point[0], x / 5, 0.5);
        EXPECT_NEAR(item.point[1], y / 5, 0.5);
    }
}

TEST_F(PointPickTest, AClickOnAFaceGivesItsPointAndParameters)
{
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    auto op = std::make_unique<PointOPER>(std::vector<int32_t>{KxdbTypeFace});
    PointOPER* running = op.get();
    mgr.Start(std::move(op));
    ASSERT_TRUE(mgr.PickPoint(70, 29));
    ASSERT_EQ(running->Items(0).size(), 1u);
    const auto& item = static_cast<const KxpickENTpt&>(*running->Items(0)[0]);
    EXPECT_EQ(item.pickKind, KxPICKED_FACE);
    // The front face z = 8 under window point (70, 100 - 29).
    EXPECT_NEAR(item.point[2], 8.0, 1e-9);
    EXPECT_NEAR(item.point[0], 4.0, 1e-6);
    EXPECT_NEAR(item.point[1], 4.2, 1e-6);
    // Beside the cube nothing is taken.
    EXPECT_FALSE(mgr.PickPoint(10, 90));
}

TEST_F(PointPickTest, ACircleGivesStartEndAndCentreMarksAndALineStartAndEnd)
{
    KxdbMODEL source;
    KxdbTOPbsplCRV* circle = Circle(source);
    circle->SetName(source.NameTable(), u"ring");
    const double a[3] = {0, 0, 0}, b[3] = {3, 0, 0};
    auto* line = new KxdbTOPbsplCRV(KxBsplLineSeg(a, b, 1, 3).get(), &source); // owned by the model
    line->SetName(source.NameTable(), u"bar");
    KxdbMODEL marks;
    EXPECT_EQ(KxAddVertexMarkPoints(source, marks), 5);
    std::vector<std::u16string> names;
    for (KxdbTOPent* e : marks.Table().Items())
        if (e)
            names.push_back(e->FullName());
    const std::vector<std::u16string> want = {u"ring_StartPoint", u"ring_EndPoint", u"ring_CtrPoint",
                                              u"bar_StartPoint", u"bar_EndPoint"};
    EXPECT_EQ(names, want);
    // The centre mark is a point entity the selection pass picks.
    KxpickDRAWvtices* item = new KxpickDRAWvtices(&marks);
    KxGetDispItems().pickItems.AppendRef(item);
    const int32_t types[] = {KxdbTypePoint, 0};
    KxSetPickTypes(types);
    const std::vector<KxpickHIT> hits = KxSelectPick(50, 50, 5);
    KxSetPickTypes({});
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits.front().entity->FullName(), u"ring_CtrPoint");
}

// A line that an assembly places twice has its marks at each occurrence, moved by the
// occurrence's placement, beside those of the line itself; an occurrence blanked along its path
// gives none.
TEST_F(PointPickTest, AssemblyOccurrencesGiveTheirPartsMarksAtTheirPlacement)
{
    KxdbMODEL source;
    const double a[3] = {0, 0, 0}, b[3] = {3, 0, 0};
    auto* line = new KxdbTOPbsplCRV(KxBsplLineSeg(a, b, 1, 3).get(), &source); // owned by the model
    KxrPTR<KxdbINSTgroup> group(new KxdbINSTgroup(source.NameTable(), nullptr));
    group->AddEnt(line);
    KxrPTR<KxdbINSTANCE> up(new KxdbINSTANCE(group.get(), &source, nullptr));
    up->SetXform(std::make_unique<KxviewMATRIX>(0.0, 5.0, 0.0));
    KxrPTR<KxdbINSTANCE> down(new KxdbINSTANCE(group.get(), &source, nullptr));
    down->SetXform(std::make_unique<KxviewMATRIX>(0.0, -5.0, 1.0));
    const auto marksAt = [&] {
        KxdbMODEL marks;
        KxAddVertexMarkPoints(source, marks);
        std::vector<std::array<double, 3>> at;
        for (KxdbTOPent* e : marks.Table().Items())
            if (e) {
                const double* p = static_cast<KxdbTOPpt*>(e)->Pt();
                at.push_back({p[0], p[1], p[2]});
            }
        std::sort(at.begin(), at.end());
        return at;
    };
    using P = std::array<double, 3>;
    EXPECT_EQ(marksAt(),
              (std::vector<P>{{0, -5, 1}, {0, 0, 0}, {0, 5, 0}, {3, -5, 1}, {3, 0, 0}, {3, 5, 0}}));
    KxdrawPATH along;
    along.Push(down.get());
    KxEnsurePathList(line, KxAttrBlankPath)->Append(std::make_unique<KxdrawPATH>(&along));
    EXPECT_EQ(marksAt(), (std::vector<P>{{0, 0, 0}, {0, 5, 0}, {3, 0, 0}, {3, 5, 0}}));
}

// The vertex-mark item shows the corners of the cube and of its occurrence placed 12 to the left
// and below as points just past the faces' edges; without it nothing is drawn there.
TEST_F(PointPickTest, TheVertexMarksShowTheCornersOfABodyAndOfItsOccurrence)
{
    KxrPTR<KxdbINSTgroup> group(new KxdbINSTgroup(cube->model.NameTable(), nullptr));
    group->AddEnt(cube->body);
    KxrPTR<KxdbINSTANCE> inst(new KxdbINSTANCE(group.get(), &cube->model, nullptr));
    inst->SetXform(std::make_unique<KxviewMATRIX>(-12.0, -12.0, 0.0));
    KxResetModelHolder(&cube->model);
    KxGetDispItems().modelItems.AppendRef(new KxdrawWHOLEmodel(&cube->model));
    const auto frame = [] {
        KxRenderFrame();
        glFinish();
    };
    frame();
    // Corner (8, 8) lies on pixel (90, 90), the occurrence's on (30, 30).
    EXPECT_TRUE(BackgroundP(Pixel(91, 91)));
    EXPECT_TRUE(BackgroundP(Pixel(31, 31)));
    KxGetDispItems().displayItems.AppendRef(new KxpickDRAWvtices(nullptr));
    frame();
    EXPECT_FALSE(BackgroundP(Pixel(91, 91)));
    EXPECT_FALSE(BackgroundP(Pixel(31, 31)));
    KxGetDispItems().RemoveItem(kDrawVertexPick);
    // While a drawing is shown alone an operation's marks show nothing and make no mark points.
    PointOPER op(std::vector<int32_t>{KxdbTypePoint, KxdbTypeVertex});
    KxGetDispItems().context = kContextDrawing;
    KxGetDispItems().displayItems.AppendRef(KxNewVertexMarks(op));
    KxGetDispItems().context = kContextModel;
    EXPECT_EQ(op.tempModel, nullptr);
    frame();
    EXPECT_TRUE(BackgroundP(Pixel(91, 91)));
    KxResetModelHolder(nullptr);
}

} // namespace
