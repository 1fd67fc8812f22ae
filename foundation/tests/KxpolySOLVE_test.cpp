#include "foundation/KxpolySOLVE.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace
{

std::vector<double> Sorted(const double* r, int n)
{
    std::vector<double> v(r, r + n);
    std::sort(v.begin(), v.end());
    return v;
}

// Coefficients (leading first) of the product of (x - r) over the given roots.
std::vector<double> FromRoots(const std::vector<double>& roots)
{
    std::vector<double> c{1.0};
    for (double r : roots) {
        std::vector<double> next(c.size() + 1, 0.0);
        for (std::size_t i = 0; i < c.size(); ++i) {
            next[i] += c[i];
            next[i + 1] -= r * c[i];
        }
        c = next;
    }
    return c;
}

} // namespace

TEST(KxPolyEval, HornerAndUnderflowRule)
{
    const double c[3] = {1.0, -3.0, 2.0};
    EXPECT_DOUBLE_EQ(KxPolyEval(2.0, c, 2), 0.0);
    EXPECT_DOUBLE_EQ(KxPolyEval(0.0, c, 2), 2.0);
    EXPECT_DOUBLE_EQ(KxPolyEval(5.0, c, 2), 12.0);
    // A product that would underflow is dropped instead of producing denormals.
    const double tiny[2] = {1e-300, 1.0};
    EXPECT_EQ(KxPolyEval(1e-300, tiny, 1), 1.0);
    // The bound is tol times the Horner sum of magnitudes, DBL_MIN for a tiny sum.
    EXPECT_NEAR(KxPolyEvalBound(2, c, 2.0), 1e-10 * 12.0, 1e-22);
    const double zero[2] = {0.0, 0.0};
    EXPECT_EQ(KxPolyEvalBound(1, zero, 1.0), DBL_MIN);
}

TEST(KxPolyScalePow2, ScalesExactlyByPowerOfTwo)
{
    double c[3] = {3.0, -6.0, 0.75};
    EXPECT_EQ(KxPolyScalePow2(c, 2), 6.0);
    EXPECT_EQ(c[0], 3.0 / 8.0);
    EXPECT_EQ(c[1], -6.0 / 8.0);
    EXPECT_EQ(c[2], 0.75 / 8.0);
    double z[2] = {0.0, 0.0};
    EXPECT_EQ(KxPolyScalePow2(z, 1), 0.0);
}

TEST(KxSolveQuadratic, KindsAndRoots)
{
    struct Case {
        double a, b, c, d;
        int count, kind;
        double x1, x2;
    };
    const Case cases[] = {
        {1, -3, 2, 1e-10, 2, KxQUAD_TWO_ROOTS, 2, 1},       {0, 2, -4, 1e-10, 1, KxQUAD_LINEAR, 2, 0},
        {0, 0, 0, 1e-10, 0, KxQUAD_ALL_ZERO, 0, 0},         {0, 0, 5, 1e-10, 0, KxQUAD_CONSTANT, 0, 0},
        {1, 0, 1, 1e-10, 0, KxQUAD_COMPLEX, 0, 0},          {1, -2, 1.0000001, 1e-6, 1, KxQUAD_DOUBLE, 1, 0},
        {1, -2, 1.0000001, 1e-10, 0, KxQUAD_COMPLEX, 0, 0}, {1, 0, 0, 1e-10, 2, KxQUAD_TWO_ROOTS, 0, 0},
        {-1, -3, -2, 1e-10, 2, KxQUAD_TWO_ROOTS, -1, -2},
    };
    for (const Case& k : cases) {
        double x1 = 99, x2 = 99;
        int kind = -1;
        const int n = KxSolveQuadratic(k.a, k.b, k.c, k.d, &x1, &x2, &kind, 0.0);
        EXPECT_EQ(n, k.count) << k.a << " " << k.b << " " << k.c;
        EXPECT_EQ(kind, k.kind) << k.a << " " << k.b << " " << k.c;
        if (n >= 1) {
            EXPECT_NEAR(x1, k.x1, 1e-12);
        }
        if (n == 2) {
            EXPECT_NEAR(x2, k.x2, 1e-12);
        }
    }
}

