// Degree elevation of curves and surfaces (KxElevateDegreeByOne,
// KxgeomBSPLcrv::ElevateDegree, KxgeomBSPLsrf::ElevateDegree).
//
// The result describes the same point set with the same parameterisation:
// raising the degree of a clamped B-spline from p to t raises the multiplicity
// of every distinct knot value (ends included) by t - p. Rational objects are
// raised in homogeneous space, which keeps them exact.
//
// A row is raised through its Bezier pieces: every span's piece is taken out
// (its Bezier points are the polar values at the span's ends, by de Boor steps
// on the span's own points), raised to degree t at once with the Bezier
// raising weights, and the new control points are read back from the raised
// pieces. Control point i of the result is the polar form of degree t at the
// new knots i + 1 .. i + t; a piece whose span lies inside that window gives
// it, and since every interior value now repeats at least t - p + 1 times, at
// most p - 1 of those knots lie outside the best span: those few steps are the
// only ones that leave the span. The cost is of the order of the result's size
// times p^2 (plus p^3 per span for taking the pieces out), against p^3 per
// point of the polar form taken from the old points directly.
#include "geometry/KxanalySRF.h"
#include "geometry/KxbsplJOIN.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace
{

// The knots of a clamped vector raised from degree p to t: every distinct
// value t - p times more. old holds m values; out gets m + (t - p) x (s + 1).
void RaisedKnots(const double* old, int m, int p, int t, double* out)
{
    int w = 0;
    for (int i = 0; i < m; ++i) {
        out[w++] = old[i];
        if (i + 1 == m || old[i + 1] != old[i])
            for (int k = p; k < t; ++k)
                out[w++] = old[i];
    }
}

// Raises rows of one clamped knot vector from degree p to t. The old row r has
// its n + 1 points at in + r x inRow + i x inStep, the new one its N + 1 points
// at out + r x outRow + i x outStep; in and out must not overlap.
class KxelevROWS
{
  public:
    KxelevROWS(const double* oldKnots, int n, int p, int t, const double* newKnots, int N, int stride)
        : old_(oldKnots), U_(newKnots), p_(p), t_(t), N_(N), stride_(size_t(stride))
    {
        for (int J = p; J <= n; ++J)
            if (old_[J] < old_[J + 1])
                spans_.push_back(J);
        // The Bezier raising weights C(p, j) C(t - p, i - j) / C(t, i).
        std::vector<double> binom(size_t(t + 1) * size_t(t + 1), 0.0);
        auto B = [&](int a, int b) -> double& { return binom[size_t(a) * size_t(t + 1) + size_t(b)]; };
        for (int a = 0; a <= t; ++a) {
            B(a, 0) = B(a, a) = 1.0;
            for (int b = 1; b < a; ++b)
                B(a, b) = B(a - 1, b - 1) + B(a - 1, b);
        }
        raise_.assign(size_t(t + 1) * size_t(p + 1), 0.0);
        for (int i = 0; i <= t; ++i)
            for (int j = std::max(0, i - (t - p)); j <= std::min(p, i); ++j)
                raise_[size_t(i) * size_t(p + 1) + size_t(j)] = B(p, j) * B(t - p, i - j) / B(t, i);
        // For every new control point: the span its polar form is read from.
        pick_.resize(size_t(N) + 1);
        for (int i = 0; i <= N; ++i)
            pick_[size_t(i)] = PickSpan(i);
    }

    void Row(const double* in, std::ptrdiff_t inStep, double* out, std::ptrdiff_t outStep)
    {
        const size_t S = stride_;
        const size_t spans = spans_.size();
        pieces_.resize(spans * size_t(t_ + 1) * S);
        bez_.resize(size_t(p_ + 1) * S);
        work_.resize(size_t(p_ + 1) * S);
        for (size_t k = 0; k < spans; ++k) {
            const int J = spans_[k];
            const double a = old_[J], b = old_[J + 1];
            // The piece's Bezier points: polar values at (a^(p - j), b^j).
            for (int j = 0; j <= p_; ++j) {
                for (int r = 0; r <= p_; ++r)
                    std::memcpy(&work_[size_t(r) * S], in + (J - p_ + r) * inStep, sizeof(double) * S);
                for (int r = 1; r <= p_; ++r) {
                    const double y = r <= p_ - j ? a : b;
                    for (int q = p_; q >= r; --q) {
                        const int idx = J - p_ + q;
                        const double den = old_[idx + p_ + 1 - r] - old_[idx];
                        const double al = den > 0.0 ? (y - old_[idx]) / den : 0.0;
                        double* dq = &work_[size_t(q) * S];
                        const double* dm = &work_[size_t(q - 1) * S];
                        for (size_t c = 0; c < S; ++c)
                            dq[c] = (1.0 - al) * dm[c] + al * dq[c];
                    }
                }
                std::memcpy(&bez_[size_t(j) * S], &work_[size_t(p_) * S], sizeof(double) * S);
            }
            // Raised to degree t.
            double* E = &pieces_[k * size_t(t_ + 1) * S];
            for (int i = 0; i <= t_; ++i) {
                double* e = E + size_t(i) * S;
                std::fill(e, e + S, 0.0);
                for (int j = std::max(0, i - (t_ - p_)); j <= std::min(p_, i); ++j) {
                    const double w = raise_[size_t(i) * size_t(p_ + 1) + size_t(j)];
                    const double* z = &bez_[size_t(j) * S];
                    for (size_t c = 0; c < S; ++c)
                        e[c] += w * z[c];
                }
            }
        }
        // The new points from the raised pieces.
        for (int i = 0; i <= N_; ++i) {
            const KxelevPICK& pk = pick_[size_t(i)];
            const double* E = &pieces_[size_t(pk.span) * size_t(t_ + 1) * S];
            const int r = int(pk.outside.size());
            double* o = out + i * outStep;
            if (r == 0) {
                std::memcpy(o, E + size_t(pk.first) * S, sizeof(double) * S);
                continue;
            }
            work_.resize(size_t(r + 1) * S);
            std::memcpy(work_.data(), E + size_t(pk.first) * S, sizeof(double) * S * size_t(r + 1));
            for (int l = 0; l < r; ++l) {
                const double tau = pk.outside[size_t(l)];
                for (int q = 0; q < r - l; ++q) {
                    double* w0 = &work_[size_t(q) * S];
                    const double* w1 = w0 + S;
                    for (size_t c = 0; c < S; ++c)
                        w0[c] = (1.0 - tau) * w0[c] + tau * w1[c];
                }
            }
            std::memcpy(o, work_.data(), sizeof(double) * S);
        }
    }

  private:
    struct KxelevPICK {
        int span = 0;                // index into spans_
        int first = 0;               // first raised Bezier point used
        std::vector<double> outside; // the window's knots off the span, in span fractions
    };

    // Control point i is the polar form at U[i + 1 .. i + t]: the span holding
    // most of those knots (at its two ends) gives it with the fewest steps
    // outside the span.
    KxelevPICK PickSpan(int i) const
    {
        const double* win = U_ + i + 1;
        KxelevPICK best;
        int bestCount = -1;
        for (size_t k = 0; k < spans_.size(); ++k) {
            const double a = old_[spans_[k]], b = old_[spans_[k] + 1];
            if (b < win[0] || a > win[t_ - 1])
                continue;
            int ca = 0, cb = 0;
            for (int q = 0; q < t_; ++q) {
                ca += win[q] == a;
                cb += win[q] == b;
            }
            if (ca + cb > bestCount) {
                bestCount = ca + cb;
                best.span = int(k);
                best.first = cb;
                best.outside.clear();
                for (int q = 0; q < t_; ++q)
                    if (win[q] != a && win[q] != b)
                        best.outside.push_back((win[q] - a) / (b - a));
            }
        }
        return best;
    }

    const double* old_;
    const double* U_;
    int p_, t_, N_;
    size_t stride_;
    std::vector<int> spans_;
    std::vector<double> raise_;
    std::vector<KxelevPICK> pick_;
    std::vector<double> pieces_, bez_, work_;
};

int SpanCount(const KxbsplKNOTS& kv)
{
    return std::max(0, int(KxBreakpointsOf(kv).size()) - 1);
}

} // namespace

