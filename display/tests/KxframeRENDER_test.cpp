/*
 * Draws whole frames with KxRenderFrame, and calls the projection, picking and redraw functions
 * around it, then reads pixels, GL state or draw counts back from an off-screen context. A typical
 * test adds coloured items to the shared display lists, sets bits in the shared display flags,
 * draws, and probes a pixel. The fixture's view runs from -10 to 10 across 100 pixels, so one unit
 * is 5 pixels and the origin falls at pixel (50, 50). The view and the model holder are global
 * pointers, so tests that aim them at local objects detach them before ending.
 */
#include "display/KxframeRENDER.h"

#include <GL/gl.h>

#include <cmath>
#include <vector>

#include "KxglFIXTURE.h"
#include "display/KxcosmeticGRAPHIC.h"
#include "foundation/KxgeomBOX.h"
#include "model/KxdbMODEL.h"

namespace
{

using FrameTEST = KxglTEST;

constexpr std::array<float, 4> kRed = {1, 0, 0, 1};
constexpr std::array<float, 4> kGreen = {0, 1, 0, 1};
constexpr std::array<float, 4> kWhite = {1, 1, 1, 1};

TEST_F(FrameTEST, ShadedTriangleFillsAndRedrawBitClears)
{
    Add(new KxtestITEM(KxtestITEM::Triangle, kRed, 0.0));
    KxGetDispState().flags |= kDispRedraw;
    EXPECT_TRUE(KxRenderFrame());
    EXPECT_EQ(Centre(), (std::array<int, 3>{255, 0, 0}));
    // glReadPixels counts rows from the bottom, so (2, 97) lies near the top left corner, well
    // outside the triangle.
    EXPECT_TRUE(BackgroundP(Pixel(2, kH - 3)));
    EXPECT_FALSE(KxGetDispState().flags & kDispRedraw);
}

TEST_F(FrameTEST, WireModeDrawsOutlinesOnly)
{
    Add(new KxtestITEM(KxtestITEM::Triangle, kRed, 0.0));
    // A reference to the live flags, so the checks after the frame read what the frame left there,
    // not a copy taken before it.
    uint32_t& flags = KxGetDispState().flags;
    flags = (flags & ~uint32_t(kDispModeMask)) | kDispWire;
    KxRenderFrame();
    EXPECT_TRUE(flags & kDispLines);
    // The centre lies inside the triangle but away from its edges, so background here means the
    // face was not filled.
    EXPECT_TRUE(BackgroundP(Centre()));
    // The bottom edge of the triangle lies at y = -5 of a view 20 high: row 25.
    bool edge = false;
    // Two rows of slack on each side allow for where the rasteriser puts a line that falls on a
    // pixel boundary.
    for (int y = 23; y <= 27; ++y)
        edge = edge || Pixel(kW / 2, y)[0] == 255;
    EXPECT_TRUE(edge);
}

TEST_F(FrameTEST, ItemsAreDrawnLastToFirst)
{
    // At equal depth the item drawn first keeps the pixel (depth test GL_LESS).
    Add(new KxtestITEM(KxtestITEM::Triangle, kRed, 0.0));
    Add(new KxtestITEM(KxtestITEM::Triangle, kGreen, 0.0));
    KxRenderFrame();
    // Green was added second and is drawn first; red then arrives at an equal depth, which is not
    // less, and is rejected.
    EXPECT_EQ(Centre(), (std::array<int, 3>{0, 255, 0}));
}

TEST_F(FrameTEST, HiddenLineHidesLinesBehindFaces)
{
    Add(new KxtestITEM(KxtestITEM::Triangle, kRed, 0.0, 8.0));
    KxtestITEM* behind = Add(new KxtestITEM(KxtestITEM::Line, kWhite, -1.0));
    uint32_t& flags = KxGetDispState().flags;
    flags = (flags & ~uint32_t(kDispModeMask)) | kDispWire | kDispHiddenLine;
    KxRenderFrame();
    // The pre-pass filled the depth buffer with the face: the line behind it fails.
    EXPECT_TRUE(BackgroundP(Centre()));
    // The line's Draw returns before counting while kDispHiddenLine is set. A count of 1 therefore
    // shows that the frame drops the flag for its visible pass, and the next two checks that flag
    // and mode are back afterwards.
    EXPECT_EQ(behind->draws, 1);
    EXPECT_TRUE(flags & kDispHiddenLine);
    EXPECT_EQ(flags & kDispModeMask, kDispWire);

    behind->z = 1.0; // now in front of the face
    KxRenderFrame();
    EXPECT_EQ(Centre(), (std::array<int, 3>{255, 255, 255}));

    // Without hidden line the wire line behind the face shows.
    behind->z = -1.0;
    // With no depth pre-pass the wire face writes depth only along its outline, so nothing covers
    // the line at the centre.
    flags &= ~uint32_t(kDispHiddenLine);
    KxRenderFrame();
    EXPECT_EQ(Centre(), (std::array<int, 3>{255, 255, 255}));
}

TEST_F(FrameTEST, TranslucentColoursBlendInASecondPass)
{
    struct CASE {
        uint32_t extraFlags;
        uint32_t mode;
        bool blended;
    };
    // Blending is expected in both shaded modes, but not when random colours are on or the
    // translucent flag is missing; the nearer green then simply hides the red.
    const CASE cases[] = {
        {kDispTranslucent, kDispShaded, true},
        {kDispTranslucent, kDispShadedEdges, true},
        {kDispTranslucent | kDispRandomColors, kDispShaded, false},
        {0, kDispShaded, false},
    };
    Add(new KxtestITEM(KxtestITEM::Triangle, kRed, 0.0));
    // Nearer and added last, so in a single last-to-first pass it would be drawn before the red
    // face and its depth would reject the red. Blending the two needs the opaque face drawn first.
    Add(new KxtestITEM(KxtestITEM::Triangle, {0, 1, 0, 0.5f}, 1.0));
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.extraFlags);
        // Built afresh from the initial flags, so no bit of the previous case carries over.
        KxGetDispState().flags =
            (kDispInitialFlags & ~uint32_t(kDispModeMask | kDispTriadCorner)) | c.mode | c.extraFlags;
        KxRenderFrame();
        const auto px = Centre();
        if (c.blended) {
            // Half of the green over the red leaves about 0.5 * 255 = 127.5 in each channel.
            EXPECT_NEAR(px[0], 128, 2);
            EXPECT_NEAR(px[1], 128, 2);
        } else {
            EXPECT_EQ(px, (std::array<int, 3>{0, 255, 0}));
        }
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
    }
}

