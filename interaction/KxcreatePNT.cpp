/*
 * Makes point entities from typed coordinates, picked positions, fractions of curve length,
 * centres of curvature, centroids and extremes along a direction. The constructors queue the
 * methods that gather input, and Execute reads the items back by argument index, so the order of
 * the AddMethod calls and those indexes must change together. Curve and surface results are found
 * in the geometry's own coordinates and mapped through the path of the pick. They end in
 * KxCreatePointAt, which makes the entity, reports it, puts it in the displayed view or drawing
 * and asks for a redraw. The model holder, view parameters, tolerances and message stream are
 * shared global state.
 */
#include "interaction/KxcreatePNT.h"
#include "model/KxdbDRAWING.h"

#include "app/KxopenMODEL.h"
#include "display/KxcosmeticGRAPHIC.h"
#include "display/KxdispITEMS.h"
#include "display/KxdrawSUBSET.h"
#include "display/KxmouseVIEW.h"
#include "display/KxviewPARAMS.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "foundation/KxviewMATRIX.h"
#include "foundation/KxwcharLINE.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "interaction/KxmassITEMS.h"
#include "interaction/KxpickGEOM.h"
#include "interaction/KxpickMETHODS.h"
#include "interaction/KxpickPOINT.h"
#include "interaction/KxplaneMETHOD.h"
#include "interaction/KxvalueENTRY.h"
#include "measure/KxextentSEARCH.h"
#include "measure/KxmeasGEOM.h"
#include "model/KxdbBREP.h"
#include "model/KxdbCOMPOSITE.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbLCS.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdispSTATE.h"
#include "model/KxdrawPATH.h"
#include "model/Kxlayer.h"
#include "model/KxfacePROJ.h"
#include "model/Kxcolor.h"
#include "resources/KxstringTABLE.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <string>

namespace
{

constexpr int32_t kStrAddedTo = 62602; // "%1が%2に追加されました"

// Serves three purposes: the curvature below which a curve or surface counts as straight (a radius
// above 1e10), the closeness of a length fraction to 0 or 1, and the lower limit of a tolerance
// size.
constexpr double kMinSize = 1e-10;
// How far below the highest point a candidate near the pick may lie and still be preferred to it.
constexpr double kExtremeMargin = 5e-7;
// Principal curvatures closer than this count as equal. A sphere of radius 10 has 0.1 twice, a gap
// of 0, and so no distinct principal directions.
constexpr double kUmbilicGap = 2e-7;
constexpr int32_t kSelFacet = 31;

constexpr int32_t kIdXyz = 61241;
constexpr int32_t kIdMid = 61242;
constexpr int32_t kIdFileXyz = 61243;
constexpr int32_t kIdCrvPnt = 61244;
constexpr int32_t kIdCrvMid = 61245;
constexpr int32_t kIdCrvPercent = 61246;
constexpr int32_t kIdCrvCentre = 61247;
constexpr int32_t kIdCrvExtPlane = 61248;
constexpr int32_t kIdCrvExtNormal = 61249;
constexpr int32_t kIdCrvExtXyz = 61250;
constexpr int32_t kIdSrfPnt = 61251;
constexpr int32_t kIdSrfCentre = 61252;
constexpr int32_t kIdSrfIsoCentre = 61253;
constexpr int32_t kIdSrfExtPlane = 61254;
constexpr int32_t kIdSrfExtNormal = 61255;
constexpr int32_t kIdSrfExtXyz = 61256;
constexpr int32_t kIdCentroid = 61262;

constexpr int32_t kStrEnterPoint = 62378;
constexpr int32_t kStrMidPick = 62379;
constexpr int32_t kStrMakePoint = 62381;
constexpr int32_t kStrMakeMid = 62382;
constexpr int32_t kStrMakeAtLength = 62383;
constexpr int32_t kStrEnterPercent = 62384;
constexpr int32_t kStrMakeAtCentre = 62385;
constexpr int32_t kStrNearExtremeNormal = 62386;
constexpr int32_t kStrUseNormal = 62387;
constexpr int32_t kStrNearExtreme = 62388;
constexpr int32_t kStrEnterDirection = 62389;
constexpr int32_t kStrMakePrincipal = 62390;
constexpr int32_t kStrMakeIso = 62391;
constexpr int32_t kStrPickVolume = 62396;
constexpr int32_t kStrCentroidTitle = 62449;
constexpr int32_t kStrSrfDegenerate = 62616;
constexpr int32_t kStrMade = 62622;
constexpr int32_t kStrStartShown = 62624;
constexpr int32_t kStrNotPercent = 62625;
constexpr int32_t kStrCrvDegenerate = 62628;
constexpr int32_t kStrPrincipalDirs = 62664;
constexpr int32_t kStrOnePrincipal = 62665;
constexpr int32_t kStrUmbilic = 62666;
constexpr int32_t kStrPickedPointIs = 62672;
constexpr int32_t kStrCrvStraight = 62673;
constexpr int32_t kStrArcRadius = 62674;
constexpr int32_t kStrNotArc = 62675;
constexpr int32_t kStrMadeArcCentre = 62676;
constexpr int32_t kStrMadeCurvCentre = 62677;
constexpr int32_t kStrMadeAtPick = 62678;
constexpr int32_t kStrCrvNoExtreme = 62682;
constexpr int32_t kStrCrvExtremeMade = 62683;
constexpr int32_t kStrSrfFlat = 62684;
constexpr int32_t kStrSrfOneStraight = 62685;
constexpr int32_t kStrFirstCentre = 62686;
constexpr int32_t kStrSecondCentre = 62687;
constexpr int32_t kStrNoCentres = 62688;
constexpr int32_t kStrMadePrincipal = 62689;
constexpr int32_t kStrIsoDegenerate = 62690;
constexpr int32_t kStrIsoStraight = 62691;
constexpr int32_t kStrIsoArc = 62692;
constexpr int32_t kStrIsoRadius = 62693;
constexpr int32_t kStrIsoNotArc = 62694;
constexpr int32_t kStrDefinePlane = 62784;
constexpr int32_t kStrNormalIs = 62791;
constexpr int32_t kStrMadeAtPercent = 62851;
constexpr int32_t kStrMadeIsoArc = 62852;
constexpr int32_t kStrMadeIsoCurv = 62853;
constexpr int32_t kStrSrfExtremeMade = 62856;
constexpr int32_t kStrSrfNoExtreme = 62858;
constexpr int32_t kStrMadeCentroid = 62871;
constexpr int32_t kStrMadeOnSrf = 62872;

void Copy3(double* out, const double* p)
{
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2];
}

