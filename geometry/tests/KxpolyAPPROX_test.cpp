// Polynomial replacements of rational curves and surfaces: exact circles, cylinders and tori come
// back nonrational, on the same parameters, within the tolerance asked for.
#include <gtest/gtest.h>

#include "foundation/Kxtolerances.h"
#include "geometry/KxbsplARC.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxcrvSAMPLE.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxpolyAPPROX.h"
#include "geometry/tests/KxprojTestSrf.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace
{

// The largest distance between two curves at the same parameters, sampled finely.
double SameParamDeviation(const KxgeomBSPLcrv& a, const KxgeomBSPLcrv& b)
{
    double worst = 0.0;
    for (int i = 0; i <= 4000; ++i) {
        // The parameters come from the range of a alone, so b has to cover the same range. The
        // circle and surface tests also compare the range ends directly, since a shifted range
        // would make this distance meaningless.
        const double t = a.RangeStart() + (a.RangeEnd() - a.RangeStart()) * i / 4000;
        double p[3] = {0, 0, 0}, q[3] = {0, 0, 0};
        a.EvalDerivs(t, 0, p, false, false);
        b.EvalDerivs(t, 0, q, false, false);
        worst = std::max(worst, std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]));
    }
    return worst;
}

// The largest distance between two surfaces at the same parameters, on a grid that is not
// the sample grid.
double SameParamDeviation(const KxgeomBSPLsrf& a, const KxgeomBSPLsrf& b)
{
    double worst = 0.0;
    for (int i = 0; i <= 97; ++i)
        for (int j = 0; j <= 61; ++j) {
            // An interpolant agrees with its source at its own samples, so the error shows between
            // them. 97 and 61 are prime: the inner parameters here cannot fall on a uniform grid
            // with fewer steps.
            const double u = a.RangeStart(0) + (a.RangeEnd(0) - a.RangeStart(0)) * i / 97;
            const double v = a.RangeStart(1) + (a.RangeEnd(1) - a.RangeStart(1)) * j / 61;
            double p[3], q[3];
            a.EvalDerivs(u, v, 0, p, nullptr, false);
            b.EvalDerivs(u, v, 0, q, nullptr, false);
            worst = std::max(worst, std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]));
        }
    return worst;
}

// Sets the routine's own report beside an independent measurement. fit.withinP must be true, and
// the dense sampling at the end must stay under the tolerance as well, so an error estimate that
// is too kind would be noticed.
TEST(KxpolyAPPROX, RationalCircleComesBackPolynomialWithinTolerance)
{
    KxResetTolerances();
    const double C[3] = {0, 0, 0}, S[3] = {10, 0, 0}, A[3] = {0, 0, 1};
    struct Case {
        double sweep, tol;
    } cases[] = {
        {2 * std::numbers::pi, 1e-2}, {2 * std::numbers::pi, 1e-4},    {2 * std::numbers::pi, 1e-6},
        {2 * std::numbers::pi, 1e-7}, {0.75 * std::numbers::pi, 1e-5}, {0.3, 1e-6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "sweep " << c.sweep << " tolerance " << c.tol);
        KxrPTR<KxgeomBSPLcrv> circle = KxBsplCircArc(C, S, A, c.sweep);
        ASSERT_TRUE(circle);
        // A circular arc needs weights to be exact. This confirms that the conversion has work to
        // do, because a curve that is already nonrational is just copied, as the next test shows.
        ASSERT_FALSE(circle->NonrationalP());
        KxpolyFIT fit;
        // The number before &fit is the limit that ControlPointLimitStopsTheRefinement sets to
        // 100. Here it has to be large enough that the tolerance ends the refinement, which is why
        // limitedP is expected to be false.
        KxrPTR<KxgeomBSPLcrv> p = KxCrvToPolynomial(*circle, c.tol, KxGetTolerances(), 125000, &fit);
        ASSERT_TRUE(p);
        EXPECT_TRUE(p->NonrationalP());
        EXPECT_EQ(p->Degree(), 3);
        EXPECT_DOUBLE_EQ(p->RangeStart(), circle->RangeStart());
        EXPECT_DOUBLE_EQ(p->RangeEnd(), circle->RangeEnd());
        EXPECT_TRUE(fit.withinP) << fit.deviation;
        EXPECT_FALSE(fit.limitedP);
        EXPECT_LE(SameParamDeviation(*circle, *p), c.tol);
    }
}

