// Fuzz target, parse only: one Parasolid transmit file (text or binary, the reader decides) read
// from memory into a node table with the program folder's schema data file ("pelmar"), nothing
// converted.
#include "foundation/KxmsgSTREAM.h"
#include "foundation/fuzz/KxfuzzQUIET.h"
#include "translators/xt/KxxtIMPORT.h"
#include "translators/xt/KxxtMODEL.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size), std::ios::binary);
    KxFuzzQuietMessages();
    {
        KxxtMODEL model;
        KxXtReadStream(KxGlobalIoContext(), model, in, static_cast<int64_t>(size), false,
                       KxpsLoadSchemaSet());
    }
    KxResetMsgStream();
    return 0;
}
