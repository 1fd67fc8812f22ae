/*
 * Rebuilds face loops that fall apart in the parameter plane of a B-spline surface, and fits
 * surface and pcurves to each other. The central path drops edges along poles, splits loops at
 * seams and poles, fills in missing pcurves, lets KxloopCLOSER form chains, turns these into loops
 * and groups the loops by area and containment, starting a new face for each further group. A
 * second path moves the seam of a closed surface, projects the loops again and sends those that
 * still do not fit down the first path. The remaining functions extend, clip or shrink at the
 * sides of the parameter rectangle, or project pcurves again where a point has several places on
 * the surface. Sizes and ranges are put on stacks of the shared Kxtolerances object by scope
 * objects, so those must be alive while the geometry calls run. Sides are numbered 0 to 3
 * throughout: 0 and 2 hold v constant, 1 and 3 hold u.
 */
#include "import/KxloopREBUILD.h"

#include "geometry/KxpspaceCLASSIFY.h"
#include "geometry/KxsrfPROJECT.h"
#include "geometry/KxcrvSAMPLE.h"
#include "geometry/KxbsplKNOTS.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxsrfBDRYstat.h"
#include "foundation/Kxattri.h"
#include "foundation/KxbasicARRAY.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/Kxtolerances.h"
#include "model/KxdbBREP.h"
#include "import/KxloopCLOSER.h"
#include "import/KxloopREPAIR.h"
#include "import/KxprepBODY.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

namespace
{

// The size and the larger parameter range of a surface on the stacks while in scope.
class KxsrfSCOPE
{
  public:
    // The control box size is raised to at least ComputationalAccuracy, so a surface shrunk to
    // nearly a point does not bring a vanishing size onto the stack. The parameter range goes on
    // unchanged.
    KxsrfSCOPE(Kxtolerances& tol, const KxgeomBSPLsrf& srf)
        : size_(tol, std::max(srf.CtlptBoxSize(), tol.ComputationalAccuracy)),
          range_(tol, srf.MaxParamRange())
    {
    }

  private:
    KxtolSIZEscope size_;
    KxtolPARAMscope range_;
};

// Every non-degenerate use without pcurves gets one, and so do its neighbours
// again; false when a projection fails. missing: some pcurve was missing.
bool MakeMissingPcurves(const std::vector<KxdbLOOP*>& loops, Kxtolerances& tol, bool& missing)
{
    for (KxdbLOOP* loop : loops) {
        const double size = loop->CrvBoxSize();
        const std::vector<KxdbEDGEuse*> uses = KxLoopUses(*loop);
        const size_t n = uses.size();
        // made marks uses that just got a pcurve, marked their neighbours on both sides. With four
        // uses and only use 0 lacking pcurves, uses 1 and 3 are marked and made again below. In a
        // loop of one use the neighbour is the use itself, which made then keeps out of the second
        // pass.
        std::vector<char> made(n, 0), marked(n, 0);
        for (size_t i = 0; i < n; ++i) {
            KxdbEDGEuse* eu = uses[i];
            if (eu->DegenerateP() || eu->HasPcurvesP())
                continue;
            missing = true;
            // A failure returns at once; pcurves made up to here stay on their uses, so the caller
            // must not take the loops as unchanged.
            if (eu->MakePcurve(size, tol) != 0)
                return false;
            made[i] = 1;
            marked[(i + 1) % n] = marked[(i + n - 1) % n] = 1;
        }
        // Runs after the first pass is complete, so a neighbour that was missing its own pcurve is
        // already in made and is not projected twice.
        for (size_t i = 0; i < n; ++i) {
            KxdbEDGEuse* eu = uses[i];
            if (!marked[i] || made[i] || eu->DegenerateP())
                continue;
            eu->FreePcurves();
            if (eu->MakePcurve(size, tol) != 0)
                return false;
        }
    }
    return true;
}

// The surface points at the ends of the use's pcurves lie within d of its vertices.
bool PcurveReachesVerticesP(const KxdbEDGEuse& eu, const KxgeomBSPLsrf& srf, double d)
{
    // With no pcurve to evaluate there is nothing to compare, so such a use counts as reaching its
    // vertices. A missing vertex below is passed over in the same way.
    if (eu.DegenerateP() || !eu.HasPcurvesP())
        return true;
    const KxdbVERTEX* ends[2] = {eu.StartVtx(), eu.EndVtx()};
    for (int e = 0; e < 2; ++e) {
        if (!ends[e])
            continue;
        double uv[2], S[3];
        if (e == 0)
            eu.PcurveStartPt(uv);
        else
            eu.PcurveEndPt(uv);
        srf.EvalDerivsUV(uv, 0, S, nullptr, false);
        const double* P = ends[e]->Point();
        // Squared lengths are compared, so no root is needed; a distance of exactly d still
        // passes.
        if ((S[0] - P[0]) * (S[0] - P[0]) + (S[1] - P[1]) * (S[1] - P[1]) + (S[2] - P[2]) * (S[2] - P[2]) >
            d * d)
            return false;
    }
    return true;
}

// The side values at the joints of records that lie on a side.
void SnapChainsToSides(const KxgeomBSPLsrf& srf, KxdbLOOP& loop, const std::vector<KxclseEU*>& records)
{
    // Uses and records are paired by index. This holds because the caller adds one use per record
    // in chain order and calls this before anything reorders the loop.
    const std::vector<KxdbEDGEuse*> uses = KxLoopUses(loop);
    const size_t n = uses.size();
    for (size_t i = 0; i < n && i < records.size(); ++i) {
        // A record that was not walked along a side has side -1 and is left alone. In a loop of
        // one use the previous and next use would be that use itself.
        const int side = records[i]->side;
        if (side < 0 || n < 2)
            continue;
        KxdbEDGEuse* eu = uses[i];
        KxdbEDGEuse* prev = uses[(i + n - 1) % n];
        KxdbEDGEuse* next = uses[(i + 1) % n];
        // k is the coordinate that stays constant along the side and value is where it stays: side
        // 2 gives k = 1 and the end of v, side 3 gives k = 0 and the start of u.
        const int k = side == 0 || side == 2 ? 1 : 0;
        const double value = side == 0 || side == 3 ? srf.RangeStart(k) : srf.RangeEnd(k);
        if (eu->DegenerateP()) {
            KxdbVERTEX* v = eu->GetVertex();
            // A pole use is handled only when both neighbours meet at its vertex; otherwise the
            // pcurve ends are left as they are too.
            if (!v || prev->EndVtx() != v || next->StartVtx() != v)
                continue;
            for (KxdbEDGEuse* nb : {prev, next}) {
                KxdbEDGE* e = nb->GetEdge();
                if (!e || !e->Crv())
                    continue;
                // The curve belongs to the edge, not to the use, so its ends are found by the
                // edge's own vertices whatever the sense of the use. Both tests are needed, since
                // an edge may start and end at the pole.
                if (e->StartVtx() == v)
                    e->Crv()->SetStartPt(v->Point());
                if (e->EndVtx() == v)
                    e->Crv()->SetEndPt(v->Point());
            }
        }
        // Only coordinate k is overwritten. The joint moves straight onto the side and keeps its
        // position along it, so the walk order along the side does not change.
        if (prev->HasPcurvesP()) {
            double p[2];
            prev->PcurveEndPt(p);
            p[k] = value;
            prev->SetPcurveEndPt(p);
        }
        if (next->HasPcurvesP()) {
            double q[2];
            next->PcurveStartPt(q);
            q[k] = value;
            next->SetPcurveStartPt(q);
        }
    }
}

} // namespace

