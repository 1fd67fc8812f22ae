/*
 * Checks boxes, extreme points and nearest points of entities and whole models against values
 * known in closed form. The shapes run from single curves, surfaces and meshes to bodies and
 * placed instances. Box results go through ExpectBox, and several nearest point tests go through
 * ExpectNearest. One Kxtolerances serves the successive searches of a test or case, and two tests
 * check that its SizeStack is empty at the end, so a search must take off whatever it puts there.
 */
#include "measure/KxextentSEARCH.h"

#include "model/KxdbPOLYGON.h"
#include "model/KxrecFACETS.h"

#include "geometry/KxbsplARC.h"
#include "geometry/KxbsplREVOLVE.h"
#include "foundation/KxframeREC.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/tests/KxtestBREP.h"
#include "tessellation/tests/KxtestPOLYBODY.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>

namespace
{

// Both lists must hold three values, since they are read by index without a check of their length.
// The tolerance eps is absolute, not scaled to the size of the box.
void ExpectBox(const KxgeomBOX& b, std::initializer_list<double> lo, std::initializer_list<double> hi,
               const char* what, double eps = 1e-7)
{
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(b.min[k], std::data(lo)[k], eps) << what << " min " << k;
        EXPECT_NEAR(b.max[k], std::data(hi)[k], eps) << what << " max " << k;
    }
}

// The nearest point of e to ref: the distance within distTol, the point within 1e-6 (the
// projections stop at their parameter tolerance); returns the entity that defines it.
KxdbENTITY* ExpectNearest(KxdbENTITY& e, const double* ref, double dist, const double* point, double distTol,
                          const char* name, Kxtolerances& tol)
{
    // No distance is negative, so starting at -1 exposes a search that reports success without
    // setting d.
    double p[3], params[2], d = -1.0;
    KxdbENTITY* entity = nullptr;
    KxdrawPATH path;
    // The checks here are EXPECT and not ASSERT because the function returns a value, and a fatal
    // assertion can only be used in a function returning void. After a failed search the later
    // checks still run, on unset points.
    EXPECT_TRUE(KxNearestOnEntity(e, ref, nullptr, p, entity, params, path, d, tol)) << name;
    EXPECT_NEAR(d, dist, distTol) << name;
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(p[k], point[k], 1e-6) << name << " " << k;
    return entity;
}

// The line from (1, 0, 0) to (1, 0, 1) turned fully about the z axis: a tube of radius 1 from z =
// 0 to 1, without end discs.
KxrPTR<KxgeomBSPLsrf> Cylinder()
{
    const double O[3] = {0, 0, 0}, D[3] = {0, 0, 1}, P0[3] = {1, 0, 0}, P1[3] = {1, 0, 1};
    return KxRevolveLineFull(O, D, P0, P1);
}

} // namespace

TEST(Extents, BodyInsideAPlacedInstance)
{
    kxtest::Cube cube;
    KxdbMODEL& model = cube.model;
    auto g = KxMakeRef<KxdbINSTgroup>(model.NameTable(), nullptr);
    g->AddEnt(cube.body);
    // Once released, the cube counts only through the instance. If the model still held it
    // directly, the model's box below would also take in the unplaced cube near the origin.
    model.ReleaseEnt(cube.body);
    auto* inst = new KxdbINSTANCE(g.get(), &model, nullptr);
    // Turned a quarter about z, then moved.
    auto m = std::make_unique<KxviewMATRIX>(std::numbers::pi / 2.0, 2);
    // The move is written into the matrix after the turn, so it is not itself turned. The quarter
    // turn takes (x, y) to (-y, x), which puts the unit cube at x from -1 to 0 and y from 0 to 1;
    // adding (100, 5) gives 99 to 100 and 5 to 6.
    m->m[12] = 100.0;
    m->m[13] = 5.0;
    inst->SetXform(std::move(m));
    Kxtolerances tol;
    KxgeomBOX box;
    KxEntityExtents(*inst, box, nullptr, nullptr, tol);
    ExpectBox(box, {99, 5, 0}, {100, 6, 1}, "instance");
    // The body itself along the instance's path gives the same box.
    KxdrawPATH path;
    path.Push(inst);
    KxEntityExtents(*cube.body, box, &path, nullptr, tol);
    ExpectBox(box, {99, 5, 0}, {100, 6, 1}, "body along the path");
    KxModelExtents(model, box, nullptr, tol);
    ExpectBox(box, {99, 5, 0}, {100, 6, 1}, "model");
    // In a frame moved by t the box moves by -t.
    KxframeREC frame;
    const double origin[3] = {10, 20, 30}, z[3] = {0, 0, 1}, x[3] = {1, 0, 0};
    // The frame's axes are parallel to the model's, so only the origin matters: 99 - 10 = 89, 5 -
    // 20 = -15 and 0 - 30 = -30 for the low corner.
    KxFrameFromAxes(frame, origin, z, x);
    KxModelExtents(model, box, &frame, tol);
    ExpectBox(box, {89, -15, -30}, {90, -14, -29}, "frame");
    EXPECT_EQ(tol.SizeStack.Count(), 0);
}

