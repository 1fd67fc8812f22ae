// Splitting edges at curve parameters, with the uses of both adjacent loops and their pcurve
// chains kept consistent, and cutting a loop's edges where curves cross them or a point lies.
#include "geometry/KxcrvCLOSE.h"
#include "geometry/KxcrvPROJECT.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/Kxtolerances.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"

#include <algorithm>
#include <cmath>

namespace
{

double SqrDist(const double* a, const double* b)
{
    return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
}

// 1 - |cos| of the angle between the tangents of a at s and e at t (1 when one has none).
double TangentMisalignment(const KxgeomBSPLcrv& a, double s, const KxgeomBSPLcrv& e, double t)
{
    double ta[6], te[6];
    // A missing tangent gives 1.0, which KxFilterSplitPts takes for a clear crossing. Otherwise
    // same and opposite directions both give 0, and an angle of 60 degrees gives 0.5.
    if (KxCrvTangentDir(a, s, ta, false) != 0 || KxCrvTangentDir(e, t, te, false) != 0)
        return 1.0;
    return 1.0 - std::fabs(ta[3] * te[3] + ta[4] * te[4] + ta[5] * te[5]);
}

// The cut of one use's edge at the parameters recorded for it.
struct CUT {
    KxdbEDGEuse* use = nullptr;
    std::vector<double> params;
};

void AddCut(std::vector<CUT>& cuts, KxdbEDGEuse* eu, double t)
{
    // Only the last entry is compared, so the cuts of one use must be added in one go; their order
    // is free, because SplitAtParams sorts them.
    if (cuts.empty() || cuts.back().use != eu)
        cuts.push_back({eu, {}});
    cuts.back().params.push_back(t);
}

// Splits the edges of the cuts; the pcurves of each use (and of its partner unless the
// partner's face is marked or bad) are dropped first. True when an edge was split.
bool ApplyCuts(std::vector<CUT>& cuts, KxdbMODEL* model, Kxtolerances& tol)
{
    bool split = false;
    for (CUT& c : cuts) {
        KxrPTR<KxdbEDGE> edge(c.use->GetEdge());
        if (!edge)
            continue;
        // For a use without pcurves SplitAtParams does not call SplitPcurves, so its new uses
        // start without them. A partner that keeps its pcurves has them cut instead.
        c.use->FreePcurves();
        if (KxdbEDGEuse* p = c.use->GetPartner()) {
            const KxdbFACE* f = p->GetFace();
            if (!f || (f->mark == 0 && f->bad == 0))
                p->FreePcurves();
        }
        std::vector<KxdbEDGE*> made;
        edge->SplitAtParams(c.params, model, tol, nullptr, &made);
        split = split || !made.empty();
    }
    return split;
}

// The pieces of a split use whose pcurves could not be cut to match them all get pcurves
// projected afresh, each starting where the piece before it ends in the parameter plane (the
// first where the use's own pcurve started), so that the chain stays on one side of a seam.
void ProjectPiecesAfresh(const std::vector<KxdbEDGEuse*>& uses, const KxgeomBSPLcrv* first, Kxtolerances& tol)
{
    double uv[3] = {0.0, 0.0, 0.0};
    bool haveUv = false;
    if (first) {
        first->StartPt(uv);
        haveUv = true;
    }
    for (KxdbEDGEuse* eu : uses)
        eu->FreePcurves();
    for (KxdbEDGEuse* eu : uses) {
        if (!eu->DegenerateP()) {
            const KxdbLOOP* loop = eu->GetLoop();
            const double size = loop ? loop->CrvBoxSize() : 0.0;
            if (haveUv)
                eu->MakePcurveFrom(size, uv, tol);
            else
                eu->MakePcurve(size, tol);
            if (KxdbLOOP* l = eu->GetLoop())
                l->FreePspaceChain();
        }
        // When this piece has no pcurve, there is no end to start from and the next piece is
        // projected without a given start.
        haveUv = false;
        if (const KxgeomBSPLcrv* last = KxListNthFromEnd(eu->Pcurves(), 0)) {
            last->EndPt(uv);
            haveUv = true;
        }
    }
}

double UseTolerance(const KxdbEDGEuse& eu)
{
    // A fit error of 1e-8 gives 5e-8, raised to 1e-6; 1e-3 gives 5e-3. A negative value stays
    // negative, which KxFilterSplitPts answers by working out its own tolerance.
    double e = 5.0 * eu.fitError;
    if (e > 0.0 && e < 1e-6)
        e = 1e-6;
    return e;
}

} // namespace

