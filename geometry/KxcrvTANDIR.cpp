/*
 * Finds curve parameters where the unit tangent is perpendicular or parallel to a direction. An
 * entry point passes its start parameter to Search, which normalises the direction, pushes the
 * tolerance scopes and hands over to DirSearch. There Iterate picks a span, Run repeats Step
 * inside it and Record keeps the best candidate; a run that leaves through a span end resumes in
 * the neighbouring span. Search returns that best candidate, which need not be the last one
 * reached. The highest-point entry builds on the perpendicular search and weighs its result by
 * height against a nearby range end and the start point.
 */
#include "geometry/KxcrvTANDIR.h"

#include "geometry/KxcrvPROJECT.h"

#include "geometry/KxgeomBSPLcrv.h"
#include "foundation/KxpolySOLVE.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace
{

constexpr double kFromLeft = 1e-8; // a parameter this close to a span's end is evaluated from the left
constexpr double kTiny = 1e-10;

enum class Mode { Parallel, Perpendicular };

// The state carried from span to span; measure holds the raw |T.D| and stays at -1 until Record
// fills it.
struct Candidate {
    double t = 0.0;
    int span = 0;
    double measure = -1.0;
    double pt[3] = {0.0, 0.0, 0.0};
};

// Serves one search: best_ is not reset between runs, and the curve is held by reference. D must
// be a unit vector, because |T.D| is compared with 1.
class DirSearch
{
  public:
    DirSearch(const KxgeomBSPLcrv& crv, const double* D, Mode mode, const Kxtolerances& tol)
        : crv_(crv), mode_(mode), paramTol_(tol.ParamTol()), parallelTol_(tol.PlanarityTolerance)
    {
        std::copy(D, D + 3, D_);
    }

    // Runs from t with continuation into neighbouring spans: 0, 2 or 4.
    int Iterate(double t)
    {
        const KxbsplKNOTS& k = crv_.Knots();
        Candidate c;
        c.t = k.ClampParam(t);
        c.span = k.FindSpan(c.t, false);
        std::vector<int> seen{c.span};
        bool wrapped = false;
        const int maxSteps = 2 * (k.n + 2);
        for (int guard = 0; guard < maxSteps; ++guard) {
            int side = -1;
            const int st = Run(c, side);
            if (st != 0)
                return st;
            if (side == -1)
                return 0;
            bool wrap = false;
            if (!Neighbour(c, side, wrap))
                return 0;
            const bool firstWrap = wrap && !wrapped;
            wrapped = wrapped || wrap;
            // The first seam crossing may re-enter a span already seen, so that a closed curve of
            // one span can continue from its other end. After that, a repeated span ends the
            // search.
            if (!firstWrap && std::find(seen.begin(), seen.end(), c.span) != seen.end())
                return 0;
            seen.push_back(c.span);
        }
        return 0;
    }

    const Candidate* Best() const { return haveBest_ ? &best_ : nullptr; }

  private:
    double Lo(int span) const { return crv_.Knots().knots[span]; }
    double Hi(int span) const { return crv_.Knots().knots[span + 1]; }

    // The span beside c's on the flagged side (across the seam of a closed curve).
    bool Neighbour(Candidate& c, int side, bool& wrap) const
    {
        const KxbsplKNOTS& k = crv_.Knots();
        int s = c.span;
        if (side == 1) {
            // Repeated knots give spans of zero length, which are skipped. With degree 2 and knots
            // 0 0 0 1 1 2 2 2, going up from span 2 passes over span 3 (1 to 1) and enters span 4
            // at t = 1.
            do
                ++s;
            while (s <= k.n && !(Hi(s) > Lo(s)));
            if (s <= k.n) {
                c.t = Lo(s);
            } else {
                if (!crv_.ClosedP())
                    return false;
                wrap = true;
                c.t = k.RangeStart();
                s = k.FindSpan(c.t, false);
            }
        } else {
            do
                --s;
            while (s >= k.degree && !(Hi(s) > Lo(s)));
            if (s >= k.degree) {
                c.t = Hi(s);
            } else {
                if (!crv_.ClosedP())
                    return false;
                wrap = true;
                c.t = k.RangeEnd();
                s = k.FindSpan(c.t, true);
            }
        }
        c.span = s;
        return true;
    }

    // Unit tangent at t; false when it cannot be found.
    bool Tangent(double t, double hi, double* T, double* pt = nullptr) const
    {
        double out[6];
        // At the span's upper end the tangent is taken from the left, so that it belongs to this
        // span and not to the next one across a possible kink.
        if (KxCrvTangentDir(crv_, t, out, hi - t < kFromLeft) != 0)
            return false;
        std::copy(out + 3, out + 6, T);
        if (pt)
            std::copy(out, out + 3, pt);
        return true;
    }

    // One step from t: the new parameter, its side flag and measure; 4 when none.
    int Step(double t, double lo, double hi, const double* E, double x, double& newT, int& side,
             double& measure)
    {
        const double* C1 = E + 3;
        const double* C2 = E + 6;
        const double* C3 = E + 9;
        std::vector<double> steps;
        bool stands = false;
        double r1 = 0.0, r2 = 0.0;
        int kind = 0;
        if (mode_ == Mode::Perpendicular) {
            const double a = KxDotProduct(C1, D_, 3), b = KxDotProduct(C2, D_, 3),
                         c = KxDotProduct(C3, D_, 3);
            // Newton step towards a minimum of (C'.D)^2. The test keeps the step below 1/kTiny in
            // size and drops it when a and b are both zero. For a height of t^2 at t = 1, a = 2, b
            // = 2 and c = 0 give -1, which lands on the extreme point.
            if (std::fabs(b * b + c * a) > std::fabs(a * b) * kTiny)
                steps.push_back(-(a * b) / (b * b + c * a));
            if (std::fabs(b) > kTiny)
                steps.push_back(-2.0 * a / b);
            // The roots are the steps after which the cubic expansion of the curve's height in D
            // returns to its present value.
            const int nr = KxSolveQuadratic(c / 6, b / 2, a, 0.1 * paramTol_, &r1, &r2, &kind, 0.0);
            if (kind == KxQUAD_ALL_ZERO) {
                stands = true;
            } else {
                if (nr > 0)
                    steps.push_back(r1);
                if (nr > 1)
                    steps.push_back(r2);
            }
            // The height does not change in D to third order, so t itself is the answer; returning
            // it unchanged makes Run stop with a zero step.
            if (stands) {
                double T[3];
                if (!Tangent(t, hi, T))
                    return 4;
                newT = t;
                side = -1;
                measure = std::fabs(KxDotProduct(T, D_, 3));
                return 0;
            }
        } else {
            const double L2 = KxDotProduct(C1, C1, 3);
            if (L2 < kTiny * kTiny) {
                steps.push_back(2 * paramTol_);
                steps.push_back(-2 * paramTol_);
            } else {
                const double L = std::sqrt(L2);
                const double g = KxDotProduct(C2, D_, 3) / L;
                const double h = 1.0 - std::fabs(KxDotProduct(C1, D_, 3)) / L;
                if (std::fabs(g) > kTiny) {
                    steps.push_back(h / g);
                    steps.push_back(-h / g);
                }
                const double q = KxDotProduct(C3, D_, 3) * 0.5 / L;
                // Both signs are tried because h has lost the sign of T.D.
                for (double hh : {h, -h}) {
                    const int nr = KxSolveQuadratic(q, g, hh, 0.1 * paramTol_, &r1, &r2, &kind, 0.0);
                    if (kind == KxQUAD_ALL_ZERO) {
                        steps.push_back(0.0);
                        continue;
                    }
                    if (nr > 0)
                        steps.push_back(r1);
                    if (nr > 1)
                        steps.push_back(r2);
                }
            }
            // The factor runs from 0.4 for x up to 0.5 to 1.6 for x = 1. It must be applied before
            // the Newton step below is added, which is used at full length.
            const double f = 1.6 * std::max(x, 0.5) * std::max(x, 0.5);
            for (double& s : steps)
                s *= f;
            // The steps above treat 1 - |T.D| as if it crossed zero, but it only touches
            // zero where T is parallel to D, and they leave out the change of |C'|; on
            // a curve whose speed varies they creep towards the point and stop short of
            // it. The Newton step on the component of C' across D (a simple zero there)
            // competes with them.
            if (L2 >= kTiny * kTiny) {
                double w[3];
                KxVecAddScaled(w, C1, -KxDotProduct(C1, D_, 3), D_, 3);
                double N[3];
                if (KxNormalize(N, w, 3) == 0) {
                    const double b = KxDotProduct(C2, N, 3);
                    if (std::fabs(b) > kTiny)
                        steps.push_back(-KxDotProduct(C1, N, 3) / b);
                }
            }
        }
        bool found = false;
        double bestM = 0.0;
        // Each step is clamped to the span and judged by the tangent where it lands, so a poor
        // proposal loses to a better one. On a tie the earlier proposal stays.
        for (double s : steps) {
            if (!std::isfinite(s))
                continue;
            int sd = -1;
            const double nt = KxClampToSpan(t + s, lo, hi, sd);
            double T[3];
            if (!Tangent(nt, hi, T))
                continue;
            const double m = std::fabs(KxDotProduct(T, D_, 3));
            const bool better = mode_ == Mode::Perpendicular ? m < bestM : m > bestM;
            if (!found || better) {
                found = true;
                bestM = m;
                newT = nt;
                side = sd;
            }
        }
        if (!found)
            return 4;
        // Turned into a distance from the ideal, so zero is best in both modes and Run can use one
        // test. Record stores the raw |T.D| instead.
        measure = mode_ == Mode::Perpendicular ? bestM : std::fabs(1.0 - bestM);
        return 0;
    }

    // A Newton run inside c's span: 0 converged, 2 step limit, 4 no step.
    int Run(Candidate& c, int& side)
    {
        const double lo = Lo(c.span), hi = Hi(c.span);
        double t = std::clamp(c.t, lo, hi);
        int limit = 1;
        double x = 0.0;
        // The first pass replaces the limit of 1. It becomes 30 to 70 steps, more for a start
        // further from the goal: x = 0.25 gives 40 in perpendicular mode and 60 in parallel mode.
        for (int step = 0; step < limit; ++step) {
            double E[12];
            crv_.EvalDerivs(t, 3, E, hi - t < kFromLeft, false);
            if (step == 0) {
                const double cc = KxDotProduct(E + 3, E + 3, 3);
                if (cc < DBL_MIN) {
                    limit = 15;
                } else {
                    const double d = KxDotProduct(E + 3, D_, 3);
                    x = d * d / cc;
                    const double f = mode_ == Mode::Perpendicular ? x : 1.0 - x;
                    limit = static_cast<int>(f * 40.0 + 30.0);
                }
            }
            double newT = t, measure = 0.0;
            if (Step(t, lo, hi, E, x, newT, side, measure) != 0)
                return 4;
            // A step clamped at a span end soon stops moving and counts as converged too; side
            // then still names that end, which sends Iterate to the neighbour.
            const bool converged = std::fabs(newT - t) < paramTol_ || measure < parallelTol_;
            t = newT;
            if (converged) {
                c.t = t;
                Record(c, hi);
                return 0;
            }
        }
        c.t = t;
        // A run that used up its steps is recorded as well, and Search accepts it.
        Record(c, hi);
        return 2;
    }

    // The comparison is strict, so among equal candidates the first one found is kept. If the
    // tangent fails, the earlier best stands.
    void Record(Candidate& c, double hi)
    {
        double T[3];
        if (!Tangent(c.t, hi, T, c.pt))
            return;
        c.measure = std::fabs(KxDotProduct(T, D_, 3));
        const bool better = !haveBest_ || (mode_ == Mode::Perpendicular ? c.measure < best_.measure
                                                                        : c.measure > best_.measure);
        if (better) {
            best_ = c;
            haveBest_ = true;
        }
    }

    const KxgeomBSPLcrv& crv_;
    double D_[3];
    Mode mode_;
    double paramTol_;
    // Applied to the measure from Step in both modes, not just the parallel one.
    double parallelTol_;
    Candidate best_;
    bool haveBest_ = false;
};

bool UnitDir(const double* D, double* u)
{
    if (!std::isfinite(D[0]) || !std::isfinite(D[1]) || !std::isfinite(D[2]))
        return false;
    return KxNormalize(u, D, 3) == 0;
}

// The pushes of one entry.
struct Scope {
    // The lower bound keeps the pushed size from falling under the minimum for a curve collapsed
    // to a point. Members are destroyed in reverse order, so range is popped before size.
    Scope(const KxgeomBSPLcrv& crv, Kxtolerances& tol)
        : size(tol, std::max(crv.CtlptBoxSize(), tol.ComputationalAccuracy)),
          range(tol, crv.Knots().RangeLength())
    {
    }
    KxtolSIZEscope size;
    KxtolPARAMscope range;
};

void SnapEnds(const KxgeomBSPLcrv& crv, double& t, double d)
{
    if (std::fabs(t - crv.RangeStart()) <= d)
        t = crv.RangeStart();
    else if (std::fabs(t - crv.RangeEnd()) <= d)
        t = crv.RangeEnd();
}

bool Search(const KxgeomBSPLcrv& crv, double& t, const double* D, double& measure, Kxtolerances& tol,
            Mode mode)
{
    double u[3];
    if (!std::isfinite(t) || !UnitDir(D, u) || !crv.ValidP())
        return false;
    // Must precede DirSearch, whose constructor copies ParamTol() while this curve's range is
    // pushed.
    Scope scope(crv, tol);
    DirSearch s(crv, u, mode, tol);
    const int st = s.Iterate(t);
    const Candidate* best = s.Best();
    // A failed step in a later span refuses the whole search, even if an earlier span recorded a
    // candidate. t and measure are then left untouched.
    if (st == 4 || best == nullptr)
        return false;
    t = best->t;
    SnapEnds(crv, t, tol.ComputationalAccuracy);
    // Belongs to the parameter before snapping; it is not evaluated again at the range end.
    measure = best->measure;
    return true;
}

// With u a unit vector the result is a length along u, so differences can be compared with
// AbsTol().
double Height(const KxgeomBSPLcrv& crv, double t, const double* u)
{
    double P[3];
    crv.EvalDerivs(t, 0, P, false, false);
    return KxDotProduct(P, u, 3);
}

} // namespace

