#include "tessellation/KxtessEXPORT.h"

#include "curves/KxgeomBSPLcrv.h"
#include "curves/KxgeomBSPLsrf.h"
#include "foundation/Kxtolerances.h"
#include "model/KxdbBREP.h"
#include "model/KxtopoWALK.h"
#include "tessellation/KxcrvSAMPLING.h"
#include "tessellation/KxmeshBUILDER.h"
#include "tessellation/KxtessLOG.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <unordered_set>

// ---------------------------------------------------------------------------
// Point pool

KxdispBDRYpt* KxbdryPTpool::AllocShared(bool locked)
{
    if (locked && threads_) {
        auto section = threads_->Locked();
        return Alloc();
    }
    return Alloc();
}

// ---------------------------------------------------------------------------
// Face walk of a body

KxbodyFACEwalk::KxbodyFACEwalk(const KxdbBODY& body)
{
    KxtopoWALK walk(body);
    while (KxdbFACE* f = walk.NextFace())
        faces_.push_back(f);
    states_ = std::make_unique<std::atomic<int64_t>[]>(faces_.size());
    failed_.assign(faces_.size(), 0);
    failText_.resize(faces_.size());
    neighbours_.resize(faces_.size());
    std::unordered_map<const KxdbFACE*, size_t> index;
    for (size_t i = 0; i < faces_.size(); ++i)
        index.emplace(faces_[i], i);
    for (size_t i = 0; i < faces_.size(); ++i) {
        std::unordered_set<size_t> seen;
        KxtopoWALK uses(*faces_[i]);
        while (KxdbEDGEuse* eu = uses.NextEu()) {
            const KxdbEDGE* e = eu->GetEdge();
            if (!e)
                continue;
            for (KxdbEDGEuse* other : e->Uses()) {
                const auto it = index.find(other->GetFace());
                if (it != index.end() && it->second != i && seen.insert(it->second).second)
                    neighbours_[i].push_back(it->second);
            }
        }
    }
}

int64_t KxbodyFACEwalk::State(size_t face) const
{
    return states_[face].load();
}

void KxbodyFACEwalk::SetState(size_t face, int64_t state)
{
    states_[face].store(state);
}

void KxbodyFACEwalk::Neighbours(size_t face, std::vector<size_t>& out) const
{
    out.insert(out.end(), neighbours_[face].begin(), neighbours_[face].end());
}

void KxbodyFACEwalk::Failed(size_t face, const std::string& what)
{
    // Only the face's own work item writes its slot.
    failed_[face] = 1;
    failText_[face] = what;
}

// ---------------------------------------------------------------------------
// The job

size_t KxtessBODY::FailedCount() const
{
    size_t n = 0;
    for (size_t i = 0; i < FaceCount(); ++i)
        n += FailedP(i) ? 1 : 0;
    return n;
}

size_t KxtessBODY::TriangleCount() const
{
    size_t n = 0;
    for (const auto& f : facets_)
        n += f.size() / 3;
    return n;
}

const std::vector<KxdispBDRYpt*>* KxtessBODY::EdgePoints(const KxdbEDGE* e) const
{
    const auto it = edgePts_.find(e);
    return it == edgePts_.end() ? nullptr : &it->second;
}

KxdispBDRYpt* KxtessBODY::VertexPoint(const KxdbVERTEX* v)
{
    KxdispBDRYpt*& p = vertexPts_[v];
    if (!p) {
        p = points_.Alloc();
        p->vertex = v;
        p->flags = KxdispBDRYpt::kVertexPoint;
        std::copy_n(v->Point(), 3, p->point);
    }
    return p;
}

bool KxTessFaceSupportedP(const KxdbFACE& face)
{
    const KxgeomBSPLsrf* s = face.GetSurface();
    return s && s->ValidP();
}

