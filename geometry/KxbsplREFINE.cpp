// Knot insertion and refinement: a B-spline turned into an equal one over a
// finer knot vector (Boehm's insertion, knot by knot, in place in the
// destination), and clamping of a curve or net at two parameters. Nothing here
// changes the shape: every result describes the same geometry within rounding.
#include "geometry/KxanalySRF.h"
#include "geometry/KxbsplKNOTS.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/Kxtolerances.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace
{

// Point `idx` along the direction in row `row`.
struct RowView {
    double* base;
    std::ptrdiff_t along;
    std::ptrdiff_t rowStep;
    // Offsets count doubles, not points. With stride 4 and 3 points in u, rows in u lie 12 apart,
    // so At(1, 2) is base + 12 + 8.
    double* At(int row, int idx) const { return base + row * rowStep + idx * along; }
};

struct ConstRowView {
    const double* base;
    std::ptrdiff_t along;
    std::ptrdiff_t rowStep;
    const double* At(int row, int idx) const { return base + row * rowStep + idx * along; }
};

void CopyPt(double* d, const double* s, int stride)
{
    std::memcpy(d, s, sizeof(double) * size_t(stride));
}

// q = alpha q + (1 - alpha) prev
void Blend(double* q, const double* prev, double alpha, int stride)
{
    // Weights are blended like coordinates, so homogeneous points need no division. An alpha of 0
    // leaves prev, an alpha of 1 leaves q as it was.
    for (int c = 0; c < stride; ++c)
        q[c] = alpha * q[c] + (1.0 - alpha) * prev[c];
}

} // namespace

// Walks the old knots T and new knots U together: a knot in both brings in the next source point,
// any other is inserted among the points already placed, so dst grows from left to right without a
// scratch row. The match is exact, so U must repeat the values of T bit for bit; i stays on an old
// knot that was altered. src and dst must not overlap. Degree 1 with T = 0 0 1 1 and U = 0 0 0.5 1
// 1 turns P0, P1 into P0, midpoint, P1.
void KxbsplKNOTS::RefineCtlpts(const KxbsplKNOTS& to, const double* src, double* dst, int stride, int rows,
                               int dirFlag) const noexcept
{
    const KxbsplKNOTS& from = *this;
    if (rows < 1)
        return;
    std::ptrdiff_t along = stride, srcRow = 0, dstRow = 0;
    // In u the rows lie end to end, so source and destination row steps differ once points are
    // added. In v one step along the direction passes a whole line of u points, and rows start one
    // point apart in both nets.
    if (dirFlag == 0) {
        srcRow = std::ptrdiff_t(stride) * (from.n + 1);
        dstRow = std::ptrdiff_t(stride) * (to.n + 1);
    } else if (dirFlag == 1) {
        along = std::ptrdiff_t(stride) * rows;
        srcRow = dstRow = stride;
    } else {
        rows = 1;
    }
    const ConstRowView S{src, along, srcRow};
    const RowView D{dst, along, dstRow};
    const double* T = from.knots;
    const double* U = to.knots;
    const int p = from.degree;
    const int tCount = from.KnotCount();
    const int uCount = to.KnotCount();
    const int lastPt = to.n;
    const double e = T[from.n + 1];
    const double tau = KxGetTolerances().SameKnotTolerance;

    int i = 0, j = 0, srcPt = 0;
    // The p points before position j take the new knot U[j].
    auto insertAt = [&](int pos) {
        // k rises, so q falls, and each blend reads D(q - 1) before the next pass overwrites it;
        // the other order would mix in points already changed. Point 0 has no predecessor and
        // stays.
        for (int k = 1; k <= p; ++k) {
            const int q = pos - k;
            if (q < 1 || q > lastPt)
                continue;
            // In the degree 1 case above, at j = 2, d is 0.5 and den is T[2] - U[1] = 1, so alpha
            // is 0.5. For d within the tolerance the point simply takes its predecessor, which
            // avoids dividing two nearly equal knot differences.
            const double d = U[j] - U[j - k];
            const int ti = i + p - k;
            double alpha = 0.0;
            if (d > tau && ti < tCount) {
                const double den = T[ti] - U[j - k];
                alpha = den != 0.0 ? d / den : 0.0;
            }
            for (int r = 0; r < rows; ++r) {
                if (d <= tau)
                    CopyPt(D.At(r, q), D.At(r, q - 1), stride);
                else
                    Blend(D.At(r, q), D.At(r, q - 1), alpha, stride);
            }
        }
    };
    for (; j < uCount && U[j] < e; ++j) {
        // Leaves before D.At(r, j) would run past the last destination point; points written so
        // far remain.
        if (j > lastPt)
            return; // the new vector does not fit its n
        if (i < tCount && T[i] == U[j]) {
            if (srcPt <= from.n)
                for (int r = 0; r < rows; ++r)
                    CopyPt(D.At(r, j), S.At(r, srcPt), stride);
            ++srcPt;
            ++i;
        } else {
            // The duplicate opens a slot for the added point, and insertAt then reworks the p
            // points before it. In the example D(2) becomes a copy of P1 and D(1) the midpoint.
            if (j >= 1)
                for (int r = 0; r < rows; ++r)
                    CopyPt(D.At(r, j), D.At(r, j - 1), stride);
            insertAt(j);
        }
    }
    // From the end of the range on no slot is opened. Knots shared with T are stepped over, and an
    // added one only reblends; the q > lastPt test skips positions beyond the last point.
    for (; j < uCount; ++j) {
        if (i < tCount && T[i] == U[j])
            ++i;
        else
            insertAt(j);
    }
}

