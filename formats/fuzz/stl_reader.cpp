// Fuzz target: one STL file (text or binary, the reader decides) read into a
// fresh model. The bytes go to a temporary file because the reader opens files
// by name.
#include "app/KxprogMETER.h"
#include "formats/KxstlLN.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "platform/KxwideTEXT.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace
{

std::ostringstream& Sink()
{
    static std::ostringstream sink;
    return sink;
}

const std::filesystem::path& TempFile()
{
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("quorlin_fuzz_stl_" + std::to_string(::getpid()) + ".stl");
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        std::ofstream out(TempFile(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out)
            return 0;
    }
    Sink().str(std::string());
    KxResetMsgStream();
    KxGetMsgStream() = KxmsgSTREAM(&Sink());
    KxResetTolerances();
    KxResetProgMeter();
    {
        KxdbMODEL model{KxDefaultTypeNames()};
        KxResetModelHolder(&model);
        bool empty = false;
        KxStlReadFile(model, KxUtf8ToU16(TempFile().string()), empty);
        KxResetModelHolder(nullptr);
    }
    KxResetMsgStream();
    return 0;
}
