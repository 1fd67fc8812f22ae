// The Create menu's intersections (two curves or edges, three planes), closest points, and the
// line, curve and surface commands.
#include "interaction/KxcreatePNT.h"

#include "foundation/KxgeomPRIM.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "foundation/KxviewMATRIX.h"
#include "display/KxcosmeticGRAPHIC.h"
#include "display/KxviewPARAMS.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxcrvCLOSE.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxsrfBDRYstat.h"
#include "interaction/KxclosestSEARCH.h"
#include "interaction/KxpickGEOM.h"
#include "interaction/KxpickMETHODS.h"
#include "interaction/KxpickPOINT.h"
#include "interaction/KxplaneMETHOD.h"
#include "measure/KxclosestPT.h"
#include "model/KxdbBREP.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxdbTYPES.h"
#include "model/KxdispSTATE.h"
#include "model/KxdrawPATH.h"
#include "model/KxfacetREC.h"
#include "resources/KxstringTABLE.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{

constexpr int32_t kIdIntCurves = 61261;
constexpr int32_t kIdIntPlanes = 63027;
constexpr int32_t kIdCloseModel = 61257;
constexpr int32_t kIdCloseSurfaces = 61258;
constexpr int32_t kIdLine = 61263;
constexpr int32_t kIdCrvFromEdge = 61264;
constexpr int32_t kIdSrfFromFace = 61265;
// Selection code that stands beside the KxdbType codes in the selTypes lists, so polygon facets
// can be picked where surfaces and faces can.
constexpr int32_t kSelFacetType = 31;
// Smallest absolute value of the triple product (N0 x N1) . N2 with which three planes still count
// as meeting in one point. Three mutually perpendicular unit normals give 1 or -1, and normals
// lying in one plane give 0.
constexpr double kPlaneDet = 1e-10;

constexpr int32_t kStrClosePointOnModel = 62392;
constexpr int32_t kStrCloseTargets = 62393;
constexpr int32_t kStrClosePointOnCurves = 62394;
constexpr int32_t kStrMakeIntersection = 62395;
constexpr int32_t kStrBaseCurve = 62397;
constexpr int32_t kStrBaseSurface = 62398;
constexpr int32_t kStrLineEnds = 62419;
constexpr int32_t kStrCurveMade = 62621;
constexpr int32_t kStrPointMade = 62622;
constexpr int32_t kStrSurfaceMade = 62626;
constexpr int32_t kStrLineMade = 62655;
constexpr int32_t kStrMadeClosest = 62863;
constexpr int32_t kStrNoCrossing = 62865;
constexpr int32_t kStrLinesDistance = 62866;
constexpr int32_t kStrLinesParallel = 62867;
constexpr int32_t kStrOverlap = 62869;
constexpr int32_t kStrCrossings = 62870;
constexpr int32_t kStrExtendedDistance = 62931;
constexpr int32_t kStrExtendedFound = 62932;
constexpr int32_t kStrExtendedNone = 62933;
constexpr int32_t kStrPlanesPick = 63028;
constexpr int32_t kStrNotPlanar = 63029;
constexpr int32_t kStrPlanesNone = 63030;
constexpr int32_t kStrClosePointOnPicks = 63052;

void TextLine(const std::u16string& text)
{
    KxGetMsgStream().PutText(text).EndLine();
}

std::u16string LengthText(double x)
{
    return std::u16string(KxGetMsgStream().FormatReal(x, 1));
}

// The end of the curve nearer to P (the start when strictly nearer) and the parameter there.
void NearerEnd(const KxgeomBSPLcrv& c, const double* P, double* end, double& t)
{
    double s[3], e[3];
    c.EvalDerivs(c.RangeStart(), 0, s, false, false);
    c.EvalDerivs(c.RangeEnd(), 0, e, false, false);
    // Squared distances are enough for the comparison. On a closed curve both ends coincide, the
    // distances tie, and the strict test then takes the range end.
    const bool start = KxSqrDistance(s, P, 3) < KxSqrDistance(e, P, 3);
    std::copy_n(start ? s : e, 3, end);
    t = start ? c.RangeStart() : c.RangeEnd();
}

