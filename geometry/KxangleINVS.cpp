// Angle inversion and angle range lists (see KxangleINVS.h).
#include "geometry/KxangleINVS.h"

#include "geometry/KxbdryLOOPS.h"
#include "geometry/KxcrvSAMPLE.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <numbers>

namespace
{

constexpr double kDeg = std::numbers::pi / 180.0;

} // namespace

// One pass is enough while the list is disjoint: lo and hi grow only to the bounds of erased
// ranges, and those did not meet the ranges already passed over. The tests are closed, so ranges
// that merely touch are merged: adding [1, 2] to {[0, 1], [2, 3]} leaves {[0, 3]}. The result goes
// to the back, so the order by start is lost until Finish sorts.
void KxAngleRangesAddUnion(KxangleRANGES& list, const KxangleRANGE& r)
{
    if (r.EmptyP())
        return;
    double lo = r.start, hi = r.end;
    for (auto it = list.begin(); it != list.end();) {
        if (!it->EmptyP() && it->start <= hi && lo <= it->end) {
            lo = std::min(lo, it->start);
            hi = std::max(hi, it->end);
            it = list.erase(it);
        } else {
            ++it;
        }
    }
    list.emplace_back(lo, hi);
}

KxangleINVSobj::KxangleINVSobj(const KxframeREC& frame, const KxbdryLOOPS* loops, double radius,
                               const KxviewMATRIX* xf, double ratio)
    : loops_(loops), toFrame_(frame, true), radius_(radius), ratio_(ratio)
{
    if (xf)
        toFrame_.MultiplyBy(*xf);
}

double KxangleINVSobj::Invert(double* p)
{
    toFrame_.XformPt(p);
    // Dividing y by the ratio turns the ellipse into a circle, so the result is the ellipse's
    // parameter, not the polar angle: (a cos t, ratio a sin t) gives t. p keeps its undivided y,
    // which OnAxisP expects.
    lastAngle = std::atan2(p[1] / ratio_, p[0]);
    return lastAngle;
}

bool KxangleINVSobj::OnAxisP(const double* p, bool firstPoint)
{
    const double ax = std::fabs(p[0]), ay = std::fabs(p[1]);
    const double rx = radius_, ry = radius_ * ratio_;
    if (ax / rx < 0.08 && ay / ry < 0.08)
        nearAxis = true;
    if (!firstPoint && ax < 1e-6 && ay < 1e-6)
        nearAxis = true;
    // Beyond this limit a point is off the axis whatever the radius; between 1e-6 and the limit
    // the size of the section decides. With ratio 1, an offset of 4e-5 is on the axis at radius
    // 100 (4e-7 of it) but not at radius 1.
    if (ax > 5e-5 || ay > 5e-5)
        return false;
    if (ax < 1e-6 && ay < 1e-6)
        return true;
    return firstPoint ? (ax / rx < 1e-6 && ay / ry < 1e-6) : (ax / ry < 1e-6 && ay / rx < 1e-6);
}

void KxangleINVSobj::AddRunning(KxangleRANGES& list, double lo, double hi)
{
    // A run that took no angle still has lo = DBL_MAX and hi = -DBL_MAX, and is dropped here.
    if (lo > hi)
        return;
    // Both start empty because Normalize writes the second only when the range splits, and the
    // union ignores empty ranges. A run [-0.5, 0.5] becomes [0, 0.5] and [2 pi - 0.5, 2 pi].
    KxangleRANGE a = KxangleRANGE::Empty(), b = KxangleRANGE::Empty();
    KxangleRANGE(lo, hi).Normalize(a, b);
    KxAngleRangesAddUnion(list, a);
    KxAngleRangesAddUnion(list, b);
}

namespace
{

// An angle run: each angle moved by whole turns to within pi of the one before.
struct KxangleRUN {
    double lo = DBL_MAX, hi = -DBL_MAX, prev = 0.0;
    bool any = false;
    void Take(double a)
    {
        // Without this step a curve crossing the cut of atan2 would seem to go round the other
        // way: 3.1 followed by -3.1 becomes 3.1 and 3.183, a run of 0.083 instead of 6.2. Samples
        // must therefore lie less than half a turn apart.
        const double h = any ? KxAngleNear(prev, a) : a;
        lo = std::min(lo, h);
        hi = std::max(hi, h);
        prev = h;
        any = true;
    }
};

} // namespace

void KxangleINVSobj::ForEachSample(const KxgeomBSPLcrv& crv, const std::function<void(double*, bool)>& take)
{
    double p[3];
    crv.StartPt(p);
    take(p, true);
    std::vector<double> pts;
    KxCrvSampleParams(crv, 1.0f, 0.0, 3, nullptr, &pts);
    // The first triple is skipped because the start point has been handed over already. take may
    // overwrite the point it gets, as Invert does; both buffers are local.
    for (size_t i = 3; i + 2 < pts.size(); i += 3)
        take(&pts[i], false);
}

