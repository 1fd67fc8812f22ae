/*
 * Turns mouse drags, wheel steps and view commands into changes of the model-view matrix and the
 * view size. The button functions set a mode bit in the interaction flags, KxMouseMove picks the
 * drag function by it, and KxEndDrag finishes. The first accepted move of a drag records its
 * scales and start and sets KxVF_DRAG_STARTED; later moves apply the step since the one before.
 * Turns and shifts are multiplied in front of the matrix and so act along the screen's axes, while
 * zooming changes just the view size.
 */
#include "display/KxmouseVIEW.h"
#include "display/KxviewCMDS.h"

#include "display/KxdispITEMS.h"
#include "foundation/KxgeomBOX.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace
{

constexpr double kDeg = std::numbers::pi / 180.0;
constexpr uint32_t kModeBits = KxVF_ROTATE | KxVF_PAN | KxVF_ZOOM | KxVF_ZOOM_WINDOW;
// Pick modes of the running operation during which a rotation needs a clear move to start.
constexpr uint32_t kPickModes = KxPICK_POINT | KxPICK_SINGLE | KxPICK_UNSELECT;

// Weights of the trackball by distance from the window centre: row by height, column by width.
constexpr float kTrackball[11][20] = {
    {0.23f, 0.214f, 0.198f, 0.182f, 0.166f, 0.15f, 0.1f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0.5f, 0.46f, 0.42f, 0.38f, 0.34f, 0.3f, 0.24f, 0.18f, 0.12f, 0.06f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0.78f, 0.704f, 0.628f, 0.552f, 0.476f, 0.4f, 0.35f, 0.3f, 0.25f, 0.2f,
     0.15f, 0.1f,   0.05f,  0,      0,      0,    0,     0,    0,     0},
    {0.85f,     0.82f,     0.79f,     0.76f,     0.73f,     0.7f,      0.6f, 0.5f, 0.4f, 0.3f,
     0.257143f, 0.214286f, 0.171429f, 0.128571f, 0.085714f, 0.042857f, 0,    0,    0,    0},
    {0.92f,  0.896f, 0.872f, 0.848f, 0.824f, 0.8f,   0.7f,   0.6f,   0.5f,   0.4f,
     0.368f, 0.336f, 0.304f, 0.272f, 0.24f,  0.208f, 0.176f, 0.144f, 0.112f, 0.08f},
    {0.95f,  0.93f,  0.91f,  0.89f,  0.87f, 0.85f,  0.7625f, 0.675f, 0.5875f, 0.5f,
     0.462f, 0.424f, 0.386f, 0.348f, 0.31f, 0.272f, 0.234f,  0.196f, 0.158f,  0.12f},
    {0.98f,  0.964f, 0.948f, 0.932f, 0.916f, 0.9f,   0.825f, 0.75f,  0.675f, 0.6f,
     0.563f, 0.526f, 0.489f, 0.452f, 0.415f, 0.378f, 0.341f, 0.304f, 0.267f, 0.23f},
    {1,      1,      0.9875f, 0.975f, 0.9625f, 0.95f,  0.8875f, 0.825f, 0.7625f, 0.7f,
     0.668f, 0.636f, 0.604f,  0.572f, 0.54f,   0.508f, 0.476f,  0.444f, 0.412f,  0.38f},
    {1,     1,     1,     1,     0.966667f, 0.933333f, 0.9f,  0.866667f, 0.833333f, 0.8f,
     0.77f, 0.74f, 0.71f, 0.68f, 0.65f,     0.62f,     0.59f, 0.56f,     0.53f,     0.5f},
    {1,      1,     1,      1,    1,      1,     0.975f, 0.95f, 0.925f, 0.9f,
     0.875f, 0.85f, 0.825f, 0.8f, 0.775f, 0.75f, 0.725f, 0.7f,  0.675f, 0.65f},
    {1,      1,      1,      1,      1,     1,      1,      1,      1,      1,
     0.982f, 0.964f, 0.946f, 0.928f, 0.91f, 0.892f, 0.874f, 0.856f, 0.838f, 0.82f},
};

double Table(int row, int col)
{
    // The table starts at distance 4, so row must be 4 to 14 and col 0 to 19; KxTrackballAngles
    // deals with the rest.
    return kTrackball[row - 4][col];
}

void Redraw(const KxviewSTATE& s)
{
    // The redraw callback may be unset; the view then changes without being drawn.
    if (s.redraw)
        s.redraw();
}

KxviewPARAMS& Params()
{
    return KxGetViewParams();
}

// modelView = m x modelView
void PreMultiply(KxviewSTATE& s, const KxviewMATRIX& m)
{
    KxviewMATRIX r = m;
    r.MultiplyBy(s.modelView);
    s.modelView = r;
}

void EnterMode(uint32_t mode)
{
    uint32_t& flags = Params().interactionFlags;
    // Clearing the started bit makes the next move begin a new drag, so drag functions set it
    // after this call. Pick bits are kept.
    flags = (flags & ~(KxVF_DRAG_STARTED | kModeBits)) | mode;
}

} // namespace

