// The system that wrote the file being read, as the STEP and IGES readers recognise it from the
// file's header. Curve, surface and tessellation code consults it for the known habits of some
// producers. Process-wide; the next STEP or IGES read sets it again.
#pragma once

#include <cstdint>

struct KxsourceSYSTEM {
    int32_t code = 0;   // 0 unknown; the readers' codes of known producers
    bool quirk = false; // the producer's analytic surfaces need the lenient recognition
};

KxsourceSYSTEM& KxSourceSystem();
