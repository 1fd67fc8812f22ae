// Polynomial root finders.
#include "foundation/KxpolySOLVE.h"

#include "foundation/Kxtolerances.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>

namespace
{

constexpr double kTiny = 4.450147717014403e-290;
constexpr double kTinyLines = 4.450147717014403e-308;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;

double CompTol()
{
    return KxGetTolerances().ComputationalAccuracy;
}

// Scratch doubles: on the stack for the usual small degrees, on the heap beyond.
class Scratch
{
  public:
    explicit Scratch(int count)
    {
        if (count > kInline) {
            heap_ = std::make_unique<double[]>(static_cast<std::size_t>(count));
            data_ = heap_.get();
        }
    }
    double* data() { return data_; }
    double& operator[](int i) { return data_[i]; }

  private:
    static constexpr int kInline = 40;
    double inline_[kInline];
    std::unique_ptr<double[]> heap_;
    double* data_ = inline_;
};

int BinaryExponent(double v)
{
    int e = 0;
    std::frexp(v, &e);
    return e;
}

double MaxAbs(const double* c, int count)
{
    double m = 0.0;
    for (int i = 0; i < count; ++i)
        m = std::max(m, std::fabs(c[i]));
    return m;
}

// Keeps the critical points strictly inside (a, b), sorted and without repeats, so
// that every piece between breakpoints has a positive length.
int CleanCriticalPoints(double* crit, int count, double a, double b)
{
    std::sort(crit, crit + count);
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        const double x = crit[i];
        if (!(x > a && x < b))
            continue;
        if (kept > 0 && crit[kept - 1] == x)
            continue;
        crit[kept++] = x;
    }
    return kept;
}

// Breakpoints a, critical points, b and the extra 0; returns the last piece index.
int BuildBreakpoints(double* s, const double* crit, int count, double a, double b)
{
    s[0] = a;
    for (int i = 0; i < count; ++i)
        s[i + 1] = crit[i];
    s[count + 1] = b;
    s[count + 2] = 0.0;
    return count;
}

// Each closed-form root r >= a becomes the start value of the first piece whose
// right breakpoint exceeds it.
void AssignStartValues(const double* closed, int count, const double* s, int lastPiece, bool* flags,
                       double* guesses)
{
    for (int i = 0; i < count; ++i) {
        const double r = closed[i];
        if (!(r >= s[0]))
            continue;
        for (int k = 0; k <= lastPiece; ++k) {
            if (s[k + 1] > r) {
                flags[k] = true;
                guesses[k] = r;
                break;
            }
        }
    }
}

int QuadraticRootsInInterval(double a2, double a1, double a0, double a, double b, double* roots, double scale)
{
    double x1 = 0.0, x2 = 0.0;
    const int n = KxSolveQuadratic(a2, a1, a0, CompTol(), &x1, &x2, nullptr, scale);
    double r[2] = {x1, x2};
    int count = n;
    if (count == 2) {
        if (r[1] < r[0])
            std::swap(r[0], r[1]);
        // Two roots around a vertex whose value is lost in the rounding are one
        // double root: the vertex.
        const double q[3] = {a2, a1, a0};
        const double vertex = -a1 / (2.0 * a2);
        if (r[0] <= vertex && vertex <= r[1] &&
            std::fabs(KxPolyEval(vertex, q, 2)) <= KxPolyEvalBound(2, q, vertex)) {
            r[0] = vertex;
            count = 1;
        }
    }
    const int kept = KxFilterRootsInRange(count, a, b, r);
    for (int i = 0; i < kept; ++i)
        roots[i] = r[i];
    return kept;
}

