// Mouse view manipulation: wheel and drag zoom, the rotation threshold of pick modes, the
// trackball weights, panning and the standard views.
#include <gtest/gtest.h>

#include <cmath>

#include "display/KxmouseVIEW.h"
#include "foundation/KxgeomBOX.h"

namespace
{

class MouseView : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        KxResetViewState();
        KxviewSTATE& s = KxGetViewState();
        s.width = 1000;
        s.height = 500;
        KxGetViewParams().viewSize = 10.0f;
        s.redraw = [this] { ++redraws; };
    }
    void TearDown() override { KxResetViewState(); }
    static bool IdentityP(const KxviewMATRIX& m)
    {
        for (int i = 0; i < 16; ++i)
            if (std::fabs(m.m[i] - ((i % 5 == 0) ? 1.0 : 0.0)) > 1e-12)
                return false;
        return true;
    }
    int redraws = 0;
};

TEST_F(MouseView, WheelNotchDividesTheViewSize)
{
    struct Case {
        int delta;
        double factor;
    };
    for (const Case c : {Case{120, 1.1}, Case{-120, 0.9}, Case{2400, 2.0}, Case{-2400, 0.5}}) {
        KxGetViewParams().viewSize = 10.0f;
        KxWheelZoom(c.delta);
        EXPECT_NEAR(KxGetViewParams().viewSize, 10.0 / c.factor, 1e-5) << c.delta;
    }
}

TEST_F(MouseView, WheelIsIgnoredDuringAZoomWindow)
{
    KxGetViewParams().interactionFlags |= KxVF_ZOOM_WINDOW;
    KxWheelZoom(120);
    EXPECT_EQ(KxGetViewParams().viewSize, 10.0f);
}

TEST_F(MouseView, PickModeNeedsSixPixelsToStartARotation)
{
    struct Case {
        int dx;
        bool rotates;
    };
    for (const Case c : {Case{5, false}, Case{6, true}}) {
        SetUp();
        KxviewSTATE& s = KxGetViewState();
        KxGetViewParams().interactionFlags |= 0x0200; // single pick of the running operation
        KxLeftButtonMode(false, 300, 200);
        KxMouseMove(300 + c.dx, 200);
        EXPECT_EQ((KxGetViewParams().interactionFlags & KxVF_DRAG_STARTED) != 0, c.rotates) << c.dx;
        EXPECT_EQ(!IdentityP(s.modelView), c.rotates) << c.dx;
    }
}

TEST_F(MouseView, ScreenPlaneRotationIgnoresAHorizontalDragThroughTheCentre)
{
    KxviewSTATE& s = KxGetViewState();
    KxLeftButtonMode(false, 480, 250);
    KxRotateDrag(480, 250, KxDF_SCREEN_ROTATION_ONLY);
    KxRotateDrag(520, 250, KxDF_SCREEN_ROTATION_ONLY);
    EXPECT_TRUE(IdentityP(s.modelView));
    KxRotateDrag(560, 250, 0);
    EXPECT_FALSE(IdentityP(s.modelView));
}

TEST_F(MouseView, TrackballTurnsAboutScreenAxesAtTheCentreAndSpinsAtTheBorder)
{
    double a[3];
    KxTrackballAngles(0.5, 0.5, 10, 20, a);
    EXPECT_EQ(a[0], 20);
    EXPECT_EQ(a[1], 10);
    EXPECT_EQ(a[2], 0);
    KxTrackballAngles(0.5, 0.0, 10, 0, a); // top border: a horizontal move spins about z
    EXPECT_EQ(a[1], 0);
    EXPECT_EQ(a[2], -10);
    KxTrackballAngles(0.0, 0.5, 0, 10, a); // left border: a vertical move spins about z
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[2], 10);
}

TEST_F(MouseView, PanMovesTheModelByTheDragFactorTimesTheCursor)
{
    KxviewSTATE& s = KxGetViewState();
    ASSERT_TRUE(KxMiddleButtonMode());
    KxMouseMove(100, 100);
    KxMouseMove(150, 80);
    const double f = 3.0 * 10.0 / 500.0;
    EXPECT_NEAR(s.modelView.m[12], 50 * f, 1e-6);
    EXPECT_NEAR(s.modelView.m[13], 20 * f, 1e-6);
    EXPECT_EQ(redraws, 1);
}

TEST_F(MouseView, ZoomDragToTheRightZoomsOutAndIsClamped)
{
    KxLeftButtonMode(true, 100, 100);
    KxMouseMove(100, 100);
    KxMouseMove(150, 100);
    EXPECT_GT(KxGetViewParams().viewSize, 10.0f);
    const double before = KxGetViewParams().viewSize;
    KxMouseMove(-5000, 100);
    EXPECT_NEAR(KxGetViewParams().viewSize, before * 0.5, 1e-5);
}

