// Fuzz target: one IGES file read whole into a reading context from memory, then freed.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "app/KxtransOPTIONS.h"
#include "foundation/KxmsgSTREAM.h"
#include "iges/KxigesCONTEXT.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::ostringstream sink;
    sink.str({});
    KxResetTransOptions();
    KxGetMsgStream() = KxmsgSTREAM(&sink);
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    KxigesCONTEXT ctx;
    ctx.inputSize = static_cast<int64_t>(size);
    KxIgesReadFile(ctx, in, u"/tmp/fuzz.igs", 512);
    return 0;
}
