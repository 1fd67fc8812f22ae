// Entity drawing in an off-screen context: bodies from their tessellation, free curves and
// surfaces, points and meshes, with colours, blanking, pick marks, the model display list, the
// keeping protocol of a second context and selection-mode picking.
#include "display/tests/KxcubeFIXTURE.h"

#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/tests/KxbsplTestUtil.h"
#include "display/KxcosmeticGRAPHIC.h"
#include "display/KxentDRAW.h"
#include "display/KxmouseVIEW.h"
#include "display/KxviewPARAMS.h"
#include "display/KxviewSTACK.h"
#include "display/KxpickMARK.h"
#include "foundation/KxprogSINK.h"
#include "model/KxdbBREP.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbTYPES.h"
#include "model/KxdrawPATH.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxrecFACETS.h"

#include <algorithm>
#include <tuple>

#include <functional>
#include <string>

namespace
{

using kxtest::AddCubeFaces;
using kxtest::CubeCorners;
using kxtest::PolyBody;

// A cube from 0 to 8 seen from +z: the pixel (70, 70) lies on its front face, (30, 30) beside it.
constexpr int kOnCube = 70;
constexpr int kBeside = 30;

class EntDrawTest : public KxcubeTEST
{
  public:
    KxrPTR<Kxcolor> red, green;

