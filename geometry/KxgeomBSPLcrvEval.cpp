// Evaluation of B-spline curves: homogeneous points and derivatives, the 3D
// result by the quotient rule, and the robust unit tangent.
#include "geometry/KxgeomBSPLcrv.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

// The fixed stack buffer of the low-order path in EvalHomog has this size. 300 values in 3 rows
// leave 100 per row, so raising the degree limit above 99 means enlarging it too.
constexpr int kBasisArea = 300; // 3 rows of at most kMaxDegree + 1 basis values

// Multiplies and divides in step, so r holds a whole binomial coefficient after each pass. For k =
// 4, i = 2 it goes 1, 3, 6. With i = 0 the loop is skipped and the result is 1.
double Binomial(int k, int i)
{
    double r = 1.0;
    for (int j = 1; j <= i; ++j)
        r = r * (k - i + j) / j;
    return r;
}

} // namespace

// Writes count + 1 rows of stride values, row k holding the k-th derivative with the weight, if
// there is one, still multiplied in. With skipPoint row 0 is left untouched, so callers must not
// read it. A negative count returns 4 before out is written.
int KxgeomBSPLcrv::EvalHomog(double x, int count, double* out, bool left, bool skipPoint) const
{
    const int s = stride;
    if (count < 0)
        return 4;
    // A parameter that is no finite number has no point: clamping would answer the range start
    // (NaN) or an end (infinity) as if they had been asked for.
    if (!knots.ShapeP() || !ctlpts || !std::isfinite(x)) {
        std::fill(out + (skipPoint ? s : 0), out + static_cast<ptrdiff_t>(count + 1) * s, 0.0);
        return 4;
    }
    const int p = knots.degree;
    x = knots.ClampParam(x);
    const int span = knots.FindSpan(x, left);
    // Only the p + 1 control points span - p to span influence this span, so P points at the first
    // of them.
    const double* P = ctlpts + static_cast<ptrdiff_t>(span - p) * s;
    const int first = skipPoint ? 1 : 0;

    if (count <= 2) {
        double B[kBasisArea];
        knots.BasisDerivs(x, span, count, skipPoint, B);
        for (int k = first; k <= count; ++k)
            KxWeightedSum(out + k * s, B + k * (p + 1), P, p + 1, s, s);
        return 0;
    }

    // Derivatives above the degree vanish and the loop below never reaches them. With degree 3 and
    // count 5, m is 3 and rows 4 and 5 keep these zeros.
    std::fill(out + first * s, out + static_cast<ptrdiff_t>(count + 1) * s, 0.0);
    const int m = std::min(p, count);
    // Room for one row of basis values per degree from p down to 0, with degree p first. Degree 3
    // needs 4 + 3 + 2 + 1 = 10 values.
    std::vector<double> tri(static_cast<size_t>((p + 1) * (p + 2) / 2));
    knots.BasisFuncs(x, span, p - m, p - first, tri.data());
    if (!skipPoint)
        KxWeightedSum(out, tri.data(), P, p + 1, s, s);
    // Derivative control points level by level; two buffers alternate.
    std::vector<double> buf(static_cast<size_t>(2 * p * s));
    double* prev = nullptr;
    const double* src = P;
    const double* k = knots.knots;
    for (int lev = 1; lev <= m; ++lev) {
        // Each level reads the previous level's points through src, so it must write to the other
        // half of buf. Level 1 is the largest with p points, which is why each half holds p * s
        // values.
        double* dst = (lev % 2 == 1) ? buf.data() : buf.data() + p * s;
        const int cnt = p - lev + 1;
        for (int a = 0; a < cnt; ++a) {
            const int i = span - p + a;
            // Coincident knots give a zero span; the factor then becomes 0 instead of dividing by
            // zero. For degree 3 at level 2 the factor is 2 / (k[i + 4] - k[i + 2]).
            const double den = k[i + p + 1] - k[i + lev];
            const double f = den == 0.0 ? 0.0 : (p - lev + 1) / den;
            for (int c = 0; c < s; ++c)
                dst[a * s + c] = f * (src[(a + 1) * s + c] - src[a * s + c]);
        }
        KxWeightedSum(out + lev * s, tri.data() + knots.TriangleRow(p - lev), dst, cnt, s, s);
        prev = dst;
        src = prev;
    }
    return 0;
}