// Replaces quadratic pcurve pieces that bulge over a side of the parameter rectangle. The result
// counts the uses that had a piece beyond a side, including those for which KeepPscInside gave no
// replacement curve.
int KxKeepLoopPscsInside(KxdbLOOP& loop, const KxgeomBSPLsrf& srf, Kxtolerances& tol)
{
    const double ranges[2] = {srf.RangeEnd(0) - srf.RangeStart(0), srf.RangeEnd(1) - srf.RangeStart(1)};
    const double tols[2] = {tol.CompAcc() * ranges[0], tol.CompAcc() * ranges[1]};
    std::vector<uint8_t> flags;
    std::vector<double> inserts;
    int changed = 0;
    for (KxdbEDGEuse* eu : KxLoopUses(loop)) {
        std::vector<KxrPTR<KxgeomBSPLcrv>> pieces;
        bool replaced = false, moved = false;
        KxpLiter<KxgeomBSPLcrv*, KxpcurveLIST> it(eu->Pcurves());
        while (KxgeomBSPLcrv* c = it.NextItem()) {
            KxrPTR<KxgeomBSPLcrv> piece(c);
            // Pieces of another degree or dimension are not tested, but still go into the list, so
            // that a replaced pcurve list keeps its pieces and their order.
            if (c->Degree() == 2 && c->Dim() == 2) {
                for (int side = 0; side < 4; ++side) {
                    const int k = side % 2 == 0 ? 1 : 0;
                    const bool upper = side == 1 || side == 2;
                    const double x = upper ? srf.RangeEnd(k) : srf.RangeStart(k);
                    // The box is computed again for each side because piece may have been replaced
                    // at the side before; a piece over a corner is cut at one side first and the
                    // result is then tested at the next.
                    KxgeomBOX box(2);
                    piece->ComputeBox(box, true);
                    // Overhang up to a billionth of the range is ignored: over a range of 0 to 2
                    // the slack is 2e-9, so a piece reaching 2.000000001 stays as it is.
                    const double slack = 1e-9 * ranges[k];
                    if (box.EmptyP() || (upper ? box.max[k] <= x + slack : box.min[k] >= x - slack))
                        continue;
                    moved = true;
                    if (KxrPTR<KxgeomBSPLcrv> inside =
                            piece->KeepPscInside(x, upper, k, tols, ranges, flags, inserts)) {
                        piece = inside;
                        replaced = true;
                    }
                }
            }
            pieces.push_back(piece);
        }
        changed += moved ? 1 : 0;
        if (!replaced)
            continue;
        // The references in pieces keep the curves alive while the use's own list is emptied and
        // filled again.
        eu->FreePcurves();
        for (const auto& c : pieces)
            eu->AddPcurve(c.get());
    }
    if (changed)
        loop.FreePspaceChain();
    return changed;
}

namespace
{

// Replaces the face's loops: the given ones first, in their order.
void SetKxFaceLoops(KxdbFACE& face, const std::vector<KxdbLOOP*>& loops)
{
    // These references keep the loops alive through ClearLoops, which may drop the last other
    // reference to a loop that is about to be added again.
    std::vector<KxrPTR<KxdbLOOP>> keep(loops.begin(), loops.end());
    face.ClearLoops();
    for (KxdbLOOP* l : loops)
        face.AddLoop(l);
}

} // namespace

// Shrinks an edge to its start vertex: the end vertex is replaced by the start vertex, and every
// use that belongs to a loop is taken out of it. The effect can climb: a loop left with exactly
// one use leaves its face, and a face left without loops leaves its shell. Callers must therefore
// hold what they still need and read the face's loops again afterwards.
void KxCollapseEdge(KxdbEDGE& e)
{
    KxrPTR<KxdbEDGE> keep(&e);
    if (e.StartVtx() && e.EndVtx() && e.StartVtx() != e.EndVtx())
        e.EndVtx()->ReplaceBy(e.StartVtx());
    for (KxdbEDGEuse* eu : e.Uses()) {
        KxdbLOOP* loop = eu->GetLoop();
        if (!loop)
            continue;
        // Loop and face are held because removing them from their owners below may release the
        // last other reference.
        KxrPTR<KxdbLOOP> hold(loop);
        loop->RemoveEuNode(eu->GetNode());
        KxdbFACE* face = loop->GetFace();
        if (loop->EuCount() != 1 || !face)
            continue;
        KxrPTR<KxdbFACE> holdFace(face);
        face->RemoveLoop(loop);
        if (face->Loops().EmptyP())
            if (KxdbSHELL* shell = face->GetShell())
                shell->RemoveFace(face);
    }
}

// Edges whose pcurves run along a collapsed side are collapsed; 100 when the
// face itself went (the loops list emptied), else the loops still in the face.
static int DropPoleSideEdges(KxdbFACE& face, std::vector<KxdbLOOP*>& loops, const KxgeomBSPLsrf& srf,
                             Kxtolerances& tol)
{
    const KxsrfBDRYstat& st = srf.GetSrfBdryStat(tol);
    std::vector<std::pair<int, double>> sides; // constant coordinate and its value
    for (int s = 0; s < 4; ++s)
        if (st.sideStatus[s] == KxsrfBDRYstat::SIDE_COLLAPSED) {
            const int k = s == 0 || s == 2 ? 1 : 0;
            sides.emplace_back(k, s == 0 || s == 3 ? srf.RangeStart(k) : srf.RangeEnd(k));
        }
    if (sides.empty())
        return 0;
    // An absolute distance in parameter units, the same for both directions and not scaled by the
    // range.
    const double eps = tol.SameKnotTolerance;
    std::vector<KxrPTR<KxdbEDGE>> collapse;
    for (KxdbLOOP* loop : loops)
        for (KxdbEDGEuse* eu : KxLoopUses(*loop)) {
            if (eu->DegenerateP() || !eu->HasPcurvesP() || !eu->GetEdge())
                continue;
            for (const auto& [k, value] : sides) {
                // The pcurve counts as lying along the side when each control point of each piece
                // does. Testing control points is enough, as a B-spline curve stays within the
                // hull of its control points.
                bool along = true;
                KxpLiter<KxgeomBSPLcrv*, KxpcurveLIST> it(eu->Pcurves());
                while (KxgeomBSPLcrv* c = it.NextItem())
                    for (int i = 0; i <= c->Knots().n && along; ++i) {
                        double q[3];
                        c->GetCtlpt(i, q);
                        along = std::fabs(q[k] - value) <= eps;
                    }
                if (along) {
                    collapse.emplace_back(eu->GetEdge());
                    break;
                }
            }
        }
    // Edges are gathered first and collapsed only now, because a collapse removes uses from the
    // loops that were just being walked. The face is held since it may leave its shell on the way.
    KxrPTR<KxdbFACE> hold(&face);
    for (const auto& e : collapse)
        KxCollapseEdge(*e);
    const std::vector<KxdbLOOP*> left = KxFaceLoops(face);
    // Gone means both: no loop is left and no shell holds the face. In any other case the list is
    // cut down to the loops the face still has.
    if (left.empty() && !face.GetShell()) {
        loops.clear();
        return KxREBUILD_REMOVED;
    }
    // Dropped loops may already have been released, so their pointers are only compared, not
    // followed.
    std::erase_if(loops, [&](KxdbLOOP* l) { return std::find(left.begin(), left.end(), l) == left.end(); });
    return 0;
}

// The edges of the listed loops split where they cross the surface's seam
// iso-curves (strict refuses shallow crossings); true when a loop refused them.
static bool SplitLoopsAtSeams(const std::vector<KxdbLOOP*>& loops, const KxgeomBSPLsrf& srf, int splitOption,
                              Kxtolerances& tol)
{
    // A negative value means no closed direction, so there is no seam to split at and nothing is
    // refused.
    const int closed = srf.ClosedDirs(tol);
    if (closed < 0)
        return false;
    KxrPTR<KxgeomBSPLcrv> first, second;
    srf.SeamCrvs(closed, first, second);
    if (!first)
        return false;
    // A surface closed in both directions gives two seam curves, one closed in a single direction
    // just the first. The mode tells SplitAtCrvs how many to use.
    const int mode = second ? 2 : 1;
    for (KxdbLOOP* loop : loops) {
        // The first refusal ends the work; loops handled before it stay split.
        if (loop->SplitAtCrvs(mode, *first, second.get(), nullptr, splitOption != 0, tol))
            return true;
    }
    return false;
}

