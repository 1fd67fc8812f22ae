// Fuzz target: one VDA-FS file read from memory into a fresh model and converted, with point
// sets as curves or as point groups by the first byte.
#include "app/KxpendingNAMES.h"
#include "app/KxprogMETER.h"
#include "app/KxtransOPTIONS.h"
#include "translators/vda/KxvdaREAD.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/fuzz/KxfuzzQUIET.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream in(text);
    KxFuzzQuietMessages();
    KxResetTolerances();
    KxResetProgMeter();
    KxResetTransOptions();
    KxGetTransOptions().VdaPsetNoGroup = size > 0 && (data[0] & 1) ? 0 : 1;
    KxGetTransOptions().TrimPrimary = size > 1 ? data[1] % 3 : 0;
    {
        KxdbMODEL model{KxDefaultTypeNames()};
        KxResetModelHolder(&model);
        KxpendingNAMES names;
        KxvdaREADresult result;
        KxVdaReadStream(KxGlobalIoContext(), model, in, u"fuzz.vda", static_cast<int64_t>(size), names,
                        result);
        KxResetModelHolder(nullptr);
    }
    KxResetTransOptions();
    KxResetMsgStream();
    return 0;
}
