/*
 * Adds up the lengths, areas, volumes, centroid and moments of the picked entities and writes each
 * result as a message line. Each constructor installs one pick method that limits the entity
 * types, and Execute turns those picks into mass items that pair an entity with the matrix placing
 * it. Lengths and free face areas are summed right here, while body areas, volumes, centroids and
 * moments go through the shared mass-property functions. The item's matrix pointer may be null,
 * which means the entity is measured as stored. In every Execute the vector xfs is declared ahead
 * of the items and has to outlive their use.
 */
#include "inspection/KxmassMEASURE.h"

#include "app/KxopenMODEL.h"
#include "app/KxprogMETER.h"
#include "display/KxcosmeticGRAPHIC.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxsrfAREA.h"
#include "interaction/KxmassITEMS.h"
#include "interaction/KxpickMETHODS.h"
#include "model/KxdbBREP.h"
#include "model/KxdbCOMPOSITE.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbLCS.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxdbTYPES.h"
#include "model/KxdispSTATE.h"
#include "model/KxdrawPATH.h"
#include "resources/KxstringTABLE.h"

#include <cmath>
#include <string>

namespace
{

// The kId numbers go to the Kxoper constructor and must equal the ids under which the command
// table in KxmeasureCMDS.cpp creates these classes. The kStr numbers are string-table ids for
// prompts and result lines.
constexpr int32_t kIdLength = 61305;
constexpr int32_t kIdBodyArea = 61306;
constexpr int32_t kIdFaceArea = 61307;
constexpr int32_t kIdVolume = 61308;
constexpr int32_t kIdCentroid = 61309;
constexpr int32_t kIdMoments = 61310;
constexpr int32_t kStrPickLength = 62431;
constexpr int32_t kStrLengthIs = 62667;
constexpr int32_t kStrPickArea = 62414;
constexpr int32_t kStrPickVolume = 62415;
constexpr int32_t kStrPickCentroid = 62396;
constexpr int32_t kStrPickMoments = 62416;
constexpr int32_t kStrAreaIs = 62648;
constexpr int32_t kStrVolumeIs = 62650;
constexpr int32_t kStrCentroidIs = 62652;
constexpr int32_t kStrMomentIs = 62653;

// The entity pick of the volume kinds (bodies and meshes; it says when it begins that the picks
// must be closed and wound outward).
KxpickVOLmethod* VolumePick(int32_t prompt)
{
    auto* pick = new KxpickVOLmethod(KxargMETHOD::kAnyCount, KxLoadString(prompt));
    // The type list ends with 0, as do the other selTypes lists.
    pick->selTypes = {KxdbTypeBody, KxdbTypePolygon, 0};
    return pick;
}

// Callers pass 1 for a length, 2 for an area and 3 for a volume. The moments pass 0 and write
// their unit themselves.
std::u16string Real(double x, int unitKind)
{
    return std::u16string(KxGetMsgStream().FormatReal(x, unitKind));
}

} // namespace

KxedgeLENmeasure::KxedgeLENmeasure() : Kxoper(kIdLength, 1)
{
    isTransient = true;
    auto* pick = new KxpickMETHOD(KxargMETHOD::kAnyCount, KxLoadString(kStrPickLength));
    pick->selTypes = {KxdbTypeCurve, KxdbTypeComposite, KxdbTypeEdge, 0};
    AddMethod(pick);
}

namespace
{

// The arc length of the curve over its whole range, as xf places it (null: as stored).
double PlacedLength(const KxgeomBSPLcrv& c, const KxviewMATRIX* xf)
{
    if (!xf)
        return c.LengthBetween(c.RangeStart(), c.RangeEnd(), KxGetTolerances());
    // The transform goes to a copy, so the curve stored in the model is not changed. Measuring
    // after the transform is what makes a scale count: a curve of length 10 placed at scale 2 adds
    // 20. The range is read again from the moved copy.
    KxrPTR<KxgeomBSPLcrv> moved = KxMakeRef<KxgeomBSPLcrv>(c);
    moved->Transform(*xf, true);
    return moved->LengthBetween(moved->RangeStart(), moved->RangeEnd(), KxGetTolerances());
}

} // namespace

