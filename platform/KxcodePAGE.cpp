#include "platform/KxcodePAGE.h"

#include <iconv.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace
{

constexpr const char* kDefaultAnsi = "CP932";

// The ANSI code page setting, one of the settings (the program's one instance). Every name
// it has been set to is kept for the whole run: a pointer handed out by KxAnsiCodePage stays
// valid and unchanged whatever is set later, and the current name is published through one
// atomic pointer, so readers take no lock. The names are few (one per setting change).
// KxSetAnsiCodePage(nullptr) puts the default back (tests use it as the reset).
struct AnsiSETTING {
    std::mutex lock;
    std::set<std::string, std::less<>> names;
    std::atomic<const char*> current{kDefaultAnsi};
};
AnsiSETTING& Ansi()
{
    static AnsiSETTING setting;
    return setting;
}

const char* Resolve(const char* codepage) noexcept
{
    return (codepage && *codepage) ? codepage : KxAnsiCodePage();
}

const char* Utf16Name() noexcept
{
    return std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
}

// One converter per direction and code page, per thread (iconv_t carries
// shift state and is not shareable between threads): a cache, one per thread.
class Converter
{
  public:
    Converter(const char* to, const char* from) : cd(iconv_open(to, from)) {}
    ~Converter()
    {
        if (ok())
            iconv_close(cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const noexcept
    {
        return cd != reinterpret_cast<iconv_t>(-1);
    } // NOLINT(performance-no-int-to-ptr): iconv_open's failure value
    iconv_t get() const noexcept
    {
        iconv(cd, nullptr, nullptr, nullptr, nullptr); // back to the initial state
        return cd;
    }

  private:
    iconv_t cd;
};

Converter* Lookup(const char* codepage, bool toWide)
{
    thread_local std::map<std::pair<std::string, bool>, std::unique_ptr<Converter>> cache;
    auto key = std::make_pair(std::string(codepage), toWide);
    auto it = cache.find(key);
    if (it == cache.end()) {
        auto conv = toWide ? std::make_unique<Converter>(Utf16Name(), codepage)
                           : std::make_unique<Converter>(codepage, Utf16Name());
        it = cache.emplace(std::move(key), std::move(conv)).first;
    }
    return it->second->ok() ? it->second.get() : nullptr;
}

// A code-page name as compared: letters and digits only, upper case ("Shift_JIS" is "SHIFTJIS").
void NormalName(const char* codepage, char (&norm)[32]) noexcept
{
    size_t n = 0;
    for (const char* p = codepage; *p && n + 1 < sizeof norm; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p)))
            norm[n++] = char(std::toupper(static_cast<unsigned char>(*p)));
    norm[n] = 0;
}

enum class DbcsKind { None, ShiftJis, Wide81, EucJp };

DbcsKind KindOf(const char* codepage) noexcept
{
    char norm[32];
    NormalName(codepage, norm);
    auto is = [&](const char* s) { return std::strcmp(norm, s) == 0; };
    if (is("CP932") || is("MS932") || is("IBM943") || is("WINDOWS31J") || is("SHIFTJIS") || is("SJIS") ||
        is("CSSHIFTJIS") || is("932"))
        return DbcsKind::ShiftJis;
    if (is("CP936") || is("GBK") || is("GB2312") || is("GB18030") || is("CP949") || is("UHC") ||
        is("EUCKR") || is("CP950") || is("BIG5") || is("BIG5HKSCS") || is("936") || is("949") || is("950"))
        return DbcsKind::Wide81;
    if (is("EUCJP"))
        return DbcsKind::EucJp;
    return DbcsKind::None;
}

// Code pages whose first 128 bytes are ASCII, byte for byte both ways (CP932 keeps 0x5C and 0x7E
// as backslash and tilde, unlike JIS X 0201 based Shift_JIS).
bool AsciiIdentityP(const char* codepage) noexcept
{
    char norm[32];
    NormalName(codepage, norm);
    for (const char* s : {"CP932", "MS932", "WINDOWS31J", "UTF8"})
        if (std::strcmp(norm, s) == 0)
            return true;
    return false;
}

} // namespace

const char* KxAnsiCodePage() noexcept
{
    return Ansi().current.load(std::memory_order_acquire);
}

void KxSetAnsiCodePage(const char* codepage)
{
    if (!codepage || !*codepage) {
        Ansi().current.store(kDefaultAnsi, std::memory_order_release);
        return;
    }
    // Code-page names are short; a longer text is cut as the setting always was.
    const std::string_view name(codepage, strnlen(codepage, 63));
    AnsiSETTING& ansi = Ansi();
    std::lock_guard lock(ansi.lock);
    auto& names = ansi.names;
    auto it = names.find(name);
    if (it == names.end())
        it = names.emplace(name).first;
    ansi.current.store(it->c_str(), std::memory_order_release);
}

