// The choice among the hits of a pick, on hit lists made up by hand: overlapping depths, on-top
// annotations, assembly levels, repeated clicks, Shift cycling and area picks with their lines.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "display/KxmouseVIEW.h"
#include "display/KxpickMARK.h"
#include "foundation/KxmsgSTREAM.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "interaction/Kxoper.h"
#include "interaction/KxpickHITS.h"
#include "model/KxdbNOTE.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxrecFACETS.h"
#include "model/KxdbTYPES.h"
#include "model/KxdispSTATE.h"
#include "model/KxdrawCOLOR.h"
#include "platform/KxwideTEXT.h"
#include "tessellation/tests/KxtestPOLYBODY.h"

namespace
{

class LinePANE : public KxmsgPANE
{
  public:
    void AppendText(std::u16string_view line) override { lines.push_back(KxU16ToUtf8(line)); }
    std::vector<std::string> lines;
};

class PickOPER : public Kxoper
{
  public:
    PickOPER(std::vector<int32_t> types, int32_t required) : Kxoper(61204, 1)
    {
        auto* m = new KxpickMETHOD(required, u"");
        m->selTypes = std::move(types);
        m->selTypes.push_back(0);
        AddMethod(m);
    }
    bool Execute() override
    {
        ++executed;
        return false;
    }
    int executed = 0;
};

KxpickHIT Hit(KxdbENTITY* e, uint32_t depth, uint32_t depthMax, std::vector<KxdbENTITY*> path = {},
              int32_t sub = -1)
{
    KxpickHIT h;
    h.entity = e;
    h.top = dynamic_cast<KxdbTOPent*>(e);
    h.path.reset(new KxdrawPATH);
    for (KxdbENTITY* p : path)
        h.path->Push(p);
    h.sub = sub;
    h.depth = depth;
    h.depthMax = depthMax;
    return h;
}

class PickHits : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        KxoperMANAGER::Reset();
        KxResetViewState();
        KxResetMsgStream();
        KxGetMsgStream().SetLineMode(true);
        KxGetMsgStream().SetPane(&pane);
        KxGetDispState().pickedCount = 0;
        savedFlags = KxGetDispState().flags;
        cube = std::make_unique<kxtest::PolyBody>(kxtest::CubeCorners(8.0));
        kxtest::AddCubeFaces(*cube);
        const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
        curve = new KxdbTOPbsplCRV(KxBsplLineSeg(a, b, 1, 3).get(), &cube->model);
        KxrPTR<KxgeomBSPLsrf> s(
            new KxgeomBSPLsrf(1, 1, 1, 1, true, {}, false, false, KxgeomBSPLsrf::KIND_PLANAR));
        const double k[4] = {0, 0, 1, 1};
        std::copy(k, k + 4, KxgeomBSPLsrf::KnotEDIT(*s, 0).Values().data());
        std::copy(k, k + 4, KxgeomBSPLsrf::KnotEDIT(*s, 1).Values().data());
        const double net[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
        std::copy(net, net + 12, s->Net());
        surface = new KxdbTOPbsplSRF(s.get(), &cube->model);
        point = new KxdbTOPpt(1, 2, 3, &cube->model);
        note = new KxdbLABELandSYMBOL(&cube->model, u"note");
        KxResetModelHolder(&cube->model); // the labels of the lines
    }
    void TearDown() override
    {
        KxoperMANAGER::Reset();
        KxResetModelHolder(nullptr);
        KxGetDispState().flags = savedFlags;
        KxGetDispState().pickedCount = 0;
        KxGetMsgStream().SetPane(nullptr);
        KxResetMsgStream();
        KxResetViewState();
        cube.reset();
    }
    PickOPER* Start(std::vector<int32_t> types, int32_t required = 2)
    {
        auto op = std::make_unique<PickOPER>(std::move(types), required);
        PickOPER* p = op.get();
        KxoperMANAGER::theManager().Start(std::move(op));
        return p;
    }
    const KxentARGitem& Item(const Kxoper& op, std::size_t i) const
    {
        return static_cast<const KxentARGitem&>(*op.Items(0)[i]);
    }
    std::string Last() const { return pane.lines.empty() ? std::string() : pane.lines.back(); }

    LinePANE pane;
    uint32_t savedFlags = 0;
    std::unique_ptr<kxtest::PolyBody> cube;
    KxdbTOPent* curve = nullptr;
    KxdbTOPent* surface = nullptr;
    KxdbTOPent* point = nullptr;
    KxdbTOPent* note = nullptr;
};

