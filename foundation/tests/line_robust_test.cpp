// Hostile input for the narrow and wide line readers: random texts (long lines, long number runs,
// malformed UTF-8 and double-byte lead bytes, stray line ends) read with a random sequence of
// getters, cursor moves and reports. The readers must stay inside their buffers, keep their cursor
// in the line and reach the end of input.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

#include "foundation/KxbasicLINE.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/tests/KxlineDRIVE.h"
#include "foundation/tests/KxtestSUPPORT.h"
#include "foundation/Kxstr.h"
#include "foundation/KxwcharLINE.h"

namespace
{

constexpr int kTexts = 400;
constexpr int kSteps = 120;

using LineRobust = KxmsgCAPTUREtest;

// Random text made of the pieces readers care about.
std::string RandomText(std::mt19937& rng)
{
    static const std::string_view pieces[] = {" ",
                                              "\t",
                                              "\n",
                                              "\r",
                                              "\r\n",
                                              "#",
                                              ";",
                                              ",",
                                              "\"",
                                              "0",
                                              "7",
                                              "-",
                                              "+",
                                              ".",
                                              "e",
                                              "E",
                                              "D",
                                              "d",
                                              "1.5e+",
                                              "1e999999",
                                              "-1e-999999",
                                              "99999999999999999999999",
                                              "18446744073709551616",
                                              "-2147483649",
                                              "..--++",
                                              "nan",
                                              "inf",
                                              "word",
                                              "\x81",
                                              "\x82\xa0",
                                              "\xe0",
                                              "\xff",
                                              "\xc3\xa9",
                                              "\xe5\x90\x8d",
                                              "\xed\xa0\x80",
                                              "\xf0\x9f\x98\x80",
                                              "\xf4\x90\x80\x80",
                                              "\xc0\x80",
                                              "\x80",
                                              std::string_view("\0", 1)};
    std::string text;
    const int n = int(rng() % 60);
    for (int i = 0; i < n; ++i) {
        switch (rng() % 12) {
        case 0:
            text.append(size_t(rng() % 3000), 'x');
            break; // longer than a line buffer
        case 1:
            text.append(size_t(rng() % 2500), char('0' + rng() % 10));
            break; // a huge number
        case 2:
            text.push_back(char(rng()));
            break;
        default:
            text += pieces[rng() % std::size(pieces)];
            break;
        }
    }
    return text;
}

void CheckCursor(int cursor, size_t lineSize)
{
    EXPECT_GE(cursor, 0);
    EXPECT_LE(size_t(cursor), lineSize + 1);
}

// Whatever happened before, reading on reaches the end of the input, a line at most a buffer long.
template <class Line> void ReadToEnd(Line& ln)
{
    for (int guard = 0; guard < 100000 && !ln.EndOfInputP(); ++guard) {
        ln.ReadLine();
        EXPECT_LE(ln.Line().size(), size_t(Line::kLineChars - 1));
    }
    EXPECT_TRUE(ln.EndOfInputP());
}

// Random steps until the input ends (now and then stopping there), then reading on to the end.
template <class Line> void Drive(Line& ln, std::mt19937& rng)
{
    for (int step = 0; step < kSteps; ++step) {
        KxDriveLineStep(ln, rng);
        CheckCursor(ln.Cursor(), ln.Line().size());
        if (ln.EndOfInputP() && rng() % 4 == 0)
            break;
    }
    ReadToEnd(ln);
}

} // namespace

// Drives kTexts readers made by read(text, rng) over random texts; stops at the first failure.
template <class Read> void RunTexts(uint32_t seed, Read read, KxcapturePANE& pane)
{
    std::mt19937 rng(seed);
    for (int t = 0; t < kTexts; ++t) {
        read(RandomText(rng), rng);
        pane.lines.clear();
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "text " << t;
            return;
        }
    }
}

TEST_F(LineRobust, NarrowReaderSurvivesRandomText)
{
    RunTexts(
        7001,
        [](const std::string& text, std::mt19937& rng) {
            std::istringstream in(text);
            std::ostringstream out;
            KxbasicLINE ln(&in, &out);
            ln.SetLimits(1000, 1000);
            Drive(ln, rng);
        },
        pane);
}

TEST_F(LineRobust, WideReaderSurvivesRandomText)
{
    RunTexts(
        7002,
        [](const std::string& text, std::mt19937& rng) {
            std::istringstream in(text);
            std::ostringstream out;
            KxwcharLINE ln(&in, &out);
            ln.SetLimits(1000, 1000);
            Drive(ln, rng);
        },
        pane);
}

TEST_F(LineRobust, TextReaderSurvivesRandomText)
{
    RunTexts(
        7003,
        [](const std::string& bytes, std::mt19937& rng) {
            std::u16string text;
            for (unsigned char c : bytes)
                text.push_back(rng() % 8 == 0 ? char16_t(rng()) : char16_t(c));
            KxtextINPUTln ln(text);
            Drive(ln, rng);
        },
        pane);
}
