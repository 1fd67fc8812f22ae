// The walk along a face's grid lines: the crossings of the loops registered on
// their lines in order, and the stretches of each line inside the face, listed
// and drawn.
#include "foundation/Kxtolerances.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "model/KxdbBREP.h"
#include "model/KxdispDRAWER.h"
#include "tessellation/KxtessEXPORT.h"
#include "tessellation/tests/KxtestHOLEplate.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace
{

using kxtest::HolePLATE;

bool OnPlateP(const double* p)
{
    constexpr double e = 1e-9;
    const bool inOuter = p[0] > -e && p[0] < 4 + e && p[1] > -e && p[1] < 4 + e;
    const bool inHole = p[0] > 1 + e && p[0] < 3 - e && p[1] > 1 + e && p[1] < 3 - e;
    return inOuter && !inHole;
}

int Winding(const KxdispBDRYpt& p, int family)
{
    int32_t bits = p.flags;
    if (family == 1 && (p.flags & KxdispBDRYpt::kCrossNode))
        bits >>= KxdispBDRYpt::kHighShift;
    return ((bits & KxdispBDRYpt::kPassUp) ? 1 : 0) - ((bits & KxdispBDRYpt::kPassDown) ? 1 : 0);
}

// Every crossing is listed on its lines, in order along them, and each line
// is passed as often one way as the other.
TEST(KxfaceGRIDmeshRow, CrossingsAreRegisteredInOrderAndBalanced)
{
    for (const double bump : {0.0, 0.4}) {
        const HolePLATE b(bump);
        const KxfaceGRID& g = b.Grid();
        size_t listed = 0, crossings = 0;
        for (const auto& [use, pts] : g.crossings)
            crossings += pts.size();
        ASSERT_GT(crossings, 0u) << bump;
        for (int lists = 0; lists < 2; ++lists) {
            const int along = 1 - lists, family = lists == 1 ? 0 : 1;
            for (const std::vector<KxdispBDRYpt*>& pts : g.linePts[lists]) {
                int w = 0;
                double last = -1e300;
                for (const KxdispBDRYpt* p : pts) {
                    double uv[2];
                    p->GridUv(uv, g);
                    EXPECT_GE(uv[along], last - 1e-12) << bump;
                    last = uv[along];
                    w += Winding(*p, family);
                    ++listed;
                }
                EXPECT_EQ(w, 0) << bump;
            }
        }
        EXPECT_GE(listed, crossings) << bump; // a node is listed on both its lines
    }
}

// The stretches lie on the plate, and on the flat plate they add up to the
// length of their line across it: the whole side, less the hole where the
// line runs through it.
TEST(KxfaceGRIDmeshRow, StretchesOfTheLinesLieInsideTheFace)
{
    for (const double bump : {0.0, 0.4}) {
        const HolePLATE b(bump);
        const KxfaceGRID& g = b.Grid();
        const KxgeomBSPLsrf& srf = b.Surface();
        for (int family = 0; family < 2; ++family) {
            const std::vector<KxfaceGRID::SPAN> spans = g.MeshRow(srf, family, false);
            // A family without interior lines (the flat plate needs none along one side) has none.
            EXPECT_EQ(spans.empty(), g.lines[family == 0 ? 1 : 0].size() <= 2) << bump << " " << family;
            std::vector<double> length(g.linePts[family == 0 ? 1 : 0].size(), 0.0);
            std::vector<double> across(length.size(), 0.0);
            for (const KxfaceGRID::SPAN& sp : spans) {
                double a[2], c[2], mid[2], p[3];
                sp.from->GridUv(a, g);
                sp.to->GridUv(c, g);
                for (int k = 0; k < 2; ++k)
                    mid[k] = 0.5 * (a[k] + c[k]);
                srf.EvalDerivsUV(mid, 0, p, nullptr, false);
                EXPECT_TRUE(OnPlateP(p)) << bump << " " << family << ": " << p[0] << " " << p[1];
                const double* q0 = sp.from->point;
                const double* q1 = sp.to->point;
                length[size_t(sp.line)] += std::hypot(q1[0] - q0[0], q1[1] - q0[1]);
                across[size_t(sp.line)] = q0[family == 0 ? 1 : 0];
            }
            if (bump != 0.0)
                continue;
            for (size_t k = 0; k < length.size(); ++k) {
                const double x = across[k];
                if (length[k] == 0.0 || std::abs(x - 1) < 1e-9 || std::abs(x - 3) < 1e-9)
                    continue;
                EXPECT_NEAR(length[k], x > 1 && x < 3 ? 2.0 : 4.0, 1e-9) << family << " line " << k;
            }
        }
    }
}

// Records the segments drawn as lines.
class LineRECORDER final : public KxdispDRAWER
{
  public:
    std::vector<std::array<double, 3>> pts;
    int begins = 0;
    bool lines = true;
    void Begin(Prim prim) override
    {
        ++begins;
        lines = lines && prim == Lines;
    }
    void Vertex(const double* p) override { pts.push_back({p[0], p[1], p[2]}); }
};

TEST(KxfaceGRIDmeshRow, DrawingDrawsTheStretchesOnTheSurface)
{
    const HolePLATE b(0.4);
    const KxfaceGRID& g = b.Grid();
    const KxgeomBSPLsrf& srf = b.Surface();
    LineRECORDER rec;
    KxSetDispDrawer(&rec);
    const auto spans = g.MeshRow(srf, 0, true);
    KxSetDispDrawer(nullptr);
    ASSERT_FALSE(spans.empty());
    EXPECT_EQ(rec.begins, 1);
    EXPECT_TRUE(rec.lines);
    ASSERT_EQ(rec.pts.size() % 2, 0u);
    EXPECT_GE(rec.pts.size(), 2 * spans.size());
    for (const auto& p : rec.pts) {
        EXPECT_TRUE(OnPlateP(p.data())) << p[0] << " " << p[1];
        EXPECT_LE(std::abs(p[2]), 0.4 + 1e-9);
    }
    // Nothing is drawn without a drawer.
    EXPECT_EQ(g.MeshRow(srf, 0, true).size(), spans.size());
}

} // namespace
