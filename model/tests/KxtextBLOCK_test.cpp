#include "model/KxtextBLOCK.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numbers>
#include <vector>

#include "foundation/KxbinSTREAM.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxviewMATRIX.h"

namespace
{

TEST(TextBlock, Defaults)
{
    KxtextBLOCK r;
    EXPECT_EQ(r.fontCode, 8);
    EXPECT_DOUBLE_EQ(r.slant, std::numbers::pi / 2);
    EXPECT_EQ(r.rotation, 0.0);
    EXPECT_EQ(r.size, 18.0);
    EXPECT_EQ(r.frame.xAxis[0], 1.0);
    EXPECT_EQ(r.frame.yAxis[1], 1.0);
    EXPECT_EQ(r.frame.zAxis[2], 1.0);
    EXPECT_EQ(r.mirror, 0);
    EXPECT_EQ(r.vertical, 0);
}

TEST(TextBlock, NativeFormRoundTrip)
{
    KxtextBLOCK r;
    r.text = Kxwstr(u"寸法 12.5");
    r.frame.origin[0] = 3;
    r.fontCode = 5;
    r.rotation = 0.25;
    r.size = -1;
    r.height = 2;
    r.width = 7;
    r.mirror = 2;
    r.vertical = 1;
    std::vector<std::byte> bytes;
    KxbinWRITER w(bytes);
    ASSERT_TRUE(r.Write(w));
    // Text: length with terminator and 7 units; frame 96; font 4; 5 doubles; mirror 4; vertical 1.
    EXPECT_EQ(bytes.size(), 4 + 8 * 2 + 96 + 4 + 40 + 4 + 1u);
    KxbinREADER in(bytes);
    KxtextBLOCK back;
    ASSERT_TRUE(back.Read(in, 200));
    EXPECT_TRUE(back.text.EqualP(r.text));
    EXPECT_EQ(back.frame.origin[0], 3.0);
    EXPECT_EQ(back.fontCode, 5);
    EXPECT_EQ(back.size, -1.0);
    EXPECT_EQ(back.width, 7.0);
    EXPECT_EQ(back.mirror, 2);
    EXPECT_EQ(back.vertical, 1);

    // A text count beyond the record, or negative, fails.
    for (int32_t count : {0x7FFFFFFF, -3}) {
        std::vector<std::byte> bad = bytes;
        std::memcpy(bad.data(), &count, 4);
        KxbinREADER badIn(bad);
        KxtextBLOCK t;
        EXPECT_FALSE(t.Read(badIn, 200)) << count;
        EXPECT_FALSE(t.Read(badIn, 100)) << count;
    }

    // A record cut anywhere fails and leaves the target as it was.
    for (size_t cut = 0; cut < bytes.size(); cut += 7) {
        KxbinREADER part(std::span<const std::byte>(bytes.data(), cut));
        KxtextBLOCK t;
        EXPECT_FALSE(t.Read(part, 200)) << cut;
        EXPECT_EQ(t.fontCode, 8);
    }
}

// An old record: byte text, then the rest as today.
std::vector<std::byte> OldRecord(const std::string& text, int32_t font, double size)
{
    std::vector<std::byte> bytes;
    KxbinWRITER w(bytes);
    w.WriteI32(int32_t(text.size()));
    w.WriteBytes(text.data(), text.size());
    const double frame[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    w.WriteF64s(frame, 12);
    w.WriteI32(font);
    const double v[5] = {std::numbers::pi / 2, 0, size, 0, 0};
    w.WriteF64s(v, 5);
    w.WriteI32(0);
    w.WriteU8(0);
    return bytes;
}

TEST(TextBlock, OldVersionsConvertTheirByteText)
{
    struct CASE {
        const char* name;
        std::string bytes;
        int32_t font;
        int32_t version;
        double size;
        std::u16string text;
        double expectedSize;
    };
    const CASE cases[] = {
        {"byte text", "A~b", 2, 120, 12, u"A~b", 12},
        {"UTF-16 pairs up to a zero unit", std::string("\xE5\x65\x2C\x67\0\0X\0", 8), 5, 115, 12, u"日本",
         12},
        {"pair text", " a. .i", 8, 115, 12, u"a\u00FF\u00E9", 12},
        {"old size replaced", " a", 8, 100, 12, u"a", 24},
        {"fixed size kept", " a", 8, 100, -1, u"a", -1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = OldRecord(c.bytes, c.font, c.size);
        KxbinREADER in(bytes);
        KxtextBLOCK r;
        ASSERT_TRUE(r.Read(in, c.version, 24.0));
        EXPECT_EQ(std::u16string(r.text.c_str()), c.text);
        EXPECT_EQ(r.size, c.expectedSize);
    }
}

TEST(TextBlock, ScaleTransformAndOrientation)
{
    KxtextBLOCK a;
    a.frame.origin[0] = 1;
    a.height = 2;
    a.width = 3;
    a.Scale(2);
    EXPECT_EQ(a.frame.origin[0], 2.0);
    EXPECT_EQ(a.height, 4.0);
    EXPECT_EQ(a.width, 6.0);
    EXPECT_EQ(a.size, 18.0);

    KxtextBLOCK b;
    EXPECT_TRUE(KxSameTextOrientation(a, b));
    const KxviewMATRIX turn(std::numbers::pi / 2, 2);
    b.Transform(turn);
    EXPECT_NEAR(b.frame.xAxis[1], 1.0, 1e-12);
    EXPECT_NEAR(b.frame.yAxis[0], -1.0, 1e-12);
    EXPECT_FALSE(KxSameTextOrientation(a, b));
}

TEST(TextBlock, BoxFromStoredSizes)
{
    KxtextBLOCK r;
    r.size = 0;
    r.height = 2;
    r.width = 5;
    KxgeomBOX box(3);
    r.AddToBox(box);
    EXPECT_EQ(box.min[0], -5.0);
    EXPECT_EQ(box.max[1], 5.0);
    EXPECT_EQ(box.max[2], 0.0);
}

TEST(TextEncodings, ByteAndPairText)
{
    EXPECT_EQ(KxTextToByteText(u"a~b}\u00E9"), "a b} ");
    EXPECT_EQ(KxByteTextToText("\xE9z"), u"\u00E9z");
    EXPECT_EQ(KxTextToPairText(u"a b"), " a   b");
    EXPECT_EQ(KxTextToPairText(u"\u00E9"), ".i");
    EXPECT_EQ(KxTextToPairText(u"\u00FF\u3042"), ".   ");
    EXPECT_EQ(KxPairTextToText(" a   b"), u"a b");
    EXPECT_EQ(KxPairTextToText(".i. x"), u"\u00E9\u00FF"); // odd last character dropped
    EXPECT_EQ(KxTextToPairText(u""), "");
    EXPECT_EQ(KxPairTextToText(""), u"");
}

TEST(TextEncodings, JisHex)
{
    EXPECT_EQ(KxTextToJisHex(u"ABC"), "234123422343");
    EXPECT_EQ(KxTextToJisHex(u"日本"), "467C4B5C");
    EXPECT_EQ(KxJisHexToText("467c4B5C23"), u"日本"); // incomplete last group dropped
    EXPECT_EQ(KxJisHexToText("2341zz41"), u"Ａ\u3000");
    // The half-width katakana A is one byte in code page 932: the full-width fallback 0x82 0x40.
    EXPECT_EQ(KxTextToJisHex(u"\uFF71"), KxSjisToJisHex(0x82, 0x40));
    // Characters code page 932 has not become the ideographic space.
    EXPECT_EQ(KxTextToJisHex(u"\u0E01"), "2121");
    EXPECT_EQ(KxSjisToJisHex(0x81, 0x9E), "217E");
    uint8_t s[2];
    ASSERT_TRUE(KxJisHexToSjis("2821", s));
    EXPECT_EQ(s[0], 0x84);
    EXPECT_FALSE(KxJisHexToSjis("28g1", s));
    // Every JIS code of rows 0x21 to 0x7E survives the trip through Shift_JIS.
    for (int j1 = 0x21; j1 <= 0x7E; ++j1)
        for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "%02X%02X", j1, j2);
            ASSERT_TRUE(KxJisHexToSjis(hex, s));
            ASSERT_EQ(KxSjisToJisHex(s[0], s[1]), hex);
        }
    const struct {
        char16_t c;
        uint8_t trail;
    } fullWidth[] = {{u' ', 0x40}, {u'~', 0x60}, {u'^', 0xC8}, {u'\\', 0x5F}};
    for (const auto& f : fullWidth) {
        KxFullWidthSjis(f.c, s);
        EXPECT_EQ(s[0], 0x81);
        EXPECT_EQ(s[1], f.trail);
    }
    KxFullWidthSjis(u'z', s);
    EXPECT_EQ(s[1], 'z' + 0x20);
}

} // namespace