// Copies the window of points that governs the range, then inserts a and b in place until both
// have full multiplicity. The caller must already have put this record's knots, from index m - p -
// 1 on, into `to`, so that K[p] is the knot at a and K[nNew + 1] the one at b. ma and mb are the
// multiplicities found there.
void KxbsplKNOTS::ClampRange(double a, double b, int m, KxbsplKNOTS& to, int ma, int mb, const double* src,
                             double* dst, int stride, int rows, std::ptrdiff_t srcStep,
                             int dirFlag) const noexcept
{
    const int p = degree;
    const int nNew = to.n; // the new last index
    if (rows < 1)
        rows = 1;
    std::ptrdiff_t sAlong = stride, sRow = srcStep, dAlong = stride,
                   dRow = std::ptrdiff_t(stride) * (nNew + 1);
    if (dirFlag == 1) {
        sAlong = srcStep;
        sRow = stride;
        dAlong = std::ptrdiff_t(stride) * rows;
        dRow = stride;
    }
    const int first = m - p - 1;
    const ConstRowView S{src, sAlong, sRow};
    const RowView D{dst, dAlong, dRow};
    for (int r = 0; r < rows; ++r)
        for (int k = 0; k <= nNew; ++k)
            CopyPt(D.At(r, k), S.At(r, first + k), stride);

    double* K = to.knots;
    const int h = ma < p ? p - ma : 0;
    // k rises because each blend needs the old value of point k + 1. For degree 2, K = 0 1 2 3 4
    // .., a = 2 and ma = 1, h is 1 and o = (3 - 2) / (3 - 1) = 0.5: the first point moves to the
    // midpoint of the first two, which is the curve point at 2.
    for (int j = 0; j < h; ++j)
        for (int k = 0; k <= h - j - 1; ++k) {
            const double l = K[p + 1 + k], mm = K[1 + k + j];
            const double den = l - mm;
            const double o = den != 0.0 ? (l - a) / den : 1.0;
            for (int r = 0; r < rows; ++r)
                Blend(D.At(r, k), D.At(r, k + 1), o, stride);
        }
    // These knots must be set before the end pass. With degree 3, a single span (nNew = 3) and mb
    // = 1, that pass reads K[2], which is a start knot.
    for (int i = 0; i <= h; ++i)
        K[i] = a;

    const int g = mb < p ? p - mb : 0;
    // The mirror image, counting back from the last point and blending with the left neighbour.
    // For degree 2, knots 4, 5, 6 around b = 5 and mb = 1 give v = (5 - 4) / (6 - 4) = 0.5.
    for (int j = 0; j < g; ++j)
        for (int k = 0; k <= g - j - 1; ++k) {
            const double t = K[nNew - k], op = K[nNew + p - j - k];
            const double den = op - t;
            const double v = den != 0.0 ? (b - t) / den : 1.0;
            for (int r = 0; r < rows; ++r)
                Blend(D.At(r, nNew - k), D.At(r, nNew - k - 1), v, stride);
        }
    for (int i = nNew + p + 1 - g; i <= nNew + p + 1; ++i)
        K[i] = b;
    // The loops above wrote h + 1 and g + 1 outer knots, just one each when the multiplicity was
    // already p. These two fill the remaining ones, so each end has its full run whatever h and g
    // were.
    for (int i = 0; i < p; ++i)
        K[i] = a;
    for (int i = nNew + 1; i <= nNew + p; ++i)
        K[i] = b;
    to.DropBreakpoints();
}

