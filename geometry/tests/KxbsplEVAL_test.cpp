// Evaluation of curves and surfaces: points, derivatives, evaluators, grids.
#include "geometry/KxbsplCRVeval.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxsrfGRIDeval.h"
#include "geometry/tests/KxbsplTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>
#include <thread>
#include <vector>

using kxtest::Dist3;
using kxtest::MakeCrv;
using kxtest::MakeSrf;

namespace
{

// A rational 3D cubic with an interior double knot.
KxgeomBSPLcrv* RationalCubic()
{
    // Seven points stored as weighted x, y, z and the weight, with 7 + 3 + 1 = 11 knots. The
    // double knot at 0.6 leaves the cubic only C1 there. Callers hand the returned pointer to a
    // KxrPTR.
    return MakeCrv(
        3, {0, 0, 0, 0, 0.3, 0.6, 0.6, 1, 1, 1, 1},
        {0, 0, 0, 1, 1, 2, 0, 2, 2, 2, 1, 1.5, 3, 0, 2, 0.8, 4, -1, 0, 1.2, 5, 1, 1, 1, 6, 0, 0, 1}, false,
        false);
}

TEST(KxbsplEval, PointsMatchReferenceForEveryLayout)
{
    // The four curves cover rational 3D, plain 2D, rational 2D and plain 3D storage, with 4, 2, 3
    // and 3 numbers for each control point.
    std::vector<KxrPTR<KxgeomBSPLcrv>> curves;
    curves.emplace_back(RationalCubic());
    curves.emplace_back(MakeCrv(2, {0, 0, 0, 0.5, 1, 1, 1}, {0, 0, 1, 2, 3, 1, 4, 0}, true, true));
    curves.emplace_back(
        MakeCrv(2, {0, 0, 0, 0.5, 1, 1, 1}, {0, 0, 1, 2, 4, 2, 3, 1, 1, 4, 0, 1}, false, true));
    curves.emplace_back(MakeCrv(1, {0, 0, 1, 2, 2}, {0, 0, 0, 1, 1, 1, 2, 0, 3}));
    for (auto& c : curves) {
        // The step 1/16 is exact in binary, so x reaches 1.0 without rounding and the range end is
        // tested too.
        for (double x = 0; x <= 1.0; x += 0.0625) {
            const double t = c->RangeStart() + x * (c->RangeEnd() - c->RangeStart());
            double a[3], b[3];
            c->EvalDerivs(t, 0, a, false, false);
            kxtest::RefPoint(*c, t, b);
            EXPECT_LT(Dist3(a, b), 1e-13) << t;
            // A 2D curve still fills three numbers, and the third must be exactly zero.
            if (c->Planar2DP()) {
                EXPECT_EQ(a[2], 0.0);
            }
        }
    }
}

TEST(KxbsplEval, DerivativesAgreeAcrossStrategiesAndDifferences)
{
    KxrPTR<KxgeomBSPLcrv> c(RationalCubic());
    // The parameters keep clear of the knots 0.3 and 0.6, so the differences below stay inside one
    // span and do not mix the two sides of a knot.
    for (double t : {0.05, 0.2, 0.45, 0.7, 0.95}) {
        double d2[9], d5[18];
        // The shared derivatives must agree whether two or five are asked for.
        c->EvalDerivs(t, 2, d2, false, false);
        c->EvalDerivs(t, 5, d5, false, false);
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(d2[i], d5[i], 1e-10 * (1 + std::fabs(d2[i])));
        // Finite differences of the lower derivative.
        const double h = 1e-6;
        // Derivative k is compared with the central difference of derivative k - 1, so an error in
        // one order shows against the order below it. The loose tolerance leaves room for the
        // rounding that the division by 2h enlarges.
        for (int k = 1; k <= 3; ++k) {
            double lo[12], hi[12];
            c->EvalDerivs(t - h, k - 1, lo, false, false);
            c->EvalDerivs(t + h, k - 1, hi, false, false);
            for (int q = 0; q < 3; ++q) {
                const double fd = (hi[3 * (k - 1) + q] - lo[3 * (k - 1) + q]) / (2 * h);
                EXPECT_NEAR(d5[3 * k + q], fd, 1e-4 * (1 + std::fabs(fd))) << t << " " << k;
            }
        }
    }
    // Homogeneous derivatives above the degree vanish.
    double h[24];
    // Checked on the homogeneous values because the quotient of a rational curve does not vanish
    // above the degree. Each order takes four numbers, so order 4 of this cubic starts at index
    // 16.
    c->EvalHomog(0.4, 5, h, false, false);
    for (int i = 16; i < 24; ++i)
        EXPECT_EQ(h[i], 0.0);
}

TEST(KxbsplEval, HigherDerivativesVanish)
{
    KxrPTR<KxgeomBSPLcrv> cubic(MakeCrv(3, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 1, 2, 0, 2, -1, 1, 3, 0, 0}));
    double d[18];
    cubic->EvalDerivs(0.3, 5, d, false, false);
    // Orders 4 and 5 of a plain cubic, three numbers each, must be exact zeros.
    for (int i = 12; i < 18; ++i)
        EXPECT_EQ(d[i], 0.0);
    // The y part of the third derivative is 6 (P3 - 3 P2 + 3 P1 - P0) = 6 (0 + 3 + 6 - 0) = 54.
    EXPECT_NEAR(d[10], 54.0, 1e-12);
    KxrPTR<KxgeomBSPLcrv> line(MakeCrv(1, {0, 0, 1, 1}, {0, 0, 0, 1, 2, 3}));
    double l[9];
    // Filled with a nonzero value so that the zeros expected in the second derivative must have
    // been written by the call.
    for (double& v : l)
        v = 7;
    line->EvalDerivs(0.3, 2, l, false, false);
    EXPECT_EQ(l[6], 0.0);
    EXPECT_EQ(l[7], 0.0);
    EXPECT_EQ(l[8], 0.0);
    EXPECT_EQ(l[5], 3.0);
}

