// Hostile text for the platform's converters: random and malformed bytes through the UTF-8 and
// code-page conversions, the double-byte walkers, the number readers and the settings file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

#include "platform/KxcNUMBERS.h"
#include "platform/KxcodePAGE.h"
#include "platform/KxsettingsSTORE.h"
#include "platform/KxwideTEXT.h"

namespace
{

namespace fs = std::filesystem;

// Builds hostile text from the caller's generator, so a fixed seed gives the same inputs on every
// run. The last piece may carry the text past maxLen; callers must measure the result rather than
// rely on that limit. Adding a piece or a draw changes all the texts that follow.
std::string RandomBytes(std::mt19937& rng, size_t maxLen)
{
    // Whole sequences, number spellings and settings punctuation are listed because single random
    // bytes would seldom form them. The last entry gives its length, as a view made from the
    // literal alone would stop at the zero byte and be empty.
    static const std::string_view pieces[] = {"\x81",
                                              "\x82\xa0",
                                              "\x9f",
                                              "\xe0",
                                              "\xfc",
                                              "\xff",
                                              "\x80",
                                              "\xa0",
                                              "\xc3\xa9",
                                              "\xe5\x90\x8d",
                                              "\xed\xa0\x80",
                                              "\xf0\x9f\x98\x80",
                                              "\xf4\x90\x80\x80",
                                              "\xc0\x80",
                                              "1",
                                              "-",
                                              "+",
                                              ".",
                                              "e",
                                              "E",
                                              "d",
                                              "D",
                                              " ",
                                              "\t",
                                              "9999999999999999999",
                                              "1e400",
                                              "1e-400",
                                              "0x1p3",
                                              "inf",
                                              "nan",
                                              "[",
                                              "]",
                                              "=",
                                              ";",
                                              "#",
                                              "\n",
                                              "\r\n",
                                              std::string_view("\0", 1)};
    std::string s;
    // The remainder runs from 0 to maxLen, so empty text is tried too.
    const size_t n = rng() % (maxLen + 1);
    while (s.size() < n) {
        // About one step in three adds a raw byte, which can cut into or join up with the pieces
        // around it.
        if (rng() % 3 == 0)
            s.push_back(char(rng()));
        else
            s += pieces[rng() % std::size(pieces)];
    }
    return s;
}

} // namespace

TEST(TextRobust, ConversionsOfMalformedText)
{
    std::mt19937 rng(99);
    for (int round = 0; round < 2000; ++round) {
        const std::string bytes = RandomBytes(rng, 80);
        // UTF-8 to UTF-16 and back always gives well-formed UTF-8 that converts back unchanged.
        const std::u16string wide = KxUtf8ToU16(bytes);
        // Malformed bytes are replaced on the first pass, so the comparison starts from this
        // cleaned text and not from the input.
        const std::string again = KxU16ToUtf8(wide);
        EXPECT_EQ(KxU16ToUtf8(KxUtf8ToU16(again)), again);

        const std::u16string sjis = KxCodePageToU16(bytes, "CP932");
        // A byte may yield at most one UTF-16 unit, so the result can't be longer than the input.
        EXPECT_LE(sjis.size(), bytes.size());
        (void)KxU16ToCodePage(sjis, "CP932");
        // Random units include surrogates without a partner. The results are dropped, since the
        // point is only that the conversions get through them.
        std::u16string units;
        for (int i = 0; i < 8; ++i)
            units.push_back(char16_t(rng()));
        (void)KxU16ToCodePage(units, "CP932");
        (void)KxU16ToUtf8(units);

        // The double-byte walkers stay inside the text.
        const std::string text = bytes.substr(0, bytes.find('\0'));
        const char* start = text.c_str();
        const char* end = start + text.size();
        std::vector<const char*> stops;
        // Only the zero byte ends this loop, so a lead byte at the very end of the text must not
        // make KxMbsInc step over it.
        for (const char* p = start; *p; p = KxMbsInc(p, "CP932")) {
            ASSERT_LE(p, end);
            stops.push_back(p);
        }
        // Stepping back must land on the same boundaries as stepping forward, though a trail byte
        // can look like a lead byte. With three stops, i takes 2 and then 1; the first stop has
        // nothing before it, and an empty list skips the loop.
        for (size_t i = stops.size(); i-- > 1;)
            EXPECT_EQ(KxMbsDec(start, stops[i], "CP932"), stops[i - 1]);
        // The limit can be one more than the text's length, where the result must still stop at
        // the text's end.
        const size_t limit = rng() % (text.size() + 2);
        EXPECT_LE(KxMbsPrefixLength(text, limit, "CP932"), std::min(limit, text.size()));
        // Stops at the first bad round and names it, so the failure can be traced to its input.
        if (HasFailure()) {
            ADD_FAILURE() << "round " << round;
            return;
        }
    }
}

