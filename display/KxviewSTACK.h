// The view stack: views the user (or a zoom) stored, to be taken back newest first. It holds at
// most 128 views; storing one more reuses the oldest record. Records are numbered from 0 in the
// order they were stored; clearing starts the numbers again.
#pragma once

#include <cstdint>
#include <deque>

#include "foundation/KxviewMATRIX.h"

struct KxviewRECORD {
    KxviewMATRIX modelView;
    float viewSize = 0.0f;
    int32_t number = 0;
};

struct KxviewSTACK {
    static constexpr std::size_t kMaxViews = 128;
    // The head (newest record) first.
    std::deque<KxviewRECORD> records;
    int32_t nextNumber = 0;
};

// 1 stores the current view (line 62730 with its number, and 62731 with the number of a reused
// record); 2 takes the newest view off and shows it again (62733, or 62732 when there is none);
// any other kind clears the stack (62734).
void KxViewStackOp(int kind);
// How many views the stack holds (the take-off command is greyed at 0).
int32_t KxViewStackCount();
