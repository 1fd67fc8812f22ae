// Curves carried into the 2D coordinates of a plane: a frame's own coordinates (section curves
// written flat, DXF) and the parameters of a planar bilinear surface (the parameter-space curve
// of an edge on a planar face). Both keep the curve's degree, knots and weights: the map is
// affine, so the image of every control point is the control point of the image.
#pragma once

#include "foundation/KxrCOUNT.h"

class KxgeomBSPLcrv;
class KxgeomBSPLsrf;
class Kxtolerances;

// A plane's 2D frame: origin and two unit axes in the plane.
struct KxsecFRAME {
    double origin[3] = {0, 0, 0};
    double x[3] = {1, 0, 0};
    double y[3] = {0, 1, 0};
};

// Scales and offsets of 2D coordinates in a plane frame: u = su x (coordinate along X) + ou.
struct KxsecSCALE {
    double su = 1, sv = 1, ou = 0, ov = 0;
};

// The 2D form of a 3D curve in a plane frame: ((P - O)·X, (P - O)·Y) of every control point
// (rational points keep their weights), scaled and offset, the same knots and degree. Axes that
// are not orthogonal (|X·Y| above accuracy) give the oblique coordinates along them. The form is
// kept for a point or a segment, or for orthogonal axes at unit scales. maxOff: the largest
// distance of a control point from the frame's plane.
KxrPTR<KxgeomBSPLcrv> KxProjectCrvToPlane2D(const KxgeomBSPLcrv& crv, const KxsecFRAME& frame, double& maxOff,
                                            const KxsecSCALE& scale = {}, double accuracy = 1e-10);

// The first corner of a surface's control net and its two sides from there: to the last point
// of its first row (u) and of its first column (v).
void KxSrfCornerSides(const KxgeomBSPLsrf& srf, double* corner, double* u, double* v);

// The parameter-space curve of a 3D curve lying on a planar surface whose sides from the corner
// of its first parameters are straight (a bilinear parallelogram), its ends kept inside the
// parameter rectangle; null when both sides from that corner are of no length, or when they run
// along one line (no plane between them). maxOff: the largest distance of a control point from
// the surface's plane.
KxrPTR<KxgeomBSPLcrv> KxProjectCrvToPlanarSrf(const KxgeomBSPLcrv& crv, const KxgeomBSPLsrf& srf,
                                              const Kxtolerances& tol, double& maxOff);
