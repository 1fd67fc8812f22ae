// Fuzz target: an assembly description read as the list reader reads it, the unit first and then
// record after record until the input ends or a record is refused.
#include "translators/acis/KxasmLINE.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    KxasmLINE ln(&in, nullptr);
    double unit = 0;
    if (!ln.ReadUnit(unit))
        return 0;
    for (int n = 0; n < 100000; ++n) {
        KxasmRECORD r;
        if (!ln.ReadRecord(r))
            break;
        (void)KxAsmPartNameSafeP(r.subName);
    }
    return 0;
}
