#include "geometry/KxptBUCKETgrid.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace
{

constexpr double kMinSize = 1e-10;      // smallest match width of the relative rule
constexpr int64_t kCellLimit = 1 << 20; // cell indices are clamped to +- this (21 bits a key part)
constexpr double kPointsPerCell = 5.0;

} // namespace

KxptBUCKETgrid::KxptBUCKETgrid(const KxgeomBOX& box, int32_t expected, KxmergeSETTINGS settings)
    : merge(settings)
{
    if (!(merge.distance >= 0.0))
        throw std::invalid_argument("merge distance must be a number not below zero");
    everywhere = merge.relative != 0 && merge.distance >= 1.0;
    double side[3] = {0.0, 0.0, 0.0};
    double width = 0.0; // the widest reach a point of the box can have
    if (!box.EmptyP()) {
        for (int i = 0; i < 3; ++i) {
            origin[i] = box.min[i];
            side[i] = std::max(0.0, box.max[i] - box.min[i]);
        }
        width = merge.relative != 0 && !everywhere ? Reach(box.MaxAbsCoord()) : Reach(0.0);
    } else {
        width = Reach(0.0);
    }
    // Cells sized for about five points each on a surface spread through the box.
    const double n = std::max(1.0, double(expected));
    const double area = side[0] * side[1] + side[1] * side[2] + side[0] * side[2];
    double size = area > 0.0 ? std::sqrt(2.0 * area * kPointsPerCell / n)
                             : std::max({side[0], side[1], side[2]}) * kPointsPerCell / n;
    size = std::max(size, 2.0 * width);
    if (!(size > 0.0) || !std::isfinite(size))
        size = std::max(1.0, 2.0 * width);
    if (!std::isfinite(size)) {
        // A match width beyond every range: each lookup searches all points.
        everywhere = true;
        size = 1.0;
    }
    cell = size;
    if (expected > 0) {
        // Estimates run high (a record mesh counts every corner): the store starts at most a
        // million points large and grows by its starting size.
        const int32_t first = int32_t(std::min<int64_t>(expected, 1 << 20)) * 3;
        points.SetShape(first, first);
        heads.reserve(size_t(expected / 4 + 1));
        next.reserve(size_t(expected));
    }
}

bool KxptBUCKETgrid::MatchP(double a, double b) const noexcept
{
    if (a == b)
        return true;
    const double d = std::fabs(a - b);
    if (merge.relative == 0)
        return d < merge.distance;
    return d < std::max(kMinSize, std::max(std::fabs(a), std::fabs(b)) * merge.distance);
}

double KxptBUCKETgrid::Reach(double a) const noexcept
{
    if (merge.relative == 0)
        return merge.distance;
    // |a - b| < d max(|a|, |b|) <= d (|a| + |a - b|) gives |a - b| < d |a| / (1 - d).
    return std::max(kMinSize, merge.distance * std::fabs(a) / (1.0 - merge.distance));
}

int64_t KxptBUCKETgrid::CellOf(int axis, double x) const noexcept
{
    const double c = std::floor((x - origin[axis]) / cell);
    if (!(c > double(-kCellLimit)))
        return -kCellLimit;
    if (c > double(kCellLimit - 1))
        return kCellLimit - 1;
    return int64_t(c);
}

uint64_t KxptBUCKETgrid::Key(int64_t i, int64_t j, int64_t k) noexcept
{
    const uint64_t a = uint64_t(i + kCellLimit), b = uint64_t(j + kCellLimit), c = uint64_t(k + kCellLimit);
    return (a << 42) | (b << 21) | c;
}

void KxptBUCKETgrid::Register(int32_t index, const double* p)
{
    const uint64_t key = Key(CellOf(0, p[0]), CellOf(1, p[1]), CellOf(2, p[2]));
    auto [it, fresh] = heads.try_emplace(key, index);
    next.push_back(fresh ? -1 : it->second);
    it->second = index;
}

int32_t KxptBUCKETgrid::FindOrAddPt(const double* p, bool& found)
{
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
        throw std::invalid_argument("a merged point must have finite coordinates");
    int32_t best = -1;
    auto matches = [&](int32_t q) {
        const double* s = PointAt(q);
        return MatchP(p[0], s[0]) && MatchP(p[1], s[1]) && MatchP(p[2], s[2]);
    };
    if (everywhere) {
        for (int32_t q = PointCount() - 1; q >= 0 && best < 0; --q)
            if (matches(q))
                best = q;
    } else {
        int64_t lo[3], hi[3];
        for (int i = 0; i < 3; ++i) {
            const double r = Reach(p[i]);
            lo[i] = CellOf(i, p[i] - r);
            hi[i] = CellOf(i, p[i] + r);
        }
        const double cells =
            double(hi[0] - lo[0] + 1) * double(hi[1] - lo[1] + 1) * double(hi[2] - lo[2] + 1);
        if (cells > std::max(27.0, double(PointCount()))) {
            // A reach of many cells (a relative rule far from the origin): every point is nearer.
            for (int32_t q = PointCount() - 1; q >= 0 && best < 0; --q)
                if (matches(q))
                    best = q;
        } else
            for (int64_t i = lo[0]; i <= hi[0]; ++i)
                for (int64_t j = lo[1]; j <= hi[1]; ++j)
                    for (int64_t k = lo[2]; k <= hi[2]; ++k) {
                        auto it = heads.find(Key(i, j, k));
                        if (it == heads.end())
                            continue;
                        // Each cell's chain runs from its last point back; the first match of a
                        // chain is its latest one.
                        for (int32_t q = it->second; q > best; q = next[size_t(q)])
                            if (matches(q)) {
                                best = q;
                                break;
                            }
                    }
    }
    if (best >= 0) {
        found = true;
        return best;
    }
    found = false;
    const int32_t index = PointCount();
    points.Append(p[0]);
    points.Append(p[1]);
    points.Append(p[2]);
    Register(index, p);
    return index;
}

void KxptBUCKETgrid::TakePts(KxbasicARRAY<double>& out)
{
    out = std::move(points);
    points = KxbasicARRAY<double>(6);
    heads.clear();
    next.clear();
}
