/*
 * Turns derivative records of a surface point into a unit normal, principal curvatures and the
 * curvature along a tangent, and separately gives the curvature of a space curve. The surface
 * functions form a chain: the directional curvature asks for the principal curvatures with no
 * normal, and these fetch one with second derivatives allowed. A nonzero status is passed up
 * unchanged before the caller's outputs are written. There is no shared state.
 */
#include "geometry/KxsrfNORMAL.h"

#include "foundation/KxvecMATH.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

void AddCross(double* acc, const double* a, const double* b)
{
    double c[3];
    KxCrossProduct(c, a, b);
    acc[0] += c[0];
    acc[1] += c[1];
    acc[2] += c[2];
}

} // namespace

int KxSrfNormalFromDerivs(const double* D, double* normal, int& normalKind, bool allowSecond)
{
    const double* Su = D + 3;
    const double* Sv = D + 6;
    normalKind = -1;
    // The threshold scales with the longer first derivative, so the test does not depend on model
    // size. When both vanish it is 0, and the separate test against 0 still rejects a null vector.
    const double h = 1e-7 * std::max(KxVecLength(Su, 3), KxVecLength(Sv, 3));
    auto accept = [&](const double* c) {
        const double len = KxVecLength(c, 3);
        if (!(len > h) || !(len > 0.0))
            return false;
        normal[0] = c[0] / len;
        normal[1] = c[1] / len;
        normal[2] = c[2] / len;
        return true;
    };
    double c[3] = {0, 0, 0};
    KxCrossProduct(c, Su, Sv);
    if (accept(c))
        return 0;
    if (!allowSecond)
        return 4;
    const double* Suu = D + 9;
    const double* Suv = D + 12;
    const double* Svv = D + 15;
    // With Sv = 0, Su = (1,0,0) and Suv = (0,1,0), only Su x Suv remains and gives (0,0,1).
    double t[3] = {0, 0, 0};
    AddCross(t, Suu, Sv);
    AddCross(t, Su, Suv);
    // Set before the test, so after a complete failure normalKind holds 2, the last kind tried.
    normalKind = 1;
    if (accept(t))
        return 0;
    t[0] = t[1] = t[2] = 0.0;
    AddCross(t, Su, Svv);
    AddCross(t, Suv, Sv);
    normalKind = 0;
    if (accept(t))
        return 0;
    t[0] = t[1] = t[2] = 0.0;
    AddCross(t, Suu, Suv);
    AddCross(t, Suu, Svv);
    AddCross(t, Suv, Svv);
    normalKind = 2;
    if (accept(t))
        return 0;
    return 4;
}

int KxSrfPrincipalCurvatures(const double* D, double& k1, double* dir1, double& k2, double* dir2,
                             const double* normal)
{
    double nrm[3];
    if (!normal) {
        int kind = 0;
        const int st = KxSrfNormalFromDerivs(D, nrm, kind, true);
        if (st != 0)
            return st;
        normal = nrm;
    }
    const double* Su = D + 3;
    const double* Sv = D + 6;
    const double E = KxDotProduct(Su, Su, 3), F = KxDotProduct(Su, Sv, 3), G = KxDotProduct(Sv, Sv, 3);
    const double L = KxDotProduct(D + 9, normal, 3), M = KxDotProduct(D + 12, normal, 3),
                 N = KxDotProduct(D + 15, normal, 3);
    const double det = E * G - F * F;
    // A normal found through second derivatives does not help here: with Sv = 0, F and G are 0 and
    // the result is 10.
    if (std::fabs(det) < 1e-30)
        return 10;
    const double H = (L * G - 2.0 * M * F + N * E) / (2.0 * det);
    // The absolute value keeps the root real when rounding makes equal curvatures slightly
    // negative under it. Example: E = G = 1, L = -0.5, the rest 0 gives H = -0.25, w = 0.25, so k1
    // = -0.5 and k2 = 0.
    const double w = std::sqrt(std::fabs(H * H - (L * N - M * M) / det));
    k1 = H - w;
    k2 = H + w;
    // (du, dv) solves (L - kE) du + (M - kF) dv = 0 and (M - kF) du + (N - kG) dv = 0.
    // The usual direction is the sum of the two solutions (M - kF, -(L - kE)) and
    // (N - kG, -(M - kF)); where they cancel (e.g. a saddle with F = 0 and L = N),
    // the longer solution is taken instead.
    auto direction = [&](double k, double* out) {
        double a = (N + M) - (G + F) * k;
        double b = (M + L) - (F + E) * k;
        const double a1 = M - k * F, b1 = L - k * E;
        const double a2 = N - k * G, b2 = M - k * F;
        const double big = std::max(std::hypot(a1, b1), std::hypot(a2, b2));
        // Example: E = G = 1, F = L = N = 0, M = 1, k = 1 gives a = b = 0; the first solution (1,
        // -1) then yields Su + Sv.
        if (std::hypot(a, b) <= 1e-8 * big) {
            if (std::hypot(a1, b1) >= std::hypot(a2, b2))
                a = a1, b = b1;
            else
                a = a2, b = b2;
        }
        double d[3];
        for (int i = 0; i < 3; ++i)
            d[i] = a * Su[i] - b * Sv[i];
        return KxNormalize(out, d, 3) == 0;
    };
    const bool ok1 = direction(k1, dir1);
    const bool ok2 = direction(k2, dir2);
    // At an umbilic every direction is principal: Su and its perpendicular.
    if (!ok1 && KxNormalize(dir1, Su, 3) != 0 && KxNormalize(dir1, Sv, 3) != 0)
        dir1[0] = dir1[1] = dir1[2] = 0.0;
    // One failed direction is enough to rebuild dir2 from dir1, which keeps the pair
    // perpendicular.
    if (!ok2 || !ok1) {
        KxCrossProduct(dir2, normal, dir1);
        if (KxNormalize(dir2, dir2, 3) != 0)
            dir2[0] = dir2[1] = dir2[2] = 0.0;
    }
    return 0;
}

int KxSrfNormalCurvature(const double* D, const double* t, double& curvature)
{
    double k1 = 0, k2 = 0, e1[3], e2[3];
    const int st = KxSrfPrincipalCurvatures(D, k1, e1, k2, e2, nullptr);
    if (st != 0)
        return st;
    if (std::fabs(k1 - k2) < 2e-7) {
        curvature = 0.5 * (k1 + k2);
        return 0;
    }
    // The squares make the sign of t irrelevant, but its length must be 1 or the result scales
    // with it.
    const double c1 = KxDotProduct(e1, t, 3), c2 = KxDotProduct(e2, t, 3);
    curvature = k1 * c1 * c1 + k2 * c2 * c2;
    return 0;
}

double KxCrvCurvature(const double* d1, const double* d2)
{
    const double len = KxVecLength(d1, 3);
    // Also guards the division by the cubed length below.
    if (len < 1e-10)
        return std::numeric_limits<double>::max();
    double c[3];
    KxCrossProduct(c, d1, d2);
    return KxVecLength(c, 3) / (len * len * len);
}
