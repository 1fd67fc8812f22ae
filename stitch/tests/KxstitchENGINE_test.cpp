#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxthreadPOOL.h"
#include "foundation/Kxtolerances.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "model/KxdbBREP.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxtopoWALK.h"
#include "stitch/Kxstitcher.h"
#include "stitch/KxstitchMODEL.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

struct RECT {
    double o[3], u[3], v[3], su, sv;
};

// One-face bodies on rectangles (outward normal u x v).
std::vector<KxdbBODY*> MakeBodies(KxdbMODEL& model, const std::vector<RECT>& rects,
                                  KxdbINSTgroup* group = nullptr)
{
    std::vector<KxdbBODY*> out;
    for (const RECT& r : rects) {
        KxrPTR<KxgeomBSPLsrf> srf = KxgeomBSPLsrf::MakeRectangle(r.o, r.su, r.u, r.sv, r.v);
        KxrPTR<KxdbFACE> face = KxdbFACE::NewFromSrf(srf.get(), KxGetTolerances(), model.NameTable());
        out.push_back(new KxdbBODY(face.get(), group ? nullptr : &model));
        if (group)
            group->AddEnt(out.back());
    }
    return out;
}

std::vector<RECT> CubeRects(double gap = 0.0)
{
    const double g = gap;
    return {
        {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, 1, 1}, {{0, 0, 1 + g}, {1, 0, 0}, {0, 1, 0}, 1, 1},
        {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 1, 1}, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}, 1, 1},
        {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 1, 1}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 1, 1},
    };
}

int FreeEdges(const std::vector<KxdbBODY*>& bodies)
{
    int n = 0;
    for (KxdbBODY* b : bodies) {
        int32_t f = 0;
        b->CountEdges(f);
        n += f;
    }
    return n;
}

std::vector<KxdbBODY*> ModelBodies(KxdbMODEL& model)
{
    std::vector<KxdbBODY*> out;
    KxdbMODELiter it(model);
    while (KxdbTOPent* e = it.Next())
        if (e->TypeCode() == KxdbTypeBody)
            out.push_back(static_cast<KxdbBODY*>(e));
    return out;
}

int TotalFaces(KxdbMODEL& model)
{
    int n = 0;
    for (KxdbBODY* b : ModelBodies(model))
        n += b->FaceCount();
    return n;
}

std::vector<KxdbTOPent*> Ents(const std::vector<KxdbBODY*>& bodies)
{
    return {bodies.begin(), bodies.end()};
}

// Runs the driver and returns the counts before and after.
std::pair<int, int> Stitch(KxdbMODEL& model, const std::vector<KxdbTOPent*>& ents)
{
    auto st = std::make_unique<Kxstitcher>(ents, nullptr, true, KxGetTolerances(), nullptr);
    int32_t total = 0, before = 0, after = 0;
    KxRunStitch(st, total, before, after, KxGetTolerances());
    (void)model;
    return {before, after};
}

TEST(KxstitchENGINE, SixFacesOfACubeBecomeOneClosedBody)
{
    for (const double gap : {0.0, 1e-4}) {
        KxdbMODEL model;
        auto bodies = MakeBodies(model, CubeRects(gap));
        EXPECT_EQ(FreeEdges(bodies), 24);
        const auto [before, after] = Stitch(model, Ents(bodies));
        EXPECT_EQ(before, 24) << gap;
        EXPECT_EQ(after, 0) << gap;
        const auto left = ModelBodies(model);
        ASSERT_EQ(left.size(), 1u) << gap;
        EXPECT_EQ(left[0]->FaceCount(), 6);
        EXPECT_EQ(FreeEdges(left), 0);
        EXPECT_EQ(left[0]->kind, KxdbBODY::kClosed);
    }
}

