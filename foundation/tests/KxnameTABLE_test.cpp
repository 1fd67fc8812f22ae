#include "foundation/KxnameTABLE.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "foundation/KxbinSTREAM.h"

namespace
{

// The table never looks inside an entity: distinct addresses stand in for entities.
struct FakeEntities {
    alignas(16) char storage[64]{};
    KxdbENTITY* operator[](int i) { return reinterpret_cast<KxdbENTITY*>(storage + i); }
};

const char16_t* const kTypeNames[] = {u"Curve", u"Surface", u"NoType", u"Body"};

std::u16string U(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

} // namespace

TEST(KxnameTABLE, PermanentEntriesStopAtNoType)
{
    KxnameTABLE table(kTypeNames);
    KxdbTXTelmt* e = nullptr;
    table.FindEntry(u"Curve", e);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->PermanentP());
    EXPECT_EQ(e->numbered.GrowStep(), 64);
    EXPECT_EQ(e->position, KxBucketPosition(table.Bucket(KxNameHash(u"Curve")), e));
    table.FindEntry(u"Surface", e);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->PermanentP());
    table.FindEntry(u"Body", e);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(table.Counter(), 0);
}

TEST(KxnameTABLE, EmptyAndNullNamesAreSkipped)
{
    const char16_t* const names[] = {u"", nullptr, u"Point"};
    KxnameTABLE table(names);
    KxdbTXTelmt* e = nullptr;
    table.FindEntry(u"Point", e);
    ASSERT_NE(e, nullptr);
    table.FindEntry(u"", e);
    EXPECT_EQ(e, nullptr);
}

TEST(KxnameTABLE, AddNameNumbersAndBareBases)
{
    KxnameTABLE table(kTypeNames);
    FakeEntities ent;
    auto c0 = table.AddName(u"Curve", ent[0]);
    auto c1 = table.AddName(u"Curve", ent[1]);
    ASSERT_TRUE(c0 && c1);
    EXPECT_EQ(c0->FullName(), u"Curve0");
    EXPECT_EQ(c1->FullName(), u"Curve1");
    EXPECT_TRUE(c0->PermanentBaseP());

    auto b0 = table.AddName(u"Bracket", ent[2]);
    auto b1 = table.AddName(u"Bracket", ent[3]);
    EXPECT_EQ(b0->number, kKxNoNameNumber);
    EXPECT_EQ(b0->FullName(), u"Bracket");
    EXPECT_EQ(b1->FullName(), u"Bracket0");
    EXPECT_FALSE(b0->PermanentBaseP());
    EXPECT_EQ(b1->entry->numbered.GrowStep(), 2 * 2); // grown once from the on-demand step 2

    EXPECT_TRUE(table.NameUsedP(u"Curve1"));
    EXPECT_FALSE(table.NameUsedP(u"Curve2"));
    EXPECT_TRUE(table.NameUsedP(u""));
    EXPECT_EQ(table.Find(u"Curve1"), ent[1]);
    EXPECT_EQ(table.Find(u"Curve"), nullptr);
    EXPECT_EQ(table.Find(u"Bracket"), ent[2]);
    EXPECT_EQ(table.Find(u"Bracket0"), ent[3]);
    EXPECT_EQ(table.FindByNumber(u"Nothing", 0), nullptr);
    EXPECT_EQ(table.AddName(u"Curve", nullptr), nullptr);
}

