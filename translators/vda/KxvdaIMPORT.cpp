// VDA-FS reader entities to model entities: polynomial segments and patches to B-splines, free
// points, curves and surfaces, one-face bodies of FACE records, groups and layers.
#include "app/KxpendingNAMES.h"
#include "app/KxtransOPTIONS.h"
#include "translators/vda/KxvdaIMPORT.h"
#include "translators/vda/KxvdaMODEL.h"
#include "foundation/KxlenUNIT.h"
#include "foundation/KxnameTABLE.h"
#include "foundation/KxprogSINK.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "geometry/KxbsplARC.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxbsplJOIN.h"
#include "geometry/KxcrvONSRF.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxpowerBASIS.h"
#include "geometry/KxpscRANGE.h"
#include "model/KxdbBREP.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbGROUP.h"
#include "model/KxdbMODEL.h"
#include "model/Kxlayer.h"
#include "platform/KxwideTEXT.h"
#include "resources/KxstringTABLE.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>

namespace
{

constexpr int kStrNearKnots = 62535; // "近いノットは同じ値である見なされます"
constexpr int kStrBadKnots = 62536;  // "無効なノット・シーケンス"
// Absolute, in the file's own parameter units: a segment counts as having length only above this,
// and a curve is cut only where more than this would come off an end.
constexpr double kKnotTolerance = 1e-8;
// Floor for sizes measured from control points, so that geometry collapsed to a point still gives
// a tolerance above zero.
constexpr double kMinSize = 1e-10;

using KxcrvPIECES = std::vector<KxrPTR<KxgeomBSPLcrv>>;

// The coefficients of one coordinate block after another, each block reversed: the file gives
// the lowest power first, the Bezier conversion wants the highest first.
std::vector<double> ReversedBlocks(const std::vector<double>& coef, int blocks)
{
    std::vector<double> out(coef);
    // With six coefficients and two blocks n is 3, and 1 2 3 4 5 6 becomes 3 2 1 6 5 4. A block
    // count of zero leaves the copy as it is.
    const size_t n = blocks > 0 ? coef.size() / static_cast<size_t>(blocks) : 0;
    for (int b = 0; b < blocks; ++b)
        std::reverse(out.begin() + static_cast<std::ptrdiff_t>(b * n),
                     out.begin() + static_cast<std::ptrdiff_t>((b + 1) * n));
    return out;
}

// The model's name for a record's entity: the record's name unless the model uses it already
// (then the entity is unnamed and the pair is noted for after the import).
struct KxvdaNAME {
    std::u16string wanted;
    // Stays empty when the record has no name, the model has no name table or the name is taken.
    std::u16string given;
    KxvdaNAME(const KxdbMODEL& model, const std::string& name) : wanted(KxNativeToU16(name))
    {
        if (!wanted.empty() && model.NameTable() && !model.NameTable()->NameUsedP(wanted))
            given = wanted;
    }
    // The pointer reaches into given, so it holds only as long as this object lives; null asks for
    // an unnamed entity.
    const char16_t* Arg() const { return given.empty() ? nullptr : given.c_str(); }
    void Note(KxpendingNAMES& names, const KxdbTOPent& made) const
    {
        // Compares with the name the entity really carries, so this has to run after the entity is
        // made. A record without a name notes nothing.
        if (!wanted.empty() && made.FullName() != wanted)
            KxAddPendingName(names, wanted, made.FullName());
    }
};

// 0 all segments taken; 1 a segment without length was passed over; 2 the parameters decrease.
int SegmentsStatus(const std::vector<double>& params, const std::vector<KxvdaSEG>& segs)
{
    int status = 0;
    // Segment i runs from params[i] to params[i + 1]; segments without such a pair of parameters
    // are not looked at.
    for (size_t i = 0; i < segs.size() && i + 1 < params.size(); ++i) {
        // A decrease ends the scan at once and outranks a short segment found before it: 0, 1, 1,
        // 3 gives status 1 with segments of order 2 or more, while 0, 1, 1, 0.5 gives 2.
        if (params[i + 1] < params[i])
            return 2;
        if (segs[i].order >= 2 && !(params[i + 1] - params[i] > kKnotTolerance))
            status = 1;
    }
    return status;
}

// The curve of polynomial segments (two coordinates with planar2D); null when no segment of
// order 2 or more has length.
KxrPTR<KxgeomBSPLcrv> SegmentsToBspl(const std::vector<double>& params, const std::vector<KxvdaSEG>& segs,
                                     bool planar2D)
{
    const int dim = planar2D ? 2 : 3;
    KxcrvPIECES pieces;
    for (size_t i = 0; i < segs.size() && i + 1 < params.size(); ++i) {
        const KxvdaSEG& s = segs[i];
        const double t0 = params[i], t1 = params[i + 1];
        // The same length test as in SegmentsStatus, so what is dropped here for its length is
        // what that function reports as status 1. Written as a negated comparison, it also drops a
        // segment whose parameters are not numbers.
        if (s.order < 2 || !(t1 - t0 > kKnotTolerance))
            continue;
        KxrPTR<KxgeomBSPLcrv> bez = KxPowerToBezierCrv(s.order, ReversedBlocks(s.coef, dim).data(), planar2D);
        if (!bez)
            return {};
        // Each piece is moved onto its own stretch of the record's parameters, because the
        // trimming values of CONS and FACE records refer to those and not to the Bezier's own
        // range.
        bez->Reparam(t0, t1);
        bez->ClearBreakpoints();
        pieces.push_back(std::move(bez));
    }
    if (pieces.empty())
        return {};
    if (pieces.size() == 1)
        return pieces.front();
    std::vector<const KxgeomBSPLcrv*> raw;
    for (const auto& p : pieces)
        raw.push_back(p.get());
    // The raw pointers are only borrowed; pieces keeps the curves alive until the join returns.
    return KxJoinCrvsToBspl(raw);
}

void Finish(KxdbTOPent& e, const KxvdaAent& rec)
{
    e.SetSourceTag(KxSourceVda, rec.sequence, 0);
}

// The end of a record's conversion: the name it asked for noted, its source tag, the count of
// converted records, and the entity kept for later references to the record.
KxdbTOPent* KeepConverted(KxvdaAent& rec, KxvdaREADER& rd, const KxvdaNAME& n, KxpendingNAMES& names,
                          KxdbTOPent* made)
{
    n.Note(names, *made);
    Finish(*made, rec);
    rd.CountConverted(rec.type);
    rec.converted = made;
    return made;
}

// The parameter-space curve of a CONS between w1 and w2 (ascending, reversed when w1 > w2),
// ends clamped into the surface's range and approximated on it within the share of the
// parameter tolerances; false when the cons gives none.
bool ConsPcurves(const KxvdaCONS& c, double w1, double w2, const KxgeomBSPLsrf& srf, double share,
                 KxcrvPIECES& out)
{
    if (SegmentsStatus(c.params, c.segs) == 2)
        return false;
    KxrPTR<KxgeomBSPLcrv> pc = SegmentsToBspl(c.params, c.segs, true);
    if (!pc)
        return false;
    Kxtolerances& tol = KxGetTolerances();
    // Snapping comes before knot removal, and its result 2 means a knot sequence that cannot be
    // used, as in KxvdaPOLYcurve::ToBsplCrv.
    if (pc->SnapKnots() == 2 || pc->RemoveKnots(tol) < 0)
        return false;
    // The direction is remembered and the bounds swapped, so that the range tests and the cut
    // below can rely on w1 <= w2.
    const bool reversed = w1 > w2;
    if (reversed)
        std::swap(w1, w2);
    // An interval wholly outside the curve gives nothing; one that misses the end by no more than
    // the knot tolerance still passes.
    if (w2 < pc->RangeStart() - kKnotTolerance || w1 > pc->RangeEnd() + kKnotTolerance)
        return false;
    // Cuts only when more than the tolerance comes off. On a curve running from 0 to 1, the bounds
    // 0.25 and 1.2 give the piece from 0.25 to 1.
    if (w1 > pc->RangeStart() + kKnotTolerance || w2 < pc->RangeEnd() - kKnotTolerance) {
        pc = pc->SubCrv(std::max(w1, pc->RangeStart()), std::min(w2, pc->RangeEnd()));
        if (!pc)
            return false;
        pc = KxMakeRef<KxgeomBSPLcrv>(*pc);
    }
    srf.ClampPscEnds(*pc);
    KxcrvPIECES pieces;
    if (!pc->ApproxPscCrv(srf, share, tol, pieces, false) || pieces.empty())
        return false;
    // Turning the chain round takes both steps: the pieces A, B, C must become C, B, A, and each
    // must itself run backwards, or neighbouring ends would no longer meet. Each piece is copied
    // before it is changed.
    if (reversed) {
        std::reverse(pieces.begin(), pieces.end());
        for (auto& p : pieces) {
            p = KxMakeRef<KxgeomBSPLcrv>(*p);
            p->Reverse();
        }
    }
    for (auto& p : pieces)
        out.push_back(std::move(p));
    return true;
}

// Builds the loop from the curves in the surface's parameter plane: the usable pieces of all the
// CONS are gathered in order, mapped to space through the surface, and joined with the parameter
// curves kept alongside. A CONS that gives no piece is passed over, where ModelSpaceLoop gives up
// the boundary. The early returns leave gap untouched.
KxrPTR<KxdbLOOP> ParamSpaceLoop(KxvdaREADER&, const KxvdaLOOP& b, const KxgeomBSPLsrf& srf, KxdbMODEL& model,
                                double& gap)
{
    KxcrvPIECES pcurves;
    const double share = KxPcurveFitShare(srf);
    for (size_t k = 0; k < b.cons.size(); ++k) {
        const KxvdaCONS* c = b.cons[k];
        if (!c || !c->valid)
            continue;
        // b.w holds two bounds for each CONS, so the second one (k = 1) takes w[2] and w[3]; the
        // list must be twice as long as b.cons.
        if (!ConsPcurves(*c, b.w[2 * k], b.w[2 * k + 1], srf, share, pcurves))
            continue;
    }
    if (pcurves.empty() || !KxPscInRangeP(pcurves, srf))
        return {};
    Kxtolerances& tol = KxGetTolerances();
    KxcrvLIST images;
    // The images and the parameter curves go into the loop together, so a mapping that gives a
    // different number of curves is refused.
    if (!KxPscCrvsTo3D(srf, pcurves, images, tol) || images.size() != pcurves.size())
        return {};
    return KxMakeLoopFromCrvs(srf, std::move(images), nullptr, nullptr, model.NameTable(), gap, tol,
                              &pcurves);
}

// Builds the loop from the space curves the CONS records name, and lets the loop builder work
// without parameter curves. One CONS without a usable curve refuses the whole boundary, since the
// chain would have a hole there.
KxrPTR<KxdbLOOP> ModelSpaceLoop(KxvdaREADER& rd, const KxvdaLOOP& b, const KxgeomBSPLsrf& srf,
                                KxdbMODEL& model, double& gap)
{
    KxcrvPIECES pieces;
    std::vector<std::u16string> names;
    for (size_t k = 0; k < b.cons.size(); ++k) {
        const KxvdaCONS* c = b.cons[k];
        if (!c || !c->curve || !c->curve->valid)
            return {};
        KxrPTR<KxgeomBSPLcrv> crv = c->curve->ToBsplCrv(rd);
        if (!crv)
            return {};
        crv = KxMakeRef<KxgeomBSPLcrv>(*crv);
        // The space curve is turned only when its bounds and the boundary's run opposite ways.
        // With s from 0 to 1 and w from 1 to 0 it is reversed; with both descending it stays as it
        // is.
        if ((c->s1 > c->s2) != (b.w[2 * k] > b.w[2 * k + 1]))
            crv->Reverse();
        if (crv->Dim() == 2)
            crv->To3D();
        KxcrvPIECES split;
        crv->SplitAtCorners(split, nullptr, nullptr);
        const std::u16string base = KxNativeToU16(c->curveName);
        for (size_t i = 0; i < split.size(); ++i) {
            // A name is pushed for each piece, so both lists keep the same length and order. A
            // curve named C split into three gives C1, C2 and C3; an unsplit one keeps the plain
            // name.
            names.push_back(split.size() > 1 ? base + KxNativeToU16(std::to_string(i + 1)) : base);
            pieces.push_back(std::move(split[i]));
        }
    }
    if (pieces.empty())
        return {};
    return KxMakeLoopFromCrvs(srf, std::move(pieces), &names, nullptr, model.NameTable(), gap,
                              KxGetTolerances(), nullptr);
}

// The loop of one boundary by the curve preference ("-use_msc" 1, "-use_psc" 2, else 0).
KxrPTR<KxdbLOOP> BoundaryLoop(KxvdaREADER& rd, const KxvdaLOOP& b, const KxgeomBSPLsrf& srf, KxdbMODEL& model)
{
    double g1 = 0.0, g2 = 0.0;
    // A forced preference has no fallback: when the chosen space gives no loop, the other is not
    // tried, and the gap is not looked at.
    switch (KxGetTransOptions().TrimPrimary) {
    case 1:
        return ModelSpaceLoop(rd, b, srf, model, g1);
    case 2:
        return ParamSpaceLoop(rd, b, srf, model, g1);
    default:
        break;
    }
    Kxtolerances& tol = KxGetTolerances();
    // The accuracy is scaled by the surface's size. With CompAcc at 0.001 and a box size of 200, t
    // is 0.2, and a parameter-space loop is taken straight away when its gap is below 2.
    const double t = tol.CompAcc() * std::max(srf.CtlptBoxSize(), kMinSize);
    KxrPTR<KxdbLOOP> ps = ParamSpaceLoop(rd, b, srf, model, g1);
    // A good parameter-space loop returns here, which saves building the other one. Past this
    // point g1 is too large or there is no loop at all.
    if (ps && g1 < 10.0 * t)
        return ps;
    KxrPTR<KxdbLOOP> ms = ModelSpaceLoop(rd, b, srf, model, g2);
    if (!ps)
        return ms;
    // With both loops at hand the smaller gap wins; equal gaps go to the model-space loop.
    if (!ms || g1 < g2)
        return ps;
    return ms;
}

} // namespace

