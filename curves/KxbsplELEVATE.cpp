#include "curves/KxbsplELEVATE.h"

#include "analysis/KxanalySRF.h"
#include "curves/KxbsplREFINE.h"
#include "curves/KxgeomBSPLcrv.h"
#include "curves/KxgeomBSPLsrf.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace
{

// Span k with U[k] <= x < U[k + 1], deg <= k <= n (k = n at the range end).
int Span(const double* U, int n, int deg, double x)
{
    if (x >= U[n + 1]) {
        int k = n;
        while (k > deg && U[k] == U[n + 1])
            --k;
        return k;
    }
    int lo = deg, hi = n + 1;
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (x < U[mid])
            hi = mid;
        else
            lo = mid;
    }
    return lo;
}

// The deg + 1 non-zero basis functions N(k - deg) .. N(k) at x.
void Basis(const double* U, int k, int deg, double x, double* N)
{
    std::vector<double> left(size_t(deg) + 1), right(size_t(deg) + 1);
    N[0] = 1.0;
    for (int j = 1; j <= deg; ++j) {
        left[size_t(j)] = x - U[k + 1 - j];
        right[size_t(j)] = U[k + j] - x;
        double saved = 0.0;
        for (int r = 0; r < j; ++r) {
            const double den = right[size_t(r) + 1] + left[size_t(j - r)];
            const double tmp = den != 0.0 ? N[r] / den : 0.0;
            N[r] = saved + right[size_t(r) + 1] * tmp;
            saved = left[size_t(j - r)] * tmp;
        }
        N[j] = saved;
    }
}

// Clamped knots of degree p raised to degree t: every distinct value gains t - p copies.
std::vector<double> RaisedKnots(const KxbsplKNOTS& kv, int t)
{
    const int extra = t - kv.degree;
    std::vector<double> out;
    const int kc = kv.KnotCount();
    for (int i = 0; i < kc; ++i) {
        out.push_back(kv.knots[i]);
        if (i + 1 == kc || kv.knots[i + 1] != kv.knots[i])
            out.insert(out.end(), size_t(extra), kv.knots[i]);
    }
    return out;
}

bool ClampedP(const KxbsplKNOTS& kv)
{
    const int p = kv.degree;
    for (int i = 0; i < p; ++i)
        if (kv.knots[i] != kv.knots[p] || kv.knots[kv.n + 2 + i] != kv.knots[kv.n + 1])
            return false;
    return true;
}

// Rows of control points sharing one knot vector.
struct Rows {
    const double* src;
    std::ptrdiff_t srcAlong, srcRow;
    double* dst;
    std::ptrdiff_t dstAlong, dstRow;
    int count;
    int stride;
};

// Computes the rows of the elevated object over the new knot vector U (degree q, last index N).
void Elevate(const KxbsplKNOTS& from, const std::vector<double>& U, int q, int N, const Rows& rows)
{
    const int p = from.degree;
    const int w = 2 * q + 1;
    std::vector<double> band(size_t(N + 1) * size_t(w), 0.0);
    std::vector<double> rhs(size_t(N + 1) * size_t(rows.count) * size_t(rows.stride), 0.0);
    std::vector<double> Nq(size_t(q) + 1), Np(size_t(p) + 1);
    auto B = [&](int r, int c) -> double& { return band[size_t(r) * size_t(w) + size_t(c - r + q)]; };
    auto R = [&](int j, int row) {
        return rhs.data() + (size_t(j) * size_t(rows.count) + size_t(row)) * size_t(rows.stride);
    };
    for (int j = 0; j <= N; ++j) {
        double g = 0.0;
        for (int i = 1; i <= q; ++i)
            g += U[size_t(j + i)];
        g /= q;
        const int k = Span(U.data(), N, q, g);
        Basis(U.data(), k, q, g, Nq.data());
        for (int i = 0; i <= q; ++i) {
            const int c = k - q + i;
            if (c >= j - q && c <= j + q)
                B(j, c) = Nq[size_t(i)];
        }
        const int ko = Span(from.knots, from.n, p, g);
        Basis(from.knots, ko, p, g, Np.data());
        for (int row = 0; row < rows.count; ++row) {
            double* out = R(j, row);
            for (int i = 0; i <= p; ++i) {
                const double* P = rows.src + row * rows.srcRow + (ko - p + i) * rows.srcAlong;
                for (int c = 0; c < rows.stride; ++c)
                    out[c] += Np[size_t(i)] * P[c];
            }
        }
    }
    // Forward elimination without pivoting (the collocation matrix is totally positive).
    for (int j = 0; j <= N; ++j) {
        const double piv = B(j, j);
        for (int r = j + 1; r <= std::min(N, j + q); ++r) {
            const double f = B(r, j) / piv;
            if (f == 0.0)
                continue;
            for (int c = j; c <= std::min(N, j + q); ++c)
                B(r, c) -= f * B(j, c);
            for (int row = 0; row < rows.count; ++row) {
                double* a = R(r, row);
                const double* b = R(j, row);
                for (int c = 0; c < rows.stride; ++c)
                    a[c] -= f * b[c];
            }
        }
    }
    for (int j = N; j >= 0; --j) {
        for (int row = 0; row < rows.count; ++row) {
            double* a = R(j, row);
            for (int c = j + 1; c <= std::min(N, j + q); ++c) {
                const double* b = R(c, row);
                for (int v = 0; v < rows.stride; ++v)
                    a[v] -= B(j, c) * b[v];
            }
            for (int v = 0; v < rows.stride; ++v)
                a[v] /= B(j, j);
        }
    }
    for (int j = 0; j <= N; ++j)
        for (int row = 0; row < rows.count; ++row)
            std::memcpy(rows.dst + row * rows.dstRow + j * rows.dstAlong, R(j, row),
                        sizeof(double) * size_t(rows.stride));
}

} // namespace

