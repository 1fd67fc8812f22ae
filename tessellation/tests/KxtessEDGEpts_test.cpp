// The boundary points of an edge whose curve runs out and back over itself: the run's samples go
// when the way back retraces the way out (within a fiftieth of the run, or a hair of the body's
// size), and stay when the two runs stand apart; so does a tail past the end vertex that comes
// back to it.
#include "foundation/Kxtolerances.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "model/KxdbBREP.h"
#include "tessellation/KxtessEXPORT.h"
#include "tessellation/tests/KxtestPOLYBODY.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace
{

using kxtest::Line2;
using kxtest::PolyBody;

// A square plate 0..4 whose side from (0, 0) to the corner (endX, 0) follows a polyline through
// the given points (its pcurve alike, (u, v) = (x, y)); the side goes on straight to (4, 0).
struct PathPLATE : PolyBody {
    KxdbEDGE* path = nullptr;
    // straightPcurve: the side's pcurve runs straight from (0, 0) to (endX, 0), passing
    // by the turns of the path (a pcurve fitted to it within a tolerance).
    PathPLATE(const std::vector<std::array<double, 2>>& through, double endX, bool straightPcurve = false)
        : PolyBody({{0, 0, 0}, {endX, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}})
    {
        std::vector<double> pts{0, 0, 0}, uv{0, 0};
        for (const auto& q : through) {
            pts.insert(pts.end(), {q[0], q[1], 0});
            uv.insert(uv.end(), {q[0], q[1]});
        }
        pts.insert(pts.end(), {endX, 0, 0});
        uv.insert(uv.end(), {endX, 0});
        const int n = int(uv.size() / 2);
        edges[{0, 1}].reset(new KxdbEDGE(v[0].get(), v[1].get(), KxBsplPolyline(pts.data(), n, 3, 3).get(),
                                         model.NameTable()));
        path = edges[{0, 1}].get();
        const double O[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0};
        std::vector<UseSpec> uses{
            {0, 1, straightPcurve ? Line2(0, 0, endX, 0) : KxBsplPolyline(uv.data(), n, 2, 2)}};
        if (endX < 4.0)
            uses.push_back({1, 2, Line2(endX, 0, 4, 0)});
        uses.push_back({endX < 4.0 ? 2 : 1, 3, Line2(4, 0, 4, 4)});
        uses.push_back({3, 4, Line2(4, 4, 0, 4)});
        uses.push_back({4, 0, Line2(0, 4, 0, 0)});
        FaceWith(KxgeomBSPLsrf::MakeRectangle(O, 4, X, 4, Y).get(), uses);
    }
};

TEST(KxMeshEdgeBdry, ARunOutAndBackOverItselfIsPassedOver)
{
    const struct {
        const char* name;
        std::vector<std::array<double, 2>> through;
        double endX;
        int axis;      // a point of the edge strays when its coordinate axis passes
        double beyond; // this value
        bool strayKept;
    } cases[] = {
        // A spike out to (2, 1) inside the side, back to (backX, 0).
        {"back over the way out", {{2, 0}, {2, 1}, {2, 0}}, 4.0, 1, 0.5, false},
        {"back a fiftieth of the run beside it", {{2, 0}, {2, 1}, {2.01, 0}}, 4.0, 1, 0.5, false},
        {"back well beside the way out", {{2, 0}, {2, 1}, {2.3, 0}}, 4.0, 1, 0.5, true},
        // The tip two samples a short step apart: the turn is spread over both corners.
        {"a blunt tip", {{2, 0}, {2, 1}, {2.0005, 0.9995}, {2, 0}}, 4.0, 1, 0.5, false},
        {"a blunt tip back well beside", {{2, 0}, {2, 1}, {2.0005, 0.9995}, {2.3, 0}}, 4.0, 1, 0.5, true},
        // A short spike: back more than a fiftieth of the run beside it, yet within a
        // five-thousandth of the plate's size (0.0008), or well beyond that.
        {"a short spike back a hair beside", {{2, 0}, {2, 0.01}, {2.0006, 0}}, 4.0, 1, 0.005, false},
        {"a short spike back beside", {{2, 0}, {2, 0.01}, {2.002, 0}}, 4.0, 1, 0.005, true},
        // A tail past the end vertex (3, 0) out to (3.5, y) and back to end there.
        {"a tail back over the way out", {{2, 0}, {3.5, 0}}, 3.0, 0, 3.0 + 1e-9, false},
        {"a tail back a hundredth beside it", {{2, 0}, {3.5, 0.005}}, 3.0, 0, 3.0 + 1e-9, false},
        {"a tail off a way out bending a little", {{2, 0}, {3.5, 0.06}}, 3.0, 0, 3.0 + 1e-9, false},
        {"a tail back well beside the way out", {{2, 0}, {3.5, 0.4}}, 3.0, 0, 3.0 + 1e-9, true},
    };
    for (const auto& c : cases) {
        PathPLATE b(c.through, c.endX);
        Kxtolerances tol;
        const auto job = KxMeshFaces(*b.body, 4.0, tol);
        const std::vector<KxdispBDRYpt*>* pts = job->EdgePoints(b.path);
        ASSERT_NE(pts, nullptr) << c.name;
        bool stray = false;
        for (const KxdispBDRYpt* p : *pts)
            stray = stray || p->point[c.axis] > c.beyond;
        EXPECT_EQ(stray, c.strayKept) << c.name;
        // The points kept still run from one end of the edge to the other, on along the side.
        EXPECT_EQ(pts->front()->vertex, b.v[0].get()) << c.name;
        EXPECT_EQ(pts->back()->vertex, b.v[1].get()) << c.name;
        for (size_t i = 1; i < pts->size() && !c.strayKept; ++i)
            EXPECT_GE((*pts)[i]->point[0], (*pts)[i - 1]->point[0]) << c.name;
    }
}

// A side whose curve makes a hook a few thousandths across while its pcurve runs straight
// by it: the pcurve points closest to the hook's samples lie behind one another. The chain
// takes each sample's own foot on the plate, so that the face's boundary follows the side as
// the other face of the edge sees it, and the face's triangles use every point of the side.
TEST(KxLoopBdryChain, SamplesOfACurveItsPcurvePassesByKeepTheirOwnPlace)
{
    const struct {
        const char* name;
        std::vector<std::array<double, 2>> through;
        bool straightPcurve;
    } cases[] = {
        {"a hook before the end", {{2, 0}, {3.98, 0}, {3.995, 0.003}, {3.99, 0.008}}, true},
        {"a hook in the middle", {{1.98, 0}, {1.995, 0.003}, {1.99, 0.008}, {2.01, 0}}, true},
        {"a pcurve that follows the hook", {{1.98, 0}, {1.995, 0.003}, {1.99, 0.008}, {2.01, 0}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PathPLATE b(c.through, 4.0, c.straightPcurve);
        Kxtolerances tol;
        const auto job = KxTessBodyForExport(*b.body, 4.0, tol, {}, false);
        ASSERT_FALSE(job->FailedP(0)) << job->FailureText(0);
        const std::vector<KxdispBDRYpt*>* pts = job->EdgePoints(b.path);
        ASSERT_NE(pts, nullptr);
        size_t inHook = 0;
        for (const KxdispBDRYpt* p : *pts)
            inHook += p->point[1] > 1e-3;
        EXPECT_GE(inHook, 2u);
        // (u, v) is (x, y) on the plate: the chain turns where the side turns and never runs
        // straight back where the side does not.
        KxpLiter<KxdbLOOP*, KxrefLIST<KxdbLOOP*>> loops(b.faces[0]->Loops());
        const KxdbLOOP* loop = loops.NextItem();
        ASSERT_NE(loop, nullptr);
        const std::vector<KxchainPT> chain = KxLoopBdryChain(*job, *loop, tol);
        for (size_t i = 0; i + 2 < chain.size(); ++i) {
            auto cosine = [](const double* a, const double* b, const double* c) {
                const double e[2] = {b[0] - a[0], b[1] - a[1]}, f[2] = {c[0] - b[0], c[1] - b[1]};
                const double l = std::hypot(e[0], e[1]) * std::hypot(f[0], f[1]);
                return l > 0.0 ? (e[0] * f[0] + e[1] * f[1]) / l : -1.0;
            };
            const double inSpace =
                cosine(chain[i].bdry->point, chain[i + 1].bdry->point, chain[i + 2].bdry->point);
            const double inChain = cosine(chain[i].uv, chain[i + 1].uv, chain[i + 2].uv);
            EXPECT_TRUE(inSpace < -0.9 || inChain > -0.9)
                << chain[i + 1].bdry->point[0] << " " << chain[i + 1].bdry->point[1];
        }
        const auto& facets = job->Facets(0);
        for (const KxdispBDRYpt* p : *pts) {
            const bool used = std::any_of(facets.begin(), facets.end(), [p](const KxtessFACETpt& f) {
                return std::hypot(f.point[0] - p->point[0], f.point[1] - p->point[1]) < 1e-12;
            });
            EXPECT_TRUE(used) << p->point[0] << " " << p->point[1];
        }
    }
}

} // namespace
