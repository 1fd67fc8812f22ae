/*
 * Checks how the model owns and serves its entities: unit changes, walks, searches, releasing,
 * deleting, layers, boxes and display lists. Many cases start from SharedAssembly, one group
 * placed by two instances, where work done per entity and work done per occurrence give different
 * numbers. An entity made with a model takes the next table slot, from slot 1 on; one made with a
 * null model is reached through a group or a list. Tests that redirect a global object to a local
 * one put it back before the local one goes.
 */
#include "model/KxdbMODEL.h"
#include "model/KxdbFREEgeom.h"

#include "model/Kxcolor.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxmodelLINK.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdispDRAWER.h"
#include "model/Kxlayer.h"
#include "model/tests/KxtestENTITY.h"

#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <string>
#include <vector>

namespace
{

KxlenUNIT Mm()
{
    return KxlenUNIT(KxlenUNIT::kMilli, KxlenUNIT::kMeters);
}
KxlenUNIT M()
{
    return KxlenUNIT(KxlenUNIT::kNoPrefix, KxlenUNIT::kMeters);
}

// A part shared by two top-level assemblies of one group.
struct SharedAssembly {
    KxdbMODEL model;
    KxtestPOINT* part;
    KxtestPOINT* part2;
    KxdbINSTgroup* group;
    KxdbINSTANCE* a;
    KxdbINSTANCE* b;

