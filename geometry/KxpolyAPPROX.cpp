// Polynomial replacements of rational and offset curves and surfaces by sampled cubic
// interpolation with midpoint checks.
#include "geometry/KxpolyAPPROX.h"

#include "foundation/KxlinALG.h"
#include "foundation/Kxtolerances.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxcrvSAMPLE.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxpowerBASIS.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{

constexpr double kSamePoint2 = 1e-10; // squared distance of samples taken as one
constexpr double kParamGap = 1e-6;    // of the parameter range
constexpr double kMinRange = 1e-30;
constexpr double kMinInsertGap = 2e-5; // smallest parameter gap of added samples
constexpr int kMaxInserts = 10;        // per interval and pass
constexpr int kMaxGridSamples = 9000;  // samples of a surface grid
constexpr int kPasses = 3;

double Dist2(const double* a, const double* b, int dim)
{
    double s = 0.0;
    for (int k = 0; k < dim; ++k)
        s += (a[k] - b[k]) * (a[k] - b[k]);
    return s;
}

// The chord bound of the samplers: max(2^(log10(x / a) + 7), 1) x a in single precision.
double ChordBound(double x, double a)
{
    return static_cast<float>(std::max(std::pow(2.0, std::log10(x / a) + 7.0), 1.0) * a);
}

// Distinct knot values of one direction's active range.
std::vector<double> Breaks(const KxbsplKNOTS& kn)
{
    std::vector<double> b;
    for (int i = kn.degree; i <= kn.n + 1; ++i)
        if (b.empty() || kn.knots[i] > b.back())
            b.push_back(kn.knots[i]);
    return b;
}

// Parameters of one surface direction: every span split evenly into `per` intervals.
std::vector<double> SpanSamples(const KxbsplKNOTS& kn, int per)
{
    const std::vector<double> b = Breaks(kn);
    std::vector<double> t;
    for (size_t s = 0; s + 1 < b.size(); ++s)
        for (int j = 0; j < per; ++j)
            t.push_back(b[s] + (b[s + 1] - b[s]) * j / per);
    t.push_back(b.back());
    return t;
}

// Interior knots of a direction where the input's parametric derivative may jump (a run as
// long as the degree): the interpolant of that direction is made of pieces joined there.
std::vector<double> DerivBreaks(const KxbsplKNOTS& kn)
{
    std::vector<double> out;
    const int p = kn.degree;
    int i = p + 1;
    while (i <= kn.n) {
        int e = i;
        while (e + 1 <= kn.n && kn.knots[e + 1] == kn.knots[i])
            ++e;
        if (e - i + 1 >= p && kn.knots[i] > kn.knots[p] && kn.knots[i] < kn.knots[kn.n + 1])
            out.push_back(kn.knots[i]);
        i = e + 1;
    }
    return out;
}

// The samples t with the breaks among them, and every run between breaks (or ends) of a single
// interval split at its middle, so that every piece can be cubic.
std::vector<double> WithBreaks(const std::vector<double>& t, const std::vector<double>& breaks)
{
    if (t.size() < 3 || breaks.empty())
        return t;
    std::vector<double> all(t);
    for (const double b : breaks)
        if (b > t.front() && b < t.back())
            all.push_back(b);
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    std::vector<double> out{all.front()};
    size_t runStart = 0;
    for (size_t i = 1; i < all.size(); ++i) {
        const bool cut = i + 1 == all.size() || std::binary_search(breaks.begin(), breaks.end(), all[i]);
        if (cut && i - runStart == 1)
            out.push_back(0.5 * (all[runStart] + all[i]));
        out.push_back(all[i]);
        if (cut)
            runStart = i;
    }
    return out;
}

// The cubic through crv's points at the samples t on the grid-direction system (pieces between
// the curve's derivative breaks, its own end derivatives); null when the system is singular.
KxrPTR<KxgeomBSPLcrv> PolyCrvThroughSamples(const KxgeomBSPLcrv& crv, const std::vector<double>& t);

// New samples in the intervals of a parameter list: counts[i] evenly spaced inside interval i.
std::vector<double> WithInserts(const std::vector<double>& t, const std::vector<int>& counts)
{
    std::vector<double> out;
    for (size_t i = 0; i + 1 < t.size(); ++i) {
        out.push_back(t[i]);
        const int k = counts[i];
        for (int j = 1; j <= k; ++j)
            out.push_back(t[i] + (t[i + 1] - t[i]) * j / (k + 1));
    }
    out.push_back(t.back());
    return out;
}

