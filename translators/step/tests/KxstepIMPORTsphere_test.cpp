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
    int arcs = 1;        // the circle written as this many arcs
    // The sphere face's loop runs along the circle the way the disc's does, as some writers
    // leave it: its bound is taken the other way round (with a warning), the disc holding its side.
    bool sameWay = false;
    // The face against its surface with its bound as it is (the disc's neighbour as it should be,
    // but keeping the part outside the disc): its sense is turned (with a warning).
    bool senseOnly = false;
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
    const int circle = w.Add("CIRCLE(''," + W::Ref(place({0, 0, c.h}, zUp)) + "," + W::Num(rho) + ")");
    std::vector<int> onCircle, arcs;
    for (int k = 0; k < c.arcs; ++k) {
        const double t = 2.0 * kPi * k / c.arcs;
        onCircle.push_back(w.Vertex({rho * std::cos(t), rho * std::sin(t), c.h}));
    }
    for (int k = 0; k < c.arcs; ++k)
        arcs.push_back(w.Add("EDGE_CURVE(''," + W::Ref(onCircle[k]) + "," +
                             W::Ref(onCircle[(k + 1) % c.arcs]) + "," + W::Ref(circle) + ",.T.)"));
    // The arcs as a loop, along the circle or against it.
    const auto circleLoop = [&](bool along) {
        std::string text;
        for (int k = 0; k < c.arcs; ++k) {
            const int arc = arcs[along ? k : c.arcs - 1 - k];
            text += (k ? "," : "") +
                    W::Ref(w.Add("ORIENTED_EDGE('',*,*," + W::Ref(arc) + (along ? ",.T.)" : ",.F.)")));
        }
        return text;
    };

    // The disc: its normal points out of the kept part, its loop counter-clockwise seen from there.
    const int discLoop = w.Add("EDGE_LOOP('',(" + circleLoop(c.below) + "))");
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
    std::string loop = circleLoop(c.below == c.sameWay);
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
        const int seamEdge = w.Add("EDGE_CURVE(''," + W::Ref(pole) + "," + W::Ref(onCircle[0]) + "," +
                                   W::Ref(meridian) + ",.T.)");
        const int up = w.Add("ORIENTED_EDGE('',*,*," + W::Ref(seamEdge) + ",.T.)");
        const int down = w.Add("ORIENTED_EDGE('',*,*," + W::Ref(seamEdge) + ",.F.)");
        loop = W::Ref(up) + "," + loop + "," + W::Ref(down);
    }
    const int sphereLoop = w.Add("EDGE_LOOP('',(" + loop + "))");
    const int sphereFace =
        w.Add("ADVANCED_FACE('',(" +
              W::Ref(w.Add("FACE_BOUND(''," + W::Ref(sphereLoop) + (c.turned ? ",.F.)" : ",.T.)"))) + ")," +
              W::Ref(sphere) + (c.turned || c.senseOnly ? ",.F.)" : ",.T.)"));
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
    EXPECT_EQ(capture.Has("taken the other way round"), c.sameWay) << capture.text;
    EXPECT_EQ(capture.Has("sense keeps the part"), c.senseOnly) << capture.text;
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