TEST(KxbsplEval, ClampedOutsideTheRange)
{
    KxrPTR<KxgeomBSPLcrv> c(RationalCubic());
    double below[9], start[9], above[9], end[9];
    // A parameter below the range must give the very same numbers as the range start, derivatives
    // included, so the comparison is exact.
    c->EvalDerivs(-3, 2, below, false, false);
    c->EvalDerivs(0, 2, start, false, false);
    c->EvalDerivs(7, 2, above, false, true);
    c->EvalDerivs(1, 2, end, false, true);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(below[i], start[i]);
        EXPECT_EQ(above[i], end[i]);
    }
    // The skip flag is set in this call, but a rational curve writes its point all the same: the
    // last control point has x = 6 and weight 1.
    EXPECT_EQ(end[0], 6.0);
}

TEST(KxbsplEval, OneSidedDerivativesAtAKnotOfFullMultiplicity)
{
    // Quadratic with a double interior knot at 0.5: a C0 corner there.
    KxrPTR<KxgeomBSPLcrv> c(
        MakeCrv(2, {0, 0, 0, 0.5, 0.5, 1, 1, 1}, {0, 0, 0, 1, 0, 0, 1, 1, 0, 2, 1, 0, 3, 2, 0}));
    double l[6], r[6], lm[6], rp[6];
    // At the corner the left flag selects the span ending at 0.5 and its absence the span starting
    // there. The samples 1e-7 to either side show which derivative belongs to which side.
    c->EvalDerivs(0.5, 1, l, true, false);
    c->EvalDerivs(0.5, 1, r, false, false);
    c->EvalDerivs(0.5 - 1e-7, 1, lm, false, false);
    c->EvalDerivs(0.5 + 1e-7, 1, rp, false, false);
    EXPECT_LT(Dist3(l, r), 1e-15); // the same point
    EXPECT_LT(Dist3(l + 3, lm + 3), 1e-5);
    EXPECT_LT(Dist3(r + 3, rp + 3), 1e-5);
    // The two derivatives are (4, 0, 0) and (0, 4, 0), about 5.7 apart, so taking the same span
    // twice would fail here.
    EXPECT_GT(Dist3(l + 3, r + 3), 1.0);
    EXPECT_NEAR(l[3], 0.0, 1e-12); // 2 (P2 - P1) / 0.5
    EXPECT_NEAR(l[4], 4.0, 1e-12);
    EXPECT_NEAR(r[3], 4.0, 1e-12); // 2 (P3 - P2) / 0.5
    EXPECT_NEAR(r[4], 0.0, 1e-12);
    // The left flag at the range start changes nothing.
    double s0[6], s1[6];
    c->EvalDerivs(0, 1, s0, true, false);
    c->EvalDerivs(0, 1, s1, false, false);
    EXPECT_LT(Dist3(s0 + 3, s1 + 3), 1e-15);
}

