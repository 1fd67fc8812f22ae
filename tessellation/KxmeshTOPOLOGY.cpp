/*
 * Builds edge and vertex sharing tables from a polygon mesh and answers lookups in them. Build
 * walks the mesh twice: the first walk makes the edge records and counts facet pairs per point,
 * which sizes one flat list, and the second writes the pairs there. GroupFans then joins each
 * point's pairs into fans in place, and running sums of the fan counts number the vertex slots.
 * The lookups depend on a finished Build, and a new Build discards the earlier records and ranges,
 * so pointers and spans taken before it must not be kept.
 */
#include "tessellation/KxmeshTOPOLOGY.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace
{

// Puts the smaller index in the high half, so both walking directions give one key: (7, 3) and (3,
// 7) both become 3 << 32 | 7.
uint64_t EdgeKey(int32_t a, int32_t b)
{
    const uint32_t lo = uint32_t(std::min(a, b));
    const uint32_t hi = uint32_t(std::max(a, b));
    return (uint64_t(lo) << 32) | hi;
}

// Finds the representative of a union-find set, pointing visited entries at their grandparents on
// the way so that later searches are shorter. A root is an entry that is its own parent.
int32_t Root(std::vector<int32_t>& parent, int32_t i)
{
    while (parent[size_t(i)] != i) {
        parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
        i = parent[size_t(i)];
    }
    return i;
}

} // namespace

KxmeshEDGErec& KxEdgeKeyMapFindOrAdd(KxmeshEDGEmap& map, int32_t a, int32_t b)
{
    return map.try_emplace(EdgeKey(a, b)).first->second;
}

// The ordinal advances only at a -1 that closes a non-empty group, so repeated -1 entries count
// for nothing. In 2, 5, -1, 7, -1 facet 7 gives 1.
int32_t KxCountFacetsInRange(std::span<const int32_t> range, int32_t facet)
{
    int32_t ordinal = 0;
    bool inGroup = false;
    for (int32_t e : range) {
        if (e == -1) {
            if (inGroup)
                ++ordinal;
            inGroup = false;
            continue;
        }
        if (e == facet)
            return ordinal;
        inGroup = true;
    }
    return -1;
}

int32_t KxVertexFanCount(std::span<const int32_t> range)
{
    int32_t n = 0;
    bool inGroup = false;
    for (int32_t e : range) {
        if (e == -1) {
            n += inGroup ? 1 : 0;
            inGroup = false;
        } else {
            inGroup = true;
        }
    }
    return n + (inGroup ? 1 : 0);
}

void KxmeshTOPOLOGY::Build(const KxidxFACETS& mesh)
{
    edges.clear();
    list.clear();
    const int32_t npts = mesh.PointCount();
    std::vector<int32_t> count(size_t(npts), 0);
    facets = 0;
    // 1: the edge records, and how many pairs each point will hold.
    KxidxEDGEwalk w;
    const double* e = nullptr;
    auto valid = [npts](int32_t p) { return p >= 0 && p < npts; };
    while (mesh.NextEdge(w, &e)) {
        const int32_t f = w.facet.ordinal;
        // Taken before the point check, so a facet whose edges are all skipped for bad point
        // numbers still counts.
        facets = std::max(facets, f + 1);
        if (!valid(w.from) || !valid(w.to))
            continue;
        KxmeshEDGErec& r = KxEdgeKeyMapFindOrAdd(edges, w.from, w.to);
        if (r.facet0 == -1) {
            r.facet0 = f;
        } else if (r.facet1 == -1) {
            r.facet1 = f;
            // The second facet completes the pair already counted for the first, so the counts
            // stay as they are. A third facet falls through and is counted, because it gets a pair
            // of its own.
            continue;
        }
        ++count[size_t(w.from)];
        if (w.to != w.from)
            ++count[size_t(w.to)];
    }
    // 2: each point's range, twice its pair count, all -1.
    start.assign(size_t(npts) + 1, 0);
    // Running sums with two entries a pair: counts 3 and 2 give starts 0, 6, 10.
    for (int32_t p = 0; p < npts; ++p)
        start[size_t(p) + 1] = start[size_t(p)] + 2 * count[size_t(p)];
    list.assign(size_t(start[size_t(npts)]), -1);
    fill.assign(size_t(npts), 0);
    // 3: the facet pairs of every point's edges.
    auto append = [this](int32_t p, int32_t a, int32_t b, bool once) {
        int32_t* r = list.data() + start[size_t(p)];
        const int32_t used = fill[size_t(p)];
        if (once)
            for (int32_t k = 0; k + 1 < used; k += 2)
                if ((r[k] == a && r[k + 1] == b) || (r[k] == b && r[k + 1] == a))
                    return;
        if (start[size_t(p)] + used + 2 > start[size_t(p) + 1])
            return;
        r[used] = a;
        r[used + 1] = b;
        fill[size_t(p)] = used + 2;
    };
    // The second walk must start afresh and meet the same edges as the first, since the ranges
    // were sized by it and the lookup below expects each record to exist.
    w = KxidxEDGEwalk();
    while (mesh.NextEdge(w, &e)) {
        const int32_t f = w.facet.ordinal;
        if (!valid(w.from) || !valid(w.to))
            continue;
        const KxmeshEDGErec& r = edges.at(EdgeKey(w.from, w.to));
        const bool member = r.facet0 == f || r.facet1 == f;
        for (int32_t p : {w.from, w.to}) {
            // Both facets of a record bring the same pair, so it is stored once. A facet in
            // neither slot is stored with -1, which keeps it at the point without joining it to
            // the others through this edge.
            if (member)
                append(p, r.facet0, r.facet1, true);
            else
                append(p, f, -1, false);
            // An edge from a point to itself was counted once, so it is appended once.
            if (w.to == w.from)
                break;
        }
    }
    // 4: the pairs of every point grouped into fans; one vertex slot a fan.
    slotBase.assign(size_t(npts) + 1, 0);
    std::vector<int32_t> fans(size_t(npts), 0);
    for (int32_t p = npts - 1; p >= 0; --p)
        fans[size_t(p)] = GroupFans(p);
    for (int32_t p = 0; p < npts; ++p)
        slotBase[size_t(p) + 1] = slotBase[size_t(p)] + fans[size_t(p)];
    slots = slotBase[size_t(npts)];
}

