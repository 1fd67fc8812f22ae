#include "foundation/KxwcharLINE.h"

KxtextINPUTln::KxtextINPUTln(std::u16string_view text) : KxwcharLINE(nullptr, nullptr)
{
    line.assign(text.substr(0, static_cast<size_t>(kLineChars - 1)));
    comment = u'\x02';
}

void KxtextINPUTln::ReadLine()
{
    endOfInput = true;
}
