// The boundary points of an edge whose curve runs out and back over itself: the run's samples go
// when the way back retraces the way out, and stay when the two runs stand apart; so does a tail
// past the end vertex that comes back to it.
#include "foundation/Kxtolerances.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "model/KxdbBREP.h"
#include "tessellation/KxtessEXPORT.h"
#include "tessellation/tests/KxtestPOLYBODY.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using kxtest::Line2;
using kxtest::PolyBody;

// A square plate 0..4 whose side from (0, 0) to (4, 0) runs from (2, 0) out to (2, 1) and back to
// (backX, 0) on its way (its pcurve alike, (u, v) = (x, y)).
struct SpikedPLATE : PolyBody {
    KxdbEDGE* spiked = nullptr;
    explicit SpikedPLATE(double backX) : PolyBody({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}})
    {
        const double pts[15] = {0, 0, 0, 2, 0, 0, 2, 1, 0, backX, 0, 0, 4, 0, 0};
        const double uv[10] = {0, 0, 2, 0, 2, 1, backX, 0, 4, 0};
        edges[{0, 1}].reset(
            new KxdbEDGE(v[0].get(), v[1].get(), KxBsplPolyline(pts, 5, 3, 3).get(), model.NameTable()));
        spiked = edges[{0, 1}].get();
        const double O[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0};
        FaceWith(KxgeomBSPLsrf::MakeRectangle(O, 4, X, 4, Y).get(), {{0, 1, KxBsplPolyline(uv, 5, 2, 2)},
                                                                     {1, 2, Line2(4, 0, 4, 4)},
                                                                     {2, 3, Line2(4, 4, 0, 4)},
                                                                     {3, 0, Line2(0, 4, 0, 0)}});
    }
};

TEST(KxMeshEdgeBdry, ARunOutAndBackOverItselfIsPassedOver)
{
    const struct {
        const char* name;
        double backX;
        bool tipKept; // a point of the edge still lies out on the run
    } cases[] = {
        {"back over the way out", 2.0, false},
        {"back a fiftieth of the run beside it", 2.01, false},
        {"back well beside the way out", 2.3, true},
    };
    for (const auto& c : cases) {
        SpikedPLATE b(c.backX);
        Kxtolerances tol;
        const auto job = KxMeshFaces(*b.body, 4.0, tol);
        const std::vector<KxdispBDRYpt*>* pts = job->EdgePoints(b.spiked);
        ASSERT_NE(pts, nullptr) << c.name;
        bool out = false;
        for (const KxdispBDRYpt* p : *pts)
            out = out || p->point[1] > 0.5;
        EXPECT_EQ(out, c.tipKept) << c.name;
        // The points kept still run from one end of the edge to the other.
        EXPECT_EQ(pts->front()->vertex, b.v[0].get()) << c.name;
        EXPECT_EQ(pts->back()->vertex, b.v[1].get()) << c.name;
    }
}

// A square plate 0..4 whose side from (0, 0) to the corner (3, 0) runs through (2, 0) on to
// (3.5, tipY) and comes back to end at (3, 0); the side goes on straight to (4, 0).
struct TailedPLATE : PolyBody {
    KxdbEDGE* tailed = nullptr;
    explicit TailedPLATE(double tipY) : PolyBody({{0, 0, 0}, {3, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}})
    {
        const double pts[12] = {0, 0, 0, 2, 0, 0, 3.5, tipY, 0, 3, 0, 0};
        const double uv[8] = {0, 0, 2, 0, 3.5, tipY, 3, 0};
        edges[{0, 1}].reset(
            new KxdbEDGE(v[0].get(), v[1].get(), KxBsplPolyline(pts, 4, 3, 3).get(), model.NameTable()));
        tailed = edges[{0, 1}].get();
        const double O[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0};
        FaceWith(KxgeomBSPLsrf::MakeRectangle(O, 4, X, 4, Y).get(), {{0, 1, KxBsplPolyline(uv, 4, 2, 2)},
                                                                     {1, 2, Line2(3, 0, 4, 0)},
                                                                     {2, 3, Line2(4, 0, 4, 4)},
                                                                     {3, 4, Line2(4, 4, 0, 4)},
                                                                     {4, 0, Line2(0, 4, 0, 0)}});
    }
};

TEST(KxMeshEdgeBdry, ATailPastTheEndVertexIsPassedOver)
{
    const struct {
        const char* name;
        double tipY;
        bool tailKept; // a point of the edge still lies past its end vertex
    } cases[] = {
        {"back over the way out", 0.0, false},
        {"back a hundredth of the tail beside it", 0.005, false},
        {"the way out bending a little at the vertex", 0.06, false},
        {"back well beside the way out", 0.4, true},
    };
    for (const auto& c : cases) {
        TailedPLATE b(c.tipY);
        Kxtolerances tol;
        const auto job = KxMeshFaces(*b.body, 4.0, tol);
        const std::vector<KxdispBDRYpt*>* pts = job->EdgePoints(b.tailed);
        ASSERT_NE(pts, nullptr) << c.name;
        bool past = false;
        for (const KxdispBDRYpt* p : *pts)
            past = past || p->point[0] > 3.0 + 1e-9;
        EXPECT_EQ(past, c.tailKept) << c.name;
        EXPECT_EQ(pts->front()->vertex, b.v[0].get()) << c.name;
        EXPECT_EQ(pts->back()->vertex, b.v[1].get()) << c.name;
        // Without the tail the points run straight on from the start vertex to the end vertex.
        for (size_t i = 1; i < pts->size() && !c.tailKept; ++i)
            EXPECT_GT((*pts)[i]->point[0], (*pts)[i - 1]->point[0]) << c.name;
    }
}

} // namespace
