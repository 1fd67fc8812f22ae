#include "tessellation/KxtessFACEmesh.h"

#include "foundation/Kxtolerances.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxsrfPROJECT.h"
#include "tessellation/KxtessEXPORTint.h"
#include "tessellation/KxtessLOG.h"

#include <unordered_map>

namespace kxtess
{

FaceMESH::FaceMESH(const KxgeomBSPLsrf& srf, double minGap)
    : srf_(srf), minGap_(minGap > 0.0 && std::isfinite(minGap) ? minGap : 0.0)
{
    SecondDerivBounds();
    // The polygons of refined triangles are cut by diagonals chosen by their shape on the surface.
    builder_.SetSurface(&srf_);
}

int32_t FaceMESH::AddVertex(const double* uv, const KxdispBDRYpt* bdry, bool vertexPoint)
{
    V x;
    x.uv[0] = uv[0];
    x.uv[1] = uv[1];
    x.bdry = bdry;
    x.vertexPoint = vertexPoint;
    if (bdry) {
        // A boundary point where the surface collapses (a pole).
        double d[9];
        srf_.EvalDerivsUV(uv, 1, d, nullptr, false);
        const double su = std::hypot(d[3], d[4], d[5]), sv = std::hypot(d[6], d[7], d[8]);
        x.pole = std::min(su, sv) <= 1e-9 * std::max(su, sv);
        if (x.pole)
            x.poleDir = su <= sv ? 0 : 1;
    }
    Eval(x);
    return Push(x);
}

void FaceMESH::AddTriangle(int32_t a, int32_t b, int32_t c)
{
    tv_.insert(tv_.end(), {a, b, c});
    nb_.insert(nb_.end(), {-1, -1, -1});
    if (trackUses_)
        UseSides(Count() - 1, true);
}

void FaceMESH::Link()
{
    std::unordered_map<uint64_t, int32_t> half;
    auto key = [](int32_t a, int32_t b) { return (uint64_t(uint32_t(a)) << 32) | uint32_t(b); };
    for (int32_t t = 0; t < Count(); ++t)
        for (int k = 0; k < 3; ++k) {
            const int32_t a = tv_[size_t(3 * t + k)], b = tv_[size_t(3 * t + (k + 1) % 3)];
            const auto it = half.find(key(b, a));
            if (it != half.end()) {
                nb_[size_t(3 * t + k)] = it->second / 3;
                nb_[size_t(it->second)] = t;
                half.erase(it);
            } else {
                half.emplace(key(a, b), 3 * t + k);
            }
        }
    // The scale of the parameter plane: the surface's speeds in the middle of the face.
    double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
    for (const V& x : v_)
        for (int i = 0; i < 2; ++i) {
            lo[i] = std::min(lo[i], x.uv[i]);
            hi[i] = std::max(hi[i], x.uv[i]);
        }
    if (!v_.empty()) {
        const double mid[2] = {0.5 * (lo[0] + hi[0]), 0.5 * (lo[1] + hi[1])};
        double d[9];
        srf_.EvalDerivsUV(mid, 1, d, nullptr, false);
        const double su = std::hypot(d[3], d[4], d[5]), sv = std::hypot(d[6], d[7], d[8]);
        scale_[0] = su > 0.0 && std::isfinite(su) ? su : 1.0;
        scale_[1] = sv > 0.0 && std::isfinite(sv) ? sv : 1.0;
    }
}

void FaceMESH::FitBoundaryUv(double chord, Kxtolerances& tol)
{
    if (!(chord > 0.0) || !std::isfinite(chord))
        return;
    const double near = kStrayFraction * chord;
    // The triangles round each boundary point that strays.
    std::vector<int32_t> slot(v_.size(), -1);
    std::vector<std::vector<int32_t>> round;
    for (size_t i = 0; i < v_.size(); ++i)
        if (v_[i].bdry && !v_[i].pole && v_[i].off > near) {
            slot[i] = int32_t(round.size());
            round.emplace_back();
        }
    if (round.empty())
        return;
    for (int32_t t = 0; t < Count(); ++t)
        for (int k = 0; k < 3; ++k)
            if (const int32_t s = slot[size_t(tv_[size_t(3 * t + k)])]; s >= 0)
                round[size_t(s)].push_back(t);
    for (size_t i = 0; i < v_.size(); ++i) {
        if (slot[i] < 0)
            continue;
        V& x = v_[i];
        double uv[2] = {x.uv[0], x.uv[1]}, foot[3], dist = x.off;
        if (KxProjectPtToSrfFrom(srf_, x.p, uv, foot, dist, tol) != 0 || !std::isfinite(dist) ||
            !std::isfinite(uv[0] + uv[1]))
            continue;
        // A point whose (u, v) strays farther than its foot lies off the surface by no more
        // than the foot's distance.
        x.gap = std::min(x.off, dist);
        if (dist > near)
            continue;
        // A step about as long as the stray on the surface: not a jump to
        // another sheet or across a closed surface's seam.
        double d[9];
        srf_.EvalDerivsUV(x.uv, 1, d, nullptr, false);
        const double step = std::hypot((uv[0] - x.uv[0]) * std::hypot(d[3], d[4], d[5]),
                                       (uv[1] - x.uv[1]) * std::hypot(d[6], d[7], d[8]));
        if (!(step <= 2.0 * x.off + chord))
            continue;
        const double old[2] = {x.uv[0], x.uv[1]};
        std::vector<double> before;
        for (const int32_t t : round[size_t(slot[i])])
            before.push_back(Orient(tv_[size_t(3 * t)], tv_[size_t(3 * t + 1)], tv_[size_t(3 * t + 2)]));
        std::copy_n(uv, 2, x.uv);
        bool turned = false;
        for (size_t m = 0; m < before.size() && !turned; ++m) {
            const int32_t t = round[size_t(slot[i])][m];
            const double now = Orient(tv_[size_t(3 * t)], tv_[size_t(3 * t + 1)], tv_[size_t(3 * t + 2)]);
            turned = before[m] > 0.0 ? !(now > 0.0) : now < before[m];
        }
        if (turned) {
            std::copy_n(old, 2, x.uv);
            continue;
        }
        Eval(x);
    }
}

void FaceMESH::FlipSlivers()
{
    for (int pass = 0; pass < 2; ++pass)
        for (int32_t t = 0; t < Count(); ++t) {
            if (CollapsedP(t))
                continue;
            const double qt = Quality(tv_[size_t(3 * t)], tv_[size_t(3 * t + 1)], tv_[size_t(3 * t + 2)]);
            if (qt >= kSliverQuality)
                continue;
            for (int k = 0; k < 3; ++k) {
                const int32_t u = nb_[size_t(3 * t + k)];
                if (u < 0 || CollapsedP(u))
                    continue;
                const int32_t a = tv_[size_t(3 * t + k)], b = tv_[size_t(3 * t + (k + 1) % 3)],
                              c = tv_[size_t(3 * t + (k + 2) % 3)];
                int m = -1;
                for (int x = 0; x < 3; ++x)
                    if (tv_[size_t(3 * u + x)] == b && tv_[size_t(3 * u + (x + 1) % 3)] == a)
                        m = x;
                if (m < 0)
                    continue;
                const int32_t d = tv_[size_t(3 * u + (m + 2) % 3)];
                if (Orient(a, d, c) <= 0.0 || Orient(d, b, c) <= 0.0)
                    continue;
                const double qu = Quality(tv_[size_t(3 * u)], tv_[size_t(3 * u + 1)], tv_[size_t(3 * u + 2)]);
                if (std::min(Quality(a, d, c), Quality(d, b, c)) <= std::min(qt, qu))
                    continue;
                // A pair of thin triangles along a bend (cells long across a curved
                // stretch and narrow the other way) gets a fatter pair by the flip
                // only because the new ones stand across the bend: their corners lie
                // along one curve of the surface, and they bridge its chord instead
                // of following the surface. Such a flip is refused.
                if (std::min(Facing(a, d, c), Facing(d, b, c)) <
                    std::min({Facing(a, b, c), Facing(b, a, d), kFlipFacing}))
                    continue;
                const int32_t nbc = nb_[size_t(3 * t + (k + 1) % 3)], nca = nb_[size_t(3 * t + (k + 2) % 3)];
                const int32_t nad = nb_[size_t(3 * u + (m + 1) % 3)], ndb = nb_[size_t(3 * u + (m + 2) % 3)];
                SetTri(t, {a, d, c}, {nad, u, nca});
                SetTri(u, {d, b, c}, {ndb, nbc, t});
                Relink(nad, u, t);
                Relink(nbc, t, u);
                break;
            }
        }
}

void FaceMESH::Refine(const KxtessACCURACY& acc, bool planar, double paramRange, KxtessLOG& log)
{
    if (acc.chord <= 0.0 || planar)
        return;
    const double a = acc.chord;
    const double c = acc.angle > 0.0 ? std::cos(acc.angle) : -1.0;
    std::vector<int32_t> active;
    // The points of every side tested so far (a side's points depend on its
    // two ends only, so a side found fine stays fine in later rounds).
    FlatMAP<SidePTS> sidePts;
    // Room for a face that doubles its triangles; the tables grow when it
    // takes more. Larger rooms cost more to clear and touch than they save.
    const size_t grow = 2;
    sidePts.Reserve(size_t(Count()) * grow);
    std::vector<int32_t> pool, pts, crowders;
    FlatMAP<std::array<int32_t, 3>>& uses = uses_;
    // The triangles on each side, kept up to date as triangles are cut.
    uses.Clear();
    uses.Reserve(size_t(Count()) * grow);
    for (int32_t t = 0; t < Count(); ++t)
        UseSides(t, true);
    trackUses_ = true;
    SplitFlatTriangles(paramRange);
    active.resize(size_t(Count()));
    std::iota(active.begin(), active.end(), 0);
    // Flat triangles left back to back along one side, whose middle is off.
    SplitFlatOffMiddle(active, paramRange, a);
    tv_.reserve(tv_.size() * grow);
    v_.reserve(v_.size() * grow);
    cellNext_.reserve(v_.capacity());
    // Per round and triangle: 0 untested, 1 left as it is, 2 to refine,
    // 3 to refine but not to split at its centroid.
    std::vector<uint8_t> shape;
    // Per round and triangle: 0 untested, 1 its middle on the surface, 2 off it; and the
    // same per side from a pole.
    std::vector<uint8_t> centroidOff;
    FlatMAP<uint8_t> poleSideOff;
    for (int depth = 0; !active.empty() && Count() < kMaxTriangles; ++depth) {
        shape.assign(size_t(Count()), 0);
        auto shapeOf = [&](int32_t t) {
            uint8_t& x = shape[size_t(t)];
            if (x == 0) {
                bool noSplit = false;
                x = !ShapeOkP(t, paramRange, noSplit) ? 1 : noSplit ? 3 : 2;
            }
            return x;
        };
        std::vector<uint64_t> split; // the sides that got points this round
        // The sides whose points were all crowded out, with the vertices that did.
        std::vector<std::pair<uint64_t, std::vector<int32_t>>> crowded;
        FlatMAP<uint8_t> crowdedSeen;
        std::vector<int32_t> centroid;
        // Within a round no triangle changes: whether a triangle's middle, or a side from a
        // pole that two triangles share, is off the surface is found once.
        centroidOff.assign(size_t(Count()), 0);
        auto centroidOffOf = [&](int32_t t) {
            uint8_t& x = centroidOff[size_t(t)];
            if (x == 0)
                x = CentroidOffP(t, a) ? 2 : 1;
            return x == 2;
        };
        poleSideOff.Clear();
        auto poleSideOffOf = [&](uint64_t key, int32_t p, int32_t q) {
            bool fresh = false;
            uint8_t& x = poleSideOff.Emplace(key, uint8_t(0), fresh);
            if (fresh)
                x = SideOffP(std::min(p, q), std::max(p, q), a, -1.0) ? 2 : 1;
            return x == 2;
        };
        bool more = false;
        for (int32_t t : active) {
            if (CollapsedP(t))
                continue;
            const uint8_t sh = shapeOf(t);
            if (sh == 1)
                continue;
            bool any = false;
            for (int k = 0; k < 3; ++k) {
                const int32_t p = tv_[size_t(3 * t + k)], q = tv_[size_t(3 * t + (k + 1) % 3)];
                const uint64_t key = SideKey(p, q);
                // Sides on the boundary keep the edge's points, and so do the
                // sides of a triangle too flat to cut. A side from a pole is
                // cut for a triangle that leaves the surface, or where it
                // leaves the surface along the meridian of its other end: it
                // runs across the pole's fan in (u, v), so its points in
                // (u, v) stray from its chord where the fan lies on the surface.
                const std::array<int32_t, 3>& u = *uses.Find(key);
                if (u[0] != 2 || (v_[size_t(p)].pole && v_[size_t(q)].pole))
                    continue;
                if ((v_[size_t(p)].pole || v_[size_t(q)].pole) && !centroidOffOf(t) &&
                    !poleSideOffOf(key, p, q))
                    continue;
                if (shapeOf(u[1] == t ? u[2] : u[1]) == 1)
                    continue;
                const SidePTS* known = sidePts.Find(key);
                if (!known) {
                    pts.clear();
                    crowders.clear();
                    if (depth < kMaxDepth)
                        SidePoints(std::min(p, q), std::max(p, q), a, c, pts, &crowders);
                    else if (SideOffP(std::min(p, q), std::max(p, q), a, c))
                        more = true;
                    if (pts.empty() && !crowders.empty()) {
                        // Not fine: every point it wanted lies at one already
                        // there. Filed once per round, shared after the round.
                        bool fresh = false;
                        crowdedSeen.Emplace(key, uint8_t(1), fresh);
                        if (fresh)
                            crowded.emplace_back(key, crowders);
                        continue;
                    }
                    bool fresh = false;
                    known = &sidePts.Emplace(key, SidePTS{int32_t(pool.size()), int32_t(pts.size())}, fresh);
                    pool.insert(pool.end(), pts.begin(), pts.end());
                    if (!pts.empty())
                        split.push_back(key);
                }
                any = any || known->count > 0;
            }
            // A triangle with two corners at a pole has collapsed there.
            const bool atPole = int(v_[size_t(tv_[size_t(3 * t)])].pole) +
                                    int(v_[size_t(tv_[size_t(3 * t + 1)])].pole) +
                                    int(v_[size_t(tv_[size_t(3 * t + 2)])].pole) >
                                1;
            if (!any && sh != 3 && !atPole && centroidOffOf(t)) {
                if (depth < kMaxDepth)
                    centroid.push_back(t);
                else
                    more = true;
            }
        }
        for (const auto& [key, by] : crowded)
            if (!sidePts.Find(key))
                ShareCrowders(key, by, sidePts, pool, split);
        if (more)
            log.DepthWarning();
        std::vector<int32_t> next;
        CutRound(split, centroid, sidePts, pool, next);
        // The cuts leave a triangle flat where a corner of it lies on its
        // longest side: the shape rules pass it over, and the side it shares
        // with its neighbour with it, yet that side bends away from its chord
        // as much as the middle does. Where its middle is off it is cut again
        // with its neighbour, and the pieces are tested in the next round.
        if (depth < kMaxDepth)
            SplitFlatOffMiddle(next, paramRange, a);
        active = std::move(next);
    }
    trackUses_ = false;
}

void FaceMESH::CutRound(const std::vector<uint64_t>& split, const std::vector<int32_t>& centroid,
                        const FlatMAP<SidePTS>& sidePts, const std::vector<int32_t>& pool,
                        std::vector<int32_t>& next)
{
    // Every triangle (refined or not) with points on a side takes them.
    const int32_t before = Count();
    std::vector<uint8_t> rebuilt(size_t(before), 0);
    std::vector<int32_t> cut;
    for (const uint64_t key : split) {
        const std::array<int32_t, 3>& u = *uses_.Find(key);
        for (int m = 0; m < std::min(u[0], 2); ++m)
            if (!rebuilt[size_t(u[size_t(1 + m)])]) {
                rebuilt[size_t(u[size_t(1 + m)])] = 1;
                cut.push_back(u[size_t(1 + m)]);
            }
    }
    std::sort(cut.begin(), cut.end());
    for (const int32_t t : cut)
        Rebuild(t, sidePts, pool, next);
    for (int32_t t : centroid)
        if (!rebuilt[size_t(t)])
            SplitAtCentroid(t, next);
}

void FaceMESH::SplitFlatOffMiddle(std::vector<int32_t>& tris, double paramRange, double a)
{
    std::vector<int32_t> flat;
    for (const int32_t t : tris) {
        int k = 0;
        if (CollapsedP(t) || !FlatP(t, paramRange, k))
            continue;
        // Its middle, or its longest side (which the middle corner leaves
        // bending away where it lies near the side's middle).
        const int32_t x = tv_[size_t(3 * t + k)], y = tv_[size_t(3 * t + (k + 1) % 3)];
        if (CentroidOffP(t, a) || SideOffP(std::min(x, y), std::max(x, y), a, -1.0))
            flat.push_back(t);
    }
    if (flat.empty())
        return;
    SplitFlatTriangles(paramRange, &flat, &tris);
    std::sort(tris.begin(), tris.end());
    tris.erase(std::unique(tris.begin(), tris.end()), tris.end());
}

void FaceMESH::Emit(bool reversed, std::vector<KxtessFACETpt>& out) const
{
    out.reserve(out.size() + 3 * size_t(Count()));
    for (int32_t t = 0; t < Count(); ++t) {
        const V* c[3] = {&v_[size_t(tv_[size_t(3 * t)])], &v_[size_t(tv_[size_t(3 * t + 1)])],
                         &v_[size_t(tv_[size_t(3 * t + 2)])]};
        // Two corners at one point (a pole, a collapsed side), or so near that the
        // single-precision files keep them as one: no triangle. Kept, such a
        // sliver would be written with one side twice, over its neighbours' sides.
        if (SamePlaceP(*c[0], *c[1]) || SamePlaceP(*c[1], *c[2]) || SamePlaceP(*c[2], *c[0]) ||
            OnePointWrittenP(*c[0], *c[1]) || OnePointWrittenP(*c[1], *c[2]) ||
            OnePointWrittenP(*c[2], *c[0]))
            continue;
        // The facet's own normal in the surface's sense (counter-clockwise in (u, v)).
        double fn[3];
        {
            double ab[3], ac[3];
            for (int i = 0; i < 3; ++i) {
                ab[i] = c[1]->p[i] - c[0]->p[i];
                ac[i] = c[2]->p[i] - c[0]->p[i];
            }
            fn[0] = ab[1] * ac[2] - ab[2] * ac[1];
            fn[1] = ab[2] * ac[0] - ab[0] * ac[2];
            fn[2] = ab[0] * ac[1] - ab[1] * ac[0];
        }
        const double mid[2] = {(c[0]->uv[0] + c[1]->uv[0] + c[2]->uv[0]) / 3.0,
                               (c[0]->uv[1] + c[1]->uv[1] + c[2]->uv[1]) / 3.0};
        if (reversed)
            std::swap(c[1], c[2]);
        for (const V* x : c) {
            KxtessFACETpt r;
            std::copy_n(x->uv, 2, r.uv);
            std::copy_n(x->p, 3, r.point);
            double normal[3];
            std::copy_n(x->n, 3, normal);
            if (normal[0] * fn[0] + normal[1] * fn[1] + normal[2] * fn[2] <= 0.0)
                CornerNormalInside(*x, mid, fn, normal);
            if (reversed)
                for (double& q : normal)
                    q = -q;
            std::copy_n(normal, 3, r.normal);
            r.bdry = x->bdry;
            out.push_back(r);
        }
    }
}

void FaceMESH::UseSides(int32_t t, bool add)
{
    for (int k = 0; k < 3; ++k) {
        const uint64_t key = SideKey(tv_[size_t(3 * t + k)], tv_[size_t(3 * t + (k + 1) % 3)]);
        bool fresh = false;
        std::array<int32_t, 3>& u = uses_.Emplace(key, std::array<int32_t, 3>{0, -1, -1}, fresh);
        if (u[0] >= kOverfull)
            continue;
        if (add) {
            if (u[0] == 2) {
                u[0] = kOverfull;
                continue;
            }
            u[size_t(1 + u[0])] = t;
            ++u[0];
        } else if (u[1] == t) {
            u[1] = u[2];
            u[2] = -1;
            --u[0];
        } else if (u[2] == t) {
            u[2] = -1;
            --u[0];
        }
    }
}

void FaceMESH::SetCorners(int32_t t, int32_t a, int32_t b, int32_t c)
{
    if (trackUses_)
        UseSides(t, false);
    tv_[size_t(3 * t)] = a;
    tv_[size_t(3 * t + 1)] = b;
    tv_[size_t(3 * t + 2)] = c;
    if (trackUses_)
        UseSides(t, true);
}

int32_t FaceMESH::Push(const V& x)
{
    v_.push_back(x);
    const int32_t i = int32_t(v_.size() - 1);
    // A point the refinement made lies on the surface.
    if (!x.bdry)
        std::copy_n(x.p, 3, v_.back().s);
    cellNext_.push_back(-1);
    if (minGap_ > 0.0 && std::isfinite(x.p[0] + x.p[1] + x.p[2])) {
        bool fresh = false;
        int32_t& last = cells_.Emplace(CellKey(Cell(x.p[0]), Cell(x.p[1]), Cell(x.p[2])), i, fresh);
        if (!fresh) {
            cellNext_[size_t(i)] = last;
            last = i;
        }
    }
    return i;
}

uint64_t FaceMESH::CellKey(int64_t x, int64_t y, int64_t z)
{
    return uint64_t(x) * 0x9E3779B97F4A7C15ull ^ uint64_t(y) * 0xC2B2AE3D27D4EB4Full ^
           uint64_t(z) * 0x165667B19E3779F9ull;
}

bool FaceMESH::CrowdedP(const double* p) const
{
    if (minGap_ <= 0.0)
        return false;
    return !std::isfinite(p[0] + p[1] + p[2]) || Crowder(p) >= 0;
}

int32_t FaceMESH::Crowder(const double* p) const
{
    if (minGap_ <= 0.0 || !std::isfinite(p[0] + p[1] + p[2]))
        return -1;
    // Cells are as wide as the gap: a vertex within it lies in the cell of
    // p or in the neighbour on the nearer side along each axis.
    int64_t c[3], n[3];
    for (int k = 0; k < 3; ++k) {
        const double f = p[k] / minGap_;
        c[k] = int64_t(std::floor(f));
        n[k] = f - double(c[k]) < 0.5 ? c[k] - 1 : c[k] + 1;
    }
    for (int m = 0; m < 8; ++m) {
        const int32_t* last =
            cells_.Find(CellKey((m & 1) ? n[0] : c[0], (m & 2) ? n[1] : c[1], (m & 4) ? n[2] : c[2]));
        if (!last)
            continue;
        for (int32_t i = *last; i >= 0; i = cellNext_[size_t(i)])
            if (Dist3(v_[size_t(i)].p, p) < minGap_)
                return i;
    }
    return -1;
}

double FaceMESH::Quality(int32_t ia, int32_t ib, int32_t ic) const
{
    const V& a = v_[size_t(ia)];
    const V& b = v_[size_t(ib)];
    const V& c = v_[size_t(ic)];
    double ab[3], ac[3];
    for (int i = 0; i < 3; ++i) {
        ab[i] = b.p[i] - a.p[i];
        ac[i] = c.p[i] - a.p[i];
    }
    const double n = std::hypot(ab[1] * ac[2] - ab[2] * ac[1], ab[2] * ac[0] - ab[0] * ac[2],
                                ab[0] * ac[1] - ab[1] * ac[0]);
    const double longest = std::max({Dist3(a.p, b.p), Dist3(b.p, c.p), Dist3(c.p, a.p)});
    return longest > 0.0 ? n / (longest * longest) : 0.0;
}

double FaceMESH::Facing(int32_t ia, int32_t ib, int32_t ic) const
{
    const V& a = v_[size_t(ia)];
    const V& b = v_[size_t(ib)];
    const V& c = v_[size_t(ic)];
    double ab[3], ac[3];
    for (int i = 0; i < 3; ++i) {
        ab[i] = b.p[i] - a.p[i];
        ac[i] = c.p[i] - a.p[i];
    }
    const double fn[3] = {ab[1] * ac[2] - ab[2] * ac[1], ab[2] * ac[0] - ab[0] * ac[2],
                          ab[0] * ac[1] - ab[1] * ac[0]};
    const double len = std::hypot(fn[0], fn[1], fn[2]);
    if (!(len > 0.0))
        return -1.0;
    const double mid[2] = {(a.uv[0] + b.uv[0] + c.uv[0]) / 3.0, (a.uv[1] + b.uv[1] + c.uv[1]) / 3.0};
    double p[3], n[3];
    SurfaceAt(mid, p, n);
    return (fn[0] * n[0] + fn[1] * n[1] + fn[2] * n[2]) / len;
}

bool FaceMESH::CollapsedP(int32_t t) const
{
    const V& a = v_[size_t(tv_[size_t(3 * t)])];
    const V& b = v_[size_t(tv_[size_t(3 * t + 1)])];
    const V& c = v_[size_t(tv_[size_t(3 * t + 2)])];
    return SamePlaceP(a, b) || SamePlaceP(b, c) || SamePlaceP(c, a);
}

void FaceMESH::CornerNormalInside(const V& x, const double* mid, const double* fn, double* out) const
{
    double p[3];
    int kind = 0;
    srf_.RobustNormal(x.uv[0] + 0.01 * (mid[0] - x.uv[0]), x.uv[1] + 0.01 * (mid[1] - x.uv[1]), p, out, kind);
    if (out[0] * fn[0] + out[1] * fn[1] + out[2] * fn[2] > 0.0)
        return;
    const double len = std::hypot(fn[0], fn[1], fn[2]);
    for (int i = 0; i < 3; ++i)
        out[i] = len > 0.0 ? fn[i] / len : 0.0;
}

void FaceMESH::Eval(V& x) const
{
    int kind = 0;
    double p[3];
    srf_.RobustNormal(x.uv[0], x.uv[1], p, x.n, kind);
    // A boundary point keeps its exact position on the edge.
    std::copy_n(p, 3, x.s);
    if (x.bdry) {
        std::copy_n(x.bdry->point, 3, x.p);
        x.off = x.gap = Dist3(p, x.p);
    } else {
        std::copy_n(p, 3, x.p);
    }
}

double FaceMESH::SecondOrderBound(double du, double dv) const
{
    du = std::abs(du);
    dv = std::abs(dv);
    return du * du * d2Bound_[0] + 2.0 * du * dv * d2Bound_[1] + dv * dv * d2Bound_[2];
}

void FaceMESH::SecondDerivBounds()
{
    if (typeid(srf_) != typeid(KxgeomBSPLsrf) || !srf_.NonrationalP() || !srf_.Net() ||
        !srf_.Knots(0).knots || !srf_.Knots(1).knots)
        return;
    const int p = srf_.Knots(0).degree, q = srf_.Knots(1).degree;
    const int nu = int(srf_.Knots(0).n) + 1, nv = int(srf_.Knots(1).n) + 1;
    const double* ku = srf_.Knots(0).knots;
    const double* kv = srf_.Knots(1).knots;
    auto diff = [](const double* a, const double* b, double f, double* out) {
        for (int c = 0; c < 3; ++c)
            out[c] = f * (a[c] - b[c]);
    };
    auto norm = [](const double* d) { return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]); };
    double m[3] = {0.0, 0.0, 0.0};
    // Along one direction: the second differences of the rows.
    auto along = [&](int dir, int deg, const double* k, int n, int m2, double& out) {
        if (deg < 2)
            return;
        for (int j = 0; j < m2; ++j)
            for (int i = 0; i + 2 < n; ++i) {
                const double h0 = k[i + deg + 1] - k[i + 1], h1 = k[i + deg + 2] - k[i + 2],
                             h2 = k[i + deg + 1] - k[i + 2];
                if (!(h0 > 0.0 && h1 > 0.0 && h2 > 0.0))
                    continue;
                const double* a = dir == 0 ? srf_.Ctlpt(i, j) : srf_.Ctlpt(j, i);
                const double* b = dir == 0 ? srf_.Ctlpt(i + 1, j) : srf_.Ctlpt(j, i + 1);
                const double* c = dir == 0 ? srf_.Ctlpt(i + 2, j) : srf_.Ctlpt(j, i + 2);
                double d0[3], d1[3], d2[3];
                diff(b, a, deg / h0, d0);
                diff(c, b, deg / h1, d1);
                diff(d1, d0, (deg - 1) / h2, d2);
                out = std::max(out, norm(d2));
            }
    };
    along(0, p, ku, nu, nv, m[0]);
    along(1, q, kv, nv, nu, m[2]);
    if (p >= 1 && q >= 1)
        for (int i = 0; i + 1 < nu; ++i)
            for (int j = 0; j + 1 < nv; ++j) {
                const double hu = ku[i + p + 1] - ku[i + 1], hv = kv[j + q + 1] - kv[j + 1];
                if (!(hu > 0.0 && hv > 0.0))
                    continue;
                const double* a = srf_.Ctlpt(i, j);
                const double* b = srf_.Ctlpt(i + 1, j);
                const double* c = srf_.Ctlpt(i, j + 1);
                const double* d = srf_.Ctlpt(i + 1, j + 1);
                double x[3];
                for (int k = 0; k < 3; ++k)
                    x[k] = (d[k] - c[k] - b[k] + a[k]) * (p * q) / (hu * hv);
                m[1] = std::max(m[1], norm(x));
            }
    if (std::isfinite(m[0] + m[1] + m[2]))
        std::copy_n(m, 3, d2Bound_);
}

