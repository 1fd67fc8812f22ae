// Common real roots of two implicit cubics.
#include "geometry/KxcubicPAIR.h"

#include "foundation/KxpolySOLVE.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{

// Coefficient positions of an implicit cubic.
enum : int { X3 = 0, X2Y = 1, XY2 = 2, Y3 = 3, X2 = 4, XY = 5, Y2 = 6, X = 7, Y = 8, ONE = 9 };

constexpr double kPureCubicTest = 1e-4;
constexpr double kMinSize = 1e-10;
constexpr double kResidual = 1000.0 * kMinSize;

// A polynomial in x of degree below 10, lowest power first.
struct Poly {
    double c[10] = {};
    int deg = 0;
};

Poly Mul(const Poly& p, const Poly& q)
{
    Poly r;
    r.deg = p.deg + q.deg;
    for (int i = 0; i <= p.deg; ++i)
        for (int j = 0; j <= q.deg; ++j)
            r.c[i + j] += p.c[i] * q.c[j];
    return r;
}

Poly Sub(const Poly& p, const Poly& q)
{
    Poly r;
    r.deg = std::max(p.deg, q.deg);
    for (int i = 0; i <= r.deg; ++i)
        r.c[i] = (i <= p.deg ? p.c[i] : 0.0) - (i <= q.deg ? q.c[i] : 0.0);
    return r;
}

Poly Add(const Poly& p, const Poly& q)
{
    Poly r;
    r.deg = std::max(p.deg, q.deg);
    for (int i = 0; i <= r.deg; ++i)
        r.c[i] = (i <= p.deg ? p.c[i] : 0.0) + (i <= q.deg ? q.c[i] : 0.0);
    return r;
}

// The coefficients of y^0 .. y^3 of a cubic as polynomials in x.
void YCoefficients(const double* f, bool lowForm, Poly* a)
{
    a[3] = Poly{{lowForm ? 0.0 : f[Y3]}, 0};
    a[2] = Poly{{f[Y2], f[XY2]}, 1};
    a[1] = Poly{{f[Y], f[XY], f[X2Y]}, 2};
    a[0] = Poly{{f[ONE], f[X], f[X2], lowForm ? 0.0 : f[X3]}, 3};
}

// m_pq = a_p b_q - a_q b_p.
Poly Minor(const Poly* a, const Poly* b, int p, int q)
{
    return Sub(Mul(a[p], b[q]), Mul(a[q], b[p]));
}

// The real roots in [a, b] of a polynomial of the given degree (lowest power first).
int RootsOf(const Poly& r, int degree, double a, double b, double* roots)
{
    double hi[10];
    bool any = false;
    for (int i = 0; i <= degree; ++i) {
        hi[i] = r.c[degree - i];
        any = any || hi[i] != 0.0;
    }
    if (!any)
        return 0;
    return KxPolyRootsInInterval(degree, hi, a, b, roots);
}

// The value of an implicit cubic at (x, y).
double CubicAt(const double* f, double x, double y)
{
    return ((f[X3] * x + f[X2Y] * y + f[X2]) * x + f[XY2] * y * y + f[XY] * y + f[X]) * x +
           ((f[Y3] * y + f[Y2]) * y + f[Y]) * y + f[ONE];
}

// Roots y in [a, b] of the cubic in y of f at x, each kept when g vanishes there too.
int PairsFrom(const double* f, const double* g, double x, double a, double b, double* pairs)
{
    const double c[4] = {f[Y3], f[XY2] * x + f[Y2], (f[X2Y] * x + f[XY]) * x + f[Y],
                         ((f[X3] * x + f[X2]) * x + f[X]) * x + f[ONE]};
    double ys[3];
    const int ny = KxCubicRootsInInterval(c, a, b, ys, 0.0);
    int n = 0;
    for (int k = 0; k < ny; ++k)
        if (std::fabs(CubicAt(g, x, ys[k])) <= kResidual) {
            pairs[2 * n] = x;
            pairs[2 * n + 1] = ys[k];
            ++n;
        }
    return n;
}

void ExchangeXY(double* f)
{
    std::swap(f[X3], f[Y3]);
    std::swap(f[X2Y], f[XY2]);
    std::swap(f[X2], f[Y2]);
    std::swap(f[X], f[Y]);
}

} // namespace

int KxCubicPairResultant(const double* f, const double* g, double a, double b, double* roots)
{
    Poly A[4], B[4];
    YCoefficients(f, false, A);
    YCoefficients(g, false, B);
    // Bezout matrix of the two cubics in y (symmetric):
    //   | m10  m20        m30 |
    //   | m20  m30 + m21  m31 |
    //   | m30  m31        m32 |
    const Poly m10 = Minor(A, B, 1, 0), m20 = Minor(A, B, 2, 0), m30 = Minor(A, B, 3, 0);
    const Poly m21 = Minor(A, B, 2, 1), m31 = Minor(A, B, 3, 1), m32 = Minor(A, B, 3, 2);
    const Poly b11 = Add(m30, m21);
    const Poly c00 = Sub(Mul(b11, m32), Mul(m31, m31));
    const Poly c01 = Sub(Mul(m20, m32), Mul(m31, m30));
    const Poly c02 = Sub(Mul(m20, m31), Mul(b11, m30));
    const Poly r = Add(Sub(Mul(m10, c00), Mul(m20, c01)), Mul(m30, c02));
    return RootsOf(r, 9, a, b, roots);
}

int KxCubicPairResultantLow(const double* f, const double* g, double a, double b, double* roots)
{
    Poly A[4], B[4];
    YCoefficients(f, true, A);
    YCoefficients(g, true, B);
    // Resultant of two quadratics: (a2 b0 - a0 b2)^2 - (a2 b1 - a1 b2)(a1 b0 - a0 b1).
    const Poly m20 = Minor(A, B, 2, 0), m21 = Minor(A, B, 2, 1), m10 = Minor(A, B, 1, 0);
    const Poly r = Sub(Mul(m20, m20), Mul(m21, m10));
    return RootsOf(r, 7, a, b, roots);
}

int KxCubicPairRoots(double* f, double* g, double a, double b, double* pairs)
{
    KxPolyScalePow2(f, 9);
    KxPolyScalePow2(g, 9);
    const double fy = std::fabs(f[Y3]), gy = std::fabs(g[Y3]);
    const double fx = std::fabs(f[X3]), gx = std::fabs(g[X3]);
    bool exchange = false;
    double m = 1.0;
    if (fy >= kPureCubicTest || gy >= kPureCubicTest) {
        exchange = false;
    } else if (fx >= kPureCubicTest || gx >= kPureCubicTest) {
        exchange = true;
    } else {
        m = std::max(fy, gy);
        if (fx > m) {
            exchange = true;
            m = fx;
        }
        if (gx > m) {
            exchange = true;
            m = gx;
        }
    }
    double xs[9];
    int nx = 0;
    if (m > kMinSize) {
        if (exchange) {
            ExchangeXY(f);
            ExchangeXY(g);
        }
        nx = KxCubicPairResultant(f, g, a, b, xs);
    } else {
        exchange = false;
        nx = KxCubicPairResultantLow(f, g, a, b, xs);
    }
    int n = 0;
    for (int i = 0; i < nx; ++i) {
        n += PairsFrom(f, g, xs[i], a, b, pairs + 2 * n);
        n += PairsFrom(g, f, xs[i], a, b, pairs + 2 * n);
    }
    if (exchange)
        for (int i = 0; i < n; ++i)
            std::swap(pairs[2 * i], pairs[2 * i + 1]);
    return n;
}
