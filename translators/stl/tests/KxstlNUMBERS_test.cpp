// The STL number text and number reading against the general routines they
// stand in for: the writer's text against the C library's "%#.7G" with the
// trailing fraction zeros dropped, the reader's numbers against KxParseReal.
#include "translators/stl/KxstlLN.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "foundation/KxbasicLINE.h"
#include "platform/KxcNUMBERS.h"

namespace
{

// Builds the expected text from the C-style format. The '#' flag keeps the decimal point and the
// trailing zeros, so there is always a point for the trimming to stop at: 100.0 formats as
// "100.0000" and comes back as "100.", with the point left on.
std::string Reference(double value)
{
    std::string s = KxFormatReal("%#.7G", value);
    const size_t e = s.find('E');
    if (e != std::string::npos) {
        size_t z = e;
        // Only the zeros just before the 'E' go, and the exponent keeps its own: "1.000000E+07"
        // becomes "1.E+07". Infinity and NaN texts have neither an 'E' nor a point and pass
        // through both branches unchanged.
        while (z > 0 && s[z - 1] == '0')
            --z;
        s.erase(z, e - z);
    } else if (const size_t point = s.find('.'); point != std::string::npos) {
        size_t end = s.size();
        // The bound at point + 1 protects the point itself, so 0.0 gives "0." and not "0".
        while (end > point + 1 && s[end - 1] == '0')
            --end;
        s.resize(end);
    }
    return s;
}

TEST(StlRealText, SpecialValuesMatchTheCLibrary)
{
    // The list crowds the places where rounding to seven digits changes the layout. 9999999.5
    // carries to 1.000000E+07 and so leaves fixed notation, while 0.000099999994 rounds to
    // 9.999999E-05 and stays below the 1e-4 limit. 1234567.5 and 1234568.5 are exact ties, both
    // 1234568 when ties go to even.
    const double values[] = {0.0,
                             -0.0,
                             1.0,
                             -1.0,
                             0.5,
                             1e-4,
                             9.9999995e-5,
                             0.000099999994,
                             1e-5,
                             9999999.0,
                             9999999.5,
                             9999998.5,
                             10000000.0,
                             1234567.5,
                             1234568.5,
                             0.1,
                             0.2,
                             0.3,
                             1.0 / 3.0,
                             123.4565,
                             123.4575,
                             2.5e-308,
                             DBL_MIN,
                             DBL_MAX,
                             -DBL_MAX,
                             DBL_TRUE_MIN,
                             1e100,
                             1e-100,
                             1e99,
                             9.9999995e99,
                             99.999995,
                             0.99999995,
                             100.0,
                             1e6,
                             1e7,
                             1e-4 * 0.99999999,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
    // Texts are compared, not numbers, so NaN can match itself and -0.0 is told apart from 0.0.
    for (const double v : values)
        EXPECT_EQ(KxStlRealText(v), Reference(v)) << v;
}

TEST(StlRealText, RandomValuesMatchTheCLibrary)
{
    // The fixed seed makes the generator repeat its sequence, so a failure can be reproduced with
    // the same build.
    std::mt19937_64 rng(20261214);
    std::uniform_int_distribution<int> expo(-40, 40);
    std::uniform_int_distribution<int> digits(1, 9);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int i = 0; i < 300000; ++i) {
        double v = 0.0;
        switch (i % 4) {
        case 0: { // any bit pattern (finite or not)
            const uint64_t bits = rng();
            // Copying the bytes reinterprets the bits without breaking the aliasing rules.
            std::memcpy(&v, &bits, sizeof v);
            break;
        }
        case 1: // spread over the decimal exponents near the fixed/exponent switch
            // The integer division gives whole exponents from -10 to 10, which covers both ends of
            // fixed notation, 1e-4 and 1e7.
            v = unit(rng) * std::pow(10.0, expo(rng) / 4);
            break;
        case 2: { // halfway cases at the 8th significant digit
            const double m = std::floor(std::fabs(unit(rng)) * 1e7) + 0.5;
            v = (m + 1e7 * digits(rng)) * std::pow(10.0, expo(rng) / 5 - 7);
            break;
        }
        default: // floats, as read from binary files
            // Narrowing to float and widening again leaves a double that holds exactly a float's
            // value.
            v = double(static_cast<float>(unit(rng) * std::pow(10.0, expo(rng) / 3)));
            break;
        }
        ASSERT_EQ(KxStlRealText(v), Reference(v)) << v;
    }
}

// Runs both readers on the same buffer and requires the same return value, the same number of
// characters consumed and the same bits in the result.
void ExpectSameReading(const std::string& text)
{
    const char* a = text.c_str();
    const char* b = text.c_str();
    // The start values differ on purpose: if both readers left their output untouched, the bit
    // comparison would fail. Rejected texts must therefore agree in the stored value too.
    double va = -1.0, vb = -2.0;
    const int da = KxStlParseReal(a, va);
    const int db = KxParseReal(b, vb);
    EXPECT_EQ(da, db) << text;
    EXPECT_EQ(a - text.c_str(), b - text.c_str()) << text;
    // Comparing bits allows no rounding tolerance and separates -0 from 0, which == would treat as
    // equal.
    EXPECT_EQ(std::bit_cast<uint64_t>(va), std::bit_cast<uint64_t>(vb)) << text << " " << va << " " << vb;
}

TEST(StlParseReal, SpecialTextsReadAsKxParseReal)
{
    // Besides broken signs and exponents, the list holds range limits and hard roundings.
    // 9007199254740993 is 2^53 + 1, exactly halfway between two doubles, and
    // 1.7976931348623159e308 lies just past the largest finite one.
    const char* texts[] = {"0",
                           "-0",
                           "+0",
                           "1",
                           "+1.5",
                           "-1.5",
                           ".5",
                           "-.5",
                           "5.",
                           "1e10",
                           "1E10",
                           "1d10",
                           "1D-10",
                           "1e+10",
                           "1e",
                           "1e+",
                           "1e-",
                           "1e--5",
                           "1e+-5",
                           "1.2.3",
                           "--1",
                           "+-1",
                           "-+1",
                           "1-2",
                           "1+2",
                           ".",
                           "-",
                           "+",
                           "-.",
                           "1e999",
                           "-1e999",
                           "1e-999",
                           "4.9e-324",
                           "2.2250738585072011e-308",
                           "1.7976931348623157e308",
                           "1.7976931348623159e308",
                           "0.000000000000000000000000000001",
                           "123456789012345678901234567890",
                           "0001.5000",
                           "1.5 2",
                           "1.5,2",
                           "1.5e3x",
                           "x1",
                           "9007199254740993",
                           "0.1000000000000000055511151231257827021181583404541015625",
                           "1234567890123456789012345678901234567890123456789012345678901234567890.5e-60"};
    for (const char* t : texts)
        ExpectSameReading(t);
}

TEST(StlParseReal, RandomTextsReadAsKxParseReal)
{
    std::mt19937_64 rng(1214);
    const char alphabet[] = "0123456789000.-+eEdD ";
    // The bounds are inclusive and sizeof counts the terminating null, so subtracting 2 makes the
    // final space the last index that can be picked.
    std::uniform_int_distribution<int> pick(0, int(sizeof alphabet) - 2);
    std::uniform_int_distribution<int> len(1, 30);
    std::uniform_int_distribution<int> expo(-330, 330);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int i = 0; i < 200000; ++i) {
        std::string t;
        if (i % 2 == 0) { // free mixtures of number characters
            const int n = len(rng);
            for (int k = 0; k < n; ++k)
                t.push_back(alphabet[pick(rng)]);
        } else { // well-formed numbers in every style
            char buf[64];
            // Dividing by 1.0 keeps the exponent a double, so the 0.05 scale gives fractional
            // powers between -16.5 and 16.5. At full scale, powers above 308 overflow to infinity
            // and the lowest underflow to zero.
            const double v = unit(rng) * std::pow(10.0, expo(rng) / 1.0 * (i % 3 == 0 ? 1.0 : 0.05));
            const char* fmts[] = {"%.17g", "%.7G", "%#.7G", "%.3e", "%f", "%.20e"};
            // A large value under "%f" can need over 300 digits; snprintf then cuts the text to 63
            // characters and still terminates it, leaving a long run of digits to read.
            std::snprintf(buf, sizeof buf, fmts[(i / 2) % 6], v);
            t = buf;
            if (i % 5 == 0)
                for (char& c : t)
                    if (c == 'e' || c == 'E')
                        c = (i % 10 == 0) ? 'd' : 'D';
        }
        ExpectSameReading(t);
        // The helper's EXPECT checks do not end the test, so this stops at the first bad text
        // instead of reporting thousands.
        if (HasFailure())
            return;
    }
}

} // namespace
