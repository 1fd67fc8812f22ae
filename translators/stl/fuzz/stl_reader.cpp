// Fuzz target: one STL file (text or binary, the reader decides) read from
// memory into a fresh model.
#include "app/KxprogMETER.h"
#include "translators/stl/KxstlLN.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "foundation/fuzz/KxfuzzQUIET.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size), std::ios::binary);
    KxFuzzQuietMessages();
    KxResetTolerances();
    KxResetProgMeter();
    {
        KxdbMODEL model{KxDefaultTypeNames()};
        KxResetModelHolder(&model);
        bool empty = false;
        KxStlReadStream(KxGlobalIoContext(), model, in, u"fuzz.stl", empty);
        KxResetModelHolder(nullptr);
    }
    KxResetMsgStream();
    return 0;
}