bool FaceMESH::SamePlaceP(const V& a, const V& b)
{
    if (a.bdry && a.bdry == b.bdry)
        return true;
    return a.p[0] == b.p[0] && a.p[1] == b.p[1] && a.p[2] == b.p[2];
}

bool FaceMESH::OnePointWrittenP(const V& a, const V& b)
{
    return float(a.p[0]) == float(b.p[0]) && float(a.p[1]) == float(b.p[1]) && float(a.p[2]) == float(b.p[2]);
}

double FaceMESH::Orient(int32_t a, int32_t b, int32_t c) const
{
    const double* A = v_[size_t(a)].uv;
    const double* B = v_[size_t(b)].uv;
    const double* C = v_[size_t(c)].uv;
    return ((B[0] - A[0]) * (C[1] - A[1]) - (B[1] - A[1]) * (C[0] - A[0])) * scale_[0] * scale_[1];
}

void FaceMESH::SetTri(int32_t t, std::array<int32_t, 3> corners, std::array<int32_t, 3> across)
{
    std::copy(corners.begin(), corners.end(), tv_.begin() + 3 * t);
    std::copy(across.begin(), across.end(), nb_.begin() + 3 * t);
}

void FaceMESH::Relink(int32_t t, int32_t from, int32_t to)
{
    if (t < 0)
        return;
    for (int k = 0; k < 3; ++k)
        if (nb_[size_t(3 * t + k)] == from)
            nb_[size_t(3 * t + k)] = to;
}