// ---- curves and surfaces --------------------------------------------------------------------

KxrPTR<KxgeomBSPLcrv> KxvdaPOLYcurve::ToBsplCrv(KxvdaREADER& rd)
{
    if (!valid)
        return {};
    const int status = SegmentsStatus(params, segs);
    // Decreasing parameters are reported as a loss, while a curve with no segment of any length
    // gives null further down without a message.
    if (status == 2) {
        rd.EntityLoss(KxLoadString(kStrBadKnots), *this);
        return {};
    }
    try {
        KxrPTR<KxgeomBSPLcrv> crv = SegmentsToBspl(params, segs, false);
        if (!crv)
            return {};
        // From here on the curve is changed in place, so the work is done on a copy of its own.
        crv = KxMakeRef<KxgeomBSPLcrv>(*crv);
        const int snap = crv->SnapKnots();
        if (snap == 2) {
            rd.EntityLoss(KxLoadString(kStrBadKnots), *this);
            return {};
        }
        // One warning covers both causes, knots snapped together and segments passed over for lack
        // of length.
        if (snap == 1 || status == 1)
            rd.EntityWarning(KxLoadString(kStrNearKnots), *this);
        Kxtolerances& tol = KxGetTolerances();
        if (crv->RemoveKnots(tol) < 0)
            return {};
        const double size = std::max(crv->CtlptBoxSize(), kMinSize);
        const KxtolSIZEscope scope(tol, size);
        // The spacing is a hundredth of the accuracy at this curve's size: 0.001 and a size of 50
        // give 0.0005. The size scope is opened first because CompAcc is read under it.
        crv->SeparateCoincidentCtlpts(tol.CompAcc() * size * 0.01);
        // Throws when the curve is still not valid; the handler below turns that into a reported
        // loss and a null result, so one bad curve does not end the import.
        crv->RequireValid();
        return crv;
    } catch (const std::exception&) { // refused by the validity check
        rd.EntityLoss(KxLoadString(kStrBadKnots), *this);
        return {};
    }
}

