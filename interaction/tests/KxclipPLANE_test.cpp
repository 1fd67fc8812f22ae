// Clip and cutting planes without a window: where a plane is placed in the view box, how the
// slider, a typed offset and reversing move it, which commands start or are refused, and the
// section-and-clip window's intersection, points, Done and Cancel on a cube; and, drawn off
// screen, the intersection lines over the clipped cube and the plane in its colour.
#include "interaction/KxclipPLANE.h"

#include "display/tests/KxcubeFIXTURE.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "display/KxdispITEMS.h"
#include "display/KxframeRENDER.h"
#include "display/KxmouseVIEW.h"
#include "display/KxviewPARAMS.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxmsgSTREAM.h"
#include "interaction/KxsectOUTPUT.h"
#include "interaction/KxvalueENTRY.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "platform/KxwideTEXT.h"
#include "tessellation/tests/KxtestPOLYBODY.h"

namespace
{

KxgeomBOX Box(double x0, double y0, double z0, double x1, double y1, double z1)
{
    KxgeomBOX b(3);
    const double a[3] = {x0, y0, z0}, c[3] = {x1, y1, z1};
    b.AddPt(a);
    b.AddPt(c);
    return b;
}

std::vector<double> V3(const double* p)
{
    return {p[0], p[1], p[2]};
}

void ExpectNear(const double* got, std::vector<double> want, double tol = 1e-12)
{
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(got[k], want[static_cast<size_t>(k)], tol) << k;
}

struct PLACEcase {
    const char* name;
    KxgeomBOX box;
    std::vector<double> P; // empty: none
    std::vector<double> n;
    std::vector<double> origin;
    double rangeMin, rangeMax;
    double w, h; // lengths of the two drawing axes
};

TEST(ClipPlane, ThePlaneIsPlacedInTheViewBox)
{
    const double r3 = 1 / std::sqrt(3.0);
    const PLACEcase cases[] = {
        {"through the centre", Box(0, 0, 0, 10, 4, 2), {}, {0, 0, 1}, {5, 2, 1}, -1.1, 1.1, 6, 2.4},
        // A point far off: the plane through it nearest to the centre; offset 0 is there.
        {"far point", Box(0, 0, 0, 10, 4, 2), {100, 100, 7}, {0, 0, 1}, {5, 2, 7}, -7.1, -4.9, 6, 2.4},
        {"flat part edge-on", Box(0, 0, 0, 10, 4, 0), {}, {0, 0, 1}, {5, 2, 0}, -1e-10, 1e-10, 6, 2.4},
        // An entered normal of length 2: offsets in multiples of it.
        {"normal of length 2", Box(0, 0, 0, 10, 4, 2), {}, {0, 0, 2}, {5, 2, 1}, -0.55, 0.55, 6, 2.4},
        // A long thin box: the short axis is a tenth of the long one.
        {"thin", Box(0, 0, 0, 100, 1, 1), {}, {0, 0, 1}, {50, 0.5, 0.5}, -0.55, 0.55, 60, 6},
        {"diagonal",
         Box(-1, -1, -1, 1, 1, 1),
         {},
         {r3, r3, r3},
         {0, 0, 0},
         -r3 * 3 * 1.1,
         r3 * 3 * 1.1,
         -1,
         -1},
    };
    for (const PLACEcase& c : cases) {
        SCOPED_TRACE(c.name);
        const KxsecPLACEMENT at = KxPlaceSectionPlane(c.box, c.P.empty() ? nullptr : c.P.data(), c.n.data());
        ExpectNear(at.origin, c.origin);
        EXPECT_NEAR(at.rangeMin, c.rangeMin, 1e-12);
        EXPECT_NEAR(at.rangeMax, c.rangeMax, 1e-12);
        const double w = std::hypot(at.axis1[0], at.axis1[1], at.axis1[2]);
        const double h = std::hypot(at.axis2[0], at.axis2[1], at.axis2[2]);
        const double dot1 = at.axis1[0] * c.n[0] + at.axis1[1] * c.n[1] + at.axis1[2] * c.n[2];
        const double dot2 = at.axis2[0] * c.n[0] + at.axis2[1] * c.n[1] + at.axis2[2] * c.n[2];
        EXPECT_NEAR(dot1, 0, 1e-12);
        EXPECT_NEAR(dot2, 0, 1e-12);
        if (c.w > 0) {
            EXPECT_NEAR(w, c.w, 1e-12);
            EXPECT_NEAR(h, c.h, 1e-12);
        } else {
            // The largest component is x (the first of equals): the first axis comes from y.
            EXPECT_GT(at.axis1[1], 0);
            EXPECT_NEAR(at.axis1[0], at.axis1[2], 1e-12);
        }
    }
}

TEST(ClipPlane, SliderOffsetAndReverseMoveThePlane)
{
    KxsecPLACEMENT at;
    at.origin[0] = 1;
    at.rangeMin = -1;
    at.rangeMax = 3;
    KxxsecBASE s;
    s.Init(KxxsecBASE::kClipOnly, at);
    EXPECT_EQ(s.sliderPos, 25); // offset 0
    EXPECT_FALSE(s.SliderStep(25));
    ASSERT_TRUE(s.SliderStep(0));
    ExpectNear(s.centre, {1, 0, -1});
    EXPECT_EQ(s.plane[3], 1.0);
    ASSERT_TRUE(s.SliderStep(100));
    ExpectNear(s.centre, {1, 0, 3});
    EXPECT_EQ(s.offsetValue, 3.0);
    struct Case {
        bool reverseFirst;
        double offset;
        int result;
        double limit;
        std::vector<double> centre;
        int slider;
    };
    const Case cases[] = {
        {false, 2, 0, 0, {1, 0, 2}, 75},
        {false, 4, 1, 3, {}, 0},
        {false, -2, -1, -1, {}, 0},
        // Reversed: the allowed offsets are [-3, 1] along the turned normal.
        {true, 2, 1, 1, {}, 0},
        {true, -2, 0, 0, {1, 0, 2}, 75},
        {true, -4, -1, -3, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + (c.reverseFirst ? " reversed" : ""));
        KxxsecBASE r;
        r.Init(KxxsecBASE::kClipOnly, at);
        if (c.reverseFirst)
            r.Reverse();
        const std::vector<double> before = V3(r.centre);
        double limit = 0;
        ASSERT_EQ(r.SetOffset(c.offset, limit), c.result);
        if (c.result != 0) {
            EXPECT_EQ(limit, c.limit);
            EXPECT_EQ(V3(r.centre), before);
            continue;
        }
        ExpectNear(r.centre, c.centre);
        EXPECT_EQ(r.sliderPos, c.slider);
        // The visible side: n . centre + d = 0.
        EXPECT_NEAR(r.plane[0] * r.centre[0] + r.plane[1] * r.centre[1] + r.plane[2] * r.centre[2] +
                        r.plane[3],
                    0, 1e-12);
    }
    // Reversing twice gives the first plane back; once, the offset field shows the negated value.
    KxxsecBASE r;
    r.Init(KxxsecBASE::kClipOnly, at);
    double limit = 0;
    ASSERT_EQ(r.SetOffset(1.5, limit), 0);
    const std::vector<double> first(r.plane, r.plane + 4);
    r.Reverse();
    EXPECT_EQ(r.offsetValue, -1.5);
    EXPECT_EQ(std::vector<double>(r.plane, r.plane + 4), (std::vector<double>{-0.0, -0.0, -1, 1.5}));
    r.Reverse();
    EXPECT_EQ(std::vector<double>(r.plane, r.plane + 4), first);
    EXPECT_EQ(KxSectionLineWidth(0), 1.0f);
    EXPECT_EQ(KxSectionLineWidth(3), 2.5f);
    EXPECT_EQ(KxSectionLineWidth(5), 3.5f);
}

class LinePANE : public KxmsgPANE
{
  public:
    void AppendText(std::u16string_view line) override { lines.push_back(KxU16ToUtf8(line)); }
    std::vector<std::string> lines;
    bool HasP(const char* text) const
    {
        for (const std::string& l : lines)
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }
};

class SectionWindow : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        KxoperMANAGER::Reset();
        KxResetViewState();
        KxClearDispItems();
        KxResetMsgStream();
        KxGetMsgStream().SetLineMode(true);
        KxGetMsgStream().SetPane(&pane);
        kxtest::AddCubeFaces(cube);
        KxResetModelHolder(&cube.model);
        KxGetDispItems().modelItems.AppendRef(new KxdrawWHOLEmodel(&cube.model));
        KxGetViewParams().viewSize = 10.0f;
    }
    void TearDown() override
    {
        KxCloseClipOrSectionDialog();
        KxoperMANAGER::Reset();
        KxClearDispItems();
        KxResetModelHolder(nullptr);
        KxGetMsgStream().SetPane(nullptr);
        KxResetMsgStream();
        KxResetViewState();
    }
    static int Items(int32_t kind)
    {
        int n = 0;
        const KxdrawITEMarray& a = KxGetDispItems().displayItems;
        for (int32_t i = 0; i < a.Count(); ++i)
            n += a[i] && a[i]->Kind() == kind;
        return n;
    }
    LinePANE pane;
    kxtest::PolyBody cube{kxtest::CubeCorners(8.0)};
};

