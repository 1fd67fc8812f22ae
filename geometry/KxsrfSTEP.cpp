// Single steps of surface projection and line-surface intersection.
#include "geometry/KxsrfSTEP.h"

#include "geometry/KxcubicPAIR.h"
#include "geometry/KxsrfSIDES.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxpolySOLVE.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>

namespace
{

// Multiplied by 1000 in PickLineCandidate it gives 1e-7, the length below which a model point
// counts as lying on the target itself.
constexpr double kMinSize = 1e-10;
// An absolute parameter gap, not scaled by the range: closer than this to the box's upper end,
// SideClamp evaluates from the left, so that at a knot the derivatives belong to the span inside
// the box.
constexpr double kUpperSideEps = 1e-8;

inline double Dot(const double* a, const double* b)
{
    return KxDotProduct(a, b, 3);
}

// A step candidate: a step (du, dv) to be side-clamped, or an absolute (u, v)
// appended by the side clamp.
struct Candidate {
    double a = 0, b = 0;
    bool absolute = false;
};

// Two linear steps (without and with the second derivatives) plus the most pairs that the conic
// and the cubic solve can give.
constexpr int kMaxCandidates = 2 + KxCONIC_PAIRS_MAX + KxCUBIC_PAIRS_MAX;

struct CandidateList {
    // Twice the number of computed steps, because SideClamp can append one absolute candidate for
    // each of them, and absolute candidates are not clamped again.
    std::array<Candidate, 2 * kMaxCandidates> items;
    int count = 0;
    void Add(double a, double b, bool absolute)
    {
        if (count < int(items.size()))
            items[size_t(count++)] = {a, b, absolute};
    }
};

// The frozen solve: one coordinate kept, the other from the sum or difference of
// the two linear equations, whichever does not cancel.
void FrozenSolve(double A, double B, double C, double gu, double gv, const unsigned char* frozen, double& du,
                 double& dv)
{
    // A zero denominator leaves the free coordinate at 0 as well, so the result is then a null
    // step and not a failure.
    du = dv = 0.0;
    if (frozen[0]) {
        // With du = 0 the equations are B dv = -gu and C dv = -gv. Adding them suits equal signs,
        // subtracting suits opposite ones. For B = -2, C = 3, gu = 1, gv = 4 the difference gives
        // den = -5, num = -3 and dv = -0.6, where the sum would divide by only 1.
        const double den = B * C >= 0.0 ? B + C : B - C;
        const double num = B * C >= 0.0 ? gu + gv : gu - gv;
        dv = den != 0.0 ? -num / den : 0.0;
    } else {
        const double den = A * B >= 0.0 ? A + B : A - B;
        const double num = A * B >= 0.0 ? gu + gv : gu - gv;
        du = den != 0.0 ? -num / den : 0.0;
    }
}

// Linear candidate of the matrix (A B; B C) and gradient (gu, gv).
bool LinearStep(double A, double B, double C, double gu, double gv, const unsigned char* frozen, double& du,
                double& dv)
{
    // A frozen coordinate leaves one unknown, so this path reports success even when the two lines
    // would be parallel.
    if (frozen && (frozen[0] || frozen[1])) {
        FrozenSolve(A, B, C, gu, gv, frozen, du, dv);
        return true;
    }
    // Each row is a line a du + b dv + c = 0 in the step plane; their intersection makes the
    // linearised gradient vanish. Parallel lines give no candidate.
    const double l1[3] = {A, B, gu}, l2[3] = {B, C, gv};
    double p[2];
    if (KxImplicitLinesIntersect(l1, l2, p) != 0)
        return false;
    du = p[0];
    dv = p[1];
    return true;
}

// Roots along one side of the box in direction o from the current value c:
// the feet of P on the quadratic model of the side curve. Returns their number;
// values and side flags in r[] and flags[].
int SideRoots(const double* V, const double* T, const double* T2, double c, double lo, double hi,
              const Kxtolerances& tol, double* r, int* flags)
{
    double t[3];
    double len = KxVecLength(T, 3);
    // Where the first derivative almost vanishes against the model size, the second one supplies
    // the direction; if that is tiny too, the side has no usable direction and no root is
    // returned.
    if (len < 1e-5 * tol.Size()) {
        len = KxVecLength(T2, 3);
        if (len < 1e-5 * tol.Size() || !(len > 0.0))
            return 0;
        KxScaleVector(t, 1.0 / len, T2, 3);
    } else {
        KxScaleVector(t, 1.0 / len, T, 3);
    }
    double s[2] = {0, 0};
    // Solves (V + s T + s^2/2 T2) . t = 0 for the offset s from c, with t held fixed at its value
    // in c.
    int n = KxSolveQuadratic(0.5 * Dot(T2, t), Dot(T, t), Dot(V, t), kMinSize, &s[0], &s[1], nullptr, 1.0);
    n = KxFilterRootsInRange(n, -(hi - lo), hi - lo, s);
    // Offsets of up to a full box width pass the filter, so c + s can still leave the box and is
    // pulled back to its end. With the range 0 to 1 and c = 0.8, s = 0.5 gives 1.3 and becomes 1
    // with flag 1, while s = -0.3 gives 0.5 with flag -1.
    for (int i = 0; i < n; ++i) {
        const double x = c + s[i];
        if (x > hi) {
            r[i] = hi;
            flags[i] = 1;
        } else if (x < lo) {
            r[i] = lo;
            flags[i] = 0;
        } else {
            r[i] = x;
            flags[i] = -1;
        }
    }
    return n;
}

// Side clamp of a point-step candidate (du, dv); may append one candidate.
void SideClamp(const KxsrfSTEPin& in, double du, double dv, const double* lo, const double* hi,
               const Kxtolerances& tol, double* nw, int* sides, CandidateList& list)
{
    const double* cur = in.uv;
    nw[0] = cur[0] + du;
    nw[1] = cur[1] + dv;
    // The u pass may change nw[1], and the v pass then tests that changed value, so the order of
    // the coordinates matters.
    for (int k = 0; k < 2; ++k) {
        const int o = 1 - k;
        const bool upper = nw[k] >= hi[k];
        const bool lower = !upper && nw[k] <= lo[k];
        if (!upper && !lower) {
            sides[k] = -1;
            continue;
        }
        const double side = upper ? hi[k] : lo[k];
        // The current point counts as inside only when at least the parameter tolerance away from
        // the side being hit; this also keeps the division below away from a near-zero
        // denominator.
        const bool inside = upper ? hi[k] - cur[k] >= in.paramTol[k] : cur[k] - lo[k] >= in.paramTol[k];
        bool rooted = false;
        if (inside) {
            // Cuts the step where it meets the side, keeping its direction. From (0.5, 0.5) with
            // step (1, 0.4) in the unit box, u stops at 1 and v becomes 0.5 + 0.4 * 0.5 / 1 = 0.7.
            nw[o] = cur[o] + (nw[o] - cur[o]) * (side - cur[k]) / (nw[k] - cur[k]);
        } else {
            // Already on that side: slide along it to the foot of P on its quadratic model.
            double at[2] = {cur[0], cur[1]};
            at[k] = side;
            unsigned char left[2] = {0, 0};
            for (int d = 0; d < 2; ++d)
                left[d] = std::fabs(hi[d] - at[d]) < kUpperSideEps ? 1 : 0;
            double D[18];
            in.srf->EvalDerivs(at[0], at[1], 2, D, left, false);
            double V[3];
            KxSubVectors(V, D, in.target, 3);
            // Derivatives are stored as S, Su, Sv, Suu, Suv, Svv with three doubles each, so this
            // picks the first and second derivative along the side.
            const double* T = o == 1 ? D + 6 : D + 3;
            const double* T2 = o == 1 ? D + 15 : D + 9;
            double r[2];
            int f[2];
            const int n = SideRoots(V, T, T2, cur[o], lo[o], hi[o], tol, r, f);
            if (n >= 1) {
                nw[o] = r[0];
                sides[o] = f[0];
                rooted = true;
                // The second foot may be the closer one, so it joins the list as a finished point
                // and is judged by the caller's loop like the others.
                if (n == 2) {
                    double extra[2];
                    extra[k] = side;
                    extra[o] = r[1];
                    list.Add(extra[0], extra[1], true);
                }
            }
        }
        nw[k] = side;
        sides[k] = upper ? 1 : 0;
        // SideRoots has already brought the other coordinate into its range and set its flag;
        // another pass would overwrite them. Without a root the loop goes on, so that the other
        // coordinate still gets clamped.
        if (rooted)
            return;
    }
}

int BoxFlag(double x, double lo, double hi)
{
    if (x >= hi)
        return 1;
    if (x <= lo)
        return 0;
    return -1;
}

// Line pick: the candidate step whose second-order model point lies best along the line.
bool PickLineCandidate(const KxsrfSTEPin& in, const double* V, const double* steps, int count, double& du,
                       double& dv)
{
    // Model points are taken relative to the target, so the line runs through the origin and |cos|
    // between Q and the ray direction measures how well a candidate meets it.
    const double* D = in.derivs;
    const double* dir = in.rayFrame + 6;
    double wb = -1.0, sb = DBL_MAX;
    bool found = false;
    for (int i = 0; i < count; ++i) {
        const double a = steps[2 * i], b = steps[2 * i + 1];
        double Q[3];
        for (int c = 0; c < 3; ++c)
            Q[c] = V[c] + D[3 + c] * a + D[6 + c] * b +
                   0.5 * (D[9 + c] * a * a + 2.0 * D[12 + c] * a * b + D[15 + c] * b * b);
        const double q = KxVecLength(Q, 3);
        double w = 1.0;
        // So close to the target the direction of Q means nothing, and the candidate counts as
        // perfectly aligned.
        if (!(q < 1000.0 * kMinSize)) {
            w = std::fabs(Dot(Q, dir)) / q;
            if (w <= 0.9)
                continue;
        }
        const double s = a * a + b * b;
        // From 0.99 up, a candidate must be a shorter step than the best so far; between 0.9 and
        // 0.99 it must be better aligned. After one with 0.995 and squared length 0.04, one with
        // 0.999 and squared length 1 loses.
        const bool wins = w >= 0.99 ? s < sb : w > wb;
        if (wins) {
            wb = w;
            sb = s;
            du = a;
            dv = b;
            found = true;
        }
    }
    return found;
}

} // namespace

