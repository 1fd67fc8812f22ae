#include "tessellation/KxtessEXPORT.h"

#include "geometry/KxcrvPROJECT.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxsrfBDRYstat.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "model/KxdbBREP.h"
#include "model/KxtopoWALK.h"
#include "tessellation/KxbdryOPS.h"
#include "tessellation/KxcrvSAMPLING.h"
#include "tessellation/KxfaceTRIANG.h"
#include "model/KxtopoWALK.h"
#include "tessellation/KxmeshBUILDER.h"
#include "tessellation/KxmeshSPLITS.h"
#include "tessellation/KxtessLOG.h"

#include <algorithm>
#include <cfloat>
#include <array>
#include <cmath>
#include <stdexcept>
#include <unordered_set>
#include <typeinfo>
#include <utility>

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

namespace
{

std::vector<KxdbFACE*> BodyFaces(const KxdbBODY& body)
{
    std::vector<KxdbFACE*> faces;
    KxtopoWALK walk(body);
    while (KxdbFACE* f = walk.NextFace())
        faces.push_back(f);
    return faces;
}

} // namespace

KxbodyFACEwalk::KxbodyFACEwalk(const KxdbBODY& body) : KxbodyFACEwalk(BodyFaces(body)) {}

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

bool KxTessFaceSupportedP(const KxdbFACE& face)
{
    const KxgeomBSPLsrf* s = face.GetSurface();
    return s && s->ValidP();
}