uint64_t FaceMESH::SideKey(int32_t a, int32_t b)
{
    const uint32_t lo = uint32_t(std::min(a, b)), hi = uint32_t(std::max(a, b));
    return (uint64_t(lo) << 32) | hi;
}

bool FaceMESH::ShapeOkP(int32_t t, double range, bool& noSplit) const
{
    const double* k[3] = {v_[size_t(tv_[size_t(3 * t)])].uv, v_[size_t(tv_[size_t(3 * t + 1)])].uv,
                          v_[size_t(tv_[size_t(3 * t + 2)])].uv};
    double e[3][2], m[3];
    for (int i = 0; i < 3; ++i) {
        e[i][0] = k[(i + 1) % 3][0] - k[i][0];
        e[i][1] = k[(i + 1) % 3][1] - k[i][1];
        m[i] = std::max(std::abs(e[i][0]), std::abs(e[i][1]));
    }
    const double f = std::max({m[0], m[1], m[2]}), g = std::min({m[0], m[1], m[2]});
    const double area = e[0][0] * e[1][1] - e[0][1] * e[1][0];
    if (g < 1e-13 * range || area <= 0.0)
        return false;
    const double l0 = std::sqrt(e[0][0] * e[0][0] + e[0][1] * e[0][1]),
                 l1 = std::sqrt(e[1][0] * e[1][0] + e[1][1] * e[1][1]),
                 l2 = std::sqrt(e[2][0] * e[2][0] + e[2][1] * e[2][1]);
    const double sin1 = area / (l0 * l1), sin2 = (e[1][0] * e[2][1] - e[1][1] * e[2][0]) / (l1 * l2);
    if (f / g < 20.0) {
        if (g < 1e-5 * range || sin1 < 8e-4 || sin2 < 8e-4)
            return false;
    } else if (g < 1e-8 * range || sin1 < 1e-8 || sin2 < 1e-8) {
        return false;
    }
    noSplit = g < 1e-5 * range;
    return true;
}

