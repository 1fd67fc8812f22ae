// KxwcharLINE: the wide (UTF-16) line reader and writer, which is KxtextLINE<char16_t> (see
// KxtextLINE.h), and KxtextINPUTln, the reader over one given text (typed-in coordinates and the
// like).
#pragma once

#include <string_view>

#include "foundation/KxtextLINE.h"

// A wide reader over one given text: no streams; '#' is ordinary text (the comment character is
// the control character 2); reading past the text only sets the end of input.
class KxtextINPUTln : public KxwcharLINE
{
  public:
    explicit KxtextINPUTln(std::u16string_view text);
    void ReadLine() override;
};