TEST(KxbsplEval, QuarterCircle)
{
    // Both storage layouts of the arc are evaluated through the curve and through a separate
    // evaluator, which must agree.
    for (bool planar : {false, true}) {
        KxrPTR<KxgeomBSPLcrv> c(kxtest::QuarterCircle(planar));
        KxbsplCRVeval ev(c.get(), 2, false);
        for (int i = 0; i <= 40; ++i) {
            const double t = i / 40.0;
            double d[9];
            c->EvalDerivs(t, 2, d, false, false);
            EXPECT_NEAR(std::hypot(d[0], d[1], d[2]), 1.0, 1e-14) << t;
            EXPECT_EQ(d[2], 0.0);
            EXPECT_NEAR(d[0] * d[3] + d[1] * d[4], 0.0, 1e-13);
            // Curvature 1: the second derivative's normal part is -|C'|^2 C.
            const double sp2 = d[3] * d[3] + d[4] * d[4];
            // Differentiating C.C = 1 once gives C.C' = 0, and once more gives C.C'' = -C'.C'.
            // This holds at any parameter speed, so the arc need not be uniformly parameterized.
            EXPECT_NEAR(d[0] * d[6] + d[1] * d[7], -sp2, 1e-12);
            double e[9];
            // The evaluator is given the span by the caller, here the one to the right of t, to
            // match the call on the curve without the left flag.
            ev.EvalDerivs(t, c->Knots().FindSpan(t, false), e);
            for (int q = 0; q < 9; ++q)
                EXPECT_NEAR(e[q], d[q], 1e-13);
            double tan[6];
            // On success the status is 0, with the point in the first three numbers and the unit
            // tangent in the next three.
            ASSERT_EQ(ev.UnitTangent(t, tan, false), 0);
            EXPECT_NEAR(tan[0] * tan[3] + tan[1] * tan[4], 0.0, 1e-14);
            EXPECT_NEAR(std::hypot(tan[3], tan[4], tan[5]), 1.0, 1e-14);
        }
    }
}

TEST(KxbsplEval, SkipPointFlag)
{
    KxrPTR<KxgeomBSPLcrv> c(MakeCrv(2, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2, 0, 0}));
    KxrPTR<KxgeomBSPLcrv> c2(MakeCrv(2, {0, 0, 0, 1, 1, 1}, {0, 0, 1, 1, 2, 0}, true, true));
    KxrPTR<KxgeomBSPLcrv> r(kxtest::QuarterCircle());
    for (int count : {1, 2, 4}) {
        for (KxgeomBSPLcrv* crv : {c.get(), c2.get()}) {
            // The value -5 marks untouched memory. For plain curves the flag must leave the point
            // alone and still give the same derivatives as a full evaluation.
            std::vector<double> out(3 * (count + 1), -5.0);
            crv->EvalDerivs(0.5, count, out.data(), false, true);
            EXPECT_EQ(out[0], -5.0);
            EXPECT_EQ(out[1], -5.0);
            EXPECT_EQ(out[2], -5.0);
            EXPECT_NE(out[3], -5.0);
            std::vector<double> full(3 * (count + 1));
            crv->EvalDerivs(0.5, count, full.data(), false, false);
            for (int i = 3; i < 3 * (count + 1); ++i)
                EXPECT_EQ(out[i], full[i]);
        }
        std::vector<double> out(3 * (count + 1), -5.0);
        r->EvalDerivs(0.5, count, out.data(), false, true);
        // The derivatives of a quotient need the point itself, so the flag does not keep the point
        // of a rational curve from being written.
        EXPECT_NEAR(std::hypot(out[0], out[1]), 1.0, 1e-14); // rational: the point is written
    }
    // The evaluator honours the flag the same way.
    KxbsplCRVeval ev(c.get(), 1, true);
    // Here the flag was given to the constructor. The derivative at 0.5 is P2 - P0 = (2, 0, 0),
    // and span 2 is the only nonempty one, between knots 2 and 3.
    double e[6] = {-5, -5, -5, 0, 0, 0};
    ev.EvalDerivs(0.5, 2, e);
    EXPECT_EQ(e[0], -5.0);
    EXPECT_NEAR(e[3], 2.0, 1e-14);
}

TEST(KxbsplEval, EvaluatorEndsAndTable)
{
    KxrPTR<KxgeomBSPLcrv> c(RationalCubic());
    KxbsplCRVeval ev(c.get(), 0, false);
    double out[4];
    // At a clamped end one basis function is 1 and the others are 0, so the homogeneous point must
    // equal the control point bit for bit. Span N is the last nonempty one.
    ev.EvalHomog(1.0, c->N(), out);
    for (int q = 0; q < 4; ++q)
        EXPECT_EQ(out[q], c->Ctlpt(c->N())[q]);
    // Span 3 is the first nonempty one of this cubic, from knot 3 at 0 to knot 4 at 0.3.
    ev.EvalHomog(0.0, 3, out);
    for (int q = 0; q < 4; ++q)
        EXPECT_EQ(out[q], c->Ctlpt(0)[q]);
    // The evaluator below is handed a bare pointer to this table, so the table is declared first
    // and stays alive until after the evaluator is gone.
    auto table = c->Knots().InvDiffTable();
    KxbsplCRVeval shared(c.get(), table.get(), 2, false);
    KxbsplCRVeval own(c.get(), 2, false);
    for (double t : {0.1, 0.3, 0.6, 0.8}) {
        double a[9], b[9], d[9];
        const int span = c->Knots().FindSpan(t, false);
        shared.EvalDerivs(t, span, a);
        own.EvalDerivs(t, span, b);
        c->EvalDerivs(t, 2, d, false, false);
        for (int q = 0; q < 9; ++q) {
            // A shared table must change nothing, so the two evaluators have to agree exactly; the
            // curve's own evaluation is held only to a relative tolerance.
            EXPECT_EQ(a[q], b[q]);
            EXPECT_NEAR(a[q], d[q], 1e-10 * (1 + std::fabs(d[q])));
        }
        // A span out of range is limited, never read beyond the curve.
        double e[9];
        own.EvalDerivs(t, 1000, e);
        own.EvalDerivs(t, -1000, e);
    }
}

