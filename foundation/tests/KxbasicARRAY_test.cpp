#include "foundation/KxbasicARRAY.h"

#include <gtest/gtest.h>

#include "foundation/tests/KxtestSUPPORT.h"

#include <vector>

#include "foundation/KxbinSTREAM.h"
#include "foundation/Kxstr.h"

namespace
{

std::vector<std::byte> Bytes(std::initializer_list<int> v)
{
    std::vector<std::byte> out;
    for (int b : v)
        out.push_back(std::byte(b));
    return out;
}

std::vector<std::byte> Header(int32_t cap, int32_t count, int32_t step, uint8_t flag, size_t tail = 0)
{
    std::vector<std::byte> out;
    KxbinWRITER w(out);
    w.WriteI32(cap);
    w.WriteI32(count);
    w.WriteI32(step);
    w.WriteU8(flag);
    out.resize(out.size() + tail);
    return out;
}

} // namespace

TEST(KxbasicARRAY, GrowthRule)
{
    struct Case {
        int32_t step;
        int appends;
        std::vector<int32_t> capacities; // after each growth
        int32_t finalStep;
    };
    const Case cases[] = {
        {10, 11, {10, 30}, 40},
        {10, 71, {10, 30, 70, 150}, 160},
        {1, 8, {1, 3, 7, 15}, 16},
        {0, 2, {1, 3}, 4},
    };
    for (const auto& c : cases) {
        KxbasicARRAY<double> a(c.step);
        std::vector<int32_t> seen;
        for (int i = 0; i < c.appends; ++i) {
            a.Append(i);
            if (seen.empty() || seen.back() != a.Capacity())
                seen.push_back(a.Capacity());
        }
        EXPECT_EQ(seen, c.capacities) << c.step;
        EXPECT_EQ(a.GrowStep(), c.finalStep) << c.step;
        EXPECT_EQ(a.Count(), c.appends);
        for (int i = 0; i < c.appends; ++i)
            EXPECT_EQ(a[i], i);
    }
}

TEST(KxbasicARRAY, GrowToHoldAnIndex)
{
    KxbasicARRAY<int*> a(0);
    a.Grow(5);
    EXPECT_EQ(a.Capacity(), 6);
    EXPECT_EQ(a.GrowStep(), 2);
}

TEST(KxbasicARRAY, GrowZeroedNullsOnlyNewSlots)
{
    int x = 1, y = 2;
    KxbasicARRAY<int*> a(2);
    a.Append(&x);
    a.Append(&y);
    a.GrowZeroed();
    ASSERT_EQ(a.Capacity(), 6);
    EXPECT_EQ(a[0], &x);
    EXPECT_EQ(a[1], &y);
    for (int i = 2; i < 6; ++i)
        EXPECT_EQ(a[i], nullptr);
}

TEST(KxbasicARRAY, SearchCompactAndTrim)
{
    int a = 1, b = 2;
    KxbasicARRAY<int*> arr(4);
    EXPECT_EQ(arr.IndexOf(&a), -1);
    EXPECT_TRUE(arr.AllNullP());
    for (int* p : {&a, (int*)nullptr, &b, (int*)nullptr, &b})
        arr.Append(p);
    EXPECT_EQ(arr.IndexOf(&b), 2);
    EXPECT_EQ(arr.CountNonNull(), 3);
    arr.RemoveAt(4);
    arr.TrimNullTail();
    EXPECT_EQ(arr.Count(), 3);
    arr.Append(nullptr);
    arr.Compact();
    ASSERT_EQ(arr.Count(), 2);
    EXPECT_EQ(arr[0], &a);
    EXPECT_EQ(arr[1], &b);
    EXPECT_EQ(arr[2], nullptr);

    KxbasicARRAY<int*> nulls;
    nulls.Append(nullptr);
    nulls.Append(nullptr);
    nulls.TrimNullTail();
    EXPECT_EQ(nulls.Count(), 0);
}

TEST(KxbasicARRAY, InsertAndRemoveIntegers)
{
    KxbasicARRAY<int> a(2);
    for (int v : {1, 3})
        a.Append(v);
    a.Insert(1, 2);
    a.Insert(0, 0);
    a.Insert(99, 4); // beyond the end: appended
    EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(a.RemoveAt(0), 4);
    EXPECT_EQ(a.RemoveAt(7), 4); // outside: nothing
    EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int>{1, 2, 3, 4}));
}