// The clip-plane window of the current view: no command, the plane across the viewing direction
// through the middle of the cube, the plane item shown and the view clipped; a second clip-plane
// command is refused while it is open; closing takes it all away.
TEST_F(SectionWindow, TheClipPlaneOfTheCurrentViewOpensAtOnceAndRefusesASecond)
{
    KxStartSectionCommand(1);
    KxxsecBASE* s = KxCurrentSection();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, KxxsecBASE::kClipOnly);
    EXPECT_EQ(KxoperMANAGER::theManager().Current(), nullptr);
    ExpectNear(s->Normal(), {0, 0, -1});
    ExpectNear(s->centre, {4, 4, 4});
    EXPECT_EQ(Items(kDrawClipPlane), 1);
    const KxviewPARAMS& p = KxGetViewParams();
    EXPECT_EQ(p.clipOn, 1);
    EXPECT_EQ(std::vector<double>(p.clipPlane, p.clipPlane + 4), (std::vector<double>{0, 0, -1, 4}));
    KxStartSectionCommand(2);
    EXPECT_TRUE(pane.HasP("現在の断面図/クリッピング平面"));
    EXPECT_EQ(KxCurrentSection(), s);
    EXPECT_EQ(KxoperMANAGER::theManager().Current(), nullptr);
    KxSectionClip(false);
    EXPECT_EQ(p.clipOn, 0);
    KxSectionUpdateNow(); // the intersection item after the plane's
    KxSectionShowPlane(false);
    EXPECT_EQ(Items(kDrawClipPlane), 0);
    KxSectionShowPlane(true);
    EXPECT_EQ(Items(kDrawClipPlane), 1);
    // Shown again, the plane comes first in the array: it is drawn after the other items.
    EXPECT_EQ(KxGetDispItems().displayItems[0]->Kind(), kDrawClipPlane);
    // An intersection colour within 0.01 of the current one changes nothing.
    const float near[3] = {0.001f, 0, 0}, red[3] = {0.5f, 0, 0};
    KxSectionSetIntersectionColour(near);
    EXPECT_EQ(KxSectionIntersectionColour()[0], 0.f);
    KxSectionSetIntersectionColour(red);
    EXPECT_EQ(KxSectionIntersectionColour()[0], 0.5f);
    std::fill(KxSectionIntersectionColour(), KxSectionIntersectionColour() + 3, 0.f);
    KxCloseClipOrSectionDialog();
    EXPECT_EQ(KxCurrentSection(), nullptr);
    EXPECT_EQ(Items(kDrawClipPlane), 0);
}

