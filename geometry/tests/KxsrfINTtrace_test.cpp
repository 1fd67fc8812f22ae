#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxsrfINTtrace.h"
#include "geometry/KxsrfPROJECT.h"
#include "geometry/tests/KxprojTestSrf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace
{

// The lists seeded with the start point, tangent and its parameters on both surfaces.
KxsrfTRACE Seed(const KxgeomBSPLsrf& a, const KxgeomBSPLsrf& b, const double* p, const double* t,
                Kxtolerances& tol)
{
    KxsrfTRACE tr;
    double uv[2], foot[3], dist = DBL_MAX;
    tr.points.assign(p, p + 3);
    tr.tangents.assign(t, t + 3);
    EXPECT_EQ(KxProjectPtToSrf(a, p, uv, foot, dist, tol), 0);
    tr.uv1.assign(uv, uv + 2);
    dist = DBL_MAX;
    EXPECT_EQ(KxProjectPtToSrf(b, p, uv, foot, dist, tol), 0);
    tr.uv2.assign(uv, uv + 2);
    return tr;
}

} // namespace

TEST(KxsrfINTtrace, TwoParallelogramsNeedNoTrace)
{
    const double O[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1};
    KxrPTR<KxgeomBSPLsrf> a = KxgeomBSPLsrf::MakeRectangle(O, 2, X, 2, Y);
    KxrPTR<KxgeomBSPLsrf> b = KxgeomBSPLsrf::MakeRectangle(O, 2, X, 2, Z);
    Kxtolerances tol;
    const double p[3] = {0, 0, 0}, t[3] = {1, 0, 0}, target[3] = {2, 0, 0};
    KxsrfTRACE tr = Seed(*a, *b, p, t, tol);
    EXPECT_TRUE(
        KxTraceSrfIntersection({a.get(), false}, {b.get(), false}, tr, target, false, tol, false, 0.04));
    EXPECT_EQ(tr.Count(), 1u);
}

TEST(KxsrfINTtrace, ACylinderCutByAPlaneIsTracedAlongItsCircle)
{
    KxrPTR<KxgeomBSPLsrf> cyl(kxprojtest::Cylinder(1.0, -2, 2));
    const double O[3] = {-2, -2, 0.5}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0};
    KxrPTR<KxgeomBSPLsrf> plane = KxgeomBSPLsrf::MakeRectangle(O, 4, X, 4, Y);
    Kxtolerances tol;
    const double p[3] = {1, 0, 0.5}, t[3] = {0, 1, 0};
    const struct {
        const char* what;
        double target[3];
        bool closed;
    } cases[] = {{"quarter", {0, 1, 0.5}, false}, {"whole turn", {1, 0, 0.5}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KxsrfTRACE tr = Seed(*cyl, *plane, p, t, tol);
        ASSERT_TRUE(KxTraceSrfIntersection({cyl.get(), false}, {plane.get(), false}, tr, c.target, c.closed,
                                           tol, false, 0.0));
        ASSERT_GE(tr.Count(), 5u);
        double turned = 0.0;
        for (size_t i = 0; i < tr.Count(); ++i) {
            const double* q = &tr.points[3 * i];
            EXPECT_NEAR(std::hypot(q[0], q[1]), 1.0, 1e-7);
            EXPECT_NEAR(q[2], 0.5, 1e-7);
            if (i > 0)
                turned += std::remainder(std::atan2(q[1], q[0]) - std::atan2(q[-2], q[-3]), 2 * M_PI);
        }
        // The march ran the short way round, counter-clockwise, and ended near the target.
        const double* last = &tr.points[3 * (tr.Count() - 1)];
        EXPECT_LT(std::hypot(last[0] - c.target[0], last[1] - c.target[1]), 0.2);
        EXPECT_GT(turned, 0.0);
        if (c.closed)
            EXPECT_GT(turned, 1.5 * M_PI);
        else
            EXPECT_LT(turned, M_PI);
    }
}

namespace
{

// A bend that answers one curvature everywhere (or declines with a negative one) and keeps the
// farthest that the points it was asked at lie from the unit cylinder about z.
struct FIXEDbend final : KxsrfBEND {
    double k = 0.0;
    double farthest = 0.0;
    int asked = 0;
    double NormalCurvature(const double* p, const double*, const double*) override
    {
        ++asked;
        farthest = std::max(farthest, std::fabs(std::hypot(p[0], p[1]) - 1.0));
        return k;
    }
};

// The median distance between consecutive traced points (the last, which meets the target, left
// out).
double MedianStep(const KxsrfTRACE& tr)
{
    std::vector<double> steps;
    for (size_t i = 0; i + 2 < tr.Count(); ++i)
        steps.push_back(std::sqrt(KxSqrDistance(&tr.points[3 * i], &tr.points[3 * i + 3], 3)));
    std::sort(steps.begin(), steps.end());
    return steps.empty() ? 0.0 : steps[steps.size() / 2];
}

} // namespace

// A side's bend decides the steps in place of its model surface: a bend of 4 on the cylinder cut
// by a plane (whose normals are square to each other) gives steps of a tenth of 1/4; a bend that
// declines leaves the steps the model surfaces give; the points it is asked at lie on the curve.
TEST(KxsrfINTtrace, ABendDecidesTheSteps)
{
    KxrPTR<KxgeomBSPLsrf> cyl(kxprojtest::Cylinder(1.0, -2, 2));
    const double O[3] = {-2, -2, 0.5}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0};
    KxrPTR<KxgeomBSPLsrf> plane = KxgeomBSPLsrf::MakeRectangle(O, 4, X, 4, Y);
    Kxtolerances tol;
    const double p[3] = {1, 0, 0.5}, t[3] = {0, 1, 0}, target[3] = {0, 1, 0.5};
    KxsrfTRACE plain = Seed(*cyl, *plane, p, t, tol);
    ASSERT_TRUE(KxTraceSrfIntersection({cyl.get(), false}, {plane.get(), false}, plain, target, false, tol,
                                       false, 0.0));
    const struct {
        const char* what;
        double k;
        double step; // 0: as without a bend
    } cases[] = {{"bend of 4", 4.0, 0.025}, {"declined", -1.0, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FIXEDbend bend;
        bend.k = c.k;
        KxsrfTRACE tr = Seed(*cyl, *plane, p, t, tol);
        ASSERT_TRUE(KxTraceSrfIntersection({cyl.get(), false, &bend}, {plane.get(), false}, tr, target, false,
                                           tol, false, 0.0));
        EXPECT_GT(bend.asked, 0);
        EXPECT_LT(bend.farthest, 1e-7);
        if (c.step > 0) {
            EXPECT_NEAR(MedianStep(tr), c.step, 0.02 * c.step);
            EXPECT_GT(tr.Count(), plain.Count());
        } else {
            EXPECT_EQ(tr.Count(), plain.Count());
            EXPECT_DOUBLE_EQ(MedianStep(tr), MedianStep(plain));
        }
    }
}