// The edges of the listed loops split where they pass through the centre of a
// collapsed or partly collapsed side.
static void SplitLoopsAtPoles(const std::vector<KxdbLOOP*>& loops, const KxgeomBSPLsrf& srf,
                              Kxtolerances& tol)
{
    const KxsrfBDRYstat& st = srf.GetSrfBdryStat(tol);
    for (int s = 0; s < 4; ++s) {
        if (st.sideStatus[s] != KxsrfBDRYstat::SIDE_COLLAPSED &&
            st.sideStatus[s] != KxsrfBDRYstat::SIDE_PART_COLLAPSED)
            continue;
        // The side's own spread serves as the distance for the split, so an edge passing a
        // slightly open pole is still cut there.
        double centre[3], spread = 0.0;
        srf.SideSpread(s, centre, spread);
        for (KxdbLOOP* loop : loops)
            loop->SplitAtPt(centre, nullptr, spread, tol);
    }
}

// An edge used twice within one loop, as a seam is, does not count. Each loop first gathers its
// edges in a set of its own: a loop with edge e twice adds e to seen once, and only a second loop
// holding e makes the insert fail.
bool KxLoopsShareEdgeP(const KxdbFACE& face)
{
    std::set<const KxdbEDGE*> seen;
    for (KxdbLOOP* l : KxFaceLoops(face)) {
        std::set<const KxdbEDGE*> mine;
        for (KxdbEDGEuse* eu : KxLoopUses(*l))
            if (!eu->DegenerateP() && eu->GetEdge())
                mine.insert(eu->GetEdge());
        for (const KxdbEDGE* e : mine)
            if (!seen.insert(e).second)
                return true;
    }
    return false;
}

// A point on the boundary is not inside, since just KxPT_INSIDE gives true. A null loop or one
// without a parameter-space chain also gives false.
bool KxPtInLoopP(KxdbLOOP* loop, const double* uv, Kxtolerances& tol)
{
    if (!loop)
        return false;
    const KxgeomBSPLsrf* srf = loop->GetSrf();
    KxtolPARAMscope range(tol, srf ? srf->MaxParamRange() : 1.0);
    KxcrvCRVintsec* chain = loop->GetPspaceChain();
    if (!chain)
        return false;
    int status = 0;
    KxbdryPOS pos;
    return KxClassifyPt2D(*chain, uv, status, pos, tol) == KxPT_INSIDE;
}

// Decides containment from one point, the middle of a pcurve of the inner loop, which settles the
// question only if the two loops do not cross. An inner loop without usable pcurves counts as
// inside.
bool KxLoopInsideLoopP(KxdbLOOP* outer, KxdbLOOP* inner, Kxtolerances& tol)
{
    std::set<const KxdbVERTEX*> marked;
    for (KxdbEDGEuse* eu : KxLoopUses(*outer)) {
        marked.insert(eu->StartVtx());
        marked.insert(eu->EndVtx());
    }
    KxdbEDGEuse* probe = nullptr;
    KxdbEDGEuse* firstAttached = nullptr;
    for (KxdbEDGEuse* eu : KxLoopUses(*inner)) {
        if (eu->DegenerateP() || !eu->HasPcurvesP())
            continue;
        if (!firstAttached)
            firstAttached = eu;
        // A use that touches no vertex of the outer loop is preferred, because one that does might
        // run along the outer boundary, where the classification says nothing. Without such a use
        // the first one with pcurves has to do.
        if (!marked.count(eu->StartVtx()) && !marked.count(eu->EndVtx())) {
            probe = eu;
            break;
        }
    }
    if (!probe)
        probe = firstAttached;
    if (!probe)
        return true;
    double uv[2];
    probe->PcrvPoint(0.5 * (probe->PcurveStartParam() + probe->PcurveEndParam()), uv);
    return KxPtInLoopP(outer, uv, tol);
}

// Sorts loops into groups, each an outer loop followed by its holes, and turns them so that outer
// loops have positive and holes negative area. Loops are taken from the largest area down, so a
// containing loop has its group before its holes arrive. With areas 100, then -60 beside it, then
// 4 inside the second: 100 opens a group, -60 opens another and is reversed, and 4 joins that
// second group and is reversed too.
std::vector<std::vector<KxdbLOOP*>> KxGroupLoopsIntoFaces(const std::vector<KxdbLOOP*>& loops, KxdbFACE& face,
                                                          Kxtolerances& tol)
{
    const KxgeomBSPLsrf* srf = face.GetSurface();
    KxtolPARAMscope range(tol, srf ? srf->MaxParamRange() : 1.0);
    const double scale = face.AreaTolerance();
    // A face without a usable area tolerance still needs an accuracy for the integration. The
    // near-zero test below keeps using scale itself, so with a scale of zero it marks no loop.
    const double accuracy = scale > 0.0 ? scale : 1e-10;
    struct ITEM {
        KxdbLOOP* loop;
        double area;
    };
    std::vector<ITEM> items;
    for (KxdbLOOP* l : loops) {
        l->SetFace(&face);
        items.push_back({l, l->PspaceArea(accuracy)});
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const ITEM& a, const ITEM& b) { return std::fabs(a.area) < std::fabs(b.area); });
    std::vector<std::vector<KxdbLOOP*>> groups;
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        std::vector<KxdbLOOP*>* into = nullptr;
        // The newest group is tried first. Its outer loop is the smallest so far, so a loop lying
        // within several outer loops goes to the innermost of them.
        for (auto g = groups.rbegin(); g != groups.rend() && !into; ++g)
            if (KxLoopInsideLoopP(g->front(), it->loop, tol))
                into = &*g;
        if (into) {
            if (it->area > 0.0)
                it->loop->Reverse();
            // Holes below ten area tolerances are marked, not dropped: with a scale of 1e-6, a
            // hole of area 5e-6 gets the mark.
            if (std::fabs(it->area) < 10.0 * scale)
                it->loop->zeroArea = 1;
            into->push_back(it->loop);
        } else {
            if (it->area < 0.0)
                it->loop->Reverse();
            groups.push_back({it->loop});
        }
    }
    return groups;
}