int InsertCount(double need, double gap)
{
    return std::max(0,
                    std::min({static_cast<int>(need), kMaxInserts, static_cast<int>(gap / kMinInsertGap)}));
}

} // namespace

KxrPTR<KxgeomBSPLcrv> KxInterpSamples(const double* points, const double* params, int dim, int& count,
                                      const double* startTangent, const double* endTangent)
{
    if (count < 1 || (dim != 2 && dim != 3))
        return nullptr;
    const double range = params[count - 1] - params[0];
    if (!(range >= kMinRange) && count > 1)
        return nullptr;
    std::vector<double> q, t;
    const auto d = static_cast<size_t>(dim);
    for (int i = 0; i < count; ++i) {
        const double* p = points + static_cast<size_t>(i) * d;
        if (!t.empty()) {
            const size_t last = t.size() - 1;
            const bool close =
                Dist2(p, &q[last * d], dim) < kSamePoint2 || params[i] - t[last] < kParamGap * range;
            if (close) {
                if (i != count - 1 || last == 0)
                    continue;
                q.resize(last * d);
                t.resize(last);
            }
        }
        q.insert(q.end(), p, p + dim);
        t.push_back(params[i]);
    }
    const int k = static_cast<int>(t.size());
    count = k;
    KxrPTR<KxgeomBSPLcrv> c;
    if (k == 1) {
        c = KxBsplPointCrv(q.data(), dim, 1, true);
    } else if (k == 2) {
        c = KxBsplLineSeg(q.data(), q.data() + dim, 1, dim);
        if (c) {
            c->Reparam(t[0], t[1]);
            c->ClearBreakpoints();
        }
    } else {
        const bool tangents = startTangent && endTangent;
        bool closed = false;
        if (tangents) {
            double dot = 0.0;
            for (int j = 0; j < dim; ++j)
                dot += startTangent[j] * endTangent[j];
            closed = Dist2(q.data(), &q[(t.size() - 1) * d], dim) < 1e-20 && std::abs(dot - 1.0) < 1e-5;
        }
        c = KxInterpCubicBsplCrv(q.data(), k, closed, dim == 2, tangents ? startTangent : nullptr,
                                 tangents ? endTangent : nullptr, t.data());
    }
    if (!c || !c->ValidP())
        return nullptr;
    return c;
}

KxrPTR<KxgeomBSPLcrv> KxCrvToPolynomial(const KxgeomBSPLcrv& crv, double tolerance, Kxtolerances&,
                                        int maxCtlpts, KxpolyFIT* fit)
{
    KxpolyFIT local;
    KxpolyFIT& out = fit ? *fit : local;
    out = {};
    if (!crv.ValidP())
        return nullptr;
    if (crv.NonrationalP())
        return KxMakeRef<KxgeomBSPLcrv>(crv);
    const double x = std::max(tolerance, 1e-9);
    const int dim = crv.Dim();
    if (crv.Degree() == 1 && crv.N() == 1) {
        double a[3] = {0, 0, 0}, b[3] = {0, 0, 0};
        crv.EvalDerivs(crv.RangeStart(), 0, a, false, false);
        crv.EvalDerivs(crv.RangeEnd(), 0, b, true, false);
        KxrPTR<KxgeomBSPLcrv> seg = KxBsplLineSeg(a, b, 1, dim);
        if (seg) {
            seg->Reparam(crv.RangeStart(), crv.RangeEnd());
            seg->ClearBreakpoints();
        }
        return seg;
    }
    const double size = std::max(crv.CtlptBoxSize(), 1e-10);
    std::vector<double> t;
    KxCrvSampleParams(crv, 0.35f, ChordBound(x, size), 4, &t, nullptr);
    if (t.size() < 2)
        return nullptr;
    t = WithBreaks(t, DerivBreaks(crv.Knots()));
    KxrPTR<KxgeomBSPLcrv> prev;
    for (int pass = 1; pass <= kPasses; ++pass) {
        KxrPTR<KxgeomBSPLcrv> made = PolyCrvThroughSamples(crv, t);
        if (!made)
            return prev;
        if (prev && made->N() + 1 > maxCtlpts / 10) {
            out.limitedP = true;
            return prev;
        }
        prev = made;
        out.passes = pass;
        // The deviation at the middle of every interval, and the samples it asks for.
        std::vector<int> counts(t.size() - 1, 0);
        double worst = 0.0;
        bool any = false;
        for (size_t i = 0; i + 1 < t.size(); ++i) {
            const double tm = 0.5 * (t[i] + t[i + 1]);
            double m[3] = {0, 0, 0}, pt[3] = {0, 0, 0};
            made->EvalDerivs(tm, 0, m, false, false);
            crv.EvalDerivs(tm, 0, pt, false, false);
            const double dist = std::sqrt(Dist2(m, pt, 3));
            worst = std::max(worst, dist);
            if (dist > x) {
                counts[i] = InsertCount(std::max(std::sqrt(dist / (2.0 * x)), 1.0), t[i + 1] - t[i]);
                any = any || counts[i] > 0;
            }
        }
        out.deviation = worst;
        out.withinP = worst <= x;
        if (!any || pass == kPasses)
            return made;
        t = WithInserts(t, counts);
    }
    return prev;
}