std::u16string Fill(int32_t id, std::u16string_view a, std::u16string_view b = {})
{
    return KxInsertArgs(KxLoadString(id), a, b);
}

void Line(const std::u16string& text)
{
    KxGetMsgStream().PutText(text).EndLine();
}

void ErrorLine(int32_t id)
{
    KxGetMsgStream().PutErrorTag().PutText(KxLoadString(id)).EndLine();
}

std::u16string Length(double x)
{
    std::array<char16_t, 64> buffer{};
    // The formatted text may lie in the local buffer, so it is copied into a string before the
    // buffer goes away.
    return std::u16string(KxGetMsgStream().FormatRealUnit(x, buffer, 1));
}

// The line "選択した点の位置は" and the point.
void PickedPointLine(const double* P)
{
    KxGetMsgStream().PutText(KxLoadString(kStrPickedPointIs)).PutText(u" ").PutPt(P).EndLine();
}

void Redraw()
{
    // This just raises a flag; the drawing itself happens later, when the display state is next
    // looked at.
    KxGetDispState().flags |= kDispRedraw;
}

// The first n typed values of argument arg: n real items, or one real-array item of n values.
bool TypedValues(const Kxoper& op, int arg, int n, double* out)
{
    const auto items = op.Items(arg);
    // A lone item is not enough to choose the array form: a single percentage arrives as one plain
    // real and has to reach the loop below.
    if (items.size() == 1 && items[0]->kind == KxargITEM::kRealArray) {
        const auto& v = static_cast<const KxdblaryARGitem&>(*items[0]).values;
        if (static_cast<int>(v.size()) < n)
            return false;
        for (int k = 0; k < n; ++k)
            out[k] = v[static_cast<size_t>(k)];
        return true;
    }
    if (static_cast<int>(items.size()) < n)
        return false;
    for (int k = 0; k < n; ++k) {
        if (items[static_cast<size_t>(k)]->kind != KxargITEM::kReal)
            return false;
        out[k] = static_cast<const KxdblARGitem&>(*items[static_cast<size_t>(k)]).value;
    }
    return true;
}

// The normal that a plane or surface-normal method left as the second item of argument 0.
bool HeldNormal(const Kxoper& op, double* d)
{
    const auto items = op.Items(0);
    // Item 0 is what was picked and item 1 its normal. KxFlipDirection negates this same item, so
    // a direction turned by the user is what is read here.
    if (items.size() < 2 || items[1]->kind != KxargITEM::kRealArray)
        return false;
    const auto& n = static_cast<const KxdblaryARGitem&>(*items[1]).values;
    if (n.size() < 3)
        return false;
    Copy3(d, n.data());
    return true;
}

// The last point pick of argument arg with its geometry (the member curve of a composite pick).
bool LastPick(const Kxoper& op, int arg, KxpickGEOM& g)
{
    const auto items = op.Items(arg);
    // With several picks in the argument the latest one counts, hence the index size - 1.
    if (items.empty() || !KxItemPickGeometry(op, arg, static_cast<int>(items.size()) - 1, g))
        return false;
    if (!g.crv)
        if (auto* c = dynamic_cast<KxpickCRVpt*>(g.item))
            g.crv = c->curve.get();
    return true;
}

void MapPt(const KxviewMATRIX* xf, double* p)
{
    // A null matrix stands for the identity, so callers can pass the result of a path lookup
    // without testing it.
    if (xf)
        xf->XformPt(p);
}

// The curve of a curve, edge or composite-member entity.
const KxgeomBSPLcrv* CurveOf(const KxdbENTITY* e)
{
    if (auto* c = dynamic_cast<const KxdbTOPbsplCRV*>(e))
        return c->Crv();
    if (auto* c2 = dynamic_cast<const KxdbBSPLcrv*>(e))
        return c2->Crv();
    if (auto* edge = dynamic_cast<const KxdbEDGE*>(e))
        return edge->Crv();
    return nullptr;
}

// Control point i with its weight divided out (z = 0 for a plane curve).
void CtlPoint(const KxgeomBSPLcrv& c, int i, double* out)
{
    const double* q = c.Ctlpt(i);
    const int dim = c.Dim();
    // The weight of a rational point sits right after its coordinates. In a plane curve (4, 6, 2)
    // has weight 2 and gives (2, 3, 0).
    const double w = c.NonrationalP() ? 1.0 : q[dim];
    out[2] = 0.0;
    // A zero weight cannot be divided out, so such a point keeps its stored coordinates.
    for (int k = 0; k < dim; ++k)
        out[k] = w != 0.0 ? q[k] / w : q[k];
}

// The centre of curvature of curve c at t: centre (own coordinates) and radius; 0, 1 when the
// curvature vector fails, 2 when the curve is straight there.
int CurvatureCentre(const KxgeomBSPLcrv& c, double t, double* centre, double& radius)
{
    double p[3], k[3];
    if (c.CurvatureVec(t, p, k) != 0)
        return 1;
    const double k2 = KxDotProduct(k, k, 3);
    // Squares are compared to spare a root: the curve is straight here when its curvature is at
    // most 1e-10, which also keeps the division below away from zero.
    if (k2 <= kMinSize * kMinSize)
        return 2;
    // The curvature vector points to the centre with length 1 / r, so dividing it by its squared
    // length gives a step of length r. For k = (0, 0.5, 0), k2 is 0.25, the step is (0, 2, 0) and
    // the radius is 2.
    for (int i = 0; i < 3; ++i)
        centre[i] = p[i] + k[i] / k2;
    radius = 1.0 / std::sqrt(k2);
    return 0;
}

// The unit normal of the plane of the circle about centre (the curve's own coordinates) that
// touches c at t, mapped into the model by xf; axis is kept when the tangent is lost.
void CircleAxis(const KxgeomBSPLcrv& c, double t, const double* centre, const KxviewMATRIX* xf, double* axis)
{
    double pt[6], toCentre[3], n[3];
    if (KxCrvTangentDir(c, t, pt, false) != 0)
        return;
    KxSubVectors(toCentre, centre, pt, 3);
    // The tangent and the direction to the centre span the circle's plane: (1, 0, 0) and (0, 1, 0)
    // give the normal (0, 0, 1).
    KxCrossProduct(n, pt + 3, toCentre);
    if (KxNormalize(n, n, 3) != 0 || (xf && xf->XformUnitVec(n, 3) != 0))
        return;
    Copy3(axis, n);
}