bool KxedgeLENmeasure::Execute()
{
    std::vector<std::unique_ptr<KxviewMATRIX>> xfs;
    const std::vector<KxmassITEM> items = KxMassItems(*this, xfs);
    double total = 0.0;
    for (const KxmassITEM& item : items) {
        switch (item.entity->TypeCode()) {
        case KxdbTypeComposite: {
            const auto& comp = static_cast<const KxdbCOMPOSITE&>(*item.entity);
            // Every member is placed by the composite's own matrix. Members that are null or have
            // no curve add nothing.
            for (int32_t i = 0; i < comp.MemberCount(); ++i)
                if (const KxdbBSPLcrv* m = comp.Member(i); m && m->Crv())
                    total += PlacedLength(*m->Crv(), item.xf);
            break;
        }
        case KxdbTypeCurve:
            if (const KxgeomBSPLcrv* c = static_cast<const KxdbTOPbsplCRV&>(*item.entity).Crv())
                total += PlacedLength(*c, item.xf);
            break;
        case KxdbTypeEdge:
            if (const KxgeomBSPLcrv* c = static_cast<const KxdbEDGE&>(*item.entity).Crv())
                total += PlacedLength(*c, item.xf);
            break;
        default:
            break;
        }
    }
    // The count is of picked items, so a composite of five members counts as one, and an item
    // without a curve is still counted.
    const std::u16string count = std::u16string(KxGetMsgStream().FormatInt(static_cast<int>(items.size())));
    std::u16string line = KxLoadString(kStrLengthIs);
    // The total goes into %2 by hand, and KxInsertArg then puts the count into the remaining
    // place.
    if (const size_t at = line.find(u"%2"); at != std::u16string::npos)
        line.replace(at, 2, Real(total, 1));
    KxGetMsgStream().PutText(KxInsertArg(line, count)).EndLine();
    return false;
}

KxbodyAREAmeasure::KxbodyAREAmeasure() : Kxoper(kIdBodyArea, 1)
{
    auto* pick = new KxpickMETHOD(KxargMETHOD::kAnyCount, KxLoadString(kStrPickArea));
    pick->selTypes = {KxdbTypeBody, 0};
    AddMethod(pick);
}

bool KxbodyAREAmeasure::Execute()
{
    std::vector<std::unique_ptr<KxviewMATRIX>> xfs;
    // With 0 as the second argument the area is read from the first sum; the volume command passes
    // 1 instead.
    const KxmassSUMS s = KxMassWorkerRun(KxMassItems(*this, xfs), 0);
    KxGetMsgStream().PutText(KxInsertArg(KxLoadString(kStrAreaIs), Real(s.sums[0], 2))).EndLine();
    return false;
}

KxfaceAREAmeasure::KxfaceAREAmeasure() : Kxoper(kIdFaceArea, 1)
{
    auto* pick = new KxpickMETHOD(KxargMETHOD::kAnyCount, KxLoadString(kStrPickArea));
    pick->selTypes = {KxdbTypeSurface, KxdbTypeFace, KxdbTypePolygon, 0};
    AddMethod(pick);
}

