// Fuzz target, parse only: one STEP file read into a reading model (header, instances, link
// pass), nothing converted. The entity-name table is loaded once from "stepschema" beside the
// program.
#include "foundation/KxmsgSTREAM.h"
#include "foundation/fuzz/KxfuzzQUIET.h"
#include "translators/step/KxstepMODEL.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KxFuzzQuietMessages();
    {
        KxstepMODEL model;
        std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
        model.ReadFile(KxGlobalIoContext(), in, u"fuzz.stp", 512, static_cast<int64_t>(size));
    }
    KxResetMsgStream();
    return 0;
}