// Reverses the knots and the point order together, since either alone would change the shape. Rows
// are taken as contiguous, which suits a curve or the fastest direction of a net.
void KxbsplKNOTS::ReverseDir(double* ctlpts, int stride, int rows) noexcept
{
    Reverse();
    const std::ptrdiff_t rowStep = std::ptrdiff_t(n + 1) * stride;
    for (int r = 0; r < rows; ++r) {
        double* row = ctlpts + r * rowStep;
        // With n = 4 the swaps are 0 with 4 and 1 with 3; the middle point stays.
        for (int j = 0; j < (n + 1) / 2; ++j) {
            double* a = row + std::ptrdiff_t(j) * stride;
            std::swap_ranges(a, a + stride, row + std::ptrdiff_t(n - j) * stride);
        }
    }
}

namespace
{

// Values to insert into the record: finite, sorted and inside the parameter
// range; std::invalid_argument otherwise.
void RequireInsertable(const KxbsplKNOTS& kv, int count, const double* values)
{
    if (count < 0 || (count > 0 && !values))
        throw std::invalid_argument("knot insertion: no values");
    const double a = kv.RangeStart(), b = kv.RangeEnd();
    for (int i = 0; i < count; ++i) {
        // Tested first because a NaN would pass both comparisons below. Repeated values and the
        // range ends themselves are accepted.
        if (!std::isfinite(values[i]))
            throw std::invalid_argument("knot insertion: value not finite");
        if (values[i] < a || values[i] > b)
            throw std::invalid_argument("knot insertion: value outside the parameter range");
        if (i > 0 && values[i] < values[i - 1])
            throw std::invalid_argument("knot insertion: values not sorted");
    }
}

// The record's knots merged with `count` sorted values; count is lowered by the
// values dropped (no multiplicity above the degree).
std::vector<double> MergedKnots(const KxbsplKNOTS& kv, int& count, const double* values)
{
    if (count < 0)
        count = 0;
    // Sized as if no value were dropped. After a drop the tail is unused, so callers copy only the
    // knot count of the new record.
    std::vector<double> merged(size_t(kv.KnotCount()) + size_t(count));
    kv.MergeKnots(count, values, merged.data());
    return merged;
}

// Target values that are not (within the knot tolerance) the next knot of the record.
std::vector<double> MissingKnots(const KxbsplKNOTS& kv, int count, const double* target)
{
    const double tol = KxGetTolerances().SameKnotTolerance;
    const int kc = kv.KnotCount();
    std::vector<double> missing;
    // Each record knot answers one target value, so multiplicities count: record 0 0 1 1 against
    // target 0 0 0.5 0.5 1 1 gives 0.5 0.5. Both lists must be sorted and target must hold every
    // record knot, since an unmatched one holds i back and later targets then count as missing.
    int i = 0;
    for (int t = 0; t < count; ++t) {
        if (i < kc && std::fabs(target[t] - kv.knots[i]) <= tol)
            ++i;
        else
            missing.push_back(target[t]);
    }
    return missing;
}

} // namespace

// ---------------------------------------------------------------------------
// Curves

KxrPTR<KxgeomBSPLcrv> KxgeomBSPLcrv::InsertKnots(int count, const double* values) const
{
    RequireValid();
    RequireInsertable(knots, count, values);
    int c = count;
    const std::vector<double> merged = MergedKnots(knots, c, values);
    // Sized with c, the count left after the merge, not with count. The knots go in before
    // RefineCtlpts, which reads them to place the points.
    KxrPTR<KxgeomBSPLcrv> out(new KxgeomBSPLcrv(N() + c, Degree(), nonrational, planar2D, {}, form));
    std::memcpy(out->knots.knots, merged.data(), sizeof(double) * size_t(out->knots.KnotCount()));
    knots.RefineCtlpts(out->knots, ctlpts, out->ctlpts, stride, 1, -1);
    return out;
}

