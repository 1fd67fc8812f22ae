// Helpers that the files of the stitching engine share: distances, points on curves and runs of
// items. Included only by the engine's own sources.
#pragma once

#include "foundation/KxgeomBOX.h"
#include "foundation/KxthreadPOOL.h"
#include "foundation/Kxtolerances.h"
#include "geometry/KxcrvPROJECT.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxsrfBDRYstat.h"
#include "import/KxloopREPAIR.h"
#include "model/KxdbBREP.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdrawPATH.h"
#include "model/KxtopoWALK.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_set>

namespace kxstitch
{

inline double DistSq(const double* a, const double* b)
{
    const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return x * x + y * y + z * z;
}

inline void CrvPoint(const KxgeomBSPLcrv& c, double t, double* p)
{
    double out[3] = {0, 0, 0};
    c.EvalDerivs(t, 0, out, false, false);
    p[0] = out[0];
    p[1] = out[1];
    p[2] = out[2];
}

// The largest distance of samples of one curve from the other, both ways; none when a sample
// lies farther than t or the lengths differ by at least t and a tenth of the longer.
inline double CrvPairDeviationSq(int orient, const KxgeomBSPLcrv& a, const KxgeomBSPLcrv& b, double t,
                                 double la, double lb, Kxtolerances& tol)
{
    if (std::fabs(la - lb) >= t && std::fabs(la - lb) >= 0.1 * std::max(la, lb))
        return KxstitchENGINE::kNone;
    double worst = 0.0;
    const double tSq = t * t;
    for (int way = 0; way < 2; ++way) {
        const KxgeomBSPLcrv& from = way == 0 ? a : b;
        const KxgeomBSPLcrv& onto = way == 0 ? b : a;
        const int n = std::clamp(2 * (from.N() + 1), 8, 40);
        const double s0 = from.RangeStart(), s1 = from.RangeEnd();
        for (int k = 1; k < n; ++k) {
            double p[3], q[3], u = 0.0, d = 0.0;
            CrvPoint(from, s0 + (s1 - s0) * k / n, p);
            if (KxProjectPtToCrv(onto, p, u, q, d, tol) != 0)
                return KxstitchENGINE::kNone;
            const double dsq = DistSq(p, q);
            if (dsq > tSq)
                return KxstitchENGINE::kNone;
            worst = std::max(worst, dsq);
        }
    }
    (void)orient;
    return worst;
}

inline bool StraightP(const KxgeomBSPLcrv* c)
{
    return c && c->N() == 1;
}

// Runs the items on the pool (each under its own copy of the tolerance set) or inline.
template <class F> void RunItems(KxthreadPOOL* pool, bool parallel, size_t n, F&& f)
{
    if (!parallel || !pool) {
        for (size_t k = 0; k < n; ++k)
            f(k, KxGetTolerances());
        return;
    }
    // Blocks of items, a few per thread, so that handing them out costs little against their work.
    const size_t block = std::max<size_t>(1, n / (4 * size_t(std::max(1, pool->ThreadMax()))));
    for (size_t from = 0; from < n; from += block)
        pool->Submit([&f, from, n, block] {
            for (size_t k = from; k < std::min(n, from + block); ++k)
                f(k, KxGetTolerances());
        });
    pool->WaitAll();
}

} // namespace kxstitch
