// Surfaces of revolution and quadrics as B-splines (see KxbsplREVOLVE.h).
#include "geometry/KxbsplREVOLVE.h"

#include "geometry/KxanalyFORMS.h"
#include "geometry/KxbsplARC.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxgeomPRIM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace
{

constexpr double kTwoPi = 2.0 * std::numbers::pi;

} // namespace

KxrPTR<KxgeomBSPLsrf> KxRevolveCrvToBsplSrf(const KxgeomBSPLcrv& profile, const double* A, const double* B,
                                            double a0, double a1, bool keep)
{
    // Besides bad profiles this stops infinite angles, for which the reduction loops below would
    // not end.
    if (!profile.ValidP() || !std::isfinite(a0) || !std::isfinite(a1))
        return nullptr;
    const Kxtolerances& tol = KxGetTolerances();
    double b = a1 - a0;
    // Brings the sweep into 0 .. 2 pi, turning in the positive sense: from 0 to -pi/2 becomes 3
    // pi/2. The strict test leaves an exact full turn as it is instead of reducing it to 0.
    while (b > kTwoPi)
        b -= kTwoPi;
    while (b < 0.0)
        b += kTwoPi;
    bool closedU = false;
    if (!keep && (b < 1e-5 || b > kTwoPi - 1e-5)) {
        b = kTwoPi;
        closedU = true;
    }
    if (!(b > 0.0))
        return nullptr;
    double D[3], AB[3];
    KxSubVectors(AB, B, A, 3);
    if (KxNormalize(D, AB, 3) != 0)
        return nullptr;
    // Adding 1 after the floor keeps every segment strictly below the largest angle, and a sweep
    // that is an exact multiple gets one segment more. w is the weight of a segment's middle
    // point, for example cos(pi/4) = 0.7071 for a quarter turn.
    const int k = int(std::floor(b / kKxMaxArcSegAngle)) + 1;
    const double e = b / k;
    const double w = std::cos(std::fabs(e) / 2.0);
    const int nv = profile.N(), dv = profile.Degree();
    // Segments share their end points, so k of them need 2k + 1 points in u. The net is always
    // rational in this form, which is why rows hold four doubles per point.
    KxrPTR<KxgeomBSPLsrf> srf(new KxgeomBSPLsrf(2 * k, nv, 2, dv, false, {}, closedU, profile.ClosedP(),
                                                KxgeomBSPLsrf::KIND_REVOLUTION));
    std::vector<double> bp(size_t(k) + 1);
    for (int j = 0; j < k; ++j)
        bp[size_t(j)] = a0 + j * e;
    // Set directly, so that the last knot does not carry the rounding of k * e.
    bp[size_t(k)] = a0 + b;
    KxgeomBSPLsrf::KnotEDIT(*srf, 0).Record().SetBezierKnots(bp.data(), false);
    KxgeomBSPLsrf::KnotEDIT(*srf, 1).Record().CopyKnotValues(profile.Knots());
    std::vector<double> row(size_t(2 * k + 1) * 4);
    for (int i = 0; i <= nv; ++i) {
        double P[3];
        profile.GetCtlpt(i, P);
        // The weight of the profile point. It multiplies the arc weights, as the product form of
        // the surface requires.
        const double c = profile.NonrationalP() ? 1.0 : profile.Ctlpt(i)[profile.Stride() - 1];
        double F[3], d = 0.0;
        KxPtLineDistance(A, D, P, &d, nullptr, F);
        if (d < tol.ComputationalAccuracy) {
            // A point on the axis has no radius direction, so its circle shrinks to the foot point
            // F. The weights still alternate 1, w, 1 as in the other rows; equal weights here
            // would distort the arcs between this row and its neighbours.
            for (int j = 0; j <= 2 * k; ++j) {
                const double h = (j % 2 == 0 ? 1.0 : w) * c;
                double* Q = &row[size_t(j) * 4];
                for (int m = 0; m < 3; ++m)
                    Q[m] = F[m] * h;
                Q[3] = h;
            }
        } else {
            double PF[3], DxPF[3], R[3], Y[3], S[3];
            KxSubVectors(PF, P, F, 3);
            KxCrossProduct(DxPF, D, PF);
            // Turns the radius vector by a0 about the axis. PF is perpendicular to D, so the
            // cosine and sine terms are enough. Y, a quarter turn ahead of R, completes the frame
            // of the arc.
            KxLinComb2(R, std::cos(a0), PF, std::sin(a0), DxPF, 3);
            KxCrossProduct(Y, D, R);
            KxAddVectors(S, F, R, 3);
            KxArcCtlpts(F, S, D, R, Y, e, w, k, b, row.data());
            // Scaling all four homogeneous values changes the weight and not the position: (1, 0,
            // 0, 1) times 2 is still the point (1, 0, 0).
            if (c != 1.0)
                for (double& v : row)
                    v *= c;
        }
        for (int j = 0; j <= 2 * k; ++j)
            std::memcpy(srf->Ctlpt(j, i), &row[size_t(j) * 4], 4 * sizeof(double));
    }
    const double g = tol.SameKnotTolerance;
    // A sweep this short would leave u knots hardly further apart than the knot tolerance. The
    // scaling brings the range to 10000 g, for instance by a factor of 100 for b = 100 g, and from
    // then on the u knots are no longer angles.
    if (b < 1000.0 * g) {
        KxgeomBSPLsrf::KnotEDIT(*srf, 0).Record().Scale(10000.0 * g / b);
        srf->ClearBreakpoints();
        // 1 - w is about e * e / 8, so this holds for angles below roughly 2.8e-5, where the arc
        // and its chord hardly differ. The first and last arc points then become the two ends of a
        // surface linear in u.
        if (1.0 - w < 1e-10) {
            const bool poly = profile.NonrationalP();
            const double ua = srf->Knots(0).knots[0], ub = srf->Knots(0).knots[srf->Knots(0).KnotCount() - 1];
            KxrPTR<KxgeomBSPLsrf> lin(new KxgeomBSPLsrf(1, nv, 1, dv, poly, {}, false, srf->closedV,
                                                        KxgeomBSPLsrf::KIND_LINEAR_REVOLUTION));
            const double uk[4] = {ua, ua, ub, ub};
            std::copy(uk, uk + 4, KxgeomBSPLsrf::KnotEDIT(*lin, 0).Values().begin());
            KxgeomBSPLsrf::KnotEDIT(*lin, 1).Record().CopyKnotValues(profile.Knots());
            for (int i = 0; i <= nv; ++i)
                for (int j = 0; j < 2; ++j) {
                    const double* H = srf->Ctlpt(j == 0 ? 0 : 2 * k, i);
                    double* Q = lin->Ctlpt(j, i);
                    // A profile without weights gives a net without weights, so the homogeneous
                    // values are divided out; otherwise all four are kept.
                    if (poly)
                        for (int m = 0; m < 3; ++m)
                            Q[m] = H[m] / H[3];
                    else
                        std::memcpy(Q, H, 4 * sizeof(double));
                }
            srf = lin;
        }
    }
    if (!srf->ValidP())
        return nullptr;
    return srf;
}

