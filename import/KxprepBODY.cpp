#include "import/KxprepBODY.h"

#include "geometry/KxbsplKNOTS.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxcheckNOTE.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxprogSINK.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "geometry/KxbdryLOOPS.h"
#include "model/KxbdryVIEW.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/KxtopoWALK.h"
#include "display/KxsourceINFO.h"
#include "resources/KxstringTABLE.h"
#include "import/KxloopREBUILD.h"
#include "import/KxloopREPAIR.h"
#include "import/KxpcurveAHEAD.h"
#include "foundation/KxthreadPOOL.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace
{

double LargerParamRange(const KxgeomBSPLsrf& srf)
{
    return std::max(srf.RangeEnd(0) - srf.RangeStart(0), srf.RangeEnd(1) - srf.RangeStart(1));
}

// The size and parameter range of a face's surface on the tolerance stacks while in scope.
class KxfaceSCOPE
{
  public:
    KxfaceSCOPE(Kxtolerances& tol, const KxgeomBSPLsrf* srf) : tol_(tol)
    {
        tol_.PushSize(srf ? srf->CtlptBoxSize() : 0.0);
        tol_.PushParamRange(srf ? LargerParamRange(*srf) : 1.0);
    }
    ~KxfaceSCOPE()
    {
        tol_.PopParamRange();
        tol_.PopFirstStack();
    }
    KxfaceSCOPE(const KxfaceSCOPE&) = delete;
    KxfaceSCOPE& operator=(const KxfaceSCOPE&) = delete;

  private:
    Kxtolerances& tol_;
};

// Whether the pcurve chain of one of the loop's uses goes over the seam of its surface (a surface
// closed round an axis): two pieces in a row whose joint lies half the range apart in a closed
// direction. Such a loop does not close in the parameter plane as it is, even when its uses meet.
bool ChainCrossesSeamP(const KxdbLOOP& loop, Kxtolerances& tol)
{
    const KxgeomBSPLsrf* srf = loop.GetSrf();
    if (!srf || srf->ClosedDirs(tol) < 0)
        return false;
    for (KxdbEDGEuse* eu : KxLoopUses(loop)) {
        if (eu->DegenerateP() || eu->PcurveCount() < 2)
            continue;
        const KxgeomBSPLcrv* prev = nullptr;
        KxpLiter<KxgeomBSPLcrv*, KxpcurveLIST> it(eu->Pcurves());
        while (const KxgeomBSPLcrv* c = it.NextItem()) {
            if (prev) {
                double a[6], b[6];
                prev->EvalDerivs(prev->RangeEnd(), 0, a, false, false);
                c->EvalDerivs(c->RangeStart(), 0, b, false, false);
                for (int k = 0; k < 2; ++k)
                    if (std::fabs(a[k] - b[k]) > 0.5 * (srf->RangeEnd(k) - srf->RangeStart(k)))
                        return true;
            }
            prev = c;
        }
    }
    return false;
}

// The loops of one face that do not close in parameter space as they are.
std::vector<KxdbLOOP*> OpenLoops(KxdbFACE& face, bool hadPcurves, KxpcurveAHEAD& pcurves, Kxtolerances& tol)
{
    std::vector<KxdbLOOP*> open;
    for (KxdbLOOP* loop : KxFaceLoops(face)) {
        const bool made = pcurves.MakeMissing(*loop, tol);
        if (made)
            KxSettleSeamsAndPoles(loop, tol);
        if (made && KxCloseLoopGaps(loop, tol) && !ChainCrossesSeamP(*loop, tol))
            continue;
        if (hadPcurves) {
            // Pcurves read with the loop may run against it: try the loop the other way round.
            loop->ReverseWithCrvs(true);
            loop->FreePcurves();
            const bool again = pcurves.MakeMissing(*loop, tol);
            if (again)
                KxSettleSeamsAndPoles(loop, tol);
            if (again && KxCloseLoopGaps(loop, tol))
                continue;
        }
        open.push_back(loop);
    }
    return open;
}

// Rebuilds the open loops of a face, re-seaming its surface up to four times
// while the closing along the sides fails; false when the face cannot be bounded.
bool RebuildFaceLoops(KxdbFACE& face, const std::vector<KxdbLOOP*>& open, std::vector<KxsplitFACE>& newFaces,
                      int sourceTag, Kxtolerances& tol, bool& removed)
{
    int status = KxRebuildPscLoops(face, open, newFaces, sourceTag, tol, false, 1);
    removed = status == KxREBUILD_REMOVED;
    if (removed)
        return true;
    for (int attempt = 0; attempt < 4 && status > 0; ++attempt)
        status = KxReseamAndRebuild(face, newFaces, sourceTag, attempt, tol);
    if (status >= 0)
        return false;
    // An attempt that failed before this one flagged the face; the face came here unflagged.
    face.bad = 0;
    return !KxLoopsShareEdgeP(face) && !face.Loops().EmptyP();
}

// Orients the loops of every face that is not flagged (outer loop first and counter-clockwise in
// its parameter plane); a face whose loops cannot be oriented is flagged. A face's orientation
// reads and turns only its own loops, uses and pcurves, so from `parallelFrom` faces on they are
// spread over the pool in runs of a few faces each; the result is the same either way. The first
// exception of a face is passed on once every face is done.
void OrientFaceLoops(const std::vector<KxdbFACE*>& faces, size_t parallelFrom)
{
    constexpr size_t kRun = 8;
    std::vector<std::exception_ptr> errors(faces.size());
    const auto orient = [&faces, &errors](size_t from, size_t to) {
        for (size_t k = from; k < to; ++k) {
            KxdbFACE* f = faces[k];
            try {
                if (!f->bad && !f->Loops().EmptyP() && f->OrientLoops() != 0)
                    f->bad = 1;
            } catch (...) {
                errors[k] = std::current_exception();
            }
        }
    };
    if (faces.size() < std::max<size_t>(parallelFrom, 2)) {
        orient(0, faces.size());
    } else {
        KxthreadPOOL pool(true);
        for (size_t from = 0; from < faces.size(); from += kRun)
            pool.Submit([&orient, from, to = std::min(faces.size(), from + kRun)] { orient(from, to); });
        pool.WaitAll();
    }
    for (const std::exception_ptr& e : errors)
        if (e)
            std::rethrow_exception(e);
}

// Fits each face's surface to its outer loop: extended a little where the loop passes it, the
// loop clipped where it cannot be, cut down where the loop stays well inside. A fit reads and
// changes only its face, its loops and its surface, so faces on different surfaces are spread
// over the pool from `parallelFrom` faces on (faces that share a surface in one item, in walk
// order); the result is the same either way. The faces report `amount` in all, each its share
// as it is done. The first exception (in walk order) is passed on once every face is done.
void FitSurfacesToLoops(KxdbBODY& body, Kxtolerances& tol, size_t parallelFrom, KxprogSINK& progress,
                        double amount)
{
    std::vector<KxdbFACE*> faces;
    for (KxdbFACE* f : KxBodyFaces(body))
        faces.push_back(f);
    if (faces.empty()) {
        progress.AddProgress(amount);
        return;
    }
    const double share = amount / static_cast<double>(faces.size());
    std::vector<std::exception_ptr> errors(faces.size());
    const auto fit = [&faces, &errors](size_t k, Kxtolerances& t) {
        KxdbFACE* f = faces[k];
        try {
            KxdbLOOP* first = f->bad ? nullptr : f->FirstLoop();
            if (!first)
                return;
            bool slack[4] = {false, false, false, false};
            if (!KxFitPscsToSrf(*first, slack, t))
                f->bad = 1;
            else
                KxShrinkSrfToLoops(*f, slack);
        } catch (...) {
            errors[k] = std::current_exception();
        }
    };
    if (faces.size() < std::max<size_t>(parallelFrom, 2)) {
        for (size_t k = 0; k < faces.size(); ++k) {
            fit(k, tol);
            progress.AddProgress(share);
        }
    } else {
        // Faces grouped by surface, each group in walk order.
        std::vector<std::vector<size_t>> groups;
        std::unordered_map<const KxgeomBSPLsrf*, size_t> groupOf;
        for (size_t k = 0; k < faces.size(); ++k) {
            const KxgeomBSPLsrf* srf = faces[k]->GetSurface();
            const auto [it, fresh] = groupOf.try_emplace(srf, groups.size());
            if (fresh || !srf)
                groups.emplace_back();
            groups[srf ? it->second : groups.size() - 1].push_back(k);
        }
        KxthreadPOOL pool(true);
        for (const std::vector<size_t>& group : groups)
            pool.Submit([&fit, &group, &pool, &progress, &tol, share] {
                Kxtolerances own = tol;
                for (size_t k : group) {
                    fit(k, own);
                    auto lock = pool.Locked();
                    progress.AddProgress(share);
                }
            });
        pool.WaitAll();
    }
    for (const std::exception_ptr& e : errors)
        if (e)
            std::rethrow_exception(e);
}

// The edge's curve starts on a collapsed side of the surface of one of its uses.
bool EdgeAtPoleP(const KxdbEDGE& e, Kxtolerances& tol)
{
    double P[3];
    e.Crv()->StartPt(P);
    for (const KxdbEDGEuse* eu : e.Uses()) {
        const KxgeomBSPLsrf* srf = eu->GetSurface();
        if (!srf)
            continue;
        KxtolSIZEscope size(tol, srf->CtlptBoxSize());
        double param = 0.0;
        if (srf->PtOnCollapsedSide(P, param, tol.AbsTol(), tol) != -1)
            return true;
    }
    return false;
}

// Edges whose curves are points, or shorter than d, or closed, short and at a pole.
void CollapseDegenerateEdges(KxdbBODY& body, double modelSize, Kxtolerances& tol)
{
    double d = 0.0;
    {
        KxtolSIZEscope size(tol, modelSize);
        d = std::max(tol.ComputationalAccuracy, modelSize) * tol.MsSamePointTolerance * 0.01;
    }
    std::vector<KxrPTR<KxdbEDGE>> found;
    KxtopoWALK walk(body);
    while (KxdbEDGE* e = walk.NextEdge()) {
        const KxgeomBSPLcrv* c = e->Crv();
        if (!c)
            continue;
        const bool closed = e->StartVtx() == e->EndVtx();
        if (c->form == KxgeomBSPLcrv::FORM_POINT || c->CurveDegenertedP(d) ||
            (closed && 1e-5 > d && c->CurveDegenertedP(1e-5) && EdgeAtPoleP(*e, tol)))
            found.emplace_back(e);
    }
    for (const auto& e : found)
        KxCollapseEdge(*e);
}

// The last use of the loop ends at another vertex than the one its first use starts at.
bool WrapJointOpenP(const KxdbLOOP& loop)
{
    const std::vector<KxdbEDGEuse*> uses = KxLoopUses(loop);
    return uses.size() > 1 && uses.back()->EndVtx() != uses.front()->StartVtx();
}

// A face that cannot be bounded is left out of every mesh, drawing and output made from facets: an
// item left out of the file's check list, and with a report stream an error line naming it.
void ReportFailedFace(KxmsgSTREAM* report, const KxdbFACE& face)
{
    std::u16string what(KxLoadString(62502));
    while (!what.empty() && (what.back() == u':' || what.back() == u' '))
        what.pop_back();
    KxNoteLeftOut(KxSourcePlace(&face), std::move(what));
    if (!report)
        return;
    report->PutErrorTag().PutText(KxLoadString(62502)).PutText(u" ").PutEntity(&face).EndLine();
    KxPutSourceInfo(*report, &face);
}

// A face left without loops (a boundary that only ran out along a seam and back bounds nothing)
// leaves its shell: the loss is a warning naming the face, whether or not repair notes are wanted.
void ReportEmptiedFace(KxmsgSTREAM* report, const KxdbFACE& face)
{
    KxmsgSTREAM& out = report ? *report : KxGetMsgStream();
    constexpr std::u16string_view why =
        u"removed from its shell: no boundary is left once runs out along a seam and back are dropped";
    KxNoteCheck(KxSourcePlace(&face), std::u16string(why));
    out.PutWarningTag().PutEntity(&face).PutText(u" ").PutText(why).EndLine();
    KxPutSourceInfo(out, &face);
}

// Whether one of the face's loops encloses an area in space (the length of its vector area, from
// points along its edges, is more than a ten-thousandth of its length squared, and more than the
// model's area tolerance): a face without area on its surface inside such a loop has lost its
// surface, not a sliver between edges a hair apart. A loop whose whole area lies within the
// tolerance is a sliver however round it is: its face is rightly without area.
bool LoopEnclosesAreaP(const KxdbFACE& face)
{
    const double least = KxModelAreaTol(KxGetModelHolder().modelSize);
    for (KxdbLOOP* loop : KxFaceLoops(face)) {
        const KxbdryLOOPS one = KxBdryOfLoops({loop});
        KxLoopsEdgeSampler sampler(8, one);
        std::vector<double> pts;
        double p[3];
        while (sampler.Next(p))
            pts.insert(pts.end(), p, p + 3);
        const size_t n = pts.size() / 3;
        if (n < 3)
            continue;
        double area[3] = {0.0, 0.0, 0.0}, length = 0.0;
        for (size_t i = 0; i < n; ++i) {
            const double* a = &pts[3 * i];
            const double* b = &pts[3 * ((i + 1) % n)];
            double u[3], v[3], c[3];
            KxSubVectors(u, a, &pts[0], 3);
            KxSubVectors(v, b, &pts[0], 3);
            KxCrossProduct(c, u, v);
            KxAddScaled(area, 0.5, c, 3);
            length += std::sqrt(KxSqrDistance(a, b, 3));
        }
        const double enclosed = std::sqrt(KxDotProduct(area, area, 3));
        if (enclosed > 1e-4 * length * length && enclosed > least)
            return true;
    }
    return false;
}

// A face whose loops enclose no area on its surface though one encloses an area in space (a
// surface built short of its boundary) is meshed to nothing: the loss is a warning naming the
// face, whether or not repair notes are wanted.
void ReportFaceWithoutArea(KxmsgSTREAM* report, const KxdbFACE& face)
{
    KxmsgSTREAM& out = report ? *report : KxGetMsgStream();
    constexpr std::u16string_view why =
        u"has no area on its surface inside a boundary that encloses one: it will not be meshed";
    KxNoteLeftOut(KxSourcePlace(&face), std::u16string(why));
    out.PutWarningTag().PutEntity(&face).PutText(u" ").PutText(why).EndLine();
    KxPutSourceInfo(out, &face);
}

// Surfaces of faces that came without pcurves get parameter ranges in proportion to their control
// rows. The preparation takes one parameter tolerance from a surface's larger range: a surface whose
// parameters run at very different speeds (an analytic surface in radians round its axis and in
// millimetres along it) would have the ends of its short range snapped to by a tolerance made for
// the long one, so that an edge lying a little inside such an end gets its pcurve on it.
void ReparamSurfacesWithoutPcurves(KxdbBODY& body)
{
    for (KxdbFACE* f : KxBodyFaces(body))
        if (KxgeomBSPLsrf* srf = f->GetSurface(); srf && !f->AnyPcurvesP())
            KxScaleSrfParams(*srf, nullptr);
}

// Walks until one removes nothing: seam spikes go, faces left without loops leave their shells and
// shells without faces leave the body. False when the body is left without a shell.
bool DropEmptiedFacesAndShells(KxdbBODY& body, Kxtolerances& tol, KxmsgSTREAM* report)
{
    for (bool removed = true; removed;) {
        removed = false;
        for (KxdbFACE* f : KxBodyFaces(body)) {
            if (f->bad)
                continue;
            KxDropFaceSeamSpikes(*f, tol);
            KxdbSHELL* shell = f->GetShell();
            if (!f->Loops().EmptyP() || !shell)
                continue;
            KxrPTR<KxdbFACE> keep(f);
            ReportEmptiedFace(report, *f);
            shell->RemoveFace(f);
            removed = true;
            if (shell->kind == KxdbSHELL::kClosed) {
                shell->kind = KxdbSHELL::kOpen;
                body.kind = KxdbBODY::kOpen;
            }
        }
        std::vector<KxdbSHELL*> empty;
        KxpLiter<KxdbSHELL*, KxrefLIST<KxdbSHELL*>> sit(body.Shells());
        while (KxdbSHELL* s = sit.NextItem())
            if (s->Faces().EmptyP())
                empty.push_back(s);
        for (KxdbSHELL* s : empty)
            body.RemoveShell(s);
        if (body.Shells().EmptyP())
            return false;
    }
    return true;
}

} // namespace

