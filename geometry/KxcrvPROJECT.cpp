// Projection of a 3D point onto a B-spline curve.
#include "geometry/KxcrvPROJECT.h"

#include "geometry/KxsrfSIDES.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxinlineCHUNKS.h"
#include "foundation/KxbasicARRAY.h"
#include "foundation/KxpolySOLVE.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>
#include <vector>

namespace
{

constexpr double kMinSize = 1e-10;
constexpr int kMaxSteps = 15;
constexpr double kUpperSideEps = 1e-8;
constexpr int kMaxSeeds = 50;
constexpr int kPoolChunk = 6;
constexpr int kInlineCands = 16; // a run's candidates held without allocation

// A seed: its parameter, the knot span it starts in (the span's first knot
// index) and its distance to the target.
struct CrvSeed {
    double t;
    int span;
    double dist;
};

struct KxcrvPROJcand {
    double t = 0.0;
    int span[2] = {0, 0};
    double measure = -1.0;
    double second = -1.0;
    double pt[3] = {0, 0, 0};
};

class CrvState
{
  public:
    CrvState(const KxgeomBSPLcrv& crv, const double* target, int wrap, const Kxtolerances& tol)
        : crv_(crv), wrap_(wrap), pool_(kPoolChunk, KxcrvPROJcand{})
    {
        std::copy(target, target + 3, target_);
        const double range = crv.RangeEnd() - crv.RangeStart();
        ptol_ = range * tol.CompAcc();
        // A first derivative counts as vanishing below this squared length: a
        // tiny part of the curve's size over its parameter range, so that the
        // test means the same on a curve of any size.
        const double speed = kMinSize * tol.Size() / std::max(range, DBL_MIN);
        flatDeriv_ = speed * speed;
        stepLimit_ = 2.0 * range;
        closed_ = crv.ClosedP();
    }

    const KxcrvPROJcand* Best() const { return best_; }
    void Reset()
    {
        pool_.FreeChunks();
        best_ = nullptr;
    }

    KxcrvPROJcand* NewCandidate(double t)
    {
        KxcrvPROJcand* c = pool_.AppendNew();
        c->t = std::clamp(t, crv_.RangeStart(), crv_.RangeEnd());
        KxLocateSpan(crv_.Knots(), c->t, -1, c->span[0], c->span[1], false, false);
        return c;
    }

    int Iterate(KxcrvPROJcand* c, bool single, bool second)
    {
        int side = -1;
        int st = Run(c, second, side);
        if (single)
            return st;
        bool wrapped = false;
        while (st == 0) {
            if (side == -1)
                return 0;
            KxcrvPROJcand next;
            next.t = c->t;
            next.span[0] = c->span[0];
            next.span[1] = c->span[1];
            const bool w =
                KxLocateSpan(crv_.Knots(), next.t, side, next.span[0], next.span[1], wrap_ != 0, closed_);
            const bool firstWrap = w && !wrapped;
            wrapped = wrapped || w;
            if (!firstWrap && Seen(next))
                return 0;
            KxcrvPROJcand* n = pool_.AppendNew();
            *n = next;
            c = n;
            st = Run(c, second, side);
        }
        return st;
    }

    // Every seed run in its own span, continuing into the neighbouring spans.
    int RunSeeds(const std::vector<CrvSeed>& seeds)
    {
        for (const CrvSeed& q : seeds) {
            KxcrvPROJcand* c = pool_.AppendNew();
            c->t = q.t;
            c->span[0] = q.span;
            c->span[1] = q.span + 1;
            Iterate(c, false, true);
        }
        return best_ ? 0 : 4;
    }

  private:
    void Eval(double t, double hi, int count, double* out) const
    {
        crv_.EvalDerivs(t, count, out, std::fabs(hi - t) < kUpperSideEps, false);
    }

    int Run(KxcrvPROJcand* c, bool second, int& side)
    {
        const double lo = crv_.Knots().knots[c->span[0]], hi = crv_.Knots().knots[c->span[1]];
        double t = c->t;
        for (int step = 1; step <= kMaxSteps; ++step) {
            side = -1;
            double D[9];
            Eval(t, hi, second ? 2 : 1, D);
            double V[3];
            KxSubVectors(V, target_, D, 3);
            const double* d1 = D + 3;
            const double a = KxDotProduct(d1, d1, 3), b = KxDotProduct(V, d1, 3);
            double nt = t;
            if (!second) {
                if (!(a > flatDeriv_))
                    return 4;
                nt = KxClampToSpan(t + b / a, lo, hi, side);
            } else {
                const double* d2 = D + 6;
                const double d = KxDotProduct(V, d2, 3), e = KxDotProduct(d1, d2, 3);
                double steps[3];
                int n = 0;
                if (a > flatDeriv_)
                    steps[n++] = b / a;
                // The model's roots, judged against its own largest coefficient
                // (a unit scale would count every coefficient of a small curve as 0).
                double r[2];
                int nr = KxSolveQuadratic(-1.5 * e, d - a, b, kMinSize, &r[0], &r[1], nullptr, 0.0);
                nr = KxFilterRootsInRange(nr, -stepLimit_, stepLimit_, r);
                for (int i = 0; i < nr; ++i)
                    steps[n++] = r[i];
                if (n == 0)
                    return 4;
                double best = DBL_MAX;
                for (int i = 0; i < n; ++i) {
                    int s = -1;
                    const double x = KxClampToSpan(t + steps[i], lo, hi, s);
                    double P[3];
                    Eval(x, hi, 0, P);
                    const double m = KxSqrDistance(P, target_, 3);
                    if (m < best) {
                        best = m;
                        nt = x;
                        side = s;
                    }
                }
            }
            if (std::fabs(nt - t) < std::min(ptol_, 0.1 * (hi - lo))) {
                c->t = nt;
                double P[3];
                Eval(nt, hi, 0, P);
                Record(c, P);
                return 0;
            }
            t = nt;
        }
        c->t = t;
        return 2;
    }

