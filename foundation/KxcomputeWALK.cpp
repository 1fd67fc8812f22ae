/*
 * Walks a strided point array and feeds a virtual Visit with points, differences or pairs, from
 * which the derived classes here build lengths and per-segment values. SetPoints must run first;
 * Compute then alternates Load, which fills a local buffer, with Advance, which moves the cursor
 * kept in the record. The cursor is not rewound, so another walk needs SetPoints again.
 */
#include "foundation/KxcomputeWALK.h"

#include "foundation/KxvecMATH.h"
#include "foundation/KxviewMATRIX.h"

#include <algorithm>
#include <cmath>

void KxcomputeREC::SetPoints(const double* points, int dim, bool isPlain, int count,
                             int64_t strideBytes) noexcept
{
    cursor = points;
    dimension = dim;
    plain = isPlain;
    lastIndex = count - 1;
    stride = strideBytes;
    coordinates = isPlain ? dim : dim - 1;
}

void KxcomputeREC::Load(double* buf) const noexcept
{
    // Unused places must be zero: KxcomputeBINARY2 subtracts three values even for two-dimensional
    // points.
    std::fill(buf, buf + kMaxCoords, 0.0);
    if (plain) {
        for (int j = 0; j < coordinates; ++j)
            buf[j] = cursor[j];
    } else {
        const double inv = 1.0 / cursor[dimension - 1];
        for (int j = 0; j < coordinates; ++j)
            buf[j] = cursor[j] * inv;
    }
}

void KxcomputeREC::Advance() noexcept
{
    cursor = reinterpret_cast<const double*>(reinterpret_cast<const unsigned char*>(cursor) + stride);
}

void KxcomputePTARY::Compute()
{
    if (!WalkableP())
        return;
    double pt[kMaxCoords];
    for (int i = 0; i <= lastIndex; ++i) {
        Load(pt);
        Visit(pt, i);
        Advance();
    }
}

void KxcomputeUNARY::Compute()
{
    // The first Load comes before the loop, so an empty array (last index -1) has to be turned
    // away here.
    if (!WalkableP() || lastIndex < 0)
        return;
    double a[kMaxCoords], b[kMaxCoords], d[kMaxCoords];
    double* prev = a;
    double* next = b;
    Load(prev);
    for (int i = 0; i < lastIndex; ++i) {
        Advance();
        Load(next);
        for (int j = 0; j < kMaxCoords; ++j)
            d[j] = next[j] - prev[j];
        Visit(d, i);
        std::swap(prev, next);
    }
}

void KxcomputeBINARY::Compute()
{
    if (!WalkableP() || lastIndex < 1)
        return;
    double a[kMaxCoords], b[kMaxCoords];
    Load(a);
    Advance();
    Load(b);
    // Buffer a is overwritten with P(2) in the loop, so P(0) is saved for the closing pair. Three
    // points give (P0, P1), (P1, P2), (P2, P0); two give (P0, P1), (P1, P0).
    std::copy(a, a + kMaxCoords, first);
    Visit(a, b, 0);
    double* prev = a; // P(i - 1), overwritten with P(i + 1)
    double* cur = b;  // P(i)
    for (int i = 1; i < lastIndex; ++i) {
        Advance();
        Load(prev);
        Visit(cur, prev, i);
        std::swap(prev, cur);
    }
    Visit(cur, first, lastIndex);
}

void KxcomputeBINARY2::Compute()
{
    if (!WalkableP() || lastIndex < 2)
        return;
    double p0[kMaxCoords], p1[kMaxCoords], p2[kMaxCoords];
    double in[3], out[3];
    Load(p0);
    Advance();
    Load(p1);
    for (int j = 0; j < 3; ++j)
        in[j] = p1[j] - p0[j];
    double* prev = p1;
    double* next = p2;
    for (int i = 0; i <= lastIndex - 2; ++i) {
        Advance();
        Load(next);
        for (int j = 0; j < 3; ++j)
            out[j] = next[j] - prev[j];
        Visit(in, out, i);
        std::copy(out, out + 3, in);
        std::swap(prev, next);
    }
}

void KxcomputeLENGTH::Visit(const double* v, int)
{
    sum += std::sqrt(KxDotProduct(v, v, coordinates));
}

void KxcomputeLENGTHwithTHROW::Visit(const double* v, int i)
{
    KxcomputeLENGTH::Visit(v, i);
    // A sum equal to the limit passes. The throw leaves Compute midway, with sum already including
    // this segment.
    if (sum > limit)
        throw KxcomputeLENGTHthrow{};
}

KxcomputeDIST::KxcomputeDIST(const double* pts, int dim, bool isPlain, int n, int64_t strideBytes, Metric fn)
    : segments(n > 1 ? n - 1 : 0), metric(fn)
{
    SetPoints(pts, dim, isPlain, n, strideBytes);
    // Five points need four values; with no point or one, a single zeroed element is still
    // allocated.
    values = std::make_unique<double[]>(static_cast<std::size_t>(segments > 0 ? segments : 1));
}

void KxcomputeDIST::Visit(const double* v, int)
{
    // The write cursor is not reset between walks, so this bound stops a second Compute from
    // writing past the array.
    if (written < segments)
        values[static_cast<std::size_t>(written++)] = metric(v, coordinates);
}
