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

float KxFltPtRelDiff(const float* a, const float* b) noexcept
{
    float worst = FLT_MIN;
    for (int k = 0; k < 3; ++k) {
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
    if ((o.kind & KxfltSEGend::kLinked) && o.refB == a.refB)
        return false;
    if (!(o.kind & KxfltSEGend::kStop))
        return true;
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
            if (best < 0 || d < bestDiff) {
                best = i;
                bestEnd = k;
                bestDiff = d;
            }
        }
    }
    if (best < 0)
        return -1;
    for (auto it = cands.rbegin(); it != cands.rend(); ++it) {
        const KxfltSEG& s = *remaining[static_cast<size_t>(*it)];
        if (!ZeroLength(s))
            continue;
        const int nearEnd =
            KxFltPtRelDiff(from.pt, s.end[0].pt) <= KxFltPtRelDiff(from.pt, s.end[1].pt) ? 0 : 1;
        const int farEnd = 1 - nearEnd;
        nextEnd = (!MarkedEnd(s, nearEnd) && MarkedEnd(s, farEnd)) ? nearEnd : farEnd;
        return *it;
    }
    nextEnd = 1 - bestEnd;
    return best;
}

void KxChainFltSegs(std::span<const KxfltSEG> segs, std::vector<KxfltCHAIN>& out)
{
    std::vector<const KxfltSEG*> rest;
    rest.reserve(segs.size());
    for (const KxfltSEG& s : segs)
        rest.push_back(&s);
    // Duplicates, in list order.
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == nullptr)
            continue;
        for (size_t k = i + 1; k < rest.size(); ++k) {
            if (rest[k] == nullptr)
                continue;
            const int d = KxfltSEG::DuplicateOf(*rest[i], *rest[k]);
            if (d == 1) {
                rest[k] = nullptr;
            } else if (d == -1) {
                rest[i] = nullptr;
                break;
            }
        }
    }
    std::erase(rest, nullptr);

    auto walk = [&](KxfltCHAIN& chain, const KxfltSEG* s, int k) {
        for (;;) {
            chain.push_back(&s->end[k]);
            if (s->ChainStopP(k))
                return;
            int nextEnd = 0;
            const int idx = KxFindNextFltSeg(s->end[k], rest, nextEnd);
            if (idx < 0)
                return;
            s = rest[static_cast<size_t>(idx)];
            rest.erase(rest.begin() + idx);
            k = nextEnd;
        }
    };
    while (!rest.empty()) {
        const KxfltSEG* s = rest.front();
        rest.erase(rest.begin());
        KxfltCHAIN chain;
        walk(chain, s, 1);
        std::reverse(chain.begin(), chain.end());
        walk(chain, s, 0);
        if (chain.size() == 2 && SamePt(*chain[0], *chain[1], kSame))
            chain.clear();
        out.push_back(std::move(chain));
    }
}
