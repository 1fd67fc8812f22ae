// Hole ends: the boundary walks, the loop tests, the end plane and the caps.
#include "foundation/Kxattri.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "geometry/KxanalyFORMS.h"
#include "geometry/KxanalySRF.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "holes/KxaholeREC.h"
#include "holes/KxholeFILL.h"
#include "model/KxdbBREP.h"
#include "model/KxtopoWALK.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace
{

// The faces on both sides of the edge (null where a side has none).
void EdgeFaces(const KxdbEDGE* e, KxdbFACE*& f1, KxdbFACE*& f2)
{
    KxdbEDGEuse *a = nullptr, *b = nullptr;
    e->GetEuPair(a, b);
    f1 = a ? a->GetFace() : nullptr;
    f2 = b ? b->GetFace() : nullptr;
}

// One face marked and the other not (both present).
bool BorderEdgeP(const KxdbEDGE* e)
{
    KxdbFACE *f1 = nullptr, *f2 = nullptr;
    EdgeFaces(e, f1, f2);
    return f1 && f2 && (f1->mark != 0) != (f2->mark != 0);
}

const KxdbVERTEX* OtherEnd(const KxdbEDGE* e, const KxdbVERTEX* v)
{
    return e->StartVtx() == v ? e->EndVtx() : e->StartVtx();
}

bool HasEndP(const KxdbEDGE* e, const KxdbVERTEX* v)
{
    return e->StartVtx() == v || e->EndVtx() == v;
}

void CrvPoint(const KxgeomBSPLcrv& c, double t, double* p)
{
    double out[3] = {0, 0, 0};
    c.EvalDerivs(t, 0, out, false, false);
    std::copy_n(out, 3, p);
}

} // namespace

// ---------------------------------------------------------------------------
// Boundary walks

void KxaholeEND::CollectBoundary(KxdbEDGE* edge, const KxdbVERTEX* from)
{
    struct Frame {
        const KxdbVERTEX* at;
        std::vector<KxdbEDGE*> edges;
        size_t next = 0;
    };
    std::vector<Frame> stack;
    auto visit = [&](KxdbEDGE* e, const KxdbVERTEX* v) {
        e->visited = 1;
        ring.push_back(e);
        const KxdbVERTEX* w = OtherEnd(e, v);
        stack.push_back({w, w ? KxListItems<KxdbEDGE>(w->Edges()) : std::vector<KxdbEDGE*>{}, 0});
    };
    visit(edge, from);
    while (!stack.empty()) {
        Frame& f = stack.back();
        KxdbEDGE* found = nullptr;
        while (f.next < f.edges.size()) {
            KxdbEDGE* e = f.edges[f.next++];
            if (!e->visited && BorderEdgeP(e)) {
                found = e;
                break;
            }
        }
        if (found)
            visit(found, f.at);
        else
            stack.pop_back();
    }
}

bool KxaholeEND::ClosedChainP() const
{
    if (ring.empty())
        return false;
    if (ring.size() == 1)
        return ring[0]->StartVtx() == ring[0]->EndVtx();
    const KxdbEDGE* a = ring.front();
    const KxdbEDGE* z = ring.back();
    if (ring.size() == 2)
        return (a->StartVtx() == z->StartVtx() && a->EndVtx() == z->EndVtx()) ||
               (a->StartVtx() == z->EndVtx() && a->EndVtx() == z->StartVtx());
    const KxdbVERTEX* s = a->StartVtx();
    if (!HasEndP(z, s))
        return false;
    return OtherEnd(z, s) != a->EndVtx();
}

bool KxaholeEND::SimpleLoopP(KxdbVERTEX*& fourTimes) const
{
    fourTimes = nullptr;
    std::unordered_map<KxdbVERTEX*, int> counts;
    std::vector<KxdbVERTEX*> order;
    for (const KxdbEDGE* e : ring)
        for (KxdbVERTEX* v : {e->StartVtx(), e->EndVtx()})
            if (counts[v]++ == 0)
                order.push_back(v);
    bool simple = true;
    int fours = 0;
    for (KxdbVERTEX* v : order) {
        if (counts[v] != 2)
            simple = false;
        if (counts[v] == 4) {
            ++fours;
            fourTimes = v;
        }
    }
    if (fours != 1)
        fourTimes = nullptr;
    return simple;
}

