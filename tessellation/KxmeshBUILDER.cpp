#include "tessellation/KxmeshBUILDER.h"

#include "foundation/Kxtolerances.h"
#include "geometry/KxgeomBSPLsrf.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>

namespace
{

constexpr double kTwoPi = 6.283185307179586;
constexpr double kConvexTurn = 1e-4;    // a corner turning left by less is not convex
constexpr double kDiagonalSlack = 1e-5; // side tests of a diagonal at its far end
constexpr double kMinSegment = 1e-9;    // shorter segments never cross
constexpr size_t kBruteForceEdges = 32; // crossing search without a grid up to this size
constexpr double kSplitGoal = 0.1;      // convex split: weighted quality above this x size
constexpr size_t kLongConvexRing = 48;  // convex rings above this size are halved first
constexpr double kGlancing = 1e-3;      // sides crossing at a smaller sine keep their ends
constexpr size_t kCuspPoints = 3;       // ... when the loop between them has no more points

struct Vec {
    double x, y;
};
inline Vec Sub(const KxmeshVERTEX& a, const KxmeshVERTEX& b) noexcept
{
    return {a.u - b.u, a.v - b.v};
}
inline double Cross(Vec a, Vec b) noexcept
{
    return a.x * b.y - a.y * b.x;
}
inline double Dot(Vec a, Vec b) noexcept
{
    return a.x * b.x + a.y * b.y;
}
inline double Len(Vec a) noexcept
{
    return std::sqrt(a.x * a.x + a.y * a.y);
}
inline Vec Unit(Vec a) noexcept
{
    const double l = Len(a);
    return l > 0.0 ? Vec{a.x / l, a.y / l} : Vec{0.0, 0.0};
}
// Angle between two directions, in [0, pi].
inline double AngleBetween(Vec a, Vec b) noexcept
{
    return std::atan2(std::fabs(Cross(a, b)), Dot(a, b));
}

// Proper crossing of segments p1 p2 and q1 q2: each segment's ends lie farther
// than tol from the other's line, on different sides. s: parameter on p.
bool ProperCrossing(const KxmeshVERTEX& p1, const KxmeshVERTEX& p2, const KxmeshVERTEX& q1,
                    const KxmeshVERTEX& q2, double tol, double& s) noexcept
{
    const Vec p = Sub(p2, p1), q = Sub(q2, q1);
    const double lp = Len(p), lq = Len(q);
    if (lp < kMinSegment || lq < kMinSegment)
        return false;
    const double d1 = Cross(p, Sub(q1, p1)), d2 = Cross(p, Sub(q2, p1));
    const double e1 = lp * tol;
    if (!((d1 > e1 && d2 < -e1) || (d1 < -e1 && d2 > e1)))
        return false;
    const double d3 = Cross(q, Sub(p1, q1)), d4 = Cross(q, Sub(p2, q1));
    const double e2 = lq * tol;
    if (!((d3 > e2 && d4 < -e2) || (d3 < -e2 && d4 > e2)))
        return false;
    s = d3 / (d3 - d4);
    return true;
}

// Point x lies on the open segment a b (farther than tol from both ends, within tol of the segment).
bool InsideSegmentP(const KxmeshVERTEX& x, const KxmeshVERTEX& a, const KxmeshVERTEX& b, double tol) noexcept
{
    const Vec d = Sub(b, a), w = Sub(x, a);
    const double l = Len(d);
    if (l < kMinSegment)
        return false;
    if (std::fabs(Cross(d, w)) > l * tol)
        return false;
    const double t = Dot(d, w);
    return t > l * tol && t < l * l - l * tol;
}

struct Box {
    double u0, v0, u1, v1;
};
inline Box SegBox(const KxmeshVERTEX& a, const KxmeshVERTEX& b) noexcept
{
    return {std::min(a.u, b.u), std::min(a.v, b.v), std::max(a.u, b.u), std::max(a.v, b.v)};
}
inline bool Overlap(const Box& a, const Box& b, double tol) noexcept
{
    return a.u0 <= b.u1 + tol && b.u0 <= a.u1 + tol && a.v0 <= b.v1 + tol && b.v0 <= a.v1 + tol;
}

} // namespace

// ---------------------------------------------------------------------------
// Ring reader.

bool KxmeshRINGiter::NextRing() noexcept
{
    ++ring_;
    item_ = 0;
    if (ring_ < static_cast<int32_t>(builder_.convex_.size()))
        return true;
    ring_ = static_cast<int32_t>(builder_.convex_.size());
    return false;
}

const KxmeshVERTEX* KxmeshRINGiter::NextItem() noexcept
{
    if (ring_ < 0 || ring_ >= static_cast<int32_t>(builder_.convex_.size()))
        return nullptr;
    const auto& ring = builder_.convex_[static_cast<size_t>(ring_)];
    if (item_ >= ring.size())
        return nullptr;
    return &builder_.verts_[static_cast<size_t>(ring[item_++])];
}

// ---------------------------------------------------------------------------
// Input.

void KxmeshBUILDER::Reset() noexcept
{
    verts_.clear();
    simple_.clear();
    convex_.clear();
    coincide_ = KxGetTolerances().ComputationalAccuracy;
}

bool KxmeshBUILDER::SameSpotP(const KxmeshVERTEX& a, const KxmeshVERTEX& b) const noexcept
{
    const double du = a.u - b.u, dv = a.v - b.v, d2 = du * du + dv * dv;
    const double c2 = coincide_ * coincide_;
    if (d2 < c2)
        return true;
    return a.source && a.source == b.source && d2 < 10.0 * c2;
}