KxviewSTATE& KxGetViewState()
{
    // The display items must already hold a view; KxResetViewState creates one.
    return *KxGetDispItems().view;
}

void KxResetViewState()
{
    // Destroys the old state along with its redraw callback, so references taken from
    // KxGetViewState before this call are no longer valid.
    KxGetDispItems().view = std::make_unique<KxviewSTATE>();
    KxGetViewParams() = KxviewPARAMS{};
}

void KxTrackballAngles(double px, double py, double dx, double dy, double angles[3])
{
    // Distances from the centre in fortieths of the window; the factor just under 40 keeps the
    // very edge at 19. Near the centre a drag turns about x and y, near the rim about z. At the
    // centre the angles are (dy, dx, 0); at px 1, py 0.5 a dy of 10 gives no x turn and -10 about
    // z.
    const int r = static_cast<int>(std::fabs(py - 0.5) * 39.9998);
    const double c = std::fabs(px - 0.5) * 39.9998;
    int g = static_cast<int>(c);
    double l = 1, h = 0;
    if (r <= 3) {
        l = 1;
        h = 0;
    } else if (r > 14) {
        l = 0;
        h = 1;
    } else {
        // A drag can leave the window, which would index past the last column.
        g = std::min(g, 19);
        h = Table(r, g);
        l = 1 - h;
    }
    double o = 1, m = 0;
    if (g > 3) {
        o = 0;
        m = 1;
        if (g <= 14) {
            // The same table serves the horizontal distance, with row and column exchanged.
            const double t = Table(g, std::min(r, 19));
            o = 1 - t;
            m = t;
        }
    }
    angles[1] = l * dx;
    angles[0] = o * dy;
    // The signs make a circular motion turn one way all round: down on the left and right along
    // the bottom both count as positive.
    double z = m * (px < 0.5 ? 1 : -1) * dy + h * (py < 0.5 ? -1 : 1) * dx;
    // Both directions contribute to z here, so their mean is taken.
    if (h > 0 && m > 0)
        z *= 0.5;
    angles[2] = z;
}

void KxLeftButtonMode(bool rightDown, int x, int y)
{
    KxviewPARAMS& p = Params();
    if (!(p.interactionFlags & (KxVF_ZOOM_WINDOW | KxPICK_AREA)))
        EnterMode(rightDown ? KxVF_ZOOM : KxVF_ROTATE);
    // Stored in window-zoom and area-pick modes too, where the mode itself stays. KxRotateDrag
    // starts from this point, and KxEndDrag uses it as a corner of the zoom window.
    p.pressPt[0] = x;
    p.pressPt[1] = y;
}

bool KxMiddleButtonMode()
{
    KxviewPARAMS& p = Params();
    // An area pick, an active drag or a window zoom keeps the button from panning; false tells the
    // caller that nothing changed.
    if (p.interactionFlags & (KxPICK_AREA | KxDRAG_ACTIVE | KxVF_ZOOM_WINDOW))
        return false;
    EnterMode(KxVF_PAN);
    return true;
}

bool KxRightButtonMode(bool leftDown)
{
    KxviewPARAMS& p = Params();
    if (p.interactionFlags & (KxVF_ZOOM_WINDOW | KxPICK_AREA)) {
        // Here the button cancels a window zoom or a drag in progress instead of starting a pan.
        p.interactionFlags &= ~(KxVF_DRAG_STARTED | kModeBits);
        return false;
    }
    EnterMode(leftDown ? KxVF_ZOOM : KxVF_PAN);
    return !leftDown;
}

