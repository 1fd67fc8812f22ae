// Fuzz target: one VRML file read from memory into a fresh model and converted (no Inline file
// is opened), with the welding of face sets switched on.
#include "app/KxprogMETER.h"
#include "translators/vrml/KxvrmlREAD.h"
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
        std::vector<KxrPTR<KxdbTOPent>> out;
        KxvrmlREADopts opts;
        opts.stitch = size % 2 == 1;
        opts.alwaysAssembly = size % 3 == 1;
        KxVrmlReadStream(KxGlobalIoContext(), model, in, u"fuzz.wrl", out, opts);
        out.clear();
        KxResetModelHolder(nullptr);
    }
    KxResetMsgStream();
    return 0;
}
