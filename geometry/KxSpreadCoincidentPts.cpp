/*
 * Separates neighbouring points that lie closer together than tol, working in place from the front
 * to the back of the array. The main function finds one run at a time, chooses the point that
 * stays and the neighbour to head for, and Fan places the other points of the run on the line
 * between them. A run reads its left neighbour after that point may have been moved, so the order
 * of the runs affects the result.
 */
#include "geometry/KxSpreadCoincidentPts.h"

#include <algorithm>
#include <cmath>

namespace
{

double Dist(const double* a, const double* b, int dim)
{
    double s = 0.0;
    for (int k = 0; k < dim; ++k)
        s += (a[k] - b[k]) * (a[k] - b[k]);
    return std::sqrt(s);
}

// Moves `moved` points (given by index through at()) from base toward target: the
// m-th of them (m = 1 ..) lands m steps away from base.
template <class At> void Fan(const double* base, const double* target, int moved, double tol, int dim, At at)
{
    double dir[8] = {};
    const double d = Dist(base, target, dim);
    // Written as a negated test so that a NaN distance also leaves the points alone; a zero
    // distance would give no direction.
    if (!(d > 0.0) || moved <= 0)
        return;
    for (int k = 0; k < dim; ++k)
        dir[k] = (target[k] - base[k]) / d;
    // Dividing by moved + 1 keeps the last point short of the target. With d = 3, tol = 1 and two
    // points the step is min(2, 1) = 1, so they land at 1 and 2.
    const double step = std::min(2.0 * tol, d / (moved + 1));
    double origin[8] = {};
    for (int k = 0; k < dim; ++k)
        origin[k] = base[k];
    for (int m = 1; m <= moved; ++m) {
        double* p = at(m);
        for (int k = 0; k < dim; ++k)
            p[k] = origin[k] + m * step * dir[k];
    }
}

} // namespace

bool KxSpreadCoincidentPts(double tol, double* points, int count, int stride, int dim, int runLength,
                           bool collapsedEnds[2]) noexcept
{
    collapsedEnds[0] = collapsedEnds[1] = false;
    // The limit of 8 is the size of the local arrays here and in Fan.
    if (count < 1 || dim < 1 || dim > 8 || stride < dim)
        return false;
    auto P = [&](int i) { return points + static_cast<long>(i) * stride; };
    bool allClose = true;
    for (int i = 1; i < count && allClose; ++i)
        allClose = Dist(P(0), P(i), dim) < tol;
    if (allClose)
        return false;

    int i = 0;
    while (i < count) {
        int j = i;
        while (j + 1 < count && Dist(P(j), P(j + 1), dim) < tol)
            ++j;
        const int c = j - i + 1;
        if (c >= 2) {
            double base[8];
            for (int k = 0; k < dim; ++k)
                base[k] = P(i)[k];
            if (i == 0) {
                collapsedEnds[0] = c >= runLength;
                Fan(base, P(j + 1), c - 1, tol, dim, [&](int m) { return P(i + m); });
            } else if (j == count - 1) {
                collapsedEnds[1] = c >= runLength;
                // The trailing run is anchored at its last point, so the copy of the first one is
                // replaced.
                for (int k = 0; k < dim; ++k)
                    base[k] = P(j)[k];
                Fan(base, P(i - 1), c - 1, tol, dim, [&](int m) { return P(j - m); });
            } else {
                // Split at the middle: an odd run keeps its middle point in place.
                const int half = c / 2;
                const int mid = i + half;
                for (int k = 0; k < dim; ++k)
                    base[k] = P(mid)[k];
                Fan(base, P(i - 1), half, tol, dim, [&](int m) { return P(mid - m); });
                // A run of 5 moves two points to each side of mid. A run of 4 has no middle point:
                // i + 1 and i go left, mid and i + 3 go right, with mid itself one step from its
                // old place. That is why base must be a copy.
                const int after = (c % 2 == 1) ? c - half - 1 : c - half;
                const int firstAfter = (c % 2 == 1) ? mid + 1 : mid;
                Fan(base, P(j + 1), after, tol, dim, [&](int m) { return P(firstAfter + m - 1); });
            }
        } else if (i == 0) {
            // A lone end point is a run of length 1, so it sets the flag only when runLength is 1
            // or less.
            collapsedEnds[0] = 1 >= runLength;
        } else if (j == count - 1) {
            collapsedEnds[1] = 1 >= runLength;
        }
        i = j + 1;
    }
    return true;
}
