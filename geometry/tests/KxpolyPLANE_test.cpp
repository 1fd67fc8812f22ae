// Plane fit and 2D coordinates of polygons, as the triangulation of a polygon gets them.
#include "geometry/KxpolyPLANE.h"

#include "foundation/KxvecMATH.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace
{

using Pt = std::array<double, 4>; // x, y, z and a fourth value the fit does not read

// The pointers lead into pts itself, so the vector passed in has to outlive their use and must not
// be resized meanwhile.
std::vector<const double*> Ptrs(const std::vector<Pt>& pts)
{
    std::vector<const double*> out;
    for (const Pt& p : pts)
        out.push_back(p.data());
    return out;
}

// One polygon and the plane expected for it. origin and normal are compared only when fits is
// true; the failing cases leave them zero.
struct FitCASE {
    const char* name;
    std::vector<Pt> pts;
    bool fits;
    double origin[3];
    double normal[3];
};

// The order of the corners decides the side the normal points to. The origin is the mean of the
// corners, not the centre of the area: for the L the y values 0, 2, 2, 1, 1, 0 average 1, while
// the area's centre lies at 5/6. The bow tie has four distinct points in one plane and still
// fails, because its cross terms 0, -1, 1, 0 add up to zero and leave no normal.
TEST(KxpolyPLANE, FitsOriginNormalAndAPerpendicularReference)
{
    const FitCASE cases[] = {
        {"square, counter-clockwise seen from +z",
         {{0, 0, 1, 9}, {2, 0, 1, 9}, {2, 2, 1, 9}, {0, 2, 1, 9}},
         true,
         {1, 1, 1},
         {0, 0, 1}},
        {"square turned the other way",
         {{0, 0, 1, 0}, {0, 2, 1, 0}, {2, 2, 1, 0}, {2, 0, 1, 0}},
         true,
         {1, 1, 1},
         {0, 0, -1}},
        // The L: its reflex corner adds a negative fan triangle; the sum still points along +x.
        {"L in the plane x = 3",
         {{3, 0, 0, 0}, {3, 2, 0, 0}, {3, 2, 1, 0}, {3, 1, 1, 0}, {3, 1, 2, 0}, {3, 0, 2, 0}},
         true,
         {3, 1, 1},
         {1, 0, 0}},
        {"triangle on a slope",
         {{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 0}},
         true,
         {1.0 / 3, 1.0 / 3, 1.0 / 3},
         {-std::sqrt(0.5), 0, std::sqrt(0.5)}},
        {"collinear points", {{0, 0, 0, 0}, {1, 1, 1, 0}, {2, 2, 2, 0}, {3, 3, 3, 0}}, false, {}, {}},
        {"two points", {{0, 0, 0, 0}, {1, 0, 0, 0}}, false, {}, {}},
        {"one point repeated", {{5, 5, 5, 0}, {5, 5, 5, 0}, {5, 5, 5, 0}}, false, {}, {}},
        {"a bow tie whose lobes cancel",
         {{0, 0, 0, 0}, {1, 1, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}},
         false,
         {},
         {}},
    };
    for (const FitCASE& c : cases) {
        SCOPED_TRACE(c.name);
        Kxplane plane;
        // A marker set before the call, so that a failed fit can be seen to leave the caller's
        // plane as it was.
        plane.origin[0] = 77.0;
        ASSERT_EQ(KxFitPolygonPlane(Ptrs(c.pts), plane), c.fits);
        if (!c.fits) {
            EXPECT_EQ(plane.origin[0], 77.0); // untouched
            continue;
        }
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(plane.origin[i], c.origin[i], 1e-12);
            EXPECT_NEAR(plane.normal[i], c.normal[i], 1e-12);
        }
        // Where refDir points within the plane is left open; the test asks for unit length and a
        // right angle to the normal.
        EXPECT_NEAR(KxVecLength(plane.refDir, 3), 1.0, 1e-12);
        EXPECT_NEAR(KxDotProduct(plane.refDir, plane.normal, 3), 0.0, 1e-12);
        EXPECT_TRUE(plane.cornerFlag);
    }
}