void FaceMESH::SurfaceAt(const double* uv, double* p, double* n) const
{
    int kind = 0;
    srf_.RobustNormal(uv[0], uv[1], p, n, kind);
}

int FaceMESH::SideCount(int32_t p, int32_t q, double a, double c) const
{
    const V& A = v_[size_t(p)];
    const V& B = v_[size_t(q)];
    if (d2Bound_[0] >= 0.0) {
        // The side's image leaves the chord between its surface points by at
        // most an eighth of its second derivative, and the chord between its
        // corners lies as far from that as the corners from the surface: when
        // that sum is within the accuracy no point of the side can be off.
        const double bound =
            SecondOrderBound(B.uv[0] - A.uv[0], B.uv[1] - A.uv[1]) / 8.0 + std::max(Chase(A, a), Chase(B, a));
        if (bound < kBoundMargin * a) {
            const double dot = A.n[0] * B.n[0] + A.n[1] * B.n[1] + A.n[2] * B.n[2];
            return c > -1.0 && dot <= c ? 1 : 0;
        }
    }
    const double dev = SideDeviation(A, B, a);
    if (dev < a) {
        const double dot = A.n[0] * B.n[0] + A.n[1] * B.n[1] + A.n[2] * B.n[2];
        return c > -1.0 && dot <= c ? 1 : 0;
    }
    return dev > 100.0 * a ? 4 : dev > 50.0 * a ? 3 : dev > 9.0 * a ? 2 : 1;
}

