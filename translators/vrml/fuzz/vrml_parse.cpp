// Fuzz target: one VRML file parsed from memory into its nodes only (the token reader, the
// statements and the node bodies; nothing converted, no Inline opened), so that many inputs run
// in a second.
#include "foundation/KxmsgSTREAM.h"
#include "foundation/fuzz/KxfuzzQUIET.h"
#include "model/KxdbMODEL.h"
#include "app/KxfileTYPES.h"
#include "translators/vrml/KxvrmlMODEL.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size), std::ios::binary);
    KxFuzzQuietMessages();
    {
        KxvrmlMODEL scene(KxGlobalIoContext(), u"fuzz.wrl", &in);
        if (!scene.Parse())
            scene.ReportFailure();
    }
    KxResetMsgStream();
    return 0;
}