namespace
{

// Turns the tube circle, drawn in the plane of Xd and Z, about the axis through O. T has to be a
// unit vector in that plane for the tube to have radius r.
KxrPTR<KxgeomBSPLsrf> Torus(const double* O, const double* Z, const double* Xd, const double* T, double R,
                            double r, double u0, double u1, bool keep)
{
    double Pc[3], N2[3], S[3];
    KxVecAddScaled(Pc, O, R, Xd, 3);
    KxCrossProduct(N2, Xd, Z);
    KxVecAddScaled(S, Pc, r, T, 3);
    KxrPTR<KxgeomBSPLcrv> profile = KxBsplCircArc(Pc, S, N2, kTwoPi);
    if (!profile)
        return nullptr;
    double OZ[3];
    KxAddVectors(OZ, O, Z, 3);
    KxrPTR<KxgeomBSPLsrf> srf = KxRevolveCrvToBsplSrf(*profile, O, OZ, u0, u1, keep);
    // A tiny sweep comes back linear in u with its own kind code; it is passed on unchanged,
    // without the torus code or form.
    if (!srf || srf->kind != KxgeomBSPLsrf::KIND_REVOLUTION)
        return srf;
    srf->kind = KxgeomBSPLsrf::KIND_TORUS;
    // Z may have any non-zero length for the revolution, but the form takes a unit axis.
    double axis[3];
    KxNormalize(axis, Z, 3);
    KxAttachTorusForm(*srf, O, axis, R, r);
    return srf;
}

} // namespace

