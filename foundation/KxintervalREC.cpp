#include "foundation/KxintervalREC.h"

#include <algorithm>

void KxGrowIntervalArray(KxintervalARRAY& intervals, int requested)
{
    intervals.Grow(requested);
}

void KxAddIntervalUnion(KxintervalARRAY& intervals, double lo, double hi)
{
    KxintervalREC* merged = nullptr;
    for (KxintervalREC& iv : intervals) {
        const bool overlaps = iv.lo <= iv.hi && iv.lo <= hi && lo <= iv.hi;
        if (!overlaps)
            continue;
        if (!merged) {
            iv.lo = std::min(iv.lo, lo);
            iv.hi = std::max(iv.hi, hi);
            merged = &iv;
        } else {
            merged->lo = std::min(merged->lo, iv.lo);
            merged->hi = std::max(merged->hi, iv.hi);
            iv = KxintervalREC{};
        }
    }
    if (merged)
        return;
    if (intervals.Count() >= intervals.Capacity())
        KxGrowIntervalArray(intervals, 0);
    intervals.Append(KxintervalREC{lo, hi});
}
