/*
 * Turns control polygons into sample parameters. Spans of positive length get a turning angle and,
 * with a chord bound, a relative leg length; these become sample counts, which are scaled down to
 * the cap, raised to the minimum and only then turned into parameters. The span list, angles, leg
 * lengths and counts run in parallel, one entry per span, so they must come from the same knots. A
 * surface goes through the same steps once per direction, on three control rows. Points are
 * evaluated last.
 */
#include "geometry/KxcrvSAMPLE.h"

#include "geometry/KxbsplKNOTS.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/Kxtolerances.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{

constexpr double kZeroLeg = 1e-10;    // shorter control legs are bridged
constexpr double kCornerAngle = 1e-4; // turning at a C0 joint that makes a corner
constexpr int kSpanCountCap = 100;    // most samples one span gets
constexpr double kTinySpan = 0.1;     // an end span shorter than this share of its neighbour is merged

double LegLength(const double* a, const double* b)
{
    return std::sqrt((b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]) +
                     (b[2] - a[2]) * (b[2] - a[2]));
}

// Number of knots equal (within the span tolerance) to knots[j].
int KnotMultiplicity(const KxbsplKNOTS& kn, int j)
{
    const double x = kn.knots[j];
    int lo = j, hi = j;
    while (lo > 0 && std::fabs(kn.knots[lo - 1] - x) <= KxbsplKNOTS::kSpanEps)
        --lo;
    while (hi + 1 < kn.KnotCount() && std::fabs(kn.knots[hi + 1] - x) <= KxbsplKNOTS::kSpanEps)
        ++hi;
    return hi - lo + 1;
}

// The per-span counts of one control row (points of 3 doubles) with the direction's knots.
std::vector<int> RowSpanSamples(const KxbsplKNOTS& kn, const std::vector<KxsampleSPAN>& spans,
                                const std::vector<double>& pts, float f, double b)
{
    const std::vector<float> angles = KxSpanAngles(kn, spans, pts);
    if (b > 1e-10) {
        const std::vector<float> legs = KxSpanLegLengths(kn, spans, pts, b);
        return KxDistributeSpanSamples(angles, &legs, f);
    }
    return KxDistributeSpanSamples(angles, nullptr, f);
}

int Total(const std::vector<int>& counts)
{
    int t = 1;
    for (int c : counts)
        t += c;
    return t;
}

} // namespace

std::vector<KxsampleSPAN> KxSampleSpans(const KxbsplKNOTS& kn)
{
    std::vector<KxsampleSPAN> spans;
    // The active range is knots[degree] to knots[n + 1]. Repeated knots form empty spans, which
    // are left out, so the stored index is the last of its run.
    for (int j = kn.degree; j <= kn.n; ++j)
        if (kn.knots[j] < kn.knots[j + 1])
            spans.push_back({kn.knots[j], kn.knots[j + 1], j});
    return spans;
}

std::vector<float> KxSpanAngles(const KxbsplKNOTS& kn, const std::vector<KxsampleSPAN>& spans,
                                const std::vector<double>& pts)
{
    const int n = kn.n, p = kn.degree;
    // Turning at every control point, zero-length legs bridged.
    std::vector<double> turn(static_cast<size_t>(n) + 1, 0.0);
    // Coincident control points have no leg direction between them, so the turning at i is taken
    // between the last long leg before it and the first one after it. For points A, B, B, C both
    // copies of B get the angle between AB and BC. Without a long leg on both sides the turning
    // stays 0.
    int lastIn = -1; // last leg longer than kZeroLeg so far
    for (int i = 1; i < n; ++i) {
        if (LegLength(&pts[3 * (i - 1)], &pts[3 * i]) > kZeroLeg)
            lastIn = i - 1;
        if (lastIn < 0)
            continue;
        int out = i;
        while (out < n && LegLength(&pts[3 * out], &pts[3 * (out + 1)]) <= kZeroLeg)
            ++out;
        if (out >= n)
            continue;
        double u[3], v[3];
        for (int k = 0; k < 3; ++k) {
            u[k] = pts[3 * (lastIn + 1) + k] - pts[3 * lastIn + k];
            v[k] = pts[3 * (out + 1) + k] - pts[3 * out + k];
        }
        const double cx = u[1] * v[2] - u[2] * v[1], cy = u[2] * v[0] - u[0] * v[2],
                     cz = u[0] * v[1] - u[1] * v[0];
        turn[static_cast<size_t>(i)] =
            std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz), u[0] * v[0] + u[1] * v[1] + u[2] * v[2]);
    }
    const double factor = p > 3 ? 2.5 : 2.8 / p;
    std::vector<float> angles;
    angles.reserve(spans.size());
    for (const KxsampleSPAN& s : spans) {
        const int j = s.knot;
        double a = 0.0;
        for (int i = j - p + 1; i <= j - 1; ++i)
            a += turn[static_cast<size_t>(i)];
        a *= factor;
        // With p equal knots the curve passes through control point j - p, so turning there is a
        // real corner. The sign carries this to KxDistributeSpanSamples, and -1e-10 preserves it
        // when the sum is 0, as in degree 1.
        if (KnotMultiplicity(kn, j) >= p && j - p >= 0 && turn[static_cast<size_t>(j - p)] > kCornerAngle)
            a = a < 1e-10 ? -1e-10 : -a;
        angles.push_back(static_cast<float>(a));
    }
    return angles;
}

