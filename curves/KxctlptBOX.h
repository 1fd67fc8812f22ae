// Control-point boxes of curves and surfaces, the sizes that scale relative
// tolerances, control-row lengths and per-direction parameter tolerances.
//
// Every curve and surface caches the box of its control points (the tight
// variant of a plane quadratic curve follows the curve instead of its control
// polygon). The cache is built on first request and dropped by the owner's
// ClearCaches whenever control points, knots or the transform change.
//
// Threads: building a cached box is serialised by one lock, and the cached
// getters return a copy of the box, so tessellation threads may ask for the
// box of a shared curve or surface at the same time. Changing a curve or
// surface while another thread reads it is still not allowed.
#pragma once

class KxgeomBOX;
class KxgeomBSPLcrv;
class KxgeomBSPLsrf;
class Kxtolerances;
class KxviewMATRIX;

// ---- curves ----
// The box of the curve: dimension 3 - planar2D; the control points' box, or
// with tight set, for a plane quadratic curve, the box of the curve itself.
void KxComputeBox(KxgeomBOX& box, const KxgeomBSPLcrv& crv, bool tight);
// The cached box (built on first use); a tight request replaces a cached box
// that is not tight.
KxgeomBOX KxGetCtlptBox(const KxgeomBSPLcrv& crv, bool tight);
// Largest side / largest absolute coordinate of the cached (not tight) box.
double KxCtlptBoxSize(const KxgeomBSPLcrv& crv);
double KxCtlptBoxMaxAbs(const KxgeomBSPLcrv& crv);
// 3D box of the control points transformed by the matrix (plane curves at z = 0).
void KxXformCtlptBox(KxgeomBOX& box, const KxgeomBSPLcrv& crv, const KxviewMATRIX& matrix);

// Box pieces of the tight box: one plane quadratic Bezier piece given by its
// three control points in the curve's layout (stride values; weight last when
// rational). end: the previous piece's end point (x, y), updated for rational pieces.
void KxQuadBezPieceBox(const double* P0, const double* P1, const double* P2, bool rational, KxgeomBOX& box,
                       double* end);
// Adds the interior extremes in x and y of the standard-form quadratic
// (P0, P1, P2 as 2D points, middle weight w; P1 already multiplied by w).
void KxQuadBezPieceExtremes(const double* P0, const double* P1, const double* P2, double w, KxgeomBOX& box);

// ---- surfaces ----
// The control points' box (dehomogenised), grown by |distance| for an offset surface.
void KxComputeCtlptBox(KxgeomBOX& box, const KxgeomBSPLsrf& srf);
void KxXformCtlptBox(KxgeomBOX& box, const KxgeomBSPLsrf& srf, const KxviewMATRIX& matrix);
KxgeomBOX KxGetCtlptBox(const KxgeomBSPLsrf& srf);
double KxCtlptBoxSize(const KxgeomBSPLsrf& srf);
double KxCtlptBoxMaxAbs(const KxgeomBSPLsrf& srf);
// Largest control-polygon length among the first, the last and (when the last
// index of the other direction exceeds 1) the middle row running in dir (0 u, 1 v).
double KxMaxCtlRowLength(const KxgeomBSPLsrf& srf, int dir);
// Row-length scale factors, both within [1, 100], their ratio at most 100.
void KxUVScaleFactors(const KxgeomBSPLsrf& srf, double& su, double& sv);
// Parameter tolerance per direction: range x relative accuracy, the direction
// with the shorter control rows made proportionally larger.
void KxUVParamTolerances(const KxgeomBSPLsrf& srf, double* out, Kxtolerances& tol);
