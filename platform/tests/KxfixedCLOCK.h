// The clock of the writer tests: a fixed moment, 2026-01-02 03:04:05, so that the dates a
// writer puts in its file match the expected texts.
#pragma once

#include <ctime>

inline std::tm KxFixedClock()
{
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 0;
    tm.tm_mday = 2;
    tm.tm_hour = 3;
    tm.tm_min = 4;
    tm.tm_sec = 5;
    return tm;
}
