// Chaining of short straight segments with single-precision ends (the pieces a
// section through the tessellated model is cut into): duplicates are removed and
// the rest linked end to end into polylines, comparing float coordinates
// relatively.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// The pair of references that the object a segment end's B reference points to holds.
struct KxfltSEGpair {
    const void* first = nullptr;
    const void* second = nullptr;
};

// One end of a segment.
struct KxfltSEGend {
    // End kinds: 0 plain, or one of these bits.
    static constexpr uint8_t kStop = 2;
    static constexpr uint8_t kLinked = 4;

    int32_t tag = 0;                  // the cutter's own word; not read here
    float pt[3] = {0.0f, 0.0f, 0.0f}; // x, y, z
    const void* refA = nullptr;
    const KxfltSEGpair* refB = nullptr;
    uint8_t kind = 0;
};

struct KxfltSEG {
    KxfltSEGend end[2];

    // 0 when the segments differ; -1 when a is to be dropped, 1 when b is.
    static int DuplicateOf(const KxfltSEG& a, const KxfltSEG& b) noexcept;
    // Whether a chain ends at end k of this segment.
    bool ChainStopP(int k) const noexcept;
};

// A chain: the segment ends in chain order (one polyline point each).
using KxfltCHAIN = std::vector<const KxfltSEGend*>;

// Largest relative difference of the coordinates of two points (at least the
// smallest normal float).
float KxFltPtRelDiff(const float* a, const float* b) noexcept;

// The remaining segment that continues a chain at `from` (its index in
// remaining), and through nextEnd the end of it from which the chain goes on;
// -1 when none.
int KxFindNextFltSeg(const KxfltSEGend& from, std::span<const KxfltSEG* const> remaining, int& nextEnd);

// Removes the duplicates among segs and appends the chains of the rest to out.
// The chains point into segs, which must outlive them.
void KxChainFltSegs(std::span<const KxfltSEG> segs, std::vector<KxfltCHAIN>& out);