KxrPTR<KxgeomBSPLcrv> KxvdaCIRCLE::ToBsplCrv(KxvdaREADER&)
{
    if (!valid || !(radius > 0.0))
        return {};
    double start[3], axis[3];
    // The angles are radians measured from v1 towards v2. With v1 along x, v2 along y, radius 2
    // and a1 a quarter turn, the arc starts 2 above the centre in y.
    for (int k = 0; k < 3; ++k)
        start[k] = centre[k] + radius * std::cos(a1) * v1[k] + radius * std::sin(a1) * v2[k];
    // The cross product of v1 and v2, so that a positive sweep about the axis turns from v1
    // towards v2. Parallel or zero vectors leave no axis and are refused below.
    axis[0] = v1[1] * v2[2] - v1[2] * v2[1];
    axis[1] = v1[2] * v2[0] - v1[0] * v2[2];
    axis[2] = v1[0] * v2[1] - v1[1] * v2[0];
    if (!(std::hypot(axis[0], axis[1], axis[2]) > 0.0))
        return {};
    // An end angle not above the start is taken one turn further: from 270 to 90 degrees the sweep
    // is 90 + 360 - 270 = 180. Equal angles give the full circle, and anything longer is capped at
    // one turn.
    const double sweep = a1 < a2 ? a2 - a1 : a2 + 2.0 * std::numbers::pi - a1;
    try {
        return KxBsplCircArc(centre, start, axis, std::min(sweep, 2.0 * std::numbers::pi));
    } catch (const std::exception&) { // refused by the validity check
        return {};
    }
}

