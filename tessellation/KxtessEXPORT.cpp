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
#include "model/KxdbMODEL.h"
#include "model/KxtopoWALK.h"
#include "model/KxcrvSAMPLING.h"
#include "tessellation/KxtessEXPORTint.h"
#include "tessellation/KxtessLOG.h"
#include "tessellation/KxmeshCHECK.h"
#include "tessellation/KxmeshMEND.h"

#include <algorithm>
#include <array>
#include <bit>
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

bool KxtessBODY::TinyFaceP(const KxdbFACE& f) const
{
    return f.tiny != 0 && tinyFaces_.count(&f) != 0;
}

bool KxtessBODY::LoopLeftOutP(const KxdbLOOP& l) const
{
    return l.zeroArea != 0 && areaLessLoops_.count(&l) != 0;
}

void KxtessBODY::MeasureAreaLess()
{
    const double modelSize = KxGetModelHolder().modelSize;
    for (size_t i = 0; i < walk_.Count(); ++i) {
        const KxdbFACE& f = *walk_.Face(i);
        const std::vector<KxdbLOOP*> loops = KxFaceLoops(f);
        const bool flagged = f.tiny != 0 || std::any_of(loops.begin(), loops.end(),
                                                        [](const KxdbLOOP* l) { return l->zeroArea != 0; });
        if (!flagged)
            continue;
        const KxgeomBSPLsrf* srf = f.GetSurface();
        // Measured as the import measured, only where the body is the smaller.
        const bool again = srf && srf->ValidP() && shapeSize_ < modelSize;
        const double t = again ? KxSrfParamAreaTol(*srf, shapeSize_) : 0.0;
        double largest = 0.0;
        bool onlyPositive = true; // a single loop the import left unturned is kept out
        for (const KxdbLOOP* l : loops) {
            const double a = again ? l->PspaceArea(t > 0.0 ? t : 1e-10) : 0.0;
            if (std::abs(a) > std::abs(largest))
                largest = a;
            if (l->zeroArea != 0 && !(again && std::abs(a) >= t))
                areaLessLoops_.insert(l);
        }
        if (loops.size() == 1)
            onlyPositive = largest > 0.0;
        if (f.tiny != 0 && !(again && std::abs(largest) >= t && onlyPositive))
            tinyFaces_.insert(&f);
    }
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

std::vector<std::array<KxtessTRIref, 2>>
KxFoldedTrianglePairs(const std::vector<std::vector<KxtessFACETpt>>& facets)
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
    std::vector<std::array<KxtessTRIref, 2>> pairs;
    for (auto& [key, tris] : byCorners) {
        if (tris.size() < 2)
            continue;
        std::vector<char> taken(tris.size(), 0);
        for (size_t m = 0; m < tris.size(); ++m)
            for (size_t n = m + 1; n < tris.size() && !taken[m]; ++n) {
                if (taken[n] || tris[m].face == tris[n].face || tris[m].even == tris[n].even)
                    continue;
                taken[m] = taken[n] = 1;
                pairs.push_back(
                    {KxtessTRIref{tris[m].face, tris[m].first}, KxtessTRIref{tris[n].face, tris[n].first}});
            }
    }
    return pairs;
}

