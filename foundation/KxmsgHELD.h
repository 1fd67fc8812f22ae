// Messages held for later. Work that runs apart from the order its messages belong in (a pool item,
// a stretch of a file read ahead) writes them through a held stream; the text is put where it
// belongs afterwards with PutCaptured.
#pragma once

#include <algorithm>
#include <cstddef>
#include <sstream>
#include <string>

#include "foundation/KxmsgSTREAM.h"

class KxmsgHELD
{
  public:
    // A stream with the settings of the calling thread's message stream.
    KxmsgHELD() : KxmsgHELD(KxGetMsgStream()) {}
    // A stream with the settings of `form`.
    explicit KxmsgHELD(const KxmsgSTREAM& form) : stream(form) { stream.CaptureInto(&out); }
    KxmsgHELD(const KxmsgHELD&) = delete;
    KxmsgHELD& operator=(const KxmsgHELD&) = delete;

    KxmsgSTREAM& Stream() { return stream; }
    // Bytes held so far.
    std::size_t Size() { return static_cast<std::size_t>(std::max<std::streamoff>(out.tellp(), 0)); }
    // The text held (UTF-8, lines ended by '\n').
    std::string Text() const { return out.str(); }
    // The same, moved out; the held text is left empty.
    std::string TakeText() { return std::move(out).str(); }

  private:
    std::ostringstream out;
    KxmsgSTREAM stream;
};