// The interval finders work on t = x / 2^e, 2^e <= max(|a|, |b|) < 2^(e+1), so that
// the interval lies within |t| < 2 and every tolerance is relative to the size of
// the interval rather than to the unit; the coefficients of the substituted
// polynomial are brought to a largest magnitude in [0.5, 1). Every factor is a
// power of two, so nothing rounds (a term too small to matter may underflow).
class NormalisedPOLY
{
  public:
    NormalisedPOLY(int n, const double* c, double a, double b) : n_(n), c_(n + 1)
    {
        const double m = std::max(std::fabs(a), std::fabs(b));
        e_ = m > 0.0 ? std::ilogb(m) : 0; // a and b are finite
        a_ = std::ldexp(a, -e_);
        b_ = std::ldexp(b, -e_);
        bool any = false;
        int top = 0;
        for (int i = 0; i <= n; ++i) {
            if (!std::isfinite(c[i])) {
                any = false;
                break;
            }
            if (c[i] == 0.0)
                continue;
            const int ex = std::ilogb(c[i]) + e_ * (n - i);
            top = any ? std::max(top, ex) : ex;
            any = true;
        }
        solvable_ = any;
        for (int i = 0; i <= n; ++i)
            c_[i] = any ? std::ldexp(c[i], e_ * (n - i) - top - 1) : 0.0;
        const double before = MaxAbs(c, n + 1);
        after_ = MaxAbs(c_.data(), n + 1);
        ratio_ = before > 0.0 ? 1.0 / before : 0.0;
    }
    // False when every coefficient is zero or one is not finite.
    bool SolvableP() const { return solvable_; }
    const double* Coefficients() { return c_.data(); }
    double A() const { return a_; }
    double B() const { return b_; }
    // A caller's coefficient scale in the substituted variable: the same ratio to
    // the largest coefficient.
    double Scale(double scale) const { return scale > 0.0 ? after_ * (scale * ratio_) : 0.0; }
    // Roots in t back to x; only those that are roots of the substituted
    // polynomial within its rounding bound are kept.
    int Finish(double* roots, int count)
    {
        int kept = 0;
        for (int i = 0; i < count; ++i) {
            const double t = roots[i];
            if (!(std::fabs(KxPolyEval(t, c_.data(), n_)) <= KxPolyEvalBound(n_, c_.data(), t)))
                continue;
            roots[kept++] = std::ldexp(t, e_);
        }
        return kept;
    }

  private:
    int n_;
    Scratch c_;
    int e_ = 0;
    double a_ = 0.0, b_ = 0.0;
    double after_ = 0.0, ratio_ = 0.0;
    bool solvable_ = false;
};

bool UsableInterval(double a, double b)
{
    return std::isfinite(a) && std::isfinite(b) && a <= b;
}

int CubicRootsNormalised(const double* c, double a, double b, double* roots, double scale);
int QuarticRootsNormalised(const double* c, double a, double b, double* roots);
int PolyRootsNormalised(int n, const double* c, double a, double b, double* roots);

} // namespace

// ---------------------------------------------------------------------------
// Evaluation and scaling.

double KxPolyEval(double x, const double* c, int n)
{
    const int ex = BinaryExponent(x);
    double v = c[0];
    for (int i = 1; i <= n; ++i) {
        if (BinaryExponent(v) + ex < -1000)
            v = c[i];
        else
            v = v * x + c[i];
    }
    return v;
}

double KxPolyEvalBound(int n, const double* c, double x)
{
    const double ax = std::fabs(x);
    const int ex = BinaryExponent(ax);
    double v = std::fabs(c[0]);
    for (int i = 1; i <= n; ++i) {
        if (BinaryExponent(v) + ex < -1000)
            v = std::fabs(c[i]);
        else
            v = v * ax + std::fabs(c[i]);
    }
    if (v < kTiny)
        return DBL_MIN;
    return v * CompTol();
}

double KxPolyScalePow2(double* c, int n)
{
    const double m = MaxAbs(c, n + 1);
    if (m == 0.0 || !std::isfinite(m))
        return m;
    const int e = BinaryExponent(m);
    for (int i = 0; i <= n; ++i)
        c[i] = std::ldexp(c[i], -e);
    return m;
}

// ---------------------------------------------------------------------------
// Closed forms.

namespace
{

// The quadratic with a genuine leading coefficient: two roots, a double root within
// the tolerance h = d * (1.25 b^2 / |a| + |c|), or a complex pair.
int SolveProperQuadratic(double a, double b, double c, double d, double* x1, double* x2, int* kind)
{
    const double size = 1.25 * b * b / std::fabs(a) + std::fabs(c);
    const double h = size < kTiny ? DBL_MIN : d * size;
    const double D = b * b - 4.0 * a * c;
    if (D >= 0.0) {
        const double sq = std::sqrt(D);
        const double q = (a * b < 0.0) ? -(b - sq) / 2.0 : -(b + sq) / 2.0;
        *x1 = q / a;
        *x2 = (q == 0.0) ? -b / a : c / q;
        if (kind)
            *kind = KxQUAD_TWO_ROOTS;
        return 2;
    }
    if (std::fabs(D / (4.0 * a)) <= h) {
        *x1 = -b / (2.0 * a);
        if (kind)
            *kind = KxQUAD_DOUBLE;
        return 1;
    }
    if (kind)
        *kind = KxQUAD_COMPLEX;
    return 0;
}

} // namespace