size_t KxDropFoldedTrianglePairs(std::vector<std::vector<KxtessFACETpt>>& facets)
{
    std::vector<std::vector<char>> drop(facets.size());
    size_t dropped = 0;
    for (const auto& pair : KxFoldedTrianglePairs(facets)) {
        for (const KxtessTRIref& t : pair) {
            if (drop[t.face].empty())
                drop[t.face].assign(facets[t.face].size() / 3, 0);
            drop[t.face][t.first / 3] = 1;
        }
        dropped += 2;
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
// strays from the span between the curve's points p0 and p1, at the four parameters ts (the
// curve's farthest point from the span, the quarters and the middle; atTs: the curve's points
// there where already known, else null). A curve fitted to its faces within a
// tolerance keeps the chord against the span and yet leaves the face's surface between the
// span's ends, where the side of a facet along the edge lies. A curve point whose pcurve point
// strays farther than half the chord from it is taken at its foot on the surface (with tol) when
// that lies within half the chord. Points where a face's surface lies farther than half the
// chord from the curve itself are passed over: no cut of the span brings those nearer (the edge
// lies off that face, which is warned of where the loop is chained).
double FaceSpanDeviation(const KxgeomBSPLcrv& c, const double* p0, const double* p1, const double* ts,
                         const double* const* atTs, const std::vector<const KxdbEDGEuse*>& uses, double chord,
                         Kxtolerances* tol)
{
    double dev = 0.0;
    for (int k = 0; k < 4; ++k) {
        const double t = ts[k];
        double onCrv[3];
        if (atTs[k])
            std::copy_n(atTs[k], 3, onCrv);
        else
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

namespace
{

// SplitCrvSpan with the curve's points at the span's ends known (p0 at t0, p1 at t1): a span
// hands its ends on to its pieces, and the curve is evaluated once at each cut.
void SplitCrvSpanFrom(const KxgeomBSPLcrv& c, double t0, double t1, const double* p0, const double* p1,
                      const KxtessACCURACY& acc, int depth, KxtessLOG& log, std::vector<double>& out,
                      double least, const std::vector<const KxdbEDGEuse*>* uses, Kxtolerances* tol)
{
    // How far the curve leaves the straight span: the largest distance from the chord's line
    // (none when the chord is too short to have one: a closed span), and the distance from the
    // segment at the middle and the quarters, which also sees a span that hooks back past an end.
    double dev = 0.0;
    if (acc.chord > 0.0) {
        double at = 0.0, d = -1.0;
        if (c.MaxChordDeviation(t0, t1, 3, 0.05 * acc.chord, at, d) == 0)
            dev = std::max(dev, d);
        double q[3][3];
        for (int k = 0; k < 3; ++k) {
            c.EvalDerivs(t0 + (0.25 * (k + 1)) * (t1 - t0), 0, q[k], false, false);
            dev = std::max(dev, DistToSegment(q[k], p0, p1));
        }
        if (uses) {
            // The faces at the farthest point, the quarters (the curve's points there are the
            // ones above) and the middle.
            const double ts[4] = {d >= 0.0 ? at : 0.5 * (t0 + t1), t0 + 0.25 * (t1 - t0), 0.5 * (t0 + t1),
                                  t0 + 0.75 * (t1 - t0)};
            const double* atTs[4] = {nullptr, q[0], ts[2] == t0 + 0.5 * (t1 - t0) ? q[1] : nullptr, q[2]};
            dev = std::max(dev, FaceSpanDeviation(c, p0, p1, ts, atTs, *uses, acc.chord, tol));
        }
    }
    int pieces = kxtess::CrvSpanPieces(dev, acc.chord);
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
    double a = t0, pa[3] = {p0[0], p0[1], p0[2]};
    for (int j = 1; j <= pieces; ++j) {
        const double b = j == pieces ? t1 : t0 + j * (t1 - t0) / pieces;
        double pb[3];
        if (j == pieces)
            std::copy_n(p1, 3, pb);
        else
            c.EvalDerivs(b, 0, pb, false, false);
        SplitCrvSpanFrom(c, a, b, pa, pb, acc, depth + 1, log, out, least, uses, tol);
        if (j < pieces)
            out.push_back(b);
        a = b;
        std::copy_n(pb, 3, pa);
    }
}

} // namespace

void SplitCrvSpan(const KxgeomBSPLcrv& c, double t0, double t1, const KxtessACCURACY& acc, int depth,
                  KxtessLOG& log, std::vector<double>& out, double least,
                  const std::vector<const KxdbEDGEuse*>* uses, Kxtolerances* tol)
{
    if (depth == 0)
        least = (t1 - t0) / double(1 << kMaxRefineDepth);
    double p0[3], p1[3];
    c.EvalDerivs(t0, 0, p0, false, false);
    c.EvalDerivs(t1, 0, p1, false, false);
    SplitCrvSpanFrom(c, t0, t1, p0, p1, acc, depth, log, out, least, uses, tol);
}

} // namespace kxtess

namespace
{

// Whether a face without area is meshed: when every other use of its edges lies in a loop that
// its face meshes. A sliver between edges that cross a hair apart then closes the mesh between
// its neighbours, whose sides along the two edges differ; where a neighbour leaves the loop out
// (a hole without area), meshing the sliver alone would open the mesh along its edges.
bool TinyFaceMeshedP(const KxtessBODY& job, const KxdbFACE& face)
{
    KxpLiter<KxdbLOOP*, KxrefLIST<KxdbLOOP*>> loops(face.Loops());
    while (const KxdbLOOP* l = loops.NextItem()) {
        auto uses = l->EuIterator();
        while (const KxdbEDGEuse* eu = uses.NextItem())
            for (const KxdbEDGEuse* p = eu->GetPartner(); p && p != eu; p = p->GetPartner()) {
                const KxdbLOOP* other = p->GetLoop();
                const KxdbFACE* f = other ? other->GetFace() : nullptr;
                if (!f || f->bad != 0 || job.LoopLeftOutP(*other) || (f != &face && job.TinyFaceP(*f)))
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
    // The tangents from a that a step from a found within the angle: a longer step from the
    // same a compares only the ones it adds.
    size_t turnedFrom = 0, withinTo = 0;
    auto stepFine = [&](size_t a, size_t b) {
        for (size_t i = 2 * a + 1; i < 2 * b; ++i)
            if (DistToSegment(&pts[3 * i], &pts[6 * a], &pts[6 * b]) > acc.chord)
                return false;
        if (angle) {
            if (turnedFrom != a || withinTo < 2 * a)
                withinTo = 2 * a;
            turnedFrom = a;
            for (size_t i = withinTo + 1; i <= 2 * b; ++i) {
                if (AngleBetween(&tan[6 * a], &tan[3 * i]) > acc.angle)
                    return false;
                withinTo = i;
            }
        }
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

// Calls near(i, j), i < j, once for every two boxes (least x, least y, largest x, largest y)
// that overlap, and for some that do not, the boxes lying within lo..hi. They are filed by the
// cells of a grid whose side is the median box's larger side, so that a cluster of small boxes
// in a corner of a large range does not crowd into one cell; boxes reaching across more than a
// few cells are compared with every other box instead. Boxes farther apart than margin are
// passed over.
template <class F>
void ForEachBoxPair(const std::vector<std::array<double, 4>>& boxes, const double* lo, const double* hi,
                    double margin, F&& near)
{
    const size_t n = boxes.size();
    auto overlapP = [&](size_t i, size_t j) {
        const std::array<double, 4>& p = boxes[i];
        const std::array<double, 4>& q = boxes[j];
        return !(p[0] - q[2] > margin || q[0] - p[2] > margin || p[1] - q[3] > margin ||
                 q[1] - p[3] > margin);
    };
    std::vector<double> sides(n);
    for (size_t i = 0; i < n; ++i)
        sides[i] = std::max(boxes[i][2] - boxes[i][0], boxes[i][3] - boxes[i][1]);
    std::nth_element(sides.begin(), sides.begin() + ptrdiff_t(n / 2), sides.end());
    constexpr double kMostCells = 1048576.0;
    constexpr int64_t kBigReach = 8;
    const double side = std::max({sides[n / 2], (hi[0] - lo[0]) / kMostCells, (hi[1] - lo[1]) / kMostCells});
    const int64_t columns = int64_t((hi[0] - lo[0]) / side) + 1;
    auto cellOf = [&](double x, int d) {
        return std::clamp(int64_t((x - lo[d]) / side), int64_t(0), int64_t(kMostCells));
    };
    std::vector<std::array<int64_t, 4>> reach(n);
    std::vector<uint32_t> big;
    std::vector<std::pair<uint64_t, uint32_t>> filed;
    filed.reserve(4 * n);
    for (size_t i = 0; i < n; ++i) {
        std::array<int64_t, 4>& c = reach[i];
        for (int k = 0; k < 4; ++k)
            c[size_t(k)] = cellOf(boxes[i][size_t(k)], k % 2);
        if (c[2] - c[0] > kBigReach || c[3] - c[1] > kBigReach) {
            big.push_back(uint32_t(i));
            c[0] = -1; // compared with every box instead
            continue;
        }
        for (int64_t r = c[1]; r <= c[3]; ++r)
            for (int64_t k = c[0]; k <= c[2]; ++k)
                filed.emplace_back(uint64_t(r * columns + k), uint32_t(i));
    }
    std::sort(filed.begin(), filed.end());
    for (size_t g = 0, e = 0; g < filed.size(); g = e) {
        const uint64_t key = filed[g].first;
        for (e = g + 1; e < filed.size() && filed[e].first == key;)
            ++e;
        const int64_t r = int64_t(key) / columns, k = int64_t(key) % columns;
        for (size_t x = g; x < e; ++x) {
            const std::array<int64_t, 4>& cx = reach[filed[x].second];
            for (size_t y = x + 1; y < e; ++y) {
                const std::array<int64_t, 4>& cy = reach[filed[y].second];
                // Once, in the first cell that both reach.
                if (std::max(cx[0], cy[0]) == k && std::max(cx[1], cy[1]) == r &&
                    overlapP(filed[x].second, filed[y].second))
                    near(size_t(filed[x].second), size_t(filed[y].second));
            }
        }
    }
    for (size_t b = 0; b < big.size(); ++b)
        for (size_t j = 0; j < n; ++j)
            if (j != big[b] && (reach[j][0] >= 0 || j > big[b]) && overlapP(big[b], j))
                near(std::min(size_t(big[b]), j), std::max(size_t(big[b]), j));
}

// One step of a loop chain in the parameter plane: the straight way between two samples of an
// edge, as its pcurve puts them.
struct STEP {
    double a[2], b[2];
    double bow; // the pcurve's distance from the step at the middle of its span
    const KxdbEDGE* edge;
    size_t span;  // the span of the edge's samples
    size_t order; // place in the face's loop order; loops apart by a gap
};

// The (u, v) of the pcurves at the samples and the middles of their spans, kept from round to
// round: a span halved has its middle as a sample and needs only its two new middles.
class PcrvUvMEMO
{
  public:
    void At(const KxdbEDGEuse* eu, double t, double* uv)
    {
        const auto [it, fresh] = uv_.try_emplace(KEY{eu, std::bit_cast<uint64_t>(t)});
        if (fresh)
            eu->PcrvPoint(UseParamOfCrv(*eu, t), it->second.data());
        std::copy_n(it->second.data(), 2, uv);
    }

  private:
    struct KEY {
        const KxdbEDGEuse* eu;
        uint64_t t;
        bool operator==(const KEY&) const = default;
    };
    struct HASH {
        size_t operator()(const KEY& k) const noexcept
        {
            return size_t((reinterpret_cast<uintptr_t>(k.eu) * 0x9E3779B97F4A7C15ull) ^ k.t);
        }
    };
    std::unordered_map<KEY, std::array<double, 2>, HASH> uv_;
};

// The steps of a face's loops in loop order, and where each loop's steps end.
void FaceSteps(const KxtessBODY& job, const KxdbFACE& face,
               const std::unordered_map<const KxdbEDGE*, std::vector<double>>& samples, PcrvUvMEMO& uvAt,
               std::vector<STEP>& steps, std::vector<size_t>& loopEnd)
{
    for (const KxdbLOOP* loop : KxFaceLoops(face)) {
        if (job.LoopLeftOutP(*loop))
            continue;
        for (const KxdbEDGEuse* eu : KxLoopUses(*loop)) {
            const KxdbEDGE* e = eu->GetEdge();
            const auto it = e && !eu->DegenerateP() && eu->HasPcurvesP() ? samples.find(e) : samples.end();
            if (it == samples.end() || it->second.size() < 2)
                continue;
            const std::vector<double>& t = it->second;
            const size_t n = t.size();
            double prev[2];
            uvAt.At(eu, eu->Sense() == 0 ? t.front() : t.back(), prev);
            for (size_t k = 1; k < n; ++k) {
                const size_t span = eu->Sense() == 0 ? k - 1 : n - 1 - k;
                STEP s{};
                std::copy_n(prev, 2, s.a);
                uvAt.At(eu, t[eu->Sense() == 0 ? k : n - 1 - k], s.b);
                std::copy_n(s.b, 2, prev);
                double mid[2];
                uvAt.At(eu, 0.5 * (t[span] + t[span + 1]), mid);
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
void SplitCrossingSpans(const KxtessBODY& job, const KxbodyFACEwalk& walk,
                        std::unordered_map<const KxdbEDGE*, std::vector<double>>& samples)
{
    const double shortest = 0.1 * job.Accuracy().chord;
    constexpr int kRounds = 8;
    constexpr size_t kBrute = 48;
    PcrvUvMEMO uvAt;
    // The edges whose samples the last round changed: a face with none of them among its edges
    // compares the same steps as before, which split nothing.
    std::unordered_set<const KxdbEDGE*> changed;
    auto unchangedP = [&changed](const KxdbFACE& face) {
        for (const KxdbLOOP* loop : KxFaceLoops(face))
            for (const KxdbEDGEuse* eu : KxLoopUses(*loop))
                if (changed.count(eu->GetEdge()))
                    return false;
        return true;
    };
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::pair<const KxdbEDGE*, size_t>> split;
        for (size_t f = 0; f < walk.Count(); ++f) {
            const KxdbFACE* face = walk.Face(f);
            if (face->bad || job.TinyFaceP(*face) || (round > 0 && unchangedP(*face)))
                continue;
            std::vector<STEP> steps;
            std::vector<size_t> loopEnd; // one past each loop's last step
            FaceSteps(job, *face, samples, uvAt, steps, loopEnd);
            if (steps.size() < 4)
                continue;
            // What rounding may take off a distance between the steps' points.
            double slack = 0.0;
            for (const STEP& s : steps)
                slack =
                    std::max({slack, std::abs(s.a[0]), std::abs(s.a[1]), std::abs(s.b[0]), std::abs(s.b[1])});
            slack *= 1e-12;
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
                // Steps whose boxes lie farther apart than their bows reach are far enough
                // (with room for the rounding of the distance below).
                const double bows = (x.bow + y.bow) * (1.0 + 1e-9) + slack;
                for (int d = 0; d < 2; ++d)
                    if (std::min(x.a[d], x.b[d]) - std::max(y.a[d], y.b[d]) > bows ||
                        std::min(y.a[d], y.b[d]) - std::max(x.a[d], x.b[d]) > bows)
                        return;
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
            std::vector<std::array<double, 4>> boxes(steps.size());
            for (size_t i = 0; i < steps.size(); ++i) {
                const STEP& s = steps[i];
                boxes[i] = {std::min(s.a[0], s.b[0]) - s.bow, std::min(s.a[1], s.b[1]) - s.bow,
                            std::max(s.a[0], s.b[0]) + s.bow, std::max(s.a[1], s.b[1]) + s.bow};
            }
            double bowMost = 0.0;
            for (const STEP& s : steps)
                bowMost = std::max(bowMost, s.bow);
            ForEachBoxPair(boxes, lo, hi, 2e-9 * bowMost + 2.0 * slack, test);
        }
        if (split.empty())
            return;
        std::sort(split.begin(), split.end());
        split.erase(std::unique(split.begin(), split.end()), split.end());
        // Spans already shorter on the curve than a tenth of the chord are cut no further: steps
        // that lie along each other (pcurves that run together over a stretch) would else ask
        // for their halves to be halved round after round, doubling the points each time.
        if (shortest > 0.0)
            split.erase(std::remove_if(split.begin(), split.end(),
                                       [&samples, shortest](const std::pair<const KxdbEDGE*, size_t>& sp) {
                                           const KxgeomBSPLcrv* c = sp.first->Crv();
                                           const std::vector<double>& t = samples.at(sp.first);
                                           if (!c || sp.second + 1 >= t.size())
                                               return true;
                                           double a[3], b[3];
                                           c->EvalDerivs(t[sp.second], 0, a, false, false);
                                           c->EvalDerivs(t[sp.second + 1], 0, b, false, false);
                                           return Dist3(a, b) < shortest;
                                       }),
                        split.end());
        if (split.empty())
            return;
        changed.clear();
        for (const auto& [e, span] : split)
            changed.insert(e);
        for (size_t k = split.size(); k-- > 0;) {
            std::vector<double>& t = samples[split[k].first];
            const size_t at = split[k].second;
            if (at + 1 < t.size())
                t.insert(t.begin() + ptrdiff_t(at) + 1, 0.5 * (t[at] + t[at + 1]));
        }
    }
}

// The sample parameters of an edge's curve for the export: the curve's own samples, at the
// accuracy thinned where the chord allows (thin) and split where it asks.
std::vector<double> ExportCrvSamples(KxdbEDGE& e, KxgeomBSPLcrv& crv, double tolerance,
                                     const KxtessACCURACY& acc, bool thin, KxtessLOG& log, Kxtolerances& tol)
{
    crv.RequireValid();
    crv.BuildSharedCaches();
    bool fromCache = false;
    const KxmeshINFO& info = KxCrvMeshInfo(crv, fromCache, tolerance);
    std::vector<double> s = info.sampleValues[0];
    if (s.size() < 2)
        s = {crv.RangeStart(), crv.RangeEnd()};
    if (!(acc.chord > 0.0))
        return s;
    if (thin)
        s = ThinCrvSamples(crv, s, acc);
    // The faces that hold the edge through a pcurve.
    std::vector<const KxdbEDGEuse*> uses;
    for (const KxdbEDGEuse* eu : e.Uses())
        if (!eu->DegenerateP() && eu->HasPcurvesP() && eu->GetLoop() && eu->GetLoop()->GetSrf())
            uses.push_back(eu);
    std::vector<double> fine{s.front()};
    for (size_t k = 1; k < s.size(); ++k) {
        kxtess::SplitCrvSpan(crv, s[k - 1], s[k], acc, 0, log, fine, 0.0, &uses, &tol);
        fine.push_back(s[k]);
    }
    return fine;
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
    j.MeasureAreaLess();
    // Serially, before any work item runs: vertex points, the sample
    // parameters of every edge (split to the accuracy), the surfaces' mesh
    // information and the caches that the items then only read.
    {
        j.AddVertexPoints(body);
        KxtopoWALK edges(body);
        while (KxdbEDGE* e = edges.NextEdge()) {
            if (KxgeomBSPLcrv* crv = e->Crv())
                j.edgeSamples_[e] = ExportCrvSamples(*e, *crv, tolerance, acc, j.thin_, *j.log_, jobTol);
        }
        KxtopoWALK uses(body);
        while (KxdbEDGEuse* eu = uses.NextEu()) {
            KxpLiter<KxgeomBSPLcrv*, KxpcurveLIST> pc(eu->Pcurves());
            while (KxgeomBSPLcrv* c = pc.NextItem())
                c->BuildSharedCaches();
        }
        SplitCrossingSpans(j, walk, j.edgeSamples_);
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
        const bool skip = f->bad != 0 || (j.TinyFaceP(*f) && !TinyFaceMeshedP(j, *f));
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

namespace
{

// The chord of a thin part's face against the other side: an eighth of the gap between them.
constexpr double kThinChordShare = 0.125;
// Surfaces closer than this share of the triangle's longest side at its middle are one sheet (a
// fold), which the fold rule takes away as it is.
constexpr double kThinGapShare = 1e-3;
// The chord never goes below this share of the body's size.
constexpr double kThinChordFloor = 5e-5;

// Two faces of a thin part (a wing, a shell a fraction of its size thick) whose sides the
// triangles hold with no point inside mesh to the same triangles turned both ways round, which
// the fold rule would take away: the part would lose both faces, or lie flat. Where the two
// faces' surfaces stand apart at such a triangle's middle, each face is meshed again with a
// chord of an eighth of that gap (its edges keep their points), so that its triangles follow
// its own side and keep clear of the other.
void RemeshFoldedThinFaces(const KxtessBODY& j, std::vector<std::vector<KxtessFACETpt>>& facets,
                           const Kxtolerances& jobTol, double size)
{
    std::vector<double> chord(facets.size(), 0.0);
    std::vector<size_t> folded(facets.size(), 0);
    for (const auto& pair : KxFoldedTrianglePairs(facets)) {
        double p[2][3] = {{0, 0, 0}, {0, 0, 0}};
        double longest = 0.0;
        bool ok = true;
        for (int k = 0; k < 2; ++k) {
            const KxtessTRIref& t = pair[size_t(k)];
            const KxgeomBSPLsrf* srf = j.Face(t.face)->GetSurface();
            const KxtessFACETpt* r = &facets[t.face][t.first];
            double uv[2] = {0, 0};
            for (int c = 0; c < 3; ++c) {
                for (int x = 0; x < 2; ++x)
                    uv[x] += r[c].uv[x] / 3.0;
                const KxtessFACETpt& a = r[c];
                const KxtessFACETpt& b = r[(c + 1) % 3];
                longest = std::max(longest, std::hypot(a.point[0] - b.point[0], a.point[1] - b.point[1],
                                                       a.point[2] - b.point[2]));
            }
            ok = ok && srf;
            if (srf)
                srf->EvalDerivsUV(uv, 0, p[k], nullptr, false);
        }
        const double gap = std::hypot(p[0][0] - p[1][0], p[0][1] - p[1][1], p[0][2] - p[1][2]);
        if (!ok || !std::isfinite(gap) || !(gap > kThinGapShare * longest))
            continue;
        const double c = std::max(kThinChordShare * gap, kThinChordFloor * size);
        if (j.Accuracy().chord > 0.0 && !(c < j.Accuracy().chord))
            continue;
        for (const KxtessTRIref& t : pair) {
            chord[t.face] = chord[t.face] > 0.0 ? std::min(chord[t.face], c) : c;
            ++folded[t.face];
        }
    }
    for (size_t i = 0; i < facets.size(); ++i) {
        // A few slivers folded along an edge are the fold rule's; a face most of whose triangles
        // lie on the other side is a thin part's.
        if (!(chord[i] > 0.0) || 2 * 3 * folded[i] < facets[i].size())
            continue;
        Kxtolerances copy = jobTol;
        std::vector<KxtessFACETpt> again;
        try {
            KxTessFace(j, i, copy, again, chord[i]);
        } catch (const std::exception&) {
            continue; // the face keeps its first mesh
        }
        if (!again.empty())
            facets[i] = std::move(again);
    }
}

} // namespace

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
            } else if (f->bad == 0 && !j.TinyFaceP(*f) && j.facets_[i].empty()) {
                // A face to mesh that comes out without triangles is a failure the
                // export names, never a silent hole.
                walk.Failed(i, walk.State(i) == KxpoolWALK::kDone ? "face meshing gave no facets"
                                                                  : "face never meshed");
            }
        }
        RemeshFoldedThinFaces(j, j.facets_, jobTol, tolerance);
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
    // A face's side that spans points of its neighbour is cut through them.
    KxmeshCLOSURE found;
    if (KxMeshMustCloseP(body))
        KxMendOpenSides(job->facets_, &found);
    // A closed body that meshes open is a warning whatever uses the mesh (a kept mesh was
    // checked when it was made); one the mending found closed is counted once.
    if (!found.ClosedP() || found.facets == 0)
        KxCheckBodyMesh(body, *job);
    return job;
}
