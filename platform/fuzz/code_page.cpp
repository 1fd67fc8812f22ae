// Fuzz target: the code-page converters in both directions and the
// character-boundary walks of byte text. The first byte chooses the code page;
// the rest is byte text, and read as UTF-16 units it is wide text.
#include "platform/KxcodePAGE.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace
{

constexpr const char* kCodePages[] = {nullptr, "CP932", "CP1252",     "UTF-8",   "EUC-JP",           "CP936",
                                      "CP949", "CP950", "ISO-8859-1", "GB18030", "NO-SUCH-CODE-PAGE"};

void WalkBoundaries(const std::string& bytes, const char* cp)
{
    // The walk forward over the terminated text ends on the terminator.
    const char* start = bytes.c_str();
    const char* end = start + std::strlen(start);
    const char* p = start;
    std::size_t steps = 0;
    while (*p) {
        const char* next = KxMbsInc(p, cp);
        if (next <= p || next > end)
            std::abort();
        // The step back from the next character is this one.
        if (KxMbsDec(start, next, cp) != p)
            std::abort();
        p = next;
        if (++steps > bytes.size())
            std::abort();
    }
    if (KxMbsDec(start, start, cp) != nullptr)
        std::abort();
    // Prefixes never exceed their limit and end on a boundary of the walk.
    const std::string_view text(start, static_cast<std::size_t>(end - start));
    for (std::size_t limit :
         {std::size_t{0}, std::size_t{1}, text.size() / 2, text.size(), text.size() + 3}) {
        const std::size_t n = KxMbsPrefixLength(text, limit, cp);
        if (n > limit || n > text.size())
            std::abort();
        if (n > 0 && KxMbsInc(KxMbsDec(start, start + n, cp), cp) != start + n)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const char* cp = kCodePages[data[0] % (sizeof kCodePages / sizeof kCodePages[0])];
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    // Bytes to wide text and back.
    const std::u16string wide = KxCodePageToU16(bytes, cp);
    const std::string back = KxU16ToCodePage(wide, cp);
    (void)KxCodePageToU16(back, cp);
    for (unsigned c = 0; c < 256; c += 37)
        (void)KxIsLeadByte(static_cast<unsigned char>(c), cp);
    WalkBoundaries(bytes, cp);

    // The same bytes as UTF-16 units (lone surrogates included) to byte text.
    std::u16string units((size - 1) / 2, u'\0');
    std::memcpy(units.data(), data + 1, units.size() * sizeof(char16_t));
    const std::string narrow = KxU16ToCodePage(units, cp);
    (void)KxCodePageToU16(narrow, cp);
    return 0;
}
