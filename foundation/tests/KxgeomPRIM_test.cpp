/*
 * Checks the result codes, parameters and points of geometric primitives for lines, planes,
 * spheres, circles, segments and arcs against values small enough to work out by hand. A test
 * passes plain double arrays in, the primitive writes its results through pointers, and points
 * with three components are then compared by ExpectPt. Line parameters count in multiples of the
 * direction vector, so a direction of length 2 halves the parameter. Return codes belong to one
 * function: -1 means a parallel line for KxSegLineClosest but a clamped foot for KxPtSegDistance.
 * Output variables are reused between calls, and in the plane tests one result becomes the next
 * input.
 */
#include "foundation/KxgeomPRIM.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

constexpr double kPi = 3.141592653589793;

// Reads three doubles and bounds the error of each coordinate separately and absolutely, so tol
// does not grow with the size of the point. Two-component results must not be passed here.
void ExpectPt(const double* got, double x, double y, double z, double tol = 1e-12)
{
    EXPECT_NEAR(got[0], x, tol);
    EXPECT_NEAR(got[1], y, tol);
    EXPECT_NEAR(got[2], z, tol);
}

} // namespace

TEST(KxPtLineDistance, FootAndParameter)
{
    // P - O = (4, 3, 4) splits into 4 along x and (0, 3, 4) across it, hence the distance 5. The
    // parameter is 4 / |d| = 2, and O + 2 d gives the foot (5, 0, 0).
    const double O[3] = {1, 0, 0}, d[3] = {2, 0, 0}, P[3] = {5, 3, 4};
    double dist = 0, t = 0, foot[3];
    EXPECT_DOUBLE_EQ(KxPtLineDistance(O, d, P, &dist, &t, foot), 5.0);
    EXPECT_DOUBLE_EQ(dist, 5.0);
    EXPECT_DOUBLE_EQ(t, 2.0); // in units of |d|
    ExpectPt(foot, 5, 0, 0);

    // P2 - O2 = (1, -1) is perpendicular to d2, so the parameter is 0, the foot is O2 itself and
    // the distance is the length of (1, -1).
    const double O2[2] = {0, 1}, d2[2] = {1, 1}, P2[2] = {1, 0};
    double f2[2];
    EXPECT_NEAR(KxPtLineDistance2d(O2, d2, P2, &dist, &t, f2), std::sqrt(2.0), 1e-15);
    EXPECT_NEAR(t, 0.0, 1e-15);

    // Here the point comes first and the line origin last, unlike KxPtLineDistance. The line and
    // point are those of the first case, so the parameter is 2 again.
    KxProjectPtOnLine(P, d, O, &t, foot);
    EXPECT_DOUBLE_EQ(t, 2.0);
    ExpectPt(foot, 5, 0, 0);
    // The squared cross product is not divided by |d|^2: (4, 3, 4) x (2, 0, 0) = (0, 8, -6) has
    // squared length 100, the squared distance 25 times |d|^2 = 4.
    EXPECT_DOUBLE_EQ(KxPtLineCrossSqr(O, d, P), 25.0 * 4.0);
}

TEST(KxProjectPtOnPlaneEq, FootOnPlane)
{
    const double plane[4] = {0, 0, 2, -10}; // z = 5
    const double P[3] = {1, 2, 3};
    double t = 0, foot[3];
    // The plane expression at P is 2 * 3 - 10 = -4. Dividing its negative by the squared normal
    // length 4 gives t = 1, and P + t * (0, 0, 2) reaches z = 5.
    KxProjectPtOnPlaneEq(plane, P, &t, foot);
    EXPECT_DOUBLE_EQ(t, 1.0); // in units of the normal (0, 0, 2)
    ExpectPt(foot, 1, 2, 5);
}