bool KxfaceAREAmeasure::Execute()
{
    std::vector<std::unique_ptr<KxviewMATRIX>> xfs;
    double area = 0.0;
    for (const KxmassITEM& item : KxMassItems(*this, xfs)) {
        if (item.entity->TypeCode() == KxdbTypeFace) {
            area += KxFaceArea(static_cast<KxdbFACE&>(*item.entity), item.xf, KxGetTolerances());
        } else if (item.entity->TypeCode() == KxdbTypeSurface) {
            // A surface without geometry is skipped and the rest of the total stands.
            if (const KxgeomBSPLsrf* srf = static_cast<KxdbTOPbsplSRF&>(*item.entity).Srf())
                area += KxSrfArea(*srf, item.xf, KxGetTolerances());
        } else if (item.entity->TypeCode() == KxdbTypePolygon) {
            double a = 0.0;
            // The buffer is a single double, which is enough for the area asked for with 0; asking
            // for further sums would need a larger one.
            KxMeshIntegrate(static_cast<KxdbPOLYGON&>(*item.entity), item.xf, 0, &a, nullptr);
            area += a;
        }
    }
    KxGetMsgStream().PutText(KxInsertArg(KxLoadString(kStrAreaIs), Real(area, 2))).EndLine();
    return false;
}

KxvolumeMEASURE::KxvolumeMEASURE() : Kxoper(kIdVolume, 1)
{
    AddMethod(VolumePick(kStrPickVolume));
}

bool KxvolumeMEASURE::Execute()
{
    std::vector<std::unique_ptr<KxviewMATRIX>> xfs;
    const KxmassSUMS s = KxMassWorkerRun(KxMassItems(*this, xfs), 1);
    const double v = KxMassVolume(s);
    // The sign of the volume tells which way the faces point. A cube of side 2 with its faces
    // turned inward gives -8: the warning comes first, then the volume line with v passed on
    // unchanged.
    if (v < 0.0)
        KxReportFacesInward();
    KxGetMsgStream().PutText(KxInsertArg(KxLoadString(kStrVolumeIs), Real(v, 3))).EndLine();
    return false;
}

KxcentroidMEASURE::KxcentroidMEASURE() : Kxoper(kIdCentroid, 1)
{
    AddMethod(VolumePick(kStrPickCentroid));
}

bool KxcentroidMEASURE::Execute()
{
    std::vector<std::unique_ptr<KxviewMATRIX>> xfs;
    double c[3], volume = 0.0;
    // c may be used only after success. On failure just the volume is shown, in an error line, and
    // no mark is added.
    if (!KxComputeCentroid(KxMassItems(*this, xfs), c, volume)) {
        // Nothing enclosed: there is no centroid to show.
        KxGetMsgStream()
            .PutErrorTag()
            .PutText(KxInsertArg(KxLoadString(kStrVolumeIs), Real(volume, 3)))
            .EndLine();
        return false;
    }
    KxGetMsgStream().PutText(KxLoadString(kStrCentroidIs)).PutText(u" ").PutPt(c).EndLine();
    KxAppendCosmetic(new KxcosmeticPOINT(c));
    // The mark is only appended to the temporary graphics above, so a redraw is asked for to bring
    // it on screen.
    KxGetDispState().flags |= kDispRedraw;
    return false;
}

KxmomentXYZorigMEASURE::KxmomentXYZorigMEASURE() : Kxoper(kIdMoments, 1)
{
    AddMethod(VolumePick(kStrPickMoments));
}

bool KxmomentXYZorigMEASURE::Execute()
{
    std::vector<std::unique_ptr<KxviewMATRIX>> xfs;
    const double origin[3] = {0, 0, 0};
    double m[3];
    // When the moments cannot be computed, this method writes no line of its own.
    if (!KxComputeMoments(KxMassItems(*this, xfs), origin, m))
        return false;
    static const char16_t* const kAxes[3] = {u"X", u"Y", u"Z"};
    for (int k = 0; k < 3; ++k) {
        // ∫r² dV is a length to the fifth power.
        KxmsgSTREAM& ms = KxGetMsgStream();
        ms.PutText(KxInsertArg(KxLoadString(kStrMomentIs), kAxes[k])).PutText(u" ");
        // Format kind 0 leaves the unit off the number, because the unit name and its exponent are
        // put together here: with millimetres the line ends in the unit name followed by 5.
        ms.PutText(Real(m[k], 0)).PutUnitName().PutText(u"5").EndLine();
    }
    return false;
}
