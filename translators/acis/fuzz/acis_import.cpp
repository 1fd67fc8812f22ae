// Fuzz target: one SAT text or SAB binary file restored and converted into a fresh model, as the
// ACIS reader does it; the entities made are then walked for their boxes.
#include "translators/acis/KxacisREAD.h"
#include "foundation/KxgeomBOX.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTOPent.h"
#include "model/KxdbTYPES.h"
#include "kernel/KxacisLABEL.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KxAcisRegisterDrawingTypes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    KxdbMODEL model(KxDefaultTypeNames());
    KxacisIMPORTinfo info;
    std::vector<KxrPTR<KxdbTOPent>> made;
    if (!KxAcisReadBytes(KxGlobalIoContext(), model, bytes, made, info))
        return 0;
    for (const auto& e : made)
        e->GetBox(false, nullptr);
    return 0;
}
