// The analytic surface family: defaults of the base, construction, copying,
// transformation, comparison, evaluation by angles and the binary record.
#include "geometry/KxanalyFORMS.h"

#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxbinSTREAM.h"
#include "foundation/KxframeREC.h"
#include "foundation/KxgeomPRIM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "foundation/KxviewMATRIX.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>

// ---------------------------------------------------------------------------
// Base defaults

bool KxanalySRF::SameSrfP(const KxanalySRF&, const Kxtolerances&, int) const
{
    // A form that doesn't supply its own comparison counts as different from every other form,
    // even from itself.
    return false;
}

// Leaves point and normal as the caller passed them, so the outputs are meaningful only for forms
// that override this, such as the sphere and the torus.
void KxanalySRF::EvalAngles(const double*, const double*, double*, double*) const {}

bool KxanalySRF::Write(KxbinWRITER& out) const
{
    out.WriteI32(kind);
    return out.WriteI32(flag);
}

namespace
{

// ---- transformation helpers ----

// The uniform length scale of a transform: |L (1, 1, 1)| / sqrt 3, or exactly 1
// when it lies within 1e-9 of 1.
double LengthScale(const KxviewMATRIX& m)
{
    // The transform must scale uniformly for the result to be a true factor. A scale of 2 turns
    // the vector into (2, 2, 2), whose length 3.464 divided by 1.732 gives 2. A length is never
    // negative, so a mirroring transform also yields a positive scale and radii keep their sign.
    double v[3] = {1.0, 1.0, 1.0};
    m.XformVecs(v, 1, 3);
    const double s = KxVecLength(v, 3) / std::sqrt(3.0);
    // Snapping to exactly 1 keeps radii bit for bit unchanged under rigid moves, so rounding does
    // not build up over repeated transforms.
    return std::fabs(s - 1.0) >= 1e-9 ? s : 1.0;
}

void XPt(const KxviewMATRIX& m, double* p)
{
    m.XformPt(p);
}
void XDir(const KxviewMATRIX& m, double* d)
{
    m.XformUnitVec(d, 3);
}

// ---- record helpers ----

// Walkers over the fields of a form's record: one writes them, one reads them.
struct FieldWRITER {
    // Holds a reference, so the walker must not outlive its stream. The method names match those
    // of FieldREADER, because Fields calls either walker through the same expressions.
    KxbinWRITER& out;
    bool V3(const double* v) { return out.WriteF64s(v, 3); }
    bool F(double v) { return out.WriteF64(v); }
    bool I(int32_t v) { return out.WriteI32(v); }
    bool B(bool v) { return out.WriteU8(v ? 1 : 0); }
};

struct FieldREADER {
    KxbinREADER& in;
    bool V3(double* v) { return in.ReadF64s(v, 3); }
    bool F(double& v) { return in.ReadF64(v); }
    // The direction index is kept as stored: a form whose unknown index (-1)
    // went through an exchange of u and v holds 2, and must write back the same
    // bytes. Every user treats a value other than 0 or 1 as not known.
    bool I(int32_t& v) { return in.ReadI32(v); }
    bool B(bool& v)
    {
        // Starting from 0 makes v false when the read fails without storing a byte. Any nonzero
        // byte reads as true, although the writer emits only 0 or 1.
        uint8_t b = 0;
        const bool ok = in.ReadU8(b);
        v = b != 0;
        return ok;
    }
};

// Every field of a form's record after the kind and the flag, in file order,
// handed to the walker: the one list both writing and reading follow.
template <class IO, class F> bool Fields(IO& io, F& f)
{
    using T = std::remove_const_t<F>;
    // F is deduced as const when writing and as non-const when reading, so T strips the const to
    // let both pick the same branch. The && chains stop at the first failing field. Their order is
    // the file layout: moving, adding or dropping a field makes existing records unreadable. A
    // plane's refDir, a revolution's profile and an extrusion's curve are not in the record, so
    // whoever reads a form must supply them separately.
    if constexpr (std::is_same_v<T, Kxplane>)
        return io.V3(f.origin) && io.V3(f.normal) && io.B(f.cornerFlag);
    else if constexpr (std::is_same_v<T, Kxsphere>)
        return io.V3(f.centre) && io.F(f.radius) && io.V3(f.axis) && io.I(f.circDir);
    else if constexpr (std::is_same_v<T, Kxtorus>)
        return io.V3(f.centre) && io.V3(f.axis) && io.F(f.majorRadius) && io.F(f.minorRadius) &&
               io.I(f.circDir);
    else if constexpr (std::is_same_v<T, KxcirCYLINDER>)
        return io.V3(f.axisPt) && io.V3(f.axis) && io.F(f.radius) && io.I(f.circDir);
    else if constexpr (std::is_same_v<T, KxellCYLINDER>)
        return io.V3(f.axisPt) && io.V3(f.majorDir) && io.F(f.majorRadius) && io.F(f.minorRadius) &&
               io.V3(f.axis) && io.I(f.circDir);
    else if constexpr (std::is_same_v<T, KxcirCONE>)
        return io.V3(f.basePt) && io.F(f.radius) && io.F(f.halfAngle) && io.V3(f.axis) && io.I(f.circDir);
    else if constexpr (std::is_same_v<T, KxellCONE>)
        return io.V3(f.basePt) && io.V3(f.majorDir) && io.F(f.majorRadius) && io.F(f.minorRadius) &&
               io.F(f.majorHalfAngle) && io.F(f.minorHalfAngle) && io.V3(f.axis) && io.I(f.circDir);
    else if constexpr (std::is_same_v<T, KxrevolveSRF>)
        return io.V3(f.axisPt) && io.V3(f.axis) && io.I(f.circDir);
    else if constexpr (std::is_same_v<T, KxextrudeSRF>)
        return io.V3(f.sweepDir) && io.I(f.circDir);
    else
        static_assert(sizeof(T) == 0, "no record layout for this form");
}

// Kind, flag, then the form's fields.
template <class T> bool WriteRecord(KxbinWRITER& out, const T& f)
{
    // KxReadAnalySrf consumes the kind to choose the type and ReadRecord then takes the flag, so
    // these two integers must come first and in this order.
    out.WriteI32(f.kind);
    out.WriteI32(f.flag);
    FieldWRITER w{out};
    return Fields(w, f);
}

// ---- comparison helpers ----

double Tol(const Kxtolerances& t)
{
    return t.AbsTol();
}

// Unit directions agree within the angular tolerance a (as 1 - cos); with
// eitherSense opposite directions agree too.
bool SameDirP(const double* d, const double* e, double a, bool eitherSense)
{
    // Both arguments must be unit vectors, otherwise the dot product is not the cosine of the
    // angle between them.
    double c = KxDotProduct(d, e, 3);
    if (eitherSense)
        c = std::fabs(c);
    // Because a bounds 1 - cos, the allowed angle is about sqrt(2a): a tolerance of 1e-6 accepts
    // directions up to roughly 0.0014 radians apart.
    return c >= 1.0 - a;
}

// Each reference point lies within t of the other form's axis line.
bool SameAxisLineP(const double* P, const double* axisP, const double* Q, const double* axisQ, double t)
{
    // This does not compare the directions. Two lines crossing at a shared reference point pass
    // with both distances 0, so callers must also check SameDirP.
    return std::sqrt(KxPtLineCrossSqr(P, axisP, Q)) <= t && std::sqrt(KxPtLineCrossSqr(Q, axisQ, P)) <= t;
}

double PlaneDist(const double* P, const double* O, const double* n)
{
    // The distance is unsigned and is a true length only when n is a unit vector.
    double d[3];
    KxSubVectors(d, P, O, 3);
    return std::fabs(KxDotProduct(d, n, 3));
}

double Dist(const double* a, const double* b)
{
    return std::sqrt(KxSqrDistance(a, b, 3));
}

// Two cones (circular or elliptic) on the same axis line with the same apex.
template <class C> bool SameConeAxisAndApexP(const C& c, const C& o, double t, double a)
{
    // The axis sense matters here, since it tells on which side of the base the apex lies;
    // opposite axes are therefore refused.
    if (!(SameDirP(c.axis, o.axis, a, false) && SameAxisLineP(c.basePt, c.axis, o.basePt, o.axis, t)))
        return false;
    // Apexes are compared instead of base points because the base may slide along the axis without
    // changing the cone. With tan of the half angle 0.5, a base at height 0 with radius 1 and a
    // base at height 1 with radius 0.5 both give an apex at height 2.
    double p[3], q[3];
    c.Apex(p);
    o.Apex(q);
    return Dist(p, q) <= t;
}

// ---- evaluation helper ----

// centre + rho cos v (cos u X + sin u Y) + h sin v A, and the unit normal
void EvalRound(const double* centre, const double* axis, const double* refDir, double ring, double rho,
               const double* angles, double* point, double* normal)
{
    // refDir must be a unit vector perpendicular to the unit axis; otherwise Y is not of unit
    // length and the circle around the axis is distorted.
    double Y[3];
    KxCrossProduct(Y, axis, refDir);
    const double cu = std::cos(angles[0]), su = std::sin(angles[0]);
    const double cv = std::cos(angles[1]), sv = std::sin(angles[1]);
    // The distance from the axis is ring plus the part of rho lying across it. A ring of 0 gives a
    // sphere, while ring 5 and rho 2 give a torus reaching from 3 to 7. For that torus, angles of
    // 0 and 90 degrees give centre + 5 refDir + 2 axis, with the axis as normal.
    const double r = ring + rho * cv;
    for (int c = 0; c < 3; ++c) {
        point[c] = centre[c] + r * (cu * refDir[c] + su * Y[c]) + rho * sv * axis[c];
        // The normal points away from the tube centre, or from the sphere centre when ring is 0,
        // for a positive rho. A null normal skips it, and no orientation flag of the form is
        // applied.
        if (normal)
            normal[c] = cv * cu * refDir[c] + cv * su * Y[c] + sv * axis[c];
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Kxplane

Kxplane::Kxplane(const KxframeREC& frame) : KxanalySRF(KIND_PLANE, 1)
{
    std::memcpy(origin, frame.origin, sizeof origin);
    std::memcpy(normal, frame.zAxis, sizeof normal);
    std::memcpy(refDir, frame.xAxis, sizeof refDir);
    cornerFlag = true;
}

void Kxplane::Transform(const KxviewMATRIX& m)
{
    XPt(m, origin);
    // A normal needs its own rule, because under unequal scaling or shear it would not stay
    // perpendicular to the plane if mapped like an ordinary direction. refDir lies in the plane
    // and is mapped as a direction.
    m.XformNormal(normal);
    XDir(m, refDir);
}

bool Kxplane::SameSrfP(const KxanalySRF& other, const Kxtolerances& tol, int options) const
{
    const auto* o = dynamic_cast<const Kxplane*>(&other);
    if (!o)
        return false;
    const double t = Tol(tol), a = tol.PlanarityTolerance;
    // Bit 1 of options lets planes with opposite normals count as the same.
    if (!SameDirP(normal, o->normal, a, (options & 1) != 0))
        return false;
    // Origins may lie anywhere in the plane, so only their offset along the normal counts: with
    // normal z, origins (0, 0, 0) and (7, 3, 0) are 0 apart. Measuring against both normals keeps
    // the test symmetric when the normals differ slightly within tolerance.
    return PlaneDist(o->origin, origin, normal) <= t && PlaneDist(origin, o->origin, o->normal) <= t;
}

bool Kxplane::Write(KxbinWRITER& out) const
{
    return WriteRecord(out, *this);
}

// ---------------------------------------------------------------------------
// Kxsphere

void Kxsphere::Transform(const KxviewMATRIX& m)
{
    const double s = LengthScale(m);
    XPt(m, centre);
    XDir(m, axis);
    radius *= s;
}

bool Kxsphere::SameSrfP(const KxanalySRF& other, const Kxtolerances& tol, int) const
{
    const auto* o = dynamic_cast<const Kxsphere*>(&other);
    if (!o)
        return false;
    const double t = Tol(tol);
    // The axis is not compared, since it only orients the angles and does not change which points
    // lie on the sphere.
    return std::fabs(radius - o->radius) <= t && Dist(centre, o->centre) <= t;
}

void Kxsphere::EvalAngles(const double* angles, const double* refDir, double* point, double* normal) const
{
    EvalRound(centre, axis, refDir, 0.0, radius, angles, point, normal);
}

bool Kxsphere::Write(KxbinWRITER& out) const
{
    return WriteRecord(out, *this);
}

// ---------------------------------------------------------------------------
// Kxtorus

void Kxtorus::Transform(const KxviewMATRIX& m)
{
    const double s = LengthScale(m);
    XPt(m, centre);
    XDir(m, axis);
    majorRadius *= s;
    minorRadius *= s;
}

bool Kxtorus::SameSrfP(const KxanalySRF& other, const Kxtolerances& tol, int) const
{
    const auto* o = dynamic_cast<const Kxtorus*>(&other);
    if (!o)
        return false;
    const double t = Tol(tol);
    return std::fabs(majorRadius - o->majorRadius) <= t && std::fabs(minorRadius - o->minorRadius) <= t &&
           Dist(centre, o->centre) <= t;
}

void Kxtorus::EvalAngles(const double* angles, const double* refDir, double* point, double* normal) const
{
    EvalRound(centre, axis, refDir, majorRadius, minorRadius, angles, point, normal);
}

bool Kxtorus::Write(KxbinWRITER& out) const
{
    return WriteRecord(out, *this);
}

// ---------------------------------------------------------------------------
// Cylinders

void KxcirCYLINDER::Transform(const KxviewMATRIX& m)
{
    const double s = LengthScale(m);
    XPt(m, axisPt);
    XDir(m, axis);
    radius *= s;
}

bool KxcirCYLINDER::SameSrfP(const KxanalySRF& other, const Kxtolerances& tol, int options) const
{
    const auto* o = dynamic_cast<const KxcirCYLINDER*>(&other);
    if (!o)
        return false;
    const double t = Tol(tol), a = tol.PlanarityTolerance;
    // The negated form also rejects a NaN radius, which a plain greater-than test would let
    // through.
    if (!(std::fabs(radius - o->radius) <= t))
        return false;
    // Reversing the axis leaves the cylinder's points unchanged, so bit 1 of options can accept
    // it. The axis points may differ by any amount along the axis.
    return SameDirP(axis, o->axis, a, (options & 1) != 0) &&
           SameAxisLineP(axisPt, axis, o->axisPt, o->axis, t);
}

bool KxcirCYLINDER::Write(KxbinWRITER& out) const
{
    return WriteRecord(out, *this);
}

void KxellCYLINDER::Transform(const KxviewMATRIX& m)
{
    const double s = LengthScale(m);
    XPt(m, axisPt);
    XDir(m, majorDir);
    XDir(m, axis);
    majorRadius *= s;
    minorRadius *= s;
}

bool KxellCYLINDER::SameSrfP(const KxanalySRF& other, const Kxtolerances& tol, int) const
{
    const auto* o = dynamic_cast<const KxellCYLINDER*>(&other);
    if (!o)
        return false;
    const double t = Tol(tol), a = tol.PlanarityTolerance;
    if (!(std::fabs(majorRadius - o->majorRadius) <= t && std::fabs(minorRadius - o->minorRadius) <= t))
        return false;
    return SameDirP(axis, o->axis, a, false) && SameAxisLineP(axisPt, axis, o->axisPt, o->axis, t);
}

bool KxellCYLINDER::Write(KxbinWRITER& out) const
{
    return WriteRecord(out, *this);
}

// ---------------------------------------------------------------------------
// Cones

void KxcirCONE::Transform(const KxviewMATRIX& m)
{
    // A uniform scale keeps angles, so halfAngle stays as it is and only the base radius changes;
    // the distance to the apex grows in the same proportion.
    const double s = LengthScale(m);
    XPt(m, basePt);
    XDir(m, axis);
    radius *= s;
}

void KxcirCONE::Apex(double* out) const
{
    // The axis points from the base towards the apex when radius and halfAngle are positive.
    // Radius 3 with a tangent of 0.5 puts the apex 6 along the axis. halfAngle must not be 0, as
    // its tangent is the divisor.
    KxVecAddScaled(out, basePt, radius / std::tan(halfAngle), axis, 3);
}

bool KxcirCONE::SameSrfP(const KxanalySRF& other, const Kxtolerances& tol, int) const
{
    const auto* o = dynamic_cast<const KxcirCONE*>(&other);
    if (!o)
        return false;
    const double t = Tol(tol), a = tol.PlanarityTolerance;
    // The same tolerance is used here directly as a difference in radians, whereas SameDirP reads
    // it as 1 - cos.
    if (!(std::fabs(halfAngle - o->halfAngle) <= a))
        return false;
    return SameConeAxisAndApexP(*this, *o, t, a);
}

bool KxcirCONE::Write(KxbinWRITER& out) const
{
    return WriteRecord(out, *this);
}

void KxcirCONE::LimitApexDist()
{
    const double t = std::tan(halfAngle);
    // With a zero half angle there is no apex to measure from, so the form is left unchanged.
    if (!(t != 0.0))
        return;
    const double h = radius / t;
    if (h < 0.1) {
        // The base moves back from the apex until it is 0.1 away, and the radius is reset to
        // match, so apex and half angle stay put. Radius 0.02 with tangent 0.5 gives h = 0.04: the
        // base moves back 0.06, the radius becomes 0.05, and 0.05 / 0.5 is again 0.1. This also
        // gives a base lying on the apex a nonzero radius.
        KxAddScaled(basePt, -(0.1 - h), axis, 3);
        radius = 0.1 * t;
    }
}

void KxellCONE::Transform(const KxviewMATRIX& m)
{
    const double s = LengthScale(m);
    XPt(m, basePt);
    XDir(m, majorDir);
    XDir(m, axis);
    majorRadius *= s;
    minorRadius *= s;
}

void KxellCONE::Apex(double* out) const
{
    // Each half axis gives its own estimate of the apex, and the result is their midpoint. They
    // coincide on an exact cone: major radius 4 with tangent 0.5 and minor radius 2 with tangent
    // 0.25 both give 8. Neither half angle may be 0.
    double a[3], b[3];
    KxVecAddScaled(a, basePt, majorRadius / std::tan(majorHalfAngle), axis, 3);
    KxVecAddScaled(b, basePt, minorRadius / std::tan(minorHalfAngle), axis, 3);
    KxLinComb2(out, 0.5, a, 0.5, b, 3);
}

bool KxellCONE::SameSrfP(const KxanalySRF& other, const Kxtolerances& tol, int) const
{
    const auto* o = dynamic_cast<const KxellCONE*>(&other);
    if (!o)
        return false;
    const double t = Tol(tol), a = tol.PlanarityTolerance;
    if (!(std::fabs(majorHalfAngle - o->majorHalfAngle) <= a &&
          std::fabs(minorHalfAngle - o->minorHalfAngle) <= a))
        return false;
    return SameConeAxisAndApexP(*this, *o, t, a);
}

bool KxellCONE::Write(KxbinWRITER& out) const
{
    return WriteRecord(out, *this);
}

// ---------------------------------------------------------------------------
// Revolution and extrusion

KxrevolveSRF::KxrevolveSRF(const KxrevolveSRF& o) : KxanalySRF(o), circDir(o.circDir)
{
    // The profile is neither shared nor cloned, so transforming the copy cannot move the source's
    // curve. Code that needs a profile on the copy must set it.
    std::memcpy(axisPt, o.axisPt, sizeof axisPt);
    std::memcpy(axis, o.axis, sizeof axis);
}

KxrevolveSRF::~KxrevolveSRF() = default;

void KxrevolveSRF::Transform(const KxviewMATRIX& m)
{
    XPt(m, axisPt);
    XDir(m, axis);
    // The profile must follow the axis or the two would no longer describe one surface. It is
    // moved in place, so any other holder of the same curve sees the change. A form without a
    // profile moves its axis alone.
    if (profile)
        profile->Transform(m, true);
}

bool KxrevolveSRF::Write(KxbinWRITER& out) const
{
    return WriteRecord(out, *this);
}

KxextrudeSRF::KxextrudeSRF(const KxextrudeSRF& o) : KxanalySRF(o), circDir(o.circDir)
{
    // As with the revolution, the curve is not carried over to the copy.
    std::memcpy(sweepDir, o.sweepDir, sizeof sweepDir);
}

KxextrudeSRF::~KxextrudeSRF() = default;

void KxextrudeSRF::Transform(const KxviewMATRIX& m)
{
    XDir(m, sweepDir);
    if (curve)
        curve->Transform(m, true);
}

bool KxextrudeSRF::Write(KxbinWRITER& out) const
{
    return WriteRecord(out, *this);
}

// ---------------------------------------------------------------------------
// Shared accessors

namespace
{

// The axis fields and the circular direction of a form; null where the form has none.
struct AxisFields {
    // These point into the form itself and are valid only while it lives. origin and dir are
    // either both set or both null, so testing origin is enough.
    const double* origin = nullptr;
    const double* dir = nullptr;
    int32_t* circDir = nullptr;
};

AxisFields AxisFieldsOf(KxanalySRF& f)
{
    // A form type missing from this chain yields all nulls, so the accessors below report no axis
    // and no direction for it, as they do for a plane.
    if (auto* s = dynamic_cast<Kxsphere*>(&f))
        return {s->centre, s->axis, &s->circDir};
    if (auto* t = dynamic_cast<Kxtorus*>(&f))
        return {t->centre, t->axis, &t->circDir};
    if (auto* c = dynamic_cast<KxcirCYLINDER*>(&f))
        return {c->axisPt, c->axis, &c->circDir};
    if (auto* e = dynamic_cast<KxellCYLINDER*>(&f))
        return {e->axisPt, e->axis, &e->circDir};
    if (auto* k = dynamic_cast<KxcirCONE*>(&f))
        return {k->basePt, k->axis, &k->circDir};
    if (auto* l = dynamic_cast<KxellCONE*>(&f))
        return {l->basePt, l->axis, &l->circDir};
    if (auto* r = dynamic_cast<KxrevolveSRF*>(&f))
        return {r->axisPt, r->axis, &r->circDir};
    // An extrusion has a direction index but no axis line, so OriginAndDirPtrs refuses it while
    // CircularDir still works.
    if (auto* x = dynamic_cast<KxextrudeSRF*>(&f))
        return {nullptr, nullptr, &x->circDir};
    return {};
}

AxisFields AxisFieldsOf(const KxanalySRF& f)
{
    // Only read through the result of a const form.
    return AxisFieldsOf(const_cast<KxanalySRF&>(f));
}

} // namespace

bool KxanalySRF::OriginAndDirPtrs(const double*& origin, const double*& dir) const
{
    const AxisFields a = AxisFieldsOf(*this);
    // On false the caller's pointers are left untouched. On success they refer to the form's own
    // arrays, so a later Transform changes what they show.
    if (!a.origin)
        return false;
    origin = a.origin;
    dir = a.dir;
    return true;
}

bool KxanalySRF::CircularDirAxis(int dir, double* axis) const
{
    // Elliptic forms and extrusions also store a direction index, but their sections need not be
    // circles, so they are excluded before the index is consulted.
    switch (kind) {
    case KIND_SPHERE:
    case KIND_TORUS:
    case KIND_CIR_CYLINDER:
    case KIND_CIR_CONE:
    case KIND_REVOLVE:
        break;
    default:
        return false;
    }
    const double* origin = nullptr;
    const double* d = nullptr;
    // An unknown index, stored as -1 or 2, matches neither direction 0 nor 1, so such a form
    // reports no axis. The output is written only on success.
    if (CircularDir() != dir || !OriginAndDirPtrs(origin, d))
        return false;
    axis[0] = d[0], axis[1] = d[1], axis[2] = d[2];
    return true;
}

int KxanalySRF::CircularDir() const
{
    const AxisFields a = AxisFieldsOf(*this);
    return a.circDir ? *a.circDir : -1;
}

void KxanalySRF::SwapCircularDir()
{
    // Exchanges 0 and 1. An unknown -1 becomes 2 and returns to -1 on the next exchange, so
    // swapping twice restores the stored value. Forms without an index are left alone.
    if (int32_t* p = AxisFieldsOf(*this).circDir)
        *p = 1 - *p;
}

bool KxanalySRF::FitsSrfKindP(const KxgeomBSPLsrf& srf) const
{
    switch (srf.GetKind()) {
    case KxgeomBSPLsrf::KIND_PLANAR:
        return kind == KIND_PLANE;
    case KxgeomBSPLsrf::KIND_CYLINDER:
        return kind == KIND_CIR_CYLINDER;
    case KxgeomBSPLsrf::KIND_CONE:
        return kind == KIND_CIR_CONE;
    case KxgeomBSPLsrf::KIND_SPHERE:
        return kind == KIND_SPHERE;
    case KxgeomBSPLsrf::KIND_TORUS:
        return kind == KIND_TORUS;
    case KxgeomBSPLsrf::KIND_REVOLUTION:
        // Kinds are bit values, so a surface of revolution accepts each form whose kind shares a
        // bit with this mask, not just one form.
        return (kind & 348) != 0;
    default:
        // Surface kinds not listed above put no restriction on the form.
        return true;
    }
}

// ---------------------------------------------------------------------------
// Record

namespace
{

// A form read back has its reversed and sense flags cleared and its cone axis kept.
template <class T> KxrPTR<KxanalySRF> ReadRecord(KxbinREADER& in)
{
    // Despite its name this is the form's flag, the second integer of the record, and not a point.
    int32_t origin = 0;
    if (!in.ReadI32(origin))
        return nullptr;
    KxrPTR<T> form(new T());
    FieldREADER r{in};
    if (!Fields(r, *form)) {
        // A truncated record marks the reader as failed, and the partly filled form is released
        // with its counted pointer instead of being returned.
        in.Fail();
        return nullptr;
    }
    // Only some forms have these members, so each is tested at compile time and one template
    // serves all the record types.
    if constexpr (requires { form->reversed; })
        form->reversed = false;
    if constexpr (requires { form->sense; })
        form->sense = false;
    if constexpr (requires { form->axisKept; })
        form->axisKept = true;
    // Set last, replacing whatever flag the default constructor gave the form.
    form->flag = origin;
    return form;
}

} // namespace

KxrPTR<KxanalySRF> KxReadAnalySrf(KxbinREADER& in)
{
    // The kind is consumed here, so ReadRecord starts at the flag. Null comes back for a failed
    // read as well as for a record without a form; the caller needs the reader's state to tell
    // them apart.
    int32_t kind = 0;
    if (!in.ReadI32(kind))
        return nullptr;
    switch (kind) {
    case KxanalySRF::KIND_PLANE:
        return ReadRecord<Kxplane>(in);
    case KxanalySRF::KIND_SPHERE:
        return ReadRecord<Kxsphere>(in);
    case KxanalySRF::KIND_TORUS:
        return ReadRecord<Kxtorus>(in);
    case KxanalySRF::KIND_CIR_CYLINDER:
        return ReadRecord<KxcirCYLINDER>(in);
    case KxanalySRF::KIND_ELL_CYLINDER:
        return ReadRecord<KxellCYLINDER>(in);
    case KxanalySRF::KIND_CIR_CONE:
        return ReadRecord<KxcirCONE>(in);
    case KxanalySRF::KIND_ELL_CONE:
        return ReadRecord<KxellCONE>(in);
    case KxanalySRF::KIND_REVOLVE:
        return ReadRecord<KxrevolveSRF>(in);
    case KxanalySRF::KIND_EXTRUDE:
        return ReadRecord<KxextrudeSRF>(in);
    default:
        return nullptr; // also the 1 of a surface without a form
    }
}

bool KxWriteAnalySrf(const KxanalySRF* form, KxbinWRITER& out)
{
    // A missing form is the single integer 1 with no flag after it. KxReadAnalySrf consumes just
    // that integer before returning null, so whatever follows in the stream stays aligned.
    if (!form)
        return out.WriteI32(1);
    return form->Write(out);
}