// Joins the patches in two stages: each row of ns patches becomes a strip along s, then the nt
// strips are joined along t. Any patch or join that fails refuses the whole surface. Null is
// returned without a message; KxvdaFACE::ToDb reports it for a face.
KxrPTR<KxgeomBSPLsrf> KxvdaSURF::BuildSurface() const
{
    if (!valid || patches.size() != static_cast<size_t>(ns) * static_cast<size_t>(nt))
        return {};
    // Stricter than for curves: a single span without length refuses the surface, since leaving
    // out a patch would break the grid.
    for (const auto* list : {&sParams, &tParams})
        for (size_t i = 0; i + 1 < list->size(); ++i)
            if (!((*list)[i + 1] - (*list)[i] > kKnotTolerance))
                return {};
    try {
        std::vector<KxrPTR<KxgeomBSPLsrf>> rows;
        for (int j = 0; j < nt; ++j) {
            std::vector<KxrPTR<KxgeomBSPLsrf>> row;
            for (int i = 0; i < ns; ++i) {
                // Patches are stored with s running fastest: with ns = 3, the patch at i = 2, j =
                // 1 is number 5. The count checked at the top keeps this index within the list.
                const KxvdaPATCH& p =
                    patches[static_cast<size_t>(j) * static_cast<size_t>(ns) + static_cast<size_t>(i)];
                KxrPTR<KxgeomBSPLsrf> bez =
                    KxPowerToBezierSrf(p.orderS, p.orderT, ReversedBlocks(p.coef, 3).data());
                if (!bez)
                    return {};
                bez->Reparam(0, sParams[static_cast<size_t>(i)], sParams[static_cast<size_t>(i) + 1]);
                bez->ClearBreakpoints();
                row.push_back(std::move(bez));
            }
            KxrPTR<KxgeomBSPLsrf> joined;
            if (row.size() == 1)
                joined = row.front();
            else {
                std::vector<const KxgeomBSPLsrf*> raw;
                for (const auto& s : row)
                    raw.push_back(s.get());
                joined = KxJoinSrfsToBspl(raw, 0);
            }
            if (!joined)
                return {};
            joined = KxMakeRef<KxgeomBSPLsrf>(*joined);
            // The patches were given only their s range above, so the t range is set once on the
            // whole strip. Without it the strips would not follow one another along t.
            joined->Reparam(1, tParams[static_cast<size_t>(j)], tParams[static_cast<size_t>(j) + 1]);
            joined->ClearBreakpoints();
            rows.push_back(std::move(joined));
        }
        KxrPTR<KxgeomBSPLsrf> srf;
        if (rows.size() == 1)
            srf = KxMakeRef<KxgeomBSPLsrf>(*rows.front());
        else {
            std::vector<const KxgeomBSPLsrf*> raw;
            for (const auto& s : rows)
                raw.push_back(s.get());
            srf = KxJoinSrfsToBspl(raw, 1);
            if (!srf)
                return {};
            srf = KxMakeRef<KxgeomBSPLsrf>(*srf);
        }
        srf->Reparam(0, sParams.front(), sParams.back());
        srf->ClearBreakpoints();
        if (srf->SnapKnots() == 2)
            return {};
        Kxtolerances& tol = KxGetTolerances();
        srf->RemoveKnots(0, tol);
        srf->RemoveKnots(1, tol);
        srf->RequireValid();
        return srf;
    } catch (const std::exception&) { // refused by the validity check
        return {};
    }
}

