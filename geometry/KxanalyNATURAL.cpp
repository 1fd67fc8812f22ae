// The reference direction and the natural normal side of the rotational forms.
#include "geometry/KxanalyNATURAL.h"

#include "foundation/KxvecMATH.h"
#include "geometry/KxanalyFORMS.h"
#include "geometry/KxanalySWEEP.h"
#include "geometry/KxgeomBSPLsrf.h"

#include <cmath>

namespace
{

// The component of p - from square to the axis through from along a.
void RadialPart(const double* p, const double* from, const double* a, double* out)
{
    double d[3], t = 0;
    for (int i = 0; i < 3; ++i) {
        d[i] = p[i] - from[i];
        t += d[i] * a[i];
    }
    for (int i = 0; i < 3; ++i)
        out[i] = d[i] - t * a[i];
}

} // namespace

void KxAnalyRefDir(int circDir, const double* axisPt, const double* axis, const KxgeomBSPLsrf& srf,
                   double* out)
{
    if (circDir == 0 || circDir == 1)
        KxSweepGapMidDir(circDir, axisPt, axis, srf, out);
    else
        KxPerpendicularVec(axis, out);
}

bool KxAgainstNaturalNormalP(const KxgeomBSPLsrf& srf, const KxanalySRF& form)
{
    const double u = 0.5 * (srf.RangeStart(0) + srf.RangeEnd(0));
    const double v = 0.5 * (srf.RangeStart(1) + srf.RangeEnd(1));
    double p[3], n[3], out[3] = {0, 0, 0};
    int normalKind = 0;
    srf.RobustNormal(u, v, p, n, normalKind);
    switch (form.kind) {
    case KxanalySRF::KIND_SPHERE: {
        const auto& f = static_cast<const Kxsphere&>(form);
        for (int i = 0; i < 3; ++i)
            out[i] = p[i] - f.centre[i];
        break;
    }
    case KxanalySRF::KIND_TORUS: {
        const auto& f = static_cast<const Kxtorus&>(form);
        double r[3];
        RadialPart(p, f.centre, f.axis, r);
        const double len = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
        for (int i = 0; i < 3; ++i)
            out[i] = p[i] - (f.centre[i] + (len > 0 ? f.majorRadius * r[i] / len : 0.0));
        break;
    }
    case KxanalySRF::KIND_CIR_CYLINDER: {
        const auto& f = static_cast<const KxcirCYLINDER&>(form);
        RadialPart(p, f.axisPt, f.axis, out);
        break;
    }
    case KxanalySRF::KIND_CIR_CONE: {
        const auto& f = static_cast<const KxcirCONE&>(form);
        RadialPart(p, f.basePt, f.axis, out);
        break;
    }
    default:
        return false;
    }
    return n[0] * out[0] + n[1] * out[1] + n[2] * out[2] < 0;
}
