/*
 * Makes radius, angle and length dimensions from picked curves, edges, surfaces, faces and points.
 * For radii and angles the measuring is done before Execute, in callbacks of the pick or screen
 * prompt, and the result is kept in the command object; arrows show it, and Execute builds from it
 * without measuring again. A negative radius, or valid being false, means that nothing usable is
 * kept. Arrows are remembered by their index in the shared cosmetic list, so old ones are removed
 * before new ones are added. The length command keeps no result: its filter admits only straight
 * curves, and Execute reads the end points.
 */
#include "inspection/KxdimCRVCMDS.h"

#include <algorithm>

#include "display/KxcosmeticGRAPHIC.h"
#include "display/KxdispITEMS.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "inspection/KxdimCMDS.h"
#include "inspection/KxdimREGEN.h"
#include "interaction/KxmeasSHOW.h"
#include "interaction/KxpickGEOM.h"
#include "interaction/KxpickMETHODS.h"
#include "interaction/KxpickPOINT.h"
#include "model/KxdbBREP.h"
#include "model/KxdbCOMPOSITE.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdispSTATE.h"
#include "model/KxdrawPATH.h"
#include "resources/KxstringTABLE.h"

namespace
{

// The kId values must agree with the command tables in KxdimCMDS.cpp, where 61323 is paired with
// KxcrvCTRdim and so on. The kStr values are string table ids for prompts and error lines.
constexpr int32_t kIdCrvRadius = 61323;
constexpr int32_t kIdIsoRadius = 61324;
constexpr int32_t kIdCrvAngle = 61325;
constexpr int32_t kIdCrvLength = 61326;
constexpr int32_t kId3PtRadius = 62935;
constexpr int32_t kStrScreen = 62400;
constexpr int32_t kStrRadiusPick = 62406;
constexpr int32_t kStrIsoPick = 62407;
constexpr int32_t kStrFirstScreen = 62408;
constexpr int32_t kStrSecondScreen = 62409;
constexpr int32_t kStrAnglePick = 62410;
constexpr int32_t kStrAngleScreen = 62411;
constexpr int32_t kStrLengthPick = 62412;
constexpr int32_t kStrNoCrvRadius = 62641;
constexpr int32_t kStrNoIsoRadius = 62642;
constexpr int32_t kStrNoAngle = 62644;
constexpr int32_t kStrBadAngle = 62645;
constexpr int32_t kStrNotStraight = 62646;

void AskRedraw()
{
    KxGetDispState().flags |= kDispRedraw;
}

void ErrorLine(int32_t id)
{
    KxGetMsgStream().PutErrorTag().PutText(KxLoadString(id)).EndLine();
}

KxpickSHOWptMETHOD* ShowPick(int32_t required, int32_t prompt, bool curves)
{
    auto* pick = new KxpickSHOWptMETHOD(required, KxLoadString(prompt), 2);
    if (curves)
        pick->selTypes = {KxdbTypeCurve, KxdbTypeEdge, 0};
    else
        pick->selTypes = {KxdbTypeSurface, KxdbTypeFace, 0};
    return pick;
}

KxpickSCRNmethod* ScreenMethod(int32_t prompt, KxpickSCRNmethod::Callback screen = {})
{
    // Prompt 0 leaves the text empty. The iso-curve command uses this because its wording depends
    // on how many radii the pick yields, and it fills the text in later.
    return new KxpickSCRNmethod(1, prompt ? KxLoadString(prompt) : std::u16string(), std::move(screen));
}

// The model point of the last point pick of argument 0.
const double* LastPickPoint(const Kxoper& op)
{
    const auto items = op.Items(0);
    // Only a point pick carries a point, so the kind is tested before the cast. The pointer
    // returned looks into the item itself and is good only while that item lives.
    if (items.empty() || items.back()->kind != KxargITEM::kPickPoint)
        return nullptr;
    return static_cast<const KxpickENTpt&>(*items.back()).point;
}

// Gives back every item of the current argument: its picks must be made again.
void ReleaseCurrentItems(Kxoper& op)
{
    // The done callbacks call this when a measurement fails, while the pick is still the current
    // argument. The loop ends because each call takes one item off that same argument.
    while (!op.Items(op.curMethod).empty())
        op.RemoveLastItem();
}

// Takes graphic index out of the cosmetic graphics when it is there; index becomes -1.
void RemoveCosmetic(int32_t& index)
{
    const std::unique_ptr<KxcosmeticARRAY>& list = KxGetDispItems().cosmetics;
    // The list is shared and may have been emptied or shortened meanwhile; an index beyond its end
    // is just forgotten. As index is reset through the reference, a second call does nothing.
    if (index >= 0 && list && index < list->Count()) {
        list->RemoveAt(index);
        AskRedraw();
    }
    index = -1;
}

// An arrow at P pointing along the line from the centre C; its index, or -1 when none was drawn.
int32_t ShowArrow(const double* P, const double* C)
{
    if (!P || KxAddCosmeticArrow(P, C) == 0)
        return -1;
    AskRedraw();
    // The new arrow is the last in the list, so its index must be read before anything else is
    // appended.
    return KxGetDispItems().cosmetics->Count() - 1;
}

// The curve of a picked curve, edge or composite curve (joined), or null.
KxrPTR<KxgeomBSPLcrv> PickedCurve(const KxdbENTITY* e)
{
    // A null entity passes through all the casts as null and ends in the empty result, so callers
    // can hand over what ItemEntity returns without a test. Joined and existing curves both come
    // back in a counted pointer, and the caller releases neither by hand.
    if (auto* comp = dynamic_cast<const KxdbCOMPOSITE*>(e))
        return comp->JoinToBspl();
    if (auto* c = dynamic_cast<const KxdbTOPbsplCRV*>(e))
        return KxrPTR<KxgeomBSPLcrv>(c->Crv());
    if (auto* c2 = dynamic_cast<const KxdbBSPLcrv*>(e))
        return KxrPTR<KxgeomBSPLcrv>(c2->Crv());
    if (auto* edge = dynamic_cast<const KxdbEDGE*>(e))
        return KxrPTR<KxgeomBSPLcrv>(edge->Crv());
    return {};
}

const KxdbENTITY* ItemEntity(const KxargITEM& item)
{
    // The kind guards the cast: only these two kinds are treated as items that hold an entity.
    if (item.kind != KxargITEM::kEntity && item.kind != KxargITEM::kPickPoint)
        return nullptr;
    return static_cast<const KxentARGitem&>(item).Entity();
}

} // namespace

