// The view parameters (orthographic view size and depth, line width, mouse state), the view
// environment (the window the frame draws into, the current coordinate system), the view box
// from the model's extents and the projection.
#pragma once

#include <cstdint>

class KxgeomBOX;
class KxdbTOPent;

struct KxviewPARAMS {
    uint32_t interactionFlags = 0;
    float dragFactor = 3.0f; // scales rotation, panning and zoom drags
    // Half-height of the visible window in model units (half-width when the window is taller).
    float viewSize = 0.0f;
    // Near value of the orthographic projection (negative); the far value is its negative.
    float viewDepth = 0.0f;
    int32_t pressPt[2] = {0, 0};   // window position of the last button press
    int32_t currentPt[2] = {0, 0}; // moving corner of a rubber band
    double lineWidth = 1.0;
    uint8_t offScreen = 0; // 1 while a frame is rendered into an image or printer bitmap
    // The clip plane of a section window in model coordinates: while clipOn the half-space
    // clipPlane . (x, y, z, 1) >= 0 stays visible (GL_CLIP_PLANE0, KxApplyClipPlane).
    double clipPlane[4] = {0.0, 0.0, 0.0, 0.0};
    uint8_t clipOn = 0;
};

// The view parameters of the display state (one view), made on first use; KxResetViewState
// (KxmouseVIEW.h) resets them.
KxviewPARAMS& KxGetViewParams();

// A surface the frame draws into: the view window, or an off-screen image.
class KxviewWINDOW
{
  public:
    virtual ~KxviewWINDOW() = default;
    virtual bool MakeCurrent() = 0;
    // Shows the frame just drawn; false when that failed.
    virtual bool SwapBuffers() = 0;
    virtual void ClientSize(int& width, int& height) const = 0;
    // Scale of an off-screen render against the window (line widths, the corner triad).
    virtual double PrintScale() const { return 1.0; }
};

struct KxviewENV {
    KxviewWINDOW* view = nullptr; // not owned (the active coordinate system is the model's, KxActiveLcs)
};

// The view environment of the display state; tests reset it by assigning KxviewENV{}.
KxviewENV& KxGetViewEnv();

// The box the view is fitted to: the extents of the draw items, padded so that the projection
// never degenerates.
void KxViewBox(const KxviewPARAMS& params, KxgeomBOX& box);
void KxFitView(KxviewPARAMS& params);
void KxSetViewSizeFromBox(KxviewPARAMS& params, const KxgeomBOX& box);
void KxViewDepthFromExtents(KxviewPARAMS& params);

// The model point under window point (x, y) at window depth z (0 near, 1 far) of a view with the
// given column-major model-view and projection matrices and viewport; false when the matrices
// are singular or the point lies at infinity.
bool KxUnProject(double x, double y, double z, const double modelView[16], const double projection[16],
                 const int viewport[4], double point[3]);
// The column-major matrix that narrows a projection to the w x h pixels centred on window point
// (x, y); the identity when w or h is not positive.
void KxPickMatrix(double x, double y, double w, double h, const int viewport[4], double m[16]);

// Viewport and orthographic projection from the window size and the view parameters.
void KxSetProjection();
void KxUpdatePixelSize();
// Flag 0x2000 (lines instead of fills) exactly when the mode is wire or boundary wire.
void KxUpdateFillFlag();
