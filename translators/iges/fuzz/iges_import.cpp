// Fuzz target: one IGES file read from memory and converted into a fresh model (free geometry,
// trimmed and bounded surfaces, B-rep solids, subfigures, views, groups and coordinate systems,
// annotations and drawings; external references point into a folder that does not exist); the
// model is built again as an IGES file in memory, then everything freed.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "app/KxpendingNAMES.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxmsgSTREAM.h"
#include "translators/iges/KxigesMODEL.h"
#include "translators/iges/KxigesWRITE.h"
#include "translators/iges/KxigesWRITEln.h"
#include "translators/iges/KxigesIMPORT.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTOPent.h"
#include "foundation/fuzz/KxfuzzQUIET.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KxFuzzQuietMessages();
    KxResetTransOptions();
    KxGetTransOptions().IgesTopXformIn = 1; // top-level matrices become coordinate systems too
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    KxigesMODEL ctx{KxGlobalIoContext()};
    ctx.inputSize = static_cast<int64_t>(size);
    KxIgesReadStream(ctx, in, u"/nonexistent-quorlin-fuzz/fuzz.igs", 512);
    if (!ctx.error) {
        KxdbMODEL model;
        KxpendingNAMES names;
        std::vector<KxrPTR<KxdbTOPent>> imported;
        KxIgesImport(ctx.io, model, ctx, names, imported);
        KxigesMODEL out{KxGlobalIoContext()};
        KxIgesBuildModel(out, model, u"/nonexistent-quorlin-fuzz/out.igs");
        std::ostringstream text;
        KxIgesWriteModel(out, text);
    }
    return 0;
}
