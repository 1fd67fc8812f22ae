// Sweep angles of control nets about an axis, seam directions, and the cone
// and revolution operations that work on the owning surface's net.
#include "geometry/KxanalySWEEP.h"
#include "geometry/KxanalyFORMS.h"

#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxcomputeWALK.h"
#include "foundation/KxgeomPRIM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"

#include <algorithm>
#include <cmath>

namespace
{

// Control point i along d in row r of the other direction, dehomogenised.
void NetPt(const KxgeomBSPLsrf& srf, int d, int r, int i, double* out)
{
    // The first index of the net belongs to direction 0, so the walking index i and the row r
    // trade places when d is 1.
    if (d == 0)
        srf.GetCtlpt(i, r, out);
    else
        srf.GetCtlpt(r, i, out);
}

bool UsableDir(const KxgeomBSPLsrf& srf, int d)
{
    // Callers use both d and 1 - d as directions, so a value other than 0 or 1 must be stopped
    // before knots or net are read.
    return (d == 0 || d == 1) && srf.Net() && srf.Knots(0).ShapeP() && srf.Knots(1).ShapeP();
}

// Sum of the cross products of consecutive points projected into the plane normal to the axis.
class KxcomputeAREA : public KxcomputeBINARY
{
  public:
    // Keeps the two pointers without copying, so the axis point and direction must outlive the
    // walk.
    KxcomputeAREA(const double* A, const double* a) : origin(A), axis(a) {}
    void Visit(const double* p, const double* q, int i) override
    {
        // About the z axis, the points (1,0), (1,1), (0,1) give 1 + 1 = 2, twice the area swept
        // from the axis. The closing pair would add -1 and spoil that for an open arc.
        if (i >= lastIndex)
            return; // the closing pair is left out
        double pp[3], qq[3], c[3];
        Project(p, pp);
        Project(q, qq);
        KxCrossProduct(c, pp, qq);
        KxAddVectors(sum, sum, c, 3);
    }
    double sum[3] = {0, 0, 0};

  private:
    void Project(const double* p, double* out) const
    {
        double v[3] = {p[0] - origin[0], p[1] - origin[1], p[2] - origin[2]};
        // Takes out the part along the axis, which needs a unit axis. What is left lies in one
        // plane, so the cross products add up along the axis.
        KxVecAddScaled(out, v, -KxDotProduct(v, axis, 3), axis, 3);
    }
    const double* origin;
    const double* axis;
};

// Sum of segment . axis.
class KxcomputeDIRSUM : public KxcomputeUNARY
{
  public:
    explicit KxcomputeDIRSUM(const double* a) : axis(a) {}
    void Visit(const double* v, int) override { sum += v[0] * axis[0] + v[1] * axis[1] + v[2] * axis[2]; }
    double sum = 0.0;

  private:
    const double* axis;
};

} // namespace

// Walks the rows downwards and replaces the best one on a strictly greater distance, so distances
// 0, 3, 3 for rows 0 to 2 give row 2.
int KxRowFarthestFromAxis(const KxgeomBSPLsrf& srf, int d, const double* A, const double* a, double* distance)
{
    if (distance)
        *distance = 0.0;
    if (!UsableDir(srf, d))
        return -1;
    const int rows = srf.Knots(1 - d).n;
    const double eps = KxGetTolerances().ComputationalAccuracy;
    int best = -1;
    // Starting at the accuracy instead of zero makes rows within it count as lying on the axis,
    // where a start direction would be meaningless.
    double bestDist = eps;
    for (int r = rows; r >= 0; --r) {
        double p[3];
        NetPt(srf, d, r, 0, p);
        const double dist = std::sqrt(KxPtLineCrossSqr(A, a, p));
        if (dist > bestDist) {
            bestDist = dist;
            best = r;
        }
    }
    if (distance && best >= 0)
        *distance = bestDist;
    return best;
}