bool KxCrvPtTanPerpToDir(const KxgeomBSPLcrv& crv, double& t, const double* D, double& measure,
                         Kxtolerances& tol)
{
    return Search(crv, t, D, measure, tol, Mode::Perpendicular);
}

bool KxCrvPtTanParToDir(const KxgeomBSPLcrv& crv, double& t, const double* D, double& measure,
                        Kxtolerances& tol)
{
    return Search(crv, t, D, measure, tol, Mode::Parallel);
}

bool KxCrvHighPtInDir(const KxgeomBSPLcrv& crv, double& t, const double* D, double& measure,
                      Kxtolerances& tol)
{
    double u[3];
    if (!std::isfinite(t) || !UnitDir(D, u) || !crv.ValidP())
        return false;
    // Search pushes and pops its own scope, so this one is what AbsTol() reads further down.
    Scope scope(crv, tol);
    const double p0 = crv.Knots().ClampParam(t);
    double p = p0, m = 0.0;
    const bool found = Search(crv, p, u, m, tol, Mode::Perpendicular);

    const double a = crv.RangeStart(), b = crv.RangeEnd();
    const double near = 0.2 * (b - a);
    bool haveEnd = false;
    // The lowest possible height stands for "no end considered", so any interior point passes the
    // comparison with hE.
    double E = 0.0, hE = -DBL_MAX;
    if (p0 - a <= near || b - p0 <= near) {
        haveEnd = true;
        E = p0 < (crv.Knots().knots[0] + crv.Knots().knots[crv.Knots().KnotCount() - 1]) / 2 ? a : b;
        hE = Height(crv, E, u);
    }
    const double h0 = Height(crv, p0, u);
    const double e = tol.AbsTol();

    auto endWins = [&]() {
        // The end may lie below the start by at most e. Its tangent need not be perpendicular to
        // D, so measure can be well above zero here.
        if (!haveEnd || h0 > hE + e)
            return false;
        double out[6];
        if (KxCrvTangentDir(crv, E, out, E == b) != 0)
            return false;
        t = E;
        measure = std::fabs(KxDotProduct(out + 3, u, 3));
        return true;
    };
    if (found) {
        const double hp = Height(crv, p, u);
        if (!(hE > hp)) {
            // A lowest point also has |T.D| = 0 and may come back from Search; this refuses a
            // result below the start. The end needs no trial, since it is no higher than hp.
            if (h0 > hp + e)
                return false;
            t = p;
            measure = m;
            return true;
        }
    }
    return endWins();
}