// Every name AddName hands out reads back to its entity, and a name given later in full
// never meets one of them, whatever the base ends in.
TEST(KxnameTABLE, AddNameNamesReadBackForAnyBase)
{
    struct Case {
        std::u16string base;
        std::vector<std::u16string> names; // of three AddName calls in a row
    };
    const Case cases[] = {
        {u"Part1", {u"Part1", u"Part1_1", u"Part1_2"}},
        {u"2024", {u"2024", u"2024_1", u"2024_2"}},
        {u"Part49999", {u"Part49999", u"Part49999_1", u"Part49999_2"}},
        {u"Face007", {u"Face7", u"Face007_1", u"Face007_2"}},
        {u"Bracket", {u"Bracket", u"Bracket0", u"Bracket1"}},
        {u"Curve", {u"Curve0", u"Curve1", u"Curve2"}},
        {u"", {u"", u"_1", u"_2"}},
        {std::u16string(600, u'x'),
         {std::u16string(505, u'x'), std::u16string(505, u'x') + u"0", std::u16string(505, u'x') + u"1"}},
        {std::u16string(599, u'x') + u"1",
         {std::u16string(505, u'x'), std::u16string(505, u'x') + u"0", std::u16string(505, u'x') + u"1"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(
            std::string(k.base.begin(), k.base.begin() + std::min<std::ptrdiff_t>(k.base.size(), 20)));
        KxnameTABLE table(kTypeNames);
        FakeEntities ent;
        std::vector<std::unique_ptr<KxnameREF>> refs;
        for (int i = 0; i < 3; ++i) {
            refs.push_back(table.AddName(k.base, ent[i]));
            ASSERT_TRUE(refs.back());
            const std::u16string name = refs.back()->FullName();
            EXPECT_EQ(name, k.names[static_cast<std::size_t>(i)]);
            EXPECT_EQ(table.Find(name), ent[i]);
            // The same name given in full is taken.
            EXPECT_EQ(table.AddFullName(name, ent[10]), nullptr);
        }
        // A full name that once collided with a numbered base ("Part10") is free.
        const std::u16string later = k.base + u"0";
        if (table.Find(later) == nullptr)
            EXPECT_NE(table.AddFullName(later, ent[11]), nullptr);
    }
    // A name taken in full before makes the base numbered at once.
    KxnameTABLE table;
    FakeEntities ent;
    auto first = table.AddFullName(u"Part1", ent[0]);
    auto next = table.AddName(u"Part1", ent[1]);
    ASSERT_TRUE(first && next);
    EXPECT_EQ(next->FullName(), u"Part1_1");
    EXPECT_EQ(table.Find(u"Part1_1"), ent[1]);
}

// Base and number that would not read back as themselves are refused, so that a name read
// from a file never lands on another entity's name; the caller falls back to AddName.
TEST(KxnameTABLE, AddNumberedRefusesNamesThatDoNotReadBack)
{
    struct Case {
        std::u16string base;
        uint32_t number;
        bool taken;
    };
    const Case cases[] = {
        {u"Part1", 5, false},                    // "Part15" is "Part" and 15
        {u"", 3, false},                         // "3" has no number
        {u"Part1", kKxNoNameNumber, false},      // "Part1" is "Part" and 1
        {std::u16string(508, u'a'), 123, false}, // cut to fit
        {std::u16string(600, u'a'), kKxNoNameNumber, false},
        {u"2024", kKxNoNameNumber, true},
        {u"Part49999", kKxNoNameNumber, true},
        {u"Part", 15, true},
        {u"", kKxNoNameNumber, true},
        {std::u16string(507, u'a'), 123, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(
            std::string(k.base.begin(), k.base.begin() + std::min<std::ptrdiff_t>(k.base.size(), 20)));
        KxnameTABLE table;
        FakeEntities ent;
        auto ref = table.AddNumbered(k.base, k.number, ent[0]);
        ASSERT_EQ(ref != nullptr, k.taken);
        if (ref)
            EXPECT_EQ(table.Find(ref->FullName()), ent[0]);
    }
    // The file's "Part1" with number 5 cannot take "Part15" from the entity that has it.
    KxnameTABLE table;
    FakeEntities ent;
    auto owner = table.AddFullName(u"Part15", ent[0]);
    ASSERT_TRUE(owner);
    EXPECT_EQ(table.AddNumbered(u"Part1", 5, ent[1]), nullptr);
    auto fallback = table.AddName(u"Part1", ent[1]);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(table.Find(u"Part15"), ent[0]);
    EXPECT_EQ(table.Find(fallback->FullName()), ent[1]);
}

TEST(KxnameTABLE, SplitName)
{
    struct Case {
        std::u16string name;
        size_t baseLength;
        uint32_t number;
    };
    const Case cases[] = {
        {u"", 0, kKxNoNameNumber},
        {u"2024", 4, kKxNoNameNumber},
        {u"Part", 4, kKxNoNameNumber},
        {u"Part12", 4, 12},
        {u"Part49999", 9, kKxNoNameNumber},
        {u"Part49998", 4, 49998},
        {u"Part123456", 10, kKxNoNameNumber},
        {u"Face007", 4, 7},
        {u"Face0000000000000000000007", 4, 7},
        {u"A0", 1, 0},
        {u"12ab", 4, kKxNoNameNumber},
    };
    for (const Case& c : cases) {
        const KxnameSPLIT s = KxSplitName(c.name);
        EXPECT_EQ(s.baseLength, c.baseLength) << std::string(c.name.begin(), c.name.end());
        EXPECT_EQ(s.number, c.number) << std::string(c.name.begin(), c.name.end());
    }
}

TEST(KxnameTABLE, LongNamesAreCut)
{
    // Without a number the base is the first 510 characters.
    const std::u16string longName(600, u'x');
    KxnameSPLIT s = KxSplitName(longName);
    EXPECT_EQ(s.baseLength, 510u);
    EXPECT_EQ(s.number, kKxNoNameNumber);

    KxnameTABLE table;
    FakeEntities ent;
    auto ref = table.AddFullName(longName, ent[0]);
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->FullName(), std::u16string(510, u'x'));
    EXPECT_EQ(table.Find(longName), ent[0]);

    // With a number, base and number together fit in 510 characters.
    const std::u16string numbered = std::u16string(597, u'y') + u"123";
    s = KxSplitName(numbered);
    EXPECT_EQ(s.number, 123u);
    EXPECT_EQ(s.baseLength, 507u);
    // A long run of leading zeros never pushes the split forward past the digits.
    const std::u16string zeros = u"abc" + std::u16string(600, u'0') + u"7";
    s = KxSplitName(zeros);
    EXPECT_EQ(s.number, 7u);
    EXPECT_EQ(s.baseLength, 3u);
}

TEST(KxnameTABLE, HashBuckets)
{
    EXPECT_EQ(KxNameHash(u""), 0);
    EXPECT_EQ(KxNameHash(u"A"), 16);  // (65 - 32) >> 1
    EXPECT_EQ(KxNameHash(u"AB"), 57); // (34 ^ 33 * 37) >> 2 = 1255 >> 2 = 313, & 127
    for (int n = 0; n < 40; ++n) {
        const int b = KxNameHash(std::u16string(static_cast<size_t>(n), u'\xFFFF'));
        EXPECT_GE(b, 0);
        EXPECT_LT(b, 128);
    }
}

TEST(KxnameTABLE, MakeUniqueName)
{
    KxnameTABLE table;
    FakeEntities ent;
    Kxwstr name(u"Bracket");
    table.MakeUniqueName(name);
    EXPECT_EQ(name.Str(), u"Bracket_1");
    auto ref = table.AddFullName(name.View(), ent[0]);
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->FullName(), u"Bracket_1");
    Kxwstr again(u"Bracket");
    table.MakeUniqueName(again);
    EXPECT_EQ(again.Str(), u"Bracket_2");
    EXPECT_FALSE(table.NameUsedP(again.View()));

    Kxwstr underscore(u"X_");
    table.MakeUniqueName(underscore);
    EXPECT_EQ(underscore.Str(), u"X_1");
    Kxwstr empty;
    table.MakeUniqueName(empty);
    EXPECT_EQ(empty.Str(), u"_1");
}

TEST(KxnameTABLE, AddNumberedRefusesTakenSlotsAndBadNumbers)
{
    KxnameTABLE table(kTypeNames);
    FakeEntities ent;
    auto a = table.AddNumbered(u"Face", 5, ent[0]);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->entry->numbered.Count(), 6);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(a->entry->numbered[i], nullptr);
    EXPECT_EQ(table.AddNumbered(u"Face", 5, ent[1]), nullptr);
    EXPECT_EQ(table.AddNumbered(u"Face", 50000, ent[1]), nullptr);
    auto bare = table.AddNumbered(u"Face", kKxNoNameNumber, ent[1]);
    ASSERT_TRUE(bare);
    EXPECT_EQ(table.AddNumbered(u"Face", kKxNoNameNumber, ent[2]), nullptr);
    EXPECT_EQ(table.AddFullName(u"Face5", ent[2]), nullptr);
    auto f2 = table.AddFullName(u"Face002", ent[2]);
    ASSERT_TRUE(f2);
    EXPECT_EQ(f2->FullName(), u"Face2");
}

