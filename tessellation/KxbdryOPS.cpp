#include "tessellation/KxbdryOPS.h"

#include "geometry/KxcrvPROJECT.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxplaneSECT.h"
#include "foundation/Kxtolerances.h"
#include "model/KxdbBREP.h"
#include "tessellation/KxfaceTRIANG.h"
#include "tessellation/KxtessEXPORT.h"
#include "tessellation/KxtessEXPORTint.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{

// The use of the face on the edge; null when it has none or two (a seam).
const KxdbEDGEuse* FaceUseOfEdge(const KxdbFACE& face, const KxdbEDGE& edge)
{
    const KxdbEDGEuse* found = nullptr;
    for (const KxdbEDGEuse* eu : edge.Uses())
        if (eu->GetFace() == &face) {
            if (found)
                return nullptr;
            found = eu;
        }
    return found;
}

// A use of the face that starts at the vertex; null when there is none.
const KxdbEDGEuse* FaceUseAtVertex(const KxdbFACE& face, const KxdbVERTEX* v)
{
    KxpLiter<KxdbLOOP*, KxrefLIST<KxdbLOOP*>> loops(face.Loops());
    while (KxdbLOOP* l = loops.NextItem()) {
        auto it = l->EuIterator();
        while (KxdbEDGEuse* eu = it.NextItem())
            if (eu->StartVtx() == v)
                return eu;
    }
    return nullptr;
}

// The edge a boundary point lies on: a sample's edge, a crossing's use's edge.
const KxdbEDGE* EdgeOf(const KxdispBDRYpt& p)
{
    if (p.flags & KxdispBDRYpt::kEdgeSample)
        return p.edge;
    return p.use ? p.use->GetEdge() : nullptr;
}

// A crossing on a use without edge (at a pole): its parameter names no curve point.
bool PoleCrossingP(const KxdispBDRYpt& p)
{
    return (p.flags & KxdispBDRYpt::kCrossing) && p.use && p.use->DegenerateP();
}

void SetVertexTag(KxsectionPT& sp, const KxdbVERTEX* v, const KxdbEDGEuse* eu)
{
    sp.tagValue.vertex = v;
    sp.tagEntity = eu;
    sp.tagFlags = 2;
}

void SetEdgeTag(KxsectionPT& sp, const KxdbEDGE* e, double param)
{
    sp.tagValue.vertex = nullptr;
    sp.tagValue.param = static_cast<float>(param);
    sp.tagEntity = e;
    sp.tagFlags = 4;
}

// The parameter at which the edge's curve reaches the vertex, the end nearer
// `towards` when both ends are that vertex; false when neither is.
bool EndParamAt(const KxdbEDGE& e, const KxdbVERTEX* v, double towards, double& d)
{
    const KxgeomBSPLcrv* c = e.Crv();
    if (!c)
        return false;
    const double t0 = c->RangeStart(), t1 = c->RangeEnd();
    const bool atStart = e.StartVtx() == v, atEnd = e.EndVtx() == v;
    if (atStart && atEnd)
        d = std::abs(towards - t0) <= std::abs(t1 - towards) ? t0 : t1;
    else if (atStart || atEnd)
        d = atStart ? t0 : t1;
    else
        return false;
    return true;
}

// The point's (u, v) on the edge use as SetUvOnEdgeUse maps it, worked on a
// copy: the record's own (u, v) may be another face's.
int UvOnUse(const KxdispBDRYpt& p, const KxdbEDGEuse& eu, double* out, Kxtolerances& tol, double near)
{
    KxdispBDRYpt onUse = p;
    const int status = onUse.SetUvOnEdgeUse(eu, tol, near);
    if (status == 0)
        std::copy_n(onUse.uv, 2, out);
    return status;
}

// The (u, v) accuracy of the face's parameter plane.
double UvAccuracy(const KxfaceTRIANG& tri, const Kxtolerances& tol)
{
    const KxgeomBSPLsrf& s = tri.Surface();
    return tol.CompAcc() * std::max(s.RangeEnd(0) - s.RangeStart(0), s.RangeEnd(1) - s.RangeStart(1));
}

} // namespace

// ---------------------------------------------------------------------------
// Boundary points

const KxdbLOOP* KxdispBDRYpt::Loop() const noexcept
{
    return (flags & kCrossing) && use ? use->GetLoop() : nullptr;
}

int KxdispBDRYpt::PartnerUv(double* out, Kxtolerances& tol, double near) const
{
    const KxdbEDGEuse* partner = use ? use->GetPartner() : nullptr;
    if (!partner)
        return 4;
    return UvOnUse(*this, *partner, out, tol, near);
}