std::vector<float> KxSpanLegLengths(const KxbsplKNOTS& kn, const std::vector<KxsampleSPAN>& spans,
                                    const std::vector<double>& pts, double bound)
{
    std::vector<float> legs;
    legs.reserve(spans.size());
    for (const KxsampleSPAN& s : spans) {
        double l = 0.0;
        for (int i = s.knot - kn.degree; i < s.knot; ++i)
            l += LegLength(&pts[3 * static_cast<size_t>(i)], &pts[3 * static_cast<size_t>(i + 1)]);
        legs.push_back(static_cast<float>(l / bound));
    }
    return legs;
}

// At f = 0.5 the threshold is 0.06, the offset -0.4 and the gain 4.4, so a turning of 1 gives (1 -
// 0.4) * 4.4 = 2.64, cut to 2. At f = 1 the threshold is -0.03, so no turning of 0 or more returns
// -1.
int KxSpanSampleCount(double angle, double legs, float f) noexcept
{
    const double fd = f;
    const double threshold = 0.15 - 0.18 * fd;
    const double offset = 0.6 * fd - 0.7;
    const double gain = 1.8 - 0.2 * fd + 10.8 * fd * fd;
    if (angle < threshold)
        return -1;
    double k = std::max(0.0, (std::sqrt(angle) + offset) * gain);
    // The factor starts near 1 (3.5 * 0.285 = 0.9975), so the count does not jump at the limit.
    // Long legs add nothing where the turning gives 0.
    if (legs > 0.285)
        k *= 3.5 * legs;
    return static_cast<int>(std::min<double>(k, kSpanCountCap));
}

// Flat spans in a row share samples: the first gets one, later ones get 0 while their turning adds
// up to the threshold. With f = 0.5 and angles 0.02, 0.03, 0.04 the first gives 1 and restarts the
// sum, the second gives 0, and the third gives 1 because 0.03 + 0.04 passes 0.06.
std::vector<int> KxDistributeSpanSamples(const std::vector<float>& angles, const std::vector<float>* legs,
                                         float f)
{
    std::vector<int> counts(angles.size(), 0);
    double A = 0.0, L = 0.0;
    bool merging = false;
    for (size_t s = 0; s < angles.size(); ++s) {
        A += std::fabs(angles[s]);
        L += legs ? (*legs)[s] : -1.0;
        const int k = KxSpanSampleCount(A, L, f);
        if (k >= 0) {
            counts[s] = k + 1;
            A = L = 0.0;
            merging = false;
        } else if (!merging || angles[s] < 0.0f) {
            // A negative angle gets here even in the middle of a flat run, so the breakpoint at a
            // corner stays a sample and the corner is not cut off.
            counts[s] = 1;
            A = L = 0.0;
            merging = true;
        }
    }
    return counts;
}

void KxScaleSampleCounts(std::vector<int>& counts, double factor)
{
    // Counts 1, 1, 1, 4 at factor 0.5 become 0, 1, 0, 2: the halves of the first two join up,
    // while the half left over from 2.5 is dropped. The scaled sum therefore does not exceed
    // factor times the old one.
    double run = 0.0;
    for (int& c : counts) {
        run += c * factor;
        c = static_cast<int>(run);
        if (c > 0)
            run = 0.0;
    }
}

