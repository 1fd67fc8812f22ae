// Number getters of the narrow and wide line readers: a number counts as read only when the value
// is the one written. A run that holds no number, or a number beyond the range of the getter's type,
// answers 0 with the value unchanged and the cursor in front of the run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>

#include "foundation/KxbasicLINE.h"
#include "foundation/tests/KxtestSUPPORT.h"
#include "foundation/KxwcharLINE.h"

namespace
{

using LineNumbers = KxmsgCAPTUREtest;

// Not each reader has each of these getters. Run finds out at compile time, and RunCases skips the
// cases a reader cannot run.
enum class Getter { Int, NonNegInt, UInt64, Real, PositiveReal, RealInLine, RealToken };

const char* Name(Getter g)
{
    switch (g) {
    case Getter::Int:
        return "GetInt";
    case Getter::NonNegInt:
        return "GetNonNegInt";
    case Getter::UInt64:
        return "GetUInt64";
    case Getter::Real:
        return "GetReal";
    case Getter::PositiveReal:
        return "GetPositiveReal";
    case Getter::RealInLine:
        return "GetRealInLine";
    case Getter::RealToken:
        return "GetRealToken";
    }
    return "?";
}

struct Case {
    Getter getter;
    const char* text; // the number text stands behind two blanks
    // Counts the characters consumed, which can be more than the value shows: "-12.7x" takes the 5
    // characters of "-12.7" although the int read is -12.
    int taken;        // 0: no number
    // Compared as double. The int cases are exact there, while 18446744073709551615 rounds to 2^64
    // both here and in Run's cast, so the two sides still match.
    double value;     // the value read (when taken)
};

// A whole number, so it survives the trip through int and back in Run, and no case expects it. It
// is not 0 either, so a getter that clears its argument on failure is caught.
constexpr double kInitial = -7.0; // the value before the getter runs

// The limits come in pairs, the last value that fits and the first that does not: 2147483647 is
// read, 2147483648 is refused with 0 taken.
const Case kCases[] = {
    // integers
    {Getter::Int, "42", 2, 42},
    {Getter::Int, "-12.7x", 5, -12},
    {Getter::Int, "2147483647", 10, 2147483647.0},
    {Getter::Int, "-2147483648", 11, -2147483648.0},
    {Getter::Int, "2147483648", 0, 0},
    {Getter::Int, "-2147483649", 0, 0},
    {Getter::Int, "99999999999999999999", 0, 0},
    {Getter::Int, "-", 0, 0},
    {Getter::Int, "+.", 0, 0},
    {Getter::NonNegInt, "7", 1, 7},
    {Getter::NonNegInt, "99999999999999999999", 0, 0},
    {Getter::NonNegInt, "-3", 0, 0},
    {Getter::UInt64, "18446744073709551615", 20, 18446744073709551615.0},
    {Getter::UInt64, "0", 1, 0},
    {Getter::UInt64, "18446744073709551616", 0, 0},
    {Getter::UInt64, "99999999999999999999999", 0, 0},
    {Getter::UInt64, "-1", 0, 0},
    {Getter::UInt64, "+", 0, 0},
    // reals
    {Getter::Real, "1.5e3", 5, 1500},
    {Getter::Real, "-.25", 4, -0.25},
    {Getter::Real, "1.7976931348623157e308", 22, 1.7976931348623157e308},
    {Getter::Real, "1e400", 0, 0},
    {Getter::Real, "-1e400", 0, 0},
    {Getter::Real, "1.8e308", 0, 0},
    {Getter::Real, "-", 0, 0},
    {Getter::Real, ".", 0, 0},
    {Getter::Real, "+e5", 0, 0},
    {Getter::PositiveReal, "2.5", 3, 2.5},
    {Getter::PositiveReal, "1e400", 0, 0},
    {Getter::RealInLine, "3.5", 3, 3.5},
    {Getter::RealInLine, "1e400", 0, 0},
    {Getter::RealInLine, "-", 0, 0},
    {Getter::RealToken, "2.5e2mm", 7, 250},
    {Getter::RealToken, "1e400", 0, 0},
    {Getter::RealToken, "abc", 0, 0},
    {Getter::RealToken, "-", 0, 0},
};

// Runs one getter when the line class has it; false when it has not.
template <class Line> bool Run(Line& ln, Getter g, int& taken, double& value)
{
    // Seeded from the caller's value, so an int the getter leaves alone comes back as kInitial.
    int i = static_cast<int>(value);
    // An unsigned number cannot hold -7, so 12345 marks "unchanged" and is turned back into
    // kInitial below. A new UInt64 case must not use 12345 as its value.
    uint64_t u = 12345;
    double d = value;
    bool has = true;
    switch (g) {
    case Getter::Int:
        taken = ln.GetInt(i);
        break;
    case Getter::NonNegInt:
        // The condition depends on the template argument, so for a reader without this getter the
        // call is discarded instead of failing to compile.
        if constexpr (requires { ln.GetNonNegInt(i); })
            taken = ln.GetNonNegInt(i);
        else
            has = false;
        break;
    case Getter::UInt64:
        if constexpr (requires { ln.GetUInt64(u); })
            taken = ln.GetUInt64(u);
        else
            has = false;
        break;
    case Getter::Real:
        taken = ln.GetReal(d);
        break;
    case Getter::PositiveReal:
        if constexpr (requires { ln.GetPositiveReal(d); })
            taken = ln.GetPositiveReal(d);
        else
            has = false;
        break;
    case Getter::RealInLine: // stays in the current line: read it first
        if constexpr (requires { ln.GetRealInLine(d); }) {
            // The other getters are called on a fresh reader and are expected to fetch the first
            // line themselves; this one needs the line loaded beforehand.
            ln.ReadLine();
            taken = ln.GetRealInLine(d);
        } else
            has = false;
        break;
    case Getter::RealToken:
        if constexpr (requires { ln.GetRealToken(d); })
            taken = ln.GetRealToken(d);
        else
            has = false;
        break;
    }
    // Brings the three possible result types back to one double, so that RunCases needs a single
    // comparison.
    if (g == Getter::Int || g == Getter::NonNegInt)
        value = i;
    else if (g == Getter::UInt64)
        value = u == 12345 ? kInitial : static_cast<double>(u);
    else
        value = d;
    return has;
}

template <class Line> void RunCases(const char* kind)
{
    for (const Case& c : kCases) {
        // The two blanks put the run at column 2, so a failed getter that stops at 2 has skipped
        // the blanks but none of the run. " next" gives the reader something to stop at.
        std::istringstream in(std::string("  ") + c.text + " next\n");
        Line ln(&in, nullptr);
        // No case expects -1, so a count that was not set cannot pass as "no number".
        int taken = -1;
        double value = kInitial;
        if (!Run(ln, c.getter, taken, value))
            continue;
        SCOPED_TRACE(std::string(kind) + " " + Name(c.getter) + " \"" + c.text + "\"");
        EXPECT_EQ(taken, c.taken);
        if (c.taken > 0) {
            EXPECT_EQ(value, c.value);
            // For "-12.7x" this is 2 + 5 = 7, the column of the x.
            EXPECT_EQ(ln.Cursor(), 2 + c.taken);
        } else {
            EXPECT_EQ(value, kInitial); // unchanged
            EXPECT_EQ(ln.Cursor(), 2);  // in front of the run
        }
    }
}

// The characters of the real that ends at the cursor; -1 when the reader cannot tell.
template <class Line> int Backward(const Line& ln, double& v)
{
    // Tested on a const Line, so the member must be callable without changing the reader.
    if constexpr (requires { ln.ReadRealBackward(v); })
        return ln.ReadRealBackward(v);
    else
        return -1;
}

} // namespace

