// The program folder: where the program and the data files it reads (TolDefault, stepschema,
// pelmar, fonts, manual.htm) lie.
#pragma once

#include <filesystem>

// The directory of the running program (/proc/self/exe), or the value of the environment
// variable QUORLIN_PROGRAM_DIR when that is set and not empty.
std::filesystem::path KxProgramFolder();