// The spans of a curve (distinct knot intervals of its range).
int SpanCount(const KxgeomBSPLcrv& c)
{
    int spans = 0;
    // Repeated knots make empty intervals, which are skipped. A cubic with knots 0 0 0 0 1 2 2 2 2
    // has N = 4, so i runs over 3 and 4 and finds two spans.
    for (int i = c.Degree(); i <= c.N(); ++i)
        if (c.Knots().knots[i + 1] > c.Knots().knots[i])
            ++spans;
    return spans > 0 ? spans : 1;
}

} // namespace

// ---------------------------------------------------------------------------------------
// The common frame

void KxAddEntToViewOrDrawing(KxdbTOPent* entity, bool report)
{
    if (!entity)
        return;
    // The colour is set before the entity joins a view or sheet, so it is already right when the
    // entity is first drawn.
    if (Kxcolor* c = KxGetColorTable().Current())
        entity->SetColor(c);
    KxdispITEMS& items = KxGetDispItems();
    std::u16string where;
    if (items.context == kContextView) {
        auto* shown = dynamic_cast<KxdrawVIEW*>(items.FindModelItem(kDrawView));
        Kxview* view = shown ? shown->ShownView() : nullptr;
        // Without a shown view there is nowhere to add the entity, and the function ends before
        // the report. The drawing branch and other display contexts behave the same way.
        if (!view)
            return;
        view->AddEnt(entity);
        where = KxGetMsgStream().ViewLabel(view->GetName());
    } else if (items.context == kContextDrawing) {
        auto* shown = dynamic_cast<KxdrawDRAWING*>(items.FindModelItem(kDrawDrawing));
        auto* sheet = shown ? dynamic_cast<KxdbDRAWING*>(shown->Drawing()) : nullptr;
        if (!sheet)
            return;
        sheet->AddEnt(entity);
        where = KxGetMsgStream().EntityLabel(sheet);
    } else
        return;
    if (!report)
        return;
    KxmsgSTREAM& ms = KxGetMsgStream();
    const std::u16string what(ms.EntityLabel(entity));
    ms.PutInfoTag().PutText(KxInsertArgs(KxLoadString(kStrAddedTo), what, where)).EndLine();
}

void KxShowCreated()
{
    // The hook belongs to the window layer and may be empty. The redraw flag is raised in either
    // case.
    if (const auto& rebuild = KxoperMANAGER::theManager().ui.rebuildModelDisplay)
        rebuild();
    Redraw();
}

// Refits the view when the added box sticks out of what was visible. The caller must take the
// before box ahead of the addition.
void KxFitViewToAdded(const KxgeomBOX& before, const KxgeomBOX& added)
{
    KxModelHolder& h = KxGetModelHolder();
    if (h.model)
        h.modelSize = h.model->GetSize(h.surfaceSize);
    KxviewPARAMS& params = KxGetViewParams();
    KxViewDepthFromExtents(params);
    if (added.EmptyP())
        return;
    // An empty box before means that nothing was shown, so the view is fitted at once. Otherwise
    // every axis must hold: with 0 to 10 visible in x, a point at x = 12 fails 12 <= 10 and causes
    // a refit.
    bool inside = !before.EmptyP();
    for (int k = 0; k < 3 && inside; ++k)
        inside = added.max[k] <= before.max[k] && added.min[k] >= before.min[k];
    if (inside)
        return;
    KxgeomBOX box(3);
    KxViewBox(params, box);
    KxSetStandardView(0, box, true);
}

// Common last step of the point commands; p must be in model coordinates. The text in second fills
// the second place of the message, such as a percentage or the letter u or v. Null comes back when
// no model is open.
KxdbTOPpt* KxCreatePointAt(const double p[3], int32_t messageId, bool withPoint, std::u16string_view second)
{
    KxdbMODEL* model = KxGetModelHolder().model;
    if (!model)
        return nullptr;
    auto* pt = new KxdbTOPpt(p[0], p[1], p[2], model); // the model owns it
    KxmsgSTREAM& ms = KxGetMsgStream();
    const std::u16string label(ms.EntityLabel(pt));
    ms.PutText(KxInsertArgs(KxLoadString(messageId), label, second));
    if (withPoint)
        ms.PutText(u" ").PutPt(p);
    // The line must be finished here, because KxAddEntToViewOrDrawing writes a message line of its
    // own.
    ms.EndLine();
    KxAddEntToViewOrDrawing(pt);
    KxShowCreated();
    return pt;
}

// ---------------------------------------------------------------------------------------
// Value entries

bool KxPercentEntered(std::u16string_view text, Kxoper& op)
{
    double x = 0.0;
    bool ok = false;
    {
        KxtextINPUTln line(text);
        int status = 0;
        x = line.GetRealReq(false, status);
        // Both limits belong to the range, so 0 and 100 are accepted as the two ends of the curve.
        // Text that does not parse is refused through status, whatever value x then holds.
        ok = status == 0 && x >= 0.0 && x <= 100.0;
    }
    if (ok)
        op.AddArgItem(new KxdblARGitem(x));
    else
        KxGetMsgStream().PutErrorTag().PutText(KxInsertArg(KxLoadString(kStrNotPercent), text)).EndLine();
    // The prompt moves on after a refused entry as well. No item was added in that case, so the
    // argument still lacks its value.
    KxoperMANAGER::theManager().PromptNext();
    return ok;
}

void KxShowCrvStart(Kxoper& op)
{
    const auto items = op.Items(0);
    if (items.empty() || items.back()->kind != KxargITEM::kEntity)
        return;
    const KxdbENTITY* e = static_cast<const KxentARGitem&>(*items.back()).Entity();
    double p[3];
    // A composite is not covered by CurveOf and supplies its own start point, so it has to be
    // tested first.
    if (auto* comp = dynamic_cast<const KxdbCOMPOSITE*>(e)) {
        if (!comp->StartPt(p))
            return;
    } else if (const KxgeomBSPLcrv* c = CurveOf(e)) {
        // The first control point, with its weight divided out, is taken as the start of the
        // curve.
        CtlPoint(*c, 0, p);
    } else {
        return;
    }
    MapPt(KxPathXform(KxItemPath(op, 0, static_cast<int>(items.size()) - 1)).get(), p);
    KxAppendCosmetic(new KxcosmeticPOINT(p));
    KxGetMsgStream().PutInfoTag().PutText(KxLoadString(kStrStartShown)).EndLine();
    if (const auto& redraw = KxGetWindowHooks().redraw)
        redraw();
    Redraw();
}

