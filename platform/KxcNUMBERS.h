// Reading and writing numbers in the "C" locale whatever the user's locale,
// with the text the Windows run-time gives (three exponent digits for %e,
// %E, %g and %G: "1.000000e+010").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Reads a decimal real at the start of text like atof/strtod: leading white
// space, optional sign, digits with an optional point, optional exponent
// ("e", "E", "d" or "D"). No hexadecimal, infinity or NaN forms. used (when given) gets the
// bytes consumed, white space included; false when no number is there (value
// untouched). A value beyond the range of double is refused.
bool KxParseReal(std::string_view text, double& value, size_t* used = nullptr) noexcept;
bool KxParseReal(std::u16string_view text, double& value, size_t* used = nullptr) noexcept;
// Reads a decimal integer like atoi: leading white space, optional sign,
// digits. False when no digit is there or the value does not fit.
bool KxParseInt(std::string_view text, int& value, size_t* used = nullptr) noexcept;
bool KxParseInt(std::u16string_view text, int& value, size_t* used = nullptr) noexcept;
bool KxParseInt64(std::string_view text, int64_t& value, size_t* used = nullptr) noexcept;
// The same for an unsigned 64-bit value: a value below zero does not fit ("-0" reads as 0).
bool KxParseUInt64(std::string_view text, uint64_t& value, size_t* used = nullptr) noexcept;
bool KxParseUInt64(std::u16string_view text, uint64_t& value, size_t* used = nullptr) noexcept;
// atof / atoi: 0 when nothing can be read, and 0 too for a value out of range. Where a number
// must be told from none, use KxParseReal and KxParseInt.
double KxAtof(std::string_view text) noexcept;
int KxAtoi(std::string_view text) noexcept;
double KxAtof(std::u16string_view text) noexcept;
int KxAtoi(std::u16string_view text) noexcept;

// printf in the "C" locale with the Windows text of exponents.
std::string KxFormatC(const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
// One real through a format with a single conversion ("%#.15G", "%.6f").
std::string KxFormatReal(const char* fmt, double v);

// The short number text of the mesh and scene writers: "%#.<digits>G" (digits 1 to 17) with the
// trailing zeros of the fraction dropped (the point stays: 2.5, 3., 0.001) and an exponent of
// at least three digits (1.5E-020); written to out (at least 32 chars), the length returned.
// Finite values take their digits from std::to_chars (correctly rounded, as printf rounds).
size_t KxShortRealChars(double value, int digits, char* out);
