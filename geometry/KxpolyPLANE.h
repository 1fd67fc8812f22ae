// The plane of a 3D polygon and the polygon's 2D coordinates in it, as the triangulation of a
// polygon wants them.
//
// Plane fit: the origin is the mean of the points; the normal is the sum over the fan from the
// first point of (P[i-1] - P[0]) x (P[i] - P[0]), normalised, so that it follows the polygon's
// turning sense (a counter-clockwise polygon seen from the normal's side); the reference
// direction is a unit vector perpendicular to it (KxPerpendicularVec). A polygon without enclosed
// area (fewer than three points, all on one line, lobes that cancel) has no plane.
//
// 2D polygon: each point's coordinates ((P - origin) . x, (P - origin) . y) with y = normal x x,
// with the index of its source point. A point within kKxPolyMergeDist of the one before it
// replaces that one (the later coordinates and source are kept), and a last point on the first
// is dropped, so that the polygon holds every corner once.
#pragma once

#include "geometry/KxanalyFORMS.h"
#include "geometry/KxgeomBSPLcrv.h" // the forms hold curves by counted pointer

#include <cstdint>
#include <span>
#include <vector>

// 100 x the smallest size the system tells apart.
inline constexpr double kKxPolyMergeDist = 1e-8;

// Writes the fitted plane (origin, unit normal, unit reference direction; the corner flag set)
// into plane; false, plane untouched, when the polygon has no normal. Each point is read as its
// first three doubles.
bool KxFitPolygonPlane(std::span<const double* const> points, Kxplane& plane);

struct KxpolyPT2D {
    double x = 0.0, y = 0.0;
    int32_t source = 0; // the index of the 3D point in the polygon given
};

// The 2D polygon record.
struct KxpolyPLANAR {
    Kxplane plane;                    // the fitted plane
    double yDir[3] = {0.0, 1.0, 0.0}; // normal x reference direction
    std::vector<KxpolyPT2D> points;   // empty when the plane cannot be fitted
};

// Fills out from the polygon (points as for KxFitPolygonPlane); false, with out's points empty,
// when the plane cannot be fitted.
bool KxPolygonTo2D(std::span<const double* const> points, KxpolyPLANAR& out);
