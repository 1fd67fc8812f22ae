#include "interaction/KxnameFILTER.h"

#include "foundation/KxmsgSTREAM.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbTYPES.h"
#include "resources/KxstringTABLE.h"

#include <cwctype>

namespace
{

constexpr int32_t kStrBadExpression = 63082; // "「名前で検索」での不正な表現"

constexpr std::u16string_view kExactSpecials = u"$()*+.?[\\]^{|}";
constexpr std::u16string_view kWildcardLiterals = u"$()+.^{|}";
constexpr std::u16string_view kWildcardEscaped = u"*?[\\]";

// UTF-16 to the platform's wide characters (UTF-32); an unpaired surrogate becomes U+FFFD.
std::wstring ToWide(std::u16string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            out.push_back(static_cast<wchar_t>(0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00)));
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            out.push_back(static_cast<wchar_t>(0xFFFD));
        } else {
            out.push_back(static_cast<wchar_t>(c));
        }
    }
    return out;
}

void Lower(std::wstring& s)
{
    for (wchar_t& c : s)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
}

} // namespace

std::u16string KxExactNameToRegex(std::u16string_view text)
{
    std::u16string out;
    out.reserve(text.size() * 2);
    for (const char16_t c : text) {
        if (kExactSpecials.find(c) != std::u16string_view::npos)
            out.push_back(u'\\');
        out.push_back(c);
    }
    return out;
}

std::u16string KxWildcardToRegex(std::u16string_view text)
{
    std::u16string out;
    out.reserve(text.size() * 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        const char16_t next = i + 1 < text.size() ? text[i + 1] : u'\0';
        switch (c) {
        case u'*':
            out += u".*";
            break;
        case u'?':
            out += u'.';
            break;
        case u'#':
            out += u"[0-9]";
            break;
        case u'[':
            if (next == u'!') {
                out += u"[^";
                ++i;
            } else {
                out += u'[';
            }
            break;
        case u'\\':
            if (next == u'!' || next == u'#') {
                out += next;
                ++i;
            } else if (next != u'\0' && kWildcardEscaped.find(next) != std::u16string_view::npos) {
                out += u'\\';
                out += next;
                ++i;
            }
            // Otherwise the backslash is dropped and the next character converted as it comes.
            break;
        default:
            if (kWildcardLiterals.find(c) != std::u16string_view::npos)
                out += u'\\';
            out += c;
            break;
        }
    }
    return out;
}

bool KxnameFILTER::SetPattern(const std::u16string* text, bool caseOn, int32_t syntaxIndex)
{
    walker.Reset();
    position = nullptr;
    matchCase = caseOn;
    syntax = syntaxIndex;
    pattern.clear();
    if (!text)
        return false;
    pattern = *text;

    std::u16string source;
    switch (syntax) {
    case Wildcard:
        source = KxWildcardToRegex(pattern);
        break;
    case RegExp:
        source = pattern;
        break;
    default:
        source = KxExactNameToRegex(pattern);
        break;
    }
    std::wstring wide = ToWide(source);
    if (!matchCase)
        Lower(wide);
    bool good = wide.size() <= KxNameFilterLimit;
    if (good) {
        try {
            expression.assign(wide, std::regex_constants::ECMAScript);
        } catch (const std::regex_error&) {
            good = false;
        }
    }
    if (!good) {
        KxGetMsgStream().PutErrorTag().PutText(KxLoadString(kStrBadExpression)).EndLine();
        pattern.clear();
        return false;
    }
    return true;
}

bool KxnameFILTER::MatchP(const KxdbENTITY* e) const
{
    const std::u16string name = e->FullName();
    if (name.size() > KxNameFilterLimit)
        return false;
    std::wstring wide = ToWide(name);
    if (!matchCase)
        Lower(wide);
    try {
        return std::regex_match(wide, expression);
    } catch (const std::regex_error&) {
        return false; // too complex for this name: not a match
    }
}

KxassmNODE* KxnameFILTER::FindNext()
{
    if (pattern.empty())
        return nullptr;
    for (;;) {
        KxassmNODE* n = walker.Next(position);
        position = n;
        if (!n)
            return nullptr;
        if (!n->entity)
            continue;
        if (MatchP(n->entity))
            return n;
        if (n->InstanceP())
            if (const KxdbINSTgroup* g = static_cast<const KxdbINSTANCE*>(n->entity)->Group(); g && MatchP(g))
                return n;
    }
}
