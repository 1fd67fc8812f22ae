/*
 * Runs the Measure menu's point, distance, parallel-distance, angle and facet commands, and holds
 * the tables that lead from a menu id to an operation. A menu id is looked up in kMeasureCmds for
 * its operation id, and kMeasureOpers pairs that id with the function that makes the operation.
 * The constructor adds the pick methods, and Execute reads the picks back by method index and item
 * index, so those indices must follow the order of the AddMethod calls. Free functions such as
 * KxPickedSrfSrfDist do the reading and measuring apart from the drawing, so that it can be used
 * without the command.
 */
#include "inspection/KxmeasureCMDS.h"

#include "display/KxcosmeticGRAPHIC.h"
#include "display/KxdispITEMS.h"
#include "display/KxviewCMDS.h"
#include "foundation/KxgeomPRIM.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxvecMATH.h"
#include "foundation/KxviewMATRIX.h"
#include "inspection/KxcentreMEASURE.h"
#include "inspection/KxclosestMEASURE.h"
#include "inspection/KxdirMEASURE.h"
#include "inspection/KxmassMEASURE.h"
#include "interaction/KxmeasSHOW.h"
#include "interaction/KxoperREGISTRY.h"
#include "interaction/KxpickGEOM.h"
#include "interaction/KxpickMETHODS.h"
#include "interaction/KxplaneMETHOD.h"
#include "model/KxdbLCS.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxdbTYPES.h"
#include "model/KxdispSTATE.h"
#include "model/KxdrawPATH.h"
#include "model/KxfacetREC.h"
#include "resources/KxstringTABLE.h"

#include <cmath>
#include <string>

namespace
{

// Stands in the same 0-ended selTypes lists as the entity type codes. A facet picked this way
// arrives as an item whose entity is the mesh and whose subIndex[1] is the facet, which is how
// KxfacetMEASURE reads it.
constexpr int32_t kSelFacet = 31;

// Kind 1 is used for distances, and kind 0 for angles and for ordinates, whose unit is written
// separately.
std::u16string Real(double x, int kind)
{
    return std::u16string(KxGetMsgStream().FormatReal(x, kind));
}

// %2 is filled before a is inserted, so a label in a that happens to contain "%2" is not mistaken
// for the place of b. When b is left out, a %2 in the text is replaced by nothing.
std::u16string Fill(int id, const std::u16string& a, const std::u16string& b = {})
{
    std::u16string text = KxLoadString(id);
    if (const size_t at = text.find(u"%2"); at != std::u16string::npos)
        text.replace(at, 2, b);
    return KxInsertArg(text, a);
}

void ErrorLine(int id)
{
    KxGetMsgStream().PutErrorTag().PutText(KxLoadString(id)).EndLine();
}

// The label of a picked item: its entity's.
std::u16string ItemLabel(const KxargITEM& item)
{
    // The cast below holds only for these two kinds, so the test must come first. An item of
    // another kind has no entity to name and shows as "?".
    if (item.kind != KxargITEM::kEntity && item.kind != KxargITEM::kPickPoint)
        return u"?";
    return std::u16string(KxGetMsgStream().EntityLabel(static_cast<const KxentARGitem&>(item).Entity()));
}

// The vertex marks of a point and vertex pick taken away.
void DropVertexMarks()
{
    KxdispITEMS& items = KxGetDispItems();
    items.RemoveItem(kDrawVertexPick);
    items.RemoveItem2(kDrawVertexPick);
    KxGetDispState().flags |= kDispRedraw;
}

// Only the ordinate command passes true for keep; it is also the one that takes any number of
// points.
KxpickALLptVTXmethod* PointMethod(int32_t count, int32_t prompt, bool keep)
{
    return new KxpickALLptVTXmethod(count, KxLoadString(prompt), keep);
}

// The plane method of a command: the method's default prompt, or the string of that id.
KxplaneMETHOD* PlaneMethod(int32_t prompt = 0)
{
    return new KxplaneMETHOD(0, prompt ? KxLoadString(prompt) : std::u16string());
}

KxpickSHOWptMETHOD* ShowMethod(int32_t count, int32_t prompt, std::vector<int32_t> types)
{
    auto* m = new KxpickSHOWptMETHOD(count, KxLoadString(prompt), 2);
    m->selTypes = std::move(types);
    return m;
}

std::vector<int32_t> SurfaceTypes()
{
    return {KxdbTypeSurface, KxdbTypeFace, kSelFacet, 0};
}

// Leaves facets out. It serves the commands that pair a surface with a curve or a plane, while the
// commands on two surfaces use SurfaceTypes.
std::vector<int32_t> SurfaceFaceTypes()
{
    return {KxdbTypeSurface, KxdbTypeFace, 0};
}

std::vector<int32_t> CurveTypes()
{
    return {KxdbTypeCurve, KxdbTypeEdge, 0};
}

} // namespace