    SharedAssembly()
    {
        // The group holds the parts and both instances place the group, so each part exists once
        // but occurs twice. The parts are made without a model and have no table slot. A shifts by
        // 100 in x: part occurs at x = 110 under A and at x = 10 under B.
        group = new KxdbINSTgroup(model.NameTable(), nullptr);
        part = new KxtestPOINT(nullptr, 10, 20, 30, KxdbTypeBody);
        part2 = new KxtestPOINT(nullptr, 1, 1, 1, KxdbTypeBody);
        group->AddEnt(part);
        group->AddEnt(part2);
        a = new KxdbINSTANCE(group, &model, u"A");
        b = new KxdbINSTANCE(group, &model, u"B");
        a->SetXform(std::make_unique<KxviewMATRIX>(100.0, 0.0, 0.0));
    }
};

TEST(KxdbMODEL, ChangeUnitScalesSharedEntitiesOnce)
{
    SharedAssembly s;
    auto* free = new KxtestPOINT(&s.model, 1000, 0, 0);
    EXPECT_DOUBLE_EQ(s.model.ChangeUnit(Mm()), 1.0); // first unit is only copied
    EXPECT_DOUBLE_EQ(free->p[0], 1000);

    // One millimetre is 0.001 m, so the x of part goes from 10 to 0.01. Both instances lead to
    // part, and a second scaling through B would leave 0.00001. The translation of A is a length
    // as well and goes from 100 to 0.1.
    EXPECT_DOUBLE_EQ(s.model.ChangeUnit(M()), 0.001);
    EXPECT_DOUBLE_EQ(free->p[0], 1.0);
    EXPECT_DOUBLE_EQ(s.part->p[0], 0.01);
    EXPECT_EQ(s.part->transforms, 1);
    EXPECT_DOUBLE_EQ(s.a->Xform()->m[12], 0.1);
    EXPECT_EQ(s.model.Unit(), M());
    // Marks are gone after the pass.
    EXPECT_FALSE(s.part->XformedP());
    EXPECT_FALSE(s.a->XformedP());
    EXPECT_FALSE(free->XformedP());
}

TEST(KxdbMODEL, ChangeUnitNearOneChangesNothing)
{
    KxdbMODEL model;
    auto* e = new KxtestPOINT(&model, 5, 0, 0);
    model.ChangeUnit(Mm());
    EXPECT_DOUBLE_EQ(model.ChangeUnit(Mm()), 1.0);
    EXPECT_DOUBLE_EQ(model.ChangeUnit(KxlenUNIT()), 1.0); // undetermined unit
    EXPECT_EQ(model.Unit(), Mm());
    EXPECT_EQ(e->transforms, 0);
}

TEST(KxdbMODEL, SetUnitGivesTheFactorAndKeepsTheUnit)
{
    KxdbMODEL model;
    EXPECT_DOUBLE_EQ(model.SetUnit(Mm()), 1.0);
    // The factor runs the other way from ChangeUnit: one metre is 1000 of the stored millimetres,
    // where ChangeUnit(M()) gives 0.001. The stored unit stays as the first call set it.
    EXPECT_DOUBLE_EQ(model.SetUnit(M()), 1000.0);
    EXPECT_EQ(model.Unit(), Mm());
}

TEST(KxdbMODEL, PlainWalkYieldsTopLevelEntitiesOnly)
{
    SharedAssembly s;
    auto* free = new KxtestPOINT(&s.model);
    std::vector<KxdbTOPent*> seen;
    KxdbMODELiter it(s.model);
    while (KxdbTOPent* e = it.Next())
        seen.push_back(e);
    EXPECT_EQ(seen, (std::vector<KxdbTOPent*>{s.a, s.b, free}));
    EXPECT_EQ(it.Next(), nullptr);
}

TEST(KxdbMODEL, FilteredWalkReturnsMembersBeforeTheirAssembly)
{
    SharedAssembly s;
    auto any = [](const KxdbTOPent*) { return true; };
    std::vector<KxdbTOPent*> seen;
    std::vector<int32_t> depth;
    KxdbMODELiter it(s.model, any);
    while (KxdbTOPent* e = it.Next()) {
        seen.push_back(e);
        // The path lists the instances above the entity just returned, not the entity itself, so a
        // member has depth 1 and a or b has depth 0. It follows the walk and is read before Next
        // moves on.
        depth.push_back(it.Path().Count());
    }
    EXPECT_EQ(seen, (std::vector<KxdbTOPent*>{s.part, s.part2, s.a, s.part, s.part2, s.b}));
    EXPECT_EQ(depth, (std::vector<int32_t>{1, 1, 0, 1, 1, 0}));

    // A filter that rejects assemblies still descends into them.
    std::vector<KxdbTOPent*> leaves;
    KxdbMODELiter it2(s.model, &KxdbTOPent::SurfaceLeafP);
    while (KxdbTOPent* e = it2.Next())
        leaves.push_back(e);
    EXPECT_EQ(leaves.size(), 4u);
}

TEST(KxdbMODEL, WalkSurvivesAnAssemblyThatContainsItself)
{
    KxdbMODEL model;
    auto* g = new KxdbINSTgroup(model.NameTable(), nullptr);
    auto* a = new KxdbINSTANCE(g, &model, nullptr);
    // g contains inner, which places g again, so an unguarded descent would not end. The handle
    // keeps inner alive until its group is cleared below.
    KxrPTR<KxdbINSTANCE> inner(new KxdbINSTANCE(g, nullptr, nullptr));
    g->AddEnt(inner.get());
    int n = 0;
    KxdbMODELiter it(model, [](const KxdbTOPent*) { return true; });
    // The bound of 100 turns an endless walk into a failed test instead of a hang.
    while (it.Next() && n < 100)
        ++n;
    EXPECT_LT(n, 100);
    EXPECT_EQ(a->ElementCount(), 0);
    a->SetGroup(nullptr); // break the cycle so that everything is freed
    inner->SetGroup(nullptr);
}

TEST(KxdbMODEL, ReleaseAndReinsertKeepTheIndex)
{
    KxdbMODEL model;
    auto* e = new KxtestPOINT(&model);
    KxrPTR<KxtestPOINT> keep(e);
    // The handle keeps e alive when the table gives up its reference. Slot 1 becomes null but e
    // remembers its index, which ReinsertEnt uses to put it back. The count of 2 is the table's
    // reference plus the handle's.
    EXPECT_EQ(model.ReleaseEnt(e), 0);
    EXPECT_EQ(model.EntAt(1), nullptr);
    EXPECT_EQ(e->TableIndex(), 1);
    EXPECT_FALSE(e->InModelP());
    model.ReinsertEnt(e);
    EXPECT_TRUE(e->InModelP());
    EXPECT_EQ(e->RefCount(), 2);

    KxtestPOINT loose(nullptr);
    KxAddRef(&loose);
    EXPECT_EQ(model.ReleaseEnt(&loose), -1);
}

TEST(KxdbMODEL, ReinsertRefusesASlotTheTableNeverHad)
{
    struct Row {
        int32_t index;
        bool back;
    };
    // Slots 0 to 2 exist. e may return to its own slot 2 or to slot 1, which other left; 3 is the
    // first index past the end. INT32_MAX has no successor in int32_t, so a table size of index +
    // 1 cannot be formed for it. Slot 0 and -1 are refused too, but without the message.
    const Row rows[] = {{1, true},          {2, true},        {3, false},
                        {4096, false},      {1 << 30, false}, {INT32_MAX - 1, false},
                        {INT32_MAX, false}, {0, false},       {-1, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.index);
        std::ostringstream text;
        KxGetMsgStream() = KxmsgSTREAM(&text);
        KxdbMODEL model;
        auto* other = new KxtestPOINT(&model);
        auto* e = new KxtestPOINT(&model); // slots 1 and 2; the table has 3
        KxrPTR<KxtestPOINT> keep(e), keepOther(other);
        model.ReleaseEnt(other);
        model.ReleaseEnt(e);
        const int32_t capacity = model.Table().Capacity();
        // ReinsertEnt takes the slot from the index stored in the entity, so the index under test
        // is planted here. A refusal may neither add a reference nor grow the table.
        e->SetTableIndex(r.index);
        EXPECT_EQ(model.ReinsertEnt(e), r.back);
        EXPECT_EQ(e->InModelP(), r.back);
        EXPECT_EQ(e->RefCount(), r.back ? 2 : 1);
        EXPECT_EQ(model.TableCount(), 3);
        EXPECT_EQ(model.Table().Capacity(), capacity);
        // A refused slot past the end says so and which slot it was.
        const bool past = r.index >= 3;
        EXPECT_EQ(text.str().find("claims slot " + std::to_string(r.index)) != std::string::npos, past)
            << text.str();
        if (r.back)
            model.ReleaseEnt(e);
        // The message stream writes to text, which ends with this round of the loop, so the stream
        // is reset first.
        KxResetMsgStream();
    }
}

TEST(KxdbMODEL, DeleteEntFreesTheEntityAndLeavesANullSlot)
{
    KxdbMODEL model;
    auto* a = new KxtestPOINT(&model);
    auto* b = new KxtestPOINT(&model);
    model.DeleteEnt(a);
    EXPECT_EQ(model.EntAt(1), nullptr);
    EXPECT_EQ(model.TableCount(), 3);
    auto* c = new KxtestPOINT(&model);
    EXPECT_EQ(c->TableIndex(), 3); // slots are not reused
    EXPECT_EQ(model.EntAt(2), b);
}

TEST(KxdbMODEL, DeletingAnAssemblyClearsItsPerPathEntries)
{
    SharedAssembly s;
    // The handle keeps the instance alive through DeleteEnt, because s.a is still asked for
    // InModelP at the end.
    KxrPTR<KxdbINSTANCE> keepA(s.a);
    KxdrawPATH p;
    p.Push(s.a);
    // Colour and blanking of a single occurrence are kept on the shared part, in lists of paths.
    // Each list has one entry here, through A, so deleting A must remove the list itself and not
    // leave an empty one.
    s.part->SetPathColor(&p, KxGetColorTable().Palette(3));
    KxEnsurePathList(s.part, KxAttrBlankPath)->Append(std::make_unique<KxdrawPATH>(&p));
    s.model.DeleteEnt(s.a);
    EXPECT_EQ(KxGetPathList(s.part, KxAttrColorPath), nullptr);
    EXPECT_EQ(KxGetPathList(s.part, KxAttrBlankPath), nullptr);
    EXPECT_FALSE(s.a->InModelP());
}

TEST(KxdbMODEL, CoordinateSystemsLiveInTheirList)
{
    KxdbMODEL model;
    auto* lcs = new KxtestPOINT(nullptr, 0, 0, 0, KxdbTypeLcs);
    model.AddLcs(lcs);
    EXPECT_TRUE(model.HasLcsP());
    EXPECT_EQ(model.FindFirstOfType(KxdbTypeLcs, nullptr), lcs);
    model.DeleteEnt(lcs);
    EXPECT_FALSE(model.HasLcsP());
}

TEST(KxdbMODEL, FindFirstOfType)
{
    SharedAssembly s;
    KxdrawPATH path;
    EXPECT_EQ(s.model.FindFirstOfType(KxdbTypeDrawing, &path), nullptr); // no sheets, table not searched
    EXPECT_EQ(s.model.FindFirstOfType(KxdbTypeFace, &path), nullptr);
    EXPECT_EQ(s.model.FindFirstOfType(KxdbTypeInstance, &path), s.a);
    EXPECT_EQ(s.model.FindFirstOfType(KxdbTypeNoType, &path), s.a);
    // The bodies have no table slot, so the search descends through a and leaves its route in
    // path: one instance, a.
    EXPECT_EQ(s.model.FindFirstOfType(KxdbTypeBody, &path), s.part);
    ASSERT_EQ(path.Count(), 1);
    EXPECT_EQ(path[0], s.a);
}

TEST(KxdbMODEL, FindInstancesOfAndSourceIds)
{
    SharedAssembly s;
    std::vector<KxdbINSTANCE*> found;
    s.model.FindInstancesOf(s.group, found);
    EXPECT_EQ(found, (std::vector<KxdbINSTANCE*>{s.a, s.b}));
    s.part2->SetSourceTag(KxSourceStep, 77, -1);
    EXPECT_EQ(s.model.FindBySourceId(77), s.part2);
    EXPECT_EQ(s.model.FindBySourceId(78), nullptr);
    EXPECT_TRUE(s.model.HasAssembliesP());
    EXPECT_EQ(s.model.ElementCount(), 4);
}

TEST(KxdbMODEL, StatisticsCountTypes)
{
    SharedAssembly s;
    new KxtestPOINT(&s.model, 0, 0, 0, KxdbTypeCurve);
    new KxtestPOINT(&s.model, 0, 0, 0, KxdbTypeBody);
    int32_t counters[16];
    int32_t solids = -1, open = -1, single = -1;
    s.model.Statistics(counters, solids, open, single, false);
    EXPECT_EQ(counters[KxdbTypeInstance], 2);
    EXPECT_EQ(counters[KxdbTypeCurve], 1);
    // With false as the last argument the two bodies in the group are not counted. The one body is
    // the free one, and it is reported as open, not as solid.
    EXPECT_EQ(counters[KxdbTypeBody], 1);
    EXPECT_EQ(solids, 0);
    EXPECT_EQ(open, 1);
    EXPECT_EQ(single, 0);
}

TEST(KxdbMODEL, LayersByNameAndEntityLayerRemoval)
{
    KxdbMODEL model;
    EXPECT_EQ(model.GetLayer(u""), nullptr);
    Kxlayer* l = model.GetLayer(u"L1");
    EXPECT_EQ(model.GetLayer(u"L1"), l);
    EXPECT_EQ(model.LayerPosition(l), 0);
    auto* e = new KxtestPOINT(&model);
    e->AddLayer(l);
    e->AddLayer(l);
    // The link has two sides, the entity's layer list and the layer's member list. Adding it
    // repeatedly, from either side, must leave one entry in each.
    l->AddMember(e);
    EXPECT_EQ(e->Layers().size(), 1u);
    EXPECT_EQ(l->Members().size(), 1u);
    model.DeleteEnt(e);
    EXPECT_TRUE(l->Members().empty());
}

TEST(KxdbMODEL, LayerMembersKeepTheOrderOfAddingThroughRemovals)
{
    KxdbMODEL model;
    Kxlayer* l = model.GetLayer(u"L");
    std::vector<KxtestPOINT*> e;
    for (int i = 0; i < 6; ++i) {
        e.push_back(new KxtestPOINT(&model));
        l->AddMember(e.back());
    }
    // The members start as 0 1 2 3 4 5. Deleting 0 and 3 and removing 5 leaves 1 2 4, the second
    // removal of 5 changes nothing, and adding 5 again puts it at the end.
    model.DeleteEnt(e[0]);
    model.DeleteEnt(e[3]);
    l->RemoveMember(e[5]);
    l->RemoveMember(e[5]);
    EXPECT_FALSE(l->MemberP(e[5]));
    l->AddMember(e[1]); // already a member: nothing changes
    e[5]->RemoveLayer(l);
    l->AddMember(e[5]);
    EXPECT_EQ(std::vector<KxdbTOPent*>(l->Members().begin(), l->Members().end()),
              (std::vector<KxdbTOPent*>{e[1], e[2], e[4], e[5]}));
    EXPECT_TRUE(e[5]->FindLayer(l));
}

TEST(KxdbMODEL, BoxesAndSizes)
{
    KxdbMODEL empty;
    double srf = -1;
    EXPECT_EQ(empty.GetSize(srf), 0.0);
    EXPECT_EQ(srf, 0.0);

    SharedAssembly s; // bodies at (10,20,30) and (1,1,1); A moved by +100 in x
    new KxtestPOINT(&s.model, -5, 0, 0, KxdbTypeCurve);
    KxgeomBOX all(3), sb(3);
    // The first box takes in the curve at x = -5, the second leaves it out. In x they run from -5
    // to 110 and from 1 to 110, so the sizes, the longest sides, are 115 and 109.
    s.model.ComputeBoxes(all, sb);
    EXPECT_DOUBLE_EQ(sb.min[0], 1.0);
    EXPECT_DOUBLE_EQ(sb.max[0], 110.0);
    EXPECT_DOUBLE_EQ(all.min[0], -5.0);
    EXPECT_DOUBLE_EQ(s.model.GetSize(srf), 115.0);
    EXPECT_DOUBLE_EQ(srf, 109.0);
    EXPECT_DOUBLE_EQ(s.model.MaxAbsCoord(), 110.0);

    // The exact box of one occurrence leaves out a member blanked there.
    KxdrawPATH occA;
    occA.Push(s.a);
    KxEnsurePathList(s.part, KxAttrBlankPath)->Append(std::make_unique<KxdrawPATH>(&occA));
    EXPECT_DOUBLE_EQ(s.a->GetBox(true, nullptr).max[0], 101.0);
    EXPECT_DOUBLE_EQ(s.b->GetBox(true, nullptr).max[0], 10.0);

    KxgeomBOX visible(3);
    // B is now blanked as a whole and part is blanked under A. What remains is part2 at (101, 1,
    // 1) and the curve at y = 0, so the largest y is 1 and not 20.
    s.b->SetBlankFlag(true);
    s.model.GetVisibleBox(visible);
    EXPECT_DOUBLE_EQ(visible.max[1], 1.0);
}

TEST(KxdbMODEL, APlacedAssemblyDoesNotMoveTheBoxesOfEarlierEntities)
{
    KxdbMODEL model;
    new KxtestPOINT(&model, 0, 0, 0, KxdbTypeCurve); // before the assembly in the table
    new KxtestPOINT(&model, 0, 0, 0, KxdbTypeSurface);
    auto* g = new KxdbINSTgroup(model.NameTable(), nullptr);
    g->AddEnt(new KxtestPOINT(nullptr, 1, 0, 0, KxdbTypeBody));
    auto* a = new KxdbINSTANCE(g, &model, nullptr);
    // The body at (1, 0, 0) lands at (1, 50, 0). If the matrix were applied to the boxes gathered
    // so far, the two points at the origin would move too and the smallest y would be 50.
    a->SetXform(std::make_unique<KxviewMATRIX>(0.0, 50.0, 0.0));
    KxgeomBOX all(3), srf(3);
    model.ComputeBoxes(all, srf);
    EXPECT_DOUBLE_EQ(srf.min[1], 0.0);  // the free surface stays at the origin
    EXPECT_DOUBLE_EQ(srf.max[1], 50.0); // the placed body
    EXPECT_DOUBLE_EQ(all.min[1], 0.0);
    EXPECT_DOUBLE_EQ(all.min[0], 0.0);
    EXPECT_DOUBLE_EQ(all.max[0], 1.0);
}

TEST(KxdbMODEL, HolderPointsTheFoundationHooksAtTheModel)
{
    KxdbMODEL model;
    model.ChangeUnit(Mm());
    KxResetModelHolder(&model);
    EXPECT_EQ(KxGetModelHolder().model, &model);
    KxmodelLINK& link = KxGetModelLink();
    ASSERT_NE(link.currentUnit, nullptr);
    EXPECT_EQ(*link.currentUnit(), Mm());
    auto* e = new KxtestPOINT(&model);
    e->SetName(model.NameTable(), u"P7");
    EXPECT_EQ(link.entityLabel(e), u"P7 [Point]");
    // The link outlives this local model, so its callbacks are taken out before the model goes.
    KxResetModelHolder(nullptr);
    EXPECT_EQ(link.currentUnit, nullptr);
}

// Records the display lists given back through the drawing interface.
class ListRecorder final : public KxdispDRAWER
{
  public:
    void FreeLists(int32_t first, int32_t count) override { freed.emplace_back(first, count); }
    std::vector<std::pair<int32_t, int32_t>> freed;
};

TEST(KxdbMODELLists, TheModelsOwnDisplayListIsGivenBackWithTheModel)
{
    ListRecorder recorder;
    KxSetDispDrawer(&recorder);
    {
        KxdbMODEL unlisted;
    }
    EXPECT_TRUE(recorder.freed.empty());
    {
        KxdbMODEL m;
        // List 7 is given back when m leaves the scope, as a range of one, while the recorder is
        // still installed.
        m.SetDisplayList(7);
    }
    KxSetDispDrawer(nullptr);
    ASSERT_EQ(recorder.freed.size(), 1u);
    EXPECT_EQ(recorder.freed[0], std::make_pair(7, 1));
}

} // namespace
