/*
 * Checks dense, tridiagonal and banded linear algebra, with integer factoring and in-place
 * transposition beside it. Most tests build a system from a known solution, solve it, and compare
 * with that solution or multiply back. The tridiagonal and band solvers work in two steps:
 * decomposing overwrites the matrix with its factors, and the solve then reads them, so the order
 * cannot change. The storage differs between routines: KxInvertMatrix takes column-major matrices
 * and right-hand sides, while the tridiagonal and band solvers keep the right-hand sides of one
 * unknown side by side. Singular input must be reported by a result and not by unusable numbers.
 */
#include "foundation/KxlinALG.h"

#include "foundation/Kxtolerances.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

namespace
{

TEST(KxlinALG, IdentitySetUpAndTest)
{
    double M[9];
    KxIdentityMatrix(3, M);
    EXPECT_TRUE(KxIdentityMatrixP(3, M));
    // An off-diagonal error of 5e-11 is still accepted and 2e-10 is not, so the tolerance lies
    // between them.
    M[5] = 5e-11;
    EXPECT_TRUE(KxIdentityMatrixP(3, M));
    M[5] = 2e-10;
    EXPECT_FALSE(KxIdentityMatrixP(3, M));
    // Comparisons with NaN are false, so a test that only looks for errors above the tolerance
    // would accept this matrix.
    M[5] = NAN;
    EXPECT_FALSE(KxIdentityMatrixP(3, M));
}

TEST(KxlinALG, MatrixMultiply)
{
    // Dot product: columns 1, inner 3, rows 1.
    const double a[3] = {1, 2, 3}, b[3] = {4, 5, 6};
    double c = 0;
    KxMatrixMultiply(1, 3, 1, b, a, &c);
    EXPECT_EQ(c, 32);

    // Row-major 2x3 times 3x2.
    const double A[6] = {1, 2, 3, 4, 5, 6};
    const double B[6] = {7, 8, 9, 10, 11, 12};
    double C[4];
    // For row-major data the right factor is passed first: C = A B, with C[0] = 1 * 7 + 2 * 9 + 3
    // * 11 = 58. Storing by columns amounts to transposing, which reverses a product, so the same
    // call gives first * second in the column-major part below.
    KxMatrixMultiply(2, 3, 2, B, A, C);
    EXPECT_EQ(C[0], 58);
    EXPECT_EQ(C[1], 64);
    EXPECT_EQ(C[2], 139);
    EXPECT_EQ(C[3], 154);

    // Column-major 4x4 factors in this order give first * second.
    double first[16] = {}, second[16] = {};
    for (int i = 0; i < 16; ++i) {
        first[i] = i + 1;
        // The entries are small integers from -2 to 2, so the products and sums are exact and can
        // be compared with ==.
        second[i] = (i * 7) % 5 - 2;
    }
    double P[16];
    KxMatrixMultiply(4, 4, 4, first, second, P);
    for (int r = 0; r < 4; ++r)
        for (int col = 0; col < 4; ++col) {
            double s = 0;
            for (int k = 0; k < 4; ++k)
                s += first[4 * k + r] * second[4 * col + k];
            EXPECT_EQ(P[4 * col + r], s);
        }
}

struct InvertCase {
    const char* name;
    std::vector<double> A; // column-major
    bool ok;
};

TEST(KxlinALG, InvertMatrix)
{
    // The row exchange case has a zero as its first pivot and is solvable only by swapping rows.
    // In the near singular case elimination leaves just 1e-12 from entries of size 1, which counts
    // as singular.
    const InvertCase cases[] = {
        {"row exchange", {0, 1, 1, 0}, true},
        {"singular", {1, 2, 2, 4}, false},
        {"last pivot zero", {2, 0, 0, 0}, false},
        {"near singular", {1, 1, 1, 1 + 1e-12}, false},
        {"general 3x3", {2, 1, 0, 1, 3, 1, 0, 1, 4}, true},
        {"nan", {NAN, 0, 0, 1}, false},
    };
    for (const auto& c : cases) {
        // The order is recovered from the number of elements, so A must hold n * n of them.
        // Rounding guards against a root slightly below the integer.
        const int n = static_cast<int>(std::lround(std::sqrt(c.A.size())));
        std::vector<double> B(c.A.size());
        // The routine replaces B by the solution of A X = B, so starting from the identity yields
        // the inverse.
        KxIdentityMatrix(n, B.data());
        const std::vector<double> A0 = c.A;
        EXPECT_EQ(KxInvertMatrix(n, c.A.data(), n, B.data()), c.ok) << c.name;
        // The bytes are compared because the NaN case would fail an ordinary comparison even when
        // unchanged: NaN is not equal to itself.
        EXPECT_EQ(std::memcmp(c.A.data(), A0.data(), A0.size() * sizeof(double)), 0)
            << c.name << ": A must stay unchanged";
        if (!c.ok)
            continue;
        // A * X = I, both column-major.
        for (int r = 0; r < n; ++r)
            for (int col = 0; col < n; ++col) {
                double s = 0;
                for (int k = 0; k < n; ++k)
                    s += c.A[k * n + r] * B[col * n + k];
                EXPECT_NEAR(s, r == col ? 1.0 : 0.0, 1e-12) << c.name;
            }
    }
    // [[0,1],[1,0]] is its own inverse.
    const double swap[4] = {0, 1, 1, 0};
    double X[4] = {1, 0, 0, 1};
    ASSERT_TRUE(KxInvertMatrix(2, swap, 2, X));
    EXPECT_EQ(X[0], 0);
    EXPECT_EQ(X[1], 1);
    EXPECT_EQ(X[2], 1);
    EXPECT_EQ(X[3], 0);
}

TEST(KxlinALG, InvertMatrixSeveralRightHandSides)
{
    // The first right-hand side holds the row sums 5, 6, 5, so its solution is all ones. The
    // second is the first column of A, so its solution is (1, 0, 0).
    const double A[9] = {4, 1, 0, 1, 4, 1, 0, 1, 4}; // symmetric
    double B[6] = {5, 6, 5, 4, 1, 0};                // columns (5,6,5) and (4,1,0)
    ASSERT_TRUE(KxInvertMatrix(3, A, 2, B));
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(B[i], 1.0, 1e-14);
    EXPECT_NEAR(B[3], 1.0, 1e-14);
    EXPECT_NEAR(B[4], 0.0, 1e-14);
    EXPECT_NEAR(B[5], 0.0, 1e-14);
}

// Singularity does not depend on the units: the same matrices scaled from 1e-12 to
// 1e12, and as 4 x 4 transforms with translations from 1e-12 to 1e12, keep their
// answer, and an inverse that is given solves the system to the rounding.
TEST(KxlinALG, InvertMatrixScaledAndShifted)
{
    struct Case {
        const char* name;
        int n;
        std::vector<double> A; // column-major; for n = 4 the linear part of a transform
        bool ok;
    };
    const double c = std::cos(0.7), s = std::sin(0.7);
    // The near singular matrix has a third column equal to the sum of the first two except for
    // 1e-13, so its last pivot is what remains after cancellation. The last matrix contains the
    // same 1e-13 as a plain entry with nothing cancelled, and must be accepted. A test on the size
    // of a pivot alone could not separate these two.
    const Case cases[] = {
        {"general 3x3", 3, {2, 1, 0, 1, 3, 1, 0, 1, 4}, true},
        {"rotation and scale", 3, {2 * c, 2 * s, 0, -3 * s, 3 * c, 0, 0, 0, 0.5}, true},
        {"diagonal", 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}, true},
        {"rank 2", 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}, false},
        {"rank 2 rotated", 3, {c, s, 0, -s, c, 0, c - s, s + c, 0}, false},
        {"rank 1", 3, {1, 2, 3, 2, 4, 6, -1, -2, -3}, false},
        {"near singular", 3, {1, 0, 1, 0, 1, 1, 1, 1, 2 + 1e-13}, false},
        {"one small row and column", 3, {1, 0, 0, 0, 1, 0, 0, 0, 1e-13}, true},
    };
    for (const Case& k : cases) {
        for (int e = -12; e <= 12; ++e) {
            const double scale = std::pow(10.0, e);
            // Without translation: the n x n matrix itself; then as the linear part
            // of a transform with a translation of several sizes.
            for (int t = -13; t <= 12; ++t) {
                // The first pass, t = -13, stands for no translation and uses the 3 x 3 matrix
                // directly. The other 25 passes use shifts from 1e-12 to 1e12.
                const bool transform = t >= -12;
                const double shift = transform ? std::pow(10.0, t) : 0.0;
                const int n = transform ? 4 : k.n;
                // Starting from zeros leaves the bottom row of a transform at 0, 0, 0 until its
                // last element is set to 1.
                std::vector<double> A(static_cast<std::size_t>(n * n), 0.0);
                for (int col = 0; col < k.n; ++col)
                    for (int r = 0; r < k.n; ++r)
                        A[static_cast<std::size_t>(col * n + r)] =
                            scale * k.A[static_cast<std::size_t>(col * 3 + r)];
                if (transform) {
                    // In column-major order elements 12 to 14 are the translation column. It does
                    // not affect whether the transform can be inverted, so the expected answer
                    // stays k.ok.
                    A[12] = shift;
                    A[13] = -2 * shift;
                    A[14] = 0.5 * shift;
                    A[15] = 1;
                }
                std::vector<double> X(A.size());
                KxIdentityMatrix(n, X.data());
                SCOPED_TRACE(::testing::Message() << k.name << " scaled by " << scale
                                                  << (transform ? " translated by " : "") << shift);
                ASSERT_EQ(KxInvertMatrix(n, A.data(), n, X.data()), k.ok);
                if (!k.ok)
                    continue;
                for (int r = 0; r < n; ++r)
                    for (int col = 0; col < n; ++col) {
                        // size adds up the magnitudes of the terms, and the tolerance follows it.
                        // With the diagonal matrix scaled by 1e-12 and a shift of 1e12, two terms
                        // of 1e12 cancel to 0, and an absolute bound of 1e-12 would reject correct
                        // rounding.
                        double sum = 0, size = 0;
                        for (int i = 0; i < n; ++i) {
                            const double p = A[static_cast<std::size_t>(i * n + r)] *
                                             X[static_cast<std::size_t>(col * n + i)];
                            sum += p;
                            size += std::fabs(p);
                        }
                        EXPECT_NEAR(sum, r == col ? 1.0 : 0.0, 1e-12 * size);
                    }
            }
        }
    }
    // The examples that came out wrong with a fixed pivot threshold.
    const double rank2[9] = {1e6, 2e6, 3e6, 4e6, 5e6, 6e6, 7e6, 8e6, 9e6};
    double B[9];
    KxIdentityMatrix(3, B);
    EXPECT_FALSE(KxInvertMatrix(3, rank2, 3, B));
    const double tiny[9] = {1e-11, 0, 0, 0, 1e-11, 0, 0, 0, 1e-11};
    KxIdentityMatrix(3, B);
    ASSERT_TRUE(KxInvertMatrix(3, tiny, 3, B));
    EXPECT_DOUBLE_EQ(B[0], 1e11);
    EXPECT_DOUBLE_EQ(B[8], 1e11);
    // An infinite element must be refused as well, although it is the largest pivot available.
    const double inf[4] = {INFINITY, 0, 0, 1};
    KxIdentityMatrix(2, B);
    EXPECT_FALSE(KxInvertMatrix(2, inf, 2, B));
}

