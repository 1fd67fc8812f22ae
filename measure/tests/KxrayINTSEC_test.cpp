/*
 * Sends lines through cylinder, box and sphere surfaces and compares the hits with ones known in
 * closed form. The intersection calls return hits as a flat list of (u, v) numbers, two per hit,
 * and the body call adds a list of faces running parallel to it. The tests evaluate the surface at
 * each pair to get back a point in space, then check that point against the line or a table of
 * exact points. They also check that a hit on an edge counts once for each face there, that a hole
 * gives none, and that the tolerance stacks end up empty.
 */
#include "measure/KxrayINTSEC.h"

#include "geometry/KxbsplREVOLVE.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/Kxtolerances.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "tessellation/tests/KxtestPOLYBODY.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace
{

// A full cylinder of radius 1 about the z axis, z from 0 to 1.
KxrPTR<KxgeomBSPLsrf> Cylinder()
{
    // The profile line from (1,0,0) to (1,0,1) runs parallel to the axis, so revolving it gives
    // the side wall without caps. That is why a line along the axis has no hits here, while the
    // capped cylinder body further down has two.
    const double O[3] = {0, 0, 0}, D[3] = {0, 0, 1}, P0[3] = {1, 0, 0}, P1[3] = {1, 0, 1};
    return KxRevolveLineFull(O, D, P0, P1);
}

struct RAY {
    // The direction v need not have unit length. The field hits counts pairs, so the uv list is
    // expected to hold twice as many numbers.
    const char* name;
    double P[3], v[3];
    size_t hits;
};

// The slanted line reaches the axis at t = 0.5 and the wall about 0.098 of t on either side, at
// heights near 0.40 and 0.50. Both lie between 0 and 1, so both count.
const RAY kRays[] = {
    {"across through the axis", {-5, 0, 0.5}, {1, 0, 0}, 2},
    {"slanted across", {-5, -1, 0.2}, {10, 2, 0.5}, 2},
    {"along the axis", {0, 0, -3}, {0, 0, 1}, 0},
    {"missing the box", {-5, 3, 0.5}, {1, 0, 0}, 0},
};

// Every pair lies on the line.
void ExpectOnLine(const KxgeomBSPLsrf& srf, const std::vector<double>& uv, const RAY& r)
{
    for (size_t i = 0; i + 1 < uv.size(); i += 2) {
        double s[3];
        srf.EvalDerivsUV(&uv[i], 0, s, nullptr, false);
        const double d[3] = {s[0] - r.P[0], s[1] - r.P[1], s[2] - r.P[2]};
        // The cross product of d and v has length |d| |v| sin(angle), so dividing by |v| leaves
        // the distance from the surface point to the line, whatever the length of v.
        const double c[3] = {d[1] * r.v[2] - d[2] * r.v[1], d[2] * r.v[0] - d[0] * r.v[2],
                             d[0] * r.v[1] - d[1] * r.v[0]};
        const double len = std::sqrt(r.v[0] * r.v[0] + r.v[1] * r.v[1] + r.v[2] * r.v[2]);
        EXPECT_LT(std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) / len, 1e-6) << r.name;
    }
}

} // namespace

TEST(RayIntersect, FreeCylinder)
{
    KxrPTR<KxgeomBSPLsrf> cyl = Cylinder();
    for (const RAY& r : kRays) {
        Kxtolerances tol;
        std::vector<double> uv;
        KxRaySrfIntersect(*cyl, r.P, r.v, uv, tol);
        EXPECT_EQ(uv.size(), 2 * r.hits) << r.name;
        ExpectOnLine(*cyl, uv, r);
        // What the call pushes on the tolerance stacks must be popped by its return, on a miss as
        // much as on a hit.
        EXPECT_EQ(tol.SizeStack.Count(), 0);
        EXPECT_EQ(tol.ParamRangeStack.Count(), 0);
    }
}

TEST(RayIntersect, CylinderFaceOfABody)
{
    KxdbMODEL model;
    for (const RAY& r : kRays) {
        Kxtolerances tol;
        KxrPTR<KxgeomBSPLsrf> cyl = Cylinder();
        KxrPTR<KxdbFACE> face(KxdbFACE::NewFromSrf(cyl.get(), tol, model.NameTable()));
        KxrPTR<KxdbBODY> body(new KxdbBODY(face.get(), nullptr));
        std::vector<double> uv;
        std::vector<KxdbFACE*> faces;
        KxRayBodyIntersect(*body, r.P, r.v, uv, faces, tol);
        EXPECT_EQ(uv.size(), 2 * r.hits) << r.name;
        // One face is reported per pair, so this list is half as long as uv.
        EXPECT_EQ(faces.size(), r.hits) << r.name;
        for (KxdbFACE* f : faces)
            EXPECT_EQ(f, face.get());
        ExpectOnLine(*cyl, uv, r);
        // Asking the face directly must find as many hits as asking the body that holds only this
        // face.
        std::vector<double> single;
        KxRayFaceIntersect(*face, r.P, r.v, single, tol);
        EXPECT_EQ(single.size(), 2 * r.hits) << r.name;
    }
}

