// The bend of a wire written as a SURFACE_OF_REVOLUTION or as a TOROIDAL_SURFACE: the circle of
// the wire's section turned through part of a turn about an axis in the section's plane. The face
// is bounded by the section circles at its two ends and by the arc that the section circle's start
// point sweeps, a seam edge used both ways; it runs round the axis, so the face's seam is the
// section's, not the turn's, and the face covers only its part of the turn.
#include "translators/step/tests/KxstepIMPORTfixture.h"

#include <cmath>
#include <numbers>
#include <tuple>

using namespace kxstepimport;

namespace
{

constexpr double kPi = std::numbers::pi;

struct BendCASE {
    const char* name;
    std::array<double, 3> centre; // the bend's centre: the axis runs through it along -y
    double axisShift;             // how far down the axis from the centre its placement's point lies
    double wire, bend, degrees;   // the wire's radius, the radius it is bent round, the bend's angle
    bool solid;                   // closed by the discs at its ends
};

void PrintTo(const BendCASE& c, std::ostream* os)
{
    *os << c.name;
}

// How the file writes the bend's surface: a revolution, a torus, or a torus with the face sense a
// revolution needs (the face then runs against its loops; the seam along the bend still shows
// which part of the turn it covers).
enum class BendSURFACE { kRevolution, kTorus, kTorusAgainst };

const char* SurfaceName(BendSURFACE s)
{
    return s == BendSURFACE::kTorus          ? "Torus"
           : s == BendSURFACE::kTorusAgainst ? "TorusAgainst"
                                             : "Revolution";
}

void PrintTo(BendSURFACE s, std::ostream* os)
{
    *os << SurfaceName(s);
}

using BendPARAM = std::tuple<BendCASE, BendSURFACE>;

struct BendFIGURES {
    double area, volume;
};

// Pappus: the section's circumference and area carried along the arc of its centre.
BendFIGURES Expected(const BendCASE& c)
{
    const double path = c.bend * c.degrees * kPi / 180.0;
    const double side = 2.0 * kPi * c.wire * path;
    const double disc = kPi * c.wire * c.wire;
    return {c.solid ? side + 2.0 * disc : side, disc * path};
}

// The bend as a modeller that keeps its seams writes it: the section circle in the plane z = 0
// of the centre, starting at +y; the end circles; the seam arc; the face against its surface and
// its bound reversed. With the end discs (normals out of the wire) it is a closed solid. The torus
// has its placement at the bend's centre and its reference direction towards the start circle; its
// normal points out of the wire, so the face runs with it.
std::string Bend(const BendCASE& c, BendSURFACE kind)
{
    using W = KxstepBOXwriter;
    W w;
    const double a = c.degrees * kPi / 180.0;
    const auto add = [&](std::array<double, 3> p, double x, double y, double z) {
        return std::array<double, 3>{p[0] + x, p[1] + y, p[2] + z};
    };
    const std::array<double, 3> startCentre = add(c.centre, c.bend, 0, 0);
    const std::array<double, 3> endCentre = add(c.centre, c.bend * std::cos(a), 0, c.bend * std::sin(a));
    const std::array<double, 3> endNormal = {-std::sin(a), 0, std::cos(a)};
    const int up = w.Direction({0, 0, 1}), down = w.Direction({0, 0, -1}), along = w.Direction({0, 1, 0});
    const int back = w.Direction({0, -1, 0}), x = w.Direction({1, 0, 0}), turned = w.Direction(endNormal);
    const auto place = [&](std::array<double, 3> o, int z, int ref) {
        return w.Add("AXIS2_PLACEMENT_3D(''," + W::Ref(w.Point(o)) + "," + W::Ref(z) + "," + W::Ref(ref) +
                     ")");
    };
    const auto circle = [&](std::array<double, 3> o, int z, int ref, double r) {
        return w.Add("CIRCLE(''," + W::Ref(place(o, z, ref)) + "," + W::Num(r) + ")");
    };
    const auto edge = [&](int from, int to, int curve) {
        return w.Add("EDGE_CURVE(''," + W::Ref(from) + "," + W::Ref(to) + "," + W::Ref(curve) + ",.T.)");
    };
    const auto use = [&](int e, bool forward) {
        return W::Ref(w.Add("ORIENTED_EDGE('',*,*," + W::Ref(e) + (forward ? ",.T.)" : ",.F.)")));
    };
    const int startVertex = w.Vertex(add(startCentre, 0, c.wire, 0));
    const int endVertex = w.Vertex(add(endCentre, 0, c.wire, 0));
    const int startEdge = edge(startVertex, startVertex, circle(startCentre, up, along, c.wire));
    const int endEdge = edge(endVertex, endVertex, circle(endCentre, turned, along, c.wire));
    const int seam = edge(startVertex, endVertex, circle(add(c.centre, 0, c.wire, 0), back, x, c.bend));
    const int loop = w.Add("EDGE_LOOP('',(" + use(seam, false) + "," + use(startEdge, false) + "," +
                           use(seam, true) + "," + use(endEdge, true) + "))");
    int surface = 0;
    if (kind != BendSURFACE::kRevolution) {
        surface = w.Add("TOROIDAL_SURFACE(''," + W::Ref(place(c.centre, back, x)) + "," + W::Num(c.bend) +
                        "," + W::Num(c.wire) + ")");
    } else {
        const int axis = w.Add("AXIS1_PLACEMENT(''," + W::Ref(w.Point(add(c.centre, 0, -c.axisShift, 0))) +
                               "," + W::Ref(back) + ")");
        surface = w.Add("SURFACE_OF_REVOLUTION(''," + W::Ref(circle(startCentre, up, along, c.wire)) + "," +
                        W::Ref(axis) + ")");
    }
    std::vector<int> faces = {w.Add("ADVANCED_FACE('',(" +
                                    W::Ref(w.Add("FACE_BOUND(''," + W::Ref(loop) + ",.F.)")) + ")," +
                                    W::Ref(surface) + (kind == BendSURFACE::kTorus ? ",.T.)" : ",.F.)"))};
    if (!c.solid) {
        const int shell = w.Shell("OPEN_SHELL", faces);
        w.Representation({w.Add("SHELL_BASED_SURFACE_MODEL('',(" + W::Ref(shell) + "))")},
                         "MANIFOLD_SURFACE_SHAPE_REPRESENTATION");
        return w.data;
    }
    const auto disc = [&](std::array<double, 3> o, int normal, int e, bool forward) {
        const int discLoop = w.Add("EDGE_LOOP('',(" + use(e, forward) + "))");
        const int plane = w.Add("PLANE(''," + W::Ref(place(o, normal, along)) + ")");
        return w.Add("ADVANCED_FACE('',(" +
                     W::Ref(w.Add("FACE_OUTER_BOUND(''," + W::Ref(discLoop) + ",.T.)")) + ")," +
                     W::Ref(plane) + ",.T.)");
    };
    faces.push_back(disc(startCentre, down, startEdge, false));
    faces.push_back(disc(endCentre, turned, endEdge, true));
    w.Representation({w.Solid("bent lead", w.Shell("CLOSED_SHELL", faces))});
    return w.data;
}

// The sides used once, in one direction only, that do not run along one end circle.
size_t OpenSidesOffTheEnds(const KxtessBODY& t, const BendCASE& c)
{
    using P = std::array<double, 3>;
    const double a = c.degrees * kPi / 180.0;
    // Which end circle the point lies on (0 the start, 1 the end, -1 neither).
    const auto endOf = [&](const P& p) {
        const double dx = p[0] - c.centre[0], dy = p[1] - c.centre[1], dz = p[2] - c.centre[2];
        for (int end = 0; end < 2; ++end) {
            const double turn = end * a;
            // The point's offset from the end's centre along the radius of the bend and out of
            // the end's plane.
            const double r = dx * std::cos(turn) + dz * std::sin(turn) - c.bend;
            const double off = -dx * std::sin(turn) + dz * std::cos(turn);
            if (std::fabs(off) < 1e-6 && std::fabs(std::hypot(r, dy) - c.wire) < 1e-6)
                return end;
        }
        return -1;
    };
    std::map<std::pair<P, P>, int> directed;
    for (size_t f = 0; f < t.FaceCount(); ++f) {
        const auto& r = t.Facets(f);
        for (size_t i = 0; i + 2 < r.size(); i += 3)
            for (size_t k = 0; k < 3; ++k) {
                const double* p = r[i + k].point;
                const double* q = r[i + (k + 1) % 3].point;
                ++directed[{P{p[0], p[1], p[2]}, P{q[0], q[1], q[2]}}];
            }
    }
    size_t off = 0;
    for (const auto& [side, n] : directed) {
        const auto back = directed.find({side.second, side.first});
        if ((n != 1 || back == directed.end() || back->second != 1) &&
            (endOf(side.first) < 0 || endOf(side.first) != endOf(side.second)))
            ++off;
    }
    return off;
}

class StepWireBend : public ::testing::TestWithParam<BendPARAM>
{
};

TEST_P(StepWireBend, SweptSectionHasItsAreaAndMeshesWhole)
{
    const auto& [c, kind] = GetParam();
    KxstepCAPTURE capture;
    const KxstepIMPORTED imported = ImportText(Bend(c, kind));
    ASSERT_EQ(imported.bodies.size(), 1u) << capture.text;
    KxdbBODY& body = *imported.bodies[0];
    ASSERT_EQ(body.FaceCount(), c.solid ? 3 : 1);
    EXPECT_EQ(BadFaces(imported.bodies), std::vector<std::string>{}) << capture.text;
    const BendFIGURES want = Expected(c);
    const KxbodyFIGURES got = BodyFigures(body, *imported.model);
    EXPECT_NEAR(got.area, want.area, 1e-4 * want.area) << capture.text;
    double size = 0.0;
    imported.model->GetSize(size);
    const auto t = KxTessBodyForExport(body, size, KxGetTolerances(), {});
    EXPECT_EQ(t->FailedCount(), 0u);
    EXPECT_NEAR(FacetArea(*t), want.area, 0.01 * want.area);
    // The mesh reaches into the bend: some of its points lie well between the end circles.
    const double a = c.degrees * kPi / 180.0;
    bool inside = false;
    for (size_t f = 0; f < t->FaceCount() && !inside; ++f)
        for (const KxtessFACETpt& p : t->Facets(f)) {
            const double dx = p.point[0] - c.centre[0], dz = p.point[2] - c.centre[2];
            const double turn = std::atan2(dz, dx);
            inside = inside || (turn > 0.25 * a && turn < 0.75 * a);
        }
    EXPECT_TRUE(inside);
    if (c.solid) {
        EXPECT_EQ(body.kind, KxdbBODY::kClosed);
        EXPECT_NEAR(got.volume, want.volume, 1e-4 * want.volume);
        EXPECT_EQ(UnpairedSides(*t), 0u);
        EXPECT_NEAR(FacetVolume(*t), want.volume, 0.01 * want.volume);
    } else {
        // Only the end circles are left open: the seam's two sides pair up.
        EXPECT_GT(UnpairedSides(*t), 0u);
        EXPECT_EQ(OpenSidesOffTheEnds(*t, c), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bends, StepWireBend,
    ::testing::Combine(::testing::Values(
                           // A lead of a disc capacitor: the axis's point lies far down the axis.
                           BendCASE{"lead", {9.3, 0.0, 2.025}, 8.6, 0.35, 0.7, 30.0, false},
                           BendCASE{"leadClosed", {9.3, 0.0, 2.025}, 8.6, 0.35, 0.7, 30.0, true},
                           BendCASE{"quarterAtOrigin", {0.0, 0.0, 0.0}, 0.0, 0.5, 2.0, 90.0, false},
                           BendCASE{"quarterClosed", {0.0, 0.0, 0.0}, 0.0, 0.5, 2.0, 90.0, true},
                           BendCASE{"wideClosed", {-3.0, 1.0, 4.0}, -2.0, 0.25, 1.0, 150.0, true},
                           // Half a turn: the part left out is as large as the part kept.
                           BendCASE{"halfClosed", {2.0, -1.0, 0.5}, 1.0, 0.4, 1.2, 180.0, true},
                           // More than half a turn: the part of the turn left out is the smaller.
                           BendCASE{"hook", {1.0, 2.0, -1.0}, 0.0, 0.3, 1.5, 270.0, false},
                           BendCASE{"hookClosed", {1.0, 2.0, -1.0}, 0.0, 0.3, 1.5, 270.0, true}),
                       ::testing::Values(BendSURFACE::kRevolution, BendSURFACE::kTorus,
                                         BendSURFACE::kTorusAgainst)),
    [](const ::testing::TestParamInfo<BendPARAM>& i) {
        return std::string(std::get<0>(i.param).name) + SurfaceName(std::get<1>(i.param));
    });

} // namespace