bool KxdispBDRYpt::UvOnFace(const KxdbFACE& face, double* out, Kxtolerances& tol) const
{
    if (flags & kCrossing) {
        if (use && use->GetFace() == &face) {
            std::copy_n(uv, 2, out);
            return true;
        }
        const KxdbEDGEuse* partner = use ? use->GetPartner() : nullptr;
        return partner && partner->GetFace() == &face && !partner->DegenerateP() && PartnerUv(out, tol) == 0;
    }
    if (flags & kEdgeSample) {
        const KxdbEDGEuse* eu = edge ? FaceUseOfEdge(face, *edge) : nullptr;
        return eu && UvOnUse(*this, *eu, out, tol, 0.0) == 0;
    }
    if (flags & kVertexPoint) {
        const KxdbEDGEuse* eu = FaceUseAtVertex(face, vertex);
        if (!eu)
            return false;
        eu->PcurveStartPt(out);
        return true;
    }
    return false;
}

int KxdispBDRYpt::EdgeCrvParam(const KxgeomBSPLsrf& srf, double& t, Kxtolerances& tol) const
{
    const KxdbEDGE* e = use ? use->GetEdge() : nullptr;
    const KxgeomBSPLcrv* crv = e ? e->Crv() : nullptr;
    if (!crv)
        return 4;
    double onSrf[3], foot[3], dist = DBL_MAX, found = t;
    srf.EvalDerivsUV(uv, 0, onSrf, nullptr, false);
    const int status = KxProjectPtToCrvFrom(*crv, onSrf, found, foot, dist, tol);
    if (status != 0 || !std::isfinite(found))
        return status != 0 ? status : 4;
    t = std::clamp(found, crv->RangeStart(), crv->RangeEnd());
    return 0;
}

double KxdispBDRYpt::GridParam(const KxfaceGRID& grid, int k) const
{
    const std::vector<double>& line = grid.lines[k == 0 ? 0 : 1];
    const int32_t at = k == 0 ? gridJ : gridI;
    return at >= 0 && size_t(at) < line.size() ? line[size_t(at)] : (k == 0 ? uv[0] : uv[1]);
}

void KxdispBDRYpt::GridUv(double* out, const KxfaceGRID& grid) const
{
    if (flags & kCrossV) {
        out[0] = uv[0];
        out[1] = GridParam(grid, 1);
    } else if (flags & kCrossU) {
        out[0] = GridParam(grid, 0);
        out[1] = uv[1];
    } else {
        out[0] = GridParam(grid, 0);
        out[1] = GridParam(grid, 1);
    }
}

int KxdispBDRYpt::SetUvOnEdgeUse(const KxdbEDGEuse& eu, Kxtolerances& tol, double near)
{
    const KxgeomBSPLsrf* srf = eu.GetSurface();
    if (!eu.HasPcurvesP() || !srf)
        return 4;
    double s = kxtess::UseParamOfCrv(eu, param), val[3];
    int32_t piece = -1;
    eu.PcurveEval(s, val, 0, &piece);
    double at[2] = {val[0], val[1]}, onSrf[3];
    srf->EvalDerivsUV(at, 0, onSrf, nullptr, false);
    if (kxtess::Dist3(onSrf, point) > near)
        eu.RefineUv(point, nullptr, s, at, piece, tol);
    if (!std::isfinite(at[0]) || !std::isfinite(at[1]))
        return 4;
    std::copy_n(at, 2, uv);
    return 0;
}

void KxdispBDRYpt::GridCell(int* cell) const
{
    auto all = [this](int32_t bits) { return (flags & bits) == bits; };
    const bool rowBack = all(kArriveOther) || all(kArriveSame | kPassDown);
    cell[0] = gridJ;
    cell[1] = gridI;
    if (flags & kCrossNode) {
        if (rowBack)
            --cell[1];
        if (all(kArriveOne << kHighShift) || all((kArriveSame | kPassUp) << kHighShift))
            --cell[0];
    } else if (flags & kCrossV) {
        if (rowBack)
            --cell[1];
    } else if (all(kArriveOne) || all(kArriveSame | kPassUp)) {
        --cell[0];
    }
}

bool KxdispBDRYpt::CellCornerP(const int* cell) const
{
    const bool onV = (flags & (kCrossV | kCrossNode)) != 0;
    const bool side = onV ? cell[1] != gridI : cell[0] == gridJ;
    const int32_t bits =
        side ? (kDepartOne | kArriveOther | kPassUp) : (kDepartOther | kArriveOne | kPassDown);
    return (flags & bits) == bits;
}

void KxGridRegisterPt(KxfaceGRID& grid, KxdispBDRYpt* p)
{
    auto add = [&grid, p](int family, int32_t at) {
        if (at < 0)
            return;
        auto& lists = grid.linePts[family];
        if (lists.size() <= size_t(at))
            lists.resize(size_t(at) + 1);
        lists[size_t(at)].push_back(p);
    };
    if (p->flags & KxdispBDRYpt::kCrossNode) {
        add(1, p->gridI);
        add(0, p->gridJ);
    } else if (p->flags & KxdispBDRYpt::kCrossV) {
        add(1, p->gridI);
    } else {
        add(0, p->gridJ);
    }
}

