// Projection of a 3D point onto a B-spline surface.
#include "geometry/KxsrfPROJECT.h"

#include "geometry/KxsrfSIDES.h"
#include "geometry/KxsrfSTEP.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxsrfBDRYstat.h"
#include "geometry/KxinlineCHUNKS.h"
#include "foundation/KxbasicARRAY.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <utility>
#include <vector>

namespace
{

constexpr double kMinSize = 1e-10;
constexpr int kMaxSteps = 15;
constexpr int kFreezeFrom = 8;
constexpr double kUpperSideEps = 1e-8;
constexpr int kMaxSeeds = 500;
constexpr int kSeedRun = 50;
constexpr int kPoolChunk = 6;
constexpr int kInlineCands = 16; // a run's candidates held without allocation

// One candidate of a projection run.
struct KxsrfPROJcand {
    double uv[2] = {0, 0};
    int span[2][2] = {{0, 0}, {0, 0}}; // knot indices bounding the current span, per direction
    int loop = -1;                     // boundary position (with a face)
    int edge = -1;
    double bdryParam = 0.0;
    double measure = -1.0;   // squared distance to the target
    double alignment = -1.0; // ray mode
    double pt[3] = {0, 0, 0};
};

// The sample grid of a surface: parameters per direction and the points, u fastest.
struct SampleGrid {
    std::vector<double> params[2];
    std::vector<double> pts;
    double maxGap = 0.0; // largest distance between neighbouring samples
};

void BuildGrid(const KxgeomBSPLsrf& srf, SampleGrid& g)
{
    for (int d = 0; d < 2; ++d) {
        const KxbsplKNOTS& kn = srf.Knots(d);
        std::vector<double>& p = g.params[d];
        int spans = 0;
        for (int i = kn.degree; i <= kn.n; ++i)
            spans += kn.knots[i + 1] > kn.knots[i] ? 1 : 0;
        const int per = std::clamp(std::max(3, kn.degree + 2), 1, std::max(1, 96 / std::max(spans, 1)));
        for (int i = kn.degree; i <= kn.n; ++i) {
            const double a = kn.knots[i], b = kn.knots[i + 1];
            if (!(b > a))
                continue;
            for (int k = 0; k < per; ++k)
                p.push_back(a + (b - a) * k / per);
        }
        p.push_back(kn.RangeEnd());
    }
    const size_t nu = g.params[0].size(), nv = g.params[1].size();
    g.pts.resize(3 * nu * nv);
    for (size_t j = 0; j < nv; ++j)
        for (size_t i = 0; i < nu; ++i)
            srf.EvalDerivs(g.params[0][i], g.params[1][j], 0, &g.pts[3 * (j * nu + i)], nullptr, false);
    double gap = 0.0;
    for (size_t j = 0; j < nv; ++j)
        for (size_t i = 0; i < nu; ++i) {
            const double* p = &g.pts[3 * (j * nu + i)];
            if (i + 1 < nu)
                gap = std::max(gap, KxSqrDistance(p, p + 3, 3));
            if (j + 1 < nv)
                gap = std::max(gap, KxSqrDistance(p, p + 3 * nu, 3));
        }
    g.maxGap = std::sqrt(gap);
}

// The seed indices of a target among the grid samples.
std::vector<int> SelectSeeds(const SampleGrid& g, const double* P, double eps)
{
    const int count = int(g.pts.size() / 3);
    std::vector<double> dist(size_t(count), 0.0);
    double dmin = DBL_MAX;
    for (int i = 0; i < count; ++i) {
        dist[size_t(i)] = std::sqrt(KxSqrDistance(&g.pts[3 * size_t(i)], P, 3));
        dmin = std::min(dmin, dist[size_t(i)]);
    }
    const double threshold = dmin + g.maxGap;
    std::vector<std::pair<float, int>> near;
    for (int i = 0; i < count; ++i)
        if (dist[size_t(i)] <= threshold)
            near.emplace_back(float(dist[size_t(i)]), i);
    std::stable_sort(near.begin(), near.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    if (near.size() > size_t(kMaxSeeds))
        near.resize(size_t(kMaxSeeds));
    std::vector<int> seeds;
    if (near.empty())
        return seeds;
    const int n = int(near.size());
    const double g0 = near[0].first;
    int h = std::min(n, kSeedRun);
    // The stop rule for samples after the first run.
    auto takeRest = [&](int from) {
        for (int i = from; i < n && int(seeds.size()) < kMaxSeeds; ++i) {
            const double d = near[size_t(i)].first;
            if (i > 0 && d >= 1.25 * dmin && d - near[size_t(i - 1)].first >= 0.001 * dmin)
                break;
            seeds.push_back(near[size_t(i)].second);
        }
    };
    if (near[size_t(h - 1)].first - g0 > eps) {
        const int first = std::min(n, kSeedRun + 1);
        for (int i = 0; i < first; ++i)
            seeds.push_back(near[size_t(i)].second);
        takeRest(first);
    } else {
        // A cluster of equidistant samples (a point on an axis of revolution).
        while (h < n && !(near[size_t(h)].first - g0 > eps))
            ++h;
        const int every = h / kSeedRun + 1;
        for (int i = 0; i < h; i += every)
            seeds.push_back(near[size_t(i)].second);
        takeRest(h);
    }
    return seeds;
}

class ProjState
{
  public:
    ProjState(const KxgeomBSPLsrf& srf, const double* target, Kxtolerances& tol, const KxsrfPROJopts& opts)
        : srf_(srf), tol_(tol), opts_(opts), pool_(kPoolChunk, KxsrfPROJcand{})
    {
        in_.srf = &srf;
        std::copy(target, target + 3, in_.target);
        in_.rayFrame = opts.rayFrame;
        in_.poleDir = opts.poleDir;
        for (int d = 0; d < 2; ++d) {
            const double range = srf.RangeEnd(d) - srf.RangeStart(d);
            in_.paramTol[d] = range * tol.CompAcc();
            in_.stepLimit[d] = 2.0 * range;
        }
        const double onTol = tol.Size() * tol.CompAcc();
        in_.sqrOnTol = onTol * onTol;
        stat_ = &srf.GetSrfBdryStat(tol);
        closed_[0] = srf.closedU || stat_->sideStatus[3] == KxsrfBDRYstat::SIDE_JOINED;
        closed_[1] = srf.closedV || stat_->sideStatus[0] == KxsrfBDRYstat::SIDE_JOINED;
    }

    const KxsrfBDRYstat& Status() const { return *stat_; }
    KxsrfPROJcand* Best() const { return best_; }
    double ParamTol(int d) const { return in_.paramTol[d]; }
    double SqrOnTol() const { return in_.sqrOnTol; }

    void Reset()
    {
        pool_.FreeChunks();
        settled_.clear();
        cur_ = best_ = nullptr;
    }

    KxsrfPROJcand* NewCandidate(const double* uv)
    {
        KxsrfPROJcand* c = pool_.AppendNew();
        c->uv[0] = std::clamp(uv[0], srf_.RangeStart(0), srf_.RangeEnd(0));
        c->uv[1] = std::clamp(uv[1], srf_.RangeStart(1), srf_.RangeEnd(1));
        for (int d = 0; d < 2; ++d)
            KxLocateSpan(srf_.Knots(d), c->uv[d], -1, c->span[d][0], c->span[d][1], false, false);
        return c;
    }

    // Measure and point of the current candidate from the evaluated S; best kept.
    void Record(KxsrfPROJcand* c, const double* S)
    {
        if (opts_.rayFrame) {
            RecordRay(c, S);
            return;
        }
        c->measure = KxSqrDistance(S, in_.target, 3);
        std::copy(S, S + 3, c->pt);
        if (!best_ || c->measure < best_->measure)
            best_ = c;
    }

    void RecordRay(KxsrfPROJcand* c, const double* S)
    {
        const double* D = opts_.rayFrame + 6;
        double V[3], unit[3], L = 0.0;
        KxSubVectors(V, S, in_.target, 3);
        double a = 1.0, m = 0.0;
        if (KxNormalizeLen(unit, V, &L, 3) == 0) {
            m = L * L;
            if (L >= 1000.0 * kMinSize)
                a = std::fabs(KxDotProduct(unit, D, 3));
        }
        bool wins = !best_;
        if (best_) {
            const double ab = best_->alignment, mb = best_->measure;
            const double da = std::fabs(a - ab);
            if (da < 0.07) {
                if (KxSqrDistance(best_->pt, S, 3) < (1.0 - da) * 4.0 * m)
                    wins = a > ab;
                else
                    wins = m < mb;
            } else {
                wins = a > ab;
            }
        }
        c->measure = m;
        c->alignment = a;
        std::copy(S, S + 3, c->pt);
        if (wins)
            best_ = c;
    }

    // Newton run of one candidate inside its knot span; sides receives the last side flags.
    int Run(KxsrfPROJcand* c, int* sides)
    {
        cur_ = c;
        double lo[2], hi[2];
        for (int d = 0; d < 2; ++d) {
            const KxbsplKNOTS& kn = srf_.Knots(d);
            lo[d] = kn.knots[c->span[d][0]];
            hi[d] = kn.knots[c->span[d][1]];
        }
        double uv[2] = {c->uv[0], c->uv[1]};
        int prev[2] = {-1, -1};
        sides[0] = sides[1] = -1;
        unsigned char frozen[2] = {0, 0};
        double lastChange[2] = {DBL_MAX, DBL_MAX};
        for (int step = 1; step <= kMaxSteps; ++step) {
            prev[0] = sides[0];
            prev[1] = sides[1];
            sides[0] = sides[1] = -1;
            unsigned char left[2];
            for (int d = 0; d < 2; ++d)
                left[d] = std::fabs(hi[d] - uv[d]) < kUpperSideEps ? 1 : 0;
            double* D = in_.derivs;
            srf_.EvalDerivs(uv[0], uv[1], 2, D, left, false);
            in_.uv[0] = uv[0];
            in_.uv[1] = uv[1];
            double V[3];
            KxSubVectors(V, D, in_.target, 3);
            if (step >= kFreezeFrom)
                for (int d = 0; d < 2; ++d)
                    frozen[d] = lastChange[d] < 0.01 * in_.paramTol[d] ? 1 : 0;
            double nw[2] = {uv[0], uv[1]};
            int st = 0;
            const double tiny = 15.0 * kMinSize;
            int collapsed = -1;
            if (opts_.poleDir && KxDotProduct(V, V, 3) < in_.sqrOnTol) {
                if (KxVecLength(D + 6, 3) < tiny)
                    collapsed = 0;
                else if (KxVecLength(D + 3, 3) < tiny)
                    collapsed = 1;
            }
            if (collapsed >= 0)
                KxSrfCollapsedSideStep(collapsed, lo, hi, in_, prev, nw, sides, tol_);
            else if (opts_.rayFrame)
                st = KxSrfLineStep(V, lo, hi, in_, nw, sides, tol_);
            else
                st = KxSrfPointStep(V, lo, hi, in_, 1, nw, sides, frozen, tol_);
            if (st != 0)
                return st;
            const double change[2] = {std::fabs(nw[0] - uv[0]), std::fabs(nw[1] - uv[1])};
            if (change[0] < in_.paramTol[0] && change[1] < in_.paramTol[1]) {
                if (opts_.face && c->loop < 0) {
                    int loop = -1;
                    if (opts_.face->InsideLoops(nw, loop) != 1) {
                        if (opts_.face->InsideLoops(uv, loop) < 0)
                            return 4;
                        nw[0] = uv[0];
                        nw[1] = uv[1];
                        sides[0] = prev[0];
                        sides[1] = prev[1];
                    }
                } else if (opts_.face) {
                    sides[0] = prev[0];
                    sides[1] = prev[1];
                }
                Finish(c, nw);
                return 0;
            }
            if (opts_.face) {
                double cut[2];
                int loop = -1, edge = -1;
                double bp = 0.0;
                if (opts_.face->StepCross(uv, nw, in_.stepLimit, in_.paramTol, cut, loop, edge, bp)) {
                    const double stepCut[2] = {cut[0] - uv[0], cut[1] - uv[1]};
                    KxClampStepToBox(uv, stepCut, hi, lo, in_.paramTol, nw, sides);
                    c->loop = loop;
                    c->edge = edge;
                    c->bdryParam = bp;
                    if (std::fabs(nw[0] - uv[0]) < in_.paramTol[0] &&
                        std::fabs(nw[1] - uv[1]) < in_.paramTol[1]) {
                        Finish(c, nw);
                        return 0;
                    }
                } else {
                    c->loop = -1;
                }
            }
            lastChange[0] = change[0];
            lastChange[1] = change[1];
            uv[0] = nw[0];
            uv[1] = nw[1];
        }
        if (!(opts_.face && sides[0] == -1 && sides[1] == -1))
            Finish(c, uv);
        else
            c->uv[0] = uv[0], c->uv[1] = uv[1];
        return 2;
    }

    // A candidate through neighbouring spans; a result on a side that bounds the
    // surface is then settled along that side.
    int Iterate(KxsrfPROJcand* c, bool single)
    {
        if (single) {
            int sides[2];
            return Run(c, sides);
        }
        KxsrfPROJcand* last = c;
        bool inside = false;
        const int st = WalkSpans(c, last, inside);
        if ((st == 0 || st == 2) && !inside && last->measure >= 0.0) {
            if (pending_)
                pending_->push_back(last);
            else
                Settle(last);
        }
        return st;
    }

    // The candidate's runs through neighbouring spans; last receives the candidate
    // that ended, inside whether it converged inside its span.
    int WalkSpans(KxsrfPROJcand* c, KxsrfPROJcand*& last, bool& inside)
    {
        int sides[2];
        int st = Run(c, sides);
        last = c;
        inside = st == 0 && sides[0] == -1 && sides[1] == -1;
        bool wrapped[2] = {false, false};
        while (st == 0 || (st == 2 && (sides[0] != -1 || sides[1] != -1))) {
            if (sides[0] == -1 && sides[1] == -1)
                return 0;
            KxsrfPROJcand next;
            next.uv[0] = c->uv[0];
            next.uv[1] = c->uv[1];
            std::copy(&c->span[0][0], &c->span[0][0] + 4, &next.span[0][0]);
            bool poleJump = false;
            for (int d = 0; d < 2 && !poleJump; ++d) {
                if (sides[d] == -1)
                    continue;
                const double end = sides[d] == 1 ? srf_.RangeEnd(d) : srf_.RangeStart(d);
                const int side = d == 0 ? (sides[d] == 1 ? 1 : 3) : (sides[d] == 1 ? 2 : 0);
                if (next.uv[d] != end || stat_->sideStatus[side] != KxsrfBDRYstat::SIDE_COLLAPSED)
                    continue;
                // A run that met the target at the pole has found it: across the pole only the
                // free coordinate changes, and the pole's point there, a few last bits nearer or
                // farther, would take the place of the one the pole direction chose.
                if (c->measure >= 0.0 && c->measure <= in_.sqrOnTol)
                    return st;
                const int o = 1 - d;
                const double a = srf_.RangeStart(o), b = srf_.RangeEnd(o);
                const double half = 0.5 * (b - a);
                next.uv[o] += next.uv[o] < a + half ? half : -half;
                KxLocateSpan(srf_.Knots(o), next.uv[o], -1, next.span[o][0], next.span[o][1], false, false);
                poleJump = true;
            }
            bool firstWrap = false;
            if (!poleJump)
                for (int d = 0; d < 2; ++d) {
                    if (sides[d] == -1)
                        continue;
                    const bool w = KxLocateSpan(srf_.Knots(d), next.uv[d], sides[d], next.span[d][0],
                                                next.span[d][1], opts_.wrap != 0, closed_[d]);
                    if (w && !wrapped[d]) {
                        wrapped[d] = true;
                        firstWrap = true;
                    }
                }
            if (!firstWrap && SeenSpans(next))
                return 0;
            KxsrfPROJcand* n = pool_.AppendNew();
            *n = next;
            c = n;
            last = c;
            st = Run(c, sides);
            inside = st == 0 && sides[0] == -1 && sides[1] == -1;
        }
        return st;
    }

    // S and its derivatives up to order (0, 1 or 2) at uv, a coordinate at the
    // upper end of its range evaluated from below.
    void EvalAt(const double* uv, int order, double* D) const
    {
        unsigned char left[2];
        for (int d = 0; d < 2; ++d)
            left[d] = std::fabs(srf_.RangeEnd(d) - uv[d]) < kUpperSideEps ? 1 : 0;
        srf_.EvalDerivs(uv[0], uv[1], order, D, left, false);
    }

    // A candidate whose runs ended on a span end or a side without converging
    // inside a span is settled over the whole parameter rectangle: Newton steps on
    // the squared distance in the directions that are free, a coordinate on a
    // side being held while the distance falls outwards, each step cut back until
    // the distance does not grow. So a point that ends on a side slides along it
    // to the closest point of that side, over span ends and into a corner, and
    // leaves it again where the distance falls towards the inside. A closed
    // direction wraps when runs may cross its seam; otherwise the seam is a side.
    // The candidate takes the settled (u, v) and is recorded again.
    void Settle(KxsrfPROJcand* c)
    {
        if (opts_.face || opts_.rayFrame)
            return;
        double lo[2], hi[2];
        bool periodic[2];
        for (int d = 0; d < 2; ++d) {
            lo[d] = srf_.RangeStart(d);
            hi[d] = srf_.RangeEnd(d);
            periodic[d] = closed_[d] && opts_.wrap != 0;
        }
        auto place = [&](double x, int d) {
            if (periodic[d] && (x < lo[d] || x > hi[d])) {
                const double w = hi[d] - lo[d];
                x = lo[d] + std::fmod(std::fmod(x - lo[d], w) + w, w);
            }
            return std::clamp(x, lo[d], hi[d]);
        };
        auto measure = [&](const double* at) {
            double S[3];
            EvalAt(at, 0, S);
            return KxSqrDistance(S, in_.target, 3);
        };
        double uv[2] = {c->uv[0], c->uv[1]};
        // Runs from many seeds end on the same span corner: settle each place once.
        for (const auto& done : settled_)
            if (std::fabs(done[0] - uv[0]) <= in_.paramTol[0] &&
                std::fabs(done[1] - uv[1]) <= in_.paramTol[1]) {
                if (done[2] != uv[0] || done[3] != uv[1])
                    Place(c, done.data() + 2);
                return;
            }
        const double from[2] = {uv[0], uv[1]};
        double f = measure(uv);
        bool moved = false;
        // A candidate on the target stays (on a collapsed side its free
        // coordinate is the pole direction's, which the distance cannot tell).
        for (int it = 0; it < 4 * kMaxSteps && f > in_.sqrOnTol; ++it) {
            double D[18];
            EvalAt(uv, 2, D);
            const double *Su = D + 3, *Sv = D + 6;
            double V[3];
            KxSubVectors(V, D, in_.target, 3);
            const double g[2] = {KxDotProduct(V, Su, 3), KxDotProduct(V, Sv, 3)};
            const double J[3] = {KxDotProduct(Su, Su, 3), KxDotProduct(Su, Sv, 3), KxDotProduct(Sv, Sv, 3)};
            const double H[3] = {J[0] + KxDotProduct(V, D + 9, 3), J[1] + KxDotProduct(V, D + 12, 3),
                                 J[2] + KxDotProduct(V, D + 15, 3)};
            bool held[2];
            for (int d = 0; d < 2; ++d)
                held[d] = !periodic[d] && ((uv[d] <= lo[d] + in_.paramTol[d] && g[d] > 0.0) ||
                                           (uv[d] >= hi[d] - in_.paramTol[d] && g[d] < 0.0));
            double p[2] = {0.0, 0.0};
            if (!held[0] && !held[1]) {
                // Newton where the Hessian is positive definite, else Gauss-Newton.
                const double* M = H[0] > 0.0 && H[0] * H[2] - H[1] * H[1] > 0.0 ? H : J;
                const double det = M[0] * M[2] - M[1] * M[1];
                if (det > 1e-14 * M[0] * M[2] && det > 0.0) {
                    p[0] = (-g[0] * M[2] + g[1] * M[1]) / det;
                    p[1] = (-g[1] * M[0] + g[0] * M[1]) / det;
                } else {
                    for (int d = 0; d < 2; ++d)
                        p[d] = J[2 * d] > 0.0 ? -g[d] / J[2 * d] : 0.0;
                }
            } else if (!held[0] || !held[1]) {
                const int d = held[0] ? 1 : 0;
                const double h = H[2 * d] > 0.0 ? H[2 * d] : J[2 * d];
                p[d] = h > 0.0 ? -g[d] / h : 0.0;
            }
            for (int d = 0; d < 2; ++d)
                p[d] = std::clamp(p[d], -in_.stepLimit[d], in_.stepLimit[d]);
            if (!(std::fabs(p[0]) >= in_.paramTol[0] || std::fabs(p[1]) >= in_.paramTol[1]))
                break; // stationary, or held on a side or in a corner
            double nw[2] = {uv[0], uv[1]}, fn = f;
            bool taken = false;
            for (int h = 0; h < 40 && !taken; ++h, p[0] *= 0.5, p[1] *= 0.5) {
                nw[0] = place(uv[0] + p[0], 0);
                nw[1] = place(uv[1] + p[1], 1);
                fn = measure(nw);
                taken = fn < f;
            }
            if (!taken)
                break;
            const bool small =
                std::fabs(nw[0] - uv[0]) < in_.paramTol[0] && std::fabs(nw[1] - uv[1]) < in_.paramTol[1];
            uv[0] = nw[0];
            uv[1] = nw[1];
            f = fn;
            moved = true;
            if (small)
                break;
        }
        settled_.push_back({from[0], from[1], uv[0], uv[1]});
        if (moved)
            Place(c, uv);
    }

    // The candidate moved to uv and recorded there.
    void Place(KxsrfPROJcand* c, const double* uv)
    {
        c->uv[0] = uv[0];
        c->uv[1] = uv[1];
        for (int d = 0; d < 2; ++d)
            KxLocateSpan(srf_.Knots(d), c->uv[d], -1, c->span[d][0], c->span[d][1], false, false);
        double S[3];
        EvalAt(uv, 0, S);
        Record(c, S);
    }

    // Runs every seed of the grid; 4 when no best exists afterwards. The
    // candidates that need settling are settled after all runs, nearest first;
    // one more than twice as far from the target as the best is left as it is.
    int RunSeeds(const SampleGrid& g, const std::vector<int>& seeds)
    {
        const size_t nu = g.params[0].size();
        std::vector<KxsrfPROJcand*> pending;
        pending_ = &pending;
        for (const int s : seeds) {
            const double uv[2] = {g.params[0][size_t(s) % nu], g.params[1][size_t(s) / nu]};
            Iterate(NewCandidate(uv), false);
        }
        pending_ = nullptr;
        std::stable_sort(pending.begin(), pending.end(), [](const KxsrfPROJcand* a, const KxsrfPROJcand* b) {
            return a->measure < b->measure;
        });
        for (KxsrfPROJcand* c : pending)
            if (!best_ || c->measure <= 4.0 * best_->measure)
                Settle(c);
        return best_ ? 0 : 4;
    }

    // Every candidate of the pool, for the tie rule.
    template <class F> void ForEach(F f)
    {
        for (int i = 0; i < pool_.Count(); ++i)
            f(pool_.Get(i));
    }

  private:
    void Finish(KxsrfPROJcand* c, const double* uv)
    {
        c->uv[0] = uv[0];
        c->uv[1] = uv[1];
        double S[3];
        srf_.EvalDerivs(uv[0], uv[1], 0, S, nullptr, false);
        Record(c, S);
    }

    bool SeenSpans(const KxsrfPROJcand& n)
    {
        for (int i = 0; i < pool_.Count(); ++i) {
            const KxsrfPROJcand* c = pool_.Get(i);
            if (c->span[0][0] == n.span[0][0] && c->span[0][1] == n.span[0][1] &&
                c->span[1][0] == n.span[1][0] && c->span[1][1] == n.span[1][1])
                return true;
        }
        return false;
    }

    const KxgeomBSPLsrf& srf_;
    Kxtolerances& tol_;
    const KxsrfPROJopts& opts_;
    KxinlineCHUNKS<KxsrfPROJcand, kInlineCands> pool_;
    KxsrfSTEPin in_;
    const KxsrfBDRYstat* stat_ = nullptr;
    bool closed_[2] = {false, false};
    std::vector<std::array<double, 4>> settled_;     // where Settle started and ended
    std::vector<KxsrfPROJcand*>* pending_ = nullptr; // seed runs: candidates to settle afterwards
    KxsrfPROJcand* cur_ = nullptr;
    KxsrfPROJcand* best_ = nullptr;
};

// The scope of every entry: size and parameter range pushed, popped on every way out.
struct ProjScope {
    KxtolSIZEscope size;
    KxtolPARAMscope range;
    ProjScope(const KxgeomBSPLsrf& srf, Kxtolerances& tol)
        : size(tol, std::max(srf.CtlptBoxSize(), kMinSize)), range(tol, srf.MaxParamRange())
    {
    }
};

// Writes the best candidate of a state to the outputs.
void Output(const KxsrfPROJcand& b, const KxsrfPROJopts& opts, double* uv, double* pt, double& dist,
            const Kxtolerances& tol, const KxgeomBSPLsrf& srf)
{
    std::copy(b.pt, b.pt + 3, pt);
    uv[0] = b.uv[0];
    uv[1] = b.uv[1];
    if (!opts.face) {
        srf.SnapUvToEnds(uv[0], uv[1], tol);
    } else if (opts.bdryPos) {
        opts.bdryPos->loop = b.loop;
        opts.bdryPos->edge = b.edge;
        opts.bdryPos->param = b.bdryParam;
    }
    if (opts.alignment)
        *opts.alignment = b.alignment;
    dist = std::sqrt(std::max(b.measure, 0.0));
}

bool UsableP(const KxgeomBSPLsrf& srf, const double* target, bool srfValid = false)
{
    return std::isfinite(target[0]) && std::isfinite(target[1]) && std::isfinite(target[2]) &&
           (srfValid || srf.ValidP());
}

// Re-evaluates a candidate at its (possibly moved) uv.
void Reevaluate(const KxgeomBSPLsrf& srf, const double* target, KxsrfPROJcand& c)
{
    srf.EvalDerivs(c.uv[0], c.uv[1], 0, c.pt, nullptr, false);
    c.measure = KxSqrDistance(c.pt, target, 3);
}

// Settles a result at seams and poles (snap: the settlement of (u, v)): the
// settlement may choose another copy of a seam or a pole's parameter, but the
// point stays where it is (within the on-surface tolerance); a settlement that
// would move it further (the settlement's reach is the caller's distance, which
// can span much of the surface) is not taken.
template <class F>
void SettleKeepingPoint(const KxgeomBSPLsrf& srf, const double* target, KxsrfPROJcand& c, double sqrOnTol,
                        F snap)
{
    KxsrfPROJcand moved = c;
    snap(moved.uv[0], moved.uv[1]);
    Reevaluate(srf, target, moved);
    if (KxSqrDistance(moved.pt, c.pt, 3) <= sqrOnTol)
        c = moved;
}

int GlobalSearch(const KxgeomBSPLsrf& srf, const double* target, ProjState& state, const Kxtolerances& tol)
{
    SampleGrid grid;
    BuildGrid(srf, grid);
    const std::vector<int> seeds = SelectSeeds(grid, target, tol.AbsTol());
    return state.RunSeeds(grid, seeds);
}

// The side of a collapsed-side target: (u, v) with the free coordinate solved for the pole direction.
int CollapsedSideParams(const KxgeomBSPLsrf& srf, int side, double fixed, const double* poleDir,
                        const Kxtolerances& tol, double* uv)
{
    const int k = (side == 1 || side == 3) ? 0 : 1; // fixed direction
    const int high = (side == 1 || side == 2) ? 1 : 0;
    uv[k] = fixed;
    double free = 0.5 * (srf.RangeStart(1 - k) + srf.RangeEnd(1 - k));
    const int st = srf.SideParamForDir(k, poleDir, high, free, tol, true, false);
    uv[1 - k] = free;
    return st == 4 ? 4 : 0; // the last Newton value stands when it did not settle
}

} // namespace

int KxProjectPtToSrfFrom(const KxgeomBSPLsrf& srf, const double* target, double* uv, double* pt, double& dist,
                         Kxtolerances& tol, const KxsrfPROJopts& opts)
{
    if (!UsableP(srf, target, opts.srfValid) || !std::isfinite(uv[0]) || !std::isfinite(uv[1]))
        return 4;
    const ProjScope scope(srf, tol);
    ProjState state(srf, target, tol, opts);
    const double start[2] = {uv[0], uv[1]};
    const int st = state.Iterate(state.NewCandidate(start), false);
    const bool ok = (st == 0 || st == 2) && state.Best();
    const double d = state.Best() ? std::sqrt(std::max(state.Best()->measure, 0.0)) : DBL_MAX;

    bool stands = ok && d <= dist;
    if (ok && d > dist && !opts.wrap) {
        // Stopped at a seam or pole that the run may not cross: that result stands.
        const KxsrfPROJcand& b = *state.Best();
        static constexpr int kSide[2][2] = {{3, 1}, {0, 2}};
        for (int k = 0; k < 2 && !stands; ++k)
            for (int e = 0; e < 2 && !stands; ++e) {
                const double end = e ? srf.RangeEnd(k) : srf.RangeStart(k);
                const int s = state.Status().sideStatus[kSide[k][e]];
                if (std::fabs(b.uv[k] - end) <= 1e-8 && s != KxsrfBDRYstat::SIDE_NORMAL)
                    stands = true;
            }
    }
    if (stands) {
        Output(*state.Best(), opts, uv, pt, dist, tol, srf);
        return 0;
    }
    KxsrfPROJcand local;
    const bool haveLocal = state.Best() != nullptr;
    if (haveLocal)
        local = *state.Best();
    state.Reset();
    const int gs = GlobalSearch(srf, target, state, tol);
    if (gs != 0) {
        if (!haveLocal)
            return gs;
        Output(local, opts, uv, pt, dist, tol, srf);
        return 0;
    }
    KxsrfPROJcand best = *state.Best();
    if (!opts.face) {
        // Among equal distances, the result nearest the start.
        double bestPd = DBL_MAX;
        const double m = best.measure;
        state.ForEach([&](const KxsrfPROJcand* c) {
            if (c->measure < 0.0 || std::fabs(c->measure - m) > 1e-10)
                return;
            const double pd =
                (c->uv[0] - start[0]) * (c->uv[0] - start[0]) + (c->uv[1] - start[1]) * (c->uv[1] - start[1]);
            if (pd < bestPd) {
                bestPd = pd;
                best = *c;
            }
        });
    }
    SettleKeepingPoint(srf, target, best, state.SqrOnTol(), [&](double& u, double& v) {
        if (opts.wrap)
            srf.SnapUvToSides(best.pt, u, v, opts.poleDir, opts.poleDir != nullptr, dist, tol);
        else
            srf.SnapUvToSidesFrom(start, nullptr, best.pt, u, v, dist, tol);
    });
    if (haveLocal && local.measure < best.measure)
        best = local;
    Output(best, opts, uv, pt, dist, tol, srf);
    return 0;
}

int KxProjectPtToSrf(const KxgeomBSPLsrf& srf, const double* target, double* uv, double* pt, double& dist,
                     Kxtolerances& tol, const KxsrfPROJopts& opts)
{
    if (!UsableP(srf, target, opts.srfValid))
        return 4;
    const ProjScope scope(srf, tol);
    if (!opts.face && !opts.rayFrame && srf.ParallelogramP(1e-6)) {
        KxParallelogramParams(srf, target, uv);
        for (int d = 0; d < 2; ++d)
            uv[d] = std::clamp(uv[d], srf.RangeStart(d), srf.RangeEnd(d));
        srf.EvalDerivs(uv[0], uv[1], 0, pt, nullptr, false);
        dist = std::sqrt(KxSqrDistance(pt, target, 3));
        return 0;
    }
    if (opts.poleDir) {
        double fixed = 0.0;
        const int side = srf.PtOnCollapsedSide(target, fixed, tol.AbsTol(), tol);
        if (side >= 0) {
            const int st = CollapsedSideParams(srf, side, fixed, opts.poleDir, tol, uv);
            srf.EvalDerivs(uv[0], uv[1], 0, pt, nullptr, false);
            dist = std::sqrt(KxSqrDistance(pt, target, 3));
            return st;
        }
    }
    ProjState state(srf, target, tol, opts);
    const int gs = GlobalSearch(srf, target, state, tol);
    if (gs != 0)
        return gs;
    KxsrfPROJcand best = *state.Best();
    if (opts.poleDir) {
        const double d = std::sqrt(std::max(best.measure, 0.0));
        SettleKeepingPoint(srf, target, best, state.SqrOnTol(), [&](double& u, double& v) {
            srf.SnapUvToSides(best.pt, u, v, opts.poleDir, true, 20.0 * d, tol);
        });
    }
    Output(best, opts, uv, pt, dist, tol, srf);
    return 0;
}

int KxProjectPtToSrfAll(const KxgeomBSPLsrf& srf, const double* target, Kxtolerances& tol,
                        const double* poleDir, KxtupleARRAY& out)
{
    if (!UsableP(srf, target))
        return 4;
    const ProjScope scope(srf, tol);
    if (poleDir) {
        double fixed = 0.0;
        const int side = srf.PtOnCollapsedSide(target, fixed, tol.AbsTol(), tol);
        if (side >= 0) {
            double uv[2], S[3];
            const int st = CollapsedSideParams(srf, side, fixed, poleDir, tol, uv);
            srf.EvalDerivs(uv[0], uv[1], 0, S, nullptr, false);
            const double t[3] = {uv[0], uv[1], std::sqrt(KxSqrDistance(S, target, 3))};
            out.AppendTuple(t);
            return st;
        }
    }
    KxsrfPROJopts opts;
    opts.poleDir = poleDir;
    ProjState state(srf, target, tol, opts);
    SampleGrid grid;
    BuildGrid(srf, grid);
    const std::vector<int> seeds = SelectSeeds(grid, target, tol.AbsTol());
    std::vector<std::array<double, 3>> found;
    for (const int s : seeds) {
        state.Reset();
        state.RunSeeds(grid, std::vector<int>{s});
        const KxsrfPROJcand* b = state.Best();
        if (!b)
            continue;
        bool dup = false;
        for (const auto& f : found)
            dup = dup || (std::fabs(f[0] - b->uv[0]) < state.ParamTol(0) &&
                          std::fabs(f[1] - b->uv[1]) < state.ParamTol(1) &&
                          std::fabs(f[2] - b->measure) < state.SqrOnTol());
        if (!dup)
            found.push_back({b->uv[0], b->uv[1], b->measure});
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a[2] < b[2]; });
    for (auto& f : found) {
        f[2] = std::sqrt(std::max(f[2], 0.0));
        out.AppendTuple(f.data());
    }
    return found.empty() ? 4 : 0;
}
