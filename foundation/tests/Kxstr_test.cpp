#include "foundation/Kxstr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/KxbinSTREAM.h"
#include "platform/KxcodePAGE.h"

namespace
{

std::vector<std::byte> Bytes(std::initializer_list<int> v)
{
    std::vector<std::byte> out;
    for (int b : v)
        out.push_back(std::byte(b));
    return out;
}

Kxstr Raw(std::initializer_list<char> chars)
{
    Kxstr s;
    for (char c : chars)
        s.AppendChar(c);
    return s;
}

} // namespace

TEST(Kxstr, ConstructionAndLength)
{
    EXPECT_TRUE(Kxstr("").NullP());
    EXPECT_EQ(Kxstr("").Length(), 0);
    EXPECT_EQ(Kxstr("").Capacity(), 0);
    EXPECT_TRUE(Kxstr(static_cast<const char*>(nullptr)).NullP());
    const Kxstr ab("ab");
    EXPECT_EQ(ab.Length(), 3);
    EXPECT_STREQ(ab.Data(), "ab");
    const Kxstr n("xyz", 2);
    EXPECT_EQ(n.Length(), 3);
    EXPECT_EQ(n.View(), "xy");
    EXPECT_TRUE(Kxstr("abc", 0).NullP());
    const Kxstr copy(ab);
    EXPECT_EQ(copy.Length(), 3);
    EXPECT_NE(copy.Data(), ab.Data());
    EXPECT_TRUE(Kxstr(Kxstr()).NullP());
}

TEST(Kxstr, AssignReusesTheBuffer)
{
    Kxstr s("hello");
    const char* buf = s.Data();
    s.Assign("hi");
    EXPECT_EQ(s.Data(), buf);
    EXPECT_EQ(s.Length(), 3);
    EXPECT_EQ(s.Capacity(), 6);
    s.Assign("");
    EXPECT_EQ(s.Length(), 1);
    EXPECT_EQ(s.Data()[0], 0);
    s.Assign(Kxstr());
    EXPECT_EQ(s.Length(), 1);
    Kxstr none;
    none.Assign("");
    EXPECT_TRUE(none.NullP());
    none.Assign(Kxstr());
    EXPECT_TRUE(none.NullP());
    s.Assign("a longer text");
    EXPECT_EQ(s.View(), "a longer text");
    s.Assign(s.Data() + 2); // from its own buffer
    EXPECT_EQ(s.View(), "longer text");
}

TEST(Kxstr, Append)
{
    Kxstr ab("ab");
    ab.Append("cd");
    EXPECT_EQ(ab.View(), "abcd");
    EXPECT_EQ(ab.Length(), 5);
    EXPECT_EQ(ab.Capacity(), 5);
    Kxstr none;
    none.Append("cd");
    EXPECT_EQ(none.Length(), 3);
    EXPECT_EQ(none.View(), "cd");
    none.Append(nullptr);
    EXPECT_EQ(none.Length(), 3);
    // Behind a text built without a terminator, nothing is overwritten.
    Kxstr built = Raw({'x', 'y'});
    built.Append("z");
    EXPECT_EQ(built.View(), "xyz");
    EXPECT_EQ(built.Length(), 4);
}

TEST(Kxstr, AppendChar)
{
    Kxstr s = Raw({'x', 'y'});
    EXPECT_EQ(s.Length(), 2);
    EXPECT_EQ(s.Data()[0], 'x');
    EXPECT_EQ(s.Data()[1], 'y');
    EXPECT_EQ(s.Capacity(), 8);

    Kxstr a("a");
    a.AppendChar('x');
    EXPECT_EQ(a.Length(), 3);
    EXPECT_STREQ(a.Data(), "ax");

    Kxstr twoZeros;
    twoZeros.AppendChar('\0');
    twoZeros.AppendChar('\0');
    EXPECT_EQ(twoZeros.Length(), 2);
    twoZeros.AppendChar('q');
    EXPECT_EQ(twoZeros.Length(), 3);
    EXPECT_STREQ(twoZeros.Data(), "q");
}

