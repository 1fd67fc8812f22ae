// Sphere faces of imported STEP files bounded by one circle: the loop's direction says which of the
// two parts of the sphere the face is, the cap or the larger rest.
#include "translators/step/tests/KxstepIMPORTfixture.h"

#include <cmath>
#include <cstdio>
#include <numbers>

using namespace kxstepimport;

namespace
{

constexpr double kPi = std::numbers::pi;

// A ball of radius r about the origin cut by the plane z = h: the solid below the plane (or above
// it) is the sphere's part on that side and a disc. The circle's edge runs counter-clockwise about
// +z; the sphere face's loop runs along it for the part above and against it for the part below.
// With a seam, the sphere face's loop also runs down the meridian at +x from the circle to the
// pole inside the part and back, as a modeller that keeps its seams writes it.
struct CutBallCASE {
    const char* name;
    double h;
    bool below;
    bool seam;
    bool turned = false; // the face against its surface and its bound reversed: the same part
    bool tilted = false; // the sphere placed about +y: the seam edge is no meridian of its frame
};

struct CutBallFIGURES {
    double area, volume;
};

CutBallFIGURES Expected(double r, const CutBallCASE& c)
{
    const double t = c.below ? c.h : -c.h; // the plane's height measured into the kept side's cap
    const double cap = r - t;              // height of the part left out
    const double rho2 = r * r - t * t;
    const double volume = 4.0 / 3.0 * kPi * r * r * r - kPi * cap * cap * (3.0 * r - cap) / 3.0;
    const double area = 2.0 * kPi * r * (r + t) + kPi * rho2;
    return {area, volume};
}

std::string CutBall(double r, const CutBallCASE& c)
{
    using W = KxstepBOXwriter;
    W w;
    const double rho = std::sqrt(r * r - c.h * c.h);
    const int zUp = w.Direction({0, 0, 1}), x = w.Direction({1, 0, 0});
    const auto place = [&](std::array<double, 3> o, int z) {
        return w.Add("AXIS2_PLACEMENT_3D(''," + W::Ref(w.Point(o)) + "," + W::Ref(z) + "," + W::Ref(x) + ")");
    };
    const int onCircle = w.Vertex({rho, 0, c.h});
    const int circle = w.Add("CIRCLE(''," + W::Ref(place({0, 0, c.h}, zUp)) + "," + W::Num(rho) + ")");
    const int circleEdge =
        w.Add("EDGE_CURVE(''," + W::Ref(onCircle) + "," + W::Ref(onCircle) + "," + W::Ref(circle) + ",.T.)");

    // The disc: its normal points out of the kept part, its loop counter-clockwise seen from there.
    const int discLoop = w.Add(
        "EDGE_LOOP('',(" +
        W::Ref(w.Add("ORIENTED_EDGE('',*,*," + W::Ref(circleEdge) + (c.below ? ",.T.)" : ",.F.)"))) + "))");
    const int discPlane = w.Add("PLANE(''," + W::Ref(place({0, 0, c.h}, zUp)) + ")");
    const int disc =
        w.Add("ADVANCED_FACE('',(" + W::Ref(w.Add("FACE_OUTER_BOUND(''," + W::Ref(discLoop) + ",.T.)")) +
              ")," + W::Ref(discPlane) + (c.below ? ",.T.)" : ",.F.)"));

    // The sphere face.
    const int sphereFrame =
        c.tilted ? w.Add("AXIS2_PLACEMENT_3D(''," + W::Ref(w.Point({0, 0, 0})) + "," +
                         W::Ref(w.Direction({0, 1, 0})) + "," + W::Ref(w.Direction({0, 0, 1})) + ")")
                 : place({0, 0, 0}, zUp);
    const int sphere = w.Add("SPHERICAL_SURFACE(''," + W::Ref(sphereFrame) + "," + W::Num(r) + ")");
    std::string loop =
        W::Ref(w.Add("ORIENTED_EDGE('',*,*," + W::Ref(circleEdge) + (c.below ? ",.F.)" : ",.T.)")));
    if (c.seam) {
        const double pz = c.below ? -r : r;
        const int pole = w.Vertex({0, 0, pz});
        // The meridian in the plane y = 0, about +y or -y so that it runs from the pole up (or down)
        // to the circle the short way.
        const int meridian =
            w.Add("CIRCLE(''," +
                  W::Ref(w.Add("AXIS2_PLACEMENT_3D(''," + W::Ref(w.Point({0, 0, 0})) + "," +
                               W::Ref(w.Direction({0, c.below ? -1.0 : 1.0, 0})) + "," + W::Ref(x) + ")")) +
                  "," + W::Num(r) + ")");
        const int seamEdge = w.Add("EDGE_CURVE(''," + W::Ref(pole) + "," + W::Ref(onCircle) + "," +
                                   W::Ref(meridian) + ",.T.)");
        const int up = w.Add("ORIENTED_EDGE('',*,*," + W::Ref(seamEdge) + ",.T.)");
        const int down = w.Add("ORIENTED_EDGE('',*,*," + W::Ref(seamEdge) + ",.F.)");
        loop = W::Ref(up) + "," + loop + "," + W::Ref(down);
    }
    const int sphereLoop = w.Add("EDGE_LOOP('',(" + loop + "))");
    const int sphereFace =
        w.Add("ADVANCED_FACE('',(" +
              W::Ref(w.Add("FACE_BOUND(''," + W::Ref(sphereLoop) + (c.turned ? ",.F.)" : ",.T.)"))) + ")," +
              W::Ref(sphere) + (c.turned ? ",.F.)" : ",.T.)"));
    const int shell = w.Shell("CLOSED_SHELL", {sphereFace, disc});
    w.Representation({w.Solid("cut ball", shell)});
    return w.data;
}

void PrintTo(const CutBallCASE& c, std::ostream* os)
{
    *os << c.name;
}

class StepCutBall : public ::testing::TestWithParam<CutBallCASE>
{
};

} // namespace