void KxmeshBUILDER::AddPoint(double u, double v, const void* source, bool vertexPoint)
{
    if (!std::isfinite(u) || !std::isfinite(v))
        throw std::invalid_argument("polygon point is not finite");
    if (verts_.empty())
        coincide_ = KxGetTolerances().ComputationalAccuracy;
    const KxmeshVERTEX p{u, v, source, vertexPoint};
    if (!verts_.empty() && SameSpotP(verts_.back(), p)) {
        if (!verts_.back().vertexPoint && vertexPoint)
            verts_.back() = p;
        return;
    }
    verts_.push_back(p);
}

// ---------------------------------------------------------------------------
// Ring helpers.

double KxmeshBUILDER::Area2(const std::vector<int32_t>& ring) const noexcept
{
    if (ring.size() < 3)
        return 0.0;
    const KxmeshVERTEX& o = verts_[static_cast<size_t>(ring[0])];
    double a = 0.0;
    for (size_t i = 1; i + 1 < ring.size(); ++i)
        a += Cross(Sub(verts_[static_cast<size_t>(ring[i])], o),
                   Sub(verts_[static_cast<size_t>(ring[i + 1])], o));
    return a;
}

bool KxmeshBUILDER::ConvexP(const std::vector<int32_t>& ring) const noexcept
{
    const size_t k = ring.size();
    for (size_t i = 0; i < k; ++i) {
        const KxmeshVERTEX& a = verts_[static_cast<size_t>(ring[(i + k - 1) % k])];
        const KxmeshVERTEX& b = verts_[static_cast<size_t>(ring[i])];
        const KxmeshVERTEX& c = verts_[static_cast<size_t>(ring[(i + 1) % k])];
        if (Cross(Unit(Sub(b, a)), Unit(Sub(c, b))) < kConvexTurn)
            return false;
    }
    return true;
}

// Drops points that coincide with their predecessor and the tips of spikes
// (the boundary running out and straight back), also across the ring's start.
void KxmeshBUILDER::RemoveSpikes(std::vector<int32_t>& ring) const
{
    auto spike = [&](int32_t a, int32_t b, int32_t c) {
        const Vec d1 = Unit(Sub(verts_[static_cast<size_t>(b)], verts_[static_cast<size_t>(a)]));
        const Vec d2 = Unit(Sub(verts_[static_cast<size_t>(c)], verts_[static_cast<size_t>(b)]));
        return Dot(d1, d2) < 0.0 && std::fabs(Cross(d1, d2)) < 1e-9;
    };
    auto same = [&](int32_t a, int32_t b) {
        return SameSpotP(verts_[static_cast<size_t>(a)], verts_[static_cast<size_t>(b)]);
    };
    std::vector<int32_t> out;
    out.reserve(ring.size());
    for (int32_t id : ring) {
        out.push_back(id);
        for (;;) {
            const size_t n = out.size();
            if (n >= 2 && same(out[n - 2], out[n - 1])) {
                if (verts_[static_cast<size_t>(out[n - 1])].vertexPoint &&
                    !verts_[static_cast<size_t>(out[n - 2])].vertexPoint)
                    out[n - 2] = out[n - 1];
                out.pop_back();
            } else if (n >= 3 && spike(out[n - 3], out[n - 2], out[n - 1])) {
                out.erase(out.end() - 2);
            } else {
                break;
            }
        }
    }
    // Across the start.
    bool changed = true;
    while (changed && out.size() >= 3) {
        changed = false;
        const size_t n = out.size();
        if (same(out[n - 1], out[0])) {
            out.pop_back();
            changed = true;
        } else if (spike(out[n - 2], out[n - 1], out[0])) {
            out.pop_back();
            changed = true;
        } else if (spike(out[n - 1], out[0], out[1])) {
            out.erase(out.begin());
            changed = true;
        }
    }
    if (out.size() < 3)
        out.clear();
    ring.swap(out);
}

