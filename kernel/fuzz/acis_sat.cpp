// Fuzz target: one SAT text file restored into a fresh document, then walked, saved as SAT and
// SAB and both restored again.
#include "kernel/KxacisAPI.h"
#include "kernel/KxacisDOC.h"
#include "kernel/KxacisLABEL.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KxAcisRegisterDrawingTypes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    KxacisDOC doc;
    if (!KxAcisRestoreSat(doc, text))
        return 0;
    for (KxacisENTITY* e : doc.top) {
        KxAcisGetVertices(doc, e);
        KxAcisAttribs(doc, e);
    }
    KxAcisCountFaces(doc);
    KxacisDOC sat;
    KxacisDOC sab;
    // What this layer writes it reads back whole.
    if (!KxAcisRestoreSat(sat, KxAcisSaveSat(doc)) || !KxAcisRestoreSab(sab, KxAcisSaveSab(doc)))
        std::abort();
    if (sat.TableSize() != doc.LiveCount() || sab.TableSize() != doc.LiveCount())
        std::abort();
    return 0;
}
