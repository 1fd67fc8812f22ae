// Trimmed (type 144) and bounded (type 143) surfaces into one-face bodies.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <span>
#include <string>
#include <vector>

#include "app/KxpendingNAMES.h"
#include "app/KxtransOPTIONS.h"
#include "geometry/KxsrfPROJECT.h"
#include "geometry/KxbsplARC.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxbsplKNOTS.h"
#include "geometry/KxpscRANGE.h"
#include "geometry/KxcrvONSRF.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxsrfBDRYstat.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxsourceSYSTEM.h"
#include "foundation/KxvecMATH.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "translators/iges/KxigesMODEL.h"
#include "translators/iges/KxigesBREP.h"
#include "translators/iges/KxigesENT.h"
#include "translators/iges/KxigesGEOMhelp.h"
#include "translators/iges/KxigesNXface.h"
#include "translators/iges/KxigesPCRVmap.h"
#include "translators/iges/KxigesSTRINGS.h"
#include "translators/iges/KxigesIMPORT.h"
#include "import/KximportFACE.h"
#include "model/KxbdryVIEW.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "resources/KxstringTABLE.h"
#include "model/KxtopoWALK.h"

namespace
{

constexpr int kDruv = 9; // originating system whose boundaries are taken in model space first
constexpr int kNx = 4;   // originating system that writes dummy faces on spheres and tori

// One description of a boundary: model-space curves with their direction, or parameter-space
// curves on the surface.
// Appends the pieces of a boundary's curve in the order the boundary runs them: a reversed
// curve's pieces go last to first, each a reversed copy (the pieces may be shared).
void AppendAsRun(KxigesCRVpieces& pieces, bool reversed, KxigesCRVpieces& out)
{
    if (reversed) {
        std::reverse(pieces.begin(), pieces.end());
        for (auto& p : pieces) {
            p = KxMakeRef<KxgeomBSPLcrv>(*p);
            p->Reverse();
        }
    }
    for (auto& p : pieces)
        out.push_back(std::move(p));
}

struct KxigesBDRYcurve {
    KxigesAent* curve = nullptr;
    bool reversed = false;
};

// A piece of a boundary curve and, for a member arc of a composite, the arc and the matrices of
// the composites around it (innermost first), which remaking the arc needs.
struct KxigesPIECE {
    KxrPTR<KxgeomBSPLcrv> crv;
    const KxigesCIRCULARarc* arc = nullptr;
    std::vector<KxviewMATRIX> around;
};

// The pieces of a composite's members in order; nested composites give theirs in place and
// move them by their matrix.
void CompositePieces(KxigesCOMPOSITEcurve& c, std::vector<KxigesPIECE>& out, int depth)
{
    if (depth > kIgesMaxNesting || c.nesting > 0)
        return;
    ++c.nesting;
    const bool one = c.members.size() == 1;
    for (const auto& m : c.members) {
        if (!m || !m->CrvP())
            continue;
        const size_t first = out.size();
        if (m->type == 102) {
            auto& inner = static_cast<KxigesCOMPOSITEcurve&>(*m);
            CompositePieces(inner, out, depth + 1);
            KxviewMATRIX xf;
            if (KxIgesXformMatrix(inner, xf))
                for (size_t i = first; i < out.size(); ++i) {
                    out[i].crv = KxMakeRef<KxgeomBSPLcrv>(*out[i].crv);
                    out[i].crv->Transform(xf, true);
                    out[i].around.push_back(xf);
                }
            continue;
        }
        KxigesCRVpieces inner;
        if (auto crv = static_cast<KxigesAcrv&>(*m).GetBsplCrv(false, true, &inner, one))
            inner.push_back(std::move(crv));
        for (auto& p : inner)
            out.push_back({std::move(p),
                           m->type == 100 ? static_cast<const KxigesCIRCULARarc*>(m.get()) : nullptr,
                           {}});
    }
    --c.nesting;
}

// Distance of the middle of the curve from the surface; false when the projection fails.
bool MidDistance(const KxgeomBSPLcrv& c, const KxgeomBSPLsrf& srf, double& d)
{
    double mid[3] = {0, 0, 0}, uv[2] = {0, 0}, pt[3];
    d = 0.0;
    if (c.EvalDerivs(0.5 * (c.RangeStart() + c.RangeEnd()), 0, mid, false, false) != 0)
        return false;
    return KxProjectPtToSrf(srf, mid, uv, pt, d, KxGetTolerances()) == 0;
}

// A member arc written the other way round about its plane's z axis lies off the surface: the
// complementary arc (clockwise from the same start to the same end) replaces it when that lies
// closer by more than a fifth of the tolerance. Returns the distance of the piece kept.
double RepairArc(KxigesPIECE& piece, const KxgeomBSPLsrf& srf, double tolerance)
{
    double d1 = 0.0;
    if (!piece.arc || !MidDistance(*piece.crv, srf, d1) || d1 < tolerance)
        return 0.0;
    const KxigesCIRCULARarc& arc = *piece.arc;
    if (arc.FullCircleP())
        return d1;
    const double s[3] = {arc.start[0], arc.start[1], arc.centre[2]};
    const double e[3] = {arc.end[0], arc.end[1], arc.centre[2]};
    const double minusZ[3] = {0, 0, -1};
    KxrPTR<KxgeomBSPLcrv> other;
    try {
        other = KxBsplArc3Pt(arc.centre, s, e, false, KxGetTolerances(), minusZ);
        if (!other || !other->ValidP())
            return d1;
        if (other->Dim() == 2)
            other->To3D();
        KxviewMATRIX own;
        if (KxIgesXformMatrix(arc, own))
            other->Transform(own, true);
        for (const KxviewMATRIX& m : piece.around)
            other->Transform(m, true);
    } catch (const std::exception&) { // geometry refused by the validity check
        return d1;
    }
    double d2 = 0.0;
    if (MidDistance(*other, srf, d2) && d2 < d1 - 0.2 * tolerance) {
        piece.crv = std::move(other);
        return d2;
    }
    return d1;
}

// The model-space pieces of the curves in order (composites give their members, member arcs
// repaired against the surface when one is given), each split at its corners; false when some
// curve gives nothing. repair receives the largest distance of a repaired arc from the surface.
bool ModelSpacePieces(const std::vector<KxigesBDRYcurve>& curves, const KxgeomBSPLsrf* srf,
                      KxigesCRVpieces& out, double& repair)
{
    Kxtolerances& tol = KxGetTolerances();
    const double tolerance = 10.0 * tol.CompAcc() * tol.Size();
    for (const KxigesBDRYcurve& bc : curves) {
        if (!bc.curve || !bc.curve->CrvP())
            return false;
        std::vector<KxigesPIECE> pieces;
        if (bc.curve->type == 102) {
            if (!bc.curve->readOk)
                return false;
            auto& comp = static_cast<KxigesCOMPOSITEcurve&>(*bc.curve);
            CompositePieces(comp, pieces, 0);
            KxviewMATRIX xf;
            if (KxIgesXformMatrix(comp, xf))
                for (KxigesPIECE& p : pieces) {
                    p.crv = KxMakeRef<KxgeomBSPLcrv>(*p.crv);
                    p.crv->Transform(xf, true);
                    p.around.push_back(xf);
                }
        } else {
            KxigesCRVpieces inner;
            if (auto one = static_cast<KxigesAcrv*>(bc.curve)->GetBsplCrv(false, true, &inner, true))
                inner.push_back(std::move(one));
            for (auto& p : inner)
                pieces.push_back({std::move(p), nullptr, {}});
        }
        if (pieces.empty())
            return false;
        if (srf)
            for (KxigesPIECE& p : pieces)
                repair = std::max(repair, RepairArc(p, *srf, tolerance));
        if (bc.reversed) {
            std::reverse(pieces.begin(), pieces.end());
            for (auto& p : pieces) {
                p.crv = KxMakeRef<KxgeomBSPLcrv>(*p.crv);
                p.crv->Reverse();
            }
        }
        for (const auto& p : pieces)
            p.crv->SplitAtCorners(out, nullptr, nullptr);
    }
    return !out.empty();
}

// The directions in which a surface closes (0 u, 1 v), from the status of its sides.
void ClosedDirs(const KxgeomBSPLsrf& srf, bool* closed)
{
    const KxsrfBDRYstat& st = srf.GetSrfBdryStat(KxGetTolerances());
    constexpr int kJoined = KxsrfBDRYstat::SIDE_JOINED;
    closed[0] = st.sideStatus[1] == kJoined || st.sideStatus[3] == kJoined;
    closed[1] = st.sideStatus[0] == kJoined || st.sideStatus[2] == kJoined;
}

// Coordinate k of a pcurve moved by shift.
void ShiftPcurve(KxgeomBSPLcrv& pc, int k, double shift)
{
    const int stride = pc.Stride();
    for (int i = 0; i <= pc.Knots().n; ++i) {
        double* p = pc.Ctlpts() + size_t(i) * size_t(stride);
        p[k] += shift * (pc.NonrationalP() ? 1.0 : p[stride - 1]);
    }
    pc.ClearCaches(true);
}

// A pcurve on a surface closed in u or v, moved by whole turns to where its middle lies in the
// surface's range (some writers give the parameters of a boundary across a seam as they run on,
// past the range).
void ShiftPcurveIntoRange(KxgeomBSPLcrv& pc, const KxgeomBSPLsrf& srf)
{
    bool closed[2];
    ClosedDirs(srf, closed);
    double a[3], b[3];
    if (pc.EvalDerivs(pc.RangeStart(), 0, a, false, false) != 0 ||
        pc.EvalDerivs(pc.RangeEnd(), 0, b, false, false) != 0)
        return;
    for (int k = 0; k < 2; ++k) {
        const double lo = srf.RangeStart(k), period = srf.RangeEnd(k) - lo;
        if (!closed[k] || !(period > 0.0))
            continue;
        // A piece whose middle lies in the range, on a side too, stays where it is.
        const double mid = 0.5 * (a[k] + b[k]), margin = 1e-6 * period;
        if (mid >= lo - margin && mid <= lo + period + margin)
            continue;
        const double shift = period * std::round((lo + 0.5 * period - mid) / period);
        if (shift != 0.0)
            ShiftPcurve(pc, k, shift);
    }
}

// A curve given in the parameter space of a surface whose B-spline keeps the file's parameters:
// its pieces in two dimensions, ends clamped into the surface's box, re-approximated within the
// parameter tolerances, finer where the surface runs fast (appended to mapped). asGiven: the
// pieces keep the curve's own parameters instead, lines raised to degree 2, quadratics as they
// are, polynomial cubics as quadratic spans within a ten-millionth of the surface's ranges; only
// other curves are re-approximated. False when a piece cannot be mapped.
bool BsplSrfPcurves(KxigesAcrv& c, const KxgeomBSPLsrf& srf, KxigesCRVpieces& mapped, bool asGiven = false)
{
    KxigesCRVpieces pieces;
    if (auto one = c.GetBsplCrv(false, false, &pieces, true))
        pieces.push_back(std::move(one));
    if (pieces.empty())
        return false;
    Kxtolerances& tol = KxGetTolerances();
    double share = -1.0; // found on first need
    const double tolU = 1e-7 * (srf.RangeEnd(0) - srf.RangeStart(0));
    const double tolV = 1e-7 * (srf.RangeEnd(1) - srf.RangeStart(1));
    for (const auto& piece : pieces) {
        auto flat = KxMakeRef<KxgeomBSPLcrv>(*KxRelayoutCrv(*piece, piece->NonrationalP(), true));
        ShiftPcurveIntoRange(*flat, srf);
        srf.ClampPscEnds(*flat);
        if (asGiven) {
            KxrPTR<KxgeomBSPLcrv> made;
            if (flat->Degree() == 1)
                made = flat->ElevateDegree(2);
            else if (flat->Degree() == 2)
                made = flat;
            else
                made = KxigesQuadraticOfCubic(*flat, tolU, tolV);
            if (made) {
                mapped.push_back(std::move(made));
                continue;
            }
        }
        if (share < 0.0)
            share = KxPcurveFitShare(srf);
        if (!flat->ApproxPscCrv(srf, share, tol, mapped, false))
            return false;
    }
    return true;
}

// The images on the surface of mapped pcurves, appended with the pcurves; false when some image
// cannot be made. Pcurves far outside the domain make no loop (the caller checks all of them):
// their images, long to fit, are not made.
bool PcurveImages(KxigesCRVpieces& mapped, const KxgeomBSPLsrf& srf, KxigesCRVpieces& images,
                  KxigesCRVpieces& pcurves)
{
    if (mapped.empty() || !KxPscInRangeP(mapped, srf))
        return false;
    KxigesCRVpieces made;
    if (!KxPscCrvsTo3D(srf, mapped, made, KxGetTolerances()) || made.size() != mapped.size())
        return false;
    for (size_t i = 0; i < made.size(); ++i) {
        images.push_back(std::move(made[i]));
        pcurves.push_back(std::move(mapped[i]));
    }
    return true;
}

// How the parameter-space curves of a surface go into its B-spline's parameter space.
enum class KxigesPCRVmapping { None, Bspline, Revolution, TabCyl };

KxigesPCRVmapping MappingOf(KxigesAsrf& surface)
{
    if (surface.ExactBsplP())
        return KxigesPCRVmapping::Bspline;
    if (surface.type == 120 && static_cast<KxigesSURFACEofREVOLUTION&>(surface).CircularGeneratrixP())
        return KxigesPCRVmapping::Revolution;
    if (surface.type == 122 && static_cast<KxigesTABULATEDcylinder&>(surface).CircularDirectrixP())
        return KxigesPCRVmapping::TabCyl;
    return KxigesPCRVmapping::None;
}

// One parameter-space curve mapped exactly (appended to mapped); false when the surface has no
// exact mapping or it fails. asGiven: a B-spline surface's pcurves keep their own parameters.
bool MapPcurve(KxigesAcrv& c, KxigesAsrf& surface, KxigesPCRVmapping how, const KxgeomBSPLsrf& srf,
               KxigesCRVpieces& mapped, bool asGiven = false)
{
    switch (how) {
    case KxigesPCRVmapping::Bspline:
        return BsplSrfPcurves(c, srf, mapped, asGiven);
    case KxigesPCRVmapping::Revolution:
        return KxMapPcrvToRevolution(static_cast<KxigesSURFACEofREVOLUTION&>(surface), c, srf, mapped);
    case KxigesPCRVmapping::TabCyl:
        return KxMapPcrvToTabCyl(static_cast<KxigesTABULATEDcylinder&>(surface), c, srf, mapped);
    case KxigesPCRVmapping::None:
        break;
    }
    return false;
}

// One parameter-space curve mapped exactly (pcurves and their images appended); false when the
// surface has no exact mapping or it fails.
bool MappedPcurve(KxigesAcrv& c, KxigesAsrf& surface, KxigesPCRVmapping how, const KxgeomBSPLsrf& srf,
                  KxigesCRVpieces& images, KxigesCRVpieces& pcurves)
{
    KxigesCRVpieces mapped;
    try {
        return MapPcurve(c, surface, how, srf, mapped) && PcurveImages(mapped, srf, images, pcurves);
    } catch (const std::exception&) { // geometry refused by the validity check
        return false;
    }
}

// The images on the surface of parameter-space curves, in order, with the pcurves themselves
// where the curves map exactly. A curve that does not map exactly leaves the boundary to its
// model-space curves when it has them (false); without them its images are approximated through
// the IGES surface's own evaluation, and the boundary then has no pcurves. False when some curve
// could not be mapped.
bool ParamSpaceImages(const std::vector<KxigesBDRYcurve>& curves, KxigesAsrf& surface,
                      const KxgeomBSPLsrf& srf, bool haveModel, KxigesCRVpieces& out,
                      KxigesCRVpieces& pcurves)
{
    const KxigesPCRVmapping how = MappingOf(surface);
    bool approximated = false;
    for (const KxigesBDRYcurve& bc : curves) {
        if (!bc.curve || !bc.curve->CrvP())
            return false;
        auto& c = static_cast<KxigesAcrv&>(*bc.curve);
        KxigesCRVpieces images, pcs;
        if (how == KxigesPCRVmapping::None || !MappedPcurve(c, surface, how, srf, images, pcs)) {
            if (haveModel)
                return false;
            images.clear();
            pcs.clear();
            if (!c.MapToModelOn(surface, srf, images, true) || images.empty())
                return false;
            approximated = true;
        }
        if (bc.reversed) {
            std::reverse(images.begin(), images.end());
            std::reverse(pcs.begin(), pcs.end());
            for (auto* list : {&images, &pcs})
                for (auto& p : *list) {
                    p = KxMakeRef<KxgeomBSPLcrv>(*p);
                    p->Reverse();
                }
        }
        for (auto& p : images)
            out.push_back(std::move(p));
        for (auto& p : pcs)
            pcurves.push_back(std::move(p));
    }
    if (approximated)
        pcurves.clear();
    if (!pcurves.empty() && !KxPscInRangeP(pcurves, srf))
        return false;
    return !out.empty();
}

// Everything one boundary needs to become a loop.
struct KxigesBOUNDARYdesc {
    KxigesAent* entity = nullptr; // the 142 (or 143) the boundary comes from, for messages and its name
    std::vector<KxigesBDRYcurve> model;
    std::vector<KxigesBDRYcurve> param;
    int preference = 0; // 0 unspecified, 1 parameter space, 2 model space, 3 both
};

class KxigesLOOPmaker
{
  public:
    KxigesLOOPmaker(KxdbMODEL& model, KxigesAsrf& surface, const KxgeomBSPLsrf& srf)
        : model_(model), surface_(surface), srf_(srf)
    {
    }

