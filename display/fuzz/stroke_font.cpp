// Fuzz target: the stroke-font file reader. The input is the font file; a font that loads then
// lays out and draws every character code of its range and beyond.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "display/KxfontTABLE.h"
#include "model/KxtextBLOCK.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    KxrPTR<KxstrokeFONT> font(new KxstrokeFONT(1));
    if (!font->Load(in, "fuzz"))
        return 0;
    std::u16string text;
    for (int32_t c = font->FirstCode() - 2;
         c < font->FirstCode() + font->GlyphCount() + 2 && text.size() < 512; ++c)
        if (c > 0 && c < 0xFFFF)
            text.push_back(char16_t(c));
    KxtextBLOCK rec;
    rec.size = 0;
    rec.height = 1;
    rec.width = 1;
    KxpolylineOUT out;
    font->DrawText(text.c_str(), rec.frame, out, 4);
    if (out.size() % 3 != 0)
        std::abort();
    return 0;
}
