/*
 * Builds small assemblies in a KxdbMODEL and checks the placements, boxes, searches, stored
 * records and tree operations of instances and groups. A group holds parts and further instances,
 * and several instances may place the same group, so much of the checking is about doing work once
 * for each group while keeping what belongs to one occurrence apart. Place and Again build the
 * trees from the bottom up: a new instance starts in the model's table and leaves it when it
 * becomes a member of another group. Later tests feed in trees that contain themselves or run very
 * deep, where walks must end and building operations must refuse.
 */
#include "foundation/KxgeomBOX.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdrawPATH.h"
#include "model/Kxcolor.h"
#include "model/tests/KxtestQRN.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{

// A group of the given members, placed by a new top-level instance with an optional translation.
KxdbINSTANCE* Place(KxdbMODEL& model, std::initializer_list<KxdbTOPent*> members, double dx = 0)
{
    auto g = KxMakeRef<KxdbINSTgroup>(model.NameTable(), nullptr);
    // The group takes a member before the table releases it, so the member is held throughout. A
    // member listed twice fills two slots of the group, which the occurrence path test relies on.
    for (KxdbTOPent* m : members) {
        g->AddEnt(m);
        model.ReleaseEnt(m);
    }
    auto* inst = new KxdbINSTANCE(g.get(), &model, nullptr);
    if (dx != 0)
        inst->SetXform(std::make_unique<KxviewMATRIX>(dx, 0.0, 0.0));
    return inst;
}

// A second instance of an existing group (top level).
KxdbINSTANCE* Again(KxdbMODEL& model, KxdbINSTgroup* g, double dx = 0)
{
    // The group is shared, not copied: a change to its members shows in each instance that places
    // it.
    auto* inst = new KxdbINSTANCE(g, &model, nullptr);
    if (dx != 0)
        inst->SetXform(std::make_unique<KxviewMATRIX>(dx, 0.0, 0.0));
    return inst;
}

int32_t TopCount(const KxdbMODEL& m, int32_t code)
{
    int32_t n = 0;
    // The table can hold null slots, so each item is tested before its type is asked.
    for (const KxdbTOPent* e : m.Table().Items())
        n += e && e->TypeCode() == code ? 1 : 0;
    return n;
}

std::vector<KxdbTOPpt*> TopPoints(const KxdbMODEL& m)
{
    std::vector<KxdbTOPpt*> out;
    for (KxdbTOPent* e : m.Table().Items())
        if (e && e->TypeCode() == KxdbTypePoint)
            out.push_back(static_cast<KxdbTOPpt*>(e));
    return out;
}

Kxcolor* Red()
{
    return KxGetColorTable().Palette(2);
}

} // namespace

TEST(KxdbINSTANCE, PlacementsCompose)
{
    KxdbMODEL model;
    auto* a = Place(model, {new KxdbTOPpt(0, 0, 0, &model)});
    EXPECT_TRUE(a->IdentityXformP());
    // The instance starts without a matrix, so the scale by 2 becomes its whole placement.
    KxviewMATRIX m(KxSCALE, 2.0, 2.0, 2.0);
    a->Transform(m);
    ASSERT_TRUE(a->Xform());
    EXPECT_EQ(a->Xform()->m[0], 2);

    auto* b = Place(model, {new KxdbTOPpt(0, 0, 0, &model)}, 1);
    KxviewMATRIX s(KxSCALE, 3.0, 3.0, 3.0);
    b->Transform(s);
    b->TransformLocal(s);
    // S x T x S: the translation is scaled once, the linear part twice.
    EXPECT_EQ(b->Xform()->m[0], 9);
    // Transform puts the scale outside the placement, turning the translation of 1 into 3.
    // TransformLocal puts it inside, where it reaches the linear part (3 x 3 = 9) but not the
    // translation.
    EXPECT_EQ(b->Xform()->m[12], 3);

    auto* c = Place(model, {});
    auto near = std::make_unique<KxviewMATRIX>();
    // An offset of 1e-10 is small enough to count as identity, yet ComposeXform still hands back
    // the stored value. Only an instance without a matrix, composed with none, gives null.
    near->m[12] = 1e-10;
    c->SetXform(std::move(near));
    EXPECT_TRUE(c->IdentityXformP());
    EXPECT_EQ(c->ComposeXform(nullptr)->m[12], 1e-10);
    EXPECT_FALSE(Place(model, {})->ComposeXform(nullptr));
}

TEST(KxdbINSTANCE, NestingDepthCountsLevels)
{
    KxdbMODEL model;
    auto* inner = Place(model, {new KxdbTOPpt(0, 0, 0, &model)});
    // The point does not count as a level: an instance that holds only parts has depth 1, and one
    // around it has depth 2.
    EXPECT_EQ(inner->NestingDepth(), 1);
    auto* outer = Place(model, {inner});
    EXPECT_EQ(outer->NestingDepth(), 2);
    EXPECT_EQ(outer->NestingDepth(60), 50);
}

