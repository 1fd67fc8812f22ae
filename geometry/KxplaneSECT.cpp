#include "geometry/KxplaneSECT.h"

#include "foundation/KxgeomBOX.h"
#include "foundation/KxviewMATRIX.h"

#include <cmath>

namespace
{

constexpr double kOnPlane = 1e-7;

double Signed(const double* plane, const double* p)
{
    const double s = plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3];
    return std::fabs(s) < kOnPlane ? 0.0 : s;
}

void Store(KxsectionPT& out, const double* p, const double* uv)
{
    out.ClearTag();
    out.x = static_cast<float>(p[0]);
    out.y = static_cast<float>(p[1]);
    out.z = static_cast<float>(p[2]);
    out.u = static_cast<float>(uv[0]);
    out.v = static_cast<float>(uv[1]);
}

} // namespace

void KxPlaneCopy(double* out, const double* plane)
{
    for (int i = 0; i < 4; ++i)
        out[i] = plane[i];
}

void KxPlaneXform(const double* plane, const KxviewMATRIX* m, double* out)
{
    if (!m) {
        KxPlaneCopy(out, plane);
        return;
    }
    double r[4];
    for (int k = 0; k < 4; ++k)
        r[k] = plane[0] * m->m[4 * k] + plane[1] * m->m[4 * k + 1] + plane[2] * m->m[4 * k + 2] +
               plane[3] * m->m[4 * k + 3];
    KxPlaneCopy(out, r);
}

bool KxPlaneCutsBoxP(const double* plane, const KxgeomBOX& box)
{
    if (box.EmptyP())
        return false;
    KxgeomBOX::CornerIterator it;
    KxgeomBOX::CornerIter(it, box);
    const double* c = KxgeomBOX::NextCorner(it);
    if (!c)
        return false;
    const double first = plane[0] * c[0] + plane[1] * c[1] + plane[2] * c[2] + plane[3];
    while ((c = KxgeomBOX::NextCorner(it)))
        if ((plane[0] * c[0] + plane[1] * c[1] + plane[2] * c[2] + plane[3]) * first <=
            4.450147717014403e-290)
            return true;
    return false;
}

bool KxPlaneTriCuts(const double* plane, const double* const* p, KxplaneCUT* cuts)
{
    const double s[3] = {Signed(plane, p[0]), Signed(plane, p[1]), Signed(plane, p[2])};
    int k = 0;
    for (int i = 0; i < 3; ++i) {
        const int j = i == 2 ? 0 : i + 1;
        if (s[i] != 0.0 && s[i] * s[j] >= 0.0)
            continue;
        if (k == 2)
            return false;
        KxplaneCUT& c = cuts[k++];
        c.i = i;
        c.j = s[i] != 0.0 ? j : -1;
        c.t = s[i] != 0.0 ? std::fabs(s[i]) / (std::fabs(s[j]) + std::fabs(s[i])) : 0.0;
    }
    return k == 2;
}

bool KxPlaneTriSegment(const double* plane, const KxsectCORNER* V, KxsectionPT* out)
{
    const double* p[3] = {V[0].p, V[1].p, V[2].p};
    KxplaneCUT cuts[2];
    if (!KxPlaneTriCuts(plane, p, cuts))
        return false;
    for (int k = 0; k < 2; ++k) {
        const KxplaneCUT& c = cuts[k];
        if (c.j < 0) {
            Store(out[k], V[c.i].p, V[c.i].uv);
            continue;
        }
        double q[3], uv[2];
        for (int d = 0; d < 3; ++d)
            q[d] = (1.0 - c.t) * V[c.i].p[d] + c.t * V[c.j].p[d];
        for (int d = 0; d < 2; ++d)
            uv[d] = (1.0 - c.t) * V[c.i].uv[d] + c.t * V[c.j].uv[d];
        Store(out[k], q, uv);
    }
    return true;
}