void KxRotateDrag(int x, int y, uint32_t displayFlags)
{
    KxviewSTATE& s = KxGetViewState();
    KxviewPARAMS& p = Params();
    const double w = std::max(s.width, 1), h = std::max(s.height, 1);
    if (!(p.interactionFlags & KxVF_DRAG_STARTED)) {
        // While picking, a click with a slight shake must not turn the view. After a press at
        // (100, 100), a move to (103, 102) is 5 and ignored; (103, 103) is 6 and starts the turn.
        if ((p.interactionFlags & kPickModes) && !(p.interactionFlags & KxSCREEN_PROMPT) &&
            std::abs(x - p.pressPt[0]) + std::abs(y - p.pressPt[1]) < 6)
            return;
        EnterMode(KxVF_ROTATE);
        p.interactionFlags |= KxVF_DRAG_STARTED;
        const double d = p.dragFactor * 90.0;
        // The shorter side is worth d degrees and the longer one proportionally more, so a pixel
        // turns equally both ways: 800 x 600 with factor 1 gives 120 and 90 degrees, 0.15 per
        // pixel.
        if (h < w) {
            s.drag.ky = d;
            s.drag.kx = d * w / h;
        } else {
            s.drag.kx = d;
            s.drag.ky = d * h / w;
        }
        // Starting at the press point makes the first step include the movement held back by the
        // threshold.
        s.drag.px = p.pressPt[0] / w;
        s.drag.py = p.pressPt[1] / h;
    }
    const double dx = (x / w - s.drag.px) * s.drag.kx;
    const double dy = (y / h - s.drag.py) * s.drag.ky;
    double a[3];
    KxTrackballAngles(s.drag.px, s.drag.py, dx, dy, a);
    KxviewMATRIX r(a[2] * kDeg, 2);
    // With this flag the turn is about the viewing axis alone; otherwise the x, y and z turns are
    // combined in that order.
    if (!(displayFlags & KxDF_SCREEN_ROTATION_ONLY)) {
        KxviewMATRIX rx(a[0] * kDeg, 0);
        rx.MultiplyBy(KxviewMATRIX(a[1] * kDeg, 1));
        rx.MultiplyBy(r);
        r = rx;
    }
    PreMultiply(s, r);
    Redraw(s);
    s.drag.px = x / w;
    s.drag.py = y / h;
}

void KxPanDrag(int x, int y)
{
    KxviewSTATE& s = KxGetViewState();
    KxviewPARAMS& p = Params();
    if (!(p.interactionFlags & KxVF_DRAG_STARTED)) {
        EnterMode(KxVF_PAN);
        p.interactionFlags |= KxVF_DRAG_STARTED;
        p.pressPt[0] = x;
        p.pressPt[1] = y;
        // Model units per pixel, fixed for the whole drag: viewSize 100 in 800 x 600 with factor 1
        // gives 1/6. This first call moves nothing.
        s.drag.panScale = p.dragFactor * p.viewSize / std::max(1, std::min(s.width, s.height));
        s.drag.panX = x * s.drag.panScale;
        s.drag.panY = y * s.drag.panScale;
        return;
    }
    const double fx = x * s.drag.panScale, fy = y * s.drag.panScale;
    // Window y grows downwards and model-view y upwards, hence the reversed difference.
    PreMultiply(s, KxviewMATRIX(fx - s.drag.panX, s.drag.panY - fy, 0.0));
    Redraw(s);
    s.drag.panX = fx;
    s.drag.panY = fy;
}

void KxZoomDrag(int x, int y)
{
    KxviewSTATE& s = KxGetViewState();
    KxviewPARAMS& p = Params();
    if (!(p.interactionFlags & KxVF_DRAG_STARTED)) {
        EnterMode(KxVF_ZOOM);
        p.interactionFlags |= KxVF_DRAG_STARTED;
        s.drag.zoomW = std::max(s.width, 1);
        s.drag.zoomH = std::max(s.height, 1);
        s.drag.zoomInv = 1.0 / (double(s.drag.zoomW) * s.drag.zoomW + double(s.drag.zoomH) * s.drag.zoomH);
        s.drag.zoomX = x;
        s.drag.zoomY = y;
        return;
    }
    // The movement is measured along a diagonal of the window as a share of its length. In 800 x
    // 600 with factor 1, 100 pixels down give 100 x 800 / 1000000 = 0.08, so the view size grows
    // by 8 percent.
    double o = ((y - s.drag.zoomY) * double(s.drag.zoomW) + (x - s.drag.zoomX) * double(s.drag.zoomH)) *
               s.drag.zoomInv * p.dragFactor;
    // One step can at most halve or double the view size, which therefore stays positive.
    o = std::clamp(o, -0.5, 1.0);
    p.viewSize *= 1 + o;
    Redraw(s);
    s.drag.zoomX = x;
    s.drag.zoomY = y;
}