TEST(KxstitchENGINE, FreeSurfacesAreSewnAndDeleted)
{
    KxdbMODEL model;
    std::vector<KxdbTOPent*> ents;
    for (const RECT& r : CubeRects()) {
        KxrPTR<KxgeomBSPLsrf> srf = KxgeomBSPLsrf::MakeRectangle(r.o, r.su, r.u, r.sv, r.v);
        ents.push_back(new KxdbTOPbsplSRF(srf.get(), &model));
    }
    const auto [before, after] = Stitch(model, ents);
    EXPECT_EQ(before, 24);
    EXPECT_EQ(after, 0);
    int surfaces = 0;
    KxdbMODELiter it(model);
    while (KxdbTOPent* e = it.Next())
        surfaces += e->TypeCode() == KxdbTypeSurface;
    EXPECT_EQ(surfaces, 0);
    EXPECT_EQ(TotalFaces(model), 6);
}

TEST(KxstitchENGINE, TJunctionIsSplitAndRejoined)
{
    KxdbMODEL model;
    // A long face above two short ones whose common corner lies on its lower edge.
    auto bodies = MakeBodies(model, {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 2, 1},
                                     {{0, -1, 0}, {1, 0, 0}, {0, 1, 0}, 1, 1},
                                     {{1, -1, 0}, {1, 0, 0}, {0, 1, 0}, 1, 1}});
    EXPECT_EQ(FreeEdges(bodies), 12);
    const auto [before, after] = Stitch(model, Ents(bodies));
    EXPECT_EQ(before, 12);
    EXPECT_EQ(after, 7);
    const auto left = ModelBodies(model);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]->FaceCount(), 3);
    EXPECT_EQ(FreeEdges(left), 7);
    // No free edge runs along y = 0 any more.
    std::vector<KxdbEDGE*> free;
    left[0]->CollectFreeEdges(free);
    for (KxdbEDGE* e : free) {
        const double* a = e->StartVtx()->Point();
        const double* b = e->EndVtx()->Point();
        EXPECT_FALSE(std::fabs(a[1]) < 1e-9 && std::fabs(b[1]) < 1e-9) << a[0] << " " << b[0];
    }
}

TEST(KxstitchENGINE, ToleranceSchedule)
{
    // A square of side 100 whose one-sided vertices are 1 apart along the model edges: the
    // initial tolerance of that model is 0.3, its edge tolerance 0.7596.
    KxdbMODEL model;
    auto bodies = MakeBodies(model, {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 100, 1}});
    KxstitchENGINE engine(Ents(bodies), nullptr, KxGetTolerances(), nullptr);
    EXPECT_DOUBLE_EQ(engine.modelSize, 100.0);
    EXPECT_DOUBLE_EQ(engine.minEdgeLen, 1.0);
    EXPECT_NEAR(engine.InitialTol(), 0.3, 1e-12);
    EXPECT_NEAR(engine.EdgeTol(0.3), 0.7596, 5e-5);
    EXPECT_NEAR(engine.EdgeTol(1.0), 2.0, 1e-12);
    EXPECT_EQ(engine.nOneSided, 4);
    EXPECT_EQ(engine.VtxGroups().size(), 4u);
    EXPECT_FALSE(engine.useSingleVtx);
    const KxstitchSIZE size{1, 100.0};
    KxstitchENGINE sized(Ents(bodies), nullptr, KxGetTolerances(), &size);
    EXPECT_TRUE(sized.useSingleVtx);
}