void KxangleINVSobj::AddCrv(const KxgeomBSPLcrv& crv)
{
    if (!crv.ValidP())
        return;
    KxangleRUN run;
    ForEachSample(crv, [&](double* p, bool first) {
        const double a = Invert(p);
        // Invert must come first, since this test reads frame coordinates. The angle of a point on
        // the axis is arbitrary and would widen the run.
        if (!OnAxisP(p, first))
            run.Take(a);
    });
    AddRunning(ranges, run.lo, run.hi);
}

void KxangleINVSobj::Finish()
{
    std::erase_if(ranges, [](const KxangleRANGE& r) { return r.EmptyP(); });
    // The gap functions take the next range in the list as the next one round the circle, so they
    // depend on this order.
    std::sort(ranges.begin(), ranges.end(),
              [](const KxangleRANGE& a, const KxangleRANGE& b) { return a.start < b.start; });
}

// The joint is found by distance, not from the sense of the uses: the nearest of the four pairs of
// ends is taken as the place where the curves meet.
double KxangleINVSobj::EndGapAngle(const KxgeomBSPLcrv& a, const KxgeomBSPLcrv& b, bool closing)
{
    double A[2][3], B[2][3];
    a.StartPt(A[0]);
    a.EndPt(A[1]);
    b.StartPt(B[0]);
    b.EndPt(B[1]);
    int bi = 0, bj = 0;
    double best = DBL_MAX;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            const double d = KxSqrDistance(A[i], B[j], 3);
            if (d < best) {
                best = d;
                bi = i;
                bj = j;
            }
        }
    // In a loop of two curves the nearest pair is the joint already measured, so the closing joint
    // is the one between the two other ends.
    if (closing) {
        bi = 1 - bi;
        bj = 1 - bj;
    }
    const double gap = std::sqrt(KxSqrDistance(A[bi], B[bj], 3));
    double p[3] = {A[bi][0], A[bi][1], A[bi][2]};
    toFrame_.XformPt(p);
    const double e = std::hypot(p[0], p[1] / ratio_);
    // So close to the axis the quotient below would blow up or mean nothing; the flag reports the
    // case instead.
    if (e < 1e-8 || e / radius_ < 1e-6) {
        nearAxis = true;
        return 0.0;
    }
    // The chord over the distance from the axis stands for the angle, which is close for small
    // gaps: 0.01 at distance 2 gives 0.005.
    return gap / e;
}

void KxangleINVSobj::ScanLoops()
{
    if (loops_) {
        for (const KxbdryLOOP& l : loops_->loops) {
            const KxgeomBSPLcrv* first = nullptr;
            const KxgeomBSPLcrv* prev = nullptr;
            int count = 0;
            for (const KxbdryUSE& u : l.uses) {
                if (u.sense == -1 || !u.crv)
                    continue;
                AddCrv(*u.crv);
                if (prev)
                    maxGapAngle = std::max(maxGapAngle, EndGapAngle(*prev, *u.crv, false));
                else
                    first = u.crv;
                prev = u.crv;
                ++count;
            }
            // Joins the last curve to the first. With a single curve both are the same, the
            // nearest pair is an end with itself, and the gap is 0.
            if (prev)
                maxGapAngle = std::max(maxGapAngle, EndGapAngle(*prev, *first, count == 2));
        }
    }
    Finish();
}

// ---- torus ----

KxtorusANGLEinvs::KxtorusANGLEinvs(const KxframeREC& frame, const KxbdryLOOPS* loops, double R, double r,
                                   const KxviewMATRIX* xf)
    : KxangleINVSobj(frame, loops, R + r, xf, 1.0), majorRadius(R), spindle(!(R > r))
{
}

double KxtorusANGLEinvs::Invert(double* p)
{
    toFrame_.XformPt(p);
    lastAngle = std::atan2(p[1], p[0]);
    // The tube angle is measured from the tube's centre circle, 0 on the outer side: with major
    // radius 3, (4, 0, 0) gives 0, (3, 0, 1) gives pi / 2 and (2, 0, 0) gives pi.
    lastSecondAngle = std::atan2(p[2], std::hypot(p[0], p[1]) - majorRadius);
    return lastSecondAngle;
}

