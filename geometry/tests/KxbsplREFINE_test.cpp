/*
 * Checks knot insertion, refinement to a given knot list, and clamping to a part of the range, on
 * B-spline curves and surfaces. A test builds a small curve or surface, runs one operation that
 * returns a new object, then compares knot or point counts and measures the largest gap to the
 * source. Both objects are evaluated at the same parameters, so a result that traced the same
 * shape with a shifted parametrisation would fail too. The expected counts follow from one rule:
 * an interior knot may occur at most as often as the degree.
 */
#include "geometry/KxanalyFORMS.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/tests/KxbsplTestUtil.h"

#include <gtest/gtest.h>

#include <vector>

using kxtest::CrvGap;
using kxtest::Dist3;
using kxtest::MakeCrv;
using kxtest::MakeSrf;

namespace
{

// Samples a 21 by 21 grid over the range of a and evaluates b at the same parameters, so b must
// cover that range. Only the point is asked for (order 0), and Dist3 reads the first three values
// of p and q.
double SrfGap(const KxgeomBSPLsrf& a, const KxgeomBSPLsrf& b)
{
    double worst = 0.0;
    for (int i = 0; i <= 20; ++i)
        for (int j = 0; j <= 20; ++j) {
            const double u = a.RangeStart(0) + (a.RangeEnd(0) - a.RangeStart(0)) * i / 20.0;
            const double v = a.RangeStart(1) + (a.RangeEnd(1) - a.RangeStart(1)) * j / 20.0;
            double p[18], q[18];
            a.EvalDerivs(u, v, 0, p, nullptr, false);
            b.EvalDerivs(u, v, 0, q, nullptr, false);
            worst = std::max(worst, Dist3(p, q));
        }
    return worst;
}

// Ten knots with degree 3 give six points (n = 5). The interior knots 1 and 2 are simple, at
// indices 4 and 5, which the expected counts below rely on.
KxgeomBSPLcrv* Cubic()
{
    return MakeCrv(3, {0, 0, 0, 0, 1, 2, 3, 3, 3, 3},
                   {0, 0, 0, 1, 2, 0, 2, 3, 1, 4, 1, -1, 5, -1, 2, 6, 0, 0});
}

// Three points in u by four in v, with u running fastest. There is no interior knot in u and a
// simple one at 0.5 in v, so the two directions have different room for insertion.
KxgeomBSPLsrf* BiquadSrf(bool rational)
{
    std::vector<double> net;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 3; ++i) {
            net.insert(net.end(), {double(i), double(j), 0.3 * i * j - 0.2 * j * j});
            if (rational) {
                // Weights alternate between 1 and 1.25. The net stores coordinates already
                // multiplied by the weight, so the three values just added are scaled before the
                // weight is pushed; after the push, size() - c would address the wrong values.
                const double w = 1.0 + 0.25 * ((i + j) % 2);
                for (int c = 1; c <= 3; ++c)
                    net[net.size() - c] *= w;
                net.push_back(w);
            }
        }
    return MakeSrf(2, 2, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 0.5, 1, 1, 1}, net, !rational);
}

} // namespace

// Knot 1 occurs once and the degree is 3, so only two of the four requested copies fit: n goes
// from 5 to 7 and the surplus is dropped without an error.
TEST(KxbsplREFINE, InsertingASimpleKnotFourTimesRaisesItToTheDegree)
{
    KxrPTR<KxgeomBSPLcrv> c(Cubic());
    const double v[4] = {1, 1, 1, 1};
    KxrPTR<KxgeomBSPLcrv> r(c->InsertKnots(4, v));
    EXPECT_EQ(r->N(), c->N() + 2);
    int idx = 4;
    EXPECT_EQ(r->Knots().Multiplicity(idx, 2), 3);
    EXPECT_LT(CrvGap(*c, *r, 0, 3), 1e-12);
}