  protected:
    void SetUp() override
    {
        KxcubeTEST::SetUp();
        if (HasFatalFailure())
            return;
        KxSetPickTypes({});
        red.reset(new Kxcolor(0.9f, 0.05f, 0.05f, 1.f));
        green.reset(new Kxcolor(0.05f, 0.9f, 0.05f, 1.f));
        KxGetDispItems().modelItems.AppendRef(new KxdrawWHOLEmodel(&cube->model));
        KxGetDispItems().modelPickItems.AppendRef(new KxdrawWHOLEmodel(&cube->model));
    }
    void TearDown() override
    {
        KxSetPickTypes({});
        KxcubeTEST::TearDown();
    }
    void Frame(uint32_t mode = kDispShaded)
    {
        KxGetDispState().flags = (KxGetDispState().flags & ~uint32_t(kDispModeMask)) | mode;
        KxRenderFrame();
        glFinish();
    }
    // The dominant channel of a pixel: 0 red, 1 green, 2 blue; -1 for the background.
    int Dominant(std::array<int, 3> px)
    {
        if (BackgroundP(px))
            return -1;
        int best = 0;
        for (int i = 1; i < 3; ++i)
            if (px[size_t(i)] > px[size_t(best)])
                best = i;
        return best;
    }
};

TEST_F(EntDrawTest, BodiesCurvesAndPointsDrawInTheirColours)
{
    struct Case {
        const char* name;
        std::function<void(EntDrawTest&)> setup;
        uint32_t mode;
        int x, y;
        int expected; // dominant channel, -1 background; with `not`, any drawn colour but that channel
        bool negate = false;
    };
    const Case cases[] = {
        {"shaded body in its colour", [](EntDrawTest& t) { t.cube->body->SetColor(t.red.get()); },
         kDispShaded, kOnCube, kOnCube, 0},
        {"beside the body the background", [](EntDrawTest& t) { t.cube->body->SetColor(t.red.get()); },
         kDispShaded, kBeside, kBeside, -1},
        {"a blanked body is not drawn",
         [](EntDrawTest& t) {
             t.cube->body->SetColor(t.red.get());
             t.cube->body->SetBlankFlag(true);
         },
         kDispShaded, kOnCube, kOnCube, -1},
        {"a face's own colour wins over the body's",
         [](EntDrawTest& t) {
             t.cube->body->SetColor(t.red.get());
             t.cube->faces[1]->SetColor(t.green.get()); // the face at z = 8
         },
         kDispShaded, kOnCube, kOnCube, 1},
        {"a picked body shows its pick colour",
         [](EntDrawTest& t) {
             t.cube->body->SetColor(t.green.get());
             KxMarkPicked(t.cube->body, nullptr, 1);
         },
         kDispShaded, kOnCube, kOnCube, 1, true},
        {"wire mode leaves the inside of a face empty",
         [](EntDrawTest& t) { t.cube->body->SetColor(t.red.get()); }, kDispWire, 61, 61, -1},
        {"shaded with edges draws the boundary edges",
         [](EntDrawTest& t) { t.cube->body->SetColor(t.red.get()); }, kDispShadedEdges, 50, kOnCube, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cube = std::make_unique<PolyBody>(CubeCorners(8.0));
        AddCubeFaces(*cube);
        KxClearDispItems();
        KxGetDispItems().modelItems.AppendRef(new KxdrawWHOLEmodel(&cube->model));
        c.setup(*this);
        Build(*cube->body);
        Frame(c.mode);
        // A line on a pixel boundary may light the column on either side.
        const std::array<int, 3> px = Pixel(c.x, c.y), left = Pixel(c.x - 1, c.y);
        if (c.negate) {
            auto other = [&](std::array<int, 3> p) { return Dominant(p) != -1 && Dominant(p) != c.expected; };
            EXPECT_TRUE(other(px) || other(left)) << px[0] << ' ' << px[1] << ' ' << px[2];
        } else {
            EXPECT_EQ(Dominant(px), c.expected) << px[0] << ' ' << px[1] << ' ' << px[2];
        }
        if (KxGetPickState(cube->body, nullptr) != -1)
            KxUnpick(cube->body);
    }
    EXPECT_EQ(KxGetDispState().pickedCount, 0);
}

TEST_F(EntDrawTest, AFreeCurveDrawsAndAFontDashesIt)
{
    cube->body->SetBlankFlag(true);
    const double a[3] = {-9, KxtestITEM::kMiddleRowY, 0}, b[3] = {9, KxtestITEM::kMiddleRowY, 0};
    KxrPTR<KxdbTOPbsplCRV> crv(new KxdbTOPbsplCRV(KxBsplLineSeg(a, b, 1, 3).get(), &cube->model));
    crv->SetColor(green.get());
    Build(*crv);
    ASSERT_NE(crv->DisplayList(), 0);
    Frame(kDispShaded);
    int lit = 0;
    for (int x = 5; x < 95; ++x)
        lit += Dominant(Pixel(x, kH / 2)) == 1;
    EXPECT_GT(lit, 85);
    // Font 2: dashes of 12 pixels on and 12 off.
    crv->SetLineFont(2);
    Frame(kDispShaded);
    int dashed = 0;
    for (int x = 5; x < 95; ++x)
        dashed += Dominant(Pixel(x, kH / 2)) == 1;
    EXPECT_GT(dashed, 25);
    EXPECT_LT(dashed, 70);
    // The hidden-line depth pass leaves curves out, the main pass draws them.
    crv->SetLineFont(1);
    KxGetDispState().flags |= kDispHiddenLine;
    Frame(kDispWire);
    KxGetDispState().flags &= ~uint32_t(kDispHiddenLine);
    EXPECT_EQ(Dominant(Pixel(50, kH / 2)), 1);
}

// A free cone seen along its axis draws shaded from its rim to its apex: the grid's triangles
// leave out only those along the collapsed apex side.
TEST_F(EntDrawTest, AFreeConeDrawsShadedUpToItsApex)
{
    cube->body->SetBlankFlag(true);
    const double s = std::sqrt(0.5);
    const double cx[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1}, cy[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
    const double cw[9] = {1, s, 1, s, 1, s, 1, s, 1};
    // Apex at (0, kMiddleRowY, 8), towards the viewer, rim of radius 6 at z = 2; u runs clockwise
    // seen from +z, so that Su x Sv faces the viewer.
    std::vector<double> net;
    for (double r : {0.0, 6.0})
        for (int i = 0; i < 9; ++i)
            net.insert(net.end(), {r * cx[i] * cw[i], (KxtestITEM::kMiddleRowY - r * cy[i]) * cw[i],
                                   (8.0 - r) * cw[i], cw[i]});
    KxrPTR<KxgeomBSPLsrf> cone(
        kxtest::MakeSrf(2, 1, {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4}, {0, 0, 1, 1}, net, false));
    cone->closedU = true;
    KxrPTR<KxdbTOPbsplSRF> srf(new KxdbTOPbsplSRF(cone.get(), &cube->model));
    srf->SetColor(green.get());
    Build(*srf);
    ASSERT_NE(srf->DisplayList(), 0);
    Frame(kDispShaded);
    // Every pixel within the rim, the apex too, in the surface's colour.
    for (int d : {0, 1, 3, 8, 15, 25})
        for (int sign : {-1, 1}) {
            EXPECT_EQ(Dominant(Pixel(50 + sign * d, kH / 2)), 1) << sign * d;
            EXPECT_EQ(Dominant(Pixel(50, kH / 2 + sign * d)), 1) << sign * d;
        }
    EXPECT_EQ(Dominant(Pixel(50 + 45, kH / 2)), -1);
}

TEST_F(EntDrawTest, TheModelDisplayListDrawsAndIsBypassedWhileSomethingIsPicked)
{
    cube->body->SetColor(red.get());
    Build(*cube->body);
    KxModelDisplayList(cube->model);
    ASSERT_NE(cube->model.DisplayList(), 0u);
    // The list froze red; a colour change shows only once the list is rebuilt, or while an
    // entity is picked and the model is drawn entity by entity.
    cube->body->SetColor(green.get());
    Frame();
    EXPECT_EQ(Dominant(Pixel(kOnCube, kOnCube)), 0);
    KxdbTOPpt* pt = new KxdbTOPpt(-5, -5, 0, &cube->model);
    KxMarkPicked(pt, nullptr, 2);
    EXPECT_EQ(KxGetDispState().pickedCount, 1);
    Frame();
    EXPECT_EQ(Dominant(Pixel(kOnCube, kOnCube)), 1);
    KxUnpick(pt);
    EXPECT_EQ(KxGetDispState().pickedCount, 0);
    KxModelDisplayList(cube->model);
    Frame();
    EXPECT_EQ(Dominant(Pixel(kOnCube, kOnCube)), 1);
}

// Adds up the amounts reported to the progress sink.
class ProgressCOUNT final : public KxprogSINK
{
  public:
    bool ActiveP() const override { return true; }
    void SetPhaseTotal(int64_t) override {}
    void AddProgress(double amount) override { total += amount; }
    void SetProgress(double) override {}
    void EndPhase() override {}
    void SetDisabled(bool) override {}
    bool DisabledP() const override { return false; }
    double total = 0;
};

TEST_F(EntDrawTest, BuildingABodysListsReportsAHundredAFaceAndOneAnEdge)
{
    ProgressCOUNT built;
    KxSetProgSink(&built);
    Build(*cube->body);
    KxSetProgSink(nullptr);
    EXPECT_DOUBLE_EQ(built.total, 6 * 100 + 12);
}

TEST_F(EntDrawTest, KeptListsAreMadeOnceInASecondContextAndRestored)
{
    Build(*cube->body);
    KxdbFACE* f = cube->faces[0].get();
    const uint32_t window = f->displayListBase;
    ASSERT_NE(window, 0u);
    Build(*cube->body, true);
    const uint32_t second = f->displayListBase;
    EXPECT_NE(second, window);
    Build(*cube->body, true);
    EXPECT_EQ(f->displayListBase, second);
    KxRestoreModelDisplay(cube->model);
    EXPECT_EQ(f->displayListBase, window);
    EXPECT_TRUE(KxAttriFind(f->Attributes(), "DisLst").AbsentP());
}

TEST_F(EntDrawTest, SelectionPickingNamesTheBodyItsFacesAndItsEdges)
{
    Build(*cube->body);
    Frame();
    struct Case {
        std::vector<int32_t> types;
        uint32_t interaction;
        int32_t expectedType; // 0: no hit
    };
    const Case cases[] = {
        {{11, 0}, 0, KxdbTypeBody},
        {{22, 0}, 0, KxdbTypeFace},
        {{28, 0}, 0, KxdbTypeBody},
        {{1, 0}, 0, 0},
        {{}, 0, 0},
        {{}, KxCONTEXT_PICK, KxdbTypeFace},
        {{23, 0}, 0, 0}, // no edge under the middle of a face
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.types) + " " + std::to_string(c.interaction));
        KxSetPickTypes(c.types);
        KxGetViewParams().interactionFlags = c.interaction;
        const std::vector<KxpickHIT> hits = KxSelectPick(kOnCube, kH - 1 - kOnCube, 5);
        if (c.expectedType == 0) {
            EXPECT_TRUE(hits.empty());
            continue;
        }
        ASSERT_FALSE(hits.empty());
        EXPECT_EQ(hits[0].top, cube->body);
        EXPECT_EQ(hits[0].entity->TypeCode(), c.expectedType);
        if (c.expectedType == KxdbTypeFace) // the nearest face is the front one
            EXPECT_EQ(hits[0].entity, cube->faces[1].get());
    }
    // An edge is picked where the pick box covers one.
    KxSetPickTypes(std::vector<int32_t>{23, 0});
    KxGetViewParams().interactionFlags = 0;
    const std::vector<KxpickHIT> hits = KxSelectPick(kOnCube, kH - 1 - 90, 5);
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits[0].entity->TypeCode(), KxdbTypeEdge);
}

