#include "platform/KxcNUMBERS.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;
#include <string>

namespace
{

bool TryCommaLocales()
{
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"})
        if (std::setlocale(LC_ALL, name))
            return true;
    return false;
}

// Switches the process to a locale with a decimal comma: an installed one, or
// one compiled into the build folder when the locale sources are there.
// Compiles the German locale into path with localedef (an argument vector, no shell); its
// output is dropped.
bool MakeLocale(const std::filesystem::path& path)
{
    const std::string target = path.string();
    char* const argv[] = {const_cast<char*>("localedef"),
                          const_cast<char*>("-i"),
                          const_cast<char*>("de_DE"),
                          const_cast<char*>("-f"),
                          const_cast<char*>("UTF-8"),
                          const_cast<char*>(target.c_str()),
                          nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "localedef", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return rc == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class CommaLocale
{
  public:
    CommaLocale()
    {
        active = TryCommaLocales();
        if (active || !std::filesystem::exists("/usr/share/i18n/locales/de_DE"))
            return;
        const std::filesystem::path dir = std::filesystem::path(QUORLIN_BINARY_DIR) / "test-locales";
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (!std::filesystem::exists(dir / "de_DE.UTF-8") && !MakeLocale(dir / "de_DE.UTF-8") &&
            !std::filesystem::exists(dir / "de_DE.UTF-8"))
            return;
        setenv("LOCPATH", dir.c_str(), 1);
        ownPath = true;
        active = TryCommaLocales();
    }
    ~CommaLocale()
    {
        std::setlocale(LC_ALL, "C");
        if (ownPath)
            unsetenv("LOCPATH");
    }
    bool active = false;
    bool ownPath = false;
};

} // namespace

TEST(KxcNUMBERS, WindowsExponentText)
{
    const struct {
        const char* fmt;
        double v;
        const char* text;
    } cases[] = {
        {"%#.15G", 1e20, "1.00000000000000E+020"},
        {"%#.15G", 1e10, "10000000000.0000"},
        {"%#.15G", 1e14, "100000000000000."},
        {"%#.15G", 1e15, "1.00000000000000E+015"},
        {"%#.15G", 0.0, "0.00000000000000"},
        {"%#.15G", -1.5e-7, "-1.50000000000000E-007"},
        {"%#.15G", 1.0 / 3.0, "0.333333333333333"},
        {"%#.15G", 1.5e300, "1.50000000000000E+300"},
        {"%e", 1e10, "1.000000e+010"},
        {"%E", 12345.678, "1.234568E+004"},
        {"%g", 1e-5, "1e-005"},
        {"%g", 100000.0, "100000"},
        {"%G", 1e100, "1E+100"},
        {"%.6f", 3.14159265, "3.141593"},
        {"%.6f", -0.0000004, "-0.000000"},
        {"%14.3e", 1e10, "    1.000e+010"},
        {"%-14.3e|", 1e10, "1.000e+010    |"},
        {"%014.3e", -1e10, "-0001.000e+010"},
        {"%+.2e", 5.0, "+5.00e+000"},
        {"x=%f;", 2.5, "x=2.500000;"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KxFormatReal(c.fmt, c.v), c.text) << c.fmt << " " << c.v;
}

TEST(KxcNUMBERS, FormatMixedArguments)
{
    EXPECT_EQ(KxFormatC("%d %s %5.1f %e %%", 42, "ab", 2.25, 1e-10), "42 ab   2.2 1.000000e-010 %");
    EXPECT_EQ(KxFormatC("%*d|%-*d|", 4, 7, 3, 1), "   7|1  |");
    EXPECT_EQ(KxFormatC("%ld %llu %zu %x", 5L, 6ULL, size_t(7), 255u), "5 6 7 ff");
    EXPECT_EQ(KxFormatC("%.*e", 2, 1e5), "1.00e+005");
}

TEST(KxcNUMBERS, CLocaleWhateverTheUserLocale)
{
    CommaLocale comma;
    ASSERT_TRUE(comma.active) << "no locale with a decimal comma, and none could be compiled: tools/setup.sh "
                                 "installs the locale sources (locales)";
    EXPECT_EQ(KxFormatReal("%.6f", 1.5), "1.500000");
    EXPECT_EQ(KxFormatReal("%#.15G", 1e20), "1.00000000000000E+020");
    double v = 0;
    ASSERT_TRUE(KxParseReal("2.75", v));
    EXPECT_EQ(v, 2.75);
}

TEST(KxcNUMBERS, ParseReal)
{
    const struct {
        const char* text;
        bool ok;
        double value;
        size_t used;
    } cases[] = {
        {"1.5", true, 1.5, 3},       {"  -2.5e3xyz", true, -2500, 8},
        {"+.5", true, 0.5, 3},       {"5.", true, 5, 2},
        {"1e", true, 1, 1},          {"1e+", true, 1, 1},
        {"1.0E-2,", true, 0.01, 6},  {"1D2", true, 100, 3},
        {"-1.5d-1", true, -0.15, 7}, {"", false, 0, 0},
        {".", false, 0, 0},          {"-", false, 0, 0},
        {"abc", false, 0, 0},        {"inf", false, 0, 0},
        {"nan", false, 0, 0},        {"0x10", true, 0, 1},
        {"1e999", false, 0, 0},      {"1e-400", true, 0, 6},
    };
    for (const auto& c : cases) {
        double v = -99;
        size_t used = 12345;
        EXPECT_EQ(KxParseReal(c.text, v, &used), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
            EXPECT_EQ(used, c.used) << c.text;
        } else {
            EXPECT_EQ(v, -99) << c.text;
        }
    }
    double v = 0;
    EXPECT_TRUE(KxParseReal(u" 12.5", v));
    EXPECT_EQ(v, 12.5);
    EXPECT_EQ(KxAtof("junk"), 0.0);
    EXPECT_EQ(KxAtof(u"3.25\u65E5"), 3.25);
    // A long run of digits is read, not cut.
    const std::string longNum = "0." + std::string(300, '1');
    EXPECT_NEAR(KxAtof(longNum), 1.0 / 9.0, 1e-15);
}

TEST(KxcNUMBERS, ParseInt)
{
    const struct {
        const char* text;
        bool ok;
        int value;
        size_t used;
    } cases[] = {
        {"42", true, 42, 2},
        {"  -17 ", true, -17, 5},
        {"+3x", true, 3, 2},
        {"2147483647", true, 2147483647, 10},
        {"-2147483648", true, -2147483647 - 1, 11},
        {"2147483648", false, 0, 0},
        {"-", false, 0, 0},
        {"x1", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const auto& c : cases) {
        int v = -99;
        size_t used = 0;
        EXPECT_EQ(KxParseInt(c.text, v, &used), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
            EXPECT_EQ(used, c.used) << c.text;
        } else {
            EXPECT_EQ(v, -99) << c.text;
        }
    }
    int64_t big = 0;
    EXPECT_TRUE(KxParseInt64("-9223372036854775808", big));
    EXPECT_EQ(big, INT64_MIN);
    EXPECT_EQ(KxAtoi(u"  77"), 77);
    EXPECT_EQ(KxAtoi("none"), 0);
}

TEST(KxcNUMBERS, ParseUInt64)
{
    const struct {
        const char* text;
        bool ok;
        uint64_t value;
        size_t used;
    } cases[] = {
        {"18446744073709551615", true, UINT64_MAX, 20},
        {" +5x", true, 5, 3},
        {"-0", true, 0, 2},
        {"18446744073709551616", false, 0, 0},
        {"99999999999999999999999", false, 0, 0},
        {"-1", false, 0, 0},
        {"+", false, 0, 0},
    };
    for (const auto& c : cases) {
        uint64_t v = 77;
        size_t used = 0;
        EXPECT_EQ(KxParseUInt64(c.text, v, &used), c.ok) << c.text;
        std::u16string wide;
        for (const char* p = c.text; *p; ++p)
            wide.push_back(static_cast<char16_t>(*p));
        uint64_t w = 77;
        size_t wideUsed = 0;
        EXPECT_EQ(KxParseUInt64(wide, w, &wideUsed), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
            EXPECT_EQ(used, c.used) << c.text;
            EXPECT_EQ(w, c.value) << c.text;
            EXPECT_EQ(wideUsed, c.used) << c.text;
        } else {
            EXPECT_EQ(v, 77u) << c.text;
            EXPECT_EQ(w, 77u) << c.text;
        }
    }
}

// Wide texts are read whole, however long the number: a value is never cut short into another.
TEST(KxcNUMBERS, LongWideNumbersReadTheValueWritten)
{
    const std::u16string zeros(5000, u'0');
    const struct {
        std::u16string text;
        double real;  // NAN: no real
        bool intRead; // int read
        int intValue;
        size_t used;
    } cases[] = {
        {zeros + u"1", 1.0, true, 1, 5001},
        {u"  " + zeros + u"7.5", 7.5, true, 7, 5005},
        {u"0." + zeros + u"1e5000", 1e-1, true, 0, 5008},
        {u"1" + zeros, NAN, false, 0, 0},
        {u"\u3000"
         u"5",
         NAN, false, 0, 0}, // only ASCII white space goes in front of a number
    };
    for (const auto& c : cases) {
        double d = -1;
        size_t used = 0;
        EXPECT_EQ(KxParseReal(c.text, d, &used), !std::isnan(c.real)) << c.text.size();
        if (!std::isnan(c.real)) {
            EXPECT_DOUBLE_EQ(d, c.real) << c.text.size();
            EXPECT_EQ(used, c.used) << c.text.size();
        }
        int i = -1;
        EXPECT_EQ(KxParseInt(c.text, i), c.intRead) << c.text.size();
        if (c.intRead) {
            EXPECT_EQ(i, c.intValue) << c.text.size();
        }
    }
}
