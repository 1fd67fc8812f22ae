// Fuzz target: one STEP file read into a reading model and converted into model entities:
// topology, representations, assemblies, colours and layers, draughting annotations and drawing
// sheets, machining tool paths. The entity-name table is loaded from
// "stepschema" beside the program.
#include "app/KxpendingNAMES.h"
#include "foundation/KxmsgSTREAM.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTOPent.h"
#include "model/KxdbTYPES.h"
#include "translators/step/KxstepIMPORT.h"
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
        KxdbMODEL model(KxDefaultTypeNames());
        KxstepMODEL reading;
        std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
        reading.ReadFile(KxGlobalIoContext(), in, u"fuzz.stp", 512, static_cast<int64_t>(size));
        if (!reading.ErrorP()) {
            KxpendingNAMES names;
            KxstepENTlist made;
            KxStepImport(KxGlobalIoContext(), model, reading, made, &names);
            (void)made;
        }
    }
    KxResetMsgStream();
    return 0;
}
