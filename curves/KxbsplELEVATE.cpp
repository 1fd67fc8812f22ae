// Degree elevation of curves and surfaces (KxgeomBSPLcrv::ElevateDegree,
// KxgeomBSPLsrf::ElevateDegree).
//
// The result describes the same point set with the same parameterisation:
// raising the degree of a clamped B-spline by k raises the multiplicity of
// every distinct knot value (ends included) by k. Rational objects are raised
// in homogeneous space, which keeps them exact.
//
// The elevated control points are the unique ones of the finer spline space
// that reproduce the object: they are found by collocation at the Greville
// points of the new knot vector (a banded, totally positive system solved
// without pivoting), one factorisation shared by every row of a net.
#include "curves/KxanalySRF.h"
#include "curves/KxgeomBSPLcrv.h"
#include "curves/KxgeomBSPLsrf.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace
{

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

// Rows of control points sharing one knot vector.
struct Rows {
    const double* src;
    std::ptrdiff_t srcAlong, srcRow;
    double* dst;
    std::ptrdiff_t dstAlong, dstRow;
    int count;
    int stride;
};

// Computes the rows of the elevated object over the knot record `to` (which
// already holds the new knot vector, degree and n) from those over `from`.
void Elevate(const KxbsplKNOTS& from, const KxbsplKNOTS& to, const Rows& rows)
{
    const int p = from.degree;
    const int q = to.degree;
    const int N = to.n;
    const double* U = to.knots;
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
            g += U[j + i];
        g /= q;
        const int k = to.FindSpan(g, false);
        to.BasisDerivs(g, k, 0, false, Nq.data());
        for (int i = 0; i <= q; ++i) {
            const int c = k - q + i;
            if (c >= j - q && c <= j + q)
                B(j, c) = Nq[size_t(i)];
        }
        const int ko = from.FindSpan(g, false);
        from.BasisDerivs(g, ko, 0, false, Np.data());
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

KxrPTR<KxgeomBSPLcrv> KxgeomBSPLcrv::ElevateDegree(int t) const
{
    RequireValid();
    if (t <= Degree())
        return KxrPTR<KxgeomBSPLcrv>(new KxgeomBSPLcrv(*this));
    if (t > KxbsplKNOTS::kMaxDegree)
        throw std::invalid_argument("degree above the basis limit");
    const KxrPTR<KxgeomBSPLcrv> clamped = ClampedIfNeededOf(*this);
    const KxgeomBSPLcrv* src = clamped ? clamped.get() : this;
    const std::vector<double> U = RaisedKnots(src->knots, t);
    const int N = int(U.size()) - t - 2;
    KxrPTR<KxgeomBSPLcrv> out(new KxgeomBSPLcrv(N, t, src->nonrational, src->planar2D, {}, src->form));
    std::memcpy(out->knots.knots, U.data(), sizeof(double) * U.size());
    const Rows rows{src->ctlpts, src->stride, 0, out->ctlpts, out->stride, 0, 1, src->stride};
    Elevate(src->knots, out->knots, rows);
    return out;
}

KxrPTR<KxgeomBSPLsrf> KxgeomBSPLsrf::ElevateDegree(int dir, int t) const
{
    RequireValid();
    dir = dir == 0 ? 0 : 1;
    const KxbsplKNOTS& kd = Knots(dir);
    if (t <= kd.degree)
        return Clone();
    if (t > KxbsplKNOTS::kMaxDegree)
        throw std::invalid_argument("degree above the basis limit");
    if (!kd.ClampedP())
        throw std::invalid_argument("surface not clamped in the elevated direction");
    const std::vector<double> U = RaisedKnots(kd, t);
    const int N = int(U.size()) - t - 2;
    const int nu = dir == 0 ? N : uknots.n, nv = dir == 1 ? N : vknots.n;
    const int du = dir == 0 ? t : uknots.degree, dv = dir == 1 ? t : vknots.degree;
    KxrPTR<KxgeomBSPLsrf> out = NewLike(nu, nv, du, dv);
    std::memcpy(out->Knots(dir).knots, U.data(), sizeof(double) * U.size());
    out->Knots(1 - dir).CopyKnotValues(Knots(1 - dir));
    const Rows rows{net,
                    CtlptStep(dir),
                    CtlptStep(1 - dir),
                    out->net,
                    out->CtlptStep(dir),
                    out->CtlptStep(1 - dir),
                    Knots(1 - dir).n + 1,
                    stride};
    Elevate(kd, out->Knots(dir), rows);
    if (analyDone)
        out->SetAnalySrf(analy ? analy->Clone() : nullptr, true);
    return out;
}
