// The analytic surface family: defaults of the base, construction, copying,
// transformation, comparison, evaluation by angles and the binary record.
#include "analysis/KxanalyFORMS.h"

#include "curves/KxgeomBSPLcrv.h"
#include "curves/KxgeomBSPLsrf.h"
#include "foundation/KxbinSTREAM.h"
#include "foundation/KxframeREC.h"
#include "foundation/KxgeomPRIM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "foundation/KxviewMATRIX.h"

#include <cmath>
#include <cstring>
#include <memory>

// ---------------------------------------------------------------------------
// Base defaults

bool KxanalySRF::SameSrfP(const KxanalySRF&, const Kxtolerances&, int) const
{
    return false;
}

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
    double v[3] = {1.0, 1.0, 1.0};
    m.XformVecs(v, 1, 3);
    const double s = KxVecLength(v, 3) / std::sqrt(3.0);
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

// ---- writing helpers ----

void W3(KxbinWRITER& out, const double* v)
{
    out.WriteF64s(v, 3);
}

bool Head(KxbinWRITER& out, const KxanalySRF& f)
{
    out.WriteI32(f.kind);
    return out.WriteI32(f.flag);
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
    double c = KxDotProduct(d, e, 3);
    if (eitherSense)
        c = std::fabs(c);
    return c >= 1.0 - a;
}

// Each reference point lies within t of the other form's axis line.
bool SameAxisLineP(const double* P, const double* axisP, const double* Q, const double* axisQ, double t)
{
    return std::sqrt(KxPtLineCrossSqr(P, axisP, Q)) <= t && std::sqrt(KxPtLineCrossSqr(Q, axisQ, P)) <= t;
}

double PlaneDist(const double* P, const double* O, const double* n)
{
    double d[3];
    KxSubVectors(d, P, O, 3);
    return std::fabs(KxDotProduct(d, n, 3));
}

double Dist(const double* a, const double* b)
{
    return std::sqrt(KxSqrDistance(a, b, 3));
}

// ---- evaluation helper ----

