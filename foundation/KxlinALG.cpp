#include "foundation/KxlinALG.h"

#include "foundation/Kxtolerances.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

namespace
{

double CompAcc()
{
    return KxGetTolerances().ComputationalAccuracy;
}

// A pivot is usable when its magnitude reaches the tolerance; NaN never is.
bool UsablePivot(double p, double tol)
{
    return std::fabs(p) >= tol;
}

// Above this size (in bytes) the transposition walks the permutation cycles in
// place instead of going through a full temporary copy.
constexpr std::size_t kBufferedBytes = 999;

} // namespace

void KxIdentityMatrix(int n, double* M)
{
    if (n <= 0)
        return;
    const std::size_t nn = static_cast<std::size_t>(n);
    std::fill(M, M + nn * nn, 0.0);
    for (std::size_t i = 0; i < nn; ++i)
        M[i * nn + i] = 1.0;
}

bool KxIdentityMatrixP(int n, const double* M)
{
    const double tol = CompAcc();
    const std::size_t nn = n > 0 ? static_cast<std::size_t>(n) : 0;
    for (std::size_t i = 0; i < nn; ++i)
        for (std::size_t j = 0; j < nn; ++j) {
            const double want = i == j ? 1.0 : 0.0;
            if (!(std::fabs(M[i * nn + j] - want) <= tol))
                return false;
        }
    return true;
}

void KxMatrixMultiply(int columns, int inner, int rows, const double* B, const double* A, double* C)
{
    for (int r = 0; r < rows; ++r) {
        const double* a = A + static_cast<std::ptrdiff_t>(r) * inner;
        double* c = C + static_cast<std::ptrdiff_t>(r) * columns;
        for (int j = 0; j < columns; ++j) {
            double s = 0.0;
            for (int k = 0; k < inner; ++k)
                s += a[k] * B[static_cast<std::ptrdiff_t>(k) * columns + j];
            c[j] = s;
        }
    }
}

bool KxInvertMatrix(int n, const double* A, int m, double* B)
{
    if (n <= 0)
        return true;
    const std::size_t nn = static_cast<std::size_t>(n);
    const std::size_t mm = m > 0 ? static_cast<std::size_t>(m) : 0;
    const double tol = CompAcc();
    std::vector<double> W(A, A + nn * nn);
    auto w = [&](std::size_t r, std::size_t c) -> double& { return W[c * nn + r]; };
    auto b = [&](std::size_t r, std::size_t c) -> double& { return B[c * nn + r]; };

    // Singularity is judged against the size of the matrix, not against an
    // absolute threshold: a pivot is negligible when it falls below the accuracy
    // times the largest element of its original row and also times that of its
    // column. A scaled matrix is then as singular as the unscaled one, and a large
    // translation column does not hide the size of the linear part (nor the
    // other way round).
    std::vector<double> rowSize(nn, 0.0), colSize(nn, 0.0);
    std::vector<std::size_t> origin(nn);
    for (std::size_t c = 0; c < nn; ++c)
        for (std::size_t r = 0; r < nn; ++r) {
            const double v = std::fabs(w(r, c));
            if (!std::isfinite(v))
                return false;
            rowSize[r] = std::max(rowSize[r], v);
            colSize[c] = std::max(colSize[c], v);
        }
    for (std::size_t r = 0; r < nn; ++r)
        origin[r] = r;
    auto usable = [&](std::size_t row, std::size_t col) {
        const double p = std::fabs(w(row, col));
        return p > 0.0 && p >= tol * std::min(rowSize[origin[row]], colSize[col]);
    };

    for (std::size_t k = 0; k + 1 < nn; ++k) {
        std::size_t p = k;
        double best = std::fabs(w(k, k));
        for (std::size_t r = k + 1; r < nn; ++r) {
            const double v = std::fabs(w(r, k));
            if (v > best) {
                best = v;
                p = r;
            }
        }
        if (!usable(p, k))
            return false;
        if (p != k) {
            for (std::size_t c = k; c < nn; ++c)
                std::swap(w(k, c), w(p, c));
            for (std::size_t c = 0; c < mm; ++c)
                std::swap(b(k, c), b(p, c));
            std::swap(origin[k], origin[p]);
        }
        for (std::size_t l = k + 1; l < nn; ++l) {
            const double f = -w(l, k) / w(k, k);
            if (f == 0.0)
                continue;
            for (std::size_t c = k + 1; c < nn; ++c)
                w(l, c) += f * w(k, c);
            for (std::size_t c = 0; c < mm; ++c)
                b(l, c) += f * b(k, c);
        }
    }
    if (!usable(nn - 1, nn - 1))
        return false;

    for (std::size_t v = nn; v-- > 0;) {
        const double piv = w(v, v);
        for (std::size_t c = 0; c < mm; ++c)
            b(v, c) /= piv;
        for (std::size_t j = 0; j < v; ++j) {
            const double f = w(j, v);
            if (f == 0.0)
                continue;
            for (std::size_t c = 0; c < mm; ++c)
                b(j, c) -= f * b(v, c);
        }
    }
    return true;
}

