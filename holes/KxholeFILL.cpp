// Hole filling: a plan for each open end, applied under one topology backup.
#include "holes/KxholeFILL.h"

#include "foundation/Kxattri.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "geometry/KxcrvFIT.h"
#include "geometry/KxcrvPROJECT.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxpspaceCLASSIFY.h"
#include "geometry/KxquadFIT.h"
#include "geometry/KxsrfINTtrace.h"
#include "holes/KxaholeREC.h"
#include "model/KxdbBACKUP.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/KxtopoWALK.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <unordered_set>

// ---------------------------------------------------------------------------
// Parameter-space region of a face

namespace
{

using KxuvPOLY = std::vector<std::array<double, 2>>;

// The loop's pcurves sampled in loop order; false when a use has none.
bool LoopPolygon(const KxdbLOOP& loop, KxuvPOLY& out)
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
        for (int i = 0; i < m; ++i) {
            double p[3] = {0, 0, 0};
            c->EvalDerivs(c->RangeStart() + (c->RangeEnd() - c->RangeStart()) * i / m, 0, p, false, false);
            out.push_back({p[0], p[1]});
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

// Whether the trace ran along the edge before the run instead of across the opening.
bool BridgeAlongEdgeP(KxdbEDGEuse* first, const KxdbFACE* f0, const KxdbFACE* f1, const KxsrfTRACE& trace,
                      double d, Kxtolerances& tol)
{
    KxdbEDGEuse* prev = PrevReal(first);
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

struct KxcapRECORD {
    std::vector<KxdbLOOP*> loops;
    std::vector<std::vector<KxdbEDGEuse*>> runs;
    KxrPTR<KxgeomBSPLcrv> curve;
    KxrPTR<KxgeomBSPLcrv> pcurve0, pcurve1;
    bool reversed = true;

    bool BuildFromEnd(KxaholeEND& end, Kxtolerances& tol);
    bool OrderRuns(const std::unordered_set<const KxdbEDGEuse*>& rim);
    bool BuildTwoFaces(const std::unordered_set<const KxdbEDGEuse*>& rim, Kxtolerances& tol);
    bool Apply(KxnameTABLE* table);
};

bool KxcapRECORD::BuildFromEnd(KxaholeEND& end, Kxtolerances& tol)
{
    loops.clear();
    runs.clear();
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
    if (!ok || faces.size() != loops.size() || faces.empty())
        return false;
    if (faces.size() == 1) {
        runs.push_back(rimList);
        return true;
    }
    if (faces.size() == 2)
        return BuildTwoFaces(rim, tol);
    // Three faces cannot be closed; a ring of four or more is not built here.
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

bool KxcapRECORD::Apply(KxnameTABLE* table)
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
        return false;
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
    if (records.empty())
        return -1;
    KxnameTABLE* table = TableOf(hole);
    for (size_t k = 0; k < records.size(); ++k)
        if (!records[k].Apply(table))
            return endOf[k];
    return -1;
}

} // namespace

int KxFillHole(Kxahole& hole, const std::vector<KxaholeEND*>& ends, Kxtolerances& tol)
{
    KxrPTR<KxdbBACKUPmaster> backup = KxMakeRef<KxdbBACKUPmaster>();
    std::vector<KxcapRECORD> records;
    const int failed = CapOpenings(hole, ends, *backup, records, tol);
    if (failed >= 0) {
        backup->Restore();
        return failed;
    }
    // Neighbouring holes that share a surrounding face cannot be filled any more.
    for (const KxcapRECORD& r : records)
        for (const KxdbLOOP* loop : r.loops)
            for (Kxahole* other : KxHolesOfFace(loop->GetFace()))
                if (other != &hole)
                    other->selected = false;
    const std::vector<KxdbFACE*> holeFaces = hole.Faces();
    std::vector<KxrPTR<KxdbFACE>> keep(holeFaces.begin(), holeFaces.end());
    for (KxdbFACE* f : holeFaces)
        if (KxdbSHELL* s = f->GetShell())
            s->RemoveFace(f);
    hole.selected = false;
    return -1;
}

bool KxTryFillHole(Kxahole& hole, const std::vector<KxaholeEND*>& ends, Kxtolerances& tol)
{
    KxrPTR<KxdbBACKUPmaster> backup = KxMakeRef<KxdbBACKUPmaster>();
    std::vector<KxcapRECORD> records;
    const int failed = CapOpenings(hole, ends, *backup, records, tol);
    backup->Restore();
    // Other holes' selection is left alone: a trial changes nothing.
    return failed < 0;
}