// Gathers steps that zero the gradient of half the squared distance in models of rising order,
// clamps each to the box, evaluates the true surface there and keeps the closest. V is S - target
// at in.uv. The current distance is not compared, so the result can lie farther away than the
// start. Returns 4, with uvOut and sides untouched, when no model gives a step.
int KxSrfPointStep(const double* V, const double* lo, const double* hi, const KxsrfSTEPin& in, int firstOrder,
                   double* uvOut, int* sides, const unsigned char* frozen, Kxtolerances& tol)
{
    const double* D = in.derivs;
    const double *Su = D + 3, *Sv = D + 6, *Suu = D + 9, *Suv = D + 12, *Svv = D + 15;
    const double A = Dot(Su, Su), B = Dot(Su, Sv), C = Dot(Sv, Sv);
    const double gu = Dot(V, Su), gv = Dot(V, Sv);
    const double Vuu = Dot(V, Suu), Vuv = Dot(V, Suv), Vvv = Dot(V, Svv);
    const double lim = std::max(in.stepLimit[0], in.stepLimit[1]);

    CandidateList list;
    double du = 0, dv = 0;
    // Stays true when the first linear solve fails, which opens both the conic and the cubic
    // solve.
    bool tooLarge = true;
    if (LinearStep(A, B, C, gu, gv, frozen, du, dv)) {
        list.Add(du, dv, false);
        // Must be tested before the next LinearStep call, which reuses du and dv.
        tooLarge = std::fabs(du) > 10.0 * in.stepLimit[0] || std::fabs(dv) > 10.0 * in.stepLimit[1];
    }
    // Adding V . Suu, V . Suv and V . Svv turns the Gauss-Newton matrix into the full Newton
    // matrix of the same problem.
    if (LinearStep(A + Vuu, B + Vuv, C + Vvv, gu, gv, frozen, du, dv))
        list.Add(du, dv, false);

    // The gradient of the second-order surface model, cut after its quadratic terms, with
    // coefficients in the order du^2, du dv, dv^2, du, dv, 1. The factor 1.5 is Su . Suu from the
    // linear terms plus half of it from the quadratic one.
    const double conicF[6] = {1.5 * Dot(Su, Suu),
                              Dot(Sv, Suu) + 2.0 * Dot(Su, Suv),
                              Dot(Sv, Suv) + 0.5 * Dot(Su, Svv),
                              A + Vuu,
                              B + Vuv,
                              gu};
    const double conicG[6] = {0.5 * Dot(Sv, Suu) + Dot(Su, Suv),
                              Dot(Su, Svv) + 2.0 * Dot(Sv, Suv),
                              1.5 * Dot(Sv, Svv),
                              B + Vuv,
                              C + Vvv,
                              gv};
    if (!firstOrder || tooLarge) {
        double f[6], g[6];
        std::copy(conicF, conicF + 6, f);
        std::copy(conicG, conicG + 6, g);
        double pairs[2 * KxCONIC_PAIRS_MAX];
        const int n = KxConicPairIntersect(f, g, -lim, lim, pairs);
        for (int i = 0; i < n; ++i)
            list.Add(pairs[2 * i], pairs[2 * i + 1], false);
    }
    if (tooLarge) {
        // The cubic terms du^3, du^2 dv, du dv^2, dv^3 that the conics drop; with the six conic
        // coefficients behind them the gradient of the model is complete.
        double f[10] = {0.5 * Dot(Suu, Suu), 1.5 * Dot(Suu, Suv), Dot(Suv, Suv) + 0.5 * Dot(Suu, Svv),
                        0.5 * Dot(Suv, Svv)};
        double g[10] = {0.5 * Dot(Suu, Suv), Dot(Suv, Suv) + 0.5 * Dot(Suu, Svv), 1.5 * Dot(Suv, Svv),
                        0.5 * Dot(Svv, Svv)};
        std::copy(conicF, conicF + 6, f + 4);
        std::copy(conicG, conicG + 6, g + 4);
        double pairs[2 * KxCUBIC_PAIRS_MAX];
        const int n = KxCubicPairRoots(f, g, -lim, lim, pairs);
        for (int i = 0; i < n; ++i)
            list.Add(pairs[2 * i], pairs[2 * i + 1], false);
    }
    if (list.count == 0)
        return 4;

    double best = DBL_MAX, bestParamDist = DBL_MAX;
    bool found = false;
    // list.count is read afresh on each pass because SideClamp may append; the appended points are
    // thus judged in this same loop.
    for (int i = 0; i < list.count; ++i) {
        const Candidate c = list.items[size_t(i)];
        double nw[2];
        int fl[2] = {-1, -1};
        if (c.absolute) {
            nw[0] = c.a;
            nw[1] = c.b;
            fl[0] = BoxFlag(nw[0], lo[0], hi[0]);
            fl[1] = BoxFlag(nw[1], lo[1], hi[1]);
        } else {
            SideClamp(in, c.a, c.b, lo, hi, tol, nw, fl, list);
        }
        double S[3];
        in.srf->EvalDerivs(nw[0], nw[1], 0, S, nullptr, false);
        const double L = KxSqrDistance(S, in.target, 3);
        const double K = in.sqrOnTol;
        const double pd = std::fabs(nw[0] - in.uv[0]) + std::fabs(nw[1] - in.uv[1]);
        bool wins;
        // Squared distances within K of each other count as equal, and then the smaller parameter
        // move wins, which keeps the step from jumping between equally close points. With best = 4
        // and K = 0.01, L = 4.005 wins if its move is shorter, and best becomes 4.005.
        if (!found)
            wins = true;
        else if (L >= K + best)
            wins = false;
        else if (L <= best - K)
            wins = true;
        else
            wins = pd < bestParamDist;
        if (wins) {
            found = true;
            best = L;
            bestParamDist = pd;
            uvOut[0] = nw[0];
            uvOut[1] = nw[1];
            sides[0] = fl[0];
            sides[1] = fl[1];
        }
    }
    return 0;
}