double KxSweepAngleOfRow(int d, const double* A, const double* a, const KxgeomBSPLsrf& srf, double* s)
{
    // With no row off the axis, s is left as it came in, so callers that use it afterwards fill it
    // with a perpendicular first.
    const int r = KxRowFarthestFromAxis(srf, d, A, a);
    if (r < 0)
        return KxTWO_PI;
    double p[3], v[3];
    NetPt(srf, d, r, 0, p);
    KxSubVectors(v, p, A, 3);
    // The start direction is the first control point seen along the axis, made unit length.
    // Together with w = a x s it gives the frame in which the angles are measured.
    KxVecAddScaled(v, v, -KxDotProduct(v, a, 3), a, 3);
    KxNormalize(s, v, 3);
    double w[3];
    KxCrossProduct(w, a, s);
    const int last = srf.Knots(d).n;
    double angle = 0.0;
    for (int i = 1; i <= last; ++i) {
        NetPt(srf, d, r, i, p);
        KxSubVectors(v, p, A, 3);
        // Each angle is taken near the previous one, so nine points 45 degrees apart run up to 360
        // instead of jumping to -135 after 180. Neighbouring points must therefore lie less than
        // half a turn apart.
        angle = KxAngleNear(angle, std::atan2(KxDotProduct(v, w, 3), KxDotProduct(v, s, 3)));
    }
    // The limit is 0.0001 below a full turn, so a closed row that falls short by rounding returns
    // exactly two pi.
    if (angle > 6.2830853071795865)
        return KxTWO_PI;
    return angle;
}

void KxSweepGapMidDir(int d, const double* A, const double* a, const KxgeomBSPLsrf& srf, double* out)
{
    double s[3];
    KxPerpendicularVec(a, s);
    const double sweep = KxSweepAngleOfRow(d, A, a, srf, s);
    // Within 0.05 radians of a full turn there is no useful gap, so the seam itself, the start
    // direction, is the answer.
    if (std::fabs(KxTWO_PI - std::fabs(sweep)) < 0.05) {
        std::copy(s, s + 3, out);
        return;
    }
    // The gap runs from the end of the sweep on to the full turn in the same sense. A sweep of 270
    // degrees gives (270 + 360) / 2 = 315, and one of -90 gives -225, which is 135.
    const double h = sweep > 0.0 ? (sweep + KxTWO_PI) / 2.0 : (sweep - KxTWO_PI) / 2.0;
    double t[3];
    KxCrossProduct(t, a, s);
    KxLinComb2(out, std::cos(h), s, std::sin(h), t, 3);
}

bool KxDirInSweepGapP(int d, const double* A, const double* a, const KxgeomBSPLsrf& srf, const double* q)
{
    double s[3];
    KxPerpendicularVec(a, s);
    const double sweep = KxSweepAngleOfRow(d, A, a, srf, s);
    // A closed sweep has no gap, so the test becomes whether q points to the same side of the axis
    // as the seam.
    if (std::fabs(KxTWO_PI - std::fabs(sweep)) < 0.05)
        return KxDotProduct(q, s, 3) > 0.0;
    double t[3];
    KxCrossProduct(t, a, s);
    const double phi = std::atan2(KxDotProduct(q, t, 3), KxDotProduct(q, s, 3));
    // The middle angle tells which way round the arc runs. A sweep of -90 degrees becomes the arc
    // from 0 through 315 to 270, so a direction at 180 lies in the gap.
    return !KxAngleInArcP(0.0, KxAngle0To2Pi(sweep / 2.0), KxAngle0To2Pi(sweep), KxAngle0To2Pi(phi));
}

// ---------------------------------------------------------------------------
// Members working on nets

double KxrevolveSRF::SweepAngle(const KxgeomBSPLsrf& srf) const
{
    double s[3];
    KxPerpendicularVec(axis, s);
    return KxSweepAngleOfRow(circDir, axisPt, axis, srf, s);
}

bool KxrevolveSRF::TooWideP(const KxgeomBSPLsrf& srf) const
{
    double dist = 0.0;
    KxRowFarthestFromAxis(srf, circDir, axisPt, axis, &dist);
    // This compares the first control point of the farthest row; the distance stays 0 when no row
    // is off the axis.
    return dist > 50000.0;
}

