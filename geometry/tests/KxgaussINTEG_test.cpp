// Adaptive Gauss integration along curves and over parameter rectangles.
#include "geometry/KxgaussINTEG.h"

#include "KxanalyTestCurves.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxbsplCRVeval.h"
#include "geometry/KxgeomBSPLsrf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

namespace
{

using std::numbers::pi;

TEST(KxGaussRule, TableIntegratesPolynomialsExactly)
{
    // An n-point rule is exact up to degree 2n - 1 on [-1, 1].
    for (int n : {2, 4, 8, 12}) {
        // The rule stores one half of its symmetric nodes, so n / 2 entries are summed and
        // doubled. The degree must be even, because odd powers cancel over [-1, 1] whatever the
        // weights are. For n = 2 the power is 2 and the integral 2 / 3.
        const KxgaussRULE r = KxGaussRule(n);
        ASSERT_EQ(r.n, n);
        const int d = 2 * n - 2; // even degree below the limit
        double s = 0.0;
        for (int i = 0; i < n / 2; ++i)
            s += 2 * r.weights[i] * std::pow(r.nodes[i], d);
        EXPECT_NEAR(s, 2.0 / (d + 1), 1e-13) << n;
    }
    // Extending moves to a larger rule, 2 to 4 and 8 to 12. A result with n = 0 means there is
    // none: 12 has no extension and 3 is not in the table.
    EXPECT_EQ(KxGaussExtended(KxGaussRule(2)).n, 4);
    EXPECT_EQ(KxGaussExtended(KxGaussRule(8)).n, 12);
    EXPECT_EQ(KxGaussExtended(KxGaussRule(12)).n, 0);
    EXPECT_EQ(KxGaussRule(3).n, 0);
}

TEST(KxIntegSubdivCount, LimitedToTwoAndTwenty)
{
    // Zero is raised to the lower limit and a ratio of a million is cut to the upper one; a ratio
    // of 15 falls between them and gives 4. NaN takes the upper limit, so an unusable estimate
    // leads to the finest split.
    EXPECT_EQ(KxIntegSubdivCount(0.0, 1e-6), 2);
    EXPECT_EQ(KxIntegSubdivCount(15e-6, 1e-6), 4);
    EXPECT_EQ(KxIntegSubdivCount(1.0, 1e-6), 20);
    EXPECT_EQ(KxIntegSubdivCount(std::nan(""), 1e-6), 20);
}

TEST(KxIntegrate1D, KinkIsIntegratedToTheAccuracy)
{
    Kxinteg1dCTX ctx;
    ctx.eps = 1e-12;
    // Starts from the two-point rule, which cannot fit the kink at 0.3 in one step, so the
    // accuracy has to come from subdivision. The exact value is 0.3^2 / 2 + 0.7^2 / 2 = 0.045 +
    // 0.245 = 0.29.
    ctx.rule = KxGaussRule(2);
    int calls = 0;
    ctx.f = [&](double t, KxbsplCRVeval*, int) {
        ++calls;
        return std::fabs(t - 0.3);
    };
    EXPECT_NEAR(KxIntegrate1D(ctx, 0.0, 1.0), 0.29, 1e-10);
    EXPECT_GT(calls, 0);
    // The true integral is about 2e-10, so an exact 0 shows that the interval is skipped and not
    // merely small.
    EXPECT_EQ(KxIntegrate1D(ctx, 0.5, 0.5 + 1e-9), 0.0); // below the knot tolerance
}

TEST(KxIntegrateCrvSpans, ArcLengthOfQuarterCircle)
{
    for (double eps : {1e-6, 1e-10}) {
        KxrPTR<KxgeomBSPLcrv> arc(kxtest::QuarterCircle2D());
        KxbsplCRVeval eval(arc.get(), 1, false);
        Kxinteg1dCTX ctx(eval, arc->Knots(), 4, eps, [](double t, KxbsplCRVeval* e, int span) {
            // Holds the point in D[0..2] and the first derivative in D[3..5]. The length of that
            // derivative is the speed, and its integral is the arc length however the arc is
            // parametrized.
            double D[6];
            e->EvalDerivs(t, span, D);
            return std::hypot(D[3], D[4], D[5]);
        });
        EXPECT_NEAR(KxIntegrateCrvSpans(ctx, 0.0, 1.0), pi / 2, 10 * eps) << eps;
    }
}

// The curve is given as a factory, so each test creates its own and takes ownership in a KxrPTR.
struct AreaCase {
    const char* name;
    std::function<KxgeomBSPLcrv*()> make;
    double area;
};

void PrintTo(const AreaCase& c, std::ostream* os)
{
    *os << c.name;
}

class KxLoopAreaTable : public ::testing::TestWithParam<AreaCase>
{
};

TEST_P(KxLoopAreaTable, SignedArea)
{
    KxrPTR<KxgeomBSPLcrv> c(GetParam().make());
    // The chain holds plain pointers; the KxrPTR keeps the curve alive during the call.
    const KxgeomBSPLcrv* chain[] = {c.get()};
    double area = 0.0;
    ASSERT_EQ(KxLoopArea(chain, 1e-10, area), 0);
    EXPECT_NEAR(area, GetParam().area, 1e-9);
}

// Counter-clockwise loops count as positive and clockwise ones as negative. The ellipse has area 3
// * 0.5 * pi, which its offset must not change.
INSTANTIATE_TEST_SUITE_P(
    Cases, KxLoopAreaTable,
    ::testing::Values(AreaCase{"UnitCircleCounterClockwise", [] { return kxtest::Circle2D(1.0); }, pi},
                      AreaCase{"UnitCircleClockwise", [] { return kxtest::Circle2D(1.0, 0, 0, false); }, -pi},
                      AreaCase{"OffCentreEllipse", [] { return kxtest::Ellipse2D(3.0, 0.5, 7, -2); },
                               1.5 * pi},
                      AreaCase{"UnitSquare",
                               [] {
                                   // The first point is repeated at the end because the area needs
                                   // a closed loop.
                                   return kxtest::Polyline2D({0, 0, 1, 0, 1, 1, 0, 1, 0, 0});
                               },
                               1.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KxLoopArea, ChainOfTwoHalvesAndInvalidCurve)
{
    // Two half squares joined end to start.
    KxrPTR<KxgeomBSPLcrv> a(kxtest::Polyline2D({0, 0, 2, 0, 2, 2}));
    // Starts at (2, 2), where the first half ends, and returns to (0, 0). Neither half is closed
    // alone; together they bound a 2 by 2 square.
    KxrPTR<KxgeomBSPLcrv> b(kxtest::Polyline2D({2, 2, 0, 2, 0, 0}));
    const KxgeomBSPLcrv* chain[] = {a.get(), b.get()};
    double area = -1;
    ASSERT_EQ(KxLoopArea(chain, 1e-10, area), 0);
    EXPECT_NEAR(area, 4.0, 1e-12);
    // Spoils the middle control point only, leaving the joints intact. The 4 returned below is an
    // error code, not the area, and the output keeps its old -1.
    b->Ctlpt(1)[0] = std::nan("");
    area = -1;
    EXPECT_EQ(KxLoopArea(chain, 1e-10, area), 4);
    EXPECT_EQ(area, -1);
}

// The integrand f(u, v) on the unit plane patch (only its domain matters here).
class FnIntegrand : public KxtwodEVALobj
{
  public:
    // m is the number of values f writes per call. It goes into count, which has to be set before
    // a KxintegCTX is built on the object.
    explicit FnIntegrand(std::function<void(double, double, double*)> f, int m) : f_(std::move(f))
    {
        count = m;
        const double P[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
        srf_ = KxBsplBilinearGrid(P, 2, 2, false);
    }
    void Eval(double u, double v, double* out) override
    {
        // Counts the evaluations, from which the tests below tell which rules ran and whether a
        // rectangle was split.
        ++calls;
        f_(u, v, out);
    }
    const KxgeomBSPLsrf& Surface() const override { return *srf_; }
    int calls = 0;

  private:
    std::function<void(double, double, double*)> f_;
    KxrPTR<KxgeomBSPLsrf> srf_;
};

TEST(KxIntegrateRect, ClosedFormIntegrals)
{
    FnIntegrand fn(
        [](double u, double v, double* o) {
            o[0] = 1.0;
            o[1] = u * v;
            o[2] = std::exp(u + v);
        },
        3);
    fn.eps = 1e-9;
    KxintegCTX ctx(fn);
    const double u[2] = {0, 2}, v[2] = {0, 3};
    // The exact values are 2 * 3 = 6, 2 * 4.5 = 9 and a product of two exponential integrals. The
    // first two are low-degree polynomials and are held to rounding level; the third depends on
    // the adaptive accuracy. A depth of 0 afterwards shows that the recursion unwound fully.
    KxIntegrateRect(ctx, u, v);
    EXPECT_NEAR(ctx.result[0], 6.0, 1e-12);
    EXPECT_NEAR(ctx.result[1], 9.0, 1e-12);
    EXPECT_NEAR(ctx.result[2], (std::exp(2.0) - 1) * (std::exp(3.0) - 1), 1e-6);
    EXPECT_EQ(ctx.depth, 0);
}

TEST(KxIntegrateRect, ThinAndAcceptedRectangles)
{
    FnIntegrand fn([](double u, double v, double* o) { o[0] = std::exp(u) * std::cos(3 * v); }, 1);
    fn.eps = 1e-10;
    KxintegCTX ctx(fn);
    // Thinner than 2.1e-8 in u: integrated once with the extended rules.
    const double u[2] = {0, 1e-8}, v[2] = {0, 1};
    KxIntegrateRect(ctx, u, v);
    // Over so thin a strip exp(u) adds only about 5e-17 to the width of 1e-8, far below the
    // tolerance, so the v integral sin(3) / 3 decides the value.
    EXPECT_NEAR(ctx.result[0], 1e-8 * std::sin(3.0) / 3, 1e-15);
    EXPECT_EQ(fn.calls, 8 * 8 + 8 * 4); // both extended, then the v error only

    // Linear in u: the u error vanishes and the v error is never computed.
    FnIntegrand lin([](double u, double, double* o) { o[0] = 2 * u; }, 1);
    KxintegCTX c2(lin);
    const double u2[2] = {0, 1}, v2[2] = {0, 5};
    KxIntegrateRect(c2, u2, v2);
    EXPECT_NEAR(c2.result[0], 5.0, 1e-12);
    // The count of 96 is exact, so a single split of the rectangle would already break it.
    EXPECT_EQ(lin.calls, 8 * 8 + 4 * 8);
}

TEST(KxintegCTX, RefusesTooManyValues)
{
    FnIntegrand fn([](double, double, double*) {}, 8);
    // Braces are needed: with parentheses the statement would declare a variable named fn instead
    // of constructing a context from it.
    EXPECT_THROW(KxintegCTX{fn}, std::invalid_argument);
}

} // namespace