namespace
{

double Dist3(const double* a, const double* b)
{
    const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return std::sqrt(x * x + y * y + z * z);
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

const std::vector<double>* KxtessBODY::EdgeSamples(const KxdbEDGE* e) const
{
    const auto it = edgeSamples_.find(e);
    return it == edgeSamples_.end() ? nullptr : &it->second;
}

namespace
{

// Interior grid lines and the same-place test of crossings in the parameter
// plane: relative to the parameter range of the line's direction.
constexpr double kOnLineRel = 1e-12;
// Bisection steps that pin a crossing on its line.
constexpr int kCrossingSteps = 60;
// Sub-steps of every sample interval in which crossings are looked for.
constexpr int kCrossingSubSteps = 4;
// The part of the mean sample spacing within which a sample line gives way to a split line.
constexpr double kSplitNearSample = 0.05;
// Steps along a degenerate use's pcurve.
constexpr int kDegenerateSteps = 32;

// The grid lines of one direction: the sample values and the split values
// inside the range, ascending, the range's ends first and last.
std::vector<double> GridLines(const std::vector<double>& samples, const std::vector<double>& splits,
                              double lo, double hi)
{
    std::vector<double> out{lo};
    // A split line (through a hole) takes the place of a sample line that lies a
    // small part of the sample spacing from it: the sliver column between the two
    // came out with facets across the hole where its loop crosses both lines.
    const double spacing = (hi - lo) / double(std::max<size_t>(samples.size(), 1));
    const double near = kSplitNearSample * spacing;
    std::vector<double> all;
    for (double x : samples)
        if (std::none_of(splits.begin(), splits.end(), [&](double y) { return std::abs(x - y) < near; }))
            all.push_back(x);
    all.insert(all.end(), splits.begin(), splits.end());
    std::sort(all.begin(), all.end());
    const double eps = kOnLineRel * (hi - lo);
    for (double x : all)
        if (x > out.back() + eps && x < hi - eps)
            out.push_back(x);
    out.push_back(hi);
    return out;
}

// Interior grid lines that a boundary pcurve runs along are dropped when its
// edge has sample points of its own between its ends: the cells beside such a
// line would be taken as wholly inside and meshed through the grid nodes on the
// line, not through the edge's points, which the face on the other side of the
// edge uses (a crack along the edge). Without the line the edge cuts through its
// cells and they are meshed from the boundary ring. near: the distance, relative
// to the line direction's range, within which a pcurve runs along a line.
// ownPoints (edge): the edge has sample points between its ends.
template <class OwnPOINTS>
void DropLinesAlongPcurves(const KxdbFACE& face, const double* lo, const double* hi,
                           std::vector<double>* lines, OwnPOINTS&& ownPoints)
{
    constexpr double near = 1e-7;
    KxpLiter<KxdbLOOP*, KxrefLIST<KxdbLOOP*>> loops(face.Loops());
    while (KxdbLOOP* loop = loops.NextItem()) {
        if (loop->zeroArea)
            continue;
        auto it = loop->EuIterator();
        while (KxdbEDGEuse* eu = it.NextItem()) {
            if (eu->DegenerateP() || !eu->GetEdge() || !ownPoints(eu->GetEdge()))
                continue;
            KxpLiter<KxgeomBSPLcrv*, KxpcurveLIST> pieces(eu->Pcurves());
            while (const KxgeomBSPLcrv* c = pieces.NextItem()) {
                KxgeomBOX box(2);
                c->ComputeBox(box, false);
                if (box.EmptyP())
                    continue;
                for (int d = 0; d < 2; ++d) {
                    const double eps = near * (hi[d] - lo[d]);
                    if (box.max[d] - box.min[d] > eps || box.max[1 - d] - box.min[1 - d] <= eps)
                        continue;
                    std::vector<double>& L = lines[d];
                    if (L.size() > 2)
                        L.erase(std::remove_if(
                                    L.begin() + 1, L.end() - 1,
                                    [&](double x) { return x >= box.min[d] - eps && x <= box.max[d] + eps; }),
                                L.end() - 1);
                }
            }
        }
    }
}

// A use's pcurve runs over its own parameter range in the use's direction;
// the edge curve's parameters map onto it linearly (the identity when the
// ranges agree), and back with toUse clear.
double MapUseParam(const KxdbEDGEuse& eu, double x, bool toUse)
{
    const KxdbEDGE* e = eu.GetEdge();
    if (!e || !e->Crv())
        return x;
    const double t0 = e->Crv()->RangeStart(), t1 = e->Crv()->RangeEnd();
    const double s0 = eu.PcurveStartParam(), s1 = eu.PcurveEndParam();
    if (t0 == s0 && t1 == s1)
        return eu.Sense() == 0 ? x : t0 + t1 - x;
    const double a0 = toUse ? t0 : s0, a1 = toUse ? t1 : s1, b0 = toUse ? s0 : t0, b1 = toUse ? s1 : t1;
    const double f = a1 > a0 ? (x - a0) / (a1 - a0) : 0.0;
    return b0 + (eu.Sense() == 0 ? f : 1.0 - f) * (b1 - b0);
}

double UseParamOfCrv(const KxdbEDGEuse& eu, double t)
{
    return MapUseParam(eu, t, true);
}

double CrvParamOfUse(const KxdbEDGEuse& eu, double s)
{
    return MapUseParam(eu, s, false);
}

// One crossing found on a use before it becomes a boundary point.
struct Crossing {
    double s = 0.0; // pcurve parameter
    double uv[2] = {0, 0};
    int line[2] = {-1, -1}; // the fixed-u line's index, the fixed-v line's index
};

} // namespace

void KxFaceGridBuild(KxtessBODY& job, size_t fi, Kxtolerances& tol)
{
    KxdbFACE& face = *job.walk_.Face(fi);
    KxfaceGRID& g = job.grids_[fi];
    KxgeomBSPLsrf* srf = face.GetSurface();
    if (!KxTessFaceSupportedP(face))
        throw std::runtime_error("face surface not meshed by this build");
    const KxmeshINFO* shared = srf->meshInfo.get();
    KxmeshINFO info = shared ? KxmeshINFO(*shared) : KxmeshINFO();
    int loopCount = 0;
    {
        KxpLiter<KxdbLOOP*, KxrefLIST<KxdbLOOP*>> loops(face.Loops());
        while (KxdbLOOP* l = loops.NextItem())
            loopCount += l->EuCount() > 0 && !l->zeroArea ? 1 : 0;
    }
    // Grid lines through every hole, so that no hole lies inside one cell.
    if (loopCount > 1)
        KxMeshInfoAddHoleSplits(info, face);
    g.lines[0] = GridLines(info.sampleValues[0], info.splitValues[0], srf->RangeStart(0), srf->RangeEnd(0));
    g.lines[1] = GridLines(info.isoValues[1], info.splitValues[1], srf->RangeStart(1), srf->RangeEnd(1));
    {
        const double lo[2] = {srf->RangeStart(0), srf->RangeStart(1)},
                     hi[2] = {srf->RangeEnd(0), srf->RangeEnd(1)};
        DropLinesAlongPcurves(face, lo, hi, g.lines, [&](const KxdbEDGE* e) {
            const std::vector<double>* ts = job.EdgeSamples(e);
            return ts && ts->size() > 2;
        });
    }
    const double range[2] = {srf->RangeEnd(0) - srf->RangeStart(0), srf->RangeEnd(1) - srf->RangeStart(1)};
    // Crossings closer than this in the parameter plane are one place.
    const double samePlace2 = 2.5 * std::pow(tol.CompAcc() * std::max(range[0], range[1]), 2.0);

    KxpLiter<KxdbLOOP*, KxrefLIST<KxdbLOOP*>> loops(face.Loops());
    while (KxdbLOOP* loop = loops.NextItem()) {
        if (loop->zeroArea || loop->EuCount() == 0)
            continue;
        auto it = loop->EuIterator();
        while (KxdbEDGEuse* eu = it.NextItem()) {
            if (!eu->HasPcurvesP())
                throw std::runtime_error("edge use without parameter-space curve");
            // Pcurve parameters to look between, ascending.
            std::vector<double> ss;
            const double s0 = eu->PcurveStartParam(), s1 = eu->PcurveEndParam();
            const KxdbEDGE* e = eu->GetEdge();
            const std::vector<double>* ts = e ? job.EdgeSamples(e) : nullptr;
            if (ts && ts->size() >= 2) {
                for (double t : *ts)
                    ss.push_back(UseParamOfCrv(*eu, t));
                std::sort(ss.begin(), ss.end());
            } else {
                for (int k = 0; k <= kDegenerateSteps; ++k)
                    ss.push_back(s0 + (s1 - s0) * k / kDegenerateSteps);
            }
            std::vector<Crossing> found;
            double pa[2];
            eu->PcrvPoint(ss.front(), pa);
            double sa = ss.front();
            for (size_t k = 1; k < ss.size(); ++k)
                for (int sub = 1; sub <= kCrossingSubSteps; ++sub) {
                    const double sb = ss[k - 1] + (ss[k] - ss[k - 1]) * sub / kCrossingSubSteps;
                    double pb[2];
                    eu->PcrvPoint(sb, pb);
                    for (int d = 0; d < 2; ++d) {
                        const std::vector<double>& L = g.lines[d];
                        const double eps = kOnLineRel * range[d];
                        // Lines above the lower end and up to the upper end: a
                        // point on a line is crossed in the piece that reaches it
                        // going up, or in the one that leaves it going down.
                        const double lo = std::min(pa[d], pb[d]) + eps, hi = std::max(pa[d], pb[d]) + eps;
                        auto first = std::upper_bound(L.begin() + 1, L.end() - 1, lo);
                        for (auto l = first; l < L.end() - 1 && *l <= hi; ++l) {
                            Crossing c;
                            if (std::abs(pa[d] - *l) <= eps) {
                                c.s = sa;
                            } else if (std::abs(pb[d] - *l) <= eps) {
                                c.s = sb;
                            } else {
                                // The parameter on the line: regula falsi with the
                                // Illinois step (the stale end's value halved).
                                double a = sa, b = sb, fa = pa[d] - *l, fb = pb[d] - *l, mid[2];
                                int stale = 0;
                                c.s = 0.5 * (a + b);
                                for (int step = 0; step < kCrossingSteps && b - a > 0.0; ++step) {
                                    double m = (a * fb - b * fa) / (fb - fa);
                                    if (!(m > a && m < b))
                                        m = 0.5 * (a + b);
                                    eu->PcrvPoint(m, mid);
                                    const double fm = mid[d] - *l;
                                    c.s = m;
                                    if (std::abs(fm) <= eps)
                                        break;
                                    if ((fm < 0.0) == (fa < 0.0)) {
                                        a = m;
                                        fa = fm;
                                        fb *= stale == 1 ? 0.5 : 1.0;
                                        stale = 1;
                                    } else {
                                        b = m;
                                        fb = fm;
                                        fa *= stale == -1 ? 0.5 : 1.0;
                                        stale = -1;
                                    }
                                }
                            }
                            eu->PcrvPoint(c.s, c.uv);
                            c.uv[d] = *l;
                            c.line[d] = int(l - L.begin());
                            found.push_back(c);
                        }
                    }
                    sa = sb;
                    std::copy_n(pb, 2, pa);
                }
            std::sort(found.begin(), found.end(),
                      [](const Crossing& x, const Crossing& y) { return x.s < y.s; });
            // Crossings at one place: lines of both directions make a node; the
            // same line twice (the use touches it) one point.
            std::vector<Crossing> merged;
            for (const Crossing& c : found) {
                if (!merged.empty()) {
                    Crossing& m = merged.back();
                    const double du = m.uv[0] - c.uv[0], dv = m.uv[1] - c.uv[1];
                    if (du * du + dv * dv <= samePlace2) {
                        for (int d = 0; d < 2; ++d)
                            if (c.line[d] >= 0 && m.line[d] < 0) {
                                m.line[d] = c.line[d];
                                m.uv[d] = c.uv[d];
                            }
                        continue;
                    }
                }
                merged.push_back(c);
            }
            std::vector<KxdispBDRYpt*>& out = g.crossings[eu];
            for (const Crossing& c : merged) {
                KxdispBDRYpt& p = g.points.emplace_back();
                p.use = eu;
                p.edge = e;
                p.param = e ? CrvParamOfUse(*eu, c.s) : c.s;
                std::copy_n(c.uv, 2, p.uv);
                // The curve parameter of the crossing: the curve point nearest the
                // surface point on the line (a pcurve need not run with its curve's
                // parameter).
                p.EdgeCrvParam(*srf, p.param, tol);
                p.flags = c.line[0] >= 0 && c.line[1] >= 0 ? KxdispBDRYpt::kCrossNode
                          : c.line[0] >= 0                 ? KxdispBDRYpt::kCrossU
                                                           : KxdispBDRYpt::kCrossV;
                if (!(e && e->Crv()))
                    p.vertex = eu->GetVertex();
                KxEdgeUseParamPos(p, p.point);
                out.push_back(&p);
            }
        }
    }
}

void KxMeshEdgeBdry(KxtessBODY& job, const KxdbEDGE& edge, Kxtolerances& tol)
{
    if (job.edgePts_.contains(&edge))
        return;
    if (!edge.StartVtx() || !edge.EndVtx())
        throw std::runtime_error("edge without vertices");
    job.VertexPoint(edge.StartVtx());
    job.VertexPoint(edge.EndVtx());
    KxMeshEdgeInto(job, edge, tol, job.edgePts_[&edge]);
}

namespace
{

// An edge may run through a vertex of its faces that is none of its own (a
// seam passing where a hole touches it): its points there, a point apart in the
// last bits, stand for that vertex's point, so that every face sees one point.
void StandForTouchedVertices(const std::unordered_map<const KxdbVERTEX*, KxdispBDRYpt*>& vertexPts,
                             const KxdbEDGE& edge, std::vector<KxdispBDRYpt*>& inner, double dist)
{
    if (inner.empty())
        return;
    std::vector<KxdispBDRYpt*> touched;
    for (const KxdbEDGEuse* eu : edge.Uses()) {
        const KxdbFACE* face = eu->GetFace();
        if (!face)
            continue;
        for (const KxdbLOOP* loop : KxFaceLoops(*face))
            for (const KxdbEDGEuse* u : KxLoopUses(*loop))
                for (const KxdbVERTEX* v : {u->StartVtx(), u->EndVtx()}) {
                    if (!v || v == edge.StartVtx() || v == edge.EndVtx())
                        continue;
                    const auto it = vertexPts.find(v);
                    if (it != vertexPts.end() &&
                        std::find(touched.begin(), touched.end(), it->second) == touched.end())
                        touched.push_back(it->second);
                }
    }
    const double d2 = dist * dist;
    for (KxdispBDRYpt* v : touched)
        for (KxdispBDRYpt* p : inner) {
            KxdispBDRYpt* r = p->rep ? p->rep : p;
            if (r == v || (r->flags & KxdispBDRYpt::kVertexPoint) ||
                KxSqrDistance(r->point, v->point, 3) > d2)
                continue;
            for (KxdispBDRYpt* q : inner)
                if (q->rep == r)
                    q->rep = v;
            p->rep = v;
        }
}

} // namespace

void KxMeshEdgeInto(KxtessBODY& job, const KxdbEDGE& edge, Kxtolerances& tol, std::vector<KxdispBDRYpt*>& pts)
{
    const KxgeomBSPLcrv* crv = edge.Crv();
    if (!edge.StartVtx() || !edge.EndVtx())
        throw std::runtime_error("edge without vertices");
    KxdispBDRYpt* v0 = job.vertexPts_.at(edge.StartVtx());
    KxdispBDRYpt* v1 = job.vertexPts_.at(edge.EndVtx());
    // The crossings of every use of the edge, along the curve.
    std::vector<KxdispBDRYpt*> cross;
    for (KxdbEDGEuse* eu : edge.Uses()) {
        const auto it = job.useCrossings_.find(eu);
        if (it != job.useCrossings_.end())
            cross.insert(cross.end(), it->second->begin(), it->second->end());
    }
    std::stable_sort(cross.begin(), cross.end(),
                     [](const KxdispBDRYpt* a, const KxdispBDRYpt* b) { return a->param < b->param; });
    pts.push_back(v0);
    if (!crv) {
        pts.insert(pts.end(), cross.begin(), cross.end());
        pts.push_back(v1);
        return;
    }
    const double t0 = crv->RangeStart(), t1 = crv->RangeEnd();
    // Points within the spare tolerance of one another are one curve point, but
    // never points farther apart than the model's same-point tolerance: they
    // stand for one another in the facets.
    const double size = tol.Size();
    KxtolCOMPACCscope sameScope(
        tol, size > 0.0 ? std::min(tol.ExtraTolerance, tol.MsSamePointTolerance / size) : tol.ExtraTolerance);
    auto at = [crv](double t, double* p) { crv->EvalDerivs(t, 0, p, false, false); };
    auto same = [&](double a, double b) { return tol.SameCrvPtP(t1 - t0, at, a, b); };
    const std::vector<double>* samples = job.EdgeSamples(&edge);
    std::vector<KxdispBDRYpt*> inner = cross;
    if (samples && samples->size() > 2) {
        const std::vector<double>& s = *samples;
        for (size_t j = 1; j + 1 < s.size(); ++j) {
            if (same(s[j], s.front()) || same(s[j], s.back()))
                continue;
            // A sample at a crossing gives way to it.
            size_t at = 0;
            if (KxFindSameCrvPt(cross.data(), cross.size(), cross.size(), s[j], *crv, at, tol))
                continue;
            KxdispBDRYpt* p = job.points_.AllocShared(true);
            p->param = s[j];
            p->edge = &edge;
            p->flags = KxdispBDRYpt::kEdgeSample;
            KxEdgeParamPtPosition(*p, p->point);
            inner.push_back(p);
        }
        std::stable_sort(inner.begin(), inner.end(),
                         [](const KxdispBDRYpt* a, const KxdispBDRYpt* b) { return a->param < b->param; });
    }
    // Neighbours at one curve point share the first one's representative; those
    // at an end of the curve stand for its vertex point.
    for (KxdispBDRYpt* p : inner)
        p->rep = nullptr;
    for (size_t i = 1; i < inner.size(); ++i)
        if (same(inner[i - 1]->param, inner[i]->param))
            inner[i]->rep = inner[i - 1]->rep ? inner[i - 1]->rep : inner[i - 1];
    for (size_t i = 0; i < inner.size() && same(inner[i]->param, t0); ++i)
        inner[i]->rep = v0;
    for (size_t i = inner.size(); i-- > 0 && same(inner[i]->param, t1);)
        inner[i]->rep = v1;
    StandForTouchedVertices(job.vertexPts_, edge, inner, tol.CompAcc() * std::max(size, 1.0));
    pts.insert(pts.end(), inner.begin(), inner.end());
    pts.push_back(v1);
}

std::vector<KxchainPT> KxLoopBdryChain(const KxtessBODY& job, const KxdbLOOP& loop, Kxtolerances& tol)
{
    std::vector<KxchainPT> chain;
    const KxgeomBSPLsrf* srf = loop.GetSrf();
    const KxdbFACE* face = loop.GetFace();
    if (!srf)
        throw std::runtime_error("loop without surface");
    // A pcurve point whose surface point lies this near the edge point is taken as it is.
    const double nearSrf =
        job.accuracy_.chord > 0.0 ? std::min(tol.AbsTol(), 0.1 * job.accuracy_.chord) : tol.AbsTol();
    auto it = loop.EuIterator();
    while (KxdbEDGEuse* eu = it.NextItem()) {
        if (!eu->HasPcurvesP())
            throw std::runtime_error("edge use without parameter-space curve");
        const auto own = job.useCrossings_.find(eu);
        KxchainPT first;
        eu->PcurveStartPt(first.uv);
        if (eu->DegenerateP()) {
            const auto v = job.vertexPts_.find(eu->GetVertex());
            if (v == job.vertexPts_.end())
                throw std::runtime_error("degenerate use on a vertex without point");
            // At a pole every point of the use stands for the vertex.
            first.bdry = v->second;
            chain.push_back(first);
            if (own != job.useCrossings_.end())
                for (const KxdispBDRYpt* p : *own->second) {
                    KxchainPT c;
                    c.bdry = p;
                    std::copy_n(p->uv, 2, c.uv);
                    chain.push_back(c);
                }
            continue;
        }
        const std::vector<KxdispBDRYpt*>* pts = job.EdgePoints(eu->GetEdge());
        if (!pts || pts->size() < 2)
            throw std::runtime_error("edge not discretised");
        const bool along = eu->Sense() == 0;
        first.bdry = along ? pts->front() : pts->back();
        chain.push_back(first);
        // Interior points in the use's direction; the end vertex starts the next
        // use. Crossings of another use on this face (a seam's other side) are
        // not this use's.
        const size_t n = pts->size();
        double offFace = 0.0;
        for (size_t k = 1; k + 1 < n; ++k) {
            const KxdispBDRYpt* p = (*pts)[along ? k : n - 1 - k];
            if (p->use && p->use != eu && p->use->GetFace() == face)
                continue;
            KxchainPT c;
            c.bdry = p;
            if (p->use == eu) {
                std::copy_n(p->uv, 2, c.uv);
            } else {
                // The pcurve point, moved to the one whose surface point is closest.
                double sp = UseParamOfCrv(*eu, p->param), val[3];
                int32_t piece = -1;
                eu->PcurveEval(sp, val, 0, &piece);
                std::copy_n(val, 2, c.uv);
                double onSrf[3];
                srf->EvalDerivsUV(c.uv, 0, onSrf, nullptr, false);
                if (Dist3(onSrf, p->point) > nearSrf)
                    eu->RefineUv(p->point, nullptr, sp, c.uv, piece, tol);
                if (!std::isfinite(c.uv[0]) || !std::isfinite(c.uv[1]))
                    throw std::runtime_error("edge point off the parameter plane");
            }
            if (srf && job.accuracy_.chord > 0.0 && (p->flags & KxdispBDRYpt::kEdgeSample)) {
                double d[3];
                srf->EvalDerivsUV(c.uv, 0, d, nullptr, false);
                offFace = std::max(offFace, Dist3(d, p->point));
            }
            chain.push_back(c);
        }
        // An edge that leaves the face's surface makes a crack however fine the facets.
        if (offFace > job.accuracy_.chord && job.accuracy_.chord > 0.0)
            KxRefineLog(eu->GetEdge(), face, offFace);
    }
    return chain;
}

namespace
{

// An open-addressing table from 64-bit keys (no node per entry), for the
// per-face tables of the refinement.
template <class V> class FlatMAP
{
  public:
    void Clear()
    {
        std::fill(used_.begin(), used_.end(), uint8_t(0));
        size_ = 0;
    }
    void Reserve(size_t n)
    {
        if (2 * n > keys_.size())
            Rehash(2 * n);
    }
    const V* Find(uint64_t key) const
    {
        if (keys_.empty())
            return nullptr;
        for (size_t i = Slot(key);; i = (i + 1) & mask_) {
            if (!used_[i])
                return nullptr;
            if (keys_[i] == key)
                return &vals_[i];
        }
    }
    V* Find(uint64_t key) { return const_cast<V*>(std::as_const(*this).Find(key)); }
    // The value of key, set to init when it was missing (fresh tells).
    V& Emplace(uint64_t key, const V& init, bool& fresh)
    {
        if (2 * (size_ + 1) > keys_.size())
            Rehash(std::max<size_t>(32, 2 * keys_.size()));
        for (size_t i = Slot(key);; i = (i + 1) & mask_) {
            if (!used_[i]) {
                used_[i] = 1;
                keys_[i] = key;
                vals_[i] = init;
                ++size_;
                fresh = true;
                return vals_[i];
            }
            if (keys_[i] == key) {
                fresh = false;
                return vals_[i];
            }
        }
    }

  private:
    size_t Slot(uint64_t key) const noexcept { return size_t((key * 0x9E3779B97F4A7C15ull) >> shift_); }
    void Rehash(size_t atLeast)
    {
        size_t cap = 32;
        int bits = 5;
        while (cap < atLeast) {
            cap *= 2;
            ++bits;
        }
        std::vector<uint64_t> keys(cap);
        std::vector<V> vals(cap);
        std::vector<uint8_t> used(cap, 0);
        keys_.swap(keys);
        vals_.swap(vals);
        used_.swap(used);
        mask_ = cap - 1;
        shift_ = 64 - bits;
        size_ = 0;
        bool fresh = false;
        for (size_t i = 0; i < used.size(); ++i)
            if (used[i])
                Emplace(keys[i], vals[i], fresh);
    }

    std::vector<uint64_t> keys_;
    std::vector<V> vals_;
    std::vector<uint8_t> used_;
    size_t mask_ = 0;
    int shift_ = 64;
    size_t size_ = 0;
};

// The points a side got: a run of the refinement's point list.
struct SidePTS {
    int32_t first = 0;
    int32_t count = 0;
};

// The triangles of one face in its parameter plane, with neighbour links, for
// refinement: centroid splits with Delaunay flips in the parameter plane scaled
// by the surface's speeds. Edges on the face boundary are never flipped or split,
// so the boundary points stay those shared with the neighbouring faces.
class FaceMESH
{
  public:
    // minGap: refinement adds no point nearer than this to a vertex already
    // there (0: any distinct point is taken).
    explicit FaceMESH(const KxgeomBSPLsrf& srf, double minGap = 0.0)
        : srf_(srf), minGap_(minGap > 0.0 && std::isfinite(minGap) ? minGap : 0.0)
    {
        SecondDerivBounds();
    }

    // A vertex at (u, v): on the surface, or at the boundary point's exact position.
    int32_t AddVertex(const double* uv, const KxdispBDRYpt* bdry, bool vertexPoint = false)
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
        }
        Eval(x);
        return Push(x);
    }
    const double* Uv(int32_t i) const { return v_[size_t(i)].uv; }
    bool VertexPointP(int32_t i) const { return v_[size_t(i)].vertexPoint; }
    // A triangle, counter-clockwise in (u, v).
    void AddTriangle(int32_t a, int32_t b, int32_t c)
    {
        tv_.insert(tv_.end(), {a, b, c});
        nb_.insert(nb_.end(), {-1, -1, -1});
        if (trackUses_)
            UseSides(Count() - 1, true);
    }
    // Links the triangles across their shared sides and takes the scale of the plane.
    void Link()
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

    // Slivers in space - a triangle whose corners lie nearly on one line, as
    // where the parameter plane collapses at a pole and three points of the
    // boundary meet in one triangle - are turned away by flipping a side they
    // share with a neighbour when both new triangles are better shaped.
    void FlipSlivers()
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
                    const double qu =
                        Quality(tv_[size_t(3 * u)], tv_[size_t(3 * u + 1)], tv_[size_t(3 * u + 2)]);
                    if (std::min(Quality(a, d, c), Quality(d, b, c)) <= std::min(qt, qu))
                        continue;
                    const int32_t nbc = nb_[size_t(3 * t + (k + 1) % 3)],
                                  nca = nb_[size_t(3 * t + (k + 2) % 3)];
                    const int32_t nad = nb_[size_t(3 * u + (m + 1) % 3)],
                                  ndb = nb_[size_t(3 * u + (m + 2) % 3)];
                    SetTri(t, {a, d, c}, {nad, u, nca});
                    SetTri(u, {d, b, c}, {ndb, nbc, t});
                    Relink(nad, u, t);
                    Relink(nbc, t, u);
                    break;
                }
            }
    }

    // Refines the triangles to the accuracy in rounds. In each round every
    // side of a triangle still being refined that lies inside the face gets the
    // points where the straight side leaves the surface by more than the chord
    // (or where the normal turns by more than the angle); the side is always
    // walked from the same end, so its points do not depend on which triangle
    // asks. Every triangle with points on its sides is cut into smaller ones
    // through them (a fan from the opposite corner when one side has points,
    // a strip between the two rows when two have, else the polygon kernel); a
    // triangle without side points whose middle
    // lies off the surface is split at its centroid. Sides on the face's
    // boundary are never split here: their points are the edge's. Planar
    // surfaces refine nothing inside. After kMaxDepth rounds the warning on
    // the depth is written once and the rest stays as it is.
    void Refine(const KxtessACCURACY& acc, bool planar, double paramRange)
    {
        if (acc.chord <= 0.0 || planar)
            return;
        const double a = acc.chord;
        const double c = acc.angle > 0.0 ? std::cos(acc.angle) : -1.0;
        std::vector<int32_t> active(static_cast<size_t>(Count()));
        for (int32_t t = 0; t < Count(); ++t)
            active[size_t(t)] = t;
        // The points of every side tested so far (a side's points depend on its
        // two ends only, so a side found fine stays fine in later rounds).
        FlatMAP<SidePTS> sidePts;
        // Room for the usual growth of a face (several times its triangles),
        // within bounds for faces that start large.
        const size_t grow = Count() < (1 << 16) ? 8 : 2;
        sidePts.Reserve(size_t(Count()) * grow);
        std::vector<int32_t> pool, pts;
        FlatMAP<std::array<int32_t, 3>>& uses = uses_;
        // The triangles on each side, kept up to date as triangles are cut.
        uses.Clear();
        uses.Reserve(size_t(Count()) * grow);
        for (int32_t t = 0; t < Count(); ++t)
            UseSides(t, true);
        trackUses_ = true;
        tv_.reserve(tv_.size() * grow);
        v_.reserve(v_.size() * grow);
        cellNext_.reserve(v_.capacity());
        // Per round and triangle: 0 untested, 1 left as it is, 2 to refine,
        // 3 to refine but not to split at its centroid.
        std::vector<uint8_t> shape;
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
            std::vector<int32_t> centroid;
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
                    // Sides on the boundary keep the edge's points; sides from a
                    // pole run along no line of the surface and are left as they
                    // are, and so are the sides of a triangle too flat to cut.
                    const std::array<int32_t, 3>& u = *uses.Find(key);
                    if (u[0] != 2 || v_[size_t(p)].pole || v_[size_t(q)].pole)
                        continue;
                    if (shapeOf(u[1] == t ? u[2] : u[1]) == 1)
                        continue;
                    const SidePTS* known = sidePts.Find(key);
                    if (!known) {
                        pts.clear();
                        if (depth < kMaxDepth)
                            SidePoints(std::min(p, q), std::max(p, q), a, c, pts);
                        else if (SideOffP(std::min(p, q), std::max(p, q), a, c))
                            more = true;
                        bool fresh = false;
                        known =
                            &sidePts.Emplace(key, SidePTS{int32_t(pool.size()), int32_t(pts.size())}, fresh);
                        pool.insert(pool.end(), pts.begin(), pts.end());
                        if (!pts.empty())
                            split.push_back(key);
                    }
                    any = any || known->count > 0;
                }
                const bool atPole = v_[size_t(tv_[size_t(3 * t)])].pole ||
                                    v_[size_t(tv_[size_t(3 * t + 1)])].pole ||
                                    v_[size_t(tv_[size_t(3 * t + 2)])].pole;
                if (!any && sh != 3 && !atPole && CentroidOffP(t, a)) {
                    if (depth < kMaxDepth)
                        centroid.push_back(t);
                    else
                        more = true;
                }
            }
            if (more)
                KxRefineDepthWarning();
            std::vector<int32_t> next;
            // Every triangle (refined or not) with points on a side takes them.
            const int32_t before = Count();
            std::vector<uint8_t> rebuilt(size_t(before), 0);
            std::vector<int32_t> cut;
            for (const uint64_t key : split) {
                const std::array<int32_t, 3>& u = *uses.Find(key);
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
            active = std::move(next);
        }
        trackUses_ = false;
    }

    void Emit(bool reversed, std::vector<KxtessFACETpt>& out) const
    {
        out.reserve(out.size() + 3 * size_t(Count()));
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
    // Rounds of refinement.
    static constexpr int kMaxDepth = 11;

    struct V {
        double uv[2] = {0, 0};
        double p[3] = {0, 0, 0};
        double n[3] = {0, 0, 1};
        const KxdispBDRYpt* bdry = nullptr;
        bool vertexPoint = false;
        bool pole = false;
        double off = 0.0; // distance of a boundary point from the surface at its (u, v)
    };

    int32_t Count() const noexcept { return int32_t(tv_.size() / 3); }

    // A side used by more than two triangles: never split (sticky, even when
    // triangles leave it).
    static constexpr int32_t kOverfull = 1 << 20;

    // Files triangle t under its three sides (add) or takes it off them.
    void UseSides(int32_t t, bool add)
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

    // New corners of triangle t (its sides' records follow while refining).
    void SetCorners(int32_t t, int32_t a, int32_t b, int32_t c)
    {
        if (trackUses_)
            UseSides(t, false);
        tv_[size_t(3 * t)] = a;
        tv_[size_t(3 * t + 1)] = b;
        tv_[size_t(3 * t + 2)] = c;
        if (trackUses_)
            UseSides(t, true);
    }

    // Appends a vertex and files it in the grid of the minimum gap.
    int32_t Push(const V& x)
    {
        v_.push_back(x);
        const int32_t i = int32_t(v_.size() - 1);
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

    int64_t Cell(double c) const { return int64_t(std::floor(c / minGap_)); }
    static uint64_t CellKey(int64_t x, int64_t y, int64_t z)
    {
        return uint64_t(x) * 0x9E3779B97F4A7C15ull ^ uint64_t(y) * 0xC2B2AE3D27D4EB4Full ^
               uint64_t(z) * 0x165667B19E3779F9ull;
    }

    // Whether a vertex lies nearer than the minimum gap to p. On a nearly
    // collapsed stretch of a surface the refinement would otherwise place
    // points so close together that they meet once written in single
    // precision or to seven digits, leaving the written mesh open.
    bool CrowdedP(const double* p) const
    {
        if (minGap_ <= 0.0)
            return false;
        if (!std::isfinite(p[0] + p[1] + p[2]))
            return true;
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
                    return true;
        }
        return false;
    }

    // Below this shape quality a triangle counts as a sliver.
    static constexpr double kSliverQuality = 0.05;

    // Twice the area in space over the square of the longest side: 0 for a
    // triangle on one line, about 0.87 for an equilateral one.
    double Quality(int32_t ia, int32_t ib, int32_t ic) const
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

    // Two corners at one point: the triangle is left out.
    bool CollapsedP(int32_t t) const
    {
        const V& a = v_[size_t(tv_[size_t(3 * t)])];
        const V& b = v_[size_t(tv_[size_t(3 * t + 1)])];
        const V& c = v_[size_t(tv_[size_t(3 * t + 2)])];
        return SamePlaceP(a, b) || SamePlaceP(b, c) || SamePlaceP(c, a);
    }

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
        if (x.bdry) {
            std::copy_n(x.bdry->point, 3, x.p);
            x.off = Dist3(p, x.p);
        } else {
            std::copy_n(p, 3, x.p);
        }
    }

    // A bound of |d.D2S.d| for the step d = (du, dv) anywhere on the surface.
    double SecondOrderBound(double du, double dv) const
    {
        du = std::abs(du);
        dv = std::abs(dv);
        return du * du * d2Bound_[0] + 2.0 * du * dv * d2Bound_[1] + dv * dv * d2Bound_[2];
    }
    // Bounds decide only with room to spare for rounding.
    static constexpr double kBoundMargin = 1.0 - 1e-9;

    // Bounds of |Suu|, |Suv| and |Svv| over the whole surface: the largest
    // second-derivative control points of its net (a polynomial surface lies in
    // the hull of its derivative nets). Left unknown (-1) for rational and
    // offset surfaces.
    void SecondDerivBounds()
    {
        if (typeid(srf_) != typeid(KxgeomBSPLsrf) || !srf_.nonrational || !srf_.net || !srf_.uknots.knots ||
            !srf_.vknots.knots)
            return;
        const int p = srf_.uknots.degree, q = srf_.vknots.degree;
        const int nu = int(srf_.uknots.n) + 1, nv = int(srf_.vknots.n) + 1;
        const double* ku = srf_.uknots.knots;
        const double* kv = srf_.vknots.knots;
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

    static uint64_t SideKey(int32_t a, int32_t b)
    {
        const uint32_t lo = uint32_t(std::min(a, b)), hi = uint32_t(std::max(a, b));
        return (uint64_t(lo) << 32) | hi;
    }

    // The shape rules in the parameter plane: false for a triangle left as it
    // is (nearly degenerate, or a needle too thin to cut); noSplit for one too
    // small to split at its centroid.
    bool ShapeOkP(int32_t t, double range, bool& noSplit) const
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

    // Surface point and normal at (u, v).
    void SurfaceAt(const double* uv, double* p, double* n) const
    {
        int kind = 0;
        srf_.RobustNormal(uv[0], uv[1], p, n, kind);
    }

    // How many points a side from p to q gets, from how far the surface leaves
    // its chord (0: none).
    int SideCount(int32_t p, int32_t q, double a, double c) const
    {
        const V& A = v_[size_t(p)];
        const V& B = v_[size_t(q)];
        if (d2Bound_[0] >= 0.0) {
            // The side's image leaves the chord between its surface points by at
            // most an eighth of its second derivative, and the chord between its
            // corners lies as far from that as the corners from the surface: when
            // that sum is within the accuracy no sample can be off.
            const double bound =
                SecondOrderBound(B.uv[0] - A.uv[0], B.uv[1] - A.uv[1]) / 8.0 + std::max(A.off, B.off);
            if (bound < kBoundMargin * a) {
                const double dot = A.n[0] * B.n[0] + A.n[1] * B.n[1] + A.n[2] * B.n[2];
                return c > -1.0 && dot <= c ? 1 : 0;
            }
        }
        double dev = 0.0;
        for (const double f : {0.25, 0.5, 0.75}) {
            const double uv[2] = {A.uv[0] + f * (B.uv[0] - A.uv[0]), A.uv[1] + f * (B.uv[1] - A.uv[1])};
            double d[3];
            srf_.EvalDerivsUV(uv, 0, d, nullptr, false);
            dev = std::max(dev, DistToSegment(d, A.p, B.p));
        }
        if (dev < a) {
            const double dot = A.n[0] * B.n[0] + A.n[1] * B.n[1] + A.n[2] * B.n[2];
            return c > -1.0 && dot <= c ? 1 : 0;
        }
        return dev > 100.0 * a ? 4 : dev > 50.0 * a ? 3 : dev > 9.0 * a ? 2 : 1;
    }

    bool SideOffP(int32_t lo, int32_t hi, double a, double c) const
    {
        const bool fromLo = WalkFromLoP(lo, hi);
        return SideCount(fromLo ? lo : hi, fromLo ? hi : lo, a, c) > 0;
    }

    // The canonical direction of a side: along its larger parameter change, increasing.
    bool WalkFromLoP(int32_t lo, int32_t hi) const
    {
        const double du = v_[size_t(hi)].uv[0] - v_[size_t(lo)].uv[0];
        const double dv = v_[size_t(hi)].uv[1] - v_[size_t(lo)].uv[1];
        return !(std::abs(du) > std::abs(dv) ? du < 0.0 : dv < 0.0);
    }

    // The points of the side from vertex lo to vertex hi (in that order): of
    // 2t candidates evenly along it, those whose surface point lies farther
    // than the chord from the straight side, or whose normal turns from the
    // last one kept by more than the angle.
    void SidePoints(int32_t lo, int32_t hi, double a, double c, std::vector<int32_t>& out)
    {
        const bool fromLo = WalkFromLoP(lo, hi);
        const int32_t p = fromLo ? lo : hi, q = fromLo ? hi : lo;
        const int t = SideCount(p, q, a, c);
        if (t == 0)
            return;
        double ref[3];
        std::copy_n(v_[size_t(p)].n, 3, ref);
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
                chord[i] = P.p[i] + f * (Q.p[i] - P.p[i]);
            bool keep = Dist3(x.p, chord) > a;
            if (keep && c <= -1.0)
                SurfaceAt(x.uv, x.p, x.n);
            if (!keep && c > -1.0)
                keep = x.n[0] * ref[0] + x.n[1] * ref[1] + x.n[2] * ref[2] < c;
            if (!keep || !std::isfinite(x.p[0] + x.p[1] + x.p[2]) || CrowdedP(x.p))
                continue;
            if (c > -1.0)
                std::copy_n(x.n, 3, ref);
            out.push_back(Push(x));
        }
        if (!fromLo)
            std::reverse(out.begin(), out.end());
    }

    // Whether the surface at the triangle's middle lies farther than the chord from it.
    bool CentroidOffP(int32_t t, double a) const
    {
        double uv[2] = {0, 0}, mid[3] = {0, 0, 0}, off = 0.0;
        for (int k = 0; k < 3; ++k) {
            const V& x = v_[size_t(tv_[size_t(3 * t + k)])];
            for (int i = 0; i < 2; ++i)
                uv[i] += x.uv[i] / 3.0;
            for (int i = 0; i < 3; ++i)
                mid[i] += x.p[i] / 3.0;
            off = std::max(off, x.off);
        }
        if (d2Bound_[0] >= 0.0) {
            // The surface at the middle differs from the mean of the corners'
            // surface points by at most a sixth of the second-derivative terms
            // towards the corners.
            double bound = off;
            for (int k = 0; k < 3; ++k) {
                const V& x = v_[size_t(tv_[size_t(3 * t + k)])];
                bound += SecondOrderBound(x.uv[0] - uv[0], x.uv[1] - uv[1]) / 6.0;
            }
            if (bound < kBoundMargin * a)
                return false;
        }
        double d[3];
        srf_.EvalDerivsUV(uv, 0, d, nullptr, false);
        return std::isfinite(d[0] + d[1] + d[2]) && Dist3(d, mid) > a;
    }

    void SplitAtCentroid(int32_t t, std::vector<int32_t>& next)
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

    // The well-shapedness of a diagonal from a to b at its end a, between the
    // polygon sides to a's neighbours p and n: with the smaller and the larger
    // angle between the diagonal and those sides, smaller^1.5 / larger.
    double EndQuality(int32_t a, int32_t b, int32_t p, int32_t n) const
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

    // Triangles (counter-clockwise) between two rows that start at one
    // corner: fwd runs on along the polygon from it, bwd back; their last
    // points are joined by the polygon's remaining side. Each step takes the
    // next diagonal of the better quality; when one row is used up the rest of
    // the other is joined to its last point.
    void StripRows(const std::vector<int32_t>& fwd, const std::vector<int32_t>& bwd,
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

    // Cuts triangle t through the points on its sides: the first piece takes
    // its place, the others are appended.
    void Rebuild(int32_t t, const FlatMAP<SidePTS>& sidePts, const std::vector<int32_t>& pool,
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
                    return (pc[0] == a && pc[1] == b) || (pc[1] == a && pc[2] == b) ||
                           (pc[2] == a && pc[0] == b);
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

    const KxgeomBSPLsrf& srf_;
    double minGap_ = 0.0;
    // Bounds of |Suu|, |Suv|, |Svv| over the surface; negative: unknown.
    double d2Bound_[3] = {-1.0, -1.0, -1.0};
    // Working lists of Rebuild, kept for their storage.
    // While refining: the triangles on each side (count, then up to two).
    FlatMAP<std::array<int32_t, 3>> uses_;
    bool trackUses_ = false;
    struct {
        std::vector<int32_t> side[3], fwd, bwd, poly, ring;
        std::vector<std::array<int32_t, 3>> pieces;
    } scratch_;
    // The vertices by cells of the minimum gap's size: the last vertex filed
    // in each cell, and from every vertex the one filed before it there.
    FlatMAP<int32_t> cells_;
    std::vector<int32_t> cellNext_;
    std::vector<V> v_;
    std::vector<int32_t> tv_; // three corners a triangle, counter-clockwise in (u, v)
    std::vector<int32_t> nb_; // the triangle across side k (corner k to k + 1); -1 on the boundary
    double scale_[2] = {1.0, 1.0};
    KxmeshBUILDER builder_;
};

} // namespace