TEST(KxpolyAPPROX, NonrationalCurveIsCopiedAndRationalSegmentStaysStraight)
{
    KxResetTolerances();
    const double a[3] = {0, 0, 0}, b[3] = {3, 4, 0};
    KxrPTR<KxgeomBSPLcrv> seg = KxBsplLineSeg(a, b, 1, 3);
    KxrPTR<KxgeomBSPLcrv> same = KxCrvToPolynomial(*seg, 1e-6, KxGetTolerances());
    ASSERT_TRUE(same);
    // A curve that is already polynomial keeps its number of control points; nothing is refitted,
    // whatever tolerance is passed.
    EXPECT_EQ(same->N(), seg->N());
    // The same segment with weights.
    KxrPTR<KxgeomBSPLcrv> rat(new KxgeomBSPLcrv(1, 1, false, false, {}, KxgeomBSPLcrv::FORM_GENERAL));
    KxgeomBSPLcrv::KnotEDIT k(*rat);
    k[0] = k[1] = 0.0;
    k[2] = k[3] = 2.0;
    // Control points hold weighted coordinates followed by the weight, so (6, 8, 0, 2) is the
    // point (3, 4, 0) with weight 2. Halfway, at t = 1, the blend is (3, 4, 0, 1.5), which gives x
    // = 2 and not 1.5: the path is straight but unevenly paced. The checks below cover the degree,
    // the end point and the end of the range, not the points between.
    const double P[8] = {0, 0, 0, 1, 6, 8, 0, 2};
    std::copy(P, P + 8, rat->Ctlpts());
    rat->ClearBreakpoints();
    KxrPTR<KxgeomBSPLcrv> line = KxCrvToPolynomial(*rat, 1e-6, KxGetTolerances());
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->NonrationalP());
    EXPECT_EQ(line->Degree(), 1);
    double e[3];
    line->EndPt(e);
    EXPECT_NEAR(e[0], 3.0, 1e-12);
    EXPECT_NEAR(e[1], 4.0, 1e-12);
    EXPECT_DOUBLE_EQ(line->RangeEnd(), 2.0);
}

// Samples that nearly coincide are merged before interpolation, and the degree follows from what
// is left. Three points about 1e-7 apart shrink to one, which still gives a curve of degree 1. Of
// x = 0, 1e-7 and 5 two remain and make a straight line. Four distinct points stay and give a
// cubic.
TEST(KxpolyAPPROX, SamplesThatCollapse)
{
    struct Case {
        std::vector<double> pts;
        int kept;
        int degree;
    } cases[] = {
        {{1, 1, 1, 1 + 1e-7, 1, 1, 1, 1, 1 + 1e-7}, 1, 1},
        {{0, 0, 0, 1e-7, 0, 0, 5, 0, 0}, 2, 1},
        {{0, 0, 0, 1, 1, 0, 2, 0, 0, 3, 1, 0}, 4, 3},
    };
    for (const Case& c : cases) {
        // Goes in as the number of samples and comes back as the number kept, so it must be a
        // variable of its own for each case and cannot be used afterwards as the size of c.pts.
        int count = static_cast<int>(c.pts.size() / 3);
        std::vector<double> t;
        for (int i = 0; i < count; ++i)
            t.push_back(i);
        KxrPTR<KxgeomBSPLcrv> made = KxInterpSamples(c.pts.data(), t.data(), 3, count, nullptr, nullptr);
        ASSERT_TRUE(made);
        EXPECT_EQ(count, c.kept);
        EXPECT_EQ(made->Degree(), c.degree);
    }
    int none = 2;
    const double pts[6] = {0, 0, 0, 1, 0, 0}, same[2] = {1, 1};
    // The two points differ but share the parameter 1, so there is no interval to interpolate over
    // and the result is null.
    EXPECT_FALSE(KxInterpSamples(pts, same, 3, none, nullptr, nullptr));
}