TEST_F(LineNumbers, NarrowGettersReadOnlyTheValueWritten)
{
    RunCases<KxbasicLINE>("narrow");
}

TEST_F(LineNumbers, WideGettersReadOnlyTheValueWritten)
{
    RunCases<KxwcharLINE>("wide");
}

TEST_F(LineNumbers, RequiredValuesOutOfRangeAreInvalid)
{
    for (const char16_t* text : {u"99999999999999999999", u"1e400"}) {
        KxtextINPUTln ln(text);
        // Starts at a value other than 10, so the check below shows that the getter itself set the
        // status.
        int status = -1;
        // The second character tells the two texts apart: 'e' in 1e400 goes to the real getter,
        // '9' in the digit run to the integer one.
        if (text[1] == u'e')
            ln.GetRealReq(false, status);
        else
            ln.GetIntReq(false, status);
        EXPECT_EQ(status, 10);
    }
    // One captured line for each of the two texts: a required value out of range is reported once.
    EXPECT_EQ(pane.lines.size(), 2u);
}

TEST(LineNumbersBackward, ReadRealBackwardReportsWhetherItRead)
{
    // In "x 12..5" the five characters "12..5" read as 12.5, so a doubled point counts as one. "x
    // 1e400" must give 0 and not a shorter number from its tail.
    const struct {
        const char* text;
        int taken;
        double value;
    } cases[] = {
        {"x 12..5", 5, 12.5}, {"x 1e400", 0, 0}, {"x -", 0, 0}, {"x ", 0, 0}, {"x 2.5E-3", 6, 0.0025}};
    for (const auto& c : cases) {
        std::istringstream in(std::string(c.text) + "\n");
        KxbasicLINE ln(&in, nullptr);
        ln.ReadLine();
        // Behind the last character, because the backward read looks at what ends at the cursor.
        ln.SetCursor(static_cast<int>(std::string(c.text).size()));
        double v = kInitial;
        const int taken = Backward(ln, v);
        EXPECT_EQ(taken, c.taken) << c.text;
        EXPECT_EQ(v, c.taken ? c.value : kInitial) << c.text;
        // Reading backward reports a count and leaves the cursor where it was, whether or not a
        // number was found.
        EXPECT_EQ(ln.Cursor(), static_cast<int>(std::string(c.text).size())) << c.text;
    }
}

TEST(KxParseRealRange, OutOfRangeIsInfiniteNotZero)
{
    // Covers both signs and the exponent letters e, E and d.
    for (const char* text : {"1e400", "-1e400", "1.8E308", "-9d999"}) {
        const char* p = text;
        double v = 0;
        KxParseReal(p, v);
        EXPECT_TRUE(std::isinf(v)) << text << " " << v;
        EXPECT_EQ(std::signbit(v), text[0] == '-') << text;
        // The parser moves p past the whole number even when the value overflows, so a caller can
        // still tell how long the run was.
        EXPECT_EQ(*p, '\0') << text;
    }
}
