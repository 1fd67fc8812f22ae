/*
 * Exercises a doubly linked ring list, its iterators and a variant that holds counted references.
 * The head's prev is the last node, so a walk must notice when it is back at the head; the
 * iterators do that with a done state that Reset() clears. Nodes belong to one list at a time and
 * move between lists, or out to the caller, without being copied. Item types that carry their own
 * links serve as nodes themselves, others are wrapped in a node with an item.
 */
#include "foundation/KxgenLIST.h"

#include <gtest/gtest.h>

#include "foundation/tests/KxtestSUPPORT.h"

#include <string>
#include <vector>

#include "foundation/Kxstr.h"

namespace
{

// A record that carries its own links.
struct Entry {
    explicit Entry(int v = 0) : value(v) {}
    int value;
    // Both links start as null; they get their values once the record is put into a list.
    Entry* prev = nullptr;
    Entry* next = nullptr;
};

// Takes the iterator by reference, so the caller can go on to test it in its finished state.
template <class Iter> std::vector<int> Walk(Iter& it)
{
    std::vector<int> out;
    while (auto* n = it.Next())
        out.push_back(n->item);
    return out;
}

// Checks that each next link is matched by a prev link. An empty list passes. The loop tests at
// its end because the head is both start and stop. A failed ASSERT leaves just this function, not
// the calling test.
void CheckRing(const KxgenLIST<int>& l)
{
    auto* h = l.Head();
    if (!h)
        return;
    auto* p = h;
    do {
        ASSERT_EQ(p->next->prev, p);
        p = p->next;
    } while (p != h);
}

KxgenLIST<int> Make(std::initializer_list<int> v)
{
    KxgenLIST<int> l;
    for (int x : v)
        l.Append(x);
    return l;
}

} // namespace