TEST(KxSolveQuadratic, NoCancellationForSmallRoot)
{
    // x^2 - 1e8 x + 1: the small root 1e-8 must keep its digits.
    double x1, x2;
    ASSERT_EQ(KxSolveQuadratic(1, -1e8, 1, 1e-10, &x1, &x2, nullptr, 0.0), 2);
    EXPECT_NEAR(x1, 1e8, 1e-4);
    EXPECT_NEAR(x2, 1e-8, 1e-20);
}

TEST(KxSolveQuadraticAbs, AbsoluteThresholds)
{
    double x1 = 0, x2 = 0;
    int kind = -1;
    // A small leading coefficient is still a quadratic with absolute thresholds.
    EXPECT_EQ(KxSolveQuadraticAbs(1e-20, -3e-20, 2e-20, 1e-10, &x1, &x2, &kind), 2);
    EXPECT_EQ(kind, KxQUAD_TWO_ROOTS);
    EXPECT_NEAR(x1, 2.0, 1e-12);
    EXPECT_EQ(KxSolveQuadraticAbs(0, 2, -4, 1e-10, &x1, &x2, &kind), 1);
    EXPECT_EQ(kind, KxQUAD_LINEAR);
    EXPECT_EQ(x1, 2.0);
    EXPECT_EQ(KxSolveQuadraticAbs(0, 0, 3, 1e-10, &x1, &x2, &kind), 0);
    EXPECT_EQ(kind, KxQUAD_CONSTANT);
    EXPECT_EQ(KxSolveQuadraticAbs(0, 0, 0, 1e-10, &x1, &x2, &kind), 0);
    EXPECT_EQ(kind, KxQUAD_ALL_ZERO);
}

TEST(KxSolveCubic, KnownCubics)
{
    struct Case {
        double a, b, c, d;
        std::vector<double> roots;
    };
    const Case cases[] = {
        {1, -6, 11, -6, {1, 2, 3}},   {1, 0, 0, 8, {-2}}, // perfect cube, negative value
        {1, 0, 0, -27, {3}},          {1, 0, 1, 1, {-0.6823278038280193}},
        {2, -12, 22, -12, {1, 2, 3}}, // scaled
        {1, -3, 3, -1, {1}},          // (x - 1)^3
        {1, 0, -1, 0, {-1, 0, 1}},
    };
    for (const Case& k : cases) {
        double r[3];
        const int n = KxSolveCubic(k.a, k.b, k.c, k.d, r, 0.0);
        ASSERT_EQ(n, static_cast<int>(k.roots.size())) << k.b << " " << k.c << " " << k.d;
        const auto got = Sorted(r, n);
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(got[i], k.roots[i], 1e-9);
    }
}