// N1 and N2 are perpendicular to the ray, so S lies on the line when (S - target) has no component
// along either. The linear form of these two conditions is tried first, the quadratic one after
// it. On 4 neither uvOut nor sides is written.
int KxSrfLineStep(const double* V, const double* lo, const double* hi, const KxsrfSTEPin& in, double* uvOut,
                  int* sides, Kxtolerances& /*tol*/)
{
    const double* D = in.derivs;
    const double *Su = D + 3, *Sv = D + 6;
    const double* N1 = in.rayFrame;
    const double* N2 = in.rayFrame + 3;
    const double l1[3] = {Dot(Su, N1), Dot(Sv, N1), Dot(V, N1)};
    const double l2[3] = {Dot(Su, N2), Dot(Sv, N2), Dot(V, N2)};
    double p[2];
    double du = 0, dv = 0;
    // The linear step must respect the step limits and also pass the alignment test on the
    // second-order model, which rejects it where curvature carries the point off the line.
    if (KxImplicitLinesIntersect(l1, l2, p) == 0 && std::fabs(p[0]) <= in.stepLimit[0] &&
        std::fabs(p[1]) <= in.stepLimit[1] && PickLineCandidate(in, V, p, 1, du, dv)) {
        const double step[2] = {du, dv};
        KxClampStepToBox(in.uv, step, hi, lo, in.paramTol, uvOut, sides);
        return 0;
    }
    const double lim = std::max(in.stepLimit[0], in.stepLimit[1]);
    double f[6], g[6];
    const double* Ns[2] = {N1, N2};
    double* cs[2] = {f, g};
    for (int k = 0; k < 2; ++k) {
        const double* N = Ns[k];
        double* c = cs[k];
        c[0] = 0.5 * Dot(N, D + 9);
        c[1] = Dot(N, D + 12);
        c[2] = 0.5 * Dot(N, D + 15);
        c[3] = Dot(Su, N);
        c[4] = Dot(Sv, N);
        c[5] = Dot(V, N);
    }
    double pairs[2 * KxCONIC_PAIRS_MAX];
    const int n = KxConicPairIntersect(f, g, -lim, lim, pairs);
    if (!PickLineCandidate(in, V, pairs, n, du, dv))
        return 4;
    const double step[2] = {du, dv};
    KxClampStepToBox(in.uv, step, hi, lo, in.paramTol, uvOut, sides);
    return 0;
}