TEST_F(EntDrawTest, AnEntityHighlightShowsOverTheModelInPickColourFourUntilRemoved)
{
    cube->body->SetColor(green.get());
    Build(*cube->body);
    const std::array<int, 3> plain = (Frame(), Pixel(kOnCube, kOnCube));
    ASSERT_EQ(Dominant(plain), 1);
    KxdrawPATH none;
    for (int32_t visibleOnly : {1, 0}) {
        SCOPED_TRACE(visibleOnly);
        KxAppendCosmetic(new KxcosmeticENT(cube->faces[1].get(), &none, visibleOnly));
        KxAppendCosmetic(new KxcosmeticPOINT(std::array<double, 3>{-5, -5, 0}.data()));
        Frame();
        // Filled: the face in the highlight colour; outline: the face keeps its colour.
        EXPECT_EQ(Pixel(kOnCube, kOnCube) != plain, visibleOnly == 1);
        KxRemoveCosmeticEnt(cube->faces[1].get(), &none);
        ASSERT_EQ(KxGetDispItems().cosmetics->Count(), 1); // the point stays
        KxRemoveCosmeticEnt(nullptr, nullptr);
        EXPECT_EQ(KxGetDispItems().cosmetics->Count(), 1);
        KxGetDispItems().cosmetics->RemoveAt(0);
        Frame();
        EXPECT_EQ(Pixel(kOnCube, kOnCube), plain);
    }
}

