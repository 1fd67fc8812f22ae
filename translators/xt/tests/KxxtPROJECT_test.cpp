// Projection onto the analytic surfaces of a transmit file: near and far foot points by the
// distance hint, points on the surface, a cone's other nappe, the torus's candidates, and every
// answer's foot being the surface's point at the answer's parameters.
#include <gtest/gtest.h>

#include "translators/xt/KxxtPROJECT.h"

#include <cmath>
#include <string>

namespace
{

constexpr double kPi = 3.14159265358979323846;

// Places the surface at the origin with z as its axis and u = 0 along +x, so the expected values
// can be worked out by hand. The half angle is stored as its sine and cosine; it is the last
// argument, so a cone passes 0 for the minor radius first, as in Form(52, 1, 0, kPi / 4).
KxxtANALYform Form(int code, double radius = 0.0, double minor = 0.0, double halfAngle = 0.0)
{
    KxxtANALYform f;
    f.code = code;
    f.origin = {0, 0, 0};
    f.axis = {0, 0, 1};
    f.xAxis = {1, 0, 0};
    f.radius = radius;
    f.minorRadius = minor;
    f.sinHalfAngle = std::sin(halfAngle);
    f.cosHalfAngle = std::cos(halfAngle);
    return f;
}

struct CASE {
    const char* name;
    KxxtANALYform form;
    KxxtVEC point;
    double hint;
    // NAN skips this check too; the general checks on foot and normal still run.
    double dist; // expected signed distance
    double u;    // expected u (NAN: not checked)
};

TEST(KxxtPROJECT, HintChoosesTheSideAndTheFootIsTheSurfacePoint)
{
    const double none = kXtNoDistanceHint;
    // Take the cylinder of radius 10 and the point {0, 2, 0}: the walls at y = 10 and y = -10 lie
    // 8 and 12 away, both negative because the point is inside. Hint 8 picks -8, 12 picks -12, and
    // 10, midway, picks -12. For the ring torus 5, 1 and x = 5.5 the tube's outer wall at x = 6
    // gives -0.5; the wall at x = -4 has its normal towards the axis, which gives +9.5.
    const CASE cases[] = {
        {"plane, no hint", Form(50), {2, 3, 4}, none, 4, 2},
        {"plane ignores a negative hint", Form(50), {2, 3, 4}, -1, 4, 2},
        {"plane ignores a large hint", Form(50), {2, 3, 4}, 100, 4, 2},
        {"cylinder outside, no hint", Form(51, 1), {3, 0, 5}, none, 2, 0},
        {"cylinder outside, positive hint", Form(51, 1), {3, 0, 5}, 1, 2, 0},
        {"cylinder outside, negative hint: far side", Form(51, 1), {3, 0, 5}, -1, -4, kPi},
        {"cylinder inside, hint near the near side", Form(51, 10), {0, 2, 0}, 8, -8, kPi / 2},
        {"cylinder inside, hint near the far side", Form(51, 10), {0, 2, 0}, 12, -12, 1.5 * kPi},
        {"cylinder inside, tie goes to the far side", Form(51, 10), {0, 2, 0}, 10, -12, 1.5 * kPi},
        {"point on a cylinder counts as outside", Form(51, 5), {5, 0, 0}, -1, -10, kPi},
        {"point on a sphere counts as inside", Form(53, 5), {5, 0, 0}, -1, 0, 0},
        {"sphere outside, negative hint: far side", Form(53, 1), {0, 3, 0}, -1, -4, 1.5 * kPi},
        {"far side u passes pi unreduced", Form(51, 1), {-3, 1e-3, 0}, -1, NAN, NAN},
        {"torus without hint inside the tube: A1", Form(54, 5, 1), {5.5, 0, 0}, none, -0.5, 0},
        {"ring torus inside the tube, positive hint: B1", Form(54, 5, 1), {5.5, 0, 0}, 1, 9.5, kPi},
        {"ring torus outside, negative hint far: B2", Form(54, 5, 1), {7, 0, 0}, -13, -13, kPi},
        {"torus crossing its axis, outside", Form(54, 1, 2), {0, 0, 5}, none, NAN, NAN},
        {"cone outside, near generator", Form(52, 1, 0, kPi / 4), {3, 0, 1}, none, NAN, 0},
        {"cone beyond the apex: the other nappe", Form(52, 1, 0, kPi / 4), {0.5, 0, -3}, none, NAN, 0},
        {"cone inside, far hint", Form(52, 1, 0, kPi / 4), {0.5, 0, 1}, -5, NAN, kPi},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // dist goes in as the hint and comes back as the signed distance, so it has to be set
        // afresh for each case.
        double uv[2], foot[3], normal[3], dist = c.hint;
        ASSERT_TRUE(KxXtProjectPt(c.form, c.point.data(), uv, foot, normal, dist));
        if (!std::isnan(c.dist))
            EXPECT_NEAR(dist, c.dist, 1e-9);
        if (!std::isnan(c.u))
            EXPECT_NEAR(uv[0], c.u, 1e-9);
        // The foot is the surface's point at the parameters given, the normal a unit vector and
        // the distance measured along it.
        double at[3];
        KxXtAnalyFormEval(c.form, uv, at);
        double along = 0, length = 0;
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(at[k], foot[k], 1e-9) << k;
            // Adds up the dot product of (point - foot) with the normal. It equals dist only if
            // the foot, the normal's direction and the sign of the distance all agree.
            along += (c.point[static_cast<size_t>(k)] - foot[k]) * normal[k];
            length += normal[k] * normal[k];
        }
        EXPECT_NEAR(length, 1.0, 1e-12);
        EXPECT_NEAR(along, dist, 1e-9);
    }
}

