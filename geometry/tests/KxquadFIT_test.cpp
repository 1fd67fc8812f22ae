// Rational quadratic fitting of 2D point sequences.
#include "geometry/KxquadFIT.h"

#include "geometry/KxcrvPROJECT.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

struct Samples {
    std::vector<double> pts, tans, params;
    int n() const { return int(pts.size() / 2); }
};

// Points of the arc of radius r about c from angle a0 to a1 with exact unit tangents.
Samples Arc(double r, double a0, double a1, int n)
{
    Samples s;
    for (int i = 0; i < n; ++i) {
        const double a = a0 + (a1 - a0) * i / (n - 1);
        s.pts.insert(s.pts.end(), {r * std::cos(a), r * std::sin(a)});
        s.tans.insert(s.tans.end(), {-std::sin(a), std::cos(a)});
        s.params.push_back(a);
    }
    return s;
}

// Every sample lies within the tolerance of the fitted curve.
void ExpectPointsOnCurve(const KxgeomBSPLcrv& crv, const Samples& s, double tolerance)
{
    Kxtolerances tol;
    for (int i = 0; i < s.n(); ++i) {
        const double P[3] = {s.pts[2 * i], s.pts[2 * i + 1], 0};
        double t = 0, foot[3], dist = 0;
        ASSERT_EQ(KxProjectPtToCrv(crv, P, t, foot, dist, tol), 0);
        EXPECT_LE(dist, tolerance) << "sample " << i;
    }
}

int Pieces(const KxgeomBSPLcrv& c)
{
    return c.N() / 2;
}

// Arcs up to a quarter turn are one piece whose weight is the circle's: cos(half the angle).
TEST(KxFitQuadBspl2D, CircleArcsAreOnePieceWithTheCircleWeight)
{
    Kxtolerances tol;
    for (const double angle : {0.5, 1.2, 1.55}) {
        const Samples s = Arc(2.0, 0.3, 0.3 + angle, 15);
        KxrPTR<KxgeomBSPLcrv> c(
            KxFitQuadBspl2D(s.pts.data(), s.tans.data(), nullptr, s.n(), 1e-5, 1e-5, tol));
        ASSERT_TRUE(c) << angle;
        EXPECT_EQ(Pieces(*c), 1) << angle;
        EXPECT_TRUE(c->Planar2DP());
        ASSERT_FALSE(c->NonrationalP()) << angle;
        EXPECT_NEAR(c->Ctlpt(1)[2], std::cos(angle / 2), 2e-3) << angle;
        ExpectPointsOnCurve(*c, s, 2e-5);
    }
}

// A longer arc is split into pieces of at most a quarter turn: a conic piece turning further has
// a middle weight near 0 and runs very unevenly in its parameter (two pieces of 163 degrees on a
// thin ring, sampled evenly in their parameter, cut across the ring).
TEST(KxFitQuadBspl2D, LongArcsAreSplitIntoQuarterTurns)
{
    Kxtolerances tol;
    for (const double angle : {2.0, 2.8, 5.7}) {
        const Samples s = Arc(20000.0, 0.3, 0.3 + angle, 61);
        KxrPTR<KxgeomBSPLcrv> c(
            KxFitQuadBspl2D(s.pts.data(), s.tans.data(), s.params.data(), s.n(), 1e-3, 1e-3, tol));
        ASSERT_TRUE(c) << angle;
        EXPECT_GE(Pieces(*c), int(std::ceil(angle / (0.5 * M_PI)))) << angle;
        if (!c->NonrationalP())
            for (int i = 1; i < c->N(); i += 2)
                EXPECT_GE(c->Ctlpt(i)[2], std::cos(M_PI / 4) - 2e-3) << angle << " piece " << i / 2;
        ExpectPointsOnCurve(*c, s, 2e-3);
    }
}

