// Conversions between the program's wide text (UTF-16 on char16_t) and byte text.
#pragma once

#include <string>
#include <string_view>

// UTF-8 to UTF-16. Malformed sequences become U+FFFD.
std::u16string KxUtf8ToU16(std::string_view utf8);
// UTF-16 to UTF-8. Unpaired surrogates become U+FFFD.
std::string KxU16ToUtf8(std::u16string_view utf16);

// Byte text from the system (file names, command-line arguments) to UTF-16 without loss: Linux
// names are bytes and need not be UTF-8. Valid UTF-8 is decoded; each byte b of a malformed
// sequence becomes the lone low surrogate U+DC00 + b (b is 0x80 to 0xFF), which KxU16ToNative turns
// back into the byte. Shown through KxU16ToUtf8, such a byte reads as U+FFFD.
std::u16string KxNativeToU16(std::string_view bytes);
// UTF-16 to the bytes of a system name: UTF-8, with the lone surrogates U+DC80 to U+DCFF of
// KxNativeToU16 back as their bytes; other unpaired surrogates become U+FFFD.
std::string KxU16ToNative(std::u16string_view utf16);