    // The loop of one boundary with the preference logic; null when neither description gives one.
    KxrPTR<KxdbLOOP> ToLoop(const KxigesBOUNDARYdesc& b)
    {
        if (b.model.empty() && b.param.empty()) {
            if (b.entity && b.entity->ctx)
                b.entity->ctx->Error(KxLoadString(igesstr::kStrInvalidEntity), *b.entity);
            return {};
        }
        KxigesMODEL* ctx = b.entity ? b.entity->ctx : nullptr;
        if (ctx && ctx->ownFile && !b.model.empty() && !b.param.empty() && surface_.type != 120)
            return OwnFileLoop(b);
        // "-use_msc" (1) and "-use_psc" (2) take one description, as it comes out, with no retry.
        const int forced = KxGetTransOptions().TrimPrimary;
        if (forced == 1 || forced == 2)
            return AsPreferred(b, forced == 1 ? 2 : 1, nullptr);
        int pref = b.preference;
        if (pref == 0 || pref == 3)
            pref = 1;
        else if (pref == 2 && (b.model.empty() || PolylineP(b.model)))
            pref = 1;
        if (pref != 1 && pref != 2)
            pref = 1;
        if (KxSourceSystem().code == kDruv)
            pref = 2;
        Kxtolerances& tol = KxGetTolerances();
        const double threshold = 10.0 * tol.CompAcc() * tol.Size();
        double g1 = 0.0;
        KxrPTR<KxdbLOOP> first = AsPreferred(b, pref, &g1);
        if (first && g1 < threshold)
            return first;
        double g2 = 0.0;
        KxrPTR<KxdbLOOP> second = AsPreferred(b, pref == 1 ? 2 : 1, &g2);
        if (!first)
            return second;
        if (second && g2 < g1)
            return second;
        return first;
    }