void KxWheelZoom(int delta)
{
    KxviewSTATE& s = KxGetViewState();
    KxviewPARAMS& p = Params();
    if (p.interactionFlags & (KxPICK_AREA | KxDRAG_ACTIVE | KxVF_ZOOM_WINDOW))
        return;
    // A delta of 120 divides the view size by 1.1 and -120 by 0.9, so a step in and back takes 100
    // to about 101. The clamp keeps the divisor at 0.5 or more.
    const double x = std::clamp(delta / 120.0 * 0.1, -0.5, 1.0);
    p.viewSize /= 1 + x;
    Redraw(s);
}

void KxClearDrag()
{
    // Drops the drag without acting on it, whereas KxEndDrag carries out a window zoom that has
    // started.
    Params().interactionFlags &= ~(KxVF_DRAG_STARTED | 0x1Eu);
}

void KxEndDrag()
{
    KxviewPARAMS& p = Params();
    if (!(p.interactionFlags & (KxVF_ZOOM_WINDOW | KxPICK_AREA))) {
        p.interactionFlags &= ~(KxVF_DRAG_STARTED | 0x1Eu);
        return;
    }
    // A window zoom whose drag has not started stays armed, and an area pick alone leaves the
    // flags untouched.
    if ((p.interactionFlags & KxVF_ZOOM_WINDOW) && (p.interactionFlags & KxVF_DRAG_STARTED)) {
        p.interactionFlags &= ~(KxVF_DRAG_STARTED | 0x1Eu);
        KxZoomWindow(p.pressPt[0], p.pressPt[1], p.currentPt[0], p.currentPt[1]);
        Redraw(KxGetViewState());
    }
}

void KxMouseMove(int x, int y, uint32_t displayFlags)
{
    KxviewPARAMS& p = Params();
    // The rectangle modes come first and return before currentPt is overwritten, unless a rotation
    // or pan is running on top of them.
    if ((p.interactionFlags & KxVF_ZOOM_WINDOW) && !(p.interactionFlags & (KxVF_ROTATE | KxVF_PAN))) {
        KxZoomRectDrag(x, y); // keeps the last corner inside the window
        return;
    }
    if ((p.interactionFlags & KxPICK_AREA) && !(p.interactionFlags & (KxVF_ROTATE | KxVF_PAN | KxVF_ZOOM))) {
        KxDragPickRectangle(x, y);
        return;
    }
    p.currentPt[0] = x;
    p.currentPt[1] = y;
    if (p.interactionFlags & KxVF_ROTATE)
        KxRotateDrag(x, y, displayFlags);
    else if (p.interactionFlags & KxVF_PAN)
        KxPanDrag(x, y);
    else if (p.interactionFlags & KxVF_ZOOM)
        KxZoomDrag(x, y);
}

