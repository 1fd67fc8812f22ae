// Runs the built program from a test: the arguments go to it as an argument vector (no shell,
// no quoting), standard input is empty, standard output and standard error are captured apart.
#pragma once

#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <utility>
#include <vector>

struct KxrunOPTIONS {
    // The program's working folder; its settings are looked for under workDir/config.
    std::filesystem::path workDir;
    // Descriptors of this process handed to the program: {descriptor here, number there}.
    std::vector<std::pair<int, int>> fds;
    // Files the program writes cannot grow beyond this (a full disk): writes past it fail.
    rlim_t fileSizeLimit = RLIM_INFINITY;
};

struct KxrunRESULT {
    int status = -1; // exit status; 128 + signal number when a signal ended the program
    std::string out;
    std::string err;
};

// The path of the built program.
const std::filesystem::path& KxProgramPath();

// Runs the program with args (after the program name).
KxrunRESULT KxRunProgram(const std::vector<std::string>& args, const KxrunOPTIONS& options);