double KxSeamParam(const KxbsplKNOTS& knots, int attempt)
{
    static constexpr double kFraction[4] = {0.4, 0.6, 0.18, 0.85};
    const int a = std::clamp(attempt, 0, 3);
    const double t0 = knots.RangeStart(), t1 = knots.RangeEnd();
    const double w = kFraction[a];
    double t = (1.0 - w) * t0 + w * t1;
    const double margin = (t1 - t0) * (a == 0 ? 0.08 : 0.05);
    // The knot span [k, k2] holding t.
    double k = t0, k2 = t1;
    for (int i = knots.degree; i <= knots.n; ++i) {
        if (knots.knots[i] <= t && t < knots.knots[i + 1]) {
            k = knots.knots[i];
            k2 = knots.knots[i + 1];
            break;
        }
    }
    const bool nearLow = t - k <= margin && k > t0;
    const bool nearHigh = k2 - t <= margin && k2 < t1;
    if (nearLow && (!nearHigh || t - k <= k2 - t))
        t = k;
    else if (nearHigh)
        t = k2;
    return t;
}

bool KxClosedNetP(const KxgeomBSPLsrf& srf, int dir, double sqTol)
{
    const int along = dir == 0 ? 0 : 1;
    const int rows = srf.Knots(1 - along).n + 1;
    const int last = srf.Knots(along).n;
    for (int r = 0; r < rows; ++r) {
        double a[3], b[3];
        if (along == 0) {
            srf.GetCtlpt(0, r, a);
            srf.GetCtlpt(last, r, b);
        } else {
            srf.GetCtlpt(r, 0, a);
            srf.GetCtlpt(r, last, b);
        }
        const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
        if (dx * dx + dy * dy + dz * dz > sqTol)
            return false;
    }
    return true;
}

