/*
 * Classifies each side of the parameter rectangle from control points alone, comparing its row
 * first with the row's own first point and then with the opposite row. A status already held by
 * the surface is returned as it is, and tol then plays no part.
 */
#include "analysis/KxsrfSIDEstat.h"

#include "curves/KxgeomBSPLsrf.h"

#include <cmath>

namespace
{

// Control point k of side i's row (sides: 0 v start, 1 u end, 2 v end, 3 u start).
void RowPoint(const KxgeomBSPLsrf& srf, int side, int k, double* p)
{
    const int nu = srf.Knots(0).n;
    const int nv = srf.Knots(1).n;
    switch (side) {
    case 0:
        srf.GetCtlpt(k, 0, p);
        break;
    case 1:
        srf.GetCtlpt(nu, k, p);
        break;
    case 2:
        srf.GetCtlpt(k, nv, p);
        break;
    default:
        srf.GetCtlpt(0, k, p);
        break;
    }
}

int RowLength(const KxgeomBSPLsrf& srf, int side)
{
    // Knots().n is the highest control point index, hence the + 1; even sides run along u, odd
    // ones along v.
    return (side % 2 == 0 ? srf.Knots(0).n : srf.Knots(1).n) + 1;
}

double Dist(const double* a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

} // namespace

KxsrfBDRYstat KxSrfSideStatus(const KxgeomBSPLsrf& srf, double tol)
{
    if (srf.bdryStat)
        return *srf.bdryStat;
    KxsrfBDRYstat st;
    for (int side = 0; side < 4; ++side) {
        const int n = RowLength(srf, side);
        double p0[3];
        RowPoint(srf, side, 0, p0);
        // Tested before joining, so a side that satisfies both tests is reported as collapsed.
        bool collapsed = true;
        for (int k = 1; k < n && collapsed; ++k) {
            double p[3];
            RowPoint(srf, side, k, p);
            collapsed = Dist(p, p0) < tol;
        }
        if (collapsed) {
            st.sideStatus[side] = KxsrfBDRYstat::SIDE_COLLAPSED;
            continue;
        }
        bool joined = true;
        for (int k = 0; k < n && joined; ++k) {
            double p[3], q[3];
            RowPoint(srf, side, k, p);
            // Opposite rows have equal length and are compared index by index, so a row that
            // matches only in reverse order is not joined. Side 3 pairs with (3 + 2) % 4 = 1.
            RowPoint(srf, (side + 2) % 4, k, q);
            joined = Dist(p, q) < tol;
        }
        st.sideStatus[side] = joined ? KxsrfBDRYstat::SIDE_JOINED : KxsrfBDRYstat::SIDE_NORMAL;
    }
    return st;
}