TEST(Extents, ExactBoxesOfCurvesAndSurfaces)
{
    KxdbMODEL model;
    Kxtolerances tol;
    // A circle of radius 2 about (1, 1, 0), starting off the extremes.
    const double C[3] = {1, 1, 0}, S[3] = {1 + 2 * std::cos(0.3), 1 + 2 * std::sin(0.3), 0}, A[3] = {0, 0, 1};
    auto* circle = new KxdbTOPbsplCRV(KxBsplCircArc(C, S, A, 2.0 * std::numbers::pi).get(), &model);
    KxgeomBOX box;
    KxEntityExtents(*circle, box, nullptr, nullptr, tol);
    ExpectBox(box, {-1, -1, 0}, {3, 3, 0}, "circle");
    auto* cyl = new KxdbTOPbsplSRF(Cylinder().get(), &model);
    KxEntityExtents(*cyl, box, nullptr, nullptr, tol);
    ExpectBox(box, {-1, -1, 0}, {1, 1, 1}, "cylinder");
    // A free point alone gives nothing; within the model it counts.
    auto* point = new KxdbTOPpt(7.0, -3.0, 2.0, &model);
    KxEntityExtents(*point, box, nullptr, nullptr, tol);
    // A minimum above the maximum marks an empty box. The box still held the cylinder's extents
    // before this call, so the search must reset it even when it finds nothing.
    EXPECT_GT(box.min[0], box.max[0]);
    // The union of the three entities: the circle gives the low x of -1 and the high y of 3, and
    // the point gives the high x of 7, the low y of -3 and the high z of 2.
    KxModelExtents(model, box, nullptr, tol);
    ExpectBox(box, {-1, -3, 0}, {7, 3, 2}, "model");
}

TEST(Extents, EmptyModelGivesAnEmptyBox)
{
    KxdbMODEL model;
    Kxtolerances tol;
    KxgeomBOX box;
    // Finding nothing must leave the box inverted on each axis, so that callers can tell it from a
    // box of zero size such as that of a single point.
    KxModelExtents(model, box, nullptr, tol);
    for (int k = 0; k < 3; ++k)
        EXPECT_GT(box.min[k], box.max[k]);
}

TEST(Extents, ExtremePointOfACylinderFaceAlongADirection)
{
    KxdbMODEL model;
    Kxtolerances tol;
    KxrPTR<KxgeomBSPLsrf> srf = Cylinder();
    KxrPTR<KxdbFACE> face(KxdbFACE::NewFromSrf(srf.get(), tol, model.NameTable()));
    auto* body = new KxdbBODY(face.get(), &model);
    // A unit direction halfway between x and y. The tube is farthest along it on the whole upright
    // line at 45 degrees, so the test checks x and y of the point but leaves its height open.
    const double d[3] = {std::sqrt(0.5), std::sqrt(0.5), 0};
    double p[3], params[2];
    KxdbENTITY* entity = nullptr;
    KxdrawPATH path;
    ASSERT_TRUE(KxEntityExtremePtInDir(*body, d, nullptr, p, entity, params, path, tol));
    EXPECT_NEAR(p[0], std::sqrt(0.5), 1e-7);
    EXPECT_NEAR(p[1], std::sqrt(0.5), 1e-7);
    EXPECT_NE(entity, nullptr); // the face or one of its rim edges: every height reaches it
}

