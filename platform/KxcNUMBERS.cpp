#include "platform/KxcNUMBERS.h"

#include <locale.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

namespace
{

locale_t CLocale() noexcept
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c;
}

// Switches the calling thread to the "C" locale for the scope.
class CLocaleScope
{
  public:
    CLocaleScope() noexcept : old(CLocale() ? uselocale(CLocale()) : locale_t(0)) {}
    ~CLocaleScope()
    {
        if (old)
            uselocale(old);
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

  private:
    locale_t old;
};

bool SpaceP(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool DigitP(char c) noexcept
{
    return c >= '0' && c <= '9';
}

// Length of the decimal real at text[i]: sign, digits, point, digits,
// exponent ("e", "E", or the Fortran "d", "D" that the Windows run-time also
// reads); 0 when there is no mantissa digit.
size_t RealExtent(std::string_view t, size_t i) noexcept
{
    const size_t start = i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        ++i;
    size_t digits = 0;
    while (i < t.size() && DigitP(t[i]))
        ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && DigitP(t[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E' || t[i] == 'd' || t[i] == 'D')) {
        size_t j = i + 1;
        if (j < t.size() && (t[j] == '+' || t[j] == '-'))
            ++j;
        if (j < t.size() && DigitP(t[j])) {
            while (j < t.size() && DigitP(t[j]))
                ++j;
            i = j;
        }
    }
    return i - start;
}

bool NumberCharP(char16_t c) noexcept
{
    return (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.' || c == u'e' || c == u'E' ||
           c == u'd' || c == u'D';
}

// The characters of a wide text that a number at its start can take: its leading white space is
// passed over (skipped counts it), then the run of number characters is copied.
std::string NumberText(std::u16string_view text, size_t& skipped)
{
    size_t i = 0;
    while (i < text.size() && text[i] < 0x80 && SpaceP(char(text[i])))
        ++i;
    skipped = i;
    std::string s;
    while (i < text.size() && NumberCharP(text[i]))
        s.push_back(char(text[i++]));
    return s;
}

// Runs parse over the number text of a wide text; used counts the white space in front of it.
template <class Parse> bool ParseWide(std::u16string_view text, size_t* used, Parse parse) noexcept
{
    try {
        size_t skipped = 0;
        const std::string s = NumberText(text, skipped);
        size_t n = 0;
        if (!parse(std::string_view(s), &n))
            return false;
        if (used)
            *used = skipped + n;
        return true;
    } catch (...) {
        return false;
    }
}

// A decimal integer of type Int (signed or unsigned) at the start of t: white space, a sign,
// digits. False when there is no digit or the value does not fit (for an unsigned type: any value
// below zero).
template <class Int> bool ParseInteger(std::string_view t, Int& value, size_t* used) noexcept
{
    size_t i = 0;
    while (i < t.size() && SpaceP(t[i]))
        ++i;
    bool neg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        neg = t[i++] == '-';
    if (i >= t.size() || !DigitP(t[i]))
        return false;
    using U = std::make_unsigned_t<Int>;
    constexpr U kMax = U(std::numeric_limits<Int>::max());
    const U limit = !neg ? kMax : std::is_signed_v<Int> ? U(kMax + 1) : U(0);
    U v = 0;
    while (i < t.size() && DigitP(t[i])) {
        const U d = U(t[i] - '0');
        if (v > limit / 10 || (v == limit / 10 && d > limit % 10))
            return false;
        v = U(v * 10 + d);
        ++i;
    }
    if constexpr (std::is_signed_v<Int>)
        value = neg && v != 0 ? Int(-static_cast<Int>(v - 1) - 1) : Int(v);
    else
        value = v; // a negative sign passed only with the value 0
    if (used)
        *used = i;
    return true;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
template <class A> std::string Snp(const std::string& spec, A arg)
{
    const int n = std::snprintf(nullptr, 0, spec.c_str(), arg);
    if (n <= 0)
        return {};
    std::string r(size_t(n), '\0');
    std::snprintf(r.data(), size_t(n) + 1, spec.c_str(), arg);
    return r;
}
#pragma GCC diagnostic pop

// "e+10" -> "e+010": exponents get at least three digits.
void WidenExponent(std::string& s)
{
    const size_t e = s.find_last_of("eE");
    if (e == std::string::npos || e + 1 >= s.size())
        return;
    size_t d = e + 1;
    if (s[d] == '+' || s[d] == '-')
        ++d;
    size_t n = 0;
    while (d + n < s.size() && DigitP(s[d + n]))
        ++n;
    if (n == 0 || d + n != s.size())
        return;
    if (n < 3)
        s.insert(d, 3 - n, '0');
}

void Pad(std::string& s, int width, const std::string& flags)
{
    if (width < 0 || s.size() >= size_t(width))
        return;
    const size_t fill = size_t(width) - s.size();
    if (flags.find('-') != std::string::npos) {
        s.append(fill, ' ');
        return;
    }
    const bool finite =
        s.find_first_of("0123456789") != std::string::npos && s.find_first_of("iInN") == std::string::npos;
    if (flags.find('0') != std::string::npos && finite) {
        const size_t at = (!s.empty() && (s[0] == '+' || s[0] == '-' || s[0] == ' ')) ? 1 : 0;
        s.insert(at, fill, '0');
    } else {
        s.insert(0, fill, ' ');
    }
}

// Consumes the arguments of ap; the caller ends the list.
std::string FormatV(const char* fmt, va_list ap)
{
    std::string out;
    if (!fmt)
        return out;
    CLocaleScope scope;
    const char* p = fmt;
    while (*p) {
        if (*p != '%') {
            out.push_back(*p++);
            continue;
        }
        const char* start = p++;
        if (*p == '%') {
            out.push_back('%');
            ++p;
            continue;
        }
        std::string flags;
        while (*p && std::strchr("-+ #0", *p))
            flags.push_back(*p++);
        int width = -1;
        if (*p == '*') {
            width = va_arg(ap, int);
            ++p;
            if (width < 0) {
                flags.push_back('-');
                width = width == std::numeric_limits<int>::min() ? std::numeric_limits<int>::max() : -width;
            }
        } else if (DigitP(*p)) {
            width = 0;
            while (DigitP(*p))
                width = std::min(width * 10 + (*p++ - '0'), 1 << 20);
        }
        int prec = -1;
        if (*p == '.') {
            ++p;
            prec = 0;
            if (*p == '*') {
                prec = va_arg(ap, int);
                ++p;
                if (prec < 0)
                    prec = -1;
            } else {
                while (DigitP(*p))
                    prec = std::min(prec * 10 + (*p++ - '0'), 1 << 20);
            }
        }
        std::string len;
        while (*p && std::strchr("hlLqjzt", *p))
            len.push_back(*p++);
        if (!*p) {
            out.append(start);
            break;
        }
        const char conv = *p++;
        auto spec = [&](bool withWidth) {
            std::string s = "%" + flags;
            if (withWidth && width >= 0)
                s += std::to_string(width);
            if (prec >= 0)
                s += "." + std::to_string(prec);
            s += len;
            s.push_back(conv);
            return s;
        };
        switch (conv) {
        case 'd':
        case 'i':
            if (len == "l") // NOLINTNEXTLINE(bugprone-branch-clone): the "z"/"t" branch differs off LP64
                out += Snp(spec(true), va_arg(ap, long));
            else if (len == "ll" || len == "q" || len == "j")
                out += Snp(spec(true), va_arg(ap, long long));
            else if (len == "z" || len == "t")
                out += Snp(spec(true), va_arg(ap, ptrdiff_t));
            else
                out += Snp(spec(true), va_arg(ap, int));
            break;
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            if (len == "l") // NOLINTNEXTLINE(bugprone-branch-clone): the "z"/"t" branch differs off LP64
                out += Snp(spec(true), va_arg(ap, unsigned long));
            else if (len == "ll" || len == "q" || len == "j")
                out += Snp(spec(true), va_arg(ap, unsigned long long));
            else if (len == "z" || len == "t")
                out += Snp(spec(true), va_arg(ap, size_t));
            else
                out += Snp(spec(true), va_arg(ap, unsigned));
            break;
        case 'c':
            if (len == "l")
                out += Snp(spec(true), va_arg(ap, wint_t));
            else
                out += Snp(spec(true), va_arg(ap, int));
            break;
        case 's':
            if (len == "l")
                out += Snp(spec(true), va_arg(ap, const wchar_t*));
            else {
                const char* s = va_arg(ap, const char*);
                out += Snp(spec(true), s ? s : "(null)");
            }
            break;
        case 'p':
            out += Snp(spec(true), va_arg(ap, void*));
            break;
        case 'n':
            (void)va_arg(ap, void*);
            break; // never written through
        case 'f':
        case 'F':
        case 'a':
        case 'A':
            if (len == "L")
                out += Snp(spec(true), va_arg(ap, long double));
            else
                out += Snp(spec(true), va_arg(ap, double));
            break;
        case 'e':
        case 'E':
        case 'g':
        case 'G': {
            std::string s =
                len == "L" ? Snp(spec(false), va_arg(ap, long double)) : Snp(spec(false), va_arg(ap, double));
            WidenExponent(s);
            Pad(s, width, flags);
            out += s;
            break;
        }
        default:
            out.append(start, p);
            break; // not a conversion: kept as written
        }
    }
    return out;
}

} // namespace

bool KxParseReal(std::string_view text, double& value, size_t* used) noexcept
{
    size_t i = 0;
    while (i < text.size() && SpaceP(text[i]))
        ++i;
    const size_t n = RealExtent(text, i);
    if (n == 0)
        return false;
    char small[128];
    std::string big;
    char* s;
    if (n < sizeof small) {
        std::memcpy(small, text.data() + i, n);
        small[n] = 0;
        s = small;
    } else {
        try {
            big.assign(text.substr(i, n));
        } catch (...) {
            return false;
        }
        s = big.data();
    }
    for (size_t k = 0; k < n; ++k)
        if (s[k] == 'd' || s[k] == 'D')
            s[k] = 'e';
    errno = 0;
    const double v = CLocale() ? strtod_l(s, nullptr, CLocale()) : std::strtod(s, nullptr);
    if (errno == ERANGE && std::isinf(v))
        return false;
    value = v;
    if (used)
        *used = i + n;
    return true;
}

bool KxParseReal(std::u16string_view text, double& value, size_t* used) noexcept
{
    return ParseWide(text, used, [&](std::string_view s, size_t* n) { return KxParseReal(s, value, n); });
}

bool KxParseInt(std::string_view text, int& value, size_t* used) noexcept
{
    return ParseInteger(text, value, used);
}

bool KxParseInt(std::u16string_view text, int& value, size_t* used) noexcept
{
    return ParseWide(text, used, [&](std::string_view s, size_t* n) { return ParseInteger(s, value, n); });
}

bool KxParseInt64(std::string_view text, int64_t& value, size_t* used) noexcept
{
    return ParseInteger(text, value, used);
}

bool KxParseUInt64(std::string_view text, uint64_t& value, size_t* used) noexcept
{
    return ParseInteger(text, value, used);
}

bool KxParseUInt64(std::u16string_view text, uint64_t& value, size_t* used) noexcept
{
    return ParseWide(text, used, [&](std::string_view s, size_t* n) { return ParseInteger(s, value, n); });
}

double KxAtof(std::string_view text) noexcept
{
    double v = 0;
    return KxParseReal(text, v) ? v : 0.0;
}

int KxAtoi(std::string_view text) noexcept
{
    int v = 0;
    return KxParseInt(text, v) ? v : 0;
}

double KxAtof(std::u16string_view text) noexcept
{
    double v = 0;
    return KxParseReal(text, v) ? v : 0.0;
}

int KxAtoi(std::u16string_view text) noexcept
{
    int v = 0;
    return KxParseInt(text, v) ? v : 0;
}

std::string KxFormatC(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string s = FormatV(fmt, ap);
    va_end(ap);
    return s;
}

std::string KxFormatReal(const char* fmt, double v)
{
    return KxFormatC(fmt, v);
}

size_t KxShortRealChars(double value, int digits, char* out)
{
    digits = std::clamp(digits, 1, 17);
    if (!std::isfinite(value)) {
        const std::string s = KxFormatReal(("%#." + std::to_string(digits) + "G").c_str(), value);
        const size_t n = std::min<size_t>(s.size(), 31);
        std::copy_n(s.data(), n, out);
        return n;
    }
    char sci[40];
    const std::to_chars_result r =
        std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific, digits - 1);
    // sci holds [-]d[.ddd]e(+|-)XX[X]
    const char* p = sci;
    char* o = out;
    if (*p == '-')
        *o++ = *p++;
    char d[17];
    d[0] = p[0];
    if (digits > 1)
        std::memcpy(d + 1, p + 2, size_t(digits - 1));
    p += digits > 1 ? digits + 2 : 2; // past "d.ddde" (or "de")
    const bool negExp = *p++ == '-';
    int x = 0;
    while (p < r.ptr)
        x = x * 10 + (*p++ - '0');
    if (negExp)
        x = -x;
    int last = digits - 1; // the last significant digit kept in the fraction
    if (x >= -4 && x < digits) {
        if (x >= 0) {
            std::memcpy(o, d, size_t(x) + 1);
            o += x + 1;
            *o++ = '.';
            while (last > x && d[last] == '0')
                --last;
            for (int i = x + 1; i <= last; ++i)
                *o++ = d[i];
        } else {
            *o++ = '0';
            *o++ = '.';
            for (int i = -1; i > x; --i)
                *o++ = '0';
            while (last > 0 && d[last] == '0')
                --last;
            std::memcpy(o, d, size_t(last) + 1);
            o += last + 1;
        }
        return size_t(o - out);
    }
    *o++ = d[0];
    *o++ = '.';
    while (last > 0 && d[last] == '0')
        --last;
    for (int i = 1; i <= last; ++i)
        *o++ = d[i];
    *o++ = 'E';
    *o++ = negExp ? '-' : '+';
    const int ax = negExp ? -x : x;
    *o++ = char('0' + ax / 100); // three exponent digits, as the C formatting gives
    *o++ = char('0' + ax / 10 % 10);
    *o++ = char('0' + ax % 10);
    return size_t(o - out);
}