int KxSolveQuadratic(double a, double b, double c, double d, double* x1, double* x2, int* kind, double scale)
{
    double f = scale;
    if (!(f > 0.0)) {
        f = std::max({std::fabs(a), std::fabs(b), std::fabs(c)});
        if (f < DBL_MIN) {
            if (kind)
                *kind = KxQUAD_ALL_ZERO;
            return 0;
        }
    }
    const double tol = CompTol();
    if (std::fabs(a / f) < tol) {
        if (std::fabs(b / f) < tol) {
            if (kind)
                *kind = KxQUAD_CONSTANT;
            return 0;
        }
        *x1 = -c / b;
        if (kind)
            *kind = KxQUAD_LINEAR;
        return 1;
    }
    return SolveProperQuadratic(a, b, c, d, x1, x2, kind);
}

int KxSolveQuadraticAbs(double a, double b, double c, double d, double* x1, double* x2, int* kind)
{
    if (std::max({std::fabs(a), std::fabs(b), std::fabs(c)}) < DBL_MIN) {
        if (kind)
            *kind = KxQUAD_ALL_ZERO;
        return 0;
    }
    if (std::fabs(a) < kTiny) {
        if (std::fabs(b) < kTiny) {
            if (kind)
                *kind = KxQUAD_CONSTANT;
            return 0;
        }
        *x1 = -c / b;
        if (kind)
            *kind = KxQUAD_LINEAR;
        return 1;
    }
    return SolveProperQuadratic(a, b, c, d, x1, x2, kind);
}

int KxSolveCubic(double a, double b, double c, double d, double* roots, double scale)
{
    if (a == 0.0) {
        // Not a cubic: answer the quadratic rather than divide by zero.
        return KxSolveQuadratic(b, c, d, CompTol(), &roots[0], &roots[1], nullptr, scale);
    }
    const double p = b / (3.0 * a);
    const double Q = p * p - c / (3.0 * a);
    const double R = (p * p - c / (2.0 * a)) * p + d / (2.0 * a);
    // Rounding bounds of Q, R and Q^3 - R^2, from the sizes of the terms that cancel in them (the
    // rounding of the coefficients themselves included). A double root makes the discriminant 0,
    // and rounding may leave it a little below: that is no complex pair.
    constexpr double kEps = 8.0 * DBL_EPSILON;
    const double eQ = kEps * (p * p + std::fabs(c / (3.0 * a)));
    const double eR = kEps * ((p * p + std::fabs(c / (2.0 * a))) * std::fabs(p) + std::fabs(d / (2.0 * a)));
    if (std::fabs(Q) <= eQ && std::fabs(R) <= eR) {
        // A triple root (within rounding): -p.
        roots[0] = -p;
        return 1;
    }
    if (std::fabs(Q) < DBL_MIN) {
        const double u = p * p * p - d / a;
        roots[0] = std::cbrt(u) - p;
        return 1;
    }
    const double Q3 = Q * Q * Q;
    const double disc = Q3 - R * R;
    const double eDisc = 3.0 * Q * Q * eQ + 2.0 * std::fabs(R) * eR + kEps * (std::fabs(Q3) + R * R);
    if (disc < 0.0 && !(Q > 0.0 && -disc <= eDisc)) {
        const double A = std::cbrt(std::sqrt(R * R - Q3) + std::fabs(R));
        const double sgn = R > 0.0 ? -1.0 : 1.0;
        roots[0] = sgn * (A + Q / A) - p;
        return 1;
    }
    // Three real roots; a double root (the ratio at +-1 within rounding) comes twice.
    const double ratio = R / std::sqrt(Q3);
    const double theta = ratio >= 1.0 ? 0.0 : (ratio <= -1.0 ? kPi : std::acos(ratio));
    const double m = -2.0 * std::sqrt(Q);
    for (int k = 0; k < 3; ++k)
        roots[k] = m * std::cos((theta + kTwoPi * k) / 3.0) - p;
    return 3;
}

