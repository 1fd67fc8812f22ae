// KxanalySRF: the exact analytic description (plane, sphere, torus, cylinder,
// cone, revolution, extrusion) that a B-spline surface may carry.
//
// Kind codes are bit values: 2 plane, 4 sphere, 8 torus, 16 circular cylinder,
// 32 elliptic cylinder, 64 circular cone, 128 elliptic cone, 256 surface of
// revolution, 512 extrusion. The surface keeps one form by counted reference,
// clones it when the surface is copied and transforms it with the surface.
#pragma once

#include "foundation/KxrCOUNT.h"

#include <cstdint>

class KxbinWRITER;
class KxgeomBSPLsrf;
class Kxtolerances;
class KxviewMATRIX;

class KxanalySRF : public KxrCOUNT
{
  public:
    static constexpr int32_t KIND_PLANE = 2;
    static constexpr int32_t KIND_SPHERE = 4;
    static constexpr int32_t KIND_TORUS = 8;
    static constexpr int32_t KIND_CIR_CYLINDER = 16;
    static constexpr int32_t KIND_ELL_CYLINDER = 32;
    static constexpr int32_t KIND_CIR_CONE = 64;
    static constexpr int32_t KIND_ELL_CONE = 128;
    static constexpr int32_t KIND_REVOLVE = 256;
    static constexpr int32_t KIND_EXTRUDE = 512;

    int32_t kind = 0;
    int32_t flag = 0;

    KxanalySRF() = default;
    KxanalySRF(int32_t k, int32_t f) : kind(k), flag(f) {}
    KxanalySRF(const KxanalySRF&) = default;
    ~KxanalySRF() override = default;

    // A new form of the same class.
    virtual KxrPTR<KxanalySRF> Clone() const = 0;
    // Transforms the form in place.
    virtual void Transform(const KxviewMATRIX& m) = 0;
    // The other form describes the same surface within the working tolerance of
    // the set (bit 0 of options: opposite normals or axes count as the same).
    // Forms that cannot be compared answer false.
    virtual bool SameSrfP(const KxanalySRF& other, const Kxtolerances& tol, int options) const;
    // Point (and unit normal when normal is not null) of a sphere or torus at
    // two angles; the other forms do nothing.
    virtual void EvalAngles(const double* angles, const double* refDir, double* point, double* normal) const;
    // The binary record: int32 kind, int32 origin code, then the form's fields.
    virtual bool Write(KxbinWRITER& out) const;

    // ---- accessors shared by the family ----
    // Sphere: centre and axis; torus, cylinders, cones, revolution: first point and
    // axis; plane and extrusion: false, nothing written.
    bool OriginAndDirPtrs(const double*& origin, const double*& dir) const;
    // The circular direction (the sweep direction of an extrusion), -1 for a plane.
    int CircularDir() const;
    // circular direction := 1 - circular direction (after u and v were exchanged); planes unchanged.
    void SwapCircularDir();
    // Sphere, torus, circular cylinder, circular cone and surface of revolution
    // whose circular iso-curves run in direction dir: true, with the axis direction.
    bool CircularDirAxis(int dir, double* axis) const;
    // Whether the form fits the surface's kind code.
    bool FitsSrfKindP(const KxgeomBSPLsrf& srf) const;
};