TEST(Nearest, PointsOfBodiesCurvesAndTheModel)
{
    KxdbMODEL model;
    Kxtolerances tol;
    // A body of one unit square face at z = 1.
    const double O[3] = {0, 0, 1}, U[3] = {1, 0, 0}, V[3] = {0, 1, 0};
    KxrPTR<KxdbFACE> face(
        KxdbFACE::NewFromSrf(KxgeomBSPLsrf::MakeRectangle(O, 1, U, 1, V).get(), tol, model.NameTable()));
    // Despite its name this holds a body of one square face. Nothing lies beneath z = 1, which is
    // why a reference at z = -2 is expected to be 3 away.
    struct {
        KxdbBODY* body;
    } cube{new KxdbBODY(face.get(), &model)};
    struct CASE {
        const char* name;
        double ref[3];
        double dist;
        double point[3];
    } cases[] = {
        {"on the top face", {0.3, 0.4, 1.0}, 0.0, {0.3, 0.4, 1.0}},
        {"above the top face", {0.3, 0.4, 3.0}, 2.0, {0.3, 0.4, 1.0}},
        {"beyond an edge", {0.5, -1.0, 2.0}, std::sqrt(2.0), {0.5, 0.0, 1.0}},
        {"beyond a corner", {2, 2, 2}, std::sqrt(3.0), {1, 1, 1}},
        {"below the face", {0.6, 0.7, -2.0}, 3.0, {0.6, 0.7, 1.0}},
    };
    // References beside the square must end on its boundary. From (0.5, -1, 2) the nearest point
    // is (0.5, 0, 1), an offset of 1 in y and 1 in z, hence the square root of 2; from (2, 2, 2)
    // it is the corner (1, 1, 1), hence the square root of 3.
    for (const CASE& c : cases)
        EXPECT_NE(ExpectNearest(*cube.body, c.ref, c.dist, c.point, 1e-7, c.name, tol), nullptr) << c.name;
    // Inside an assembly: the point in model coordinates and the path through the instance.
    auto g = KxMakeRef<KxdbINSTgroup>(model.NameTable(), nullptr);
    g->AddEnt(cube.body);
    model.ReleaseEnt(cube.body);
    auto* inst = new KxdbINSTANCE(g.get(), &model, nullptr);
    inst->SetXform(std::make_unique<KxviewMATRIX>(10.0, 0.0, 0.0));
    // Taken back through the placement this is (0.3, 0.4, 3), which is 2 above the square. The
    // answer has to come back in model coordinates, so its x is 10.3 and not 0.3.
    const double ref[3] = {10.3, 0.4, 3.0};
    double p[3], params[2], d = -1.0;
    KxdbENTITY* entity = nullptr;
    KxdrawPATH path;
    ASSERT_TRUE(KxNearestInModel(model, ref, nullptr, p, entity, params, path, d, tol));
    EXPECT_NEAR(d, 2.0, 1e-7);
    EXPECT_NEAR(p[0], 10.3, 1e-6);
    EXPECT_NEAR(p[2], 1.0, 1e-6);
    ASSERT_EQ(path.Count(), 1);
    EXPECT_EQ(path[0], inst);
    // A filter that refuses everything leaves the outputs as they were.
    d = -7.0;
    // The filter returns true for an entity to be passed over, so this one leaves nothing to
    // search. The distance of -7 set just before shows whether a failed search wrote to its
    // outputs.
    EXPECT_FALSE(KxNearestInModel(
        model, ref, [](const KxdbTOPent*) { return true; }, p, entity, params, path, d, tol));
    EXPECT_EQ(d, -7.0);
    EXPECT_EQ(tol.SizeStack.Count(), 0);
}