// Closes the listed loops along the sides of the surface and replaces them in the face; groups
// that need a face of their own are appended to newFaces. Besides the KxREBUILD codes it can
// return a surface type of 1, 2, 4 or 5, meaning the surface has to be re-seamed before its loops
// can be closed. A refused seam split returns 4 as well.
int KxRebuildPscLoops(KxdbFACE& face, const std::vector<KxdbLOOP*>& loops, std::vector<KxsplitFACE>& newFaces,
                      int sourceTag, Kxtolerances& tol, bool skipPreparation, int splitOption)
{
    KxgeomBSPLsrf* srf = face.GetSurface();
    if (!srf || loops.empty())
        return KxREBUILD_FAILED;
    KxsrfSCOPE scope(tol, *srf);
    // A copy, because dropping pole edges takes vanished loops out of the list while the caller's
    // vector is const.
    std::vector<KxdbLOOP*> listed = loops;
    if (!skipPreparation) {
        if (DropPoleSideEdges(face, listed, *srf, tol) == KxREBUILD_REMOVED)
            return KxREBUILD_REMOVED;
        if (SplitLoopsAtSeams(listed, *srf, splitOption, tol))
            return 4;
        SplitLoopsAtPoles(listed, *srf, tol);
    }
    bool missing = false;
    if (listed.empty() || !MakeMissingPcurves(listed, tol, missing))
        return KxREBUILD_FAILED;
    // The first check passed over uses without pcurves. Now that these have been made, some may
    // turn out to run along a pole, so the check is repeated, even when the preparation was
    // skipped.
    if (missing && DropPoleSideEdges(face, listed, *srf, tol) == KxREBUILD_REMOVED)
        return KxREBUILD_REMOVED;
    if (listed.empty())
        return KxREBUILD_FAILED;
    // A Parasolid blend face's pcurves may have landed on the wrong one of
    // several places of its surface: projected again along the loop first.
    if (!missing && sourceTag == KxSourceXt && KxAttriFindRecord(srf->attributes, "xtbe")) {
        // A positive result means every loop was projected again and closed, so the closer is not
        // needed. Zero means the refit did not settle the matter, and the closing below goes on.
        const int refit = KxRefitBlendPcurves(listed, tol);
        if (refit > 0)
            return KxREBUILD_OK;
        if (refit < 0)
            return KxREBUILD_FAILED;
    }

    const KxsrfBDRYstat& st = srf->GetSrfBdryStat(tol);
    int status[4];
    for (int s = 0; s < 4; ++s)
        status[s] = st.sideStatus[s];
    const double same = tol.MsSamePointTolerance;
    // The same-point tolerance over the control rows, in parameter units never above a thousandth
    // of the direction's range: a large part whose knots run over a short range would otherwise
    // take every end of its loops for an end on each side (a band round a cone became two faces
    // running to the apex).
    double paramTol[2];
    // For example, a same-point tolerance of 1e-6 over a control row of length 5000 would give
    // 5e-3; on a direction running from 0 to 1 the cap brings it down to 1e-3.
    for (int d = 0; d < 2; ++d)
        paramTol[d] =
            std::min(same * srf->MaxCtlRowLength(d), 1e-3 * (srf->RangeEnd(d) - srf->RangeStart(d)));
    KxnameTABLE* names = listed.front()->NameTable();
    KxloopCLOSER closer(*srf, status, names, same * tol.Size(), paramTol, same * tol.ParamRange());
    int joinedDir = 0, collapsedSide = -1;
    const int type = closer.SurfaceType(joinedDir, collapsedSide);
    // For these types failures further down return the type instead of KxREBUILD_FAILED, so that
    // the caller can tell a surface worth re-seaming from a face that cannot be closed.
    const bool seamed = type == 1 || type == 2 || type == 4 || type == 5;
    // A pcurve that stops at a seam short of its edge's end cannot be closed
    // along the sides: the surface has to be re-seamed.
    for (KxdbLOOP* loop : listed) {
        // A thousandth of the loop's box, but at least a hundred same-point distances: a loop of
        // box size 50 lets a pcurve end up to 0.05 from its vertex, if the second term is smaller.
        const double reach = std::max(1e-3 * loop->CrvBoxSize(), 100.0 * same * tol.Size());
        for (KxdbEDGEuse* eu : KxLoopUses(*loop))
            if (!PcurveReachesVerticesP(*eu, *srf, reach))
                return seamed ? type : KxREBUILD_FAILED;
    }
    closer.Collect(listed);
    closer.SortEnds();
    // If the joints all linked and no end lies on a side, the loops are closed in the parameter
    // plane already and need just their orientation.
    if (closer.AllLinkedP())
        return face.OrientLoops() == 0 ? KxREBUILD_OK : KxREBUILD_FAILED;
    bool ok = closer.Close(listed, type, joinedDir, collapsedSide, false);
    // A single loop on a type 5 surface that walked more than two sides may have gone the long way
    // round, so the reversed walk is tried even though the first succeeded. If that fails, the
    // forward walk is run again, because each Close works on the closer's one set of chains. In
    // the other cases the reversed walk is only a second chance after a failure.
    if (ok && type == 5 && closer.SidesWalked() > 2 && listed.size() == 1) {
        ok = closer.Close(listed, type, joinedDir, collapsedSide, true);
        if (!ok)
            ok = closer.Close(listed, type, joinedDir, collapsedSide, false);
    } else if (!ok) {
        ok = closer.Close(listed, type, joinedDir, collapsedSide, true);
    }
    if (!ok) {
        // Up to this point no use has been moved out of its loop; from the next step on the listed
        // loops are taken apart.
        closer.Reset();
        return seamed ? type : KxREBUILD_FAILED;
    }

    // Chains become listed, the last chain first.
    std::vector<KxrPTR<KxdbLOOP>> built;
    const auto& chains = closer.Chains();
    for (auto c = chains.rbegin(); c != chains.rend(); ++c) {
        if (c->records.empty())
            continue;
        KxrPTR<KxdbLOOP> loop(new KxdbLOOP(names));
        for (KxclseEU* rec : c->records) {
            // The reference carries the use over the moment in which it belongs to neither the old
            // loop nor the new one.
            KxrPTR<KxdbEDGEuse> eu(rec->eu);
            if (KxdbLOOP* old = eu->GetLoop())
                old->RemoveEuNode(eu->GetNode());
            // The chain enters this use at its end, so the use is turned round to make
            // neighbouring uses meet head to tail.
            if (rec->reversed)
                eu->Reverse();
            loop->AddEu(eu.get());
        }
        loop->SetFace(&face);
        // Joints are put onto the sides first; bulges beyond the sides are dealt with after that,
        // on pcurves whose ends are final.
        SnapChainsToSides(*srf, *loop, c->records);
        KxKeepLoopPscsInside(*loop, *srf, tol);
        built.push_back(loop);
    }
    if (built.empty())
        return KxREBUILD_FAILED;

    // Keeps the emptied loops alive until the function returns, while the face lets go of them.
    // The count in all must be taken before that removal, as it tells whether the face had loops
    // that were not listed.
    std::vector<KxrPTR<KxdbLOOP>> old(listed.begin(), listed.end());
    const std::vector<KxdbLOOP*> all = KxFaceLoops(face);
    for (KxdbLOOP* l : listed)
        face.RemoveLoop(l);
    // When every loop of the face was listed and one loop came out, there is nothing to group: the
    // loop goes in and only its orientation is settled.
    if (all.size() == listed.size() && built.size() == 1) {
        face.AddLoop(built.front().get());
        KxSetLoopsEuOwner(built);
        return face.OrientLoops() == 0 ? KxREBUILD_OK : KxREBUILD_FAILED;
    }
    // Loops that were not listed are grouped along with the new ones, since a kept hole may now
    // lie in an outer loop that moves to another face.
    std::vector<KxdbLOOP*> pool = KxFaceLoops(face);
    for (const auto& l : built)
        pool.push_back(l.get());
    std::vector<KxrPTR<KxdbLOOP>> hold(pool.begin(), pool.end());
    const std::vector<std::vector<KxdbLOOP*>> groups = KxGroupLoopsIntoFaces(pool, face, tol);
    if (groups.empty())
        return KxREBUILD_FAILED;
    // The first group has the loop of largest area and stays in this face. Each further group gets
    // a new face with a copy of the surface and the colour, source tag, blank flag and layers of
    // this one, so three groups add two entries to newFaces.
    SetKxFaceLoops(face, groups.front());
    for (size_t g = 1; g < groups.size(); ++g) {
        KxrPTR<KxdbFACE> split(new KxdbFACE(srf->Clone().get(), names));
        if (Kxcolor* c = face.OwnColor())
            split->SetColor(c);
        int32_t number = 0, nodeId = -1;
        const int32_t source = face.GetSourceTag(number, nodeId);
        if (source != KxSourceNone)
            split->SetSourceTag(source, number, nodeId);
        split->blank = face.blank;
        for (Kxlayer* layer : face.Layers())
            split->AddLayer(layer);
        for (KxdbLOOP* l : groups[g])
            split->AddLoop(l);
        newFaces.push_back({split, &face});
    }
    KxSetLoopsEuOwner(hold);
    return KxREBUILD_OK;
}

