// Fuzz target: the batch option parser over a command line made of the bytes
// (UTF-8). Parsing only: no file is opened and nothing is applied.
#include "app/KxbatchOPTIONS.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "platform/KxwideTEXT.h"
#include "foundation/fuzz/KxfuzzQUIET.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KxFuzzQuietMessages();
    KxResetTolerances();
    const std::u16string line = KxUtf8ToU16(std::string_view(reinterpret_cast<const char*>(data), size));
    KxbatchOPTIONS options;
    KxParseOptions(options, line);
    KxResetMsgStream();
    return 0;
}
