// Small value arithmetic on three-vectors held as std::array<double, 3>, for geometry that passes
// and returns points whole (the ACIS and XT curve and surface rebuilds).
#pragma once

#include <array>
#include <cmath>

namespace kxvec3
{

using Vec = std::array<double, 3>;

inline Vec Add(const Vec& a, const Vec& b)
{
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
inline Vec Sub(const Vec& a, const Vec& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
inline Vec Mul(const Vec& a, double s)
{
    return {a[0] * s, a[1] * s, a[2] * s};
}
inline double Dot(const Vec& a, const Vec& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline Vec Cross(const Vec& a, const Vec& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double Len(const Vec& a)
{
    return std::sqrt(Dot(a, a));
}
inline bool FiniteP(const Vec& a)
{
    return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]);
}

} // namespace kxvec3