// ---------------------------------------------------------------------------
// Creation

KxdbRADIUSdimension* KxCreateRadiusDim(double radius, bool arc, const double* C, const double* axis,
                                       const double* P, const KxscreenRAY& ray, double textSize)
{
    const KxgeomBOX before = KxDimViewBox(false);
    KxdbRADIUSdimension* dim = KxMakeRadiusDim(radius, arc, C, axis, P, ray, nullptr, textSize);
    // KxFinishNewDim does not run in this case, so the redraw it would have requested is requested
    // here.
    if (!dim) {
        AskRedraw();
        return nullptr;
    }
    double placement[3][3];
    KxDimPlacement(ray, placement);
    KxFinishNewDim(*dim, before, &radius,
                   std::make_unique<KxradGENinfo>(uint8_t(arc ? 1 : 0), C, axis, P, placement));
    return dim;
}

KxdbANGULARdimension* KxCreateAngleDim(const double* V, const double* d, bool separateEnds, const double* Q,
                                       const KxscreenRAY& ray, double textSize)
{
    KxdbMODEL* model = KxGetModelHolder().model;
    if (!model)
        return nullptr;
    const KxgeomBOX before = KxDimViewBox(false);
    // d and Q each hold two triples: the first side and its curve point at 0 to 2, the second side
    // and its point at 3 to 5. The generation record gets the same arrays undivided.
    KxrPTR<KxdbANGULARdimension> dim =
        KxBuildAngleDim(model, V, d, d + 3, separateEnds, Q, Q + 3, ray, KxActiveLcs(), textSize, true);
    if (!dim) {
        AskRedraw();
        return nullptr;
    }
    double placement[3][3];
    KxDimPlacement(ray, placement);
    KxFinishNewDim(*dim, before, nullptr,
                   std::make_unique<KxangGENinfo>(V, d, uint8_t(separateEnds ? 1 : 0), Q, placement));
    return dim.get();
}