TEST(KxpolyAPPROX, RationalSurfacesComeBackPolynomialWithinTolerance)
{
    KxResetTolerances();
    struct Case {
        const char* name;
        // The lambdas capture nothing and so convert to this plain function pointer. A surface is
        // built when the loop reaches its case, and the raw pointer that comes back is handed to a
        // KxrPTR there.
        KxgeomBSPLsrf* (*make)();
        double tol;
    } cases[] = {
        {"cylinder", [] { return kxprojtest::Cylinder(5, 0, 10); }, 1e-3},
        {"cylinder", [] { return kxprojtest::Cylinder(5, 0, 10); }, 1e-5},
        {"torus", [] { return kxprojtest::Torus(10, 3); }, 1e-2},
        {"torus", [] { return kxprojtest::Torus(10, 3); }, 1e-4},
        {"sphere", [] { return kxprojtest::Sphere(4); }, 1e-3},
        {"sphere", [] { return kxprojtest::Sphere(4); }, 1e-5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " tolerance " << c.tol);
        KxrPTR<KxgeomBSPLsrf> srf(c.make());
        ASSERT_FALSE(srf->NonrationalP());
        KxpolyFIT fit;
        KxrPTR<KxgeomBSPLsrf> p = KxSrfToPolynomial(*srf, c.tol, KxGetTolerances(), 125000, &fit);
        ASSERT_TRUE(p);
        EXPECT_TRUE(p->NonrationalP());
        for (int d = 0; d < 2; ++d) {
            EXPECT_DOUBLE_EQ(p->RangeStart(d), srf->RangeStart(d));
            EXPECT_DOUBLE_EQ(p->RangeEnd(d), srf->RangeEnd(d));
        }
        // Compared with the input's flags and not with fixed values, because the shapes differ: a
        // torus closes in both directions, a cylinder only around its axis.
        EXPECT_EQ(p->closedU, srf->closedU);
        EXPECT_EQ(p->closedV, srf->closedV);
        EXPECT_TRUE(fit.withinP) << fit.deviation << " passes " << fit.passes;
        EXPECT_LE(SameParamDeviation(*srf, *p), c.tol) << fit.deviation << " passes " << fit.passes;
    }
}

// A short first and last span of a rational surface: the sampler that a display grid uses merges
// each into its neighbour (no sample at the breakpoint between them), the approximation's sampling
// switches that off and keeps a sample there, and the replacement stays within its tolerance.
TEST(KxpolyAPPROX, ShortEndSpansKeepTheirSamples)
{
    KxResetTolerances();
    KxrPTR<KxgeomBSPLsrf> cyl(kxprojtest::Cylinder(5, 0, 10));
    const double a = cyl->RangeStart(0), b = cyl->RangeEnd(0), span = b - a;
    // Two new breakpoints, a thousandth of the range in from either end. Inserting knots leaves
    // the shape alone, so srf is still the same cylinder, now with a very short first and last
    // span in direction 0.
    const double near[2] = {a + 1e-3 * span, b - 1e-3 * span};
    KxrPTR<KxgeomBSPLsrf> srf = cyl->InsertKnots(0, 2, near);
    ASSERT_TRUE(srf);
    // Looks for a sample value within 1e-12 and not by equality, since both sides are results of
    // floating-point arithmetic.
    const auto holds = [](const std::vector<double>& t, double x) {
        return std::any_of(t.begin(), t.end(), [x](double v) { return std::fabs(v - x) < 1e-12; });
    };
    for (const bool merge : {true, false}) {
        KxsrfSAMPLES grid;
        grid.mergeShortEnds = merge;
        KxSrfSampleGrid(*srf, 0.4f, 0.0, 4, grid, false);
        EXPECT_EQ(holds(grid.sampleValues[0], near[0]), !merge);
        EXPECT_EQ(holds(grid.sampleValues[0], near[1]), !merge);
    }
    KxpolyFIT fit;
    KxrPTR<KxgeomBSPLsrf> p = KxSrfToPolynomial(*srf, 1e-4, KxGetTolerances(), 125000, &fit);
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->NonrationalP());
    EXPECT_TRUE(fit.withinP) << fit.deviation;
    EXPECT_LE(SameParamDeviation(*srf, *p), 1e-4);
}