KxgeomBSPLcrv* KxElevateDegree(const KxgeomBSPLcrv& crv, int t)
{
    if (t <= crv.Degree())
        return new KxgeomBSPLcrv(crv);
    if (t > KxbsplKNOTS::kMaxDegree)
        throw std::invalid_argument("degree above the basis limit");
    KxrPTR<KxgeomBSPLcrv> clamped;
    const KxgeomBSPLcrv* src = &crv;
    if (!ClampedP(crv.knots)) {
        clamped.reset(KxClampedBetween(crv, crv.Degree(), crv.N() + 1));
        src = clamped.get();
    }
    const std::vector<double> U = RaisedKnots(src->knots, t);
    const int N = int(U.size()) - t - 2;
    auto out = std::make_unique<KxgeomBSPLcrv>(N, t, src->nonrational, src->planar2D, nullptr, src->form);
    std::memcpy(out->knots.knots, U.data(), sizeof(double) * U.size());
    const Rows rows{src->ctlpts, src->stride, 0, out->ctlpts, out->stride, 0, 1, src->stride};
    Elevate(src->knots, U, t, N, rows);
    return out.release();
}

KxgeomBSPLsrf* KxElevateDegree(const KxgeomBSPLsrf& srf, int dir, int t)
{
    dir = dir == 0 ? 0 : 1;
    const KxbsplKNOTS& kd = srf.Knots(dir);
    if (t <= kd.degree)
        return srf.Clone();
    if (t > KxbsplKNOTS::kMaxDegree)
        throw std::invalid_argument("degree above the basis limit");
    if (!ClampedP(kd))
        throw std::invalid_argument("surface not clamped in the elevated direction");
    const std::vector<double> U = RaisedKnots(kd, t);
    const int N = int(U.size()) - t - 2;
    const int nu = dir == 0 ? N : srf.uknots.n, nv = dir == 1 ? N : srf.vknots.n;
    const int du = dir == 0 ? t : srf.uknots.degree, dv = dir == 1 ? t : srf.vknots.degree;
    std::unique_ptr<KxgeomBSPLsrf> out;
    if (srf.GetKind() == KxgeomBSPLsrf::KIND_OFFSET) {
        const auto* off = dynamic_cast<const KxbsplOFFSET*>(&srf);
        out = std::make_unique<KxbsplOFFSET>(nu, nv, du, dv, srf.nonrational, nullptr, srf.closedU,
                                             srf.closedV, srf.kind, off ? off->distance : 0.0);
    } else {
        out = std::make_unique<KxgeomBSPLsrf>(nu, nv, du, dv, srf.nonrational, nullptr, srf.closedU,
                                              srf.closedV, srf.kind);
    }
    std::memcpy(out->Knots(dir).knots, U.data(), sizeof(double) * U.size());
    out->Knots(1 - dir).CopyKnotValues(srf.Knots(1 - dir));
    const Rows rows{srf.net,
                    srf.CtlptStep(dir),
                    srf.CtlptStep(1 - dir),
                    out->net,
                    out->CtlptStep(dir),
                    out->CtlptStep(1 - dir),
                    srf.Knots(1 - dir).n + 1,
                    srf.stride};
    Elevate(kd, U, t, N, rows);
    if (srf.analyDone)
        out->SetAnalySrf(srf.analy ? srf.analy->Clone() : nullptr, true);
    return out.release();
}
