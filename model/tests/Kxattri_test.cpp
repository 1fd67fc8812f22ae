/*
 * Checks attribute lists and the stack of link levels built on them. A list keeps its own copy of
 * strings and arrays and a reference on counted objects. A link is an ordinary attribute stored
 * under KxCnvtLinkName on the linked list, and the current level remembers it, so that popping or
 * truncating the level takes it off again. A level therefore has to be pushed before links are
 * added, while a linked list may die before its level does.
 */
#include "foundation/Kxattri.h"

#include "foundation/KxgenLIST.h"
#include "foundation/KxrCOUNT.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

// Reports its destruction through a counter owned by the test, which has to outlive the probe.
struct Probe : KxrCOUNT {
    explicit Probe(int* dead) : dead(dead) {}
    ~Probe() override { ++*dead; }
    int* dead;
};

std::vector<std::string> Names(const KxattriLIST& l)
{
    std::vector<std::string> out;
    // Null is a legal attribute name, but building a std::string from a null pointer is undefined,
    // so it gets a printable text.
    l.ForEach([&](const Kxattri& a) { out.emplace_back(a.Name() ? a.Name() : "(null)"); });
    return out;
}

TEST(Kxattri, AttributesKeepTheOrderOfAddingAndLookupsFindTheOldest)
{
    KxattriLIST l;
    KxAttriAdd(l, "a", KxattriInt, KxattriVALUE::Int(1));
    KxAttriAdd(l, "b", KxattriDouble, KxattriVALUE::Double(2.5));
    KxAttriAdd(l, "a", KxattriInt, KxattriVALUE::Int(3));
    EXPECT_EQ(Names(l), (std::vector<std::string>{"a", "b", "a"}));
    EXPECT_EQ(KxAttriCount(l), 3);
    EXPECT_EQ(KxAttriFind(l, "a").i, 1);
    int32_t kind = 0;
    EXPECT_DOUBLE_EQ(KxAttriFindKind(l, "b", kind).d, 2.5);
    EXPECT_EQ(kind, KxattriDouble);

    EXPECT_TRUE(KxAttriRemove(l, "a")); // the older one goes
    EXPECT_EQ(KxAttriFind(l, "a").i, 3);
    EXPECT_EQ(Names(l), (std::vector<std::string>{"b", "a"}));
}

TEST(Kxattri, ListIteratorsVisitTheRecordsInTheOrderOfAdding)
{
    KxattriLIST l;
    {
        KxtLiter<Kxattri, KxattriLIST> empty(l);
        EXPECT_EQ(empty.Next(), nullptr);
    }
    KxAttriAdd(l, "a", KxattriInt, KxattriVALUE::Int(1));
    KxAttriAdd(l, "b", KxattriInt, KxattriVALUE::Int(2));
    KxAttriAdd(l, "c", KxattriInt, KxattriVALUE::Int(3));
    KxtLiter<Kxattri, KxattriLIST> it(l);
    EXPECT_EQ(it.CurrentNode(), l.Head()); // starts at the last record
    std::string order;
    while (const Kxattri* a = it.Next())
        order += a->Name();
    EXPECT_EQ(order, "abc");
    it.Reset();
    EXPECT_EQ(it.Next(), l.Head());
}

TEST(Kxattri, AbsentAttributeHasTheMinimumCountAndZeroValue)
{
    KxattriLIST l;
    KxattriVALUE v = KxAttriFind(l, "none");
    EXPECT_TRUE(v.AbsentP());
    // The cast gives -2147483648. A raw value of 0 alone would not show absence, because the
    // attribute of kind 2 further down has it too, with a count of 1.
    EXPECT_EQ(v.count, static_cast<int32_t>(0x80000000u));
    EXPECT_EQ(v.raw, 0u);
    // Starting from 7 proves that a failed lookup writes -1 instead of leaving kind alone.
    int32_t kind = 7;
    EXPECT_TRUE(KxAttriFindKind(l, "none", kind).AbsentP());
    EXPECT_EQ(kind, -1);
    EXPECT_FALSE(KxAttriRemove(l, "none"));
    EXPECT_EQ(KxAttriCount(l), 0);
}

TEST(Kxattri, NamesCompareExactlyAndNullMatchesOnlyNull)
{
    KxattriLIST l;
    KxAttriAdd(l, "Color", KxattriInt, KxattriVALUE::Int(1));
    KxAttriAdd(l, nullptr, KxattriInt, KxattriVALUE::Int(2));
    EXPECT_TRUE(KxAttriFind(l, "color").AbsentP());
    EXPECT_EQ(KxAttriFind(l, "Color").i, 1);
    EXPECT_EQ(KxAttriFind(l, nullptr).i, 2);
}

TEST(Kxattri, RemovingTheOnlyRecordLeavesAnEmptyList)
{
    KxattriLIST l;
    KxAttriAdd(l, "x", KxattriInt, KxattriVALUE::Int(1));
    EXPECT_TRUE(KxAttriRemove(l, "x"));
    EXPECT_TRUE(l.EmptyP());
    EXPECT_EQ(l.Head(), nullptr);
}

