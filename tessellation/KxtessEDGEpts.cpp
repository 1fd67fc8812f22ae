// The second stage of the export tessellation (KxtessEXPORT.h): every edge
// discretised once into the boundary points that both its faces use; and the
// closed chain of those points along each loop of a face, for the third.
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxsrfPROJECT.h"
#include "model/KxdbBREP.h"
#include "model/KxtopoWALK.h"
#include "tessellation/KxbdryOPS.h"
#include "tessellation/KxtessEXPORT.h"
#include "tessellation/KxtessJOINED.h"
#include "tessellation/KxtessEXPORTint.h"
#include "tessellation/KxtessLOG.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <unordered_map>

using namespace kxtess;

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

double Dot3(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// An edge curve that runs out and straight back over itself (a hairpin the
// file's geometry carries) bounds no area along it; each face would mesh the
// sliver between the two runs its own way and the mesh would crack there. The
// curve samples of such a run are left out, so that both faces pass it alike:
// from the last point before the run to the first one the way back reaches
// behind it. Only a run of curve samples goes (grid crossings and vertex points
// stay), and only one whose points all lie within a fiftieth of its length of
// its outward line, or within `narrow` of it (sides that close bound nothing
// to see, however short the run and however far the next sample on). The tip
// may be two samples a short step apart, the turn spread over both corners. A
// curve that runs on past its end vertex and comes back to it loses that tail
// alike.
void DropHairpins(const KxdispBDRYpt* v0, std::vector<KxdispBDRYpt*>& inner, const KxdispBDRYpt* v1,
                  double narrow)
{
    constexpr double kReverse = -0.9, kAlong = 0.95, kWidth = 0.02;
    for (size_t k = 1; k + 1 < inner.size() + 2;) {
        const size_t n = inner.size() + 2;
        auto P = [&](size_t i) -> const double* {
            return i == 0 ? v0->point : i + 1 == n ? v1->point : inner[i - 1]->point;
        };
        auto step = [&](size_t i, double* d) {
            for (int c = 0; c < 3; ++c)
                d[c] = P(i + 1)[c] - P(i)[c];
            return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        };
        double e1[3], e2[3];
        const double l1 = step(k - 1, e1);
        double l2 = step(k, e2);
        // A turn may be spread over a step much shorter than the one before (two samples at
        // the tip): the step after it tells.
        if (l1 > 0.0 && l2 <= kWidth * l1 && k + 2 < n && Dot3(e1, e2) < 0.0)
            l2 = step(k + 1, e2);
        if (!(l1 > 0.0 && l2 > 0.0) || Dot3(e1, e2) >= kReverse * l1 * l2) {
            ++k;
            continue;
        }
        const double dir[3] = {e1[0] / l1, e1[1] / l1, e1[2] / l1};
        // The run out: steps along dir back from the tip.
        size_t s = k - 1;
        double d[3];
        while (s > 0) {
            const double l = step(s - 1, d);
            if (!(l > 0.0) || Dot3(d, dir) <= kAlong * l)
                break;
            --s;
        }
        auto along = [&](size_t i) {
            double r[3];
            for (int c = 0; c < 3; ++c)
                r[c] = P(i)[c] - P(s)[c];
            return Dot3(r, dir);
        };
        auto off = [&](size_t i) {
            double r[3];
            for (int c = 0; c < 3; ++c)
                r[c] = P(i)[c] - P(s)[c];
            const double a = Dot3(r, dir);
            return std::sqrt(std::max(0.0, Dot3(r, r) - a * a));
        };
        // The way back: up to the first point that reaches behind the run's start.
        size_t e = k + 1;
        while (e + 1 < n && along(e) > 0.0)
            ++e;
        const double length = along(k);
        const double width = std::max(kWidth * length, narrow);
        // A curve that passes its end vertex, runs on and comes back to end there: the tail past
        // the vertex goes, from the first point of the run beyond the vertex on. The way back
        // lies by the way out as its points lie by the polyline of the run (which may bend a
        // little).
        auto byRun = [&](size_t i) {
            double best = INFINITY;
            for (size_t m = s; m < k; ++m) {
                double ab[3], ap[3];
                for (int c = 0; c < 3; ++c) {
                    ab[c] = P(m + 1)[c] - P(m)[c];
                    ap[c] = P(i)[c] - P(m)[c];
                }
                const double l2 = Dot3(ab, ab);
                const double f = l2 > 0.0 ? std::clamp(Dot3(ab, ap) / l2, 0.0, 1.0) : 0.0;
                for (int c = 0; c < 3; ++c)
                    ap[c] -= f * ab[c];
                best = std::min(best, Dot3(ap, ap));
            }
            return std::sqrt(best) <= width;
        };
        if (e + 1 == n && along(e) > 0.0 && length > 0.0 && byRun(e)) {
            size_t j = s + 1;
            while (j < k && along(j) <= along(e))
                ++j;
            bool tail = j < e;
            for (size_t i = j; i < e && tail; ++i)
                tail = inner[i - 1]->flags == KxdispBDRYpt::kEdgeSample && (i <= k || byRun(i));
            if (tail) {
                inner.erase(inner.begin() + ptrdiff_t(j - 1), inner.begin() + ptrdiff_t(e - 1));
                k = std::max<size_t>(j, 1);
                continue;
            }
        }
        bool drop = along(e) <= 0.0 && length > 0.0;
        // The points that go are curve samples; they and the point the way back reaches lie by the run.
        for (size_t i = s + 1; i <= e && drop; ++i)
            drop = (i == e || inner[i - 1]->flags == KxdispBDRYpt::kEdgeSample) && off(i) <= width;
        if (!drop) {
            ++k;
            continue;
        }
        inner.erase(inner.begin() + ptrdiff_t(s), inner.begin() + ptrdiff_t(e - 1));
        k = std::max<size_t>(s, 1);
    }
}

// Whether a loop bounds nothing: one of degenerate uses only lies at its vertices (a pole walked
// along a side of the parameter plane), and one that walks each of its edges both ways along one
// path in the parameter plane is a slit (the middle of one use's pcurve lies on the other's; the
// two pcurves of a seam lie a period apart).
bool BoundsNothingP(const KxdbLOOP& loop, const KxgeomBSPLsrf& srf)
{
    const std::vector<KxdbEDGEuse*> uses = KxLoopUses(loop);
    const double apart =
        1e-6 * std::max(srf.RangeEnd(0) - srf.RangeStart(0), srf.RangeEnd(1) - srf.RangeStart(1));
    auto at = [](const KxdbEDGEuse& u, double f, double* uv) {
        double val[3];
        u.PcurveEval(u.PcurveStartParam() + f * (u.PcurveEndParam() - u.PcurveStartParam()), val, 0);
        uv[0] = val[0];
        uv[1] = val[1];
    };
    for (const KxdbEDGEuse* eu : uses) {
        if (eu->DegenerateP())
            continue;
        const auto back = std::find_if(uses.begin(), uses.end(), [eu](const KxdbEDGEuse* o) {
            return o != eu && !o->DegenerateP() && o->GetEdge() == eu->GetEdge() && o->Sense() != eu->Sense();
        });
        if (back == uses.end() || !eu->HasPcurvesP() || !(*back)->HasPcurvesP())
            return false;
        // The other pcurve as a polyline fine enough that its chords stay by the curve.
        constexpr int kSteps = 256;
        double mid[2], prev[2], best = INFINITY;
        at(*eu, 0.5, mid);
        at(**back, 0.0, prev);
        for (int k = 1; k <= kSteps; ++k) {
            double cur[2];
            at(**back, double(k) / kSteps, cur);
            const double d[2] = {cur[0] - prev[0], cur[1] - prev[1]},
                         r[2] = {mid[0] - prev[0], mid[1] - prev[1]};
            const double l2 = d[0] * d[0] + d[1] * d[1];
            const double f = l2 > 0.0 ? std::clamp((r[0] * d[0] + r[1] * d[1]) / l2, 0.0, 1.0) : 0.0;
            best = std::min(best, std::hypot(r[0] - f * d[0], r[1] - f * d[1]));
            std::copy_n(cur, 2, prev);
        }
        if (!(best <= apart))
            return false;
    }
    return true;
}

// A pcurve fitted to its edge within a tolerance may pass by a small turn or
// wiggle of the curve instead of following it: the pcurve points closest to the
// edge samples there may lie behind one another (a step in (u, v) runs against
// the step in space), the chain folds back, and the face leaves out a point that
// the other face of the edge keeps. Where a use's stretch of the chain, from its
// start to its end vertex, folds so, the samples at the fold that lie on the
// surface (within their `near`, or a thousandth of their pcurve point's
// distance) while their pcurve points do not take their own feet on the surface
// instead, when the way there stays by the point (not a period away round a
// closed surface); fold by fold until none is left or none can move.
struct KxchainSAMPLE {
    size_t at = 0;     // index in the chain
    double near = 0.0; // how near the surface the pcurve point counts as on it
};
void UnfoldUseChain(const KxgeomBSPLsrf& srf, std::vector<KxchainPT>& chain, size_t from,
                    const KxchainPT& end, const std::vector<KxchainSAMPLE>& samples, Kxtolerances& tol)
{
    if (samples.empty())
        return;
    // A step whose image in space (through the surface's derivatives) runs against or
    // across the step between the points, or a corner where the images turn straight
    // back while the points do not.
    auto image = [&srf](const KxchainPT& a, const KxchainPT& b, double* out) {
        double d[9];
        srf.EvalDerivsUV(a.uv, 1, d, nullptr, false);
        const double du = b.uv[0] - a.uv[0], dv = b.uv[1] - a.uv[1];
        for (int k = 0; k < 3; ++k)
            out[k] = d[3 + k] * du + d[6 + k] * dv;
    };
    auto step = [](const KxchainPT& a, const KxchainPT& b, double* out) {
        for (int k = 0; k < 3; ++k)
            out[k] = b.bdry->point[k] - a.bdry->point[k];
    };
    auto cosine = [](const double* x, const double* y) {
        const double l = std::sqrt(Dot3(x, x) * Dot3(y, y));
        return l > 0.0 ? Dot3(x, y) / l : -1.0;
    };
    constexpr double kBack = -0.9;
    std::vector<KxchainPT*> run;
    std::vector<const KxchainSAMPLE*> of; // the sample of each point of the run, or null
    for (size_t i = from, k = 0; i < chain.size(); ++i) {
        while (k < samples.size() && samples[k].at < i)
            ++k;
        if (!chain[i].bdry)
            continue;
        run.push_back(&chain[i]);
        of.push_back(k < samples.size() && samples[k].at == i ? &samples[k] : nullptr);
    }
    KxchainPT last = end;
    if (end.bdry) {
        run.push_back(&last);
        of.push_back(nullptr);
    }
    // The first fold: the points of its step or corner.
    auto fold = [&](size_t start, size_t& i, size_t& count) {
        for (i = start; i + 1 < run.size(); ++i) {
            double im[3], st[3];
            image(*run[i], *run[i + 1], im);
            step(*run[i], *run[i + 1], st);
            count = 2;
            if (Dot3(st, st) > 0.0 && !(Dot3(im, st) > 0.0))
                return true;
            if (i + 2 < run.size()) {
                double im2[3], st2[3];
                image(*run[i + 1], *run[i + 2], im2);
                step(*run[i + 1], *run[i + 2], st2);
                count = 3;
                if (Dot3(st2, st2) > 0.0 && cosine(im, im2) < kBack && !(cosine(st, st2) < kBack))
                    return true;
            }
        }
        return false;
    };
    // The sample's foot, when it stands in for the pcurve point.
    auto unfold = [&](const KxchainSAMPLE& s) {
        KxchainPT& c = chain[s.at];
        const double* point = c.bdry->point;
        double onPcurve[3];
        srf.EvalDerivsUV(c.uv, 0, onPcurve, nullptr, false);
        const double off = Dist3(onPcurve, point);
        if (!(off > s.near))
            return false;
        double foot[2] = {c.uv[0], c.uv[1]}, at[3], dist = off;
        if (KxProjectPtToSrfFrom(srf, point, foot, at, dist, tol) != 0 || !std::isfinite(dist) ||
            !(dist <= std::max(s.near, 1e-3 * off)))
            return false;
        // The way over in (u, v) stays by the point: not round a closed surface.
        const double mid[2] = {0.5 * (c.uv[0] + foot[0]), 0.5 * (c.uv[1] + foot[1])};
        double halfway[3];
        srf.EvalDerivsUV(mid, 0, halfway, nullptr, false);
        if (Dist3(at, onPcurve) > 2.0 * off || Dist3(halfway, point) > 2.0 * off)
            return false;
        c.uv[0] = foot[0];
        c.uv[1] = foot[1];
        return true;
    };
    // Fold by fold, the samples at it move to their feet (each once), so that only the
    // stretch that folds leaves its pcurve.
    std::vector<bool> moved(run.size(), false);
    size_t start = 0, i = 0, count = 0;
    while (fold(start, i, count)) {
        bool any = false;
        for (size_t k = i; k < i + count; ++k)
            if (of[k] && !moved[k]) {
                moved[k] = true;
                any = unfold(*of[k]) || any;
            }
        // A fold that no sample can mend stays; the search goes on past it.
        start = any ? (i > 0 ? i - 1 : 0) : i + 1;
    }
}

// Whether the surface at `own` lies nearer the point than at `at`, the way between the two in
// (u, v) staying by the point: a pcurve that strays along its edge maps a point a good way off
// the place the face's own crossing of that curve point has (farther than the next point along
// the edge), while a place in another period of a closed surface lies across the surface.
bool NearerOnSheetP(const KxgeomBSPLsrf& srf, const double* own, const double* at, const double* point)
{
    double p[3], q[3], m[3];
    const double mid[2] = {0.5 * (own[0] + at[0]), 0.5 * (own[1] + at[1])};
    srf.EvalDerivsUV(own, 0, p, nullptr, false);
    srf.EvalDerivsUV(at, 0, q, nullptr, false);
    srf.EvalDerivsUV(mid, 0, m, nullptr, false);
    const double off = Dist3(q, point);
    return Dist3(p, point) < off && Dist3(m, point) <= 2.0 * off;
}

// The use's own crossings by the group they stand in: the points of a group are one curve point,
// written at one position, so on this face they take the place of the group's own crossing on its
// grid line. Mapped through a pcurve that strays a little from its edge, the other face's crossing
// at the same curve point would land a hair across that line, and the chain would fold back over
// the line between the two.
class OwnCROSSINGS
{
  public:
    explicit OwnCROSSINGS(const std::vector<KxdispBDRYpt*>* own) : own_(own)
    {
        if (own_)
            for (size_t k = 0; k < own_->size(); ++k)
                if (const KxdispBDRYpt* p = (*own_)[k]; !(p->Rep()->flags & KxdispBDRYpt::kVertexPoint))
                    first_.emplace(p->Rep(), k);
    }
    // The own crossing of p's group; null when the group has none. A group may hold more than one
    // (where the edge passes a grid node, on both lines): p stands for the one nearest it along the
    // curve, so that it follows on from it and does not turn back to an earlier one.
    const KxdispBDRYpt* Nearest(const KxdispBDRYpt& p) const
    {
        const auto it = first_.find(p.Rep());
        if (it == first_.end())
            return nullptr;
        const std::vector<KxdispBDRYpt*>& all = *own_;
        size_t k = it->second;
        const KxdispBDRYpt* best = all[k];
        for (++k; k < all.size() && all[k]->Rep() == p.Rep(); ++k)
            if (std::abs(all[k]->param - p.param) < std::abs(best->param - p.param))
                best = all[k];
        return best;
    }

  private:
    const std::vector<KxdispBDRYpt*>* own_;
    std::unordered_map<const KxdispBDRYpt*, size_t> first_;
};

// Near this face's own crossing of its group, the point c (for p) is that crossing: a hair off
// it, against the step from the last point of another group, or farther where the surface there
// lies nearer the point on the same sheet (a crossing of the group in another period of the
// surface is not this one).
void TakeOwnCrossing(const KxgeomBSPLsrf& srf, const std::vector<KxchainPT>& chain, const KxdispBDRYpt& p,
                     const KxdispBDRYpt& mine, KxchainPT& c)
{
    size_t i = chain.size() - 1;
    while (i > 0 && chain[i].bdry && chain[i].bdry->Rep() == p.Rep())
        --i;
    const double* own = mine.uv;
    const double* last = chain[i].uv;
    const double hair = std::hypot(own[0] - c.uv[0], own[1] - c.uv[1]);
    if (hair <= 0.25 * std::hypot(c.uv[0] - last[0], c.uv[1] - last[1]) ||
        NearerOnSheetP(srf, own, c.uv, p.point))
        std::copy_n(own, 2, c.uv);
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
    // A curve may stay at its vertex over a stretch of its parameters and turn there: its points
    // within the same-point distance of a vertex are that vertex, however far apart in parameter.
    const double atVertex2 = tol.AbsTol() * tol.AbsTol();
    auto atEnd = [&](const KxdispBDRYpt& p, const KxdispBDRYpt& v) {
        return KxSqrDistance(p.point, v.point, 3) < atVertex2;
    };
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
            if (atEnd(*p, *v0) || atEnd(*p, *v1))
                continue;
            inner.push_back(p);
        }
        std::stable_sort(inner.begin(), inner.end(),
                         [](const KxdispBDRYpt* a, const KxdispBDRYpt* b) { return a->param < b->param; });
    }
    // An edge of a loop of two edges needs a point between its ends: without one the loop is a
    // chain of two points, and a sliver face bounded so (two edges a hair apart) would lose its
    // boundary and facets.
    if (inner.empty() && edge.StartVtx() != edge.EndVtx()) {
        bool twoEdgeLoop = false;
        for (KxdbEDGEuse* eu : edge.Uses())
            twoEdgeLoop = twoEdgeLoop || (eu->GetLoop() && eu->GetLoop()->EuCount() == 2);
        if (twoEdgeLoop) {
            KxdispBDRYpt* p = job.points_.AllocShared(true);
            p->param = 0.5 * (t0 + t1);
            p->edge = &edge;
            p->flags = KxdispBDRYpt::kEdgeSample;
            KxEdgeParamPtPosition(*p, p->point);
            inner.push_back(p);
        }
    }
    // Two sides a five-thousandth of the body's size apart are one line at any accuracy.
    DropHairpins(v0, inner, v1, 2e-4 * job.shapeSize_);
    // Neighbours at one curve point share the first one's representative; those
    // at an end of the curve stand for its vertex point.
    for (KxdispBDRYpt* p : inner)
        p->rep = nullptr;
    for (size_t i = 1; i < inner.size(); ++i)
        if (same(inner[i - 1]->param, inner[i]->param))
            inner[i]->rep = inner[i - 1]->rep ? inner[i - 1]->rep : inner[i - 1];
    for (size_t i = 0; i < inner.size() && (same(inner[i]->param, t0) || atEnd(*inner[i], *v0)); ++i)
        inner[i]->rep = v0;
    for (size_t i = inner.size(); i-- > 0 && (same(inner[i]->param, t1) || atEnd(*inner[i], *v1));)
        inner[i]->rep = v1;
    // Apart in the last bits: within the same-point distance above, which for a
    // body smaller than a unit is smaller than a unit's (a part of a sliver face
    // would else take a vertex of its own face for its points along a whole edge).
    StandForTouchedVertices(job.vertexPts_, edge, inner, tol.AbsTol());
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
    // A loop that bounds nothing would, as a hole, cut cells out of the face.
    if (BoundsNothingP(loop, *srf))
        return chain;
    // A pcurve point whose surface point lies this near the edge point is taken as it is.
    const double nearSrf =
        job.accuracy_.chord > 0.0 ? std::min(tol.AbsTol(), 0.1 * job.accuracy_.chord) : tol.AbsTol();
    // Where a use starts on the other side of a joined side of the surface from where the last one
    // ended, the chain keeps both places of the vertex: it is closed along the sides afterwards.
    KxchainPT lastEnd;
    auto stepAcross = [&](const KxchainPT& a, const KxchainPT& b) {
        return a.bdry && a.bdry == b.bdry &&
               (KxStepAcrossJoinedSideP(*srf, 0, a.uv, b.uv, tol) ||
                KxStepAcrossJoinedSideP(*srf, 1, a.uv, b.uv, tol));
    };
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
            lastEnd = KxchainPT{};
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
        if (stepAcross(lastEnd, first))
            chain.push_back(lastEnd);
        chain.push_back(first);
        // Interior points in the use's direction; the end vertex starts the next
        // use. Crossings of another use on this face (a seam's other side) are
        // not this use's.
        const size_t n = pts->size();
        const size_t from = chain.size() - 1;
        std::vector<KxchainSAMPLE> samples;
        double offFace = 0.0;
        const OwnCROSSINGS ownOfGroup(own != job.useCrossings_.end() ? own->second : nullptr);
        for (size_t k = 1; k + 1 < n; ++k) {
            const size_t at = along ? k : n - 1 - k;
            const KxdispBDRYpt* p = (*pts)[at];
            if (p->use && p->use != eu && p->use->GetFace() == face)
                continue;
            KxchainPT c;
            c.bdry = p;
            const KxdispBDRYpt* mine = p->use == eu ? nullptr : ownOfGroup.Nearest(*p);
            if (p->use == eu) {
                std::copy_n(p->uv, 2, c.uv);
            } else {
                // The pcurve point, moved to the one whose surface point is closest.
                // It must also lie nearer its own edge point than a quarter of the way to the
                // next point along the edge: a mapping a little off along the curve would put a
                // point beside its neighbour (a sample next to the other face's grid crossing)
                // behind it, the chain would fold back there, and this face would leave out a
                // point that the other face keeps.
                double near = nearSrf;
                for (const size_t j : {at - 1, at + 1}) {
                    const double gap = Dist3(p->point, (*pts)[j]->point);
                    if (gap > 0.0)
                        near = std::min(near, 0.25 * gap);
                }
                // The other face's crossings through their partner use; samples (and
                // crossings of a third use) worked on a copy: the record's own (u, v) may
                // be another face's.
                int status = 0;
                if (p->use && p->use->GetPartner() == eu) {
                    status = p->PartnerUv(c.uv, tol, near);
                } else {
                    KxdispBDRYpt onUse = *p;
                    status = onUse.SetUvOnEdgeUse(*eu, tol, near);
                    std::copy_n(onUse.uv, 2, c.uv);
                }
                if (status != 0)
                    throw std::runtime_error("edge point off the parameter plane");
                if (p->flags & KxdispBDRYpt::kEdgeSample)
                    samples.push_back({chain.size(), near});
                if (mine)
                    TakeOwnCrossing(*srf, chain, *p, *mine, c);
            }
            if (srf && job.accuracy_.chord > 0.0 && (p->flags & KxdispBDRYpt::kEdgeSample)) {
                double d[3];
                srf->EvalDerivsUV(c.uv, 0, d, nullptr, false);
                offFace = std::max(offFace, Dist3(d, p->point));
            }
            chain.push_back(c);
        }
        KxchainPT end;
        eu->PcurveEndPt(end.uv);
        end.bdry = along ? pts->back() : pts->front();
        UnfoldUseChain(*srf, chain, from, end, samples, tol);
        lastEnd = end;
        // An edge that leaves the face's surface makes a crack however fine the facets.
        if (offFace > job.accuracy_.chord && job.accuracy_.chord > 0.0)
            job.Log().DistanceWarning(eu->GetEdge(), face, offFace);
    }
    if (!chain.empty() && stepAcross(lastEnd, chain.front()))
        chain.push_back(lastEnd);
    return chain;
}
