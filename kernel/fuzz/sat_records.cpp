// Fuzz target, parse only: one SAT text file restored into a fresh document (its records read,
// decoded and their pointers resolved), nothing converted or written.
#include "kernel/KxacisDOC.h"
#include "kernel/KxacisLABEL.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KxAcisRegisterDrawingTypes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KxacisDOC doc;
    KxAcisRestoreSat(doc, std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
