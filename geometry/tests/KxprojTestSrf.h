// Exact B-spline forms of surfaces with closed-form closest points, for the
// projection tests: surfaces of revolution about the z axis (full turn, rational
// quadratic in u on [0, 4]) of a rational profile in the (radius, z) plane.
#pragma once

#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/tests/KxbsplTestUtil.h"

#include <cmath>
#include <vector>

namespace kxprojtest
{

// Profile control points: radius, z, weight.
struct ProfilePt {
    double r, z, w;
};

// The full revolution of a profile of degree dv with knots vk.
inline KxgeomBSPLsrf* Revolve(int dv, const std::vector<double>& vk, const std::vector<ProfilePt>& prof)
{
    const double s = std::sqrt(0.5);
    const double cx[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1};
    const double cy[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
    const double cw[9] = {1, s, 1, s, 1, s, 1, s, 1};
    std::vector<double> net;
    for (const ProfilePt& p : prof)
        for (int i = 0; i < 9; ++i) {
            const double w = cw[i] * p.w;
            net.insert(net.end(), {p.r * cx[i] * w, p.r * cy[i] * w, p.z * w, w});
        }
    KxgeomBSPLsrf* srf = kxtest::MakeSrf(2, dv, {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4}, vk, net, false);
    srf->closedU = true;
    return srf;
}

// Sphere of radius R about the origin (v from the south pole to the north pole).
inline KxgeomBSPLsrf* Sphere(double R)
{
    const double s = std::sqrt(0.5);
    return Revolve(2, {0, 0, 0, 1, 1, 2, 2, 2}, {{0, -R, 1}, {R, -R, s}, {R, 0, 1}, {R, R, s}, {0, R, 1}});
}

// Cylinder of radius R, z from z0 to z1.
inline KxgeomBSPLsrf* Cylinder(double R, double z0, double z1)
{
    return Revolve(1, {0, 0, 1, 1}, {{R, z0, 1}, {R, z1, 1}});
}

// Cone with its apex at the origin, radius = z, z from 0 to h.
inline KxgeomBSPLsrf* Cone(double h)
{
    return Revolve(1, {0, 0, 1, 1}, {{0, 0, 1}, {h, h, 1}});
}

// Torus: tube radius r about the circle of radius R in the xy plane.
inline KxgeomBSPLsrf* Torus(double R, double r)
{
    const double s = std::sqrt(0.5);
    KxgeomBSPLsrf* t = Revolve(2, {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4},
                               {{R + r, 0, 1},
                                {R + r, r, s},
                                {R, r, 1},
                                {R - r, r, s},
                                {R - r, 0, 1},
                                {R - r, -r, s},
                                {R, -r, 1},
                                {R + r, -r, s},
                                {R + r, 0, 1}});
    t->closedV = true;
    return t;
}

// Paraboloid z = x^2 + y^2 over [-1, 1]^2 as a biquadratic Bezier patch.
inline KxgeomBSPLsrf* Paraboloid()
{
    const double c[3] = {1, -1, 1};
    std::vector<double> net;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            net.insert(net.end(), {-1.0 + i, -1.0 + j, c[i] + c[j]});
    return kxtest::MakeSrf(2, 2, {-1, -1, -1, 1, 1, 1}, {-1, -1, -1, 1, 1, 1}, net);
}

// A bicubic patch over [0, 3]^2 with two interior knots each way and a wavy net.
inline KxgeomBSPLsrf* WavyPatch()
{
    std::vector<double> net;
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 6; ++i)
            net.insert(net.end(), {double(i), double(j), 0.6 * std::sin(1.3 * i) * std::cos(0.9 * j)});
    return kxtest::MakeSrf(3, 3, {0, 0, 0, 0, 1, 2, 3, 3, 3, 3}, {0, 0, 0, 0, 1, 2, 3, 3, 3, 3}, net);
}

} // namespace kxprojtest