TEST(KxbsplEval, TangentSurvivesVanishingDerivative)
{
    // The first two control points coincide: C'(0) = 0, the tangent is P2 - P1.
    KxrPTR<KxgeomBSPLcrv> c(MakeCrv(2, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 3, 4}));
    double out[6];
    // P2 - P1 is (0, 3, 4) with length 5, so the tangent is (0, 0.6, 0.8), stored after the point.
    ASSERT_EQ(KxCrvTangentDir(*c, 0.0, out, false), 0);
    EXPECT_NEAR(out[4], 0.6, 1e-14);
    EXPECT_NEAR(out[5], 0.8, 1e-14);
    KxbsplCRVeval ev(c.get(), 1, false);
    ASSERT_EQ(ev.UnitTangent(0.0, out, false), 0);
    EXPECT_NEAR(out[4], 0.6, 1e-14);
    // A point curve has no tangent anywhere.
    KxrPTR<KxgeomBSPLcrv> p(MakeCrv(1, {0, 0, 1, 1}, {1, 1, 1, 1, 1, 1}));
    // The status 4 reports that no direction was found, but the point (1, 1, 1) is still given
    // back.
    EXPECT_EQ(KxCrvTangentDir(*p, 0.5, out, true), 4);
    EXPECT_EQ(out[0], 1.0);
}

TEST(KxbsplEval, UnusableSizesAreRefused)
{
    KxrPTR<KxgeomBSPLcrv> c(MakeCrv(2, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2, 0, 0}));
    double out[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    {
        // The edit lasts as long as its block. The status 0 expected after both blocks depends on
        // the old knot record being back in place by then.
        KxgeomBSPLcrv::KnotEDIT edit(*c);
        edit.Record().degree = 500;
        EXPECT_EQ(c->EvalDerivs(0.5, 2, out, false, false), 4);
        for (double v : out)
            EXPECT_EQ(v, 0.0);
        // The evaluator is built while the degree is unusable: construction has to go through, and
        // the refusal comes as the status of the evaluation.
        KxbsplCRVeval ev(c.get(), 2, false);
        EXPECT_EQ(ev.EvalDerivs(0.5, 2, out), 4);
    }
    {
        KxgeomBSPLcrv::KnotEDIT edit(*c);
        // Degree 2 needs at least three control points, so n must be 2 or more.
        edit.Record().n = 1; // fewer points than the degree asks
        EXPECT_EQ(c->EvalDerivs(0.5, 1, out, false, false), 4);
    }
    EXPECT_EQ(c->EvalDerivs(0.5, 1, out, false, false), 0);
    // Rational: zeros, not a division by a zero weight.
    KxrPTR<KxgeomBSPLcrv> r(kxtest::QuarterCircle());
    // This edit has no block of its own, so the curve stays unusable for the loop and for the
    // evaluator after it. Being declared after the curve, it is destroyed before it.
    KxgeomBSPLcrv::KnotEDIT broken(*r);
    broken.Record().degree = KxbsplKNOTS::kMaxDegree + 1;
    for (int count : {2, 4}) {
        std::vector<double> o(3 * (count + 1), 1.0);
        EXPECT_EQ(r->EvalDerivs(0.5, count, o.data(), false, false), 4);
        for (double v : o)
            EXPECT_EQ(v, 0.0);
    }
    KxbsplCRVeval rev(r.get(), 2, false);
    // The earlier calls left zeros in the array, so it is filled again to show that the evaluator
    // writes its own.
    for (double& v : out)
        v = 1;
    EXPECT_EQ(rev.EvalDerivs(0.5, 2, out), 4);
    for (double v : out)
        EXPECT_EQ(v, 0.0);
}