TEST_F(FrameTEST, CosmeticsShowOverTheModel)
{
    Add(new KxtestITEM(KxtestITEM::Triangle, kRed, 5.0, 8.0));
    const double y = KxtestITEM::kMiddleRowY;
    // The line lies at z = -5, ten units behind the face at z = 5, so a plain depth test would
    // hide it.
    const double p[3] = {-5, y, -5}, q[3] = {5, y, -5};
    KxAddCosmeticLine(p, q);
    ASSERT_EQ(KxGetDispItems().cosmetics->Count(), 1);
    KxRenderFrame();
    const auto px = Centre();
    // The background has no red and the face has 255, so a value between these bounds can come
    // from neither.
    EXPECT_GT(px[0], 40); // palette entry 14, dark red, lit by the ambient light
    EXPECT_LT(px[0], 200);
    EXPECT_EQ(px[1], 0);
}

TEST_F(FrameTEST, CornerTriadDrawsInTheLowerLeftOnly)
{
    KxGetDispState().flags |= kDispTriadCorner;
    KxRenderFrame();
    int drawn = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            if (!BackgroundP(Pixel(x, y))) {
                ++drawn;
                // The corner square for a 100 x 100 window has a side of 65 pixels, and no item
                // was added, so whatever is drawn belongs to the triad.
                EXPECT_LT(x, 65);
                EXPECT_LT(y, 65);
            }
    EXPECT_GT(drawn, 20);
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    // The triad must not leave the viewport narrowed to its corner, or later drawing would land
    // there.
    EXPECT_EQ(vp[2], kW);
    EXPECT_EQ(vp[3], kH);
}

TEST(FrameTriad, CornerSideAndAxisOrder)
{
    // The side is the smallest of width, height and 65.
    EXPECT_EQ(KxCornerTriadSide(200, 50), 50);
    EXPECT_EQ(KxCornerTriadSide(1000, 800), 65);
    EXPECT_EQ(KxCornerTriadSide(40, 800), 40);
    struct CASE {
        double towards[3];
        int order[3];
    };
    const CASE cases[] = {
        {{0, 0, 1}, {0, 1, 2}},  // front view: z last
        {{1, 0, 0}, {1, 2, 0}},  // x towards the viewer
        {{0, -1, 0}, {1, 0, 2}}, // y away
        {{1, 1, 1}, {0, 1, 2}},  // ties keep x, y, z
    };
    for (const CASE& c : cases) {
        int order[3];
        // Axes are ordered by rising component towards the viewer, farthest first: {0, -1, 0} puts
        // y before x and z, which tie at 0 and keep their order.
        KxTriadAxisOrder(c.towards, order);
        EXPECT_EQ(std::vector<int>(order, order + 3), std::vector<int>(c.order, c.order + 3));
    }
}

// A pick item: one named triangle whose pick-table index is its selection name.
class PickITEM : public KxdrawITEM
{
  public:
    PickITEM(double x) : KxdrawITEM(kDrawVertexPick), x(x) {}
    void DrawForPick(KxbasicARRAY<KxdbTOPent*>& table) override
    {
        // The slot is appended first, so its index, Count() - 1, becomes the name. Names thus
        // follow the order of drawing, and a hit leads straight back to its table entry.
        table.Append(nullptr);
        glLoadName(GLuint(table.Count() - 1));
        glBegin(GL_TRIANGLES);
        glVertex3d(x - 2, -2, 0);
        glVertex3d(x + 2, -2, 0);
        glVertex3d(x, 2, 0);
        glEnd();
    }
    double x;
};