TEST(KxbasicARRAY, CountedPointers)
{
    int deaths = 0;
    KxbasicARRAY<Counted*> a(10);
    auto* x = new Counted(&deaths);
    auto* y = new Counted(&deaths);
    EXPECT_EQ(a.AppendRef(x), 0);
    EXPECT_EQ(a.AppendRef(y), 1);
    KxAddRef(y);
    EXPECT_EQ(a.RemoveAt(1), 1); // releases y once
    EXPECT_EQ(y->RefCount(), 1);
    EXPECT_EQ(a[1], nullptr);
    a.ReleaseAll();
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(a.Count(), 0);
    EXPECT_EQ(a.Capacity(), 10); // storage kept
    KxRelease(y);
    EXPECT_EQ(deaths, 2);
}

TEST(KxbasicARRAY, CopyFromAndTakeFrom)
{
    KxbasicARRAY<int> src(3);
    for (int v : {4, 5, 6, 7})
        src.Append(v);
    KxbasicARRAY<int> copy;
    copy.CopyFrom(src);
    EXPECT_EQ(copy.Capacity(), src.Capacity());
    EXPECT_EQ(copy.Count(), 4);
    EXPECT_EQ(copy.GrowStep(), src.GrowStep());
    EXPECT_NE(copy.Data(), src.Data());

    const int* storage = src.Data();
    KxbasicARRAY<int> dst;
    dst.TakeFrom(src);
    EXPECT_EQ(dst.Data(), storage);
    EXPECT_FALSE(dst.NotOwnedP());
    EXPECT_TRUE(src.NotOwnedP());
    EXPECT_EQ(src.Data(), storage); // still a view of the same elements
    EXPECT_EQ(src[3], 7);
    src.FreeStorage(); // frees nothing
    EXPECT_EQ(dst[3], 7);
    dst.FreeStorage();
    EXPECT_EQ(dst.Data(), nullptr);
    EXPECT_EQ(dst.Count(), 0);
}

TEST(KxbasicARRAY, ReleaseAndFreeSkipsBorrowedStorage)
{
    int deaths = 0;
    KxbasicARRAY<Counted*> owner;
    owner.AppendRef(new Counted(&deaths));
    KxbasicARRAY<Counted*> taker;
    taker.TakeFrom(owner);
    owner.ReleaseAndFree();
    EXPECT_EQ(deaths, 0);
    taker.ReleaseAndFree();
    EXPECT_EQ(deaths, 1);
}

TEST(KxbasicARRAY, WstrRecordsSurviveGrowth)
{
    KxeffARRAY<Kxwstr> a(1);
    for (const char16_t* s : {u"one", u"two", u"three", u"four"})
        *a.AppendSlot() = Kxwstr(s);
    ASSERT_EQ(a.Count(), 4);
    EXPECT_EQ(a.Capacity(), 7);
    EXPECT_TRUE(a[2].EqualP(Kxwstr(u"three")));
    EXPECT_TRUE(a[6].NullP());
}

TEST(KxrefARRAY, HoldsReferences)
{
    int deaths = 0;
    auto* x = new Counted(&deaths);
    {
        KxrefARRAY<Counted*> a(3);
        a.Append(x);
        a.Append(nullptr);
        EXPECT_EQ(x->RefCount(), 1);
        KxrefARRAY<Counted*> b(a);
        EXPECT_EQ(x->RefCount(), 2);
        b.Set(0, nullptr);
        EXPECT_EQ(x->RefCount(), 1);
        KxrefARRAY<Counted*> c;
        c = a;
        EXPECT_EQ(x->RefCount(), 2);
    }
    EXPECT_EQ(deaths, 1);
}

TEST(KxaryITER, SkipsNullSlots)
{
    int a = 1, b = 2;
    KxbasicARRAY<int*> arr;
    for (int* p : {(int*)nullptr, &a, (int*)nullptr, &b})
        arr.Append(p);

    KxaryITER<int*> it(arr);
    it.Reset();
    std::vector<int*> fwd;
    while (it.Next())
        fwd.push_back(it.Current());
    EXPECT_EQ(fwd, (std::vector<int*>{&a, &b}));
    EXPECT_EQ(it.Current(), nullptr);
    EXPECT_FALSE(it.Next());

    KxrevARYiter<int*> rev(arr);
    rev.Reset();
    std::vector<int*> back;
    while (rev.Next())
        back.push_back(rev.Current());
    EXPECT_EQ(back, (std::vector<int*>{&b, &a}));
    EXPECT_EQ(rev.Current(), nullptr);

    KxbasicARRAY<int> ints;
    for (int v : {0, 3, 0, 0, 5})
        ints.Append(v);
    KxaryITER<int> ii(ints);
    std::vector<int> iv;
    while (ii.Next())
        iv.push_back(ii.Current());
    EXPECT_EQ(iv, (std::vector<int>{3, 5}));

    KxbasicARRAY<int*> empty;
    KxaryITER<int*> ie(empty);
    EXPECT_FALSE(ie.Next());
}