TEST(KxbsplEval, DecreasingKnotsStayInBounds)
{
    // The interior knots go from 0.9 down to 0.2, which ValidP rejects. Evaluation is still
    // expected to finish with status 0; the numbers it gives are not checked.
    KxrPTR<KxgeomBSPLcrv> c(
        MakeCrv(2, {0, 0, 0, 0.9, 0.2, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2, 0, 0, 3, 1, 0, 4, 0, 0}));
    EXPECT_FALSE(c->ValidP());
    // The sweep passes both ends of the range and switches to the left flag beyond 0.5, so that
    // both ways of choosing a span meet the decreasing pair.
    for (double t = -0.5; t <= 1.5; t += 0.05) {
        double d[18];
        EXPECT_EQ(c->EvalDerivs(t, 5, d, t > 0.5, false), 0);
    }
}

TEST(KxbsplEval, ConcurrentReadersOfOneCurve)
{
    KxrPTR<KxgeomBSPLcrv> c(RationalCubic());
    // Called on this thread before the readers start, which keeps the building of the caches out
    // of the concurrent part.
    c->BuildSharedCaches();
    std::vector<double> expect(3 * 1001);
    for (int i = 0; i <= 1000; ++i)
        c->EvalDerivs(i / 1000.0, 0, &expect[3 * i], false, false);
    std::vector<std::thread> threads;
    // One slot for each thread, sized before the threads start. No two threads write the same
    // counter, so none needs an atomic or a lock.
    std::vector<int> mismatches(4, 0);
    for (int th = 0; th < 4; ++th)
        threads.emplace_back([&, th] {
            // The threads start at 0, 97, 194 and 291 and wrap at 1001, so each pass visits every
            // parameter while the threads work in different places.
            for (int rep = 0; rep < 20; ++rep)
                for (int i = (th * 97) % 1001, k = 0; k <= 1000; ++k, i = (i + 1) % 1001) {
                    double d[3];
                    c->EvalDerivs(i / 1000.0, 0, d, false, false);
                    if (d[0] != expect[3 * i] || d[1] != expect[3 * i + 1] || d[2] != expect[3 * i + 2])
                        ++mismatches[th];
                }
        });
    // The counters may be read only after the joins, which also make the threads' writes visible
    // here.
    for (auto& t : threads)
        t.join();
    for (int m : mismatches)
        EXPECT_EQ(m, 0);
}

// ---------------------------------------------------------------------------
// Surfaces

KxgeomBSPLsrf* RationalPatch()
{
    // Biquadratic in u (quarter circle rows) by linear in v with varying weights.
    const double w = std::sqrt(2.0) / 2.0;
    // The net is stored with u running fastest, three points for each of the three rows in v. The
    // coordinates are already multiplied by the weight.
    std::vector<double> net;
    for (int j = 0; j < 3; ++j) {
        // The rows are quarter circles of radius 1, 1.5 and 2 at heights 0, 1 and 2. The weights
        // are the same in each row, so the radius changes linearly between rows.
        const double z = j, s = 1.0 + 0.5 * j;
        const double row[3][4] = {{s, 0, z, 1}, {s * w, s * w, z * w, w}, {0, s, z, 1}};
        for (auto& p : row)
            net.insert(net.end(), p, p + 4);
    }
    return MakeSrf(2, 1, {0, 0, 0, 1, 1, 1}, {0, 0, 0.5, 1, 1}, net, false);
}

TEST(KxbsplSrfEval, DerivativesMatchDifferences)
{
    KxrPTR<KxgeomBSPLsrf> s(RationalPatch());
    // The values of v avoid the knot 0.5, where Sv may jump and a central difference would average
    // the two sides.
    for (double u : {0.1, 0.5, 0.9})
        for (double v : {0.2, 0.7}) {
            // Order 2 gives six vectors of three numbers: the point, Su, Sv, Suu, Suv and Svv.
            double D[18];
            ASSERT_EQ(s->EvalDerivs(u, v, 2, D, nullptr, false), 0);
            const double h = 1e-6;
            double a[18], b[18], c[18], d[18];
            s->EvalDerivs(u - h, v, 1, a, nullptr, false);
            s->EvalDerivs(u + h, v, 1, b, nullptr, false);
            s->EvalDerivs(u, v - h, 1, c, nullptr, false);
            s->EvalDerivs(u, v + h, 1, d, nullptr, false);
            for (int q = 0; q < 3; ++q) {
                EXPECT_NEAR(D[3 + q], (b[q] - a[q]) / (2 * h), 1e-6);
                EXPECT_NEAR(D[6 + q], (d[q] - c[q]) / (2 * h), 1e-6);
                EXPECT_NEAR(D[9 + q], (b[3 + q] - a[3 + q]) / (2 * h), 1e-5);
                // The mixed derivative is taken as the change of Su along v, while Suu and Svv
                // come from the change of Su along u and of Sv along v.
                EXPECT_NEAR(D[12 + q], (d[3 + q] - c[3 + q]) / (2 * h), 1e-5);
                EXPECT_NEAR(D[15 + q], (d[6 + q] - c[6 + q]) / (2 * h), 1e-5);
            }
            // Rows are circles about the z axis.
            const double r = std::hypot(D[0], D[1]);
            // The row radii give 1 + v in both spans: at v = 0.7 the second branch is 1.5 + 0.2 =
            // 1.7.
            EXPECT_NEAR(r, v <= 0.5 ? 1.0 + v : 1.5 + (v - 0.5), 1e-13);
        }
}

