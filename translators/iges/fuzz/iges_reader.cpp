// Fuzz target: one IGES file read whole into a reading context from memory, every curve and
// surface turned into its B-spline form and evaluated once, then freed.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "app/KxtransOPTIONS.h"
#include "foundation/KxmsgSTREAM.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "translators/iges/KxigesMODEL.h"
#include "translators/iges/KxigesENT.h"
#include "foundation/fuzz/KxfuzzQUIET.h"
#include "translators/iges/fuzz/KxigesFUZZread.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KxigesMODEL ctx{KxGlobalIoContext()};
    KxIgesFuzzRead(ctx, data, size);
    for (int i = 1; i < ctx.TableSize(); ++i) {
        KxigesAent* e = ctx.At(i);
        if (auto* c = dynamic_cast<KxigesAcrv*>(e)) {
            KxigesCRVpieces pieces;
            c->GetBsplCrv(false, true, &pieces, false);
            c->GetBsplCrv(true, false, nullptr, true);
            double p[6];
            if (c->EvaluableP())
                c->XformEval(c->StartParam() + 0.5 * c->ParamLength(), true, p);
        } else if (auto* s = dynamic_cast<KxigesAsrf*>(e)) {
            s->GetBsplSrf();
            double p[9];
            s->XformEval(0.5, 0.5, true, p);
        }
    }
    return 0;
}