const double* FaceMESH::Held(const V& x, double a)
{
    return x.gap <= 0.5 * a ? x.p : x.s;
}

double FaceMESH::Deviation(const double* x, const double* start, double enough, double* side) const
{
    double uv[2] = {start[0], start[1]}, d[9];
    srf_.EvalDerivsUV(uv, side ? 1 : 0, d, nullptr, false);
    double r[3] = {x[0] - d[0], x[1] - d[1], x[2] - d[2]};
    double best = std::hypot(r[0], r[1], r[2]);
    if (!std::isfinite(best))
        return best;
    if (best <= enough && !side)
        return best;
    const double slide = side ? 0.0 : kAlongShare * best;
    const double lo[2] = {srf_.RangeStart(0), srf_.RangeStart(1)},
                 hi[2] = {srf_.RangeEnd(0), srf_.RangeEnd(1)};
    // Whether d holds the surface at uv: a step that ends the walk before moving
    // leaves the last point found there, and it need not be evaluated again.
    bool atUv = true;
    for (int step = 0; step < kFootSteps; ++step) {
        if (step > 0 || !side)
            srf_.EvalDerivsUV(uv, 1, d, nullptr, false);
        atUv = true;
        for (int i = 0; i < 3; ++i)
            r[i] = x[i] - d[i];
        const double dist = std::hypot(r[0], r[1], r[2]);
        if (!std::isfinite(dist))
            break;
        best = std::min(best, dist);
        if (best <= enough && !side)
            return std::max(slide, best);
        if (side) {
            const double n[3] = {d[4] * d[8] - d[5] * d[7], d[5] * d[6] - d[3] * d[8],
                                 d[3] * d[7] - d[4] * d[6]};
            *side = r[0] * n[0] + r[1] * n[1] + r[2] * n[2] < 0.0 ? -1.0 : 1.0;
        }
        // The step to the foot on the tangent plane; where the plane
        // collapses (a pole) the distance found so far stands.
        const double g11 = d[3] * d[3] + d[4] * d[4] + d[5] * d[5],
                     g12 = d[3] * d[6] + d[4] * d[7] + d[5] * d[8],
                     g22 = d[6] * d[6] + d[7] * d[7] + d[8] * d[8];
        const double b1 = r[0] * d[3] + r[1] * d[4] + r[2] * d[5],
                     b2 = r[0] * d[6] + r[1] * d[7] + r[2] * d[8];
        const double det = g11 * g22 - g12 * g12;
        if (!(det > 1e-20 * (g11 + g22) * (g11 + g22)))
            break;
        const double du = (b1 * g22 - b2 * g12) / det, dv = (g11 * b2 - g12 * b1) / det;
        // Along the surface the point is at its foot already: the distance is the one found.
        const double along = std::sqrt(std::max(0.0, du * b1 + dv * b2));
        if (!(along > 1e-3 * dist))
            break;
        uv[0] = std::clamp(uv[0] + du, lo[0], hi[0]);
        uv[1] = std::clamp(uv[1] + dv, lo[1], hi[1]);
        atUv = false;
    }
    if (atUv)
        return std::max(slide, best);
    srf_.EvalDerivsUV(uv, 0, d, nullptr, false);
    const double last = std::hypot(x[0] - d[0], x[1] - d[1], x[2] - d[2]);
    return std::max(slide, std::isfinite(last) ? std::min(best, last) : best);
}

double FaceMESH::SideDeviation(const V& A, const V& B, double a) const
{
    const double* pa = Held(A, a);
    const double* pb = Held(B, a);
    // A pole stands for every value of the parameter that does not move there: the side from it
    // is measured along the meridian of its other end, where the surface runs under it.
    double ua[2] = {A.uv[0], A.uv[1]}, ub[2] = {B.uv[0], B.uv[1]};
    if (A.pole != B.pole) {
        const V& pole = A.pole ? A : B;
        if (pole.poleDir >= 0)
            (A.pole ? ua : ub)[pole.poleDir] = (A.pole ? ub : ua)[pole.poleDir];
    }
    auto at = [&](double f) {
        const double uv[2] = {ua[0] + f * (ub[0] - ua[0]), ua[1] + f * (ub[1] - ua[1])};
        double x[3];
        for (int i = 0; i < 3; ++i)
            x[i] = pa[i] + f * (pb[i] - pa[i]);
        // Within the chord the straight distance to the surface point (never
        // less than the true one) is near enough.
        return Deviation(x, uv, a);
    };
    // The middle and the quarters; where the three say the side bends most
    // off the middle, that point too.
    const double d1 = at(0.25), d2 = at(0.5), d3 = at(0.75);
    double dev = std::max({d1, d2, d3});
    const double bend = d1 - 2.0 * d2 + d3;
    if (dev > 0.5 * a && bend < 0.0) {
        const double shift = std::clamp(0.125 * (d1 - d3) / bend, -0.4, 0.4);
        if (std::abs(shift) > 0.05)
            dev = std::max(dev, at(0.5 + shift));
    }
    return dev;
}

bool FaceMESH::SideOffP(int32_t lo, int32_t hi, double a, double c) const
{
    const bool fromLo = WalkFromLoP(lo, hi);
    return SideCount(fromLo ? lo : hi, fromLo ? hi : lo, a, c) > 0;
}

bool FaceMESH::WalkFromLoP(int32_t lo, int32_t hi) const
{
    const double du = v_[size_t(hi)].uv[0] - v_[size_t(lo)].uv[0];
    const double dv = v_[size_t(hi)].uv[1] - v_[size_t(lo)].uv[1];
    return !(std::abs(du) > std::abs(dv) ? du < 0.0 : dv < 0.0);
}

void FaceMESH::SidePoints(int32_t lo, int32_t hi, double a, double c, std::vector<int32_t>& out,
                          std::vector<int32_t>* crowders)
{
    const bool fromLo = WalkFromLoP(lo, hi);
    const int32_t p = fromLo ? lo : hi, q = fromLo ? hi : lo;
    const int t = SideCount(p, q, a, c);
    if (t == 0)
        return;
    double ref[3];
    std::copy_n(v_[size_t(p)].n, 3, ref);
    // The candidate farthest from the chord, for a side whose chord strays
    // only between the candidates' places.
    V far;
    double farOff = -1.0;
    bool crowded = false;
    for (int j = 1; j <= 2 * t; ++j) {
        const double f = double(j) / double(2 * t + 1);
        const V& P = v_[size_t(p)];
        const V& Q = v_[size_t(q)];
        V x;
        x.uv[0] = P.uv[0] + f * (Q.uv[0] - P.uv[0]);
        x.uv[1] = P.uv[1] + f * (Q.uv[1] - P.uv[1]);
        // Without an angle the normal is wanted only for a point kept.
        if (c > -1.0)
            SurfaceAt(x.uv, x.p, x.n);
        else
            srf_.EvalDerivsUV(x.uv, 0, x.p, nullptr, false);
        double chord[3];
        for (int i = 0; i < 3; ++i)
            chord[i] = P.s[i] + f * (Q.s[i] - P.s[i]);
        const double off = Dist3(x.p, chord) + (1.0 - f) * Chase(P, a) + f * Chase(Q, a);
        bool keep = off > a;
        if (!keep && off > farOff && std::isfinite(x.p[0] + x.p[1] + x.p[2])) {
            far = x;
            farOff = off;
        }
        if (keep && c <= -1.0)
            SurfaceAt(x.uv, x.p, x.n);
        if (!keep && c > -1.0)
            keep = x.n[0] * ref[0] + x.n[1] * ref[1] + x.n[2] * ref[2] < c;
        if (!keep || !std::isfinite(x.p[0] + x.p[1] + x.p[2]))
            continue;
        if (const int32_t by = Crowder(x.p); by >= 0) {
            if (crowders && (crowders->empty() || crowders->back() != by))
                crowders->push_back(by);
            crowded = true;
            continue;
        }
        if (c > -1.0)
            std::copy_n(x.n, 3, ref);
        out.push_back(Push(x));
    }
    if (out.empty() && !crowded && farOff >= 0.0 && !CrowdedP(far.p)) {
        if (c <= -1.0)
            SurfaceAt(far.uv, far.p, far.n);
        out.push_back(Push(far));
    }
    if (!fromLo) {
        std::reverse(out.begin(), out.end());
        if (crowders)
            std::reverse(crowders->begin(), crowders->end());
    }
}

