// Control-point boxes of curves and surfaces (KxgeomBSPLcrv::ComputeBox,
// GetCtlptBox, ...; KxgeomBSPLsrf::ComputeCtlptBox, GetCtlptBox,
// MaxCtlRowLength, UVScaleFactors, UVParamTolerances, ...): the sizes that
// scale relative tolerances, control-row lengths and per-direction parameter
// tolerances.
//
// Every curve and surface caches the box of its control points (the tight
// variant of a plane quadratic curve follows the curve instead of its control
// polygon). The cache is built on first request and dropped by the owner's
// ClearCaches whenever control points, knots or the transform change.
//
// Threads: building a cached box is serialised by one lock; once built, the box
// is published through an atomic pointer and read without the lock. The cached
// getters return a copy of the box, so tessellation threads may ask for the box
// of a shared curve or surface at the same time. Changing a curve or surface
// while another thread reads it is still not allowed.
//
// This header holds the pieces of the tight box of a plane quadratic curve.
#pragma once

class KxgeomBOX;

// One plane quadratic Bezier piece given by its three control points in the
// curve's layout (stride values; weight last when rational). end: the previous
// piece's end point (x, y), updated for rational pieces.
void KxQuadBezPieceBox(const double* P0, const double* P1, const double* P2, bool rational, KxgeomBOX& box,
                       double* end);
// Adds the interior extremes in x and y of the standard-form quadratic
// (P0, P1, P2 as 2D points, middle weight w; P1 already multiplied by w).
void KxQuadBezPieceExtremes(const double* P0, const double* P1, const double* P2, double w, KxgeomBOX& box);