// The first and last control points of a straight curve (weights divided out).
void LineEnds(const KxgeomBSPLcrv& c, double* S, double* E)
{
    // Evaluating with derivative order 0 at the two range limits gives the positions alone. S and
    // E follow the parameter direction, so S + s * (E - S) with s from 0 to 1 runs the way the
    // curve does.
    c.EvalDerivs(c.RangeStart(), 0, S, false, false);
    c.EvalDerivs(c.RangeEnd(), 0, E, false, false);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Two curves or edges

KxcrINTcrvPNT::KxcrINTcrvPNT() : Kxoper(kIdIntCurves, 1)
{
    auto* pick = new KxpickSHOWptMETHOD(2, KxLoadString(kStrMakeIntersection), 2);
    pick->selTypes = {KxdbTypeCurve, KxdbTypeEdge, 0};
    pick->filter = [](KxargITEM& item, const KxdrawPATH*, Kxoper&) { return KxPickVertexAllowedP(item); };
    AddMethod(pick);
}

// Looks for crossings within the two curves first and tries their extensions when the intersector
// records none or returns a nonzero status. The result does not tell whether a point was made: it
// is false after crossings were turned into points, and true when the extension merely reported a
// distance.
bool KxcrINTcrvPNT::Execute()
{
    KxrPTR<KxgeomBSPLcrv> copies[2];
    double picked[2][3];
    for (int j = 0; j < 2; ++j) {
        KxpickGEOM g;
        if (!KxItemPickGeometry(*this, 0, j, g))
            return false;
        KxgeomBSPLcrv* crv = g.crv;
        // A pick on a composite leaves g.crv null; the member curve that was hit is then held by
        // the pick item itself.
        if (!crv)
            if (auto* c = dynamic_cast<KxpickCRVpt*>(g.item))
                crv = c->curve.get();
        if (!crv)
            return false;
        // The intersector needs both curves in model space. Transforming a private copy moves the
        // geometry there without altering the curve that the picked entity still uses.
        copies[j] = KxMakeRef<KxgeomBSPLcrv>(*crv);
        if (g.xf)
            copies[j]->Transform(*g.xf, true);
        // The pick positions matter just for the extension of bent curves, where they decide which
        // end is extended.
        std::copy_n(g.item->point, 3, picked[j]);
    }
    Kxtolerances& tol = KxGetTolerances();
    // Both scopes last until Execute returns, so KxExtendedLinesIntersect at the end also runs
    // under them.
    KxtolSIZEscope size1(tol, 1.0);
    KxtolSIZEscope size2(tol, 1.0);
    std::vector<KxcrvCLOSEpair> records;
    records.reserve(20);
    const int status = KxCrvCrvIntersect(*copies[0], *copies[1], records, true, tol, -1.0);
    if (status == 0 && !records.empty()) {
        // One record with either of the two low flag bits set is enough to report an overlap. The
        // whole list is checked before a point is made, so an overlap leaves no points behind even
        // if other records are plain crossings.
        for (auto r = records.rbegin(); r != records.rend(); ++r)
            if ((r->flags & 3) != 0) {
                TextLine(KxLoadString(kStrOverlap));
                return false;
            }
        KxmsgSTREAM& ms = KxGetMsgStream();
        TextLine(KxInsertArg(KxLoadString(kStrCrossings), ms.FormatInt(static_cast<int>(records.size()))));
        // The records are walked from last to first: with three of them, records[2] becomes the
        // first point made.
        for (auto r = records.rbegin(); r != records.rend(); ++r)
            KxCreatePointAt(r->mid, kStrPointMade, true);
        return false;
    }
    // This message comes before the extension is tried, so a following line about the extended
    // curves adds to it and does not contradict it.
    KxGetMsgStream().PutErrorTag().PutText(KxLoadString(kStrNoCrossing)).EndLine();
    return KxExtendedLinesIntersect(*copies[0], *copies[1], picked[0], picked[1]);
}

// Two straight curves are treated as segments first and as endless lines second. With at least one
// bent curve the tangent lines at the ends nearer P1 and P2 are met instead, so the two picks have
// no influence on the straight case. False means that no planarity, tangent or meeting point could
// be had.
bool KxExtendedLinesIntersect(const KxgeomBSPLcrv& c1, const KxgeomBSPLcrv& c2, const double P1[3],
                              const double P2[3])
{
    Kxtolerances& tol = KxGetTolerances();
    const double acc = tol.CompAcc();
    double D1[3], D2[3];
    int code1 = 0, code2 = 0;
    if (!c1.PlanarityType(D1, code1, tol.AngleTolerance) || !c2.PlanarityType(D2, code2, tol.AngleTolerance))
        return false;
    KxmsgSTREAM& ms = KxGetMsgStream();
    // Code 4 on both sides marks two straight curves. A straight curve paired with a bent one goes
    // through the tangent branch below, where its tangent line is its own extension.
    if (code1 == 4 && code2 == 4) {
        double S1[3], E1[3], S2[3], E2[3];
        LineEnds(c1, S1, E1);
        LineEnds(c2, S2, E2);
        double s1 = 0, s2 = 0, d = 0;
        // Status 0 is handled as parallel and status 1 as closest points lying on the segments,
        // with s1 and s2 as fractions from start to end. Other values go on to the endless lines
        // below.
        const int status = KxSegSegClosest(S1, E1, S2, E2, acc, &s1, &s2, &d);
        if (status == 0) {
            // Parallel: the distance of the lines.
            double dl = 0;
            double u[3];
            // Parallel lines share a direction, so the single unit vector u serves both. No
            // closest points are asked for, because parallel lines have no unique pair.
            KxNormalize(u, D1, 3);
            KxLineLineClosestPts(S1, u, S2, u, true, nullptr, nullptr, nullptr, &dl);
            TextLine(KxInsertArg(KxLoadString(kStrLinesDistance), LengthText(dl)));
            TextLine(KxLoadString(kStrLinesParallel));
            return true;
        }
        if (status == 1) {
            // The segments pass each other with a gap of at least the tolerance, so they are skew
            // inside their own lengths. Extending them cannot bring them closer, and the distance
            // is reported without a point.
            if (d >= acc) {
                TextLine(KxInsertArg(KxLoadString(kStrLinesDistance), LengthText(d)));
                return true;
            }
            double X[3];
            // Within tolerance the two closest points still differ slightly, so the point goes
            // halfway between them. For x values 4.0 and 4.0002 the result is 4.0001, which
            // favours neither curve.
            for (int k = 0; k < 3; ++k)
                X[k] = (S1[k] + s1 * (E1[k] - S1[k]) + S2[k] + s2 * (E2[k] - S2[k])) / 2;
            TextLine(KxInsertArg(KxLoadString(kStrCrossings), ms.FormatInt(1)));
            KxCreatePointAt(X, kStrPointMade, true);
            return true;
        }
        double X[3], dl = 0;
        // A nonzero result is reported as parallel lines together with their distance. X is not
        // used on that path.
        if (KxLineLineClosestPts(S1, D1, S2, D2, false, X, nullptr, nullptr, &dl) != 0) {
            TextLine(KxInsertArg(KxLoadString(kStrExtendedDistance), LengthText(dl)));
            TextLine(KxLoadString(kStrLinesParallel));
            return true;
        }
        // The endless lines are skew by more than the tolerance: the distance is the answer and no
        // point is made.
        if (dl > acc) {
            TextLine(KxInsertArg(KxLoadString(kStrExtendedDistance), LengthText(dl)));
            return true;
        }
        TextLine(KxLoadString(kStrExtendedFound));
        KxCreatePointAt(X, kStrPointMade, true);
        // The cosmetic line bridges the gap from the meeting point to the nearer end of each
        // segment. With X at x = 12 and ends at 0 and 10 the squared distances are 144 and 4, so
        // it is drawn to the end at 10.
        KxAddCosmeticLine(X, KxSqrDistance(X, S1, 3) < KxSqrDistance(X, E1, 3) ? S1 : E1);
        KxAddCosmeticLine(X, KxSqrDistance(X, S2, 3) < KxSqrDistance(X, E2, 3) ? S2 : E2);
        return true;
    }
    // At least one curve bends: the tangent lines at the ends nearer the picks.
    double E[2][3], T[2][3];
    const KxgeomBSPLcrv* curves[2] = {&c1, &c2};
    const double* picks[2] = {P1, P2};
    for (int i = 0; i < 2; ++i) {
        double t = 0, pt[6];
        NearerEnd(*curves[i], picks[i], E[i], t);
        // NearerEnd hands back RangeEnd() itself, so this comparison of doubles is exact, and the
        // flag is true just at the far end of the range. The six values in pt are the point
        // followed by the tangent.
        if (KxCrvTangentDir(*curves[i], t, pt, t == curves[i]->RangeEnd()) != 0) {
            ms.PutErrorTag().PutText(KxLoadString(kStrExtendedNone)).EndLine();
            return false;
        }
        std::copy_n(pt + 3, 3, T[i]);
    }
    double X[3], dl = 0;
    // Parallel tangents and tangents that miss each other by more than the tolerance fall through
    // to the same message. The cosmetic lines start at the chosen ends, so they show which ends
    // were extended.
    if (KxLineLineClosestPts(E[0], T[0], E[1], T[1], true, X, nullptr, nullptr, &dl) == 0 && dl <= acc) {
        TextLine(KxLoadString(kStrExtendedFound));
        KxCreatePointAt(X, kStrPointMade, true);
        KxAddCosmeticLine(X, E[0]);
        KxAddCosmeticLine(X, E[1]);
        return true;
    }
    ms.PutErrorTag().PutText(KxLoadString(kStrExtendedNone)).EndLine();
    return false;
}

// ---------------------------------------------------------------------------------------
// Three planes

bool KxPlanarSrfOrFacetP(KxargITEM& item)
{
    if (!KxPickVertexAllowedP(item))
        return false;
    // This test guards the cast below: just these two kinds are treated as KxentARGitem.
    if (item.kind != KxargITEM::kEntity && item.kind != KxargITEM::kPickPoint)
        return true;
    const KxdbENTITY* e = static_cast<const KxentARGitem&>(item).Entity();
    const KxgeomBSPLsrf* srf = nullptr;
    if (auto* s = dynamic_cast<const KxdbTOPbsplSRF*>(e))
        srf = s->Srf();
    else if (auto* f = dynamic_cast<const KxdbFACE*>(e))
        srf = f->GetSurface();
    if (!srf || srf->GetSrfBdryStat(KxGetTolerances()).planar)
        return true;
    TextLine(KxLoadString(kStrNotPlanar));
    return false;
}

KxcrINTplPNT::KxcrINTplPNT() : Kxoper(kIdIntPlanes, 1)
{
    auto* pick = new KxpickMETHOD(3, KxLoadString(kStrPlanesPick));
    pick->selTypes = {KxdbTypeSurface, KxdbTypeFace, kSelFacetType, 0};
    pick->filter = [](KxargITEM& item, const KxdrawPATH*, Kxoper&) { return KxPlanarSrfOrFacetP(item); };
    AddMethod(pick);
}

// Reduces each pick to a point Q and a normal N in model space, then solves the three equations X
// . N = Q . N at once. Any point of a plane gives the same right-hand side, so it does not matter
// where Q lies on it.
bool KxcrINTplPNT::Execute()
{
    const auto items = Items(0);
    if (items.size() < 3)
        return false;
    double Q[3][3], N[3][3];
    for (int j = 0; j < 3; ++j) {
        const KxargITEM& it = *items[static_cast<size_t>(j)];
        if (it.kind != KxargITEM::kEntity && it.kind != KxargITEM::kPickPoint)
            return false;
        const auto& item = static_cast<const KxentARGitem&>(it);
        const KxdbENTITY* e = item.Entity();
        const KxgeomBSPLsrf* srf = nullptr;
        if (auto* s = dynamic_cast<const KxdbTOPbsplSRF*>(e))
            srf = s->Srf();
        else if (auto* f = dynamic_cast<const KxdbFACE*>(e))
            srf = f->GetSurface();
        if (srf) {
            // The middle of both parameter ranges is used: a range from 0 to 4 is evaluated at 2.
            // RobustNormal fills the point and the normal together.
            int kind = 0;
            srf->RobustNormal((srf->RangeStart(0) + srf->RangeEnd(0)) / 2,
                              (srf->RangeStart(1) + srf->RangeEnd(1)) / 2, Q[j], N[j], kind);
        } else if (auto* mesh = dynamic_cast<const KxdbPOLYGON*>(e)) {
            KxfacetREC f;
            // The facet number comes from the pick's second sub-index. A facet whose normal cannot
            // be normalized, such as one collapsed to a line, ends the command without a message.
            if (!mesh->FacetAt(item.subIndex[1], f) || KxNormalize(N[j], f.normal, 3) != 0)
                return false;
            std::copy_n(f.corner[0], 3, Q[j]);
        } else {
            return false;
        }
        // A point pick carries its own path, while an entity pick gets its path from the
        // operation.
        const KxdrawPATH* path = it.kind == KxargITEM::kPickPoint
                                     ? KxdrawPATH::IfNotEmpty(static_cast<const KxpickENTpt&>(it).path.get())
                                     : KxItemPath(*this, 0, j);
        // Points and normals transform by different rules, hence the two calls. This must happen
        // before the cross products, since the picks may come through different paths. No matrix
        // means the values are already in model space.
        if (const std::unique_ptr<KxviewMATRIX> xf = KxPathXform(path)) {
            xf->XformPt(Q[j]);
            xf->XformNormal(N[j]);
        }
    }
    double c12[3], c23[3], c31[3];
    KxCrossProduct(c12, N[0], N[1]);
    KxCrossProduct(c23, N[1], N[2]);
    KxCrossProduct(c31, N[2], N[0]);
    const double det = KxDotProduct(c12, N[2], 3);
    // A determinant near zero means that the normals lie in one plane: two planes are parallel, or
    // all three run along a common direction. Dividing by it would throw the point far away.
    if (std::fabs(det) < kPlaneDet) {
        TextLine(KxLoadString(kStrPlanesNone));
        return false;
    }
    const double h[3] = {KxDotProduct(Q[0], N[0], 3), KxDotProduct(Q[1], N[1], 3),
                         KxDotProduct(Q[2], N[2], 3)};
    double X[3];
    // Cramer's rule in vector form. For the planes x = 1, y = 2, z = 3 the normals are the axes,
    // det is 1, h is (1, 2, 3), and X comes out as (1, 2, 3). The lengths of the normals cancel
    // between numerator and det.
    for (int k = 0; k < 3; ++k)
        X[k] = (h[0] * c23[k] + h[1] * c31[k] + h[2] * c12[k]) / det;
    KxCreatePointAt(X, kStrPointMade, true);
    return false;
}

// ---------------------------------------------------------------------------------------
// Closest points

KxcrCLOSEpnt::KxcrCLOSEpnt(int32_t id) : Kxoper(id, id == kIdCloseModel ? 1 : 2)
{
    if (id == kIdCloseModel) {
        auto* pick = new KxpickMETHOD(1, KxLoadString(kStrClosePointOnModel));
        pick->selTypes = {KxdbTypePoint, 0};
        AddMethod(pick);
        return;
    }
    const bool surfaces = id == kIdCloseSurfaces;
    AddMethod(new KxpickALLptVTXmethod(
        1, KxLoadString(surfaces ? kStrClosePointOnPicks : kStrClosePointOnCurves), true));
    auto* targets = new KxpickMETHOD(KxargMETHOD::kAnyCount, KxLoadString(kStrCloseTargets));
    if (surfaces) {
        targets->selTypes = {KxdbTypeFace, KxdbTypeSurface, kSelFacetType, 0};
    } else {
        targets->selTypes = {KxdbTypeCurve, KxdbTypeEdge, 0};
        targets->filter = [](KxargITEM& item, const KxdrawPATH*, Kxoper&) {
            return KxPickVertexAllowedP(item);
        };
    }
    AddMethod(targets);
}

// The model-wide command is left out of the redraw when the operation ends; the two commands that
// pick targets request it.
KxcrCLOSEpnt::~KxcrCLOSEpnt()
{
    if (opId != kIdCloseModel)
        KxRequestRedraw();
}

bool KxcrCLOSEpnt::Execute()
{
    KxclosestRESULT result;
    const bool found =
        opId == kIdCloseModel ? KxClosestPointToModel(*this, result) : KxClosestPointToPicks(*this, result);
    // Both the call and the flag in the result must agree before result.point is read. If no
    // closest point was found, nothing is made.
    if (found && result.found)
        KxCreatePointAt(result.point, kStrMadeClosest, false);
    return false;
}

// ---------------------------------------------------------------------------------------
// Lines, curves and surfaces

KxcrLINE2pts::KxcrLINE2pts() : Kxoper(kIdLine, 1)
{
    // A single argument collects both ends, which KxTwoPickedPoints later reads as its items 0 and
    // 1.
    AddMethod(new KxpickALLptVTXmethod(2, KxLoadString(kStrLineEnds), false));
}

KxcrLINE2pts::~KxcrLINE2pts()
{
    KxRequestRedraw();
}

bool KxcrLINE2pts::Execute()
{
    double P0[3], P1[3];
    if (!KxTwoPickedPoints(*this, P0, P1))
        return false;
    const KxrPTR<KxgeomBSPLcrv> seg = KxBsplLineSeg(P0, P1, 1, 3);
    if (!seg)
        return false;
    KxModelHolder& h = KxGetModelHolder();
    // The new entity is handed to the model that owns it, so a missing model has to stop the
    // command before the entity is created.
    if (!h.model)
        return false;
    auto* line = new KxdbTOPbsplCRV(seg.get(), h.model); // the model owns it
    KxmsgSTREAM& ms = KxGetMsgStream();
    const std::u16string label(ms.EntityLabel(line));
    TextLine(KxInsertArg(KxLoadString(kStrLineMade), label));
    line->BuildMesh(h.modelSize, h.surfaceSize, 0);
    // The mesh is built before the line joins the view or drawing, and the display is rebuilt
    // last, once the line is in place.
    KxAddEntToViewOrDrawing(line);
    KxShowCreated();
    return true;
}

KxcrCRVfrmEDGE::KxcrCRVfrmEDGE() : Kxoper(kIdCrvFromEdge, 1)
{
    auto* pick = new KxpickMETHOD(1, KxLoadString(kStrBaseCurve));
    pick->selTypes = {KxdbTypeEdge, 0};
    AddMethod(pick);
}

bool KxcrCRVfrmEDGE::Execute()
{
    const auto items = Items(0);
    if (items.empty() || (items[0]->kind != KxargITEM::kEntity && items[0]->kind != KxargITEM::kPickPoint))
        return false;
    auto* edge = dynamic_cast<KxdbEDGE*>(static_cast<const KxentARGitem&>(*items[0]).Entity());
    if (!edge || !edge->Crv())
        return false;
    // The edge keeps its own curve. The copy is moved by the pick's path, so the new curve lies
    // where the edge is seen and not where its part was defined.
    auto copy = KxMakeRef<KxgeomBSPLcrv>(*edge->Crv());
    if (const std::unique_ptr<KxviewMATRIX> xf = KxPathXform(KxItemPath(*this, 0, 0)))
        copy->Transform(*xf, true);
    KxModelHolder& h = KxGetModelHolder();
    if (!h.model)
        return false;
    auto* crv = new KxdbTOPbsplCRV(copy.get(), h.model); // the model owns it
    created = KxrPTR<KxdbTOPent>(crv);
    KxmsgSTREAM& ms = KxGetMsgStream();
    const std::u16string label(ms.EntityLabel(crv));
    ms.PutInfoTag().PutText(KxInsertArg(KxLoadString(kStrCurveMade), label)).EndLine();
    // The size is measured again after the curve has joined the model and before BuildMesh, which
    // receives both sizes.
    h.modelSize = h.model->GetSize(h.surfaceSize);
    crv->BuildMesh(h.modelSize, h.surfaceSize, 0);
    KxAddEntToViewOrDrawing(crv);
    KxShowCreated();
    return true;
}

KxcrSRFfrmFACE::KxcrSRFfrmFACE() : Kxoper(kIdSrfFromFace, 1)
{
    auto* pick = new KxpickMETHOD(1, KxLoadString(kStrBaseSurface));
    pick->selTypes = {KxdbTypeFace, 0};
    AddMethod(pick);
}

bool KxcrSRFfrmFACE::Execute()
{
    const auto items = Items(0);
    if (items.empty() || (items[0]->kind != KxargITEM::kEntity && items[0]->kind != KxargITEM::kPickPoint))
        return false;
    auto* face = dynamic_cast<KxdbFACE*>(static_cast<const KxentARGitem&>(*items[0]).Entity());
    if (!face || !face->GetSurface())
        return false;
    // The whole underlying surface: the face's loops are not copied.
    KxrPTR<KxgeomBSPLsrf> copy = face->GetSurface()->Clone();
    if (!copy)
        return false;
    // The clone must be transformed before it goes into the new entity, because the label, the
    // size and the mesh that follow are taken from the placed surface.
    if (const std::unique_ptr<KxviewMATRIX> xf = KxPathXform(KxItemPath(*this, 0, 0)))
        copy->Transform(*xf);
    KxModelHolder& h = KxGetModelHolder();
    if (!h.model)
        return false;
    auto* srf = new KxdbTOPbsplSRF(copy.get(), h.model); // the model owns it
    created = KxrPTR<KxdbTOPent>(srf);
    KxmsgSTREAM& ms = KxGetMsgStream();
    const std::u16string label(ms.EntityLabel(srf));
    TextLine(KxInsertArg(KxLoadString(kStrSurfaceMade), label));
    h.modelSize = h.model->GetSize(h.surfaceSize);
    srf->BuildMesh(h.modelSize, h.surfaceSize, 0);
    // The untrimmed surface can reach well beyond the face it came from, so the view depth is set
    // from the new extents before the surface is shown.
    KxViewDepthFromExtents(KxGetViewParams());
    KxAddEntToViewOrDrawing(srf);
    KxShowCreated();
    return true;
}
