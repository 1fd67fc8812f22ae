// Plain parameter-space curves for the translators.
#include "geometry/KxpcrvSIMPLE.h"

#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxpowerBASIS.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

constexpr double kSamePoint2 = 1e-10; // squared
constexpr double kParamGap = 1e-6;    // of the whole parameter span
constexpr double kMinSpan = 1e-30;
constexpr int kMaxSamples = 4096;

} // namespace

KxrPTR<KxgeomBSPLcrv> KxPcrvThroughPoints(const double* pts, const double* params, int dim, int& count,
                                          int endTangents, const double* firstDir, const double* lastDir)
{
    if (count < 2 || dim < 2)
        return nullptr;
    const double span = params[count - 1] - params[0];
    if (!(span >= kMinSpan))
        return nullptr;
    std::vector<double> q, t;
    auto sqr = [&](int i, size_t kept) {
        const double du = pts[size_t(i) * size_t(dim)] - q[2 * kept],
                     dv = pts[size_t(i) * size_t(dim) + 1] - q[2 * kept + 1];
        return du * du + dv * dv;
    };
    for (int i = 0; i < count; ++i) {
        if (!q.empty()) {
            const size_t last = t.size() - 1;
            const bool close = sqr(i, last) < kSamePoint2 || params[i] - t[last] < kParamGap * span;
            if (close) {
                if (i != count - 1 || last == 0)
                    continue;
                q.resize(2 * last); // the last point ends the curve in place of its near neighbour
                t.resize(last);
            }
        }
        q.insert(q.end(), {pts[size_t(i) * size_t(dim)], pts[size_t(i) * size_t(dim) + 1]});
        t.push_back(params[i]);
    }
    const int k = int(t.size());
    count = k;
    if (k < 2)
        return nullptr;
    KxrPTR<KxgeomBSPLcrv> c;
    if (k == 2) {
        c.reset(new KxgeomBSPLcrv(1, 1, true, true, {}, KxgeomBSPLcrv::FORM_GENERAL));
        KxgeomBSPLcrv::KnotEDIT kn(*c);
        kn[0] = kn[1] = t[0];
        kn[2] = kn[3] = t[1];
        std::copy(q.begin(), q.end(), c->Ctlpts());
        c->ClearBreakpoints();
    } else {
        const bool tangents = endTangents && firstDir && lastDir;
        c = KxInterpCubicBsplCrv(q.data(), k, false, true, tangents ? firstDir : nullptr,
                                 tangents ? lastDir : nullptr, t.data());
    }
    if (!c || !c->ValidP())
        return nullptr;
    return c;
}

KxrPTR<KxgeomBSPLcrv> KxApproxRationalPcrv(const KxgeomBSPLcrv& crv, double tolerance, Kxtolerances& /*tol*/)
{
    if (!crv.ValidP())
        return nullptr;
    const double e = std::max(tolerance, 1e-9);
    const KxbsplKNOTS& kn = crv.Knots();
    std::vector<double> breaks;
    for (int i = kn.degree; i <= kn.n; ++i)
        if (kn.knots[i + 1] > kn.knots[i])
            breaks.push_back(kn.knots[i]);
    breaks.push_back(crv.RangeEnd());
    // Cubic Hermite pieces between samples taken evenly in every span, with the
    // curve's own derivatives from each side (so a breakpoint where the speed
    // jumps stays exact); each piece checked between its samples, and the count
    // doubled until every piece holds.
    for (int per = 2; per * int(breaks.size()) <= kMaxSamples; per *= 2) {
        std::vector<double> t;
        for (size_t s = 0; s + 1 < breaks.size(); ++s)
            for (int j = 0; j < per; ++j)
                t.push_back(breaks[s] + (breaks[s + 1] - breaks[s]) * j / per);
        t.push_back(crv.RangeEnd());
        const int m = int(t.size()) - 1; // pieces
        KxrPTR<KxgeomBSPLcrv> c(new KxgeomBSPLcrv(3 * m, 3, true, true, {}, KxgeomBSPLcrv::FORM_GENERAL));
        KxgeomBSPLcrv::KnotEDIT k(*c);
        double* P = c->Ctlpts();
        k[0] = t[0];
        for (int i = 0; i <= m; ++i)
            for (int r = 0; r < 3; ++r)
                k[1 + 3 * i + r] = t[size_t(i)];
        k[3 * m + 4] = t[size_t(m)];
        for (int i = 0; i < m; ++i) {
            const double a = t[size_t(i)], b = t[size_t(i) + 1], h = b - a;
            double A[6] = {}, B[6] = {};
            crv.EvalDerivs(a, 1, A, false, false);
            crv.EvalDerivs(b, 1, B, true, false);
            double* q = P + 6 * i;
            q[0] = A[0], q[1] = A[1];
            q[2] = A[0] + h / 3 * A[3], q[3] = A[1] + h / 3 * A[4];
            q[4] = B[0] - h / 3 * B[3], q[5] = B[1] - h / 3 * B[4];
            q[6] = B[0], q[7] = B[1];
        }
        c->ClearBreakpoints();
        if (!c->ValidP())
            return nullptr;
        double worst = 0.0;
        for (int i = 0; i < m && worst <= e; ++i)
            for (const double f : {0.25, 0.5, 0.75}) {
                const double x = t[size_t(i)] + f * (t[size_t(i) + 1] - t[size_t(i)]);
                double A[3] = {0, 0, 0}, B[3] = {0, 0, 0};
                crv.EvalDerivs(x, 0, A, false, false);
                c->EvalDerivs(x, 0, B, false, false);
                worst = std::max(worst, std::hypot(A[0] - B[0], A[1] - B[1]));
            }
        if (worst <= e)
            return c;
    }
    return nullptr;
}
