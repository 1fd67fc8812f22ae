// Elementary constructions of curves and surfaces (polylines, segments, point
// curves, bilinear patches, planar rectangles) and helpers of the side
// operations of a surface's parameter rectangle. The direction changes
// (KxgeomBSPLcrv::Reverse, SwapXY, AffineMap2D, WrapCoord; KxgeomBSPLsrf::ReverseU,
// ReverseV, SwapUV, CopyKnots), the side operations (KxgeomBSPLsrf::SideParam,
// GetSideCrv, GetLoopSideCrv), KxgeomBSPLsrf::MakeRectangle and
// KxgeomBSPLsrf::ParallelogramP are members of the classes.
//
// Constructors return new objects held by a KxrPTR; null where said and for
// input that gives an object failing the validity check (ValidP: values not
// finite, an empty parameter range). In-place modifiers drop the caches they invalidate and must not run
// while another thread evaluates the same object.
//
// Clamped integer knots of a degree-1 object with m control points:
// 0, 0, 1, 2, ..., m - 2, m - 1, m - 1. Sides of a parameter rectangle: 0 v
// start, 1 u end, 2 v end, 3 u start.
#pragma once

#include "foundation/KxrCOUNT.h"

class KxgeomBOX;
class KxgeomBSPLcrv;
class KxgeomBSPLsrf;

// ---- curves ----
// Degree-1 polynomial curve through m >= 2 points of `dim` (2 or 3) values
// taken srcStride apart (<= 0: dim); form 1 for two points. Null for m < 2.
KxrPTR<KxgeomBSPLcrv> KxBsplPolyline(const double* points, int m, int dim, int srcStride);
// Straight polynomial Bezier of degree d >= 1 on [0, 1] with evenly spaced control points.
KxrPTR<KxgeomBSPLcrv> KxBsplLineSeg(const double* P0, const double* P1, int d, int dim);
// The same on [0, |P1 - P0|].
KxrPTR<KxgeomBSPLcrv> KxBsplLineSegLen(const double* P0, const double* P1, int d, int dim);
// Degree-d curve (form -1) whose every control point is the given point in the
// target layout (stride values); 2D when stride + nonrational = 3.
KxrPTR<KxgeomBSPLcrv> KxBsplPointCrv(const double* point, int stride, int d, bool nonrational);
// 3D curve (form -1) with the model's n, degree, knots and rationality, every
// point P (weighted by the model's weights when rational).
KxrPTR<KxgeomBSPLcrv> KxBsplConstCrvLike(const double* P, const KxgeomBSPLcrv& model);

// ---- surfaces ----
// Degree 1 x 1 net of mu x mv points (u fastest; 3 or 4 values each), kind 0.
KxrPTR<KxgeomBSPLsrf> KxBsplBilinearGrid(const double* points, int mu, int mv, bool rational);
// Rectangle in the plane (O, U, V) covering the box's corners with a 5% margin
// per side; null for an empty box or a flat extent.
KxrPTR<KxgeomBSPLsrf> KxPlaneBsplSrfOverBox(const double* O, const double* U, const double* V,
                                            const KxgeomBOX& box);
// The curve (made 3D) in u swept by the vector in v on [0, 1]: degree (curve
// degree, 1), kind 7. Null for an invalid curve or vector.
KxrPTR<KxgeomBSPLsrf> KxExtrudeCrvToBsplSrf(const KxgeomBSPLcrv& crv, const double* vector);

// ---- sides ----
// Direction of counter-clockwise travel along a side; other numbers leave out unset.
void KxSideDirection2D(int side, double* out);
// Side numbers common to the pairs (a, b) and (c, d); -1 for none.
void KxCommonSides(int a, int b, int c, int d, int& first, int& second);

// ---- other ----
// [a, b] widened by f/2 of its length at each end; empty or inverted intervals unchanged.
void KxWidenInterval(double* interval, double f);