void KxElevateDegreeByOne(double* knots, double* ctlpts, int stride, int p, int n, int s, double* scratch,
                          std::ptrdiff_t rowStep, std::ptrdiff_t ptStep, int rows)
{
    const int m = n + p + 2;
    const std::vector<double> old(knots, knots + m);
    RaisedKnots(old.data(), m, p, p + 1, knots);
    KxelevROWS raise(old.data(), n, p, p + 1, knots, n + s, stride);
    for (int row = 0; row < rows; ++row) {
        double* R = ctlpts + row * rowStep;
        for (int i = 0; i <= n; ++i)
            std::memcpy(scratch + size_t(i) * size_t(stride), R + i * ptStep,
                        sizeof(double) * size_t(stride));
        raise.Row(scratch, stride, R, ptStep);
    }
}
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
    RaisedKnots(src->knots.knots, src->knots.KnotCount(), p, t, out->knots.knots);
    KxelevROWS raise(src->knots.knots, n, p, t, out->knots.knots, N, stride);
    raise.Row(src->ctlpts, stride, out->ctlpts, stride);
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
    out->KnotRecord(1 - dir).CopyKnotValues(Knots(1 - dir));
    RaisedKnots(kd.knots, kd.KnotCount(), p, t, out->KnotRecord(dir).knots);
    KxelevROWS raise(kd.knots, n, p, t, out->KnotRecord(dir).knots, N, stride);
    const int rows = Knots(1 - dir).n + 1;
    for (int r = 0; r < rows; ++r)
        raise.Row(net + r * CtlptStep(1 - dir), CtlptStep(dir), out->net + r * out->CtlptStep(1 - dir),
                  out->CtlptStep(dir));
    if (analyDone)
        out->SetAnalySrf(analy ? analy->Clone() : nullptr, true);
    return out;
}
