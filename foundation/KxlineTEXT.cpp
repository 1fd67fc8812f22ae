#include "foundation/KxlineTEXT.h"

#include <limits>

#include "foundation/KxmsgSTREAM.h"
#include "platform/KxcNUMBERS.h"
#include "resources/KxstringTABLE.h"

namespace
{

std::u16string Digits(int32_t n)
{
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

} // namespace

bool KxCountReport(int32_t& count, int32_t limit, bool error)
{
    const int32_t before = count;
    if (count < std::numeric_limits<int32_t>::max())
        ++count;
    if (before >= limit)
        return false;
    if (count == limit) {
        KxmsgSTREAM& ms = KxGetMsgStream();
        if (error)
            ms.PutErrorTag().PutText(KxLoadString(62490));
        else
            ms.PutWarningTag().PutText(KxLoadString(62491));
        ms.EndLine();
    }
    return true;
}

std::u16string KxLineNumberText(int32_t lineNumber)
{
    return KxInsertArg(KxLoadString(62493), Digits(lineNumber));
}

std::u16string KxLinePositionText(int32_t lineNumber, int32_t column)
{
    std::u16string text = KxInsertArg(KxLoadString(62494), Digits(lineNumber));
    const std::u16string col = Digits(column);
    for (size_t p = 0; (p = text.find(u"%2", p)) != std::u16string::npos; p += col.size())
        text.replace(p, 2, col);
    return text;
}

std::string KxRealLineText(double value)
{
    std::string text = KxFormatReal("%#.15G", value);
    if (text.find('.') == std::string::npos)
        return text; // infinities and the like
    const size_t e = text.find('E');
    const size_t mantissaEnd = e == std::string::npos ? text.size() : e;
    size_t cut = mantissaEnd;
    while (cut > 0 && text[cut - 1] == '0')
        --cut;
    text.erase(cut, mantissaEnd - cut);
    // The exponent keeps at least two digits: the run-time's third leading zero goes.
    const size_t sign = text.find_first_of("+-", cut);
    if (e != std::string::npos && sign != std::string::npos && text.size() - sign > 3 &&
        text[sign + 1] == '0')
        text.erase(sign + 1, 1);
    return text;
}
