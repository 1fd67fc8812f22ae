// Analytic surfaces as bounded B-splines (see KxanalyBOUNDED.h).
#include "geometry/KxanalyBOUNDED.h"

#include "geometry/KxanalyFORMS.h"
#include "geometry/KxbsplARC.h"
#include "geometry/KxbsplREVOLVE.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxgeomPRIM.h"
#include "foundation/KxvecMATH.h"

#include <cmath>
#include <cstring>
#include <numbers>

KxrPTR<KxgeomBSPLsrf> KxCylBsplSrf(double rho, const double* O, const double* D, const double* R,
                                   const KxgeomBOX& box, bool useBoxZ)
{
    double range[2];
    // The axial range has to be settled first, since both the profile ends and the later v range
    // are taken from it.
    KxAxialRange(box, O, D, useBoxZ, true, range);
    KxMinAxialRange(range);
    double P0[3], P1[3];
    KxCylProfileEnds(rho, O, D, R, range, P0, P1);
    KxrPTR<KxgeomBSPLsrf> srf = KxRevolveLineFull(O, D, P0, P1);
    if (!srf)
        return nullptr;
    srf->Reparam(1, range[0], range[1]);
    // Follows the change of the v range, because breakpoints are derived from the knots.
    srf->ClearBreakpoints();
    // The form is attached only if the revolution itself was classified as a cylinder. Otherwise
    // the surface is still returned, just without the form.
    if (srf->kind == KxgeomBSPLsrf::KIND_CYLINDER)
        KxAttachCylinderForm(*srf, O, D, rho);
    return srf;
}

KxrPTR<KxgeomBSPLsrf> KxConeBsplSrf(double r0, double alpha, const double* O, const double* D,
                                    const double* R, const KxgeomBOX& box, bool useBoxZ)
{
    double P0[3], P1[3];
    if (!KxConeProfileEnds(r0, alpha, O, D, R, box, useBoxZ, P0, P1))
        return nullptr;
    KxrPTR<KxgeomBSPLsrf> srf = KxRevolveLineFull(O, D, P0, P1);
    if (!srf)
        return nullptr;
    if (srf->kind == KxgeomBSPLsrf::KIND_CONE)
        KxAttachConeForm(*srf, r0, alpha, O, D);
    // Here the profile ends come first and the v range is measured back from them along the axis,
    // the reverse of the cylinder, whose ends are computed from the range.
    double range[2];
    KxPtLineDistance(O, D, P0, nullptr, &range[0], nullptr);
    KxPtLineDistance(O, D, P1, nullptr, &range[1], nullptr);
    KxMinAxialRange(range);
    srf->Reparam(1, range[0], range[1]);
    srf->ClearBreakpoints();
    return srf;
}

namespace
{

// Shared by both sphere functions: builds the meridian as an arc from S to N about C and revolves
// it about the axis through C along D, from u0 to u1.
KxrPTR<KxgeomBSPLsrf> Sphere(const double* C, const double* D, const double* R, double rho, double u0,
                             double u1, bool keep, const double* S, const double* N, Kxtolerances& tol)
{
    double w[3];
    // For a full meridian S, C and N lie on one line and do not fix a plane. R x D supplies the
    // normal, and its sense takes the arc from the -D pole through C + rho R to the +D pole.
    KxCrossProduct(w, R, D);
    KxrPTR<KxgeomBSPLcrv> meridian = KxBsplArc3Pt(C, S, N, false, tol, w);
    if (!meridian)
        return nullptr;
    double CD[3];
    // The axis is passed as two points, C and C + D.
    KxAddVectors(CD, C, D, 3);
    KxrPTR<KxgeomBSPLsrf> srf = KxRevolveCrvToBsplSrf(*meridian, C, CD, u0, u1, keep);
    if (!srf)
        return nullptr;
    // The revolution only knows a general profile, so the sphere kind is set here, and only where
    // no other kind was found.
    if (srf->kind == KxgeomBSPLsrf::KIND_REVOLUTION) {
        srf->kind = KxgeomBSPLsrf::KIND_SPHERE;
        KxAttachSphereForm(*srf, C, D, rho);
    }
    return srf;
}

} // namespace

KxrPTR<KxgeomBSPLsrf> KxSphereBsplSrf(const double* C, const double* D, const double* R, double rho,
                                      Kxtolerances& tol)
{
    double S[3], N[3];
    KxVecAddScaled(S, C, -rho, D, 3);
    KxVecAddScaled(N, C, rho, D, 3);
    return Sphere(C, D, R, rho, 0.0, 2.0 * std::numbers::pi, false, S, N, tol);
}

KxrPTR<KxgeomBSPLsrf> KxSphereBsplSrfRange(const double* C, const double* D, const double* R, double rho,
                                           double u0, double u1, double a0, double a1, Kxtolerances& tol)
{
    double S[3], N[3];
    if (a0 > a1) {
        KxVecAddScaled(S, C, -rho, D, 3);
        KxVecAddScaled(N, C, rho, D, 3);
    } else {
        // Colatitude is measured from +D, so the larger angle a1 gives the start S and the profile
        // runs towards +D as in the full sphere. With a0 = 0 and a1 = pi/2, N is the pole C + rho
        // D and S the equator point C + rho R.
        for (int m = 0; m < 3; ++m) {
            S[m] = C[m] + rho * (std::cos(a1) * D[m] + std::sin(a1) * R[m]);
            N[m] = C[m] + rho * (std::cos(a0) * D[m] + std::sin(a0) * R[m]);
        }
    }
    return Sphere(C, D, R, rho, u0, u1, true, S, N, tol);
}