// ---- model entities -------------------------------------------------------------------------

KxdbTOPent* KxvdaPOINT::ToDb(KxvdaREADER& rd, KxdbMODEL& model, KxpendingNAMES& names)
{
    if (convertedP || !valid)
        return converted;
    // Set before the work starts, so that a later call, such as one from a group naming this
    // point, returns the first result and makes no second entity. The other ToDb methods do the
    // same.
    convertedP = true;
    rd.CountTopLevel(type);
    const KxvdaNAME n(model, name);
    auto* pt = new KxdbTOPpt(xyz[0], xyz[1], xyz[2], &model, n.Arg());
    return KeepConverted(*this, rd, n, names, pt);
}

KxdbTOPent* KxvdaPSET::ToDb(KxvdaREADER& rd, KxdbMODEL& model, KxpendingNAMES& names)
{
    if (convertedP || !valid)
        return converted;
    convertedP = true;
    const int count = PointCount();
    if (count < 1)
        return nullptr;
    rd.CountTopLevel(type);
    rd.CountConverted(type);
    const KxvdaNAME n(model, name);
    KxdbTOPent* made = nullptr;
    // A single point cannot make a polyline, so it becomes a point entity; two or more become one
    // curve through the points.
    if (count == 1) {
        made = new KxdbTOPpt(points[0], points[1], points[2], &model, n.Arg());
    } else {
        try {
            KxrPTR<KxgeomBSPLcrv> crv = KxBsplPolyline(points.data(), count, 3, stride);
            if (!crv)
                return nullptr;
            made = new KxdbTOPbsplCRV(crv.get(), &model, n.Arg());
        } catch (const std::exception&) { // refused by the validity check
            return nullptr;
        }
    }
    n.Note(names, *made);
    Finish(*made, *this);
    converted = made;
    return made;
}