TEST(KxLinePlaneIntersect, HitsAndParallel)
{
    // The flag is true with directions of length 1 and false with others. Doubling the direction
    // from z to z2 halves the parameter from 5 to 2.5, while the hit point stays (0, 0, 5).
    const double Q[3] = {0, 0, 5}, n[3] = {0, 0, 1}, P[3] = {0, 0, 0};
    const double z[3] = {0, 0, 1}, x[3] = {1, 0, 0}, z2[3] = {0, 0, 2};
    double t = 0, X[3];
    EXPECT_EQ(KxLinePlaneIntersect(Q, n, P, z, true, &t, X), 0);
    EXPECT_DOUBLE_EQ(t, 5.0);
    ExpectPt(X, 0, 0, 5);
    EXPECT_EQ(KxLinePlaneIntersect(Q, n, P, z2, false, &t, X), 0);
    EXPECT_DOUBLE_EQ(t, 2.5);
    // Direction x is perpendicular to the normal, so the line never changes its height over the
    // plane. Code 4 also covers the zero direction below, which has no line to intersect.
    EXPECT_EQ(KxLinePlaneIntersect(Q, n, P, x, true, &t, X), 4);
    const double zero[3] = {0, 0, 0};
    EXPECT_EQ(KxLinePlaneIntersect(Q, n, P, zero, false, &t, X), 4);

    // The same plane z = 5 written as coefficients, so parameter, point and codes must agree with
    // the form that takes a point and a normal.
    const double plane[4] = {0, 0, 1, -5};
    EXPECT_EQ(KxLinePlaneEqIntersect(plane, P, z2, false, &t, X), 0);
    EXPECT_DOUBLE_EQ(t, 2.5);
    ExpectPt(X, 0, 0, 5);
    EXPECT_EQ(KxLinePlaneEqIntersect(plane, P, x, false, &t, X), 4);
}

TEST(KxPlanePlaneIntersect, LineOfTwoPlanes)
{
    // z = 1 and x = 2 meet in the line x = 2, z = 1 along -y (N1 x N2 = ez x ex = ey).
    const double P1[3] = {0, 0, 1}, N1[3] = {0, 0, 1}, P2[3] = {2, 4, 0}, N2[3] = {1, 0, 0};
    // P1 has y = 0 and P2 has y = 4, so the expected y = 2 shows that the returned point depends
    // on both given points and not on one of them.
    double X[3], u[3];
    ASSERT_TRUE(KxPlanePlaneIntersect(P1, N1, P2, N2, X, u));
    ExpectPt(u, 0, 1, 0);
    ExpectPt(X, 2, 2, 1); // nearest to the mid-point (1, 2, 0.5)
    // N3 is opposite to N1 and three times as long: parallel planes must be recognised whatever
    // the sense or length of their normals.
    const double N3[3] = {0, 0, -3};
    EXPECT_FALSE(KxPlanePlaneIntersect(P1, N1, P2, N3, X, u));

    // The plane through R across the y direction is y = 7, which meets z = 1 and x = 2 in (2, 7,
    // 1). The direction u is an input now. It was last handed as an output to the failing call
    // above, so this step relies on that call leaving a usable direction in it.
    const double R[3] = {0, 7, 0};
    ASSERT_TRUE(KxPlanePlaneLinePt(P1, N1, P2, N2, R, u, X));
    ExpectPt(X, 2, 7, 1);
    // This direction equals N2, so the plane through R across it is x = 0, parallel to x = 2, and
    // the three planes share no point.
    const double along[3] = {1, 0, 0};
    EXPECT_FALSE(KxPlanePlaneLinePt(P1, N1, P2, N2, R, along, X));
}

TEST(KxLineSphereIntersect, Counts)
{
    const double P[3] = {-5, 0, 0}, u[3] = {1, 0, 0};
    struct Case {
        double cx, cy, r, tol;
        int count;
        double x1[3];
    };
    // The line is the x axis, so cy is its distance from the centre: 0 gives two hits, 1 touches
    // the unit sphere and 2 misses it. In the last row the two crossings are only 2e-9 apart, well
    // under the tolerance 1e-6, and count as one. The point reported is still the crossing at x =
    // 1e-9, not the centre.
    const Case cases[] = {
        {0, 0, 1, 1e-6, 2, {1, 0, 0}},
        {0, 1, 1, 1e-6, 1, {0, 0, 0}},
        {0, 2, 1, 1e-6, 0, {0, 0, 0}},
        {0, 0, 1e-9, 1e-6, 1, {1e-9, 0, 0}}, // through the centre of a tiny sphere
    };
    for (const Case& k : cases) {
        const double C[3] = {k.cx, k.cy, 0};
        // Starting from 9 makes a count without a written point fail. With two hits, X1 is the one
        // farther along u, at x = 1, and X2 the nearer one at x = -1.
        double X1[3] = {9, 9, 9}, X2[3] = {9, 9, 9};
        ASSERT_EQ(KxLineSphereIntersect(P, u, C, k.r, k.tol, X1, X2), k.count);
        if (k.count >= 1) {
            ExpectPt(X1, k.x1[0], k.x1[1], k.x1[2]);
        }
        if (k.count == 2) {
            ExpectPt(X2, -1, 0, 0);
        }
    }
}