TEST(KxdbINSTANCE, ScalingASharedGroupScalesItsMembersOnce)
{
    KxdbMODEL model;
    auto* p = new KxdbTOPpt(1, 0, 0, &model);
    // Both placements share one group, so a unit change reaches the point by two ways. The two
    // changes together scale by a tenth: the point goes from 1 to 0.1 and the translations from 10
    // and 20 to 1 and 2. Scaling the point once per instance would leave it at 0.01.
    auto* a = Place(model, {p}, 10);
    auto* b = Again(model, a->Group(), 20);
    model.SetUnit(KxlenUNIT{});
    KxlenUNIT mm = KxUnitFromIgesFlag(2), cm = KxUnitFromIgesFlag(10);
    model.ChangeUnit(mm);
    model.ChangeUnit(cm);
    EXPECT_DOUBLE_EQ(p->Pt()[0], 0.1);
    EXPECT_DOUBLE_EQ(a->Xform()->m[12], 1);
    EXPECT_DOUBLE_EQ(b->Xform()->m[12], 2);
    // The point must not stay flagged as transformed once the change is over.
    EXPECT_FALSE(p->XformedP());
}

TEST(KxdbINSTANCE, ExactBoxLeavesOutAnOccurrenceBlankedOnlyThere)
{
    KxdbMODEL model;
    auto* far = new KxdbTOPpt(5, 0, 0, &model);
    auto* a = Place(model, {new KxdbTOPpt(0, 0, 0, &model), far});
    auto* b = Again(model, a->Group());
    KxdrawPATH pa;
    // The path {a} blanks the far point in the first occurrence only. The exact box of a therefore
    // ends at 0 and that of b at 5, while the box that is not exact ignores the blanking and ends
    // at 5 for a too.
    pa.Push(a);
    KxEnsurePathList(far, KxAttrBlankPath)->Append(std::make_unique<KxdrawPATH>(&pa));
    EXPECT_EQ(a->GetBox(true, nullptr).max[0], 0);
    EXPECT_EQ(b->GetBox(true, nullptr).max[0], 5);
    EXPECT_EQ(a->GetBox(false, nullptr).max[0], 5);
}

TEST(KxdbINSTANCE, FindFirstOfTypeAndMembership)
{
    KxdbMODEL model;
    auto* p = new KxdbTOPpt(0, 0, 0, &model);
    auto* inner = Place(model, {p});
    auto* outer = Place(model, {inner});
    KxdrawPATH path;
    // With no type given, the first member is the answer, whatever it is.
    EXPECT_EQ(outer->FindFirstOfType(KxdbTypeNoType, path), inner);
    EXPECT_EQ(outer->FindFirstOfType(KxdbTypePoint, path), p);
    // The path lists the instances between the start and the find. It leaves out the starting
    // instance and the found point, so only the inner instance is in it.
    ASSERT_EQ(path.Count(), 1);
    EXPECT_EQ(path[0], inner);
    EXPECT_TRUE(outer->ContainsP(p));
    EXPECT_TRUE(outer->UsesGroupP(inner->Group()));
    EXPECT_FALSE(inner->UsesGroupP(outer->Group()));
    std::vector<KxdbTOPent*> parts;
    outer->CollectParts(parts);
    EXPECT_EQ(parts, std::vector<KxdbTOPent*>{p});
    // The walks mark groups as visited; a mark left behind would make a later walk pass over the
    // group.
    EXPECT_FALSE(outer->Group()->VisitedP());
    EXPECT_TRUE(inner->Group()->RemoveEntFromEnd(p));
    // The call before has already taken the point out, so there is nothing left to remove and the
    // answer is false.
    EXPECT_FALSE(inner->Group()->RemoveEnt(p));
}