// ---------------------------------------------------------------------------
// Radius of a curve or edge

KxcrvCTRdim::KxcrvCTRdim() : Kxoper(kIdCrvRadius, 2)
{
    KxpickSHOWptMETHOD* pick = ShowPick(1, kStrRadiusPick, true);
    // The callbacks are static and receive the operation as a plain Kxoper, which is why they cast
    // it back to this class.
    pick->done = &KxcrvCTRdim::CentreDoneP;
    AddMethod(pick);
    AddMethod(ScreenMethod(kStrScreen, &KxcrvCTRdim::ScreenBegin));
}

KxcrvCTRdim::~KxcrvCTRdim()
{
    RemoveCosmetic(arrowIndex);
}

// Measures as soon as the pick is complete, so an unsuitable curve is refused before a screen
// position is asked for. On failure the radius becomes -1, which makes Execute refuse too, and the
// pick is given back for another try. A radius of 0 is accepted.
bool KxcrvCTRdim::CentreDoneP(Kxoper& op)
{
    auto& self = static_cast<KxcrvCTRdim&>(op);
    self.centre = KxcentreREC{};
    if (KxcrCRVEDGEctrPNT::ComputeCentre(op, self.centre) && self.centre.radius >= 0)
        return true;
    self.centre.radius = -1.0;
    ReleaseCurrentItems(op);
    ErrorLine(kStrNoCrvRadius);
    return false;
}

void KxcrvCTRdim::ScreenBegin(Kxoper& op)
{
    auto& self = static_cast<KxcrvCTRdim&>(op);
    // Shown once, also when the prompt comes back after another command ran on top.
    RemoveCosmetic(self.arrowIndex);
    self.arrowIndex = ShowArrow(LastPickPoint(op), self.centre.centre);
    AskRedraw();
}

bool KxcrvCTRdim::Execute()
{
    const double* P = LastPickPoint(*this);
    KxscreenRAY ray;
    if (centre.radius < 0 || !P || !KxDimScreenArg(*this, 1, ray))
        return false;
    // The result is not tested: the centre is marked even when no dimension could be made.
    KxCreateRadiusDim(centre.radius, centre.arc, centre.centre, centre.axis, P, ray, -1);
    KxAppendCosmetic(new KxcosmeticPOINT(centre.centre)); // counted: the cosmetic list holds it
    AskRedraw();
    return false;
}

// ---------------------------------------------------------------------------
// Radius of the circle through three points

Kx3ptCTRdim::Kx3ptCTRdim() : Kx3pntCTRmeasure(kId3PtRadius, 2)
{
    AddMethod(ScreenMethod(kStrScreen, [](Kxoper& op) {
        auto& self = static_cast<Kx3ptCTRdim&>(op);
        // ComputeCircle runs only while no arrow is kept, so a prompt that comes back does not
        // compute the circle again.
        if (self.arrowIndex < 0)
            self.ComputeCircle();
    }));
}

Kx3ptCTRdim::~Kx3ptCTRdim()
{
    RemoveCosmetic(arrowIndex);
}

