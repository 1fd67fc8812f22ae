// The view's geometry as picking, measuring and the view commands read it (matrices, viewport,
// pixel size, worked out from the view state and parameters, so that no window or context is
// needed), rays through window points, and the view commands that change how the model is
// looked at: draw mode, axis triad, turning the view to look along a direction.
#pragma once

#include <cstdint>

class KxgeomBOX;

// The current view: column-major model-view and orthographic projection matrices, viewport
// (0, 0, width, height), model units per pixel and the view size (the view parameters' size, 1
// when unset), of which the temporary graphics of the measurements take their sizes.
struct KxviewGEOM {
    double modelView[16];
    double projection[16];
    int viewport[4];
    double pixelSize;
    double viewSize;
};
// The view as the frame draws it (KxGetViewState's matrix and client size, KxGetViewParams'
// size and depth).
KxviewGEOM KxGetViewGeom();

// The pick ray through window point (x, y), y measured from the bottom of the viewport: its unit
// direction (near to far), the middle point of its near and far points, and the unit up
// direction of the screen at that point when asked. False when the matrices are singular.
bool KxScreenPtToRay(double x, double y, const KxviewGEOM& view, double dir[3], double middle[3],
                     double up[3] = nullptr);
// The viewing direction: the unit direction of the pick ray at the last button press (the
// same everywhere in the orthographic view). False when the matrices give none.
bool KxViewRayDir(const KxviewGEOM& view, double dir[3]);
// A selection depth (0 to 2^32 - 1) as a view depth between -halfRange and halfRange.
double KxSelectDepthToView(uint32_t depth, double halfRange);

// Draw mode 1 wire, 2 shaded, 4 shaded with edges, 8 boundary wire, with or without hidden
// lines: the flag word takes it, the model's display list is made again and the view redrawn.
// False when the mode and hidden-line state were already set (nothing is done).
bool KxSetDrawMode(uint32_t mode, bool hiddenLine);
// Two-sided colouring switched (flag 0x8000): off, back faces keep the grey material (the current
// GL colour grey, colour material bound to the front faces) and the boundary-wire mode becomes
// shaded with edges so that the back sides show; on, colour material binds both sides. Writes
// its information lines and redraws; needs the view's GL context current.
void KxToggleBackFaceGrey();
// The axis triad: 0x100 at the origin, 0x80 at the screen centre, 0x4000 lower left, 0 hidden.
// At the origin the view is fitted again (the old view stored on the stack). False when the
// triad was already so.
bool KxSetAxisTriad(uint32_t bits);

// Turns the view about P so that the unit direction N (N . V >= 0) points at the viewer, who
// looks along -V; P becomes the centre of the view and of rotation. The view zooms in (at most
// five times) when the box seen around the line through P along N is smaller than the view:
// its radius is taken 2.5 times for an axis view, 0.8 times for a face view. Sets the redraw bit.
void KxViewAlongDir(const double V[3], const double P[3], const double N[3], const KxgeomBOX& box, bool axis);
// Makes P the centre of the view and of rotation, keeping the rotation.
void KxCentreViewAt(const double P[3]);
// The face view: the face's unit normal N at P is turned to the viewer (who looks along -V), or
// its negative when N points away from the viewer, so that the view never turns to the side
// of the face that was hidden.
void KxViewFaceAt(const double V[3], const double P[3], const double N[3], const KxgeomBOX& box);

// A mouse move with the left button down in area-pick mode: the rubber band runs from the press
// point to (x, y) (points outside the window are passed over).
void KxDragPickRectangle(int x, int y);