  private:
    // The pieces of the curves in order, in model space or in the surface's parameter space.
    static KxigesCRVpieces Pieces(const std::vector<KxigesBDRYcurve>& curves, bool modelSpace)
    {
        KxigesCRVpieces out;
        for (const KxigesBDRYcurve& bc : curves) {
            if (!bc.curve || !bc.curve->CrvP())
                return {};
            KxigesCRVpieces inner;
            if (auto one = static_cast<KxigesAcrv*>(bc.curve)->GetBsplCrv(false, modelSpace, &inner, true))
                inner.push_back(std::move(one));
            if (inner.empty())
                return {};
            AppendAsRun(inner, bc.reversed, out);
        }
        return out;
    }

    // A boundary of a file this program wrote: both descriptions are one chain of pieces, so the
    // loop takes the model-space pieces on the parameters of their parameter-space pieces. When
    // the numbers differ, parameter-space pieces whose image on the surface is a point are left
    // out; when they still differ, the loop has the model-space pieces alone. No fallback.
    KxrPTR<KxdbLOOP> OwnFileLoop(const KxigesBOUNDARYdesc& b)
    {
        KxigesCRVpieces model = Pieces(b.model, true);
        KxigesCRVpieces param = Pieces(b.param, false);
        if (model.empty())
            return {};
        Kxtolerances& tol = KxGetTolerances();
        for (auto& p : param) {
            p = KxRelayoutCrv(*p, p->NonrationalP(), true);
            srf_.ClampPscEnds(*p);
        }
        if (param.size() != model.size())
            std::erase_if(param, [&](const KxrPTR<KxgeomBSPLcrv>& p) {
                return srf_.PscCrvCollapsedP(*p, tol.MsSamePointTolerance * tol.Size());
            });
        const bool paired = param.size() == model.size();
        if (paired)
            for (size_t i = 0; i < model.size(); ++i) {
                model[i] = KxMakeRef<KxgeomBSPLcrv>(*model[i]);
                model[i]->Reparam(param[i]->RangeStart(), param[i]->RangeEnd());
                model[i]->ClearBreakpoints();
            }
        const std::u16string name = b.entity ? b.entity->WideName() : std::u16string();
        double gap = 0.0;
        return KxMakeLoopFromCrvs(srf_, KxIgesEdgeCurves(model), nullptr,
                                  name.empty() ? nullptr : name.c_str(), model_.NameTable(), gap, tol,
                                  paired ? &param : nullptr);
    }

    static bool PolylineP(const std::vector<KxigesBDRYcurve>& curves)
    {
        return std::any_of(curves.begin(), curves.end(), [](const KxigesBDRYcurve& c) {
            return c.curve && c.curve->CrvP() && static_cast<KxigesAcrv*>(c.curve)->PolylineP();
        });
    }

    KxrPTR<KxdbLOOP> AsPreferred(const KxigesBOUNDARYdesc& b, int pref, double* gapOut)
    {
        double gap = 0.0, repair = 0.0;
        KxigesCRVpieces pieces, pcurves;
        const bool useModel = !b.model.empty() && !(pref == 1 && !b.param.empty());
        bool ok = false;
        if (useModel)
            ok = ModelSpacePieces(b.model, &srf_, pieces, repair);
        else {
            ok = ParamSpaceImages(b.param, surface_, srf_, !b.model.empty(), pieces, pcurves);
            if (!ok && !b.model.empty()) {
                pieces.clear();
                pcurves.clear();
                ok = ModelSpacePieces(b.model, &srf_, pieces, repair);
            }
        }
        if (!ok)
            return {};
        const std::u16string name = b.entity ? b.entity->WideName() : std::u16string();
        // The pcurves are this boundary's own (made for it above): the uses take them as they are.
        KxrPTR<KxdbLOOP> loop = KxMakeLoopFromCrvs(
            srf_, KxIgesEdgeCurves(pieces), nullptr, name.empty() ? nullptr : name.c_str(),
            model_.NameTable(), gap, KxGetTolerances(), pcurves.empty() ? nullptr : &pcurves);
        if (gapOut)
            *gapOut = std::max(gap, repair);
        return loop;
    }

