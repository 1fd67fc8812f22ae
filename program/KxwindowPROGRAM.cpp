#include "program/KxwindowPROGRAM.h"

#include "app/CQuorlinApp.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

namespace
{

int ExecWindowProgram(CQuorlinApp&, KxsettingsSTORE&, const std::u16string&, int argc,
                      const char* const* argv)
{
    const std::string program = KxWindowProgramPath().string();
    // The window keeps this program's name (its window class and application name come from it).
    std::vector<char*> args;
    args.push_back(const_cast<char*>(argc > 0 && argv[0] ? argv[0] : program.c_str()));
    for (int i = 1; i < argc; ++i)
        args.push_back(const_cast<char*>(argv[i]));
    args.push_back(nullptr);
    std::cout.flush();
    std::cerr.flush();
    execv(program.c_str(), args.data());
    const int error = errno;
    std::cerr << "Quorlin: the window program " << program << " cannot be started: " << std::strerror(error)
              << "\nUse -console or -log logfile to translate files, or -help for the options.\n";
    return 2;
}

} // namespace

std::filesystem::path KxWindowProgramPath()
{
    // Beside the running program itself, whatever folder its data files are taken from.
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (ec ? std::filesystem::path(".") : self.parent_path()) / "quorlin-window";
}

void KxInstallWindowProgram()
{
    KxSetWindowStarter(ExecWindowProgram);
}
