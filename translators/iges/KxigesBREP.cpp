// B-rep solids (type 186) and shells (type 514) into bodies: faces (510), loops (508), edge
// lists (504) and vertex lists (502). The first two uses of an IGES edge share one model edge;
// vertices are shared through their vertex list.
#include "translators/iges/KxigesBREP.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "geometry/KxbdryLOOPS.h"
#include "geometry/KxbdrySRF.h"
#include "app/KxpendingNAMES.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxanalyFORMS.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxframeREC.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxvecMATH.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxsourceSYSTEM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "translators/iges/KxigesMODEL.h"
#include "translators/iges/KxigesENT.h"
#include "translators/iges/KxigesSTRINGS.h"
#include "translators/iges/KxigesIMPORT.h"
#include "import/KximportFACE.h"
#include "import/KxprepBODY.h"
#include "geometry/KxpscRANGE.h"
#include "translators/iges/KxigesPCRVmap.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/KxbdryVIEW.h"
#include "resources/KxstringTABLE.h"
#include "model/KxtopoWALK.h"
#include "stitch/Kxstitcher.h"

struct KxigesBREPstate {
    std::unordered_map<const KxigesAent*, std::vector<KxrPTR<KxdbVERTEX>>> vertices;
    std::map<std::pair<const KxigesAent*, int>, KxrPTR<KxdbEDGEuse>> waiting;
    double largestGap = 0.0;
    // The faces that no shell holds, in sheets (faces joined through shared edge lists), found
    // when the first of them is converted.
    bool sheetsFound = false;
    std::vector<std::vector<KxigesFACE*>> sheets;
    std::unordered_map<const KxigesAent*, size_t> sheetOf;
};

