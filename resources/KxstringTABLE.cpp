#include "resources/KxstringTABLE.h"

#include "platform/KxwideTEXT.h"

#include <charconv>
#include <string_view>
#include <unordered_map>

// Generated from resources/strings.tsv at build time.
extern const char* const kQuorlinStringTableText;

namespace
{

std::string Unescape(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char e = s[++i];
            out.push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e);
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

const std::unordered_map<int, std::string>& Table()
{
    static const std::unordered_map<int, std::string> table = [] {
        std::unordered_map<int, std::string> t;
        std::string_view text(kQuorlinStringTableText);
        while (!text.empty()) {
            const size_t eol = text.find('\n');
            std::string_view line = text.substr(0, eol);
            text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            const size_t tab = line.find('\t');
            if (line.empty() || line[0] == '#' || tab == std::string_view::npos)
                continue;
            int id = 0;
            const auto r = std::from_chars(line.data(), line.data() + tab, id);
            if (r.ec != std::errc() || r.ptr != line.data() + tab)
                continue;
            t.emplace(id, Unescape(line.substr(tab + 1)));
        }
        return t;
    }();
    return table;
}

} // namespace

std::string KxLoadStringUtf8(int id)
{
    const auto& t = Table();
    const auto it = t.find(id);
    return it == t.end() ? std::string() : it->second;
}

std::u16string KxLoadString(int id)
{
    return KxUtf8ToU16(KxLoadStringUtf8(id));
}

bool KxHasString(int id)
{
    return Table().count(id) != 0;
}
