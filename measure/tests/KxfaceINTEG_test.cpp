#include "measure/KxfaceINTEG.h"

#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdbBREP.h"
#include "foundation/KxthreadPOOL.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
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

// An arc of the circle about (cx, cy) from (x0, y0) to (x1, y1), turning through 2 alpha, as one
// rational quadratic span: at height z (dim 3) or as a pcurve in (u, v) = (x + 2, y + 2) (dim 2).
KxrPTR<KxgeomBSPLcrv> Arc(double cx, double cy, double x0, double y0, double x1, double y1, double alpha,
                          double z, int dim)
{
    // The middle control point: where the tangents at the ends meet, at r / cos(alpha) from the
    // centre on the bisector of the ends.
    const double mx = (x0 + x1) / 2 - cx, my = (y0 + y1) / 2 - cy;
    const double r = std::hypot(x0 - cx, y0 - cy), f = r / std::cos(alpha) / std::hypot(mx, my);
    const double pts[3][2] = {{x0, y0}, {cx + f * mx, cy + f * my}, {x1, y1}};
    const double w[3] = {1.0, std::cos(alpha), 1.0};
    auto c =
        KxMakeRef<KxgeomBSPLcrv>(2, 2, false, dim == 2, std::vector<double>{}, KxgeomBSPLcrv::FORM_GENERAL);
    static const double kKnots[6] = {0, 0, 0, 1, 1, 1};
    std::copy_n(kKnots, 6, c->Knots().knots);
    for (int i = 0; i < 3; ++i) {
        double* p = c->Ctlpt(i);
        if (dim == 2) {
            p[0] = (pts[i][0] + 2) * w[i];
            p[1] = (pts[i][1] + 2) * w[i];
            p[2] = w[i];
        } else {
            p[0] = pts[i][0] * w[i];
            p[1] = pts[i][1] * w[i];
            p[2] = z * w[i];
            p[3] = w[i];
        }
    }
    return c;
}

// A plane face at height z, facing up, over the lens where two discs of radius 1 about (0, d) and
// (0, -d) overlap: two arcs meeting at tips whose angle narrows as d nears 1.
struct LensFace : kxtest::PolyBody {
    double half;  // the half width, sqrt(1 - d²)
    double alpha; // the angle each arc turns through from its end to its middle

    LensFace(double d, double z)
        : PolyBody({{-std::sqrt(1 - d * d), 0, z}, {std::sqrt(1 - d * d), 0, z}}), half(std::sqrt(1 - d * d)),
          alpha(std::asin(std::sqrt(1 - d * d)))
    {
        KxnameTABLE* t = model.NameTable();
        // The lower arc, of the circle about (0, d), from the left tip to the right; the upper, of
        // the circle about (0, -d), back.
        KxrPTR<KxdbEDGE> lower(
            new KxdbEDGE(v[0].get(), v[1].get(), Arc(0, d, -half, 0, half, 0, alpha, z, 3).get(), t));
        KxrPTR<KxdbEDGE> upper(
            new KxdbEDGE(v[1].get(), v[0].get(), Arc(0, -d, half, 0, -half, 0, alpha, z, 3).get(), t));
        edges[{0, 1}] = lower;
        edges[{1, 0}] = upper;
        KxrPTR<KxdbLOOP> loop(new KxdbLOOP(t));
        (new KxdbEDGEuse(lower.get(), loop.get(), nullptr, true, t))
            ->AddPcurve(Arc(0, d, -half, 0, half, 0, alpha, 0, 2).get());
        (new KxdbEDGEuse(upper.get(), loop.get(), nullptr, true, t))
            ->AddPcurve(Arc(0, -d, half, 0, -half, 0, alpha, 0, 2).get());
        const double O[3] = {-2, -2, z}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0};
        faces.emplace_back(
            new KxdbFACE(KxgeomBSPLsrf::MakeRectangle(O, 4, X, 4, Y).get(), t, nullptr, loop.get()));
        shell->AddFace(faces.back().get(), false);
    }
    // Twice the segment of a unit circle cut off by a chord of half width sin(alpha).
    double Area() const { return 2 * (alpha - half * std::cos(alpha)); }
};

struct ChordCASE {
    const char* name;
    double d, z;
};

class ChordSides : public ::testing::TestWithParam<ChordCASE>
{
};