namespace
{

// The export steps of the face triangulation: its rings and inside cells as
// triangles of the face mesh, each triangulator vertex one mesh vertex.
struct ExportSINK {
    FaceMESH& mesh;
    std::vector<int32_t> vids; // mesh vertex of each triangulator vertex (-1: none yet)

    int32_t Vid(const KxtriVERTEX* x)
    {
        if (size_t(x->id) >= vids.size())
            vids.resize(size_t(x->id) + 1, -1);
        int32_t& id = vids[size_t(x->id)];
        if (id < 0)
            id = mesh.AddVertex(x->uv, x->bdry, x->vertexPoint);
        return id;
    }
    void Triangle(const KxtriVERTEX* a, const KxtriVERTEX* b, const KxtriVERTEX* c)
    {
        mesh.AddTriangle(Vid(a), Vid(b), Vid(c));
    }
};

void KxExportRingCB(KxfaceTRIANG& tri, void* arg)
{
    ExportSINK& sink = *static_cast<ExportSINK*>(arg);
    tri.RingTriangles([&sink](auto a, auto b, auto c) { sink.Triangle(a, b, c); });
}

void KxExportCellsCB(KxfaceTRIANG& tri, void* arg)
{
    ExportSINK& sink = *static_cast<ExportSINK*>(arg);
    tri.CellTriangles([&sink](auto a, auto b, auto c) { sink.Triangle(a, b, c); });
}

} // namespace

