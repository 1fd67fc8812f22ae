/*
 * Links an unordered list of segments into polylines. A sorted index of end coordinates along one
 * axis narrows the candidates, and the relative point comparison then decides. Duplicates are
 * dropped first; after that each surviving segment starts a chain that grows from both its ends,
 * unless an earlier chain has used it. One set of alive flags serves both phases, so no segment
 * enters two chains.
 */
#include "geometry/KxfltSEGchain.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{

constexpr float kSame = 5e-7f;     // duplicates and zero-length segments
constexpr float kContinue = 1e-6f; // chain continuation

bool SamePt(const KxfltSEGend& a, const KxfltSEGend& b, float lim)
{
    return KxFltPtRelDiff(a.pt, b.pt) < lim;
}

bool ZeroLength(const KxfltSEG& s)
{
    return SamePt(s.end[0], s.end[1], kSame);
}

bool BothDiffer(const KxfltSEG& s)
{
    // Compares the pointers, not the pairs behind them: two null references count as equal, null
    // and non-null as different.
    return s.end[0].refB != s.end[1].refB;
}

// An end of kind 2, or of kind 4 on a segment whose ends' B references differ.
bool MarkedEnd(const KxfltSEG& s, int k)
{
    const uint8_t kind = s.end[k].kind;
    return kind == KxfltSEGend::kStop || ((kind & KxfltSEGend::kLinked) && BothDiffer(s));
}

bool HasLinkedEnd(const KxfltSEG& s)
{
    return ((s.end[0].kind & KxfltSEGend::kLinked) || (s.end[1].kind & KxfltSEGend::kLinked)) &&
           BothDiffer(s);
}

} // namespace

// The difference is relative to a, so the order of arguments matters: 1 against 2 gives 1, while 2
// against 1 gives 0.5.
float KxFltPtRelDiff(const float* a, const float* b) noexcept
{
    float worst = FLT_MIN;
    for (int k = 0; k < 3; ++k) {
        // Magnitudes below FLT_MIN count as zero. Two of them agree, and one against a larger
        // value is judged by the absolute difference, because dividing by a near-zero a[k] would
        // make any gap look huge.
        const float fa = std::fabs(a[k]), fb = std::fabs(b[k]);
        float d;
        if (fa < FLT_MIN && fb < FLT_MIN)
            d = FLT_MIN;
        else if (fa < FLT_MIN || fb < FLT_MIN)
            d = std::fabs(a[k] - b[k]);
        else
            d = std::fabs((a[k] - b[k]) / a[k]);
        worst = std::max(worst, d);
    }
    return worst;
}

int KxfltSEG::DuplicateOf(const KxfltSEG& a, const KxfltSEG& b) noexcept
{
    const bool same = SamePt(a.end[0], b.end[0], kSame) && SamePt(a.end[1], b.end[1], kSame);
    const bool opposite = SamePt(a.end[0], b.end[1], kSame) && SamePt(a.end[1], b.end[0], kSame);
    if (!same && !opposite)
        return 0;
    // The segment whose ends carry more information survives. A plain a goes first, then a plain
    // b; two stop ends beat the rest, and a linked end with differing B references decides what is
    // left, ties keeping a. For example, a with kinds 2 and 0 loses to b with kinds 4 and 0 if b's
    // B references differ.
    const uint8_t b0 = a.end[0].kind, b1 = a.end[1].kind, c0 = b.end[0].kind, c1 = b.end[1].kind;
    if (b0 == 0 && b1 == 0)
        return -1;
    if ((c0 == 0 && c1 == 0) || (b0 == KxfltSEGend::kStop && b1 == KxfltSEGend::kStop))
        return 1;
    if (c0 == KxfltSEGend::kStop && c1 == KxfltSEGend::kStop)
        return -1;
    return (HasLinkedEnd(a) || !HasLinkedEnd(b)) ? 1 : -1;
}

bool KxfltSEG::ChainStopP(int k) const noexcept
{
    const KxfltSEGend& a = end[k];
    const KxfltSEGend& o = end[1 - k];
    if (a.kind == 0)
        return false;
    if (a.kind & KxfltSEGend::kStop)
        return true;
    // Two linked ends that share a B reference let the chain run through the segment.
    if ((o.kind & KxfltSEGend::kLinked) && o.refB == a.refB)
        return false;
    if (!(o.kind & KxfltSEGend::kStop))
        return true;
    // Here the other end is a stop. The chain runs on only if a's pair holds that end's A
    // reference; a null B reference stops it.
    return !(a.refB != nullptr && (o.refA == a.refB->first || o.refA == a.refB->second));
}

int KxFindNextFltSeg(const KxfltSEGend& from, std::span<const KxfltSEG* const> remaining, int& nextEnd)
{
    std::vector<int> cands;
    int best = -1, bestEnd = 0;
    float bestDiff = 0.0f;
    for (int i = 0; i < static_cast<int>(remaining.size()); ++i) {
        const KxfltSEG& s = *remaining[static_cast<size_t>(i)];
        bool listed = false;
        for (int k = 0; k < 2; ++k) {
            const float d = KxFltPtRelDiff(from.pt, s.end[k].pt);
            if (!(d < kContinue))
                continue;
            if (!listed) {
                cands.push_back(i);
                listed = true;
            }
            // The strict comparison keeps the earlier segment, and end 0 before end 1, when
            // distances tie.
            if (best < 0 || d < bestDiff) {
                best = i;
                bestEnd = k;
                bestDiff = d;
            }
        }
    }
    if (best < 0)
        return -1;
    // A zero-length candidate, the last one listed, is taken ahead of the closest segment, so its
    // end marks get a say in whether the chain stops.
    for (auto it = cands.rbegin(); it != cands.rend(); ++it) {
        const KxfltSEG& s = *remaining[static_cast<size_t>(*it)];
        if (!ZeroLength(s))
            continue;
        const int nearEnd =
            KxFltPtRelDiff(from.pt, s.end[0].pt) <= KxFltPtRelDiff(from.pt, s.end[1].pt) ? 0 : 1;
        const int farEnd = 1 - nearEnd;
        // The chain leaves by the far end, except when only that end is marked; then it goes on
        // from the unmarked near one.
        nextEnd = (!MarkedEnd(s, nearEnd) && MarkedEnd(s, farEnd)) ? nearEnd : farEnd;
        return *it;
    }
    nextEnd = 1 - bestEnd;
    return best;
}

