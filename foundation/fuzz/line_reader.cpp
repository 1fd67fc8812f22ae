// Fuzz target: the text line readers. Byte 0 chooses the reader (narrow line,
// wide line, wide reader over one text, number parser); bytes 1..8 are a small
// program of getter calls that is run over and over; the rest is the text.
#include "foundation/KxbasicLINE.h"
#include "foundation/tests/KxlineDRIVE.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxstr.h"
#include "foundation/KxwcharLINE.h"
#include "platform/KxwideTEXT.h"
#include "foundation/fuzz/KxfuzzQUIET.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

namespace
{

constexpr int kProgramBytes = 8;
constexpr int kMaxSteps = 300;

// The program bytes, over and over, as the walk's choices.
struct ProgramPick {
    const uint8_t* prog;
    unsigned next = 0;
    unsigned operator()() { return prog[next++ % kProgramBytes] * 257u + next; }
};

template <class Ch> void Run(KxtextLINE<Ch>& ln, const uint8_t* prog)
{
    ln.SetLimits(1000, 1000);
    ProgramPick pick{prog};
    for (int step = 0; step < kMaxSteps && !ln.EndOfInputP(); ++step)
        KxDriveLineStep(ln, pick);
}

void RunParseReal(const std::string& text)
{
    const char* p = text.c_str();
    const char* end = p + text.size();
    while (p < end) {
        double v = 0;
        const char* before = p;
        KxParseReal(p, v);
        if (p == before)
            ++p;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 + kProgramBytes)
        return 0;
    KxFuzzQuietMessages();
    const uint8_t* prog = data + 1;
    const std::string text(reinterpret_cast<const char*>(data + 1 + kProgramBytes), size - 1 - kProgramBytes);
    switch (data[0] % 4) {
    case 0: {
        std::istringstream in(text);
        std::ostringstream out;
        KxbasicLINE ln(&in, &out);
        Run(ln, prog);
        break;
    }
    case 1: {
        std::istringstream in(text);
        std::ostringstream out;
        KxwcharLINE ln(&in, &out);
        Run(ln, prog);
        break;
    }
    case 2: {
        KxtextINPUTln ln(KxUtf8ToU16(text));
        Run(ln, prog);
        break;
    }
    case 3:
        RunParseReal(text);
        break;
    }
    KxResetMsgStream();
    return 0;
}
