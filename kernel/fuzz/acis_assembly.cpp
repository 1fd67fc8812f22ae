// Fuzz target: an assembly model list restored, saved again and restored from what was saved, which
// must give the same list.
#include "kernel/KxacisASSEMBLY.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    KxacisASMlist list;
    std::string why;
    if (!KxAcisRestoreAssembly(list, bytes, why))
        return 0;
    const std::string saved = KxAcisSaveAssembly(list);
    KxacisASMlist again;
    if (!KxAcisRestoreAssembly(again, saved, why) || KxAcisSaveAssembly(again) != saved)
        std::abort();
    return 0;
}