void KxDropVertexMarks()
{
    DropVertexMarks();
}

// ---------------------------------------------------------------------------------------
// Points and distances

bool KxReportPointDistance(const Kxoper& op, double p1[3], double p2[3])
{
    const auto items = op.Items(0);
    // The points are read in turn, so p1 may already be filled when the second pick fails. Callers
    // must use neither point after false.
    if (items.size() < 2 || !KxItemModelPoint(op, 0, 0, p1) || !KxItemModelPoint(op, 0, 1, p2))
        return false;
    const std::u16string a = ItemLabel(*items[0]), b = ItemLabel(*items[1]);
    KxmsgSTREAM& ms = KxGetMsgStream();
    // The points (0,0,0) and (3,4,0) give a squared distance of 25 and a printed distance of 5.
    ms.PutText(Fill(62659, a, b)).PutText(u" ").PutRealUnit(std::sqrt(KxSqrDistance(p1, p2, 3)), 1).EndLine();
    return true;
}

KxptMEASURE::KxptMEASURE() : Kxoper(61283, 1)
{
    isTransient = true;
    AddMethod(PointMethod(1, 62426, false));
}

KxptMEASURE::~KxptMEASURE()
{
    DropVertexMarks();
}

bool KxptMEASURE::Execute()
{
    const auto items = Items(0);
    if (items.empty())
        return false;
    double p[3];
    // The last pick is the one measured, and the label below is taken from the same item.
    if (!KxItemModelPoint(*this, 0, static_cast<int>(items.size()) - 1, p))
        return false;
    KxmsgSTREAM& ms = KxGetMsgStream();
    ms.PutText(KxInsertArg(KxLoadString(62658), ItemLabel(*items.back()))).PutText(u" ").PutPt(p).EndLine();
    return false;
}

KxptDISTmeasure::KxptDISTmeasure() : Kxoper(61284, 1)
{
    isTransient = true;
    AddMethod(PointMethod(2, 62427, false));
}

KxptDISTmeasure::~KxptDISTmeasure()
{
    DropVertexMarks();
}

bool KxptDISTmeasure::Execute()
{
    double p1[3], p2[3];
    if (!KxReportPointDistance(*this, p1, p2))
        return false;
    // The dimension lies in the screen plane: across the distance and the viewing direction.
    double dir[3] = {0.0, 0.0, -1.0};
    KxViewRayDir(KxGetViewGeom(), dir);
    double w[3], c[3], n[3];
    KxSubVectors(w, p2, p1, 3);
    KxCrossProduct(c, w, dir);
    double len = 0;
    // The cross product is at right angles to both the distance and the view direction, which puts
    // the dimension's offset in the screen plane: w = (5,0,0) seen along (0,0,-1) gives c =
    // (0,5,0) and n = (0,1,0). When the two points coincide or lie along the line of sight, c has
    // no usable length, and some perpendicular of the view direction is taken instead.
    if (KxNormalizeLen(n, c, &len, 3) != 0 || len < 1e-10)
        KxPerpendicularVec(dir, n);
    KxShowLineDistance(p2, p1, n);
    return false;
}

// A letter other than X or Y is treated as Z, here and in Ordinates, so the operation id and the
// axis agree. The letters come from the command table, whose ids must match these three.
KxpntORDINATEmeas::KxpntORDINATEmeas(char16_t letter)
    : Kxoper(letter == u'X'   ? 61285
             : letter == u'Y' ? 61286
                              : 61287,
             1),
      axis(letter)
{
    isTransient = true;
    AddMethod(PointMethod(KxargMETHOD::kAnyCount, 62432, true));
}