// The first side (in ring order) that crosses another side properly, with the
// other side and the crossing's parameter on the first. Large rings are searched
// through a grid of cells over the ring's box.
bool KxmeshBUILDER::FindSideCrossing(const std::vector<int32_t>& ring, size_t& iOut, size_t& jOut,
                                     double& sOut) const
{
    const size_t n = ring.size();
    if (n < 4)
        return false;
    auto P = [&](size_t k) -> const KxmeshVERTEX& { return verts_[static_cast<size_t>(ring[k % n])]; };
    auto adjacent = [&](size_t a, size_t b) { return a == b || (a + 1) % n == b || (b + 1) % n == a; };
    auto test = [&](size_t i, size_t j) {
        if (adjacent(i, j) || !Overlap(SegBox(P(i), P(i + 1)), SegBox(P(j), P(j + 1)), 0.0))
            return false;
        double s = 0.0;
        if (!ProperCrossing(P(i), P(i + 1), P(j), P(j + 1), coincide_, s))
            return false;
        iOut = i;
        jOut = j;
        sOut = s;
        return true;
    };

    if (n <= kBruteForceEdges) {
        for (size_t i = 0; i < n; ++i)
            for (size_t j = i + 2; j < n; ++j)
                if (test(i, j))
                    return true;
        return false;
    }

    // Grid of about n cells; sides whose box covers many cells are tested against all.
    Box all = SegBox(P(0), P(1));
    for (size_t i = 1; i < n; ++i) {
        const KxmeshVERTEX& p = P(i);
        all = {std::min(all.u0, p.u), std::min(all.v0, p.v), std::max(all.u1, p.u), std::max(all.v1, p.v)};
    }
    const size_t side = static_cast<size_t>(std::ceil(std::sqrt(static_cast<double>(n))));
    const double cu = std::max((all.u1 - all.u0) / static_cast<double>(side), 1e-300);
    const double cv = std::max((all.v1 - all.v0) / static_cast<double>(side), 1e-300);
    auto cellU = [&](double u) {
        return std::min(side - 1, static_cast<size_t>(std::max(0.0, (u - all.u0) / cu)));
    };
    auto cellV = [&](double v) {
        return std::min(side - 1, static_cast<size_t>(std::max(0.0, (v - all.v0) / cv)));
    };
    std::vector<std::vector<uint32_t>> cells(side * side);
    std::vector<uint32_t> wide;
    std::vector<std::array<size_t, 4>> range(n);
    for (size_t i = 0; i < n; ++i) {
        const Box b = SegBox(P(i), P(i + 1));
        range[i] = {cellU(b.u0), cellV(b.v0), cellU(b.u1), cellV(b.v1)};
        const size_t count = (range[i][2] - range[i][0] + 1) * (range[i][3] - range[i][1] + 1);
        if (count > 4 * side) {
            wide.push_back(static_cast<uint32_t>(i));
            continue;
        }
        for (size_t y = range[i][1]; y <= range[i][3]; ++y)
            for (size_t x = range[i][0]; x <= range[i][2]; ++x)
                cells[y * side + x].push_back(static_cast<uint32_t>(i));
    }
    std::vector<bool> isWide(n, false);
    for (uint32_t w : wide)
        isWide[w] = true;
    for (size_t i = 0; i < n; ++i) {
        if (isWide[i]) {
            for (size_t j = 0; j < n; ++j)
                if (test(std::min(i, j), std::max(i, j)))
                    return true;
            continue;
        }
        for (uint32_t w : wide)
            if (test(std::min<size_t>(i, w), std::max<size_t>(i, w)))
                return true;
        for (size_t y = range[i][1]; y <= range[i][3]; ++y)
            for (size_t x = range[i][0]; x <= range[i][2]; ++x)
                for (uint32_t j : cells[y * side + x])
                    if (j != i && test(std::min<size_t>(i, j), std::max<size_t>(i, j)))
                        return true;
    }
    return false;
}

// Two points of the ring at one spot where the boundary passes through itself
// (the sides at the second point lie on both sides of the boundary at the
// first). A ring that only touches itself there (a slit to a hole) is left alone.
bool KxmeshBUILDER::FindPointCrossing(const std::vector<int32_t>& ring, size_t& iOut, size_t& jOut) const
{
    const size_t n = ring.size();
    if (n < 4)
        return false;
    auto P = [&](size_t k) -> const KxmeshVERTEX& { return verts_[static_cast<size_t>(ring[k % n])]; };
    std::vector<size_t> order(n);
    for (size_t k = 0; k < n; ++k)
        order[k] = k;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return P(a).u < P(b).u; });
    // Angle of x from `from`, counter-clockwise, in [0, 2 pi).
    auto angle = [](Vec from, Vec x) {
        double a = std::atan2(Cross(from, x), Dot(from, x));
        return a < 0.0 ? a + kTwoPi : a;
    };
    constexpr double kEps = 1e-9;
    for (size_t x = 0; x < n; ++x)
        for (size_t y = x + 1; y < n && P(order[y]).u - P(order[x]).u < coincide_ * 4.0; ++y) {
            size_t i = order[x], j = order[y];
            if (i > j)
                std::swap(i, j);
            if (j - i < 2 || (i == 0 && j == n - 1) || !SameSpotP(P(i), P(j)))
                continue;
            const Vec out = Unit(Sub(P(i + 1), P(i))), in = Unit(Sub(P(i + n - 1), P(i)));
            const double wedge = angle(out, in);
            const double a = angle(out, Unit(Sub(P(j + n - 1), P(j))));
            const double b = angle(out, Unit(Sub(P(j + 1), P(j))));
            auto strictlyIn = [&](double t) { return t > kEps && t < wedge - kEps; };
            auto strictlyOut = [&](double t) { return t > wedge + kEps && t < kTwoPi - kEps; };
            if ((strictlyIn(a) && strictlyOut(b)) || (strictlyOut(a) && strictlyIn(b))) {
                iOut = i;
                jOut = j;
                return true;
            }
        }
    return false;
}

// Whether sides i and j of the ring (crossing each other) run nearly along one line and come
// from the loop's own points: the sine of their angle below kGlancing.
bool KxmeshBUILDER::GlancingP(const std::vector<int32_t>& ring, size_t i, size_t j) const noexcept
{
    const size_t n = ring.size();
    const KxmeshVERTEX* e[4] = {
        &verts_[static_cast<size_t>(ring[i])], &verts_[static_cast<size_t>(ring[(i + 1) % n])],
        &verts_[static_cast<size_t>(ring[j])], &verts_[static_cast<size_t>(ring[(j + 1) % n])]};
    for (const KxmeshVERTEX* x : e)
        if (!x->source)
            return false;
    return std::fabs(Cross(Unit(Sub(*e[1], *e[0])), Unit(Sub(*e[3], *e[2])))) < kGlancing;
}

