/*
 * Checks the global arrays of drawable items and what is computed from them: lookup and removal by
 * kind, the reset to a single whole-model item, the box and size of the view, the fill flag and
 * the order of a pick pass. Small stand-alone items with a fixed box or a text log take the place
 * of real geometry. The arrays and the flag word outlive a test, so the fixture restores them
 * before and after each one.
 */
#include "display/KxdispITEMS.h"

#include <gtest/gtest.h>

#include "display/KxcosmeticGRAPHIC.h"
#include "display/KxframeRENDER.h"
#include "display/KxviewPARAMS.h"
#include "foundation/KxgeomBOX.h"
#include "model/KxdbMODEL.h"
#include "model/KxdispSTATE.h"

#include <string>

namespace
{

// An item with a fixed box (or none).
class BoxITEM : public KxdrawITEM
{
  public:
    BoxITEM(int32_t kind, KxgeomBOX b = KxgeomBOX(3)) : KxdrawITEM(kind), box(b) {}
    // An empty box must add nothing, since its min and max are not real corners and would spoil
    // the extents gathered in out.
    void AddBox(KxgeomBOX& out) override
    {
        if (box.EmptyP())
            return;
        out.AddPt(box.min);
        out.AddPt(box.max);
    }
    KxgeomBOX box;
};

KxgeomBOX Box(double x0, double y0, double z0, double x1, double y1, double z1)
{
    KxgeomBOX b(3);
    const double a[3] = {x0, y0, z0}, c[3] = {x1, y1, z1};
    b.AddPt(a);
    b.AddPt(c);
    return b;
}

class DispItemsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        KxClearDispItems();
        KxGetDispState().flags = kDispInitialFlags;
    }
    void TearDown() override
    {
        KxClearDispItems();
        KxGetDispState().flags = kDispInitialFlags;
        // Tests point the holder at a model on their own stack, which is gone by now, so the
        // pointer must not remain.
        KxGetModelHolder().model = nullptr;
    }
};

TEST_F(DispItemsTest, InitialFlagWord)
{
    EXPECT_EQ(KxdispSTATE{}.flags, 0x5012u);
    EXPECT_EQ(KxGetDispItems().context, 1);
}

TEST_F(DispItemsTest, FindAndRemoveTakeTheLastOfAKind)
{
    KxdispITEMS& d = KxGetDispItems();
    auto* first = new BoxITEM(kDrawClipPlane);
    auto* other = new BoxITEM(kDrawStitch);
    auto* second = new BoxITEM(kDrawClipPlane);
    d.displayItems.AppendRef(first);
    d.displayItems.AppendRef(other);
    d.displayItems.AppendRef(second);
    EXPECT_EQ(d.FindItem(kDrawClipPlane), second);
    EXPECT_EQ(d.FindItem(kDrawSectionCurves), nullptr);
    EXPECT_EQ(d.FindPickItem(kDrawClipPlane), nullptr);
    EXPECT_TRUE(d.RemoveItem(kDrawClipPlane));
    // Only the later clip plane went. The earlier one is found next, and the stitch item has moved
    // up to index 1.
    EXPECT_EQ(d.FindItem(kDrawClipPlane), first);
    EXPECT_EQ(d.displayItems.Count(), 2);
    EXPECT_EQ(d.displayItems[1], other);
    // This variant works on the pick items, so it fails although a clip plane is still among the
    // display items.
    EXPECT_FALSE(d.RemoveItem2(kDrawClipPlane));
    d.pickItems.AppendRef(new BoxITEM(kDrawVertexPick));
    EXPECT_TRUE(d.RemoveItem2(kDrawVertexPick));
    EXPECT_TRUE(d.pickItems.EmptyP());
}

TEST_F(DispItemsTest, ResetLeavesOneWholeModelItemInEachModelArray)
{
    KxdbMODEL model;
    KxGetModelHolder().model = &model;
    KxdispITEMS& d = KxGetDispItems();
    for (int i = 0; i < 3; ++i) {
        d.modelItems.AppendRef(new BoxITEM(kDrawDrawing));
        d.modelPickItems.AppendRef(new BoxITEM(kDrawDrawing));
    }
    d.displayItems.AppendRef(new BoxITEM(kDrawClipPlane));
    const double p[3] = {0, 0, 0};
    KxAppendCosmetic(new KxcosmeticPOINT(p));
    // Context and flag are moved off their reset values first, so that the checks below can only
    // pass if the reset restores them.
    d.context = kContextDrawing;
    KxGetDispState().flags |= kDispScreenRotate;

    KxResetDrawItems();
    EXPECT_EQ(d.context, kContextModel);
    EXPECT_FALSE(KxGetDispState().flags & kDispScreenRotate);
    ASSERT_EQ(d.modelItems.Count(), 1);
    ASSERT_EQ(d.modelPickItems.Count(), 1);
    EXPECT_EQ(d.modelItems[0]->Kind(), kDrawWholeModel);
    EXPECT_EQ(static_cast<KxdrawWHOLEmodel*>(d.modelPickItems[0])->Model(), &model);
    EXPECT_EQ(d.cosmetics->Count(), 0);
    // The clip plane survives: a reset empties the cosmetics and replaces the model items but
    // leaves the display items alone.
    EXPECT_EQ(d.displayItems.Count(), 1);
}