KxrPTR<KxgeomBSPLsrf> KxTorusBsplSrf(const double* O, const double* Z, const double* Xd, const double* T,
                                     double R, double r)
{
    return Torus(O, Z, Xd, T, R, r, 0.0, kTwoPi, false);
}

KxrPTR<KxgeomBSPLsrf> KxTorusBsplSrfRange(const double* O, const double* Z, const double* Xd, const double* T,
                                          double R, double r, double u0, double u1)
{
    // With keep set, even a range of a full turn is not marked closed in u.
    return Torus(O, Z, Xd, T, R, r, u0, u1, true);
}

void KxAxialRange(const KxgeomBOX& box, const double* O, const double* D, bool useBoxZ, bool farBoxRule,
                  double* range)
{
    if (useBoxZ) {
        range[0] = box.min[2];
        range[1] = box.max[2];
    } else {
        box.AxisRange(range, O, D);
    }
    const double c = range[0], d = range[1];
    // An empty or zero-length range goes back as it is; the builders below widen it with
    // KxMinAxialRange.
    if (!(c < d))
        return;
    double grow = 0.05 * (d - c);
    const double s = box.MaxSide(), m = box.MaxAbsCoord();
    // The first test keeps a box without size out of the division. At a ratio of 1e10 the growth
    // is 0.5 * 100 = 50 lengths at each end, against 0.05 of a length normally: a range of 0 .. 10
    // becomes -0.5 .. 10.5.
    if (farBoxRule && s > DBL_MIN && m / s > 1e6)
        grow = 0.5 * std::pow(m / s, 0.2) * (d - c);
    range[0] -= grow;
    range[1] += grow;
}

void KxMinAxialRange(double* range)
{
    const double g = KxGetTolerances().SameKnotTolerance;
    // An inverted range has no usable position, so it is replaced by one about 0. A short one
    // keeps its centre: a length of 40 g becomes 140 g.
    if (range[0] > range[1]) {
        range[0] = -50.0 * g;
        range[1] = 50.0 * g;
    } else if (range[1] - range[0] < 100.0 * g) {
        range[0] -= 50.0 * g;
        range[1] += 50.0 * g;
    }
}

bool KxConeProfileEnds(double r0, double alpha, const double* O, const double* D, const double* Rd,
                       const KxgeomBOX& box, bool useBoxZ, double* P0, double* P1)
{
    double range[2];
    KxAxialRange(box, O, D, useBoxZ, true, range);
    const double t = std::tan(alpha);
    if (t == 0.0 || !std::isfinite(t))
        return false;
    const double c = range[0], d = range[1];
    // Signed radii at the two ends. Opposite signs mean the apex lies strictly between them; a
    // radius of exactly 0 needs no cut, as that end already is the apex.
    const double rc = t * c + r0, rd = t * d + r0;
    auto rim = [&](double z, double r, double* out) {
        for (int m = 0; m < 3; ++m)
            out[m] = O[m] + z * D[m] + std::fabs(r) * Rd[m];
    };
    if (rc * rd < 0.0) {
        double apex[3];
        KxVecAddScaled(apex, O, -r0 / t, D, 3);
        // Keeps the side of the apex with the larger rim, the upper one on a tie. For r0 = 1,
        // tan(alpha) = 0.5 and range -4 .. 2 the radii are -1 and 2, the apex lies at -2, and the
        // profile runs from there to 2. In both branches P0 stays the end with the lower axial
        // coordinate.
        if (std::fabs(rd) >= std::fabs(rc)) {
            std::memcpy(P0, apex, sizeof apex);
            rim(d, rd, P1);
        } else {
            rim(c, rc, P0);
            std::memcpy(P1, apex, sizeof apex);
        }
        return true;
    }
    rim(c, rc, P0);
    rim(d, rd, P1);
    return true;
}