bool KxCodePageKnownP(const char* codepage) noexcept
{
    try {
        return Lookup(Resolve(codepage), true) != nullptr;
    } catch (...) {
        return false;
    }
}

std::u16string KxCodePageToU16(std::string_view bytes, const char* codepage)
{
    std::u16string out;
    if (bytes.empty())
        return out;
    // Plain ASCII reads the same in these code pages: no converter is opened for it (see
    // KxU16ToCodePage).
    const char* name = Resolve(codepage);
    if (AsciiIdentityP(name) && std::all_of(bytes.begin(), bytes.end(),
                                            [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        out.assign(bytes.begin(), bytes.end());
        return out;
    }
    Converter* conv = Lookup(name, true);
    if (!conv)
        return out;
    iconv_t cd = conv->get();

    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char16_t chunk[256];
    while (inLeft > 0) {
        char* dst = reinterpret_cast<char*>(chunk);
        size_t dstLeft = sizeof chunk;
        const size_t r = iconv(cd, &in, &inLeft, &dst, &dstLeft);
        out.append(chunk, (sizeof chunk - dstLeft) / sizeof(char16_t));
        if (r != size_t(-1))
            break;
        if (errno == E2BIG)
            continue;
        // A byte that does not start a character (EILSEQ) or a character cut
        // off at the end (EINVAL): one replacement character per bad byte.
        out.push_back(u'\uFFFD');
        ++in;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // Flush any shift state.
    char* dst = reinterpret_cast<char*>(chunk);
    size_t dstLeft = sizeof chunk;
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    out.append(chunk, (sizeof chunk - dstLeft) / sizeof(char16_t));
    return out;
}

std::string KxU16ToCodePage(std::u16string_view text, const char* codepage)
{
    std::string out;
    if (text.empty())
        return out;
    // Plain ASCII is the same bytes in the ANSI code page and in UTF-8: no converter is opened
    // for it (opening one loads the conversion module, tens of kilobytes for a file name).
    const char* name = Resolve(codepage);
    if (AsciiIdentityP(name) && std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; })) {
        out.assign(text.begin(), text.end());
        return out;
    }
    Converter* conv = Lookup(name, false);
    if (!conv)
        return out;
    iconv_t cd = conv->get();

    char* in = reinterpret_cast<char*>(const_cast<char16_t*>(text.data()));
    size_t inLeft = text.size() * sizeof(char16_t);
    char chunk[512];
    while (inLeft > 0) {
        char* dst = chunk;
        size_t dstLeft = sizeof chunk;
        const size_t r = iconv(cd, &in, &inLeft, &dst, &dstLeft);
        out.append(chunk, sizeof chunk - dstLeft);
        if (r != size_t(-1))
            break;
        if (errno == E2BIG)
            continue;
        // A character the code page cannot hold, or a lone surrogate.
        out.push_back('?');
        const auto* unit = reinterpret_cast<const char16_t*>(in);
        size_t skip = sizeof(char16_t);
        if (inLeft >= 2 * sizeof(char16_t) && unit[0] >= 0xD800 && unit[0] <= 0xDBFF && unit[1] >= 0xDC00 &&
            unit[1] <= 0xDFFF)
            skip = 2 * sizeof(char16_t);
        skip = std::min(skip, inLeft);
        in += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char* dst = chunk;
    size_t dstLeft = sizeof chunk;
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    out.append(chunk, sizeof chunk - dstLeft);
    return out;
}

bool KxIsLeadByte(unsigned char c, const char* codepage) noexcept
{
    switch (KindOf(Resolve(codepage))) {
    case DbcsKind::ShiftJis:
        return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    case DbcsKind::Wide81:
        return c >= 0x81 && c <= 0xFE;
    case DbcsKind::EucJp:
        return c == 0x8E || (c >= 0xA1 && c <= 0xFE);
    case DbcsKind::None:
        break;
    }
    return false;
}

const char* KxMbsInc(const char* p, const char* codepage) noexcept
{
    if (!p)
        return nullptr;
    if (KxIsLeadByte(static_cast<unsigned char>(*p), codepage) && p[1] != 0)
        return p + 2;
    return p + 1;
}

const char* KxMbsDec(const char* start, const char* p, const char* codepage) noexcept
{
    if (!start || !p || p <= start)
        return nullptr;
    const char* q = start;
    const char* prev = start;
    while (q < p) {
        prev = q;
        q = KxMbsInc(q, codepage);
    }
    return prev;
}

size_t KxMbsPrefixLength(std::string_view text, size_t maxBytes, const char* codepage) noexcept
{
    const char* cp = Resolve(codepage);
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const size_t step =
            (KxIsLeadByte(static_cast<unsigned char>(text[i]), cp) && i + 1 < n && text[i + 1] != 0) ? 2 : 1;
        if (i + step > maxBytes)
            break;
        i += step;
    }
    return std::min(i, maxBytes);
}