// Cuts a ring of uses at its seam edges and returns the closed runs between them as lists of
// indices into uses. It gives false with no runs when there is no seam use, when nothing but seam
// and skipped pole uses is found, or when a piece cannot be closed.
bool KxLoopRunsAtClosedEdges(const std::vector<KxdbEDGEuse*>& uses, std::vector<std::vector<size_t>>& runs)
{
    runs.clear();
    const size_t n = uses.size();
    auto seam = [](const KxdbEDGEuse* eu) {
        return !eu->DegenerateP() && eu->GetEdge() && eu->GetEdge()->SeamP();
    };
    size_t f = n;
    for (size_t i = 0; i < n && f == n; ++i)
        if (seam(uses[i]))
            f = i;
    if (f == n)
        return false;
    // Pieces as index runs between seam uses.
    std::vector<std::vector<size_t>> pieces;
    bool open = false;
    // Starting just behind the first seam use and going once round keeps a piece whole that passes
    // the end of the list. With six uses and seams at 1 and 4 the order is 2, 3, 4, 5, 0, 1 and
    // the pieces are {2, 3} and {5, 0}.
    for (size_t k = 1; k <= n; ++k) {
        const size_t i = (f + k) % n;
        if (seam(uses[i])) {
            open = false;
            continue;
        }
        // A pole use straight after a seam does not open a piece. Once a piece is open, pole uses
        // within it are kept.
        if (uses[i]->DegenerateP() && !open)
            continue;
        if (!open) {
            pieces.emplace_back();
            open = true;
        }
        pieces.back().push_back(i);
    }
    auto startV = [&](const std::vector<size_t>& p) { return uses[p.front()]->StartVtx(); };
    auto endV = [&](const std::vector<size_t>& p) { return uses[p.back()]->EndVtx(); };
    std::vector<std::vector<size_t>> waiting;
    for (auto& p : pieces)
        (startV(p) == endV(p) ? runs : waiting).push_back(std::move(p));
    while (!waiting.empty()) {
        bool joined = false;
        // An open piece is closed by exactly one partner: a piece from A to B and one from B to A
        // make a run. Three pieces running A to B, B to C and C to A find no partner and fail the
        // whole split.
        for (size_t j = 1; j < waiting.size() && !joined; ++j)
            if (endV(waiting[0]) == startV(waiting[j]) && startV(waiting[0]) == endV(waiting[j])) {
                waiting[0].insert(waiting[0].end(), waiting[j].begin(), waiting[j].end());
                runs.push_back(std::move(waiting[0]));
                // The later element is erased first; erasing the front would shift it to another
                // index.
                waiting.erase(waiting.begin() + long(j));
                waiting.erase(waiting.begin());
                joined = true;
            }
        if (!joined) {
            runs.clear();
            return false;
        }
    }
    return !runs.empty();
}

// Moves the runs between seam edges into new loops. Seam uses and skipped pole uses stay behind in
// the given loop. The new loops know their face but are not added to it, which is left to the
// caller. On failure out stays empty and the loop is untouched.
bool KxSplitLoopAtClosedEdges(KxdbLOOP* loop, std::vector<KxrPTR<KxdbLOOP>>& out, KxnameTABLE* names)
{
    out.clear();
    if (!loop)
        return false;
    const std::vector<KxdbEDGEuse*> uses = KxLoopUses(*loop);
    std::vector<std::vector<size_t>> done;
    if (!KxLoopRunsAtClosedEdges(uses, done)) {
        // Without a seam use the loop stands as it is; a piece left open fails the split.
        if (std::none_of(uses.begin(), uses.end(), [](const KxdbEDGEuse* eu) {
                return !eu->DegenerateP() && eu->GetEdge() && eu->GetEdge()->SeamP();
            })) {
            out.emplace_back(loop);
            return true;
        }
        return false;
    }
    // Between leaving the old loop and joining the new one a use may have no other owner, so
    // references are held until the end.
    std::vector<KxrPTR<KxdbEDGEuse>> keep(uses.begin(), uses.end());
    for (const auto& p : done) {
        KxrPTR<KxdbLOOP> piece(new KxdbLOOP(names ? names : loop->NameTable()));
        piece->SetFace(loop->GetFace());
        for (size_t i : p) {
            KxdbEDGEuse* eu = uses[i];
            loop->RemoveEuNode(eu->GetNode());
            piece->AddEu(eu);
        }
        out.push_back(piece);
    }
    return true;
}

void KxSplitLoopsAtClosedEdges(KxloopSPLITresult& result, KxnameTABLE* names)
{
    result.output.clear();
    result.failed = false;
    for (KxdbLOOP* l : result.input) {
        std::vector<KxrPTR<KxdbLOOP>> pieces;
        if (KxSplitLoopAtClosedEdges(l, pieces, names)) {
            for (KxrPTR<KxdbLOOP>& piece : pieces)
                result.output.push_back(std::move(piece));
            continue;
        }
        // A loop that could not be split is passed on whole, so the output still covers every
        // input loop and failed is the one sign of trouble.
        result.failed = true;
        result.output.emplace_back(l);
    }
}

namespace
{

// Where the loops of the face pass in parameter k of its surface: arcs [from, to] measured from
// the start of the closed range, from points along the edges' curves.
// Points on a collapsed side say nothing about k and are left out. False when a point does not
// project.
bool LoopParamArcs(KxdbFACE& face, const KxgeomBSPLsrf& srf, int k, Kxtolerances& tol,
                   std::vector<std::pair<double, double>>& arcs)
{
    constexpr int kSteps = 16;
    const double t0 = srf.RangeStart(k), period = srf.RangeEnd(k) - t0;
    KxtolSIZEscope size(tol, srf.CtlptBoxSize());
    // fmod keeps the sign of its first argument, so a negative remainder is lifted by one period:
    // on a range from 2 to 5, t = 1 gives -1 and then 2, and t = 5 gives 0.
    const auto wrapped = [&](double t) {
        const double r = std::fmod(t - t0, period);
        return r < 0 ? r + period : r;
    };
    for (KxdbLOOP* l : KxFaceLoops(face))
        for (KxdbEDGEuse* eu : KxLoopUses(*l)) {
            const KxdbEDGE* e = eu->DegenerateP() ? nullptr : eu->GetEdge();
            const KxgeomBSPLcrv* crv = e ? e->Crv() : nullptr;
            if (!crv)
                continue;
            bool have = false;
            double last = 0.0;
            for (int i = 0; i <= kSteps; ++i) {
                const double x = crv->RangeStart() + (crv->RangeEnd() - crv->RangeStart()) * i / kSteps;
                double P[3], uv[2], foot[3], dist = HUGE_VAL, param = 0.0;
                if (crv->EvalDerivs(x, 0, P, false, false) != 0)
                    return false;
                // Forgetting the last point breaks the run, so that no arc is drawn between the
                // points before and after the pole.
                if (srf.PtOnCollapsedSide(P, param, tol.AbsTol(), tol) != -1) {
                    have = false;
                    continue;
                }
                if (KxProjectPtToSrf(srf, P, uv, foot, dist, tol) != 0)
                    return false;
                const double t = wrapped(uv[k]);
                if (have) {
                    // The shorter way round between neighbouring points.
                    double d = t - last;
                    // Takes neighbouring samples to be less than half a period apart. With a
                    // period of 10, going from 9.5 to 0.5 gives d = -9, corrected to 1, and so the
                    // arcs [9.5, 10] and [0, 0.5]. Going back from 0.5 to 9.5 gives d = -1 and the
                    // same two arcs.
                    if (d > period / 2)
                        d -= period;
                    else if (d < -period / 2)
                        d += period;
                    double a = d >= 0 ? last : last + d;
                    if (a < 0)
                        a += period;
                    const double b = a + std::fabs(d);
                    // An arc over the range end goes in as its two pieces.
                    arcs.emplace_back(a, std::min(b, period));
                    if (b > period)
                        arcs.emplace_back(0.0, b - period);
                }
                have = true;
                last = t;
            }
        }
    return true;
}

// The middle of the widest stretch of parameter k that no loop of the face passes (a knot in the
// middle half of that stretch when there is one, the one nearest the middle); false when the loops
// leave no stretch of at least a twentieth of the range.
bool SeamInLoopGap(KxdbFACE& face, const KxgeomBSPLsrf& srf, int k, Kxtolerances& tol, double& seam)
{
    std::vector<std::pair<double, double>> arcs;
    if (!LoopParamArcs(face, srf, k, tol, arcs) || arcs.empty())
        return false;
    const double t0 = srf.RangeStart(k), period = srf.RangeEnd(k) - t0;
    std::sort(arcs.begin(), arcs.end());
    // Sweep the arcs in order of their starts; the gap after the last wraps round to the first.
    double bestFrom = 0.0, bestWidth = 0.0, reach = arcs.front().second;
    for (size_t i = 1; i < arcs.size(); ++i) {
        if (arcs[i].first - reach > bestWidth) {
            bestWidth = arcs[i].first - reach;
            bestFrom = reach;
        }
        reach = std::max(reach, arcs[i].second);
    }
    if (arcs.front().first + period - reach > bestWidth) {
        bestWidth = arcs.front().first + period - reach;
        bestFrom = reach;
    }
    if (bestWidth < period / 20)
        return false;
    const auto inRange = [&](double t) { return t >= period ? t - period : t; };
    const double mid = bestFrom + bestWidth / 2;
    // A quarter of the width to either side is the middle half of the gap. For a gap from 4 to 7
    // the middle is 5.5 and knots from 4.75 to 6.25 qualify; each hit narrows the search to knots
    // at least as near.
    double best = mid, bestOff = bestWidth / 4;
    const KxbsplKNOTS& kn = k == 0 ? srf.Knots(0) : srf.Knots(1);
    for (int i = kn.degree + 1; i <= kn.n; ++i)
        for (double cycle : {0.0, period}) {
            const double t = kn.knots[i] - t0 + cycle;
            if (std::fabs(t - mid) <= bestOff) {
                best = t;
                bestOff = std::fabs(t - mid);
            }
        }
    seam = t0 + inRange(best);
    // A place at either end of the range is where the seam already lies, so it is refused and the
    // caller falls back to the attempt's place.
    return seam > t0 && seam < t0 + period;
}

// The parameter the closed direction k is re-seamed at: on the first attempt the middle of the
// widest stretch the loops leave free, so that every loop lies inside the new range; otherwise (or
// when the loops leave none) the attempt's place.
double NewSeamParam(KxdbFACE& face, const KxgeomBSPLsrf& srf, int k, int attempt, Kxtolerances& tol)
{
    double seam = 0.0;
    if (attempt == 0 && SeamInLoopGap(face, srf, k, tol, seam))
        return seam;
    return KxSeamParam(k == 0 ? srf.Knots(0) : srf.Knots(1), attempt);
}

} // namespace

