// Fuzz target, parse only: one IGES file read into a reading context (start, global, directory
// and parameter sections, entities made from their records), nothing converted or evaluated.
#include "foundation/KxmsgSTREAM.h"
#include "translators/iges/fuzz/KxigesFUZZread.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        KxigesMODEL ctx{KxGlobalIoContext()};
        KxIgesFuzzRead(ctx, data, size);
    }
    KxResetMsgStream();
    return 0;
}
