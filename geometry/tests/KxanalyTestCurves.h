// Curves with known geometry shared by the analysis tests.
#pragma once

#include "geometry/KxcrvCRVintsec.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/tests/KxbsplTestUtil.h"
#include "foundation/KxrCOUNT.h"

#include <cmath>
#include <memory>
#include <vector>

namespace kxtest
{

// Full ellipse with semi-axes a (x) and b (y) about (cx, cy) as a rational
// quadratic 2D curve on [0, 1], counter-clockwise from (cx + a, cy); clockwise
// with ccw false.
inline KxgeomBSPLcrv* Ellipse2D(double a, double b, double cx = 0, double cy = 0, bool ccw = true)
{
    const double w = std::sqrt(2.0) / 2.0;
    const double s = ccw ? 1.0 : -1.0;
    const double P[9][3] = {{1, 0, 1},   {1, 1, w},  {0, 1, 1},  {-1, 1, w}, {-1, 0, 1},
                            {-1, -1, w}, {0, -1, 1}, {1, -1, w}, {1, 0, 1}};
    std::vector<double> pts;
    for (const auto& p : P) {
        const double x = cx + a * p[0], y = cy + s * b * p[1];
        pts.insert(pts.end(), {x * p[2], y * p[2], p[2]});
    }
    return MakeCrv(2, {0, 0, 0, .25, .25, .5, .5, .75, .75, 1, 1, 1}, pts, false, true);
}

inline KxgeomBSPLcrv* Circle2D(double r, double cx = 0, double cy = 0, bool ccw = true)
{
    return Ellipse2D(r, r, cx, cy, ccw);
}

// Quarter of the unit circle from (1, 0) to (0, 1) on [0, 1].
inline KxgeomBSPLcrv* QuarterCircle2D()
{
    const double w = std::sqrt(2.0) / 2.0;
    return MakeCrv(2, {0, 0, 0, 1, 1, 1}, {1, 0, 1, w, w, w, 0, 1, 1}, false, true);
}

// Straight 2D polyline of degree 1 with integer knots.
inline KxgeomBSPLcrv* Polyline2D(const std::vector<double>& xy)
{
    const int m = int(xy.size()) / 2;
    std::vector<double> k{0};
    for (int i = 0; i < m; ++i)
        k.push_back(i);
    k.push_back(m - 1);
    return MakeCrv(1, k, xy, true, true);
}

inline void PointAt(const KxgeomBSPLcrv& c, double t, double* out)
{
    c.EvalDerivs(t, 0, out, false, false);
}

// A chain of curves that the test owns, as an intersection set of kind kChain.
struct TestChain {
    std::vector<KxrPTR<KxgeomBSPLcrv>> curves;
    std::unique_ptr<KxcrvCRVintsec> set;

    void Add(KxgeomBSPLcrv* c) { curves.emplace_back(c); }
    KxcrvCRVintsec& Set()
    {
        std::vector<const KxgeomBSPLcrv*> ptrs;
        for (auto& c : curves)
            ptrs.push_back(c.get());
        set = std::make_unique<KxcrvCRVintsec>(ptrs, KxcrvCRVintsec::kChain);
        return *set;
    }
};

} // namespace kxtest