TEST(KxbsplSrfEval, LeftFlagsAndCodes)
{
    // Bilinear in u with a double... use a linear v direction with an interior knot: a crease in v.
    KxrPTR<KxgeomBSPLsrf> s(MakeSrf(1, 1, {0, 0, 1, 1}, {0, 0, 0.5, 1, 1},
                                    {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 2, 1, 1, 2, 1}));
    double uv[2] = {0.5, 0.5};
    double l[9], r[9];
    // Code 4 takes Sv from below the crease and code 0 from above it. The y part is 2 on both
    // sides, so the z part, 0 below and 2 above, tells them apart.
    s->EvalDerivsLeftCode(uv, 1, 4, l, false);
    s->EvalDerivsLeftCode(uv, 1, 0, r, false);
    EXPECT_NEAR(l[7], 2.0, 1e-14); // Sv below the knot: (0,1,0) over 0.5
    EXPECT_NEAR(l[8], 0.0, 1e-14);
    EXPECT_NEAR(r[8], 2.0, 1e-14); // above: (0,1,1) over 0.5
    double l2[9];
    s->EvalDerivsLeftCode(uv, 1, 2, l2, false); // left in u only
    EXPECT_NEAR(l2[8], 2.0, 1e-14);
    // Code 3 also takes v from below, so z drops back to 0.
    s->EvalDerivsLeftCode(uv, 1, 3, l2, false);
    EXPECT_NEAR(l2[8], 0.0, 1e-14);
}

TEST(KxbsplSrfEval, IsoCurvesAreExact)
{
    KxrPTR<KxgeomBSPLsrf> bil(
        MakeSrf(1, 1, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 0, 2, 0, 1, 0, 3, 0, 2, 3, 2}));
    // Direction 0 gives the curve that runs in u at v = 0.25. It starts at (0, 0.75, 0) and ends
    // at (2, 0.75, 1.25), since z there is 0.75 * 1 + 0.25 * 2.
    KxrPTR<KxgeomBSPLcrv> c(bil->IsoCrv(0.25, 0));
    // The new curve comes with a single reference, held by this pointer.
    EXPECT_EQ(c->RefCount(), 1);
    EXPECT_EQ(c->N(), 1);
    double a[3], b[3];
    c->StartPt(a);
    c->EndPt(b);
    EXPECT_NEAR(a[1], 0.75, 1e-15);
    EXPECT_NEAR(a[2], 0.0, 1e-15);
    EXPECT_NEAR(b[0], 2.0, 1e-15);
    EXPECT_NEAR(b[2], 1.25, 1e-15);
    KxrPTR<KxgeomBSPLsrf> s(RationalPatch());
    for (int dir = 0; dir < 2; ++dir)
        for (double x : {-1.0, 0.3, 0.5, 0.8, 2.0}) {
            // The values -1 and 2 lie outside the range, and the curve is expected to be the one
            // at the nearest end.
            KxrPTR<KxgeomBSPLcrv> iso(s->IsoCrv(x, dir));
            // A rational surface must give a rational curve, or the weights would be lost.
            EXPECT_FALSE(iso->NonrationalP());
            for (double t : {0.0, 0.25, 0.6, 1.0}) {
                double p[3], q[3];
                iso->EvalDerivs(t, 0, p, false, false);
                const double xc = std::clamp(x, 0.0, 1.0);
                // The curve parameter replaces u for direction 0 and v for direction 1; the fixed
                // value takes the other place.
                s->EvalDerivs(dir == 0 ? t : xc, dir == 0 ? xc : t, 0, q, nullptr, false);
                EXPECT_LT(Dist3(p, q), 1e-14);
            }
        }
    // The surface at a parameter-space curve point.
    KxrPTR<KxgeomBSPLcrv> pc(MakeCrv(1, {0, 0, 1, 1}, {0.2, 0.1, 0.8, 0.9}, true, true));
    double e[3], f[3];
    // The straight parameter curve from (0.2, 0.1) to (0.8, 0.9) passes through (0.5, 0.5) at its
    // middle.
    s->EvalAtPcurve(*pc, 0.5, 0, e, nullptr, false);
    s->EvalDerivs(0.5, 0.5, 0, f, nullptr, false);
    EXPECT_LT(Dist3(e, f), 1e-15);
}

