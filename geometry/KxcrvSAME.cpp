/*
 * Decides whether two curves cover the same path within a distance x and can pair up their
 * parameters. KxSameCrvP settles the direction from the end points, then leaves the interior to
 * KxCrvsCoincideDist, which samples one curve and projects the samples onto the other in order,
 * each projection starting from the parameter found before it. DBL_MAX is the failure value passed
 * between the two. The length comparison comes last, so curves that part early are rejected
 * without measuring them.
 */
#include "geometry/KxcrvSAME.h"

#include "geometry/KxcrvPROJECT.h"
#include "geometry/KxcrvSAMPLE.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "foundation/Kxtolerances.h"

#include <algorithm>
#include <cmath>

namespace
{

double Dist(const double* a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

} // namespace

double KxCrvsCoincideDist(int r, const KxgeomBSPLcrv& c1, const KxgeomBSPLcrv& c2, double x,
                          Kxtolerances& tol, const double* lengths, std::vector<double>* params1,
                          std::vector<double>* params2)
{
    // On equal degrees c1 is the sampled one. The flag is needed again below to hand the parameter
    // lists back in the caller's order.
    const bool firstSampled = c1.Degree() >= c2.Degree();
    const KxgeomBSPLcrv& A = firstSampled ? c1 : c2;
    const KxgeomBSPLcrv& B = firstSampled ? c2 : c1;
    std::vector<double> prm, pts;
    const int n = KxCrvSampleParams(A, 1.0f, 0.0, 5, &prm, &pts);
    const double aRange = A.RangeEnd() - A.RangeStart();
    const double b0 = B.RangeStart(), b1 = B.RangeEnd();
    std::vector<double> bParams;
    bParams.push_back(r == 0 ? b0 : b1);
    double guess = b0;
    // The first guess is the same fraction of B's range as the first step takes of A's: a step of
    // 0.25 in a range of 1, on B from 0 to 2, gives 0.5, or 1.5 when reversed.
    if (n > 1 && aRange > 0.0) {
        const double f = (prm[1] - prm[0]) / aRange * (b1 - b0);
        guess = r == 0 ? b0 + f : b1 - f;
    }
    double worst = -DBL_MAX;
    for (int i = 1; i + 1 < n; ++i) {
        double t = guess, foot[3], d = DBL_MAX;
        // The negated test also rejects a NaN distance.
        if (KxProjectPtToCrvFrom(B, &pts[3 * static_cast<size_t>(i)], t, foot, d, tol) != 0 || !(d <= x))
            return DBL_MAX;
        worst = std::max(worst, d);
        bParams.push_back(t);
        guess = t;
    }
    double la = 0.0, lb = 0.0;
    if (lengths) {
        la = lengths[0];
        lb = lengths[1];
    } else {
        la = c1.LengthBetween(c1.RangeStart(), c1.RangeEnd(), tol);
        lb = c2.LengthBetween(c2.RangeStart(), c2.RangeEnd(), tol);
    }
    const double larger = std::max(la, lb);
    const double diff = std::fabs(la - lb);
    if (larger >= tol.ComputationalAccuracy && diff >= x && diff >= 0.1 * larger)
        return DBL_MAX;
    if (params1 || params2) {
        if (n > 0)
            bParams.push_back(r == 0 ? b1 : b0);
        std::vector<double> aParams(prm.begin(), prm.end());
        std::vector<double>& p1 = firstSampled ? aParams : bParams;
        std::vector<double>& p2 = firstSampled ? bParams : aParams;
        if (params1)
            *params1 = p1;
        if (params2)
            *params2 = p2;
    }
    return worst;
}

bool KxSameCrvP(const KxgeomBSPLcrv& c1, const KxgeomBSPLcrv& c2, int& direction, double x, Kxtolerances& tol)
{
    double a0[3], a1[3], b0[3], b1[3];
    c1.StartPt(a0);
    c1.EndPt(a1);
    c2.StartPt(b0);
    c2.EndPt(b1);
    const bool same = Dist(a0, b0) <= x && Dist(a1, b1) <= x;
    const bool opposite = Dist(a0, b1) <= x && Dist(a1, b0) <= x;
    if (direction < 0) {
        if (same) {
            direction = 0;
            // On a closed curve the ends can match in both directions, so the start tangents
            // decide: opposed or perpendicular ones mean reversed.
            const bool closed = Dist(a0, a1) <= x || Dist(b0, b1) <= x;
            if (closed) {
                double ta[6], tb[6];
                const bool both = KxCrvTangentDir(c1, c1.RangeStart(), ta, false) == 0 &&
                                  KxCrvTangentDir(c2, c2.RangeStart(), tb, false) == 0;
                if (!both || ta[3] * tb[3] + ta[4] * tb[4] + ta[5] * tb[5] <= 0.0)
                    direction = 1;
            }
        } else if (opposite) {
            direction = 1;
        } else {
            return false;
        }
    }
    if (direction == 0 ? !same : !opposite)
        return false;
    return KxCrvsCoincideDist(direction, c1, c2, x, tol) != DBL_MAX;
}
