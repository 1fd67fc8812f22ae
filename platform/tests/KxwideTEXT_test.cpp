#include "platform/KxwideTEXT.h"

#include <gtest/gtest.h>

TEST(KxwideTEXT, RoundTripsBmpAndSupplementaryCharacters)
{
    const std::string utf8 = "A\xC3\xA9\xE6\x83\x85\xF0\x9F\x98\x80"; // A, e-acute, 情, U+1F600
    const std::u16string w = KxUtf8ToU16(utf8);
    EXPECT_EQ(w, std::u16string(u"A\u00E9\u60C5\U0001F600"));
    EXPECT_EQ(KxU16ToUtf8(w), utf8);
}

TEST(KxwideTEXT, MalformedInputBecomesReplacementCharacter)
{
    EXPECT_EQ(KxUtf8ToU16("a\xC3"), std::u16string(u"a\uFFFD"));
    EXPECT_EQ(KxUtf8ToU16("\xC0\x80"), std::u16string(u"\uFFFD\uFFFD")); // overlong
    EXPECT_EQ(KxU16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

// System names are bytes: every byte string comes back from its wide form unchanged, and what is
// valid UTF-8 in it reads as the characters it encodes.
TEST(KxwideTEXT, NativeNamesRoundTripWhateverTheirBytes)
{
    const struct {
        std::string bytes;
        std::u16string wide;
    } cases[] = {
        {"caf\xE9.stl", u"caf\xDCE9.stl"},                                   // Latin-1
        {"\xE6\x83\x85.igs", u"\u60C5.igs"},                                 // UTF-8 stays UTF-8
        {"a\xC3", u"a\xDCC3"},                                               // cut sequence
        {"\xC0\x80", u"\xDCC0\xDC80"},                                       // overlong
        {"\xED\xB3\xA9", u"\xDCED\xDCB3\xDCA9"},                             // an encoded surrogate
        {"\x80\xFF/x", u"\xDC80\xDCFF/x"},                                   // stray bytes
        {"\xF0\x9F\x98\x80\xE9", std::u16string(u"\U0001F600") + u"\xDCE9"}, // a pair, then a byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(KxNativeToU16(c.bytes), c.wide);
        EXPECT_EQ(KxU16ToNative(KxNativeToU16(c.bytes)), c.bytes);
        // Shown to the user, an escaped byte is U+FFFD.
        EXPECT_EQ(KxU16ToUtf8(KxNativeToU16(c.bytes)), KxU16ToUtf8(KxUtf8ToU16(c.bytes)));
    }
    // Surrogates that stand for no byte are no bytes either.
    EXPECT_EQ(KxU16ToNative(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
    EXPECT_EQ(KxU16ToNative(std::u16string(1, char16_t(0xDC7F))), "\xEF\xBF\xBD");
}
