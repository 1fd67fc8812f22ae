// Code-page conversion (the "ANSI code page" of the program and named code
// pages such as "CP932") between byte text and UTF-16, and the double-byte
// character tests that byte-wise text handling needs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The ANSI code page; "CP932" unless set otherwise.
const char* KxAnsiCodePage() noexcept;
// Sets the ANSI code page (an iconv name); null or empty restores "CP932".
void KxSetAnsiCodePage(const char* codepage);

// Byte text in a code page (null: the ANSI code page) to UTF-16. Bytes that
// do not form a character become U+FFFD; an unknown code page gives an empty
// result.
std::u16string KxCodePageToU16(std::string_view bytes, const char* codepage = nullptr);
// UTF-16 to byte text; characters the code page cannot hold become '?'
// (unpaired surrogates too). An unknown code page gives an empty result.
std::string KxU16ToCodePage(std::u16string_view text, const char* codepage = nullptr);
// False when the code page is unknown to the converter.
bool KxCodePageKnownP(const char* codepage) noexcept;

// True when c starts a double-byte character in the code page (null: the
// ANSI code page). Code pages without double-byte characters have none.
bool KxIsLeadByte(unsigned char c, const char* codepage = nullptr) noexcept;
// The character after p (one or two bytes; a lead byte before the end of the
// text does not swallow the terminator).
const char* KxMbsInc(const char* p, const char* codepage = nullptr) noexcept;
// The character before p in the text starting at start (null when p is the
// start); found by walking from the start, so a trail byte that looks like a
// lead byte is never mistaken for one.
const char* KxMbsDec(const char* start, const char* p, const char* codepage = nullptr) noexcept;
// Largest prefix of text, of at most maxBytes bytes, that ends on a character
// boundary.
size_t KxMbsPrefixLength(std::string_view text, size_t maxBytes, const char* codepage = nullptr) noexcept;
