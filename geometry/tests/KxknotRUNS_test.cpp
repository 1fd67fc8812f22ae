// Knot vectors as CAD systems write them go through the one normalisation (SnapKnots) before the
// validity check: a value listed twice (merged, with values a hair from it), values a hair apart
// (distinct knots: they stay) and a parameter range that does not start at 0. One table of knot vectors for
// one surface (and its iso-curve): each normalised form is valid and has the area (the points) of the plain
// Bezier form it stands for.
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/tests/KxbsplTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using kxtest::MakeCrv;
using kxtest::MakeSrf;

namespace
{

constexpr double kWriterKnot = 0.999999666681766; // as a modern CAD system writes it

// The plain form: a cubic in u, linear in v, bent in z.
KxrPTR<KxgeomBSPLsrf> Plain()
{
    std::vector<double> net;
    for (int j = 0; j <= 1; ++j)
        for (int i = 0; i <= 3; ++i) {
            net.push_back(i);
            net.push_back(2.0 * j + 0.3 * i);
            net.push_back(0.5 * i * (3 - i) + 0.2 * j);
        }
    return KxrPTR<KxgeomBSPLsrf>(MakeSrf(3, 1, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 1, 1}, net));
}

// The surface with a row of control points put in front in u and the first u knot listed once more:
// the row's basis function has no support, so its point (far away) does not count.
KxrPTR<KxgeomBSPLsrf> WithLeadingRow(const KxgeomBSPLsrf& s)
{
    const KxbsplKNOTS& uk = s.Knots(0);
    const KxbsplKNOTS& vk = s.Knots(1);
    std::vector<double> u(uk.knots, uk.knots + uk.KnotCount());
    u.insert(u.begin(), u.front());
    const std::vector<double> v(vk.knots, vk.knots + vk.KnotCount());
    std::vector<double> net;
    for (int j = 0; j <= vk.n; ++j) {
        net.insert(net.end(), {100.0, -100.0, 100.0});
        for (int i = 0; i <= uk.n; ++i)
            net.insert(net.end(), s.Ctlpt(i, j), s.Ctlpt(i, j) + 3);
    }
    return KxrPTR<KxgeomBSPLsrf>(MakeSrf(uk.degree, vk.degree, u, v, net));
}

KxrPTR<KxgeomBSPLsrf> Inserted(const KxgeomBSPLsrf& s, std::vector<double> values)
{
    return s.InsertKnots(0, static_cast<int>(values.size()), values.data());
}

// The area over the surface's own parameter range (Gauss, 2 x 2 points in each of 64 x 64 cells).
double Area(const KxgeomBSPLsrf& s)
{
    const double g = 0.5 / std::sqrt(3.0);
    const int cells = 64;
    const double u0 = s.RangeStart(0), u1 = s.RangeEnd(0), v0 = s.RangeStart(1), v1 = s.RangeEnd(1);
    const double du = (u1 - u0) / cells, dv = (v1 - v0) / cells;
    double area = 0.0;
    for (int a = 0; a < cells; ++a)
        for (int b = 0; b < cells; ++b)
            for (const double x : {0.5 - g, 0.5 + g})
                for (const double y : {0.5 - g, 0.5 + g}) {
                    double d[9];
                    s.EvalDerivs(u0 + (a + x) * du, v0 + (b + y) * dv, 1, d, nullptr, false);
                    const double* su = d + 3;
                    const double* sv = d + 6;
                    const double c[3] = {su[1] * sv[2] - su[2] * sv[1], su[2] * sv[0] - su[0] * sv[2],
                                         su[0] * sv[1] - su[1] * sv[0]};
                    area += std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) * du * dv / 4.0;
                }
    return area;
}

struct RunCASE {
    const char* what;
    std::function<KxrPTR<KxgeomBSPLsrf>()> make;
    int snap; // what SnapKnots answers
};