bool Kx3ptCTRdim::Execute()
{
    const auto items = Items(0);
    KxscreenRAY ray;
    // startIndex chooses which pick supplies the point for the dimension. Its range and the kind
    // of the item are both checked before the item is indexed and cast.
    if (radius < 0 || startIndex < 0 || size_t(startIndex) >= items.size() ||
        items[size_t(startIndex)]->kind != KxargITEM::kPickPoint || !KxDimScreenArg(*this, 1, ray))
        return false;
    const double* P = static_cast<const KxpickENTpt&>(*items[size_t(startIndex)]).point;
    // The circle is never marked as an arc here, as it comes from three points and not from a
    // curve with ends.
    KxCreateRadiusDim(radius, false, centre, normal, P, ray, -1);
    KxAppendCosmetic(new KxcosmeticPOINT(centre)); // counted: the cosmetic list holds it
    AskRedraw();
    return false;
}

// ---------------------------------------------------------------------------
// Angle of two curves or edges

KxcrvANGLEdim::KxcrvANGLEdim() : Kxoper(kIdCrvAngle, 2)
{
    KxpickSHOWptMETHOD* pick = ShowPick(2, kStrAnglePick, true);
    // The check hangs on each single pick, not on the completed pair, so a second curve that gives
    // no angle is refused while the first one stays.
    pick->pointAccept = &KxcrvANGLEdim::PointAcceptP;
    AddMethod(pick);
    AddMethod(ScreenMethod(kStrAngleScreen, &KxcrvANGLEdim::ScreenBegin));
}

KxcrvANGLEdim::~KxcrvANGLEdim()
{
    RemoveCosmetic(arrowIndex[1]);
    RemoveCosmetic(arrowIndex[0]);
}

bool KxcrvANGLEdim::PointAcceptP(KxargITEM& item, Kxoper& op)
{
    auto& self = static_cast<KxcrvANGLEdim&>(op);
    // Cleared first, so that a result from an earlier pair cannot survive a refused pick.
    self.valid = false;
    // The first pick has nothing to be measured against and is accepted as it is.
    if (op.Items(0).empty())
        return true;
    if (item.kind != KxargITEM::kPickPoint)
        return false;
    KxpickGEOM a, b;
    // The first curve is read from the operation, the second from the candidate item, which is not
    // yet among the items of argument 0.
    if (!KxItemPickGeometry(op, 0, 0, a) || !KxPickGeometry(static_cast<KxpickENTpt&>(item), b))
        return false;
    double V[3] = {0, 0, 0}, T[6] = {0, 0, 0, 0, 0, 0}, Q[6];
    // Q starts out as the two picked points, the first at 0 to 2 and the second at 3 to 5, in the
    // same layout as the directions in T.
    std::copy_n(a.item->point, 3, Q);
    std::copy_n(b.item->point, 3, Q + 3);
    bool commonEnd = true;
    // Only 1 lets the pick through. The outcome is reported whatever it is, but just -1 adds the
    // error line about a missing angle; other codes are refused without it.
    const int r = KxPickAngleTangents(a, b, V, T, commonEnd, Q);
    KxReportCrvAngle(r, T, commonEnd);
    if (r == -1)
        ErrorLine(kStrNoAngle);
    if (r != 1)
        return false;
    std::copy_n(V, 3, self.vertex);
    std::copy_n(T, 6, self.sides);
    std::copy_n(Q, 6, self.curvePoints);
    self.separateEnds = !commonEnd;
    self.valid = true;
    return true;
}

void KxcrvANGLEdim::ScreenBegin(Kxoper& op)
{
    auto& self = static_cast<KxcrvANGLEdim&>(op);
    if (!self.valid)
        return;
    // The higher index goes first: taking out the lower one first would shift the other arrow and
    // leave its index wrong.
    RemoveCosmetic(self.arrowIndex[1]);
    RemoveCosmetic(self.arrowIndex[0]);
    KxShowAngleArrows(1, self.vertex, self.sides, !self.separateEnds, self.curvePoints);
    // The two arrows are the last entries of the list. If it held 3 graphics before, it now counts
    // 5 and the arrows are 3 and 4.
    const int32_t n = KxGetDispItems().cosmetics->Count();
    self.arrowIndex[0] = n - 2;
    self.arrowIndex[1] = n - 1;
}

