// Deleting picked entities at top level and inside assemblies: which question is asked, what is
// highlighted meanwhile, and what the model holds afterwards.
#include "interaction/KxdeleteENT.h"

#include "display/KxcosmeticGRAPHIC.h"
#include "display/KxdispITEMS.h"
#include "interaction/Kxoper.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Moves the members out of the model's table into a new group, so each then exists only inside the
// assembly. AddEnt runs before ReleaseEnt, so the group already holds a member when the table lets
// it go.
KxdbINSTgroup* NewGroup(KxdbMODEL& model, std::initializer_list<KxdbTOPent*> members)
{
    auto* g = new KxdbINSTgroup(model.NameTable(), nullptr); // the instances count it
    for (KxdbTOPent* m : members) {
        g->AddEnt(m);
        // A part shared by two groups comes through here twice. The first call has already taken
        // it out of the table, so the second must only add it to its group and not release it
        // again.
        if (m->Model() == &model && m->TableIndex() >= 0)
            model.ReleaseEnt(m);
    }
    return g;
}

KxdbINSTANCE* Place(KxdbMODEL& model, KxdbINSTgroup* g)
{
    return new KxdbINSTANCE(g, &model, nullptr); // the model's table holds it
}

KxdbTOPpt* Point(KxdbMODEL& model)
{
    return new KxdbTOPpt(0, 0, 0, &model); // the model's table holds it
}

// The instances go in outermost first, as in PathOf({top, sub}) for a part inside sub inside top.
// The picked part itself is not pushed; it travels beside the path in the pick.
KxrPTR<KxdrawPATH> PathOf(std::initializer_list<KxdbENTITY*> instances)
{
    KxrPTR<KxdrawPATH> p = KxMakeRef<KxdrawPATH>();
    for (KxdbENTITY* e : instances)
        p->Push(e);
    return p;
}

// Counts only the filled slots, because the table can hold null entries. Entities moved into a
// group by NewGroup no longer count, so an assembly with all its contents counts as one.
int32_t TopLevelCount(const KxdbMODEL& model)
{
    const auto items = model.Table().Items();
    return static_cast<int32_t>(
        std::count_if(items.begin(), items.end(), [](auto* t) { return t != nullptr; }));
}

// No cosmetic array at all counts as 0, so "nothing highlighted" reads the same whether the array
// is missing or empty.
int32_t CosmeticCount()
{
    const KxcosmeticARRAY* c = KxGetDispItems().cosmetics.get();
    return c ? c->Count() : 0;
}

// One case: a model and picks built by `build`, the question expected, how many entities the
// highlight shows while it is asked, and after Yes what `check` finds.
struct DeleteCASE {
    const char* name;
    int32_t question;
    // Read while the question is open, not afterwards. In the cases below it is 0 when only
    // kKxStrDeleteSure is expected, and otherwise the number of occurrences or emptied assemblies
    // that the user did not pick as such.
    int32_t highlighted;
    // Builds the model and the picks; fills `check` with the expectations after the deletion.
    std::function<std::vector<KxdeletePICK>(KxdbMODEL&, std::function<void()>& check)> build;
};

