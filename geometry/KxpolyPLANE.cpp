#include "geometry/KxpolyPLANE.h"

#include "foundation/KxvecMATH.h"

#include <algorithm>
#include <cmath>

bool KxFitPolygonPlane(std::span<const double* const> points, Kxplane& plane)
{
    const size_t n = points.size();
    if (n < 3)
        return false;
    double origin[3] = {0.0, 0.0, 0.0};
    for (const double* p : points)
        for (int i = 0; i < 3; ++i)
            origin[i] += p[i] / double(n);
    double sum[3] = {0.0, 0.0, 0.0};
    for (size_t i = 2; i < n; ++i) {
        double a[3], b[3], c[3];
        KxSubVectors(a, points[i - 1], points[0], 3);
        KxSubVectors(b, points[i], points[0], 3);
        KxCrossProduct(c, a, b);
        for (int k = 0; k < 3; ++k)
            sum[k] += c[k];
    }
    double normal[3];
    if (!std::isfinite(sum[0] + sum[1] + sum[2]) || KxNormalize(normal, sum, 3) != 0)
        return false;
    double x[3];
    if (KxPerpendicularVec(normal, x) != 0)
        return false;
    std::copy(origin, origin + 3, plane.origin);
    std::copy(normal, normal + 3, plane.normal);
    std::copy(x, x + 3, plane.refDir);
    plane.cornerFlag = true;
    return true;
}

bool KxPolygonTo2D(std::span<const double* const> points, KxpolyPLANAR& out)
{
    out.points.clear();
    if (!KxFitPolygonPlane(points, out.plane))
        return false;
    const Kxplane& pl = out.plane;
    KxCrossProduct(out.yDir, pl.normal, pl.refDir);
    out.points.reserve(points.size() + 1);
    auto near = [](const KxpolyPT2D& a, const KxpolyPT2D& b) {
        return std::hypot(a.x - b.x, a.y - b.y) < kKxPolyMergeDist;
    };
    for (size_t k = 0; k < points.size(); ++k) {
        double d[3];
        KxSubVectors(d, points[k], pl.origin, 3);
        const KxpolyPT2D q{KxDotProduct(d, pl.refDir, 3), KxDotProduct(d, out.yDir, 3), int32_t(k)};
        if (!out.points.empty() && near(out.points.back(), q))
            out.points.back() = q;
        else
            out.points.push_back(q);
    }
    // A polygon given with its closing point: the ring closes by itself.
    if (out.points.size() > 1 && near(out.points.back(), out.points.front()))
        out.points.pop_back();
    return true;
}