// Joins the facets of each two-sided pair by union-find over their positions in the sorted ids,
// then numbers the sets by first appearance. Pairs (4, 9), (2, -1), (6, 9) become 4, 6, 9, -1, 2,
// -1 and the result is 2.
int32_t KxmeshTOPOLOGY::GroupFans(int32_t point)
{
    int32_t* r = list.data() + start[size_t(point)];
    const int32_t used = fill[size_t(point)];
    // The pairs are copied because the fans are written over the same range.
    const std::vector<int32_t> pairs(r, r + used);
    std::fill(r, r + (start[size_t(point) + 1] - start[size_t(point)]), -1);
    // The facets of the point, and the union of the two facets of every pair.
    std::vector<int32_t> ids;
    for (int32_t f : pairs)
        if (f >= 0)
            ids.push_back(f);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    auto local = [&ids](int32_t f) {
        return int32_t(std::lower_bound(ids.begin(), ids.end(), f) - ids.begin());
    };
    std::vector<int32_t> parent(ids.size());
    std::iota(parent.begin(), parent.end(), 0);
    for (size_t k = 0; k + 1 < pairs.size(); k += 2)
        if (pairs[k] >= 0 && pairs[k + 1] >= 0) {
            const int32_t a = Root(parent, local(pairs[k])), b = Root(parent, local(pairs[k + 1]));
            if (a != b)
                parent[size_t(std::max(a, b))] = std::min(a, b);
        }
    // Fans in the order of their first pair, each facet list ascending.
    std::vector<int32_t> rank(ids.size(), -1);
    int32_t n = 0;
    for (size_t k = 0; k + 1 < pairs.size(); k += 2)
        if (pairs[k] >= 0) {
            const int32_t root = Root(parent, local(pairs[k]));
            if (rank[size_t(root)] < 0)
                rank[size_t(root)] = n++;
        }
    std::vector<std::pair<int32_t, int32_t>> order; // (fan, facet)
    order.reserve(ids.size());
    for (size_t i = 0; i < ids.size(); ++i)
        order.emplace_back(rank[size_t(Root(parent, int32_t(i)))], ids[i]);
    std::sort(order.begin(), order.end());
    int32_t out = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        r[out++] = order[i].second;
        if (i + 1 == order.size() || order[i + 1].first != order[i].first)
            r[out++] = -1;
    }
    // From here on fill counts fan entries with their closing -1, no longer pair entries, and Fans
    // relies on that for its length.
    fill[size_t(point)] = out;
    return n;
}

KxmeshEDGErec* KxmeshTOPOLOGY::Edge(int32_t a, int32_t b)
{
    auto it = edges.find(EdgeKey(a, b));
    return it == edges.end() ? nullptr : &it->second;
}

const KxmeshEDGErec* KxmeshTOPOLOGY::Edge(int32_t a, int32_t b) const
{
    auto it = edges.find(EdgeKey(a, b));
    return it == edges.end() ? nullptr : &it->second;
}

std::span<const int32_t> KxmeshTOPOLOGY::Fans(int32_t point) const
{
    if (point < 0 || size_t(point) >= fill.size())
        return {};
    return {list.data() + start[size_t(point)], size_t(fill[size_t(point)])};
}

int32_t KxmeshTOPOLOGY::FanCount(int32_t point) const
{
    if (point < 0 || size_t(point) >= fill.size())
        return 0;
    return slotBase[size_t(point) + 1] - slotBase[size_t(point)];
}

int32_t KxmeshTOPOLOGY::VertexSlot(int32_t point, int32_t facet) const
{
    // A point out of range yields an empty span and thus -1, so slotBase is read only for a valid
    // point.
    const int32_t fan = KxCountFacetsInRange(Fans(point), facet);
    return fan < 0 ? -1 : slotBase[size_t(point)] + fan;
}