TEST(KxxtPROJECT, FarSideAngleIsNotWrapped)
{
    double uv[2], foot[3], normal[3], dist = -1;
    ASSERT_TRUE(KxXtProjectPt(Form(51, 1), KxxtVEC{-3, 1e-3, 0}.data(), uv, foot, normal, dist));
    // The near foot has an angle just below pi, about pi - 0.00033. The far foot adds pi to it,
    // giving just below 2 * pi; reduced to the range around 0 it would be a small negative angle.
    EXPECT_GT(uv[0], kPi);
    EXPECT_LT(uv[0], 2 * kPi);
    EXPECT_NEAR(dist, -(std::hypot(3.0, 1e-3) + 1), 1e-9);
}

TEST(KxxtPROJECT, ConePointBeyondTheApexLandsOnTheOtherNappe)
{
    // Radius 1 at the origin growing along +z at 45 degrees: the apex is at z = -1.
    double uv[2], foot[3], normal[3], dist = kXtNoDistanceHint;
    ASSERT_TRUE(KxXtProjectPt(Form(52, 1, 0, kPi / 4), KxxtVEC{0.5, 0, -3}.data(), uv, foot, normal, dist));
    EXPECT_LT(uv[1], -1.0);  // past the apex
    EXPECT_LT(foot[0], 0.0); // the radial coordinate changed sign
    // In the plane of radius and z the generator through (1, 0) runs along (1, 1). The point (0.5,
    // -3) is (-0.5, -3) from there, so the projection moves by (-0.5 - 3) / 2 = -1.75 in both:
    // radius 1 - 1.75 = -0.75, z = -1.75.
    EXPECT_NEAR(foot[0], -0.75, 1e-9);
    EXPECT_NEAR(foot[2], -1.75, 1e-9);
}

TEST(KxxtPROJECT, PointOnTheAxisTakesTheXAxis)
{
    // On the axis the radial part of the point is zero and gives no direction. Each kind must
    // still answer with finite numbers and u = 0, rather than divide by that zero length.
    for (const KxxtANALYform& f : {Form(51, 2), Form(53, 2), Form(54, 3, 1), Form(52, 1, 0, 0.3)}) {
        SCOPED_TRACE(f.code);
        double uv[2], foot[3], normal[3], dist = kXtNoDistanceHint;
        ASSERT_TRUE(KxXtProjectPt(f, KxxtVEC{0, 0, 0.5}.data(), uv, foot, normal, dist));
        for (double x : {uv[0], uv[1], foot[0], foot[1], foot[2], normal[0], normal[1], normal[2], dist})
            EXPECT_TRUE(std::isfinite(x));
        EXPECT_NEAR(uv[0], 0.0, 1e-12);
    }
}

TEST(KxxtPROJECT, OtherKindsAreRefused)
{
    KxxtANALYform f = Form(124);
    double uv[2], foot[3], normal[3], dist = kXtNoDistanceHint;
    // Only the return value is checked; the output arrays hold nothing to rely on after a refusal.
    EXPECT_FALSE(KxXtProjectPt(f, KxxtVEC{1, 2, 3}.data(), uv, foot, normal, dist));
}

} // namespace