void KxAttachCylinderForm(KxgeomBSPLsrf& srf, const double* O, const double* D, double rho)
{
    KxrPTR<KxanalySRF> form;
    if (rho <= kKxMaxAnalyRadius) {
        auto* cyl = new KxcirCYLINDER;
        // form owns the object from here on; the raw pointer only serves to fill in its fields.
        form.reset(cyl);
        cyl->flag = 0;
        std::memcpy(cyl->axisPt, O, 3 * sizeof(double));
        std::memcpy(cyl->axis, D, 3 * sizeof(double));
        cyl->radius = rho;
        cyl->circDir = 0;
        cyl->reversed = true;
    }
    // Beyond the limit form is still null, and the call records that recognition has been done
    // with no result.
    srf.SetAnalySrf(form, true);
}

void KxAttachConeForm(KxgeomBSPLsrf& srf, double r0, double alpha, const double* O, const double* D)
{
    KxrPTR<KxanalySRF> form;
    if (r0 <= kKxMaxAnalyRadius && alpha <= kKxMaxConeHalfAngle) {
        auto* cone = new KxcirCONE;
        form.reset(cone);
        cone->flag = 0;
        std::memcpy(cone->basePt, O, 3 * sizeof(double));
        cone->radius = r0;
        cone->halfAngle = alpha;
        // For a positive alpha the radius grows along D, so the stored axis, its opposite, points
        // towards the apex.
        KxScaleVector(cone->axis, -1.0, D, 3);
        cone->circDir = 0;
        cone->reversed = true;
        cone->axisKept = true;
        cone->LimitApexDist();
    }
    srf.SetAnalySrf(form, true);
}

void KxAttachSphereForm(KxgeomBSPLsrf& srf, const double* C, const double* D, double rho)
{
    KxrPTR<KxanalySRF> form;
    if (rho <= kKxMaxAnalyRadius) {
        auto* sph = new Kxsphere;
        form.reset(sph);
        sph->flag = 0;
        std::memcpy(sph->centre, C, 3 * sizeof(double));
        sph->radius = rho;
        std::memcpy(sph->axis, D, 3 * sizeof(double));
        sph->circDir = 0;
        sph->reversed = true;
    }
    srf.SetAnalySrf(form, true);
}

void KxAttachTorusForm(KxgeomBSPLsrf& srf, const double* C, const double* D, double R, double r)
{
    KxrPTR<KxanalySRF> form;
    // The first ratio test keeps a major radius near 0 out of the division. With R = 100 a tube of
    // radius 0.2 (ratio 0.002) gets a form, one of 0.05 (ratio 0.0005) does not.
    if (R <= kKxMaxAnalyRadius && r <= kKxMaxAnalyRadius &&
        (std::fabs(R) <= 1e-10 || std::fabs(r / R) >= 0.001)) {
        auto* t = new Kxtorus;
        form.reset(t);
        t->flag = 0;
        std::memcpy(t->centre, C, 3 * sizeof(double));
        std::memcpy(t->axis, D, 3 * sizeof(double));
        t->majorRadius = R;
        t->minorRadius = r;
        t->circDir = 0;
        t->sense = true;
    }
    srf.SetAnalySrf(form, true);
}

KxrPTR<KxgeomBSPLsrf> KxRevolveSegInRange(const double* P0, const double* P1, const double* O,
                                          const double* D, double u0, double u1, bool keep,
                                          const double* range, int kind)
{
    KxrPTR<KxgeomBSPLcrv> profile = KxBsplLineSeg(P0, P1, 1, 3);
    if (!profile)
        return nullptr;
    double OD[3];
    KxAddVectors(OD, O, D, 3);
    KxrPTR<KxgeomBSPLsrf> srf = KxRevolveCrvToBsplSrf(*profile, O, OD, u0, u1, keep);
    if (!srf)
        return nullptr;
    // Only a true revolution takes the requested code. The linear variant keeps its own, by which
    // the callers see that no analytic form is to be attached.
    if (srf->kind == KxgeomBSPLsrf::KIND_REVOLUTION)
        srf->kind = kind;
    // The line is linear in v, so mapping its ends onto range makes v run evenly along the
    // profile. P0 must belong to range[0], and range must increase.
    srf->Reparam(1, range[0], range[1]);
    srf->ClearBreakpoints();
    return srf;
}

