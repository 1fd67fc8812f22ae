/*
 * Chooses split values that make grid lines pass through the inner loops of a face, and hands them
 * to the surface's mesh information. Loops are first filtered and boxed in the parameter plane,
 * then the boxes are reduced to intervals separately in u and in v, and the direction needing
 * fewer intervals is used. The new values go in with one call at the end, so the loops are tested
 * against the splits present on entry, not against those chosen for their neighbours.
 */
#include "tessellation/KxmeshSPLITS.h"

#include "geometry/KxcrvCRVintsec.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxmeshINFO.h"
#include "model/KxdbBREP.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

namespace
{

struct Interval {
    double lo, hi;
};

// The ranges of the boxes in direction d, shrunk, merged into the first
// interval each overlaps.
std::vector<Interval> MergedRanges(const std::vector<KxgeomBOX>& boxes, int d)
{
    std::vector<Interval> out;
    for (const KxgeomBOX& box : boxes) {
        // For example, ranges 0 to 16 and 8 to 24 shrink to 1 to 15 and 9 to 23; they overlap, so
        // one interval 9 to 15 remains, whose middle 12 crosses both boxes.
        const double shrink = (box.max[d] - box.min[d]) / 16.0;
        const Interval r{box.min[d] + shrink, box.max[d] - shrink};
        auto hit = std::find_if(out.begin(), out.end(),
                                [&](const Interval& o) { return r.lo <= o.hi && o.lo <= r.hi; });
        if (hit == out.end())
            out.push_back(r);
        else
            *hit = {std::max(hit->lo, r.lo), std::min(hit->hi, r.hi)};
    }
    return out;
}

// The box of a loop in the parameter plane: its chain's, or, for pcurves the
// chain cannot take, the box of their control points.
KxgeomBOX LoopBox(KxdbLOOP& loop)
{
    try {
        return loop.GetPspaceChain()->Box();
    } catch (const std::exception&) {
        KxgeomBOX box(2);
        for (const KxgeomBSPLcrv* c : loop.PcurvePieces()) {
            const KxgeomBOX b = c->GetCtlptBox(true);
            if (!b.EmptyP()) {
                const double lo[2] = {b.min[0], b.min[1]}, hi[2] = {b.max[0], b.max[1]};
                box.AddPt(lo);
                box.AddPt(hi);
            }
        }
        // Without a usable control point box there is nothing to fall back on, so the chain's own
        // exception goes on to the caller.
        if (box.EmptyP())
            throw;
        return box;
    }
}

} // namespace

void KxMeshInfoAddHoleSplits(KxmeshINFO& info, KxdbFACE& face,
                             const std::function<bool(const KxdbLOOP&)>& leftOut)
{
    std::vector<KxgeomBOX> boxes;
    KxpLiter<KxdbLOOP*, KxrefLIST<KxdbLOOP*>> loops(face.Loops());
    bool outer = true;
    while (KxdbLOOP* loop = loops.NextItem()) {
        // The exchange is true for the first loop only, which is skipped before leftOut is asked.
        // A given leftOut replaces the zeroArea test and does not add to it.
        if (std::exchange(outer, false) || (leftOut ? leftOut(*loop) : loop->zeroArea != 0))
            continue;
        const KxgeomBOX box = LoopBox(*loop);
        if (!box.EmptyP() && !info.SplitInBoxP(box))
            boxes.push_back(box);
    }
    if (boxes.empty())
        return;
    const std::vector<Interval> ranges[2] = {MergedRanges(boxes, 0), MergedRanges(boxes, 1)};
    int dir = ranges[0].size() < ranges[1].size() ? 0 : 1;
    if (ranges[0].size() == ranges[1].size()) {
        const KxgeomBSPLsrf* srf = face.GetSurface();
        if (srf && srf->RangeEnd(0) - srf->RangeStart(0) > srf->RangeEnd(1) - srf->RangeStart(1))
            dir = 0;
    }
    std::vector<double> mids;
    for (const Interval& r : ranges[dir])
        mids.push_back(0.5 * r.lo + 0.5 * r.hi);
    info.AddSplitValues(dir, mids);
}