namespace
{

// The interpolation system of one grid direction. It is made of pieces between the input's
// derivative breaks (each of at least three samples), joined with knots of multiplicity 3. A
// piece of k samples has k + 2 control points, the first and last shared with its neighbours,
// and knots from its samples by averaging (interior knot i the mean of s(i) .. s(i + 2)). Its
// rows are the first point, the start condition, the interior points, the end condition and the
// last point. Two samples in all give the straight degree-1 direction. The system is factored
// once and solved for any number of right-hand sides.
class KxpolyGRIDline
{
  public:
    struct PIECE {
        int a = 0, b = 0, off = 0; // first and last sample, first control point
        double startScale = 0.0, endScale = 0.0;
    };

    KxpolyGRIDline(const std::vector<double>& s, const std::vector<double>& breaks) : s_(s)
    {
        const int k = static_cast<int>(s.size());
        degree_ = k == 2 ? 1 : 3;
        if (degree_ == 1) {
            n_ = 1;
            pieces_.push_back({0, 1, 0, 0.0, 0.0});
            knots_ = {s.front(), s.front(), s.back(), s.back()};
            return;
        }
        // Pieces of at least three samples, split at the breaks that are samples.
        int a = 0;
        size_t bi = 0;
        for (int i = 1; i < k; ++i) {
            while (bi < breaks.size() && breaks[bi] < s[static_cast<size_t>(i)])
                ++bi;
            const bool split =
                bi < breaks.size() && breaks[bi] == s[static_cast<size_t>(i)] && i - a >= 2 && k - 1 - i >= 2;
            if (split || i == k - 1) {
                pieces_.push_back({a, i, 0, 0.0, 0.0});
                a = i;
            }
        }
        knots_.assign(4, s.front());
        int off = 0;
        for (size_t p = 0; p < pieces_.size(); ++p) {
            PIECE& pc = pieces_[p];
            pc.off = off;
            const auto at = [&](int i) { return s[static_cast<size_t>(i)]; };
            double firstInner = 0.0, lastInner = 0.0;
            for (int i = pc.a; i + 2 <= pc.b; ++i) {
                const double t = (at(i) + at(i + 1) + at(i + 2)) / 3.0;
                if (i == pc.a)
                    firstInner = t;
                lastInner = t;
                knots_.push_back(t);
            }
            pc.startScale = (firstInner - at(pc.a)) / 3.0;
            pc.endScale = (at(pc.b) - lastInner) / 3.0;
            knots_.insert(knots_.end(), p + 1 < pieces_.size() ? 3 : 4, at(pc.b));
            off += pc.b - pc.a + 2;
        }
        n_ = off;
    }

    int Degree() const { return degree_; }
    int N() const { return n_; }
    const std::vector<double>& KnotValues() const { return knots_; }
    const std::vector<PIECE>& Pieces() const { return pieces_; }
    // The row of sample i's point.
    int RowOfSample(int i) const
    {
        if (degree_ == 1)
            return i;
        for (const PIECE& pc : pieces_)
            if (i <= pc.b)
                return i == pc.a ? pc.off : (i == pc.b ? pc.off + pc.b - pc.a + 2 : pc.off + i - pc.a + 1);
        return n_;
    }