TEST(KxdbINSTANCE, RecordsRoundTripAndRefuseForeignReferences)
{
    KxdbMODEL model;
    auto* p = new KxdbTOPpt(0, 0, 0, &model);
    auto* a = Place(model, {p}, 4);
    a->Xform(); // kind 1 when written
    KxtestQRN io(model);
    // The group record goes first and the instance record follows in the same buffer. The reads
    // below must keep this order.
    ASSERT_TRUE(a->Group()->WriteQrn(io.wc));
    ASSERT_TRUE(a->WriteQrn(io.wc));
    auto rd = io.Read();
    auto g2 = KxMakeRef<KxdbINSTgroup>(nullptr, nullptr);
    KxrPTR<KxdbINSTANCE> a2(new KxdbINSTANCE(nullptr, nullptr));
    ASSERT_TRUE(g2->ReadQrn(rd->ctx));
    ASSERT_TRUE(a2->ReadQrn(rd->ctx));
    // Nothing may be left over: each reader has to use up exactly what its writer put down.
    EXPECT_EQ(rd->r.Remaining(), 0u);
    ASSERT_EQ(g2->Members().size(), 1u);
    EXPECT_EQ(g2->Members()[0].get(), p);
    // The records hold references, not copies. The instance read back points to the group already
    // in the model, not to g2, just as the member of g2 is the original point.
    EXPECT_EQ(a2->Group(), a->Group());
    ASSERT_TRUE(a2->Xform());
    EXPECT_EQ(a2->Xform()->m[12], 4);
    EXPECT_EQ(a2->Xform()->kind, KxviewMATRIX::KIND_UNKNOWN);

    // Damaged forms: the group slot naming a point, a placement that is not finite, flags
    // that are not 0 or 1, every cut of the record.
    struct Case {
        const char* what;
        size_t offset; // from the end of the instance record
        std::vector<std::byte> bytes;
    };
    // The instance record begins where the group record ends, so the group is written once more
    // into a buffer of its own to measure it. With 40 bytes for the group and 200 in all, this
    // gives 200 - (200 - 40) = 40.
    const size_t instStart = io.buf.size() - (io.buf.size() - [&] {
                                 KxtestQRN only(model);
                                 a->Group()->WriteQrn(only.wc);
                                 return only.buf.size();
                             }());
    KxtestQRN::Bytes inst(io.buf.begin() + static_cast<ptrdiff_t>(instStart), io.buf.end());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    KxtestQRN::Bytes withNan = inst;
    // The last eight bytes of the record are a number of the placement, so writing over them makes
    // the matrix not finite and leaves the length as it was.
    std::memcpy(withNan.data() + withNan.size() - 8, &nan, 8);
    KxtestQRN::Bytes badFlag = inst;
    // The flag stands 129 bytes from the end, with 128 bytes of placement behind it. This offset,
    // like those below, depends on the record layout and must change with it.
    badFlag[badFlag.size() - 129] = std::byte{2};
    KxtestQRN pointRef(model);
    KxQrnWriteEntRef(p, pointRef.wc);
    // The record is put together again with another reference: everything up to 136 bytes from the
    // end, then the reference to the point in place of the seven bytes before the flag, then the
    // last 129 bytes unchanged.
    KxtestQRN::Bytes groupIsPoint(inst.begin(), inst.end() - 129 - 7 - 1);
    groupIsPoint.insert(groupIsPoint.end(), inst.end() - 129 - 7 - 1, inst.end() - 129 - 7);
    groupIsPoint.insert(groupIsPoint.end(), pointRef.buf.begin(), pointRef.buf.end());
    groupIsPoint.insert(groupIsPoint.end(), inst.end() - 129, inst.end());
    std::vector<KxtestQRN::Bytes> bad = {withNan, badFlag, groupIsPoint};
    // Each shorter length is tried, from an empty record to one that lacks only its last byte. In
    // a failure message, indexes 0 to 2 are the cases above and index i from 3 on is a cut after i
    // - 3 bytes.
    for (size_t cut = 0; cut < inst.size(); ++cut)
        bad.emplace_back(inst.begin(), inst.begin() + static_cast<ptrdiff_t>(cut));
    for (size_t i = 0; i < bad.size(); ++i) {
        auto r = io.Read(bad[i]);
        KxrPTR<KxdbINSTANCE> x(new KxdbINSTANCE(nullptr, nullptr));
        EXPECT_FALSE(x->ReadQrn(r->ctx)) << i;
        // A refused record must leave the instance without a group, even where the fault comes
        // after the group reference, as with the number that is not finite.
        EXPECT_EQ(x->Group(), nullptr) << i;
    }
}

TEST(KxdbINSTgroup, RecordKeepsNullMembersAndRefusesNonTopLevelOnes)
{
    KxdbMODEL model;
    auto* p = new KxdbTOPpt(0, 0, 0, &model);
    auto sub = KxMakeRef<KxdbINSTgroup>(model.NameTable(), nullptr);
    KxtestQRN io(model);
    KxdbENTITY entity(KxdbTypeInstGroup);
    // The record is written by hand, the common entity part first and the reference list after it,
    // so that it can hold members that a normal group would not be given here.
    entity.KxdbENTITY::WriteQrn(io.wc);
    KxdbENTITY* items[2] = {p, nullptr};
    KxQrnWriteRefList(std::span<KxdbENTITY* const>(items), io.wc);
    {
        auto rd = io.Read();
        auto g = KxMakeRef<KxdbINSTgroup>(nullptr, nullptr);
        ASSERT_TRUE(g->ReadQrn(rd->ctx));
        // The null reference keeps its slot, so two members come back and the second is empty.
        ASSERT_EQ(g->Members().size(), 2u);
        EXPECT_EQ(g->Members()[1].get(), nullptr);
    }
    KxtestQRN io2(model);
    entity.KxdbENTITY::WriteQrn(io2.wc);
    // A group can be a member only by way of an instance. The bare group in this list makes the
    // read fail, and no members may be left behind.
    KxdbENTITY* groupItem[1] = {sub.get()};
    KxQrnWriteRefList(std::span<KxdbENTITY* const>(groupItem), io2.wc);
    auto rd = io2.Read();
    auto g = KxMakeRef<KxdbINSTgroup>(nullptr, nullptr);
    EXPECT_FALSE(g->ReadQrn(rd->ctx));
    EXPECT_TRUE(g->Members().empty());
}

// ---------------------------------------------------------------------------
// Tree operations