// Double and triple roots, at several scales of x and of the leading coefficient: rounding must not
// turn a double root into a complex pair (one root lost) nor a triple root into three far apart.
TEST(KxSolveCubic, MultipleRoots)
{
    struct Case {
        double r; // the root of multiplicity 2 or 3
        double s; // the simple root (ignored for a triple root)
        bool triple;
    };
    const Case cases[] = {
        {1, 2, false},   {2, 1, false},     {-1, 3, false}, {0.1, 0.7, false}, {1.0 / 3.0, -2.5, false},
        {5, -5, false},  {0.3, 0.2, false}, {1, 0, false},  {0, 1, false},     {1, 2, true},
        {-0.7, 0, true}, {1.1, 0, true},    {3, 0, true},
    };
    const double xScales[] = {1e-6, 1e-3, 1.0, 7.3, 1e3, 1e6};
    const double leads[] = {1.0, -3.0, 1e-8, 1e8};
    for (const Case& k : cases) {
        for (double xs : xScales) {
            for (double a : leads) {
                const double r = k.r * xs, s = k.s * xs;
                const std::vector<double> c =
                    k.triple ? FromRoots({r, r, r}) : FromRoots({r, r, s}); // leading 1
                double got[3];
                const int n = KxSolveCubic(a * c[0], a * c[1], a * c[2], a * c[3], got, 0.0);
                const double size = std::max(std::fabs(r), std::fabs(s));
                SCOPED_TRACE(::testing::Message() << "r " << r << " s " << s << " a " << a);
                if (k.triple) {
                    // A triple root moves by the cube root of the rounding: every root given is
                    // near it.
                    ASSERT_GE(n, 1);
                    for (int i = 0; i < n; ++i)
                        EXPECT_NEAR(got[i], r, 1e-5 * size);
                    continue;
                }
                ASSERT_EQ(n, 3);
                const auto sorted = Sorted(got, n);
                std::vector<double> want{r, r, s};
                std::sort(want.begin(), want.end());
                for (int i = 0; i < 3; ++i)
                    EXPECT_NEAR(sorted[i], want[i], 1e-7 * size);
            }
        }
    }
}

TEST(KxSolveQuartic, KnownQuartics)
{
    struct Case {
        std::vector<double> c;
        std::vector<double> roots;
    };
    const Case cases[] = {
        {{1, 0, -5, 0, 4}, {-2, -1, 1, 2}}, // (x^2 - 1)(x^2 - 4)
        {{1, 0, 0, 0, 1}, {}},              // x^4 + 1
        {FromRoots({-3, 0.5, 1, 4}), {-3, 0.5, 1, 4}},
        {{-2, 0, 10, 0, -8}, {-2, -1, 1, 2}}, // negative leading coefficient
        {FromRoots({1, 2, 5, 7}), {1, 2, 5, 7}},
        {{1, 0, 1, 0, -2}, {-1, 1}}, // (x^2 - 1)(x^2 + 2)
    };
    for (const Case& k : cases) {
        double r[4];
        const double s = std::max(
            {std::fabs(k.c[0]), std::fabs(k.c[1]), std::fabs(k.c[2]), std::fabs(k.c[3]), std::fabs(k.c[4])});
        const int n = KxSolveQuartic(k.c[0], k.c[1], k.c[2], k.c[3], k.c[4], s, r);
        ASSERT_EQ(n, static_cast<int>(k.roots.size()));
        const auto got = Sorted(r, n);
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(got[i], k.roots[i], 1e-8);
    }
}

TEST(KxFilterRootsInRange, MovesInRangeRootsForward)
{
    double r[2] = {3.0, 0.5};
    EXPECT_EQ(KxFilterRootsInRange(2, 0.0, 1.0, r), 1);
    EXPECT_EQ(r[0], 0.5);
    double r3[3] = {-1.0, 0.25, 0.75};
    EXPECT_EQ(KxFilterRootsInRange(3, 0.0, 1.0, r3), 2);
    EXPECT_EQ(r3[0], 0.25);
    EXPECT_EQ(r3[1], 0.75);
}

TEST(KxCubicRootsInInterval, Intervals)
{
    struct Case {
        std::vector<double> c;
        double a, b;
        std::vector<double> roots;
    };
    const Case cases[] = {
        {{1, 0, -1, 0}, -0.5, 2, {0, 1}},
        {{1, 0, -1, 0}, 0.5, 0.9, {}},
        {{1, 0, -1, 0}, -2, 2, {-1, 0, 1}},
        {{1, 0, -1, 0}, 0, 1, {0, 1}},           // roots on both ends
        {{0, 1, -3, 2}, 0, 5, {1, 2}},           // not a cubic: quadratic fallback
        {FromRoots({0.5, 0.5, 2}), 0, 1, {0.5}}, // double root at a critical point
        {FromRoots({0.1, 0.35, 0.9}), 0, 1, {0.1, 0.35, 0.9}},
        {{1, 0, 0, 0}, 1, 2, {}},
        {{1, 0, -1, 0}, 2, -2, {}}, // inverted interval
    };
    for (const Case& k : cases) {
        double r[3];
        const int n = KxCubicRootsInInterval(k.c.data(), k.a, k.b, r, 0.0);
        ASSERT_EQ(n, static_cast<int>(k.roots.size())) << k.a << " " << k.b;
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(r[i], k.roots[i], 1e-9);
        for (int i = 1; i < n; ++i)
            EXPECT_LE(r[i - 1], r[i]);
    }
}