TEST_F(PickHits, AClickChoosesByDepthPreferringPointsAndWiresWhoseDepthsOverlap)
{
    struct Case {
        const char* what;
        int front;        // 0 face, 1 surface, 2 body
        int back;         // 0 point, 1 curve, 2 edge
        uint32_t backMin; // the wire-like entity's depth; the area entity spans 100..200
        bool annotFront;
        bool wantBack;
    };
    const Case cases[] = {
        {"point inside a face's depth range", 0, 0, 150, false, true},
        {"point behind the face", 0, 0, 250, false, false},
        {"curve inside a surface's depth range", 1, 1, 199, false, true},
        {"curve at the surface's far depth", 1, 1, 200, false, true},
        {"curve behind the surface", 1, 1, 201, false, false},
        {"edge inside a face's depth range", 0, 2, 120, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KxoperMANAGER::Reset();
        KxGetDispState().flags &= ~uint32_t(kDispAnnotFront);
        KxdbENTITY* front = c.front == 0 ? static_cast<KxdbENTITY*>(cube->faces[0].get()) : surface;
        KxdbENTITY* back = c.back == 0   ? static_cast<KxdbENTITY*>(point)
                           : c.back == 1 ? static_cast<KxdbENTITY*>(curve)
                                         : static_cast<KxdbENTITY*>(cube->edges.begin()->second.get());
        PickOPER* op = Start({KxdbTypeFace, KxdbTypeSurface, KxdbTypePoint, KxdbTypeCurve, KxdbTypeEdge});
        std::vector<KxpickHIT> hits;
        hits.push_back(Hit(back, c.backMin, c.backMin));
        hits.push_back(Hit(front, 100, 200));
        ASSERT_TRUE(KxoperMANAGER::theManager().PickHits(std::move(hits), false));
        EXPECT_EQ(Item(*op, 0).Entity(), c.wantBack ? back : front);
        KxoperMANAGER::theManager().Cancel(nullptr);
    }
}

TEST_F(PickHits, AnnotationsComeFirstWhenDrawnOnTop)
{
    for (bool onTop : {true, false}) {
        SCOPED_TRACE(onTop);
        KxoperMANAGER::Reset();
        if (onTop)
            KxGetDispState().flags |= kDispAnnotFront;
        else
            KxGetDispState().flags &= ~uint32_t(kDispAnnotFront);
        PickOPER* op = Start({KxdbTypeFace, KxdbTypeNoteSym});
        std::vector<KxpickHIT> hits;
        hits.push_back(Hit(cube->faces[0].get(), 10, 20));
        hits.push_back(Hit(note, 5000, 5000));
        ASSERT_TRUE(KxoperMANAGER::theManager().PickHits(std::move(hits), false));
        EXPECT_EQ(Item(*op, 0).Entity(), onTop ? static_cast<KxdbENTITY*>(note) : cube->faces[0].get());
        KxoperMANAGER::theManager().Cancel(nullptr);
    }
}

TEST_F(PickHits, ASecondClickOnAPickedComponentPicksItsAssembly)
{
    auto* assembly = new KxdbINSTANCE(&cube->model, u"asm");
    auto* component = new KxdbINSTANCE(&cube->model, u"part");
    PickOPER* op = Start({KxdbTypeBody, KxdbTypeInstance}, 3);
    auto hits = [&] {
        std::vector<KxpickHIT> h;
        h.push_back(Hit(cube->body, 10, 20, {assembly, component}));
        return h;
    };
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    ASSERT_TRUE(mgr.PickHits(hits(), false));
    EXPECT_EQ(Item(*op, 0).Entity(), cube->body);
    ASSERT_TRUE(mgr.PickHits(hits(), false));
    EXPECT_EQ(Item(*op, 1).Entity(), component);
    ASSERT_EQ(op->pickMarks.size(), 2u);
    ASSERT_NE(op->pickMarks[1].path.get(), nullptr);
    EXPECT_EQ(op->pickMarks[1].path->Count(), 1);
    EXPECT_EQ((*op->pickMarks[1].path)[0], assembly);
    ASSERT_TRUE(mgr.PickHits(hits(), false));
    EXPECT_EQ(op->executed, 1); // the third item was the top assembly
}

TEST_F(PickHits, ARepeatedClickTakesTheNextEntityOrNothing)
{
    PickOPER* op = Start({KxdbTypeFace}, 3);
    auto hits = [&] {
        std::vector<KxpickHIT> h;
        h.push_back(Hit(cube->faces[0].get(), 10, 20));
        h.push_back(Hit(cube->faces[1].get(), 30, 40));
        h.push_back(Hit(cube->faces[0].get(), 15, 25)); // the same face again, merged
        return h;
    };
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    ASSERT_TRUE(mgr.PickHits(hits(), false));
    ASSERT_TRUE(mgr.PickHits(hits(), false));
    EXPECT_FALSE(mgr.PickHits(hits(), false));
    ASSERT_EQ(op->Items(0).size(), 2u);
    EXPECT_EQ(Item(*op, 0).Entity(), cube->faces[0].get());
    EXPECT_EQ(Item(*op, 1).Entity(), cube->faces[1].get());
    EXPECT_NE(KxGetPickState(cube->faces[1].get(), nullptr), -1);
}

TEST_F(PickHits, ShiftClicksCycleThroughTheCandidatesInDepthOrder)
{
    PickOPER* op = Start({KxdbTypeFace}, 1);
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    std::vector<KxpickHIT> hits;
    hits.push_back(Hit(cube->faces[2].get(), 50, 60));
    hits.push_back(Hit(cube->faces[0].get(), 10, 20));
    hits.push_back(Hit(cube->faces[1].get(), 30, 40));
    ASSERT_TRUE(mgr.PickHits(std::move(hits), true));
    // Pending, marked, not yet handed over.
    EXPECT_TRUE(mgr.PendingP());
    EXPECT_TRUE(op->Items(0).empty());
    EXPECT_NE(KxGetPickState(cube->faces[0].get(), nullptr), -1);
    ASSERT_TRUE(mgr.CycleCandidate());
    EXPECT_EQ(KxGetPickState(cube->faces[0].get(), nullptr), -1);
    EXPECT_NE(KxGetPickState(cube->faces[1].get(), nullptr), -1);
    ASSERT_TRUE(mgr.CycleCandidate());
    ASSERT_TRUE(mgr.CycleCandidate()); // wraps to the nearest
    EXPECT_NE(KxGetPickState(cube->faces[0].get(), nullptr), -1);
    EXPECT_EQ(KxGetPickState(cube->faces[2].get(), nullptr), -1);
    // Releasing Shift hands the pending face over; the operation runs.
    mgr.KeyUp(kKxKeyShift);
    EXPECT_EQ(mgr.Current(), nullptr);
    EXPECT_EQ(KxGetDispState().pickedCount, 0);
}

TEST_F(PickHits, AShiftClickWithASingleCandidateSaysSo)
{
    Start({KxdbTypeFace}, 1);
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    std::vector<KxpickHIT> hits;
    hits.push_back(Hit(cube->faces[0].get(), 10, 20));
    ASSERT_TRUE(mgr.PickHits(std::move(hits), true));
    EXPECT_FALSE(mgr.CycleCandidate());
    EXPECT_EQ(Last(), "[情報]:直近の選択でのたった１つの要素。");
    EXPECT_TRUE(mgr.PendingP());
    // Cancelling drops the pending mark.
    mgr.Cancel(nullptr);
    EXPECT_EQ(KxGetPickState(cube->faces[0].get(), nullptr), -1);
}

TEST_F(PickHits, AnAreaPickWritesThreeLabelsAndAMarkForEachOfTheNextSeven)
{
    PickOPER* op = Start({KxdbTypePoint}, KxargMETHOD::kAnyCount);
    std::vector<KxpickHIT> hits;
    std::vector<KxdbTOPent*> points;
    for (int i = 0; i < 40; ++i) {
        auto* p = new KxdbTOPpt(i, 0, 0, &cube->model);
        points.push_back(p);
        hits.push_back(Hit(p, static_cast<uint32_t>(1000 - i), static_cast<uint32_t>(1000 - i)));
    }
    pane.lines.clear();
    KxGetViewParams().interactionFlags |= KxPICK_AREA;
    EXPECT_EQ(KxoperMANAGER::theManager().PickAreaHits(std::move(hits)), 40);
    ASSERT_EQ(op->Items(0).size(), 40u);
    ASSERT_FALSE(pane.lines.empty());
    const std::string line = pane.lines.front();
    const std::string labels = "[情報]:" + KxU16ToUtf8(points[0]->Label()) + ", " +
                               KxU16ToUtf8(points[1]->Label()) + ", " + KxU16ToUtf8(points[2]->Label());
    EXPECT_EQ(line, labels + " . . . . . . .");
    // Picked again: nothing new is taken.
    std::vector<KxpickHIT> again;
    again.push_back(Hit(points[5], 1, 1));
    EXPECT_EQ(KxoperMANAGER::theManager().PickAreaHits(std::move(again)), 0);
}

TEST_F(PickHits, AnAreaPickTakesEveryRecordOfAListLargerThanAClickBuffer)
{
    // More records than a 2048-word selection buffer holds (about 400 of 5 words).
    PickOPER* op = Start({KxdbTypePoint}, KxargMETHOD::kAnyCount);
    std::vector<KxpickHIT> hits;
    for (int i = 0; i < 600; ++i)
        hits.push_back(Hit(new KxdbTOPpt(i, 1, 0, &cube->model), 7, 7));
    EXPECT_EQ(KxoperMANAGER::theManager().PickAreaHits(std::move(hits)), 600);
    EXPECT_EQ(op->Items(0).size(), 600u);
    EXPECT_EQ(KxGetDispState().pickedCount, 600);
}

TEST_F(PickHits, AnUnselectClickGivesThePickedItemBack)
{
    PickOPER* op = Start({KxdbTypeFace}, 3);
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    auto hits = [&](KxdbENTITY* e) {
        std::vector<KxpickHIT> h;
        h.push_back(Hit(e, 10, 20));
        return h;
    };
    ASSERT_TRUE(mgr.PickHits(hits(cube->faces[0].get()), false));
    ASSERT_TRUE(mgr.PickHits(hits(cube->faces[1].get()), false));
    KxGetViewParams().interactionFlags =
        (KxGetViewParams().interactionFlags & ~uint32_t(KxPICK_SINGLE)) | KxPICK_UNSELECT;
    // Not picked: nothing happens.
    EXPECT_FALSE(mgr.UnpickHits(hits(cube->faces[2].get())));
    ASSERT_TRUE(mgr.UnpickHits(hits(cube->faces[0].get())));
    ASSERT_EQ(op->Items(0).size(), 1u);
    EXPECT_EQ(Item(*op, 0).Entity(), cube->faces[1].get());
    EXPECT_EQ(KxGetPickState(cube->faces[0].get(), nullptr), -1);
    ASSERT_TRUE(mgr.UnpickHits(hits(cube->faces[1].get())));
    // The last item gone, the view picks single again.
    EXPECT_TRUE(KxGetViewParams().interactionFlags & KxPICK_SINGLE);
    EXPECT_FALSE(KxGetViewParams().interactionFlags & KxPICK_UNSELECT);
}

// A mesh picked by one of its facets: the facet alone is marked (in the mesh's pick maps, not the
// mesh itself), the info line names it, and giving it back (an unselect click, or a cancel)
// takes the mark and the count away again.
TEST_F(PickHits, AFacetOfAMeshIsPickedAloneAndNamed)
{
    auto* mesh = new KxdbPOLYGON(&cube->model, u"mesh");
    KxrecFACETS r;
    const double tri[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0}, far[9] = {5, 0, 0, 6, 0, 0, 5, 1, 0};
    r.Store().AddFacet(tri, 3, nullptr);
    r.Store().AddFacet(far, 3, nullptr);
    mesh->SetRecords(r);
    for (const bool unselect : {true, false}) {
        SCOPED_TRACE(unselect ? "unselect click" : "cancel");
        KxoperMANAGER::Reset();
        KxoperMANAGER& mgr = KxoperMANAGER::theManager();
        PickOPER* op = Start({KxSEL_FACET}, 2);
        auto hits = [&] {
            std::vector<KxpickHIT> h;
            h.push_back(Hit(mesh, 10, 20, {}, 1));
            return h;
        };
        ASSERT_TRUE(mgr.PickHits(hits(), false));
        EXPECT_EQ(Last(), "[情報]:" + KxU16ToUtf8(mesh->Label()) + " Facet 1");
        const KxsubITEM facet{KxSubItemFacet, 1};
        EXPECT_EQ(Item(*op, 0).subIndex[0], KxSubItemFacet);
        EXPECT_EQ(Item(*op, 0).subIndex[1], 1);
        EXPECT_EQ(mesh->PickMaps().Find(facet, nullptr),
                  static_cast<KxpickMETHOD*>(op->CurrentMethod())->markNo);
        EXPECT_EQ(mesh->PickMaps().Find({KxSubItemFacet, 0}, nullptr), -1);
        EXPECT_EQ(KxGetPickState(mesh, nullptr), -1) << "the mesh itself stays unmarked";
        EXPECT_EQ(KxGetDispState().pickedCount, 1);
        if (unselect) {
            KxGetViewParams().interactionFlags =
                (KxGetViewParams().interactionFlags & ~uint32_t(KxPICK_SINGLE)) | KxPICK_UNSELECT;
            ASSERT_TRUE(mgr.UnpickHits(hits()));
            EXPECT_TRUE(op->Items(0).empty());
        } else {
            mgr.Cancel(nullptr);
        }
        EXPECT_EQ(mesh->PickMaps().Find(facet, nullptr), -1);
        EXPECT_TRUE(mesh->PickMaps().facets.Entries().empty());
        EXPECT_EQ(KxGetDispState().pickedCount, 0);
    }
}

} // namespace