    KxdbMODEL& model_;
    KxigesAsrf& surface_;
    const KxgeomBSPLsrf& srf_;
};

KxigesBOUNDARYdesc DescOf(KxigesAent* e)
{
    KxigesBOUNDARYdesc d;
    d.entity = e;
    if (!e || e->type != 142 || !e->readOk)
        return d;
    auto* cps = static_cast<KxigesCURVEonPARAMETRICsurface*>(e);
    if (cps->modelCurve)
        d.model.push_back({cps->modelCurve, false});
    if (cps->paramCurve)
        d.param.push_back({cps->paramCurve, false});
    d.preference = cps->preference;
    return d;
}

// A loop from model-space curves alone (the planar path).
KxrPTR<KxdbLOOP> ModelSpaceLoop(const KxigesBOUNDARYdesc& b, KxnameTABLE* table)
{
    KxigesCRVpieces pieces;
    double repair = 0.0, gap = 0.0;
    if (b.model.empty() || !ModelSpacePieces(b.model, nullptr, pieces, repair))
        return {};
    const std::u16string name = b.entity ? b.entity->WideName() : std::u16string();
    return KxLoopFromCrvs(KxIgesEdgeCurves(pieces), nullptr, name.empty() ? nullptr : name.c_str(), table,
                          gap, KxGetTolerances(), nullptr, false);
}

// A plane (type 108) over the loops' curves by the import layer's builder: its normal and a
// point, through the entity's matrix when throughMatrix (a plane that is the face itself is placed
// with its body instead).
KxrPTR<KxgeomBSPLsrf> PlaneOverLoops(const KxigesPLANE& plane, const std::vector<KxrPTR<KxdbLOOP>>& loops,
                                     bool throughMatrix)
{
    KximportANALYTIC form;
    if (!plane.AnalyticForm(form, throughMatrix))
        return {};
    const std::vector<KxdbLOOP*> raw = KxLoopPtrs(loops);
    try {
        auto srf = KxImportAnalyticSrf(form, KxBdryOfLoops(raw), KxgeomBOX(3), KxGetTolerances());
        return srf && srf->ValidP() ? srf : KxrPTR<KxgeomBSPLsrf>{};
    } catch (const std::exception&) { // refused by the validity check
        return {};
    }
}

// Faces on planes (108, 190) and on full surfaces of revolution whose boundaries are all given by
// model-space curves (preferred, or alone) are bounded by those curves alone.
// The analytic surfaces 192-198 (and offsets of them) have no form of their own either: with every
// boundary given in model space they take that path too rather than yield nothing.
bool ModelLoopsPathP(const KxigesAent& surface, const KxigesBOUNDARYdesc* outer,
                     const std::vector<KxigesBOUNDARYdesc>& inner)
{
    if (surface.type == 108 || surface.type == 190)
        return true;
    if (!outer)
        return false;
    const auto modelSpace = [](const KxigesBOUNDARYdesc& d) {
        return !d.model.empty() && (d.param.empty() || d.preference == 2);
    };
    if (surface.type == 120) {
        const auto& rev = static_cast<const KxigesSURFACEofREVOLUTION&>(surface);
        if (!(rev.endAngle - rev.startAngle > 2 * std::numbers::pi - 0.0001 * std::numbers::pi))
            return false;
        return modelSpace(*outer) && std::all_of(inner.begin(), inner.end(), modelSpace);
    }
    const KxigesAent* base = &surface;
    for (int depth = 0; base && base->type == 140 && depth < kIgesMaxNesting; ++depth)
        base = static_cast<const KxigesOFFSETsurface*>(base)->base;
    if (!base || base->type < 190 || base->type > 198)
        return false;
    const auto anyModel = [](const KxigesBOUNDARYdesc& d) { return !d.model.empty(); };
    return anyModel(*outer) && std::all_of(inner.begin(), inner.end(), anyModel);
}

// An analytic surface (192-198, form 1) whose boundaries are given in its parameters alone: it
// has no B-spline form in those parameters, so the boundaries are taken onto it by its own
// evaluation.
bool ParamAnalyticPathP(const KxigesAent& surface, const KxigesBOUNDARYdesc* outer,
                        const std::vector<KxigesBOUNDARYdesc>& inner)
{
    double p[9];
    if (surface.type < 192 || surface.type > 198 || !outer ||
        !static_cast<const KxigesAsrf&>(surface).Eval(0.0, 0.0, false, p))
        return false;
    const auto paramOnly = [](const KxigesBOUNDARYdesc& d) { return d.model.empty() && !d.param.empty(); };
    return paramOnly(*outer) && std::all_of(inner.begin(), inner.end(), paramOnly);
}

// The loop of a boundary given in the parameters of a surface that evaluates them: the images of
// its curves, each piece approximated on the surface. Null when a curve has no image.
KxrPTR<KxdbLOOP> ParamImageLoop(const KxigesBOUNDARYdesc& b, KxigesAsrf& surface, KxnameTABLE* table)
{
    KxigesCRVpieces images;
    for (const KxigesBDRYcurve& bc : b.param) {
        if (!bc.curve || !bc.curve->CrvP())
            return {};
        KxigesCRVpieces pieces, made;
        if (auto one = static_cast<KxigesAcrv*>(bc.curve)->GetBsplCrv(false, false, &pieces, true))
            pieces.push_back(std::move(one));
        if (pieces.empty())
            return {};
        for (const auto& piece : pieces)
            if (!surface.ParamCrvToModelCrvs(*piece, made, nullptr))
                return {};
        AppendAsRun(made, bc.reversed, images);
    }
    double gap = 0.0;
    const std::u16string name = b.entity ? b.entity->WideName() : std::u16string();
    return KxLoopFromCrvs(KxIgesEdgeCurves(images), nullptr, name.empty() ? nullptr : name.c_str(), table,
                          gap, KxGetTolerances(), nullptr, false);
}

// The signed area of a closed polygon of (u, v) points, counter-clockwise positive.
double PolygonArea(const std::vector<double>& uvs)
{
    const size_t n = uvs.size() / 2;
    double area = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const size_t j = (i + 1) % n;
        area += uvs[2 * i] * uvs[2 * j + 1] - uvs[2 * j] * uvs[2 * i + 1];
    }
    return 0.5 * area;
}

// The pcurve pieces of a loop in its order.
std::vector<KxgeomBSPLcrv*> LoopPcurves(const KxdbLOOP& loop)
{
    std::vector<KxgeomBSPLcrv*> out;
    for (KxdbEDGEuse* eu : KxLoopUses(loop)) {
        KxpLiter<KxgeomBSPLcrv*, KxpcurveLIST> it(eu->Pcurves());
        while (KxgeomBSPLcrv* c = it.NextItem())
            out.push_back(c);
    }
    return out;
}

// Whether two parameter points lie at one pole of the surface: each where a side collapses
// (a half turn along the closed direction stays on the same point) and on the same point.
bool PoleJoinP(const KxgeomBSPLsrf& srf, const double* a, const double* b)
{
    bool closed[2];
    ClosedDirs(srf, closed);
    Kxtolerances& tol = KxGetTolerances();
    const double same = tol.MsSamePointTolerance * std::max(srf.CtlptBoxSize(), 1e-10);
    // A coordinate in a closed direction is brought into the range by whole turns.
    const auto inRange = [&](int k, double x) {
        const double a = srf.RangeStart(k), period = srf.RangeEnd(k) - a;
        if (closed[k] && period > 0.0) {
            x = a + std::fmod(x - a, period);
            if (x < a)
                x += period;
        }
        return std::clamp(x, a, srf.RangeEnd(k));
    };
    const auto point = [&](const double* uv, double* p) {
        const double at[2] = {inRange(0, uv[0]), inRange(1, uv[1])};
        return srf.EvalDerivsUV(at, 0, p, nullptr, false) == 0;
    };
    double pa[3], pb[3];
    if (!point(a, pa) || !point(b, pb) || KxSqrDistance(pa, pb, 3) > same * same)
        return false;
    for (int k = 0; k < 2; ++k) {
        if (!closed[k])
            continue;
        const double period = srf.RangeEnd(k) - srf.RangeStart(k);
        double turned[2] = {a[0], a[1]}, q[3];
        turned[k] = inRange(k, a[k] + 0.5 * period);
        if (point(turned, q) && KxSqrDistance(pa, q, 3) <= same * same)
            return true;
    }
    return false;
}

// A surface closed in u or v with a side that collapses to a pole (a sphere, a cone's tip).
bool PoledP(const KxgeomBSPLsrf& srf)
{
    bool closed[2];
    ClosedDirs(srf, closed);
    if (!closed[0] && !closed[1])
        return false;
    const auto& sides = srf.GetSrfBdryStat(KxGetTolerances()).sideStatus;
    return std::any_of(std::begin(sides), std::end(sides),
                       [](int32_t s) { return s == KxsrfBDRYstat::SIDE_COLLAPSED; });
}