// Replaces the edge by a chain of new ones, n cuts giving n + 1 pieces. New uses are put beside
// the old ones in the loops, the pcurves are handed on, and then the old uses leave. False without
// a curve or when the first cut fails means nothing has changed; when a later cut fails, the edge
// has still been replaced, by fewer pieces.
bool KxdbEDGE::SplitAtParams(std::vector<double> t, KxdbMODEL* model, Kxtolerances& tol,
                             std::vector<KxdbVERTEX*>* vertices, std::vector<KxdbEDGE*>* edges)
{
    if (t.empty())
        return true;
    if (!crv)
        return false;
    // Each cut is made in what the one before left over, so the parameters must ascend.
    std::sort(t.begin(), t.end());
    // The pieces are named where the edge is when no model is given.
    KxnameTABLE* table = model ? model->NameTable() : NameTable();
    KxrPTR<KxdbEDGE> self(this); // the uses taken out below may hold the last references
    KxdbEDGEuse* r = rep;
    KxdbEDGEuse* p = r ? r->GetPartner() : nullptr;
    if (p == r)
        p = nullptr;

    KxrPTR<KxgeomBSPLcrv> piece, rest;
    crv->SplitAt(t[0], piece, rest);
    if (!piece || !rest)
        return false;

    KxrPTR<KxdbVERTEX> prev(start.get());
    KxeuNODE* atR = r ? r->GetNode() : nullptr;
    KxeuNODE* atP = p ? p->GetNode() : nullptr;
    KxeuNODE* firstR = nullptr;
    KxeuNODE* firstP = nullptr;
    std::vector<double> made; // the parameters of the cuts actually made
    bool ok = true;
    const size_t n = t.size();
    for (size_t i = 0; i <= n; ++i) {
        // For cuts 2 and 5 on a range 0 to 10 the passes use [0, 2], [2, 5] and [5, 10]; the last
        // takes the old end vertex instead of a new one. An empty rest ends the loop early: if the
        // cut at 5 fails, the pieces are [0, 2] and [2, 10].
        const bool last = i == n || !rest;
        KxrPTR<KxdbVERTEX> next;
        if (last) {
            next.reset(end.get());
        } else {
            double q[3];
            piece->EndPt(q);
            next.reset(new KxdbVERTEX(q, table));
            if (vertices)
                vertices->push_back(next.get());
            made.push_back(t[i]);
        }
        auto* e = new KxdbEDGE(prev.get(), next.get(), piece.get(), table);
        if (edges)
            edges->push_back(e);
        KxdbEDGEuse* newR = nullptr;
        if (r && atR) {
            newR = new KxdbEDGEuse(e, atR, nullptr, r->Sense() == 0, table);
            if (!firstR)
                firstR = newR->GetNode();
            // With sense 0 the insertion point moves on and the pieces follow the old use as 1, 2,
            // 3. With sense 1 it stays at the old use, so the loop order becomes 3, 2, 1, against
            // the edge.
            if (r->Sense() == 0)
                atR = newR->GetNode();
        }
        if (p && atP) {
            auto* newP = new KxdbEDGEuse(e, atP, newR, p->Sense() == 0, table);
            if (!firstP)
                firstP = newP->GetNode();
            if (p->Sense() == 0)
                atP = newP->GetNode();
        }
        if (last)
            break;
        prev = next;
        if (i + 1 < n) {
            KxrPTR<KxgeomBSPLcrv> a, b;
            rest->SplitAt(t[i + 1], a, b);
            if (!a || !b) {
                // The remainder is the last piece.
                piece = rest;
                rest.reset();
                ok = false;
                continue;
            }
            piece = a;
            rest = b;
        } else {
            piece = rest;
            rest.reset();
        }
    }
    // For sense 1 the first new use in the loop is the one right after the old use.
    if (r) {
        if (r->Sense() == 1 && r->GetNode())
            firstR = r->GetNode()->next;
        // SplitPcurves expects one new use more than cuts, so it gets made; after a failed cut t
        // would be too long and reach into neighbouring uses.
        if (r->HasPcurvesP() && firstR)
            r->SplitPcurves(firstR, made, model, tol);
        KxdbLOOP* loop = r->GetLoop();
        r->RemoveFromLoop();
        if (loop)
            loop->FreePspaceChain();
    }
    if (p) {
        if (p->Sense() == 1 && p->GetNode())
            firstP = p->GetNode()->next;
        if (p->HasPcurvesP() && firstP)
            p->SplitPcurves(firstP, made, model, tol);
        KxdbLOOP* loop = p->GetLoop();
        p->RemoveFromLoop();
        if (loop)
            loop->FreePspaceChain();
    }
    return ok;
}