int KxSolveQuartic(double a, double b, double c, double d, double e, double scale, double* roots)
{
    if (a == 0.0) {
        // Not a quartic: answer the cubic rather than divide by zero.
        if (b == 0.0)
            return KxSolveQuadratic(c, d, e, CompTol(), &roots[0], &roots[1], nullptr, 0.0);
        return KxSolveCubic(b, c, d, e, roots, scale);
    }
    const double tol = CompTol();
    const double coeffs[5] = {a, b, c, d, e};
    const int k = BinaryExponent(scale > 0.0 ? scale : MaxAbs(coeffs, 5));
    double f = std::ldexp(1.0, -k);
    if (a < 0.0)
        f = -f;
    const double A = a * f, B = b * f, C = c * f, D = d * f, E = e * f;

    double y3[3];
    const int ny =
        KxSolveCubic(1.0, -2.0 * C, C * C + B * D - 4.0 * A * E, (A * D - B * C) * D + B * B * E, y3, 1.0);
    if (ny <= 0)
        return 0;
    const double y = *std::min_element(y3, y3 + ny);

    const double Q = B * B - 4.0 * A * y;
    double p1, p2, q1, q2;
    if (std::fabs(Q) < kTiny) {
        const double F = D * D * A - B * B * E;
        if (F < -kTiny)
            return 0;
        if (std::fabs(B) < kTiny) {
            // Biquadratic: A z^2 + C z + E = 0 with z = x^2.
            double z1 = 0.0, z2 = 0.0;
            const int nz = KxSolveQuadratic(A, C, E, tol, &z1, &z2, nullptr, 0.0);
            const double z[2] = {z1, z2};
            int count = 0;
            for (int i = 0; i < nz; ++i) {
                if (z[i] >= 0.0) { // NOLINT(clang-analyzer-core.UndefinedBinaryOperatorResult): a quadratic
                                   // has at most 2 roots
                    const double r = std::sqrt(z[i]);
                    roots[count++] = r;
                    roots[count++] = -r;
                }
            }
            return count;
        }
        const double G = std::sqrt(std::max(F, 0.0) * A) / std::fabs(B);
        p1 = p2 = B / 2.0;
        q1 = A * D / B + G;
        q2 = A * D / B - G;
    } else if (Q > tol) {
        const double s = std::sqrt(Q);
        const double h = (C - y) / 2.0;
        const double g = (h * B - A * D) / s;
        p1 = (B + s) / 2.0;
        p2 = (B - s) / 2.0;
        q1 = h + g;
        q2 = h - g;
    } else {
        const double m = C - y;
        const double R = m * m - 4.0 * A * E;
        if (R > tol) {
            const double r = std::sqrt(R);
            const double g = (B * m / 2.0 - A * D) / r;
            p1 = B / 2.0 + g;
            p2 = B / 2.0 - g;
            q1 = (m + r) / 2.0;
            q2 = (m - r) / 2.0;
        } else {
            if (Q < 0.0 || R < -kTiny)
                return 0;
            const double s = std::sqrt(Q);
            const double r = std::sqrt(std::max(R, 0.0));
            p1 = (B + s) / 2.0;
            p2 = (B - s) / 2.0;
            q1 = (m + r) / 2.0;
            q2 = (m - r) / 2.0;
        }
    }
    int count = KxSolveQuadratic(A, p1, q1, tol, &roots[0], &roots[1], nullptr, 0.0);
    double x1 = 0.0, x2 = 0.0;
    const int n2 = KxSolveQuadratic(A, p2, q2, tol, &x1, &x2, nullptr, 0.0);
    if (n2 > 0)
        roots[count++] = x1;
    if (n2 > 1)
        roots[count++] = x2;
    return count;
}

int KxFilterRootsInRange(int count, double lo, double hi, double* roots)
{
    int kept = 0;
    for (int i = 0; i < count; ++i)
        if (roots[i] >= lo && roots[i] <= hi)
            roots[kept++] = roots[i];
    return kept;
}

// ---------------------------------------------------------------------------
// Roots in an interval.

