// Projection of a point onto the analytic surfaces of a transmit file (plane, cylinder, cone,
// sphere, torus) in closed form: the foot point, its (u, v) in the surface's own parametrisation
// (translators/xt/KxxtSURFACE.h), the unit normal there and the signed distance along it.
//
// The normal is always the geometric one (the plane's normal; away from the axis or centre for
// the others) whatever the node's sense, and the distance is positive on the side it points to.
// A caller that expects a distance (a blend's radius, or a point known to lie on the far side)
// passes it as a hint: where the surface has foot points on opposite sides of its axis or centre,
// the one whose distance agrees best with the hint is taken; without a hint the near side. Angles
// come from atan2 and are not wrapped: a near-side u lies in (-pi, pi], a far-side one adds pi.
#pragma once

#include "translators/xt/KxxtENTITY.h"

// No distance hint: any value above half the largest double.
inline constexpr double kXtNoDistanceHint = 1.7976931348623157e308;

// The fields of an analytic surface node that the projection needs. origin is pvec (plane,
// cylinder, cone) or centre (sphere, torus); axis the plane's normal or the axis; xAxis a unit
// vector square to it; radius the cylinder's, the cone's at origin, the sphere's or the torus's
// major radius; minorRadius the torus's.
struct KxxtANALYform {
    int code = 0; // 50 plane, 51 cylinder, 52 cone, 53 sphere, 54 torus
    KxxtVEC origin{}, axis{}, xAxis{};
    double radius = 0.0, minorRadius = 0.0;
    double sinHalfAngle = 0.0, cosHalfAngle = 1.0;
};

// The form of a plane, cylinder, cone, sphere or torus node, its axis made a unit vector and its
// x axis square to it (any square direction when the node's is unset or along the axis). False
// for other kinds, an axis without length, and a cone whose half-angle sine or cosine is 0.
bool KxXtAnalyFormOf(const KxxtSURFACE& s, KxxtANALYform& form);

// The point of the form at (u, v) (out: three doubles).
void KxXtAnalyFormEval(const KxxtANALYform& form, const double uv[2], double* point);

// Projects P onto the surface: uv, foot and unit normal out; dist in: the expected signed distance
// or kXtNoDistanceHint, out: (P - foot) . normal. A point on the axis (or at the centre) takes the
// x axis as its radial direction. False only for a form of another kind.
bool KxXtProjectPt(const KxxtANALYform& form, const double* P, double uv[2], double* foot, double* normal,
                   double& dist);
