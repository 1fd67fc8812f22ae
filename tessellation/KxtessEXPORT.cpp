#include "tessellation/KxtessEXPORT.h"

#include "curves/KxgeomBSPLcrv.h"
#include "curves/KxgeomBSPLsrf.h"
#include "foundation/Kxtolerances.h"
#include "model/KxdbBREP.h"
#include "model/KxtopoWALK.h"
#include "tessellation/KxcrvSAMPLING.h"
#include "tessellation/KxmeshBUILDER.h"

#include <algorithm>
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
    if (!s || !s->ValidP())
        return false;
    const KxbsplKNOTS& ku = s->Knots(0);
    const KxbsplKNOTS& kv = s->Knots(1);
    if (ku.degree != 1 || kv.degree != 1 || ku.n != 1 || kv.n != 1)
        return false;
    return s->ParallelogramP(1e-9 * std::max(1.0, s->CtlptBoxSize()));
}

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
        const std::vector<double>& s = info.sampleValues[0];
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
        for (size_t k = 1; k + 1 < n; ++k) {
            KxchainPT c;
            c.bdry = (*pts)[along ? k : n - 1 - k];
            if (eu->CrvParamToUv(c.bdry->param, tol, c.uv) != 0)
                throw std::runtime_error("edge point off the parameter plane");
            chain.push_back(c);
        }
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
        return;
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

    double normal[3];
    {
        double p[3];
        int kind = 0;
        srf->RobustNormal(srf->RangeStart(0), srf->RangeStart(1), p, normal, kind);
    }
    const bool reversed = face.reversed != 0;
    if (reversed)
        for (double& x : normal)
            x = -x;
    auto corner = [&](const KxmeshVERTEX& v) {
        KxtessFACETpt r;
        r.uv[0] = v.u;
        r.uv[1] = v.v;
        std::copy_n(normal, 3, r.normal);
        if (const auto* c = static_cast<const KxchainPT*>(v.source); c && c->bdry) {
            r.bdry = c->bdry;
            std::copy_n(c->bdry->point, 3, r.point);
        } else {
            double d[3];
            srf->EvalDerivsUV(r.uv, 0, d, nullptr, false);
            std::copy_n(d, 3, r.point);
        }
        return r;
    };
    const std::vector<KxmeshVERTEX>& verts = builder.Vertices();
    for (const std::vector<int32_t>& ring : builder.Rings())
        for (size_t k = 1; k + 1 < ring.size(); ++k) {
            const KxmeshVERTEX& a = verts[size_t(ring[0])];
            const KxmeshVERTEX& b = verts[size_t(ring[k])];
            const KxmeshVERTEX& c = verts[size_t(ring[k + 1])];
            out.push_back(corner(a));
            out.push_back(corner(reversed ? c : b));
            out.push_back(corner(reversed ? b : c));
        }
}

std::unique_ptr<KxtessBODY> KxTessBodyForExport(KxdbBODY& body, double tolerance, const Kxtolerances& tol,
                                                bool parallel)
{
    std::unique_ptr<KxtessBODY> job(new KxtessBODY(body));
    // Edges are discretised once, serially, before any face runs: the curves'
    // sample caches are built here and only read by the face items.
    {
        KxtopoWALK edges(body);
        while (KxdbEDGE* e = edges.NextEdge())
            KxMeshEdgeBdry(*job, *e, tolerance);
        KxtopoWALK vertices(body);
        while (KxdbVERTEX* v = vertices.NextVtx())
            job->VertexPoint(v);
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