KxpntORDINATEmeas::~KxpntORDINATEmeas()
{
    DropVertexMarks();
}

// Takes the unit axis of the active coordinate system into model space, gathers the picks that
// yield a model point, has them sorted along that axis and writes the gaps between neighbours. The
// direction is handed back through axisDir because Execute needs it to draw.
std::vector<KxordinateREC> KxpntORDINATEmeas::Ordinates(char16_t letter, double* axisDir)
{
    axisDir[0] = letter == u'X' ? 1.0 : 0.0;
    axisDir[1] = letter == u'Y' ? 1.0 : 0.0;
    axisDir[2] = letter == u'X' || letter == u'Y' ? 0.0 : 1.0;
    const KxdbLCS* lcs = KxActiveLcs();
    KxdbLCS::LocalToModelVec(lcs, axisDir);
    const int n = static_cast<int>(Items(0).size());
    // Storage for all picks is allocated before any address is taken. Growing pts inside the loop
    // could move it and leave the pointers in points dangling. A pick without a model point leaves
    // its slot unused and is not put into points.
    std::vector<double> pts(static_cast<size_t>(n) * 3);
    std::vector<const double*> points;
    for (int j = 0; j < n; ++j)
        if (KxItemModelPoint(*this, 0, j, &pts[static_cast<size_t>(j) * 3]))
            points.push_back(&pts[static_cast<size_t>(j) * 3]);
    std::vector<KxordinateREC> recs = KxSortedOrdinates(points, axisDir);
    KxmsgSTREAM& ms = KxGetMsgStream();
    const std::u16string letterText(1, letter == u'X' || letter == u'Y' ? letter : u'Z');
    // lcs is null when no coordinate system is active; the heading then names only the axis.
    if (lcs)
        ms.PutText(Fill(62999, letterText, std::u16string(ms.EntityLabel(lcs)))).EndLine();
    else
        ms.PutText(Fill(62668, letterText)).EndLine();
    // Differences are printed, not the ordinates themselves: 2, 5 and 11 give 3 and 6, with the
    // unit once at the end. A single point has no gap, so its line holds just the unit.
    for (size_t k = 1; k < recs.size(); ++k)
        ms.PutText(Real(recs[k].ordinate - recs[k - 1].ordinate, 0)).PutText(u"  ");
    ms.PutUnitName().EndLine();
    return recs;
}

bool KxpntORDINATEmeas::Execute()
{
    double a[3];
    const std::vector<KxordinateREC> recs = Ordinates(axis, a);
    if (recs.empty())
        return false;
    // The first record is the lowest point. The drawing is built on the line through it along the
    // axis, so it needs no projection and no leader line of its own.
    const double* B = recs.front().point;
    double F[3] = {B[0], B[1], B[2]};
    for (size_t k = 1; k < recs.size(); ++k) {
        double Fn[3];
        KxPtLineDistance(B, a, recs[k].point, nullptr, nullptr, Fn);
        // Fn is the foot of the point on that line, and the arrow runs from the previous foot to
        // this one. The limit is on the squared distance, so feet closer than 1e-5 get no arrow:
        // ordinates 0, 4, 4 draw one arrow, yet both upper points still get their leader line.
        if (KxSqrDistance(Fn, F, 3) > 1e-10)
            KxAddCosmeticArrowBetween(F, Fn, false);
        KxAddCosmeticLine(recs[k].point, Fn);
        F[0] = Fn[0];
        F[1] = Fn[1];
        F[2] = Fn[2];
    }
    KxGetDispState().flags |= kDispRedraw;
    return false;
}

KxfacetMEASURE::KxfacetMEASURE() : Kxoper(63048, 1)
{
    isTransient = true;
    auto* pick = new KxpickMETHOD(1, KxLoadString(63047));
    pick->selTypes = {kSelFacet, 0};
    AddMethod(pick);
}

KxfacetMEASURE::~KxfacetMEASURE()
{
    KxGetDispState().flags |= kDispRedraw;
}