TEST_F(EntDrawTest, AZoomWindowCentresAndSizesTheViewOnTheRectangleAtTheDepthBelowIt)
{
    Build(*cube->body);
    KxViewStackOp(3);
    const KxviewMATRIX before = KxGetViewState().modelView;
    // Too narrow a rectangle is refused and changes nothing, nor stores the view.
    EXPECT_FALSE(KxZoomWindow(55, 15, 58, 45));
    EXPECT_FLOAT_EQ(KxGetViewParams().viewSize, 10.f);
    // Nothing below the rectangle: no zoom.
    EXPECT_FALSE(KxZoomWindow(2, 60, 40, 98));
    EXPECT_FLOAT_EQ(KxGetViewParams().viewSize, 10.f);
    EXPECT_EQ(KxViewStackCount(), 0);
    // The rectangle from (1, 7) to (7, 1) in view units over the cube's front face at z = 8.
    ASSERT_TRUE(KxZoomWindow(55, 15, 85, 45));
    EXPECT_NEAR(KxGetViewParams().viewSize, 3.0, 1e-5);
    const double* m = KxGetViewState().modelView.m;
    EXPECT_NEAR(m[12], -4.0, 1e-6);
    EXPECT_NEAR(m[13], -4.0, 1e-6);
    EXPECT_NEAR(m[14], -8.0, 1e-3);
    // The view before the zoom was stored first and is taken back whole.
    EXPECT_EQ(KxViewStackCount(), 1);
    KxViewStackOp(2);
    EXPECT_EQ(KxViewStackCount(), 0);
    EXPECT_FLOAT_EQ(KxGetViewParams().viewSize, 10.f);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(KxGetViewState().modelView.m[i], before.m[i], 1e-12) << i;
    KxGetViewState().modelView = KxviewMATRIX();
}

TEST(KxRubberBand, TheColourStandsOutFromTheBackground)
{
    // Dark components get their high bits flipped, light ones keep them; the low bits are set.
    EXPECT_EQ(KxRubberBandByte(0.f), 0xFF);
    EXPECT_EQ(KxRubberBandByte(1.f), 0xFF);
    EXPECT_EQ(KxRubberBandByte(0.2f), (51 ^ 0xF0) | 0x0F);
    EXPECT_EQ(KxRubberBandByte(0.6f), (153 & 0xF0) | 0x0F);
}

