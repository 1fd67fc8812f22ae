// Local extreme and closest points (see KxsrfEXTREME.h).
#include "geometry/KxsrfEXTREME.h"

#include "geometry/KxpspaceCLASSIFY.h"
#include "geometry/KxsrfSTEP.h"
#include "geometry/KxbsplCRVeval.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxsrfNORMAL.h"
#include "foundation/KxpolySOLVE.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

namespace
{

constexpr size_t kMaxVisits = 4096; // a walk never needs more pieces than this

class ExtremeSearch
{
  public:
    ExtremeSearch(const KxgeomBSPLsrf& srf, const double* d, KxextremeBDRY* bdry, Kxtolerances& tol)
        : srf_(srf), bdry_(bdry), tol_(tol)
    {
        std::memcpy(d_, d, sizeof d_);
        double z[3] = {d[0], d[1], d[2]};
        KxFrameFromDir(z, e1_, e2_);
        for (int k = 0; k < 2; ++k) {
            const double range = srf.RangeEnd(k) - srf.RangeStart(k);
            tolUV_[k] = range * tol.CompAcc();
            step_[k] = 2.0 * range;
        }
        closed_[0] = srf.closedU || srf.SidesJoinedP(1, tol);
        closed_[1] = srf.closedV || srf.SidesJoinedP(0, tol);
    }

    void Start(const double* uv)
    {
        visits_.clear();
        best_ = -1;
        KxpatchVISIT v;
        v.u = uv[0];
        v.v = uv[1];
        srf_.Knots(0).SmoothInterval(v.u, 2, v.u0, v.u1, -1, false, false);
        srf_.Knots(1).SmoothInterval(v.v, 2, v.v0, v.v1, -1, false, false);
        visits_.push_back(v);
        cur_ = 0;
    }

    int Walk(bool linear)
    {
        bool wrapped[2] = {false, false};
        for (;;) {
            int flags[2] = {-1, -1};
            const int status = Iterate(linear, flags);
            if (status != 0 && status != 2)
                return status;
            if (flags[0] == -1 && flags[1] == -1)
                return status;
            if (visits_.size() >= kMaxVisits)
                return status;
            KxpatchVISIT nv;
            const KxpatchVISIT& c = visits_[size_t(cur_)];
            nv.u = c.u;
            nv.v = c.v;
            nv.u0 = c.u0;
            nv.u1 = c.u1;
            nv.v0 = c.v0;
            nv.v1 = c.v1;
            bool newGround = false;
            for (int k = 0; k < 2; ++k) {
                if (flags[k] == -1)
                    continue;
                const KxbsplKNOTS& kv = srf_.Knots(k);
                double& x = k == 0 ? nv.u : nv.v;
                int& i0 = k == 0 ? nv.u0 : nv.v0;
                int& i1 = k == 0 ? nv.u1 : nv.v1;
                if (kv.SmoothInterval(x, 2, i0, i1, flags[k], closed_[k], closed_[k]) && !wrapped[k]) {
                    wrapped[k] = true;
                    newGround = true;
                }
            }
            if (!newGround)
                for (const KxpatchVISIT& o : visits_)
                    if (o.u0 == nv.u0 && o.v0 == nv.v0)
                        return 0;
            visits_.push_back(nv);
            cur_ = int(visits_.size()) - 1;
        }
    }

    const KxpatchVISIT* Best() const { return best_ >= 0 ? &visits_[size_t(best_)] : nullptr; }

  private:
    KxpatchVISIT& Cur() { return visits_[size_t(cur_)]; }

    void Lefts(const KxpatchVISIT& v, double u, double w, unsigned char* left) const
    {
        left[0] = u == srf_.Knots(0).knots[v.u1];
        left[1] = w == srf_.Knots(1).knots[v.v1];
    }

    bool Normal(double u, double v, double* point, double* n)
    {
        unsigned char left[2];
        Lefts(Cur(), u, v, left);
        int kind = 0;
        return srf_.UnitNormal(u, v, point, n, kind, left) == 0;
    }

    void UpdateBest()
    {
        KxpatchVISIT& v = Cur();
        double P[3], n[3];
        if (!Normal(v.u, v.v, P, n))
            return;
        const double a = std::fabs(KxDotProduct(n, d_, 3));
        if (best_ < 0 || a > visits_[size_t(best_)].alignment) {
            std::memcpy(v.point, P, sizeof P);
            v.alignment = a;
            best_ = cur_;
        }
    }

