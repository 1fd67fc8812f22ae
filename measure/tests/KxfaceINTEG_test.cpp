#include "measure/KxfaceINTEG.h"

#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdbBREP.h"
#include "foundation/KxthreadPOOL.h"
#include "tessellation/tests/KxtestPOLYBODY.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

namespace
{

using std::numbers::pi;

// A test body with its shell and the exact values of one quantity kind.
struct IntegCase {
    const char* name;
    std::function<std::unique_ptr<kxtest::PolyBody>()> make;
    int kind;
    std::vector<double> expected;
    double relTol;
};

std::unique_ptr<kxtest::PolyBody> Cube(double s)
{
    auto b = std::make_unique<kxtest::PolyBody>(kxtest::CubeCorners(s));
    kxtest::AddCubeFaces(*b);
    return b;
}

std::vector<double> ShellValues(kxtest::PolyBody& b, int kind, double bound, bool parallel)
{
    Kxtolerances tol;
    const KxintegMESH mesh(*b.body, tol);
    KxthreadPOOL pool(parallel);
    std::vector<double> r(7, 0.0);
    KxShellIntegrate(*b.shell, nullptr, kind, bound, r.data(), pool, mesh, tol);
    return r;
}

class ShellIntegral : public ::testing::TestWithParam<IntegCase>
{
};

// Area, volume (three times), the first and second moments of closed bodies against their
// closed forms, over faces that are planar, trimmed by circles, seamed and polar.
TEST_P(ShellIntegral, MatchesTheClosedForm)
{
    const IntegCase& c = GetParam();
    const std::unique_ptr<kxtest::PolyBody> b = c.make();
    const std::vector<double> r = ShellValues(*b, c.kind, 2.0, true);
    for (size_t k = 0; k < c.expected.size(); ++k)
        EXPECT_NEAR(r[k], c.expected[k], c.relTol * std::max(1.0, std::fabs(c.expected[k])))
            << c.name << " value " << k;
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, ShellIntegral,
    ::testing::Values(
        IntegCase{"unit cube volume", [] { return Cube(1.0); }, 1, {3.0}, 1e-9},
        IntegCase{"unit cube area", [] { return Cube(1.0); }, 0, {6.0}, 1e-9},
        // ∫x dA over the six faces: the surface centroid (1/2, 1/2, 1/2) times the area 6.
        IntegCase{"unit cube area centroid", [] { return Cube(1.0); }, 2, {3.0, 3.0, 3.0, 6.0}, 1e-9},
        // ∫x² nx dA = 2 ∫x dV = 1; the moments 3 ∫x² dV = 1.
        IntegCase{"unit cube volume centroid", [] { return Cube(1.0); }, 4, {1.0, 1.0, 1.0, 3.0}, 1e-9},
        IntegCase{
            "unit cube moments", [] { return Cube(1.0); }, 7, {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 3.0}, 1e-9},
        IntegCase{"cylinder volume",
                  [] { return std::unique_ptr<kxtest::PolyBody>(new kxtest::CylinderBody(1.5, 2.0)); },
                  1,
                  {3.0 * pi * 1.5 * 1.5 * 2.0},
                  1e-9},
        IntegCase{"cylinder area",
                  [] { return std::unique_ptr<kxtest::PolyBody>(new kxtest::CylinderBody(1.5, 2.0)); },
                  0,
                  {2.0 * pi * 1.5 * 2.0 + 2.0 * pi * 1.5 * 1.5},
                  1e-9},
        IntegCase{"sphere volume",
                  [] { return std::unique_ptr<kxtest::PolyBody>(new kxtest::SphereBody(2.0)); },
                  1,
                  {3.0 * 4.0 / 3.0 * pi * 8.0},
                  1e-6},
        IntegCase{"sphere area",
                  [] { return std::unique_ptr<kxtest::PolyBody>(new kxtest::SphereBody(2.0)); },
                  0,
                  {4.0 * pi * 4.0},
                  1e-6}),
    [](const auto& info) {
        std::string n = info.param.name;
        for (char& ch : n)
            if (ch == ' ')
                ch = '_';
        return n;
    });

TEST(ShellIntegral, FacetModeIsExactForPlanarFaces)
{
    const std::unique_ptr<kxtest::PolyBody> b = Cube(2.0);
    EXPECT_NEAR(ShellValues(*b, 1, DBL_MAX, true)[0], 24.0, 1e-9);
    EXPECT_NEAR(ShellValues(*b, 0, DBL_MAX, true)[0], 24.0, 1e-9);
    const std::vector<double> m = ShellValues(*b, 7, DBL_MAX, true);
    // 3 ∫x² dV = 3 * 2 * 2 * 8 / 3 = 32; ∫x² nx dA = 2 ∫x dV = 2 * 8 = 16.
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(m[size_t(k)], 32.0, 1e-9) << k;
        EXPECT_NEAR(m[size_t(3 + k)], 16.0, 1e-9) << k;
    }
    EXPECT_NEAR(m[6], 24.0, 1e-9);
}