TEST(KxnameTABLE, RemoveName)
{
    KxnameTABLE table(kTypeNames);
    FakeEntities ent;

    // The last entity of an on-demand entry takes the entry with it.
    auto b = table.AddName(u"Bracket", ent[0]);
    const int bucket = KxNameHash(u"Bracket");
    EXPECT_TRUE(table.RemoveName(*b));
    KxdbTXTelmt* e = nullptr;
    table.FindEntry(u"Bracket", e);
    EXPECT_EQ(e, nullptr);
    EXPECT_TRUE(table.Bucket(bucket).EmptyP() || KxBucketPosition(table.Bucket(bucket), b->entry) < 0);

    // A permanent entry stays with an empty numbered array.
    auto c0 = table.AddName(u"Curve", ent[1]);
    EXPECT_TRUE(table.RemoveName(*c0));
    table.FindEntry(u"Curve", e);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->numbered.Count(), 0);

    // Removing the highest number frees it and every trailing free number for reuse.
    auto n0 = table.AddName(u"Curve", ent[2]);
    auto n1 = table.AddName(u"Curve", ent[3]);
    auto n2 = table.AddName(u"Curve", ent[4]);
    EXPECT_EQ(n2->number, 2u);
    table.RemoveName(*n1);
    table.RemoveName(*n2);
    EXPECT_EQ(e->numbered.Count(), 1);
    auto again = table.AddName(u"Curve", ent[5]);
    EXPECT_EQ(again->number, 1u);

    // A registration of another table is refused.
    KxnameTABLE other;
    auto foreign = other.AddName(u"Curve", ent[6]);
    EXPECT_FALSE(table.RemoveName(*foreign));
}