bool KxcrvANGLEdim::Execute()
{
    // Reached without an accepted pair, the command says so and makes nothing.
    if (!valid) {
        ErrorLine(kStrBadAngle);
        return false;
    }
    KxscreenRAY ray;
    if (!KxDimScreenArg(*this, 1, ray))
        return false;
    KxCreateAngleDim(vertex, sides, separateEnds, curvePoints, ray, -1);
    return false;
}

// ---------------------------------------------------------------------------
// Radii of the iso-curves of a surface or face

KxsrfISOCTRdim::KxsrfISOCTRdim() : Kxoper(kIdIsoRadius, 2)
{
    KxpickSHOWptMETHOD* pick = ShowPick(1, kStrIsoPick, false);
    pick->done = &KxsrfISOCTRdim::CentresDoneP;
    AddMethod(pick);
    AddMethod(ScreenMethod(0, &KxsrfISOCTRdim::ScreenBegin));
}

KxsrfISOCTRdim::~KxsrfISOCTRdim()
{
    RemoveCosmetic(arrowIndex);
}

// One usable radius is enough; the pick is refused only when both iso-curves lack one. The two
// radii are then set to -1, so BuildOne would refuse them as well.
bool KxsrfISOCTRdim::CentresDoneP(Kxoper& op)
{
    auto& self = static_cast<KxsrfISOCTRdim&>(op);
    self.iso = KxisoCENTRES{};
    if (!KxIsoCrvCentres(op, self.iso) || (self.iso.iso[0].radius < 0 && self.iso.iso[1].radius < 0)) {
        self.iso.iso[0].radius = self.iso.iso[1].radius = -1.0;
        ReleaseCurrentItems(op);
        ErrorLine(kStrNoIsoRadius);
        return false;
    }
    const bool both = self.iso.iso[0].radius >= 0 && self.iso.iso[1].radius >= 0;
    // Method 1 is the screen position added in the constructor with an empty prompt. With two
    // radii it asks for the first of two positions, otherwise for the only one.
    op.methods[1]->prompt = KxLoadString(both ? kStrFirstScreen : kStrScreen);
    return true;
}

void KxsrfISOCTRdim::ScreenBegin(Kxoper& op)
{
    auto& self = static_cast<KxsrfISOCTRdim&>(op);
    // The iso-curve to be dimensioned first: 0 when it has a radius, otherwise 1.
    const int i = self.iso.iso[0].radius < 0 ? 1 : 0;
    RemoveCosmetic(self.arrowIndex);
    self.arrowIndex = ShowArrow(LastPickPoint(op), self.iso.iso[i].centre);
    AskRedraw();
    const bool both = self.iso.iso[0].radius >= 0 && self.iso.iso[1].radius >= 0;
    // A second position is needed only for two radii. The count test keeps the extra argument from
    // being added again when this prompt comes back: after the first time there are 3 methods.
    if (both && op.MethodCount() == 2)
        op.AddMethod(ScreenMethod(kStrSecondScreen, &KxsrfISOCTRdim::SecondScreenBegin));
}

// Builds the first dimension as soon as its position is known, before the second position is
// given, and then moves the arrow to the other centre.
void KxsrfISOCTRdim::SecondScreenBegin(Kxoper& op)
{
    auto& self = static_cast<KxsrfISOCTRdim&>(op);
    RemoveCosmetic(self.arrowIndex);
    // The first dimension once: the prompt may come back after another command ran on top.
    if (!self.firstBuilt) {
        self.BuildOne(1, 0);
        // Set whatever BuildOne returned, so a first dimension that failed is not tried again.
        self.firstBuilt = true;
    }
    self.arrowIndex = ShowArrow(LastPickPoint(op), self.iso.iso[1].centre);
    AskRedraw();
}

