// Fuzz targets that go through files: a scratch folder of the fuzzing process, made once.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

// The folder <temp>/qr_fuzz_<tag>_<process id>, made at the first call.
inline const std::filesystem::path& KxFuzzFolder(const char* tag)
{
    static const std::filesystem::path folder = [tag] {
        std::error_code ec;
        std::filesystem::path p = std::filesystem::temp_directory_path(ec) /
                                  ("qr_fuzz_" + std::string(tag) + "_" + std::to_string(::getpid()));
        std::filesystem::create_directories(p, ec);
        return p;
    }();
    return folder;
}