TEST_F(EntDrawTest, AnAssemblyDrawsItsMembersAtItsPlacementAndPicksThemWithTheirPath)
{
    cube->body->SetColor(red.get());
    Build(*cube->body);
    KxrPTR<KxdbINSTgroup> group(new KxdbINSTgroup(cube->model.NameTable(), nullptr));
    group->AddEnt(cube->body);
    KxrPTR<KxdbINSTANCE> inst(new KxdbINSTANCE(group.get(), &cube->model, nullptr));
    inst->SetXform(std::make_unique<KxviewMATRIX>(-12.0, -12.0, 0.0));
    inst->SetColor(green.get());
    Frame();
    // The part at its own place in its colour, the occurrence moved and in the assembly's colour
    // (a part's own colour wins over the inherited one).
    EXPECT_EQ(Dominant(Pixel(kOnCube, kOnCube)), 0);
    EXPECT_EQ(Dominant(Pixel(kOnCube - 60, kOnCube - 60)), 0);
    cube->body->SetColor(KxGetColorTable().DefaultEntityColor());
    Frame();
    EXPECT_EQ(Dominant(Pixel(kOnCube - 60, kOnCube - 60)), 1);
    KxSetPickTypes(std::vector<int32_t>{11, 0});
    const std::vector<KxpickHIT> hits = KxSelectPick(kOnCube - 60, kH - 1 - (kOnCube - 60), 5);
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits[0].entity, cube->body);
    ASSERT_EQ(hits[0].path->Count(), 1);
    EXPECT_EQ((*hits[0].path)[0], inst.get());
    // Blanking the occurrence hides only it.
    KxEnsurePathList(cube->body, KxAttrBlankPath)->Append(std::make_unique<KxdrawPATH>(hits[0].path.get()));
    Frame();
    EXPECT_EQ(Dominant(Pixel(kOnCube - 60, kOnCube - 60)), -1);
    EXPECT_NE(Dominant(Pixel(kOnCube, kOnCube)), -1);
}

TEST_F(EntDrawTest, HiddenLineModeHidesWhatLiesBehindFacesAndTranslucentBodiesBlend)
{
    cube->body->SetColor(red.get());
    Build(*cube->body);
    // A curve behind the cube, across the middle row.
    const double a[3] = {-9, KxtestITEM::kMiddleRowY, -5}, b[3] = {9, KxtestITEM::kMiddleRowY, -5};
    KxrPTR<KxdbTOPbsplCRV> crv(new KxdbTOPbsplCRV(KxBsplLineSeg(a, b, 1, 3).get(), &cube->model));
    crv->SetColor(green.get());
    Build(*crv);
    const int behind = 70, beside = 30; // columns of the middle row behind the cube and beside it
    Frame(kDispWire);
    EXPECT_EQ(Dominant(Pixel(behind, kH / 2)), 1);
    KxGetDispState().flags |= kDispHiddenLine;
    Frame(kDispWire);
    EXPECT_EQ(Dominant(Pixel(behind, kH / 2)), -1);
    EXPECT_EQ(Dominant(Pixel(beside, kH / 2)), 1);
    KxGetDispState().flags &= ~uint32_t(kDispHiddenLine);
    crv->SetBlankFlag(true);

    // Half transparent: the pixel lies between the colour and the background.
    KxrPTR<Kxcolor> glass(new Kxcolor(0.9f, 0.05f, 0.05f, 0.5f));
    ASSERT_TRUE(KxGetDispState().TranslucentP());
    const std::array<int, 3> opaque = (Frame(), Pixel(kOnCube, kOnCube));
    cube->body->SetColor(glass.get());
    Frame();
    const std::array<int, 3> blended = Pixel(kOnCube, kOnCube);
    EXPECT_LT(blended[0], opaque[0]);
    EXPECT_GT(blended[0], 0);
    EXPECT_GT(blended[2], opaque[2]); // some of the blue background shows through
    cube->body->SetColor(red.get());
}

