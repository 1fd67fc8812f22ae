/*
 * Checks vector arithmetic on plain double arrays, angle and frame helpers, polyline tangents, and
 * interval lists that merge overlaps. The vector functions work on arrays owned by the caller, and
 * the results are compared with values worked out by hand. Functions that report failure return 0
 * on success and 4 when the input gives no usable direction, such as a zero or parallel vector.
 * Angles are reduced to one turn starting at 0, and the frame and arc tests build on that range.
 */
#include "foundation/KxvecMATH.h"

#include "foundation/KxintervalREC.h"

#include <gtest/gtest.h>

#include "foundation/tests/KxtestSUPPORT.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

TEST(KxvecMATH, ElementWiseOperationsAllowAliasing)
{
    double a[3] = {1, 2, 3};
    const double b[3] = {4, 5, 6};
    const double c[3] = {1, 0, -1};
    double out[3];
    KxAddVectors(out, a, b, 3);
    ExpectVec(out, {5, 7, 9});
    KxSubVectors(out, a, b, 3);
    ExpectVec(out, {-3, -3, -3});
    KxScaleVector(out, 2, a, 3);
    ExpectVec(out, {2, 4, 6});
    KxVecAddScaled(out, a, 2, b, 3);
    ExpectVec(out, {9, 12, 15});
    KxLinComb2(out, 2, a, -1, b, 3);
    ExpectVec(out, {-2, -1, 0});
    KxLinComb3(out, 1, a, 1, b, 10, c, 3);
    ExpectVec(out, {15, 7, -1});
    KxAddScaled(a, 3, c, 3);
    ExpectVec(a, {4, 2, 0});
    // Output is one of the inputs.
    KxAddVectors(a, a, b, 3);
    ExpectVec(a, {8, 7, 6});
    // n = 0 touches nothing.
    KxAddVectors(out, a, b, 0);
    EXPECT_DOUBLE_EQ(KxDotProduct(a, b, 0), 0.0);
}

TEST(KxvecMATH, DotDistanceLength)
{
    const double a[4] = {1, 2, 2, 7};
    const double b[4] = {0, 0, 0, 7};
    EXPECT_DOUBLE_EQ(KxDotProduct(a, a, 3), 9);
    // The equal fourth components cancel: 1 + 4 + 4 + 0 = 9. The other two calls pass 3 and so
    // leave the 7 out.
    EXPECT_DOUBLE_EQ(KxSqrDistance(a, b, 4), 9);
    EXPECT_DOUBLE_EQ(KxVecLength(a, 3), 3);
}

TEST(KxvecMATH, NegateTurnsZeroIntoMinusZero)
{
    double v[3] = {0.0, 1.5, -2};
    KxNegateDoubles(v, 3);
    // An equality check would not do here, because 0.0 == -0.0 holds. Computing 0 - x instead of
    // flipping the sign would give +0 and fail.
    EXPECT_TRUE(std::signbit(v[0]));
    EXPECT_EQ(v[1], -1.5);
    EXPECT_EQ(v[2], 2);
}

TEST(KxvecMATH, ReverseDoublesAndElements)
{
    double v[5] = {1, 2, 3, 4, 5};
    KxReverseDoubles(v, 5);
    ExpectVec(v, {5, 4, 3, 2, 1});
    KxReverseDoubles(v, 1);
    EXPECT_EQ(v[0], 5);

    struct Rec {
        int a;
        char tag[3];
    };
    Rec recs[4] = {{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}};
    KxReverseElements(recs, sizeof(Rec), 4);
    EXPECT_EQ(recs[0].a, 4);
    EXPECT_STREQ(recs[0].tag, "d");
    EXPECT_EQ(recs[3].a, 1);
    EXPECT_EQ(recs[1].a, 3);
    KxReverseElements(recs, sizeof(Rec), 1);
    EXPECT_EQ(recs[0].a, 4);
}

