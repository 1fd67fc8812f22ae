// The boundaries of curve-bounded surfaces as Pro/ENGINEER writes them: every segment of a boundary
// is an edge of its own, and the outer boundary's sense on the basis decides how the face lies.

#include "geometry/KxgaussINTEG.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "translators/step/KxstepCODES.h"
#include "translators/step/KxstepIMPORT.h"
#include "translators/step/KxstepENT.h"
#include "translators/step/KxstepGEOM.h"
#include "translators/step/KxstepMODEL.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace kxstep;

namespace
{

// Builds the loop of edges for one composite boundary curve and settles how the face lies from the
// direction of its outer boundary. The loop builder walks the segments in order, handing the end
// vertex of each edge to the next so that neighbours share it, and closes the last edge on the
// first vertex. The orientation step works apart from it: it chains the segments' parameter-space
// curves, takes the sign of the enclosed area, and turns the surface and the finished loops to
// suit, so the loops must be built first.
bool EndPoint(const KxgeomBSPLcrv& c, bool atEnd, double* p)
{
    return c.EvalDerivs(atEnd ? c.RangeEnd() : c.RangeStart(), 0, p, false, false) == 0;
}

// Gives null when the curve cannot be evaluated at that end, so callers must test the result
// before making an edge.
KxrPTR<KxdbVERTEX> VertexAt(KxstepIMPORT& cv, const KxgeomBSPLcrv& c, bool atEnd)
{
    double p[3];
    if (!EndPoint(c, atEnd, p))
        return {};
    return KxrPTR<KxdbVERTEX>(new KxdbVERTEX(p, cv.model.NameTable()));
}

// The vertex v may stand at that end of the curve: an edge whose curve ends away from its vertex
// would be no edge at all, so a segment that does not meet the one before opens the chain.
bool MeetsP(const KxdbVERTEX* v, const KxgeomBSPLcrv& c, bool atEnd)
{
    double p[3];
    if (!v || !EndPoint(c, atEnd, p))
        return false;
    // The tolerance grows with the curve: a control point box of size 5000 allows at least 0.005,
    // while a tiny curve falls back on the same-point tolerance.
    const double near = std::max(KxGetTolerances().MsSamePointTolerance, 1e-6 * c.CtlptBoxSize());
    return KxSqrDistance(p, v->Point(), 3) <= near * near;
}

} // namespace

// Returns null when a segment reference cannot be resolved or when no edge results; otherwise
// unusable segments are reported or passed over and the loop may have gaps.
KxrPTR<KxdbLOOP> KxStepBoundaryLoopPerSegment(KxstepIMPORT& cv, const KxstepCOMPOSITEcurve& boundary,
                                              int32_t number, int32_t basisRef, const KxgeomBSPLsrf* bspl)
{
    KxnameTABLE* table = cv.model.NameTable();
    const std::u16string name = KxStepEntityName(boundary.name);
    KxrPTR<KxdbLOOP> loop(new KxdbLOOP(table, name.empty() ? nullptr : name.c_str()));
    const size_t n = boundary.segments.size();
    KxrPTR<KxdbVERTEX> first; // the start of the first entry's segment, which the last one closes on
    KxrPTR<KxdbVERTEX> chain; // the end of the segment before; null where the chain is broken
    for (size_t i = 0; i < n; ++i) {
        const KxstepAent* seg = cv.reading.FindInstance(boundary.segments[i]);
        if (!seg)
            return {};
        if (seg->typeCode != kCompositeCurveSegment) {
            KxStepLoseInstance(cv, number, u"an entry of the boundary is no composite curve segment");
            continue;
        }
        KxrPTR<KxgeomBSPLcrv> c = KxStepBoundarySegmentCurve(cv, *seg, n == 1, basisRef, bspl);
        // A gap only draws a warning: dropping the chain gives this segment a start vertex of its
        // own, and the edge is still made.
        if (c && chain && !MeetsP(chain.get(), *c, false)) {
            KxStepWarnInstance(cv, number,
                               u"a segment of the boundary does not start where the one before ends");
            chain = nullptr;
        }
        KxrPTR<KxdbVERTEX> start = chain ? chain : (c ? VertexAt(cv, *c, false) : nullptr);
        if (!c || !start) {
            KxStepLoseInstance(cv, number, u"a segment of the boundary gives no curve");
            chain = nullptr;
            continue;
        }
        // Set only by entry 0. If that entry is lost, first stays null, and the last segment
        // neither closes the loop nor warns about it.
        if (i == 0)
            first = start;
        // With a single segment, first is its own start, so a full circle gets one vertex for both
        // ends of its edge.
        const bool closes = i + 1 == n && first && MeetsP(first.get(), *c, true);
        if (i + 1 == n && first && !closes)
            KxStepWarnInstance(cv, number, u"the boundary does not end where it starts");
        KxrPTR<KxdbVERTEX> end = closes ? first : VertexAt(cv, *c, true);
        if (!end) {
            chain = nullptr;
            continue;
        }
        KxrPTR<KxdbEDGE> edge(new KxdbEDGE(start.get(), end.get(), c.get(), table));
        new KxdbEDGEuse(edge.get(), loop.get(), nullptr, true, table);
        chain = end;
    }
    if (loop->EuCount() == 0)
        return {};
    return loop;
}

