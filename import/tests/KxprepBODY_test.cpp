#include "geometry/KxcrvPROJECT.h"
#include "geometry/KxquadFIT.h"
#include "geometry/KxsrfPROJECT.h"
#include "geometry/KxanalyFORMS.h"
#include "geometry/KxbsplARC.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxsrfBDRYstat.h"
#include "foundation/Kxattri.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxprogSINK.h"
#include "foundation/Kxtolerances.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/KxtopoWALK.h"
#include "model/tests/KxtestBREP.h"
#include "import/KxloopCLOSER.h"
#include "import/KxloopREBUILD.h"
#include "import/KxloopREPAIR.h"
#include "import/KxprepBODY.h"
#include "foundation/KxthreadPOOL.h"
#include "tessellation/tests/KxtestPOLYBODY.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using kxtest::Line;
using kxtest::Plane;

// Degree-1 surface of revolution about z from rows of (radius, z), eight
// sides around; u closed, a row of radius 0 collapses its side.
KxrPTR<KxgeomBSPLsrf> Revolved(const std::vector<std::array<double, 2>>& rows)
{
    const int nv = int(rows.size()) - 1;
    KxrPTR<KxgeomBSPLsrf> s(
        new KxgeomBSPLsrf(8, nv, 1, 1, true, {}, false, false, KxgeomBSPLsrf::KIND_GENERAL));
    KxgeomBSPLsrf::KnotEDIT uk(*s, 0);
    uk[0] = 0;
    for (int i = 0; i <= 8; ++i)
        uk[i + 1] = i;
    uk[10] = 8;
    KxgeomBSPLsrf::KnotEDIT vk(*s, 1);
    vk[0] = 0;
    for (int j = 0; j <= nv; ++j)
        vk[j + 1] = j;
    vk[nv + 2] = nv;
    double* p = s->Net();
    for (const auto& r : rows)
        for (int i = 0; i <= 8; ++i) {
            const double a = (i % 8) * M_PI / 4.0;
            *p++ = r[0] * std::cos(a);
            *p++ = r[0] * std::sin(a);
            *p++ = r[1];
        }
    return s;
}

KxrPTR<KxgeomBSPLcrv> Seg2(double u0, double v0, double u1, double v1)
{
    const double a[2] = {u0, v0}, b[2] = {u1, v1};
    return KxBsplLineSeg(a, b, 1, 2);
}

// A face on srf whose loop runs through the (u, v) corners: one edge per
// side, the 3D points at (u, v, 0), each use carrying the straight pcurve
// between its corners when withPcurves.
struct LoopFace {
    KxdbMODEL model;
    KxrPTR<KxdbFACE> face;
    KxdbLOOP* loop = nullptr;
    std::vector<KxrPTR<KxdbVERTEX>> v;
    std::vector<KxrPTR<KxdbEDGE>> e;
    std::vector<KxdbEDGEuse*> uses;

    LoopFace(KxgeomBSPLsrf* srf, const std::vector<std::array<double, 2>>& uv, bool withPcurves)
    {
        KxnameTABLE* t = model.NameTable();
        KxrPTR<KxdbLOOP> l(new KxdbLOOP(t));
        loop = l.get();
        for (const auto& p : uv) {
            const double q[3] = {p[0], p[1], 0};
            v.emplace_back(new KxdbVERTEX(q, t));
        }
        const size_t n = uv.size();
        for (size_t i = 0; i < n; ++i) {
            KxdbVERTEX* a = v[i].get();
            KxdbVERTEX* b = v[(i + 1) % n].get();
            e.emplace_back(new KxdbEDGE(a, b, Line(a->Point(), b->Point()).get(), t));
            uses.push_back(new KxdbEDGEuse(e.back().get(), loop, nullptr, true, t));
            if (withPcurves)
                uses.back()->AddPcurve(
                    Seg2(uv[i][0], uv[i][1], uv[(i + 1) % n][0], uv[(i + 1) % n][1]).get());
        }
        face.reset(new KxdbFACE(srf, t, nullptr, loop));
    }
};

// Every joint of the loop meets within eps.
bool ClosedInUv(const KxdbLOOP& loop, double eps)
{
    for (KxdbEDGEuse* eu : KxLoopUses(loop)) {
        if (!eu->HasPcurvesP())
            return false;
        double p[2], q[2];
        eu->PcurveEndPt(p);
        eu->GetNextInLoop()->PcurveStartPt(q);
        if (std::hypot(p[0] - q[0], p[1] - q[1]) > eps)
            return false;
    }
    return true;
}

void MarkFitted(KxgeomBSPLcrv* c, int32_t end)
{
    KxAttriAdd(c->attributes, "fterr", KxattriInt, KxattriVALUE::Int(end));
}

TEST(KxprepBODY, SeamParameterMovesOntoNearbyInnerKnots)
{
    KxrPTR<KxgeomBSPLsrf> cyl = Revolved({{1, 0}, {1, 1}});
    KxrPTR<KxgeomBSPLsrf> plane = Plane(1.0);
    const struct {
        const KxbsplKNOTS* knots;
        int attempt;
        double expected;
    } cases[] = {
        {&cyl->Knots(0), 0, 3.0},    // 3.2 within 8 % of the range of knot 3
        {&cyl->Knots(0), 1, 5.0},    // 4.8 moves up to knot 5
        {&cyl->Knots(0), 2, 1.44},   // 1.44 is further than 5 % from 1 and 2
        {&cyl->Knots(0), 3, 7.0},    // 6.8 moves up to knot 7
        {&plane->Knots(0), 0, 0.4},  // no inner knot: stays
        {&plane->Knots(0), 2, 0.18}, // never onto the first knot of the range
    };
    for (const auto& c : cases)
        EXPECT_NEAR(KxSeamParam(*c.knots, c.attempt), c.expected, 1e-12) << c.attempt;
}

TEST(KxprepBODY, ClosedNetFollowsTheRowEnds)
{
    KxrPTR<KxgeomBSPLsrf> cyl = Revolved({{1, 0}, {1, 1}});
    EXPECT_TRUE(KxClosedNetP(*cyl, 0, 1e-14));
    EXPECT_FALSE(KxClosedNetP(*cyl, 1, 1e-14));
    cyl->Ctlpt(8, 1)[2] += 1e-6;
    EXPECT_FALSE(KxClosedNetP(*cyl, 0, 1e-14));
    EXPECT_TRUE(KxClosedNetP(*cyl, 0, 1e-11));
}

// A surface's parameters scaled as the preparation scales them: the map given for its pcurves
// takes every point of the old parameters to the same point of the surface.
TEST(KxprepBODY, ScaledParametersMapOntoTheSamePoints)
{
    KxrPTR<KxgeomBSPLsrf> s(
        new KxgeomBSPLsrf(2, 1, 2, 1, true, {}, false, false, KxgeomBSPLsrf::KIND_GENERAL));
    {
        KxgeomBSPLsrf::KnotEDIT uk(*s, 0);
        const double u[] = {2, 2, 2, 5, 5, 5};
        std::copy(std::begin(u), std::end(u), &uk[0]);
        KxgeomBSPLsrf::KnotEDIT vk(*s, 1);
        const double v[] = {1, 1, 3, 3};
        std::copy(std::begin(v), std::end(v), &vk[0]);
    }
    double* p = s->Net();
    for (int j = 0; j <= 1; ++j)
        for (int i = 0; i <= 2; ++i) {
            *p++ = 40.0 * i;
            *p++ = 3.0 * j;
            *p++ = i * j + i * i;
        }
    s->ClearCaches();
    const KxgeomBSPLsrf before(*s);
    double map[4] = {0, 0, 0, 0};
    ASSERT_TRUE(KxScaleSrfParams(*s, map));
    double su = 0, sv = 0;
    before.UVScaleFactors(su, sv);
    EXPECT_NEAR(s->RangeStart(0), 0.0, 1e-12);
    EXPECT_NEAR(s->RangeEnd(0), su, 1e-12);
    EXPECT_NEAR(s->RangeEnd(1), sv, 1e-12);
    for (const double u : {2.0, 3.1, 5.0})
        for (const double v : {1.0, 2.5, 3.0}) {
            double a[3], b[3];
            before.EvalDerivs(u, v, 0, a, nullptr, false);
            s->EvalDerivs(map[0] * u + map[1], map[2] * v + map[3], 0, b, nullptr, false);
            EXPECT_NEAR(std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]), 0.0, 1e-9);
        }
    // A surface of degree 1 both ways keeps its parameters.
    KxrPTR<KxgeomBSPLsrf> flat = Revolved({{1, 0}, {1, 1}});
    EXPECT_FALSE(KxScaleSrfParams(*flat, map));
}

