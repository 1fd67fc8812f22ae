// A band round a cone as writers that keep no seam edges write it: one face bounded by two loops,
// each of two half circles whose vertices lie on the line where the cone's parameters start, with
// the plane faces closing the frustum above and below. The two loops are both cut at the seam in
// parameter space and must be closed along it into one loop of one face, whatever the size of the
// part: a part of a hundred thousand units whose cone is parametrised over a short range once came
// back with the band split into two faces running up to the apex.
#include "translators/step/tests/KxstepIMPORTfixture.h"

#include <cmath>
#include <numbers>

using namespace kxstepimport;

namespace
{

constexpr double kPi = std::numbers::pi;

struct BandCASE {
    const char* name;
    double scale;              // the frustum's radii and heights are multiplied by it
    std::array<double, 3> ref; // the cone's reference direction: where its parameters start
};

void PrintTo(const BandCASE& c, std::ostream* os)
{
    *os << c.name;
}

// Bottom radius rb at z = 0, top radius rt at z = h.
struct Frustum {
    double rb, rt, h;
};

std::string Band(const BandCASE& c, const Frustum& f)
{
    using W = KxstepBOXwriter;
    W w;
    const auto place = [&](std::array<double, 3> o, std::array<double, 3> z, std::array<double, 3> x) {
        return w.Add("AXIS2_PLACEMENT_3D(''," + W::Ref(w.Point(o)) + "," + W::Ref(w.Direction(z)) + "," +
                     W::Ref(w.Direction(x)) + ")");
    };
    // Two half circles at height z, counter-clockwise seen from above: from +x to -x through +y
    // and back through -y.
    const auto circle = [&](double r, double z) {
        const int a = w.Vertex({r, 0, z}), b = w.Vertex({-r, 0, z});
        const auto half = [&](int from, int to, double refX) {
            const int curve = w.Add("CIRCLE(''," + W::Ref(place({0, 0, z}, {0, 0, 1}, {refX, 0, 0})) + "," +
                                    W::Num(r) + ")");
            return w.Add("EDGE_CURVE(''," + W::Ref(from) + "," + W::Ref(to) + "," + W::Ref(curve) + ",.T.)");
        };
        return std::array<int, 2>{half(a, b, 1.0), half(b, a, -1.0)};
    };
    const auto loop = [&](std::array<int, 2> e, bool along, const char* kind) {
        std::string uses;
        for (int k = 0; k < 2; ++k)
            uses += std::string(k ? "," : "") +
                    W::Ref(w.Add("ORIENTED_EDGE('',*,*," + W::Ref(e[along ? k : 1 - k]) +
                                 (along ? ",.T.)" : ",.F.)")));
        return w.Add(std::string(kind) + "(''," + W::Ref(w.Add("EDGE_LOOP('',(" + uses + "))")) + ",.T.)");
    };
    const std::array<int, 2> bottom = circle(f.rb, 0.0), top = circle(f.rt, f.h);
    const double angle = std::atan((f.rb - f.rt) / f.h);
    // The axis points down from the top circle: the radius grows towards the bottom.
    const int cone = w.Add("CONICAL_SURFACE(''," + W::Ref(place({0, 0, f.h}, {0, 0, -1}, c.ref)) + "," +
                           W::Num(f.rt) + "," + W::Num(angle) + ")");
    const int bottomFace =
        w.Add("ADVANCED_FACE('',(" + W::Ref(loop(bottom, false, "FACE_OUTER_BOUND")) + ")," +
              W::Ref(w.Add("PLANE(''," + W::Ref(place({0, 0, 0}, {0, 0, -1}, {1, 0, 0})) + ")")) + ",.T.)");
    const int topFace =
        w.Add("ADVANCED_FACE('',(" + W::Ref(loop(top, true, "FACE_OUTER_BOUND")) + ")," +
              W::Ref(w.Add("PLANE(''," + W::Ref(place({0, 0, f.h}, {0, 0, 1}, {1, 0, 0})) + ")")) + ",.T.)");
    const int band = w.Add("ADVANCED_FACE('',(" + W::Ref(loop(bottom, true, "FACE_BOUND")) + "," +
                           W::Ref(loop(top, false, "FACE_BOUND")) + ")," + W::Ref(cone) + ",.T.)");
    w.Representation({w.Solid("frustum", w.Shell("CLOSED_SHELL", {bottomFace, topFace, band}))});
    return w.data;
}

class StepConeBand : public ::testing::TestWithParam<BandCASE>
{
};

TEST_P(StepConeBand, ReadsAsOneFace)
{
    const BandCASE& c = GetParam();
    // The motor's collar: radii 1.995 and 1.8 over a height of 0.39, times the scale.
    const Frustum f{1.995 * c.scale, 1.8 * c.scale, 0.39 * c.scale};
    KxstepCAPTURE capture;
    const KxstepIMPORTED imported = ImportText(Band(c, f));
    const double volume = kPi * f.h / 3.0 * (f.rb * f.rb + f.rb * f.rt + f.rt * f.rt);
    ExpectOneClosedSolid(imported, 3, volume, 1e-4, capture.text);
    ASSERT_EQ(imported.bodies.size(), 1u);
    const double slant = std::hypot(f.rb - f.rt, f.h);
    const double area = kPi * (f.rb * f.rb + f.rt * f.rt) + kPi * (f.rb + f.rt) * slant;
    EXPECT_NEAR(BodyFigures(*imported.bodies[0], *imported.model).area, area, 1e-4 * area);
}

INSTANTIATE_TEST_SUITE_P(Frusta, StepConeBand,
                         ::testing::Values(BandCASE{"small", 10.0, {-1, 0, 0}},
                                           BandCASE{"large", 10000.0, {-1, 0, 0}},
                                           BandCASE{"largeSeamAtPlusX", 10000.0, {1, 0, 0}},
                                           BandCASE{"largeSeamOffTheVertices", 10000.0, {0, 1, 0}}),
                         [](const ::testing::TestParamInfo<BandCASE>& i) {
                             return std::string(i.param.name);
                         });

} // namespace