void KxOrientEdgeCurve(KxdbEDGE& e, const Kxtolerances& tol)
{
    KxgeomBSPLcrv* c = e.Crv();
    if (!c || !e.StartVtx() || !e.EndVtx() || e.StartVtx() == e.EndVtx())
        return;
    const double eps = tol.ComputationalAccuracy * tol.ComputationalAccuracy;
    double s[3], t[3];
    c->StartPt(s);
    c->EndPt(t);
    if (c->Dim() == 2)
        s[2] = t[2] = 0.0;
    const double* A = e.StartVtx()->Point();
    const double* B = e.EndVtx()->Point();
    auto d2 = [](const double* p, const double* q) {
        return (p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]);
    };
    const double sA = d2(s, A), tB = d2(t, B), sB = d2(s, B), tA = d2(t, A);
    if (sA < eps || tB < eps)
        return;
    if (sB < eps || tA < eps || std::min(sB, tA) < std::min(sA, tB))
        c->Reverse();
}

bool KxScaleSrfParams(KxgeomBSPLsrf& srf, double* map)
{
    if (srf.Knots(0).degree == 1 && srf.Knots(1).degree == 1)
        return false;
    double scale[2] = {1.0, 1.0};
    srf.UVScaleFactors(scale[0], scale[1]);
    for (int k = 0; k < 2; ++k) {
        const auto ends = [&srf, k](double& first, double& last) {
            const KxbsplKNOTS& kn = srf.Knots(k);
            first = kn.knots[0];
            last = kn.knots[kn.n + kn.degree + 1];
        };
        double a0 = 0.0, a1 = 0.0, b0 = 0.0, b1 = 0.0;
        ends(a0, a1);
        srf.Reparam(k, 0.0, scale[k]);
        ends(b0, b1);
        if (map) {
            map[2 * k] = a1 > a0 ? (b1 - b0) / (a1 - a0) : 1.0;
            map[2 * k + 1] = b0 - a0 * map[2 * k];
        }
    }
    srf.ClearBreakpoints();
    srf.ClearCaches();
    return true;
}

