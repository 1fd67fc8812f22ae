// Fuzz target: one VRML file read into a fresh model, the model written as VRML into memory, and
// the written file read back into a model of its own (no Inline file is opened).
#include "app/KxprogMETER.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/fuzz/KxfuzzQUIET.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "translators/vrml/KxvrmlWRITE.h"
#include "translators/vrml/KxvrmlREAD.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Reads bytes into model; the new top-level entities stay in it.
void Read(KxdbMODEL& model, const std::string& bytes, std::vector<KxrPTR<KxdbTOPent>>& out)
{
    std::istringstream in(bytes, std::ios::binary);
    KxVrmlReadStream(KxGlobalIoContext(), model, in, u"fuzz.wrl", out, KxvrmlREADopts{});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KxFuzzQuietMessages();
    KxResetTolerances();
    KxResetProgMeter();
    std::string written;
    {
        KxdbMODEL model{KxDefaultTypeNames()};
        KxResetModelHolder(&model);
        std::vector<KxrPTR<KxdbTOPent>> out;
        Read(model, std::string(reinterpret_cast<const char*>(data), size), out);
        KxvrmlOPTIONS options;
        options.parallel = false;
        options.splineData = size % 2 == 1;
        std::ostringstream bytes(std::ios::binary);
        if (KxVrmlWriteStream(KxGlobalIoContext(), bytes, model, nullptr, u"fuzz.wrl", options) == 0)
            written = bytes.str();
        out.clear();
        KxResetModelHolder(nullptr);
    }
    if (!written.empty()) {
        KxdbMODEL model{KxDefaultTypeNames()};
        KxResetModelHolder(&model);
        std::vector<KxrPTR<KxdbTOPent>> out;
        Read(model, written, out);
        out.clear();
        KxResetModelHolder(nullptr);
    }
    KxResetMsgStream();
    return 0;
}