// Coordinate k keeps its value, since moving along a collapsed side does not move the surface
// point; only the other one is turned to where the surface leaves the pole along poleDir.
void KxSrfCollapsedSideStep(int k, const double* lo, const double* hi, const KxsrfSTEPin& in,
                            const int* prevSides, double* uvOut, int* sides, Kxtolerances& tol)
{
    const double* cur = in.uv;
    const int o = 1 - k;
    bool upper;
    // Without a side from the previous step the nearer end is taken, the upper one on a tie.
    if (prevSides[k] == -1)
        upper = hi[k] - cur[k] <= cur[k] - lo[k];
    else
        upper = prevSides[k] == 1;
    // Serves as input too: SideParamForDir uses the incoming value as the reference when it
    // chooses between equally aligned roots or between the two range ends.
    double free = cur[o];
    // Only status 4 means that no parameter was found; status 2, Newton steps that did not settle,
    // still delivers its last value.
    if (in.poleDir && in.srf->SideParamForDir(k, in.poleDir, upper ? 1 : 0, free, tol, true, false) == 4)
        free = cur[o];
    double step[2];
    step[k] = 0.0;
    step[o] = free - cur[o];
    KxClampStepToBox(cur, step, hi, lo, in.paramTol, uvOut, sides);
}

// Takes hi before lo, the reverse of the step functions, so swapped arguments would compile
// unnoticed.
void KxClampStepToBox(const double* current, const double* step, const double* hi, const double* lo,
                      const double* paramTol, double* uvOut, int* sides)
{
    double nw[2] = {current[0] + step[0], current[1] + step[1]};
    for (int k = 0; k < 2; ++k) {
        const int o = 1 - k;
        if (nw[k] >= hi[k]) {
            // The step is cut at the side only from a start clear of it: (0.8, 0.5) plus (0.4,
            // 0.2) in the unit box ends at (1, 0.6). From a start on the side the other coordinate
            // keeps its full step and slides along it, which also avoids dividing by zero.
            if (hi[k] - current[k] >= paramTol[k])
                nw[o] = current[o] + (nw[o] - current[o]) * (hi[k] - current[k]) / (nw[k] - current[k]);
            nw[k] = hi[k];
            sides[k] = 1;
        } else if (nw[k] <= lo[k]) {
            if (current[k] - lo[k] >= paramTol[k])
                nw[o] = current[o] + (nw[o] - current[o]) * (lo[k] - current[k]) / (nw[k] - current[k]);
            nw[k] = lo[k];
            sides[k] = 0;
        } else {
            sides[k] = -1;
        }
    }
    uvOut[0] = nw[0];
    uvOut[1] = nw[1];
}

