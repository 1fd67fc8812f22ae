// The check summary of a file: its counts by kind, its cut to the first places and its lines.
#include "app/KxcheckSUMMARY.h"

#include <gtest/gtest.h>

#include "foundation/KxmsgHELD.h"

#include <string>
#include <thread>
#include <vector>

namespace
{

using Kind = KxioCHECKkind;

// A check list of n items of the given kinds in turn, named "#1", "#2", ...
std::vector<KxioCHECK> Items(size_t n, const std::vector<Kind>& kinds)
{
    std::vector<KxioCHECK> checks;
    for (size_t i = 0; i < n; ++i) {
        const std::string where = "#" + std::to_string(i + 1);
        checks.push_back({std::u16string(where.begin(), where.end()), u"left out", kinds[i % kinds.size()]});
    }
    return checks;
}

TEST(KxcheckSUMMARY, CountsByKindAndCutsToTheFirstPlaces)
{
    const struct {
        const char* what;
        size_t items;
        std::vector<Kind> kinds; // of the items in turn
        size_t firstPlaces;
        size_t passedOver, mended;
        size_t first, more;
    } cases[] = {
        {"none", 0, {Kind::PassedOver}, 10, 0, 0, 0, 0},
        {"one", 1, {Kind::PassedOver}, 10, 1, 0, 1, 0},
        {"as many as the places", 10, {Kind::PassedOver}, 10, 10, 0, 10, 0},
        {"one past the places", 11, {Kind::PassedOver}, 10, 11, 0, 10, 1},
        {"both kinds", 7, {Kind::PassedOver, Kind::Mended}, 3, 4, 3, 3, 4},
        {"no places named", 4, {Kind::Mended}, 0, 0, 4, 0, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<KxioCHECK> checks = Items(c.items, c.kinds);
        const KxcheckSUMMARY s = KxSummarizeChecks(checks, c.firstPlaces);
        EXPECT_EQ(s.counts[static_cast<size_t>(Kind::PassedOver)], c.passedOver);
        EXPECT_EQ(s.counts[static_cast<size_t>(Kind::Mended)], c.mended);
        ASSERT_EQ(s.first.size(), c.first);
        EXPECT_EQ(s.more, c.more);
        for (size_t i = 0; i < s.first.size(); ++i)
            EXPECT_EQ(s.first[i], &checks[i]) << "the first places keep the order of the list";
    }
}

// A check item made the old way, where and what alone, is an item passed over.
TEST(KxcheckSUMMARY, AnItemOfWhereAndWhatIsPassedOver)
{
    KxioRESULT r;
    r.checks.push_back({u"#8", u"left out"});
    r.Check(u"#9", u"mended", KxioCHECKkind::Mended);
    EXPECT_EQ(r.checks[0].kind, KxioCHECKkind::PassedOver);
    EXPECT_EQ(r.checks[1].kind, KxioCHECKkind::Mended);
    EXPECT_EQ(r.status, KxioSTATUS::WholeWithWarnings);
}

// An item of any kind makes a result whole with warnings; the list tells whether geometry was left
// out (the batch run then cuts the file short).
TEST(KxioRESULT, AnItemLeftOutIsToldApart)
{
    const KxioCHECKkind kinds[] = {KxioCHECKkind::PassedOver, KxioCHECKkind::Mended, KxioCHECKkind::LeftOut};
    for (const KxioCHECKkind kind : kinds) {
        KxioRESULT r;
        r.Check(u"#1", u"x", kind);
        EXPECT_EQ(r.status, KxioSTATUS::WholeWithWarnings);
        EXPECT_EQ(r.LeftOutP(), kind == KxioCHECKkind::LeftOut);
    }
}

// Items noted while a ledger is open (from any thread) go into it, in the order of their places;
// with none open they are dropped; ledgers nest.
TEST(KxcheckLEDGER, TakesTheNotesOfItsReadInTheOrderOfTheirPlaces)
{
    KxNoteLeftOut(u"#1", u"no ledger open: dropped");
    KxcheckLEDGER outer;
    KxNoteCheck(u"#200", u"b");
    {
        KxcheckLEDGER inner;
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([i] { KxNoteLeftOut(u"#" + std::u16string(1, char16_t(u'9' - i)), u"t"); });
        for (std::thread& t : threads)
            t.join();
        const std::vector<KxcheckNOTE> in = inner.Take();
        ASSERT_EQ(in.size(), 4u);
        EXPECT_EQ(in[0].where, u"#6");
        EXPECT_EQ(in[3].where, u"#9");
        EXPECT_EQ(in[0].kind, KxioCHECKkind::LeftOut);
    }
    KxNoteCheck(u"#30", u"a", KxioCHECKkind::Mended);
    KxioRESULT r;
    r.Take(outer.Take());
    ASSERT_EQ(r.checks.size(), 2u);
    EXPECT_EQ(r.checks[0].where, u"#30"); // 30 before 200: numbers compare as numbers
    EXPECT_EQ(r.checks[1].where, u"#200");
    EXPECT_EQ(r.status, KxioSTATUS::WholeWithWarnings);
    EXPECT_TRUE(outer.Take().empty());
    EXPECT_TRUE(KxPlaceLessP(u"line 9", u"line 10"));
    EXPECT_FALSE(KxPlaceLessP(u"line 10", u"line 9"));
    EXPECT_TRUE(KxPlaceLessP(u"DE #7", u"line 1"));
}

TEST(KxcheckSUMMARY, ItsLinesNameTheFileTheKindsAndThePlaces)
{
    const struct {
        const char* what;
        size_t items;
        std::vector<Kind> kinds;
        size_t firstPlaces;
        std::string lines;
    } cases[] = {
        {"none", 0, {Kind::PassedOver}, 2, ""},
        {"within the places",
         2,
         {Kind::PassedOver},
         2,
         "[情報]:a.satにおける 2チェック項目の総数\n"
         "[情報]:  2 見送られた項目\n"
         "[情報]:最初の2箇所:\n"
         "[情報]:  #1: left out\n"
         "[情報]:  #2: left out\n"},
        {"past the places",
         5,
         {Kind::Mended, Kind::PassedOver},
         2,
         "[情報]:a.satにおける 5チェック項目の総数\n"
         "[情報]:  2 見送られた項目\n"
         "[情報]:  3 修正された項目\n"
         "[情報]:最初の2箇所:\n"
         "[情報]:  #1: left out\n"
         "[情報]:  #2: left out\n"
         "[情報]:ほか3箇所\n"},
        {"of all three kinds",
         3,
         {Kind::LeftOut, Kind::Mended, Kind::PassedOver},
         3,
         "[情報]:a.satにおける 3チェック項目の総数\n"
         "[情報]:  1 見送られた項目\n"
         "[情報]:  1 修正された項目\n"
         "[情報]:  1 省かれた項目\n"
         "[情報]:最初の3箇所:\n"
         "[情報]:  #1: left out\n"
         "[情報]:  #2: left out\n"
         "[情報]:  #3: left out\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KxmsgHELD held;
        KxPutCheckSummary(held.Stream(), u"a.sat", Items(c.items, c.kinds), c.firstPlaces);
        EXPECT_EQ(held.Text(), c.lines);
    }
}

} // namespace