    // Builds and factors the system; false when it is singular.
    bool Factor()
    {
        if (degree_ == 1)
            return true;
        const int size = n_ + 1;
        band_.assign(static_cast<size_t>(size) * kStep, 0.0);
        // The band solver solves with the transpose: control point c's row holds its column.
        const auto put = [&](int eq, int c, double v) {
            const int off = eq - c + kHalf;
            if (off < 0 || off >= kStep)
                return false;
            band_[static_cast<size_t>(c) * kStep + static_cast<size_t>(off)] = v;
            return true;
        };
        // Basis values at the samples on a curve of this direction's knots.
        KxrPTR<KxgeomBSPLcrv> holder =
            KxMakeRef<KxgeomBSPLcrv>(n_, 3, true, false, std::vector<double>{}, KxgeomBSPLcrv::FORM_GENERAL);
        std::copy(knots_.begin(), knots_.end(), KxgeomBSPLcrv::KnotEDIT(*holder).Values().begin());
        holder->ClearBreakpoints();
        const KxbsplKNOTS& kn = holder->Knots();
        bool ok = put(0, 0, 1.0);
        for (const PIECE& pc : pieces_) {
            const int last = pc.off + pc.b - pc.a + 2;
            ok = ok && put(pc.off + 1, pc.off, -1.0) && put(pc.off + 1, pc.off + 1, 1.0);
            for (int i = pc.a + 1; ok && i < pc.b; ++i) {
                const double t = s_[static_cast<size_t>(i)];
                const int span = std::clamp(kn.FindSpan(t, false), pc.off + 3, last);
                double b[10] = {};
                kn.BasisFuncs(t, span, 3, 3, b);
                for (int q = 0; ok && q <= 3; ++q)
                    if (b[q] != 0.0)
                        ok = put(pc.off + i - pc.a + 1, span - 3 + q, b[q]);
            }
            ok = ok && put(last - 1, last - 1, -1.0) && put(last - 1, last, 1.0) && put(last, last, 1.0);
        }
        return ok && KxBandDecompose(kStep, size, kHalf, kHalf, band_.data());
    }

    // Solves in place: n + 1 rows of m values in the order of the rows; a degree-1 direction
    // keeps its two end rows.
    bool Solve(double* B, int m) const
    {
        return degree_ == 1 || KxBandSolve(kStep, n_ + 1, kHalf, kHalf, band_.data(), m, B);
    }

  private:
    static constexpr int kHalf = 4;
    static constexpr int kStep = 2 * kHalf + 1;
    const std::vector<double>& s_;
    int degree_ = 3, n_ = 0;
    std::vector<double> knots_;
    std::vector<PIECE> pieces_;
    std::vector<double> band_;
};

// The end derivative of a row: the input's own derivative d, or, where that is shorter than
// 1e-5 (a collapsed edge), the chord q1 - q0 over the parameter interval h. The derivative's
// own length keeps the interpolant on the input's parametrisation next to the row's ends.
void PolyEndDirection(const double* d, const double* q0, const double* q1, double h, double* out)
{
    const double dl = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int k = 0; k < 3; ++k)
        out[k] = dl >= 1e-5 ? d[k] : (h > 0.0 ? (q1[k] - q0[k]) / h : 0.0);
}

KxrPTR<KxgeomBSPLcrv> PolyCrvThroughSamples(const KxgeomBSPLcrv& crv, const std::vector<double>& t)
{
    if (t.size() < 2)
        return nullptr;
    KxpolyGRIDline line(t, DerivBreaks(crv.Knots()));
    if (!line.Factor())
        return nullptr;
    const int n = line.N(), dim = crv.Dim();
    std::vector<double> rows(static_cast<size_t>(n + 1) * 3, 0.0);
    const auto at = [&](int r) { return &rows[static_cast<size_t>(r) * 3]; };
    for (size_t i = 0; i < t.size(); ++i)
        if (crv.EvalDerivs(t[i], 0, at(line.RowOfSample(static_cast<int>(i))), false, false) != 0)
            return nullptr;
    if (line.Degree() == 3)
        for (const auto& pc : line.Pieces()) {
            double d0[6] = {}, d1[6] = {}, e0[3], e1[3];
            const double sa = t[static_cast<size_t>(pc.a)], sb = t[static_cast<size_t>(pc.b)];
            if (crv.EvalDerivs(sa, 1, d0, false, false) != 0 || crv.EvalDerivs(sb, 1, d1, true, false) != 0)
                return nullptr;
            const int last = pc.off + pc.b - pc.a + 2;
            PolyEndDirection(d0 + 3, at(pc.off), at(pc.off + 2), t[static_cast<size_t>(pc.a) + 1] - sa, e0);
            PolyEndDirection(d1 + 3, at(last - 2), at(last), sb - t[static_cast<size_t>(pc.b) - 1], e1);
            for (int k = 0; k < 3; ++k) {
                at(pc.off + 1)[k] = e0[k] * pc.startScale;
                at(last - 1)[k] = e1[k] * pc.endScale;
            }
        }
    if (!line.Solve(rows.data(), 3))
        return nullptr;
    KxrPTR<KxgeomBSPLcrv> c = KxMakeRef<KxgeomBSPLcrv>(n, line.Degree(), true, dim == 2,
                                                       std::vector<double>{}, KxgeomBSPLcrv::FORM_GENERAL);
    std::copy(line.KnotValues().begin(), line.KnotValues().end(),
              KxgeomBSPLcrv::KnotEDIT(*c).Values().begin());
    for (int i = 0; i <= n; ++i)
        std::copy(at(i), at(i) + dim, c->Ctlpts() + static_cast<ptrdiff_t>(i) * c->Stride());
    c->ClearBreakpoints();
    if (!c->ValidP())
        return nullptr;
    return c;
}

} // namespace

