// The read the IGES fuzz targets share: messages quiet, options reset, the bytes read whole into
// the reading context.
#pragma once

#include "app/KxtransOPTIONS.h"
#include "foundation/fuzz/KxfuzzQUIET.h"
#include "translators/iges/KxigesMODEL.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

inline void KxIgesFuzzRead(KxigesMODEL& ctx, const uint8_t* data, size_t size)
{
    KxFuzzQuietMessages();
    KxResetTransOptions();
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    ctx.inputSize = static_cast<int64_t>(size);
    KxIgesReadStream(ctx, in, u"/tmp/fuzz.igs", 512);
}
