// The ACIS reader's pcurves: the file's coedge pcurves put on the uses of a face whose surface is a
// B-spline, or fitted again where they do not follow the edge.
#include "translators/acis/KxacisIMPORTint.h"

namespace kxacisimp
{

void KxacisCONV::FilePcurves(const KxgeomBSPLsrf& srf, bool uMirrored, double u0, double u1,
                             const std::vector<std::pair<KxdbEDGEuse*, const KxacisCOEDGE*>>& uses,
                             const std::vector<KxrPTR<KxdbLOOP>>& loops)
{
    for (const auto& [eu, ce] : uses) {
        const auto* pc = KxAcisAs<KxacisPCURVE>(ce->pcurve);
        const auto* edge = KxAcisAs<KxacisEDGE>(ce->edge);
        const KxdbEDGE* e = eu->GetEdge();
        const KxgeomBSPLcrv* crv = e ? e->Crv() : nullptr;
        if (!pc || !edge || !crv || eu->DegenerateP() || eu->HasPcurvesP())
            continue;
        KxrPTR<KxgeomBSPLcrv> raw = PcurveOfBs(*pc);
        if (!raw)
            continue;
        if (uMirrored)
            raw->AffineMap2D(-1.0, 1.0, u0 + u1, 0.0);
        double t0 = edge->startParam, t1 = edge->endParam;
        if (!edge->hasParams || !(t1 > t0))
            continue;
        // The pcurve runs with its coedge's parameters; which of the edge's two ranges it holds
        // and which way it then runs is told by where it meets the edge.
        const bool against = eu->Sense() == 1;
        KxrPTR<KxgeomBSPLcrv> best;
        double bestStray = HUGE_VAL, bestRank = HUGE_VAL;
        // An open edge: the pcurve between the points nearest to the use's ends (a pcurve fitted
        // loosely need not reach them at the edge's own parameters).
        Vec S, E;
        crv->StartPt(S.data());
        crv->EndPt(E.data());
        if (against)
            std::swap(S, E);
        const bool closedEdge =
            Len({E[0] - S[0], E[1] - S[1], E[2] - S[2]}) <= 1e-9 * (1 + crv->CtlptBoxSize());
        if (!closedEdge) {
            double ds = 0, de = 0;
            const double ts = NearestPcurveParam(*raw, srf, S, ds), te = NearestPcurveParam(*raw, srf, E, de);
            try {
                if (std::fabs(te - ts) > 1e-9 * (1 + std::fabs(ts)))
                    best = ts < te ? raw->SubCrv(ts, te) : raw->SubCrv(te, ts);
            } catch (const std::invalid_argument&) {
                best.reset();
            }
            if (best && ts > te)
                best->Reverse();
            bestStray = std::max(ds, de);
        }
        for (const bool negated : {false, true}) {
            if (!closedEdge)
                break;
            KxrPTR<KxgeomBSPLcrv> part;
            try {
                part = negated ? TrimCurve(*raw, -t1, -t0) : TrimCurve(*raw, t0, t1);
            } catch (const std::invalid_argument&) {
                part.reset();
            }
            if (!part)
                continue;
            for (const bool flip : {false, true}) {
                KxrPTR<KxgeomBSPLcrv> c(new KxgeomBSPLcrv(*part));
                if (flip)
                    c->Reverse();
                double middle = 0;
                const double stray = PcurveStray(*c, srf, *crv, against, middle);
                if (stray + 0.01 * middle < bestRank) {
                    bestRank = stray + 0.01 * middle;
                    bestStray = stray;
                    best = c;
                }
            }
        }
        double a[3], b[3];
        crv->StartPt(a);
        crv->EndPt(b);
        const double size = std::max(Len({b[0] - a[0], b[1] - a[1], b[2] - a[2]}), crv->CtlptBoxSize());
        // The pcurve must follow its edge point for point and at the edge's own parameters (the
        // model takes a use's pcurve parameter for its edge curve's): a pcurve of other speed is
        // left to the preparation, which projects its own.
        const double tolerance = 0.001 * size + 1e-6;
        double middle = HUGE_VAL;
        if (!best || !(bestStray <= tolerance) ||
            (PcurveStray(*best, srf, *crv, against, middle), middle > tolerance) ||
            !PcurveFollowsP(*best, srf, *crv, tolerance))
            continue;
        if (best->Degree() == 1)
            if (KxrPTR<KxgeomBSPLcrv> raised = best->ElevateDegree(2))
                best = raised;
        best->Reparam(crv->RangeStart(), crv->RangeEnd());
        best->ClearBreakpoints();
        if (!best->ValidP())
            continue;
        if (best->Degree() <= 2) {
            eu->AddPcurve(best.get());
            continue;
        }
        // The model's pcurves are of degree 2 at most: a cubic (or higher) one of the file
        // becomes smooth pieces of degree 2 over the same parameters; none when they cannot be
        // found.
        KxcrvLIST pieces;
        if (best->ApproxPscCrv(srf, 1.0, KxGetTolerances(), pieces, false) && !pieces.empty())
            for (const KxrPTR<KxgeomBSPLcrv>& piece : pieces)
                eu->AddPcurve(piece.get());
    }
    const double ur = srf.Knots(0).knots[srf.Knots(0).n + 1] - srf.Knots(0).knots[srf.Knots(0).degree];
    const double vr = srf.Knots(1).knots[srf.Knots(1).n + 1] - srf.Knots(1).knots[srf.Knots(1).degree];
    // The uses' pcurves chain round each loop, in the ring's order or against it (the ring's
    // order tells nothing of the direction its uses run in).
    const auto meets = [&](const KxdbEDGEuse* a, const KxdbEDGEuse* b) {
        double end[3], start[3];
        a->PcurveEndPt(end);
        b->PcurveStartPt(start);
        return std::fabs(end[0] - start[0]) <= 0.001 * ur && std::fabs(end[1] - start[1]) <= 0.001 * vr;
    };
    for (const KxrPTR<KxdbLOOP>& loop : loops) {
        const std::vector<KxdbEDGEuse*> ring = KxLoopUses(*loop);
        bool forward = !ring.empty(), backward = forward;
        for (size_t i = 0; i < ring.size() && (forward || backward); ++i) {
            const KxdbEDGEuse* eu = ring[i];
            const KxdbEDGEuse* next = ring[(i + 1) % ring.size()];
            if (!eu->HasPcurvesP() || !next->HasPcurvesP()) {
                forward = backward = false;
                break;
            }
            forward = forward && meets(eu, next);
            backward = backward && meets(next, eu);
        }
        if (!forward && !backward)
            loop->FreePcurves();
    }
    double su = 0, sv = 0;
    srf.UVScaleFactors(su, sv);
    if (su > 0 && sv > 0 && ur > 0 && vr > 0) {
        const double ratio = (ur / vr) / (su / sv);
        if (ratio > 150 || ratio < 1.0 / 150)
            for (const KxrPTR<KxdbLOOP>& loop : loops)
                loop->FreePcurves();
    }
}

} // namespace kxacisimp
