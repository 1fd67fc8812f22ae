/*
 * Measures centres and circles from picks and shows them as message lines and temporary graphics.
 * Each constructor sets up a pick method; Execute then reads the picks through Items(0), gets the
 * result from the shared centre computations or the circle fit, and adds points, arrows or an arc
 * to the cosmetic list. In the iso-curve, principal and three-point commands a negative radius
 * stands for no result. The three-point command also tests its picks in the done callback
 * AcceptCircle and fits the circle again when it executes.
 */
#include "inspection/KxcentreMEASURE.h"

#include "display/KxcosmeticGRAPHIC.h"
#include "display/KxdispITEMS.h"
#include "foundation/KxgeomPRIM.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxvecMATH.h"
#include "interaction/KxcreatePNT.h"
#include "interaction/KxpickGEOM.h"
#include "interaction/KxpickMETHODS.h"
#include "interaction/KxpickPOINT.h"
#include "interaction/KxplaneMETHOD.h"
#include "model/KxdbTYPES.h"
#include "model/KxdispSTATE.h"
#include "resources/KxstringTABLE.h"

#include <array>
#include <cmath>
#include <string>

namespace
{

constexpr int32_t kIdCrvCentreMeas = 61288;
constexpr int32_t kIdIsoCentreMeas = 61289;
constexpr int32_t kIdPrincipalMeas = 61290;
constexpr int32_t kId3PtCircle = 62938;
constexpr int32_t kStrMeasCrvCentre = 62428;
constexpr int32_t kStrMeasIsoCentre = 62429;
constexpr int32_t kStrMeasPrincipal = 62430;
constexpr int32_t kStrDefineCircle = 62934;
constexpr int32_t kStrArcCentreIs = 62660;
constexpr int32_t kStrCurvCentreIs = 62661;
constexpr int32_t kStrIsoArcCentreIs = 62662;
constexpr int32_t kStrIsoCurvCentreIs = 62663;
constexpr int32_t kStrDirsShown = 62664;
constexpr int32_t kStrOneDirShown = 62665;
constexpr int32_t kStrUmbilicPoint = 62666;
constexpr int32_t kStrCollinear = 62936;
constexpr int32_t kStrCircleIs = 62937;

KxpickSHOWptMETHOD* CentrePick(int32_t prompt, bool curves)
{
    // The selection types below form a list ended by 0, so the 0 has to stay last when a type is
    // added.
    auto* pick = new KxpickSHOWptMETHOD(1, KxLoadString(prompt), 2);
    if (curves)
        pick->selTypes = {KxdbTypeCurve, KxdbTypeEdge, 0};
    else
        pick->selTypes = {KxdbTypeSurface, KxdbTypeFace, 0};
    return pick;
}

// The point of the last pick of argument 0.
bool LastPickPoint(const Kxoper& op, double* P)
{
    const auto items = op.Items(0);
    // The kind has to be tested before the cast below, which checks nothing itself. On false P is
    // left untouched, so callers must not read it.
    if (items.empty() || items.back()->kind != KxargITEM::kPickPoint)
        return false;
    const double* p = static_cast<const KxpickENTpt&>(*items.back()).point;
    P[0] = p[0];
    P[1] = p[1];
    P[2] = p[2];
    return true;
}

void MarkCentre(const double* P, const double* C)
{
    KxAddCosmeticArrow(P, C);
    KxAppendCosmetic(new KxcosmeticPOINT(C));
}

} // namespace

KxcrvedgeCTRpntMEAS::KxcrvedgeCTRpntMEAS() : Kxoper(kIdCrvCentreMeas, 1)
{
    isTransient = true;
    AddMethod(CentrePick(kStrMeasCrvCentre, true));
}