void KxrevolveSRF::GetRevCirCtlptCrvNormal(const KxgeomBSPLsrf& srf, int d, int row, const double* A,
                                           const double* a, double* n)
{
    // The result is not normalised: its length is twice the swept area and its sign against the
    // axis gives the turning sense. Unusable input leaves it zero.
    n[0] = n[1] = n[2] = 0.0;
    if (!UsableDir(srf, d) || row < 0 || row > srf.Knots(1 - d).n)
        return;
    KxcomputeAREA walk(A, a);
    const double* first = d == 0 ? srf.Ctlpt(0, row) : srf.Ctlpt(row, 0);
    walk.SetPoints(first, srf.Stride(), srf.NonrationalP(), srf.Knots(d).n + 1,
                   int64_t(sizeof(double)) * srf.CtlptStep(d));
    walk.Compute();
    std::copy(walk.sum, walk.sum + 3, n);
}

bool KxrevolveSRF::CrvInAxisDirP(const KxgeomBSPLcrv& crv, const double* a)
{
    KxcomputeDIRSUM walk(a);
    walk.SetPoints(crv.Ctlpts(), crv.Stride(), crv.NonrationalP(), crv.N() + 1,
                   int64_t(sizeof(double)) * crv.Stride());
    walk.Compute();
    // A sum of zero counts as running in the axis direction.
    return walk.sum >= 0.0;
}

void KxcirCONE::GapMidDir(const KxgeomBSPLsrf& srf, double* out) const
{
    double a[3];
    KxScaleVector(a, axisKept ? 1.0 : -1.0, axis, 3); // the axis found for the circles
    KxSweepGapMidDir(circDir, basePt, a, srf, out);
}

void KxellCYLINDER::SeamDir(const KxgeomBSPLsrf& srf, double* out) const
{
    // Of the two ends of the major axis, the one in the unswept gap is taken: majorDir if it lies
    // there, else its opposite.
    const bool inGap = KxDirInSweepGapP(circDir, axisPt, axis, srf, majorDir);
    KxScaleVector(out, inGap ? 1.0 : -1.0, majorDir, 3);
}

void KxellCONE::SeamDir(const KxgeomBSPLsrf& srf, double* out) const
{
    double a[3];
    KxScaleVector(a, axisKept ? 1.0 : -1.0, axis, 3); // the axis found for the circles
    const bool inGap = KxDirInSweepGapP(circDir, basePt, a, srf, majorDir);
    KxScaleVector(out, inGap ? 1.0 : -1.0, majorDir, 3);
}

bool KxcirCONE::SnapRulingRow(KxgeomBSPLsrf& srf) const
{
    if (srf.GetKind() == KxgeomBSPLsrf::KIND_OFFSET)
        return false;
    const int d = circDir;
    // n is the last index, so this asks for exactly two rows, one at each end of the rulings.
    if (!UsableDir(srf, d) || srf.Knots(1 - d).n != 1)
        return false;
    const int row = reversed ? 0 : 1;
    const int partner = 1 - row;
    const double wtol = KxGetTolerances().SameWeightTolerance;
    const int last = srf.Knots(d).n;
    for (int i = 0; i <= last; ++i) {
        double* p = d == 0 ? srf.Ctlpt(i, row) : srf.Ctlpt(row, i);
        const double* q = d == 0 ? srf.Ctlpt(i, partner) : srf.Ctlpt(partner, i);
        if (srf.NonrationalP()) {
            std::copy(basePt, basePt + 3, p);
            continue;
        }
        // The row takes the weight of its partner, so both ends of a ruling weigh the same. A base
        // point (1, 2, 3) with weight 0.5 is stored as (0.5, 1, 1.5, 0.5).
        const double w = q[3];
        if (std::fabs(p[3] - w) >= wtol)
            return false;
        for (int c = 0; c < 3; ++c)
            p[c] = basePt[c] * w;
        p[3] = w;
    }
    // The net was changed through raw pointers, so data cached from the old points must be
    // dropped.
    srf.ClearCaches();
    return true;
}