TEST(KxnameTABLE, RemoveEntryAndBucketPosition)
{
    // Bare names (no trailing digits, so each is its own base) that share a bucket.
    auto letters = [](int i) {
        std::u16string n = u"N";
        for (; i > 0; i /= 26)
            n.push_back(static_cast<char16_t>(u'a' + i % 26));
        return n;
    };
    std::vector<std::u16string> same;
    const int target = KxNameHash(letters(0));
    for (int i = 0; same.size() < 3 && i < 100000; ++i) {
        const std::u16string n = letters(i);
        if (KxNameHash(n) == target)
            same.push_back(n);
    }
    ASSERT_EQ(same.size(), 3u);
    KxnameTABLE table;
    FakeEntities ent;
    std::vector<std::unique_ptr<KxnameREF>> refs;
    for (size_t i = 0; i < same.size(); ++i)
        refs.push_back(table.AddNumbered(same[i], kKxNoNameNumber, ent[int(i)]));
    auto& ring = table.Bucket(target);
    EXPECT_EQ(KxBucketPosition(ring, refs[0]->entry), 0);
    EXPECT_EQ(KxBucketPosition(ring, refs[2]->entry), 2);
    EXPECT_FALSE(table.RemoveEntry((target + 1) % 128, refs[1]->entry));
    EXPECT_TRUE(table.RemoveEntry(target, refs[0]->entry)); // the head: the next entry becomes head
    EXPECT_EQ(ring.Head(), refs[1]->entry);
    EXPECT_EQ(KxBucketPosition(ring, refs[2]->entry), 1);
    EXPECT_EQ(KxBucketPosition(table.Bucket((target + 1) % 128), refs[2]->entry), -1);
}