TEST(KxtupleARRAY, TuplesAndRows)
{
    KxtupleARRAY pts(3, 2);
    const double p0[] = {1, 2, 3}, p1[] = {4, 5, 6}, p2[] = {7, 8, 9};
    EXPECT_EQ(pts.AppendTuple(p0), 0);
    EXPECT_EQ(pts.AppendTuple(p1), 1);
    EXPECT_EQ(pts.AppendTuple(p2), 2);
    EXPECT_EQ(pts.TupleCount(), 3);
    KxReversePoints(pts);
    EXPECT_EQ(std::vector<double>(pts.begin(), pts.end()), (std::vector<double>{7, 8, 9, 4, 5, 6, 1, 2, 3}));

    KxtupleARRAY rows(4);
    double* r = rows.RowAt(5);
    EXPECT_EQ(rows.Count(), 24);
    EXPECT_GE(rows.Capacity(), 24);
    EXPECT_EQ(r, rows.Data() + 20);
    rows.RowAt(1);
    EXPECT_EQ(rows.Count(), 24);

    KxtupleARRAY zero(0);
    EXPECT_EQ(zero.TupleSize(), 1);

    std::vector<double> two = {1, 2, 3, 4};
    KxReversePoints(two, 2);
    EXPECT_EQ(two, (std::vector<double>{3, 4, 1, 2}));
    std::vector<double> one = {1, 2};
    KxReversePoints(one, 2);
    EXPECT_EQ(one, (std::vector<double>{1, 2}));
}

TEST(KxchunkARRAY, PagesNeverMove)
{
    KxchunkARRAY<int> c(0); // page size 0 acts as 1
    int* first = c.AppendNew();
    *first = 11;
    int* second = c.AppendNew();
    EXPECT_EQ(c.PageCount(), 2);
    EXPECT_EQ(c.Allocated(), 2);
    EXPECT_EQ(c.Get(0), first);
    EXPECT_EQ(*first, 11);
    EXPECT_EQ(c.Get(1), second);
    EXPECT_EQ(c.Get(2), nullptr);

    KxchunkARRAY<KxbasicARRAY<int>> arrays(4, KxbasicARRAY<int>(6));
    EXPECT_EQ(arrays.AppendNew()->GrowStep(), 6);
}

TEST(KxpagedARRAY, AtAllocatesWholePages)
{
    KxpagedARRAY<Counted*> p(4);
    auto* e7 = p.At(7);
    EXPECT_EQ(p.PageCount(), 2);
    EXPECT_EQ(p.Count(), 8);
    EXPECT_EQ(e7->GrowStep(), 3);
    auto* e2 = p.At(2);
    EXPECT_EQ(p.PageCount(), 2);
    EXPECT_EQ(p.Count(), 8);
    EXPECT_EQ(p.At(7), e7);
    EXPECT_NE(e2, e7);
    EXPECT_EQ(p.At(-1), nullptr);
    int deaths = 0;
    e2->Append(new Counted(&deaths));
    p.FreeChunks();
    EXPECT_EQ(deaths, 1);
}

TEST(KxbasicARRAY, HeaderBinaryForm)
{
    KxbasicARRAY<double> a(10);
    a.Append(1.5);
    std::vector<std::byte> out;
    KxbinWRITER w(out);
    ASSERT_TRUE(a.WriteHeader(w));
    EXPECT_EQ(out, Bytes({10, 0, 0, 0, 1, 0, 0, 0, 20, 0, 0, 0, 0}));

    auto bytes = Header(10, 1, 20, 0, 8);
    KxbinREADER r(bytes);
    KxbasicARRAY<double> b;
    ASSERT_TRUE(b.ReadHeader(r, 8));
    EXPECT_EQ(b.Capacity(), 10);
    EXPECT_EQ(b.Count(), 1);
    EXPECT_EQ(b.GrowStep(), 20);
    EXPECT_EQ(r.Remaining(), 8u);

    auto zero = Header(0, 0, 4, 0);
    KxbinREADER rz(zero);
    KxbasicARRAY<double> z;
    ASSERT_TRUE(z.ReadHeader(rz));
    EXPECT_EQ(z.Data(), nullptr);
    EXPECT_EQ(z.GrowStep(), 4);
}