TEST(KxlinALG, FactorInt)
{
    // Sixteen entries are enough for any positive 64-bit value: the product of the first 16 primes
    // already exceeds the range, so at most 15 different primes can occur.
    int64_t p[16], w[16];
    int e[16];
    // 360 = 2^3 * 3^2 * 5. The primes come in ascending order, e holds the exponents and w the
    // prime powers 8, 9 and 5, whose product is the number again.
    ASSERT_EQ(KxFactorInt(360, p, e, w), 3);
    EXPECT_EQ(p[0], 2);
    EXPECT_EQ(p[1], 3);
    EXPECT_EQ(p[2], 5);
    EXPECT_EQ(e[0], 3);
    EXPECT_EQ(e[1], 2);
    EXPECT_EQ(e[2], 1);
    EXPECT_EQ(w[0], 8);
    EXPECT_EQ(w[1], 9);
    EXPECT_EQ(w[2], 5);
    ASSERT_EQ(KxFactorInt(97, p, e, w), 1);
    EXPECT_EQ(p[0], 97);
    EXPECT_EQ(e[0], 1);
    ASSERT_EQ(KxFactorInt(2 * 2 * 49, p, e, w), 2);
    EXPECT_EQ(p[1], 7);
    EXPECT_EQ(w[1], 49);
    // 1 has no prime factors, so the count is 0.
    EXPECT_EQ(KxFactorInt(1, p, e, w), 0);
}