// Gives 1 for a positive area in the basis surface's parameter plane, -1 otherwise, and 0 when it
// cannot be determined, which the caller takes as leave everything alone.
int KxStepOuterBoundaryArea(KxstepIMPORT& cv, const KxstepCOMPOSITEcurve& boundary, int32_t basisRef,
                            const KxgeomBSPLsrf& srf)
{
    std::vector<KxrPTR<KxgeomBSPLcrv>> chain;
    for (const int32_t ref : boundary.segments) {
        const auto* seg =
            static_cast<const KxstepCOMPcrvSEG*>(cv.reading.FindTyped(ref, kCompositeCurveSegment));
        if (!seg)
            continue;
        std::vector<KxrPTR<KxgeomBSPLcrv>> pcurves;
        if (!KxStepSurfaceCurvePcurves(cv.reading.FindInstance(seg->parentCurve), cv.reading, basisRef,
                                       pcurves))
            return 0;
        // Both steps are needed to walk a segment backwards: curves A, B become B reversed, then A
        // reversed, which keeps them end to end.
        if (seg->sameSense == 0) { // .F.
            std::reverse(pcurves.begin(), pcurves.end());
            for (auto& p : pcurves)
                p->Reverse();
        }
        for (auto& p : pcurves)
            chain.push_back(std::move(p));
    }
    if (chain.empty())
        return 0;
    // These are bare pointers into chain, which must outlive the area computation.
    std::vector<const KxgeomBSPLcrv*> view;
    for (const auto& c : chain)
        view.push_back(c.get());
    // The shorter side sets the scale: ranges of 10 and 2 pass 0.1 to KxLoopArea.
    const double range = std::min(srf.RangeEnd(0) - srf.RangeStart(0), srf.RangeEnd(1) - srf.RangeStart(1));
    double area = 0.0;
    if (KxLoopArea(view, 0.05 * range, area) != 0)
        return 0;
    return area > 0 ? 1 : -1;
}

void KxStepFixOuterBoundary(KxstepIMPORT& cv, const KxstepAent& cbsEnt, std::vector<KxrPTR<KxdbLOOP>>& loops,
                            KxgeomBSPLsrf& srf)
{
    const auto& cbs = static_cast<const KxstepCRVbndedSRF&>(cbsEnt);
    const KxstepCOMPOSITEcurve* outer = nullptr;
    for (const int32_t ref : cbs.boundaries)
        if (const KxstepAent* b = cv.reading.FindTyped(ref, kOuterBoundaryCurve)) {
            outer = static_cast<const KxstepCOMPOSITEcurve*>(b);
            break;
        }
    // Without a boundary typed as outer, the last one listed stands in for it.
    if (!outer && !cbs.boundaries.empty()) {
        const KxstepAent* b = cv.reading.FindInstance(cbs.boundaries.back());
        if (b && (b->typeCode == kBoundaryCurve || b->typeCode == kOuterBoundaryCurve))
            outer = static_cast<const KxstepCOMPOSITEcurve*>(b);
    }
    if (!outer)
        return;
    // The sense has to be measured before SwapUV, which changes the parameter plane it refers to.
    const int sense = KxStepOuterBoundaryArea(cv, *outer, cbs.basisSurface, srf);
    if (sense == 0)
        return;
    // Swapping u and v mirrors the parameter plane, so a sense of 1 becomes -1 and the reversal
    // below brings it back to 1. A sense of -1 needs the reversal alone.
    if (sense > 0)
        srf.SwapUV(false);
    // Inner loops are reversed along with the outer one, so their direction relative to it is
    // kept.
    for (const auto& l : loops)
        l->Reverse();
}