bool KxcrvedgeCTRpntMEAS::ShowCentre(Kxoper& op, KxcentreREC& out)
{
    if (!KxcrCRVEDGEctrPNT::ComputeCentre(op, out))
        return false;
    // The message needs only the computed centre, while the arrow and the point also need a picked
    // point. Without one the line is still written, nothing is marked and the result is still
    // true.
    KxGetMsgStream()
        .PutText(KxLoadString(out.arc ? kStrArcCentreIs : kStrCurvCentreIs))
        .PutText(u" ")
        .PutPt(out.centre)
        .EndLine();
    double P[3];
    if (LastPickPoint(op, P))
        MarkCentre(P, out.centre);
    KxGetDispState().flags |= kDispRedraw;
    return true;
}

bool KxcrvedgeCTRpntMEAS::Execute()
{
    KxcentreREC c;
    ShowCentre(*this, c);
    return false;
}

KxsrffaceISOCTRpntMEAS::KxsrffaceISOCTRpntMEAS() : Kxoper(kIdIsoCentreMeas, 1)
{
    isTransient = true;
    AddMethod(CentrePick(kStrMeasIsoCentre, false));
}

bool KxsrffaceISOCTRpntMEAS::Execute()
{
    KxisoCENTRES r;
    double P[3];
    // One missing centre is no failure. With radii -1 and 5 the loop reports only the second
    // centre; with -1 and -1 the command stops without a message.
    if (!KxIsoCrvCentres(*this, r) || (r.iso[0].radius < 0 && r.iso[1].radius < 0) ||
        !LastPickPoint(*this, P))
        return false;
    for (int i = 0; i < 2; ++i) {
        const KxcentreREC& c = r.iso[i];
        if (c.radius < 0)
            continue;
        KxGetMsgStream()
            .PutText(KxInsertArg(KxLoadString(c.arc ? kStrIsoArcCentreIs : kStrIsoCurvCentreIs),
                                 i == 0 ? u"u" : u"v"))
            .PutText(u" ")
            .PutPt(c.centre)
            .EndLine();
        MarkCentre(P, c.centre);
    }
    KxGetDispState().flags |= kDispRedraw;
    return false;
}

KxsrffaceCTRpntMEAS::KxsrffaceCTRpntMEAS() : Kxoper(kIdPrincipalMeas, 1)
{
    isTransient = true;
    AddMethod(CentrePick(kStrMeasPrincipal, false));
}

bool KxsrffaceCTRpntMEAS::Execute()
{
    KxprincipalREC r;
    double P[3];
    if (!KxPrincipalCentres(*this, r) || (r.radius[0] < 0 && r.radius[1] < 0) || !LastPickPoint(*this, P))
        return false;
    for (int i = 0; i < 2; ++i) {
        if (r.radius[i] < 0)
            continue;
        KxAppendCosmetic(new KxcosmeticPOINT(r.centre[i]));
        // At an umbilic point the normal curvature is the same in every direction, so there are no
        // two distinct principal directions to draw; the centres are still marked.
        if (!r.umbilic)
            KxAddCosmeticArrowMark(P, r.dir[i], false);
    }
    // Two negative radii have already returned above, so this means exactly one centre. The
    // umbilic text takes precedence over it.
    const bool one = r.radius[0] < 0 || r.radius[1] < 0;
    KxGetMsgStream()
        .PutText(KxLoadString(r.umbilic ? kStrUmbilicPoint
                              : one     ? kStrOneDirShown
                                        : kStrDirsShown))
        .EndLine();
    KxGetDispState().flags |= kDispRedraw;
    return false;
}

Kx3pntCTRmeasure::Kx3pntCTRmeasure() : Kx3pntCTRmeasure(kId3PtCircle, 1)
{
    isTransient = true;
}

// The method added here becomes argument 0, which Circle and ComputeCircle read, so a derived
// command has to add its own methods after it. Setting isTransient is left to the constructor that
// delegates here.
Kx3pntCTRmeasure::Kx3pntCTRmeasure(int32_t id, int methodCount) : Kxoper(id, methodCount)
{
    auto* pick = new KxpickALL1DptsMETHOD(3, KxLoadString(kStrDefineCircle), true);
    pick->done = [](Kxoper& op) { return AcceptCircle(op); };
    AddMethod(pick);
}

Kx3pntCTRmeasure::~Kx3pntCTRmeasure()
{
    KxRemoveVertexMarks(false);
}