// The transpose as it should come out, element by element.
std::vector<double> Transposed(const std::vector<double>& d, int cols, int rows, int s)
{
    // Works out of place: the element in row i and column j, a group of s doubles, moves to row j
    // and column i, and the order inside the group is kept.
    std::vector<double> t(d.size());
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            for (int k = 0; k < s; ++k)
                t[(j * rows + i) * s + k] = d[(i * cols + j) * s + k];
    return t;
}

TEST(KxlinALG, TransposeInPlace)
{
    std::vector<double> m = {1, 2, 3, 4, 5, 6}; // 2 rows x 3 columns
    // The columns are given before the rows, so 3, 2 describes two rows of three. Transposing back
    // therefore needs the two counts swapped.
    KxTransposeInPlace(m.data(), 3, 2, 1);
    EXPECT_EQ(m, (std::vector<double>{1, 4, 2, 5, 3, 6}));

    struct Case {
        int cols, rows, s;
    } cases[] = {
        {3, 2, 3},   // 3-double points move whole
        {3, 3, 2},   // square
        {1, 7, 1},   // a column
        {30, 20, 1}, // over 999 bytes: cycles in place
        {7, 13, 4},  // in place with 4-double elements
        {2, 1, 1},
    };
    for (const auto& c : cases) {
        std::vector<double> d(static_cast<size_t>(c.cols * c.rows * c.s));
        // The values are all different, so an element that lands in the wrong place cannot go
        // unnoticed.
        std::iota(d.begin(), d.end(), 1.0);
        const auto want = Transposed(d, c.cols, c.rows, c.s);
        KxTransposeInPlace(d.data(), c.cols, c.rows, c.s);
        EXPECT_EQ(d, want) << c.cols << "x" << c.rows << "x" << c.s;
        // Transposing back restores the original.
        KxTransposeInPlace(d.data(), c.rows, c.cols, c.s);
        std::vector<double> orig(d.size());
        std::iota(orig.begin(), orig.end(), 1.0);
        EXPECT_EQ(d, orig);
    }
}