TEST(Nearest, CurveAndSurfaceEntities)
{
    KxdbMODEL model;
    Kxtolerances tol;
    const double C[3] = {1, 1, 0}, S[3] = {1 + 2 * std::cos(0.3), 1 + 2 * std::sin(0.3), 0}, A[3] = {0, 0, 1};
    auto* circle = new KxdbTOPbsplCRV(KxBsplCircArc(C, S, A, 2.0 * std::numbers::pi).get(), &model);
    auto* cyl = new KxdbTOPbsplSRF(Cylinder().get(), &model);
    struct CASE {
        const char* name;
        KxdbTOPent* e;
        double ref[3];
        double dist;
    } cases[] = {
        {"circle, in its plane", circle, {5, 1, 0}, 2.0},
        {"circle, above its centre", circle, {1, 1, 5}, std::sqrt(29.0)},
        {"cylinder, outside", cyl, {0, 3, 0.5}, 2.0},
        {"cylinder, inside", cyl, {0.2, 0.1, 0.25}, 1.0 - std::hypot(0.2, 0.1)},
    };
    // In its plane the reference is 4 from the circle's centre, so 4 - 2 = 2 remains. Above the
    // centre each point of the circle is equally near, at the root of 2² + 5² = 29. Off the tube's
    // axis the distance is the difference between the radius 1 and the distance to the axis.
    for (const CASE& c : cases) {
        double p[3], params[2], d = -1.0;
        KxdbENTITY* entity = nullptr;
        KxdrawPATH path;
        ASSERT_TRUE(KxNearestOnEntity(*c.e, c.ref, nullptr, p, entity, params, path, d, tol)) << c.name;
        EXPECT_NEAR(d, c.dist, 1e-7) << c.name;
        // The case above the circle's centre has no single nearest point to expect, so the test
        // asks instead that the returned point really lies at the returned distance.
        EXPECT_NEAR(std::hypot(p[0] - c.ref[0], p[1] - c.ref[1], p[2] - c.ref[2]), d, 1e-9) << c.name;
        EXPECT_EQ(entity, c.e) << c.name;
    }
}

TEST(Nearest, PolygonMeshFacets)
{
    KxdbMODEL model;
    Kxtolerances tol;
    auto* mesh = new KxdbPOLYGON(&model, u"mesh");
    KxrecFACETS r;
    const double quad[12] = {0, 0, 0, 4, 0, 0, 4, 4, 0, 0, 4, 0};
    const double up[3] = {0, 0, 1};
    r.Store().AddFacet(quad, 4, up);
    mesh->SetRecords(r);
    // The foot of the perpendicular is (1, 2, 0), 3 below. The nearest corners are about 3.74
    // away, the root of 1 + 4 + 9, so a search over corners alone would fail.
    const double ref[3] = {1, 2, 3};
    double p[3], params[2], d = -1.0;
    KxdbENTITY* entity = nullptr;
    KxdrawPATH path;
    ASSERT_TRUE(KxNearestOnEntity(*mesh, ref, nullptr, p, entity, params, path, d, tol));
    EXPECT_NEAR(d, 3.0, 1e-12); // the foot inside the facet, not a corner
    EXPECT_NEAR(p[0], 1.0, 1e-12);
    EXPECT_NEAR(p[1], 2.0, 1e-12);
    EXPECT_EQ(entity, mesh);
}

