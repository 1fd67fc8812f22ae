/*
 * Integrates functions of one and two variables by Gauss quadrature, judging the error by
 * comparing a rule with the next larger one. In one variable the step length adapts along the
 * interval, and curves are taken span by span; the area of a loop is built on that. Rectangles are
 * cut into strips across the direction with the larger error, recursively. The context objects
 * carry the tolerance, the rules and the integrand, and the calls write the current span, depth or
 * result into them, so one context serves one integration at a time.
 */
#include "geometry/KxgaussINTEG.h"

#include "geometry/KxbsplCRVeval.h"
#include "geometry/KxbsplKNOTS.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/Kxtolerances.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace
{

// The positive nodes of the 2-, 4-, 8- and 12-point rules, then a 0; their weights
// in the same layout. The n-point rule starts at kFirst[n / 4] (1, 2, 4, 6 nodes).
constexpr double kNodes[14] = {0.577350269189626,                    // 2
                               0.339981043584856, 0.861136311594053, // 4
                               0.183434642495650, 0.525532409916329,
                               0.796666477413627, 0.960289856497536, // 8
                               0.125233408511469, 0.367831498998180,
                               0.587317954286617, 0.769902674194305,
                               0.904117256370475, // 12
                               0.981560634246719, 0.0};
// Only the positive half of each symmetric rule is stored, so the weights of a rule add up to 1
// here, as in 0.652145 + 0.347855 for 4 points, and to 2 over the full interval from -1 to 1.
constexpr double kWeights[14] = {1.0,
                                 0.652145154862546,
                                 0.347854845137454,
                                 0.362683783378362,
                                 0.313706645877887,
                                 0.222381034453374,
                                 0.101228536290376,
                                 0.249147045813403,
                                 0.233492536538355,
                                 0.203167426723066,
                                 0.160078328543346,
                                 0.106939325995318,
                                 0.047175336386512,
                                 0.0};

int RuleStart(int n) noexcept
{
    switch (n) {
    case 2:
        return 0;
    case 4:
        return 1;
    case 8:
        return 3;
    case 12:
        return 7;
    default:
        return -1;
    }
}

double KnotTol()
{
    return KxGetTolerances().SameKnotTolerance;
}

// Sum of w f(c +- h x) over one rule.
double RuleSum(Kxinteg1dCTX& ctx, const KxgaussRULE& r, double c, double h)
{
    // The sum is left unscaled; the caller multiplies it by the half width h.
    double s = 0.0;
    for (int i = 0; i < r.n / 2; ++i) {
        const double d = h * r.nodes[i];
        s += r.weights[i] * (ctx.f(c + d, ctx.eval, ctx.span) + ctx.f(c - d, ctx.eval, ctx.span));
    }
    return s;
}

} // namespace

double KxMaxAbsDiff(const double* a, const double* b, int m) noexcept
{
    double d = 0.0;
    for (int k = 0; k < m; ++k)
        d = std::max(d, std::fabs(a[k] - b[k]));
    return d;
}

Kxinteg1dCTX::Kxinteg1dCTX(KxbsplCRVeval& curveEval, const KxbsplKNOTS& curveKnots, int ruleN,
                           double accuracy, Integrand fn)
    : eps(accuracy), rule(KxGaussRule(ruleN)), f(std::move(fn)), eval(&curveEval), knots(&curveKnots)
{
    // Accepts base rules of 2, 4 and 8 points. A 12-point rule has no larger partner to estimate
    // its error, and an unknown count has already become a rule with n = 0.
    if (KxGaussExtended(rule).n == 0)
        throw std::invalid_argument("integration rule without an extended rule");
}

KxgaussRULE KxGaussRule(int n) noexcept
{
    const int s = RuleStart(n);
    if (s < 0)
        return {};
    return {kNodes + s, kWeights + s, n};
}

KxgaussRULE KxGaussExtended(const KxgaussRULE& rule) noexcept
{
    switch (rule.n) {
    case 2:
        return KxGaussRule(4);
    case 4:
        return KxGaussRule(8);
    case 8:
        return KxGaussRule(12);
    default:
        return {};
    }
}

int KxIntegSubdivCount(double err, double eps) noexcept
{
    // The count grows with the square root of err / eps: an error of 1e-3 against 1e-5 gives about
    // 101 and so 10 strips. The cap at 400 matches the limit of 20 and keeps the cast to int in
    // range.
    double q = eps > 0.0 ? err / eps + 1.0 : 400.0;
    if (!(q < 400.0)) // also NaN
        q = 400.0;
    const int k = static_cast<int>(std::floor(std::sqrt(std::floor(q))));
    return std::clamp(k, 2, 20);
}

