/*
 * Finds the closest surface point in two stages. A uniform grid of samples over the parameter
 * rectangle supplies the start points, and Newton steps from the nearest few each settle on a
 * local minimum. The smallest of these is measured against the caller's bound, and the outputs are
 * written only when it beats that bound. Distances stay squared until that last comparison.
 */
#include "analysis/KxsrfPROJECT.h"

#include "curves/KxgeomBSPLsrf.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace
{

// Newton iteration on the squared distance from (u, v); returns the squared distance.
double Refine(const KxgeomBSPLsrf& s, const double* P, double& u, double& v, double* foot, double paramTol)
{
    const double u0 = s.RangeStart(0), u1 = s.RangeEnd(0), v0 = s.RangeStart(1), v1 = s.RangeEnd(1);
    // Layout as used below: the point at 0, Su at 3, Sv at 6, Suu at 9, Suv at 12, Svv at 15,
    // three doubles each.
    double D[18];
    s.EvalDerivs(u, v, 2, D, nullptr, false);
    double best = KxSqrDistance(D, P, 3);
    for (int it = 0; it < 40; ++it) {
        // gu, gv are half the gradient of the squared distance and a, b, c half its Hessian; the
        // factor 2 cancels in the step.
        const double r[3] = {D[0] - P[0], D[1] - P[1], D[2] - P[2]};
        const double* Su = D + 3;
        const double* Sv = D + 6;
        const double gu = KxDotProduct(r, Su, 3), gv = KxDotProduct(r, Sv, 3);
        double a = KxDotProduct(Su, Su, 3) + KxDotProduct(r, D + 9, 3);
        double b = KxDotProduct(Su, Sv, 3) + KxDotProduct(r, D + 12, 3);
        double c = KxDotProduct(Sv, Sv, 3) + KxDotProduct(r, D + 15, 3);
        double det = a * c - b * b;
        // Written as negated comparisons so that a NaN also takes this branch.
        if (!(det > 0.0) || !(a > 0.0)) { // not convex here: Gauss-Newton
            a = KxDotProduct(Su, Su, 3);
            b = KxDotProduct(Su, Sv, 3);
            c = KxDotProduct(Sv, Sv, 3);
            det = a * c - b * b;
        }
        double du, dv;
        // The determinant vanishes where the tangents are parallel or one is zero, as at a pole;
        // each coordinate with a usable tangent then steps by itself.
        if (det > 1e-300) {
            du = -(c * gu - b * gv) / det;
            dv = -(a * gv - b * gu) / det;
        } else if (a > 1e-300 || c > 1e-300) {
            du = a > 1e-300 ? -gu / a : 0.0;
            dv = c > 1e-300 ? -gv / c : 0.0;
        } else {
            break;
        }
        double nu = std::clamp(u + du, u0, u1), nv = std::clamp(v + dv, v0, v1);
        // Halve the step until the distance does not grow.
        double E[18];
        bool improved = false;
        for (int h = 0; h < 30; ++h) {
            s.EvalDerivs(nu, nv, 2, E, nullptr, false);
            const double d = KxSqrDistance(E, P, 3);
            // Equality must pass: a step clamped to nothing at the rectangle's edge then counts as
            // accepted and ends the loop through the paramTol test.
            if (d <= best) {
                best = d;
                improved = true;
                break;
            }
            nu = (u + nu) / 2;
            nv = (v + nv) / 2;
        }
        // D still belongs to the unchanged (u, v), so foot, parameters and best agree on leaving
        // here.
        if (!improved)
            break;
        const double moved = std::max(std::fabs(nu - u), std::fabs(nv - v));
        u = nu;
        v = nv;
        std::copy(E, E + 18, D);
        if (moved <= paramTol)
            break;
    }
    foot[0] = D[0];
    foot[1] = D[1];
    foot[2] = D[2];
    return best;
}

} // namespace

int KxProjectPtToSrf(const KxgeomBSPLsrf& srf, const double* point, double& u, double& v, double* srfPt,
                     double& dist, const Kxtolerances& tol)
{
    if (!srf.uknots.ShapeP() || !srf.vknots.ShapeP() || !srf.net)
        return 4;
    // Four samples per control point, within 8 to 64: n = 3 gives 16, n = 20 gives 84 and is cut
    // to 64. The lower limit also keeps the divisor nu - 1 from being zero.
    const int nu = std::clamp(4 * (srf.uknots.n + 1), 8, 64);
    const int nv = std::clamp(4 * (srf.vknots.n + 1), 8, 64);
    const double u0 = srf.RangeStart(0), u1 = srf.RangeEnd(0), v0 = srf.RangeStart(1), v1 = srf.RangeEnd(1);
    struct Sample {
        double d, u, v;
    };
    std::vector<Sample> samples;
    samples.reserve(size_t(nu) * nv);
    for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i) {
            const double a = u0 + (u1 - u0) * i / (nu - 1), b = v0 + (v1 - v0) * j / (nv - 1);
            double p[3];
            srf.EvalDerivs(a, b, 0, p, nullptr, false);
            samples.push_back({KxSqrDistance(p, point, 3), a, b});
        }
    // The nearest sample may lead to a local minimum that is not the smallest, so several starts
    // are refined.
    const size_t starts = std::min<size_t>(4, samples.size());
    std::partial_sort(samples.begin(), samples.begin() + starts, samples.end(),
                      [](const Sample& a, const Sample& b) { return a.d < b.d; });
    const double paramTol = 1e-14 * std::max(u1 - u0, v1 - v0) + tol.SameKnotTolerance * 1e-4;
    double bestD = -1, bu = 0, bv = 0, foot[3] = {0, 0, 0};
    for (size_t k = 0; k < starts; ++k) {
        double a = samples[k].u, b = samples[k].v, f[3];
        const double d = Refine(srf, point, a, b, f, paramTol);
        if (bestD < 0 || d < bestD) {
            bestD = d;
            bu = a;
            bv = b;
            std::copy(f, f + 3, foot);
        }
    }
    const double found = std::sqrt(bestD);
    // Strict, and false for NaN: with a bound of 0.5 and a foot at distance 1 the answer is 4 and
    // u, v, srfPt and dist stay as they were.
    if (!(found < dist))
        return 4;
    u = bu;
    v = bv;
    std::copy(foot, foot + 3, srfPt);
    dist = found;
    return 0;
}

void KxInstallSrfProjection() noexcept
{
    KxSetSrfProjection(&KxProjectPtToSrf);
}
