// Fuzz target: the "TolDefault" tolerance file loader over arbitrary file contents.
#include "app/KxtolDEFAULT.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// Passes the bytes through a real file, because the loader takes a path. The process id in the
// name keeps parallel runs apart.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("quorlin_fuzz_tol_" + std::to_string(::getpid()));
    {
        // The block closes the stream, so the contents are flushed before the loader opens the
        // file.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out)
            return 0;
    }
    std::ostringstream sink;
    KxResetMsgStream();
    KxGetMsgStream() = KxmsgSTREAM(&sink);
    KxResetTolerances();
    Kxtolerances tol;
    KxLoadTolDefault(tol, file);
    // The global stream must let go of sink before it is destroyed.
    KxResetMsgStream();
    return 0;
}