bool KxfacetMEASURE::Execute()
{
    const auto items = Items(0);
    if (items.empty() ||
        (items.back()->kind != KxargITEM::kEntity && items.back()->kind != KxargITEM::kPickPoint))
        return false;
    const auto& item = static_cast<const KxentARGitem&>(*items.back());
    // The cast gives null when the picked entity is not a mesh, and FacetAt can refuse the index;
    // in both cases nothing is written.
    const auto* mesh = dynamic_cast<const KxdbPOLYGON*>(item.Entity());
    KxfacetREC f;
    if (!mesh || !mesh->FacetAt(item.subIndex[1], f))
        return false;
    // Facet corners are stored in the mesh's own coordinates. The matrix of the draw path moves
    // them to where the picked instance is shown; without a matrix they are printed as stored.
    std::unique_ptr<KxviewMATRIX> xf = KxPathXform(KxItemPath(*this, 0, static_cast<int>(items.size()) - 1));
    KxmsgSTREAM& ms = KxGetMsgStream();
    ms.PutText(KxInsertArg(KxLoadString(63049), ItemLabel(item))).EndLine();
    // A triangle marks its fourth corner as absent and prints three points, a quadrilateral prints
    // four. The bound on k is tested first, so no fifth corner is read.
    for (int k = 0; k < 4 && f.corner[k][0] != KxFacetAbsent; ++k) {
        double p[3] = {f.corner[k][0], f.corner[k][1], f.corner[k][2]};
        if (xf)
            xf->XformPt(p);
        ms.PutPt(p).EndLine();
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// Parallel distances

KxsrfPARALdistMEAS::KxsrfPARALdistMEAS() : Kxoper(61294, 1)
{
    isTransient = true;
    AddMethod(ShowMethod(2, 62401, SurfaceTypes()));
}

int KxPickedSrfSrfDist(const Kxoper& op, KxpickGEOM& g1, KxpickGEOM& g2, double& r)
{
    // The second pick is not looked at once the first has been refused. The last argument is the
    // id of the error line for that pick.
    if (!KxSurfacePickAt(op, 0, 0, g1, 62607) || !KxSurfacePickAt(op, 0, 1, g2, 62608))
        return -1;
    const int rc = KxSrfSrfParallelDist(g1, g2, r);
    // Result 2 means the search moved the first pick and 3 the second. The shown point is replaced
    // to match, or the mark would stay where the user picked while the distance belongs to another
    // place.
    if (rc == 2)
        KxReplaceShownPoint(true, g1.item->point);
    else if (rc == 3)
        KxReplaceShownPoint(false, g2.item->point);
    return rc;
}

bool KxsrfPARALdistMEAS::Execute()
{
    KxpickGEOM g1, g2;
    double r = 0;
    // The points are read after the call, so a moved pick is dimensioned from where it ended up.
    // Results 0 and -1 draw nothing.
    if (KxPickedSrfSrfDist(*this, g1, g2, r) > 0)
        KxShowPlaneDistance(g1.item->point, g2.item->point, g1.dir);
    return false;
}

KxcrvPARALdistMEAS::KxcrvPARALdistMEAS() : Kxoper(61296, 1)
{
    isTransient = true;
    AddMethod(ShowMethod(2, 62433, CurveTypes()));
}

int KxPickedCrvCrvDist(const Kxoper& op, KxpickGEOM& g1, KxpickGEOM& g2, KxcrvPARALdist* found)
{
    if (!KxCurvePickAt(op, 0, 0, g1, 62631) || !KxCurvePickAt(op, 0, 1, g2, 62632))
        return -1;
    // The yes-or-no answer becomes 1 or 0, which keeps -1 free for a refused pick.
    return KxCrvCrvParallelDist(g1, g2, found) ? 1 : 0;
}

bool KxcrvPARALdistMEAS::Execute()
{
    KxpickGEOM g1, g2;
    // The result is not used: this method writes and draws nothing itself, so what the user sees
    // comes from within the call.
    KxPickedCrvCrvDist(*this, g1, g2);
    return false;
}

KxcrvsrfPARALdistMEAS::KxcrvsrfPARALdistMEAS() : Kxoper(61295, 2)
{
    isTransient = true;
    // The surface must be added first and the curve second, since KxPickedSrfCrvDist reads the
    // surface from method 0 and the curve from method 1.
    AddMethod(ShowMethod(1, 62433, SurfaceFaceTypes()));
    AddMethod(ShowMethod(1, 62433, CurveTypes()));
}

int KxPickedSrfCrvDist(const Kxoper& op, KxpickGEOM& gs, KxpickGEOM& gc, double& r, double* tangentDist)
{
    if (!KxSurfacePickAt(op, 0, 0, gs, 62616) || !KxCurvePickAt(op, 1, 0, gc, 62628))
        return -1;
    return KxSrfCrvParallelDist(gs, gc, r, tangentDist);
}

bool KxcrvsrfPARALdistMEAS::Execute()
{
    KxpickGEOM gs, gc;
    double r = 0;
    KxPickedSrfCrvDist(*this, gs, gc, r);
    return false;
}

KxcrvplPARALdistMEAS::KxcrvplPARALdistMEAS() : Kxoper(61298, 2)
{
    isTransient = true;
    AddMethod(PlaneMethod());
    AddMethod(ShowMethod(1, 62433, CurveTypes()));
}

KxcrvplPARALdistMEAS::~KxcrvplPARALdistMEAS()
{
    KxRequestRedraw();
}

int KxPlaneCrvParallelDist(const Kxoper& op, double* O, double* N, KxpickGEOM& gc, double& r,
                           double* tangentDist)
{
    if (!KxPlaneMethodResult(op, 0, O, N) || !KxCurvePickAt(op, 1, 0, gc, 62628))
        return -1;
    // Wraps the plane as pick geometry so that the surface routine can take it in place of a
    // surface. The wrapper has to stay in scope until the call below returns.
    KxplanePICK plane(O, N);
    return KxSrfCrvParallelDist(plane.g, gc, r, tangentDist);
}

bool KxcrvplPARALdistMEAS::Execute()
{
    double O[3], N[3], r = 0;
    KxpickGEOM gc;
    KxPlaneCrvParallelDist(*this, O, N, gc, r);
    return false;
}

KxsrfplPARALdistMEAS::KxsrfplPARALdistMEAS() : Kxoper(61297, 2)
{
    isTransient = true;
    AddMethod(PlaneMethod());
    AddMethod(ShowMethod(1, 62433, SurfaceFaceTypes()));
}

KxsrfplPARALdistMEAS::~KxsrfplPARALdistMEAS()
{
    KxRequestRedraw();
}

int KxPlaneSrfParallelDist(const Kxoper& op, double* O, double* N, KxpickGEOM& gs, double& r)
{
    if (!KxPlaneMethodResult(op, 0, O, N) || !KxSurfacePickAt(op, 1, 0, gs, 62616))
        return -1;
    KxplanePICK plane(O, N);
    const int rc = KxSrfSrfParallelDist(plane.g, gs, r);
    // The plane is passed first, so 3 stands for the surface pick, the second of the pair. Only
    // this one has its shown point replaced.
    if (rc == 3)
        KxReplaceShownPoint(false, gs.item->point);
    return rc;
}

bool KxsrfplPARALdistMEAS::Execute()
{
    double O[3], N[3], r = 0;
    KxpickGEOM gs;
    const int rc = KxPlaneSrfParallelDist(*this, O, N, gs, r);
    // Result 2 is left out because it concerns the plane's side of the pair, whereas O is drawn
    // here as the plane's end of the dimension.
    if (rc == 1 || rc == 3)
        KxShowPlaneDistance(O, gs.item->point, N);
    return false;
}

KxpntplPARALdistMEAS::KxpntplPARALdistMEAS() : Kxoper(61299, 2)
{
    isTransient = true;
    AddMethod(PlaneMethod());
    AddMethod(PointMethod(1, 62433, false));
}

KxpntplPARALdistMEAS::~KxpntplPARALdistMEAS()
{
    KxRequestRedraw();
}

bool KxpntplPARALdistMEAS::Execute()
{
    double O[3], N[3], P[3];
    if (!KxPlaneMethodResult(*this, 0, O, N) || !KxItemModelPoint(*this, 1, 0, P))
        return false;
    double w[3];
    KxSubVectors(w, O, P, 3);
    // N has unit length, so the dot product is the distance along the normal. With O = (0,0,0), N
    // = (0,0,1) and P = (3,4,-7), w is (-3,-4,7) and d is 7. The absolute value is needed because
    // the point may lie on either side.
    const double d = std::fabs(KxDotProduct(w, N, 3));
    KxGetMsgStream().PutText(Fill(62723, ItemLabel(*Items(1)[0]), Real(d, 1))).EndLine();
    KxShowPlaneDistance(O, P, N);
    return false;
}

// ---------------------------------------------------------------------------------------
// Angles

KxthreePNTangleMEAS::KxthreePNTangleMEAS() : Kxoper(61300, 1)
{
    isTransient = true;
    AddMethod(PointMethod(3, 62372, false));
}

KxthreePNTangleMEAS::~KxthreePNTangleMEAS()
{
    DropVertexMarks();
}

bool KxthreePNTangleMEAS::Execute()
{
    double P1[3], P2[3], P3[3];
    if (!KxItemModelPoint(*this, 0, 0, P1) || !KxItemModelPoint(*this, 0, 1, P2) ||
        !KxItemModelPoint(*this, 0, 2, P3))
        return false;
    double a[3], b[3], W[6];
    // Both vectors start at the second point, the corner of the angle. W keeps their unit
    // directions one after the other, the first in W[0..2] and the second in W[3..5], and the
    // arrow drawing takes them as one array.
    KxSubVectors(a, P1, P2, 3);
    KxSubVectors(b, P3, P2, 3);
    // A nonzero return means the vector has no direction because the first point coincides with
    // the corner. The third point is tested likewise below, with its own message.
    if (KxNormalize(W, a, 3) != 0) {
        ErrorLine(62604);
        return false;
    }
    if (KxNormalize(W + 3, b, 3) != 0) {
        ErrorLine(62605);
        return false;
    }
    // Points (1,0,0), (0,0,0) and (0,1,0) give 90, and the line also states the rest of the
    // circle, 270.
    const double angle = KxAngleDeg(W, W + 3);
    KxGetMsgStream().PutText(Fill(62606, Real(angle, 0), Real(360.0 - angle, 0))).EndLine();
    KxShowAngleArrows(1, P2, W, true, nullptr);
    return false;
}

KxsrfANGLEmeas::KxsrfANGLEmeas() : Kxoper(61301, 1)
{
    isTransient = true;
    AddMethod(ShowMethod(2, 62373, SurfaceTypes()));
}

bool KxsrfANGLEmeas::Execute()
{
    KxpickGEOM g1, g2;
    if (!KxSurfacePickAt(*this, 0, 0, g1, 62607))
        return false;
    if (!KxSurfacePickAt(*this, 0, 1, g2, 62608))
        return false;
    // Each pick supplies a point and a direction, taken here as the origin and normal of its
    // tangent plane. An angle of 60 is printed together with 300.
    const double angle = KxPlanePlaneAngle(g1.item->point, g1.dir, g2.item->point, g2.dir);
    KxGetMsgStream().PutText(Fill(62610, Real(angle, 0), Real(360.0 - angle, 0))).EndLine();
    return false;
}

KxcrvANGLEmeas::KxcrvANGLEmeas() : Kxoper(61302, 1)
{
    isTransient = true;
    AddMethod(ShowMethod(2, 62374, CurveTypes()));
}

bool KxcrvANGLEmeas::Execute()
{
    KxpickGEOM a, b;
    double V[3] = {0, 0, 0}, T[6], Q[6];
    bool flag = true;
    int r = 0;
    // r stays 0 when either pick gives no geometry. The report is still called with that 0, but
    // the arrows are skipped.
    if (KxItemPickGeometry(*this, 0, 0, a) && KxItemPickGeometry(*this, 0, 1, b))
        r = KxPickAngleTangents(a, b, V, T, flag, Q);
    KxReportCrvAngle(r, T, flag);
    // The condition groups as (r == -1 || !flag), so Q is handed on in either of those cases and
    // null otherwise.
    if (r != 0)
        KxShowAngleArrows(r, V, T, flag, r == -1 || !flag ? Q : nullptr);
    return false;
}

KxplsrfANGLEmeas::KxplsrfANGLEmeas() : Kxoper(61303, 2)
{
    isTransient = true;
    AddMethod(PlaneMethod());
    AddMethod(ShowMethod(1, 62375, SurfaceFaceTypes()));
}

KxplsrfANGLEmeas::~KxplsrfANGLEmeas()
{
    KxRequestRedraw();
}

bool KxplsrfANGLEmeas::Execute()
{
    double O[3], N[3];
    // The plane is method 0 and is read first; without it the surface pick is not examined.
    if (!KxPlaneMethodResult(*this, 0, O, N))
        return false;
    KxpickGEOM g;
    if (!KxSurfacePickAt(*this, 1, 0, g, 62616))
        return false;
    const double angle = KxPlanePlaneAngle(O, N, g.item->point, g.dir);
    KxGetMsgStream().PutText(Fill(62618, Real(angle, 0), Real(360.0 - angle, 0))).EndLine();
    return false;
}

KxplANGLEmeas::KxplANGLEmeas() : Kxoper(61304, 2)
{
    isTransient = true;
    // The two planes get separate prompts so that the user can tell which one is being asked for.
    AddMethod(PlaneMethod(62376));
    AddMethod(PlaneMethod(62377));
}

KxplANGLEmeas::~KxplANGLEmeas()
{
    KxRequestRedraw();
}

bool KxplANGLEmeas::Execute()
{
    double O1[3], N1[3], O2[3], N2[3];
    if (!KxPlaneMethodResult(*this, 0, O1, N1) || !KxPlaneMethodResult(*this, 1, O2, N2))
        return false;
    // Just the angle is printed here, without the 360-degree remainder that the other plane and
    // surface angles show.
    KxGetMsgStream()
        .PutText(KxInsertArg(KxLoadString(62873), Real(KxPlanePlaneAngle(O1, N1, O2, N2), 0)))
        .EndLine();
    return false;
}

// ---------------------------------------------------------------------------------------
// The command table

namespace
{

// The entries in menu order.
constexpr KxmenuCMD kMeasureCmds[] = {
    {32924, 61283, "", "点の位置"},
    {32925, 61284, "点の距離", "2点間3D距離"},
    {32927, 61291, "右記に最も近い点：", "全てのサーフェス/フェース/ポリゴン"},
    {32928, 61292, "右記に最も近い点：", "選択したサーフェス/フェース//ファセット"},
    {32929, 61293, "右記に最も近い点：", "選択した曲線/エッジ"},
    {33024, 61285, "点の距離", "X軸距離"},
    {33025, 61286, "点の距離", "Y軸距離"},
    {33026, 61287, "点の距離", "Z軸距離"},
    {32935, 61288, "円/重心 中心", "曲線/エッジ"},
    {32973, 61289, "円/重心 中心", "サーフェス/フェース(等曲線)"},
    {32936, 61290, "円/重心 中心", "サーフェス/フェース (Principals)"},
    {33100, 62938, "円/重心 中心", "3点円"},
    {32931, 61294, "平行距離", "二つのサーフェス/フェース/ファセット"},
    {32932, 61295, "平行距離", "サーフェス/フェースと曲線/エッジ"},
    {32933, 61296, "平行距離", "二つの曲線/エッジ"},
    {32937, 61297, "平行距離", "平面とサーフェス/フェース", true},
    {32938, 61298, "平行距離", "平面と曲線/エッジ"},
    {32952, 61299, "平行距離", "平面と点"},
    {32945, 61300, "角度は", "3点"},
    {32946, 61301, "角度は", "二つのサーフェス/フェース/ファセット"},
    {32947, 61302, "角度は", "二つの曲線/エッジ"},
    {32953, 61303, "角度は", "平面とサーフェス/フェース", true},
    {32954, 61304, "角度は", "2平面"},
    {33246, 63048, "", "ファセット情報を取得"},
    {32930, 61305, "", "曲線/エッジ 長さ"},
    {32983, 61307, "領域", "サーフェス/フェース/ポリゴン"},
    {32984, 61306, "領域", "ボディ"},
    {32985, 61308, "", "体積"},
    {32986, 61309, "", "重心"},
    {32988, 61310, "", "慣性モーメント"},
    {33062, 62881, "方向", "点から点"},
    {33065, 62887, "方向", "曲線/エッジ 接線"},
    {33063, 62888, "方向", "サーフェス/フェース/ファセットの法線"},
    {33064, 62891, "方向", "サーフェス/フェース 軸"},
};

} // namespace

namespace
{

// The measuring commands of the command table: one line an id, in id order.
constexpr KxoperENTRY kMeasureOpers[] = {
    {61283, KxMakeOper<KxptMEASURE>},
    {61284, KxMakeOper<KxptDISTmeasure>},
    {61285, KxMakeOperAxis<KxpntORDINATEmeas>, 'X'},
    {61286, KxMakeOperAxis<KxpntORDINATEmeas>, 'Y'},
    {61287, KxMakeOperAxis<KxpntORDINATEmeas>, 'Z'},
    {61288, KxMakeOper<KxcrvedgeCTRpntMEAS>},
    {61289, KxMakeOper<KxsrffaceISOCTRpntMEAS>},
    {61290, KxMakeOper<KxsrffaceCTRpntMEAS>},
    {61291, KxMakeOper<KxclosestPNTmeasure>},
    {61292, KxMakeOper<KxclosestPNTpickMEASURE>},
    {61293, KxMakeOper<KxclosestPNTpickcrvMEASURE>},
    {61294, KxMakeOper<KxsrfPARALdistMEAS>},
    {61295, KxMakeOper<KxcrvsrfPARALdistMEAS>},
    {61296, KxMakeOper<KxcrvPARALdistMEAS>},
    {61297, KxMakeOper<KxsrfplPARALdistMEAS>},
    {61298, KxMakeOper<KxcrvplPARALdistMEAS>},
    {61299, KxMakeOper<KxpntplPARALdistMEAS>},
    {61300, KxMakeOper<KxthreePNTangleMEAS>},
    {61301, KxMakeOper<KxsrfANGLEmeas>},
    {61302, KxMakeOper<KxcrvANGLEmeas>},
    {61303, KxMakeOper<KxplsrfANGLEmeas>},
    {61304, KxMakeOper<KxplANGLEmeas>},
    {61305, KxMakeOper<KxedgeLENmeasure>},
    {61306, KxMakeOper<KxbodyAREAmeasure>},
    {61307, KxMakeOper<KxfaceAREAmeasure>},
    {61308, KxMakeOper<KxvolumeMEASURE>},
    {61309, KxMakeOper<KxcentroidMEASURE>},
    {61310, KxMakeOper<KxmomentXYZorigMEASURE>},
    {62881, KxMakeOper<KxptDIRmeasure>},
    {62887, KxMakeOper<KxedgeDIRmeasure>},
    {62888, KxMakeOper<KxfaceNORMALmeasure>},
    {62891, KxMakeOper<KxfaceAXISmeasure>},
    {62938, KxMakeOper<Kx3pntCTRmeasure>},
    {63048, KxMakeOper<KxfacetMEASURE>},
};

} // namespace

// The span looks into a table with static storage, so it stays valid for the whole run. Each
// operation id used in kMeasureCmds has a row there, and a new menu entry needs one as well.
std::span<const KxoperENTRY> KxMeasureOperEntries()
{
    return kMeasureOpers;
}

// Goes through the menu table only and starts nothing: 32932 gives 61295.
int32_t KxMeasureCommandOfMenu(int32_t menuId)
{
    return KxMenuOpOf(kMeasureCmds, menuId);
}

std::span<const KxmenuCMD> KxMeasureMenuItems()
{
    return kMeasureCmds;
}

// Menu id 33025, for example, leads to operation 61286, which the command table makes as a
// KxpntORDINATEmeas with the letter Y.
bool KxStartMeasureCommand(int32_t menuId)
{
    return KxStartMenuOp(kMeasureCmds, menuId);
}