void KxTessFace(const KxtessBODY& job, size_t fi, Kxtolerances& tol, std::vector<KxtessFACETpt>& out)
{
    out.clear();
    const KxdbFACE& face = *job.Face(fi);
    const KxgeomBSPLsrf* srf = face.GetSurface();
    if (!KxTessFaceSupportedP(face))
        throw std::runtime_error("face surface not meshed by this build");
    const KxfaceGRID& g = job.Grid(fi);
    if (g.lines[0].size() < 2 || g.lines[1].size() < 2)
        throw std::runtime_error("face without parameter grid");
    const double range =
        std::max(srf->RangeEnd(0) - srf->RangeStart(0), srf->RangeEnd(1) - srf->RangeStart(1));
    FaceMESH mesh(*srf, job.MinGap());
    ExportSINK sink{mesh, {}};
    KxfaceTRIANG tri(job, fi, tol, KxExportRingCB, KxExportCellsCB, &sink);
    if (tri.LoopCount() == 0)
        throw std::runtime_error("face without boundary");
    for (size_t k = 0; k < tri.LoopCount(); ++k)
        for (const KxtriVERTEX* x : tri.Chain(k))
            sink.Vid(x);
    tri.Run(false, &sink);
    mesh.Link();
    mesh.FlipSlivers();
    mesh.Refine(job.Accuracy(), srf->GetSrfBdryStat(tol).planar, range);
    mesh.Emit(face.reversed != 0, out);
}

