// Extension of curves and surfaces beyond their parameter ranges.
#include "geometry/KxanalySRF.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Here which 1 extends the end only, 2 extends both ends, and anything else the start only. Each
// extended end gains p knots: the new end value is written p + 1 times and one copy of the old end
// knot gives way, so a clamped end turns into an inner knot of multiplicity p. Degree 2 with knots
// 0 0 0 1 1 1 and both amounts 1 gives -1 -1 -1 0 0 1 1 2 2 2. The target must already have the
// room.
void KxbsplKNOTS::ExtendKnots(KxbsplKNOTS& target, double startAmount, double endAmount,
                              int which) const noexcept
{
    const int p = degree;
    const int count = KnotCount();
    double* out = target.knots;
    int last = count - 1; // index of the old end knot in the target
    if (which == 1) {
        std::copy(knots, knots + count, out);
    } else {
        for (int k = 0; k <= p; ++k)
            out[k] = knots[0] - startAmount;
        std::copy(knots + 1, knots + count, out + p + 1);
        // The p extra knots in front push the old end knot up by p; the end block below writes
        // over it.
        last += p;
    }
    if (which == 1 || which == 2) {
        const double v = knots[count - 1] + endAmount;
        for (int k = 0; k <= p; ++k)
            out[last + k] = v;
    }
    target.DropBreakpoints();
}

// Each out[k] is the added length over the distance from the range end to the knot k + 1 steps
// inside it, the scale for the differences in KxExtrapolateEndRows. Degree 2 with knots 0 0 0 1 2
// 2 2 and amount 1 at the end gives 1/1 and 1/2. The outermost span must not be empty, or the
// divisor is zero.
void KxbsplKNOTS::EndSpanFactors(double amount, int order, bool atEnd, double* out) const noexcept
{
    const int p = degree;
    for (int k = 0; k < order; ++k)
        out[k] = atEnd ? amount / (knots[n + 1] - knots[n - k]) : amount / (knots[p + 1 + k] - knots[p]);
}

// Continues each component by itself: B reduces the old points to one scaled difference per order,
// and W carries those differences over to the new piece. Values 0, 0, 1 (x squared on [0, 1]) with
// factors 1, 1 give 2 and 4, its control values on [1, 2].
void KxExtrapolateEndRows(int p, int components, int order, double* firstNew, ptrdiff_t step,
                          const double* factors, ptrdiff_t rowStep, int rows)
{
    std::vector<double> B(size_t(p) + 1), W(size_t(p) + 1);
    for (int r = 0; r < rows; ++r) {
        double* base = firstNew + r * rowStep;
        // The old end point lies one step before firstNew and step points outwards, so R counts
        // inwards over old points only. A negative step serves the start of a row.
        const double* R0 = base - step;
        auto R = [&](int k, int c) { return R0[-k * step + c]; };
        auto N = [&](int k) { return k == 0 ? base - step : base + (k - 1) * step; };
        for (int c = 0; c < components; ++c) {
            for (int k = 0; k < p; ++k) {
                double e = 0.0;
                // From this order on the difference counts as zero, so the new piece has degree
                // order only. With order 1 the values 0, 0, 1 continue as 2 and 3, along the
                // tangent.
                if (k < order) {
                    B[size_t(k)] = (R(k + 1, c) - R(k, c)) * factors[k];
                    for (int l = k - 1; l >= 0; --l)
                        B[size_t(l)] = (B[size_t(l) + 1] - B[size_t(l)]) * factors[l];
                    e = B[0];
                }
                for (int l = 0; l < k; ++l) {
                    const double g = W[size_t(l)];
                    W[size_t(l)] = e;
                    e = g - e;
                }
                W[size_t(k)] = e;
                N(k + 1)[c] = N(k)[c] - e;
            }
        }
    }
}