TEST(Extents, SphereFaceExtremePoint)
{
    KxdbMODEL model;
    Kxtolerances tol;
    // A sphere of radius 2: a half circle in the xz plane turned about z.
    const double C[3] = {0, 0, 0}, S[3] = {0, 0, -2}, A[3] = {0, -1, 0};
    // Turning about -y takes the arc from (0, 0, -2) through (2, 0, 0) to (0, 0, 2). Both ends lie
    // on the axis of revolution, so the surface closes to a point at each pole.
    KxrPTR<KxgeomBSPLcrv> half = KxBsplCircArc(C, S, A, std::numbers::pi);
    const double a[3] = {0, 0, 0}, b[3] = {0, 0, 1};
    KxrPTR<KxgeomBSPLsrf> sphere = KxRevolveCrvToBsplSrf(*half, a, b, 0.0, 2.0 * std::numbers::pi, false);
    ASSERT_NE(sphere, nullptr);
    KxrPTR<KxdbFACE> face(KxdbFACE::NewFromSrf(sphere.get(), tol, model.NameTable()));
    new KxdbBODY(face.get(), &model);
    // The direction must have unit length, because the expected point is the radius times d. Its
    // squares add up to 1.25 before scaling.
    const double len = std::sqrt(1.0 + 0.09 + 0.16);
    const double d[3] = {1.0 / len, 0.3 / len, 0.4 / len};
    double p[3], params[2];
    KxdbENTITY* entity = nullptr;
    KxdrawPATH path;
    ASSERT_TRUE(KxEntityExtremePtInDir(*face, d, nullptr, p, entity, params, path, tol));
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(p[k], 2.0 * d[k], 1e-6);
    // The direction points away from the poles and from the half plane y = 0, x > 0 where the
    // revolution starts and closes. The extreme point is thus inside the face, and the face itself
    // must be named, not an edge or vertex.
    EXPECT_EQ(entity, face.get());
    double q[3];
    // For a point on a face, params are the (u, v) of its surface: evaluating there must give the
    // same point back far more closely than the search finds the extreme.
    const double uv[2] = {params[0], params[1]};
    sphere->EvalDerivsUV(uv, 0, q, nullptr, false);
    EXPECT_NEAR(std::hypot(q[0] - p[0], q[1] - p[1], q[2] - p[2]), 0.0, 1e-12);
}

TEST(Extents, CylinderFaceAndItsEdge)
{
    KxdbMODEL model;
    Kxtolerances tol;
    KxrPTR<KxgeomBSPLsrf> srf = Cylinder();
    KxrPTR<KxdbFACE> face(KxdbFACE::NewFromSrf(srf.get(), tol, model.NameTable()));
    new KxdbBODY(face.get(), &model);
    KxgeomBOX box;
    KxEntityExtents(*face, box, nullptr, nullptr, tol);
    ExpectBox(box, {-1, -1, 0}, {1, 1, 1}, "cylinder face");
    // Which rim comes first in the loop is left open, so the height is checked only as a
    // difference. An edge running up the side would fail that check with a height of 1.
    KxdbEDGE* rim = face->FirstLoop()->Ring().Head()->item->GetEdge();
    KxEntityExtents(*rim, box, nullptr, nullptr, tol);
    EXPECT_NEAR(box.max[0], 1.0, 1e-9);
    EXPECT_NEAR(box.min[1], -1.0, 1e-7);
    EXPECT_NEAR(box.max[2] - box.min[2], 0.0, 1e-9); // one of the two rims
}

// Closed bodies of round faces: the refined extents are the exact ones.
TEST(Extents, ClosedRoundBodiesRefineToTheirExactBoxes)
{
    struct Case {
        const char* name;
        // The case owns its body, so cases cannot be copied and the loop below takes them by
        // reference.
        std::unique_ptr<kxtest::PolyBody> body;
        std::array<double, 3> lo, hi;
    };
    Case cases[] = {
        {"sphere of radius 2", std::make_unique<kxtest::SphereBody>(2.0), {-2, -2, -2}, {2, 2, 2}},
        {"cylinder of radius 1.5",
         std::make_unique<kxtest::CylinderBody>(1.5, 2.0),
         {-1.5, -1.5, 0},
         {1.5, 1.5, 2}},
    };
    for (const Case& c : cases) {
        Kxtolerances tol;
        KxgeomBOX box;
        KxEntityExtents(*c.body->body, box, nullptr, nullptr, tol);
        for (int k = 0; k < 3; ++k) {
            // The tolerance is much tighter than the default of ExpectBox: extents taken from a
            // coarse set of points on the round faces would fall short of it unless a point
            // happened to hit each extreme.
            EXPECT_NEAR(box.min[k], c.lo[size_t(k)], 1e-9) << c.name << " min " << k;
            EXPECT_NEAR(box.max[k], c.hi[size_t(k)], 1e-9) << c.name << " max " << k;
        }
    }
}

