// Adaptive Gauss-Legendre integration: a scalar function along the knot spans of
// a curve (arc length, the area a closed 2D chain encloses) and a vector-valued
// integrand over rectangles of a surface's parameter domain.
//
// Every rule is paired with the next larger rule of the table (2/4, 4/8 and 8/12
// points); the difference of the two is the error estimate that drives the
// subdivision. Rules are applied symmetrically: each node x is used as +x and -x.
#pragma once

#include <functional>
#include <span>

class KxbsplCRVeval;
class KxbsplKNOTS;
class KxgeomBSPLcrv;
class KxgeomBSPLsrf;

// The positive half of the 2-, 4-, 8- and 12-point rules, in that order.
struct KxgaussRULE {
    const double* nodes = nullptr;   // n / 2 nodes
    const double* weights = nullptr; // their weights
    int n = 0;                       // 2, 4, 8 or 12
};

// The n-point rule (n = 2, 4, 8 or 12); an empty rule for another n.
KxgaussRULE KxGaussRule(int n) noexcept;
// The next larger rule of the table (4 for 2, 8 for 4, 12 for 8); an empty rule
// for 12 and for an empty rule.
KxgaussRULE KxGaussExtended(const KxgaussRULE& rule) noexcept;

// Largest difference of the first m values of a and b.
double KxMaxAbsDiff(const double* a, const double* b, int m) noexcept;

// Number of parts for an error estimate: floor(sqrt(floor(err / eps + 1))),
// limited to [2, 20].
int KxIntegSubdivCount(double err, double eps) noexcept;

// ---- along a curve ----

// 1D context. The integrand gets the parameter, the curve evaluator and the
// current span (the span the integration works in).
struct Kxinteg1dCTX {
    using Integrand = std::function<double(double t, KxbsplCRVeval* eval, int span)>;

    Kxinteg1dCTX() = default;
    // Along a curve: its evaluator and knots, the n-point rule and the accuracy.
    Kxinteg1dCTX(KxbsplCRVeval& curveEval, const KxbsplKNOTS& curveKnots, int ruleN, double accuracy,
                 Integrand fn);

    double eps = 1e-10;
    KxgaussRULE rule;
    Integrand f;
    KxbsplCRVeval* eval = nullptr;
    int span = 0;
    const KxbsplKNOTS* knots = nullptr;
};

// The integral over [a, b] with steps that halve while the two rules disagree by
// eps or more and double after two accepted steps; at most 50 iterations (after
// that, what was accepted). Intervals not longer than the knot tolerance give 0.
// Throws std::invalid_argument without an integrand or with a rule that has no
// extended rule (as does the curve constructor of the context).
double KxIntegrate1D(Kxinteg1dCTX& ctx, double a, double b);
// The integral over [a, b] span by span of the context's knots (the current span
// set for the integrand).
double KxIntegrateCrvSpans(Kxinteg1dCTX& ctx, double a, double b);

// Signed area enclosed by a closed chain of 2D curves (positive for a
// counter-clockwise chain) by Green's theorem, to the accuracy eps per curve.
// Returns 0, or 4 (area not written) when a curve of the chain is not valid.
int KxLoopArea(std::span<const KxgeomBSPLcrv* const> chain, double eps, double& area);

// ---- over parameter rectangles ----

// The integrand of a 2D integration: m <= 7 values at (u, v) of a surface. Its
// owner chooses the rules (usually from the surface's degree in each direction)
// and the accuracy.
class KxtwodEVALobj
{
  public:
    static constexpr int kMaxValues = 7;

    virtual ~KxtwodEVALobj() = default;
    // The m values at (u, v).
    virtual void Eval(double u, double v, double* out) = 0;
    // The surface whose domain is integrated over.
    virtual const KxgeomBSPLsrf& Surface() const = 0;
    // Adds the exact contribution of the flat triangle c, c + a, c + b (3D points) to the
    // integrand's own sums; integrands without a flat form add nothing.
    virtual void AddTriangle(const double* a, const double* b, const double* c)
    {
        (void)a;
        (void)b;
        (void)c;
    }

    int count = 1; // m, 1 ... kMaxValues
    double eps = 1e-8;
    KxgaussRULE uRule = KxGaussRule(4);
    KxgaussRULE vRule = KxGaussRule(4);
    KxgaussRULE triRule = KxGaussRule(4);
};

// 2D context: the result, the accuracy, the rules and the nesting depth of one
// integration.
struct KxintegCTX {
    explicit KxintegCTX(KxtwodEVALobj& integrand);

    double result[KxtwodEVALobj::kMaxValues] = {};
    double eps;
    KxgaussRULE uRule, vRule, triRule;
    int depth = 0;
    KxtwodEVALobj& fn;
};

// Raises the context's depth for the life of the guard (restored on every way out).
class KxintegDEPTH
{
  public:
    explicit KxintegDEPTH(KxintegCTX& ctx) : ctx_(ctx) { ++ctx_.depth; }
    ~KxintegDEPTH() { --ctx_.depth; }
    KxintegDEPTH(const KxintegDEPTH&) = delete;
    KxintegDEPTH& operator=(const KxintegDEPTH&) = delete;

  private:
    KxintegCTX& ctx_;
};

// Tensor rule modes.
enum class KxrectRULE { BothExtended, UBase, VBase };

// The tensor rule over [ua, ub] x [va, vb]: out receives m values.
void KxIntegRectRule(KxintegCTX& ctx, const double* u, const double* v, KxrectRULE mode, double* out);
// Adaptive subdivision of a rectangle with error estimates du, dv; adds nothing,
// writes the integral to out.
void KxIntegRectAdaptive(KxintegCTX& ctx, const double* u, const double* v, double du, double dv,
                         double* out);
// The integral over [u[0], u[1]] x [v[0], v[1]], left in ctx.result.
void KxIntegrateRect(KxintegCTX& ctx, const double* u, const double* v);