TEST_F(SectionWindow, CuttingPlanesAreRefusedInDrawingsAndInAnEmptyView)
{
    KxGetDispItems().context = kContextDrawing;
    KxStartClipCommand(1);
    EXPECT_TRUE(pane.HasP("ドローイング/ビュー・モードには存在しません"));
    EXPECT_EQ(KxoperMANAGER::theManager().Current(), nullptr);
    KxGetDispItems().context = kContextModel;
    KxGetDispItems().modelItems.ReleaseAll();
    KxStartClipCommand(1);
    EXPECT_TRUE(pane.HasP("シーンに要素がありません"));
    KxStartSectionCommand(1);
    EXPECT_EQ(KxCurrentSection(), nullptr);
    // The defined-plane command starts without the check.
    KxStartClipCommand(2);
    EXPECT_NE(KxoperMANAGER::theManager().Current(), nullptr);
}

// The cutting plane of the current view on the cube: the command runs while its window is open;
// the intersection at the middle cuts the four side faces; points made there go into the model
// with Done, which ends the command (no curves: the model counts as unchanged).
TEST_F(SectionWindow, TheCuttingPlaneMakesItsIntersectionAndPointsAndDoneEndsTheCommand)
{
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    KxStartClipCommand(1);
    Kxoper* op = mgr.Current();
    ASSERT_NE(op, nullptr);
    KxxsecBASE* s = KxCurrentSection();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, KxxsecBASE::kSectionAndClip);
    EXPECT_EQ(s->owner, op);
    // Nothing to make points from yet.
    EXPECT_EQ(KxSectionCreatePoints(), 0);
    EXPECT_TRUE(pane.HasP("まだ交線は作成されません。"));
    KxSectionUpdateNow();
    auto* item = static_cast<KxdrawCLIPintcrvs*>(KxGetDispItems().FindItem(kDrawClipCurves));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->PieceCount(), 4);
    KxSectionSetWidth(3);
    EXPECT_EQ(item->lineWidth, 2.5f);
    // Moved past the cube: no piece.
    KxSectionSetAutoUpdate(true);
    KxSectionSlider(100);
    item = static_cast<KxdrawCLIPintcrvs*>(KxGetDispItems().FindItem(kDrawClipCurves));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->PieceCount(), 0);
    EXPECT_EQ(Items(kDrawClipCurves), 1);
    KxSectionSlider(50);
    double limit = 0;
    ASSERT_EQ(s->SetOffset(0, limit), 0);
    KxSectionUpdateNow();
    EXPECT_GT(KxSectionCreatePoints(), 0);
    EXPECT_EQ(Items(kDrawSectionCurves), 1);
    // The same position a second time is refused.
    EXPECT_EQ(KxSectionCreatePoints(), 0);
    const int32_t before = cube.model.TableCount();
    KxSectionDone();
    EXPECT_EQ(KxCurrentSection(), nullptr);
    EXPECT_EQ(mgr.Current(), nullptr);
    EXPECT_GT(cube.model.TableCount(), before);
    EXPECT_EQ(Items(kDrawClipPlane) + Items(kDrawClipCurves) + Items(kDrawSectionCurves), 0);
    EXPECT_EQ(KxGetViewParams().clipOn, 0);
}

