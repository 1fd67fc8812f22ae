// Extension continues curves and surfaces by the Taylor expansion of their end pieces.
#include "KxbsplTestUtil.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

using kxtest::CrvGap;
using kxtest::Dist3;
using kxtest::MakeCrv;
using kxtest::MakeSrf;

KxgeomBSPLcrv* Cubic()
{
    return MakeCrv(3, {0, 0, 0, 0, 1, 2, 3, 3, 3, 3}, {0, 0, 0, 1, 2, 0, 2, 3, 1, 4, 3, 1, 5, 1, 0, 6, 0, 2});
}

// Taylor polynomial of the given order of the curve at parameter a, evaluated at t.
void Taylor(const KxgeomBSPLcrv& c, double a, bool left, int order, double t, double* out)
{
    double D[12];
    c.EvalDerivs(a, 3, D, left, false);
    double f = 1.0;
    for (int q = 0; q < 3; ++q)
        out[q] = 0.0;
    for (int k = 0; k <= order; ++k) {
        if (k > 0)
            f *= (t - a) / k;
        for (int q = 0; q < 3; ++q)
            out[q] += f * D[3 * k + q];
    }
}

TEST(KxbsplEXTEND, CurvesContinueTheirEndPieces)
{
    struct Case {
        int order, which;
        double start, end;
    } cases[] = {{3, 1, 0, 0.5}, {1, 1, 0, 0.5}, {3, 0, 0.4, 0}, {2, 2, 0.3, 0.7}, {7, 2, 1.0, 1.0}};
    KxrPTR<KxgeomBSPLcrv> c(Cubic());
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.order << " " << k.which);
        KxrPTR<KxgeomBSPLcrv> e = c->Extend(k.order, k.start, k.end, k.which);
        ASSERT_TRUE(e->ValidP());
        EXPECT_LT(CrvGap(*e, *c, 0.0, 3.0), 1e-12);
        const int d = std::min(k.order, 3);
        if (k.which != 0) {
            EXPECT_EQ(e->RangeEnd(), 3.0 + k.end);
            for (int i = 0; i <= 10; ++i) {
                const double t = 3.0 + k.end * i / 10.0;
                double a[3], b[3];
                e->EvalDerivs(t, 0, a, false, false);
                Taylor(*c, 3.0, true, d, t, b);
                EXPECT_LT(Dist3(a, b), 1e-12) << t;
            }
        }
        if (k.which != 1) {
            EXPECT_EQ(e->RangeStart(), -k.start);
            for (int i = 0; i <= 10; ++i) {
                const double t = -k.start * i / 10.0;
                double a[3], b[3];
                e->EvalDerivs(t, 0, a, false, false);
                Taylor(*c, 0.0, false, d, t, b);
                EXPECT_LT(Dist3(a, b), 1e-12) << t;
            }
        }
    }
}

TEST(KxbsplEXTEND, ArcsStayArcsOnlyWhenContinuedExactly)
{
    KxrPTR<KxgeomBSPLcrv> arc(kxtest::QuarterCircle());
    arc->form = KxgeomBSPLcrv::FORM_CIRCLE;
    KxrPTR<KxgeomBSPLcrv> exact = arc->Extend(2, 0.2, 0.2, 2);
    EXPECT_EQ(exact->form, KxgeomBSPLcrv::FORM_CIRCLE);
    for (int i = 0; i <= 20; ++i) {
        double p[3];
        exact->EvalDerivs(-0.2 + 1.4 * i / 20.0, 0, p, false, false);
        EXPECT_NEAR(std::hypot(p[0], p[1]), 1.0, 1e-12);
    }
    EXPECT_EQ(arc->Extend(1, 0.0, 0.2, 1)->form, KxgeomBSPLcrv::FORM_GENERAL);
    // Both ends of one quadratic segment: 7 points and the knots of the data model.
    KxrPTR<KxgeomBSPLcrv> q(MakeCrv(2, {1, 1, 1, 2, 2, 2}, {0, 0, 0, 1, 1, 0, 2, 0, 0}));
    KxrPTR<KxgeomBSPLcrv> both = q->Extend(2, 0.5, 0.25, 2);
    EXPECT_EQ(both->N(), 6);
    const std::vector<double> knots = {0.5, 0.5, 0.5, 1, 1, 2, 2, 2.25, 2.25, 2.25};
    EXPECT_EQ(std::vector<double>(both->Knots().knots, both->Knots().knots + both->Knots().KnotCount()),
              knots);
}

// A bicubic Bezier patch evaluated by its Bernstein polynomials, anywhere.
void Bernstein(const std::vector<double>& net, double u, double v, double* out)
{
    auto b = [](int i, double t) {
        const double c[4] = {1, 3, 3, 1};
        return c[i] * std::pow(t, i) * std::pow(1 - t, 3 - i);
    };
    for (int q = 0; q < 3; ++q)
        out[q] = 0.0;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            for (int q = 0; q < 3; ++q)
                out[q] += b(i, u) * b(j, v) * net[size_t(3 * (i + 4 * j) + q)];
}

TEST(KxbsplEXTEND, SurfacesFillTheirNewCornersAndKeepTheirClass)
{
    std::vector<double> net;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            net.insert(net.end(), {double(i), double(j), std::cos(i * 0.7 + j * 1.3)});
    KxrPTR<KxgeomBSPLsrf> s(MakeSrf(3, 3, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 0, 1, 1, 1, 1}, net));
    int orders[2] = {5, 3};
    const double starts[2] = {0.25, 0.5}, ends[2] = {0.5, 0.25};
    const int which[2] = {2, 2};
    KxrPTR<KxgeomBSPLsrf> e = s->Extend(2, orders, starts, ends, which);
    EXPECT_EQ(orders[0], 3);
    ASSERT_TRUE(e->ValidP());
    EXPECT_EQ(e->RangeStart(0), -0.25);
    EXPECT_EQ(e->RangeEnd(1), 1.25);
    for (int i = 0; i <= 8; ++i)
        for (int j = 0; j <= 8; ++j) {
            const double u = -0.25 + 1.75 * i / 8.0, v = -0.5 + 1.75 * j / 8.0;
            double a[3], b[3];
            e->EvalDerivs(u, v, 0, a, nullptr, false);
            Bernstein(net, u, v, b);
            EXPECT_LT(Dist3(a, b), 1e-10) << u << " " << v;
        }
    // A copy for -1, an offset stays an offset.
    int keep[2] = {9, 9};
    EXPECT_EQ(s->Extend(-1, keep, starts, ends, which)->Knots(0).n, 3);
    EXPECT_EQ(keep[0], 9);
    KxrPTR<KxgeomBSPLsrf> off(new KxbsplOFFSET(*s, 0.75));
    KxrPTR<KxgeomBSPLsrf> eo = off->Extend(0, orders, starts, ends, which);
    EXPECT_EQ(eo->GetKind(), KxgeomBSPLsrf::KIND_OFFSET);
    EXPECT_EQ(eo->OffsetDistance(), 0.75);
    EXPECT_EQ(eo->Knots(1).n, 3);
    EXPECT_EQ(eo->Knots(0).n, 9);
}

} // namespace
