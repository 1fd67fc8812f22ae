/*
 * Measures a direction from picks and reports it in three ways: a text line with the vector, a
 * line with its angles, and an arrow in the view. A command first resolves its picks to a point
 * and a direction, then writes the direction line, calls KxReportDirAngles and adds the arrow, so
 * a failed pick leaves no arrow behind. The commands share the message stream and the display
 * state, and their Execute returns false whether or not something was measured.
 */
#include "inspection/KxdirMEASURE.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "display/KxcosmeticGRAPHIC.h"
#include "foundation/KxmodelLINK.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "foundation/KxviewMATRIX.h"
#include "geometry/KxanalySRF.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "inspection/KxmeasureCMDS.h"
#include "interaction/KxpickGEOM.h"
#include "interaction/KxpickMETHODS.h"
#include "model/KxdbBREP.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbLCS.h"
#include "model/KxdbTYPES.h"
#include "model/KxdispSTATE.h"
#include "model/KxdrawPATH.h"
#include "resources/KxstringTABLE.h"

namespace
{

constexpr int32_t kSelFacet = 31;

void ErrorLine(int32_t id)
{
    KxGetMsgStream().PutErrorTag().PutText(KxLoadString(id)).EndLine();
}

// A text of the string table, a blank and a direction in the active coordinate system.
void DirectionLine(const std::u16string& text, const double* v, bool withUnit)
{
    KxGetMsgStream().PutText(text).PutText(u" ").PutDirLcs(v, withUnit).EndLine();
}

// The kind is tested before the cast because only these two kinds are treated as entity items;
// others are shown as a question mark.
std::u16string Label(const KxargITEM& item)
{
    if (item.kind != KxargITEM::kEntity && item.kind != KxargITEM::kPickPoint)
        return u"?";
    return std::u16string(KxGetMsgStream().EntityLabel(static_cast<const KxentARGitem&>(item).Entity()));
}

// A point pick on a surface whose surface is recognised as a plane.
bool PlaneSurfaceP(const KxgeomBSPLsrf* srf)
{
    if (!srf)
        return false;
    // The recognised form may be null, so it is tested before its kind is read.
    const KxrPTR<KxanalySRF> form = srf->GetAnalySrf(KxGetTolerances(), 0);
    return form && form->kind == KxanalySRF::KIND_PLANE;
}

void AskRedraw()
{
    // Sets one bit and keeps the other flags; nothing is drawn here.
    KxGetDispState().flags |= kDispRedraw;
}

} // namespace

// D must have unit length, since each component is used as a cosine. The caller's vector is not
// changed; the conversion to the active coordinate system works on a copy.
void KxReportDirAngles(const double* D, double* angles)
{
    double v[3] = {D[0], D[1], D[2]};
    const KxdbLCS* lcs = KxActiveLcs();
    KxdbLCS::ModelToLocalVec(lcs, v);
    double a[3];
    // Gives the angle between the direction and the plane square to axis k, from 0 to 90 with the
    // sign dropped. (0, 0.6, 0.8) gives about 0, 36.87 and 53.13. The limit of 1 keeps a component
    // that rounding has pushed slightly above it from making acos return NaN.
    for (int k = 0; k < 3; ++k)
        a[k] = 90.0 - std::acos(std::min(std::fabs(v[k]), 1.0)) * 180.0 / std::numbers::pi;
    if (angles)
        std::copy_n(a, 3, angles);
    std::u16string name;
    // The name stays empty unless a coordinate system is active and the link supplies the
    // function, which may be unset.
    const KxmodelLINK& link = KxGetModelLink();
    if (lcs && link.activeLcsName)
        name = link.activeLcsName();
    KxmsgSTREAM& ms = KxGetMsgStream();
    const std::u16string three(ms.FormatPtText(a, false, name));
    ms.PutText(KxInsertArg(KxLoadString(62882), three)).EndLine();
}

// ---------------------------------------------------------------------------------------
// From point to point

KxptDIRmeasure::KxptDIRmeasure() : Kxoper(62881, 1)
{
    isTransient = true;
    // One method collects both points, so they are items 0 and 1 of argument 0.
    AddMethod(new KxpickALLptVTXmethod(2, KxLoadString(62884), false));
}

KxptDIRmeasure::~KxptDIRmeasure()
{
    KxDropVertexMarks();
}

// Writes the report but draws nothing; the arrow is left to Execute. The outputs are to be used
// only when it returns true.
bool KxptDIRmeasure::ReportDirection(double* P1, double* P2, double* D)
{
    const auto items = Items(0);
    if (items.size() < 2 || !KxItemModelPoint(*this, 0, 0, P1) || !KxItemModelPoint(*this, 0, 1, P2))
        return false;
    double V[3];
    KxSubVectors(V, P2, P1, 3);
    // Two equal points have no direction, so the command ends with an error line before any
    // report.
    if (KxNormalize(D, V, 3) != 0) {
        ErrorLine(62604);
        return false;
    }
    std::u16string text = KxInsertArg(KxLoadString(62883), Label(*items[0]));
    // The second label is put in by hand at the first %2; a text without that mark is written
    // without the second label.
    if (const size_t at = text.find(u"%2"); at != std::u16string::npos)
        text.replace(at, 2, Label(*items[1]));
    // The line shows the full vector between the points, while the angles need the unit one: from
    // (0,0,0) to (0,3,4) V is (0,3,4) and D is (0, 0.6, 0.8).
    DirectionLine(text, V, true);
    KxReportDirAngles(D);
    return true;
}