TEST(KxQuarticRootsInInterval, Intervals)
{
    struct Case {
        std::vector<double> c;
        double a, b;
        std::vector<double> roots;
    };
    const Case cases[] = {
        {{1, 0, -5, 0, 4}, -3, 3, {-2, -1, 1, 2}},
        {{1, 0, -5, 0, 4}, 0, 1.5, {1}},
        {{1, 0, 0, 0, 1}, -5, 5, {}},
        {FromRoots({0.2, 0.4, 0.6, 0.8}), 0, 1, {0.2, 0.4, 0.6, 0.8}},
        {{0, 1, 0, -1, 0}, -2, 2, {-1, 0, 1}}, // leading zero: the cubic
        {FromRoots({0.3, 0.3, 0.7, 0.7}), 0, 1, {0.3, 0.7}},
    };
    for (const Case& k : cases) {
        double r[4];
        const int n = KxQuarticRootsInInterval(k.c.data(), k.a, k.b, r);
        ASSERT_EQ(n, static_cast<int>(k.roots.size())) << k.a << " " << k.b;
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(r[i], k.roots[i], 1e-7);
    }
}

TEST(KxPolyRootsInInterval, HigherDegrees)
{
    struct Case {
        std::vector<double> roots; // the polynomial is the product of (x - r)
        double a, b;
        std::vector<double> expect;
    };
    const Case cases[] = {
        {{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7}, 0, 1, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7}},
        {{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7}, 0.25, 0.55, {0.3, 0.4, 0.5}},
        {{-2, -1, 0.5, 1.5, 3}, -3, 4, {-2, -1, 0.5, 1.5, 3}},
        {{0.05, 0.15, 0.25, 0.45, 0.55, 0.65, 0.75, 0.85, 0.95},
         0,
         1,
         {0.05, 0.15, 0.25, 0.45, 0.55, 0.65, 0.75, 0.85, 0.95}},
        {{2, 3, 4, 5, 6}, 0, 1, {}},
        {{0, 0.2, 0.4, 0.6, 1}, 0, 1, {0, 0.2, 0.4, 0.6, 1}},         // roots on both ends
        {{0.25, 0.25, 0.6, 0.9, 3}, 0, 1, {0.25, 0.6, 0.9}},          // double root found once
        {{0, 0.25, 0.25, 0.6, 0.9, 1}, 0, 1, {0, 0.25, 0.6, 0.9, 1}}, // both at once
    };
    for (const Case& k : cases) {
        const auto c = FromRoots(k.roots);
        const int n = static_cast<int>(k.roots.size());
        std::vector<double> r(static_cast<std::size_t>(n));
        const int found = KxPolyRootsInInterval(n, c.data(), k.a, k.b, r.data());
        ASSERT_EQ(found, static_cast<int>(k.expect.size()));
        for (int i = 0; i < found; ++i)
            EXPECT_NEAR(r[static_cast<std::size_t>(i)], k.expect[i], 1e-8);
    }
}

TEST(KxPolyRootsInInterval, NegligibleLeadingCoefficientIsDropped)
{
    // 1e-30 x^5 + (x^2 - 1)(x^2 - 4) behaves as the quartic.
    const double c[6] = {1e-30, 1, 0, -5, 0, 4};
    double r[5];
    const int n = KxPolyRootsInInterval(5, c, -3, 3, r);
    ASSERT_EQ(n, 4);
    EXPECT_NEAR(r[0], -2, 1e-9);
    EXPECT_NEAR(r[3], 2, 1e-9);
    const double zero[6] = {0, 0, 0, 0, 0, 0};
    EXPECT_EQ(KxPolyRootsInInterval(5, zero, -1, 1, r), 0);
}