TEST(KxasmTREE, DeepCopySharesPartsAndCarriesOccurrenceColours)
{
    KxdbMODEL model;
    auto* p = new KxdbTOPpt(1, 0, 0, &model);
    auto* inner = Place(model, {p});
    auto* inner2 = Again(model, inner->Group(), 5);
    auto* top = Place(model, {inner, inner2});
    // The colour belongs to the point as seen through the top and the second instance. The copy
    // has new instances, so the same colour must be found under the path {copy, c2}.
    KxdrawPATH occ;
    occ.Push(top);
    occ.Push(inner2);
    p->SetPathColor(&occ, Red());

    KxviewMATRIX shift(0.0, 7.0, 0.0);
    KxdbINSTANCE* copy = top->DeepCopy(&shift, &model, nullptr);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->TopLevelP());
    EXPECT_TRUE(copy->InModelP());
    // The given matrix moves the copy as a whole, so only the top takes the shift of 7 in y. The
    // inner translation of 5 stays as it was.
    EXPECT_EQ(copy->Xform()->m[13], 7);
    const auto& subs = copy->Group()->Members();
    ASSERT_EQ(subs.size(), 2u);
    auto* c1 = static_cast<KxdbINSTANCE*>(subs[0].get());
    auto* c2 = static_cast<KxdbINSTANCE*>(subs[1].get());
    EXPECT_NE(c1->Group(), inner->Group());
    EXPECT_EQ(c1->Group(), c2->Group()); // the shared group is copied once
    // Only the top of the copy enters the table; the copied instances and parts below it are held
    // by their groups.
    EXPECT_FALSE(c1->InModelP());
    ASSERT_EQ(c1->Group()->Members().size(), 1u);
    KxdbTOPent* pc = c1->Group()->Members()[0].get();
    EXPECT_NE(pc, p);
    EXPECT_FALSE(pc->InModelP());
    EXPECT_EQ(c2->Xform()->m[12], 5);
    KxdrawPATH newOcc;
    newOcc.Push(copy);
    newOcc.Push(c2);
    EXPECT_EQ(pc->GetPathColor(&newOcc), Red());
    // No such record may be left on the original part or group once the copy is done.
    EXPECT_FALSE(KxAttriFindRecord(p->Attributes(), "xtrcted"));
    EXPECT_FALSE(KxAttriFindRecord(inner->Group()->Attributes(), "xtrcted"));
}

TEST(KxasmTREE, FlatteningKeepsOnlyTheHoldersBlankState)
{
    KxdbMODEL model;
    auto* deep = new KxdbTOPpt(1, 0, 0, &model);
    auto* direct = new KxdbTOPpt(2, 0, 0, &model);
    auto* sub = Place(model, {deep}, 10);
    auto* top = Place(model, {direct, sub}, 100);
    // Blanking the top hides what it holds directly, not what lies in the sub-assembly. After
    // flattening, the first point is therefore blank and the second is not.
    top->SetBlankFlag(true);
    direct->SetColor(Red());
    ASSERT_TRUE(model.FlattenAssemblies(false));
    EXPECT_EQ(TopCount(model, KxdbTypeInstance), 0);
    const auto pts = TopPoints(model);
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_EQ(pts[0]->Pt()[0], 102);
    EXPECT_TRUE(pts[0]->BlankFlag());
    EXPECT_EQ(pts[0]->OwnColor(), Red());
    // The placements add up along the path: 1 + 10 + 100 = 111. The point held directly by the top
    // passes one level only, 2 + 100 = 102.
    EXPECT_EQ(pts[1]->Pt()[0], 111);
    EXPECT_FALSE(pts[1]->BlankFlag());
}

TEST(KxasmTREE, FlatteningForLayeredOutputGivesNoColours)
{
    KxdbMODEL model;
    auto* p = new KxdbTOPpt(1, 0, 0, &model);
    auto* top = Place(model, {p});
    KxdrawPATH occ;
    occ.Push(top);
    p->SetPathColor(&occ, Red());
    // Here the argument is true, and the red set for this occurrence is not carried over: the
    // flattened point has the default colour.
    ASSERT_TRUE(model.FlattenAssemblies(true));
    const auto pts = TopPoints(model);
    ASSERT_EQ(pts.size(), 1u);
    EXPECT_EQ(pts[0]->OwnColor(), KxGetColorTable().DefaultEntityColor());
}

TEST(KxasmTREE, DistinctPartsAreCopiedOnce)
{
    KxdbMODEL model;
    auto* p = new KxdbTOPpt(1, 0, 0, &model);
    auto* inner = Place(model, {p});
    auto* inner2 = Again(model, inner->Group());
    auto* top = Place(model, {inner, inner2});
    std::vector<KxrPTR<KxdbTOPent>> out;
    // The point occurs twice, once through each inner instance, but both place the same group, so
    // one copy comes out.
    ASSERT_TRUE(top->ExtractDistinctParts(out));
    EXPECT_EQ(out.size(), 1u);
    EXPECT_FALSE(KxAttriFindRecord(p->Attributes(), "xtrcted"));
}