// arg is the argument that holds the screen position and i the iso-curve. Both dimensions start
// from the same picked point and differ in centre, axis and radius. The centre is marked even if
// the dimension was not made.
bool KxsrfISOCTRdim::BuildOne(int arg, int i)
{
    const double* P = LastPickPoint(*this);
    KxscreenRAY ray;
    const KxcentreREC& c = iso.iso[i];
    if (c.radius < 0 || !P || !KxDimScreenArg(*this, arg, ray))
        return false;
    const bool made = KxCreateRadiusDim(c.radius, c.arc, c.centre, c.axis, P, ray, -1) != nullptr;
    KxAppendCosmetic(new KxcosmeticPOINT(c.centre)); // counted: the cosmetic list holds it
    AskRedraw();
    return made;
}

bool KxsrfISOCTRdim::Execute()
{
    // With two radii the first dimension was already built in SecondScreenBegin, so only iso-curve
    // 1 with the position in argument 2 is left. With one radius, argument 1 serves whichever
    // curve has it.
    if (iso.iso[0].radius >= 0 && iso.iso[1].radius >= 0)
        return BuildOne(2, 1);
    BuildOne(1, iso.iso[0].radius >= 0 ? 0 : 1);
    return false;
}

// ---------------------------------------------------------------------------
// Length of a straight curve or edge

bool KxStraightCrvFilterP(KxargITEM& item, const KxdrawPATH*, Kxoper&)
{
    if (!KxPickVertexAllowedP(item))
        return false;
    const KxrPTR<KxgeomBSPLcrv> c = PickedCurve(ItemEntity(item));
    double v[3];
    int code = 0;
    // An item without a curve, or one whose shape cannot be classified, is refused without a
    // message; the error line is kept for curves found not to be straight.
    if (!c || !c->PlanarityType(v, code, KxGetTolerances().AngleTolerance))
        return false;
    // The only code let through as straight, judged within the angle tolerance.
    if (code == 4)
        return true;
    ErrorLine(kStrNotStraight);
    return false;
}

KxcrvLENGTHdim::KxcrvLENGTHdim() : Kxoper(kIdCrvLength, 2)
{
    auto* pick = new KxpickMETHOD(1, KxLoadString(kStrLengthPick));
    pick->selTypes = {KxdbTypeCurve, KxdbTypeEdge, 0};
    // Filtering during the pick is what lets Execute take the distance between the end points as
    // the length; for a bent curve that would be too short.
    pick->filter = &KxStraightCrvFilterP;
    AddMethod(pick);
    AddMethod(ScreenMethod(kStrScreen));
}

bool KxcrvLENGTHdim::Execute()
{
    const auto items = Items(0);
    KxscreenRAY ray;
    if (items.empty() || !KxDimScreenArg(*this, 1, ray))
        return false;
    const KxrPTR<KxgeomBSPLcrv> c = PickedCurve(ItemEntity(*items.front()));
    if (!c)
        return false;
    double A[3] = {0, 0, 0}, B[3] = {0, 0, 0};
    c->StartPt(A);
    c->EndPt(B);
    // The end points are in the curve's own coordinates. The transform of the pick path takes them
    // to the model, and both must be moved before measuring; without a transform they are used as
    // they are.
    if (const std::unique_ptr<KxviewMATRIX> xf = KxPathXform(KxItemPath(*this, 0, 0))) {
        xf->XformPt(A);
        xf->XformPt(B);
    }
    // The length comes from the two points: ends at (0, 0, 0) and (0, 30, 40) give 50.
    if (!KxCreate2ptDim(A, B, ray, -1))
        AskRedraw();
    return false;
}

// ---------------------------------------------------------------------------