// The sphere face is the part its loop leaves on its left seen from outside: the larger part and
// the cap alike, above or below the plane, with or without a seam edge down to the pole. Area and
// volume are those of the sphere's zone and the disc, the volume that of the ball less the cap.
TEST_P(StepCutBall, SphereFaceIsThePartItsLoopBounds)
{
    const CutBallCASE& c = GetParam();
    const double r = 5.0;
    KxstepCAPTURE capture;
    const KxstepIMPORTED r0 = ImportText(CutBall(r, c));
    ASSERT_EQ(r0.bodies.size(), 1u) << capture.text;
    KxdbBODY& body = *r0.bodies[0];
    EXPECT_EQ(body.FaceCount(), 2);
    EXPECT_EQ(body.kind, KxdbBODY::kClosed);
    EXPECT_EQ(BadFaces(r0.bodies), std::vector<std::string>{}) << capture.text;
    const CutBallFIGURES want = Expected(r, c);
    const KxbodyFIGURES got = BodyFigures(body, *r0.model);
    EXPECT_NEAR(got.area, want.area, 1e-4 * want.area) << capture.text;
    EXPECT_NEAR(got.volume, want.volume, 1e-4 * want.volume) << capture.text;
}

const auto kCaseName = [](const ::testing::TestParamInfo<CutBallCASE>& info) {
    return std::string(info.param.name);
};

INSTANTIATE_TEST_SUITE_P(Balls, StepCutBall,
                         ::testing::Values(CutBallCASE{"LargeBelow", 2.0, true, false},
                                           CutBallCASE{"LargeAbove", -2.0, false, false},
                                           CutBallCASE{"CapAbove", 2.0, false, false},
                                           CutBallCASE{"CapBelow", -2.0, true, false},
                                           CutBallCASE{"LargeBelowSeam", 2.0, true, true},
                                           CutBallCASE{"CapBelowSeam", -2.0, true, true},
                                           CutBallCASE{"LargeAboveSeam", -2.0, false, true},
                                           CutBallCASE{"CapAboveSeam", 2.0, false, true},
                                           CutBallCASE{"LargeFarBelow", 4.0, true, false},
                                           CutBallCASE{"LargeFarBelowSeam", 4.0, true, true},
                                           CutBallCASE{"LargeBelowTurned", 2.0, true, false, true},
                                           CutBallCASE{"LargeBelowSeamTurned", 2.0, true, true, true},
                                           CutBallCASE{"CapAboveSeamTurned", 2.0, false, true, true}),
                         kCaseName);

