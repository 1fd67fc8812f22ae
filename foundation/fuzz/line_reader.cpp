// Fuzz target: the text line readers. Byte 0 chooses the reader (narrow line,
// wide line, wide reader over one text, number parser); bytes 1..8 are a small
// program of getter calls that is run over and over; the rest is the text.
#include "foundation/KxbasicLINE.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxstr.h"
#include "foundation/KxwcharLINE.h"
#include "platform/KxwideTEXT.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

namespace
{

constexpr int kProgramBytes = 8;
constexpr int kMaxSteps = 300;

std::ostringstream& Sink()
{
    static std::ostringstream sink;
    return sink;
}

void RunNarrow(const uint8_t* prog, const std::string& text)
{
    std::istringstream in(text);
    std::ostringstream out;
    KxbasicLINE ln(&in, &out);
    ln.SetLimits(1000, 1000);
    for (int step = 0; step < kMaxSteps && !ln.EndOfInputP(); ++step) {
        const uint8_t op = prog[step % kProgramBytes];
        int i = 0;
        double d = 0;
        Kxstr word;
        switch (op % 16) {
        case 0:
            ln.GetInt(i);
            break;
        case 1:
            ln.GetReal(d);
            break;
        case 2:
            ln.GetPositiveReal(d);
            break;
        case 3:
            ln.GetWord(word);
            break;
        case 4:
            ln.FindText("end");
            break;
        case 5:
            ln.SkipTo(op & 0x80 ? ';' : ',');
            break;
        case 6:
            static_cast<void>(ln.ReadRealBackward(d));
            break;
        case 7:
            ln.SkipWord();
            break;
        case 8:
            ln.UnreadWord();
            break;
        case 9:
            ln.ReadLine();
            break;
        case 10:
            ln.SetCursor(op >> 4);
            break;
        case 11:
            ln.ParseError(u"fuzz");
            break;
        case 12:
            ln.PutInt(op);
            break;
        case 13:
            ln.PutReal(d);
            break;
        case 14:
            ln.PutText("text");
            break;
        case 15:
            ln.SkipEmptyLines();
            break;
        }
    }
}

void RunWide(KxwcharLINE& ln, const uint8_t* prog)
{
    ln.SetLimits(1000, 1000);
    for (int step = 0; step < kMaxSteps && !ln.EndOfInputP(); ++step) {
        const uint8_t op = prog[step % kProgramBytes];
        int i = 0, status = 0;
        uint64_t u = 0;
        double d = 0;
        Kxwstr word;
        switch (op % 24) {
        case 0:
            ln.GetInt(i);
            break;
        case 1:
            ln.GetUInt64(u);
            break;
        case 2:
            ln.GetReal(d);
            break;
        case 3:
            ln.GetRealInLine(d);
            break;
        case 4:
            ln.GetRealToken(d);
            break;
        case 5:
            ln.GetNonNegInt(i);
            break;
        case 6:
            ln.GetWord(word);
            break;
        case 7:
            ln.GetToComment(word);
            break;
        case 8:
            ln.GetToken(word);
            break;
        case 9:
            ln.FindText(u"end");
            break;
        case 10:
            ln.SkipTo(op & 0x80 ? u';' : u',');
            break;
        case 11:
            ln.UnreadWord();
            break;
        case 12:
            ln.UnreadText(u"12 ");
            break;
        case 13:
            ln.NextChar();
            break;
        case 14:
            ln.PrevChar();
            break;
        case 15:
            ln.GetRealReq(op & 0x80, status);
            break;
        case 16:
            ln.GetIntReq(op & 0x80, status);
            break;
        case 17:
            ln.GetTextReq(word, op & 0x80, status);
            break;
        case 18:
            ln.ReadLine();
            break;
        case 19:
            ln.SetCursor(op >> 5);
            break;
        case 20:
            ln.ParseError(u"fuzz");
            break;
        case 21:
            ln.PutInt(op);
            break;
        case 22:
            ln.PutReal(d);
            break;
        case 23:
            ln.SkipEmptyLines();
            break;
        }
    }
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
    Sink().str(std::string());
    KxResetMsgStream();
    KxGetMsgStream() = KxmsgSTREAM(&Sink());
    const uint8_t* prog = data + 1;
    const std::string text(reinterpret_cast<const char*>(data + 1 + kProgramBytes), size - 1 - kProgramBytes);
    switch (data[0] % 4) {
    case 0:
        RunNarrow(prog, text);
        break;
    case 1: {
        std::istringstream in(text);
        std::ostringstream out;
        KxwcharLINE ln(&in, &out);
        RunWide(ln, prog);
        break;
    }
    case 2: {
        KxtextINPUTln ln(KxUtf8ToU16(text));
        RunWide(ln, prog);
        break;
    }
    case 3:
        RunParseReal(text);
        break;
    }
    KxResetMsgStream();
    return 0;
}