const DeleteCASE kCases[] = {
    {"TopLevelEntitiesAskOnlyWhetherToDelete", kKxStrDeleteSure, 0,
     [](KxdbMODEL& m, std::function<void()>& check) {
         KxdbTOPpt* a = Point(m);
         KxdbTOPpt* b = Point(m);
         KxdbTOPpt* kept = Point(m);
         // The check runs after the deletion, so it captures only the point expected to survive,
         // not a or b.
         check = [&m, kept] {
             ASSERT_EQ(TopLevelCount(m), 1);
             EXPECT_GE(kept->TableIndex(), 0);
         };
         // A null path marks a pick at top level, outside any assembly.
         return std::vector<KxdeletePICK>{{KxrPTR<KxdbENTITY>(a), nullptr}, {KxrPTR<KxdbENTITY>(b), nullptr}};
     }},
    {"APartOfATwicePlacedSubAssemblyGoesFromBothOccurrences", kKxStrDeleteOthers, 2,
     [](KxdbMODEL& m, std::function<void()>& check) {
         KxdbTOPpt* a = Point(m);
         KxdbTOPpt* b = Point(m);
         KxdbINSTgroup* g = NewGroup(m, {a, b});
         KxdbINSTANCE* s1 = Place(m, g);
         // Both instances share the one group g, so a part taken out of g vanishes from s1 and s2
         // alike.
         KxdbINSTANCE* s2 = Place(m, g);
         KxdbINSTANCE* top = Place(m, NewGroup(m, {s1, s2}));
         // The check reads g after the deletion, so this reference keeps the group alive until
         // then. The lambda copies it, which carries it past the end of build.
         KxrPTR<KxdbINSTgroup> keep(g);
         check = [g, b, keep] {
             ASSERT_EQ(g->Members().size(), 1u);
             EXPECT_EQ(g->Members()[0].get(), b);
         };
         // Only the occurrence under s1 is picked, yet two highlights are expected, one for each
         // placement of the group.
         return std::vector<KxdeletePICK>{{KxrPTR<KxdbENTITY>(a), PathOf({top, s1})}};
     }},
    {"TheOnlyMemberOfASubAssemblyTakesTheEmptiedSubAssemblyWithIt", kKxStrDeleteOthers, 1,
     [](KxdbMODEL& m, std::function<void()>& check) {
         KxdbTOPpt* q = Point(m);
         KxdbTOPpt* x = Point(m);
         // With q as its only member, sub is empty once q goes and has to leave top as well. The
         // extra member x keeps top from being emptied in turn.
         KxdbINSTANCE* sub = Place(m, NewGroup(m, {q}));
         KxdbINSTANCE* top = Place(m, NewGroup(m, {x, sub}));
         check = [&m, top, x] {
             // The one top-level entity left is top, since x and sub were moved into groups.
             EXPECT_EQ(TopLevelCount(m), 1);
             ASSERT_EQ(top->Group()->Members().size(), 1u);
             EXPECT_EQ(top->Group()->Members()[0].get(), x);
         };
         return std::vector<KxdeletePICK>{{KxrPTR<KxdbENTITY>(q), PathOf({top, sub})}};
     }},
    {"ATopLevelAssemblyLeftEmptyIsDeletedFromTheModel", kKxStrDeleteOthers, 1,
     [](KxdbMODEL& m, std::function<void()>& check) {
         KxdbTOPpt* q = Point(m);
         KxdbTOPpt* loose = Point(m);
         KxdbINSTANCE* sub = Place(m, NewGroup(m, {q}));
         // The emptying climbs two levels here: removing q empties sub, and removing sub empties
         // top. The table held loose and top before, so a count of 1 means that top itself has
         // gone.
         KxdbINSTANCE* top = Place(m, NewGroup(m, {sub}));
         check = [&m, loose] {
             ASSERT_EQ(TopLevelCount(m), 1);
             EXPECT_EQ(loose->TableIndex() >= 0, true);
         };
         return std::vector<KxdeletePICK>{{KxrPTR<KxdbENTITY>(q), PathOf({top, sub})}};
     }},
    {"APartWithSiblingsPlacedOnceAsksOnlyWhetherToDelete", kKxStrDeleteSure, 0,
     [](KxdbMODEL& m, std::function<void()>& check) {
         KxdbTOPpt* q = Point(m);
         KxdbTOPpt* r = Point(m);
         // The sibling r keeps sub from becoming empty, and sub is placed once, so nothing beyond
         // the pick is affected and the plain question is enough.
         KxdbINSTANCE* sub = Place(m, NewGroup(m, {q, r}));
         KxdbINSTANCE* top = Place(m, NewGroup(m, {sub}));
         check = [sub, r] {
             ASSERT_EQ(sub->Group()->Members().size(), 1u);
             EXPECT_EQ(sub->Group()->Members()[0].get(), r);
         };
         return std::vector<KxdeletePICK>{{KxrPTR<KxdbENTITY>(q), PathOf({top, sub})}};
     }},
    // The deletion takes a part out of every group holding it: one occurrence in each of two
    // top-level assemblies is two occurrences, and the question says so.
    {"APartPlacedOnceInEachOfTwoAssembliesGoesFromBoth", kKxStrDeleteOthers, 2,
     [](KxdbMODEL& m, std::function<void()>& check) {
         KxdbTOPpt* a = Point(m);
         KxdbTOPpt* b = Point(m);
         KxdbTOPpt* c = Point(m);
         KxdbINSTANCE* t1 = Place(m, NewGroup(m, {a, b}));
         // The groups of t1 and t2 are separate and share only the member a, unlike the twice
         // placed sub-assembly above, where one group has two instances.
         KxdbINSTANCE* t2 = Place(m, NewGroup(m, {a, c}));
         check = [t1, t2, b, c] {
             ASSERT_EQ(t1->Group()->Members().size(), 1u);
             EXPECT_EQ(t1->Group()->Members()[0].get(), b);
             ASSERT_EQ(t2->Group()->Members().size(), 1u);
             EXPECT_EQ(t2->Group()->Members()[0].get(), c);
         };
         return std::vector<KxdeletePICK>{{KxrPTR<KxdbENTITY>(a), PathOf({t1})}};
     }},
    {"AWholeTopLevelAssemblyAsksOnlyWhetherToDelete", kKxStrDeleteSure, 0,
     [](KxdbMODEL& m, std::function<void()>& check) {
         KxdbTOPpt* q = Point(m);
         KxdbINSTANCE* top = Place(m, NewGroup(m, {q}));
         check = [&m] { EXPECT_EQ(TopLevelCount(m), 0); };
         // The pick is the instance itself, so losing its contents is no surprise to the user and
         // needs no highlight.
         return std::vector<KxdeletePICK>{{KxrPTR<KxdbENTITY>(top), nullptr}};
     }},
};