KxrPTR<KxgeomBSPLsrf> KxConeBsplSrfRange(double r0, double alpha, const double* O, const double* D,
                                         const double* Rd, double u0, double u1, const KxgeomBOX& box,
                                         bool useBoxZ)
{
    double P0[3], P1[3];
    if (!KxConeProfileEnds(r0, alpha, O, D, Rd, box, useBoxZ, P0, P1))
        return nullptr;
    double range[2];
    // The axial range is measured from the profile ends, not taken from the box, because a cut at
    // the apex may have moved one of them. The widening that follows affects only the v knots, as
    // P0 and P1 are already set.
    KxPtLineDistance(O, D, P0, nullptr, &range[0], nullptr);
    KxPtLineDistance(O, D, P1, nullptr, &range[1], nullptr);
    KxMinAxialRange(range);
    KxrPTR<KxgeomBSPLsrf> srf =
        KxRevolveSegInRange(P0, P1, O, D, u0, u1, true, range, KxgeomBSPLsrf::KIND_CONE);
    if (srf && srf->kind == KxgeomBSPLsrf::KIND_CONE)
        KxAttachConeForm(*srf, r0, alpha, O, D);
    return srf;
}

void KxCylProfileEnds(double rho, const double* O, const double* D, const double* Rd, const double* range,
                      double* P0, double* P1)
{
    for (int m = 0; m < 3; ++m) {
        P0[m] = O[m] + range[0] * D[m] + rho * Rd[m];
        P1[m] = O[m] + range[1] * D[m] + rho * Rd[m];
    }
}

KxrPTR<KxgeomBSPLsrf> KxCylBsplSrfRange(double rho, const double* O, const double* D, const double* Rd,
                                        double u0, double u1, const KxgeomBOX& box, bool useBoxZ)
{
    double range[2];
    KxAxialRange(box, O, D, useBoxZ, false, range);
    // Widened before the ends are computed, so that the points and the v knots agree and v remains
    // the axial coordinate.
    KxMinAxialRange(range);
    double P0[3], P1[3];
    KxCylProfileEnds(rho, O, D, Rd, range, P0, P1);
    KxrPTR<KxgeomBSPLsrf> srf =
        KxRevolveSegInRange(P0, P1, O, D, u0, u1, true, range, KxgeomBSPLsrf::KIND_CYLINDER);
    if (srf && srf->kind == KxgeomBSPLsrf::KIND_CYLINDER)
        KxAttachCylinderForm(*srf, O, D, rho);
    return srf;
}

KxrPTR<KxgeomBSPLsrf> KxRevolveLineFull(const double* O, const double* D, const double* P0, const double* P1)
{
    double u[3], d[3];
    KxSubVectors(d, P1, P0, 3);
    if (KxNormalize(u, d, 3) != 0)
        return nullptr;
    KxrPTR<KxgeomBSPLcrv> seg = KxBsplLineSeg(P0, P1, 1, 3);
    if (!seg)
        return nullptr;
    double OD[3];
    KxAddVectors(OD, O, D, 3);
    KxrPTR<KxgeomBSPLsrf> srf = KxRevolveCrvToBsplSrf(*seg, O, OD, 0.0, kTwoPi, false);
    if (srf && srf->kind == KxgeomBSPLsrf::KIND_REVOLUTION) {
        // The inner fabs lets a segment running against D count as parallel too. D must be a unit
        // vector for the comparison with 1 to hold.
        const bool parallel =
            std::fabs(std::fabs(KxDotProduct(u, D, 3)) - 1.0) < KxGetTolerances().ComputationalAccuracy;
        srf->kind = parallel ? KxgeomBSPLsrf::KIND_CYLINDER : KxgeomBSPLsrf::KIND_CONE;
    }
    return srf;
}