// Shares this use's pcurves out among the new uses from first on, in loop order. Each cut is
// mapped to a pcurve index k and a parameter s; whole pcurves before k go to the use ahead of the
// cut, pcurve k is split, and its remainder waits in current. Returns 0, 4 when counts or pieces
// do not fit, or the status of CrvParamToUv.
int KxdbEDGEuse::SplitPcurves(KxeuNODE* first, const std::vector<double>& tIn, KxdbMODEL*, Kxtolerances& tol)
{
    std::vector<KxrPTR<KxgeomBSPLcrv>> pieces;
    {
        KxpLiter<KxgeomBSPLcrv*, KxpcurveLIST> it(pcurves);
        while (KxgeomBSPLcrv* c = it.NextItem())
            pieces.emplace_back(c);
    }
    std::vector<double> t = tIn;
    // A use of sense 1 runs against the edge, so its pcurves meet the cuts from the high end: 2, 5
    // becomes 5, 2.
    if (sense == 1)
        std::reverse(t.begin(), t.end());
    // The new uses from the node on, one more than the cuts.
    std::vector<KxdbEDGEuse*> uses;
    for (KxeuNODE* node = first; node && uses.size() <= t.size(); node = node->next) {
        uses.push_back(node->item);
        if (node->next == first)
            break;
    }
    if (uses.size() != t.size() + 1)
        return 4;
    KxrPTR<KxgeomBSPLcrv> current;
    int32_t currentIndex = -1;
    size_t nextWhole = 0;
    std::vector<std::vector<KxrPTR<KxgeomBSPLcrv>>> given(uses.size());
    int status = 0;
    size_t j = 0;
    for (; j < t.size(); ++j) {
        double uv[2], s = 0.0;
        int32_t k = 0;
        status = CrvParamToUv(t[j], tol, uv, &s, &k);
        if (status != 0)
            break;
        KxrPTR<KxgeomBSPLcrv> a, b;
        // A second cut in the same pcurve splits the remainder at s, which relies on pieces
        // keeping the parameters of the curve they came from.
        if (k == currentIndex) {
            if (!current) {
                status = 4;
                break;
            }
            current->SplitAt(s, a, b);
            if (!a) {
                status = 4;
                break;
            }
            given[j].push_back(a);
            current = b;
            continue;
        }
        if (current)
            given[j].push_back(current);
        // With pcurves 0, 1, 2 and one cut inside 1, the first use gets pcurve 0 and the front of
        // 1; the back of 1 and pcurve 2 go to the last use after the loop.
        for (; nextWhole < static_cast<size_t>(k) && nextWhole < pieces.size(); ++nextWhole)
            given[j].push_back(pieces[nextWhole]);
        if (k < 0 || static_cast<size_t>(k) >= pieces.size()) {
            status = 4;
            break;
        }
        pieces[static_cast<size_t>(k)]->SplitAt(s, a, b);
        if (a)
            given[j].push_back(a);
        current = b;
        currentIndex = k;
        nextWhole = static_cast<size_t>(k) + 1;
    }
    if (status == 0) {
        std::vector<KxrPTR<KxgeomBSPLcrv>>& rest = given.back();
        if (current)
            rest.push_back(current);
        for (; nextWhole < pieces.size(); ++nextWhole)
            rest.push_back(pieces[nextWhole]);
    }
    for (size_t i = 0; i < uses.size(); ++i) {
        for (const auto& c : given[i])
            uses[i]->AddPcurve(c.get());
        if (KxdbLOOP* l = uses[i]->GetLoop())
            l->FreePspaceChain();
        uses[i]->ReparamPcurves();
    }
    // One piece left bare, as after a cut that could not be mapped, has them all projected again,
    // so cut and projected pcurves are not mixed. The status returned still tells of the failed
    // cut.
    if (std::any_of(uses.begin(), uses.end(),
                    [](const KxdbEDGEuse* u) { return !u->HasPcurvesP() && !u->DegenerateP(); }))
        ProjectPiecesAfresh(uses, pieces.empty() ? nullptr : pieces.front().get(), tol);
    return status;
}

// Drops the records near the ends of e and those where the curves run tangent. True comes only in
// strict mode and tells the caller to give up; otherwise records holds what is left, perhaps
// nothing.
bool KxFilterSplitPts(const KxgeomBSPLcrv& a, const KxgeomBSPLcrv& e, std::vector<KxcrvCLOSEpair>& records,
                      bool strict, double tolerance, Kxtolerances& tol)
{
    double sq = 0.0;
    if (tolerance >= 0.0) {
        sq = tolerance * tolerance;
    } else {
        const double S = std::max(e.CtlptBoxSize(), tol.ComputationalAccuracy);
        const double d = 10.0 * std::min(tol.Size(), S) * tol.MsSamePointTolerance;
        sq = d * d;
    }
    const double range = e.RangeEnd() - e.RangeStart();
    double g = 1e-4 * range;
    // A range of 2 gives g = 2e-4. On a short range the knot tolerance takes over: range 0.001
    // gives 1e-7, and a knot tolerance of 1e-6 makes g 5e-5.
    if (tol.SameKnotTolerance > g)
        g = 50.0 * tol.SameKnotTolerance;
    double e0[3], e1[3];
    e.StartPt(e0);
    e.EndPt(e1);
    const double firstKnot = e.Knots().knots[0];
    const double lastKnot = e.Knots().knots[e.Knots().KnotCount() - 1];
    std::vector<KxcrvCLOSEpair> kept;
    for (const KxcrvCLOSEpair& r : records) {
        if (r.flags != 0) {
            records.clear();
            return strict;
        }
        // A gap of 0.01 rules out cuts within 0.05 of an end. As sq never shrinks, a wide gap also
        // counts for the records after it.
        sq = std::max(sq, 25.0 * r.dist * r.dist);
        if (SqrDist(r.mid, e0) < sq || SqrDist(r.mid, e1) < sq)
            continue;
        if (std::fabs(r.t - firstKnot) < g || std::fabs(r.t - lastKnot) < g)
            continue;
        const double mis = TangentMisalignment(a, r.s, e, r.t);
        // This limit is about 0.8 degrees between the tangents, the strict one below about 37
        // degrees.
        if (mis < 1e-4)
            continue;
        if (strict && mis < 0.2)
            return true;
        kept.push_back(r);
    }
    records = std::move(kept);
    return false;
}

