/*
 * Changes knot vectors while keeping the shape. The insertion calls merge the new values into a
 * knot vector, create a result of matching size and let KxRefineCtlpts compute its points in one
 * sweep over both vectors; the KxRefineToKnots calls only work out which values are missing and
 * hand them on. Clamping goes another way: KxClampedBetween copies the knots of a range, and
 * KxClampRange copies its points and blends those near each end. The point routines serve curves
 * and nets alike, because points are addressed through two steps, along and rowStep.
 */
#include "curves/KxbsplREFINE.h"

#include "analysis/KxanalySRF.h"
#include "curves/KxbsplKNOTS.h"
#include "curves/KxgeomBSPLcrv.h"
#include "curves/KxgeomBSPLsrf.h"
#include "foundation/Kxtolerances.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

// Point `idx` along the direction in row `row`.
struct RowView {
    double* base;
    std::ptrdiff_t along;
    std::ptrdiff_t rowStep;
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
    for (int c = 0; c < stride; ++c)
        q[c] = alpha * q[c] + (1.0 - alpha) * prev[c];
}

} // namespace

// Walks both knot vectors together. A knot found in both brings in the next old point; a new one
// repeats the last point written and reblends the p points before it. dst is the working storage
// throughout, so it must not overlap src.
void KxRefineCtlpts(const KxbsplKNOTS& from, const KxbsplKNOTS& to, const double* src, double* dst,
                    int stride, int rows, int dirFlag) noexcept
{
    if (rows < 1)
        return;
    std::ptrdiff_t along = stride, srcRow = 0, dstRow = 0;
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
    // End of the old domain. One old point is taken per old knot below e, so T[0] to T[n] supply
    // all n + 1 points as long as T[n] is below e; knots from e on bring in no point.
    const double e = T[from.n + 1];
    const double tau = KxGetTolerances().SameKnotTolerance;

    int i = 0, j = 0, srcPt = 0;
    // The p points before position j take the new knot U[j].
    auto insertAt = [&](int pos) {
        // k rises, so q falls: each blend reads D[q - 1] before that point is itself changed.
        for (int k = 1; k <= p; ++k) {
            const int q = pos - k;
            if (q < 1 || q > lastPt)
                continue;
            const double d = U[j] - U[j - k];
            const int ti = i + p - k;
            double alpha = 0.0;
            if (d > tau && ti < tCount) {
                const double den = T[ti] - U[j - k];
                // Inserting 0.5 into the quadratic knots 0 0 0 1 1 1 happens at j = 3, i = 3 and
                // gives alpha 0.5 for q = 2 and q = 1: the points become P0, (P0 + P1) / 2, (P1 +
                // P2) / 2, P2.
                alpha = den != 0.0 ? d / den : 0.0;
            }
            for (int r = 0; r < rows; ++r) {
                // The value repeats a knot already in U, so the previous point just moves up one
                // place.
                if (d <= tau)
                    CopyPt(D.At(r, q), D.At(r, q - 1), stride);
                else
                    Blend(D.At(r, q), D.At(r, q - 1), alpha, stride);
            }
        }
    };
    for (; j < uCount && U[j] < e; ++j) {
        if (j > lastPt)
            return; // the new vector does not fit its n
        if (i < tCount && T[i] == U[j]) {
            if (srcPt <= from.n)
                for (int r = 0; r < rows; ++r)
                    CopyPt(D.At(r, j), S.At(r, srcPt), stride);
            ++srcPt;
            ++i;
        } else {
            // Repeating the last point opens the extra place that the blends of insertAt then work
            // back from.
            if (j >= 1)
                for (int r = 0; r < rows; ++r)
                    CopyPt(D.At(r, j), D.At(r, j - 1), stride);
            insertAt(j);
        }
    }
    for (; j < uCount; ++j) {
        if (i < tCount && T[i] == U[j])
            ++i;
        else
            insertAt(j);
    }
}

