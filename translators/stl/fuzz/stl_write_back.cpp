// Fuzz target: one STL file read into a fresh model, written as text and as binary STL into
// memory, and each written file read back into a model of its own.
#include "app/KxprogMETER.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/fuzz/KxfuzzQUIET.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "translators/stl/KxstlWRITE.h"
#include "translators/stl/KxstlLN.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

namespace
{

// The model written as STL; empty when the writer refused it.
std::string Written(KxdbMODEL& model, bool binary)
{
    std::ostringstream out(std::ios::binary);
    KxstlRUN run;
    KxstlLN writer(KxGlobalIoContext(), nullptr, &out, binary);
    if (!writer.WriteHeader(out, u"fuzz.stl") || !KxStlWriteModel(writer, run, model))
        return {};
    writer.WriteEnd();
    return out.str();
}

void ReadBack(const std::string& bytes)
{
    KxdbMODEL model{KxDefaultTypeNames()};
    KxResetModelHolder(&model);
    std::istringstream in(bytes, std::ios::binary);
    bool empty = false;
    KxStlReadStream(KxGlobalIoContext(), model, in, u"back.stl", empty);
    KxResetModelHolder(nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size), std::ios::binary);
    KxFuzzQuietMessages();
    KxResetTolerances();
    KxResetProgMeter();
    std::string text, binary;
    {
        KxdbMODEL model{KxDefaultTypeNames()};
        KxResetModelHolder(&model);
        bool empty = false;
        KxStlReadStream(KxGlobalIoContext(), model, in, u"fuzz.stl", empty);
        text = Written(model, false);
        binary = Written(model, true);
        KxResetModelHolder(nullptr);
    }
    for (const std::string* bytes : {&text, &binary})
        if (!bytes->empty())
            ReadBack(*bytes);
    KxResetMsgStream();
    return 0;
}
