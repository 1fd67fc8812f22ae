// Fuzz target: an assembly description read as the list reader reads it, the unit first and then
// record after record until the input ends or a record is refused.
#include "import/KxlistLN.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    KxlistLN ln(&in, nullptr);
    double unit = 0;
    if (!ln.ReadUnit(unit))
        return 0;
    for (int n = 0; n < 100000; ++n) {
        KxlistRECORD r;
        if (!ln.ReadRecord(r))
            break;
        (void)KxListPartNameSafeP(r.subName);
    }
    return 0;
}