// The signed area a loop whose every use has pcurves encloses in the parameters, its pieces
// sampled in order and the steps between them (along a pole) taken straight. False when a use has
// none or the loop does not come back to where it started (it runs round the surface).
bool PcurveLoopArea(const KxdbLOOP& loop, const KxgeomBSPLsrf& srf, double& area)
{
    if (!loop.AllPcurvesP())
        return false;
    std::vector<double> uvs;
    constexpr int kSamples = 16;
    for (const KxgeomBSPLcrv* c : LoopPcurves(loop))
        for (int i = 0; i <= kSamples; ++i) {
            double p[3];
            if (c->EvalDerivs(c->RangeStart() + (c->RangeEnd() - c->RangeStart()) * i / kSamples, 0, p, false,
                              false) != 0)
                return false;
            uvs.push_back(p[0]);
            uvs.push_back(p[1]);
        }
    const size_t n = uvs.size() / 2;
    if (n < 3)
        return false;
    double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
    for (size_t i = 0; i < n; ++i)
        for (int k = 0; k < 2; ++k) {
            lo[k] = std::min(lo[k], uvs[2 * i + k]);
            hi[k] = std::max(hi[k], uvs[2 * i + k]);
        }
    // A loop that does not end where it starts, nor at the same pole, runs round (a cap's edge).
    const double* last = &uvs[2 * (n - 1)];
    const bool back = std::fabs(uvs[0] - last[0]) <= 1e-9 * (hi[0] - lo[0] + 1.0) &&
                      std::fabs(uvs[1] - last[1]) <= 1e-9 * (hi[1] - lo[1] + 1.0);
    if (!back && !PoleJoinP(srf, last, uvs.data()))
        return false;
    area = PolygonArea(uvs);
    return true;
}

// The signed area a loop encloses in the parameters of a surface closed in u or v without a
// pole, its points found on the surface and followed across the seams. False when the loop runs
// round the surface (it does not come back to where it started there), a point is not found on
// it, or a side of the surface collapses: on a sphere both sides of a loop are caps, and only the
// loop's sense tells which one the face is. With throughPoles, a surface with poles is taken too:
// a boundary that bounds the face whichever way round it runs (an outer one in the surface's
// parameters) encloses what lies inside it there.
bool UnwrappedLoopArea(const KxdbLOOP& loop, const KxgeomBSPLsrf& srf, double& area, double* lo = nullptr,
                       double* hi = nullptr, bool throughPoles = false)
{
    Kxtolerances& tol = KxGetTolerances();
    const KxtolSIZEscope size(tol, srf.CtlptBoxSize());
    const KxtolPARAMscope param(tol, srf.MaxParamRange());
    bool closed[2];
    ClosedDirs(srf, closed);
    if (!closed[0] && !closed[1])
        return false;
    // Through a pole (when asked) the points step along the collapsed side and back: a spike
    // that encloses nothing. A loop round a pole does not come back and is refused below.
    for (const int32_t side : srf.GetSrfBdryStat(tol).sideStatus)
        if ((side == KxsrfBDRYstat::SIDE_COLLAPSED && !throughPoles) ||
            side == KxsrfBDRYstat::SIDE_PART_COLLAPSED)
            return false;
    const double period[2] = {srf.RangeEnd(0) - srf.RangeStart(0), srf.RangeEnd(1) - srf.RangeStart(1)};
    const double far = 1e-3 * std::max(srf.CtlptBoxSize(), 1e-10);
    std::vector<double> uvs;
    double uv[2] = {0.0, 0.0};
    bool started = false;
    constexpr int kSamples = 12;
    for (KxdbEDGEuse* eu : KxLoopUses(loop)) {
        if (eu->DegenerateP())
            continue;
        const KxgeomBSPLcrv* c = eu->GetEdge() ? eu->GetEdge()->Crv() : nullptr;
        if (!c)
            return false;
        for (int i = 0; i < kSamples; ++i) {
            const double f = static_cast<double>(i) / kSamples;
            const double t = eu->Sense() == 0 ? c->RangeStart() + f * (c->RangeEnd() - c->RangeStart())
                                              : c->RangeEnd() - f * (c->RangeEnd() - c->RangeStart());
            double p[3], foot[3], dist = HUGE_VAL;
            if (c->EvalDerivs(t, 0, p, false, false) != 0)
                return false;
            double at[2] = {uv[0], uv[1]};
            // From the point before, else searched over the whole surface.
            int rc = started ? KxProjectPtToSrfFrom(srf, p, at, foot, dist, tol) : 4;
            if (rc != 0 || dist > far) {
                dist = HUGE_VAL;
                rc = KxProjectPtToSrf(srf, p, at, foot, dist, tol);
            }
            if (rc != 0 || dist > far)
                return false;
            // Past a pole the loop goes on at whatever angle it leaves the pole by.
            const bool afterPole = throughPoles && started && PoleJoinP(srf, uv, uv);
            for (int k = 0; k < 2; ++k)
                if (started && closed[k] && !afterPole)
                    at[k] += period[k] * std::round((uv[k] - at[k]) / period[k]);
            uv[0] = at[0];
            uv[1] = at[1];
            uvs.push_back(at[0]);
            uvs.push_back(at[1]);
            started = true;
        }
    }
    const size_t n = uvs.size() / 2;
    if (n < 3)
        return false;
    // A loop that starts or ends at a pole closes along it, at any angle.
    const double* last = &uvs[2 * (n - 1)];
    const bool atPole =
        throughPoles && (PoleJoinP(srf, last, last) || PoleJoinP(srf, uvs.data(), uvs.data()));
    for (int k = 0; k < 2; ++k)
        if (!atPole && std::fabs(uvs[k] - last[k]) > 0.5 * period[k])
            return false;
    for (size_t i = 0; i < n && lo && hi; ++i)
        for (int k = 0; k < 2; ++k) {
            lo[k] = std::min(i ? lo[k] : HUGE_VAL, uvs[2 * i + k]);
            hi[k] = std::max(i ? hi[k] : -HUGE_VAL, uvs[2 * i + k]);
        }
    area = PolygonArea(uvs);
    return true;
}