TEST(KxpolyAPPROX, CylinderStaysStraightAlongItsAxis)
{
    KxResetTolerances();
    KxrPTR<KxgeomBSPLsrf> srf(kxprojtest::Cylinder(5, 0, 10));
    KxrPTR<KxgeomBSPLsrf> p = KxSrfToPolynomial(*srf, 1e-4, KxGetTolerances());
    ASSERT_TRUE(p);
    // The axis direction is straight, so it stays at degree 1 with n = 1. n is the index of the
    // last control point, which makes two of them; extra points here would mean that the
    // refinement had spread into a direction that needs none.
    EXPECT_EQ(p->Knots(1).degree, 1);
    EXPECT_EQ(p->Knots(1).n, 1);
    EXPECT_EQ(p->Knots(0).degree, 3);
}

TEST(KxpolyAPPROX, GridInterpolantPassesThroughTheGrid)
{
    KxResetTolerances();
    KxrPTR<KxgeomBSPLsrf> srf(kxprojtest::Torus(10, 3));
    // Breaks of the input (1, 2, 3) among the samples, runs of two and more intervals.
    const std::vector<double> su = {0, 0.4, 0.7, 1, 1.5, 2, 2.5, 3, 3.5, 4};
    const std::vector<double> sv = {0, 0.5, 1, 1.3, 1.6, 2, 2.5, 3, 3.5, 4};
    // The direction numbers and the sample lists are given in the order first, other and not u, v,
    // so they have to be swapped together. Both orders must lead to the same degree and control
    // point count and pass through the same points.
    for (const int first : {0, 1}) {
        SCOPED_TRACE(first);
        KxrPTR<KxgeomBSPLsrf> g =
            KxSrfInterpGrid(*srf, first, 1 - first, first == 0 ? su : sv, first == 0 ? sv : su);
        ASSERT_TRUE(g);
        EXPECT_TRUE(g->NonrationalP());
        EXPECT_EQ(g->Knots(0).degree, 3);
        // u in pieces of 4, 3, 3 and 3 samples between the breaks: samples + 2 control points
        // each, the three joints shared.
        EXPECT_EQ(g->Knots(0).n + 1, (6 + 5 + 5 + 5) - 3);
        for (const double u : su)
            for (const double v : sv) {
                double a[3], b[3];
                srf->EvalDerivs(u, v, 0, a, nullptr, false);
                g->EvalDerivs(u, v, 0, b, nullptr, false);
                // Evaluated at the samples themselves, where an interpolant has to agree up to
                // rounding. The bound is therefore 1e-9 and not a fitting tolerance, and it says
                // nothing about the error between the samples.
                EXPECT_NEAR(std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]), 0.0, 1e-9) << u << " " << v;
            }
    }
    // Two samples in a direction: straight there.
    KxrPTR<KxgeomBSPLsrf> lin = KxSrfInterpGrid(*srf, 0, 1, su, {0, 4});
    ASSERT_TRUE(lin);
    EXPECT_EQ(lin->Knots(1).degree, 1);
    EXPECT_EQ(lin->Knots(1).n, 1);
    // A single sample leaves no interval in the other direction, so no surface is made.
    EXPECT_FALSE(KxSrfInterpGrid(*srf, 0, 1, su, {0}));
}