int KxPrepareBodyLoops(KxdbBODY& body, int sourceTag, Kxtolerances& tol, const KxprepIMPORT& import)
{
    // Edge curves run from their start vertex.
    {
        KxtopoWALK walk(body);
        while (KxdbEDGE* e = walk.NextEdge())
            KxOrientEdgeCurve(*e, tol);
    }
    ReparamSurfacesWithoutPcurves(body);
    const KxgeomBOX box = body.GetBox(false, nullptr);
    const double modelSize = !box.EmptyP() ? box.MaxSide() : 0.0;
    if (!import.cleanInput) {
        CollapseDegenerateEdges(body, modelSize, tol);
        body.ClearCaches();
    }
    // Edge curves end exactly on their vertices.
    {
        KxtopoWALK walk(body);
        while (KxdbEDGE* e = walk.NextEdge()) {
            KxgeomBSPLcrv* c = e->Crv();
            if (!c || !e->StartVtx() || !e->EndVtx())
                continue;
            c->SetStartPt(e->StartVtx()->Point());
            c->SetEndPt(e->EndVtx()->Point());
        }
    }

    // Loop vertex chains.
    if (sourceTag != KxSourceAcis) {
        const double mergeDist =
            std::max(tol.ComputationalAccuracy, modelSize) * tol.MsSamePointTolerance * 10000.0;
        // Vertices this close are one point whoever wrote them.
        const double samePoint =
            std::max(tol.ComputationalAccuracy, modelSize) * tol.MsSamePointTolerance * 0.01;
        for (KxdbFACE* f : KxBodyFaces(body))
            for (KxdbLOOP* loop : KxFaceLoops(*f)) {
                if (import.producer == 1)
                    KxMergeLoopVertices(loop, mergeDist);
                if (KxLoopVertexChainOk(loop) == 0 && !WrapJointOpenP(*loop))
                    continue;
                // A chain broken only where two vertices of the file lie on one point holds
                // once they are one vertex.
                KxMergeLoopVertices(loop, samePoint);
                if (KxLoopVertexChainOk(loop) == 0)
                    loop->chainError = 0;
                else
                    f->bad = 1;
            }
    }

    // Pcurves, then closed loops, face by face.
    bool hadPcurves = false;
    for (KxdbFACE* f : KxBodyFaces(body))
        hadPcurves = hadPcurves || f->AnyPcurvesP();
    std::vector<KxdbFACE*> orient;
    std::vector<KxsplitFACE> newFaces;
    // A face that is done is marked: splitting an edge it shares with a later
    // face splits its pcurves with the edge instead of dropping them.
    // Held: collapsing an edge for one face can take a later one out of its shell.
    std::vector<KxrPTR<KxdbFACE>> faces;
    for (KxdbFACE* f : KxBodyFaces(body)) {
        faces.emplace_back(f);
        f->mark = 0;
    }
    // The merge phase of an import counts 100 a face: 5 here, 80 as each face's loops are done,
    // 5 for the orientation of the loops and 10 for fitting the surfaces.
    KxprogSINK& progress = KxGetProgSink();
    const double faceCount = static_cast<double>(faces.size());
    progress.AddProgress(5.0 * faceCount);
    // The first pcurves of the uses, made ahead on the pool; the closing below takes them up.
    KxpcurveAHEAD pcurves;
    for (const KxrPTR<KxdbFACE>& f : faces) {
        KxfaceSCOPE scope(tol, f->GetSurface());
        pcurves.AddFace(*f, tol);
    }
    {
        KxthreadPOOL pool(true);
        pcurves.Project(pool);
    }
    for (const KxrPTR<KxdbFACE>& held : faces) {
        KxdbFACE* f = held.get();
        progress.AddProgress(80.0);
        if (f->bad || !f->GetShell())
            continue;
        KxfaceSCOPE scope(tol, f->GetSurface());
        const std::vector<KxdbLOOP*> open = OpenLoops(*f, hadPcurves, pcurves, tol);
        if (open.empty()) {
            if (import.naturalLoops || !f->AddNaturalLoop(tol))
                orient.push_back(f);
            f->mark = 1;
            continue;
        }
        body.ClearCaches();
        bool removed = false;
        const size_t before = newFaces.size();
        // A rebuilt face left with loops that all run clockwise on a sphere or torus (its runs
        // along a seam and back dropped) is the rest of the surface: it gets the natural boundary,
        // as a face that closed at once does, instead of being turned round into what its loops
        // enclose.
        if (!RebuildFaceLoops(*f, open, newFaces, sourceTag, tol, removed))
            f->bad = 1;
        else if (!removed && (import.naturalLoops || newFaces.size() != before || !f->AddNaturalLoop(tol)))
            orient.push_back(f);
        if (removed)
            continue;
        f->mark = 1;
        for (size_t i = before; i < newFaces.size(); ++i)
            newFaces[i].face->mark = 1;
    }
    for (const KxrPTR<KxdbFACE>& f : faces)
        f->mark = 0;
    for (const KxsplitFACE& s : newFaces)
        s.face->mark = 0;
    OrientFaceLoops(orient, import.parallelFaces);
    progress.AddProgress(5.0 * faceCount);
    // Faces split off a face join its shell.
    for (auto it = newFaces.rbegin(); it != newFaces.rend(); ++it)
        if (KxdbSHELL* shell = it->parent->GetShell())
            shell->AddFace(it->face.get(), false);

    // Seam spikes go; faces left without loops leave their shells, shells
    // without faces leave the body, until a walk removes nothing.
    if (!import.cleanInput) {
        if (!DropEmptiedFacesAndShells(body, tol, import.report))
            return 4;
        FitSurfacesToLoops(body, tol, import.parallelFaces, progress, 10.0 * faceCount);
    } else {
        progress.AddProgress(10.0 * faceCount);
    }

    // A face still short of a pcurve cannot be bounded.
    for (KxdbFACE* f : KxBodyFaces(body)) {
        if (!f->bad)
            for (KxdbLOOP* loop : KxFaceLoops(*f))
                for (KxdbEDGEuse* eu : KxLoopUses(*loop))
                    if (!eu->DegenerateP() && !eu->HasPcurvesP())
                        f->bad = 1;
        if (!f->bad) {
            if (f->tiny && LoopEnclosesAreaP(*f))
                ReportFaceWithoutArea(import.report, *f);
            continue;
        }
        ReportFailedFace(import.report, *f);
        for (KxdbLOOP* loop : KxFaceLoops(*f))
            loop->FreePcurves();
    }
    body.ClearCaches();
    return 0;
}

int KxPrepareImportedBody(KxdbBODY& body, int sourceTag, Kxtolerances& tol, const KxprepIMPORT& import)
{
    return KxPrepareBodyLoops(body, sourceTag, tol, import);
}