// The sphere's frame about +y: a seam edge down to the pole at -z is no meridian of it.
constexpr bool kTilted = true;
INSTANTIATE_TEST_SUITE_P(
    TiltedBalls, StepCutBall,
    ::testing::Values(CutBallCASE{"LargeBelow", 2.0, true, false, false, kTilted},
                      CutBallCASE{"LargeBelowSeam", 2.0, true, true, false, kTilted},
                      CutBallCASE{"LargeBelowSeamTurned", 2.0, true, true, true, kTilted},
                      CutBallCASE{"CapAboveSeam", 2.0, false, true, false, kTilted},
                      CutBallCASE{"LargeAboveSeamTurned", -2.0, false, true, true, kTilted},
                      // The face is re-seamed; the new seam must miss the small hole near the pole.
                      CutBallCASE{"LargeFarBelowSeam", 4.0, true, true, false, kTilted}),
    kCaseName);

namespace
{

// A solder ball of a chip package as a CAD system wrote it: the cap of a ball of radius r about
// (x, y, z) below the plane z = h, its seam edge down the meridian at +y from the cut circle to the
// pole, all below the ball's equator; the frames carry the last bits the file's directions have.
struct SolderBallCASE {
    const char* name;
    double x, y, z, r, h;
};

std::string SolderBall(const SolderBallCASE& c)
{
    using W = KxstepBOXwriter;
    W w;
    const auto num = [](double v) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.17g", v);
        return std::string(buf);
    };
    const auto point = [&](double px, double py, double pz) {
        return w.Add("CARTESIAN_POINT('',(" + num(px) + "," + num(py) + "," + num(pz) + "))");
    };
    const double rho = std::sqrt(c.r * c.r - (c.h - c.z) * (c.h - c.z));
    const int zUp = w.Add("DIRECTION('',(0.E+000,-0.E+000,1.))");
    const int y = w.Add("DIRECTION('',(3.445092848398E-016,1.,0.E+000))");
    const auto place = [&](int o, int z, int x) {
        return w.Add("AXIS2_PLACEMENT_3D(''," + W::Ref(o) + "," + W::Ref(z) + "," + W::Ref(x) + ")");
    };
    const int onCircle = w.Add("VERTEX_POINT(''," + W::Ref(point(c.x, c.y + rho, c.h)) + ")");
    const int circle =
        w.Add("CIRCLE(''," + W::Ref(place(point(c.x, c.y, c.h), zUp, y)) + "," + num(rho) + ")");
    const int circleEdge =
        w.Add("EDGE_CURVE(''," + W::Ref(onCircle) + "," + W::Ref(onCircle) + "," + W::Ref(circle) + ",.T.)");
    const int pole = w.Add("VERTEX_POINT(''," + W::Ref(point(c.x, c.y, c.z - c.r)) + ")");
    const int meridian =
        w.Add("CIRCLE(''," +
              W::Ref(place(point(c.x, c.y, c.z), w.Add("DIRECTION('',(1.,-5.894386446692E-016,0.E+000))"),
                           w.Add("DIRECTION('',(5.894386446692E-016,1.,0.E+000))"))) +
              "," + num(c.r) + ")");
    const int seamEdge =
        w.Add("EDGE_CURVE(''," + W::Ref(pole) + "," + W::Ref(onCircle) + "," + W::Ref(meridian) + ",.T.)");
    const auto use = [&](int edge, bool along) {
        return W::Ref(w.Add("ORIENTED_EDGE('',*,*," + W::Ref(edge) + (along ? ",.T.)" : ",.F.)")));
    };
    const int sphereLoop = w.Add("EDGE_LOOP('',(" + use(circleEdge, false) + "," + use(seamEdge, false) +
                                 "," + use(seamEdge, true) + "))");
    const int sphere =
        w.Add("SPHERICAL_SURFACE(''," + W::Ref(place(point(c.x, c.y, c.z), zUp, y)) + "," + num(c.r) + ")");
    const int ball =
        w.Add("ADVANCED_FACE('',(" + W::Ref(w.Add("FACE_BOUND(''," + W::Ref(sphereLoop) + ",.T.)")) + ")," +
              W::Ref(sphere) + ",.T.)");
    const int discLoop = w.Add("EDGE_LOOP('',(" + use(circleEdge, true) + "))");
    const int plane = w.Add("PLANE(''," + W::Ref(place(point(c.x, c.y, c.h), zUp, y)) + ")");
    const int disc =
        w.Add("ADVANCED_FACE('',(" + W::Ref(w.Add("FACE_OUTER_BOUND(''," + W::Ref(discLoop) + ",.T.)")) +
              ")," + W::Ref(plane) + ",.T.)");
    w.Representation({w.Solid("solder ball", w.Shell("CLOSED_SHELL", {ball, disc}))});
    return w.data;
}