// Circles of several arcs, and sphere faces whose loop runs the way the disc's does: the disc says
// which side is the solid's.
constexpr bool kNotTilted = false, kSameWay = true;
INSTANTIATE_TEST_SUITE_P(
    ArcsAndWays, StepCutBall,
    ::testing::Values(CutBallCASE{"LargeBelowHalves", 2.0, true, false, false, kNotTilted, 2},
                      CutBallCASE{"CapAboveThirds", 2.0, false, false, false, kNotTilted, 3},
                      CutBallCASE{"LargeBelowSameWay", 2.0, true, false, false, kNotTilted, 1, kSameWay},
                      CutBallCASE{"LargeAboveSameWay", -2.0, false, false, false, kNotTilted, 1, kSameWay},
                      CutBallCASE{"CapAboveSameWay", 2.0, false, false, false, kNotTilted, 1, kSameWay},
                      CutBallCASE{"LargeBelowHalvesSameWay", 2.0, true, false, false, kNotTilted, 2,
                                  kSameWay},
                      CutBallCASE{"LargeBelowSeamSameWay", 2.0, true, true, false, kNotTilted, 1, kSameWay},
                      CutBallCASE{"CapBelowSameWay", -2.0, true, false, false, kNotTilted, 1, kSameWay},
                      CutBallCASE{"LargeBelowTiltedSameWay", 2.0, true, false, false, kTilted, 4, kSameWay},
                      CutBallCASE{"LargeBelowSenseOnly", 2.0, true, false, false, kNotTilted, 1, false, true},
                      CutBallCASE{"CapAboveSenseOnly", 2.0, false, false, false, kNotTilted, 2, false, true}),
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

namespace
{

// A cap of a ball of radius r about the origin: the part above a plane at distance h from the
// centre whose normal leans by `lean` radians from +z towards +x, so that the cap is not centred
// on the pole. The sphere's frame has its axis along +z (or -z with `under`: the cap then lies
// about the frame's south pole) and its x axis along +x; the sphere face's loop runs round the cut
// circle and up and down a seam edge from the frame's pole along its seam meridian (the
// half-plane of +x) to the circle, as a modeller that keeps its seams writes a cap.
struct LeaningCapCASE {
    const char* name;
    double r, h, lean;
    bool under;
    int arcs = 1;          // the edges the cut circle is made of
    double towards = 0.0;  // the direction the normal leans to, from +x about +z
    double turn = 0.0;     // the sphere frame's x axis, from +x about +z: off the seam edge's meridian
    bool rational = false; // the arcs as rational B-splines
};

std::string LeaningCap(const LeaningCapCASE& c)
{
    using W = KxstepBOXwriter;
    W w;
    // The plane's normal, out of the cap.
    const double n[3] = {std::sin(c.lean) * std::cos(c.towards), std::sin(c.lean) * std::sin(c.towards),
                         std::cos(c.lean)};
    const double rho = std::sqrt(c.r * c.r - c.h * c.h);
    const std::array<double, 3> centre = {c.h * n[0], c.h * n[1], c.h * n[2]};
    // Where the seam meridian (y = 0, x > 0) first meets the plane going down from the pole.
    const double theta = std::atan2(n[0], n[2]) + std::acos(c.h / (c.r * std::hypot(n[0], n[2])));
    const std::array<double, 3> rim = {c.r * std::sin(theta), 0.0, c.r * std::cos(theta)};
    double t[3], b[3];
    for (int k = 0; k < 3; ++k)
        t[k] = (rim[k] - centre[k]) / rho;
    b[0] = n[1] * t[2] - n[2] * t[1];
    b[1] = n[2] * t[0] - n[0] * t[2];
    b[2] = n[0] * t[1] - n[1] * t[0];
    const int normal = w.Direction({n[0], n[1], n[2]}), across = w.Direction({t[0], t[1], t[2]});
    const int onCircle = w.Vertex(rim);
    const int circle = w.Add("CIRCLE(''," +
                             W::Ref(w.Add("AXIS2_PLACEMENT_3D(''," + W::Ref(w.Point(centre)) + "," +
                                          W::Ref(normal) + "," + W::Ref(across) + ")")) +
                             "," + W::Num(rho) + ")");
    const auto use = [&](int edge, bool along) {
        return W::Ref(w.Add("ORIENTED_EDGE('',*,*," + W::Ref(edge) + (along ? ",.T.)" : ",.F.)")));
    };
    // The circle in `arcs` edges, from the rim point round.
    std::vector<int> arcEdges;
    int from = onCircle;
    const auto at = [&](double a, double scale) {
        return std::array<double, 3>{centre[0] + scale * rho * (std::cos(a) * t[0] + std::sin(a) * b[0]),
                                     centre[1] + scale * rho * (std::cos(a) * t[1] + std::sin(a) * b[1]),
                                     centre[2] + scale * rho * (std::cos(a) * t[2] + std::sin(a) * b[2])};
    };
    for (int k = 1; k <= c.arcs; ++k) {
        const double a0 = 2.0 * kPi * (k - 1) / c.arcs, a = 2.0 * kPi * k / c.arcs;
        const int to = k == c.arcs ? onCircle : w.Vertex(at(a, 1.0));
        int geometry = circle;
        if (c.rational) {
            // The arc as a rational quadratic B-spline: its middle control point where the end
            // tangents meet, weighted by the cosine of half the arc.
            const double half = 0.5 * (a - a0);
            geometry = w.Add(
                "(BOUNDED_CURVE() B_SPLINE_CURVE(2,(" + W::Ref(w.Point(at(a0, 1.0))) + "," +
                W::Ref(w.Point(at(a0 + half, 1.0 / std::cos(half)))) + "," + W::Ref(w.Point(at(a, 1.0))) +
                "),.CIRCULAR_ARC.,.F.,.F.) B_SPLINE_CURVE_WITH_KNOTS((3,3),(0.,1.),.UNSPECIFIED.) "
                "CURVE() GEOMETRIC_REPRESENTATION_ITEM() RATIONAL_B_SPLINE_CURVE((1.," +
                W::Num(std::cos(half)) + ",1.)) REPRESENTATION_ITEM(''))");
        }
        arcEdges.push_back(
            w.Add("EDGE_CURVE(''," + W::Ref(from) + "," + W::Ref(to) + "," + W::Ref(geometry) + ",.T.)"));
        from = to;
    }
    std::string discUses, capUses;
    for (size_t k = 0; k < arcEdges.size(); ++k) {
        discUses += (k ? "," : "") + use(arcEdges[arcEdges.size() - 1 - k], false);
        capUses += "," + use(arcEdges[k], true);
    }
    // The disc faces out of the cap, its loop counter-clockwise about the normal: against the circle.
    const int disc = w.Add(
        "ADVANCED_FACE('',(" +
        W::Ref(w.Add("FACE_OUTER_BOUND(''," + W::Ref(w.Add("EDGE_LOOP('',(" + discUses + "))")) + ",.T.)")) +
        ")," +
        W::Ref(w.Add("PLANE(''," +
                     W::Ref(w.Add("AXIS2_PLACEMENT_3D(''," + W::Ref(w.Point(centre)) + "," + W::Ref(normal) +
                                  "," + W::Ref(across) + ")")) +
                     ")")) +
        ",.F.)");
    // The seam: the meridian in the plane y = 0 from the pole at +z over +x to the rim.
    const int pole = w.Vertex({0, 0, c.r});
    const int meridian =
        w.Add("CIRCLE(''," +
              W::Ref(w.Add("AXIS2_PLACEMENT_3D(''," + W::Ref(w.Point({0, 0, 0})) + "," +
                           W::Ref(w.Direction({0, 1, 0})) + "," + W::Ref(w.Direction({0, 0, 1})) + ")")) +
              "," + W::Num(c.r) + ")");
    const int seamEdge =
        w.Add("EDGE_CURVE(''," + W::Ref(pole) + "," + W::Ref(onCircle) + "," + W::Ref(meridian) + ",.T.)");
    const int sphere =
        w.Add("SPHERICAL_SURFACE(''," +
              W::Ref(w.Add("AXIS2_PLACEMENT_3D(''," + W::Ref(w.Point({0, 0, 0})) + "," +
                           W::Ref(w.Direction({0, 0, c.under ? -1.0 : 1.0})) + "," +
                           W::Ref(w.Direction({std::cos(c.turn), std::sin(c.turn), 0})) + ")")) +
              "," + W::Num(c.r) + ")");
    const int capLoop =
        w.Add("EDGE_LOOP('',(" + use(seamEdge, true) + capUses + "," + use(seamEdge, false) + "))");
    const int cap = w.Add("ADVANCED_FACE('',(" + W::Ref(w.Add("FACE_BOUND(''," + W::Ref(capLoop) + ",.T.)")) +
                          ")," + W::Ref(sphere) + ",.T.)");
    w.Representation({w.Solid("leaning cap", w.Shell("CLOSED_SHELL", {cap, disc}))});
    return w.data;
}

void PrintTo(const LeaningCapCASE& c, std::ostream* os)
{
    *os << c.name;
}

class StepLeaningCap : public ::testing::TestWithParam<LeaningCapCASE>
{
};

} // namespace

// The cap is the part of the ball its loop bounds, with its true area and volume, and meshes
// closed: its seam edge stays on the surface's seam, whichever pole
// of the frame the cap lies about and however far off the pole its loop's box is centred.
TEST_P(StepLeaningCap, CapAboutAPoleKeepsItsSeamEdgeOnTheSeam)
{
    const LeaningCapCASE& c = GetParam();
    KxstepCAPTURE capture;
    const KxstepIMPORTED imported = ImportText(LeaningCap(c));
    ASSERT_EQ(imported.bodies.size(), 1u) << capture.text;
    KxdbBODY& body = *imported.bodies[0];
    EXPECT_EQ(body.FaceCount(), 2);
    EXPECT_EQ(body.kind, KxdbBODY::kClosed);
    EXPECT_EQ(BadFaces(imported.bodies), std::vector<std::string>{}) << capture.text;
    const CutBallFIGURES want = Expected(c.r, CutBallCASE{"", c.h, false, true});
    const KxbodyFIGURES got = BodyFigures(body, *imported.model);
    EXPECT_NEAR(got.area, want.area, 1e-4 * want.area) << capture.text;
    EXPECT_NEAR(got.volume, want.volume, 1e-4 * want.volume) << capture.text;
    double size = 0.0;
    imported.model->GetSize(size);
    const auto t = KxTessBodyForExport(body, size, KxGetTolerances(), {});
    EXPECT_EQ(t->FailedCount(), 0u);
    EXPECT_EQ(UnpairedSides(*t), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Caps, StepLeaningCap,
    ::testing::Values(LeaningCapCASE{"Upright", 7.3, 4.8, 0.0, false},
                      LeaningCapCASE{"Leaning", 7.3, 4.8, 0.1, false},
                      LeaningCapCASE{"LeaningFar", 7.3, 4.8, 0.3, false},
                      LeaningCapCASE{"UprightUnder", 7.3, 4.8, 0.0, true},
                      LeaningCapCASE{"LeaningUnder", 7.3, 4.8, 0.1, true},
                      LeaningCapCASE{"LeaningFarUnder", 7.3, 4.8, 0.3, true},
                      LeaningCapCASE{"ShallowLeaning", 60.0, 40.0, 0.2, false},
                      LeaningCapCASE{"LeaningTwoArcs", 7.3, 4.8, 0.1, false, 2},
                      LeaningCapCASE{"LeaningFourArcs", 7.3, 4.8, 0.1, false, 4},
                      LeaningCapCASE{"LeaningFiveArcsUnder", 7.3, 4.8, 0.1, true, 5},
                      LeaningCapCASE{"UprightFiveArcs", 7.3, 4.8, 0.0, false, 5},
                      LeaningCapCASE{"LeaningSideways", 7.3, 4.8, 0.2, false, 1, 1.5},
                      LeaningCapCASE{"LeaningBack", 7.3, 4.8, 0.2, false, 1, 3.0},
                      LeaningCapCASE{"LeaningSidewaysUnder", 7.3, 4.8, 0.2, true, 3, 1.5},
                      LeaningCapCASE{"LeaningAslant", 7.3, 4.8, 0.3, false, 4, 0.8},
                      LeaningCapCASE{"Turned", 7.3, 4.8, 0.0, false, 1, 0.0, 1.5},
                      LeaningCapCASE{"TurnedUnder", 7.3, 4.8, 0.0, true, 1, 0.0, 2.5},
                      LeaningCapCASE{"LeaningTurned", 7.3, 4.8, 0.2, false, 3, 0.5, 1.0},
                      LeaningCapCASE{"LeaningTurnedUnder", 7.3, 4.8, 0.2, true, 3, 2.0, 3.0},
                      LeaningCapCASE{"ShallowTurned", 60.0, 31.4, 0.1, false, 2, 1.0, 2.0},
                      LeaningCapCASE{"SplineArcs", 7.3, 4.8, 0.0, false, 3, 0.0, 0.0, true},
                      LeaningCapCASE{"SplineArcsUnder", 7.3, 4.8, 0.0, true, 3, 0.0, 0.0, true},
                      LeaningCapCASE{"LeaningSplineArcs", 7.3, 4.8, 0.2, false, 4, 1.0, 0.0, true},
                      LeaningCapCASE{"LeaningSplineArcsUnder", 7.3, 4.8, 0.2, true, 4, 1.0, 0.0, true},
                      LeaningCapCASE{"LeaningSplineArcsTurned", 7.3, 4.8, 0.2, false, 3, 2.0, 1.0, true}),
    [](const ::testing::TestParamInfo<LeaningCapCASE>& info) { return std::string(info.param.name); });
