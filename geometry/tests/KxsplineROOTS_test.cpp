// Zeros of scalar spline functions.
#include "geometry/KxsplineROOTS.h"

#include "geometry/KxbsplKNOTS.h"
#include "foundation/Kxtolerances.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{

// An empty roots list demands that the search return nothing, which covers refused input as well
// as functions without a root to report. An accuracy of 0.0 asks for the exact value.
struct RootCase {
    const char* name;
    int degree;
    std::vector<double> knots;
    std::vector<double> coeffs;
    std::vector<double> roots; // in the order the search gives them
    double accuracy;
};

void PrintTo(const RootCase& c, std::ostream* os)
{
    *os << c.name;
}

class KxSplineRootsTable : public ::testing::TestWithParam<RootCase>
{
};

TEST_P(KxSplineRootsTable, RootsInBracketOrder)
{
    const RootCase& c = GetParam();
    KxbsplKNOTS k;
    k.degree = c.degree;
    // n is the index of the last coefficient, so the knots number n + degree + 2: two coefficients
    // of degree 1 give n = 1 and four knots.
    k.n = int(c.coeffs.size()) - 1;
    k.knots = new double[c.knots.size()];
    std::copy(c.knots.begin(), c.knots.end(), k.knots);
    Kxtolerances tol;
    // Depths are taken before the search and compared after it, so a refused case must also leave
    // both stacks as it found them.
    const int sizes = tol.SizeStack.Count(), ranges = tol.ParamRangeStack.Count();
    const std::vector<double> r = KxSplineRoots(k, c.coeffs, tol);
    EXPECT_EQ(tol.SizeStack.Count(), sizes);
    EXPECT_EQ(tol.ParamRangeStack.Count(), ranges);
    // A wrong count has to stop the test here, because the loop indexes c.roots by the size of r.
    ASSERT_EQ(r.size(), c.roots.size());
    for (size_t i = 0; i < r.size(); ++i)
        EXPECT_NEAR(r[i], c.roots[i], c.accuracy) << i;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// For degree 1 the coefficients are the values at the knots, so roots can be read off: 1 at knot 1
// and -1 at knot 2 cross zero at 1.5.
INSTANTIATE_TEST_SUITE_P(
    Cases, KxSplineRootsTable,
    ::testing::Values(
        RootCase{"LinearCrossing", 1, {0, 0, 1, 1}, {-1, 1}, {0.5}, 1e-12},
        // (t - 0.25)(t - 0.75) in Bernstein form.
        RootCase{"TwoSimpleRoots", 2, {0, 0, 0, 1, 1, 1}, {0.1875, -0.3125, 0.1875}, {0.25, 0.75}, 1e-5},
        // (t - 0.5)^2: both brackets close in on the double root.
        RootCase{"DoubleRoot", 2, {0, 0, 0, 1, 1, 1}, {0.25, -0.25, 0.25}, {0.5, 0.5}, 1e-2},
        // t^2 touches zero at the start: the end root.
        RootCase{"EndRootAtStart", 2, {0, 0, 0, 1, 1, 1}, {0, 0, 1}, {0.0}, 0.0},
        RootCase{"EndRootAtEnd", 2, {0, 0, 0, 1, 1, 1}, {2, 1, 0}, {1.0}, 0.0},
        RootCase{"LinearTouchesZeroAtKnot", 1, {0, 0, 1, 2, 2}, {1, 0, 1}, {1.0}, 0.0},
        RootCase{"ZeroCoefficientBetweenSigns", 1, {0, 0, 1, 2, 2}, {-1, 0, 1}, {1.0}, 1e-12},
        RootCase{"SeveralSignChanges", 1, {0, 0, 1, 2, 3, 3}, {1, -1, 1, -1}, {0.5, 1.5, 2.5}, 1e-12},
        RootCase{"EndRootsBeforeBrackets", 1, {0, 0, 1, 2, 2}, {0, 1, -1}, {0.0, 1.5}, 1e-12},
        RootCase{"ZeroFunction", 2, {0, 0, 0, 1, 1, 1}, {0, 0, 0}, {}, 0.0},
        RootCase{"NoSignChange", 2, {0, 0, 0, 1, 1, 1}, {1, 2, 1}, {}, 0.0},
        RootCase{"NotFiniteRefused", 1, {0, 0, 1, 1}, {-1, kNaN}, {}, 0.0},
        RootCase{"DecreasingKnotsRefused", 1, {0, 0, 1, 0.5, 2, 2}, {-1, 1, -1, 1}, {}, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KxSplineNewtonRoot, FlatDerivativeIsReported)
{
    // The derivative 4t - 2 is zero at the start 0.5, so no Newton step can be formed there; the
    // call answers 4.
    KxbsplKNOTS k;
    k.degree = 2;
    k.n = 2;
    k.knots = new double[6]{0, 0, 0, 1, 1, 1};
    Kxtolerances tol;
    tol.PushSize(1.0);
    // 2 t^2 - 2 t + 1: flat at 0.5, where it does not vanish.
    const std::vector<double> s{1, 0, 1};
    // -1 lies outside [0, 1], so finding 0.5 afterwards shows that root is written even when the
    // status is not zero.
    double root = -1;
    EXPECT_EQ(KxSplineNewtonRoot(k, s, 0.5, 0.0, 1.0, root, tol), 4);
    EXPECT_DOUBLE_EQ(root, 0.5);
}

} // namespace