void KxtorusANGLEinvs::AddCrv(const KxgeomBSPLcrv& crv)
{
    if (!crv.ValidP())
        return;
    KxangleRUN u, v;
    ForEachSample(crv, [&](double* p, bool first) {
        // This call also sets lastAngle, which the u run reads next, so the order matters. The
        // tube angle is kept even for a point on the axis, where only u is undefined.
        v.Take(Invert(p));
        if (!(spindle && OnAxisP(p, first)))
            u.Take(lastAngle);
    });
    AddRunning(ranges, u.lo, u.hi);
    AddRunning(tubeRanges, v.lo, v.hi);
}

void KxtorusANGLEinvs::Finish()
{
    KxangleINVSobj::Finish();
    std::erase_if(tubeRanges, [](const KxangleRANGE& r) { return r.EmptyP(); });
    std::sort(tubeRanges.begin(), tubeRanges.end(),
              [](const KxangleRANGE& a, const KxangleRANGE& b) { return a.start < b.start; });
}

// ---- range lists ----

namespace
{

// Gap after range i up to the next non-empty range (wrapping); 0 for an empty range.
double GapAfter(const KxangleRANGES& list, size_t i)
{
    if (list[i].EmptyP())
        return 0.0;
    const size_t n = list.size();
    // k runs up to n so that a lone non-empty range is compared with itself, one turn on.
    for (size_t k = 1; k <= n; ++k) {
        const KxangleRANGE& nx = list[(i + k) % n];
        if (nx.EmptyP())
            continue;
        double s = nx.start;
        // A start below this end means that the search wrapped past 2 pi: after [5, 6] with [0.5,
        // 1] first in the list, the gap is 0.5 + 2 pi - 6 = 0.783.
        if (s < list[i].end)
            s += KxTWO_PI;
        return s - list[i].end;
    }
    return 0.0;
}

// Index of the (k+1)-th largest value (ties to the lower index); -1 when none.
int NthLargest(std::vector<double> v, const KxangleRANGES& list, int k)
{
    if (k < 0 || k >= int(v.size()))
        return -1;
    int best = -1;
    // Each round finds the largest value left and strikes it out with -1, which is why v is taken
    // by value.
    for (int round = 0; round <= k; ++round) {
        best = -1;
        for (int i = 0; i < int(v.size()); ++i)
            if (v[size_t(i)] >= 0.0 && !list[size_t(i)].EmptyP() &&
                (best < 0 || v[size_t(i)] > v[size_t(best)]))
                best = i;
        if (best < 0)
            return -1;
        if (round < k)
            v[size_t(best)] = -1.0;
    }
    return best;
}

} // namespace

KxangleRANGE KxAngleRangesLargestGap(const KxangleRANGES& list)
{
    if (list.empty())
        return KxangleRANGE::Empty();
    if (list.size() == 1) {
        const KxangleRANGE& r = list[0];
        if (r.EmptyP() || r.end - r.start >= KxTWO_PI)
            return KxangleRANGE::Empty();
        // A boundary at one single angle leaves the whole circle free.
        if (r.start == r.end)
            return KxangleRANGE(0.0, KxTWO_PI);
        return KxangleRANGE(r.end, r.start + KxTWO_PI);
    }
    KxangleRANGE best = KxangleRANGE::Empty();
    double bestLen = -1.0;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].EmptyP())
            continue;
        const double g = GapAfter(list, i);
        // The strict test keeps the first of equal gaps. The result may end beyond 2 pi: [1, 2]
        // alone gives [2, 1 + 2 pi] above.
        if (g > bestLen) {
            bestLen = g;
            best = KxangleRANGE(list[i].end, list[i].end + g);
        }
    }
    return best;
}

// k counts from 0. A single range covering the full circle gives a gap of zero length here, not
// the empty range that KxAngleRangesLargestGap returns.
KxangleRANGE KxAngleRangesNthGap(const KxangleRANGES& list, int k)
{
    std::vector<double> g(list.size());
    for (size_t i = 0; i < list.size(); ++i)
        g[i] = list.size() == 1 ? (list[i].EmptyP() ? 0.0 : list[i].start + KxTWO_PI - list[i].end)
                                : GapAfter(list, i);
    const int i = NthLargest(g, list, k);
    if (i < 0)
        return KxangleRANGE::Empty();
    return KxangleRANGE(list[size_t(i)].end, list[size_t(i)].end + g[size_t(i)]);
}

KxangleRANGE KxAngleRangesNthLongest(const KxangleRANGES& list, int k)
{
    std::vector<double> l(list.size());
    for (size_t i = 0; i < list.size(); ++i)
        l[i] = list[i].Length();
    const int i = NthLargest(l, list, k);
    return i < 0 ? KxangleRANGE::Empty() : list[size_t(i)];
}

void KxAngleRangesInsertAt(KxangleRANGES& list, const KxangleRANGE& r, int position)
{
    position = std::clamp(position, 0, int(list.size()));
    list.insert(list.begin() + position, r);
}