// Gap closing on a plane (no special sides): the loop always closes.
TEST(KxprepBODY, GapsOnAPlaneCloseAtTheMidpointOrOnTheExactEnd)
{
    const struct {
        const char* what;
        double gap;      // the second use's start moves by this much in u
        int fitted;      // which use's pcurve end is fitted: -1 none, 0 the first's end, 1 the second's start
        double expected; // u of the joint afterwards
    } cases[] = {
        {"tiny gap", 1e-3, -1, 1.0005},
        {"wide gap", 0.1, -1, 1.05},
        {"second start fitted", 0.1, 1, 1.0},
        {"first end fitted", 0.1, 0, 1.1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoopFace f(Plane().get(), {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, true);
        KxdbEDGEuse* a = f.uses[0];
        KxdbEDGEuse* b = f.uses[1];
        const double q[2] = {1.0 + c.gap, 0.0};
        b->SetPcurveStartPt(q);
        if (c.fitted == 0)
            MarkFitted(KxListNthFromEnd(a->Pcurves(), 0), 1);
        if (c.fitted == 1)
            MarkFitted(b->Pcurves().Head()->item, 0);
        Kxtolerances tol;
        EXPECT_TRUE(KxCloseLoopGaps(f.loop, tol));
        EXPECT_TRUE(ClosedInUv(*f.loop, 1e-12));
        double p[2];
        a->PcurveEndPt(p);
        EXPECT_NEAR(p[0], c.expected, 1e-12);
        EXPECT_EQ(f.loop->EuCount(), 4);
    }
}

// A cone: side 0 (v = 0) collapses to the apex, u is closed.
TEST(KxprepBODY, GapsOnSpecialSides)
{
    const struct {
        const char* what;
        std::vector<std::array<double, 2>> uv;
        bool closes;
        int uses;
    } cases[] = {
        // Both ends on the apex side: a pole use is put between them.
        {"pole", {{2, 0}, {2, 1}, {6, 1}, {6, 0}}, true, 5},
        // Both ends inside: on a surface with a joined side only a fitted end may move.
        {"inside", {{2, 0.5}, {4, 0.5}, {4, 1}, {2, 1}}, false, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoopFace f(Revolved({{0, 1}, {1, 0}}).get(), c.uv, true);
        // Open the last joint: the last use ends away from the first use's start.
        const double moved[2] = {c.uv[0][0] + 0.5, c.uv[0][1]};
        f.uses.back()->SetPcurveEndPt(moved);
        Kxtolerances tol;
        tol.PushSize(f.face->GetSurface()->CtlptBoxSize());
        EXPECT_EQ(KxCloseLoopGaps(f.loop, tol), c.closes);
        EXPECT_EQ(f.loop->EuCount(), c.uses);
        EXPECT_EQ(ClosedInUv(*f.loop, 1e-12), c.closes);
    }
    // An end on a joined side whose neighbour starts inside cannot be closed.
    LoopFace f(Revolved({{1, 0}, {1, 1}}).get(), {{0, 0.2}, {4, 0.2}, {4, 0.8}, {1, 0.8}}, true);
    const double inside[2] = {0.5, 0.8};
    f.uses[3]->SetPcurveStartPt(inside);
    const double onSeam[2] = {0.0, 0.8};
    f.uses[2]->SetPcurveEndPt(onSeam);
    f.uses[3]->SetPcurveStartPt(inside);
    Kxtolerances tol;
    EXPECT_FALSE(KxCloseLoopGaps(f.loop, tol));
}

TEST(KxprepBODY, VertexChainFlipsSwappedUsesAndFlagsBrokenOnes)
{
    LoopFace good(Plane().get(), {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, false);
    good.uses[1]->Reverse(); // runs 2 -> 1 now
    EXPECT_EQ(KxLoopVertexChainOk(good.loop), 0);
    EXPECT_EQ(good.uses[1]->StartVtx(), good.v[1].get());
    EXPECT_EQ(good.loop->chainError, 0);

    LoopFace broken(Plane().get(), {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, false);
    const double p[3] = {5, 5, 0};
    KxrPTR<KxdbVERTEX> far(new KxdbVERTEX(p, broken.model.NameTable()));
    broken.e[2]->SetStartVtx(far.get());
    EXPECT_EQ(KxLoopVertexChainOk(broken.loop), 4);
    EXPECT_EQ(broken.loop->chainError, 1);
    EXPECT_EQ(KxLoopVertexChainOk(nullptr), 4);
}

TEST(KxprepBODY, CloseVerticesOfALoopAreMerged)
{
    LoopFace f(Plane().get(), {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, false);
    const double p[3] = {1 + 1e-4, 1, 0};
    KxrPTR<KxdbVERTEX> near(new KxdbVERTEX(p, f.model.NameTable()));
    f.e[2]->SetStartVtx(near.get());
    EXPECT_EQ(KxLoopVertexChainOk(f.loop), 4);
    KxMergeLoopVertices(f.loop, 1e-6); // too far apart
    EXPECT_NE(f.uses[1]->EndVtx(), f.uses[2]->StartVtx());
    KxMergeLoopVertices(f.loop, 1e-3);
    EXPECT_EQ(f.uses[1]->EndVtx(), f.uses[2]->StartVtx());
    f.loop->chainError = 0;
    EXPECT_EQ(KxLoopVertexChainOk(f.loop), 0);
}

// Bodies through the driver.
TEST(KxprepBODY, PreparedFacesGetClosedOrientedLoops)
{
    const struct {
        const char* what;
        std::vector<std::array<double, 2>> uv;
    } cases[] = {
        {"counter-clockwise", {{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.9}, {0.1, 0.9}}},
        {"clockwise", {{0.1, 0.1}, {0.1, 0.9}, {0.9, 0.9}, {0.9, 0.1}}},
        {"triangle", {{0.2, 0.2}, {0.8, 0.3}, {0.5, 0.7}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoopFace f(Plane().get(), c.uv, false);
        KxrPTR<KxdbBODY> body(new KxdbBODY(f.face.get(), &f.model));
        Kxtolerances tol;
        std::ostringstream text;
        KxmsgSTREAM out(&text);
        KxprepIMPORT import;
        import.report = &out;
        EXPECT_EQ(KxPrepareImportedBody(*body, KxSourceIges, tol, import), 0);
        EXPECT_EQ(f.face->bad, 0);
        EXPECT_TRUE(f.face->AllPcurvesP());
        EXPECT_TRUE(ClosedInUv(*f.loop, 1e-9));
        EXPECT_GT(f.loop->PspaceArea(1e-10), 0.0);
        EXPECT_TRUE(text.str().empty()) << text.str();
    }
}

// A flat sheet of n x n quads over a skewed grid, every third face with a hole, every fourth on a bulged
// surface, and loops turned the wrong way round here and there.
struct QuadSheet {
    kxtest::PolyBody b;
    explicit QuadSheet(int n) : b(Corners(n))
    {
        const auto at = [n](int i, int j) { return j * (n + 1) + i; };
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const int k = j * n + i;
                KxdbFACE* f = b.Face({at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)}, {}, false,
                                     k % 4 == 1 ? 0.05 : 0.0);
                if (k % 3 == 0) {
                    // A small square hole in the middle of the face, made with the face's own
                    // parallelogram parameters.
                    KxrPTR<KxdbLOOP> hole(new KxdbLOOP(b.model.NameTable()));
                    const double c[4][2] = {{0.4, 0.4}, {0.4, 0.6}, {0.6, 0.6}, {0.6, 0.4}};
                    std::vector<KxrPTR<KxdbVERTEX>> v;
                    for (const auto& uv : c) {
                        double p[3];
                        f->GetSurface()->EvalDerivs(uv[0], uv[1], 0, p, nullptr, false);
                        v.emplace_back(new KxdbVERTEX(p, b.model.NameTable()));
                    }
                    for (int e = 0; e < 4; ++e) {
                        KxdbVERTEX* va = v[size_t(e)].get();
                        KxdbVERTEX* vb = v[size_t((e + 1) % 4)].get();
                        KxrPTR<KxdbEDGE> edge(
                            new KxdbEDGE(va, vb, Line(va->Point(), vb->Point()).get(), b.model.NameTable()));
                        auto* use =
                            new KxdbEDGEuse(edge.get(), hole.get(), nullptr, true, b.model.NameTable());
                        use->AddPcurve(Seg2(c[e][0], c[e][1], c[(e + 1) % 4][0], c[(e + 1) % 4][1]).get());
                    }
                    f->AddLoop(hole.get());
                }
                if (k % 5 == 2)
                    KxFaceLoops(*f).front()->Reverse();
                if (k % 7 == 3)
                    KxFaceLoops(*f).back()->Reverse();
            }
    }
    static std::vector<kxtest::P3> Corners(int n)
    {
        std::vector<kxtest::P3> pts;
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i)
                pts.push_back({i + 0.2 * std::sin(0.7 * j), j + 0.15 * std::cos(0.9 * i), 0.0});
        return pts;
    }
};

// What the preparation leaves on a body, in walk order: face flags, the parameter ranges of the
// surfaces fitted to their loops, loops, uses and the ends of their pcurves.
std::vector<double> PreparedState(const kxtest::PolyBody& b)
{
    std::vector<double> out;
    for (const auto& f : b.faces) {
        out.insert(out.end(), {double(f->bad), double(f->tiny), double(KxFaceLoops(*f).size())});
        if (const KxgeomBSPLsrf* srf = f->GetSurface())
            out.insert(out.end(),
                       {srf->RangeStart(0), srf->RangeEnd(0), srf->RangeStart(1), srf->RangeEnd(1)});
        for (KxdbLOOP* loop : KxFaceLoops(*f))
            for (KxdbEDGEuse* eu : KxLoopUses(*loop)) {
                double p[2] = {0, 0}, q[2] = {0, 0};
                if (eu->HasPcurvesP()) {
                    eu->PcurveStartPt(p);
                    eu->PcurveEndPt(q);
                }
                out.insert(out.end(), {double(eu->Sense()), p[0], p[1], q[0], q[1]});
            }
    }
    return out;
}

// Loop orientation and the fit of the surfaces to their loops run on the pool for bodies with
// many faces: the result is the same as inline, and the loops come out oriented.
TEST(KxprepBODY, ManyFacesOrientTheSameOnThePoolAsInline)
{
    KxSetCoreCount(4);
    std::vector<double> state[2];
    for (int mode = 0; mode < 2; ++mode) {
        QuadSheet sheet(14);
        Kxtolerances tol;
        KxprepIMPORT import;
        import.parallelFaces = mode == 0 ? SIZE_MAX : 2;
        EXPECT_EQ(KxPrepareImportedBody(*sheet.b.body, KxSourceIges, tol, import), 0);
        for (const auto& f : sheet.b.faces) {
            EXPECT_EQ(f->bad, 0);
            const auto loops = KxFaceLoops(*f);
            EXPECT_GT(loops.front()->PspaceArea(1e-10), 0.0);
            for (size_t i = 1; i < loops.size(); ++i)
                EXPECT_LT(loops[i]->PspaceArea(1e-10), 0.0);
        }
        state[mode] = PreparedState(sheet.b);
    }
    KxSetCoreCount(0);
    EXPECT_FALSE(state[0].empty());
    EXPECT_EQ(state[0], state[1]);
}

// Counts what is reported, from any thread (the pool's items report under its lock).
class CountingSINK final : public KxprogSINK
{
  public:
    bool ActiveP() const override { return true; }
    void SetPhaseTotal(int64_t) override {}
    void AddProgress(double amount) override
    {
        total += amount;
        ++reports;
    }
    void SetProgress(double) override {}
    void EndPhase() override {}
    void SetDisabled(bool) override {}
    bool DisabledP() const override { return false; }
    double total = 0.0;
    int reports = 0;
};

// The preparation reports 100 a face whether its stages run inline or on the pool, and the fit of
// the surfaces reports face by face.
TEST(KxprepBODY, ProgressIsTheSameInlineAndOnThePool)
{
    KxSetCoreCount(4);
    CountingSINK sinks[2];
    for (int mode = 0; mode < 2; ++mode) {
        QuadSheet sheet(6);
        Kxtolerances tol;
        KxprepIMPORT import;
        import.parallelFaces = mode == 0 ? SIZE_MAX : 2;
        KxSetProgSink(&sinks[mode]);
        EXPECT_EQ(KxPrepareImportedBody(*sheet.b.body, KxSourceIges, tol, import), 0);
        KxSetProgSink(nullptr);
        EXPECT_NEAR(sinks[mode].total, 100.0 * 36, 1e-6) << mode;
        EXPECT_GE(sinks[mode].reports, 36) << mode;
    }
    KxSetCoreCount(0);
    EXPECT_EQ(sinks[0].reports, sinks[1].reports);
}

TEST(KxprepBODY, AFaceThatCannotBeBoundedIsFlaggedAndNamedAndTheRestSurvives)
{
    KxdbMODEL model;
    KxnameTABLE* t = model.NameTable();
    LoopFace good(Plane().get(), {{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.9}, {0.1, 0.9}}, false);
    LoopFace bad(Plane().get(), {{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.9}, {0.1, 0.9}}, false);
    const double p[3] = {5, 5, 0};
    KxrPTR<KxdbVERTEX> far(new KxdbVERTEX(p, t));
    bad.e[2]->SetStartVtx(far.get());
    bad.face->SetSourceTag(KxSourceIges, 17, -1);
    KxrPTR<KxdbBODY> body(new KxdbBODY(good.face.get(), &model));
    body->Shells().Head()->item->AddFace(bad.face.get(), false);
    Kxtolerances tol;
    std::ostringstream text;
    KxmsgSTREAM out(&text);
    KxprepIMPORT import;
    import.report = &out;
    EXPECT_EQ(KxPrepareBodyLoops(*body, KxSourceIges, tol, import), 0);
    EXPECT_EQ(good.face->bad, 0);
    EXPECT_TRUE(good.face->AllPcurvesP());
    EXPECT_EQ(bad.face->bad, 1);
    EXPECT_FALSE(bad.face->AnyPcurvesP());
    EXPECT_EQ(body->FaceCount(), 2);
    const std::string s = text.str();
    EXPECT_NE(s.find("ループを閉じれません:"), std::string::npos) << s;
    EXPECT_NE(s.find("はIGESエンティティDE #17から"), std::string::npos) << s;

    // Without a report stream the face is still flagged and loses its pcurves.
    LoopFace quiet(Plane().get(), {{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.9}, {0.1, 0.9}}, true);
    quiet.e[2]->SetStartVtx(far.get());
    KxrPTR<KxdbBODY> body2(new KxdbBODY(quiet.face.get(), &quiet.model));
    EXPECT_EQ(KxPrepareBodyLoops(*body2, KxSourceStep, tol, KxprepIMPORT{}), 0);
    EXPECT_EQ(quiet.face->bad, 1);
    EXPECT_FALSE(quiet.face->AnyPcurvesP());
    // ACIS bodies skip the vertex chain check.
    LoopFace acis(Plane().get(), {{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.9}, {0.1, 0.9}}, true);
    acis.e[2]->SetStartVtx(far.get());
    KxrPTR<KxdbBODY> body3(new KxdbBODY(acis.face.get(), &acis.model));
    KxPrepareBodyLoops(*body3, KxSourceAcis, tol, KxprepIMPORT{});
    EXPECT_EQ(acis.loop->chainError, 0);
}

TEST(KxprepBODY, ABodyWhoseFacesAllLoseTheirLoopsIsDropped)
{
    KxdbMODEL model;
    KxrPTR<KxdbFACE> face(new KxdbFACE(Plane().get(), model.NameTable()));
    KxrPTR<KxdbBODY> body(new KxdbBODY(face.get(), &model));
    Kxtolerances tol;
    EXPECT_EQ(KxPrepareBodyLoops(*body, KxSourceIges, tol, KxprepIMPORT{}), 4);
    EXPECT_TRUE(body->Shells().EmptyP());
    // Clean input keeps the face.
    KxrPTR<KxdbFACE> kept(new KxdbFACE(Plane().get(), model.NameTable()));
    KxrPTR<KxdbBODY> body2(new KxdbBODY(kept.get(), &model));
    KxprepIMPORT clean;
    clean.cleanInput = true;
    EXPECT_EQ(KxPrepareBodyLoops(*body2, KxSourceIges, tol, clean), 0);
    EXPECT_EQ(body2->FaceCount(), 1);
}

// Natural loops of closed and collapsed surfaces, their pcurves dropped as a
// reader without pcurves would leave them: the driver makes them again across
// the seam and at the poles.
TEST(KxprepBODY, SeamsAndPolesOfNaturalLoopsComeBackClosed)
{
    const struct {
        const char* what;
        std::vector<std::array<double, 2>> rows;
        double areaTol; // the fitted pcurves bend a little near the apex
    } cases[] = {
        {"cylinder", {{1, 0}, {1, 1}}, 1e-6},
        {"cone", {{0, 1}, {1, 0}}, 0.6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KxdbMODEL model;
        Kxtolerances tol;
        KxrPTR<KxgeomBSPLsrf> srf = Revolved(c.rows);
        KxrPTR<KxdbFACE> face(KxdbFACE::NewFromSrf(srf.get(), tol, model.NameTable()));
        KxdbLOOP* loop = face->FirstLoop();
        for (KxdbEDGEuse* eu : KxLoopUses(*loop))
            if (!eu->DegenerateP())
                eu->FreePcurves();
        KxrPTR<KxdbBODY> body(new KxdbBODY(face.get(), &model));
        EXPECT_EQ(KxPrepareBodyLoops(*body, KxSourceStep, tol, KxprepIMPORT{}), 0);
        EXPECT_EQ(face->bad, 0);
        EXPECT_TRUE(ClosedInUv(*face->FirstLoop(), 1e-6));
        EXPECT_NEAR(face->FirstLoop()->PspaceArea(1e-10), 8.0, c.areaTol);
    }
}

// Faces bounded only by circles of latitude (closed edges along u, no seam
// edge): the loops fall apart at the seam and poles and are closed along the
// sides of the parameter rectangle into one loop, with a new seam edge.
TEST(KxprepBODY, CirclesOnClosedSurfacesAreClosedAlongTheSides)
{
    struct CIRCLE {
        double v;
        bool forward; // running with u
    };
    const struct {
        const char* what;
        std::vector<std::array<double, 2>> rows;
        std::vector<CIRCLE> circles;
        double area; // of the face's region in (u, v)
        int uses;    // circles, two seam uses and a pole use where the region has a pole
    } cases[] = {
        {"cylinder between two circles", {{1, 0}, {1, 1}}, {{0.2, true}, {0.8, false}}, 8 * 0.6, 4},
        {"cone up to its apex", {{0, 1}, {1, 0}}, {{0.5, false}}, 8 * 0.5, 4},
        // The side v = 1 has no edge: only the region at the apex can be bounded.
        {"cone below a circle", {{0, 1}, {1, 0}}, {{0.5, true}}, 8 * 0.5, 4},
        {"lower cap of a sphere", {{0, -1}, {1, 0}, {0, 1}}, {{1.0, false}}, 8 * 1.0, 4},
        {"upper cap of a sphere", {{0, -1}, {1, 0}, {0, 1}}, {{1.0, true}}, 8 * 1.0, 4},
        {"sphere zone", {{0, -1}, {1, 0}, {0, 1}}, {{0.5, true}, {1.5, false}}, 8 * 1.0, 4},
        // Two bands: the second becomes a face of its own in the same shell.
        {"cylinder split into two bands",
         {{1, 0}, {1, 1}},
         {{0.1, true}, {0.3, false}, {0.6, true}, {0.8, false}},
         8 * 0.4,
         8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KxdbMODEL model;
        KxnameTABLE* t = model.NameTable();
        KxrPTR<KxgeomBSPLsrf> srf = Revolved(c.rows);
        KxrPTR<KxdbFACE> face(new KxdbFACE(srf.get(), t));
        std::vector<KxrPTR<KxdbVERTEX>> vertices;
        for (const CIRCLE& circle : c.circles) {
            KxrPTR<KxgeomBSPLcrv> crv = srf->IsoCrv(circle.v, 0);
            double p[3];
            crv->StartPt(p);
            vertices.emplace_back(new KxdbVERTEX(p, t));
            KxrPTR<KxdbEDGE> edge(new KxdbEDGE(vertices.back().get(), vertices.back().get(), crv.get(), t));
            KxrPTR<KxdbLOOP> loop(new KxdbLOOP(t));
            new KxdbEDGEuse(edge.get(), loop.get(), nullptr, circle.forward, t);
            face->AddLoop(loop.get());
        }
        KxrPTR<KxdbBODY> body(new KxdbBODY(face.get(), &model));
        Kxtolerances tol;
        std::ostringstream text;
        KxmsgSTREAM out(&text);
        KxprepIMPORT import;
        import.report = &out;
        ASSERT_EQ(KxPrepareBodyLoops(*body, KxSourceIges, tol, import), 0);
        const int faces = c.uses / 4; // one loop of four uses per face
        EXPECT_EQ(body->FaceCount(), faces);
        double area = 0.0;
        int uses = 0;
        KxtopoWALK walk(*body);
        while (KxdbFACE* f = walk.NextFace()) {
            EXPECT_EQ(f->bad, 0) << text.str();
            EXPECT_EQ(f->Loops().Length(), 1);
            KxpLiter<KxdbLOOP*, KxrefLIST<KxdbLOOP*>> it(f->Loops());
            while (KxdbLOOP* l = it.NextItem()) {
                EXPECT_TRUE(ClosedInUv(*l, 1e-6));
                area += l->PspaceArea(1e-10);
                uses += l->EuCount();
            }
        }
        EXPECT_NEAR(area, c.area, 1e-6);
        EXPECT_EQ(uses, c.uses);
    }
}

// A loop across the seam of a cylinder: prepared, its edges are split at the
// seam and the pieces closed along the seam sides; re-seamed, the loop closes
// inside the moved range, its new seam on the knot nearest the middle of the
// stretch the loop leaves free (off the middle, a seam between knots split the
// face's spans and left gaps in its mesh).
TEST(KxprepBODY, ALoopAcrossTheSeamIsClosedOnAReseamedSurface)
{
    struct CASE {
        bool reseam;
        double from; // the loop runs from here over the seam to 10
    };
    for (const CASE c : {CASE{false, 6.0}, CASE{true, 6.0}, CASE{true, 6.5}}) {
        const bool reseam = c.reseam;
        SCOPED_TRACE(reseam ? "re-seamed" : "split at the seam");
        SCOPED_TRACE(c.from);
        KxdbMODEL model;
        KxnameTABLE* t = model.NameTable();
        KxrPTR<KxgeomBSPLsrf> srf = Revolved({{1, 0}, {1, 1}});
        KxrPTR<KxgeomBSPLsrf> turned = srf->MoveSeam(1, 4.0); // u runs over [4, 12]
        ASSERT_TRUE(turned);
        KxrPTR<KxgeomBSPLcrv> low = turned->IsoCrvPart(0.2, 0, c.from, 10.0);
        KxrPTR<KxgeomBSPLcrv> high = turned->IsoCrvPart(0.8, 0, 10.0, c.from);
        ASSERT_TRUE(low && high);
        double corners[4][3];
        low->StartPt(corners[0]);
        low->EndPt(corners[1]);
        high->StartPt(corners[2]);
        high->EndPt(corners[3]);
        std::vector<KxrPTR<KxdbVERTEX>> v;
        for (auto& p : corners)
            v.emplace_back(new KxdbVERTEX(p, t));
        KxrPTR<KxdbLOOP> loop(new KxdbLOOP(t));
        std::vector<KxrPTR<KxdbEDGE>> edges = {
            KxrPTR<KxdbEDGE>(new KxdbEDGE(v[0].get(), v[1].get(), low.get(), t)),
            KxrPTR<KxdbEDGE>(new KxdbEDGE(v[1].get(), v[2].get(), Line(corners[1], corners[2]).get(), t)),
            KxrPTR<KxdbEDGE>(new KxdbEDGE(v[2].get(), v[3].get(), high.get(), t)),
            KxrPTR<KxdbEDGE>(new KxdbEDGE(v[3].get(), v[0].get(), Line(corners[3], corners[0]).get(), t)),
        };
        for (auto& e : edges)
            new KxdbEDGEuse(e.get(), loop.get(), nullptr, true, t);
        KxrPTR<KxdbFACE> face(new KxdbFACE(srf.get(), t, nullptr, loop.get()));
        KxrPTR<KxdbBODY> body(new KxdbBODY(face.get(), &model));
        Kxtolerances tol;
        if (reseam) {
            std::vector<KxsplitFACE> split;
            ASSERT_EQ(KxReseamAndRebuild(*face, split, KxSourceIges, 0, tol), KxREBUILD_OK);
            EXPECT_TRUE(split.empty());
        } else {
            ASSERT_EQ(KxPrepareBodyLoops(*body, KxSourceIges, tol, KxprepIMPORT{}), 0);
        }
        double area = 0.0;
        KxtopoWALK walk(*body);
        while (KxdbFACE* f = walk.NextFace()) {
            EXPECT_EQ(f->bad, 0);
            ASSERT_EQ(f->Loops().Length(), 1);
            EXPECT_TRUE(ClosedInUv(*f->FirstLoop(), 1e-6));
            area += f->FirstLoop()->PspaceArea(1e-10);
            // Re-seamed on the knot 4, the middle of the stretch [2, 6] the loop
            // leaves free or near that of [2, 6.5]; split at the seam, each piece's
            // surface is cut down to it (a margin of 5 % of its width on the side
            // away from the seam).
            if (reseam)
                EXPECT_DOUBLE_EQ(f->GetSurface()->RangeStart(0), 4.0);
            else
                EXPECT_NEAR(f->GetSurface()->RangeEnd(0) - f->GetSurface()->RangeStart(0), 2.1, 1e-9);
        }
        EXPECT_NEAR(area, (10.0 - c.from) * 0.6, 1e-6);
    }
}

// Faces on closed surfaces whose loops cross the surface's seam at u = 0: a
// patch from u = 6 over the seam to u = 2 (on the torus also one across the
// seam in v), and a band whose own seam edge lies
// at u = 4. A face bounded by the band's lower circle comes first and keeps
// its pcurves when the band splits that circle at the seam.
TEST(KxprepBODY, LoopsAcrossTheSeamOfCylindersConesAndToriComeOutClosed)
{
    const struct {
        const char* what;
        std::vector<std::array<double, 2>> rows;
        double lo, hi; // v range of the loop
        bool band;
        bool apexFace;      // a face between the apex and the lower circle
        int faces = 0;      // the patch's pieces (0: two)
        double vSeam = 0.0; // v re-seamed there too when nonzero
    } cases[] = {
        {"patch on a cylinder", {{1, 0}, {1, 1}}, 0.2, 0.8, false, false},
        {"patch on a cone", {{0, 1}, {1, 0}}, 0.3, 0.7, false, false},
        {"patch on a torus", {{2, 0}, {3, 0}, {3, 1}, {2, 1}, {2, 0}}, 0.5, 1.5, false, false},
        {"sector of a cone from its apex", {{0, 1}, {1, 0}}, 0.0, 0.7, false, false},
        {"patch on a sphere", {{0, -1}, {1, 0}, {0, 1}}, 0.5, 1.5, false, false},
        {"band across the seam in v of a torus",
         {{2, 0}, {3, 0}, {3, 1}, {2, 1}, {2, 0}},
         3.5,
         4.5,
         true,
         false,
         0,
         2.0},
        {"patch across both seams of a torus",
         {{2, 0}, {3, 0}, {3, 1}, {2, 1}, {2, 0}},
         3.5,
         4.5,
         false,
         false,
         4,
         2.0},
        {"band on a cylinder", {{1, 0}, {1, 1}}, 0.2, 0.8, true, false},
        {"band on a cone", {{0, 1}, {1, 0}}, 0.3, 0.7, true, true},
        {"band on a torus", {{2, 0}, {3, 0}, {3, 1}, {2, 1}, {2, 0}}, 0.5, 1.5, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KxdbMODEL model;
        KxnameTABLE* t = model.NameTable();
        KxrPTR<KxgeomBSPLsrf> srf = Revolved(c.rows);
        KxrPTR<KxgeomBSPLsrf> turned = srf->MoveSeam(1, 4.0); // u runs over [4, 12]
        ASSERT_TRUE(turned);
        if (c.vSeam != 0.0)
            turned = turned->MoveSeam(0, c.vSeam); // v runs over [2, 6]
        ASSERT_TRUE(turned);
        auto vertexAt = [&](double u, double v) {
            double uv[2] = {u, v}, p[3];
            turned->EvalDerivsUV(uv, 0, p, nullptr, false);
            return KxrPTR<KxdbVERTEX>(new KxdbVERTEX(p, t));
        };
        std::vector<KxrPTR<KxdbEDGE>> edges;
        auto edge = [&](KxdbVERTEX* a, KxdbVERTEX* b, KxrPTR<KxgeomBSPLcrv> crv) {
            edges.emplace_back(new KxdbEDGE(a, b, crv.get(), t));
            return edges.back().get();
        };
        KxrPTR<KxdbLOOP> loop(new KxdbLOOP(t));
        std::vector<KxrPTR<KxdbVERTEX>> v;
        KxdbEDGE* lower = nullptr;
        if (c.band) {
            v = {vertexAt(4, c.lo), vertexAt(4, c.hi)};
            lower = edge(v[0].get(), v[0].get(), turned->IsoCrv(c.lo, 0));
            KxdbEDGE* seam = edge(v[0].get(), v[1].get(), turned->IsoCrvPart(4.0, 1, c.lo, c.hi));
            KxdbEDGE* upper = edge(v[1].get(), v[1].get(), turned->IsoCrv(c.hi, 0));
            KxdbEDGEuse* up = new KxdbEDGEuse(lower, loop.get(), nullptr, true, t);
            (void)up;
            KxdbEDGEuse* s1 = new KxdbEDGEuse(seam, loop.get(), nullptr, true, t);
            new KxdbEDGEuse(upper, loop.get(), nullptr, false, t);
            new KxdbEDGEuse(seam, loop.get(), s1, false, t);
        } else {
            v = {vertexAt(6, c.lo), vertexAt(10, c.lo), vertexAt(10, c.hi), vertexAt(6, c.hi)};
            KxdbEDGE* es[4] = {
                edge(v[0].get(), v[1].get(), turned->IsoCrvPart(c.lo, 0, 6.0, 10.0)),
                edge(v[1].get(), v[2].get(), turned->IsoCrvPart(10.0, 1, c.lo, c.hi)),
                edge(v[2].get(), v[3].get(), turned->IsoCrvPart(c.hi, 0, 10.0, 6.0)),
                edge(v[3].get(), v[0].get(), turned->IsoCrvPart(6.0, 1, c.hi, c.lo)),
            };
            for (KxdbEDGE* e : es)
                new KxdbEDGEuse(e, loop.get(), nullptr, true, t);
        }
        KxrPTR<KxdbFACE> face(new KxdbFACE(srf.get(), t, nullptr, loop.get()));
        KxrPTR<KxdbBODY> body;
        KxrPTR<KxdbFACE> apex;
        if (c.apexFace) {
            // Its surface's seam runs through the circle's vertex: the circle is
            // not split while this face is prepared, only later for the band.
            KxrPTR<KxdbLOOP> l(new KxdbLOOP(t));
            new KxdbEDGEuse(lower, l.get(), lower->Uses().front(), false, t);
            apex.reset(new KxdbFACE(turned->Clone().get(), t, nullptr, l.get()));
            body.reset(new KxdbBODY(apex.get(), &model));
            body->Shells().Head()->item->AddFace(face.get(), false);
        } else {
            body.reset(new KxdbBODY(face.get(), &model));
        }
        Kxtolerances tol;
        std::ostringstream text;
        KxmsgSTREAM out(&text);
        KxprepIMPORT import;
        import.report = &out;
        ASSERT_EQ(KxPrepareBodyLoops(*body, KxSourceIges, tol, import), 0);
        EXPECT_TRUE(text.str().empty()) << text.str();
        // The patch is closed along the seam sides in pieces, each a face (four
        // where it crosses both seams of the torus, each round one corner of
        // the rectangle, never the rest of the torus); the band keeps its face.
        EXPECT_EQ(body->FaceCount(), (c.band ? 1 : c.faces ? c.faces : 2) + (c.apexFace ? 1 : 0));
        double area = 0.0;
        KxtopoWALK walk(*body);
        while (KxdbFACE* f = walk.NextFace()) {
            EXPECT_EQ(f->bad, 0);
            ASSERT_EQ(f->Loops().Length(), 1);
            KxdbLOOP* l = f->FirstLoop();
            EXPECT_TRUE(ClosedInUv(*l, 1e-6));
            if (f != apex.get())
                area += l->PspaceArea(1e-10);
            // Edges split at the seam are named like every other entity.
            for (KxdbEDGEuse* eu : KxLoopUses(*l))
                if (!eu->DegenerateP())
                    EXPECT_NE(eu->GetEdge()->NameTable(), nullptr);
        }
        EXPECT_NEAR(area, (c.band ? 8.0 : 4.0) * (c.hi - c.lo), 1e-6);
    }
}

// The surface of a prepared face is fitted to its loop: extended where the
// loop passes it a little, the loop clipped where it passes by more than a
// tenth of the end span, cut down with a margin where the loop stays inside.
TEST(KxprepBODY, SurfacesAreFittedToTheirLoops)
{
    const struct {
        const char* what;
        std::vector<std::array<double, 2>> uv;
        double u0, u1, v0, v1; // the surface's range afterwards
        double loopU1;         // the loop's largest u afterwards
    } cases[] = {
        {"inside on every side",
         {{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.2, 0.8}},
         0.17,
         0.83,
         0.17,
         0.83,
         0.8},
        {"a little past u = 1",
         {{0.3, 0.1}, {1.002, 0.1}, {1.002, 0.9}, {0.3, 0.9}},
         0.3 - 0.05 * 0.702,
         1.005,
         0.06,
         0.94,
         1.002},
        {"far past u = 1", {{0.3, 0.1}, {1.2, 0.1}, {1.2, 0.9}, {0.3, 0.9}}, 0.265, 1.0, 0.06, 0.94, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoopFace f(Plane().get(), c.uv, true);
        KxrPTR<KxdbBODY> body(new KxdbBODY(f.face.get(), &f.model));
        Kxtolerances tol;
        ASSERT_EQ(KxPrepareBodyLoops(*body, KxSourceStep, tol, KxprepIMPORT{}), 0);
        ASSERT_EQ(f.face->bad, 0);
        const KxgeomBSPLsrf* srf = f.face->GetSurface();
        EXPECT_NEAR(srf->RangeStart(0), c.u0, 1e-9);
        EXPECT_NEAR(srf->RangeEnd(0), c.u1, 1e-9);
        EXPECT_NEAR(srf->RangeStart(1), c.v0, 1e-9);
        EXPECT_NEAR(srf->RangeEnd(1), c.v1, 1e-9);
        EXPECT_TRUE(ClosedInUv(*f.loop, 1e-6));
        double most = -HUGE_VAL;
        for (const KxgeomBSPLcrv* pc : f.loop->PcurvePieces())
            for (int i = 0; i <= pc->N(); ++i) {
                double q[3];
                pc->GetCtlpt(i, q);
                most = std::max(most, q[0]);
            }
        EXPECT_NEAR(most, c.loopU1, 1e-9);
    }
    // A pcurve that fails the validity check is refused and the surface stays.
    LoopFace f(Plane().get(), {{0.2, 0.2}, {1.2, 0.2}, {1.2, 0.8}, {0.2, 0.8}}, false);
    const double a[2] = {0.2, 0.2}, b[2] = {1.2, 0.2}, nan[3] = {NAN, 0.2, 0};
    KxrPTR<KxgeomBSPLcrv> bad = KxBsplLineSeg(a, b, 2, 2);
    f.uses[0]->AddPcurve(bad.get());
    bad->SetCtlpt(1, nan);
    const KxgeomBSPLsrf* before = f.face->GetSurface();
    bool slack[4] = {false, false, false, false};
    Kxtolerances tol;
    EXPECT_FALSE(KxFitPscsToSrf(*f.loop, slack, tol));
    EXPECT_EQ(f.face->GetSurface(), before);
}

// A face whose loops do not lie one inside the first (as two loops that each go round a closed
// surface bound the band between them) keeps all of them on its surface when the surface is cut
// down to its loops.
TEST(KxprepBODY, SurfaceCutDownToItsLoopsKeepsEveryLoop)
{
    LoopFace f(Plane().get(), {{0.2, 0.2}, {0.4, 0.2}, {0.4, 0.8}, {0.2, 0.8}}, true);
    KxnameTABLE* t = f.model.NameTable();
    const std::vector<std::array<double, 2>> uv = {{0.6, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.6, 0.8}};
    KxrPTR<KxdbLOOP> second(new KxdbLOOP(t));
    std::vector<KxrPTR<KxdbVERTEX>> v;
    std::vector<KxrPTR<KxdbEDGE>> e;
    for (const auto& p : uv) {
        const double q[3] = {p[0], p[1], 0};
        v.emplace_back(new KxdbVERTEX(q, t));
    }
    for (size_t i = 0; i < uv.size(); ++i) {
        const size_t j = (i + 1) % uv.size();
        e.emplace_back(new KxdbEDGE(v[i].get(), v[j].get(), Line(v[i]->Point(), v[j]->Point()).get(), t));
        KxdbEDGEuse* eu = new KxdbEDGEuse(e.back().get(), second.get(), nullptr, true, t);
        eu->AddPcurve(Seg2(uv[i][0], uv[i][1], uv[j][0], uv[j][1]).get());
    }
    f.face->AddLoop(second.get());
    const bool slack[4] = {true, true, true, true};
    KxShrinkSrfToLoops(*f.face, slack);
    // The box of both loops (0.2 .. 0.8 each way) and a twentieth of its size on every side.
    const KxgeomBSPLsrf* srf = f.face->GetSurface();
    EXPECT_NEAR(srf->RangeStart(0), 0.17, 1e-9);
    EXPECT_NEAR(srf->RangeEnd(0), 0.83, 1e-9);
    EXPECT_NEAR(srf->RangeStart(1), 0.17, 1e-9);
    EXPECT_NEAR(srf->RangeEnd(1), 0.83, 1e-9);
}

// A blend face read from a Parasolid part whose seam edge got its pcurve on
// the far copy of the seam: projected again along the loop from an edge with
// one preimage, the loop closes on the near copy. Other faces are left to the
// side closing.
TEST(KxprepBODY, BlendPcurvesOnTheWrongCopyOfTheSeamAreProjectedAgain)
{
    for (const bool blend : {true, false}) {
        SCOPED_TRACE(blend ? "blend surface" : "plain surface");
        KxdbMODEL model;
        KxnameTABLE* t = model.NameTable();
        KxrPTR<KxgeomBSPLsrf> srf = Revolved({{1, 0}, {1, 1}});
        if (blend)
            KxAttriAdd(srf->attributes, "xtbe", KxattriInt, KxattriVALUE::Int(1));
        // (u, v) corners of the region [0, 2] x [0.2, 0.8]; the seam edge at u = 0 last.
        const double corners[4][2] = {{0, 0.2}, {2, 0.2}, {2, 0.8}, {0, 0.8}};
        std::vector<KxrPTR<KxdbVERTEX>> v;
        for (const auto& c : corners) {
            double p[3];
            srf->EvalDerivsUV(c, 0, p, nullptr, false);
            v.emplace_back(new KxdbVERTEX(p, t));
        }
        KxrPTR<KxdbLOOP> loop(new KxdbLOOP(t));
        std::vector<KxrPTR<KxdbEDGE>> edges = {
            KxrPTR<KxdbEDGE>(
                new KxdbEDGE(v[0].get(), v[1].get(), srf->IsoCrvPart(0.2, 0, 0.0, 2.0).get(), t)),
            KxrPTR<KxdbEDGE>(
                new KxdbEDGE(v[1].get(), v[2].get(), srf->IsoCrvPart(2.0, 1, 0.2, 0.8).get(), t)),
            KxrPTR<KxdbEDGE>(
                new KxdbEDGE(v[2].get(), v[3].get(), srf->IsoCrvPart(0.8, 0, 2.0, 0.0).get(), t)),
            KxrPTR<KxdbEDGE>(
                new KxdbEDGE(v[3].get(), v[0].get(), srf->IsoCrvPart(0.0, 1, 0.8, 0.2).get(), t)),
        };
        std::vector<KxdbEDGEuse*> uses;
        for (auto& e : edges)
            uses.push_back(new KxdbEDGEuse(e.get(), loop.get(), nullptr, true, t));
        for (int i = 0; i < 3; ++i)
            uses[size_t(i)]->AddPcurve(
                Seg2(corners[i][0], corners[i][1], corners[i + 1][0], corners[i + 1][1]).get());
        uses[3]->AddPcurve(Seg2(8, 0.8, 8, 0.2).get()); // the far copy of the seam
        KxrPTR<KxdbFACE> face(new KxdbFACE(srf.get(), t, nullptr, loop.get()));
        KxrPTR<KxdbBODY> body(new KxdbBODY(face.get(), &model));
        Kxtolerances tol;
        {
            KxtolSIZEscope size(tol, srf->CtlptBoxSize());
            KxtolPARAMscope range(tol, srf->MaxParamRange());
            EXPECT_TRUE(KxEuMultiPreimageP(*uses[3], tol));
            EXPECT_FALSE(KxEuMultiPreimageP(*uses[0], tol));
        }
        std::vector<KxsplitFACE> split;
        const int status = KxRebuildPscLoops(*face, {loop.get()}, split, KxSourceXt, tol, true, 0);
        double p[2];
        if (!blend) {
            // The side closing cannot join ends on both copies of the seam.
            EXPECT_EQ(status, 1);
            uses[3]->PcurveStartPt(p);
            EXPECT_NEAR(p[0], 8.0, 1e-9);
            continue;
        }
        ASSERT_EQ(status, KxREBUILD_OK);
        EXPECT_TRUE(split.empty());
        ASSERT_EQ(face->FirstLoop(), loop.get());
        EXPECT_TRUE(ClosedInUv(*loop, 1e-6));
        uses[3]->PcurveStartPt(p);
        EXPECT_NEAR(p[0], 0.0, 1e-6);
        EXPECT_NEAR(std::fabs(loop->PspaceArea(1e-10)), 2 * 0.6, 1e-6);
    }
}

// The probe sample lies about 15 % of the polyline's length in; a polyline too
// short to hold one away from its ends gets four samples more.
TEST(KxprepBODY, ProbeSamplesLieAwayFromTheEnds)
{
    const double a[3] = {0, 0, 0}, b[3] = {10, 0, 0};
    KxrPTR<KxgeomBSPLcrv> line = KxBsplLineSeg(a, b, 1, 3); // parameters [0, 1]
    const struct {
        int samples;
        size_t probe;
        size_t count; // samples afterwards
        double x;     // of the probe
    } cases[] = {{11, 2, 11, 2.0}, {2, 2, 6, 4.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        std::vector<double> params, points;
        for (int i = 0; i < c.samples; ++i) {
            const double t = double(i) / double(c.samples - 1);
            params.push_back(t);
            points.insert(points.end(), {10.0 * t, 0.0, 0.0});
        }
        const size_t probe = KxInsertProbeSamples(*line, points, params);
        EXPECT_EQ(probe, c.probe);
        ASSERT_EQ(params.size(), c.count);
        ASSERT_EQ(points.size(), 3 * c.count);
        EXPECT_NEAR(points[3 * probe], c.x, 1e-12);
        EXPECT_TRUE(std::is_sorted(params.begin(), params.end()));
    }
}

// A loop that runs out along an edge and straight back along it: the pair
// goes when the edge's pcurve lies inside the surface, and stays where it is
// the seam of the closure.
TEST(KxprepBODY, SeamSpikesAwayFromTheSeamAreDropped)
{
    const struct {
        const char* what;
        double spikeU; // u of the spike's pcurve
        int uses;      // afterwards
    } cases[] = {
        {"spike inside the surface", 3.0, 4},
        {"spike on the seam of u", 0.0, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoopFace f(Revolved({{1, 0}, {1, 1}}).get(),
                   {{c.spikeU, 0.2}, {c.spikeU + 4, 0.2}, {c.spikeU + 4, 0.8}, {c.spikeU, 0.8}}, true);
        KxnameTABLE* t = f.model.NameTable();
        // From the first corner out to a point and back, before the first side.
        const double p[3] = {c.spikeU, 0.5, 0};
        KxrPTR<KxdbVERTEX> tip(new KxdbVERTEX(p, t));
        KxrPTR<KxdbEDGE> e(new KxdbEDGE(f.v[0].get(), tip.get(), Line(f.v[0]->Point(), p).get(), t));
        KxdbEDGEuse* out = new KxdbEDGEuse(e.get(), f.uses[0]->GetNode(), nullptr, true, t);
        out->AddPcurve(Seg2(c.spikeU, 0.2, c.spikeU, 0.5).get());
        KxdbEDGEuse* back = new KxdbEDGEuse(e.get(), out->GetNode(), out, false, t);
        back->AddPcurve(Seg2(c.spikeU, 0.5, c.spikeU, 0.2).get());
        ASSERT_EQ(f.loop->EuCount(), 6);
        Kxtolerances tol;
        tol.PushSize(f.face->GetSurface()->CtlptBoxSize());
        KxDropFaceSeamSpikes(*f.face, tol);
        EXPECT_EQ(f.loop->EuCount(), c.uses);
    }
}

// A face whose only loop runs out along a line of its surface and back, away from the surface's
// seam, bounds nothing: it leaves the body with a warning that names it, and the rest stays.
// Prepares the body's loops as a STEP import does, with or without repair notes; the messages.
std::string PrepareLoopsCapturing(KxdbBODY& body, bool withReport)
{
    Kxtolerances tol;
    std::ostringstream text;
    KxGetMsgStream() = KxmsgSTREAM(&text);
    KxprepIMPORT import;
    import.report = withReport ? &KxGetMsgStream() : nullptr;
    EXPECT_EQ(KxPrepareBodyLoops(body, KxSourceStep, tol, import), 0);
    KxResetMsgStream();
    return text.str();
}

TEST(KxprepBODY, AFaceLeftWithoutBoundaryIsNamedInAWarning)
{
    for (const bool withReport : {true, false}) {
        SCOPED_TRACE(withReport ? "repair notes wanted" : "no repair notes");
        LoopFace good(Plane().get(), {{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.9}, {0.1, 0.9}}, true);
        KxnameTABLE* t = good.model.NameTable();
        KxrPTR<KxgeomBSPLsrf> srf = Revolved({{1, 0}, {1, 1}});
        double a[3], b[3];
        srf->EvalDerivs(3.0, 0.2, 0, a, nullptr, false);
        srf->EvalDerivs(3.0, 0.8, 0, b, nullptr, false);
        KxrPTR<KxdbVERTEX> va(new KxdbVERTEX(a, t)), vb(new KxdbVERTEX(b, t));
        KxrPTR<KxdbEDGE> e(new KxdbEDGE(va.get(), vb.get(), Line(a, b).get(), t));
        KxrPTR<KxdbLOOP> loop(new KxdbLOOP(t));
        KxdbEDGEuse* out = new KxdbEDGEuse(e.get(), loop.get(), nullptr, true, t);
        out->AddPcurve(Seg2(3.0, 0.2, 3.0, 0.8).get());
        KxdbEDGEuse* back = new KxdbEDGEuse(e.get(), out->GetNode(), out, false, t);
        back->AddPcurve(Seg2(3.0, 0.8, 3.0, 0.2).get());
        KxrPTR<KxdbFACE> spike(new KxdbFACE(srf.get(), t, nullptr, loop.get()));
        spike->SetSourceTag(KxSourceStep, 23, -1);
        KxrPTR<KxdbBODY> body(new KxdbBODY(good.face.get(), &good.model));
        body->Shells().Head()->item->AddFace(spike.get(), false);
        const std::string s = PrepareLoopsCapturing(*body, withReport);
        EXPECT_EQ(body->FaceCount(), 1);
        EXPECT_EQ(spike->GetShell(), nullptr);
        EXPECT_NE(s.find("removed from its shell"), std::string::npos) << s;
        EXPECT_NE(s.find("#23"), std::string::npos) << s;
    }
}

// A circle standing on a plane, its two halves running out and back along one line of the plane
// (a surface that misses the face it carries): the loop encloses no area on the surface though
// the circle encloses a disc. The face is named in a warning instead of being passed over as a
// sliver, whether or not repair notes are wanted. A half circle run out and back encloses
// nothing in space either: a sliver, left without a word. So is a circle whose disc lies within
// the model's area tolerance (in a model of size 10, a disc of radius 1e-4 against a square of
// side 5e-4), though it is round: the end of a wire cut a hair into a surface.
TEST(KxprepBODY, AFaceWithoutAreaInsideAnEnclosingLoopIsNamedInAWarning)
{
    const double savedSize = KxGetModelHolder().modelSize;
    KxGetModelHolder().modelSize = 10.0;
    const struct {
        const char* what;
        bool withReport;
        bool backUnder; // the second half runs back under the plane, else over it
        double radius;
        bool named;
    } cases[] = {
        {"circle, repair notes wanted", true, true, 0.3, true},
        {"circle, no repair notes", false, true, 0.3, true},
        {"half circle out and back", true, false, 0.3, false},
        {"circle within the area tolerance", true, true, 1e-4, false},
        {"circle just past the area tolerance", true, true, 1e-3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KxdbMODEL model;
        KxnameTABLE* t = model.NameTable();
        const double r = c.radius;
        const double a[3] = {0.5 - r, 0.5, 0}, b[3] = {0.5 + r, 0.5, 0}, centre[3] = {0.5, 0.5, 0};
        const double axis[3] = {0, 1, 0}, back[3] = {0, c.backUnder ? 1.0 : -1.0, 0};
        KxrPTR<KxdbVERTEX> va(new KxdbVERTEX(a, t)), vb(new KxdbVERTEX(b, t));
        KxrPTR<KxdbEDGE> over(
            new KxdbEDGE(va.get(), vb.get(), KxBsplCircArc(centre, a, axis, M_PI).get(), t));
        KxrPTR<KxdbEDGE> under(
            new KxdbEDGE(vb.get(), va.get(), KxBsplCircArc(centre, b, back, M_PI).get(), t));
        KxrPTR<KxdbLOOP> loop(new KxdbLOOP(t));
        (new KxdbEDGEuse(over.get(), loop.get(), nullptr, true, t))
            ->AddPcurve(Seg2(0.5 - r, 0.5, 0.5 + r, 0.5).get());
        KxdbEDGEuse* first = KxLoopUses(*loop).front();
        (new KxdbEDGEuse(under.get(), first->GetNode(), nullptr, true, t))
            ->AddPcurve(Seg2(0.5 + r, 0.5, 0.5 - r, 0.5).get());
        KxrPTR<KxdbFACE> face(new KxdbFACE(Plane().get(), t, nullptr, loop.get()));
        face->SetSourceTag(KxSourceStep, 23, -1);
        KxrPTR<KxdbBODY> body(new KxdbBODY(face.get(), &model));
        const std::string s = PrepareLoopsCapturing(*body, c.withReport);
        EXPECT_EQ(s.find("will not be meshed") != std::string::npos, c.named) << s;
        EXPECT_EQ(s.find("#23") != std::string::npos, c.named) << s;
    }
    KxGetModelHolder().modelSize = savedSize;
}

// The closer on its own: joints nearer than the square root of 1e-5 are
// linked at their midpoint whatever sides they touch; a cylinder whose seam
// sides hold an odd number of ends cannot be closed.
TEST(KxprepBODY, CloserLinksNearJointsAndRefusesOddSeamEnds)
{
    const struct {
        const char* what;
        std::vector<std::array<double, 2>> uv; // the loop's corners
        double gap;                            // the last joint opened by this much in u
        bool acrossSeam;                       // the second use starts on the other copy of the seam
        bool allLinked;
        bool closes; // by the cylinder's type
    } cases[] = {
        {"near joints", {{2, 0.2}, {4, 0.2}, {4, 0.8}, {2, 0.8}}, 1e-3, false, true, true},
        {"one end on each seam side", {{0, 0.2}, {8, 0.5}, {6, 0.8}}, 0.0, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoopFace f(Revolved({{1, 0}, {1, 1}}).get(), c.uv, true);
        if (c.gap > 0) {
            const double moved[2] = {c.uv[0][0] + c.gap, c.uv[0][1]};
            f.uses.back()->SetPcurveEndPt(moved);
        }
        if (c.acrossSeam) {
            const double other[2] = {0.0, c.uv[1][1]};
            f.uses[1]->SetPcurveStartPt(other);
        }
        Kxtolerances tol;
        KxgeomBSPLsrf& srf = *f.face->GetSurface();
        tol.PushSize(srf.CtlptBoxSize());
        const KxsrfBDRYstat& st = srf.GetSrfBdryStat(tol);
        const int status[4] = {st.sideStatus[0], st.sideStatus[1], st.sideStatus[2], st.sideStatus[3]};
        const double ptol[2] = {1e-4 * srf.MaxCtlRowLength(0), 1e-4 * srf.MaxCtlRowLength(1)};
        KxloopCLOSER closer(srf, status, f.model.NameTable(), 1e-4, ptol, 8e-4);
        const std::vector<KxdbLOOP*> loops = {f.loop};
        closer.Collect(loops);
        closer.SortEnds();
        EXPECT_EQ(closer.AllLinkedP(), c.allLinked);
        int joinedDir = -1, collapsed = -1;
        ASSERT_EQ(closer.SurfaceType(joinedDir, collapsed), 1);
        EXPECT_EQ(closer.Close(loops, 1, joinedDir, collapsed, false), c.closes);
        closer.Reset();
    }
}

// Pcurves remade on a surface of revolution follow the edges' 3D curves,
// whatever the pcurves read with them said.
TEST(KxprepBODY, PcurvesOnASurfaceOfRevolutionFollowTheEdges)
{
    KxdbMODEL model;
    KxnameTABLE* t = model.NameTable();
    KxrPTR<KxgeomBSPLsrf> srf = Revolved({{1, 0}, {1, 1}});
    const double uv[4][2] = {{2, 0.2}, {5, 0.2}, {5, 0.8}, {2, 0.8}};
    std::vector<KxrPTR<KxdbVERTEX>> v;
    for (const auto& q : uv) {
        double P[3];
        srf->EvalDerivsUV(q, 0, P, nullptr, false);
        v.emplace_back(new KxdbVERTEX(P, t));
    }
    KxrPTR<KxdbLOOP> loop(new KxdbLOOP(t));
    std::vector<KxdbEDGEuse*> uses;
    for (int i = 0; i < 4; ++i) {
        const double* a = uv[i];
        const double* b = uv[(i + 1) % 4];
        const bool alongU = a[1] == b[1];
        KxrPTR<KxgeomBSPLcrv> c =
            alongU ? srf->IsoCrvPart(a[1], 0, a[0], b[0]) : srf->IsoCrvPart(a[0], 1, a[1], b[1]);
        KxrPTR<KxdbEDGE> e(new KxdbEDGE(v[size_t(i)].get(), v[size_t(i + 1) % 4].get(), c.get(), t));
        uses.push_back(new KxdbEDGEuse(e.get(), loop.get(), nullptr, true, t));
        // Read pcurves a little off the edges.
        uses.back()->AddPcurve(Seg2(a[0] + 0.05, a[1] + 0.02, b[0] + 0.05, b[1] + 0.02).get());
    }
    KxrPTR<KxdbFACE> face(new KxdbFACE(srf.get(), t, nullptr, loop.get()));
    KxrevolveSRF revolve;
    revolve.circDir = 0;
    Kxtolerances tol;
    EXPECT_EQ(KxMakeEuPcurve(*face, revolve, tol), 0);
    for (int i = 0; i < 4; ++i) {
        double p[2], q[2];
        uses[size_t(i)]->PcurveStartPt(p);
        uses[size_t(i)]->PcurveEndPt(q);
        EXPECT_NEAR(p[0], uv[i][0], 1e-4) << i;
        EXPECT_NEAR(p[1], uv[i][1], 1e-4) << i;
        EXPECT_NEAR(q[0], uv[(i + 1) % 4][0], 1e-4) << i;
        EXPECT_NEAR(q[1], uv[(i + 1) % 4][1], 1e-4) << i;
    }
    EXPECT_NEAR(loop->PspaceArea(1e-10), 3 * 0.6, 1e-3);
}

// A cone's natural boundary as a reader without pcurves gives it: the apex
// side as an edge whose curve is a point, the seam twice, the base circle.
// The point edge is collapsed and the loop closes along the apex side.
TEST(KxprepBODY, PointCurveEdgesAtAPoleAreCollapsed)
{
    KxdbMODEL model;
    KxnameTABLE* t = model.NameTable();
    KxrPTR<KxgeomBSPLsrf> srf = Revolved({{0, 1}, {1, 0}});
    const double apexUv[2] = {0, 0}, baseUv[2] = {0, 1};
    double apex[3], base[3];
    srf->EvalDerivsUV(apexUv, 0, apex, nullptr, false);
    srf->EvalDerivsUV(baseUv, 0, base, nullptr, false);
    KxrPTR<KxdbVERTEX> va(new KxdbVERTEX(apex, t)), vb(new KxdbVERTEX(base, t));
    KxrPTR<KxdbEDGE> pole(new KxdbEDGE(va.get(), va.get(), KxBsplPointCrv(apex, 3, 1, true).get(), t));
    KxrPTR<KxdbEDGE> seam(new KxdbEDGE(va.get(), vb.get(), srf->IsoCrvPart(8.0, 1, 0.0, 1.0).get(), t));
    KxrPTR<KxdbEDGE> circle(new KxdbEDGE(vb.get(), vb.get(), srf->IsoCrvPart(1.0, 0, 8.0, 0.0).get(), t));
    KxrPTR<KxdbLOOP> loop(new KxdbLOOP(t));
    new KxdbEDGEuse(pole.get(), loop.get(), nullptr, true, t);
    KxdbEDGEuse* up = new KxdbEDGEuse(seam.get(), loop.get(), nullptr, true, t);
    new KxdbEDGEuse(circle.get(), loop.get(), nullptr, true, t);
    new KxdbEDGEuse(seam.get(), loop.get(), up, false, t);
    KxrPTR<KxdbFACE> face(new KxdbFACE(srf.get(), t, nullptr, loop.get()));
    KxrPTR<KxdbBODY> body(new KxdbBODY(face.get(), &model));
    Kxtolerances tol;
    std::ostringstream text;
    KxmsgSTREAM out(&text);
    KxprepIMPORT import;
    import.report = &out;
    ASSERT_EQ(KxPrepareBodyLoops(*body, KxSourceIges, tol, import), 0);
    EXPECT_EQ(face->bad, 0) << text.str();
    EXPECT_TRUE(pole->Uses().empty());
    ASSERT_TRUE(face->FirstLoop());
    EXPECT_TRUE(ClosedInUv(*face->FirstLoop(), 1e-6));
    EXPECT_NEAR(face->FirstLoop()->PspaceArea(1e-10), 8.0, 1e-6);
}

// Edges whose pcurves run along a collapsed side are collapsed before the
// loops are rebuilt; a face whose boundary ran only there goes (100).
TEST(KxprepBODY, EdgesAlongACollapsedSideAreCollapsed)
{
    const struct {
        const char* what;
        std::vector<std::array<double, 2>> uv;
        bool removed;
    } cases[] = {
        {"one edge on the apex side", {{2, 0}, {6, 0}, {6, 1}, {2, 1}}, false},
        {"the whole boundary on the apex side", {{2, 0}, {6, 0}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoopFace f(Revolved({{0, 1}, {1, 0}}).get(), c.uv, true);
        KxrPTR<KxdbSHELL> shell(new KxdbSHELL(f.model.NameTable(), nullptr, KxdbSHELL::kOpen));
        shell->AddFace(f.face.get(), false);
        std::vector<KxsplitFACE> split;
        Kxtolerances tol;
        const int status = KxRebuildPscLoops(*f.face, {f.loop}, split, KxSourceIges, tol);
        EXPECT_TRUE(f.e[0]->Uses().empty());
        EXPECT_EQ(status == KxREBUILD_REMOVED, c.removed) << status;
        EXPECT_EQ(shell->Faces().EmptyP(), c.removed);
    }
}

// A sphere cut into two faces along a closed edge chain that crosses the seam
// or runs through the poles: the edges are split there, both faces' loops
// close in (u, v), and every edge keeps a use on each face.
TEST(KxprepBODY, EdgesAcrossSeamsAndThroughPolesAreSplit)
{
    using P3 = std::array<double, 3>;
    const double r = M_SQRT1_2;
    const struct {
        const char* what;
        std::vector<std::array<P3, 3>>
            chain; // edges as polylines on the sphere, each ending where the next starts
        int edges; // after the splitting
    } cases[] = {
        // The equator as four edges from u = 1 on: the last one runs through u = 0.
        {"equator across the seam",
         {{P3{r, r, 0}, P3{0, 1, 0}, P3{-r, r, 0}},
          {P3{-r, r, 0}, P3{-1, 0, 0}, P3{-r, -r, 0}},
          {P3{-r, -r, 0}, P3{0, -1, 0}, P3{r, -r, 0}},
          {P3{r, -r, 0}, P3{1, 0, 0}, P3{r, r, 0}}},
         5},
        // A great circle through both poles as two edges: each is split at its pole.
        {"meridians through the poles",
         {{P3{0, 1, 0}, P3{0, 0, 1}, P3{0, -1, 0}}, {P3{0, -1, 0}, P3{0, 0, -1}, P3{0, 1, 0}}},
         4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KxdbMODEL model;
        KxnameTABLE* t = model.NameTable();
        KxrPTR<KxgeomBSPLsrf> srf = Revolved({{0, -1}, {1, 0}, {0, 1}});
        std::vector<KxrPTR<KxdbVERTEX>> v;
        for (const auto& e : c.chain)
            v.emplace_back(new KxdbVERTEX(e[0].data(), t));
        const size_t n = v.size();
        std::vector<KxrPTR<KxdbEDGE>> edges;
        for (size_t i = 0; i < n; ++i) {
            KxrPTR<KxgeomBSPLcrv> crv = KxBsplPolyline(c.chain[i][0].data(), 3, 3, 0);
            ASSERT_TRUE(crv);
            edges.emplace_back(new KxdbEDGE(v[i].get(), v[(i + 1) % n].get(), crv.get(), t));
        }
        KxrPTR<KxdbLOOP> l1(new KxdbLOOP(t)), l2(new KxdbLOOP(t));
        std::vector<KxdbEDGEuse*> first;
        for (auto& e : edges)
            first.push_back(new KxdbEDGEuse(e.get(), l1.get(), nullptr, true, t));
        for (size_t i = n; i-- > 0;)
            new KxdbEDGEuse(edges[i].get(), l2.get(), first[i], false, t);
        KxrPTR<KxdbFACE> f1(new KxdbFACE(srf.get(), t, nullptr, l1.get()));
        KxrPTR<KxdbFACE> f2(new KxdbFACE(srf->Clone().get(), t, nullptr, l2.get()));
        KxrPTR<KxdbBODY> body(new KxdbBODY(f1.get(), &model));
        body->Shells().Head()->item->AddFace(f2.get(), false);
        Kxtolerances tol;
        std::ostringstream text;
        KxmsgSTREAM out(&text);
        KxprepIMPORT import;
        import.report = &out;
        ASSERT_EQ(KxPrepareBodyLoops(*body, KxSourceIges, tol, import), 0);
        std::set<const KxdbEDGE*> seen;
        double area = 0.0;
        KxtopoWALK walk(*body);
        while (KxdbFACE* f = walk.NextFace()) {
            EXPECT_EQ(f->bad, 0) << text.str();
            KxpLiter<KxdbLOOP*, KxrefLIST<KxdbLOOP*>> it(f->Loops());
            while (KxdbLOOP* l = it.NextItem()) {
                EXPECT_TRUE(ClosedInUv(*l, 1e-6));
                area += l->PspaceArea(1e-10);
                for (KxdbEDGEuse* eu : KxLoopUses(*l))
                    if (!eu->DegenerateP() && !eu->GetEdge()->SeamP()) {
                        seen.insert(eu->GetEdge());
                        EXPECT_EQ(eu->GetEdge()->Uses().size(), 2u);
                    }
            }
        }
        EXPECT_EQ(int(seen.size()), c.edges);
        EXPECT_NEAR(area, 8 * 2.0, 1e-6);
    }
}

} // namespace