// The 2D polygon keeps the shape (lengths and turning sense) and names its sources.
TEST(KxpolyPLANE, TwoDimensionalPolygonKeepsLengthsAndSources)
{
    const std::vector<Pt> L = {{3, 0, 0, 0}, {3, 2, 0, 0}, {3, 2, 1, 0},
                               {3, 1, 1, 0}, {3, 1, 2, 0}, {3, 0, 2, 0}};
    KxpolyPLANAR flat;
    ASSERT_TRUE(KxPolygonTo2D(Ptrs(L), flat));
    // No corners of the L are close enough to merge, so point k belongs to corner k. The loop and
    // the zero sums further down rest on that.
    ASSERT_EQ(flat.points.size(), L.size());
    double area2 = 0.0;
    for (size_t k = 0; k < L.size(); ++k) {
        const KxpolyPT2D& a = flat.points[k];
        const KxpolyPT2D& b = flat.points[(k + 1) % L.size()];
        EXPECT_EQ(a.source, int32_t(k));
        const double* A = L[k].data();
        const double* B = L[(k + 1) % L.size()].data();
        const double d3 = std::sqrt((A[0] - B[0]) * (A[0] - B[0]) + (A[1] - B[1]) * (A[1] - B[1]) +
                                    (A[2] - B[2]) * (A[2] - B[2]));
        EXPECT_NEAR(std::hypot(a.x - b.x, a.y - b.y), d3, 1e-12) << k;
        // Cross terms of the shoelace formula, which add up to twice the signed area and are
        // positive for a counter-clockwise polygon. The modulo in the index brings in the closing
        // edge from the last corner to the first.
        area2 += a.x * b.y - b.x * a.y;
    }
    EXPECT_NEAR(area2, 2.0 * 3.0, 1e-12); // counter-clockwise in its own plane, area 3
    // The origin is the mean of the corners: the 2D coordinates sum to zero.
    double sx = 0.0, sy = 0.0;
    for (const KxpolyPT2D& q : flat.points) {
        sx += q.x;
        sy += q.y;
    }
    EXPECT_NEAR(sx, 0.0, 1e-12);
    EXPECT_NEAR(sy, 0.0, 1e-12);
}

// sources lists the input indices of the points that survive, in order, which shows which one of a
// repeated group was kept.
struct RepeatCASE {
    const char* name;
    std::vector<Pt> pts;
    std::vector<int32_t> sources;
};

TEST(KxpolyPLANE, RepeatedPointsAreHeldOnce)
{
    // Half the merge distance. In the case with three close points, the second and third lie e *
    // sqrt(2) apart, about 0.71 of the distance, so the run shrinks to its last point, index 3. At
    // the closing end it is the other way round: the repeated last point goes and index 0 stays.
    const double e = 0.5 * kKxPolyMergeDist;
    const RepeatCASE cases[] = {
        {"no repeat", {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}}, {0, 1, 2, 3}},
        {"a corner given twice: the later one stays",
         {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}},
         {0, 2, 3, 4}},
        {"a corner three times, within the distance",
         {{0, 0, 0, 0}, {1, 0, 0, 0}, {1 + e, 0, 0, 0}, {1, e, 0, 0}, {1, 1, 0, 0}},
         {0, 3, 4}},
        {"the closing point given",
         {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}},
         {0, 1, 2, 3}},
        {"points further apart than the distance stay",
         {{0, 0, 0, 0}, {1, 0, 0, 0}, {1 + 4 * kKxPolyMergeDist, 0, 0, 0}, {1, 1, 0, 0}},
         {0, 1, 2, 3}},
    };
    for (const RepeatCASE& c : cases) {
        SCOPED_TRACE(c.name);
        KxpolyPLANAR flat;
        ASSERT_TRUE(KxPolygonTo2D(Ptrs(c.pts), flat));
        std::vector<int32_t> got;
        for (const KxpolyPT2D& q : flat.points)
            got.push_back(q.source);
        EXPECT_EQ(got, c.sources);
    }
    // No plane, no points.
    const std::vector<Pt> line = {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}};
    KxpolyPLANAR flat;
    // A leftover point, to show that a failed call empties the result, unlike KxFitPolygonPlane,
    // which leaves its output untouched.
    flat.points.push_back({});
    EXPECT_FALSE(KxPolygonTo2D(Ptrs(line), flat));
    EXPECT_TRUE(flat.points.empty());
}

} // namespace