// Needs a sorted, disjoint list and lo <= hi without wrapping. i becomes the first range reaching
// past lo and j the last one starting at or before hi; j < i means that the cut falls in a gap.
// Cutting [0.5, 4.5] from {[0, 1], [2, 3], [4, 5]} leaves {[0, 0.5], [4.5, 5]}.
void KxAngleRangesSubtract(KxangleRANGES& list, double lo, double hi)
{
    const int n = int(list.size());
    int i = 0;
    while (i < n && !(list[size_t(i)].end > lo))
        ++i;
    if (i == n)
        return;
    int j = i;
    while (j < n && !(list[size_t(j)].end >= hi))
        ++j;
    if (j == n || hi < list[size_t(j)].start)
        --j;
    if (j < 0)
        return;
    if (j < i)
        return;
    // Ranges are only marked empty here, so that the indices hold until the final erase.
    auto kill = [&list](int k) { list[size_t(k)] = KxangleRANGE::Empty(); };
    if (i == j) {
        KxangleRANGE& r = list[size_t(i)];
        if (r.start >= lo) {
            if (hi < r.end)
                r.start = hi;
            else
                kill(i);
        } else if (hi >= r.end) {
            r.end = lo;
        } else {
            // The tail is copied and r shortened before the insertion, which may move the elements
            // and leave r dangling.
            const KxangleRANGE tail(hi, r.end);
            r.end = lo;
            KxAngleRangesInsertAt(list, tail, i + 1);
        }
    } else {
        if (list[size_t(i)].start >= lo)
            kill(i);
        else
            list[size_t(i)].end = lo;
        if (hi >= list[size_t(j)].end)
            kill(j);
        else
            list[size_t(j)].start = hi;
        for (int k = i + 1; k < j; ++k)
            kill(k);
    }
    std::erase_if(list, [](const KxangleRANGE& r) { return r.EmptyP(); });
}

KxangleRANGE KxAngleRangesGapToOmit(const KxangleRANGES& list, double x)
{
    if (list.empty())
        return KxangleRANGE::Empty();
    if (list.size() == 1)
        return KxAngleRangesLargestGap(list);
    const KxangleRANGE g2 = KxAngleRangesNthGap(list, 1);
    const double limit = x < 1e-10 ? 1e-12 : 2.0 * x;
    // When the second largest gap is within the limit, the smaller ones are too. With x = 0.001,
    // gaps of 4 and 0.002 let the first be left out, but 4 and 0.01 do not.
    if (g2.EmptyP() || g2.Length() <= limit)
        return KxAngleRangesLargestGap(list);
    return KxangleRANGE::Empty();
}

bool KxAngleRangesClearOfSeamP(const KxangleRANGES& list, double x)
{
    if (list.empty())
        return true;
    return list.front().start > x && list.back().end < KxTWO_PI - x;
}

double KxAngleMargin(const KxangleRANGE& gap, double base, const KxgeomBOX& box, double radius,
                     Kxtolerances& tol, double* marginCount)
{
    double L = 50.0 * tol.CompAcc() * box.MaxSide();
    if (L < 1e-6)
        L = 5e-6;
    const double h = gap.Length();
    const double l = L / radius;
    const double m = (h - 2.0 * base) / l;
    if (marginCount)
        *marginCount = m;
    // Written as a negation so that a NaN is refused as well.
    if (!(m > 1.0))
        return -1.0;
    // Up to 11 margins, the extra leaves exactly one margin of the gap: m = 5 adds 2 l at each
    // end, and 5 l - 4 l = l remains. Both formulas give 5 l at m = 11, so the result does not
    // jump.
    const double extra = m > 11.0 ? 5.0 * l : (m - 1.0) * l / 2.0;
    const double a = base + extra;
    // With almost the whole circle free, v is the narrow strip the surface would cover, the
    // boundary's own angle plus a at each end. If it is too thin in angle and also short in arc
    // length, a fixed larger margin replaces a.
    if (h > 359.0 * kDeg) {
        const double t = KxAngle0To2Pi(gap.end - a);
        const double u = KxAngle0To2Pi(gap.start + a);
        double v = u - t;
        if (u < t)
            v += KxTWO_PI;
        if (v < 2000.0 * tol.SameKnotTolerance && v * radius < 10.0)
            return 2000.0 * tol.SameKnotTolerance;
    }
    return a;
}

double KxAngleMarginForLoops(const KxangleRANGE& gap, double base, const KxbdryLOOPS& loops, double radius,
                             Kxtolerances& tol)
{
    KxgeomBOX box(3);
    KxBdryCrvBox(loops, nullptr, box);
    box.WidenFlat();
    return KxAngleMargin(gap, base, box, radius, tol);
}