namespace
{
// Per-call: the state of the B-rep conversion in progress on this thread, set and restored by
// KxigesBREPscope around one import.
thread_local KxigesBREPstate* gState = nullptr;

constexpr int kCatiaV5 = 3;
constexpr int kXPlus = 10;
constexpr int kMegaCad = 16;
constexpr double kSamePointSq = 1e-12;
constexpr double kPlaceholderCoord = 1e-12;
// A pcurve of the file is taken when its surface points keep within this share of the surface's
// size of the edge curve (or of the feet of an edge curve that keeps off the surface by no more
// than the second share), and the pcurves of a loop when they meet within this share of the
// surface's parameter ranges.
constexpr double kGivenPcurveTol = 1e-5;
constexpr double kGivenPcurveOff = 1e-3;
constexpr double kGivenPcurveMeet = 1e-4;

bool CatiaP()
{
    return KxSourceSystem().code == kCatiaV5;
}

// A vertex list of CATIA V5 with more than one vertex, all at the origin: its vertices stand for
// nothing.
bool PlaceholderP(const KxigesVERTEXlst& list)
{
    if (list.vertices.size() <= 3)
        return false;
    for (const double c : list.vertices)
        if (!(c > -kPlaceholderCoord && c < kPlaceholderCoord))
            return false;
    return true;
}

double Dist2(const double* a, const double* b)
{
    return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
}

// The model objects made while one shell is converted.
struct KxigesSHELLwork {
    KxdbMODEL& model;
    std::vector<KxdbVERTEX*> vertices; // CATIA V5: every vertex of the shell, found by position
};

// A use of a loop of the file and the model use made for it.
struct KxigesUSEmade {
    const KxigesLOOP::Edge* use = nullptr;
    KxrPTR<KxdbEDGEuse> eu;
};

KxdbVERTEX* VertexToDb(KxigesAent* listEnt, int index, KxigesSHELLwork& work)
{
    if (!gState || !listEnt || listEnt->type != 502 || !listEnt->readOk)
        return nullptr;
    auto& list = static_cast<KxigesVERTEXlst&>(*listEnt);
    const int64_t count = static_cast<int64_t>(list.vertices.size() / 3);
    if (index < 0 || index >= count)
        return nullptr;
    auto& made = gState->vertices[listEnt];
    if (made.empty())
        made.resize(static_cast<size_t>(count));
    if (made[static_cast<size_t>(index)])
        return made[static_cast<size_t>(index)].get();
    const double* p = &list.vertices[static_cast<size_t>(index) * 3];
    const bool catia = CatiaP();
    if (catia)
        for (KxdbVERTEX* v : work.vertices)
            if (Dist2(v->Point(), p) < kSamePointSq)
                return v;
    KxrPTR<KxdbVERTEX> v(new KxdbVERTEX(p, work.model.NameTable()));
    made[static_cast<size_t>(index)] = v;
    if (catia)
        work.vertices.push_back(v.get());
    return v.get();
}

KxrPTR<KxdbEDGE> EdgeToDb(const KxigesEDGElst::Edge& rec, KxigesSHELLwork& work, bool single)
{
    KxdbVERTEX* start = nullptr;
    KxdbVERTEX* end = nullptr;
    const bool noVertices = CatiaP() && ((rec.startList && rec.startList->type == 502 &&
                                          PlaceholderP(static_cast<KxigesVERTEXlst&>(*rec.startList))) ||
                                         (rec.endList && rec.endList->type == 502 &&
                                          PlaceholderP(static_cast<KxigesVERTEXlst&>(*rec.endList))));
    if (!noVertices) {
        start = VertexToDb(rec.startList, rec.startIndex - 1, work);
        end = VertexToDb(rec.endList, rec.endIndex - 1, work);
        if (!start || !end)
            return {};
    }
    KxrPTR<KxgeomBSPLcrv> crv;
    if (rec.curve && rec.curve->CrvP()) {
        crv = static_cast<KxigesAcrv*>(rec.curve)->GetBsplCrv(false, true, nullptr, single);
        if (crv) {
            crv = KxMakeRef<KxgeomBSPLcrv>(*crv);
            if (crv->Dim() == 2)
                crv->To3D();
        }
    } else if (rec.curve && rec.curve->type == 116 && start && end &&
               Dist2(start->Point(), end->Point()) > 0.0) {
        crv = KxBsplLineSeg(start->Point(), end->Point(), 1, 3);
    }
    if (!crv)
        return {};
    KxrPTR<KxdbEDGE> edge(new KxdbEDGE(start, end, crv.get(), work.model.NameTable()));
    // The curve runs from the start vertex before the loop's pcurves are set against it.
    KxOrientEdgeCurve(*edge, KxGetTolerances());
    return edge;
}

KxdbEDGEuse* EdgeUseToDb(const KxigesLOOP::Edge& use, KxdbLOOP& loop, KxigesSHELLwork& work, bool single)
{
    if (!gState || !use.list || use.list->type != 504 || !use.list->readOk)
        return nullptr;
    auto& list = static_cast<KxigesEDGElst&>(*use.list);
    const int index = use.index - 1;
    if (index < 0 || index >= static_cast<int>(list.edges.size()))
        return nullptr;
    const auto key = std::make_pair(static_cast<const KxigesAent*>(use.list), index);
    const auto it = gState->waiting.find(key);
    KxdbEDGEuse* partner = nullptr;
    KxrPTR<KxdbEDGE> edge;
    if (it != gState->waiting.end() && !it->second->GetPartner() && it->second->GetLoop() &&
        it->second->GetEdge()) {
        partner = it->second.get();
        edge.reset(partner->GetEdge());
    } else {
        if (it != gState->waiting.end())
            gState->waiting.erase(it);
        edge = EdgeToDb(list.edges[static_cast<size_t>(index)], work, single);
        if (!edge)
            return nullptr;
    }
    KxrPTR<KxdbEDGEuse> made(
        new KxdbEDGEuse(edge.get(), &loop, partner, use.orientation, work.model.NameTable()));
    if (!partner)
        gState->waiting[key] = made;
    return made.get();
}

// CATIA V5: a loop whose uses lack vertices is chained again from its edge curves.
void RebuildLoop(KxigesLOOP& igesLoop, KxrPTR<KxdbLOOP>& loop, KxigesSHELLwork& work)
{
    bool complete = true;
    std::vector<KxrPTR<KxgeomBSPLcrv>> curves;
    KxpLiter<KxdbEDGEuse*, KxeuRING> it(loop->Ring());
    while (KxdbEDGEuse* eu = it.NextItem()) {
        if (!eu->StartVtx() || !eu->EndVtx())
            complete = false;
        if (KxdbEDGE* e = eu->GetEdge(); e && e->Crv()) {
            auto c = KxMakeRef<KxgeomBSPLcrv>(*e->Crv());
            if (eu->Sense() == 1)
                c->Reverse();
            curves.push_back(std::move(c));
        }
    }
    if (complete)
        return;
    double gap = 0.0;
    KxrPTR<KxdbLOOP> rebuilt = KxLoopFromCrvs(std::move(curves), nullptr, nullptr, work.model.NameTable(),
                                              gap, KxGetTolerances(), nullptr, false);
    if (gState) {
        gState->largestGap = std::max(gState->largestGap, gap);
        for (const KxigesLOOP::Edge& use : igesLoop.edges)
            if (use.kind == 0)
                gState->waiting.erase(
                    std::make_pair(static_cast<const KxigesAent*>(use.list), use.index - 1));
    }
    if (rebuilt)
        loop = std::move(rebuilt);
}

// made receives each use of the file's loop with the model use made for it.
KxrPTR<KxdbLOOP> LoopToDb(KxigesAent* ent, KxigesSHELLwork& work, std::vector<KxigesUSEmade>& made)
{
    if (!ent || ent->type != 508 || !ent->readOk)
        return {};
    auto& igesLoop = static_cast<KxigesLOOP&>(*ent);
    const std::u16string name = igesLoop.WideName();
    KxrPTR<KxdbLOOP> loop(new KxdbLOOP(work.model.NameTable(), name.empty() ? nullptr : name.c_str()));
    const bool single = igesLoop.edges.size() == 1;
    for (const KxigesLOOP::Edge& use : igesLoop.edges) {
        if (use.kind == 1)
            continue;
        KxdbEDGEuse* eu = EdgeUseToDb(use, *loop, work, single);
        if (!eu)
            return {};
        made.push_back({&use, KxrPTR<KxdbEDGEuse>(eu)});
    }
    if (loop->EuCount() == 0)
        return {};
    if (CatiaP())
        RebuildLoop(igesLoop, loop, work);
    return loop;
}

// The pcurves a use of the file's loop gives, as a chain in the parameters of the face's surface
// that runs with the use over its edge curve's parameters (the model's pcurves run so): false
// unless every piece maps into the surface's parameters and keeps within tolerance of the edge
// curve all along, from the use's start to its end; dev receives the largest distance found.
bool GivenChain(const KxigesLOOP::Edge& use, const KxdbEDGEuse& eu, KxigesAsrf& surface,
                const KxgeomBSPLsrf& srf, double size, KxigesCRVpieces& chain, double& dev)
{
    const double tolerance = kGivenPcurveTol * size;
    const KxdbEDGE* e = eu.GetEdge();
    const KxgeomBSPLcrv* crv = e ? e->Crv() : nullptr;
    if (use.paramCurves.empty() || !crv || eu.DegenerateP())
        return false;
    for (const KxigesLOOP::ParamCurve& pc : use.paramCurves)
        if (!pc.curve || !KxIgesMapPcurve(*pc.curve, surface, srf, chain))
            return false;
    // The pieces follow one another in the file's parameters; the chain takes the edge curve's,
    // in proportion.
    double total = 0.0;
    for (const KxrPTR<KxgeomBSPLcrv>& p : chain) {
        if (!p || !(p->RangeEnd() > p->RangeStart()))
            return false;
        total += p->RangeEnd() - p->RangeStart();
    }
    const double a = crv->RangeStart(), b = crv->RangeEnd();
    if (!(total > 0.0) || !std::isfinite(total) || !(b > a))
        return false;
    double at = a, sum = 0.0;
    for (const KxrPTR<KxgeomBSPLcrv>& p : chain) {
        sum += p->RangeEnd() - p->RangeStart();
        const double next = &p == &chain.back() ? b : a + (b - a) * sum / total;
        p->Reparam(at, next);
        p->ClearBreakpoints();
        if (std::fabs(p->RangeStart() - at) > 1e-12 * (b - a) ||
            std::fabs(p->RangeEnd() - next) > 1e-12 * (b - a))
            return false;
        at = next;
    }
    if (!KxPscInRangeP(chain, srf))
        return false;
    // A use against its edge runs the curve backwards.
    const bool against = eu.Sense() == 1;
    dev = 0.0;
    for (const KxrPTR<KxgeomBSPLcrv>& p : chain) {
        // Two samples a span at least.
        const int steps = std::clamp(p->N(), 8, 64);
        for (int k = 0; k <= steps; ++k) {
            const double t = p->RangeStart() + (p->RangeEnd() - p->RangeStart()) * k / steps;
            double uv[3], on[9], q[3];
            if (p->EvalDerivs(t, 0, uv, false, false) != 0 ||
                srf.EvalDerivsUV(uv, 1, on, nullptr, false) != 0 ||
                crv->EvalDerivs(against ? a + b - t : t, 0, q, false, false) != 0)
                return false;
            // The edge curve may keep off the surface by the file's tolerance: the pcurve's point
            // must then be the curve point's foot on the surface, the curve point standing off
            // it along the surface's normal (no more than a thousandth of the surface's size)
            // with no more than the tolerance along the surface.
            const double w[3] = {q[0] - on[0], q[1] - on[1], q[2] - on[2]};
            const double off = std::sqrt(KxDotProduct(w, w, 3));
            double d = off;
            if (off > tolerance) {
                if (off > kGivenPcurveOff * size)
                    return false;
                const double* su = on + 3;
                const double* sv = on + 6;
                const double g00 = KxDotProduct(su, su, 3), g01 = KxDotProduct(su, sv, 3),
                             g11 = KxDotProduct(sv, sv, 3);
                const double r0 = KxDotProduct(su, w, 3), r1 = KxDotProduct(sv, w, 3);
                const double det = g00 * g11 - g01 * g01;
                if (!(det > 1e-12 * g00 * g11))
                    return false;
                const double du = (r0 * g11 - r1 * g01) / det, dv = (r1 * g00 - r0 * g01) / det;
                double along[3];
                for (int c = 0; c < 3; ++c)
                    along[c] = du * su[c] + dv * sv[c];
                d = std::sqrt(KxDotProduct(along, along, 3));
            }
            dev = std::max(dev, d);
            if (!(dev <= tolerance))
                return false;
        }
    }
    return true;
}

// The pcurves the file's loops give for the uses of a face, set on the uses where they fit (see
// GivenChain); a loop whose pcurves do not meet where its uses meet keeps none of them. The
// preparation projects the edge curves of the uses left without. A face that keeps some has its
// surface's parameters scaled now, as the preparation scales those of faces without pcurves.
void GivenPcurves(KxigesAsrf& surface, KxgeomBSPLsrf& srf, const std::vector<KxrPTR<KxdbLOOP>>& loops,
                  const std::vector<KxigesUSEmade>& uses)
{
    const double size = std::max(srf.CtlptBoxSize(), KxGetTolerances().ComputationalAccuracy);
    std::unordered_map<const KxdbEDGEuse*, std::pair<KxigesCRVpieces, double>> given;
    for (const KxigesUSEmade& m : uses) {
        KxigesCRVpieces chain;
        double dev = 0.0;
        if (m.use && m.eu && GivenChain(*m.use, *m.eu, surface, srf, size, chain, dev))
            given.emplace(m.eu.get(), std::make_pair(std::move(chain), dev));
    }
    if (given.empty())
        return;
    double gap[2];
    for (int k = 0; k < 2; ++k)
        gap[k] = kGivenPcurveMeet * (srf.RangeEnd(k) - srf.RangeStart(k));
    std::vector<std::pair<KxdbEDGEuse*, std::pair<KxigesCRVpieces, double>*>> kept;
    for (const KxrPTR<KxdbLOOP>& loop : loops) {
        const std::vector<KxdbEDGEuse*> ring = KxLoopUses(*loop);
        bool meet = true;
        for (size_t i = 0; i < ring.size() && meet; ++i) {
            const auto a = given.find(ring[i]), b = given.find(ring[(i + 1) % ring.size()]);
            if (a == given.end() || b == given.end())
                continue;
            double end[3], start[3];
            a->second.first.back()->EndPt(end);
            b->second.first.front()->StartPt(start);
            meet = std::fabs(end[0] - start[0]) <= gap[0] && std::fabs(end[1] - start[1]) <= gap[1];
        }
        if (meet)
            for (KxdbEDGEuse* eu : ring)
                if (const auto at = given.find(eu); at != given.end())
                    kept.emplace_back(eu, &at->second);
    }
    if (kept.empty())
        return;
    double map[4] = {1.0, 0.0, 1.0, 0.0};
    const bool scaled = KxScaleSrfParams(srf, map);
    for (auto& [eu, chain] : kept) {
        KxpcurveLIST list;
        for (const KxrPTR<KxgeomBSPLcrv>& p : chain->first) {
            if (scaled)
                p->AffineMap2D(map[0], map[2], map[1], map[3]);
            list.Append(p.get());
        }
        eu->AdoptPcurves(list, chain->second);
    }
}

// The analytic surfaces 190-198 have no extent of their own: a face on one gets the bounded
// B-spline form that its loops need from the import layer's builder. The frame is taken through
// the surface's matrix into the loops' space; form: the analytic form the surface was made of.
KxrPTR<KxgeomBSPLsrf> AnalyticSrfForLoops(const KxigesANALYTICsrf& a,
                                          const std::vector<KxrPTR<KxdbLOOP>>& loops, KximportANALYTIC& form)
{
    if (!a.readOk || !a.location || a.location->type != 116)
        return {};
    const int type = a.FileType();
    const auto direction = [](const KxigesAent* e, double* out) {
        if (!e || e->type != 123)
            return false;
        const double* d = static_cast<const KxigesDIRECTION*>(e)->d;
        const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (!(len > 0) || !std::isfinite(len))
            return false;
        for (int k = 0; k < 3; ++k)
            out[k] = d[k] / len;
        return true;
    };
    double origin[3];
    std::copy_n(static_cast<const KxigesPOINT*>(a.location)->p, 3, origin);
    double z[3] = {1, 0, 0};
    if (!direction(a.axis, z) && type != 196)
        return {};
    double x[3];
    const bool haveRef = direction(a.refDir, x);
    KxviewMATRIX xf;
    if (KxIgesXformMatrix(a, xf)) {
        xf.XformPt(origin);
        if (xf.XformUnitVec(z, 3) != 0 || (haveRef && xf.XformUnitVec(x, 3) != 0))
            return {};
    }
    form = KximportANALYTIC{};
    KxframeREC& frame = form.frame;
    if (haveRef) {
        KxFrameFromAxes(frame, origin, z, x);
        if (KxFrameOrthonormalize(frame) != 0 && KxFrameFromOriginZ(frame, origin, z) != 0)
            return {};
    } else if (KxFrameFromOriginZ(frame, origin, z) != 0) {
        return {};
    }
    form.radius = a.radius;
    switch (type) {
    case 190:
        form.kind = KximportANALYTIC::kPlane;
        break;
    case 192:
        form.kind = KximportANALYTIC::kCylinder;
        break;
    case 194:
        form.kind = KximportANALYTIC::kCone;
        form.halfAngle = a.angle;
        break;
    case 196:
        form.kind = KximportANALYTIC::kSphere;
        break;
    case 198:
        // A major radius below the minor one is a spindle torus, which the builder also makes.
        if (!(a.minorRadius > 0.0))
            return {};
        if (!(a.radius > 0.0) && a.ctx)
            a.ctx->Warning(KxLoadString(igesstr::kStrZeroRadius), a);
        form.kind = KximportANALYTIC::kTorus;
        form.minorRadius = a.minorRadius;
        break;
    default:
        return {};
    }
    const std::vector<KxdbLOOP*> raw = KxLoopPtrs(loops);
    try {
        KxrPTR<KxgeomBSPLsrf> srf =
            KxImportAnalyticSrf(form, KxBdryOfLoops(raw), KxgeomBOX(3), KxGetTolerances());
        return srf && srf->ValidP() ? srf : KxrPTR<KxgeomBSPLsrf>{};
    } catch (const std::exception&) { // refused by the validity check
        return {};
    }
}

// The B-spline surface of a face on the IGES surface: sized to the face's loops for surfaces of
// revolution and the analytic surfaces, and for offsets of them the offset of the base so sized;
// any other surface's own form. A full turn about an axis gets its seam where the loops need it.
KxrPTR<KxgeomBSPLsrf> FaceSrf(KxigesAsrf& s, const std::vector<KxrPTR<KxdbLOOP>>& loops, int depth)
{
    KxrPTR<KxgeomBSPLsrf> srf;
    KximportANALYTIC form;
    KxframeREC axis;
    KximportSEAMsurface known;
    if (!s.AnalyticBaseP()) {
        if (KxrPTR<KxgeomBSPLsrf> own = s.GetBsplSrf())
            srf = KxMakeRef<KxgeomBSPLsrf>(*own);
    } else if (s.type == 140) {
        auto& offset = static_cast<KxigesOFFSETsurface&>(s);
        if (!offset.readOk || !offset.base || !offset.base->SrfP() || depth >= kIgesMaxNesting ||
            !std::isfinite(offset.distance))
            return {};
        KxrPTR<KxgeomBSPLsrf> base = FaceSrf(static_cast<KxigesAsrf&>(*offset.base), loops, depth + 1);
        if (!base)
            return {};
        try {
            srf = base->OffsetSrf(offset.distance, KxGetTolerances(), KxigesOFFSETparamSCOPE::Measure());
            KxviewMATRIX xf;
            if (srf && KxIgesXformMatrix(offset, xf))
                srf->Transform(xf);
        } catch (const std::exception&) { // refused by the validity check
            return {};
        }
        return srf && srf->ValidP() ? srf : KxrPTR<KxgeomBSPLsrf>{};
    } else if (s.type == 120) {
        auto& revolution = static_cast<KxigesSURFACEofREVOLUTION&>(s);
        const std::vector<KxdbLOOP*> raw = KxLoopPtrs(loops);
        srf = revolution.BsplSrfForBdry(KxBdryOfLoops(raw));
        if (revolution.ModelAxisFrame(axis))
            known.revolutionAxis = &axis;
    } else if (const auto* analytic = dynamic_cast<const KxigesANALYTICsrf*>(&s)) {
        srf = AnalyticSrfForLoops(*analytic, loops, form);
        known.form = &form;
    }
    if (srf) {
        const std::vector<KxdbLOOP*> raw = KxLoopPtrs(loops);
        KxImportPlaceFaceSeam(*srf, KxImportSeamOfLoops(raw), KxBdryOfLoops(raw), known, KxGetTolerances());
    }
    return srf;
}

// count: the face is counted as converted in the processing summary.
KxrPTR<KxdbFACE> FaceToDb(KxigesAent* ent, KxigesSHELLwork& work, bool count = true)
{
    if (!ent || ent->type != 510 || !ent->readOk)
        return {};
    auto& igesFace = static_cast<KxigesFACE&>(*ent);
    std::vector<KxrPTR<KxdbLOOP>> loops;
    std::vector<KxigesUSEmade> uses;
    for (KxigesAent* l : igesFace.loops) {
        KxrPTR<KxdbLOOP> loop = LoopToDb(l, work, uses);
        if (!loop)
            return {};
        loops.push_back(std::move(loop));
    }
    if (loops.empty() || !igesFace.surface || !igesFace.surface->SrfP())
        return {};
    KxrPTR<KxgeomBSPLsrf> srf = FaceSrf(static_cast<KxigesAsrf&>(*igesFace.surface), loops, 0);
    if (!srf)
        return {};
    KxImportJoinBandLoops(*srf, loops, work.model.NameTable(), KxGetTolerances());
    // CATIA V5 loops are chained again from their curves: the file's uses are gone.
    if (!CatiaP())
        GivenPcurves(static_cast<KxigesAsrf&>(*igesFace.surface), *srf, loops, uses);
    const std::u16string name = igesFace.WideName();
    KxrPTR<KxdbFACE> face(new KxdbFACE(srf.get(), work.model.NameTable(),
                                       name.empty() ? nullptr : name.c_str(), loops[0].get()));
    for (size_t i = 1; i < loops.size(); ++i)
        face->AddLoop(loops[i].get());
    face->SetColor(igesFace.GetColor());
    face->SetSourceTag(KxSourceIges, igesFace.deNumber, 0);
    if (count && igesFace.ctx)
        if (KxigesSUMMARYrow* row = igesFace.ctx->summary.Row(510))
            ++row->counts[2];
    return face;
}

KxrPTR<KxdbSHELL> ShellToDb(KxigesSHELL& igesShell, KxdbMODEL& model, bool freeShell)
{
    if (!igesShell.readOk)
        return {};
    const std::u16string wanted = freeShell ? std::u16string() : igesShell.WideName();
    const std::u16string name = KxIgesFreeName(model, wanted);
    KxrPTR<KxdbSHELL> shell(new KxdbSHELL(model.NameTable(), name.empty() ? nullptr : name.c_str(),
                                          igesShell.form == 2 ? KxdbSHELL::kOpen : KxdbSHELL::kClosed));
    KxigesSHELLwork work{model, {}};
    const int code = KxSourceSystem().code;
    for (size_t i = 0; i < igesShell.faces.size(); ++i) {
        KxrPTR<KxdbFACE> face = FaceToDb(igesShell.faces[i], work);
        if (!face) {
            if (KxigesAent* f = igesShell.faces[i]; f && f->ctx)
                f->ctx->Lose(u"This face could not be made and is left out of its shell", *f);
            continue;
        }
        shell->AddFace(face.get(), false);
        if (i < igesShell.orientations.size() && !igesShell.orientations[i]) {
            if (code == kXPlus || code == kMegaCad) {
                // Only the surface turns: pcurves given for it no longer fit.
                face->GetSurface()->SwapUV(false);
                for (KxdbLOOP* loop : KxFaceLoops(*face))
                    loop->FreePcurves();
            } else
                face->SwapUV();
        }
    }
    if (shell->Faces().EmptyP())
        return {};
    return shell;
}

// An open body under the entity's name holding the shell, finished as the entity's result.
KxdbBODY* OpenBody(KxigesAent& ent, KxdbSHELL& shell, KxdbMODEL& model, bool addToViews,
                   KxpendingNAMES& names)
{
    const std::u16string wanted = ent.WideName();
    const std::u16string given = KxIgesFreeName(model, wanted);
    auto* body = new KxdbBODY(&model, given.empty() ? nullptr : given.c_str());
    body->kind = KxdbBODY::kOpen;
    body->AddShell(&shell);
    KxIgesNoteName(names, wanted, *body);
    ent.FinishDbEnt(body, model, addToViews);
    return body;
}

// Gathers the faces of the file that no shell holds into sheets: faces whose loops use one edge
// list are in one sheet, which is kept in file order and known by its first face.
void FindSheets(KxigesMODEL& ctx, KxigesBREPstate& st)
{
    st.sheetsFound = true;
    std::vector<KxigesFACE*> faces;
    for (int i = 1; i < ctx.TableSize(); ++i)
        if (KxigesAent* e = ctx.At(i); e && e->type == 510 && e->readOk && !e->UsedP())
            faces.push_back(static_cast<KxigesFACE*>(e));
    std::vector<size_t> parent(faces.size());
    for (size_t i = 0; i < parent.size(); ++i)
        parent[i] = i;
    const auto root = [&](size_t i) {
        while (parent[i] != i)
            i = parent[i] = parent[parent[i]];
        return i;
    };
    std::unordered_map<const KxigesAent*, size_t> firstUser;
    for (size_t i = 0; i < faces.size(); ++i)
        for (const KxigesAent* l : faces[i]->loops) {
            if (!l || l->type != 508 || !l->readOk)
                continue;
            for (const KxigesLOOP::Edge& use : static_cast<const KxigesLOOP*>(l)->edges) {
                if (use.kind != 0 || !use.list)
                    continue;
                const auto [it, fresh] = firstUser.emplace(use.list, i);
                if (fresh)
                    continue;
                const size_t a = root(i), b = root(it->second);
                if (a != b)
                    parent[std::max(a, b)] = std::min(a, b);
            }
        }
    std::unordered_map<size_t, size_t> sheetOfRoot;
    for (size_t i = 0; i < faces.size(); ++i) {
        const auto [it, fresh] = sheetOfRoot.emplace(root(i), st.sheets.size());
        if (fresh)
            st.sheets.emplace_back();
        st.sheets[it->second].push_back(faces[i]);
        st.sheetOf[faces[i]] = it->second;
    }
}

} // namespace