// Moves the seam of each closed direction and adapts the loops to the new surface. The loops come
// out without pole uses and pcurves, which the caller has to make again. False means the face was
// left as it was.
bool KxMoveFaceSeam(KxdbFACE& face, int attempt, Kxtolerances& tol)
{
    KxgeomBSPLsrf* srf = face.GetSurface();
    if (!srf)
        return false;
    const int c = srf->ClosedDirs(tol);
    KxrPTR<KxgeomBSPLsrf> moved;
    try {
        // The numbering differs here: ClosedDirs 0 and MoveSeam 0 go with parameter index 1 of the
        // knots and the net, and 1 goes with index 0; 2 means both directions.
        if ((c == 0 || c == 2) && KxClosedNetP(*srf, 1, 1e-14))
            moved = srf->MoveSeam(0, NewSeamParam(face, *srf, 1, attempt, tol));
        if ((c == 1 || c == 2) && KxClosedNetP(*srf, 0, 1e-14)) {
            // The second move starts from the result of the first, so that both seams end up
            // moved. Its place is still worked out on the surface the face holds.
            const KxgeomBSPLsrf& base = moved ? *moved : *srf;
            if (KxrPTR<KxgeomBSPLsrf> m = base.MoveSeam(1, NewSeamParam(face, *srf, 0, attempt, tol)))
                moved = m;
        }
    } catch (const std::invalid_argument&) {
        // The face gets its new surface only after both moves, so leaving here changes nothing.
        return false;
    }
    if (!moved)
        return false;
    face.SetSurface(moved.get());
    for (KxdbLOOP* l : KxFaceLoops(face)) {
        // Pole uses and pcurves describe the old parameter plane and mean nothing on the moved
        // surface.
        l->RemoveDegEus();
        l->FreePcurves();
    }
    KxdbLOOP* first = face.FirstLoop();
    if (!first)
        return true;
    // The first loop falls apart at the old seam; the others keep their place.
    KxloopSPLITresult split;
    split.input = {first};
    KxSplitLoopsAtClosedEdges(split, first->NameTable());
    // When the split fails, or hands back the loop itself because it has no seam use, the face
    // keeps its loops as they are and the move still counts as done.
    if (!split.failed && !(split.output.size() == 1 && split.output.front().get() == first)) {
        std::vector<KxdbLOOP*> loops;
        for (const auto& p : split.output)
            loops.push_back(p.get());
        for (KxdbLOOP* l : KxFaceLoops(face))
            if (l != first)
                loops.push_back(l);
        // The pieces replace the first loop, which drops out of the face together with the seam
        // uses left in it.
        SetKxFaceLoops(face, loops);
    }
    return true;
}

// How far (a fraction of the range) a loop may pass the range of a re-seamed surface.
constexpr double kReseamRangeSlack = 0.05;

// Moves the seam, projects the loops onto the moved surface and rebuilds those that do not fit.
// Loops that project, close and lie within range are left out of the list, and if none is left
// over no rebuild is run.
int KxReseamAndRebuild(KxdbFACE& face, std::vector<KxsplitFACE>& newFaces, int sourceTag, int attempt,
                       Kxtolerances& tol)
{
    KxrPTR<KxgeomBSPLsrf> kept(face.GetSurface());
    if (!KxMoveFaceSeam(face, attempt, tol))
        return KxREBUILD_FAILED;
    std::vector<KxdbLOOP*> list;
    for (KxdbLOOP* l : KxFaceLoops(face)) {
        const double size = l->CrvBoxSize();
        for (KxdbEDGEuse* eu : KxLoopUses(*l))
            if (!eu->DegenerateP() && !eu->HasPcurvesP() && eu->MakePcurve(size, tol) != 0) {
                list.push_back(l);
                break;
            }
    }
    // Opened only after the move, because size and range must be those of the new surface.
    KxsrfSCOPE scope(tol, *face.GetSurface());
    // A loop projected onto the far copy of a period closes but lies beyond the moved range.
    for (KxdbLOOP* l : KxFaceLoops(face))
        if (std::find(list.begin(), list.end(), l) == list.end() &&
            (!KxCloseLoopGaps(l, tol) || !KxLoopPscRangeOkP(l, *face.GetSurface(), kReseamRangeSlack)))
            list.push_back(l);
    if (list.empty())
        return KxREBUILD_OK;
    const int status = KxRebuildPscLoops(face, list, newFaces, sourceTag, tol, false, 0);
    // For a status of zero or more the former surface goes back onto the face and the face is
    // marked bad.
    if (status >= 0) {
        face.SetSurface(kept.get());
        face.bad = 1;
    }
    return status;
}

namespace
{

// The box of the loop's pcurves in (u, v); false when it has none.
bool LoopParamBox(const KxdbLOOP& loop, double* lo, double* hi)
{
    // The box starts inside out, so the first piece sets both limits. When the result is false the
    // limits are still infinite and must not be used.
    lo[0] = lo[1] = HUGE_VAL;
    hi[0] = hi[1] = -HUGE_VAL;
    bool any = false;
    for (const KxgeomBSPLcrv* c : loop.PcurvePieces()) {
        KxgeomBOX box(2);
        c->ComputeBox(box, true);
        if (box.EmptyP())
            continue;
        any = true;
        for (int k = 0; k < 2; ++k) {
            lo[k] = std::min(lo[k], box.min[k]);
            hi[k] = std::max(hi[k], box.max[k]);
        }
    }
    return any;
}

} // namespace

// Allows the loop to pass each side by a fraction of that direction's range: with 0.05 and a range
// from 0 to 2 the loop may reach from -0.1 to 2.1. A null loop or one without pcurves has nothing
// out of range and passes.
bool KxLoopPscRangeOkP(KxdbLOOP* loop, const KxgeomBSPLsrf& srf, double fraction)
{
    if (!loop)
        return true;
    double lo[2], hi[2];
    const bool any = LoopParamBox(*loop, lo, hi);
    loop->FreePspaceChain();
    if (!any)
        return true;
    for (int k = 0; k < 2; ++k) {
        const double a = srf.RangeStart(k), b = srf.RangeEnd(k);
        const double allowed = fraction * (b - a);
        if (hi[k] - b > allowed || a - lo[k] > allowed)
            return false;
    }
    return true;
}

