// KxsrfBDRYstat: the cached status of the four sides of a B-spline surface.
//
// Sides: 0 v = start, 1 u = end, 2 v = end, 3 u = start. Side codes: 0 normal,
// 2 joined to the opposite side, 4 collapsed, 5 partly collapsed.
// The surface holds the record, copies it with the surface and drops it when
// its net changes; the classification itself lives with surface analysis.
#pragma once

#include "foundation/KxrCOUNT.h"

#include <cstdint>

class KxsrfBDRYstat : public KxrCOUNT
{
  public:
    static constexpr int32_t SIDE_NORMAL = 0;
    static constexpr int32_t SIDE_JOINED = 2;
    static constexpr int32_t SIDE_COLLAPSED = 4;
    static constexpr int32_t SIDE_PART_COLLAPSED = 5;

    int32_t sideStatus[4] = {0, 0, 0, 0};

    KxsrfBDRYstat() = default;
    KxsrfBDRYstat(const KxsrfBDRYstat&) = default;
    ~KxsrfBDRYstat() override = default;
};