// An offset whose point evaluations are counted.
class CountingOffset : public KxbsplOFFSET
{
  public:
    using KxbsplOFFSET::KxbsplOFFSET;
    // Mutable because the override that counts is a const method.
    mutable int calls = 0;
    int EvalDerivsUV(const double* uv, int order, double* out, const unsigned char* left,
                     bool skip) const override
    {
        ++calls;
        // Forwards to the offset's own evaluation, so counting leaves the results as they are.
        return KxbsplOFFSET::EvalDerivsUV(uv, order, out, left, skip);
    }
};

TEST(KxbsplSrfEval, GridEvaluatorMatchesPointEvaluation)
{
    KxrPTR<KxgeomBSPLsrf> s(RationalPatch());
    const double pu[5] = {0, 0.2, 0.5, 0.75, 1};
    const double pv[4] = {0, 0.4, 0.5, 1};
    const double lu[3] = {0, 0.3, 1};
    const double lv[2] = {0.1, 0.9};
    // Three lines of constant u and two of constant v. The counts cross over: the 5 values of pu
    // lie along the lines of constant v, and the 4 of pv along those of constant u.
    const int lines[2] = {3, 2};
    const int ppl[2] = {5, 4};
    const double* lp[2] = {lu, lv};
    const double* pp[2] = {pu, pv};
    std::vector<double> out(3 * (2 * 5 + 3 * 4));
    KxsrfGRIDeval g(s.get());
    // The output holds the lines of constant v first, 2 * 5 points, then those of constant u, 3 *
    // 4 points: 22 points or 66 numbers in all.
    g.EvalGrid(lines, ppl, lp, pp, out.data());
    size_t o = 0;
    for (int j = 0; j < 2; ++j)
        for (int k = 0; k < 5; ++k, o += 3) {
            double q[3];
            s->EvalDerivs(pu[k], lv[j], 0, q, nullptr, false);
            EXPECT_LT(Dist3(&out[o], q), 1e-14);
        }
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 4; ++k, o += 3) {
            double q[3];
            s->EvalDerivs(lu[j], pv[k], 0, q, nullptr, false);
            EXPECT_LT(Dist3(&out[o], q), 1e-14);
        }
    // For a plain surface the evaluator keeps an isoparametric curve, which is there once the grid
    // has been computed.
    ASSERT_NE(g.IsoCurve(), nullptr);
    EXPECT_EQ(s->Knots(0).breakpoints.size(), 0u); // the surface is not written

    KxrPTR<CountingOffset> off(new CountingOffset(*s, 0.5));
    KxsrfGRIDeval go(off.get());
    std::vector<double> out2(out.size());
    go.EvalGrid(lines, ppl, lp, pp, out2.data());
    // An offset is evaluated point by point, so the count equals the 22 grid points, one call for
    // each.
    EXPECT_EQ(off->calls, 2 * 5 + 3 * 4);
    KxrPTR<CountingOffset> plain(new CountingOffset(2, 1, 2, 1, false, {}, false, false, 0, 0.0));
    EXPECT_EQ(plain->GetKind(), 11);
}

TEST(KxbsplSrfEval, UnusableSurfaceIsRefused)
{
    KxrPTR<KxgeomBSPLsrf> s(RationalPatch());
    double D[24];
    {
        // Only the v direction is made unusable, which must be enough to refuse the whole
        // evaluation. The edit ends with its block, so the last check finds a usable surface.
        KxgeomBSPLsrf::KnotEDIT edit(*s, 1);
        edit.Record().degree = 150;
        EXPECT_EQ(s->EvalHomogDerivs(0.5, 0.5, 2, D, nullptr, false), 4);
        EXPECT_EQ(D[0], 0.0);
        // The same array served the homogeneous call, which fills it with zeros, so it is set to 1
        // before the Cartesian zeros are checked.
        for (double& v : D)
            v = 1;
        EXPECT_EQ(s->EvalDerivs(0.5, 0.5, 2, D, nullptr, false), 4);
        for (int i = 0; i < 18; ++i)
            EXPECT_EQ(D[i], 0.0);
    }
    const unsigned char left[2] = {1, 1};
    EXPECT_EQ(s->EvalHomogDerivs(0.5, 0.5, 2, D, left, false), 0);
}

