// Hole filling: a plan for each open end, applied under one topology backup.
#include "holes/KxholeFILL.h"

#include "foundation/Kxattri.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "geometry/KxcrvFIT.h"
#include "geometry/KxcrvPROJECT.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxanalyFORMS.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxpspaceCLASSIFY.h"
#include "geometry/KxquadFIT.h"
#include "geometry/KxsrfINTtrace.h"
#include "geometry/KxsrfPROJECT.h"
#include "holes/KxaholeREC.h"
#include "import/KxspanSRF.h"
#include "model/KxdbBACKUP.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/KxtopoWALK.h"
#include "resources/KxstringTABLE.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <climits>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

// ---------------------------------------------------------------------------
// Parameter-space region of a face

namespace
{

constexpr int32_t kStrFillUndone = 69681; // "穴のフィルを取り消しました: %1"
// Why: a loop that does not close, loops that cross, an edge over-used or not oriented, an open
// shell, a shell whose faces cannot be turned one way.
constexpr int32_t kStrWhyUndone[] = {69682, 69683, 69684, 69685, 69686};

using KxuvPOLY = std::vector<std::array<double, 2>>;

// The loop's pcurves sampled in loop order; false when a use has none. Shifted: each use gives
// its start and samples between the even steps, so that points where curves meet by symmetry
// are not sample points themselves. inside (when given) receives for each point whether the
// piece from it to the next point lies within one use (not the piece that joins two uses, which
// may jump across a periodic surface's range).
bool LoopPolygon(const KxdbLOOP& loop, KxuvPOLY& out, bool shifted = false,
                 std::vector<bool>* inside = nullptr)
{
    for (KxdbEDGEuse* eu : KxLoopUses(loop)) {
        if (!eu->HasPcurvesP()) {
            if (eu->DegenerateP())
                continue;
            return false;
        }
        KxrPTR<KxgeomBSPLcrv> c = eu->JoinedPcurve();
        if (!c)
            return false;
        const int m = std::max(8, 4 * (c->N() + 1));
        const double t0 = c->RangeStart(), dt = c->RangeEnd() - c->RangeStart();
        for (int i = shifted ? -1 : 0; i < m; ++i) {
            double p[3] = {0, 0, 0};
            const double f = !shifted ? double(i) / m : i < 0 ? 0.0 : (i + 0.3819660113) / m;
            c->EvalDerivs(t0 + dt * f, 0, p, false, false);
            out.push_back({p[0], p[1]});
            if (inside)
                inside->push_back(i + 1 < m);
        }
    }
    return out.size() >= 3;
}

} // namespace

int KxUvWinding(const std::vector<std::array<double, 2>>& poly, const double* xy)
{
    int wn = 0;
    const size_t n = poly.size();
    for (size_t j = 0; j < n; ++j) {
        const auto& a = poly[j];
        const auto& b = poly[(j + 1) % n];
        const double side = (b[0] - a[0]) * (xy[1] - a[1]) - (xy[0] - a[0]) * (b[1] - a[1]);
        if (a[1] <= xy[1]) {
            if (b[1] > xy[1] && side > 0)
                ++wn;
        } else if (b[1] <= xy[1] && side < 0) {
            --wn;
        }
    }
    return wn;
}

bool KxFaceParamCentroid(const KxdbFACE& face, double* uv)
{
    double A = 0.0, cx = 0.0, cy = 0.0;
    for (KxdbLOOP* loop : KxFaceLoops(face)) {
        KxuvPOLY poly;
        if (!LoopPolygon(*loop, poly))
            return false;
        for (size_t j = 0; j < poly.size(); ++j) {
            const auto& p = poly[j];
            const auto& q = poly[(j + 1) % poly.size()];
            const double c = p[0] * q[1] - q[0] * p[1];
            A += c;
            cx += (p[0] + q[0]) * c;
            cy += (p[1] + q[1]) * c;
        }
    }
    if (std::fabs(A) < 1e-300)
        return false;
    uv[0] = cx / (3 * A);
    uv[1] = cy / (3 * A);
    return true;
}

bool KxFaceParamInFirstLoopP(const KxdbFACE& face, const double* uv, Kxtolerances& tol)
{
    KxdbLOOP* first = face.FirstLoop();
    const KxgeomBSPLsrf* srf = face.GetSurface();
    if (first && srf)
        if (KxcrvCRVintsec* chain = first->GetPspaceChain()) {
            const KxtolPARAMscope range(tol, srf->MaxParamRange());
            int status = 0;
            KxbdryPOS pos;
            return KxClassifyPt2D(*chain, uv, status, pos, tol) == KxPT_INSIDE;
        }
    KxuvPOLY poly;
    return first && LoopPolygon(*first, poly) && KxUvWinding(poly, uv) != 0;
}

// ---------------------------------------------------------------------------
// Plans

namespace
{

KxdbEDGEuse* PrevReal(KxdbEDGEuse* eu)
{
    KxdbEDGEuse* p = eu->GetPrevInLoop();
    while (p && p != eu && p->DegenerateP())
        p = p->GetPrevInLoop();
    return p;
}

// Whether the traced points from the second on lie within d of the edge of the use, which must
// run between the two faces: the trace followed that edge instead of crossing the opening.
bool EdgeUseAlongTraceP(KxdbEDGEuse* prev, const KxdbFACE* f0, const KxdbFACE* f1, const KxsrfTRACE& trace,
                        double d, Kxtolerances& tol)
{
    if (!prev || !prev->GetEdge() || !prev->GetEdge()->Crv())
        return false;
    const KxdbFACE* a = prev->GetFace();
    const KxdbFACE* b = prev->GetPartnerFace();
    auto ours = [&](const KxdbFACE* f) { return f == f0 || f == f1; };
    if (!ours(a) || !ours(b))
        return false;
    const KxgeomBSPLcrv& c = *prev->GetEdge()->Crv();
    double t = prev->Sense() == 0 ? c.RangeEnd() : c.RangeStart();
    for (size_t i = 1; i < trace.Count(); ++i) {
        double pt[3], dist = DBL_MAX;
        if (KxProjectPtToCrvFrom(c, &trace.points[3 * i], t, pt, dist, tol) != 0 || dist > d)
            return false;
    }
    return true;
}

// Whether the trace ran along the edge before the run instead of across the opening.
bool BridgeAlongEdgeP(KxdbEDGEuse* first, const KxdbFACE* f0, const KxdbFACE* f1, const KxsrfTRACE& trace,
                      double d, Kxtolerances& tol)
{
    return EdgeUseAlongTraceP(PrevReal(first), f0, f1, trace, d, tol);
}

// A new edge of a ring plan, running across the opening from a to b between the surfaces of
// two consecutive members of the ring.
struct KxcapBRIDGE {
    KxdbVERTEX* a = nullptr;
    KxdbVERTEX* b = nullptr;
    // The use next to the bridge's start in the loop it leaves (for the along-edge test).
    KxdbEDGEuse* position = nullptr;
};

// Two faces that face each other across the opening on one analytic surface: the kept face takes
// the merged surface and the removed face's boundary.
struct KxcapPAIR {
    KxrPTR<KxgeomBSPLsrf> srf;
    int kept = -1;
    int removed = -1;
    bool flip = false; // the merged surface's normal runs against the kept face's old one
};

struct KxcapRECORD {
    std::vector<KxdbLOOP*> loops;
    std::vector<KxdbFACE*> surrounding; // the face of each loop, as it was planned
    std::vector<std::vector<KxdbEDGEuse*>> runs;
    KxrPTR<KxgeomBSPLcrv> curve;
    KxrPTR<KxgeomBSPLcrv> pcurve0, pcurve1;
    bool reversed = true;
    // Ring plans: one curve per bridge; bridge j runs between the surface of the row face
    // (j = 0) or of pair j - 1 and the surface of pair j or of the opposite face (the last).
    std::vector<KxrPTR<KxgeomBSPLcrv>> curves;
    std::vector<KxcapBRIDGE> bridges;
    std::vector<KxcapPAIR> pairs;
    int row = -1, opposite = -1;
    int end = -1; // the index of the end the plan closes