KxrPTR<KxgeomBSPLsrf> KxIgesFaceSrf(KxigesAsrf& surface, const std::vector<KxrPTR<KxdbLOOP>>& loops)
{
    return FaceSrf(surface, loops, 0);
}

KxigesBREPscope::KxigesBREPscope() : state(std::make_unique<KxigesBREPstate>()), previous(gState)
{
    gState = state.get();
}

KxigesBREPscope::~KxigesBREPscope()
{
    gState = previous;
}

KxdbTOPent* KxigesMSBO::ToDb(KxdbMODEL& model, bool addToViews, KxpendingNAMES& names)
{
    if (gState)
        gState->largestGap = 0.0;
    if (!ConvertibleP() || !shell || shell->type != 514)
        return nullptr;
    KxrPTR<KxdbSHELL> outer = ShellToDb(static_cast<KxigesSHELL&>(*shell), model, false);
    if (!outer)
        return nullptr;
    const std::u16string wanted = WideName();
    const std::u16string given = KxIgesFreeName(model, wanted);
    auto* body = new KxdbBODY(&model, given.empty() ? nullptr : given.c_str());
    body->kind = KxdbBODY::kClosed;
    body->AddShell(outer.get());
    for (KxigesAent* v : voids)
        if (v && v->type == 514)
            if (KxrPTR<KxdbSHELL> s = ShellToDb(static_cast<KxigesSHELL&>(*v), model, false))
                body->AddShell(s.get());
    KxIgesNoteName(names, wanted, *body);
    KxviewMATRIX xf;
    if (KxIgesXformMatrix(*this, xf))
        body->Transform(xf);
    FinishDbEnt(body, model, addToViews);
    if (CatiaP()) {
        // The faces of a CATIA V5 solid come as separate edges: sew them along the gaps the
        // conversion measured.
        const double gap = gState ? gState->largestGap : 0.0;
        const std::vector<KxdbTOPent*> one{body};
        Kxstitcher stitcher(one, nullptr, false, KxGetTolerances(), nullptr);
        const double vtxTol = gap > 1e-12 ? 1.2 * gap : stitcher.InitialTol();
        const double edgeTol = gap > 1e-12 ? 2.0 * gap : stitcher.EdgeTol(vtxTol);
        if (stitcher.TryMatch(vtxTol, edgeTol))
            stitcher.Commit(true);
    }
    // Some writers put every face of a sheet into a solid of its own, its shell marked closed: a
    // solid whose outer shell leaves edges without a partner face encloses nothing, and is read
    // as the open body it is.
    KxdbSHELL* first = body->Shells().EmptyP() ? nullptr : body->Shells().Head()->item;
    if (first && !first->ClosedP()) {
        first->kind = KxdbSHELL::kOpen;
        body->kind = KxdbBODY::kOpen;
        if (ctx)
            ctx->Warning(u"The shell of this solid does not close: it is read as an open body", *this);
    }
    return body;
}

