// Test support for the list readers of the formats: which part names a list reader takes for part
// files, asked of its first pass over a one-record list in a scratch folder.
#pragma once

#include "app/KxfileTYPES.h"
#include "platform/KxwideTEXT.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// The names (as "a.igs") of those the reader counts as part files when a sub-assembly record
// names them.
inline std::vector<std::string> KxListPartFilesTaken(const KxlistREADER& list,
                                                     const std::vector<std::string>& names)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("qr_list_parts_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<std::string> taken;
    for (const std::string& name : names) {
        std::ofstream(dir / "list.lst")
            << "1.\nType = 2\nInstanceName = A\nSubAssemblyName = " << name << "\nEnd = 1\n";
        std::vector<int64_t> sizes;
        if (list.collectPartFiles && list.collectPartFiles((dir / "list.lst").u16string(), sizes) &&
            sizes.size() == 1)
            taken.push_back(name);
    }
    fs::remove_all(dir);
    return taken;
}
