// How strongly the surfaces of a transmit file bend along a direction: from their own radii for the
// analytic kinds, from the section's or profile's curvature for swept and spun surfaces, from the
// model surface for B-surfaces.
#include "translators/xt/KxxtSURFACE.h"

#include "foundation/KxgeomPRIM.h"
#include "foundation/KxvecMATH.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxsrfNORMAL.h"
#include "import/KximportFACE.h"
#include "translators/xt/KxxtCODES.h"
#include "translators/xt/KxxtCURVE.h"
#include "translators/xt/KxxtENTITY.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{

// Offsets of offsets are followed as deep as their conversion follows them.
constexpr int kMaxBendOffsetDepth = 8;

// The minimum size of the tolerance set: below it a radius counts as none.
constexpr double kTinyRadius = 1e-10;

double NormalCurvatureAt(const KxxtSURFACE& s, const double uv[2], const double* d, int depth)
{
    const double u = uv[0], v = uv[1];
    if (!std::isfinite(u) || !std::isfinite(v))
        return 1.0;
    const double cu = std::cos(u), su = std::sin(u), cv = std::cos(v), sv = std::sin(v);
    switch (s.TypeCode()) {
    case kXtPlane:
        return 0.0;
    case kXtCylinder:
    case kXtCone:
    case kXtSphere:
    case kXtTorus: {
        KximportANALYTIC form;
        if (!KxXtAnalyticForm(s, form))
            return 1.0;
        const double *x = form.frame.xAxis, *y = form.frame.yAxis, *A = form.frame.zAxis;
        double tu[3], tv[3];
        for (int i = 0; i < 3; ++i) {
            tu[i] = -su * x[i] + cu * y[i];
            tv[i] = -sv * cu * x[i] - sv * su * y[i] + cv * A[i];
        }
        const double du = std::fabs(KxDotProduct(tu, d, 3));
        switch (s.TypeCode()) {
        case kXtCylinder:
            return du / form.radius;
        case kXtCone: {
            const double rho = form.radius + v * std::tan(form.halfAngle);
            return rho < kTinyRadius ? 0.0 : du / rho;
        }
        case kXtSphere:
            return 1.0 / form.radius;
        default: {
            const auto& t = static_cast<const KxxtTORUS&>(s);
            const double r = t.minorRadius, rho = t.majorRadius + r * cv;
            const double dv = std::fabs(KxDotProduct(tv, d, 3));
            if (std::fabs(rho) < kTinyRadius)
                return du > kTinyRadius ? 0.0 : dv / r;
            return std::fabs(du / rho + dv / r);
        }
        }
    }
    case kXtSwept: {
        // The section's curvature in the part of d along the section.
        const auto& sw = static_cast<const KxxtSWEPT&>(s);
        double e[9];
        if (!sw.section.node || !KxXtSurfaceEvalDerivs(s, uv, e))
            return 1.0;
        const double len = KxVecLength(e + 3, 3);
        if (len < 1e-8)
            return 0.0;
        const double kappa = KxXtCurveCurvature(*sw.section.node, u);
        return std::fabs(kappa * KxDotProduct(e + 3, d, 3) / len);
    }
    case kXtSpun: {
        // The profile's curvature along the profile, the turn about the axis across it.
        const auto& sp = static_cast<const KxxtSPUN&>(s);
        double e[9], p[6], A[3], x[3];
        std::copy(sp.axis.begin(), sp.axis.end(), A);
        std::copy(sp.xAxis.begin(), sp.xAxis.end(), x);
        if (!sp.profile.node || KxNormalize(A, A, 3) != 0 || !KxXtSurfaceEvalDerivs(s, uv, e) ||
            !KxXtCurveEvalPtTan(*sp.profile.node, u, p))
            return 1.0;
        const double len = KxVecLength(e + 3, 3);
        if (len < 1e-8)
            return 0.0;
        const double m = KxXtCurveCurvature(*sp.profile.node, u) * std::fabs(KxDotProduct(e + 3, d, 3)) / len;
        // x made square to the axis.
        KxAddScaled(x, -KxDotProduct(x, A, 3), A, 3);
        if (KxNormalize(x, x, 3) != 0)
            return 1.0;
        double Ax[3], tv[3];
        KxCrossProduct(Ax, A, x);
        for (int i = 0; i < 3; ++i)
            tv[i] = -sv * x[i] + cv * Ax[i];
        double h = 0.0;
        KxPtLineDistance(sp.base.data(), A, p, &h, nullptr, nullptr);
        const double dv = std::fabs(KxDotProduct(tv, d, 3));
        if (h < kTinyRadius)
            return dv > kTinyRadius ? 0.0 : std::fabs(m);
        return std::fabs(dv / h + m);
    }
    case kXtOffset: {
        const auto& o = static_cast<const KxxtOFFSET&>(s);
        if (!o.surface.node || depth >= kMaxBendOffsetDepth)
            return 1.0;
        const double k = NormalCurvatureAt(*o.surface.node, uv, d, depth + 1);
        return k < kTinyRadius ? k : 1.0 / (std::fabs(1.0 / k) + std::fabs(o.offset));
    }
    case kXtBsurface: {
        // Only a model surface already made: this query makes none.
        double at[2], der[18], k = 0.0;
        const KxgeomBSPLsrf* srf = KxXtKeptModelSrf(s, uv, at);
        if (!srf)
            return 0.0;
        if (srf->EvalDerivs(at[0], at[1], 2, der, nullptr, false) == 0 &&
            KxSrfNormalCurvature(der, d, k) == 0)
            return std::fabs(k);
        const double size = srf->CtlptBoxSize();
        return size > 0.0 ? 1.0 / size : 1.0;
    }
    case kXtBlend: {
        const double r = std::fabs(static_cast<const KxxtBLENDedge&>(s).range[0]);
        return r < kTinyRadius ? DBL_MAX : 1.0 / r;
    }
    default:
        return 1.0;
    }
}

} // namespace

double KxXtSurfaceNormalCurvature(const KxxtSURFACE& s, const double uv[2], const double dir[3])
{
    return NormalCurvatureAt(s, uv, dir, 0);
}
