// Lengths of control polygons: the cheap upper bound of a curve's arc length
// and the degeneracy test built on it.
#include "geometry/KxgeomBSPLcrv.h"
#include "foundation/KxvecMATH.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

// Polygon length from control point a to b; the sum stops as soon as it passes limit.
double PolyLength(const KxgeomBSPLcrv& crv, int a, int b, double limit)
{
    a = std::max(a, 0);
    b = std::min(b, crv.N());
    double len = 0.0, prev[3], p[3];
    if (a >= b)
        return 0.0;
    crv.GetCtlpt(a, prev);
    for (int i = a + 1; i <= b && len <= limit; ++i) {
        crv.GetCtlpt(i, p);
        len += std::sqrt(KxSqrDistance(p, prev, 3));
        std::copy(p, p + 3, prev);
    }
    return len;
}

} // namespace

double KxgeomBSPLcrv::CtlPolyLengthRange(int a, int b) const
{
    return PolyLength(*this, a, b, std::numeric_limits<double>::infinity());
}

double KxgeomBSPLcrv::CtlPolyLength() const
{
    return CtlPolyLengthRange(0, N());
}

bool KxgeomBSPLcrv::CurveDegenertedP(double x) const
{
    return PolyLength(*this, 0, N(), x) <= x;
}

double KxgeomBSPLcrv::BreakpointLerp(double x, int i)
{
    return (1.0 - x) * Breakpoint(i) + x * Breakpoint(i + 1);
}

bool KxgeomBSPLcrv::SegParamToKnots(int i, double length, double tol, double& p) const
{
    if (p < -tol || p > length + tol || i < 0 || i + 2 >= knots.KnotCount())
        return false;
    const double a = knots.knots[i + 1], b = knots.knots[i + 2];
    p = std::clamp(a + (length > 0.0 ? p / length : 0.0) * (b - a), a, b);
    return true;
}
