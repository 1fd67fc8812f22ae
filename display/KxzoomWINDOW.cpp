// Zoom window: the rubber band drawn over the frame while the user drags a rectangle, and the
// zoom to it at the depth of what lies under it.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "display/KxentDRAW.h"
#include "display/KxmouseVIEW.h"
#include "display/KxviewPARAMS.h"
#include "foundation/KxmsgSTREAM.h"
#include "model/Kxcolor.h"
#include "model/KxdispSTATE.h"
#include "resources/KxstringTABLE.h"

namespace
{

constexpr int32_t kStrZoomTooSmall = 62832;
constexpr uint32_t kDragBits = KxVF_DRAG_STARTED | KxVF_ROTATE | KxVF_PAN | KxVF_ZOOM;

void Redraw()
{
    const KxviewSTATE& s = KxGetViewState();
    if (s.redraw)
        s.redraw();
}

bool InsideWindowP(int x, int y)
{
    KxviewSTATE& s = KxGetViewState();
    if (KxviewWINDOW* view = KxGetViewEnv().view)
        view->ClientSize(s.width, s.height);
    return x >= 0 && y >= 0 && x < s.width && y < s.height;
}

// The nearest hit of a pick over a w x h box at (x, y), or none.
bool NearestHit(int x, int y, int w, int h, KxpickHIT& out)
{
    std::vector<KxpickHIT> hits = KxPickInView(x, y, w, h);
    if (hits.empty())
        return false;
    out = hits.front();
    return true;
}

} // namespace

int KxRubberBandByte(float c)
{
    const int v = static_cast<int>(c * 255.0f);
    return ((v < 129 ? v ^ 0xF0 : v & 0xF0) | 0x0F) & 0xFF;
}

void KxZoomWindowSwitch()
{
    uint32_t& f = KxGetViewParams().interactionFlags;
    if (f & KxVF_ZOOM_WINDOW) {
        f &= ~(kDragBits | KxVF_ZOOM_WINDOW);
        Redraw();
        return;
    }
    f = (f & ~kDragBits) | KxVF_ZOOM_WINDOW;
}

void KxZoomRectDrag(int x, int y)
{
    if (!InsideWindowP(x, y))
        return;
    KxviewPARAMS& p = KxGetViewParams();
    p.interactionFlags =
        (p.interactionFlags & ~(KxVF_ROTATE | KxVF_PAN | KxVF_ZOOM)) | KxVF_DRAG_STARTED | KxVF_ZOOM_WINDOW;
    p.currentPt[0] = x;
    p.currentPt[1] = y;
    Redraw();
}

void KxDrawRubberBand()
{
    const KxviewPARAMS& p = KxGetViewParams();
    if (!(p.interactionFlags & KxVF_DRAG_STARTED) || !(p.interactionFlags & (KxVF_ZOOM_WINDOW | KxPICK_AREA)))
        return;
    const KxviewSTATE& s = KxGetViewState();
    float rgb[3] = {0.f, 0.f, 0.f};
    if (const Kxcolor* bg = KxGetColorTable().Background())
        for (int i = 0; i < 3; ++i)
            rgb[i] = static_cast<float>(KxRubberBandByte(bg->rgba[i])) / 255.0f;
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_POLYGON_BIT | GL_LINE_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, s.width, 0, s.height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glLineWidth(1.f);
    glColor3fv(rgb);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    // Window y grows downwards; the pixel centres of the corners.
    glRectd(p.pressPt[0] + 0.5, s.height - p.pressPt[1] - 0.5, p.currentPt[0] + 0.5,
            s.height - p.currentPt[1] - 0.5);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopAttrib();
}

bool KxPickDepthAtRect(int x0, int y0, int x1, int y1, double& depth)
{
    KxviewPARAMS& p = KxGetViewParams();
    KxdispSTATE& ds = KxGetDispState();
    const uint32_t savedInteraction = p.interactionFlags;
    const uint32_t savedFlags = ds.flags;
    p.interactionFlags |= 0x20000000u;
    ds.flags = (ds.flags & ~uint32_t(kDispModeMask)) | kDispShaded;
    const int cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    const int w = std::abs(x1 - x0), h = std::abs(y1 - y0);
    KxpickHIT hit;
    bool found = NearestHit(cx, cy, 5, 5, hit);
    if (!found && std::min(w, h) > 45) {
        const int side = static_cast<int>(0.3 * std::min(w, h));
        found = NearestHit(cx, cy, side, side, hit);
    }
    if (!found)
        found = NearestHit(cx, cy, std::max(w, 1), std::max(h, 1), hit);
    p.interactionFlags = savedInteraction;
    ds.flags = savedFlags;
    if (!found)
        return false;
    const double zm = (double(hit.depth) + double(hit.depthMax)) / 2.0;
    const double d = p.viewDepth;
    depth = -(zm / 4294967295.0 * 2.0 * d - d);
    return true;
}

bool KxZoomWindow(int x0, int y0, int x1, int y1)
{
    KxviewSTATE& s = KxGetViewState();
    KxviewPARAMS& p = KxGetViewParams();
    if (KxviewWINDOW* view = KxGetViewEnv().view)
        view->ClientSize(s.width, s.height);
    const double w = std::max(s.width, 1), h = std::max(s.height, 1);
    const double dx = x1 - x0, dy = y1 - y0;
    if (dx * dx < 0.4 * w || dy * dy < 0.4 * h) {
        KxGetMsgStream().PutErrorTag().PutText(KxLoadString(kStrZoomTooSmall)).EndLine();
        return false;
    }
    double depth = 0.0;
    if (!KxPickDepthAtRect(x0, y0, x1, y1, depth))
        return false;
    // The view before the zoom can be taken back (32806).
    KxViewStackOp(1);
    const double o = p.viewSize;
    const double kx = h < w ? 2 * o * w / h : 2 * o;
    const double ky = h < w ? 2 * o : 2 * o * h / w;
    auto vx = [&](double x) { return (x - w / 2) / w * kx; };
    auto vy = [&](double y) { return (h / 2 - y) / h * ky; };
    const double X0 = vx(x0), X1 = vx(x1), Y0 = vy(y0), Y1 = vy(y1);
    p.viewSize = static_cast<float>(0.5 * std::max(std::abs(X1 - X0), std::abs(Y1 - Y0)));
    if (KxGetViewEnv().view)
        KxSetProjection();
    KxviewMATRIX t(-(X0 + X1) / 2, -(Y0 + Y1) / 2, depth);
    t.MultiplyBy(s.modelView);
    s.modelView = t;
    Redraw();
    return true;
}
