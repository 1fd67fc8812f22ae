#include "platform/KxsettingsSTORE.h"

#include "platform/KxoutputFILE.h"
#include "platform/KxwideTEXT.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace
{

// A settings file is small; anything beyond this is not read.
constexpr std::streamsize kMaxFileBytes = 1 << 20;

bool SameNameP(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::string_view Trim(std::string_view s)
{
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && space(s.back()))
        s.remove_suffix(1);
    return s;
}

bool HasLineEndP(std::string_view s)
{
    return s.find_first_of("\r\n") != std::string_view::npos;
}

bool GoodSectionP(std::string_view s)
{
    return !s.empty() && Trim(s) == s && !HasLineEndP(s) && s.find(']') == s.npos;
}

bool GoodKeyP(std::string_view k)
{
    return !k.empty() && Trim(k) == k && !HasLineEndP(k) && k.find('=') == k.npos && k[0] != '[' &&
           k[0] != ';' && k[0] != '#';
}

// Values are written with \\, \n, \r and \t escaped so that one value stays on one line.
std::string Escape(std::string_view v)
{
    std::string out;
    out.reserve(v.size());
    for (char c : v) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string Unescape(std::string_view v)
{
    std::string out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '\\' || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        const char n = v[++i];
        out += n == 'n' ? '\n' : n == 'r' ? '\r' : n == 't' ? '\t' : n;
    }
    return out;
}

} // namespace

KxsettingsSTORE::KxsettingsSTORE() : path(DefaultPath()) {}

KxsettingsSTORE::KxsettingsSTORE(std::filesystem::path file) : path(std::move(file)) {}

std::filesystem::path KxsettingsSTORE::DefaultPath()
{
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::filesystem::path(home) / ".config";
    else
        base = ".config";
    return base / "Quorlin_v18.0" / "Settings.ini";
}

bool KxsettingsSTORE::Load()
{
    sections.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string text(static_cast<std::size_t>(kMaxFileBytes), '\0');
    in.read(text.data(), kMaxFileBytes);
    text.resize(static_cast<std::size_t>(in.gcount()));
    LoadText(text);
    return true;
}

void KxsettingsSTORE::LoadText(std::string_view text)
{
    sections.clear();
    if (text.size() > static_cast<std::size_t>(kMaxFileBytes))
        text = text.substr(0, static_cast<std::size_t>(kMaxFileBytes));
    Section* current = nullptr;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view raw(text.data() + pos, end - pos);
        pos = end + 1;
        const std::string_view line = Trim(raw);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[') {
            current = nullptr;
            if (line.back() != ']')
                continue; // damaged header: its keys are dropped until the next good one
            const std::string_view name = Trim(line.substr(1, line.size() - 2));
            if (!GoodSectionP(name))
                continue;
            for (Section& s : sections)
                if (SameNameP(s.name, name))
                    current = &s;
            if (!current)
                current = &sections.emplace_back(Section{std::string(name), {}});
            continue;
        }
        const std::size_t eq = line.find('=');
        if (!current || eq == std::string_view::npos)
            continue;
        const std::string_view key = Trim(line.substr(0, eq));
        if (!GoodKeyP(key))
            continue;
        // The value is the rest of the raw line (only its line end removed).
        std::string_view value = raw.substr(raw.find('=') + 1);
        if (!value.empty() && value.back() == '\r')
            value.remove_suffix(1);
        Set(current->name, key, Unescape(value));
    }
}

bool KxsettingsSTORE::Save() const
{
    if (readOnly)
        return false;
    std::ostringstream text;
    for (const Section& s : sections) {
        text << '[' << s.name << "]\n";
        for (const auto& [key, value] : s.values)
            text << key << '=' << Escape(value) << '\n';
    }
    std::error_code ec;
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), ec);
    KxoutputFILE out(path);
    if (!out.Open())
        return false;
    const std::string bytes = text.str();
    out.Stream().write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return out.Commit();
}

const std::string* KxsettingsSTORE::Find(std::string_view section, std::string_view key) const
{
    for (const Section& s : sections) {
        if (!SameNameP(s.name, section))
            continue;
        for (const auto& [k, v] : s.values)
            if (SameNameP(k, key))
                return &v;
    }
    return nullptr;
}

bool KxsettingsSTORE::HasP(std::string_view section, std::string_view key) const
{
    return Find(section, key) != nullptr;
}

int KxsettingsSTORE::GetInt(std::string_view section, std::string_view key, int def) const
{
    const std::string* v = Find(section, key);
    if (!v)
        return def;
    std::string_view t = Trim(*v);
    if (!t.empty() && t[0] == '+')
        t.remove_prefix(1);
    int value = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), value);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size())
        return def;
    return value;
}

std::u16string KxsettingsSTORE::GetString(std::string_view section, std::string_view key,
                                          std::u16string_view def) const
{
    const std::string* v = Find(section, key);
    return v ? KxUtf8ToU16(*v) : std::u16string(def);
}

bool KxsettingsSTORE::Set(std::string_view section, std::string_view key, std::string value)
{
    if (!GoodSectionP(section) || !GoodKeyP(key))
        return false;
    Section* target = nullptr;
    for (Section& s : sections)
        if (SameNameP(s.name, section))
            target = &s;
    if (!target)
        target = &sections.emplace_back(Section{std::string(section), {}});
    for (auto& [k, v] : target->values)
        if (SameNameP(k, key)) {
            v = std::move(value);
            return true;
        }
    target->values.emplace_back(std::string(key), std::move(value));
    return true;
}

bool KxsettingsSTORE::SetInt(std::string_view section, std::string_view key, int value)
{
    return Set(section, key, std::to_string(value));
}

bool KxsettingsSTORE::SetString(std::string_view section, std::string_view key, std::u16string_view value)
{
    return Set(section, key, KxU16ToUtf8(value));
}

bool KxsettingsSTORE::Remove(std::string_view section, std::string_view key)
{
    for (Section& s : sections) {
        if (!SameNameP(s.name, section))
            continue;
        for (auto it = s.values.begin(); it != s.values.end(); ++it)
            if (SameNameP(it->first, key)) {
                s.values.erase(it);
                return true;
            }
    }
    return false;
}
