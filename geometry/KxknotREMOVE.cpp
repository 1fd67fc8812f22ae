// Knot removal on knot vectors, curves and surfaces, and the reduction of
// control-point layouts.
#include "geometry/KxctlptLAYOUT.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/Kxtolerances.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

// The rows of a knot-removal call held as plain vectors of points.
struct RowSet {
    // Number of doubles per point; the point index arithmetic in Pt and Erase depends on it, so it
    // must be set before rows are filled.
    int dim = 3;
    std::vector<std::vector<double>> rows; // each (count x dim)

    double* Pt(int r, int i) { return rows[size_t(r)].data() + size_t(i) * size_t(dim); }
    int Count() const { return rows.empty() ? 0 : int(rows[0].size()) / dim; }
    // Cuts the same point out of each row, so the rows keep one common length. The knot that goes
    // with the point is left to the caller.
    void Erase(int i)
    {
        for (auto& row : rows)
            row.erase(row.begin() + ptrdiff_t(i) * dim, row.begin() + ptrdiff_t(i + 1) * dim);
    }
};

// Distance over all dim coordinates, so for rational rows a difference in weight counts as well.
double PtDist(const double* a, const double* b, int dim)
{
    double s = 0.0;
    for (int c = 0; c < dim; ++c)
        s += (a[c] - b[c]) * (a[c] - b[c]);
    return std::sqrt(s);
}

// One removal of the knot at index r (the last copy of its run, s copies) of the
// knot vector U (degree p, points 0 .. n): true, with knots and points updated,
// when every row stays within tol.
bool RemoveOneKnot(std::vector<double>& U, int p, int r, int s, RowSet& P, bool rational, double tol)
{
    const double u = U[size_t(r)];
    // Points first .. last are the ones the removal touches. With p = 3, r = 5, s = 1 they are 2
    // .. 4, off is 1 and width is 5: slots 0 and 4 hold the fixed neighbours 1 and 5, slots 1 and
    // 3 are solved, and point 3 is dropped.
    const int first = r - p, last = r - s;
    // A fixed point is needed before first, so r must lie beyond index p; an s above p + 1 is
    // refused too.
    if (first < 1 || last < first - 1)
        return false;
    const int off = first - 1;
    const int dim = P.dim;
    const int width = last + 2 - off; // temp slots 0 .. last + 1 - off
    // The new points of every row, one block of width slots a row.
    const size_t rowSlots = size_t(width) * size_t(dim);
    std::vector<double> temps(P.rows.size() * rowSlots, 0.0);
    for (size_t row = 0; row < P.rows.size(); ++row) {
        double* temp = temps.data() + row * rowSlots;
        auto T = [&](int k) { return temp + size_t(k) * size_t(dim); };
        std::memcpy(T(0), P.Pt(int(row), off), sizeof(double) * size_t(dim));
        std::memcpy(T(last + 1 - off), P.Pt(int(row), last + 1), sizeof(double) * size_t(dim));
        int i = first, j = last, ii = 1, jj = last - off;
        // Undoes the insertion of u, the left half solved upwards from slot 0 and the right half
        // downwards from the last slot. If s counts the whole run, U[i] < u < U[i + p + 1] holds
        // from first to last, so neither ai nor 1 - aj is zero. A short count would break that.
        while (j - i > 0) {
            const double ai = (u - U[size_t(i)]) / (U[size_t(i + p + 1)] - U[size_t(i)]);
            const double aj = (u - U[size_t(j)]) / (U[size_t(j + p + 1)] - U[size_t(j)]);
            for (int c = 0; c < dim; ++c) {
                T(ii)[c] = (P.Pt(int(row), i)[c] - (1.0 - ai) * T(ii - 1)[c]) / ai;
                T(jj)[c] = (P.Pt(int(row), j)[c] - aj * T(jj + 1)[c]) / (1.0 - aj);
            }
            ++i, ++ii, --j, --jj;
        }
        double err = 0.0;
        // With an even number of points the halves cross and give two answers for one point, which
        // must agree: p = 3, s = 2 compares slots 1 and 2. With an odd number the old middle point
        // must equal the blend of its two new neighbours.
        if (j - i < 0) {
            err = PtDist(T(ii - 1), T(jj + 1), dim);
        } else {
            const double ai = (u - U[size_t(i)]) / (U[size_t(i + p + 1)] - U[size_t(i)]);
            double blend[16 + 1];
            for (int c = 0; c < dim; ++c)
                blend[c] = ai * T(ii + 1)[c] + (1.0 - ai) * T(ii - 1)[c];
            err = PtDist(P.Pt(int(row), i), blend, dim);
        }
        // The negated comparison also refuses a NaN error. Nothing is written before all rows have
        // passed, so a refusal leaves P and U as they were.
        if (!(err <= tol))
            return false;
        if (rational)
            for (int k = 1; k <= last - off; ++k) {
                const double w = T(k)[dim - 1];
                if (!(w >= 0.1 && w <= 10.0))
                    return false;
            }
    }
    // Accepted: write the new points, then drop one point and one knot.
    for (size_t row = 0; row < P.rows.size(); ++row) {
        int i = first, j = last;
        while (j - i > 0) {
            std::memcpy(P.Pt(int(row), i), temps.data() + row * rowSlots + size_t(i - off) * size_t(dim),
                        sizeof(double) * size_t(dim));
            std::memcpy(P.Pt(int(row), j), temps.data() + row * rowSlots + size_t(j - off) * size_t(dim),
                        sizeof(double) * size_t(dim));
            ++i, --j;
        }
    }
    // The middle of first .. last, rounded down, since first + last is 2r - s - p. For r = 5, s =
    // 2, p = 3 this is point 2, whose new value lies within tol of point 3.
    const int fout = (2 * r - s - p) / 2;
    P.Erase(fout);
    U.erase(U.begin() + r);
    return true;
}

} // namespace

