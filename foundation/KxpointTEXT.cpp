/*
 * Cuts the text at separators into tokens, turns each into a number or an empty optional, and
 * picks the coordinates from that list. The empty entries keep the place of words and indices, so
 * the first search can tell numbers that stand together from numbers with something between them.
 * Only when it finds no such pair does the second search gather numbers across the gaps. xyz is
 * written only on the paths that return true.
 */
#include "foundation/KxpointTEXT.h"

#include <cctype>
#include <charconv>
#include <clocale>
#include <optional>
#include <string>
#include <vector>

namespace
{

bool SeparatorP(char c, char decimalSep)
{
    if (std::isspace(static_cast<unsigned char>(c)))
        return true;
    if (c == ',')
        return decimalSep != ',';
    return std::string_view("(<{)>}[]").find(c) != std::string_view::npos;
}

// The token's value when it is a number; digits between '[' and ']' are an index.
std::optional<double> NumberOf(std::string_view text, size_t from, size_t to, char decimalSep)
{
    std::string s(text.substr(from, to - from));
    bool digitsOnly = true;
    for (char& c : s) {
        const bool digit = c >= '0' && c <= '9';
        digitsOnly = digitsOnly && digit;
        if (c == decimalSep)
            c = '.';
        else if (!digit && c != '+' && c != '-' && c != 'E' && c != 'e' && c != '.')
            return std::nullopt;
    }
    // The brackets must touch the digits: [0] is dropped, while [0.5] and [ 0 ] still count as
    // numbers.
    if (digitsOnly && from > 0 && text[from - 1] == '[' && to < text.size() && text[to] == ']')
        return std::nullopt;
    const char* b = s.data();
    const char* e = s.data() + s.size();
    // from_chars accepts a minus sign but no leading plus.
    if (b != e && *b == '+')
        ++b;
    double v = 0.0;
    const auto r = std::from_chars(b, e, v);
    if (r.ec != std::errc() || r.ptr != e)
        return std::nullopt; // "-", "1e" or "+-": made of the right characters but no number
    return v;
}

} // namespace

bool KxParsePointText(std::string_view text, double xyz[3], char decimalSep)
{
    if (text.size() > 1024)
        return false;
    std::vector<std::optional<double>> tokens;
    for (size_t i = 0; i < text.size();) {
        if (SeparatorP(text[i], decimalSep)) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < text.size() && !SeparatorP(text[j], decimalSep))
            ++j;
        tokens.push_back(NumberOf(text, i, j, decimalSep));
        i = j;
    }
    if (tokens.size() < 2)
        return false;
    // In "5 mm 1 2 3" the lone 5 is passed over and the point is 1, 2, 3.
    for (size_t k = 0; k + 1 < tokens.size(); ++k) {
        if (!tokens[k] || !tokens[k + 1])
            continue;
        xyz[0] = *tokens[k];
        xyz[1] = *tokens[k + 1];
        // "1 2 mm 3" has no z: the word ends the run, and the 3 is ignored.
        xyz[2] = k + 2 < tokens.size() && tokens[k + 2] ? *tokens[k + 2] : KxPointNoZ;
        return true;
    }
    // "1 a 2 b 3" has no adjacent pair and gives 1, 2, 3 here.
    std::vector<double> numbers;
    for (const auto& t : tokens)
        if (t && numbers.size() < 3)
            numbers.push_back(*t);
    if (numbers.size() < 2)
        return false;
    xyz[0] = numbers[0];
    xyz[1] = numbers[1];
    xyz[2] = numbers.size() > 2 ? numbers[2] : KxPointNoZ;
    return true;
}

bool KxParsePointText(std::string_view text, double xyz[3])
{
    const std::lconv* lc = std::localeconv();
    const char sep = lc && lc->decimal_point && lc->decimal_point[0] ? lc->decimal_point[0] : '.';
    return KxParsePointText(text, xyz, sep);
}
