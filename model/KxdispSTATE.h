// The global display state (the parts that the model database reads and writes).
#pragma once

#include <cstdint>

struct KxdispSTATE {
    uint32_t flags = 0;        // display mode bits
    int32_t pickedCount = 0;   // program-wide count of picked items
    bool transparency = false; // a translucent colour exists
};

KxdispSTATE& KxGetDispState();
