// The refinement mesh of one face: what it does where the boundary points lie off the surface.
#include "tessellation/KxtessFACEmesh.h"

#include "geometry/tests/KxprojTestSrf.h"
#include "tessellation/KxtessLOG.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>

namespace
{

// A quarter turn of a cylinder of radius 10 and height 10 (u from 0 to 1, v from 0 to 1) as two
// triangles whose corners are boundary points; the corner at (0, 0) is moved off the surface by
// `gap` along the radius. The number of triangles it refines into at the chord.
size_t QuarterCylinderTriangles(double gap, double chord)
{
    KxrPTR<KxgeomBSPLsrf> srf(kxprojtest::Cylinder(10.0, 0.0, 10.0));
    std::deque<KxdispBDRYpt> bdry(4);
    const double uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    kxtess::FaceMESH mesh(*srf);
    int32_t id[4];
    for (int k = 0; k < 4; ++k) {
        srf->EvalDerivsUV(uv[k], 0, bdry[size_t(k)].point, nullptr, false);
        if (k == 0) {
            const double r = std::hypot(bdry[0].point[0], bdry[0].point[1]);
            for (int i = 0; i < 2; ++i)
                bdry[0].point[i] *= (r + gap) / r;
        }
        id[k] = mesh.AddVertex(uv[k], &bdry[size_t(k)]);
    }
    mesh.AddTriangle(id[0], id[1], id[2]);
    mesh.AddTriangle(id[0], id[2], id[3]);
    mesh.Link();
    KxtessLOG log;
    mesh.Refine({chord, 0.0}, false, 4.0, log);
    std::vector<KxtessFACETpt> out;
    mesh.Emit(false, out);
    return out.size() / 3;
}

// An edge that leaves its face by far more than the chord (a gap the reader's geometry left) is
// not chased into its corner: the face refines as it would with the corner on the surface, not
// into thousands of ever smaller triangles around it.
TEST(KxtessFACEmesh, RefinementDoesNotChaseAGapBetweenAnEdgeAndItsFace)
{
    const double chord = 0.01;
    const size_t onSurface = QuarterCylinderTriangles(0.0, chord);
    ASSERT_GT(onSurface, 2u);
    for (const double gap : {1.0, 2.0}) {
        SCOPED_TRACE(gap);
        EXPECT_LE(QuarterCylinderTriangles(gap, chord), 2 * onSurface);
    }
    // A corner within half the chord is still answered for: it refines no less than on the surface.
    EXPECT_GE(QuarterCylinderTriangles(0.25 * chord, chord), onSurface);
}

} // namespace