TEST(KxLineLineIntersect2d, CrossingAndParallel)
{
    // The lines cross at (1, 0). That is half of d1 = (2, 0) from P1, and one whole d2 up from P2
    // at y = -1.
    const double P1[2] = {0, 0}, d1[2] = {2, 0}, P2[2] = {1, -1}, d2[2] = {0, 1};
    double X[2], t1 = 0, t2 = 0;
    EXPECT_EQ(KxLineLineIntersect2d(P1, d1, P2, d2, false, X, &t1, &t2, 1e-10), 0);
    EXPECT_DOUBLE_EQ(t1, 0.5);
    EXPECT_DOUBLE_EQ(t2, 1.0);
    EXPECT_DOUBLE_EQ(X[0], 1.0);
    EXPECT_DOUBLE_EQ(X[1], 0.0);
    // Opposite directions count as parallel too, and a zero direction gives the same code, so 4
    // does not tell the two situations apart.
    const double d3[2] = {-4, 0};
    EXPECT_EQ(KxLineLineIntersect2d(P1, d1, P2, d3, false, X, &t1, &t2, 1e-10), 4);
    const double zero[2] = {0, 0};
    EXPECT_EQ(KxLineLineIntersect2d(P1, d1, P2, zero, false, X, &t1, &t2, 1e-10), 4);
}

TEST(KxCircleTangentPts2d, FromOutsideAndInside)
{
    const double C[2] = {0, 0}, P[2] = {2, 0};
    double T1[2], T2[2];
    ASSERT_EQ(KxCircleTangentPts2d(C, 1, P, T1, T2), 0);
    // For distance 2 and radius 1 the tangent points lie at x = 1 * 1 / 2 = 0.5 and y = +-sqrt(1 -
    // 0.25). The checks accept either order of T1 and T2 and require only opposite y.
    EXPECT_NEAR(T1[0], 0.5, 1e-12);
    EXPECT_NEAR(T2[0], 0.5, 1e-12);
    EXPECT_NEAR(std::fabs(T1[1]), std::sqrt(3.0) / 2, 1e-12);
    EXPECT_NEAR(T1[1], -T2[1], 1e-12);
    // A point at distance 0.5 from the centre of a unit circle has no tangent, which is reported
    // as code 4.
    const double inside[2] = {0.5, 0};
    EXPECT_EQ(KxCircleTangentPts2d(C, 1, inside, T1, T2), 4);
}

TEST(KxLineLineParams, ParallelMeasure)
{
    const double a = 1e-6;
    const double d1[3] = {1, 0, 0}, d2[3] = {std::cos(a), std::sin(a), 0};
    const double w[3] = {0, 0, 1};
    double t1 = 0, s = 0;
    // Unit directions: the squared sine 1e-12 counts as parallel.
    EXPECT_EQ(KxLineLineParams(d1, d2, w, true, &t1, &s), 4);
    // The angle is the same as above, but with lengths of 2 the squared cross product is (2 * 2 *
    // 1e-6)^2 = 1.6e-11, and the lines count as crossing. The answer therefore does not depend on
    // the angle alone.
    const double e1[3] = {2, 0, 0}, e2[3] = {2 * std::cos(a), 2 * std::sin(a), 0};
    EXPECT_EQ(KxLineLineParams(e1, e2, w, false, &t1, &s), 0);
}

