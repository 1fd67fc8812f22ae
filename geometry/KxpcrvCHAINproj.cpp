/*
 * Finds the parameter on a chain of pcurves whose surface point best matches a target point.
 * Project runs a table of passes until one converges; each pass starts again from the caller's
 * place and goes through Walk, which carries the search from pcurve to pcurve, while Iterate does
 * the Newton steps inside one pcurve. The methods share state: StartOn or StepToNeighbour must set
 * pcurve, paramTol and stepLimit before Iterate runs, and Evaluate must fill C and S before
 * KeepBest compares the point.
 */
#include "geometry/KxpcrvCHAINproj.h"

#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxpolySOLVE.h"
#include "foundation/Kxtolerances.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace
{

double Dot(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

constexpr int kIterations = 15;

} // namespace

// The surface, the tolerances and the curves are held by reference or pointer, so they must
// outlive this object; only the vector of pointers is its own.
KxpcrvCHAINproj::KxpcrvCHAINproj(const KxgeomBSPLsrf& s, std::vector<const KxgeomBSPLcrv*> c, Kxtolerances& t,
                                 KxrestartRANDOMfn r)
    : srf(s), chain(std::move(c)), tol(t), random(r)
{
    // The distance that counts as a hit scales with the control box; the floor keeps it above zero
    // when the box has collapsed to a point.
    distTol = tol.CompAcc() * std::max(srf.CtlptBoxSize(), tol.ComputationalAccuracy);
}

KxpcrvCHAINproj::VISIT* KxpcrvCHAINproj::NewRecord()
{
    // Growing a deque at its end leaves its elements in place, so current and best stay valid
    // while a walk adds records.
    if (used == records.size())
        records.resize(records.size() + 10);
    VISIT* r = &records[used++];
    *r = VISIT();
    return r;
}

void KxpcrvCHAINproj::ResetRecords()
{
    // The storage is kept for the next pass; only the count and the two pointers into it are
    // dropped.
    for (size_t i = 0; i < used; ++i)
        records[i].sqrDist = -1.0;
    used = 0;
    current = best = nullptr;
}

void KxpcrvCHAINproj::StartOn(double t, int k)
{
    VISIT* r = NewRecord();
    r->t = t;
    r->k = k;
    current = r;
    pcurve = chain[static_cast<size_t>(k)];
    const double range = pcurve->RangeEnd() - pcurve->RangeStart();
    // The scope ends with the method, so the parameter tolerance for this curve's range is read
    // now and kept.
    KxtolPARAMscope scope(tol, range);
    paramTol = tol.ParamTol();
    stepLimit = 2.0 * range;
}

bool KxpcrvCHAINproj::StepToNeighbour(VISIT& r, int side, int index)
{
    const int next = side == 1 ? index + 1 : side == 0 ? index - 1 : -1;
    if (side < 0 || next < 0 || next >= static_cast<int>(chain.size()))
        return true;
    // Going forward enters the next curve at its start, going back enters the previous one at its
    // end. The curve and its tolerances switch here, but current is left for Walk to set.
    r.k = next;
    const KxgeomBSPLcrv* c = chain[static_cast<size_t>(next)];
    r.t = side == 1 ? c->RangeStart() : c->RangeEnd();
    pcurve = c;
    const double range = c->RangeEnd() - c->RangeStart();
    KxtolPARAMscope scope(tol, range);
    paramTol = tol.ParamTol();
    stepLimit = 2.0 * range;
    return false;
}

void KxpcrvCHAINproj::Evaluate(double t, int order, bool left)
{
    pcurve->EvalDerivs(t, order, C, left, false);
    // The surface is evaluated at the (u, v) just written to C, so the pcurve has to come first.
    const double uv[2] = {C[0], C[1]};
    srf.EvalDerivsUV(uv, order, S, nullptr, false);
}

double KxpcrvCHAINproj::SqrDistAt(double t)
{
    // A local buffer keeps C and S intact, since Iterate still needs them while it compares trial
    // steps.
    double p[18];
    srf.EvalAtPcurve(*pcurve, t, 0, p, nullptr, false);
    const double h[3] = {target[0] - p[0], target[1] - p[1], target[2] - p[2]};
    return Dot(h, h);
}

double KxpcrvCHAINproj::TestValue(double t, bool useGuide)
{
    double p[18];
    srf.EvalAtPcurve(*pcurve, t, 0, p, nullptr, false);
    const double h[3] = {target[0] - p[0], target[1] - p[1], target[2] - p[2]};
    // Only the guided value has a sign; the plain distance cannot show a crossing.
    if (useGuide && guide)
        return Dot(h, guide);
    return std::sqrt(Dot(h, h));
}

void KxpcrvCHAINproj::KeepBest()
{
    const double h[3] = {target[0] - S[0], target[1] - S[1], target[2] - S[2]};
    const double d = Dot(h, h);
    // S must belong to current->t here. The record takes its distance and point only when it beats
    // the best so far.
    if (!best || d < best->sqrDist) {
        current->sqrDist = d;
        std::copy(S, S + 3, current->point);
        best = current;
    }
}

int KxpcrvCHAINproj::Iterate(bool firstOrder, bool check, bool useGuide, int& side)
{
    side = -1;
    const KxbsplKNOTS& kn = pcurve->Knots();
    double t = current->t;
    int i0 = 0, i1 = 0;
    double x = t;
    kn.SmoothInterval(x, 1, i0, i1, -1, false, false);
    // Smooth pieces are marked by the index of their first knot, so that a walk returning to one
    // can be stopped.
    std::vector<bool> visited(static_cast<size_t>(kn.KnotCount()), false);
    visited[static_cast<size_t>(i0)] = true;
    const double a = pcurve->RangeStart(), b = pcurve->RangeEnd();
    const int order = firstOrder ? 1 : 2;
    int clampSide = -1;
    for (int iter = 0; iter < kIterations; ++iter) {
        const double s0 = kn.knots[i0], s1 = kn.knots[i1];
        // At the upper end of the piece the left-hand derivatives are asked for, so that the step
        // does not use those of the piece beyond.
        Evaluate(t, order, std::fabs(t - s1) < 1e-8);
        current->t = t;
        const double h[3] = {target[0] - S[0], target[1] - S[1], target[2] - S[2]};
        const double hl = std::sqrt(Dot(h, h));
        // This exit also protects the division by hl below from a zero length.
        if (hl < distTol) {
            KeepBest();
            side = -1;
            return 0;
        }
        double d[3];
        if (useGuide && guide) {
            std::copy(guide, guide + 3, d);
        } else {
            for (int k = 0; k < 3; ++k)
                d[k] = h[k] / hl;
        }
        const double* Su = S + 3;
        const double* Sv = S + 6;
        const double du = C[3], dv = C[4];
        const double B = Dot(Su, d) * du + Dot(Sv, d) * dv;
        const double g = Dot(h, d);
        // B is the speed of the surface point along d and g the gap still to cover: g = 0.02 and B
        // = 4 give a step of 0.005. A vanishing B gives a zero step, which a first-order pass
        // takes as converged.
        double delta = std::fabs(B) < tol.ComputationalAccuracy ? 0.0 : g / B;
        if (!firstOrder) {
            const double* Suu = S + 9;
            const double* Suv = S + 12;
            const double* Svv = S + 15;
            // A is half the second derivative of the surface curve along d, so the step x solves A
            // x^2 + B x = g.
            const double A = 0.5 * (Dot(Suu, d) * du * du + 2.0 * Dot(Suv, d) * du * dv +
                                    Dot(Svv, d) * dv * dv + Dot(Su, d) * C[6] + Dot(Sv, d) * C[7]);
            double r[2] = {0, 0};
            const int n = KxSolveQuadratic(A, B, -g, tol.ComputationalAccuracy, &r[0], &r[1], nullptr, 0.0);
            const int kept = KxFilterRootsInRange(n, -stepLimit, stepLimit, r);
            // The first-order step stays a candidate, so there is a choice even when no root is
            // kept. The true distance at the clamped parameter decides, not the model.
            double cands[3] = {delta, r[0], r[1]};
            const int count = 1 + kept;
            double bestD = -1.0;
            for (int c = 0; c < count; ++c) {
                const double q = SqrDistAt(std::clamp(t + cands[c], s0, s1));
                if (bestD < 0.0 || q < bestD) {
                    bestD = q;
                    delta = cands[c];
                }
            }
            if (!std::isfinite(delta)) {
                // A step that is not finite is replaced by a random place in the piece: 0 maps to
                // s0 and 32767 to s1.
                const double rr = RestartNumber() / 32767.0;
                t = (1.0 - rr) * s0 + rr * s1;
                continue;
            }
        }
        double next = t + delta;
        // clampSide records which end of the piece this step ran into; it decides below whether to
        // change piece or pcurve.
        clampSide = -1;
        if (next >= s1) {
            next = s1;
            clampSide = 1;
        } else if (next <= s0) {
            next = s0;
            clampSide = 0;
        }
        if (check && guide) {
            // A change of sign of the guided test between t and next: halve the interval.
            double lo = t, hi = next;
            double flo = TestValue(lo, true), fhi = TestValue(hi, true);
            if (flo * fhi < 0.0) {
                for (int k = 0; k < 50 && std::fabs(hi - lo) > paramTol; ++k) {
                    const double mid = 0.5 * (lo + hi);
                    const double fm = TestValue(mid, true);
                    if (std::fabs(fm) < tol.ComputationalAccuracy) {
                        lo = hi = mid;
                        break;
                    }
                    if (fm * flo < 0.0) {
                        hi = mid;
                        fhi = fm;
                    } else {
                        lo = mid;
                        flo = fm;
                    }
                }
                next = 0.5 * (lo + hi);
                // A zero delta makes the test below accept the bisected point, and the side is
                // worked out again because the point may now lie inside the piece.
                delta = 0.0;
                clampSide = next >= s1 - paramTol ? 1 : next <= s0 + paramTol ? 0 : -1;
            }
        }
        // A step pushing outwards at an end of the curve is clamped back to t; without this test
        // its large delta would never count as converged.
        const bool atEnd = next == t && (t == a || t == b);
        if (std::fabs(delta) < paramTol || atEnd) {
            t = next;
            current->t = t;
            // S still holds the previous point, so the final one is evaluated before KeepBest
            // reads it. A side is reported only where the piece ends with the pcurve itself.
            Evaluate(t, 0, std::fabs(t - s1) < 1e-8);
            if (clampSide == 1 && s1 == b)
                side = 1;
            else if (clampSide == 0 && s0 == a)
                side = 0;
            KeepBest();
            return 0;
        }
        t = next;
        // Onto the neighbouring smooth piece of this pcurve (not past its ends).
        if (clampSide == 1 && s1 < b) {
            x = t;
            kn.SmoothInterval(x, 1, i0, i1, 1, false, false);
        } else if (clampSide == 0 && s0 > a) {
            x = t;
            kn.SmoothInterval(x, 1, i0, i1, 0, false, false);
        } else {
            continue;
        }
        // Returning to a piece means the steps swing across a breakpoint, so the pass gives up. S
        // and current->t still describe the last evaluated point, which is what KeepBest records.
        if (visited[static_cast<size_t>(i0)]) {
            KeepBest();
            return 2;
        }
        visited[static_cast<size_t>(i0)] = true;
    }
    KeepBest();
    return 2;
}

int KxpcrvCHAINproj::Walk(bool firstOrder, bool oneCurve, bool check, bool useGuide)
{
    int side = -1;
    if (oneCurve)
        return Iterate(firstOrder, check, useGuide, side);
    std::vector<bool> seen(chain.size(), false);
    seen[static_cast<size_t>(current->k)] = true;
    int r = Iterate(firstOrder, check, useGuide, side);
    while (r == 0 && side != -1) {
        VISIT* rec = NewRecord();
        const int index = current->k;
        if (StepToNeighbour(*rec, side, index))
            return 0;
        // Coming back to a curve already walked means the solution sits at a joint between curves;
        // that counts as converged, and so does running off the end of the chain.
        if (seen[static_cast<size_t>(rec->k)])
            return 0;
        seen[static_cast<size_t>(rec->k)] = true;
        current = rec;
        r = Iterate(firstOrder, check, useGuide, side);
    }
    return r;
}

int KxpcrvCHAINproj::Project(const double* tgt, double& t, int& k, double& dist, const double* g)
{
    // An invalid start leaves t, k and dist untouched.
    if (chain.empty() || k < 0 || k >= static_cast<int>(chain.size()))
        return 2;
    KxtolSIZEscope size(tol, srf.CtlptBoxSize());
    target = tgt;
    guide = g;
    ResetRecords();
    StartOn(t, k);
    struct PASS {
        bool first, check, useGuide, needsGuide;
    };
    // Without a guide only the third and sixth rows run: first order, then second order, both
    // unguided.
    static constexpr PASS kPasses[] = {
        {true, false, true, true}, {true, true, true, true},   {true, false, false, false},
        {true, true, false, true}, {false, false, true, true}, {false, false, false, false},
    };
    int status = 2;
    bool firstPass = true;
    for (const PASS& p : kPasses) {
        if (p.needsGuide && !guide)
            continue;
        if (!firstPass) {
            // The earlier pass's best is dropped too, so the result comes from the last pass run.
            // t and k still hold the caller's start, as they are written only after the loop.
            ResetRecords();
            StartOn(t, k);
        }
        firstPass = false;
        if (Walk(p.first, false, p.check, p.useGuide) == 0) {
            status = 0;
            break;
        }
    }
    if (best) {
        t = best->t;
        k = best->k;
        dist = std::sqrt(best->sqrDist);
    }
    return status;
}

int KxpcrvCHAINproj::RestartNumber()
{
    if (random)
        return std::clamp(random(), 0, 32767);
    // The C library's sequence, but with its 15-bit range on every platform (the restart maps the
    // number onto the piece through 32767).
    restartState = restartState * 214013u + 2531011u;
    // Bits 16 to 30 of the state are the number; from the initial state 1 the state becomes
    // 2745024 and the number 41.
    return int((restartState >> 16) & 0x7fffu);
}
