// Conversions between the program's wide text (UTF-16 on char16_t) and byte text.
#pragma once

#include <string>
#include <string_view>

// UTF-8 to UTF-16. Malformed sequences become U+FFFD.
std::u16string KxUtf8ToU16(std::string_view utf8);
// UTF-16 to UTF-8. Unpaired surrogates become U+FFFD.
std::string KxU16ToUtf8(std::u16string_view utf16);