namespace
{

// The length of the last nonzero knot span at the start or the end of the range.
double EndSpan(const KxbsplKNOTS& kn, bool atEnd)
{
    const double t0 = kn.RangeStart(), t1 = kn.RangeEnd();
    // Repeated end knots are stepped over: for degree 2 and knots 0, 0, 0, 1, 3, 3, 3 the span at
    // the end is 2 and at the start 1.
    if (atEnd) {
        for (int i = kn.n; i >= kn.degree; --i)
            if (kn.knots[i] < t1)
                return t1 - kn.knots[i];
    } else {
        for (int i = kn.degree + 1; i <= kn.n + 1; ++i)
            if (kn.knots[i] > t0)
                return kn.knots[i] - t0;
    }
    return t1 - t0;
}

} // namespace

// Compares the loop's parameter box with each side of the surface. Where the loop reaches a little
// beyond, the surface is extended; where it cannot be, the side goes into notExtended, whose size
// is the result; where the loop ends well inside, slack is set for a later shrink. slack must have
// room for four entries.
int KxExtendSrfToPscs(KxdbLOOP& loop, std::vector<int>& notExtended, bool* slack, Kxtolerances& tol)
{
    notExtended.clear();
    for (int s = 0; s < 4; ++s)
        slack[s] = false;
    KxdbFACE* face = loop.GetFace();
    KxgeomBSPLsrf* srf = face ? face->GetSurface() : nullptr;
    double lo[2], hi[2];
    if (!srf || !LoopParamBox(loop, lo, hi))
        return 0;
    KxsrfSCOPE scope(tol, *srf);
    const KxsrfBDRYstat& st = srf->GetSrfBdryStat(tol);
    double starts[2] = {0, 0}, ends[2] = {0, 0};
    bool extStart[2] = {false, false}, extEnd[2] = {false, false};
    for (int s = 0; s < 4; ++s) {
        const int k = s == 0 || s == 2 ? 1 : 0;
        const bool atEnd = s == 1 || s == 2;
        const KxbsplKNOTS& kn = srf->Knots(k);
        const double range = kn.RangeEnd() - kn.RangeStart();
        // f is how far the loop passes the side, negative when it stays inside.
        const double f = atEnd ? hi[k] - kn.RangeEnd() : kn.RangeStart() - lo[k];
        if (f <= tol.ComputationalAccuracy) {
            const double inside = -f;
            // On a range from 0 to 100 with a loop from 40 to 90, the distance at the end is 10
            // and the limit is the larger of 2.5 and 0.5, so the side has slack.
            if (inside > std::max(0.05 * (hi[k] - lo[k]), 0.005 * range))
                slack[s] = true;
            continue;
        }
        const int status = st.sideStatus[s];
        const bool closed = status == KxsrfBDRYstat::SIDE_JOINED;
        const double span = 0.1 * EndSpan(kn, atEnd);
        // A seam or pole side has no outside to extend into, and going more than a tenth of the
        // outermost knot span beyond the data is not attempted.
        if (status == KxsrfBDRYstat::SIDE_COLLAPSED || status == KxsrfBDRYstat::SIDE_PART_COLLAPSED ||
            closed || f > span) {
            notExtended.push_back(s);
            continue;
        }
        // At least half a percent of the range is added, but never more than the tenth of the
        // span. On a range of 10 with an end span of 2, an overhang of 0.02 becomes an extension
        // of 0.05, below the limit of 0.2.
        const double amount = 0.01 * range > span ? span : std::max(f, 0.005 * range);
        (atEnd ? ends : starts)[k] = amount;
        (atEnd ? extEnd : extStart)[k] = true;
    }
    const bool ext[2] = {extStart[0] || extEnd[0], extStart[1] || extEnd[1]};
    if (ext[0] || ext[1]) {
        const int directions = ext[0] && ext[1] ? 2 : ext[0] ? 0 : 1;
        int orders[2] = {srf->Knots(0).degree, srf->Knots(1).degree};
        int which[2];
        // Tells Extend which ends to lengthen: 0 the start, 1 the end, 2 both. A direction that is
        // not extended keeps 0 with amounts of zero.
        for (int k = 0; k < 2; ++k)
            which[k] = extStart[k] && extEnd[k] ? 2 : extEnd[k] ? 1 : 0;
        if (KxrPTR<KxgeomBSPLsrf> wider = srf->Extend(directions, orders, starts, ends, which)) {
            wider->RemoveKnots(directions == 0 ? 0 : directions == 1 ? 1 : 2, tol);
            face->SetSurface(wider.get());
            loop.FreePspaceChain();
        }
    }
    return int(notExtended.size());
}

static bool FitPscsToSrf(KxdbLOOP& loop, bool* slack, Kxtolerances& tol);

bool KxFitPscsToSrf(KxdbLOOP& loop, bool* slack, Kxtolerances& tol)
{
    try {
        return FitPscsToSrf(loop, slack, tol);
    } catch (const std::invalid_argument&) {
        // A surface or pcurve that fails the validity check cannot be fitted.
        return false;
    }
}

static bool FitPscsToSrf(KxdbLOOP& loop, bool* slack, Kxtolerances& tol)
{
    // An invalid pcurve ends the work before slack has been written, so after a false result the
    // caller cannot rely on its entries.
    for (const KxgeomBSPLcrv* c : loop.PcurvePieces())
        if (!c->ValidP())
            return false;
    std::vector<int> sides;
    KxExtendSrfToPscs(loop, sides, slack, tol);
    KxdbFACE* face = loop.GetFace();
    // Fetched after the extension, which may have put a wider surface on the face.
    const KxgeomBSPLsrf* srf = face ? face->GetSurface() : nullptr;
    if (!srf)
        return false;
    if (sides.empty())
        return true;
    const double clipTol[2] = {tol.CompAcc() * (srf->RangeEnd(0) - srf->RangeStart(0)),
                               tol.CompAcc() * (srf->RangeEnd(1) - srf->RangeStart(1))};
    // Where the surface could not be widened the pcurves are cut back to the side instead. A piece
    // for which ClipAtParam gives nothing is kept as it was.
    for (int s : sides) {
        const int k = s == 0 || s == 2 ? 1 : 0;
        const bool atEnd = s == 1 || s == 2;
        const double value = atEnd ? srf->RangeEnd(k) : srf->RangeStart(k);
        for (KxdbEDGEuse* eu : KxLoopUses(loop)) {
            std::vector<KxrPTR<KxgeomBSPLcrv>> pieces;
            bool clipped = false;
            KxpLiter<KxgeomBSPLcrv*, KxpcurveLIST> it(eu->Pcurves());
            while (KxgeomBSPLcrv* c = it.NextItem()) {
                KxrPTR<KxgeomBSPLcrv> cut = c->ClipAtParam(value, atEnd, k, clipTol);
                clipped = clipped || cut;
                pieces.emplace_back(cut ? cut.get() : c);
            }
            if (!clipped)
                continue;
            eu->FreePcurves();
            for (const auto& c : pieces)
                eu->AddPcurve(c.get());
        }
    }
    loop.FreePspaceChain();
    return true;
}

// Cuts the surface down at the sides marked in slack, leaving a margin round the joint box of the
// face's loops. Sides without the mark stay where they are.
void KxShrinkSrfToLoops(KxdbFACE& face, const bool* slack)
{
    KxgeomBSPLsrf* srf = face.GetSurface();
    KxdbLOOP* loop = face.FirstLoop();
    double lo[2], hi[2];
    if (!srf || !loop || !LoopParamBox(*loop, lo, hi))
        return;
    // The other loops mostly lie inside the first, but not on a surface closed round an axis: two
    // loops that each go round it bound a band between them, and the cut keeps them both.
    for (KxdbLOOP* other : KxFaceLoops(face)) {
        double olo[2], ohi[2];
        if (other == loop)
            continue;
        const bool any = LoopParamBox(*other, olo, ohi);
        other->FreePspaceChain();
        for (int k = 0; any && k < 2; ++k) {
            lo[k] = std::min(lo[k], olo[k]);
            hi[k] = std::max(hi[k], ohi[k]);
        }
    }
    KxrPTR<KxgeomBSPLsrf> cut(srf);
    for (int k = 0; k < 2; ++k) {
        // Side 3 is the low and side 1 the high end of u; for v these are sides 0 and 2.
        const bool low = slack[k == 0 ? 3 : 0], high = slack[k == 0 ? 1 : 2];
        if (!low && !high)
            continue;
        const double t0 = cut->RangeStart(k), t1 = cut->RangeEnd(k);
        // The margin follows the same measure that set the slack flag: with a range from 0 to 100
        // and loops from 40 to 90 it is 2.5, and the surface is cut to 37.5 to 92.5 if both sides
        // have slack.
        const double c = std::max(0.05 * (hi[k] - lo[k]), 0.005 * (t1 - t0));
        const double a = low ? std::max(lo[k] - c, t0) : t0;
        const double b = high ? std::min(hi[k] + c, t1) : t1;
        if (a <= t0 && b >= t1)
            continue;
        try {
            if (KxrPTR<KxgeomBSPLsrf> part = cut->SubSrf(a, b, k))
                cut = part;
        } catch (const std::invalid_argument&) {
            // The face has not been given a new surface yet, so a cut already made in the other
            // direction is dropped as well.
            return; // an invalid surface stays as it is
        }
    }
    if (cut.get() != srf) {
        face.SetSurface(cut.get());
        loop->FreePspaceChain();
    }
}