// The direction lives in three places: the argument item that Execute reads, the normal held by
// the method, and the arrow on screen. All of them have to turn together, or the picture would
// disagree with the point that is made.
void KxFlipDirection(Kxoper& op)
{
    if (op.argTable.empty() || op.argTable[0].size() < 2 || op.argTable[0][1]->kind != KxargITEM::kRealArray)
        return;
    auto& n = static_cast<KxdblaryARGitem&>(*op.argTable[0][1]).values;
    for (double& x : n)
        x = -x;
    int32_t arrow = -1;
    if (!op.methods.empty()) {
        if (auto* plane = dynamic_cast<KxplaneMETHOD*>(op.methods[0].get())) {
            KxScaleVector(plane->normal, -1.0, plane->normal, 3);
            arrow = plane->arrowIndex;
        } else if (auto* nrm = dynamic_cast<KxsrfNRMmethod*>(op.methods[0].get())) {
            KxScaleVector(nrm->normal, -1.0, nrm->normal, 3);
            arrow = nrm->arrowIndex;
        }
    }
    // The shown normal turns round its foot.
    KxcosmeticARRAY& shown = *KxGetDispItems().cosmetics;
    // The arrow is remembered by its index in the cosmetic list, so the index is checked against
    // the present count and the entry against its type before it is changed.
    if (arrow >= 0 && arrow < shown.Count())
        if (auto* lead = dynamic_cast<KxcosmeticLEAD*>(shown[arrow]))
            for (int k = 0; k < 3; ++k)
                lead->Point(0)[3 + k] = 2 * lead->Point(0)[k] - lead->Point(0)[3 + k];
    Redraw();
}

void KxShowFlipDirDlg(Kxoper* op)
{
    const KxoperUI& ui = KxoperMANAGER::theManager().ui;
    if (op && ui.openFlipDialog)
        ui.openFlipDialog(*op);
}

void KxCloseFlipDirection(int flag, KxmodalessMETHOD&)
{
    const KxoperUI& ui = KxoperMANAGER::theManager().ui;
    if (ui.closeFlipDialog)
        ui.closeFlipDialog(flag == 1);
}

void KxFlipDirectionDone(Kxoper* op)
{
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    // The dialog may report back after its operation has ended, so the argument is skipped just
    // when that operation is still the current one.
    if (op && mgr.Current() == op)
        mgr.SkipArgument();
}

// ---------------------------------------------------------------------------------------
// Simple points

KxcrXYZpnt::KxcrXYZpnt(KxmodalessMETHOD::OpenFN open) : Kxoper(kIdXyz, 1)
{
    AddMethod(new KxmodalessMETHOD(3, KxLoadString(kStrEnterPoint), std::move(open),
                                   KxValueDialogCloser(KxvalueDLG::Three)));
}

bool KxcrXYZpnt::Execute()
{
    double p[3];
    if (!TypedValues(*this, 0, 3, p))
        return false;
    // The visible box has to be read before the point exists; KxFitViewToAdded compares the new
    // point with it.
    KxgeomBOX before(3);
    KxViewBox(KxGetViewParams(), before);
    // The numbers were typed in the active coordinate system, while KxCreatePointAt and the box
    // test work in model coordinates.
    KxdbLCS::LocalToModelPt(KxActiveLcs(), p);
    KxCreatePointAt(p, kStrMade, true);
    KxgeomBOX added(3);
    added.AddPt(p);
    KxFitViewToAdded(before, added);
    Redraw();
    return false;
}

KxcrMIDpnt::KxcrMIDpnt() : Kxoper(kIdMid, 1)
{
    AddMethod(new KxpickALLptVTXmethod(2, KxLoadString(kStrMidPick), false));
}

KxcrMIDpnt::~KxcrMIDpnt()
{
    KxRequestRedraw();
}

// The two points may come from one argument alone: items 0 and 1 of argument 0. If the second is
// lacking, a may already be written although the result is false.
bool KxTwoPickedPoints(const Kxoper& op, double a[3], double b[3])
{
    return KxItemModelPoint(op, 0, 0, a) && KxItemModelPoint(op, 0, 1, b);
}

