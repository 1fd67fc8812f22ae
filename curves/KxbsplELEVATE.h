// Degree elevation of curves and surfaces.
//
// The result describes the same point set with the same parameterisation:
// raising the degree of a clamped B-spline by k raises the multiplicity of
// every distinct knot value (ends included) by k. Rational objects are raised
// in homogeneous space, which keeps them exact.
//
// The elevated control points are the unique ones of the finer spline space
// that reproduce the object: they are found by collocation at the Greville
// points of the new knot vector (a banded, totally positive system solved
// without pivoting), one factorisation shared by every row of a net.
//
// Results are new objects with reference count 0; the sources are only read.
#pragma once

class KxgeomBSPLcrv;
class KxgeomBSPLsrf;

// New curve of degree t equal to crv (form and flags kept); a copy when the
// degree is already t or more. A curve whose ends are not clamped is clamped
// first. Throws std::invalid_argument when t exceeds the basis limit.
KxgeomBSPLcrv* KxElevateDegree(const KxgeomBSPLcrv& crv, int t);
// New surface of degree t in direction dir (0 u, 1 v); an offset surface stays
// one with its distance, a recognised analytic form is cloned; a clone when the
// degree is already t or more.
KxgeomBSPLsrf* KxElevateDegree(const KxgeomBSPLsrf& srf, int dir, int t);
