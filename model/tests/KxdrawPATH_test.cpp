/*
 * Exercises paths of instances, the lists of such paths that entities carry as attributes, and the
 * binary records of those lists. A path is built by pushing instances from the outermost inwards;
 * lists own copies of paths, and lookup or removal compares their elements, not their addresses.
 * Removal on an entity also works down through its parts or assembly members. Colour reference
 * counts and the picked-item count are shared between tests, so they are compared with values read
 * beforehand.
 */
#include "model/KxdrawPATH.h"

#include "model/Kxcolor.h"
#include "foundation/KxviewMATRIX.h"
#include "foundation/KxframeREC.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxqrnRECORD.h"
#include "model/tests/KxtestENTITY.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace
{

// All paths share the same two instances. i2 stands second in one path and first in another, so a
// shared element can be told from a shared front.
struct Paths {
    KxrPTR<KxdbINSTANCE> i1{new KxdbINSTANCE(nullptr, nullptr)};
    KxrPTR<KxdbINSTANCE> i2{new KxdbINSTANCE(nullptr, nullptr)};
    KxdrawPATH empty;
    KxdrawPATH one;   // i1
    KxdrawPATH two;   // i1 i2
    KxdrawPATH other; // i2
    Paths()
    {
        one.Push(i1.get());
        two.Push(i1.get());
        two.Push(i2.get());
        other.Push(i2.get());
    }
};

TEST(KxdrawPATH, Equality)
{
    Paths p;
    // A separate object with equal elements, so that comparing addresses would not pass.
    KxdrawPATH twoAgain(&p.two);
    struct Row {
        const KxdrawPATH* a;
        const KxdrawPATH* b;
        bool equal;
    };
    const Row rows[] = {
        {nullptr, nullptr, true},  {nullptr, &p.empty, true}, {&p.empty, &p.empty, true},
        {&p.empty, &p.one, false}, {&p.one, &p.two, false},   {&p.two, &twoAgain, true},
        {&p.one, &p.other, false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(KxPathsEqualP(r.a, r.b), r.equal);
        EXPECT_EQ(KxPathsEqualP(r.b, r.a), r.equal);
    }
}

TEST(KxdrawPATH, Front)
{
    Paths p;
    // A front must match from the outermost element: (i2) is no front of (i1 i2), although i2
    // occurs in it. A null or empty front fits every path, a null path included.
    struct Row {
        const KxdrawPATH* front;
        const KxdrawPATH* path;
        bool has;
    };
    const Row rows[] = {
        {nullptr, nullptr, true},  {&p.empty, &p.two, true},  {nullptr, &p.one, true},
        {&p.one, &p.empty, false}, {&p.one, nullptr, false},  {&p.one, &p.two, true},
        {&p.two, &p.one, false},   {&p.other, &p.two, false}, {&p.two, &p.two, true},
    };
    for (const Row& r : rows)
        EXPECT_EQ(KxPathHasFrontP(r.front, r.path), r.has);
}

TEST(KxdrawPATH, CopyingAPathOntoItselfKeepsIt)
{
    Paths p;
    Kxcolor* c = KxGetColorTable().Palette(5);
    const int32_t refs = c->RefCount();
    struct Row {
        const char* name;
        KxdrawPATH* path;
        int payload; // 0 none, 1 held colour, 2 pick index
    };
    const Row rows[] = {
        {"empty", &p.empty, 0},     {"one", &p.one, 0},        {"two", &p.two, 0},
        {"two, colour", &p.two, 1}, {"one, index", &p.one, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.payload == 1)
            r.path->SetPayloadColor(c);
        else if (r.payload == 2)
            r.path->SetPayloadIndex(9);
        const KxdrawPATH before(r.path);
        // Read after the copy above, because that copy takes a reference of its own when the
        // payload is a held colour.
        const int32_t colourRefs = c->RefCount();
        // Source and destination are the same object, so emptying the destination first would lose
        // the elements and drop the colour reference.
        KxPathCopyTo(r.path, *r.path);
        EXPECT_TRUE(KxPathsEqualP(r.path, &before));
        EXPECT_EQ(r.path->Count(), before.Count());
        EXPECT_EQ(r.path->PayloadHeldP(), r.payload == 1);
        EXPECT_EQ(r.path->PayloadBits(), before.PayloadBits());
        EXPECT_EQ(c->RefCount(), colourRefs);
        // Replaces a held colour and so releases it. The final count check, made while the paths
        // still exist, depends on this.
        r.path->SetPayloadIndex(0);
    }
    EXPECT_EQ(c->RefCount(), refs);
}

TEST(KxdrawPATH, CopiesTakeGrowStepAndHeldPayload)
{
    Paths p;
    Kxcolor* c = KxGetColorTable().Palette(5);
    const int32_t refs = c->RefCount();
    // Each path with a held colour owns one reference, so the count climbs from refs + 1 here to
    // refs + 3 with the copy and dest, and falls back when those two go out of scope.
    p.two.SetPayloadColor(c);
    EXPECT_EQ(c->RefCount(), refs + 1);
    {
        KxdrawPATH copy(&p.two);
        // The copy's grow step equals the number of elements copied, 2. A copy of an empty path
        // gets 10 instead, as checked below.
        EXPECT_EQ(copy.GrowStep(), 2);
        EXPECT_EQ(copy.PayloadColor(), c);
        EXPECT_EQ(c->RefCount(), refs + 2);
        KxdrawPATH dest;
        KxPathCopyTo(&copy, dest);
        EXPECT_TRUE(KxPathsEqualP(&dest, &p.two));
        EXPECT_EQ(c->RefCount(), refs + 3);
        KxPathCopyTo(nullptr, dest);
        EXPECT_EQ(dest.Count(), 0);
    }
    EXPECT_EQ(c->RefCount(), refs + 1);
    KxdrawPATH fromEmpty(&p.empty);
    EXPECT_EQ(fromEmpty.GrowStep(), 10);
    EXPECT_EQ(KxdrawPATH::IfNotEmpty(&p.empty), nullptr);
    EXPECT_EQ(KxdrawPATH::IfNotEmpty(&p.one), &p.one);
    // An index is not held, so setting it over the colour gives back the last reference.
    p.two.SetPayloadIndex(7);
    EXPECT_EQ(c->RefCount(), refs);
    EXPECT_EQ(p.two.PayloadIndex(), 7);
    EXPECT_FALSE(p.two.PayloadHeldP());
}

TEST(KxdrawPATH, AccumulatedTransform)
{
    Paths p;
    EXPECT_EQ(KxPathXform(nullptr), nullptr);
    EXPECT_EQ(KxPathXform(&p.two), nullptr); // no placements: null, not identity

    p.i1->SetXform(std::make_unique<KxviewMATRIX>(10.0, 0.0, 0.0));
    const double axis[3] = {0, 0, 1}, origin[3] = {0, 0, 0};
    p.i2->SetXform(std::make_unique<KxviewMATRIX>(origin, axis, 3.14159265358979323846 / 2));
    auto t = KxPathXform(&p.two);
    ASSERT_NE(t, nullptr);
    // The quarter turn of i2 takes (1, 0, 0) to (0, 1, 0) and the move of i1 then gives (10, 1,
    // 0). The opposite order would give (0, 11, 0).
    double q[3] = {1, 0, 0};
    t->XformPt(q); // rotated first (inner), then moved
    EXPECT_NEAR(q[0], 10.0, 1e-12);
    EXPECT_NEAR(q[1], 1.0, 1e-12);

    // B applied after the path; an identity result is null.
    KxviewMATRIX back(-10.0, 0.0, 0.0);
    // The moves by 10 and -10 cancel out. Callers must read null as no transform, not as a
    // failure.
    auto w = KxPathXformWith(&p.one, &back);
    EXPECT_EQ(w, nullptr);
    auto w2 = KxPathXformWith(nullptr, &back);
    ASSERT_NE(w2, nullptr);
    EXPECT_DOUBLE_EQ(w2->m[12], -10.0);
}

TEST(KxdrawPATH, ProductKindRule)
{
    KxviewMATRIX rigid(1.0, 2.0, 3.0);
    KxviewMATRIX general(KxSCALE, 1.0, 2.0, 3.0);
    ASSERT_EQ(rigid.kind, 1);
    ASSERT_EQ(general.kind, 2);
    // Product returns a new matrix that the caller owns, hence the wrapping. Two factors of kind 1
    // keep kind 1, while mixing kinds 1 and 2 gives 0.
    EXPECT_EQ(std::unique_ptr<KxviewMATRIX>(rigid.Product(rigid))->kind, 1);
    EXPECT_EQ(std::unique_ptr<KxviewMATRIX>(rigid.Product(general))->kind, 0);
    // MultiplyBy changes its object in place, so a copy is used; the kind must follow the same
    // rule as for Product.
    KxviewMATRIX a = rigid;
    a.MultiplyBy(general);
    EXPECT_EQ(a.kind, 0);
    EXPECT_DOUBLE_EQ(a.At(1, 1), 2.0);
    EXPECT_DOUBLE_EQ(a.m[12], 1.0);
}

TEST(KxdrawPATH, EntXformIntoACoordinateSystem)
{
    Paths p;
    p.i1->SetXform(std::make_unique<KxviewMATRIX>(5.0, 0.0, 0.0));
    KxframeREC frame = {{1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    auto w = p.one.EntXform(&frame);
    ASSERT_NE(w, nullptr);
    double q[3] = {0, 0, 0};
    w->XformPt(q);
    // The instance moves the origin to x = 5, and seen from a frame whose origin is at x = 1 that
    // is 4.
    EXPECT_NEAR(q[0], 4.0, 1e-12);
    EXPECT_EQ(p.empty.EntXform(nullptr), nullptr);
}

TEST(KxdrawPATH, PerPathColourSurvivesRemovalOfOtherPaths)
{
    Paths p;
    KxtestPOINT e(nullptr);
    // The point lives on the stack, so this extra reference keeps the count from reaching zero
    // when others are released.
    KxAddRef(&e);
    Kxcolor* red = KxGetColorTable().Palette(2);
    Kxcolor* green = KxGetColorTable().Palette(3);
    e.SetPathColor(nullptr, nullptr); // null colour: nothing
    EXPECT_EQ(KxGetPathList(&e, KxAttrColorPath), nullptr);
    e.SetPathColor(&p.one, red);
    e.SetPathColor(&p.two, green);
    e.SetPathColor(&p.other, green);
    e.SetPathColor(&p.one, green); // replaces the colour of the equal entry
    // Four colours were set but only three entries exist, since the second one for (i1) found an
    // equal path.
    EXPECT_EQ(KxGetPathList(&e, KxAttrColorPath)->Length(), 3);
    EXPECT_EQ(e.GetPathColor(&p.one), green);
    EXPECT_EQ(e.GetPathColor(nullptr), nullptr);

    // Remove takes out only the equal entry. (i1) stays although it is a front of the removed
    // path.
    KxGetPathList(&e, KxAttrColorPath)->Remove(&p.two);
    EXPECT_EQ(e.GetPathColor(&p.one), green);
    EXPECT_EQ(e.GetPathColor(&p.other), green);
    EXPECT_EQ(e.GetPathColor(&p.two), nullptr);

    // Removing everything below i2 leaves i1's entry.
    KxRemovePathAttr(&e, &p.other, KxAttrColorPath, false);
    EXPECT_EQ(e.GetPathColor(&p.other), nullptr);
    EXPECT_EQ(e.GetPathColor(&p.one), green);
    // Removing the last entry removes the attribute.
    KxRemovePathAttr(&e, &p.one, KxAttrColorPath, false);
    EXPECT_EQ(KxGetPathList(&e, KxAttrColorPath), nullptr);
    EXPECT_EQ(e.GetPathColor(&p.one), nullptr);
}

TEST(KxdrawPATH, ListOperations)
{
    Paths p;
    KxrPTR<KxdrawPATHlst> list(new KxdrawPATHlst);
    // The list takes ownership of a copy, so later removals leave the fixture's paths alone.
    list->Append(std::make_unique<KxdrawPATH>(&p.one));
    list->Append(std::make_unique<KxdrawPATH>(&p.two));
    list->Append(std::make_unique<KxdrawPATH>(&p.other));
    std::vector<KxdrawPATH*> found;
    // (i1) and (i1 i2) begin with i1, (i2) does not. The pointers found are not owned and are good
    // only while their entries stay in the list.
    list->CollectWithFront(&p.one, found);
    EXPECT_EQ(found.size(), 2u);
    // The empty path is a front of every entry but equal to none, so nothing is removed.
    EXPECT_FALSE(list->Remove(&p.empty));
    list->RemoveLast();
    EXPECT_EQ(list->Length(), 2);
    // A null front fits every entry, so this empties the list.
    list->RemoveFront(nullptr, nullptr);
    EXPECT_TRUE(list->EmptyP());
    // On a list that is already empty this must simply do nothing.
    list->RemoveLast();
}

// A part in a sub-assembly in a top assembly of the model, with the part's
// occurrence (top, sub) and the sub-assembly's (top).
struct Nest {
    KxdbMODEL model;
    KxtestPOINT* part = new KxtestPOINT(nullptr, 0, 0, 0, KxdbTypeBody);
    KxdbINSTANCE* sub = nullptr;
    KxdbINSTANCE* top = nullptr;
    KxdrawPATH occ;
    KxdrawPATH subOcc;
    Nest()
    {
        // Built from the inside out, because an instance takes its group when it is constructed
        // and a group is filled with what it holds.
        auto* inner = new KxdbINSTgroup(model.NameTable(), nullptr);
        inner->AddEnt(part);
        sub = new KxdbINSTANCE(inner, nullptr, nullptr);
        auto* outer = new KxdbINSTgroup(model.NameTable(), nullptr);
        outer->AddEnt(sub);
        top = new KxdbINSTANCE(outer, &model, nullptr);
        // Outermost first. The part itself is not an element; the path names only the instances
        // that lead to it.
        occ.Push(top);
        occ.Push(sub);
        subOcc.Push(top);
    }
};

TEST(KxdrawPATH, RemovePathAttrOnAssemblyClearsEverythingBelow)
{
    Nest n;
    KxdbTOPent* part = n.part;
    KxdbTOPent* sub = n.sub;
    KxdbTOPent* top = n.top;
    // Each list sits on the entity it hides, with the path that leads there: (top, sub) for the
    // part, (top) for the sub-assembly.
    KxEnsurePathList(part, KxAttrBlankPath)->Append(std::make_unique<KxdrawPATH>(&n.occ));
    KxEnsurePathList(sub, KxAttrBlankPath)->Append(std::make_unique<KxdrawPATH>(&n.subOcc));
    part->SetBlankFlag(true);
    top->SetBlankFlag(true);
    sub->SetBlankFlag(true);
    EXPECT_TRUE(part->BlankedAlongPathP(&n.occ));

    // The null path selects every entry, and the call on top must reach sub and part. With true as
    // the last argument the plain blank flags of all three go too.
    KxRemovePathAttr(top, nullptr, KxAttrBlankPath, true);
    EXPECT_EQ(KxGetPathList(part, KxAttrBlankPath), nullptr);
    EXPECT_EQ(KxGetPathList(sub, KxAttrBlankPath), nullptr);
    EXPECT_FALSE(part->BlankFlag());
    EXPECT_FALSE(sub->BlankFlag());
    EXPECT_FALSE(top->BlankFlag());
    EXPECT_FALSE(part->BlankedAlongPathP(&n.occ));
}

TEST(KxdrawPATH, BlankAlongPathFollowsThePrefixes)
{
    Nest n;
    EXPECT_FALSE(n.part->BlankedAlongPathP(&n.occ));
    // The sub-assembly blanked in the occurrence under top hides the part there.
    KxEnsurePathList(n.sub, KxAttrBlankPath)->Append(std::make_unique<KxdrawPATH>(&n.subOcc));
    // The part has neither flag nor entry of its own. The answer comes from sub, whose entry (top)
    // is the stretch of the path before it.
    EXPECT_TRUE(n.part->BlankedAlongPathP(&n.occ));
}

TEST(KxdrawPATH, PickListRemovalCountsEachShapeEntry)
{
    Paths p;
    KxtestPOINT e(nullptr);
    KxAddRef(&e);
    int32_t& picked = KxPickedItemCount();
    // The count is global and may not start at zero, so only the difference matters.
    const int32_t before = picked;
    KxdrawPATHlst* l = KxEnsurePathList(&e, KxAttrPickPath);
    l->Append(std::make_unique<KxdrawPATH>(&p.one));
    l->Append(std::make_unique<KxdrawPATH>(&p.two));
    KxAttriAdd(e.Attributes(), KxAttrWhichPick, KxattriInt, KxattriVALUE::Int(0));
    // Two path entries and one plain pick, counted by hand here. The removal must take off exactly
    // these 3.
    picked += 3;
    KxRemovePathAttr(&e, nullptr, KxAttrPickPath, true);
    EXPECT_EQ(picked, before);
    // Nothing is left to remove, so the count must not drop a second time.
    KxRemovePathAttr(&e, nullptr, KxAttrPickPath, true);
    EXPECT_EQ(picked, before);
}

// An entity whose per-path entries live also on its parts (a body's faces, a
// composite curve's members).
class KxtestWHOLE : public KxtestPOINT
{
  public:
    KxtestWHOLE() : KxtestPOINT(nullptr, 0, 0, 0, KxdbTypeComposite) {}
    // Hands the parts out last first, as plain pointers that remain owned by the vector.
    void CollectPathAttrParts(std::vector<KxdbENTITY*>& out) const override
    {
        for (auto it = parts.rbegin(); it != parts.rend(); ++it)
            out.push_back(it->get());
    }
    std::vector<KxrPTR<KxtestPOINT>> parts;
};

TEST(KxdrawPATH, RemovalReachesEveryPartBelowAnEntity)
{
    Paths p;
    KxrPTR<KxtestWHOLE> whole(new KxtestWHOLE);
    for (int i = 0; i < 3; ++i)
        whole->parts.emplace_back(new KxtestPOINT(nullptr, 0, 0, 0, KxdbTypeCurve));
    // Every entity gets the entries (i1) and (i2), so that a removal limited to i1 has something
    // to spare.
    auto mark = [&](KxdbENTITY* e) {
        KxdrawPATHlst* l = KxEnsurePathList(e, KxAttrBlankPath);
        l->Append(std::make_unique<KxdrawPATH>(&p.one));
        l->Append(std::make_unique<KxdrawPATH>(&p.other));
    };
    mark(whole.get());
    for (auto& part : whole->parts)
        mark(part.get());

    KxRemovePathAttr(whole.get(), &p.one, KxAttrBlankPath, false); // only entries under i1
    for (auto& part : whole->parts) {
        ASSERT_NE(KxGetPathList(part.get(), KxAttrBlankPath), nullptr);
        EXPECT_EQ(KxGetPathList(part.get(), KxAttrBlankPath)->Length(), 1);
        EXPECT_TRUE(part->BlankedP(&p.other));
        EXPECT_FALSE(part->BlankedP(&p.one));
    }
    // The null path now takes the remaining (i2) entries, and with them the lists on the whole and
    // on its parts.
    KxRemovePathAttr(whole.get(), nullptr, KxAttrBlankPath, false);
    EXPECT_EQ(KxGetPathList(whole.get(), KxAttrBlankPath), nullptr);
    for (auto& part : whole->parts)
        EXPECT_EQ(KxGetPathList(part.get(), KxAttrBlankPath), nullptr);
}

// Path records: the header as stored, then one reference per element.
struct PathBytes {
    std::vector<std::byte> b;
    // Appends the four bytes in the machine's own order.
    void I32(int32_t v)
    {
        const auto* p = reinterpret_cast<const std::byte*>(&v);
        b.insert(b.end(), p, p + 4);
    }
    // Takes 13 bytes: three integers and a zero byte, which reads back as a path without a held
    // payload.
    void Header(int32_t cap, int32_t count, int32_t grow)
    {
        I32(cap);
        I32(count);
        I32(grow);
        b.push_back(std::byte{0});
    }
};

TEST(KxdrawPATH, RecordsKeepTheStoredHeaderAndAlwaysHoldTheirCount)
{
    KxdbMODEL model;
    // The stored capacity is kept unless it is below the count: 1 with three elements is read, and
    // written back, as 3. The grow step stays as stored, even 0.
    struct Row {
        const char* what;
        int32_t cap, count, grow;
        int32_t wantCap, wantGrow;
    };
    const Row rows[] = {
        {"as stored", 4, 2, 7, 4, 7},
        {"capacity below the count", 1, 3, 5, 3, 5},
        {"no capacity", 0, 2, 0, 2, 0},
        {"empty path", 0, 0, 10, 0, 10},
    };
    for (const Row& r : rows) {
        PathBytes in;
        in.I32(1); // one path
        in.Header(r.cap, r.count, r.grow);
        // Null references need no instances in the model, yet they count as elements.
        for (int32_t i = 0; i < r.count; ++i)
            in.I32(-1); // null elements
        KxbinREADER rd{std::span<const std::byte>(in.b)};
        KxqrnREADctx ctx(rd, &model, KxQrnVersion);
        ctx.SetIdentityPositions();
        KxrPTR<KxdrawPATHlst> list(KxQrnReadPathList(ctx, KxAttrBlankPath));
        ASSERT_NE(list, nullptr) << r.what;
        // The reader must have used up exactly the record, no byte less.
        EXPECT_EQ(rd.Remaining(), 0u) << r.what;
        ASSERT_EQ(list->Length(), 1) << r.what;
        const KxdrawPATH* p = list->At(0);
        EXPECT_EQ(p->Count(), r.count) << r.what;
        EXPECT_GE(p->Capacity(), r.count) << r.what;
        EXPECT_EQ(p->GrowStep(), r.wantGrow) << r.what;
        EXPECT_FALSE(p->PayloadHeldP()) << r.what;

        // Written back: the same header (a capacity below the count is raised).
        std::vector<std::byte> out;
        KxbinWRITER w(out);
        KxqrnWRITEctx wc{w, &model};
        ASSERT_TRUE(KxQrnWritePathList(list.get(), wc, KxAttrBlankPath)) << r.what;
        PathBytes want;
        want.I32(1);
        want.Header(r.wantCap, r.count, r.wantGrow);
        for (int32_t i = 0; i < r.count; ++i)
            want.I32(-1);
        EXPECT_EQ(out, want.b) << r.what;
    }
}

TEST(KxdrawPATH, DamagedPathRecordsFail)
{
    KxdbMODEL model;
    struct Row {
        const char* what;
        int32_t paths, cap, count, grow;
    };
    // A count of 1 << 28 would need 2^30 bytes of references where 4 follow, and 1 << 20 paths are
    // announced with one header present.
    const Row rows[] = {
        {"negative count", 1, 4, -1, 1},
        {"negative grow step", 1, 4, 1, -3},
        {"count beyond the data", 1, 4, 1 << 28, 1},
        {"more paths than the data holds", 1 << 20, 0, 0, 1},
    };
    for (const Row& r : rows) {
        PathBytes in;
        in.I32(r.paths);
        in.Header(r.cap, r.count, r.grow);
        // One element follows every header, so the row with the negative grow step is complete
        // otherwise and fails for that value alone.
        in.I32(-1);
        KxbinREADER rd{std::span<const std::byte>(in.b)};
        KxqrnREADctx ctx(rd, &model, KxQrnVersion);
        EXPECT_EQ(KxQrnReadPathList(ctx, KxAttrBlankPath), nullptr) << r.what;
        // A null list is not enough: the reader itself must be left in the failed state.
        EXPECT_TRUE(rd.FailedP()) << r.what;
    }
}

} // namespace
