#include "resources/KxstringTABLE.h"

#include "platform/KxwideTEXT.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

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

// An entry: its identifier and its text as the table holds it (escapes not yet undone).
struct Entry {
    int id = 0;
    std::string_view text;
};

// The entries in identifier order (the first of a repeated identifier wins). Made on first use
// from the compiled-in text, which the views point into: one pass over it and no text copied;
// a text is unescaped only when it is asked for.
const std::vector<Entry>& Table()
{
    static const std::vector<Entry> table = [] {
        std::vector<Entry> t;
        std::string_view text(kQuorlinStringTableText);
        t.reserve(1024);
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
            t.push_back({id, line.substr(tab + 1)});
        }
        std::stable_sort(t.begin(), t.end(), [](const Entry& a, const Entry& b) { return a.id < b.id; });
        t.erase(std::unique(t.begin(), t.end(), [](const Entry& a, const Entry& b) { return a.id == b.id; }),
                t.end());
        return t;
    }();
    return table;
}

const Entry* Find(int id)
{
    const auto& t = Table();
    const auto it = std::lower_bound(t.begin(), t.end(), id, [](const Entry& e, int v) { return e.id < v; });
    return it != t.end() && it->id == id ? &*it : nullptr;
}

} // namespace

std::string KxLoadStringUtf8(int id)
{
    const Entry* e = Find(id);
    return e ? Unescape(e->text) : std::string();
}

std::u16string KxLoadString(int id)
{
    return KxUtf8ToU16(KxLoadStringUtf8(id));
}

bool KxHasString(int id)
{
    return Find(id) != nullptr;
}
