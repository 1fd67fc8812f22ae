// Numerical pieces of the IGES geometry conversion: parametric splines (types 112 and 114) in
// B-spline form, the line-conic intersection of conic arcs, offsets of planar curves through
// their control polygon (type 130), extrusions (type 122) and ruled surfaces (type 118).
//
// Every builder returns a new object or null; what it builds passes the curve or surface
// validity check (ValidP), input that would not is refused with null.
#pragma once

#include "foundation/KxrCOUNT.h"

class KxgeomBSPLcrv;
class KxgeomBSPLsrf;

// The curve in another control-point layout (weights dropped, or z dropped or added), or the
// curve itself when the layout is the same.
KxrPTR<KxgeomBSPLcrv> KxRelayoutCrv(const KxgeomBSPLcrv& c, bool nonrational, bool planar2D);

// Cubic Bezier chain of N segments; breaks holds T(0..N), coef 12 values per segment
// (AX, BX, CX, DX, AY, ..., DZ) of the powers of s = t - T(i).
KxrPTR<KxgeomBSPLcrv> KxParamSplineToBspl(int N, const double* breaks, const double* coef);

// Bicubic Bezier patches of an M x N spline surface; uBreaks holds M + 1 values, vBreaks N + 1,
// coef 48 values per patch (16 for x, y, z each; coefficient i + 4 j of u^i v^j), patches in the
// order (i, j) with j fastest over N + 1 columns (the file's terminal column included).
KxrPTR<KxgeomBSPLsrf> KxParamSplineSrfToBspl(int M, int N, const double* uBreaks, const double* vBreaks,
                                             const double* coef);

// Real roots t of the conic A x^2 + B x y + C y^2 + D x + E y + F = 0 on the line m + t s
// (coef A..F; m and s 2D). Returns 0, 1 or 2.
int KxConicLineRoots(const double* coef, const double* m, const double* s, double* roots);

// The curve offset by distance to the side of normal x tangent in the plane of normal, exactly
// through its control polygon (degree-1 curves and circular arcs); weights are kept. Null for a
// curve of another kind, a zero normal or a leg of zero length.
KxrPTR<KxgeomBSPLcrv> KxOffsetCtlPolygon(const KxgeomBSPLcrv& crv, const double* normal, double distance);

// Offset of a planar curve: exact through the control polygon where that is exact, null for
// other curves (no approximating offset is built).
KxrPTR<KxgeomBSPLcrv> KxOffsetBsplCrv(const KxgeomBSPLcrv& crv, const double* normal, double distance);

// Surface of degree (curve degree, 1): the curve in u, the curve moved by vector at v = 1, v on
// [0, 1]; kind 7.
KxrPTR<KxgeomBSPLsrf> KxExtrudeBsplCrv(const KxgeomBSPLcrv& crv, const double* vector);

// The ruled surface between two rails made compatible (KxMakeCrvsCompatible). rulingDir 1: the
// ruling runs along v (rails along u); 0: along u.
KxrPTR<KxgeomBSPLsrf> KxRuledBsplSrf(const KxgeomBSPLcrv& rail0, const KxgeomBSPLcrv& rail1, int rulingDir);

class Kxtolerances;
// Removes collapsed Bezier spans of a converted surface: a span between two knots of full
// multiplicity whose control rows all coincide (within the computational accuracy times the
// net's size, at most 1e-6) goes with its rows, the following knots moving down by its length.
// dirCode 1 cleans u, 2 both directions, other values v. srf is replaced by the cleaned surface
// when anything was removed; the number of knots removed comes back.
int KxCleanBsplSrfKnots(KxrPTR<KxgeomBSPLsrf>& srf, int dirCode, Kxtolerances& tol);

// Whether a model-space curve and a pcurve of one edge use break into C0 pieces at the same
// places (in either direction), so that readers that cut both at such breaks pair the pieces.
bool KxIgesBreaksAgreeP(const KxgeomBSPLcrv& model, const KxgeomBSPLcrv& pcurve);