bool KxBdryCrossLess::operator()(const KxbdryCROSS& a, const KxbdryCROSS& b) const
{
    if (std::abs(a.key - b.key) > tol)
        return a.key < b.key;
    if (!a.use || !b.use)
        return a.key < b.key;
    // Where each pcurve runs just inside its range.
    auto inside = [this](const KxbdryCROSS& c) {
        const double s0 = c.use->PcurveStartParam(), s1 = c.use->PcurveEndParam();
        const double step = 0.0001 * (s1 - s0);
        double s = c.s - step;
        if (s < s0)
            s = c.s + step;
        double at[2];
        c.use->PcrvPoint(s, at);
        return at[k == 0 ? 0 : 1];
    };
    return inside(a) < inside(b);
}

void KxEdgeUseParamPos(const KxdispBDRYpt& p, double* out)
{
    const KxdbEDGE* e = p.use ? p.use->GetEdge() : nullptr;
    if (p.use && p.use->DegenerateP()) {
        if (const KxdbVERTEX* v = p.use->GetVertex())
            std::copy_n(v->Point(), 3, out);
        return;
    }
    if (e && e->Crv())
        e->Crv()->EvalDerivs(p.param, 0, out, false, false);
}

void KxEdgeParamPtPosition(const KxdispBDRYpt& p, double* out)
{
    if (p.flags & KxdispBDRYpt::kCrossing) {
        KxEdgeUseParamPos(p, out);
    } else if ((p.flags & KxdispBDRYpt::kEdgeSample) && p.edge && p.edge->Crv()) {
        p.edge->Crv()->EvalDerivs(p.param, 0, out, false, false);
    } else if (p.vertex) {
        std::copy_n(p.vertex->Point(), 3, out);
    }
}

bool KxFindSameCrvPt(const KxdispBDRYpt* const* P, size_t m, size_t n, double x, const KxgeomBSPLcrv& crv,
                     size_t& index, const Kxtolerances& tol)
{
    const double range = crv.RangeEnd() - crv.RangeStart();
    auto at = [&crv](double t, double* q) { crv.EvalDerivs(t, 0, q, false, false); };
    // The neighbours of x in P[first .. last].
    auto tryRange = [&](size_t first, size_t last) {
        size_t lo = first, hi = last;
        while (lo + 1 < hi) {
            const size_t mid = (lo + hi) / 2;
            if (x <= P[mid]->param)
                hi = mid;
            else
                lo = mid;
        }
        for (size_t c : {lo, hi})
            if (tol.SameCrvPtP(range, at, P[c]->param, x)) {
                index = c;
                return true;
            }
        return false;
    };
    m = std::min(m, n);
    if (m > 0 && tryRange(0, m - 1))
        return true;
    return m + 1 < n && tryRange(m + 1, n - 1);
}

// ---------------------------------------------------------------------------
// Chains and section tags

bool KxPspaceChainNearEndsP(const KxfaceTRIANG& tri, const KxtriVERTEX& a, const KxtriVERTEX& b,
                            bool& vertexSeen, const Kxtolerances& tol)
{
    if (a.loop < 0 || a.loop != b.loop || size_t(a.loop) >= tri.LoopCount())
        return false;
    const auto& chain = tri.Chain(size_t(a.loop));
    const size_t n = chain.size();
    if (size_t(a.index) >= n || size_t(b.index) >= n || chain[size_t(a.index)] != &a ||
        chain[size_t(b.index)] != &b)
        return false;
    constexpr size_t kMaxBetween = 9;
    const size_t ahead = (size_t(b.index) + n - size_t(a.index)) % n;
    const size_t back = n - ahead;
    // Walk the shorter way round from a to b.
    const bool forward = ahead <= back;
    const size_t steps = forward ? ahead : back;
    if (steps == 0 || steps - 1 > kMaxBetween)
        return false;
    const double acc = UvAccuracy(tri, tol);
    const double limit2 = 10.0 * acc * acc;
    auto dist2 = [](const double* p, const double* q) {
        const double du = p[0] - q[0], dv = p[1] - q[1];
        return du * du + dv * dv;
    };
    for (size_t k = 1; k < steps; ++k) {
        const size_t at = forward ? (size_t(a.index) + k) % n : (size_t(a.index) + n - k) % n;
        const KxtriVERTEX& x = *chain[at];
        if (x.vertexPoint)
            vertexSeen = true;
        if (dist2(x.uv, a.uv) >= limit2 && dist2(x.uv, b.uv) >= limit2)
            return false;
    }
    return true;
}

