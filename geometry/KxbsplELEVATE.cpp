// Degree elevation of curves and surfaces (KxElevateDegreeByOne,
// KxgeomBSPLcrv::ElevateDegree, KxgeomBSPLsrf::ElevateDegree).
//
// The result describes the same point set with the same parameterisation:
// raising the degree of a clamped B-spline by one raises the multiplicity of
// every distinct knot value (ends included) by one. Rational objects are raised
// in homogeneous space, which keeps them exact.
//
// Each new control point is the polar form (blossom) of the degree p + 1 piece
// at its p + 1 knots; that polar form is the mean of the p + 1 polar forms of
// the degree p piece with one argument left out, each evaluated by the de Boor
// steps of the old knots. The method is exact, local and needs only the old
// points of the row, kept in the scratch array.
#include "geometry/KxanalySRF.h"
#include "geometry/KxbsplJOIN.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

void KxElevateDegreeByOne(double* knots, double* ctlpts, int stride, int p, int n, int s, double* scratch,
                          std::ptrdiff_t rowStep, std::ptrdiff_t ptStep, int rows)
{
    const int m = n + p + 2;
    const std::vector<double> old(knots, knots + m);
    const int q = p + 1;
    const int N = n + s;
    // New knots: every run gains one copy.
    int w = 0;
    for (int i = 0; i < m; ++i) {
        knots[w++] = old[size_t(i)];
        if (i + 1 == m || old[size_t(i) + 1] != old[size_t(i)])
            knots[w++] = old[size_t(i)];
    }
    const double* U = knots;
    std::vector<double> args(static_cast<size_t>(q));
    std::vector<double> y(static_cast<size_t>(p));
    std::vector<double> d(static_cast<size_t>(p + 1) * static_cast<size_t>(stride));
    std::vector<double> sum(static_cast<size_t>(stride));
    for (int row = 0; row < rows; ++row) {
        double* R = ctlpts + row * rowStep;
        for (int i = 0; i <= n; ++i)
            std::memcpy(scratch + size_t(i) * size_t(stride), R + i * ptStep,
                        sizeof(double) * size_t(stride));
        for (int i = 0; i <= N; ++i) {
            // A non-empty span of the new knots inside the support of point i.
            int J = std::max(i, q);
            while (J < std::min(i + q, N) && !(U[J] < U[J + 1]))
                ++J;
            // The old span over the same interval.
            const auto it = std::upper_bound(old.begin() + p, old.begin() + n + 1, U[J]);
            const int js = int(it - old.begin()) - 1;
            for (int k = 0; k < q; ++k)
                args[size_t(k)] = U[i + 1 + k];
            std::fill(sum.begin(), sum.end(), 0.0);
            for (int leave = 0; leave < q; ++leave) {
                for (int k = 0, c = 0; k < q; ++k)
                    if (k != leave)
                        y[size_t(c++)] = args[size_t(k)];
                for (int r = 0; r <= p; ++r)
                    std::memcpy(&d[size_t(r) * size_t(stride)], scratch + size_t(js - p + r) * size_t(stride),
                                sizeof(double) * size_t(stride));
                for (int r = 1; r <= p; ++r)
                    for (int j = p; j >= r; --j) {
                        const int idx = js - p + j;
                        const double a = (y[size_t(r) - 1] - old[size_t(idx)]) /
                                         (old[size_t(idx + p + 1 - r)] - old[size_t(idx)]);
                        double* dj = &d[size_t(j) * size_t(stride)];
                        const double* dm = &d[size_t(j - 1) * size_t(stride)];
                        for (int c = 0; c < stride; ++c)
                            dj[c] = (1.0 - a) * dm[c] + a * dj[c];
                    }
                for (int c = 0; c < stride; ++c)
                    sum[size_t(c)] += d[size_t(p) * size_t(stride) + size_t(c)];
            }
            double* out = R + i * ptStep;
            for (int c = 0; c < stride; ++c)
                out[c] = sum[size_t(c)] / q;
        }
        // The ends are interpolated: keep them bit for bit.
        std::memcpy(R, scratch, sizeof(double) * size_t(stride));
        std::memcpy(R + N * ptStep, scratch + size_t(n) * size_t(stride), sizeof(double) * size_t(stride));
    }
}

namespace
{

int SpanCount(const KxbsplKNOTS& kv)
{
    return std::max(0, int(KxBreakpointsOf(kv).size()) - 1);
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
    const int p = src->Degree(), n = src->N();
    const int s = SpanCount(src->knots);
    const int N = s * (t - p) + n;
    KxrPTR<KxgeomBSPLcrv> out(new KxgeomBSPLcrv(N, t, src->nonrational, src->planar2D, {}, src->form));
    std::memcpy(out->knots.knots, src->knots.knots, sizeof(double) * size_t(src->knots.KnotCount()));
    std::memcpy(out->ctlpts, src->ctlpts, sizeof(double) * size_t(n + 1) * size_t(stride));
    std::vector<double> scratch(size_t(N + 1) * size_t(stride));
    for (int d = p; d < t; ++d)
        KxElevateDegreeByOne(out->knots.knots, out->ctlpts, stride, d, s * (d - p) + n, s, scratch.data(), 0,
                             stride, 1);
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
    const int p = kd.degree, n = kd.n;
    const int s = SpanCount(kd);
    const int N = s * (t - p) + n;
    const int nu = dir == 0 ? N : uknots.n, nv = dir == 1 ? N : vknots.n;
    const int du = dir == 0 ? t : uknots.degree, dv = dir == 1 ? t : vknots.degree;
    KxrPTR<KxgeomBSPLsrf> out = NewLike(nu, nv, du, dv);
    out->Knots(1 - dir).CopyKnotValues(Knots(1 - dir));
    std::memcpy(out->Knots(dir).knots, kd.knots, sizeof(double) * size_t(kd.KnotCount()));
    const int rows = Knots(1 - dir).n + 1;
    for (int r = 0; r < rows; ++r)
        for (int i = 0; i <= n; ++i)
            std::memcpy(out->net + r * out->CtlptStep(1 - dir) + i * out->CtlptStep(dir),
                        net + r * CtlptStep(1 - dir) + i * CtlptStep(dir), sizeof(double) * size_t(stride));
    std::vector<double> scratch(size_t(N + 1) * size_t(stride));
    for (int d = p; d < t; ++d)
        KxElevateDegreeByOne(out->Knots(dir).knots, out->net, stride, d, s * (d - p) + n, s, scratch.data(),
                             out->CtlptStep(1 - dir), out->CtlptStep(dir), rows);
    if (analyDone)
        out->SetAnalySrf(analy ? analy->Clone() : nullptr, true);
    return out;
}