TEST(KxasmTREE, PruningCascadesUpToTheInstanceItself)
{
    KxdbMODEL model;
    auto* empty = Place(model, {});
    // The pointers keep these two instances alive after pruning has dropped them, so that they can
    // be looked at. The innermost one is not touched again.
    KxrPTR<KxdbINSTANCE> sub(Place(model, {empty}));
    KxrPTR<KxdbINSTANCE> top(Place(model, {sub.get()}));
    // Removing the innermost instance empties the group above it, which makes that instance empty
    // in turn, and so on up. A true answer means that the top itself has left the model.
    EXPECT_TRUE(top->PruneEmpty());
    EXPECT_TRUE(sub->Group()->Members().empty());
    EXPECT_FALSE(top->InModelP());

    // A sibling with a part survives; only the empty branch goes.
    auto* keep = Place(model, {new KxdbTOPpt(0, 0, 0, &model)});
    auto* gone = Place(model, {Place(model, {})});
    KxrPTR<KxdbINSTANCE> root(Place(model, {keep, gone}));
    EXPECT_FALSE(root->PruneEmpty());
    ASSERT_EQ(root->Group()->Members().size(), 1u);
    EXPECT_EQ(root->Group()->Members()[0].get(), keep);
}

namespace
{

// A chain of n instances below one top-level instance; at the bottom a point, or an empty group.
KxdbINSTANCE* ChainOver(KxdbMODEL& model, int n, bool emptyBottom)
{
    // The bottom instance already counts as the first of the n, so the loop starts at 1. With n =
    // 1 it adds nothing.
    auto* below = emptyBottom ? Place(model, {}) : Place(model, {new KxdbTOPpt(1, 0, 0, &model)});
    for (int i = 1; i < n; ++i)
        below = Place(model, {below});
    return below;
}

} // namespace

TEST(KxasmTREE, PruningKeepsEveryFullBranchWhateverItsDepth)
{
    // depth: levels of the chain; sibling: the top also places an empty sub-assembly; emptyBottom:
    // the chain ends in an empty group instead of a part.
    struct Row {
        int depth;
        bool emptyBottom;
        bool sibling;
        bool topDeleted;   // PruneEmpty's answer
        size_t topMembers; // members left in the top's group
    };
    // The depths lie close together around 50 and then go far beyond it, so that a walk which
    // gives up at some level and takes the rest for empty would be caught. An empty chain must go
    // at each depth, with or without the sibling.
    const Row rows[] = {
        {1, false, false, false, 1},  {2, false, false, false, 1},  {50, false, true, false, 1},
        {51, false, true, false, 1},  {52, false, true, false, 1},  {53, false, false, false, 1},
        {200, false, true, false, 1}, {999, false, true, false, 1}, {5000, false, true, false, 1},
        {2, true, false, true, 0},    {52, true, false, true, 0},   {52, true, true, true, 0},
        {2000, true, false, true, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.depth << (r.emptyBottom ? " empty" : " part")
                                          << (r.sibling ? " with an empty sibling" : ""));
        auto model = std::make_unique<KxdbMODEL>();
        KxdbINSTANCE* chain = ChainOver(*model, r.depth, r.emptyBottom);
        KxrPTR<KxdbINSTANCE> top(r.sibling ? Place(*model, {chain, Place(*model, {})})
                                           : Place(*model, {chain}));
        // Pruning may remove the chain from its group, and this reference keeps it alive until the
        // checks are done.
        KxrPTR<KxdbINSTANCE> held(chain);
        EXPECT_EQ(top->PruneEmpty(), r.topDeleted);
        EXPECT_EQ(top->InModelP(), !r.topDeleted);
        ASSERT_EQ(top->Group()->Members().size(), r.topMembers);
        if (r.topMembers) {
            EXPECT_EQ(top->Group()->Members()[0].get(), chain);
            // Every level of the chain still holds its one member.
            int levels = 0;
            // The walk goes down by the first member and stops at the point, which sets i to null.
            // A chain of 50 thus counts 50 levels.
            for (KxdbINSTANCE* i = chain; i; ++levels) {
                ASSERT_EQ(i->Group()->Members().size(), 1u);
                const auto& m = i->Group()->Members()[0];
                i = m->TypeCode() == KxdbTypeInstance ? static_cast<KxdbINSTANCE*>(m.get()) : nullptr;
            }
            EXPECT_EQ(levels, r.depth); // down to the point at the bottom
        }
        // A pruned top has already left the table, so only a surviving one is deleted. After that
        // the test's own references go, and the model last.
        if (top->InModelP())
            model->DeleteEnt(top.get());
        held.reset();
        top.reset();
        model.reset();
    }
}

TEST(KxasmTREE, PruningFindsAnEmptyGroupBelowASharedFullOne)
{
    // A group placed twice (once deep, once shallow) holding a part and an empty sub-assembly:
    // the empty one goes from the shared group, the part stays for both occurrences.
    KxdbMODEL model;
    auto* empty = Place(model, {});
    // The shared group is reached through mid and again directly from the top. Finding it full
    // because of its point must not keep the walk from looking at the empty instance inside it.
    auto* shared = Place(model, {new KxdbTOPpt(0, 0, 0, &model), empty});
    auto* again = Again(model, shared->Group());
    auto* deep = ChainOver(model, 1, false);
    auto* mid = Place(model, {shared, deep});
    KxrPTR<KxdbINSTANCE> top(Place(model, {mid, again}));
    EXPECT_FALSE(top->PruneEmpty());
    ASSERT_EQ(shared->Group()->Members().size(), 1u);
    EXPECT_EQ(shared->Group()->Members()[0]->TypeCode(), KxdbTypePoint);
    // Both branches still lead to a part, so the top keeps both.
    EXPECT_EQ(top->Group()->Members().size(), 2u);
}