// Splits a ring at its crossings until no side crosses another; the pieces go
// to the simple rings. Pieces that run clockwise are turned round.
void KxmeshBUILDER::ResolveCrossings(std::vector<int32_t> first)
{
    std::vector<std::vector<int32_t>> work;
    work.push_back(std::move(first));
    bool split = false;
    while (!work.empty()) {
        std::vector<int32_t> r = std::move(work.back());
        work.pop_back();
        if (split)
            RemoveSpikes(r);
        if (r.size() < 3)
            continue;
        size_t i = 0, j = 0;
        double s = 0.0;
        const size_t n = r.size();
        std::vector<int32_t> p1, p2;
        if (FindPointCrossing(r, i, j)) {
            // Split at the shared spot: each piece keeps one of the two points.
            p1.assign(r.begin() + static_cast<ptrdiff_t>(i), r.begin() + static_cast<ptrdiff_t>(j));
            p2.assign(r.begin() + static_cast<ptrdiff_t>(j), r.end());
            p2.insert(p2.end(), r.begin(), r.begin() + static_cast<ptrdiff_t>(i));
        } else if (!FindSideCrossing(r, i, j, s)) {
            simple_.push_back({std::move(r), {}, {}});
            continue;
        } else if (!makePoints_ || (std::min(j - i, n - (j - i)) <= kCuspPoints && GlancingP(r, i, j))) {
            // Sides a b (at i) and c d (at j) cross: the rings b .. c and d .. a, closed by the
            // sides c b and a d, and between them the quad a b c d cut by the diagonal whose
            // triangles turn least against the ring. A point where they cross would lie on both
            // sides, and the neighbours that share them would not have it. Besides the mode that
            // makes no points, this is the way for two sides that cross at a glancing angle next
            // to the point where they meet (two boundaries that touch at a vertex and part slowly,
            // mapped a hair across each other).
            const int32_t a = r[i], b = r[(i + 1) % n], c = r[j], d = r[(j + 1) % n];
            for (size_t k = i + 1; k <= j; ++k)
                p1.push_back(r[k]);
            for (size_t k = j + 1; k < n + i + 1; ++k)
                p2.push_back(r[k % n]);
            const std::vector<int32_t> acTri[2] = {{a, b, c}, {a, c, d}}, bdTri[2] = {{a, b, d}, {b, c, d}};
            const bool ac =
                std::min(Area2(acTri[0]), Area2(acTri[1])) >= std::min(Area2(bdTri[0]), Area2(bdTri[1]));
            for (const std::vector<int32_t>& t : ac ? acTri : bdTri)
                convex_.push_back(t);
        } else {
            const KxmeshVERTEX& a = verts_[static_cast<size_t>(r[i])];
            const KxmeshVERTEX& b = verts_[static_cast<size_t>(r[(i + 1) % n])];
            const KxmeshVERTEX x{a.u + s * (b.u - a.u), a.v + s * (b.v - a.v), nullptr, false};
            const auto xi = static_cast<int32_t>(verts_.size());
            verts_.push_back(x);
            p1.push_back(xi);
            p2.push_back(xi);
            for (size_t k = i + 1; k <= j; ++k)
                p1.push_back(r[k]);
            for (size_t k = j + 1; k < n + i + 1; ++k)
                p2.push_back(r[k % n]);
        }
        split = true;
        for (auto* p : {&p1, &p2}) {
            if (p->size() < 3)
                continue;
            if (Area2(*p) < 0.0)
                std::reverse(p->begin(), p->end());
            work.push_back(std::move(*p));
        }
    }
}

// The sides of one ring being cut, filed in a grid of cells, so that the sides
// near a diagonal are found without walking the ring.
struct KxmeshBUILDER::SideGrid {
    double u0 = 0.0, v0 = 0.0; // the lower corner of the ring's box
    size_t side = 1;
    double cu = 1.0, cv = 1.0;
    std::vector<std::vector<uint32_t>> cells;
    std::vector<std::pair<int32_t, int32_t>> sides; // vertex numbers
    mutable std::vector<uint32_t> seen;             // query stamp per side
    mutable std::vector<uint32_t> cellSeen;         // query stamp per cell
    mutable uint32_t stamp = 0;

    SideGrid(const std::vector<KxmeshVERTEX>& verts, const std::vector<int32_t>& ring)
    {
        const KxmeshVERTEX& p0 = verts[static_cast<size_t>(ring[0])];
        Box box = {p0.u, p0.v, p0.u, p0.v};
        for (int32_t i : ring) {
            const KxmeshVERTEX& p = verts[static_cast<size_t>(i)];
            box = {std::min(box.u0, p.u), std::min(box.v0, p.v), std::max(box.u1, p.u),
                   std::max(box.v1, p.v)};
        }
        side = std::max<size_t>(1, static_cast<size_t>(std::sqrt(static_cast<double>(ring.size()))));
        u0 = box.u0;
        v0 = box.v0;
        cu = std::max((box.u1 - box.u0) / static_cast<double>(side), 1e-300);
        cv = std::max((box.v1 - box.v0) / static_cast<double>(side), 1e-300);
        cells.resize(side * side);
        cellSeen.assign(side * side, 0);
        for (size_t i = 0; i < ring.size(); ++i)
            Add(verts, ring[i], ring[(i + 1) % ring.size()]);
    }
    size_t CellU(double u) const
    {
        return std::min(side - 1, static_cast<size_t>(std::max(0.0, (u - u0) / cu)));
    }
    size_t CellV(double v) const
    {
        return std::min(side - 1, static_cast<size_t>(std::max(0.0, (v - v0) / cv)));
    }
    // Calls f(cell) for the cells along the segment (each once), in steps of half a cell.
    template <class F> void Walk(const KxmeshVERTEX& a, const KxmeshVERTEX& b, F&& f) const
    {
        ++stamp;
        const double du = (b.u - a.u) / cu, dv = (b.v - a.v) / cv;
        const size_t steps = 1 + static_cast<size_t>(2.0 * std::max(std::fabs(du), std::fabs(dv)));
        for (size_t k = 0; k <= steps; ++k) {
            const double t = static_cast<double>(k) / static_cast<double>(steps);
            const size_t c = CellV(a.v + t * (b.v - a.v)) * side + CellU(a.u + t * (b.u - a.u));
            if (cellSeen[c] != stamp) {
                cellSeen[c] = stamp;
                f(c);
            }
        }
    }
    void Add(const std::vector<KxmeshVERTEX>& verts, int32_t p, int32_t q)
    {
        const auto id = static_cast<uint32_t>(sides.size());
        sides.emplace_back(p, q);
        seen.push_back(0);
        Walk(verts[static_cast<size_t>(p)], verts[static_cast<size_t>(q)],
             [&](size_t c) { cells[c].push_back(id); });
    }
    // Calls f(side) for every side filed in a cell next to the segment's cells;
    // stops and answers false when f does.
    template <class F> bool Each(const KxmeshVERTEX& a, const KxmeshVERTEX& b, F&& f) const
    {
        std::vector<size_t> near;
        Walk(a, b, [&](size_t c) { near.push_back(c); });
        const uint32_t query = stamp;
        for (size_t c : near) {
            const size_t cx = c % side, cy = c / side;
            for (size_t y = cy > 0 ? cy - 1 : 0; y <= std::min(side - 1, cy + 1); ++y)
                for (size_t x = cx > 0 ? cx - 1 : 0; x <= std::min(side - 1, cx + 1); ++x)
                    for (uint32_t id : cells[y * side + x]) {
                        if (seen[id] == query)
                            continue;
                        seen[id] = query;
                        if (!f(sides[id]))
                            return false;
                    }
        }
        return true;
    }
};