TEST(KxlinALG, Tridiagonal)
{
    // These values fit row + 2 * column: each column stores its diagonal element, then the one
    // below it, then the one above the next diagonal element.
    EXPECT_EQ(KxTridiagIndex(1, 1), 3);
    EXPECT_EQ(KxTridiagIndex(2, 1), 4);
    EXPECT_EQ(KxTridiagIndex(1, 2), 5);

    // Three diagonal elements and two on either side make 3 n - 2 = 7.
    double a[7];
    for (int i = 0; i < 3; ++i) {
        a[KxTridiagIndex(i, i)] = 4;
        if (i + 1 < 3)
            a[KxTridiagIndex(i + 1, i)] = a[KxTridiagIndex(i, i + 1)] = 1;
    }
    const double last = KxTridiagDecompose(3, a);
    // The value returned is the last pivot. The pivots are 4, then 4 - 1/4 = 3.75, then 4 -
    // 1/3.75.
    EXPECT_NEAR(last, 4 - 1 / (4 - 0.25), 1e-14);
    double B[3] = {5, 6, 5};
    ASSERT_TRUE(KxTridiagSolve(3, a, B, 1));
    for (double v : B)
        EXPECT_NEAR(v, 1.0, 1e-14);

    // n = 1 divides by the single element.
    double one[1] = {4};
    EXPECT_EQ(KxTridiagDecompose(1, one), 4);
    // One unknown with two right-hand sides: 8 / 4 = 2 and 2 / 4 = 0.5.
    double r[2] = {8, 2};
    ASSERT_TRUE(KxTridiagSolve(1, one, r, 2));
    EXPECT_EQ(r[0], 2);
    EXPECT_EQ(r[1], 0.5);
}

TEST(KxlinALG, TridiagonalSeveralRightHandSides)
{
    // 4 x 4, diagonal 3, below 1, above 0.5; solutions (1,2,3,4) and (1,1,1,1).
    const int n = 4;
    double a[10];
    for (int i = 0; i < n; ++i) {
        a[KxTridiagIndex(i, i)] = 3;
        if (i + 1 < n) {
            a[KxTridiagIndex(i + 1, i)] = 1;
            a[KxTridiagIndex(i, i + 1)] = 0.5;
        }
    }
    const double x[2][4] = {{1, 2, 3, 4}, {1, 1, 1, 1}};
    double B[8];
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 2; ++c) {
            double s = 3 * x[c][i];
            if (i > 0)
                s += 1 * x[c][i - 1];
            if (i + 1 < n)
                s += 0.5 * x[c][i + 1];
            // B keeps both right-hand sides of unknown i next to each other, at i * 2 and i * 2 +
            // 1, and the solutions come back in the same places.
            B[i * 2 + c] = s;
        }
    KxTridiagDecompose(n, a);
    ASSERT_TRUE(KxTridiagSolve(n, a, B, 2));
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 2; ++c)
            EXPECT_NEAR(B[i * 2 + c], x[c][i], 1e-13);
}

