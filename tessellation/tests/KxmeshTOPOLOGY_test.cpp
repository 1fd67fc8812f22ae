/*
 * Checks how a facet list is turned into shared edges and into fans, the runs of facets round a
 * point that hang together across edges. The mesh tests each build a topology from a few
 * triangles, then read edges, fans and vertex slots by point and facet number. The last test calls
 * the free helpers on hand-written ranges and an edge map.
 */
#include "tessellation/KxmeshTOPOLOGY.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

using Facets = std::vector<std::vector<int32_t>>;

// Stores the facets one after another, each closed by -1. The points lie on a helix whose z is the
// point number, so no two coincide.
KxidxFACETS Mesh(int32_t points, const Facets& facets)
{
    KxidxFACETS m;
    for (int32_t i = 0; i < points; ++i) {
        const double p[3] = {std::cos(i), std::sin(i), double(i)};
        KxidxFACETS::SetPoint(m.Points(), 3, i, p);
    }
    for (const auto& g : facets) {
        for (int32_t i : g)
            m.Indices().Append(i);
        m.Indices().Append(-1);
    }
    return m;
}

std::vector<int32_t> Range(const KxmeshTOPOLOGY& t, int32_t p)
{
    const auto s = t.Fans(p);
    return {s.begin(), s.end()};
}

TEST(KxmeshTOPOLOGY, SharedEdgeHoldsBothFacets)
{
    const KxidxFACETS m = Mesh(4, {{0, 1, 2}, {1, 3, 2}});
    KxmeshTOPOLOGY t;
    t.Build(m);
    // Two triangles have six sides; 1-2 is common to both, which leaves five edges.
    EXPECT_EQ(t.Edges().size(), 5u);
    const KxmeshEDGErec* shared = t.Edge(2, 1);
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->facet0, 0);
    EXPECT_EQ(shared->facet1, 1);
    EXPECT_EQ(t.Edge(0, 1)->facet1, -1);
    EXPECT_FALSE(t.Edge(0, 3));
    // One fan, so one vertex, at every point.
    EXPECT_EQ(t.SlotCount(), 4);
    EXPECT_EQ(Range(t, 1), (std::vector<int32_t>{0, 1, -1}));
    EXPECT_EQ(Range(t, 3), (std::vector<int32_t>{1, -1}));
    EXPECT_EQ(t.VertexSlot(1, 0), t.VertexSlot(1, 1));
    EXPECT_EQ(t.VertexSlot(3, 0), -1);
}

TEST(KxmeshTOPOLOGY, ConesTouchingAtAPointGiveTwoFans)
{
    // Apex 0; the upper cone's ring 1..4, the lower one's 5..8, each closed round the apex.
    Facets f;
    for (int k = 0; k < 4; ++k)
        f.push_back({0, 1 + k, 1 + (k + 1) % 4});
    for (int k = 0; k < 4; ++k)
        f.push_back({0, 5 + (k + 1) % 4, 5 + k});
    const KxidxFACETS m = Mesh(9, f);
    KxmeshTOPOLOGY t;
    t.Build(m);
    EXPECT_EQ(t.FanCount(0), 2);
    EXPECT_EQ(Range(t, 0), (std::vector<int32_t>{0, 1, 2, 3, -1, 4, 5, 6, 7, -1}));
    EXPECT_EQ(KxVertexFanCount(t.Fans(0)), 2);
    EXPECT_EQ(t.VertexSlot(0, 2), t.VertexSlot(0, 0));
    EXPECT_EQ(t.VertexSlot(0, 5), t.VertexSlot(0, 0) + 1);
    // Two slots at the apex, and one for each of the eight ring points, where both facets share a
    // side.
    EXPECT_EQ(t.SlotCount(), 2 + 8);
}

TEST(KxmeshTOPOLOGY, ThirdFacetOnAnEdgeGetsItsOwnEdgeAndVertices)
{
    // All three facets have the side 0-1. Its record holds two of them, so facet 2 is parted from
    // the others at both ends.
    const KxidxFACETS m = Mesh(5, {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}});
    KxmeshTOPOLOGY t;
    t.Build(m);
    const KxmeshEDGErec* e = t.Edge(0, 1);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->facet0, 0);
    EXPECT_EQ(e->facet1, 1);
    EXPECT_EQ(Range(t, 0), (std::vector<int32_t>{0, 1, -1, 2, -1}));
    EXPECT_NE(t.VertexSlot(0, 2), t.VertexSlot(0, 0));
    EXPECT_NE(t.VertexSlot(1, 2), t.VertexSlot(1, 1));
}

struct RangeCase {
    std::vector<int32_t> range;
    int32_t facet;
    int32_t ordinal;
    int32_t fans;
};

TEST(KxmeshTOPOLOGY, RangeCounting)
{
    // A doubled -1 encloses no facet and counts as no fan: in {3, -1, -1, 7, 8, -1} facet 8 lies
    // in fan 1 of 2. An absent facet gives -1.
    const RangeCase cases[] = {
        {{}, 3, -1, 0},
        {{3, 4, -1}, 4, 0, 1},
        {{3, -1, -1, 7, 8, -1}, 8, 1, 2},
        {{3, -1, 7, -1}, 5, -1, 2},
    };
    for (const RangeCase& c : cases) {
        EXPECT_EQ(KxCountFacetsInRange(c.range, c.facet), c.ordinal);
        EXPECT_EQ(KxVertexFanCount(c.range), c.fans);
    }
    KxmeshEDGEmap map;
    KxEdgeKeyMapFindOrAdd(map, 4, 2).facet0 = 7;
    EXPECT_EQ(KxEdgeKeyMapFindOrAdd(map, 2, 4).facet0, 7);
    EXPECT_EQ(KxEdgeKeyMapFindOrAdd(map, 2, 5).facet0, -1);
    EXPECT_EQ(map.size(), 2u);
}

} // namespace