// The diagonal A B neither crosses the side Q1 Q2, nor passes through one of its
// ends, nor ends inside it, nor runs along it.
bool KxmeshBUILDER::ClearOfSideP(const KxmeshVERTEX& A, const KxmeshVERTEX& B, const KxmeshVERTEX& Q1,
                                 const KxmeshVERTEX& Q2) const noexcept
{
    const double tol = coincide_;
    if (!Overlap(SegBox(A, B), SegBox(Q1, Q2), tol))
        return true;
    double s = 0.0;
    if (ProperCrossing(A, B, Q1, Q2, tol, s))
        return false;
    if (InsideSegmentP(Q1, A, B, tol) || InsideSegmentP(Q2, A, B, tol) || InsideSegmentP(A, Q1, Q2, tol) ||
        InsideSegmentP(B, Q1, Q2, tol))
        return false;
    return !((SameSpotP(Q1, A) && SameSpotP(Q2, B)) || (SameSpotP(Q1, B) && SameSpotP(Q2, A)));
}

// A diagonal between ring positions a and b lies inside the ring: it crosses no
// side, passes through no other point (the far ends of the sides at its own ends
// included) and runs along no side. With a grid, the
// sides of the piece that are not diagonals are found among the sides of the
// whole ring near the diagonal (a diagonal inside the piece meets no side of
// the ring that lies outside the piece either); the piece's diagonals are few.
bool KxmeshBUILDER::VisibleP(const Ring& r, size_t a, size_t b, const SideGrid* grid) const
{
    const size_t n = r.idx.size();
    const int32_t ia = r.idx[a], ib = r.idx[b];
    const KxmeshVERTEX& A = verts_[static_cast<size_t>(ia)];
    const KxmeshVERTEX& B = verts_[static_cast<size_t>(ib)];
    // A side that ends at A or B meets the diagonal there; it is in the way only when its other
    // end lies on the diagonal (the diagonal runs along it over a boundary point, which the piece
    // between them would lose with its area).
    auto clearOfEndSide = [&](int32_t q1, int32_t q2) {
        const int32_t other = q1 == ia || q1 == ib ? q2 : q1;
        return other == ia || other == ib ||
               !InsideSegmentP(verts_[static_cast<size_t>(other)], A, B, coincide_);
    };
    // Side q of the piece (q -> q + 1).
    auto clearOfPieceSide = [&](size_t q) {
        const size_t q2 = (q + 1) % n;
        if (q == a || q == b || q2 == a || q2 == b)
            return clearOfEndSide(r.idx[q], r.idx[q2]);
        return ClearOfSideP(A, B, verts_[static_cast<size_t>(r.idx[q])],
                            verts_[static_cast<size_t>(r.idx[q2])]);
    };
    if (grid) {
        for (size_t q : r.diagonals)
            if (!clearOfPieceSide(q))
                return false;
        return grid->Each(A, B, [&](std::pair<int32_t, int32_t> sd) {
            if (sd.first == ia || sd.first == ib || sd.second == ia || sd.second == ib)
                return clearOfEndSide(sd.first, sd.second);
            return ClearOfSideP(A, B, verts_[static_cast<size_t>(sd.first)],
                                verts_[static_cast<size_t>(sd.second)]);
        });
    }
    for (size_t q = 0; q < n; ++q)
        if (!clearOfPieceSide(q))
            return false;
    return true;
}

namespace
{

// The angle ratio of a diagonal from the 3D points of its corner a, its end b
// and a's neighbours.
double DiagAngleRatio3(const double* a, const double* b, const double* next, const double* prev)
{
    double t[3], n[3], p[3];
    for (int k = 0; k < 3; ++k) {
        t[k] = b[k] - a[k];
        n[k] = next[k] - a[k];
        p[k] = prev[k] - a[k];
    }
    auto angle = [](const double* x, const double* y) {
        const double c[3] = {x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
        return std::atan2(std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]),
                          x[0] * y[0] + x[1] * y[1] + x[2] * y[2]);
    };
    auto zero = [](const double* x) { return x[0] == 0.0 && x[1] == 0.0 && x[2] == 0.0; };
    if (zero(t) || zero(n) || zero(p))
        return 1.0;
    const double an = angle(t, n), ap = angle(t, p);
    const double hi = std::max(an, ap);
    const double r = hi > 0.0 ? 1.0 - std::min(an, ap) / hi : 1.0;
    return std::isfinite(r) ? r : 1.0;
}