// Writes centre, normal, radius and startIndex only once a circle has been found, so a failed call
// leaves the fields as they were. The axes and angles go to the caller, which needs them to draw
// the arc.
bool Kx3pntCTRmeasure::Circle(double* xAxis, double* yAxis, double& start, double& end)
{
    const auto items = Items(0);
    if (items.size() < 3)
        return false;
    double P[3][3];
    for (int j = 0; j < 3; ++j) {
        const KxargITEM& it = *items[static_cast<size_t>(j)];
        if (it.kind != KxargITEM::kPickPoint)
            return false;
        const double* p = static_cast<const KxpickENTpt&>(it).point;
        P[j][0] = p[0];
        P[j][1] = p[1];
        P[j][2] = p[2];
    }
    double c[3], n[3], r = 0.0;
    int middle = 0;
    if (!KxArcThrough3Pts(P[0], P[1], P[2], c, n, &r, &middle, &start, &end, xAxis, yAxis))
        return false;
    // The pick the shortest covering arc starts at: the one at the start angle.
    int best = 0;
    double bestGap = 10.0;
    for (int j = 0; j < 3; ++j) {
        double v[3];
        KxSubVectors(v, P[j], c, 3);
        const double a = std::atan2(KxDotProduct(v, yAxis, 3), KxDotProduct(v, xAxis, 3));
        // The remainder folds the difference into -pi to pi, so angles on either side of the cut
        // compare as neighbours: 3.13 against -3.13 differs by 6.26, which becomes a gap of about
        // 0.02. No gap exceeds pi, so the initial 10.0 always gives way to the first pick.
        const double gap = std::fabs(std::remainder(a - start, 2 * 3.14159265358979323846));
        if (gap < bestGap) {
            bestGap = gap;
            best = j;
        }
    }
    for (int k = 0; k < 3; ++k) {
        centre[k] = c[k];
        normal[k] = n[k];
    }
    radius = r;
    startIndex = best;
    return true;
}

bool Kx3pntCTRmeasure::AcceptCircle(Kxoper& op)
{
    auto& self = static_cast<Kx3pntCTRmeasure&>(op);
    if (op.Items(0).size() <= 2)
        return true;
    double x[3], y[3], a0 = 0, a1 = 0;
    if (self.Circle(x, y, a0, a1))
        return true;
    // Circle leaves the fields alone on failure, so the radius of an earlier fit would survive; -1
    // keeps Execute from reporting it.
    self.radius = -1.0;
    // The method starts again with no points.
    while (!op.Items(op.curMethod).empty())
        op.RemoveLastItem();
    KxGetMsgStream().PutErrorTag().PutText(KxLoadString(kStrCollinear)).EndLine();
    return false;
}

void Kx3pntCTRmeasure::ComputeCircle()
{
    double x[3], y[3], a0 = 0, a1 = 0;
    if (Items(0).size() <= 2 || !Circle(x, y, a0, a1))
        return;
    KxAppendCosmetic(new KxcosmeticPOINT(centre));
    KxAppendCosmetic(new KxcosmeticARC(centre, x, y, radius, a0, a1));
    const double* P = static_cast<const KxpickENTpt&>(*Items(0)[static_cast<size_t>(startIndex)]).point;
    // The arrow is the last graphic appended, so its index is the count less one, and it has to be
    // read before another graphic is added. When the call gives 0, arrowIndex keeps its value.
    if (KxAddCosmeticArrow(P, centre) != 0)
        arrowIndex = KxGetDispItems().cosmetics->Count() - 1;
    KxGetDispState().flags |= kDispRedraw;
}

bool Kx3pntCTRmeasure::Execute()
{
    ComputeCircle();
    if (radius < 0)
        return false;
    KxmsgSTREAM& ms = KxGetMsgStream();
    const std::u16string r(ms.FormatReal(radius, 1));
    const std::u16string at(ms.FormatPt(centre));
    ms.PutText(KxInsertArgs(KxLoadString(kStrCircleIs), at, r)).EndLine();
    return false;
}