TEST_F(MouseView, StandardViewsCentreTheBoxAndLookAlongTheAxes)
{
    KxgeomBOX box(3);
    box.min[0] = box.min[1] = box.min[2] = 0;
    box.max[0] = 2;
    box.max[1] = 4;
    box.max[2] = 6;
    KxviewSTATE& s = KxGetViewState();
    KxSetStandardView(1, box);
    // The view size takes in the larger of the box's width and height.
    EXPECT_FLOAT_EQ(KxGetViewParams().viewSize, 0.6f * 4);
    EXPECT_DOUBLE_EQ(s.modelView.m[12], -1);
    EXPECT_DOUBLE_EQ(s.modelView.m[13], -2);
    EXPECT_DOUBLE_EQ(s.modelView.m[14], -3);

    // Top: +90 degrees about x, so the model's y axis points away from the viewer.
    KxSetStandardView(5, box);
    EXPECT_NEAR(s.modelView.m[4 * 1 + 2], 1.0, 1e-12);

    // Isometric: the model's (1, 1, 1) points at the viewer.
    KxSetStandardView(7, box);
    const double* m = s.modelView.m;
    const double z = (m[2] + m[6] + m[10]) / std::sqrt(3.0);
    EXPECT_NEAR(z, 1.0, 1e-12);

    // Code 0 keeps the rotation and only re-centres.
    const KxviewMATRIX iso = s.modelView;
    KxSetStandardView(0, box);
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(s.modelView.m[i], iso.m[i], 1e-12);
}

// Each standard view is sized on the box as it shows it: a box long along z (a screw standing up)
// fills the view across the screen in the side and isometric views, every corner inside it.
TEST_F(MouseView, StandardViewsAreSizedOnTheTurnedBox)
{
    KxgeomBOX box(3);
    box.min[0] = -1;
    box.max[0] = 1;
    box.min[1] = 3;
    box.max[1] = 7;
    box.min[2] = 0;
    box.max[2] = 40;
    const struct {
        int code;
        double across; // the larger extent of the box across the screen
    } cases[] = {{1, 4},  {2, 4},  {3, 40}, {4, 40},
                 {5, 40}, {6, 40}, {7, 0},  {8, 0}}; // isometric: measured from the corners below
    for (const auto& c : cases) {
        KxSetStandardView(c.code, box);
        const double* m = KxGetViewState().modelView.m;
        double most = 0;
        for (int k = 0; k < 8; ++k) {
            const double p[3] = {(k & 1) ? box.max[0] : box.min[0], (k & 2) ? box.max[1] : box.min[1],
                                 (k & 4) ? box.max[2] : box.min[2]};
            for (int r = 0; r < 2; ++r)
                most = std::max(most, std::fabs(m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r]));
        }
        const double size = KxGetViewParams().viewSize;
        // Centred, with a fifth to spare on the larger side.
        EXPECT_NEAR(size, 1.2 * most, 1e-5 * size) << c.code;
        if (c.across > 0)
            EXPECT_NEAR(most, c.across / 2, 1e-9) << c.code;
        else
            EXPECT_GT(most, 12.0) << c.code; // the length of the box shows
    }
}

TEST_F(MouseView, RotationCommandsTurnFifteenDegreesAboutTheirScreenAxisBackwardsWithShift)
{
    struct Case {
        int command;
        bool shift;
        uint32_t flags;
        bool known;
        int axis;
        double angle;
    };
    const Case cases[] = {
        {32859, false, 0, true, 0, 15.0},
        {32858, false, 0, true, 1, 15.0},
        {32860, false, 0, true, 2, 15.0},
        {32859, true, 0, true, 0, -15.0},
        {32860, true, KxVF_ROTATE, true, 2, -15.0},
        // A drag of the running operation under way: Shift does not count.
        {32858, true, KxDRAG_ACTIVE, true, 1, 15.0},
        {32857, false, 0, false, 0, 0.0},
        {32861, true, 0, false, 0, 0.0},
    };
    for (const Case& c : cases) {
        KxrotateSTEP step;
        ASSERT_EQ(KxRotateCommandStep(c.command, c.shift, c.flags, step), c.known) << c.command;
        if (!c.known)
            continue;
        EXPECT_EQ(step.axis, c.axis) << c.command;
        EXPECT_EQ(step.angle, c.angle) << c.command << (c.shift ? " with Shift" : "");
    }
}

TEST_F(MouseView, RotationCommandTurnsTheViewAndShiftTurnsItBack)
{
    ASSERT_TRUE(KxRotateCommand(32860, false));
    const KxviewMATRIX& m = KxGetViewState().modelView;
    // 15 degrees about the screen's z axis: the x axis leaves the screen's x direction by 15.
    EXPECT_NEAR(std::hypot(m.m[0], m.m[1]), 1.0, 1e-12);
    EXPECT_NEAR(std::fabs(m.m[1]), std::sin(15.0 * std::acos(-1.0) / 180.0), 1e-12);
    EXPECT_NEAR(m.m[10], 1.0, 1e-12);
    EXPECT_EQ(redraws, 1);
    ASSERT_TRUE(KxRotateCommand(32860, true));
    EXPECT_TRUE(IdentityP(KxGetViewState().modelView));
    EXPECT_FALSE(KxRotateCommand(32000, false));
    EXPECT_EQ(redraws, 2);
}

} // namespace
