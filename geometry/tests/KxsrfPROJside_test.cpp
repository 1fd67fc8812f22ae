// Closest points that lie on a side or at a corner of a bounded surface: targets
// beyond every side and corner of a cylinder, a cone and a bicubic patch, with
// closed-form answers, through the global search, the refinement from a start
// next to the answer and from a far start, and the list of local closest points.
#include "geometry/KxsrfPROJECT.h"

#include "geometry/tests/KxprojTestSrf.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxbasicARRAY.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{

using namespace kxprojtest;

struct SideCase {
    std::string name;
    std::function<KxgeomBSPLsrf*()> make;
    std::vector<std::array<double, 6>> targets; // target, closed-form foot
};

// Cylinder of radius 1, z from 0 to 2: the foot lies on the circle of the target's
// angle, at the target's height clamped to [0, 2].
std::vector<std::array<double, 6>> CylinderTargets()
{
    std::vector<std::array<double, 6>> t;
    // The reported case first: beyond the bottom, the answer (0.75986, -0.65009, 0).
    const double P[3] = {1.91778, -1.64072, -0.413054};
    const double a0 = std::atan2(P[1], P[0]);
    t.push_back({P[0], P[1], P[2], std::cos(a0), std::sin(a0), 0});
    for (const double a : {0.0, 0.02, -0.02, -0.7077, 1.3, 2.5, 3.14159, 3.9, 5.5, 6.26})
        for (const double r : {0.4, 2.5})
            for (const double z : {-0.41, -3.0, 2.6, 4.5})
                t.push_back(
                    {r * std::cos(a), r * std::sin(a), z, std::cos(a), std::sin(a), std::clamp(z, 0.0, 2.0)});
    return t;
}

// Cone with its apex at the origin, radius = z up to 1: in the target's half-plane
// the foot on the generator is s (1, 1) with s = (r + z) / 2 clamped to [0, 1].
std::vector<std::array<double, 6>> ConeTargets()
{
    std::vector<std::array<double, 6>> t;
    for (const double a : {0.0, 0.03, -0.03, 0.9, 2.2, 3.14159, 4.4, 5.8})
        for (const auto& rz : {std::array<double, 2>{0.3, 2.0},
                               {1.5, 1.2},
                               {3.0, 0.5},
                               {1.2, 3.0},
                               {2.5, -0.2},
                               {1.0, 0.2},
                               {0.2, -1.0}}) {
            const double s = std::clamp(0.5 * (rz[0] + rz[1]), 0.0, 1.0);
            t.push_back(
                {rz[0] * std::cos(a), rz[0] * std::sin(a), rz[1], s * std::cos(a), s * std::sin(a), s});
        }
    return t;
}

// The trough z = x^2 (bicubic): beyond each side, each corner and over the inside.
std::vector<std::array<double, 6>> TroughTargets()
{
    std::vector<std::array<double, 6>> t;
    for (const double px : {-1.8, -1.05, -0.4, 0.3, 0.97, 1.6})
        for (const double py : {-0.7, -0.02, 0.9, 2.03, 2.5})
            for (const double pz : {-0.5, 0.2, 0.45}) {
                const double P[3] = {px, py, pz};
                double f[3];
                TroughFoot(P, f);
                t.push_back({px, py, pz, f[0], f[1], f[2]});
            }
    return t;
}

std::vector<SideCase> Cases()
{
    return {{"Cylinder", [] { return Cylinder(1, 0, 2); }, CylinderTargets()},
            {"Cone", [] { return Cone(1); }, ConeTargets()},
            {"BicubicTrough", [] { return Trough(); }, TroughTargets()}};
}

class SrfSideProjection : public ::testing::TestWithParam<SideCase>
{
};

std::string Where(const std::array<double, 6>& c)
{
    return "target (" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) +
           ")";
}

void ExpectFoot(const std::array<double, 6>& c, const double* pt, double dist, const std::string& how)
{
    const double want = std::sqrt(KxSqrDistance(c.data(), c.data() + 3, 3));
    EXPECT_NEAR(dist, want, 1e-7) << how << " " << Where(c);
    EXPECT_LT(std::sqrt(KxSqrDistance(pt, c.data() + 3, 3)), 1e-6) << how << " " << Where(c);
}

TEST_P(SrfSideProjection, EveryProjectionFindsTheClosedFormFoot)
{
    const SideCase& sc = GetParam();
    KxrPTR<KxgeomBSPLsrf> srf(sc.make());
    Kxtolerances tol;
    const KxtolCOMPACCscope fine(tol, 1e-9); // positions to well below the default point tolerance
    for (const auto& c : sc.targets) {
        const double* P = c.data();
        double uv[2], pt[3], dist = 0;
        ASSERT_EQ(KxProjectPtToSrf(*srf, P, uv, pt, dist, tol), 0) << Where(c);
        ExpectFoot(c, pt, dist, "global");
        double S[3];
        srf->EvalDerivs(uv[0], uv[1], 0, S, nullptr, false);
        EXPECT_LT(std::sqrt(KxSqrDistance(S, pt, 3)), 1e-7) << Where(c);

        // From a start next to the answer (the foot's own parameters moved a little).
        double fuv[2], fpt[3], fd = 0;
        ASSERT_EQ(KxProjectPtToSrf(*srf, c.data() + 3, fuv, fpt, fd, tol), 0);
        for (const double du : {-0.03, 0.03})
            for (const double dv : {-0.03, 0.03}) {
                double s[2] = {std::clamp(fuv[0] + du, srf->RangeStart(0), srf->RangeEnd(0)),
                               std::clamp(fuv[1] + dv, srf->RangeStart(1), srf->RangeEnd(1))};
                double spt[3], sd = DBL_MAX;
                ASSERT_EQ(KxProjectPtToSrfFrom(*srf, P, s, spt, sd, tol), 0) << Where(c);
                ExpectFoot(c, spt, sd, "near start");
            }
        // From far starts with the distance the caller has: a local result that
        // does not beat it gives way to the global search. (Without wrap, a run
        // that stops on a seam stands: the caller keeps its side of the seam.)
        for (const double fu : {0.0, 0.5}) {
            double s[2] = {srf->RangeStart(0) + fu * (srf->RangeEnd(0) - srf->RangeStart(0)),
                           0.5 * (srf->RangeStart(1) + srf->RangeEnd(1))};
            double spt[3], sd = dist + 1e-6;
            ASSERT_EQ(KxProjectPtToSrfFrom(*srf, P, s, spt, sd, tol, {.wrap = 1}), 0) << Where(c);
            ExpectFoot(c, spt, sd, "far start");
        }
        // The list of local closest points begins with the answer.
        KxtupleARRAY all(3);
        ASSERT_EQ(KxProjectPtToSrfAll(*srf, P, tol, nullptr, all), 0) << Where(c);
        ASSERT_GE(all.TupleCount(), 1);
        const double* first = all.TupleAt(0);
        srf->EvalDerivs(first[0], first[1], 0, S, nullptr, false);
        ExpectFoot(c, S, first[2], "all");
    }
    EXPECT_EQ(tol.SizeStack.Count(), 0);
    EXPECT_EQ(tol.ParamRangeStack.Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(BeyondSides, SrfSideProjection, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

} // namespace