// Copies n + 1 points starting at old index m - p - 1, then runs a triangular blending pass at
// each end: p - ma rounds at the start and p - mb at the end, one for each copy of the end knot
// still lacking. An end of multiplicity p or more needs no blending. K must hold the unclamped
// knots on entry, since the weights come from them.
void KxClampRange(const KxbsplKNOTS& from, double a, double b, int m, KxbsplKNOTS& to, int ma, int mb,
                  const double* src, double* dst, int stride, int rows, std::ptrdiff_t srcStep,
                  int dirFlag) noexcept
{
    const int p = from.degree;
    const int n = to.n;
    if (rows < 1)
        rows = 1;
    std::ptrdiff_t sAlong = stride, sRow = srcStep, dAlong = stride, dRow = std::ptrdiff_t(stride) * (n + 1);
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
        for (int k = 0; k <= n; ++k)
            CopyPt(D.At(r, k), S.At(r, first + k), stride);

    double* K = to.knots;
    const int h = ma < p ? p - ma : 0;
    for (int j = 0; j < h; ++j)
        for (int k = 0; k <= h - j - 1; ++k) {
            const double l = K[p + 1 + k], mm = K[1 + k + j];
            const double den = l - mm;
            // With p = 2, K = 0 1 2 3 ..., a = 2 and ma = 1, the only round has l = 3 and mm = 1,
            // so o = 0.5: the first point becomes the midpoint of the first two, where a uniform
            // quadratic span starts. A zero den leaves the point as it is.
            const double o = den != 0.0 ? (l - a) / den : 1.0;
            for (int r = 0; r < rows; ++r) {
                double* P = D.At(r, k);
                const double* Q = D.At(r, k + 1);
                for (int c = 0; c < stride; ++c)
                    P[c] = (1.0 - o) * Q[c] + o * P[c];
            }
        }
    // Must come after the start pass and before the end pass. On a short range the end pass reads
    // K[n - k] among these entries, and its points already belong to the clamped start: for a
    // single cubic span with ma = mb = 1, K[2] has to be a by then. With ma = 0, h is p and this
    // also moves K[p] up to a.
    for (int i = 0; i <= h; ++i)
        K[i] = a;

    const int g = mb < p ? p - mb : 0;
    for (int j = 0; j < g; ++j)
        for (int k = 0; k <= g - j - 1; ++k) {
            const double t = K[n - k], op = K[n + p - j - k];
            const double den = op - t;
            const double v = den != 0.0 ? (b - t) / den : 1.0;
            for (int r = 0; r < rows; ++r) {
                double* P = D.At(r, n - k);
                const double* Q = D.At(r, n - k - 1);
                for (int c = 0; c < stride; ++c)
                    P[c] = v * P[c] + (1.0 - v) * Q[c];
            }
        }
    for (int i = n + p + 1 - g; i <= n + p + 1; ++i)
        K[i] = b;
    for (int i = 0; i < p; ++i)
        K[i] = a;
    for (int i = n + 1; i <= n + p; ++i)
        K[i] = b;
    to.DropBreakpoints();
}

void KxReverseDir(KxbsplKNOTS& knots, double* ctlpts, int stride, int rows) noexcept
{
    knots.Reverse();
    const int n = knots.n;
    const std::ptrdiff_t rowStep = std::ptrdiff_t(n + 1) * stride;
    // Room for one point, so stride may be at most 4.
    double tmp[4];
    for (int r = 0; r < rows; ++r) {
        double* row = ctlpts + r * rowStep;
        // Swapping stops at half the row; with an odd number of points the middle one stays in
        // place.
        for (int j = 0; j < (n + 1) / 2; ++j) {
            double* a = row + std::ptrdiff_t(j) * stride;
            double* b = row + std::ptrdiff_t(n - j) * stride;
            std::memcpy(tmp, a, sizeof(double) * size_t(stride));
            std::memcpy(a, b, sizeof(double) * size_t(stride));
            std::memcpy(b, tmp, sizeof(double) * size_t(stride));
        }
    }
}

// ---------------------------------------------------------------------------
// Curves

KxgeomBSPLcrv* KxInsertKnots(const KxgeomBSPLcrv& crv, int count, const double* values)
{
    if (count < 0)
        count = 0;
    std::vector<double> merged(size_t(crv.knots.KnotCount()) + size_t(count));
    // c comes back from MergeKnots as the number of values really inserted, and that number sizes
    // the result. merged has room for all count values, so its tail may stay unused.
    int c = count;
    crv.knots.MergeKnots(c, values, merged.data());
    auto out = std::make_unique<KxgeomBSPLcrv>(crv.N() + c, crv.Degree(), crv.nonrational, crv.planar2D,
                                               nullptr, crv.form);
    std::memcpy(out->knots.knots, merged.data(), sizeof(double) * size_t(out->knots.KnotCount()));
    KxRefineCtlpts(crv.knots, out->knots, crv.ctlpts, out->ctlpts, crv.stride, 1, -1);
    return out.release();
}

namespace
{

// Target values that are not (within the knot tolerance) the next knot of the record.
std::vector<double> MissingKnots(const KxbsplKNOTS& kv, int count, const double* target)
{
    const double tol = KxGetTolerances().SameKnotTolerance;
    const int kc = kv.KnotCount();
    std::vector<double> missing;
    int i = 0;
    for (int t = 0; t < count; ++t) {
        // Knots 0 0 1 1 against the target 0 0 0.5 1 1 leave 0.5 as missing. If the target lacks a
        // knot of the record, i stops there and the later values are reported as missing.
        if (i < kc && std::fabs(target[t] - kv.knots[i]) <= tol)
            ++i;
        else
            missing.push_back(target[t]);
    }
    return missing;
}

} // namespace