TEST(KxvecMATH, Normalize)
{
    double out[3] = {7, 7, 7};
    const double zero[3] = {0, 0, 0};
    EXPECT_EQ(KxNormalize(out, zero, 3), 4);
    ExpectVec(out, {7, 7, 7});
    const double v[2] = {3, 4};
    EXPECT_EQ(KxNormalize(out, v, 2), 0);
    ExpectVec(out, {0.6, 0.8});

    double len = -1;
    EXPECT_EQ(KxNormalizeLen(out, zero, &len, 3), 4);
    // The length is written even when normalising fails; the start value -1 shows that this 0 came
    // from the call. The vector output, by contrast, keeps its old contents on failure.
    EXPECT_EQ(len, 0.0);
    EXPECT_EQ(KxNormalizeLen(out, v, &len, 2), 0);
    EXPECT_DOUBLE_EQ(len, 5);
    const double tiny[1] = {DBL_MIN};
    EXPECT_EQ(KxNormalize(out, tiny, 1), 4);
}

TEST(KxvecMATH, AnglesAndSines)
{
    const double x[3] = {1, 0, 0}, y[3] = {0, 2, 0}, d[3] = {1, 1, 0};
    EXPECT_NEAR(KxAngleBetween(x, y), KxPI / 2, kEps);
    EXPECT_NEAR(KxAngleBetween(x, d), KxPI / 4, kEps);
    const double mx[3] = {-3, 0, 0};
    EXPECT_NEAR(KxAngleBetween(x, mx), KxPI, kEps);
    // With true the result is the undivided cross product length, 1 * 2 * sin(pi / 2) = 2; with
    // false it is divided by both lengths and gives 1.
    EXPECT_NEAR(KxSinAngle(x, y, true), 2, kEps);
    EXPECT_NEAR(KxSinAngle(x, y, false), 1, kEps);
    EXPECT_NEAR(KxSinAngle(x, d, false), kS2, kEps);
    const double small[3] = {1e-21, 0, 0};
    EXPECT_EQ(KxSinAngle(small, y, false), 0.0);
    double out[3];
    const double b[3] = {1, 1, 0};
    KxPerpComponent(y, b, out); // |y|^2 b - (y.b) y = 4(1,1,0) - 2(0,2,0)
    ExpectVec(out, {4, 0, 0});
}

TEST(KxvecMATH, PerpendicularVec)
{
    struct Case {
        double v[3];
        double want[3];
    } cases[] = {
        {{1, 0, 0}, {0, 0, 1}},
        {{0, 0, 1}, {-1, 0, 0}},
        {{1, 1, 1}, {-kS2, 0, kS2}},
    };
    // A vector has infinitely many perpendiculars, so the table fixes which one is returned. The
    // wanted values equal v cross (0, 1, 0) made unit length: (1, 1, 1) gives (-1, 0, 1) /
    // sqrt(2).
    for (const auto& c : cases) {
        double out[3];
        EXPECT_EQ(KxPerpendicularVec(c.v, out), 0);
        ExpectVec(out, {c.want[0], c.want[1], c.want[2]});
        EXPECT_NEAR(KxDotProduct(out, c.v, 3), 0, kEps);
    }
    const double zero[3] = {0, 0, 0};
    double out[3];
    EXPECT_EQ(KxPerpendicularVec(zero, out), 4);
}

TEST(KxvecMATH, OrthoFrames)
{
    double z[3] = {0, 0, 2}, x[3] = {1, 1, 0}, y[3];
    // y is z cross x made unit length, here from (0, 0, 1) cross (1, 1, 0) = (-1, 1, 0), and z and
    // x are overwritten with unit vectors. An x parallel to z makes that product zero, hence the 4
    // below.
    ASSERT_EQ(KxOrthoFrame(z, x, y), 0);
    ExpectVec(z, {0, 0, 1});
    ExpectVec(y, {-kS2, kS2, 0});
    ExpectVec(x, {kS2, kS2, 0});

    double z2[3] = {0, 0, 3}, x2[3] = {0, 0, 1}, y2[3];
    EXPECT_EQ(KxOrthoFrame(z2, x2, y2), 4);
    double z3[3] = {0, 0, 0}, x3[3] = {1, 0, 0}, y3[3];
    EXPECT_EQ(KxOrthoFrame(z3, x3, y3), 4);

    double z4[3] = {0, 0, 5}, x4[3], y4[3] = {1, 1, 0};
    ASSERT_EQ(KxOrthoFrameFromY(z4, x4, y4), 0);
    ExpectVec(x4, {kS2, -kS2, 0});
    ExpectVec(y4, {kS2, kS2, 0});

    double z5[3] = {0, 0, 1}, x5[3], y5[3];
    // Only z is an input: x is the perpendicular that KxPerpendicularVec gives for (0, 0, 1), and
    // y = z cross x = (0, -1, 0) completes a right-handed frame.
    ASSERT_EQ(KxFrameFromDir(z5, x5, y5), 0);
    ExpectVec(x5, {-1, 0, 0});
    ExpectVec(y5, {0, -1, 0});
}

