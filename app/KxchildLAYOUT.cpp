/*
 * Works out where a dialog's children go at a new size. Each placement starts from the captured
 * rectangles, not from the previous placement, so rounding does not build up over repeated
 * resizes. Capture has to come first, since it clears the list; Add and then SetFlags follow. The
 * minimum size is found by trying placements at ever smaller sizes.
 */
#include "app/KxchildLAYOUT.h"

#include <cstddef>

namespace
{

int Scaled(int coordinate, int captured, int current)
{
    if (captured <= 0)
        return coordinate;
    // The product is formed in 64 bits so that it cannot overflow before the division: 15 captured
    // at 200 becomes 2250 / 200 = 11 at 150.
    return static_cast<int>(static_cast<int64_t>(coordinate) * current / captured);
}

bool OverlapP(const KxlayoutRECT& a, const KxlayoutRECT& b)
{
    // Strict comparisons let rectangles that merely share an edge count as apart.
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

} // namespace

void KxchildLAYOUTlist::Capture(int w, int h)
{
    records.clear();
    width = w;
    height = h;
}

void KxchildLAYOUTlist::Add(int id, const KxlayoutRECT& rect)
{
    records.push_back({rect, id, KxANCHOR_SCALE, KxANCHOR_SCALE});
}

bool KxchildLAYOUTlist::SetFlags(int id, int hFlags, int vFlags)
{
    // If an id was added twice, only its first record changes.
    for (KxchildLAYOUT& r : records)
        if (r.id == id) {
            r.hFlags = hFlags;
            r.vFlags = vFlags;
            return true;
        }
    return false;
}

std::pair<int, int> KxchildLAYOUTlist::Edges(int nearEdge, int farEdge, int captured, int current, int flags)
{
    const int grow = current - captured;
    switch (flags & 7) {
    case 1: {
        const int n = Scaled(nearEdge, captured, current);
        return {n, n + (farEdge - nearEdge)};
    }
    case 2:
        return {nearEdge, Scaled(farEdge, captured, current)};
    case 3:
        return {nearEdge, farEdge};
    case 4:
        // For edges 20 and 80 captured at 100, a current size of 150 gives 30 and 130.
        return {Scaled(nearEdge, captured, current), farEdge + grow};
    case 5:
        return {nearEdge + grow, farEdge + grow};
    case 6:
    case 7:
        return {nearEdge, farEdge + grow};
    default:
        return {Scaled(nearEdge, captured, current), Scaled(farEdge, captured, current)};
    }
}

std::vector<KxlayoutRECT> KxchildLAYOUTlist::Apply(int w, int h) const
{
    std::vector<KxlayoutRECT> placed;
    placed.reserve(records.size());
    for (const KxchildLAYOUT& r : records) {
        const auto [left, right] = Edges(r.rect.left, r.rect.right, width, w, r.hFlags);
        const auto [top, bottom] = Edges(r.rect.top, r.rect.bottom, height, h, r.vFlags);
        placed.push_back({left, top, right, bottom});
    }
    return placed;
}

bool KxchildLAYOUTlist::SoundAtP(int w, int h) const
{
    const std::vector<KxlayoutRECT> placed = Apply(w, h);
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const KxlayoutRECT& p = placed[i];
        const KxlayoutRECT& c = records[i].rect;
        // A child keeps a size it had and stays inside the edges it was inside.
        if ((c.Width() > 0 && p.Width() <= 0) || (c.Height() > 0 && p.Height() <= 0))
            return false;
        if ((c.left >= 0 && p.left < 0) || (c.top >= 0 && p.top < 0))
            return false;
        if ((c.right <= width && p.right > w) || (c.bottom <= height && p.bottom > h))
            return false;
        // Pairs that already overlapped at capture, such as a frame around other controls, are
        // exempt; otherwise no size would pass.
        for (std::size_t j = i + 1; j < placed.size(); ++j)
            if (!OverlapP(c, records[j].rect) && OverlapP(p, placed[j]))
                return false;
    }
    return true;
}

std::pair<int, int> KxchildLAYOUTlist::MinimumSize() const
{
    // From the captured size down until the first size that breaks the layout.
    int minW = width;
    // A child with flags 3 and its right edge at 80 stops the width at 80, because at 79 it would
    // stick out.
    while (minW > 1 && SoundAtP(minW - 1, height))
        --minW;
    int minH = height;
    while (minH > 1 && SoundAtP(width, minH - 1))
        --minH;
    return {minW, minH};
}
