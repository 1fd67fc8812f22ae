// The triangles of surface sample grids: none across a collapsed side, corners there tagged with
// the side, every triangle turned like the surface, and the refinement closing on the surface.
#include "tessellation/KxsrfGRIDtri.h"

#include "foundation/KxvecMATH.h"
#include "foundation/Kxtolerances.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/tests/KxprojTestSrf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

namespace
{

using namespace kxprojtest;

KxrPTR<KxgeomBSPLsrf> Patch()
{
    const double net[12] = {0, 0, 0, 3, 0, 0, 0, 2, 0, 3, 2, 0};
    return KxBsplBilinearGrid(net, 2, 2, false);
}

// The side tags a grid's corners carry: on side s, the corners at that end of the grid.
int ExpectedSide(const KxsrfGRIDpts& g, const KxgridVERTEX& c, const bool collapsed[4])
{
    if (collapsed[0] && c.v == g.vs.front())
        return 0;
    if (collapsed[1] && c.u == g.us.back())
        return 1;
    if (collapsed[2] && c.v == g.vs.back())
        return 2;
    if (collapsed[3] && c.u == g.us.front())
        return 3;
    return -1;
}

struct GridCASE {
    const char* name;
    std::function<KxrPTR<KxgeomBSPLsrf>()> make;
    bool collapsed[4]; // sides 0 v = start, 1 u = end, 2 v = end, 3 u = start
    double area;
};

const double kPi = std::numbers::pi;

TEST(KxsrfGRIDtri, NoTrianglesAcrossCollapsedSidesAndTheirCornersTagged)
{
    const GridCASE cases[] = {
        {"plane patch", Patch, {false, false, false, false}, 6.0},
        {"cylinder",
         [] { return KxrPTR<KxgeomBSPLsrf>(Cylinder(1.0, 0.0, 2.0)); },
         {false, false, false, false},
         2 * kPi * 2.0},
        {"cone, apex at v = start",
         [] { return KxrPTR<KxgeomBSPLsrf>(Cone(2.0)); },
         {true, false, false, false},
         kPi * 2.0 * std::sqrt(8.0)},
        {"sphere, poles at both v ends",
         [] { return KxrPTR<KxgeomBSPLsrf>(Sphere(1.0)); },
         {true, false, true, false},
         4 * kPi},
    };
    const Kxtolerances tol;
    for (const GridCASE& c : cases) {
        SCOPED_TRACE(c.name);
        KxrPTR<KxgeomBSPLsrf> s = c.make();
        const KxsrfGRIDpts g = KxSrfGridPtsNormals(*s, 0.0);
        ASSERT_GE(g.Rows(), 2);
        ASSERT_GE(g.Columns(), 2);
        const std::vector<KxgridVERTEX> tris = KxSrfGridTriangles(g, *s, tol);
        ASSERT_EQ(tris.size() % 3, 0u);
        // Two a cell, less one for each cell along a collapsed side.
        size_t cells = size_t(g.Rows() - 1) * size_t(g.Columns() - 1) * 2;
        for (int side : {0, 2})
            if (c.collapsed[side])
                cells -= size_t(g.Columns() - 1);
        EXPECT_EQ(tris.size() / 3, cells);
        double area = 0.0;
        int tagged = 0;
        for (size_t t = 0; t < tris.size(); t += 3) {
            const KxgridVERTEX* v = &tris[t];
            int onSide[4] = {0, 0, 0, 0};
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(v[i].side, ExpectedSide(g, v[i], c.collapsed));
                if (v[i].side >= 0) {
                    ++onSide[v[i].side];
                    ++tagged;
                }
            }
            for (int n : onSide)
                EXPECT_LE(n, 1) << "a triangle along a collapsed side";
            double a[3], b[3], N[3];
            KxSubVectors(a, v[1].point, v[0].point, 3);
            KxSubVectors(b, v[2].point, v[0].point, 3);
            KxCrossProduct(N, a, b);
            area += 0.5 * KxVecLength(N, 3);
            // Turned like the surface: the area vector along the corners' normals.
            double n[3] = {0, 0, 0};
            for (int i = 0; i < 3; ++i)
                for (int k = 0; k < 3; ++k)
                    n[k] += v[i].normal[k];
            EXPECT_GT(KxDotProduct(N, n, 3), 0.0) << t / 3;
        }
        const bool any = c.collapsed[0] || c.collapsed[1] || c.collapsed[2] || c.collapsed[3];
        EXPECT_EQ(tagged > 0, any);
        // The chords cut inside a curved surface: a little below its area.
        EXPECT_LE(area, c.area * (1 + 1e-12));
        EXPECT_GT(area, c.area * 0.97);
    }
}

TEST(KxsrfGRIDtri, RefinementClosesOnTheSurfaceOnlyWhereItBends)
{
    const Kxtolerances tol;
    KxrPTR<KxgeomBSPLsrf> cyl(Cylinder(1.0, 0.0, 2.0));
    const KxsrfGRIDpts g = KxSrfGridPtsNormals(*cyl, 0.0);
    const size_t plain = KxSrfGridTriangles(g, *cyl, tol).size();
    const std::vector<KxgridVERTEX> fine = KxSrfGridTriangles(g, *cyl, tol, 1e-4);
    EXPECT_GT(fine.size(), plain);
    double area = 0.0;
    for (size_t t = 0; t < fine.size(); t += 3) {
        double a[3], b[3], N[3];
        KxSubVectors(a, fine[t + 1].point, fine[t].point, 3);
        KxSubVectors(b, fine[t + 2].point, fine[t].point, 3);
        KxCrossProduct(N, a, b);
        area += 0.5 * KxVecLength(N, 3);
        for (int i = 0; i < 3; ++i) // every corner on the surface
            EXPECT_NEAR(std::hypot(fine[t + i].point[0], fine[t + i].point[1]), 1.0, 1e-12);
    }
    EXPECT_NEAR(area, 2 * kPi * 2.0, 2 * kPi * 2.0 * 1e-3);
    // A plane needs no refinement.
    KxrPTR<KxgeomBSPLsrf> flat = Patch();
    const KxsrfGRIDpts gp = KxSrfGridPtsNormals(*flat, 0.0);
    EXPECT_EQ(KxSrfGridTriangles(gp, *flat, tol, 1e-9).size(), KxSrfGridTriangles(gp, *flat, tol).size());
}

} // namespace