TEST(KxvecMATH, ProjectPtOnPlaneOfVecs)
{
    const double P[3] = {1, 2, 3}, a[3] = {1, 0, 0}, b[3] = {1, 1, 0};
    double out[3];
    // The plane passes through the origin, and a and b need not be perpendicular. Here they span
    // the xy plane, so only the z of P is lost.
    EXPECT_EQ(KxProjectPtOnPlaneOfVecs(P, a, b, out), 0);
    ExpectVec(out, {1, 2, 0});
    const double par[3] = {-2, 0, 0}, zero[3] = {0, 0, 0};
    EXPECT_EQ(KxProjectPtOnPlaneOfVecs(P, a, par, out), 4);
    EXPECT_EQ(KxProjectPtOnPlaneOfVecs(P, zero, b, out), 4);
}

TEST(KxvecMATH, AngleNormalisation)
{
    EXPECT_NEAR(KxAngle0To2Pi(-KxPI / 2), 1.5 * KxPI, kEps);
    EXPECT_NEAR(KxAngle0To2Pi(5 * KxPI), KxPI, 1e-12);
    // The range is half open: a full turn becomes 0, not 2 pi.
    EXPECT_EQ(KxAngle0To2Pi(KxTWO_PI), 0.0);
    EXPECT_EQ(KxAngle0To2Pi(0.5), 0.5);
    // Far values and non-finite ones end, and land in range.
    const double far = KxAngle0To2Pi(-1e9);
    EXPECT_GE(far, 0.0);
    EXPECT_LT(far, KxTWO_PI);
    // So far that adding or taking a turn no longer changes the value: a loop per turn never ends.
    for (double huge : {1e300, -1e300}) {
        const double a = KxAngle0To2Pi(huge);
        EXPECT_GE(a, 0.0);
        EXPECT_LT(a, KxTWO_PI);
        EXPECT_LE(std::fabs(KxAngleNear(0.0, huge)), KxPI);
    }
    EXPECT_TRUE(std::isinf(KxAngle0To2Pi(INFINITY)));
    EXPECT_TRUE(std::isnan(KxAngle0To2Pi(NAN)));

    const double xA[3] = {1, 0, 0}, yA[3] = {0, 1, 0};
    const double mx[3] = {-1, 0, 0}, my[3] = {0, -1, 0};
    EXPECT_NEAR(KxAngleInFrame(xA, yA, mx), KxPI, kEps);
    EXPECT_NEAR(KxAngleInFrame(xA, yA, my), 1.5 * KxPI, kEps);

    EXPECT_NEAR(KxAngleNear(0.1, 6.2), 6.2 - KxTWO_PI, kEps);
    // Half a turn away is a tie between pi and -pi, and the value is kept as given.
    EXPECT_EQ(KxAngleNear(0, KxPI), KxPI);
    // The result may leave the range 0 to 2 pi: it is the second angle shifted by whole turns to
    // lie nearest the first, 0.1 + 6.283 = 6.383 against 6.2.
    EXPECT_NEAR(KxAngleNear(6.2, 0.1), 0.1 + KxTWO_PI, kEps);
    EXPECT_NEAR(KxAngleNear(0, 1e6 * KxTWO_PI + 0.5), 0.5, 1e-6);
}

TEST(KxvecMATH, AngleAboutAxisAndArcSweep)
{
    const double O[3] = {1, 1, 0}, axis[3] = {0, 0, 1}, ref[3] = {1, 0, 0};
    const double P[3] = {1, 0, 7}; // -y from the axis: 3 pi / 2
    EXPECT_NEAR(KxAngleAboutAxis(O, axis, ref, P), 1.5 * KxPI, kEps);

    const double xA[3] = {1, 0, 0}, yA[3] = {0, 1, 0}, C[3] = {0, 0, 0};
    const double A[3] = {0, 1, 0}, B[3] = {1, 0, 0};
    double start = -1;
    // A lies at pi / 2 and B at 0, so the counter-clockwise way is 3 pi / 2 and the clockwise way
    // is -pi / 2. Equal end points give 0 in both directions, not a full turn.
    EXPECT_NEAR(KxArcSweepInFrame(xA, yA, C, A, B, true, &start), 1.5 * KxPI, kEps);
    EXPECT_NEAR(start, KxPI / 2, kEps);
    EXPECT_NEAR(KxArcSweepInFrame(xA, yA, C, A, B, false, &start), -KxPI / 2, kEps);
    EXPECT_EQ(KxArcSweepInFrame(xA, yA, C, A, A, true, &start), 0.0);
    EXPECT_EQ(KxArcSweepInFrame(xA, yA, C, A, A, false, &start), 0.0);
}

