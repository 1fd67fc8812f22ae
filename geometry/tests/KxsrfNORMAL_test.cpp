/*
 * Checks normals and curvatures computed from derivative vectors alone, without building a surface
 * or a curve. Rec packs hand-picked partial derivatives into the flat array that the surface
 * functions read, so a sphere, a cylinder or a singular point is just a few numbers. The normal
 * falls back on second derivatives where the first ones fail, and the curvature tests cover both
 * regular points and points where no answer exists.
 */
#include "geometry/KxsrfNORMAL.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{

struct Rec {
    // Triples in the order S, Su, Sv, Suu, Suv, Svv. The position S stays zero, as the tests
    // depend only on derivatives.
    double d[18] = {};
    Rec(std::vector<double> su, std::vector<double> sv, std::vector<double> suu = {0, 0, 0},
        std::vector<double> suv = {0, 0, 0}, std::vector<double> svv = {0, 0, 0})
    {
        for (int i = 0; i < 3; ++i) {
            d[3 + i] = su[i];
            d[6 + i] = sv[i];
            d[9 + i] = suu[i];
            d[12 + i] = suv[i];
            d[15 + i] = svv[i];
        }
    }
};

TEST(KxSrfNormalFromDerivs, KindsInTurn)
{
    struct Case {
        Rec r;
        bool second;
        // kind tells which product gave the normal: -1 is Su x Sv, and 0 to 2 are the fallbacks,
        // tried only when second is true.
        int status, kind;
        double nz;
    } cases[] = {
        {Rec({2, 0, 0}, {0, 3, 0}), false, 0, -1, 1},
        {Rec({1, 0, 0}, {1, 1e-9, 0}), false, 4, -1, 0},                    // parallel: shorter than 1e-7 max
        {Rec({1, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, -1, 0}), true, 0, 1, -1}, // Su x Suv
        {Rec({0, 0, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}), true, 0, 0, 1},   // Suv x Sv
        {Rec({0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}), true, 0, 2, 1},   // Suu x Suv
        {Rec({0, 0, 0}, {0, 0, 0}), true, 4, 2, 0},
    };
    for (const Case& c : cases) {
        // The fillers show what a failure leaves behind: n keeps its 9, whereas kind is
        // overwritten even then.
        double n[3] = {9, 9, 9};
        int kind = 7;
        EXPECT_EQ(KxSrfNormalFromDerivs(c.r.d, n, kind, c.second), c.status);
        EXPECT_EQ(kind, c.kind);
        if (c.status == 0) {
            EXPECT_NEAR(n[2], c.nz, 1e-15);
        } else {
            EXPECT_EQ(n[0], 9.0);
        }
    }
}

TEST(KxSrfPrincipalCurvatures, SphereCylinderAndSingular)
{
    // Sphere of radius 2 at the point (0, 0, -2) with S = (u, v, -sqrt(4 - u^2 - v^2)):
    // Su = (1, 0, 0), Sv = (0, 1, 0), Suu = Svv = (0, 0, 1/2), normal (0, 0, 1).
    Rec s({1, 0, 0}, {0, 1, 0}, {0, 0, 0.5}, {0, 0, 0}, {0, 0, 0.5});
    double k1, k2, d1[3], d2[3];
    ASSERT_EQ(KxSrfPrincipalCurvatures(s.d, k1, d1, k2, d2, nullptr), 0);
    EXPECT_NEAR(k1, 0.5, 1e-15);
    EXPECT_NEAR(k2, 0.5, 1e-15);
    EXPECT_NEAR(std::hypot(d1[0], d1[1], d1[2]), 1.0, 1e-14); // an umbilic still has directions
    EXPECT_NEAR(d1[0] * d2[0] + d1[1] * d2[1] + d1[2] * d2[2], 0.0, 1e-14);

    // Cylinder of radius 1 along y: Suu = (0, 0, 1) toward the axis.
    Rec c({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    // Here the normal is handed in; the sphere above passes null and has it derived from Su and
    // Sv. The smaller curvature comes first, so d1 runs along the axis and d2 around it, either
    // one with a free sign.
    const double up[3] = {0, 0, 1};
    ASSERT_EQ(KxSrfPrincipalCurvatures(c.d, k1, d1, k2, d2, up), 0);
    EXPECT_NEAR(k1, 0.0, 1e-15);
    EXPECT_NEAR(k2, 1.0, 1e-15);
    EXPECT_NEAR(std::fabs(d1[1]), 1.0, 1e-15);
    EXPECT_NEAR(std::fabs(d2[0]), 1.0, 1e-15);

    // Su and Sv are parallel, so the metric determinant 1 * 4 - 2 * 2 vanishes: 10 when a normal
    // is supplied, 4 when none can be derived.
    Rec sing({1, 0, 0}, {2, 0, 0}, {0, 0, 1});
    EXPECT_EQ(KxSrfPrincipalCurvatures(sing.d, k1, d1, k2, d2, up), 10);
    Rec none({0, 0, 0}, {0, 0, 0});
    EXPECT_EQ(KxSrfPrincipalCurvatures(none.d, k1, d1, k2, d2, nullptr), 4);
}

} // namespace

namespace
{

// Normal curvature by direction: equal principal curvatures give their mean in
// every direction; otherwise Euler's formula.
TEST(KxSrfNormalCurvature, SphereAndCylinder)
{
    Rec sphere({1, 0, 0}, {0, 1, 0}, {0, 0, 0.5}, {0, 0, 0}, {0, 0, 0.5});
    Rec cyl({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    // The diagonal weighs both principal curvatures by one half: 0.5 * 0 + 0.5 * 1 = 0.5 on the
    // cylinder.
    const double s = std::sqrt(0.5);
    struct Case {
        const Rec* r;
        double t[3];
        double k;
    } cases[] = {
        {&sphere, {1, 0, 0}, 0.5}, {&sphere, {s, s, 0}, 0.5}, {&cyl, {1, 0, 0}, 1.0},
        {&cyl, {0, 1, 0}, 0.0},    {&cyl, {s, s, 0}, 0.5},
    };
    for (const Case& c : cases) {
        double k = -1;
        ASSERT_EQ(KxSrfNormalCurvature(c.r->d, c.t, k), 0);
        EXPECT_NEAR(k, c.k, 1e-14);
    }
    Rec none({0, 0, 0}, {0, 0, 0});
    // 7 must survive, since a failed call leaves k alone.
    double k = 7;
    EXPECT_EQ(KxSrfNormalCurvature(none.d, cases[0].t, k), 4);
    EXPECT_EQ(k, 7);
}

TEST(KxCrvCurvature, CircleLineAndStop)
{
    // Circle of radius 2 at speed 3: d1 = (0, 3, 0), d2 = (-4.5, 0, 0).
    const double d1[3] = {0, 3, 0}, d2[3] = {-4.5, 0, 0};
    // |d1 x d2| / |d1|^3 = 13.5 / 27 = 0.5.
    EXPECT_NEAR(KxCrvCurvature(d1, d2), 0.5, 1e-15);
    const double line2[3] = {0, 7, 0};
    EXPECT_EQ(KxCrvCurvature(d1, line2), 0.0);
    // At nearly zero speed the quotient has no meaning, so the largest double is returned in its
    // place.
    const double stop[3] = {0, 1e-11, 0};
    EXPECT_EQ(KxCrvCurvature(stop, d2), std::numeric_limits<double>::max());
}

} // namespace