TEST(KxFitQuadBspl2D, CollinearPointsGiveStraightPolynomialPieces)
{
    Kxtolerances tol;
    Samples s;
    for (int i = 0; i < 10; ++i) {
        s.pts.insert(s.pts.end(), {0.1 * i, 0.05 * i});
        s.tans.insert(s.tans.end(), {2 / std::sqrt(5.0), 1 / std::sqrt(5.0)});
    }
    KxrPTR<KxgeomBSPLcrv> c(KxFitQuadBspl2D(s.pts.data(), s.tans.data(), nullptr, s.n(), 1e-6, 1e-6, tol));
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->NonrationalP());
    EXPECT_GE(Pieces(*c), 1);
    ExpectPointsOnCurve(*c, s, 1e-6);
    EXPECT_NEAR(c->RangeEnd() - c->RangeStart(), 0.9 * std::sqrt(1.25), 1e-12); // polyline length
}

TEST(KxFitQuadBspl2D, PointsWithinTheToleranceGiveOnePiece)
{
    Kxtolerances tol;
    Samples s;
    for (int i = 0; i < 6; ++i) {
        s.pts.insert(s.pts.end(), {1 + 1e-7 * i, 2 - 1e-7 * i});
        s.tans.insert(s.tans.end(), {1, 0});
    }
    KxrPTR<KxgeomBSPLcrv> c(KxFitQuadBspl2D(s.pts.data(), s.tans.data(), nullptr, s.n(), 1e-4, 1e-4, tol));
    ASSERT_TRUE(c);
    EXPECT_EQ(Pieces(*c), 1);
    EXPECT_GE(c->RangeEnd() - c->RangeStart(), 1000 * 1e-8 - 1e-15);
}

TEST(KxFitQuadBspl2D, SShapedRunIsSplit)
{
    Kxtolerances tol;
    Samples s;
    for (int i = 0; i <= 40; ++i) {
        const double x = 2 * KxPI * i / 40;
        const double d[2] = {1, std::cos(x)};
        const double l = std::hypot(d[0], d[1]);
        s.pts.insert(s.pts.end(), {x, std::sin(x)});
        s.tans.insert(s.tans.end(), {d[0] / l, d[1] / l});
        s.params.push_back(x);
    }
    KxrPTR<KxgeomBSPLcrv> c(
        KxFitQuadBspl2D(s.pts.data(), s.tans.data(), s.params.data(), s.n(), 1e-4, 1e-4, tol));
    ASSERT_TRUE(c);
    EXPECT_GE(Pieces(*c), 2);
    ExpectPointsOnCurve(*c, s, 2e-4);
    EXPECT_DOUBLE_EQ(c->RangeStart(), 0.0);
    EXPECT_DOUBLE_EQ(c->RangeEnd(), s.params.back());
}

TEST(KxFitQuadBspl2D, UnevenParametersSplitAStraightRun)
{
    Kxtolerances tol;
    Samples s;
    const double q[7] = {0, 1, 2, 3, 10, 11, 12}; // a jump in speed after the fourth point
    for (int i = 0; i < 7; ++i) {
        s.pts.insert(s.pts.end(), {double(i), 0});
        s.tans.insert(s.tans.end(), {1, 0});
        s.params.push_back(q[i]);
    }
    KxrPTR<KxgeomBSPLcrv> c(
        KxFitQuadBspl2D(s.pts.data(), s.tans.data(), s.params.data(), s.n(), 1e-6, 1e-6, tol));
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->NonrationalP());
    EXPECT_GE(Pieces(*c), 2);
    // The parameters of the split points are breakpoints.
    bool hasJump = false;
    for (int i = 0; i < c->Knots().KnotCount(); ++i)
        hasJump = hasJump || c->Knots().knots[i] == 3.0 || c->Knots().knots[i] == 10.0;
    EXPECT_TRUE(hasJump);
    ExpectPointsOnCurve(*c, s, 1e-6);
}

TEST(KxFitQuadBspl2D, RefusesTooFewOrNonFinitePoints)
{
    Kxtolerances tol;
    const double p[4] = {0, 0, NAN, 1}, t[4] = {1, 0, 1, 0};
    EXPECT_EQ(KxFitQuadBspl2D(p, t, nullptr, 1, 1e-4, 1e-4, tol), nullptr);
    EXPECT_EQ(KxFitQuadBspl2D(p, t, nullptr, 2, 1e-4, 1e-4, tol), nullptr);
}

} // namespace