TEST(KxvecMATH, AngleInArc)
{
    struct Case {
        double a, b, c, d;
        bool want;
    } cases[] = {
        {0, 1, 2, 1.5, true},         {0, 3, 2, 1.5, false}, {0, 1, 2, 2, false}, // an end
        {0, 1, 2, 0, false},                                                      // the other end
        {0, 3, 2, 3.5, true},                                                     // the long way round
        {5, 6, 1, 0.5, true},                                                     // c < a, arc through 0
        {5, 6, 1, 3, false},          {5, 3, 1, 3, true},                         // c < a, b between c and a
        {-KxPI / 2, 0, 1, 0.5, true}, // negative start raised by a turn
    };
    // The arc runs from a to c by way of b, and d counts only strictly inside it. In {0, 3, 2,
    // 3.5} b = 3 is outside 0 to 2, so the arc goes from 0 down through 2 pi to 2 and contains 3.5
    // but not 1.5.
    for (const auto& c : cases)
        EXPECT_EQ(KxAngleInArcP(c.a, c.b, c.c, c.d), c.want) << c.a << " " << c.b << " " << c.c << " " << c.d;
}

TEST(KxvecMATH, ChordLengthsWithStride)
{
    // Points at x = 0, 1, 3 with a spare value after each (stride 4 doubles).
    const double pts[12] = {0, 0, 0, 99, 1, 0, 0, 99, 3, 0, 0, 99};
    double out[3];
    KxChordLengths(pts, 3, 3, 4 * sizeof(double), out);
    ExpectVec(out, {0, 1, 3});
}

struct TangentCase {
    const char* name;
    std::vector<double> pts;
    int dim;
    std::vector<double> want;
};

TEST(KxvecMATH, PolylineTangents)
{
    const TangentCase cases[] = {
        {"corner", {0, 0, 1, 0, 1, 1}, 2, {1, 0, kS2, kS2, 0, 1}},
        {"single point", {5, 5}, 2, {1, 0}},
        {"all coincident", {1, 2, 3, 1, 2, 3, 1, 2, 3}, 3, {1, 0, 0, 1, 0, 0, 1, 0, 0}},
        {"short first segment", {0, 0, 0, 0, 2, 0, 4, 0}, 2, {1, 0, 1, 0, 1, 0, 1, 0}},
        {"short last segment", {0, 0, 0, 1, 0, 1}, 2, {0, 1, 0, 1, 0, 1}},
        {"unequal weights", {0, 0, 3, 0, 3, 1}, 2, {1, 0, 0, 0, 0, 1}},
        {"all short, short chord", {0, 0, 5e-9, 0, 9.9e-9, 0}, 2, {1, 0, 1, 0, 1, 0}},
        {"all short, long chord", {0, 0, 0, 6e-9, 0, 1.2e-8}, 2, {0, 1, 0, 1, 0, 1}},
        // A reversal whose neighbours cancel takes the outgoing direction.
        {"reversal", {0, 0, 1, 0, 0, 0}, 2, {1, 0, -1, 0, -1, 0}},
    };
    for (const auto& c : cases) {
        const int n = static_cast<int>(c.pts.size()) / c.dim;
        std::vector<double> out(c.pts.size(), 123.0);
        KxPolylineTangents(c.pts.data(), n, c.dim, out.data());
        // The segments are 3 and 1 long, and each direction is weighted by the other segment's
        // length, giving (1/4, 3/4) before normalising: the shorter segment pulls harder. The
        // zeros in want for the middle point are not compared.
        if (std::string(c.name) == "unequal weights") {
            // Middle tangent: (1/4)(1,0)... weights e/(e+c) on B and c/(e+c) on u.
            double w[2] = {1.0 / 4.0 * 1.0, 3.0 / 4.0 * 1.0};
            const double len = std::hypot(w[0], w[1]);
            EXPECT_NEAR(out[2], w[0] / len, kEps) << c.name;
            EXPECT_NEAR(out[3], w[1] / len, kEps) << c.name;
            EXPECT_NEAR(out[0], 1, kEps);
            EXPECT_NEAR(out[5], 1, kEps);
            continue;
        }
        ASSERT_GE(out.size(), c.want.size());
        for (size_t i = 0; i < c.want.size(); ++i)
            EXPECT_NEAR(out[i], c.want[i], 1e-9) << c.name << " " << i;
    }
}

