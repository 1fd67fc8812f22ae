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