bool KxcrMIDpnt::Execute()
{
    double a[3], b[3];
    if (!KxTwoPickedPoints(*this, a, b))
        return false;
    const double m[3] = {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
    KxCreatePointAt(m, kStrMade, true);
    return false;
}

KxcrCENTROIDpnt::KxcrCENTROIDpnt() : Kxoper(kIdCentroid, 1)
{
    auto* pick = new KxpickVOLmethod(KxargMETHOD::kAnyCount, KxLoadString(kStrPickVolume));
    pick->selTypes = {KxdbTypeBody, KxdbTypePolygon, 0};
    AddMethod(pick);
}

bool KxcrCENTROIDpnt::Execute()
{
    // The vector is filled along with the mass items and is kept in this scope, so the matrices
    // last until the centroid has been computed.
    std::vector<std::unique_ptr<KxviewMATRIX>> xfs;
    double c[3], volume = 0.0;
    if (!KxComputeCentroid(KxMassItems(*this, xfs), c, volume))
        return false;
    KxCreatePointAt(c, kStrMadeCentroid, true);
    Redraw();
    return false;
}

// ---------------------------------------------------------------------------------------
// Points on and from curves and edges

namespace
{

// Picks a position on an entity, for commands that need the parameter or the point itself.
// CurvePick below takes the entity as a whole, which is enough for measuring along its length.
KxpickpntMETHOD* PointPick(int32_t prompt, bool curves)
{
    auto* pick = new KxpickpntMETHOD(1, KxLoadString(prompt));
    if (curves)
        pick->selTypes = {KxdbTypeCurve, KxdbTypeEdge, 0};
    else
        pick->selTypes = {KxdbTypeSurface, KxdbTypeFace, 0};
    return pick;
}

KxpickMETHOD* CurvePick(int32_t prompt)
{
    auto* pick = new KxpickMETHOD(1, KxLoadString(prompt));
    pick->selTypes = {KxdbTypeCurve, KxdbTypeEdge, 0};
    pick->filter = [](KxargITEM& item, const KxdrawPATH*, Kxoper&) { return KxPickVertexAllowedP(item); };
    return pick;
}

// The methods of the extreme-point commands before the pick: the direction typed, or a plane or
// a surface normal followed by the check of its direction.
void AddDirectionMethods(Kxoper& op, int kind, const KxcreateDIALOGS& dialogs)
{
    if (kind == 0) {
        op.AddMethod(new KxmodalessMETHOD(3, KxLoadString(kStrEnterDirection), dialogs.dirEntry,
                                          KxValueDialogCloser(KxvalueDLG::Three)));
        return;
    }
    if (kind == 1)
        op.AddMethod(new KxplaneMETHOD(1, KxLoadString(kStrDefinePlane)));
    else
        op.AddMethod(new KxsrfNRMmethod(1, KxLoadString(kStrUseNormal)));
    // This method expects no values; it gives the user the chance to turn the normal. It still
    // takes up an argument, which moves the pick that follows to index 2.
    op.AddMethod(new KxmodalessMETHOD(0, {}, dialogs.flipDir, &KxCloseFlipDirection));
}

// The direction of an extreme-point command and the argument of its pick.
bool ExtremeDirection(const Kxoper& op, int kind, double* d, int& pickArg)
{
    if (kind == 0) {
        pickArg = 1;
        if (!TypedValues(op, 0, 3, d))
            return false;
        // A direction is converted as a vector, so the origin of the active coordinate system does
        // not shift it.
        KxdbLCS::LocalToModelVec(KxActiveLcs(), d);
        return true;
    }
    pickArg = 2;
    return HeldNormal(op, d);
}

} // namespace

KxcrCRVEDGEpnt::KxcrCRVEDGEpnt() : Kxoper(kIdCrvPnt, 1)
{
    AddMethod(PointPick(kStrMakePoint, true));
}

bool KxcrCRVEDGEpnt::Execute()
{
    const auto items = Items(0);
    if (items.empty() || items.back()->kind != KxargITEM::kPickPoint)
        return false;
    // The pick's position is used without a path matrix, since it is already in model coordinates.
    KxCreatePointAt(static_cast<const KxpickENTpt&>(*items.back()).point, kStrMade, true);
    return false;
}

KxcrCRVEDGEmidPNT::KxcrCRVEDGEmidPNT() : Kxoper(kIdCrvMid, 1)
{
    AddMethod(CurvePick(kStrMakeMid));
}

bool KxcrCRVEDGEmidPNT::Execute()
{
    // The midpoint by length is the 50 percent case of the percentage command.
    KxCreatePtAtLengthPercent(50.0, *this);
    return false;
}

KxcrCRVEDGEperPNT::KxcrCRVEDGEperPNT(KxmodalessMETHOD::OpenFN open) : Kxoper(kIdCrvPercent, 2)
{
    AddMethod(CurvePick(kStrMakeAtLength));
    // The start of the curve is marked before the percentage is asked.
    AddMethod(new KxmodalessMETHOD(
        1, KxLoadString(kStrEnterPercent),
        [open = std::move(open)](Kxoper* op) {
            if (!op)
                return;
            KxShowCrvStart(*op);
            if (open)
                open(op);
        },
        KxValueDialogCloser(KxvalueDLG::One)));
}

bool KxcrCRVEDGEperPNT::Execute()
{
    double x = 0.0;
    if (!TypedValues(*this, 1, 1, &x))
        return false;
    KxCreatePtAtLengthPercent(x, *this);
    return false;
}

// Walks the given percentage of the length from the start of the last picked curve or composite
// and makes a point there. A percentage of 25 becomes the fraction 0.25. The point is mapped by
// the path of the pick, and the percentage goes into the message.
bool KxCreatePtAtLengthPercent(double percent, Kxoper& op)
{
    const double f = percent * 0.01;
    const auto items = op.Items(0);
    if (items.empty() ||
        (items.back()->kind != KxargITEM::kEntity && items.back()->kind != KxargITEM::kPickPoint))
        return false;
    const KxdbENTITY* e = static_cast<const KxentARGitem&>(*items.back()).Entity();
    Kxtolerances& tol = KxGetTolerances();
    double p[3];
    if (auto* comp = dynamic_cast<const KxdbCOMPOSITE*>(e)) {
        if (comp->PointAtFraction(f, p, tol) != 0)
            return false;
    } else if (const KxgeomBSPLcrv* c = CurveOf(e)) {
        // At the two ends the control points are taken directly, which spares the length
        // calculation. With kMinSize at 1e-10 this catches 0 and 100 percent and what rounding
        // makes of them.
        if (f < kMinSize) {
            CtlPoint(*c, 0, p);
        } else if (f > 1.0 - kMinSize) {
            CtlPoint(*c, c->N(), p);
        } else {
            // The wanted fraction stands between the two ends of the curve, so its parameter comes
            // back as t[1].
            const double fractions[3] = {0.0, f, 1.0};
            double t[3];
            int status = 0;
            {
                // The tolerances are set to the curve's own size for the length search alone; the
                // block ends the scope before the point is evaluated. The lower limit keeps a
                // curve shrunk to a point from giving a size of zero.
                KxtolSIZEscope size(tol, std::max(c->GetCtlptBox(false).MaxSide(), kMinSize));
                status = c->ParamsAtFractions(fractions, 3, t, tol, nullptr);
            }
            if (status != 0)
                return false;
            double d[3];
            if (c->EvalDerivs(t[1], 0, d, false, false) != 0)
                return false;
            Copy3(p, d);
        }
    } else {
        return false;
    }
    const int j = static_cast<int>(items.size()) - 1;
    const KxdrawPATH* path =
        items.back()->kind == KxargITEM::kPickPoint
            ? KxdrawPATH::IfNotEmpty(static_cast<const KxpickENTpt&>(*items.back()).path.get())
            : KxItemPath(op, 0, j);
    MapPt(KxPathXform(path).get(), p);
    std::array<char16_t, 64> buffer{};
    const std::u16string value(KxGetMsgStream().FormatRealUnit(percent, buffer, 0));
    return KxCreatePointAt(p, kStrMadeAtPercent, true, value) != nullptr;
}

KxcrCRVEDGEctrPNT::KxcrCRVEDGEctrPNT() : Kxoper(kIdCrvCentre, 1)
{
    AddMethod(PointPick(kStrMakeAtCentre, true));
}

// Tries to fit a circle to the picked curve and otherwise falls back on the curvature at the pick.
// out.arc tells which of the two gave the centre. A straight or degenerate place gives a message
// and false.
bool KxcrCRVEDGEctrPNT::ComputeCentre(const Kxoper& op, KxcentreREC& out)
{
    KxpickGEOM g;
    if (!LastPick(op, 0, g) || !g.crv)
        return false;
    const double* P = g.item->point;
    const double t = g.item->param[0];
    PickedPointLine(P);
    Kxtolerances& tol = KxGetTolerances();
    double v[3];
    int code = 0;
    if (!g.crv->PlanarityAt(t, v, code, tol.AngleTolerance)) {
        ErrorLine(kStrCrvDegenerate);
        return false;
    }
    // Codes 2 and 4 are both reported as straight, where no finite centre exists.
    if (code == 2 || code == 4) {
        Line(KxLoadString(kStrCrvStraight));
        return false;
    }
    double c[3], r = 0.0;
    // The last argument grows with the curve: three spans pass 12. A successful fit means that a
    // single circle describes the curve, so its centre does not depend on where it was picked.
    if (g.crv->FitCircle(DBL_MAX, c, r, tol, 4 * SpanCount(*g.crv))) {
        // CircleAxis works with the unmapped centre, so it has to run before MapPt moves c into
        // model space. The curvature case below keeps the same order.
        CircleAxis(*g.crv, t, c, g.xf.get(), out.axis);
        MapPt(g.xf.get(), c);
        Copy3(out.centre, c);
        out.radius = r;
        out.arc = true;
        Line(KxInsertArg(KxLoadString(kStrArcRadius), Length(r)));
        return true;
    }
    switch (CurvatureCentre(*g.crv, t, c, r)) {
    case 1:
        ErrorLine(kStrCrvDegenerate);
        return false;
    case 2:
        Line(KxLoadString(kStrCrvStraight));
        return false;
    default:
        break;
    }
    CircleAxis(*g.crv, t, c, g.xf.get(), out.axis);
    MapPt(g.xf.get(), c);
    Copy3(out.centre, c);
    out.radius = r;
    out.arc = false;
    Line(KxInsertArg(KxLoadString(kStrNotArc), Length(r)));
    return true;
}

bool KxcrCRVEDGEctrPNT::Execute()
{
    KxcentreREC c;
    if (!ComputeCentre(*this, c))
        return false;
    KxpickGEOM g;
    // ComputeCentre has already succeeded on this same pick, so fetching it again will find its
    // item; it is needed here for the picked position.
    LastPick(*this, 0, g);
    double P[3];
    Copy3(P, g.item->point);
    KxCreatePointAt(c.centre, c.arc ? kStrMadeArcCentre : kStrMadeCurvCentre, true);
    KxCreatePointAt(P, kStrMadeAtPick, false);
    KxAddCosmeticArrow(P, c.centre);
    Redraw();
    return false;
}

// Weighs two candidates by their height along d: the extreme M of the whole entity and a point
// near the pick. The nearer one wins when it is practically as high, which matters on a flat top
// where many points share the maximum. Heights are dot products with d, so the margin is a length
// when d is a unit vector.
bool KxExtremePtInDir(const Kxoper& op, int arg, const double d[3], double out[3])
{
    const auto items = op.Items(arg);
    if (items.empty() || items.back()->kind != KxargITEM::kPickPoint)
        return false;
    auto& item = static_cast<KxpickENTpt&>(*items.back());
    KxdbENTITY* e = item.Entity();
    if (!e)
        return false;
    const KxdrawPATH* path = KxdrawPATH::IfNotEmpty(item.path.get());
    Kxtolerances& tol = KxGetTolerances();
    double M[3], params[2];
    KxdbENTITY* on = nullptr;
    KxdrawPATH onPath;
    if (!KxEntityExtremePtInDir(*e, d, path, M, on, params, onPath, tol))
        return false;
    const double top = KxDotProduct(M, d, 3);
    double h = KxDotProduct(item.point, d, 3);
    double best[3];
    Copy3(best, item.point);
    // On a surface or face: the point near the pick whose normal runs along d.
    KxpickGEOM g;
    if (KxPickGeometry(item, g) && g.srf &&
        (e->TypeCode() == KxdbTypeSurface || e->TypeCode() == KxdbTypeFace)) {
        double local[3];
        Copy3(local, d);
        // The normal search runs in the surface's own coordinates, so the model direction is taken
        // back through the inverse of the path. Points that are found go the other way before
        // their height is measured.
        if (const std::unique_ptr<KxviewMATRIX> inv = item.InversePathMatrix())
            inv->XformUnitVec(local, 3);
        double unit[3];
        if (KxNormalize(unit, local, 3) == 0) {
            std::unique_ptr<KxfaceBDRY> bdry;
            std::function<bool(const double*)> inside;
            if (g.face && g.face->AnyPcurvesP()) {
                bdry = std::make_unique<KxfaceBDRY>(*g.face, tol);
                // A point on the untrimmed surface may lie in a hole or outside the face, so the
                // search is confined to the face's loops. The lambda refers to bdry, which
                // therefore has to live as long as inside does. Without trimming curves inside
                // stays empty.
                inside = [&bdry](const double* uv) {
                    int loop = 0;
                    return bdry->InsideLoops(uv, loop) >= 0;
                };
            }
            // At an extreme the surface normal is parallel to d but may point either way,
            // depending on how the surface is parametrized. Both signs are tried, each starting
            // from the picked parameters.
            for (const double sign : {1.0, -1.0}) {
                double dir[3], uv[2] = {item.param[0], item.param[1]}, cosine = 0.0;
                KxScaleVector(dir, sign, unit, 3);
                if (!KxFindSrfNormalDir(*g.srf, dir, uv, cosine, tol.AngleTolerance, nullptr, inside) ||
                    cosine < 1.0 - tol.AngleTolerance)
                    continue;
                double q[3], n[3];
                int kind = 0;
                if (g.srf->UnitNormal(uv[0], uv[1], q, n, kind, nullptr) != 0)
                    continue;
                MapPt(g.xf.get(), q);
                // The normal is parallel to d at a lowest point too. Requiring more height than
                // the best so far, which began as the picked point, keeps such a place from being
                // chosen.
                if (const double hq = KxDotProduct(q, d, 3); hq > h) {
                    h = hq;
                    Copy3(best, q);
                }
            }
        }
    }
    // With top at 10, a near point at 9.9999998 is short by 2e-7 and is taken; one at 9.99 loses
    // to M.
    if (h > top - kExtremeMargin)
        Copy3(out, best);
    else
        Copy3(out, M);
    return true;
}

KxcrEXTREMEpnt::KxcrEXTREMEpnt(int32_t id, int kind, bool surfaces, const KxcreateDIALOGS& dialogs)
    : Kxoper(id, kind == 1 && !surfaces ? 3 : 2), kind(kind), surfaces(surfaces)
{
    // The direction methods have to be added before the pick, since ExtremeDirection counts on the
    // pick coming last.
    AddDirectionMethods(*this, kind, dialogs);
    AddMethod(PointPick(kind == 1 ? kStrNearExtremeNormal : kStrNearExtreme, !surfaces));
}

KxcrEXTREMEpnt::~KxcrEXTREMEpnt()
{
    if (kind == 1)
        KxRequestRedraw();
}

// Gets the direction and the index of the pick together, then lets KxExtremePtInDir do the
// geometry. A lacking direction ends it silently, while a failed search gives the message for
// curves or for surfaces.
bool KxcrEXTREMEpnt::Execute()
{
    double d[3], p[3];
    int arg = 0;
    if (!ExtremeDirection(*this, kind, d, arg))
        return false;
    if (!KxExtremePtInDir(*this, arg, d, p)) {
        ErrorLine(surfaces ? kStrSrfNoExtreme : kStrCrvNoExtreme);
        return false;
    }
    KxCreatePointAt(p, surfaces ? kStrSrfExtremeMade : kStrCrvExtremeMade, true);
    Redraw();
    return false;
}

KxcrCRVEDGEextPNT::KxcrCRVEDGEextPNT(int kind, const KxcreateDIALOGS& dialogs)
    : KxcrEXTREMEpnt(kind == 0   ? kIdCrvExtXyz
                     : kind == 1 ? kIdCrvExtPlane
                                 : kIdCrvExtNormal,
                     kind, false, dialogs)
{
}

// ---------------------------------------------------------------------------------------
// Points on and from surfaces and faces

KxcrSRFFACEpnt::KxcrSRFFACEpnt() : Kxoper(kIdSrfPnt, 1)
{
    AddMethod(PointPick(kStrMakePoint, false));
}

bool KxcrSRFFACEpnt::Execute()
{
    KxpickGEOM g;
    if (!LastPick(*this, 0, g) || !g.srf)
        return false;
    double q[3], N[3];
    int kind = 0;
    g.srf->RobustNormal(g.item->param[0], g.item->param[1], q, N, kind);
    if (g.xf)
        g.xf->XformNormal(N);
    // The surface normal is turned for a reversed face after the transformation, so the direction
    // shown is that of the face and not of the surface beneath it.
    if (g.reversed)
        KxScaleVector(N, -1.0, N, 3);
    double P[3];
    Copy3(P, g.item->point);
    KxCreatePointAt(P, kStrMadeOnSrf, true);
    const std::u16string text = KxLoadString(kStrNormalIs);
    // The message is split at its placeholder, because the direction is written straight to the
    // stream by PutDirLcs and not passed as text.
    const size_t at = text.find(u"%1");
    KxmsgSTREAM& ms = KxGetMsgStream();
    ms.PutText(std::u16string_view(text).substr(0, at));
    ms.PutDirLcs(N, false);
    // Without a placeholder the whole text has already been written. The test is needed because
    // npos + 2 wraps round to 1 and would print the text again from its second character.
    if (at != std::u16string::npos)
        ms.PutText(std::u16string_view(text).substr(at + 2));
    ms.EndLine();
    return false;
}

// Finds up to two centres along the surface normal, one for each principal curvature. A radius of
// -1 marks a direction without curvature, and its centre is then left unset, so callers must test
// the radius first.
bool KxPrincipalCentres(const Kxoper& op, KxprincipalREC& out)
{
    KxpickGEOM g;
    if (!LastPick(op, 0, g) || !g.srf)
        return false;
    const double* P = g.item->point;
    const double u = g.item->param[0], v = g.item->param[1];
    PickedPointLine(P);
    double k[2], d[2][3];
    if (g.srf->Curvatures(u, v, k[0], d[0], k[1], d[1]) != 0) {
        ErrorLine(kStrSrfDegenerate);
        return false;
    }
    out.umbilic = std::fabs(k[0] - k[1]) < kUmbilicGap;
    double q[3], N[3];
    int kind = 0;
    if (g.srf->UnitNormal(u, v, q, N, kind, nullptr) != 0) {
        ErrorLine(kStrSrfDegenerate);
        return false;
    }
    if (g.xf) {
        g.xf->XformNormal(N);
        // Where the curvatures are equal every tangent direction is principal, so the two returned
        // directions mean nothing and are left unmapped.
        if (!out.umbilic)
            for (auto& dir : d)
                g.xf->XformUnitVec(dir, 3);
    }
    for (int i = 0; i < 2; ++i) {
        Copy3(out.dir[i], d[i]);
        // The sign of the curvature picks the side: k = 0.25 puts the centre 4 along N, and k =
        // -0.5 puts it 2 against N. N is not turned for a reversed face here, since the signs
        // belong to the surface's own normal.
        if (std::fabs(k[i]) > kMinSize) {
            out.radius[i] = std::fabs(1.0 / k[i]);
            for (int c = 0; c < 3; ++c)
                out.centre[i][c] = P[c] + N[c] / k[i];
        } else {
            out.radius[i] = -1.0;
        }
    }
    KxmsgSTREAM& ms = KxGetMsgStream();
    const auto point = [&ms](const double* c) { return std::u16string(ms.FormatPt(c)); };
    if (out.radius[0] < 0 && out.radius[1] < 0) {
        Line(KxLoadString(kStrSrfFlat));
    } else if (out.radius[0] < 0 || out.radius[1] < 0) {
        // Exactly one radius is negative in this branch, so i is the index of the other one.
        const int i = out.radius[0] < 0 ? 1 : 0;
        Line(Fill(kStrSrfOneStraight, point(out.centre[i]), Length(out.radius[i])));
    } else {
        Line(Fill(kStrFirstCentre, point(out.centre[0]), Length(out.radius[0])));
        Line(Fill(kStrSecondCentre, point(out.centre[1]), Length(out.radius[1])));
    }
    return true;
}

KxcrSRFFACEctrPNT::KxcrSRFFACEctrPNT() : Kxoper(kIdSrfCentre, 1)
{
    AddMethod(PointPick(kStrMakePrincipal, false));
}

bool KxcrSRFFACEctrPNT::Execute()
{
    KxprincipalREC r;
    if (!KxPrincipalCentres(*this, r))
        return false;
    if (r.radius[0] < 0 && r.radius[1] < 0) {
        Line(KxLoadString(kStrNoCentres));
        return false;
    }
    KxpickGEOM g;
    LastPick(*this, 0, g);
    double P[3];
    Copy3(P, g.item->point);
    for (int i = 0; i < 2; ++i) {
        if (r.radius[i] < 0)
            continue;
        KxCreatePointAt(r.centre[i], kStrMadePrincipal, true);
        // Direction marks are drawn just where the principal directions are distinct.
        if (!r.umbilic)
            KxAddCosmeticArrowMark(P, r.dir[i], false);
    }
    KxCreatePointAt(P, kStrMadeAtPick, false);
    const bool one = r.radius[0] < 0 || r.radius[1] < 0;
    // The equal-curvature case is tested first, so it takes precedence over the one with a single
    // centre.
    Line(KxLoadString(r.umbilic ? kStrUmbilic : one ? kStrOnePrincipal : kStrPrincipalDirs));
    Redraw();
    return false;
}

// Treats the two isoparametric curves through the pick separately, so one may fail while the other
// gives a centre. True means just that the pick was usable; the radii tell which centres exist.
bool KxIsoCrvCentres(const Kxoper& op, KxisoCENTRES& out)
{
    KxpickGEOM g;
    if (!LastPick(op, 0, g) || !g.srf)
        return false;
    PickedPointLine(g.item->point);
    Kxtolerances& tol = KxGetTolerances();
    const double u = g.item->param[0], v = g.item->param[1];
    for (int i = 0; i < 2; ++i) {
        KxcentreREC& rec = out.iso[i];
        // Set before any test, so each continue below leaves this curve marked as having no
        // centre.
        rec.radius = -1.0;
        const std::u16string label = i == 0 ? u"u" : u"v";
        // The curve labelled u runs along u with v held fixed, and the other way round for v. A
        // pick at (0.3, 0.8) takes the first curve at v = 0.8 and evaluates it at t = 0.3.
        const KxrPTR<KxgeomBSPLcrv> iso = g.srf->IsoCrv(i == 0 ? v : u, i);
        const double t = i == 0 ? u : v;
        double dir[3];
        int code = 0;
        if (!iso || !iso->PlanarityAt(t, dir, code, tol.AngleTolerance)) {
            Line(KxInsertArg(KxLoadString(kStrIsoDegenerate), label));
            continue;
        }
        if (code == 2 || code == 4) {
            Line(KxInsertArg(KxLoadString(kStrIsoStraight), label));
            continue;
        }
        double c[3], r = 0.0;
        // The circle fit is tried just for codes 8 and 16. Other curves, and those where the fit
        // fails, go on to the curvature at the pick.
        if ((code == 8 || code == 16) && iso->FitCircle(t, c, r, tol, 4)) {
            double pt[6];
            if (KxCrvTangentDir(*iso, t, pt, false) != 0)
                continue;
            CircleAxis(*iso, t, c, g.xf.get(), rec.axis);
            MapPt(g.xf.get(), c);
            Copy3(rec.centre, c);
            rec.radius = r;
            rec.arc = true;
            Line(Fill(kStrIsoArc, label, Length(r)));
            continue;
        }
        rec.arc = false;
        // Status 1 is reported as degenerate and the other nonzero status as straight; in both
        // cases the radius stays at -1.
        const int status = CurvatureCentre(*iso, t, c, r);
        if (status != 0) {
            Line(KxInsertArg(KxLoadString(status == 1 ? kStrIsoDegenerate : kStrIsoStraight), label));
            continue;
        }
        CircleAxis(*iso, t, c, g.xf.get(), rec.axis);
        MapPt(g.xf.get(), c);
        Copy3(rec.centre, c);
        rec.radius = r;
        Line(KxInsertArg(KxLoadString(kStrIsoNotArc), label));
        Line(Fill(kStrIsoRadius, label, Length(r)));
    }
    return true;
}

KxcrSRFFACEisoctrPNT::KxcrSRFFACEisoctrPNT() : Kxoper(kIdSrfIsoCentre, 1)
{
    AddMethod(PointPick(kStrMakeIso, false));
}

bool KxcrSRFFACEisoctrPNT::Execute()
{
    KxisoCENTRES r;
    if (!KxIsoCrvCentres(*this, r))
        return false;
    // KxIsoCrvCentres succeeds even without a centre, so the case of two unset radii is caught
    // here, before the picked point is made.
    if (r.iso[0].radius < 0 && r.iso[1].radius < 0) {
        KxGetMsgStream().PutInfoTag().PutText(KxLoadString(kStrNoCentres)).EndLine();
        return false;
    }
    KxpickGEOM g;
    LastPick(*this, 0, g);
    double P[3];
    Copy3(P, g.item->point);
    for (int i = 0; i < 2; ++i) {
        const KxcentreREC& c = r.iso[i];
        if (c.radius < 0)
            continue;
        // The letter fills the second place of the message, telling apart the two points that one
        // pick can give.
        KxCreatePointAt(c.centre, c.arc ? kStrMadeIsoArc : kStrMadeIsoCurv, true, i == 0 ? u"u" : u"v");
        KxAddCosmeticArrow(P, c.centre);
    }
    KxCreatePointAt(P, kStrMadeAtPick, false);
    Redraw();
    return false;
}

// Maps the kind of direction to the command id: 0 typed, 1 from a plane, anything else from a
// surface normal. The base class does the rest, with surfaces set to true.
KxcrSRFFACEextPNT::KxcrSRFFACEextPNT(int kind, const KxcreateDIALOGS& dialogs)
    : KxcrEXTREMEpnt(kind == 0   ? kIdSrfExtXyz
                     : kind == 1 ? kIdSrfExtPlane
                                 : kIdSrfExtNormal,
                     kind, true, dialogs)
{
}
