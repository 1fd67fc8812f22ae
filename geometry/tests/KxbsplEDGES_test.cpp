// Edge cases of normals and parameter-space predicates that the main suites
// leave out: the reach of RobustNormal's search and the value IsolineP gives.
#include "geometry/tests/KxbsplTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using kxtest::MakeCrv;
using kxtest::MakeSrf;

TEST(KxgeomBSPLsrfEdges, RobustNormalSearchesAtMostATenthOfTheRange)
{
    // Linear in u and v; the net collapses to the origin for u in [0, 0.15] and
    // opens beyond it (normal +z there).
    KxrPTR<KxgeomBSPLsrf> s(MakeSrf(1, 1, {0, 0, 0.15, 1, 1}, {0, 0, 1, 1},
                                    {0, 0, 0, 0, 0, 0, 1, 0, 0, //
                                     0, 0, 0, 0, 0, 0, 1, 1, 0}));
    struct Case {
        double u;
        bool found; // a normal within 20 steps of 0.5% of the range
    } cases[] = {{0.0, false}, {0.04, false}, {0.06, true}, {0.1, true}, {0.5, true}};
    for (const Case& c : cases) {
        double p[3], n[3];
        int kind = 0;
        s->RobustNormal(c.u, 0.5, p, n, kind);
        if (c.found) {
            EXPECT_NEAR(n[2], 1.0, 1e-12) << "u " << c.u;
        } else {
            EXPECT_EQ(std::vector<double>(n, n + 3), (std::vector<double>{1, 0, 0})) << "u " << c.u;
            EXPECT_EQ(std::vector<double>(p, p + 3), (std::vector<double>{0, 0, 0})) << "u " << c.u;
        }
    }
}

TEST(KxgeomBSPLcrvEdges, IsolineValueAndAnswer)
{
    const double t = 1e-3;
    struct Case {
        double midX; // x of the middle control point
        int answer;
        double value; // expected value given back (unchanged sentinel -7 when none)
    } cases[] = {
        {0.5 + t / 2, 1, 0.5},  // within the tolerance: x constant
        {0.5 + 2 * t, -1, 0.5}, // the chord is an isoline, the middle point is not
    };
    for (const Case& c : cases) {
        KxrPTR<KxgeomBSPLcrv> crv(MakeCrv(2, {0, 0, 0, 1, 1, 1}, {0.5, 0, c.midX, 0.5, 0.5, 1}, true, true));
        double v = -7;
        EXPECT_EQ(crv->IsolineP(v, t), c.answer) << c.midX;
        EXPECT_EQ(v, c.value) << c.midX;
    }
    // A chord shorter than the tolerance answers -1 before any value is found.
    KxrPTR<KxgeomBSPLcrv> tiny(MakeCrv(1, {0, 0, 1, 1}, {0.5, 0, 0.5, 1e-4}, true, true));
    double v = -7;
    EXPECT_EQ(tiny->IsolineP(v, t), -1);
    EXPECT_EQ(v, -7);
}

TEST(KxgeomBSPLsrfEdges, FrameOnACollapsedSideHasUnitAxes)
{
    // Bilinear; the side u = 1 collapses to the point (1, 0.5, 0). On it Sv = 0.
    KxrPTR<KxgeomBSPLsrf> s(MakeSrf(1, 1, {0, 0, 1, 1}, {0, 0, 1, 1},
                                    {0, 0, 0, 1, 0.5, 0, //
                                     0, 1, 0, 1, 0.5, 0}));
    struct Case {
        double u, v;
    } cases[] = {{1.0, 0.5}, {1.0, 0.0}, {0.5, 0.5}};
    for (const Case& c : cases) {
        double f[12];
        ASSERT_EQ(s->NormalInto(c.u, c.v, f), 0);
        EXPECT_NEAR(f[8], 1.0, 1e-12) << c.u << " " << c.v; // z = +z, as inside
        for (int a = 0; a < 2; ++a) {
            const double* e = f + 3 * a;
            EXPECT_NEAR(std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]), 1.0, 1e-12) << "axis " << a;
            EXPECT_NEAR(e[0] * f[6] + e[1] * f[7] + e[2] * f[8], 0.0, 1e-12) << "axis " << a;
        }
    }
}