// Cancel ends the command and closes the window; starting a cutting plane while one is open
// closes the first.
TEST_F(SectionWindow, CancelAndASecondCuttingPlaneCloseTheWindow)
{
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    KxStartClipCommand(1);
    KxxsecBASE* first = KxCurrentSection();
    ASSERT_NE(first, nullptr);
    KxSectionUpdateNow();
    KxStartClipCommand(1);
    ASSERT_NE(KxCurrentSection(), nullptr);
    EXPECT_EQ(Items(kDrawClipPlane), 1);
    EXPECT_EQ(Items(kDrawClipCurves), 0);
    EXPECT_EQ(KxCurrentSection()->owner, mgr.Current());
    KxSectionCancel();
    EXPECT_EQ(mgr.Current(), nullptr);
    EXPECT_EQ(KxCurrentSection(), nullptr);
    EXPECT_EQ(Items(kDrawClipPlane), 0);
}

} // namespace

namespace
{

class SectionDrawTest : public KxcubeTEST
{
  protected:
    void SetUp() override
    {
        KxcubeTEST::SetUp();
        if (HasFatalFailure())
            return;
        KxoperMANAGER::Reset();
        Build(*cube->body);
        KxResetModelHolder(&cube->model);
        KxGetDispItems().modelItems.AppendRef(new KxdrawWHOLEmodel(&cube->model));
    }
    void TearDown() override
    {
        KxCloseClipOrSectionDialog();
        const float black[4] = {0, 0, 0, 0};
        KxSectionSetPlaneColour(black);
        std::fill(KxSectionIntersectionColour(), KxSectionIntersectionColour() + 3, 0.f);
        KxResetModelHolder(nullptr);
        KxoperMANAGER::Reset();
        KxcubeTEST::TearDown();
    }
    void Frame()
    {
        KxRenderFrame();
        glFinish();
    }
};

// The cube seen from +z cut by the plane x = 4 (the half x >= 4 kept): the intersection lines
// are drawn on the plane over the clipped side in their colour and width.
TEST_F(SectionDrawTest, TheIntersectionLinesShowOnTheClippedCube)
{
    KxclipOPER owner(61274, 1);
    const double P[3] = {4, 4, 4}, n[3] = {1, 0, 0};
    ASSERT_NE(KxOpenClipOrSectionDialog(P, n, &owner, nullptr), nullptr);
    const float green[3] = {0.f, 1.f, 0.f};
    KxSectionSetIntersectionColour(green);
    KxSectionSetWidth(5);
    Frame();
    const std::array<int, 3> cut = Pixel(70, 70), kept = Pixel(80, 70);
    EXPECT_TRUE(BackgroundP(Pixel(60, 70)));
    EXPECT_FALSE(BackgroundP(kept));
    KxSectionUpdateNow();
    Frame();
    // The front face's line x = 4 lies on pixel column 70.
    const std::array<int, 3> line = Pixel(70, 70);
    EXPECT_NE(line, cut);
    EXPECT_GT(line[1], 200);
    EXPECT_LT(line[0], 60);
    EXPECT_EQ(Pixel(80, 70), kept);
    EXPECT_TRUE(BackgroundP(Pixel(60, 70)));
}

// The plane item across the view: invisible in the first colour (alpha 0), red once its colour
// is chosen opaque, gone when hidden.
TEST_F(SectionDrawTest, ThePlaneShowsInItsColourAndHides)
{
    const double n[3] = {0, 0, -1};
    ASSERT_NE(KxOpenClipOrSectionDialog(nullptr, n, nullptr, nullptr), nullptr);
    KxSectionClip(false);
    Frame();
    // Beside the cube, inside the plane's drawing (1.2 times the box).
    EXPECT_TRUE(BackgroundP(Pixel(47, 47)));
    const float red[4] = {1.f, 0.f, 0.f, 1.f};
    KxSectionSetPlaneColour(red);
    Frame();
    const std::array<int, 3> px = Pixel(47, 47);
    EXPECT_GT(px[0], 150);
    EXPECT_LT(px[1], 60);
    KxSectionShowPlane(false);
    Frame();
    EXPECT_TRUE(BackgroundP(Pixel(47, 47)));
}

} // namespace