TEST(KxasmTREE, SplittingAMixedGroupMovesItsPartsIntoANewSubAssembly)
{
    KxdbMODEL model;
    auto* a = new KxdbTOPpt(0, 0, 0, &model);
    auto* b = new KxdbTOPpt(1, 0, 0, &model);
    auto* s = Place(model, {new KxdbTOPpt(2, 0, 0, &model)});
    auto* top = Place(model, {a, s, b});
    // The group {a, s, b} becomes {s, fresh}, and fresh takes {a, b} in their old order.
    // Afterwards no group here holds parts and instances side by side.
    EXPECT_TRUE(top->Group()->SplitMixedTree(&model));
    const auto& m = top->Group()->Members();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].get(), s);
    auto* fresh = static_cast<KxdbINSTANCE*>(m[1].get());
    ASSERT_EQ(fresh->TypeCode(), KxdbTypeInstance);
    EXPECT_FALSE(fresh->TopLevelP());
    // The new instance lives as a member only; in the table as well it would show its parts twice.
    EXPECT_FALSE(fresh->InModelP());
    ASSERT_EQ(fresh->Group()->Members().size(), 2u);
    EXPECT_EQ(fresh->Group()->Members()[0].get(), a);
    EXPECT_EQ(fresh->Group()->Members()[1].get(), b);
    EXPECT_FALSE(top->Group()->VisitedP());
}

TEST(KxasmTREE, OccurrencePathsAndDeletionPreview)
{
    KxdbMODEL model;
    // KxCollectOccurrencePaths is given no model, so the holder has to be set before it is called.
    KxResetModelHolder(&model);
    auto* p = new KxdbTOPpt(0, 0, 0, &model);
    auto* q = new KxdbTOPpt(0, 0, 0, &model);
    auto* loose = new KxdbTOPpt(0, 0, 0, &model);
    auto* sub = Place(model, {q});
    // The point fills two slots of one group, so it gives two paths, and as both lead through the
    // same instance they are equal.
    auto* top = Place(model, {p, p, sub});
    KxdrawPATHlst paths;
    KxCollectOccurrencePaths(p, paths);
    ASSERT_EQ(paths.Length(), 2);
    EXPECT_TRUE(KxPathsEqualP(paths.At(0), paths.At(1)));
    KxdrawPATHlst none;
    KxCollectOccurrencePaths(loose, none);
    EXPECT_EQ(none.Length(), 0);
    KxdrawPATH self;
    // The way from an instance to itself is no occurrence, so no path is added.
    top->CollectPathsTo(top, self, none);
    EXPECT_EQ(none.Length(), 0);

    // Selecting q covers its sub-assembly even though the top is not covered.
    KxasmCOVERset set{q};
    KxdrawPATHlst del;
    // The set grows during the call: q is all that its sub-assembly holds, so the sub-assembly and
    // its group join the set. The top also holds p, which is not selected, and stays out. One
    // path, ending at the sub-assembly, then stands for the deletion.
    top->CollectDeletePaths(set, del);
    EXPECT_TRUE(set.count(sub));
    EXPECT_TRUE(set.count(sub->Group()));
    EXPECT_FALSE(set.count(top));
    ASSERT_EQ(del.Length(), 1);
    EXPECT_EQ(del.At(0)->Last(), sub);

    KxasmOWNERmap owners;
    std::vector<KxdbINSTgroup*> emptyGroups, mixed;
    top->MapOwners(top, emptyGroups, mixed, owners);
    // The top's group has points next to an instance and counts as mixed; the group of the
    // sub-assembly holds a point only and does not.
    EXPECT_EQ(mixed, std::vector<KxdbINSTgroup*>{top->Group()});
    EXPECT_EQ(owners[q].size(), 2u);
    KxResetModelHolder(nullptr);
}

// ---------------------------------------------------------------------------
// Trees that place themselves or nest without end

namespace
{

// A chain of n instances below one top-level instance, a point at the bottom.
KxdbINSTANCE* Chain(KxdbMODEL& model, int n)
{
    // The variable has the common base type because it holds the point first and instances after
    // that. The cast at the end is valid for n of 1 or more.
    KxdbTOPent* below = new KxdbTOPpt(1, 0, 0, &model);
    for (int i = 0; i < n; ++i)
        below = Place(model, {below});
    return static_cast<KxdbINSTANCE*>(below);
}

// A top-level instance whose group places an instance of itself.
KxdbINSTANCE* Cycle(KxdbMODEL& model)
{
    auto* top = Place(model, {new KxdbTOPpt(1, 0, 0, &model)});
    // This instance places the very group that it is about to join. Group and instance then hold
    // each other, so reference counts alone will not free them until the ring is broken.
    auto* self = Again(model, top->Group(), 1);
    top->Group()->AddEnt(self);
    model.ReleaseEnt(self);
    return top;
}

} // namespace

