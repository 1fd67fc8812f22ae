// Open sides of a closed body's mesh mended (KxmeshMEND.h).
#include "tessellation/KxmeshMEND.h"

#include "tessellation/KxmeshCHECK.h"
#include "tessellation/KxtessEXPORTint.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace
{

// An open side, from the corner of one welded point to the next.
struct OPENside {
    uint32_t to = 0;
    const KxtessFACETpt* at = nullptr; // the record of the corner it goes to
};
using OPENfrom = std::unordered_multimap<uint32_t, OPENside>;

// Where p lies along the side from a to b (0 at a, 1 at b) and how far off it.
void Along(const double* a, const double* b, const double* p, double& t, double& off)
{
    t = kxtess::SegmentParam(p, a, b);
    off = kxtess::DistToSegment(p, a, b);
}

// A walk over open sides from `from` to `to`, every point on the way lying along the side from
// a to b (nearer a at each step, off the side's line by at most a quarter of its length), none of
// them `apex`: the points passed, from the b end, in out.
bool WalkAlong(const OPENfrom& open, uint32_t from, uint32_t to, uint32_t apex, const double* a,
               const double* b, double lastT, std::vector<std::pair<uint32_t, const KxtessFACETpt*>>& out,
               int& budget)
{
    const double length = std::hypot(b[0] - a[0], b[1] - a[1], b[2] - a[2]);
    const auto [lo, hi] = open.equal_range(from);
    for (auto it = lo; it != hi; ++it) {
        if (--budget < 0 || out.size() > 64)
            return false;
        const OPENside& s = it->second;
        if (s.to == to)
            return !out.empty();
        if (s.to == apex)
            continue;
        double t = 0.0, off = 0.0;
        Along(a, b, s.at->point, t, off);
        if (!(t > 1e-9 && t < lastT - 1e-12) || !(off <= 0.25 * length))
            continue;
        out.emplace_back(s.to, s.at);
        if (WalkAlong(open, s.to, to, apex, a, b, t, out, budget))
            return true;
        out.pop_back();
    }
    return false;
}

// A corner between a and b at p: its (u, v) and normal taken along the side.
KxtessFACETpt OnSide(const KxtessFACETpt& a, const KxtessFACETpt& b, const double* p)
{
    double t = 0.0, off = 0.0;
    Along(a.point, b.point, p, t, off);
    t = std::clamp(t, 0.0, 1.0);
    KxtessFACETpt r;
    std::copy_n(p, 3, r.point);
    for (int k = 0; k < 2; ++k)
        r.uv[k] = a.uv[k] + t * (b.uv[k] - a.uv[k]);
    double n[3], l = 0.0;
    for (int k = 0; k < 3; ++k) {
        n[k] = double(a.normal[k]) + t * (double(b.normal[k]) - double(a.normal[k]));
        l += n[k] * n[k];
    }
    l = std::sqrt(l);
    for (int k = 0; k < 3; ++k)
        r.normal[k] = l > 0.0 ? float(n[k] / l) : a.normal[k];
    return r;
}

} // namespace

