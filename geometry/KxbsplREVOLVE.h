// Surfaces of revolution as exact B-splines: a profile curve turned about an
// axis, every control point swept along a rational quadratic circular arc; on
// it tori, cones and cylinders bounded by a box, and the full turn of a segment.
//
// u is the angle of revolution (degree 2, rational, the knots are angles), v
// the profile's parameter. Results are new surfaces held by a KxrPTR, or null.
// The builders set the kind code and, within the size limits, attach the exact
// analytic form (origin code 0, circular direction u); beyond the limits the
// recognition state is set with no form.
#pragma once

#include "foundation/KxrCOUNT.h"

class KxgeomBOX;
class KxgeomBSPLcrv;
class KxgeomBSPLsrf;

// Largest radius that gets an analytic form.
inline constexpr double kKxMaxAnalyRadius = 50000.0;
// Largest half angle of a cone that gets an analytic form (84 degrees).
inline constexpr double kKxMaxConeHalfAngle = 1.4660765716752369;

// The profile turned about the axis through A towards B from angle a0 to a1.
// Without keep, a sweep within 1e-5 of nothing or of a full turn becomes a
// closed full turn. Kind 6, or 7 for a tiny sweep made linear in u. Null for a
// profile that fails the validity check, a zero axis, or equal angles with keep.
KxrPTR<KxgeomBSPLsrf> KxRevolveCrvToBsplSrf(const KxgeomBSPLcrv& profile, const double* A, const double* B,
                                            double a0, double a1, bool keep);
// Full torus (kind 5) about O and Z, tube centred at O + R Xd starting towards T.
KxrPTR<KxgeomBSPLsrf> KxTorusBsplSrf(const double* O, const double* Z, const double* Xd, const double* T,
                                     double R, double r);
// The same over the revolution angles [u0, u1].
KxrPTR<KxgeomBSPLsrf> KxTorusBsplSrfRange(const double* O, const double* Z, const double* Xd, const double* T,
                                          double R, double r, double u0, double u1);
// Axial range [c, d] of the box along (O, D), its z range with useBoxZ (the box
// in the axis' own frame), grown by 5% of its length at each end, or by half of
// (largest coordinate / largest side)^0.2 of it for a box far from the origin
// (farBoxRule, ratio above 1e6).
void KxAxialRange(const KxgeomBOX& box, const double* O, const double* D, bool useBoxZ, bool farBoxRule,
                  double* range);
// The shortest axial range: [a, b] with a > b becomes [-50 g, 50 g], one
// shorter than 100 g grows by 50 g at each end (g the knot tolerance).
void KxMinAxialRange(double* range);
// Ends of the straight profile of a cone over the box's axial extent, cut at
// the apex when the range contains it; false when tan(alpha) is 0.
bool KxConeProfileEnds(double r0, double alpha, const double* O, const double* D, const double* Rd,
                       const KxgeomBOX& box, bool useBoxZ, double* P0, double* P1);
// Ends of a cylinder's straight profile over the axial range: O + range D + rho Rd.
void KxCylProfileEnds(double rho, const double* O, const double* D, const double* Rd, const double* range,
                      double* P0, double* P1);
// Cone (kind 3) over [u0, u1], v the axial coordinate from O.
KxrPTR<KxgeomBSPLsrf> KxConeBsplSrfRange(double r0, double alpha, const double* O, const double* D,
                                         const double* Rd, double u0, double u1, const KxgeomBOX& box,
                                         bool useBoxZ);
// Cylinder (kind 2) over [u0, u1], v the axial coordinate from O.
KxrPTR<KxgeomBSPLsrf> KxCylBsplSrfRange(double rho, const double* O, const double* D, const double* Rd,
                                        double u0, double u1, const KxgeomBOX& box, bool useBoxZ);
// Builders' forms: each sets the recognition state and attaches the exact form
// (origin code 0, circular direction u) when the size and angle limits allow.
void KxAttachCylinderForm(KxgeomBSPLsrf& srf, const double* O, const double* D, double rho);
void KxAttachConeForm(KxgeomBSPLsrf& srf, double r0, double alpha, const double* O, const double* D);
void KxAttachSphereForm(KxgeomBSPLsrf& srf, const double* C, const double* D, double rho);
// A torus about the unit axis D through C; none when a radius is too large or the tube too thin.
void KxAttachTorusForm(KxgeomBSPLsrf& srf, const double* C, const double* D, double R, double r);
// The profile segment P0 P1 turned about (O, D) over [u0, u1] (keep: no snap to
// a full turn), the v knots mapped onto range; kind 6 becomes `kind`. Null when
// the segment or the revolution fails.
KxrPTR<KxgeomBSPLsrf> KxRevolveSegInRange(const double* P0, const double* P1, const double* O,
                                          const double* D, double u0, double u1, bool keep,
                                          const double* range, int kind);
// Full turn of the segment P0 P1 about (O, D): kind 2 when parallel to the
// axis, else 3; no analytic form. Null for a zero-length segment.
KxrPTR<KxgeomBSPLsrf> KxRevolveLineFull(const double* O, const double* D, const double* P0, const double* P1);