TEST(KxlinALG, TridiagonalSingularIsReported)
{
    // First pivot zero.
    double a[4] = {0, 1, 1, 2};
    // Returning 0 is how the decomposition reports a zero pivot. The solve then has to refuse the
    // factors and leave B as it was.
    EXPECT_EQ(KxTridiagDecompose(2, a), 0.0);
    double B[2] = {1, 1};
    EXPECT_FALSE(KxTridiagSolve(2, a, B, 1));
    EXPECT_EQ(B[0], 1);
    EXPECT_EQ(B[1], 1);
    // Last pivot zero: [[1,1],[1,1]].
    double s[4] = {1, 1, 1, 1};
    // Here the first pivot is 1 and the second is 1 - 1 * 1 = 0, so the failure only appears at
    // the end.
    EXPECT_EQ(KxTridiagDecompose(2, s), 0.0);
    EXPECT_FALSE(KxTridiagSolve(2, s, B, 1));
}

// Band storage of a dense n x n matrix (row-major dense input).
std::vector<double> ToBand(const std::vector<double>& A, int n, int lower, int upper, int step)
{
    // Row i takes step doubles with its diagonal at offset lower, and column j at offset j - i +
    // lower. step must be at least lower + upper + 1, and slots outside the matrix or beyond the
    // band stay 0.
    std::vector<double> band(static_cast<size_t>(n * step), 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = std::max(0, i - lower); j <= std::min(n - 1, i + upper); ++j)
            band[i * step + (j - i + lower)] = A[i * n + j];
    return band;
}

TEST(KxlinALG, BandSolvesTransposedSystem)
{
    struct Case {
        // Steps 5 and 6 are larger than the band width in their rows, which checks that the
        // padding is skipped.
        int n, lower, upper, step;
    } cases[] = {{5, 1, 1, 3}, {6, 2, 1, 5}, {6, 1, 2, 4}, {4, 1, 3, 6}, {2, 1, 1, 3}};
    for (const auto& c : cases) {
        // A diagonally dominant, unsymmetric band matrix.
        std::vector<double> A(static_cast<size_t>(c.n * c.n), 0.0);
        for (int i = 0; i < c.n; ++i)
            for (int j = std::max(0, i - c.lower); j <= std::min(c.n - 1, i + c.upper); ++j)
                A[i * c.n + j] = i == j ? 10.0 + i : 1.0 + 0.5 * i - 0.25 * j;
        auto band = ToBand(A, c.n, c.lower, c.upper, c.step);
        // The upper width is passed before the lower one here and in the solve. The band array is
        // overwritten and then handed to KxBandSolve.
        ASSERT_TRUE(KxBandDecompose(c.step, c.n, c.upper, c.lower, band.data()));
        // A^T x = b for x = (1, 2, ...) and a second column x = 1.
        std::vector<double> B(static_cast<size_t>(c.n * 2));
        for (int i = 0; i < c.n; ++i) {
            double s0 = 0, s1 = 0;
            for (int k = 0; k < c.n; ++k) {
                // Summing over the row index k uses column i of A, which makes this the transposed
                // system. Since A is not symmetric, solving with A itself would give other values.
                s0 += A[k * c.n + i] * (k + 1);
                s1 += A[k * c.n + i];
            }
            B[i * 2] = s0;
            B[i * 2 + 1] = s1;
        }
        ASSERT_TRUE(KxBandSolve(c.step, c.n, c.upper, c.lower, band.data(), 2, B.data()));
        for (int i = 0; i < c.n; ++i) {
            EXPECT_NEAR(B[i * 2], i + 1, 1e-12) << c.n << " " << c.lower << " " << c.upper;
            EXPECT_NEAR(B[i * 2 + 1], 1, 1e-12);
        }
    }
}

TEST(KxlinALG, BandSingularIsReported)
{
    // Second pivot vanishes: [[1,1],[1,1]] with lower = upper = 1.
    std::vector<double> band = {0, 1, 1, 1, 1, 0};
    EXPECT_FALSE(KxBandDecompose(3, 2, 1, 1, band.data()));
    double B[2] = {3, 4};
    // After a failed decomposition the solve must fail too, and B keeps its values 3 and 4.
    EXPECT_FALSE(KxBandSolve(3, 2, 1, 1, band.data(), 1, B));
    EXPECT_EQ(B[0], 3);
    EXPECT_EQ(B[1], 4);
}

} // namespace