// Pcurves cut where a boundary crosses the seams of a surface closed in u or v can leave pieces
// that meet only across both seams at once, which the loops' closing cannot follow. When the
// pieces of every loop, moved by whole turns to run on from each other, come back to where they
// started and all fit within one turn, the surface gets its seam where no loop runs and the
// pieces are moved into its range: the loops cross no seam. Otherwise the surface is returned.
KxrPTR<KxgeomBSPLsrf> SeamClearOfLoops(KxrPTR<KxgeomBSPLsrf> srf, const std::vector<KxdbLOOP*>& loops,
                                       bool& runsRound)
{
    runsRound = false;
    bool closed[2];
    ClosedDirs(*srf, closed);
    if (!closed[0] && !closed[1])
        return srf;
    const double period[2] = {srf->RangeEnd(0) - srf->RangeStart(0), srf->RangeEnd(1) - srf->RangeStart(1)};
    std::vector<std::vector<KxgeomBSPLcrv*>> pieces;
    std::vector<std::vector<std::array<double, 2>>> shifts;
    double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
    bool crosses = false;
    for (const KxdbLOOP* loop : loops) {
        std::vector<KxgeomBSPLcrv*> pcs = LoopPcurves(*loop);
        if (pcs.empty())
            return srf;
        std::vector<std::array<double, 2>> sh;
        double prev[2] = {0.0, 0.0}, first[2] = {0.0, 0.0}, prevUv[2] = {0.0, 0.0}, firstUv[2] = {0.0, 0.0};
        for (size_t i = 0; i < pcs.size(); ++i) {
            double a[3], b[3];
            if (pcs[i]->EvalDerivs(pcs[i]->RangeStart(), 0, a, false, false) != 0 ||
                pcs[i]->EvalDerivs(pcs[i]->RangeEnd(), 0, b, false, false) != 0)
                return srf;
            std::array<double, 2> d{0.0, 0.0};
            // Pieces that meet at a pole of the surface join there whatever their angles: the
            // step between them runs along the pole, not across the seam.
            const bool atPole = i > 0 && PoleJoinP(*srf, prevUv, a);
            for (int k = 0; k < 2; ++k) {
                if (i == 0)
                    first[k] = firstUv[k] = a[k];
                else if (closed[k] && !atPole)
                    d[k] = period[k] * std::round((prev[k] - a[k]) / period[k]);
                else if (closed[k])
                    d[k] = prev[k] - prevUv[k];
                crosses = crosses || d[k] != 0.0;
                prev[k] = b[k] + d[k];
                prevUv[k] = b[k];
                const double* net = pcs[i]->Ctlpts();
                for (int j = 0; j <= pcs[i]->Knots().n; ++j) {
                    const double* q = net + size_t(j) * size_t(pcs[i]->Stride());
                    const double x = q[k] / (pcs[i]->NonrationalP() ? 1.0 : q[pcs[i]->Stride() - 1]) + d[k];
                    lo[k] = std::min(lo[k], x);
                    hi[k] = std::max(hi[k], x);
                }
            }
            sh.push_back(d);
        }
        // A loop that runs round the surface keeps its seam crossings.
        const bool closesAtPole = PoleJoinP(*srf, prevUv, firstUv);
        for (int k = 0; k < 2; ++k)
            if (closed[k] && !closesAtPole && std::fabs(prev[k] - first[k]) > 0.5 * period[k]) {
                runsRound = true;
                return srf;
            }
        pieces.push_back(std::move(pcs));
        shifts.push_back(std::move(sh));
    }
    if (!crosses)
        return srf;
    KxrPTR<KxgeomBSPLsrf> moved = srf;
    for (int k = 0; k < 2; ++k) {
        if (!closed[k])
            continue;
        const double a = moved->RangeStart(k), margin = 1e-6 * period[k];
        if (lo[k] >= a - margin && hi[k] <= a + period[k] + margin)
            continue;
        const double gap = period[k] - (hi[k] - lo[k]);
        if (gap < 1e-3 * period[k])
            return srf;
        double x = std::fmod(hi[k] + 0.5 * gap - a, period[k]);
        if (x < 0.0)
            x += period[k];
        KxrPTR<KxgeomBSPLsrf> next = moved->MoveSeam(1 - k, a + x);
        if (!next)
            return srf;
        moved = std::move(next);
    }
    // Each loop's pieces run on from each other, then the loop moves by whole turns into the range.
    for (size_t l = 0; l < pieces.size(); ++l) {
        for (size_t i = 0; i < pieces[l].size(); ++i)
            for (int k = 0; k < 2; ++k)
                if (shifts[l][i][k] != 0.0)
                    ShiftPcurve(*pieces[l][i], k, shifts[l][i][k]);
        for (int k = 0; k < 2; ++k) {
            if (!closed[k])
                continue;
            const double lo0 = moved->RangeStart(k);
            // The loop's lowest point is brought into the range; the rest fits after it.
            double low = HUGE_VAL;
            for (KxgeomBSPLcrv* c : pieces[l])
                for (int j = 0; j <= c->Knots().n; ++j) {
                    const double* q = c->Ctlpts() + size_t(j) * size_t(c->Stride());
                    low = std::min(low, q[k] / (c->NonrationalP() ? 1.0 : q[c->Stride() - 1]));
                }
            const double shift = period[k] * std::ceil((lo0 - low) / period[k] - 1e-6);
            if (shift != 0.0)
                for (KxgeomBSPLcrv* c : pieces[l])
                    ShiftPcurve(*c, k, shift);
        }
    }
    for (KxdbLOOP* loop : loops)
        loop->FreePspaceChain();
    return moved;
}

// A surface closed in u or v given its seam where none of the loops (made from model-space
// curves, without pcurves) runs, when one of them crosses the present seam and a free stretch
// is left between them; otherwise the surface itself. The loops' closing along the sides of a
// surface's natural boundary cannot follow a loop across both seams at once.
KxrPTR<KxgeomBSPLsrf> SeamClearOfCurveLoops(KxrPTR<KxgeomBSPLsrf> srf,
                                            const std::vector<KxrPTR<KxdbLOOP>>& loops)
{
    bool closed[2];
    ClosedDirs(*srf, closed);
    struct SPAN {
        double lo[2], hi[2];
    };
    std::vector<SPAN> spans;
    for (const auto& l : loops) {
        SPAN sp;
        double area = 0.0;
        if (l->AnyPcurvesP() || !UnwrappedLoopArea(*l, *srf, area, sp.lo, sp.hi))
            return srf;
        spans.push_back(sp);
    }
    for (int k = 0; k < 2 && !spans.empty(); ++k) {
        const double a = srf->RangeStart(k), period = srf->RangeEnd(k) - a, margin = 0.01 * period;
        if (!closed[k])
            continue;
        // Each stretch widened a little (the loops were sampled), counted from the range's start.
        std::vector<std::pair<double, double>> taken;
        bool crosses = false;
        for (const SPAN& sp : spans) {
            double from = std::fmod(sp.lo[k] - margin - a, period);
            if (from < 0.0)
                from += period;
            const double width = sp.hi[k] - sp.lo[k] + 2 * margin;
            if (width >= period)
                return srf;
            taken.emplace_back(from, width);
            crosses = crosses || from + width > period;
        }
        if (!crosses)
            continue;
        // The middle of the longest free stretch after the end of a taken one.
        double best = -1.0, seam = 0.0;
        for (size_t i = 0; i < taken.size(); ++i) {
            const double end = taken[i].first + taken[i].second;
            double free = period - taken[i].second;
            for (size_t j = 0; j < taken.size(); ++j) {
                if (j == i)
                    continue;
                double d = std::fmod(taken[j].first - end, period);
                if (d < 0.0)
                    d += period;
                if (std::fmod(end - taken[j].first + period, period) < taken[j].second)
                    d = 0.0; // the end lies inside another stretch
                free = std::min(free, d);
            }
            if (free > best) {
                best = free;
                seam = std::fmod(end + 0.5 * free, period);
            }
        }
        if (best <= 0.0)
            return srf;
        if (KxrPTR<KxgeomBSPLsrf> moved = srf->MoveSeam(1 - k, a + seam))
            srf = std::move(moved);
    }
    return srf;
}

// On a surface closed in u or v the direction of a loop decides which side of it the face lies
// on. An outer boundary encloses its face and a hole is enclosed: a loop that comes back to where
// it started runs counter-clockwise in the parameters when it is the outer one, clockwise when it
// is a hole, whichever way the file gives it. So too on a surface with poles when the surface has
// the file's own parameters (ownParams), in which the boundaries were given; a surface made to
// cover model-space boundaries has no such parameters, and there the sense decides.
void OrientBoundaryLoop(KxdbLOOP& loop, const KxgeomBSPLsrf& srf, bool outer, bool ownParams)
{
    double area = 0.0;
    const bool poled = ownParams && PoledP(srf);
    if (!UnwrappedLoopArea(loop, srf, area, nullptr, nullptr, poled) &&
        !(poled && PcurveLoopArea(loop, srf, area)))
        return;
    if (area != 0.0 && (area > 0.0) != outer)
        loop.Reverse();
}

// A surface closed in u or v whose boundaries, given in its parameters, run past its range there
// is given its seam where no boundary runs: the boundaries then lie inside it after whole turns
// and cross no seam. The surface itself when they do not run past it, or leave no room.
KxrPTR<KxgeomBSPLsrf> SeamClearOfBoundaries(KxrPTR<KxgeomBSPLsrf> srf, const KxigesBOUNDARYdesc* outer,
                                            const std::vector<KxigesBOUNDARYdesc>& inner)
{
    bool closed[2];
    ClosedDirs(*srf, closed);
    if (!closed[0] && !closed[1])
        return srf;
    double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
    const auto extend = [&](const KxigesBOUNDARYdesc& d) {
        for (const KxigesBDRYcurve& bc : d.param) {
            if (!bc.curve || !bc.curve->CrvP())
                return false;
            KxigesCRVpieces pieces;
            if (auto one = static_cast<KxigesAcrv*>(bc.curve)->GetBsplCrv(false, false, &pieces, true))
                pieces.push_back(std::move(one));
            for (const auto& c : pieces)
                for (int i = 0; i <= c->Knots().n; ++i) {
                    const double* p = c->Ctlpts() + size_t(i) * size_t(c->Stride());
                    const double w = c->NonrationalP() ? 1.0 : p[c->Stride() - 1];
                    for (int k = 0; k < 2; ++k) {
                        lo[k] = std::min(lo[k], p[k] / w);
                        hi[k] = std::max(hi[k], p[k] / w);
                    }
                }
        }
        return true;
    };
    if (outer && !extend(*outer))
        return srf;
    for (const KxigesBOUNDARYdesc& d : inner)
        if (!extend(d))
            return srf;
    for (int k = 0; k < 2; ++k) {
        const double a = srf->RangeStart(k), period = srf->RangeEnd(k) - a;
        const double margin = 1e-6 * period;
        if (!closed[k] || lo[k] > hi[k] || (lo[k] >= a - margin && hi[k] <= a + period + margin))
            continue;
        const double gap = period - (hi[k] - lo[k]);
        if (gap < 1e-3 * period)
            continue;
        // The new range starts half the gap past the boundaries, brought into the present range.
        double x = std::fmod(hi[k] + 0.5 * gap - a, period);
        if (x < 0.0)
            x += period;
        if (x < margin || x > period - margin)
            continue;
        if (KxrPTR<KxgeomBSPLsrf> moved = srf->MoveSeam(1 - k, a + x))
            srf = std::move(moved);
    }
    return srf;
}