    int Iterate(bool linear, int* flags)
    {
        KxpatchVISIT& v = Cur();
        const double lo[2] = {srf_.Knots(0).knots[v.u0], srf_.Knots(1).knots[v.v0]};
        const double hi[2] = {srf_.Knots(0).knots[v.u1], srf_.Knots(1).knots[v.v1]};
        int limit = 30;
        for (int iter = 0;; ++iter) {
            const int saved[2] = {flags[0], flags[1]};
            flags[0] = flags[1] = -1;
            unsigned char left[2];
            Lefts(v, v.u, v.v, left);
            srf_.EvalDerivs(v.u, v.v, 2, ev_, left, false);
            if (iter == 0) {
                double n[3];
                int kind = 0;
                limit = KxSrfNormalFromDerivs(ev_, n, kind, false) == 0
                            ? int(50.0 - 40.0 * std::fabs(KxDotProduct(n, d_, 3)))
                            : 30;
            }
            double nuv[2];
            const int st = NewtonStep(lo, hi, linear, nuv, flags);
            if (st != 0)
                return st;
            if (std::fabs(nuv[0] - v.u) < tolUV_[0] && std::fabs(nuv[1] - v.v) < tolUV_[1]) {
                bool take = v.loop < 0 && !bdry_;
                if (v.loop < 0 && bdry_) {
                    int status = 0;
                    KxbdryPOS pos;
                    take = KxClassifyPtInFace2D(bdry_->chains, nuv, status, pos, tol_) == KxPT_INSIDE;
                }
                if (take) {
                    v.u = nuv[0];
                    v.v = nuv[1];
                } else {
                    flags[0] = saved[0];
                    flags[1] = saved[1];
                }
                UpdateBest();
                return 0;
            }
            if (bdry_) {
                const double old[2] = {v.u, v.v};
                double q[2] = {nuv[0], nuv[1]};
                KxbdryPOS pos;
                if (KxMovePtOntoFace2D(bdry_->chains, old, q, step_, tolUV_, pos, tol_)) {
                    nuv[0] = q[0];
                    nuv[1] = q[1];
                    for (int k = 0; k < 2; ++k) {
                        if (nuv[k] >= hi[k]) {
                            nuv[k] = hi[k];
                            flags[k] = 1;
                        } else if (nuv[k] <= lo[k]) {
                            nuv[k] = lo[k];
                            flags[k] = 0;
                        } else {
                            flags[k] = -1;
                        }
                    }
                    v.loop = pos.loop;
                    v.edge = pos.curve;
                    v.bparam = pos.param;
                    if (std::fabs(nuv[0] - v.u) < tolUV_[0] && std::fabs(nuv[1] - v.v) < tolUV_[1]) {
                        v.u = nuv[0];
                        v.v = nuv[1];
                        UpdateBest();
                        return 0;
                    }
                } else {
                    v.loop = -1;
                }
            }
            v.u = nuv[0];
            v.v = nuv[1];
            if (iter + 1 >= limit) {
                if (flags[0] == -1 && flags[1] == -1)
                    return 2;
                double P[3], n[3];
                if (!Normal(v.u, v.v, P, n))
                    return 2;
                const double a = std::fabs(KxDotProduct(n, d_, 3));
                if (best_ >= 0 && visits_[size_t(best_)].alignment >= a)
                    return 2;
                std::memcpy(v.point, P, sizeof P);
                v.alignment = a;
                best_ = cur_;
                return 2;
            }
        }
    }