TEST(KxasmTREE, CyclicAndVeryDeepTreesFailCleanly)
{
    for (const bool cyclic : {false, true}) {
        SCOPED_TRACE(cyclic ? "cycle" : "chain of 100000");
        auto model = std::make_unique<KxdbMODEL>();
        KxResetModelHolder(model.get());
        KxrPTR<KxdbINSTANCE> top(cyclic ? Cycle(*model) : Chain(*model, 100000));
        EXPECT_FALSE(KxAssemblyTreeSoundP(top.get()));
        // The depth is cut off at 101, both for the ring and for the chain of 100000, so this
        // answer means too deep and not the real depth.
        EXPECT_EQ(top->NestingDepth(), 101);

        // Queries stop at the walk limit or where the tree comes back to itself.
        top->GetBox(true, nullptr);
        top->GetBox(false, nullptr);
        double srf = 0;
        model->GetSize(srf);
        top->ElementCount();
        model->ChangeUnit(KxUnitFromIgesFlag(2));
        model->ChangeUnit(KxUnitFromIgesFlag(10));
        std::vector<KxdbTOPent*> parts;
        top->CollectParts(parts);
        KxdrawPATH path;
        top->FindFirstOfType(KxdbTypeSurface, path);
        // This point is in no tree, so the search cannot end early with a find and has to stop by
        // itself.
        KxdbTOPpt outside(0, 0, 0, nullptr);
        EXPECT_FALSE(top->ContainsP(&outside));
        top->UsesGroupP(nullptr);
        top->Group()->HasBodyP();
        KxdrawPATHlst paths;
        KxCollectOccurrencePaths(model->Table()[1], paths);
        KxasmCOVERset set;
        top->CollectDeletePaths(set, paths);
        KxasmOWNERmap owners;
        std::vector<KxdbINSTgroup*> e1, e2;
        top->MapOwners(top.get(), e1, e2, owners);
        KxdbMODELiter it(*model, [](const KxdbTOPent*) { return true; });
        while (it.Next()) {
        }

        // Operations that build refuse the tree and change nothing.
        const int32_t before = model->TableCount();
        EXPECT_EQ(top->DeepCopy(nullptr, model.get(), nullptr), nullptr);
        std::vector<KxrPTR<KxdbTOPent>> out;
        KxdrawPATH p2;
        EXPECT_FALSE(top->ExtractParts(out, p2, nullptr));
        EXPECT_FALSE(top->ExtractDistinctParts(out));
        EXPECT_FALSE(model->FlattenAssemblies(false));
        EXPECT_EQ(model->TableCount(), before);
        EXPECT_TRUE(out.empty());
        EXPECT_TRUE(top->InModelP());

        top->Group()->SplitMixedTree(model.get());
        // Splitting made the cycle's group hold the instance of itself and a new sub-assembly of
        // its part. Neither tree holds an empty assembly, however deep it goes: pruning keeps
        // both whole.
        EXPECT_FALSE(top->PruneEmpty());
        EXPECT_TRUE(top->InModelP());
        EXPECT_EQ(top->NestingDepth(), 101);
        // Only the ring needs this part. Its group now holds the instance of itself and the new
        // sub-assembly, and collecting gives the point once, although the ring leads back to it
        // again and again.
        if (cyclic) {
            std::vector<KxdbTOPent*> kept;
            top->CollectParts(kept);
            EXPECT_EQ(kept.size(), 1u);
            // Break the ring so that everything is freed.
            for (const auto& m : std::vector<KxrPTR<KxdbTOPent>>(top->Group()->Members()))
                if (m->TypeCode() == KxdbTypeInstance &&
                    static_cast<KxdbINSTANCE*>(m.get())->Group() == top->Group())
                    top->Group()->RemoveEnt(m.get());
            // With the ring gone, the top places the sub-assembly made by the split, which holds
            // the point: two levels.
            EXPECT_EQ(top->NestingDepth(), 2);
        }
        // What hangs below is released without one destructor per level.
        model->DeleteEnt(top.get());
        top.reset();
        model.reset();
    }
}

TEST(KxasmTREE, FlatteningKeepsAPartHiddenInItsOccurrenceHidden)
{
    KxdbMODEL model;
    auto* hidden = new KxdbTOPpt(1, 0, 0, &model);
    auto* shown = new KxdbTOPpt(2, 0, 0, &model);
    auto* top = Place(model, {hidden, shown});
    auto* again = Again(model, top->Group(), 10);
    KxdrawPATH occ;
    // The blanking is stored for the path {top}. The same point seen through the second instance
    // has the path {again} and stays visible.
    occ.Push(top);
    KxEnsurePathList(hidden, KxAttrBlankPath)->Append(std::make_unique<KxdrawPATH>(&occ));
    std::vector<KxrPTR<KxdbTOPent>> first, second;
    // Each extraction gets an empty path of its own, so that entries are matched against the
    // instances of that tree alone.
    KxdrawPATH p1, p2;
    ASSERT_TRUE(top->ExtractParts(first, p1, nullptr));
    ASSERT_TRUE(again->ExtractParts(second, p2, again->Xform()));
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_TRUE(first[0]->BlankFlag());
    EXPECT_FALSE(first[1]->BlankFlag());
    EXPECT_FALSE(second[0]->BlankFlag()); // hidden in the other occurrence only
}