// The range start already has its full multiplicity of four in a clamped cubic, so nothing is
// inserted. The comparison is exact because no point may be recomputed, not even with rounding.
TEST(KxbsplREFINE, InsertingTheRangeStartGivesAnEqualCopy)
{
    KxrPTR<KxgeomBSPLcrv> c(Cubic());
    const double v[1] = {0.0};
    KxrPTR<KxgeomBSPLcrv> r(c->InsertKnots(1, v));
    ASSERT_EQ(r->N(), c->N());
    for (int i = 0; i < c->Knots().KnotCount(); ++i)
        EXPECT_EQ(r->Knots().knots[i], c->Knots().knots[i]);
    for (int i = 0; i < (c->N() + 1) * 3; ++i)
        EXPECT_EQ(r->Ctlpts()[i], c->Ctlpts()[i]);
}

// InsertKnots does not merge 1 + 1e-12 with knot 1, so a span only about 1e-12 long arises and the
// point count grows by one. The shape must survive the tiny knot difference.
TEST(KxbsplREFINE, AValueNearAnOldKnotIsANewKnot)
{
    KxrPTR<KxgeomBSPLcrv> c(Cubic());
    const double v[1] = {1.0 + 1e-12};
    KxrPTR<KxgeomBSPLcrv> r(c->InsertKnots(1, v));
    EXPECT_EQ(r->N(), c->N() + 1);
    EXPECT_LT(CrvGap(*c, *r, 0, 3), 1e-12);
}

TEST(KxbsplREFINE, ManyValuesAndRationalCurvesKeepTheShape)
{
    KxrPTR<KxgeomBSPLcrv> c(kxtest::QuarterCircle());
    // The quarter circle has degree 2 and no interior knots, so the double 0.3 just reaches the
    // limit and the five values go in.
    const double v[5] = {0.1, 0.3, 0.3, 0.5, 0.9};
    KxrPTR<KxgeomBSPLcrv> r(c->InsertKnots(5, v));
    EXPECT_EQ(r->N(), c->N() + 5);
    EXPECT_LT(CrvGap(*c, *r, 0, 1), 1e-13);

    KxrPTR<KxgeomBSPLcrv> c2(kxtest::QuarterCircle(true));
    KxrPTR<KxgeomBSPLcrv> r2(c2->InsertKnots(5, v));
    EXPECT_LT(CrvGap(*c2, *r2, 0, 1), 1e-13);
}

TEST(KxbsplREFINE, RefineToKnotsInsertsOnlyTheMissingValues)
{
    KxrPTR<KxgeomBSPLcrv> c(Cubic());
    // The value 1 + 1e-10 counts as the existing knot 1 here, unlike in InsertKnots. Only 0.5 and
    // 2.5 are missing, hence n + 2; matching without a tolerance would give n + 3.
    const std::vector<double> target = {0, 0, 0, 0, 0.5, 1 + 1e-10, 2, 2.5, 3, 3, 3, 3};
    KxrPTR<KxgeomBSPLcrv> r(c->RefineToKnots(int(target.size()), target.data()));
    EXPECT_EQ(r->N(), c->N() + 2);
    EXPECT_LT(CrvGap(*c, *r, 0, 3), 1e-12);
    const std::vector<double> same(c->Knots().knots, c->Knots().knots + c->Knots().KnotCount());
    KxrPTR<KxgeomBSPLcrv> copy(c->RefineToKnots(int(same.size()), same.data()));
    // Even with nothing to insert the caller gets a separate object, not the source itself.
    EXPECT_NE(copy.get(), c.get());
    EXPECT_EQ(copy->N(), c->N());
}

TEST(KxbsplREFINE, ClampedBetweenTheRangeEndsOfAClampedCurveIsEqual)
{
    KxrPTR<KxgeomBSPLcrv> c(Cubic());
    // The arguments are knot indices, not parameters: p = 3 and n + 1 = 6 hold the range ends 0
    // and 3.
    KxrPTR<KxgeomBSPLcrv> r(c->ClampedBetween(3, c->N() + 1));
    ASSERT_EQ(r->N(), c->N());
    EXPECT_LT(CrvGap(*c, *r, 0, 3), 1e-13);
}

