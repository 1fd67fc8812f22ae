// Fuzz target: one SAB binary file restored into a fresh document, walked, saved and restored
// again.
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
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    KxacisDOC doc;
    KxAcisRestoreSab(doc, bytes);
    for (KxacisENTITY* e : doc.top) {
        KxAcisGetVertices(doc, e);
        KxAcisAttribs(doc, e);
    }
    KxacisDOC again;
    if (!KxAcisRestoreSab(again, KxAcisSaveSab(doc)) || again.TableSize() != doc.LiveCount())
        std::abort();
    return 0;
}