TEST(Nearest, PointsOnTheFacesOfACylinder)
{
    kxtest::CylinderBody cyl(1.0, 1.0);
    Kxtolerances tol;
    const double a = 0.3;
    struct Case {
        const char* name;
        double ref[3];
        double dist;
        double point[3];
        const KxdbFACE* face;
    } cases[] = {
        {"beside the side",
         {2 * std::cos(a), 2 * std::sin(a), 0.4},
         1.0,
         {std::cos(a), std::sin(a), 0.4},
         cyl.faces[0].get()},
        {"inside, near the side",
         {0.8 * std::cos(a), 0.8 * std::sin(a), 0.5},
         0.2,
         {std::cos(a), std::sin(a), 0.5},
         cyl.faces[0].get()},
        {"above the top", {0.2, 0.1, 3.0}, 2.0, {0.2, 0.1, 1.0}, cyl.faces[1].get()},
    };
    // The reference inside is 0.2 from the side but 0.5 from either end disc, so the side wins.
    // The one above the top is about 0.22 from the axis, within the disc of radius 1, so its foot
    // lies inside the top face.
    for (const Case& c : cases)
        EXPECT_EQ(ExpectNearest(*cyl.body, c.ref, c.dist, c.point, 1e-9, c.name, tol), c.face) << c.name;
}

// From an edge to the faces beside it: the top of a cube bulges above its edges, the side wall
// does not reach above them.
TEST(Extents, EdgeGivesWayToTheFaceBulgingBeyondIt)
{
    kxtest::PolyBody b(kxtest::CubeCorners(1.0));
    b.Face({0, 2, 3, 1});
    KxdbFACE* top = b.Face({4, 5, 7, 6}, {}, false, 0.5);
    KxdbFACE* wall = b.Face({0, 1, 5, 4});
    b.Face({2, 6, 7, 3});
    b.Face({0, 4, 6, 2});
    b.Face({1, 3, 7, 5});
    Kxtolerances tol;
    // The edge between corners 4 and 5, at height 1, is shared by the top and the wall only; the
    // other four faces do not contain both corners.
    KxdbEDGE& rim = *b.edges.at({4, 5});
    const double up[3] = {0, 0, 1};
    const std::function<double(const double*)> z = [](const double* p) { return p[2]; };
    struct Case {
        const char* name;
        // Null lets the search use either face beside the edge; otherwise it is held to the one
        // given.
        const KxdbFACE* only;
        bool found;
        const KxdbFACE* face;
        double value;
    } cases[] = {{"either face", nullptr, true, top, 1.125}, {"the wall only", wall, false, nullptr, 0.0}};
    for (const Case& c : cases) {
        KxdbFACE* face = nullptr;
        double uv[2], value = 0.0;
        // Halfway along the edge's parameter range, clear of the corners where further faces meet.
        const double t = 0.5 * (rim.Crv()->RangeStart() + rim.Crv()->RangeEnd());
        // The measured value is the height z. The top rises to 1.125, which is 0.125 above the
        // edge, so it is found. The wall reaches only the edge's own height of 1, and being level
        // is not enough, so the search must return false.
        EXPECT_EQ(KxEdgeFacesExtent(rim, t, nullptr, c.only, up, 5, z, face, uv, value, tol), c.found)
            << c.name;
        if (!c.found)
            continue;
        EXPECT_EQ(face, c.face) << c.name;
        EXPECT_NEAR(value, c.value, 1e-9) << c.name;
    }
}
