// Fuzz target: one VDA-FS file read into a fresh model, the model written as VDA-FS into memory,
// and the written file read back into a model of its own.
#include "app/KxpendingNAMES.h"
#include "app/KxprogMETER.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/fuzz/KxfuzzQUIET.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "translators/vda/KxvdaREAD.h"
#include "translators/vda/KxvdaWRITE.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

namespace
{

// The pending names live for one call, so names left over from the first file cannot reach the
// model of the second read.
void Read(KxdbMODEL& model, const std::string& bytes, KxvdaREADresult& result)
{
    std::istringstream in(bytes);
    KxpendingNAMES names;
    KxVdaReadStream(KxGlobalIoContext(), model, in, u"fuzz.vda", static_cast<int64_t>(bytes.size()), names,
                    result);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KxFuzzQuietMessages();
    KxResetTolerances();
    KxResetProgMeter();
    KxResetTransOptions();
    // The conditional covers the whole "size > 0 && ..." test: an odd first byte gives 0 (point
    // groups), an even one or empty input gives 1 (curves). The byte also stays part of the file's
    // text.
    KxGetTransOptions().VdaPsetNoGroup = size > 0 && (data[0] & 1) ? 0 : 1;
    // Declared outside the block because the text must outlive the model it was written from.
    std::string written;
    {
        KxdbMODEL model{KxDefaultTypeNames()};
        KxResetModelHolder(&model);
        KxvdaREADresult result;
        Read(model, std::string(reinterpret_cast<const char*>(data), size), result);
        std::ostringstream out;
        // The second half runs just for input that was read and written with success; otherwise
        // the text stays empty. The fixed name and time 0 keep the clock out of the written
        // header.
        if (result.ok && KxVdaWriteStream(KxGlobalIoContext(), model, out, "FUZZ", 0).OkP())
            written = out.str();
        // Taken back before the closing brace destroys the model, so that the global holder does
        // not keep a dangling pointer.
        KxResetModelHolder(nullptr);
    }
    if (!written.empty()) {
        KxdbMODEL model{KxDefaultTypeNames()};
        KxResetModelHolder(&model);
        KxvdaREADresult result;
        Read(model, written, result);
        KxResetModelHolder(nullptr);
    }
    KxResetTransOptions();
    KxResetMsgStream();
    return 0;
}