TEST_F(DispItemsTest, ViewBoxPadsThinAndEmptyExtents)
{
    struct CASE {
        const char* name;
        KxgeomBOX items;
        uint32_t triad;
        KxgeomBOX expected;
    };
    // A flat side is padded by the largest extent: z = 2 with a width of 10 becomes -8 to 12. A
    // single point has no extent and is padded by 1. The triad at the origin pulls the box out to
    // -1.68 and also gives z a thickness, so no flat padding follows.
    const CASE cases[] = {
        {"empty", KxgeomBOX(3), 0, Box(-1, -1, -1, 1, 1, 1)},
        {"point", Box(5, 5, 5, 5, 5, 5), 0, Box(4, 4, 4, 6, 6, 6)},
        {"flat", Box(0, 0, 2, 10, 4, 2), 0, Box(0, 0, -8, 10, 4, 12)},
        {"triad at origin", Box(100, 100, 0, 110, 120, 0), kDispTriadOrigin,
         Box(-1.68, -1.68, -1.68, 110, 120, 1.68)},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KxClearDispItems();
        KxGetDispState().flags = (kDispInitialFlags & ~uint32_t(kDispTriadCorner)) | c.triad;
        KxGetDispItems().modelItems.AppendRef(new BoxITEM(kDrawWholeModel, c.items));
        KxGetDispItems().displayItems.AppendRef(new BoxITEM(kDrawClipPlane)); // no extents: passed over
        KxgeomBOX box(3);
        KxViewBox(KxGetViewParams(), box);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(box.min[k], c.expected.min[k], 1e-12) << k;
            EXPECT_NEAR(box.max[k], c.expected.max[k], 1e-12) << k;
        }
    }
}

TEST_F(DispItemsTest, FitAndDepthOfAnEmptyModel)
{
    KxviewPARAMS p;
    KxFitView(p);
    EXPECT_FLOAT_EQ(p.viewSize, 1.2f);
    EXPECT_FLOAT_EQ(p.viewDepth, -8.f);
    KxdbMODEL model;
    KxGetModelHolder().model = &model;
    KxViewDepthFromExtents(p);
    EXPECT_FLOAT_EQ(p.viewDepth, -8.f);
    // A box without extent gives a tiny positive view size and not zero.
    KxSetViewSizeFromBox(p, Box(1, 1, 1, 1, 1, 1));
    EXPECT_FLOAT_EQ(p.viewSize, 1e-10f);
}

TEST_F(DispItemsTest, FillFlagFollowsTheMode)
{
    const struct {
        uint32_t mode;
        bool lines;
    } cases[] = {{kDispWire, true}, {kDispBoundary, true}, {kDispShaded, false}, {kDispShadedEdges, false}};
    for (const auto& c : cases) {
        // The flag starts as the opposite of the expected value, so each case fails unless the
        // update really changes it.
        KxGetDispState().flags = (c.lines ? 0u : uint32_t(kDispLines)) | c.mode;
        KxUpdateFillFlag();
        EXPECT_EQ((KxGetDispState().flags & kDispLines) != 0, c.lines) << c.mode;
    }
}

// An item that notes which of its pick forms a pick pass drew.
class PickFormITEM : public KxdrawITEM
{
  public:
    explicit PickFormITEM(std::string& log) : KxdrawITEM(kDrawVertexPick), log(log) {}
    void DrawForPick(KxbasicARRAY<KxdbTOPent*>&) override { log += "plain "; }
    void DrawForPickHighlighted(KxbasicARRAY<KxdbTOPent*>&) override { log += "highlighted "; }
    // Held by reference, so the string must stay alive for as long as the item can be drawn.
    std::string& log;
};

// The pick pass draws the pick items of both arrays, last first, each in the form its highlight
// flag chooses; the display items are not drawn for picking.
TEST_F(DispItemsTest, APickPassDrawsAHighlightedItemInItsHighlightedForm)
{
    std::string log;
    KxdispITEMS& d = KxGetDispItems();
    // No model item may take part in the pass, so that the log comes from the items added here.
    d.modelPickItems.ReleaseAll();
    auto* first = new PickFormITEM(log);
    auto* second = new PickFormITEM(log);
    d.pickItems.AppendRef(first);
    d.pickItems.AppendRef(second);
    d.displayItems.AppendRef(new PickFormITEM(log));
    second->highlight = 1;
    KxbasicARRAY<KxdbTOPent*> table(8);
    KxDrawAllForPick(table);
    // The second item was appended last and so comes first. A third word would mean that the
    // display item had been drawn too.
    EXPECT_EQ(log, "highlighted plain ");
    log.clear();
    second->highlight = 0;
    KxDrawAllForPick(table);
    EXPECT_EQ(log, "plain plain ");
}

} // namespace
