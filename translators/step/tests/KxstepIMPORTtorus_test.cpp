// A whole torus as a modeller that keeps its seams writes it: one face bounded by one loop of its
// two seam circles, the parallel round the axis and the tube circle, which meet at one vertex and
// are each used both ways. Wherever the vertex lies on the torus, both seams of the surface must
// pass through it, or the loop cuts the face across and nothing is left to mesh. A tube that
// crosses the axis (written as a torus or as the tube circle turned about the axis) bounds the
// apple: the part of the tube circle across the axis lies on the inner lemon, not on the face.
#include "translators/step/tests/KxstepIMPORTfixture.h"

#include <cmath>
#include <numbers>

using namespace kxstepimport;

namespace
{

constexpr double kPi = std::numbers::pi;

using V3 = std::array<double, 3>;

struct TorusCASE {
    const char* name;
    V3 centre, axis, ref; // ref need not be square to the axis
    double R, r;
    double u, v; // degrees: where the vertex lies round the axis (from ref) and round the tube
    // The loop against the parameters' turn: back along the parallel, up the tube circle, along
    // the parallel and down the tube circle, as some modellers write it.
    bool against = false;
    bool revolution = false; // a SURFACE_OF_REVOLUTION of the tube circle, not a TOROIDAL_SURFACE
};

void PrintTo(const TorusCASE& c, std::ostream* os)
{
    *os << c.name;
}

V3 Unit(V3 a)
{
    const double l = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    return {a[0] / l, a[1] / l, a[2] / l};
}

V3 Cross(V3 a, V3 b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

V3 Comb(V3 o, double s, V3 a, double t = 0.0, V3 b = {0, 0, 0})
{
    return {o[0] + s * a[0] + t * b[0], o[1] + s * a[1] + t * b[1], o[2] + s * a[2] + t * b[2]};
}

std::string WholeTorus(const TorusCASE& c)
{
    using W = KxstepBOXwriter;
    W w;
    const V3 z = Unit(c.axis);
    const V3 y = Unit(Cross(z, c.ref));
    const V3 x = Cross(y, z);
    const double u = c.u * kPi / 180.0, v = c.v * kPi / 180.0;
    const V3 out = Comb({0, 0, 0}, std::cos(u), x, std::sin(u), y); // from the axis to the vertex
    const V3 tubeCentre = Comb(c.centre, c.R, out);
    const V3 toVertex = Comb({0, 0, 0}, std::cos(v), out, std::sin(v), z);
    const V3 vertex = Comb(tubeCentre, c.r, toVertex);
    const auto place = [&](V3 o, V3 n, V3 ref) {
        return w.Add("AXIS2_PLACEMENT_3D(''," + W::Ref(w.Point(o)) + "," + W::Ref(w.Direction(n)) + "," +
                     W::Ref(w.Direction(ref)) + ")");
    };
    const int at = w.Vertex(vertex);
    const auto edge = [&](int curve) {
        return w.Add("EDGE_CURVE(''," + W::Ref(at) + "," + W::Ref(at) + "," + W::Ref(curve) + ",.T.)");
    };
    const auto use = [&](int e, bool forward) {
        return W::Ref(w.Add("ORIENTED_EDGE('',*,*," + W::Ref(e) + (forward ? ",.T.)" : ",.F.)")));
    };
    // The parallel through the vertex runs round the axis; the tube circle round the tube, the
    // way the tube's angle grows towards the axis's side above.
    const int parallel =
        edge(w.Add("CIRCLE(''," + W::Ref(place(Comb(c.centre, c.r * std::sin(v), z), z, out)) + "," +
                   W::Num(c.R + c.r * std::cos(v)) + ")"));
    const int tube = edge(
        w.Add("CIRCLE(''," + W::Ref(place(tubeCentre, Cross(out, z), toVertex)) + "," + W::Num(c.r) + ")"));
    const bool a = c.against;
    const int loop = w.Add("EDGE_LOOP('',(" + use(parallel, !a) + "," + use(tube, true) + "," +
                           use(parallel, a) + "," + use(tube, false) + "))");
    const int surface =
        c.revolution ? w.Add("SURFACE_OF_REVOLUTION(''," +
                             W::Ref(w.Add("CIRCLE(''," + W::Ref(place(tubeCentre, Cross(out, z), out)) + "," +
                                          W::Num(c.r) + ")")) +
                             "," +
                             W::Ref(w.Add("AXIS1_PLACEMENT(''," + W::Ref(w.Point(c.centre)) + "," +
                                          W::Ref(w.Direction(z)) + ")")) +
                             ")")
                     : w.Add("TOROIDAL_SURFACE(''," + W::Ref(place(c.centre, z, x)) + "," + W::Num(c.R) +
                             "," + W::Num(c.r) + ")");
    const int face =
        w.Add("ADVANCED_FACE('',(" + W::Ref(w.Add("FACE_OUTER_BOUND(''," + W::Ref(loop) + ",.T.)")) + ")," +
              W::Ref(surface) + ",.T.)");
    w.Representation({w.Solid("ring", w.Shell("CLOSED_SHELL", {face}))});
    return w.data;
}

class StepWholeTorus : public ::testing::TestWithParam<TorusCASE>
{
};

TEST_P(StepWholeTorus, ReadsWholeWithItsAreaAndVolume)
{
    const TorusCASE& c = GetParam();
    KxstepCAPTURE capture;
    const KxstepIMPORTED imported = ImportText(WholeTorus(c));
    ASSERT_EQ(imported.bodies.size(), 1u) << capture.text;
    KxdbBODY& body = *imported.bodies[0];
    ASSERT_EQ(body.FaceCount(), 1);
    EXPECT_EQ(BadFaces(imported.bodies), std::vector<std::string>{}) << capture.text;
    double area = 4.0 * kPi * kPi * c.R * c.r, volume = 2.0 * kPi * kPi * c.R * c.r * c.r;
    if (c.r > c.R) {
        // The apple: the tube's section on the far side of the axis's line, cut off by it,
        // turned about the axis (Pappus; the segment across the line is cut off the disc).
        const double h = std::sqrt(c.r * c.r - c.R * c.R), t = std::acos(-c.R / c.r);
        const double section = c.r * c.r * (kPi - std::acos(c.R / c.r)) + c.R * h;
        area = 2.0 * kPi * c.r * (2.0 * c.R * t + 2.0 * c.r * std::sin(t));
        volume = 2.0 * kPi * (c.R * section + 2.0 / 3.0 * h * h * h);
    }
    const KxbodyFIGURES got = BodyFigures(body, *imported.model);
    EXPECT_NEAR(got.area, area, 1e-4 * area) << capture.text;
    EXPECT_NEAR(got.volume, volume, 1e-4 * volume);
    EXPECT_EQ(body.kind, KxdbBODY::kClosed);
    double size = 0.0;
    imported.model->GetSize(size);
    const auto t = KxTessBodyForExport(body, size, KxGetTolerances(), {});
    EXPECT_EQ(t->FailedCount(), 0u);
    EXPECT_EQ(UnpairedSides(*t), 0u);
    EXPECT_NEAR(FacetArea(*t), area, 0.01 * area);
    EXPECT_NEAR(FacetVolume(*t), volume, 0.01 * volume);
}

INSTANTIATE_TEST_SUITE_P(
    Tori, StepWholeTorus,
    ::testing::Values(
        TorusCASE{"outerEquator", {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 10.0, 3.0, 0.0, 0.0},
        TorusCASE{"innerEquator", {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 10.0, 3.0, 0.0, 180.0},
        TorusCASE{"top", {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 10.0, 3.0, 0.0, 90.0},
        TorusCASE{"roundTheAxis", {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 10.0, 3.0, 130.0, 0.0},
        TorusCASE{"anywhere", {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 10.0, 3.0, 70.0, 235.0},
        TorusCASE{"tilted", {4, -2, 7}, {1, 2, 2}, {2, -1, 0}, 8.0, 1.5, 200.0, 40.0},
        TorusCASE{"tiltedThin", {-3, 5, 1}, {0, 1, 1}, {1, 0, 0}, 25.0, 0.5, 15.0, 300.0},
        TorusCASE{"outerEquatorAgainst", {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 10.0, 3.0, 0.0, 0.0, true},
        TorusCASE{"topAgainst", {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 10.0, 3.0, 0.0, 90.0, true},
        TorusCASE{"tiltedAgainst", {4, -2, 7}, {1, 2, 2}, {2, -1, 0}, 8.0, 1.5, 200.0, 40.0, true},
        TorusCASE{"ringRevolution", {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 10.0, 3.0, 0.0, 0.0, true, true},
        TorusCASE{"apple", {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 3.0, 5.0, 0.0, 0.0, true, true},
        TorusCASE{"appleThin", {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 2.0, 4.5, 0.0, 0.0, true, true}),
    [](const ::testing::TestParamInfo<TorusCASE>& i) { return std::string(i.param.name); });

} // namespace
