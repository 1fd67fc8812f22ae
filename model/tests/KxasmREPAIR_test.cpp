/*
 * Checks how RepairAssemblies brings the assembly tree of a model into order, and how a
 * KxdrawPATHbackup carries colours and blanking of single occurrences over to another instance.
 * The tests put points into groups, place these groups with instances, and then look at the
 * model's table, the group members and the path lists. An occurrence is named by the path of
 * instances leading down to it, so a repair that adds a level on top has to lengthen the stored
 * paths as well.
 */
#include "model/KxasmREPAIR.h"

#include "foundation/KxviewMATRIX.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdrawPATH.h"
#include "model/KxdrawPATHbackup.h"
#include "model/Kxcolor.h"

#include <gtest/gtest.h>

namespace
{

// The model holder points at this model for the length of a test. The destructor body runs before
// the member model is destroyed, so the holder never outlasts what it points to.
struct Fixture {
    KxdbMODEL model;
    Fixture() { KxResetModelHolder(&model); }
    ~Fixture() { KxResetModelHolder(nullptr); }

    KxdbTOPpt* Point(double x) { return new KxdbTOPpt(x, 0, 0, &model); }
    // A group of the members (taken out of the table).
    KxrPTR<KxdbINSTgroup> Group(std::initializer_list<KxdbTOPent*> members)
    {
        auto g = KxMakeRef<KxdbINSTgroup>(model.NameTable(), nullptr);
        // Each member joins the group before the table lets go of it, so something refers to it
        // throughout. An empty list gives a group without members.
        for (KxdbTOPent* m : members) {
            g->AddEnt(m);
            model.ReleaseEnt(m);
        }
        return g;
    }
    KxdbINSTANCE* Top(KxdbINSTgroup* g, double dx = 0)
    {
        auto* i = new KxdbINSTANCE(g, &model, nullptr);
        // A zero dx leaves the instance without any matrix, rather than with an identity matrix.
        if (dx != 0)
            i->SetXform(std::make_unique<KxviewMATRIX>(dx, 0.0, 0.0));
        return i;
    }
    std::vector<KxdbINSTANCE*> TopAssemblies() const
    {
        std::vector<KxdbINSTANCE*> out;
        for (KxdbTOPent* e : model.Table().Items())
            if (e && e->TypeCode() == KxdbTypeInstance)
                out.push_back(static_cast<KxdbINSTANCE*>(e));
        return out;
    }
};

TEST(KxasmREPAIR, AModelWithoutAssembliesIsLeftAlone)
{
    Fixture f;
    f.Point(1);
    f.Point(2);
    EXPECT_FALSE(f.model.RepairAssemblies());
    EXPECT_EQ(f.model.TableCount(), 3);
}

TEST(KxasmREPAIR, AnEntityThatIsTopLevelAndAMemberLeavesTheTable)
{
    Fixture f;
    KxdbTOPpt* p = f.Point(1);
    auto g = f.Group({p});
    f.model.ReinsertEnt(p); // back at top level as well
    KxdbINSTANCE* a = f.Top(g.get());
    // The membership wins: the point loses its place in the table, while the group keeps it and
    // the instance stays at top level.
    EXPECT_TRUE(f.model.RepairAssemblies());
    EXPECT_FALSE(p->InModelP());
    EXPECT_TRUE(a->InModelP());
    EXPECT_TRUE(g->ContainsP(p));
}

TEST(KxasmREPAIR, TopAssembliesSharingAGroupGoUnderANewAssemblyWithTheirEntries)
{
    Fixture f;
    KxdbTOPpt* p = f.Point(1);
    auto g = f.Group({p});
    KxdbINSTANCE* a = f.Top(g.get());
    KxdbINSTANCE* b = f.Top(g.get());
    KxdrawPATH occ;
    // The path {b} names the point as seen through b only. After the repair it must read {root,
    // b}, in the blank list as well as in the colour list, or the entries would no longer match
    // the occurrence.
    occ.Push(b);
    KxEnsurePathList(p, KxAttrBlankPath)->Append(std::make_unique<KxdrawPATH>(&occ));
    p->SetPathColor(&occ, KxGetColorTable().Palette(2));

    EXPECT_TRUE(f.model.RepairAssemblies());
    const auto tops = f.TopAssemblies();
    ASSERT_EQ(tops.size(), 1u);
    KxdbINSTANCE* root = tops[0];
    EXPECT_NE(root, a);
    EXPECT_TRUE(root->Group()->ContainsP(a));
    EXPECT_TRUE(root->Group()->ContainsP(b));
    EXPECT_FALSE(a->TopLevelP());
    for (const char* attr : {KxAttrBlankPath, KxAttrColorPath}) {
        const KxdrawPATHlst* list = KxGetPathList(p, attr);
        ASSERT_NE(list, nullptr) << attr;
        ASSERT_EQ(list->Length(), 1) << attr;
        ASSERT_EQ(list->At(0)->Count(), 2) << attr;
        EXPECT_EQ((*list->At(0))[0], root) << attr;
        EXPECT_EQ((*list->At(0))[1], b) << attr;
    }
}

TEST(KxasmREPAIR, APlacedTopAssemblyMovesUnderANewOne)
{
    Fixture f;
    auto g = f.Group({f.Point(1)});
    // The translation of 5 is what calls for the repair here, since the group is neither shared
    // nor empty.
    KxdbINSTANCE* a = f.Top(g.get(), 5.0);
    EXPECT_TRUE(f.model.RepairAssemblies());
    const auto tops = f.TopAssemblies();
    ASSERT_EQ(tops.size(), 1u);
    EXPECT_NE(tops[0], a);
    EXPECT_TRUE(tops[0]->IdentityXformP());
    EXPECT_TRUE(tops[0]->Group()->ContainsP(a));
}

TEST(KxasmREPAIR, AMemberOfTwoGroupsMovesIntoACommonGroup)
{
    Fixture f;
    KxdbTOPpt* shared = f.Point(1);
    KxdbTOPpt* own1 = f.Point(2);
    KxdbTOPpt* own2 = f.Point(3);
    auto g1 = f.Group({shared, own1});
    auto g2 = f.Group({shared, own2});
    auto outer = f.Group({});
    // These instances belong to no model, and the temporary pointer lets go at the end of the
    // statement, so the outer group is what keeps them alive.
    outer->AddEnt(KxrPTR<KxdbINSTANCE>(new KxdbINSTANCE(g1.get(), nullptr, nullptr)).get());
    outer->AddEnt(KxrPTR<KxdbINSTANCE>(new KxdbINSTANCE(g2.get(), nullptr, nullptr)).get());
    f.Top(outer.get());

    EXPECT_TRUE(f.model.RepairAssemblies());
    EXPECT_FALSE(g1->ContainsP(shared));
    EXPECT_FALSE(g2->ContainsP(shared));
    // Each group now places a group that holds the shared member (the split of mixed groups
    // may have moved their own parts one level down as well).
    auto placedHolder = [&](const KxdbINSTgroup* g) -> const KxdbINSTgroup* {
        for (const auto& m : g->Members())
            if (m->TypeCode() == KxdbTypeInstance) {
                const KxdbINSTgroup* sub = static_cast<KxdbINSTANCE*>(m.get())->Group();
                if (sub && sub->ContainsP(shared))
                    return sub;
            }
        return nullptr;
    };
    const KxdbINSTgroup* common = placedHolder(g1.get());
    ASSERT_NE(common, nullptr);
    // Both searches must end at the same group, as two separate holders would again leave the
    // point a member of two groups.
    EXPECT_EQ(placedHolder(g2.get()), common);
}

TEST(KxasmREPAIR, AnAssemblyOfAnEmptyGroupIsPruned)
{
    Fixture f;
    auto g = f.Group({});
    KxdbINSTANCE* a = f.Top(g.get());
    // This reference keeps the instance alive once pruning has taken it out of the model, so that
    // it can still be asked.
    KxrPTR<KxdbINSTANCE> keep(a);
    EXPECT_TRUE(f.model.RepairAssemblies());
    EXPECT_FALSE(a->InModelP());
}

// ---- the per-path backup

TEST(KxdrawPATHbackup, ATopLevelBodyOrPointSavesNothing)
{
    Fixture f;
    KxdbTOPpt* p = f.Point(1);
    KxEnsurePathList(p, KxAttrBlankPath)->Append(std::make_unique<KxdrawPATH>());
    KxdrawPATHbackup b(p, nullptr, true, false, false);
    EXPECT_TRUE(b.Colors().empty());
    EXPECT_TRUE(b.Blanks().empty());
    EXPECT_NE(KxGetPathList(p, KxAttrBlankPath), nullptr);
}

TEST(KxdrawPATHbackup, ACopiedOccurrenceTakesTheColoursOfItsParts)
{
    Fixture f;
    KxdbTOPpt* p = f.Point(1);
    auto g = f.Group({p});
    KxdbINSTANCE* a = f.Top(g.get());
    KxdrawPATH occ;
    occ.Push(a);
    p->SetPathColor(&occ, KxGetColorTable().Palette(3));
    KxdrawPATHbackup b(a, nullptr, false, true, true);
    ASSERT_EQ(b.Colors().count(p), 1u);
    KxdbINSTANCE* copy = f.Top(g.get());
    b.RekeyToInstance(copy);
    KxdrawPATH occ2;
    occ2.Push(copy);
    EXPECT_EQ(p->GetPathColor(&occ2), KxGetColorTable().Palette(3));
    EXPECT_EQ(p->GetPathColor(&occ), KxGetColorTable().Palette(3)); // kept
    // Re-keying again adds the entries again.
    b.RekeyToInstance(copy);
    // The first entry {a} plus one {copy} from each of the two calls makes three: re-keying does
    // not look for an entry that is already there.
    EXPECT_EQ(KxGetPathList(p, KxAttrColorPath)->Length(), 3);
}

TEST(KxdrawPATHbackup, RekeyingAddsNothingForPathsWithoutTheRoot)
{
    Fixture f;
    KxdbTOPpt* p = f.Point(1);
    auto g = f.Group({p});
    KxdbINSTANCE* a = f.Top(g.get());
    KxdbINSTANCE* other = f.Top(f.Group({f.Point(2)}).get());
    // The stored path is empty, so it holds no root that the other instance could replace, and the
    // list keeps its one entry.
    KxEnsurePathList(p, KxAttrBlankPath)->Append(std::make_unique<KxdrawPATH>());
    KxdrawPATHbackup::PATHS paths;
    KxdrawPATHbackup b(p, nullptr, false, false, true);
    b.RekeyToInstance(other);
    EXPECT_EQ(KxGetPathList(p, KxAttrBlankPath)->Length(), 1);
    (void)a;
}

} // namespace