// The interval finders on root sets scaled from 1e-12 to 1e12 and shifted away
// from the origin: every root inside the interval is found once (a multiple root
// once), in increasing order, and nothing else is returned. The shifts stay
// where the rounding bound of the shifted polynomial still separates its roots.
TEST(KxPolyRootsInInterval, ScaledAndShiftedRootSets)
{
    struct Set {
        std::vector<double> roots; // the polynomial is the product of (x - r)
        double lo, hi;             // the interval, in the same units
        std::vector<double> shifts;
    };
    const std::vector<double> far = {0.0, 1.0, -3.0, 10.0}, near = {0.0, 1.0, -3.0}, none = {0.0};
    const Set sets[] = {
        {{0.1, 0.35, 0.9}, 0, 1, far},
        {{0.3, 0.3, 0.7}, 0, 1, far}, // a double root not exact in binary
        {{0.3, 0.3, 0.3, 0.8}, 0, 1, far},
        {{0.2, 0.4, 0.6, 0.8}, 0, 1, far},
        {{0.3, 0.3, 0.7, 0.9}, 0, 1, far},
        {{0.3, 0.3, 0.7, 0.7}, 0, 1, far},
        {{-0.5, 0.1, 0.35, 0.9}, -1, 1, far},
        {{0.1, 0.35, 0.9, 1.5}, 0, 1, far},
        {{0.1, 0.45, 0.45, 0.8, 0.95}, 0, 1, near},
        {{0.25, 0.25, 0.6, 0.9, 3}, 0, 1, near},
        {{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7}, 0, 1, none},
        {{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7}, 0.25, 0.55, none},
    };
    for (const Set& set : sets) {
        for (int e = -12; e <= 12; ++e) {
            const double scale = std::pow(10.0, e);
            for (double shift : set.shifts) {
                std::vector<double> roots, expect;
                std::vector<int> multiplicity;
                for (double r : set.roots) {
                    roots.push_back((r + shift) * scale);
                    if (r < set.lo || r > set.hi)
                        continue;
                    if (!expect.empty() && expect.back() == roots.back()) {
                        ++multiplicity.back();
                        continue;
                    }
                    expect.push_back(roots.back());
                    multiplicity.push_back(1);
                }
                const double a = (set.lo + shift) * scale, b = (set.hi + shift) * scale;
                const auto c = FromRoots(roots);
                const int n = static_cast<int>(roots.size());
                std::vector<double> r(static_cast<std::size_t>(n));
                int found = 0;
                if (n == 3)
                    found = KxCubicRootsInInterval(c.data(), a, b, r.data(), 0.0);
                else if (n == 4)
                    found = KxQuarticRootsInInterval(c.data(), a, b, r.data());
                else
                    found = KxPolyRootsInInterval(n, c.data(), a, b, r.data());
                SCOPED_TRACE(::testing::Message() << "degree " << n << " first root " << roots[0] << " on ["
                                                  << a << ", " << b << "]");
                ASSERT_EQ(found, static_cast<int>(expect.size()));
                // A double root is the critical point that locates it; a triple root
                // only to the cube root of the rounding.
                for (std::size_t i = 0; i < expect.size(); ++i)
                    EXPECT_NEAR(r[i], expect[i], (multiplicity[i] < 3 ? 1e-6 : 1e-3) * scale);
            }
        }
    }
}