TEST(KxLineLineClosestPts, SkewAndParallel)
{
    const double P1[3] = {0, 0, 0}, d1[3] = {1, 0, 0}, P2[3] = {0, 0, 1}, d2[3] = {0, 1, 0};
    // The parameters start at 9 because the expected values are 0, so an output that is never
    // written would show. M is the mid-point between the two closest points, halfway from z = 0 to
    // z = 1.
    double M[3], t1 = 9, t2 = 9, dist = 0;
    EXPECT_EQ(KxLineLineClosestPts(P1, d1, P2, d2, true, M, &t1, &t2, &dist), 0);
    EXPECT_NEAR(t1, 0, 1e-15);
    EXPECT_NEAR(t2, 0, 1e-15);
    ExpectPt(M, 0, 0, 0.5);
    EXPECT_DOUBLE_EQ(dist, 1);

    // For parallel lines the closest pair is not unique, so P3 is projected on the first line: t1
    // = 3 and distance 2. M is then that foot (3, 0, 0), not the mid-point (3, 1, 0).
    const double P3[3] = {3, 2, 0}, d3[3] = {5, 0, 0};
    t2 = 42;
    EXPECT_EQ(KxLineLineClosestPts(P1, d1, P3, d3, false, M, &t1, &t2, &dist), 4);
    EXPECT_DOUBLE_EQ(dist, 2);
    EXPECT_DOUBLE_EQ(t1, 3);
    ExpectPt(M, 3, 0, 0);
    EXPECT_EQ(t2, 42); // not set for parallel lines
}

TEST(KxUnitLinesClosestParams, ParametersAndSignedDistance)
{
    const double P1[3] = {0, 0, 0}, u1[3] = {1, 0, 0}, u2[3] = {0, 1, 0}, P2[3] = {2, 3, 4};
    double t1, s, h;
    KxUnitLinesClosestParams(P1, u1, u2, P2, &t1, &s, &h);
    EXPECT_DOUBLE_EQ(t1, 2);
    // The sign of s is the opposite of the usual line parameter: the point is reached by
    // subtracting s u2 from P2.
    EXPECT_DOUBLE_EQ(s, 3); // second closest point P2 - s u2 = (2, 0, 4)
    // The height is measured along u1 x u2 = +z, where P2 - P1 = (2, 3, 4) has the component 4.
    EXPECT_DOUBLE_EQ(h, 4);
}

TEST(KxSegParams, ClampAndClassify)
{
    const double A[3] = {0, 0, 0}, B[3] = {2, 0, 0};
    struct Case {
        double px;
        int code;
        double t;
    };
    // Only a parameter within the tolerance of an end is moved onto it: x = -1e-12 gives exactly
    // 0, and 2 + 1e-12 gives 1. Farther out the code is -1 or 1 and t stays unclamped, as in 3 / 2
    // = 1.5. The offset y = 5 has no influence on t.
    const Case cases[] = {{-1, -1, -0.5}, {-1e-12, 0, 0}, {1, 0, 0.5}, {2 + 1e-12, 0, 1}, {3, 1, 1.5}};
    for (const Case& k : cases) {
        const double P[3] = {k.px, 5, 0};
        double t = 0, len2 = 0, v[3];
        EXPECT_EQ(KxPtSegParam(A, B, P, 1e-10, &t, &len2, v, 3), k.code) << k.px;
        EXPECT_DOUBLE_EQ(t, k.t);
        EXPECT_DOUBLE_EQ(len2, 4);
        EXPECT_DOUBLE_EQ(v[0], 2);
    }

    const double C[3] = {1, 0, 0};
    // With length 1 and tolerance 0.01, 0.005 is at the first end and 0.995 at the second, while
    // 0.5 lies strictly inside. Unlike KxPtSegParam, t is not moved onto the end: 0.005 comes back
    // as it is. The offset 0.3 exceeds the tolerance and does not change the class.
    const struct {
        double x;
        int code;
    } cls[] = {{-0.5, -5}, {0.005, 0}, {0.5, -4}, {0.995, 1}, {2, -3}};
    for (const auto& k : cls) {
        const double P[3] = {k.x, 0.3, 0};
        double t = 0;
        EXPECT_EQ(KxClassifyPtOnSeg(A, C, P, &t, 0.01, 3), k.code) << k.x;
        EXPECT_DOUBLE_EQ(t, k.x);
    }
    double t = 0;
    // A segment of zero length has its own code here, -1, which KxPtSegParam uses for a point
    // before the start.
    EXPECT_EQ(KxClassifyPtOnSeg(A, A, C, &t, 0.01, 3), -1);
}

