// make_sample_plate [FILE]: builds the sample part and writes it as STEP to FILE (by default the
// bundled sample in the source tree, data/samples/quorlin_sample_plate.stp). Built on demand:
//   cmake --build build --target make_sample_plate && build/make_sample_plate
#include "platform/KxwideTEXT.h"
#include "program/KxfileREGISTRY.h"
#include "program/KxsamplePART.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    KxInstallProgramHooks();
    const std::string path = argc > 1
                                 ? std::string(argv[1])
                                 : std::string(QUORLIN_SOURCE_DIR) + "/data/samples/quorlin_sample_plate.stp";
    if (!KxWriteSamplePlate(KxUtf8ToU16(path))) {
        std::fprintf(stderr, "make_sample_plate: %s was not written\n", path.c_str());
        return 1;
    }
    std::printf("Written: %s\n", path.c_str());
    return 0;
}