// For rational input skipPoint has no effect: row 0 of A must be filled, because every derivative
// needs the point and its weight.
bool KxHomogToCartesian(const double* A, int count, int stride, bool nonrational, bool skipPoint,
                        double* out) noexcept
{
    const int s = stride;
    const int dim = nonrational ? s : s - 1;
    if (nonrational) {
        for (int k = skipPoint ? 1 : 0; k <= count; ++k) {
            for (int c = 0; c < 3; ++c)
                out[3 * k + c] = c < dim ? A[k * s + c] : 0.0;
        }
        return true;
    }
    // The quotient rule, derivative by derivative.
    // NOLINTNEXTLINE(clang-analyzer-core.uninitialized.UndefReturn): stride is 2..4, so c < dim <= stride and
    // EvalHomog wrote every such value
    auto a = [&](int k, int c) { return A[k * s + c]; };
    auto w = [&](int k) { return A[k * s + s - 1]; };
    const double w0 = w(0);
    if (w0 == 0.0 || !std::isfinite(w0)) {
        std::fill(out, out + 3 * (count + 1), 0.0);
        return false;
    }
    // Must run in ascending order, since each derivative subtracts terms built from the lower ones
    // already in out. For k = 2 this gives (A2 - 2 * w1 * C1 - w2 * C0) / w0.
    for (int k = 0; k <= count; ++k) {
        double* C = out + 3 * k;
        for (int c = 0; c < dim; ++c) {
            double v = a(k, c);
            for (int i = 1; i <= k; ++i)
                v -= Binomial(k, i) * w(i) * out[3 * (k - i) + c];
            C[c] = v / w0;
        }
        if (dim == 2)
            C[2] = 0.0;
    }
    return true;
}

int KxgeomBSPLcrv::EvalDerivs(double x, int count, double* out, bool left, bool skipPoint) const
{
    if (count < 0)
        return 4;
    // Here the homogeneous rows already are plain 3D vectors, so they go straight to out without
    // conversion.
    if (nonrational && !planar2D)
        return EvalHomog(x, count, out, left, skipPoint);
    // Homogeneous (or packed 2D) values first, then widened to 3D vectors.
    const bool skip = skipPoint && nonrational;
    // Holds 3 rows of up to 4 values, enough for count <= 2 without a heap allocation.
    double small[12];
    std::vector<double> big;
    double* A = small;
    if (count > 2) {
        big.resize(static_cast<size_t>(stride) * (static_cast<size_t>(count) + 1));
        A = big.data();
    }
    const int st = EvalHomog(x, count, A, left, skip);
    // A failed rational evaluation leaves zero weights, so it is answered here with zeros. A
    // nonrational failure passes through the conversion below and still returns its own status.
    if (st != 0 && !nonrational) {
        std::fill(out, out + 3 * (count + 1), 0.0);
        return st;
    }
    if (!KxHomogToCartesian(A, count, stride, nonrational, skip, out))
        return 4;
    return st;
}

void KxgeomBSPLcrv::MidPt(double* out) const
{
    EvalHomog((RangeStart() + RangeEnd()) / 2.0, 0, out, false, false);
}

// Puts the point in out[0..2] and the unit direction in out[3..5]. It tries the first, second and
// third derivative in turn, then first derivatives at nearby parameters. On return 4, out[3..5] is
// not a unit vector.
int KxCrvTangentDir(const KxgeomBSPLcrv& crv, double t, double* out, bool left)
{
    constexpr double kMin = 1e-8;
    auto normalizeInto = [](double* dst, const double* v) {
        const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // Written as a negation so that a NaN length is rejected too; dst is then left unchanged.
        if (!(len > kMin))
            return false;
        dst[0] = v[0] / len;
        dst[1] = v[1] / len;
        dst[2] = v[2] / len;
        return true;
    };
    crv.EvalDerivs(t, 1, out, left, false);
    {
        const double d[3] = {out[3], out[4], out[5]};
        if (normalizeInto(out + 3, d))
            return 0;
    }
    // Four rows of 3 values, enough for the third derivative at offset 9. A separate buffer keeps
    // the point already in out.
    double work[12];
    crv.EvalDerivs(t, 2, work, left, false);
    if (normalizeInto(out + 3, work + 6))
        return 0;
    crv.EvalDerivs(t, 3, work, left, false);
    if (normalizeInto(out + 3, work + 9))
        return 0;

    const double a = crv.RangeStart(), b = crv.RangeEnd();
    const double h = 0.001 * (b - a);
    // Also catches a NaN range, for which no step can be taken.
    if (!(h > 0.0))
        return 4;
    double d[6];
    auto tryDir = [&](double sgn) {
        for (int i = 1; i <= 1000; ++i) {
            const double x = t + sgn * i * h;
            // Stops before the range end in the direction of travel, so the search samples
            // interior parameters only.
            if (sgn < 0 ? !(x > a) : !(x < b))
                break;
            crv.EvalDerivs(x, 1, d, left, crv.NonrationalP());
            if (normalizeInto(out + 3, d + 3))
                return true;
        }
        return false;
    };
    // The side asked for by left is searched first; the opposite side serves only if that finds
    // nothing.
    if (left) {
        if (tryDir(-1.0) || tryDir(1.0))
            return 0;
    } else {
        if (tryDir(1.0) || tryDir(-1.0))
            return 0;
    }
    return 4;
}
