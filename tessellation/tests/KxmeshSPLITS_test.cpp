// Split values through the holes of faces.
#include "tessellation/KxmeshSPLITS.h"

#include "KxtestPOLYBODY.h"
#include "geometry/KxmeshINFO.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace
{

struct HoleCase {
    const char* name;
    double width, height;                     // the outer rectangle [0, width] x [0, height]
    std::vector<std::array<double, 4>> holes; // u0, v0, u1, v1
    std::vector<int> small;                   // holes marked of zero area
    std::vector<double> presetU;              // split values already there
    std::vector<double> expectU, expectV;
};

// A planar face whose parameters are the plane's x and y.
KxdbFACE* MakeFace(kxtest::PolyBody& body, const HoleCase& c)
{
    std::vector<std::vector<int>> holes;
    int n = 4;
    for (size_t h = 0; h < c.holes.size(); ++h, n += 4)
        holes.push_back({n, n + 3, n + 2, n + 1}); // clockwise
    KxdbFACE* face = body.Face({0, 1, 2, 3}, holes);
    KxpLiter<KxdbLOOP*, KxrefLIST<KxdbLOOP*>> loops(face->Loops());
    int k = -1;
    while (KxdbLOOP* l = loops.NextItem()) {
        for (int s : c.small)
            if (s == k)
                l->zeroArea = 1;
        ++k;
    }
    return face;
}

std::vector<kxtest::P3> Corners(const HoleCase& c)
{
    std::vector<kxtest::P3> pts{{0, 0, 0}, {c.width, 0, 0}, {c.width, c.height, 0}, {0, c.height, 0}};
    for (const auto& h : c.holes) {
        pts.push_back({h[0], h[1], 0});
        pts.push_back({h[2], h[1], 0});
        pts.push_back({h[2], h[3], 0});
        pts.push_back({h[0], h[3], 0});
    }
    return pts;
}

} // namespace

TEST(KxMeshInfoAddHoleSplits, Table)
{
    const HoleCase cases[] = {
        {"no hole", 10, 10, {}, {}, {}, {}, {}},
        // Equal counts on a square domain: v, through the middle of the shrunk range.
        {"one hole", 10, 10, {{2, 2, 4, 4}}, {}, {}, {}, {3}},
        // Equal counts, u range the longer: u.
        {"one hole, wide face", 20, 10, {{2, 2, 4, 4}}, {}, {}, {3}, {}},
        // Side by side in u: one v value in the common part [3.125, 3.875] of the shrunk v ranges.
        {"two holes side by side", 10, 10, {{2, 2, 4, 4}, {6, 3, 8, 5}}, {}, {}, {}, {3.5}},
        {"two holes one above the other", 10, 10, {{2, 2, 4, 4}, {3, 6, 5, 8}}, {}, {}, {3.5}, {}},
        {"two holes apart", 10, 10, {{1, 1, 3, 3}, {6, 6, 8, 8}}, {}, {}, {}, {2, 7}},
        // Overlapping only within the margins: the shrunk ranges stay apart.
        {"margins do not merge", 10, 10, {{2, 2, 4, 4}, {6, 3.9, 8, 5.9}}, {}, {}, {}, {3, 4.9}},
        {"small hole passed over", 10, 10, {{2, 2, 4, 4}}, {0}, {}, {}, {}},
        {"small hole of two", 10, 10, {{1, 1, 3, 3}, {6, 6, 8, 8}}, {0}, {}, {}, {7}},
        {"hole already crossed", 10, 10, {{2, 2, 4, 4}}, {}, {3}, {3}, {}},
        {"one of two crossed", 10, 10, {{1, 1, 3, 3}, {6, 6, 8, 8}}, {}, {2}, {2}, {7}},
        {"crossed only in the margin", 10, 10, {{2, 2, 4, 4}}, {}, {2.1}, {2.1}, {3}},
    };
    for (const HoleCase& c : cases) {
        SCOPED_TRACE(c.name);
        kxtest::PolyBody body(Corners(c));
        KxdbFACE* face = MakeFace(body, c);
        KxmeshINFO info;
        info.surface = true;
        info.isoCounts[1] = 7;
        info.isoValues[1].assign(7, 0.5);
        info.splitValues[0] = c.presetU;
        KxMeshInfoAddHoleSplits(info, *face);
        ASSERT_EQ(info.splitValues[0].size(), c.expectU.size());
        for (size_t i = 0; i < c.expectU.size(); ++i)
            EXPECT_NEAR(info.splitValues[0][i], c.expectU[i], 1e-12);
        ASSERT_EQ(info.splitValues[1].size(), c.expectV.size());
        for (size_t i = 0; i < c.expectV.size(); ++i)
            EXPECT_NEAR(info.splitValues[1][i], c.expectV[i], 1e-12);
        // The grid lines stay as sampled: split values are kept apart from them.
        EXPECT_EQ(info.isoCounts[1], 7);
    }
}