bool FaceMESH::ShareCrowders(uint64_t key, const std::vector<int32_t>& crowders, FlatMAP<SidePTS>& sidePts,
                             std::vector<int32_t>& pool, std::vector<uint64_t>& split) const
{
    const std::array<int32_t, 3>* u = uses_.Find(key);
    if (!u || (*u)[0] != 2 || crowders.empty())
        return false;
    const int32_t lo = int32_t(key >> 32), hi = int32_t(key & 0xffffffffu);
    std::vector<int32_t> mine(crowders), theirs;
    std::sort(mine.begin(), mine.end());
    for (int m = 0; m < 2; ++m) {
        const int32_t t = (*u)[size_t(1 + m)];
        for (int k = 0; k < 3; ++k) {
            const int32_t p = tv_[size_t(3 * t + k)], q = tv_[size_t(3 * t + (k + 1) % 3)];
            const uint64_t other = SideKey(p, q);
            if (other == key)
                continue;
            const SidePTS* known = sidePts.Find(other);
            if (!known || known->count != int32_t(crowders.size()))
                continue;
            theirs.assign(pool.begin() + known->first, pool.begin() + known->first + known->count);
            std::vector<int32_t> sorted(theirs);
            std::sort(sorted.begin(), sorted.end());
            if (sorted != mine)
                continue;
            // The third side of t must have no points, so that t shrinks to
            // its end without them.
            const int32_t corner = (p == lo || p == hi) ? p : q;
            const int32_t thirdA = corner == lo ? hi : lo;
            const int32_t thirdB = corner == p ? q : p;
            const SidePTS* third = sidePts.Find(SideKey(thirdA, thirdB));
            if (third && third->count > 0)
                continue;
            // Their points run from min(p, q); ours from lo, both from the
            // shared corner or both towards it.
            if ((std::min(p, q) == corner) != (lo == corner))
                std::reverse(theirs.begin(), theirs.end());
            bool fresh = false;
            sidePts.Emplace(key, SidePTS{int32_t(pool.size()), int32_t(theirs.size())}, fresh);
            pool.insert(pool.end(), theirs.begin(), theirs.end());
            split.push_back(key);
            return true;
        }
    }
    return false;
}

bool FaceMESH::CentroidOffP(int32_t t, double a) const
{
    // A corner at a pole stands for every value of the parameter that does not
    // move there: it is taken at the other corners' mean value of it, so the
    // middle is the one of the triangle in space, whichever value the pole's
    // own boundary point has.
    double cuv[3][2];
    const V* x[3];
    for (int k = 0; k < 3; ++k) {
        x[k] = &v_[size_t(tv_[size_t(3 * t + k)])];
        std::copy_n(x[k]->uv, 2, cuv[k]);
    }
    for (int k = 0; k < 3; ++k) {
        const V& y = *x[(k + 1) % 3];
        const V& z = *x[(k + 2) % 3];
        if (x[k]->poleDir >= 0 && !y.pole && !z.pole)
            cuv[k][x[k]->poleDir] = 0.5 * (y.uv[x[k]->poleDir] + z.uv[x[k]->poleDir]);
    }
    if (d2Bound_[0] >= 0.0) {
        const double off = std::max({Chase(*x[0], a), Chase(*x[1], a), Chase(*x[2], a)});
        if (InsideBound(cuv) + off < kBoundMargin * a)
            return false;
    }
    const double* h[3] = {Held(*x[0], a), Held(*x[1], a), Held(*x[2], a)};
    auto at = [&](const double* l) {
        double p[3] = {0, 0, 0}, uv[2] = {0, 0};
        for (int k = 0; k < 3; ++k) {
            for (int i = 0; i < 3; ++i)
                p[i] += l[k] * h[k][i];
            for (int i = 0; i < 2; ++i)
                uv[i] += l[k] * cuv[k][i];
        }
        return Deviation(p, uv, a);
    };
    // The centroid and the points halfway from it to the corners.
    static constexpr double kInside[4][3] = {{1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0},
                                             {2.0 / 3.0, 1.0 / 6.0, 1.0 / 6.0},
                                             {1.0 / 6.0, 2.0 / 3.0, 1.0 / 6.0},
                                             {1.0 / 6.0, 1.0 / 6.0, 2.0 / 3.0}};
    double inside = 0.0;
    for (const auto& l : kInside) {
        const double d = at(l);
        if (!(d <= a))
            return true;
        inside = std::max(inside, d);
    }
    // Where the surface bends alike over the triangle the peak inside lies at
    // most 9/8 as far as the centroid (the circumcentre of an acute triangle
    // on a sphere): far enough within the chord it is not sought.
    if (inside < kPeakShare * a)
        return false;
    const double* third = kInside[0];
    // Where the surface bends alike over the triangle its distance from it
    // peaks at the top of the quadratic through the sides' middles, which for
    // a triangle of unequal sides lies off the centroid.
    double m[3];
    for (int k = 0; k < 3; ++k) {
        const int i = (k + 1) % 3, j = (k + 2) % 3;
        double p[3], uv[2];
        for (int c = 0; c < 3; ++c)
            p[c] = 0.5 * (h[i][c] + h[j][c]);
        for (int c = 0; c < 2; ++c)
            uv[c] = 0.5 * (cuv[i][c] + cuv[j][c]);
        m[k] = NormalOffset(p, uv);
    }
    double l[3];
    if (!QuadraticPeakP(m, l)) {
        // No peak inside: where the surface bends along one direction only,
        // its ridge runs between the middles of the two sides that bend most.
        const int low = std::abs(m[0]) <= std::min(std::abs(m[1]), std::abs(m[2])) ? 0
                        : std::abs(m[1]) <= std::abs(m[2])                         ? 1
                                                                                   : 2;
        for (int k = 0; k < 3; ++k)
            l[k] = k == low ? 0.5 : 0.25;
    } else if (std::max({std::abs(l[0] - third[0]), std::abs(l[1] - third[1]), std::abs(l[2] - third[2])}) <
               0.03) {
        return false;
    }
    return !(at(l) <= a);
}

double FaceMESH::NormalOffset(const double* x, const double* uv) const
{
    double d[9];
    srf_.EvalDerivsUV(uv, 1, d, nullptr, false);
    const double n[3] = {d[4] * d[8] - d[5] * d[7], d[5] * d[6] - d[3] * d[8], d[3] * d[7] - d[4] * d[6]};
    const double len = std::hypot(n[0], n[1], n[2]);
    const double off = ((x[0] - d[0]) * n[0] + (x[1] - d[1]) * n[1] + (x[2] - d[2]) * n[2]) / len;
    return std::isfinite(off) ? off : 0.0;
}

bool FaceMESH::QuadraticPeakP(const double* m, double* l)
{
    // 4 (m0 l1 l2 + m1 l2 l0 + m2 l0 l1) is 0 at the corners and m[k] at the
    // middle of the side across corner k; its gradient in (l0, l1), with
    // l2 = 1 - l0 - l1, vanishes where
    // -2 m1 l0 + (m2 - m0 - m1) l1 = -m1 and (m2 - m0 - m1) l0 - 2 m0 l1 = -m0.
    const double a = -2.0 * m[1], b = m[2] - m[0] - m[1], d = -2.0 * m[0];
    const double det = a * d - b * b;
    if (!(std::abs(det) > 1e-12 * (m[0] * m[0] + m[1] * m[1] + m[2] * m[2])))
        return false;
    l[0] = (b * m[0] - d * m[1]) / det;
    l[1] = (b * m[1] - a * m[0]) / det;
    l[2] = 1.0 - l[0] - l[1];
    return l[0] > 0.0 && l[1] > 0.0 && l[2] > 0.0;
}

double FaceMESH::InsideBound(const double (*cuv)[2]) const
{
    // |d.D2S.d| <= Q(d) = qu du^2 + qv dv^2 (2 |du dv| <= s du^2 + dv^2 / s),
    // and a point inside differs from the plane through the corners' surface
    // points by at most half the largest of sum l_k Q(corner k - point): in
    // coordinates scaled by the roots of qu and qv, the square of the
    // circumradius when the circle's centre lies inside, else a quarter of
    // the square of the longest side.
    const double b0 = d2Bound_[0], b1 = d2Bound_[1], b2 = d2Bound_[2];
    const double s = b0 > 0.0 && b2 > 0.0 ? std::sqrt(b2 / b0) : 1.0;
    const double su = std::sqrt(b0 + b1 * s), sv = std::sqrt(b2 + b1 / s);
    double e[3][2], len2[3];
    for (int k = 0; k < 3; ++k) {
        e[k][0] = su * (cuv[(k + 1) % 3][0] - cuv[k][0]);
        e[k][1] = sv * (cuv[(k + 1) % 3][1] - cuv[k][1]);
        len2[k] = e[k][0] * e[k][0] + e[k][1] * e[k][1];
    }
    const double longest = std::max({len2[0], len2[1], len2[2]});
    const double cross = e[0][0] * e[1][1] - e[0][1] * e[1][0];
    const bool acute =
        len2[0] + len2[1] > len2[2] && len2[1] + len2[2] > len2[0] && len2[2] + len2[0] > len2[1];
    const double r2 =
        acute && cross != 0.0 ? len2[0] * len2[1] * len2[2] / (4.0 * cross * cross) : 0.25 * longest;
    return 0.5 * std::max(r2, 0.25 * longest);
}

