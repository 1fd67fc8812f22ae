// Kxstr and Kxwstr: the program's own narrow (ANSI code page bytes) and wide
// (UTF-16 units) string values, plus conversions between the two that never
// cut a double-byte character in half.
//
// Both own one buffer and count the stored characters including the
// terminating zero: "ab" has length 3, an empty text with a buffer length 1,
// a null value (no buffer) length 0. A value is empty when it is null, or
// holds a single zero, or two zeros. Whatever the length says, the buffer
// always has one hidden zero behind its capacity, so Data() is terminated
// even while a text is being built character by character.
//
// Binary form (little-endian): a signed 32-bit length (terminator included,
// 0 for a null value), then that many characters (bytes, or UTF-16 units).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class KxbinREADER;
class KxbinWRITER;

class Kxstr
{
  public:
    Kxstr() noexcept = default; // null value
    // Null or empty text gives a null value.
    Kxstr(const char* text);
    // n bytes and a terminator; n = 0 or no bytes gives a null value.
    Kxstr(const char* bytes, int32_t n);
    explicit Kxstr(std::string_view text);
    Kxstr(const Kxstr& other);
    Kxstr(Kxstr&& other) noexcept;
    Kxstr& operator=(const Kxstr& other)
    {
        Assign(other);
        return *this;
    }
    Kxstr& operator=(Kxstr&& other) noexcept;
    ~Kxstr() = default;

    // Copies the stored characters of other; reuses the buffer when it is big
    // enough. A null source empties an own buffer and leaves no buffer null.
    void Assign(const Kxstr& other);
    void Assign(const char* text);
    // Appends text over the terminator (assigns when nothing but a
    // terminator is stored).
    void Append(const char* text);
    // Appends one character; see the implementation for the building rules.
    void AppendChar(char c);
    // Makes room for n characters; a null value becomes empty.
    void Reserve(int32_t n);
    // Frees the buffer: the value becomes null.
    void FreeBuffer() noexcept;

    bool EqualP(const char* text) const;
    bool EqualP(const Kxstr& other) const;
    // First occurrence of text among the stored characters, or null.
    const char* Find(const char* text) const;
    // Only white space (and no double-byte character) before the terminator.
    bool BlankP() const;
    // Digits only (no sign, no blank, not empty): stores the value.
    bool DigitsToIntP(int& value) const;
    // Keeps only the characters valid in a long file name; true when any is left.
    bool KeepFileNameChars();
    // Reads the binary form; on a damaged record returns false, fails the
    // reader and leaves the value as it was.
    bool ReadBinary(KxbinREADER& in);

    const char* Data() const noexcept { return buf.get(); } // null for a null value
    char* Buffer() noexcept { return buf.get(); }
    const char* c_str() const noexcept { return buf ? buf.get() : ""; }
    int32_t Length() const noexcept { return length; }
    int32_t Capacity() const noexcept { return capacity; }
    bool NullP() const noexcept { return !buf; }
    bool EmptyP() const noexcept;
    // The characters before the first zero.
    std::string_view View() const noexcept;

  private:
    void Allocate(int32_t cap); // fresh zeroed buffer of cap (+1 hidden)
    void GrowTo(int32_t cap);   // keeps contents

    std::unique_ptr<char[]> buf;
    int32_t length = 0;
    int32_t capacity = 0;
};

class Kxwstr
{
  public:
    Kxwstr() noexcept = default; // null value
    // Null or empty text gives a null value.
    Kxwstr(const char16_t* text);
    explicit Kxwstr(std::u16string_view text);
    // Narrow text in the ANSI code page (7-bit text maps unit for unit).
    explicit Kxwstr(const char* text);
    Kxwstr(const Kxwstr& other);
    Kxwstr(Kxwstr&& other) noexcept;
    Kxwstr& operator=(const Kxwstr& other)
    {
        Assign(other);
        return *this;
    }
    Kxwstr& operator=(Kxwstr&& other) noexcept;
    ~Kxwstr() = default;

    void Assign(const Kxwstr& other);
    void Assign(const char16_t* text);
    void Append(const char16_t* text);
    void Reserve(int32_t n);
    // Sets the length after a caller wrote n - 1 characters and a terminator
    // into Buffer(); clamped to the capacity.
    void SetLength(int32_t n) noexcept;
    void FreeBuffer() noexcept;

    // Both present: the first n characters equal; otherwise both null.
    bool EqualP(const char16_t* text, int32_t n) const;
    bool EqualP(const Kxwstr& other) const;
    // Removes white space at the end and at the start.
    void Trim();

    // Writes the binary form; false when the writer failed.
    bool Write(KxbinWRITER& out) const;
    // Reads the binary form; on a damaged record returns false, fails the
    // reader and leaves the value as it was.
    bool Read(KxbinREADER& in);

    const char16_t* Data() const noexcept { return buf.get(); } // null for a null value
    char16_t* Buffer() noexcept { return buf.get(); }
    const char16_t* c_str() const noexcept { return buf ? buf.get() : u""; }
    int32_t Length() const noexcept { return length; }
    int32_t Capacity() const noexcept { return capacity; }
    bool NullP() const noexcept { return !buf; }
    bool EmptyP() const noexcept;
    // The units before the first zero.
    std::u16string_view View() const noexcept;
    std::u16string Str() const { return std::u16string(View()); }
    std::string Utf8() const;

  private:
    void Allocate(int32_t cap);
    void GrowTo(int32_t cap);

    std::unique_ptr<char16_t[]> buf;
    int32_t length = 0;
    int32_t capacity = 0;
};

// Length of a terminated wide text (0 for null).
size_t KxWstrLen(const char16_t* text) noexcept;
// Both null, or both present with equal characters.
bool KxWstrSameP(const char16_t* a, const char16_t* b) noexcept;
// Both null or empty; false when only one is; else KxWstrSameP.
bool KxWstrEqualP(const char16_t* a, const char16_t* b) noexcept;
// White space as the wide character classes see it.
bool KxWideSpaceP(char16_t c) noexcept;
// ASCII white space only: blank, tab, line feed, vertical tab, form feed, carriage return.
constexpr bool KxAsciiSpaceP(char16_t c) noexcept
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}
// Same length and same units, the ASCII letters compared without regard to case.
bool KxWstrSameNoCaseP(std::u16string_view a, std::u16string_view b) noexcept;
// The text with its ASCII capitals made small (other units as they are).
std::u16string KxWstrAsciiLower(std::u16string_view s);

// ANSI text into a buffer of cch units: at most cch - 1 bytes are converted,
// never half a double-byte character; always terminated (cch > 0). Returns
// the units written, 0 for null text or a refused conversion.
int KxMbToWide(const char* text, char16_t* buf, int cch);
// Wide text into a buffer of cb bytes; when the buffer might be short only
// (cb - 1) / 2 characters are converted. Always terminated (cb > 0). Returns
// the bytes written, 0 for null text or cb <= 1.
int KxWideToMb(const char16_t* text, char* buf, int cb);
// Fixed record field of n bytes: the converted text, cut before a split
// double-byte character, zero-filled behind it when shorter; a text that
// fills the field is not terminated.
void KxWideToMbField(char* field, const char16_t* text, int n);
// Fixed field of n units: at most n units of the converted text, a zero
// behind a shorter text.
void KxMbToWideField(char16_t* field, const char* text, int n);