KxrPTR<KxgeomBSPLsrf> KxSrfInterpGrid(const KxgeomBSPLsrf& srf, int first, int other,
                                      const std::vector<double>& sFirst, const std::vector<double>& sOther)
{
    const int mf = static_cast<int>(sFirst.size()), mo = static_cast<int>(sOther.size());
    if (mf < 2 || mo < 2 || first == other || (first != 0 && first != 1) || (other != 0 && other != 1))
        return nullptr;
    KxpolyGRIDline fl(sFirst, DerivBreaks(srf.Knots(first))), ol(sOther, DerivBreaks(srf.Knots(other)));
    if (!fl.Factor() || !ol.Factor())
        return nullptr;
    const int nf = fl.N(), no = ol.N();
    // Evaluation at (first, other) parameters, from the left in either direction when asked.
    const auto eval = [&](double a, double b, int order, double* out, bool leftF, bool leftO) {
        double uv[2];
        uv[first] = a;
        uv[other] = b;
        unsigned char left[2];
        left[first] = leftF ? 1 : 0;
        left[other] = leftO ? 1 : 0;
        return srf.EvalDerivs(uv[0], uv[1], order, out, left, false) == 0;
    };
    // Derivative offsets in the evaluator's output: point, S_u, S_v, S_uu, S_uv, S_vv.
    const int dFirst = first == 0 ? 3 : 6, dOther = first == 0 ? 6 : 3, dCross = 12;
    const bool cross = ol.Degree() == 3;
    const auto& fp = fl.Pieces();
    const auto& op = ol.Pieces();
    // Right-hand sides of the rows: one block of 3 values per sample of the other direction, then
    // (with a cubic other direction) the derivatives across the rows at both ends of its pieces.
    const int blocks = mo + (cross ? 2 * static_cast<int>(op.size()) : 0);
    const auto width = static_cast<size_t>(blocks) * 3;
    std::vector<double> rows(static_cast<size_t>(nf + 1) * width, 0.0);
    const auto at = [&](int r, int block) { return &rows[static_cast<size_t>(r) * width + block * 3]; };
    const auto sf = [&](int i) { return sFirst[static_cast<size_t>(i)]; };
    std::vector<double> q(static_cast<size_t>(mf) * 3);
    const auto qi = [&](int i) { return &q[static_cast<size_t>(i) * 3]; };
    for (int j = 0; j < mo; ++j) {
        const double b = sOther[static_cast<size_t>(j)];
        for (int i = 0; i < mf; ++i) {
            if (!eval(sf(i), b, 0, qi(i), false, false))
                return nullptr;
            std::copy(qi(i), qi(i) + 3, at(fl.RowOfSample(i), j));
        }
        if (fl.Degree() == 1)
            continue;
        for (const auto& pc : fp) {
            double d0[18] = {}, d1[18] = {}, e0[3], e1[3];
            if (!eval(sf(pc.a), b, 1, d0, false, false) || !eval(sf(pc.b), b, 1, d1, true, false))
                return nullptr;
            PolyEndDirection(d0 + dFirst, qi(pc.a), qi(pc.a + 1), sf(pc.a + 1) - sf(pc.a), e0);
            PolyEndDirection(d1 + dFirst, qi(pc.b - 1), qi(pc.b), sf(pc.b) - sf(pc.b - 1), e1);
            const int last = pc.off + pc.b - pc.a + 2;
            for (int k = 0; k < 3; ++k) {
                at(pc.off + 1, j)[k] = e0[k] * pc.startScale;
                at(last - 1, j)[k] = e1[k] * pc.endScale;
            }
        }
    }
    if (cross) {
        // The derivative across the rows at both ends of every piece of the other direction,
        // interpolated along the rows with the cross derivatives as end conditions.
        for (size_t qn = 0; qn < op.size(); ++qn)
            for (int end = 0; end < 2; ++end) {
                const double b = sOther[static_cast<size_t>(end == 0 ? op[qn].a : op[qn].b)];
                const int block = mo + 2 * static_cast<int>(qn) + end;
                double d[18] = {};
                for (int i = 0; i < mf; ++i) {
                    if (!eval(sf(i), b, 1, d, false, end == 1))
                        return nullptr;
                    std::copy(d + dOther, d + dOther + 3, at(fl.RowOfSample(i), block));
                }
                if (fl.Degree() == 1)
                    continue;
                for (const auto& pc : fp) {
                    double d0[18] = {}, d1[18] = {};
                    if (!eval(sf(pc.a), b, 2, d0, false, end == 1) ||
                        !eval(sf(pc.b), b, 2, d1, true, end == 1))
                        return nullptr;
                    const int last = pc.off + pc.b - pc.a + 2;
                    for (int k = 0; k < 3; ++k) {
                        at(pc.off + 1, block)[k] = d0[dCross + k] * pc.startScale;
                        at(last - 1, block)[k] = d1[dCross + k] * pc.endScale;
                    }
                }
            }
    }
    if (!fl.Solve(rows.data(), static_cast<int>(width)))
        return nullptr;
    // The columns: control point c of every row, across the other direction.
    const auto cw = static_cast<size_t>(nf + 1) * 3;
    std::vector<double> cols(static_cast<size_t>(no + 1) * cw, 0.0);
    for (int c = 0; c <= nf; ++c) {
        const auto col = [&](int r) {
            return &cols[static_cast<size_t>(r) * cw + static_cast<size_t>(c) * 3];
        };
        for (int j = 0; j < mo; ++j)
            std::copy(at(c, j), at(c, j) + 3, col(ol.RowOfSample(j)));
        if (!cross)
            continue;
        for (size_t qn = 0; qn < op.size(); ++qn) {
            const int last = op[qn].off + op[qn].b - op[qn].a + 2;
            const int block = mo + 2 * static_cast<int>(qn);
            for (int k = 0; k < 3; ++k) {
                col(op[qn].off + 1)[k] = at(c, block)[k] * op[qn].startScale;
                col(last - 1)[k] = at(c, block + 1)[k] * op[qn].endScale;
            }
        }
    }
    if (!ol.Solve(cols.data(), static_cast<int>(cw)))
        return nullptr;
    int n[2], d[2];
    n[first] = nf;
    n[other] = no;
    d[first] = fl.Degree();
    d[other] = ol.Degree();
    KxrPTR<KxgeomBSPLsrf> out(
        new KxgeomBSPLsrf(n[0], n[1], d[0], d[1], true, {}, srf.closedU, srf.closedV, 0));
    std::copy(fl.KnotValues().begin(), fl.KnotValues().end(),
              KxgeomBSPLsrf::KnotEDIT(*out, first).Values().begin());
    std::copy(ol.KnotValues().begin(), ol.KnotValues().end(),
              KxgeomBSPLsrf::KnotEDIT(*out, other).Values().begin());
    for (int c = 0; c <= nf; ++c)
        for (int r = 0; r <= no; ++r) {
            const double* p = &cols[static_cast<size_t>(r) * cw + static_cast<size_t>(c) * 3];
            double* dst = first == 0 ? out->Ctlpt(c, r) : out->Ctlpt(r, c);
            std::copy(p, p + 3, dst);
        }
    out->ClearBreakpoints();
    out->ClearCaches();
    if (!out->ValidP())
        return nullptr;
    return out;
}

