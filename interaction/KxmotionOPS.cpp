/*
 * Moves, turns or scales picked entities and takes the motion back on undo. Execute collects the
 * picks with their placements, reads the dialog values, brings them into model coordinates, stores
 * them in the members and calls Move. Move goes through EachMoved, which hands over the inverse of
 * each entity's placement so that the stored motion can be mapped into the parent's coordinates.
 * Undo reads no dialog values: it runs Move with the reversed motion on the stored entities,
 * placements and values, so Execute must have filled them first. RefreshMoved follows the motion
 * in both directions.
 */
#include "interaction/KxmotionOPS.h"

#include <algorithm>
#include <string>

#include "display/KxviewPARAMS.h"
#include "foundation/KxlinALG.h"
#include "foundation/KxmsgSTREAM.h"
#include "interaction/KxoperREGISTRY.h"
#include "interaction/KxpickGEOM.h"
#include "interaction/KxpickMETHODS.h"
#include "interaction/KxvalueENTRY.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbLCS.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdispSTATE.h"
#include "resources/KxstringTABLE.h"

namespace
{

constexpr int32_t kStrMovePick = 184;
constexpr int32_t kStrTranslateOp = 62910;
constexpr int32_t kStrRotateOp = 62911;
constexpr int32_t kStrScaleOp = 62912;
constexpr int32_t kStrMoveVector = 62913;
constexpr int32_t kStrRotatePick = 62914;
constexpr int32_t kStrRotateAxis = 62915;
constexpr int32_t kStrRotateAngle = 62916;
constexpr int32_t kStrScalePick = 62917;
constexpr int32_t kStrScaleFactor = 62918;
constexpr int32_t kStrScaleCentre = 62919;
constexpr int32_t kStrMoved = 62923;
constexpr int32_t kStrRotateAxisLine = 62924;
constexpr int32_t kStrRotateAngleLine = 62925;
constexpr int32_t kStrScaled = 62926;
constexpr int32_t kStrAlreadyPicked = 62877;
constexpr int32_t kStrOnlyOccurrences = 63038;

constexpr double kDegree = 0.017453292519943295;
constexpr double kRadian = 57.29577951308232;

// The selection types of translate and rotate, and of scale.
const std::vector<int32_t> kMoveTypes = {
    KxdbTypeInstance, KxdbTypeBody, KxdbTypeCurve, KxdbTypeSurface, KxdbTypePoint, KxdbTypePolygon, 0};
// Unlike kMoveTypes, this list has no KxdbTypeInstance, which is why the scale command never asks
// for the display list to be made again.
const std::vector<int32_t> kScaleTypes = {KxdbTypeBody,  KxdbTypeCurve,   KxdbTypeSurface,
                                          KxdbTypePoint, KxdbTypePolygon, 0};

// "%1" and "%2" of a message text.
std::u16string InsertTwo(int32_t id, std::u16string_view a, std::u16string_view b)
{
    std::u16string text = KxInsertArg(KxLoadString(id), a);
    // A text without "%2" is returned with only the first argument inserted.
    if (const std::size_t at = text.find(u"%2"); at != std::u16string::npos)
        text.replace(at, 2, b);
    return text;
}

// The three (or six) reals a dialog method handed, in order; false when they are not all there.
bool Reals(const Kxoper& op, int method, double* out, std::size_t count)
{
    const auto items = op.Items(method);
    // Surplus items are ignored; too few leave out untouched.
    if (items.size() < count)
        return false;
    for (std::size_t k = 0; k < count; ++k) {
        // The kind is tested before the cast below relies on it. A wrong kind at a later item
        // returns false with the earlier values already written, so callers must not use out after
        // a failure.
        if (items[k]->kind != KxargITEM::kReal)
            return false;
        out[k] = static_cast<const KxdblARGitem&>(*items[k]).value;
    }
    return true;
}

KxpickMETHOD* MovePick(int32_t promptId)
{
    auto* pick = new KxpickMETHOD(KxargMETHOD::kAnyCount, KxLoadString(promptId));
    pick->selTypes = kMoveTypes;
    pick->filter = KxMotionPickFilterP;
    return pick;
}

} // namespace

