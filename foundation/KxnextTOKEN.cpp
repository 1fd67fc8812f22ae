#include "foundation/KxnextTOKEN.h"

#include "foundation/Kxstr.h"

std::u16string KxNextToken(std::u16string_view text, std::size_t& pos)
{
    if (pos > text.size())
        pos = text.size();
    while (pos < text.size() && KxAsciiSpaceP(text[pos]))
        ++pos;
    if (pos >= text.size())
        return {};
    if (text[pos] == u'"') {
        const std::size_t close = text.find(u'"', pos + 1);
        if (close == std::u16string_view::npos) {
            pos = text.size();
            return {};
        }
        std::u16string token(text.substr(pos + 1, close - pos - 1));
        pos = close + 1;
        return token;
    }
    const std::size_t start = pos;
    while (pos < text.size() && !KxAsciiSpaceP(text[pos]))
        ++pos;
    return std::u16string(text.substr(start, pos - start));
}
