/*
 * Finds the zeros of a scalar B-spline by reading its coefficients first and iterating second.
 * KxSplineRoots turns away unusable input, scales the tolerance to the largest coefficient, takes
 * end and touching roots straight from the coefficients, then gives KxSplineNewtonRoot a start and
 * a Greville bracket for each sign change. Both compare |f| with tol.AbsTol(), so the size scope
 * has to be open before either reads it. A bracket whose iteration does not converge adds no root.
 */
#include "geometry/KxsplineROOTS.h"

#include "geometry/KxbsplKNOTS.h"
#include "foundation/Kxtolerances.h"

#include <algorithm>
#include <cmath>

namespace
{

// Value and first derivative of the function at t.
void EvalFn(const KxbsplKNOTS& knots, std::span<const double> s, double t, double& f, double& df)
{
    const int p = knots.degree;
    const int span = knots.FindSpan(knots.ClampParam(t), false);
    double N[2 * (KxbsplKNOTS::kMaxDegree + 1)];
    // The first p + 1 entries of N are the basis values and the next p + 1 their first
    // derivatives, hence the offset p + 1 + j below.
    knots.BasisDerivs(knots.ClampParam(t), span, 1, false, N);
    f = 0.0;
    df = 0.0;
    for (int j = 0; j <= p; ++j) {
        const double c = s[static_cast<size_t>(span - p + j)];
        f += N[j] * c;
        df += N[p + 1 + j] * c;
    }
}

bool ValidFunction(const KxbsplKNOTS& knots, std::span<const double> s)
{
    if (knots.Defect() != nullptr || s.size() != static_cast<size_t>(knots.n) + 1)
        return false;
    return std::all_of(s.begin(), s.end(), [](double v) { return std::isfinite(v); });
}

} // namespace

int KxSplineNewtonRoot(const KxbsplKNOTS& knots, std::span<const double> s, double t, double lo, double hi,
                       double& root, const Kxtolerances& tol)
{
    const double eps = tol.AbsTol();
    const int steps = 15 * knots.degree;
    for (int k = 0; k < steps; ++k) {
        double f = 0.0, df = 0.0;
        EvalFn(knots, s, t, f, df);
        root = t;
        if (std::fabs(f) < eps)
            return 0;
        if (std::fabs(df) < tol.ComputationalAccuracy)
            return 4;
        double next = t - f / df;
        if (next < lo)
            next = (t + lo) / 2;
        // A step that leaves the bracket is replaced by half the way to the end it passed: from t
        // = 0.4 with lo = 0, a Newton step to -1 becomes 0.2.
        t = next > hi ? (t + hi) / 2 : next;
    }
    root = t;
    return 2;
}

std::vector<double> KxSplineRoots(const KxbsplKNOTS& knots, std::span<const double> s, Kxtolerances& tol)
{
    std::vector<double> roots;
    if (s.size() < 2 || !ValidFunction(knots, s))
        return roots;
    const int n = knots.n;
    double M = 0.0;
    for (double v : s)
        M = std::max(M, std::fabs(v));
    if (M == 0.0)
        return roots;
    KxtolSIZEscope sizeScope(tol, std::max(M, tol.ComputationalAccuracy));
    KxtolPARAMscope rangeScope(tol, knots.RangeLength());
    const double eps = tol.AbsTol();

    std::vector<double> h(static_cast<size_t>(n) + 1);
    for (int i = 0; i <= n; ++i)
        h[static_cast<size_t>(i)] = knots.GrevilleParam(i);
    auto S = [&](int i) { return s[static_cast<size_t>(i)]; };
    auto H = [&](int i) { return h[static_cast<size_t>(i)]; };
    roots.reserve(static_cast<size_t>(n) + 5);

    std::vector<int> brackets;
    for (int j = 0; j < n; ++j)
        if (S(j) * S(j + 1) < 0.0)
            brackets.push_back(j);
    for (int j = 1; j < n; ++j)
        if (S(j) == 0.0 && S(j - 1) * S(j + 1) < 0.0)
            brackets.push_back(j);

    if (S(0) * S(1) >= 0.0 && std::fabs(S(0)) < eps)
        roots.push_back(H(0));
    if (S(n - 1) * S(n) >= 0.0 && std::fabs(S(n)) < eps)
        roots.push_back(H(n));
    if (knots.degree == 1)
        for (int j = 1; j < n; ++j)
            if (S(j) == 0.0 && S(j - 1) * S(j + 1) > 0.0)
                roots.push_back(H(j));

    for (int j : brackets) {
        // Starts where the line through the two coefficients is zero: 1 at 0 and -3 at 1 give
        // 0.25. Bracketed neighbours differ, so the divisor is not zero.
        const double t0 = H(j) - (H(j + 1) - H(j)) * S(j) / (S(j + 1) - S(j));
        double r = 0.0;
        if (KxSplineNewtonRoot(knots, s, t0, H(j), H(j + 1), r, tol) == 0)
            roots.push_back(r);
    }
    return roots;
}