TEST(KxbasicARRAY, DamagedHeadersFailCleanly)
{
    struct Case {
        int32_t cap, count, step;
        size_t tail;
    };
    const Case bad[] = {
        {-1, 0, 1, 0},                   // negative capacity
        {4, -2, 1, 0},                   // negative count
        {2, 3, 1, 64},                   // count above capacity
        {4, 2, -5, 64},                  // negative step
        {0x7fffffff, 0x7ffffff0, 1, 16}, // count the input cannot hold
    };
    for (const auto& c : bad) {
        auto bytes = Header(c.cap, c.count, c.step, 0, c.tail);
        KxbinREADER r(bytes);
        KxbasicARRAY<double> a(7);
        EXPECT_FALSE(a.ReadHeader(r, 8)) << c.cap << " " << c.count;
        EXPECT_TRUE(r.FailedP());
        EXPECT_EQ(a.Capacity(), 0);
        EXPECT_EQ(a.GrowStep(), 7);
    }
    auto shortHdr = Header(1, 1, 1, 0);
    shortHdr.resize(12);
    KxbinREADER rs(shortHdr);
    KxbasicARRAY<double> s;
    EXPECT_FALSE(s.ReadHeader(rs));

    // A huge capacity or step with a small count is bounded, not allocated.
    auto huge = Header(0x7fffffff, 2, 0x40000000, 1, 16);
    KxbinREADER rh(huge);
    KxbasicARRAY<double> h;
    ASSERT_TRUE(h.ReadHeader(rh, 8));
    EXPECT_EQ(h.Count(), 2);
    EXPECT_LE(h.Capacity(), 2 * 2 + 1024);
    EXPECT_LE(h.GrowStep(), 2 * h.Capacity() + 1024);
    EXPECT_FALSE(h.NotOwnedP());
}

TEST(KxbasicARRAY, AHeaderReadBackIsWrittenAsItWasRead)
{
    // Whatever an array's shape, the header written is one the reader takes, and the array read
    // from it writes the same header again.
    const struct {
        int32_t cap, count, step;
        uint8_t flag;
    } shapes[] = {
        {0, 0, 0, 0}, {8, 3, 4, 0},  {4000, 3, 8, 0},       {16, 16, 0x40000000, 0},
        {2, 5, 2, 0}, {4, 2, -3, 0}, {100, 10, 1 << 20, 1}, {0x7fffffff, 1, 0x7fffffff, 0},
    };
    for (const auto& s : shapes) {
        SCOPED_TRACE(::testing::Message() << s.cap << " " << s.count << " " << s.step << " " << int(s.flag));
        std::vector<std::byte> first;
        KxbinWRITER w(first);
        ASSERT_TRUE(KxWriteArrayHeader(w, KxaryHEADER{s.cap, s.count, s.step, s.flag}));
        first.resize(first.size() + size_t(std::max(s.count, 0)));
        KxbinREADER r(first);
        KxbasicARRAY<uint8_t> a;
        ASSERT_TRUE(a.ReadHeader(r));
        EXPECT_EQ(a.Count(), std::max(s.count, 0));
        std::vector<std::byte> second;
        KxbinWRITER w2(second);
        ASSERT_TRUE(a.WriteHeader(w2));
        second.resize(second.size() + size_t(a.Count()));
        EXPECT_EQ(second, first);
    }
}

TEST(KxbasicARRAY, AppendAllKeepsOrderAndGrows)
{
    KxbasicARRAY<int> a(1), b(2);
    a.Append(1);
    for (int v : {2, 3, 4})
        b.Append(v);
    a.AppendAll(b);
    EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int>{1, 2, 3, 4}));
    a.AppendAll(a);
    EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int>{1, 2, 3, 4, 1, 2, 3, 4}));
    KxbasicARRAY<int> empty;
    a.AppendAll(empty);
    EXPECT_EQ(a.Count(), 8);
}
