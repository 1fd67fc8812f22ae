// Areas of whole surfaces against their closed forms, moved and scaled.
#include "geometry/KxsrfAREA.h"

#include "foundation/KxviewMATRIX.h"
#include "foundation/Kxtolerances.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/tests/KxprojTestSrf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

namespace
{

using namespace kxprojtest;

struct AreaCASE {
    const char* name;
    std::function<KxrPTR<KxgeomBSPLsrf>()> make;
    double area;
};

KxrPTR<KxgeomBSPLsrf> Patch()
{
    // A bilinear net of a 3 x 2 rectangle in the plane z = x (sheared): area 3 sqrt(2) x 2.
    const double net[12] = {0, 0, 0, 3, 0, 3, 0, 2, 0, 3, 2, 3};
    return KxBsplBilinearGrid(net, 2, 2, false);
}

KxrPTR<KxgeomBSPLsrf> Twisted()
{
    // The hyperbolic paraboloid z = xy over [0, 1]^2.
    const double net[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 1};
    return KxBsplBilinearGrid(net, 2, 2, false);
}

const double kPi = std::numbers::pi;
// ∫∫ sqrt(1 + x² + y²) over the unit square.
const double kTwistedArea = 1.280789275273195;

const AreaCASE kCases[] = {
    {"plane patch", Patch, 6.0 * std::sqrt(2.0)},
    {"hyperbolic paraboloid", Twisted, kTwistedArea},
    {"cylinder r 2, z 1 to 4", [] { return KxrPTR<KxgeomBSPLsrf>(Cylinder(2.0, 1.0, 4.0)); },
     2 * kPi * 2.0 * 3.0},
    {"sphere r 1.5", [] { return KxrPTR<KxgeomBSPLsrf>(Sphere(1.5)); }, 4 * kPi * 1.5 * 1.5},
    {"cone, apex to r 2", [] { return KxrPTR<KxgeomBSPLsrf>(Cone(2.0)); }, kPi * 2.0 * std::sqrt(8.0)},
    {"torus R 3, r 1", [] { return KxrPTR<KxgeomBSPLsrf>(Torus(3.0, 1.0)); }, 4 * kPi* kPi * 3.0 * 1.0},
};

TEST(KxsrfAREA, MatchesClosedForms)
{
    const Kxtolerances tol;
    for (const AreaCASE& c : kCases) {
        SCOPED_TRACE(c.name);
        const KxrPTR<KxgeomBSPLsrf> s = c.make();
        EXPECT_NEAR(KxSrfArea(*s, nullptr, tol), c.area, 1e-6 * c.area);
    }
}

TEST(KxsrfAREA, TransformMovesACopy)
{
    const Kxtolerances tol;
    const double P[3] = {1, -2, 0.5}, axis[3] = {0, std::sqrt(0.5), std::sqrt(0.5)};
    const KxviewMATRIX turn(P, axis, 0.7);
    const KxviewMATRIX twice(KxSCALE, 2.0, 2.0, 2.0);
    for (const AreaCASE& c : kCases) {
        SCOPED_TRACE(c.name);
        const KxrPTR<KxgeomBSPLsrf> s = c.make();
        const KxgeomBOX before = s->GetCtlptBox();
        EXPECT_NEAR(KxSrfArea(*s, &turn, tol), c.area, 1e-6 * c.area);
        EXPECT_NEAR(KxSrfArea(*s, &twice, tol), 4.0 * c.area, 4e-6 * c.area);
        const KxgeomBOX after = s->GetCtlptBox();
        for (int i = 0; i < 3; ++i) // the surface given stays where it was
            EXPECT_EQ(before.max[i], after.max[i]);
    }
}

} // namespace