TEST(KxstitchENGINE, SortOfPairs)
{
    const struct {
        KxvtxPAIR a, b;
        bool less;
    } rows[] = {
        {{1, 2, 1.0}, {0, 3, 2.0}, true},
        {{1, 2, 1.0}, {0, 3, 1.0 + 1e-21}, false},
        {{0, 2, 1.0}, {0, 3, 1.0}, true},
        {{0, 3, 1.0}, {0, 2, 1.0}, false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(KxCompareVtxPairs(r.a, r.b, 1e-20), r.less) << r.a.i << r.a.j << r.b.i << r.b.j;
}

TEST(KxstitchENGINE, StrictEngineStopsAtItsFirstBadFlag)
{
    // Twelve faces meeting at one corner point: the group there grows past ten vertices.
    KxdbMODEL model;
    std::vector<RECT> rects;
    for (int k = 0; k < 12; ++k) {
        const double a = 2 * M_PI * k / 12, b = 2 * M_PI * (k + 1) / 12;
        rects.push_back({{0, 0, 0},
                         {std::cos(a), std::sin(a), 0},
                         {std::cos(b) - std::cos(a), std::sin(b) - std::sin(a), 1},
                         1,
                         1});
    }
    auto bodies = MakeBodies(model, rects);
    KxstitchENGINE strict(Ents(bodies), nullptr, KxGetTolerances(), nullptr);
    strict.strict = true;
    EXPECT_FALSE(strict.RunPass(0.01, 0.02, false, KxGetTolerances()));
    EXPECT_TRUE(strict.status & KxstitchENGINE::kFlagBigGroup);
    // Nothing was paired after the stop.
    for (const auto& r : strict.EquivEdges())
        if (r)
            EXPECT_EQ(r->partner, nullptr);
}

TEST(KxstitchENGINE, SerialAndParallelAgree)
{
    auto run = [](int mode) {
        KxdbMODEL model;
        std::vector<RECT> rects;
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j)
                rects.push_back({{double(i), double(j), 0}, {1, 0, 0}, {0, 1, 0}, 1, 1});
        auto bodies = MakeBodies(model, rects);
        KxstitchENGINE engine(Ents(bodies), nullptr, KxGetTolerances(), nullptr);
        engine.SetParallelMode(mode);
        engine.RunPass(0.01, 0.02, true, KxGetTolerances());
        std::set<std::pair<std::pair<double, double>, std::pair<double, double>>> pairs;
        for (const auto& r : engine.EquivEdges())
            if (r && r->partner) {
                const double* a = r->edge->StartVtx()->Point();
                const double* b = r->edge->EndVtx()->Point();
                pairs.insert({{a[0], a[1]}, {b[0], b[1]}});
            }
        return pairs;
    };
    KxSetCoreCount(4);
    const auto serial = run(0);
    const auto parallel = run(1);
    KxSetCoreCount(0);
    EXPECT_EQ(serial.size(), 60u);
    EXPECT_EQ(serial, parallel);
}

TEST(KxstitchMODEL, TopLevelReportAndNothingWithoutBodies)
{
    KxdbMODEL empty;
    std::ostringstream none;
    {
        KxmsgSTREAM stream(&none);
        const KxmsgREDIRECT to(&stream);
        KxStitchModel(empty, KxGetTolerances());
    }
    EXPECT_EQ(none.str(), "");
    KxdbMODEL model;
    MakeBodies(model, CubeRects());
    std::ostringstream out;
    {
        KxmsgSTREAM stream(&out);
        const KxmsgREDIRECT to(&stream);
        KxStitchModel(model, KxGetTolerances());
    }
    const std::string text = out.str();
    EXPECT_NE(text.find("24個の片側のエッジが編みあわせの前には"), std::string::npos) << text;
    EXPECT_NE(text.find("0個の片側のエッジが編みあわせの後も"), std::string::npos) << text;
    EXPECT_NE(text.find("全体で"), std::string::npos);
    EXPECT_EQ(ModelBodies(model).size(), 1u);
}

TEST(KxstitchMODEL, ADefinitionPlacedTwiceIsStitchedOnce)
{
    KxdbMODEL model;
    auto* g = new KxdbINSTgroup(model.NameTable(), u"Box");
    MakeBodies(model, CubeRects(), g);
    new KxdbINSTANCE(g, &model, u"A");
    new KxdbINSTANCE(g, &model, u"B");
    std::ostringstream out;
    {
        KxmsgSTREAM stream(&out);
        const KxmsgREDIRECT to(&stream);
        KxStitchModel(model, KxGetTolerances());
    }
    const std::string text = out.str();
    const std::string before = "個の片側エッジは編みあわせ前には";
    const size_t at = text.find(before);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find(before, at + 1), std::string::npos) << text;
    EXPECT_EQ(text.substr(at - 2, 2), "24") << text;
    EXPECT_NE(text.find("0個の片側エッジが編みあわせ後に残ります。"), std::string::npos) << text;
    EXPECT_EQ(text.find("モデルの非アセンブリ要素"), std::string::npos) << text;
    ASSERT_EQ(g->Members().size(), 1u);
    EXPECT_EQ(g->Members()[0]->FaceCount(), 6);
    EXPECT_FALSE(g->VisitedP());
}