KxrPTR<KxgeomBSPLcrv> KxgeomBSPLcrv::Extend(int order, double startAmount, double endAmount, int which) const
{
    RequireValid();
    const int p = Degree(), n = N();
    const int d = std::clamp(order, 1, p);
    const bool atStart = which != 1, atEnd = which == 1 || which == 2;
    const int newN = n + p * (int(atStart) + int(atEnd));
    // At full order the new pieces continue the end polynomials themselves, so the form still
    // holds; a lower order makes it general.
    KxrPTR<KxgeomBSPLcrv> out(
        new KxgeomBSPLcrv(newN, p, nonrational, planar2D, {}, d == p ? form : int32_t(FORM_GENERAL)));
    knots.ExtendKnots(out->knots, startAmount, endAmount, which);
    // With degree 2, n = 2 and both ends extended, the old points go to 2..4; the start pass then
    // writes 1 and 0, the end pass 5 and 6.
    const int offset = atStart ? p : 0;
    std::memcpy(out->Ctlpt(offset), ctlpts, sizeof(double) * size_t(n + 1) * size_t(stride));
    std::vector<double> f(static_cast<size_t>(p));
    if (atStart) {
        knots.EndSpanFactors(startAmount, d, false, f.data());
        KxExtrapolateEndRows(p, stride, d, out->Ctlpt(p - 1), -stride, f.data(), 0, 1);
    }
    if (atEnd) {
        knots.EndSpanFactors(endAmount, d, true, f.data());
        KxExtrapolateEndRows(p, stride, d, out->Ctlpt(offset + n + 1), stride, f.data(), 0, 1);
    }
    return out;
}

// A value of 0 for directions extends u, 1 extends v, -1 gives a clone and others extend both. The
// orders array is also an output: entries of extended directions come back clamped to 1..degree.
KxrPTR<KxgeomBSPLsrf> KxgeomBSPLsrf::Extend(int directions, int* orders, const double* startAmounts,
                                            const double* endAmounts, const int* which) const
{
    if (directions == -1)
        return Clone();
    RequireValid();
    const bool ext[2] = {directions != 1, directions != 0};
    int d[2] = {0, 0}, newN[2] = {uknots.n, vknots.n}, shift[2] = {0, 0};
    bool exact = true;
    for (int k = 0; k < 2; ++k) {
        if (!ext[k])
            continue;
        const KxbsplKNOTS& kn = Knots(k);
        d[k] = std::clamp(orders[k], 1, kn.degree);
        orders[k] = d[k];
        exact = exact && d[k] == kn.degree;
        const bool s = which[k] != 1, e = which[k] == 1 || which[k] == 2;
        newN[k] += kn.degree * (int(s) + int(e));
        shift[k] = s ? kn.degree : 0;
    }
    KxrPTR<KxgeomBSPLsrf> out = NewLike(newN[0], newN[1], uknots.degree, vknots.degree);
    out->kind = exact ? kind : KIND_GENERAL;
    for (int k = 0; k < 2; ++k) {
        if (ext[k])
            Knots(k).ExtendKnots(out->KnotRecord(k), startAmounts[k], endAmounts[k], which[k]);
        else
            out->KnotRecord(k).CopyKnotValues(Knots(k));
    }
    // The old net at its place in the new one.
    for (int j = 0; j <= vknots.n; ++j)
        std::memcpy(out->Ctlpt(shift[0], shift[1] + j), Ctlpt(0, j),
                    sizeof(double) * size_t(uknots.n + 1) * stride);
    std::vector<double> f(size_t(KxbsplKNOTS::kMaxDegree) + 1);
    auto extrapolate = [&](int k, int rows, int firstRow, ptrdiff_t rowStep) {
        const KxbsplKNOTS& kn = Knots(k);
        const int p = kn.degree;
        const ptrdiff_t step = out->CtlptStep(k);
        const ptrdiff_t across = out->CtlptStep(1 - k);
        double* row0 = out->net + firstRow * across;
        if (which[k] != 1) {
            kn.EndSpanFactors(startAmounts[k], d[k], false, f.data());
            KxExtrapolateEndRows(p, stride, d[k], row0 + (p - 1) * step, -step, f.data(), rowStep, rows);
        }
        if (which[k] == 1 || which[k] == 2) {
            kn.EndSpanFactors(endAmounts[k], d[k], true, f.data());
            KxExtrapolateEndRows(p, stride, d[k], row0 + (shift[k] + kn.n + 1) * step, step, f.data(),
                                 rowStep, rows);
        }
    };
    // The u pass covers the old v rows only. The v pass then covers all u columns, new ones
    // included, and so fills the corners; it has to come second because it reads points the u pass
    // wrote.
    if (ext[0])
        extrapolate(0, vknots.n + 1, shift[1], out->CtlptStep(1));
    if (ext[1])
        extrapolate(1, newN[0] + 1, 0, out->CtlptStep(0));
    if (exact && analy) {
        out->SetAnalySrf(analy->Clone(), true);
    }
    return out;
}