TEST(KxnameTABLE, NumberingGoesOnPastNoNumber)
{
    // A base whose numbers reach 49998 goes on with 50000: 49999 ("no number") is passed over.
    KxnameTABLE table;
    std::vector<char> storage(60000);
    auto entity = [&](int i) { return reinterpret_cast<KxdbENTITY*>(storage.data() + i); };
    auto top = table.AddNumbered(u"Face", 49998, entity(0));
    ASSERT_TRUE(top);
    auto next = table.AddName(u"Face", entity(1));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->number, 50000u);
    EXPECT_EQ(next->FullName(), u"Face50000");
    EXPECT_EQ(table.FindByNumber(u"Face", 50000), entity(1));
    EXPECT_EQ(table.FindByNumber(u"Face", kKxNoNameNumber), nullptr);
    // Its name reads back, and no other entity can take it as a bare name.
    EXPECT_EQ(table.Find(u"Face50000"), entity(1));
    EXPECT_EQ(table.Find(u"Face050000"), entity(1));
    EXPECT_TRUE(table.NameUsedP(u"Face50000"));
    EXPECT_FALSE(table.NameUsedP(u"Face50001"));
    EXPECT_EQ(table.AddFullName(u"Face50000", entity(9)), nullptr);
    auto after = table.AddName(u"Face", entity(2));
    EXPECT_EQ(after->number, 50001u);
    // Freed numbers at the end are handed out again.
    EXPECT_TRUE(table.RemoveName(*after));
    EXPECT_TRUE(table.RemoveName(*next));
    auto again = table.AddName(u"Face", entity(3));
    EXPECT_EQ(again->number, 50000u);
    // A bare name registered first keeps its text: numbering passes over it.
    auto bare = table.AddFullName(u"Face50001", entity(10));
    ASSERT_TRUE(bare);
    auto skip = table.AddName(u"Face", entity(11));
    EXPECT_EQ(skip->FullName(), u"Face50002");
    EXPECT_EQ(table.Find(u"Face50001"), entity(10));
    EXPECT_EQ(table.Find(u"Face50002"), entity(11));

    Kxwstr unique(u"Face_");
    std::vector<std::unique_ptr<KxnameREF>> refs;
    for (uint32_t i = 0; i < kKxNoNameNumber; ++i)
        refs.push_back(table.AddNumbered(u"Face_", i, entity(int(i) + 4)));
    table.MakeUniqueName(unique);
    EXPECT_EQ(unique.Str(), u"Face__1");
    auto over = table.AddName(u"Face_", entity(59000));
    ASSERT_TRUE(over);
    EXPECT_EQ(over->FullName(), u"Face_50000");
    EXPECT_EQ(table.FindByNumber(u"Face_", 50000), entity(59000));
}

TEST(KxnameTABLE, MergeInto)
{
    static std::map<KxdbENTITY*, std::unique_ptr<KxnameREF>> slots;
    slots.clear();
    KxnameSLOTfn slotOf = [](KxdbENTITY* e) -> std::unique_ptr<KxnameREF>& { return slots[e]; };

    FakeEntities ent;
    KxnameTABLE source(kTypeNames);
    KxnameTABLE target(kTypeNames);
    source.SetCounter(7);
    slots[ent[0]] = source.AddName(u"Curve", ent[0]);   // Curve0
    slots[ent[1]] = source.AddName(u"Bracket", ent[1]); // Bracket
    slots[ent[2]] = source.AddName(u"Bracket", ent[2]); // Bracket0
    slots[ent[3]] = target.AddName(u"Curve", ent[3]);   // Curve0 in the target already
    slots[ent[4]] = target.AddName(u"Bracket", ent[4]); // Bracket in the target already

    source.MergeInto(target, slotOf);
    EXPECT_EQ(target.Counter(), 7);
    EXPECT_EQ(target.Find(u"Curve0"), ent[3]);
    EXPECT_EQ(target.Find(u"Curve1"), ent[0]);
    EXPECT_EQ(target.Find(u"Bracket"), ent[4]);
    // The bare name was taken: it gets the next number, and then so does the one that held 0.
    EXPECT_EQ(target.Find(u"Bracket0"), ent[1]);
    EXPECT_EQ(target.Find(u"Bracket1"), ent[2]);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(slots[ent[i]]);
        EXPECT_EQ(slots[ent[i]]->table, &target);
    }
    EXPECT_EQ(source.Find(u"Curve0"), nullptr);
    KxdbTXTelmt* e = nullptr;
    source.FindEntry(u"Bracket", e);
    EXPECT_EQ(e, nullptr);
    source.FindEntry(u"Curve", e);
    EXPECT_NE(e, nullptr); // permanent
    slots.clear();
}