void SurfacePoint(const KxgeomBSPLsrf& srf, const KxmeshVERTEX& v, double* out)
{
    const double uv[2] = {v.u, v.v};
    srf.EvalDerivsUV(uv, 0, out, nullptr, false);
}

} // namespace

double KxDiagAngleRatio(const KxgeomBSPLsrf& srf, const KxmeshVERTEX& a, const KxmeshVERTEX& b,
                        const KxmeshVERTEX& next, const KxmeshVERTEX& prev)
{
    double pa[3], pb[3], pn[3], pp[3];
    SurfacePoint(srf, a, pa);
    SurfacePoint(srf, b, pb);
    SurfacePoint(srf, next, pn);
    SurfacePoint(srf, prev, pp);
    return DiagAngleRatio3(pa, pb, pn, pp);
}

// Cuts a simple counter-clockwise ring into convex rings by diagonals from its
// reflex corners.
void KxmeshBUILDER::Decompose(Ring first)
{
    std::vector<Ring> stack;
    std::unique_ptr<SideGrid> grid;
    if (first.idx.size() > kBruteForceEdges)
        grid = std::make_unique<SideGrid>(verts_, first.idx);
    first.flagged.assign(first.idx.size(), 0);
    stack.push_back(std::move(first));
    struct Candidate {
        size_t at;
        double score;
    };
    std::vector<Candidate> cands;
    while (!stack.empty()) {
        Ring d = std::move(stack.back());
        stack.pop_back();
        const size_t k = d.idx.size();
        if (k < 3 || Area2(d.idx) <= 0.0)
            continue; // nothing enclosed (or clockwise)
        if (k == 3) {
            convex_.push_back(std::move(d.idx));
            continue;
        }
        auto P = [&](size_t i) -> const KxmeshVERTEX& { return verts_[static_cast<size_t>(d.idx[i % k])]; };

        // First reflex corner.
        size_t a = k;
        Vec e{}, f{};
        double turn = 0.0;
        for (size_t i = 0; i < k; ++i) {
            if (d.flagged[i])
                continue;
            const Vec ei = Unit(Sub(P(i), P(i + k - 1))), fi = Unit(Sub(P(i + 1), P(i)));
            const double t = Cross(ei, fi);
            if (t < -kConvexTurn || (t < kConvexTurn && Dot(ei, fi) < 0.0)) {
                a = i;
                e = ei;
                f = fi;
                turn = t;
                break;
            }
        }
        if (a == k) {
            convex_.push_back(std::move(d.idx));
            continue;
        }

        const KxmeshVERTEX& A = P(a);
        double inner = std::atan2(turn, -Dot(e, f));
        if (inner < 0.0)
            inner += kTwoPi;
        cands.clear();
        size_t chosen = k;
        // On a surface the diagonals are scored in 3D from the corner's points.
        double pa[3], pn[3], pp[3];
        if (srf_) {
            SurfacePoint(*srf_, A, pa);
            SurfacePoint(*srf_, P(a + 1), pn);
            SurfacePoint(*srf_, P(a + k - 1), pp);
        }
        for (size_t step = 2; step + 1 < k && chosen == k; ++step) {
            const size_t bi = (a + step) % k;
            const KxmeshVERTEX& B = P(bi);
            if (SameSpotP(A, B))
                continue;
            const Vec t = Unit(Sub(B, A));
            // Arrives inside the corner at B.
            const Vec m = Unit(Sub(B, P(bi + k - 1))), nb = Unit(Sub(P(bi + 1), B));
            const double cm = Cross(t, m), cn = Cross(t, nb);
            const bool convexB = Cross(m, nb) >= kDiagonalSlack;
            if (!((cm > -kDiagonalSlack && cn > -kDiagonalSlack) ||
                  (!convexB && (cm >= -kDiagonalSlack || cn >= -kDiagonalSlack))))
                continue;
            // Leaves inside the corner at A.
            const double ce = Cross(e, t), cf = Cross(f, t);
            if (ce < coincide_ && cf < coincide_)
                continue;
            double b = std::atan2(cf, Dot(f, t));
            if (b < 0.0)
                b += kTwoPi;
            const bool strictly = ce >= coincide_ && cf >= coincide_;
            double s = 0.0, ratio = 0.0;
            if (srf_) {
                double pb[3];
                SurfacePoint(*srf_, B, pb);
                s = ratio = DiagAngleRatio3(pa, pb, pn, pp);
            } else {
                s = std::fabs(inner - 2.0 * b);
                ratio = inner > 0.0 ? s / inner : s;
            }
            if (strictly && ratio < 0.3) {
                if (VisibleP(d, a, bi, grid.get()))
                    chosen = bi;
                continue;
            }
            cands.push_back({bi, s});
        }
        if (chosen == k) {
            std::sort(cands.begin(), cands.end(),
                      [](const Candidate& x, const Candidate& y) { return x.score < y.score; });
            for (const Candidate& c : cands)
                if (VisibleP(d, a, c.at, grid.get())) {
                    chosen = c.at;
                    break;
                }
        }
        if (chosen == k) {
            d.flagged[a] = 1; // not tried again
            stack.push_back(std::move(d));
            continue;
        }
        // Insert the diagonal a - chosen: two rings sharing it.
        Ring r1, r2;
        for (size_t i = a;; i = (i + 1) % k) {
            r1.idx.push_back(d.idx[i]);
            r1.flagged.push_back(i == a || i == chosen ? 0 : d.flagged[i]);
            if (i == chosen)
                break;
        }
        for (size_t i = chosen;; i = (i + 1) % k) {
            r2.idx.push_back(d.idx[i]);
            r2.flagged.push_back(i == a || i == chosen ? 0 : d.flagged[i]);
            if (i == a)
                break;
        }
        // Diagonal sides: position i of d (side i -> i + 1) lies in r1 when it
        // runs between a and chosen; the new diagonal is the last side of both.
        const size_t len1 = (chosen + k - a) % k;
        for (size_t q : d.diagonals) {
            const size_t from1 = (q + k - a) % k;
            if (from1 < len1)
                r1.diagonals.push_back(from1);
            else
                r2.diagonals.push_back((q + k - chosen) % k);
        }
        r1.diagonals.push_back(r1.idx.size() - 1);
        r2.diagonals.push_back(r2.idx.size() - 1);
        stack.push_back(std::move(r1));
        stack.push_back(std::move(r2));
    }
}