TEST_F(EntDrawTest, AMeshDrawsShadedInItsColourAndPicksItsFacets)
{
    cube->body->SetBlankFlag(true);
    KxrPTR<KxdbPOLYGON> mesh(new KxdbPOLYGON(&cube->model, nullptr));
    KxrecFACETS recs;
    const double up[3] = {0, 0, 1};
    const double t0[9] = {-8, -8, 0, 8, -8, 0, 8, 8, 0}, t1[9] = {-8, -8, 0, 8, 8, 0, -8, 8, 0};
    recs.Store().AddFacet(t0, 3, up);
    recs.Store().AddFacet(t1, 3, up);
    mesh->SetRecords(recs);
    mesh->SetColor(green.get());
    Build(*mesh);
    ASSERT_NE(mesh->DisplayListBase(), 0);
    Frame(kDispShaded);
    EXPECT_EQ(Dominant(Pixel(kOnCube, 40)), 1); // below the diagonal: the first facet
    KxSetPickTypes(std::vector<int32_t>{31, 0});
    for (const auto& [x, y, facet] : {std::tuple{70, 40, 0}, std::tuple{40, 70, 1}}) {
        const std::vector<KxpickHIT> hits = KxSelectPick(x, kH - 1 - y, 3);
        ASSERT_FALSE(hits.empty());
        EXPECT_EQ(hits[0].entity, mesh.get());
        EXPECT_EQ(hits[0].sub, facet);
    }
}

TEST_F(EntDrawTest, APointsHighlightIsDrawnInTheHighlightColourNotItsOwn)
{
    cube->body->SetBlankFlag(true);
    KxrPTR<KxdbTOPpt> pt(new KxdbTOPpt(0.0, KxtestITEM::kMiddleRowY, 0.0, &cube->model));
    pt->SetColor(green.get());
    Frame();
    const std::array<int, 3> own = Pixel(kW / 2 - 1, kH / 2);
    EXPECT_EQ(Dominant(own), 1);
    KxdrawPATH none;
    KxAppendCosmetic(new KxcosmeticENT(pt.get(), &none, 0));
    Frame();
    const std::array<int, 3> lit = Pixel(kW / 2 - 1, kH / 2);
    EXPECT_NE(lit, own);
    const Kxcolor* mark = KxPaletteColor(4);
    ASSERT_NE(mark, nullptr);
    // Drawn unlit in the highlight colour: the strongest channel of that colour is the strongest here.
    const int strongest = int(std::max_element(mark->rgba, mark->rgba + 3) - mark->rgba);
    EXPECT_EQ(Dominant(lit), strongest) << lit[0] << ' ' << lit[1] << ' ' << lit[2];
}

} // namespace

