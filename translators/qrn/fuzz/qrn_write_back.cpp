// Fuzz target: a native archive read from a file of the input bytes into a fresh model, the model
// written as an archive through the writer's temporary file, and the written archive read back
// into a model of its own; what the program writes it must read.
#include "app/KxfileTYPES.h"
#include "app/KxprogMETER.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/fuzz/KxfuzzFOLDER.h"
#include "foundation/fuzz/KxfuzzQUIET.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "platform/KxwideTEXT.h"
#include "translators/qrn/KxqrnREAD.h"
#include "translators/qrn/KxqrnWRITE.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace
{

bool Read(const std::filesystem::path& file)
{
    KxdbMODEL model{KxDefaultTypeNames()};
    KxResetModelHolder(&model);
    KxreadRESULT result;
    const bool ok = KxQrnReadFile(KxGlobalIoContext(), model, KxUtf8ToU16(file.string()), result).OkP();
    result.newEnts.clear();
    KxResetModelHolder(nullptr);
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KxFuzzQuietMessages();
    KxResetTolerances();
    KxResetProgMeter();
    KxResetTransOptions();
    const std::filesystem::path in = KxFuzzFolder("qrn") / "in.qrn", out = KxFuzzFolder("qrn") / "out.qrn";
    std::ofstream(in, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    bool written = false;
    {
        KxdbMODEL model{KxDefaultTypeNames()};
        KxResetModelHolder(&model);
        KxreadRESULT result;
        if (KxQrnReadFile(KxGlobalIoContext(), model, KxUtf8ToU16(in.string()), result).OkP())
            written = KxQrnWriteFile(KxGlobalIoContext(), model, KxUtf8ToU16(out.string())).OkP();
        result.newEnts.clear();
        KxResetModelHolder(nullptr);
    }
    if (written && !Read(out))
        std::abort(); // an archive the writer made that the reader refuses
    std::error_code ec;
    std::filesystem::remove(out, ec);
    KxResetTransOptions();
    KxResetMsgStream();
    return 0;
}
