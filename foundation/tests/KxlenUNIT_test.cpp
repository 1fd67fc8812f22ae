/*
 * Checks a length unit made of a prefix index and a base index: its size in metres, its names, its
 * IGES and DXF codes, and its storage as a record. Tables of index pairs drive the conversions,
 * and flags are sent through both directions where that is possible. Records are built by hand
 * with Record as well as written by the unit, so layout and validation are tested apart. The last
 * part redirects the shared message stream into a string to read the printed text.
 */
#include "foundation/KxlenUNIT.h"

#include "foundation/KxbinSTREAM.h"
#include "foundation/KxmsgSTREAM.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using U = KxlenUNIT;

TEST(KxlenUNIT, SizesAndFactors)
{
    const U mm(U::kMilli, U::kMeters), in(U::kInches), undetermined(U::kUndetermined);
    EXPECT_DOUBLE_EQ(mm.Size(), 0.001);
    EXPECT_DOUBLE_EQ(U(U::kMiles).Size(), 1609.344);
    // An undetermined unit has the size of an inch, which is why the factor between the two below
    // is exactly 1.
    EXPECT_DOUBLE_EQ(undetermined.Size(), 0.0254);
    // The factor is the size of the second unit divided by that of the first, 0.0254 / 0.001 =
    // 25.4, so swapping the arguments gives the reciprocal.
    EXPECT_NEAR(KxUnitFactor(mm, in), 25.4, 1e-12);
    EXPECT_NEAR(KxUnitFactor(in, mm), 0.03937007874015748, 1e-15);
    EXPECT_DOUBLE_EQ(KxUnitFactor(in, undetermined), 1.0);
}

TEST(KxlenUNIT, Names)
{
    struct Case {
        int prefix, base;
        bool noBlank;
        const char* name;
    };
    // Base indexes 0 and 1 share the name Inches, so a name does not identify the index. The flag
    // only drops the blank between prefix and base.
    const Case cases[] = {
        {0, 0, false, "Inches"},     {0, 1, false, "Inches"},       {2, 3, false, "Centi Meters"},
        {2, 3, true, "CentiMeters"}, {1, 3, false, "Milli Meters"}, {4, 4, false, "Kilo Miles"},
        {0, 2, true, "Feet"},        {3, 1, false, "Micro Inches"},
    };
    for (const Case& c : cases) {
        const U u(c.prefix, c.base);
        EXPECT_EQ(u.Name(c.noBlank), c.name);
        const std::string n = c.name;
        // Widening character by character gives the right UTF-16 text because these names are
        // plain ASCII.
        EXPECT_EQ(u.WideName(c.noBlank), std::u16string(n.begin(), n.end()));
    }
}