void KxInverseMapVec(const KxviewMATRIX* inverse, double v[3])
{
    if (inverse)
        inverse->XformVecs(v, 1, 3);
}

void KxInverseMapPt(const KxviewMATRIX* inverse, double p[3])
{
    if (inverse)
        inverse->XformPt(p);
}

void KxInverseMapDir(const KxviewMATRIX* inverse, double d[3])
{
    if (inverse)
        inverse->XformUnitVec(d, 3);
}

// ---------------------------------------------------------------------------------------
// The common part

void KxmotionOPER::CollectPicks()
{
    // Both lists are rebuilt together and stay parallel: pathXforms[i] belongs to moved[i].
    moved.clear();
    pathXforms.clear();
    const auto items = Items(0);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i]->kind != KxargITEM::kEntity)
            continue;
        auto* e = dynamic_cast<KxdbTOPent*>(static_cast<const KxentARGitem&>(*items[i]).Entity());
        // An entity picked twice would otherwise receive the motion twice. Picks A, B, A give
        // moved = A, B, and A keeps the placement of its first pick.
        if (!e || std::any_of(moved.begin(), moved.end(), [e](const auto& m) { return m.get() == e; }))
            continue;
        moved.emplace_back(e);
        // The path is looked up with i, the index among the method's items, which differs from the
        // index in moved once an item has been skipped.
        pathXforms.push_back(KxPathXform(KxItemPath(*this, 0, static_cast<int>(i))));
    }
}

bool KxmotionOPER::AnyInstanceP() const
{
    return std::any_of(moved.begin(), moved.end(),
                       [](const auto& e) { return e->TypeCode() == KxdbTypeInstance; });
}

void KxmotionOPER::EachMoved(const std::function<void(KxdbTOPent&, const KxviewMATRIX*)>& move) const
{
    // The unsigned index is tested before it is decremented, so the loop ends cleanly at 0 and
    // does nothing for an empty list.
    for (std::size_t i = moved.size(); i-- > 0;) {
        std::unique_ptr<KxviewMATRIX> inverse;
        if (i < pathXforms.size() && pathXforms[i]) {
            inverse = std::make_unique<KxviewMATRIX>();
            KxIdentityMatrix(4, inverse->m);
            // A singular placement has no inverse. Whatever the failed call left in the matrix is
            // replaced by the identity, and the motion is applied with its model coordinates
            // unchanged.
            if (!KxInvertMatrix(4, pathXforms[i]->m, 4, inverse->m))
                KxIdentityMatrix(4, inverse->m);
            // The elements were written directly, so the kind is set to unknown and no special
            // form of the matrix is assumed.
            inverse->kind = KxviewMATRIX::KIND_UNKNOWN;
        }
        move(*moved[i], inverse.get());
    }
}

void KxmotionOPER::RefreshMoved()
{
    // The sizes are renewed first because BuildMesh takes them as arguments. Without a current
    // model the old sizes are used.
    KxModelHolder& h = KxGetModelHolder();
    if (h.model)
        h.modelSize = h.model->GetSize(h.surfaceSize);
    for (std::size_t i = moved.size(); i-- > 0;)
        moved[i]->BuildMesh(h.modelSize, h.surfaceSize, 0);
    KxViewDepthFromExtents(KxGetViewParams());
    KxGetDispState().flags |= kDispRedraw;
}

