// Curve points with the tangent perpendicular or parallel to a direction.
#include "geometry/KxcrvTANDIR.h"

#include "KxanalyTestCurves.h"
#include "foundation/Kxtolerances.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{

enum class Kind { Perp, Par, High };

// One search from the parameter start with the direction D. The point x, y is compared only when
// found is true, so cases that expect no result leave it at 0.
struct DirCase {
    const char* name;
    std::function<KxgeomBSPLcrv*()> make;
    double D[3];
    double start;
    Kind kind;
    bool found;
    double x, y; // the point expected when found
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name. Without
// it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const DirCase& c, std::ostream* os)
{
    *os << c.name;
}

class KxCrvTanDirTable : public ::testing::TestWithParam<DirCase>
{
};

// Parts of the ellipse answers. On x^2/4 + y^2 = 1 the extreme along (1, 1) is (4, 1) / sqrt(5),
// which is (2 * kS5, kS1). The tangent is parallel to (1, 1) where x = -4y, giving (-4, 1) /
// sqrt(5) on the upper half.
const double kS5 = 2.0 / std::sqrt(5.0), kS1 = 1.0 / std::sqrt(5.0);

// Cubic Bezier (0,0) (1,1) (2,-2) (3,3): y = 3t - 12t^2 + 12t^3, a maximum at
// t = 1/6 (y = 2/9), a minimum at t = 1/2 (y = 0), the end at y = 3.
KxgeomBSPLcrv* Wave()
{
    // The control points are evenly spaced in x, so x = 3t and the maximum at t = 1/6 is the point
    // (0.5, 2/9).
    return kxtest::MakeCrv(3, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 1, 1, 2, -2, 3, 3}, true, true);
}

TEST_P(KxCrvTanDirTable, Point)
{
    const DirCase& c = GetParam();
    KxrPTR<KxgeomBSPLcrv> crv(c.make());
    Kxtolerances tol;
    tol.PushSize(1.0);
    tol.PushParamRange(1.0);
    // Exact points: a relative accuracy well below the default 8e-5.
    KxtolCOMPACCscope accuracy(tol, 1e-10);
    // Counted after the pushes above, so that the comparison after the search shows whether it
    // left both stacks as deep as it found them.
    const int sizes = tol.SizeStack.Count(), ranges = tol.ParamRangeStack.Count();
    double t = c.start, m = -1;
    bool ok = false;
    switch (c.kind) {
    case Kind::Perp:
        ok = KxCrvPtTanPerpToDir(*crv, t, c.D, m, tol);
        break;
    case Kind::Par:
        ok = KxCrvPtTanParToDir(*crv, t, c.D, m, tol);
        break;
    case Kind::High:
        ok = KxCrvHighPtInDir(*crv, t, c.D, m, tol);
        break;
    }
    // These checks come before the early return, so a search that finds nothing must also leave
    // the stacks balanced.
    EXPECT_EQ(tol.SizeStack.Count(), sizes);
    EXPECT_EQ(tol.ParamRangeStack.Count(), ranges);
    ASSERT_EQ(ok, c.found);
    if (!ok)
        return;
    double P[3];
    kxtest::PointAt(*crv, t, P);
    // A parallel point converges to a cosine within the parallel tolerance 2e-7.
    const double near = c.kind == Kind::Par ? 1e-3 : 1e-6;
    EXPECT_NEAR(P[0], c.x, near);
    EXPECT_NEAR(P[1], c.y, near);
    if (c.kind == Kind::Perp) {
        EXPECT_LT(m, 1e-6);
    }
    if (c.kind == Kind::Par) {
        // A cosine of 1 - 2e-7 still allows an angle of sqrt(4e-7), about 6.3e-4 rad. The position
        // error grows with that angle itself, which is why parallel points are compared at 1e-3
        // and not at 1e-6.
        EXPECT_GT(m, 1 - 2e-7);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KxCrvTanDirTable,
    ::testing::Values(DirCase{"CircleExtremeRight",
                              [] { return kxtest::Circle2D(1); },
                              {1, 0, 0},
                              0.05,
                              Kind::Perp,
                              true,
                              1,
                              0},
                      DirCase{"CircleExtremeAcrossSeam",
                              [] { return kxtest::Circle2D(1); },
                              {1, 0, 0},
                              0.97,
                              Kind::Perp,
                              true,
                              1,
                              0},
                      DirCase{"CircleExtremeLeft",
                              [] { return kxtest::Circle2D(1); },
                              {-2, 0, 0},
                              0.45,
                              Kind::Perp,
                              true,
                              -1,
                              0},
                      DirCase{"CircleTangentParallelTop",
                              [] { return kxtest::Circle2D(2, 1, 1); },
                              {1, 0, 0},
                              0.2,
                              Kind::Par,
                              true,
                              1,
                              3},
                      DirCase{"EllipseExtremeDiagonal",
                              [] { return kxtest::Ellipse2D(2, 1); },
                              {1, 1, 0},
                              0.05,
                              Kind::Perp,
                              true,
                              2 * kS5,
                              kS1},
                      DirCase{"EllipseTangentDiagonal",
                              [] { return kxtest::Ellipse2D(2, 1); },
                              {1, 1, 0},
                              0.4,
                              Kind::Par,
                              true,
                              -2 * kS5,
                              kS1},
                      DirCase{"LinePerpendicularStands",
                              [] {
                                  // Every point of this line has its tangent perpendicular to D,
                                  // so the search must stay at its start: t = 0.5 is (0, 2).
                                  return kxtest::Polyline2D({0, 0, 0, 4});
                              },
                              {1, 0, 0},
                              0.5,
                              Kind::Perp,
                              true,
                              0,
                              2},
                      DirCase{"HigherEndWins", Wave, {0, 1, 0}, 0.9, Kind::High, true, 3, 3},
                      DirCase{
                          "InteriorMaximumNearLowEnd", Wave, {0, 1, 0}, 0.15, Kind::High, true, 0.5, 2.0 / 9},
                      DirCase{"StartAboveNearbyMinimum", Wave, {0, 1, 0}, 0.42, Kind::High, false, 0, 0},
                      DirCase{"ZeroDirectionRefused",
                              [] { return kxtest::Circle2D(1); },
                              {0, 0, 0},
                              0.1,
                              Kind::Perp,
                              false,
                              0,
                              0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