std::unique_ptr<KxtessBODY> KxMeshFaces(KxdbBODY& body, double tolerance, const Kxtolerances& tol,
                                        const KxtessACCURACY& acc, bool parallel)
{
    std::unique_ptr<KxtessBODY> job(new KxtessBODY(body));
    KxtessBODY& j = *job;
    j.accuracy_ = acc;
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
    }
    KxbodyFACEwalk& walk = j.walk_;
    // Serially, before any work item runs: vertex points, the sample
    // parameters of every edge (split to the accuracy), the surfaces' mesh
    // information and the caches that the items then only read.
    {
        KxtopoWALK vertices(body);
        while (KxdbVERTEX* v = vertices.NextVtx())
            j.VertexPoint(v);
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
                std::vector<double> fine{s.front()};
                double p0[3], p1[3];
                crv->EvalDerivs(s.front(), 0, p0, false, false);
                for (size_t k = 1; k < s.size(); ++k) {
                    crv->EvalDerivs(s[k], 0, p1, false, false);
                    RefineCrvSpan(*crv, s[k - 1], p0, s[k], p1, acc, 0, fine);
                    fine.push_back(s[k]);
                    std::copy_n(p1, 3, p0);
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
        for (size_t i = 0; i < walk.Count(); ++i)
            if (KxgeomBSPLsrf* srf = walk.Face(i)->GetSurface(); srf && srf->ValidP()) {
                bool fromCache = false;
                KxSrfMeshInfo(*srf, fromCache, tolerance);
                srf->BuildSharedCaches();
            }
    }
    for (size_t i = 0; i < walk.Count(); ++i) {
        const KxdbFACE* f = walk.Face(i);
        const bool skip = f->bad != 0 || f->tiny != 0;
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
                    gridFailed[i] = e.what();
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
        std::vector<std::string> failed(edges.size());
        for (size_t k = 0; k < edges.size(); ++k)
            pool.Submit([&j, &jobTol, &edges, &failed, k] {
                try {
                    Kxtolerances copy = jobTol;
                    KxMeshEdgeInto(j, *edges[k], copy, j.edgePts_.at(edges[k]));
                } catch (const std::exception& e) {
                    failed[k] = e.what();
                }
            });
        pool.WaitAll();
        j.points_.SetThreads(nullptr);
        for (const std::string& f : failed)
            if (!f.empty())
                throw std::runtime_error(f);
    }
    j.tol_ = std::make_unique<Kxtolerances>(jobTol);
    return job;
}

