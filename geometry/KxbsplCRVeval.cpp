/*
 * Evaluates one curve at many parameters by doing the costly differences once. Prepare cuts one
 * block of memory into work areas and fills the control points of the derivatives; EvalHomog then
 * combines them with basis functions, EvalDerivs converts the result to 3D, and UnitTangent
 * normalises the first derivative. Evaluations overwrite the shared work areas.
 */
#include "geometry/KxbsplCRVeval.h"

#include "geometry/KxgeomBSPLcrv.h"
#include "foundation/KxvecMATH.h"

#include <algorithm>
#include <cmath>
#include <cstring>

KxbsplCRVeval::KxbsplCRVeval(const KxgeomBSPLcrv* crv, int count, bool skipPoint)
    : crv_(crv), skipPoint_(skipPoint), count_(std::clamp(count, 0, 2))
{
    // Without a proper shape no table is built; table_ stays null and Prepare marks the evaluator
    // unusable.
    if (crv_ && crv_->Knots().ShapeP()) {
        ownTable_ = crv_->Knots().InvDiffTable();
        table_ = ownTable_.get();
    }
    Prepare();
}

KxbsplCRVeval::KxbsplCRVeval(const KxgeomBSPLcrv* crv, const double* table, int count, bool skipPoint)
    : crv_(crv), table_(table), skipPoint_(skipPoint), count_(std::clamp(count, 0, 2))
{
    Prepare();
}

KxbsplCRVeval::~KxbsplCRVeval() = default;

void KxbsplCRVeval::Prepare()
{
    usable_ = crv_ && table_ && crv_->Ctlpts() && crv_->Knots().Defect() == nullptr;
    if (!usable_)
        return;
    const int p = crv_->Degree(), n = crv_->N(), s = crv_->Stride();
    // A curve of degree p has no nonzero derivatives above order p, so for p = 1 and count 2 one
    // level is built and the second derivative stays zero.
    levels_ = std::min(p, count_);
    // Basis values of degrees 0 to p take 1 + 2 + ... + (p + 1) places: 10 for p = 3.
    const size_t tri = size_t(p + 1) * size_t(p + 2) / 2;
    const size_t scratch = 4 * size_t(count_ + 1);
    const size_t q1 = levels_ >= 1 ? size_t(n) * s : 0;
    const size_t q2 = levels_ >= 2 ? size_t(n - 1) * s : 0;
    work_.assign(tri + scratch + q1 + q2, 0.0);
    // Pointers are set after assign, which may move the block.
    basis_ = work_.data();
    scratch_ = basis_ + tri;
    q1_ = levels_ >= 1 ? scratch_ + scratch : nullptr;
    q2_ = levels_ >= 2 ? q1_ + q1 : nullptr;
    if (levels_ >= 1) {
        for (int i = 0; i < n; ++i) {
            // Row i + 1, entry p - 1 holds 1 / (knot[i + p + 1] - knot[i + 1]).
            const double f = p * table_[size_t(i + 1) * p + p - 1];
            const double* a = crv_->Ctlpt(i);
            const double* b = crv_->Ctlpt(i + 1);
            for (int c = 0; c < s; ++c)
                q1_[size_t(i) * s + c] = f * (b[c] - a[c]);
        }
    }
    if (levels_ >= 2) {
        for (int i = 0; i < n - 1; ++i) {
            const double f = (p - 1) * table_[size_t(i + 2) * p + p - 2];
            for (int c = 0; c < s; ++c)
                q2_[size_t(i) * s + c] = f * (q1_[size_t(i + 1) * s + c] - q1_[size_t(i) * s + c]);
        }
    }
}

int KxbsplCRVeval::EvalHomog(double x, int span, double* out)
{
    const int s = crv_ ? crv_->Stride() : 0;
    // Rational curves still need the point, because the quotient rule uses it.
    const bool skip = skipPoint_ && crv_ && crv_->NonrationalP();
    const int first = skip ? 1 : 0;
    if (!usable_ || !std::isfinite(x)) {
        if (s > 0)
            std::fill(out + first * s, out + (count_ + 1) * s, 0.0);
        return 4;
    }
    const KxbsplKNOTS& kv = crv_->Knots();
    const int p = kv.degree, n = kv.n;
    x = kv.ClampParam(x);
    span = std::clamp(span, p, n);
    // With clamped knots the end points are control points, so copying them avoids rounding.
    if (count_ == 0 && !skip) {
        if (x == kv.RangeStart()) {
            std::memcpy(out, crv_->Ctlpt(0), sizeof(double) * size_t(s));
            return 0;
        }
        if (x == kv.RangeEnd()) {
            std::memcpy(out, crv_->Ctlpt(n), sizeof(double) * size_t(s));
            return 0;
        }
    }
    std::fill(out + first * s, out + (count_ + 1) * s, 0.0);
    // Only the needed degrees are computed: for p = 3 and count 2 these are 1 to 3, or 1 to 2 when
    // the point is skipped.
    const int d0 = p - levels_;
    const int d1 = (skip && levels_ >= 1) ? p - 1 : p;
    kv.BasisFuncsTab(x, span, table_, d0, d1, basis_);
    if (!skip)
        KxWeightedSum(out, basis_, crv_->Ctlpt(span - p), p + 1, s, s);
    if (levels_ >= 1)
        KxWeightedSum(out + s, basis_ + kv.TriangleRow(p - 1), q1_ + size_t(span - p) * s, p, s, s);
    // For p = 3 and span 5 this sums Q2 at 2 and 3.
    if (levels_ >= 2)
        KxWeightedSum(out + 2 * s, basis_ + kv.TriangleRow(p - 2), q2_ + size_t(span - p) * s, p - 1, s, s);
    return 0;
}

int KxbsplCRVeval::EvalDerivs(double x, int span, double* out)
{
    if (!crv_)
        return 4;
    const int s = crv_->Stride();
    // Here homogeneous and 3D values coincide, so out is filled directly.
    if (crv_->NonrationalP() && !crv_->Planar2DP())
        return EvalHomog(x, span, out);
    if (!usable_ || !std::isfinite(x)) {
        std::fill(out + (skipPoint_ && crv_->NonrationalP() ? 3 : 0), out + 3 * (count_ + 1), 0.0);
        return 4;
    }
    const int st = EvalHomog(x, span, scratch_);
    if (!KxHomogToCartesian(scratch_, count_, s, crv_->NonrationalP(), skipPoint_, out))
        return 4;
    return st;
}

int KxbsplCRVeval::UnitTangent(double x, double* out, bool left)
{
    if (!usable_)
        return 4;
    // The buffer would lack the tangent or the point.
    if (count_ < 1 || skipPoint_)
        return KxCrvTangentDir(*crv_, x, out, left);
    double buf[9];
    EvalDerivs(x, crv_->Knots().FindSpan(crv_->Knots().ClampParam(x), left), buf);
    std::memcpy(out, buf, sizeof(double) * 6);
    // A vanishing first derivative has no direction, so the general search takes over.
    if (KxNormalize(out + 3, buf + 3, 3) != 0)
        return KxCrvTangentDir(*crv_, x, out, left);
    return 0;
}
