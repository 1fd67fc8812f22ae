/*
 * Evaluates the sample points of one curve or surface on first request and measures how far apart
 * they lie. The parameter lists decide how many points there are and where; CrvPoints or SrfPoints
 * turns them into coordinates, and MaxNeighbourDist then works on those coordinates. Dropping the
 * points keeps the parameters and a distance already cached, so a later request evaluates the
 * points again.
 */
#include "geometry/KxmeshINFO.h"

#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxgeomBOX.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

KxmeshINFO::KxmeshINFO(const KxmeshINFO& other)
    : KxrCOUNT(other), surface(other.surface), stamp(other.stamp), maxNeighbourDist(other.maxNeighbourDist)
{
    // points stays empty in the copy although maxNeighbourDist comes along, so a copy can return a
    // cached distance before it has any points.
    for (int d = 0; d < 2; ++d) {
        isoCounts[d] = other.isoCounts[d];
        sampleCounts[d] = other.sampleCounts[d];
        isoValues[d] = other.isoValues[d];
        sampleValues[d] = other.sampleValues[d];
        splitValues[d] = other.splitValues[d];
    }
}

size_t KxmeshINFO::PointCount() const noexcept
{
    if (!surface)
        return sampleValues[0].size();
    // With 3 fixed-v lines of 5 samples and 2 fixed-u lines of 4 samples this gives 3 * 5 + 2 * 4
    // = 23 points.
    return isoValues[1].size() * sampleValues[0].size() + isoValues[0].size() * sampleValues[1].size();
}

const std::vector<double>& KxmeshINFO::CrvPoints(const KxgeomBSPLcrv& curve)
{
    if (surface)
        throw std::logic_error("curve points asked of a surface's mesh information");
    // Once points is filled the curve is no longer looked at, so the same curve has to be passed
    // on each call.
    if (!points.empty() || sampleValues[0].empty())
        return points;
    curve.RequireValid();
    points.resize(sampleValues[0].size() * 3);
    for (size_t i = 0; i < sampleValues[0].size(); ++i)
        curve.EvalDerivs(sampleValues[0][i], 0, &points[3 * i], false, false);
    return points;
}

const std::vector<double>& KxmeshINFO::SrfPoints(const KxgeomBSPLsrf& srf)
{
    if (!surface)
        throw std::logic_error("surface points asked of a curve's mesh information");
    if (!points.empty() || PointCount() == 0)
        return points;
    srf.RequireValid();
    points.resize(PointCount() * 3);
    double* out = points.data();
    // One family: lines at the fixed values of direction `fixed`, each sampled
    // along the other direction.
    auto family = [&](int fixed) {
        double uv[2];
        for (double x : isoValues[fixed])
            for (double y : sampleValues[1 - fixed]) {
                uv[fixed] = x;
                uv[1 - fixed] = y;
                srf.EvalDerivsUV(uv, 0, out, nullptr, false);
                out += 3;
            }
    };
    // The fixed-v lines must come first: MaxNeighbourDist reads the start of points as that
    // family, one line after another.
    family(1);
    family(0);
    return points;
}

double KxmeshINFO::MaxNeighbourDist()
{
    if (maxNeighbourDist > -1.0)
        return maxNeighbourDist;
    auto dist = [&](size_t a, size_t b) {
        const double* p = &points[3 * a];
        const double* q = &points[3 * b];
        return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                         (p[2] - q[2]) * (p[2] - q[2]));
    };
    double best = 0.0;
    const size_t perLine = sampleValues[0].size();
    const size_t lines = surface ? isoValues[1].size() : 1;
    if (points.size() < 3 * perLine * lines)
        return 0.0; // not evaluated yet: nothing to cache
    for (size_t l = 0; l < lines; ++l)
        for (size_t i = 0; i < perLine; ++i) {
            const size_t k = l * perLine + i;
            if (i + 1 < perLine)
                best = std::max(best, dist(k, k + 1));
            if (l + 1 < lines)
                best = std::max(best, dist(k, k + perLine));
        }
    maxNeighbourDist = best;
    return best;
}

void KxmeshINFO::FreePoints() noexcept
{
    // Swapping with an empty temporary gives the memory back, which clear() need not do.
    std::vector<double>().swap(points);
}

bool KxmeshINFO::SplitInBoxP(const KxgeomBOX& box) const noexcept
{
    if (box.EmptyP())
        return false;
    for (int d = 0; d < 2; ++d) {
        // A range of 0 to 16 shrinks to 1 to 15: a split value of 1 does not count, 1.5 does.
        const double shrink = (box.max[d] - box.min[d]) / 16.0;
        const double lo = box.min[d] + shrink, hi = box.max[d] - shrink;
        for (double s : splitValues[d])
            if (s > lo && s < hi)
                return true;
    }
    return false;
}

void KxmeshINFO::AddSplitValues(int dir, const std::vector<double>& values)
{
    if (dir != 0 && dir != 1)
        throw std::invalid_argument("split direction must be 0 (u) or 1 (v)");
    FreePoints();
    std::vector<double>& list = splitValues[dir];
    // Equal values are kept, so adding the same list twice stores each value twice.
    list.insert(list.end(), values.begin(), values.end());
    std::sort(list.begin(), list.end());
}