int KxFactorInt(int64_t n, int64_t* primes, int* exponents, int64_t* powers)
{
    int count = 0;
    if (n < 2)
        return 0;
    auto take = [&](int64_t d) {
        int e = 0;
        int64_t pw = 1;
        while (n % d == 0) {
            n /= d;
            pw *= d;
            ++e;
        }
        if (e > 0) {
            primes[count] = d;
            exponents[count] = e;
            powers[count] = pw;
            ++count;
        }
    };
    take(2);
    for (int64_t d = 3; d <= n / d; d += 2)
        take(d);
    if (n > 1) {
        primes[count] = n;
        exponents[count] = 1;
        powers[count] = n;
        ++count;
    }
    return count;
}

void KxTransposeInPlace(double* data, int columns, int rows, int elemSize)
{
    if (columns <= 0 || rows <= 0 || elemSize <= 0)
        return;
    const std::size_t s = static_cast<std::size_t>(elemSize);
    const std::size_t esz = s * sizeof(double);
    auto elem = [&](int64_t k) { return data + static_cast<std::size_t>(k) * s; };

    if (columns == rows) {
        for (int i = 0; i < rows; ++i)
            for (int j = i + 1; j < columns; ++j) {
                double* a = elem(static_cast<int64_t>(i) * columns + j);
                double* b = elem(static_cast<int64_t>(j) * columns + i);
                std::swap_ranges(a, a + s, b);
            }
        return;
    }

    const int64_t R = rows, C = columns;
    const int64_t N = R * C - 1;
    if (N <= 1)
        return;

    // Element k (0 < k < N) belongs at (k R) mod N; so the one that lands at k
    // comes from (k C) mod N. The first and the last element stay.
    if (esz * static_cast<std::size_t>(N) <= kBufferedBytes) {
        std::vector<double> copy(data, data + static_cast<std::size_t>(N) * s);
        for (int64_t k = 1; k < N; ++k) {
            const int64_t to = (k * R) % N;
            std::memcpy(elem(to), copy.data() + static_cast<std::size_t>(k) * s, esz);
        }
        return;
    }

    std::vector<bool> done(static_cast<std::size_t>(N), false);
    std::vector<double> tmp(s);
    for (int64_t start = 1; start < N; ++start) {
        if (done[static_cast<std::size_t>(start)])
            continue;
        std::memcpy(tmp.data(), elem(start), esz);
        int64_t cur = start;
        for (;;) {
            done[static_cast<std::size_t>(cur)] = true;
            const int64_t from = (cur * C) % N;
            if (from == start)
                break;
            std::memcpy(elem(cur), elem(from), esz);
            cur = from;
        }
        std::memcpy(elem(cur), tmp.data(), esz);
    }
}

double KxTridiagDecompose(int n, double* a)
{
    if (n <= 0)
        return 0.0;
    if (n == 1)
        return a[0];
    const double tol = CompAcc();
    // A pivot below the computational accuracy stops the factorisation; the
    // answer 0 then tells the caller that the system is singular.
    if (!UsablePivot(a[0], tol))
        return 0.0;
    a[2] /= a[0];
    for (int i = 1; i <= n - 2; ++i) {
        const int d = 3 * i;
        a[d] -= a[d - 2] * a[d - 1];
        if (!UsablePivot(a[d], tol))
            return 0.0;
        a[d + 2] /= a[d];
    }
    const int d = 3 * (n - 1);
    a[d] -= a[d - 2] * a[d - 1];
    return a[d];
}

