// Marching a curve over a surface.
#include "geometry/KxsrfMARCH.h"

#include "geometry/KxsrfPROJECT.h"
#include "geometry/KxsrfSIDES.h"
#include "geometry/KxbsplCRVeval.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxsrfBDRYstat.h"
#include "foundation/KxpolySOLVE.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace
{

constexpr double kMinSize = 1e-10;
constexpr int kMaxDepth = 5;
constexpr int kMaxSub = 15;
// Cosine of about 24 degrees: a curve tangent closer than that to the side's own direction counts
// as running along the side.
constexpr double kAlongSideCos = 0.9127335374002835;

// Quadrants count counterclockwise from (+u, +v): 2 and 3 lie on the lower side in u, 3 and 4 on
// the lower side in v. The flags choose from which side derivatives are taken at a crease.
void LeftOfQuadrant(int q, unsigned char* left)
{
    left[0] = (q == 2 || q == 3) ? 1 : 0;
    left[1] = (q == 3 || q == 4) ? 1 : 0;
}

bool CreaseAt(const KxbsplKNOTS& kn, double x)
{
    // From multiplicity equal to the degree on, the tangent may break at the knot. The range ends
    // are left out because the surface has only one side there.
    return kn.MultiplicityAt(x, true) >= kn.degree && x > kn.RangeStart() && x < kn.RangeEnd();
}

// Raises the depth of a (sub-)march and restores it on every way out.
struct DepthGuard {
    int& depth;
    explicit DepthGuard(int& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
};

// Side snap of a new (u, v): true when the point stays as a side point (the pass ends).
bool SideSnap(KxsrfMARCHrec& rec, double* nw, const double* step, const double* T, const Kxtolerances& tol)
{
    const KxgeomBSPLsrf& srf = *rec.srf;
    const KxsrfBDRYstat& st = srf.GetSrfBdryStat(tol);
    int found[2], nf = 0;
    for (int s = 0; s < 4; ++s) {
        if (st.sideStatus[s] == 0)
            continue;
        // Sides 0 and 2 are the start and end in v, sides 1 and 3 the end and start in u. The
        // comparison is exact, so a value off by one rounding is not on the side.
        const int k = (s == 1 || s == 3) ? 0 : 1;
        const double end = (s == 1 || s == 2) ? srf.RangeEnd(k) : srf.RangeStart(k);
        if (nw[k] == end && nf < 2)
            found[nf++] = s;
    }
    if (nf == 0)
        return false;
    const int side = found[0];
    const int status = st.sideStatus[side];
    // At a corner or on a collapsed side the point stays where it is, whatever the direction of
    // the step.
    if (nf == 2 || status == KxsrfBDRYstat::SIDE_COLLAPSED)
        return true;
    const int along = (side == 0 || side == 2) ? 0 : 1; // the side runs along u for sides 0 and 2
    const int cross = 1 - along;
    const double slen = std::hypot(step[0], step[1]);
    const double c = slen > 0.0 ? std::fabs(step[along]) / slen : 0.0;
    if (status == KxsrfBDRYstat::SIDE_PART_COLLAPSED && c > 0.95)
        return false;
    // The step is too short to judge by, or runs along the side; the curve's tangent then decides
    // whether this is travel along the side, which must not end the pass.
    if (slen < 1e-10 || c > 0.95) {
        double D[9];
        srf.EvalDerivs(nw[0], nw[1], 1, D, nullptr, false);
        const double* Sd = along == 0 ? D + 3 : D + 6;
        const double len = KxVecLength(Sd, 3);
        if (len > 1e-8) {
            const double tl = KxVecLength(T, 3);
            if (tl > 0.0 && std::fabs(KxDotProduct(Sd, T, 3)) / (len * tl) >= kAlongSideCos)
                return false; // the curve itself runs along the side
        } else {
            // The side has no usable derivative here, so the last points (up to three) decide: if
            // they all share this cross parameter, the march is already following the side.
            const int have = rec.Count();
            if (have == 0)
                return false;
            bool same = true;
            for (int i = std::max(0, have - 3); i < have; ++i)
                same = same && std::fabs(rec.uv.TupleAt(i)[cross] - nw[cross]) <= 1e-7;
            if (same)
                return false;
        }
    }
    if (status == KxsrfBDRYstat::SIDE_PART_COLLAPSED)
        return true;
    const KxbsplKNOTS& kn = srf.Knots(cross);
    // The previous point chooses the end, since a projection may land on the opposite one. In a
    // range of 0 to 1, coming from 0.9 and landing on 0 gives 1. With degree 1 or no earlier
    // point, the new value decides itself.
    const double judge = (kn.degree == 1 || rec.Count() == 0) ? nw[cross] : rec.curUv[cross];
    nw[cross] = judge < 0.5 * (kn.RangeStart() + kn.RangeEnd()) ? kn.RangeStart() : kn.RangeEnd();
    return true;
}

// The parameter in [q0, q] (q in: the sample's, out: the result) of the curve
// point nearest the surface point at uv, and that curve point in P (in: the
// sample's point); both are left alone unless the nearer point is closer.
void SidePointParam(KxbsplCRVeval& eval, const KxgeomBSPLsrf& srf, const double* uv, double q0, double& q,
                    double* P)
{
    double S[3];
    srf.EvalDerivs(uv[0], uv[1], 0, S, nullptr, false);
    double C[6];
    const auto dist2 = [&](double t) {
        return eval.UnitTangent(t, C, false) == 0 ? KxSqrDistance(C, S, 3) : HUGE_VAL;
    };
    // Golden-section search: the stretch between two samples is short.
    const double g = 0.5 * (std::sqrt(5.0) - 1.0);
    // Each pass shrinks the bracket to about 0.618 of its width and reuses one of the two inner
    // distances, so it costs one curve evaluation. This relies on the distance having a single
    // minimum in the stretch.
    double a = q0, b = q;
    double x1 = b - g * (b - a), x2 = a + g * (b - a);
    double f1 = dist2(x1), f2 = dist2(x2);
    for (int it = 0; it < 60 && std::fabs(b - a) > 1e-15 * (1.0 + std::fabs(q)); ++it) {
        if (f1 <= f2) {
            b = x2, x2 = x1, f2 = f1;
            x1 = b - g * (b - a), f1 = dist2(x1);
        } else {
            a = x1, x1 = x2, f1 = f2;
            x2 = a + g * (b - a), f2 = dist2(x2);
        }
    }
    const double t = 0.5 * (a + b);
    // This call also leaves the curve point at t in C, which is copied below; no other evaluation
    // may come between. The negated test keeps q and P when the distance is not a number.
    if (!(dist2(t) < KxSqrDistance(P, S, 3)))
        return;
    q = t;
    std::copy(C, C + 3, P);
}

// The number of extra samples for sample i, or -1 when the point was snapped to a side.
int SubdivCount(KxsrfMARCHrec& rec, double* nw, double d, const double* K, const double* T, double q0,
                double q1, const KxsrfMARCHstats& stats, double ptol, double eps2, double dq,
                Kxtolerances& tol)
{
    const double e = std::max(20.0 * stats.mean, 1e-5);
    const double step[2] = {nw[0] - rec.curUv[0], nw[1] - rec.curUv[1]};
    // At the depth limit no more samples are asked for; only the side test remains, which bounds
    // the recursion.
    if (rec.depth >= kMaxDepth)
        return SideSnap(rec, nw, step, T, tol) ? -1 : 0;
    const double s2 = step[0] * step[0] + step[1] * step[1];
    bool snapped = false;
    // A step of almost nothing, or one over more than 0.8 of the range, suggests that the
    // projection landed across a seam or on a pole rather than further along the curve.
    const bool jump =
        s2 < ptol || std::fabs(step[0]) > 0.8 * rec.range[0] || std::fabs(step[1]) > 0.8 * rec.range[1];
    if ((jump && rec.srf->GetKind() != KxgeomBSPLsrf::KIND_PLANAR) || d < 20.0 * e) {
        // Records that the side test has been made, not that it succeeded; it keeps the test at
        // the end from running again.
        snapped = true;
        if (SideSnap(rec, nw, step, T, tol))
            return -1;
    }
    double b = 0.0;
    if (s2 > eps2) {
        double lin[2];
        KxStepAlongDir(K, step, rec.derivs + 3, rec.derivs + 6, lin);
        // Measures how far the actual step departs from the linear one predicted at the last
        // point, in units of ptol; a larger e damps it. With e = 1e-5, a difference of 100 * ptol
        // gives b = 100.
        b = std::sqrt(((lin[0] - step[0]) * (lin[0] - step[0]) + (lin[1] - step[1]) * (lin[1] - step[1])) *
                      1e-5 / e) /
            ptol;
    }
    // Limits the samples to 15 and keeps them about dq or more apart in the curve parameter; an
    // interval shorter than dq gets none.
    const int cap = int(std::min<double>(kMaxSub, std::floor((q1 - q0) / dq)));
    if (b > 100000.0)
        return cap;
    // Grows roughly with the cube root: b = 100 gives floor(4.57 - 0.9) = 3 samples, and b = 50
    // already gives 2.
    int k = b >= 50.0 ? int(std::floor(std::pow(b, 0.33) - 0.9)) : 0;
    // The step looked linear, but the direction may still have turned: one sample for every two
    // degrees, so a turn of 10 degrees gives 5. The clamp keeps rounding from pushing acos out of
    // its domain.
    if (k < 1 && d < 0.001) {
        double duv[2];
        KxSrfDirAtPoint(*rec.srf, nw, T, duv, tol, -1);
        const double l = std::hypot(duv[0], duv[1]);
        if (l > 0.0) {
            const double c = (duv[0] * rec.curDir[0] + duv[1] * rec.curDir[1]) / l;
            if (c > 0.9994)
                k = 0;
            else
                k = int(std::floor(0.5 * std::acos(std::clamp(c, -1.0, 1.0)) * 180.0 / KxPI));
        }
    }
    if (k < 1 && !snapped && SideSnap(rec, nw, step, T, tol))
        return -1;
    return std::min(k, cap);
}

} // namespace

KxsrfMARCHrec::KxsrfMARCHrec(const KxgeomBSPLsrf* s, KxbsplCRVeval* e, int c, KxrefLIST<KxgeomBSPLcrv*>* o)
    : srf(s), eval(e), uv(2, std::max(2, 2 * c)), dirs(2, std::max(2, 2 * c)), pts(3, std::max(3, 3 * c)),
      params(1, std::max(1, c)), out(o)
{
    // The widths of both parameter ranges, against which the step limits and the jump test are
    // measured.
    for (int d = 0; d < 2; ++d)
        range[d] = s->RangeEnd(d) - s->RangeStart(d);
}

void KxsrfMARCHrec::Append(const double* uvIn, const double* dir, const double* pt, double param)
{
    uv.AppendTuple(uvIn);
    dirs.AppendTuple(dir);
    pts.AppendTuple(pt);
    params.AppendTuple(&param);
    // The appended entry becomes the state from which the next step starts, so the lists and the
    // current point must change together.
    curUv[0] = uvIn[0], curUv[1] = uvIn[1];
    curDir[0] = dir[0], curDir[1] = dir[1];
}

void KxMarchPredictStep(const KxsrfMARCHrec& rec, const double* K, double* step)
{
    const double* D = rec.derivs;
    const double *Su = D + 3, *Sv = D + 6, *Suu = D + 9, *Suv = D + 12, *Svv = D + 15;
    // The direction is scaled so that its larger component is 1, which keeps |r| <= 1 and avoids
    // dividing by a small number; a zero direction gives r = 0.
    const double a = rec.curDir[0], b = rec.curDir[1];
    const bool uLeads = std::fabs(a) > std::fabs(b);
    const double r = uLeads ? b / a : (b != 0.0 ? a / b : 0.0);
    double Q[3], R[3];
    for (int c = 0; c < 3; ++c) {
        if (uLeads) {
            Q[c] = Su[c] + r * Sv[c];
            R[c] = 0.5 * Suu[c] + r * Suv[c] + 0.5 * r * r * Svv[c];
        } else {
            Q[c] = Sv[c] + r * Su[c];
            R[c] = 0.5 * r * r * Suu[c] + r * Suv[c] + 0.5 * Svv[c];
        }
    }
    step[0] = step[1] = 0.0;
    double t[2];
    // Along that direction the offset from the target is K + t * Q + t * t * R; its dot product
    // with Q set to zero gives the quadratic. On a flat patch with Q = (1, 0, 0) and K = (-0.1, 0,
    // 0), t is 0.1.
    const int n = KxSolveQuadratic(KxDotProduct(R, Q, 3), KxDotProduct(Q, Q, 3), KxDotProduct(Q, K, 3),
                                   kMinSize, &t[0], &t[1], nullptr, 1.0);
    // Roots reaching a quarter of the range (the full range for degree 1) are rejected as too far
    // for a second-order prediction. If none is left, the step stays zero and the projection
    // starts at the current point.
    const double limU = rec.srf->Knots(0).degree == 1 ? rec.range[0] : 0.25 * rec.range[0];
    const double limV = rec.srf->Knots(1).degree == 1 ? rec.range[1] : 0.25 * rec.range[1];
    double best = DBL_MAX;
    for (int i = 0; i < n; ++i) {
        const double du = uLeads ? t[i] : r * t[i];
        const double dv = uLeads ? r * t[i] : t[i];
        if (!(std::fabs(du) < limU && std::fabs(dv) < limV))
            continue;
        double res[3];
        for (int c = 0; c < 3; ++c)
            res[c] = K[c] + t[i] * Q[c] + t[i] * t[i] * R[c];
        const double m = KxVecLength(res, 3);
        if (m < best) {
            best = m;
            step[0] = du;
            step[1] = dv;
        }
    }
}

// The caller must have set curUv, curDir and quadrant for the first sample, which is not appended
// here. Returns 1 when all samples were handled, 2 when the pass ended on a side, 0 when a
// projection or direction failed and -1 when the curve could not be evaluated; points appended
// before that stay in the record.
int KxMarchCrvOnSrf(KxsrfMARCHrec& rec, const double* pts, const double* params, int n, int budget,
                    KxsrfMARCHstats& stats, Kxtolerances& tol)
{
    const DepthGuard depth(rec.depth);
    if (n < 2)
        return 1;
    const KxgeomBSPLsrf& srf = *rec.srf;
    const double ptol = tol.ParamTol();
    const double eps2 = 0.001 * ptol * ptol;
    const double dq = 100.0 * tol.SameKnotTolerance;
    // The whole net's check, once for every point of the run rather than once a point.
    const bool srfValid = srf.ValidP();
    int result = 1;
    for (int i = 1; i < n; ++i) {
        unsigned char left[2];
        LeftOfQuadrant(rec.quadrant, left);
        // On a crease the derivatives must come from the quadrant the march is heading into, or
        // the prediction would use the patch behind it.
        srf.EvalDerivs(rec.curUv[0], rec.curUv[1], 2, rec.derivs, left, false);
        const double* p0 = pts + 3 * (i - 1);
        const double* p1 = pts + 3 * i;
        double K[3];
        KxSubVectors(K, p0, p1, 3);
        double step[2];
        KxMarchPredictStep(rec, K, step);
        double start[2] = {rec.curUv[0] + step[0], rec.curUv[1] + step[1]};
        srf.SnapUvToEnds(start[0], start[1], tol);
        const double m = stats.mean, M = stats.max;
        // The distance bound follows the statistics so far. The two forms meet at M = 20 * m,
        // where 38 * m / 1.9 = 20 * m; with m = 0.001 and M = 0.002 the bound is about 0.0105.
        const double bound = std::max(M > 20.0 * m ? 20.0 * m : (18.0 * m + M) / 1.9, 5e-5);
        double CT[6];
        if (rec.eval->UnitTangent(params[i], CT, false) != 0)
            return -1;
        const double* T = CT + 3;
        double nw[2] = {start[0], start[1]}, foot[3], d = bound;
        {
            const KxtolCOMPACCscope fine(tol, 0.1 * tol.CompAcc());
            KxsrfPROJopts opts;
            opts.poleDir = T;
            opts.srfValid = srfValid;
            if (KxProjectPtToSrfFrom(srf, p1, nw, foot, d, tol, opts) != 0)
                return 0;
        }
        int k = 0;
        if (budget >= 1) {
            k = SubdivCount(rec, nw, d, K, T, params[i - 1], params[i], stats, ptol, eps2, dq, tol);
        } else {
            const double st[2] = {nw[0] - rec.curUv[0], nw[1] - rec.curUv[1]};
            k = SideSnap(rec, nw, st, T, tol) ? -1 : 0;
        }
        if (k > 0) {
            // The budget is shared among the samples: 20 with k = 3 leaves 6 for the inner march,
            // while 2 with k = 5 gives two samples and none below. With k = 1 it does not shrink,
            // so the depth limit ends such nesting.
            int sub = budget / k;
            if (k > budget) {
                k = budget;
                sub = 0;
            }
            std::vector<double> sp(size_t(3 * (k + 2))), sq(size_t(k + 2));
            std::copy(p0, p0 + 3, sp.begin());
            sq[0] = params[i - 1];
            for (int j = 1; j <= k; ++j) {
                // Spreads the samples evenly between the two ends: from 0 to 1 with k = 3 they lie
                // at 0.25, 0.5 and 0.75.
                sq[size_t(j)] = params[i - 1] + (params[i] - params[i - 1]) * j / (k + 1);
                double C[6];
                if (rec.eval->UnitTangent(sq[size_t(j)], C, false) != 0)
                    return -1;
                std::copy(C, C + 3, sp.begin() + 3 * j);
            }
            std::copy(p1, p1 + 3, sp.begin() + 3 * (k + 1));
            sq[size_t(k + 1)] = params[i];
            const int topSaved = stats.topCount;
            // topCount counts only points appended directly at this level, so the inner march
            // works on a fresh count and the saved one is put back even when it fails.
            stats.topCount = 0;
            const int r = KxMarchCrvOnSrf(rec, sp.data(), sq.data(), k + 2, sub, stats, tol);
            stats.topCount = topSaved;
            if (r != 1)
                return r;
            // The inner march ended with this same sample and has already appended it and moved
            // the current point; going on below would enter it twice.
            continue;
        }
        double dir[2];
        rec.quadrant = KxSrfDirAtPoint(srf, nw, T, dir, tol, -1);
        const double len = std::hypot(dir[0], dir[1]);
        if (!(len > 0.0))
            return 0;
        dir[0] /= len;
        dir[1] /= len;
        if (k == -1) {
            // The point was moved onto the side: it stands for the curve point
            // nearest the side, not for the sample beyond it.
            double q = params[i], P[3] = {p1[0], p1[1], p1[2]};
            SidePointParam(*rec.eval, srf, nw, params[i - 1], q, P);
            rec.Append(nw, dir, P, q);
            ++stats.topCount;
            result = 2;
            break;
        }
        rec.Append(nw, dir, p1, params[i]);
        ++stats.topCount;
        stats.max = std::max(stats.max, d);
        // Running mean without storing the distances: count 4, mean 0.002 and d = 0.007 give
        // 0.003. Points snapped to a side never get here and leave the thresholds unchanged.
        stats.mean = (stats.count * stats.mean + d) / (stats.count + 1);
        ++stats.count;
    }
    return result;
}

void KxMarchReverseResults(KxsrfMARCHrec& rec, const KxgeomBSPLcrv& crv)
{
    KxReversePoints(rec.uv);
    KxReversePoints(rec.dirs);
    KxReversePoints(rec.pts);
    KxReversePoints(rec.params);
    const double a = crv.RangeStart(), b = crv.RangeEnd();
    for (int i = 0; i < rec.Count(); ++i) {
        double* d = rec.dirs.TupleAt(i);
        d[0] = -d[0];
        d[1] = -d[1];
        double* q = rec.params.TupleAt(i);
        // Mirrors the parameter within the curve's range, matching the negated directions: in a
        // range of 0 to 10, 3 becomes 7.
        q[0] = a + b - q[0];
    }
    // The former first entry is now the last, so the current point moves there and a further march
    // can extend the lists from that end.
    if (rec.Count() > 0) {
        const double* last = rec.uv.TupleAt(rec.Count() - 1);
        const double* dir = rec.dirs.TupleAt(rec.Count() - 1);
        rec.curUv[0] = last[0], rec.curUv[1] = last[1];
        rec.curDir[0] = dir[0], rec.curDir[1] = dir[1];
    }
}

int KxSrfDirAtPoint(const KxgeomBSPLsrf& srf, const double* uv, const double* T, double* duv,
                    Kxtolerances& tol, int mode)
{
    bool creaseU = CreaseAt(srf.Knots(0), uv[0]);
    bool creaseV = CreaseAt(srf.Knots(1), uv[1]);
    // Mode 0 treats v as creased, mode 1 u and mode 2 both, whatever the knots say; -1 leaves it
    // to the knots.
    if (mode == 0 || mode == 2)
        creaseV = true;
    if (mode == 1 || mode == 2)
        creaseU = true;
    int quads[4], nq = 0;
    quads[nq++] = 1;
    if (creaseU)
        quads[nq++] = 2;
    if (creaseU && creaseV)
        quads[nq++] = 3;
    if (creaseV)
        quads[nq++] = 4;
    const double tl = KxVecLength(T, 3);
    double bestD[9], best = DBL_MAX;
    bool have = false;
    for (int i = 0; i < nq; ++i) {
        unsigned char left[2];
        LeftOfQuadrant(quads[i], left);
        double D[9], N[3], unit[3];
        srf.EvalDerivs(uv[0], uv[1], 1, D, left, false);
        KxCrossProduct(N, D + 3, D + 6);
        // The first quadrant's derivatives are the fallback when no quadrant has a usable normal.
        if (i == 0)
            std::copy(D, D + 9, bestD);
        if (KxNormalize(unit, N, 3) != 0 || KxVecLength(N, 3) <= kMinSize)
            continue;
        const double c = tl > 0.0 ? std::fabs(KxDotProduct(unit, T, 3)) / tl : 0.0;
        // Picks the quadrant whose tangent plane contains T best, meaning its normal is closest to
        // perpendicular to T. The margin lets the earlier quadrant win a tie, so rounding does not
        // switch sides.
        if (!have || c < best - 1e-10) {
            have = true;
            best = c;
            std::copy(D, D + 9, bestD);
        }
    }
    const KxtolSIZEscope size(tol, std::max(srf.CtlptBoxSize(), kMinSize));
    // On failure the direction is zero, which the march detects by its length and answers by
    // stopping with 0.
    if (KxTangentComponents(bestD + 3, bestD + 6, T, duv, tol.AbsTol()) != 0)
        duv[0] = duv[1] = 0.0;
    return KxStepQuadrant(creaseU, creaseV, duv[0], duv[1]);
}

int KxTangentComponents(const double* Su, const double* Sv, const double* T, double* ab, double tol)
{
    const double uu = KxDotProduct(Su, Su, 3), vv = KxDotProduct(Sv, Sv, 3);
    double N[3];
    KxCrossProduct(N, Su, Sv);
    const double nn = KxDotProduct(N, N, 3);
    const bool degenerate =
        uu < 1e-19 || vv < 1e-19 || uu < 1e-19 * vv || vv < 1e-19 * uu || !(std::sqrt(nn) > kMinSize);
    if (!degenerate) {
        double c[3];
        KxCrossProduct(c, T, Sv);
        // Solves T = a * Su + b * Sv and drops the part of T along the normal. Su = (2, 0, 0), Sv
        // = (0, 1, 0) and T = (1, 1, 0) give a = 2 / 4 = 0.5 and b = 4 / 4 = 1.
        ab[0] = KxDotProduct(c, N, 3) / nn;
        KxCrossProduct(c, Su, T);
        ab[1] = KxDotProduct(c, N, 3) / nn;
        return 0;
    }
    auto sign = [](double x) { return x >= 0.0 ? 1.0 : -1.0; };
    // When one derivative vanishes, as at a pole, only the sign along the other is kept. If both
    // vanish, this first test wins and the answer is along u.
    if (vv < tol * tol) {
        ab[0] = sign(KxDotProduct(Su, T, 3));
        ab[1] = 0.0;
        return 0;
    }
    if (uu < tol * tol) {
        ab[0] = 0.0;
        ab[1] = sign(KxDotProduct(Sv, T, 3));
        return 0;
    }
    // The derivatives are nearly parallel or badly matched, but neither is short; ab is left
    // unwritten, so the caller must set it.
    return 4;
}

int KxStepQuadrant(bool creaseU, bool creaseV, double du, double dv)
{
    // Without a crease all quadrants give the same derivatives, so 1 stands for all of them. A
    // zero component counts as positive.
    if (!creaseU && !creaseV)
        return 1;
    if (creaseU && !creaseV)
        return du >= 0.0 ? 1 : 2;
    if (!creaseU)
        return dv >= 0.0 ? 1 : 4;
    if (du >= 0.0)
        return dv >= 0.0 ? 1 : 4;
    return dv >= 0.0 ? 2 : 3;
}

void KxStepAlongDir(const double* C, const double* ab, const double* Su, const double* Sv, double* step)
{
    const bool uLeads = std::fabs(ab[0]) > std::fabs(ab[1]);
    const double big = uLeads ? ab[0] : ab[1];
    const double r = big != 0.0 ? (uLeads ? ab[1] : ab[0]) / big : 0.0;
    double Q[3];
    for (int c = 0; c < 3; ++c)
        Q[c] = uLeads ? Su[c] + r * Sv[c] : Sv[c] + r * Su[c];
    const double qq = KxDotProduct(Q, Q, 3);
    // The least-squares factor that brings C + s * Q closest to zero: C = (-1, 0, 0) and Q = (2,
    // 0, 0) give s = 0.5. Only the line of ab matters, so the step may run against ab.
    const double s = qq > 0.0 ? -KxDotProduct(C, Q, 3) / qq : 0.0;
    step[uLeads ? 0 : 1] = s;
    step[uLeads ? 1 : 0] = s * r;
}

void KxFreeQuadArrays(KxsrfMARCHrec& rec) noexcept
{
    // Only the lists' storage is released; the current point, direction and quadrant in the record
    // are not touched.
    rec.params.FreeStorage();
    rec.pts.FreeStorage();
    rec.dirs.FreeStorage();
    rec.uv.FreeStorage();
}