KxgeomBSPLcrv* KxRefineToKnots(const KxgeomBSPLcrv& crv, int count, const double* target)
{
    const std::vector<double> missing = MissingKnots(crv.knots, count, target);
    if (missing.empty())
        return new KxgeomBSPLcrv(crv);
    // The result keeps the curve's own knots where the target differs from them within the
    // tolerance.
    return KxInsertKnots(crv, int(missing.size()), missing.data());
}

// i0 and i1 may name any knot of a group of equal ones, because the range is measured from the
// last knot at the start value to the first at the end value. The first must have index p or more
// and the second at most the old n + 1, since the copy below reads old knots s - p - 1 to f + p.
KxgeomBSPLcrv* KxClampedBetween(const KxgeomBSPLcrv& crv, int i0, int i1)
{
    const KxbsplKNOTS& kv = crv.knots;
    const int p = kv.degree;
    int last0 = i0;
    const int ma = kv.Multiplicity(last0, 2);
    int first1 = i1;
    kv.Multiplicity(first1, 0);
    int tmp = i1;
    const int mb = kv.Multiplicity(tmp, 2);
    const int s = last0 + 1;
    const int f = first1;
    // For p = 2 and simple knots, i0 = 2 and i1 = 5 give s = 3, f = 5 and n = 4: five points for
    // three spans.
    const int n = p + f - s;
    auto out = std::make_unique<KxgeomBSPLcrv>(n, p, crv.nonrational, crv.planar2D, nullptr, crv.form);
    std::memcpy(out->knots.knots, kv.knots + (s - p - 1), sizeof(double) * size_t(n + p + 2));
    KxClampRange(kv, kv.knots[i0], kv.knots[i1], s, out->knots, ma, mb, crv.ctlpts, out->ctlpts, crv.stride,
                 1, 0, 0);
    return out.release();
}

// ---------------------------------------------------------------------------
// Surfaces

namespace
{

// Makes a surface of the given size with the source's degrees, closed flags and kind; knots and
// net are left for the caller to fill.
KxgeomBSPLsrf* NewLike(const KxgeomBSPLsrf& srf, int nu, int nv)
{
    if (srf.GetKind() == KxgeomBSPLsrf::KIND_OFFSET) {
        double dist = 0.0;
        if (auto* off = dynamic_cast<const KxbsplOFFSET*>(&srf))
            dist = off->distance;
        return new KxbsplOFFSET(nu, nv, srf.uknots.degree, srf.vknots.degree, srf.nonrational, nullptr,
                                srf.closedU, srf.closedV, srf.kind, dist);
    }
    return new KxgeomBSPLsrf(nu, nv, srf.uknots.degree, srf.vknots.degree, srf.nonrational, nullptr,
                             srf.closedU, srf.closedV, srf.kind);
}

} // namespace

KxgeomBSPLsrf* KxInsertKnots(const KxgeomBSPLsrf& srf, int dir, int count, const double* values)
{
    dir = dir == 0 ? 0 : 1;
    if (count < 0)
        count = 0;
    const KxbsplKNOTS& kd = srf.Knots(dir);
    std::vector<double> merged(size_t(kd.KnotCount()) + size_t(count));
    int c = count;
    kd.MergeKnots(c, values, merged.data());
    const int nu = srf.uknots.n + (dir == 0 ? c : 0);
    const int nv = srf.vknots.n + (dir == 1 ? c : 0);
    std::unique_ptr<KxgeomBSPLsrf> out(NewLike(srf, nu, nv));
    KxbsplKNOTS& nd = out->Knots(dir);
    std::memcpy(nd.knots, merged.data(), sizeof(double) * size_t(nd.KnotCount()));
    out->Knots(1 - dir).CopyKnotValues(srf.Knots(1 - dir));
    // Inserting in u refines the nv + 1 rows, inserting in v the nu + 1 columns; the other
    // direction's knots are copied as they are.
    const int rows = dir == 0 ? srf.vknots.n + 1 : srf.uknots.n + 1;
    KxRefineCtlpts(kd, nd, srf.net, out->net, srf.stride, rows, dir);
    // The shape is unchanged, so a recognised form still applies. The result gets its own clone,
    // and the done flag is carried over even when there is no form.
    if (srf.analyDone || srf.analy)
        out->SetAnalySrf(srf.analy ? srf.analy->Clone() : nullptr, srf.analyDone);
    return out.release();
}

KxgeomBSPLsrf* KxRefineToKnots(const KxgeomBSPLsrf& srf, int dir, int count, const double* target)
{
    dir = dir == 0 ? 0 : 1;
    const std::vector<double> missing = MissingKnots(srf.Knots(dir), count, target);
    if (missing.empty())
        return srf.Clone();
    return KxInsertKnots(srf, dir, int(missing.size()), missing.data());
}
