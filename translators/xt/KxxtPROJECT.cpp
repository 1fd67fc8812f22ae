/*
 * Finds the foot of a point on a plane, cylinder, cone, sphere or torus without iterating.
 * KxXtAnalyFormOf first turns a surface node into a form with a unit axis and an x axis square to
 * it; KxXtProjectPt and KxXtAnalyFormEval both build their frame from that form and rely on those
 * properties. Projection picks a solver by type code, the solver returns a FOOT by value, and Put
 * copies it out. The solvers' (u, v) follow the parametrisation that KxXtAnalyFormEval evaluates,
 * so the two must change together.
 */
#include "translators/xt/KxxtPROJECT.h"

#include "foundation/KxvecMATH.h"
#include "foundation/Kxvec3.h"

#include <cmath>

namespace
{

using VEC = KxxtVEC;

constexpr double kPi = 3.14159265358979323846;
// Above this a distance on entry is no hint.
constexpr double kHintLimit = 8.98846567431158e307;

using kxvec3::Add;
using kxvec3::Cross;
using kxvec3::Dot;
using kxvec3::Len;
using kxvec3::Mul;
using kxvec3::Sub;

// The unit vector of a, or fallback when a has no length.
VEC UnitOr(const VEC& a, const VEC& fallback)
{
    const double l = Len(a);
    // A NaN length fails l > 0 as well, so zero, NaN and infinite lengths all end at the fallback.
    return l > 0 && std::isfinite(l) ? Mul(a, 1.0 / l) : fallback;
}

struct FRAME {
    VEC o, a, x, y;
};

FRAME FrameOf(const KxxtANALYform& f)
{
    // The cross product is not normalised: y is a unit vector only because axis and xAxis are unit
    // and square to each other.
    return {f.origin, f.axis, f.xAxis, Cross(f.axis, f.xAxis)};
}

// The result of one candidate foot point.
struct FOOT {
    double u = 0, v = 0;
    VEC foot{}, normal{};
    double dist = 0;
};

void Put(const FOOT& r, double uv[2], double* foot, double* normal, double& dist)
{
    uv[0] = r.u;
    uv[1] = r.v;
    for (int k = 0; k < 3; ++k) {
        foot[k] = r.foot[static_cast<size_t>(k)];
        normal[k] = r.normal[static_cast<size_t>(k)];
    }
    dist = r.dist;
}

// Closer to the near-side distance than to the far-side one (ties go to the far side).
bool NearerP(double h, double nearDist, double farDist)
{
    // Only the size of the hint counts, because the callers ask this for points where neither
    // signed distance is positive.
    const double a = std::abs(h);
    return std::abs(a - farDist) > std::abs(a - nearDist);
}

FOOT Plane(const FRAME& f, const VEC& P)
{
    const VEC d = Sub(P, f.o);
    FOOT r;
    r.u = Dot(d, f.x);
    r.v = Dot(d, f.y);
    r.dist = Dot(d, f.a);
    r.normal = f.a;
    r.foot = Add(f.o, Add(Mul(f.x, r.u), Mul(f.y, r.v)));
    return r;
}

FOOT Cylinder(const FRAME& f, double R, const VEC& P, bool hinted, double h)
{
    const double t = Dot(Sub(P, f.o), f.a);
    const VEC F = Add(f.o, Mul(f.a, t));
    const VEC rv = Sub(P, F);
    const double rho = Len(rv);
    bool nearSide = true;
    // The far side's signed distance is -(R + rho), so outside the cylinder a positive hint can
    // only mean the near side. Inside, sizes are compared: with R = 5 and rho = 2 the distances
    // are -3 and -7, so a hint of -6 takes the far side and -4 the near one.
    if (hinted)
        nearSide = rho >= R ? h > 0 : NearerP(h, R - rho, R + rho);
    FOOT r;
    r.u = rho > 0 ? std::atan2(Dot(f.y, rv), Dot(f.x, rv)) : 0.0;
    if (!nearSide)
        r.u += kPi;
    r.v = t;
    // The pi added to u has already reversed this direction, so normal and foot need no far-side
    // branch of their own.
    r.normal = UnitOr(Add(Mul(f.x, std::cos(r.u)), Mul(f.y, std::sin(r.u))), f.x);
    r.foot = Add(F, Mul(r.normal, R));
    r.dist = Dot(Sub(P, r.foot), r.normal);
    return r;
}

FOOT Cone(const FRAME& f, double R0, double s, double c, const VEC& P, bool hinted, double h)
{
    const double t = Dot(Sub(P, f.o), f.a);
    const VEC F = Add(f.o, Mul(f.a, t));
    const VEC rv = Sub(P, F);
    const double rho = Len(rv);
    const VEC radial = UnitOr(rv, f.x);
    // Q is where the cone's normal line through P meets the axis, rho * tan(half angle) further
    // along than F.
    const VEC Q = Add(F, Mul(f.a, rho * s / c));
    const VEC n = UnitOr(Sub(P, Q), radial);
    FOOT r;
    r.u = rho > 0 ? std::atan2(Dot(f.y, rv), Dot(f.x, rv)) : 0.0;
    bool farSide = false;
    if (hinted) {
        const double Rc = R0 + t * s / c;
        if (rho >= Rc) {
            farSide = h <= 0;
        } else {
            // Sizes of the two distances for a point inside, far and near. With R0 = 5, s = 0.6, c
            // = 0.8, t = 0 and rho = 2, dF is 7 * 0.8 = 5.6 and dN is 0.9 + 4 - 2.5 = 2.4; a tie
            // goes to the far side.
            const double dF = (Rc + rho) * c;
            const double dN = s * Dot(Sub(Q, f.o), f.a) + c * R0 - rho / c;
            farSide = std::abs(std::abs(h) - dF) <= std::abs(std::abs(h) - dN);
        }
        if (farSide) {
            r.u += kPi;
            // Rf is the cone's radius at the far foot and tf its height. The same numbers give Rf
            // = 5 - 7 * 0.36 = 2.48 and tf = -3.36. The division by s is why KxXtAnalyFormOf
            // refuses a zero sine.
            const double Rf = Rc - (Rc + rho) * s * s;
            const double tf = (Rf - R0) * c / s;
            r.foot = Sub(Add(f.o, Mul(f.a, tf)), Mul(radial, Rf));
            r.v = Dot(Sub(r.foot, f.o), f.a);
            r.normal = UnitOr(Sub(r.foot, P), Mul(radial, -1.0));
            r.dist = Dot(Sub(P, r.foot), r.normal);
            return r;
        }
    }
    // Distance from Q to the cone along n: the radius at Q's height times the cosine.
    const double lambda = R0 * c + s * Dot(Sub(Q, f.o), f.a);
    r.foot = Add(Q, Mul(n, lambda));
    r.v = Dot(Sub(r.foot, f.o), f.a);
    r.normal = n;
    r.dist = Dot(Sub(P, r.foot), n);
    return r;
}

FOOT Sphere(const FRAME& f, double R, const VEC& P, bool hinted, double h)
{
    const VEC d = Sub(P, f.o);
    const double rho = Len(d);
    bool nearSide = true;
    if (hinted)
        nearSide = rho > R ? h > 0 : NearerP(h, R - rho, R + rho);
    const VEC dir = UnitOr(d, f.x);
    const double a = Dot(dir, f.a);
    FOOT r;
    r.u = std::atan2(Dot(dir, f.y), Dot(dir, f.x));
    // Taking atan2 of both components keeps v within -pi/2 to pi/2 and, unlike an arcsine, stands
    // a rounded a slightly above 1.
    r.v = std::atan2(a, Len(Sub(dir, Mul(f.a, a))));
    r.normal = dir;
    if (!nearSide) {
        // The opposite point of the sphere has u turned by pi and v negated; both are needed for
        // (u, v) to give the reversed normal.
        r.u += kPi;
        r.v = -r.v;
        r.normal = Mul(dir, -1.0);
    }
    r.foot = Add(f.o, Mul(r.normal, R));
    r.dist = Dot(Sub(P, r.foot), r.normal);
    return r;
}

FOOT Torus(const FRAME& f, double R, double rr, const VEC& P, bool hinted, double h)
{
    const double t = Dot(Sub(P, f.o), f.a);
    const VEC F = Add(f.o, Mul(f.a, t));
    const VEC e = UnitOr(Sub(P, F), f.x);
    const double u = std::atan2(Dot(f.y, e), Dot(f.x, e));
    // With a negative R this centre falls across the axis from P, so d1 is then the larger
    // distance.
    const VEC C1 = Add(f.o, Mul(e, R));
    const VEC C2 = Sub(f.o, Mul(e, R));
    const VEC N1 = UnitOr(Sub(P, C1), e);
    const double d1 = Len(Sub(P, C1));
    const VEC N2 = UnitOr(Sub(P, C2), Mul(e, -1.0));
    const double d2 = Len(Sub(P, C2));
    // The four candidates: on the tube round C1 (P's side) outward or inward, round C2 likewise.
    const auto candidate = [&](bool first, bool outward) {
        FOOT r;
        const VEC& N = first ? N1 : N2;
        const double d = first ? d1 : d2;
        r.normal = outward ? N : Mul(N, -1.0);
        r.foot = Add(first ? C1 : C2, Mul(r.normal, rr));
        r.dist = outward ? d - rr : -(rr + d);
        r.u = first ? u : u + kPi;
        // At u + pi the outward radial direction is -e, hence the sign change for the second
        // centre.
        r.v = std::atan2(Dot(f.a, r.normal), (first ? 1.0 : -1.0) * Dot(e, r.normal));
        return r;
    };
    enum { A1, A2, B1, B2 };
    const auto pick = [&](int which) {
        return candidate(which == A1 || which == A2, which == A1 || which == B1);
    };
    if (!hinted)
        return pick(A1);
    const double a = std::abs(h);
    // For P outside the tube round C1: the sign of h selects outward or inward candidates, its
    // size the centre. With R = 10, rr = 3 and P 15 out in the centre plane, d1 = 5 and d2 = 25; a
    // hint of 3 is nearer to 2 than to 22 and gives A1.
    const auto ruleX = [&]() {
        if (h > 0)
            return std::abs(a - (d2 - rr)) > std::abs(a - (d1 - rr)) ? A1 : B1;
        return std::abs(a - (rr + d2)) > std::abs(a - (rr + d1)) ? A2 : B2;
    };
    // For P within the tube round C1, where A1's distance is not positive, so a positive hint goes
    // to B1. Otherwise A1 or A2 must be strictly nearest to win, and B2 takes the rest. With d1 =
    // 1, d2 = 21, rr = 3 and a hint of -2.5, the differences are 1.5 for A2, 0.5 for A1 and 21.5
    // for B2, so A1 is taken.
    const auto ruleY = [&]() {
        if (h > 0)
            return static_cast<int>(B1);
        const double fv = std::abs(a - (rr + d1)), g = std::abs(a - (rr - d1)), k = std::abs(a - (rr + d2));
        if (fv > g && g < k)
            return static_cast<int>(A1);
        if (fv < g && fv < k)
            return static_cast<int>(A2);
        return static_cast<int>(B2);
    };
    if (R >= rr)
        return pick(d1 > rr ? ruleX() : ruleY());
    if (R <= 0) {
        if (d1 < rr)
            return pick(std::abs(a - (rr - d2)) > std::abs(a - (rr - d1)) ? A1 : B1);
        if (h > 0)
            return pick(A1);
        return pick(Dot(N2, e) < 0 ? B1 : B2);
    }
    // The tube crosses the axis.
    const double alpha = std::acos(R / rr);
    if (d1 < rr)
        return pick(ruleY());
    // Within alpha, B1's foot has passed over the axis to P's side and B1 is no longer offered; a
    // positive hint then leaves A1.
    const double theta2 = std::atan2(Dot(N2, f.a), Dot(N2, e));
    if (theta2 >= alpha || theta2 <= -alpha)
        return pick(ruleX());
    // A2's foot stays on P's side of the axis only when theta1 is at least alpha in size;
    // otherwise B2 is taken.
    const double theta1 = std::atan2(Dot(N1, f.a), Dot(N1, e));
    if (h > 0)
        return pick(A1);
    return pick(theta1 >= alpha || theta1 <= -alpha ? ruleX() : B2);
}

} // namespace