class DeleteTest : public ::testing::TestWithParam<DeleteCASE>
{
  protected:
    void SetUp() override
    {
        KxClearDispItems();
        KxoperMANAGER::Reset();
        // The global holder must point at this fixture's model before the case builds anything or
        // the deletion runs.
        KxResetModelHolder(&model);
    }
    void TearDown() override
    {
        KxClearDispItems();
        // TearDown runs before the fixture's members are destroyed, so the holder lets go of the
        // model while it still exists.
        KxResetModelHolder(nullptr);
    }
    KxdbMODEL model;
};

TEST_P(DeleteTest, AsksTheRightQuestionWithTheExtraObjectsHighlightedAndDeletesOnYes)
{
    const DeleteCASE& c = GetParam();
    std::function<void()> check;
    // The same picks serve both the No and the Yes run. They hold counted references, so the
    // entities stay valid throughout.
    const std::vector<KxdeletePICK> picks = c.build(model, check);
    const int32_t before = TopLevelCount(model);
    // The predicate on its own must agree with the question that KxConfirmDelete goes on to ask.
    EXPECT_EQ(KxDeleteAffectsOthersP(picks, model), c.question == kKxStrDeleteOthers);

    // No: nothing changes and the highlights are gone again.
    std::vector<int32_t> asked;
    // Starts at -1 so that a callback that never ran cannot pass for one that saw 0 highlights.
    int32_t shown = -1;
    auto answer = [&](bool yes) {
        // The inner lambda outlives the call to answer, so yes is captured by value, while asked
        // and shown are locals of the test and can be captured by reference.
        return [&, yes](int32_t question) {
            asked.push_back(question);
            // The highlights exist only while the question is open, so they have to be counted
            // inside the callback.
            shown = CosmeticCount();
            return yes;
        };
    };
    EXPECT_FALSE(KxConfirmDelete(picks, model, answer(false)));
    // Comparing the whole list also proves that the question was asked exactly once.
    EXPECT_EQ(asked, std::vector<int32_t>{c.question});
    EXPECT_EQ(shown, c.highlighted);
    EXPECT_EQ(CosmeticCount(), 0);
    EXPECT_EQ(TopLevelCount(model), before);

    // Without this the list would still hold the question from the No run and the comparison below
    // would see two entries.
    asked.clear();
    EXPECT_TRUE(KxConfirmDelete(picks, model, answer(true)));
    EXPECT_EQ(asked, std::vector<int32_t>{c.question});
    EXPECT_EQ(CosmeticCount(), 0);
    // Display has to be enabled again once the deletion has finished.
    EXPECT_TRUE(model.DisplayEnabledP());
    check();
}

// Each case's name becomes part of the test name, so GoogleTest needs it to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, DeleteTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DeleteCASE>& info) { return info.param.name; });

// The pick is q under {top, sub}, but deleting q empties sub, so the collected set names sub
// instead. Its path is one step shorter, holding just top, because a path lists the instances
// above the entity and not the entity itself.
TEST(KxdeleteSET, NamesTheEmptiedSubAssemblyWithThePathAboveIt)
{
    KxdbMODEL model;
    KxResetModelHolder(&model);
    KxdbTOPpt* q = Point(model);
    KxdbTOPpt* x = Point(model);
    KxdbINSTANCE* sub = Place(model, NewGroup(model, {q}));
    KxdbINSTANCE* top = Place(model, NewGroup(model, {x, sub}));
    const std::vector<KxdeletePICK> picks{{KxrPTR<KxdbENTITY>(q), PathOf({top, sub})}};
    const std::vector<KxdeletePICK> set = KxCollectDeleteSet(picks, model);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].entity.get(), sub);
    ASSERT_EQ(set[0].path->Count(), 1);
    EXPECT_EQ(set[0].path->Last(), top);
    KxResetModelHolder(nullptr);
}

} // namespace