    bool BuildFromEnd(KxaholeEND& end, Kxtolerances& tol);
    bool OrderRuns(const std::unordered_set<const KxdbEDGEuse*>& rim);
    bool BuildTwoFaces(const std::unordered_set<const KxdbEDGEuse*>& rim, Kxtolerances& tol);
    bool BuildRing(const std::unordered_set<const KxdbEDGEuse*>& rim, Kxtolerances& tol);
    bool AddMergedPair(int c, int d, const std::vector<KxrPTR<KxanalySRF>>& analytic, Kxtolerances& tol);
    bool Apply(KxnameTABLE* table, Kxtolerances& tol);
    bool ApplyRing(KxnameTABLE* table, Kxtolerances& tol);
};

bool KxcapRECORD::BuildFromEnd(KxaholeEND& end, Kxtolerances& tol)
{
    loops.clear();
    runs.clear();
    surrounding.clear();
    if (end.closed)
        return true;
    Kxahole& hole = *end.owner;
    hole.MarkFaces();
    std::vector<KxdbFACE*> faces;
    std::vector<KxdbEDGEuse*> rimList;
    std::unordered_set<const KxdbEDGEuse*> rim;
    bool ok = true;
    for (KxdbEDGE* e : end.ring) {
        KxdbEDGEuse *a = nullptr, *b = nullptr;
        e->GetEuPair(a, b);
        if (!a || !b) {
            ok = false;
            break;
        }
        for (KxdbEDGEuse* eu : {a, b}) {
            KxdbFACE* f = eu->GetFace();
            if (!f || f->mark)
                continue;
            if (std::find(faces.begin(), faces.end(), f) == faces.end())
                faces.push_back(f);
            if (std::find(loops.begin(), loops.end(), eu->GetLoop()) == loops.end())
                loops.push_back(eu->GetLoop());
            rimList.push_back(eu);
            rim.insert(eu);
        }
    }
    hole.UnmarkFaces();
    surrounding = faces;
    if (!ok || faces.size() != loops.size() || faces.empty())
        return false;
    if (faces.size() == 1) {
        runs.push_back(rimList);
        return true;
    }
    if (faces.size() == 2)
        return BuildTwoFaces(rim, tol);
    if (faces.size() % 2 == 0)
        return BuildRing(rim, tol);
    // An odd number of faces cannot be paired across the opening.
    return false;
}

bool KxcapRECORD::OrderRuns(const std::unordered_set<const KxdbEDGEuse*>& rim)
{
    runs.assign(loops.size(), {});
    size_t total = 0;
    std::vector<size_t> counts;
    for (KxdbLOOP* loop : loops) {
        size_t n = 0;
        for (KxdbEDGEuse* eu : KxLoopUses(*loop))
            if (!eu->DegenerateP() && rim.count(eu))
                ++n;
        if (n == 0)
            return false;
        counts.push_back(n);
        total += n;
    }
    if (total != rim.size())
        return false;
    for (size_t j = 0; j < loops.size(); ++j) {
        const std::vector<KxdbEDGEuse*> uses = KxLoopUses(*loops[j]);
        KxdbEDGEuse* start = nullptr;
        for (KxdbEDGEuse* eu : uses) {
            if (eu->DegenerateP() || !rim.count(eu))
                continue;
            KxdbEDGEuse* p = PrevReal(eu);
            if (p && !rim.count(p)) {
                start = eu;
                break;
            }
        }
        if (!start)
            return false;
        KxdbEDGEuse* eu = start;
        while (eu && rim.count(eu) && !eu->DegenerateP()) {
            runs[j].push_back(eu);
            eu = eu->GetNextInLoop();
            if (eu == start)
                break;
        }
        // A degenerate use inside or right after the run, or a rim in pieces, fails.
        if (runs[j].size() != counts[j] || (eu && eu->DegenerateP()))
            return false;
    }
    return true;
}

bool KxcapRECORD::BuildTwoFaces(const std::unordered_set<const KxdbEDGEuse*>& rim, Kxtolerances& tol)
{
    if (!OrderRuns(rim))
        return false;
    KxdbVERTEX* h = runs[0].front()->StartVtx();
    KxdbVERTEX* m = runs[0].back()->EndVtx();
    const double L = std::sqrt(KxSqrDistance(h->Point(), m->Point(), 3));
    if (L < 10 * tol.ComputationalAccuracy)
        return false;
    const KxdbFACE* f0 = loops[0]->GetFace();
    const KxdbFACE* f1 = loops[1]->GetFace();
    const double t0[3] = {(m->Point()[0] - h->Point()[0]) / L, (m->Point()[1] - h->Point()[1]) / L,
                          (m->Point()[2] - h->Point()[2]) / L};
    KxsrfTRACE tr;
    double uvA[2], uvB[2];
    if (!h->UvOnFace(f0, uvA) || !h->UvOnFace(f1, uvB))
        return false;
    tr.points.assign(h->Point(), h->Point() + 3);
    tr.tangents.assign(t0, t0 + 3);
    tr.uv1.assign(uvA, uvA + 2);
    tr.uv2.assign(uvB, uvB + 2);
    const KxsrfSIDE s0{f0->GetSurface(), false}, s1{f1->GetSurface(), false};
    if (!KxTraceSrfIntersection(s0, s1, tr, m->Point(), false, tol, false, L / 50))
        return false;
    if (tr.Count() > 1 && BridgeAlongEdgeP(runs[0].front(), f0, f1, tr, 0.1 * L, tol))
        return false;
    if (!m->UvOnFace(f0, uvA) || !m->UvOnFace(f1, uvB))
        return false;
    tr.points.insert(tr.points.end(), m->Point(), m->Point() + 3);
    tr.tangents.insert(tr.tangents.end(), t0, t0 + 3);
    tr.uv1.insert(tr.uv1.end(), uvA, uvA + 2);
    tr.uv2.insert(tr.uv2.end(), uvB, uvB + 2);
    const int n = int(tr.Count());
    std::vector<double> params(size_t(n), 0.0);
    for (int i = 1; i < n; ++i)
        params[size_t(i)] = params[size_t(i) - 1] + std::sqrt(KxSqrDistance(&tr.points[3 * size_t(i) - 3],
                                                                            &tr.points[3 * size_t(i)], 3));
    const double a = tol.CompAcc();
    const double size0 = std::max(f0->Size(), tol.ComputationalAccuracy);
    const double size1 = std::max(f1->Size(), tol.ComputationalAccuracy);
    curve = KxFitCubicBspl3D(tr.points.data(), tr.tangents.data(), n, (size0 + size1) / 2 * a, params.data());
    if (!curve)
        return false;
    KxrPTR<KxgeomBSPLcrv>* out[2] = {&pcurve0, &pcurve1};
    const std::vector<double>* uvs[2] = {&tr.uv1, &tr.uv2};
    const KxdbFACE* fs[2] = {f0, f1};
    for (int k = 0; k < 2; ++k) {
        const KxgeomBSPLsrf* srf = fs[k]->GetSurface();
        std::vector<double> tang(2 * size_t(n));
        KxPolylineTangents(uvs[k]->data(), n, 2, tang.data());
        const double tx = (srf->RangeEnd(0) - srf->RangeStart(0)) * a;
        const double ty = (srf->RangeEnd(1) - srf->RangeStart(1)) * a;
        KxrPTR<KxgeomBSPLcrv> c(KxFitQuadBspl2D(uvs[k]->data(), tang.data(), params.data(), n, tx, ty, tol));
        if (!c)
            return false;
        *out[k] = c;
    }
    reversed = runs[1].front()->StartVtx() != h;
    if (reversed)
        pcurve1->Reverse();
    return true;
}

bool KxcapRECORD::Apply(KxnameTABLE* table, Kxtolerances& tol)
{
    if (loops.empty())
        return true;
    if (loops.size() == 1) {
        KxdbLOOP* loop = loops[0];
        loop->FreePspaceChain();
        for (KxdbEDGEuse* eu : runs[0])
            eu->RemoveFromLoop();
        // The rim was only a part of the loop: the loop would have to be rebuilt across the
        // opening, which is not done here.
        if (loop->EuCount() != 0)
            return false;
        KxdbFACE* face = loop->GetFace();
        if (!face || face->FirstLoop() == loop)
            return false;
        return face->RemoveLoop(loop);
    }
    if (loops.size() != 2)
        return ApplyRing(table, tol);
    KxdbVERTEX* h = runs[0].front()->StartVtx();
    KxdbVERTEX* m = runs[0].back()->EndVtx();
    KxrPTR<KxdbEDGE> edge(new KxdbEDGE(h, m, curve.get(), table));
    KxdbEDGEuse* first = nullptr;
    for (int k = 0; k < 2; ++k) {
        KxdbLOOP* loop = loops[size_t(k)];
        loop->FreePspaceChain();
        KxdbEDGEuse* before = PrevReal(runs[size_t(k)].front());
        if (!before)
            return false;
        KxrPTR<KxdbEDGEuse> keep(before);
        for (KxdbEDGEuse* eu : runs[size_t(k)])
            eu->RemoveFromLoop();
        const bool along = k == 0 || !reversed;
        KxdbEDGEuse* use = new KxdbEDGEuse(edge.get(), before->GetNode(), first, along, table);
        use->AddPcurve(k == 0 ? pcurve0.get() : pcurve1.get());
        first = use;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Ring plans: four or more surrounding faces

// Every edge use of the face without pcurves gets them by projecting its edge's curve onto the
// face's surface; false when a projection gives nothing.
bool RebuildFacePcurves(KxdbFACE& face, Kxtolerances& tol)
{
    const KxgeomBSPLsrf* srf = face.GetSurface();
    if (!srf)
        return false;
    const KxtolSIZEscope size(tol, std::max(srf->CtlptBoxSize(), tol.ComputationalAccuracy));
    const KxtolPARAMscope range(tol, srf->MaxParamRange());
    for (KxdbLOOP* loop : KxFaceLoops(face)) {
        loop->FreePspaceChain();
        const double s = loop->CrvBoxSize();
        for (KxdbEDGEuse* eu : KxLoopUses(*loop))
            if (!eu->DegenerateP() && !eu->HasPcurvesP() && eu->MakePcurve(s, tol) != 0)
                return false;
    }
    return true;
}

// The groups of faces that lie on one analytic surface, in the order they were opened.
std::vector<std::vector<int>> GroupSameSrfs(const std::vector<KxrPTR<KxanalySRF>>& analytic,
                                            const std::vector<double>& sizes, Kxtolerances& tol)
{
    const int n = int(analytic.size());
    std::vector<std::vector<int>> groups;
    std::vector<char> grouped(size_t(n), 0);
    for (int k = 0; k < n; ++k) {
        if (!analytic[size_t(k)] || grouped[size_t(k)])
            continue;
        int open = -1;
        for (int m = k + 1; m < n; ++m) {
            if (!analytic[size_t(m)] || grouped[size_t(m)])
                continue;
            const KxtolSIZEscope size(
                tol, std::max({sizes[size_t(k)], sizes[size_t(m)], tol.ComputationalAccuracy}));
            if (!analytic[size_t(k)]->SameSrfP(*analytic[size_t(m)], tol, 1))
                continue;
            if (open < 0) {
                open = int(groups.size());
                groups.push_back({k});
                grouped[size_t(k)] = 1;
            }
            groups[size_t(open)].push_back(m);
            grouped[size_t(m)] = 1;
        }
    }
    return groups;
}

// The two ends of the ring (the faces that are not paired with another across the opening):
// false when there are none or a pair (row + i, row - i) is not on one surface.
bool FindRingEnds(int n, std::vector<std::vector<int>> groups,
                  const std::vector<KxrPTR<KxanalySRF>>& analytic, int& row, int& opposite)
{
    row = opposite = -1;
    auto dist = [n](int a, int b) { return ((a - b) % n + n) % n; };
    if (n == 4 && groups.size() == 2 && groups[0].size() == 2 && groups[1].size() == 2) {
        for (const auto& g : groups)
            if (dist(g[0], g[1]) != 2)
                return false;
        for (const auto& g : groups)
            if (analytic[size_t(g[0])]->kind != KxanalySRF::KIND_PLANE) {
                row = g[0];
                opposite = g[1];
                return true;
            }
        return false;
    }
    std::vector<char> grouped(size_t(n), 0);
    for (const auto& g : groups)
        for (int k : g)
            grouped[size_t(k)] = 1;
    for (int k = 0; k < n; ++k) {
        if (grouped[size_t(k)])
            continue;
        if (row < 0)
            row = k;
        else if (opposite < 0)
            opposite = k;
        else
            return false;
    }
    if (row < 0) {
        for (auto& g : groups) {
            for (size_t a = 0; a < g.size() && row < 0; ++a)
                for (size_t b = a + 1; b < g.size(); ++b)
                    if (dist(g[a], g[b]) == n / 2) {
                        row = std::min(g[a], g[b]);
                        opposite = std::max(g[a], g[b]);
                        const int ra = g[a], rb = g[b];
                        g.erase(std::remove_if(g.begin(), g.end(), [&](int k) { return k == ra || k == rb; }),
                                g.end());
                        break;
                    }
            if (row >= 0)
                break;
        }
        if (row < 0)
            return false;
    }
    if (opposite < 0) {
        opposite = (row + n / 2) % n;
        if (opposite < row)
            std::swap(row, opposite);
    }
    for (int i = 1; i < n / 2; ++i) {
        const int c = (row + i) % n, d = (row - i + n) % n;
        bool together = false;
        for (const auto& g : groups)
            if (std::find(g.begin(), g.end(), c) != g.end() && std::find(g.begin(), g.end(), d) != g.end())
                together = true;
        if (!together)
            return false;
    }
    return true;
}

// The surface that the kept and the removed face share once merged: the surface of their
// analytic kind that spans both (import/KxspanSRF.h); flip: its normal runs against the kept
// surface's.
KxrPTR<KxgeomBSPLsrf> MergedSrf(const KxdbFACE& kept, const KxdbFACE& removed, const KxanalySRF& analytic,
                                bool& flip, Kxtolerances& tol)
{
    flip = false;
    const KxgeomBSPLsrf* srf = kept.GetSurface();
    if (!srf)
        return {};
    KxrPTR<KxgeomBSPLsrf> span = KxSpanSrfWith(kept, removed, analytic, tol);
    if (!span)
        return {};
    double p[3], N[3], uv[2] = {0, 0}, foot[3], M[3], dist = 0;
    int kind = 0;
    const double um = (srf->RangeStart(0) + srf->RangeEnd(0)) / 2,
                 vm = (srf->RangeStart(1) + srf->RangeEnd(1)) / 2;
    if (srf->UnitNormal(um, vm, p, N, kind, nullptr) != 0 ||
        !KxProjectPtToSrfSigned(*span, p, uv, foot, M, dist, tol, nullptr))
        return {};
    flip = KxDotProduct(N, M, 3) < 0;
    return span;
}

bool KxcapRECORD::AddMergedPair(int c, int d, const std::vector<KxrPTR<KxanalySRF>>& analytic,
                                Kxtolerances& tol)
{
    KxdbFACE* fc = loops[size_t(c)]->GetFace();
    KxdbFACE* fd = loops[size_t(d)]->GetFace();
    // A face that belongs to other holes goes, unless the other one does too and has fewer loops.
    const bool cHoles = !KxHolesOfFace(fc).empty(), dHoles = !KxHolesOfFace(fd).empty();
    const bool removeC =
        cHoles && (!dHoles || KxFaceLoopCountUpTo(*fc, INT32_MAX) >= KxFaceLoopCountUpTo(*fd, INT32_MAX));
    KxcapPAIR pair;
    pair.kept = removeC ? d : c;
    pair.removed = removeC ? c : d;
    const KxanalySRF* form = analytic[size_t(pair.kept)].get();
    if (!form)
        return false;
    pair.srf = MergedSrf(*loops[size_t(pair.kept)]->GetFace(), *loops[size_t(pair.removed)]->GetFace(), *form,
                         pair.flip, tol);
    if (!pair.srf)
        return false;
    pairs.push_back(std::move(pair));
    return true;
}

bool KxcapRECORD::BuildRing(const std::unordered_set<const KxdbEDGEuse*>& rim, Kxtolerances& tol)
{
    const int n = int(loops.size());
    if (!OrderRuns(rim))
        return false;
    std::vector<KxrPTR<KxanalySRF>> analytic(static_cast<size_t>(n));
    std::vector<double> sizes(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const KxdbFACE* f = loops[size_t(i)]->GetFace();
        if (const KxgeomBSPLsrf* s = f->GetSurface())
            analytic[size_t(i)] =
                s->GetAnalySrf(tol, KxanalySRF::KIND_PLANE | KxanalySRF::KIND_TORUS |
                                        KxanalySRF::KIND_CIR_CYLINDER | KxanalySRF::KIND_CIR_CONE);
        sizes[size_t(i)] = f->Size();
    }
    if (!FindRingEnds(n, GroupSameSrfs(analytic, sizes, tol), analytic, row, opposite))
        return false;
    auto rs = [&](int k) { return runs[size_t(k)].front()->StartVtx(); };
    auto re = [&](int k) { return runs[size_t(k)].back()->EndVtx(); };
    // The vertex where the neighbour's run touches the row face's run, and the neighbour's use
    // beyond it.
    auto junction = [&](int k, KxdbEDGEuse*& position) -> KxdbVERTEX* {
        if (rs(k) == rs(row) || rs(k) == re(row)) {
            position = PrevReal(runs[size_t(k)].front());
            return rs(k);
        }
        if (re(k) == rs(row) || re(k) == re(row)) {
            position = runs[size_t(k)].back()->NextRealInLoop();
            return re(k);
        }
        return nullptr;
    };
    KxdbVERTEX *nearC = nullptr, *nearD = nullptr;
    for (int i = 1; i < n / 2; ++i) {
        const int c = (row + i) % n, d = (row - i + n) % n;
        for (int k : {c, d})
            if (loops[size_t(k)]->GetFace()->FirstLoop() != loops[size_t(k)])
                return false;
        if (!AddMergedPair(c, d, analytic, tol))
            return false;
        if (i == 1) {
            KxcapBRIDGE first;
            KxdbEDGEuse* unused = nullptr;
            nearC = junction(c, first.position);
            nearD = junction(d, unused);
            if (!nearC || !nearD)
                return false;
            first.a = nearC;
            first.b = nearD;
            bridges.push_back(first);
        }
        KxcapBRIDGE next;
        KxdbVERTEX* far[2] = {nullptr, nullptr};
        KxdbEDGEuse* pos[2] = {nullptr, nullptr};
        const int ks[2] = {c, d};
        KxdbVERTEX* nears[2] = {nearC, nearD};
        for (int s = 0; s < 2; ++s) {
            const int k = ks[s];
            if (rs(k) == nears[s]) {
                far[s] = re(k);
                pos[s] = runs[size_t(k)].back()->NextRealInLoop();
            } else if (re(k) == nears[s]) {
                far[s] = rs(k);
                pos[s] = PrevReal(runs[size_t(k)].front());
            } else {
                return false;
            }
        }
        next.a = nearC = far[0];
        next.b = nearD = far[1];
        next.position = pos[0];
        bridges.push_back(next);
    }
    // Each bridge along the intersection of the surfaces on either side of it.
    const int m = int(bridges.size());
    for (int j = 0; j < m; ++j) {
        const KxcapBRIDGE& br = bridges[size_t(j)];
        const double* a = br.a->Point();
        const double* b = br.b->Point();
        const double L = std::sqrt(KxSqrDistance(a, b, 3));
        if (L < 10 * tol.ComputationalAccuracy)
            return false;
        const KxgeomBSPLsrf* P =
            j == 0 ? loops[size_t(row)]->GetFace()->GetSurface() : pairs[size_t(j) - 1].srf.get();
        const KxgeomBSPLsrf* Q =
            j == m - 1 ? loops[size_t(opposite)]->GetFace()->GetSurface() : pairs[size_t(j)].srf.get();
        if (!P || !Q)
            return false;
        const double t[3] = {(b[0] - a[0]) / L, (b[1] - a[1]) / L, (b[2] - a[2]) / L};
        KxsrfTRACE tr;
        double uvP[2] = {0, 0}, uvQ[2] = {0, 0}, foot[3], nrm[3], dist = 0;
        // The start's parameters on both surfaces as the tracer's first guesses.
        if (!KxProjectPtToSrfSigned(*P, a, uvP, foot, nrm, dist, tol, nullptr) ||
            !KxProjectPtToSrfSigned(*Q, a, uvQ, foot, nrm, dist, tol, nullptr))
            return false;
        tr.points.assign(a, a + 3);
        tr.tangents.assign(t, t + 3);
        tr.uv1.assign(uvP, uvP + 2);
        tr.uv2.assign(uvQ, uvQ + 2);
        if (!KxTraceSrfIntersection({P, false}, {Q, false}, tr, b, false, tol, false, L / 50))
            return false;
        if (tr.Count() > 1 && br.position && br.position->GetEdge() &&
            EdgeUseAlongTraceP(br.position, br.position->GetFace(), br.position->GetPartnerFace(), tr,
                               0.1 * L, tol))
            return false;
        tr.points.insert(tr.points.end(), b, b + 3);
        tr.tangents.insert(tr.tangents.end(), t, t + 3);
        const int np = int(tr.Count());
        std::vector<double> params(size_t(np), 0.0);
        for (int i = 1; i < np; ++i)
            params[size_t(i)] =
                params[size_t(i) - 1] +
                std::sqrt(KxSqrDistance(&tr.points[3 * size_t(i) - 3], &tr.points[3 * size_t(i)], 3));
        const double sP = std::max(P->CtlptBoxSize(), tol.ComputationalAccuracy);
        const double sQ = std::max(Q->CtlptBoxSize(), tol.ComputationalAccuracy);
        KxrPTR<KxgeomBSPLcrv> c = KxFitCubicBspl3D(tr.points.data(), tr.tangents.data(), np,
                                                   (sP + sQ) / 2 * tol.CompAcc(), params.data());
        if (!c)
            return false;
        curves.push_back(c);
    }
    return true;
}

bool KxcapRECORD::ApplyRing(KxnameTABLE* table, Kxtolerances& tol)
{
    const size_t n = loops.size();
    const size_t m = bridges.size();
    if (row < 0 || opposite < 0 || m == 0 || curves.size() != m || pairs.size() + 1 != m)
        return false;
    // The uses on either side of each run stay; the run goes.
    std::vector<KxrPTR<KxdbEDGEuse>> before(n), after(n);
    std::vector<KxdbVERTEX*> rs(n), re(n);
    for (size_t k = 0; k < n; ++k) {
        before[k].reset(PrevReal(runs[k].front()));
        after[k].reset(runs[k].back()->NextRealInLoop());
        rs[k] = runs[k].front()->StartVtx();
        re[k] = runs[k].back()->EndVtx();
        if (!before[k] || !after[k])
            return false;
    }
    for (size_t k = 0; k < n; ++k) {
        loops[k]->FreePspaceChain();
        for (KxdbEDGEuse* eu : runs[k])
            eu->RemoveFromLoop();
    }
    std::vector<KxrPTR<KxdbEDGE>> edges;
    std::vector<KxdbEDGEuse*> firstUse(m, nullptr);
    for (size_t j = 0; j < m; ++j)
        edges.emplace_back(new KxdbEDGE(bridges[j].a, bridges[j].b, curves[j].get(), table));
    // A use of bridge j from vertex from, right after prev; null when the bridge does not start
    // or end there.
    auto addUse = [&](size_t j, KxdbEDGEuse* prev, KxdbVERTEX* from) -> KxdbEDGEuse* {
        if (from != bridges[j].a && from != bridges[j].b)
            return nullptr;
        auto* use =
            new KxdbEDGEuse(edges[j].get(), prev->GetNode(), firstUse[j], from == bridges[j].a, table);
        if (!firstUse[j])
            firstUse[j] = use;
        return use;
    };
    // The row and the opposite face each take one bridge across the gap their run left.
    const std::pair<int, size_t> ends[2] = {{row, 0}, {opposite, m - 1}};
    for (const auto& [k, j] : ends) {
        KxdbEDGEuse* use = addUse(j, before[size_t(k)].get(), rs[size_t(k)]);
        if (!use || use->EndVtx() != re[size_t(k)])
            return false;
    }
    // Each pair: the kept loop runs over one bridge into the removed face's boundary and back
    // over the other.
    for (size_t p = 0; p < pairs.size(); ++p) {
        const size_t K = size_t(pairs[p].kept), R = size_t(pairs[p].removed);
        size_t jx = p, jy = p + 1;
        if (bridges[jx].a != rs[K] && bridges[jx].b != rs[K])
            std::swap(jx, jy);
        KxdbEDGEuse* prev = addUse(jx, before[K].get(), rs[K]);
        if (!prev || prev->EndVtx() != re[R])
            return false;
        KxdbLOOP* removedLoop = loops[R];
        std::vector<KxdbEDGEuse*> chain = KxLoopUses(*removedLoop);
        const auto at = std::find(chain.begin(), chain.end(), after[R].get());
        if (at == chain.end())
            return false;
        std::rotate(chain.begin(), at, chain.end());
        for (KxdbEDGEuse* eu : chain) {
            KxrPTR<KxdbEDGEuse> hold(eu);
            eu->RemoveFromLoop();
            if (eu->DegenerateP())
                continue;
            prev->InsertInLoop(eu, false);
            prev = eu;
        }
        KxdbEDGEuse* back = addUse(jy, prev, rs[R]);
        if (!back || back->EndVtx() != re[K] || removedLoop->EuCount() != 0)
            return false;
    }
    // The removed faces go, their inner loops to the kept faces, which take the merged surfaces
    // and new pcurves.
    for (const KxcapPAIR& pair : pairs) {
        KxrPTR<KxdbFACE> kept(loops[size_t(pair.kept)]->GetFace());
        KxrPTR<KxdbFACE> removed(loops[size_t(pair.removed)]->GetFace());
        for (KxdbLOOP* loop : KxFaceLoops(*removed)) {
            KxrPTR<KxdbLOOP> hold(loop);
            removed->RemoveLoop(loop);
            if (loop != loops[size_t(pair.removed)])
                kept->AddLoop(loop);
        }
        for (KxdbLOOP* loop : KxFaceLoops(*kept)) {
            loop->FreePspaceChain();
            loop->FreePcurves();
            loop->RemoveDegAndSeamEus();
        }
        kept->SetSurface(pair.srf.get());
        if (pair.flip)
            kept->reversed = kept->reversed ? 0 : 1;
        if (KxdbSHELL* shell = removed->GetShell())
            shell->RemoveFace(removed.get());
    }
    for (const KxcapPAIR& pair : pairs)
        if (!RebuildFacePcurves(*loops[size_t(pair.kept)]->GetFace(), tol))
            return false;
    for (int k : {row, opposite})
        if (!RebuildFacePcurves(*loops[size_t(k)]->GetFace(), tol))
            return false;
    return true;
}

// ---------------------------------------------------------------------------
// The body a fill leaves

// Whether segments ab and cd of the parameter plane cross: each one's ends lie on either side of
// the other's line, farther from it than eps; with along, also when both lie on one line and run
// along each other for more than eps.
bool SegmentsCrossP(const std::array<double, 2>& a, const std::array<double, 2>& b,
                    const std::array<double, 2>& c, const std::array<double, 2>& d, double eps, bool along)
{
    auto side = [eps](const std::array<double, 2>& p, const std::array<double, 2>& q,
                      const std::array<double, 2>& r) {
        const double dx = q[0] - p[0], dy = q[1] - p[1];
        const double len = std::hypot(dx, dy);
        if (len <= 0.0)
            return 0;
        const double dist = (dx * (r[1] - p[1]) - dy * (r[0] - p[0])) / len;
        return dist > eps ? 1 : dist < -eps ? -1 : 0;
    };
    const int s1 = side(a, b, c), s2 = side(a, b, d), s3 = side(c, d, a), s4 = side(c, d, b);
    if (along && s1 == 0 && s2 == 0 && s3 == 0 && s4 == 0) {
        // On one line: they cross when they run along each other for more than eps (a loop that
        // goes out and back the same way, or two loops that share a stretch).
        const double dx = b[0] - a[0], dy = b[1] - a[1];
        const double len = std::hypot(dx, dy);
        if (len <= 0.0)
            return false;
        const double tc = (dx * (c[0] - a[0]) + dy * (c[1] - a[1])) / len;
        const double td = (dx * (d[0] - a[0]) + dy * (d[1] - a[1])) / len;
        return std::min(len, std::max(tc, td)) - std::max(0.0, std::min(tc, td)) > eps;
    }
    return s1 * s2 < 0 && s3 * s4 < 0;
}

// One segment of a loop polygon: its loop, its place in the loop and its ends.
struct KxuvSEG {
    size_t loop = 0, index = 0, count = 0;
    std::array<double, 2> a{}, b{};
    bool inside = false; // within one use
    double lo() const { return std::min(a[0], b[0]); }
    double hi() const { return std::max(a[0], b[0]); }
};

// The loop's edges as the 3D curves run, each sample put on the face's surface (its foot from
// the pcurve's point at the same share of the use, or from the sample before): the loop a reader
// that has only the edges' curves sees. False when a use has no curve or a foot is not found.
bool LoopPolygonInSpace(const KxdbLOOP& loop, const KxgeomBSPLsrf& srf, KxuvPOLY& out, Kxtolerances& tol)
{
    double uv[2] = {0, 0};
    bool haveUv = false;
    for (KxdbEDGEuse* eu : KxLoopUses(loop)) {
        if (eu->DegenerateP())
            continue;
        const KxdbEDGE* e = eu->GetEdge();
        const KxgeomBSPLcrv* c = e ? e->Crv() : nullptr;
        if (!c)
            return false;
        KxrPTR<KxgeomBSPLcrv> pc = eu->HasPcurvesP() ? eu->JoinedPcurve() : KxrPTR<KxgeomBSPLcrv>();
        const int m = std::max(8, 4 * (c->N() + 1));
        const double t0 = c->RangeStart(), dt = c->RangeEnd() - c->RangeStart();
        const bool along = eu->Sense() == 0;
        for (int i = 0; i < m; ++i) {
            // Shifted off the even steps, as the pcurve polygon is.
            const double f = i == 0 ? 0.0 : (i + 0.3819660113) / m;
            double p[3] = {0, 0, 0}, foot[3], dist = DBL_MAX;
            c->EvalDerivs(t0 + dt * (along ? f : 1.0 - f), 0, p, false, false);
            if (pc) {
                double q[3] = {0, 0, 0};
                pc->EvalDerivs(pc->RangeStart() + (pc->RangeEnd() - pc->RangeStart()) * f, 0, q, false,
                               false);
                uv[0] = q[0];
                uv[1] = q[1];
                haveUv = true;
            }
            const int rc = haveUv ? KxProjectPtToSrfFrom(srf, p, uv, foot, dist, tol)
                                  : KxProjectPtToSrf(srf, p, uv, foot, dist, tol);
            if (rc != 0)
                return false;
            haveUv = true;
            out.push_back({uv[0], uv[1]});
        }
    }
    return out.size() >= 3;
}

} // namespace

bool KxShellUnorientableP(const KxdbSHELL& shell)
{
    struct USE {
        const KxdbFACE* face;
        int sense;
    };
    std::unordered_map<const KxdbEDGE*, std::vector<USE>> uses;
    std::vector<const KxdbFACE*> faces;
    for (const KxdbFACE* f : KxListItems<KxdbFACE>(shell.Faces())) {
        faces.push_back(f);
        for (KxdbLOOP* loop : KxFaceLoops(*f))
            for (const KxdbEDGEuse* eu : KxLoopUses(*loop))
                if (!eu->DegenerateP() && eu->GetEdge())
                    uses[eu->GetEdge()].push_back({f, eu->FaceSense()});
    }
    // The faces an edge joins and whether one of the two must turn for them to agree.
    std::unordered_map<const KxdbFACE*, std::vector<std::pair<const KxdbFACE*, int>>> links;
    for (const auto& [e, list] : uses) {
        if (list.size() > 2)
            return true;
        if (list.size() == 2 && list[0].face != list[1].face) {
            const int turn = list[0].sense == list[1].sense ? 1 : 0;
            links[list[0].face].push_back({list[1].face, turn});
            links[list[1].face].push_back({list[0].face, turn});
        }
    }
    std::unordered_map<const KxdbFACE*, int> turned;
    for (const KxdbFACE* start : faces) {
        if (turned.count(start))
            continue;
        turned[start] = 0;
        std::vector<const KxdbFACE*> stack{start};
        while (!stack.empty()) {
            const KxdbFACE* f = stack.back();
            stack.pop_back();
            for (const auto& [g, turn] : links[f]) {
                const int want = turned[f] ^ turn;
                const auto it = turned.find(g);
                if (it == turned.end()) {
                    turned[g] = want;
                    stack.push_back(g);
                } else if (it->second != want) {
                    return true;
                }
            }
        }
    }
    return false;
}

namespace
{

// The faults of a set of faces: loops that do not run from each use to the next, faces whose
// loops cross, and edges used more than twice or by two faces that run the same way along them
// (edges shared with a face of skip are passed over).
struct KxfaceFAULTS {
    int gaps = 0, badEdges = 0, unorientable = 0;
    std::unordered_set<const KxdbFACE*> crossing; // the faces whose loops cross
};

KxfaceFAULTS FacesFaults(const std::vector<KxdbFACE*>& faces, const std::unordered_set<const KxdbFACE*>& skip,
                         Kxtolerances& tol)
{
    KxfaceFAULTS n;
    for (const KxdbFACE* f : faces) {
        for (KxdbLOOP* loop : KxFaceLoops(*f)) {
            const std::vector<KxdbEDGEuse*> uses = KxLoopUses(*loop);
            for (size_t j = 0; j < uses.size(); ++j) {
                const KxdbEDGEuse* next = uses[(j + 1) % uses.size()];
                if (uses[j]->EndVtx() && next->StartVtx() && uses[j]->EndVtx() != next->StartVtx())
                    ++n.gaps;
            }
            for (const KxdbEDGEuse* eu : uses) {
                const KxdbEDGE* e = eu->GetEdge();
                if (eu->DegenerateP() || !e)
                    continue;
                const KxdbEDGEuse* other = eu->GetPartner();
                if (other && skip.count(other->GetFace()))
                    continue;
                if (e->Uses().size() > 2)
                    ++n.badEdges;
                else if (other && other != eu && other->GetFace() && !e->SeamP() &&
                         other->FaceSense() == eu->FaceSense())
                    ++n.badEdges;
            }
        }
        if (KxFaceLoopsCrossP(*f) || KxFaceLoopsCrossInSpaceP(*f, tol))
            n.crossing.insert(f);
    }
    std::vector<const KxdbSHELL*> shells;
    for (const KxdbFACE* f : faces)
        if (const KxdbSHELL* s = f->GetShell();
            s && std::find(shells.begin(), shells.end(), s) == shells.end())
            shells.push_back(s);
    for (const KxdbSHELL* s : shells)
        n.unorientable += KxShellUnorientableP(*s);
    return n;
}

// Why the faces a fill changed do not make a sound body, or 0: 1 a loop that does not run from
// each use to the next, 2 loops that cross, 3 an edge used more than twice or by two faces that
// run the same way along it, 4 a shell that was closed and is open now, 5 a shell whose faces
// cannot be turned one way. Faults the faces had before the fill (before) are not counted
// against it.
int FilledFacesFault(const std::vector<KxdbFACE*>& faces, const KxfaceFAULTS& before,
                     const std::vector<KxdbSHELL*>& closedShells, Kxtolerances& tol)
{
    const KxfaceFAULTS after = FacesFaults(faces, {}, tol);
    if (after.gaps > before.gaps)
        return 1;
    // A face counts when its loops cross now and did not before: a crossing elsewhere around the
    // hole does not hide one the fill made.
    for (const KxdbFACE* f : after.crossing)
        if (!before.crossing.count(f))
            return 2;
    if (after.badEdges > before.badEdges)
        return 3;
    for (const KxdbSHELL* s : closedShells)
        if (!s->ClosedP())
            return 4;
    if (after.unorientable > before.unorientable)
        return 5;
    return 0;
}

void ReportUndoneFill(int fault)
{
    const std::u16string why = KxLoadString(kStrWhyUndone[std::clamp(fault, 1, 5) - 1]);
    KxGetMsgStream().PutWarningTag().PutText(KxInsertArg(KxLoadString(kStrFillUndone), why)).EndLine();
}

KxnameTABLE* TableOf(const Kxahole& hole)
{
    for (KxdbFACE* f : hole.Faces())
        if (KxdbBODY* b = f->GetBody())
            if (KxdbMODEL* model = b->Model())
                return model->NameTable();
    return nullptr;
}

// Builds and applies the plans of every end; -1, or the index of the end that failed.
int CapOpenings(Kxahole& hole, const std::vector<KxaholeEND*>& ends, KxdbBACKUPmaster& backup,
                std::vector<KxcapRECORD>& records, Kxtolerances& tol)
{
    std::vector<int> endOf;
    for (size_t i = 0; i < ends.size(); ++i) {
        KxcapRECORD r;
        if (!r.BuildFromEnd(*ends[i], tol))
            return int(i);
        if (r.loops.empty())
            continue;
        r.end = int(i);
        records.push_back(std::move(r));
        endOf.push_back(int(i));
    }
    size_t total = 0;
    for (const KxcapRECORD& r : records)
        total += r.loops.size();
    backup.SetGrowth(int(total));
    for (const KxcapRECORD& r : records)
        for (KxdbLOOP* loop : r.loops)
            if (KxdbFACE* f = loop->GetFace()) {
                backup.AddFace(f);
                if (f->GetShell())
                    backup.AddShell(f->GetShell());
            }
    // The hole's own faces too: they leave their shells when the fill succeeds, and come back
    // when the body it leaves is refused.
    for (KxdbFACE* f : hole.Faces()) {
        backup.AddFace(f);
        if (f->GetShell())
            backup.AddShell(f->GetShell());
    }
    if (records.empty())
        return -1;
    KxnameTABLE* table = TableOf(hole);
    for (size_t k = 0; k < records.size(); ++k)
        if (!records[k].Apply(table, tol))
            return endOf[k];
    return -1;
}

} // namespace

namespace
{

// Whether the closed polygons of a face's parameter plane cross themselves or one another
// (range: the surface's largest parameter range, which sets how near counts as touching).
// inside (when given): per polygon and point, whether the piece from it lies within one use;
// two such pieces that run along each other count too. Not for the polygons of the edges' own
// curves put on the surface, where the two uses of a seam fall on one line.
bool PolygonsCrossP(const std::vector<KxuvPOLY>& polys, double range,
                    const std::vector<std::vector<bool>>* inside)
{
    std::vector<KxuvSEG> segs;
    for (size_t k = 0; k < polys.size(); ++k) {
        const KxuvPOLY& poly = polys[k];
        for (size_t j = 0; j < poly.size(); ++j)
            segs.push_back(
                {k, j, poly.size(), poly[j], poly[(j + 1) % poly.size()], inside && (*inside)[k][j]});
    }
    const double eps = 1e-7 * range;
    std::sort(segs.begin(), segs.end(), [](const KxuvSEG& x, const KxuvSEG& y) { return x.lo() < y.lo(); });
    for (size_t i = 0; i < segs.size(); ++i)
        for (size_t j = i + 1; j < segs.size() && segs[j].lo() <= segs[i].hi(); ++j) {
            const KxuvSEG &x = segs[i], &y = segs[j];
            if (x.loop == y.loop) {
                const size_t d = x.index > y.index ? x.index - y.index : y.index - x.index;
                if (d <= 1 || d + 1 == x.count)
                    continue;
            }
            if (SegmentsCrossP(x.a, x.b, y.a, y.b, eps, x.inside && y.inside))
                return true;
        }
    return false;
}

double LargestRange(const KxgeomBSPLsrf& srf)
{
    return std::max(srf.RangeEnd(0) - srf.RangeStart(0), srf.RangeEnd(1) - srf.RangeStart(1));
}

// Whether the polygons that polygonOf makes of the face's loops cross one another or themselves
// (polygonOf fills the inside flags of each point when it can tell them; see PolygonsCrossP).
template <class POLYGONOF> bool FaceLoopPolygonsCrossP(const KxdbFACE& face, POLYGONOF&& polygonOf)
{
    const KxgeomBSPLsrf* srf = face.GetSurface();
    if (!srf)
        return false;
    std::vector<KxuvPOLY> polys;
    std::vector<std::vector<bool>> inside;
    bool told = true;
    for (KxdbLOOP* loop : KxFaceLoops(face)) {
        KxuvPOLY poly;
        std::vector<bool> flags;
        if (polygonOf(*loop, *srf, poly, flags)) {
            told = told && flags.size() == poly.size();
            polys.push_back(std::move(poly));
            inside.push_back(std::move(flags));
        }
    }
    return PolygonsCrossP(polys, LargestRange(*srf), told ? &inside : nullptr);
}

} // namespace

bool KxFaceLoopsCrossP(const KxdbFACE& face)
{
    return FaceLoopPolygonsCrossP(
        face, [](const KxdbLOOP& loop, const KxgeomBSPLsrf&, KxuvPOLY& poly, std::vector<bool>& inside) {
            return LoopPolygon(loop, poly, true, &inside);
        });
}

bool KxFaceLoopsCrossInSpaceP(const KxdbFACE& face, Kxtolerances& tol)
{
    return FaceLoopPolygonsCrossP(
        face, [&tol](const KxdbLOOP& loop, const KxgeomBSPLsrf& srf, KxuvPOLY& poly, std::vector<bool>&) {
            return LoopPolygonInSpace(loop, srf, poly, tol);
        });
}

namespace
{

// Closes the openings and takes the hole's faces out of their shells, then checks the faces that
// changed: the fill stands only when they make a sound body (the shells that were closed stay
// closed). -1 on success; otherwise the index of the end that failed, or of the first end closed
// when the body is refused (reported when asked), with the body as it was.
int FillChecked(Kxahole& hole, const std::vector<KxaholeEND*>& ends, KxdbBACKUPmaster& backup,
                std::vector<KxcapRECORD>& records, Kxtolerances& tol, bool report)
{
    // The faces around the hole as they are, and the closed shells the hole lies in.
    const std::vector<KxdbFACE*> holeFaces = hole.Faces();
    const std::unordered_set<const KxdbFACE*> inHole(holeFaces.begin(), holeFaces.end());
    std::vector<KxdbFACE*> around;
    std::vector<KxdbSHELL*> closed;
    for (KxdbFACE* f : holeFaces) {
        if (KxdbSHELL* s = f->GetShell(); s && std::find(closed.begin(), closed.end(), s) == closed.end())
            if (s->ClosedP())
                closed.push_back(s);
        KxtopoWALK walk(*f);
        while (KxdbEDGEuse* eu = walk.NextEu())
            if (KxdbFACE* g = eu->GetPartnerFace();
                g && !inHole.count(g) && std::find(around.begin(), around.end(), g) == around.end())
                around.push_back(g);
    }
    const KxfaceFAULTS before = FacesFaults(around, inHole, tol);
    const int failed = CapOpenings(hole, ends, backup, records, tol);
    if (failed >= 0)
        return failed;
    for (KxdbFACE* f : holeFaces)
        if (KxdbSHELL* s = f->GetShell())
            s->RemoveFace(f);
    std::vector<KxdbFACE*> changed;
    for (const KxcapRECORD& r : records)
        for (KxdbFACE* f : r.surrounding)
            if (f->GetShell() && std::find(changed.begin(), changed.end(), f) == changed.end())
                changed.push_back(f);
    if (const int fault = FilledFacesFault(changed, before, closed, tol)) {
        if (report)
            ReportUndoneFill(fault);
        return records.empty() ? 0 : records.front().end;
    }
    return -1;
}

} // namespace

int KxFillHole(Kxahole& hole, const std::vector<KxaholeEND*>& ends, Kxtolerances& tol)
{
    KxrPTR<KxdbBACKUPmaster> backup = KxMakeRef<KxdbBACKUPmaster>();
    std::vector<KxcapRECORD> records;
    // The hole's faces live on while the backup may put them back.
    const std::vector<KxdbFACE*> holeFaces = hole.Faces();
    std::vector<KxrPTR<KxdbFACE>> keep(holeFaces.begin(), holeFaces.end());
    const int failed = FillChecked(hole, ends, *backup, records, tol, true);
    if (failed >= 0) {
        backup->Restore();
        return failed;
    }
    // Neighbouring holes that share a surrounding face cannot be filled any more.
    for (const KxcapRECORD& r : records)
        for (const KxdbFACE* face : r.surrounding)
            for (Kxahole* other : KxHolesOfFace(face))
                if (other != &hole)
                    other->selected = false;
    hole.selected = false;
    return -1;
}

bool KxTryFillHole(Kxahole& hole, const std::vector<KxaholeEND*>& ends, Kxtolerances& tol)
{
    KxrPTR<KxdbBACKUPmaster> backup = KxMakeRef<KxdbBACKUPmaster>();
    std::vector<KxcapRECORD> records;
    const std::vector<KxdbFACE*> holeFaces = hole.Faces();
    std::vector<KxrPTR<KxdbFACE>> keep(holeFaces.begin(), holeFaces.end());
    const int failed = FillChecked(hole, ends, *backup, records, tol, false);
    backup->Restore();
    // Other holes' selection is left alone: a trial changes nothing.
    return failed < 0;
}