    int NewtonStep(const double* lo, const double* hi, bool linear, double* out, int* flags)
    {
        const double* Su = ev_ + 3;
        const double* Sv = ev_ + 6;
        const double* Suu = ev_ + 9;
        const double* Suv = ev_ + 12;
        const double* Svv = ev_ + 15;
        double N[3], Nu[3], Nv[3], A[3], B[3], C[3], t1[3], t2[3];
        KxCrossProduct(N, Su, Sv);
        KxCrossProduct(t1, Suu, Sv);
        KxCrossProduct(t2, Su, Suv);
        KxAddVectors(Nu, t1, t2, 3);
        KxCrossProduct(t1, Su, Svv);
        KxCrossProduct(t2, Suv, Sv);
        KxAddVectors(Nv, t1, t2, 3);
        KxCrossProduct(A, Suu, Suv);
        KxCrossProduct(B, Suu, Svv);
        KxCrossProduct(C, Suv, Svv);
        const double* e[2] = {e1_, e2_};
        double f[2], fu[2], fv[2], a[2], b[2], c[2];
        for (int k = 0; k < 2; ++k) {
            f[k] = KxDotProduct(N, e[k], 3);
            fu[k] = KxDotProduct(Nu, e[k], 3);
            fv[k] = KxDotProduct(Nv, e[k], 3);
            a[k] = KxDotProduct(A, e[k], 3);
            b[k] = KxDotProduct(B, e[k], 3);
            c[k] = KxDotProduct(C, e[k], 3);
        }
        const double Fu = f[0] * fu[0] + f[1] * fu[1];
        const double Fv = f[0] * fv[0] + f[1] * fv[1];
        const double Fuu = fu[0] * fu[0] + fu[1] * fu[1] + 2.0 * (f[0] * a[0] + f[1] * a[1]);
        const double Fuv = fu[0] * fv[0] + fu[1] * fv[1] + f[0] * b[0] + f[1] * b[1];
        const double Fvv = fv[0] * fv[0] + fv[1] * fv[1] + 2.0 * (f[0] * c[0] + f[1] * c[1]);
        std::vector<double> cand;
        const double l1[3] = {Fuu, Fuv, Fu}, l2[3] = {Fuv, Fvv, Fv};
        double lin[2];
        const bool haveLin = KxImplicitLinesIntersect(l1, l2, lin) == 0;
        if (haveLin) {
            cand.insert(cand.end(), {lin[0], lin[1]});
        }
        if (!(haveLin && linear && std::fabs(lin[0]) <= 10.0 * step_[0] &&
              std::fabs(lin[1]) <= 10.0 * step_[1])) {
            const double q1[6] = {3.0 * (a[0] * fu[0] + a[1] * fu[1]),
                                  2.0 * (b[0] * fu[0] + b[1] * fu[1] + a[0] * fv[0] + a[1] * fv[1]),
                                  c[0] * fu[0] + c[1] * fu[1] + b[0] * fv[0] + b[1] * fv[1],
                                  Fuu,
                                  Fuv,
                                  Fu};
            const double q2[6] = {a[0] * fv[0] + a[1] * fv[1] + b[0] * fu[0] + b[1] * fu[1],
                                  2.0 * (b[0] * fv[0] + b[1] * fv[1] + c[0] * fu[0] + c[1] * fu[1]),
                                  3.0 * (c[0] * fv[0] + c[1] * fv[1]),
                                  Fuv,
                                  Fvv,
                                  Fv};
            const double cb = std::max(step_[0], step_[1]);
            double pairs[2 * KxCONIC_PAIRS_MAX];
            const int np = KxConicPairIntersect(q1, q2, -cb, cb, pairs);
            for (int i = 0; i < np; ++i)
                if (std::fabs(pairs[2 * i + 1]) <= cb)
                    cand.insert(cand.end(), {pairs[2 * i], pairs[2 * i + 1]});
        }
        const double cur[2] = {Cur().u, Cur().v};
        double P[3], n[3];
        const bool haveNormal = Normal(cur[0], cur[1], P, n);
        if (cand.empty()) {
            if (haveNormal && std::fabs(std::fabs(KxDotProduct(n, d_, 3)) - 1.0) < 1e-7) {
                out[0] = cur[0];
                out[1] = cur[1];
                flags[0] = flags[1] = -1;
                return 0;
            }
            return 4;
        }
        const double nd = haveNormal ? KxDotProduct(n, d_, 3) : 0.0;
        const double scale = haveNormal ? nd * nd : 0.5;
        double bestA = 0.0;
        bool kept = false;
        for (size_t i = 0; i + 1 < cand.size(); i += 2) {
            const double step[2] = {cand[i] * scale, cand[i + 1] * scale};
            double nuv[2];
            int sides[2];
            KxClampStepToBox(cur, step, hi, lo, tolUV_, nuv, sides);
            double Q[3], m[3];
            if (!Normal(nuv[0], nuv[1], Q, m))
                continue;
            const double al = std::fabs(KxDotProduct(m, d_, 3));
            if (al > bestA) {
                bestA = al;
                out[0] = nuv[0];
                out[1] = nuv[1];
                flags[0] = sides[0];
                flags[1] = sides[1];
                kept = true;
            }
        }
        return kept && bestA > 0.0 ? 0 : 4;
    }

