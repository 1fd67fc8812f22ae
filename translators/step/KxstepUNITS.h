// Units, frames and transforms of a STEP file on import.
//
// The context of a representation (a complex instance with a GLOBAL_UNIT_ASSIGNED_CONTEXT part)
// names a length unit and a plane angle unit. The length unit sets the model's unit or gives the
// scale from file lengths to model lengths; the angle unit becomes the reading model's current
// angle factor (radians per angle unit), which the curve and surface conversions apply to angles.
// Placements and CARTESIAN_TRANSFORMATION_OPERATOR_3D become frames (origin, x, y and z axes);
// pairs of frames become transforms.
#pragma once

#include "foundation/KxlenUNIT.h"

#include <cstdint>
#include <memory>

class KxdbMODEL;
class KxstepMODEL;
class KxviewMATRIX;
struct KxframeREC;

// Radians per degree: the angle factor of a file whose context names no angle unit.
inline constexpr double kKxStepDegree = 0.017453292519943295;

// The units one representation context names.
struct KxstepUNITS {
    bool hasLength = false;    // a usable length unit was found
    bool hasAngle = false;     // a usable plane angle unit was found
    double lengthFactor = 1.0; // a conversion-based unit's measure value, 1 for a plain SI unit
    KxlenUNIT length{KxlenUNIT::kNoPrefix, KxlenUNIT::kMeters};
    double angleFactor = kKxStepDegree; // a conversion-based unit's measure value, 1 for SI
    int32_t anglePrefix = KxlenUNIT::kNoPrefix;

    // Radians per angle unit; -1 without an angle unit.
    double AngleFactor() const;
    // Sets the model's length unit and returns the scale from file lengths to model lengths; -1
    // without a length unit. A conversion-based unit that is a named unit (inch, foot, ...) becomes
    // that unit; any other keeps the SI unit and folds its factor into the scale.
    double ApplyLength(KxdbMODEL& model) const;
};

// The units of a context instance; null when it is no complex instance with a
// GLOBAL_UNIT_ASSIGNED_CONTEXT part.
std::unique_ptr<KxstepUNITS> KxStepContextUnits(const KxstepMODEL& reading, int32_t context);

// The length scale of a representation's context (1 for "$", 0 or a context without a usable
// length unit); a usable angle unit becomes the reading model's current angle factor.
double KxStepContextScale(KxstepMODEL& reading, int32_t context, KxdbMODEL& model);

// Whether a length scale must be applied: every scale that differs from 1 by more than rounding.
bool KxStepScaleNeededP(double scale);

// The frame of a CARTESIAN_TRANSFORMATION_OPERATOR_3D (its scale is not part of the frame); false
// when the reference is none or its first axis collapses onto the third.
bool KxStepXformOperToFrame(const KxstepMODEL& reading, int32_t ref, KxframeREC& frame);

// The frame of a referenced AXIS1_PLACEMENT, AXIS2_PLACEMENT_2D, AXIS2_PLACEMENT_3D or
// CARTESIAN_TRANSFORMATION_OPERATOR_3D; false when it is none of them or has no frame.
bool KxStepFindTransform(const KxstepMODEL& reading, int32_t ref, KxframeREC& frame);

// VECTOR: the unit orientation times the magnitude; false when the orientation is missing or has
// no length, or the magnitude is not finite.
bool KxStepVectorToVec(const KxstepMODEL& reading, int32_t ref, double out[3]);