bool KxptDIRmeasure::Execute()
{
    double P1[3], P2[3], D[3];
    if (ReportDirection(P1, P2, D))
        KxAddCosmeticArrowBetween(P1, P2, false);
    return false;
}

// ---------------------------------------------------------------------------------------
// Tangent of a curve or edge

KxedgeDIRmeasure::KxedgeDIRmeasure() : Kxoper(62887, 1)
{
    isTransient = true;
    auto* pick = new KxpickSHOWptMETHOD(1, KxLoadString(62886), 2);
    pick->selTypes = {KxdbTypeCurve, KxdbTypeEdge, 0};
    AddMethod(pick);
}

bool KxedgeDIRmeasure::Execute()
{
    KxpickGEOM g;
    double T[3];
    // The order matters: the tangent is computed from g, which the first call fills. Either
    // failure gives the same error line.
    if (!KxItemPickGeometry(*this, 0, 0, g) || !KxPickTangentAt(g, T)) {
        ErrorLine(62628);
        return false;
    }
    DirectionLine(KxLoadString(62885), T, false);
    KxReportDirAngles(T);
    KxAddCosmeticArrowMark(g.item->point, T, true);
    return false;
}

// ---------------------------------------------------------------------------------------
// Normal of a surface, face or facet

KxfaceNORMALmeasure::KxfaceNORMALmeasure() : Kxoper(62888, 1)
{
    isTransient = true;
    auto* pick = new KxpickpntMETHOD(1, KxLoadString(62890));
    pick->selTypes = {KxdbTypeSurface, KxdbTypeFace, kSelFacet, 0};
    AddMethod(pick);
}

bool KxfaceNORMALmeasure::Execute()
{
    KxpickGEOM g;
    if (!KxSurfacePickAt(*this, 0, 0, g, 62616))
        return false;
    // A pick without a surface counts as planar. With a surface, both the flat mark and the
    // recognised form must agree, and the recognition runs only when the mark is set.
    const bool planar = !g.srf || (g.flat && PlaneSurfaceP(g.srf));
    DirectionLine(KxLoadString(planar ? 62922 : 62889), g.dir, false);
    KxReportDirAngles(g.dir);
    KxAddCosmeticArrowMark(g.item->point, g.dir, true);
    AskRedraw();
    return false;
}

// ---------------------------------------------------------------------------------------
// Axis of a surface or face

KxfaceAXISmeasure::KxfaceAXISmeasure() : Kxoper(62891, 1)
{
    isTransient = true;
    auto* pick = new KxpickMETHOD(1, KxLoadString(62892));
    pick->selTypes = {KxdbTypeSurface, KxdbTypeFace, 0};
    AddMethod(pick);
}

bool KxfaceAXISmeasure::Execute()
{
    const auto items = Items(0);
    if (items.empty() ||
        (items.back()->kind != KxargITEM::kEntity && items.back()->kind != KxargITEM::kPickPoint))
        return false;
    KxdbENTITY* e = static_cast<const KxentARGitem&>(*items.back()).Entity();
    const KxgeomBSPLsrf* srf = nullptr;
    // Any other entity leaves srf null and ends at the message below, just like a surface whose
    // form has no axis.
    if (auto* face = dynamic_cast<KxdbFACE*>(e))
        srf = face->GetSurface();
    else if (auto* s = dynamic_cast<KxdbTOPbsplSRF*>(e))
        srf = s->Srf();
    const KxrPTR<KxanalySRF> form = srf ? srf->GetAnalySrf(KxGetTolerances(), 0) : KxrPTR<KxanalySRF>();
    const double* origin = nullptr;
    const double* dir = nullptr;
    if (!form || !form->OriginAndDirPtrs(origin, dir)) {
        KxGetMsgStream().PutText(KxLoadString(62893)).EndLine();
        return false;
    }
    // Copied because the transforms below write in place and the pointers are to const data.
    double O[3] = {origin[0], origin[1], origin[2]}, A[3] = {dir[0], dir[1], dir[2]};
    // Brings the axis from the surface's own coordinates through the transform of the pick's path;
    // a null result means there is nothing to apply.
    if (const std::unique_ptr<KxviewMATRIX> xf = KxPathXform(KxItemPath(*this, 0, 0))) {
        xf->XformPt(O);
        xf->XformNormal(A);
    }
    double unit[3];
    // The angles need a unit vector, which the transform may not leave. The result goes to a
    // separate array, so A keeps its value if normalising fails.
    if (KxNormalize(unit, A, 3) == 0)
        std::copy_n(unit, 3, A);
    DirectionLine(KxLoadString(62894), A, false);
    KxReportDirAngles(A);
    KxAddCosmeticArrowMark(O, A, true);
    AskRedraw();
    return false;
}