namespace
{

int CubicRootsNormalised(const double* c, double a, double b, double* roots, double scale)
{
    const double s = scale > 0.0 ? scale : MaxAbs(c, 4);
    if (!(s > DBL_MIN))
        return 0;
    const double tol = CompTol();
    if (std::fabs(c[0]) / s < 0.005 * tol)
        return QuadraticRootsInInterval(c[1], c[2], c[3], a, b, roots, s);

    // Critical points: the roots of the derivative inside the interval.
    const double dc[3] = {3.0 * c[0], 2.0 * c[1], c[2]};
    double crit[2] = {0.0, 0.0};
    int nc = KxSolveQuadratic(dc[0], dc[1], dc[2], 1.0, &crit[0], &crit[1], nullptr, s);
    nc = CleanCriticalPoints(crit, nc, a, b);

    double closed[3];
    const int nr = KxSolveCubic(c[0], c[1], c[2], c[3], closed, s);
    if (nr <= 0)
        return 0;

    double bp[5];
    const int K = BuildBreakpoints(bp, crit, nc, a, b);
    bool flags[3] = {false, false, false};
    double guesses[3] = {0.0, 0.0, 0.0};
    AssignStartValues(closed, nr, bp, K, flags, guesses);
    return KxPolyRootsOnPieces(3, c, dc, K, bp, flags, guesses, roots);
}

int QuarticRootsNormalised(const double* c, double a, double b, double* roots)
{
    const double s = MaxAbs(c, 5);
    const double s1 = MaxAbs(c, 4);
    if (!(s > DBL_MIN))
        return 0;
    const double tol = CompTol();
    if (std::fabs(c[0]) / s < 0.001 * tol)
        return CubicRootsNormalised(c + 1, a, b, roots, s);

    const double dc[4] = {4.0 * c[0], 3.0 * c[1], 2.0 * c[2], c[3]};
    double crit[3];
    int nc = CubicRootsNormalised(dc, a, b, crit, s1);
    nc = CleanCriticalPoints(crit, nc, a, b);

    // Start values from the closed form. Rounding can make it miss real roots near
    // a multiple root, so the pieces are searched even when it finds none.
    double closed[4];
    const int nr = KxSolveQuartic(c[0], c[1], c[2], c[3], c[4], s, closed);

    double bp[6];
    const int K = BuildBreakpoints(bp, crit, nc, a, b);
    bool flags[4] = {false, false, false, false};
    double guesses[4] = {0.0, 0.0, 0.0, 0.0};
    AssignStartValues(closed, nr, bp, K, flags, guesses);
    return KxPolyRootsOnPieces(4, c, dc, K, bp, flags, guesses, roots);
}

int PolyRootsNormalised(int n, const double* c, double a, double b, double* roots)
{
    // Low degrees belong to the closed-form routines.
    switch (n) {
    case 4:
        return QuarticRootsNormalised(c, a, b, roots);
    case 3:
        return CubicRootsNormalised(c, a, b, roots, 0.0);
    case 2:
        return QuadraticRootsInInterval(c[0], c[1], c[2], a, b, roots, 0.0);
    case 1: {
        if (std::fabs(c[0]) <= DBL_MIN)
            return 0;
        const double r = -c[1] / c[0];
        if (!(r >= a && r <= b))
            return 0;
        roots[0] = r;
        return 1;
    }
    default:
        if (n < 1)
            return 0;
        break;
    }

    const double s = MaxAbs(c, n + 1);
    if (!(s > DBL_MIN))
        return 0;
    if (std::fabs(c[0]) / s < CompTol() * std::pow(5.0, -n))
        return PolyRootsNormalised(n - 1, c + 1, a, b, roots);

    Scratch dc(n);
    for (int i = 0; i < n; ++i)
        dc[i] = (n - i) * c[i];
    Scratch crit(n);
    int nc = PolyRootsNormalised(n - 1, dc.data(), a, b, crit.data());
    nc = CleanCriticalPoints(crit.data(), nc, a, b);

    Scratch bp(n + 2);
    const int K = BuildBreakpoints(bp.data(), crit.data(), nc, a, b);
    return KxPolyRootsOnPieces(n, c, dc.data(), K, bp.data(), nullptr, nullptr, roots);
}

} // namespace

