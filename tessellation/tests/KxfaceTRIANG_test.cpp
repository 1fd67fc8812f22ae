// The face triangulation drawn through its default steps (ring fans and inside-cell strips),
// picked through its numbered ring triangles, and rerun for one polygon or one loop.
#include "tessellation/KxfaceTRIANG.h"

#include "foundation/Kxtolerances.h"
#include "model/KxdbBREP.h"
#include "model/KxdispDRAWER.h"
#include "model/KxfacetREC.h"
#include "tessellation/KxtessEXPORT.h"
#include "tessellation/tests/KxtestPOLYBODY.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace
{

using kxtest::Cross;
using kxtest::Dot;
using kxtest::P3;
using kxtest::PolyBody;
using kxtest::Sub;

// Records what is drawn as triangles, each with the selection name loaded before it.
class TriRECORDER final : public KxdispDRAWER
{
  public:
    struct Tri {
        P3 p[3];
        uint32_t name = 0;
    };
    std::vector<Tri> tris;
    std::map<uint32_t, int> names; // every name loaded, how often
    int fans = 0, strips = 0;

    void Begin(Prim prim) override
    {
        prim_ = prim;
        pts_.clear();
        fans += prim == TriangleFan;
        strips += prim == QuadStrip;
    }
    void End() override
    {
        auto add = [this](size_t a, size_t b, size_t c) {
            tris.push_back({{pts_[a], pts_[b], pts_[c]}, name_});
        };
        if (prim_ == Triangles)
            for (size_t k = 0; k + 2 < pts_.size(); k += 3)
                add(k, k + 1, k + 2);
        else if (prim_ == TriangleFan)
            for (size_t k = 1; k + 1 < pts_.size(); ++k)
                add(0, k, k + 1);
        else if (prim_ == QuadStrip)
            for (size_t k = 0; k + 3 < pts_.size(); k += 2) {
                add(k, k + 1, k + 2);
                add(k + 2, k + 1, k + 3);
            }
    }
    void Normal(const double*) override {}
    void Vertex(const double* p) override { pts_.push_back({p[0], p[1], p[2]}); }
    void LoadName(uint32_t name) override
    {
        name_ = name;
        ++names[name];
    }
    void LineLoop(const double*, int) override {}

    double Area() const
    {
        double a = 0.0;
        for (const Tri& t : tris) {
            const P3 n = Cross(Sub(t.p[1], t.p[0]), Sub(t.p[2], t.p[0]));
            a += 0.5 * std::sqrt(Dot(n, n));
        }
        return a;
    }
    // The name of a recorded triangle whose projection on z = const holds (x, y); 0: none.
    uint32_t HitAt(double x, double y) const
    {
        for (const Tri& t : tris) {
            double s[3];
            for (int k = 0; k < 3; ++k) {
                const P3& a = t.p[k];
                const P3& b = t.p[(k + 1) % 3];
                s[k] = (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
            }
            if ((s[0] >= 0 && s[1] >= 0 && s[2] >= 0) || (s[0] <= 0 && s[1] <= 0 && s[2] <= 0))
                return t.name + 1; // names start at 0 for the unnamed
        }
        return 0;
    }

  private:
    Prim prim_ = Triangles;
    uint32_t name_ = 0;
    std::vector<P3> pts_;
};

// Installs a recorder for one test and takes it away after.
struct RecorderSCOPE {
    TriRECORDER gl;
    KxdispDRAWER* old = KxGetDispDrawer();
    RecorderSCOPE() { KxSetDispDrawer(&gl); }
    ~RecorderSCOPE() { KxSetDispDrawer(old); }
};

double FacetArea(const std::vector<KxtessFACETpt>& r)
{
    double a = 0.0;
    for (size_t i = 0; i + 2 < r.size(); i += 3) {
        const P3 p{r[i].point[0], r[i].point[1], r[i].point[2]};
        const P3 q{r[i + 1].point[0], r[i + 1].point[1], r[i + 1].point[2]};
        const P3 s{r[i + 2].point[0], r[i + 2].point[1], r[i + 2].point[2]};
        const P3 n = Cross(Sub(q, p), Sub(s, p));
        a += 0.5 * std::sqrt(Dot(n, n));
    }
    return a;
}

// A plate 0..4 in z = 0 with a square hole 1..3, flat or bulging, built on a
// surface running either way.
struct PlateCase {
    const char* name;
    bool reversed;
    double bump;
};

class FaceTriangPlate : public ::testing::TestWithParam<PlateCase>
{
  protected:
    PolyBody b{{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {1, 1, 0}, {3, 1, 0}, {3, 3, 0}, {1, 3, 0}}};
    void SetUp() override { b.Face({0, 1, 2, 3}, {{4, 7, 6, 5}}, GetParam().reversed, GetParam().bump); }
};

TEST_P(FaceTriangPlate, RingFansAndCellStripsCoverTheAreaOfTheExportMesh)
{
    Kxtolerances tol;
    const auto job = KxTessBodyForExport(*b.body, 4.0, tol);
    ASSERT_EQ(job->FailedCount(), 0u);
    const double exportArea = FacetArea(job->Facets(0));
    RecorderSCOPE rec;
    Kxtolerances copy = job->Tolerances();
    KxfaceTRIANG tri(*job, 0, copy);
    ASSERT_TRUE(tri.SetUpP());
    EXPECT_EQ(tri.LoopCount(), 2u);
    tri.Run(false, nullptr);
    EXPECT_GT(rec.gl.fans, 0);
    EXPECT_EQ(rec.gl.strips > 0, tri.InsideCellCount() > 0);
    if (GetParam().bump != 0.0) // its finer grid has whole cells inside
        EXPECT_GT(tri.InsideCellCount(), 0u);
    EXPECT_TRUE(rec.gl.names.empty()); // no names unless drawing
    // Flat: exactly; bulging: the export mesh flips slivers, which moves its area a little.
    EXPECT_NEAR(rec.gl.Area(), exportArea, GetParam().bump == 0.0 ? 1e-9 : 1e-3 * exportArea);
    if (GetParam().bump == 0.0)
        EXPECT_NEAR(rec.gl.Area(), 12.0, 1e-9);
    // The collecting steps give the same triangles as the drawing ones.
    std::vector<KxtessFACETpt> kept;
    KxfaceTRIANG again(*job, 0, copy, KxCollectRingTris, KxCollectCellTris, nullptr);
    again.Run(false, &kept);
    EXPECT_EQ(kept.size(), 3 * rec.gl.tris.size());
    EXPECT_NEAR(FacetArea(kept), rec.gl.Area(), 1e-9);
}

TEST_P(FaceTriangPlate, PickingThroughRingTrianglesHitsTheFaceAndMissesTheHole)
{
    Kxtolerances tol;
    const auto job = KxMeshFaces(*b.body, 4.0, tol);
    RecorderSCOPE rec;
    struct Pick {
        int polygons = 0;
        int32_t triangles = 0;
    } pick;
    // Every traced polygon's triangles drawn under their numbers; the inside cells as strips.
    auto facet = [](KxfaceTRIANG& t, void* arg) {
        auto& p = *static_cast<Pick*>(arg);
        ++p.polygons;
        KxRingTrianglesPick(t, 0x7fffffff, nullptr, nullptr, nullptr);
        // Numbered from 1: the last number names three ring vertices, one past it nothing.
        int32_t n = 0;
        while (KxRingTrianglesPick(t, n + 1, nullptr, nullptr, nullptr))
            ++n;
        const KxmeshVERTEX* c[3] = {nullptr, nullptr, nullptr};
        EXPECT_TRUE(KxRingTrianglesPick(t, n, &c[0], &c[1], &c[2]));
        EXPECT_TRUE(c[0] && c[1] && c[2]);
        const KxmeshVERTEX* untouched = c[0];
        EXPECT_FALSE(KxRingTrianglesPick(t, n + 1, &c[0], &c[1], &c[2]));
        EXPECT_EQ(c[0], untouched);
        p.triangles += n;
    };
    auto cells = [](KxfaceTRIANG& t, void*) { KxDrawCellStrips(t, false); };
    Kxtolerances copy = job->Tolerances();
    KxfaceTRIANG tri(*job, 0, copy, facet, cells, nullptr);
    tri.Run(true, &pick);
    EXPECT_GT(pick.polygons, 0);
    EXPECT_GT(pick.triangles, 0);
    for (const auto& [x, y, inFace] :
         {std::tuple{0.5, 0.5, true}, std::tuple{3.5, 2.0, true}, std::tuple{2.0, 0.5, true},
          std::tuple{2.0, 2.0, false}, std::tuple{1.5, 2.5, false}, std::tuple{5.0, 2.0, false}}) {
        SCOPED_TRACE(std::to_string(x) + " " + std::to_string(y));
        EXPECT_EQ(rec.gl.HitAt(x, y) != 0, inFace);
    }
}

// The chain points carry the face's crossings they stand for, each at the
// place its lines give it; a crossing on an inner line of the other family
// (the hole's sides run along split lines) lies on the side its cell number
// does not tell and is carried by none, so the middle rule places its
// segments. Every other crossing is carried, or shares its place with one
// that is (two uses meeting at a vertex on a line).
TEST_P(FaceTriangPlate, ChainsCarryTheCrossingsThatNameCells)
{
    Kxtolerances tol;
    const auto job = KxMeshFaces(*b.body, 4.0, tol);
    ASSERT_EQ(job->FailedCount(), 0u);
    Kxtolerances copy = job->Tolerances();
    KxfaceTRIANG tri(*job, 0, copy);
    ASSERT_TRUE(tri.SetUpP());
    const KxfaceGRID& g = job->Grid(0);
    std::map<const KxdispBDRYpt*, int> carried;
    std::map<std::pair<double, double>, int> places;
    for (size_t l = 0; l < tri.LoopCount(); ++l)
        for (const KxtriVERTEX* v : tri.Chain(l)) {
            if (!v->crossing)
                continue;
            ++carried[v->crossing];
            ++places[{v->uv[0], v->uv[1]}];
            double at[2];
            v->crossing->GridUv(at, g);
            EXPECT_EQ(at[0], v->uv[0]);
            EXPECT_EQ(at[1], v->uv[1]);
        }
    for (const auto& [p, count] : carried)
        EXPECT_EQ(count, 1) << p->uv[0] << " " << p->uv[1];
    auto inner = [&g](int d, double x) {
        const std::vector<double>& L = g.lines[d];
        return std::find(L.begin() + 1, L.end() - 1, x) != L.end() - 1;
    };
    size_t onOther = 0;
    for (const auto& [use, pts] : g.crossings)
        for (const KxdispBDRYpt* p : pts) {
            const bool along = ((p->flags & KxdispBDRYpt::kCrossV) && inner(0, p->uv[0])) ||
                               ((p->flags & KxdispBDRYpt::kCrossU) && inner(1, p->uv[1]));
            onOther += along ? 1 : 0;
            if (!along)
                EXPECT_TRUE(places.contains({p->uv[0], p->uv[1]})) << p->uv[0] << " " << p->uv[1];
            else
                EXPECT_FALSE(carried.contains(p)) << p->uv[0] << " " << p->uv[1];
        }
    EXPECT_GT(carried.size(), 0u);
    if (GetParam().bump != 0.0) // its finer grid runs lines along the hole's sides
        EXPECT_GT(onOther, 0u);
}

INSTANTIATE_TEST_SUITE_P(Plates, FaceTriangPlate,
                         ::testing::Values(PlateCase{"flat", false, 0.0}, PlateCase{"reversed", true, 0.0},
                                           PlateCase{"bulging", false, 0.3}),
                         [](const auto& info) { return std::string(info.param.name); });

// Drawing without callbacks names every traced polygon by the loop and the
// chain point it starts at, and every row of inside cells; RunFrom redraws the
// polygon a name stands for, RunLoop a whole loop.
TEST(FaceTriang, SelectionNamesLeadBackToTheirPolygons)
{
    PolyBody b({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {1, 1, 0}, {3, 1, 0}, {3, 3, 0}, {1, 3, 0}});
    b.Face({0, 1, 2, 3}, {{4, 7, 6, 5}}, false, 0.3);
    Kxtolerances tol;
    const auto job = KxMeshFaces(*b.body, 4.0, tol);
    Kxtolerances copy = job->Tolerances();
    KxfaceTRIANG tri(*job, 0, copy);
    std::map<uint32_t, double> areaByName;
    {
        RecorderSCOPE rec;
        tri.Run(true, nullptr);
        ASSERT_FALSE(rec.gl.names.empty());
        for (const auto& t : rec.gl.tris) {
            const P3 n = Cross(Sub(t.p[1], t.p[0]), Sub(t.p[2], t.p[0]));
            areaByName[t.name] += 0.5 * std::sqrt(Dot(n, n));
        }
    }
    int polygonNames = 0;
    for (const auto& [name, area] : areaByName) {
        if (name < 10000) {
            // A row of inside cells.
            EXPECT_GE(name, 1u);
            EXPECT_LE(name, uint32_t(tri.Rows()));
            continue;
        }
        ++polygonNames;
        const size_t loop = name / 10000 - 1, point = name % 10000 - 1;
        ASSERT_LT(loop, tri.LoopCount());
        RecorderSCOPE rec;
        EXPECT_TRUE(tri.RunFrom(loop, point, nullptr));
        EXPECT_NEAR(rec.gl.Area(), area, 1e-12) << name;
    }
    EXPECT_GT(polygonNames, 4);
    EXPECT_FALSE(tri.RunFrom(tri.LoopCount(), 0, nullptr));
    EXPECT_FALSE(tri.RunFrom(0, tri.Chain(0).size(), nullptr));
    // Each loop alone as one polygon: the outer square and the hole, as areas
    // (their points all lie in the plane the sides run in).
    const double loopArea[2] = {16.0, 4.0};
    for (size_t k = 0; k < 2; ++k) {
        RecorderSCOPE rec;
        ASSERT_TRUE(tri.RunLoop(k, nullptr));
        EXPECT_NEAR(rec.gl.Area(), loopArea[k], 1e-9) << k;
    }
    EXPECT_FALSE(tri.RunLoop(2, nullptr));
}

// A failed face gets nothing set up: no run draws anything, not even the cells.
TEST(FaceTriang, FailedFaceDrawsNothing)
{
    PolyBody b({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}});
    KxdbFACE* f = b.Face({0, 1, 2, 3});
    f->bad = 1;
    Kxtolerances tol;
    const auto job = KxMeshFaces(*b.body, 4.0, tol);
    Kxtolerances copy = job->Tolerances();
    KxfaceTRIANG tri(*job, 0, copy);
    RecorderSCOPE rec;
    EXPECT_FALSE(tri.SetUpP());
    tri.Run(true, nullptr);
    EXPECT_FALSE(tri.RunLoop(0, nullptr));
    EXPECT_TRUE(rec.gl.tris.empty());
    EXPECT_TRUE(rec.gl.names.empty());
}

} // namespace