// Inverts a surface that is a parallelogram spanned from its first control point by the neighbours
// in u and v. A point off the plane gets the parameters of its foot, and one beyond the edges gets
// values outside the range, as nothing is clamped.
void KxParallelogramParams(const KxgeomBSPLsrf& srf, const double* X, double* uv)
{
    double P00[3], P10[3], P01[3];
    srf.GetCtlpt(0, 0, P00);
    srf.GetCtlpt(1, 0, P10);
    srf.GetCtlpt(0, 1, P01);
    double E1[3], E2[3], e1[3], e2[3], R[3];
    KxSubVectors(E1, P10, P00, 3);
    KxSubVectors(E2, P01, P00, 3);
    KxSubVectors(R, X, P00, 3);
    double len1 = 0, len2 = 0;
    // Set first, so that a zero-length edge or parallel edges leave the start of both ranges as
    // the result.
    uv[0] = srf.RangeStart(0);
    uv[1] = srf.RangeStart(1);
    if (KxNormalizeLen(e1, E1, &len1, 3) != 0 || KxNormalizeLen(e2, E2, &len2, 3) != 0)
        return;
    // Normal equations: what remains of R after a e1 + b e2 is perpendicular to both edges.
    const double l1[3] = {Dot(e1, e1), Dot(e1, e2), -Dot(R, e1)};
    const double l2[3] = {Dot(e1, e2), Dot(e2, e2), -Dot(R, e2)};
    double ab[2];
    if (KxImplicitLinesIntersect(l1, l2, ab) != 0)
        return;
    // ab holds lengths along unit edges, so dividing by the edge length gives the fraction of the
    // range: 1 along an edge of length 4 with u from 0 to 2 yields u = 0.5.
    uv[0] = srf.RangeStart(0) + (srf.RangeEnd(0) - srf.RangeStart(0)) * ab[0] / len1;
    uv[1] = srf.RangeStart(1) + (srf.RangeEnd(1) - srf.RangeStart(1)) * ab[1] / len2;
}