int KxCubicRootsInInterval(const double* c, double a, double b, double* roots, double scale)
{
    if (!UsableInterval(a, b))
        return 0;
    NormalisedPOLY p(3, c, a, b);
    if (!p.SolvableP())
        return 0;
    const int n = CubicRootsNormalised(p.Coefficients(), p.A(), p.B(), roots, p.Scale(scale));
    return p.Finish(roots, n);
}

int KxQuarticRootsInInterval(const double* c, double a, double b, double* roots)
{
    if (!UsableInterval(a, b))
        return 0;
    NormalisedPOLY p(4, c, a, b);
    if (!p.SolvableP())
        return 0;
    const int n = QuarticRootsNormalised(p.Coefficients(), p.A(), p.B(), roots);
    return p.Finish(roots, n);
}

int KxPolyRootsInInterval(int n, const double* c, double a, double b, double* roots)
{
    if (n < 1 || !UsableInterval(a, b))
        return 0;
    NormalisedPOLY p(n, c, a, b);
    if (!p.SolvableP())
        return 0;
    const int found = PolyRootsNormalised(n, p.Coefficients(), p.A(), p.B(), roots);
    return p.Finish(roots, found);
}

int KxPolyRootsOnPieces(int n, const double* P, const double* dP, int lastPiece, const double* s,
                        const bool* flags, const double* guesses, double* roots)
{
    const int K = lastPiece;
    Scratch f(K + 2);
    for (int i = 0; i <= K + 1; ++i)
        f[i] = KxPolyEval(s[i], P, n);

    // A root found in the piece after the one that gave the previous root, where the
    // breakpoint between them is a zero within the rounding bound, is the same
    // (multiple) root seen from both sides: the two become that breakpoint, the
    // critical point that locates a multiple root best. A chain of such pieces
    // keeps the breakpoint with the smallest value.
    int count = 0;
    int lastRootPiece = -2;
    double lastMergedValue = HUGE_VAL;
    auto record = [&](int piece, double root) {
        const double fb = std::fabs(f[piece]);
        if (count > 0 && lastRootPiece == piece - 1 && fb <= KxPolyEvalBound(n, P, s[piece])) {
            if (fb < lastMergedValue) {
                roots[count - 1] = s[piece];
                lastMergedValue = fb;
            }
        } else {
            roots[count++] = root;
            lastMergedValue = HUGE_VAL;
        }
        lastRootPiece = piece;
    };
    for (int k = 0; k <= K; ++k) {
        const double fL = f[k], fR = f[k + 1];
        // A root on the left end, unless a neighbouring piece brackets a sign change.
        if (std::fabs(fL) <= KxPolyEvalBound(n, P, s[k])) {
            if (fL * fR >= 0.0 && (k == 0 || f[k - 1] * fR >= 0.0)) {
                record(k, s[k]);
                continue;
            }
        }
        // A root on the right end: the next piece starts there and is skipped.
        if (std::fabs(fR) <= KxPolyEvalBound(n, P, s[k + 1]) && fL * fR >= 0.0 &&
            (k == K || fL * f[k + 2] >= 0.0)) {
            record(k, s[k + 1]);
            ++k;
            lastRootPiece = k;
            continue;
        }
        if (fL * fR > 0.0)
            continue;

        // A sign change inside the piece.
        double L = s[k], R = s[k + 1];
        double w;
        if (flags && flags[k]) {
            w = guesses[k];
        } else {
            w = (fR != fL) ? R - (R - L) * fR / (fR - fL) : 0.5 * (L + R);
            const double q = (R > L) ? (w - L) / (R - L) : 0.5;
            if (q < 0.05 || q > 0.95)
                w = KxPolyBracketRefine(n, P, &L, &R, fL, fR);
        }
        double root = w;
        if (KxPolyNewton(P, dP, n, w, L, R, &root) != 0) {
            if (!(root >= L && root <= R))
                continue;
            if (!(std::fabs(KxPolyEval(root, P, n)) < KxPolyEvalBound(n, P, root)))
                continue;
        }
        record(k, root);
    }
    return count;
}

