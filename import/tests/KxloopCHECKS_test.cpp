// Checks and repairs of a face's loops on a flat unit square (the model point of (u, v) is
// (u, v, 0)): gaps closed next to flagged uses only, loops split at their seam uses, the loops'
// parameter box against the surface's range, near curves joined, uses given back to their
// loops, point and loop containment, and quadratic pcurves kept inside the rectangle.
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/Kxattri.h"
#include "foundation/Kxtolerances.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "import/KxloopREBUILD.h"
#include "import/KxloopREPAIR.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

using UV = std::array<double, 2>;

// A face on the unit square and the loops built on it; everything is kept alive here.
class SquareFACE
{
  public:
    SquareFACE()
    {
        const double net[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
        srf = KxBsplBilinearGrid(net, 2, 2, false);
        face.reset(new KxdbFACE(srf.get(), model.NameTable()));
    }

    KxdbVERTEX* Vertex(const UV& p)
    {
        for (const auto& v : vertices)
            if (v->Point()[0] == p[0] && v->Point()[1] == p[1])
                return v.get();
        const double x[3] = {p[0], p[1], 0.0};
        vertices.emplace_back(new KxdbVERTEX(x, model.NameTable()));
        return vertices.back().get();
    }

    KxdbLOOP* NewLoop()
    {
        loops.emplace_back(new KxdbLOOP(model.NameTable()));
        loops.back()->SetFace(face.get());
        return loops.back().get();
    }

    // A use of a new straight edge from a to b, its pcurve from pa to pb (the edge's ends unless
    // given).
    KxdbEDGEuse* Use(KxdbLOOP* loop, const UV& a, const UV& b, const UV* pa = nullptr, const UV* pb = nullptr)
    {
        KxdbVERTEX* va = Vertex(a);
        KxdbVERTEX* vb = Vertex(b);
        KxrPTR<KxgeomBSPLcrv> line = KxBsplLineSeg(va->Point(), vb->Point(), 1, 3);
        edges.emplace_back(new KxdbEDGE(va, vb, line.get(), model.NameTable()));
        auto* eu = new KxdbEDGEuse(edges.back().get(), loop, nullptr, true, model.NameTable());
        const UV p = pa ? *pa : a, q = pb ? *pb : b;
        eu->AddPcurve(KxBsplLineSeg(p.data(), q.data(), 1, 2).get());
        return eu;
    }

    // The second use of the edge of first (against it), with the reversed pcurve.
    KxdbEDGEuse* Partner(KxdbLOOP* loop, KxdbEDGEuse* first)
    {
        auto* eu = new KxdbEDGEuse(first->GetEdge(), loop, first, false, model.NameTable());
        double p[2], q[2];
        first->PcurveStartPt(p);
        first->PcurveEndPt(q);
        eu->AddPcurve(KxBsplLineSeg(q, p, 1, 2).get());
        return eu;
    }

    // A closed loop through the points (uses from each to the next, the last back to the first).
    KxdbLOOP* Polygon(const std::vector<UV>& pts)
    {
        KxdbLOOP* loop = NewLoop();
        for (size_t i = 0; i < pts.size(); ++i)
            Use(loop, pts[i], pts[(i + 1) % pts.size()]);
        return loop;
    }

    KxdbMODEL model;
    Kxtolerances tol;
    KxrPTR<KxgeomBSPLsrf> srf;
    KxrPTR<KxdbFACE> face;
    std::vector<KxrPTR<KxdbVERTEX>> vertices;
    std::vector<KxrPTR<KxdbEDGE>> edges;
    std::vector<KxrPTR<KxdbLOOP>> loops;
};

UV EndOf(const KxdbEDGEuse& eu)
{
    UV p{};
    eu.PcurveEndPt(p.data());
    return p;
}

UV StartOf(const KxdbEDGEuse& eu)
{
    UV p{};
    eu.PcurveStartPt(p.data());
    return p;
}

struct FlaggedCASE {
    const char* name;
    std::vector<bool> flags; // one a use
    UV end0, start1;         // the joint between use 0 and use 1 afterwards
};

// Use 0 ends at (0.5, 0.02) while use 1 starts at (0.5, -0.02); the other joints meet.
TEST(KxloopCHECKS, FlaggedGapsMoveOnlyTheEndsNextToFlaggedUses)
{
    const FlaggedCASE cases[] = {
        {"nothing flagged", {false, false, false}, {0.5, 0.02}, {0.5, -0.02}},
        {"the later use flagged", {false, true, false}, {0.5, 0.02}, {0.5, 0.02}},
        {"the earlier use flagged", {true, false, false}, {0.5, -0.02}, {0.5, -0.02}},
        {"both flagged", {true, true, false}, {0.5, 0.0}, {0.5, 0.0}},
        {"the flags of other uses only", {false, false, true}, {0.5, 0.02}, {0.5, -0.02}},
    };
    for (const FlaggedCASE& c : cases) {
        SquareFACE f;
        KxdbLOOP* loop = f.NewLoop();
        const UV a{0.1, 0.1}, b{0.5, 0.0}, d{0.3, 0.6};
        const UV pa{0.5, 0.02}, pb{0.5, -0.02};
        KxdbEDGEuse* u0 = f.Use(loop, a, b, &a, &pa);
        KxdbEDGEuse* u1 = f.Use(loop, b, d, &pb, &d);
        f.Use(loop, d, a);
        ASSERT_TRUE(KxCloseFlaggedGaps(loop, f.tol, c.flags)) << c.name;
        for (int k = 0; k < 2; ++k) {
            EXPECT_NEAR(EndOf(*u0)[k], c.end0[k], 1e-12) << c.name;
            EXPECT_NEAR(StartOf(*u1)[k], c.start1[k], 1e-12) << c.name;
        }
    }
}

TEST(KxloopCHECKS, FlaggedGapsRefuseWhatTheyCannotWorkOn)
{
    SquareFACE f;
    EXPECT_FALSE(KxCloseFlaggedGaps(nullptr, f.tol, {}));
    EXPECT_FALSE(KxCloseFlaggedGaps(f.NewLoop(), f.tol, {})) << "an empty loop";
    KxdbLOOP* loop = f.Polygon({{0.1, 0.1}, {0.9, 0.1}, {0.5, 0.9}});
    KxLoopUses(*loop)[1]->FreePcurves();
    EXPECT_FALSE(KxCloseFlaggedGaps(loop, f.tol, {true, true, true})) << "a use without pcurves";
}

// Two circles (closed edges at a and b) joined by a seam edge used both ways, the shape a
// cylinder's loop has when it runs round both ends.
struct SplitCASE {
    const char* name;
    bool poleAfterSeam; // a degenerate use right after the first seam use
    bool brokenPiece;   // the second circle does not close
    bool split;
    size_t pieces;
};

TEST(KxloopCHECKS, LoopsSplitBetweenTheirSeamUses)
{
    const SplitCASE cases[] = {
        {"two circles", false, false, true, 2},
        {"a pole after the seam starts no piece", true, false, true, 2},
        {"a piece left open", false, true, false, 0},
    };
    for (const SplitCASE& c : cases) {
        SquareFACE f;
        KxdbLOOP* loop = f.NewLoop();
        const UV a{0.0, 0.0}, b{0.0, 1.0}, a2{1.0, 0.0}, b2{1.0, 1.0}, bx{0.5, 1.0};
        f.Use(loop, a, a, &a, &a2);
        KxdbEDGEuse* seam = f.Use(loop, a, b, &a2, &b2);
        if (c.poleAfterSeam)
            new KxdbEDGEuse(f.Vertex(b), loop, KxBsplLineSeg(b2.data(), b2.data(), 1, 2).get(),
                            f.model.NameTable());
        f.Use(loop, b, c.brokenPiece ? bx : b, &b2, &b);
        f.Partner(loop, seam);
        const int32_t before = loop->EuCount();
        std::vector<KxrPTR<KxdbLOOP>> out;
        EXPECT_EQ(KxSplitLoopAtClosedEdges(loop, out, nullptr), c.split) << c.name;
        ASSERT_EQ(out.size(), c.pieces) << c.name;
        for (const auto& piece : out) {
            ASSERT_EQ(piece->EuCount(), 1) << c.name << ": the seam uses belong to no piece";
            const KxdbEDGEuse* eu = KxLoopUses(*piece).front();
            EXPECT_EQ(eu->GetLoop(), piece.get()) << c.name;
            EXPECT_EQ(eu->StartVtx(), eu->EndVtx()) << c.name;
        }
        if (!c.split)
            EXPECT_EQ(loop->EuCount(), before) << c.name << ": the loop keeps its uses";
    }
}

TEST(KxloopCHECKS, LoopArraysSplitAndReportTheLoopsThatCannot)
{
    SquareFACE f;
    KxdbLOOP* plain = f.Polygon({{0.1, 0.1}, {0.4, 0.1}, {0.2, 0.4}});
    KxdbLOOP* open = f.NewLoop();
    const UV a{0.6, 0.6}, b{0.6, 0.9}, c{0.9, 0.9};
    f.Use(open, a, a);
    KxdbEDGEuse* seam = f.Use(open, a, b);
    f.Use(open, b, c);
    f.Partner(open, seam);
    KxloopSPLITresult result;
    result.input = {plain, open};
    KxSplitLoopsAtClosedEdges(result, nullptr);
    EXPECT_TRUE(result.failed);
    ASSERT_EQ(result.output.size(), 2u);
    EXPECT_EQ(result.output[0].get(), plain) << "a loop without seam uses is its own piece";
    EXPECT_EQ(result.output[1].get(), open) << "a loop that cannot be split goes on as it is";
    EXPECT_EQ(open->EuCount(), 4);

    result.input = {plain};
    KxSplitLoopsAtClosedEdges(result, nullptr);
    EXPECT_FALSE(result.failed);
    EXPECT_EQ(result.output.size(), 1u);
}

struct RangeCASE {
    const char* name;
    std::vector<UV> pts;
    double fraction;
    bool ok;
};

TEST(KxloopCHECKS, LoopParameterBoxAgainstTheSurfaceRange)
{
    const RangeCASE cases[] = {
        {"inside", {{0.1, 0.1}, {0.9, 0.1}, {0.5, 0.9}}, 0.0, true},
        {"past u end by 3 %, 5 % allowed", {{0.1, 0.1}, {1.03, 0.1}, {0.5, 0.9}}, 0.05, true},
        {"past u end by 3 %, 1 % allowed", {{0.1, 0.1}, {1.03, 0.1}, {0.5, 0.9}}, 0.01, false},
        {"past v start by 2 %", {{0.1, -0.02}, {0.9, 0.1}, {0.5, 0.9}}, 0.01, false},
    };
    for (const RangeCASE& c : cases) {
        SquareFACE f;
        EXPECT_EQ(KxLoopPscRangeOkP(f.Polygon(c.pts), *f.srf, c.fraction), c.ok) << c.name;
    }
    SquareFACE f;
    EXPECT_TRUE(KxLoopPscRangeOkP(nullptr, *f.srf, 0.0));
}

TEST(KxloopCHECKS, NearCurvesOfConsecutiveUsesAreJoined)
{
    SquareFACE f;
    // Use 0 runs along the side v = 0; uses 1 and 2 run inside.
    KxdbLOOP* loop = f.Polygon({{0.2, 0.0}, {0.8, 0.0}, {0.5, 0.7}});
    const std::vector<KxdbEDGEuse*> uses = KxLoopUses(*loop);
    const UV n1a{0.81, 0.01}, n1b{0.5, 0.72}, n2a{0.52, 0.7}, n2b{0.21, 0.03};
    {
        KxnearCRVS near;
        near.Keep(*uses[1], KxBsplLineSeg(n1a.data(), n1b.data(), 1, 2).get());
        near.Keep(*uses[2], KxBsplLineSeg(n2a.data(), n2b.data(), 1, 2).get());
        KxSnapNearCrvEnds(*loop, *f.srf);
        double p[3], q[3];
        near.Of(*uses[1])->StartPt(p);
        EXPECT_NEAR(p[1], 0.0, 1e-12) << "after a use along v = 0 the start takes v = 0";
        EXPECT_NEAR(p[0], 0.81, 1e-12) << "the other coordinate stays";
        near.Of(*uses[1])->EndPt(p);
        near.Of(*uses[2])->StartPt(q);
        EXPECT_NEAR(p[0], 0.51, 1e-12);
        EXPECT_NEAR(p[1], 0.71, 1e-12);
        EXPECT_NEAR(q[0], 0.51, 1e-12);
        EXPECT_NEAR(q[1], 0.71, 1e-12);
        near.Of(*uses[2])->EndPt(p);
        EXPECT_NEAR(p[1], 0.0, 1e-12) << "before the use along v = 0 the end takes v = 0";
        EXPECT_EQ(near.Of(*uses[0]), nullptr);
    }
    EXPECT_EQ(KxAttriFindRecord(uses[1]->Attributes(), KxAttrNearCrv), nullptr)
        << "the holder took them away";
}

TEST(KxloopCHECKS, UsesAreGivenBackToTheirLoops)
{
    SquareFACE f;
    KxdbLOOP* loop = f.Polygon({{0.1, 0.1}, {0.9, 0.1}, {0.5, 0.9}});
    for (KxdbEDGEuse* eu : KxLoopUses(*loop))
        eu->SetLoopLink(nullptr, nullptr);
    std::vector<KxrPTR<KxdbLOOP>> holder{KxrPTR<KxdbLOOP>(loop)};
    KxSetLoopsEuOwner(holder);
    EXPECT_TRUE(holder.empty());
    for (KxdbEDGEuse* eu : KxLoopUses(*loop)) {
        EXPECT_EQ(eu->GetLoop(), loop);
        ASSERT_NE(eu->GetNode(), nullptr);
        EXPECT_EQ(eu->GetNode()->item, eu);
    }
}

struct InLoopCASE {
    const char* name;
    UV p;
    bool inside;
};

TEST(KxloopCHECKS, PointsClassifyAgainstALoop)
{
    const InLoopCASE cases[] = {
        {"middle", {0.5, 0.4}, true},
        {"outside right", {0.95, 0.5}, false},
        {"below", {0.5, 0.05}, false},
        {"near a corner inside", {0.15, 0.12}, true},
    };
    SquareFACE f;
    KxdbLOOP* loop = f.Polygon({{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.8}, {0.1, 0.8}});
    for (const InLoopCASE& c : cases)
        EXPECT_EQ(KxPtInLoopP(loop, c.p.data(), f.tol), c.inside) << c.name;
    EXPECT_FALSE(KxPtInLoopP(nullptr, cases[0].p.data(), f.tol));
}

struct InsideLoopCASE {
    const char* name;
    std::vector<UV> inner;
    bool inside;
};

TEST(KxloopCHECKS, LoopsInsideLoops)
{
    const InsideLoopCASE cases[] = {
        {"a hole", {{0.3, 0.3}, {0.6, 0.3}, {0.5, 0.6}}, true},
        {"beside", {{0.92, 0.85}, {0.98, 0.85}, {0.95, 0.95}}, false},
        // Sharing the outer loop's corner: tested at a use away from it.
        {"touching a corner", {{0.1, 0.1}, {0.5, 0.3}, {0.3, 0.5}}, true},
    };
    for (const InsideLoopCASE& c : cases) {
        SquareFACE f;
        KxdbLOOP* outer = f.Polygon({{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.8}, {0.1, 0.8}});
        EXPECT_EQ(KxLoopInsideLoopP(outer, f.Polygon(c.inner), f.tol), c.inside) << c.name;
    }
}

// A quadratic pcurve from (0.9, 0.2) to (0.9, 0.6) whose middle control point lies at u = 1.2:
// it bulges past the side u = 1.
TEST(KxloopCHECKS, QuadraticPcurvesAreKeptInsideTheRectangle)
{
    SquareFACE f;
    KxdbLOOP* loop = f.NewLoop();
    const UV a{0.9, 0.2}, b{0.9, 0.6}, c{0.3, 0.4};
    KxdbEDGEuse* bulge = f.Use(loop, a, b);
    f.Use(loop, b, c);
    f.Use(loop, c, a);
    KxrPTR<KxgeomBSPLcrv> q(new KxgeomBSPLcrv(2, 2, true, true, {}, 0));
    const double knots[6] = {0, 0, 0, 1, 1, 1}, pts[6] = {0.9, 0.2, 1.2, 0.4, 0.9, 0.6};
    std::memcpy(KxgeomBSPLcrv::KnotEDIT(*q).Values().data(), knots, sizeof knots);
    std::memcpy(q->Ctlpts(), pts, sizeof pts);
    bulge->FreePcurves();
    bulge->AddPcurve(q.get());
    const auto maxU = [&]() {
        double best = -1.0;
        for (int i = 0; i <= 200; ++i) {
            double uv[2];
            bulge->PcrvPoint(bulge->PcurveStartParam() +
                                 (bulge->PcurveEndParam() - bulge->PcurveStartParam()) * i / 200.0,
                             uv);
            best = std::max(best, uv[0]);
        }
        return best;
    };
    ASSERT_GT(maxU(), 1.04);
    EXPECT_EQ(KxKeepLoopPscsInside(*loop, *f.srf, f.tol), 1);
    EXPECT_LE(maxU(), 1.0 + 1e-9);
    EXPECT_GT(maxU(), 0.99) << "the span touches the side";
    EXPECT_NEAR(StartOf(*bulge)[1], 0.2, 1e-12);
    EXPECT_NEAR(EndOf(*bulge)[1], 0.6, 1e-12);
    EXPECT_EQ(KxKeepLoopPscsInside(*loop, *f.srf, f.tol), 0) << "nothing left to move";
}

} // namespace
