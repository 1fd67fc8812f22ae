// Mouse view manipulation: the left button turns the model (trackball), the middle button moves
// it, both buttons and the wheel zoom; the standard views look along the axes. Everything acts on
// the view's model-view matrix and view size; the window calls these with client coordinates
// (y measured from the top, as the mouse reports it) and redraws when told.
#pragma once

#include <cstdint>
#include <functional>

#include "display/KxviewPARAMS.h"
#include "display/KxviewSTACK.h"
#include "foundation/KxviewMATRIX.h"

// The interaction flag word of the view: the mouse modes, and the pick states that the operation
// manager sets.
enum : uint32_t {
    KxVF_ROTATE = 0x0002,
    KxVF_PAN = 0x0004,
    KxVF_ZOOM = 0x0008,
    KxVF_ZOOM_WINDOW = 0x0010,
    KxDRAG_ACTIVE = 0x0020,   // a pick is followed by a screen drag of the running operation
    KxSCREEN_PROMPT = 0x0040, // a screen-position prompt shows (no rotation threshold)
    KxPICK_POINT = 0x0100,
    KxPICK_SINGLE = 0x0200,
    KxPICK_AREA = 0x0400,
    KxPICK_UNSELECT = 0x0800,
    KxPICK_HOLELIST = 0x1000,
    KxVF_DRAG_STARTED = 0x40000000,
};
// Display flag: rotation in the screen plane only.
constexpr uint32_t KxDF_SCREEN_ROTATION_ONLY = 0x400000;

// The drag in progress, kept between mouse moves: the rotation's last normalised position and
// scale, the pan's scale and last point, the zoom's window size and last point.
struct KxviewDRAG {
    double px = 0, py = 0, kx = 0, ky = 0; // rotation
    double panScale = 0, panX = 0, panY = 0;
    int zoomW = 1, zoomH = 1, zoomX = 0, zoomY = 0;
    double zoomInv = 0;
};

// What the mouse code keeps besides the view parameters (KxviewPARAMS: flag word, drag factor,
// view size and depth, press point): the model-view matrix that the frame is drawn with, the
// window's client size and the drag in progress. Part of the display state (KxdispITEMS::view).
struct KxviewSTATE {
    int width = 1, height = 1; // client size
    KxviewMATRIX modelView;
    // Redraw of the view after a change.
    std::function<void()> redraw;
    KxviewDRAG drag;
    // The stored views (KxViewStackOp).
    KxviewSTACK stack;
};
KxviewSTATE& KxGetViewState();
// A fresh state (no drag in progress) and fresh view parameters (tests).
void KxResetViewState();

// Trackball angles in degrees about x, y and z from the previous normalised position (px, py)
// and the scaled move (dx, dy).
void KxTrackballAngles(double px, double py, double dx, double dy, double angles[3]);

// Mode choice on a press of the left button (rightDown: the right one is down too).
void KxLeftButtonMode(bool rightDown, int x, int y);
// Pan mode on a press of the middle button; false when it is ignored.
bool KxMiddleButtonMode();
// Mode choice on a press of the right button; true when the context menu may follow.
bool KxRightButtonMode(bool leftDown);
void KxRotateDrag(int x, int y, uint32_t displayFlags = 0);
void KxPanDrag(int x, int y);
void KxZoomDrag(int x, int y);
// The wheel: delta in 1/120 notches.
void KxWheelZoom(int delta);
void KxClearDrag();
void KxEndDrag();
// Dispatches a mouse move by the mode set.
void KxMouseMove(int x, int y, uint32_t displayFlags = 0);

// Zoom window (command 32783): starts the mode, or ends it when it is already on.
void KxZoomWindowSwitch();
// The rubber band from the press point to (x, y); points outside the window are ignored.
void KxZoomRectDrag(int x, int y);
// Zooms to the window rectangle (y from the top): false when it is too small (reported) or
// nothing lies under it.
bool KxZoomWindow(int x0, int y0, int x1, int y1);
// The view depth (model-view z) of the geometry under the rectangle; false when there is none.
bool KxPickDepthAtRect(int x0, int y0, int x1, int y1, double& depth);
// Draws the rubber band of a zoom window or an area pick over the frame (the frame calls it).
void KxDrawRubberBand();
// The rubber band's colour byte for a background component c (0 to 1).
int KxRubberBandByte(float c);

// Standard views: 1 front, 2 back, 3 left, 4 right, 5 top, 6 bottom, 7 isometric, 8 the other
// isometric; 0 keeps the rotation and only re-centres and re-sizes. The box is the view box
// (KxViewBox). With push the current view is stored on the view stack first.
void KxSetStandardView(int code, const KxgeomBOX& box, bool push = false);
// Turns the model about the screen axis 0 (x), 1 (y) or 2 (z) by angle degrees.
void KxRotateAboutAxis(int axis, double angle);
// Shift counts as held for the view's commands only while no drag of an operation is under way.
bool KxShiftDownP(bool shiftPressed, uint32_t interactionFlags);
// The turn of a rotation command: 32859 about the screen's x axis, 32858 about y, 32860 about z,
// by 15 degrees, or by -15 while Shift is held (KxShiftDownP). False for another command.
struct KxrotateSTEP {
    int axis = 0;
    double angle = 0;
};
bool KxRotateCommandStep(int command, bool shiftPressed, uint32_t interactionFlags, KxrotateSTEP& step);
// Runs a rotation command on the view (KxRotateAboutAxis); false for another command.
bool KxRotateCommand(int command, bool shiftPressed);