bool KxdbLOOP::SplitAtCrvs(int mode, KxgeomBSPLcrv& a, KxgeomBSPLcrv* b, KxdbMODEL* model, bool strict,
                           Kxtolerances& tol)
{
    // Cuts are gathered first and applied after the walk, because splitting changes the ring being
    // walked; a strict refusal for a thus returns before an edge was touched.
    std::vector<CUT> cuts;
    KxpLiter<KxdbEDGEuse*, KxeuRING> it(ring);
    while (KxdbEDGEuse* eu = it.NextItem()) {
        KxdbEDGE* edge = eu->GetEdge();
        if (eu->DegenerateP() || !edge || !edge->Crv())
            continue;
        // A seam edge runs along the closure itself, and a curve shrunk to a point
        // has nothing to cut.
        if (edge->SeamP() || edge->Crv()->CtlptBoxSize() <= tol.ComputationalAccuracy)
            continue;
        KxgeomBSPLcrv& crv = *edge->Crv();
        const double e = UseTolerance(*eu);
        std::vector<KxcrvCLOSEpair> recs;
        KxCrvCrvIntersect(a, crv, recs, true, tol, e);
        if (KxFilterSplitPts(a, crv, recs, strict, e, tol))
            return true;
        for (const KxcrvCLOSEpair& r : recs)
            AddCut(cuts, eu, r.t);
        // AddCut joins the crossings with b to those with a for this use, so the edge is split
        // once with both sets.
        if (mode == 2 && b) {
            std::vector<KxcrvCLOSEpair> more;
            KxCrvCrvIntersect(*b, crv, more, true, tol, e);
            KxFilterSplitPts(*b, crv, more, strict, e, tol);
            for (const KxcrvCLOSEpair& r : more)
                AddCut(cuts, eu, r.t);
        }
    }
    ApplyCuts(cuts, model, tol);
    return false;
}

bool KxdbLOOP::SplitAtPt(const double* P, KxdbMODEL* model, double x, Kxtolerances& tol)
{
    std::vector<CUT> cuts;
    std::vector<const KxdbEDGEuse*> recorded;
    KxpLiter<KxdbEDGEuse*, KxeuRING> it(ring);
    while (KxdbEDGEuse* eu = it.NextItem()) {
        KxdbEDGE* edge = eu->GetEdge();
        if (eu->DegenerateP() || !edge || !edge->Crv())
            continue;
        // Both uses of a seam are in this ring, but splitting the edge replaces both, so one cut
        // is recorded for the pair.
        if (eu->GetPartner() &&
            std::find(recorded.begin(), recorded.end(), eu->GetPartner()) != recorded.end())
            continue;
        double c = eu->fitError < 0.0 ? tol.Size() * tol.MsSamePointTolerance : UseTolerance(*eu);
        // A fit error of 1e-3 gives 0.005, and x = 0.01 raises c to 0.02.
        c = std::max(c, 2.0 * x);
        const KxgeomBSPLcrv& crv = *edge->Crv();
        if (KxBoxOutsideP(crv.GetCtlptBox(false), P, c))
            continue;
        double t = 0.0, foot[3], dist = DBL_MAX;
        if (KxProjectPtToCrv(crv, P, t, foot, dist, tol) != 0 || dist > c)
            continue;
        double s[3], e[3];
        crv.StartPt(s);
        crv.EndPt(e);
        // A foot within c of an end is left to the vertex there, and no new one is made.
        if (SqrDist(foot, s) <= c * c || SqrDist(foot, e) <= c * c)
            continue;
        AddCut(cuts, eu, t);
        recorded.push_back(eu);
    }
    return ApplyCuts(cuts, model, tol);
}
