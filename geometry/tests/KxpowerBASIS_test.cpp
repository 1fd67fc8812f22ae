/*
 * Checks the change between power coefficients and Bezier or B-spline form, and the cubic
 * interpolation of points. The binomial triangles and the triangular solve are compared with small
 * exact numbers; then curves and a surface patch are converted and must agree with their source to
 * 1e-12. Coefficients are grouped by component, highest power first. The last test runs a cubic
 * through open and closed point sets.
 */
#include "geometry/KxpowerBASIS.h"

#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/tests/KxbsplTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(PowerBasis, SignedBinomialTriangle)
{
    // The rows follow one another, row i holding the coefficients of (t - 1) to the power i,
    // lowest power first. The last four entries, -1, 3, -3, 1, are row 3.
    EXPECT_EQ(KxSignedBinomials(4), (std::vector<double>{1, -1, 1, 1, -2, 1, -1, 3, -3, 1}));
    EXPECT_EQ(KxSignedBinomialsByCol(3), (std::vector<double>{1, -1, 1, 1, -2, 1}));
    // L x = b with L the triangle of order 3 and b = (1, 0, 0): x = (1, 1, 1).
    const std::vector<double> L = KxSignedBinomials(3);
    // Holds b on entry and the solution afterwards. By hand: x0 = 1, x1 = 0 + 1 = 1, x2 = 0 - 1 +
    // 2 = 1.
    double x[3] = {1, 0, 0};
    KxUnitLowerSolve(3, L.data(), 1, x);
    EXPECT_EQ(x[0], 1.0);
    EXPECT_EQ(x[1], 1.0);
    EXPECT_EQ(x[2], 1.0);
}

TEST(PowerBasis, LineAndCubicRoundTrips)
{
    // A line P0 + t (P1 - P0), coefficients highest power first per component.
    const double line[6] = {3, 1, 4, 2, -1, 5}; // x: 3t + 1, y: 4t + 2, z: -t + 5
    KxrPTR<KxgeomBSPLcrv> c = KxPowerToBezierCrv(2, line, false);
    ASSERT_NE(c, nullptr);
    double p[3];
    c->StartPt(p);
    EXPECT_DOUBLE_EQ(p[0], 1);
    EXPECT_DOUBLE_EQ(p[1], 2);
    EXPECT_DOUBLE_EQ(p[2], 5);
    // At t = 1 the coefficients of a component add up: 3 + 1, 4 + 2 and -1 + 5.
    c->EndPt(p);
    EXPECT_DOUBLE_EQ(p[0], 4);
    EXPECT_DOUBLE_EQ(p[1], 6);
    EXPECT_DOUBLE_EQ(p[2], 4);
    std::vector<double> back;
    c->ToPowerSegs(back);
    ASSERT_EQ(back.size(), 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(back[static_cast<size_t>(i)], line[i], 1e-12);

    // A cubic with two pieces: to power segments and back gives the same control points.
    KxrPTR<KxgeomBSPLcrv> cubic(
        kxtest::MakeCrv(3, {0, 0, 0, 0, 1, 2, 2, 2, 2}, {0, 0, 0, 1, 2, 0, 2, -1, 1, 3, 1, 2, 4, 0, 0}));
    std::vector<double> segs;
    cubic->ToPowerSegs(segs);
    ASSERT_EQ(segs.size(), 2u * 3u * 4u);
    for (int piece = 0; piece < 2; ++piece) {
        // A piece takes 12 numbers, 4 coefficients for each of 3 components.
        KxrPTR<KxgeomBSPLcrv> bez = KxPowerToBezierCrv(4, &segs[static_cast<size_t>(piece) * 12], false);
        for (int k = 0; k <= 10; ++k) {
            const double f = k / 10.0;
            double a[3], b[3];
            // The knot spans are one long, so f is both the offset into the piece and the
            // parameter of its Bezier curve.
            cubic->EvalDerivs(piece + f, 0, a, false, false);
            bez->EvalDerivs(f, 0, b, false, false);
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(a[i], b[i], 1e-12);
        }
    }
}

TEST(PowerBasis, SurfacePatchRoundTrip)
{
    // A nonrational biquadratic patch from arbitrary power coefficients.
    std::vector<double> coef(3 * 3 * 2);
    for (size_t i = 0; i < coef.size(); ++i)
        coef[i] = std::sin(1.0 + static_cast<double>(i));
    KxrPTR<KxgeomBSPLsrf> s = KxPowerToBezierSrf(3, 2, coef.data());
    ASSERT_NE(s, nullptr);
    std::vector<double> back;
    s->ToPowerPatches(back, nullptr);
    ASSERT_EQ(back.size(), coef.size());
    for (size_t i = 0; i < coef.size(); ++i)
        EXPECT_NEAR(back[i], coef[i], 1e-12) << i;
    // The patch evaluates as the polynomial: x(u, v) at (0.3, 0.7).
    const double u = 0.3, v = 0.7, uv[2] = {u, v};
    double x = 0.0;
    for (int gv = 0; gv < 2; ++gv)
        for (int gu = 0; gu < 3; ++gu)
            x += coef[static_cast<size_t>(gv * 3 + gu)] * std::pow(u, 2 - gu) * std::pow(v, 1 - gv);
    double pt[3];
    s->EvalDerivsUV(uv, 0, pt, nullptr, false);
    EXPECT_NEAR(pt[0], x, 1e-12);
}

TEST(CubicInterpolation, PassesThroughThePoints)
{
    struct CASE {
        const char* name;
        std::vector<double> pts;
        bool closed;
    } cases[] = {
        {"three points", {0, 0, 0, 1, 2, 0, 3, 1, 0}, false},
        {"five points", {0, 0, 0, 1, 1, 0, 2, 0, 1, 3, 1, 1, 4, 0, 0}, false},
        {"closed", {1, 0, 0, 0, 1, 0, -1, 0, 0, 0, -1, 0, 1, 0, 0}, true},
    };
    for (const CASE& c : cases) {
        const int k = static_cast<int>(c.pts.size() / 3);
        KxrPTR<KxgeomBSPLcrv> crv =
            KxInterpCubicBsplCrv(c.pts.data(), k, c.closed, false, nullptr, nullptr, nullptr);
        ASSERT_NE(crv, nullptr) << c.name;
        // N() is the last index, so there are k + 2 control points, two more than the points
        // given; a cubic with a knot at each point leaves two conditions for the ends.
        EXPECT_EQ(crv->N(), k + 1) << c.name;
        for (int i = 0; i < k; ++i) {
            double p[3];
            // The range of a cubic starts at knots[3], so knots[3 + i] is the parameter of point
            // i.
            crv->EvalDerivs(crv->Knots().knots[3 + i], 0, p, false, false);
            for (int d = 0; d < 3; ++d)
                EXPECT_NEAR(p[d], c.pts[static_cast<size_t>(3 * i + d)], 1e-12) << c.name << " point " << i;
        }
        if (c.closed) {
            // The closed data repeats its first point at the end, so the positions agree already.
            // Entries 3 to 5 are the first derivative, which must match in length as well as
            // direction.
            double a[6], b[6];
            crv->EvalDerivs(crv->RangeStart(), 1, a, false, false);
            crv->EvalDerivs(crv->RangeEnd(), 1, b, false, false);
            for (int d = 0; d < 3; ++d)
                EXPECT_NEAR(a[3 + d], b[3 + d], 1e-12) << c.name;
        }
    }
}