namespace
{

// The segments whose ends lie near a point along one axis (the axis along which the ends spread
// most): a superset of those with an end within a relative 1e-6 of the point, listed in list order.
class NearSEGS
{
  public:
    explicit NearSEGS(std::span<const KxfltSEG* const> segs)
    {
        float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
        for (const KxfltSEG* s : segs)
            for (const KxfltSEGend& e : s->end)
                for (int k = 0; k < 3; ++k) {
                    lo[k] = std::min(lo[k], e.pt[k]);
                    hi[k] = std::max(hi[k], e.pt[k]);
                }
        // Widths are taken in double because the full float range would overflow a float. With no
        // segments the three widths are equal and axis 0 stays.
        for (int k = 1; k < 3; ++k)
            if (double(hi[k]) - lo[k] > double(hi[axis_]) - lo[axis_])
                axis_ = k;
        // An end with no coordinate there (not a number) meets nothing.
        for (size_t i = 0; i < segs.size(); ++i)
            for (const KxfltSEGend& e : segs[i]->end)
                if (!std::isnan(e.pt[axis_]))
                    keys_.push_back({e.pt[axis_], i});
        std::sort(keys_.begin(), keys_.end());
    }

    // The indices of the segments that may have an end coinciding with p (beyond 1e-6), ascending.
    void Near(const float* p, std::vector<size_t>& out) const
    {
        out.clear();
        const double x = p[axis_];
        if (std::isnan(x))
            return;
        // Coordinates coincide only within 1e-6 of the point's own size, or of 1 below it.
        const double w = 1.1e-6 * std::max(std::fabs(x), 1.0);
        // The factor 1.1 in w covers the rounding of x - w to float: at x = 100 it adds 1e-5, more
        // than half a float step there (about 4e-6).
        auto it = std::lower_bound(keys_.begin(), keys_.end(), KEY{float(x - w), 0});
        for (; it != keys_.end() && double(it->x) <= x + w; ++it)
            out.push_back(it->seg);
        // Keys come out in coordinate order, and a segment with both ends in the window comes out
        // twice; callers need list order without repeats.
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
    }

  private:
    struct KEY {
        float x;
        size_t seg;
        bool operator<(const KEY& o) const { return x < o.x || (x == o.x && seg < o.seg); }
    };
    int axis_ = 0;
    std::vector<KEY> keys_;
};

} // namespace

void KxChainFltSegs(std::span<const KxfltSEG> segs, std::vector<KxfltCHAIN>& out)
{
    std::vector<const KxfltSEG*> all;
    all.reserve(segs.size());
    for (const KxfltSEG& s : segs)
        all.push_back(&s);
    const NearSEGS near(all);
    std::vector<bool> alive(all.size(), true);
    std::vector<size_t> cands;
    // Duplicates, in list order: each segment against every later one, until one drops it.
    for (size_t i = 0; i < all.size(); ++i) {
        if (!alive[i])
            continue;
        // Looking around end 0 is enough, since a duplicate in either direction has one of its
        // ends there.
        near.Near(all[i]->end[0].pt, cands);
        for (size_t k : cands) {
            if (k <= i || !alive[k])
                continue;
            const int d = KxfltSEG::DuplicateOf(*all[i], *all[k]);
            if (d == 1) {
                alive[k] = false;
            } else if (d == -1) {
                alive[i] = false;
                break;
            }
        }
    }

    std::vector<const KxfltSEG*> found;
    auto walk = [&](KxfltCHAIN& chain, size_t s, int k) {
        for (;;) {
            chain.push_back(&all[s]->end[k]);
            if (all[s]->ChainStopP(k))
                return;
            // The remaining segments near the end, in list order.
            near.Near(all[s]->end[k].pt, cands);
            std::erase_if(cands, [&](size_t c) { return !alive[c]; });
            found.clear();
            for (size_t c : cands)
                found.push_back(all[c]);
            int nextEnd = 0;
            const int idx = KxFindNextFltSeg(all[s]->end[k], found, nextEnd);
            if (idx < 0)
                return;
            // Dead entries were erased from cands before found was filled, so both run in parallel
            // and idx is valid for either.
            s = cands[size_t(idx)];
            alive[s] = false;
            k = nextEnd;
        }
    };
    for (size_t first = 0; first < all.size(); ++first) {
        if (!alive[first])
            continue;
        alive[first] = false;
        KxfltCHAIN chain;
        walk(chain, first, 1);
        // The first walk runs outward from end 1, so it is reversed before the second adds end 0
        // and beyond: 1, 2, 3 becomes 3, 2, 1 and continues with 0.
        std::reverse(chain.begin(), chain.end());
        walk(chain, first, 0);
        // Each walk adds at least one point, so a size of 2 means nothing joined this segment. If
        // it has zero length its chain is emptied but still appended, so out can hold empty
        // chains.
        if (chain.size() == 2 && SamePt(*chain[0], *chain[1], kSame))
            chain.clear();
        out.push_back(std::move(chain));
    }
}