KxrPTR<KxaholeEND> KxaholeEND::SplitAt(const KxdbVERTEX* v)
{
    auto first = std::find_if(ring.begin(), ring.end(), [v](const KxdbEDGE* e) { return HasEndP(e, v); });
    if (first == ring.end())
        return nullptr;
    KxrPTR<KxaholeEND> out = KxMakeRef<KxaholeEND>();
    out->owner = owner;
    std::vector<KxdbEDGE*> rest = ring;
    size_t i = size_t(first - ring.begin());
    const KxdbVERTEX* far = OtherEnd(rest[i], v);
    out->ring.push_back(rest[i]);
    rest.erase(rest.begin() + ptrdiff_t(i));
    while (far != v) {
        if (rest.empty())
            return nullptr;
        // The ring neighbours of the moved edge: before it and (now) at its place.
        const size_t n = rest.size();
        const size_t prev = (i + n - 1) % n, next = i % n;
        size_t pick = n;
        if (HasEndP(rest[prev], far))
            pick = prev;
        else if (HasEndP(rest[next], far))
            pick = next;
        if (pick == n)
            return nullptr;
        far = OtherEnd(rest[pick], far);
        out->ring.push_back(rest[pick]);
        rest.erase(rest.begin() + ptrdiff_t(pick));
        i = pick;
    }
    ring = rest;
    return out;
}

// ---------------------------------------------------------------------------
// The end plane

bool KxaholeEND::Prepare(const KxsimpleHOLE& hole)
{
    if (prepared)
        return true;
    if (ring.empty())
        return false;
    // Orient the edges into a chain.
    std::vector<bool> forward(ring.size(), true);
    const KxdbVERTEX* at = ring[0]->EndVtx();
    for (size_t k = 1; k < ring.size(); ++k) {
        forward[k] = ring[k]->StartVtx() == at;
        at = forward[k] ? ring[k]->EndVtx() : ring[k]->StartVtx();
    }
    // The loop's axial range from its samples (each curve's first left out), then the samples
    // again in the end plane's frame for the polygon.
    auto samples = [](const KxgeomBSPLcrv& c) { return std::max(3, 8 * (c.N() + 1)); };
    double lo = 1e300, hi = -1e300;
    size_t total = 0;
    for (const KxdbEDGE* e : ring) {
        const KxgeomBSPLcrv* c = e->Crv();
        if (!c)
            return false;
        const int m = samples(*c);
        total += size_t(m);
        const double a = c->RangeStart(), b = c->RangeEnd();
        for (int j = 1; j <= m; ++j) {
            double p[3];
            CrvPoint(*c, a + (b - a) * j / m, p);
            const double t = hole.AxialParam(p);
            lo = std::min(lo, t);
            hi = std::max(hi, t);
        }
    }
    hole.AxisPoint((lo + hi) / 2, origin);
    hole.FrameAxes(xAxis, yAxis);
    auto toFrame = [&](const double* p) {
        const double d[3] = {p[0] - origin[0], p[1] - origin[1], p[2] - origin[2]};
        return std::array<double, 2>{KxDotProduct(d, xAxis, 3), KxDotProduct(d, yAxis, 3)};
    };
    ctl2d.clear();
    polygon.clear();
    polygon.reserve(total);
    double box[4] = {1e300, 1e300, -1e300, -1e300};
    for (size_t k = 0; k < ring.size(); ++k) {
        const KxgeomBSPLcrv* c = ring[k]->Crv();
        std::vector<std::array<double, 2>> pts;
        pts.reserve(size_t(c->N()) + 1);
        for (int i = 0; i <= c->N(); ++i) {
            const double* q = c->Ctlpt(i);
            const double w = c->NonrationalP() ? 1.0 : q[c->Dim()];
            double p[3] = {q[0] / w, q[1] / w, c->Dim() == 3 ? q[2] / w : 0.0};
            const auto f = toFrame(p);
            pts.push_back(f);
            box[0] = std::min(box[0], f[0]);
            box[1] = std::min(box[1], f[1]);
            box[2] = std::max(box[2], f[0]);
            box[3] = std::max(box[3], f[1]);
        }
        if (!forward[k])
            std::reverse(pts.begin(), pts.end());
        ctl2d.push_back(std::move(pts));
        const int m = samples(*c);
        const double a = c->RangeStart(), b = c->RangeEnd();
        for (int j = 0; j < m; ++j) {
            double p[3];
            const int jj = forward[k] ? j : m - j;
            CrvPoint(*c, a + (b - a) * jj / m, p);
            polygon.push_back(toFrame(p));
        }
    }
    if (box[2] - box[0] < 1e-5 || box[3] - box[1] < 1e-5)
        return false;
    double area = 0.0;
    for (size_t j = 0; j < polygon.size(); ++j) {
        const auto& p = polygon[j];
        const auto& q = polygon[(j + 1) % polygon.size()];
        area += p[0] * q[1] - q[0] * p[1];
    }
    if (area < 0.0) {
        std::reverse(ctl2d.begin(), ctl2d.end());
        for (auto& c : ctl2d)
            std::reverse(c.begin(), c.end());
        std::reverse(polygon.begin(), polygon.end());
    }
    prepared = true;
    return true;
}

int KxaholeEND::Classify(const double* xy) const
{
    return KxUvWinding(polygon, xy) != 0 ? 1 : 0;
}