void KxRaiseSampleCounts(std::vector<int>& counts, int m)
{
    if (counts.empty())
        return;
    // Spans without samples are served first, from the front; what is still lacking is spread
    // evenly. Counts 1, 1 with m = 6 start from a total of 3, so the share is 1.5: the first span
    // gets 1 more, the second 2 with the carried half.
    int total = Total(counts);
    for (int& c : counts)
        if (total < m && c == 0) {
            c = 1;
            ++total;
        }
    if (total >= m)
        return;
    const double share = static_cast<double>(m - total) / static_cast<double>(counts.size());
    double run = 0.0;
    for (int& c : counts) {
        run += share;
        if (run >= 1.0) {
            const int add = static_cast<int>(run);
            c += add;
            total += add;
            run -= add;
        }
    }
    if (total < m)
        counts[0] += m - total;
}

double KxSampleMinStep(double range)
{
    return std::max(50.0 * KxGetTolerances().SameKnotTolerance, 0.002 * range);
}

std::vector<double> KxEmitSampleParams(const KxbsplKNOTS& kn, const std::vector<KxsampleSPAN>& spans,
                                       const std::vector<int>& counts, bool mergeTiny)
{
    std::vector<double> out;
    if (spans.empty())
        return out;
    const double range = spans.back().end - spans.front().start;
    const double minStep = KxSampleMinStep(range);

    // Breakpoints after a tiny first span / before a tiny last span that are not emitted.
    bool dropSecond = false, dropLastButOne = false;
    const size_t ns = spans.size();
    if (mergeTiny && ns >= 2) {
        auto len = [&](size_t s) { return spans[s].end - spans[s].start; };
        if (len(0) < kTinySpan * len(1) && KnotMultiplicity(kn, spans[1].knot) == 1)
            dropSecond = true;
        if (len(ns - 1) < kTinySpan * len(ns - 2) && KnotMultiplicity(kn, spans[ns - 1].knot) == 1)
            dropLastButOne = true;
        if (ns == 2)
            dropSecond = dropLastButOne = dropSecond || dropLastButOne;
    }

    for (size_t s = 0; s < ns; ++s) {
        const int c = counts[s];
        const double a = spans[s].start, len = spans[s].end - a;
        const bool dropStart = (s == 1 && dropSecond) || (s == ns - 1 && s > 0 && dropLastButOne);
        // The range start is emitted even with a count of 0, and the end is pushed after the loop,
        // so a non-empty span list gives at least two parameters.
        if ((c >= 1 || s == 0) && !dropStart)
            out.push_back(a);
        if (c > 1) {
            const double step = len / c;
            if (step >= minStep) {
                for (int i = 1; i < c; ++i)
                    out.push_back(a + i * step);
            } else {
                // As many minimum steps as fit are used, less one, so that the last gap is not
                // shorter than the others. A length of 0.011 with a step of 0.002 gives m = 4:
                // samples up to 0.008 from the start and a last gap of 0.003.
                const int m = static_cast<int>(len / minStep) - 1;
                for (int i = 1; i <= m; ++i)
                    out.push_back(a + i * minStep);
            }
        }
    }
    out.push_back(spans.back().end);
    return out;
}

int KxCrvSampleParams(const KxgeomBSPLcrv& curve, float f, double b, int m, std::vector<double>* params,
                      std::vector<double>* points)
{
    curve.RequireValid();
    std::vector<double> t;
    const KxbsplKNOTS& kn = curve.Knots();
    if (kn.RangeStart() > kn.RangeEnd()) {
        // empty range
    } else if (kn.RangeStart() == kn.RangeEnd()) {
        t = {kn.RangeStart(), kn.RangeEnd()};
    } else {
        std::vector<double> pts(3 * (static_cast<size_t>(kn.n) + 1));
        for (int i = 0; i <= kn.n; ++i)
            curve.GetCtlpt(i, &pts[3 * static_cast<size_t>(i)]);
        const std::vector<KxsampleSPAN> spans = KxSampleSpans(kn);
        std::vector<int> counts = RowSpanSamples(kn, spans, pts, f, b);
        const int total = Total(counts);
        if (total > KxCRV_SAMPLE_CAP)
            KxScaleSampleCounts(counts, static_cast<double>(KxCRV_SAMPLE_CAP) / total);
        // Raising comes after the cap, so a minimum above the cap wins.
        KxRaiseSampleCounts(counts, m);
        t = KxEmitSampleParams(kn, spans, counts, false);
    }
    if (points) {
        points->assign(3 * t.size(), 0.0);
        if (t.size() == 2 && t[0] == t[1]) {
            curve.StartPt(points->data());
            curve.EndPt(points->data() + 3);
        } else {
            for (size_t i = 0; i < t.size(); ++i)
                curve.EvalDerivs(t[i], 0, points->data() + 3 * i, false, false);
        }
    }
    const int count = static_cast<int>(t.size());
    if (params)
        *params = std::move(t);
    return count;
}

