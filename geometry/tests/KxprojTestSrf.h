// Exact B-spline forms of surfaces with closed-form closest points, for the
// projection tests: surfaces of revolution about the z axis (full turn, rational
// quadratic in u on [0, 4]) of a rational profile in the (radius, z) plane.
#pragma once

#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/tests/KxbsplTestUtil.h"

#include <algorithm>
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

// The parabolic trough z = x^2 over x in [-1, 1], y in [0, 2] as a bicubic patch
// with interior knots: x linear in u on [0, 1], y a monotone cubic of v on [0, 1]
// (y = 1.2 v + 0.8 v^3). The squared distance to a point separates into a part in
// x and one in y, so the closest point has a closed form.
inline KxgeomBSPLsrf* Trough()
{
    const std::vector<double> uk = {0, 0, 0, 0, 0.3, 0.55, 1, 1, 1, 1};
    const std::vector<double> vk = {0, 0, 0, 0, 0.4, 1, 1, 1, 1};
    // Control values by blossoming: u -> (a + b + c) / 3, u^2 -> (ab + bc + ca) / 3, u^3 -> abc.
    auto blossom = [](const std::vector<double>& k, int i, double c0, double c1, double c2, double c3) {
        const double a = k[size_t(i) + 1], b = k[size_t(i) + 2], c = k[size_t(i) + 3];
        return c0 + c1 * (a + b + c) / 3 + c2 * (a * b + b * c + c * a) / 3 + c3 * a * b * c;
    };
    const int nu = int(uk.size()) - 4, nv = int(vk.size()) - 4;
    std::vector<double> net;
    for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i)
            net.insert(net.end(), {blossom(uk, i, -1, 2, 0, 0), blossom(vk, j, 0, 1.2, 0, 0.8),
                                   blossom(uk, i, 1, -4, 4, 0)});
    return kxtest::MakeSrf(3, 3, uk, vk, net);
}

// The closest point of the trough to P (see Trough).
inline void TroughFoot(const double* P, double* foot)
{
    // x: the root of 2 x^3 + (1 - 2 pz) x - px, unique for pz <= 0.5, clamped to [-1, 1].
    double lo = -10, hi = 10;
    for (int i = 0; i < 200; ++i) {
        const double m = 0.5 * (lo + hi);
        (2 * m * m * m + (1 - 2 * P[2]) * m - P[0] > 0 ? hi : lo) = m;
    }
    const double x = std::clamp(0.5 * (lo + hi), -1.0, 1.0);
    foot[0] = x;
    foot[1] = std::clamp(P[1], 0.0, 2.0);
    foot[2] = x * x;
}

} // namespace kxprojtest