// The other way to convert a point set: one point entity for each point, gathered in a group. It
// shares convertedP with ToDb, so whichever runs first decides the form and the other only returns
// its result.
KxdbTOPent* KxvdaPSET::ToPointGroup(KxvdaREADER& rd, KxdbMODEL& model, KxpendingNAMES& names,
                                    std::vector<KxrPTR<KxdbTOPent>>& list)
{
    if (convertedP || !valid)
        return converted;
    convertedP = true;
    const int count = PointCount();
    if (count < 1)
        return nullptr;
    rd.CountTopLevel(type);
    rd.CountConverted(type);
    const KxvdaNAME n(model, name);
    KxrPTR<KxdbGROUP> group(new KxdbGROUP(model.NameTable(), n.Arg(), std::min(count, 1000)));
    model.AddGroup(group.get());
    n.Note(names, *group);
    for (int i = count - 1; i >= 0; --i) {
        // Points lie stride numbers apart and the first three are the coordinates: with a stride
        // of 6, point 2 starts at index 12.
        const double* p = points.data() + static_cast<size_t>(i) * static_cast<size_t>(stride);
        // Names carry the point's index in the file although the loop runs backwards: a set P of
        // three points makes P2, P1 and P0 in that order.
        const KxvdaNAME pn(model, name + std::to_string(i));
        auto* pt = new KxdbTOPpt(p[0], p[1], p[2], &model, pn.Arg());
        pn.Note(names, *pt);
        Finish(*pt, *this);
        group->AddMember(pt);
        // The points go into the list, not the group, so the driver's unit scaling reaches each
        // point once.
        list.emplace_back(pt);
    }
    converted = group.get();
    return converted;
}

KxdbTOPent* KxvdaCURVES::ToDb(KxvdaREADER& rd, KxdbMODEL& model, KxpendingNAMES& names)
{
    // A curve marked as used by a face gives no free entity, so a group naming it gets null and
    // goes without it.
    if (convertedP || !valid || used)
        return converted;
    convertedP = true;
    rd.CountTopLevel(type);
    KxrPTR<KxgeomBSPLcrv> crv = ToBsplCrv(rd);
    if (!crv)
        return nullptr;
    // A free curve goes into the model in space, so a two-dimensional one is raised on a copy of
    // its own.
    if (crv->Dim() == 2) {
        crv = KxMakeRef<KxgeomBSPLcrv>(*crv);
        crv->To3D();
    }
    const KxvdaNAME n(model, name);
    auto* top = new KxdbTOPbsplCRV(crv.get(), &model, n.Arg());
    return KeepConverted(*this, rd, n, names, top);
}

KxdbTOPent* KxvdaSURF::ToDb(KxvdaREADER& rd, KxdbMODEL& model, KxpendingNAMES& names)
{
    if (convertedP || !valid || used)
        return converted;
    convertedP = true;
    rd.CountTopLevel(type);
    KxrPTR<KxgeomBSPLsrf> srf = BuildSurface();
    if (!srf)
        return nullptr;
    const KxvdaNAME n(model, name);
    auto* top = new KxdbTOPbsplSRF(srf.get(), &model, n.Arg());
    return KeepConverted(*this, rd, n, names, top);
}

