#include "stitch/KxpolySTITCHER.h"

#include "model/KxdbMODEL.h"
#include "model/KxdbPOLYGON.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace
{

using Pts = std::vector<std::vector<double>>;
using Facets = std::vector<std::vector<int32_t>>;

KxdbPOLYGON* Indexed(KxdbMODEL& model, const Pts& pts, const Facets& facets)
{
    KxidxFACETS f;
    for (size_t i = 0; i < pts.size(); ++i)
        KxidxFACETS::SetPoint(f.Points(), 3, int32_t(i), pts[i].data());
    for (const auto& g : facets) {
        for (int32_t i : g)
            f.Indices().Append(i);
        f.Indices().Append(-1);
    }
    auto* m = new KxdbPOLYGON(&model, u"mesh");
    m->SetIndexed(f);
    return m;
}

KxdbPOLYGON* Records(KxdbMODEL& model, const std::vector<Pts>& facets)
{
    KxrecFACETS r;
    for (const Pts& f : facets) {
        std::vector<double> c;
        for (const auto& p : f)
            c.insert(c.end(), p.begin(), p.end());
        r.Store().AddFacet(c.data(), int(f.size()), nullptr);
    }
    auto* m = new KxdbPOLYGON(&model, u"records");
    m->SetRecords(r);
    return m;
}

Facets FacetsOf(const KxidxFACETS& m)
{
    Facets out(1);
    for (int32_t e : m.Indices()) {
        if (e == -1)
            out.push_back({});
        else
            out.back().push_back(e);
    }
    out.pop_back();
    return out;
}

// The unit square as two triangles, shifted by (dx, 0, dz).
KxdbPOLYGON* Square(KxdbMODEL& model, double dx, double dz)
{
    return Indexed(model, {{dx, 0, dz}, {dx + 1, 0, dz}, {dx + 1, 1, dz}, {dx, 1, dz}},
                   {{0, 1, 2}, {0, 2, 3}});
}

struct WeldCase {
    const char* name;
    double gapX; // the second square's shift beyond x = 1
    double gapZ; // and in z
    double tolerance;
    bool ok;
    int32_t points;
    int32_t facets;
    int32_t open;
};

TEST(KxpolySTITCHER, TwoSquaresAlongOneBorder)
{
    const WeldCase cases[] = {
        {"border within the tolerance", 0.0004, 0.0004, 0.001, true, 6, 4, 6},
        // Euclidean gap 0.0012 is beyond 0.001, but every coordinate is within it.
        {"within per coordinate", 0.0008, 0.0008, 0.001, true, 6, 4, 6},
        {"one coordinate beyond", 0.0, 0.002, 0.001, true, 8, 4, 8},
        {"all in one position", 0.0, 0.0, 10.0, true, 0, 0, 0},
    };
    for (const WeldCase& c : cases) {
        KxdbMODEL model;
        std::vector<KxdbPOLYGON*> list = {Square(model, 0, 0), Square(model, 1 + c.gapX, c.gapZ)};
        KxpolySTITCHER w(list, nullptr);
        EXPECT_EQ(w.OneSidedCount(), 8) << c.name; // before the weld: the meshes' own
        EXPECT_EQ(w.Weld(c.tolerance), c.ok) << c.name;
        KxidxFACETS r = w.Result();
        EXPECT_EQ(r.PointCount(), c.points) << c.name;
        EXPECT_EQ(r.Count(), c.facets) << c.name;
        if (c.facets > 0) {
            EXPECT_EQ(w.OneSidedCount(), c.open) << c.name;
        }
    }
}

TEST(KxpolySTITCHER, ThreeMeshesOnOneEdgeDoNotWeld)
{
    KxdbMODEL model;
    std::vector<KxdbPOLYGON*> list = {
        Indexed(model, {{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}}, {{0, 1, 2}}),
        Indexed(model, {{1, 0, 0}, {0, 0, 0}, {0.5, -1, 0}}, {{0, 1, 2}}),
        Records(model, {{{0, 0, 0.0001}, {1, 0, 0}, {0.5, 0, 1}}}),
    };
    KxpolySTITCHER w(list, nullptr);
    EXPECT_FALSE(w.Weld(0.001));
    EXPECT_EQ(w.Result().CachedCount(), 3); // the result keeps its facets

    // Any two of them weld.
    list.pop_back();
    KxpolySTITCHER two(list, nullptr);
    EXPECT_TRUE(two.Weld(0.001));
    EXPECT_EQ(two.Result().PointCount(), 4);
}

TEST(KxpolySTITCHER, CollapsingQuads)
{
    // Quad corners: a (0,0), b close to a or not, c, d.
    struct Case {
        const char* name;
        Pts pts;
        Facets want;
    } cases[] = {
        {"adjacent corners merge: a triangle, same turn",
         {{0, 0, 0}, {0.0001, 0, 0}, {1, 1, 0}, {0, 1, 0}},
         {{0, 1, 2}}},
        {"opposite corners merge: dropped", {{0, 0, 0}, {1, 0, 0}, {0.0001, 0, 0}, {0, 1, 0}}, {}},
        {"two pairs merge: dropped", {{0, 0, 0}, {0.0001, 0, 0}, {1, 1, 0}, {1, 1.0001, 0}}, {}},
    };
    for (const auto& c : cases) {
        KxdbMODEL model;
        KxpolySTITCHER w({Indexed(model, c.pts, {{0, 1, 2, 3}})}, nullptr);
        EXPECT_TRUE(w.Weld(0.001)) << c.name;
        EXPECT_EQ(FacetsOf(w.Result()), c.want) << c.name;
        if (c.want.empty()) {
            EXPECT_EQ(w.Result().PointCount(), 0) << c.name << ": points of dropped facets stay";
        }
    }
}

TEST(KxpolySTITCHER, EmptyListNullEndsAndBadTolerance)
{
    KxpolySTITCHER none({}, nullptr);
    EXPECT_TRUE(none.Weld(0.1));
    EXPECT_EQ(none.Result().CachedCount(), 0);
    EXPECT_EQ(none.OneSidedCount(), 0);
    EXPECT_EQ(none.Tolerance(), 0.1 * std::sqrt(DBL_MAX));
    EXPECT_THROW(none.Weld(std::nan("")), std::invalid_argument);

    KxdbMODEL model;
    KxdbPOLYGON* a = Square(model, 0, 0);
    KxpolySTITCHER w({a, nullptr, Square(model, 5, 0)}, nullptr);
    EXPECT_EQ(w.Meshes().size(), 1u);
    EXPECT_NEAR(w.Tolerance(), 0.1, 1e-15); // 0.1 x the shortest edge (1)
    // Weld twice: the second run gives the same result, not one appended to the first.
    EXPECT_TRUE(w.Weld(0.01));
    EXPECT_TRUE(w.Weld(0.01));
    EXPECT_EQ(w.Result().CachedCount(), 2);
    EXPECT_EQ(w.Result().PointCount(), 4);
}

TEST(KxpolySTITCHER, CommitMovesTheResultIntoTheFirstMesh)
{
    KxdbMODEL model;
    KxdbPOLYGON* a = Square(model, 0, 0);
    KxdbPOLYGON* b = Square(model, 1, 0);
    KxdbPOLYGON* c = Records(model, {{{2, 0, 0}, {3, 0, 0}, {2, 1, 0}}});
    const int32_t before = model.TableCount();
    int32_t live = 0;
    for (int32_t i = 0; i < before; ++i)
        live += model.EntAt(i) != nullptr;
    {
        KxpolySTITCHER w({a, b, c}, nullptr);
        ASSERT_TRUE(w.Weld(1e-6));
        w.Commit();
    }
    int32_t after = 0;
    for (int32_t i = 0; i < model.TableCount(); ++i)
        after += model.EntAt(i) != nullptr;
    EXPECT_EQ(after, live - 2);
    EXPECT_TRUE(a->IndexedP());
    EXPECT_EQ(a->Count(), 5);
    EXPECT_EQ(a->IdxFacets().PointCount(), 7);
}

} // namespace
