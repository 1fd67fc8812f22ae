// Builders and reference evaluators shared by the curve and surface tests.
#pragma once

#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxgeomBOX.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace kxtest
{

// A curve from its knots and control points given in its own layout.
inline KxgeomBSPLcrv* MakeCrv(int degree, const std::vector<double>& knots, const std::vector<double>& pts,
                              bool nonrational = true, bool planar2D = false)
{
    const int stride = 4 - int(nonrational) - int(planar2D);
    const int n = int(pts.size()) / stride - 1;
    auto* c = new KxgeomBSPLcrv(n, degree, nonrational, planar2D, {}, 0);
    std::memcpy(KxgeomBSPLcrv::KnotEDIT(*c).Values().data(), knots.data(), sizeof(double) * knots.size());
    std::memcpy(c->Ctlpts(), pts.data(), sizeof(double) * pts.size());
    return c;
}

inline KxgeomBSPLsrf* MakeSrf(int du, int dv, const std::vector<double>& uk, const std::vector<double>& vk,
                              const std::vector<double>& net, bool nonrational = true)
{
    const int nu = int(uk.size()) - du - 2;
    const int nv = int(vk.size()) - dv - 2;
    auto* f = new KxgeomBSPLsrf(nu, nv, du, dv, nonrational, {}, false, false, 0);
    std::memcpy(KxgeomBSPLsrf::KnotEDIT(*f, 0).Values().data(), uk.data(), sizeof(double) * uk.size());
    std::memcpy(KxgeomBSPLsrf::KnotEDIT(*f, 1).Values().data(), vk.data(), sizeof(double) * vk.size());
    std::memcpy(f->Net(), net.data(), sizeof(double) * net.size());
    return f;
}

// Quarter cylinder of radius 1 about the z axis, z from 0 to 1 along v.
inline KxgeomBSPLsrf* QuarterCylinder()
{
    const double w = std::sqrt(2.0) / 2.0;
    std::vector<double> net;
    for (int j = 0; j < 2; ++j) {
        const double z = j;
        const double row[3][4] = {{1, 0, z, 1}, {w, w, z * w, w}, {0, 1, z, 1}};
        for (auto& p : row)
            net.insert(net.end(), p, p + 4);
    }
    return MakeSrf(2, 1, {0, 0, 0, 1, 1, 1}, {0, 0, 1, 1}, net, false);
}

// Cox-de Boor by the recursive definition (right-continuous, with the last
// span closed at the end knot).
inline double RefBasis(const std::vector<double>& k, int i, int p, double x, int n)
{
    if (p == 0) {
        if (k[i] <= x && x < k[i + 1])
            return 1.0;
        if (x == k[n + 1] && i == n)
            return 1.0;
        return 0.0;
    }
    double a = 0.0, b = 0.0;
    if (k[i + p] != k[i])
        a = (x - k[i]) / (k[i + p] - k[i]) * RefBasis(k, i, p - 1, x, n);
    if (k[i + p + 1] != k[i + 1])
        b = (k[i + p + 1] - x) / (k[i + p + 1] - k[i + 1]) * RefBasis(k, i + 1, p - 1, x, n);
    return a + b;
}

// Reference point of a curve (3D result).
inline void RefPoint(const KxgeomBSPLcrv& c, double x, double* out)
{
    const int n = c.N(), p = c.Degree();
    std::vector<double> k(c.Knots().knots, c.Knots().knots + c.Knots().KnotCount());
    double acc[4] = {0, 0, 0, 0};
    for (int i = 0; i <= n; ++i) {
        const double b = RefBasis(k, i, p, x, n);
        for (int q = 0; q < c.Stride(); ++q)
            acc[q] += b * c.Ctlpt(i)[q];
    }
    const int dim = c.Dim();
    const double w = c.NonrationalP() ? 1.0 : acc[c.Stride() - 1];
    for (int q = 0; q < 3; ++q)
        out[q] = q < dim ? acc[q] / w : 0.0;
}

inline double Dist3(const double* a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// Largest distance between the two curves at samples + 1 evenly spaced
// parameters of [t0, t1].
inline double CrvGap(const KxgeomBSPLcrv& a, const KxgeomBSPLcrv& b, double t0, double t1, int samples = 200)
{
    double worst = 0.0;
    for (int i = 0; i <= samples; ++i) {
        const double t = t0 + (t1 - t0) * i / double(samples);
        double p[3], q[3];
        a.EvalDerivs(t, 0, p, false, false);
        b.EvalDerivs(t, 0, q, false, false);
        worst = std::max(worst, Dist3(p, q));
    }
    return worst;
}

// The same over the first curve's whole range at 301 parameters.
inline double CrvGap(const KxgeomBSPLcrv& a, const KxgeomBSPLcrv& b)
{
    return CrvGap(a, b, a.RangeStart(), a.RangeEnd(), 300);
}

// The rational quadratic quarter circle of radius 1 about the origin in the xy plane.
inline KxgeomBSPLcrv* QuarterCircle(bool planar2D = false)
{
    const double w = std::sqrt(2.0) / 2.0;
    if (planar2D)
        return MakeCrv(2, {0, 0, 0, 1, 1, 1}, {1, 0, 1, w, w, w, 0, 1, 1}, false, true);
    return MakeCrv(2, {0, 0, 0, 1, 1, 1}, {1, 0, 0, 1, w, w, 0, w, 0, 1, 0, 1}, false, false);
}

// The 3D box of two corners.
inline KxgeomBOX Box3(double x0, double y0, double z0, double x1, double y1, double z1)
{
    KxgeomBOX b(3);
    const double a[3] = {x0, y0, z0}, c[3] = {x1, y1, z1};
    b.AddPt(a);
    b.AddPt(c);
    return b;
}

// Full cylinder of radius r about the z axis: u around (four rational quarter
// arcs on [0, 4]), v up to height 4 on [0, 1].
inline KxgeomBSPLsrf* FullCylinder(double r)
{
    const double w = std::sqrt(2.0) / 2.0;
    const double ring[9][3] = {{1, 0, 1},   {1, 1, w},  {0, 1, 1},  {-1, 1, w}, {-1, 0, 1},
                               {-1, -1, w}, {0, -1, 1}, {1, -1, w}, {1, 0, 1}};
    std::vector<double> net;
    for (int j = 0; j < 2; ++j)
        for (auto& p : ring) {
            const double q[4] = {r * p[0] * p[2], r * p[1] * p[2], 4.0 * j * p[2], p[2]};
            net.insert(net.end(), q, q + 4);
        }
    return MakeSrf(2, 1, {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4}, {0, 0, 1, 1}, net, false);
}

} // namespace kxtest