void KxDistributeInserts(int spansFirst, int spansOther, const std::vector<int>& needs,
                         const std::vector<double>& sFirst, const std::vector<double>& sOther,
                         int degreeFirst, int degreeOther, std::vector<int>& insFirst,
                         std::vector<int>& insOther, int totals[2])
{
    insFirst.assign(static_cast<size_t>(std::max(spansFirst, 0)), 0);
    insOther.assign(static_cast<size_t>(std::max(spansOther, 0)), 0);
    totals[0] = totals[1] = 0;
    if (spansFirst <= 0 || spansOther <= 0 ||
        needs.size() != static_cast<size_t>(spansFirst) * static_cast<size_t>(spansOther))
        return;
    std::vector<char> doneF(insFirst.size(), 0), doneO(insOther.size(), 0);
    // Smallest need along every interval of each direction, at least 1.
    std::vector<int> leastF(insFirst.size(), std::numeric_limits<int>::max()),
        leastO(insOther.size(), std::numeric_limits<int>::max());
    std::vector<size_t> cells;
    for (size_t c = 0; c < needs.size(); ++c) {
        const size_t i = c % static_cast<size_t>(spansFirst), j = c / static_cast<size_t>(spansFirst);
        leastF[i] = std::min(leastF[i], std::max(needs[c], 1));
        leastO[j] = std::min(leastO[j], std::max(needs[c], 1));
        if (needs[c] > 0)
            cells.push_back(c);
    }
    std::stable_sort(cells.begin(), cells.end(), [&](size_t a, size_t b) { return needs[a] > needs[b]; });
    const auto cap = [](const std::vector<double>& s, size_t i) {
        const double room = (s[i + 1] - s[i]) / kMinInsertGap;
        return room >= kMaxInserts ? kMaxInserts : std::max(0, static_cast<int>(room));
    };
    for (const size_t c : cells) {
        const size_t i = c % static_cast<size_t>(spansFirst), j = c / static_cast<size_t>(spansFirst);
        if (doneF[i] && doneO[j])
            continue;
        const int m = std::min(needs[c], 100);
        if (doneO[j] || doneF[i]) {
            // One interval already has its count: the other shares the need with it.
            const bool firstOpen = !doneF[i];
            const int degree = firstOpen ? degreeFirst : degreeOther;
            const int given = firstOpen ? insOther[j] : insFirst[i];
            int& count = firstOpen ? insFirst[i] : insOther[j];
            (firstOpen ? doneF[i] : doneO[j]) = 1;
            if (degree > 1)
                count = std::min(std::max(given == 0 ? m : m / given, 1),
                                 firstOpen ? cap(sFirst, i) : cap(sOther, j));
            continue;
        }
        doneF[i] = doneO[j] = 1;
        if (degreeFirst == 1) {
            insOther[j] = std::min(m, cap(sOther, j));
        } else if (degreeOther == 1) {
            insFirst[i] = std::min(m, cap(sFirst, i));
        } else {
            int cf = 1, co = 1;
            if (m > 2) {
                const double ratio = static_cast<double>(degreeOther) / degreeFirst * leastF[i] / leastO[j];
                const int c0 = static_cast<int>(std::floor(std::sqrt(m / ratio)));
                cf = std::clamp(c0, 1, kMaxInserts);
                co = std::clamp(c0 > 1 ? m / c0 : m, 1, kMaxInserts);
            }
            insFirst[i] = std::min(cf, cap(sFirst, i));
            insOther[j] = std::min(co, cap(sOther, j));
        }
    }
    for (const int k : insFirst)
        totals[0] += k;
    for (const int k : insOther)
        totals[1] += k;
}

