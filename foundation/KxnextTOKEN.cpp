/*
 * Both public overloads hand the text and the caller's position to one template, so narrow and
 * wide text follow the same rules and repeated calls with one pos walk the text token by token.
 */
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
    // An empty result alone does not mean the end: a quoted pair with nothing inside also gives
    // one, with pos behind it.
    if (pos >= text.size())
        return {};
    if (text[pos] == Ch('"')) {
        std::basic_string<Ch> token;
        // For "a""b" the loop appends a, then one quote, restarts at index 4, appends b and leaves
        // pos at 6.
        for (std::size_t from = pos + 1;;) {
            const std::size_t quote = text.find(Ch('"'), from);
            if (quote == View::npos) {
                pos = text.size();
                return {};
            }
            token.append(text.substr(from, quote - from));
            // A doubled quote inside the quotes stands for one quote of the token.
            if (quote + 1 < text.size() && text[quote + 1] == Ch('"')) {
                token.push_back(Ch('"'));
                from = quote + 2;
                continue;
            }
            pos = quote + 1;
            return token;
        }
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