namespace
{

double Dist3(const double* a, const double* b)
{
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// Distance of point p from the straight segment ab.
double DistToSegment(const double* p, const double* a, const double* b)
{
    double ab[3], ap[3];
    for (int i = 0; i < 3; ++i) {
        ab[i] = b[i] - a[i];
        ap[i] = p[i] - a[i];
    }
    const double l2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
    double t = l2 > 0.0 ? (ap[0] * ab[0] + ap[1] * ab[1] + ap[2] * ab[2]) / l2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const double q[3] = {a[0] + t * ab[0], a[1] + t * ab[1], a[2] + t * ab[2]};
    return Dist3(p, q);
}

double AngleBetween(const double* a, const double* b)
{
    const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    return std::atan2(std::hypot(c[0], c[1], c[2]), a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
}

constexpr int kMaxRefineDepth = 11;

// Appends the curve parameters strictly between t0 and t1 that bring every
// chord within the accuracy (and every turn of the tangent within the angle),
// by halving.
void RefineCrvSpan(const KxgeomBSPLcrv& c, double t0, const double* p0, double t1, const double* p1,
                   const KxtessACCURACY& acc, int depth, std::vector<double>& out)
{
    const double tm = 0.5 * (t0 + t1);
    double d[6];
    c.EvalDerivs(tm, 0, d, false, false);
    bool split = acc.chord > 0.0 && DistToSegment(d, p0, p1) > acc.chord;
    if (!split && acc.angle > 0.0) {
        double e0[6], e1[6];
        c.EvalDerivs(t0, 1, e0, false, false);
        c.EvalDerivs(t1, 1, e1, false, false);
        split = AngleBetween(e0 + 3, e1 + 3) > acc.angle;
    }
    if (!split)
        return;
    if (depth >= kMaxRefineDepth) {
        KxRefineDepthWarning();
        return;
    }
    RefineCrvSpan(c, t0, p0, tm, d, acc, depth + 1, out);
    out.push_back(tm);
    RefineCrvSpan(c, tm, d, t1, p1, acc, depth + 1, out);
}

} // namespace

void KxMeshEdgeBdry(KxtessBODY& job, const KxdbEDGE& edge, double tolerance)
{
    if (job.edgePts_.contains(&edge))
        return;
    std::vector<KxdispBDRYpt*>& pts = job.edgePts_[&edge];
    KxgeomBSPLcrv* crv = edge.Crv();
    if (!edge.StartVtx() || !edge.EndVtx())
        throw std::runtime_error("edge without vertices");
    pts.push_back(job.VertexPoint(edge.StartVtx()));
    if (crv) {
        crv->RequireValid();
        bool fromCache = false;
        const KxmeshINFO& info = KxCrvMeshInfo(*crv, fromCache, tolerance);
        std::vector<double> s = info.sampleValues[0];
        if (s.size() < 2)
            s = {crv->RangeStart(), crv->RangeEnd()};
        if (job.accuracy_.chord > 0.0 || job.accuracy_.angle > 0.0) {
            std::vector<double> fine{s.front()};
            double p0[3], p1[3];
            crv->EvalDerivs(s.front(), 0, p0, false, false);
            for (size_t j = 1; j < s.size(); ++j) {
                crv->EvalDerivs(s[j], 0, p1, false, false);
                RefineCrvSpan(*crv, s[j - 1], p0, s[j], p1, job.accuracy_, 0, fine);
                fine.push_back(s[j]);
                std::copy_n(p1, 3, p0);
            }
            s = std::move(fine);
        }
        for (size_t j = 1; j + 1 < s.size(); ++j) {
            KxdispBDRYpt* p = job.points_.Alloc();
            p->param = s[j];
            p->edge = &edge;
            p->flags = KxdispBDRYpt::kEdgeSample;
            crv->EvalDerivs(s[j], 0, p->point, false, false);
            pts.push_back(p);
        }
    }
    pts.push_back(job.VertexPoint(edge.EndVtx()));
}

std::vector<KxchainPT> KxLoopBdryChain(const KxtessBODY& job, const KxdbLOOP& loop, Kxtolerances& tol)
{
    std::vector<KxchainPT> chain;
    const KxgeomBSPLsrf* srf = loop.GetSrf();
    auto it = loop.EuIterator();
    while (KxdbEDGEuse* eu = it.NextItem()) {
        if (!eu->HasPcurvesP())
            throw std::runtime_error("edge use without parameter-space curve");
        KxchainPT first;
        eu->PcurveStartPt(first.uv);
        if (eu->DegenerateP()) {
            const auto v = job.vertexPts_.find(eu->GetVertex());
            if (v == job.vertexPts_.end())
                throw std::runtime_error("degenerate use on a vertex without point");
            first.bdry = v->second;
            chain.push_back(first);
            continue;
        }
        const std::vector<KxdispBDRYpt*>* pts = job.EdgePoints(eu->GetEdge());
        if (!pts || pts->size() < 2)
            throw std::runtime_error("edge not discretised");
        const bool along = eu->Sense() == 0;
        first.bdry = along ? pts->front() : pts->back();
        chain.push_back(first);
        // Interior points in the use's direction; the end vertex starts the next use.
        const size_t n = pts->size();
        double offFace = 0.0;
        for (size_t k = 1; k + 1 < n; ++k) {
            KxchainPT c;
            c.bdry = (*pts)[along ? k : n - 1 - k];
            if (eu->CrvParamToUv(c.bdry->param, tol, c.uv) != 0)
                throw std::runtime_error("edge point off the parameter plane");
            if (srf && job.accuracy_.chord > 0.0) {
                double d[3];
                srf->EvalDerivsUV(c.uv, 0, d, nullptr, false);
                offFace = std::max(offFace, Dist3(d, c.bdry->point));
            }
            chain.push_back(c);
        }
        // An edge that leaves the face's surface makes a crack however fine the facets.
        if (offFace > job.accuracy_.chord && job.accuracy_.chord > 0.0)
            KxRefineLog(eu->GetEdge(), loop.GetFace(), offFace);
    }
    return chain;
}

namespace
{

double ChainArea2(const std::vector<KxchainPT>& c)
{
    double a = 0.0;
    for (size_t i = 0, n = c.size(); i < n; ++i) {
        const double* p = c[i].uv;
        const double* q = c[(i + 1) % n].uv;
        a += p[0] * q[1] - q[0] * p[1];
    }
    return a;
}

// Whether segments ab and cd cross properly (touching at ends does not count).
bool SegmentsCrossP(const double* a, const double* b, const double* c, const double* d)
{
    auto orient = [](const double* p, const double* q, const double* r) {
        return (q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]);
    };
    const double d1 = orient(a, b, c), d2 = orient(a, b, d), d3 = orient(c, d, a), d4 = orient(c, d, b);
    return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

bool CrossesAnyP(const double* a, const double* b, const std::vector<const std::vector<KxchainPT>*>& rings)
{
    for (const auto* r : rings)
        for (size_t i = 0, n = r->size(); i < n; ++i)
            if (SegmentsCrossP(a, b, (*r)[i].uv, (*r)[(i + 1) % n].uv))
                return true;
    return false;
}

// Joins the holes (clockwise chains) into the outer chain by slits: each hole,
// rightmost first, from its rightmost point to the nearest point of the
// polygon so far that the slit reaches without crossing any ring.
std::vector<KxchainPT> JoinHoles(std::vector<KxchainPT> outer, std::vector<std::vector<KxchainPT>> holes)
{
    auto maxU = [](const std::vector<KxchainPT>& h) {
        size_t best = 0;
        for (size_t i = 1; i < h.size(); ++i)
            if (h[i].uv[0] > h[best].uv[0])
                best = i;
        return best;
    };
    std::sort(holes.begin(), holes.end(),
              [&](const auto& a, const auto& b) { return a[maxU(a)].uv[0] > b[maxU(b)].uv[0]; });
    for (size_t h = 0; h < holes.size(); ++h) {
        const std::vector<KxchainPT>& hole = holes[h];
        const size_t hi = maxU(hole);
        std::vector<const std::vector<KxchainPT>*> rings{&outer};
        for (size_t k = h; k < holes.size(); ++k)
            rings.push_back(&holes[k]);
        size_t best = outer.size();
        double bestD = INFINITY;
        for (size_t i = 0; i < outer.size(); ++i) {
            const double du = outer[i].uv[0] - hole[hi].uv[0], dv = outer[i].uv[1] - hole[hi].uv[1];
            const double d = du * du + dv * dv;
            if (d < bestD && !CrossesAnyP(hole[hi].uv, outer[i].uv, rings)) {
                bestD = d;
                best = i;
            }
        }
        if (best == outer.size())
            throw std::runtime_error("hole not reachable from the outer loop");
        std::vector<KxchainPT> joined(outer.begin(), outer.begin() + ptrdiff_t(best) + 1);
        for (size_t k = 0; k <= hole.size(); ++k)
            joined.push_back(hole[(hi + k) % hole.size()]);
        joined.insert(joined.end(), outer.begin() + ptrdiff_t(best), outer.end());
        outer = std::move(joined);
    }
    return outer;
}

} // namespace

namespace
{

// The triangles of one face in its parameter plane, with neighbour links, for
// refinement: centroid splits with Delaunay flips in the parameter plane scaled
// by the surface's speeds. Edges on the face boundary are never flipped or split,
// so the boundary points stay those shared with the neighbouring faces.
class FaceMESH
{
  public:
    explicit FaceMESH(const KxgeomBSPLsrf& srf) : srf_(srf) {}

    void Load(const KxmeshBUILDER& builder)
    {
        const std::vector<KxmeshVERTEX>& verts = builder.Vertices();
        for (const KxmeshVERTEX& mv : verts) {
            V x;
            x.uv[0] = mv.u;
            x.uv[1] = mv.v;
            const auto* c = static_cast<const KxchainPT*>(mv.source);
            x.bdry = c ? c->bdry : nullptr;
            Eval(x);
            v_.push_back(x);
        }
        for (const std::vector<int32_t>& ring : builder.Rings())
            for (size_t k = 1; k + 1 < ring.size(); ++k) {
                tv_.insert(tv_.end(), {ring[0], ring[k], ring[k + 1]});
                nb_.insert(nb_.end(), {-1, -1, -1});
            }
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

    void Refine(const KxtessACCURACY& acc)
    {
        if (acc.chord <= 0.0 && acc.angle <= 0.0)
            return;
        std::vector<std::pair<int32_t, int>> work;
        for (int32_t t = 0; t < Count(); ++t)
            work.emplace_back(t, 0);
        while (!work.empty() && Count() < kMaxTriangles) {
            const auto [t, depth] = work.back();
            work.pop_back();
            if (!NeedsSplitP(t, acc))
                continue;
            if (depth >= kMaxDepth) {
                KxRefineDepthWarning();
                continue;
            }
            const int32_t first = Count();
            const int32_t p = AddCentroid(t);
            if (p < 0)
                continue;
            Split3(t, p);
            // The triangles around the new point (flips may have moved them).
            work.emplace_back(t, depth + 1);
            for (int32_t n = first; n < Count(); ++n)
                work.emplace_back(n, depth + 1);
            for (int32_t n : touched_)
                work.emplace_back(n, depth + 1);
            touched_.clear();
        }
    }

    void Emit(bool reversed, std::vector<KxtessFACETpt>& out) const
    {
        for (int32_t t = 0; t < Count(); ++t) {
            const V* c[3] = {&v_[size_t(tv_[size_t(3 * t)])], &v_[size_t(tv_[size_t(3 * t + 1)])],
                             &v_[size_t(tv_[size_t(3 * t + 2)])]};
            // Two corners at one point (a pole, a collapsed side): no triangle.
            if (SamePlaceP(*c[0], *c[1]) || SamePlaceP(*c[1], *c[2]) || SamePlaceP(*c[2], *c[0]))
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
                std::copy_n(x->n, 3, r.normal);
                if (r.normal[0] * fn[0] + r.normal[1] * fn[1] + r.normal[2] * fn[2] <= 0.0)
                    CornerNormalInside(*x, mid, fn, r.normal);
                if (reversed)
                    for (double& q : r.normal)
                        q = -q;
                r.bdry = x->bdry;
                out.push_back(r);
            }
        }
    }

  private:
    static constexpr int32_t kMaxTriangles = 2000000;
    static constexpr int kMaxDepth = 24;

    struct V {
        double uv[2] = {0, 0};
        double p[3] = {0, 0, 0};
        double n[3] = {0, 0, 1};
        const KxdispBDRYpt* bdry = nullptr;
    };

    int32_t Count() const noexcept { return int32_t(tv_.size() / 3); }

    // A corner whose surface normal turns away from its facet lies at a pole
    // (where the normal depends on the direction of approach): the normal a
    // little way towards the facet's middle, else the facet's own.
    void CornerNormalInside(const V& x, const double* mid, const double* fn, double* out) const
    {
        double p[3];
        int kind = 0;
        srf_.RobustNormal(x.uv[0] + 0.01 * (mid[0] - x.uv[0]), x.uv[1] + 0.01 * (mid[1] - x.uv[1]), p, out,
                          kind);
        if (out[0] * fn[0] + out[1] * fn[1] + out[2] * fn[2] > 0.0)
            return;
        const double len = std::hypot(fn[0], fn[1], fn[2]);
        for (int i = 0; i < 3; ++i)
            out[i] = len > 0.0 ? fn[i] / len : 0.0;
    }

    void Eval(V& x) const
    {
        int kind = 0;
        double p[3];
        srf_.RobustNormal(x.uv[0], x.uv[1], p, x.n, kind);
        // A boundary point keeps its exact position on the edge.
        if (x.bdry)
            std::copy_n(x.bdry->point, 3, x.p);
        else
            std::copy_n(p, 3, x.p);
    }

    static bool SamePlaceP(const V& a, const V& b)
    {
        if (a.bdry && a.bdry == b.bdry)
            return true;
        return a.p[0] == b.p[0] && a.p[1] == b.p[1] && a.p[2] == b.p[2];
    }

    double Orient(int32_t a, int32_t b, int32_t c) const
    {
        const double* A = v_[size_t(a)].uv;
        const double* B = v_[size_t(b)].uv;
        const double* C = v_[size_t(c)].uv;
        return ((B[0] - A[0]) * (C[1] - A[1]) - (B[1] - A[1]) * (C[0] - A[0])) * scale_[0] * scale_[1];
    }

    // Whether d lies inside the circle through a, b, c (counter-clockwise) in the scaled plane.
    bool InCircleP(int32_t a, int32_t b, int32_t c, int32_t d) const
    {
        auto q = [&](int32_t i, int j) { return (v_[size_t(i)].uv[j] - v_[size_t(d)].uv[j]) * scale_[j]; };
        const double ax = q(a, 0), ay = q(a, 1), bx = q(b, 0), by = q(b, 1), cx = q(c, 0), cy = q(c, 1);
        const double det = (ax * ax + ay * ay) * (bx * cy - cx * by) -
                           (bx * bx + by * by) * (ax * cy - cx * ay) +
                           (cx * cx + cy * cy) * (ax * by - bx * ay);
        const double size = ax * ax + ay * ay + bx * bx + by * by + cx * cx + cy * cy;
        return det > 1e-12 * size * size;
    }

    bool NeedsSplitP(int32_t t, const KxtessACCURACY& acc) const
    {
        const V& a = v_[size_t(tv_[size_t(3 * t)])];
        const V& b = v_[size_t(tv_[size_t(3 * t + 1)])];
        const V& c = v_[size_t(tv_[size_t(3 * t + 2)])];
        if (SamePlaceP(a, b) || SamePlaceP(b, c) || SamePlaceP(c, a))
            return false;
        double ab[3], ac[3];
        for (int i = 0; i < 3; ++i) {
            ab[i] = b.p[i] - a.p[i];
            ac[i] = c.p[i] - a.p[i];
        }
        const double n[3] = {ab[1] * ac[2] - ab[2] * ac[1], ab[2] * ac[0] - ab[0] * ac[2],
                             ab[0] * ac[1] - ab[1] * ac[0]};
        const double len = std::hypot(n[0], n[1], n[2]);
        const double longest = std::max({Dist3(a.p, b.p), Dist3(b.p, c.p), Dist3(c.p, a.p)});
        // Slivers and specks are left as they are.
        if (len <= 1e-12 * longest * longest || longest <= 1e-9)
            return false;
        if (acc.angle > 0.0) {
            if (AngleBetween(a.n, b.n) > acc.angle || AngleBetween(b.n, c.n) > acc.angle ||
                AngleBetween(c.n, a.n) > acc.angle)
                return true;
            // The normal in the middle, against the facet's own.
            double p[3], m[3];
            int kind = 0;
            srf_.RobustNormal((a.uv[0] + b.uv[0] + c.uv[0]) / 3.0, (a.uv[1] + b.uv[1] + c.uv[1]) / 3.0, p, m,
                              kind);
            const double fn[3] = {n[0] / len, n[1] / len, n[2] / len};
            if (AngleBetween(m, fn) > acc.angle)
                return true;
        }
        if (acc.chord <= 0.0)
            return false;
        // The surface at the centroid and at the middles of the sides, measured from the triangle's plane.
        const double probes[4][3] = {
            {1 / 3.0, 1 / 3.0, 1 / 3.0}, {0.5, 0.5, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}};
        for (const auto& w : probes) {
            const double uv[2] = {w[0] * a.uv[0] + w[1] * b.uv[0] + w[2] * c.uv[0],
                                  w[0] * a.uv[1] + w[1] * b.uv[1] + w[2] * c.uv[1]};
            double d[3];
            srf_.EvalDerivsUV(uv, 0, d, nullptr, false);
            const double dist =
                std::abs((d[0] - a.p[0]) * n[0] + (d[1] - a.p[1]) * n[1] + (d[2] - a.p[2]) * n[2]) / len;
            if (dist > acc.chord)
                return true;
        }
        return false;
    }

    int32_t AddCentroid(int32_t t)
    {
        V x;
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 2; ++i)
                x.uv[i] += v_[size_t(tv_[size_t(3 * t + k)])].uv[i] / 3.0;
        Eval(x);
        if (!std::isfinite(x.p[0]) || !std::isfinite(x.p[1]) || !std::isfinite(x.p[2]))
            return -1;
        v_.push_back(x);
        return int32_t(v_.size() - 1);
    }

    // Corners (counter-clockwise) and the triangles across sides 0, 1, 2.
    void SetTri(int32_t t, std::array<int32_t, 3> corners, std::array<int32_t, 3> across)
    {
        std::copy(corners.begin(), corners.end(), tv_.begin() + 3 * t);
        std::copy(across.begin(), across.end(), nb_.begin() + 3 * t);
    }

    void Relink(int32_t t, int32_t from, int32_t to)
    {
        if (t < 0)
            return;
        for (int k = 0; k < 3; ++k)
            if (nb_[size_t(3 * t + k)] == from)
                nb_[size_t(3 * t + k)] = to;
    }

    // Triangle t = (a, b, c) becomes (a, b, p), (b, c, p), (c, a, p).
    void Split3(int32_t t, int32_t p)
    {
        const int32_t a = tv_[size_t(3 * t)], b = tv_[size_t(3 * t + 1)], c = tv_[size_t(3 * t + 2)];
        const int32_t nab = nb_[size_t(3 * t)], nbc = nb_[size_t(3 * t + 1)], nca = nb_[size_t(3 * t + 2)];
        const int32_t n1 = Count(), n2 = Count() + 1;
        tv_.resize(tv_.size() + 6);
        nb_.resize(nb_.size() + 6);
        SetTri(t, {a, b, p}, {nab, n1, n2});
        SetTri(n1, {b, c, p}, {nbc, n2, t});
        SetTri(n2, {c, a, p}, {nca, t, n1});
        Relink(nbc, t, n1);
        Relink(nca, t, n2);
        Legalize(t);
        Legalize(n1);
        Legalize(n2);
    }

    // Edge 0 of t lies opposite its corner 2 (the new point); flips it while the
    // triangle beyond has its far corner inside t's circle.
    void Legalize(int32_t t0)
    {
        std::vector<int32_t> stack{t0};
        int guard = 0;
        while (!stack.empty() && ++guard < 10000) {
            const int32_t t = stack.back();
            stack.pop_back();
            const int32_t u = nb_[size_t(3 * t)];
            if (u < 0)
                continue;
            const int32_t a = tv_[size_t(3 * t)], b = tv_[size_t(3 * t + 1)], c = tv_[size_t(3 * t + 2)];
            int m = -1;
            for (int k = 0; k < 3; ++k)
                if (tv_[size_t(3 * u + k)] == b && tv_[size_t(3 * u + (k + 1) % 3)] == a)
                    m = k;
            if (m < 0)
                continue;
            const int32_t d = tv_[size_t(3 * u + (m + 2) % 3)];
            if (!InCircleP(a, b, c, d) || Orient(a, d, c) <= 0.0 || Orient(d, b, c) <= 0.0)
                continue;
            const int32_t nbc = nb_[size_t(3 * t + 1)], nca = nb_[size_t(3 * t + 2)];
            const int32_t nad = nb_[size_t(3 * u + (m + 1) % 3)], ndb = nb_[size_t(3 * u + (m + 2) % 3)];
            // t = (a, d, c), u = (d, b, c): edge 0 of each lies opposite c.
            SetTri(t, {a, d, c}, {nad, u, nca});
            SetTri(u, {d, b, c}, {ndb, nbc, t});
            Relink(nad, u, t);
            Relink(nbc, t, u);
            touched_.push_back(u);
            stack.push_back(t);
            stack.push_back(u);
        }
    }

    const KxgeomBSPLsrf& srf_;
    std::vector<V> v_;
    std::vector<int32_t> tv_; // three corners a triangle, counter-clockwise in (u, v)
    std::vector<int32_t> nb_; // the triangle across side k (corner k to k + 1); -1 on the boundary
    std::vector<int32_t> touched_;
    double scale_[2] = {1.0, 1.0};
};

} // namespace

void KxTessFace(const KxtessBODY& job, const KxdbFACE& face, Kxtolerances& tol,
                std::vector<KxtessFACETpt>& out)
{
    out.clear();
    const KxgeomBSPLsrf* srf = face.GetSurface();
    if (!KxTessFaceSupportedP(face))
        throw std::runtime_error("face surface not meshed by this build");
    std::vector<std::vector<KxchainPT>> chains;
    KxpLiter<KxdbLOOP*, KxrefLIST<KxdbLOOP*>> loops(face.Loops());
    while (KxdbLOOP* l = loops.NextItem())
        if (l->EuCount() > 0)
            chains.push_back(KxLoopBdryChain(job, *l, tol));
    if (chains.empty())
        throw std::runtime_error("face without boundary");
    // The outer loop is the one enclosing the largest area; the others are holes.
    size_t outerIdx = 0;
    for (size_t i = 1; i < chains.size(); ++i)
        if (std::abs(ChainArea2(chains[i])) > std::abs(ChainArea2(chains[outerIdx])))
            outerIdx = i;
    std::vector<KxchainPT> outer = std::move(chains[outerIdx]);
    if (ChainArea2(outer) < 0.0)
        std::reverse(outer.begin(), outer.end());
    std::vector<std::vector<KxchainPT>> holes;
    for (size_t i = 0; i < chains.size(); ++i)
        if (i != outerIdx && chains[i].size() >= 3) {
            if (ChainArea2(chains[i]) > 0.0)
                std::reverse(chains[i].begin(), chains[i].end());
            holes.push_back(std::move(chains[i]));
        }
    const std::vector<KxchainPT> polygon = holes.empty() ? std::move(outer) : JoinHoles(outer, holes);

    KxmeshBUILDER builder;
    builder.Reset();
    for (const KxchainPT& c : polygon)
        builder.AddPoint(c.uv[0], c.uv[1], &c, c.bdry && (c.bdry->flags & KxdispBDRYpt::kVertexPoint));
    builder.Triangulate();

    FaceMESH mesh(*srf);
    mesh.Load(builder);
    mesh.Refine(job.Accuracy());
    mesh.Emit(face.reversed != 0, out);
}

std::unique_ptr<KxtessBODY> KxTessBodyForExport(KxdbBODY& body, double tolerance, const Kxtolerances& tol,
                                                const KxtessACCURACY& acc, bool parallel)
{
    std::unique_ptr<KxtessBODY> job(new KxtessBODY(body));
    job->accuracy_ = acc;
    // Edges are discretised once, serially, before any face runs: the curves'
    // sample caches are built here and only read by the face items.
    {
        KxtopoWALK edges(body);
        while (KxdbEDGE* e = edges.NextEdge())
            KxMeshEdgeBdry(*job, *e, tolerance);
        KxtopoWALK vertices(body);
        while (KxdbVERTEX* v = vertices.NextVtx())
            job->VertexPoint(v);
        // The face items evaluate surfaces and curves from several threads.
        KxtopoWALK uses(body);
        while (KxdbEDGEuse* eu = uses.NextEu()) {
            KxpLiter<KxgeomBSPLcrv*, KxpcurveLIST> pc(eu->Pcurves());
            while (KxgeomBSPLcrv* c = pc.NextItem())
                c->BuildSharedCaches();
            if (eu->GetEdge() && eu->GetEdge()->Crv())
                eu->GetEdge()->Crv()->BuildSharedCaches();
        }
        KxtopoWALK faces(body);
        while (KxdbFACE* f = faces.NextFace())
            if (KxgeomBSPLsrf* srf = f->GetSurface())
                srf->BuildSharedCaches();
    }
    KxbodyFACEwalk& walk = job->walk_;
    for (size_t i = 0; i < walk.Count(); ++i) {
        const KxdbFACE* f = walk.Face(i);
        const bool skip = f->bad != 0 || f->tiny != 0;
        walk.SetState(i, skip ? KxpoolWALK::kDone : KxpoolWALK::kPending);
    }
    KxthreadPOOL pool(parallel && !body.SingleFace() && walk.Count() > 1);
    KxtessBODY& j = *job;
    pool.RunWalk(walk, [&j, &tol](size_t i) {
        Kxtolerances copy = tol;
        KxTessFace(j, *j.walk_.Face(i), copy, j.facets_[i]);
    });
    for (size_t i = 0; i < walk.Count(); ++i)
        if (walk.FailedP(i))
            j.facets_[i].clear();
    return job;
}