bool KxaholeEND::Turn360AroundAxisP(const KxsimpleHOLE& hole, Kxtolerances&)
{
    if (!Prepare(hole))
        return false;
    double sum = 0.0;
    for (const auto& c : ctl2d)
        for (size_t j = 0; j + 1 < c.size(); ++j) {
            const auto& P = c[j];
            const auto& Q = c[j + 1];
            sum += std::atan2(P[0] * Q[1] - Q[0] * P[1], P[0] * Q[0] + P[1] * Q[1]);
        }
    return std::fabs(sum) > M_PI;
}

// ---------------------------------------------------------------------------
// Caps

bool KxaholeEND::CapFaceP(KxdbFACE* face, const KxsimpleHOLE& hole, Kxtolerances& tol)
{
    if (KxFaceLoopCountUpTo(*face, 2) > 1 || !Prepare(hole))
        return false;
    const KxgeomBSPLsrf* srf = face->GetSurface();
    double uv[2];
    if (!srf || !KxFaceParamCentroid(*face, uv))
        return false;
    double p[3], n[3];
    int kind = 0;
    if (srf->UnitNormal(uv[0], uv[1], p, n, kind, nullptr) != 0)
        return false;
    if (std::fabs(KxDotProduct(n, hole.axis, 3)) < 0.5)
        return false;
    if (!KxFaceParamInFirstLoopP(*face, uv, tol))
        return false;
    // Along the axis into the end plane, in frame coordinates.
    const double d[3] = {p[0] - origin[0], p[1] - origin[1], p[2] - origin[2]};
    const double xy[2] = {KxDotProduct(d, xAxis, 3), KxDotProduct(d, yAxis, 3)};
    return Classify(xy) == 1;
}

void KxaholeEND::GrowCap(KxdbFACE* start, const KxsimpleHOLE& hole, Kxtolerances& tol)
{
    std::vector<KxdbFACE*> stack{start};
    start->mark = 1;
    while (!stack.empty()) {
        KxdbFACE* face = stack.back();
        stack.pop_back();
        if (!CapFaceP(face, hole, tol))
            continue;
        caps.push_back(face);
        for (KxdbLOOP* loop : KxFaceLoops(*face))
            for (KxdbEDGEuse* eu : KxLoopUses(*loop)) {
                if (eu->DegenerateP())
                    continue;
                KxdbFACE* other = eu->GetPartnerFace();
                if (other && !other->mark) {
                    other->mark = 1;
                    stack.push_back(other);
                }
            }
    }
}

void KxaholeEND::CollectCap(const KxsimpleHOLE& hole, Kxtolerances& tol)
{
    if (closed)
        return;
    for (KxdbEDGE* e : ring) {
        KxdbEDGEuse *a = nullptr, *b = nullptr;
        e->GetEuPair(a, b);
        if (!a || !b) {
            caps.clear();
            return;
        }
        for (KxdbEDGEuse* eu : {a, b}) {
            KxdbFACE* f = eu->GetFace();
            if (f && !f->mark)
                GrowCap(f, hole, tol);
        }
    }
}

bool KxaholeEND::CheckClosed()
{
    if (caps.empty() || closed)
        return true;
    owner->MarkFaces();
    std::vector<KxrPTR<KxaholeEND>> inner;
    bool ok = true;
    for (KxdbFACE* cap : caps) {
        for (KxdbLOOP* loop : KxFaceLoops(*cap))
            for (KxdbEDGEuse* eu : KxLoopUses(*loop)) {
                KxdbEDGE* e = eu->GetEdge();
                KxdbFACE* other = eu->GetPartnerFace();
                if (!e || !other)
                    continue;
                if (other->mark) {
                    e->visited = 1;
                } else if (!e->visited) {
                    KxrPTR<KxaholeEND> in = KxMakeRef<KxaholeEND>();
                    in->owner = owner;
                    in->CollectBoundary(e, e->StartVtx());
                    KxdbVERTEX* four = nullptr;
                    if (!in->ClosedChainP() || !in->SimpleLoopP(four))
                        ok = false;
                    inner.push_back(in);
                }
                if (!ok)
                    break;
            }
        if (!ok)
            break;
    }
    if (ok && inner.empty())
        for (const KxdbEDGE* e : ring)
            if (!e->visited)
                ok = false;
    owner->UnmarkFaces();
    if (!ok)
        return false;
    if (inner.empty()) {
        closed = true;
        ring.clear();
    } else {
        caps.clear();
    }
    return true;
}

bool KxaholeEND::FlatCapP(const Kxtolerances& tol) const
{
    if (caps.empty())
        return true;
    const KxanalySRF* first = KxHoleSrfOf(caps[0]);
    if (!first || first->kind != KxanalySRF::KIND_PLANE)
        return false;
    for (const KxdbFACE* f : caps) {
        const KxanalySRF* s = KxHoleSrfOf(f);
        if (!s || s->kind != KxanalySRF::KIND_PLANE || !s->SameSrfP(*first, tol, 0))
            return false;
    }
    return true;
}
