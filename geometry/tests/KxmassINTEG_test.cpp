/*
 * Checks the closed-form moments of a flat triangle against numerical integration, then pins
 * tables of value counts, size powers and rule sizes. A triangle is given by a corner c and the
 * edge vectors a and b from it, and the tested function and the reference rule take the same three
 * arrays. The integrands are at most cubic, so the rule adds no error of its own and the bounds
 * can stay near rounding level.
 */
#include "geometry/KxmassINTEG.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// ∫∫ f(c + s a + t b) ds dt over the unit triangle by a rule exact for cubics.
template <class F> double UnitTriangleRule(const double* a, const double* b, const double* c, F&& f)
{
    // Each row is s, t and a weight. The weights sum to -27/48 + 3 * 25/48 = 1, so the factor 0.5
    // below, the area of the unit triangle, gives the integral its scale.
    static const double kPts[4][3] = {{1.0 / 3.0, 1.0 / 3.0, -27.0 / 48.0},
                                      {0.6, 0.2, 25.0 / 48.0},
                                      {0.2, 0.6, 25.0 / 48.0},
                                      {0.2, 0.2, 25.0 / 48.0}};
    double sum = 0.0;
    for (const auto& q : kPts) {
        double p[3];
        for (int i = 0; i < 3; ++i)
            p[i] = c[i] + q[0] * a[i] + q[1] * b[i];
        sum += 0.5 * q[2] * f(p);
    }
    return sum;
}

} // namespace

// The closed forms of the flat-triangle moments against a cubic rule, for triangles whose height
// foot falls on each of their sides in turn.
TEST(MassIntegrands, TriangleMomentsMatchQuadrature)
{
    struct Case {
        const char* name;
        double a[3], b[3], c[3];
    } cases[] = {
        {"acute", {2, 0.1, 0.3}, {0.7, 1.5, -0.4}, {0.5, -1, 2}},
        {"obtuse at the first corner", {-1.5, 0.2, 0.1}, {1.7, 0.9, 0.5}, {1, 2, 3}},
        {"obtuse at the second corner", {1, 0, 0}, {3, 0.5, 0.2}, {-2, 0.3, 1}},
        {"right angle", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
    };
    for (const Case& k : cases) {
        double quad[3], cubic[3];
        ASSERT_TRUE(KxTriangleFootSplit(k.a, k.b, k.c, 1e-10, quad, cubic)) << k.name;
        // N is a x b, not normalised: its length is twice the triangle's area, which turns the
        // integral over s and t into one over the surface. For the right angle case N is (0, 0, 1)
        // and z is 1 throughout, so quad[2] and cubic[2] are both 0.5.
        const double N[3] = {k.a[1] * k.b[2] - k.a[2] * k.b[1], k.a[2] * k.b[0] - k.a[0] * k.b[2],
                             k.a[0] * k.b[1] - k.a[1] * k.b[0]};
        for (int i = 0; i < 3; ++i) {
            const double q =
                UnitTriangleRule(k.a, k.b, k.c, [&](const double* p) { return p[i] * p[i] * N[i]; });
            const double cu =
                UnitTriangleRule(k.a, k.b, k.c, [&](const double* p) { return p[i] * p[i] * p[i] * N[i]; });
            EXPECT_NEAR(quad[i], q, 1e-12 * std::max(1.0, std::fabs(q))) << k.name << " " << i;
            EXPECT_NEAR(cubic[i], cu, 1e-12 * std::max(1.0, std::fabs(cu))) << k.name << " " << i;
        }
    }
    // A triangle whose corners are one point has no height foot.
    const double a[3] = {0, 0, 0}, b[3] = {0, 0, 0}, c[3] = {1, 2, 3};
    double quad[3], cubic[3];
    EXPECT_FALSE(KxTriangleFootSplit(a, b, c, 1e-10, quad, cubic));
}

TEST(MassIntegrands, ValueCountsAndRules)
{
    struct Case {
        int kind, count, power;
    } cases[] = {{0, 1, 2}, {1, 1, 3}, {2, 4, 2}, {4, 4, 3}, {7, 7, 4}};
    for (const Case& c : cases) {
        EXPECT_EQ(KxIntegValueCount(c.kind), c.count) << c.kind;
        EXPECT_EQ(KxIntegSizePower(c.kind), c.power) << c.kind;
    }
    EXPECT_EQ(KxIntegRuleForDegree(1, true).n, 2);
    // With the third argument left out n is 2 and with false it is 4, so the default does not act
    // as false.
    EXPECT_EQ(KxIntegRuleForDegree(1, true, false).n, 4);
    EXPECT_EQ(KxIntegRuleForDegree(2, false).n, 4);
    EXPECT_EQ(KxIntegRuleForDegree(3, true).n, 4);
    EXPECT_EQ(KxIntegRuleForDegree(3, false).n, 8);
    EXPECT_EQ(KxIntegRuleForDegree(5, true).n, 8);
}