const RunCASE kCases[] = {
    {"the plain form", [] { return Plain(); }, 0},
    {"a value listed twice: multiplicities (4,1,4) on (0,0,1)", [] { return WithLeadingRow(*Plain()); }, 1},
    {"values 1e-7 apart at the end: (4,2,4) on (0,1-1e-7,1)",
     [] {
         return Inserted(*Plain(), {1 - 1e-7, 1 - 1e-7});
     },
     0},
    {"values 1e-7 apart at the start: (4,1,4) on (0,1e-7,1)", [] { return Inserted(*Plain(), {1e-7}); }, 0},
    {"a value listed twice a hair from the next: (4,1,1,4) on (0,0,1e-7,1)",
     [] { return WithLeadingRow(*Inserted(*Plain(), {1e-7})); }, 1},
    {"the writer's form: (4,1,2,4) on (0,0,0.999999666681766,1)",
     [] {
         return WithLeadingRow(*Inserted(*Plain(), {kWriterKnot, kWriterKnot}));
     },
     1},
    {"a range not starting at 0: (4,4) on (5,7)",
     [] {
         KxrPTR<KxgeomBSPLsrf> s = Plain();
         s->Reparam(0, 5.0, 7.0);
         return s;
     },
     0},
    {"a range not starting at 0 with a value listed twice: (4,1,4) on (-3,-3,2)",
     [] {
         KxrPTR<KxgeomBSPLsrf> s = Plain();
         s->Reparam(0, -3.0, 2.0);
         return WithLeadingRow(*s);
     },
     1},
};

TEST(KnotRuns, EachFormNormalisesToAValidSurfaceOfTheSameArea)
{
    const double plain = Area(*Plain());
    ASSERT_GT(plain, 1.0);
    for (const RunCASE& c : kCases) {
        SCOPED_TRACE(c.what);
        KxrPTR<KxgeomBSPLsrf> s = c.make();
        ASSERT_TRUE(s);
        EXPECT_EQ(s->SnapKnots(), c.snap);
        std::string why;
        ASSERT_TRUE(s->ValidP(&why)) << why;
        EXPECT_NEAR(Area(*s), plain, 1e-6 * plain);
        // The iso-curve along u through the middle is the plain one's.
        KxrPTR<KxgeomBSPLcrv> iso = s->IsoCrv(0.5 * (s->RangeStart(1) + s->RangeEnd(1)), 0);
        KxrPTR<KxgeomBSPLcrv> ref = Plain()->IsoCrv(0.5, 0);
        ASSERT_TRUE(iso && ref);
        iso->Reparam(0.0, 1.0);
        EXPECT_LT(kxtest::CrvGap(*iso, *ref), 1e-5);
    }
}

// A curve given with its first knot listed twice (multiplicity 5 for degree 3) keeps its points;
// a run of values that cannot be merged without leaving too few control points is refused.
TEST(KnotRuns, CurvesMergeTheirRunsOrAreRefused)
{
    const std::vector<double> pts = {0, 0, 0, 1, 2, 0, 2, 2, 1, 3, 0, 1};
    KxrPTR<KxgeomBSPLcrv> plain(MakeCrv(3, {0, 0, 0, 0, 1, 1, 1, 1}, pts));
    std::vector<double> more = {50, 50, 50};
    more.insert(more.end(), pts.begin(), pts.end());
    KxrPTR<KxgeomBSPLcrv> twice(MakeCrv(3, {0, 0, 0, 0, 0, 1, 1, 1, 1}, more));
    EXPECT_FALSE(twice->ValidP());
    EXPECT_EQ(twice->SnapKnots(), 1);
    ASSERT_TRUE(twice->ValidP());
    EXPECT_EQ(twice->N(), 3);
    EXPECT_LT(kxtest::CrvGap(*twice, *plain), 1e-12);

    // All knots one value: merging would leave fewer control points than the degree needs.
    KxrPTR<KxgeomBSPLcrv> flat(MakeCrv(1, {0, 0, 0, 0}, {0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(flat->SnapKnots(), 2);
    // The distinct knots of a very narrow range are no writer's hair: they stay.
    KxrPTR<KxgeomBSPLcrv> narrow(MakeCrv(1, {0, 0, 1e-12, 2e-12, 2e-12}, {0, 0, 0, 1, 1, 1, 2, 0, 0}));
    EXPECT_EQ(narrow->SnapKnots(), 0);
    // Decreasing knots stay refused.
    KxrPTR<KxgeomBSPLcrv> down(MakeCrv(1, {0, 0, 1, 0.5, 2, 2}, {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0}));
    EXPECT_EQ(down->SnapKnots(), 2);
}

} // namespace
