// Rational quadratic fitting of an ordered sequence of 2D points with unit tangent
// directions (for example the parameter-space images of points of a 3D curve on
// a surface): a 2D B-spline of degree 2 made of rational quadratic Bezier pieces.
//
// Every point that ends a piece is interpolated; a piece's middle control point is
// the intersection of the tangent lines at its two ends, its weight chosen so that
// the conic passes within the tolerances (tx, ty) of the points in between. Pieces
// are made as long as possible by bisection on the end index.
#pragma once

class KxgeomBSPLcrv;
class KxgeomBSPLsrf;
class Kxtolerances;

// Optional check of every piece against a surface: the 2D points are (u, v)
// standing for the 3D points pts3d (three doubles each); a piece passes when the
// surface points under it lie within e3 of them.
struct KxquadSRFcheck {
    const KxgeomBSPLsrf* srf = nullptr;
    const double* pts3d = nullptr;
    double e3 = 0.0;
};

// n points and tangents (pairs of doubles), optional increasing parameters (null:
// the accumulated polyline length). Returns a new 2D curve (reference count 0),
// rational unless every weight lies within 1e-5 of 1; null when n < 2.
KxgeomBSPLcrv* KxFitQuadBspl2D(const double* pts, const double* tangents, const double* params, int n,
                               double tx, double ty, Kxtolerances& tol,
                               const KxquadSRFcheck* check = nullptr);
