// Fuzz target: one SAT text or SAB binary file read into a fresh model as the ACIS reader does
// it, the model written as SAT and as SAB into memory by the ACIS writer, and both read back into
// models of their own.
#include "foundation/fuzz/KxfuzzQUIET.h"
#include "kernel/KxacisDOC.h"
#include "kernel/KxacisLABEL.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTOPent.h"
#include "model/KxdbTYPES.h"
#include "translators/acis/KxacisWRITE.h"
#include "translators/acis/KxacisREAD.h"
#include "foundation/KxmsgSTREAM.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KxAcisRegisterDrawingTypes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KxFuzzQuietMessages();
    std::string sat, sab;
    {
        KxdbMODEL model(KxDefaultTypeNames());
        KxacisIMPORTinfo info;
        std::vector<KxrPTR<KxdbTOPent>> made;
        if (KxAcisReadBytes(KxGlobalIoContext(), model,
                            std::string_view(reinterpret_cast<const char*>(data), size), made, info)) {
            KxacisEXPORToptions options;
            options.splines = size % 2 == 1;
            KxacisDOC doc;
            KxacisWRITTEN written;
            if (KxAcisStartExportDoc(KxGlobalIoContext(), doc, 1.0, options.version)) {
                KxDbToAcis(KxGlobalIoContext(), doc, model, nullptr, options, written);
                sat = KxAcisSaveSat(doc);
                sab = KxAcisSaveSab(doc);
            }
        }
    }
    for (const std::string* bytes : {&sat, &sab}) {
        if (bytes->empty())
            continue;
        KxdbMODEL model(KxDefaultTypeNames());
        KxacisIMPORTinfo info;
        std::vector<KxrPTR<KxdbTOPent>> made;
        KxAcisReadBytes(KxGlobalIoContext(), model, *bytes, made, info);
    }
    KxResetMsgStream();
    return 0;
}