double KxPolyBracketRefine(int n, const double* P, double* L, double* R, double fL, double fR)
{
    double l = *L, r = *R;
    double m = 0.5 * (l + r);
    double fm = KxPolyEval(m, P, n);
    if (std::fabs(fm) < KxPolyEvalBound(n, P, m))
        return m;

    bool leftMoved = false, rightMoved = false;
    // Each pass halves the bracket at least once; a double has no more than about
    // 2100 halvings in it, so the limit only guards against non-finite input.
    for (int pass = 0; pass < 2200; ++pass) {
        if (fm * fR <= 0.0) {
            l = m;
            fL = fm;
            leftMoved = true;
        } else {
            r = m;
            fR = fm;
            rightMoved = true;
        }
        *L = l;
        *R = r;
        if (fR == fL || r == l)
            return m;
        const double w = r - (r - l) * fR / (fR - fL);
        const double q = std::fabs(w - l) / (r - l);
        if ((q > 0.05 || leftMoved) && (q < 0.95 || rightMoved))
            return w;
        const double mid = 0.5 * (l + r);
        if (mid == l || mid == r)
            return mid; // the bracket cannot be split further
        m = mid;
        fm = KxPolyEval(m, P, n);
        if (std::fabs(fm) < KxPolyEvalBound(n, P, m))
            return m;
    }
    return m;
}

int KxPolyNewton(const double* P, const double* dP, int n, double x0, double lo, double hi, double* root)
{
    const double tol = CompTol();
    double x = x0;
    const int steps = 15 * n;
    for (int i = 0; i < steps; ++i) {
        const double fx = KxPolyEval(x, P, n);
        const double dfx = KxPolyEval(x, dP, n - 1);
        if (dfx == 0.0) {
            *root = x;
            return 2;
        }
        double xn = x - fx / dfx;
        if (std::isnan(xn)) {
            *root = x;
            return 2;
        }
        if (xn < lo)
            xn = 0.5 * (x + lo);
        if (xn > hi)
            xn = 0.5 * (x + hi);
        if (std::fabs(xn - x) < tol) {
            *root = xn;
            return 0;
        }
        x = xn;
    }
    *root = x;
    return 2;
}

// ---------------------------------------------------------------------------
// Two-variable problems.

int KxImplicitLinesIntersect(const double* line1, const double* line2, double* point)
{
    const double a1 = line1[0], b1 = line1[1], c1 = line1[2];
    const double a2 = line2[0], b2 = line2[1], c2 = line2[2];
    const double max1 = std::max(std::fabs(a1), std::fabs(b1));
    const double max2 = std::max(std::fabs(a2), std::fabs(b2));
    const double m = 1e-7 * std::max(max1, max2);

    // One line vanishes: a point of the other one on a coordinate axis.
    auto axisPoint = [point](double a, double b, double c) {
        if (std::fabs(a) < std::fabs(b)) {
            point[0] = 0.0;
            point[1] = -c / b;
        } else {
            point[0] = -c / a;
            point[1] = 0.0;
        }
        return 0;
    };
    auto vanishes = [m](double a, double b, double c) {
        return std::fabs(a) < m && std::fabs(b) < m && std::fabs(c) < m;
    };
    if (max2 > max1 && vanishes(a1, b1, c1))
        return axisPoint(a2, b2, c2);
    if (max1 > max2 && vanishes(a2, b2, c2))
        return axisPoint(a1, b1, c1);

    const double o = std::fabs(a2 * b1) + std::fabs(b2 * a1);
    if (!(o > kTinyLines))
        return 4;
    const double det = a1 * b2 - a2 * b1;
    if (!(std::fabs(det) / o > CompTol()))
        return 4;
    point[0] = (b1 * c2 - b2 * c1) / det;
    point[1] = (c1 * a2 - a1 * c2) / det;
    return 0;
}

int KxSolveDotPair(const double* p, const double* q, const double* r, const double* s, const double* u,
                   const double* v, double* x, double* y)
{
    auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    const double l1[3] = {dot(p, u), dot(q, u), dot(r, u)};
    const double l2[3] = {dot(p, v), dot(q, v), dot(s, v)};
    double pt[2];
    const int status = KxImplicitLinesIntersect(l1, l2, pt);
    if (status != 0)
        return status;
    *x = pt[0];
    *y = pt[1];
    return 0;
}

namespace
{

// Polynomials in x, lowest power first, for the resultant.
template <int N, int M> void PolyMulAdd(double* out, const double (&p)[N], const double (&q)[M], double sign)
{
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < M; ++j)
            out[i + j] += sign * p[i] * q[j];
}

