/*
 * Builds coordinate frames from axes, from a normal and from a facet, then turns, flips, compares
 * and stores them. A frame is an origin followed by its x, y and z axes, and the constructors
 * differ in whether they return unit axes. The predicates have their own tolerances or take one as
 * an argument, so several tests place values just inside and just outside a limit. The file form
 * is checked both as raw bytes and by reading it back.
 */
#include "foundation/KxframeREC.h"

#include "foundation/KxbinSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"

#include <gtest/gtest.h>

#include "foundation/tests/KxtestSUPPORT.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

namespace
{

// The identity frame, used as the starting value and as the yardstick for unchanged results.
const KxframeREC kModel{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

TEST(KxframeREC, FromAxesLeavesYUnnormalised)
{
    KxframeREC f;
    const double o[3] = {1, 2, 3}, z[3] = {0, 0, 2}, x[3] = {3, 0, 0};
    // y is z cross x with the lengths kept: (0, 0, 2) x (3, 0, 0) = (0, 6, 0). Unit axes need the
    // separate call to KxFrameOrthonormalize() below, which returns 0 on success.
    KxFrameFromAxes(f, o, z, x);
    ExpectVec(f.origin, {1, 2, 3});
    ExpectVec(f.xAxis, {3, 0, 0});
    ExpectVec(f.yAxis, {0, 6, 0});
    ExpectVec(f.zAxis, {0, 0, 2});
    EXPECT_EQ(KxFrameOrthonormalize(f), 0);
    ExpectVec(f.xAxis, {1, 0, 0});
    ExpectVec(f.yAxis, {0, 1, 0});
    ExpectVec(f.zAxis, {0, 0, 1});
    EXPECT_TRUE(KxFrameRightHandedP(f));
}

TEST(KxframeREC, FromOriginZ)
{
    KxframeREC f;
    const double o[3] = {5, 0, 0}, z[3] = {0, 0, 3};
    ASSERT_EQ(KxFrameFromOriginZ(f, o, z), 0);
    ExpectVec(f.zAxis, {0, 0, 1});
    // With z straight up the chosen x is -x of the model, and y = z cross x is then (0, -1, 0).
    ExpectVec(f.xAxis, {-1, 0, 0});
    ExpectVec(f.yAxis, {0, -1, 0});
    EXPECT_TRUE(KxFrameRightHandedP(f));
    const double zero[3] = {0, 0, 0};
    // A zero vector gives no direction for z, which is reported as 4 instead of 0.
    EXPECT_EQ(KxFrameFromOriginZ(f, o, zero), 4);
}

TEST(KxframeREC, FromFacet)
{
    // Corners (1,1,0), (3,1,0), (1,2,0), unused fourth, normal +z.
    const double facet[15] = {1, 1, 0, 3, 1, 0, 1, 2, 0, DBL_MAX, 0, 0, 0, 0, 1};
    KxframeREC f;
    // x runs from the first corner to the second, (2, 0, 0), scaled to length 1; the last three
    // doubles of the facet give z.
    KxFrameFromFacet(f, facet);
    ExpectVec(f.origin, {1, 1, 0});
    ExpectVec(f.xAxis, {1, 0, 0});
    ExpectVec(f.yAxis, {0, 1, 0});
    ExpectVec(f.zAxis, {0, 0, 1});
}

TEST(KxframeREC, RotateAndFlip)
{
    KxframeREC f = kModel;
    KxFrameRotateAboutZ(f, KxPI / 4, 2);
    ExpectVec(f.xAxis, {kS2, kS2, 0});
    ExpectVec(f.yAxis, {-kS2, kS2, 0});
    KxframeREC g = kModel;
    // With 0 or 1 as the last argument the frame must stay exactly as it was, hence the comparison
    // with tolerance 0.
    KxFrameRotateAboutZ(g, 1.0, 0);
    KxFrameRotateAboutZ(g, 1.0, 1);
    EXPECT_TRUE(KxFramesEqualP(g, kModel, 0));

    struct Case {
        int axis;
        bool rightHanded;
    } cases[] = {{0, false}, {1, false}, {2, false}, {3, true}, {-1, true}};
    // Turning one axis round makes the frame left-handed. The axis numbers 3 and -1 are out of
    // range and change nothing.
    for (const auto& c : cases) {
        KxframeREC h = kModel;
        KxFrameFlipAxis(h, c.axis);
        EXPECT_EQ(KxFrameRightHandedP(h), c.rightHanded) << c.axis;
        EXPECT_EQ(KxFramesEqualP(h, kModel, 0), c.rightHanded) << c.axis;
    }
}

TEST(KxframeREC, Predicates)
{
    EXPECT_TRUE(KxFrameIdentityP(kModel));
    KxframeREC f = kModel;
    f.origin[0] = 0.9e-5; // squared below 1e-10
    EXPECT_TRUE(KxFrameIdentityP(f));
    // Squared this is 4e-10, above the limit. The axes-only test still passes, since it does not
    // look at the origin.
    f.origin[0] = 2e-5;
    EXPECT_FALSE(KxFrameIdentityP(f));
    EXPECT_TRUE(KxFrameAxesIdentityP(f));
    f.yAxis[2] = 1e-4;
    EXPECT_FALSE(KxFrameAxesIdentityP(f));

    KxframeREC a = kModel, b = kModel;
    b.zAxis[1] = 0.01;
    // The tolerance is inclusive: a difference of 0.01 passes at 0.01 and fails at 0.009.
    EXPECT_TRUE(KxFramesEqualP(a, b, 0.01));
    EXPECT_FALSE(KxFramesEqualP(a, b, 0.009));

    // Left-handed: z = -(x cross y).
    KxframeREC left = kModel;
    left.zAxis[2] = -1;
    EXPECT_FALSE(KxFrameRightHandedP(left));
    // Not unit.
    KxframeREC big = kModel;
    big.zAxis[2] = 1.001;
    EXPECT_FALSE(KxFrameRightHandedP(big));
    // z tilted from x cross y by more than the angular tolerance.
    KxframeREC tilt = kModel;
    const double a1 = 0.05;
    // Sine and cosine keep z at unit length, so the angle alone decides: 0.05 radians is too much,
    // 0.01 is accepted.
    tilt.zAxis[0] = std::sin(a1);
    tilt.zAxis[2] = std::cos(a1);
    EXPECT_FALSE(KxFrameRightHandedP(tilt));
    tilt.zAxis[0] = std::sin(0.01);
    tilt.zAxis[2] = std::cos(0.01);
    EXPECT_TRUE(KxFrameRightHandedP(tilt));
}

TEST(KxframeREC, FileFormRoundTrip)
{
    const KxframeREC f{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
    std::vector<std::byte> bytes;
    KxbinWRITER w(bytes);
    ASSERT_TRUE(KxWriteFrame(f, w));
    ASSERT_EQ(bytes.size(), 96u);
    for (int i = 0; i < 12; ++i) {
        double v;
        std::memcpy(&v, bytes.data() + 8 * i, 8);
        // The numbers 1 to 12 run in file order, so a swapped axis or coordinate would show up.
        EXPECT_EQ(v, i + 1);
    }
    KxframeREC g = kModel;
    KxbinREADER r(bytes);
    ASSERT_TRUE(KxReadFrame(g, r));
    EXPECT_TRUE(KxFramesEqualP(f, g, 0));

    KxframeREC h = kModel;
    // One byte short of 96: eleven doubles are complete, yet the target frame must not be partly
    // overwritten.
    KxbinREADER shortR(bytes.data(), 95);
    EXPECT_FALSE(KxReadFrame(h, shortR));
    EXPECT_TRUE(KxFramesEqualP(h, kModel, 0));
}

} // namespace

TEST(KxframeREC, ValidFramesAreOrthonormalAndRightHanded)
{
    struct Case {
        const char* name;
        KxframeREC f;
        // Each false case breaks one rule. The NAN sits in the origin while the axes are good, so
        // the origin is checked too.
        bool valid;
    } cases[] = {
        {"identity", {{1, 2, 3}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, true},
        {"left-handed", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}}, false},
        {"sheared y", {{0, 0, 0}, {1, 0, 0}, {0.1, 1, 0}, {0, 0, 1}}, false},
        {"long z", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1.001}}, false},
        {"not finite", {{NAN, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KxFrameValidP(c.f), c.valid) << c.name;
}
