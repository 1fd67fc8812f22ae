#include "platform/KxcodePAGE.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

TEST(KxcodePAGE, AnsiCodePageDefaultsToCp932)
{
    EXPECT_STREQ(KxAnsiCodePage(), "CP932");
    KxSetAnsiCodePage("CP1252");
    EXPECT_STREQ(KxAnsiCodePage(), "CP1252");
    EXPECT_EQ(KxCodePageToU16("\xE9"), u"\u00E9");
    EXPECT_FALSE(KxIsLeadByte(0x81));
    KxSetAnsiCodePage(nullptr);
    EXPECT_STREQ(KxAnsiCodePage(), "CP932");
}

// The name handed out stays what it was when the setting changes later, and
// readers on other threads see only whole names while it changes.
TEST(KxcodePAGE, AnsiCodePageReadsWhileItIsSet)
{
    const char* before = KxAnsiCodePage();
    KxSetAnsiCodePage("CP1252");
    EXPECT_STREQ(before, "CP932");
    const char* cp1252 = KxAnsiCodePage();
    KxSetAnsiCodePage("CP936");
    EXPECT_STREQ(cp1252, "CP1252");
    KxSetAnsiCodePage("CP1252");
    EXPECT_EQ(KxAnsiCodePage(), cp1252); // a name set again is the same text
    KxSetAnsiCodePage(std::string(100, 'X').c_str());
    EXPECT_EQ(std::string(KxAnsiCodePage()), std::string(63, 'X'));

    KxSetAnsiCodePage("CP932");
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 2; ++t)
        readers.emplace_back([&] {
            while (!stop.load()) {
                const std::string name = KxAnsiCodePage();
                if (name != "CP932" && name != "CP1252")
                    bad.fetch_add(1);
                KxIsLeadByte(0x81);
            }
        });
    for (int i = 0; i < 20000; ++i)
        KxSetAnsiCodePage(i % 2 ? "CP1252" : "CP932");
    stop.store(true);
    for (auto& r : readers)
        r.join();
    EXPECT_EQ(bad.load(), 0);
    KxSetAnsiCodePage(nullptr);
    EXPECT_STREQ(KxAnsiCodePage(), "CP932");
}

TEST(KxcodePAGE, Cp932RoundTrips)
{
    const struct {
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"abc", u"abc"},
        {"\x93\xFA\x96\x7B\x8C\xEA", u"\u65E5\u672C\u8A9E"}, // 日本語
        {"\x95\x5C", u"\u8868"},                             // 表: trail byte 0x5C
        {"\x88\x9F", u"\u4E9C"},                             // 亜: trail byte in the lead range
        {"\xB1\xB2", u"\uFF71\uFF72"},                       // half-width katakana
        {"\x81\x60", u"\uFF5E"},                             // wave dash as Windows maps it
        {"\x81\x40", u"\u3000"},                             // ideographic space
        {"\x87\x40", u"\u2460"},                             // NEC special: circled one
        {"[\x8F\xEE\x95\xF1]:", u"[\u60C5\u5831]:"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KxCodePageToU16(c.bytes), c.text);
        EXPECT_EQ(KxU16ToCodePage(c.text), c.bytes);
        EXPECT_EQ(KxCodePageToU16(c.bytes, "CP932"), c.text);
    }
}

// Plain ASCII text skips the converter for the pages that hold it byte for byte: every ASCII
// character comes out as the bytes the page's converter reads back as that character, other pages
// still convert, and an unknown page still gives nothing.
TEST(KxcodePAGE, AsciiTextMatchesTheConverter)
{
    std::u16string all;
    for (char16_t c = 1; c < 0x80; ++c)
        all += c;
    const std::string bytes(all.begin(), all.end());
    for (const char* page : {"CP932", "cp932", "MS932", "WINDOWS-31J", "UTF-8"}) {
        EXPECT_EQ(KxCodePageToU16(bytes, page), all) << page; // the converter's own mapping
        EXPECT_EQ(KxU16ToCodePage(all, page), bytes) << page;
    }
    EXPECT_EQ(KxU16ToCodePage(all), bytes);
    EXPECT_EQ(KxU16ToCodePage(u"C:\\a~b.igs"), "C:\\a~b.igs");
    EXPECT_EQ(KxU16ToCodePage(u"AB", "UTF-16LE"), std::string("A\0B\0", 4));
    EXPECT_EQ(KxU16ToCodePage(u"abc", "NO-SUCH-PAGE"), "");
    EXPECT_EQ(KxCodePageToU16("abc", "NO-SUCH-PAGE"), u"");
}

TEST(KxcodePAGE, BadInputIsReplacedNotDropped)
{
    EXPECT_EQ(KxCodePageToU16("a\x93"), u"a\uFFFD");  // lead byte at the end
    EXPECT_EQ(KxU16ToCodePage(u"a\u00E9b"), "a?b");   // not in CP932
    EXPECT_EQ(KxU16ToCodePage(u"x\U0001F600"), "x?"); // pair gives one '?'
    EXPECT_EQ(KxU16ToCodePage(std::u16string(1, char16_t(0xD800)) + u"z"), "?z");
    EXPECT_EQ(KxCodePageToU16("abc", "NO-SUCH-PAGE"), u"");
    EXPECT_FALSE(KxCodePageKnownP("NO-SUCH-PAGE"));
    EXPECT_TRUE(KxCodePageKnownP("CP932"));
    EXPECT_EQ(KxCodePageToU16("\x81 x"), u"\uFFFD x"); // a bad trail byte is kept as itself
    const std::string bad(100000, '\xFF');
    EXPECT_EQ(KxCodePageToU16(bad), std::u16string(100000, u'\uFFFD'));
    std::string many;
    for (int i = 0; i < 50000; ++i)
        many += "\x93\xFA";
    EXPECT_EQ(KxU16ToCodePage(KxCodePageToU16(many)), many);
}

TEST(KxcodePAGE, LeadBytesAndCharacterSteps)
{
    for (int c : {0x81, 0x9F, 0xE0, 0xFC})
        EXPECT_TRUE(KxIsLeadByte(static_cast<unsigned char>(c))) << c;
    for (int c : {0x00, 0x41, 0x80, 0xA0, 0xDF, 0xFD})
        EXPECT_FALSE(KxIsLeadByte(static_cast<unsigned char>(c))) << c;
    EXPECT_TRUE(KxIsLeadByte(0xA1, "GBK"));
    EXPECT_FALSE(KxIsLeadByte(0x81, "ISO-8859-1"));

    const char* s = "a\x88\x9F\x88\x9F"
                    "b";
    EXPECT_EQ(KxMbsInc(s), s + 1);
    EXPECT_EQ(KxMbsInc(s + 1), s + 3);
    EXPECT_EQ(KxMbsDec(s, s + 5), s + 3); // not s + 4, whose byte merely looks like a lead byte
    EXPECT_EQ(KxMbsDec(s, s + 3), s + 1);
    EXPECT_EQ(KxMbsDec(s, s), nullptr);
    const char dangling[] = "\x88";
    EXPECT_EQ(KxMbsInc(dangling), dangling + 1); // the terminator is not swallowed

    EXPECT_EQ(KxMbsPrefixLength(s, 2), 1u);
    EXPECT_EQ(KxMbsPrefixLength(s, 3), 3u);
    EXPECT_EQ(KxMbsPrefixLength(s, 4), 3u);
    EXPECT_EQ(KxMbsPrefixLength(s, 100), 6u);
}