namespace
{

// A box of side 2 from the origin, its six planar faces sharing their edges.
struct BoxBody : kxtest::PolyBody {
    BoxBody()
        : PolyBody({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 2}, {2, 0, 2}, {2, 2, 2}, {0, 2, 2}})
    {
        // Each loop runs counter-clockwise as seen from outside. For example 0, 3, 2, 1 turns
        // about -z, which points out of the bottom.
        Face({0, 3, 2, 1});
        Face({4, 5, 6, 7});
        Face({0, 1, 5, 4});
        Face({1, 2, 6, 5});
        Face({2, 3, 7, 6});
        Face({3, 0, 4, 7});
    }
};

struct BODYray {
    const char* name;
    // A factory rather than a body, so that each case builds its own and frees it at the end of
    // its turn.
    std::function<std::unique_ptr<kxtest::PolyBody>()> body;
    double P[3], v[3];
    // The points where the line pierces the body (each found once a face it lies on).
    std::vector<std::array<double, 3>> points;
    // This can exceed the number of points: a line through two edges meets two points, but each
    // lies on two faces, which makes four pairs.
    size_t pairs;
};

} // namespace

// The exact hits of lines through small bodies: every pair's surface point is one of the closed-form
// points, and every closed-form point is found.
TEST(RayIntersect, SmallBodiesMeetTheirExactSurfaces)
{
    auto box = [] { return std::unique_ptr<kxtest::PolyBody>(new BoxBody()); };
    auto cylinder = [] { return std::unique_ptr<kxtest::PolyBody>(new kxtest::CylinderBody(1.5, 2.0)); };
    auto sphere = [] { return std::unique_ptr<kxtest::PolyBody>(new kxtest::SphereBody(2.0)); };
    // Half the chord of the sphere of radius 2 at y = 0.5, z = 0.3, about 1.913. Next, c is the
    // coordinate of a point on the diagonal at distance 2 from the centre, and w the x and y where
    // a 45 degree line meets radius 1.5.
    const double s = std::sqrt(4.0 - 0.25 - 0.09);
    const double c = 2.0 / std::sqrt(3.0);
    const double w = 1.5 / std::sqrt(2.0);
    const BODYray cases[] = {
        {"box, slanted through bottom and top",
         box,
         {1, 1, -5},
         {0.1, 0.05, 1},
         {{1.5, 1.25, 0}, {1.7, 1.35, 2}},
         2},
        {"box, across", box, {-1, 0.5, 0.7}, {1, 0, 0}, {{0, 0.5, 0.7}, {2, 0.5, 0.7}}, 2},
        {"box, through two edges", box, {-1, -1, 1}, {1, 1, 0}, {{0, 0, 1}, {2, 2, 1}}, 4},
        {"box, missed", box, {-1, 3, 1}, {1, 0, 0}, {}, 0},
        {"cylinder, across the side",
         cylinder,
         {-5, 0.3, 1},
         {1, 0, 0},
         {{-std::sqrt(2.25 - 0.09), 0.3, 1}, {std::sqrt(2.25 - 0.09), 0.3, 1}},
         2},
        {"cylinder, along the axis through the caps",
         cylinder,
         {0.2, 0.1, -3},
         {0, 0, 1},
         {{0.2, 0.1, 0}, {0.2, 0.1, 2}},
         2},
        {"cylinder, slanted",
         cylinder,
         {0, 0, 1},
         {1, 1, 0.5},
         {{w, w, 1 + 0.5 * w}, {-w, -w, 1 - 0.5 * w}},
         2},
        {"sphere, across", sphere, {-5, 0.5, 0.3}, {1, 0, 0}, {{-s, 0.5, 0.3}, {s, 0.5, 0.3}}, 2},
        {"sphere, through the centre", sphere, {3, 3, 3}, {-1, -1, -1}, {{c, c, c}, {-c, -c, -c}}, 2},
        {"sphere, missed", sphere, {-5, 2.5, 0}, {1, 0, 0}, {}, 0},
    };
    for (const BODYray& r : cases) {
        SCOPED_TRACE(r.name);
        std::unique_ptr<kxtest::PolyBody> b = r.body();
        Kxtolerances tol;
        std::vector<double> uv;
        std::vector<KxdbFACE*> faces;
        KxRayBodyIntersect(*b->body, r.P, r.v, uv, faces, tol);
        // These have to stop the test on failure, because the loop below indexes uv by the number
        // of faces.
        ASSERT_EQ(faces.size(), r.pairs);
        ASSERT_EQ(uv.size(), 2 * r.pairs);
        std::vector<bool> found(r.points.size(), false);
        for (size_t i = 0; i < faces.size(); ++i) {
            double p[3];
            faces[i]->GetSurface()->EvalDerivsUV(&uv[2 * i], 0, p, nullptr, false);
            // The order of the pairs is left open, so each is matched to its nearest exact point.
            // A case without points also expects no pairs, so found is not indexed when it is
            // empty.
            double best = 1e300;
            size_t at = 0;
            for (size_t k = 0; k < r.points.size(); ++k) {
                const double d =
                    std::hypot(p[0] - r.points[k][0], p[1] - r.points[k][1], p[2] - r.points[k][2]);
                if (d < best) {
                    best = d;
                    at = k;
                }
            }
            EXPECT_LT(best, 1e-8) << "pair " << i;
            found[at] = true;
        }
        for (size_t k = 0; k < found.size(); ++k)
            EXPECT_TRUE(found[k]) << "point " << k;
        EXPECT_EQ(tol.SizeStack.Count(), 0);
    }
}