TEST(KxlenUNIT, IgesFlags)
{
    struct Case {
        int prefix, base;
        int flag;
        const char* name;
        double result;
        const char16_t* lower;
    };
    // A prefix with its own flag is absorbed, and the result is 1: milli metres give flag 2.
    // Otherwise the flag is that of the bare base and the result carries the scale still to be
    // applied, as for kilo feet with flag 4 and 1000. Prefixed inches without a flag of their own
    // keep the long name, but feet and miles keep the short one.
    const Case cases[] = {
        {0, 1, 1, "IN", 1, u"in"},
        {1, 1, 8, "MIL", 1, u"mil"},
        {3, 1, 11, "UIN", 1, u"uin"},
        {2, 1, 1, "Centi Inches", 0.01, u"centi inches"},
        {4, 1, 1, "Kilo Inches", 1000, u"kilo inches"},
        {0, 0, 1, "IN", 1, u"in"},
        {0, 2, 4, "FT", 1, u"ft"},
        {4, 2, 4, "FT", 1000, u"ft"},
        {0, 3, 6, "M", 1, u"m"},
        {1, 3, 2, "MM", 1, u"mm"},
        {2, 3, 10, "CM", 1, u"cm"},
        {3, 3, 9, "UM", 1, u"um"},
        {4, 3, 7, "KM", 1, u"km"},
        {0, 4, 5, "MI", 1, u"mi"},
        {1, 4, 5, "MI", 0.001, u"mi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        const U u(c.prefix, c.base);
        // No row expects -99, so a flag that is not written is noticed.
        int flag = -99;
        std::string name;
        EXPECT_DOUBLE_EQ(u.IgesFlag(flag, name), c.result);
        EXPECT_EQ(flag, c.flag);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(u.ShortNameLower(), c.lower);
    }
}

TEST(KxlenUNIT, IgesFlagOfBaseOutsideTableLeavesFlag)
{
    // The valid bases are 0 to 4. Outside them the name and the scale fall back to inches, but the
    // flag is not touched, so a caller has to give it a value beforehand.
    for (int base : {-1, 5, 1000}) {
        int flag = 42;
        std::string name;
        EXPECT_DOUBLE_EQ(U(0, base).IgesFlag(flag, name), 1.0);
        EXPECT_EQ(flag, 42);
        EXPECT_EQ(name, "Inches");
    }
}

TEST(KxlenUNIT, IndexesOutsideTablesBehaveAsIndexZero)
{
    const U bad(77, -3);
    EXPECT_DOUBLE_EQ(bad.Size(), 0.0254);
    EXPECT_EQ(bad.Name(), "Inches");
    EXPECT_EQ(bad.DxfUnitCode(), 1);
    // The two indexes are replaced independently: a bad prefix drops to no prefix and leaves the
    // base at metres.
    EXPECT_DOUBLE_EQ(U(-1, U::kMeters).Size(), 1.0);
    EXPECT_EQ(U(9, U::kMeters).DxfUnitCode(), 6);
}

TEST(KxlenUNIT, UnitFromIgesFlag)
{
    // Flags outside the table, and flag 3 inside it, come back as plain inches.
    const struct {
        int flag, prefix, base;
    } cases[] = {
        {1, 0, 1}, {2, 1, 3},  {4, 0, 2},  {5, 0, 4}, {6, 0, 3}, {7, 4, 3},  {8, 1, 1},
        {9, 3, 3}, {10, 2, 3}, {11, 3, 1}, {3, 0, 1}, {0, 0, 1}, {-4, 0, 1}, {12, 0, 1},
    };
    for (const auto& c : cases) {
        const U u = KxUnitFromIgesFlag(c.flag);
        EXPECT_EQ(u, U(c.prefix, c.base)) << "flag " << c.flag;
        // Flag 3 is left out because it becomes inches, and inches give flag 1 on the way back.
        if (c.flag >= 1 && c.flag <= 11 && c.flag != 3) { // round trip
            int flag = 0;
            std::string name;
            u.IgesFlag(flag, name);
            EXPECT_EQ(flag, c.flag);
        }
    }
}

TEST(KxlenUNIT, UnitFromFactor)
{
    const U m(U::kMeters);
    EXPECT_EQ(KxUnitFromFactor(m, 0.001), U(U::kMilli, U::kMeters));
    EXPECT_EQ(KxUnitFromFactor(m, 1e-6), U(U::kMilli, U::kInches)); // first match in search order
    EXPECT_EQ(KxUnitFromFactor(m, 0.0254), U(U::kInches));
    EXPECT_EQ(KxUnitFromFactor(m, 1000.0), U(U::kKilo, U::kMeters));
    const U mm(U::kMilli, U::kMeters);
    // The unit looked for has the size of the given one times the factor: 0.001 * 25.4 = 0.0254,
    // an inch.
    EXPECT_EQ(KxUnitFromFactor(mm, 25.4), U(U::kInches));
    EXPECT_EQ(KxUnitFromFactor(mm, 304.8), U(U::kFeet));
    // 7 mm matches no known unit, and the undetermined base reports that to the caller.
    EXPECT_EQ(KxUnitFromFactor(mm, 7.0), U(0, U::kUndetermined));
}

TEST(KxlenUNIT, DxfUnitCodes)
{
    // A prefix without a code of its own falls back to the code of its base: centi inches give 1
    // and kilo feet give 2. Only the code is returned, so the scale is lost in those rows.
    const struct {
        int prefix, base, code;
    } cases[] = {
        {0, 1, 1}, {1, 1, 9}, {3, 1, 8}, {2, 1, 1}, {4, 1, 1},  {0, 0, 1}, {0, 2, 2},
        {4, 2, 2}, {0, 3, 6}, {1, 3, 4}, {2, 3, 5}, {3, 3, 13}, {4, 3, 7}, {0, 4, 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(U(c.prefix, c.base).DxfUnitCode(), c.code) << c.prefix << "," << c.base;
}

TEST(KxlenUNIT, OtherKind)
{
    U u(U::kMeters);
    // For this kind the number is stored in base without being a length base. Length units are
    // stored as kind 1.
    u.InitOtherKind(3);
    EXPECT_EQ(u.kind, 2);
    EXPECT_EQ(u.base, 3);
}

std::vector<std::byte> Record(std::int32_t kind, std::int32_t prefix, std::int32_t base)
{
    // Builds the 12-byte layout of kind, prefix and base without going through Write, so it can
    // also produce values that a valid unit would not have.
    std::vector<std::byte> bytes;
    KxbinWRITER w(bytes);
    w.WriteI32(kind);
    w.WriteI32(prefix);
    w.WriteI32(base);
    return bytes;
}

TEST(KxlenUNIT, RecordRoundTrip)
{
    std::vector<std::byte> bytes;
    KxbinWRITER w(bytes);
    ASSERT_TRUE(U(U::kCenti, U::kMeters).Write(w));
    ASSERT_EQ(bytes.size(), 12u);
    // Comparing the bytes fixes the stored order of the fields, which a round trip alone would not
    // notice if Write and Read changed together.
    EXPECT_EQ(bytes, Record(1, 2, 3));
    KxbinREADER r(bytes);
    U u;
    ASSERT_TRUE(u.Read(r));
    EXPECT_EQ(u, U(U::kCenti, U::kMeters));
    EXPECT_EQ(r.Remaining(), 0u);

    // The same round trip through a standard stream instead of the byte writer and reader.
    std::stringstream ss;
    ASSERT_TRUE(U(U::kKilo, U::kFeet).Write(ss));
    U v;
    ASSERT_TRUE(v.Read(ss));
    EXPECT_EQ(v, U(U::kKilo, U::kFeet));
}

TEST(KxlenUNIT, BadRecordsFailCleanly)
{
    const U keep(U::kMilli, U::kMeters);
    // Prefix and base are each tried just outside 0 to 4, and kind just outside 1 and 2. A failed
    // read must leave the unit as it was and mark the reader as failed.
    const std::vector<std::vector<std::byte>> bad = {
        Record(1, 5, 3),  Record(1, -1, 3), Record(1, 0, 5),
        Record(1, 0, -1), Record(0, 0, 1),  Record(3, 0, 1),
    };
    for (const auto& bytes : bad) {
        KxbinREADER r(bytes);
        U u = keep;
        EXPECT_FALSE(u.Read(r));
        EXPECT_EQ(u, keep);
        EXPECT_TRUE(r.FailedP());
    }
    // Short record.
    auto shortRec = Record(1, 1, 3);
    // With 11 of 12 bytes the first two fields are complete and only the last is cut, so the unit
    // must not be changed before the whole record has been read.
    shortRec.resize(11);
    KxbinREADER r(shortRec);
    U u = keep;
    EXPECT_FALSE(u.Read(r));
    EXPECT_EQ(u, keep);
    std::stringstream ss(std::string(7, '\1'));
    EXPECT_FALSE(u.Read(ss));
    EXPECT_EQ(u, keep);
    // The other kind keeps its index whatever it is.
    const auto other = Record(2, 0, 40);
    KxbinREADER ro(other);
    // For kind 2 the range of the base is not checked: 40 would be refused for kind 1.
    ASSERT_TRUE(u.Read(ro));
    EXPECT_EQ(u.kind, 2);
    EXPECT_EQ(u.base, 40);
}

class KxPrintCurrentUnitTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        KxResetMsgStream();
        // The accessor returns a reference, so assigning to it redirects the shared stream that
        // KxPrintCurrentUnit writes to.
        KxGetMsgStream() = KxmsgSTREAM(&out);
    }
    // The shared stream was given the address of out, which is destroyed with the fixture, so it
    // is reset while out still exists.
    void TearDown() override { KxResetMsgStream(); }
    std::ostringstream out;
};

TEST_F(KxPrintCurrentUnitTest, Lines)
{
    KxPrintCurrentUnit(nullptr);
    const U mm(U::kMilli, U::kMeters);
    KxPrintCurrentUnit(&mm);
    const U none(U::kUndetermined);
    KxPrintCurrentUnit(&none);
    // A null pointer is reported as inches. The last line says that the unit cannot be determined
    // and is initialised to inches. Comparing the text as a whole also fixes the order and the
    // line ends.
    EXPECT_EQ(out.str(), "現在の単位はInches\n"
                         "現在の単位はMilli Meters\n"
                         "単位が特定できません。インチへ初期化します。\n");
}

} // namespace