TEST(KxgenLIST, AppendBuildsRingInOrder)
{
    auto l = Make({1, 2, 3});
    CheckRing(l);
    EXPECT_EQ(l.Length(), 3);
    EXPECT_EQ(l.Head()->prev->item, 3);
    KxbLiter<int> it(l);
    EXPECT_EQ(Walk(it), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(it.Next(), nullptr); // stays at the end
}

TEST(KxgenLIST, ForwardAndReverseIteration)
{
    struct Case {
        std::vector<int> items, forward, reverse;
    };
    // The reverse walk also starts at the head and then goes backwards, so 1, 2, 3 gives 1, 3, 2
    // and not 3, 2, 1.
    const Case cases[] = {
        {{}, {}, {}},
        {{7}, {7}, {7}},
        {{1, 2, 3}, {1, 2, 3}, {1, 3, 2}},
    };
    for (const auto& c : cases) {
        KxgenLIST<int> l;
        for (int x : c.items)
            l.Append(x);
        KxbLiter<int> f(l);
        KxbLrevITER<int> r(l);
        EXPECT_EQ(Walk(f), c.forward);
        EXPECT_EQ(Walk(r), c.reverse);
        // Reset starts over.
        f.Reset();
        r.Reset();
        EXPECT_EQ(Walk(f), c.forward);
        EXPECT_EQ(Walk(r), c.reverse);
    }
}

TEST(KxgenLIST, OneNodeListSetsDoneOnFirstNext)
{
    auto l = Make({5});
    KxbLiter<int> it(l);
    EXPECT_FALSE(it.DoneP());
    EXPECT_EQ(it.CurrentNode(), l.Head());
    ASSERT_EQ(it.Next(), l.Head());
    // The follower of a lone node is the node itself, so the first Next() already comes back to
    // the head and must end the walk.
    EXPECT_TRUE(it.DoneP());
    EXPECT_EQ(it.Next(), nullptr);
}

TEST(KxgenLIST, StepAndCurrentNodeFollowTheCursor)
{
    auto l = Make({1, 2, 3});
    KxbLiter<int> it(l);
    EXPECT_EQ(it.Step()->item, 1);
    EXPECT_EQ(it.Step()->item, 2);
    // Step() returns the node under the cursor and then moves on, so after two steps the cursor
    // stands on 3.
    EXPECT_EQ(it.CurrentNode()->item, 3);
    // An iterator that was never given a list answers null instead of failing.
    KxbLiter<int> none;
    EXPECT_EQ(none.Step(), nullptr);
    EXPECT_EQ(none.CurrentNode(), nullptr);
    EXPECT_EQ(none.Next(), nullptr);
}

TEST(KxgenLIST, PointerLoopStopsAtNullItem)
{
    int a = 1, c = 3;
    KxgenLIST<int*> l;
    l.Append(&a);
    l.Append(nullptr);
    l.Append(&c);
    KxpLiter<int*> it(l);
    std::vector<int*> seen;
    // A null item looks the same as the end of the list, so the 3 behind it is not reached by
    // NextItem().
    while (int* p = it.NextItem())
        seen.push_back(p);
    EXPECT_EQ(seen, std::vector<int*>{&a});
}

TEST(KxgenLIST, RemoveNode)
{
    auto one = Make({1});
    // The return value is the node after the removed one, or null when the list has become empty.
    EXPECT_EQ(one.RemoveNode(one.Head()), nullptr);
    EXPECT_TRUE(one.EmptyP());

    auto three = Make({1, 2, 3});
    // Fetched before the removal, since the old head can no longer be asked for its follower
    // afterwards.
    auto* second = three.Head()->next;
    EXPECT_EQ(three.RemoveNode(three.Head()), second);
    EXPECT_EQ(three.Head(), second); // the list follows its head
    CheckRing(three);
    EXPECT_EQ(three.Length(), 2);
    // Removing the last node returns the head (its follower).
    EXPECT_EQ(three.RemoveNode(three.Head()->prev), three.Head());
    EXPECT_EQ(three.Length(), 1);
}

TEST(KxgenLIST, NodeAtWalksAndStopsShortOfTheHead)
{
    auto l = Make({1, 2, 3});
    // Negative numbers count back from the head: -1 is the last node. Walks in either direction
    // stop before they meet the head again, so 5 ends on 3 and -5 ends on 2, the node after the
    // head.
    const struct {
        int k, item;
    } cases[] = {{0, 1}, {1, 2}, {2, 3}, {5, 3}, {-1, 3}, {-2, 2}, {-5, 2}};
    for (auto c : cases)
        EXPECT_EQ(l.NodeAt(c.k)->item, c.item) << c.k;
    KxgenLIST<int> empty;
    EXPECT_EQ(empty.NodeAt(3), nullptr);
    EXPECT_EQ(KxListLength<KxlistNODE<int>>(nullptr), 0);
}

TEST(KxgenLIST, ReverseRingKeepsHeadFirst)
{
    auto l = Make({1, 2, 3});
    // Only the direction turns; the head node stays in place, which gives 1, 3, 2.
    l.ReverseRing();
    CheckRing(l);
    KxbLiter<int> it(l);
    EXPECT_EQ(Walk(it), (std::vector<int>{1, 3, 2}));
}

TEST(KxgenLIST, AppendListSplices)
{
    auto a = Make({1, 2});
    auto b = Make({3, 4, 5});
    a.AppendList(b);
    // The nodes moved over to a, so b must let go of them or two lists would own the same nodes.
    EXPECT_TRUE(b.EmptyP());
    CheckRing(a);
    KxbLiter<int> it(a);
    EXPECT_EQ(Walk(it), (std::vector<int>{1, 2, 3, 4, 5}));

    KxgenLIST<int> none;
    a.AppendList(none);
    EXPECT_EQ(a.Length(), 5);

    KxgenLIST<int> first;
    // Kept to show that an empty target takes over the very same head node.
    auto* h = a.Head();
    first.AppendList(a);
    EXPECT_EQ(first.Head(), h);
    EXPECT_TRUE(a.EmptyP());
}

TEST(KxgenLIST, ClearEmptiesTheList)
{
    auto l = Make({1, 2, 3});
    l.Clear();
    EXPECT_EQ(l.Head(), nullptr); // no dangling head after clearing
    l.Append(9);
    EXPECT_EQ(l.Length(), 1);
}

TEST(KxgenLIST, StringNodes)
{
    KxgenLIST<Kxstr> l;
    l.AppendStr("alpha");
    l.AppendStr("");
    l.AppendStr("beta");
    ASSERT_EQ(l.Length(), 3);
    EXPECT_TRUE(l.Head()->item.EqualP("alpha"));
    // An empty text is stored as a null string, but its node still counts towards the length.
    EXPECT_TRUE(l.NodeAt(1)->item.NullP());
    EXPECT_TRUE(l.NodeAt(2)->item.EqualP("beta"));
}

TEST(KxgenLIST, SelfLinkedRecordsAreTheirOwnNodes)
{
    static_assert(std::is_same_v<KxgenLIST<Entry>::Node, Entry>);
    KxgenLIST<Entry> l;
    l.Append(Entry(1));
    l.Append(Entry(2));
    // The list takes ownership from the unique_ptr; the returned plain pointer is for access and
    // must not be deleted.
    auto* third = l.AppendNode(std::make_unique<Entry>(3));
    // Detaching hands ownership back to the caller and makes the follower the head, so appending
    // the record again puts it last: 2, 3, 1.
    auto detached = l.DetachNode(l.Head());
    EXPECT_EQ(detached->value, 1);
    EXPECT_EQ(l.Head()->next, third);
    l.AppendNode(std::move(detached));
    KxtLiter<Entry> it(l);
    std::vector<int> seen;
    while (Entry* e = it.Next())
        seen.push_back(e->value);
    EXPECT_EQ(seen, (std::vector<int>{2, 3, 1}));
}

TEST(KxrefLIST, KeepsOneReferencePerItem)
{
    int deaths = 0;
    auto* a = new Counted(&deaths);
    auto* b = new Counted(&deaths);
    {
        KxrefLIST<Counted*> l;
        l.Append(a);
        // A null item is allowed: it gets a node but there is no reference to count.
        l.Append(nullptr);
        l.Prepend(b);
        EXPECT_EQ(a->RefCount(), 1);
        EXPECT_EQ(b->RefCount(), 1);
        EXPECT_EQ(l.Head()->item, b);
        EXPECT_EQ(l.NodeAt(1)->item, a);
        // This second reference belongs to the test. Removing the node drops the count from 2 to
        // 1, so a survives both the removal and the end of the list.
        KxAddRef(a);
        l.RemoveNode(l.NodeAt(1));
        EXPECT_EQ(a->RefCount(), 1);
        EXPECT_EQ(l.Length(), 2);
    }
    EXPECT_EQ(deaths, 1); // b released with the list, a still held
    KxRelease(a);
    EXPECT_EQ(deaths, 2);
}

TEST(KxrefLIST, PrependOnEmptyListLinksToItself)
{
    auto* a = new Counted;
    KxrefLIST<Counted*> l;
    auto* n = l.Prepend(a);
    // In a ring of one, both links point back to the node, and the iterator must still hand it out
    // just once.
    EXPECT_EQ(l.Head(), n);
    EXPECT_EQ(n->prev, n);
    EXPECT_EQ(n->next, n);
    KxbLiter<Counted*, KxrefLIST<Counted*>> it(l);
    EXPECT_EQ(it.Next(), n);
    EXPECT_EQ(it.Next(), nullptr);
}

TEST(KxrefLIST, ReleaseAllLeavesAnEmptyList)
{
    int deaths = 0;
    KxrefLIST<Counted*> l;
    for (int i = 0; i < 3; ++i)
        l.Append(new Counted(&deaths));
    // The list held the sole reference to each object, so all three die here.
    l.ReleaseAll();
    EXPECT_EQ(deaths, 3);
    EXPECT_EQ(l.Head(), nullptr);
    l.ReleaseAll(); // twice is harmless
}
