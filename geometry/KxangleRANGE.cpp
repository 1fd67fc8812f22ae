// Angle intervals.
#include "geometry/KxangleRANGE.h"

#include "foundation/KxvecMATH.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{

// x moved by whole turns to the smallest value not below lo. Far-away values are
// first brought near lo in one step, so the work does not grow with the number of
// turns; the result is x + k * 2 pi for a whole k as exactly as doubles allow.
double RaiseToAtLeast(double x, double lo)
{
    if (x >= lo)
        return x;
    const double turns = std::floor((lo - x) / KxTWO_PI);
    if (turns > 1.0)
        x += (turns - 1.0) * KxTWO_PI;
    for (int i = 0; i < 4 && x < lo; ++i)
        x += KxTWO_PI;
    return x;
}

// x moved by whole turns to the largest value not above hi.
double LowerToAtMost(double x, double hi)
{
    if (x <= hi)
        return x;
    const double turns = std::floor((x - hi) / KxTWO_PI);
    if (turns > 1.0)
        x -= (turns - 1.0) * KxTWO_PI;
    for (int i = 0; i < 4 && x > hi; ++i)
        x -= KxTWO_PI;
    return x;
}

// Brings a value more than a few turns from the origin into (-2 pi, 2 pi) exactly
// (fmod does not round), so that adding a turn still changes it.
double ReduceFar(double x)
{
    return std::fabs(x) > 8.0 * KxTWO_PI ? std::fmod(x, KxTWO_PI) : x;
}

} // namespace

KxangleRANGE KxangleRANGE::Empty() noexcept
{
    return KxangleRANGE(DBL_MAX, -DBL_MAX);
}

void KxangleRANGE::Normalize(KxangleRANGE& first, KxangleRANGE& second) const noexcept
{
    double a = start, b = end;
    if (a <= b && b - a >= KxTWO_PI) {
        first = KxangleRANGE(0.0, KxTWO_PI);
        return;
    }
    // A range that starts more than a turn away is first moved by whole turns so
    // that it starts in [0, 2 pi); the rules below cover ranges that start within
    // one turn of [0, 2 pi] only.
    if (std::isfinite(a) && std::isfinite(b) && (a < -KxTWO_PI || a >= KxTWO_PI)) {
        const double shift = a - KxAngle0To2Pi(a);
        a -= shift;
        b -= shift;
    }
    if (b > KxTWO_PI) {
        first = KxangleRANGE(0.0, b - KxTWO_PI);
        second = KxangleRANGE(std::max(a, 0.0), KxTWO_PI);
    } else if (a <= -KxTWO_PI) {
        first = KxangleRANGE(0.0, b < 0.0 ? b + KxTWO_PI : KxTWO_PI);
        second = KxangleRANGE(a + 2.0 * KxTWO_PI, KxTWO_PI);
    } else if (a < 0.0) {
        if (b < 0.0) {
            first = KxangleRANGE(a + KxTWO_PI, b + KxTWO_PI);
        } else {
            first = KxangleRANGE(0.0, b);
            second = KxangleRANGE(a + KxTWO_PI, KxTWO_PI);
        }
    } else {
        first = KxangleRANGE(a, b);
    }
}

bool KxangleRANGE::ContainsP(double x) const noexcept
{
    if (start > end)
        return false;
    if (!std::isfinite(x) || !std::isfinite(start) || !std::isfinite(end))
        return false;
    x = ReduceFar(x);
    x = RaiseToAtLeast(x, start);
    x = LowerToAtMost(x, end);
    return start <= x && x <= end;
}

void KxangleRANGE::Complement(KxangleRANGE& out) const noexcept
{
    if (start > end) {
        out = *this;
        return;
    }
    const double e = KxAngle0To2Pi(end);
    out = KxangleRANGE(e, e + KxTWO_PI - (end - start));
}