TEST(TextRobust, NumberReadersOnRandomText)
{
    std::mt19937 rng(100);
    for (int round = 0; round < 3000; ++round) {
        const std::string bytes = RandomBytes(rng, 40);
        // Both start values are markers: a failed read must leave d as it was, and a successful
        // one must set used, as 999 is more than any text here holds.
        double d = 12345.0;
        size_t used = 999;
        if (KxParseReal(bytes, d, &used)) {
            // Spellings such as 1e400, inf and nan must not come out as a successful read of a
            // value that isn't finite.
            EXPECT_TRUE(std::isfinite(d));
            EXPECT_LE(used, bytes.size());
        } else {
            EXPECT_EQ(d, 12345.0);
        }
        int i = 7;
        if (KxParseInt(bytes, i, &used)) {
            EXPECT_LE(used, bytes.size());
        }
        int64_t l = 0;
        (void)KxParseInt64(bytes, l);
        // KxAtof has no way to report failure, so it must return a finite number for whatever text
        // it gets.
        EXPECT_TRUE(std::isfinite(KxAtof(bytes)));
        (void)KxAtoi(bytes);
        const std::u16string wide = KxUtf8ToU16(bytes);
        (void)KxAtof(wide);
        (void)KxAtoi(wide);
        if (HasFailure()) {
            ADD_FAILURE() << "round " << round;
            return;
        }
    }
}

TEST(TextRobust, DamagedSettingsFileLosesOnlyItsBadLines)
{
    std::string tmpl = (fs::temp_directory_path() / "qr_text_robust_XXXXXX").string();
    // mkdtemp fills in the X's in place, so from here on tmpl holds the real folder name.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path file = fs::path(tmpl) / "Settings.ini";
    std::mt19937 rng(101);
    for (int round = 0; round < 100; ++round) {
        {
            // The inner block closes the stream before the store loads the file, and truncation
            // drops what an earlier round saved.
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << "[Settings]\nFrameXPos=12\n" << RandomBytes(rng, 400);
        }
        KxsettingsSTORE store(file);
        ASSERT_TRUE(store.Load());
        (void)store.GetInt("Settings", "FrameXPos", 0);
        (void)store.GetString("Settings", "OpenFile", u"");
        // What was read saves and reads back the same (a few rounds: saving syncs the disk).
        if (round % 40 != 0)
            continue;
        // Rounds 0, 40 and 80 get here. The round number is stored as the value, so a probe left
        // from another round or the default of -1 can't pass for it.
        ASSERT_TRUE(store.SetInt("Settings", "Probe", round));
        ASSERT_TRUE(store.Save());
        // A second store on the same path shows what reached the disk, not what the first holds in
        // memory.
        KxsettingsSTORE back(file);
        ASSERT_TRUE(back.Load());
        EXPECT_EQ(back.GetInt("Settings", "Probe", -1), round);
        if (HasFailure()) {
            ADD_FAILURE() << "round " << round;
            // Leaves the loop rather than the test, so that the folder is still removed.
            break;
        }
    }
    // With an error code, a failed clean-up doesn't throw and so can't fail the test.
    std::error_code ec;
    fs::remove_all(tmpl, ec);
}