std::unique_ptr<KxtessBODY> KxTessBodyForExport(KxdbBODY& body, double tolerance, const Kxtolerances& tol,
                                                const KxtessACCURACY& acc, bool parallel)
{
    std::unique_ptr<KxtessBODY> job = KxMeshFaces(body, tolerance, tol, acc, parallel);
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
    return job;
}

std::vector<KxsrfFACETpt> KxTessSurfaceForExport(const KxgeomBSPLsrf& srf, double tolerance,
                                                 const KxtessACCURACY& acc)
{
    std::string why;
    if (!srf.ValidP(&why))
        throw std::invalid_argument("surface not valid: " + why);
    const KxrPTR<KxmeshINFO> info = KxNewSrfMeshInfo(srf, tolerance);
    KxfaceGRID g;
    g.lines[0] = GridLines(info->sampleValues[0], {}, srf.RangeStart(0), srf.RangeEnd(0));
    g.lines[1] = GridLines(info->isoValues[1], {}, srf.RangeStart(1), srf.RangeEnd(1));
    FaceMESH mesh(srf);
    const size_t nu = g.lines[0].size(), nv = g.lines[1].size();
    std::vector<int32_t> node(nu * nv);
    for (size_t r = 0; r < nv; ++r)
        for (size_t c = 0; c < nu; ++c) {
            const double uv[2] = {g.lines[0][c], g.lines[1][r]};
            node[r * nu + c] = mesh.AddVertex(uv, nullptr);
        }
    for (size_t r = 0; r + 1 < nv; ++r)
        for (size_t c = 0; c + 1 < nu; ++c) {
            const int32_t a = node[(r + 1) * nu + c], b = node[r * nu + c], d = node[(r + 1) * nu + c + 1],
                          e = node[r * nu + c + 1];
            mesh.AddTriangle(a, b, d);
            mesh.AddTriangle(d, b, e);
        }
    mesh.Link();
    mesh.Refine(acc, srf.GetSrfBdryStat(KxGetTolerances()).planar,
                std::max(srf.RangeEnd(0) - srf.RangeStart(0), srf.RangeEnd(1) - srf.RangeStart(1)));
    std::vector<KxtessFACETpt> tris;
    mesh.Emit(false, tris);
    std::vector<KxsrfFACETpt> out(tris.size());
    for (size_t i = 0; i < tris.size(); ++i) {
        std::copy_n(tris[i].point, 3, out[i].point);
        std::copy_n(tris[i].normal, 3, out[i].normal);
        std::copy_n(tris[i].uv, 2, out[i].uv);
    }
    return out;
}