bool KxMotionPickFilterP(KxargITEM& item, const KxdrawPATH* path, Kxoper& op)
{
    KxmsgSTREAM& ms = KxGetMsgStream();
    if (!KxAssemblyOrNotFaceP(item, KxdrawPATH::IfNotEmpty(path) != nullptr)) {
        ms.PutText(KxLoadString(kStrOnlyOccurrences)).EndLine();
        return false;
    }
    // Items of other kinds carry no entity to compare, so they pass without the check for repeated
    // picks.
    if (item.kind != KxargITEM::kEntity && item.kind != KxargITEM::kPickPoint)
        return true;
    const KxdbENTITY* e = static_cast<const KxentARGitem&>(item).Entity();
    for (const KxrPTR<KxargITEM>& held : op.Items(op.curMethod)) {
        if (held->kind != KxargITEM::kEntity)
            continue;
        const KxdbENTITY* picked = static_cast<const KxentARGitem&>(*held).Entity();
        // The type code is checked before the cast to KxdbINSTANCE. Refusing an entity inside a
        // picked occurrence keeps it from being moved once by itself and again with the
        // occurrence.
        const bool inside = picked && picked->TypeCode() == KxdbTypeInstance &&
                            static_cast<const KxdbINSTANCE*>(picked)->ContainsP(e);
        if (picked == e || inside) {
            ms.PutText(KxInsertArg(KxLoadString(kStrAlreadyPicked), ms.EntityLabel(e))).EndLine();
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Translate

KxtranslateENT::KxtranslateENT() : KxmotionOPER(kStrTranslateOp, 2)
{
    // The order of the AddMethod calls fixes the indices Execute reads: 0 for the picks, 1 for the
    // vector.
    AddMethod(MovePick(kStrMovePick));
    AddMethod(KxNewValueMethod(KxvalueDLG::Three, 3, kStrMoveVector, KxEnterXyzDone));
}

bool KxtranslateENT::Execute()
{
    CollectPicks();
    if (moved.empty() || !Reals(*this, 1, vec, 3))
        return false;
    // The vector is stored in model coordinates, so an undo still reverses the same motion after
    // the active coordinate system has changed.
    KxdbLCS::LocalToModelVec(KxActiveLcs(), vec);
    Move(false);
    KxGetMsgStream()
        .PutText(KxInsertArg(KxLoadString(kStrMoved), KxFormatDirInActiveLcs(vec, true)))
        .EndLine();
    RefreshMoved();
    // False also follows a successful move of entities without an occurrence among them, so it
    // does not by itself mean failure.
    return AnyInstanceP();
}

bool KxtranslateENT::Undo(int, int, int)
{
    Move(true);
    RefreshMoved();
    return AnyInstanceP();
}

void KxtranslateENT::Move(bool back)
{
    const double sign = back ? -1.0 : 1.0;
    EachMoved([this, sign](KxdbTOPent& e, const KxviewMATRIX* inverse) {
        // Each entity gets a fresh copy because the mapping works in place and placements differ.
        // Under a parent turned 90 degrees about z, a motion of (10, 0, 0) is applied as (0, -10,
        // 0).
        double v[3] = {sign * vec[0], sign * vec[1], sign * vec[2]};
        KxInverseMapVec(inverse, v);
        e.Translate(v);
    });
}

// ---------------------------------------------------------------------------------------
// Rotate

KxrotateENT::KxrotateENT() : KxmotionOPER(kStrRotateOp, 3)
{
    // Execute relies on this order: method 0 holds the picks, 1 the six axis reals and 2 the
    // angle.
    AddMethod(MovePick(kStrRotatePick));
    AddMethod(KxNewPointDirectionMethod(kStrRotateAxis));
    AddMethod(KxNewValueMethod(KxvalueDLG::One, 1, kStrRotateAngle, KxEnterRealDone));
}

bool KxrotateENT::Execute()
{
    CollectPicks();
    double axis[6];
    if (!Reals(*this, 1, axis, 6))
        return false;
    double degrees = 0;
    if (!Reals(*this, 2, &degrees, 1))
        return false;
    // The members are written only after both entries have been read, so missing input leaves the
    // previous axis and angle in place. The first three reals are the axis point, the last three
    // its direction.
    std::copy(axis, axis + 3, vec);
    std::copy(axis + 3, axis + 6, vec2);
    KxdbLCS::LocalToModelPt(KxActiveLcs(), vec);
    KxdbLCS::LocalToModelVec(KxActiveLcs(), vec2);
    // The entry is in degrees, the member in radians: 90 is stored as about 1.5708 and turned back
    // into 90 for the message.
    angle = degrees * kDegree;
    Move(false);
    KxmsgSTREAM& ms = KxGetMsgStream();
    const std::u16string point(ms.FormatPt(vec));
    ms.PutText(InsertTwo(kStrRotateAxisLine, point, KxFormatDirInActiveLcs(vec2, false))).EndLine();
    const std::u16string shown(ms.FormatReal(angle * kRadian, 0));
    ms.PutText(KxInsertArg(KxLoadString(kStrRotateAngleLine), shown)).EndLine();
    RefreshMoved();
    return AnyInstanceP();
}

bool KxrotateENT::Undo(int, int, int)
{
    Move(true);
    RefreshMoved();
    return AnyInstanceP();
}

void KxrotateENT::Move(bool back)
{
    // Undo turns by the opposite angle about the same axis, so point and direction stay as stored.
    const double a = back ? -angle : angle;
    EachMoved([this, a](KxdbTOPent& e, const KxviewMATRIX* inverse) {
        double p[3] = {vec[0], vec[1], vec[2]}, d[3] = {vec2[0], vec2[1], vec2[2]};
        KxInverseMapPt(inverse, p);
        KxInverseMapDir(inverse, d);
        e.Rotate(p, d, a);
    });
}

// ---------------------------------------------------------------------------------------
// Scale

KxscaleENT::KxscaleENT() : KxmotionOPER(kStrScaleOp, 3)
{
    auto* pick = new KxpickMETHOD(KxargMETHOD::kAnyCount, KxLoadString(kStrScalePick));
    pick->selTypes = kScaleTypes;
    pick->filter = [](KxargITEM& item, const KxdrawPATH*, Kxoper&) { return KxNotFaceInModelP(item); };
    AddMethod(pick);
    AddMethod(KxNewValueMethod(KxvalueDLG::Three, 3, kStrScaleCentre, KxEnterXyzDone));
    AddMethod(KxNewValueMethod(KxvalueDLG::One, 1, kStrScaleFactor, KxEnterPositiveRealDone));
}

bool KxscaleENT::Execute()
{
    CollectPicks();
    if (moved.empty() || !Reals(*this, 1, vec, 3))
        return false;
    KxdbLCS::LocalToModelPt(KxActiveLcs(), vec);
    double factor = 0;
    // Written as a negated comparison, the test also refuses a NaN. The lower limit keeps the
    // factor away from zero, since undo divides by it.
    if (!Reals(*this, 2, &factor, 1) || !(factor > kKxLeastScaleFactor))
        return false;
    vec2[0] = factor;
    Move(false);
    KxmsgSTREAM& ms = KxGetMsgStream();
    const std::u16string centre(ms.FormatPt(vec));
    const std::u16string shown(ms.FormatReal(factor, 0));
    ms.PutText(InsertTwo(kStrScaled, centre, shown)).EndLine();
    RefreshMoved();
    // Picks are limited to types other than occurrences, so there is never a reason to report one.
    return false;
}

bool KxscaleENT::Undo(int, int, int)
{
    Move(true);
    RefreshMoved();
    return false;
}

void KxscaleENT::Move(bool back)
{
    // Undo scales by the reciprocal about the same centre: a factor of 4 is taken back with 0.25.
    const double f = back ? 1.0 / vec2[0] : vec2[0];
    EachMoved([this, f](KxdbTOPent& e, const KxviewMATRIX* inverse) {
        double c[3] = {vec[0], vec[1], vec[2]};
        KxInverseMapPt(inverse, c);
        e.ScaleAbout(c, f);
    });
}

void KxStartTranslateCommand()
{
    // The number equals kStrTranslateOp, the id that the KxtranslateENT constructor passes to its
    // base; the two must stay equal. The rotate and scale commands below pair up in the same way.
    KxStartOperByID(62910);
}

void KxStartRotateCommand()
{
    KxStartOperByID(62911);
}

void KxStartScaleCommand()
{
    KxStartOperByID(62912);
}
