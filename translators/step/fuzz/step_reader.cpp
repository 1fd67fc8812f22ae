// Fuzz target: one STEP file parsed into a reading model (header, instances, link pass), then
// every curve and surface converted into model geometry. The
// entity-name table is loaded once from "stepschema" beside the program.
#include "foundation/KxmsgSTREAM.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxgeomBOX.h"
#include "translators/step/KxstepGEOM.h"
#include "translators/step/KxstepMODEL.h"
#include "foundation/fuzz/KxfuzzQUIET.h"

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
        // Follow every reference the link pass resolved, as the import would.
        for (const auto* def : model.topLevelDefs)
            (void)model.FindInstance(def->second);
        // Convert every curve and surface (planes over a fixed box).
        KxgeomBOX box;
        const double lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
        box.AddPt(lo);
        box.AddPt(hi);
        model.ForEachInstance([&](int32_t, KxstepAent* e) {
            const int kind = KxStepGeometryKind(*e);
            if (kind == 1)
                (void)KxStepCurveToBsplFull(e, model, true);
            else if (kind == 2)
                (void)KxStepSurfaceToBspl(KxGlobalIoContext().messages, e, model, {}, box, false);
        });
    }
    KxResetMsgStream();
    return 0;
}