double KxIntegrate1D(Kxinteg1dCTX& ctx, double a, double b)
{
    const double kt = KnotTol();
    const KxgaussRULE ext = KxGaussExtended(ctx.rule);
    if (ext.n == 0 || !ctx.f)
        throw std::invalid_argument("1D integration without a rule pair or an integrand");
    double sum = 0.0;
    double d = b - a;
    bool rejected = true;
    // An interval no longer than the knot tolerance, or a reversed one, adds nothing.
    for (int it = 0; it < 50 && d > kt; ++it) {
        const double h = d / 2;
        const double c = a + h;
        const double base = RuleSum(ctx, ctx.rule, c, h);
        const double extended = RuleSum(ctx, ext, c, h);
        if (std::fabs(h * extended - h * base) < ctx.eps) {
            sum += h * extended;
            a += d;
            // The step doubles only if the previous try was accepted too; right after a rejection
            // it keeps its length, since twice that has just failed.
            double next = rejected ? d : 2 * d;
            // A step that would end within the knot tolerance of b takes exactly the remainder, so
            // no sliver is left over. Once a has reached b the remainder is about 0, which ends
            // the loop.
            if (a + next >= b - kt)
                next = b - a;
            d = next;
            rejected = false;
        } else {
            d /= 2;
            rejected = true;
        }
    }
    return sum;
}

double KxIntegrateCrvSpans(Kxinteg1dCTX& ctx, double a, double b)
{
    const KxbsplKNOTS& k = *ctx.knots;
    int span = k.FindSpan(a, false);
    double sum = 0.0;
    while (a < b) {
        // Spans are integrated separately because a spline is smooth only between knots, and the
        // quadrature relies on smoothness. Repeated knots give an empty span, which contributes 0.
        const double end = std::min(k.knots[span + 1], b);
        ctx.span = span;
        sum += KxIntegrate1D(ctx, a, end);
        // No span after k.n is entered, even if b lies beyond its end.
        if (span >= k.n)
            break;
        a = end;
        ++span;
    }
    return sum;
}

int KxLoopArea(std::span<const KxgeomBSPLcrv* const> chain, double eps, double& area)
{
    // All curves are checked before any work, so on the error return 4 the area is left untouched.
    for (const KxgeomBSPLcrv* c : chain)
        if (c == nullptr || !c->ValidP())
            return 4;
    double sum = 0.0;
    for (const KxgeomBSPLcrv* c : chain) {
        KxbsplCRVeval eval(c, 1, false);
        Kxinteg1dCTX ctx(eval, c->Knots(), 4, eps, [](double t, KxbsplCRVeval* e, int span) {
            double D[6];
            e->EvalDerivs(t, span, D);
            // This is x y' - y x', whose integral around a closed loop is twice the enclosed area,
            // positive when counterclockwise; z plays no part. A unit circle gives 1 throughout,
            // hence 2 pi, and pi after halving. The chain must be closed for the result to be an
            // area.
            return D[0] * D[4] - D[1] * D[3];
        });
        sum += KxIntegrateCrvSpans(ctx, c->RangeStart(), c->RangeEnd());
    }
    area = 0.5 * sum;
    return 0;
}

// ---------------------------------------------------------------------------
// Rectangles.

KxintegCTX::KxintegCTX(KxtwodEVALobj& integrand)
    : eps(integrand.eps), uRule(integrand.uRule), vRule(integrand.vRule), triRule(integrand.triRule),
      fn(integrand)
{
    // The bound protects the local arrays of kMaxValues doubles that the rectangle functions fill.
    if (integrand.count < 1 || integrand.count > KxtwodEVALobj::kMaxValues)
        throw std::invalid_argument("integrand value count outside 1 ... 7");
    if (uRule.n == 0 || vRule.n == 0 || triRule.n == 0 || KxGaussExtended(uRule).n == 0 ||
        KxGaussExtended(vRule).n == 0 || KxGaussExtended(triRule).n == 0)
        throw std::invalid_argument("integration rule without an extended rule");
}

