// Rendering tests: an off-screen context of their own made current as the view, the display state
// back at its start values, and pixel probes of what was drawn.
#pragma once

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "display/KxdispITEMS.h"
#include "display/KxframeRENDER.h"
#include "display/KxoffscreenCTX.h"
#include "display/KxviewPARAMS.h"
#include "foundation/KxgeomBOX.h"
#include "model/Kxcolor.h"
#include "model/KxdispSTATE.h"

// A flat-coloured triangle or line (the lighting off so that probes see the colour itself).
class KxtestITEM : public KxdrawITEM
{
  public:
    enum SHAPE { Triangle, Line };
    KxtestITEM(SHAPE shape, std::array<float, 4> rgba, double z, double half = 5.0)
        : KxdrawITEM(kDrawClipPlane), shape(shape), rgba(rgba), z(z), half(half)
    {
    }
    static constexpr double kMiddleRowY = 0.1;
    void Draw(Kxcolor*) override
    {
        // Lines stay out of the hidden-line depth pass, as curves do.
        if (shape == Line && (KxGetDispState().flags & kDispHiddenLine))
            return;
        glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
        glDisable(GL_LIGHTING);
        glColor4fv(rgba.data());
        if (shape == Triangle) {
            glBegin(GL_TRIANGLES);
            glVertex3d(-half, -half, z);
            glVertex3d(half, -half, z);
            glVertex3d(0, half, z);
            glEnd();
        } else {
            glBegin(GL_LINES);
            // Through the centres of the pixels of the middle row.
            glVertex3d(-half, kMiddleRowY, z);
            glVertex3d(half, kMiddleRowY, z);
            glEnd();
        }
        glPopAttrib();
        ++draws;
    }
    void AddBox(KxgeomBOX& box) override
    {
        const double a[3] = {-half, -half, z}, b[3] = {half, half, z};
        box.AddPt(a);
        box.AddPt(b);
    }
    SHAPE shape;
    std::array<float, 4> rgba;
    double z;
    double half;
    int draws = 0;
};

class KxglTEST : public ::testing::Test
{
  protected:
    static constexpr int kW = 100;
    static constexpr int kH = 100;

    void SetUp() override
    {
        ctx = std::make_unique<KxoffscreenCTX>(kW, kH);
        ASSERT_TRUE(ctx->ValidP());
        ASSERT_TRUE(ctx->MakeCurrent());
        KxClearDispItems();
        KxGetDispState().flags = kDispInitialFlags & ~uint32_t(kDispTriadCorner);
        KxGetViewEnv().view = ctx.get();
        KxviewPARAMS& p = KxGetViewParams();
        p = KxviewPARAMS{};
        p.viewSize = 10.f;
        p.viewDepth = -40.f;
        background.reset(new Kxcolor(0.f, 0.f, 0.2f, 1.f));
        KxGetColorTable().SetBackground(background.get());
        KxSetupGLState();
        KxSetProjection();
    }
    void TearDown() override
    {
        KxClearDispItems();
        KxGetViewEnv().view = nullptr;
        KxGetDispState().flags = kDispInitialFlags;
        KxGetColorTable().SetBackground(nullptr);
    }
    KxtestITEM* Add(KxtestITEM* item)
    {
        KxGetDispItems().displayItems.AppendRef(item);
        return item;
    }
    std::array<int, 3> Pixel(int x, int y)
    {
        unsigned char px[4] = {};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        return {px[0], px[1], px[2]};
    }
    std::array<int, 3> Centre() { return Pixel(kW / 2, kH / 2); }
    bool BackgroundP(std::array<int, 3> px) { return px[0] == 0 && px[1] == 0 && px[2] == 51; }

    std::unique_ptr<KxoffscreenCTX> ctx;
    KxrPTR<Kxcolor> background;
};
