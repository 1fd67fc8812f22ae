// Fuzz target: one NC program read from memory into a fresh model.
#include "app/KxprogMETER.h"
#include "translators/nc/KxncLN.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "foundation/fuzz/KxfuzzQUIET.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size), std::ios::binary);
    KxFuzzQuietMessages();
    // Tolerances and the progress meter outlive a call, so both are reset first and one input does
    // not influence the next.
    KxResetTolerances();
    KxResetProgMeter();
    {
        KxdbMODEL model{KxDefaultTypeNames()};
        KxResetModelHolder(&model);
        std::vector<KxrPTR<KxdbTOPent>> curves;
        KxNcReadStream(KxGlobalIoContext(), model, in, u"fuzz.nc", curves);
        // The curves are released and the holder cleared while the model still lives, because the
        // model is destroyed at the end of this block.
        curves.clear();
        KxResetModelHolder(nullptr);
    }
    KxResetMsgStream();
    return 0;
}