size_t KxMendOpenSides(std::vector<std::vector<KxtessFACETpt>>& facets, KxmeshCLOSURE* found)
{
    KxmeshSIDES sides;
    size_t triangles = 0;
    for (const std::vector<KxtessFACETpt>& r : facets)
        triangles += r.size() / 3;
    sides.Reserve(triangles);
    for (const std::vector<KxtessFACETpt>& r : facets)
        for (size_t i = 0; i + 2 < r.size(); i += 3)
            sides.Add(r[i].point, r[i + 1].point, r[i + 2].point);
    const KxmeshCLOSURE first = sides.Tally();
    if (found)
        *found = first;
    if (first.open == 0)
        return 0;
    struct SIDE {
        size_t face = 0, first = 0;
        int k = 0;
        uint32_t id[3] = {0, 0, 0};
    };
    OPENfrom open;
    std::vector<SIDE> once;
    for (size_t f = 0; f < facets.size(); ++f) {
        const std::vector<KxtessFACETpt>& r = facets[f];
        for (size_t i = 0; i + 2 < r.size(); i += 3) {
            const uint32_t id[3] = {sides.FoundId(r[i].point), sides.FoundId(r[i + 1].point),
                                    sides.FoundId(r[i + 2].point)};
            if (id[0] == id[1] || id[1] == id[2] || id[2] == id[0])
                continue;
            for (int k = 0; k < 3; ++k)
                if (sides.Uses(id[k], id[(k + 1) % 3]) == 1) {
                    open.emplace(id[k], OPENside{id[(k + 1) % 3], &r[i + size_t((k + 1) % 3)]});
                    once.push_back({f, i, k, {id[0], id[1], id[2]}});
                }
        }
    }
    // The points each open side of a triangle is to be cut at, from its start.
    std::unordered_map<uint64_t, std::array<std::vector<KxtessFACETpt>, 3>> cuts;
    std::vector<std::vector<size_t>> cutTris(facets.size());
    std::unordered_set<uint64_t> taken; // the open sides walks went over
    for (const SIDE& s : once) {
        const KxtessFACETpt* r = &facets[s.face][s.first];
        const KxtessFACETpt& a = r[s.k];
        const KxtessFACETpt& b = r[(s.k + 1) % 3];
        std::vector<std::pair<uint32_t, const KxtessFACETpt*>> path;
        int budget = 256;
        const uint32_t from = s.id[(s.k + 1) % 3], to = s.id[s.k];
        if (!WalkAlong(open, from, to, s.id[(s.k + 2) % 3], a.point, b.point, 1.0, path, budget))
            continue;
        // A point the third corner already has a side to would give that side a third use.
        if (std::any_of(path.begin(), path.end(),
                        [&](const auto& p) { return sides.Uses(p.first, s.id[(s.k + 2) % 3]) != 0; }))
            continue;
        // Each open side of the walk closes against one side only.
        std::vector<uint64_t> walked;
        uint32_t at = from;
        for (const auto& [id, rec] : path) {
            walked.push_back((uint64_t(at) << 32) | id);
            at = id;
        }
        walked.push_back((uint64_t(at) << 32) | to);
        if (std::any_of(walked.begin(), walked.end(), [&](uint64_t w) { return taken.count(w) != 0; }))
            continue;
        taken.insert(walked.begin(), walked.end());
        const uint64_t key = (uint64_t(s.face) << 40) | s.first;
        auto [it, fresh] = cuts.try_emplace(key);
        if (fresh)
            cutTris[s.face].push_back(s.first);
        std::vector<KxtessFACETpt>& pts = it->second[size_t(s.k)];
        for (size_t j = path.size(); j-- > 0;)
            pts.push_back(OnSide(a, b, path[j].second->point));
    }
    size_t cut = 0;
    for (size_t f = 0; f < facets.size(); ++f) {
        if (cutTris[f].empty())
            continue;
        std::vector<KxtessFACETpt>& r = facets[f];
        std::vector<KxtessFACETpt> out;
        out.reserve(r.size() + 12 * cutTris[f].size());
        for (size_t i = 0; i + 2 < r.size(); i += 3) {
            const auto it = cuts.find((uint64_t(f) << 40) | i);
            if (it == cuts.end()) {
                out.insert(out.end(), r.begin() + ptrdiff_t(i), r.begin() + ptrdiff_t(i) + 3);
                continue;
            }
            ++cut;
            const auto& at = it->second;
            int sidesCut = 0, only = 0;
            for (int k = 0; k < 3; ++k)
                if (!at[size_t(k)].empty()) {
                    ++sidesCut;
                    only = k;
                }
            // The triangle's outline with the points on its sides.
            std::vector<KxtessFACETpt> ring;
            for (int k = 0; k < 3; ++k) {
                ring.push_back(r[i + size_t(k)]);
                ring.insert(ring.end(), at[size_t(k)].begin(), at[size_t(k)].end());
            }
            if (sidesCut == 1) {
                // A fan from the third corner over the side's points.
                const KxtessFACETpt& apex = r[i + size_t((only + 2) % 3)];
                std::vector<KxtessFACETpt> row{r[i + size_t(only)]};
                row.insert(row.end(), at[size_t(only)].begin(), at[size_t(only)].end());
                row.push_back(r[i + size_t((only + 1) % 3)]);
                for (size_t j = 0; j + 1 < row.size(); ++j) {
                    out.push_back(row[j]);
                    out.push_back(row[j + 1]);
                    out.push_back(apex);
                }
                continue;
            }
            // A fan round the middle of the triangle.
            KxtessFACETpt mid = r[i];
            mid.bdry = nullptr;
            for (int k = 0; k < 3; ++k) {
                mid.point[k] = (r[i].point[k] + r[i + 1].point[k] + r[i + 2].point[k]) / 3.0;
                mid.normal[k] = (r[i].normal[k] + r[i + 1].normal[k] + r[i + 2].normal[k]) / 3.0f;
            }
            for (int k = 0; k < 2; ++k)
                mid.uv[k] = (r[i].uv[k] + r[i + 1].uv[k] + r[i + 2].uv[k]) / 3.0;
            const float l = std::hypot(mid.normal[0], mid.normal[1], mid.normal[2]);
            if (l > 0.0f)
                for (float& x : mid.normal)
                    x /= l;
            for (size_t j = 0; j < ring.size(); ++j) {
                out.push_back(ring[j]);
                out.push_back(ring[(j + 1) % ring.size()]);
                out.push_back(mid);
            }
        }
        r = std::move(out);
    }
    return cut;
}