bool KxXtAnalyFormOf(const KxxtSURFACE& s, KxxtANALYform& form)
{
    form = {};
    form.code = s.TypeCode();
    VEC x{};
    switch (form.code) {
    case 50: {
        const auto& n = static_cast<const KxxtPLANE&>(s);
        form.origin = n.pvec, form.axis = n.normal, x = n.xAxis;
        break;
    }
    case 51: {
        const auto& n = static_cast<const KxxtCYLINDER&>(s);
        form.origin = n.pvec, form.axis = n.axis, x = n.xAxis, form.radius = n.radius;
        break;
    }
    case 52: {
        const auto& n = static_cast<const KxxtCONE&>(s);
        form.origin = n.pvec, form.axis = n.axis, x = n.xAxis, form.radius = n.radius;
        form.sinHalfAngle = n.sinHalfAngle, form.cosHalfAngle = n.cosHalfAngle;
        // The solver divides by both values. The form is already partly filled when this returns
        // false.
        if (n.sinHalfAngle == 0 || n.cosHalfAngle == 0)
            return false;
        break;
    }
    case 53: {
        const auto& n = static_cast<const KxxtSPHERE&>(s);
        form.origin = n.centre, form.axis = n.axis, x = n.xAxis, form.radius = n.radius;
        break;
    }
    case 54: {
        const auto& n = static_cast<const KxxtTORUS&>(s);
        form.origin = n.centre, form.axis = n.axis, x = n.xAxis;
        form.radius = n.majorRadius, form.minorRadius = n.minorRadius;
        break;
    }
    default:
        return false;
    }
    const double l = Len(form.axis);
    if (!(l > 0) || !std::isfinite(l))
        return false;
    form.axis = Mul(form.axis, 1.0 / l);
    VEC square{};
    // An x axis of non-finite length is replaced by the zero vector before the part along the axis
    // is removed. If normalising then reports failure, an arbitrary square direction sets where u
    // = 0 lies.
    KxPerpComponent(form.axis.data(), std::isfinite(Len(x)) ? x.data() : square.data(), square.data());
    if (KxNormalize(square.data(), square.data(), 3) != 0)
        KxPerpendicularVec(form.axis.data(), square.data());
    form.xAxis = square;
    return true;
}

