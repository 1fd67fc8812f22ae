// The view commands without a window: draw mode and axis triad switches, the face and axis views
// that turn a direction to the viewer, rays through window points.
#include <gtest/gtest.h>

#include <cmath>

#include "display/KxmouseVIEW.h"
#include "display/KxviewCMDS.h"
#include "display/KxviewSTACK.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdispSTATE.h"

namespace
{

class ViewCmds : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        KxResetViewState();
        KxResetMsgStream();
        saved = KxGetDispState().flags;
        KxGetViewState().redraw = [this] { ++redraws; };
        KxGetViewState().width = 200;
        KxGetViewState().height = 100;
        KxGetViewParams().viewSize = 10.0f;
        KxGetViewParams().viewDepth = -100.0f;
    }
    void TearDown() override
    {
        KxGetDispState().flags = saved;
        KxResetViewState();
        KxResetMsgStream();
    }
    // The eye coordinates of a model direction (linear part of the model-view matrix).
    static void EyeDir(const double d[3], double e[3])
    {
        const double* m = KxGetViewState().modelView.m;
        for (int r = 0; r < 3; ++r)
            e[r] = m[r] * d[0] + m[4 + r] * d[1] + m[8 + r] * d[2];
    }
    uint32_t saved = 0;
    int redraws = 0;
};

TEST_F(ViewCmds, ChoosingTheCurrentDrawModeAgainDoesNothing)
{
    struct Step {
        uint32_t mode;
        bool hidden;
        bool changes;
        bool lines; // the lines-instead-of-fills flag after the step
    };
    const Step steps[] = {
        {kDispShaded, false, false, false},     {kDispWire, false, true, true},
        {kDispWire, true, true, true},          {kDispWire, true, false, true},
        {kDispShadedEdges, false, true, false}, {kDispBoundary, false, true, true},
        {kDispShaded, false, true, false},
    };
    KxGetDispState().flags = kDispInitialFlags;
    int expectedRedraws = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.mode << (s.hidden ? " hidden" : ""));
        EXPECT_EQ(KxSetDrawMode(s.mode, s.hidden), s.changes);
        expectedRedraws += s.changes ? 1 : 0;
        EXPECT_EQ(KxGetDispState().flags & kDispModeMask, s.mode);
        EXPECT_EQ((KxGetDispState().flags & kDispHiddenLine) != 0, s.hidden);
        EXPECT_EQ((KxGetDispState().flags & kDispLines) != 0, s.lines);
        EXPECT_EQ(redraws, expectedRedraws);
    }
}

TEST_F(ViewCmds, TheTriadAtTheOriginRefitsAndStoresTheOldView)
{
    KxGetDispState().flags = kDispInitialFlags; // lower left
    EXPECT_FALSE(KxSetAxisTriad(kDispTriadCorner));
    EXPECT_TRUE(KxSetAxisTriad(kDispTriadCentre));
    EXPECT_EQ(KxViewStackCount(), 0);
    EXPECT_TRUE(KxSetAxisTriad(kDispTriadOrigin));
    EXPECT_EQ(KxViewStackCount(), 1);
    EXPECT_EQ(KxGetDispState().flags & (kDispTriadOrigin | kDispTriadCentre | kDispTriadCorner),
              uint32_t(kDispTriadOrigin));
    EXPECT_TRUE(KxSetAxisTriad(0));
    EXPECT_EQ(KxGetDispState().flags & (kDispTriadOrigin | kDispTriadCentre | kDispTriadCorner), 0u);
}