// The examples that came out wrong: a leading coefficient dropped because the
// roots are large, and a double root found from both sides of its critical point.
TEST(KxPolyRootsInInterval, LargeRootsAndDoubleRootExamples)
{
    double r[4];
    const auto cubic = FromRoots({1e4, 2e4, 3e4});
    ASSERT_EQ(KxCubicRootsInInterval(cubic.data(), 0, 5e4, r, 0.0), 3);
    EXPECT_NEAR(r[0], 1e4, 1e-6);
    EXPECT_NEAR(r[2], 3e4, 1e-6);
    const auto quartic = FromRoots({1000, 2000, 3000, 4000});
    ASSERT_EQ(KxQuarticRootsInInterval(quartic.data(), 0, 5000, r), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(r[i], 1000.0 * (i + 1), 1e-6);
    const auto twice = FromRoots({0.3, 0.3, 0.7});
    ASSERT_EQ(KxCubicRootsInInterval(twice.data(), 0, 1, r, 0.0), 2);
    EXPECT_NEAR(r[0], 0.3, 1e-12);
    EXPECT_NEAR(r[1], 0.7, 1e-12);
    const auto square = FromRoots({0.3, 0.3});
    ASSERT_EQ(KxPolyRootsInInterval(2, square.data(), 0, 1, r), 1);
    EXPECT_NEAR(r[0], 0.3, 1e-12);
    // Nothing to solve: non-finite coefficients or interval ends.
    const double bad[4] = {1, NAN, 0, 0};
    EXPECT_EQ(KxCubicRootsInInterval(bad, 0, 1, r, 0.0), 0);
    EXPECT_EQ(KxCubicRootsInInterval(cubic.data(), 0, INFINITY, r, 0.0), 0);
}

TEST(KxPolyNewton, StaysInsideBracket)
{
    // x^2 - 2 from 0.1: the first step overshoots far to the right.
    const double P[3] = {1, 0, -2}, dP[2] = {2, 0};
    double root = 0;
    EXPECT_EQ(KxPolyNewton(P, dP, 2, 0.1, 0.0, 2.0, &root), 0);
    EXPECT_NEAR(root, std::sqrt(2.0), 1e-10);
    // A zero derivative ends at once with code 2.
    EXPECT_EQ(KxPolyNewton(P, dP, 2, 0.0, -1.0, 1.0, &root), 2);
    EXPECT_EQ(root, 0.0);
}

TEST(KxPolyBracketRefine, ReturnsPointInsideNarrowedBracket)
{
    const auto c = FromRoots({0.001, 5, 7});
    double L = 0, R = 1;
    const double w =
        KxPolyBracketRefine(3, c.data(), &L, &R, KxPolyEval(0, c.data(), 3), KxPolyEval(1, c.data(), 3));
    EXPECT_GE(w, L);
    EXPECT_LE(w, R);
    EXPECT_LE(L, 0.001);
    EXPECT_GE(R, 0.001);
    EXPECT_LT(R - L, 1.0);
}

TEST(KxImplicitLinesIntersect, Cases)
{
    double pt[2] = {0, 0};
    const double l1[3] = {1, 0, -1}, l2[3] = {0, 1, -2};
    EXPECT_EQ(KxImplicitLinesIntersect(l1, l2, pt), 0);
    EXPECT_DOUBLE_EQ(pt[0], 1);
    EXPECT_DOUBLE_EQ(pt[1], 2);

    const double p1[3] = {1, 1, 0}, p2[3] = {2, 2, 5};
    EXPECT_EQ(KxImplicitLinesIntersect(p1, p2, pt), 4);
    // Nearly parallel: reported as failure rather than dividing by a tiny pivot.
    const double n1[3] = {1, 1, 0}, n2[3] = {1, 1 + 1e-12, -1};
    EXPECT_EQ(KxImplicitLinesIntersect(n1, n2, pt), 4);

    const double zero[3] = {0, 0, 0}, y2[3] = {0, 2, -4};
    EXPECT_EQ(KxImplicitLinesIntersect(zero, y2, pt), 0);
    EXPECT_DOUBLE_EQ(pt[0], 0);
    EXPECT_DOUBLE_EQ(pt[1], 2);
    const double x3[3] = {3, 0, -6};
    EXPECT_EQ(KxImplicitLinesIntersect(x3, zero, pt), 0);
    EXPECT_DOUBLE_EQ(pt[0], 2);
    EXPECT_DOUBLE_EQ(pt[1], 0);
    EXPECT_EQ(KxImplicitLinesIntersect(zero, zero, pt), 4);
}

TEST(KxSolveDotPair, SolvesAndDetectsParallel)
{
    // (x p + y q + r).u = 0 and (x p + y q + s).v = 0 with p = ex, q = ey:
    // x = -r.u for u = ex and y = -s.v for v = ey.
    const double p[3] = {1, 0, 0}, q[3] = {0, 1, 0}, r[3] = {-3, 0, 0}, s[3] = {0, 4, 0};
    const double u[3] = {1, 0, 0}, v[3] = {0, 1, 0};
    double x = 0, y = 0;
    EXPECT_EQ(KxSolveDotPair(p, q, r, s, u, v, &x, &y), 0);
    EXPECT_DOUBLE_EQ(x, 3);
    EXPECT_DOUBLE_EQ(y, -4);
    EXPECT_EQ(KxSolveDotPair(p, q, r, s, u, u, &x, &y), 4);
}

TEST(KxConicPairIntersect, TwoUnitCircles)
{
    const double A[6] = {1, 0, 1, 0, 0, -1}; // x^2 + y^2 = 1
    const double B[6] = {1, 0, 1, -2, 0, 0}; // (x - 1)^2 + y^2 = 1
    double pairs[2 * KxCONIC_PAIRS_MAX];
    const int n = KxConicPairIntersect(A, B, -2, 2, pairs);
    ASSERT_GE(n, 2);
    bool up = false, down = false;
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(pairs[2 * i], 0.5, 1e-7);
        EXPECT_NEAR(std::fabs(pairs[2 * i + 1]), std::sqrt(3.0) / 2, 1e-7);
        (pairs[2 * i + 1] > 0 ? up : down) = true;
    }
    EXPECT_TRUE(up);
    EXPECT_TRUE(down);
}