KxdbTOPent* KxvdaCONS::ToDb(KxvdaREADER& rd, KxdbMODEL& model, KxpendingNAMES& names)
{
    if (convertedP || !valid || used || !curve)
        return converted;
    convertedP = true;
    rd.CountTopLevel(type);
    KxrPTR<KxgeomBSPLcrv> crv = curve->ToBsplCrv(rd);
    // A descending interval or one that lies wholly off the curve gives no entity. What remains is
    // cut to the overlap below, if the cut takes off more than the tolerance.
    if (!crv || s1 > s2 || s1 > crv->RangeEnd() || s2 < crv->RangeStart())
        return nullptr;
    if (s1 > crv->RangeStart() + kKnotTolerance || s2 < crv->RangeEnd() - kKnotTolerance) {
        try {
            crv = crv->SubCrv(std::max(s1, crv->RangeStart()), std::min(s2, crv->RangeEnd()));
        } catch (const std::exception&) { // refused by the validity check
            return nullptr;
        }
        if (!crv)
            return nullptr;
    }
    crv = KxMakeRef<KxgeomBSPLcrv>(*crv);
    if (crv->Dim() == 2)
        crv->To3D();
    const KxvdaNAME n(model, name);
    auto* top = new KxdbTOPbsplCRV(crv.get(), &model, n.Arg());
    return KeepConverted(*this, rd, n, names, top);
}

KxdbTOPent* KxvdaFACE::ToDb(KxvdaREADER& rd, KxdbMODEL& model, KxpendingNAMES& names)
{
    if (convertedP)
        return converted;
    convertedP = true;
    // Comes before the checks, so that a face that turns out to give nothing still takes its step
    // of the total set in KxVdaImport.
    rd.context.progress.AddProgress(1.0);
    if (!valid || !surf)
        return nullptr;
    rd.CountTopLevel(type);
    KxrPTR<KxgeomBSPLsrf> srf = surf->BuildSurface();
    if (!srf) {
        rd.EntityLoss(u"The surface of the face could not be made; the face is left out", *this);
        return nullptr;
    }
    Kxtolerances& tol = KxGetTolerances();
    // Both scopes must be open before the boundaries are built, because BoundaryLoop and the
    // functions under it read the shared tolerances; they last to the end of the method.
    const KxtolSIZEscope size(tol, std::max(srf->CtlptBoxSize(), kMinSize));
    const KxtolPARAMscope param(tol, srf->MaxParamRange());
    std::vector<KxrPTR<KxdbLOOP>> made;
    for (const KxvdaLOOP& b : loops) {
        // The try is inside the loop, so a boundary that throws is reported and left out alone
        // while the others are still tried.
        try {
            if (KxrPTR<KxdbLOOP> l = BoundaryLoop(rd, b, *srf, model))
                made.push_back(std::move(l));
            else
                rd.EntityLoss(u"A boundary of the face gives no loop and is left out", *this);
        } catch (const std::exception&) { // refused by the validity check
            rd.EntityLoss(u"A boundary of the face gives no loop and is left out", *this);
        }
    }
    if (made.empty()) {
        if (!loops.empty())
            rd.EntityLoss(u"No boundary of the face gives a loop; the face is left out", *this);
        return nullptr;
    }
    KxnameTABLE* table = model.NameTable();
    KxrPTR<KxdbFACE> face(new KxdbFACE(srf.get(), table, nullptr, made.front().get()));
    for (size_t k = 1; k < made.size(); ++k)
        face->AddLoop(made[k].get());
    face->SetSourceTag(KxSourceVda, sequence, 0);
    // A single trimmed face encloses no volume, so shell and body are both marked open. Only the
    // body gets the record's name.
    KxrPTR<KxdbSHELL> shell(new KxdbSHELL(table, nullptr, KxdbSHELL::kOpen));
    shell->AddFace(face.get(), false);
    const KxvdaNAME n(model, name);
    auto* body = new KxdbBODY(&model, n.Arg());
    body->AddShell(shell.get());
    body->kind = KxdbBODY::kOpen;
    return KeepConverted(*this, rd, n, names, body);
}

KxdbTOPent* KxvdaGROUP::ToDb(KxvdaREADER& rd, KxdbMODEL& model, KxpendingNAMES& names)
{
    if (convertedP || !valid)
        return converted;
    convertedP = true;
    const KxvdaNAME n(model, name);
    // The number passed is held between 1 and 1000: an empty group passes 1 and one of 5000
    // members passes 1000. The loop below still goes through all the members.
    KxrPTR<KxdbGROUP> group(new KxdbGROUP(model.NameTable(), n.Arg(),
                                          static_cast<int32_t>(std::clamp<size_t>(members.size(), 1, 1000))));
    model.AddGroup(group.get());
    n.Note(names, *group);
    for (KxvdaAent* m : members) {
        if (!m || !m->valid)
            continue;
        // Groups are not nested: a group naming another (or itself) could close a ring.
        if (m->type == KxvdaGROUPcode || m->type == KxvdaSETcode) {
            rd.EntityWarning(u"A group or set named as a member of a group is left out", *this);
            continue;
        }
        // Members converted earlier return the entity they already have, so nothing is made twice.
        if (KxdbTOPent* e = m->ToDb(rd, model, names))
            group->AddMember(e);
    }
    converted = group.get();
    return converted;
}