// Returns the number of knots removed, 0 for no change, or -1 when the points at a repeated start
// knot lie too far apart. The work is done on copies that are written back at the end, so 0 and -1
// leave the caller's arrays untouched.
int KxbsplKNOTS::RemoveKnots(double* points, bool rational, int dim, int rows, ptrdiff_t pointStride,
                             ptrdiff_t rowStride, double tol)
{
    const int p = degree;
    // With n equal to p there is one span and no interior knot. The limit on dim comes from the
    // fixed blend array in RemoveOneKnot.
    if (n <= p || rows <= 0 || dim <= 0 || dim > 16)
        return 0;
    std::vector<double> U(knots, knots + KnotCount());
    RowSet P;
    P.dim = dim;
    P.rows.resize(size_t(rows));
    for (int r = 0; r < rows; ++r) {
        auto& row = P.rows[size_t(r)];
        row.resize(size_t(n + 1) * size_t(dim));
        for (int i = 0; i <= n; ++i)
            std::memcpy(row.data() + size_t(i) * size_t(dim), points + r * rowStride + i * pointStride,
                        sizeof(double) * size_t(dim));
    }
    int removed = 0;
    // Extra copies of the start knot: their points must sit on the start point.
    int e = 0;
    while (p + 1 + e <= n && U[size_t(p + 1 + e)] == U[size_t(p)])
        ++e;
    if (e > 0) {
        for (int r = 0; r < rows; ++r)
            for (int i = p + 1; i <= p + e; ++i)
                if (PtDist(P.Pt(r, i), P.Pt(r, p), dim) > 10.0 * tol)
                    return -1;
        // Points and knots leave in equal numbers, so U keeps n + p + 2 entries. With p = 2 and
        // knots 0 0 0 0 1 1 1, e is 1 and 0 0 0 1 1 1 remains.
        for (int k = 0; k < e; ++k)
            P.Erase(0);
        U.erase(U.begin(), U.begin() + e);
        removed += e;
    }
    // The last copy of a value goes only if it lies within this gap of the knot before it.
    // Otherwise one copy stays, even where the shape would allow its removal.
    const double keepGap = 1000.0 * KxGetTolerances().SameKnotTolerance;
    bool valueGone = false;
    int idx = p + 1;
    // Index of the last interior knot, equal to n. It is worked out afresh because U shrinks: ten
    // knots at p = 3 give 5.
    auto lastN = [&] { return int(U.size()) - p - 2; };
    while (idx <= lastN()) {
        const double u = U[size_t(idx)];
        // Copies are found by exact equality, so knots that differ by rounding count as separate
        // values.
        int s = 1;
        while (idx + s <= lastN() && U[size_t(idx + s)] == u)
            ++s;
        // Surplus copies close a break only where both sides meet.
        while (s >= p + 1) {
            // For p = 2 and knots 0 0 0 1 1 1 2 2 2, idx, s and a are all 3, and points 2 and 3
            // are the two sides of the break. If they meet, their average becomes point 2, point 3
            // and one copy of the knot go, and s falls to 2.
            const int a = idx + s - p - 1; // first point after the break
            bool meet = true;
            for (int r = 0; r < rows && meet; ++r)
                meet = PtDist(P.Pt(r, a - 1), P.Pt(r, a), dim) <= tol;
            // Here s is still above p, so the next loop is skipped too and the break stays.
            if (!meet)
                break;
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < dim; ++c)
                    P.Pt(r, a - 1)[c] = (P.Pt(r, a - 1)[c] + P.Pt(r, a)[c]) / 2.0;
            P.Erase(a);
            U.erase(U.begin() + idx + s - 1);
            --s;
            ++removed;
        }
        // The remaining copies one at a time; the last one only next to the knot before.
        while (s >= 1 && s <= p) {
            if (s == 1 && !(u - U[size_t(idx - 1)] <= keepGap))
                break;
            if (!RemoveOneKnot(U, p, idx + s - 1, s, P, rational, tol))
                break;
            --s;
            ++removed;
            if (s == 0)
                valueGone = true;
        }
        // If the whole run is gone, idx already stands on the next value; otherwise it steps over
        // the copies that were kept.
        idx += std::max(s, 0);
    }
    if (removed == 0)
        return 0;
    n = lastN();
    std::memcpy(knots, U.data(), sizeof(double) * U.size());
    // Points go back with the caller's strides, so shortened rows may leave gaps between them for
    // the caller to close.
    for (int r = 0; r < rows; ++r)
        for (int i = 0; i <= n; ++i)
            std::memcpy(points + r * rowStride + i * pointStride, P.Pt(r, i), sizeof(double) * size_t(dim));
    if (valueGone || e > 0)
        DropBreakpoints();
    return removed;
}