bool KxTridiagSolve(int n, const double* a, double* B, int m)
{
    if (n <= 0 || m <= 0)
        return true;
    const double tol = CompAcc();
    for (int i = 0; i < n; ++i)
        if (!UsablePivot(a[3 * i], tol))
            return false;
    const std::size_t mm = static_cast<std::size_t>(m);
    auto row = [&](int i) { return B + static_cast<std::size_t>(i) * mm; };
    for (std::size_t c = 0; c < mm; ++c)
        row(0)[c] /= a[0];
    for (int i = 1; i < n; ++i) {
        const double below = a[3 * i - 2];
        const double piv = a[3 * i];
        double* r = row(i);
        const double* p = row(i - 1);
        for (std::size_t c = 0; c < mm; ++c)
            r[c] = (r[c] - below * p[c]) / piv;
    }
    for (int i = n - 2; i >= 0; --i) {
        const double u = a[3 * i + 2];
        double* r = row(i);
        const double* q = row(i + 1);
        for (std::size_t c = 0; c < mm; ++c)
            r[c] -= u * q[c];
    }
    return true;
}

bool KxBandDecompose(int step, int n, int upper, int lower, double* band)
{
    if (n <= 0)
        return true;
    const double tol = CompAcc();
    auto at = [&](int r, int c) -> double& {
        return band[static_cast<std::ptrdiff_t>(r) * step + (c - r + lower)];
    };
    for (int j = 0; j + 1 < n; ++j) {
        const double piv = at(j, j);
        if (!UsablePivot(piv, tol))
            return false;
        const int k = std::min(upper, n - 1 - j);
        for (int e = 1; e <= k; ++e)
            at(j, j + e) /= piv;
        const int rows = std::min(lower, n - 1 - j);
        for (int r = j + 1; r <= j + rows; ++r) {
            const double f = at(r, j);
            if (f == 0.0)
                continue;
            for (int c = j + 1; c <= j + k; ++c)
                at(r, c) -= f * at(j, c);
        }
    }
    return UsablePivot(at(n - 1, n - 1), tol);
}

bool KxBandSolve(int step, int n, int upper, int lower, const double* band, int m, double* B)
{
    if (n <= 0 || m <= 0)
        return true;
    const double tol = CompAcc();
    const std::size_t mm = static_cast<std::size_t>(m);
    auto at = [&](int r, int c) { return band[static_cast<std::ptrdiff_t>(r) * step + (c - r + lower)]; };
    auto row = [&](int i) { return B + static_cast<std::size_t>(i) * mm; };
    for (int v = 0; v < n; ++v)
        if (!UsablePivot(at(v, v), tol))
            return false;

    // Forward with U^T (unit diagonal): every scaled entry right of the diagonal.
    for (int d = 0; d + 1 < n; ++d) {
        const int k = std::min(upper, n - 1 - d);
        const double* src = row(d);
        for (int e = d + 1; e <= d + k; ++e) {
            const double u = at(d, e);
            if (u == 0.0)
                continue;
            double* dst = row(e);
            for (std::size_t c = 0; c < mm; ++c)
                dst[c] -= u * src[c];
        }
    }
    // Backward with L^T.
    for (int v = n - 1; v >= 1; --v) {
        const double piv = at(v, v);
        double* rv = row(v);
        for (std::size_t c = 0; c < mm; ++c)
            rv[c] /= piv;
        const int above = std::min(lower, v);
        for (int j = v - 1; j >= v - above; --j) {
            const double l = at(v, j);
            if (l == 0.0)
                continue;
            double* rj = row(j);
            for (std::size_t c = 0; c < mm; ++c)
                rj[c] -= l * rv[c];
        }
    }
    const double p0 = at(0, 0);
    double* r0 = row(0);
    for (std::size_t c = 0; c < mm; ++c)
        r0[c] /= p0;
    return true;
}
