#include "platform/KxprogramDIR.h"

#include <cstdlib>
#include <system_error>

std::filesystem::path KxProgramFolder()
{
    if (const char* dir = std::getenv("QUORLIN_PROGRAM_DIR"); dir && *dir)
        return std::filesystem::path(dir);
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty())
        return std::filesystem::current_path(ec);
    return exe.parent_path();
}