// Turns the need of each cell into counts of new parameters per interval. With two curved
// directions the counts multiply up to the need. A direction of degree 1 gets none and the other
// one carries the need alone: 40 is capped at 10, while 7 is granted in full.
TEST(KxpolyAPPROX, NewParametersAreDistributedByNeed)
{
    // The first interval of tiny is 3e-5 wide, less than twice 2e-5. A need of 100 there yields 1,
    // where an interval of normal width would reach the cap of 10.
    const std::vector<double> s3 = {0, 1, 2, 3}, s2 = {0, 1, 2}, tiny = {0, 3e-5, 1};
    struct Case {
        const char* name;
        int spansF, spansO;
        // The first direction runs fastest: the need of first interval f and other interval o is
        // at o * spansF + f. In the case "one cell" the 9 is at index 4 = 1 * 3 + 1, so the new
        // parameters appear at index 1 of both results.
        std::vector<int> needs;
        const std::vector<double>* sf;
        const std::vector<double>* so;
        int degF, degO;
        std::vector<int> insF, insO;
    } cases[] = {
        // One cell: m = 9, equal least needs: c = floor(sqrt(9)) = 3 and 9 / 3.
        {"one cell", 3, 2, {0, 0, 0, 0, 9, 0}, &s3, &s2, 3, 3, {0, 3, 0}, {0, 3}},
        // A small need gives one each.
        {"small need", 3, 2, {2, 0, 0, 0, 0, 0}, &s3, &s2, 3, 3, {1, 0, 0}, {1, 0}},
        // A straight first direction: only the other interval, up to 10.
        {"straight first", 1, 2, {40, 0}, &s2, &s2, 1, 3, {0}, {10, 0}},
        {"straight other", 2, 1, {0, 7}, &s2, &s2, 3, 1, {0, 7}, {0}},
        // The second cell shares the decided other interval: its first interval gets
        // m / (the other's count) = 16 / 4.
        {"shared", 2, 1, {16, 16}, &s2, &s2, 3, 3, {4, 4}, {4}},
        // An interval narrower than two gaps of 2e-5 gets one at most.
        {"narrow", 2, 1, {0, 0}, &tiny, &s2, 3, 3, {0, 0}, {0}},
        {"narrow need", 2, 1, {100, 0}, &tiny, &s2, 3, 1, {1, 0}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> f, o;
        // Preset to -1, which no sum of counts can be, so totals left unwritten would fail the
        // comparison with the sums of f and o.
        int totals[2] = {-1, -1};
        KxDistributeInserts(c.spansF, c.spansO, c.needs, *c.sf, *c.so, c.degF, c.degO, f, o, totals);
        EXPECT_EQ(f, c.insF);
        EXPECT_EQ(o, c.insO);
        int sf = 0, so = 0;
        for (const int k : f)
            sf += k;
        for (const int k : o)
            so += k;
        EXPECT_EQ(totals[0], sf);
        EXPECT_EQ(totals[1], so);
    }
}

} // namespace

namespace
{

// Reaching the limit is not a failure of the call. The result of the first pass is still returned,
// and the miss is told through the fit record alone: withinP false, limitedP true and the
// deviation reached. A caller that depends on the tolerance has to look there, since a non-null
// result does not prove it was met.
TEST(KxpolyAPPROX, ControlPointLimitStopsTheRefinement)
{
    KxResetTolerances();
    const double C[3] = {0, 0, 0}, S[3] = {10, 0, 0}, A[3] = {0, 0, 1};
    KxrPTR<KxgeomBSPLcrv> circle = KxBsplCircArc(C, S, A, 2 * std::numbers::pi);
    KxpolyFIT fit;
    KxrPTR<KxgeomBSPLcrv> p = KxCrvToPolynomial(*circle, 1e-9, KxGetTolerances(), 100, &fit);
    ASSERT_TRUE(p);
    EXPECT_EQ(fit.passes, 1);
    EXPECT_FALSE(fit.withinP);
    EXPECT_TRUE(fit.limitedP);
    EXPECT_GT(fit.deviation, 1e-9);
    // A surface: the first interpolation stands and says it is beyond the tolerance.
    KxrPTR<KxgeomBSPLsrf> torus(kxprojtest::Torus(10, 3));
    KxpolyFIT sfit;
    KxrPTR<KxgeomBSPLsrf> s = KxSrfToPolynomial(*torus, 1e-6, KxGetTolerances(), 100, &sfit);
    ASSERT_TRUE(s);
    EXPECT_EQ(sfit.passes, 1);
    EXPECT_FALSE(sfit.withinP);
    EXPECT_TRUE(sfit.limitedP);
    EXPECT_GT(sfit.deviation, 1e-6);
}

} // namespace