// Treats the curve as a single row of points after clamping it if needed. The clamped form is kept
// even when the result is 0 or -1, so the data can change without a positive count.
int KxgeomBSPLcrv::RemoveKnots(Kxtolerances& tol)
{
    const int p = Degree();
    int i0 = p, i1 = N() + 1;
    const int startCopies = knots.Multiplicity(i0, 2);
    const int endCopies = knots.Multiplicity(i1, 2);
    // A run as long as the whole knot vector leaves no parameter range.
    if (startCopies >= knots.KnotCount() || endCopies >= knots.KnotCount())
        return -1;
    if (KxrPTR<KxgeomBSPLcrv> clamped = ClampedIfNeededOf(*this)) {
        const size_t kc = size_t(clamped->knots.KnotCount());
        const size_t pc = size_t(clamped->N() + 1) * size_t(stride);
        // The data is copied, knots first and then points, because the clamped curve is held by a
        // pointer local to this scope.
        std::vector<double> block(kc + pc);
        std::memcpy(block.data(), clamped->knots.knots, sizeof(double) * kc);
        std::memcpy(block.data() + kc, clamped->ctlpts, sizeof(double) * pc);
        knots.n = clamped->N();
        AdoptBlock(std::move(block));
        ClearBreakpoints();
        ClearCaches(true);
    }
    KxtolSIZEscope size(tol, std::max(CtlptBoxMaxAbs(), tol.ComputationalAccuracy));
    // The tolerance grows with the control points but stops at 1e-6: an accuracy of 1e-8 at size
    // 1000 would give 1e-5 and is cut back.
    const double t = std::min(tol.CompAcc() * tol.Size(), 1e-6);
    const int removed = knots.RemoveKnots(ctlpts, !nonrational, stride, 1, stride, 0, t);
    if (removed != 0) {
        ClearBreakpoints();
        ClearCaches(true);
    }
    return removed;
}

void KxgeomBSPLcrv::Simplify(bool dropWeights, bool dropZ, bool removeKnots, Kxtolerances& tol)
{
    // A flag already set stays set, so points can only lose coordinates. The conversion runs
    // before SetLayout because it needs the old flags.
    const bool newNonrational = nonrational || (dropWeights && !WeightsVaryP());
    const bool new2D = planar2D || (dropZ && !NonZeroZP());
    if (newNonrational != nonrational || new2D != planar2D) {
        KxConvertCtlpts(ctlpts, planar2D, nonrational, ctlpts, new2D, newNonrational, N() + 1);
        SetLayout(newNonrational, new2D);
        ClearCaches(true);
    }
    // Snapping comes before the removal, which groups copies of a knot by exact equality.
    if (knots.SnapKnots() != 0)
        ClearBreakpoints();
    if (removeKnots)
        RemoveKnots(tol);
}

