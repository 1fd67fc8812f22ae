/*
 * Turns the unit context, placements, transformation operators and vectors of a STEP model being
 * read into a length unit, an angle factor, frames and plain vectors. KxStepContextScale drives
 * the unit part: KxStepContextUnits gathers the units a context refers to into a KxstepUNITS,
 * whose AngleFactor goes into the reading model and whose ApplyLength sets the target model's unit
 * and yields the length scale. The frame and vector functions take an instance number and tell by
 * their bool result whether a value was produced.
 */
#include "translators/step/KxstepUNITS.h"

#include "foundation/KxframeREC.h"
#include "foundation/KxvecMATH.h"
#include "model/KxdbMODEL.h"
#include "translators/step/KxstepENT.h"
#include "translators/step/KxstepLN.h"
#include "translators/step/KxstepMODEL.h"

#include <cmath>
#include <cstring>

namespace
{

constexpr int kComplex = 12;
constexpr int kConversionBasedUnit = 95;
constexpr int kLengthMeasureWithUnit = 161;
constexpr int kPlaneAngleMeasureWithUnit = 205;
constexpr int kGlobalUnitContext = 154;
constexpr int kGlobalUncertaintyContext = 153;
constexpr int kUncertaintyMeasureWithUnit = 292;
constexpr int kSiUnit = 261;
constexpr int kCartesianPoint = 58;
constexpr int kVector = 295;
constexpr int kXformOperator3d = 61;

// The prefix code of an SI_UNIT; -1 for a prefix without a code (DECI, NANO, ...).
int SiPrefixCode(const Kxstr& prefix)
{
    // The index in this table is the prefix code that goes into KxlenUNIT and PrefixFactor, so the
    // order must match the codes there: .CENTI. gives 2. An empty prefix counts as none, like "$".
    static constexpr const char* names[] = {"$", ".MILLI.", ".CENTI.", ".MICRO.", ".KILO."};
    if (prefix.View().empty())
        return 0;
    for (int k = 0; k < 5; ++k)
        if (prefix.EqualP(names[k]))
            return k;
    return -1;
}

const KxstepSIunit* SiPart(const KxstepAent* ent)
{
    if (!ent || ent->typeCode != kComplex)
        return nullptr;
    return static_cast<const KxstepSIunit*>(static_cast<const KxstepCMPLXent*>(ent)->FindPart(kSiUnit));
}

void TakeSiLength(const KxstepSIunit& si, KxstepUNITS& units)
{
    const int prefix = SiPrefixCode(si.prefix);
    // A prefix without a code leaves units untouched: a .DECI. metre taken as a plain metre would
    // make lengths ten times too long.
    if (prefix < 0 || !si.name.EqualP(".METRE."))
        return;
    units.length = KxlenUNIT(prefix, KxlenUNIT::kMeters);
    units.hasLength = true;
}

void TakeSiAngle(const KxstepSIunit& si, KxstepUNITS& units)
{
    const int prefix = SiPrefixCode(si.prefix);
    if (prefix < 0 || !si.name.EqualP(".RADIAN."))
        return;
    units.anglePrefix = prefix;
    units.hasAngle = true;
}

void TakeConversionBased(const KxstepMODEL& reading, const KxstepCONVERSIONbasedUNIT& cbu, KxstepUNITS& units)
{
    const KxstepAent* factor = reading.FindInstance(cbu.factor);
    if (!factor)
        return;
    const bool length = factor->typeCode == kLengthMeasureWithUnit;
    if (!length && factor->typeCode != kPlaneAngleMeasureWithUnit)
        return;
    // Length and plane angle measures are both read through this one record type, so the kind had
    // to be settled from the type code first.
    const auto* measure = static_cast<const KxstepLENGTHmeasureWITHunit*>(factor);
    const KxstepSIunit* si = SiPart(reading.FindInstance(measure->unit));
    if (!si || !std::isfinite(measure->value))
        return;
    // The factor counts SI units, prefix included: an inch given as 25.4 of a .MILLI. metre leaves
    // lengthFactor 25.4 beside a millimetre length, and ApplyLength combines the two.
    if (length) {
        units.lengthFactor = measure->value;
        TakeSiLength(*si, units);
    } else {
        units.angleFactor = measure->value;
        TakeSiAngle(*si, units);
    }
}

// First axis of a frame made perpendicular to its third; false when nothing is left of it.
bool OrthogonaliseFirst(KxframeREC& f)
{
    // Removes the part of x that runs along z, which is right only for a z axis of length 1. With
    // x (0.6, 0, 0.8) and z (0, 0, 1), d is 0.8 and (0.6, 0, 0) remains, normalised to (1, 0, 0).
    const double d = KxDotProduct(f.xAxis, f.zAxis, 3);
    for (int k = 0; k < 3; ++k)
        f.xAxis[k] -= d * f.zAxis[k];
    return KxNormalize(f.xAxis, f.xAxis, 3) == 0;
}

} // namespace