// The box of the points of the boundaries' parameter-space curves (each piece at its ends and
// between them); false when a curve cannot be read.
bool BoundaryParamBox(const KxigesBOUNDARYdesc* outer, const std::vector<KxigesBOUNDARYdesc>& inner,
                      double* lo, double* hi)
{
    constexpr int kSteps = 32;
    const auto add = [&](const KxigesBOUNDARYdesc& d) {
        for (const KxigesBDRYcurve& bc : d.param) {
            if (!bc.curve || !bc.curve->CrvP())
                return false;
            KxigesCRVpieces pieces;
            if (auto one = static_cast<KxigesAcrv*>(bc.curve)->GetBsplCrv(false, false, &pieces, true))
                pieces.push_back(std::move(one));
            for (const auto& c : pieces)
                for (int i = 0; i <= kSteps; ++i) {
                    double p[3];
                    const double t = c->RangeStart() + (c->RangeEnd() - c->RangeStart()) * i / kSteps;
                    if (c->EvalDerivs(t, 0, p, false, false) != 0)
                        return false;
                    for (int k = 0; k < 2; ++k) {
                        lo[k] = std::min(lo[k], p[k]);
                        hi[k] = std::max(hi[k], p[k]);
                    }
                }
        }
        return true;
    };
    lo[0] = lo[1] = HUGE_VAL;
    hi[0] = hi[1] = -HUGE_VAL;
    if (outer && !add(*outer))
        return false;
    for (const KxigesBOUNDARYdesc& d : inner)
        if (!add(d))
            return false;
    return lo[0] <= hi[0] && lo[1] <= hi[1];
}

// A tabulated cylinder runs over [0, 1] along its directrix whatever the directrix's own range:
// its B-spline, which keeps the directrix's parameters, is brought onto [0, 1] when the
// boundaries lie there. Boundaries that run past [0, 1] within the directrix's range are taken in
// the directrix's parameters, as some writers give them.
KxrPTR<KxgeomBSPLsrf> TabCylOnUnitRange(KxrPTR<KxgeomBSPLsrf> srf, const KxigesBOUNDARYdesc* outer,
                                        const std::vector<KxigesBOUNDARYdesc>& inner)
{
    const double a = srf->RangeStart(0), b = srf->RangeEnd(0), margin = 1e-3;
    if (std::fabs(a) <= 1e-9 && std::fabs(b - 1.0) <= 1e-9)
        return srf;
    double lo[2], hi[2];
    if (!BoundaryParamBox(outer, inner, lo, hi) || lo[0] < -margin || hi[0] > 1.0 + margin)
        return srf;
    auto unit = KxMakeRef<KxgeomBSPLsrf>(*srf);
    unit->Reparam(0, 0.0, 1.0);
    return unit;
}

// Some writers give boundaries whose parameters run a little past the surface's range (rounded,
// or taken from a surface they had extended). Clamped into the range, their images would leave
// the edges beside the trims. A side of a B-spline that is not closed is continued as its end
// spans run on, as far as the boundaries reach past it (from a thousandth up to a twentieth of the
// range), so that the edges lie on the face; the entity is named in a warning. The surface itself
// when no boundary runs past it or one runs farther.
KxrPTR<KxgeomBSPLsrf> ContinuedToBoundaries(KxrPTR<KxgeomBSPLsrf> srf, const KxigesBOUNDARYdesc* outer,
                                            const std::vector<KxigesBOUNDARYdesc>& inner, KxigesAent& owner)
{
    double lo[2], hi[2];
    if (!BoundaryParamBox(outer, inner, lo, hi))
        return srf;
    bool closed[2];
    ClosedDirs(*srf, closed);
    double starts[2] = {0.0, 0.0}, ends[2] = {0.0, 0.0};
    bool atStart[2] = {false, false}, atEnd[2] = {false, false};
    for (int k = 0; k < 2; ++k) {
        const double a = srf->RangeStart(k), b = srf->RangeEnd(k), range = b - a;
        // Overruns within a thousandth of the range are rounding: the ends are clamped as they were.
        const double margin = 1e-3 * range, reach = 0.05 * range;
        if (closed[k] || !(range > 0.0))
            continue;
        if (a - lo[k] > reach || hi[k] - b > reach)
            return srf;
        if (a - lo[k] > margin) {
            starts[k] = a - lo[k];
            atStart[k] = true;
        }
        if (hi[k] - b > margin) {
            ends[k] = hi[k] - b;
            atEnd[k] = true;
        }
    }
    const bool ext[2] = {atStart[0] || atEnd[0], atStart[1] || atEnd[1]};
    if (!ext[0] && !ext[1])
        return srf;
    const int directions = ext[0] && ext[1] ? 2 : ext[0] ? 0 : 1;
    int orders[2] = {srf->Knots(0).degree, srf->Knots(1).degree};
    int which[2];
    for (int k = 0; k < 2; ++k)
        which[k] = atStart[k] && atEnd[k] ? 2 : atEnd[k] ? 1 : 0;
    KxrPTR<KxgeomBSPLsrf> longer;
    try {
        longer = srf->Extend(directions, orders, starts, ends, which);
    } catch (const std::invalid_argument&) {
        return srf;
    }
    if (!longer || !longer->ValidP())
        return srf;
    if (owner.ctx)
        owner.ctx->Warning(u"The trimming curves run past the surface's parameter range: the surface is "
                           u"continued to meet them",
                           owner);
    return longer;
}

