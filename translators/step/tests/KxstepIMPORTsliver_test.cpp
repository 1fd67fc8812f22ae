// Faces without area in imported STEP solids: a sliver between two edges that join the same two
// vertices a hair apart (a wire end whose curves cross each other, as a CAD system wrote it). Its
// neighbours' sides along the two edges differ, so the solid meshes closed only with the sliver's
// own triangles; a sliver that a neighbour's hole without area leaves alone is not meshed.
#include "translators/step/tests/KxstepIMPORTfixture.h"

#include <cmath>

using namespace kxstepimport;

namespace
{

using PT = std::array<double, 3>;

struct SliverCASE {
    const char* name;
    bool island;       // the sliver lies inside the top face (a hole of it) instead of across its corner
    bool slivermeshed; // the sliver gets triangles of its own
};

std::string Exact(double x)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.12g", x);
    return std::string(buf).find_first_of(".eE") == std::string::npos ? std::string(buf) + "." : buf;
}

// The box [0, 10]^3 whose top face has the sliver between the vertices P and Q: the straight edge
// from P to Q and a B-spline from Q to P that bows away from it by 1e-5, with knots along it (so
// that it is sampled between its ends). Across the corner (0, 0, 10) the top face is the large face
// on one side of the line and a small triangle on the other side of the curve; as an island the
// top face has the sliver as its hole.
std::string SliverBox(bool island, int& sliverFace)
{
    KxstepBOXwriter w;
    const double d = 0.01, sag = 1e-5;
    const PT P = island ? PT{5, 5 + d, 10} : PT{0, d, 10}, Q = island ? PT{5 + d, 5, 10} : PT{d, 0, 10};
    // The curve bows towards the corner (0, 0, 10) (-x -y).
    std::string poles, sep;
    constexpr int kPoles = 7;
    for (int i = 0; i < kPoles; ++i) {
        const double t = double(i) / (kPoles - 1), off = 4.0 * t * (1.0 - t) * sag / std::sqrt(2.0);
        const double x = Q[0] + t * (P[0] - Q[0]) - off, y = Q[1] + t * (P[1] - Q[1]) - off;
        poles +=
            sep + KxstepBOXwriter::Ref(w.Add("CARTESIAN_POINT('',(" + Exact(x) + "," + Exact(y) + ",10.))"));
        sep = ",";
    }
    const int curve = w.Add("B_SPLINE_CURVE_WITH_KNOTS('',2,(" + poles +
                            "),.UNSPECIFIED.,.F.,.F.,(3,1,1,1,1,3),(0.,0.2,0.4,0.6,0.8,1.),.UNSPECIFIED.)");
    const int curveEdge =
        w.Add("EDGE_CURVE(''," + KxstepBOXwriter::Ref(w.Vertex(Q)) + "," + KxstepBOXwriter::Ref(w.Vertex(P)) +
              "," + KxstepBOXwriter::Ref(curve) + ",.T.)");
    const auto curveUse = [&](bool along) {
        return w.Add("ORIENTED_EDGE('',*,*," + KxstepBOXwriter::Ref(curveEdge) + (along ? ",.T.)" : ",.F.)"));
    };
    const auto face = [&](const std::vector<int>& outer, const std::vector<int>& hole, const PT& origin,
                          const PT& normal, const PT& ref) {
        std::string bounds = KxstepBOXwriter::Ref(w.Add(
            "FACE_OUTER_BOUND(''," +
            KxstepBOXwriter::Ref(w.Add("EDGE_LOOP(''," + KxstepBOXwriter::List(outer) + ")")) + ",.T.)"));
        if (!hole.empty())
            bounds +=
                "," + KxstepBOXwriter::Ref(w.Add(
                          "FACE_BOUND(''," +
                          KxstepBOXwriter::Ref(w.Add("EDGE_LOOP(''," + KxstepBOXwriter::List(hole) + ")")) +
                          ",.T.)"));
        const int place = w.Add("AXIS2_PLACEMENT_3D(''," + KxstepBOXwriter::Ref(w.Point(origin)) + "," +
                                KxstepBOXwriter::Ref(w.Direction(normal)) + "," +
                                KxstepBOXwriter::Ref(w.Direction(ref)) + ")");
        return w.Add("ADVANCED_FACE('',(" + bounds + ")," +
                     KxstepBOXwriter::Ref(w.Add("PLANE(''," + KxstepBOXwriter::Ref(place) + ")")) + ",.T.)");
    };
    // A loop through the points, each side a shared straight edge.
    const auto lines = [&](const std::vector<PT>& pts) {
        std::vector<int> out;
        for (size_t i = 0; i < pts.size(); ++i)
            out.push_back(w.Edge(pts[i], pts[(i + 1) % pts.size()]));
        return out;
    };
    const PT c0{0, 0, 10}, c1{10, 0, 10}, c2{10, 10, 10}, c3{0, 10, 10};
    const PT b0{0, 0, 0}, b1{10, 0, 0}, b2{10, 10, 0}, b3{0, 10, 0};
    std::vector<int> faces;
    if (island) {
        faces.push_back(
            face(lines({c0, c1, c2, c3}), {w.Edge(P, Q), curveUse(true)}, c0, {0, 0, 1}, {1, 0, 0}));
        faces.push_back(face(lines({c0, b0, b1, c1}), {}, b0, {0, -1, 0}, {1, 0, 0}));
        faces.push_back(face(lines({c0, c3, b3, b0}), {}, b0, {-1, 0, 0}, {0, 1, 0}));
    } else {
        std::vector<int> top = lines({P, Q, c1, c2, c3});
        faces.push_back(face(top, {}, c0, {0, 0, 1}, {1, 0, 0}));
        faces.push_back(face({w.Edge(c0, Q), curveUse(true), w.Edge(P, c0)}, {}, c0, {0, 0, 1}, {1, 0, 0}));
        faces.push_back(face(lines({c0, b0, b1, c1, Q}), {}, b0, {0, -1, 0}, {1, 0, 0}));
        faces.push_back(face(lines({c0, P, c3, b3, b0}), {}, b0, {-1, 0, 0}, {0, 1, 0}));
    }
    // The sliver: back along the line from Q to P, then along the curve from P to Q.
    sliverFace = face({w.Edge(Q, P), curveUse(false)}, {}, P, {0, 0, 1}, {1, 0, 0});
    faces.push_back(sliverFace);
    faces.push_back(face(lines({b0, b3, b2, b1}), {}, b0, {0, 0, -1}, {1, 0, 0}));
    faces.push_back(face(lines({c1, b1, b2, c2}), {}, b1, {1, 0, 0}, {0, 1, 0}));
    faces.push_back(face(lines({c2, b2, b3, c3}), {}, b2, {0, 1, 0}, {1, 0, 0}));
    w.Representation({w.Solid("sliver box", w.Shell("CLOSED_SHELL", faces))});
    return w.data;
}