TEST_F(FrameTEST, SelectionPassNamesWhatLiesUnderThePick)
{
    KxdispITEMS& d = KxGetDispItems();
    d.pickItems.AppendRef(new PickITEM(-5));     // drawn second: name 1
    d.modelPickItems.AppendRef(new PickITEM(5)); // drawn after all pick items: name 2
    d.pickItems.AppendRef(new PickITEM(5));      // drawn first: name 0
    struct CASE {
        int px;
        std::vector<GLuint> names;
    };
    // Pixel 75 is x = 75 / 5 - 10 = 5, where two triangles overlap; pixel 25 is x = -5. Pixel 50
    // falls in the gap between -3 and 3.
    const CASE cases[] = {{25, {1}}, {75, {0, 2}}, {50, {}}};
    for (const CASE& c : cases) {
        GLuint buf[64] = {};
        glSelectBuffer(64, buf);
        glRenderMode(GL_SELECT);
        glInitNames();
        // glLoadName is an error on an empty name stack, so one entry is pushed for the items to
        // overwrite.
        glPushName(0);
        GLint vp[4];
        glGetIntegerv(GL_VIEWPORT, vp);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        GLdouble proj[16];
        glGetDoublev(GL_PROJECTION_MATRIX, proj);
        glLoadIdentity();
        double narrow[16];
        KxPickMatrix(c.px, 50, 3, 3, vp, narrow);
        // The pick matrix goes on the left of the projection, because it narrows clip coordinates
        // that the projection has already produced.
        glMultMatrixd(narrow);
        glMultMatrixd(proj);
        glMatrixMode(GL_MODELVIEW);
        KxbasicARRAY<KxdbTOPent*> table(10);
        KxDrawAllForPick(table);
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        // Leaving selection mode returns the number of hit records and completes the buffer, so it
        // is read only after this.
        const int hits = glRenderMode(GL_RENDER);
        EXPECT_EQ(table.Count(), 3);
        std::vector<GLuint> names;
        // A hit record holds the name count, the least and greatest depth, then the names. With
        // one name each, records are 4 entries long and the name is at offset 3.
        for (int h = 0, at = 0; h < hits; ++h) {
            names.push_back(buf[at + 3]);
            at += 3 + int(buf[at]);
        }
        EXPECT_EQ(names, c.names) << "at x " << c.px;
    }
}

TEST_F(FrameTEST, ProjectionSpansTheShorterSide)
{
    struct CASE {
        int w, h;
        double xHalf, yHalf;
    };
    // The shorter side spans viewSize, 10, each way: at 800 x 400 the width gets 10 * 800 / 400 =
    // 20.
    const CASE cases[] = {{800, 400, 20, 10}, {400, 800, 10, 20}, {100, 100, 10, 10}};
    for (const CASE& c : cases) {
        KxoffscreenCTX win(c.w, c.h);
        ASSERT_TRUE(win.MakeCurrent());
        KxGetViewEnv().view = &win;
        KxSetProjection();
        GLdouble proj[16];
        glGetDoublev(GL_PROJECTION_MATRIX, proj);
        // In an orthographic matrix the first diagonal entry is one over the half width.
        EXPECT_NEAR(1.0 / proj[0], c.xHalf, 1e-5);
        EXPECT_NEAR(1.0 / proj[5], c.yHalf, 1e-5);
        EXPECT_NEAR(KxGetDispItems().pixelSize, 2 * c.xHalf / c.w, 1e-6);
    }
    // A window shrunk to nothing keeps a finite projection.
    struct EMPTY : KxviewWINDOW {
        bool MakeCurrent() override { return true; }
        bool SwapBuffers() override { return true; }
        void ClientSize(int& w, int& h) const override { w = h = 0; }
    } empty;
    // The loop's contexts are destroyed by now, and reading the matrix back needs a current one.
    ctx->MakeCurrent();
    KxGetViewEnv().view = &empty;
    KxSetProjection();
    GLdouble proj[16];
    glGetDoublev(GL_PROJECTION_MATRIX, proj);
    EXPECT_TRUE(std::isfinite(proj[0]) && std::isfinite(proj[5]));
    EXPECT_TRUE(std::isfinite(KxGetDispItems().pixelSize));
    KxGetViewEnv().view = ctx.get();
}

TEST_F(FrameTEST, RedrawOnlyWhileTheModelDisplayIsOn)
{
    KxtestITEM* item = Add(new KxtestITEM(KxtestITEM::Triangle, kRed, 0.0));
    KxRedraw(); // no current model: nothing
    EXPECT_EQ(item->draws, 0);
    KxdbMODEL model;
    KxGetModelHolder().model = &model;
    model.SetDisplayEnabled(false);
    KxRedraw();
    EXPECT_EQ(item->draws, 0);
    model.SetDisplayEnabled(true);
    KxRedraw();
    EXPECT_EQ(item->draws, 1);
    // The model is local, so the holder must let go of it before it is destroyed.
    KxGetModelHolder().model = nullptr;
}

} // namespace