TEST(Kxattri, ValuesAreCopiedByKind)
{
    KxattriLIST l;
    std::string text = "hello";
    KxAttriAdd(l, "s", KxattriString, KxattriVALUE::Text(text));
    // If the list had kept a pointer to the caller's text, the lookup would now show Jello.
    text[0] = 'J';
    KxattriVALUE s = KxAttriFind(l, "s");
    EXPECT_EQ(s.count, 5);
    EXPECT_STREQ(s.str, "hello"); // own copy, terminated at count
    EXPECT_EQ(s.str[5], '\0');

    double d[3] = {1, 2, 3};
    int32_t n[2] = {7, 8};
    KxAttriAdd(l, "d", KxattriDoubles, KxattriVALUE::Doubles(d, 3));
    KxAttriAdd(l, "n", KxattriInts, KxattriVALUE::Ints(n, 2));
    d[0] = 99;
    n[1] = 99;
    EXPECT_EQ(KxAttriFind(l, "d").dbls[0], 1.0);
    EXPECT_EQ(KxAttriFind(l, "d").count, 3);
    EXPECT_EQ(KxAttriFind(l, "n").ints[1], 8);

    // Kinds outside the table carry no value.
    KxattriVALUE raw = KxattriVALUE::Pointer(&text);
    KxAttriAdd(l, "k2", 2, raw);
    EXPECT_EQ(KxAttriFind(l, "k2").raw, 0u);
    EXPECT_EQ(KxAttriFind(l, "k2").count, 1);
}

TEST(Kxattri, CountedValuesAreHeldAndReleased)
{
    int dead = 0;
    auto* p = new Probe(&dead);
    auto* q = new Probe(&dead);
    // The test's own reference lets p survive the list; q gets none, so the list is its only
    // holder.
    KxAddRef(p);
    {
        KxattriLIST l;
        KxAttriAdd(l, "o", KxattriObject, KxattriVALUE::Object(p));
        KxrCOUNT* arr[2] = {p, q};
        KxAttriAdd(l, "os", KxattriObjects, KxattriVALUE::Objects(arr, 2));
        // For p, one reference is the test's, one belongs to o and one to the array os; q has only
        // the one from os. Removing o brings p to 2, and the end of the list brings p to 1 and q
        // to 0, which destroys q.
        EXPECT_EQ(p->RefCount(), 3);
        EXPECT_EQ(q->RefCount(), 1);
        EXPECT_TRUE(KxAttriRemove(l, "o"));
        EXPECT_EQ(p->RefCount(), 2);
    }
    EXPECT_EQ(dead, 1); // q went with the list, p is still ours
    KxRelease(p);
    EXPECT_EQ(dead, 2);
}

TEST(KxcnvtMAP, PopRemovesTheLinksOfItsLevelOnly)
{
    KxcnvtMAPstack st;
    KxattriLIST outer, a, b;
    int target = 0;
    KxCnvtMapPushLevel(st, 16);
    ASSERT_TRUE(KxCnvtMapAddInt(st, outer, 5));
    KxCnvtMapPushLevel(st, 0);
    EXPECT_EQ(st.Current()->GrowStep(), 1);
    EXPECT_EQ(st.LevelCount(), 2);
    ASSERT_TRUE(KxCnvtMapAddPointer(st, a, &target));
    ASSERT_TRUE(KxCnvtMapAddInt(st, b, 42));
    EXPECT_EQ(KxAttriFind(a, KxCnvtLinkName).ptr, &target);
    EXPECT_EQ(KxAttriFind(b, KxCnvtLinkName).i, 42);

    KxCnvtMapPopLevel(st);
    EXPECT_TRUE(a.EmptyP());
    EXPECT_TRUE(b.EmptyP());
    EXPECT_EQ(KxAttriFind(outer, KxCnvtLinkName).i, 5); // outer level untouched
    EXPECT_EQ(st.LevelCount(), 1);

    KxCnvtMapPopLevel(st);
    EXPECT_EQ(st.Current(), nullptr);
    EXPECT_TRUE(outer.EmptyP());
    KxCnvtMapPopLevel(st); // harmless on an empty stack
    EXPECT_EQ(st.LevelCount(), 0);
}

// A pop has to remove the very record its level added. Removal by name takes the oldest link, so
// undoing the inner level that way would delete 111 and leave 222 for the outer level.
TEST(KxcnvtMAP, NestedLevelsOnOneListEachRemoveTheLinkTheyAdded)
{
    // How the inner level is undone: popped, or truncated back to empty and then popped.
    const bool truncateFirst[] = {false, true};
    for (const bool truncate : truncateFirst) {
        KxcnvtMAPstack st;
        KxattriLIST p;
        KxAttriAdd(p, "other", KxattriInt, KxattriVALUE::Int(1));
        KxCnvtMapPushLevel(st, 4);
        KxCnvtMapAddInt(st, p, 111);
        KxCnvtMapPushLevel(st, 4);
        KxCnvtMapAddInt(st, p, 222);
        EXPECT_EQ(KxAttriFind(p, KxCnvtLinkName).i, 111); // lookups find the oldest link
        if (truncate)
            KxCnvtMapTruncate(st, st.Current(), 0);
        KxCnvtMapPopLevel(st);
        EXPECT_EQ(KxAttriFind(p, KxCnvtLinkName).i, 111) << truncate;
        EXPECT_EQ(KxAttriCount(p), 2) << truncate;
        KxCnvtMapPopLevel(st);
        EXPECT_TRUE(KxAttriFind(p, KxCnvtLinkName).AbsentP()) << truncate;
        EXPECT_EQ(KxAttriCount(p), 1) << truncate;
    }
}

