// KxsrfBDRYstat: the cached status of the four sides of a B-spline surface.
//
// Sides: 0 v = start, 1 u = end, 2 v = end, 3 u = start. Side codes: 0 normal,
// 2 joined to the opposite side, 4 collapsed, 5 partly collapsed (the knot
// spans that collapse are listed: span j is [t_j, t_j+1] of the side's knots).
// The surface holds the record, copies it with the surface and drops it when
// its net changes; the classification itself lives with surface analysis
// (KxgeomBSPLsrf::GetSrfBdryStat).
#pragma once

#include "foundation/KxrCOUNT.h"

#include <cstdint>
#include <vector>

class KxsrfBDRYstat : public KxrCOUNT
{
  public:
    static constexpr int32_t SIDE_NORMAL = 0;
    static constexpr int32_t SIDE_JOINED = 2;
    static constexpr int32_t SIDE_COLLAPSED = 4;
    static constexpr int32_t SIDE_PART_COLLAPSED = 5;

    int32_t sideStatus[4] = {0, 0, 0, 0};
    double tolerance = 0.0;                 // control points closer than this coincide
    std::vector<int32_t> collapsedSpans[4]; // per side, for status 5
    bool planar = false;
    bool special = false; // some side is not normal

    KxsrfBDRYstat() = default;
    KxsrfBDRYstat(const KxsrfBDRYstat&) = default;
    ~KxsrfBDRYstat() override = default;
};

class KxbsplKNOTS;

// The collapsed spans of one side from the lengths of its points - 1 control
// segments: a span is collapsed where degree + 1 control points coincide
// (segments shorter than tau). -1 when every span collapses, 0 when none does,
// else the count, the spans in `list`; total receives the side's length.
int KxCollapsedSpans(double tau, const double* lengths, int points, const KxbsplKNOTS& knots,
                     std::vector<int32_t>& list, double& total);