KxrPTR<KxgeomBSPLsrf> KxSrfToPolynomial(const KxgeomBSPLsrf& srf, double tolerance, Kxtolerances&,
                                        int maxCtlpts, KxpolyFIT* fit)
{
    KxpolyFIT local;
    KxpolyFIT& out = fit ? *fit : local;
    out = {};
    if (!srf.ValidP())
        return nullptr;
    const double x = std::max(tolerance, 1e-12);
    // Samples of each direction: the surface sampler's at an angle limit of 0.4 and the chord
    // bound, at least 4, with short end spans kept as spans of their own (the fit must follow
    // them); at least every span split in two. Degree-1 directions of a plain surface keep their
    // knots. The grid is kept within its sample limit.
    std::vector<double> t[2];
    const double size = std::max(srf.CtlptBoxSize(), 1e-10);
    const double bound = ChordBound(x, size);
    KxsrfSAMPLES grid;
    grid.mergeShortEnds = false;
    KxSrfSampleGrid(srf, 0.4f, bound, 4, grid, false);
    for (int d = 0; d < 2; ++d) {
        const KxbsplKNOTS& kn = srf.Knots(d);
        const bool plain = srf.NonrationalP() && srf.GetKind() != KxgeomBSPLsrf::KIND_OFFSET;
        t[d] = SpanSamples(kn, kn.degree == 1 && plain ? 1 : 2);
        if (kn.degree == 1 && plain)
            continue;
        // A straight direction of one span, evenly weighted along it: its two end knots.
        if (kn.degree == 1 && Breaks(kn).size() == 2 && !srf.WeightsVaryInDirP(d) &&
            srf.GetKind() != KxgeomBSPLsrf::KIND_OFFSET) {
            t[d] = {srf.RangeStart(d), srf.RangeEnd(d)};
            continue;
        }
        if (grid.sampleValues[d].size() > t[d].size() && grid.sampleValues[d].size() >= 2)
            t[d] = grid.sampleValues[d];
    }
    while (t[0].size() * t[1].size() > static_cast<size_t>(kMaxGridSamples)) {
        const int d = t[0].size() >= t[1].size() ? 0 : 1;
        std::vector<double> thin;
        for (size_t i = 0; i < t[d].size(); i += 2)
            thin.push_back(t[d][i]);
        if (thin.back() != t[d].back())
            thin.push_back(t[d].back());
        t[d] = std::move(thin);
    }
    // The input's derivative breaks are samples, with room for a cubic piece between them.
    for (int d = 0; d < 2; ++d)
        t[d] = WithBreaks(t[d], DerivBreaks(srf.Knots(d)));
    // The first direction, along which the rows run: the one of constant weights when only one
    // has them, else v when its degree is the higher.
    int first = srf.Knots(0).degree < srf.Knots(1).degree ? 1 : 0;
    if (!srf.NonrationalP()) {
        const bool constU = !srf.WeightsVaryInDirP(0), constV = !srf.WeightsVaryInDirP(1);
        if (constU != constV)
            first = constU ? 0 : 1;
    }
    const int other = 1 - first;
    KxrPTR<KxgeomBSPLsrf> prev;
    for (int pass = 1; pass <= kPasses; ++pass) {
        KxrPTR<KxgeomBSPLsrf> made = KxSrfInterpGrid(srf, first, other, t[first], t[other]);
        if (!made)
            return prev;
        const int64_t ctlpts = static_cast<int64_t>(made->Knots(0).n + 1) * (made->Knots(1).n + 1);
        if (prev && ctlpts > maxCtlpts / 2) {
            out.limitedP = true;
            return prev;
        }
        prev = made;
        out.passes = pass;
        // The deviation at the centre of every cell, at the same parameters, and the samples
        // each cell asks for.
        const int sf = static_cast<int>(t[first].size()) - 1, so = static_cast<int>(t[other].size()) - 1;
        std::vector<int> needs(static_cast<size_t>(sf) * static_cast<size_t>(so), 0);
        double worst = 0.0;
        bool any = false;
        for (int j = 0; j < so; ++j)
            for (int i = 0; i < sf; ++i) {
                double uv[2];
                uv[first] = 0.5 * (t[first][static_cast<size_t>(i)] + t[first][static_cast<size_t>(i) + 1]);
                uv[other] = 0.5 * (t[other][static_cast<size_t>(j)] + t[other][static_cast<size_t>(j) + 1]);
                double m[3] = {0, 0, 0}, pt[3] = {0, 0, 0};
                made->EvalDerivs(uv[0], uv[1], 0, m, nullptr, false);
                srf.EvalDerivs(uv[0], uv[1], 0, pt, nullptr, false);
                const double dist = std::sqrt(Dist2(m, pt, 3));
                worst = std::max(worst, dist);
                if (dist > x) {
                    needs[static_cast<size_t>(j) * static_cast<size_t>(sf) + static_cast<size_t>(i)] =
                        static_cast<int>(std::clamp(std::floor(std::sqrt(dist / x)), 1.0, 250.0));
                    any = true;
                }
            }
        out.deviation = worst;
        out.withinP = !any;
        if (!any || pass == kPasses)
            return made;
        std::vector<int> insFirst, insOther;
        int totals[2] = {0, 0};
        KxDistributeInserts(sf, so, needs, t[first], t[other], made->Knots(first).degree,
                            made->Knots(other).degree, insFirst, insOther, totals);
        if (totals[0] + totals[1] == 0)
            return made;
        t[first] = WithInserts(t[first], insFirst);
        t[other] = WithInserts(t[other], insOther);
        if (t[0].size() * t[1].size() > static_cast<size_t>(kMaxGridSamples) * 4) {
            out.limitedP = true;
            return made;
        }
    }
    return prev;
}