TEST(KxbsplREFINE, ClampedBetweenOfAUniformCubic)
{
    std::vector<double> pts;
    for (int i = 0; i < 6; ++i)
        pts.insert(pts.end(), {double(i), double(i * i % 5), 0.5 * i});
    KxrPTR<KxgeomBSPLcrv> c(MakeCrv(3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, pts));
    // With knots 0 to 9 and degree 3 the range is [3, 6]. Its three spans plus the degree give six
    // points, so n stays 5 while the outer knots collapse to four copies of 3 and of 6.
    KxrPTR<KxgeomBSPLcrv> r(c->ClampedBetween(3, 6));
    ASSERT_EQ(r->N(), 5);
    for (int i = 0; i <= 3; ++i)
        EXPECT_EQ(r->Knots().knots[i], 3.0);
    for (int i = 6; i <= 9; ++i)
        EXPECT_EQ(r->Knots().knots[i], 6.0);
    EXPECT_LT(CrvGap(*c, *r, 3, 6), 1e-12);
    double a[3], e[3];
    // Only a clamped curve starts at its first control point, so the start point of r must equal
    // the source evaluated at 3.
    c->EvalDerivs(3.0, 0, a, false, false);
    r->StartPt(e);
    EXPECT_LT(Dist3(a, e), 1e-12);
}

TEST(KxbsplREFINE, ClampedBetweenInteriorKnotsOfAClampedCurve)
{
    KxrPTR<KxgeomBSPLcrv> c(
        MakeCrv(2, {0, 0, 0, 1, 2, 3, 4, 4, 4}, {0, 0, 0, 1, 1, 0, 2, 0, 1, 3, 2, 0, 4, 1, 1, 5, 0, 0}));
    // Indices 3 and 5 hold the values 1 and 3, so the result covers just the middle two of the
    // four spans.
    KxrPTR<KxgeomBSPLcrv> r(c->ClampedBetween(3, 5));
    EXPECT_EQ(r->RangeStart(), 1.0);
    EXPECT_EQ(r->RangeEnd(), 3.0);
    EXPECT_LT(CrvGap(*r, *c, 1, 3), 1e-12);
}

TEST(KxbsplREFINE, SurfaceRefinementInEitherDirectionKeepsTheShape)
{
    for (bool rational : {false, true}) {
        KxrPTR<KxgeomBSPLsrf> s(BiquadSrf(rational));
        const double uv[3] = {0.25, 0.5, 0.5};
        KxrPTR<KxgeomBSPLsrf> ru(s->InsertKnots(0, 3, uv));
        // No interior knot exists in u, so 0.25 and the double 0.5 all fit within degree 2.
        EXPECT_EQ(ru->Knots(0).n, s->Knots(0).n + 3);
        EXPECT_EQ(ru->Knots(1).n, s->Knots(1).n);
        EXPECT_LT(SrfGap(*s, *ru), 1e-12);
        KxrPTR<KxgeomBSPLsrf> rv(s->InsertKnots(1, 3, uv));
        EXPECT_EQ(rv->Knots(1).n, s->Knots(1).n + 2); // 0.5 is a knot already: one copy allowed
        EXPECT_LT(SrfGap(*s, *rv), 1e-12);
        // Every column (iso-curve along v) keeps its shape.
        for (double u : {0.0, 0.3, 1.0}) {
            KxrPTR<KxgeomBSPLcrv> a(s->IsoCrv(u, 1)), b(rv->IsoCrv(u, 1));
            EXPECT_LT(CrvGap(*a, *b, 0, 1), 1e-12);
        }
    }
}

