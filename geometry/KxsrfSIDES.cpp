// Stepping between the knot spans of a surface direction.
#include "geometry/KxsrfSIDES.h"

#include "geometry/KxbsplKNOTS.h"

bool KxLocateSpan(const KxbsplKNOTS& kn, double& x, int side, int& i0, int& i1, bool wrap, bool closed)
{
    const int p = kn.degree, n = kn.n;
    auto spanAt = [&](double t) {
        int i = kn.FindSpan(t, false);
        // Non-empty span [knots[i], knots[i + 1]].
        while (i < n && !(kn.knots[i + 1] > kn.knots[i]))
            ++i;
        i0 = i;
        i1 = i + 1;
    };
    if (side == -1) {
        spanAt(x);
        return false;
    }
    // The neighbouring non-empty span on that side.
    const int dir = side == 1 ? 1 : -1;
    int j = side == 1 ? i1 : i0 - 1;
    while (j >= p && j <= n && !(kn.knots[j + 1] > kn.knots[j]))
        j += dir;
    if (j < p || j > n) {
        if (!(wrap && closed))
            return false;
        x = side == 1 ? kn.RangeStart() : kn.RangeEnd();
        spanAt(x);
        return true;
    }
    i0 = j;
    i1 = j + 1;
    return false;
}