// A stage has the table's permanent bases in their bucket places and none of its names; while
// the table is shared, an access on a thread that staged one leads there, on any other thread to
// the table itself; merging the stage keeps the table's counter.
TEST(KxnameTABLE, StagesOfSharedTables)
{
    static std::map<KxdbENTITY*, std::unique_ptr<KxnameREF>> slots;
    slots.clear();
    KxnameSLOTfn slotOf = [](KxdbENTITY* e) -> std::unique_ptr<KxnameREF>& { return slots[e]; };
    FakeEntities ent;
    KxnameTABLE table(kTypeNames);
    table.SetCounter(5);
    slots[ent[0]] = table.AddName(u"Curve", ent[0]); // Curve0
    slots[ent[1]] = table.AddName(u"Bracket", ent[1]);
    const std::unique_ptr<KxnameTABLE> stage = table.MakeStage();
    for (const char16_t* base : {u"Curve", u"Surface"}) {
        KxdbTXTelmt* e = nullptr;
        ASSERT_EQ(stage->FindEntry(base, e), table.FindEntry(base, e));
        ASSERT_NE(e, nullptr);
        stage->FindEntry(base, e);
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(e->PermanentP());
        EXPECT_EQ(e->position, KxBucketPosition(stage->Bucket(KxNameHash(base)), e));
    }
    KxdbTXTelmt* e = nullptr;
    stage->FindEntry(u"Bracket", e);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(&KxnameACCESS(table).Into(), &table); // not shared
    {
        KxnameTABLE::SHARED shared(table);
        {
            KxnameTABLE::STAGE staged(table, *stage);
            EXPECT_EQ(&KxnameACCESS(table).Into(), stage.get());
            std::thread([&] { EXPECT_EQ(&KxnameACCESS(table).Into(), &table); }).join();
            slots[ent[2]] = KxnameACCESS(table).Into().AddName(u"Curve", ent[2]); // Curve0 of the stage
        }
        EXPECT_EQ(&KxnameACCESS(table).Into(), &table);
    }
    table.MergeStage(*stage, slotOf);
    EXPECT_EQ(table.Counter(), 5);
    EXPECT_EQ(table.Find(u"Curve1"), ent[2]);
    EXPECT_EQ(slots[ent[2]]->table, &table);
    slots.clear();
}

TEST(KxnameTABLE, NameRecordRoundTrip)
{
    KxnameTABLE table;
    FakeEntities ent;
    auto ref = table.AddFullName(u"Face12", ent[0]);
    const KxnameREC rec = ref->NameRec();
    EXPECT_EQ(rec.base.Str(), u"Face");
    EXPECT_EQ(rec.number, 12);

    std::vector<std::byte> bytes;
    KxbinWRITER w(bytes);
    ASSERT_TRUE(rec.Write(w));
    EXPECT_EQ(bytes.size(), 4u + 5 * 2 + 4);
    KxbinREADER r(bytes.data(), bytes.size());
    KxnameREC back;
    ASSERT_TRUE(back.Read(r));
    EXPECT_EQ(back.base.Str(), u"Face");
    EXPECT_EQ(back.number, 12);
    EXPECT_EQ(r.Remaining(), 0u);
}

TEST(KxnameTABLE, DamagedNameRecordsFailCleanly)
{
    auto le32 = [](std::vector<std::byte>& b, int32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(std::byte((uint32_t(v) >> (8 * i)) & 0xFF));
    };
    std::vector<std::vector<std::byte>> damaged;
    { // a length far beyond the record
        std::vector<std::byte> b;
        le32(b, 0x7FFFFFFF);
        damaged.push_back(b);
    }
    { // a negative length
        std::vector<std::byte> b;
        le32(b, -3);
        damaged.push_back(b);
    }
    { // the number is missing
        std::vector<std::byte> b;
        le32(b, 2);
        b.insert(b.end(), {std::byte('A'), std::byte(0), std::byte(0), std::byte(0)});
        damaged.push_back(b);
    }
    { // a number outside 0 .. 49999
        std::vector<std::byte> b;
        le32(b, 2);
        b.insert(b.end(), {std::byte('A'), std::byte(0), std::byte(0), std::byte(0)});
        le32(b, 50000);
        damaged.push_back(b);
        std::vector<std::byte> c(b.begin(), b.end() - 4);
        le32(c, -1);
        damaged.push_back(c);
    }
    for (const auto& b : damaged) {
        KxbinREADER r(b.data(), b.size());
        KxnameREC rec;
        rec.base = Kxwstr(u"Keep");
        rec.number = 3;
        EXPECT_FALSE(rec.Read(r));
        EXPECT_TRUE(r.FailedP());
        EXPECT_EQ(rec.base.Str(), u"Keep");
        EXPECT_EQ(rec.number, 3);
    }
}