void KxSectionPtTag(const KxfaceTRIANG& tri, const KxtriVERTEX& a, const KxtriVERTEX& b, KxsectionPT& sp,
                    double t, double oneMinusT)
{
    if (!a.bdry || !b.bdry)
        return;
    const KxdispBDRYpt& A = *a.bdry;
    const KxdispBDRYpt& B = *b.bdry;
    if (PoleCrossingP(A) || PoleCrossingP(B))
        return;
    const bool aVertex = (A.flags & KxdispBDRYpt::kVertexPoint) != 0;
    const bool bVertex = (B.flags & KxdispBDRYpt::kVertexPoint) != 0;
    const KxdbFACE& face = tri.Face();
    if (aVertex && bVertex) {
        if (A.vertex == B.vertex) {
            SetVertexTag(sp, A.vertex, FaceUseAtVertex(face, A.vertex));
            return;
        }
        // The face's use from a's vertex to b's (or back), on an edge with a curve.
        const KxdbEDGEuse* use = nullptr;
        KxpLiter<KxdbLOOP*, KxrefLIST<KxdbLOOP*>> loops(face.Loops());
        while (KxdbLOOP* l = loops.NextItem()) {
            auto it = l->EuIterator();
            while (KxdbEDGEuse* eu = it.NextItem())
                if (!use && eu->GetEdge() && eu->GetEdge()->Crv() &&
                    ((eu->StartVtx() == A.vertex && eu->EndVtx() == B.vertex) ||
                     (eu->StartVtx() == B.vertex && eu->EndVtx() == A.vertex)))
                    use = eu;
        }
        if (!use)
            return;
        const KxdbEDGE* e = use->GetEdge();
        const double t0 = e->Crv()->RangeStart(), t1 = e->Crv()->RangeEnd();
        SetEdgeTag(sp, e, e->StartVtx() == A.vertex ? t * t1 + oneMinusT * t0 : oneMinusT * t1 + t * t0);
        return;
    }
    if (aVertex || bVertex) {
        const KxdispBDRYpt& V = aVertex ? A : B;
        const KxdispBDRYpt& P = aVertex ? B : A;
        const KxdbEDGE* e = EdgeOf(P);
        double d = 0.0;
        if (!e || !EndParamAt(*e, V.vertex, P.param, d))
            return;
        SetEdgeTag(sp, e, aVertex ? oneMinusT * d + t * P.param : oneMinusT * P.param + t * d);
        return;
    }
    const KxdbEDGE* e = EdgeOf(A);
    if (!e || e != EdgeOf(B))
        return;
    SetEdgeTag(sp, e, oneMinusT * A.param + t * B.param);
}

bool KxPlaneMeshTriSegment(const double* plane, const KxsectMESHvtx* v, KxsectionPT* out,
                           const KxfaceTRIANG& tri, const Kxtolerances& tol)
{
    const double* p[3] = {v[0].p, v[1].p, v[2].p};
    KxplaneCUT cuts[2];
    if (!KxPlaneTriCuts(plane, p, cuts))
        return false;
    KxsectCORNER corners[3];
    for (int k = 0; k < 3; ++k) {
        std::copy_n(v[k].p, 3, corners[k].p);
        std::copy_n(v[k].uv, 2, corners[k].uv);
    }
    KxPlaneTriSegment(plane, corners, out);
    for (int k = 0; k < 2; ++k) {
        const KxplaneCUT& c = cuts[k];
        KxsectionPT& sp = out[k];
        const KxtriVERTEX* a = v[c.i].src;
        if (c.j >= 0) {
            const KxtriVERTEX* b = v[c.j].src;
            if (!a || !b || !a->bdry || !b->bdry)
                continue;
            // Neighbours on a chain, either way round.
            bool neighbours = false;
            if (a->loop >= 0 && a->loop == b->loop && size_t(a->loop) < tri.LoopCount()) {
                const size_t n = tri.Chain(size_t(a->loop)).size();
                neighbours = (size_t(a->index) + 1) % n == size_t(b->index) ||
                             (size_t(b->index) + 1) % n == size_t(a->index);
            }
            bool vertexSeen = false;
            if (neighbours || KxPspaceChainNearEndsP(tri, *a, *b, vertexSeen, tol))
                KxSectionPtTag(tri, *a, *b, sp, c.t, 1.0 - c.t);
            continue;
        }
        if (!a || !a->bdry)
            continue;
        const KxdispBDRYpt& P = *a->bdry;
        if (P.flags & KxdispBDRYpt::kVertexPoint) {
            SetVertexTag(sp, P.vertex, FaceUseAtVertex(tri.Face(), P.vertex));
        } else if (PoleCrossingP(P)) {
            SetVertexTag(sp, P.use->GetVertex(), P.use);
        } else if (const KxdbEDGE* e = EdgeOf(P)) {
            SetEdgeTag(sp, e, P.param);
        }
    }
    return true;
}
