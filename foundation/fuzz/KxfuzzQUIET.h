// Fuzz targets: the message stream writes into a string that every run empties, so that the
// messages of a run cost little and nothing of them is kept.
#pragma once

#include "foundation/KxmsgSTREAM.h"

#include <sstream>
#include <string>

// Starts a run: the message stream is reset and writes into the emptied sink.
inline void KxFuzzQuietMessages()
{
    static std::ostringstream sink;
    sink.str(std::string());
    KxResetMsgStream();
    KxGetMsgStream() = KxmsgSTREAM(&sink);
}