TEST(KxnameTABLE, NarrowNameUsesOneBufferPerThread)
{
    KxnameTABLE table;
    FakeEntities ent;
    auto a = table.AddFullName(u"Curve12", ent[0]);
    auto b = table.AddFullName(u"\u90E8\u54C1", ent[1]); // 部品 in the ANSI code page (CP932)
    const char* na = a->NarrowName();
    EXPECT_STREQ(na, "Curve12");
    const char* nb = b->NarrowName();
    EXPECT_EQ(na, nb); // one buffer
    EXPECT_STREQ(nb, "\x95\x94\x95\x69");
    std::string other;
    std::thread([&] { other = a->NarrowName(); }).join();
    EXPECT_EQ(other, "Curve12");
    EXPECT_STREQ(nb, "\x95\x94\x95\x69"); // another thread's call leaves this thread's answer
}

// Large numbers cost only their own slots: many bases each holding one number near the top of the
// range must not each reserve a slot for every smaller number.
TEST(KxnameTABLE, LargeNumbersStaySparse)
{
    KxnameTABLE table(kTypeNames);
    FakeEntities ent;
    std::vector<std::unique_ptr<KxnameREF>> refs;
    for (int i = 0; i < 2000; ++i) {
        auto r = table.AddNumbered(U("B" + std::to_string(i) + "x"), 49998, ent[0]);
        ASSERT_TRUE(r);
        EXPECT_LE(r->entry->numbered.DenseCapacity(), 64);
        refs.push_back(std::move(r));
    }

    auto top = table.AddFullName(u"Curve49998", ent[1]);
    ASSERT_TRUE(top);
    KxdbTXTelmt* e = top->entry;
    EXPECT_EQ(e->numbered.Count(), 49999);
    EXPECT_LE(e->numbered.DenseCapacity(), 64);
    EXPECT_EQ(table.Find(u"Curve49998"), ent[1]);
    EXPECT_EQ(table.Find(u"Curve49997"), nullptr);
    EXPECT_FALSE(table.NameUsedP(u"Curve100"));
    EXPECT_EQ(table.AddNumbered(u"Curve", 49998, ent[2]), nullptr);

    // Numbers below it are still handed out from 0 and fill the dense part in order.
    auto low = table.AddNumbered(u"Curve", 3, ent[2]);
    ASSERT_TRUE(low);
    EXPECT_EQ(e->numbered.Count(), 49999);
    auto next = table.AddName(u"Curve", ent[3]); // the count reached 49999: numbering goes on past it
    EXPECT_EQ(next->number, 50000u);
    EXPECT_EQ(e->numbered.Used(), 3);
    EXPECT_LE(e->numbered.DenseCapacity(), 64);

    // A number that is later filled up to from below moves into the dense part and keeps its entity.
    auto mid = table.AddNumbered(u"Curve", 100, ent[4]);
    ASSERT_TRUE(mid);
    std::vector<std::unique_ptr<KxnameREF>> fill;
    for (int i = 0; i < 60; ++i)
        fill.push_back(table.AddNumbered(u"Curve", static_cast<uint32_t>(10 + i), ent[5]));
    EXPECT_EQ(table.Find(u"Curve100"), ent[4]);
    EXPECT_EQ(table.Find(u"Curve3"), ent[2]);
    auto past = table.AddNumbered(u"Curve", 120, ent[6]); // the dense part now reaches past 100
    ASSERT_TRUE(past);
    EXPECT_GE(e->numbered.DenseCapacity(), 121);
    EXPECT_EQ(table.Find(u"Curve100"), ent[4]);
    EXPECT_EQ(table.Find(u"Curve120"), ent[6]);
    EXPECT_EQ(table.AddNumbered(u"Curve", 100, ent[7]), nullptr);

    // Removing the top number shortens the count past every trailing free number.
    EXPECT_TRUE(table.RemoveName(*next));
    EXPECT_EQ(e->numbered.Count(), 49999);
    EXPECT_TRUE(table.RemoveName(*top));
    EXPECT_EQ(e->numbered.Count(), 121);
    EXPECT_TRUE(table.RemoveName(*past));
    EXPECT_EQ(e->numbered.Count(), 101);
    EXPECT_TRUE(table.RemoveName(*mid));
    EXPECT_EQ(e->numbered.Count(), 70);

    // Every entity held is visited once, by its own number.
    int seen = 0;
    e->numbered.ForEach([&](int32_t n, KxdbENTITY* entity) {
        EXPECT_EQ(e->numbered[n], entity);
        ++seen;
    });
    EXPECT_EQ(seen, e->numbered.Used());
}
