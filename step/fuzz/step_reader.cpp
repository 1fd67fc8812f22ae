// Fuzz target: one STEP file parsed into a reading model (header, instances, link pass). The
// entity-name table is loaded once from "stepschema" beside the program.
#include "foundation/KxmsgSTREAM.h"
#include "step/KxstepMODEL.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

namespace
{

std::ostringstream& Sink()
{
    static std::ostringstream sink;
    return sink;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Sink().str(std::string());
    KxResetMsgStream();
    KxGetMsgStream() = KxmsgSTREAM(&Sink());
    {
        KxstepMODEL model;
        std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
        model.ReadFile(in, u"fuzz.stp", 512, static_cast<int64_t>(size));
        // Follow every reference the link pass resolved, as the import would.
        for (const auto* def : model.topLevelDefs)
            (void)model.FindInstance(def->second);
    }
    KxResetMsgStream();
    return 0;
}