// A parameter that is no finite number has no point: every evaluator on the way answers status 4
// and zeros, never the range start (NaN) or an end (infinity) as if they had been asked for.
TEST(KxbsplEval, NonFiniteParametersAreRefused)
{
    const double bad[] = {std::nan(""), INFINITY, -INFINITY};
    std::vector<KxrPTR<KxgeomBSPLcrv>> curves;
    curves.emplace_back(RationalCubic());
    curves.emplace_back(MakeCrv(2, {0, 0, 0, 0.5, 1, 1, 1}, {0, 0, 1, 2, 3, 1, 4, 0}, true, true)); // 2D
    curves.emplace_back(MakeCrv(1, {0, 0, 1, 2, 2}, {0, 0, 0, 1, 1, 1, 2, 0, 3}));                  // 3D
    for (auto& c : curves) {
        for (double x : bad) {
            for (int count : {0, 1, 2, 4}) {
                SCOPED_TRACE(::testing::Message() << "x " << x << " count " << count);
                std::vector<double> out(3 * (count + 1), 1.0);
                EXPECT_EQ(c->EvalDerivs(x, count, out.data(), false, false), 4);
                for (double v : out)
                    EXPECT_EQ(v, 0.0);
                std::vector<double> homog(4 * (count + 1), 1.0);
                EXPECT_EQ(c->EvalHomog(x, count, homog.data(), true, false), 4);
                // The separate evaluator is exercised only up to the second derivative.
                if (count <= 2) {
                    KxbsplCRVeval ev(c.get(), count, false);
                    std::vector<double> e(3 * (count + 1), 1.0);
                    // The degree is the index of the first nonempty span of these clamped curves,
                    // so the span is a good one and the refusal can come only from x.
                    EXPECT_EQ(ev.EvalDerivs(x, c->Knots().degree, e.data()), 4);
                    for (double v : e)
                        EXPECT_EQ(v, 0.0);
                }
            }
        }
        // Finite parameters outside the range are still clamped.
        double end[3];
        // Even a huge value is finite, so it is clamped to the range end and the status stays 0.
        EXPECT_EQ(c->EvalDerivs(1e300, 0, end, false, false), 0);
    }
    KxrPTR<KxgeomBSPLsrf> s(RationalPatch());
    for (double x : bad) {
        // The bad value is put in one direction at a time, since a check of u alone would let a
        // bad v through.
        for (const auto& [u, v] : {std::pair{x, 0.5}, std::pair{0.5, x}}) {
            double D[18];
            for (double& d : D)
                d = 1;
            EXPECT_EQ(s->EvalDerivs(u, v, 2, D, nullptr, false), 4);
            for (double d : D)
                EXPECT_EQ(d, 0.0);
            KxrPTR<KxbsplOFFSET> off(new KxbsplOFFSET(*s, 0.5));
            // The surface call above has just written zeros, so the array is filled again before
            // the offset is asked.
            for (double& d : D)
                d = 1;
            EXPECT_EQ(off->EvalDerivs(u, v, 2, D, nullptr, false), 4);
            for (double d : D)
                EXPECT_EQ(d, 0.0);
        }
    }
}

} // namespace

namespace
{

TEST(KxbsplEval, HighestDegreeFitsTheBasisArea)
{
    // A single span of the highest degree, with p + 1 zeros and p + 1 ones as knots, uses the most
    // basis functions an evaluation can need.
    const int p = KxbsplKNOTS::kMaxDegree;
    std::vector<double> knots(2 * p + 2, 0.0), pts;
    for (int i = p + 1; i < 2 * p + 2; ++i)
        knots[i] = 1.0;
    // With the x values evenly spaced at i / p the curve is x(t) = t at any degree. The first
    // derivative is therefore 1 and the second 0, which gives exact values to compare with.
    for (int i = 0; i <= p; ++i)
        pts.insert(pts.end(), {double(i) / p, 0.0, 0.0});
    KxrPTR<KxgeomBSPLcrv> c(MakeCrv(p, knots, pts));
    for (double t : {0.0, 0.3, 0.77, 1.0}) {
        double d2[9], d3[12];
        ASSERT_EQ(c->EvalDerivs(t, 2, d2, false, false), 0);
        ASSERT_EQ(c->EvalDerivs(t, 3, d3, false, false), 0);
        EXPECT_NEAR(d2[0], t, 1e-12);
        EXPECT_NEAR(d2[3], 1.0, 1e-9);
        // Each differentiation multiplies differences of nearly equal numbers by about the degree,
        // so the tolerance widens from 1e-12 for the point to 1e-6 here.
        EXPECT_NEAR(d2[6], 0.0, 1e-6);
        EXPECT_NEAR(d3[3], 1.0, 1e-9);
    }
    // One degree more is refused at construction, by an exception and not by a status.
    EXPECT_THROW(KxgeomBSPLcrv(p + 1, p + 1, true, false, {}, 0), std::invalid_argument);
}

} // namespace