void KxSrfSampleGrid(const KxgeomBSPLsrf& srf, float f, double b, int m, KxsrfSAMPLES& out, bool wantPoints)
{
    srf.RequireValid();
    std::vector<int> counts[2];
    std::vector<KxsampleSPAN> spans[2];
    int totals[2] = {0, 0};
    for (int dir = 0; dir < 2; ++dir) {
        const KxbsplKNOTS& kn = srf.Knots(dir);
        spans[dir] = KxSampleSpans(kn);
        if (spans[dir].empty())
            continue;
        const int other = dir == 0 ? srf.Knots(1).n : srf.Knots(0).n;
        // Only the first, last and middle control rows are examined. Each span keeps the largest
        // count of the three, so the grid suits the row among them that turns most there.
        const int rows[3] = {0, other, other / 2};
        std::vector<double> pts(3 * (static_cast<size_t>(kn.n) + 1));
        counts[dir].assign(spans[dir].size(), 0);
        for (int r : rows) {
            for (int i = 0; i <= kn.n; ++i)
                srf.GetCtlpt(dir == 0 ? i : r, dir == 0 ? r : i, &pts[3 * static_cast<size_t>(i)]);
            const std::vector<int> row = RowSpanSamples(kn, spans[dir], pts, f, b);
            for (size_t s = 0; s < row.size(); ++s)
                counts[dir][s] = std::max(counts[dir][s], row[s]);
        }
        totals[dir] = Total(counts[dir]);
    }
    if (static_cast<double>(totals[0]) * totals[1] > KxSRF_SAMPLE_CAP) {
        // Both directions shrink by the square root of the excess, which keeps their proportion:
        // 200 by 180 is 36000 points, so the factor is 0.5 and about 100 by 90 remain.
        const double factor =
            std::sqrt(static_cast<double>(KxSRF_SAMPLE_CAP) / (static_cast<double>(totals[0]) * totals[1]));
        KxScaleSampleCounts(counts[0], factor);
        KxScaleSampleCounts(counts[1], factor);
    }
    for (int dir = 0; dir < 2; ++dir) {
        out.sampleValues[dir].clear();
        out.isoValues[dir].clear();
        if (spans[dir].empty())
            continue;
        KxRaiseSampleCounts(counts[dir], m);
        out.sampleValues[dir] =
            KxEmitSampleParams(srf.Knots(dir), spans[dir], counts[dir], out.mergeShortEnds);
    }
    // isoCounts is read here as a request and overwritten below with the result. A structure
    // already filled with two families therefore asks for one family when passed again, unless it
    // is reset.
    if (out.surfaceFlag || out.isoCounts[0] > 0) {
        out.surfaceFlag = true;
        out.isoValues[1] = std::move(out.sampleValues[1]);
        out.sampleValues[1].clear();
    } else {
        out.isoValues[0] = out.sampleValues[0];
        out.isoValues[1] = out.sampleValues[1];
    }
    for (int dir = 0; dir < 2; ++dir) {
        out.isoCounts[dir] = static_cast<int32_t>(out.isoValues[dir].size());
        out.sampleCounts[dir] = static_cast<int32_t>(out.sampleValues[dir].size());
    }
    out.points.clear();
    if (wantPoints) {
        KxmeshINFO grid;
        grid.surface = true;
        for (int dir = 0; dir < 2; ++dir) {
            grid.isoValues[dir] = out.isoValues[dir];
            grid.sampleValues[dir] = out.sampleValues[dir];
        }
        out.points = grid.SrfPoints(srf);
    }
}
