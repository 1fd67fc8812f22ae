// Arc length (see KxcrvLENGTH.h).
#include "geometry/KxcrvLENGTH.h"

#include "geometry/KxgaussINTEG.h"
#include "geometry/KxbsplCRVeval.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "foundation/Kxtolerances.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Measures arc length and inverts it, both by integrating curve speed over breakpoint spans.
// LengthBetween integrates between two parameters. ParamsAtFractions first builds a table of
// lengths up to each breakpoint, turns the fractions into target lengths, and hands both to
// ParamsAtLengths. That method walks targets and spans forward together, so targets must ascend,
// and refines each parameter by Newton steps. Each quadrature runs inside its own pushed tolerance
// scopes.
double KxCrvSpeed(double t, KxbsplCRVeval* eval, int span)
{
    double D[9] = {};
    eval->EvalDerivs(t, span, D);
    return std::sqrt(D[3] * D[3] + D[4] * D[4] + D[5] * D[5]);
}

int KxLengthRuleFor(const KxgeomBSPLcrv& crv)
{
    const int p = crv.Degree();
    return (crv.NonrationalP() ? p <= 8 : p <= 4) ? 4 : 8;
}

namespace
{

// Size, parameter range and relative accuracy (top x factor) pushed for one quadrature.
struct LengthScopes {
    LengthScopes(Kxtolerances& tol, const KxgeomBSPLcrv& crv, double factor)
        : size(tol, std::max(crv.CtlptBoxSize(), tol.ComputationalAccuracy)),
          range(tol, crv.RangeEnd() - crv.RangeStart()), acc(tol, tol.CompAcc() * factor)
    {
    }
    // Members are built in this order and destroyed in reverse, so the pushed tolerances unwind
    // like a stack.
    KxtolSIZEscope size;
    KxtolPARAMscope range;
    KxtolCOMPACCscope acc;
};

Kxinteg1dCTX SpeedContext(const KxgeomBSPLcrv& crv, KxbsplCRVeval& eval, double eps)
{
    return Kxinteg1dCTX(eval, crv.Knots(), KxLengthRuleFor(crv), eps, KxCrvSpeed);
}

} // namespace

double KxgeomBSPLcrv::LengthBetween(double a, double b, Kxtolerances& tol) const
{
    if (!(a < b) || CtlptBoxSize() < tol.ComputationalAccuracy || !ValidP())
        return 0.0;
    LengthScopes scopes(tol, *this, 0.1);
    KxbsplCRVeval eval(this, 1, nonrational);
    Kxinteg1dCTX ctx = SpeedContext(*this, eval, tol.AbsTol());
    return KxIntegrateCrvSpans(ctx, a, b);
}

int KxgeomBSPLcrv::ParamsAtFractions(const double* f, int m, double* t, Kxtolerances& tol,
                                     double* lengths) const
{
    if (m <= 0)
        return 0;
    const double t0 = RangeStart(), t1 = RangeEnd();
    // A curve collapsed to a point has no usable length, so the fractions are mapped linearly onto
    // the range, the end parameters are pinned, and 4 is returned instead of 0.
    if (CtlptBoxSize() < tol.CompAcc() * tol.Size() || !ValidP()) {
        for (int i = 0; i < m; ++i)
            t[i] = t0 + (t1 - t0) * f[i];
        if (m > 1) {
            t[0] = t0;
            t[m - 1] = t1;
        }
        if (lengths)
            std::fill(lengths, lengths + m, 0.0);
        return 4;
    }
    const std::vector<double> bp = KxBreakpointsOf(knots);
    const int c = int(bp.size());
    std::vector<double> L(size_t(c), 0.0);
    {
        // The block ends these scopes before ParamsAtLengths pushes its own; otherwise the factors
        // 0.01 and 0.05 would multiply.
        LengthScopes scopes(tol, *this, 0.01);
        KxbsplCRVeval eval(this, 1, nonrational);
        Kxinteg1dCTX ctx = SpeedContext(*this, eval, tol.AbsTol());
        for (int i = 1; i < c; ++i) {
            ctx.span = knots.FindSpan(bp[size_t(i) - 1], false);
            L[size_t(i)] = L[size_t(i) - 1] + KxIntegrate1D(ctx, bp[size_t(i) - 1], bp[size_t(i)]);
        }
    }
    std::vector<double> q(static_cast<size_t>(m));
    for (int i = 0; i < m; ++i)
        q[size_t(i)] = f[i] * L[size_t(c) - 1];
    if (lengths)
        std::copy(q.begin(), q.end(), lengths);
    return ParamsAtLengths(q.data(), m, L.data(), t, tol);
}

int KxgeomBSPLcrv::ParamsAtLengths(const double* q, int m, const double* L, double* t,
                                   Kxtolerances& tol) const
{
    LengthScopes scopes(tol, *this, 0.05);
    const double tau = tol.Size() * tol.CompAcc();
    const std::vector<double> bp = KxBreakpointsOf(knots);
    const int c = int(bp.size());
    if (c < 2)
        return 0;
    KxbsplCRVeval eval(this, 1, nonrational);
    Kxinteg1dCTX ctx = SpeedContext(*this, eval, tau);
    int k = 0;
    for (; k < m && q[k] <= 0.0; ++k)
        t[k] = bp[0];
    int i = 1;
    int prevSpan = 1; // a leading target at or below 0 lies in span 1
    double prevT = bp[0], prevQ = 0.0;
    for (; k < m; ++k) {
        const double C = q[k];
        // A target on a breakpoint moves to the next span, so L[i-1] <= C < L[i] afterwards. Spans
        // of zero length are passed over, and Lb - La below cannot be zero.
        while (i < c && C >= L[i])
            ++i;
        if (i >= c) {
            for (; k < m; ++k)
                t[k] = bp[size_t(c) - 1];
            break;
        }
        const double a = bp[size_t(i) - 1], b = bp[size_t(i)], La = L[i - 1], Lb = L[i];
        double F = 0.0;
        // A second target in the same span starts from the previous solution at the span's mean
        // rate: with span 0 to 1 of length 4, previous 0.3 at length 1, target 2 starts at 0.3 +
        // 1/4 = 0.55.
        if (prevSpan == i) {
            F = prevT + (C - prevQ) * (b - a) / (Lb - La);
            if (F >= b)
                F = b - tol.ComputationalAccuracy;
        } else {
            F = a + (b - a) * (C - La) / (Lb - La);
        }
        ctx.span = knots.FindSpan(F, false);
        const double need = C - La;
        double len = KxIntegrate1D(ctx, a, F);
        // Newton's method, with speed as the derivative of length: 0.2 short at speed 4 moves F by
        // 0.05. Clamping to the span keeps ctx.span valid. After 15 rounds the last F is kept.
        for (int it = 0; it < 15 && std::fabs(len - need) > tau; ++it) {
            const double v = KxCrvSpeed(F, &eval, ctx.span);
            if (!(v > 0.0))
                break;
            const double N = std::clamp(F + (need - len) / v, a, b);
            len = KxIntegrate1D(ctx, a, N);
            F = N;
        }
        t[k] = F;
        prevSpan = i;
        prevT = F;
        prevQ = C;
    }
    return 0;
}