TEST_F(ViewCmds, TheFaceViewNeverTurnsToTheHiddenSide)
{
    struct Case {
        double n[3];
        double p[3];
    };
    const double s = std::sqrt(0.5);
    const Case cases[] = {
        {{0, 0, 1}, {1, 2, 3}},  {{0, 0, -1}, {1, 2, 3}}, {{s, 0, s}, {-4, 0, 1}},
        {{s, 0, -s}, {0, 5, 0}}, {{0, -s, s}, {2, 2, 2}}, {{0, 1, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n[0] << " " << c.n[1] << " " << c.n[2]);
        // A view turned 30 degrees about x: the viewer looks along -V.
        KxGetViewState().modelView = KxviewMATRIX(M_PI / 6, 0);
        const double zEye[3] = {0, 0, 1};
        double V[3];
        {
            // V is the model direction that the view shows as +z: the transpose of a rotation.
            const double* m = KxGetViewState().modelView.m;
            for (int k = 0; k < 3; ++k)
                V[k] = m[4 * k] * zEye[0] + m[4 * k + 1] * zEye[1] + m[4 * k + 2] * zEye[2];
        }
        double before[3];
        EyeDir(c.n, before);
        KxgeomBOX box(3);
        for (int k = 0; k < 3; ++k) {
            box.min[k] = c.p[k] - 1;
            box.max[k] = c.p[k] + 1;
        }
        KxViewFaceAt(V, c.p, c.n, box);
        double after[3];
        EyeDir(c.n, after);
        // The normal looks straight at or away from the viewer, on the side it was before.
        EXPECT_NEAR(std::fabs(after[2]), 1.0, 1e-9);
        EXPECT_EQ(after[2] > 0, before[2] >= 0);
        // The point is the centre of the view.
        double eye[3] = {c.p[0], c.p[1], c.p[2]};
        KxGetViewState().modelView.XformPt(eye);
        EXPECT_NEAR(eye[0], 0, 1e-9);
        EXPECT_NEAR(eye[1], 0, 1e-9);
        EXPECT_NEAR(eye[2], 0, 1e-9);
    }
}

TEST_F(ViewCmds, TheViewZoomsInAtMostFiveTimesAndNeverOut)
{
    struct Case {
        double half; // half side of the box around the point
        bool axis;
        float size; // the view size after it (from 10)
    };
    // A box of half side h has its farthest corner h * sqrt(2) off the line along z.
    const Case cases[] = {
        {2.0, false, static_cast<float>(0.8 * 2 * std::sqrt(2.0))},
        {0.1, false, 2.0f},
        {2.0, true, 7.0710678f},
        {20.0, false, 10.0f},
    };
    for (const Case& c : cases) {
        KxGetViewParams().viewSize = 10.0f;
        KxGetViewState().modelView = KxviewMATRIX();
        KxgeomBOX box(3);
        for (int k = 0; k < 3; ++k) {
            box.min[k] = -c.half;
            box.max[k] = c.half;
        }
        const double V[3] = {0, 0, 1}, P[3] = {0, 0, 0}, N[3] = {0, 0, 1};
        KxViewAlongDir(V, P, N, box, c.axis);
        EXPECT_NEAR(KxGetViewParams().viewSize, c.size, 1e-4) << c.half << (c.axis ? " axis" : " face");
    }
}

TEST_F(ViewCmds, RaysRunAlongTheViewingDirectionWithTheScreenUp)
{
    KxGetViewState().modelView = KxviewMATRIX(M_PI / 2, 1); // turned 90 degrees about y
    const KxviewGEOM g = KxGetViewGeom();
    EXPECT_NEAR(g.pixelSize, 0.2, 1e-12); // 20 units over 100 pixels
    double dir[3], mid[3], up[3];
    ASSERT_TRUE(KxScreenPtToRay(100, 50, g, dir, mid, up));
    // The eye's -z is the model's +x after a quarter turn about y... whichever it is, it is the
    // model image of eye -z, and up is the image of eye +y.
    const double* m = g.modelView;
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(dir[k], -m[4 * k + 2], 1e-9);
        EXPECT_NEAR(up[k], m[4 * k + 1], 1e-9);
        EXPECT_NEAR(mid[k], 0, 1e-9);
    }
    // Ten pixels right of the centre the ray is two units over.
    double mid2[3];
    ASSERT_TRUE(KxScreenPtToRay(110, 50, g, dir, mid2));
    double d2 = 0;
    for (int k = 0; k < 3; ++k)
        d2 += (mid2[k] - mid[k]) * (mid2[k] - mid[k]);
    EXPECT_NEAR(std::sqrt(d2), 2.0, 1e-9);
    EXPECT_DOUBLE_EQ(KxSelectDepthToView(0, 5), -5);
    EXPECT_DOUBLE_EQ(KxSelectDepthToView(4294967295u, 5), 5);
}

} // namespace