double KxstepUNITS::AngleFactor() const
{
    if (!hasAngle)
        return -1.0;
    // Both factors count: a unit worth 2 of a .MILLI. radian gives 0.001 * 2 = 0.002.
    return KxlenUNIT::PrefixFactor(anglePrefix) * angleFactor;
}

double KxstepUNITS::ApplyLength(KxdbMODEL& model) const
{
    if (!hasLength)
        return -1.0;
    const KxlenUNIT named = KxUnitFromFactor(length, lengthFactor);
    if (named.DeterminedP())
        return model.SetUnit(named);
    // SetUnit covers the SI unit alone here, so the factor is multiplied in: a unit of 7 mm gives
    // 7 when SetUnit returns 1.
    return model.SetUnit(length) * lengthFactor;
}

std::unique_ptr<KxstepUNITS> KxStepContextUnits(const KxstepMODEL& reading, int32_t context)
{
    const KxstepAent* ctx = reading.FindInstance(context);
    if (!ctx || ctx->typeCode != kComplex)
        return nullptr;
    const auto* assigned = static_cast<const KxstepGLOBALunitASSIGNEDcontext*>(
        static_cast<const KxstepCMPLXent*>(ctx)->FindPart(kGlobalUnitContext));
    if (!assigned)
        return nullptr;
    auto units = std::make_unique<KxstepUNITS>();
    for (const int32_t ref : assigned->refs) {
        const KxstepAent* unit = reading.FindInstance(ref);
        if (!unit || unit->typeCode != kComplex)
            continue;
        const auto* cx = static_cast<const KxstepCMPLXent*>(unit);
        if (const auto* cbu =
                static_cast<const KxstepCONVERSIONbasedUNIT*>(cx->FindPart(kConversionBasedUnit))) {
            TakeConversionBased(reading, *cbu, *units);
            continue;
        }
        // The LENGTH_UNIT and PLANE_ANGLE_UNIT parts are not kept; the SI name tells the kind.
        const auto* si = static_cast<const KxstepSIunit*>(cx->FindPart(kSiUnit));
        if (!si)
            continue;
        if (si->name.EqualP(".METRE.")) {
            // Clears what an earlier length unit left, so that its factor is not applied to this
            // metre, and a metre with an unusable prefix ends with no length unit.
            units->lengthFactor = 1.0;
            units->hasLength = false;
            TakeSiLength(*si, *units);
        } else if (si->name.EqualP(".RADIAN.")) {
            // angleFactor starts out as a degree; without this reset a plain radian would be
            // scaled by 0.01745.
            units->angleFactor = 1.0;
            units->hasAngle = false;
            TakeSiAngle(*si, *units);
        }
    }
    return units;
}

