/*
 * Checks how far curves and surfaces stray from their chords, and the polylines built by splitting
 * a curve until each piece is within a tolerance. An arc's greatest deviation is radius * (1 -
 * cos(half angle)), so single chords are compared with that closed form. Polylines are measured
 * independently: WorstChordGap samples the curve between the returned parameters instead of asking
 * the code under test. The recursion appends the end of each piece, so a caller that wants the
 * start parameter in the list must put it there first.
 */
#include "geometry/KxbsplARC.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxchordDEV.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/tests/KxbsplTestUtil.h"
#include "foundation/Kxtolerances.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace
{

KxrPTR<KxgeomBSPLcrv> Arc(double radius, double angle)
{
    const double C[3] = {0, 0, 0}, S[3] = {radius, 0, 0}, A[3] = {0, 0, 1};
    return KxBsplCircArc(C, S, A, angle);
}

// Largest distance of the curve from the polyline's chords, piece by piece, by dense sampling.
double WorstChordGap(const KxgeomBSPLcrv& c, const std::vector<double>& params)
{
    // The cross product of offset and chord, divided by the chord length, is the distance to the
    // infinite line through the chord. Neighbouring parameters must give distinct points, because
    // len is the divisor.
    double worst = 0.0;
    for (size_t i = 0; i + 1 < params.size(); ++i) {
        double a[3], b[3];
        c.EvalDerivs(params[i], 0, a, false, false);
        c.EvalDerivs(params[i + 1], 0, b, false, false);
        double q[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const double len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
        for (int k = 1; k < 50; ++k) {
            double x[3];
            c.EvalDerivs(params[i] + (params[i + 1] - params[i]) * k / 50.0, 0, x, false, false);
            const double d[3] = {x[0] - a[0], x[1] - a[1], x[2] - a[2]};
            const double cr[3] = {d[1] * q[2] - d[2] * q[1], d[2] * q[0] - d[0] * q[2],
                                  d[0] * q[1] - d[1] * q[0]};
            worst = std::max(worst, std::sqrt(cr[0] * cr[0] + cr[1] * cr[1] + cr[2] * cr[2]) / len);
        }
    }
    return worst;
}

} // namespace

TEST(ChordDeviation, StraightLineHasNoDeviation)
{
    const double a[3] = {0, 0, 0}, b[3] = {10, 5, 1};
    KxrPTR<KxgeomBSPLcrv> c = KxBsplLineSeg(a, b, 3, 3);
    double t = -5.0, d = -5.0;
    // Three inner samples split the range into quarters. They all deviate by zero, so the first
    // one, at a quarter of the range, is reported.
    EXPECT_EQ(c->MaxChordDeviation(c->RangeStart(), c->RangeEnd(), 3, 1e-6, t, d), 0);
    EXPECT_NEAR(d, 0.0, 1e-12);
    EXPECT_NEAR(t, c->RangeStart() + (c->RangeEnd() - c->RangeStart()) / 4.0, 1e-12);
}

TEST(ChordDeviation, DegenerateChordGivesNoOutputs)
{
    KxrPTR<KxgeomBSPLcrv> c = Arc(1.0, 2.0 * std::numbers::pi);
    double t = -5.0, d = -5.0;
    // The two ends of a full circle coincide, so there is no chord to measure from: status 4, and
    // the -5.0 values must survive in both outputs.
    EXPECT_EQ(c->MaxChordDeviation(c->RangeStart(), c->RangeEnd(), 3, 1e-6, t, d), 4);
    EXPECT_EQ(t, -5.0);
    EXPECT_EQ(d, -5.0);
}

TEST(ChordDeviation, ArcSagitta)
{
    KxrPTR<KxgeomBSPLcrv> c = Arc(10.0, std::numbers::pi / 2.0);
    double t = 0.0, d = 0.0;
    ASSERT_EQ(c->MaxChordDeviation(c->RangeStart(), c->RangeEnd(), 3, 1e-9, t, d), 0);
    // For 90 degrees this is 10 * (1 - cos 45) = 2.929, reached at the middle of the arc, where
    // the second of the three samples falls.
    EXPECT_NEAR(d, 10.0 * (1.0 - std::cos(std::numbers::pi / 4.0)), 1e-6);
}

TEST(ChordPolyline, PiecesStayWithinTheTolerance)
{
    struct CASE {
        const char* name;
        double angle, tolerance;
        int minPoints;
    } cases[] = {
        {"quarter", std::numbers::pi / 2.0, 0.01, 5},
        // The chord of the whole circle is degenerate: the piece is halved.
        {"full circle", 2.0 * std::numbers::pi, 0.01, 10},
    };
    Kxtolerances tol;
    for (const CASE& k : cases) {
        KxrPTR<KxgeomBSPLcrv> c = Arc(10.0, k.angle);
        // With the start already in params, n pieces leave n + 1 parameters but only n points in
        // pts, hence the size check below.
        std::vector<double> pts, params{c->RangeStart()};
        c->ChordPolylineRec(c->RangeStart(), c->RangeEnd(), pts, params, k.tolerance, tol);
        // The minimum is loose: at radius 10 a gap of 0.01 allows about 0.0894 rad per chord, so
        // the quarter needs at least 18 pieces.
        EXPECT_GE(int(params.size()), k.minPoints) << k.name;
        EXPECT_EQ(pts.size(), 3 * (params.size() - 1)) << k.name;
        EXPECT_DOUBLE_EQ(params.back(), c->RangeEnd()) << k.name;
        EXPECT_LT(WorstChordGap(*c, params), k.tolerance) << k.name;
        for (size_t i = 1; i < params.size(); ++i)
            EXPECT_LT(params[i - 1], params[i]) << k.name;
    }
}

TEST(ChordPolyline, TinyToleranceEndsBounded)
{
    Kxtolerances tol;
    KxrPTR<KxgeomBSPLcrv> c = Arc(10.0, std::numbers::pi / 2.0);
    std::vector<double> pts, params;
    // No split can bring the gap down to 1e-300, so the recursion has to stop by its own bounds
    // and still finish at the range end.
    c->ChordPolylineRec(c->RangeStart(), c->RangeEnd(), pts, params, 1e-300, tol);
    EXPECT_LE(params.size(), 200000u + 41u); // the cap and the pieces still open at that moment
    EXPECT_DOUBLE_EQ(params.back(), c->RangeEnd());
}

TEST(SurfaceChordDeviation, CylinderSagittaAndDegenerateSegment)
{
    KxrPTR<KxgeomBSPLsrf> cyl(kxtest::QuarterCylinder());
    Kxtolerances tol;
    double d = -1.0, uv[2], p[3];
    const double a[2] = {0.0, 0.5}, b[2] = {1.0, 0.5};
    EXPECT_EQ(cyl->ChordDeviation(a, b, d, tol, uv, p), 0);
    EXPECT_NEAR(d, 1.0 - std::cos(std::numbers::pi / 4.0), 1e-5);
    // The reported point lies on the surface, at radius 1, and not on the chord.
    EXPECT_NEAR(std::hypot(p[0], p[1]), 1.0, 1e-9);
    // Along the straight direction: no deviation.
    const double c0[2] = {0.5, 0.0}, c1[2] = {0.5, 1.0};
    EXPECT_EQ(cyl->ChordDeviation(c0, c1, d, tol), 0);
    EXPECT_NEAR(d, 0.0, 1e-9);
    // Both ends on one point.
    EXPECT_EQ(cyl->ChordDeviation(a, a, d, tol), 0);
    EXPECT_EQ(d, 0.0);
    // Each size pushed during the calls must have been popped again, also on the degenerate path.
    EXPECT_EQ(tol.SizeStack.Count(), 0);
}