void FaceMESH::SplitAtCentroid(int32_t t, std::vector<int32_t>& next)
{
    const int32_t k0 = tv_[size_t(3 * t)], k1 = tv_[size_t(3 * t + 1)], k2 = tv_[size_t(3 * t + 2)];
    V x;
    for (const int32_t k : {k0, k1, k2})
        for (int i = 0; i < 2; ++i)
            x.uv[i] += v_[size_t(k)].uv[i] / 3.0;
    SurfaceAt(x.uv, x.p, x.n);
    if (CrowdedP(x.p))
        return;
    const int32_t cv = Push(x);
    SetCorners(t, k0, k1, cv);
    next.push_back(t);
    next.push_back(Count());
    AddTriangle(cv, k1, k2);
    next.push_back(Count());
    AddTriangle(cv, k2, k0);
}

double FaceMESH::EndQuality(int32_t a, int32_t b, int32_t p, int32_t n) const
{
    const double* A = v_[size_t(a)].uv;
    const double d[2] = {v_[size_t(b)].uv[0] - A[0], v_[size_t(b)].uv[1] - A[1]};
    if (std::abs(d[0]) + std::abs(d[1]) < 1e-9)
        return 0.0;
    auto angle = [&](int32_t x) {
        const double e[2] = {v_[size_t(x)].uv[0] - A[0], v_[size_t(x)].uv[1] - A[1]};
        return std::abs(std::atan2(d[0] * e[1] - d[1] * e[0], d[0] * e[0] + d[1] * e[1]));
    };
    const double x = angle(p), y = angle(n);
    const double lo = std::min(x, y), hi = std::max(x, y);
    return hi < 1e-5 ? 0.0 : lo * std::sqrt(lo) / hi;
}

void FaceMESH::StripRows(const std::vector<int32_t>& fwd, const std::vector<int32_t>& bwd,
                         std::vector<std::array<int32_t, 3>>& pieces) const
{
    // The polygon neighbours of row point i (the far ends border the closing side).
    auto prevF = [&](size_t i) { return fwd[i - 1]; };
    auto nextF = [&](size_t i) { return i + 1 < fwd.size() ? fwd[i + 1] : bwd.back(); };
    auto prevB = [&](size_t j) { return j + 1 < bwd.size() ? bwd[j + 1] : fwd.back(); };
    auto nextB = [&](size_t j) { return bwd[j - 1]; };
    pieces.push_back({bwd[1], fwd[0], fwd[1]});
    size_t i = 1, j = 1;
    while (i + 1 < fwd.size() || j + 1 < bwd.size()) {
        bool advanceF = j + 1 >= bwd.size();
        if (i + 1 < fwd.size() && j + 1 < bwd.size()) {
            const int32_t fn = fwd[i + 1], bn = bwd[j + 1];
            const double qf = EndQuality(fn, bwd[j], prevF(i + 1), nextF(i + 1)) *
                              EndQuality(bwd[j], fn, prevB(j), nextB(j));
            const double qb = EndQuality(bn, fwd[i], prevB(j + 1), nextB(j + 1)) *
                              EndQuality(fwd[i], bn, prevF(i), nextF(i));
            advanceF = qf >= qb;
        }
        if (advanceF) {
            pieces.push_back({bwd[j], fwd[i], fwd[i + 1]});
            ++i;
        } else {
            pieces.push_back({bwd[j + 1], bwd[j], fwd[i]});
            ++j;
        }
    }
}

bool FaceMESH::FlatP(int32_t t, double range, int& k) const
{
    bool noSplit = false;
    if (ShapeOkP(t, range, noSplit))
        return false;
    // The longest side in the scaled plane.
    double w[3][2];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j)
            w[i][j] = v_[size_t(tv_[size_t(3 * t + i)])].uv[j] * scale_[j];
    double longest = -1.0;
    for (int i = 0; i < 3; ++i) {
        const double* p = w[i];
        const double* q = w[(i + 1) % 3];
        const double len = std::hypot(q[0] - p[0], q[1] - p[1]);
        if (len > longest) {
            longest = len;
            k = i;
        }
    }
    if (!(longest > 0.0))
        return false;
    const double* p = w[k];
    const double* q = w[(k + 1) % 3];
    const double* m = w[(k + 2) % 3];
    const double d[2] = {q[0] - p[0], q[1] - p[1]}, e[2] = {m[0] - p[0], m[1] - p[1]};
    const double along = (d[0] * e[0] + d[1] * e[1]) / (longest * longest);
    const double off = std::abs(d[0] * e[1] - d[1] * e[0]) / longest;
    return along > 1e-6 && along < 1.0 - 1e-6 && off <= 1e-3 * longest;
}

void FaceMESH::SplitFlatTriangles(double range, const std::vector<int32_t>* seeds,
                                  std::vector<int32_t>* touched)
{
    std::vector<int32_t> work;
    if (seeds)
        work = *seeds;
    else
        for (int32_t t = 0; t < Count(); ++t)
            work.push_back(t);
    auto orient = [this](const double* a, const double* b, const double* c) {
        return ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])) * scale_[0] * scale_[1];
    };
    // Both triangles off their sides before either takes new corners, so a
    // side they share with a third one never counts three.
    auto recut = [this](int32_t t, std::array<int32_t, 3> ct, int32_t u, std::array<int32_t, 3> cu) {
        UseSides(t, false);
        UseSides(u, false);
        std::copy(ct.begin(), ct.end(), tv_.begin() + 3 * t);
        std::copy(cu.begin(), cu.end(), tv_.begin() + 3 * u);
        UseSides(t, true);
        UseSides(u, true);
    };
    // Each cut takes a flat triangle away, yet where the corners of both lie
    // nearly on one line a cut can give flat triangles back and two of them go
    // on cutting each other: the cuts are bounded by the triangles there are.
    size_t cuts = 4 * size_t(Count()) + 16;
    while (!work.empty() && cuts > 0) {
        const int32_t t = work.back();
        work.pop_back();
        int k = 0;
        if (CollapsedP(t) || !FlatP(t, range, k))
            continue;
        --cuts;
        const int32_t x = tv_[size_t(3 * t + k)], y = tv_[size_t(3 * t + (k + 1) % 3)],
                      m = tv_[size_t(3 * t + (k + 2) % 3)];
        if (v_[size_t(x)].pole || v_[size_t(y)].pole || v_[size_t(m)].pole)
            continue;
        // The longest side lies inside the face: two triangles, the other one
        // running along it the other way round.
        const std::array<int32_t, 3>* use = uses_.Find(SideKey(x, y));
        if (!use || (*use)[0] != 2)
            continue;
        const int32_t u = (*use)[1] == t ? (*use)[2] : (*use)[1];
        int j = -1;
        for (int i = 0; i < 3; ++i)
            if (tv_[size_t(3 * u + i)] == y && tv_[size_t(3 * u + (i + 1) % 3)] == x)
                j = i;
        int ku = 0;
        if (j < 0 || CollapsedP(u))
            continue;
        if (FlatP(u, range, ku)) {
            // Both flat along the one side, as where the strip between two
            // rows of points close to one line made two of them back to back:
            // neither can be cut across, so the side is cut at its middle and
            // both triangles take the new point. Only in the refinement's
            // rounds, whose next round tests the pieces again.
            const int32_t d = tv_[size_t(3 * u + (j + 2) % 3)];
            if (!touched || d == m)
                continue;
            // Their far corners on either side of the side, as where each
            // lies near its middle: the side goes, for the one between them.
            const std::array<int32_t, 3>* md = uses_.Find(SideKey(m, d));
            if ((!md || (*md)[0] == 0) && Orient(m, x, d) > 0.0 && Orient(m, d, y) > 0.0) {
                recut(t, {m, x, d}, u, {m, d, y});
                touched->insert(touched->end(), {t, u});
                continue;
            }
            V e;
            for (int i = 0; i < 2; ++i)
                e.uv[i] = 0.5 * (v_[size_t(x)].uv[i] + v_[size_t(y)].uv[i]);
            if (orient(v_[size_t(x)].uv, e.uv, v_[size_t(m)].uv) <= 0.0 ||
                orient(e.uv, v_[size_t(y)].uv, v_[size_t(m)].uv) <= 0.0 ||
                orient(v_[size_t(y)].uv, e.uv, v_[size_t(d)].uv) <= 0.0 ||
                orient(e.uv, v_[size_t(x)].uv, v_[size_t(d)].uv) <= 0.0)
                continue;
            SurfaceAt(e.uv, e.p, e.n);
            if (!std::isfinite(e.p[0] + e.p[1] + e.p[2]) || CrowdedP(e.p))
                continue;
            const int32_t ev = Push(e);
            recut(t, {x, ev, m}, u, {y, ev, d});
            AddTriangle(ev, y, m);
            AddTriangle(ev, x, d);
            touched->insert(touched->end(), {t, u, Count() - 2, Count() - 1});
            continue;
        }
        const int32_t d = tv_[size_t(3 * u + (j + 2) % 3)];
        const std::array<int32_t, 3>* md = uses_.Find(SideKey(m, d));
        if (d != m && (!md || (*md)[0] == 0) && Orient(m, x, d) > 0.0 && Orient(m, d, y) > 0.0) {
            recut(t, {m, x, d}, u, {m, d, y});
            if (touched)
                touched->insert(touched->end(), {t, u});
        } else {
            V e;
            for (const int32_t c : {x, y, d})
                for (int i = 0; i < 2; ++i)
                    e.uv[i] += v_[size_t(c)].uv[i] / 3.0;
            const double* X = v_[size_t(x)].uv;
            const double* Y = v_[size_t(y)].uv;
            const double* D = v_[size_t(d)].uv;
            const double* M = v_[size_t(m)].uv;
            if (orient(X, D, e.uv) <= 0.0 || orient(D, Y, e.uv) <= 0.0 || orient(Y, M, e.uv) <= 0.0 ||
                orient(M, X, e.uv) <= 0.0)
                continue;
            SurfaceAt(e.uv, e.p, e.n);
            if (!std::isfinite(e.p[0] + e.p[1] + e.p[2]) || CrowdedP(e.p))
                continue;
            const int32_t ev = Push(e);
            recut(t, {x, d, ev}, u, {d, y, ev});
            AddTriangle(y, m, ev);
            AddTriangle(m, x, ev);
            if (touched)
                touched->insert(touched->end(), {t, u, Count() - 2, Count() - 1});
        }
        // A row of flat triangles along the edge: the next one shares a side with m.
        for (const std::array<int32_t, 2> s : {std::array<int32_t, 2>{m, x}, std::array<int32_t, 2>{y, m}}) {
            const std::array<int32_t, 3>* su = uses_.Find(SideKey(s[0], s[1]));
            if (!su)
                continue;
            for (int i = 0; i < std::min((*su)[0], 2); ++i) {
                const int32_t o = (*su)[size_t(1 + i)];
                int ko = 0;
                if (o >= 0 && !CollapsedP(o) && FlatP(o, range, ko))
                    work.push_back(o);
            }
        }
    }
}