TEST(KxPtSegDistance, Codes)
{
    const double A[3] = {0, 0, 0}, B[3] = {2, 0, 0};
    double dist = 0, t = 0, foot[3];
    const double P1[3] = {1, 1, 0};
    EXPECT_EQ(KxPtSegDistance(A, B, P1, 1e-10, &dist, &t, foot), 1);
    EXPECT_DOUBLE_EQ(dist, 1);
    EXPECT_DOUBLE_EQ(t, 0.5);
    ExpectPt(foot, 1, 0, 0);
    // The unclamped parameter would be 1.5. The foot is held at B, so the distance is that from
    // (3, 1, 0) to (2, 0, 0), and the code -1 records the clamping.
    const double P2[3] = {3, 1, 0};
    EXPECT_EQ(KxPtSegDistance(A, B, P2, 1e-10, &dist, &t, foot), -1);
    EXPECT_DOUBLE_EQ(dist, std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(t, 1);
    ExpectPt(foot, 2, 0, 0);
    EXPECT_EQ(KxPtSegDistance(A, A, P2, 1e-10, &dist, &t, foot), -2);
    EXPECT_DOUBLE_EQ(dist, std::sqrt(10.0));
    EXPECT_DOUBLE_EQ(t, 1); // a tie goes to the second end
}

TEST(KxSegSegClosest, Codes)
{
    struct Case {
        double P[3], Q[3], R[3], S[3];
        int code;
        double u, v, dist;
    };
    // u runs along PQ and v along RS. In the parallel case Q against RS is also 2 away, so the
    // expected u = 0.5, v = 0 settles a tie. In the third case the lines meet at u = 3, which is
    // held at 1, leaving the gap from x = 1 to x = 3. A single degenerate segment reports
    // parameter 1, but two of them report 0 and 0.
    const Case cases[] = {
        // Crossing segments one unit apart.
        {{-1, 0, 0}, {1, 0, 0}, {0, -1, 1}, {0, 1, 1}, 1, 0.5, 0.5, 1},
        // Parallel segments: the nearest end (R against PQ) wins.
        {{0, 0, 0}, {1, 0, 0}, {0.5, 2, 0}, {3, 2, 0}, 0, 0.5, 0, 2},
        // Lines cross off the segments.
        {{0, 0, 0}, {1, 0, 0}, {3, -1, 0}, {3, 1, 0}, -1, 1, 0.5, 2},
        // RS degenerate.
        {{0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {1, 1, 0}, -2, 0.5, 1, 1},
        // PQ degenerate.
        {{1, 1, 0}, {1, 1, 0}, {0, 0, 0}, {2, 0, 0}, -2, 1, 0.5, 1},
        // Both degenerate.
        {{0, 0, 0}, {0, 0, 0}, {0, 3, 4}, {0, 3, 4}, -2, 0, 0, 5},
    };
    for (const Case& k : cases) {
        double u = -9, v = -9, dist = -9;
        EXPECT_EQ(KxSegSegClosest(k.P, k.Q, k.R, k.S, 1e-10, &u, &v, &dist), k.code);
        EXPECT_NEAR(u, k.u, 1e-12);
        EXPECT_NEAR(v, k.v, 1e-12);
        EXPECT_NEAR(dist, k.dist, 1e-12);
    }
}

TEST(KxSegLineClosest, Codes)
{
    const double P[3] = {0, 0, 0}, Q[3] = {2, 0, 0};
    const double R[3] = {1, -5, 3}, w[3] = {0, 1, 0};
    double s = 0, t = 0, dist = 0;
    // The line runs along y at x = 1, z = 3. It passes over the middle of PQ, and from y = -5 it
    // takes 5 steps to reach y = 0.
    EXPECT_EQ(KxSegLineClosest(P, Q, R, w, &s, &t, &dist), 0);
    EXPECT_DOUBLE_EQ(s, 0.5);
    EXPECT_DOUBLE_EQ(t, 5);
    EXPECT_DOUBLE_EQ(dist, 3);
    // The line crosses beyond Q: the nearer end Q.
    const double R2[3] = {4, 0, 1};
    // The unclamped s would be 2. Holding it at 1 leaves the code at 0, whereas KxSegSegClosest
    // answers -1 when its segments miss the crossing.
    EXPECT_EQ(KxSegLineClosest(P, Q, R2, w, &s, &t, &dist), 0);
    EXPECT_DOUBLE_EQ(s, 1);
    EXPECT_DOUBLE_EQ(dist, std::sqrt(5.0));
    // Parallel line.
    const double R3[3] = {0, 1, 0}, x[3] = {1, 0, 0};
    // Any point of the segment is equally near, and the pair reported is Q with the line point (2,
    // 1, 0) opposite it.
    EXPECT_EQ(KxSegLineClosest(P, Q, R3, x, &s, &t, &dist), -1);
    EXPECT_DOUBLE_EQ(s, 1);
    EXPECT_DOUBLE_EQ(t, 2);
    EXPECT_DOUBLE_EQ(dist, 1);
}

TEST(KxClosestEndPair, BestAndRunnerUp)
{
    const double A0[3] = {0, 0, 0}, A1[3] = {1, 0, 0}, B0[3] = {1, 0, 0}, B1[3] = {2, 0, 0};
    int i1, j1, i2, j2;
    double M1[3], M2[3] = {7, 7, 7};
    // A1 and B0 coincide, so the best distance is 0. With tolerance 0 no other pair qualifies: the
    // runner-up indices become -1 and M2 keeps its 7s.
    KxClosestEndPair(A0, A1, B0, B1, 0.0, &i1, &j1, M1, &i2, &j2, M2);
    EXPECT_EQ(i1, 1);
    EXPECT_EQ(j1, 0);
    EXPECT_EQ(i2, -1);
    EXPECT_EQ(j2, -1);
    ExpectPt(M1, 1, 0, 0);
    ExpectPt(M2, 7, 7, 7);

    // A huge tolerance always keeps a runner-up: (A0, B0) is the last pair at
    // distance 1. It shares B0 with the best pair, so the first-segment ends are
    // relabelled 1 (best) and 0 (runner-up).
    KxClosestEndPair(A0, A1, B0, B1, 1.7976931348623155e288, &i1, &j1, M1, &i2, &j2, M2);
    EXPECT_EQ(i1, 1);
    EXPECT_EQ(j1, 0);
    EXPECT_EQ(i2, 0);
    EXPECT_EQ(j2, 0);
    // (A1, B1) is also at distance 1 but has its mid-point at x = 1.5, so 0.5 proves that the pair
    // (A0, B0) was taken.
    ExpectPt(M2, 0.5, 0, 0);
}

TEST(KxArcThrough3Pts, ArcsAndCollinear)
{
    struct Case {
        double A[3], B[3], C[3];
        int middle;
        double start, end;
    };
    // middle is the index of the input point lying between the two arc ends. In the second row A,
    // B, C turn clockwise seen from +z, so the angles fit a normal of -z: from B at pi over C to A
    // at 2 pi.
    const Case cases[] = {
        {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, 1, 0, kPi},
        // C between A and B counterclockwise about the normal.
        {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, 2, kPi, 2 * kPi},
    };
    for (const Case& k : cases) {
        double centre[3], normal[3], radius = 0, start = 0, end = 0, x[3], y[3];
        int middle = -1;
        ASSERT_TRUE(KxArcThrough3Pts(k.A, k.B, k.C, centre, normal, &radius, &middle, &start, &end, x, y));
        ExpectPt(centre, 0, 0, 0);
        EXPECT_NEAR(radius, 1, 1e-12);
        EXPECT_EQ(middle, k.middle);
        // The start angle up to whole turns (pi and -pi name the same point).
        EXPECT_NEAR(std::cos(start), std::cos(k.start), 1e-12);
        EXPECT_NEAR(std::sin(start), std::sin(k.start), 1e-12);
        // The sweep is checked by itself because the start is only fixed up to whole turns.
        // Together they determine the arc.
        EXPECT_NEAR(end - start, k.end - k.start, 1e-12);
    }
    const double A[3] = {0, 0, 0}, B[3] = {1, 1, 1}, C[3] = {2, 2, 2};
    double centre[3], normal[3], radius = 0, start = 0, end = 0, x[3], y[3];
    int middle = -1;
    EXPECT_FALSE(KxArcThrough3Pts(A, B, C, centre, normal, &radius, &middle, &start, &end, x, y));
    // Two equal points leave the circle undetermined, just as collinear ones do, and must be
    // refused.
    EXPECT_FALSE(KxArcThrough3Pts(A, A, C, centre, normal, &radius, &middle, &start, &end, x, y));
}

TEST(KxArcThrough3Pts, ShortestCounterclockwiseArcHoldsAllPoints)
{
    // Three points on a circle of radius 2 about (1, 1, 0).
    auto on = [](double a, double* p) {
        p[0] = 1 + 2 * std::cos(a);
        p[1] = 1 + 2 * std::sin(a);
        p[2] = 0;
    };
    double A[3], B[3], C[3];
    on(0.3, A);
    on(2.0, B);
    on(4.0, C);
    double centre[3], normal[3], radius = 0, start = 0, end = 0, x[3], y[3];
    int middle = -1;
    ASSERT_TRUE(KxArcThrough3Pts(A, B, C, centre, normal, &radius, &middle, &start, &end, x, y));
    ExpectPt(centre, 1, 1, 0, 1e-12);
    EXPECT_NEAR(radius, 2, 1e-12);
    EXPECT_EQ(middle, 1);
    // The gaps around the circle are 1.7, 2.0 and about 2.58. Leaving out the largest one gives
    // the sweep 1.7 + 2.0 = 3.7, which is more than a half turn.
    EXPECT_NEAR(end - start, 3.7, 1e-12);
}

TEST(KxArcThrough3Pts, EveryOrderOfThePointsGivesTheSameArc)
{
    // Points at angles 0.3, 2.0 and 4.0 on the circle of radius 2 about (1, 1, 0):
    // the shortest arc holding all three runs from 0.3 to 4.0 through 2.0 (sweep
    // 3.7), counterclockwise about +z or, when the normal comes out as -z, from
    // 4.0 back to 0.3.
    auto on = [](double a, double* p) {
        p[0] = 1 + 2 * std::cos(a);
        p[1] = 1 + 2 * std::sin(a);
        p[2] = 0;
    };
    const double angles[3] = {0.3, 2.0, 4.0};
    const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto& order : orders) {
        SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2]);
        double P[3][3];
        // Position of the point at angle 2.0 in the current order: for the order 1, 0, 2 it is 0.
        int middleWant = -1;
        for (int i = 0; i < 3; ++i) {
            on(angles[order[i]], P[i]);
            if (order[i] == 1)
                middleWant = i;
        }
        double centre[3], normal[3], radius = 0, start = 0, end = 0, x[3], y[3];
        int middle = -1;
        ASSERT_TRUE(KxArcThrough3Pts(P[0], P[1], P[2], centre, normal, &radius, &middle, &start, &end, x, y));
        ExpectPt(centre, 1, 1, 0);
        EXPECT_NEAR(radius, 2, 1e-12);
        // The branch on the sign of normal[2] below is meaningful only if the normal lies along z,
        // so the test stops here otherwise.
        ASSERT_NEAR(std::fabs(normal[2]), 1, 1e-12);
        EXPECT_EQ(middle, middleWant);
        EXPECT_NEAR(end - start, 3.7, 1e-12);
        // Evaluates the arc in the returned frame. The angles count from the returned x axis, not
        // from the world axis, so start and end can be compared with known points only through x
        // and y.
        auto at = [&](double a, double* p) {
            for (int j = 0; j < 3; ++j)
                p[j] = centre[j] + radius * (std::cos(a) * x[j] + std::sin(a) * y[j]);
        };
        const bool up = normal[2] > 0;
        double first[3], second[3], mid[3], got[3];
        on(up ? 0.3 : 4.0, first);
        on(up ? 4.0 : 0.3, second);
        on(2.0, mid);
        at(start, got);
        ExpectPt(got, first[0], first[1], first[2]);
        at(end, got);
        ExpectPt(got, second[0], second[1], second[2]);
        // The middle point lies 2.0 - 0.3 = 1.7 after the start, or 4.0 - 2.0 = 2.0 after it when
        // the arc runs the other way. This confirms that the arc passes through the point and not
        // round the other side.
        at(start + (up ? 1.7 : 2.0), got);
        ExpectPt(got, mid[0], mid[1], mid[2]);
    }
}