TEST(KxvecMATH, PolylineTangentsWaitingPointsTakeNextLongSegment)
{
    // Two short segments at the start, then a long one along y.
    const double pts[] = {0, 0, 1e-9, 0, 2e-9, 0, 2e-9, 1};
    double out[8];
    // The first three points wait until the segment of length 1 supplies the direction y;
    // following the 1e-9 steps would give x instead.
    KxPolylineTangents(pts, 4, 2, out);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(out[2 * i], 0, 1e-9) << i;
        EXPECT_NEAR(out[2 * i + 1], 1, 1e-9) << i;
    }
}

TEST(KxintervalREC, UnionMergesOverlapsAndLeavesEmptySlots)
{
    KxintervalARRAY a;
    KxAddIntervalUnion(a, 0, 1);
    KxAddIntervalUnion(a, 2, 3);
    ASSERT_EQ(a.Count(), 2);
    KxAddIntervalUnion(a, 0.5, 2.5);
    // The merged interval stays in the first slot and the other slot is emptied, so the count does
    // not shrink.
    ASSERT_EQ(a.Count(), 2);
    EXPECT_EQ(a[0].lo, 0);
    EXPECT_EQ(a[0].hi, 3);
    EXPECT_TRUE(a[1].EmptyP());
    // With the bounds reversed like this, taking min and max against a finite interval yields that
    // interval, with no special case for empty slots.
    EXPECT_EQ(a[1].lo, DBL_MAX);
    EXPECT_EQ(a[1].hi, -DBL_MAX);

    KxintervalARRAY b;
    KxAddIntervalUnion(b, 0, 1);
    KxAddIntervalUnion(b, 1, 2); // touching ends merge
    ASSERT_EQ(b.Count(), 1);
    EXPECT_EQ(b[0].lo, 0);
    EXPECT_EQ(b[0].hi, 2);
    KxAddIntervalUnion(b, 5, 6);
    EXPECT_EQ(b.Count(), 2);
}

TEST(KxintervalREC, OneAddMergesSeveral)
{
    KxintervalARRAY a;
    KxAddIntervalUnion(a, 0, 1);
    KxAddIntervalUnion(a, 2, 3);
    KxAddIntervalUnion(a, 4, 5);
    // This interval meets all three stored ones, so slot 0 becomes min(0, 0.5) to max(5, 4.5).
    KxAddIntervalUnion(a, 0.5, 4.5);
    ASSERT_EQ(a.Count(), 3);
    EXPECT_EQ(a[0].lo, 0);
    EXPECT_EQ(a[0].hi, 5);
    EXPECT_TRUE(a[1].EmptyP());
    EXPECT_TRUE(a[2].EmptyP());
    // Empty slots are skipped by later additions.
    KxAddIntervalUnion(a, 7, 8);
    // The new interval is appended at index 3; the emptied slots 1 and 2 are not reused.
    EXPECT_EQ(a.Count(), 4);
    EXPECT_EQ(a[3].lo, 7);
}

TEST(KxintervalREC, GrowFillsEmptyIntervals)
{
    KxintervalARRAY a;
    KxGrowIntervalArray(a, 0);
    EXPECT_EQ(a.Capacity(), 1);
    EXPECT_EQ(a.GrowStep(), 2);
    // The request for 5 replaces the current step of 2, so the capacity is 1 + 5 = 6, while the
    // step still doubles to 4.
    KxGrowIntervalArray(a, 5);
    EXPECT_EQ(a.Capacity(), 6);
    EXPECT_EQ(a.GrowStep(), 4);
    a.SetCount(6);
    for (const auto& iv : a)
        EXPECT_TRUE(iv.EmptyP());
}

} // namespace
