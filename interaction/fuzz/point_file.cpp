// Fuzz target: one point file read from memory (names, numbers, comments, the homogeneous header).
#include "foundation/KxmsgSTREAM.h"
#include "foundation/fuzz/KxfuzzQUIET.h"
#include "interaction/KxpointFILE.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size), std::ios::binary);
    KxFuzzQuietMessages();
    const KxpointFILEdata points = KxReadPointFile(in);
    if (points.xyz.size() != points.names.size() * 3)
        __builtin_trap();
    KxResetMsgStream();
    return 0;
}