void SwapXY(double* conic)
{
    std::swap(conic[0], conic[2]);
    std::swap(conic[3], conic[4]);
}

// conic(x, y)
double ConicValue(const double* k, double x, double y)
{
    return k[0] * x * x + k[1] * x * y + k[2] * y * y + k[3] * x + k[4] * y + k[5];
}

} // namespace

int KxConicPairQuartic(const double* A, const double* B, double a, double b, double* roots)
{
    // Both conics as quadratics in y: k2 y^2 + k1(x) y + k0(x), with k1 linear and
    // k0 quadratic in x. Resultant: (A2 B0 - B2 A0)^2 - (A2 B1 - B2 A1)(A1 B0 - B1 A0).
    const double a1[2] = {A[4], A[1]}, a0[3] = {A[5], A[3], A[0]};
    const double b1[2] = {B[4], B[1]}, b0[3] = {B[5], B[3], B[0]};
    double P[3], L[2], C[4] = {0.0, 0.0, 0.0, 0.0};
    for (int i = 0; i < 3; ++i)
        P[i] = A[2] * b0[i] - B[2] * a0[i];
    for (int i = 0; i < 2; ++i)
        L[i] = A[2] * b1[i] - B[2] * a1[i];
    PolyMulAdd(C, a1, b0, 1.0);
    PolyMulAdd(C, b1, a0, -1.0);
    double res[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
    PolyMulAdd(res, P, P, 1.0);
    PolyMulAdd(res, L, C, -1.0);
    const double quartic[5] = {res[4], res[3], res[2], res[1], res[0]};
    return KxQuarticRootsInInterval(quartic, a, b, roots);
}

int KxConicPairIntersect(const double* conicA, const double* conicB, double a, double b, double* pairs)
{
    double A[6], B[6];
    std::copy(conicA, conicA + 6, A);
    std::copy(conicB, conicB + 6, B);
    KxPolyScalePow2(A, 5);
    KxPolyScalePow2(B, 5);
    const double tol = CompTol();

    bool exchange = false, bilinear = false;
    const double ay2 = std::fabs(A[2]), by2 = std::fabs(B[2]);
    const double ax2 = std::fabs(A[0]), bx2 = std::fabs(B[0]);
    if (ay2 < 1e-4 && by2 < 1e-4) {
        if (ax2 >= 1e-4 || bx2 >= 1e-4) {
            exchange = true;
        } else {
            const double largest = std::max({ay2, by2, ax2, bx2});
            exchange = largest == ax2 || largest == bx2;
            bilinear = largest <= tol;
        }
    }
    if (exchange) {
        SwapXY(A);
        SwapXY(B);
    }

    double xs[4];
    int nx = 0;
    if (bilinear) {
        // Both conics linear in y: (A1 x + A4) y + (A3 x + A5) = 0 and the same for B.
        const double q2 = A[1] * B[3] - B[1] * A[3];
        const double q1 = A[1] * B[5] + A[4] * B[3] - B[1] * A[5] - B[4] * A[3];
        const double q0 = A[4] * B[5] - B[4] * A[5];
        const int n = KxSolveQuadratic(q2, q1, q0, tol, &xs[0], &xs[1], nullptr, 0.0);
        nx = KxFilterRootsInRange(n, a, b, xs);
    } else {
        nx = KxConicPairQuartic(A, B, a, b, xs);
    }

    int count = 0;
    for (int i = 0; i < nx; ++i) {
        const double r = xs[i];
        // The y roots of one conic at x = r that lie on the other one.
        for (int which = 0; which < 2; ++which) {
            const double* K = which == 0 ? A : B;
            const double* other = which == 0 ? B : A;
            double y[2] = {0.0, 0.0};
            const int ny = KxSolveQuadratic(K[2], K[1] * r + K[4], K[0] * r * r + K[3] * r + K[5], tol, &y[0],
                                            &y[1], nullptr, 0.0);
            const int kept = KxFilterRootsInRange(ny, a, b, y);
            for (int j = 0; j < kept && count < KxCONIC_PAIRS_MAX; ++j) {
                if (std::fabs(ConicValue(other, r, y[j])) <= 1000.0 * tol) {
                    pairs[2 * count] = exchange ? y[j] : r;
                    pairs[2 * count + 1] = exchange ? r : y[j];
                    ++count;
                }
            }
        }
    }
    return count;
}