// The typed point and normal: the entry dialog's OK hands six values; the clip-plane window opens
// through that point across that normal (a zero normal hands nothing and leaves it closed), and
// the cutting plane's command goes on to its window with the same plane.
TEST_F(SectionWindow, ATypedPointAndNormalPlaceThePlane)
{
    KxvalueDONE done;
    KxoperMANAGER::theManager().ui.openValueDialog = [&](KxvalueDLG kind, std::u16string_view, Kxoper*,
                                                         KxvalueDONE d) {
        EXPECT_EQ(kind, KxvalueDLG::PointDirection);
        done = std::move(d);
    };
    KxvalueENTRY entry;
    entry.xyz[0] = 2;
    entry.xyz[1] = 3;
    entry.xyz[2] = 5;
    entry.dir[0] = entry.dir[1] = entry.dir[2] = 0;
    KxStartSectionCommand(6);
    ASSERT_TRUE(done);
    done(entry, KxoperMANAGER::theManager().Current());
    EXPECT_EQ(KxCurrentSection(), nullptr) << "a zero normal placed a plane";
    entry.dir[2] = 2;
    done(entry, KxoperMANAGER::theManager().Current());
    KxxsecBASE* s = KxCurrentSection();
    ASSERT_NE(s, nullptr);
    ExpectNear(s->Normal(), {0, 0, 1});
    EXPECT_NEAR(s->centre[2], 5.0, 1e-9);
    KxCloseClipOrSectionDialog();
    done = {};
    KxStartClipCommand(6);
    ASSERT_TRUE(done);
    entry.dir[2] = -1;
    done(entry, KxoperMANAGER::theManager().Current());
    s = KxCurrentSection();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, KxxsecBASE::kSectionAndClip);
    ExpectNear(s->Normal(), {0, 0, -1});
    EXPECT_NEAR(s->centre[2], 5.0, 1e-9);
    KxoperMANAGER::theManager().CancelAll();
}