namespace
{

// Loops of a face in the parameter plane for KxUncrossLineOrder: points (u, v), outer loops
// counter-clockwise, holes clockwise.
using UvLOOP = std::vector<std::array<double, 2>>;

// A sliver going up across the fixed-v line v = 1 on its right side (through (1, 1)) and down on
// its left side (through (1 + back, 1)): back > 0 puts the way down on the wrong side of the way
// up where they pass the line, as where the pcurves of two edges a hair apart cross.
UvLOOP Sliver(double back)
{
    return {{0.9, 0.5}, {1.0, 1.0}, {1.1, 1.5}, {1.0999, 1.5}, {1.0 + back, 1.0}, {0.8999, 0.5}};
}

UvLOOP Turned(UvLOOP l)
{
    std::reverse(l.begin(), l.end());
    return l;
}

} // namespace

// Two passes of a grid line a hair apart that leave the face before they enter it change places
// on the line; passes in the right order, passes farther apart and loops that only touch the
// line stay where they are.
TEST(KxUncrossLineOrder, PassesAHairApartInTheWrongOrderChangePlaces)
{
    const UvLOOP outer = {{0.5, 0.2}, {1.5, 0.2}, {1.5, 1.8}, {0.5, 1.8}};
    struct CASE {
        const char* name;
        std::vector<UvLOOP> loops;
        // The u of the points that lay at (1, 1) and (1 + back, 1) afterwards.
        double up, down;
    };
    const CASE cases[] = {
        {"sliver crossed on the line", {Sliver(2e-4)}, 1.0 + 2e-4, 1.0},
        {"sliver in order", {Sliver(-2e-4)}, 1.0, 1.0 - 2e-4},
        {"crossed farther than a hair", {Sliver(0.01)}, 1.0, 1.01},
        {"slot crossed on the line", {outer, Turned(Sliver(2e-4))}, 1.0 + 2e-4, 1.0},
        {"slot in order", {outer, Turned(Sliver(-2e-4))}, 1.0, 1.0 - 2e-4},
    };
    const std::vector<double> lines[2] = {{0.0, 1.0, 2.0}, {0.0, 1.0, 2.0}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        std::deque<KxtriVERTEX> store;
        std::vector<std::vector<const KxtriVERTEX*>> chains;
        const KxtriVERTEX* up = nullptr;
        const KxtriVERTEX* down = nullptr;
        for (const UvLOOP& l : c.loops) {
            chains.emplace_back();
            for (const auto& p : l) {
                KxtriVERTEX& v = store.emplace_back();
                v.uv[0] = p[0];
                v.uv[1] = p[1];
                chains.back().push_back(&v);
                if (p[1] == 1.0)
                    (p[0] == 1.0 ? up : down) = &v;
            }
        }
        ASSERT_TRUE(up && down);
        KxUncrossLineOrder(chains, lines);
        EXPECT_DOUBLE_EQ(up->uv[0], c.up);
        EXPECT_DOUBLE_EQ(down->uv[0], c.down);
        EXPECT_EQ(up->uv[1], 1.0);
        EXPECT_EQ(down->uv[1], 1.0);
    }
}

// A loop that runs along the line and leaves it on the side it came from passes it nowhere: nothing moves.
TEST(KxUncrossLineOrder, ALoopAlongTheLineIsLeftAlone)
{
    std::deque<KxtriVERTEX> store;
    const double pts[][2] = {{0.2, 0.2}, {1.8, 0.2}, {1.8, 1.0}, {1.0002, 1.0}, {1.0, 1.0}, {0.2, 0.8}};
    std::vector<std::vector<const KxtriVERTEX*>> chains(1);
    for (const auto& p : pts) {
        KxtriVERTEX& v = store.emplace_back();
        v.uv[0] = p[0];
        v.uv[1] = p[1];
        chains[0].push_back(&v);
    }
    const std::vector<double> lines[2] = {{0.0, 1.0, 2.0}, {0.0, 1.0, 2.0}};
    KxUncrossLineOrder(chains, lines);
    for (size_t i = 0; i < store.size(); ++i) {
        EXPECT_EQ(store[i].uv[0], pts[i][0]);
        EXPECT_EQ(store[i].uv[1], pts[i][1]);
    }
}