KxrPTR<KxgeomBSPLcrv> KxgeomBSPLcrv::RefineToKnots(int count, const double* target) const
{
    RequireValid();
    const std::vector<double> missing = MissingKnots(knots, count, target);
    // The caller gets an object of its own even when nothing has to be inserted.
    if (missing.empty())
        return KxrPTR<KxgeomBSPLcrv>(new KxgeomBSPLcrv(*this));
    return InsertKnots(int(missing.size()), missing.data());
}

KxrPTR<KxgeomBSPLcrv> KxgeomBSPLcrv::ClampedBetween(int i0, int i1) const
{
    RequireValid();
    const KxbsplKNOTS& kv = knots;
    const int p = kv.degree;
    // The new curve's knots are copied from before i0: only indices of the
    // parameter range keep that copy inside the knot vector.
    if (i0 < p || i1 > kv.n + 1 || !(kv.knots[i0] < kv.knots[i1]))
        throw std::invalid_argument("clamping between knot indices outside the parameter range");
    // The index passed to Multiplicity can be moved by the call, so each query starts from its own
    // copy of i0 or i1.
    int last0 = i0;
    const int ma = kv.Multiplicity(last0, 2);
    int first1 = i1;
    kv.Multiplicity(first1, 0);
    int tmp = i1;
    const int mb = kv.Multiplicity(tmp, 2);
    if (first1 <= last0)
        throw std::invalid_argument("clamping between knots of one run");
    const int s = last0 + 1;
    const int f = first1;
    // For degree 3 with last0 = 3 and first1 = 6, s is 4 and n is 5: six points for three spans.
    // The knot copy then starts at index 0 and puts knot 3 at position p and knot 6 at position n
    // + 1.
    const int n = p + f - s;
    KxrPTR<KxgeomBSPLcrv> out(new KxgeomBSPLcrv(n, p, nonrational, planar2D, {}, form));
    std::memcpy(out->knots.knots, kv.knots + (s - p - 1), sizeof(double) * size_t(n + p + 2));
    kv.ClampRange(kv.knots[i0], kv.knots[i1], s, out->knots, ma, mb, ctlpts, out->ctlpts, stride, 1, 0, 0);
    return out;
}

// Null means the curve is clamped already and the caller can go on with crv itself; otherwise the
// result covers the whole parameter range.
KxrPTR<KxgeomBSPLcrv> KxgeomBSPLcrv::ClampedIfNeededOf(const KxgeomBSPLcrv& crv)
{
    crv.RequireValid();
    if (crv.knots.ClampedP())
        return {};
    return crv.ClampedBetween(crv.Degree(), crv.N() + 1);
}

// ---------------------------------------------------------------------------
// Surfaces

KxrPTR<KxgeomBSPLsrf> KxgeomBSPLsrf::InsertKnots(int dir, int count, const double* values) const
{
    RequireValid();
    dir = dir == 0 ? 0 : 1;
    const KxbsplKNOTS& kd = Knots(dir);
    RequireInsertable(kd, count, values);
    int c = count;
    const std::vector<double> merged = MergedKnots(kd, c, values);
    // Only the refined direction grows. The other keeps its knots, and its point count becomes the
    // number of rows to refine.
    const int nu = uknots.n + (dir == 0 ? c : 0);
    const int nv = vknots.n + (dir == 1 ? c : 0);
    KxrPTR<KxgeomBSPLsrf> out = NewLike(nu, nv, uknots.degree, vknots.degree);
    KxbsplKNOTS& nd = out->KnotRecord(dir);
    std::memcpy(nd.knots, merged.data(), sizeof(double) * size_t(nd.KnotCount()));
    out->KnotRecord(1 - dir).CopyKnotValues(Knots(1 - dir));
    const int rows = Knots(1 - dir).n + 1;
    kd.RefineCtlpts(nd, net, out->net, stride, rows, dir);
    // A recognised surface passes its state and its own copy of the form on.
    if (analyDone)
        out->SetAnalySrf(analy ? analy->Clone() : nullptr, true);
    return out;
}

KxrPTR<KxgeomBSPLsrf> KxgeomBSPLsrf::RefineToKnots(int dir, int count, const double* target) const
{
    RequireValid();
    dir = dir == 0 ? 0 : 1;
    const std::vector<double> missing = MissingKnots(Knots(dir), count, target);
    if (missing.empty())
        return Clone();
    return InsertKnots(dir, int(missing.size()), missing.data());
}