TEST(Kxstr, ReserveMakesNullValueEmpty)
{
    Kxstr s;
    s.Reserve(10);
    EXPECT_EQ(s.Capacity(), 10);
    EXPECT_EQ(s.Length(), 1);
    EXPECT_TRUE(s.EmptyP());
    Kxstr t("abc");
    t.Reserve(2);
    EXPECT_EQ(t.Capacity(), 4);
    t.Reserve(20);
    EXPECT_EQ(t.View(), "abc");
    // A request the capacity already covers changes nothing, not even a null value.
    Kxstr none;
    none.Reserve(0);
    EXPECT_TRUE(none.NullP());
    EXPECT_EQ(none.Length(), 0);
}

TEST(Kxstr, Equality)
{
    Kxstr empty;
    empty.Reserve(1);
    Kxstr twoZeros = Raw({'\0', '\0'});
    const struct {
        const Kxstr& a;
        const Kxstr& b;
        bool equal;
    } cases[] = {
        {Kxstr(), Kxstr(), true},         {Kxstr(), empty, true},        {empty, Kxstr(), true},
        {twoZeros, Kxstr(), true},        {Kxstr(), twoZeros, true},     {Kxstr("ab"), Kxstr("abc"), false},
        {Kxstr("ab"), Kxstr("ab"), true}, {Kxstr("ab"), Kxstr(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.a.EqualP(c.b), c.equal) << c.a.Length() << " " << c.b.Length();

    EXPECT_TRUE(Kxstr().EqualP(""));
    EXPECT_TRUE(empty.EqualP(nullptr));
    EXPECT_FALSE(Kxstr("a").EqualP(""));
    EXPECT_FALSE(Kxstr().EqualP("a"));
    EXPECT_TRUE(Kxstr("abc").EqualP("abc"));
    EXPECT_FALSE(Kxstr("abc").EqualP("abd"));
}

TEST(Kxstr, FindBlankDigits)
{
    const Kxstr hello("hello");
    EXPECT_EQ(hello.Find("lo"), hello.Data() + 3);
    EXPECT_EQ(hello.Find("z"), nullptr);
    EXPECT_EQ(hello.Find(""), hello.Data());
    EXPECT_EQ(Kxstr().Find(""), nullptr);

    EXPECT_TRUE(Kxstr(" \t\r\n").BlankP());
    EXPECT_FALSE(Kxstr(" a ").BlankP());
    EXPECT_FALSE(Kxstr("\x81\x40").BlankP()); // ideographic space in CP932 is a character

    const struct {
        const char* text;
        bool ok;
        int value;
    } digits[] = {{"0042", true, 42}, {"-1", false, 0},          {"1 2", false, 0},
                  {"", false, 0},     {"99999999999", false, 0}, {"2147483647", true, 2147483647}};
    for (const auto& d : digits) {
        int v = -7;
        EXPECT_EQ(Kxstr(d.text).DigitsToIntP(v), d.ok) << d.text;
        if (d.ok)
            EXPECT_EQ(v, d.value);
        else
            EXPECT_EQ(v, -7);
    }
}

TEST(Kxstr, KeepFileNameChars)
{
    Kxstr s("a<b>:c*?\"d|e/f\\g\x01.txt");
    EXPECT_TRUE(s.KeepFileNameChars());
    EXPECT_EQ(s.View(), "abcdefg.txt");
    EXPECT_EQ(s.Length(), 12);
    Kxstr none("<>");
    EXPECT_FALSE(none.KeepFileNameChars());
    EXPECT_TRUE(none.EmptyP());
    // "表" in CP932 is 0x95 0x5C: its trail byte is not a separator.
    Kxstr dbcs("\x95\x5C/x");
    EXPECT_TRUE(dbcs.KeepFileNameChars());
    EXPECT_EQ(dbcs.View(), "\x95\x5Cx");
}

TEST(Kxstr, ReadBinary)
{
    auto bytes = Bytes({3, 0, 0, 0, 'a', 'b', 0});
    KxbinREADER r(bytes);
    Kxstr s("old");
    ASSERT_TRUE(s.ReadBinary(r));
    EXPECT_EQ(s.Length(), 3);
    EXPECT_EQ(s.View(), "ab");

    auto hostile = Bytes({0xff, 0xff, 0xff, 0x7f, 'a'});
    KxbinREADER rh(hostile);
    EXPECT_FALSE(s.ReadBinary(rh));
    EXPECT_EQ(s.View(), "ab");
}

TEST(Kxwstr, ConstructionAssignAppend)
{
    EXPECT_TRUE(Kxwstr(u"").NullP());
    const Kxwstr ab(u"ab");
    EXPECT_EQ(ab.Length(), 3);
    EXPECT_EQ(ab.View(), u"ab");
    const Kxwstr narrow("ab");
    EXPECT_TRUE(narrow.EqualP(ab));
    // Code-page text is decoded, not sign-extended.
    EXPECT_EQ(Kxwstr("\x8a\xbf").View(), u"\u6F22");

    Kxwstr s(u"x");
    s.Assign(s);
    EXPECT_EQ(s.View(), u"x");
    s.Append(u"yz");
    EXPECT_EQ(s.View(), u"xyz");
    EXPECT_EQ(s.Length(), 4);
    s.Assign(u"");
    EXPECT_EQ(s.Length(), 1);
    Kxwstr copy(s);
    EXPECT_TRUE(copy.EmptyP());
    EXPECT_EQ(Kxwstr(u"ab").Utf8(), "ab");
}

TEST(Kxwstr, ReserveAndSetLength)
{
    Kxwstr s;
    s.Reserve(8);
    std::memcpy(s.Buffer(), u"abc", 4 * sizeof(char16_t));
    s.SetLength(4);
    EXPECT_EQ(s.View(), u"abc");
    s.SetLength(1000);
    EXPECT_EQ(s.Length(), 8);
}

TEST(Kxwstr, EqualP)
{
    const Kxwstr ab(u"abc");
    EXPECT_TRUE(ab.EqualP(u"abd", 2));
    EXPECT_FALSE(ab.EqualP(u"abd", 3));
    EXPECT_TRUE(ab.EqualP(u"abc", 10));
    EXPECT_FALSE(ab.EqualP(u"ab", 10));
    EXPECT_FALSE(ab.EqualP(nullptr, 3));
    EXPECT_TRUE(Kxwstr().EqualP(nullptr, 3));
    EXPECT_FALSE(Kxwstr().EqualP(u"", 3));
    EXPECT_TRUE(Kxwstr().EqualP(Kxwstr()));
    EXPECT_FALSE(ab.EqualP(Kxwstr(u"abcd")));
}

TEST(Kxwstr, Trim)
{
    const struct {
        const char16_t* in;
        const char16_t* out;
        int32_t length;
    } cases[] = {
        {u"  ab  ", u"ab", 3},
        {u"   ", u"", 1},
        {u"\u3000x\t", u"x", 2},
        {u"a b", u"a b", 4},
    };
    for (const auto& c : cases) {
        Kxwstr s(c.in);
        s.Trim();
        EXPECT_EQ(s.View(), std::u16string_view(c.out));
        EXPECT_EQ(s.Length(), c.length);
    }
    Kxwstr none;
    none.Trim();
    EXPECT_TRUE(none.NullP());
}

TEST(Kxwstr, BinaryForm)
{
    std::vector<std::byte> out;
    KxbinWRITER w(out);
    ASSERT_TRUE(Kxwstr().Write(w));
    EXPECT_EQ(out, Bytes({0, 0, 0, 0}));

    out.clear();
    ASSERT_TRUE(Kxwstr(u"a\u65E5").Write(w));
    EXPECT_EQ(out, Bytes({3, 0, 0, 0, 'a', 0, 0xE5, 0x65, 0, 0}));

    KxbinREADER r(out);
    Kxwstr back(u"previous");
    ASSERT_TRUE(back.Read(r));
    EXPECT_EQ(back.View(), u"a\u65E5");
    EXPECT_EQ(back.Capacity(), 3);
    EXPECT_EQ(back.Length(), 3);
    EXPECT_EQ(r.Remaining(), 0u);

    auto nullForm = Bytes({0, 0, 0, 0});
    KxbinREADER rn(nullForm);
    ASSERT_TRUE(back.Read(rn));
    EXPECT_TRUE(back.NullP());
}

TEST(Kxwstr, DamagedRecordsFailCleanly)
{
    const std::vector<std::byte> bad[] = {
        Bytes({0xff, 0xff, 0xff, 0xff}),         // negative length
        Bytes({0xff, 0xff, 0xff, 0x7f, 'a', 0}), // huge length
        Bytes({3, 0, 0, 0, 'a', 0, 'b'}),        // cut short
        Bytes({3, 0}),                           // length cut short
    };
    for (const auto& b : bad) {
        KxbinREADER r(b);
        Kxwstr s(u"keep");
        EXPECT_FALSE(s.Read(r));
        EXPECT_TRUE(r.FailedP());
        EXPECT_EQ(s.View(), u"keep");
    }
    // A record without its terminator still gives a terminated buffer.
    auto unterminated = Bytes({2, 0, 0, 0, 'a', 0, 'b', 0});
    KxbinREADER r(unterminated);
    Kxwstr s;
    ASSERT_TRUE(s.Read(r));
    EXPECT_EQ(s.Length(), 2);
    EXPECT_EQ(std::u16string(s.c_str()), u"ab");
}

TEST(KxWstrFunctions, SameAndEqual)
{
    EXPECT_TRUE(KxWstrSameP(nullptr, nullptr));
    EXPECT_FALSE(KxWstrSameP(nullptr, u""));
    EXPECT_TRUE(KxWstrSameP(u"ab", u"ab"));
    EXPECT_FALSE(KxWstrSameP(u"ab", u"abc"));
    EXPECT_TRUE(KxWstrEqualP(nullptr, u""));
    EXPECT_FALSE(KxWstrEqualP(u"a", u""));
    EXPECT_TRUE(KxWstrEqualP(u"a", u"a"));
}

TEST(KxMbToWide, CutsBeforeDoubleByteCharacters)
{
    char16_t buf[8];
    EXPECT_EQ(KxMbToWide("0123456789", buf, 8), 7);
    EXPECT_EQ(std::u16string(buf), u"0123456");
    // 6 ASCII bytes, then a double-byte character at byte 7: cut before it.
    EXPECT_EQ(KxMbToWide("012345\x93\xFA"
                         "89",
                         buf, 8),
              6);
    EXPECT_EQ(std::u16string(buf), u"012345");
    // A trail byte in the lead-byte range (0x9F) is not taken for a lead byte.
    EXPECT_EQ(KxMbToWide("01234\x88\x9F"
                         "789",
                         buf, 8),
              6);
    EXPECT_EQ(std::u16string(buf), u"01234\u4E9C");
    EXPECT_EQ(KxMbToWide(nullptr, buf, 8), 0);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(KxMbToWide("\x93\xFA\x96\x7B", buf, 8), 2);
    EXPECT_EQ(std::u16string(buf), u"\u65E5\u672C");
}

TEST(KxWideToMb, LimitsCharactersToTheBuffer)
{
    char buf[10];
    EXPECT_EQ(KxWideToMb(u"abcdefgh", buf, 10), 4);
    EXPECT_STREQ(buf, "abcd");
    char big[32];
    EXPECT_EQ(KxWideToMb(u"abcdefgh", big, 32), 8);
    EXPECT_EQ(KxWideToMb(u"\u65E5\u672C", big, 32), 4);
    EXPECT_STREQ(big, "\x93\xFA\x96\x7B");
    EXPECT_EQ(KxWideToMb(u"x", big, 1), 0);
    EXPECT_EQ(big[0], 0);
    EXPECT_EQ(KxWideToMb(nullptr, big, 32), 0);
    // A character outside the code page becomes '?'.
    EXPECT_EQ(KxWideToMb(u"a\U0001F600b", big, 32), 3);
    EXPECT_STREQ(big, "a?b");
}

TEST(KxWideToMbField, FixedWidthFields)
{
    char f[4];
    KxWideToMbField(f, u"abcdef", 4);
    EXPECT_EQ(std::string(f, 4), "abcd");
    KxWideToMbField(f, u"ab", 4);
    EXPECT_EQ(std::string(f, 4), std::string("ab\0\0", 4));
    // A double-byte character that would be cut in half is dropped.
    KxWideToMbField(f, u"ab\u65E5", 3);
    EXPECT_EQ(std::string(f, 3), std::string("ab\0", 3));
    KxWideToMbField(f, u"a\u65E5", 4);
    EXPECT_EQ(std::string(f, 4), std::string("a\x93\xFA\0", 4));

    char16_t w[4];
    KxMbToWideField(w, "abcdef", 4);
    EXPECT_EQ(std::u16string(w, 4), u"abcd");
    KxMbToWideField(w, "a\x93\xFA", 4);
    EXPECT_EQ(std::u16string(w, 4), std::u16string(u"a\u65E5\0\0", 4));
}