    void Record(KxcrvPROJcand* c, const double* P)
    {
        c->measure = KxSqrDistance(P, target_, 3);
        std::copy(P, P + 3, c->pt);
        if (!best_ || c->measure < best_->measure)
            best_ = c;
    }

    bool Seen(const KxcrvPROJcand& n)
    {
        for (int i = 0; i < pool_.Count(); ++i) {
            const KxcrvPROJcand* c = pool_.Get(i);
            if (c->span[0] == n.span[0] && c->span[1] == n.span[1])
                return true;
        }
        return false;
    }

    const KxgeomBSPLcrv& crv_;
    int wrap_;
    double target_[3];
    KxinlineCHUNKS<KxcrvPROJcand, kInlineCands> pool_;
    KxcrvPROJcand* best_ = nullptr;
    double ptol_ = 0, stepLimit_ = 0, flatDeriv_ = 0;
    bool closed_ = false;
};

// The distance from P to the box of the p + 1 control points that govern the
// knot span [knots[i], knots[i + 1]]: the span lies in their convex hull (the
// weights being positive), so no point of the span is closer.
double SpanLowerBound(const KxgeomBSPLcrv& crv, int i, const double* P)
{
    double lo[3] = {DBL_MAX, DBL_MAX, DBL_MAX}, hi[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
    for (int j = i - crv.Knots().degree; j <= i; ++j) {
        double Q[3] = {0, 0, 0};
        crv.GetCtlpt(j, Q);
        for (int c = 0; c < 3; ++c) {
            lo[c] = std::min(lo[c], Q[c]);
            hi[c] = std::max(hi[c], Q[c]);
        }
    }
    double d2 = 0.0;
    for (int c = 0; c < 3; ++c) {
        const double e = P[c] < lo[c] ? lo[c] - P[c] : (P[c] > hi[c] ? P[c] - hi[c] : 0.0);
        d2 += e * e;
    }
    return std::sqrt(d2);
}

// Seeds of the global search. The curve is sampled span by span (more densely
// where neighbouring samples lie far apart); a span whose control points' box
// lies farther than the nearest sample cannot hold the closest point and is
// passed over. In every other span each sample where the sampled distance has a
// local minimum is a seed (a span end for both spans that meet there), and so is
// the span's nearest sample, so every basin of the distance in those spans gets
// a run. The seeds are sorted by distance, at most kMaxSeeds.
std::vector<CrvSeed> SelectSeeds(const KxgeomBSPLcrv& crv, const double* target)
{
    const KxbsplKNOTS& kn = crv.Knots();
    const int per = std::max(3, kn.degree + 2);
    const double w = 0.05 * crv.CtlPolyLength();
    std::vector<CrvSeed> smp; // every sample, in parameter order
    double prev[3] = {0, 0, 0};
    auto add = [&](double t, int span) {
        double P[3] = {0, 0, 0};
        crv.EvalDerivs(t, 0, P, false, false);
        std::copy(P, P + 3, prev);
        smp.push_back({t, span, std::sqrt(KxSqrDistance(P, target, 3))});
    };
    std::vector<int> spans;
    for (int i = kn.degree; i <= kn.n; ++i) {
        const double a = kn.knots[i], b = kn.knots[i + 1];
        if (!(b > a))
            continue;
        spans.push_back(i);
        for (int k = 0; k <= per; ++k) {
            const double t = k == per ? b : a + (b - a) * k / per;
            if (k == 0 && !smp.empty()) {
                // The span's start is the previous span's end: insert between the
                // last samples where they lie far apart.
                continue;
            }
            if (!smp.empty() && w > 0.0) {
                double P[3] = {0, 0, 0};
                crv.EvalDerivs(t, 0, P, false, false);
                const int m = int(std::sqrt(KxSqrDistance(P, prev, 3)) / w);
                const double t0 = smp.back().t;
                if (m >= 2)
                    for (int j = 1; j <= m; ++j)
                        add(t0 + (t - t0) * j / (m + 1), i);
            }
            add(t, k == per ? -i - 1 : i); // a span end: marked as shared with the next span
        }
    }
    double dmin = DBL_MAX;
    for (const CrvSeed& q : smp)
        dmin = std::min(dmin, q.dist);
    // The spans that may hold a point no farther than the nearest sample.
    const double slack = 1e-12 * std::max(dmin, 1.0);
    std::vector<char> open(size_t(kn.n + 2), 0);
    for (const int i : spans)
        open[size_t(i)] = SpanLowerBound(crv, i, target) <= dmin + slack ? 1 : 0;
    std::vector<CrvSeed> seeds;
    std::vector<double> nearest(size_t(kn.n + 2), DBL_MAX);
    std::vector<int> nearestAt(size_t(kn.n + 2), -1);
    for (size_t j = 0; j < smp.size(); ++j) {
        const CrvSeed& q = smp[j];
        // The spans this sample belongs to: its own, and the next one for a span end.
        int own = q.span >= 0 ? q.span : -q.span - 1;
        int next = -1;
        if (q.span < 0) {
            const auto it = std::upper_bound(spans.begin(), spans.end(), own);
            if (it != spans.end())
                next = *it;
        }
        const bool localMin =
            (j == 0 || q.dist <= smp[j - 1].dist) && (j + 1 == smp.size() || q.dist <= smp[j + 1].dist);
        for (const int sp : {own, next}) {
            if (sp < 0 || !open[size_t(sp)])
                continue;
            if (localMin)
                seeds.push_back({q.t, sp, q.dist});
            if (q.dist < nearest[size_t(sp)]) {
                nearest[size_t(sp)] = q.dist;
                nearestAt[size_t(sp)] = int(j);
            }
        }
    }
    for (const int sp : spans)
        if (open[size_t(sp)] && nearestAt[size_t(sp)] >= 0) {
            const CrvSeed& q = smp[size_t(nearestAt[size_t(sp)])];
            bool dup = false;
            for (const CrvSeed& s : seeds)
                dup = dup || (s.span == sp && s.t == q.t);
            if (!dup)
                seeds.push_back({q.t, sp, q.dist});
        }
    std::stable_sort(seeds.begin(), seeds.end(),
                     [](const CrvSeed& a, const CrvSeed& b) { return a.dist < b.dist; });
    if (seeds.size() > size_t(kMaxSeeds))
        seeds.resize(size_t(kMaxSeeds));
    return seeds;
}

struct CrvScope {
    KxtolSIZEscope size;
    KxtolPARAMscope range;
    CrvScope(const KxgeomBSPLcrv& crv, Kxtolerances& tol)
        : size(tol, std::max(crv.CtlptBoxSize(), kMinSize)), range(tol, crv.RangeEnd() - crv.RangeStart())
    {
    }
};

void Write(const KxgeomBSPLcrv& crv, const KxcrvPROJcand& b, double& t, double* pt, double& dist)
{
    dist = std::sqrt(std::max(b.measure, 0.0));
    t = b.t;
    crv.SnapParamToEnds(t);
    std::copy(b.pt, b.pt + 3, pt);
}

bool UsableP(const KxgeomBSPLcrv& crv, const double* target)
{
    return std::isfinite(target[0]) && std::isfinite(target[1]) && std::isfinite(target[2]) && crv.ValidP();
}

} // namespace

double KxClampToSpan(double t, double lo, double hi, int& side) noexcept
{
    if (t >= hi) {
        side = 1;
        return hi;
    }
    if (t <= lo) {
        side = 0;
        return lo;
    }
    side = -1;
    return t;
}

int KxProjectPtToCrvFrom(const KxgeomBSPLcrv& crv, const double* target, double& t, double* pt, double& dist,
                         Kxtolerances& tol, int wrap)
{
    pt[2] = 0.0;
    if (!UsableP(crv, target) || !std::isfinite(t))
        return 4;
    const CrvScope scope(crv, tol);
    CrvState state(crv, target, wrap, tol);
    const bool passed = dist != DBL_MAX;
    const double start = t;
    int st = state.Iterate(state.NewCandidate(start), false, !passed);
    auto improved = [&] {
        return (st == 0 || st == 2) && state.Best() && std::sqrt(state.Best()->measure) < dist;
    };
    if (improved()) {
        Write(crv, *state.Best(), t, pt, dist);
        return 0;
    }
    if (passed) {
        state.Reset();
        st = state.Iterate(state.NewCandidate(start), false, true);
        if (improved()) {
            Write(crv, *state.Best(), t, pt, dist);
            return 0;
        }
    }
    state.Reset();
    if (state.RunSeeds(SelectSeeds(crv, target)) != 0)
        return 4;
    Write(crv, *state.Best(), t, pt, dist);
    return 0;
}

int KxProjectPtToCrv(const KxgeomBSPLcrv& crv, const double* target, double& t, double* pt, double& dist,
                     Kxtolerances& tol)
{
    pt[2] = 0.0;
    if (!UsableP(crv, target))
        return 4;
    const CrvScope scope(crv, tol);
    CrvState state(crv, target, 0, tol);
    const int st = state.RunSeeds(SelectSeeds(crv, target));
    if (st != 0)
        return st;
    Write(crv, *state.Best(), t, pt, dist);
    return 0;
}