double KxStepContextScale(KxstepMODEL& reading, int32_t context, KxdbMODEL& model)
{
    if (context == 0 || context == kStepUnsetRef)
        return 1.0;
    const std::unique_ptr<KxstepUNITS> units = KxStepContextUnits(reading, context);
    if (!units)
        return 1.0;
    const double angle = units->AngleFactor();
    // The -1 of a context without an angle unit fails this test, and the reading model keeps its
    // current factor.
    if (angle > 0 && std::isfinite(angle))
        reading.angleFactor = angle;
    const double applied = units->ApplyLength(model);
    // A missing length unit (-1) falls back to 1. The same scale converts the uncertainty below:
    // 0.01 at scale 7 is stored as 0.07.
    const double scale = applied > 0 && std::isfinite(applied) ? applied : 1.0;
    // The file's uncertainty, in the context's length unit, goes with the model: a writer gives it
    // back rather than one of its own.
    if (const auto* assigned = static_cast<const KxstepGLOBALuncertaintyASSIGNEDcontext*>(
            static_cast<const KxstepCMPLXent*>(reading.FindInstance(context))
                ->FindPart(kGlobalUncertaintyContext)))
        for (const int32_t ref : assigned->refs) {
            const KxstepAent* u = reading.FindInstance(ref);
            if (u && u->typeCode == kUncertaintyMeasureWithUnit)
                model.TakeSourceUncertainty(static_cast<const KxstepUNCERTAINTYmeasureWunit*>(u)->value *
                                            scale);
        }
    return scale;
}

bool KxStepScaleNeededP(double scale)
{
    return std::fabs(scale - 1.0) > 1e-9;
}

bool KxStepXformOperToFrame(const KxstepMODEL& reading, int32_t ref, KxframeREC& frame)
{
    const auto* op = static_cast<const KxstepCARTExformOPER3d*>(reading.FindTyped(ref, kXformOperator3d));
    if (!op)
        return false;
    // Without a local origin the frame stays at 0, 0, 0.
    frame = KxframeREC{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    if (const auto* o =
            static_cast<const KxstepCARTEpoint*>(reading.FindTyped(op->localOrigin, kCartesianPoint)))
        std::memcpy(frame.origin, o->xyz, sizeof frame.origin);
    reading.UnitDirection(op->axis3, frame.zAxis);
    const bool hasFirst = reading.UnitDirection(op->axis1, frame.xAxis);
    double given2[3] = {0, 1, 0};
    reading.UnitDirection(op->axis2, given2);
    // With no first axis given, the default x may run along the given z. For z (1, 0, 0) the dot
    // product is 1 and a perpendicular is taken instead; a given first axis parallel to z is not
    // replaced and fails below.
    if (!hasFirst && std::fabs(std::fabs(KxDotProduct(frame.xAxis, frame.zAxis, 3)) - 1.0) < 1e-7)
        KxPerpendicularVec(frame.zAxis, frame.xAxis);
    if (!OrthogonaliseFirst(frame))
        return false;
    // The given second axis decides only the sign of y. With z (0, 0, 1) and x (1, 0, 0) the
    // product is (0, 1, 0), and a given (0, -1, 0) turns it round, which keeps a mirroring
    // operator mirrored.
    KxCrossProduct(frame.yAxis, frame.zAxis, frame.xAxis);
    if (KxDotProduct(frame.yAxis, given2, 3) < 0)
        for (double& c : frame.yAxis)
            c = -c;
    return true;
}

bool KxStepFindTransform(const KxstepMODEL& reading, int32_t ref, KxframeREC& frame)
{
    const KxstepAent* ent = reading.FindInstance(ref);
    if (!ent)
        return false;
    if (ent->typeCode == kXformOperator3d)
        return KxStepXformOperToFrame(reading, ref, frame);
    // Holds origin, x, y and z in that order. The copy below relies on KxframeREC having this same
    // layout of twelve doubles.
    double f[12];
    if (!reading.PlacementFrame(ref, f))
        return false;
    std::memcpy(&frame, f, sizeof f);
    return true;
}

bool KxStepVectorToVec(const KxstepMODEL& reading, int32_t ref, double out[3])
{
    const auto* v = static_cast<const KxstepVECTOR*>(reading.FindTyped(ref, kVector));
    double dir[3];
    // out is written only after these checks have passed, so a false result leaves the caller's
    // values alone.
    if (!v || !std::isfinite(v->magnitude) || !reading.UnitDirection(v->orientation, dir))
        return false;
    for (int k = 0; k < 3; ++k)
        out[k] = dir[k] * v->magnitude;
    return true;
}