// A dir of 1 takes v alone, 2 takes both directions, and other values take u alone. A -1 can
// follow a successful v pass, whose knots then stay removed.
int KxgeomBSPLsrf::RemoveKnots(int dir, Kxtolerances& tol)
{
    KxtolSIZEscope size(tol, std::max(CtlptBoxMaxAbs(), tol.ComputationalAccuracy));
    const double t = std::min(tol.CompAcc() * tol.Size(), 1e-6);
    // Knots, net and sizes of `from` become this surface's (one compact block).
    auto adopt = [this](const KxgeomBSPLsrf& from) {
        const size_t ku = size_t(from.uknots.KnotCount()), kv = size_t(from.vknots.KnotCount());
        const size_t np = size_t(from.uknots.n + 1) * size_t(from.vknots.n + 1) * size_t(stride);
        std::vector<double> block(ku + kv + np);
        std::memcpy(block.data(), from.uknots.knots, sizeof(double) * ku);
        std::memcpy(block.data() + ku, from.vknots.knots, sizeof(double) * kv);
        std::memcpy(block.data() + ku + kv, from.net, sizeof(double) * np);
        uknots.n = from.uknots.n;
        vknots.n = from.vknots.n;
        AdoptBlock(std::move(block));
        ClearBreakpoints();
        ClearCaches();
    };
    // A direction whose end knots are not clamped is clamped first.
    auto clampDir = [&](int d) {
        const KxbsplKNOTS& k = Knots(d);
        int a = k.degree, b = k.n + 1;
        if (k.Multiplicity(a, 2) == k.degree + 1 && k.Multiplicity(b, 2) == k.degree + 1)
            return true;
        KxrPTR<KxgeomBSPLsrf> c = SubSrf(RangeStart(d), RangeEnd(d), d);
        // A direction that cannot be clamped is skipped; it neither adds to the total nor counts
        // as a failure.
        if (!c)
            return false;
        adopt(*c);
        return true;
    };
    int total = 0;
    bool failed = false;
    if ((dir == 1 || dir == 2) && clampDir(1)) {
        const int r = vknots.RemoveKnots(net, !nonrational, stride, uknots.n + 1, CtlptStep(1), stride, t);
        failed = r < 0;
        total += std::max(r, 0);
    }
    if (dir != 1 && !failed && clampDir(0)) {
        // Saved before the call, because the removal lowers uknots.n while the rows still lie at
        // their old spacing.
        const ptrdiff_t oldRow = ptrdiff_t(uknots.n + 1) * stride;
        const int r = uknots.RemoveKnots(net, !nonrational, stride, vknots.n + 1, stride, oldRow, t);
        failed = r < 0;
        if (r > 0) {
            // Close up the rows: row j of the new nu + 1 points follows row j - 1.
            const size_t rowLen = size_t(uknots.n + 1) * size_t(stride);
            // Ascending order keeps unmoved rows intact. With 6 points a row, stride 4 and two
            // points removed, row 1 moves from offset 24 to 16 and row 2 from 48 to 32.
            for (int j = 1; j <= vknots.n; ++j)
                std::memmove(net + size_t(j) * rowLen, net + j * oldRow, sizeof(double) * rowLen);
            total += r;
        }
    }
    // The surface can be its own source, since adopt fills the new block before handing it over.
    if (total > 0) {
        // One compact block again: knots of both directions, then the net.
        adopt(*this);
    }
    return failed ? -1 : total;
}

void KxgeomBSPLsrf::SetRationalForm(bool dropWeights, bool removeKnots, Kxtolerances& tol)
{
    if (!nonrational && dropWeights && !WeightsVaryP()) {
        const int count = (uknots.n + 1) * (vknots.n + 1);
        KxConvertCtlpts(net, false, false, net, false, true, count);
        SetLayout(true);
        ClearCaches();
    }
    if (SnapKnots() != 0)
        ClearBreakpoints();
    if (removeKnots)
        RemoveKnots(2, tol);
}