void PrintTo(const SolderBallCASE& c, std::ostream* os)
{
    *os << c.name;
}

class StepSolderBall : public ::testing::TestWithParam<SolderBallCASE>
{
};

} // namespace

// The cap meshes closed wherever the ball sits, its seam's two sides meeting point for point up to
// the pole, and has its true area and volume.
TEST_P(StepSolderBall, CapWithItsSeamBelowTheEquatorMeshesClosed)
{
    const SolderBallCASE& c = GetParam();
    KxstepCAPTURE capture;
    const KxstepIMPORTED imported = ImportText(SolderBall(c));
    ASSERT_EQ(imported.bodies.size(), 1u) << capture.text;
    KxdbBODY& body = *imported.bodies[0];
    EXPECT_EQ(body.kind, KxdbBODY::kClosed);
    EXPECT_EQ(BadFaces(imported.bodies), std::vector<std::string>{}) << capture.text;
    const CutBallFIGURES want = Expected(c.r, CutBallCASE{"", c.h - c.z, true, true});
    const KxbodyFIGURES got = BodyFigures(body, *imported.model);
    EXPECT_NEAR(got.area, want.area, 1e-4 * want.area);
    EXPECT_NEAR(got.volume, want.volume, 1e-4 * want.volume);
    double size = 0.0;
    imported.model->GetSize(size);
    const auto t = KxTessBodyForExport(body, size, KxGetTolerances(), {});
    EXPECT_EQ(t->FailedCount(), 0u);
    EXPECT_EQ(UnpairedSides(*t), 0u);
}

// Away from the origin the surface's points at the pole differ in their last bits with the free
// parameter: the seam's pcurve must still end at the pole on its own meridian.
INSTANTIATE_TEST_SUITE_P(Positions, StepSolderBall,
                         ::testing::Values(SolderBallCASE{"Package", -1.25, -0.25, 0.125, 0.13125, 0.025},
                                           SolderBallCASE{"AtOrigin", 0, 0, 0.15, 0.1575, 0.2},
                                           SolderBallCASE{"OnXAxis", 3, 0, 0.15, 0.1575, 0.2},
                                           SolderBallCASE{"Diagonal", 1, 1, 0.15, 0.1575, 0.2},
                                           SolderBallCASE{"FarDiagonal", 3, 3, 0.15, 0.1575, 0.2},
                                           SolderBallCASE{"FarDiagonalLower", 3, 3, 0.15, 0.1575, 0.16},
                                           SolderBallCASE{"FarDiagonalShallow", 3, 3, 0.15, 0.1575, 0.25},
                                           SolderBallCASE{"PackageColumn", 3, -2.5, 0.15, 0.1575, 0.2}),
                         [](const ::testing::TestParamInfo<SolderBallCASE>& info) {
                             return std::string(info.param.name);
                         });