namespace
{

// A plate with a square hole in front of the view, drawn through its face triangulation (flat:
// traced cells only; bulging: whole cells inside too): the hole stays empty and picks nothing,
// the plate around it shows and picks its face.
TEST_F(EntDrawTest, APlateWithAHoleShowsAndPicksItsFaceButNotTheHole)
{
    for (const double bump : {0.0, 0.5}) {
        SCOPED_TRACE(bump);
        // Pixel 50 + 5 x lies over x: pixel 60 over the hole's middle, 70 and 80 over the plate.
        PolyBody plate(
            {{0, 0, 8}, {8, 0, 8}, {8, 8, 8}, {0, 8, 8}, {1, 1, 8}, {3, 1, 8}, {3, 3, 8}, {1, 3, 8}});
        plate.Face({0, 1, 2, 3}, {{4, 7, 6, 5}}, false, bump);
        KxClearDispItems();
        KxGetDispItems().modelItems.AppendRef(new KxdrawWHOLEmodel(&plate.model));
        KxGetDispItems().modelPickItems.AppendRef(new KxdrawWHOLEmodel(&plate.model));
        Build(*plate.body);
        Frame();
        EXPECT_TRUE(BackgroundP(Pixel(60, 60)));
        KxSetPickTypes(std::vector<int32_t>{22, 0});
        EXPECT_TRUE(KxSelectPick(60, kH - 1 - 60, 3).empty());
        for (const auto& [x, y] :
             {std::pair{70, 70}, std::pair{60, 80}, std::pair{80, 55}, std::pair{52, 52}}) {
            SCOPED_TRACE(std::to_string(x) + " " + std::to_string(y));
            EXPECT_FALSE(BackgroundP(Pixel(x, y)));
            const std::vector<KxpickHIT> hits = KxSelectPick(x, kH - 1 - y, 3);
            ASSERT_FALSE(hits.empty());
            EXPECT_EQ(hits[0].entity, plate.faces[0].get());
        }
    }
    KxClearDispItems();
}

// While vertices are picked a body names its corners: a click near a projected corner takes the
// nearest vertex (the front one of two on the same pixel), also through an assembly with the
// occurrence's path; faces and edges stay named beside them when their types are picked too.
TEST_F(EntDrawTest, AVertexPickNamesTheBodysCornersAlsoThroughAnOccurrence)
{
    Build(*cube->body);
    KxrPTR<KxdbINSTgroup> group(new KxdbINSTgroup(cube->model.NameTable(), nullptr));
    group->AddEnt(cube->body);
    KxrPTR<KxdbINSTANCE> inst(new KxdbINSTANCE(group.get(), &cube->model, nullptr));
    inst->SetXform(std::make_unique<KxviewMATRIX>(-12.0, -12.0, 0.0));
    Frame();
    struct Case {
        std::vector<int32_t> types;
        int x, y;             // window pixel from the bottom left
        int32_t type;         // type of the nearest hit; 0 none
        double point[3];      // the vertex in the part's coordinates
        bool throughInstance; // hit along the occurrence
    };
    const Case cases[] = {
        {{26, 0}, 90, 90, KxdbTypeVertex, {8, 8, 8}, false},
        {{3, 26, 0}, 50, 90, KxdbTypeVertex, {0, 8, 8}, false},
        {{26, 0}, 30, 30, KxdbTypeVertex, {8, 8, 8}, true}, // the occurrence moved by (-12, -12)
        {{26, 0}, 70, 70, 0, {}, false},                    // inside a face: no corner
        {{3, 0}, 90, 90, 0, {}, false},                     // points only: the body is not drawn
        {{11, 0}, 90, 90, KxdbTypeBody, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.types) + " " + std::to_string(c.x) + "," + std::to_string(c.y));
        KxSetPickTypes(c.types);
        const std::vector<KxpickHIT> hits = KxSelectPick(c.x, kH - 1 - c.y, 5);
        if (c.type == 0) {
            EXPECT_TRUE(hits.empty());
            continue;
        }
        ASSERT_FALSE(hits.empty());
        EXPECT_EQ(hits[0].top, cube->body);
        ASSERT_EQ(hits[0].entity->TypeCode(), c.type);
        EXPECT_EQ(hits[0].path->Count(), c.throughInstance ? 1 : 0);
        if (c.type != KxdbTypeVertex)
            continue;
        const double* p = static_cast<const KxdbVERTEX*>(hits[0].entity)->Point();
        EXPECT_EQ(std::vector<double>(p, p + 3), std::vector<double>(c.point, c.point + 3));
    }
    // Edges and vertices together: both are named at a corner.
    KxSetPickTypes(std::vector<int32_t>{23, 26, 0});
    const std::vector<KxpickHIT> hits = KxSelectPick(90, kH - 1 - 90, 5);
    const auto count = [&](int32_t type) {
        return std::count_if(hits.begin(), hits.end(),
                             [&](const KxpickHIT& h) { return h.entity->TypeCode() == type; });
    };
    EXPECT_GE(count(KxdbTypeVertex), 2);
    EXPECT_GE(count(KxdbTypeEdge), 3);
}

// The view's clip plane keeps the half-space x >= 4 of the cube: drawn and picked only there,
// and all of it again when the clip is off.
TEST_F(EntDrawTest, TheViewsClipPlaneHidesAndUnpicksTheClippedHalf)
{
    Build(*cube->body);
    KxviewPARAMS& p = KxGetViewParams();
    const double plane[4] = {1, 0, 0, -4};
    std::copy(plane, plane + 4, p.clipPlane);
    KxSetPickTypes(std::vector<int32_t>{11, 0});
    for (const uint8_t on : {1, 0}) {
        SCOPED_TRACE(int(on));
        p.clipOn = on;
        Frame();
        EXPECT_EQ(BackgroundP(Pixel(60, 60)), on == 1); // x = 2
        EXPECT_FALSE(BackgroundP(Pixel(80, 60)));       // x = 6
        EXPECT_EQ(KxSelectPick(60, kH - 1 - 60, 3).empty(), on == 1);
        EXPECT_FALSE(KxSelectPick(80, kH - 1 - 60, 3).empty());
    }
    p.clipOn = 0;
}

} // namespace