// Finds a sample that lies well away from both ends of the curve and returns its index; points
// holds three coordinates per parameter. When the samples are too few or too close to an end, four
// are added to both arrays, so the caller must index the arrays as they are after the call. Fewer
// than two samples, or too few points for the parameters, give 0.
size_t KxInsertProbeSamples(const KxgeomBSPLcrv& crv, std::vector<double>& points,
                            std::vector<double>& params)
{
    const size_t n = params.size();
    if (n < 2 || points.size() < 3 * n)
        return 0;
    auto dist = [&](size_t a, size_t b) {
        const double* p = &points[3 * a];
        const double* q = &points[3 * b];
        return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                         (p[2] - q[2]) * (p[2] - q[2]));
    };
    // The length from every (n / 4 + 1)-th point and the last piece.
    const size_t step = n / 4 + 1;
    double length = 0.0;
    size_t at = 0;
    for (size_t k = step; k < n; k += step) {
        length += dist(at, k);
        at = k;
    }
    length += dist(at, n - 1);
    const double d = 0.15 * length;
    size_t i = 0;
    double forward = 0.0;
    while (i + 1 < n && forward <= d) {
        forward += dist(i, i + 1);
        ++i;
    }
    // The forward walk measures along the samples, this test straight across. It can fail on a
    // curve that bends back to its end, and then the walk from the other end decides.
    if (dist(i, n - 1) >= d)
        return i;
    size_t j = n - 1;
    double backward = 0.0;
    while (j > 0 && backward <= d) {
        backward += dist(j - 1, j);
        --j;
    }
    if (i < j)
        return i;
    // Too short to hold a probe away from both ends: four samples more in the
    // interval before the nearer one.
    const size_t k = forward > backward ? (i > 0 ? i - 1 : 0) : (j > 0 ? j - 1 : 0);
    if (k + 1 >= n)
        return i;
    const double t0 = params[k], t1 = params[k + 1];
    std::vector<double> newParams, newPoints;
    // The new samples divide the interval into fifths: from 0 to 1 they lie at 0.2, 0.4, 0.6 and
    // 0.8. They take the places k + 1 to k + 4, so the index returned, k + 2, is the one at 0.4.
    for (int m = 1; m <= 4; ++m) {
        const double t = t0 + m * (t1 - t0) / 5.0;
        double out[3];
        crv.EvalDerivs(t, 0, out, false, false);
        newParams.push_back(t);
        newPoints.insert(newPoints.end(), out, out + 3);
    }
    params.insert(params.begin() + long(k) + 1, newParams.begin(), newParams.end());
    points.insert(points.begin() + long(3 * (k + 1)), newPoints.begin(), newPoints.end());
    return k + 2;
}

// Tells whether a point of the edge projects to several separate places of the surface at about
// the same distance, so that a projection on its own could pick the wrong one. Only one probe
// point away from the edge's ends is looked at.
bool KxEuMultiPreimageP(const KxdbEDGEuse& eu, Kxtolerances& tol)
{
    const KxdbEDGE* e = eu.GetEdge();
    const KxgeomBSPLsrf* srf = eu.GetSurface();
    if (eu.DegenerateP() || !e || !e->Crv() || !srf)
        return false;
    // Works on a copy, so that reversing it leaves the edge's curve alone.
    KxgeomBSPLcrv crv(*e->Crv());
    if (eu.Sense() == 1)
        crv.Reverse();
    std::vector<double> params, points;
    if (KxCrvSampleParams(crv, 1.0f, 0.0, 3, &params, &points) <= 0 || params.empty() ||
        points.size() < 3 * params.size())
        return false;
    const size_t probe = KxInsertProbeSamples(crv, points, params);
    KxtupleARRAY found(3);
    if (KxProjectPtToSrfAll(*srf, &points[3 * probe], tol, nullptr, found) != 0 || found.TupleCount() < 2)
        return false;
    const double a = tol.CompAcc();
    const double far = a * tol.Size() * 10.0;
    const double apart = a * tol.ParamRange() * 5.0;
    const double* best = found.TupleAt(0);
    for (int32_t i = 1; i < found.TupleCount(); ++i) {
        const double* x = found.TupleAt(i);
        // Entries hold u, v and distance, and stopping here takes them as ordered by distance. A
        // place is ruled out only if it is both clearly farther than the best and more than 5e-5
        // away. With an accuracy of 1e-6 and a size of 100, clearly farther means by more than
        // 1e-3.
        if (x[2] - best[2] > far && x[2] > 5e-5)
            break;
        if (std::fabs(x[0] - best[0]) >= apart || std::fabs(x[1] - best[1]) >= apart)
            return true;
    }
    return false;
}

// Projects a loop again use by use, starting from one whose place on the surface is certain.
// Returns 1 when every loop was projected and closed this way, 0 when the usual closing should go
// on, and -1 when a plain projection failed.
int KxRefitBlendPcurves(const std::vector<KxdbLOOP*>& loops, Kxtolerances& tol)
{
    for (KxdbLOOP* loop : loops) {
        const double size = loop->CrvBoxSize();
        KxdbEDGEuse* anchor = nullptr;
        bool several = false;
        for (KxdbEDGEuse* eu : KxLoopUses(*loop)) {
            if (eu->DegenerateP())
                continue;
            if (KxEuMultiPreimageP(*eu, tol))
                several = true;
            else if (!anchor)
                anchor = eu;
        }
        // Without a certain use there is nowhere to start, and without an uncertain one there is
        // nothing to settle. The first such loop ends the whole refit, also for loops after it.
        if (!anchor || !several)
            return 0;
        loop->RemoveDegEus();
        // The list is taken again because the pole uses have just been removed; the anchor is not
        // one of them and is therefore found.
        const std::vector<KxdbEDGEuse*> uses = KxLoopUses(*loop);
        const size_t n = uses.size();
        const size_t from = size_t(std::find(uses.begin(), uses.end(), anchor) - uses.begin());
        bool ok = anchor->HasPcurvesP() || anchor->MakePcurve(size, tol) == 0;
        // Each use starts where the one before it ended, which carries the anchor's place on the
        // surface round the loop. With four uses and the anchor at 2 the order is 3, 0, 1.
        for (size_t k = 1; k < n && ok; ++k) {
            KxdbEDGEuse* prev = uses[(from + k - 1) % n];
            KxdbEDGEuse* eu = uses[(from + k) % n];
            double start[2];
            prev->PcurveEndPt(start);
            eu->FreePcurves();
            ok = eu->MakePcurveFrom(size, start, tol) == 0;
        }
        loop->FreePspaceChain();
        // Closing the gaps is the test of the refit: the last pcurve has to come back to the start
        // of the anchor's.
        if (ok && KxCloseLoopGaps(loop, tol))
            continue;
        // The chained pcurves are given up and each use is projected on its own. The zero returned
        // then sends the loop on to the closer.
        loop->FreePcurves();
        for (KxdbEDGEuse* eu : uses)
            if (eu->MakePcurve(size, tol) != 0)
                return -1;
        return 0;
    }
    return 1;
}