KxdbTOPent* KxigesSHELL::ToDb(KxdbMODEL& model, bool addToViews, KxpendingNAMES& names)
{
    if (!ConvertibleP())
        return nullptr;
    KxrPTR<KxdbSHELL> s = ShellToDb(*this, model, true);
    if (!s)
        return nullptr;
    return OpenBody(*this, *s, model, addToViews, names);
}

KxdbTOPent* KxigesFACE::ToDb(KxdbMODEL& model, bool addToViews, KxpendingNAMES& names)
{
    // A face that a shell takes in comes with it; one that a subfigure lists is its member.
    if (users > 0 || !gState || !ctx || !ConvertibleP())
        return nullptr;
    if (!gState->sheetsFound)
        FindSheets(*ctx, *gState);
    const auto at = gState->sheetOf.find(this);
    const std::vector<KxigesFACE*> members =
        at == gState->sheetOf.end() ? std::vector<KxigesFACE*>{this} : gState->sheets[at->second];
    // The sheet's vertices and edges are its own: no other body shares them.
    const KxigesBREPscope own;
    KxigesSUMMARYrow* row = ctx->summary.Row(510);
    KxrPTR<KxdbSHELL> shell(new KxdbSHELL(model.NameTable(), nullptr, KxdbSHELL::kOpen));
    KxigesSHELLwork work{model, {}};
    std::vector<KxigesFACE*> others;
    int made = 0;
    for (KxigesFACE* f : members) {
        if (f != this) {
            if (f->convertedP || !f->ConvertibleP())
                continue;
            // Taken up here, so never again by the driver.
            f->convertedP = true;
            others.push_back(f);
            if (row)
                ++row->counts[1];
        }
        KxrPTR<KxdbFACE> face = FaceToDb(f, work, false);
        if (!face) {
            ctx->Lose(u"This face could not be made and is left out of its sheet", *f);
            continue;
        }
        shell->AddFace(face.get(), false);
        ++made;
    }
    if (made == 0)
        return nullptr;
    // The driver counts the face it asked for; the others of the sheet are counted here.
    if (row)
        row->counts[2] += made - 1;
    KxdbBODY* body = OpenBody(*this, *shell, model, addToViews, names);
    for (KxigesFACE* f : others)
        f->converted.push_back(body);
    return body;
}