void KxXtAnalyFormEval(const KxxtANALYform& form, const double uv[2], double* point)
{
    const FRAME f = FrameOf(form);
    const double u = uv[0], v = uv[1];
    const VEC around = Add(Mul(f.x, std::cos(u)), Mul(f.y, std::sin(u)));
    VEC p{};
    switch (form.code) {
    case 50:
        p = Add(f.o, Add(Mul(f.x, u), Mul(f.y, v)));
        break;
    case 51:
        p = Add(f.o, Add(Mul(f.a, v), Mul(around, form.radius)));
        break;
    case 52:
        // v is height along the axis, not slant length, as in the solver's r.v: v = -3.36 with
        // radius 5 and tangent 0.75 gives 2.48.
        p = Add(f.o, Add(Mul(f.a, v), Mul(around, form.radius + v * form.sinHalfAngle / form.cosHalfAngle)));
        break;
    case 53:
        p = Add(f.o, Mul(Add(Mul(around, std::cos(v)), Mul(f.a, std::sin(v))), form.radius));
        break;
    case 54:
        p = Add(f.o, Add(Mul(around, form.radius + form.minorRadius * std::cos(v)),
                         Mul(f.a, form.minorRadius * std::sin(v))));
        break;
    default:
        break;
    }
    for (int k = 0; k < 3; ++k)
        point[k] = p[static_cast<size_t>(k)];
}

bool KxXtProjectPt(const KxxtANALYform& form, const double* P, double uv[2], double* foot, double* normal,
                   double& dist)
{
    const FRAME f = FrameOf(form);
    const VEC p = {P[0], P[1], P[2]};
    // dist is both input and output, so the hint is read here before Put overwrites it.
    const bool hinted = !(dist > kHintLimit);
    const double h = dist;
    FOOT r;
    switch (form.code) {
    case 50:
        // A plane has a single foot point, so the hint plays no part.
        r = Plane(f, p);
        break;
    case 51:
        r = Cylinder(f, form.radius, p, hinted, h);
        break;
    case 52:
        r = Cone(f, form.radius, form.sinHalfAngle, form.cosHalfAngle, p, hinted, h);
        break;
    case 53:
        r = Sphere(f, form.radius, p, hinted, h);
        break;
    case 54:
        r = Torus(f, form.radius, form.minorRadius, p, hinted, h);
        break;
    default:
        // Nothing has been written at this point: uv, foot, normal and dist keep the caller's
        // values.
        return false;
    }
    Put(r, uv, foot, normal, dist);
    return true;
}
