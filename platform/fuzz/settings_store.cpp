// Fuzz target: the settings file reader. The input is the file's text; every
// section and key it names is then read back, and a value set again reads
// back unchanged.
#include "platform/KxsettingsSTORE.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace
{

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    KxsettingsSTORE store(std::filesystem::path("/nonexistent/quorlin-fuzz/Settings.ini"));
    store.SetReadOnly(true);
    store.LoadText(text);

    // The names the text uses, as the reader would see them.
    std::string section;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = Trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (!line.empty() && line.front() == '[' && line.back() == ']' && line.size() >= 2) {
            section = std::string(Trim(line.substr(1, line.size() - 2)));
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        const std::string key(Trim(line.substr(0, eq)));
        (void)store.GetInt(section, key, 7);
        if (!store.HasP(section, key))
            continue;
        // A value read back and set again is the same value.
        const std::u16string value = store.GetString(section, key, u"");
        if (!store.SetString(section, key, value))
            std::abort(); // a name the store holds is one it accepts
        if (store.GetString(section, key, u"?") != value)
            std::abort();
        if (!store.Remove(section, key) || store.HasP(section, key))
            std::abort();
    }
    // Names that the file could not hold are refused.
    if (store.SetInt("a]b", "k", 1) || store.SetInt("s", "k=v", 1) || store.SetInt("s", "[k", 1) ||
        store.SetInt("s", "k\nx", 1))
        std::abort();
    return 0;
}