class StepSliver : public ::testing::TestWithParam<SliverCASE>
{
};

TEST_P(StepSliver, BoxWithASliverMeshesClosed)
{
    const SliverCASE& c = GetParam();
    int sliverFace = 0;
    KxstepCAPTURE capture;
    const KxstepIMPORTED imported = ImportText(SliverBox(c.island, sliverFace));
    ASSERT_EQ(imported.bodies.size(), 1u) << capture.text;
    KxdbBODY& body = *imported.bodies[0];
    EXPECT_EQ(body.kind, KxdbBODY::kClosed);
    EXPECT_EQ(BadFaces(imported.bodies), std::vector<std::string>{}) << capture.text;
    double size = 0.0;
    imported.model->GetSize(size);
    const auto t = KxTessBodyForExport(body, size, KxGetTolerances(), {});
    EXPECT_EQ(t->FailedCount(), 0u);
    EXPECT_EQ(UnpairedSides(*t), 0u);
    bool found = false;
    for (size_t f = 0; f < t->FaceCount(); ++f) {
        int32_t n = -1, node = -1;
        t->Face(f)->GetSourceTag(n, node);
        if (n != sliverFace)
            continue;
        found = true;
        EXPECT_EQ(t->Face(f)->tiny, 1);
        EXPECT_EQ(t->Facets(f).empty(), !c.slivermeshed);
    }
    EXPECT_TRUE(found);
}

// A sliver the export takes but cannot mesh (here its uses have lost their pcurves) is a failure of
// its own, named like that of any other face, never a face quietly left out.
TEST(StepSliverFailure, ASliverThatCannotBeMeshedIsNamed)
{
    int sliverFace = 0;
    KxstepCAPTURE capture;
    const KxstepIMPORTED imported = ImportText(SliverBox(false, sliverFace));
    ASSERT_EQ(imported.bodies.size(), 1u) << capture.text;
    KxdbBODY& body = *imported.bodies[0];
    KxdbFACE* sliver = nullptr;
    for (KxdbFACE* f : KxBodyFaces(body)) {
        int32_t n = -1, node = -1;
        f->GetSourceTag(n, node);
        if (n == sliverFace)
            sliver = f;
    }
    ASSERT_NE(sliver, nullptr);
    ASSERT_EQ(sliver->tiny, 1);
    KxpLiter<KxdbLOOP*, KxrefLIST<KxdbLOOP*>> loops(sliver->Loops());
    while (KxdbLOOP* l = loops.NextItem()) {
        auto uses = l->EuIterator();
        while (KxdbEDGEuse* eu = uses.NextItem())
            eu->FreePcurves();
    }
    double size = 0.0;
    imported.model->GetSize(size);
    const auto t = KxTessBodyForExport(body, size, KxGetTolerances(), {});
    size_t failed = 0;
    for (size_t f = 0; f < t->FaceCount(); ++f)
        if (t->FailedP(f)) {
            ++failed;
            EXPECT_EQ(t->Face(f), sliver);
            EXPECT_NE(t->FailureText(f).find("parameter-space curve"), std::string::npos)
                << t->FailureText(f);
        }
    EXPECT_EQ(failed, 1u);
}

INSTANTIATE_TEST_SUITE_P(Import, StepSliver,
                         ::testing::Values(SliverCASE{"AcrossACorner", false, true},
                                           SliverCASE{"InsideTheTopFace", true, false}),
                         [](const ::testing::TestParamInfo<SliverCASE>& info) { return info.param.name; });

} // namespace