// Cuts ears off a ring that is not convex after all: each ear a corner that turns left with no
// other point of the ring inside. False when no ear could be cut (the ring is left as it stands).
bool KxmeshBUILDER::CutEars(const std::vector<int32_t>& ring, std::vector<std::vector<int32_t>>& pieces) const
{
    std::vector<int32_t> rest = ring;
    bool cut = true, anyCut = false;
    while (rest.size() > 3 && cut) {
        cut = false;
        const size_t m = rest.size();
        for (size_t i = 0; i < m; ++i) {
            const KxmeshVERTEX& a = verts_[static_cast<size_t>(rest[(i + m - 1) % m])];
            const KxmeshVERTEX& b = verts_[static_cast<size_t>(rest[i])];
            const KxmeshVERTEX& c = verts_[static_cast<size_t>(rest[(i + 1) % m])];
            if (Cross(Sub(b, a), Sub(c, b)) <= 0.0)
                continue;
            bool empty = true;
            for (size_t j = 0; j < m && empty; ++j) {
                const KxmeshVERTEX& q = verts_[static_cast<size_t>(rest[j])];
                if (j == i || j == (i + 1) % m || j == (i + m - 1) % m || SameSpotP(q, a) ||
                    SameSpotP(q, b) || SameSpotP(q, c))
                    continue;
                empty = !(Cross(Sub(b, a), Sub(q, a)) >= 0.0 && Cross(Sub(c, b), Sub(q, b)) >= 0.0 &&
                          Cross(Sub(a, c), Sub(q, c)) >= 0.0);
            }
            if (!empty)
                continue;
            pieces.push_back({rest[(i + m - 1) % m], rest[i], rest[(i + 1) % m]});
            rest.erase(rest.begin() + static_cast<ptrdiff_t>(i));
            cut = anyCut = true;
            break;
        }
    }
    if (!anyCut)
        return false; // left as it stands
    if (Area2(rest) > 0.0)
        pieces.push_back(std::move(rest));
    return true;
}

