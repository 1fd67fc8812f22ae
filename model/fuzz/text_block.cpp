// Fuzz target: the text record of annotations as native files store it. The first byte chooses
// the file version (byte text, old sizes, current form); the rest is the record. A record that
// reads is written and read back unchanged, and its characters go through the exchange encodings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "foundation/KxbinSTREAM.h"
#include "model/KxtextBLOCK.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static constexpr int32_t kVersions[] = {100, 115, 120, 200};
    const int32_t version = kVersions[data[0] % 4];
    KxbinREADER in(data + 1, size - 1);
    KxtextBLOCK rec;
    if (!rec.Read(in, version))
        return 0;
    std::vector<std::byte> bytes;
    KxbinWRITER out(bytes);
    if (!rec.Write(out))
        std::abort();
    KxbinREADER back(bytes);
    KxtextBLOCK again;
    if (!again.Read(back, 200) || std::u16string(again.text.c_str()) != std::u16string(rec.text.c_str()) ||
        again.fontCode != rec.fontCode)
        std::abort();
    const std::u16string text(rec.text.c_str());
    KxJisHexToText(KxTextToJisHex(text));
    KxPairTextToText(KxTextToPairText(text));
    KxByteTextToText(KxTextToByteText(text));
    return 0;
}
