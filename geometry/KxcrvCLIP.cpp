// Clipping a curve at a constant coordinate.
#include "geometry/KxgeomBSPLcrv.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

// How far the point at t lies beyond the line (negative: inside).
double Beyond(const KxgeomBSPLcrv& c, double t, double value, bool maxSide, int coord)
{
    double out[3];
    if (c.EvalDerivs(t, 0, out, false, false) != 0)
        return 0.0;
    return maxSide ? out[coord] - value : value - out[coord];
}

// The parameter in [a, b] where the curve reaches the line; beyond at a, inside at b or the other way.
double Crossing(const KxgeomBSPLcrv& c, double a, double b, double value, bool maxSide, int coord)
{
    const bool outAtA = Beyond(c, a, value, maxSide, coord) > 0.0;
    for (int i = 0; i < 60 && b - a > 0.0; ++i) {
        const double m = 0.5 * (a + b);
        if ((Beyond(c, m, value, maxSide, coord) > 0.0) == outAtA)
            a = m;
        else
            b = m;
    }
    return 0.5 * (a + b);
}

// Control points beyond the line moved onto it; true when one moved.
bool ClampCtlpts(KxgeomBSPLcrv& c, double value, bool maxSide, int coord)
{
    bool moved = false;
    for (int i = 0; i <= c.N(); ++i) {
        double* p = c.Ctlpt(i);
        const double w = c.NonrationalP() ? 1.0 : p[c.Stride() - 1];
        if (w <= 0.0)
            continue;
        const double x = p[coord] / w;
        if (maxSide ? x > value : x < value) {
            p[coord] = value * w;
            moved = true;
        }
    }
    if (moved)
        c.ClearCaches(true);
    return moved;
}

} // namespace

KxrPTR<KxgeomBSPLcrv> KxgeomBSPLcrv::ClipAtParam(double value, bool maxSide, int coord,
                                                 const double* tolerance) const
{
    if (coord < 0 || coord >= Dim() || !std::isfinite(value))
        return nullptr;
    const double eps = std::max(tolerance ? tolerance[coord] : 0.0, 0.0);
    // Inside the convex hull of the control points: nothing passes the line.
    bool anyBeyond = false;
    for (int i = 0; i <= N() && !anyBeyond; ++i) {
        double p[3];
        GetCtlpt(i, p);
        anyBeyond = (maxSide ? p[coord] - value : value - p[coord]) > eps;
    }
    if (!anyBeyond)
        return nullptr;

    const double t0 = RangeStart(), t1 = RangeEnd();
    const int m = std::max(32, 8 * (N() + 1));
    std::vector<double> t(size_t(m) + 1), g(size_t(m) + 1);
    for (int i = 0; i <= m; ++i) {
        t[size_t(i)] = i == m ? t1 : t0 + (t1 - t0) * double(i) / double(m);
        g[size_t(i)] = Beyond(*this, t[size_t(i)], value, maxSide, coord);
    }
    size_t first = 0, last = size_t(m);
    while (first <= size_t(m) && g[first] > eps)
        ++first;
    if (first > size_t(m)) {
        // Beyond the line as a whole: it runs along it.
        KxrPTR<KxgeomBSPLcrv> out(new KxgeomBSPLcrv(*this));
        ClampCtlpts(*out, value, maxSide, coord);
        return out;
    }
    while (last > first && g[last] > eps)
        --last;
    double a = t0, b = t1;
    if (first > 0)
        a = Crossing(*this, t[first - 1], t[first], value, maxSide, coord);
    if (last < size_t(m))
        b = Crossing(*this, t[last], t[last + 1], value, maxSide, coord);
    KxrPTR<KxgeomBSPLcrv> out;
    if (first > 0 || last < size_t(m)) {
        out = SubCrv(a, b);
        if (!out)
            return nullptr;
    }
    const bool between =
        std::any_of(g.begin() + long(first), g.begin() + long(last) + 1, [&](double x) { return x > eps; });
    if (between) {
        if (!out)
            out.reset(new KxgeomBSPLcrv(*this));
        ClampCtlpts(*out, value, maxSide, coord);
    }
    if (out && out.get() == this)
        out.reset(new KxgeomBSPLcrv(*this));
    return out;
}