void KxIntegRectRule(KxintegCTX& ctx, const double* u, const double* v, KxrectRULE mode, double* out)
{
    const int m = ctx.fn.count;
    // UBase lowers the rule in u only and VBase in v only, so the difference from BothExtended
    // isolates the error of one direction.
    const KxgaussRULE ru = mode == KxrectRULE::UBase ? ctx.uRule : KxGaussExtended(ctx.uRule);
    const KxgaussRULE rv = mode == KxrectRULE::VBase ? ctx.vRule : KxGaussExtended(ctx.vRule);
    const double cu = (u[0] + u[1]) / 2, hu = (u[1] - u[0]) / 2;
    const double cv = (v[0] + v[1]) / 2, hv = (v[1] - v[0]) / 2;
    std::fill(out, out + m, 0.0);
    double f[KxtwodEVALobj::kMaxValues];
    for (int i = 0; i < ru.n / 2; ++i) {
        const double du = hu * ru.nodes[i];
        for (int j = 0; j < rv.n / 2; ++j) {
            const double dv = hv * rv.nodes[j];
            const double w = ru.weights[i] * rv.weights[j];
            // Each pair of stored nodes stands for four mirrored points, all with the same weight.
            const double pts[4][2] = {
                {cu + du, cv + dv}, {cu + du, cv - dv}, {cu - du, cv + dv}, {cu - du, cv - dv}};
            for (const auto& p : pts) {
                ctx.fn.Eval(p[0], p[1], f);
                for (int k = 0; k < m; ++k)
                    out[k] += w * f[k];
            }
        }
    }
    for (int k = 0; k < m; ++k)
        out[k] *= hu * hv;
}

void KxIntegRectAdaptive(KxintegCTX& ctx, const double* u, const double* v, double du, double dv, double* out)
{
    KxintegDEPTH depth(ctx);
    const int m = ctx.fn.count;
    const double kt = KnotTol();
    // Only the direction with the larger error is cut, v on a tie; the strips keep the full range
    // of the other.
    const bool splitV = dv >= du;
    const double err = splitV ? dv : du;
    const double* range = splitV ? v : u;
    const int k = KxIntegSubdivCount(err, ctx.eps);
    const double w = (range[1] - range[0]) / k;
    std::fill(out, out + m, 0.0);
    double X[KxtwodEVALobj::kMaxValues], Y[KxtwodEVALobj::kMaxValues];
    for (int s = 0; s < k; ++s) {
        // The last strip ends on range[1] itself, so rounding in w leaves neither gap nor overlap.
        const double strip[2] = {range[0] + s * w, s == k - 1 ? range[1] : range[0] + (s + 1) * w};
        const double* su = splitV ? u : strip;
        const double* sv = splitV ? strip : v;
        KxIntegRectRule(ctx, su, sv, KxrectRULE::BothExtended, X);
        if (strip[1] - strip[0] > 2.1 * kt) {
            KxIntegRectRule(ctx, su, sv, splitV ? KxrectRULE::VBase : KxrectRULE::UBase, Y);
            const double g = KxMaxAbsDiff(X, Y, m);
            // A strip is accepted when its error is within eps, when the depth exceeds 4, or when
            // the error has grown beyond the parent's, where cutting further is not helping.
            if (!(g <= ctx.eps || ctx.depth > 4 || g > err)) {
                // Replaces X by the refined value. The uncut direction keeps its old estimate, so
                // the next level can switch: with du = 1e-3 and a new dv of 5e-4, it cuts u.
                KxIntegRectAdaptive(ctx, su, sv, splitV ? du : g, splitV ? g : dv, X);
            }
        }
        for (int c = 0; c < m; ++c)
            out[c] += X[c];
    }
}

void KxIntegrateRect(KxintegCTX& ctx, const double* u, const double* v)
{
    ctx.depth = 0;
    const int m = ctx.fn.count;
    const double kt = KnotTol();
    double E[KxtwodEVALobj::kMaxValues], T[KxtwodEVALobj::kMaxValues];
    KxIntegRectRule(ctx, u, v, KxrectRULE::BothExtended, E);
    double du = 0.0, dv = 0.0;
    // A side of at most 2.1 knot tolerances is not tested, and its error stays 0.
    if (u[1] - u[0] > 2.1 * kt) {
        KxIntegRectRule(ctx, u, v, KxrectRULE::UBase, T);
        du = KxMaxAbsDiff(T, E, m);
        if (du <= ctx.eps) {
            std::copy(E, E + m, ctx.result);
            return;
        }
    }
    if (v[1] - v[0] > 2.1 * kt) {
        KxIntegRectRule(ctx, u, v, KxrectRULE::VBase, T);
        dv = KxMaxAbsDiff(T, E, m);
    }
    // Cutting starts only when both errors exceed eps; otherwise the extended result E stands.
    if (du > ctx.eps && dv > ctx.eps)
        KxIntegRectAdaptive(ctx, u, v, du, dv, ctx.result);
    else
        std::copy(E, E + m, ctx.result);
}