TEST(KxConicPairIntersect, ExchangedAndBilinearForms)
{
    // Parabolas x = y^2 and x = 2 - y^2 meet at (1, +-1): no y^2 term is missing,
    // but the x^2 terms are, so the roots come out without exchange.
    const double A[6] = {0, 0, 1, -1, 0, 0};
    const double B[6] = {0, 0, 1, 1, 0, -2};
    double pairs[2 * KxCONIC_PAIRS_MAX];
    int n = KxConicPairIntersect(A, B, -3, 3, pairs);
    ASSERT_GE(n, 2);
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(pairs[2 * i], 1.0, 1e-7);
        EXPECT_NEAR(std::fabs(pairs[2 * i + 1]), 1.0, 1e-7);
    }
    // y = x^2 and y = 2 - x^2: no y^2 terms, so x and y are exchanged.
    const double C[6] = {1, 0, 0, 0, -1, 0};
    const double D[6] = {1, 0, 0, 0, 1, -2};
    n = KxConicPairIntersect(C, D, -3, 3, pairs);
    ASSERT_GE(n, 2);
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(std::fabs(pairs[2 * i]), 1.0, 1e-7);
        EXPECT_NEAR(pairs[2 * i + 1], 1.0, 1e-7);
    }
    // Hyperbolas x y = 1 and x y - x = 0 (bilinear): x = 1, y = 1.
    const double E[6] = {0, 1, 0, 0, 0, -1};
    const double F[6] = {0, 1, 0, -1, 0, 0};
    n = KxConicPairIntersect(E, F, -3, 3, pairs);
    ASSERT_GE(n, 1);
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(pairs[2 * i], 1.0, 1e-7);
        EXPECT_NEAR(pairs[2 * i + 1], 1.0, 1e-7);
    }
}
