// Fuzz target: one IGES file read from memory and converted into a fresh model, whose bodies and
// free surfaces are then stitched as "-stitch" stitches them (tolerances grown pass by pass,
// edges split at vertices, the passes that leave fewer one-sided edges committed).
#include "foundation/Kxtolerances.h"
#include "model/KxdbMODEL.h"
#include "stitch/KxstitchMODEL.h"
#include "translators/iges/KxigesIMPORT.h"
#include "translators/iges/fuzz/KxigesFUZZread.h"
#include "app/KxpendingNAMES.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KxResetTolerances();
    KxigesMODEL ctx{KxGlobalIoContext()};
    KxIgesFuzzRead(ctx, data, size);
    if (ctx.error)
        return 0;
    KxdbMODEL model;
    KxpendingNAMES names;
    std::vector<KxrPTR<KxdbTOPent>> imported;
    KxIgesImport(ctx.io, model, ctx, names, imported);
    KxStitchModel(model, KxGetTolerances());
    return 0;
}