// A line through a face's hole meets the surface there but not the face.
TEST(RayIntersect, AHoleGivesNoHit)
{
    kxtest::PolyBody b(
        {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {1, 1, 0}, {1, 3, 0}, {3, 3, 0}, {3, 1, 0}});
    // The second argument lists the hole's loop, from 1 to 3 in x and y, running the opposite way
    // to the outer loop.
    b.Face({0, 1, 2, 3}, {{4, 5, 6, 7}});
    Kxtolerances tol;
    std::vector<double> uv;
    std::vector<KxdbFACE*> faces;
    const double inHole[3] = {2, 2, 5}, down[3] = {0, 0, -1};
    KxRayBodyIntersect(*b.body, inHole, down, uv, faces, tol);
    EXPECT_TRUE(faces.empty());
    // x = 0.5 lies between the outer edge at 0 and the hole's edge at 1, so this line does meet
    // the face.
    const double onFace[3] = {0.5, 2, 5};
    KxRayBodyIntersect(*b.body, onFace, down, uv, faces, tol);
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_NEAR(uv[0], 0.5, 1e-9);
    EXPECT_NEAR(uv[1], 2.0, 1e-9);
}

// A line touching a sphere gives at most one pair, on the equator and at a pole: the candidates
// of neighbouring facets along the touch are one point. (Along the line the touch is only defined
// to about sqrt(2 r x acceptance).)
TEST(RayIntersect, ATouchingLineGivesAtMostOnePair)
{
    struct TOUCH {
        const char* name;
        double P[3], v[3], at[3];
    };
    // Each direction is at right angles to the radius at the touching point. The slanted line gets
    // there at t = 2: -5 + 2 * 2.5 = 0 and -1 + 2 * 0.5 = 0.
    const TOUCH cases[] = {
        {"equator", {-5, 2, 0}, {1, 0, 0}, {0, 2, 0}},
        {"north pole", {-5, 0, 2}, {1, 0, 0}, {0, 0, 2}},
        {"slanted", {-5, 2, -1}, {2.5, 0, 0.5}, {0, 2, 0}},
    };
    for (const TOUCH& c : cases) {
        SCOPED_TRACE(c.name);
        kxtest::SphereBody sphere(2.0);
        Kxtolerances tol;
        std::vector<double> uv;
        std::vector<KxdbFACE*> faces;
        KxRayBodyIntersect(*sphere.body, c.P, c.v, uv, faces, tol);
        // No hit is accepted too, since rounding can put a touching line just outside the sphere.
        EXPECT_LE(faces.size(), 1u);
        for (size_t i = 0; i < faces.size(); ++i) {
            double p[3];
            faces[i]->GetSurface()->EvalDerivsUV(&uv[2 * i], 0, p, nullptr, false);
            // Wide because the surface leaves the line slowly: 0.05 along the touch is only 0.05 *
            // 0.05 / (2 * 2) = 0.000625 away from the sphere.
            EXPECT_LT(std::hypot(p[0] - c.at[0], p[1] - c.at[1], p[2] - c.at[2]), 0.05);
        }
    }
}
