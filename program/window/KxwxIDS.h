// Command identifiers and texts between the program's tables and the toolkit.
#pragma once

#include <string_view>

#include <wx/string.h>

#include "platform/KxwideTEXT.h"

// The toolkit takes menu identifiers below 0x7FFF only; command identifiers are offset to fit.
constexpr int WxId(int command)
{
    return command - 27000;
}
constexpr int CommandOfWxId(int id)
{
    return id + 27000;
}

inline wxString Wx(std::u16string_view text)
{
    return wxString::FromUTF8(KxU16ToUtf8(text));
}

// A UTF-8 text of the program's own (a caption, a label) for the toolkit.
inline wxString WxU8(const char* text)
{
    return wxString::FromUTF8(text);
}

// The toolkit's text as the program's wide text.
inline std::u16string KxU16Of(const wxString& s)
{
    return KxUtf8ToU16(s.utf8_string());
}