TEST(KxbsplREFINE, OffsetSurfacesAndAnalyticFormsSurviveRefinement)
{
    KxrPTR<KxgeomBSPLsrf> base(BiquadSrf(false));
    KxrPTR<KxbsplOFFSET> off(new KxbsplOFFSET(*base, 2.5));
    // The cylinder is not fitted to the surface. It is a marker whose radius shows whether the
    // attached form was carried over.
    auto* cyl = new KxcirCYLINDER();
    cyl->radius = 3;
    off->SetAnalySrf(KxrPTR<KxanalySRF>(cyl), true);
    const double v[1] = {0.5};
    KxrPTR<KxgeomBSPLsrf> r(off->InsertKnots(0, 1, v));
    ASSERT_EQ(r->GetKind(), KxgeomBSPLsrf::KIND_OFFSET);
    EXPECT_EQ(dynamic_cast<KxbsplOFFSET*>(r.get())->distance, 2.5);
    ASSERT_TRUE(r->analy);
    // The result must own its own copy of the form, so a change to one surface cannot reach the
    // other.
    EXPECT_NE(r->analy.get(), off->analy.get());
    EXPECT_TRUE(r->analyDone);
    EXPECT_EQ(dynamic_cast<KxcirCYLINDER*>(r->analy.get())->radius, 3.0);

    const std::vector<double> same(base->Knots(0).knots, base->Knots(0).knots + base->Knots(0).KnotCount());
    KxrPTR<KxgeomBSPLsrf> clone(off->RefineToKnots(0, int(same.size()), same.data()));
    EXPECT_EQ(clone->GetKind(), KxgeomBSPLsrf::KIND_OFFSET);
    EXPECT_EQ(clone->Knots(0).n, base->Knots(0).n);
}

TEST(KxbsplREFINE, ClampRangeWorksOnTheRowsOfANetInEitherDirection)
{
    // Uniform cubic in both directions (knots 0 .. 9, 6 x 6 points); clamp one
    // direction to [3, 6] and compare with the source over that range.
    std::vector<double> net;
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 6; ++i)
            net.insert(net.end(), {double(i), double(j), std::cos(i + 0.7 * j)});
    const std::vector<double> uni = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    KxrPTR<KxgeomBSPLsrf> s(MakeSrf(3, 3, uni, uni, net));
    for (int dir = 0; dir < 2; ++dir) {
        const KxbsplKNOTS& kd = s->Knots(dir);
        const int rows = s->Knots(1 - dir).n + 1;
        KxrPTR<KxgeomBSPLsrf> c(new KxgeomBSPLsrf(dir == 0 ? 5 : 5, 5, 3, 3, true, {}, false, false, 0));
        KxgeomBSPLsrf::KnotEDIT edit(*c, dir);
        KxbsplKNOTS& nk = edit.Record();
        // The target starts from the source's ten knots (n + p + 2 = 5 + 3 + 2) before ClampRange
        // works on them.
        std::memcpy(nk.knots, kd.knots, sizeof(double) * 10);
        // The other direction keeps the source knots, since both surfaces are later evaluated at
        // the same parameters.
        KxgeomBSPLsrf::KnotEDIT(*c, 1 - dir).Record().CopyKnotValues(s->Knots(1 - dir));
        // For direction 0 the step between neighbouring rows is 18 doubles: six points of three
        // coordinates.
        const std::ptrdiff_t srcStep = dir == 0 ? 3 * 6 : s->CtlptStep(1);
        kd.ClampRange(3.0, 6.0, 4, nk, 1, 1, s->Net(), c->Net(), 3, rows, srcStep, dir);
        EXPECT_EQ(nk.RangeStart(), 3.0);
        EXPECT_EQ(nk.knots[0], 3.0);
        EXPECT_EQ(nk.knots[9], 6.0);
        // Both directions have the range [3, 6], so seven samples 0.5 apart cover it, including
        // both ends.
        for (int i = 0; i <= 6; ++i)
            for (int j = 0; j <= 6; ++j) {
                double uv[2] = {3.0 + 0.5 * i, 3.0 + 0.5 * j};
                double p[3], q[3];
                s->EvalDerivs(uv[0], uv[1], 0, p, nullptr, false);
                c->EvalDerivs(uv[0], uv[1], 0, q, nullptr, false);
                EXPECT_LT(Dist3(p, q), 1e-12) << dir;
            }
    }
}