void KxvdaSET::ToLayer(KxvdaREADER& rd, KxdbMODEL& model)
{
    if (!valid)
        return;
    Kxlayer* layer = nullptr;
    for (KxvdaAent* m : members) {
        // Takes only what is already converted and converts nothing itself, so sets have to come
        // after all other records, groups included.
        if (!m || !m->valid || !m->convertedP || !m->converted)
            continue;
        // The layer is asked for at the first usable member; a set with none leaves no layer in
        // the model.
        if (!layer)
            layer = model.GetLayer(KxNativeToU16(name).c_str(),
                                   static_cast<int32_t>(std::clamp<size_t>(members.size(), 1, 1000)));
        if (layer)
            layer->AddMember(m->converted);
    }
    (void)rd;
}

// ---- the driver -----------------------------------------------------------------------------

KxioRESULT KxVdaImport(const KxioCONTEXT& io, KxdbMODEL& model, KxvdaREADER& reader, KxpendingNAMES& names,
                       std::vector<KxrPTR<KxdbTOPent>>& out)
{
    // Kept apart from out, so that the scaling at the end touches only entities made by this
    // import.
    std::vector<KxrPTR<KxdbTOPent>> list;
    int faces = 0;
    reader.ForEach([&](KxvdaAent& e) { faces += e.type == KxvdaFACEcode ? 1 : 0; });
    // The extra step keeps the total above zero for a file without faces.
    io.progress.SetPhaseTotal(1 + faces);
    Kxtolerances& tol = KxGetTolerances();
    const KxtolSIZEscope size(tol, 1.0);
    const KxtolPARAMscope param(tol, 1.0);
    // What faces use is no free entity.
    reader.ForEach([](KxvdaAent& e) {
        if (e.type != KxvdaFACEcode || !e.valid)
            return;
        // The cast rests on the type code tested just above.
        auto& f = static_cast<KxvdaFACE&>(e);
        if (f.surf)
            f.surf->used = true;
        for (const KxvdaLOOP& l : f.loops)
            for (KxvdaCONS* c : l.cons) {
                if (!c)
                    continue;
                c->used = true;
                if (c->surf)
                    c->surf->used = true;
                if (c->curve)
                    c->curve->used = true;
            }
    });
    const bool pointGroups = KxGetTransOptions().VdaPsetNoGroup == 0;
    // This pass needs the used marks from the pass before it; otherwise the surfaces and curves of
    // faces would also appear as free entities. Groups and sets wait because they refer to the
    // entities made here.
    reader.ForEach([&](KxvdaAent& e) {
        if (!e.valid || e.type == KxvdaSETcode || e.type == KxvdaGROUPcode)
            return;
        if (e.type == KxvdaPSETcode && pointGroups) {
            static_cast<KxvdaPSET&>(e).ToPointGroup(reader, model, names, list);
            return;
        }
        if (KxdbTOPent* made = e.ToDb(reader, model, names))
            list.emplace_back(made);
    });
    // Groups are not put into the list: the model already has them, and scaling them along with
    // their members would risk scaling the members twice.
    reader.ForEach([&](KxvdaAent& e) {
        if (e.valid && e.type == KxvdaGROUPcode)
            e.ToDb(reader, model, names);
    });
    reader.ForEach([&](KxvdaAent& e) {
        if (e.valid && e.type == KxvdaSETcode)
            static_cast<KxvdaSET&>(e).ToLayer(reader, model);
    });
    const double factor = model.SetUnit(KxlenUNIT(KxlenUNIT::kMilli, KxlenUNIT::kMeters));
    // A factor from 0.99 to 1.1 counts as no change, so the coordinates stay exactly as read; a
    // factor of 25.4, for instance, scales every entity of the list about the origin.
    if (factor < 0.99 || factor > 1.1) {
        const KxviewMATRIX scale(KxSCALE, factor, factor, factor);
        for (auto& e : list)
            e->Transform(scale);
    }
    for (auto& e : list)
        out.push_back(std::move(e));
    return {};
}