// The area and volume integral of a face follow its trimming curves, not the chords of the
// triangles between their points: where two arcs meet at a tip, each side along an arc follows
// it.
TEST_P(ChordSides, FollowTheTrimmingCurves)
{
    const ChordCASE& c = GetParam();
    LensFace lens(c.d, c.z);
    // Tips whose corners were left straight lost 3e-5 and 2e-6 of the area.
    Kxtolerances tol;
    const KxintegMESH mesh(*lens.body, tol);
    double area = 0.0, volume = 0.0;
    KxFaceIntegral(*lens.faces[0], 2.0, nullptr, 0, &area, mesh, tol);
    KxFaceIntegral(*lens.faces[0], 2.0, nullptr, 1, &volume, mesh, tol);
    const double exact = lens.Area();
    EXPECT_NEAR(area, exact, 1e-9) << c.name;
    // Over a plane z = c with the normal up, x . n dA integrates to c times the area.
    EXPECT_NEAR(volume, c.z * exact, 1e-9) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Faces, ChordSides,
                         ::testing::Values(ChordCASE{"lens_tips_of_106_degrees", 0.6, 0.5},
                                           ChordCASE{"lens_tips_of_16_degrees", 0.99, 1.5}),
                         [](const auto& info) { return std::string(info.param.name); });

// A sheet swept straight up from a parabolic arch: (x, y) = p(u), z = h(v) of u, v in [0, 1],
// h a rising cubic with double knots at the quarters, so that the sheet is flat along v but its
// speed there turns with a jump at each knot line (the area's integrand has a kink). The four
// sides are its boundary curves.
struct KinkedSheet : kxtest::PolyBody {
    KxrPTR<KxgeomBSPLsrf> srf;

    explicit KinkedSheet(double width) : PolyBody({})
    {
        static const double kU[6] = {0, 0, 0, 1, 1, 1};
        static const double kV[14] = {0, 0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1, 1};
        static const double kH[10] = {0, 0.05, 0.6, 0.65, 0.7, 1.5, 1.55, 1.6, 2.3, 2.4};
        const double arch[3][2] = {{0, 0}, {width / 2, width}, {width, 0}};
        srf = KxMakeRef<KxgeomBSPLsrf>(2, 9, 2, 3, true, std::vector<double>{}, false, false,
                                       KxgeomBSPLsrf::KIND_GENERAL);
        std::copy_n(kU, 6, srf->Knots(0).knots);
        std::copy_n(kV, 14, srf->Knots(1).knots);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 10; ++j) {
                double* p = srf->Ctlpt(i, j);
                p[0] = arch[i][0];
                p[1] = arch[i][1];
                p[2] = kH[j];
            }
        KxnameTABLE* t = model.NameTable();
        const double corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        for (const auto& uv : corners) {
            double p[3];
            srf->EvalDerivs(uv[0], uv[1], 0, p, nullptr, false);
            v.emplace_back(new KxdbVERTEX(p, t));
        }
        // The arches at the ends are their iso-curves; the sides up are lines.
        edges[{0, 1}].reset(new KxdbEDGE(v[0].get(), v[1].get(), srf->IsoCrv(0, 0).get(), t));
        edges[{2, 3}].reset(new KxdbEDGE(v[2].get(), v[3].get(), srf->IsoCrv(1, 0).get(), t));
        std::vector<UseSpec> uses;
        const int loop[5] = {0, 1, 3, 2, 0};
        for (int k = 0; k < 4; ++k)
            uses.push_back(
                {loop[k], loop[k + 1], KxBsplLineSeg(corners[loop[k]], corners[loop[k + 1]], 1, 2)});
        FaceWith(srf.get(), uses);
    }

    // The arch's length (Simpson's rule) times the height.
    double Area() const
    {
        const int n = 20000;
        double sum = 0.0;
        for (int i = 0; i <= n; ++i) {
            double d[9];
            srf->EvalDerivs(double(i) / n, 0.0, 1, d, nullptr, false);
            sum += (i == 0 || i == n ? 1 : i % 2 ? 4 : 2) * std::hypot(d[3], d[4]) / n / 3;
        }
        return sum * 2.4;
    }
};

struct KinkCASE {
    const char* name;
    double width;
};

class KinkedSurface : public ::testing::TestWithParam<KinkCASE>
{
};

// The triangles of the sheet's ring run its whole height, across every knot line (the mesh
// needs no line along the straight direction): each was integrated to the accuracy by its own
// estimate, and the wide arch came out 0.02 too small.
TEST_P(KinkedSurface, AreaWithinTheAccuracy)
{
    const KinkCASE& c = GetParam();
    KinkedSheet sheet(c.width);
    Kxtolerances tol;
    const KxintegMESH mesh(*sheet.body, tol);
    double area = 0.0;
    KxFaceIntegral(*sheet.faces[0], 2.0, nullptr, 0, &area, mesh, tol);
    EXPECT_NEAR(area, sheet.Area(), 4 * tol.CompAcc()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Faces, KinkedSurface,
                         ::testing::Values(KinkCASE{"narrow_arch", 0.3}, KinkCASE{"wide_arch", 2.0}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