    const KxgeomBSPLsrf& srf_;
    KxextremeBDRY* bdry_;
    Kxtolerances& tol_;
    double d_[3];
    double e1_[3], e2_[3];
    double tolUV_[2];
    double step_[2];
    bool closed_[2];
    double ev_[18] = {};
    std::vector<KxpatchVISIT> visits_;
    int cur_ = 0;
    int best_ = -1;
};

} // namespace

bool KxSrfExtremePtInDir(const KxgeomBSPLsrf& srf, double* uv, const double* d, double x, double& alignment,
                         KxextremeBDRY* bdry, Kxtolerances& tol)
{
    KxtolSIZEscope size(tol, std::max(srf.CtlptBoxSize(), tol.ComputationalAccuracy));
    KxtolPARAMscope range(tol, srf.MaxParamRange());
    ExtremeSearch search(srf, d, bdry, tol);
    search.Start(uv);
    int status = search.Walk(true);
    if ((status != 0 && status != 2) || !search.Best() || search.Best()->alignment <= 1.0 - x) {
        search.Start(uv);
        status = search.Walk(false);
        if (!search.Best())
            return false;
    }
    const KxpatchVISIT& best = *search.Best();
    double out[2] = {best.u, best.v};
    if (bdry) {
        bdry->loop = best.loop;
        bdry->edge = best.edge;
        bdry->param = best.bparam;
    } else {
        for (int k = 0; k < 2; ++k) {
            const double lo = srf.RangeStart(k), hi = srf.RangeEnd(k);
            const double eps = std::max(1e-5, (hi - lo) * tol.CompAcc());
            if (std::fabs(out[k] - lo) < eps)
                out[k] = lo;
            else if (std::fabs(out[k] - hi) < eps)
                out[k] = hi;
        }
    }
    uv[0] = out[0];
    uv[1] = out[1];
    alignment = best.alignment;
    return (status == 0 || status == 2) && alignment > 1.0 - x;
}

// ---- closest points of two curves ----

namespace
{

void EvalAt(KxbsplCRVeval& e, double x, double* out)
{
    const KxgeomBSPLcrv& c = *e.Curve();
    e.EvalDerivs(x, c.Knots().FindSpan(x, false), out);
}

double SqrGap(KxbsplCRVeval& c1, KxbsplCRVeval& c2, double s, double t, double* mid)
{
    double a[9] = {}, b[9] = {};
    EvalAt(c1, s, a);
    EvalAt(c2, t, b);
    if (mid)
        for (int k = 0; k < 3; ++k)
            mid[k] = 0.5 * (a[k] + b[k]);
    return KxSqrDistance(a, b, 3);
}

} // namespace

int KxCrvCrvStepCandidates(const double* e1, const double* e2, double* steps, const KxcrvCLOSEctx& ctx)
{
    double T1[3], T2[3], D[3];
    if (KxNormalize(T1, e1 + 3, 3) != 0 || KxNormalize(T2, e2 + 3, 3) != 0)
        return 0;
    KxSubVectors(D, e1, e2, 3);
    const double* T[2] = {T1, T2};
    double q[2][6];
    for (int k = 0; k < 2; ++k) {
        q[k][0] = 0.5 * KxDotProduct(T[k], e1 + 6, 3);
        q[k][1] = 0.0;
        q[k][2] = -0.5 * KxDotProduct(T[k], e2 + 6, 3);
        q[k][3] = KxDotProduct(T[k], e1 + 3, 3);
        q[k][4] = -KxDotProduct(T[k], e2 + 3, 3);
        q[k][5] = KxDotProduct(T[k], D, 3);
    }
    int count = 0;
    const double l1[3] = {q[0][3], q[0][4], q[0][5]}, l2[3] = {q[1][3], q[1][4], q[1][5]};
    double lin[2];
    if (KxImplicitLinesIntersect(l1, l2, lin) == 0) {
        steps[0] = lin[0];
        steps[1] = lin[1];
        count = 1;
    }
    double pairs[2 * KxCONIC_PAIRS_MAX];
    const int np = KxConicPairIntersect(q[0], q[1], ctx.stepBounds[0], ctx.stepBounds[1], pairs);
    for (int i = 0; i < np; ++i) {
        if (pairs[2 * i + 1] < ctx.stepBounds[0] || pairs[2 * i + 1] > ctx.stepBounds[1])
            continue;
        steps[2 * count] = pairs[2 * i];
        steps[2 * count + 1] = pairs[2 * i + 1];
        ++count;
    }
    return count;
}

