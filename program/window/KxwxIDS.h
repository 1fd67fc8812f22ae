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
