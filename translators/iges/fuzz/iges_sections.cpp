// Fuzz target, parse only: one IGES file read into a reading context (start, global, directory
// and parameter sections, entities made from their records), nothing converted or evaluated.
#include "app/KxtransOPTIONS.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/fuzz/KxfuzzQUIET.h"
#include "translators/iges/KxigesCONTEXT.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KxFuzzQuietMessages();
    KxResetTransOptions();
    {
        std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
        KxigesCONTEXT ctx;
        ctx.inputSize = static_cast<int64_t>(size);
        KxIgesReadFile(ctx, in, u"/tmp/fuzz.igs", 512);
    }
    KxResetMsgStream();
    return 0;
}