TEST(KxcnvtMAP, ALinkRemovedByHandIsNotRemovedTwice)
{
    KxcnvtMAPstack st;
    KxattriLIST p;
    KxCnvtMapPushLevel(st, 4);
    KxCnvtMapAddInt(st, p, 1);
    KxCnvtMapPushLevel(st, 4);
    KxCnvtMapAddInt(st, p, 2);
    EXPECT_TRUE(KxAttriRemove(p, KxCnvtLinkName)); // takes the outer level's link
    // The removal by hand took value 1, so what remains is value 2, which belongs to this inner
    // level.
    KxCnvtMapPopLevel(st);
    EXPECT_TRUE(p.EmptyP());
    KxCnvtMapPopLevel(st); // its record is gone already
    EXPECT_TRUE(p.EmptyP());
}

TEST(KxcnvtMAP, AddWithoutLevelAddsNothing)
{
    KxcnvtMAPstack st;
    KxattriLIST a;
    // With no level open, nothing could later take the link off, so the add returns false and
    // leaves the list alone.
    EXPECT_FALSE(KxCnvtMapAddInt(st, a, 1));
    EXPECT_TRUE(a.EmptyP());
}

TEST(KxcnvtMAP, LevelsGrowInChunksAndStorageIsReused)
{
    KxcnvtMAPstack st;
    for (int i = 0; i < 6; ++i)
        KxCnvtMapPushLevel(st, 4);
    EXPECT_EQ(st.LevelCount(), 6);
    EXPECT_EQ(st.SlotCount(), 10);
    // The storage of a popped level is kept, and the next push hands out the same object with its
    // length back at 0. A pointer to a popped level can thus come to mean a newer one.
    KxcnvtLEVEL* sixth = st.Current();
    KxCnvtMapPopLevel(st);
    KxCnvtMapPushLevel(st, 4);
    EXPECT_EQ(st.Current(), sixth);
    EXPECT_EQ(st.Current()->Length(), 0);
}

TEST(KxcnvtMAP, TruncateUndoesLinksBackToALengthOnlyOnTheCurrentLevel)
{
    KxcnvtMAPstack st;
    KxattriLIST a, b, c;
    KxCnvtMapPushLevel(st, 4);
    KxcnvtLEVEL* lvl = st.Current();
    KxCnvtMapAddInt(st, a, 1);
    // The mark is 1, the length with only a linked, so truncating to it drops the links on b and
    // c.
    int32_t mark = lvl->Length();
    KxCnvtMapAddInt(st, b, 2);
    KxCnvtMapAddInt(st, c, 3);

    KxCnvtMapPushLevel(st, 1);
    KxCnvtMapTruncate(st, lvl, mark); // not current: nothing happens
    EXPECT_FALSE(c.EmptyP());
    KxCnvtMapPopLevel(st);

    KxCnvtMapTruncate(st, lvl, mark);
    EXPECT_EQ(lvl->Length(), 1);
    EXPECT_FALSE(a.EmptyP());
    EXPECT_TRUE(b.EmptyP());
    EXPECT_TRUE(c.EmptyP());
    KxCnvtMapPopLevel(st);
}

TEST(KxcnvtMAP, ListDestroyedWhileLinkedIsForgottenByItsLevel)
{
    KxcnvtMAPstack st;
    KxattriLIST keep;
    KxCnvtMapPushLevel(st, 2);
    {
        KxattriLIST gone;
        KxCnvtMapAddInt(st, gone, 1);
    }
    // Adding after gone has died shows that the level still works for living lists.
    KxCnvtMapAddInt(st, keep, 2);
    KxCnvtMapPopLevel(st); // must not touch the destroyed list
    EXPECT_TRUE(keep.EmptyP());
}

TEST(KxcnvtMAP, ScopeGuardPopsOnException)
{
    KxcnvtMAPstack st;
    KxattriLIST a;
    try {
        // The guard pushes a level and its destructor pops it. Unwinding runs that destructor
        // before the catch body, so both checks see the level undone.
        KxcnvtLEVELscope scope(8, st);
        KxCnvtMapAddInt(st, a, 1);
        throw 1;
    } catch (int) {
    }
    EXPECT_EQ(st.LevelCount(), 0);
    EXPECT_TRUE(a.EmptyP());
}

} // namespace
