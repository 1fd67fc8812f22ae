// Curves into a plane frame's 2D coordinates and into a planar surface's parameters.
#include "geometry/KxplanePCRV.h"

#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

KxrPTR<KxgeomBSPLcrv> KxProjectCrvToPlane2D(const KxgeomBSPLcrv& crv, const KxsecFRAME& frame, double& maxOff,
                                            const KxsecSCALE& scale, double accuracy)
{
    double nz[3];
    KxCrossProduct(nz, frame.x, frame.y);
    const double nzLen = KxVecLength(nz, 3);
    if (nzLen > 0.0)
        KxScaleVector(nz, 1.0 / nzLen, nz, 3);
    const double xy = KxDotProduct(frame.x, frame.y, 3);
    const double f = std::fabs(xy) > accuracy ? xy : 0.0;
    const bool rational = !crv.NonrationalP();
    const int n = crv.N(), degree = crv.Degree();
    const bool unitScales = std::fabs(scale.su - 1.0) <= accuracy && std::fabs(scale.sv - 1.0) <= accuracy;
    const bool keepForm = crv.form == KxgeomBSPLcrv::FORM_POINT || crv.form == KxgeomBSPLcrv::FORM_SEGMENT ||
                          (f == 0.0 && unitScales);
    auto c = KxMakeRef<KxgeomBSPLcrv>(n, degree, !rational, true, std::vector<double>{},
                                      keepForm ? crv.form : KxgeomBSPLcrv::FORM_GENERAL);
    std::copy_n(crv.Knots().knots, n + degree + 2, KxgeomBSPLcrv::KnotEDIT(*c).Values().begin());
    maxOff = 0.0;
    for (int i = 0; i <= n; ++i) {
        // Homogeneous: R = P - w O, its coordinates along the axes keep the weight.
        const double* h = crv.Ctlpt(i);
        const double w = rational ? h[crv.Dim()] : 1.0;
        double r[3] = {0, 0, 0};
        for (int k = 0; k < crv.Dim(); ++k)
            r[k] = h[k];
        KxAddScaled(r, -w, frame.origin, 3);
        maxOff = std::max(maxOff, std::fabs(KxDotProduct(r, nz, 3)) / w);
        const double a = KxDotProduct(r, frame.x, 3), b = KxDotProduct(r, frame.y, 3);
        double* q = c->Ctlpt(i);
        q[0] = (a - f * b) * scale.su + w * scale.ou;
        q[1] = (b - f * a) * scale.sv + w * scale.ov;
        if (rational)
            q[2] = w;
    }
    return c;
}

void KxSrfCornerSides(const KxgeomBSPLsrf& srf, double* corner, double* u, double* v)
{
    double P10[3], P01[3];
    srf.GetCtlpt(0, 0, corner);
    srf.GetCtlpt(srf.Knots(0).n, 0, P10);
    srf.GetCtlpt(0, srf.Knots(1).n, P01);
    KxSubVectors(u, P10, corner, 3);
    KxSubVectors(v, P01, corner, 3);
}

KxrPTR<KxgeomBSPLcrv> KxProjectCrvToPlanarSrf(const KxgeomBSPLcrv& crv, const KxgeomBSPLsrf& srf,
                                              const Kxtolerances& tol, double& maxOff)
{
    maxOff = 0.0;
    double P00[3], U[3], V[3];
    KxSrfCornerSides(srf, P00, U, V);
    const double lu = KxVecLength(U, 3), lv = KxVecLength(V, 3);
    // 100 x the smallest normal double: sides shorter than that have no direction.
    constexpr double kNoLength = 100.0 * DBL_MIN;
    if (lu < kNoLength && lv < kNoLength)
        return nullptr;
    KxsecFRAME frame;
    std::copy_n(P00, 3, frame.origin);
    KxScaleVector(frame.x, lu > 0.0 ? 1.0 / lu : 0.0, U, 3);
    KxScaleVector(frame.y, lv > 0.0 ? 1.0 / lv : 0.0, V, 3);
    const double u0 = srf.RangeStart(0), u1 = srf.RangeEnd(0);
    const double v0 = srf.RangeStart(1), v1 = srf.RangeEnd(1);
    KxsecSCALE scale{lu > 0.0 ? (u1 - u0) / lu : 0.0, lv > 0.0 ? (v1 - v0) / lv : 0.0, u0, v0};
    const double accuracy = tol.ComputationalAccuracy;
    const double c = KxDotProduct(frame.x, frame.y, 3);
    if (std::fabs(c) > accuracy) {
        // Oblique sides: the coordinates along them, which need the sides apart.
        const double s = 1.0 - c * c;
        if (!(s > 0.0))
            return nullptr;
        scale.su /= s;
        scale.sv /= s;
    }
    KxrPTR<KxgeomBSPLcrv> out = KxProjectCrvToPlane2D(crv, frame, maxOff, scale, accuracy);
    // The ends inside the parameter rectangle (the weight of a rational end kept).
    const bool rational = !out->NonrationalP();
    for (int i : {0, out->N()}) {
        double* q = out->Ctlpt(i);
        const double w = rational ? q[2] : 1.0;
        q[0] = std::clamp(q[0] / w, u0, u1) * w;
        q[1] = std::clamp(q[1] / w, v0, v1) * w;
    }
    return out;
}