TEST(ShellIntegral, InlineAndParallelAgree)
{
    KxSetCoreCount(4);
    for (const double bound : {2.0, DBL_MAX}) {
        kxtest::CylinderBody b(1.0, 1.0);
        const std::vector<double> inl = ShellValues(b, 7, bound, false);
        const std::vector<double> par = ShellValues(b, 7, bound, true);
        for (size_t k = 0; k < 7; ++k)
            EXPECT_NEAR(inl[k], par[k], 1e-12 * std::max(1.0, std::fabs(inl[k]))) << bound << " value " << k;
    }
    KxSetCoreCount(0);
}

TEST(ShellIntegral, OneFaceShellRunsWithoutWorkers)
{
    KxSetCoreCount(4);
    kxtest::SphereBody b(1.0);
    Kxtolerances tol;
    const KxintegMESH mesh(*b.body, tol);
    KxthreadPOOL pool(true);
    ASSERT_TRUE(pool.ParallelP());
    double v = 0.0;
    KxShellIntegrate(*b.shell, nullptr, 1, DBL_MAX, &v, pool, mesh, tol);
    EXPECT_FALSE(pool.ParallelP());
    EXPECT_GT(v, 0.0);
    KxSetCoreCount(0);
}

TEST(FaceIntegral, AreaCentroidOfAPlaneSquare)
{
    // One face of a cube of side 2 moved by (1, 2, 3): the face z = 3 ... its corners 4, 5, 7, 6.
    const std::unique_ptr<kxtest::PolyBody> b = Cube(2.0);
    Kxtolerances tol;
    const KxintegMESH mesh(*b->body, tol);
    const KxviewMATRIX move(1.0, 2.0, 3.0);
    struct Case {
        const char* name;
        const KxviewMATRIX* xf;
        double centre[3];
    } cases[] = {{"in place", nullptr, {1, 1, 2}}, {"moved", &move, {2, 3, 5}}};
    for (const Case& c : cases) {
        double r[4] = {};
        KxFaceIntegral(*b->faces[1], 2.0, c.xf, 2, r, mesh, tol);
        EXPECT_NEAR(r[3], 4.0, 1e-9) << c.name;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(r[k] / r[3], c.centre[k], 1e-9) << c.name << " " << k;
    }
}

TEST(FaceIntegral, MarkedFacesAddZeros)
{
    const std::unique_ptr<kxtest::PolyBody> b = Cube(1.0);
    Kxtolerances tol;
    const KxintegMESH mesh(*b->body, tol);
    b->faces[1]->bad = 1;
    double r[4] = {9, 9, 9, 9};
    KxFaceIntegral(*b->faces[1], DBL_MAX, nullptr, 4, r, mesh, tol);
    for (double x : r)
        EXPECT_EQ(x, 0.0);
    // The shell sums the rest: of the faces x = 1, y = 1 and z = 1, each adding 1, two remain.
    KxthreadPOOL pool(true);
    double v = 0.0;
    KxShellIntegrate(*b->shell, nullptr, 1, DBL_MAX, &v, pool, mesh, tol);
    EXPECT_NEAR(v, 2.0, 1e-12);
}

} // namespace