// PushXformDown: the members take the placement, the instance keeps none; an identity does
// nothing.
TEST(KxasmTREE, PushingThePlacementDownMovesTheMembersOnce)
{
    KxdbMODEL model;
    auto* p = new KxdbTOPpt(1, 0, 0, &model);
    auto* sub = Place(model, {new KxdbTOPpt(0, 0, 0, &model)}, 5);
    auto* top = Place(model, {p, sub}, 100);
    top->PushXformDown();
    EXPECT_FALSE(top->Xform());
    EXPECT_EQ(p->Pt()[0], 101);
    ASSERT_TRUE(sub->Xform());
    // The sub-assembly takes the 100 into its own placement, 5 + 100 = 105. Moving its point as
    // well would count the shift twice.
    EXPECT_EQ(sub->Xform()->m[12], 105);

    auto* q = new KxdbTOPpt(3, 0, 0, &model);
    auto* plain = Place(model, {q});
    plain->PushXformDown();
    EXPECT_EQ(q->Pt()[0], 3);
}

// Dissolving: the members come back to the top of the model where the instance showed them; a
// group that another instance places too is copied first, so that the other stays put.
TEST(KxasmTREE, DissolvingLeavesOtherOccurrencesOfASharedGroupInPlace)
{
    struct CASE {
        const char* name;
        bool sharedSub; // the sub-assembly's group is placed twice inside the dissolved one
        bool sharedTop; // the dissolved instance's group is placed by another top-level instance
    };
    for (const CASE& c : {CASE{"plain", false, false}, CASE{"sub-assembly placed twice", true, false},
                          CASE{"group placed at top level twice", false, true}}) {
        SCOPED_TRACE(c.name);
        KxdbMODEL model;
        auto* deep = new KxdbTOPpt(1, 0, 0, &model);
        auto* part = new KxdbTOPpt(2, 0, 0, &model);
        auto* sub = Place(model, {deep}, 10);
        KxdbINSTANCE* twin = nullptr;
        auto* top = Place(model, {part, sub}, 100);
        if (c.sharedSub) {
            // Both instances place one group but need different results, 1 + 10 + 100 = 111 and 1
            // + 20 + 100 = 121. One set of members cannot stand in both places, hence the copy.
            twin = Again(model, sub->Group(), 20);
            top->Group()->AddEnt(twin);
            model.ReleaseEnt(twin);
        }
        KxdbINSTANCE* other = c.sharedTop ? Again(model, top->Group(), 1000) : nullptr;
        // The test deletes the dissolved instance itself after the call, and this reference keeps
        // it valid until the end of the case.
        KxrPTR<KxdbINSTANCE> keep(top);
        ASSERT_TRUE(top->Dissolve(model));
        model.DeleteEnt(top);
        // The dissolved members at top level: the part moved by 100, the sub-assemblies without
        // placement and their members moved by 100 + their own.
        std::vector<double> xs;
        for (KxdbTOPpt* pt : TopPoints(model))
            xs.push_back(pt->Pt()[0]);
        ASSERT_EQ(xs.size(), 1u);
        EXPECT_EQ(xs[0], 102);
        int32_t subs = 0;
        std::vector<double> deepXs;
        for (KxdbTOPent* e : model.Table().Items()) {
            // The other placement of the dissolved group is left out here, as it keeps its own
            // translation and is checked further down.
            if (!e || e->TypeCode() != KxdbTypeInstance || e == other)
                continue;
            auto* i = static_cast<KxdbINSTANCE*>(e);
            ++subs;
            EXPECT_TRUE(i->TopLevelP());
            EXPECT_TRUE(i->IdentityXformP());
            for (const auto& m : i->Group()->Members())
                deepXs.push_back(static_cast<KxdbTOPpt*>(m.get())->Pt()[0]);
        }
        EXPECT_EQ(subs, c.sharedSub ? 2 : 1);
        // Sorting makes the check independent of the order in which the sub-assemblies stand in
        // the table.
        std::sort(deepXs.begin(), deepXs.end());
        if (c.sharedSub)
            EXPECT_EQ(deepXs, (std::vector<double>{111, 121}));
        else
            EXPECT_EQ(deepXs, (std::vector<double>{111}));
        if (other) {
            // The other occurrence still shows its members where they were.
            ASSERT_EQ(other->Group()->Members().size(), 2u);
            // The values are those from before dissolving: 2 for the part, 10 for the sub-assembly
            // and 1 for its point. Pushing the 100 into the shared group would have moved this
            // occurrence as well.
            EXPECT_EQ(static_cast<KxdbTOPpt*>(other->Group()->Members()[0].get())->Pt()[0], 2);
            auto* s = static_cast<KxdbINSTANCE*>(other->Group()->Members()[1].get());
            EXPECT_EQ(s->Xform()->m[12], 10);
            EXPECT_EQ(static_cast<KxdbTOPpt*>(s->Group()->Members()[0].get())->Pt()[0], 1);
        }
    }
}
