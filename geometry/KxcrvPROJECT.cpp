// Projection of a 3D point onto a B-spline curve.
#include "geometry/KxcrvPROJECT.h"

#include "geometry/KxsrfSIDES.h"
#include "geometry/KxgeomBSPLcrv.h"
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
constexpr int kSingleAbove = 9;
constexpr int kPoolChunk = 6;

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
        const double on = tol.Size() * tol.CompAcc();
        sqrOnTol_ = on * on;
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
        KxLocateSpan(crv_.knots, c->t, -1, c->span[0], c->span[1], false, false);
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
                KxLocateSpan(crv_.knots, next.t, side, next.span[0], next.span[1], wrap_ != 0, closed_);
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

    int RunSeeds(const std::vector<double>& seeds)
    {
        const bool single = seeds.size() > size_t(kSingleAbove);
        for (const double t : seeds)
            Iterate(NewCandidate(t), single, true);
        return best_ ? 0 : 4;
    }

  private:
    void Eval(double t, double hi, int count, double* out) const
    {
        crv_.EvalDerivs(t, count, out, std::fabs(hi - t) < kUpperSideEps, false);
    }

    int Run(KxcrvPROJcand* c, bool second, int& side)
    {
        const double lo = crv_.knots.knots[c->span[0]], hi = crv_.knots.knots[c->span[1]];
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
                if (a <= std::min(sqrOnTol_, kMinSize))
                    return 4;
                nt = KxClampToSpan(t + b / a, lo, hi, side);
            } else {
                const double* d2 = D + 6;
                const double d = KxDotProduct(V, d2, 3), e = KxDotProduct(d1, d2, 3);
                double steps[3];
                int n = 0;
                if (a > kMinSize)
                    steps[n++] = b / a;
                double r[2];
                int nr = KxSolveQuadratic(-1.5 * e, d - a, b, kMinSize, &r[0], &r[1], nullptr, 1.0);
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
    KxchunkARRAY<KxcrvPROJcand> pool_;
    KxcrvPROJcand* best_ = nullptr;
    double ptol_ = 0, sqrOnTol_ = 0, stepLimit_ = 0;
    bool closed_ = false;
};

// Seed parameters: samples of every knot span, refined where neighbours lie far
// apart, kept within the distance threshold and sorted by distance.
std::vector<double> SelectSeeds(const KxgeomBSPLcrv& crv, const double* target)
{
    const KxbsplKNOTS& kn = crv.knots;
    const int per = std::max(3, kn.degree + 2);
    std::vector<double> params;
    for (int i = kn.degree; i <= kn.n; ++i) {
        const double a = kn.knots[i], b = kn.knots[i + 1];
        if (!(b > a))
            continue;
        for (int k = 0; k < per; ++k)
            params.push_back(a + (b - a) * k / per);
    }
    params.push_back(crv.RangeEnd());
    const double w = 0.05 * crv.CtlPolyLength();
    std::vector<std::pair<double, double>> seeds; // parameter, squared distance
    double prev[3] = {0, 0, 0};
    double maxGap = 0.0;
    auto add = [&](double t, bool first) {
        double P[3];
        crv.EvalDerivs(t, 0, P, false, false);
        if (!first)
            maxGap = std::max(maxGap, KxSqrDistance(P, prev, 3));
        std::copy(P, P + 3, prev);
        seeds.emplace_back(t, KxSqrDistance(P, target, 3));
    };
    for (size_t i = 0; i < params.size(); ++i) {
        if (i > 0 && w > 0.0) {
            double P[3];
            crv.EvalDerivs(params[i], 0, P, false, false);
            const int k = int(std::sqrt(KxSqrDistance(P, prev, 3)) / w);
            if (k >= 2)
                for (int j = 1; j <= k; ++j)
                    add(params[i - 1] + (params[i] - params[i - 1]) * j / (k + 1), false);
        }
        add(params[i], i == 0);
    }
    double dmin = DBL_MAX;
    for (const auto& s : seeds)
        dmin = std::min(dmin, s.second);
    const double threshold = dmin + maxGap;
    std::vector<std::pair<float, int>> near;
    for (size_t i = 0; i < seeds.size(); ++i)
        if (seeds[i].second <= threshold)
            near.emplace_back(float(seeds[i].second), int(i));
    std::stable_sort(near.begin(), near.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<double> out;
    for (size_t i = 0; i < near.size() && i < size_t(kMaxSeeds); ++i)
        out.push_back(seeds[size_t(near[i].second)].first);
    return out;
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
