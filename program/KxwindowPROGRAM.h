// The start of the window from the batch translator: the window is a program of its own beside
// this one ("quorlin-window", the same main with the window installed), which the start executes
// in place of this process with the same arguments, under this program's name.
#pragma once

#include <filesystem>

// The window program beside this program.
std::filesystem::path KxWindowProgramPath();

// Installs the start that executes the window program (KxSetWindowStarter).
void KxInstallWindowProgram();