// Splits a convex ring by well-shaped diagonals. The quality of a diagonal end
// is a sqrt(a) / A with a, A the smaller and larger angle it makes with the two
// sides there; a diagonal's weight is the product at both ends times the
// number of sides on its shorter side.
bool KxmeshBUILDER::SplitRing(const std::vector<int32_t>& ring, std::vector<std::vector<int32_t>>& pieces,
                              std::vector<double>& units) const
{
    const size_t k = ring.size();
    if (k <= 3)
        return false;
    auto P = [&](size_t i) -> const KxmeshVERTEX& { return verts_[static_cast<size_t>(ring[i % k])]; };

    // A ring that is not convex after all (a corner without a usable diagonal):
    // cut off ears instead of fanning over the corner.
    bool reflex = false;
    for (size_t i = 0; i < k && !reflex; ++i)
        reflex = Cross(Sub(P(i), P(i + k - 1)), Sub(P(i + 1), P(i))) < 0.0 &&
                 Cross(Unit(Sub(P(i), P(i + k - 1))), Unit(Sub(P(i + 1), P(i)))) < -kConvexTurn;
    if (reflex)
        return CutEars(ring, pieces);

    // The unit sides out of each corner, forwards and back, taken once for the ring's many
    // diagonals.
    // Then, for a ring short enough, the weight of each diagonal (-1 until found): the search
    // below meets a diagonal from both its ends, and its weight is the same both ways.
    const bool memo = k <= kLongConvexRing;
    units.resize(4 * k);
    if (memo)
        units.resize(4 * k + k * k, -1.0);
    for (size_t i = 0; i < k; ++i) {
        const Vec o = Unit(Sub(P(i + 1), P(i))), b = Unit(Sub(P(i + k - 1), P(i)));
        units[4 * i] = o.x;
        units[4 * i + 1] = o.y;
        units[4 * i + 2] = b.x;
        units[4 * i + 3] = b.y;
    }
    auto out = [&units](size_t i) { return Vec{units[4 * i], units[4 * i + 1]}; };
    auto back = [&units](size_t i) { return Vec{units[4 * i + 2], units[4 * i + 3]}; };
    auto endQuality = [&](size_t g, Vec t) {
        const double x = AngleBetween(t, out(g)), y = AngleBetween(t, back(g));
        const double lo = std::min(x, y), hi = std::max(x, y);
        return hi < 1e-5 ? 0.0 : lo * std::sqrt(lo) / hi;
    };
    auto weight = [&](size_t g, size_t D, size_t steps) {
        const Vec t = Sub(P(D), P(g));
        if (Len(t) < kMinSegment)
            return 0.0;
        const Vec u = Unit(t);
        // Both qualities are finite and not negative: one end of none makes the weight none.
        const double atG = endQuality(g, u);
        if (atG == 0.0)
            return 0.0;
        return atG * endQuality(D, Vec{-u.x, -u.y}) * static_cast<double>(steps);
    };
    auto piece = [&](size_t from, size_t to) {
        std::vector<int32_t> p;
        p.reserve((to + k - from) % k + 2);
        for (size_t i = from;; i = (i + 1) % k) {
            p.push_back(ring[i]);
            if (i == to)
                break;
        }
        return p;
    };

    // The best diagonal seen so far, and the split there.
    double best = 0.0;
    size_t bestG = k, bestD = k;
    auto consider = [&](size_t g, size_t D, size_t steps) {
        double w = 0.0;
        if (memo) {
            double& known = units[4 * k + std::min(g, D) * k + std::max(g, D)];
            if (known == -1.0)
                known = weight(g, D, steps);
            w = known;
        } else {
            w = weight(g, D, steps);
        }
        if (w > best) {
            best = w;
            bestG = g;
            bestD = D;
        }
        return w;
    };
    auto splitAtBest = [&] {
        if (bestG == k)
            return false;
        pieces.push_back(piece(bestG, bestD));
        pieces.push_back(piece(bestD, bestG));
        return true;
    };

    // A long ring is halved first: the best of a few diagonals that cut it about
    // in half (a full search over all pairs would cost k squared per split).
    if (k > kLongConvexRing) {
        const size_t stepD = std::max<size_t>(1, k / 64);
        for (size_t gi = 0; gi < 8; ++gi)
            for (int j = -8; j <= 8; ++j) {
                const size_t offset = k / 2 + static_cast<size_t>(j + 8) * stepD - 8 * stepD;
                consider(gi * k / 8, (gi * k / 8 + offset) % k, std::min(offset, k - offset));
            }
        if (splitAtBest())
            return true;
    }

    const double goal = kSplitGoal * static_cast<double>(k);
    for (size_t g = 0; g < k; ++g) {
        size_t d1 = k, d2 = k;
        for (size_t step = 2; step + 1 < k; ++step) {
            const size_t D = (g + step) % k;
            if (consider(g, D, std::min(step, k - step)) > goal) {
                if (d1 == k)
                    d1 = D;
                d2 = D;
            } else if (d1 != k) {
                break;
            }
        }
        if (d1 == k)
            continue;
        pieces.push_back(piece(g, d1));
        if (d2 != d1) {
            std::vector<int32_t> mid = piece(d1, d2);
            mid.push_back(ring[g]);
            pieces.push_back(std::move(mid));
            pieces.push_back(piece(d2, g));
        } else {
            pieces.push_back(piece(d1, g));
        }
        return true;
    }
    return splitAtBest();
}

// Turns a convex ring round to start at the point whose fan has the largest
// smallest triangle: a point off the line of near-collinear runs.
void KxmeshBUILDER::FanFromBestApex(std::vector<int32_t>& ring) const
{
    const size_t k = ring.size();
    auto P = [&](size_t i) -> const KxmeshVERTEX& { return verts_[static_cast<size_t>(ring[i % k])]; };
    size_t best = 0;
    double bestMin = -std::numeric_limits<double>::infinity();
    for (size_t s = 0; s < k; ++s) {
        double lo = std::numeric_limits<double>::infinity();
        for (size_t j = 1; j + 1 < k; ++j)
            lo = std::min(lo, Cross(Sub(P(s + j), P(s)), Sub(P(s + j + 1), P(s))));
        if (lo > bestMin) {
            bestMin = lo;
            best = s;
        }
    }
    std::rotate(ring.begin(), ring.begin() + static_cast<ptrdiff_t>(best), ring.end());
}

void KxmeshBUILDER::SplitConvexRings()
{
    std::vector<std::vector<int32_t>> pieces;
    std::vector<double> units;
    for (size_t i = 0; i < convex_.size();) {
        if (convex_[i].size() <= 3) {
            ++i;
            continue;
        }
        pieces.clear();
        if (!SplitRing(convex_[i], pieces, units)) {
            ++i;
            continue;
        }
        // A split that leaves a piece without area (a diagonal running along
        // boundary points that lie a hair off its line) would lose those
        // points with the piece: the ring stays whole and fans over them.
        const bool lossless = std::all_of(pieces.begin(), pieces.end(), [&](const std::vector<int32_t>& p) {
            return p.size() >= 3 && Area2(p) > 0.0;
        });
        if (!lossless) {
            FanFromBestApex(convex_[i]);
            ++i;
            continue;
        }
        convex_[i] = std::move(pieces[0]);
        for (size_t p = 1; p < pieces.size(); ++p)
            convex_.push_back(std::move(pieces[p]));
        // examine ring i again
    }
}

// ---------------------------------------------------------------------------

void KxmeshBUILDER::Triangulate()
{
    simple_.clear();
    convex_.clear();
    if (verts_.size() < 3)
        return;
    std::vector<int32_t> ring(verts_.size());
    for (size_t i = 0; i < ring.size(); ++i)
        ring[i] = static_cast<int32_t>(i);
    RemoveSpikes(ring);
    if (ring.size() < 3)
        return;
    if (ConvexP(ring) && Area2(ring) > 0.0)
        convex_.push_back(std::move(ring));
    else {
        ResolveCrossings(std::move(ring));
        std::vector<Ring> simple = std::move(simple_);
        simple_.clear();
        for (Ring& r : simple)
            Decompose(std::move(r));
    }
    SplitConvexRings();
}