TEST(KxstitchENGINE, TryModeSewsButJoinsNoBodies)
{
    KxdbMODEL model;
    auto bodies =
        MakeBodies(model, {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1, 1}, {{1, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1, 1}});
    Kxstitcher st(Ents(bodies), nullptr, false, KxGetTolerances(), nullptr);
    const double t = st.InitialTol();
    ASSERT_TRUE(st.TryMatch(t, st.EdgeTol(t)));
    st.Commit(true);
    EXPECT_EQ(ModelBodies(model).size(), 2u);
    EXPECT_EQ(FreeEdges(bodies), 6);
    // The common edge has a use on each face.
    std::vector<KxdbEDGE*> free;
    bodies[0]->CollectFreeEdges(free);
    EXPECT_EQ(free.size(), 3u);
}

TEST(KxstitchENGINE, DriverWithoutOneSidedEdgesDoesNothing)
{
    KxdbMODEL model;
    std::ostringstream out;
    KxmsgSTREAM stream(&out);
    const KxmsgREDIRECT to(&stream);
    auto st =
        std::make_unique<Kxstitcher>(std::vector<KxdbTOPent*>{}, nullptr, true, KxGetTolerances(), nullptr);
    int32_t total = -1, before = -1, after = -1;
    KxRunStitch(st, total, before, after, KxGetTolerances());
    EXPECT_EQ(total, 0);
    EXPECT_EQ(before, 0);
    EXPECT_EQ(after, 0);
    EXPECT_EQ(out.str(), "");
}

TEST(KxstitchENGINE, ThreeEdgesBetweenTwoGroupsPairOnceAndLeaveOneAmbiguous)
{
    // Three faces hinged on one line: two of its edges pair, the third is left equivalent.
    KxdbMODEL model;
    auto bodies = MakeBodies(model, {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1, 1},
                                     {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 1, 1},
                                     {{0, 0, 0}, {0, -1, 0}, {1, 0, 0}, 1, 1}});
    KxstitchENGINE engine(Ents(bodies), nullptr, KxGetTolerances(), nullptr);
    EXPECT_FALSE(engine.RunPass(0.01, 0.02, false, KxGetTolerances()));
    EXPECT_EQ(engine.nAmbiguous, 1);
    int pairs = 0, equivalent = 0;
    for (const auto& r : engine.EquivEdges())
        if (r) {
            pairs += r->partner != nullptr;
            equivalent += r->equivTo >= 0;
        }
    EXPECT_EQ(pairs, 1);
    EXPECT_EQ(equivalent, 1);
}

TEST(KxstitchENGINE, OfThreeFacesOnOneLineTheTwoThatContinueEachOtherPair)
{
    // Two faces in the plane z = 0 on either side of the line, a third standing up from it: all
    // three edges fit exactly, so the faces' normals decide, in whichever order the faces come.
    const RECT flatA{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1, 1};
    const RECT flatB{{0, 0, 0}, {0, -1, 0}, {1, 0, 0}, 1, 1};
    const RECT upright{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 1, 1};
    const std::vector<std::vector<RECT>> orders = {
        {flatA, upright, flatB}, {upright, flatA, flatB}, {flatA, flatB, upright}, {flatB, upright, flatA}};
    for (size_t o = 0; o < orders.size(); ++o) {
        SCOPED_TRACE(o);
        KxdbMODEL model;
        auto bodies = MakeBodies(model, orders[o]);
        const KxdbBODY* standing = bodies[size_t(
            std::find_if(orders[o].begin(), orders[o].end(), [](const RECT& r) { return r.u[2] == 1.0; }) -
            orders[o].begin())];
        KxstitchENGINE engine(Ents(bodies), nullptr, KxGetTolerances(), nullptr);
        EXPECT_FALSE(engine.RunPass(0.01, 0.02, false, KxGetTolerances()));
        EXPECT_EQ(engine.nAmbiguous, 1);
        for (const auto& r : engine.EquivEdges()) {
            if (!r || !r->partner)
                continue;
            EXPECT_NE(r->Face()->GetBody(), standing);
            EXPECT_NE(r->partner->Face()->GetBody(), standing);
        }
    }
}

} // namespace