namespace
{

// The box of the eight corners of a box, each mapped by the matrix.
KxgeomBOX TurnedCorners(const KxgeomBOX& in, const KxviewMATRIX& turn)
{
    KxgeomBOX box(3);
    const double* m = turn.m;
    // The bits of k choose the side on each axis: k = 5 takes max x, min y and max z.
    for (int k = 0; k < 8; ++k) {
        const double c[3] = {(k & 1) ? in.max[0] : in.min[0], (k & 2) ? in.max[1] : in.min[1],
                             (k & 4) ? in.max[2] : in.min[2]};
        for (int i = 0; i < 3; ++i) {
            const double q = m[i] * c[0] + m[4 + i] * c[1] + m[8 + i] * c[2] + m[12 + i];
            box.min[i] = std::min(box.min[i], q);
            box.max[i] = std::max(box.max[i], q);
        }
    }
    return box;
}

// The turn of a standard view (1 to 8) about the origin; b sets how far the isometric eye is.
KxviewMATRIX StandardTurn(int code, double b)
{
    // Code 1 and codes without a case, 0 among them, return this default matrix.
    KxviewMATRIX v;
    switch (code) {
    case 2:
        v = KxviewMATRIX(180 * kDeg, 1);
        break;
    case 3:
        v = KxviewMATRIX(90 * kDeg, 1);
        break;
    case 4:
        v = KxviewMATRIX(-90 * kDeg, 1);
        break;
    case 5:
        v = KxviewMATRIX(90 * kDeg, 0);
        break;
    case 6:
        v = KxviewMATRIX(-90 * kDeg, 0);
        break;
    case 7:
    case 8: {
        // A look from (b, b, b) with up y, or from (-b, -b, b) with up z, towards the origin.
        const double e[3] = {code == 7 ? b : -b, code == 7 ? b : -b, b};
        const double up[3] = {0, code == 7 ? 1.0 : 0.0, code == 7 ? 0.0 : 1.0};
        double f[3] = {-e[0], -e[1], -e[2]};
        // Normalising cancels the size of b, which just has to be positive; the caller passes at
        // least 1e-9.
        const double fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
        for (double& x : f)
            x /= fl;
        double sx[3] = {f[1] * up[2] - f[2] * up[1], f[2] * up[0] - f[0] * up[2],
                        f[0] * up[1] - f[1] * up[0]};
        // f and up are not perpendicular, so their cross product is shorter than 1 and needs
        // scaling.
        const double sl = std::sqrt(sx[0] * sx[0] + sx[1] * sx[1] + sx[2] * sx[2]);
        for (double& x : sx)
            x /= sl;
        const double u[3] = {sx[1] * f[2] - sx[2] * f[1], sx[2] * f[0] - sx[0] * f[2],
                             sx[0] * f[1] - sx[1] * f[0]};
        for (int i = 0; i < 3; ++i) {
            // Side, up and backward directions become the rows of the turn, stored by column.
            v.m[4 * i + 0] = sx[i];
            v.m[4 * i + 1] = u[i];
            v.m[4 * i + 2] = -f[i];
        }
        break;
    }
    default:
        break;
    }
    return v;
}

} // namespace

void KxSetStandardView(int code, const KxgeomBOX& viewBox, bool push)
{
    // Has to come before the matrix is replaced below.
    if (push)
        KxViewStackOp(1);
    KxviewSTATE& s = KxGetViewState();
    KxviewPARAMS& p = Params();
    const KxviewMATRIX saved = s.modelView;
    // Fitting keeps the turn: the box is taken as the view sees it now.
    const KxgeomBOX box = code == 0 ? TurnedCorners(viewBox, saved) : viewBox;
    double c[3], half = 0;
    for (int i = 0; i < 3; ++i) {
        c[i] = 0.5 * (box.min[i] + box.max[i]);
        half = std::max(half, 0.5 * (box.max[i] - box.min[i]));
    }
    KxviewMATRIX v = StandardTurn(code, std::max(half, 1e-9));
    // The view is sized on the box as it will be seen: a side or isometric view shows the box
    // turned, whose extent across the screen is not that of the box itself.
    KxSetViewSizeFromBox(p, code == 0 ? box : TurnedCorners(box, v));
    KxViewDepthFromExtents(p);
    // The box centre is moved to the origin first and turned afterwards. For code 0 the centre was
    // measured in the present view, so the saved matrix goes on the right and is applied before
    // the shift.
    v.MultiplyBy(KxviewMATRIX(-c[0], -c[1], -c[2]));
    if (code == 0)
        v.MultiplyBy(saved);
    s.modelView = v;
}

void KxRotateAboutAxis(int axis, double angle)
{
    KxviewSTATE& s = KxGetViewState();
    PreMultiply(s, KxviewMATRIX(angle * kDeg, axis));
    Redraw(s);
}

bool KxShiftDownP(bool shiftPressed, uint32_t interactionFlags)
{
    // Shift does not reverse the turn while a drag is active.
    return shiftPressed && !(interactionFlags & KxDRAG_ACTIVE);
}

bool KxRotateCommandStep(int command, bool shiftPressed, uint32_t interactionFlags, KxrotateSTEP& step)
{
    switch (command) {
    case 32859:
        step.axis = 0;
        break;
    case 32858:
        step.axis = 1;
        break;
    case 32860:
        step.axis = 2;
        break;
    default:
        // An unknown command leaves step untouched.
        return false;
    }
    // Command 32859 gives 15 degrees about x, or -15 with shift.
    step.angle = KxShiftDownP(shiftPressed, interactionFlags) ? -15.0 : 15.0;
    return true;
}

bool KxRotateCommand(int command, bool shiftPressed)
{
    KxrotateSTEP step;
    if (!KxRotateCommandStep(command, shiftPressed, Params().interactionFlags, step))
        return false;
    KxRotateAboutAxis(step.axis, step.angle);
    return true;
}