void FaceMESH::Rebuild(int32_t t, const FlatMAP<SidePTS>& sidePts, const std::vector<int32_t>& pool,
                       std::vector<int32_t>& next)
{
    const int32_t k[3] = {tv_[size_t(3 * t)], tv_[size_t(3 * t + 1)], tv_[size_t(3 * t + 2)]};
    std::vector<int32_t>* side = scratch_.side;
    for (int i = 0; i < 3; ++i)
        side[i].clear();
    int withPts = 0, which = -1;
    for (int i = 0; i < 3; ++i) {
        const int32_t p = k[i], q = k[(i + 1) % 3];
        const SidePTS* known = sidePts.Find(SideKey(p, q));
        if (!known || known->count == 0)
            continue;
        side[i].assign(pool.begin() + known->first, pool.begin() + known->first + known->count);
        if (p > q)
            std::reverse(side[i].begin(), side[i].end());
        ++withPts;
        which = i;
    }
    std::vector<std::array<int32_t, 3>>& pieces = scratch_.pieces;
    pieces.clear();
    if (withPts == 1) {
        // A fan from the corner opposite the side.
        const int32_t opp = k[(which + 2) % 3];
        int32_t prev = k[which];
        for (const int32_t x : side[which]) {
            pieces.push_back({prev, x, opp});
            prev = x;
        }
        pieces.push_back({prev, k[(which + 1) % 3], opp});
    } else if (withPts == 2) {
        // A strip between the two rows of points, which meet at the corner
        // between their sides.
        const int bare = side[0].empty() ? 0 : side[1].empty() ? 1 : 2;
        const int32_t corner = k[(bare + 2) % 3];
        // Forward row: from the corner along the side after it; backward
        // row: from the corner back along the side before it.
        std::vector<int32_t>& fwd = scratch_.fwd;
        std::vector<int32_t>& bwd = scratch_.bwd;
        fwd.assign(1, corner);
        bwd.assign(1, corner);
        const std::vector<int32_t>& after = side[(bare + 2) % 3];
        const std::vector<int32_t>& before = side[(bare + 1) % 3];
        fwd.insert(fwd.end(), after.begin(), after.end());
        fwd.push_back(k[bare]);
        bwd.insert(bwd.end(), before.rbegin(), before.rend());
        bwd.push_back(k[(bare + 1) % 3]);
        // One row on both sides (a needle whose side shares the points that
        // crowded out its own): the triangle across each side takes them, and
        // the needle shrinks to its end at the bare side.
        if (std::equal(after.begin(), after.end(), before.rbegin(), before.rend()) &&
            Orient(k[bare], k[(bare + 1) % 3], after.back()) > 0.0)
            pieces.push_back({k[bare], k[(bare + 1) % 3], after.back()});
        else
            StripRows(fwd, bwd, pieces);
    } else {
        std::vector<int32_t>& poly = scratch_.poly;
        poly.clear();
        for (int i = 0; i < 3; ++i) {
            poly.push_back(k[i]);
            poly.insert(poly.end(), side[i].begin(), side[i].end());
        }
        builder_.Reset();
        for (const int32_t x : poly)
            builder_.AddPoint(v_[size_t(x)].uv[0], v_[size_t(x)].uv[1],
                              reinterpret_cast<const void*>(uintptr_t(x) + 1));
        builder_.Triangulate();
        KxmeshRINGiter it(builder_);
        std::vector<int32_t>& ring = scratch_.ring;
        while (it.NextRing()) {
            ring.clear();
            while (const KxmeshVERTEX* mv = it.NextItem())
                ring.push_back(mv->source ? int32_t(reinterpret_cast<uintptr_t>(mv->source) - 1) : -1);
            for (size_t r = 1; r + 1 < ring.size(); ++r)
                pieces.push_back({ring[0], ring[r], ring[r + 1]});
        }
        // A piece at a point the kernel made, a polygon side that no piece
        // has (the kernel passed over a point, as one lying on a straight
        // side), or pieces that do not tile the polygon once: a fan from
        // the middle instead.
        bool lost = false;
        for (size_t i = 0; i < poly.size() && !lost; ++i) {
            const int32_t a = poly[i], b = poly[(i + 1) % poly.size()];
            lost = std::none_of(pieces.begin(), pieces.end(), [a, b](const std::array<int32_t, 3>& pc) {
                return (pc[0] == a && pc[1] == b) || (pc[1] == a && pc[2] == b) || (pc[2] == a && pc[0] == b);
            });
        }
        double whole = 0.0, sum = 0.0;
        for (size_t i = 0; i < poly.size(); ++i) {
            const double* a = v_[size_t(poly[i])].uv;
            const double* b = v_[size_t(poly[(i + 1) % poly.size()])].uv;
            whole += a[0] * b[1] - b[0] * a[1];
        }
        for (const auto& pc : pieces) {
            if (pc[0] < 0 || pc[1] < 0 || pc[2] < 0) {
                lost = true;
                break;
            }
            const double twice = Orient(pc[0], pc[1], pc[2]) / (scale_[0] * scale_[1]);
            lost = lost || twice <= 0.0;
            sum += twice;
        }
        lost = lost || std::abs(sum - whole) > 1e-9 * std::abs(whole);
        if (lost) {
            // The sides' points still close the mesh: a fan from the triangle's middle.
            V x;
            for (const int32_t c : k)
                for (int i = 0; i < 2; ++i)
                    x.uv[i] += v_[size_t(c)].uv[i] / 3.0;
            SurfaceAt(x.uv, x.p, x.n);
            const int32_t cv = Push(x);
            pieces.clear();
            for (size_t i = 0; i < poly.size(); ++i)
                pieces.push_back({poly[i], poly[(i + 1) % poly.size()], cv});
        }
    }
    for (size_t i = 0; i < pieces.size(); ++i) {
        int32_t at = t;
        if (i == 0) {
            SetCorners(t, pieces[i][0], pieces[i][1], pieces[i][2]);
        } else {
            at = Count();
            AddTriangle(pieces[i][0], pieces[i][1], pieces[i][2]);
        }
        next.push_back(at);
    }
}

} // namespace kxtess