// centre + rho cos v (cos u X + sin u Y) + h sin v A, and the unit normal
void EvalRound(const double* centre, const double* axis, const double* refDir, double ring, double rho,
               const double* angles, double* point, double* normal)
{
    double Y[3];
    KxCrossProduct(Y, axis, refDir);
    const double cu = std::cos(angles[0]), su = std::sin(angles[0]);
    const double cv = std::cos(angles[1]), sv = std::sin(angles[1]);
    const double r = ring + rho * cv;
    for (int c = 0; c < 3; ++c) {
        point[c] = centre[c] + r * (cu * refDir[c] + su * Y[c]) + rho * sv * axis[c];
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
    m.XformNormal(normal);
    XDir(m, refDir);
}

bool Kxplane::SameSrfP(const KxanalySRF& other, const Kxtolerances& tol, int options) const
{
    const auto* o = dynamic_cast<const Kxplane*>(&other);
    if (!o)
        return false;
    const double t = Tol(tol), a = tol.PlanarityTolerance;
    if (!SameDirP(normal, o->normal, a, (options & 1) != 0))
        return false;
    return PlaneDist(o->origin, origin, normal) <= t && PlaneDist(origin, o->origin, o->normal) <= t;
}

bool Kxplane::Write(KxbinWRITER& out) const
{
    Head(out, *this);
    W3(out, origin);
    W3(out, normal);
    return out.WriteU8(cornerFlag ? 1 : 0);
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
    return std::fabs(radius - o->radius) <= t && Dist(centre, o->centre) <= t;
}

void Kxsphere::EvalAngles(const double* angles, const double* refDir, double* point, double* normal) const
{
    EvalRound(centre, axis, refDir, 0.0, radius, angles, point, normal);
}

bool Kxsphere::Write(KxbinWRITER& out) const
{
    Head(out, *this);
    W3(out, centre);
    out.WriteF64(radius);
    W3(out, axis);
    return out.WriteI32(circDir);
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
    Head(out, *this);
    W3(out, centre);
    W3(out, axis);
    out.WriteF64(majorRadius);
    out.WriteF64(minorRadius);
    return out.WriteI32(circDir);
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
    if (!(std::fabs(radius - o->radius) <= t))
        return false;
    return SameDirP(axis, o->axis, a, (options & 1) != 0) && SameAxisLineP(axisPt, axis, o->axisPt, o->axis, t);
}

bool KxcirCYLINDER::Write(KxbinWRITER& out) const
{
    Head(out, *this);
    W3(out, axisPt);
    W3(out, axis);
    out.WriteF64(radius);
    return out.WriteI32(circDir);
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
    Head(out, *this);
    W3(out, axisPt);
    W3(out, majorDir);
    out.WriteF64(majorRadius);
    out.WriteF64(minorRadius);
    W3(out, axis);
    return out.WriteI32(circDir);
}

// ---------------------------------------------------------------------------
// Cones

void KxcirCONE::Transform(const KxviewMATRIX& m)
{
    const double s = LengthScale(m);
    XPt(m, basePt);
    XDir(m, axis);
    radius *= s;
}

void KxcirCONE::Apex(double* out) const
{
    KxVecAddScaled(out, basePt, radius / std::tan(halfAngle), axis, 3);
}

bool KxcirCONE::SameSrfP(const KxanalySRF& other, const Kxtolerances& tol, int) const
{
    const auto* o = dynamic_cast<const KxcirCONE*>(&other);
    if (!o)
        return false;
    const double t = Tol(tol), a = tol.PlanarityTolerance;
    if (!(std::fabs(halfAngle - o->halfAngle) <= a))
        return false;
    if (!(SameDirP(axis, o->axis, a, false) && SameAxisLineP(basePt, axis, o->basePt, o->axis, t)))
        return false;
    double p[3], q[3];
    Apex(p);
    o->Apex(q);
    return Dist(p, q) <= t;
}

bool KxcirCONE::Write(KxbinWRITER& out) const
{
    Head(out, *this);
    W3(out, basePt);
    out.WriteF64(radius);
    out.WriteF64(halfAngle);
    W3(out, axis);
    return out.WriteI32(circDir);
}

void KxcirCONE::LimitApexDist()
{
    const double t = std::tan(halfAngle);
    if (!(t != 0.0))
        return;
    const double h = radius / t;
    if (h < 0.1) {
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
    if (!(SameDirP(axis, o->axis, a, false) && SameAxisLineP(basePt, axis, o->basePt, o->axis, t)))
        return false;
    double p[3], q[3];
    Apex(p);
    o->Apex(q);
    return Dist(p, q) <= t;
}

bool KxellCONE::Write(KxbinWRITER& out) const
{
    Head(out, *this);
    W3(out, basePt);
    W3(out, majorDir);
    out.WriteF64(majorRadius);
    out.WriteF64(minorRadius);
    out.WriteF64(majorHalfAngle);
    out.WriteF64(minorHalfAngle);
    W3(out, axis);
    return out.WriteI32(circDir);
}

// ---------------------------------------------------------------------------
// Revolution and extrusion

KxrevolveSRF::KxrevolveSRF(const KxrevolveSRF& o) : KxanalySRF(o), circDir(o.circDir)
{
    std::memcpy(axisPt, o.axisPt, sizeof axisPt);
    std::memcpy(axis, o.axis, sizeof axis);
}

KxrevolveSRF::~KxrevolveSRF() = default;

void KxrevolveSRF::Transform(const KxviewMATRIX& m)
{
    XPt(m, axisPt);
    XDir(m, axis);
    if (profile)
        profile->Transform(m, true);
}

bool KxrevolveSRF::Write(KxbinWRITER& out) const
{
    Head(out, *this);
    W3(out, axisPt);
    W3(out, axis);
    return out.WriteI32(circDir);
}

KxextrudeSRF::KxextrudeSRF(const KxextrudeSRF& o) : KxanalySRF(o), circDir(o.circDir)
{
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
    Head(out, *this);
    W3(out, sweepDir);
    return out.WriteI32(circDir);
}

// ---------------------------------------------------------------------------
// Shared accessors

namespace
{

// The axis fields and the circular direction of a form; null where the form has none.
struct AxisFields {
    const double* origin = nullptr;
    const double* dir = nullptr;
    int32_t* circDir = nullptr;
};

AxisFields AxisFieldsOf(KxanalySRF& f)
{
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
    if (!a.origin)
        return false;
    origin = a.origin;
    dir = a.dir;
    return true;
}

int KxanalySRF::CircularDir() const
{
    const AxisFields a = AxisFieldsOf(*this);
    return a.circDir ? *a.circDir : -1;
}

void KxanalySRF::SwapCircularDir()
{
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
        return (kind & 348) != 0;
    default:
        return true;
    }
}

// ---------------------------------------------------------------------------
// Record

namespace
{

bool R3(KxbinREADER& in, double* v)
{
    return in.ReadF64s(v, 3);
}

// The direction index is kept as stored: a form whose unknown index (-1) went
// through an exchange of u and v holds 2, and must write back the same bytes.
// Every user treats a value other than 0 or 1 as not known.
bool RDirIndex(KxbinREADER& in, int32_t& d)
{
    return in.ReadI32(d);
}

} // namespace

KxanalySRF* KxReadAnalySrf(KxbinREADER& in)
{
    int32_t kind = 0, origin = 0;
    if (!in.ReadI32(kind))
        return nullptr;
    std::unique_ptr<KxanalySRF> form;
    switch (kind) {
    case KxanalySRF::KIND_PLANE:
        form = std::make_unique<Kxplane>();
        break;
    case KxanalySRF::KIND_SPHERE:
        form = std::make_unique<Kxsphere>();
        break;
    case KxanalySRF::KIND_TORUS:
        form = std::make_unique<Kxtorus>();
        break;
    case KxanalySRF::KIND_CIR_CYLINDER:
        form = std::make_unique<KxcirCYLINDER>();
        break;
    case KxanalySRF::KIND_ELL_CYLINDER:
        form = std::make_unique<KxellCYLINDER>();
        break;
    case KxanalySRF::KIND_CIR_CONE:
        form = std::make_unique<KxcirCONE>();
        break;
    case KxanalySRF::KIND_ELL_CONE:
        form = std::make_unique<KxellCONE>();
        break;
    case KxanalySRF::KIND_REVOLVE:
        form = std::make_unique<KxrevolveSRF>();
        break;
    case KxanalySRF::KIND_EXTRUDE:
        form = std::make_unique<KxextrudeSRF>();
        break;
    default:
        return nullptr; // also the 1 of a surface without a form
    }
    if (!in.ReadI32(origin))
        return nullptr;
    bool ok = false;
    switch (kind) {
    case KxanalySRF::KIND_PLANE: {
        auto* p = static_cast<Kxplane*>(form.get());
        uint8_t b = 0;
        ok = R3(in, p->origin) && R3(in, p->normal) && in.ReadU8(b);
        p->cornerFlag = b != 0;
        break;
    }
    case KxanalySRF::KIND_SPHERE: {
        auto* s = static_cast<Kxsphere*>(form.get());
        ok = R3(in, s->centre) && in.ReadF64(s->radius) && R3(in, s->axis) && RDirIndex(in, s->circDir);
        s->reversed = false;
        break;
    }
    case KxanalySRF::KIND_TORUS: {
        auto* t = static_cast<Kxtorus*>(form.get());
        ok = R3(in, t->centre) && R3(in, t->axis) && in.ReadF64(t->majorRadius) &&
             in.ReadF64(t->minorRadius) && RDirIndex(in, t->circDir);
        t->sense = false;
        break;
    }
    case KxanalySRF::KIND_CIR_CYLINDER: {
        auto* c = static_cast<KxcirCYLINDER*>(form.get());
        ok = R3(in, c->axisPt) && R3(in, c->axis) && in.ReadF64(c->radius) && RDirIndex(in, c->circDir);
        c->reversed = false;
        break;
    }
    case KxanalySRF::KIND_ELL_CYLINDER: {
        auto* e = static_cast<KxellCYLINDER*>(form.get());
        ok = R3(in, e->axisPt) && R3(in, e->majorDir) && in.ReadF64(e->majorRadius) &&
             in.ReadF64(e->minorRadius) && R3(in, e->axis) && RDirIndex(in, e->circDir);
        e->reversed = false;
        break;
    }
    case KxanalySRF::KIND_CIR_CONE: {
        auto* k = static_cast<KxcirCONE*>(form.get());
        ok = R3(in, k->basePt) && in.ReadF64(k->radius) && in.ReadF64(k->halfAngle) && R3(in, k->axis) &&
             RDirIndex(in, k->circDir);
        k->reversed = false;
        k->axisKept = true;
        break;
    }
    case KxanalySRF::KIND_ELL_CONE: {
        auto* l = static_cast<KxellCONE*>(form.get());
        ok = R3(in, l->basePt) && R3(in, l->majorDir) && in.ReadF64(l->majorRadius) &&
             in.ReadF64(l->minorRadius) && in.ReadF64(l->majorHalfAngle) && in.ReadF64(l->minorHalfAngle) &&
             R3(in, l->axis) && RDirIndex(in, l->circDir);
        l->reversed = false;
        l->axisKept = true;
        break;
    }
    case KxanalySRF::KIND_REVOLVE: {
        auto* r = static_cast<KxrevolveSRF*>(form.get());
        ok = R3(in, r->axisPt) && R3(in, r->axis) && RDirIndex(in, r->circDir);
        break;
    }
    case KxanalySRF::KIND_EXTRUDE: {
        auto* x = static_cast<KxextrudeSRF*>(form.get());
        ok = R3(in, x->sweepDir) && RDirIndex(in, x->circDir);
        break;
    }
    default:
        break;
    }
    if (!ok) {
        in.Fail();
        return nullptr;
    }
    form->flag = origin;
    return form.release();
}

bool KxWriteAnalySrf(const KxanalySRF* form, KxbinWRITER& out)
{
    if (!form)
        return out.WriteI32(1);
    return form->Write(out);
}
