#include "foundation/KxnextTOKEN.h"

#include "foundation/Kxstr.h"

namespace
{

template <class Ch> std::basic_string<Ch> NextToken(std::basic_string_view<Ch> text, std::size_t& pos)
{
    using View = std::basic_string_view<Ch>;
    if (pos > text.size())
        pos = text.size();
    while (pos < text.size() && KxAsciiSpaceP(static_cast<char16_t>(text[pos])))
        ++pos;
    if (pos >= text.size())
        return {};
    if (text[pos] == Ch('"')) {
        const std::size_t close = text.find(Ch('"'), pos + 1);
        if (close == View::npos) {
            pos = text.size();
            return {};
        }
        std::basic_string<Ch> token(text.substr(pos + 1, close - pos - 1));
        pos = close + 1;
        return token;
    }
    const std::size_t start = pos;
    while (pos < text.size() && !KxAsciiSpaceP(static_cast<char16_t>(text[pos])))
        ++pos;
    return std::basic_string<Ch>(text.substr(start, pos - start));
}

} // namespace

std::u16string KxNextToken(std::u16string_view text, std::size_t& pos)
{
    return NextToken(text, pos);
}

std::string KxNextToken(std::string_view text, std::size_t& pos)
{
    return NextToken(text, pos);
}
