// Fuzz target: the joined command line read back by the option parser. The bytes, split at zero
// bytes, are file names: all but the last are inputs ("-i"), the last the output ("-o"). Joined
// as the program joins its arguments and parsed as the console entry parses them, every name
// must come back as it was given (names are bytes: those that are not UTF-8 are kept as well).
#include "app/CQuorlinApp.h"
#include "app/KxbatchOPTIONS.h"
#include "foundation/KxmsgSTREAM.h"
#include "platform/KxwideTEXT.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An argument vector holds no empty names here: an empty name is dropped by the parser
    // with a warning, which is its documented answer and no round trip.
    std::vector<std::string> names;
    std::string current;
    for (size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == 0) {
            if (!current.empty())
                names.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    if (names.empty())
        return 0;

    std::vector<std::string> args{"quorlin"};
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        args.push_back("-i");
        args.push_back(names[i]);
    }
    args.push_back("-o");
    args.push_back(names.back());
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());

    const std::u16string line = KxJoinCommandLine(static_cast<int>(argv.size()), argv.data());
    std::ostringstream messages; // the parser's warnings are not looked at
    KxGetMsgStream() = KxmsgSTREAM(&messages);
    KxbatchOPTIONS options;
    const bool parsed = KxParseOptions(options, line);
    KxResetMsgStream();

    if (!parsed || options.inputFiles.size() + 1 != names.size())
        std::abort();
    for (size_t i = 0; i + 1 < names.size(); ++i)
        if (options.inputFiles[i] != KxNativeToU16(names[i]))
            std::abort();
    if (options.outputFile != KxNativeToU16(names.back()))
        std::abort();
    return 0;
}
