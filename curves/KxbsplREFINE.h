// Knot insertion and refinement: a B-spline turned into an equal one over a
// finer knot vector, and clamping of a curve or net at two parameters.
//
// Control points are consecutive groups of `stride` doubles. A surface net is
// refined as a set of rows: in u each of the nv + 1 rows of constant v is a
// curve, in v each of the nu + 1 columns is one. Direction flag of the row
// routines:
//   -1  one row (a curve, refinement)        step along = stride
//    0  rows of a net in u / a curve clamp   step along = stride, row step = stride (n + 1)
//    1  rows of a net in v                   step along = stride x rows, row step = stride
//
// Old knots are recognised by exact equality: a new knot vector must hold
// every old knot value bit for bit (build it from the old one). Nothing here
// changes the shape; every result describes the same geometry within rounding.
//
// The operations on curves and surfaces return new objects with reference
// count 0; the sources are only read (they may be shared with other threads).
#pragma once

#include <cstddef>

class KxbsplKNOTS;
class KxgeomBSPLcrv;
class KxgeomBSPLsrf;

// Called with the old record `from`; `to` already holds the new knot vector and
// its n, dst has room for the new points of every row. Computes dst.
void KxRefineCtlpts(const KxbsplKNOTS& from, const KxbsplKNOTS& to, const double* src, double* dst,
                    int stride, int rows, int dirFlag) noexcept;

// Copies the part of the old points that covers [a, b] into dst and clamps
// both ends there; `to` holds the new n and the knots copied from old index
// m - p - 1, m being the first old knot after those that coincide with a.
// ma, mb: multiplicities of a and b. srcStep: the step between source rows
// (flag 0) or between source points along the direction (flag 1).
void KxClampRange(const KxbsplKNOTS& from, double a, double b, int m, KxbsplKNOTS& to, int ma, int mb,
                  const double* src, double* dst, int stride, int rows, std::ptrdiff_t srcStep,
                  int dirFlag) noexcept;

// Mirrors the knot vector and reverses each of `rows` rows of n + 1
// consecutive points (row step (n + 1) x stride).
void KxReverseDir(KxbsplKNOTS& knots, double* ctlpts, int stride, int rows) noexcept;

// The curve with `count` sorted values inserted; values that would raise a
// multiplicity above the degree are dropped.
KxgeomBSPLcrv* KxInsertKnots(const KxgeomBSPLcrv& crv, int count, const double* values);
// The curve over the target vector (it must contain the curve's knots in
// order, within the knot tolerance), or a copy when nothing is missing.
KxgeomBSPLcrv* KxRefineToKnots(const KxgeomBSPLcrv& crv, int count, const double* target);
// The curve on [knots[i0], knots[i1]], clamped at both ends.
KxgeomBSPLcrv* KxClampedBetween(const KxgeomBSPLcrv& crv, int i0, int i1);

// The surface with values inserted in direction dir (0 u, 1 v); an offset
// surface stays one with its distance; a recognised analytic form is cloned.
KxgeomBSPLsrf* KxInsertKnots(const KxgeomBSPLsrf& srf, int dir, int count, const double* values);
// As the curve form, in one direction; a clone when nothing is missing.
KxgeomBSPLsrf* KxRefineToKnots(const KxgeomBSPLsrf& srf, int dir, int count, const double* target);
