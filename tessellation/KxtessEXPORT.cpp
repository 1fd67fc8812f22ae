// The export tessellation's job (KxtessEXPORT.h): its records, the face walk
// that the face scheduler sees, the edges' sample parameters, and the stages
// run on the worker pool - the face grids and the edges' boundary points
// (KxMeshFaces), then the faces under the scheduler (KxTessBodyForExport).
#include "tessellation/KxtessEXPORT.h"
#include "tessellation/KxtessKEEP.h"

#include "foundation/KxfailTEXT.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxsrfPROJECT.h"
#include "model/KxdbBREP.h"
#include "model/KxtopoWALK.h"
#include "model/KxcrvSAMPLING.h"
#include "tessellation/KxtessEXPORTint.h"
#include "tessellation/KxtessLOG.h"
#include "tessellation/KxmeshCHECK.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <new>
#include <functional>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <utility>

using namespace kxtess;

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

KxbodyFACEwalk::KxbodyFACEwalk(const KxdbBODY& body) : KxbodyFACEwalk(KxBodyFaces(body)) {}

KxbodyFACEwalk::KxbodyFACEwalk(std::vector<KxdbFACE*> faces) : faces_(std::move(faces))
{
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

KxtessBODY::~KxtessBODY() = default;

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

// Every vertex of the body gets its point before the edges are meshed in parallel. An edge of
// a loop that lost some of its entries may end at a vertex no use reaches: its ends count too.
void KxtessBODY::AddVertexPoints(KxdbBODY& body)
{
    KxtopoWALK vertices(body);
    while (KxdbVERTEX* v = vertices.NextVtx())
        VertexPoint(v);
    KxtopoWALK edges(body);
    while (KxdbEDGE* e = edges.NextEdge())
        for (const KxdbVERTEX* v : {e->StartVtx(), e->EndVtx()})
            if (v)
                VertexPoint(v);
}

bool KxTessFaceSupportedP(const KxdbFACE& face)
{
    const KxgeomBSPLsrf* s = face.GetSurface();
    return s && s->ValidP();
}

// ---------------------------------------------------------------------------
// Folded triangle pairs

namespace
{

// The three boundary points of a triangle in ascending order, and whether its corners run in that
// order's turn.
struct KxcornerKEY {
    std::array<const KxdispBDRYpt*, 3> pts;
    bool operator==(const KxcornerKEY& o) const { return pts == o.pts; }
};

struct KxcornerKEYhash {
    size_t operator()(const KxcornerKEY& k) const
    {
        size_t h = 0;
        for (const KxdispBDRYpt* p : k.pts)
            h = h * 1000003u ^ std::hash<const void*>()(p);
        return h;
    }
};

// A triangle of the list: its face, its first record and the turn of its corners.
struct KxtriREF {
    size_t face;
    size_t first;
    bool even;
};

} // namespace

size_t KxDropFoldedTrianglePairs(std::vector<std::vector<KxtessFACETpt>>& facets)
{
    std::unordered_map<KxcornerKEY, std::vector<KxtriREF>, KxcornerKEYhash> byCorners;
    for (size_t f = 0; f < facets.size(); ++f)
        for (size_t i = 0; i + 2 < facets[f].size(); i += 3) {
            const KxdispBDRYpt* a = facets[f][i].bdry;
            const KxdispBDRYpt* b = facets[f][i + 1].bdry;
            const KxdispBDRYpt* c = facets[f][i + 2].bdry;
            if (!a || !b || !c)
                continue;
            a = a->Rep();
            b = b->Rep();
            c = c->Rep();
            if (a == b || b == c || a == c)
                continue;
            // Turned to start at its least point, the triangle runs even when its second point is
            // below its third.
            std::array<const KxdispBDRYpt*, 3> r{a, b, c};
            std::less<const KxdispBDRYpt*> below;
            while (!below(r[0], r[1]) || !below(r[0], r[2]))
                std::rotate(r.begin(), r.begin() + 1, r.end());
            const bool even = below(r[1], r[2]);
            if (!even)
                std::swap(r[1], r[2]);
            byCorners[KxcornerKEY{r}].push_back({f, i, even});
        }
    std::vector<std::vector<char>> drop(facets.size());
    size_t dropped = 0;
    for (auto& [key, tris] : byCorners) {
        if (tris.size() < 2)
            continue;
        std::vector<char> taken(tris.size(), 0);
        for (size_t m = 0; m < tris.size(); ++m)
            for (size_t n = m + 1; n < tris.size() && !taken[m]; ++n) {
                if (taken[n] || tris[m].face == tris[n].face || tris[m].even == tris[n].even)
                    continue;
                taken[m] = taken[n] = 1;
                for (const KxtriREF& t : {tris[m], tris[n]}) {
                    if (drop[t.face].empty())
                        drop[t.face].assign(facets[t.face].size() / 3, 0);
                    drop[t.face][t.first / 3] = 1;
                }
                dropped += 2;
            }
    }
    for (size_t f = 0; f < facets.size(); ++f) {
        if (drop[f].empty())
            continue;
        std::vector<KxtessFACETpt> kept;
        kept.reserve(facets[f].size());
        for (size_t t = 0; t < drop[f].size(); ++t)
            if (!drop[f][t])
                kept.insert(kept.end(), facets[f].begin() + 3 * t, facets[f].begin() + 3 * t + 3);
        facets[f] = std::move(kept);
    }
    return dropped;
}

// ---------------------------------------------------------------------------
// Edge samples split to the accuracy

namespace
{

constexpr int kMaxRefineDepth = 11;

// How far the edge as each of its faces holds it (its pcurves mapped onto the faces' surfaces)
// strays from the span between the curve's points at t0 and t1, at the curve's farthest point
// from the span (at) and at the middle and quarters. A curve fitted to its faces within a
// tolerance keeps the chord against the span and yet leaves the face's surface between the
// span's ends, where the side of a facet along the edge lies. A curve point whose pcurve point
// strays farther than half the chord from it is taken at its foot on the surface (with tol) when
// that lies within half the chord. Points where a face's surface lies farther than half the
// chord from the curve itself are passed over: no cut of the span brings those nearer (the edge
// lies off that face, which is warned of where the loop is chained).
double FaceSpanDeviation(const KxgeomBSPLcrv& c, double t0, double t1, double at,
                         const std::vector<const KxdbEDGEuse*>& uses, double chord, Kxtolerances* tol)
{
    double p0[3], p1[3];
    c.EvalDerivs(t0, 0, p0, false, false);
    c.EvalDerivs(t1, 0, p1, false, false);
    const double ts[4] = {at, t0 + 0.25 * (t1 - t0), 0.5 * (t0 + t1), t0 + 0.75 * (t1 - t0)};
    double dev = 0.0;
    for (const double t : ts) {
        double onCrv[3];
        c.EvalDerivs(t, 0, onCrv, false, false);
        for (const KxdbEDGEuse* eu : uses) {
            double uv[2], onSrf[3];
            eu->PcrvPoint(kxtess::UseParamOfCrv(*eu, t), uv);
            const KxgeomBSPLsrf& srf = *eu->GetLoop()->GetSrf();
            srf.EvalDerivsUV(uv, 0, onSrf, nullptr, false);
            double gap = std::sqrt(KxSqrDistance(onSrf, onCrv, 3));
            if (tol && std::isfinite(gap) && gap > 0.5 * chord) {
                double foot[3], dist = gap;
                if (KxProjectPtToSrfFrom(srf, onCrv, uv, foot, dist, *tol) == 0 && std::isfinite(dist) &&
                    dist < gap) {
                    gap = dist;
                    std::copy_n(foot, 3, onSrf);
                }
            }
            if (std::isfinite(gap) && gap <= 0.5 * chord)
                dev = std::max(dev, DistToSegment(onSrf, p0, p1));
        }
    }
    return dev;
}

} // namespace

namespace kxtess
{

int CrvSpanPieces(double deviation, double chord)
{
    if (!(chord > 0.0) || !(deviation >= chord))
        return 1;
    const int t = deviation > 100.0 * chord  ? 4
                  : deviation > 50.0 * chord ? 3
                  : deviation > 9.0 * chord  ? 2
                                             : 1;
    return 2 * t + 1;
}

void SplitCrvSpan(const KxgeomBSPLcrv& c, double t0, double t1, const KxtessACCURACY& acc, int depth,
                  KxtessLOG& log, std::vector<double>& out, double least,
                  const std::vector<const KxdbEDGEuse*>* uses, Kxtolerances* tol)
{
    if (depth == 0)
        least = (t1 - t0) / double(1 << kMaxRefineDepth);
    double p0[3], p1[3];
    c.EvalDerivs(t0, 0, p0, false, false);
    c.EvalDerivs(t1, 0, p1, false, false);
    // How far the curve leaves the straight span: the largest distance from the chord's line
    // (none when the chord is too short to have one: a closed span), and the distance from the
    // segment at the middle and the quarters, which also sees a span that hooks back past an end.
    double dev = 0.0;
    if (acc.chord > 0.0) {
        double at = 0.0, d = -1.0;
        if (c.MaxChordDeviation(t0, t1, 3, 0.05 * acc.chord, at, d) == 0)
            dev = std::max(dev, d);
        for (const double f : {0.25, 0.5, 0.75}) {
            double q[3];
            c.EvalDerivs(t0 + f * (t1 - t0), 0, q, false, false);
            dev = std::max(dev, DistToSegment(q, p0, p1));
        }
        if (uses)
            dev = std::max(
                dev, FaceSpanDeviation(c, t0, t1, d >= 0.0 ? at : 0.5 * (t0 + t1), *uses, acc.chord, tol));
    }
    int pieces = CrvSpanPieces(dev, acc.chord);
    if (pieces == 1 && acc.angle > 0.0) {
        double e0[6], e1[6];
        c.EvalDerivs(t0, 1, e0, false, false);
        c.EvalDerivs(t1, 1, e1, false, false);
        if (AngleBetween(e0 + 3, e1 + 3) > acc.angle)
            pieces = 3;
    }
    if (pieces == 1)
        return;
    if (depth >= kMaxRefineDepth || (t1 - t0) / pieces < least) {
        log.DepthWarning();
        return;
    }
    double a = t0;
    for (int j = 1; j <= pieces; ++j) {
        const double b = j == pieces ? t1 : t0 + j * (t1 - t0) / pieces;
        SplitCrvSpan(c, a, b, acc, depth + 1, log, out, least, uses, tol);
        if (j < pieces)
            out.push_back(b);
        a = b;
    }
}

} // namespace kxtess

namespace
{

// Whether a face without area is meshed: when every other use of its edges lies in a loop that
// its face meshes. A sliver between edges that cross a hair apart then closes the mesh between
// its neighbours, whose sides along the two edges differ; where a neighbour leaves the loop out
// (a hole without area), meshing the sliver alone would open the mesh along its edges.
bool TinyFaceMeshedP(const KxdbFACE& face)
{
    KxpLiter<KxdbLOOP*, KxrefLIST<KxdbLOOP*>> loops(face.Loops());
    while (const KxdbLOOP* l = loops.NextItem()) {
        auto uses = l->EuIterator();
        while (const KxdbEDGEuse* eu = uses.NextItem())
            for (const KxdbEDGEuse* p = eu->GetPartner(); p && p != eu; p = p->GetPartner()) {
                const KxdbLOOP* other = p->GetLoop();
                const KxdbFACE* f = other ? other->GetFace() : nullptr;
                if (!f || f->bad != 0 || other->zeroArea != 0 || (f != &face && f->tiny != 0))
                    return false;
            }
    }
    return true;
}

// The sample parameters s of a curve less those the accuracy does not need:
// a sample goes when the chord between its kept neighbours holds the curve at
// the samples between them and half-way between each two (and the tangent
// turns by no more than the angle). The curve's own samples follow its knots,
// so a straight or gently bent run of many knots would otherwise keep them
// all, and the faces on both sides with them.
std::vector<double> ThinCrvSamples(const KxgeomBSPLcrv& c, const std::vector<double>& s,
                                   const KxtessACCURACY& acc)
{
    const size_t n = s.size(), m = 2 * n - 1;
    if (n <= 2)
        return s;
    const bool angle = acc.angle > 0.0;
    std::vector<double> pts(3 * m), tan(angle ? 3 * m : 0);
    for (size_t i = 0; i < m; ++i) {
        const double t = i % 2 == 0 ? s[i / 2] : 0.5 * (s[i / 2] + s[i / 2 + 1]);
        double d[6];
        c.EvalDerivs(t, angle ? 1 : 0, d, false, false);
        if (!std::isfinite(d[0] + d[1] + d[2]))
            return s;
        std::copy_n(d, 3, &pts[3 * i]);
        if (angle)
            std::copy_n(d + 3, 3, &tan[3 * i]);
    }
    auto stepFine = [&](size_t a, size_t b) {
        for (size_t i = 2 * a + 1; i < 2 * b; ++i)
            if (DistToSegment(&pts[3 * i], &pts[6 * a], &pts[6 * b]) > acc.chord)
                return false;
        if (angle)
            for (size_t i = 2 * a + 1; i <= 2 * b; ++i)
                if (AngleBetween(&tan[6 * a], &tan[3 * i]) > acc.angle)
                    return false;
        return true;
    };
    std::vector<double> out{s.front()};
    size_t last = 0;
    for (size_t j = 1; j < n; ++j)
        if (j + 1 == n || !stepFine(last, j + 1)) {
            out.push_back(s[j]);
            last = j;
        }
    return out;
}

// Whether segments ab and cd cross at a point inside both (touching or overlapping does not count).
bool SpansCrossP(const double* a, const double* b, const double* c, const double* d)
{
    auto orient = [](const double* p, const double* q, const double* r) {
        return (q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]);
    };
    const double d1 = orient(a, b, c), d2 = orient(a, b, d), d3 = orient(c, d, a), d4 = orient(c, d, b);
    return ((d1 > 0.0 && d2 < 0.0) || (d1 < 0.0 && d2 > 0.0)) &&
           ((d3 > 0.0 && d4 < 0.0) || (d3 < 0.0 && d4 > 0.0));
}

// The distance between segments ab and cd (0 where they cross).
double SpansApart(const double* a, const double* b, const double* c, const double* d)
{
    if (SpansCrossP(a, b, c, d))
        return 0.0;
    auto toSeg = [](const double* p, const double* q, const double* r) {
        const double e[2] = {r[0] - q[0], r[1] - q[1]}, f[2] = {p[0] - q[0], p[1] - q[1]};
        const double l2 = e[0] * e[0] + e[1] * e[1];
        const double t = l2 > 0.0 ? std::clamp((f[0] * e[0] + f[1] * e[1]) / l2, 0.0, 1.0) : 0.0;
        return std::hypot(f[0] - t * e[0], f[1] - t * e[1]);
    };
    return std::min({toSeg(a, c, d), toSeg(b, c, d), toSeg(c, a, b), toSeg(d, a, b)});
}

// A face whose loops run close together (a narrow band, a thin ring round a hole) may have its
// edges sampled so coarsely for a chord that the straight steps of one edge come nearer those
// of another in the parameter plane than the pcurves bow away from them: the loop chain then
// crosses itself (once the other faces' grid crossings, which lie on the curves, are put in),
// the cell polygons are cut where the steps cross, and points appear there that the
// neighbouring faces do not have. The steps of every loop are followed through their pcurves;
// two steps nearer each other than their pcurves' bows (at the middles of their spans) added
// together have their bowed spans halved on the edge curves, round by round, so that both faces
// of every edge take the same points. Steps of one loop that meet at a point are not compared.
void SplitCrossingSpans(const KxbodyFACEwalk& walk,
                        std::unordered_map<const KxdbEDGE*, std::vector<double>>& samples)
{
    struct STEP {
        double a[2], b[2];
        double bow; // the pcurve's distance from the step at the middle of its span
        const KxdbEDGE* edge;
        size_t span;  // the span of the edge's samples
        size_t order; // place in the face's loop order; loops apart by a gap
    };
    constexpr int kRounds = 8;
    constexpr size_t kBrute = 48;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::pair<const KxdbEDGE*, size_t>> split;
        for (size_t f = 0; f < walk.Count(); ++f) {
            const KxdbFACE* face = walk.Face(f);
            if (face->bad || face->tiny)
                continue;
            std::vector<STEP> steps;
            std::vector<size_t> loopEnd; // one past each loop's last step
            for (const KxdbLOOP* loop : KxFaceLoops(*face)) {
                if (loop->zeroArea)
                    continue;
                for (const KxdbEDGEuse* eu : KxLoopUses(*loop)) {
                    const KxdbEDGE* e = eu->GetEdge();
                    const auto it =
                        e && !eu->DegenerateP() && eu->HasPcurvesP() ? samples.find(e) : samples.end();
                    if (it == samples.end() || it->second.size() < 2)
                        continue;
                    const std::vector<double>& t = it->second;
                    const size_t n = t.size();
                    double prev[2];
                    eu->PcrvPoint(UseParamOfCrv(*eu, eu->Sense() == 0 ? t.front() : t.back()), prev);
                    for (size_t k = 1; k < n; ++k) {
                        const size_t span = eu->Sense() == 0 ? k - 1 : n - 1 - k;
                        STEP s{};
                        std::copy_n(prev, 2, s.a);
                        eu->PcrvPoint(UseParamOfCrv(*eu, t[eu->Sense() == 0 ? k : n - 1 - k]), s.b);
                        std::copy_n(s.b, 2, prev);
                        double mid[2];
                        eu->PcrvPoint(UseParamOfCrv(*eu, 0.5 * (t[span] + t[span + 1])), mid);
                        const double far = SpansApart(mid, mid, s.a, s.b);
                        s.bow = std::isfinite(far) ? far : 0.0;
                        s.edge = e;
                        s.span = span;
                        s.order = steps.size() + loopEnd.size();
                        steps.push_back(s);
                    }
                }
                loopEnd.push_back(steps.size());
            }
            if (steps.size() < 4)
                continue;
            // Neighbours in a loop (the last and first steps of a loop too) share a point.
            auto loopOf = [&](size_t i) {
                return size_t(std::upper_bound(loopEnd.begin(), loopEnd.end(), i) - loopEnd.begin());
            };
            auto neighbours = [&](size_t i, size_t j) {
                const size_t li = loopOf(i);
                if (li != loopOf(j))
                    return false;
                const size_t first = li == 0 ? 0 : loopEnd[li - 1], last = loopEnd[li] - 1;
                const size_t lo = std::min(i, j), hi = std::max(i, j);
                return hi - lo <= 1 || (lo == first && hi == last);
            };
            auto test = [&](size_t i, size_t j) {
                const STEP& x = steps[i];
                const STEP& y = steps[j];
                if (neighbours(i, j))
                    return;
                const double apart = SpansApart(x.a, x.b, y.a, y.b);
                if (apart > 0.0 && !(apart <= x.bow + y.bow))
                    return;
                // Steps that touch at a point (loops through one vertex, a hole tangent to a
                // seam) stay touching however finely their spans are cut: leave them as they are.
                const double reach = std::hypot(x.b[0] - x.a[0], x.b[1] - x.a[1]) +
                                     std::hypot(y.b[0] - y.a[0], y.b[1] - y.a[1]);
                if (apart <= 1e-9 * reach && !SpansCrossP(x.a, x.b, y.a, y.b))
                    return;
                if (x.bow > 0.0 || apart == 0.0)
                    split.emplace_back(x.edge, x.span);
                if (y.bow > 0.0 || apart == 0.0)
                    split.emplace_back(y.edge, y.span);
            };
            if (steps.size() <= kBrute) {
                for (size_t i = 0; i < steps.size(); ++i)
                    for (size_t j = i + 1; j < steps.size(); ++j)
                        test(i, j);
                continue;
            }
            // Larger faces: steps filed by the cells of a grid over their box that they reach.
            double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
            for (const STEP& s : steps)
                for (int d = 0; d < 2; ++d) {
                    lo[d] = std::min({lo[d], s.a[d] - s.bow, s.b[d] - s.bow});
                    hi[d] = std::max({hi[d], s.a[d] + s.bow, s.b[d] + s.bow});
                }
            if (!(hi[0] > lo[0]) || !(hi[1] > lo[1]) || !std::isfinite(hi[0] - lo[0] + hi[1] - lo[1]))
                continue;
            const int cells = std::clamp(int(std::sqrt(double(steps.size()))), 1, 256);
            auto cellOf = [&](double x, int d) {
                return std::clamp(int((x - lo[d]) / (hi[d] - lo[d]) * cells), 0, cells - 1);
            };
            std::vector<std::vector<uint32_t>> filed(size_t(cells) * size_t(cells));
            for (size_t i = 0; i < steps.size(); ++i) {
                const STEP& s = steps[i];
                const int c0 = cellOf(std::min(s.a[0], s.b[0]) - s.bow, 0);
                const int c1 = cellOf(std::max(s.a[0], s.b[0]) + s.bow, 0);
                const int r0 = cellOf(std::min(s.a[1], s.b[1]) - s.bow, 1);
                const int r1 = cellOf(std::max(s.a[1], s.b[1]) + s.bow, 1);
                for (int r = r0; r <= r1; ++r)
                    for (int c = c0; c <= c1; ++c)
                        filed[size_t(r) * size_t(cells) + size_t(c)].push_back(uint32_t(i));
            }
            std::vector<uint64_t> pairs;
            for (const std::vector<uint32_t>& in : filed)
                for (size_t x = 0; x < in.size(); ++x)
                    for (size_t y = x + 1; y < in.size(); ++y)
                        pairs.push_back((uint64_t(std::min(in[x], in[y])) << 32) | std::max(in[x], in[y]));
            std::sort(pairs.begin(), pairs.end());
            pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
            for (const uint64_t p : pairs)
                test(size_t(p >> 32), size_t(p & 0xffffffffu));
        }
        if (split.empty())
            return;
        std::sort(split.begin(), split.end());
        split.erase(std::unique(split.begin(), split.end()), split.end());
        for (size_t k = split.size(); k-- > 0;) {
            std::vector<double>& t = samples[split[k].first];
            const size_t at = split[k].second;
            if (at + 1 < t.size())
                t.insert(t.begin() + ptrdiff_t(at) + 1, 0.5 * (t[at] + t[at + 1]));
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------
// The stages

const std::vector<double>* KxtessBODY::EdgeSamples(const KxdbEDGE* e) const
{
    const auto it = edgeSamples_.find(e);
    return it == edgeSamples_.end() ? nullptr : &it->second;
}

std::unique_ptr<KxtessBODY> KxMeshFaces(KxdbBODY& body, double tolerance, const Kxtolerances& tol,
                                        const KxtessACCURACY& acc, bool parallel, KxtessLOG* log, bool thin)
{
    std::unique_ptr<KxtessBODY> job(new KxtessBODY(body));
    KxtessBODY& j = *job;
    j.accuracy_ = acc;
    j.thin_ = thin && acc.chord > 0.0;
    if (log)
        j.log_ = log;
    Kxtolerances jobTol = tol;
    {
        const KxgeomBOX box = body.GetBox(false, nullptr);
        double side = 0.0, far = 0.0;
        if (!box.EmptyP())
            for (int i = 0; i < 3; ++i) {
                side = std::max(side, box.max[i] - box.min[i]);
                far = std::max({far, std::abs(box.min[i]), std::abs(box.max[i])});
            }
        jobTol.PushSize(side);
        // Refinement points stay apart by a small part of the same-point
        // tolerance, and by more than what seven significant digits (text STL)
        // or single precision (binary STL) resolve at the body's coordinates.
        j.minGap_ = std::max(jobTol.AbsTol() / 64.0, 2e-6 * far);
        if (side > 0.0)
            j.shapeSize_ = side;
    }
    KxbodyFACEwalk& walk = j.walk_;
    // Serially, before any work item runs: vertex points, the sample
    // parameters of every edge (split to the accuracy), the surfaces' mesh
    // information and the caches that the items then only read.
    {
        j.AddVertexPoints(body);
        KxtopoWALK edges(body);
        while (KxdbEDGE* e = edges.NextEdge()) {
            KxgeomBSPLcrv* crv = e->Crv();
            if (!crv)
                continue;
            crv->RequireValid();
            crv->BuildSharedCaches();
            bool fromCache = false;
            const KxmeshINFO& info = KxCrvMeshInfo(*crv, fromCache, tolerance);
            std::vector<double> s = info.sampleValues[0];
            if (s.size() < 2)
                s = {crv->RangeStart(), crv->RangeEnd()};
            if (acc.chord > 0.0) {
                if (j.thin_)
                    s = ThinCrvSamples(*crv, s, acc);
                // The faces that hold the edge through a pcurve.
                std::vector<const KxdbEDGEuse*> uses;
                for (const KxdbEDGEuse* eu : e->Uses())
                    if (!eu->DegenerateP() && eu->HasPcurvesP() && eu->GetLoop() && eu->GetLoop()->GetSrf())
                        uses.push_back(eu);
                std::vector<double> fine{s.front()};
                for (size_t k = 1; k < s.size(); ++k) {
                    SplitCrvSpan(*crv, s[k - 1], s[k], acc, 0, *j.log_, fine, 0.0, &uses, &jobTol);
                    fine.push_back(s[k]);
                }
                s = std::move(fine);
            }
            j.edgeSamples_[e] = std::move(s);
        }
        KxtopoWALK uses(body);
        while (KxdbEDGEuse* eu = uses.NextEu()) {
            KxpLiter<KxgeomBSPLcrv*, KxpcurveLIST> pc(eu->Pcurves());
            while (KxgeomBSPLcrv* c = pc.NextItem())
                c->BuildSharedCaches();
        }
        SplitCrossingSpans(walk, j.edgeSamples_);
        for (size_t i = 0; i < walk.Count(); ++i)
            if (KxgeomBSPLsrf* srf = walk.Face(i)->GetSurface(); srf && srf->ValidP()) {
                bool fromCache = false;
                KxSrfMeshInfo(*srf, fromCache, tolerance);
                srf->BuildSharedCaches();
            }
    }
    // The faces meshed: a face without area only where its neighbours close through it; once
    // taken it is meshed like any other, and a failure is named like any other.
    for (size_t i = 0; i < walk.Count(); ++i) {
        const KxdbFACE* f = walk.Face(i);
        const bool skip = f->bad != 0 || (f->tiny != 0 && !TinyFaceMeshedP(*f));
        walk.SetState(i, skip ? KxpoolWALK::kDone : KxpoolWALK::kPending);
    }
    KxthreadPOOL pool(parallel && !body.SingleFace() && KxParallelWorthP(walk.Count()));
    // Face grids and the crossings of the edge uses with them.
    std::vector<std::string> gridFailed(walk.Count());
    for (size_t i = 0; i < walk.Count(); ++i)
        if (walk.State(i) != KxpoolWALK::kDone)
            pool.Submit([&j, &jobTol, &gridFailed, i] {
                try {
                    Kxtolerances copy = jobTol;
                    KxFaceGridBuild(j, i, copy);
                } catch (const std::exception& e) {
                    gridFailed[i] = KxFailureText(e);
                    if (gridFailed[i].empty())
                        gridFailed[i] = "face grid failed";
                }
            });
    pool.WaitAll();
    for (size_t i = 0; i < walk.Count(); ++i) {
        if (!gridFailed[i].empty()) {
            walk.Failed(i, gridFailed[i]);
            walk.SetState(i, KxpoolWALK::kDone);
            j.grids_[i].crossings.clear();
        }
        for (auto& [eu, pts] : j.grids_[i].crossings) {
            j.useCrossings_[eu] = &pts;
            // At a pole every crossing stands for the vertex.
            if (eu->DegenerateP())
                if (KxdispBDRYpt* v = j.VertexPoint(eu->GetVertex()))
                    for (KxdispBDRYpt* p : pts)
                        p->rep = v;
        }
    }
    // Every edge once: both faces of an edge then see the same points.
    {
        std::vector<const KxdbEDGE*> edges;
        KxtopoWALK walkEdges(body);
        while (KxdbEDGE* e = walkEdges.NextEdge()) {
            if (!e->StartVtx() || !e->EndVtx())
                throw std::runtime_error("edge without vertices");
            j.edgePts_[e];
            edges.push_back(e);
        }
        j.points_.SetThreads(&pool);
        pool.SetParallel(edges.size() > 1);
        // An edge that fails fails the body with its own exception: memory that ran out
        // stays a std::bad_alloc, which the export names as such.
        std::vector<std::exception_ptr> failed(edges.size());
        for (size_t k = 0; k < edges.size(); ++k)
            pool.Submit([&j, &jobTol, &edges, &failed, k] {
                try {
                    Kxtolerances copy = jobTol;
                    KxMeshEdgeInto(j, *edges[k], copy, j.edgePts_.at(edges[k]));
                } catch (const std::exception&) {
                    failed[k] = std::current_exception();
                }
            });
        pool.WaitAll();
        j.points_.SetThreads(nullptr);
        for (const std::exception_ptr& f : failed)
            if (f)
                std::rethrow_exception(f);
    }
    j.tol_ = std::make_unique<Kxtolerances>(jobTol);
    return job;
}

std::unique_ptr<KxtessBODY> KxTessBodyForExport(KxdbBODY& body, double tolerance, const Kxtolerances& tol,
                                                const KxtessACCURACY& acc, bool parallel, KxtessLOG* log)
{
    // The body met meshed the same way before (by the import's volume check) is not meshed again.
    if (std::unique_ptr<KxtessBODY> kept = KxTakeBodyTess(body, tolerance, tol, acc))
        return kept;
    KxCountBodyMeshing();
    auto run = [&](bool thin) {
        std::unique_ptr<KxtessBODY> job = KxMeshFaces(body, tolerance, tol, acc, parallel, log, thin);
        KxtessBODY& j = *job;
        KxbodyFACEwalk& walk = j.walk_;
        const Kxtolerances& jobTol = *j.tol_;
        KxthreadPOOL pool(parallel && !body.SingleFace() && KxParallelWorthP(walk.Count()));
        pool.RunWalk(walk, [&j, &jobTol](size_t i) {
            Kxtolerances copy = jobTol;
            KxTessFace(j, i, copy, j.facets_[i]);
        });
        for (size_t i = 0; i < walk.Count(); ++i) {
            const KxdbFACE* f = walk.Face(i);
            if (walk.FailedP(i)) {
                j.facets_[i].clear();
            } else if (f->bad == 0 && f->tiny == 0 && j.facets_[i].empty()) {
                // A face to mesh that comes out without triangles is a failure the
                // export names, never a silent hole.
                walk.Failed(i, walk.State(i) == KxpoolWALK::kDone ? "face meshing gave no facets"
                                                                  : "face never meshed");
            }
        }
        KxDropFoldedTrianglePairs(j.facets_);
        return job;
    };
    std::unique_ptr<KxtessBODY> job = run(true);
    // A face that ran out of memory would only fail again, later, on the whole grid.
    bool memoryRanOut = false;
    for (size_t i = 0; i < job->FaceCount(); ++i)
        memoryRanOut =
            memoryRanOut || (job->FailedP(i) && job->FailureText(i) == KxFailureText(std::bad_alloc()));
    if (job->thin_ && job->FailedCount() > 0 && !memoryRanOut) {
        std::unique_ptr<KxtessBODY> whole = run(false);
        if (whole->FailedCount() < job->FailedCount())
            job = std::move(whole);
    }
    // A closed body that meshes open is a warning whatever uses the mesh (a kept mesh was
    // checked when it was made).
    KxCheckBodyMesh(body, *job);
    return job;
}