void KxCrvCrvBestStep(int count, const double* steps, KxbsplCRVeval& c1, KxbsplCRVeval& c2,
                      const KxcrvCLOSEctx& ctx, double& s, double& t, double& sqrDist)
{
    sqrDist = DBL_MAX;
    const double s0 = s, t0 = t;
    for (int i = 0; i < count; ++i) {
        const double ns = std::clamp(s0 + steps[2 * i], ctx.range1[0], ctx.range1[1]);
        const double nt = std::clamp(t0 + steps[2 * i + 1], ctx.range2[0], ctx.range2[1]);
        const double g = SqrGap(c1, c2, ns, nt, nullptr);
        if (g < sqrDist) {
            sqrDist = g;
            s = ns;
            t = nt;
        }
    }
}

bool KxCrvCrvClosestFrom(KxbsplCRVeval& c1, KxbsplCRVeval& c2, const KxstartPAIR& start,
                         const KxcrvCLOSEctx& ctx, KxcrvCLOSEpair& out)
{
    double s = start.s, t = start.t, D = start.sqrDist;
    double ps = s, pt = t, pD = D;
    const double eps = KxGetTolerances().ComputationalAccuracy;
    for (int it = 0; it < 15; ++it) {
        double e1[9] = {}, e2[9] = {};
        EvalAt(c1, s, e1);
        EvalAt(c2, t, e2);
        double steps[2 * (KxCONIC_PAIRS_MAX + 1)];
        const int n = KxCrvCrvStepCandidates(e1, e2, steps, ctx);
        if (n == 0)
            break;
        double ns = s, nt = t, nD = 0.0;
        KxCrvCrvBestStep(n, steps, c1, c2, ctx, ns, nt, nD);
        const bool converged = std::fabs(ns - s) < ctx.tolS && std::fabs(nt - t) < ctx.tolT;
        if (!converged && nD - D > eps)
            break;
        ps = std::exchange(s, ns);
        pt = std::exchange(t, nt);
        pD = std::exchange(D, nD);
        if (converged)
            break;
    }
    if (!(D < pD)) {
        s = ps;
        t = pt;
        D = pD;
    }
    out.s = s;
    out.t = t;
    out.dist = std::sqrt(SqrGap(c1, c2, s, t, out.mid));
    return true;
}

void KxCloseSamplePairs(int n1, const double* pts1, const double* prm1, int n2, const double* pts2,
                        const double* prm2, std::vector<KxstartPAIR>& out)
{
    double L = -1.0;
    for (int i = 1; i < n1; ++i)
        L = std::max(L, KxSqrDistance(pts1 + 3 * i, pts1 + 3 * (i - 1), 3));
    for (int i = 1; i < n2; ++i)
        L = std::max(L, KxSqrDistance(pts2 + 3 * i, pts2 + 3 * (i - 1), 3));
    if (n1 < 1 || n2 < 1)
        return;
    std::vector<double> d2(size_t(n1) * size_t(n2));
    double m = DBL_MAX;
    for (int i = 0; i < n1; ++i)
        for (int j = 0; j < n2; ++j) {
            const double g = KxSqrDistance(pts1 + 3 * i, pts2 + 3 * j, 3);
            d2[size_t(i) * size_t(n2) + size_t(j)] = g;
            m = std::min(m, g);
        }
    if (!(m <= 5.0 * L))
        return;
    for (int i = 0; i < n1; ++i)
        for (int j = 0; j < n2; ++j) {
            const double g = d2[size_t(i) * size_t(n2) + size_t(j)];
            if (g < m + 2.0 * L)
                out.push_back({prm1[i], prm2[j], g});
        }
}

bool KxMergeClosePair(std::vector<KxcrvCLOSEpair>& list, const KxcrvCLOSEpair& r, const KxcrvCLOSEctx& ctx,
                      bool flag)
{
    const double r1 = ctx.range1[1] - ctx.range1[0], r2 = ctx.range2[1] - ctx.range2[0];
    for (KxcrvCLOSEpair& e : list) {
        if (e.flags != 0)
            continue; // overlaps hold no point to compare
        bool same = false;
        if (KxSqrDistance(e.mid, r.mid, 3) < ctx.sqrDistLimit)
            same = !flag || (std::fabs(e.s - r.s) < 0.1 * r1 && std::fabs(e.t - r.t) < 0.1 * r2);
        else
            same = std::fabs(e.s - r.s) < 50.0 * ctx.tolS && std::fabs(e.t - r.t) < 50.0 * ctx.tolT;
        if (same) {
            if (e.dist > r.dist)
                e = r;
            return true;
        }
    }
    return false;
}