// The face of a surface with its loops, in a one-face open body.
KxdbTOPent* FaceBody(KxigesAent& owner, KxigesAent* surfaceEnt, const KxigesBOUNDARYdesc* outer,
                     const std::vector<KxigesBOUNDARYdesc>& inner, KxdbMODEL& model, bool addToViews,
                     KxpendingNAMES& names)
{
    if (!surfaceEnt || !surfaceEnt->SrfP())
        return nullptr;
    // The boundaries are given in the parameters of an offset's base: its approximation must
    // keep them.
    const KxigesOFFSETparamSCOPE parametric;
    auto& surface = static_cast<KxigesAsrf&>(*surfaceEnt);
    Kxtolerances& tol = KxGetTolerances();
    KxnameTABLE* table = model.NameTable();
    KxrPTR<KxgeomBSPLsrf> srf;
    KxrPTR<KxdbLOOP> first;
    std::vector<KxrPTR<KxdbLOOP>> holes;
    const bool paramOnly = ParamAnalyticPathP(*surfaceEnt, outer, inner);
    const bool ownParams = !paramOnly && !ModelLoopsPathP(*surfaceEnt, outer, inner);
    if (!ownParams) {
        // A plane has no extent of its own, nor has a full turn a seam of its own: the loops come
        // from the model-space curves and the surface is made to cover them. Without an outer
        // boundary nothing can be made.
        if (!outer || !surfaceEnt->readOk)
            return nullptr;
        const KxtolSIZEscope size(tol,
                                  surfaceEnt->type == 120 ? std::max(surface.SizeMeasure(), 1e-10) : 1.0);
        const auto loopOf = [&](const KxigesBOUNDARYdesc& d) {
            return paramOnly ? ParamImageLoop(d, surface, table) : ModelSpaceLoop(d, table);
        };
        std::vector<KxrPTR<KxdbLOOP>> loops;
        if (KxrPTR<KxdbLOOP> l = loopOf(*outer))
            loops.push_back(std::move(l));
        else
            return nullptr;
        for (const KxigesBOUNDARYdesc& d : inner)
            if (KxrPTR<KxdbLOOP> l = loopOf(d))
                loops.push_back(std::move(l));
            else
                return nullptr;
        srf = surfaceEnt->type == 108
                  ? PlaneOverLoops(static_cast<const KxigesPLANE&>(surface), loops, &owner != surfaceEnt)
                  : KxIgesFaceSrf(surface, loops);
        if (!srf)
            return nullptr;
        KxImportJoinBandLoops(*srf, loops, table, tol);
        first = loops.front();
        holes.assign(loops.begin() + 1, loops.end());
    } else {
        KxrPTR<KxgeomBSPLsrf> base = surface.GetBsplSrf();
        if (!base)
            return nullptr;
        srf = KxMakeRef<KxgeomBSPLsrf>(*base);
        if (MappingOf(surface) == KxigesPCRVmapping::Bspline) {
            if (surfaceEnt->type == 122)
                srf = TabCylOnUnitRange(srf, outer, inner);
            srf = SeamClearOfBoundaries(srf, outer, inner);
            srf = ContinuedToBoundaries(srf, outer, inner, owner);
        }
    }
    bool natural = false;
    if (!first) {
        const KxtolSIZEscope size(tol, srf->CtlptBoxSize());
        const KxtolPARAMscope param(tol, srf->MaxParamRange());
        KxigesLOOPmaker maker(model, surface, *srf);
        if (outer) {
            first = maker.ToLoop(*outer);
            if (!first)
                return nullptr;
        }
        for (const KxigesBOUNDARYdesc& d : inner)
            if (KxrPTR<KxdbLOOP> l = maker.ToLoop(d))
                holes.push_back(std::move(l));
        natural = !outer;
    }
    // The loops the file gives; without an outer one the natural boundary is made afterwards, on
    // the surface as its seams end up.
    std::vector<KxdbLOOP*> fileLoops;
    if (first)
        fileLoops.push_back(first.get());
    for (const auto& l : holes)
        fileLoops.push_back(l.get());
    if (std::any_of(fileLoops.begin(), fileLoops.end(), [](const KxdbLOOP* l) { return l->AnyPcurvesP(); })) {
        bool runsRound = false;
        srf = SeamClearOfLoops(srf, fileLoops, runsRound);
        // Pcurves of a loop that runs round the surface (a band's edge) cannot say which side of
        // it the face lies on once they are closed across the seam: the loops are fileLoops their
        // pcurves again by the preparation, as model-space boundaries are, and keep their sense.
        if (runsRound)
            for (KxdbLOOP* l : fileLoops)
                l->FreePcurves();
    } else if (natural) {
        srf = SeamClearOfCurveLoops(srf, holes);
    }
    if (natural) {
        const KxtolSIZEscope size(tol, srf->CtlptBoxSize());
        const KxtolPARAMscope param(tol, srf->MaxParamRange());
        first = KxMakeSrfBoxLoop(*srf, tol, table);
        if (!first)
            return nullptr;
    }
    OrientBoundaryLoop(*first, *srf, true, ownParams);
    for (const auto& l : holes)
        OrientBoundaryLoop(*l, *srf, false, ownParams);
    KxrPTR<KxdbFACE> face(new KxdbFACE(srf.get(), table, nullptr, first.get()));
    for (const auto& l : holes)
        face->AddLoop(l.get());
    face->SetSourceTag(KxSourceIges, owner.deNumber, 0);
    if (KxSourceSystem().code == kNx && KxIgesNxDummyFaceP(*face, tol)) {
        if (owner.ctx)
            owner.ctx->Warning(u"A dummy face of NX is left out", owner);
        owner.leftOut = true;
        return nullptr;
    }
    KxrPTR<KxdbSHELL> shell(new KxdbSHELL(table, nullptr, KxdbSHELL::kOpen));
    shell->AddFace(face.get(), false);
    const std::u16string wanted = owner.WideName();
    const std::u16string given = KxIgesFreeName(model, wanted);
    auto* body = new KxdbBODY(&model, given.empty() ? nullptr : given.c_str());
    body->AddShell(shell.get());
    body->kind = KxdbBODY::kOpen;
    KxIgesNoteName(names, wanted, *body);
    KxviewMATRIX xf;
    if (KxIgesXformMatrix(owner, xf))
        body->Transform(xf);
    owner.FinishDbEnt(body, model, addToViews);
    return body;
}

// A surface whose face could not be made is named in a warning.
KxdbTOPent* NotedFailure(KxdbTOPent* made, KxigesAent& e)
{
    if (!made && e.ctx && !e.leftOut)
        e.ctx->Lose(u"The face of this surface could not be made; the surface is left out", e);
    return made;
}

} // namespace

bool KxIgesMapPcurve(KxigesAent& pcurve, KxigesAsrf& surface, const KxgeomBSPLsrf& srf,
                     KxigesCRVpieces& mapped)
{
    if (!pcurve.CrvP())
        return false;
    KxigesCRVpieces made;
    try {
        if (!MapPcurve(static_cast<KxigesAcrv&>(pcurve), surface, MappingOf(surface), srf, made, true))
            return false;
    } catch (const std::exception&) { // geometry refused by the validity check
        return false;
    }
    for (auto& p : made)
        mapped.push_back(std::move(p));
    return true;
}

KxdbTOPent* KxigesTRIMMEDparametricSURFACE::ToDb(KxdbMODEL& model, bool addToViews, KxpendingNAMES& names)
{
    if (!ConvertibleP())
        return nullptr;
    std::vector<KxigesBOUNDARYdesc> holes;
    for (KxigesAent* e : inner)
        if (e && e->readOk)
            holes.push_back(DescOf(e));
    // An outer boundary given counts whatever N1 says: some writers give one with N1 = 0.
    const bool bounded = outer && outer->type == 142;
    const KxigesBOUNDARYdesc o = bounded ? DescOf(outer) : KxigesBOUNDARYdesc{};
    return NotedFailure(FaceBody(*this, surface, bounded ? &o : nullptr, holes, model, addToViews, names),
                        *this);
}

KxdbTOPent* KxigesBOUNDEDsurface::ToDb(KxdbMODEL& model, bool addToViews, KxpendingNAMES& names)
{
    if (!ConvertibleP())
        return nullptr;
    std::vector<KxigesBOUNDARYdesc> descs;
    for (KxigesAent* e : boundaries) {
        KxigesBOUNDARYdesc d;
        d.entity = e;
        if (e && e->type == 141 && e->readOk) {
            const auto* b = static_cast<const KxigesBOUNDARY*>(e);
            for (const auto& el : b->elements) {
                if (el.curve)
                    d.model.push_back({el.curve, el.sense == 2});
                for (KxigesAent* p : el.paramCurves)
                    d.param.push_back({p, el.sense == 2});
            }
            // The boundary names model space 1 and parameter space 2; the loop maker the
            // other way round.
            d.preference = b->preference == 1 ? 2 : b->preference == 2 ? 1 : b->preference == 3 ? 3 : 0;
        }
        descs.push_back(std::move(d));
    }
    if (descs.empty())
        return nullptr;
    const KxigesBOUNDARYdesc outerDesc = descs.front();
    const std::vector<KxigesBOUNDARYdesc> holes(descs.begin() + 1, descs.end());
    return NotedFailure(FaceBody(*this, surface, &outerDesc, holes, model, addToViews, names), *this);
}

KxdbTOPent* KxigesPLANE::ToDb(KxdbMODEL& model, bool addToViews, KxpendingNAMES& names)
{
    if (!ConvertibleP() || !boundary || !boundary->CrvP())
        return nullptr;
    KxigesBOUNDARYdesc outer;
    outer.model.push_back({boundary, false});
    return NotedFailure(FaceBody(*this, this, &outer, {}, model, addToViews, names), *this);
}
